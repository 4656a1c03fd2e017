/* The trace transport.
 *
 * Record (allocated zero-filled, type name "ZEPH_Transport_Trace"): the
 * plug-in record, the property it points at, and one call counter per
 * counted slot. Lifecycle: ZEPH_Transport_Trace_new, any slot calls from any
 * thread (counters are bumped with relaxed atomic additions: they count and
 * order nothing), delete_cEA. */
#include "transport/meta/Trace.h"

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "transport/common/TransportLog.h"
#include "transport/meta/Trace_impl.h"

using zeph::transport::detail::TraceCounter;

typedef struct ZEPH_Transport_Trace {
    struct ZEPH_Transport_Plugin parent; /* first: the plug-in is the record */
    struct ZEPH_Transport_Property property;
    uint32_t count[zeph::transport::detail::TRACE_COUNTER_COUNT];
} ZEPH_Transport_Trace;

namespace {

ZEPH_Transport_Trace *asTrace(struct ZEPH_Transport_Plugin *self) noexcept
{
    return reinterpret_cast<ZEPH_Transport_Trace *>(self);
}

void bump(struct ZEPH_Transport_Plugin *self, TraceCounter counter) noexcept
{
    __atomic_fetch_add(&asTrace(self)->count[counter], 1u, __ATOMIC_RELAXED);
}

int32_t Trace_send(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_SendResource *,
                   const struct ZEPH_Transport_Address *, uint32_t, int32_t, const struct VRAKBuffer *, int32_t,
                   struct VRAKWorker *) noexcept
{
    bump(self, zeph::transport::detail::TRACE_SEND);
    return 0;
}

int32_t Trace_receive(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_Message *, const struct VRAKBuffer *,
                      const ZEPH_Transport_RecvResource *, struct VRAKWorker *) noexcept
{
    bump(self, zeph::transport::detail::TRACE_RECEIVE);
    return 0;
}

void Trace_returnLoan(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *,
                      struct ZEPH_Transport_Message *, struct VRAKWorker *) noexcept
{
    bump(self, zeph::transport::detail::TRACE_RETURN_LOAN);
}

int32_t Trace_unblockReceive(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *,
                             struct VRAKWorker *) noexcept
{
    bump(self, zeph::transport::detail::TRACE_UNBLOCK_RECEIVE);
    return 0;
}

int32_t Trace_createRecvResource(struct ZEPH_Transport_Plugin *self, ZEPH_Transport_RecvResource *, uint32_t *,
                                 const struct ZEPH_Transport_Address *, int32_t) noexcept
{
    bump(self, zeph::transport::detail::TRACE_CREATE_RECVRESOURCE);
    return 0;
}

void Trace_destroyRecvResource(struct ZEPH_Transport_Plugin *self, ZEPH_Transport_RecvResource *) noexcept
{
    bump(self, zeph::transport::detail::TRACE_DESTROY_RECVRESOURCE);
}

int32_t Trace_shareRecvResource(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *, uint32_t,
                                const struct ZEPH_Transport_Address *, int32_t) noexcept
{
    bump(self, zeph::transport::detail::TRACE_SHARE_RECVRESOURCE);
    return 0;
}

int32_t Trace_unshareRecvResource(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *, uint32_t,
                                  const struct ZEPH_Transport_Address *, int32_t) noexcept
{
    bump(self, zeph::transport::detail::TRACE_UNSHARE_RECVRESOURCE);
    return 0;
}

int32_t Trace_createSendResource(struct ZEPH_Transport_Plugin *self, ZEPH_Transport_SendResource *,
                                 const struct ZEPH_Transport_Address *, uint32_t, int32_t) noexcept
{
    bump(self, zeph::transport::detail::TRACE_CREATE_SENDRESOURCE);
    return 0;
}

void Trace_destroySendResource(struct ZEPH_Transport_Plugin *self, ZEPH_Transport_SendResource *) noexcept
{
    bump(self, zeph::transport::detail::TRACE_DESTROY_SENDRESOURCE);
}

int32_t Trace_shareSendResource(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_SendResource *,
                                const struct ZEPH_Transport_Address *, uint32_t, int32_t) noexcept
{
    bump(self, zeph::transport::detail::TRACE_SHARE_SENDRESOURCE);
    return 0;
}

int32_t Trace_unshareSendResource(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_SendResource *,
                                  const struct ZEPH_Transport_Address *, uint32_t, int32_t) noexcept
{
    bump(self, zeph::transport::detail::TRACE_UNSHARE_SENDRESOURCE);
    return 0;
}

const char *Trace_getClassName(struct ZEPH_Transport_Plugin *self) noexcept
{
    bump(self, zeph::transport::detail::TRACE_GET_CLASS_NAME);
    return ZEPH_TRANSPORT_TRACE_CLASS_NAME;
}

int32_t Trace_stringToAddress(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_Address *,
                              const char *) noexcept
{
    bump(self, zeph::transport::detail::TRACE_STRING_TO_ADDRESS);
    return 0;
}

int32_t Trace_getReceiveInterfaces(struct ZEPH_Transport_Plugin *self, int32_t *, int32_t *,
                                   struct ZEPH_Transport_Interface *, int32_t) noexcept
{
    bump(self, zeph::transport::detail::TRACE_GET_RECEIVE_INTERFACES);
    return 0;
}

void Trace_getReceiveResourceCaptureInfo(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_CaptureInfo *,
                                         const ZEPH_Transport_RecvResource *, const void *) noexcept
{
    bump(self, zeph::transport::detail::TRACE_GET_RECEIVE_RESOURCE_CAPTURE_INFO);
}

void Trace_getSendResourceCaptureInfo(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_CaptureInfo *,
                                      const ZEPH_Transport_SendResource *, const struct ZEPH_Transport_Address *,
                                      uint32_t) noexcept
{
    bump(self, zeph::transport::detail::TRACE_GET_SEND_RESOURCE_CAPTURE_INFO);
}

int32_t Trace_setNetworkListener(struct ZEPH_Transport_Plugin *self,
                                 const struct ZEPH_Transport_NetworkListener *) noexcept
{
    bump(self, zeph::transport::detail::TRACE_SET_NETWORK_LISTENER);
    return 0;
}

void Trace_delete(struct ZEPH_Transport_Plugin *self, struct VRAKWorker *) noexcept
{
    ORXOsapiHeap_freeStructure(asTrace(self));
}

const struct ZEPH_Transport_Plugin TRACE_SLOTS = {
    .property = nullptr,
    .send = Trace_send,
    .receive_rEA = Trace_receive,
    .return_loan_rEA = Trace_returnLoan,
    .unblock_receive_rrEA = Trace_unblockReceive,
    .create_recvresource_rrEA = Trace_createRecvResource,
    .destroy_recvresource_rrEA = Trace_destroyRecvResource,
    .share_recvresource_rrEA = Trace_shareRecvResource,
    .unshare_recvresource_rrEA = Trace_unshareRecvResource,
    .create_sendresource_srEA = Trace_createSendResource,
    .destroy_sendresource_srEA = Trace_destroySendResource,
    .share_sendresource_srEA = Trace_shareSendResource,
    .unshare_sendresource_srEA = Trace_unshareSendResource,
    .get_class_name_cEA = Trace_getClassName,
    .string_to_address_cEA = Trace_stringToAddress,
    .get_receive_interfaces_cEA = Trace_getReceiveInterfaces,
    .get_receive_resource_capture_info = Trace_getReceiveResourceCaptureInfo,
    .get_send_resource_capture_info = Trace_getSendResourceCaptureInfo,
    .are_addresses_equivalent = nullptr,
    .get_equivalent_initial_peer_address = nullptr,
    .is_valid_entry_port = nullptr,
    .update_destination = nullptr,
    .set_network_listener_cEA = Trace_setNetworkListener,
    .delete_cEA = Trace_delete,
    .multicastInterfaceAvailable = 0,
};

uint32_t load(struct ZEPH_Transport_Plugin *trace, TraceCounter counter) noexcept
{
    return __atomic_load_n(&asTrace(trace)->count[counter], __ATOMIC_RELAXED);
}

void store(struct ZEPH_Transport_Plugin *trace, TraceCounter counter, uint32_t value) noexcept
{
    __atomic_store_n(&asTrace(trace)->count[counter], value, __ATOMIC_RELAXED);
}

} // namespace

uint32_t zeph::transport::detail::traceCount(struct ZEPH_Transport_Plugin *trace, TraceCounter counter) noexcept
{
    return load(trace, counter);
}

extern "C" {

struct ZEPH_Transport_Plugin *ZEPH_Transport_Trace_new(void) noexcept
{
    ZEPH_Transport_Trace *me = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&me, ZEPH_Transport_Trace)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, ZEPH_TRANSPORT_SUBMODULE_MASK_COMMON, nullptr, __func__,
                              ORX_LOG_MALLOC_FAILURE_d, (unsigned)sizeof(ZEPH_Transport_Trace));
        return nullptr;
    }
    me->parent = TRACE_SLOTS;
    me->parent.property = &me->property;
    me->property.classid = ZEPH_TRANSPORT_CLASSID_TRACE;
    me->property.address_bit_count = 0;
    me->property.properties_bitmap = 0;
    me->property.gather_send_buffer_count_max = ZEPH_TRANSPORT_PROPERTY_GATHER_SEND_BUFFER_COUNT_MIN;
    me->property.message_size_max = ZEPH_TRANSPORT_TRACE_MESSAGE_SIZE_MAX;
    me->property.max_interface_count = ZEPH_TRANSPORT_PROPERTY_MAX_INTERFACE_COUNT_UNLIMITED;
    return &me->parent;
}

uint32_t ZEPH_Transport_Trace_get_count__send(struct ZEPH_Transport_Plugin *trace) noexcept
{
    return load(trace, zeph::transport::detail::TRACE_SEND);
}

void ZEPH_Transport_Trace_set_count__send(struct ZEPH_Transport_Plugin *trace, uint32_t value) noexcept
{
    store(trace, zeph::transport::detail::TRACE_SEND, value);
}

uint32_t ZEPH_Transport_Trace_get_count__receive_rEA(struct ZEPH_Transport_Plugin *trace) noexcept
{
    return load(trace, zeph::transport::detail::TRACE_RECEIVE);
}

void ZEPH_Transport_Trace_set_count__receive_rEA(struct ZEPH_Transport_Plugin *trace, uint32_t value) noexcept
{
    store(trace, zeph::transport::detail::TRACE_RECEIVE, value);
}

void ZEPH_Transport_Trace_set_count__get_receive_interfaces_cEA(struct ZEPH_Transport_Plugin *trace,
                                                                uint32_t value) noexcept
{
    store(trace, zeph::transport::detail::TRACE_GET_RECEIVE_INTERFACES, value);
}

} // extern "C"
