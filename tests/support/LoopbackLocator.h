/* A UDPv4 locator on the loopback network for tests that fill locator
 * lists by hand: 127.0.0.last at port, every other field zero. */
#ifndef tests_support_LoopbackLocator_h
#define tests_support_LoopbackLocator_h

#include <stdint.h>
#include <string.h>

#include "netio/common/Locator.h"

namespace testsupport {

inline ORXNetioLocator loopbackUdpv4Locator(uint8_t last, uint32_t port)
{
    ORXNetioLocator l;
    memset(&l, 0, sizeof(l));
    l.kind = 1; /* UDPv4 */
    l.address[12] = 127;
    l.address[15] = last;
    l.port = port;
    return l;
}

} // namespace testsupport

#endif
