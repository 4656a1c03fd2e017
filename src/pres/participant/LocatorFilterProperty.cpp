/* Locator filters in one pool buffer; see LocatorFilterProperty.h. */
#include "pres/participant/LocatorFilterProperty.h"

#include <string.h>

#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/EndpointLocators.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

const char *const INIT = "PRESSequenceLocatorFilterProperty_initFromPool";
const char *const COPY = "PRESSequenceLocatorFilterProperty_copy";

/* Bytes before the expression area of a buffer with room for maximum
 * filters. */
uint64_t expressionOffset(uint32_t maximum) noexcept
{
    // A pool buffer holds, in order, the array of maximum filters, the name area of
    // PRES_LOCATOR_FILTER_NAME_BOUND bytes, then the packed expressions. The product is taken in
    // 64 bits so that a large maximum can't wrap to a small offset.
    return (uint64_t)maximum * sizeof(struct PRESLocatorFilter) + PRES_LOCATOR_FILTER_NAME_BOUND;
}

/* Room left in dst's expression area; 0 when its layout is not sound. */
uint64_t expressionRoom(const PRESSequenceLocatorFilterProperty *dst) noexcept
{
    // bufferLength counts expression bytes only, while bufferMaximum is the size of the whole
    // buffer. With an offset of 1000, 50 bytes used and a bufferMaximum of 1200, 150 remain; the
    // comparison keeps the unsigned subtraction from wrapping.
    const uint64_t used = expressionOffset(dst->maximum) + dst->bufferLength;
    return used < dst->bufferMaximum ? dst->bufferMaximum - used : 0;
}

// Returns false in every case, so a check can log and fail in one expression.
bool fail(const char *what) noexcept
{
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, COPY, PRES_LOG_COPY_SEQUENCE_FAILURE_s, what);
    return false;
}

/* Checks every src filter against dst's room before anything is written,
 * so that a failure leaves dst empty and untouched. */
bool fits(const PRESSequenceLocatorFilterProperty *dst, const PRESSequenceLocatorFilterProperty *src) noexcept
{
    if (dst->buffer == nullptr || dst->filters == nullptr || dst->filterName == nullptr || src->length > dst->maximum ||
        src->filters == nullptr) {
        return fail("locator filters");
    }
    // The sum is 64 bits wide because several 32-bit lengths together could pass the 32-bit range.
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < src->length; ++i) {
        const PRESLocatorFilter &f = src->filters[i];
        // locatorCount is signed and later bounds the writes into the fixed locators array, so
        // both ends are tested. A null expression is accepted only with length 0.
        if (f.locatorCount < 0 || f.locatorCount > DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX ||
            (f.expressionLength > 0 && f.filterExpression == nullptr)) {
            return fail("locator filter");
        }
        bytes += f.expressionLength;
    }
    return bytes <= expressionRoom(dst) || fail("locator filter expressions");
}

void copyName(PRESSequenceLocatorFilterProperty *dst, const PRESSequenceLocatorFilterProperty *src) noexcept
{
    const char *name = src->filterName != nullptr ? src->filterName : "";
    // Longer names are cut without an error; stopping one byte short of the bound leaves room for
    // the terminator.
    const size_t length = strnlen(name, PRES_LOCATOR_FILTER_NAME_BOUND - 1);
    memcpy(dst->filterName, name, length);
    dst->filterName[length] = '\0';
}

/* Copies one filter; its expression goes to the end of dst's area. */
bool copyFilter(PRESSequenceLocatorFilterProperty *dst, const PRESLocatorFilter &in,
                const PRESDataRepresentationQosPolicy *policy) noexcept
{
    PRESLocatorFilter &out = dst->filters[dst->length];
    memset(&out, 0, sizeof(out));
    out.locatorCount = in.locatorCount;
    for (int32_t i = 0; i < in.locatorCount; ++i) {
        out.locators[i] = in.locators[i];
        // The struct assignment copied the source's hostname pointer; clearing it keeps the copy
        // from referring to memory that dst doesn't own.
        out.locators[i].hostname = nullptr;
    }
    if (policy != nullptr && !PRESCommon_fillLocatorDefaultEncapsulations(out.locators, out.locatorCount, policy)) {
        return fail("locator filter encapsulations");
    }
    // Expressions lie back to back: lengths 10 and 5 start at 0 and 10 of the area and leave
    // bufferLength at 15. An empty expression still gets a non-null pointer, the place where the
    // next one will start.
    char *place = dst->buffer + expressionOffset(dst->maximum) + dst->bufferLength;
    if (in.expressionLength > 0) memcpy(place, in.filterExpression, in.expressionLength);
    out.filterExpression = place;
    out.expressionMaximum = in.expressionLength;
    out.expressionLength = in.expressionLength;
    dst->bufferLength += in.expressionLength;
    return true;
}

} // namespace

int32_t PRESSequenceLocatorFilterProperty_initFromPool(struct PRESSequenceLocatorFilterProperty *filters,
                                                       struct VRAKFastBufferPool *pool, uint32_t maximum) noexcept
{
    char *buffer = pool != nullptr ? (char *)VRAKFastBufferPool_getBufferNoMalloc(pool) : nullptr;
    if (buffer == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, INIT, PRES_LOG_GET_BUFFER_FAILURE_s, "locator filters");
        return 0;
    }
    const int32_t size = VRAKFastBufferPool_getBufferSize(pool);
    // The size is tested for being positive before the cast, which would turn a negative value
    // into a huge one. At least one byte must remain after the name area, and on failure the
    // buffer goes back to the pool with *filters unchanged.
    if (size <= 0 || expressionOffset(maximum) >= (uint64_t)size) {
        VRAKFastBufferPool_returnBuffer(pool, buffer);
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, INIT, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, "locator filters",
                               (int32_t)maximum);
        return 0;
    }
    memset(filters, 0, sizeof(*filters));
    filters->maximum = maximum;
    filters->filters = (struct PRESLocatorFilter *)(void *)buffer;
    filters->filterName = buffer + (size_t)maximum * sizeof(struct PRESLocatorFilter);
    filters->filterName[0] = '\0';
    filters->buffer = buffer;
    filters->bufferMaximum = (uint32_t)size;
    return 1;
}

int32_t PRESSequenceLocatorFilterProperty_copy(struct PRESSequenceLocatorFilterProperty *dst,
                                               const struct PRESSequenceLocatorFilterProperty *src,
                                               const struct PRESDataRepresentationQosPolicy *policy) noexcept
{
    // Resetting first makes dst empty on every failure path and lets its expression area be
    // refilled from the start. src must therefore be a different object from dst.
    dst->length = 0;
    dst->bufferLength = 0;
    // An empty source succeeds before dst's buffer is looked at, so dst may have none.
    if (src->length == 0) return 1;
    if (!fits(dst, src)) return 0;
    copyName(dst, src);
    for (uint32_t i = 0; i < src->length; ++i) {
        if (!copyFilter(dst, src->filters[i], policy)) {
            dst->length = 0;
            dst->bufferLength = 0;
            return 0;
        }
        // Counted only after success, since copyFilter writes to the slot at dst->length.
        ++dst->length;
    }
    return 1;
}

int32_t PRESSequenceLocatorFilter_finalizeToPool(struct PRESSequenceLocatorFilterProperty *filters,
                                                 struct VRAKFastBufferPool *pool) noexcept
{
    // Filters, name and expressions all live in this one buffer, so returning it releases them
    // together. Without a buffer no pool is needed, and a second call succeeds because the first
    // cleared the pointer. With a null pool the structure is kept, so the call can be repeated
    // with the pool the buffer came from.
    if (filters->buffer != nullptr) {
        if (pool == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESSequenceLocatorFilter_finalizeToPool", ORX_LOG_ANY_FAILURE_s,
                                   "return locator filter buffer");
            return 0;
        }
        VRAKFastBufferPool_returnBuffer(pool, filters->buffer);
    }
    memset(filters, 0, sizeof(*filters));
    return 1;
}
