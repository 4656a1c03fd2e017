/* The log call, its message templates and the per-module log masks.
 *
 * Every module reports through ORXLogMessage_printWithParams and its three
 * siblings. Whether a call is made at all is decided at the call site, before
 * any argument is evaluated, by the module's instrumentation and submodule
 * masks, or failing that by the activity categories of the calling worker
 * (see ORXLog_isOn below). Use the ORXLog_msg / ORXLog_paramMsg /
 * ORXLog_plainText macros; the first two apply that test.
 */
#ifndef log_common_Log_h
#define log_common_Log_h

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "log/common/LogMessage.h"
#include "log/Export.h"

/* Level bits: a log call passes exactly one. */
#define ORX_LOG_BIT_FATAL 0x01u
#define ORX_LOG_BIT_ERROR 0x02u
#define ORX_LOG_BIT_WARNING 0x04u
#define ORX_LOG_BIT_LOCAL 0x08u
#define ORX_LOG_BIT_REMOTE 0x10u
#define ORX_LOG_BIT_DEBUG 0x20u

/* Level indexes (what print masks and the output hook are indexed by). */
#define ORX_LOG_INDEX_FATAL 0
#define ORX_LOG_INDEX_ERROR 1
#define ORX_LOG_INDEX_WARNING 2
#define ORX_LOG_INDEX_LOCAL 3
#define ORX_LOG_INDEX_REMOTE 4
#define ORX_LOG_INDEX_DEBUG 5
#define ORX_LOG_LEVEL_COUNT 6

/* Print-mask bits: which parts of the composed line appear. */
#define ORX_LOG_PRINT_MESSAGE_ID 0x01u
#define ORX_LOG_PRINT_TEXT 0x02u
#define ORX_LOG_PRINT_MODULE_ID 0x04u
#define ORX_LOG_PRINT_FILE 0x08u
#define ORX_LOG_PRINT_METHOD 0x10u
#define ORX_LOG_PRINT_LINE 0x20u
#define ORX_LOG_PRINT_BACKTRACE 0x40u
#define ORX_LOG_PRINT_COLOR 0x10000000u

/* What callers pass as format mask. */
#define ORX_LOG_FORMAT_MASK_ALL 0xFFFFFFFFu

/* Longest composed line, terminator included. */
#define ORX_LOG_LINE_MAX 1024

/* Output facilities (syslog numbering). */
#define ORX_LOG_FACILITY_USER 1
#define ORX_LOG_FACILITY_AUTHPRIV 10
#define ORX_LOG_FACILITY_LOCAL6 22
#define ORX_LOG_FACILITY_LOCAL7 23

/* Module words: the module id in bits 16 to 23. */
#define ORX_LOG_MODULE_OSAPI 0x020000u
#define ORX_LOG_MODULE_CLOCK 0x030000u
#define ORX_LOG_MODULE_VRAK 0x040000u
#define ORX_LOG_MODULE_ADVLOG 0x050000u
#define ORX_LOG_MODULE_EVENT 0x060000u
#define ORX_LOG_MODULE_CDR 0x070000u
#define ORX_LOG_MODULE_TRANSPORT 0x080000u
#define ORX_LOG_MODULE_NETIO 0x090000u
#define ORX_LOG_MODULE_MIG 0x0A0000u
#define ORX_LOG_MODULE_COMMEND 0x0B0000u
#define ORX_LOG_MODULE_DISC 0x0C0000u
#define ORX_LOG_MODULE_PRES 0x0D0000u
#define ORX_LOG_MODULE_DDS 0x0F0000u
#define ORX_LOG_MODULE_DLDRIVER 0x150000u
#define ORX_LOG_MODULE_WRITER_HISTORY 0x160000u
#define ORX_LOG_MODULE_XML 0x1B0000u
#define ORX_LOG_MODULE_XCDR 0x2C0000u
#define ORX_LOG_MODULE_NETIO_CAP 0x2E0000u
#define ORX_LOG_MODULE_JSON 0x2F0000u
#define ORX_LOG_MODULE_MONITORING 0x310000u

/* Activity categories (bits of an activity context's category flags). */
#define ORX_LOG_CATEGORY_DISCOVERY 0x1u
#define ORX_LOG_CATEGORY_SECURITY 0x2u
#define ORX_LOG_CATEGORY_USER 0x4u

ORX_EXTERN_C_BEGIN

/* The output hook: (format mask, level index, module word, message id,
 * facility, composed line). The result is ignored. */
typedef int32_t (*ORXLogOnMessageMethod)(uint32_t formatMask, uint32_t levelIndex, uint32_t moduleWord,
                                         uint32_t messageId, uint32_t facility, const char *line);
typedef void (*ORXLogOnFatalErrorListenerMethod)(void *param);
typedef void (*ORXLogBacktraceMethod)(uint32_t depthSkip, uint32_t mode, uint32_t fromSigsegv);
typedef void (*ORXLogFunctionHistoryMethod)(void);
/* Installed by the worker layer: the activity-category flags of a worker's
 * activity context, 0 when it has none. */
typedef uint32_t (*ORXLogWorkerCategoriesMethod)(const void *worker);

/* Exported variables. */
extern ORXDllVariable ORXLogOnMessageMethod ORXLog_onMessage;
extern ORXDllVariable uint32_t ORXLog_printMask[ORX_LOG_LEVEL_COUNT];
extern ORXDllVariable ORXLogOnFatalErrorListenerMethod ORXLog_onFatalErrorListenerMethod;
extern ORXDllVariable void *ORXLog_onFatalErrorListenerParam;
extern ORXDllVariable int32_t ORXLog_abortOnFatalError;
extern ORXDllVariable ORXLogBacktraceMethod ORXLog_logBacktrace;
extern ORXDllVariable ORXLogFunctionHistoryMethod ORXLog_logFunctionHistory;
extern ORXDllVariable ORXLogFunctionHistoryMethod ORXLog_addToFunctionHistory;
extern ORXDllVariable uint32_t ORXLog_g_categoryMask[33];
extern ORXDllVariable const char *ORXLogCategory_g_label[3];
extern ORXDllVariable uint32_t ORXLog_g_securityEventInstrumentationMask;
extern ORXDllVariable uint32_t ORXLog_g_enable_backtrace_upon_sigsegv;
extern ORXDllVariable const char *const ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL;
extern ORXDllVariable const uint32_t ORX_LOG_INSTRUMENT_BIT_FROM_LOG_LEVEL[5];
extern ORXDllVariable ORXLogWorkerCategoriesMethod ORXLog_g_workerCategoriesMethod;

/* The log calls. They are marked cold: a path that prints a line (an
 * error's, or a debug line that is switched on) is laid out apart from the
 * code around it, which then stays dense. */
#if defined(__GNUC__)
#define ORX_LOG_COLD __attribute__((cold))
#else
#define ORX_LOG_COLD
#endif
ORXDllExport ORX_LOG_COLD int32_t ORXLogMessage_printWithParams(uint32_t formatMask, uint32_t levelBits,
                                                                uint32_t moduleWord, const char *file, int32_t line,
                                                                const char *method, const struct ORXLogMessage *tmpl,
                                                                ...) ORX_NOEXCEPT;
ORXDllExport ORX_LOG_COLD int32_t ORXLogMessage_vprintWithParams(uint32_t formatMask, uint32_t levelBits,
                                                                 uint32_t moduleWord, const char *file, int32_t line,
                                                                 const char *method, const struct ORXLogMessage *tmpl,
                                                                 va_list args) ORX_NOEXCEPT;
ORXDllExport ORX_LOG_COLD int32_t ORXLogMessageParamString_printWithParams(
    uint32_t formatMask, uint32_t levelBits, uint32_t moduleWord, const char *file, int32_t line, const char *method,
    const struct ORXLogMessage *tmpl, const char *format, ...) ORX_NOEXCEPT ORX_PRINTF_LIKE(8, 9);
ORXDllExport ORX_LOG_COLD int32_t ORXLogParamString_printWithParams(uint32_t formatMask, uint32_t levelBits,
                                                                    uint32_t moduleWord, const char *file, int32_t line,
                                                                    const char *method, const char *format,
                                                                    ...) ORX_NOEXCEPT ORX_PRINTF_LIKE(7, 8);
ORXDllExport ORX_LOG_COLD int32_t ORXLogString_printWithParams(uint32_t formatMask, uint32_t levelBits,
                                                               uint32_t moduleWord, const char *file, int32_t line,
                                                               const char *method, const char *string,
                                                               uint32_t length) ORX_NOEXCEPT;

/* Hooks, masks and helpers. */
ORXDllExport void ORXLog_registerOnMessageMethod(ORXLogOnMessageMethod hook) ORX_NOEXCEPT;
ORXDllExport ORXLogOnMessageMethod ORXLog_getDefaultOnMessageMethod(void) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXLog_getPrintMaskByLogLevel(uint32_t levelIndex) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXLog_getPrintMask(void) ORX_NOEXCEPT;
ORXDllExport void ORXLog_setPrintMask(uint32_t mask) ORX_NOEXCEPT;
ORXDllExport void ORXLog_appendPrintMask(uint32_t bits) ORX_NOEXCEPT;
ORXDllExport void ORXLog_setPrintMaskByLogLevel(uint32_t mask, uint32_t levelIndex) ORX_NOEXCEPT;
ORXDllExport int32_t ORXLog_setOnFatalErrorListener(ORXLogOnFatalErrorListenerMethod listener,
                                                    void *param) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXSyslog_getInstrumentBitFromSyslogLevel(int32_t level) ORX_NOEXCEPT;
ORXDllExport int32_t ORXLog_getEnabledBitCount(uint32_t mask) ORX_NOEXCEPT;
ORXDllExport int32_t ORXLog_snprintf(char *buffer, size_t size, const char *format, ...) ORX_NOEXCEPT
    ORX_PRINTF_LIKE(3, 4);
ORXDllExport size_t ORXLog_strnlen(const char *string, size_t maximum) ORX_NOEXCEPT;
ORXDllExport int32_t ORXLog_flush(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXLog_onAssertBreakpoint(void) ORX_NOEXCEPT;

/* Per-module masks. Each row X(prefix) gives the module's two masks,
 * PREFIX_g_instrumentationMask (initially 0x3) and PREFIX_g_submoduleMask
 * (initially 0xFFFFFFFF), and the functions PREFIX_getBitmaps,
 * PREFIX_setBitmaps, PREFIX_setVerbosity and
 * PREFIX_setDependencyInstrumentationMask. */
#define ORX_LOG_MODULE_TABLE(X)                                                                                        \
    X(PROPERTYLog)                                                                                                     \
    X(ORXOsapiLog)                                                                                                     \
    X(ADVLOGLog)                                                                                                       \
    X(VRAKLog)                                                                                                         \
    X(ORXClockLog)                                                                                                     \
    X(DLDRIVERLog)                                                                                                     \
    X(ORXXCdrLog)                                                                                                      \
    X(ORXCdrLog)                                                                                                       \
    X(ORXEventLog)                                                                                                     \
    X(ORXXMLLog)                                                                                                       \
    X(ORXJSONLog)                                                                                                      \
    X(ZEPH_Transport_Log)                                                                                              \
    X(ORXNetioLog)                                                                                                     \
    X(MIGLog)                                                                                                          \
    X(ZEPH_WriterHistory_Log)                                                                                          \
    X(COMMENDLog)                                                                                                      \
    X(PRESLog)                                                                                                         \
    X(DISCLog)                                                                                                         \
    X(ORXNetioCapLog)                                                                                                  \
    X(VERSLog)                                                                                                         \
    X(DDSLog)                                                                                                          \
    X(ORX_MonitoringLog)

#define ORX_LOG_DECLARE_MODULE_MASKS(P)                                                                                \
    extern ORXDllVariable uint32_t P##_g_instrumentationMask;                                                          \
    extern ORXDllVariable uint32_t P##_g_submoduleMask;                                                                \
    ORXDllExport void P##_getBitmaps(uint32_t *submoduleMaskOut, uint32_t *instrumentationMaskOut) ORX_NOEXCEPT;       \
    ORXDllExport void P##_setBitmaps(uint32_t submoduleMask, uint32_t instrumentationMask) ORX_NOEXCEPT;               \
    ORXDllExport void P##_setVerbosity(uint32_t submoduleMask, int32_t verbosity) ORX_NOEXCEPT;                        \
    ORXDllExport void P##_setDependencyInstrumentationMask(uint32_t mask) ORX_NOEXCEPT;
ORX_LOG_MODULE_TABLE(ORX_LOG_DECLARE_MODULE_MASKS)

ORXDllExport void ORXLog_setServiceBitmap(uint32_t mask) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXLog_getServiceBitmap(uint32_t *out) ORX_NOEXCEPT;
ORXDllExport void ORXLogCategory_setCategoryBitmaps(uint32_t categories, uint32_t levelBits) ORX_NOEXCEPT;
ORXDllExport void ORXLogCategory_setCategoryVerbosity(uint32_t categories, int32_t verbosity) ORX_NOEXCEPT;
ORXDllExport void ORXLogCategory_getCategoryInstrumentation(uint32_t *out, uint32_t categories) ORX_NOEXCEPT;

ORX_EXTERN_C_END

/* ---- Mask access -----------------------------------------------------------
 * Every mask (module, category) is read and written with relaxed atomic
 * loads and stores, on C and C++ alike: a verbosity change while other
 * threads log is then no data race. Relaxed is enough: a mask orders no
 * other memory (a thread that still sees the old value makes or skips one
 * more message, and nothing it reads depends on the mask), and on the
 * targets built here a relaxed 32-bit load is the plain load it replaces,
 * so the gate stays a load and a test. */
#define ORXLog_loadMask(MASK) __atomic_load_n(&(MASK), __ATOMIC_RELAXED)
#define ORXLog_storeMask(MASK, VALUE) __atomic_store_n(&(MASK), (VALUE), __ATOMIC_RELAXED)

/* ---- The call-site test ---------------------------------------------------
 * A message of level bit LEVEL and submodule bit SUB is made when the module's
 * masks have both bits, or failing that when WORKER (a VRAKWorker pointer, or
 * NULL where none is at hand) carries activity categories that meet the
 * level's category mask. LEVEL is exactly one level bit (it indexes
 * ORXLog_g_categoryMask). With the level masked off and no category mask for
 * it, the test costs two loads and one branch; WORKER is evaluated only when
 * the masks refuse and the level has a category mask. */
#define ORXLog_isOn(INSTR, SUBMOD, LEVEL, SUB, WORKER)                                                                 \
    (((ORXLog_loadMask(INSTR) & (LEVEL)) && (ORXLog_loadMask(SUBMOD) & (SUB))) ||                                      \
     (ORXLog_loadMask(ORXLog_g_categoryMask[(LEVEL)&0x3F]) != 0 &&                                                     \
      ORXLog_loadMask(ORXLog_g_workerCategoriesMethod) != NULL && ((const void *)(WORKER) != NULL) &&                  \
      (ORXLog_loadMask(ORXLog_g_workerCategoriesMethod)((WORKER)) &                                                    \
       ORXLog_loadMask(ORXLog_g_categoryMask[(LEVEL)&0x3F])) != 0))

/* A template call of module PREFIX (e.g. ORXOsapiLog) with module word MODWORD. */
#define ORXLog_msg(PREFIX, MODWORD, LEVEL, SUB, WORKER, METHOD, TMPL, ...)                                             \
    do {                                                                                                               \
        if (ORXLog_isOn(PREFIX##_g_instrumentationMask, PREFIX##_g_submoduleMask, (LEVEL), (SUB), (WORKER))) {         \
            ORXLogMessage_printWithParams(ORX_LOG_FORMAT_MASK_ALL, (LEVEL), (MODWORD), __FILE__, __LINE__, (METHOD),   \
                                          (TMPL), ##__VA_ARGS__);                                                      \
        }                                                                                                              \
    } while (0)

/* A word-template call ("FAILED TO CREATE | ..."). */
#define ORXLog_paramMsg(PREFIX, MODWORD, LEVEL, SUB, WORKER, METHOD, TMPL, FORMAT, ...)                                \
    do {                                                                                                               \
        if (ORXLog_isOn(PREFIX##_g_instrumentationMask, PREFIX##_g_submoduleMask, (LEVEL), (SUB), (WORKER))) {         \
            ORXLogMessageParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, (LEVEL), (MODWORD), __FILE__, __LINE__,  \
                                                     (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__);                       \
        }                                                                                                              \
    } while (0)

/* Plain text without header or template, as printing routines emit it. */
#define ORXLog_plainText(FORMAT, ...) ORXLogParamString_printWithParams(0, 0, 0, NULL, 0, NULL, (FORMAT), ##__VA_ARGS__)

#include "log/common/LogTemplates.h"

#endif /* log_common_Log_h */
