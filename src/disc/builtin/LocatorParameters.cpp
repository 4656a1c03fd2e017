/* Parameter value serializers: locator filter property, transport info. */
#include "disc/builtin/LocatorParameters.h"

#include <string.h>

#include "cdr/stream/CdrArray.h"
#include "disc/builtin/BuiltinLogTemplates.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/Log.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::disc::detail;

namespace {

/* Bytes of one locator on the wire: class id, address, port. */
constexpr uint64_t kLocatorWireSize = 4 + ORX_NETIO_LOCATOR_ADDRESS_LENGTH + 4;

bool writeLocator(struct ORXCdrStream *stream, const struct ORXNetioLocator *locator)
{
    if (!write32(stream, (uint32_t)locator->kind) || !fits(stream, ORX_NETIO_LOCATOR_ADDRESS_LENGTH)) {
        return false;
    }
    memcpy(stream->cursor, locator->address, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
    stream->cursor += ORX_NETIO_LOCATOR_ADDRESS_LENGTH;
    return write32(stream, locator->port);
}

bool writeFilter(struct ORXCdrStream *stream, const struct PRESLocatorFilter *filter)
{
    if (filter->locatorCount < 0 || filter->locatorCount > DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX ||
        !write32(stream, (uint32_t)filter->locatorCount)) {
        return false;
    }
    for (int32_t i = 0; i < filter->locatorCount; ++i) {
        if (!writeLocator(stream, &filter->locators[i])) {
            return false;
        }
    }
    return ORXCdrStream_serializeString(stream, filter->filterExpression, filter->expressionLength + 1) != 0;
}

bool readLocator(struct ORXCdrStream *stream, struct ORXNetioLocator *locator)
{
    uint32_t kind = 0;
    uint32_t port = 0;
    if (!read32(stream, &kind) || !fits(stream, ORX_NETIO_LOCATOR_ADDRESS_LENGTH)) {
        return false;
    }
    uint8_t address[ORX_NETIO_LOCATOR_ADDRESS_LENGTH];
    memcpy(address, stream->cursor, sizeof(address));
    stream->cursor += sizeof(address);
    if (!read32(stream, &port)) {
        return false;
    }
    memset(locator, 0, sizeof(*locator));
    locator->kind = (int32_t)kind;
    memcpy(locator->address, address, sizeof(address));
    locator->port = port;
    return true;
}

/* Where the reader of one value places things. */
struct FilterLayout {
    uint32_t share;    /* expression bytes each filter may use */
    char *expressions; /* start of the expression area */
};

bool readFilter(struct ORXCdrStream *stream, struct PRESSequenceLocatorFilterProperty *value,
                struct PRESLocatorFilter *filter, const FilterLayout *layout)
{
    uint32_t count = 0;
    if (!read32(stream, &count) || (int32_t)count < 0) {
        return false;
    }
    int32_t kept = (int32_t)count;
    if (kept > DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX) {
        DISCBuiltin_logWarning(__func__, DISC_LOG_BUILTIN_LOCATOR_LIST_MAX_SIZE_dsd, kept, "locator filter qos",
                               DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX);
        kept = DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX;
    }
    memset(filter, 0, sizeof(*filter));
    filter->locatorCount = kept;
    for (int32_t i = 0; i < kept; ++i) {
        if (!readLocator(stream, &filter->locators[i])) {
            return false;
        }
    }
    if (count > (uint32_t)kept) {
        const uint64_t skipped = (uint64_t)(count - (uint32_t)kept) * kLocatorWireSize;
        if (!alignFits(stream, 4, skipped)) {
            return false;
        }
        stream->cursor += skipped;
    }
    char *place = layout->expressions + value->bufferLength;
    if (layout->share < 1 || !ORXCdrStream_deserializeString(stream, place, layout->share - 1)) {
        return false;
    }
    const uint32_t used = (uint32_t)strlen(place) + 1;
    filter->filterExpression = place;
    filter->expressionMaximum = used;
    filter->expressionLength = used;
    value->bufferLength += used;
    return true;
}

void clearFilterValue(struct PRESSequenceLocatorFilterProperty *value) { memset(value, 0, sizeof(*value)); }

bool readFilters(struct ORXCdrStream *stream, struct PRESSequenceLocatorFilterProperty *value, uint32_t count,
                 uint32_t size)
{
    /* Checked in 64 bits before anything is multiplied: the filters, the
     * name area and at least one expression byte per filter must fit. */
    const uint64_t elementSize = sizeof(struct PRESLocatorFilter);
    if (size < DISC_BUILTIN_LOCATOR_FILTER_NAME_BOUND ||
        (uint64_t)count > ((uint64_t)size - DISC_BUILTIN_LOCATOR_FILTER_NAME_BOUND) / (elementSize + 1)) {
        return false;
    }
    const uint64_t elements = (uint64_t)count * elementSize;
    FilterLayout layout;
    layout.share = (uint32_t)(((uint64_t)size - elements - DISC_BUILTIN_LOCATOR_FILTER_NAME_BOUND) / count);
    layout.expressions = value->buffer + elements + DISC_BUILTIN_LOCATOR_FILTER_NAME_BOUND;
    value->filters = (struct PRESLocatorFilter *)(void *)value->buffer;
    value->filterName = value->buffer + elements;
    if (!ORXCdrStream_deserializeString(stream, value->filterName, DISC_BUILTIN_LOCATOR_FILTER_NAME_BOUND)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!readFilter(stream, value, &value->filters[i], &layout)) {
            return false;
        }
    }
    value->maximum = count;
    value->length = count;
    return true;
}

} // namespace

int32_t DISCBuiltin_serializeLocatorFilterQosProperty(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                                      uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESSequenceLocatorFilterProperty *p = (const struct PRESSequenceLocatorFilterProperty *)value;
    bool ok = write32(stream, p->length);
    if (ok && p->length > 0) {
        ok = p->filters != nullptr &&
             ORXCdrStream_serializeString(stream, p->filterName, DISC_BUILTIN_LOCATOR_FILTER_NAME_BOUND);
        for (uint32_t i = 0; ok && i < p->length; ++i) {
            ok = writeFilter(stream, &p->filters[i]);
        }
    }
    if (!ok) {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_s, "locator filter serialization error");
        return 0;
    }
    return 1;
}

int32_t DISCBuiltin_deserializeLocatorFilterQosProperty(struct VRAKFastBufferPool *pool,
                                                        struct PRESSequenceLocatorFilterProperty *value,
                                                        struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (pool == nullptr) {
        DISCBuiltin_logError(__func__, DISC_LOG_BUILTIN_UNMATCHED_MAX_LENGTH_d, 0);
        return 0;
    }
    char *buffer = (char *)VRAKFastBufferPool_getBufferNoMalloc(pool);
    if (buffer == nullptr) {
        DISCBuiltin_logWarning(__func__, DISC_LOG_BUILTIN_OUT_OF_BUFFERS);
        return 0;
    }
    const int32_t size = VRAKFastBufferPool_getBufferSize(pool);
    clearFilterValue(value);
    value->buffer = buffer;
    value->bufferMaximum = size > 0 ? (uint32_t)size : 0u;
    uint32_t count = 0;
    const bool ok = read32(stream, &count) && (count == 0 || readFilters(stream, value, count, value->bufferMaximum));
    if (!ok || count == 0) {
        VRAKFastBufferPool_returnBuffer(pool, buffer);
        clearFilterValue(value);
    }
    return ok ? 1 : 0;
}

int32_t DISCBuiltin_serializeTransportInfo(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t,
                                           int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESTransportInfo *p = (const struct PRESTransportInfo *)value;
    return (write32(stream, (uint32_t)p->classId) && write32(stream, (uint32_t)p->messageSizeMax)) ? 1 : 0;
}

int32_t DISCBuiltin_serializeTransportInfoSeq(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t,
                                              int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESTransportInfoSeq *p = (const struct PRESTransportInfoSeq *)value;
    if (p->length > p->maximum) {
        DISCBuiltin_logError(__func__, ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)p->length, (int)p->maximum);
        return 0;
    }
    if ((p->length > 0 && p->items == nullptr) || !write32(stream, p->length)) {
        return 0;
    }
    for (uint32_t i = 0; i < p->length; ++i) {
        if (!DISCBuiltin_serializeTransportInfo(nullptr, &p->items[i], stream, 0, 0, 1, nullptr)) {
            return 0;
        }
    }
    return 1;
}

uint32_t DISCBuiltin_getTransportInfoSerializedSize(void *, int32_t, uint16_t, uint32_t currentAlignment,
                                                    const void *) ORX_NOEXCEPT
{
    return ((4u - (currentAlignment & 3u)) & 3u) + 8u;
}

int32_t DISCBuiltin_deserializeTransportInfoSeq(struct VRAKFastBufferPool *pool, struct PRESTransportInfoSeq *value,
                                                struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (value->items != nullptr) {
        DISCBuiltin_paramWarning(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                 "Found more than one occurrence of parameter transport info sequence in the sample");
        return 0;
    }
    void *buffer = pool != nullptr ? VRAKFastBufferPool_getBufferNoMalloc(pool) : nullptr;
    if (buffer == nullptr) {
        DISCBuiltin_logWarning(__func__, ORX_LOG_ANY_FAILURE_s, "transport info pool resources exhausted");
        return 0;
    }
    const int32_t size = VRAKFastBufferPool_getBufferSize(pool);
    value->items = (struct PRESTransportInfo *)buffer;
    value->maximum = size > 0 ? (uint32_t)size / (uint32_t)sizeof(struct PRESTransportInfo) : 0u;
    value->length = 0;
    uint32_t count = 0;
    if (!read32(stream, &count)) {
        return 0;
    }
    if (count > value->maximum) {
        DISCBuiltin_paramWarning(__func__, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE, "%s",
                                 "Will not receive the entire transport_info list. Check that the domain "
                                 "participant's resource limit, transport_info_list_max_length, is large enough");
        count = value->maximum;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t classId = 0;
        uint32_t messageSize = 0;
        if (!read32(stream, &classId) || !read32(stream, &messageSize)) {
            value->length = 0;
            return 0;
        }
        value->items[i].classId = (int32_t)classId;
        value->items[i].messageSizeMax = (int32_t)messageSize;
    }
    value->length = count;
    return 1;
}
