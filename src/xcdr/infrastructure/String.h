/* String and wide-string operations for string members: bounded copies,
 * replace, allocate, free and arrays of strings.
 *
 * A string is a heap block of the string kind ("char"); a wide string is an
 * array of ORXXCdrWchar ended by a 0 unit, a heap block of the array kind
 * ("ORXXCdrWchar"). Wide lengths count units without the terminator; a
 * maxSize/maxLength capacity counts the terminator.
 */
#ifndef xcdr_infrastructure_String_h
#define xcdr_infrastructure_String_h

#include <stdint.h>

#include "log/Export.h"

/* elementKind of the string-array operations. */
#define ORX_XCDR_STRING_ARRAY_NARROW 0
#define ORX_XCDR_STRING_ARRAY_WIDE 1

ORX_EXTERN_C_BEGIN

typedef uint16_t ORXXCdrWchar;

ORXDllExport char *ORXXCdrString_duplicate(const char *source) ORX_NOEXCEPT;
ORXDllExport char *ORXXCdrString_alloc(uint32_t length) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrString_free(char *string) ORX_NOEXCEPT;
ORXDllExport char *ORXXCdrString_replace(char **destination, const char *source) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrType_copyStringEx(char **destination, const char *source, uint32_t maxSize,
                                              uint8_t allocate) ORX_NOEXCEPT;

ORXDllExport uint32_t ORXXCdrType_getWstringLength(const ORXXCdrWchar *w) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXXCdrWString_getLength(const ORXXCdrWchar *w) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXXCdrWString_getLengthWithMax(const ORXXCdrWchar *w, uint32_t max) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXCdrWString_compare(const ORXXCdrWchar *a, const ORXXCdrWchar *b) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrWString_copy(ORXXCdrWchar *destination, const ORXXCdrWchar *source) ORX_NOEXCEPT;
ORXDllExport ORXXCdrWchar *ORXXCdrWString_duplicate(const ORXXCdrWchar *source) ORX_NOEXCEPT;
ORXDllExport ORXXCdrWchar *ORXXCdrWstring_alloc(uint32_t length) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrWString_free(ORXXCdrWchar *w) ORX_NOEXCEPT;
ORXDllExport ORXXCdrWchar *ORXXCdrWString_replace(ORXXCdrWchar **destination, const ORXXCdrWchar *source) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrType_copyWstringEx(ORXXCdrWchar **destination, const ORXXCdrWchar *source,
                                               uint32_t maxLength, uint8_t allocate) ORX_NOEXCEPT;

/* array: count string pointers (char * or ORXXCdrWchar * by elementKind). */
ORXDllExport uint8_t ORXXCdrType_initStringArray(void **array, uint32_t count, uint32_t maxSize,
                                                 int32_t elementKind) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrType_finalizeStringArray(void **array, uint32_t count, int32_t elementKind) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrType_copyStringArrayEx(void **destination, void *const *source, uint32_t count,
                                                   uint32_t maxSize, int32_t elementKind,
                                                   uint8_t allocate) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xcdr_infrastructure_String_h */
