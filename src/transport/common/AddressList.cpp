/* Address lists with ranges: counting the addresses a list denotes and
 * picking one by index. A list is split at "," on a heap copy of the text,
 * which is freed before every return; counts are signed 32-bit and a list
 * whose count would pass 2^31 - 1 is refused. */
#include <stdlib.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "osapi/utility/String.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"

namespace {

constexpr uint32_t ADDRESS_LIST_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_COMMON;
/* Room of the intermediate copies of range ends (terminator included). */
constexpr size_t RANGE_TEXT_SIZE = 40;
/* Most characters of the last group of an IPv6 range end. */
constexpr size_t RANGE_SUFFIX_LENGTH_MAX = 4;

uint32_t bigEndian32(const unsigned char *b) noexcept
{
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

/* An IPv6 range end split at its last ":" into prefix (with the ":") and the
 * value of the last group. */
struct V6RangeEnd {
    char prefix[RANGE_TEXT_SIZE];
    uint32_t value;
};

bool splitV6RangeEnd(V6RangeEnd *out, const char *text, const char *which) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_get_range_size";
    const char *separator = strrchr(text, ':');
    if (separator == nullptr) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME,
                                   ORX_LOG_FAILED_TO_FIND_TEMPLATE, "last separator in %s address (%s)", which, text);
        return false;
    }
    const size_t prefixLength = (size_t)(separator - text) + 1;
    if (prefixLength >= RANGE_TEXT_SIZE) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME,
                                   ORX_LOG_FAILED_TO_COPY_TEMPLATE, "prefix of %s address (%s) to intermediate buffer",
                                   which, text);
        return false;
    }
    const char *suffix = separator + 1;
    if (strlen(suffix) > RANGE_SUFFIX_LENGTH_MAX) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME,
                                   ORX_LOG_FAILED_TO_COPY_TEMPLATE, "suffix of %s address (%s) to intermediate buffer",
                                   which, text);
        return false;
    }
    memcpy(out->prefix, text, prefixLength);
    out->prefix[prefixLength] = '\0';
    out->value = 0;
    for (const char *p = suffix; *p != '\0'; ++p) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = (unsigned)(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = (unsigned)(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = (unsigned)(c - 'A' + 10);
        } else {
            /* A dotted tail cannot be a range end (nor reach here: > 4 characters). */
            return false;
        }
        out->value = out->value * 16 + digit;
    }
    return true;
}

bool fitsRangeBuffer(const char *text, const char *which) noexcept
{
    if (strlen(text) >= RANGE_TEXT_SIZE) {
        ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, "ZEPH_Transport_get_range_size",
                                   ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s address (%s) to intermediate buffer", which,
                                   text);
        return false;
    }
    return true;
}

/* True when the range holds wantedIndex and an output is asked for. */
bool wantsOutput(const char *output, int32_t countBefore, int32_t wantedIndex, int64_t size) noexcept
{
    return output != nullptr && wantedIndex >= countBefore && (int64_t)wantedIndex < (int64_t)countBefore + size;
}

bool logBufferCopyFailure() noexcept
{
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, "ZEPH_Transport_get_range_size",
                               ORX_LOG_FAILED_TO_COPY_TEMPLATE, "Address to buffer");
    return false;
}

/* The elements of a list, split at "," on a heap copy (a failed copy is
 * logged under the caller's name). */
class ListWalk {
public:
    ListWalk(const char *list, const char *method) noexcept : copy_(ORXOsapiUtility_strDuplicate(list))
    {
        if (copy_ == nullptr) {
            ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, method, ORX_LOG_ANY_FAILURE_s,
                                  "duplicate address list");
        }
    }
    ~ListWalk() { ORXOsapiHeap_freeString(copy_); }
    ListWalk(const ListWalk &) = delete;
    ListWalk &operator=(const ListWalk &) = delete;

    bool valid() const noexcept { return copy_ != nullptr; }

    /* The next element, trimmed, or null at the end. */
    char *next() noexcept
    {
        char *token = strtok_r(first_ ? copy_ : nullptr, ",", &save_);
        first_ = false;
        return token != nullptr ? ORXOsapiUtility_strTrim(token) : nullptr;
    }

private:
    char *copy_;
    char *save_ = nullptr;
    bool first_ = true;
};

/* For an element that opens a range ("[start"), reads the closing element
 * ("end]"): start and end point at the trimmed texts. False when the closing
 * element is missing or lacks "]". */
bool readRange(ListWalk &walk, char *opening, char **start, char **end) noexcept
{
    *start = ORXOsapiUtility_strTrim(opening + 1);
    char *closing = walk.next();
    if (closing == nullptr) {
        return false;
    }
    const size_t length = strlen(closing);
    if (length == 0 || closing[length - 1] != ']') {
        return false;
    }
    closing[length - 1] = '\0';
    *end = ORXOsapiUtility_strTrim(closing);
    return true;
}

bool isAddressText(const char *text) noexcept
{
    unsigned char bytes[16];
    return ZEPH_Transport_v4Address_from_string(text, bytes) > 0 ||
           ZEPH_Transport_v6Address_from_string(text, bytes) != 0;
}

} // namespace

extern "C" {

int32_t ZEPH_Transport_get_range_size(const char *start, const char *end, int32_t countBefore, int32_t wantedIndex,
                                      char *output, int32_t outputSize, int32_t *sizeOut) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_get_range_size";
    if (sizeOut != nullptr) {
        *sizeOut = 0;
    }
    if (start == nullptr || end == nullptr || sizeOut == nullptr || (output != nullptr && outputSize < 1)) {
        return 0;
    }
    unsigned char s4[4];
    unsigned char e4[4];
    if (ZEPH_Transport_v4Address_from_string(start, s4) > 0 && ZEPH_Transport_v4Address_from_string(end, e4) > 0) {
        if (!fitsRangeBuffer(start, "start") || !fitsRangeBuffer(end, "end")) {
            return 0;
        }
        const uint32_t s = bigEndian32(s4);
        const uint32_t e = bigEndian32(e4);
        if (s > e) {
            /* A reversed range denotes nothing, as for IPv6. */
            return 0;
        }
        const int64_t size = (int64_t)e - (int64_t)s + 1;
        if (size > INT32_MAX) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME,
                                       ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                                       "address range [%s, %s] holds more than %d addresses", start, end, INT32_MAX);
            return 0;
        }
        if (wantsOutput(output, countBefore, wantedIndex, size)) {
            const uint32_t a = s + (uint32_t)(wantedIndex - countBefore);
            if (ORXOsapiUtility_snprintf(output, (size_t)outputSize, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFFu,
                                         (a >> 8) & 0xFFu, a & 0xFFu) < 0) {
                return logBufferCopyFailure();
            }
        }
        *sizeOut = (int32_t)size;
        return 1;
    }
    unsigned char s16[16];
    unsigned char e16[16];
    if (ZEPH_Transport_v6Address_from_string(start, s16) && ZEPH_Transport_v6Address_from_string(end, e16)) {
        V6RangeEnd first;
        V6RangeEnd last;
        if (!splitV6RangeEnd(&first, start, "start") || !splitV6RangeEnd(&last, end, "end")) {
            return 0;
        }
        if (strcmp(first.prefix, last.prefix) != 0 || first.value >= last.value) {
            return 0;
        }
        const int64_t size = (int64_t)last.value - (int64_t)first.value + 1;
        if (wantsOutput(output, countBefore, wantedIndex, size)) {
            const uint32_t v = first.value + (uint32_t)(wantedIndex - countBefore);
            if (ORXOsapiUtility_snprintf(output, (size_t)outputSize, "%s%04x", first.prefix, v) < 0) {
                return logBufferCopyFailure();
            }
        }
        *sizeOut = (int32_t)size;
        return 1;
    }
    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME,
                               ORX_LOG_CONFIG_FAILURE_TEMPLATE, "%s",
                               "Input start and end addresses strings must be in the ipv4 or ipv6 "
                               "format");
    return 0;
}

int32_t ZEPH_Transport_get_number_of_addresses_in_string(int32_t *count, const char *list) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_get_number_of_addresses_in_string";
    if (count == nullptr) {
        return 0;
    }
    *count = 0;
    if (list == nullptr) {
        return 0;
    }
    ListWalk walk(list, METHOD_NAME);
    if (!walk.valid()) {
        return 0;
    }
    int64_t total = 0;
    for (char *element = walk.next(); element != nullptr; element = walk.next()) {
        if (element[0] == '[') {
            char *start = nullptr;
            char *end = nullptr;
            if (!readRange(walk, element, &start, &end)) {
                ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                      "expected ]");
                return 0;
            }
            int32_t size = 0;
            if (!ZEPH_Transport_get_range_size(start, end, 0, -1, nullptr, 0, &size)) {
                ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME,
                                           ORX_LOG_FAILED_TO_GET_TEMPLATE, "address range size");
                return 0;
            }
            total += size;
        } else {
            if (!isAddressText(element)) {
                ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                      "the addresses must be in the ipv4 or ipv6 format");
                return 0;
            }
            ++total;
        }
        if (total > INT32_MAX) {
            ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME,
                                       ORX_LOG_CONFIG_FAILURE_TEMPLATE, "address list holds more than %d addresses",
                                       INT32_MAX);
            return 0;
        }
    }
    *count = (int32_t)total;
    return 1;
}

int32_t ZEPH_Transport_get_address(char *output, int32_t outputSize, const char *list, int32_t index) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_get_address";
    if (output == nullptr || outputSize < 1 || list == nullptr || index < 0) {
        return 0;
    }
    ListWalk walk(list, METHOD_NAME);
    if (!walk.valid()) {
        return 0;
    }
    int64_t running = 0;
    for (char *element = walk.next(); element != nullptr; element = walk.next()) {
        if (element[0] == '[') {
            char *start = nullptr;
            char *end = nullptr;
            if (!readRange(walk, element, &start, &end)) {
                ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME,
                                           ORX_LOG_FAILED_TO_PARSE_TEMPLATE, "%s", "Address list, expected \"]\"");
                return 0;
            }
            int32_t size = 0;
            /* running <= index here, so it fits 32 bits. */
            if (!ZEPH_Transport_get_range_size(start, end, (int32_t)running, index, output, outputSize, &size)) {
                ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME,
                                           ORX_LOG_FAILED_TO_GET_TEMPLATE, "Address range size");
                return 0;
            }
            running += size;
            if (index < running) {
                return 1;
            }
        } else {
            if (running == index) {
                const size_t length = strlen(element);
                if (length >= (size_t)outputSize) {
                    ZEPH_TransportLog_paramMsg(ORX_LOG_BIT_ERROR, ADDRESS_LIST_SUB, nullptr, METHOD_NAME,
                                               ORX_LOG_FAILED_TO_COPY_TEMPLATE, "Address");
                    return 0;
                }
                memcpy(output, element, length + 1);
                return 1;
            }
            ++running;
        }
    }
    return 0;
}

} // extern "C"
