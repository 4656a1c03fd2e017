/* Shared by the concurrency tests: timeouts written in milliseconds. */
#ifndef tests_osapi_concurrency_ConcurrencyTestSupport_h
#define tests_osapi_concurrency_ConcurrencyTestSupport_h

#include <stdint.h>

#include "osapi/utility/Time.h"

namespace concurrencytest {

inline ORXNtpTime millis(uint32_t ms)
{
    ORXNtpTime t;
    ORXNtpTime_packFromMillisec(&t, ms);
    return t;
}

} // namespace concurrencytest

#endif /* tests_osapi_concurrency_ConcurrencyTestSupport_h */
