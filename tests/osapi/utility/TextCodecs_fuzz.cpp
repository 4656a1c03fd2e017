/* Fuzz target: hexadecimal and Base64 texts from configuration and peers.
 * Byte 0 picks the decoder (bit 0: Base64, else hex) and, for hex, the
 * room in bytes (bits 1-7); the rest is the text, read with no terminator
 * beyond its end. Output buffers are heap blocks of exactly the room the
 * decoder's contract names, so a write past it shows. What decodes must
 * encode back to text that decodes to the same bytes (Base64, both
 * alphabets) or to the same digits (hex, any case); what hex refuses must
 * hold a character that is no digit. */
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "osapi/utility/Math.h"
#include "osapi/utility/Stdio.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

std::vector<uint8_t> decodeBase64(const char *text, uint32_t length, bool *ok)
{
    const uint32_t room = ORXOsapiUtility_getDecodedBase64MaxLength(length);
    std::vector<uint8_t> out(room > 0 ? room : 1);
    out.shrink_to_fit();
    const int32_t n = ORXOsapiUtility_base64Decode(out.data(), text, length);
    *ok = n >= 0;
    if (n < 0) {
        return {};
    }
    zephFuzzCheck((uint32_t)n <= room);
    out.resize((size_t)n);
    return out;
}

void checkBase64(const std::string &text)
{
    bool ok = false;
    const std::vector<uint8_t> bytes = decodeBase64(text.data(), (uint32_t)text.size(), &ok);
    if (!ok) {
        return;
    }
    const uint32_t encodedLength = ORXOsapiUtility_getEncodedBase64Length((uint32_t)bytes.size());
    for (int urlSafe = 0; urlSafe < 2; ++urlSafe) {
        std::string encoded(encodedLength, '\0');
        if (urlSafe) {
            zephFuzzCheck(ORXOsapiUtility_base64UrlEncode(encoded.data(), bytes.data(), (uint32_t)bytes.size()) == 1);
        } else {
            zephFuzzCheck(ORXOsapiUtility_base64Encode(encoded.data(), bytes.data(), (uint32_t)bytes.size()) == 1);
        }
        bool again = false;
        const std::vector<uint8_t> back = decodeBase64(encoded.data(), (uint32_t)encoded.size(), &again);
        zephFuzzCheck(again && back == bytes);
    }
}

void checkHex(const std::string &text, size_t room)
{
    std::vector<uint8_t> bytes(room > 0 ? room : 1);
    bytes.shrink_to_fit();
    size_t count = 12345;
    const int32_t ok = ORXOsapiUtility_parseHexString(text.c_str(), room > 0 ? bytes.data() : nullptr, room, &count);
    /* The digits it reads: pairs up to the first NUL, at most room of them. */
    const size_t textLength = strlen(text.c_str());
    const size_t pairs = textLength / 2 < room ? textLength / 2 : room;
    bool allDigits = true;
    for (size_t i = 0; i < 2 * pairs; ++i) {
        allDigits = allDigits && isxdigit((unsigned char)text[i]) != 0;
    }
    zephFuzzCheck((ok == 1) == allDigits);
    if (!ok) {
        return;
    }
    zephFuzzCheck(count == pairs);
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        zephFuzzCheck(kDigits[bytes[i] >> 4] == tolower((unsigned char)text[2 * i]));
        zephFuzzCheck(kDigits[bytes[i] & 0xF] == tolower((unsigned char)text[2 * i + 1]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if ((data[0] & 1) != 0) {
        checkBase64(text);
    } else {
        checkHex(text, data[0] >> 1);
    }
    return 0;
}
