/* Fuzz target: address texts and address lists from configuration, the
 * environment and peer lists. Whatever parses must print and parse back to
 * the same bytes; list counts and picks must agree. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/common/Log.h"
#include "support/Fuzz.h"
#include "transport/common/Address.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    /* Failure lines are expected by the thousand. */
    ZEPH_Transport_Log_g_instrumentationMask = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str(); /* cut at the first NUL, as a C caller sees it */

    unsigned char v4[4];
    if (ZEPH_Transport_v4Address_from_string(s, v4) > 0) {
        ZEPH_Transport_Address a{};
        memcpy(a.network_ordered_value + 12, v4, 4);
        char out[16];
        unsigned char back[4];
        if (!ZEPH_Transport_v4Address_to_string(&a, out, sizeof(out)) ||
            ZEPH_Transport_v4Address_from_string(out, back) <= 0 || memcmp(back, v4, 4) != 0) {
            abort();
        }
    }
    unsigned char v6[16];
    if (ZEPH_Transport_v6Address_from_string(s, v6)) {
        ZEPH_Transport_Address a{};
        memcpy(a.network_ordered_value, v6, 16);
        char out[72];
        unsigned char back[16];
        if (!ZEPH_Transport_v6Address_to_string(&a, out, sizeof(out)) ||
            !ZEPH_Transport_v6Address_from_string(out, back) || memcmp(back, v6, 16) != 0) {
            abort();
        }
    }
    ZEPH_Transport_Address any;
    (void)ZEPH_Transport_Address_from_string(&any, s);

    int32_t count = 0;
    const bool counted = ZEPH_Transport_get_number_of_addresses_in_string(&count, s) != 0;
    if (counted != 0 && count < 0) {
        abort();
    }
    char picked[48];
    for (int32_t index : {0, 1, count > 0 ? count - 1 : 0, count}) {
        if (ZEPH_Transport_get_address(picked, sizeof(picked), s, index)) {
            if (strnlen(picked, sizeof(picked)) >= sizeof(picked)) {
                abort();
            }
            if (counted && index >= count) {
                abort(); /* a pick beyond the count */
            }
        }
    }

    /* Two range ends: the text split at its first ';'. */
    const size_t cut = text.find(';');
    if (cut != std::string::npos) {
        const std::string start = text.substr(0, cut);
        const std::string end = text.substr(cut + 1);
        int32_t rangeSize = -1;
        char out[48];
        if (ZEPH_Transport_get_range_size(start.c_str(), end.c_str(), 0, 0, out, sizeof(out), &rangeSize)) {
            if (rangeSize < 1) {
                abort();
            }
        } else if (rangeSize != 0) {
            abort();
        }
    }
    return 0;
}
