/* Fuzz target: the inline-QoS reader of writer-side filtering. The first
 * byte chooses the byte order (bit 0: big-endian); the rest is the list of
 * a stored sample (a durable history restores it from its database). The
 * reader must stay inside the list, and a refused list leaves the info all
 * zero. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536 + 1) {
        return 0;
    }
    /* An exact-size copy: reading past it is caught by the sanitizers. */
    std::vector<char> list(data + 1, data + size);
    PRESWriterHistoryDriver driver;
    memset(&driver, 0, sizeof(driver));
    driver.guid = {1, 2, 3, 0x102};
    const VRAKBuffer buffer = {(int32_t)list.size(), list.empty() ? nullptr : list.data()};
    const VRAKSequenceNumber own = {0, 5};
    PRESFilterSampleInfo info;
    const int32_t ok =
        PRESWriterHistoryDriver_readFilterSampleInfo(&driver, &info, &buffer, (data[0] & 1u) ? 0 : 1, &own, 1, nullptr);
    if (!ok) {
        const PRESFilterSampleInfo zero = {};
        zephFuzzCheck(memcmp(&info, &zero, sizeof(info)) == 0);
    }
    return 0;
}
