/* The intra-process transport.
 *
 * Records: one Intra per transport (the plug-in record at its head, the
 * property copy, the send mutex, the wake-up semaphore, the queue memory and
 * the queue handle), all made by ZEPH_Transport_Intra_newI and released by
 * the delete slot. Resources are empty handles: every port of one transport shares its
 * queue.
 *
 * Ports: the ports a transport receives on (its receive resources) are
 * entered in one table of the process, so that a send to this process's
 * address (ZEPH_Transport_Intra_getProcessAddress) and a port reaches the
 * queue of the transport that receives on it, whichever transport sends:
 * two participants of one process each have a transport of their own. A
 * send to the all-zero address goes to the sender's own queue; a send to
 * the process's address and a port nobody receives on is dropped, as a
 * datagram to a closed port would be; any other address is another
 * process's and cannot be reached (no send resource). The table's mutex
 * guards its entries; a sender that found a target counts itself in the
 * target's sendersInFlight before the mutex is left, and a transport being
 * deleted leaves the table first and then waits for that count to fall to
 * 0, so no send writes into a queue that is gone.
 *
 * Threads: senders on any thread reserve queue space under the send mutex
 * and copy and commit outside it, so several writes can be open at once and
 * commit out of order. One thread receives. The queue's reader side is that
 * thread's alone.
 *
 * Loans: a receive lends the message straight out of the queue until
 * return_loan_rEA, except where the queue could not take the receive
 * thread's answer while that loan holds it: a queue of one message, or one
 * whose bytes cannot hold a second message of message_size_max beside the
 * loaned one. There every answer sent from the receive thread (an ACKNACK
 * to a HEARTBEAT, a repair to a NACK) would be refused for as long as the
 * exchange lasts. Such a queue gets receiveCopy, message_size_max bytes
 * that only the receive thread touches: receive copies the message into it
 * and finishes the queue read at once, so the loan holds no queue space.
 *
 * Wake-up: a receive looks for a committed message first and takes the
 * semaphore only when there is none; every commit and every unblock gives
 * it. Since the look precedes the take, a commit that happened after the
 * look has given the semaphore and the take returns; a commit before the
 * look was seen. So a receiver never sleeps with a committed message, in
 * whatever order the writers commit. A binary semaphore is enough (and
 * cannot overflow): a signal that finds one pending adds nothing the next
 * look would not find.
 */
#include "transport/intra/Intra.h"

#include <string.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/process/Host.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Math.h"
#include "osapi/utility/Time.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"
#include "vrak/concurrentQueue/ConcurrentQueue.h"

#define INTRA_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                    \
    ZEPH_TransportLog_msg((LEVEL), ZEPH_TRANSPORT_SUBMODULE_MASK_COMMON, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define INTRA_PARAM(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                          \
    ZEPH_TransportLog_paramMsg((LEVEL), ZEPH_TRANSPORT_SUBMODULE_MASK_COMMON, (WORKER), (METHOD), (TMPL), (FORMAT),    \
                               ##__VA_ARGS__)

namespace {

const char *const NEW_METHOD = "ZEPH_Transport_Intra_newI";
const char *const VERIFY_METHOD = "ZEPH_Transport_Intra_Property_verify";
const char *const SEND_METHOD = "ZEPH_Transport_Intra_send";
const char *const RECEIVE_METHOD = "ZEPH_Transport_Intra_receive_rEA";
const char *const UNBLOCK_METHOD = "ZEPH_Transport_Intra_unblock_receive_rrEA";
constexpr int32_t QUEUE_ALIGNMENT = 4;
constexpr int64_t SEND_SIZE_MAX = 2147483647;

struct Intra {
    struct ZEPH_Transport_Plugin parent;
    struct ZEPH_Transport_Intra_Property property;
    struct ORXOsapiSemaphore *sendMutex;
    struct ORXOsapiSemaphore *wakeup; /* null when polled */
    char *queueMemory;
    struct VRAKConcurrentQueueHandle queue;
    char *receiveCopy;        /* null unless the queue cannot hold an answer beside a loan */
    int32_t unblockRequested; /* atomic */
    int32_t sendersInFlight;  /* atomic: sends that found this transport in the port table */
};

/* ---- The process's port table ------------------------------------------------ */

/* Entries in use are those with an owner; a port appears at most once. */
struct PortEntry {
    uint32_t port;
    Intra *owner;
    int32_t users; /* receive resources of the owner on the port */
};
constexpr int32_t PORT_TABLE_SIZE = 1024;
PortEntry g_ports[PORT_TABLE_SIZE];

/* Holds the table's mutex while it lives (made at the first use, kept
 * for the process); held() is false when it could not be made or taken. */
class PortTableLock {
public:
    PortTableLock() noexcept : mutex_(mutex())
    {
        held_ = mutex_ != nullptr && ORXOsapiSemaphore_take(mutex_, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK;
    }
    ~PortTableLock()
    {
        if (held_) (void)ORXOsapiSemaphore_give(mutex_);
    }
    PortTableLock(const PortTableLock &) = delete;
    PortTableLock &operator=(const PortTableLock &) = delete;
    bool held() const noexcept { return held_; }

private:
    static struct ORXOsapiSemaphore *mutex() noexcept
    {
        static struct ORXOsapiSemaphore *const made = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
        return made;
    }
    struct ORXOsapiSemaphore *mutex_;
    bool held_ = false;
};

/* Enters me as the receiver on port (again: one more user). False when
 * another transport receives on it or the table is full (logged). */
bool enterPort(Intra *me, uint32_t port) noexcept
{
    PortEntry *found = nullptr;
    bool ok = false;
    {
        const PortTableLock lock;
        PortEntry *vacant = nullptr;
        for (PortEntry &e : g_ports) {
            if (e.owner != nullptr && e.port == port) found = &e;
            if (e.owner == nullptr && vacant == nullptr) vacant = &e;
        }
        if (!lock.held()) {
            found = nullptr;
        } else if (found != nullptr) {
            ok = found->owner == me;
            if (ok) ++found->users;
        } else if (vacant != nullptr) {
            *vacant = PortEntry{port, me, 1};
            ok = true;
        }
    }
    if (!ok) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, nullptr, "ZEPH_Transport_Intra_create_recvresource_rrEA", ORX_LOG_EMPTY_TEMPLATE,
                    "port %u %s\n", (unsigned)port,
                    found != nullptr ? "is received on by another transport" : "does not fit the process's port table");
    }
    return ok;
}

/* One user of me on port fewer; with all, every port of me (a destroyed
 * resource, a deleted transport). */
void leavePort(Intra *me, uint32_t port, bool all) noexcept
{
    const PortTableLock lock;
    if (!lock.held()) return;
    for (PortEntry &e : g_ports) {
        if (e.owner != me || (!all && e.port != port)) continue;
        if (all || --e.users <= 0) e = PortEntry{0, nullptr, 0};
    }
}

/* The transport receiving on port, counted in its sendersInFlight (the
 * caller gives it back with releaseTarget); null when none does. */
Intra *takeTarget(uint32_t port) noexcept
{
    Intra *target = nullptr;
    const PortTableLock lock;
    if (!lock.held()) return nullptr;
    for (const PortEntry &e : g_ports) {
        if (e.owner != nullptr && e.port == port) target = e.owner;
    }
    if (target != nullptr) __atomic_add_fetch(&target->sendersInFlight, 1, __ATOMIC_ACQ_REL);
    return target;
}

void releaseTarget(Intra *target) noexcept { __atomic_sub_fetch(&target->sendersInFlight, 1, __ATOMIC_ACQ_REL); }

/* Leaves the table, then waits for the sends that found me before: none
 * finds me after it. */
void leaveAllPortsAndDrain(Intra *me) noexcept
{
    leavePort(me, 0, true);
    const struct ORXNtpTime pause = {0, 0x10624D}; /* 0.25 ms */
    while (__atomic_load_n(&me->sendersInFlight, __ATOMIC_ACQUIRE) != 0) {
        (void)ORXOsapiThread_sleep(&pause);
    }
}

/* This process's address: 8 random bytes drawn once, then the process id;
 * the last 4 bytes stay 0. Never all zero, never a multicast address. */
struct ProcessAddress {
    struct ZEPH_Transport_Address address;
    ProcessAddress() noexcept : address{}
    {
        uint8_t *bytes = address.network_ordered_value;
        const uint32_t pid = ORXOsapiProcess_getId();
        if (!ORXOsapiUtility_getRandomBytes(bytes, 8, 1)) {
            /* Where this record lies varies from run to run. */
            const uint64_t mixed = (uint64_t)(uintptr_t)this ^ ((uint64_t)pid << 32);
            memcpy(bytes, &mixed, 8);
        }
        /* A first byte of 0xFF would read as an IPv6 multicast address,
         * which receive resources and destinations refuse. */
        bytes[0] = (uint8_t)((bytes[0] & 0x7Fu) | 0x01u);
        memcpy(bytes + 8, &pid, 4);
    }
};

const struct ZEPH_Transport_Address &processAddress() noexcept
{
    static const ProcessAddress own;
    return own.address;
}

bool isZero(const struct ZEPH_Transport_Address *a) noexcept
{
    static const struct ZEPH_Transport_Address zero = {};
    return a == nullptr || memcmp(a->network_ordered_value, zero.network_ordered_value, 16) == 0;
}

bool isProcess(const struct ZEPH_Transport_Address *a) noexcept
{
    return a != nullptr && memcmp(a->network_ordered_value, processAddress().network_ordered_value, 16) == 0;
}

Intra *intraOf(struct ZEPH_Transport_Plugin *p) noexcept { return reinterpret_cast<Intra *>(p); }

bool polled(const Intra *me) noexcept
{
    return (me->property.parent.properties_bitmap & ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED) != 0;
}

const struct VRAKConcurrentQueueVersion QUEUE_VERSION = {VRAK_CONCURRENT_QUEUE_MAJOR_VERSION, 0};

bool isMulticast(const struct ZEPH_Transport_Address *a) noexcept
{
    return a != nullptr && ZEPH_Transport_Address_is_multicast(a) != 0;
}

bool verify(const struct ZEPH_Transport_Intra_Property *p) noexcept
{
    bool ok = ZEPH_Transport_Property_verify(&p->parent) != 0;
    const auto fail = [&ok](const char *text) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, nullptr, VERIFY_METHOD, ORX_LOG_EMPTY_TEMPLATE, "%s\n", text);
        ok = false;
    };
    if (p->parent.classid != ZEPH_TRANSPORT_CLASSID_INTRA) {
        fail("classid is incorrect");
    }
    if (p->parent.address_bit_count != 0) {
        fail("address_bit_count is incorrect");
    }
    if (p->received_message_count_max < 1) {
        fail("received_message_count_max < 1");
    }
    if (p->receive_buffer_size < p->parent.message_size_max) {
        fail("receive_buffer_size < message_size_max");
    }
    return ok;
}

/* ---- Slots ---------------------------------------------------------------- */

/* Copies the gathered message of total bytes into me's queue and wakes
 * its receiver. */
int32_t enqueue(Intra *me, const struct VRAKBuffer *buffers, int32_t count, int64_t total,
                struct VRAKWorker *worker) noexcept
{
    if (ORXOsapiSemaphore_take(me->sendMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, worker, SEND_METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                    "Taking the send mutex\n");
        return 0;
    }
    int32_t slot = -1;
    char *data = nullptr;
    const int32_t started = VRAKConcurrentQueue_startWriteEA(&me->queue, &slot, &data, (int32_t)total, 0);
    if (ORXOsapiSemaphore_give(me->sendMutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, worker, SEND_METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                    "Giving the send mutex\n");
        return 0;
    }
    if (!started) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, worker, SEND_METHOD, ORX_LOG_FAILURE_TEMPLATE, "%s",
                    "Starting 'write' in concurrent queue\n");
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (buffers[i].length > 0) {
            memcpy(data, buffers[i].pointer, (size_t)buffers[i].length);
            data += buffers[i].length;
        }
    }
    VRAKConcurrentQueue_finishWriteEA(&me->queue, slot, (int32_t)total);
    if (polled(me)) {
        return 1;
    }
    INTRA_PARAM(ORX_LOG_BIT_DEBUG, worker, SEND_METHOD, ORX_LOG_SENDING_TEMPLATE, "%s signalling port 0\n", "worker");
    if (ORXOsapiSemaphore_give(me->wakeup) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, worker, SEND_METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                    "Giving semaphore (recall receive)\n");
        return 0;
    }
    return 1;
}

/* To the all-zero address: the own queue. To this process's address: the
 * queue of the transport receiving on port, or nowhere (1) when none does.
 * Any other address: 0. */
int32_t send(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_SendResource *,
             const struct ZEPH_Transport_Address *destination, uint32_t port, int32_t, const struct VRAKBuffer *buffers,
             int32_t count, struct VRAKWorker *worker) noexcept
{
    Intra *me = intraOf(self);
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        total += buffers[i].length > 0 ? buffers[i].length : 0;
        if (total > SEND_SIZE_MAX) {
            INTRA_PARAM(ORX_LOG_BIT_ERROR, worker, SEND_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                        "buffer to send size exceeds %d.", (int)SEND_SIZE_MAX);
            return 0;
        }
    }
    if (!isProcess(destination)) {
        return isZero(destination) ? enqueue(me, buffers, count, total, worker) : 0;
    }
    Intra *target = takeTarget(port);
    if (target == nullptr) {
        return 1;
    }
    const int32_t sent = enqueue(target, buffers, count, total, worker);
    releaseTarget(target);
    return sent;
}

int32_t receive(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_Message *message, const struct VRAKBuffer *,
                const ZEPH_Transport_RecvResource *, struct VRAKWorker *worker) noexcept
{
    Intra *me = intraOf(self);
    message->loan_handle = ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
    message->buffer.length = 0;
    message->buffer.pointer = nullptr;
    message->source_tag = nullptr;
    for (;;) {
        int32_t slot = -1;
        char *data = nullptr;
        const int32_t length = VRAKConcurrentQueue_startReadEA(&me->queue, &slot, &data, 0);
        if (length > 0) {
            message->buffer.length = length;
            if (me->receiveCopy != nullptr) {
                /* The queue refuses writes above message_size_max, so the
                 * copy always fits. */
                memcpy(me->receiveCopy, data, (size_t)length);
                VRAKConcurrentQueue_finishReadEA(&me->queue, slot);
                message->buffer.pointer = me->receiveCopy;
            } else {
                message->buffer.pointer = data;
                message->loan_handle = slot;
            }
            INTRA_PARAM(ORX_LOG_BIT_DEBUG, worker, RECEIVE_METHOD, ORX_LOG_EMPTY_TEMPLATE, "%s received %d bytes\n",
                        "worker", length);
            return 1;
        }
        if (polled(me)) {
            return 1;
        }
        if (__atomic_exchange_n(&me->unblockRequested, 0, __ATOMIC_ACQ_REL) != 0) {
            return -1;
        }
        INTRA_PARAM(ORX_LOG_BIT_DEBUG, worker, RECEIVE_METHOD, ORX_LOG_EMPTY_TEMPLATE, "%s blocking on port 0\n",
                    "worker");
        if (ORXOsapiSemaphore_take(me->wakeup, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            INTRA_PARAM(ORX_LOG_BIT_ERROR, worker, RECEIVE_METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                        "Taking semaphore (block receive)\n");
            return 0;
        }
        INTRA_PARAM(ORX_LOG_BIT_DEBUG, worker, RECEIVE_METHOD, ORX_LOG_EMPTY_TEMPLATE, "%s woke up\n", "worker");
    }
}

void returnLoan(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *,
                struct ZEPH_Transport_Message *message, struct VRAKWorker *) noexcept
{
    if (message->loan_handle != ZEPH_TRANSPORT_MESSAGE_LOAN_NONE) {
        VRAKConcurrentQueue_finishReadEA(&intraOf(self)->queue, (int32_t)message->loan_handle);
    }
    message->loan_handle = ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
}

int32_t unblock(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *,
                struct VRAKWorker *worker) noexcept
{
    Intra *me = intraOf(self);
    if (polled(me)) {
        return 1;
    }
    __atomic_store_n(&me->unblockRequested, 1, __ATOMIC_RELEASE);
    INTRA_PARAM(ORX_LOG_BIT_DEBUG, worker, UNBLOCK_METHOD, ORX_LOG_EMPTY_TEMPLATE, "%s signalling port 0\n", "worker");
    if (ORXOsapiSemaphore_give(me->wakeup) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, worker, UNBLOCK_METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                    "Giving semaphore (recall receive)\n");
        return 0;
    }
    return 1;
}

int32_t createRecvResource(struct ZEPH_Transport_Plugin *self, ZEPH_Transport_RecvResource *, uint32_t *port,
                           const struct ZEPH_Transport_Address *multicast, int32_t) noexcept
{
    if (isMulticast(multicast)) {
        return 0;
    }
    if (*port == 0) {
        *port = 1;
    }
    return enterPort(intraOf(self), *port) ? 1 : 0;
}

/* The one receive resource serves every port: destroying it leaves them all. */
void destroyRecvResource(struct ZEPH_Transport_Plugin *self, void **) noexcept { leavePort(intraOf(self), 0, true); }

void destroyResource(struct ZEPH_Transport_Plugin *, void **) noexcept {}

int32_t shareRecvResource(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *, uint32_t port,
                          const struct ZEPH_Transport_Address *multicast, int32_t) noexcept
{
    return !isMulticast(multicast) && enterPort(intraOf(self), port) ? 1 : 0;
}

int32_t unshareRecvResource(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_RecvResource *, uint32_t port,
                            const struct ZEPH_Transport_Address *, int32_t) noexcept
{
    leavePort(intraOf(self), port, false);
    return 1;
}

int32_t alwaysSend(struct ZEPH_Transport_Plugin *, const ZEPH_Transport_SendResource *,
                   const struct ZEPH_Transport_Address *, uint32_t, int32_t) noexcept
{
    return 1;
}

/* Reachable: the own queue (all-zero address) and this process's ports. */
bool reachable(const struct ZEPH_Transport_Address *destination) noexcept
{
    return !isMulticast(destination) && (isZero(destination) || isProcess(destination));
}

int32_t createSendResource(struct ZEPH_Transport_Plugin *, ZEPH_Transport_SendResource *,
                           const struct ZEPH_Transport_Address *destination, uint32_t, int32_t) noexcept
{
    return reachable(destination) ? 1 : 0;
}

int32_t shareSendResource(struct ZEPH_Transport_Plugin *, const ZEPH_Transport_SendResource *,
                          const struct ZEPH_Transport_Address *destination, uint32_t, int32_t) noexcept
{
    return reachable(destination) ? 1 : 0;
}

const char *className(struct ZEPH_Transport_Plugin *) noexcept { return ZEPH_TRANSPORT_INTRA_CLASS_NAME; }

int32_t stringToAddress(struct ZEPH_Transport_Plugin *, struct ZEPH_Transport_Address *, const char *) noexcept
{
    return 0;
}

int32_t receiveInterfaces(struct ZEPH_Transport_Plugin *, int32_t *overflow, int32_t *count,
                          struct ZEPH_Transport_Interface *interfaces, int32_t capacity) noexcept
{
    if (capacity < 1) {
        *overflow = 1;
        return 1;
    }
    interfaces[0].transport_classid = ZEPH_TRANSPORT_CLASSID_INTRA;
    *count = 1;
    *overflow = 0;
    return 1;
}

int32_t setNetworkListener(struct ZEPH_Transport_Plugin *, const struct ZEPH_Transport_NetworkListener *) noexcept
{
    return 1;
}

void deleteIntra(struct ZEPH_Transport_Plugin *self, struct VRAKWorker *) noexcept
{
    if (self == nullptr) {
        return;
    }
    Intra *me = intraOf(self);
    leaveAllPortsAndDrain(me);
    if (me->receiveCopy != nullptr) {
        ORXOsapiHeap_freeBufferAligned(me->receiveCopy);
    }
    if (me->queueMemory != nullptr) {
        ORXOsapiHeap_freeBufferAligned(me->queueMemory);
    }
    if (me->wakeup != nullptr) {
        ORXOsapiSemaphore_delete(me->wakeup);
    }
    if (me->sendMutex != nullptr) {
        ORXOsapiSemaphore_delete(me->sendMutex);
    }
    ZEPH_Transport_Property_finalize(&me->property.parent);
    memset(me, 0, sizeof(*me));
    ORXOsapiHeap_freeStructure(me);
}

const struct ZEPH_Transport_Plugin INTRA_SLOTS = {
    .property = nullptr,
    .send = send,
    .receive_rEA = receive,
    .return_loan_rEA = returnLoan,
    .unblock_receive_rrEA = unblock,
    .create_recvresource_rrEA = createRecvResource,
    .destroy_recvresource_rrEA = destroyRecvResource,
    .share_recvresource_rrEA = shareRecvResource,
    .unshare_recvresource_rrEA = unshareRecvResource,
    .create_sendresource_srEA = createSendResource,
    .destroy_sendresource_srEA = destroyResource,
    .share_sendresource_srEA = shareSendResource,
    .unshare_sendresource_srEA = alwaysSend,
    .get_class_name_cEA = className,
    .string_to_address_cEA = stringToAddress,
    .get_receive_interfaces_cEA = receiveInterfaces,
    .get_receive_resource_capture_info = nullptr,
    .get_send_resource_capture_info = nullptr,
    .are_addresses_equivalent = nullptr,
    .get_equivalent_initial_peer_address = nullptr,
    .is_valid_entry_port = nullptr,
    .update_destination = nullptr,
    .set_network_listener_cEA = setNetworkListener,
    .delete_cEA = deleteIntra,
    .multicastInterfaceAvailable = 0,
};

/* Creation after the record is allocated; false after logging. */
bool build(Intra *me, const struct ZEPH_Transport_Intra_Property *property) noexcept
{
    me->parent = INTRA_SLOTS;
    me->property = *property;
    me->property.parent.allow_interfaces_list = nullptr;
    me->property.parent.deny_interfaces_list = nullptr;
    me->property.parent.allow_multicast_interfaces_list = nullptr;
    me->property.parent.deny_multicast_interfaces_list = nullptr;
    me->property.parent.thread_name_prefix = nullptr;
    if (!ZEPH_Transport_Property_copy(&me->property.parent, &property->parent)) {
        return false;
    }
    me->parent.property = &me->property.parent;
    if (!verify(&me->property)) {
        INTRA_LOG(ORX_LOG_BIT_ERROR, nullptr, NEW_METHOD, ORX_LOG_ANY_s, "Invalid transport properties.");
        return false;
    }
    me->sendMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (me->sendMutex == nullptr) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, nullptr, NEW_METHOD, ORX_LOG_EMPTY_TEMPLATE, "!create %s\n", "sendMutex");
        return false;
    }
    if (!polled(me)) {
        me->wakeup = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
        if (me->wakeup == nullptr) {
            INTRA_PARAM(ORX_LOG_BIT_ERROR, nullptr, NEW_METHOD, ORX_LOG_EMPTY_TEMPLATE, "!create %s\n", "semaphore");
            return false;
        }
    }
    const int32_t overhead = VRAKConcurrentQueue_getOverhead(me->property.parent.message_size_max,
                                                             me->property.received_message_count_max, &QUEUE_VERSION);
    const int64_t size = (int64_t)me->property.receive_buffer_size + overhead;
    if (overhead < 0 || size > 0x7FFFFFFF) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, nullptr, NEW_METHOD, ORX_LOG_EMPTY_TEMPLATE, "!init %s\n", "queue size");
        return false;
    }
    ORXOsapiHeap_allocateBufferAligned(&me->queueMemory, (int32_t)size, QUEUE_ALIGNMENT);
    if (me->queueMemory == nullptr) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, nullptr, NEW_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                    "no space on heap for structure of size %d bytes aligned at %d bytes\n", (int)size,
                    QUEUE_ALIGNMENT);
        return false;
    }
    if (!VRAKConcurrentQueue_createWithProperty(&me->queue, me->property.received_message_count_max,
                                                me->property.parent.message_size_max, me->queueMemory, (int32_t)size,
                                                &QUEUE_VERSION)) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, nullptr, NEW_METHOD, ORX_LOG_EMPTY_TEMPLATE, "!init %s\n", "concurrent queue");
        return false;
    }
    if (!VRAKConcurrentQueue_canWriteBesideRead(&me->queue)) {
        const int32_t copySize = me->property.parent.message_size_max;
        ORXOsapiHeap_allocateBufferAligned(&me->receiveCopy, copySize, QUEUE_ALIGNMENT);
        if (me->receiveCopy == nullptr) {
            INTRA_PARAM(ORX_LOG_BIT_ERROR, nullptr, NEW_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                        "no space on heap for structure of size %d bytes aligned at %d bytes\n", (int)copySize,
                        QUEUE_ALIGNMENT);
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" {

void ZEPH_Transport_Intra_Property_get_default(struct ZEPH_Transport_Intra_Property *out) noexcept
{
    memset(out, 0, sizeof(*out));
    out->parent.classid = ZEPH_TRANSPORT_CLASSID_INTRA;
    out->parent.address_bit_count = 0;
    out->parent.properties_bitmap = ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_LOANS_BUFFER;
    out->parent.gather_send_buffer_count_max = 1024;
    out->parent.message_size_max = 9216;
    out->parent.max_interface_count = ZEPH_TRANSPORT_PROPERTY_MAX_INTERFACE_COUNT_UNLIMITED;
    out->received_message_count_max = 10;
    out->receive_buffer_size = 92160;
}

struct ZEPH_Transport_Plugin *ZEPH_Transport_Intra_newI(const struct ZEPH_Transport_Intra_Property *property) noexcept
{
    Intra *me = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&me, Intra)) {
        INTRA_PARAM(ORX_LOG_BIT_ERROR, nullptr, NEW_METHOD, ORX_LOG_EMPTY_TEMPLATE,
                    "no space on heap for structure of size %d bytes\n", (int)sizeof(Intra));
        return nullptr;
    }
    struct ZEPH_Transport_Intra_Property defaults;
    if (property == nullptr) {
        ZEPH_Transport_Intra_Property_get_default(&defaults);
        property = &defaults;
    }
    if (!build(me, property)) {
        deleteIntra(&me->parent, nullptr);
        return nullptr;
    }
    return &me->parent;
}

void ZEPH_Transport_Intra_getProcessAddress(struct ZEPH_Transport_Address *out) noexcept { *out = processAddress(); }

int32_t ZEPH_Transport_Intra_isProcessAddress(const struct ZEPH_Transport_Address *address) noexcept
{
    return isProcess(address) ? 1 : 0;
}

} // extern "C"
