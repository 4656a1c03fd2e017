/* RTPS vendor ids of this system.
 *
 * The two-octet vendor id of this system, written in every RTPS message
 * header and in the WAN binding ping, and that of the Tamri small-footprint
 * product, whose vendor-specific submessages are accepted like our own. As
 * 16-bit values the first wire octet is the high octet. The transports are
 * the lowest module that writes the id, so it is defined here and the RTPS
 * module takes it from here.
 */
#ifndef transport_common_VendorId_h
#define transport_common_VendorId_h

#include <stdint.h>

#define MIG_RTPS_VENDOR_OWN 0x01C5u
#define MIG_RTPS_VENDOR_TAMRI 0x01C6u
#define MIG_RTPS_VENDOR_OCTET_0(VENDOR) ((uint8_t)(((VENDOR) >> 8) & 0xFFu))
#define MIG_RTPS_VENDOR_OCTET_1(VENDOR) ((uint8_t)((VENDOR)&0xFFu))

#endif /* transport_common_VendorId_h */
