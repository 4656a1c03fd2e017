/* The anonymous reader's receive path: one DATA or DATA_FRAG of any writer
 * handed straight to the reader's sample listener.
 *
 * The caller holds the (reader, remote writer) record's read-write area, and
 * with it the reader's record exclusive area, so the remote writer's
 * fragmented sample table is used by one thread at a time. When the table is
 * full, the oldest-created partial samples are sacrificed for the new one.
 */
#include "commend/anonr/AnonReaderService.h"

#include <stddef.h>
#include <string.h>

#include "commend/CommendServiceLog_impl.h"
#include "commend/anonr/ReaderReceive.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/RateLimiter.h"
#include "xcdr/stream/Stream.h"

namespace {

#define ANONR_SUB COMMEND_SUBMODULE_MASK_ANONR
#define ANONR_INPUT_LOG(LEVEL, WORKER, TMPL, ...)                                                                      \
    ORXLog_malformedInputMsg(COMMENDLog, ANONR_SUB, (LEVEL), ANONR_SUB, (WORKER), ANONR_METHOD, (TMPL), ##__VA_ARGS__)

const char *const ANONR_METHOD = "COMMENDAnonReaderService_onSubmessage";

constexpr uint8_t kPayloadFlags = MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K;

struct AnonReceive {
    const COMMENDAnonReaderReceiveTarget *t;
    MIGInterpreterContext *context;
    const ORXNtpTime *receptionTime;
    VRAKWorker *worker;

    uint32_t maxSampleSize() const
    {
        return COMMENDReaderReceive_maxSampleSize(t->key->objectId, t->readerState->builtinMaxSampleSize);
    }
};

/* The test aid that drops received samples on purpose. */
bool dropForTest(const AnonReceive &r, const VRAKSequenceNumber &sn, uint32_t length)
{
    return COMMENDReaderReceive_dropForTest(r.t->readerState, r.receptionTime, &r.t->remoteWriterState->lossStartTime,
                                            &sn, length) != 0;
}

void deliver(const AnonReceive &r, const MIGGeneratorSample *sample, bool plainData)
{
    const COMMENDReaderSampleListener *l = r.t->remoteWriterState->sampleListener;
    if (l == nullptr || l->onNewData == nullptr) return;
    /* DATA: the sample and a status word of -1 in the second and third
     * arguments; a reassembled sample: both null. */
    int32_t status = -1;
    (void)l->onNewData(l, plainData ? sample : nullptr, plainData ? &status : nullptr, nullptr, sample, -1,
                       r.receptionTime, r.t->remoteWriter, r.worker);
}

void onAnonData(const AnonReceive &r)
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    COMMENDReceivedData d;
    if (!COMMENDReaderReceive_readDataHeader(c, &d)) {
        ANONR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, c->submessageLength, 8);
        return;
    }
    if (dropForTest(r, d.sn, 0)) return;
    if (COMMENDReaderReceive_readDataPayload(c, &d) != COMMEND_READER_RECEIVE_OK) {
        ANONR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, COMMEND_LOG_SKIP_FAILURE_s, "protocol parameters");
        return;
    }
    const uint32_t limit = r.maxSampleSize();
    if (static_cast<uint32_t>(d.data.length) > limit) {
        ANONR_INPUT_LOG(ORX_LOG_BIT_ERROR, worker, COMMEND_LOG_SAMPLE_EXCEEDS_CHANNEL_MAX_uu,
                        static_cast<unsigned>(d.data.length), static_cast<unsigned>(limit));
        return;
    }
    if (d.data.length < 4 && (c->submessageFlags & kPayloadFlags) != 0) {
        ANONR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, d.data.length, 4);
        return;
    }
    const VRAKSequenceNumber noSecond = {-1, 0xFFFFFFFFu};
    MIGGeneratorSample sample;
    ORXCdrStream qosStream;
    COMMENDReaderReceive_setSample(&sample, c, &d.sn, &noSecond, c->submessageFlags, &d.data, &d.inlineQos, &qosStream);
    deliver(r, &sample, true);
}

/* Asserts the sample, sacrificing the oldest-created partial samples while
 * the table is out of resources. */
bool assertOldestFirst(COMMENDFragmentedSampleTable *table, const COMMENDReceivedFragments &f)
{
    for (;;) {
        int32_t reason = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_NO_HEAP;
        if (COMMENDFragmentedSampleTable_assertSample(table, &f.sn, f.sampleSize, f.fragmentSize, &f.inlineQos,
                                                      &reason)) {
            return true;
        }
        if (reason != COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES) {
            ANONR_INPUT_LOG(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_ASSERT_FAILURE_s, "data sample");
            return false;
        }
        /* samplesByCreation: newest first, so the oldest is last. */
        VRAKInlineListNode *oldest = VRAKInlineList_getLast(&table->samplesByCreation);
        if (oldest == nullptr) {
            ANONR_INPUT_LOG(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_ASSERT_FAILURE_s,
                            "data sample. Fragment table too small.");
            return false;
        }
        COMMENDFragmentedSampleInfo *entry = reinterpret_cast<COMMENDFragmentedSampleInfo *>(
            reinterpret_cast<char *>(oldest) - offsetof(COMMENDFragmentedSampleInfo, byCreationNode));
        COMMENDFragmentedSampleTable_removeEntry(table, entry, 1);
    }
}

void onAnonFragments(const AnonReceive &r)
{
    VRAKWorker *const worker = r.worker;
    MIGInterpreterContext *c = r.context;
    COMMENDReceivedFragments f;
    if (!COMMENDReaderReceive_readFragmentHeader(c, &f)) {
        ANONR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, c->submessageLength, 20);
        return;
    }
    if (dropForTest(r, f.sn, f.fragmentStartingNumber)) return;
    COMMENDFragmentedSampleTable *table = r.t->remoteWriter->fragmentedSampleTable;
    if (table == nullptr) {
        ANONR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_ANY_FAILURE_s, "support fragments. Message dropped.");
        return;
    }
    if (!COMMENDFragmentedSampleTable_checkSizes(table, f.sampleSize, r.maxSampleSize(), f.fragmentSize,
                                                 f.fragmentsInSubmessage, f.fragmentStartingNumber)) {
        ANONR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_ANY_s,
                        "DATA_FRAG deserialized sizes are inconsistent. Dropping fragment...");
        return;
    }
    if (COMMENDReaderReceive_readFragmentQos(c, &f) != COMMEND_READER_RECEIVE_OK) {
        ANONR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, COMMEND_LOG_SKIP_FAILURE_s, "protocol parameters");
        return;
    }
    uint32_t length = 0;
    if (!COMMENDReaderReceive_getFragmentDataLength(&f, &length)) {
        ANONR_INPUT_LOG(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_s,
                        "DATA_FRAG deserialized sizes are inconsistent with the size of the submessage. "
                        "Dropping fragment...");
        return;
    }
    if (!assertOldestFirst(table, f)) return;
    unsigned char timestamp[COMMEND_FRAGMENTED_SAMPLE_TABLE_FIRST_FRAGMENT_INFO_SIZE];
    memset(timestamp, 0, sizeof(timestamp));
    if (c->timestampValid) memcpy(timestamp, &c->timestamp, sizeof(c->timestamp));
    const VRAKBuffer fragmentData = {static_cast<int32_t>(length), const_cast<char *>(f.fragmentData)};
    if (!COMMENDFragmentedSampleTable_addFragments(table, &f.sn, f.fragmentStartingNumber, f.fragmentsInSubmessage,
                                                   &fragmentData, c->timestampValid ? timestamp : nullptr)) {
        ORXLog_malformedInputParamMsg(COMMENDLog, ANONR_SUB, ORX_LOG_BIT_ERROR, ANONR_SUB, nullptr, ANONR_METHOD,
                                      ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "Fragments");
        return;
    }
    VRAKBuffer data = {0, nullptr}, params = {0, nullptr};
    int32_t hasParams = 0, hasInfo = 0;
    unsigned char info[COMMEND_FRAGMENTED_SAMPLE_TABLE_FIRST_FRAGMENT_INFO_SIZE];
    if (!COMMENDFragmentedSampleTable_getData(table, &f.sn, &data, &hasParams, &params, &hasInfo, info)) return;
    if (data.length < 4 && (c->submessageFlags & kPayloadFlags) != 0) {
        ANONR_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd, data.length, 4);
        /* Complete but never deliverable: the entry must not hold table space. */
        (void)COMMENDFragmentedSampleTable_removeSample(table, &f.sn, 1);
        return;
    }
    const VRAKSequenceNumber noSecond = {-1, 0xFFFFFFFFu};
    const VRAKBuffer noQos = {0, nullptr};
    MIGGeneratorSample sample;
    ORXCdrStream qosStream;
    COMMENDReaderReceive_setSample(&sample, c, &f.sn, &noSecond,
                                   COMMENDReaderReceive_reassembledFlags(c->submessageFlags, hasParams), &data,
                                   hasParams ? &params : &noQos, &qosStream);
    sample.sourceTimestamp = ORXNtpTime{0, 0};
    sample.sourceTimestampCopy = sample.sourceTimestamp;
    sample.hasSourceTimestamp = 0;
    if (hasInfo) {
        memcpy(&sample.sourceTimestamp, info, sizeof(sample.sourceTimestamp));
        sample.sourceTimestampCopy = sample.sourceTimestamp;
        sample.hasSourceTimestamp = 1;
    }
    sample.reassembled = 1;
    deliver(r, &sample, false);
    (void)COMMENDFragmentedSampleTable_removeSample(table, &f.sn, r.t->reader->localReader.externalDataPool ? 0 : 1);
}

} // namespace

const struct ORXLogMessage COMMEND_LOG_SAMPLE_EXCEEDS_CHANNEL_MAX_uu[1] = {
    {0x20B1011u, "the received sample size (%u) exceeds the maximum sample length for the current channel (%u)\n"}};

void COMMENDAnonReaderService_processSubmessage(const struct COMMENDAnonReaderReceiveTarget *target,
                                                struct MIGInterpreterContext *context,
                                                const struct ORXNtpTime *receptionTime,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (target == nullptr || context == nullptr || target->remoteWriterState->sampleListener == nullptr) return;
    const AnonReceive r = {target, context, receptionTime, worker};
    switch (context->submessageId) {
    case MIG_RTPS_HEARTBEAT:
        ORXLog_malformedInputMsg(COMMENDLog, ANONR_SUB, ORX_LOG_BIT_WARNING, ANONR_SUB, nullptr, ANONR_METHOD,
                                 ORX_LOG_ANY_FAILURE_s, "expected HB");
        break;
    case MIG_RTPS_DATA: onAnonData(r); break;
    case MIG_RTPS_DATA_FRAG: onAnonFragments(r); break;
    default: break;
    }
}
