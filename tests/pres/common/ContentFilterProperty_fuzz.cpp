/* Fuzz target: the contiguous content-filter block as discovery carries it.
 * The first four bytes are the announced parameter count (little endian),
 * the rest the block. A copy that succeeds must leave every string and
 * parameter inside the destination block, NUL-terminated, and a separate
 * copy of it must succeed and free cleanly. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pres/common/ContentFilterProperty.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

namespace {


bool inside(const void *p, const std::vector<uint8_t> &block, uint32_t length)
{
    const uint8_t *b = (const uint8_t *)p;
    return b >= block.data() && b < block.data() + length &&
           memchr(b, 0, (size_t)(block.data() + length - b)) != nullptr;
}

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > 65536 + 4) {
        return 0;
    }
    int32_t count = 0;
    memcpy(&count, data, 4);
    std::vector<uint8_t> source(data + 4, data + size);
    struct PRESContentFilterProperty src = {};
    src.maximum = (int32_t)source.size();
    src.length = (uint32_t)source.size();
    src.buffer = source.empty() ? nullptr : source.data();
    src.parameterCount = count;

    std::vector<uint8_t> block(source.size() + 1);
    struct PRESContentFilterProperty dst = {};
    dst.maximum = (int32_t)block.size();
    dst.buffer = block.data();
    if (PRESContentFilterProperty_copyContiguous(&dst, &src) != 1 || dst.length == 0) {
        return 0;
    }
    zephFuzzCheck(inside(dst.contentFilterName, block, dst.length));
    zephFuzzCheck(inside(dst.relatedTopicName, block, dst.length));
    zephFuzzCheck(inside(dst.filterName, block, dst.length));
    zephFuzzCheck(inside(dst.filterExpression, block, dst.length));
    zephFuzzCheck(dst.parameterCount >= 0);
    if (dst.parameterCount > 0) {
        zephFuzzCheck(inside(dst.parameters, block, dst.length));
    }
    struct PRESContentFilterProperty local = {};
    zephFuzzCheck(PRESContentFilterProperty_copy(&local, &dst) == 1);
    zephFuzzCheck(local.parameterCount == dst.parameterCount);
    PRESContentFilterProperty_finalize(&local);
    return 0;
}
