/* DNS tracker.
 *
 * Records: one ORXNetioDnsTracker (heap or caller memory) owns an embedded
 * destination list (only its host-name list, node pool and epoch are used),
 * the wait semaphore, a control mutex, its worker and its thread.
 *
 * Threads and locks:
 * - owner threads: assertDestination / removeDestination under the list's
 *   area; setProperty / getProperty under the tracker's area. setProperty
 *   calls are serialized by the control mutex, held across a stop's join, so
 *   a stop and a start from two owner threads cannot interleave (the thread
 *   never takes that mutex, so joining under it cannot deadlock).
 * - the tracker's thread: walks the host-name list under the list's area,
 *   leaving it around each resolution; a node is unlinked only by this
 *   thread (count 0), and every unlink bumps the list's epoch, so after
 *   re-entering the thread restarts when the epoch moved. It reads the period
 *   under the tracker's area. The stop flag is an atomic word.
 *
 * Lifecycle: initialize (thread started when the period is finite) ->
 * passes every period -> setProperty(infinite) or finalize stops and joins.
 */
#include "netio/dnsTracker/DnsTracker.h"

#include <string.h>

#include "netio/NetioLog.h"
#include "netio/common/LocatorInlineList.h"
#include "netio/configurator/Configurator.h"
#include "netio/configurator/LocatorString.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "transport/common/Transport.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"

namespace {

constexpr uint32_t kSub = ORX_NETIO_SUBMODULE_MASK_COMMON;
// Also the threshold of isFinite: a period whose seconds reach 4294967295 counts as infinite
// whatever its fraction, so 4294967294 is the largest finite seconds value.
constexpr int64_t kInfiniteSec = INT64_C(0xFFFFFFFF);
constexpr uint32_t kInfiniteFrac = UINT32_C(0xFFFFFFFF);
constexpr int32_t kThreadPriority = -3;
constexpr int32_t kThreadOptions = 0x12;
constexpr uint32_t kJoinForever = UINT32_C(0xFFFFFFFF);

// The ## before __VA_ARGS__ drops the comma left over when a call passes no arguments after the
// template, as the semaphore-give message in wake does.
#define DT_LOG(LEVEL, METHOD, TMPL, ...) ORXNetioLog_msg((LEVEL), kSub, (METHOD), (TMPL), ##__VA_ARGS__)
#define DT_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                 \
    ORXNetioLog_paramMsg((LEVEL), kSub, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

typedef ORXNetioDestinationListNode Node;

// The acquire load pairs with the release store in setStopped, so a thread that sees a new flag
// value also sees what the setter wrote before it.
inline int32_t isStopped(const ORXNetioDnsTracker *t) { return __atomic_load_n(&t->stopFlag, __ATOMIC_ACQUIRE); }
inline void setStopped(ORXNetioDnsTracker *t, int32_t v) { __atomic_store_n(&t->stopFlag, v, __ATOMIC_RELEASE); }

// Gives the log templates a printable string even for a missing worker or an unnamed one.
inline const char *nameOf(const VRAKWorker *worker)
{
    return worker != nullptr && worker->name != nullptr ? worker->name : "";
}

inline void setInfinite(ORXNtpTime *t)
{
    t->sec = kInfiniteSec;
    t->frac = kInfiniteFrac;
}

// A null period counts as infinite, which lets callers pass null to mean no polling. The fraction
// is not looked at.
inline int32_t isFinite(const ORXNtpTime *t) { return t != nullptr && t->sec < kInfiniteSec; }

// The cast relies on the links being the first member of the node; moving them would break each
// walk here. The last node gives null.
inline Node *nextOf(const Node *n) { return (Node *)n->node.next; }

/* Same kind and host name (two absent names are equal); port and address
 * are not compared. */
Node *findName(Node *head, const ORXNetioLocator *locator)
{
    // The caller holds the list's area, since the walk follows live links. A node whose count has
    // fallen to 0 but which is still linked is found too, and assertDestination relies on that.
    for (Node *n = head; n != nullptr; n = nextOf(n)) {
        if (n->locator.kind != locator->kind) continue;
        const char *a = n->locator.hostname, *b = locator->hostname;
        // The comparison is case-sensitive, so two spellings of one host get a node each. Locators
        // that differ only in port share the node of the first one asserted.
        if ((a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && strcmp(a, b) == 0)) return n;
    }
    return nullptr;
}

/* The thread's read of the period. */
int32_t readPeriod(ORXNetioDnsTracker *t, ORXNtpTime *out)
{
    // The copy is made under the area so that the seconds and the fraction come from the same
    // setProperty call. It enters with the tracker's own worker because it runs on the tracker's
    // thread.
    if (!VRAKWorker_enterExclusiveArea(t->worker, nullptr, t->exclusiveArea)) return 0;
    *out = t->period;
    return VRAKWorker_leaveExclusiveArea(t->worker, nullptr, t->exclusiveArea);
}

/* Gives the thread its wake-up. */
int32_t wake(ORXNetioDnsTracker *t, const char *method)
{
    // The semaphore is binary: a give made while the thread is busy with a pass stays pending and
    // ends its next wait at once, and several gives before that wait count as one.
    if (ORXOsapiSemaphore_giveWithLogging(t->waitSemaphore, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        DT_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_GIVE_FAILURE);
        return 0;
    }
    return 1;
}

/* Wakes and joins a thread taken out of the record. */
void joinThread(ORXNetioDnsTracker *t, ORXOsapiJoinableThread *thread)
{
    static const char *const METHOD_NAME = "ORXNetioDnsTracker_stop";
    // Makes a stop harmless when no thread was started or an earlier stop already took the handle.
    if (thread == nullptr) return;
    // The caller has set the stop flag before this point. Woken with the flag still clear, the
    // thread would make another pass and wait a whole period again while the join blocks.
    wake(t, METHOD_NAME);
    if (!ORXOsapiJoinableThread_stopAndDelete(thread, kJoinForever)) {
        DT_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "DNS Tracker thread");
    }
}

/* One pass over the names. 0 when the thread must end (an area or the
 * iteration failed). */
int32_t runPass(ORXNetioDnsTracker *t)
{
    static const char *const METHOD_NAME = "ORXNetioDnsTracker_run";
    ORXNetioDestinationList *list = &t->destinationList;
    VRAKWorker *worker = t->worker;
    Node *node = nullptr;
    // Enters the list's area and gives the head of the host-name list. At the top of each round
    // below, the area is held and node is either null or linked; paths that leave the area must
    // restore both before they continue.
    if (!ORXNetioDestinationList_startIteration(list, &node, 1, worker)) {
        DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "Start iteration over destination list");
        return 0;
    }
    // The name is copied to the stack because resolution reads it while the area is left, when
    // list memory must not be touched.
    char hostname[ORX_NETIO_DNS_TRACKER_HOSTNAME_LENGTH_MAX + 1];
    // The flag is tested once per node, so a stop requested during a pass waits for the current
    // resolution and callback, not for the rest of the list.
    while (node != nullptr && !isStopped(t)) {
        // Read before the node can go back to the pool. It serves the paths that keep the area;
        // after a resolution the link is read afresh.
        Node *next = nextOf(node);
        if (node->refCount <= 0) {
            // Raised in the same hold of the area as the unlinking, so a count that is unchanged
            // on re-entry means that node pointers from before are still good.
            ++list->hostNameListEpoch;
            VRAKInlineList_removeNodeEA(&list->hostNameList, &node->node);
            // The locator is finalized while the buffer still belongs to the node; once returned,
            // the pool may hand the buffer out again.
            ORXNetioLocator_finalize(&node->locator);
            VRAKFastBufferPool_returnBuffer(list->nodePool, node);
            node = next;
            continue;
        }
        if (node->locator.hostname == nullptr) { /* nothing to resolve */
            node = next;
            continue;
        }
        const size_t length = strlen(node->locator.hostname);
        // A name of exactly the maximum length still fits, since the buffer has one byte more for
        // the terminator. A longer one is logged and passed over, and the walk goes on.
        if (length > ORX_NETIO_DNS_TRACKER_HOSTNAME_LENGTH_MAX) {
            DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "Hostname");
            node = next;
            continue;
        }
        memcpy(hostname, node->locator.hostname, length + 1);
        const int32_t kind = node->locator.kind;
        // Taken before the area is left, to be compared after it is entered again.
        const uint32_t epoch = list->hostNameListEpoch;
        if (!ORXNetioDestinationList_endIteration(list, worker)) return 0;

        /* Outside every area: resolution may block. */
        ZEPH_Transport_Plugin *plugin = ORXNetioConfigurator_getTransportPluginByClass(t->configurator, kind, worker);
        // Returning 1 lets the thread live on: run waits out its period and the next pass begins
        // again at the head.
        if (plugin == nullptr) {
            DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Transport plugin");
            return 1; /* the pass ends here, the area already left */
        }
        ZEPH_Transport_Address resolved;
        // Address bytes the plugin leaves unwritten are then zero instead of stack contents.
        memset(&resolved, 0, sizeof(resolved));
        // A failure is not handled here but after the area is entered again, because the rest of
        // the round expects to hold it.
        const int32_t ok = ZEPH_Transport_Plugin_stringToAddress(plugin, &resolved, hostname);

        Node *head = nullptr;
        if (!ORXNetioDestinationList_startIteration(list, &head, 1, worker)) return 0;
        // This test must come before node is used again. Starting over resolves some names a
        // second time, but an address that has not changed does not reach the listener.
        if (list->hostNameListEpoch != epoch) { /* a node left meanwhile: ours may be gone */
            node = head;
            continue;
        }
        // On failure the node keeps the address it had, so a passing name-service outage does not
        // wipe a known address; the name is tried again in a later pass.
        if (!ok) {
            const char *className = ZEPH_Transport_Plugin_getClassName(plugin);
            DT_PARAM_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                         "Address from %s for transport plugin %s", hostname, className != nullptr ? className : "");
        } else {
            uint8_t combined[ORX_NETIO_LOCATOR_ADDRESS_LENGTH];
            // The transport's address width, or 128 bits (16 bytes) when the plugin carries no
            // property record.
            const int32_t bits = plugin->property != nullptr ? plugin->property->address_bit_count : 128;
            // The full address is built from the stored one and the resolved one, then compared
            // with the stored one, so the listener is called only on a difference.
            if (!ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(combined, node->locator.address,
                                                                        resolved.network_ordered_value, bits)) {
                DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Fully qualified address");
            } else if (memcmp(combined, node->locator.address, sizeof(combined)) != 0) {
                /* The listener takes its owner's areas, which lie below the
                 * list's: it runs with the list's area left, on a copy of
                 * the node's locator. */
                ORXNetioLocator old = node->locator;
                // The struct copy shares the node's name pointer, so it is redirected to the stack
                // copy before the area is left. This record owns no name and must not be
                // finalized.
                old.hostname = hostname;
                // The callback opens a second window without the area, so it needs its own
                // snapshot.
                const uint32_t before = list->hostNameListEpoch;
                if (!ORXNetioDestinationList_endIteration(list, worker)) return 0;
                const int32_t accepted =
                    t->listener.onHostnameUpdated != nullptr &&
                    t->listener.onHostnameUpdated(&t->listener, t->listenerData, &old, combined, worker);
                // A missing listener counts as a refusal: nothing is stored.
                if (!accepted) {
                    DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                                 "On hostname updated callback");
                }
                if (!ORXNetioDestinationList_startIteration(list, &head, 1, worker)) return 0;
                // An accepted address has not been stored at this point, so after a restart the
                // same change is found again and the listener can be told of it twice.
                if (list->hostNameListEpoch != before) { /* our node may be gone: start over */
                    node = head;
                    continue;
                }
                // Stored only once the listener has accepted it. After a refusal the old address
                // stays, so the next pass sees the same difference and offers it again.
                if (accepted) memcpy(node->locator.address, combined, sizeof(combined));
            }
        }
        // The link is read under the current hold. Names asserted meanwhile went to the front of
        // the list, behind this walk, and are reached by a later pass or a restart.
        node = nextOf(node);
    }
    // Both ways out of the loop, end of list and stop flag, arrive here with the area held.
    if (!ORXNetioDestinationList_endIteration(list, worker)) {
        DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "End iteration over destination list");
        return 0;
    }
    return 1;
}

} // namespace

// Heap variant of initialize, paired with delete. When initialize fails it has already released
// what it built, so only the record's memory is freed here; the caller gets null.
struct ORXNetioDnsTracker *ORXNetioDnsTracker_new(struct ORXNetioConfigurator *configurator, const char *name,
                                                  const struct ORXNtpTime *period,
                                                  const struct ORXNetioDnsTrackerListener *listener,
                                                  const void *listenerData, struct VRAKExclusiveArea *exclusiveArea,
                                                  struct VRAKWorkerFactory *workerFactory) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDnsTracker_new";
    ORXNetioDnsTracker *tracker = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&tracker, struct ORXNetioDnsTracker)) {
        DT_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "ORXNetioDnsTracker");
        return nullptr;
    }
    if (!ORXNetioDnsTracker_initialize(tracker, configurator, name, period, listener, listenerData, exclusiveArea,
                                       workerFactory)) {
        DT_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "ORXNetioDnsTracker");
        ORXOsapiHeap_freeStructure(tracker);
        return nullptr;
    }
    return tracker;
}

int32_t ORXNetioDnsTracker_initialize(struct ORXNetioDnsTracker *tracker, struct ORXNetioConfigurator *configurator,
                                      const char *name, const struct ORXNtpTime *period,
                                      const struct ORXNetioDnsTrackerListener *listener, const void *listenerData,
                                      struct VRAKExclusiveArea *exclusiveArea,
                                      struct VRAKWorkerFactory *workerFactory) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDnsTracker_initialize";
    // Zeroing comes first so that finalize can run on a partly built record: it tells what exists
    // by testing pointers against null.
    memset(tracker, 0, sizeof(*tracker));
    tracker->configurator = configurator;
    tracker->workerFactory = workerFactory;
    tracker->exclusiveArea = exclusiveArea;
    if (listener != nullptr) tracker->listener = *listener;
    // Copies as many bytes as the record's own field holds, so the caller's block must be at least
    // that large. It need not outlive the call.
    if (listenerData != nullptr) memcpy(tracker->listenerData, listenerData, sizeof(tracker->listenerData));
    // A null or infinite period is stored in one form, both fields at their infinite values, and
    // then no thread is started.
    if (isFinite(period)) {
        tracker->period = *period;
    } else {
        setInfinite(&tracker->period);
    }
    setStopped(tracker, 1);
    if (name != nullptr) strncpy(tracker->name, name, ORX_NETIO_DNS_TRACKER_NAME_LENGTH_MAX);
    // strncpy writes no terminator when the name fills the limit; a longer name is cut there.
    tracker->name[ORX_NETIO_DNS_TRACKER_NAME_LENGTH_MAX] = '\0';

    // The chain stops at the first failure and remembers what failed. Starting the thread comes
    // last because it begins a pass at once and uses the worker, the list and the wait semaphore.
    const char *failed = nullptr;
    tracker->worker = VRAKWorkerFactory_createWorker(workerFactory, tracker->name);
    if (tracker->worker == nullptr) {
        failed = "worker";
    } else if (!ORXNetioDestinationList_init(&tracker->destinationList, configurator, nullptr)) {
        failed = "DestinationList";
    } else if ((tracker->waitSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr)) == nullptr) {
        failed = "wait semaphore";
    } else if ((tracker->controlMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr)) == nullptr) {
        failed = "control mutex";
    } else if (isFinite(&tracker->period) && !ORXNetioDnsTracker_start(tracker)) {
        failed = "polling thread";
    }
    if (failed != nullptr) {
        DT_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, failed);
        ORXNetioDnsTracker_finalize(tracker);
        return 0;
    }
    return 1;
}

// The thread is joined first, since it uses everything released afterwards. The control mutex is
// deleted without being taken, so the caller must make sure that no other call on this tracker is
// running or will follow.
void ORXNetioDnsTracker_finalize(struct ORXNetioDnsTracker *tracker) ORX_NOEXCEPT
{
    ORXNetioDnsTracker_stop(tracker);
    if (tracker->controlMutex != nullptr) {
        ORXOsapiSemaphore_delete(tracker->controlMutex);
        tracker->controlMutex = nullptr;
    }
    if (tracker->waitSemaphore != nullptr) {
        ORXOsapiSemaphore_delete(tracker->waitSemaphore);
        tracker->waitSemaphore = nullptr;
    }
    ORXNetioDestinationList_finalize(&tracker->destinationList);
    if (tracker->worker != nullptr) {
        VRAKWorkerFactory_destroyWorkerEx(tracker->workerFactory, tracker->worker, nullptr);
        tracker->worker = nullptr;
    }
}

// Accepts null. Only for a tracker made by new; one initialized in the caller's own memory is
// ended with finalize.
void ORXNetioDnsTracker_delete(struct ORXNetioDnsTracker *tracker) ORX_NOEXCEPT
{
    if (tracker == nullptr) return;
    ORXNetioDnsTracker_finalize(tracker);
    ORXOsapiHeap_freeStructure(tracker);
}

// Called by initialize before the tracker is shared, or by setProperty under the control mutex.
// The thread handle must be null on entry, as it is overwritten.
int32_t ORXNetioDnsTracker_start(struct ORXNetioDnsTracker *tracker) ORX_NOEXCEPT
{
    // Cleared before the thread exists; otherwise the new thread could find the flag set and end
    // without a pass.
    setStopped(tracker, 0);
    tracker->thread = ORXOsapiJoinableThread_new(tracker->name, kThreadPriority, kThreadOptions, -1, nullptr,
                                                 ORXNetioDnsTracker_run, tracker);
    if (tracker->thread == nullptr) {
        setStopped(tracker, 1);
        DT_LOG(ORX_LOG_BIT_ERROR, "ORXNetioDnsTracker_start", ORX_LOG_CREATION_FAILURE_s, "polling thread");
        return 0;
    }
    return 1;
}

// Must not be called with the list's or the tracker's area held, as the thread needs both to
// finish its round and the join would wait for ever. For the same reason the listener, which runs
// on that thread, must not cause a stop.
void ORXNetioDnsTracker_stop(struct ORXNetioDnsTracker *tracker) ORX_NOEXCEPT
{
    setStopped(tracker, 1);
    ORXOsapiJoinableThread *thread = tracker->thread;
    // The handle is taken out of the record, so a second stop, such as finalize after
    // setProperty(infinite), finds nothing to join.
    tracker->thread = nullptr;
    joinThread(tracker, thread);
}

// Takes one reference on a name and adds its node if there is none. The thread is not woken, so a
// new name is resolved when a pass next reaches it.
int32_t ORXNetioDnsTracker_assertDestination(struct ORXNetioDnsTracker *tracker, const struct ORXNetioLocator *locator,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDnsTracker_assertDestination";
    ORXNetioDestinationList *list = &tracker->destinationList;
    /* A locator copy keeps at most 256 characters of its name: a longer name
     * would be stored cut short and a different host resolved. */
    if (locator->hostname != nullptr && strlen(locator->hostname) > ORX_NETIO_DNS_TRACKER_HOSTNAME_LENGTH_MAX) {
        DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "Hostname");
        return 0;
    }
    Node *head = nullptr;
    if (!ORXNetioDestinationList_startIteration(list, &head, 1, worker)) {
        DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "Start iteration over destination list");
        return 0;
    }
    int32_t result = 1;
    Node *node = findName(head, locator);
    if (node != nullptr) {
        // Also revives a node at count 0 that the thread has not unlinked yet: it goes back to 1
        // and keeps the address resolved earlier.
        ++node->refCount;
    } else {
        // The epoch is left alone here: an added node does not invalidate the pointer the thread
        // keeps across a resolution.
        node = (Node *)ORXNetioLocatorInlineList_addToFrontEA(&list->hostNameList, list->nodePool, locator);
        if (node == nullptr) {
            DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "dns destination node");
            // No early return: the area must still be left below.
            result = 0;
        } else {
            node->refCount = 1;
        }
    }
    if (!ORXNetioDestinationList_endIteration(list, worker)) {
        DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "End iteration over destination list");
        return 0;
    }
    return result;
}

// Drops one reference but leaves the node linked, because the thread may be resolving it without
// the area and still hold its pointer. Two asserts and two removes bring the count from 2 to 0,
// and the next pass frees the node. With no thread running it stays until one starts or the list
// is finalized. An unknown name is not an error and gives 1.
int32_t ORXNetioDnsTracker_removeDestination(struct ORXNetioDnsTracker *tracker, const struct ORXNetioLocator *locator,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDnsTracker_removeDestination";
    ORXNetioDestinationList *list = &tracker->destinationList;
    Node *head = nullptr;
    if (!ORXNetioDestinationList_startIteration(list, &head, 1, worker)) {
        DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "Start iteration over destination list");
        return 0;
    }
    Node *node = findName(head, locator);
    if (node != nullptr && node->refCount > 0) --node->refCount; /* unlinked by the thread's next pass */
    if (!ORXNetioDestinationList_endIteration(list, worker)) {
        DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "End iteration over destination list");
        return 0;
    }
    return 1;
}

// A finite period starts the thread or wakes the running one; an infinite or null one stops it. A
// finite period outside the range is refused before any lock is taken, so nothing changes.
int32_t ORXNetioDnsTracker_setProperty(struct ORXNetioDnsTracker *tracker, const struct ORXNtpTime *period,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDnsTracker_setProperty";
    const int32_t finite = isFinite(period);
    if (finite) {
        /* The fraction to the nearest millisecond; 1000 ms counts as a whole
         * second, so 0.9996 s is 1 s. */
        const uint64_t ms = ((uint64_t)period->frac * 1000u + (UINT64_C(1) << 31)) >> 32;
        const int64_t secondsLessOne = ms >= 1000 ? period->sec : period->sec - 1;
        // One unsigned comparison checks both ends. 0.5 s gives -1, which turns into a huge value
        // and is refused; 1 s gives 0 and passes. The maximum plus half a second gives the maximum
        // less one and passes, while the maximum plus 0.9996 s is refused.
        if ((uint64_t)secondsLessOne > (uint64_t)(ORX_NETIO_DNS_TRACKER_PERIOD_SEC_MAX - 1)) {
            DT_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INVALID_s,
                   "newPeriod, valid range [1 sec, 1 year] and ORX_NTP_TIME_MAX");
            return 0;
        }
    }
    // Taken before the tracker's area and given back after it; callers here must keep that order.
    if (ORXOsapiSemaphore_take(tracker->controlMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "control mutex");
        return 0;
    }
    int32_t result = 1;
    if (!finite) ORXNetioDnsTracker_stop(tracker); /* outside the tracker's area: the thread reads it */
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, tracker->exclusiveArea)) {
        DT_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, nameOf(worker));
        ORXOsapiSemaphore_give(tracker->controlMutex);
        return 0;
    }
    if (finite) {
        // Stored as given; the rounding above serves the range check alone. It is written before
        // the wake or start, so the thread's next read finds the new value.
        tracker->period = *period;
        if (tracker->thread != nullptr) {
            result = wake(tracker, "ORXNetioDnsTracker_iterate"); /* a pass now, then the new period */
        } else {
            // The new thread can run its first pass right away, but its read of the period waits
            // until the area is left below.
            result = ORXNetioDnsTracker_start(tracker);
        }
    } else {
        setInfinite(&tracker->period);
    }
    // Repeated until it succeeds, because an area still held would block the thread when it next
    // reads its period.
    while (!VRAKWorker_leaveExclusiveArea(worker, nullptr, tracker->exclusiveArea)) {
        DT_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, nameOf(worker));
    }
    ORXOsapiSemaphore_give(tracker->controlMutex);
    return result;
}

// Does not take the control mutex, so it does not wait for a stop in progress: until that join is
// over it still gives the old finite period, afterwards the infinite one.
int32_t ORXNetioDnsTracker_getProperty(struct ORXNetioDnsTracker *tracker, struct ORXNtpTime *periodOut,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDnsTracker_getProperty";
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, tracker->exclusiveArea)) {
        DT_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, nameOf(worker));
        return 0;
    }
    *periodOut = tracker->period;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, tracker->exclusiveArea)) {
        DT_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, nameOf(worker));
        return 0;
    }
    return 1;
}

// Thread body: a pass at once, then one after each wait. It ends on the stop flag or when an area,
// the iteration or the semaphore fails.
void *ORXNetioDnsTracker_run(void *param) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDnsTracker_run";
    ORXNetioDnsTracker *tracker = (ORXNetioDnsTracker *)param;
    while (!isStopped(tracker)) {
        if (!runPass(tracker)) break;
        // Spares the wait when the stop came during the pass.
        if (isStopped(tracker)) break;
        ORXNtpTime period;
        // Read again in each round, so a period changed by setProperty applies from the next wait.
        if (!readPeriod(tracker, &period)) {
            DT_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, nameOf(tracker->worker));
            break;
        }
        // The period is the timeout. Running out of time and being woken are treated alike: the
        // loop tests the flag and makes another pass. Only an error status ends the thread.
        const int32_t status = ORXOsapiSemaphore_takeWithLogging(tracker->waitSemaphore, &period, 0);
        if (status == ORX_OSAPI_SEMAPHORE_STATUS_ERROR) {
            DT_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                         "DNS Tracker wait semaphore in worker %s", nameOf(tracker->worker));
            break;
        }
    }
    return nullptr;
}
