/* The remote readers of one writer history and their application
 * acknowledgements.
 *
 * Records and ownership:
 * - WriterHistoryRemoteReaderManager (heap) owns the reader, entry and
 *   interval pools, the four node allocators, the two reader skiplists, the
 *   two scratch interval lists and (database histories) one prepared
 *   statement. It borrows the history's virtual writer list, table suffix,
 *   driver table, connection and next-SN word.
 * - WriterHistoryRemoteReader (pool record) is in remoteReaderList and,
 *   when it acknowledges at application level, in appAckRemoteReaderList;
 *   it owns its skiplist of entries and its selectSampleStmt.
 * - WriterHistoryRemoteReaderVirtualWriter (pool record) owns its two
 *   interval lists in place and points at the history's virtual writer.
 *
 * The prefix caches: in GUID order, an entry's prefixAckIntervals is the
 * intersection of ackedIntervals over the readers up to it, so a change at
 * one reader recomputes from its predecessor on. firstChangedRemoteReader
 * is the lowest reader whose cache may be stale.
 *
 * Every call runs under the owning history's serialisation; nothing locks.
 */
#include "writer_history/common_plugin/RemoteReaderManager.h"

#include <string.h>

#include "log/common/Log.h"
#include "mig/rtps/AppAck.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Math.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/CommonPlugin_impl.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/common_plugin/VirtualWriterList.h"

// Records which SNs remote readers have acknowledged at application level and derives two results
// from that: the SNs acknowledged by the whole set of AppAck readers, and for one reader the
// lowest SN it still owes. An incoming acknowledgement is merged into the reader's entry, flags
// the virtual writer and moves firstChangedRemoteReader down. A later updateAppAckState walks the
// readers from that point and stores the new intersection and its growth in the virtual writer.
// refreshRemoteReaderInfo does not depend on that walk, as it works from the entries' own
// intervals. Interval lists and skiplists draw on the manager's pools and allocators, so they must
// be finalized before those are deleted.
#define RRM_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    ORXLog_msg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),                                         \
               ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)

namespace {

using Manager = WriterHistoryRemoteReaderManager;
using Reader = WriterHistoryRemoteReader;
using Entry = WriterHistoryRemoteReaderVirtualWriter;
using IntervalList = VRAKSequenceNumberIntervalList;

// These are bits of allocatorsReady, set one by one as the allocators are made. If creation stops
// at the virtual writer allocator, the mask is 2 | 1 = 3 and delete releases just those two.
constexpr uint32_t kAppAckAllocatorReady = 1;
constexpr uint32_t kReaderAllocatorReady = 2;
constexpr uint32_t kVirtualWriterAllocatorReady = 4;
constexpr uint32_t kIntervalAllocatorReady = 8;

// The two markers are filled from guidParameter and virtualSnParameter, in that order. The
// comparison is strict, so the caller binds the last acknowledged SN itself and not its successor.
const char *const kSelectSn = "SELECT sn FROM WS%s WHERE virtual_guid=? AND virtual_sn > ? LIMIT 1";

using zeph::writer_history::detail::isIntervalListReady;

bool sameGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b) { return VRAKOrderedDataType_compareQuadUInt(&a, &b) == 0; }

// This is the same comparison the skiplists are ordered by, so "lower" here means "earlier in the
// walk" in updateAppAckState. Using a different order would make firstChangedRemoteReader point
// too far along.
int compareGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b) { return VRAKOrderedDataType_compareQuadUInt(&a, &b); }

using zeph::writer_history::detail::nodeLevelBound;

// Saturates where a plain cast would lose bits: 100000 x 100000 = 10000000000 becomes 2147483647.
// Negative products are not handled, so the callers rule out negative factors first.
int32_t capProduct(int64_t product) { return product > INT32_MAX ? INT32_MAX : (int32_t)product; }

using zeph::writer_history::detail::newPool;

/* A node allocator and a skiplist of records keyed by a leading GUID:
 * 0 made, 1 the allocator failed, 2 the list failed (the allocator is then
 * marked ready for deletion). */
int newGuidList(Manager *manager, uint32_t readyBit, VRAKSkiplistDescription *allocator, VRAKSkiplist *list,
                uint8_t level, uint32_t growth)
{
    if (!VRAKSkiplist_newDefaultAllocator(allocator, level, growth)) {
        return 1;
    }
    // The bit is set before the list is initialized, because a failure of the list still leaves an
    // allocator to delete.
    manager->allocatorsReady |= readyBit;
    return VRAKSkiplist_init(list, allocator, VRAKOrderedDataType_compareQuadUInt, nullptr, 0, 0) ? 0 : 2;
}

/* A reader's entry that could not be had: out of resources (the entry or
 * virtual writer pool at its maximum) is logged as an error and the
 * acknowledgement dropped (1); anything else fails the call (0). */
int32_t entryFailureVerdict(int32_t failReason, VRAKWorker *worker, const char *method)
{
    if (failReason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
        RRM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ASSERT_FAILURE_s, "remote reader virtual writer");
        return 1;
    }
    RRM_LOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_ASSERT_FAILURE_s, "remote reader virtual writer");
    return 0;
}

// The flag and the list membership are tracked separately. updateAppAckState lowers the flag but
// leaves the node linked, so a virtual writer can be marked again while it is still in the list.
// Testing the node's inlineList keeps it from being linked a second time.
void markChanged(WriterHistoryVirtualWriterList *list, WriterHistoryVirtualWriter *vw)
{
    vw->appAckChanged = 1;
    if (vw->appAckChangedNode.node.inlineList != &list->appAckChangedList) {
        VRAKInlineList_addNodeToBackEA(&list->appAckChangedList, &vw->appAckChangedNode.node);
    }
}

// Only a lower reader moves the mark. If the mark is at GUID 5, a change at 3 moves it to 3, while
// a change at 8 leaves it, since a walk starting at 5 reaches 8 anyway.
void lowerFirstChanged(Manager *manager, Reader *reader)
{
    if (manager->firstChangedRemoteReader == nullptr ||
        compareGuid(manager->firstChangedRemoteReader->guid, reader->guid) > 0) {
        manager->firstChangedRemoteReader = reader;
    }
}

/* target := source, interval by interval. */
bool fill(IntervalList *target, const IntervalList *source, const char *method)
{
    if (!zeph::writer_history::detail::copyIntervalList(target, source)) {
        RRM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_s, "merge sequence number interval");
        return false;
    }
    return true;
}

/* Adds the AppAck's intervals to list; an interval whose last SN is below
 * its first names no SN and is skipped. */
bool addAppAckIntervals(IntervalList *list, MIGRtpsAppAckPerVirtualWriter *appAck, VRAKWorker *worker,
                        const char *method)
{
    for (MIGRtpsAppAckInterval *i = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(appAck, worker); i != nullptr;
         i = MIGRtpsAppAckPerVirtualWriter_getNextInterval(appAck, worker)) {
        if (VRAKSequenceNumber_compareValues(&i->interval.lastSn, &i->interval.firstSn) < 0) {
            RRM_LOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_ANY_FAILURE_s,
                    "AppAck interval ends before it starts");
            // A reversed interval such as [7,4] costs only itself: the other intervals of the same
            // message still count.
            continue;
        }
        // Intervals added before a failure stay in the list. Nothing is rolled back here, so the
        // caller fails its whole call.
        if (!VRAKSequenceNumberIntervalList_assertInterval(list, nullptr, &i->interval.firstSn, &i->interval.lastSn,
                                                           nullptr, nullptr)) {
            RRM_LOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_ASSERT_FAILURE_s, "sequence number interval");
            return false;
        }
    }
    return true;
}

/* The first SN of the history that the reader has not acknowledged for a
 * virtual writer other than the own one, given the last SN of the first
 * acknowledged interval. false: keep the cached value. */
bool firstUnacknowledgedSn(Manager *manager, Entry *entry, const VRAKSequenceNumber &lastAcked,
                           VRAKSequenceNumber *value)
{
    static const char *const METHOD_NAME = "WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo";
    // The addition is done on the 64-bit value so that a full low word carries into the high word:
    // {0, 4294967295} is followed by {1, 0}.
    const VRAKSequenceNumber following = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&lastAcked) + 1);
    // Without a driver table the samples are looked up in memory. If no sample is found, the
    // reader owes nothing that exists yet, and the answer is the next SN to be written.
    if (manager->odbc == nullptr) {
        WriterHistoryVirtualSample *sample =
            WriterHistoryVirtualWriter_findVirtualSample(entry->virtualWriter, 0, 0, &following, nullptr);
        *value = sample != nullptr ? sample->sn : *manager->nextSnRef;
        return true;
    }
    const DLDRIVEROdbc *odbc = manager->odbc;
    DLDRIVERSqlHandle stmt = manager->getSnFromVirtualInfoStmt;
    // The statement was bound to the addresses of these manager fields, and ODBC reads them at
    // execution time. Both must therefore be filled before SQLExecute, and one manager can run
    // only one such query at a time.
    MIGRtpsGuid_htoncopy(&manager->guidParameter, &entry->virtualGuid);
    manager->virtualSnParameter = (int64_t)VRAKSequenceNumber_toBits(&lastAcked);
    DLDRIVERSqlReturn rc = odbc->SQLExecute(stmt);
    if (!WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, odbc, 0, 1,
                                                 METHOD_NAME, "select sn")) {
        RRM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "first non appack sequence number");
        (void)odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
        // The cached value stays in use after a failed execution. The statement is closed, not
        // dropped, so the next call can execute it again.
        return false;
    }
    // Both fields are reset so that a value from an earlier query cannot be mistaken for the
    // result of this fetch.
    manager->snColumn = 0;
    manager->snColumnLength = 0;
    rc = odbc->SQLFetch(stmt);
    int32_t verdict = WriterHistoryOdbc_checkFetch(rc, stmt, odbc, METHOD_NAME, "first non appack sequence number");
    // The verdict narrows in two steps: first whether there is a row, then whether its column
    // holds an SN. A NULL column turns into NO_ROW and is treated like an empty result, giving the
    // next SN.
    if (verdict == WRITER_HISTORY_ODBC_ROW) {
        verdict = WriterHistoryOdbc_getSnColumn(manager->snColumn, manager->snColumnLength, value);
    }
    if (verdict == WRITER_HISTORY_ODBC_NO_ROW) {
        *value = *manager->nextSnRef;
    }
    // The cursor is closed before the refusal is acted on, since an open cursor would block the
    // next execution of this shared statement. A failure to close is passed to the error handler
    // but does not change the answer.
    rc = odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
    (void)WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, odbc, 0, 1,
                                                  METHOD_NAME, "select first non appack sequence number");
    if (verdict == WRITER_HISTORY_ODBC_REFUSED) {
        RRM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "first non appack sequence number");
        return false;
    }
    return true;
}

} // namespace

// Computes how many entries the pool may hold, one per pair of reader and virtual writer. The
// AppAck reader limit is used when it is positive, and the general reader limit otherwise. With 10
// readers and 20 virtual writers the result is 200. A negative factor yields -1, which new hands
// to the pool as its maximum.
int32_t WriterHistoryRemoteReaderManager_getEntryMaximum(
    const struct WriterHistoryRemoteReaderManagerProperty *property) noexcept
{
    const int32_t readers =
        property->maxAppAckRemoteReaders > 0 ? property->maxAppAckRemoteReaders : property->maxRemoteReaders;
    if (readers < 0 || property->maxVirtualWriters < 0) {
        return -1;
    }
    return capProduct((int64_t)readers * property->maxVirtualWriters);
}

// Sizes the interval pool from the entry maximum and the sample limit. With 200 entries and 100
// samples, a list may need 2 x 100 + 2 = 202 intervals and there are 2 x 200 + 2 = 402 lists,
// giving 81204. A negative limit yields -1 here too.
int32_t WriterHistoryRemoteReaderManager_getIntervalMaximum(
    const struct WriterHistoryRemoteReaderManagerProperty *property) noexcept
{
    const int32_t entries = WriterHistoryRemoteReaderManager_getEntryMaximum(property);
    if (entries < 0 || property->maxSamples < 0) {
        return -1;
    }
    /* An interval list of n samples' SNs needs at most n intervals; twice
     * that, plus two, leaves room for acknowledgements of SNs a sample no
     * longer holds. */
    const int64_t perList = 2 * (int64_t)property->maxSamples + 2;
    // Two lists per entry (ackedIntervals and prefixAckIntervals), plus the manager's two scratch
    // lists.
    const int64_t lists = 2 * (int64_t)entries + 2;
    // Both factors are limited to 31 bits before they are multiplied, so the product stays below
    // 2^62 and cannot overflow the 64-bit type that capProduct receives.
    if (perList > INT32_MAX || lists > INT32_MAX) {
        return INT32_MAX;
    }
    return capProduct(perList * lists);
}

/* ---- Creation and deletion ---------------------------------------------------------- */

struct WriterHistoryRemoteReaderManager *
WriterHistoryRemoteReaderManager_new(const struct WriterHistoryRemoteReaderManagerProperty *property,
                                     struct WriterHistoryVirtualWriterList *virtualWriterList, const char *tableSuffix,
                                     const struct MIGRtpsGuid *ownVirtualGuid, const struct DLDRIVEROdbc *odbc,
                                     DLDRIVERSqlHandle connection, const struct VRAKSequenceNumber *nextSnRef) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryRemoteReaderManager_new";
    Manager *manager = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&manager, struct WriterHistoryRemoteReaderManager)) {
        RRM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "remote reader manager");
        return nullptr;
    }
    manager->virtualWriterList = virtualWriterList;
    manager->odbc = odbc;
    manager->connection = connection;
    manager->tableSuffix = tableSuffix;
    manager->firstChangedRemoteReader = nullptr;
    // A GUID is four 32-bit words, 16 bytes. The length is a field and not a constant because the
    // statement is bound to its address.
    manager->guidParameterLength = 16;
    manager->durSubRemoteReaderCount = 0;
    manager->ownVirtualGuid = *ownVirtualGuid;
    // While this is set, refreshRemoteReaderInfo leaves the history's own virtual writer out of a
    // reader's minimum.
    manager->noOwnSample = 1;
    // The pointer is kept, not the value, so that later calls see the SN current at that moment.
    // The word it points to must outlive the manager.
    manager->nextSnRef = nextSnRef;

    const char *failure = nullptr;
    const ORXLogMessage *failureTemplate = ORX_LOG_CREATION_FAILURE_s;
    // The list allocator is given a growth of at least 1, while the pools below receive the
    // configured initial count as it stands.
    const int32_t initial = property->initialRemoteReaders < 1 ? 1 : property->initialRemoteReaders;
    int stage = 0;
    // This check stands before any statement is prepared. A history without a database needs
    // neither a connection nor a suffix, so it skips the test.
    if (odbc != nullptr && (connection == nullptr || !WriterHistoryOdbc_isTableSuffix(tableSuffix))) {
        /* The suffix becomes part of SQL text: only a GUID's text is taken. */
        failure = "remote reader manager: table suffix is not a GUID";
        goto fail;
    }
    stage = newGuidList(manager, kReaderAllocatorReady, &manager->remoteReaderListAllocator, &manager->remoteReaderList,
                        nodeLevelBound(property->maxRemoteReaders, 1u << 20), (uint32_t)initial);
    if (stage != 0) {
        failure = stage == 1 ? "remote reader list description" : "remote reader list";
        failureTemplate = stage == 1 ? ORX_LOG_CREATION_FAILURE_s : ORX_LOG_INIT_FAILURE_s;
        goto fail;
    }
    manager->remoteReaderPool = newPool((int32_t)sizeof(Reader), "struct WriterHistoryRemoteReader",
                                        property->initialRemoteReaders, property->maxRemoteReaders, 1);
    if (manager->remoteReaderPool == nullptr) {
        failure = "remote reader pool";
        goto fail;
    }
    stage = newGuidList(manager, kAppAckAllocatorReady, &manager->appAckListAllocator, &manager->appAckRemoteReaderList,
                        nodeLevelBound(property->maxAppAckRemoteReaders, 1u << 20), 2);
    if (stage != 0) {
        failure = stage == 1 ? "AppAck remote reader list description" : "AppAck remote reader list";
        failureTemplate = stage == 1 ? ORX_LOG_CREATION_FAILURE_s : ORX_LOG_INIT_FAILURE_s;
        goto fail;
    }
    if (!VRAKSkiplist_newDefaultAllocator(&manager->virtualWriterListAllocator,
                                          nodeLevelBound(property->maxVirtualWriters, 1u << 16), 2)) {
        failure = "remote reader virtual writer list description";
        goto fail;
    }
    manager->allocatorsReady |= kVirtualWriterAllocatorReady;
    manager->remoteReaderVirtualWriterPool =
        newPool((int32_t)sizeof(Entry), "struct WriterHistoryRemoteReaderVirtualWriter", property->initialRemoteReaders,
                WriterHistoryRemoteReaderManager_getEntryMaximum(property), 1);
    if (manager->remoteReaderVirtualWriterPool == nullptr) {
        failure = "remote reader virtual writer pool";
        goto fail;
    }
    manager->intervalPool =
        newPool((int32_t)sizeof(VRAKSequenceNumberInterval), "struct VRAKSequenceNumberInterval",
                property->initialRemoteReaders, WriterHistoryRemoteReaderManager_getIntervalMaximum(property), 0);
    if (manager->intervalPool == nullptr) {
        failure = "sequence number interval pool";
        goto fail;
    }
    if (!VRAKSkiplist_newDefaultAllocator(&manager->intervalNodeAllocator,
                                          VRAKSkiplist_getOptimumMaximumLevel(property->maxSamples), 2)) {
        failure = "sn interval list description";
        goto fail;
    }
    manager->allocatorsReady |= kIntervalAllocatorReady;
    // If the first list fails, the second is not attempted. delete therefore asks
    // isIntervalListReady for each list and does not assume that they exist as a pair.
    if (!VRAKSequenceNumberIntervalList_initialize(&manager->appAckNewIntervals, &manager->intervalNodeAllocator,
                                                   manager->intervalPool, nullptr, 0, 0) ||
        !VRAKSequenceNumberIntervalList_initialize(&manager->appAckMessageIntervals, &manager->intervalNodeAllocator,
                                                   manager->intervalPool, nullptr, 0, 0)) {
        failure = "sequence number interval list";
        failureTemplate = ORX_LOG_INIT_FAILURE_s;
        goto fail;
    }
    // The statement comes last and is bound to fields inside the manager. From here on the
    // structure must stay at its address for as long as the statement exists.
    if (odbc != nullptr && !WriterHistoryRemoteReaderManager_createGetSnFromVirtualInfoStatement(manager)) {
        failure = "create database stmt";
        goto fail;
    }
    return manager;

// Every failure after the allocation ends here, with the message chosen at the point of failure.
// delete copes with a partly built manager, so no step needs an undo of its own.
fail:
    RRM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, failureTemplate, failure);
    WriterHistoryRemoteReaderManager_delete(manager);
    return nullptr;
}

// Prepares kSelectSn once and binds it to manager fields, so that firstUnacknowledgedSn only has
// to fill those fields and execute. It requires a driver table, a connection and a checked suffix.
// Returns 1 when the statement is ready and 0 otherwise, which makes creation fail.
int32_t WriterHistoryRemoteReaderManager_createGetSnFromVirtualInfoStatement(
    struct WriterHistoryRemoteReaderManager *manager) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryRemoteReaderManager_createGetSnFromVirtualInfoStatement";
    using namespace zeph::writer_history::detail;
    // The array order is the order of the question marks in kSelectSn: first the virtual GUID,
    // then the SN.
    const BoundBuffer parameters[2] = {
        guidParameter(&manager->guidParameter, &manager->guidParameterLength),
        {WRITER_HISTORY_ODBC_SQL_C_SBIGINT, WRITER_HISTORY_ODBC_SQL_BIGINT, &manager->virtualSnParameter, 0, nullptr,
         "bind virtual_sn parameter"},
    };
    /* With an indicator, so that a NULL or an odd value is told apart. */
    const BoundBuffer column = snColumn(&manager->snColumn, &manager->snColumnLength, "bind sn column");
    const StatementPreparation statement = {&manager->getSnFromVirtualInfoStmt, kSelectSn, parameters, 2, &column, 1};
    const Prepared prepared =
        prepareStatement(manager->odbc, manager->connection, manager->tableSuffix, statement, METHOD_NAME);
    if (prepared == Prepared::TOO_LONG) {
        RRM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "string too long");
    }
    return prepared == Prepared::OK ? 1 : 0;
}

// Tears down in dependency order: readers with their entries, then the scratch lists, then the
// node allocators and pools those lists drew on, and finally the statement. The history's virtual
// writer list must still be alive, because deleting an entry marks its virtual writer there. Null
// is accepted.
void WriterHistoryRemoteReaderManager_delete(struct WriterHistoryRemoteReaderManager *manager) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryRemoteReaderManager_delete";
    if (manager == nullptr) {
        return;
    }
    if (manager->remoteReaderList.magic == VRAK_SKIPLIST_MAGIC) {
        VRAKSkiplistNode *node;
        // The first node is fetched anew on each pass because the removal deletes the node just
        // used, so a saved successor is not needed. The force argument makes outstanding
        // references irrelevant.
        while ((node = VRAKSkiplist_getFirstNode(&manager->remoteReaderList)) != nullptr) {
            WriterHistoryRemoteReaderManager_removeRemoteReader(manager, nullptr, (Reader *)node->userData, 1);
        }
        VRAKSkiplist_finalize(&manager->remoteReaderList);
    }
    if (isIntervalListReady(&manager->appAckNewIntervals)) {
        VRAKSequenceNumberIntervalList_finalize(&manager->appAckNewIntervals);
    }
    if (isIntervalListReady(&manager->appAckMessageIntervals)) {
        VRAKSequenceNumberIntervalList_finalize(&manager->appAckMessageIntervals);
    }
    VRAKSkiplist_finalize(&manager->appAckRemoteReaderList);
    if (manager->allocatorsReady & kAppAckAllocatorReady) {
        VRAKSkiplist_deleteDefaultAllocator(&manager->appAckListAllocator);
    }
    if (manager->allocatorsReady & kReaderAllocatorReady) {
        VRAKSkiplist_deleteDefaultAllocator(&manager->remoteReaderListAllocator);
    }
    if (manager->allocatorsReady & kVirtualWriterAllocatorReady) {
        VRAKSkiplist_deleteDefaultAllocator(&manager->virtualWriterListAllocator);
    }
    if (manager->allocatorsReady & kIntervalAllocatorReady) {
        VRAKSkiplist_deleteDefaultAllocator(&manager->intervalNodeAllocator);
    }
    if (manager->remoteReaderPool != nullptr) {
        VRAKFastBufferPool_delete(manager->remoteReaderPool);
    }
    if (manager->remoteReaderVirtualWriterPool != nullptr) {
        VRAKFastBufferPool_delete(manager->remoteReaderVirtualWriterPool);
    }
    if (manager->intervalPool != nullptr) {
        VRAKFastBufferPool_delete(manager->intervalPool);
    }
    // A statement is made only when a driver table was given, so odbc can be used here without a
    // test.
    if (manager->getSnFromVirtualInfoStmt != nullptr) {
        const DLDRIVERSqlReturn rc = manager->odbc->SQLFreeStmt(manager->getSnFromVirtualInfoStmt, DLDRIVER_SQL_DROP);
        (void)WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT,
                                                      manager->getSnFromVirtualInfoStmt, manager->odbc, 0, 0,
                                                      METHOD_NAME, "free statement");
    }
    ORXOsapiHeap_freeStructure(manager);
}

/* ---- Readers ---------------------------------------------------------------------------- */

struct WriterHistoryRemoteReader *
WriterHistoryRemoteReaderManager_findRemoteReader(struct WriterHistoryRemoteReaderManager *manager,
                                                  const struct MIGRtpsGuid *guid, int32_t appAckList) noexcept
{
    // A reader that does not acknowledge at application level is found only through
    // remoteReaderList. Asking for the AppAck list gives null for it, even though the reader is
    // known.
    VRAKSkiplistNode *node =
        VRAKSkiplist_findNodeEA(appAckList ? &manager->appAckRemoteReaderList : &manager->remoteReaderList, guid);
    return node == nullptr ? nullptr : (Reader *)node->userData;
}

// Returns the reader with this GUID, with one more reference if it exists and newly made
// otherwise. An existing reader keeps the name and the AppAck role it was created with, whatever
// is passed now. A new one joins remoteReaderList first and then, if it acknowledges,
// appAckRemoteReaderList. failReason has a meaning only when null is returned: it separates an
// exhausted pool from other errors. Each successful call is to be matched by a removeRemoteReader
// call.
struct WriterHistoryRemoteReader *WriterHistoryRemoteReaderManager_assertRemoteReader(
    struct WriterHistoryRemoteReaderManager *manager, int32_t *failReason, int32_t *existed,
    const struct MIGRtpsGuid *guid, const char *durSubName, int32_t isAppAckReader) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryRemoteReaderManager_assertRemoteReader";
    int32_t ignoredReason = 0;
    int32_t ignoredExisted = 0;
    if (failReason == nullptr) {
        failReason = &ignoredReason;
    }
    if (existed == nullptr) {
        existed = &ignoredExisted;
    }
    *failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    Reader *reader = WriterHistoryRemoteReaderManager_findRemoteReader(manager, guid, 0);
    if (reader != nullptr) {
        *existed = 1;
        // The count sticks at INT32_MAX, because going further would overflow a signed integer.
        if (reader->referenceCount < INT32_MAX) {
            ++reader->referenceCount;
        }
        if (isAppAckReader && reader->isAppAckReader) {
            WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager, reader);
        }
        return reader;
    }
    reader = (Reader *)VRAKFastBufferPool_getBufferWithSize(manager->remoteReaderPool, -1);
    if (reader == nullptr) {
        RRM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "exceeded max remote readers");
        *failReason = ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
        return nullptr;
    }
    // The record comes from a pool, and zeroing it also clears the magic of virtualWriterList.
    // Finding, asserting and removing entries all test that magic to tell whether the list was
    // ever initialized.
    memset(reader, 0, sizeof(*reader));
    reader->guid = *guid;
    reader->referenceCount = 1;
    reader->isAppAckReader = isAppAckReader ? 1 : 0;
    // SN {0, 1} is the first one, so a new reader starts out as having acknowledged nothing.
    reader->firstNonAppAckSn.low = 1;
    reader->reportedFirstNonAppAckSn.low = 1;
    if (durSubName != nullptr) {
        // The scan stops one character past the limit, so an overlong name is noticed without
        // being read to its end. A name of exactly the maximum length is accepted, and the copy
        // includes its terminator.
        const size_t length = strnlen(durSubName, WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX + 1);
        if (length > WRITER_HISTORY_DURABLE_SUBSCRIPTION_NAME_MAX) {
            RRM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_ss,
                    "can not copy durable subscription name: ", durSubName);
            // The record is not in any list yet, so returning it to the pool undoes everything.
            VRAKFastBufferPool_returnBuffer(manager->remoteReaderPool, reader);
            return nullptr;
        }
        memcpy(reader->durSubName, durSubName, length + 1);
        reader->hasDurSubName = 1;
    }
    int32_t already = 0;
    // The lookup above found no such GUID, so a node that already exists here is treated as an
    // error like a failed insertion.
    if (VRAKSkiplist_assertNodeEA(&manager->remoteReaderList, &already, reader, 0, 0) == nullptr || already) {
        VRAKFastBufferPool_returnBuffer(manager->remoteReaderPool, reader);
        RRM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "remote reader");
        return nullptr;
    }
    if (!reader->isAppAckReader) {
        // Only named readers without application acknowledgement are counted. removeRemoteReader
        // decrements under the same condition, and the two must be changed together.
        if (reader->hasDurSubName) {
            ++manager->durSubRemoteReaderCount;
        }
        *existed = 0;
        return reader;
    }
    if (VRAKSkiplist_assertNodeEA(&manager->appAckRemoteReaderList, &already, reader, 0, 0) == nullptr || already) {
        RRM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "AppAck remote reader");
        /* Not in the AppAck list: take it out of the reader list only. */
        reader->isAppAckReader = 0;
        // With both flags cleared, removeRemoteReader takes neither the AppAck branch nor the one
        // that lowers durSubRemoteReaderCount, which this reader did not raise.
        reader->hasDurSubName = 0;
        WriterHistoryRemoteReaderManager_removeRemoteReader(manager, nullptr, reader, 1);
        return nullptr;
    }
    // The new reader has acknowledged nothing, so it can shrink the intersection from its place in
    // GUID order onwards.
    lowerFirstChanged(manager, reader);
    if (!VRAKSkiplist_init(&reader->virtualWriterList, &manager->virtualWriterListAllocator,
                           VRAKOrderedDataType_compareQuadUInt, nullptr, 0, 0)) {
        RRM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_INIT_FAILURE_s,
                "AppAck remote reader virtual writer list");
        // By now the reader is in both lists and may be firstChangedRemoteReader. The forced
        // removal undoes all of this before the record goes back to the pool.
        WriterHistoryRemoteReaderManager_removeRemoteReader(manager, nullptr, reader, 1);
        return nullptr;
    }
    WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager, reader);
    *existed = 0;
    return reader;
}

// Drops one reference and deletes the reader once none is left, or at once when force is set. The
// reader is given directly or, when that argument is null, looked up by GUID, and an unknown GUID
// is ignored. With a count of 2, the first unforced call only lowers it to 1 and the second
// deletes. After a deletion the record belongs to the pool, so the caller must not use its pointer
// again.
void WriterHistoryRemoteReaderManager_removeRemoteReader(struct WriterHistoryRemoteReaderManager *manager,
                                                         const struct MIGRtpsGuid *guid,
                                                         struct WriterHistoryRemoteReader *reader,
                                                         int32_t force) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryRemoteReaderManager_removeRemoteReader";
    if (reader == nullptr) {
        reader = WriterHistoryRemoteReaderManager_findRemoteReader(manager, guid, 0);
        if (reader == nullptr) {
            return;
        }
    }
    if (reader->referenceCount > INT32_MIN) {
        --reader->referenceCount;
    }
    if (!force && reader->referenceCount >= 1) {
        return;
    }
    if (reader->isAppAckReader) {
        if (reader->virtualWriterList.magic == VRAK_SKIPLIST_MAGIC) {
            VRAKSkiplistNode *node;
            // Deleting each entry marks its virtual writer as changed, so that the next
            // updateAppAckState computes the intersection without this reader.
            while ((node = VRAKSkiplist_getFirstNode(&reader->virtualWriterList)) != nullptr) {
                WriterHistoryRemoteReaderManager_deleteRemoteReaderVirtualWriter(manager, reader,
                                                                                 (Entry *)node->userData);
            }
            VRAKSkiplist_finalize(&reader->virtualWriterList);
        }
        Reader *firstChanged = manager->firstChangedRemoteReader;
        // If the mark is at a lower reader, the walk from there already covers the gap this
        // removal leaves. Otherwise, or when there was no mark, it has to move, because the caches
        // behind this reader were computed with its intervals in them.
        if (firstChanged == nullptr || compareGuid(reader->guid, firstChanged->guid) <= 0) {
            VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&manager->appAckRemoteReaderList, &reader->guid);
            if (node == nullptr) {
                RRM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "update remote reader state");
                // Without a node no successor can be found, but the mark must still not point at a
                // record that is about to be returned.
                if (firstChanged == reader) {
                    manager->firstChangedRemoteReader = nullptr;
                }
            } else {
                // This runs while the node is still linked, since the replacement is derived from
                // that node. Removing the node first would leave nothing to start from.
                manager->firstChangedRemoteReader = (Reader *)zeph::writer_history::detail::recordTakingOverFrom(node);
            }
        }
        VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&manager->appAckRemoteReaderList, reader);
        if (node != nullptr) {
            VRAKSkiplist_deleteNode(&manager->appAckRemoteReaderList, node);
        }
    } else if (reader->hasDurSubName) {
        --manager->durSubRemoteReaderCount;
    }
    // The statement belongs to this reader and would be lost with the record, so it is dropped
    // first.
    if (reader->selectSampleStmt != nullptr && manager->odbc != nullptr) {
        (void)manager->odbc->SQLFreeStmt(reader->selectSampleStmt, DLDRIVER_SQL_DROP);
        reader->selectSampleStmt = nullptr;
    }
    VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&manager->remoteReaderList, reader);
    if (node != nullptr) {
        VRAKSkiplist_deleteNode(&manager->remoteReaderList, node);
    }
    // The record is returned last because both lists are searched with the GUID stored in it.
    VRAKFastBufferPool_returnBuffer(manager->remoteReaderPool, reader);
}

/* ---- Entries ------------------------------------------------------------------------------ */

struct WriterHistoryRemoteReaderVirtualWriter *
WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(struct WriterHistoryRemoteReader *reader,
                                                               const struct MIGRtpsGuid *virtualGuid) noexcept
{
    // A reader without application acknowledgements has no initialized entry list. For it this is
    // an ordinary "not found", whereas assertRemoteReaderVirtualWriter reports it as a broken
    // precondition.
    if (reader->virtualWriterList.magic != VRAK_SKIPLIST_MAGIC) {
        return nullptr;
    }
    VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&reader->virtualWriterList, virtualGuid);
    return node == nullptr ? nullptr : (Entry *)node->userData;
}

// Returns the reader's entry for a virtual GUID and creates it if needed, together with the
// history's virtual writer when that does not exist yet. A new entry has empty intervals, which
// means nothing is acknowledged. On failure null is returned, the half-made entry is taken back,
// and failReason tells exhausted limits from real errors. Callers pass that reason to
// entryFailureVerdict, which decides whether the call as a whole fails.
struct WriterHistoryRemoteReaderVirtualWriter *WriterHistoryRemoteReaderManager_assertRemoteReaderVirtualWriter(
    struct WriterHistoryRemoteReaderManager *manager, int32_t *failReason, struct WriterHistoryRemoteReader *reader,
    const struct MIGRtpsGuid *virtualGuid, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryRemoteReaderManager_assertRemoteReaderVirtualWriter";
    int32_t ignoredReason = 0;
    if (failReason == nullptr) {
        failReason = &ignoredReason;
    }
    *failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (reader->virtualWriterList.magic != VRAK_SKIPLIST_MAGIC) {
        RRM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    Entry *entry = WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(reader, virtualGuid);
    if (entry != nullptr) {
        *failReason = ZEPH_WRITERHISTORY_RETCODE_OK;
        return entry;
    }
    entry = (Entry *)VRAKFastBufferPool_getBufferWithSize(manager->remoteReaderVirtualWriterPool, -1);
    if (entry == nullptr) {
        /* The pool's maximum comes from the resource limits: out of resources. */
        RRM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "remote reader virtual writer");
        *failReason = ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
        return nullptr;
    }
    // Zeroing marks both interval lists as not ready, which the cleanup below relies on. It also
    // leaves firstNonAppAckSn at {0, 0}, which refreshRemoteReaderInfo treats as "no value known".
    memset(entry, 0, sizeof(*entry));
    entry->virtualGuid = *virtualGuid;
    int32_t already = 0;
    if (VRAKSkiplist_assertNodeEA(&reader->virtualWriterList, &already, entry, 0, 0) == nullptr || already) {
        VRAKFastBufferPool_returnBuffer(manager->remoteReaderVirtualWriterPool, entry);
        RRM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "remote reader");
        return nullptr;
    }
    int32_t virtualWriterReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    const VRAKSequenceNumber zero = {0, 0};
    // If either list fails, virtualWriterReason keeps its initial ERROR, so the failure is not
    // mistaken for a resource limit.
    if (!VRAKSequenceNumberIntervalList_initialize(&entry->ackedIntervals, &manager->intervalNodeAllocator,
                                                   manager->intervalPool, nullptr, 0, 0) ||
        !VRAKSequenceNumberIntervalList_initialize(&entry->prefixAckIntervals, &manager->intervalNodeAllocator,
                                                   manager->intervalPool, nullptr, 0, 0)) {
        RRM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "sequence number interval list");
    } else {
        entry->virtualWriter = WriterHistoryVirtualWriterList_assertVirtualWriter(
            manager->virtualWriterList, &virtualWriterReason, nullptr, virtualGuid, 0, &zero, &zero, &zero, &zero,
            worker);
        if (entry->virtualWriter != nullptr) {
            *failReason = ZEPH_WRITERHISTORY_RETCODE_OK;
            return entry;
        }
        RRM_LOG(virtualWriterReason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES ? ORX_LOG_BIT_ERROR
                                                                                   : ORX_LOG_BIT_FATAL,
                worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
    }
    // The cleanup is done here and not through deleteRemoteReaderVirtualWriter because there is no
    // virtual writer to mark. The lists hold no intervals yet, so they are finalized without being
    // cleared.
    if (isIntervalListReady(&entry->ackedIntervals)) {
        VRAKSequenceNumberIntervalList_finalize(&entry->ackedIntervals);
    }
    if (isIntervalListReady(&entry->prefixAckIntervals)) {
        VRAKSequenceNumberIntervalList_finalize(&entry->prefixAckIntervals);
    }
    VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&reader->virtualWriterList, entry);
    if (node != nullptr) {
        VRAKSkiplist_deleteNode(&reader->virtualWriterList, node);
    }
    VRAKFastBufferPool_returnBuffer(manager->remoteReaderVirtualWriterPool, entry);
    *failReason = virtualWriterReason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES
                      ? ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES
                      : ZEPH_WRITERHISTORY_RETCODE_ERROR;
    return nullptr;
}

// Releases the entry's intervals, unlinks it from the reader and returns it to the pool. It
// accepts an entry whose lists or virtual writer were not set up. The entry must belong to the
// given reader, since it is unlinked from that reader's list.
void WriterHistoryRemoteReaderManager_deleteRemoteReaderVirtualWriter(
    struct WriterHistoryRemoteReaderManager *manager, struct WriterHistoryRemoteReader *reader,
    struct WriterHistoryRemoteReaderVirtualWriter *entry) noexcept
{
    if (isIntervalListReady(&entry->ackedIntervals)) {
        VRAKSequenceNumberIntervalList_clear(&entry->ackedIntervals);
        VRAKSequenceNumberIntervalList_finalize(&entry->ackedIntervals);
    }
    if (isIntervalListReady(&entry->prefixAckIntervals)) {
        VRAKSequenceNumberIntervalList_clear(&entry->prefixAckIntervals);
        VRAKSequenceNumberIntervalList_finalize(&entry->prefixAckIntervals);
    }
    // Without this reader's intervals the intersection over the remaining readers can grow, so the
    // virtual writer has to be computed again.
    if (entry->virtualWriter != nullptr) {
        markChanged(manager->virtualWriterList, entry->virtualWriter);
    }
    VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&reader->virtualWriterList, entry);
    if (node != nullptr) {
        VRAKSkiplist_deleteNode(&reader->virtualWriterList, node);
    }
    VRAKFastBufferPool_returnBuffer(manager->remoteReaderVirtualWriterPool, entry);
}

/* ---- Application acknowledgements ------------------------------------------------------- */

int32_t WriterHistoryRemoteReaderManager_updateRemoteReaderAppAckState(
    struct WriterHistoryRemoteReaderManager *manager, struct VRAKSequenceNumberIntervalList **newIntervals,
    struct WriterHistoryRemoteReader *reader, struct MIGRtpsAppAckPerVirtualWriter *appAck,
    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryRemoteReaderManager_updateRemoteReaderAppAckState";
    // The output is cleared first, so a dropped acknowledgement or an early failure leaves null
    // and not an old pointer.
    if (newIntervals != nullptr) {
        *newIntervals = nullptr;
    }
    int32_t failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    Entry *entry = WriterHistoryRemoteReaderManager_assertRemoteReaderVirtualWriter(manager, &failReason, reader,
                                                                                    &appAck->virtualGuid, worker);
    if (entry == nullptr) {
        // When limits are exhausted the acknowledgement is dropped yet 1 is returned, so a result
        // of 1 does not prove that the intervals were recorded.
        return entryFailureVerdict(failReason, worker, METHOD_NAME);
    }
    markChanged(manager->virtualWriterList, entry->virtualWriter);
    // The caller wants to know what is new. The answer is built in the manager's scratch lists, so
    // the returned pointer is good only until the next call that asks for it, and the manager
    // keeps ownership.
    if (newIntervals != nullptr) {
        VRAKSequenceNumberIntervalList_clear(&manager->appAckMessageIntervals);
        VRAKSequenceNumberIntervalList_clear(&manager->appAckNewIntervals);
        if (!addAppAckIntervals(&manager->appAckMessageIntervals, appAck, worker, METHOD_NAME)) {
            return 0;
        }
        // The difference must be taken before the merge below, otherwise it would come out empty.
        // With [1,5] acknowledged and a message of [3,8], the new part is [6,8], and
        // ackedIntervals then becomes [1,8].
        if (!VRAKSequenceNumberIntervalList_substract(&manager->appAckNewIntervals, &manager->appAckMessageIntervals,
                                                      &entry->ackedIntervals)) {
            RRM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                    "substract sequence number interval list");
            return 0;
        }
        *newIntervals = &manager->appAckNewIntervals;
        // A repeated acknowledgement adds nothing, so the merge is skipped and
        // firstChangedRemoteReader does not move. The caller receives an empty list, not null.
        // Without newIntervals this shortcut is not available and the merge always runs.
        if (VRAKSequenceNumberIntervalList_getIntervalCount(&manager->appAckNewIntervals) == 0) {
            return 1;
        }
    }
    if (!addAppAckIntervals(&entry->ackedIntervals, appAck, worker, METHOD_NAME)) {
        return 0;
    }
    // Two consumers are told: changed makes refreshRemoteReaderInfo look at this entry again, and
    // firstChangedRemoteReader makes updateAppAckState recompute from this reader on.
    entry->changed = 1;
    lowerFirstChanged(manager, reader);
    return 1;
}

namespace {

/* One step of the walk of updateAppAckState for one entry. */
bool processEntry(Entry *entry, bool firstOfWalk, bool seededFromCache, const char *method)
{
    WriterHistoryVirtualWriter *vw = entry->virtualWriter;
    if (firstOfWalk) {
        // The walk starts one reader before the first stale one, and the cached prefix there is
        // still valid. Taking it over replaces going through all earlier readers again.
        if (seededFromCache) {
            return fill(&vw->appAckCurrentIntervals, &entry->prefixAckIntervals, method);
        }
        // With no predecessor this is the first reader in GUID order, so its prefix is simply its
        // own acknowledgements.
        return fill(&vw->appAckCurrentIntervals, &entry->ackedIntervals, method) &&
               fill(&entry->prefixAckIntervals, &entry->ackedIntervals, method);
    }
    VRAKSequenceNumberIntervalList_clear(&vw->appAckTemporalIntervals);
    // appAckCurrentIntervals carries the running result from reader to reader. With readers at
    // [1,10], then [1,4] and [6,8], then [3,7], it goes from [1,10] to [1,4],[6,8] and ends as
    // [3,4],[6,7]. The result is written to a separate list because the running list is also an
    // input.
    if (!VRAKSequenceNumberIntervalList_intersect(&vw->appAckTemporalIntervals, &vw->appAckCurrentIntervals,
                                                  &entry->ackedIntervals)) {
        RRM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_s, "intersect sequence number interval list");
        return false;
    }
    /* The current intersection moves to appAckCurrentIntervals (copied:
     * the lists are linked into their records, so they are not swapped). */
    return fill(&vw->appAckCurrentIntervals, &vw->appAckTemporalIntervals, method) &&
           fill(&entry->prefixAckIntervals, &vw->appAckCurrentIntervals, method);
}

/* appAckDifferentialIntervals := new intersection - appAckIntervals, then
 * appAckIntervals := new intersection. */
bool finishVirtualWriter(WriterHistoryVirtualWriter *vw, const char *method)
{
    // The growth is taken against the old appAckIntervals, so this has to come before they are
    // overwritten. With [1,4] before and [1,7] now, the difference is [5,7].
    VRAKSequenceNumberIntervalList_clear(&vw->appAckDifferentialIntervals);
    if (!VRAKSequenceNumberIntervalList_substract(&vw->appAckDifferentialIntervals, &vw->appAckCurrentIntervals,
                                                  &vw->appAckIntervals)) {
        RRM_LOG(ORX_LOG_BIT_FATAL, nullptr, method, ORX_LOG_ANY_FAILURE_s, "substract sequence number interval list");
        return false;
    }
    return fill(&vw->appAckIntervals, &vw->appAckCurrentIntervals, method);
}

WriterHistoryVirtualWriter *changedVirtualWriterOf(VRAKInlineListNode *node)
{
    // The cast relies on the list holding nothing but appAckChangedNode members, whose user data
    // refers to the virtual writer that contains them.
    return (WriterHistoryVirtualWriter *)((VRAKInlineListUserDataNode *)node)->userData;
}

} // namespace

// Recomputes the SNs acknowledged by all AppAck readers, for one virtual writer or, with a null
// virtualGuid, for those marked as changed. It walks the readers in GUID order, narrowing the
// intersection at each one, and then publishes the result per virtual writer. If no reader is
// stale it returns 1 without doing anything. An early exit, including the one that returns 1 for
// exhausted limits, leaves firstChangedRemoteReader set, so a later call starts from the same
// reader.
int32_t WriterHistoryRemoteReaderManager_updateAppAckState(struct WriterHistoryRemoteReaderManager *manager,
                                                           const struct MIGRtpsGuid *virtualGuid,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryRemoteReaderManager_updateAppAckState";
    if (manager->firstChangedRemoteReader == nullptr) {
        return 1;
    }
    // The mark is a reader record, not a list node, so its position has to be looked up before the
    // walk can start.
    VRAKSkiplistNode *startNode =
        VRAKSkiplist_findNodeEA(&manager->appAckRemoteReaderList, &manager->firstChangedRemoteReader->guid);
    if (startNode == nullptr) {
        RRM_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "find remote reader");
        return 0;
    }
    // The predecessor's caches are the seed for the walk. With readers 2, 5 and 9 and the mark at
    // 5, the walk starts at 2, reads its cached prefix, and recomputes 5 and 9.
    VRAKSkiplistNode *previous = VRAKSkiplistNode_getPrev(startNode);
    const bool seededFromCache = previous != nullptr;
    if (previous != nullptr) {
        startNode = previous;
    }
    WriterHistoryVirtualWriterList *list = manager->virtualWriterList;
    for (VRAKSkiplistNode *node = startNode; node != nullptr; node = VRAKSkiplistNode_getNext(node)) {
        Reader *reader = (Reader *)node->userData;
        const bool firstOfWalk = node == startNode;
        int32_t failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        if (virtualGuid != nullptr) {
            Entry *entry = WriterHistoryRemoteReaderManager_assertRemoteReaderVirtualWriter(
                manager, &failReason, reader, virtualGuid, worker);
            if (entry == nullptr) {
                goto assertFailed;
            }
            if (!processEntry(entry, firstOfWalk, seededFromCache, METHOD_NAME)) {
                return 0;
            }
            continue;
        }
        // This reader is first given an entry for each changed virtual writer. A reader that has
        // not acknowledged anything for one of them then takes part with empty intervals and
        // empties the intersection. Without the entry it would be passed over, and SNs it still
        // needs would count as acknowledged by all.
        for (VRAKInlineListNode *changed = VRAKInlineList_getFirst(&list->appAckChangedList); changed != nullptr;
             changed = VRAKInlineListNode_getNext(changed)) {
            if (WriterHistoryRemoteReaderManager_assertRemoteReaderVirtualWriter(
                    manager, &failReason, reader, &changedVirtualWriterOf(changed)->virtualGuid, worker) == nullptr) {
                goto assertFailed;
            }
        }
        for (VRAKSkiplistNode *e = VRAKSkiplist_getFirstNode(&reader->virtualWriterList); e != nullptr;
             e = VRAKSkiplistNode_getNext(e)) {
            Entry *entry = (Entry *)e->userData;
            // Entries whose virtual writer is not flagged are left out, so their cached prefixes
            // stay as they are.
            if (entry->virtualWriter->appAckChanged &&
                !processEntry(entry, firstOfWalk, seededFromCache, METHOD_NAME)) {
                return 0;
            }
        }
        // The label below is reached only by goto, and this statement keeps the normal path from
        // running into it.
        continue;
    assertFailed:
        return entryFailureVerdict(failReason, worker, METHOD_NAME);
    }
    if (virtualGuid != nullptr) {
        // The virtual writer is looked up again because the entry pointers were local to the loop.
        // Its appAckChanged flag is not lowered on this path.
        WriterHistoryVirtualWriter *vw = WriterHistoryVirtualWriterList_findVirtualWriter(list, virtualGuid);
        if (vw != nullptr && !finishVirtualWriter(vw, METHOD_NAME)) {
            return 0;
        }
    } else {
        for (VRAKInlineListNode *changed = VRAKInlineList_getFirst(&list->appAckChangedList); changed != nullptr;
             changed = VRAKInlineListNode_getNext(changed)) {
            WriterHistoryVirtualWriter *vw = changedVirtualWriterOf(changed);
            if (!finishVirtualWriter(vw, METHOD_NAME)) {
                return 0;
            }
            // The node stays in appAckChangedList, and markChanged allows for that. The flag is
            // lowered only after the result has been stored, so a failure leaves this virtual
            // writer and those after it marked.
            vw->appAckChanged = 0;
        }
    }
    // Reached only when the whole walk and the publishing have succeeded.
    manager->firstChangedRemoteReader = nullptr;
    return 1;
}

int32_t WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(struct WriterHistoryRemoteReaderManager *manager,
                                                                 struct WriterHistoryRemoteReader *reader) noexcept
{
    const VRAKSequenceNumber largest = {INT32_MAX, UINT32_MAX};
    const VRAKSequenceNumber one = {0, 1};
    // The minimum starts at the largest SN, which also serves as the sign that no virtual writer
    // contributed.
    VRAKSequenceNumber minimum = largest;
    WriterHistoryVirtualWriterList *list = manager->virtualWriterList;
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&list->virtualWriterInfoList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        WriterHistoryVirtualWriter *vw = ((WriterHistoryVirtualWriterInfo *)node)->owner;
        const bool own = sameGuid(vw->virtualGuid, manager->ownVirtualGuid);
        // The own virtual writer has no sample that could be owed. Without this skip, a reader
        // with no entry for it would leave at the test below, before the remaining virtual writers
        // were looked at.
        if (manager->noOwnSample && own) {
            continue;
        }
        Entry *entry = WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(reader, &vw->virtualGuid);
        // With no entry for one virtual writer the minimum cannot be completed, so the reader's
        // previous firstNonAppAckSn stands. This counts as success.
        if (entry == nullptr) {
            return 1;
        }
        VRAKSequenceNumberInterval *first = VRAKSequenceNumberIntervalList_getFirstInterval(&entry->ackedIntervals);
        // Recomputing can mean a database query, so it is done only after a new acknowledgement or
        // when the version has moved. The first interval must also start at SN 1 or below: with
        // [5,9], SN 1 is still open and the cached value is kept.
        if ((entry->changed || entry->appAckVersion != vw->appAckVersion) && first != nullptr &&
            VRAKSequenceNumber_compareValues(&first->firstSn, &one) <= 0) {
            if (own) {
                // The own SNs need no sample lookup: with [1,5] and [8,9] acknowledged, the first
                // one owed is 6.
                entry->firstNonAppAckSn = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&first->lastSn) + 1);
            } else {
                VRAKSequenceNumber value;
                if (firstUnacknowledgedSn(manager, entry, first->lastSn, &value)) {
                    entry->firstNonAppAckSn = value;
                    // The mark is lowered only after a successful lookup, so an entry that was
                    // marked is tried again at the next refresh if the query failed.
                    entry->changed = 0;
                }
            }
        }
        // An entry still at {0, 0} pulls the minimum down to zero, whatever the other entries say.
        // The test at the end then leaves the reader's value alone.
        if (VRAKSequenceNumber_compareValues(&entry->firstNonAppAckSn, &minimum) < 0) {
            minimum = entry->firstNonAppAckSn;
        }
        entry->appAckVersion = vw->appAckVersion;
    }
    // No virtual writer contributed, so the reader owes nothing up to now and its first open SN is
    // the next one to be written.
    if (VRAKSequenceNumber_compareValues(&minimum, &largest) == 0) {
        minimum = *manager->nextSnRef;
    }
    // Zero is not an SN but the sign of an entry without a known value. It is not stored, so
    // firstNonAppAckSn does not fall back below the 1 it started with.
    if (minimum.high != 0 || minimum.low != 0) {
        reader->firstNonAppAckSn = minimum;
    }
    return 1;
}
