/* Parameter value serializer: the content filter property. */
#include "disc/builtin/ContentFilterParameters.h"

#include <string.h>

#include "cdr/stream/CdrArray.h"
#include "disc/builtin/BuiltinLogTemplates.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/Log.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::disc::detail;

namespace {

/* The bound of the next string: the budget left, 0 when none is. */
uint32_t filterBoundLeft(int64_t budget, const char *start, const struct ORXCdrStream *stream)
{
    const int64_t left = budget - (int64_t)(stream->cursor - start);
    return left > 0 ? (uint32_t)(left > UINT32_MAX ? UINT32_MAX : left) : 0u;
}

bool writeEmptyFilter(struct ORXCdrStream *stream)
{
    for (int i = 0; i < 5; ++i) {
        if (!ORXCdrStream_serializeString(stream, "", DISC_BUILTIN_CONTENT_FILTER_EMPTY_BOUND)) {
            return false;
        }
    }
    return true;
}

bool writeFilter(struct ORXCdrStream *stream, const struct PRESContentFilterProperty *filter, int64_t budget)
{
    const char *start = stream->cursor;
    const char *const names[] = {filter->relatedTopicName, filter->filterName, filter->filterExpression};
    if (!ORXCdrStream_serializeString(stream, filter->contentFilterName,
                                      budget > 0 ? (uint32_t)(budget > UINT32_MAX ? UINT32_MAX : budget) : 0u)) {
        return false;
    }
    for (const char *name : names) {
        if (name == nullptr || !ORXCdrStream_serializeString(stream, name, filterBoundLeft(budget, start, stream))) {
            return false;
        }
    }
    if (filter->parameterCount < 0 || (filter->parameterCount > 0 && filter->parameters == nullptr) ||
        !write32(stream, (uint32_t)filter->parameterCount)) {
        return false;
    }
    const char *parameter = (const char *)filter->parameters;
    for (int32_t i = 0; i < filter->parameterCount; ++i) {
        if (!ORXCdrStream_serializeString(stream, parameter, filterBoundLeft(budget, start, stream))) {
            return false;
        }
        parameter += strlen(parameter) + 1;
    }
    return budget - (int64_t)(stream->cursor - start) >= 3;
}

/* One string into the buffer behind the bytes used; null when it does not
 * fit, is not in the parameter, or holds an inner NUL. */
char *readFilterText(struct ORXCdrStream *stream, struct PRESContentFilterProperty *value, const char *field,
                     const char *method)
{
    const char *text = nullptr;
    uint32_t n = 0;
    const uint32_t bound = (uint32_t)value->maximum - value->length;
    if (!viewString(stream, bound, true, &text, &n)) {
        DISCBuiltin_logError(method, DISC_LOG_BUILTIN_CONTENTFILTEREDTOPIC_REACHED_MAX_LENGTH_sd, field,
                             (int)value->maximum);
        return nullptr;
    }
    char *place = (char *)value->buffer + value->length;
    memcpy(place, text, n);
    value->length += n;
    return place;
}

bool readFilter(struct ORXCdrStream *stream, struct PRESContentFilterProperty *value, const char *method)
{
    if ((value->contentFilterName = readFilterText(stream, value, "content filter name", method)) == nullptr ||
        (value->relatedTopicName = readFilterText(stream, value, "related topic name", method)) == nullptr ||
        (value->filterName = readFilterText(stream, value, "filter name", method)) == nullptr ||
        (value->filterExpression = readFilterText(stream, value, "filter expression", method)) == nullptr) {
        return false;
    }
    uint32_t count = 0;
    if (!read32(stream, &count) || (int32_t)count < 0) {
        return false;
    }
    value->parameters = value->buffer + value->length;
    for (uint32_t i = 0; i < count; ++i) {
        if (readFilterText(stream, value, "filter parameters", method) == nullptr) {
            return false;
        }
    }
    value->parameterCount = (int32_t)count;
    return value->contentFilterName[0] != '\0' && value->relatedTopicName[0] != '\0' && value->filterName[0] != '\0';
}

} // namespace

int32_t DISCBuiltin_serializeContentFilterProperty(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                                   int32_t, uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESContentFilterProperty *filter = (const struct PRESContentFilterProperty *)value;
    const int64_t budget = (int64_t)((const struct DISCContentFilterLimit *)endpointData)->propertyMaxLength +
                           DISC_BUILTIN_CONTENT_FILTER_BUDGET_EXTRA;
    const bool ok =
        filter->contentFilterName == nullptr ? writeEmptyFilter(stream) : writeFilter(stream, filter, budget);
    if (!ok) {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_s, "content filter serialization error");
        return 0;
    }
    return 1;
}

int32_t DISCBuiltin_deserializeContentFilterProperty(struct VRAKFastBufferPool *pool,
                                                     struct PRESContentFilterProperty *value,
                                                     struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (value->buffer != nullptr) {
        DISCBuiltin_paramWarning(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                 "Found more than one occurrence of parameter content filter property in the sample");
        return 0;
    }
    memset(value, 0, sizeof(*value));
    uint8_t *buffer = pool != nullptr ? (uint8_t *)VRAKFastBufferPool_getBufferNoMalloc(pool) : nullptr;
    if (buffer == nullptr) {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_s, "content filter de-serialization error");
        return 0;
    }
    value->buffer = buffer;
    value->maximum = VRAKFastBufferPool_getBufferSize(pool);
    if (!readFilter(stream, value, __func__)) {
        VRAKFastBufferPool_returnBuffer(pool, buffer);
        memset(value, 0, sizeof(*value));
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_s, "content filter de-serialization error");
        return 0;
    }
    return 1;
}
