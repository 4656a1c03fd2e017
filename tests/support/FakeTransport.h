/* A fake transport plug-in for tests: a complete ZEPH_Transport_Plugin that
 * keeps everything in memory and records every call, so that the wrappers,
 * network I/O and anything else that drives transports can be tested
 * without sockets.
 *
 * Behaviour:
 * - Receive resources are mailboxes keyed by port. create_recvresource_rrEA
 *   with port 0 chooses the next free port from Config::firstPort and writes
 *   it back. share_recvresource_rrEA is true for the same port and multicast
 *   address; unshare is always true.
 * - Send resources remember their destination; share is true for the same
 *   address and port. send() gathers the buffers into one message, records
 *   it (sent()) and, with Config::loopback, puts it into the mailbox of the
 *   receive resource of the destination port (when there is one). inject()
 *   puts a message into a mailbox directly.
 * - receive_rEA blocks until a message is there or unblock_receive_rrEA is
 *   called (then it returns 1 with length 0: the empty wake-up); with
 *   Config::polled it returns 1 with length 0 at once when the mailbox is
 *   empty. With Config::loanReceive the message comes in a buffer of the
 *   fake's own (loan handle >= 0, given back through return_loan_rEA;
 *   outstandingLoans() counts them); otherwise it is copied into the caller's
 *   buffer (loan handle -1), and a message longer than that buffer fails.
 * - get_receive_interfaces_cEA reports Config::interfaces with the overflow
 *   flag as the interface contract says.
 * - string_to_address_cEA accepts IPv4 and IPv6 texts (result 1).
 * - Capture slots fill the information from the resource; Config::capture
 *   false leaves both slots empty. Config::wan true fills the WAN slots 18-21
 *   (addresses equivalent when equal, or as Config::equivalent says when
 *   set; the initial peer address is the address itself; every entry port
 *   valid; update_destination true).
 * - set_network_listener_cEA keeps a copy; fireListener() calls it.
 * - Every slot call is counted (calls(fake, FakeSlot::...)). failSlot(slot)
 *   makes that slot's boolean result 0 from then on (the call still counts).
 * - delete_cEA (or destroy()) frees the fake; receive and send resources
 *   still open are freed with it.
 *
 *     faketransport::Config config;
 *     config.loanReceive = true;
 *     faketransport::Fake *fake = faketransport::create(config);
 *     ZEPH_Transport_Plugin *plugin = faketransport::plugin(fake);
 *     ... drive plugin through the ZEPH_Transport_Plugin_ wrappers ...
 *     ZEPH_Transport_Plugin_delete(plugin, nullptr);
 *
 * Thread use: send, receive, unblock and inject may run on different
 * threads; one mutex guards the fake's state.
 */
#ifndef tests_support_FakeTransport_h
#define tests_support_FakeTransport_h

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/common/Address.h"
#include "transport/common/Transport.h"
#include "vrak/buffer/Buffer.h"

namespace faketransport {

/* Slot numbers as the interface numbers them. */
enum class FakeSlot : int {
    Send = 1,
    Receive,
    ReturnLoan,
    UnblockReceive,
    CreateRecvResource,
    DestroyRecvResource,
    ShareRecvResource,
    UnshareRecvResource,
    CreateSendResource,
    DestroySendResource,
    ShareSendResource,
    UnshareSendResource,
    GetClassName,
    StringToAddress,
    GetReceiveInterfaces,
    GetReceiveResourceCaptureInfo,
    GetSendResourceCaptureInfo,
    AreAddressesEquivalent,
    GetEquivalentInitialPeerAddress,
    IsValidEntryPort,
    UpdateDestination,
    SetNetworkListener,
    Delete,
};
constexpr int SLOT_COUNT = 23;

struct Config {
    int32_t classId = 0x7E57;
    const char *className = "fake";
    int32_t messageSizeMax = 9216;
    int32_t gatherSendBufferCountMax = 16;
    int32_t addressBitCount = 32;
    std::vector<ZEPH_Transport_Interface> interfaces;
    bool loanReceive = false;
    bool polled = false;
    bool loopback = true;
    bool capture = true;
    bool wan = false;
    /* With wan: decides address equivalence instead of byte equality. */
    bool (*equivalent)(const ZEPH_Transport_Address &a, const ZEPH_Transport_Address &b) = nullptr;
    uint32_t firstPort = 7400;
};

/* One message as send() saw it. */
struct SentMessage {
    ZEPH_Transport_Address destination;
    uint32_t port;
    int32_t priority;
    std::string bytes;
};

struct RecvResource {
    uint32_t port = 0;
    bool multicast = false;
    ZEPH_Transport_Address multicastAddress{};
    std::deque<std::string> mailbox;
    bool unblockPending = false;
    std::vector<std::unique_ptr<std::string>> loans; /* loaned messages, by handle */
};

struct SendResource {
    ZEPH_Transport_Address destination{};
    uint32_t port = 0;
};

struct State {
    Config config;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<RecvResource>> recvResources;
    std::vector<std::unique_ptr<SendResource>> sendResources;
    std::vector<SentMessage> sent;
    std::atomic<uint32_t> calls[SLOT_COUNT + 1]{};
    std::atomic<bool> failing[SLOT_COUNT + 1]{};
    int32_t outstandingLoans = 0;
    uint32_t nextPort = 0;
    ZEPH_Transport_NetworkListener listener{};
};

/* The plug-in record: plain layout, the plug-in first. */
struct Fake {
    ZEPH_Transport_Plugin parent;
    ZEPH_Transport_Property property;
    State *state;
};

inline Fake *asFake(ZEPH_Transport_Plugin *p) { return reinterpret_cast<Fake *>(p); }
inline State &stateOf(ZEPH_Transport_Plugin *p) { return *asFake(p)->state; }

/* Counts the call; false when the slot was told to fail. */
inline bool enter(ZEPH_Transport_Plugin *p, FakeSlot slot)
{
    State &s = stateOf(p);
    s.calls[(int)slot].fetch_add(1, std::memory_order_relaxed);
    return !s.failing[(int)slot].load(std::memory_order_relaxed);
}

inline RecvResource *recvOf(const ZEPH_Transport_RecvResource *r) { return static_cast<RecvResource *>(*r); }
inline SendResource *sendOf(const ZEPH_Transport_SendResource *r) { return static_cast<SendResource *>(*r); }

/* ---- Slots ---------------------------------------------------------------- */

inline int32_t slotSend(ZEPH_Transport_Plugin *p, const ZEPH_Transport_SendResource *,
                        const ZEPH_Transport_Address *destination, uint32_t port, int32_t priority,
                        const VRAKBuffer *buffers, int32_t count, VRAKWorker *) noexcept
{
    if (!enter(p, FakeSlot::Send)) {
        return 0;
    }
    State &s = stateOf(p);
    if (count < 0 || count > s.config.gatherSendBufferCountMax) {
        return 0;
    }
    std::string bytes;
    for (int32_t i = 0; i < count; ++i) {
        bytes.append(buffers[i].pointer, (size_t)buffers[i].length);
    }
    if ((int64_t)bytes.size() > s.config.messageSizeMax) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sent.push_back(SentMessage{*destination, port, priority, bytes});
    if (s.config.loopback) {
        for (auto &r : s.recvResources) {
            if (r->port == port) {
                r->mailbox.push_back(bytes);
                s.changed.notify_all();
                break;
            }
        }
    }
    return 1;
}

inline int32_t slotReceive(ZEPH_Transport_Plugin *p, ZEPH_Transport_Message *message, const VRAKBuffer *receiveBuffer,
                           const ZEPH_Transport_RecvResource *resource, VRAKWorker *) noexcept
{
    message->buffer.length = 0;
    message->loan_handle = ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
    message->source_tag = nullptr;
    if (!enter(p, FakeSlot::Receive)) {
        return 0;
    }
    State &s = stateOf(p);
    RecvResource *r = recvOf(resource);
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.config.polled) {
        s.changed.wait(lock, [&] { return !r->mailbox.empty() || r->unblockPending; });
    }
    if (r->mailbox.empty()) {
        /* The empty wake-up (unblocked, or polled with nothing there). */
        r->unblockPending = false;
        message->buffer.pointer = receiveBuffer != nullptr ? receiveBuffer->pointer : nullptr;
        return 1;
    }
    std::string bytes = std::move(r->mailbox.front());
    r->mailbox.pop_front();
    message->source_tag = r;
    if (s.config.loanReceive) {
        r->loans.push_back(std::make_unique<std::string>(std::move(bytes)));
        message->buffer.pointer = r->loans.back()->data();
        message->buffer.length = (int32_t)r->loans.back()->size();
        message->loan_handle = (int64_t)r->loans.size() - 1;
        ++s.outstandingLoans;
        return 1;
    }
    if (receiveBuffer == nullptr || receiveBuffer->length < (int32_t)bytes.size()) {
        return 0;
    }
    memcpy(receiveBuffer->pointer, bytes.data(), bytes.size());
    message->buffer.pointer = receiveBuffer->pointer;
    message->buffer.length = (int32_t)bytes.size();
    return 1;
}

inline void slotReturnLoan(ZEPH_Transport_Plugin *p, const ZEPH_Transport_RecvResource *resource,
                           ZEPH_Transport_Message *message, VRAKWorker *) noexcept
{
    enter(p, FakeSlot::ReturnLoan);
    if (message->loan_handle == ZEPH_TRANSPORT_MESSAGE_LOAN_NONE) {
        return;
    }
    State &s = stateOf(p);
    RecvResource *r = recvOf(resource);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (message->loan_handle >= 0 && message->loan_handle < (int64_t)r->loans.size() &&
        r->loans[(size_t)message->loan_handle] != nullptr) {
        r->loans[(size_t)message->loan_handle].reset();
        --s.outstandingLoans;
    }
    message->loan_handle = ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
}

inline int32_t slotUnblockReceive(ZEPH_Transport_Plugin *p, const ZEPH_Transport_RecvResource *resource,
                                  VRAKWorker *) noexcept
{
    if (!enter(p, FakeSlot::UnblockReceive)) {
        return 0;
    }
    State &s = stateOf(p);
    std::lock_guard<std::mutex> lock(s.mutex);
    recvOf(resource)->unblockPending = true;
    s.changed.notify_all();
    return 1;
}

inline int32_t slotCreateRecvResource(ZEPH_Transport_Plugin *p, ZEPH_Transport_RecvResource *out, uint32_t *port,
                                      const ZEPH_Transport_Address *multicast, int32_t) noexcept
{
    if (!enter(p, FakeSlot::CreateRecvResource)) {
        return 0;
    }
    State &s = stateOf(p);
    std::lock_guard<std::mutex> lock(s.mutex);
    auto r = std::make_unique<RecvResource>();
    r->port = *port != 0 ? *port : s.config.firstPort + s.nextPort++;
    *port = r->port;
    if (multicast != nullptr) {
        r->multicast = true;
        r->multicastAddress = *multicast;
    }
    *out = r.get();
    s.recvResources.push_back(std::move(r));
    return 1;
}

inline void slotDestroyRecvResource(ZEPH_Transport_Plugin *p, ZEPH_Transport_RecvResource *resource) noexcept
{
    enter(p, FakeSlot::DestroyRecvResource);
    State &s = stateOf(p);
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.recvResources.begin(); it != s.recvResources.end(); ++it) {
        if (it->get() == *resource) {
            for (auto &loan : (*it)->loans) {
                if (loan != nullptr) {
                    --s.outstandingLoans;
                }
            }
            s.recvResources.erase(it);
            break;
        }
    }
    *resource = nullptr;
}

inline int32_t slotShareRecvResource(ZEPH_Transport_Plugin *p, const ZEPH_Transport_RecvResource *resource,
                                     uint32_t port, const ZEPH_Transport_Address *multicast, int32_t) noexcept
{
    if (!enter(p, FakeSlot::ShareRecvResource)) {
        return 0;
    }
    const RecvResource *r = recvOf(resource);
    if (r->port != port || r->multicast != (multicast != nullptr)) {
        return 0;
    }
    return multicast == nullptr || memcmp(&r->multicastAddress, multicast, sizeof(*multicast)) == 0 ? 1 : 0;
}

inline int32_t slotUnshareRecvResource(ZEPH_Transport_Plugin *p, const ZEPH_Transport_RecvResource *, uint32_t,
                                       const ZEPH_Transport_Address *, int32_t) noexcept
{
    return enter(p, FakeSlot::UnshareRecvResource) ? 1 : 0;
}

inline int32_t slotCreateSendResource(ZEPH_Transport_Plugin *p, ZEPH_Transport_SendResource *out,
                                      const ZEPH_Transport_Address *destination, uint32_t port, int32_t) noexcept
{
    if (!enter(p, FakeSlot::CreateSendResource)) {
        return 0;
    }
    State &s = stateOf(p);
    std::lock_guard<std::mutex> lock(s.mutex);
    auto r = std::make_unique<SendResource>();
    r->destination = *destination;
    r->port = port;
    *out = r.get();
    s.sendResources.push_back(std::move(r));
    return 1;
}

inline void slotDestroySendResource(ZEPH_Transport_Plugin *p, ZEPH_Transport_SendResource *resource) noexcept
{
    enter(p, FakeSlot::DestroySendResource);
    State &s = stateOf(p);
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.sendResources.begin(); it != s.sendResources.end(); ++it) {
        if (it->get() == *resource) {
            s.sendResources.erase(it);
            break;
        }
    }
    *resource = nullptr;
}

inline int32_t slotShareSendResource(ZEPH_Transport_Plugin *p, const ZEPH_Transport_SendResource *resource,
                                     const ZEPH_Transport_Address *destination, uint32_t port, int32_t) noexcept
{
    if (!enter(p, FakeSlot::ShareSendResource)) {
        return 0;
    }
    const SendResource *r = sendOf(resource);
    return r->port == port && memcmp(&r->destination, destination, sizeof(*destination)) == 0 ? 1 : 0;
}

inline int32_t slotUnshareSendResource(ZEPH_Transport_Plugin *p, const ZEPH_Transport_SendResource *,
                                       const ZEPH_Transport_Address *, uint32_t, int32_t) noexcept
{
    return enter(p, FakeSlot::UnshareSendResource) ? 1 : 0;
}

inline const char *slotGetClassName(ZEPH_Transport_Plugin *p) noexcept
{
    enter(p, FakeSlot::GetClassName);
    return stateOf(p).config.className;
}

inline int32_t slotStringToAddress(ZEPH_Transport_Plugin *p, ZEPH_Transport_Address *address, const char *text) noexcept
{
    if (!enter(p, FakeSlot::StringToAddress)) {
        return 0;
    }
    return ZEPH_Transport_Address_from_string(address, text);
}

inline int32_t slotGetReceiveInterfaces(ZEPH_Transport_Plugin *p, int32_t *overflow, int32_t *count,
                                        ZEPH_Transport_Interface *interfaces, int32_t capacity) noexcept
{
    if (!enter(p, FakeSlot::GetReceiveInterfaces)) {
        return 0;
    }
    const std::vector<ZEPH_Transport_Interface> &all = stateOf(p).config.interfaces;
    if (capacity < 1) {
        *overflow = 1;
        return 1;
    }
    const int32_t n = (int32_t)all.size() < capacity ? (int32_t)all.size() : capacity;
    *overflow = (int32_t)all.size() > capacity ? 1 : 0;
    *count = n;
    for (int32_t i = 0; i < n; ++i) {
        interfaces[i] = all[(size_t)i];
    }
    return 1;
}

inline void slotGetReceiveResourceCaptureInfo(ZEPH_Transport_Plugin *p, ZEPH_Transport_CaptureInfo *info,
                                              const ZEPH_Transport_RecvResource *resource, const void *) noexcept
{
    enter(p, FakeSlot::GetReceiveResourceCaptureInfo);
    const RecvResource *r = recvOf(resource);
    memset(&info->source_address, 0, sizeof(info->source_address));
    info->destination_address = r->multicastAddress;
    info->source_port = 0;
    info->destination_port = r->port;
    info->extra = 0;
}

inline void slotGetSendResourceCaptureInfo(ZEPH_Transport_Plugin *p, ZEPH_Transport_CaptureInfo *info,
                                           const ZEPH_Transport_SendResource *,
                                           const ZEPH_Transport_Address *destination, uint32_t port) noexcept
{
    enter(p, FakeSlot::GetSendResourceCaptureInfo);
    memset(&info->source_address, 0, sizeof(info->source_address));
    info->destination_address = *destination;
    info->source_port = 0;
    info->destination_port = port;
    info->extra = 0;
}

inline int32_t slotAreAddressesEquivalent(ZEPH_Transport_Plugin *p, const ZEPH_Transport_Address *a,
                                          const ZEPH_Transport_Address *b) noexcept
{
    if (!enter(p, FakeSlot::AreAddressesEquivalent)) {
        return 0;
    }
    const auto equivalent = stateOf(p).config.equivalent;
    if (equivalent != nullptr) {
        return equivalent(*a, *b) ? 1 : 0;
    }
    return memcmp(a, b, sizeof(*a)) == 0 ? 1 : 0;
}

/* Called without the plug-in: not counted. */
inline void slotGetEquivalentInitialPeerAddress(ZEPH_Transport_Address *out, const ZEPH_Transport_Address *in) noexcept
{
    *out = *in;
}

inline int32_t slotIsValidEntryPort(ZEPH_Transport_Plugin *p, const ZEPH_Transport_Address *, uint32_t) noexcept
{
    return enter(p, FakeSlot::IsValidEntryPort) ? 1 : 0;
}

inline int32_t slotUpdateDestination(ZEPH_Transport_Plugin *p, const ZEPH_Transport_Address *, uint32_t) noexcept
{
    return enter(p, FakeSlot::UpdateDestination) ? 1 : 0;
}

inline int32_t slotSetNetworkListener(ZEPH_Transport_Plugin *p, const ZEPH_Transport_NetworkListener *listener) noexcept
{
    if (!enter(p, FakeSlot::SetNetworkListener)) {
        return 0;
    }
    State &s = stateOf(p);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.listener = *listener;
    return 1;
}

inline void slotDelete(ZEPH_Transport_Plugin *p, VRAKWorker *) noexcept
{
    Fake *fake = asFake(p);
    delete fake->state;
    delete fake;
}

inline const ZEPH_Transport_Plugin FAKE_SLOTS = {
    .property = nullptr,
    .send = slotSend,
    .receive_rEA = slotReceive,
    .return_loan_rEA = slotReturnLoan,
    .unblock_receive_rrEA = slotUnblockReceive,
    .create_recvresource_rrEA = slotCreateRecvResource,
    .destroy_recvresource_rrEA = slotDestroyRecvResource,
    .share_recvresource_rrEA = slotShareRecvResource,
    .unshare_recvresource_rrEA = slotUnshareRecvResource,
    .create_sendresource_srEA = slotCreateSendResource,
    .destroy_sendresource_srEA = slotDestroySendResource,
    .share_sendresource_srEA = slotShareSendResource,
    .unshare_sendresource_srEA = slotUnshareSendResource,
    .get_class_name_cEA = slotGetClassName,
    .string_to_address_cEA = slotStringToAddress,
    .get_receive_interfaces_cEA = slotGetReceiveInterfaces,
    .get_receive_resource_capture_info = slotGetReceiveResourceCaptureInfo,
    .get_send_resource_capture_info = slotGetSendResourceCaptureInfo,
    .are_addresses_equivalent = slotAreAddressesEquivalent,
    .get_equivalent_initial_peer_address = slotGetEquivalentInitialPeerAddress,
    .is_valid_entry_port = slotIsValidEntryPort,
    .update_destination = slotUpdateDestination,
    .set_network_listener_cEA = slotSetNetworkListener,
    .delete_cEA = slotDelete,
    .multicastInterfaceAvailable = 0,
};

/* ---- Test-side operations ---------------------------------------------------- */

inline Fake *create(const Config &config = Config())
{
    Fake *fake = new Fake();
    fake->state = new State();
    fake->state->config = config;
    fake->parent = FAKE_SLOTS;
    fake->parent.property = &fake->property;
    if (!config.capture) {
        fake->parent.get_receive_resource_capture_info = nullptr;
        fake->parent.get_send_resource_capture_info = nullptr;
    }
    if (!config.wan) {
        fake->parent.are_addresses_equivalent = nullptr;
        fake->parent.get_equivalent_initial_peer_address = nullptr;
        fake->parent.is_valid_entry_port = nullptr;
        fake->parent.update_destination = nullptr;
    }
    ZEPH_Transport_Property &q = fake->property;
    q.classid = config.classId;
    q.address_bit_count = config.addressBitCount;
    q.properties_bitmap = (config.polled ? ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED : 0u) |
                          (config.loanReceive ? ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_LOANS_BUFFER : 0u);
    q.gather_send_buffer_count_max = config.gatherSendBufferCountMax;
    q.message_size_max = config.messageSizeMax;
    q.max_interface_count = ZEPH_TRANSPORT_PROPERTY_MAX_INTERFACE_COUNT_UNLIMITED;
    return fake;
}

inline ZEPH_Transport_Plugin *plugin(Fake *fake) { return &fake->parent; }
inline Fake *fromPlugin(ZEPH_Transport_Plugin *p) { return asFake(p); }
inline void destroy(Fake *fake) { slotDelete(&fake->parent, nullptr); }

inline uint32_t calls(Fake *fake, FakeSlot slot)
{
    return fake->state->calls[(int)slot].load(std::memory_order_relaxed);
}
inline void failSlot(Fake *fake, FakeSlot slot, bool fail = true)
{
    fake->state->failing[(int)slot].store(fail, std::memory_order_relaxed);
}

/* Puts a message into the mailbox of the receive resource of `port`; false
 * when there is none. */
inline bool inject(Fake *fake, uint32_t port, const std::string &bytes)
{
    State &s = *fake->state;
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto &r : s.recvResources) {
        if (r->port == port) {
            r->mailbox.push_back(bytes);
            s.changed.notify_all();
            return true;
        }
    }
    return false;
}

inline std::vector<SentMessage> sent(Fake *fake)
{
    std::lock_guard<std::mutex> lock(fake->state->mutex);
    return fake->state->sent;
}

inline int32_t outstandingLoans(Fake *fake)
{
    std::lock_guard<std::mutex> lock(fake->state->mutex);
    return fake->state->outstandingLoans;
}

inline size_t openRecvResources(Fake *fake)
{
    std::lock_guard<std::mutex> lock(fake->state->mutex);
    return fake->state->recvResources.size();
}

inline size_t openSendResources(Fake *fake)
{
    std::lock_guard<std::mutex> lock(fake->state->mutex);
    return fake->state->sendResources.size();
}

/* Calls the kept network listener, as an interface change would. */
inline bool fireListener(Fake *fake, const ZEPH_Transport_Interface &changed, int32_t flag)
{
    ZEPH_Transport_NetworkListener listener;
    {
        std::lock_guard<std::mutex> lock(fake->state->mutex);
        listener = fake->state->listener;
    }
    if (listener.on_interface_change == nullptr) {
        return false;
    }
    listener.on_interface_change(listener.context, &fake->parent, &changed, flag);
    return true;
}

/* An interface record of the fake's class for Config::interfaces. */
inline ZEPH_Transport_Interface makeInterface(int32_t classId, const char *addressText, int32_t status = 1)
{
    ZEPH_Transport_Interface i{};
    i.transport_classid = classId;
    ZEPH_Transport_Address_from_string(&i.address, addressText);
    i.status = status;
    return i;
}

} // namespace faketransport

#endif /* tests_support_FakeTransport_h */
