/* Shared by the generator tests: a cookie told apart by its first byte. */
#ifndef tests_event_generator_EventGeneratorTestSupport_h
#define tests_event_generator_EventGeneratorTestSupport_h

#include <string.h>

#include "event/generator/Generator.h"

namespace generatortest {

/* A cookie whose first byte is id, the rest zero. */
inline struct ORXEventCookie cookieOf(int id)
{
    struct ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    cookie.u.bytes[0] = (unsigned char)id;
    return cookie;
}

} // namespace generatortest

#endif /* tests_event_generator_EventGeneratorTestSupport_h */
