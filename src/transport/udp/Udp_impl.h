/* What the files of the UDP core share. */
#ifndef transport_udp_Udp_impl_h
#define transport_udp_Udp_impl_h

#include <stdint.h>

#include "transport/udp/Udp.h"

/* Interface set-up at creation (semaphore held): the tracker unless tracking
 * is disabled, then the query and the selection into _interfaces. 1 or 0
 * (logged). */
int32_t ZEPH_Transport_UDP_initialize_interfaces(struct ZEPH_Transport_UDP *me) noexcept;

#endif /* transport_udp_Udp_impl_h */
