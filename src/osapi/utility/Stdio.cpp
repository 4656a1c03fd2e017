/* Bounded formatting, strict text-to-number conversion and number-to-text.
 *
 * Stateless apart from the two constant tables of byte texts. glibc's
 * vsnprintf returns the length the whole output would need; the callers of
 * this module test for -1 on truncation, so that result is mapped here.
 * long is 64-bit on this platform, so the 32-bit conversions parse with the
 * 64-bit routines and check the 32-bit range themselves.
 */
#include "osapi/utility/Stdio.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>

#include "log/common/Log.h"
#include "osapi/utility/Utility_impl.h"

namespace {

/* ---- Conversion failure messages ----------------------------------------- */

#define STDIO_CONVERT_WARNING(METHOD, FORMAT, ...)                                                                     \
    ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr, \
                    (METHOD), ORX_LOG_FAILED_TO_CONVERT_TEMPLATE, FORMAT, __VA_ARGS__)

// Passing a null pointer to %s is undefined, so messages that can be reached with a null text go
// through this substitute.
inline const char *printable(const char *text) noexcept { return text != nullptr ? text : "(null)"; }

/* A minus sign after optional white space, as strtoul would accept it. */
bool hasMinusSign(const char *text) noexcept
{
    // The cast is needed because isspace is undefined for a negative char, which bytes above 127
    // become where char is signed.
    while (isspace((unsigned char)*text)) {
        ++text;
    }
    return *text == '-';
}

// Outcome of parseInt64: noDigit means nothing was consumed, range means the number does not fit
// 64 bits. strtolWithBase also turns ok into range when the value does not fit 32 bits.
enum class Parse { ok, noDigit, range };

/* 64-bit signed parse; *end set in every case. */
Parse parseInt64(const char *text, int base, int64_t *value, const char **end) noexcept
{
    char *e = nullptr;
    // strtoll sets errno on failure but does not clear it on success, so an ERANGE left by an
    // earlier call would be taken for an overflow of this text.
    errno = 0;
    long long v = strtoll(text, &e, base);
    *end = e;
    // An end pointer that did not move means no digit was found, as for "" or "abc". The returned
    // 0 alone could not tell this from a real "0".
    if (e == text) {
        return Parse::noDigit;
    }
    // On overflow strtoll returns the nearest limit. That clamped number is not passed on, and
    // *value keeps what the caller put there.
    if (errno == ERANGE) {
        return Parse::range;
    }
    *value = (int64_t)v;
    return Parse::ok;
}

/* ---- Byte tables ----------------------------------------------------------- */

template <size_t W>
struct ByteText {
    // W counts the sign and the terminator: "255" needs 4 bytes, "-128" needs 5.
    char text[W];
};

// Writes value left-aligned and terminated. Digits come out lowest first, so they are collected
// and then copied backwards: -128 collects 8, 2, 1 and writes '-', 1, 2, 8. The scratch array
// limits this to values of at most four digits; the tables pass -128 to 255.
constexpr void writeDecimal(char *out, int value) noexcept
{
    char digits[4] = {};
    int n = 0;
    unsigned magnitude = value < 0 ? (unsigned)(-value) : (unsigned)value;
    // The body runs once even for 0, which therefore gives "0" and not an empty text.
    do {
        digits[n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int at = 0;
    if (value < 0) {
        out[at++] = '-';
    }
    while (n > 0) {
        out[at++] = digits[--n];
    }
    out[at] = '\0';
}

// Entry i holds the text of i, so a uint8_t indexes the table directly and cannot run past its 256
// entries.
constexpr std::array<ByteText<4>, 256> makeUint8Table() noexcept
{
    std::array<ByteText<4>, 256> table{};
    for (int i = 0; i < 256; ++i) {
        writeDecimal(table[(size_t)i].text, i);
    }
    return table;
}

/* Indexed by the byte's bits: 0..127, then -128..-1. */
constexpr std::array<ByteText<5>, 256> makeInt8Table() noexcept
{
    std::array<ByteText<5>, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // Indexes from 128 up stand for the negative bytes with the same bits: 128 gives "-128",
        // 200 gives "-56" and 255 gives "-1".
        writeDecimal(table[(size_t)i].text, i < 128 ? i : i - 256);
    }
    return table;
}

// Both tables are built at compile time and have static storage, so the pointers handed out by
// uint8ToStr and int8ToStr stay valid for the whole run and can be shared between threads without
// a lock.
constexpr std::array<ByteText<4>, 256> kUint8Text = makeUint8Table();
constexpr std::array<ByteText<5>, 256> kInt8Text = makeInt8Table();

/* Right-aligned decimal text of magnitude (with a minus sign) ending in the
 * buffer's last byte; NULL when size is below minimum. */
char *writeRightAligned(char *buffer, size_t size, size_t minimum, uint64_t magnitude, bool negative) noexcept
{
    // minimum covers the longest text of the caller's type. The check is what keeps the backward
    // writes below from passing the start of the buffer, since the loop itself has no bound test.
    if (buffer == nullptr || size < minimum) {
        return nullptr;
    }
    // Filling from the end needs no digit count or reversal. In a 12-byte buffer, 42 puts the
    // terminator at index 11, '2' at 10 and '4' at 9; indexes 0 to 8 are left as they were.
    char *p = buffer + size - 1;
    *p = '\0';
    do {
        *--p = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        *--p = '-';
    }
    // This is usually not the start of the buffer, so a caller must use the returned pointer and
    // not buffer as the text.
    return p;
}

// Negates in unsigned arithmetic, because -INT64_MIN overflows int64_t. Modulo 2^64 the
// subtraction gives exactly 2^63 for it.
inline uint64_t magnitudeOf(int64_t value) noexcept { return value < 0 ? 0u - (uint64_t)value : (uint64_t)value; }

/* ---- Float formatter --------------------------------------------------------
 * Fixed significant digits P with a cut-off E below which a value prints as
 * 0. The fixed form's fraction is rounded exactly from the binary value; the
 * scientific form extracts digits by repeated multiplication and so can be
 * off in the last digit or two. */

/* Appends to a caller buffer, keeping the last byte for the terminator. */
struct Writer {
    // The buffer belongs to the caller, and size must be at least 1 because finish() writes one
    // byte in any case. floatToStr and doubleToStr check this before formatReal builds a Writer.
    char *buffer;
    size_t size;
    size_t at;

    void put(char c) noexcept
    {
        // Characters that do not fit are dropped without a signal. With size 4 three are stored,
        // at stays at 3, and index 3 is left for the terminator.
        if (at + 1 < size) {
            buffer[at++] = c;
        }
    }
    void puts(const char *s) noexcept
    {
        while (*s != '\0') {
            put(*s++);
        }
    }
    void putDecimal(uint64_t value) noexcept
    {
        // The largest 64-bit value has 20 digits, so the array cannot overflow.
        char digits[21];
        int n = 0;
        do {
            digits[n++] = (char)('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) {
            put(digits[--n]);
        }
    }
    // Must be the last call on each path out of formatReal, as put() does not terminate the text.
    void finish() noexcept { buffer[at < size ? at : size - 1] = '\0'; }
};

// Indexed by the number of fraction digits k, which runs from 0 to the precision. A precision
// above 17 would need longer tables here and in kPowersOf10, and a new look at the 2^93 bound in
// scaledFraction.
constexpr uint64_t kPowersOf5[18] = {1u,         5u,          25u,         125u,         625u,          3125u,
                                     15625u,     78125u,      390625u,     1953125u,     9765625u,      48828125u,
                                     244140625u, 1220703125u, 6103515625u, 30517578125u, 152587890625u, 762939453125u};

constexpr uint64_t kPowersOf10[18] = {1u,
                                      10u,
                                      100u,
                                      1000u,
                                      10000u,
                                      100000u,
                                      1000000u,
                                      10000000u,
                                      100000000u,
                                      1000000000u,
                                      10000000000u,
                                      100000000000u,
                                      1000000000000u,
                                      10000000000000u,
                                      100000000000000u,
                                      1000000000000000u,
                                      10000000000000000u,
                                      100000000000000000u};

// Counts 0 as one digit, matching how putDecimal prints it.
int decimalDigits(uint64_t value) noexcept
{
    int n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}

/* f x 10^k rounded half up, exactly: f (0 <= f < 1) is m x 2^e with m
 * an integer of at most 53 bits, so f x 10^k = m x 5^k x 2^(k + e), and
 * m x 5^17 stays below 2^93. */
uint64_t scaledFraction(double f, int k) noexcept
{
    // Traced for f = 0.5 and k = 1: mantissa 0.5, exponent 0, m = 2^52 and shift = 52. The product
    // is 5 x 2^52, and adding 2^51 before the shift leaves 5, the one fraction digit of 0.5.
    int exponent = 0;
    double mantissa = frexp(f, &exponent); /* f = mantissa x 2^exponent, 0.5 <= mantissa < 1 */
    // A double has 53 significant bits, so scaling the mantissa by 2^53 gives a whole number and
    // the cast loses nothing.
    uint64_t m = (uint64_t)ldexp(mantissa, 53);
    int shift = -(exponent - 53 + k); /* right shift of m x 5^k */
    // 53 bits times 5^17, which takes 40 bits, does not fit in 64 bits, hence the 128-bit product.
    unsigned __int128 product = (unsigned __int128)m * kPowersOf5[k];
    if (shift <= 0) {
        return (uint64_t)(product << -shift);
    }
    // The early return also keeps the shift below from reaching 128, the width of the type, where
    // its result would be undefined.
    if (shift >= 100) {
        return 0; /* product < 2^93: even the rounding half cannot reach 1 */
    }
    // Adding half of the divisor 2^shift before shifting turns truncation into rounding half up.
    return (uint64_t)((product + ((unsigned __int128)1 << (shift - 1))) >> shift);
}

// Special values and those within the cut-off are written first, then the sign, so the rest works
// on a positive x. Its power of ten picks the scientific or the fixed form. For 1234.5 at
// precision 9: p = 3, integer part 1234, k = 9 - 4 = 5, n = 50000, trailing zeros removed,
// "1234.5".
void formatReal(char *buffer, size_t size, double x, int precision, double epsilon) noexcept
{
    Writer w{buffer, size, 0};
    // NaN has to be caught before the cut-off test and the logarithm: it compares false with
    // everything, and converting it to an integer has no defined result.
    if (isnan(x)) {
        w.puts("nan");
        w.finish();
        return;
    }
    if (isinf(x)) {
        w.puts(x < 0 ? "-inf" : "inf");
        w.finish();
        return;
    }
    // Comes before the sign is written, so tiny negative values and -0.0 print "0" and not "-0".
    // It also keeps zero away from log10.
    if (fabs(x) <= epsilon) {
        w.put('0');
        w.finish();
        return;
    }
    if (x < 0) {
        w.put('-');
        x = -x;
    }
    // Rounds to the nearest power and does not take the floor: 5000 has log10 of about 3.7 and
    // gives p = 4.
    const long p = lround(log10(x));
    if (p < -4 || p >= precision) {
        // The added term is half a unit of the last digit printed, so cutting the digits off below
        // amounts to rounding. For 2e10 at precision 9, p = 10 and g = 2.000000005, which prints
        // "2.00000000e+10"; this form keeps its trailing zeros.
        double g = x / pow(10.0, (double)p) + 0.5 * pow(10.0, (double)(1 - precision));
        double whole = floor(g);
        w.putDecimal((uint64_t)whole);
        w.put('.');
        double fraction = g - whole;
        // Each pass moves the next decimal digit in front of the point, writes it and takes it
        // away, giving precision - 1 digits after the point.
        for (int i = 0; i < precision - 1; ++i) {
            fraction *= 10.0;
            double digit = floor(fraction);
            w.put((char)('0' + (int)digit));
            fraction -= digit;
        }
        w.put('e');
        // putDecimal takes an unsigned value, so the exponent's sign is written separately. The
        // exponent is not padded: "e-5", not "e-05".
        w.put(p < 0 ? '-' : '+');
        w.putDecimal((uint64_t)(p < 0 ? -p : p));
        w.finish();
        return;
    }

    double integral = 0.0;
    const double f = modf(x, &integral);
    // Fits in 64 bits: p is below precision here, so x is under 10^16.5 even for double.
    uint64_t integer = (uint64_t)integral;
    // Digits of the integer part use up the precision. When it is 0, all digits go after the
    // point, and leading zeros there count as digits.
    int k = integer != 0 ? precision - decimalDigits(integer) : precision;
    if (k < 0) {
        k = 0;
    }
    uint64_t n = 0;
    bool withFraction = false;
    if (k > 0 && f > epsilon) {
        n = scaledFraction(f, k);
        // n = 10^k would need k + 1 digits after the point, so it is carried into the integer
        // part. With k = 2, a fraction of 0.996 gives n = 100 and adds 1.
        if (n >= kPowersOf10[k]) {
            ++integer; /* the fraction rounded up to a whole unit */
        } else if (n > 0) {
            withFraction = true;
        }
    }
    w.putDecimal(integer);
    if (withFraction) {
        w.put('.');
        // n has lost the zeros between the point and its first digit. They must be counted before
        // trailing zeros are stripped: 0.05 at k = 17 gives n = 5000000000000000, 16 digits, so
        // one '0' is written, and then the stripped 5.
        for (int z = decimalDigits(n); z < k; ++z) {
            w.put('0');
        }
        // Ends because withFraction is set only for n above 0; with n = 0 this would loop forever.
        while (n % 10 == 0) {
            n /= 10;
        }
        w.putDecimal(n);
    }
    w.finish();
}

} // namespace

extern "C" {

/* ---- Formatting ------------------------------------------------------------ */

int32_t ORXOsapiUtility_vsnprintfAdv(char *buffer, size_t size, uint32_t flags, const char *format,
                                     va_list args) noexcept
{
    (void)flags;
    // The buffer is terminated even here, so a caller that ignores the -1 does not read old
    // contents as text.
    if (format == nullptr) {
        if (buffer != nullptr && size > 0) {
            buffer[0] = '\0';
        }
        return -1;
    }
    if (buffer == nullptr) {
        // A measuring call; size is not looked at. vsnprintf uses up args, so a caller that
        // measures first and then writes needs a va_copy for the second pass.
        int needed = vsnprintf(nullptr, 0, format, args);
        return needed < 0 ? -1 : needed;
    }
    if (size == 0) {
        return -1; /* not even the terminator fits */
    }
    int written = vsnprintf(buffer, size, format, args);
    if (written < 0) {
        // After a formatting error the contents cannot be relied on, so the text is made empty.
        buffer[0] = '\0';
        return -1;
    }
    /* glibc returns the length the output needs; it was cut when that does
     * not leave room for the terminator. */
    return (size_t)written < size ? written : -1;
}

int32_t ORXOsapiUtility_vsnprintf(char *buffer, size_t size, const char *format, va_list args) noexcept
{
    return ORXOsapiUtility_vsnprintfAdv(buffer, size, 0, format, args);
}

int32_t ORXOsapiUtility_snprintfAdv(char *buffer, size_t size, uint32_t flags, const char *format, ...) noexcept
{
    // The va_list work is repeated in both variadic functions because C varargs cannot be passed
    // on to another "..." function; each hands its list to vsnprintfAdv and ends it before
    // returning.
    va_list args;
    va_start(args, format);
    int32_t result = ORXOsapiUtility_vsnprintfAdv(buffer, size, flags, format, args);
    va_end(args);
    return result;
}

int32_t ORXOsapiUtility_snprintf(char *buffer, size_t size, const char *format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    int32_t result = ORXOsapiUtility_vsnprintfAdv(buffer, size, 0, format, args);
    va_end(args);
    return result;
}

int32_t ORXOsapiUtility_get_double_precision(void) noexcept { return ORX_OSAPI_UTILITY_DOUBLE_PRECISION; }

/* ---- Text to number ------------------------------------------------------- */

int32_t ORXOsapiUtility_strtolWithBase(const char *text, const char **end, int32_t *value, int32_t base,
                                       int32_t logErrors) noexcept
{
    // Wrappers such as strtol report their failures under this name, not their own.
    static const char *const METHOD_NAME = "ORXOsapiUtility_strtolWithBase";
    int64_t v = 0;
    const char *e = text;
    // A null text is treated as one without digits, so strtoll is not called with it.
    Parse result = text != nullptr ? parseInt64(text, base, &v, &e) : Parse::noDigit;
    // "2147483648" parses well as 64 bits and is turned into a range failure here. Without the
    // check the cast below would wrap it to a negative number.
    if (result == Parse::ok && (v > INT32_MAX || v < INT32_MIN)) {
        result = Parse::range;
    }
    if (result == Parse::noDigit) {
        if (logErrors) {
            STDIO_CONVERT_WARNING(METHOD_NAME, "error in string to int32 conversion (str='%s')", printable(text));
        }
        return 0;
    }
    if (result == Parse::range) {
        if (logErrors) {
            STDIO_CONVERT_WARNING(METHOD_NAME,
                                  "invalid range in string to int32 conversion (str='%s'); value exceeds limit", text);
        }
        return 0;
    }
    // Both outputs are written after the last check, so a failed call leaves the caller's defaults
    // intact. Either pointer may be null.
    if (value != nullptr) {
        *value = (int32_t)v;
    }
    if (end != nullptr) {
        *end = e;
    }
    return 1;
}

int32_t ORXOsapiUtility_strtol(const char *text, int32_t *value) noexcept
{
    // Base 0 reads "0x10" as 16 and "010" as 8. With no end pointer, trailing text goes unnoticed:
    // "12abc" gives 12 and success.
    return ORXOsapiUtility_strtolWithBase(text, nullptr, value, 0, 1);
}

int32_t VRAKString_strToLong(const char *text, int32_t *value) noexcept
{
    return ORXOsapiUtility_strtolWithBase(text, nullptr, value, 0, 1);
}

int32_t ORXOsapiUtility_strtoulWithBase(const char *text, const char **end, uint32_t *value, int32_t base) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiUtility_strtoulWithBase";
    if (text == nullptr) {
        STDIO_CONVERT_WARNING(METHOD_NAME, "error in string to uint32 conversion (str='%s')", printable(text));
        return 0;
    }
    char *e = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &e, base);
    // Tested before the range so that a text without digits gets the message that fits it.
    if (e == text) {
        STDIO_CONVERT_WARNING(METHOD_NAME, "error in string to uint32 conversion (str='%s')", text);
        return 0;
    }
    /* strtoull negates a minus-signed value into a huge one; a negative
     * number is out of range for an unsigned type, not a wrapped value. */
    if (errno == ERANGE || v > UINT32_MAX || (v != 0 && hasMinusSign(text))) {
        // The sign test is needed besides the limit: "-1" wraps to 2^64 - 1 and fails the limit,
        // but "-18446744073709551615" wraps to 1 and would pass it. "-0" is accepted as 0.
        STDIO_CONVERT_WARNING(METHOD_NAME,
                              "invalid range in string to uint32 conversion (str='%s'); value exceeds limit", text);
        return 0;
    }
    if (value != nullptr) {
        *value = (uint32_t)v;
    }
    if (end != nullptr) {
        *end = e;
    }
    return 1;
}

int32_t ORXOsapiUtility_strtoul(const char *text, uint32_t *value) noexcept
{
    return ORXOsapiUtility_strtoulWithBase(text, nullptr, value, 0);
}

int32_t VRAKString_strToUnsignedLong(const char *text, uint32_t *value) noexcept
{
    return ORXOsapiUtility_strtoulWithBase(text, nullptr, value, 0);
}

int32_t ORXOsapiUtility_strtollWithEndPtr(const char *text, const char **end, int64_t *value) noexcept
{
    int64_t v = 0;
    const char *e = text;
    // The same scheme as strtolWithBase, without the 32-bit check and with failures logged in
    // every case.
    Parse result = text != nullptr ? parseInt64(text, 0, &v, &e) : Parse::noDigit;
    if (result == Parse::noDigit) {
        STDIO_CONVERT_WARNING(__func__, "error in string to int64 conversion (str='%s')", printable(text));
        return 0;
    }
    if (result == Parse::range) {
        STDIO_CONVERT_WARNING(__func__, "invalid range in string to int64 conversion (%s); value exceeds limit", text);
        return 0;
    }
    if (value != nullptr) {
        *value = v;
    }
    if (end != nullptr) {
        *end = e;
    }
    return 1;
}

int32_t ORXOsapiUtility_strtoll(const char *text, int64_t *value) noexcept
{
    return ORXOsapiUtility_strtollWithEndPtr(text, nullptr, value);
}

int32_t ORXOsapiUtility_strtollWithEndSeparator(const char *text, int64_t *value, char separator) noexcept
{
    // Parsing into a local keeps *value unchanged when the number is good but the character after
    // it is refused.
    int64_t v = 0;
    const char *end = nullptr;
    if (!ORXOsapiUtility_strtollWithEndPtr(text, &end, &v)) {
        return 0;
    }
    // With separator ',' the text "10,20" gives 10, while "10 " is refused. A separator of '\0'
    // leaves the end of the text as the one accepted follower.
    if (*end != '\0' && *end != separator) {
        STDIO_CONVERT_WARNING(__func__, "unexpected trailing character '%c'", *end);
        return 0;
    }
    if (value != nullptr) {
        *value = v;
    }
    return 1;
}

int32_t ORXOsapiUtility_strtoull(const char *text, uint64_t *value, int32_t base) noexcept
{
    if (text == nullptr) {
        if (value != nullptr) {
            *value = 0;
        }
        return 0;
    }
    char *e = nullptr;
    // errno is not consulted: a number too large is stored as 2^64 - 1 and "-1" wraps to the same
    // value, both with result 1. Callers that must tell these apart need another function.
    unsigned long long v = strtoull(text, &e, base);
    if (value != nullptr) {
        *value = (uint64_t)v;
    }
    return e != text ? 1 : 0;
}

int32_t ORXOsapiUtility_strtod(const char *text, double *value) noexcept
{
    if (text == nullptr) {
        STDIO_CONVERT_WARNING(__func__, "error in string to double conversion (str='%s')", printable(text));
        return 0;
    }
    char *e = nullptr;
    errno = 0;
    // strtod takes the decimal point from the current C locale, so "1.5" may stop at the point and
    // give 1 under a locale that uses a comma.
    double v = strtod(text, &e);
    if (e == text) {
        STDIO_CONVERT_WARNING(__func__, "error in string to double conversion (str='%s')", text);
        return 0;
    }
    /* ERANGE also flags underflow to zero or a subnormal, which is accepted. */
    if (errno == ERANGE && isinf(v)) {
        // Both conditions are needed: the literal text "inf" gives an infinity without ERANGE and
        // is accepted, while "1e999" gives both and is refused.
        STDIO_CONVERT_WARNING(__func__,
                              "invalid range in string to double conversion (str='%s'); overflow "
                              "or underflow detected",
                              text);
        return 0;
    }
    if (value != nullptr) {
        *value = v;
    }
    return 1;
}

int32_t ORXOsapiUtility_strtof(const char *text, float *value) noexcept
{
    if (text == nullptr) {
        STDIO_CONVERT_WARNING(__func__, "error in string to float conversion (str='%s')", printable(text));
        return 0;
    }
    char *e = nullptr;
    errno = 0;
    // strtof applies float's own range, so "1e39" is reported as an overflow here although it is
    // an ordinary double.
    float v = strtof(text, &e);
    if (e == text) {
        STDIO_CONVERT_WARNING(__func__, "error in string to float conversion (str='%s')", text);
        return 0;
    }
    if (errno == ERANGE && isinf(v)) {
        STDIO_CONVERT_WARNING(__func__,
                              "invalid range in string to float conversion (str='%s'); overflow "
                              "or underflow detected",
                              text);
        return 0;
    }
    if (value != nullptr) {
        *value = v;
    }
    return 1;
}

int32_t ORXOsapiUtility_strtoptr(const char *text, uint64_t *value) noexcept
{
    if (text == nullptr) {
        if (value != nullptr) {
            *value = 0;
        }
        return 0;
    }
    char *e = nullptr;
    // Base 16 takes the digits with or without "0x". A text such as "(nil)" has no leading hex
    // digit and yields 0 and failure, the same result as "0x0".
    unsigned long long v = strtoull(text, &e, 16);
    if (value != nullptr) {
        *value = (uint64_t)v;
    }
    return (e != text && v != 0) ? 1 : 0;
}

int32_t ORXOsapiUtility_parseHexString(const char *text, uint8_t *bytes, size_t maxBytes, size_t *count) noexcept
{
    // A null bytes is allowed with maxBytes 0; the loop then does not run and the call succeeds
    // with a count of 0.
    if (text == nullptr || (bytes == nullptr && maxBytes > 0)) {
        return 0;
    }
    size_t stored = 0;
    // text[1] is read only once text[0] is known not to be the terminator, so the scan stays
    // inside the string. "0a1" stores 0x0a and stops at the lone '1'.
    while (stored < maxBytes && text[0] != '\0' && text[1] != '\0') {
        /* Both characters must be hex digits: strtoul would read "7G" as 7
         * and " 7" as 7, quietly taking a damaged text for data. */
        if (!isxdigit((unsigned char)text[0]) || !isxdigit((unsigned char)text[1])) {
            char pair[3] = {text[0], text[1], '\0'};
            STDIO_CONVERT_WARNING("ORXOsapiUtility_strtoulWithBase", "error in string to uint32 conversion (str='%s')",
                                  pair);
            // Bytes of earlier pairs are already in the caller's buffer and *count is not written,
            // so on failure the buffer's contents must not be used.
            return 0;
        }
        char pair[3] = {text[0], text[1], '\0'};
        // Cannot fail or exceed 255, as both characters were checked to be hex digits.
        bytes[stored++] = (uint8_t)strtoul(pair, nullptr, 16);
        text += 2;
    }
    if (count != nullptr) {
        *count = stored;
    }
    return 1;
}

/* ---- Number to text ------------------------------------------------------- */

const char *ORXOsapiUtility_uint8ToStr(uint8_t value) noexcept { return kUint8Text[value].text; }

// The cast maps a negative value to its place in the upper half of the table: -1 becomes index
// 255.
const char *ORXOsapiUtility_int8ToStr(int8_t value) noexcept { return kInt8Text[(uint8_t)value].text; }

char *ORXOsapiUtility_int16ToStr(char *buffer, size_t size, int16_t value) noexcept
{
    // The sign is passed separately because the magnitude has lost it. The smallest buffer, 7
    // bytes, is filled exactly by "-32768" and its terminator.
    return writeRightAligned(buffer, size, ORX_OSAPI_UTILITY_INT16_STR_SIZE, magnitudeOf(value), value < 0);
}

char *ORXOsapiUtility_uint16ToStr(char *buffer, size_t size, uint16_t value) noexcept
{
    return writeRightAligned(buffer, size, ORX_OSAPI_UTILITY_UINT16_STR_SIZE, value, false);
}

char *ORXOsapiUtility_int32ToStr(char *buffer, size_t size, int32_t value) noexcept
{
    return writeRightAligned(buffer, size, ORX_OSAPI_UTILITY_INT32_STR_SIZE, magnitudeOf(value), value < 0);
}

char *ORXOsapiUtility_uint32ToStr(char *buffer, size_t size, uint32_t value) noexcept
{
    return writeRightAligned(buffer, size, ORX_OSAPI_UTILITY_UINT32_STR_SIZE, value, false);
}

char *ORXOsapiUtility_int64ToStr(char *buffer, size_t size, int64_t value) noexcept
{
    // 21 bytes hold the 19 digits of INT64_MIN, its sign and the terminator. The unsigned form
    // needs the same size for 20 digits without a sign.
    return writeRightAligned(buffer, size, ORX_OSAPI_UTILITY_INT64_STR_SIZE, magnitudeOf(value), value < 0);
}

char *ORXOsapiUtility_uint64ToStr(char *buffer, size_t size, uint64_t value) noexcept
{
    return writeRightAligned(buffer, size, ORX_OSAPI_UTILITY_UINT64_STR_SIZE, value, false);
}

int32_t ORXOsapiUtility_floatToStr(char *buffer, size_t size, float value) noexcept
{
    // Writer needs room for at least the terminator. From here on the result is 1 even when the
    // text is cut, so a short buffer cannot be noticed from the return value.
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    /* 2^-23, float's machine epsilon */
    formatReal(buffer, size, (double)value, ORX_OSAPI_UTILITY_FLOAT_PRECISION, 1.1920928955078125e-07);
    return 1;
}

int32_t ORXOsapiUtility_doubleToStr(char *buffer, size_t size, double value) noexcept
{
    // Same contract as floatToStr, but the cut-off is far lower: 1e-7 prints as "0" there and in
    // scientific form here.
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    /* 2^-52, double's machine epsilon */
    formatReal(buffer, size, value, ORX_OSAPI_UTILITY_DOUBLE_PRECISION, 2.220446049250313e-16);
    return 1;
}

} // extern "C"
