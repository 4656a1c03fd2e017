/* The durable subscriptions of one writer history: subscriptions, their
 * per-virtual-writer entries and quorum levels, and the intersection over
 * all subscriptions.
 *
 * Records and ownership:
 * - WriterHistoryDurableSubscriptionManager (heap) owns the subscription,
 *   entry, quorum and interval pools, the three node allocators, the
 *   subscription skiplist, the two scratch interval lists and (with
 *   persistence) the interval buffer and six statements. It borrows the
 *   history's virtual writer list, table suffix, driver table and
 *   connection.
 * - WriterHistoryDurableSubscription (pool record) owns its entries skiplist
 *   and entry list.
 * - WriterHistoryDurableSubscriptionVirtualWriter (pool record) owns its two
 *   interval lists in place and its quorum levels, and points at the
 *   history's virtual writer.
 *
 * The prefix caches: in name order, an entry's prefixAckIntervals and
 * prefixAckSn are the intersection and minimum over the subscriptions up to
 * it, so a change at one subscription recomputes from its predecessor on.
 * firstChangedDurSub is the lowest subscription whose cache may be stale.
 *
 * Every call runs under the owning history's serialisation; nothing locks.
 */
#include "writer_history/common_plugin/DurableSubscriptionManager.h"

#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common_plugin/CommonPlugin_impl.h"
#include "writer_history/common_plugin/DurableSubscription_impl.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/common_plugin/VirtualWriterList.h"

namespace {

using DsManager = WriterHistoryDurableSubscriptionManager;
using DsSubscription = WriterHistoryDurableSubscription;
using DsEntry = WriterHistoryDurableSubscriptionVirtualWriter;
using DsQuorum = WriterHistoryDurableSubscriptionQuorum;
using DsIntervalList = VRAKSequenceNumberIntervalList;
using zeph::writer_history::detail::copyIntervalList;
using zeph::writer_history::detail::isIntervalListReady;
using zeph::writer_history::detail::markDurAckChanged;

// One bit per node allocator, set in allocatorsReady once that allocator exists. The manager's
// deletion tests the bits, so a creation that stopped after the second allocator (1 | 2 = 3) tears
// down two and leaves the third alone.
constexpr uint32_t kSubscriptionAllocatorReady = 1;
constexpr uint32_t kEntryAllocatorReady = 2;
constexpr uint32_t kIntervalNodeAllocatorReady = 4;
/* The subscription skiplist's node level, for configured subscriptions. */
constexpr uint8_t kSubscriptionLevel = 14;

// The stored record is itself read as a C string, so the name must stay the first member of the
// subscription record. That also lets lookups pass a plain name buffer as the key.
int compareSubscriptionName(const void *record, const void *key)
{
    return strcmp((const char *)record, (const char *)key);
}

// The lists set up here draw their interval records from the manager's one interval pool, so
// scratch lists, quorum levels and entries compete for the same maximum. The allocator and the
// pool must exist before this is called.
bool initIntervalList(DsManager *manager, DsIntervalList *list)
{
    return VRAKSequenceNumberIntervalList_initialize(list, &manager->intervalNodeAllocator, manager->intervalPool,
                                                     nullptr, 0, 0) != 0;
}

// Accepts a list that was never initialised, as long as its memory was zeroed, because the magic
// value is tested first. This is what lets half-built entries and quorum levels go through the
// normal release path.
void finalizeIntervalList(DsIntervalList *list)
{
    if (isIntervalListReady(list)) {
        // Clearing comes first so that the interval records go back to the shared pool before the
        // list is closed.
        VRAKSequenceNumberIntervalList_clear(list);
        VRAKSequenceNumberIntervalList_finalize(list);
    }
}

// Moves the restart point down, not up. With "b" recorded, a change at "a" makes it "a", while a
// change at "c" leaves "b", since a walk from "b" passes "c" anyway.
void lowerFirstChangedDurSub(DsManager *manager, DsSubscription *subscription)
{
    if (manager->firstChangedDurSub == nullptr || strcmp(manager->firstChangedDurSub->name, subscription->name) > 0) {
        manager->firstChangedDurSub = subscription;
    }
}

// The cast relies on the list node being the first member of the user data node, which is also how
// markDurAckChanged links it.
WriterHistoryVirtualWriter *durAckChangedOf(VRAKInlineListNode *node)
{
    return (WriterHistoryVirtualWriter *)((VRAKInlineListUserDataNode *)node)->userData;
}

bool isGuidEqual(const MIGRtpsGuid &a, const MIGRtpsGuid &b)
{
    return VRAKOrderedDataType_compareQuadUInt(&a, &b) == 0;
}

// Starting value for new entries and for virtual writers asserted from here, meaning that no SN is
// acknowledged yet.
const VRAKSequenceNumber kDsZeroSn = {0, 0};

/* One entry's step of the recomputation (see updateDurAckState). */
bool recomputeEntry(DsManager *manager, DsEntry *entry, bool firstOfWalk, bool seeded, const char *method)
{
    // The virtual writer carries the running result of the walk: durAckCurrentIntervals and
    // durAckSn hold the intersection and minimum over the subscriptions visited so far, and the
    // entry keeps a copy as its prefix cache. The subscriptions must therefore be visited in name
    // order.
    WriterHistoryVirtualWriter *vw = entry->virtualWriter;
    bool ok = true;
    // Seeded means the walk starts at the predecessor of the lowest stale subscription. Its cache
    // is still valid and already covers the subscriptions before it, so it is loaded as it stands
    // and not recomputed.
    if (firstOfWalk && seeded) {
        ok = copyIntervalList(&vw->durAckCurrentIntervals, &entry->prefixAckIntervals);
        vw->durAckSn = entry->prefixAckSn;
    } else if (firstOfWalk) {
        // Without a predecessor this is the first subscription in name order, so its own
        // acknowledgements are the whole intersection so far and become its cache too.
        ok = copyIntervalList(&vw->durAckCurrentIntervals, &entry->ackIntervals) &&
             copyIntervalList(&entry->prefixAckIntervals, &entry->ackIntervals);
        vw->durAckSn = entry->lastProtoAckSn;
        entry->prefixAckSn = entry->lastProtoAckSn;
    } else {
        // The result goes to a separate list because the running intersection is also an input.
        // For example, a running 1-10 against an entry with 1-6 and 9-12 gives 1-6 and 9-10, which
        // is then copied back.
        if (!VRAKSequenceNumberIntervalList_intersect(&vw->durAckTemporalIntervals, &vw->durAckCurrentIntervals,
                                                      &entry->ackIntervals)) {
            DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_s,
                    "intersect sequence number interval list");
            return false;
        }
        ok = copyIntervalList(&vw->durAckCurrentIntervals, &vw->durAckTemporalIntervals) &&
             copyIntervalList(&entry->prefixAckIntervals, &vw->durAckCurrentIntervals);
        // Keeps the minimum: with a running durAckSn of 10 and an entry at 6 it becomes 6, while
        // an entry at 12 leaves it at 10. The SN is tracked apart from the intervals because it
        // comes from lastProtoAckSn, not from ackIntervals.
        if (VRAKSequenceNumber_compareValues(&entry->lastProtoAckSn, &vw->durAckSn) < 0) {
            vw->durAckSn = entry->lastProtoAckSn;
        }
        entry->prefixAckSn = vw->durAckSn;
    }
    if (!ok) {
        DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_s, "merge sequence number interval");
    }
    (void)manager;
    return ok;
}

/* durAckDifferentialIntervals := the new intersection minus the old one;
 * durAckIntervals := the new intersection. */
bool finishDurAck(WriterHistoryVirtualWriter *vw, const char *method)
{
    // The difference must be taken before durAckIntervals is overwritten below. With an old result
    // of 1-5 and a new one of 1-8, the differential becomes 6-8.
    if (!VRAKSequenceNumberIntervalList_substract(&vw->durAckDifferentialIntervals, &vw->durAckCurrentIntervals,
                                                  &vw->durAckIntervals)) {
        DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_s, "substract sequence number interval list");
        return false;
    }
    if (!copyIntervalList(&vw->durAckIntervals, &vw->durAckCurrentIntervals)) {
        DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_s, "merge sequence number interval");
        return false;
    }
    return true;
}

bool isIntervalPoolFull(const DsManager *manager)
{
    return zeph::writer_history::detail::isDurSubIntervalPoolFull(manager);
}

void logIntervalPoolFull(const DsManager *manager, const char *method)
{
    DSM_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_REACHED_MAX_sd, "sequence number intervals",
            manager->intervalMaximum);
}

/* Walks the levels as the quorum update does, without changing them, and
 * tells whether the interval pool can hold the update: every merge adds at
 * most one interval record per input interval, and the chain of reached
 * sets is rebuilt in the scratch lists at the same sizes. Without a pool
 * maximum nothing is walked. -1 when the walk itself ran out of records
 * for another reason than the maximum. */
int32_t intervalPoolHolds(DsManager *manager, const DsEntry *entry, bool allLevels, bool protoAck,
                          const DsIntervalList *input, const char *method)
{
    // A negative maximum means an unlimited pool, for which no estimate is needed.
    if (manager->intervalMaximum < 0) {
        return 1;
    }
    // need adds up the records the merges may put into the levels, while scratchPeak is the
    // largest number the scratch lists hold at one moment. Both have to fit at once, as a merge
    // happens while the reached sets are still held.
    int64_t need = 0;
    int64_t scratchPeak = 0;
    // Two lists take turns, so the reached set that serves as input is not the list being written.
    // scratch1 stays out of this chain because it may hold the caller's input.
    DsIntervalList *chain[2] = {&manager->scratch2, &manager->scratch3};
    int which = 0;
    int32_t verdict = 1;
    const DsQuorum *top = (const DsQuorum *)VRAKInlineList_getLast(&entry->quorumList);
    for (const VRAKInlineListNode *node = VRAKInlineList_getFirst(&entry->quorumList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        const DsQuorum *q = (const DsQuorum *)node;
        const int64_t count = VRAKSequenceNumberIntervalList_getIntervalCount(input);
        // Counted for the top level as well. When the input goes to all levels unchanged, two
        // intervals and three levels give a need of 6 with no scratch use.
        need += count;
        if (allLevels || q == top) {
            continue;
        }
        DsIntervalList *reached = chain[which];
        which ^= 1;
        const DsIntervalList *levelList = protoAck ? &q->protoAckIntervals : q->target;
        // A failure is judged by the pool's state: a full pool means that the update cannot fit
        // (0), anything else is an internal failure (-1).
        if (!VRAKSequenceNumberIntervalList_intersect(reached, input, levelList)) {
            verdict = isIntervalPoolFull(manager) ? 0 : -1;
            break;
        }
        /* The scratch records held at once: the input when it is itself a
         * reached set, and the new reached set. */
        const int64_t reachedCount = VRAKSequenceNumberIntervalList_getIntervalCount(reached);
        const int64_t held = (input == chain[0] || input == chain[1] ? count : 0) + reachedCount;
        if (held > scratchPeak) {
            scratchPeak = held;
        }
        input = reached;
        // The update itself stops when no SN reaches the next level, so higher levels need no
        // room.
        if (reachedCount == 0) {
            break;
        }
    }
    // Emptied before the pool is asked for its usage; otherwise the records of this trial walk
    // would count both as in use and in scratchPeak.
    VRAKSequenceNumberIntervalList_clear(&manager->scratch2);
    VRAKSequenceNumberIntervalList_clear(&manager->scratch3);
    if (verdict == 1) {
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(manager->intervalPool, &info);
        // With a maximum of 100, 90 records in use, a need of 6 and a peak of 3, the free 10 cover
        // the 9 asked for and the answer is 1. With 92 in use the free 8 do not, and the answer is
        // 0. The sum is formed in 64 bits so that many levels cannot overflow it.
        verdict = (int64_t)manager->intervalMaximum - info.buffersInUse >= need + scratchPeak ? 1 : 0;
    }
    if (verdict == 0) {
        logIntervalPoolFull(manager, method);
    }
    return verdict;
}

/* Logs an entry that could not be had: the virtual writer limit (out of
 * resources, the result true) as an error, anything else as fatal. */
bool logEntryFailure(int32_t failReason, VRAKWorker *worker, const char *method)
{
    // The returned flag lets callers separate the configured limit from a real failure; what they
    // do with it differs from caller to caller.
    const bool outOfResources = failReason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    DSM_LOG(outOfResources ? ORX_LOG_BIT_ERROR : ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_ASSERT_FAILURE_s,
            "durable subscription virtual writer");
    return outOfResources;
}

} // namespace

// The buffer must have room for WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX characters plus the
// terminator. A null or longer name is refused and logged instead of being cut, since two long
// names could otherwise end up as the same key.
bool zeph::writer_history::detail::copyDurSubName(char *buffer, const char *name, const char *method)
{
    // Scanning stops one character past the maximum, which is enough to tell a name of the
    // greatest allowed length from one that is too long.
    const size_t length = name == nullptr ? 0 : strnlen(name, WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX + 1);
    if (name == nullptr || length > WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX) {
        DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_ss,
                "can not copy durable subscription name: ", name == nullptr ? "(null)" : name);
        return false;
    }
    memcpy(buffer, name, length);
    buffer[length] = '\0';
    return true;
}

// Used after a list operation failed, to tell a pool at its configured maximum from other causes.
// A pool without a maximum is not reported as full, whatever its usage.
bool zeph::writer_history::detail::isDurSubIntervalPoolFull(const WriterHistoryDurableSubscriptionManager *manager)
{
    if (manager->intervalMaximum < 0) {
        return false;
    }
    VRAKFastBufferPoolInfo info;
    VRAKFastBufferPool_getInfo(manager->intervalPool, &info);
    return info.buffersInUse >= manager->intervalMaximum;
}

// Safe to repeat for the same virtual writer: the flag is simply set again, and the node is linked
// when it is not yet on this list. The second test matters because updateDurAckState clears the
// flag but leaves the node linked.
void zeph::writer_history::detail::markDurAckChanged(WriterHistoryVirtualWriterList *list,
                                                     WriterHistoryVirtualWriter *vw)
{
    vw->durAckChanged = 1;
    if (vw->durAckChangedNode.node.inlineList != &list->durAckChangedList) {
        VRAKInlineList_addNodeToBackEA(&list->durAckChangedList, &vw->durAckChangedNode.node);
    }
}

/* ---- Creation and deletion ---------------------------------------------------------- */

struct WriterHistoryDurableSubscriptionManager *
WriterHistoryDurableSubscriptionManager_new(const struct WriterHistoryDurableSubscriptionManagerProperty *property,
                                            struct WriterHistoryVirtualWriterList *virtualWriterList,
                                            const char *tableSuffix, const struct DLDRIVEROdbc *odbc,
                                            DLDRIVERSqlHandle connection) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_new";
    using zeph::writer_history::detail::newPool;
    DsManager *manager = nullptr;
    // Failure cleanup inspects pool pointers, magic values and allocatorsReady on a half-built
    // manager, so each of these must read as zero until its part has been created.
    if (!ORXOsapiHeap_allocateStructure(&manager, struct WriterHistoryDurableSubscriptionManager)) {
        DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "durable subscription manager");
        return nullptr;
    }
    // These pointers are stored, not copied. The virtual writer list in particular must outlive
    // the manager, because deleting subscriptions still marks virtual writers on it.
    manager->virtualWriterList = virtualWriterList;
    manager->odbc = odbc;
    manager->connection = connection;
    manager->tableSuffix = tableSuffix;
    manager->maxIntervals = property->maxIntervals;
    manager->ownVirtualGuid = property->ownVirtualGuid;
    manager->guidParameterLength = 16;
    manager->guidColumnLength = 16;

    const char *failure = nullptr;
    const ORXLogMessage *failureTemplate = ORX_LOG_CREATION_FAILURE_s;
    int32_t bufferSize = 0;
    // Runs with persistence off as well, so a maxIntervals that the size calculation refuses fails
    // the creation before anything else is allocated.
    if (!WriterHistoryOdbc_getIntervalBufferSize(property->maxIntervals, &bufferSize)) {
        failure = "durable subscription manager: max intervals out of range";
        goto fail;
    }
    manager->intervalBufferSize = bufferSize;
    manager->intervalParameterLength = bufferSize;
    manager->intervalColumnLength = bufferSize;
    // A maxIntervals above 0 is what switches persistence on; from here on a driver table, a
    // connection and a valid suffix are required. At 0 the manager works in memory and these
    // arguments may be null.
    if (property->maxIntervals > 0) {
        /* The suffix becomes part of SQL text: only a GUID's text is taken. */
        if (odbc == nullptr || connection == nullptr || !WriterHistoryOdbc_isTableSuffix(tableSuffix)) {
            failure = "durable subscription manager: table suffix is not a GUID";
            goto fail;
        }
        manager->intervalBuffer = (char *)ORXOsapiHeap_malloc((size_t)bufferSize);
        // Handled apart from the fail label because running out of memory here is logged as an
        // error, while the label logs as fatal.
        if (manager->intervalBuffer == nullptr) {
            DSM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "ack sn interval list");
            WriterHistoryDurableSubscriptionManager_delete(manager);
            return nullptr;
        }
    }
    if (!VRAKSkiplist_newDefaultAllocator(&manager->subscriptionNodeAllocator, kSubscriptionLevel, 2)) {
        failure = "durable subscription list description";
        goto fail;
    }
    // Set only after the allocator was created, so that the cleanup does not delete one that does
    // not exist. The other two allocators follow the same order.
    manager->allocatorsReady |= kSubscriptionAllocatorReady;
    if (!VRAKSkiplist_init(&manager->subscriptions, &manager->subscriptionNodeAllocator, compareSubscriptionName,
                           nullptr, 0, 0)) {
        failure = "durable subscription list";
        failureTemplate = ORX_LOG_INIT_FAILURE_s;
        goto fail;
    }
    // Starts with 2 records, grows without a limit of its own and hands out zeroed buffers. The
    // entry and quorum pools use the same settings.
    manager->subscriptionPool =
        newPool((int32_t)sizeof(DsSubscription), "struct WriterHistoryDurableSubscription", 2, -1, 1);
    if (manager->subscriptionPool == nullptr) {
        failure = "durable subscription pool";
        goto fail;
    }
    // The level follows the number of virtual writers expected in one subscription. An unlimited
    // -1 reads as 4294967295 when unsigned, which is above 65536, so the level is log2(65536) =
    // 16.
    if (!VRAKSkiplist_newDefaultAllocator(
            &manager->entryNodeAllocator,
            zeph::writer_history::detail::nodeLevelBound(property->maxVirtualWriters, 1u << 16), 2)) {
        failure = "durable subscription virtual writer list description";
        goto fail;
    }
    manager->allocatorsReady |= kEntryAllocatorReady;
    manager->entryPool =
        newPool((int32_t)sizeof(DsEntry), "struct WriterHistoryDurableSubscriptionVirtualWriter", 2, -1, 1);
    if (manager->entryPool == nullptr) {
        failure = "remote reader virtual writer pool";
        goto fail;
    }
    manager->quorumPool = newPool((int32_t)sizeof(DsQuorum), "struct WriterHistoryDurableSubscriptionQuorum", 2, -1, 1);
    if (manager->quorumPool == nullptr) {
        failure = "quorum pool";
        goto fail;
    }
    /* Acknowledgements come from peers: the pool is bounded as the remote
     * reader manager bounds its own. */
    WriterHistoryRemoteReaderManagerProperty limits;
    // Cleared with memset instead of an initializer because the earlier jumps to the fail label
    // cross this declaration, and C++ permits that only for a variable declared without one. The
    // fields not set below stay 0.
    memset(&limits, 0, sizeof(limits));
    limits.maxRemoteReaders = property->maxRemoteReaders;
    limits.maxVirtualWriters = property->maxVirtualWriters;
    limits.maxSamples = property->maxSamples;
    manager->intervalMaximum = WriterHistoryRemoteReaderManager_getIntervalMaximum(&limits);
    // The lower of the reader limit and the constant; a negative, unlimited reader count gives the
    // constant. A limit of 0 readers leaves 0 as the one quorum that assertDurSub accepts.
    manager->quorumMaximum =
        property->maxRemoteReaders >= 0 && property->maxRemoteReaders < WRITER_HISTORY_DURABLE_SUBSCRIPTION_QUORUM_MAX
            ? property->maxRemoteReaders
            : WRITER_HISTORY_DURABLE_SUBSCRIPTION_QUORUM_MAX;
    // Unlike the other pools this one is bounded when intervalMaximum is not negative, and newPool
    // lowers the initial 2 to that maximum if it is smaller. Its records are not zeroed.
    manager->intervalPool = newPool((int32_t)sizeof(VRAKSequenceNumberInterval), "struct VRAKSequenceNumberInterval", 2,
                                    manager->intervalMaximum, 0);
    if (manager->intervalPool == nullptr) {
        failure = "sequence number interval pool";
        goto fail;
    }
    if (!VRAKSkiplist_newDefaultAllocator(&manager->intervalNodeAllocator,
                                          VRAKSkiplist_getOptimumMaximumLevel(property->maxSamples), 2)) {
        failure = "sn interval list description";
        goto fail;
    }
    manager->allocatorsReady |= kIntervalNodeAllocatorReady;
    // Needs both the interval pool and the interval node allocator, hence its place after them.
    if (!initIntervalList(manager, &manager->scratch1) || !initIntervalList(manager, &manager->scratch2) ||
        !initIntervalList(manager, &manager->scratch3)) {
        failure = "sequence number interval list";
        failureTemplate = ORX_LOG_INIT_FAILURE_s;
        goto fail;
    }
    // The statements come last, when the interval buffer and its lengths are in place. The chain
    // stops at the first failure, and the deletion then frees the statements made so far.
    if (manager->maxIntervals > 0 &&
        (!WriterHistoryDurableSubscriptionManager_createInsertDurSubStatement(manager) ||
         !WriterHistoryDurableSubscriptionManager_createUpdateDurSubStatement(manager) ||
         !WriterHistoryDurableSubscriptionManager_createSelectDurSubVirtualWriterStatement(manager, 0) ||
         !WriterHistoryDurableSubscriptionManager_createSelectDurSubVirtualWriterStatement(manager, 1) ||
         !WriterHistoryDurableSubscriptionManager_createDeleteDurSubStatement(manager) ||
         !WriterHistoryDurableSubscriptionManager_createSelectAllDurSubStatement(manager))) {
        failure = "database stmt";
        failureTemplate = ORX_LOG_INIT_FAILURE_s;
        goto fail;
    }
    return manager;

// Shared exit for the failures above. The message is chosen where the failure occurs, and the
// deletion releases exactly the parts that were completed.
fail:
    DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, failureTemplate, failure);
    WriterHistoryDurableSubscriptionManager_delete(manager);
    return nullptr;
}

// Takes a null, a half-built or a complete manager. The order matters: subscriptions and scratch
// lists give their records back first, then the allocators and pools those records came from are
// deleted.
void WriterHistoryDurableSubscriptionManager_delete(struct WriterHistoryDurableSubscriptionManager *manager) noexcept
{
    if (manager == nullptr) {
        return;
    }
    if (manager->subscriptions.magic == VRAK_SKIPLIST_MAGIC) {
        VRAKSkiplistNode *node;
        // Fetches the first node anew on each pass, since removing its subscription also deletes
        // the node. A next pointer kept from the previous pass would be stale.
        while ((node = VRAKSkiplist_getFirstNode(&manager->subscriptions)) != nullptr) {
            WriterHistoryDurableSubscriptionManager_removeDurSub(manager, nullptr, (DsSubscription *)node->userData);
        }
        VRAKSkiplist_finalize(&manager->subscriptions);
    }
    // These still hold interval records from the pool deleted further down, so they must be
    // finished first.
    finalizeIntervalList(&manager->scratch1);
    finalizeIntervalList(&manager->scratch2);
    finalizeIntervalList(&manager->scratch3);
    if (manager->allocatorsReady & kSubscriptionAllocatorReady) {
        VRAKSkiplist_deleteDefaultAllocator(&manager->subscriptionNodeAllocator);
    }
    if (manager->allocatorsReady & kEntryAllocatorReady) {
        VRAKSkiplist_deleteDefaultAllocator(&manager->entryNodeAllocator);
    }
    if (manager->allocatorsReady & kIntervalNodeAllocatorReady) {
        VRAKSkiplist_deleteDefaultAllocator(&manager->intervalNodeAllocator);
    }
    VRAKFastBufferPool *pools[4] = {manager->subscriptionPool, manager->entryPool, manager->quorumPool,
                                    manager->intervalPool};
    for (VRAKFastBufferPool *pool : pools) {
        if (pool != nullptr) {
            VRAKFastBufferPool_delete(pool);
        }
    }
    WriterHistoryDurableSubscriptionManager_freeStatements(manager);
    if (manager->intervalBuffer != nullptr) {
        ORXOsapiHeap_free(manager->intervalBuffer);
    }
    ORXOsapiHeap_freeStructure(manager);
}

/* ---- Subscriptions -------------------------------------------------------------------- */

struct WriterHistoryDurableSubscription *
WriterHistoryDurableSubscriptionManager_findDurSub(struct WriterHistoryDurableSubscriptionManager *manager,
                                                   const char *name) noexcept
{
    // The key is a checked, terminated copy. A null or over-long name is therefore logged and
    // reported as not found, before the skiplist compares anything.
    char key[WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX + 1];
    if (!zeph::writer_history::detail::copyDurSubName(key, name,
                                                      "WriterHistoryDurableSubscriptionManager_findDurSub")) {
        return nullptr;
    }
    VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&manager->subscriptions, key);
    return node == nullptr ? nullptr : (DsSubscription *)node->userData;
}

struct WriterHistoryDurableSubscription *
WriterHistoryDurableSubscriptionManager_assertDurSub(struct WriterHistoryDurableSubscriptionManager *manager,
                                                     const char *name, int32_t quorum,
                                                     struct VRAKWorker *worker) noexcept
{
    // An existing subscription gets its quorum updated; a new one is linked, restored from the
    // database when persistence is on, and given an entry for the history's own virtual GUID. Once
    // it is linked, failures go through removeDurSub so that the skiplist and the restart point
    // are corrected too.
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_assertDurSub";
    char key[WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX + 1];
    if (!zeph::writer_history::detail::copyDurSubName(key, name, METHOD_NAME)) {
        return nullptr;
    }
    // Negative values count as 0. With quorum 0 an entry has no levels, and the quorum update
    // returns success without a change.
    if (quorum < 0) {
        quorum = 0;
    }
    if (quorum > manager->quorumMaximum) {
        DSM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_ss,
                "durable subscription quorum above the maximum remote readers: ", key);
        return nullptr;
    }
    VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&manager->subscriptions, key);
    if (node != nullptr) {
        DsSubscription *found = (DsSubscription *)node->userData;
        if (found == nullptr) {
            DSM_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                          "WriterHistoryDurableSubscription");
            return nullptr;
        }
        // Just the stored number changes. It is read when an entry is created, so the levels of
        // entries already present are not touched here.
        found->quorum = quorum;
        return found;
    }
    DsSubscription *sub = (DsSubscription *)VRAKFastBufferPool_getBufferWithSize(manager->subscriptionPool, -1);
    if (sub == nullptr) {
        DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "durable subscription");
        return nullptr;
    }
    // Zeroing leaves entries.magic unset, which removeDurSub relies on if the entries skiplist
    // below fails to initialise.
    memset(sub, 0, sizeof(*sub));
    memcpy(sub->name, key, sizeof(key));
    sub->quorum = quorum;
    VRAKInlineList_init(&sub->entryList);
    int32_t existed = 0;
    // A node reported as already existing belongs to another record, so this one goes straight
    // back to the pool. It was not linked, and removeDurSub would have nothing to unlink.
    if (VRAKSkiplist_assertNodeEA(&manager->subscriptions, &existed, sub, 0, 0) == nullptr || existed) {
        VRAKFastBufferPool_returnBuffer(manager->subscriptionPool, sub);
        DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "durable subscription");
        return nullptr;
    }
    // A new subscription narrows the intersection for those sorted after it, so their caches
    // become stale from this name on.
    lowerFirstChangedDurSub(manager, sub);
    if (!VRAKSkiplist_init(&sub->entries, &manager->entryNodeAllocator, VRAKOrderedDataType_compareQuadUInt, nullptr, 0,
                           0)) {
        DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_INIT_FAILURE_s,
                "durable subscription virtual writer list");
        WriterHistoryDurableSubscriptionManager_removeDurSub(manager, nullptr, sub);
        return nullptr;
    }
    if (manager->maxIntervals >= 1 &&
        !WriterHistoryDurableSubscriptionManager_restoreDurSubState(manager, sub, worker)) {
        DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "restore durable subscription state");
        WriterHistoryDurableSubscriptionManager_removeDurSub(manager, nullptr, sub);
        return nullptr;
    }
    // Tested after the restore because restoring may already have created the own entry, in which
    // case it is kept.
    if (sub->ownEntry == nullptr) {
        int32_t failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        // Hitting the virtual writer limit is tolerated: the subscription is still returned, with
        // ownEntry null, which updateDurSubAckSn allows for. Other failures remove the
        // subscription again.
        if (WriterHistoryDurableSubscriptionManager_assertDurSubVirtualWriter(
                manager, &failReason, sub, &manager->ownVirtualGuid, worker) == nullptr &&
            !logEntryFailure(failReason, worker, METHOD_NAME)) {
            WriterHistoryDurableSubscriptionManager_removeDurSub(manager, nullptr, sub);
            return nullptr;
        }
    }
    return sub;
}

// The name is used when no record is given; a given record wins, and the name may then be null. An
// unknown name is not treated as an error beyond the lookup.
void WriterHistoryDurableSubscriptionManager_removeDurSub(
    struct WriterHistoryDurableSubscriptionManager *manager, const char *name,
    struct WriterHistoryDurableSubscription *subscription) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_removeDurSub";
    if (subscription == nullptr) {
        subscription = WriterHistoryDurableSubscriptionManager_findDurSub(manager, name);
        if (subscription == nullptr) {
            return;
        }
    }
    // A subscription whose creation failed early has no entries skiplist, and walking it would
    // read uninitialised links.
    if (subscription->entries.magic == VRAK_SKIPLIST_MAGIC) {
        VRAKSkiplistNode *node;
        while ((node = VRAKSkiplist_getFirstNode(&subscription->entries)) != nullptr) {
            WriterHistoryDurableSubscriptionManager_deleteDurSubVirtualWriter(manager, subscription,
                                                                              (DsEntry *)node->userData);
        }
        VRAKSkiplist_finalize(&subscription->entries);
    }
    WriterHistoryVirtualWriterList *list = manager->virtualWriterList;
    // Removing one participant can widen the intersection for any virtual writer, including those
    // this subscription had no entry for, so the whole list is marked for recomputation.
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&list->virtualWriterInfoList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        markDurAckChanged(list, ((WriterHistoryVirtualWriterInfo *)node)->owner);
    }
    DsSubscription *firstChanged = manager->firstChangedDurSub;
    // Looked up before unlinking, because the neighbour that takes over the restart point can be
    // read only while the node is still in the list.
    VRAKSkiplistNode *self = VRAKSkiplist_findNodeEA(&manager->subscriptions, subscription->name);
    if (self != nullptr && self->userData != subscription) {
        self = nullptr; /* another record under the name: this one was never linked */
    }
    // With a, b and c, removing b makes c the restart point, as c's cache counted b. Removing c,
    // the last, gives b. If a is already recorded it stays, since a walk from a passes the
    // remaining ones anyway.
    if (firstChanged == nullptr || strcmp(firstChanged->name, subscription->name) >= 0) {
        if (self == nullptr) {
            DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                    "update durable subscription state");
            // Even when the record cannot be found in the skiplist, the restart point must not
            // keep pointing at a record about to return to the pool.
            if (firstChanged == subscription) {
                manager->firstChangedDurSub = nullptr;
            }
        } else {
            manager->firstChangedDurSub = (DsSubscription *)zeph::writer_history::detail::recordTakingOverFrom(self);
        }
    }
    if (self != nullptr) {
        VRAKSkiplistNode *removed = VRAKSkiplist_removeNodeEA(&manager->subscriptions, subscription->name);
        if (removed != nullptr) {
            VRAKSkiplist_deleteNode(&manager->subscriptions, removed);
        }
    }
    // An iteration standing on the deleted node is ended, so that it does not continue from freed
    // memory. The comparison uses the pointer value and does not read the node.
    if (manager->iterationNode == self && self != nullptr) {
        manager->iterationNode = nullptr;
    }
    VRAKFastBufferPool_returnBuffer(manager->subscriptionPool, subscription);
}

/* ---- Entries ------------------------------------------------------------------------------ */

int32_t WriterHistoryDurableSubscriptionManager_initializeVirtualWriterQuorumList(
    struct WriterHistoryDurableSubscriptionManager *manager,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry, int32_t quorum) noexcept
{
    // Builds the ladder that counts acknowledgements: an SN stands at level n once n
    // acknowledgements have covered it. The entry must hold no levels beforehand, because the list
    // is initialised afresh and would forget them.
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_initializeVirtualWriterQuorumList";
    VRAKInlineList_init(&entry->quorumList);
    // Levels are linked in ascending order, so the last node is the quorum itself, and the update
    // code depends on that. For quorum 0 the loop does not run and the empty list counts as
    // success.
    for (int32_t level = 1; level <= quorum; ++level) {
        DsQuorum *q = (DsQuorum *)VRAKFastBufferPool_getBufferWithSize(manager->quorumPool, -1);
        if (q == nullptr) {
            DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "quorum");
            WriterHistoryDurableSubscriptionManager_finalizeVirtualWriterQuorumList(manager, entry);
            return 0;
        }
        // A zeroed magic marks both interval lists as not initialised, so the release path skips
        // whichever one was not reached when an initialisation fails.
        memset(q, 0, sizeof(*q));
        q->level = level;
        /* Linked first, so that a failure below releases it with the rest. */
        VRAKInlineList_addNodeToBackEA(&entry->quorumList, &q->node);
        if (!initIntervalList(manager, &q->protoAckIntervals) || !initIntervalList(manager, &q->appAckLevelIntervals)) {
            DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "sequence number interval list");
            WriterHistoryDurableSubscriptionManager_finalizeVirtualWriterQuorumList(manager, entry);
            return 0;
        }
        // For quorum 3, levels 1 and 2 use their own lists and level 3 writes directly into the
        // entry's ackIntervals, the list that the intersection reads. The pointer leads into the
        // entry record, so that record must keep its address while the levels exist.
        q->target = level == quorum ? &entry->ackIntervals : &q->appAckLevelIntervals;
    }
    return 1;
}

void WriterHistoryDurableSubscriptionManager_finalizeVirtualWriterQuorumList(
    struct WriterHistoryDurableSubscriptionManager *manager,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry) noexcept
{
    // Copes with an empty list and with a partly built one. Each level is unlinked before its
    // record returns to the pool, and the cast needs the node to be the level's first member.
    VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(&entry->quorumList)) != nullptr) {
        VRAKInlineList_removeNodeEA(&entry->quorumList, node);
        DsQuorum *q = (DsQuorum *)node;
        finalizeIntervalList(&q->protoAckIntervals);
        finalizeIntervalList(&q->appAckLevelIntervals);
        VRAKFastBufferPool_returnBuffer(manager->quorumPool, q);
    }
}

struct WriterHistoryDurableSubscriptionVirtualWriter *WriterHistoryDurableSubscriptionManager_assertDurSubVirtualWriter(
    struct WriterHistoryDurableSubscriptionManager *manager, int32_t *failReason,
    struct WriterHistoryDurableSubscription *subscription, const struct MIGRtpsGuid *virtualGuid,
    struct VRAKWorker *worker) noexcept
{
    // Finds the entry for a virtual GUID or creates it, including the history's virtual writer if
    // that is absent. failReason may be null; it starts as an error and becomes OK on success, or
    // out of resources when a limit was hit.
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_assertDurSubVirtualWriter";
    int32_t ignoredReason = 0;
    if (failReason == nullptr) {
        failReason = &ignoredReason;
    }
    *failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&subscription->entries, virtualGuid);
    if (node != nullptr) {
        *failReason = ZEPH_WRITERHISTORY_RETCODE_OK;
        return (DsEntry *)node->userData;
    }
    DsEntry *entry = (DsEntry *)VRAKFastBufferPool_getBufferWithSize(manager->entryPool, -1);
    if (entry == nullptr) {
        DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "durable subscription virtual writer");
        return nullptr;
    }
    // The failure path depends on this zeroing: a null virtualWriter and unset magic values tell
    // deleteDurSubVirtualWriter which steps had not happened.
    memset(entry, 0, sizeof(*entry));
    entry->virtualGuid = *virtualGuid;
    entry->link.userData = entry;
    VRAKInlineList_init(&entry->quorumList);
    // An entry is held twice: in this list for plain walks and in the skiplist for lookup by GUID.
    // Both links must be made and undone together.
    VRAKInlineList_addNodeToBackEA(&subscription->entryList, &entry->link.node);
    int32_t existed = 0;
    // The skiplist compares records with bare GUIDs, so virtualGuid has to be the first member of
    // the entry and must be set before this insertion.
    if (VRAKSkiplist_assertNodeEA(&subscription->entries, &existed, entry, 0, 0) == nullptr || existed) {
        VRAKInlineList_removeNodeEA(&subscription->entryList, &entry->link.node);
        VRAKFastBufferPool_returnBuffer(manager->entryPool, entry);
        DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s,
                "durable subscription virtual writer");
        return nullptr;
    }
    // Declared ahead of the first jump to the fail label, since C++ does not allow a jump over an
    // initialised variable.
    int32_t virtualWriterReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (!initIntervalList(manager, &entry->ackIntervals) || !initIntervalList(manager, &entry->prefixAckIntervals)) {
        DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "sequence number interval list");
        goto fail;
    }
    entry->lastProtoAckSn = kDsZeroSn;
    entry->prefixAckSn = kDsZeroSn;
    // The number of levels is fixed here from the subscription's quorum at this moment.
    if (!WriterHistoryDurableSubscriptionManager_initializeVirtualWriterQuorumList(manager, entry,
                                                                                   subscription->quorum)) {
        DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "quorum list");
        goto fail;
    }
    // The zero SNs serve a virtual writer that has to be created. The reason for a failure is
    // passed on, so callers can recognise the virtual writer limit.
    entry->virtualWriter = WriterHistoryVirtualWriterList_assertVirtualWriter(
        manager->virtualWriterList, &virtualWriterReason, nullptr, virtualGuid, 0, &kDsZeroSn, &kDsZeroSn, &kDsZeroSn,
        &kDsZeroSn, worker);
    if (entry->virtualWriter == nullptr) {
        *failReason = virtualWriterReason;
        DSM_LOG(virtualWriterReason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES ? ORX_LOG_BIT_ERROR
                                                                                   : ORX_LOG_BIT_FATAL,
                worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
        goto fail;
    }
    // The entry for the history's own GUID is remembered because the subscription's ackSn is
    // derived from it alone.
    if (isGuidEqual(*virtualGuid, manager->ownVirtualGuid)) {
        subscription->ownEntry = entry;
    }
    // Restoring needs the levels and the virtual writer in place, so it runs last. Success is
    // exactly 1; the out of resources code is passed on through failReason, and other values
    // remain a general error.
    if (manager->maxIntervals >= 1) {
        const int32_t restored =
            WriterHistoryDurableSubscriptionManager_restoreDurSubVirtualWriterState(manager, subscription, entry);
        if (restored != 1) {
            const bool outOfResources = restored == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
            DSM_LOG(outOfResources ? ORX_LOG_BIT_ERROR : ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                    "restore durable subscription state");
            if (outOfResources) {
                *failReason = ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
            }
            goto fail;
        }
        (void)WriterHistoryDurableSubscriptionManager_updateDurSubAckSn(subscription);
    }
    *failReason = ZEPH_WRITERHISTORY_RETCODE_OK;
    return entry;

// From the point where both links exist, failures are undone by the ordinary deletion, which
// checks what was built.
fail:
    WriterHistoryDurableSubscriptionManager_deleteDurSubVirtualWriter(manager, subscription, entry);
    return nullptr;
}

// Releases a complete entry as well as one whose creation stopped half way. The levels go first
// because the top one points at the entry's ackIntervals.
void WriterHistoryDurableSubscriptionManager_deleteDurSubVirtualWriter(
    struct WriterHistoryDurableSubscriptionManager *manager, struct WriterHistoryDurableSubscription *subscription,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry) noexcept
{
    WriterHistoryDurableSubscriptionManager_finalizeVirtualWriterQuorumList(manager, entry);
    finalizeIntervalList(&entry->ackIntervals);
    finalizeIntervalList(&entry->prefixAckIntervals);
    // Without this entry the intersection for its virtual writer may change, so that writer is
    // marked. The pointer is null when creation failed before a virtual writer was assigned.
    if (entry->virtualWriter != nullptr) {
        markDurAckChanged(manager->virtualWriterList, entry->virtualWriter);
    }
    if (entry->link.node.inlineList == &subscription->entryList) {
        VRAKInlineList_removeNodeEA(&subscription->entryList, &entry->link.node);
    }
    VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&subscription->entries, &entry->virtualGuid);
    // The node is removed only when it refers to this very record, so a different entry under the
    // same GUID would stay linked.
    if (node != nullptr && node->userData == entry) {
        node = VRAKSkiplist_removeNodeEA(&subscription->entries, &entry->virtualGuid);
        if (node != nullptr) {
            VRAKSkiplist_deleteNode(&subscription->entries, node);
        }
    }
    // Clears the shortcut before the record is returned, so that later SN updates do not read a
    // recycled record.
    if (subscription->ownEntry == entry) {
        subscription->ownEntry = nullptr;
    }
    VRAKFastBufferPool_returnBuffer(manager->entryPool, entry);
}

/* ---- Acknowledgements ------------------------------------------------------------------- */

int32_t WriterHistoryDurableSubscriptionManager_updateDurSubAckSn(
    struct WriterHistoryDurableSubscription *subscription) noexcept
{
    // Moves ackSn forward only: from 10, an own entry at 12 gives 12, while one at 8 leaves 10.
    // Without an own entry nothing changes, and the result is 1 in each case.
    const DsEntry *own = subscription->ownEntry;
    if (own != nullptr && VRAKSequenceNumber_compareValues(&own->lastProtoAckSn, &subscription->ackSn) > 0) {
        subscription->ackSn = own->lastProtoAckSn;
    }
    return 1;
}

int32_t WriterHistoryDurableSubscriptionManager_updateDurSubQuorumState(
    struct WriterHistoryDurableSubscriptionManager *manager, int32_t *changed,
    struct WriterHistoryDurableSubscriptionVirtualWriter *entry, int32_t allLevels,
    const struct VRAKSequenceNumberInterval *interval, const struct VRAKSequenceNumberIntervalList *intervals) noexcept
{
    // Feeds one acknowledgement up the levels: an interval goes to the protocol lists, a list to
    // each level's target. With quorum 2, a first 1-5 settles at level 1 and changed stays 0; a
    // second 1-3 was already at level 1, so it reaches level 2 and changed becomes 1.
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_updateDurSubQuorumState";
    int32_t ignoredChanged = 0;
    if (changed == nullptr) {
        changed = &ignoredChanged;
    }
    *changed = 0;
    const DsIntervalList *input = intervals;
    // The single interval is wrapped in a scratch list so that both kinds of input share the code
    // below. If both are given, the interval wins.
    if (interval != nullptr) {
        VRAKSequenceNumberIntervalList_clear(&manager->scratch1);
        /* An interval ending before it starts names no SN. */
        if (VRAKSequenceNumber_compareValues(&interval->lastSn, &interval->firstSn) < 0) {
            return 1;
        }
        if (!VRAKSequenceNumberIntervalList_assertInterval(&manager->scratch1, nullptr, &interval->firstSn,
                                                           &interval->lastSn, nullptr, nullptr)) {
            // Tells the configured limit, which the caller receives as a code of its own, from an
            // internal failure, which yields 0.
            if (isIntervalPoolFull(manager)) {
                logIntervalPoolFull(manager, METHOD_NAME);
                return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
            }
            DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "sequence number interval");
            return 0;
        }
        input = &manager->scratch1;
    }
    // No input or no levels means nothing can change, which is a success and not an error.
    if (input == nullptr || VRAKSequenceNumberIntervalList_getIntervalCount(input) == 0 ||
        VRAKInlineList_getSize(&entry->quorumList) == 0) {
        return 1;
    }
    // Asked before the first merge, because stopping in the middle would leave lower levels
    // counting an acknowledgement that higher ones missed.
    const int32_t holds = intervalPoolHolds(manager, entry, allLevels != 0, interval != nullptr, input, METHOD_NAME);
    if (holds <= 0) {
        if (holds == 0) {
            return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
        }
        DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                "intersect sequence number interval list");
        return 0;
    }
    bool topChanged = false;
    DsQuorum *top = (DsQuorum *)VRAKInlineList_getLast(&entry->quorumList);
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&entry->quorumList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        DsQuorum *q = (DsQuorum *)node;
        DsIntervalList *levelList = interval != nullptr ? &q->protoAckIntervals : q->target;
        DsIntervalList *reached = nullptr;
        // When allLevels is set the same input goes to each level unchanged, so no reached set is
        // needed; above the top level there is none either.
        if (!allLevels && q != top) {
            /* The SNs that already had this level reach the next one. */
            reached = input == &manager->scratch1 ? &manager->scratch2 : &manager->scratch1;
            // Must come before the merge below. Once the input is merged, each of its SNs would
            // seem to have been at this level already, and one acknowledgement would climb to the
            // top.
            if (!VRAKSequenceNumberIntervalList_intersect(reached, input, levelList)) {
                DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                        "intersect sequence number interval list");
                return 0;
            }
        }
        int32_t added = 0;
        // A caller may pass the level's own target list as the input; merging it into itself is
        // skipped and counts as no change.
        if (input != levelList && !VRAKSequenceNumberIntervalList_merge(levelList, &added, input)) {
            DSM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "merge sequence number interval");
            return 0;
        }
        // Gains at lower levels do not count as a change, because the subscription's acknowledged
        // set is defined by the top level.
        if (q == top) {
            topChanged = added != 0;
        } else if (!allLevels) {
            // The reached set becomes the input of the next level. The choice of scratch list
            // above depends on this, as it picks the one the input does not occupy.
            input = reached;
            if (VRAKSequenceNumberIntervalList_getIntervalCount(input) == 0) {
                return 1;
            }
        }
    }
    if (!topChanged) {
        return 1;
    }
    if (interval != nullptr) {
        VRAKSequenceNumberInterval *first = VRAKSequenceNumberIntervalList_getFirstInterval(&top->protoAckIntervals);
        // The entry's SN is the end of the first interval at the top level. With 1-5 and 8-9
        // acknowledged it is 5, and it moves to 9 once 6-7 arrive and join them.
        if (first != nullptr) {
            entry->lastProtoAckSn = first->lastSn;
        }
    }
    *changed = 1;
    return 1;
}

int32_t WriterHistoryDurableSubscriptionManager_updateDurSubAckState(
    struct WriterHistoryDurableSubscriptionManager *manager, struct WriterHistoryDurableSubscription *subscription,
    const struct WriterHistoryRemoteReader *reader, const struct MIGRtpsGuid *virtualGuid,
    const struct VRAKSequenceNumberInterval *interval, const struct VRAKSequenceNumberIntervalList *intervals,
    struct VRAKWorker *worker) noexcept
{
    // Entry point for one acknowledgement: finds the subscription and entry, runs the quorum
    // update, and on a change marks the virtual writer, lowers the restart point and writes the
    // state to the database. The intersection itself waits for updateDurAckState.
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_updateDurSubAckState";
    if (subscription == nullptr) {
        // A reader without a subscription name, or naming one that is not known here, is no
        // concern of this manager, so the call succeeds without effect.
        if (reader == nullptr || !reader->hasDurSubName) {
            return 1;
        }
        subscription = WriterHistoryDurableSubscriptionManager_findDurSub(manager, reader->durSubName);
        if (subscription == nullptr) {
            return 1;
        }
    }
    int32_t failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    DsEntry *entry = WriterHistoryDurableSubscriptionManager_assertDurSubVirtualWriter(
        manager, &failReason, subscription, virtualGuid, worker);
    if (entry == nullptr) {
        return logEntryFailure(failReason, worker, METHOD_NAME) ? 0 : 1;
    }
    int32_t changed = 0;
    // Without a reader the acknowledgement speaks for the subscription as a whole and fills all
    // levels at once; with a reader it counts as one step towards the quorum.
    const int32_t updated = WriterHistoryDurableSubscriptionManager_updateDurSubQuorumState(
        manager, &changed, entry, reader == nullptr, interval, intervals);
    // Already logged by the quorum update, so the code is handed on as it is.
    if (updated == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
        return updated;
    }
    if (updated != 1) {
        DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "update dur sub quorum");
        return 0;
    }
    // Reached for instance when the first of two required readers acknowledges: the lower level
    // was updated, but there is nothing to persist or recompute.
    if (!changed) {
        return 1;
    }
    // List input leaves lastProtoAckSn alone, so the subscription's ackSn can move for interval
    // input only.
    if (interval != nullptr) {
        (void)WriterHistoryDurableSubscriptionManager_updateDurSubAckSn(subscription);
    }
    ++subscription->ackUpdateCount;
    markDurAckChanged(manager->virtualWriterList, entry->virtualWriter);
    /* Before the write, so that a failed write still leaves the change
     * counted by the next recomputation. */
    lowerFirstChangedDurSub(manager, subscription);
    if (manager->odbc != nullptr && manager->maxIntervals >= 1 &&
        !WriterHistoryDurableSubscriptionManager_persistDurSubState(manager, subscription, entry)) {
        DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "persist durable subscription");
        return 0;
    }
    return 1;
}

// Recomputes the intersection for one virtual writer, or for those marked as changed when
// virtualGuid is null. Example: a has 1-10, b 1-6, and c grew from 1-5 to 1-8. The walk starts
// from b's cached 1-6, intersects it with c and gets 1-6; against the former 1-5 the differential
// is 6.
int32_t
WriterHistoryDurableSubscriptionManager_updateDurAckState(struct WriterHistoryDurableSubscriptionManager *manager,
                                                          const struct MIGRtpsGuid *virtualGuid,
                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryDurableSubscriptionManager_updateDurAckState";
    // No restart point means that no cache is stale, so the call costs nothing.
    if (manager->firstChangedDurSub == nullptr) {
        return 1;
    }
    WriterHistoryVirtualWriterList *list = manager->virtualWriterList;
    WriterHistoryVirtualWriter *single = nullptr;
    if (virtualGuid != nullptr) {
        int32_t failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        single = WriterHistoryVirtualWriterList_assertVirtualWriter(
            list, &failReason, nullptr, virtualGuid, 0, &kDsZeroSn, &kDsZeroSn, &kDsZeroSn, &kDsZeroSn, worker);
        if (single == nullptr) {
            const bool outOfResources = failReason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
            DSM_LOG(outOfResources ? ORX_LOG_BIT_ERROR : ORX_LOG_BIT_FATAL, worker, METHOD_NAME,
                    ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
            return outOfResources ? 1 : 0;
        }
        // Remembered for the failure path, since the walk overwrites durAckSn directly.
        single->previousDurAckSn = single->durAckSn;
    } else {
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list->durAckChangedList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            WriterHistoryVirtualWriter *vw = durAckChangedOf(n);
            vw->previousDurAckSn = vw->durAckSn;
        }
    }
    /* A failed recomputation leaves the published results (durAckIntervals
     * and durAckSn) as they were: the walk lowers durAckSn as it goes, so a
     * failure half way puts it back; firstChangedDurSub stays set and the
     * next call starts over. */
    const auto fail = [&]() -> int32_t {
        if (single != nullptr) {
            single->durAckSn = single->previousDurAckSn;
        } else {
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list->durAckChangedList); n != nullptr;
                 n = VRAKInlineListNode_getNext(n)) {
                WriterHistoryVirtualWriter *vw = durAckChangedOf(n);
                // A cleared flag marks a virtual writer that was finished before the failure. Its
                // intervals and SN are already published together, so its SN must not be put back.
                if (vw->durAckChanged) {
                    vw->durAckSn = vw->previousDurAckSn;
                }
            }
        }
        if (isIntervalPoolFull(manager)) {
            logIntervalPoolFull(manager, METHOD_NAME);
            return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
        }
        return 0;
    };
    // The subscription record holds no link to its skiplist node, so the node is found again by
    // name.
    VRAKSkiplistNode *start = VRAKSkiplist_findNodeEA(&manager->subscriptions, manager->firstChangedDurSub->name);
    if (start == nullptr) {
        DSM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "find durable subscription");
        return fail();
    }
    // The predecessor sorts before the lowest stale subscription, so its cache is still valid and
    // can seed the walk. Without one, the walk starts at the first subscription with its own
    // acknowledgements.
    VRAKSkiplistNode *previous = VRAKSkiplistNode_getPrev(start);
    const bool seeded = previous != nullptr;
    if (previous != nullptr) {
        start = previous;
    }
    // Runs to the end of the list, because each later cache includes the changed subscription.
    for (VRAKSkiplistNode *node = start; node != nullptr; node = VRAKSkiplistNode_getNext(node)) {
        DsSubscription *sub = (DsSubscription *)node->userData;
        const bool firstOfWalk = node == start;
        int32_t failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        if (single != nullptr) {
            // Creates the entry if the subscription has none. Such an entry has acknowledged
            // nothing, so it empties the intersection: a subscription that has not heard of the
            // virtual writer holds its samples back.
            DsEntry *entry = WriterHistoryDurableSubscriptionManager_assertDurSubVirtualWriter(
                manager, &failReason, sub, virtualGuid, worker);
            if (entry == nullptr) {
                if (logEntryFailure(failReason, worker, METHOD_NAME)) {
                    continue;
                }
                return fail();
            }
            if (!recomputeEntry(manager, entry, firstOfWalk, seeded, METHOD_NAME)) {
                return fail();
            }
            continue;
        }
        // Entries for the changed virtual writers are created before the walk over entryList
        // below; a missing one would be passed over and the intersection would come out too large.
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list->durAckChangedList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            /* Here the virtual writer limit ends the call; any other
             * failure skips the virtual writer. */
            if (WriterHistoryDurableSubscriptionManager_assertDurSubVirtualWriter(
                    manager, &failReason, sub, &durAckChangedOf(n)->virtualGuid, worker) == nullptr &&
                logEntryFailure(failReason, worker, METHOD_NAME)) {
                return fail();
            }
        }
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&sub->entryList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            DsEntry *entry = (DsEntry *)((VRAKInlineListUserDataNode *)n)->userData;
            // Entries of unmarked virtual writers are skipped and keep their caches. Their
            // previousDurAckSn may be out of date, and the failure path does not touch them
            // either.
            if (entry->virtualWriter->durAckChanged &&
                !recomputeEntry(manager, entry, firstOfWalk, seeded, METHOD_NAME)) {
                return fail();
            }
        }
    }
    // Published only after the whole walk has succeeded; until then durAckIntervals still holds
    // the former result, which the differential needs.
    if (single != nullptr) {
        if (!finishDurAck(single, METHOD_NAME)) {
            return fail();
        }
    } else {
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list->durAckChangedList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            WriterHistoryVirtualWriter *vw = durAckChangedOf(n);
            if (!finishDurAck(vw, METHOD_NAME)) {
                return fail();
            }
            // Clears the flag but leaves the node on durAckChangedList, where markDurAckChanged
            // finds it linked and sets just the flag again.
            vw->durAckChanged = 0;
        }
    }
    // Reset at the very end, so that an earlier failure leaves the restart point in place for the
    // next call.
    manager->firstChangedDurSub = nullptr;
    return 1;
}
