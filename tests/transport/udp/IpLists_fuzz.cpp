/* Fuzz target: interface allow/deny list entries from configuration,
 * matched against interface address texts and names. The input is split at
 * '\n' into the text and the list entries. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/Fuzz.h"
#include "transport/udp/IpTransport.h"

// Drives the IPv6 text expansion and the interface list matching with arbitrary lines, and aborts
// when a result breaks their contract. Logging is switched off once, before the first input. Each
// input is then split, its parts are expanded with and without wildcards, and the first part is
// matched against the others for both families.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ZEPH_Transport_Log_g_instrumentationMask = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t cut = input.find('\n', start);
        // With no newline left, npos as the length takes the rest of the input. After eight parts
        // the remainder is ignored.
        parts.push_back(input.substr(start, cut == std::string::npos ? cut : cut - start));
        if (cut == std::string::npos || parts.size() == 8) {
            break;
        }
        start = cut + 1;
    }
    for (const std::string &p : parts) {
        for (int32_t wildcards = 0; wildcards < 2; ++wildcards) {
            char out[ZEPH_TRANSPORT_IP_EXPANDED_ADDRESS_SIZE + 8];
            // The fill byte marks the spare bytes behind the permitted size, so a write past it
            // shows.
            memset(out, 0x7F, sizeof(out));
            if (ZEPH_Transport_IP_expandIPv6Address(out, nullptr, p.c_str(), wildcards)) {
                if (strnlen(out, sizeof(out)) >= ZEPH_TRANSPORT_IP_EXPANDED_ADDRESS_SIZE ||
                    out[ZEPH_TRANSPORT_IP_EXPANDED_ADDRESS_SIZE] != 0x7F) {
                    abort(); /* written past the 40 bytes */
                }
            }
        }
    }
    std::vector<char *> list;
    // The pointers borrow from parts, which must not change from here on.
    for (size_t i = 1; i < parts.size(); ++i) {
        list.push_back(parts[i].data());
    }
    for (int32_t family = 1; family <= 2; ++family) {
        // The call has to overwrite this: a position is 1-based, and 0 means no match.
        uint16_t position = 0xFFFF;
        const int32_t found = ZEPH_Transport_IP_isAddressContainedInList(&position, parts[0].c_str(), list.data(),
                                                                         (int32_t)list.size(), family);
        if ((found != 0) != (position != 0) || position > list.size()) {
            abort();
        }
    }
    return 0;
}
