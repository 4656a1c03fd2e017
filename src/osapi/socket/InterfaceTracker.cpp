/* Interface tracker.
 *
 * A tracker holds three interface lists: current (what borrowers read),
 * previous (the list before the last accepted change, whose records the last
 * reports point at) and working (storage for the next enumeration). An
 * update enumerates into the working list and, when something changed,
 * rotates working -> current -> previous -> working. The loan mutex guards
 * all three lists; it is held during an update and for the whole of a loan.
 *
 * One thread refreshes the lists: in polling mode it updates every period
 * and waits on the polling wait semaphore (given to stop it); in notification
 * mode it sleeps in poll() on a route-netlink socket subscribed to link and
 * address changes, and on an eventfd that finalisation writes to stop it.
 * Reports run on that thread without the mutex.
 *
 * Lifecycle: ORXOsapiInterfaceTracker_new -> (thread runs) ->
 * ORXOsapiInterfaceTracker_delete, which stops the thread before freeing.
 */
#include "osapi/socket/InterfaceTracker.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/process/Host.h"
#include "osapi/socket/Netlink.h"
#include "osapi/socket/Socket.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Time.h"

namespace {

constexpr int32_t THREAD_PRIORITY = -3;
constexpr int32_t THREAD_OPTIONS = 18;
constexpr int32_t THREAD_STACK_DEFAULT = -1;
/* Longest wait of the notification thread between two looks at the stop mark. */
constexpr int NOTIFICATION_WAIT_MS = 1000 * 1000;
// Counts characters without the closing NUL, so a buffer for joined names must hold NAMES_TEXT_MAX
// + 1 = 257 bytes.
constexpr size_t NAMES_TEXT_MAX = 256;

// Fills in the module, submodule and null context, so callers give only level, method, template
// and the template's arguments; `##` drops the comma when there are none.
#define TRACKER_LOG(LEVEL, METHOD, TMPL, ...)                                                                          \
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr, (METHOD), (TMPL), \
               ##__VA_ARGS__)

// Compares family and address bytes only; port and IPv6 scope id are ignored. A null address
// matches nothing, not even another null, and families other than IPv4 and IPv6 never match.
bool sameAddress(const struct sockaddr *a, const struct sockaddr *b) noexcept
{
    if (a == nullptr || b == nullptr || a->sa_family != b->sa_family) {
        return false;
    }
    if (a->sa_family == AF_INET) {
        return ((const struct sockaddr_in *)a)->sin_addr.s_addr == ((const struct sockaddr_in *)b)->sin_addr.s_addr;
    }
    if (a->sa_family == AF_INET6) {
        return memcmp(&((const struct sockaddr_in6 *)a)->sin6_addr, &((const struct sockaddr_in6 *)b)->sin6_addr, 16) ==
               0;
    }
    return false;
}

/* Copies what identifies record `from` into `to`: name, index, address, flags. */
void takeOver(struct ORXOsapiSocket_InterfaceDescription *to, const struct ORXOsapiSocket_InterfaceDescription *from,
              bool flagsToo) noexcept
{
    // The address pointer is not touched here. The merge calls this for records whose addresses
    // are already equal, and dropRecord assigns the pointer itself.
    to->index = from->index;
    // A name may point into its own record's buffer. Copying just that pointer would leave `to`
    // reading the buffer of a record about to be dropped or overwritten, so the text is copied and
    // the pointer set to the new buffer.
    if (from->name == from->nameBuffer) {
        memcpy(to->nameBuffer, from->nameBuffer, sizeof(to->nameBuffer));
        to->name = to->nameBuffer;
    } else {
        to->name = from->name;
    }
    if (flagsToo) {
        to->flags = from->flags;
    }
}

// Removes a record by moving the last one into its place, so order is not kept and *count must be
// at least 1. With 4 records, dropping position 1 moves record 3 there and leaves 3. A caller that
// is scanning must look at the same position again, because it now holds a record not yet
// examined.
void dropRecord(struct ORXOsapiSocket_InterfaceDescription *descriptions, uint32_t *count, uint32_t position) noexcept
{
    const uint32_t last = *count - 1;
    if (position != last) {
        takeOver(&descriptions[position], &descriptions[last], true);
        descriptions[position].address = descriptions[last].address;
    }
    *count = last;
}

void joinNames(char *out, const struct ORXOsapiInterfaceTrackerList *list) noexcept
{
    size_t used = 0;
    out[0] = '\0';
    for (uint32_t i = 0; i < list->count && used < NAMES_TEXT_MAX; ++i) {
        const char *name = list->descriptions[i].name != nullptr ? list->descriptions[i].name : "";
        // snprintf returns the length the text would have had, so `used` can pass the limit, and
        // the loop condition then ends the loop. With used = 250 and a 10-character name, 6
        // characters and a NUL fit, used becomes 262, and no further write is attempted.
        int n = snprintf(out + used, NAMES_TEXT_MAX + 1 - used, "%s%s", i == 0 ? "" : ", ", name);
        if (n < 0) {
            break;
        }
        used += (size_t)n;
    }
    out[NAMES_TEXT_MAX] = '\0';
}

void freeList(struct ORXOsapiInterfaceTrackerList *list) noexcept
{
    ORXOsapiSocket_freeInterfaces(nullptr, list->adapterBuffer, nullptr, list->descriptions);
    if (list->metadata != nullptr) {
        ORXOsapiHeap_freeArray(list->metadata);
    }
    // Clears the pointers together with the counts and capacities, so the list is again in the
    // empty state it had after initialize's memset.
    memset(list, 0, sizeof(*list));
}

// Meant to run once after an update that returned 1: it reads the marks that update left, and a
// second call would report the same changes again. It can walk the lists without the mutex because
// the thread running it is also the one that rotates them, and a listener is therefore free to
// take a loan.
void report(struct ORXOsapiInterfaceTracker *tracker) noexcept
{
    if (tracker->listener.onChange == nullptr) {
        return;
    }
    // One event on the stack is reused for each call, so a listener must not keep the event
    // pointer after it returns.
    struct ORXOsapiInterfaceTrackerEvent event;
    // Removed interfaces are found in the previous list, because the rotation has just moved the
    // old current list there. They go out first, so an interface whose address changed is seen as
    // a removal of the old record followed by an addition of the new one.
    for (uint32_t i = 0; i < tracker->previous.count; ++i) {
        if (tracker->previous.metadata[i].removed) {
            event.kind = ORX_OSAPI_INTERFACE_TRACKER_EVENT_REMOVED;
            event.description = &tracker->previous.descriptions[i];
            tracker->listener.onChange(tracker->listener.param, tracker, &event);
        }
    }
    for (uint32_t i = 0; i < tracker->current.count; ++i) {
        if (tracker->current.metadata[i].added) {
            event.kind = ORX_OSAPI_INTERFACE_TRACKER_EVENT_ADDED;
            event.description = &tracker->current.descriptions[i];
            tracker->listener.onChange(tracker->listener.param, tracker, &event);
        }
        // A record gets at most one event here: `changed` is set only on a match with an old
        // record, and that same match clears `added`.
        if (tracker->current.metadata[i].changed) {
            event.kind = ORX_OSAPI_INTERFACE_TRACKER_EVENT_CHANGED;
            event.description = &tracker->current.descriptions[i];
            tracker->listener.onChange(tracker->listener.param, tracker, &event);
        }
    }
}

void *pollingFnc(void *param) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiInterfaceTracker_pollingFnc";
    struct ORXOsapiInterfaceTracker *tracker = (struct ORXOsapiInterfaceTracker *)param;
    struct ORXNtpTime timeout;
    timeout.sec = tracker->pollingPeriodMs / 1000;
    // NTP fractions count in units of 1/2^32 second, and 4294912 is slightly less than 2^32 /
    // 1000. A period of 1500 ms gives sec = 1 and frac = 500 * 4294912 = 2147456000, just under
    // half a second. The largest remainder, 999, gives 4290617088, which still fits in 32 bits.
    timeout.frac = (tracker->pollingPeriodMs % 1000) * 4294912u;
    for (;;) {
        // The update comes before the first wait, so changes since the list built by initialize
        // are picked up as soon as the thread starts.
        if (ORXOsapiInterfaceTracker_updateInterfaces(tracker)) {
            report(tracker);
        }
        // This wait is both the period timer and the stop signal: a time-out means another round,
        // and a successful take means finalize has given the semaphore.
        int32_t status = ORXOsapiSemaphore_take(tracker->pollingWaitSemaphore, &timeout);
        if (status == ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            break;
        }
        if (status != ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET,
                            nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Wait semaphore");
            // An unexpected status ends the thread, since a wait that keeps failing at once would
            // turn the loop into a busy one. The lists stay as the last update left them.
            break;
        }
    }
    return nullptr;
}

/* Reads every pending netlink message and logs what kind of change each
 * one is; returns 1 when at least one link or address change arrived. */
int32_t drainNotifications(int fd) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiInterfaceTracker_processInterfaceEvent";
    // Aligned for nlmsghdr because the bytes received are read in place through that type.
    alignas(struct nlmsghdr) char buffer[16384];
    int32_t changes = 0;
    for (;;) {
        // Does not block, and the loop runs until the queue is empty, so a burst of messages leads
        // to a single enumeration. The messages only say that something happened; what changed is
        // found by comparing lists in the update.
        ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            /* ENOBUFS: the kernel dropped messages; refresh anyway. */
            if (errno == ENOBUFS) {
                changes = 1;
                continue;
            }
            // Usually EAGAIN, meaning nothing is left to read. Any other error also ends the
            // drain, and changes already noted are still returned.
            break;
        }
        if (n == 0) {
            break;
        }
        int remaining = (int)n;
        // One datagram can carry several messages. Each header is checked against the bytes left
        // before it is read, and NLMSG_NEXT lowers `remaining` by the aligned length of the
        // message it steps over.
        for (const struct nlmsghdr *h = (const struct nlmsghdr *)buffer; ORXOsapiNetlink_messageFits(h, remaining);
             h = NLMSG_NEXT(h, remaining)) {
            switch (h->nlmsg_type) {
            case RTM_NEWADDR:
                TRACKER_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_ANY_s, "Add Instance Notification");
                changes = 1;
                break;
            case RTM_DELADDR:
            case RTM_DELLINK:
                TRACKER_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_ANY_s, "Delete Instance Notification");
                changes = 1;
                break;
            // The kernel sends this type for a new link and also when an existing link's flags
            // change, so it has to trigger an update as well.
            case RTM_NEWLINK:
                TRACKER_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_ANY_s, "Parameter Notification");
                changes = 1;
                break;
            default:
                // Other types are logged but do not set `changes`, so on their own they cause no
                // enumeration.
                TRACKER_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_OSAPI_SOCKET_LOG_REPORT_INT_sd,
                            "Unknown Notification Type", (int)h->nlmsg_type);
                break;
            }
        }
    }
    return changes;
}

// Unlike the polling thread, this one does not update on entry. The netlink socket was bound
// before initialize built the first list, so a change made since then is already queued and makes
// the first poll return at once.
void *notificationFnc(void *param) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiInterfaceTracker_notificationFnc";
    struct ORXOsapiInterfaceTracker *tracker = (struct ORXOsapiInterfaceTracker *)param;
    struct pollfd fds[2];
    // The handles hold descriptor + 1, so that 0 can mean "none" although 0 is a valid descriptor.
    fds[0].fd = (int)(tracker->notificationHandle - 1);
    fds[0].events = POLLIN;
    fds[1].fd = (int)(tracker->notificationWakeup - 1);
    fds[1].events = POLLIN;
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        int rc = poll(fds, 2, NOTIFICATION_WAIT_MS);
        // Tested before the result of poll is looked at, so a stop wins over pending
        // notifications. The eventfd is never read, as its only job is to end the wait. The
        // acquire load pairs with the release store in finalize.
        if (__atomic_load_n(&tracker->stopRequest, __ATOMIC_ACQUIRE)) {
            break;
        }
        if (rc == 0 || (rc < 0 && errno == EINTR)) {
            continue;
        }
        if (rc < 0) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET,
                            nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Notification semaphore");
            break;
        }
        // POLLERR counts too, because a receive queue overrun is signalled as a socket error; the
        // recv in the drain then collects it as ENOBUFS and asks for a refresh. The order of the
        // tests matters: the drain must empty the socket before the enumeration, so that a later
        // change wakes poll again.
        if ((fds[0].revents & (POLLIN | POLLERR)) != 0 && drainNotifications(fds[0].fd) &&
            ORXOsapiInterfaceTracker_updateInterfaces(tracker)) {
            report(tracker);
        }
    }
    return nullptr;
}

int openNotificationSocket() noexcept
{
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    struct sockaddr_nl local;
    memset(&local, 0, sizeof(local));
    local.nl_family = AF_NETLINK;
    // Subscribes to link changes and to IPv4 and IPv6 address changes. The port id stays 0, which
    // lets the kernel pick a unique one, so several trackers in a process can each bind a socket.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (bind(fd, (struct sockaddr *)&local, sizeof(local)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Serves both the delete and a failed initialize, so each part is released only if its member
// shows that it was made. Threads are stopped first, as they use the descriptors, the lists and
// the loan mutex that are released after them.
void finalize(struct ORXOsapiInterfaceTracker *tracker) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiInterfaceTracker_finalize";
    if (tracker->pollingWaitSemaphore != nullptr) {
        if (ORXOsapiSemaphore_give(tracker->pollingWaitSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MUTEX_GIVE_FAILURE);
        }
        // The thread is null when initialize made the semaphore but could not start the thread.
        if (tracker->pollingThread != nullptr &&
            !ORXOsapiJoinableThread_stopAndDelete(tracker->pollingThread, ORX_OSAPI_THREAD_WAIT_FOREVER)) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s,
                        "IP Mobility Polling Interface Tracker thread");
        }
        tracker->pollingThread = nullptr;
        ORXOsapiSemaphore_delete(tracker->pollingWaitSemaphore);
        tracker->pollingWaitSemaphore = nullptr;
    }
    if (tracker->notificationThread != nullptr) {
        // The mark is stored before the eventfd is written, so a thread woken by the write finds
        // it set. In the other order it could wake, see no stop and go back to poll.
        __atomic_store_n(&tracker->stopRequest, 1, __ATOMIC_RELEASE);
        uint64_t one = 1;
        // An eventfd takes exactly 8 bytes per write. A failed write is only logged: the thread
        // then sees the mark when its poll times out, at the latest after 1000 * 1000 ms, or 16
        // minutes 40 seconds.
        if (write((int)(tracker->notificationWakeup - 1), &one, sizeof(one)) != (ssize_t)sizeof(one)) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MUTEX_GIVE_FAILURE);
        }
        if (!ORXOsapiJoinableThread_stopAndDelete(tracker->notificationThread, ORX_OSAPI_THREAD_WAIT_FOREVER)) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s,
                        "IP Mobility Notification Interface Tracker thread");
        }
        tracker->notificationThread = nullptr;
    }
    if (tracker->notificationHandle != 0) {
        close((int)(tracker->notificationHandle - 1));
        tracker->notificationHandle = 0;
    }
    if (tracker->notificationWakeup != 0) {
        close((int)(tracker->notificationWakeup - 1));
        tracker->notificationWakeup = 0;
    }
    if (tracker->notificationSemaphore != nullptr) {
        ORXOsapiSemaphore_delete(tracker->notificationSemaphore);
        tracker->notificationSemaphore = nullptr;
    }
    if (tracker->socket >= 0) {
        close(tracker->socket);
        tracker->socket = -1;
    }
    if (tracker->loanMutex != nullptr) {
        // Waits for a loan that is still out, so the records are not freed while a borrower reads
        // them.
        if (ORXOsapiSemaphore_take(tracker->loanMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MUTEX_TAKE_FAILURE);
        }
        freeList(&tracker->current);
        freeList(&tracker->previous);
        freeList(&tracker->working);
        if (ORXOsapiSemaphore_give(tracker->loanMutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MUTEX_GIVE_FAILURE);
        }
        ORXOsapiSemaphore_delete(tracker->loanMutex);
        tracker->loanMutex = nullptr;
    }
}

int32_t initialize(struct ORXOsapiInterfaceTracker *tracker, const struct ORXOsapiInterfaceTrackerListener *listener,
                   const struct ORXOsapiInterfaceTrackerProperty *property) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiInterfaceTracker_initialize";
    // finalize relies on this: a member that is still zero is one it has nothing to release for.
    memset(tracker, 0, sizeof(*tracker));
    // A plain descriptor, not descriptor + 1, so "none" is -1; the zero left by memset would make
    // finalize close descriptor 0.
    tracker->socket = -1;
    /* Route netlink is always there; it stands for the OS's notification
     * service, so "the OS offers notifications" is whether its socket opens. */
    int notifyFd = -1;
    const int32_t mode = property->mode;
    if (mode != ORX_OSAPI_INTERFACE_TRACKER_MODE_POLLING) {
        // Opened before the first enumeration, so a change that falls between that enumeration and
        // the start of the thread stays queued in the socket.
        notifyFd = openNotificationSocket();
    }
    const bool notificationsOffered = notifyFd >= 0;
    if (mode == ORX_OSAPI_INTERFACE_TRACKER_MODE_NOTIFICATION && !notificationsOffered) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                    "OS does not support asynchronous detection!");
        // Returns without going through `fail`, as neither a descriptor nor a mutex exists yet.
        return 0;
    }
    tracker->loanMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (tracker->loanMutex == nullptr) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "interfaceDataLoanMutex mutex");
        goto fail;
    }
    tracker->addressKind = property->addressKind;
    tracker->requiredFlags = property->requiredFlags;
    {
        // The braces around this keep `family` local. Without them the earlier `goto fail` would
        // jump past an initialised variable in the same scope, which C++ does not allow.
        int family = ORXOsapiSocket_addressFamilyFromKind(property->addressKind);
        tracker->socket = family == 0 ? -1 : socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    if (tracker->socket < 0) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Socket creation error!");
        goto fail;
    }
    /* The first list; a failure leaves it empty and is logged by the update.
     * No listener yet, so nothing is reported for it. */
    ORXOsapiInterfaceTracker_updateInterfaces(tracker);
    /* The listener goes in before a thread starts: a thread started first
     * could report a change while the listener is being written. */
    tracker->listener = *listener;

    /* The property's 16 characters need not end in a NUL. */
    char threadName[sizeof(property->threadName) + 1];
    // threadName is declared without an initialiser for the same reason: the jumps to `fail` above
    // pass over it. The copy takes the full field, and the extra byte holds the NUL.
    memcpy(threadName, property->threadName, sizeof(property->threadName));
    threadName[sizeof(property->threadName)] = '\0';

    if (mode == ORX_OSAPI_INTERFACE_TRACKER_MODE_POLLING ||
        (mode != ORX_OSAPI_INTERFACE_TRACKER_MODE_NOTIFICATION && !notificationsOffered)) {
        // Polling is used when asked for, or as the fallback when the netlink socket did not open.
        // Automatic mode with notifyFd = -1 therefore ends up here, while notification mode has
        // already failed above.
        tracker->pollingWaitSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
        if (tracker->pollingWaitSemaphore == nullptr) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "wait semaphore");
            goto fail;
        }
        // Must be set before the thread starts, because pollingFnc reads it once on entry and
        // never again.
        tracker->pollingPeriodMs = property->pollingPeriodMs;
        tracker->pollingThread = ORXOsapiJoinableThread_new(threadName, THREAD_PRIORITY, THREAD_OPTIONS,
                                                            THREAD_STACK_DEFAULT, nullptr, pollingFnc, tracker);
        if (tracker->pollingThread == nullptr) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "polling thread");
            goto fail;
        }
    } else if ((mode == ORX_OSAPI_INTERFACE_TRACKER_MODE_AUTOMATIC ||
                mode == ORX_OSAPI_INTERFACE_TRACKER_MODE_NOTIFICATION) &&
               notificationsOffered) {
        // The tracker owns the descriptor from here on. Setting notifyFd to -1 keeps the code at
        // `fail` from closing it a second time after finalize is given charge of it.
        tracker->notificationHandle = (int64_t)notifyFd + 1;
        notifyFd = -1;
        int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "waitSemaphore failed");
            goto fail;
        }
        // Stored before the thread is created, since notificationFnc copies both handles into its
        // poll set when it starts.
        tracker->notificationWakeup = (int64_t)wake + 1;
        tracker->notificationThread = ORXOsapiJoinableThread_new(
            threadName, THREAD_PRIORITY, THREAD_OPTIONS, THREAD_STACK_DEFAULT, nullptr, notificationFnc, tracker);
        if (tracker->notificationThread == nullptr) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "notification thread");
            goto fail;
        }
    }
    if (notifyFd >= 0) {
        // Reached with an open socket only for a mode that is neither polling, automatic nor
        // notification. No thread is started then, and the tracker keeps its first list.
        close(notifyFd);
    }
    return 1;

fail:
    if (notifyFd >= 0) {
        close(notifyFd);
    }
    finalize(tracker);
    return 0;
}

} // namespace

extern "C" {

// Reduces the array in place to one record per IPv4 address and lowers *count. It takes no mutex,
// so the caller must have the array to itself; the update runs it on the working list while
// holding the loan mutex.
void ORXOsapiInterfaceTracker_mergeDuplicatedInterfacesUnsafe(struct ORXOsapiSocket_InterfaceDescription *d,
                                                              uint32_t *count) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiInterfaceTracker_mergeDuplicatedInterfacesUnsafe";
    const uint32_t UP = ORX_OSAPI_SOCKET_INTERFACE_UP;
    const uint32_t RUNNING = ORX_OSAPI_SOCKET_INTERFACE_RUNNING;
    const uint32_t MULTICAST = ORX_OSAPI_SOCKET_INTERFACE_MULTICAST;
    for (uint32_t i = 0; i < *count;) {
        if ((d[i].flags & ORX_OSAPI_SOCKET_INTERFACE_DROPPED) != 0) {
            // `i` stays where it is, because the record moved into this place may be marked as
            // dropped too.
            dropRecord(d, count, i);
        } else {
            ++i;
        }
    }
    for (uint32_t r = 0; r < *count; ++r) {
        // Records without an address and IPv6 records are left alone, even if two of them are
        // equal.
        if (d[r].address == nullptr || d[r].address->sa_family == AF_INET6) {
            continue;
        }
        for (uint32_t s = r + 1; s < *count;) {
            if (!sameAddress(d[r].address, d[s].address)) {
                ++s;
                continue;
            }
            // Read afresh for each pair, since an earlier merge into `r` may have changed its
            // flags.
            const uint32_t rf = d[r].flags;
            const uint32_t sf = d[s].flags;
            if (rf == sf) {
                // With equal flags the lower index survives, so the choice does not depend on
                // which of the two was enumerated first.
                if (d[s].index < d[r].index) {
                    takeOver(&d[r], &d[s], false);
                }
            } else if ((rf & UP) == (sf & UP) && (rf & RUNNING) == (sf & RUNNING)) {
                // Both agree on UP and RUNNING, so the flags are joined. The lower index is taken
                // over only from a multicast record: r with index 5 (UP, RUNNING) and s with index
                // 3 (UP, RUNNING, MULTICAST) become index 3 with all three flags. Were s the one
                // without MULTICAST, r would keep index 5.
                d[r].flags = rf | sf;
                if ((sf & MULTICAST) != 0 && d[s].index < d[r].index) {
                    takeOver(&d[r], &d[s], false);
                }
            } else if ((rf & UP) == 0 && (sf & UP) != 0) {
                takeOver(&d[r], &d[s], true);
            } else if ((rf & UP) == 0 && (sf & UP) == 0) {
                // Neither is up and they differ in RUNNING, so keeping only the common flags
                // clears RUNNING.
                d[r].flags = rf & sf;
                TRACKER_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_s,
                            "Found network interface running but not up.");
            } else if ((rf & UP) != 0 && (rf & RUNNING) == 0 && (sf & UP) != 0 && (sf & RUNNING) != 0) {
                // Both are up but only `s` is running, so it replaces `r` with its flags. In the
                // cases no branch names, `r` is up and `s` is not, or `r` is running and `s` is
                // not, and `r` stays as it is.
                takeOver(&d[r], &d[s], true);
            }
            // Whichever record won, its data is now in `r`. `s` is not advanced, as it now holds a
            // record not yet compared.
            dropRecord(d, count, s);
        }
    }
}

// Returns 1 when the new list differs and has become current, and 0 when nothing changed or a step
// failed; in both of the latter cases borrowers go on seeing the old list. Matching clears marks
// that start out as "all old removed, all new added", and what remains marked is what report
// sends.
int32_t ORXOsapiInterfaceTracker_updateInterfaces(struct ORXOsapiInterfaceTracker *tracker) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiInterfaceTracker_updateInterfaces";
    if (ORXOsapiSemaphore_take(tracker->loanMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MUTEX_TAKE_FAILURE);
        return 0;
    }
    struct ORXOsapiInterfaceTrackerList *working = &tracker->working;
    struct ORXOsapiInterfaceTrackerList *current = &tracker->current;
    int32_t changed = 0;
    // The count alone can be too small after a merge: if 6 records were enumerated and 4 remained,
    // count is 4 while the metadata capacity is still 6, and 6 is what gets passed on.
    uint32_t capacity = working->descriptions != nullptr ? working->count : 0;
    /* The enumeration takes the count as the array's capacity. The metadata
     * array was sized to the record count of the enumeration that last filled
     * this array (before merging), which never exceeds the array's capacity. */
    if (working->metadataCapacity > capacity) {
        capacity = working->metadataCapacity;
    }
    working->count = capacity;
    if (!ORXOsapiSocket_getInterfaces(&working->adapterBuffer, &working->adapterBufferSize, &working->descriptions,
                                      &working->count, tracker->addressKind, tracker->requiredFlags, 0)) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "get interfaces failed");
        // Leaves no records in the working list, whose contents cannot be relied on after a
        // failure.
        working->count = 0;
        goto give;
    }
    // Sized before the merge, which can only lower the count, so there is a metadata entry for
    // each record that remains.
    if (working->count > working->metadataCapacity || working->metadata == nullptr) {
        // An empty list still gets one entry, so its metadata pointer is not null.
        uint32_t n = working->count == 0 ? 1 : working->count;
        if (working->metadata != nullptr) {
            ORXOsapiHeap_freeArray(working->metadata);
            // Pointer and capacity are reset before the new allocation, so if that fails the list
            // does not refer to the freed array.
            working->metadata = nullptr;
            working->metadataCapacity = 0;
        }
        if (!ORXOsapiHeap_allocateArray(&working->metadata, n, struct ORXOsapiQueryInterfaceMetadata)) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "allocate array failed");
            goto give;
        }
        working->metadataCapacity = n;
    }
    ORXOsapiInterfaceTracker_mergeDuplicatedInterfacesUnsafe(working->descriptions, &working->count);
    for (uint32_t i = 0; i < current->count; ++i) {
        current->metadata[i].removed = 1;
        current->metadata[i].added = 0;
        current->metadata[i].changed = 0;
    }
    for (uint32_t i = 0; i < working->count; ++i) {
        working->metadata[i].removed = 0;
        working->metadata[i].added = 1;
        working->metadata[i].changed = 0;
    }
    // A different count is enough to know that the list changed, but the matching below still has
    // to run, because report needs the marks on each record.
    if (working->count != current->count) {
        changed = 1;
        char from[NAMES_TEXT_MAX + 1];
        char to[NAMES_TEXT_MAX + 1];
        joinNames(from, current);
        joinNames(to, working);
        TRACKER_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_OSAPI_PROCESS_LOG_INTERFACE_LIST_CHANGED_ss, from, to);
    }
    for (uint32_t w = 0; w < working->count; ++w) {
        for (uint32_t c = 0; c < current->count; ++c) {
            struct ORXOsapiSocket_InterfaceDescription *wd = &working->descriptions[w];
            struct ORXOsapiSocket_InterfaceDescription *cd = &current->descriptions[c];
            // An interface is the same only if both index and address agree. The index also keeps
            // apart equal IPv6 link-local addresses on different links, which sameAddress alone
            // would treat as one.
            if (wd->index != cd->index || !sameAddress(wd->address, cd->address)) {
                continue;
            }
            if (!working->metadata[w].added || !current->metadata[c].removed) {
                TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_s, "Network interface found multiple times");
            }
            working->metadata[w].added = 0;
            current->metadata[c].removed = 0;
            if (wd->flags != cd->flags) {
                working->metadata[w].changed = 1;
                changed = 1;
                TRACKER_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_OSAPI_PROCESS_LOG_INTERFACE_FLAGS_CHANGED_xxs,
                            cd->flags, wd->flags, wd->name);
            }
        }
    }
    // Catches a replacement that leaves the count as it was: if index 2 goes and index 3 appears,
    // both lists hold one record, but the new one is still marked added.
    for (uint32_t i = 0; i < working->count && !changed; ++i) {
        changed = working->metadata[i].added;
    }
    for (uint32_t i = 0; i < current->count && !changed; ++i) {
        changed = current->metadata[i].removed;
    }
    if (changed) {
        // Only the list structures are copied; the record arrays stay where they are on the heap,
        // so names that point into their own records remain valid. Records in the old current list
        // survive as `previous` until the next accepted change, which is what lets report read
        // them without the mutex.
        struct ORXOsapiInterfaceTrackerList spare = tracker->previous;
        tracker->previous = tracker->current;
        tracker->current = tracker->working;
        tracker->working = spare;
    }

give:
    if (ORXOsapiSemaphore_give(tracker->loanMutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MUTEX_GIVE_FAILURE);
    }
    return changed;
}

// The caller owns the result and releases it with ORXOsapiInterfaceTracker_delete. The listener
// structure is copied, but what its param points to must outlive the tracker. The thread starts
// inside this call, so onChange may run before the caller has the returned pointer.
struct ORXOsapiInterfaceTracker *
ORXOsapiInterfaceTracker_new(const struct ORXOsapiInterfaceTrackerListener *listener,
                             const struct ORXOsapiInterfaceTrackerProperty *property) noexcept
{
    struct ORXOsapiInterfaceTracker *tracker = nullptr;
    if (listener == nullptr || property == nullptr) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    if (!ORXOsapiHeap_allocateStructure(&tracker, struct ORXOsapiInterfaceTracker)) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_MALLOC_FAILURE_d,
                    (int)sizeof(struct ORXOsapiInterfaceTracker));
        return nullptr;
    }
    if (!initialize(tracker, listener, property)) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_FAILURE_s, "init failure");
        // initialize has already released everything it built, so only the structure itself is
        // left to free.
        ORXOsapiHeap_freeStructure(tracker);
        return nullptr;
    }
    return tracker;
}

// Waits for the tracker's thread to end, so it must not be called from onChange, which runs on
// that thread. Loans have to be returned first: a thread blocked on the loan mutex in an update
// cannot finish.
void ORXOsapiInterfaceTracker_delete(struct ORXOsapiInterfaceTracker *tracker) noexcept
{
    if (tracker == nullptr) {
        return;
    }
    finalize(tracker);
    ORXOsapiHeap_freeStructure(tracker);
}

int32_t ORXOsapiInterfaceTracker_isPollingEnabled(const struct ORXOsapiInterfaceTracker *tracker) noexcept
{
    // In automatic mode this tells which way of detection was chosen.
    return tracker != nullptr && tracker->pollingThread != nullptr ? 1 : 0;
}

// On success the loan mutex stays held, so the array cannot change, and updates wait until
// ORXOsapiInterfaceTracker_returnInterfaceArrayLoan is called. The array still belongs to the
// tracker and must not be used after that. When 0 is returned nothing is held and there is nothing
// to give back.
int32_t ORXOsapiInterfaceTracker_loanInterfaceArray(struct ORXOsapiInterfaceTracker *tracker,
                                                    struct ORXOsapiSocket_InterfaceDescription **descriptions,
                                                    uint32_t *count) noexcept
{
    if (tracker == nullptr || descriptions == nullptr || count == nullptr) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (ORXOsapiSemaphore_take(tracker->loanMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_MUTEX_TAKE_FAILURE);
        return 0;
    }
    *descriptions = tracker->current.descriptions;
    *count = tracker->current.count;
    return 1;
}

// To be called once for each loan that succeeded, and only then, since it gives the mutex that the
// loan left taken.
void ORXOsapiInterfaceTracker_returnInterfaceArrayLoan(struct ORXOsapiInterfaceTracker *tracker) noexcept
{
    if (tracker == nullptr) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_FAILURE_s, "Interface Tracker null");
        return;
    }
    if (ORXOsapiSemaphore_give(tracker->loanMutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_MUTEX_GIVE_FAILURE);
    }
}

} // extern "C"
