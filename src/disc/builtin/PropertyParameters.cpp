/* Parameter value serializers: property lists and data tags. */
#include "disc/builtin/PropertyParameters.h"

#include <string.h>

#include "cdr/stream/CdrArray.h"
#include "disc/builtin/BuiltinLogTemplates.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/Log.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::disc::detail;

namespace {

/* The bound of the next string: the budget left, 0 when none is. */
uint32_t boundLeft(int64_t budget, const char *start, const struct ORXCdrStream *stream)
{
    const int64_t left = budget - (int64_t)(stream->cursor - start);
    return left > 0 ? (uint32_t)(left > UINT32_MAX ? UINT32_MAX : left) : 0u;
}

bool writeEntries(struct ORXCdrStream *stream, const struct PRESSequenceProperty *list, int32_t budget,
                  bool propagatedOnly, const char *start, const char *method)
{
    for (uint32_t i = 0; i < list->length; ++i) {
        const struct PRESProperty *p = &list->items[i];
        if (propagatedOnly && !p->propagate) {
            continue;
        }
        if (p->name == nullptr || p->value == nullptr) {
            return false;
        }
        if (!ORXCdrStream_serializeString(stream, p->name, boundLeft(budget, start, stream))) {
            DISCBuiltin_logWarning(method, ORX_LOG_ANY_FAILURE_s, "serialize name");
            return false;
        }
        if (!ORXCdrStream_serializeString(stream, p->value, boundLeft(budget, start, stream))) {
            DISCBuiltin_logWarning(method, ORX_LOG_ANY_FAILURE_s, "serialize value");
            return false;
        }
    }
    return true;
}

/* One string into the area at the bytes used; NULL when it cannot be read. */
char *readText(struct ORXCdrStream *stream, struct PRESSequenceProperty *value)
{
    char *place = value->stringArea + value->stringUsed;
    const uint32_t bound = value->stringCapacity - value->stringUsed;
    if (bound == 0 || !ORXCdrStream_deserializeString(stream, place, bound)) {
        return nullptr;
    }
    value->stringUsed += (uint32_t)strlen(place) + 1;
    return place;
}

void readEntries(struct ORXCdrStream *stream, struct PRESSequenceProperty *value, uint32_t count, int32_t isProperty,
                 const char *entityName, const char *method)
{
    for (uint32_t i = 0; i < count; ++i) {
        struct PRESProperty *p = &value->items[i];
        p->name = readText(stream, value);
        p->value = p->name != nullptr ? readText(stream, value) : nullptr;
        if (p->value == nullptr) {
            p->name = nullptr;
            DISCBuiltin_logWarning(method, DISC_LOG_BUILTIN_NOT_ENOUGH_RESOURCES_FOR_ALL_ss,
                                   isProperty ? "properties" : "data tags", entityName);
            return;
        }
        p->propagate = isProperty ? 1 : 0;
        value->length += 1;
    }
}

/* Whether count entries (a name and a value each) fit the bytes left in
 * the parameter, every string length checked against what remains. Read
 * on a copy: the stream does not move. Each string takes at least its
 * 4-byte length, so the walk ends within the parameter's bytes whatever
 * the count says. */
bool entriesFitParameter(const struct ORXCdrStream *stream, uint32_t count)
{
    struct ORXCdrStream walk = *stream;
    for (uint64_t strings = 2 * (uint64_t)count; strings > 0; --strings) {
        uint32_t length = 0;
        if (!read32(&walk, &length) || !fits(&walk, length)) {
            return false;
        }
        walk.cursor += length;
    }
    return true;
}

void reportNoRoom(int32_t isProperty, const char *method)
{
    if (isProperty) {
        DISCBuiltin_logLocal(method, DISC_LOG_BUILTIN_MEMBER_NOT_RECEIVED_SIZE_ZERO_ss, "property",
                             "participant/writer/reader_property_list_max_length");
    } else {
        DISCBuiltin_logWarning(method, DISC_LOG_BUILTIN_MEMBER_NOT_RECEIVED_SIZE_ZERO_ss, "data tag",
                               "writer/reader_data_tag_list_max_length");
    }
}

} // namespace

int32_t DISCBuiltin_serializePropertyQosPolicy(struct ORXCdrStream *stream, const struct PRESSequenceProperty *list,
                                               int32_t budget, int32_t propagatedOnly) ORX_NOEXCEPT
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < list->length; ++i) {
        count += (!propagatedOnly || list->items[i].propagate) ? 1u : 0u;
    }
    bool ok = ORXCdrStream_align(stream, 4) != 0;
    const char *start = stream->cursor;
    if (!ok || !write32(stream, count)) {
        DISCBuiltin_logWarning(__func__, ORX_LOG_ANY_FAILURE_s, "serialize length");
        ok = false;
    } else {
        ok = writeEntries(stream, list, budget, propagatedOnly != 0, start, __func__);
    }
    if (!ok) {
        DISCBuiltin_logWarning(__func__, ORX_LOG_ANY_FAILURE_s, "property list serialization error");
        return 0;
    }
    return 1;
}

int32_t DISCBuiltin_serializePropertyQosPolicyI(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                                int32_t, uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const int32_t budget = ((const struct DISCPropertyBudget *)endpointData)->stringBudget;
    return DISCBuiltin_serializePropertyQosPolicy(stream, &((const struct PRESPropertyQosPolicy *)value)->value, budget,
                                                  1);
}

int32_t DISCBuiltin_serializeDataTagQosPolicy(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                              int32_t, uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const int32_t budget = ((const struct DISCPropertyBudget *)endpointData)->stringBudget;
    return DISCBuiltin_serializePropertyQosPolicy(stream, &((const struct PRESDataTagQosPolicy *)value)->tags, budget,
                                                  0);
}

int32_t DISCBuiltin_deserializePropertyQosPolicyI(struct ORXCdrStream *stream, struct PRESSequenceProperty *value,
                                                  struct VRAKFastBufferPool *pool, uint32_t maxCount,
                                                  uint32_t stringCapacity, int32_t isProperty,
                                                  const char *entityName) ORX_NOEXCEPT
{
    if (value->length > 0) {
        DISCBuiltin_paramWarning(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                 "Found more than one occurrence of parameter property list in the sample");
        DISCBuiltin_logWarning(__func__, ORX_LOG_ANY_FAILURE_s, "property list de-serialization error");
        return 0;
    }
    memset(value, 0, sizeof(*value));
    const char *name = (entityName != nullptr && entityName[0] != '\0') ? entityName : "unknown";
    uint32_t count = 0;
    if (!read32(stream, &count)) {
        DISCBuiltin_logWarning(__func__, ORX_LOG_ANY_FAILURE_s, "property list de-serialization error");
        return 0;
    }
    if (count == 0) {
        return 1;
    }
    /* A count or a string length beyond the parameter is a malformed list,
     * refused before anything is taken: only the first entries would be
     * read, and the rest would not be looked at. */
    if (!entriesFitParameter(stream, count)) {
        DISCBuiltin_inputWarning(__func__, ORX_LOG_ANY_FAILURE_s,
                                 "property list de-serialization error: count or length beyond the parameter");
        return 0;
    }
    /* The layout must fit the pool's buffers: checked in 64 bits. */
    const uint64_t needed = (uint64_t)maxCount * sizeof(struct PRESProperty) + stringCapacity;
    if (pool != nullptr && (uint64_t)(int64_t)VRAKFastBufferPool_getBufferSize(pool) < needed) {
        DISCBuiltin_logWarning(__func__, ORX_LOG_ANY_FAILURE_s, "property list de-serialization error");
        return 0;
    }
    char *buffer = pool != nullptr ? (char *)VRAKFastBufferPool_getBufferNoMalloc(pool) : nullptr;
    if (buffer == nullptr) {
        if (pool != nullptr) {
            DISCBuiltin_logWarning(__func__, ORX_LOG_ANY_FAILURE_s, "property pool resources exhausted");
        }
        reportNoRoom(isProperty, __func__);
        return 1;
    }
    if (count > maxCount) {
        DISCBuiltin_logWarning(__func__, DISC_LOG_BUILTIN_NOT_ENOUGH_RESOURCES_FOR_ALL_ss,
                               isProperty ? "properties" : "data tags", name);
        count = maxCount;
    }
    value->maximum = maxCount;
    value->items = (struct PRESProperty *)(void *)buffer;
    value->stringArea = buffer + (size_t)maxCount * sizeof(struct PRESProperty);
    value->stringCapacity = stringCapacity;
    readEntries(stream, value, count, isProperty, name, __func__);
    return 1;
}

uint32_t DISCBuiltin_getPropertySerializedSize(void *, int32_t, uint16_t, uint32_t currentAlignment,
                                               const void *element) ORX_NOEXCEPT
{
    const struct PRESProperty *p = (const struct PRESProperty *)element;
    if (!p->propagate) {
        return 0;
    }
    uint64_t at = currentAlignment;
    at += (4 - (at & 3)) & 3;
    at += 4 + (p->name != nullptr ? strlen(p->name) + 1 : 0);
    at += (4 - (at & 3)) & 3;
    at += 4 + (p->value != nullptr ? strlen(p->value) + 1 : 0);
    const uint64_t size = at - currentAlignment;
    return size > UINT32_MAX ? UINT32_MAX : (uint32_t)size;
}
