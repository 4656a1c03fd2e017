/* Fuzz target: a received datagram as the statistics classification and
 * the own-participant filter read it. The first byte picks where the
 * message is split into two buffers (as a gathered send hands it over) and
 * the second how many bytes count as received; every read must stay inside
 * those bytes. The datagram is copied into buffers of exactly its size so
 * the sanitizer sees any read past them. */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "log/common/Log.h"
#include "support/Fuzz.h"
#include "transport/udp/Udp.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ZEPH_Transport_Log_g_instrumentationMask = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const size_t split = data[0];
    const uint8_t cut = data[1];
    data += 2;
    size -= 2;
    const size_t first = split < size ? split : size;
    std::vector<char> a(data, data + first);
    std::vector<char> b(data + first, data + size);
    VRAKBuffer buffers[2] = {{(int32_t)a.size(), a.data()}, {(int32_t)b.size(), b.data()}};
    ZEPH_Transport_UDP_Property property{};
    property.gather_detailed_statistics = 1;
    property.ignore_own_participant_messages = 1;
    property.own_participant_guid_prefix[0] = 0x01020304;
    ZEPH_Transport_UDP_Statistics statistics{};
    const uint64_t bytes = cut == 0xFF ? size : (uint64_t)size * cut / 0xFF;
    for (int32_t direction = 0; direction < 2; ++direction) {
        int32_t drop = 0;
        ZEPH_Transport_UDP_parseMessageI(&statistics, &drop, buffers, 2, &property, bytes, 3,
                                         (uint32_t)(cut & 1u) + 7400, direction);
        ZEPH_Transport_UDP_parseMessageI(&statistics, nullptr, buffers, 1, &property, bytes, 1, 7400, direction);
    }
    return 0;
}
