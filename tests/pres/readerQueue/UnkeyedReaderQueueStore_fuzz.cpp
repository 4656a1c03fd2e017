/* Fuzz target: storing one received DATA or DATA_BATCH message in the
 * unkeyed reader queue from arbitrary bytes.
 *
 * Input: a settings byte, then the inline-QoS length and the batch-info
 * length (16 bits each, little-endian), then the inline QoS, the batch
 * sample infos and the serialized data (the rest). Settings bits:
 *   0 DATA_BATCH; 1 little-endian message; 2 writer-removed batch samples
 *   accepted; 3 deserialization deferred to a second (walking) call;
 *   4 virtual writers tracked (duplicate check); 5 GUID-prefix mismatch
 *   allowed; 6 a content filter on serialized data; 7 entries cut by source
 *   timestamp.
 * Each part is copied into a buffer of its own exact size, so a read past a
 * part is caught. Checked (besides memory safety): the queue's sample count
 * is the sum of the entries' counts and the kept count, and giving the
 * entries back leaves no sample and no user sample behind. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "UnkeyedQueueTestSupport.h"

namespace {

using namespace urqtest;


int32_t evaluateOdd(void *, int32_t *passes, ORXCdrStream *stream, const PRESPsReaderQueueSample *)
{
    const int64_t left = (int64_t)stream->length - (stream->cursor - stream->bufferStart);
    if (left < 1) return 0;
    *passes = (stream->cursor[0] & 1) == 0;
    return 1;
}

const PRESPsReaderQueueContentFilter kFilter = {0, {{0}, {0}}, evaluateOdd, nullptr, nullptr};
const MIGRtpsGuid kWriter = {0x0A0B0C0Du, 0x11223344u, 0x55667788u, 0x00000102u};

int32_t entrySamples(const PRESPsReaderQueueEntryList &list)
{
    int32_t n = 0;
    for (const PRESPsReaderQueueEntry *e = list.head; e != nullptr; e = e->entryListNext) {
        int32_t inEntry = 0;
        for (const PRESPsReaderQueueSample *s = e->sampleListHead; s != nullptr; s = s->sampleListNext) ++inEntry;
        zephFuzzCheck(inEntry == e->sampleCount);
        zephFuzzCheck(e->sampleCount > 0);
        n += e->sampleCount;
    }
    return n;
}

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5) return 0;
    const uint8_t settings = data[0];
    size_t qosLength = (size_t)data[1] | (size_t)data[2] << 8;
    size_t infoLength = (size_t)data[3] | (size_t)data[4] << 8;
    const uint8_t *rest = data + 5;
    size_t left = size - 5;
    if (qosLength > left) qosLength = left;
    left -= qosLength;
    if (infoLength > left) infoLength = left;
    left -= infoLength;

    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.acceptWriterRemovedBatchSamples = (settings & 0x04) != 0;
    property.base.virtualWriterMode = (settings & 0x10) ? 1 : 0;
    property.base.lifespanFromSourceTimestamp = (settings & 0x80) ? 1 : 0;
    PRESPsReaderQueueResources resources = makeResources();
    if (settings & 0x40) resources.contentFilter = &kFilter;
    PRESPsReaderQueue *q = PRESPsReaderQueue_new(&property, &resources, nullptr);
    zephFuzzCheck(q != nullptr);

    Message m;
    const bool batch = (settings & 0x01) != 0;
    setHeader(m, (settings & 0x02) != 0, 10, kWriter, Bytes(rest, rest + qosLength));
    m.infos.assign(rest + qosLength, rest + qosLength + infoLength);
    m.data.assign(rest + qosLength + infoLength, rest + qosLength + infoLength + left);
    if (!m.data.empty()) m.sample.flags |= PRES_PS_READER_QUEUE_RECEIVED_DATA;
    m.sample.batchSampleCount = batch ? 1 : 0;

    PRESPsReaderQueueEntryList list = {nullptr, nullptr, 0};
    PRESPsReaderQueueStoreResult result;
    PRESPsReaderQueueStoreParams p = storeParams(m.record(), batch);
    p.allowGuidPrefixMismatch = (settings & 0x20) != 0;
    p.deserialize = (settings & 0x08) ? 0 : 1;
    const int32_t stored = PRESPsReaderQueue_storeSampleToEntry(q, &result, &list, &p, nullptr);
    if (stored) {
        zephFuzzCheck(entrySamples(list) == q->sampleCount);
        zephFuzzCheck(result.keptCount == q->sampleCount);
        if ((settings & 0x08) && batch) {
            p.makeNewEntries = 0;
            p.deserialize = 1;
            if (PRESPsReaderQueue_storeSampleToEntry(q, &result, &list, &p, nullptr)) {
                zephFuzzCheck(entrySamples(list) == q->sampleCount);
                zephFuzzCheck(result.keptCount == q->sampleCount);
            }
        }
    } else {
        zephFuzzCheck(list.head == nullptr && q->sampleCount == 0);
    }
    PRESPsReaderQueue_returnEntryList(q, &list, nullptr, nullptr);
    zephFuzzCheck(q->sampleCount == 0);
    PRESPsReaderQueue_delete(q, nullptr);
    zephFuzzCheck(toyCounters().live == 0);
    return 0;
}
