/* The sender's tables, its destinations and its send path. Destination and
 * send-resource rows are added, shared and removed under the
 * configurator's destinationEA (through per-worker cursors); a change bumps
 * the destination epoch. Sending walks no table while a thread's kept set
 * (tls_sendCache, one per thread, its own) is still of the current epoch:
 * it calls the kept send resources' plug-ins directly, taking no lock.
 * Destination groups belong to their caller, which serialises their use. */
#include "netio/sender/Sender.h"

#include <limits.h>
#include <stddef.h>
#include <string.h>

#include <atomic>

#include "clock/Clock.h"
#include "log/common/LogTemplates.h"
#include "netio/NetioLog.h"
#include "netio/configurator/Configurator.h"
#include "netio_cap/manager/Manager.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/memory/Heap.h"
#include "transport/common/Transport.h"
#include "transport/shmem/Shmem.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/database/Database.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

// These short names are used in each log call and cursor start below, so a message names the same
// table that was opened. ORXNetioSender_new creates the tables under the same two names.
constexpr uint32_t SENDER_SUB = ORX_NETIO_SUBMODULE_MASK_SENDER;
constexpr const char *DESTINATION_TABLE = ORX_NETIO_SENDER_DESTINATION_TABLE_NAME;
constexpr const char *SEND_RESOURCE_TABLE = ORX_NETIO_SENDER_SEND_RESOURCE_TABLE_NAME;
// Largest whole-second threshold for which sends are still timed. ORXNetioSender_send compares the
// sender's sendTimeout.sec with <=, so a setting of 0xFFFFFFFF seconds or more turns timing off
// and saves both clock reads around each plug-in send.
constexpr uint32_t SEND_TIMEOUT_INFINITE_SECONDS = 0xFFFFFFFEu;

const ORXNetioSenderProperty SENDER_PROPERTY_DEFAULT = ORX_NETIO_SENDER_PROPERTY_DEFAULT;

// The reference counts stop at the ends of the int32_t range, because overflowing a signed integer
// is undefined behaviour. At INT32_MAX a further increment leaves the value as it is; 4 becomes 5
// as usual.
int32_t saturatingIncrement(int32_t value) noexcept { return value < INT32_MAX ? value + 1 : value; }
int32_t saturatingDecrement(int32_t value) noexcept { return value > INT32_MIN ? value - 1 : value; }

// Copies the raw address bytes with no change of byte order. The length comes from the transport's
// address, so the locator's address array must be at least that long. Sharing, unsharing, creating
// and sending all build their address here, which keeps the bytes a plug-in sees the same
// throughout.
void toAddress(ZEPH_Transport_Address *address, const ORXNetioLocator *locator) noexcept
{
    memcpy(address->network_ordered_value, locator->address, sizeof(address->network_ordered_value));
}

// Starts this worker's cursor on one table and, if asked, locks the table. On success the caller
// owns the cursor and must finish it. On failure the reason is already logged and there is nothing
// to finish, since a cursor whose lock failed is finished here before null is returned.
VRAKCursor *startCursor(VRAKCursorPerWorker *cursors, const char *table, bool lock, const char *method,
                        VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(cursors, &cursor, nullptr, worker)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return nullptr;
    }
    if (lock && !VRAKCursor_lockTable(cursor, nullptr)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, table);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

/* The two cursors of an operation, finished when it ends. */
struct CursorPair {
    // Null means not started, and the destructor skips it, so an operation may return at any
    // point, even after startBoth got only one cursor going. Pass the pair by reference: a copy
    // would finish the same cursors a second time.
    VRAKCursor *destination = nullptr;
    VRAKCursor *sendResource = nullptr;
    ~CursorPair()
    {
        if (sendResource != nullptr) {
            VRAKCursor_finish(sendResource);
        }
        if (destination != nullptr) {
            VRAKCursor_finish(destination);
        }
    }
};

/* Starts both cursors; locked: the send-resource table first. */
bool startBoth(CursorPair &c, ORXNetioSender *sender, bool lock, const char *method, VRAKWorker *worker) noexcept
{
    // The destination cursor is started first but locked last, once the send-resource table is
    // started and locked. On false the pair may hold one or both cursors; the caller just returns
    // and lets the pair's destructor finish them. The sending and query walks pass lock as false
    // and take no table lock.
    c.destination = startCursor(sender->destinationCursors, DESTINATION_TABLE, false, method, worker);
    if (c.destination == nullptr) {
        return false;
    }
    c.sendResource = startCursor(sender->sendResourceCursors, SEND_RESOURCE_TABLE, lock, method, worker);
    if (c.sendResource == nullptr) {
        return false;
    }
    if (lock && !VRAKCursor_lockTable(c.destination, nullptr)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, DESTINATION_TABLE);
        return false;
    }
    return true;
}

// Leaves an empty string when the locator cannot be written out, so text is always terminated and
// size must be at least 1. ORXNetioSender_addDestination tests the first character to choose a
// message without a locator.
void locatorText(char *text, size_t size, const ORXNetioLocatorInfo *info) noexcept
{
    if (!ORXNetioLocator_toString(&info->locator, info->aliasList.value, text, size)) {
        text[0] = '\0';
    }
}

/* ---- What a thread keeps of the destination sets it last used ---- */

std::atomic<uint64_t> g_senderSerial{0};

// Longest array of references a thread can keep, as the key stores a copy of them. An array of 4
// can be kept; an array of 5 is walked each time. A group has no such limit, since the key holds
// just its address.
constexpr int32_t kCachedDestinationsMax = 4;
/* The send rows a kept send set holds at most; a larger set is walked on
 * every send. */
constexpr int32_t kCachedTargetsMax = 4;

inline uint32_t destinationEpochOf(const ORXNetioSender *sender) noexcept
{
    // The acquire load pairs with the acquire-release add in DestinationChange. Callers read the
    // epoch before they walk the tables and keep the result under that earlier value; reading it
    // after the walk could file old rows under a new epoch.
    return __atomic_load_n(&sender->destinationEpoch, __ATOMIC_ACQUIRE);
}

/* Counts a change of the sender's destinations or send resources when the
 * changing call begins and when it returns: a thread that reads the count
 * after the change began no longer uses what it kept before, and a result
 * computed while the change goes on is never kept under the count after
 * it. */
struct DestinationChange {
    // May be null, as some entry points build this guard before they check their arguments; count
    // then does nothing. With the epoch at 6, a change makes it 7 on entry and 8 on return. A walk
    // that read 7 in between files its result under 7, which no longer matches once the change is
    // over, so the next use walks again.
    ORXNetioSender *sender;
    explicit DestinationChange(ORXNetioSender *s) noexcept : sender(s) { count(); }
    ~DestinationChange() { count(); }
    DestinationChange(const DestinationChange &) = delete;
    DestinationChange &operator=(const DestinationChange &) = delete;
    void count() noexcept
    {
        if (sender != nullptr) __atomic_add_fetch(&sender->destinationEpoch, 1u, __ATOMIC_ACQ_REL);
    }
};

/* The group a call names as its destination set: none when it gives an
 * array, which wins over the group. */
const ORXNetioSenderDestinationGroup *setGroup(const ORXNetioSenderDestinationGroup *group,
                                               const VRAKWeakReference *destinations) noexcept
{
    return destinations != nullptr ? nullptr : group;
}

bool cacheable(const ORXNetioSenderDestinationGroup *group, const VRAKWeakReference *destinations,
               int32_t destinationCount) noexcept
{
    // Whether the set can be kept at all. A group qualifies whatever its size, provided no array
    // is given with it. Otherwise the count decides: 0 to 4 qualifies, while 5 or a negative count
    // does not and goes straight to a walk.
    return setGroup(group, destinations) != nullptr ||
           (destinationCount >= 0 && destinationCount <= kCachedDestinationsMax);
}

/* A destination set as a thread last used it: the sender (by serial, never
 * reused), the sender's change count then, and the group or the array of
 * references. */
struct DestinationSetKey {
    // Serials start at 1 in ORXNetioSender_new, so a zeroed thread-local key matches no sender.
    // Comparing the serial and not the address keeps a new sender, allocated where a deleted one
    // lay, from matching the old one's kept set.
    uint64_t senderSerial; /* 0: empty */
    uint32_t epoch;
    // Compared by address and never followed. A change of the group's members therefore has to
    // show in the epoch: joining and leaving happen inside addDestination and removeDestination,
    // and destroying a group counts a change too.
    const ORXNetioSenderDestinationGroup *group;
    int32_t destinationCount;
    VRAKWeakReference destinations[kCachedDestinationsMax];

    // Compares the cheap fields first: serial, epoch and group. For a group that is enough. For an
    // array the references must agree position by position, so a kept {A, B} does not answer for
    // {B, A}; that costs a walk but gives no wrong result. An empty array matches a kept empty one
    // without being read.
    bool matches(const ORXNetioSender *sender, uint32_t now, const ORXNetioSenderDestinationGroup *named,
                 const VRAKWeakReference *array, int32_t count) const noexcept
    {
        const ORXNetioSenderDestinationGroup *g = setGroup(named, array);
        if (senderSerial != sender->serial || epoch != now || group != g) return false;
        if (g != nullptr) return true;
        if (destinationCount != count) return false;
        if (count == 0) return true;
        if (array == nullptr) return false;
        /* At most kCachedDestinationsMax references: compared in line, which
         * costs less than a call of memcmp for so few bytes. */
        for (int32_t i = 0; i < count; ++i) {
            if (destinations[i].manager != array[i].manager || destinations[i].slot != array[i].slot ||
                destinations[i].generation != array[i].generation) {
                return false;
            }
        }
        return true;
    }
    // Records the set just walked. The epoch handed in must be the one read before the walk. For a
    // group the count is stored as 0 and the references are left untouched, as matches returns
    // before it looks at them.
    void keep(const ORXNetioSender *sender, uint32_t now, const ORXNetioSenderDestinationGroup *named,
              const VRAKWeakReference *array, int32_t count) noexcept
    {
        const ORXNetioSenderDestinationGroup *g = setGroup(named, array);
        senderSerial = sender->serial;
        epoch = now;
        group = g;
        destinationCount = g != nullptr ? 0 : count;
        if (g == nullptr && count > 0) {
            memcpy(destinations, array, sizeof(VRAKWeakReference) * (size_t)count);
        }
    }
};

/* The smallest capability of the set a thread last queried. */
struct CapabilityCache {
    // The two limits belong to this key and are written together with it in queryByWalk. Both are
    // INT32_MAX when the set has no send rows, which means that no plug-in sets a limit.
    DestinationSetKey set;
    int32_t sizeMax;
    int32_t gatherMax;
};

/* One send row of a set: the plug-in, its send resource and the row's
 * locator (its host name null, as in every key). */
struct SendTarget {
    // Copied out of the two table rows, so a send through a kept target needs no cursor and no
    // lookup. The plug-in itself is not owned here; the pointer is good for as long as the send
    // row it came from, which the epoch check stands for.
    ZEPH_Transport_Plugin *plugin;
    ZEPH_Transport_SendResource resource;
    ORXNetioLocatorInfo locatorInfo;
};

/* The send rows of the set a thread last sent to, in the order of the
 * walk. Kept only from a walk that resolved every destination and every
 * send resource, and used only while the sender's change count is the one
 * read before that walk: a destination a caller holds a reference to keeps
 * its send rows and their send resources until a change removes them, and
 * every such change counts. */
struct SendTargetCache {
    DestinationSetKey set;
    // While a walk fills the set this runs from 0 to 4, or turns to -1 once the set cannot be
    // kept. A kept count of 0 is valid too: the set resolved but has no send rows, so sending to
    // it does nothing and succeeds.
    int32_t count;
    SendTarget targets[kCachedTargetsMax];
    bool busy; /* a send of this thread is using it */
};

/* Marks the kept set in use for the length of one send. */
struct KeptSetUse {
    // Without the mark, a nested send on the same thread could overwrite the targets the outer
    // send is looping over. The destructor clears it on each way out of the send; a mark left set
    // would make this thread walk the tables from then on.
    SendTargetCache *kept;
    explicit KeptSetUse(SendTargetCache *k) noexcept : kept(k) { kept->busy = true; }
    ~KeptSetUse() { kept->busy = false; }
    KeptSetUse(const KeptSetUse &) = delete;
    KeptSetUse &operator=(const KeptSetUse &) = delete;
};

// The two parts carry separate keys, so a capability query for one set does not push out the kept
// targets of another. A thread that queries a set and then sends to it walks once for each part,
// and after that for neither until the epoch moves.
struct ThreadSendCache {
    CapabilityCache capability;
    SendTargetCache send;
};

/* Initial-exec: the library is linked at start-up, never opened later, so
 * the cache sits in the static TLS block and its address costs no call of
 * __tls_get_addr. */
[[gnu::tls_model("initial-exec")]] thread_local ThreadSendCache tls_sendCache = {};

/* The calling thread's cache, its address worked out once per call: the
 * compiler would otherwise ask __tls_get_addr again at every use. */
ThreadSendCache *threadSendCache() noexcept
{
    ThreadSendCache *cache = &tls_sendCache;
    // The empty assembly emits no instruction. Its in-out register operand hides where the value
    // came from, so the compiler has to use the pointer it holds and cannot work out the
    // thread-local address again.
    __asm__("" : "+r"(cache));
    return cache;
}

// Removes the row the cursor stands on. A failure is logged and not returned, so callers carry on
// as if the row were gone. Pointers into the row, such as its key or read-only area, must not be
// used afterwards.
void removeCurrentRow(VRAKCursor *cursor, const char *table, const char *method) noexcept
{
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, table);
    }
}

/* Drops one reference of the send resource the cursor is on: the last one
 * destroys it and removes its row, else the plug-in unshares the
 * destination. 0 when the unshare slot refused. */
bool releaseSendResource(VRAKCursor *srCursor, const ORXNetioLocatorInfo *info, const char *method) noexcept
{
    // The count lives in the row's read-write area, the plug-in and its resource in the read-only
    // area. Both are fetched before anything changes, so a missing area returns false with the
    // count as it was.
    const auto *ro = static_cast<const ORXNetioSenderSendResourceRO *>(VRAKCursor_getReadOnlyAreaFnc(srCursor));
    auto *count = static_cast<int32_t *>(VRAKCursor_modifyReadWriteArea(srCursor, nullptr));
    if (ro == nullptr || count == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, method, ORX_LOG_GET_FAILURE_s, SEND_RESOURCE_TABLE);
        return false;
    }
    *count = saturatingDecrement(*count);
    // Read while the area is still open, since count must not be followed once the area is
    // finished. With a count of 2, one is left and the plug-in is told to unshare; with a count of
    // 1, none is left and the resource is destroyed.
    const int32_t left = *count;
    VRAKCursor_finishReadWriteArea(srCursor);
    if (left <= 0) {
        // The plug-in call takes a pointer it may write through, while the row's area is const, so
        // it gets a copy. The destroy has to come before the removal because ro points into the
        // row.
        ZEPH_Transport_SendResource resource = ro->resource;
        ZEPH_Transport_Plugin_destroySendResource(ro->plugin, &resource);
        removeCurrentRow(srCursor, SEND_RESOURCE_TABLE, method);
        return true;
    }
    ZEPH_Transport_Address address;
    toAddress(&address, &info->locator);
    ZEPH_Transport_SendResource resource = ro->resource;
    // Address, port and priority must be those given to the share or create call in
    // acquireSendResource, for they tell the plug-in which destination leaves the shared resource.
    // That is why callers pass the destination's own locator.
    return ZEPH_Transport_Plugin_unshareSendResource(ro->plugin, &resource, &address, info->locator.port,
                                                     info->transport_priority) != 0;
}

/* Removes the send rows following the head row the cursor is on (each
 * releasing its send resource), then the head row. */
void removeDestinationRows(CursorPair &c, const VRAKWeakReference *headWR, const char *method) noexcept
{
    // The destination cursor must stand on the head row at entry. Its key is copied because the
    // cursor moves on and the loop still needs the key, both to tell the head's own send rows from
    // the next destination's and to release with the head's locator.
    const auto *headKeyArea = static_cast<const ORXNetioCommonTableRecordKey *>(VRAKCursor_getKeyFnc(c.destination));
    if (headKeyArea == nullptr) {
        return;
    }
    const ORXNetioCommonTableRecordKey head = *headKeyArea;
    // Relies on key order: a destination's send rows follow directly after its head row, so the
    // first row that is not one of them ends the loop. Each pass releases the send resource first
    // and then removes the row that names it.
    while (VRAKCursor_gotoNextFnc(c.destination)) {
        const auto *row = static_cast<const ORXNetioCommonTableRecordKey *>(VRAKCursor_getKeyFnc(c.destination));
        if (!ORXNetioCommonTableRecordKey_isResourceRowOf(&head, row)) {
            break;
        }
        if (!VRAKCursor_gotoWeakReference(c.sendResource, nullptr, &row->resourceWR)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                            SEND_RESOURCE_TABLE);
            // Stops early and leaves this send row, those after it and the head row in the table.
            // Removing the head alone would leave send rows with no destination in front of them.
            return;
        }
        if (!releaseSendResource(c.sendResource, &head.locatorInfo, method)) {
            return;
        }
        removeCurrentRow(c.destination, DESTINATION_TABLE, method);
    }
    // The cursor has moved past the head by now, so it is brought back by weak reference. The head
    // goes last, after the rows that depend on it.
    if (VRAKCursor_gotoWeakReference(c.destination, nullptr, headWR)) {
        removeCurrentRow(c.destination, DESTINATION_TABLE, method);
    }
}

// Adds to what the caller's array already holds, starting at *pluginCount, and does not look for
// duplicates. With a capacity of 2 and a count of 2, a further plug-in is dropped with a warning
// and *excessOut becomes 1. The flag is never cleared here, so the caller must set it to 0
// beforehand. Without an array, or with a capacity below 1, nothing is reported at all.
void appendPlugin(int32_t *excessOut, int32_t *pluginCount, ZEPH_Transport_Plugin **plugins, int32_t capacity,
                  ZEPH_Transport_Plugin *plugin) noexcept
{
    if (pluginCount == nullptr || plugins == nullptr || capacity < 1) {
        return;
    }
    if (*pluginCount >= 0 && *pluginCount < capacity) {
        plugins[(*pluginCount)++] = plugin;
        return;
    }
    ORXNetioLog_msg(ORX_LOG_BIT_WARNING, SENDER_SUB, "ORXNetioSender_addDestination",
                    ORX_NETIO_LOG_CONFIGURATOR_EXCESS_PLUGINS_sd,
                    plugin->get_class_name_cEA != nullptr ? plugin->get_class_name_cEA(plugin) : "", capacity);
    if (excessOut != nullptr) {
        *excessOut = 1;
    }
}

// The last value is the row's starting reference count: 1 for a head row or a send resource, 0 for
// a send row, whose count is not used. Whether the key existed is not passed on, so callers insert
// keys they know to be new, having looked for the head or taken a fresh id under the table lock.
bool insertRow(VRAKCursor *cursor, VRAKWeakReference *wrOut, const void *key, const void *ro, int32_t count,
               const char *table, const char *method) noexcept
{
    int32_t existed = 0;
    if (!VRAKCursor_assertAndReplaceRecord(cursor, nullptr, &existed, wrOut, key, ro, &count, nullptr)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, method, ORX_LOG_ASSERT_FAILURE_s, table);
        return false;
    }
    return true;
}

/* Finds or makes the send resource of plugin for the locator; its weak
 * reference goes to wrOut. 0 when the plug-in could not create one. */
int32_t acquireSendResource(ORXNetioSender *sender, VRAKCursor *srCursor, VRAKWeakReference *wrOut,
                            ZEPH_Transport_Plugin *plugin, const ORXNetioLocatorInfo *info, const char *method) noexcept
{
    // Returns 1 with one reference taken, 0 when this plug-in could not create a resource, and -1
    // when a table step failed. The caller treats 0 as a reason to try the next plug-in and -1 as
    // the end of the whole addition. It must hold the table locks, as the search and the insert
    // belong together.
    ZEPH_Transport_Address address;
    toAddress(&address, &info->locator);
    VRAKCursor_gotoTopFnc(srCursor);
    while (VRAKCursor_gotoNextFnc(srCursor)) {
        const auto *ro = static_cast<const ORXNetioSenderSendResourceRO *>(VRAKCursor_getReadOnlyAreaFnc(srCursor));
        if (ro == nullptr || ro->plugin != plugin) {
            continue;
        }
        ZEPH_Transport_SendResource resource = ro->resource;
        // The plug-in decides whether an existing resource can also serve this address, port and
        // priority. The first one it accepts is used, so several destinations may end up with one
        // row whose count says how many send rows name it. A refusal just moves on to the next
        // row.
        if (!ZEPH_Transport_Plugin_shareSendResource(plugin, &resource, &address, info->locator.port,
                                                     info->transport_priority)) {
            continue;
        }
        auto *count = static_cast<int32_t *>(VRAKCursor_modifyReadWriteArea(srCursor, nullptr));
        if (count == nullptr || !VRAKCursor_getWeakReference(srCursor, nullptr, wrOut)) {
            if (count != nullptr) {
                VRAKCursor_finishReadWriteArea(srCursor);
            }
            // The plug-in has already accepted the share, but no send row can be made without a
            // weak reference. The share is taken back with the same arguments, which leaves the
            // plug-in and the row's count in step.
            ZEPH_Transport_Plugin_unshareSendResource(plugin, &resource, &address, info->locator.port,
                                                      info->transport_priority);
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, method, VRAK_LOG_CURSOR_CREATE_WR_FAILURE_s,
                            SEND_RESOURCE_TABLE);
            return -1;
        }
        *count = saturatingIncrement(*count);
        VRAKCursor_finishReadWriteArea(srCursor);
        return 1;
    }
    ORXNetioSenderSendResourceRO ro = {plugin, nullptr};
    if (!plugin->create_sendresource_srEA(plugin, &ro.resource, &address, info->locator.port,
                                          info->transport_priority)) {
        // Logged below error level because it need not fail the destination: another plug-in
        // matched by the same locator may still serve it.
        ORXNetioLog_msg(ORX_LOG_BIT_LOCAL, SENDER_SUB, method, ORX_LOG_CREATION_FAILURE_s, SEND_RESOURCE_TABLE);
        if (ORXLog_isOn(ORXNetioLog_g_instrumentationMask, ORXNetioLog_g_submoduleMask, ORX_LOG_BIT_LOCAL, SENDER_SUB,
                        nullptr)) {
            ORXNetioLocatorInfo_print(info, "Send Resource", 1);
        }
        return 0;
    }
    // Row ids come from a running number that moves on only after a successful insert. If the
    // insert fails, no row holds the new resource, so it is destroyed at once and the same id is
    // free for the next attempt.
    const uint32_t id = sender->nextSendResourceId;
    if (!insertRow(srCursor, wrOut, &id, &ro, 1, SEND_RESOURCE_TABLE, method)) {
        ZEPH_Transport_Plugin_destroySendResource(plugin, &ro.resource);
        return -1;
    }
    ++sender->nextSendResourceId;
    return 1;
}

bool sameReference(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return a.slot == b.slot && a.manager == b.manager;
}

// A group holds one node per destination with its own count. Adding the same destination twice
// gives one node with refCount 2, so a send to the group reaches it once, and it takes two
// removals to leave. The caller must serialise this, as the list has no lock here.
bool joinGroup(ORXNetioSender *sender, ORXNetioSenderDestinationGroup *group, const VRAKWeakReference &wr,
               const char *method) noexcept
{
    for (VRAKInlineListNode *n = group->list.sentinel.next; n != nullptr; n = n->next) {
        // The cast from list node to reference works because the node is the first thing in the
        // structure. The same layout is relied on in leaveGroup, DestinationSet and
        // destroyDestinationGroup, so the node must stay first.
        auto *ref = reinterpret_cast<ORXNetioSenderDestinationSmartReference *>(n);
        if (sameReference(ref->destinationWR, wr)) {
            ref->refCount = saturatingIncrement(ref->refCount);
            return true;
        }
    }
    auto *ref = static_cast<ORXNetioSenderDestinationSmartReference *>(
        VRAKFastBufferPool_getBuffer(sender->smartReferencePool));
    if (ref == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, method, ORX_LOG_MALLOC_FAILURE_d,
                        (unsigned)sizeof(ORXNetioSenderDestinationSmartReference));
        return false;
    }
    ORXNetioLog_paramMsg(ORX_LOG_BIT_DEBUG, SENDER_SUB, method, ORX_LOG_GET_TEMPLATE,
                         "group ORXNetioSenderDestinationSmartReference from pool");
    // The pool may hand out a buffer that an earlier member returned, so old links and counts are
    // wiped before the node enters the list.
    memset(ref, 0, sizeof(*ref));
    ref->destinationWR = wr;
    ref->refCount = 1;
    VRAKInlineList_addNodeToFrontEA(&group->list, &ref->node);
    return true;
}

// Undoes one joinGroup. A destination that is not in the group is ignored without a message. It
// touches the group's count only; the destination's own count in the table is lowered separately
// by removeDestination.
void leaveGroup(ORXNetioSender *sender, ORXNetioSenderDestinationGroup *group, const VRAKWeakReference &wr,
                const char *method) noexcept
{
    for (VRAKInlineListNode *n = group->list.sentinel.next; n != nullptr; n = n->next) {
        auto *ref = reinterpret_cast<ORXNetioSenderDestinationSmartReference *>(n);
        if (!sameReference(ref->destinationWR, wr)) {
            continue;
        }
        ref->refCount = saturatingDecrement(ref->refCount);
        if (ref->refCount <= 0) {
            // Unlinked before it goes back to the pool, since the pool may reuse the memory. The
            // return that follows keeps the loop from reading the next link of a node already
            // given back.
            VRAKInlineList_removeNodeEA(&group->list, &ref->node);
            ORXNetioLog_paramMsg(ORX_LOG_BIT_DEBUG, SENDER_SUB, method, ORX_LOG_RETURN_TEMPLATE,
                                 "group ORXNetioSenderDestinationSmartReference to pool");
            VRAKFastBufferPool_returnBuffer(sender->smartReferencePool, ref);
        }
        return;
    }
}

// Runs once for each table that is finalized, and only the last run acts. With both tables made,
// tableCount goes from 2 to 1 and nothing happens, then to 0. An abandoned sender is freed at that
// point; otherwise the listener is told, and the record stays until ORXNetioSender_delete.
void onFinalized(void *param, void *, void *, VRAKWorker *worker) noexcept
{
    auto *sender = static_cast<ORXNetioSender *>(param);
    if (--sender->tableCount != 0) {
        return;
    }
    if (sender->abandoned) {
        ORXOsapiHeap_freeStructure(sender);
        return;
    }
    if (sender->objectListener != nullptr && sender->objectListener->callback != nullptr) {
        sender->objectListener->callback(sender, sender->objectListener->param, worker);
    }
}

/* A creation that fails once a table exists: the caller gets null and
 * waits for no report, so the record goes with its tables (their finalize
 * frees it) and nothing calls the caller's listener. */
void abandon(ORXNetioSender *s, VRAKDatabase *database, VRAKWorker *worker) noexcept
{
    // The listener and the abandoned mark must be settled before a table is removed, because the
    // last finalize reads them and may run inside the removal.
    s->objectListener = nullptr;
    s->abandoned = 1;
    VRAKDatabase_destroyCursorPerWorker(database, s->sendResourceCursors, worker);
    VRAKDatabase_destroyCursorPerWorker(database, s->destinationCursors, worker);
    s->sendResourceCursors = nullptr;
    s->destinationCursors = nullptr;
    if (s->smartReferencePool != nullptr) {
        VRAKFastBufferPool_delete(s->smartReferencePool);
        s->smartReferencePool = nullptr;
    }
    // Copied to the stack because the record may be freed by onFinalized while this loop runs.
    // After the first removal the loop must read nothing through s. A table that was not created
    // has a null manager and is skipped; removing it would raise an error for a table that does
    // not exist.
    const VRAKWeakReference created[2] = {s->sendResourceTable, s->destinationTable};
    for (const VRAKWeakReference &table : created) {
        if (table.manager != nullptr && !VRAKDatabase_removeTable(database, &table, worker)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, "ORXNetioSender_new", VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                            "of a failed creation");
        }
    }
}

/* The destination set: the array when given, else the group's nodes. */
struct DestinationSet {
    // Gives out the references one at a time, whichever form the set has. The array must stay
    // valid, and the group's list unchanged, until the walk ends, since both are read in place and
    // not copied.
    const VRAKWeakReference *array;
    int32_t count;
    VRAKInlineListNode *node;

    DestinationSet(ORXNetioSenderDestinationGroup *group, const VRAKWeakReference *destinations,
                   int32_t destinationCount) noexcept
        : array(destinations), count(destinations != nullptr ? destinationCount : 0),
          node(destinations == nullptr && group != nullptr ? group->list.sentinel.next : nullptr)
    {}
    const VRAKWeakReference *next() noexcept
    {
        if (array != nullptr) {
            // With a count of 2 this yields the first and second reference and then null. A count
            // of zero or less yields null at once, without reading the array.
            return count-- > 0 ? array++ : nullptr;
        }
        if (node == nullptr) {
            return nullptr;
        }
        const VRAKWeakReference *wr = &reinterpret_cast<ORXNetioSenderDestinationSmartReference *>(node)->destinationWR;
        // Moves on before returning, so the walk's position no longer depends on the node just
        // handed out. The returned pointer still points into that node.
        node = node->next;
        return wr;
    }
};

/* Steps through the send rows of a destination set, for sending and the
 * capability query: nextDestination positions on the head row of the next
 * destination, nextRow on its next send row with that row's send resource.
 * No table lock: rows are reached by weak reference and in key order. */
enum class Walk { Found, Unresolved, NoReadOnlyArea, End };

class SendRowWalk {
public:
    SendRowWalk(CursorPair &c, ORXNetioSenderDestinationGroup *group, const VRAKWeakReference *destinations,
                int32_t destinationCount) noexcept
        : c_(c), set_(group, destinations, destinationCount)
    {}

    /* Found, Unresolved (the reference no longer resolves) or End. */
    Walk nextDestination() noexcept
    {
        // Cleared first, so that after Unresolved or End a call of nextRow answers End and does
        // not step on from wherever the cursor was left.
        head_ = nullptr;
        const VRAKWeakReference *wr = set_.next();
        if (wr == nullptr) {
            return Walk::End;
        }
        if (!VRAKCursor_gotoWeakReference(c_.destination, nullptr, wr)) {
            return Walk::Unresolved;
        }
        // Points at the head row's key in the table and is used while the cursor moves over the
        // rows behind it. If the key cannot be had, it is null and the destination simply yields
        // no rows.
        head_ = static_cast<const ORXNetioCommonTableRecordKey *>(VRAKCursor_getKeyFnc(c_.destination));
        return Walk::Found;
    }

    /* Found with *row and *ro set; Unresolved (the send resource is gone),
     * NoReadOnlyArea, or End after the destination's last send row. */
    Walk nextRow(const ORXNetioCommonTableRecordKey **row, const ORXNetioSenderSendResourceRO **ro) noexcept
    {
        if (head_ == nullptr || !VRAKCursor_gotoNextFnc(c_.destination)) {
            return Walk::End;
        }
        *row = static_cast<const ORXNetioCommonTableRecordKey *>(VRAKCursor_getKeyFnc(c_.destination));
        if (!ORXNetioCommonTableRecordKey_isResourceRowOf(head_, *row)) {
            // The cursor now stands on a row of some other destination. Clearing the head makes
            // further calls answer End and not wander on through rows that are not part of the
            // set.
            head_ = nullptr;
            return Walk::End;
        }
        // On Unresolved, or when the read-only area is missing, the destination cursor stays on
        // the current row. The caller can therefore call nextRow again to go on with the row after
        // it, as walkAndSend does for a lost send resource.
        if (!VRAKCursor_gotoWeakReference(c_.sendResource, nullptr, &(*row)->resourceWR)) {
            return Walk::Unresolved;
        }
        *ro = static_cast<const ORXNetioSenderSendResourceRO *>(VRAKCursor_getReadOnlyAreaFnc(c_.sendResource));
        return *ro != nullptr ? Walk::Found : Walk::NoReadOnlyArea;
    }

private:
    CursorPair &c_;
    DestinationSet set_;
    const ORXNetioCommonTableRecordKey *head_ = nullptr;
};

// The fraction counts units of 1/2^32 second, so a frac of 0x80000000 adds 0.5. Used for the log
// text; the comparison with the threshold stays in integers.
double toSeconds(const ORXNtpTime &t) noexcept { return (double)t.sec + (double)t.frac / 4294967296.0; }

// Strictly greater: a send that takes exactly the threshold is not reported. Fractions matter only
// when the seconds are equal.
bool exceeds(const ORXNtpTime &elapsed, const ORXNtpTime &limit) noexcept
{
    return elapsed.sec > limit.sec || (elapsed.sec == limit.sec && elapsed.frac > limit.frac);
}

// Subtracts with a borrow. For 5 s with frac 10 minus 3 s with frac 20, the unsigned fraction
// wraps to 2^32 - 10 and the seconds drop from 2 to 1. Whole seconds are then held within the
// int32_t range. If the clock was set back, the result is negative.
ORXNtpTime difference(const ORXNtpTime &later, const ORXNtpTime &earlier) noexcept
{
    ORXNtpTime d;
    int64_t sec = later.sec - earlier.sec;
    uint32_t frac = later.frac - earlier.frac;
    if (later.frac < earlier.frac) {
        --sec;
    }
    if (sec > INT32_MAX) {
        sec = INT32_MAX;
    } else if (sec < INT32_MIN) {
        sec = INT32_MIN;
    }
    d.sec = sec;
    d.frac = frac;
    return d;
}

const ORXOsapiActivityContextResource SEND_ACTIVITY = {ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT, "SEND", nullptr};

/* The "SEND" entry on the calling thread's activity context for the length
 * of one send. */
struct ActivityScope {
    // Keeps the context that entering returned and leaves that same one, on whichever path the
    // send returns. Copying is disabled because a second destructor would leave the scope twice.
    explicit ActivityScope(const ORXOsapiActivityContextResource *resource) noexcept
        : context_(ORXOsapiActivityContext_enterScope(resource))
    {}
    ~ActivityScope() { ORXOsapiActivityContext_leaveScope(context_); }
    ActivityScope(const ActivityScope &) = delete;
    ActivityScope &operator=(const ActivityScope &) = delete;

private:
    ORXOsapiContext *const context_;
};

/* One sent copy to network capture, described by the plug-in. */
void captureSent(ORXNetioSender *sender, ORXNetioCapManager *manager, const ORXNetioSenderCaptureInfo *capture,
                 ZEPH_Transport_Plugin *plugin, const ZEPH_Transport_SendResource *resource,
                 const ZEPH_Transport_Address *address, uint32_t port, const char *method) noexcept
{
    // Called after the plug-in reported success, so captured frames are those that went out.
    // Capturing cannot change the send's result: a clock failure or a refused frame is logged as a
    // warning. A sender without a clock enqueues the frame with a time of zero.
    ZEPH_Transport_CaptureInfo info;
    memset(&info, 0, sizeof(info));
    info.transport_classid = -1;
    ORXNtpTime now = {0, 0};
    if (sender->clock != nullptr && !ORXClock_getTime(sender->clock, &now)) {
        ORXNetioLog_msg(ORX_LOG_BIT_WARNING, SENDER_SUB, method, ORX_CLOCK_LOG_GET_TIME_FAILURE);
    }
    info.transport_classid = plugin->property->classid;
    ZEPH_Transport_Plugin_getSendResourceCaptureInfo(plugin, &info, resource, address, port);
    if (!ORXNetioCapManager_enqueueRtpsFrame(manager, &capture->message, &capture->decodedMessage,
                                             &capture->submessages, &now, &info, ORX_NETIO_CAP_FRAME_KIND_OUTBOUND)) {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_WARNING, SENDER_SUB, method, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                             "Outbound RTPS frame in Network Capture\n");
    }
}

/* One send call: what every plug-in send of it shares. */
struct SendCall {
    // Filled once in ORXNetioSender_send and then passed by const reference, so capturing and
    // timing are decided once per call and not for each destination. The timed flag implies that
    // the sender has a clock, which is why the clock is used without another check.
    ORXNetioSender *sender;
    const VRAKBuffer *buffers;
    int32_t bufferCount;
    int32_t transportPriority;
    const ORXNetioSenderCaptureInfo *capture;
    ORXNetioCapManager *captureManager; /* null: not capturing outbound traffic */
    bool timed;                         /* slow sends are logged */
    VRAKWorker *worker;
};

const char *const SEND_METHOD = "ORXNetioSender_send";

/* Logs a plug-in send that took longer than the sender's threshold. */
void logSlowSend(const SendCall &call, const ORXNetioLocatorInfo &info, const ORXNtpTime &before) noexcept
{
    ORXNtpTime after = {0, 0};
    if (!ORXClock_getTime(call.sender->clock, &after)) {
        ORXNetioLog_msg(ORX_LOG_BIT_WARNING, SENDER_SUB, SEND_METHOD, ORX_CLOCK_LOG_GET_TIME_FAILURE);
    }
    const ORXNtpTime elapsed = difference(after, before);
    if (!exceeds(elapsed, call.sender->property.sendTimeout)) {
        return;
    }
    // The size is added up only for a send that is going to be reported, so ordinary sends do not
    // pay for it. A buffer with a negative length counts as empty and cannot wrap the unsigned
    // total.
    size_t total = 0;
    for (int32_t i = 0; i < call.bufferCount; ++i) {
        total += call.buffers[i].length > 0 ? (size_t)call.buffers[i].length : 0;
    }
    char text[ORX_NETIO_LOCATOR_STRING_SIZE];
    locatorText(text, sizeof(text), &info);
    ORXNetioLog_paramMsg(ORX_LOG_BIT_WARNING, SENDER_SUB, SEND_METHOD, ORX_LOG_SENDING_TEMPLATE,
                         "%zu bytes to '%s' took %lf seconds, which exceeds the threshold "
                         "configured in '%s'\n",
                         total, text, toSeconds(elapsed), ORX_NETIO_SENDER_SEND_TIMEOUT_PROPERTY);
}

/* The message through one send row's plug-in; whether it went. A failed
 * send loses only that copy. In line in the send to a kept set, so that its
 * call costs the plug-in's call alone. */
[[gnu::always_inline]] inline bool sendToTarget(const SendCall &call, const SendTarget &target) noexcept
{
    ZEPH_Transport_Address address;
    toAddress(&address, &target.locatorInfo.locator);
    ORXNtpTime before = {0, 0};
    if (call.timed && !ORXClock_getTime(call.sender->clock, &before)) {
        ORXNetioLog_msg(ORX_LOG_BIT_WARNING, SENDER_SUB, SEND_METHOD, ORX_CLOCK_LOG_GET_TIME_FAILURE);
    }
    // A copy, because the plug-in takes a pointer it may write through and a kept target has to
    // stay the same for the next send.
    ZEPH_Transport_SendResource resource = target.resource;
    const uint32_t port = target.locatorInfo.locator.port;
    if (!target.plugin->send(target.plugin, &resource, &address, port, call.transportPriority, call.buffers,
                             call.bufferCount, call.worker)) {
        // Printed only with debug logging on. The caller learns of it through the return value,
        // and the other targets are still tried. Failed sends are neither captured nor timed, as
        // both steps come after this return.
        if (ORXLog_isOn(ORXNetioLog_g_instrumentationMask, ORXNetioLog_g_submoduleMask, ORX_LOG_BIT_DEBUG, SENDER_SUB,
                        nullptr)) {
            ORXNetioLocatorInfo_print(&target.locatorInfo, "send failed", 1);
        }
        return false;
    }
    if (call.captureManager != nullptr) {
        captureSent(call.sender, call.captureManager, call.capture, target.plugin, &resource, &address, port,
                    SEND_METHOD);
    }
    if (call.timed) {
        logSlowSend(call, target.locatorInfo, before);
    }
    return true;
}

/* Sends through every send row of the set, walking the tables. With fill,
 * the rows sent through are kept there, in order; fill->count is -1 when
 * the walk cannot be kept (a reference did not resolve, or more rows than
 * fit). send's result. */
int32_t walkAndSend(const SendCall &call, ORXNetioSenderDestinationGroup *group, const VRAKWeakReference *destinations,
                    int32_t destinationCount, SendTargetCache *fill) noexcept
{
    CursorPair c;
    if (!startBoth(c, call.sender, false, SEND_METHOD, call.worker)) {
        // Tells ORXNetioSender_send that nothing complete was collected, so it does not keep an
        // empty set as if the destinations had no rows.
        if (fill != nullptr) fill->count = -1;
        return 0;
    }
    bool sent = false;
    bool unresolved = false;
    SendRowWalk walk(c, group, destinations, destinationCount);
    for (Walk d = walk.nextDestination(); d != Walk::End; d = walk.nextDestination()) {
        if (d == Walk::Unresolved) {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_WARNING, SENDER_SUB, SEND_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                 "Unreachable weak reference in table %s. Record may have been deleted\n",
                                 DESTINATION_TABLE);
            if (fill != nullptr) fill->count = -1;
            // An unresolved destination is skipped and the rest are still served. It does not set
            // unresolved, so by itself it does not turn the result into 0; it only stops the set
            // from being kept, and the next send looks for it again.
            continue;
        }
        const ORXNetioCommonTableRecordKey *row = nullptr;
        const ORXNetioSenderSendResourceRO *ro = nullptr;
        for (Walk r = walk.nextRow(&row, &ro); r != Walk::End; r = walk.nextRow(&row, &ro)) {
            if (r == Walk::Unresolved) {
                ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, SENDER_SUB, SEND_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                     "Unreachable weak reference in table %s\n", SEND_RESOURCE_TABLE);
                unresolved = true;
                if (fill != nullptr) fill->count = -1;
                continue;
            }
            if (r == Walk::NoReadOnlyArea) {
                ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, SEND_METHOD, ORX_LOG_GET_FAILURE_s, SEND_RESOURCE_TABLE);
                if (fill != nullptr) fill->count = -1;
                return sent || !unresolved ? 1 : 0;
            }
            const SendTarget target = {ro->plugin, ro->resource, row->locatorInfo};
            // The targets are recorded before they are sent to, whether or not the send works, so
            // a passing failure does not drop a destination from the kept set. At the fifth row
            // the count turns from 4 to -1 and stays there; the message still goes to that row and
            // to those after it.
            if (fill != nullptr && fill->count >= 0) {
                if (fill->count < kCachedTargetsMax) {
                    fill->targets[fill->count++] = target;
                } else {
                    fill->count = -1;
                }
            }
            // The call stands on the left of the || so that it is made for each row. The other way
            // round, the first success would stop the remaining sends.
            sent = sendToTarget(call, target) || sent;
        }
    }
    // Returns 0 only when a send resource was missing and nothing went out. Two rows whose
    // plug-ins both fail give 1, as do an empty set and one missing resource beside one good send.
    // One missing resource beside one failed send gives 0.
    return sent || !unresolved ? 1 : 0;
}

} // namespace

extern "C" {

// Creates the record, its two tables, a per-worker cursor set for each and the pool for group
// members, in that order. Returns null on failure with what was made so far undone. The usual end
// of a sender is shutdown, then the listener's report once both tables are finalized, then
// ORXNetioSender_delete.
struct ORXNetioSender *ORXNetioSender_new(struct ORXClock *clock, struct VRAKDatabase *database,
                                          const struct ORXNetioSenderObjectListener *objectListener,
                                          struct ORXNetioConfigurator *configurator,
                                          const struct ORXNetioSenderProperty *property,
                                          struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioSender_new";
    if (database == nullptr || configurator == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_FATAL, SENDER_SUB, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    ORXNetioSender *s = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&s, struct ORXNetioSender)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                        (int)sizeof(struct ORXNetioSender));
        return nullptr;
    }
    s->configurator = configurator;
    // fetch_add returns the old value, hence the added 1: the first sender gets serial 1, and 0
    // stays free to mean an empty key. Relaxed order is enough because the number only has to be
    // unique.
    s->serial = g_senderSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    s->destinationEpoch = 0;
    s->clock = clock;
    s->objectListener = objectListener;
    s->property = property != nullptr ? *property : SENDER_PROPERTY_DEFAULT;
    s->sendResourceTable.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    s->destinationTable.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    // Both tables are created with this one exclusive area, so changes to destinations and to send
    // resources are serialised together.
    VRAKExclusiveArea *ea = ORXNetioConfigurator_getConcurrency(configurator)->destinationEA;

    // Shapes of the two tables. A send resource has a running id as key, plug-in and resource as
    // read-only area and a reference count as read-write area. A destination row has no read-only
    // area: its key carries the locator and, for a send row, the weak reference to the send
    // resource.
    VRAKOrderedDataType idKey, resourceRo, destinationKey, count;
    VRAKOrderedDataType_define(&idKey, (int32_t)sizeof(uint32_t), (int32_t)alignof(uint32_t),
                               VRAKOrderedDataType_compareUInt, VRAKOrderedDataType_printInt);
    VRAKOrderedDataType_define(
        &resourceRo, (int32_t)sizeof(ORXNetioSenderSendResourceRO), (int32_t)alignof(ORXNetioSenderSendResourceRO),
        VRAKOrderedDataType_defineCompareFromSize((int32_t)sizeof(ORXNetioSenderSendResourceRO)), nullptr);
    VRAKOrderedDataType_define(&destinationKey, (int32_t)sizeof(ORXNetioCommonTableRecordKey),
                               (int32_t)alignof(ORXNetioCommonTableRecordKey), ORXNetioCommonTableRecordKey_compare,
                               ORXNetioCommonTableRecordKey_print);
    VRAKOrderedDataType_define(&count, (int32_t)sizeof(int32_t), (int32_t)alignof(int32_t),
                               VRAKOrderedDataType_compareInt, VRAKOrderedDataType_printInt);

    bool ok = VRAKDatabase_createTable(database, &s->sendResourceTable, SEND_RESOURCE_TABLE, &idKey, &resourceRo,
                                       &count, nullptr, ea, onFinalized, s, nullptr, nullptr,
                                       &s->property.sendResourceTableGrowth, nullptr, worker) != 0;
    if (!ok) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                        SEND_RESOURCE_TABLE);
        // No table exists yet, so no finalize will come to free the record and it is freed
        // directly. From the first table on, failures go through abandon.
        ORXOsapiHeap_freeStructure(s);
        return nullptr;
    }
    // Raised only after a table exists, so onFinalized counts down from the number of tables
    // really made. If the second creation fails, the count is 1 and the first table's finalize is
    // already the last.
    ++s->tableCount;
    if (!VRAKDatabase_createTable(database, &s->destinationTable, DESTINATION_TABLE, &destinationKey, nullptr, &count,
                                  nullptr, ea, onFinalized, s, nullptr, nullptr, &s->property.destinationTableGrowth,
                                  nullptr, worker)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                        DESTINATION_TABLE);
        abandon(s, database, worker);
        return nullptr;
    }
    ++s->tableCount;
    s->sendResourceCursors = VRAKDatabase_createCursorPerWorker(database, &s->sendResourceTable);
    s->destinationCursors = VRAKDatabase_createCursorPerWorker(database, &s->destinationTable);
    // Both cursor sets are requested before either is checked, so abandon is handed whatever was
    // obtained.
    if (s->sendResourceCursors == nullptr || s->destinationCursors == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        abandon(s, database, worker);
        return nullptr;
    }
    VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    poolProperty.growth = s->property.smartReferencePoolGrowth;
    s->smartReferencePool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioSenderDestinationSmartReference),
                                                             (int32_t)alignof(ORXNetioSenderDestinationSmartReference),
                                                             nullptr, nullptr, nullptr, nullptr, &poolProperty,
                                                             "struct ORXNetioSenderDestinationSmartReference", 0);
    if (s->smartReferencePool == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "pool");
        abandon(s, database, worker);
        return nullptr;
    }
    s->database = database;
    return s;
}

int32_t ORXNetioSender_addDestination(struct ORXNetioSender *sender, int32_t *excessOut, int32_t *pluginCount,
                                      struct ZEPH_Transport_Plugin **plugins, int32_t pluginCapacity,
                                      struct VRAKWeakReference *destinationWROut,
                                      struct ORXNetioSenderDestinationGroup *group,
                                      const struct ORXNetioLocatorInfo *locatorInfo, int32_t addReference,
                                      struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioSender_addDestination";
    // Declared before the cursors, so it is destroyed after them: the second count comes once the
    // cursors are finished. Calls that fail count as well, which costs other threads a fresh walk
    // and nothing more.
    const DestinationChange change{sender};
    if (sender == nullptr || destinationWROut == nullptr || locatorInfo == nullptr || worker == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_FATAL, SENDER_SUB, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const VRAKWeakReference nullReference = VRAK_WEAK_REFERENCE_INITIALIZER;
    *destinationWROut = nullReference;
    ORXNetioCommonTableRecordKey key;
    // A key with no send resource is that of the head row. The same locator with a resource
    // reference, made further down, is the key of a send row, and these sort behind the head.
    ORXNetioCommonTableRecordKey_make(&key, locatorInfo, nullptr);

    CursorPair c;
    if (!startBoth(c, sender, true, METHOD_NAME, worker)) {
        return 0;
    }
    VRAKCursor *matchCursors[2] = {nullptr, nullptr};
    int32_t matchCount = 0;
    // Finishes the cursors that startMatch opened, last one first, and before the table cursors
    // are finished because it is declared after them. It holds a pointer to the count since the
    // count is still 0 at this point and is filled in later.
    struct MatchGuard {
        VRAKCursor **cursors;
        int32_t *count;
        ~MatchGuard()
        {
            for (int32_t i = *count - 1; i >= 0; --i) {
                VRAKCursor_finish(cursors[i]);
            }
        }
    } matchGuard{matchCursors, &matchCount};
    VRAKCursor *routing = nullptr;
    VRAKCursor *pluginsCursor = nullptr;
    const bool wantPlugins = pluginCount != nullptr && plugins != nullptr && pluginCapacity >= 1;

    // The locator already has a destination, so its send rows and resources are reused. The count
    // goes up only when addReference is set. The returned reference leads to the same head row
    // that earlier callers hold.
    if (VRAKCursor_gotoKeyEqual(c.destination, nullptr, &key)) {
        if (addReference) {
            auto *count = static_cast<int32_t *>(VRAKCursor_modifyReadWriteArea(c.destination, nullptr));
            if (count != nullptr) {
                *count = saturatingIncrement(*count);
                VRAKCursor_finishReadWriteArea(c.destination);
            }
        }
        if (!VRAKCursor_getWeakReference(c.destination, nullptr, destinationWROut)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_CREATE_WR_FAILURE_s,
                            DESTINATION_TABLE);
            *destinationWROut = nullReference;
            return 0;
        }
        // No resource is acquired here. The routing is matched again just to tell the caller which
        // plug-ins fit the locator, and if matching cannot start, the call still succeeds without
        // listing them.
        if (wantPlugins &&
            ORXNetioConfigurator_startMatch(sender->configurator, &routing, &pluginsCursor, matchCursors, &matchCount,
                                            ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME, worker)) {
            VRAKWeakReference pluginWR;
            while (ORXNetioConfigurator_gotoNextMatch(&pluginWR, locatorInfo, routing, pluginsCursor)) {
                ZEPH_Transport_Plugin *plugin =
                    ORXNetioConfigurator_getTransportPlugin(nullptr, nullptr, &pluginWR, pluginsCursor);
                if (plugin != nullptr) {
                    appendPlugin(excessOut, pluginCount, plugins, pluginCapacity, plugin);
                }
            }
        }
    } else {
        if (!ORXNetioConfigurator_startMatch(sender->configurator, &routing, &pluginsCursor, matchCursors, &matchCount,
                                             ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME, worker)) {
            return 0;
        }
        bool headInserted = false;
        bool failed = false;
        VRAKWeakReference pluginWR;
        const bool shmemKind =
            locatorInfo->locator.kind == 0x1000000 && sender->configurator->property.use510ClassIds == 0;
        // Makes one send row for each matching plug-in that yields a send resource, so a message
        // to this destination goes out once per such row. The cursors are locked throughout, which
        // keeps another caller from adding the same locator in the meantime.
        while (!failed && ORXNetioConfigurator_gotoNextMatch(&pluginWR, locatorInfo, routing, pluginsCursor)) {
            ZEPH_Transport_Plugin *plugin =
                ORXNetioConfigurator_getTransportPlugin(nullptr, nullptr, &pluginWR, pluginsCursor);
            if (plugin == nullptr) {
                ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "transport plugin");
                failed = true;
                break;
            }
            if (shmemKind) {
                int32_t served = 0;
                int32_t sameHost = 0;
                ZEPH_Transport_Address address;
                toAddress(&address, &locatorInfo->locator);
                ZEPH_Transport_Shmem_check_locator_reachability(plugin, &served, &sameHost, &address,
                                                                locatorInfo->locator.port);
                // The plug-in serves this kind of address but the locator is on another host, so
                // it cannot reach it. It gets no send row and is not reported to the caller. A
                // plug-in that does not serve the address goes on to the ordinary path.
                if (served && !sameHost) {
                    continue;
                }
            }
            VRAKWeakReference resourceWR = nullReference;
            const int32_t acquired =
                acquireSendResource(sender, c.sendResource, &resourceWR, plugin, locatorInfo, METHOD_NAME);
            if (acquired < 0) {
                failed = true;
                break;
            }
            if (acquired == 0) {
                // The plug-in matched but could not create a resource. It is still reported to the
                // caller, though messages will not go through it.
                appendPlugin(excessOut, pluginCount, plugins, pluginCapacity, plugin);
                continue;
            }
            bool rowsOk = true;
            // The head row is put in only when the first plug-in has yielded a resource. A locator
            // that no plug-in can send to therefore leaves no row behind, and headInserted doubles
            // as the sign that the destination is usable.
            if (!headInserted) {
                rowsOk = insertRow(c.destination, destinationWROut, &key, nullptr, 1, DESTINATION_TABLE, METHOD_NAME);
                headInserted = rowsOk;
            }
            if (rowsOk) {
                ORXNetioCommonTableRecordKey sendKey;
                ORXNetioCommonTableRecordKey_make(&sendKey, locatorInfo, &resourceWR);
                rowsOk = insertRow(c.destination, nullptr, &sendKey, nullptr, 0, DESTINATION_TABLE, METHOD_NAME);
            }
            if (!rowsOk) {
                /* The reference just taken has no send row to drop it later. */
                if (VRAKCursor_gotoWeakReference(c.sendResource, nullptr, &resourceWR)) {
                    releaseSendResource(c.sendResource, locatorInfo, METHOD_NAME);
                }
                failed = true;
                break;
            }
            appendPlugin(excessOut, pluginCount, plugins, pluginCapacity, plugin);
        }
        if (!failed && !headInserted) {
            // No plug-in took the locator. That is worth a message unless the locator is of the
            // configurator's shared-memory class. In both cases the call returns 0 and the output
            // still holds the null reference set at the start.
            if (locatorInfo->locator.kind != ORXNetioConfigurator_getShmemTransportClassId(sender->configurator)) {
                char text[ORX_NETIO_LOCATOR_STRING_SIZE];
                locatorText(text, sizeof(text), locatorInfo);
                if (text[0] != '\0') {
                    ORXNetioLog_msg(ORX_LOG_BIT_REMOTE, SENDER_SUB, METHOD_NAME, ORX_NETIO_LOG_NO_TRANSPORT_s, text);
                } else {
                    ORXNetioLog_msg(ORX_LOG_BIT_REMOTE, SENDER_SUB, METHOD_NAME, ORX_NETIO_LOG_NO_TRANSPORT);
                }
            }
            return 0;
        }
        if (failed) {
            // Undoes a half-built destination. removeDestinationRows expects the cursor on the
            // head row, so it is placed there first; it then releases the resources of the send
            // rows made so far. The caller gets the null reference, not one to a removed row.
            if (headInserted) {
                const VRAKWeakReference head = *destinationWROut;
                if (VRAKCursor_gotoWeakReference(c.destination, nullptr, &head)) {
                    removeDestinationRows(c, &head, METHOD_NAME);
                }
            }
            *destinationWROut = nullReference;
            return 0;
        }
    }
    if (group != nullptr && !joinGroup(sender, group, *destinationWROut, METHOD_NAME)) {
        return 1; /* the destination exists; only the group lacks it */
    }
    return 1;
}

// Takes back one addition. With a count of 2, the first call lowers it to 1 and leaves the rows
// alone; the second brings it to 0 and removes the send rows, their resource references and the
// head. A null reference is accepted and ignored. The group membership is dropped on each call,
// even when the destination lives on for others.
void ORXNetioSender_removeDestination(struct ORXNetioSender *sender, struct ORXNetioSenderDestinationGroup *group,
                                      const struct VRAKWeakReference *destinationWR, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioSender_removeDestination";
    const DestinationChange change{sender};
    if (sender == nullptr || destinationWR == nullptr || worker == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_FATAL, SENDER_SUB, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return;
    }
    if (ORXNetioCommonTableRecordKey_isNullReference(destinationWR)) {
        return;
    }
    CursorPair c;
    if (!startBoth(c, sender, true, METHOD_NAME, worker)) {
        return;
    }
    if (!VRAKCursor_gotoWeakReference(c.destination, nullptr, destinationWR)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                        DESTINATION_TABLE);
        return;
    }
    if (group != nullptr) {
        leaveGroup(sender, group, *destinationWR, METHOD_NAME);
    }
    auto *count = static_cast<int32_t *>(VRAKCursor_modifyReadWriteArea(c.destination, nullptr));
    if (count == nullptr) {
        return;
    }
    *count = saturatingDecrement(*count);
    // Taken before the area is finished, as count is not to be read afterwards. The cursor stays
    // on the head row, which is what removeDestinationRows needs.
    const int32_t left = *count;
    VRAKCursor_finishReadWriteArea(c.destination);
    if (left > 0) {
        return;
    }
    removeDestinationRows(c, destinationWR, METHOD_NAME);
}

// Sends the message to each destination of the set, through the thread's kept targets if they
// still match and by a walk otherwise. The sender must not be null: it is read at once. The result
// reports whether the set could be resolved, not whether each copy left; a plug-in failure shows
// up in the debug log.
int32_t ORXNetioSender_send(struct ORXNetioSender *sender, struct ORXNetioSenderDestinationGroup *group,
                            const struct VRAKWeakReference *destinations, int32_t destinationCount,
                            const struct VRAKBuffer *buffers, int32_t bufferCount, int32_t transportPriority,
                            const void *captureInfo, struct VRAKWorker *worker) noexcept
{
    const ActivityScope activity(&SEND_ACTIVITY);
    const auto *capture = static_cast<const ORXNetioSenderCaptureInfo *>(captureInfo);
    const SendCall call = {
        .sender = sender,
        .buffers = buffers,
        .bufferCount = bufferCount,
        .transportPriority = transportPriority,
        .capture = capture,
        .captureManager = capture != nullptr && ORXNetioCapManager_isCapturing(
                                                    static_cast<ORXNetioCapManager *>(capture->captureManager),
                                                    ORX_NETIO_CAP_DIRECTION_OUTBOUND)
                              ? static_cast<ORXNetioCapManager *>(capture->captureManager)
                              : nullptr,
        .timed = sender->clock != nullptr &&
                 sender->property.sendTimeout.sec <= (int64_t)SEND_TIMEOUT_INFINITE_SECONDS &&
                 ORXLog_isOn(ORXNetioLog_g_instrumentationMask, ORXNetioLog_g_submoduleMask, ORX_LOG_BIT_WARNING,
                             SENDER_SUB, nullptr),
        .worker = worker,
    };
    SendTargetCache &kept = threadSendCache()->send;
    /* A send made from inside a plug-in send of this thread (a log device
     * that publishes, say) neither uses nor changes the kept set. */
    if (kept.busy || !cacheable(group, destinations, destinationCount)) {
        return walkAndSend(call, group, destinations, destinationCount, nullptr);
    }
    const KeptSetUse use(&kept);
    // Read before the lookup and before the walk, and used for both. If a destination changes
    // during the walk, the epoch has moved on by the time of the next send and this thread walks
    // again.
    const uint32_t epoch = destinationEpochOf(sender);
    if (kept.set.matches(sender, epoch, group, destinations, destinationCount)) {
        for (int32_t i = 0; i < kept.count; ++i) {
            (void)sendToTarget(call, kept.targets[i]);
        }
        return 1; /* every destination and send resource resolved */
    }
    // The targets are about to be overwritten while the old key still describes the former set.
    // Emptying the key first means that a walk which ends early cannot leave old key and new
    // targets together.
    kept.set.senderSerial = 0; /* empty until a walk has resolved the whole set */
    kept.count = 0;
    const int32_t result = walkAndSend(call, group, destinations, destinationCount, &kept);
    // Anything but -1 means that the walk resolved everything and the rows fitted, with 0 to 4
    // targets in place. Otherwise the key stays empty and the next send walks again.
    if (kept.count >= 0) {
        kept.set.keep(sender, epoch, group, destinations, destinationCount);
    }
    return result;
}

namespace {

/* The smallest capability of a set by a walk of its send rows, kept for the
 * thread when the walk resolved every destination. Out of line, so that a
 * query the kept set answers pays for none of its frame. */
[[gnu::noinline]] int32_t queryByWalk(ORXNetioSender *sender, int32_t *messageSizeMaxOut,
                                      int32_t *gatherSendBufferCountMaxOut, ORXNetioSenderDestinationGroup *group,
                                      const VRAKWeakReference *destinations, int32_t destinationCount,
                                      VRAKWorker *worker, bool useCache, uint32_t epoch) noexcept
{
    const char *const METHOD_NAME = "ORXNetioSender_queryLeastCommonCapability";
    // INT32_MAX is the neutral start for a minimum. Each limit is taken on its own: plug-ins with
    // 9000 bytes and 8 buffers, and with 1400 bytes and 16 buffers, give 1400 and 8, a pair that
    // neither of them has by itself.
    int32_t sizeMax = INT32_MAX;
    int32_t gatherMax = INT32_MAX;
    CursorPair c;
    if (!startBoth(c, sender, false, METHOD_NAME, worker)) {
        return 0;
    }
    SendRowWalk walk(c, group, destinations, destinationCount);
    bool unresolved = false;
    for (Walk d = walk.nextDestination(); d != Walk::End; d = walk.nextDestination()) {
        if (d == Walk::Unresolved) {
            // A missing destination is left out of the minimum and the query still succeeds with
            // the others. A missing send resource, below, fails the query, because its plug-in's
            // limits are unknown and the result could be too large.
            unresolved = true;
            ORXNetioLog_msg(ORX_LOG_BIT_WARNING, SENDER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                            DESTINATION_TABLE);
            continue;
        }
        const ORXNetioCommonTableRecordKey *row = nullptr;
        const ORXNetioSenderSendResourceRO *ro = nullptr;
        for (Walk r = walk.nextRow(&row, &ro); r != Walk::End; r = walk.nextRow(&row, &ro)) {
            if (r == Walk::Unresolved) {
                ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                                SEND_RESOURCE_TABLE);
                return 0;
            }
            if (r == Walk::NoReadOnlyArea) {
                ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, ORX_LOG_GET_FAILURE_s, SEND_RESOURCE_TABLE);
                return 0;
            }
            const ZEPH_Transport_Property *p = ro->plugin->property;
            sizeMax = p->message_size_max < sizeMax ? p->message_size_max : sizeMax;
            gatherMax = p->gather_send_buffer_count_max < gatherMax ? p->gather_send_buffer_count_max : gatherMax;
        }
    }
    /* Only a walk that resolved every destination is kept: one not (yet)
     * found is looked for again next time. */
    if (useCache && !unresolved) {
        CapabilityCache &kept = threadSendCache()->capability;
        // Stored under the epoch the caller read before the walk began, not the present one, so a
        // change made meanwhile makes the next query walk again.
        kept.set.keep(sender, epoch, group, destinations, destinationCount);
        kept.sizeMax = sizeMax;
        kept.gatherMax = gatherMax;
    }
    if (messageSizeMaxOut != nullptr) {
        *messageSizeMaxOut = sizeMax;
    }
    if (gatherSendBufferCountMaxOut != nullptr) {
        *gatherSendBufferCountMaxOut = gatherMax;
    }
    return 1;
}

} // namespace

int32_t ORXNetioSender_queryLeastCommonCapability(struct ORXNetioSender *sender, int32_t *messageSizeMaxOut,
                                                  int32_t *gatherSendBufferCountMaxOut,
                                                  struct ORXNetioSenderDestinationGroup *group,
                                                  const struct VRAKWeakReference *destinations,
                                                  int32_t destinationCount, struct VRAKWorker *worker) noexcept
{
    // Preset so that a query that fails, or one whose set has no send rows, leaves INT32_MAX in
    // the outputs and not whatever the caller had there. Either output may be null if the caller
    // does not want it.
    if (messageSizeMaxOut != nullptr) {
        *messageSizeMaxOut = INT32_MAX;
    }
    if (gatherSendBufferCountMaxOut != nullptr) {
        *gatherSendBufferCountMaxOut = INT32_MAX;
    }
    const bool useCache = sender != nullptr && cacheable(group, destinations, destinationCount);
    // Read once and used both to test the kept set and, after a miss, to file the new result. A
    // set that cannot be kept needs no epoch, and 0 is passed but not used.
    const uint32_t epoch = useCache ? destinationEpochOf(sender) : 0;
    if (useCache) {
        const CapabilityCache &kept = threadSendCache()->capability;
        if (kept.set.matches(sender, epoch, group, destinations, destinationCount)) {
            if (messageSizeMaxOut != nullptr) {
                *messageSizeMaxOut = kept.sizeMax;
            }
            if (gatherSendBufferCountMaxOut != nullptr) {
                *gatherSendBufferCountMaxOut = kept.gatherMax;
            }
            return 1;
        }
    }
    return queryByWalk(sender, messageSizeMaxOut, gatherSendBufferCountMaxOut, group, destinations, destinationCount,
                       worker, useCache, epoch);
}

// Lets a caller keep results of its own about destinations. The rule is the same as here: read the
// epoch first, compute, and drop the result when a later read differs.
uint32_t ORXNetioSender_getDestinationEpoch(const struct ORXNetioSender *sender) noexcept
{
    return destinationEpochOf(sender);
}

// Looks a destination up by locator without adding a reference, so the result does not keep the
// destination alive. Returns 0 with a null reference when there is none, and says nothing in the
// log about it. The table is locked for the search by key, while getLocatorFromWR goes straight to
// its row and does without.
int32_t ORXNetioSender_getWRFromLocatorInfo(struct ORXNetioSender *sender, struct VRAKWeakReference *destinationWROut,
                                            const struct ORXNetioLocatorInfo *locatorInfo,
                                            struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioSender_getWRFromLocatorInfo";
    const VRAKWeakReference nullReference = VRAK_WEAK_REFERENCE_INITIALIZER;
    *destinationWROut = nullReference;
    VRAKCursor *cursor = startCursor(sender->destinationCursors, DESTINATION_TABLE, true, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    ORXNetioCommonTableRecordKey key;
    ORXNetioCommonTableRecordKey_make(&key, locatorInfo, nullptr);
    int32_t result = 0;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        if (VRAKCursor_getWeakReference(cursor, nullptr, destinationWROut)) {
            result = 1;
        } else {
            *destinationWROut = nullReference;
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                 "destination WR");
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t ORXNetioSender_getLocatorFromWR(struct ORXNetioSender *sender, struct ORXNetioLocator *locatorOut,
                                        const struct VRAKWeakReference *destinationWR,
                                        struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioSender_getLocatorFromWR";
    if (sender == nullptr || locatorOut == nullptr || destinationWR == nullptr || worker == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_FATAL, SENDER_SUB, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKCursor *cursor = startCursor(sender->destinationCursors, DESTINATION_TABLE, false, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t result = 0;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, destinationWR)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                        DESTINATION_TABLE);
    } else {
        const auto *key = static_cast<const ORXNetioCommonTableRecordKey *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                            DESTINATION_TABLE);
        } else {
            // Whatever the output locator held is released first, so it must be an initialised
            // locator on entry and not raw memory. On the failure paths above it is left as it
            // was.
            ORXNetioLocator_finalize(locatorOut);
            *locatorOut = key->locatorInfo.locator;
            // The structure copy also copies the host name pointer. Clearing it makes sure the
            // caller's locator shares no string with the row's key.
            locatorOut->hostname = nullptr;
            result = 1;
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

// Tells whether two locators reach the same place: 0 for the same or equivalent, 1 for different,
// 2 when it could not be found out. With combine set, a plug-in that finds them equivalent is also
// told to update its destination to the candidate address. That may change where messages go,
// hence the count of a change.
int32_t ORXNetioSender_checkAndCombineEquivalentDestinations(struct ORXNetioSender *sender,
                                                             const struct ORXNetioLocatorInfo *existingInfo,
                                                             const struct ORXNetioLocatorInfo *candidateInfo,
                                                             int32_t combine, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioSender_checkAndCombineEquivalentDestinations";
    const DestinationChange change{sender};
    const ORXNetioLocator &existing = existingInfo->locator;
    const ORXNetioLocator &candidate = candidateInfo->locator;
    // Decided without the tables: another kind or port is different, and the same address bytes
    // are the same destination. Only locators that differ in the address alone need a plug-in's
    // opinion.
    if (existing.kind != candidate.kind || existing.port != candidate.port) {
        return 1;
    }
    if (memcmp(existing.address, candidate.address, sizeof(existing.address)) == 0) {
        return 0;
    }
    CursorPair c;
    if (!startBoth(c, sender, false, METHOD_NAME, worker)) {
        return 2;
    }
    if (!sender->configurator->wanPluginInstalled) {
        return 1;
    }
    ORXNetioCommonTableRecordKey key;
    ORXNetioCommonTableRecordKey_make(&key, existingInfo, nullptr);
    // The plug-ins are asked only about an existing locator that really is a destination of this
    // sender. Otherwise there is nothing to combine with and the two count as different.
    if (!VRAKCursor_gotoKeyEqual(c.destination, nullptr, &key)) {
        return 1;
    }
    VRAKCursor *matchCursors[2] = {nullptr, nullptr};
    int32_t matchCount = 0;
    VRAKCursor *routing = nullptr;
    VRAKCursor *pluginsCursor = nullptr;
    int32_t result = 1;
    if (ORXNetioConfigurator_startMatch(sender->configurator, &routing, &pluginsCursor, matchCursors, &matchCount,
                                        ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME, worker)) {
        bool equivalent = false;
        bool different = false;
        bool failed = false;
        ZEPH_Transport_Address a, b;
        toAddress(&a, &existing);
        toAddress(&b, &candidate);
        VRAKWeakReference pluginWR;
        while (!failed && ORXNetioConfigurator_gotoNextMatch(&pluginWR, existingInfo, routing, pluginsCursor)) {
            ZEPH_Transport_Plugin *plugin =
                ORXNetioConfigurator_getTransportPlugin(nullptr, nullptr, &pluginWR, pluginsCursor);
            if (plugin == nullptr) {
                ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "transport plugin");
                failed = true;
                break;
            }
            if (plugin->are_addresses_equivalent == nullptr) {
                // A plug-in without this function has no say. If none of the matching plug-ins has
                // it, equivalent stays false and the result is 1.
                continue;
            }
            if (!plugin->are_addresses_equivalent(plugin, &a, &b)) {
                different = true;
                continue;
            }
            equivalent = true;
            if (combine && plugin->update_destination != nullptr &&
                !plugin->update_destination(plugin, &b, candidate.port)) {
                ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                "combine destinations");
                failed = true;
            }
        }
        // A failure outweighs the answers. Otherwise equivalence needs at least one plug-in in
        // favour and none against: yes alone gives 0, yes and no together give 1.
        result = failed ? 2 : (equivalent && !different ? 0 : 1);
    } else {
        result = 2;
    }
    // Finished by hand, in reverse order, also when startMatch failed after opening some of them.
    // The loop above has no return inside it, so this point is reached whenever matching was
    // attempted.
    for (int32_t i = matchCount - 1; i >= 0; --i) {
        VRAKCursor_finish(matchCursors[i]);
    }
    return result;
}

// Returns an empty group that the caller owns and must give to
// ORXNetioSender_destroyDestinationGroup. That has to happen before the sender is deleted, because
// the members go back to the sender's pool.
struct ORXNetioSenderDestinationGroup *ORXNetioSender_createDestinationGroup(struct ORXNetioSender *sender) noexcept
{
    ORXNetioSenderDestinationGroup *group = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&group, struct ORXNetioSenderDestinationGroup)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, "ORXNetioSender_createDestinationGroup",
                        ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(struct ORXNetioSenderDestinationGroup));
        return nullptr;
    }
    memset(group, 0, sizeof(*group));
    group->sender = sender;
    return group;
}

// Frees the group and its members but leaves the destinations alone: their counts in the table do
// not change, so references taken with addDestination still have to be given back through
// removeDestination.
void ORXNetioSender_destroyDestinationGroup(struct ORXNetioSender *sender,
                                            struct ORXNetioSenderDestinationGroup *group) noexcept
{
    if (sender == nullptr || group == nullptr) {
        return;
    }
    /* A group made later at the same address is another destination set. */
    const DestinationChange change{sender};
    VRAKInlineListNode *n = group->list.sentinel.next;
    while (n != nullptr) {
        // Read before the node is unlinked and returned, after which its memory belongs to the
        // pool. The node's address serves as the buffer's address because the node comes first in
        // the structure.
        VRAKInlineListNode *next = n->next;
        VRAKInlineList_removeNodeEA(&group->list, n);
        ORXNetioLog_paramMsg(ORX_LOG_BIT_DEBUG, SENDER_SUB, "ORXNetioSender_destroyDestinationGroup",
                             ORX_LOG_RETURN_TEMPLATE, "group ORXNetioSenderDestinationSmartReference to pool");
        VRAKFastBufferPool_returnBuffer(sender->smartReferencePool, n);
        n = next;
    }
    memset(group, 0, sizeof(*group));
    ORXOsapiHeap_freeStructure(group);
}

// Takes the sender out of use: destroys the send resources whatever their counts, then removes
// both tables. The epoch moves before the first resource is destroyed, so a thread that reads it
// afterwards no longer uses its kept targets. A failing step turns the result to 0, but the
// remaining steps are still tried, so that as much as possible is released.
int32_t ORXNetioSender_shutdown(struct ORXNetioSender *sender, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioSender_shutdown";
    const DestinationChange change{sender};
    CursorPair c;
    if (!startBoth(c, sender, true, METHOD_NAME, worker)) {
        return 0;
    }
    int32_t result = 1;
    VRAKCursor_gotoTopFnc(c.sendResource);
    while (VRAKCursor_gotoNextFnc(c.sendResource)) {
        const auto *ro =
            static_cast<const ORXNetioSenderSendResourceRO *>(VRAKCursor_getReadOnlyAreaFnc(c.sendResource));
        if (ro == nullptr) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, ORX_LOG_GET_FAILURE_s, SEND_RESOURCE_TABLE);
            result = 0;
            continue;
        }
        ZEPH_Transport_SendResource resource = ro->resource;
        // The rows are not removed one by one, since the whole table goes below. After this loop
        // they name destroyed resources, and the table locks are held until both removals have
        // been made.
        ZEPH_Transport_Plugin_destroySendResource(ro->plugin, &resource);
    }
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeTable(c.destination, nullptr, &alreadyRemoved)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                        DESTINATION_TABLE);
        result = 0;
    }
    if (!VRAKCursor_removeTable(c.sendResource, nullptr, &alreadyRemoved)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, SENDER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                        SEND_RESOURCE_TABLE);
        result = 0;
    }
    return result;
}

// Frees what shutdown leaves: the pool, the per-worker cursors and the record. Call it once both
// tables are finalized, for onFinalized still reads the record, and after the groups are
// destroyed. A null sender is ignored.
void ORXNetioSender_delete(struct ORXNetioSender *sender, struct VRAKWorker *worker) noexcept
{
    if (sender == nullptr) {
        return;
    }
    if (sender->smartReferencePool != nullptr) {
        VRAKFastBufferPool_delete(sender->smartReferencePool);
    }
    if (sender->database != nullptr) {
        VRAKDatabase_destroyCursorPerWorker(sender->database, sender->sendResourceCursors, worker);
        VRAKDatabase_destroyCursorPerWorker(sender->database, sender->destinationCursors, worker);
    }
    memset(sender, 0, sizeof(*sender));
    ORXOsapiHeap_freeStructure(sender);
}

} // extern "C"
