/* Reader-queue settings from property lists (PsReaderQueueSettings.h).
 *
 * One table lists every property with its list, kind, default and the
 * member it sets; the reading walks it in table order, so the order of the
 * reads (and of the first failure) is the table's. The durable-state group
 * is read by its own step because it depends on the storage settings and
 * on the entity kind.
 */
#include "pres/psService/localEndpoint/PsReaderQueueSettings.h"

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/typePlugin/TypePlugin.h"

namespace {

const char *const RQS_METHOD = "PRESPsService_createReaderQueue";
const char *const RQS_DATA_REPS = "PRESPsServiceHelper_getSerializedSampleMaxSizeAmongDataReps";
const char *const RQS_NOT_BOOLEAN = "Property '%s' does not have a boolean value\n";

const char *const RQS_RESTORE = "dds.data_reader.state.restore";
const char *const RQS_CHECKPOINT = "dds.data_reader.state.checkpoint_frequency";
const char *const RQS_REQUEST_DEPTH = "dds.data_reader.state.persistence_service.request_depth";
const char *const RQS_DSN = "dds.data_reader.state.odbc.dsn";
const char *const RQS_USER = "dds.data_reader.state.odbc.username";
const char *const RQS_PASSWORD = "dds.data_reader.state.odbc.password";
const char *const RQS_DRIVER = "dds.data_reader.state.odbc.driver";

/* Which lists a property is looked up in. */
enum RqsLists { RQS_READER, RQS_READER_THEN_PARTICIPANT };
/* When the entry is read. */
enum RqsWhen { RQS_ALWAYS, RQS_USER_READER, RQS_COLLATOR };

/* One boolean or integer property. defaultMember (when not -1) names the
 * member whose current value is the default. */
struct RqsEntry {
    const char *name;
    bool isBoolean;
    RqsLists lists;
    RqsWhen when;
    int32_t defaultValue;
    size_t member;
    ptrdiff_t defaultMember;
};

#define RQS_AT(M) offsetof(PRESPsReaderQueueSettings, M)
#define RQS_BOOL(NAME, LISTS, WHEN, DEF, M)                                                                            \
    {                                                                                                                  \
        NAME, true, LISTS, WHEN, DEF, RQS_AT(M), -1                                                                    \
    }
#define RQS_BOOL_FROM(NAME, WHEN, M, FROM)                                                                             \
    {                                                                                                                  \
        NAME, true, RQS_READER, WHEN, 0, RQS_AT(M), static_cast<ptrdiff_t>(RQS_AT(FROM))                               \
    }

/* After the sample-signature and durable-state groups, in reading order. */
const RqsEntry RQS_TABLE[] = {
    RQS_BOOL("dds.data_reader.state.filter_old_samples", RQS_READER_THEN_PARTICIPANT, RQS_USER_READER, 0,
             filterOldSamples),
    RQS_BOOL("dds.data_reader.reliability.delegate_reliability", RQS_READER_THEN_PARTICIPANT, RQS_USER_READER, 0,
             delegateReliability),
    RQS_BOOL("dds.data_reader.state.ack_received_samples_on_match", RQS_READER_THEN_PARTICIPANT, RQS_ALWAYS, 1,
             ackReceivedSamplesOnMatch),
    RQS_BOOL("dds.data_reader.state.filter_redundant_samples", RQS_READER_THEN_PARTICIPANT, RQS_USER_READER, 1,
             filterRedundantSamples),
    RQS_BOOL("dds.data_reader.appack_keep_last_payload", RQS_READER, RQS_ALWAYS, 0, appAckKeepLastPayload),
    {"dds.data_reader.history.memory_manager.fast_pool.pool_buffer_max_size", false, RQS_READER, RQS_ALWAYS, -1,
     RQS_AT(poolBufferMaxSize), -1},
    RQS_BOOL_FROM("dds.data_reader.queue.effective_ordered_access", RQS_COLLATOR, effectiveOrderedAccess,
                  effectiveOrderedAccess),
    {"dds.data_reader.queue.effective_access_scope", false, RQS_READER, RQS_COLLATOR, 0, RQS_AT(effectiveAccessScope),
     static_cast<ptrdiff_t>(RQS_AT(effectiveAccessScope))},
    RQS_BOOL("dds.data_reader.queue.force_read_by_topic_order", RQS_READER, RQS_COLLATOR, 0, forceReadByTopicOrder),
    RQS_BOOL("dds.data_reader.virtual_ownership", RQS_READER, RQS_ALWAYS, 0, virtualOwnership),
    RQS_BOOL("dds.data_reader.querycondition.always_pass_not_alive_samples", RQS_READER, RQS_COLLATOR, 0,
             alwaysPassNotAliveSamples),
    RQS_BOOL_FROM("dds.data_reader.test.filter_on_serialized_only", RQS_ALWAYS, filterOnSerializedOnly,
                  filterOnSerializedOnly),
    RQS_BOOL("dds.type_plugin.force_md5_keyhash", RQS_READER, RQS_COLLATOR, 0, forceMd5KeyHash),
    RQS_BOOL("dds.data_reader.accept_writer_removed_batch_samples", RQS_READER, RQS_ALWAYS, 0,
             acceptWriterRemovedBatchSamples),
    RQS_BOOL("dds.data_reader.log_writer_removed_batch_samples", RQS_READER, RQS_ALWAYS, 0,
             logWriterRemovedBatchSamples),
    RQS_BOOL("dds.data_reader.history.generate_not_alive_no_writers_sample", RQS_READER, RQS_ALWAYS, 1,
             generateNotAliveNoWritersSample),
};

#undef RQS_BOOL_FROM
#undef RQS_BOOL
#undef RQS_AT

int32_t *rqsMember(PRESPsReaderQueueSettings *s, size_t offset) noexcept
{
    return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(s) + offset);
}

/* The reader list and, for reader-then-participant, the participant's as
 * the base the reader's list overrides. */
const PRESSequenceProperty *rqsBase(const PRESPsReaderQueueSettingsInput &in, RqsLists lists) noexcept
{
    return lists == RQS_READER_THEN_PARTICIPANT ? in.participantProperties : nullptr;
}

bool rqsBoolean(const PRESPsReaderQueueSettingsInput &in, RqsLists lists, const char *name, int32_t defaultValue,
                int32_t *out, int32_t *present, VRAKWorker *worker) noexcept
{
    if (PRESSequenceProperty_getBoolean2(rqsBase(in, lists), in.readerProperties, out, present, name, defaultValue)) {
        return true;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RQS_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, RQS_NOT_BOOLEAN,
                               name);
    return false;
}

bool rqsEntryApplies(const RqsEntry &e, bool userReader, bool collator) noexcept
{
    return e.when == RQS_ALWAYS || (e.when == RQS_USER_READER && userReader) || (e.when == RQS_COLLATOR && collator);
}

bool rqsReadEntry(PRESPsReaderQueueSettings *s, const RqsEntry &e, const PRESPsReaderQueueSettingsInput &in,
                  VRAKWorker *worker) noexcept
{
    int32_t *target = rqsMember(s, e.member);
    const int32_t def = e.defaultMember >= 0 ? *rqsMember(s, static_cast<size_t>(e.defaultMember)) : e.defaultValue;
    if (e.isBoolean) {
        if (strcmp(e.name, "dds.data_reader.appack_keep_last_payload") == 0) {
            /* This one's message has no line end. */
            if (PRESSequenceProperty_getBoolean2(nullptr, in.readerProperties, target, nullptr, e.name, def)) {
                return true;
            }
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RQS_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                       "Property '%s' does not have a boolean value.", e.name);
            return false;
        }
        return rqsBoolean(in, e.lists, e.name, def, target, nullptr, worker);
    }
    if (PRESSequenceProperty_getInt2(rqsBase(in, e.lists), in.readerProperties, target, e.name, def)) return true;
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, RQS_METHOD, ORX_LOG_GET_FAILURE_s, e.name);
    return false;
}

/* Decimal text as the run-time library converts it, range-checked: no
 * number gives 0, beyond 32 bits saturates. */
int32_t rqsDecimal(const char *text) noexcept
{
    if (text == nullptr) return 0;
    errno = 0;
    char *end = nullptr;
    const long long v = strtoll(text, &end, 10);
    if (end == text) return 0;
    if (errno == ERANGE || v > INT32_MAX) return v < 0 ? INT32_MIN : INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

/* The first item named name in the reader's list, else the participant's. */
const PRESProperty *rqsFindItem(const PRESPsReaderQueueSettingsInput &in, const char *name) noexcept
{
    const PRESSequenceProperty *lists[2] = {in.readerProperties, in.participantProperties};
    for (const PRESSequenceProperty *list : lists) {
        if (list == nullptr || list->items == nullptr) continue;
        for (uint32_t i = 0; i < list->length && i < list->maximum; ++i) {
            const PRESProperty &p = list->items[i];
            if (p.name != nullptr && strcmp(p.name, name) == 0) return &p;
        }
    }
    return nullptr;
}

/* A credential: its value, or null. One marked for propagation would be
 * sent to every remote participant and printed with the participant's
 * property: it is refused, naming the property only. */
const char *rqsCredential(const PRESPsReaderQueueSettingsInput &in, const char *name, int32_t *refused,
                          VRAKWorker *worker) noexcept
{
    const PRESProperty *p = rqsFindItem(in, name);
    if (p == nullptr) return nullptr;
    if (p->propagate) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RQS_METHOD, ORX_LOG_IGNORE_TEMPLATE,
                                   "%s property is marked for propagation; the credential is not used.", name);
        *refused = 1;
        return nullptr;
    }
    return p->value;
}

void rqsIgnoredWithStorage(const PRESPsReaderQueueSettingsInput &in, const char *name, VRAKWorker *worker) noexcept
{
    if (PRESSequenceProperty_getValue2(in.participantProperties, in.readerProperties, name) == nullptr) return;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, RQS_METHOD, ORX_LOG_IGNORE_TEMPLATE,
                               "%s property will be ignored because storage_settings.enable is TRUE.", name);
}

/* Restore, request depth, checkpoint frequency and the data source with its
 * credentials, of a user reader that is not a topic-query queue. */
bool rqsReadDurableState(PRESPsReaderQueueSettings *s, const PRESPsReaderQueueSettingsInput &in,
                         VRAKWorker *worker) noexcept
{
    if (in.storageEnabled) {
        s->restore = in.storageRestore != 0 ? 1 : 0;
        rqsIgnoredWithStorage(in, RQS_RESTORE, worker);
    } else if (!rqsBoolean(in, RQS_READER_THEN_PARTICIPANT, RQS_RESTORE, 1, &s->restore, nullptr, worker)) {
        return false;
    }
    const int32_t depth =
        rqsDecimal(PRESSequenceProperty_getValue2(in.participantProperties, in.readerProperties, RQS_REQUEST_DEPTH));
    s->requestDepth = depth < 0 ? 0 : depth;
    int32_t frequency = 1;
    if (in.storageEnabled) {
        frequency = in.storageCheckpointFrequency;
        rqsIgnoredWithStorage(in, RQS_CHECKPOINT, worker);
    } else {
        const char *text =
            PRESSequenceProperty_getValue2(in.participantProperties, in.readerProperties, RQS_CHECKPOINT);
        if (text != nullptr) frequency = rqsDecimal(text);
    }
    s->checkpointFrequency = frequency < 1 ? 1 : frequency;
    if (in.storageEnabled) {
        if (in.storageDsn == nullptr) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RQS_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                       "%s attribute value.", RQS_DSN);
            return false;
        }
        s->dsn = in.storageDsn;
        s->odbcDriver = "orxsqlite";
        return true;
    }
    s->dsn = PRESSequenceProperty_getValue2(in.participantProperties, in.readerProperties, RQS_DSN);
    if (s->dsn == nullptr) {
        s->restore = 0;
        return true;
    }
    s->odbcUserName = rqsCredential(in, RQS_USER, &s->credentialsRefused, worker);
    s->odbcPassword = rqsCredential(in, RQS_PASSWORD, &s->credentialsRefused, worker);
    if (s->credentialsRefused) {
        s->odbcUserName = nullptr;
        s->odbcPassword = nullptr;
    }
    s->odbcDriver = PRESSequenceProperty_getValue2(in.participantProperties, in.readerProperties, RQS_DRIVER);
    return true;
}

bool rqsReadSampleSignature(PRESPsReaderQueueSettings *s, const PRESPsReaderQueueSettingsInput &in,
                            VRAKWorker *worker) noexcept
{
    if (!rqsBoolean(in, RQS_READER_THEN_PARTICIPANT, "dds.data_reader.take_snapshot", 0, &s->takeSnapshot, nullptr,
                    worker)) {
        return false;
    }
    if (in.sampleSignature != 0) {
        s->deserializeSampleSignature = 1;
        s->computeSampleHash = 1;
        return true;
    }
    if (!rqsBoolean(in, RQS_READER, "dds.data_reader.deserialize_sample_signature", 0, &s->deserializeSampleSignature,
                    nullptr, worker)) {
        return false;
    }
    if (s->deserializeSampleSignature) {
        s->computeSampleHash = 1;
        return true;
    }
    return rqsBoolean(in, RQS_READER_THEN_PARTICIPANT, "dds.data_reader.compute_sample_hash", 0, &s->computeSampleHash,
                      nullptr, worker);
}

bool rqsKeyProtected(uint32_t mask) noexcept { return (mask & 0x80000020u) == 0x80000020u; }

bool rqsIsFiniteZero(const ORXNtpTime *t) noexcept { return t->sec == 0 && t->frac == 0; }

} // namespace

int32_t PRESPsService_isUserReaderKind(uint32_t objectId) noexcept
{
    const uint32_t kind = objectId & 0xFFu;
    return kind == 0x04 || kind == 0x07 ? 1 : 0;
}

int32_t PRESPsService_readReaderQueueSettings(struct PRESPsReaderQueueSettings *out,
                                              const struct PRESPsReaderQueueSettingsInput *in,
                                              struct VRAKWorker *worker) noexcept
{
    memset(out, 0, sizeof(*out));
    out->checkpointFrequency = 1;
    out->effectiveOrderedAccess = in->orderedAccess;
    out->effectiveAccessScope = in->accessScope;
    out->filterOnSerializedOnly = in->filterOnSerializedDefault != 0 ? 1 : 0;
    out->poolBufferMaxSize = -1;
    out->generateNotAliveNoWritersSample = 1;
    if (!rqsReadSampleSignature(out, *in, worker)) return 0;
    const bool userReader = PRESPsService_isUserReaderKind(in->objectId) && !in->topicQuery;
    if (userReader && !rqsReadDurableState(out, *in, worker)) return 0;
    const bool collator = PRESPsReader_isUnkeyedKind(in->objectId) == 0;
    for (const RqsEntry &e : RQS_TABLE) {
        if (!rqsEntryApplies(e, userReader, collator)) continue;
        if (e.member == offsetof(PRESPsReaderQueueSettings, forceMd5KeyHash) &&
            rqsKeyProtected(in->securityAttributesMask)) {
            out->forceMd5KeyHash = 1;
            continue;
        }
        if (!rqsReadEntry(out, e, *in, worker)) return 0;
        if (e.member == offsetof(PRESPsReaderQueueSettings, effectiveAccessScope) &&
            (out->effectiveAccessScope < 0 || out->effectiveAccessScope > 3)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, RQS_METHOD, ORX_LOG_ANY_s,
                                  "invalid effective access_scope");
            return 0;
        }
    }
    return 1;
}

int32_t PRESPsService_getReaderQueueVirtualWriterMode(const struct ORXNtpTime *dataWait,
                                                      const struct ORXNtpTime *endpointWait, int32_t outOfOrderKind,
                                                      int32_t filterRedundantSamples) noexcept
{
    if (!rqsIsFiniteZero(dataWait) || !rqsIsFiniteZero(endpointWait)) return 2;
    if (outOfOrderKind == 2) return 0;
    if (outOfOrderKind == 1) return 1;
    return filterRedundantSamples ? 1 : 0;
}

void PRESPsService_getAutomaticCollatorDuration(struct ORXNtpTime *out, const struct ORXNtpTime *base) noexcept
{
    if (base->sec >= PRES_DURATION_INFINITE_SEC) {
        ORXNtpTime_setInfinite(out);
        return;
    }
    if (base->sec < 0) {
        ORXNtpTime_setZero(out);
        return;
    }
    /* 32.32 fixed point; the product needs up to 64 + 10 + 10 bits before
     * the shift, so it is formed in 128 bits and saturated. */
    const unsigned __int128 fixed = (static_cast<unsigned __int128>(base->sec) << 32) | base->frac;
    const unsigned __int128 product = fixed * 1000u * 655u >> 16;
    const unsigned __int128 finiteMax =
        (static_cast<unsigned __int128>(ORX_NTP_TIME_SEC_FINITE_MAX) << 32) | 0xFFFFFFFFu;
    if (product > finiteMax) {
        ORXNtpTime_setInfinite(out);
        return;
    }
    out->sec = static_cast<int64_t>(product >> 32);
    out->frac = static_cast<uint32_t>(product);
}

int32_t PRESPsService_getMaxSampleEstimate(int32_t a, int32_t b, int32_t c, int32_t d) noexcept
{
    if (a < 0 || b < 0 || c < 0 || d < 0) return -1;
    /* Each factor is below 2^31: (2^31 x 2^31 + 2^31) x 2^31 passes 64 bits,
     * so the product is clamped step by step. */
    const int64_t limit = INT32_MAX;
    int64_t v = (static_cast<int64_t>(a) + 1) * b + c;
    if (v > limit) return INT32_MAX;
    v *= d;
    return v > limit ? INT32_MAX : static_cast<int32_t>(v);
}

uint32_t PRESPsServiceHelper_getSerializedSampleMaxSizeAmongDataReps(
    const struct PRESTypePlugin *plugin, void *endpointData,
    const struct PRESDataRepresentationQosPolicy *representations, struct VRAKWorker *worker) noexcept
{
    if (plugin == nullptr || plugin->getSerializedSampleMaxSize == nullptr) return 0;
    const uint32_t count = representations != nullptr ? representations->length : 0;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < (count == 0 ? 1u : count) && i < PRES_DATA_REPRESENTATION_MAX; ++i) {
        const int32_t id = count == 0 ? PRES_DATA_REPRESENTATION_XCDR : representations->value[i];
        if (id < 0) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RQS_DATA_REPS, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE,
                                       "Reader DataRepresentation value %d is less than 0.", id);
            return 0;
        }
        const uint16_t encapsulation = id == PRES_DATA_REPRESENTATION_XCDR    ? 1
                                       : id == PRES_DATA_REPRESENTATION_XCDR2 ? 7
                                                                              : static_cast<uint16_t>(id);
        const uint32_t size = plugin->getSerializedSampleMaxSize(endpointData, 1, encapsulation, 0);
        if (size > 0x7FFFFFFFu) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RQS_DATA_REPS, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE,
                                       "Serialized sample max size %u is greater than %u.", size, 2147483647u);
            return 0;
        }
        if (size > largest) largest = size;
    }
    return largest;
}
