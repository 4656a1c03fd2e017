/* Fuzz target: storing an arbitrary DATA or DATA_BATCH into collator
 * entries, by a checking pass and a storing pass over the list it built, or
 * by a single storing pass. Byte 0 chooses the case (bit 0: DATA_BATCH,
 * bit 1: little-endian submessage, bit 2: the writer hashes the XCDR2 way,
 * bit 3: writer-removed batch samples are counted, bit 4: a single storing
 * pass, bit 5: sample hashes are computed); byte 1 is the DATA's flags;
 * byte 2 the announced sample count (signed); bytes 3-4 and 5-6 the lengths
 * (little-endian) of the inline QoS list and of the batch-info block, which
 * follow in that order; the rest is the payload. The reader hashes keys both
 * ways. The stand-in type is a 4-byte key after the optional encapsulation
 * header. Whatever the input, every entry built goes back and the counts
 * and the type plug-in's samples return to where they were. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "CollatorTestSupport.h"
#include "CollatorFuzzWorld.h"
#include "pres/collator/CollatorStore.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

namespace {

using collatorfuzz::FuzzKey;
using collatorfuzz::fuzzGetSample;
using collatorfuzz::fuzzLength;
using collatorfuzz::fuzzReturnSample;
using collatorfuzz::liveSamples;

void check(bool condition) { zephFuzzCheck(condition); }

collatorfuzz::World *world;


int32_t fuzzStore(const PRESCstReaderCollatorStoreParams &base, VRAKInlineList *list, int32_t check, int32_t create,
                  int32_t payload)
{
    PRESCstReaderCollatorStoreParams p = base;
    p.checkVirtualWriters = check;
    p.createEntries = create;
    p.storePayload = payload;
    PRESCstReaderCollatorStoreResult result;
    const int32_t ok = PRESCstReaderCollator_storeSampleToEntry(world->collator, &result, list, &p, world->worker);
    if (!ok) {
        ::check(VRAKInlineList_getSize(list) == 0);
    } else {
        ::check(result.storedCount >= 0 && result.lostCount >= 0);
    }
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    world = collatorfuzz::makeWorld(fuzzGetSample, fuzzReturnSample, [](PRESCstReaderCollatorProperty &property) {
        property.childProperty.sampleCount = {4, -1, 1};
    });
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

    PRESCstReaderCollator *c = world->collator;
    PRESCstReaderCollatorRemoteWriterQueue writer;
    memset(&writer, 0, sizeof(writer));
    writer.dataRepresentationMask = (settings & 4u) ? PRES_CST_READER_COLLATOR_XCDR2 : PRES_CST_READER_COLLATOR_XCDR;
    writer.writerGuid = {1, 2, 3, 0x102};
    writer.virtualGuid = writer.writerGuid;
    ORXNtpTime_setInfinite(&writer.lifespan);
    c->childProperty.countWriterRemovedBatchSamples = (settings >> 3) & 1;
    c->computeSampleHash = (settings >> 5) & 1;

    MIGGeneratorSample sample;
    memset(&sample, 0, sizeof(sample));
    PRESPsReaderQueueReceivedSample rs;
    memset(&rs, 0, sizeof(rs));
    rs.sample = &sample;
    sample.sn = {0, 100};
    rs.firstSampleSn = sample.sn;
    rs.coherentSetSn = {-1, 0xFFFFFFFFu};
    rs.groupCoherentSetSn = rs.coherentSetSn;
    sample.flags = (uint8_t)((data[1] & ~1u) | ((settings >> 1) & 1u));
    sample.batchSampleCount = (int8_t)data[2];
    sample.writerGuid = writer.writerGuid;
    collatortest::pointReceivedAt(rs, sample, payload, qos);
    sample.batchSampleInfo.pointer = infos.empty() ? nullptr : infos.data();
    sample.batchSampleInfo.length = (int32_t)infos.size();

    PRESCstReaderCollatorStoreParams params;
    memset(&params, 0, sizeof(params));
    params.remoteWriterQueue = &writer;
    params.receivedSample = &rs;
    params.isBatch = settings & 1u;

    const int32_t counted = c->countedSampleCount;
    const int32_t live = liveSamples;
    VRAKInlineList list;
    VRAKInlineList_init(&list);
    if (settings & 0x10u) {
        fuzzStore(params, &list, 0, 1, 1);
    } else if (fuzzStore(params, &list, 1, 1, 0)) {
        fuzzStore(params, &list, 0, 0, 1);
    }
    PRESCstReaderCollator_returnEntryList(c, &list, nullptr, world->worker);
    check(c->countedSampleCount == counted);
    check(liveSamples == live);
    return 0;
}
