/* The meta transport.
 *
 * Record (allocated zero-filled, type name "struct ZEPH_Transport_Meta_impl"):
 * the plug-in record, whose property pointer is the base's, then the
 * mock-before, base and mock-after plug-ins, none of them owned. The record
 * never changes after creation, so slots run on any thread the wrapped
 * plug-ins allow. */
#include "transport/meta/Meta.h"

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "transport/common/TransportLog.h"

struct ZEPH_Transport_Meta_impl {
    struct ZEPH_Transport_Plugin parent;      /* first: the plug-in is the record */
    struct ZEPH_Transport_Plugin *mockBefore; /* may be null */
    struct ZEPH_Transport_Plugin *base;       /* never null */
    struct ZEPH_Transport_Plugin *mockAfter;  /* may be null */
};

namespace {

ZEPH_Transport_Meta_impl *asMeta(struct ZEPH_Transport_Plugin *self) noexcept
{
    return reinterpret_cast<ZEPH_Transport_Meta_impl *>(self);
}

/* Calls `call` on the mock before (result ignored), the base (its result is
 * returned) and the mock after (result ignored). */
template <typename Call>
auto forward(struct ZEPH_Transport_Plugin *self, Call call) noexcept
{
    ZEPH_Transport_Meta_impl *me = asMeta(self);
    if (me->mockBefore != nullptr) {
        (void)call(me->mockBefore);
    }
    auto result = call(me->base);
    if (me->mockAfter != nullptr) {
        (void)call(me->mockAfter);
    }
    return result;
}

/* The same for slots without a result. */
template <typename Call>
void forwardVoid(struct ZEPH_Transport_Plugin *self, Call call) noexcept
{
    ZEPH_Transport_Meta_impl *me = asMeta(self);
    if (me->mockBefore != nullptr) {
        call(me->mockBefore);
    }
    call(me->base);
    if (me->mockAfter != nullptr) {
        call(me->mockAfter);
    }
}

int32_t Meta_send(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_SendResource *resource,
                  const struct ZEPH_Transport_Address *destination, uint32_t port, int32_t priority,
                  const struct VRAKBuffer *buffers, int32_t count, struct VRAKWorker *worker) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_send(p, resource, destination, port, priority, buffers, count, worker);
    });
}

int32_t Meta_receive(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_Message *message,
                     const struct VRAKBuffer *receiveBuffer, const ZEPH_Transport_RecvResource *resource,
                     struct VRAKWorker *worker) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_receive(p, message, receiveBuffer, resource, worker);
    });
}

void Meta_returnLoan(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *resource,
                     struct ZEPH_Transport_Message *message, struct VRAKWorker *worker) noexcept
{
    forwardVoid(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        ZEPH_Transport_Plugin_returnLoan(p, resource, message, worker);
    });
}

int32_t Meta_unblockReceive(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *resource,
                            struct VRAKWorker *worker) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_unblockReceive(p, resource, worker);
    });
}

int32_t Meta_createRecvResource(struct ZEPH_Transport_Plugin *self, ZEPH_Transport_RecvResource *resource,
                                uint32_t *port, const struct ZEPH_Transport_Address *multicast,
                                int32_t reserved) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_createRecvResource(p, resource, port, multicast, reserved);
    });
}

void Meta_destroyRecvResource(struct ZEPH_Transport_Plugin *self, ZEPH_Transport_RecvResource *resource) noexcept
{
    forwardVoid(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        ZEPH_Transport_Plugin_destroyRecvResource(p, resource);
    });
}

int32_t Meta_shareRecvResource(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *resource,
                               uint32_t port, const struct ZEPH_Transport_Address *multicast, int32_t reserved) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_shareRecvResource(p, resource, port, multicast, reserved);
    });
}

int32_t Meta_unshareRecvResource(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *resource,
                                 uint32_t port, const struct ZEPH_Transport_Address *multicast,
                                 int32_t reserved) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_unshareRecvResource(p, resource, port, multicast, reserved);
    });
}

int32_t Meta_createSendResource(struct ZEPH_Transport_Plugin *self, ZEPH_Transport_SendResource *resource,
                                const struct ZEPH_Transport_Address *destination, uint32_t port,
                                int32_t priority) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_createSendResource(p, resource, destination, port, priority);
    });
}

void Meta_destroySendResource(struct ZEPH_Transport_Plugin *self, ZEPH_Transport_SendResource *resource) noexcept
{
    forwardVoid(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        ZEPH_Transport_Plugin_destroySendResource(p, resource);
    });
}

int32_t Meta_shareSendResource(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_SendResource *resource,
                               const struct ZEPH_Transport_Address *destination, uint32_t port,
                               int32_t priority) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_shareSendResource(p, resource, destination, port, priority);
    });
}

int32_t Meta_unshareSendResource(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_SendResource *resource,
                                 const struct ZEPH_Transport_Address *destination, uint32_t port,
                                 int32_t priority) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_unshareSendResource(p, resource, destination, port, priority);
    });
}

const char *Meta_getClassName(struct ZEPH_Transport_Plugin *self) noexcept
{
    return forward(self,
                   [&](struct ZEPH_Transport_Plugin *p) noexcept { return ZEPH_Transport_Plugin_getClassName(p); });
}

int32_t Meta_stringToAddress(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_Address *address,
                             const char *text) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_stringToAddress(p, address, text);
    });
}

int32_t Meta_getReceiveInterfaces(struct ZEPH_Transport_Plugin *self, int32_t *overflow, int32_t *count,
                                  struct ZEPH_Transport_Interface *interfaces, int32_t capacity) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_getReceiveInterfaces(p, overflow, count, interfaces, capacity);
    });
}

/* The wrappers skip a plug-in without the capture slot. */
void Meta_getReceiveResourceCaptureInfo(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_CaptureInfo *info,
                                        const ZEPH_Transport_RecvResource *resource, const void *sourceTag) noexcept
{
    forwardVoid(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        (void)ZEPH_Transport_Plugin_getReceiveResourceCaptureInfo(p, info, resource, sourceTag);
    });
}

void Meta_getSendResourceCaptureInfo(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_CaptureInfo *info,
                                     const ZEPH_Transport_SendResource *resource,
                                     const struct ZEPH_Transport_Address *destination, uint32_t port) noexcept
{
    forwardVoid(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        (void)ZEPH_Transport_Plugin_getSendResourceCaptureInfo(p, info, resource, destination, port);
    });
}

int32_t Meta_setNetworkListener(struct ZEPH_Transport_Plugin *self,
                                const struct ZEPH_Transport_NetworkListener *listener) noexcept
{
    return forward(self, [&](struct ZEPH_Transport_Plugin *p) noexcept {
        return ZEPH_Transport_Plugin_setNetworkListener(p, listener);
    });
}

void Meta_delete(struct ZEPH_Transport_Plugin *self, struct VRAKWorker *) noexcept
{
    ORXOsapiHeap_freeStructure(asMeta(self));
}

const struct ZEPH_Transport_Plugin META_SLOTS = {
    .property = nullptr,
    .send = Meta_send,
    .receive_rEA = Meta_receive,
    .return_loan_rEA = Meta_returnLoan,
    .unblock_receive_rrEA = Meta_unblockReceive,
    .create_recvresource_rrEA = Meta_createRecvResource,
    .destroy_recvresource_rrEA = Meta_destroyRecvResource,
    .share_recvresource_rrEA = Meta_shareRecvResource,
    .unshare_recvresource_rrEA = Meta_unshareRecvResource,
    .create_sendresource_srEA = Meta_createSendResource,
    .destroy_sendresource_srEA = Meta_destroySendResource,
    .share_sendresource_srEA = Meta_shareSendResource,
    .unshare_sendresource_srEA = Meta_unshareSendResource,
    .get_class_name_cEA = Meta_getClassName,
    .string_to_address_cEA = Meta_stringToAddress,
    .get_receive_interfaces_cEA = Meta_getReceiveInterfaces,
    .get_receive_resource_capture_info = Meta_getReceiveResourceCaptureInfo,
    .get_send_resource_capture_info = Meta_getSendResourceCaptureInfo,
    .are_addresses_equivalent = nullptr,
    .get_equivalent_initial_peer_address = nullptr,
    .is_valid_entry_port = nullptr,
    .update_destination = nullptr,
    .set_network_listener_cEA = Meta_setNetworkListener,
    .delete_cEA = Meta_delete,
    .multicastInterfaceAvailable = 0,
};

} // namespace

extern "C" {

struct ZEPH_Transport_Plugin *ZEPH_Transport_Meta_new(struct ZEPH_Transport_Plugin *base,
                                                      struct ZEPH_Transport_Plugin *mockBefore,
                                                      struct ZEPH_Transport_Plugin *mockAfter) noexcept
{
    if (base == nullptr) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, ZEPH_TRANSPORT_SUBMODULE_MASK_COMMON, nullptr, __func__,
                              ORX_LOG_BAD_PARAMETER_s, "base");
        return nullptr;
    }
    struct ZEPH_Transport_Meta_impl *me = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&me, struct ZEPH_Transport_Meta_impl)) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, ZEPH_TRANSPORT_SUBMODULE_MASK_COMMON, nullptr, __func__,
                              ORX_LOG_MALLOC_FAILURE_d, (unsigned)sizeof(struct ZEPH_Transport_Meta_impl));
        return nullptr;
    }
    me->parent = META_SLOTS;
    me->parent.property = base->property;
    me->parent.multicastInterfaceAvailable = ZEPH_Transport_Plugin_multicastAvailable(base);
    /* Capture is offered only when the base offers it: a caller takes a
     * present slot as a promise that the information gets filled. */
    if (base->get_receive_resource_capture_info == nullptr) {
        me->parent.get_receive_resource_capture_info = nullptr;
    }
    if (base->get_send_resource_capture_info == nullptr) {
        me->parent.get_send_resource_capture_info = nullptr;
    }
    me->mockBefore = mockBefore;
    me->base = base;
    me->mockAfter = mockAfter;
    return &me->parent;
}

struct ZEPH_Transport_Plugin *ZEPH_Transport_Meta_get_base_transport(struct ZEPH_Transport_Plugin *meta) noexcept
{
    return asMeta(meta)->base;
}

struct ZEPH_Transport_Plugin *ZEPH_Transport_Meta_get_mock_transport_before(struct ZEPH_Transport_Plugin *meta) noexcept
{
    return asMeta(meta)->mockBefore;
}

struct ZEPH_Transport_Plugin *ZEPH_Transport_Meta_get_mock_transport_after(struct ZEPH_Transport_Plugin *meta) noexcept
{
    return asMeta(meta)->mockAfter;
}

} // extern "C"
