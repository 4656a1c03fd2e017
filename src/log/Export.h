/* Export and linkage macros shared by every public header of zephcore.
 *
 * Every exported function and variable is declared inside one
 * ORX_EXTERN_C_BEGIN / ORX_EXTERN_C_END block and marked ORXDllExport: the
 * libraries are built with hidden visibility, so only what carries the macro
 * reaches the dynamic symbol table, under its plain C name.
 */
#ifndef log_Export_h
#define log_Export_h

#define ORXDllExport __attribute__((visibility("default")))
#define ORXDllVariable __attribute__((visibility("default")))

#ifdef __cplusplus
#define ORX_EXTERN_C_BEGIN extern "C" {
#define ORX_EXTERN_C_END }
/* Exported functions never let an exception escape. */
#define ORX_NOEXCEPT noexcept
#else
#define ORX_EXTERN_C_BEGIN
#define ORX_EXTERN_C_END
#define ORX_NOEXCEPT
#endif

/* printf-style argument checking for formatted log and print calls. */
#define ORX_PRINTF_LIKE(fmt, first) __attribute__((format(printf, fmt, first)))

#endif /* log_Export_h */
