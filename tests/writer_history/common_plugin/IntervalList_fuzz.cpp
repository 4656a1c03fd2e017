/* Fuzz target: an interval-list column read back from the database. The
 * first byte chooses the length indicator the driver reports (the bytes
 * that follow, SQL NULL, SQL_NO_TOTAL, one more than the buffer, or fewer);
 * the rest is the column's buffer. Whatever is taken must be a list that
 * writes a well-formed buffer again, with no more intervals than were read,
 * and a refused column must leave the list as it was. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common_plugin/OdbcInput.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

/* Pools of their own with a small maximum, so that the full-pool path runs too. */
struct Fixture {
    Fixture()
    {
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        property.growth.maximal = 48;
        pool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr, nullptr,
                                                nullptr, nullptr, &property, "interval", 0);
        if (pool == nullptr || !VRAKSkiplist_newDefaultAllocator(&allocator, 8, 4) ||
            !VRAKSequenceNumberIntervalList_initialize(&list, &allocator, pool, nullptr, 0, 0)) {
            std::abort();
        }
    }
    VRAKFastBufferPool *pool = nullptr;
    VRAKSkiplistDescription allocator = {};
    VRAKSequenceNumberIntervalList list = {};
};

int64_t indicatorFor(uint8_t mode, size_t size)
{
    switch (mode % 5) {
    case 0: return (int64_t)size;
    case 1: return WRITER_HISTORY_ODBC_SQL_NULL_DATA;
    case 2: return WRITER_HISTORY_ODBC_SQL_NO_TOTAL;
    case 3: return (int64_t)size + 1;
    default: return (int64_t)size - (int64_t)(mode / 5 % 17);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture f;
    if (size == 0) {
        return 0;
    }
    const std::vector<char> column(data + 1, data + size);
    const int64_t indicator = indicatorFor(data[0], column.size());
    /* A marker interval that a refused column must leave alone. */
    VRAKSequenceNumberIntervalList_clear(&f.list);
    const VRAKSequenceNumber marker = {-5, 7};
    if (!VRAKSequenceNumberIntervalList_assertInterval(&f.list, nullptr, &marker, &marker, nullptr, nullptr)) {
        std::abort();
    }
    const int32_t ok =
        WriterHistoryOdbc_readIntervalList(&f.list, column.data(), indicator, (int64_t)column.size(), "fuzz");
    const int32_t count = VRAKSequenceNumberIntervalList_getIntervalCount(&f.list);
    int64_t length = 0;
    const bool lengthOk = WriterHistoryOdbc_checkColumnLength(indicator, (int64_t)column.size(), &length) == 1;
    if (!ok) {
        const bool wellFormed = lengthOk && WriterHistoryOdbc_isIntervalBuffer(column.data(), length);
        /* Refused before use: the marker stays; a list that could not hold
         * the intervals is left empty. */
        if (!wellFormed && !(count == 1 && VRAKSequenceNumberIntervalList_containsSequenceNumber(&f.list, &marker))) {
            std::abort();
        }
        if (wellFormed && count != 0) {
            std::abort();
        }
        return 0;
    }
    if (!lengthOk || count > length / VRAK_SEQUENCE_NUMBER_INTERVAL_SERIALIZED_SIZE) {
        std::abort();
    }
    std::vector<char> again((size_t)count * VRAK_SEQUENCE_NUMBER_INTERVAL_SERIALIZED_SIZE + 1);
    VRAKBuffer out = {0, again.data()};
    if (!VRAKSequenceNumberIntervalList_toBuffer(&f.list, &out, (int32_t)again.size(), 0, 0) ||
        !WriterHistoryOdbc_isIntervalBuffer(again.data(), out.length) ||
        out.length != count * VRAK_SEQUENCE_NUMBER_INTERVAL_SERIALIZED_SIZE) {
        std::abort();
    }
    return 0;
}
