/* Content-filter property copies and the filter sample info.
 *
 * Both copies first read the source into a Layout (where each string and
 * the parameters start, how many parameters there are), check it whole, and
 * only then write the destination. Stateless: callers serialize access to a
 * property through its owner's lock.
 */
#include "pres/common/ContentFilterProperty.h"

#include <string.h>

#include "mig/rtps/Rtps.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"

// Copies content-filter properties in two forms, frees the separate one, and packs identities into
// octets for filters. The separate copy measures src with separateParameterSize and then allocates
// string by string; the contiguous copy lets parseBlock turn the block into offsets and rebases
// them on dst's buffer. Both rely on countParameters to compare the announced count with the bytes
// present. The string helpers share one index order, which is also the order of the strings in a
// block.
#define PRES_FILTER_BAD_PARAMETER(FORMAT, ...)                                                                         \
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_CONTENT_FILTER, __func__,                                  \
                     ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, (FORMAT), ##__VA_ARGS__)

namespace {

constexpr int kStringCount = 4;
// The order is that of the strings in a block and must match sourceString and destinationString,
// since one index serves all three.
const char *const kStringNames[kStringCount] = {"contentFilterName", "relatedTopicName", "filterName",
                                                "filterExpression"};

/* Offsets of a contiguous block, valid only when parseBlock succeeded. */
struct Layout {
    // Offsets rather than pointers, so that a layout read from src's block can be applied to dst's
    // buffer.
    uint32_t stringOffset[kStringCount];
    uint32_t parameterOffset; /* == length when there are no parameters */
    int32_t parameterCount;
};

/* Number of NUL-terminated strings filling bytes[0 .. size) exactly, or -1
 * when the last one is not terminated (or there are more than INT32_MAX). */
int64_t countParameters(const uint8_t *bytes, uint32_t size)
{
    int64_t count = 0;
    uint32_t at = 0;
    while (at < size) {
        // For the six bytes "10\0" "20\0" the NULs are found at 2 and 5, giving 2 parameters;
        // without the last NUL the result is -1. A lone NUL counts as one empty parameter, and
        // size 0 gives 0.
        const void *nul = memchr(bytes + at, 0, size - at);
        if (nul == nullptr) {
            return -1;
        }
        // The NUL lies below size, so the next start is at most size and cannot wrap.
        at = (uint32_t)((const uint8_t *)nul - bytes) + 1;
        ++count;
    }
    return count <= INT32_MAX ? count : -1;
}

/* Checks a whole contiguous block of length bytes; logs the first fault. */
bool parseBlock(const uint8_t *block, uint32_t length, int32_t announcedCount, Layout *layout)
{
    uint32_t at = 0;
    for (int i = 0; i < kStringCount; ++i) {
        // When earlier strings have used up the block, at equals length and the missing string is
        // refused like an unterminated one.
        const void *nul = at < length ? memchr(block + at, 0, length - at) : nullptr;
        if (nul == nullptr) {
            PRES_FILTER_BAD_PARAMETER("%s exceeds content filter length", kStringNames[i]);
            return false;
        }
        // For "cf", "T", "F", "x>%0" and one parameter "10" the offsets are 0, 3, 5 and 7, the
        // parameters start at 12 and the length is 15.
        layout->stringOffset[i] = at;
        at = (uint32_t)((const uint8_t *)nul - block) + 1;
    }
    layout->parameterOffset = at;
    const int64_t counted = countParameters(block + at, length - at);
    // The negative test is separate because an announced count of -1 would otherwise equal the
    // failure value.
    if (counted < 0 || counted != (int64_t)announcedCount) {
        PRES_FILTER_BAD_PARAMETER("parameter count (%d) does not match the parameters in the "
                                  "content filter (%lld)",
                                  announcedCount, (long long)counted);
        return false;
    }
    layout->parameterCount = (int32_t)counted;
    return true;
}

const char *sourceString(const struct PRESContentFilterProperty *p, int i)
{
    const char *const strings[kStringCount] = {p->contentFilterName, p->relatedTopicName, p->filterName,
                                               p->filterExpression};
    return strings[i];
}

// Gives the address of the field, so that callers can reallocate, clear or repoint the string
// through it.
char **destinationString(struct PRESContentFilterProperty *p, int i)
{
    char **const strings[kStringCount] = {&p->contentFilterName, &p->relatedTopicName, &p->filterName,
                                          &p->filterExpression};
    return strings[i];
}

/* Bytes of the parameters of a separate-form source: the length minus the
 * four strings, checked to hold exactly parameterCount parameters. -1 when
 * the source is inconsistent (logged). */
int64_t separateParameterSize(const struct PRESContentFilterProperty *src)
{
    // Signed 64-bit, so that strings longer than the announced length give a negative remainder
    // instead of wrapping. A null string takes no bytes, not even a NUL.
    int64_t remainder = (int64_t)src->length;
    for (int i = 0; i < kStringCount; ++i) {
        const char *s = sourceString(src, i);
        if (s != nullptr) {
            remainder -= (int64_t)strlen(s) + 1;
        }
    }
    if (remainder < 0) {
        PRES_FILTER_BAD_PARAMETER("content filter length (%u) below its four strings", src->length);
        return -1;
    }
    if (src->parameters == nullptr) {
        if (src->parameterCount != 0) {
            PRES_FILTER_BAD_PARAMETER("parameter count (%d) without parameters", src->parameterCount);
            return -1;
        }
        return 0;
    }
    // The remainder is between 0 and the 32-bit length here, so the cast loses nothing.
    const int64_t counted = countParameters(src->parameters, (uint32_t)remainder);
    if (counted < 0 || counted != (int64_t)src->parameterCount) {
        PRES_FILTER_BAD_PARAMETER("parameter count (%d) does not match the parameters (%lld)", src->parameterCount,
                                  (long long)counted);
        return -1;
    }
    return remainder;
}

// Shifts make the result independent of the host's byte order: hostId 0x0A0B0C0D becomes octets 0A
// 0B 0C 0D at 0 to 3, and objectId fills 12 to 15.
void storeGuid(struct PRESOctetGuid *out, const struct MIGRtpsGuid *guid)
{
    const uint32_t words[4] = {guid->hostId, guid->appId, guid->instanceId, guid->objectId};
    for (int w = 0; w < 4; ++w) {
        out->value[4 * w] = (uint8_t)(words[w] >> 24);
        out->value[4 * w + 1] = (uint8_t)(words[w] >> 16);
        out->value[4 * w + 2] = (uint8_t)(words[w] >> 8);
        out->value[4 * w + 3] = (uint8_t)words[w];
    }
}

} // namespace

// dst must be initialized beforehand, because its existing pointers are read and replaced. Length
// and count are written last, after every allocation has succeeded; buffer and maximum are not
// touched.
int32_t PRESContentFilterProperty_copy(struct PRESContentFilterProperty *dst,
                                       const struct PRESContentFilterProperty *src) noexcept
{
    const int64_t parameterSize = separateParameterSize(src);
    if (parameterSize < 0) {
        return 0;
    }
    for (int i = 0; i < kStringCount; ++i) {
        const char *s = sourceString(src, i);
        if (s == nullptr) {
            continue;
        }
        char **d = destinationString(dst, i);
        const size_t length = strlen(s);
        // The length passed excludes the NUL, yet the copy below writes length + 1 bytes, so this
        // relies on the heap call reserving room for it.
        if (!ORXOsapiHeap_reallocateString(d, length)) {
            PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_CONTENT_FILTER, __func__,
                        ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)length);
            return 0;
        }
        memcpy(*d, s, length + 1);
    }
    if (src->parameters != nullptr) {
        uint8_t *parameters = nullptr;
        /* One byte at least, so that an empty parameter block still has a
         * buffer to free. */
        if (!ORXOsapiHeap_allocateBufferAligned(&parameters, parameterSize > 0 ? parameterSize : 1, 8)) {
            PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_CONTENT_FILTER, __func__,
                        ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_BUFFER_dd, (int)parameterSize, 8);
            return 0;
        }
        memcpy(parameters, src->parameters, (size_t)parameterSize);
        // The old block is freed only once the new one is filled, so a failed allocation leaves
        // dst's parameters in place.
        if (dst->parameters != nullptr) {
            ORXOsapiHeap_freeBufferAligned(dst->parameters);
        }
        dst->parameters = parameters;
    }
    dst->length = src->length;
    dst->parameterCount = src->parameterCount;
    return 1;
}

// Allocates nothing: the caller supplies dst's buffer and maximum, and the resulting pointers last
// only as long as that buffer. Such a property must not go to PRESContentFilterProperty_finalize,
// which would free pointers into the middle of the block.
int32_t PRESContentFilterProperty_copyContiguous(struct PRESContentFilterProperty *dst,
                                                 const struct PRESContentFilterProperty *src) noexcept
{
    // dst's string pointers are left as they were here, so readers must go by the zero length.
    if (src->length == 0 || src->buffer == nullptr || dst->buffer == nullptr) {
        dst->length = 0;
        dst->parameterCount = 0;
        return 1;
    }
    // A negative maximum is tested first, as -1 cast to unsigned would be 4294967295 and pass for
    // ample room.
    if (dst->maximum < 0 || (uint32_t)dst->maximum < src->length) {
        PRES_FILTER_BAD_PARAMETER("dst max (%d) < src length (%d)", dst->maximum, (int)src->length);
        return 0;
    }
    Layout layout;
    if (!parseBlock(src->buffer, src->length, src->parameterCount, &layout)) {
        return 0;
    }
    // memmove, because the two buffers may overlap or be the same.
    memmove(dst->buffer, src->buffer, src->length);
    dst->length = src->length;
    for (int i = 0; i < kStringCount; ++i) {
        *destinationString(dst, i) = (char *)dst->buffer + layout.stringOffset[i];
    }
    // Without parameters this points just past the copied block and must not be read.
    dst->parameters = dst->buffer + layout.parameterOffset;
    dst->parameterCount = layout.parameterCount;
    return 1;
}

// Each block goes back through the call matching its allocator, and the pointers are nulled so
// that a second call finds nothing to free. length, maximum and buffer keep their values.
void PRESContentFilterProperty_finalize(struct PRESContentFilterProperty *property) noexcept
{
    for (int i = 0; i < kStringCount; ++i) {
        char **s = destinationString(property, i);
        if (*s != nullptr) {
            ORXOsapiHeap_freeString(*s);
            *s = nullptr;
        }
    }
    if (property->parameters != nullptr) {
        ORXOsapiHeap_freeBufferAligned(property->parameters);
        property->parameters = nullptr;
    }
    property->parameterCount = 0;
}

// The arguments are not in field order: guid1 and sn1 describe the writer, guid2 and sn2 the
// related source. The GUIDs share one type, so the compiler won't catch a swap. Every pointer is
// dereferenced and must be non-null.
void PRESFilterSampleInfo_initialize(struct PRESFilterSampleInfo *info, const struct MIGRtpsGuid *guid1,
                                     const struct PRESSequenceNumber *sn1, const struct MIGRtpsGuid *guid2,
                                     const struct PRESSequenceNumber *sn2, const struct MIGRtpsGuid *guid3,
                                     const struct MIGRtpsGuid *guid4, const struct MIGRtpsGuid *guid5,
                                     int32_t value) noexcept
{
    storeGuid(&info->relatedSourceGuid, guid2);
    info->relatedSourceSn = *sn2;
    storeGuid(&info->relatedReaderGuid, guid3);
    storeGuid(&info->sourceGuid, guid4);
    storeGuid(&info->writerGuid, guid1);
    info->writerSn = *sn1;
    storeGuid(&info->relatedWriterGuid, guid5);
    info->value = value;
}
