/* Fuzz target: the duration and product-version texts of properties.
 * Byte 0 picks the parser (bit 0: product version, else duration); the
 * rest is the property's value. A refused text leaves the output as it
 * was. An accepted duration is infinite in its one canonical form or has
 * whole seconds within the signed 32-bit range, and written back as "<s>s <ns>ns" it parses to
 * the same value; an accepted version has decimal digits only and
 * "M.m.r.v" of it parses to the same version. */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "osapi/utility/Time.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/PropertyList.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

/* The nanoseconds that the parser turns into frac (it maps every count
 * below one second to its own fraction, rounding down). */
uint64_t nanosecondsOf(uint32_t frac)
{
    const uint64_t estimate = ((uint64_t)frac * 1000000000u) >> 32;
    for (uint64_t ns = estimate > 0 ? estimate - 1 : 0; ns < estimate + 3 && ns < 1000000000u; ++ns) {
        if ((uint32_t)((ns * UINT64_C(2305843009)) >> 29) == frac) {
            return ns;
        }
    }
    zephFuzzCheck(false);
    return 0;
}

void checkDuration(const std::string &text)
{
    const ORXNtpTime untouched = {-12345, 678};
    ORXNtpTime d = untouched;
    if (!PRESSequenceProperty_parseDurationString(text.c_str(), &d)) {
        zephFuzzCheck(d.sec == untouched.sec && d.frac == untouched.frac);
        return;
    }
    if (d.sec >= PRES_DURATION_INFINITE_SEC) {
        zephFuzzCheck(d.sec == PRES_DURATION_INFINITE_SEC && d.frac == PRES_DURATION_INFINITE_FRAC);
        return;
    }
    zephFuzzCheck(d.sec >= INT32_MIN);
    char again[64];
    snprintf(again, sizeof(again), "%llds %lluns", (long long)d.sec, (unsigned long long)nanosecondsOf(d.frac));
    ORXNtpTime back = untouched;
    zephFuzzCheck(PRESSequenceProperty_parseDurationString(again, &back) == 1);
    zephFuzzCheck(back.sec == d.sec && back.frac == d.frac);
}

void checkVersion(const std::string &text)
{
    const PRESProductVersion untouched = {-1, -2, -3, -4};
    PRESProductVersion v = untouched;
    if (!PRESProductVersion_fromString(&v, text.c_str())) {
        zephFuzzCheck(memcmp(&v, &untouched, sizeof(v)) == 0);
        return;
    }
    const int8_t parts[4] = {v.major, v.minor, v.release, v.revision};
    for (int8_t p : parts) {
        zephFuzzCheck(p >= 0 && p <= 9);
    }
    char again[24];
    snprintf(again, sizeof(again), "%d.%d.%d.%d", v.major, v.minor, v.release, v.revision);
    PRESProductVersion back = untouched;
    zephFuzzCheck(PRESProductVersion_fromString(&back, again) == 1);
    zephFuzzCheck(PRESProductVersion_compare(&back, &v) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if ((data[0] & 1) != 0) {
        checkVersion(text);
    } else {
        checkDuration(text);
    }
    return 0;
}
