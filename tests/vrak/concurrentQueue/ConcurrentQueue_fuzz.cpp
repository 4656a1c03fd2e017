/* Fuzz target: a concurrent-queue image as another (faulty or hostile)
 * process may leave it in shared memory, and a short script of reader and
 * writer calls run over it. Input: one byte n, n script bytes, the image.
 * Every message handed out must lie inside the data area; a handle that
 * found the image corrupt must stay broken and do nothing more. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "vrak/concurrentQueue/ConcurrentQueue.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

void checkInside(const VRAKConcurrentQueueHandle &h, const char *data, int32_t size)
{
    if (size < 1 || data < h.data || data + size > h.data + h.dataSize ||
        h.data + h.dataSize > h.memory + h.memorySize) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const size_t scriptLength = input[0];
    if (size < 1 + scriptLength) {
        return 0;
    }
    const uint8_t *script = input + 1;
    const size_t imageSize = size - 1 - scriptLength;
    /* 8-aligned copy, as a mapping would be */
    std::vector<uint64_t> memory((imageSize + 7) / 8 + 1, 0);
    memcpy(memory.data(), script + scriptLength, imageSize);

    VRAKConcurrentQueueHandle h;
    memset(&h, 0, sizeof(h));
    if (!VRAKConcurrentQueue_attachWithSize(&h, memory.data(), imageSize)) {
        return 0;
    }
    std::vector<int32_t> reading;
    for (size_t i = 0; i < scriptLength; ++i) {
        const uint8_t op = script[i];
        const int wasBroken = h.broken;
        int32_t slot = -1;
        char *data = nullptr;
        switch (op & 7) {
        case 0:
        case 1: {
            const int32_t length = 1 + (op >> 3);
            if (VRAKConcurrentQueue_startWriteEA(&h, &slot, &data, length, 5)) {
                checkInside(h, data, length);
                memset(data, 0xA5, (size_t)length);
                VRAKConcurrentQueue_finishWriteEA(&h, slot, length);
            }
            break;
        }
        case 2:
        case 3: {
            const int32_t n = VRAKConcurrentQueue_startReadEA(&h, &slot, &data, 9);
            if (n != 0) {
                checkInside(h, data, n);
                reading.push_back(slot);
            }
            break;
        }
        case 4:
        case 5:
            if (!reading.empty()) {
                /* finish out of order now and then */
                const size_t at = (op >> 3) % reading.size();
                VRAKConcurrentQueue_finishReadEA(&h, reading[at]);
                reading.erase(reading.begin() + (std::ptrdiff_t)at);
            }
            break;
        case 6:
            VRAKConcurrentQueue_flushReadEA(&h, 9);
            reading.clear();
            break;
        default: {
            VRAKConcurrentQueueStateInfo info;
            VRAKConcurrentQueue_getQueueStateInfoReadEA(&h, &info);
            break;
        }
        }
        if (wasBroken && !h.broken) {
            std::abort();
        }
    }
    VRAKConcurrentQueue_detach(&h);
    return 0;
}
