/* The trace transport's counters by slot, for this module and its tests. */
#ifndef transport_meta_Trace_impl_h
#define transport_meta_Trace_impl_h

#include <stdint.h>

#include "transport/meta/Trace.h"

namespace zeph::transport::detail {

/* The counted slots, in slot order (slot 22 follows slot 17). */
enum TraceCounter : int {
    TRACE_SEND,
    TRACE_RECEIVE,
    TRACE_RETURN_LOAN,
    TRACE_UNBLOCK_RECEIVE,
    TRACE_CREATE_RECVRESOURCE,
    TRACE_DESTROY_RECVRESOURCE,
    TRACE_SHARE_RECVRESOURCE,
    TRACE_UNSHARE_RECVRESOURCE,
    TRACE_CREATE_SENDRESOURCE,
    TRACE_DESTROY_SENDRESOURCE,
    TRACE_SHARE_SENDRESOURCE,
    TRACE_UNSHARE_SENDRESOURCE,
    TRACE_GET_CLASS_NAME,
    TRACE_STRING_TO_ADDRESS,
    TRACE_GET_RECEIVE_INTERFACES,
    TRACE_GET_RECEIVE_RESOURCE_CAPTURE_INFO,
    TRACE_GET_SEND_RESOURCE_CAPTURE_INFO,
    TRACE_SET_NETWORK_LISTENER,
    TRACE_COUNTER_COUNT
};

/* The counter of one slot of a trace transport. */
uint32_t traceCount(struct ZEPH_Transport_Plugin *trace, TraceCounter counter) noexcept;

} // namespace zeph::transport::detail

#endif /* transport_meta_Trace_impl_h */
