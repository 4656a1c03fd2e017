/* Fuzz target: the ODBC writer history's "durable_subscription_max_intervals"
 * property text. A refused text leaves the count as it was; an accepted
 * one is a count within the limit that written back in decimal parses to
 * the same count, and sizes an interval buffer of eight bytes per
 * interval without overflow. */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "writer_history/common_plugin/OdbcInput.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = size > 0 ? std::string(reinterpret_cast<const char *>(data), size) : std::string();
    int32_t count = -77;
    if (!WriterHistoryOdbc_parseMaxIntervals(text.c_str(), &count)) {
        zephFuzzCheck(count == -77);
        return 0;
    }
    zephFuzzCheck(count >= 0 && count <= WRITER_HISTORY_ODBC_MAX_INTERVALS_LIMIT);
    char again[16];
    snprintf(again, sizeof(again), "%d", (int)count);
    int32_t back = -77;
    zephFuzzCheck(WriterHistoryOdbc_parseMaxIntervals(again, &back) == 1 && back == count);
    int32_t bytes = -1;
    zephFuzzCheck(WriterHistoryOdbc_getIntervalBufferSize(count, &bytes) == 1);
    zephFuzzCheck(bytes == count * WRITER_HISTORY_ODBC_INTERVAL_UNIT_SIZE);
    return 0;
}
