/* Fuzz target: hostile DATA_FRAG headers against the fragmented sample table.
 *
 * The input is a list of operations on two tables of one small pool:
 * DATA_FRAG headers (sequence number, sample size, fragment size, starting
 * number, fragment count, body length, inline params), completion queries,
 * removals and missing-fragment iteration. Headers go through checkSizes
 * first, but every other one reaches the table even when refused, since the
 * table must stay sound on its own.
 *
 * Oracle: a body octet at sample offset o of sample s is f(s, o), and octets
 * a body carries beyond its fragments are 0xEE; so a sample reported complete
 * must hold f(s, o) at every offset (no stale octets of an earlier sample in
 * a reused buffer, nothing written past a fragment). The tables' counts and
 * byte budgets must hold after every operation.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "vrak/buffer/Buffer.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint32_t take(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | (at < size ? data[at++] : 0);
        return v;
    }
};

inline char octetOf(uint32_t sn, uint64_t offset) { return (char)((offset * 131 + sn * 7 + (offset >> 8)) & 0x7F); }

/* deep: also count every bitmap's bits (once per input: a chain may have
 * thousands of nodes). */
void checkTable(const COMMENDFragmentedSampleTable *table, bool deep)
{
    const COMMENDFragmentedSampleTableResourcePool *pool = table->resourcePool;
    int32_t count = 0;
    int64_t bytes = 0;
    const VRAKInlineListNode *previous = nullptr;
    for (const VRAKInlineListNode *n = table->samplesBySn.sentinel.next; n != nullptr; n = n->next) {
        const COMMENDFragmentedSampleInfo *e = (const COMMENDFragmentedSampleInfo *)n;
        if (previous != nullptr &&
            VRAKSequenceNumber_compareValues(&((const COMMENDFragmentedSampleInfo *)previous)->sn, &e->sn) <= 0) {
            abort();
        }
        if (e->fragmentCount > (uint32_t)pool->property.maxFragmentsPerSample) abort();
        if (deep) {
            uint32_t received = 0, nodes = 0;
            for (const COMMENDFragmentedSampleTableBitmapNode *b = e->bitmapNodes; b != nullptr; b = b->next, ++nodes) {
                for (int w = 0; w < 8; ++w) received += (uint32_t)__builtin_popcount(b->bitmap.bits[w]);
            }
            if (received != e->receivedCount || nodes != (e->fragmentCount + 255) / 256) abort();
        }
        previous = n;
        ++count;
        bytes += e->bytesHeld;
    }
    if (count != table->sampleCount || count != table->samplesByCreation.size) abort();
    if (count > pool->property.maxFragmentedSamplesPerTable) abort();
    if (bytes != table->bytesHeld || bytes > pool->property.maxBytesPerTable) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in{data, size};
    COMMENDFragmentedSampleTableResourcePoolProperty property{};
    const uint32_t shape = in.take(1);
    property.initialCount = 1;
    property.maxCount = 6;
    property.maxFragmentedSamplesPerTable = 1 + (int32_t)(shape & 3);
    property.maxFragmentsPerSample = (shape & 4) ? -1 : 300;
    property.sampleDataSize = 2048;
    property.sampleParamsSize = (shape & 8) ? -1 : 32;
    property.dynamicSampleDataAllocation = (shape & 16) ? 1 : 0;
    property.name = "fuzz";
    /* Explicit budgets keep runs fast (the default is 64 MiB; unit-tested). */
    property.maxBytesPerTable = (shape & 32) ? (1 << 20) : 6000;
    COMMENDFragmentedSampleTableResourcePool *pool = COMMENDFragmentedSampleTableResourcePool_new(&property, nullptr);
    if (pool == nullptr) abort();
    COMMENDFragmentedSampleTable *tables[2] = {COMMENDFragmentedSampleTable_new(pool),
                                               COMMENDFragmentedSampleTable_new(pool)};
    if (tables[0] == nullptr || tables[1] == nullptr) abort();

    std::vector<char> body;
    int steps = 0;
    while (in.more() && steps++ < 64) {
        const uint32_t op = in.take(1);
        COMMENDFragmentedSampleTable *table = tables[op & 1];
        const VRAKSequenceNumber sn{(int32_t)(in.take(1) & 0x80 ? -1 : 0), in.take(1) & 15};
        switch ((op >> 1) % 5) {
        case 0:
        case 1: { /* DATA_FRAG */
            const uint32_t sampleSize = (op & 0x80) ? in.take(4) : in.take(2);
            const uint16_t fragmentSize = (uint16_t)in.take(2);
            const uint32_t start = (op & 0x40) ? in.take(4) : in.take(1);
            const uint16_t count = (uint16_t)in.take(2);
            const int32_t bodyDelta = (int32_t)(in.take(1) & 0xFF) - 128;
            const uint32_t paramsLength = in.take(1);
            const int32_t checked =
                COMMENDFragmentedSampleTable_checkSizes(table, sampleSize, 4096, fragmentSize, count, start);
            if (!checked && (op & 0x20) == 0) break;
            std::vector<char> params(paramsLength, 'p');
            VRAKBuffer paramsBuffer{(int32_t)paramsLength, params.data()};
            int32_t reason = -1;
            if (!COMMENDFragmentedSampleTable_assertSample(table, &sn, sampleSize, fragmentSize,
                                                           paramsLength ? &paramsBuffer : nullptr, &reason)) {
                if (reason < 0 || reason > COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_LARGE) abort();
                break;
            }
            /* Body: the range's octets (cut at the sample's end) plus or
             * minus a hostile delta; extra octets are 0xEE. */
            const uint64_t begin = (uint64_t)(start == 0 ? 0 : start - 1) * fragmentSize;
            uint64_t end = begin + (uint64_t)count * fragmentSize;
            if (end > sampleSize) end = sampleSize;
            const int64_t exact = end > begin ? (int64_t)(end - begin) : 0;
            int64_t length = exact + bodyDelta;
            if (length < 0) length = 0;
            if (length > 1 << 18) length = 1 << 18;
            body.assign((size_t)length, (char)0xEE);
            for (int64_t i = 0; i < length && i < exact; ++i) body[(size_t)i] = octetOf(sn.low, begin + (uint64_t)i);
            VRAKBuffer bodyBuffer{(int32_t)length, body.data()};
            unsigned char info[16] = {1};
            COMMENDFragmentedSampleTable_addFragments(table, &sn, start, count, &bodyBuffer, info);
            break;
        }
        case 2: { /* completion */
            VRAKBuffer out{}, params{};
            int32_t hasParams = 0, hasInfo = 0;
            unsigned char info[16];
            if (COMMENDFragmentedSampleTable_getData(table, &sn, &out, &hasParams, &params, &hasInfo, info)) {
                for (int32_t i = 0; i < out.length; ++i) {
                    if (out.pointer[i] != octetOf(sn.low, (uint64_t)i)) abort();
                }
                if (hasParams && (params.length <= 0 || params.pointer[params.length - 1] != 'p')) abort();
                COMMENDFragmentedSampleTable_removeSample(table, &sn, 1);
            }
            break;
        }
        case 3:
            if (op & 0x80) {
                COMMENDFragmentedSampleTable_removeSamplesBeforeSn(table, &sn);
            } else {
                COMMENDFragmentedSampleTable_removeSample(table, &sn, 1);
            }
            break;
        default: { /* missing fragments, as a reliable reader asks */
            MIGRtpsBitmap missing;
            if (COMMENDFragmentedSampleTable_getMissingFragments(table, &sn, &missing) &&
                (missing.bitCount < 1 || missing.bitCount > 256)) {
                abort();
            }
            COMMENDFragmentedSampleInfoIterator it;
            int32_t found = 0;
            int guard = 0;
            COMMENDFragmentedSampleTable_getFirstMissingFragments(table, &it, &found);
            while (found && guard++ < 10000) {
                if (it.missing.bitCount < 1 || it.missing.bitCount > 256) abort();
                COMMENDFragmentedSampleTable_advanceIterator(&it);
                COMMENDFragmentedSampleTable_getNextMissingFragments(&it, &found);
            }
            if (found) abort(); /* the iteration must end */
            break;
        }
        }
        checkTable(tables[0], false);
        checkTable(tables[1], false);
    }
    checkTable(tables[0], true);
    checkTable(tables[1], true);
    COMMENDFragmentedSampleTable_delete(tables[0]);
    COMMENDFragmentedSampleTable_delete(tables[1]);
    if (pool->tableCount != 0) abort();
    COMMENDFragmentedSampleTableResourcePool_delete(pool);
    return 0;
}
