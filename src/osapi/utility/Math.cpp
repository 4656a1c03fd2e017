/* Numeric utilities of the OS layer.
 *
 * State: only the pseudo-random generator has any, and it is per thread
 * (RandState below, thread_local): each thread seeds and draws its own
 * sequence without a lock, and a thread that never seeds gets a seed of its
 * own on its first draw. A process-wide generator under a lock would make
 * every thread's draws depend on every other thread's, and re-seeding a
 * shared generator from the time whenever a thread starts would hand threads
 * started in the same second the same sequence.
 *
 * Everything else is a pure function of its arguments.
 */
#include "osapi/utility/Math.h"

#include <errno.h>
#include <float.h>
#include <math.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include "log/common/Log.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Utility_impl.h"

namespace {

constexpr uint32_t kUtilitySubmodule = ORX_OSAPI_SUBMODULE_MASK_UTILITY;

/* ---- Pseudo-random generator ---------------------------------------------
 * The classic linear congruential generator of the C runtime whose rand()
 * yields 0 to 32767: state = state * 214013 + 2531011, result bits 16..30. */
struct RandState {
    uint32_t state;
    int32_t seeded;
};

thread_local RandState tls_rand = {0, 0};

/* Serial of automatic seeds, so that two threads seeding in the same second
 * (or a thread reusing an exited thread's id) still get different seeds. */
std::atomic<uint32_t> g_seedSerial{0};

uint32_t mixSeed(uint32_t x) noexcept
{
    /* A 32-bit finaliser: spreads every input bit over the whole word. */
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

void seedFromTime() noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiUtility_srand";
    struct timespec now = {0, 0};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kUtilitySubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_GET_TEMPLATE, "epoch timestamp");
    }
    const uint32_t serial = g_seedSerial.fetch_add(1, std::memory_order_relaxed);
    const uint32_t seed =
        static_cast<uint32_t>(now.tv_sec) ^ mixSeed(serial * 0x9E3779B9u + static_cast<uint32_t>(getpid()));
    tls_rand.state = seed;
    tls_rand.seeded = 1;
}

/* 0 to 32767 from the calling thread's generator. */
uint32_t drawRaw() noexcept
{
    if (!tls_rand.seeded) {
        seedFromTime();
    }
    tls_rand.state = tls_rand.state * 214013u + 2531011u;
    return (tls_rand.state >> 16) & 0x7FFFu;
}

/* ---- CRC-32 tables ---------------------------------------------------------
 * Slicing-by-8 over the reflected polynomial 0xEDB88320: table[0] is the
 * byte-wise table; table[k][i] is the CRC of byte i followed by k zero bytes,
 * so eight table look-ups advance the register by eight bytes at once. */
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables makeCrcTables()
{
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        }
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (size_t k = 1; k < 8; ++k) {
            const uint32_t prev = t[k - 1][i];
            t[k][i] = (prev >> 8) ^ t[0][prev & 0xFFu];
        }
    }
    return t;
}

constexpr CrcTables kCrcTables = makeCrcTables();
static_assert(kCrcTables[0][1] == 0x77073096u, "CRC-32 table of polynomial 0xEDB88320");
static_assert(std::endian::native == std::endian::little, "the 8-byte CRC step reads words in little-endian order");

inline uint32_t loadLe32(const unsigned char *p) noexcept
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

/* ---- Base64 --------------------------------------------------------------- */
constexpr char kBase64Std[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

/* Decoding table of both alphabets; -1 for any other character. */
constexpr std::array<int8_t, 256> makeBase64DecodeTable()
{
    std::array<int8_t, 256> t{};
    for (auto &v : t) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        t[static_cast<unsigned char>(kBase64Std[i])] = static_cast<int8_t>(i);
        t[static_cast<unsigned char>(kBase64Url[i])] = static_cast<int8_t>(i);
    }
    return t;
}

constexpr std::array<int8_t, 256> kBase64Decode = makeBase64DecodeTable();

int32_t base64EncodeWith(char *text, const void *data, uint32_t length, const char *alphabet,
                         const char *method) noexcept
{
    if (text == nullptr || (data == nullptr && length != 0)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kUtilitySubmodule, nullptr, method,
                   ORX_LOG_BAD_PARAMETER_s, text == nullptr ? "text" : "data");
        return 0;
    }
    const unsigned char *in = static_cast<const unsigned char *>(data);
    char *out = text;
    uint32_t i = 0;
    for (; length - i >= 3; i += 3) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        *out++ = alphabet[(v >> 18) & 0x3F];
        *out++ = alphabet[(v >> 12) & 0x3F];
        *out++ = alphabet[(v >> 6) & 0x3F];
        *out++ = alphabet[v & 0x3F];
    }
    const uint32_t rest = length - i;
    if (rest != 0) {
        uint32_t v = uint32_t(in[i]) << 16;
        if (rest == 2) {
            v |= uint32_t(in[i + 1]) << 8;
        }
        *out++ = alphabet[(v >> 18) & 0x3F];
        *out++ = alphabet[(v >> 12) & 0x3F];
        *out++ = rest == 2 ? alphabet[(v >> 6) & 0x3F] : '=';
        *out++ = '=';
    }
    return 1;
}

} // namespace

extern "C" {

/* ---- Powers and logarithms ---------------------------------------------- */

uint32_t ORXOsapiUtility_pow2(int32_t n) noexcept
{
    if (n <= 0) {
        return 1u;
    }
    if (n >= 32) {
        return 0u;
    }
    return 1u << n;
}

uint32_t ORXOsapiUtility_log2(uint32_t value, int32_t roundDown) noexcept
{
    if (value == 0) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kUtilitySubmodule, nullptr, __func__,
                   ORX_LOG_PRECONDITION_FAILURE_s, "log2 algorithm for an input of 0 is undefined");
        return 0u;
    }
    const uint32_t floorLog = 31u - static_cast<uint32_t>(std::countl_zero(value));
    if ((value & (value - 1u)) == 0u || roundDown) {
        return floorLog;
    }
    return floorLog + 1u;
}

uint32_t ORXOsapiUtility_getLeastSignificantEnabledBit(uint32_t x) noexcept { return x & (0u - x); }

/* ---- Random numbers ------------------------------------------------------ */

void ORXOsapiUtility_srandWithSeed(uint32_t seed) noexcept
{
    tls_rand.state = seed;
    tls_rand.seeded = 1;
}

void ORXOsapiUtility_srand(void) noexcept { seedFromTime(); }

int32_t ORXOsapiUtility_rand(void) noexcept
{
    /* 32767 folds onto 1, so the result is never 0. */
    return static_cast<int32_t>(drawRaw() % 32767u + 1u);
}

int32_t ORXOsapiUtility_randRange(int32_t minimum, int32_t maximum) noexcept
{
    const int64_t span = static_cast<int64_t>(maximum) - static_cast<int64_t>(minimum);
    const double r = static_cast<double>(ORXOsapiUtility_rand());
    /* r / 32767 lies in (0, 1], so the result stays between the bounds. */
    const double step = std::round(r / 32767.0 * static_cast<double>(span));
    return static_cast<int32_t>(static_cast<int64_t>(minimum) + static_cast<int64_t>(step));
}

int32_t ORXOsapiUtility_getRandomBytes(void *bytes, size_t count, int32_t nonBlocking) noexcept
{
    if (bytes == nullptr && count != 0) {
        return 0;
    }
    unsigned char *out = static_cast<unsigned char *>(bytes);
    size_t got = 0;
    while (got < count) {
        /* Blocks (without GRND_NONBLOCK) only until the kernel's pool is first
         * initialised at boot; a short or interrupted read is retried. */
        const ssize_t n = getrandom(out + got, count - got, nonBlocking ? GRND_NONBLOCK : 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        got += static_cast<size_t>(n);
    }
    return 1;
}

int32_t ORXOsapiUtility_randSecure(uint32_t *value) noexcept
{
    if (value == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kUtilitySubmodule, nullptr, __func__,
                   ORX_LOG_BAD_PARAMETER_s, "value");
        return -1;
    }
    unsigned char bytes[sizeof(uint32_t)];
    if (!ORXOsapiUtility_getRandomBytes(bytes, sizeof bytes, 0)) {
        const int err = errno;
        char text[128];
        const char *errText = ORXOsapiUtility_getErrorString(text, sizeof text, err);
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kUtilitySubmodule, nullptr, __func__,
                   ORX_LOG_OS_FAILURE_sXs, "getrandom", err, errText);
        return -1;
    }
    memcpy(value, bytes, sizeof bytes);
    return 0;
}

int32_t ORXOsapiUtility_getRandomUUID(char *buffer, size_t size) noexcept
{
    if (buffer == nullptr || size < ORX_OSAPI_UTILITY_UUID_STRING_SIZE) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kUtilitySubmodule, nullptr, __func__,
                        ORX_LOG_FAILED_TO_CONVERT_TEMPLATE, "Random UUID to string");
        return 0;
    }
    unsigned char bytes[16];
    for (size_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<unsigned char>(ORXOsapiUtility_rand() & 0xFF);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); /* version 4 */
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); /* RFC 4122 variant */

    static const char kHex[] = "0123456789abcdef";
    char *out = buffer;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *out++ = '-';
        }
        *out++ = kHex[bytes[i] >> 4];
        *out++ = kHex[bytes[i] & 0x0F];
    }
    *out = '\0';
    return 1;
}

/* ---- Floating point ------------------------------------------------------ */

int32_t ORXOsapiUtility_isnan(double value) noexcept { return std::isnan(value) ? 1 : 0; }

int32_t ORXOsapiUtility_isnanf(float value) noexcept { return std::isnan(value) ? 1 : 0; }

int32_t ORXOsapiUtility_isinf(double value) noexcept { return std::isinf(value) ? 1 : 0; }

int32_t ORXOsapiUtility_isinff(float value) noexcept { return std::isinf(value) ? 1 : 0; }

int32_t ORXOsapiUtility_isDoubleToFloatSafe(double value) noexcept
{
    if (std::isnan(value)) {
        return 0;
    }
    const double magnitude = std::fabs(value);
    if (magnitude < static_cast<double>(FLT_MIN) || magnitude > static_cast<double>(FLT_MAX)) {
        return 0;
    }
    return 1;
}

/* ---- Linear mapping ------------------------------------------------------ */

int64_t ORXOsapiUtility_linearNormalization(int64_t value, int64_t inMinimum, int64_t inMaximum, int64_t outMinimum,
                                            int64_t outMaximum) noexcept
{
    if (inMinimum == inMaximum || value < inMinimum || value > inMaximum) {
        /* The sum is taken wider than 64 bits so that it cannot overflow; the
         * halved result always fits again. */
        const __int128 sum = static_cast<__int128>(outMinimum) + outMaximum;
        return static_cast<int64_t>(sum / 2);
    }
    /* Here inMinimum < inMaximum. The 16.16 fixed-point step
     * ((|d| * 65536) / range) / 65536 equals |d| / range in exact integer
     * arithmetic; the product is formed in 128 bits so that it never wraps,
     * and the quotient is at most |outMaximum - outMinimum|, so the result
     * lies between the output bounds. */
    const uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(inMinimum);
    const uint64_t range = static_cast<uint64_t>(inMaximum) - static_cast<uint64_t>(inMinimum);
    const bool ascending = outMaximum > outMinimum;
    const uint64_t outSpan = ascending ? static_cast<uint64_t>(outMaximum) - static_cast<uint64_t>(outMinimum)
                                       : static_cast<uint64_t>(outMinimum) - static_cast<uint64_t>(outMaximum);
    const unsigned __int128 magnitude = static_cast<unsigned __int128>(offset) * outSpan;
    const uint64_t q = static_cast<uint64_t>(magnitude / range);
    if (ascending && q > 0) {
        return static_cast<int64_t>(static_cast<uint64_t>(outMinimum) + q);
    }
    return static_cast<int64_t>(static_cast<uint64_t>(outMinimum) - q);
}

/* ---- Saturating arithmetic ----------------------------------------------- */

uint32_t ORXOsapiUtility_uInt32PlusN(uint32_t a, uint32_t b) noexcept
{
    uint32_t r;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<uint32_t>::max() : r;
}

uint32_t ORXOsapiUtility_uInt32MinusN(uint32_t a, uint32_t b) noexcept { return b > a ? 0u : a - b; }

int32_t ORXOsapiUtility_int32PlusN(int32_t a, int32_t b) noexcept
{
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    }
    return r;
}

int32_t ORXOsapiUtility_int32MinusN(int32_t a, int32_t b) noexcept
{
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) {
        return b < 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    }
    return r;
}

int64_t ORXOsapiUtility_int64PlusN(int64_t a, int64_t b) noexcept
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return r;
}

int64_t ORXOsapiUtility_int64MinusN(int64_t a, int64_t b) noexcept
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) {
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return r;
}

/* ---- CRC-32 -------------------------------------------------------------- */

uint32_t ORXOsapiUtility_crc32(const void *data, uint32_t length, uint32_t previous) noexcept
{
    if (data == nullptr) {
        if (length != 0) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kUtilitySubmodule, nullptr, __func__,
                       ORX_LOG_BAD_PARAMETER_s, "data");
        }
        return previous;
    }
    const unsigned char *p = static_cast<const unsigned char *>(data);
    const auto &t = kCrcTables;
    uint32_t crc = ~previous;
    while (length >= 8) {
        const uint32_t one = loadLe32(p) ^ crc;
        const uint32_t two = loadLe32(p + 4);
        crc = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24] ^
              t[3][two & 0xFF] ^ t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
        p += 8;
        length -= 8;
    }
    while (length-- != 0) {
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    }
    return ~crc;
}

/* ---- Base64 --------------------------------------------------------------- */

uint32_t ORXOsapiUtility_getEncodedBase64Length(uint32_t n) noexcept
{
    return static_cast<uint32_t>((static_cast<uint64_t>(n) * 4u / 3u + 3u) & ~static_cast<uint64_t>(3));
}

uint32_t ORXOsapiUtility_getDecodedBase64MaxLength(uint32_t n) noexcept
{
    return static_cast<uint32_t>(static_cast<uint64_t>(n) * 3u / 4u);
}

int32_t ORXOsapiUtility_base64Encode(char *text, const void *data, uint32_t length) noexcept
{
    return base64EncodeWith(text, data, length, kBase64Std, __func__);
}

int32_t ORXOsapiUtility_base64UrlEncode(char *text, const void *data, uint32_t length) noexcept
{
    return base64EncodeWith(text, data, length, kBase64Url, __func__);
}

int32_t ORXOsapiUtility_base64Decode(void *data, const char *text, uint32_t length) noexcept
{
    if (data == nullptr || text == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kUtilitySubmodule, nullptr, __func__,
                   ORX_LOG_BAD_PARAMETER_s, data == nullptr ? "data" : "text");
        return -1;
    }
    unsigned char *out = static_cast<unsigned char *>(data);
    uint64_t written = 0;
    uint32_t group = 0; /* sextets gathered, most recent in the low bits */
    uint32_t inGroup = 0;
    uint32_t i = 0;
    for (; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\0' || c == '=') {
            break;
        }
        const int8_t v = kBase64Decode[c];
        if (v < 0) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kUtilitySubmodule, nullptr, __func__,
                            ORX_LOG_FAILED_TO_DECODE_TEMPLATE, "Base64 text: character %u at offset %u is not Base64",
                            unsigned(c), i);
            return -1;
        }
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++inGroup == 4) {
            out[written++] = static_cast<unsigned char>(group >> 16);
            out[written++] = static_cast<unsigned char>(group >> 8);
            out[written++] = static_cast<unsigned char>(group);
            group = 0;
            inGroup = 0;
        }
    }
    switch (inGroup) {
    case 0: break;
    case 2: /* 12 bits: one byte */ out[written++] = static_cast<unsigned char>(group >> 4); break;
    case 3: /* 18 bits: two bytes */
        out[written++] = static_cast<unsigned char>(group >> 10);
        out[written++] = static_cast<unsigned char>(group >> 2);
        break;
    default: /* a single character carries only 6 of a byte's 8 bits */
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kUtilitySubmodule, nullptr, __func__,
                        ORX_LOG_FAILED_TO_DECODE_TEMPLATE, "Base64 text: a lone character ends the text at offset %u",
                        i);
        return -1;
    }
    if (written > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        /* Unreachable below 2.8 GB of text; the count must not turn negative. */
        return -1;
    }
    return static_cast<int32_t>(written);
}

/* ---- Intrusive lists ----------------------------------------------------- */

void ORXOsapiList_unlink(struct ORXOsapiList *list, struct ORXOsapiListNode *node) noexcept
{
    if (list == nullptr || node == nullptr) {
        return;
    }
    if (node->next == nullptr && node->previous == nullptr) {
        /* Without links a node is either the only node or not in the list. */
        if (list->tail == node) {
            list->head = nullptr;
            list->tail = nullptr;
        }
        return;
    }
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    }
    if (node->next != nullptr) {
        node->next->previous = node->previous;
    }
    if (list->head == node) {
        list->head = node->next;
    }
    if (list->tail == node) {
        list->tail = node->previous;
    }
    node->next = nullptr;
    node->previous = nullptr;
}

} /* extern "C" */
