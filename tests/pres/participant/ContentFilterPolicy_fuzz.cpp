/* Fuzz target: a flat content filter property as discovery carries it,
 * with pointers and a parameter count that need not agree with the bytes.
 * Input: a count byte, five pointer bytes (offsets into the block, 0xFF
 * for null; the fifth is the parameters), a length-trim byte, then the
 * block. The checks, the parameter split, equality and the signatures run
 * over it; none may read outside the block (AddressSanitizer) or crash. */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "pres/participant/ContentFilterPolicy.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7) return 0;
    const size_t blockSize = size - 7;
    uint8_t *block = new uint8_t[blockSize + 1]; /* exactly sized: one spare byte is never part of the property */
    std::copy(data + 7, data + size, block);
    block[blockSize] = 0xAA;
    PRESContentFilterProperty p;
    memset(&p, 0, sizeof(p));
    p.parameterCount = (int8_t)data[0];
    p.maximum = (int32_t)blockSize;
    p.length = (uint32_t)(blockSize - std::min<size_t>(blockSize, data[6] % 4));
    p.buffer = blockSize > 0 ? block : nullptr;
    char **slots[4] = {&p.contentFilterName, &p.relatedTopicName, &p.filterName, &p.filterExpression};
    for (int i = 0; i < 4; ++i) {
        *slots[i] = data[1 + i] == 0xFF || blockSize == 0 ? nullptr : (char *)block + data[1 + i] % blockSize;
    }
    p.parameters = data[5] == 0xFF || blockSize == 0 ? nullptr : block + data[5] % (blockSize + 1);
    const char *parameters[PRES_CONTENT_FILTER_MAX_PARAMETERS];
    if (PRESContentFilterProperty_splitParameters(&p, parameters)) {
        (void)PRESContentFilterProperty_equals(&p, &p);
        PRESContentFilteredTopicPolicy policy;
        memset(&policy, 0, sizeof(policy));
        PRESContentFilterProperty_computeSignatures(&p, &policy);
    }
    delete[] block;
    return 0;
}
