/* Fuzz target: intake of an arbitrary DATA or DATA_BATCH by a collator made
 * for the input, after two well-formed DATA that the input's DATA meets in
 * the queue or the instances. The input has the layout of the store
 * target's (its corpus seeds this one): byte 0 chooses the case (bit 0:
 * DATA_BATCH, bit 1: little-endian submessage, bit 2: the writer hashes the
 * XCDR2 way, bit 3: writer-removed batch samples are counted, bit 4: a
 * reliable reader (the ordered road), bit 5: keep all, bit 6: small limits
 * (max_samples 3, 2 per writer), bit 7: the protocol passes a held count);
 * byte 1 is the DATA's flags; byte 2 the announced sample count (signed)
 * and the last sample index; bytes 3-4 and 5-6 the lengths (little-endian)
 * of the inline QoS list and of the batch-info block, which follow in that
 * order; the rest is the payload. Whatever the input, the received data is
 * given back as it came, the counts agree with the queue and the polled
 * list, and deleting the collator returns every sample. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "CollatorFuzzWorld.h"
#include "CollatorTestSupport.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorIntake.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "vrak/skiplist/Skiplist.h"

namespace {

using collatorfuzz::FuzzKey;
using collatorfuzz::fuzzGetSample;
using collatorfuzz::fuzzLength;
using collatorfuzz::fuzzReturnSample;
using collatorfuzz::liveSamples;

void check(bool condition) { zephFuzzCheck(condition); }

collatorfuzz::World *world;


PRESCstReaderCollator *makeCollator(uint8_t settings)
{
    PRESCstReaderCollatorProperty property = collatortest::defaultProperty();
    property.childProperty.dataRepresentationMask = PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2;
    property.base.reliabilityKind = (settings & 0x10u) ? PRES_CST_READER_COLLATOR_RELIABLE : 1;
    property.base.maxSerializedSampleSize = 8192;
    property.childProperty.historyKind =
        (settings & 0x20u) ? PRES_CST_READER_COLLATOR_KEEP_ALL : PRES_CST_READER_COLLATOR_KEEP_LAST;
    property.childProperty.historyDepth = 2;
    property.childProperty.maxSamplesPerInstance = -1;
    property.childProperty.countWriterRemovedBatchSamples = (settings >> 3) & 1;
    if (settings & 0x40u) {
        property.childProperty.sampleCount = {2, 3, 1};
        property.childProperty.maxSamplesPerRemoteWriter = 2;
    }
    PRESCstReaderCollatorResources r;
    memset(&r, 0, sizeof(r));
    r.typePlugin = &world->plugin;
    r.typePluginEndpointData = &world->type;
    r.clock = &world->clock;
    r.readerArea = world->area;
    return PRESCstReaderCollator_new(&property, &r, world->worker);
}

struct Call {
    PRESCstReaderCollator *c;
    PRESCstReaderCollatorRemoteWriterQueue *q;
    int32_t held;
};

int32_t intake(const Call &call, PRESPsReaderQueueReceivedSample *rs)
{
    const VRAKSequenceNumber first = {0, 2};
    const VRAKSequenceNumber commit = {0, 3};
    PRESCstReaderCollatorNewDataParams p;
    memset(&p, 0, sizeof(p));
    p.remoteWriterQueue = call.q;
    p.newFirstRelevantSn = &first;
    p.commitSn = &commit;
    p.receivedSample = rs;
    p.protocolHeldSampleCount = call.held;
    p.receptionTimestamp = {100, 0};
    p.currentTime = {100, 0};
    PRESCstReaderCollatorIntakeResult result;
    uint32_t changes[PRES_CST_READER_COLLATOR_QUERY_FILTER_CHANGE_WORDS] = {};
    const VRAKBuffer before = rs->data;
    const int32_t accepted = PRESCstReaderCollator_newData(call.c, &result, &p, changes, world->worker);
    check(accepted == 0 || accepted == 1);
    check(result.lostCount >= 0 && result.rejectedCount >= 0);
    check(rs->data.pointer == before.pointer && rs->data.length == before.length);
    check(call.c->base.uncompressBuffer.pointer == nullptr);
    return accepted;
}

/* A well-formed DATA of key byte `key` (CDR_LE) with sequence number sn. */
void wellFormed(PRESPsReaderQueueReceivedSample *rs, MIGGeneratorSample *sample, char *payload, uint32_t sn,
                uint8_t key, const PRESCstReaderCollatorRemoteWriterQueue *q)
{
    const char bytes[8] = {0x00, 0x01, 0x00, 0x00, (char)key, 0x02, 0x03, 0x04};
    memcpy(payload, bytes, sizeof(bytes));
    memset(sample, 0, sizeof(*sample));
    memset(rs, 0, sizeof(*rs));
    rs->sample = sample;
    sample->sn = {0, sn};
    rs->firstSampleSn = sample->sn;
    rs->coherentSetSn = {-1, 0xFFFFFFFFu};
    rs->groupCoherentSetSn = rs->coherentSetSn;
    sample->flags = 0x05;
    sample->writerGuid = q->writerGuid;
    rs->data = {8, payload};
}

/* The counts agree with what the queue and the polled list hold. */
void checkCounts(const Call &call)
{
    int32_t queued = 0;
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&call.q->entries); n != nullptr;
         n = VRAKSkiplistNode_getNext(n)) {
        queued += VRAKInlineList_getSize(
            &static_cast<PRESCstReaderCollatorEntry *>(VRAKSkiplistNode_getUserData(n))->samples);
    }
    check(queued == call.q->queuedSampleCount);
    int32_t polled = 0;
    int32_t counted = 0;
    for (PRESCstReaderCollatorEntry *e = call.c->firstEntry; e != nullptr; e = e->nextInCollator) {
        const int32_t n = VRAKInlineList_getSize(&e->samples);
        polled += n;
        if (e->counted) counted += n;
    }
    check(polled == call.c->entryListSampleCount);
    check(call.c->heldSampleCount == counted + call.q->chargedSampleCount);
    check(call.c->countedSampleCount >= counted);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    world = collatorfuzz::makeWorld(fuzzGetSample, fuzzReturnSample, [](PRESCstReaderCollatorProperty &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7 || size > 65536) {
        return 0;
    }
    const uint8_t settings = data[0];
    const uint32_t qosLength = fuzzLength(data + 3);
    const uint32_t infoLength = fuzzLength(data + 5);
    if ((size_t)qosLength + infoLength > size - 7) {
        return 0;
    }
    /* Copies of the three parts, so that a read past any is caught. */
    const uint8_t *at = data + 7;
    std::vector<char> qos(at, at + qosLength);
    std::vector<char> infos(at + qosLength, at + qosLength + infoLength);
    std::vector<char> payload(at + qosLength + infoLength, data + size);

    const int32_t live = liveSamples;
    Call call = {makeCollator(settings), nullptr, (settings & 0x80u) ? 1 : -1};
    check(call.c != nullptr);
    PRESCstReaderCollatorRemoteWriterProperty wp;
    memset(&wp, 0, sizeof(wp));
    wp.writerGuid = {1, 2, 3, 0x102};
    ORXNtpTime_setInfinite(&wp.lifespan);
    call.q = PRESCstReaderCollator_getRemoteWriterQueue(call.c, nullptr, nullptr, &wp, world->worker);
    check(call.q != nullptr);
    call.q->dataRepresentationMask = (settings & 4u) ? PRES_CST_READER_COLLATOR_XCDR2 : PRES_CST_READER_COLLATOR_XCDR;

    /* One DATA committed (or queued) and one waiting behind a gap. */
    char first[8], third[8];
    MIGGeneratorSample sample;
    PRESPsReaderQueueReceivedSample rs;
    wellFormed(&rs, &sample, first, 1, 0x11, call.q);
    intake(call, &rs);
    wellFormed(&rs, &sample, third, 5, 0x12, call.q);
    intake(call, &rs);
    checkCounts(call);

    memset(&sample, 0, sizeof(sample));
    memset(&rs, 0, sizeof(rs));
    rs.sample = &sample;
    sample.sn = {0, 3};
    rs.firstSampleSn = sample.sn;
    rs.coherentSetSn = {-1, 0xFFFFFFFFu};
    rs.groupCoherentSetSn = rs.coherentSetSn;
    sample.flags = (uint8_t)((data[1] & ~1u) | ((settings >> 1) & 1u));
    sample.batchSampleCount = (int8_t)data[2];
    sample.batchLastSnOffset = (int8_t)data[2];
    sample.writerGuid = call.q->writerGuid;
    rs.data.pointer = payload.empty() ? nullptr : payload.data();
    rs.data.length = (int32_t)payload.size();
    sample.inlineQos.pointer = qos.empty() ? nullptr : qos.data();
    sample.inlineQos.length = (int32_t)qos.size();
    sample.inlineQosLength = (int32_t)qos.size();
    if (settings & 1u) {
        /* A batch needs its block; an empty one is a null pointer. */
        sample.batchSampleInfo.pointer = infos.empty() ? payload.data() : infos.data();
        sample.batchSampleInfo.length = (int32_t)infos.size();
    }
    intake(call, &rs);
    checkCounts(call);

    const ORXNtpTime now = {100, 0};
    PRESCstReaderCollator_returnRemoteWriterQueue(call.c, call.q, nullptr, nullptr, &now, &now, 0, world->worker);
    PRESCstReaderCollator_delete(call.c, world->worker);
    check(liveSamples == live);
    return 0;
}
