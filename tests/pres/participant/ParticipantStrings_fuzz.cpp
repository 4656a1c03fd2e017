/* Fuzz target: the string walks that peers' data reach - partition lists
 * through the persistence-synchronization test and name patterns over a
 * packed alias sequence. Input: one byte that splits the rest into two
 * parts, then the parts; the first serves as partition A and as the
 * pattern, the second as partition B and as the aliases, with lengths and
 * maxima that need not agree with the bytes. No input may read outside the
 * parts (AddressSanitizer) or crash. */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "pres/participant/PartitionTable.h"
#include "pres/participant/StringTable.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const size_t split = size > 1 ? data[0] % size : 0;
    std::vector<char> first(data + 1, data + 1 + (split > 0 ? split - 1 : 0));
    std::vector<char> second(data + 1 + first.size(), data + size);
    /* Exactly sized heap copies, so that a read past a part is seen. */
    char *a = new char[first.size() + 1];
    char *b = new char[second.size() + 1];
    std::copy(first.begin(), first.end(), a); /* a part may be empty: no memcpy from null */
    std::copy(second.begin(), second.end(), b);
    a[first.size()] = '\0';
    b[second.size()] = '\0';
    const uint32_t lengthA = (uint32_t)first.size();
    const uint32_t lengthB = (uint32_t)second.size();
    const PRESPartitionDescriptor da = {lengthA + 1, lengthA, a};
    const PRESPartitionDescriptor db = {lengthB, lengthB, b}; /* capacity without the NUL */
    (void)PRESQosTable_hasPersistenceSyncMatchingPartition(&da, &db);
    (void)PRESQosTable_hasPersistenceSyncMatchingPartition(&db, &da);
    const PRESSequenceString aliases = {lengthB, lengthB + 7, b}; /* length beyond the maximum */
    (void)PRESParticipant_fnMatchAnyString(a, "name", &aliases);
    const PRESSequenceString exact = {lengthB + 1, lengthB, b};
    (void)PRESParticipant_fnMatchAnyString(a, nullptr, &exact);
    delete[] a;
    delete[] b;
    return 0;
}
