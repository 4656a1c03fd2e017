/* Parameter value serializers: QoS policies, strings, octet and string
 * sequences, entity names, product version. */
#include "disc/builtin/QosParameters.h"

#include <string.h>

#include "cdr/stream/CdrArray.h"
#include "cdr/stream/Stream.h"
#include "disc/builtin/BuiltinLogTemplates.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/Log.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::disc::detail;

namespace {

const char *const kDuplicateUserData = "Found more than one occurrence of parameter user data in the sample";
const char *const kDuplicateGroupData = "Found more than one occurrence of parameter group data in the sample";
const char *const kDuplicateTopicData = "Found more than one occurrence of parameter topic data in the sample";

/* ---- Octet sequences ---------------------------------------------------------- */

/* Reads the length and the bytes into the value's buffer. */
bool readOctets(struct VRAKFastBufferPool *pool, struct PRESSequenceOctet *value, struct ORXCdrStream *stream,
                const char *method)
{
    uint32_t length = 0;
    if (!read32(stream, &length) || length > value->maximum || !fits(stream, length)) {
        value->length = 0;
        DISCBuiltin_logError(method, DISC_LOG_BUILTIN_UNMATCHED_MAX_LENGTH_d,
                             (int)VRAKFastBufferPool_getBufferSize(pool));
        return false;
    }
    if (length > 0) {
        memcpy(value->buffer, stream->cursor, length);
        stream->cursor += length;
    }
    value->length = length;
    return true;
}

int32_t deserializeOctetSequence(struct VRAKFastBufferPool *pool, struct PRESSequenceOctet *value,
                                 struct ORXCdrStream *stream, const char *duplicateText, const char *method)
{
    if (pool == nullptr) {
        DISCBuiltin_logError(method, DISC_LOG_BUILTIN_UNMATCHED_MAX_LENGTH_d, 0);
        return 0;
    }
    if (value->buffer != nullptr) {
        DISCBuiltin_paramWarning(method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", duplicateText);
        return 0;
    }
    void *buffer = VRAKFastBufferPool_getBufferNoMalloc(pool);
    if (buffer == nullptr) {
        DISCBuiltin_logWarning(method, DISC_LOG_BUILTIN_OUT_OF_BUFFERS);
        return 0;
    }
    value->buffer = (uint8_t *)buffer;
    value->maximum = (uint32_t)VRAKFastBufferPool_getBufferSize(pool);
    value->length = 0;
    return readOctets(pool, value, stream, method) ? 1 : 0;
}

/* ---- String sequences ------------------------------------------------------------ */

/* The text the writer splits: at most 255 characters copied into a zeroed
 * area one byte longer than the text can be, so that the character behind
 * a final delimiter reads as NUL. */
struct SplitArea {
    char text[DISC_BUILTIN_STRING_SEQUENCE_MAX_LENGTH + 2];
    uint32_t length;
};

bool writeToken(struct ORXCdrStream *stream, const char *token, uint32_t tokenLength)
{
    if (!write32(stream, tokenLength + 1) || !fits(stream, (uint64_t)tokenLength + 1)) {
        return false;
    }
    memcpy(stream->cursor, token, tokenLength);
    stream->cursor[tokenLength] = '\0';
    stream->cursor += tokenLength + 1;
    return true;
}

/* Where the token starting at pos ends: the next delimiter or the end of
 * the text. */
uint32_t tokenEnd(const SplitArea *area, uint32_t pos, char delimiter)
{
    uint32_t end = pos;
    while (end < area->length && area->text[end] != delimiter) {
        ++end;
    }
    return end;
}

/* Whether the token ending at end is the last one written. */
bool lastToken(const SplitArea *area, uint32_t end, char delimiter)
{
    return end >= area->length || area->text[end + 1] == delimiter;
}

/* Writes the tokens of the area; *count receives how many. The list ends
 * after a token not followed by a delimiter, and at the first empty token
 * that follows a delimiter: that is how a NUL-delimited list ends at its
 * double NUL, and it means a comma list "A,,B" is announced as "A" alone
 * (names after an empty one are not sent). */
bool writeTokens(struct ORXCdrStream *stream, const SplitArea *area, char delimiter, uint32_t *count)
{
    uint32_t pos = 0;
    for (;;) {
        const uint32_t end = tokenEnd(area, pos, delimiter);
        if (!writeToken(stream, area->text + pos, end - pos)) {
            return false;
        }
        ++*count;
        if (lastToken(area, end, delimiter)) {
            return true;
        }
        pos = end + 1;
    }
}

/* The bytes writeTokens writes for the area, from a 4-byte boundary. */
uint32_t tokensSize(const SplitArea *area, char delimiter)
{
    uint32_t size = 0;
    uint32_t pos = 0;
    for (;;) {
        const uint32_t end = tokenEnd(area, pos, delimiter);
        size = ((size + 3u) & ~3u) + 4u + (end - pos) + 1u;
        if (lastToken(area, end, delimiter)) {
            return size;
        }
        pos = end + 1;
    }
}

void releaseStringSequence(struct VRAKFastBufferPool *pool, struct PRESSequenceString *value)
{
    VRAKFastBufferPool_returnBuffer(pool, value->buffer);
    value->buffer = nullptr;
    value->maximum = 0;
    value->length = 0;
}

/* A received name: at least its NUL, room in the text, present in the
 * stream, terminated, and free of the delimiter and of inner NULs. */
bool readName(struct PRESSequenceString *value, struct ORXCdrStream *stream, char delimiter)
{
    uint32_t n = 0;
    if (!read32(stream, &n) || n < 1 || n > value->maximum - value->length || !fits(stream, n)) {
        return false;
    }
    const char *name = stream->cursor;
    if (name[n - 1] != '\0' || memchr(name, '\0', n - 1) != nullptr || memchr(name, delimiter, n - 1) != nullptr) {
        return false;
    }
    memcpy(value->buffer + value->length, name, n);
    value->buffer[value->length + n - 1] = delimiter;
    value->length += n;
    stream->cursor += n;
    return true;
}

bool readNames(struct PRESSequenceString *value, struct ORXCdrStream *stream, char delimiter)
{
    uint32_t count = 0;
    if (!read32(stream, &count)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!readName(value, stream, delimiter)) {
            return false;
        }
    }
    /* The final delimiter becomes the sequence's final NUL, which the
     * length counts. */
    if (value->length > 0) {
        value->buffer[value->length - 1] = '\0';
    } else if (value->maximum > 0) {
        value->buffer[0] = '\0';
    }
    return true;
}

int32_t deserializeDelimitedSequence(struct VRAKFastBufferPool *pool, struct PRESSequenceString *value,
                                     struct ORXCdrStream *stream, char delimiter, const char *poolName,
                                     const char *duplicateText, const char *method)
{
    if (pool == nullptr) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", poolName);
        return 0;
    }
    if (value->buffer != nullptr) {
        DISCBuiltin_paramWarning(method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", duplicateText);
        return 0;
    }
    return DISCBuiltin_deserializeStringSequence(pool, value, stream, delimiter);
}

/* ---- Entity names -------------------------------------------------------------------- */

int32_t serializeName(const char *name, struct ORXCdrStream *stream)
{
    if (name == nullptr) {
        return 1;
    }
    return ORXCdrStream_serializeString(stream, name, DISC_BUILTIN_ENTITY_NAME_BOUND);
}

int32_t deserializeName(struct VRAKFastBufferPool *pool, char **name, struct ORXCdrStream *stream,
                        const char *duplicateText, const char *method)
{
    if (pool == nullptr) {
        DISCBuiltin_logError(method, DISC_LOG_BUILTIN_UNMATCHED_MAX_LENGTH_d, 0);
        return 0;
    }
    if (*name != nullptr) {
        DISCBuiltin_paramWarning(method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", duplicateText);
        return 0;
    }
    const int32_t size = VRAKFastBufferPool_getBufferSize(pool);
    char *buffer = (char *)VRAKFastBufferPool_getBufferNoMalloc(pool);
    if (buffer == nullptr || size <= 0) {
        if (buffer != nullptr) {
            VRAKFastBufferPool_returnBuffer(pool, buffer);
        }
        DISCBuiltin_logWarning(method, DISC_LOG_BUILTIN_OUT_OF_BUFFERS);
        return 0;
    }
    buffer[0] = '\0';
    *name = buffer;
    const uint32_t bound = size < DISC_BUILTIN_ENTITY_NAME_BOUND ? (uint32_t)size : DISC_BUILTIN_ENTITY_NAME_BOUND;
    return ORXCdrStream_deserializeString(stream, buffer, bound);
}

} // namespace

/* ---- One-word values ------------------------------------------------------------------ */

int32_t DISCBuiltin_serializeServiceQosPolicy(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t,
                                              int32_t, void *) ORX_NOEXCEPT
{
    return write32(stream, *(const uint32_t *)value) ? 1 : 0;
}

int32_t DISCBuiltin_deserializeQosPolicyKind(int32_t *value, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    uint32_t word = 0;
    if (!read32(stream, &word)) {
        return 0;
    }
    *value = (int32_t)word;
    return 1;
}

int32_t DISCBuiltin_deserializeServiceQosPolicy(struct PRESServiceQosPolicy *value,
                                                struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    uint32_t word = 0;
    if (!read32(stream, &word)) {
        return 0;
    }
    if (word > DISC_BUILTIN_SERVICE_KIND_MAX) {
        DISCBuiltin_logLocal(__func__, DISC_LOG_BUILTIN_UNKNOWN_SERVICE_KIND_RECEIVED_d, (int)word);
        word = 0;
    }
    value->kind = (int32_t)word;
    return 1;
}

/* ---- Data representation ------------------------------------------------------------------ */

int32_t DISCBuiltin_serializeDataRepresentationQosPolicy(void *, const void *value, struct ORXCdrStream *stream,
                                                         int32_t, uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESDataRepresentationQosPolicy *p = (const struct PRESDataRepresentationQosPolicy *)value;
    bool ok = p->length <= p->maximum && p->length <= PRES_DATA_REPRESENTATION_MAX && write32(stream, p->length);
    for (uint32_t i = 0; ok && i < p->length; ++i) {
        ok = write16(stream, (uint16_t)p->value[i]);
    }
    if (!ok) {
        DISCBuiltin_logError(__func__, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "data representation value");
        return 0;
    }
    if (!write32(stream, p->compressionIds)) {
        DISCBuiltin_logError(__func__, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "data representation compression ids");
        return 0;
    }
    return 1;
}

int32_t DISCBuiltin_deserializeDataRepresentationQosPolicy(struct PRESDataRepresentationQosPolicy *value,
                                                           struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    value->maximum = PRES_DATA_REPRESENTATION_MAX;
    uint32_t n = 0;
    int16_t ids[PRES_DATA_REPRESENTATION_MAX] = {};
    bool ok = read32(stream, &n) && n <= PRES_DATA_REPRESENTATION_MAX;
    for (uint32_t i = 0; ok && i < n; ++i) {
        uint16_t id = 0;
        ok = read16(stream, &id);
        ids[i] = (int16_t)id;
    }
    if (!ok) {
        value->length = 0;
        DISCBuiltin_logError(__func__, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "data representation value");
        return 0;
    }
    memcpy(value->value, ids, sizeof(ids));
    value->length = n;
    const int64_t left = remaining(stream);
    uint32_t mask = 0;
    if (read32(stream, &mask)) {
        value->compressionIds = mask;
        return 1;
    }
    if (left < 4) {
        return 1;
    }
    DISCBuiltin_logError(__func__, ORX_CDR_LOG_DESERIALIZE_FAILURE_s,
                         "data representation compressionSettings compressionIds");
    return 0;
}

/* ---- Liveliness, durability service, presentation, durations ------------------------------- */

int32_t DISCBuiltin_serializeLivelinessQosPolicy(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                                 uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESLivelinessQosPolicy *p = (const struct PRESLivelinessQosPolicy *)value;
    return (write32(stream, (uint32_t)p->kind) && MIGRtps_serializeDuration(nullptr, &p->leaseDuration, stream)) ? 1
                                                                                                                 : 0;
}

int32_t DISCBuiltin_deserializeLivelinessQosPolicy(struct PRESLivelinessQosPolicy *value,
                                                   struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    uint32_t kind = 0;
    struct ORXNtpTime lease = {};
    if (!read32(stream, &kind) || !MIGRtps_deserializeDuration(&lease, stream)) {
        return 0;
    }
    value->kind = (int32_t)kind;
    value->leaseDuration = lease;
    return 1;
}

int32_t DISCBuiltin_serializeDurabilityServiceQosPolicy(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                                        uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESDurabilityServiceQosPolicy *p = (const struct PRESDurabilityServiceQosPolicy *)value;
    return (MIGRtps_serializeDuration(nullptr, &p->serviceCleanupDelay, stream) &&
            write32(stream, (uint32_t)p->historyKind) && write32(stream, (uint32_t)p->historyDepth) &&
            write32(stream, (uint32_t)p->resourceLimits.maxSamples) &&
            write32(stream, (uint32_t)p->resourceLimits.maxInstances) &&
            write32(stream, (uint32_t)p->resourceLimits.maxSamplesPerInstance))
               ? 1
               : 0;
}

int32_t DISCBuiltin_deserializeDurabilityServiceQosPolicy(struct PRESDurabilityServiceQosPolicy *value,
                                                          struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    struct ORXNtpTime delay = {};
    uint32_t w[5] = {};
    if (!MIGRtps_deserializeDuration(&delay, stream)) {
        return 0;
    }
    for (uint32_t &word : w) {
        if (!read32(stream, &word)) {
            return 0;
        }
    }
    value->serviceCleanupDelay = delay;
    value->historyKind = (int32_t)w[0];
    value->historyDepth = (int32_t)w[1];
    value->resourceLimits.maxSamples = (int32_t)w[2];
    value->resourceLimits.maxInstances = (int32_t)w[3];
    value->resourceLimits.maxSamplesPerInstance = (int32_t)w[4];
    return 1;
}

int32_t DISCBuiltin_serializePresentationQosPolicy(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                                   uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESPresentationQosPolicy *p = (const struct PRESPresentationQosPolicy *)value;
    const uint32_t scope = p->accessScope == 3 ? 0u : (uint32_t)p->accessScope;
    return (write32(stream, scope) && MIGRtps_serializeOrxBool(nullptr, &p->coherentAccess, stream) &&
            MIGRtps_serializeOrxBool(nullptr, &p->orderedAccess, stream))
               ? 1
               : 0;
}

int32_t DISCBuiltin_deserializePresentationQosPolicy(struct PRESPresentationQosPolicy *value,
                                                     struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    uint32_t scope = 0;
    int32_t coherent = 0;
    int32_t ordered = 0;
    if (!read32(stream, &scope) || !MIGRtps_deserializeOrxBool(&coherent, stream) ||
        !MIGRtps_deserializeOrxBool(&ordered, stream)) {
        return 0;
    }
    value->accessScope = (int32_t)scope;
    value->coherentAccess = coherent;
    value->orderedAccess = ordered;
    return 1;
}

int32_t DISCBuiltin_serializeDurationQosPolicy(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                               uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    return MIGRtps_serializeDuration(nullptr, (const struct ORXNtpTime *)value, stream);
}

/* ---- Flags and small values ---------------------------------------------------------------- */

int32_t DISCBuiltin_serializeDirectCommunication(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                                 uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    return writeOctet(stream, *(const int32_t *)value != 0 ? 1 : 0) ? 1 : 0;
}

int32_t DISCBuiltin_serializeBoolean(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t, int32_t,
                                     void *) ORX_NOEXCEPT
{
    return MIGRtps_serializeOrxBool(nullptr, (const int32_t *)value, stream);
}

int32_t DISCBuiltin_serializeGroupEntityId(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t,
                                           int32_t, void *) ORX_NOEXCEPT
{
    const uint32_t id = *(const uint32_t *)value;
    if (!fits(stream, 4)) {
        return 0;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        *stream->cursor++ = (char)((id >> shift) & 0xFFu);
    }
    return 1;
}

int32_t DISCBuiltin_serializeTopicQueryPublicationProperty(void *, const void *value, struct ORXCdrStream *stream,
                                                           int32_t, uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESTopicQueryPublicationProperty *p = (const struct PRESTopicQueryPublicationProperty *)value;
    return (writeOctet(stream, p->enable != 0 ? 1 : 0) && write32(stream, (uint32_t)p->sessionDepth)) ? 1 : 0;
}

int32_t DISCBuiltin_serializeTypeConsistencyEnforcementQosPolicy(void *, const void *value, struct ORXCdrStream *stream,
                                                                 int32_t, uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESTypeConsistencyEnforcementQosPolicy *p =
        (const struct PRESTypeConsistencyEnforcementQosPolicy *)value;
    const uint8_t flags[6] = {p->ignoreSequenceBounds, p->ignoreStringBounds,  p->ignoreMemberNames,
                              p->preventTypeWidening,  p->forceTypeValidation, p->ignoreEnumLiteralNames};
    if (!write16(stream, (uint16_t)p->kind) || !fits(stream, sizeof(flags))) {
        return 0;
    }
    memcpy(stream->cursor, flags, sizeof(flags));
    stream->cursor += sizeof(flags);
    return 1;
}

int32_t
DISCBuiltin_deserializeTypeConsistencyEnforcementQosPolicy(struct PRESTypeConsistencyEnforcementQosPolicy *value,
                                                           struct ORXCdrStream *stream,
                                                           uint32_t parameterLength) ORX_NOEXCEPT
{
    memset(value, 0, sizeof(*value));
    value->kind = 1;
    value->ignoreSequenceBounds = 1;
    value->ignoreStringBounds = 1;
    uint16_t kind = 0;
    if (!read16(stream, &kind)) {
        return 0;
    }
    value->kind = (int16_t)kind;
    if (parameterLength <= 4) {
        return 1;
    }
    uint8_t flags[6];
    if (!fits(stream, sizeof(flags))) {
        return 0;
    }
    memcpy(flags, stream->cursor, sizeof(flags));
    stream->cursor += sizeof(flags);
    value->ignoreSequenceBounds = flags[0];
    value->ignoreStringBounds = flags[1];
    value->ignoreMemberNames = flags[2];
    value->preventTypeWidening = flags[3];
    value->forceTypeValidation = flags[4];
    value->ignoreEnumLiteralNames = flags[5];
    return 1;
}

/* ---- Octet sequences --------------------------------------------------------------------------- */

int32_t DISCBuiltin_serializeUserDataQosPolicy(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                               uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESSequenceOctet *p = (const struct PRESSequenceOctet *)value;
    if (p->length > p->maximum) {
        DISCBuiltin_logError(__func__, ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)p->length, (int)p->maximum);
        return 0;
    }
    if ((p->length > 0 && p->buffer == nullptr) || !write32(stream, p->length) || !fits(stream, p->length)) {
        return 0;
    }
    if (p->length > 0) {
        memcpy(stream->cursor, p->buffer, p->length);
        stream->cursor += p->length;
    }
    return 1;
}

int32_t DISCBuiltin_deserializeUserDataQosPolicy(struct VRAKFastBufferPool *pool, struct PRESSequenceOctet *value,
                                                 struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    return deserializeOctetSequence(pool, value, stream, kDuplicateUserData, __func__);
}

int32_t DISCBuiltin_deserializeGroupDataQosPolicy(struct VRAKFastBufferPool *pool, struct PRESSequenceOctet *value,
                                                  struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    return deserializeOctetSequence(pool, value, stream, kDuplicateGroupData, __func__);
}

int32_t DISCBuiltin_deserializeTopicDataQosPolicy(struct VRAKFastBufferPool *pool, struct PRESSequenceOctet *value,
                                                  struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    return deserializeOctetSequence(pool, value, stream, kDuplicateTopicData, __func__);
}

/* ---- String sequences ------------------------------------------------------------------------------ */

int32_t DISCBuiltin_serializeStringSequence(const struct PRESSequenceString *value, struct ORXCdrStream *stream,
                                            char delimiter) ORX_NOEXCEPT
{
    /* The text is the sequence without its final NUL. */
    const uint32_t textLength = value->length > 0 ? value->length - 1 : 0;
    if (textLength > DISC_BUILTIN_STRING_SEQUENCE_MAX_LENGTH) {
        DISCBuiltin_paramError(__func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                               "string sequence length (%d) > max (%d)", (int)textLength,
                               DISC_BUILTIN_STRING_SEQUENCE_MAX_LENGTH);
        return 0;
    }
    if (value->length > 0 && (value->buffer == nullptr || value->buffer[textLength] != '\0')) {
        return 0;
    }
    if (!alignFits(stream, 4, 4)) {
        return 0;
    }
    char *countPlace = stream->cursor;
    stream->cursor += 4;
    SplitArea area = {};
    area.length = textLength;
    if (textLength > 0) {
        memcpy(area.text, value->buffer, textLength);
    }
    uint32_t count = 0;
    if (!writeTokens(stream, &area, delimiter, &count)) {
        return 0;
    }
    char *end = stream->cursor;
    stream->cursor = countPlace;
    write32(stream, count);
    stream->cursor = end;
    return 1;
}

uint32_t DISCBuiltin_getStringSequenceSerializedSize(const struct PRESSequenceString *value,
                                                     char delimiter) ORX_NOEXCEPT
{
    const uint32_t textLength = value->length > 0 ? value->length - 1 : 0;
    if (textLength > DISC_BUILTIN_STRING_SEQUENCE_MAX_LENGTH || (value->length > 0 && value->buffer == nullptr)) {
        return 0;
    }
    SplitArea area = {};
    area.length = textLength;
    if (textLength > 0) {
        memcpy(area.text, value->buffer, textLength);
    }
    return 4u + tokensSize(&area, delimiter);
}

int32_t DISCBuiltin_serializePartitionQosPolicy(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                                uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    return DISCBuiltin_serializeStringSequence((const struct PRESSequenceString *)value, stream, ',');
}

int32_t DISCBuiltin_serializeNullDelimitedStringSequence(void *, const void *value, struct ORXCdrStream *stream,
                                                         int32_t, uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    return DISCBuiltin_serializeStringSequence((const struct PRESSequenceString *)value, stream, '\0');
}

int32_t DISCBuiltin_deserializeStringSequence(struct VRAKFastBufferPool *pool, struct PRESSequenceString *value,
                                              struct ORXCdrStream *stream, char delimiter) ORX_NOEXCEPT
{
    char *buffer = (char *)VRAKFastBufferPool_getBufferNoMalloc(pool);
    if (buffer == nullptr) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", "string sequence buffer");
        return 0;
    }
    const int32_t size = VRAKFastBufferPool_getBufferSize(pool);
    value->buffer = buffer;
    value->maximum = size > 0 ? (uint32_t)size : 0u;
    value->length = 0;
    if (!readNames(value, stream, delimiter)) {
        releaseStringSequence(pool, value);
        return 0;
    }
    return 1;
}

int32_t DISCBuiltin_deserializePartitionQosPolicy(struct VRAKFastBufferPool *pool, struct PRESSequenceString *value,
                                                  struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    return deserializeDelimitedSequence(pool, value, stream, ',', "partition buffer pool",
                                        "Found more than one occurrence of parameter partition in the sample",
                                        __func__);
}

int32_t DISCBuiltin_deserializeNullDelimitedStringSequence(struct VRAKFastBufferPool *pool,
                                                           struct PRESSequenceString *value,
                                                           struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    return deserializeDelimitedSequence(pool, value, stream, '\0', "topic alias buffer pool",
                                        "Found more than one occurrence of parameter topic alias in the sample",
                                        __func__);
}

/* ---- Entity name, role name, product version ------------------------------------------------------------ */

int32_t DISCBuiltin_serializeEntityNameQosPolicyName(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                                     uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    return serializeName(((const struct PRESEntityNameQosPolicy *)value)->name, stream);
}

int32_t DISCBuiltin_serializeEntityNameQosPolicyRole(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                                     uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    return serializeName(((const struct PRESEntityNameQosPolicy *)value)->roleName, stream);
}

int32_t DISCBuiltin_deserializeEntityNameQosPolicyName(struct VRAKFastBufferPool *pool,
                                                       struct PRESEntityNameQosPolicy *value,
                                                       struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    return deserializeName(pool, &value->name, stream,
                           "Found more than one occurrence of parameter entity name in the sample", __func__);
}

int32_t DISCBuiltin_deserializeEntityNameQosPolicyRole(struct VRAKFastBufferPool *pool,
                                                       struct PRESEntityNameQosPolicy *value,
                                                       struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    return deserializeName(pool, &value->roleName, stream,
                           "Found more than one occurrence of parameter role name in the sample", __func__);
}

int32_t DISCBuiltin_serializeProductVersion(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t,
                                            int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESProductVersion *p = (const struct PRESProductVersion *)value;
    const int8_t bytes[4] = {p->major, p->minor, p->release, p->revision};
    if (!fits(stream, 4)) {
        return 0;
    }
    memcpy(stream->cursor, bytes, 4);
    stream->cursor += 4;
    return 1;
}

int32_t DISCBuiltin_deserializeProductVersion(struct PRESProductVersion *value,
                                              struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!fits(stream, 4)) {
        return 0;
    }
    value->major = (int8_t)stream->cursor[0];
    value->minor = (int8_t)stream->cursor[1];
    value->release = (int8_t)stream->cursor[2];
    value->revision = (int8_t)stream->cursor[3];
    stream->cursor += 4;
    return 1;
}
