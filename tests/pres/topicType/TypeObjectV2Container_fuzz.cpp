/* Fuzz target: the serialized TypeObject v2 container as a unit, as a
 * caller of the exported operations hands it over. The input is the
 * container's bytes.
 * - Read into an empty container: accepted bytes serialize again, and
 *   those bytes read back into pairs equal to the first and serialize to
 *   the same bytes (the round trip is stable after one pass).
 * - Read again into the container that holds the round trip's pairs, and
 *   into one that holds the pairs of the input accepted before (containers
 *   in use, the second with other content): the pairs equal the first
 *   read's. Bytes cut short read into a container in use are refused and
 *   leave it empty with its buffer freed, or read when the prefix is a
 *   container too.
 * - Refused bytes leave an empty container, also when read into one in
 *   use.
 * - Every heap block taken for an input is given back by its end, so a
 *   pair or optional block dropped on a read into a used container, or on
 *   a refusal, shows even where no leak checker runs. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "osapi/memory/Heap.h"
#include "pres/topicType/SerializedTypeContainer.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {

struct Container {
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq pairs;
    Container() { zephFuzzCheck(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_initialize(&pairs) == 1); }
    ~Container() { DDS_XTypes_TypeIdentifierTypeObjectPairSeq_finalize(&pairs); }
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;
    int32_t length() { return DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&pairs); }
    DDS_XTypes_TypeIdentifierTypeObjectPair *at(int32_t i)
    {
        return DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(&pairs, i);
    }
    bool read(const std::vector<uint8_t> &bytes)
    {
        return PRESTypeObjectV2_deserializeContainer(&pairs, (uint32_t)bytes.size(), bytes.data()) == 1;
    }
    void checkEmptied()
    {
        zephFuzzCheck(length() == 0);
        zephFuzzCheck(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_maximum(&pairs) == 0);
    }
};

/* The round trip's bytes of the input accepted before (outside the heap
 * whose blocks are counted). */
std::vector<uint8_t> g_previous;

bool samePairs(Container &a, Container &b)
{
    if (a.length() != b.length()) {
        return false;
    }
    for (int32_t i = 0; i < a.length(); ++i) {
        if (!DDS_XTypes_TypeIdentifierTypeObjectPair_equals(a.at(i), b.at(i))) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> write(Container &c)
{
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    zephFuzzCheck(PRESTypeObjectV2_serializeContainer(&c.pairs, &buffer, &length) == 1);
    std::vector<uint8_t> bytes(buffer, buffer + length);
    ORXOsapiHeap_freeBufferAligned(buffer);
    return bytes;
}

void checkInput(const std::vector<uint8_t> &input)
{
    Container first;
    if (!first.read(input)) {
        first.checkEmptied();
        return;
    }
    int32_t bad = -1;
    (void)PRESTypeObjectV2_verifyContainer(&first.pairs, &bad);
    const std::vector<uint8_t> once = write(first);
    Container second;
    zephFuzzCheck(second.read(once));
    zephFuzzCheck(samePairs(first, second));
    zephFuzzCheck(write(second) == once);

    /* The same bytes into containers in use. */
    zephFuzzCheck(second.read(input));
    zephFuzzCheck(samePairs(first, second));
    if (!g_previous.empty()) {
        Container other;
        zephFuzzCheck(other.read(g_previous));
        zephFuzzCheck(other.read(input));
        zephFuzzCheck(samePairs(first, other));
    }
    g_previous = once;
    /* Bytes cut short into the container in use: refused (a container is
     * whole or nothing) or, when a shorter prefix happens to be a
     * container too, read; either way nothing held is lost. */
    const std::vector<uint8_t> cut(input.begin(), input.begin() + (ptrdiff_t)(input.size() / 2));
    if (!second.read(cut)) {
        second.checkEmptied();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    /* The interpreter programs of the TypeObject v2 types live as long as
     * the process (a participant makes them when it starts). */
    zephFuzzCheck(ORXXCdrTypeObjectV2_createTypeObjectV2Programs() != 0);
    zephFuzzCheck(ORXXCdrTypeObjectV2_getTypeIdentifierTypeObjectPairSeqContainerPrograms() != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> input = size > 0 ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    const int64_t blocks = ORXOsapiHeap_getOutstandingBlockCount();
    checkInput(input);
    zephFuzzCheck(ORXOsapiHeap_getOutstandingBlockCount() == blocks);
    return 0;
}
