/* What the TypeObject files share: name and value helpers, the log gate, and
 * the writer and reader cursors of the wire form.
 *
 * The writer and the reader work on offsets into the stream's buffer, so one
 * code path both writes and measures (a writer without a buffer only counts)
 * and one code path both measures and fills records from received data (a
 * reader in SIZE mode counts the storage the records would need; in LOAD
 * mode it carves that storage from a ORXCdrDesBuffer and fills it). Using
 * one path for both halves of each pair keeps the size passes from falling
 * short of what the other pass does.
 */
#ifndef cdr_typeObject_TypeObject_impl_h
#define cdr_typeObject_TypeObject_impl_h

#include <stddef.h>
#include <stdint.h>

#include "cdr/typeObject/TypeObject.h"
#include "log/common/Log.h"
#include "log/common/LogTemplates.h"

#define ORXCdrTypeObject_log(LEVEL, METHOD, TMPL, ...)                                                                 \
    ORXLog_msg(ORXCdrLog, ORX_LOG_MODULE_CDR, (LEVEL), ORX_CDR_SUBMODULE_MASK_TYPEOBJECT, NULL, (METHOD), (TMPL),      \
               ##__VA_ARGS__)
#define ORXCdrTypeObject_logError(METHOD, TMPL, ...)                                                                   \
    ORXCdrTypeObject_log(ORX_LOG_BIT_ERROR, METHOD, TMPL, ##__VA_ARGS__)
#define ORXCdrTypeObject_logWarning(METHOD, TMPL, ...)                                                                 \
    ORXCdrTypeObject_log(ORX_LOG_BIT_WARNING, METHOD, TMPL, ##__VA_ARGS__)

/* A word template ("FAILED TO GET | %s") with its own format. */
#define ORXCdrTypeObject_logTemplate(LEVEL, METHOD, TMPL, FORMAT, ...)                                                 \
    ORXLog_paramMsg(ORXCdrLog, ORX_LOG_MODULE_CDR, (LEVEL), ORX_CDR_SUBMODULE_MASK_TYPEOBJECT, NULL, (METHOD), (TMPL), \
                    FORMAT, ##__VA_ARGS__)
/* A free-format line. */
#define ORXCdrTypeObject_logFree(LEVEL, METHOD, FORMAT, ...)                                                           \
    do {                                                                                                               \
        if (ORXLog_isOn(ORXCdrLog_g_instrumentationMask, ORXCdrLog_g_submoduleMask, (LEVEL),                           \
                        ORX_CDR_SUBMODULE_MASK_TYPEOBJECT, NULL)) {                                                    \
            ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, (LEVEL), ORX_LOG_MODULE_CDR, __FILE__,          \
                                              __LINE__, (METHOD), FORMAT, ##__VA_ARGS__);                              \
        }                                                                                                              \
    } while (0)

/* Parameter ids of the wire form. */
#define ORX_CDR_TYPE_OBJECT_PID_EXTENDED 0x3F01u
#define ORX_CDR_TYPE_OBJECT_PID_LIST_END 0x3F02u
#define ORX_CDR_TYPE_OBJECT_PID_IGNORE 0x3F03u

namespace zeph::cdr::detail {

/* Name storage of the heap form: 257 bytes, emptied (allocateMemory) or the
 * existing storage emptied. */
bool initName(char **name, bool allocateMemory) noexcept;
void freeName(char **name) noexcept;
/* Copies src (at most 256 characters) into dst of `capacity` bytes. */
bool copyName(char *dst, size_t capacity, const char *src) noexcept;
/* Characters before the terminator, stopping at 257. */
size_t wideLength(const uint16_t *s) noexcept;
/* 14 to 24: the kinds a library element can have. */
bool isElementKind(uint16_t kind) noexcept;
/* Bytes of an annotation member value of this kind; 0 for kind 19 (wide
 * string) and for kinds that cannot be held. */
uint32_t annotationValueWidth(uint16_t kind) noexcept;
/* Parameter id of a library element's branch; 0 for a kind outside 14..24. */
uint32_t branchParameterId(uint16_t kind) noexcept;

/* v in the other byte order (1-byte values unchanged). */
template <class U>
inline U byteSwapped(U v) noexcept
{
    if constexpr (sizeof(U) == 2) {
        return (U)__builtin_bswap16((uint16_t)v);
    } else if constexpr (sizeof(U) == 4) {
        return (U)__builtin_bswap32((uint32_t)v);
    } else if constexpr (sizeof(U) == 8) {
        return (U)__builtin_bswap64((uint64_t)v);
    } else {
        return v;
    }
}

/* The 16-bit value of a primitive type id, the 64-bit one otherwise. */
uint64_t typeIdValue(const ORXCdrTypeObjectTypeId &t) noexcept;
/* The type element (kinds 14..23) whose own id is `id`, searching modules
 * depth first; aliases are not followed. Each element looked at costs one
 * unit of *budget; null when none is found or the budget runs out. */
const ORXCdrTypeObjectTypeLibraryElement *findElement(const ORXCdrTypeObjectTypeLibrary *lib,
                                                      const ORXCdrTypeObjectTypeId &id, uint32_t depth,
                                                      uint64_t *budget) noexcept;

} // namespace zeph::cdr::detail

#endif /* cdr_typeObject_TypeObject_impl_h */
