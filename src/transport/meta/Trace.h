/* The trace transport: a plug-in whose every operation only counts its
 * calls, to stand (alone or around another transport in a meta transport)
 * where network I/O expects a transport and to record how often each slot
 * is called.
 *
 * Slots 1-17 and 22 count; those with a boolean result return 0,
 * get_class_name_cEA returns "trace", the others return nothing; slots 18-21
 * are empty; delete_cEA frees the record. Its property: class id 999,
 * address_bit_count 0, gather_send_buffer_count_max 3, message_size_max 9216,
 * no interface lists, max_interface_count -1. Counters may be bumped from
 * several threads at once (relaxed atomic additions).
 */
#ifndef transport_meta_Trace_h
#define transport_meta_Trace_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/common/Transport.h"

#define ZEPH_TRANSPORT_TRACE_CLASS_NAME "trace"
#define ZEPH_TRANSPORT_TRACE_MESSAGE_SIZE_MAX 9216

ORX_EXTERN_C_BEGIN

/* A new trace transport with every counter at 0, or null (logged). */
ORXDllExport struct ZEPH_Transport_Plugin *ZEPH_Transport_Trace_new(void) ORX_NOEXCEPT;

/* The counters of send and receive_rEA, and setters; trace is a plug-in made
 * by ZEPH_Transport_Trace_new. */
ORXDllExport uint32_t ZEPH_Transport_Trace_get_count__send(struct ZEPH_Transport_Plugin *trace) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_Trace_set_count__send(struct ZEPH_Transport_Plugin *trace,
                                                       uint32_t value) ORX_NOEXCEPT;
ORXDllExport uint32_t ZEPH_Transport_Trace_get_count__receive_rEA(struct ZEPH_Transport_Plugin *trace) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_Trace_set_count__receive_rEA(struct ZEPH_Transport_Plugin *trace,
                                                              uint32_t value) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_Trace_set_count__get_receive_interfaces_cEA(struct ZEPH_Transport_Plugin *trace,
                                                                             uint32_t value) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_meta_Trace_h */
