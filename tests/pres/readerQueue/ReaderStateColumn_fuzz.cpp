/* Fuzz target: interval lists rebuilt from stored interval columns (the
 * database file is outside input).
 *
 * Input: one byte of settings (bit 0 application acknowledgement, bit 1 a
 * NULL column), four bytes of length indicator (little-endian, signed), then
 * the column's bytes (at most 64, the column's capacity). Checked (besides
 * memory safety): a refused column leaves the list empty, an accepted one
 * holds only numbers from 1 on without the plain format, and the rebuilt list
 * serializes back into the capacity. */
#include <stdint.h>
#include <string.h>

#include "pres/readerQueue/ReaderStatePersistence.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

constexpr int32_t kCapacity = 64;

struct Lists {
    VRAKSkiplistDescription description;
    VRAKFastBufferPool *pool = nullptr;
    VRAKSequenceNumberIntervalList *list = nullptr;

    Lists()
    {
        if (!VRAKSkiplist_newDefaultAllocator(&description, 8, 8)) return;
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        pool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr, nullptr,
                                                nullptr, nullptr, &property, "interval", 0);
        if (pool != nullptr) list = VRAKSequenceNumberIntervalList_new(&description, pool, nullptr, 0, 0);
    }
};

Lists &lists()
{
    static Lists l;
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    zephFuzzQuietLog();
    if (size < 5 || lists().list == nullptr) return 0;
    const uint8_t settings = bytes[0];
    int32_t indicator32 = 0;
    memcpy(&indicator32, bytes + 1, 4);
    const int64_t indicator = (settings & 2) ? PRES_READER_STATE_NULL_DATA : indicator32;
    char column[kCapacity] = {0};
    const size_t columnSize = size - 5 > (size_t)kCapacity ? (size_t)kCapacity : size - 5;
    if (columnSize > 0) memcpy(column, bytes + 5, columnSize);
    VRAKSequenceNumberIntervalList *list = lists().list;
    const int32_t appAck = settings & 1;
    const int32_t ok = PRESReaderState_intervalsFromColumn(list, column, indicator, kCapacity, appAck);
    if (!ok) zephFuzzCheck(VRAKSequenceNumberIntervalList_getSampleCount(list) == 0);
    if (ok && !appAck) {
        const VRAKSequenceNumberInterval *first = VRAKSequenceNumberIntervalList_getFirstInterval(list);
        zephFuzzCheck(first == nullptr || (first->firstSn.high == 0 && first->firstSn.low == 1));
    }
    char back[kCapacity];
    VRAKBuffer buffer = {0, back};
    zephFuzzCheck(!ok || VRAKSequenceNumberIntervalList_toBuffer(list, &buffer, kCapacity, 0, 0) == 1);
    VRAKSequenceNumberIntervalList_clear(list);
    return 0;
}
