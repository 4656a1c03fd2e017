/* The virtual writers of one writer history.
 *
 * Records and ownership:
 * - WriterHistoryVirtualWriterList (heap) owns its pools, node allocators,
 *   the skiplist of virtual writers and, for a database list, its four
 *   prepared statements; it borrows the table suffix, the driver table and
 *   the connection from the history.
 * - WriterHistoryVirtualWriter (pool record) owns its three sample
 *   skiplists (in memory) and its eight interval lists, all in place. It is
 *   linked into the virtual-writer skiplist, and into the info list,
 *   refreshList, appAckChangedList and durAckChangedList while a member.
 * - WriterHistoryVirtualSample (pool record, in memory) is in sampleList
 *   and, unless acknowledged when added, in appAckSampleList and
 *   durAckSampleList.
 *
 * Lifecycle: new; assert / add / remove / refresh ... ; delete. Every call
 * runs under the owning history's serialisation; nothing locks here.
 */
#include "writer_history/common_plugin/VirtualWriterList.h"

#include <stdio.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/CommonPlugin_impl.h"
#include "writer_history/common_plugin/OdbcInput.h"

#define VWL_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    ORXLog_msg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),                                         \
               ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define VWL_PLOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                             \
    ORXLog_paramMsg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),                                    \
                    ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace {

using List = WriterHistoryVirtualWriterList;
using VirtualWriter = WriterHistoryVirtualWriter;
using VirtualSample = WriterHistoryVirtualSample;

constexpr VRAKSequenceNumber kZeroSn = {0, 0};

const char *const kSelectMinVirtualSn = "SELECT MIN(virtual_sn) FROM WS%s WHERE virtual_guid=?";
const char *const kSelectMaxVirtualSn = "SELECT MAX(virtual_sn) FROM WS%s WHERE virtual_guid=?";
const char *const kSelectMinSn = "SELECT MIN(sn) FROM WS%s";
const char *const kSelectMaxSn = "SELECT MAX(sn) FROM WS%s";

/* The eight interval lists in creation order, with the texts their
 * failures are logged with. */
struct IntervalListSlot {
    VRAKSequenceNumberIntervalList VirtualWriter::*member;
    const char *name;
};
const IntervalListSlot kIntervalLists[8] = {
    {&VirtualWriter::appAckIntervals, "Sequence number interval list for application-acknowledged samples\n"},
    {&VirtualWriter::durAckIntervals, "Sequence number interval list of acknowledged durable samples\n"},
    {&VirtualWriter::appAckDifferentialIntervals,
     "Sequence number differential interval list for  application-acknowledged samples\n"},
    {&VirtualWriter::durAckDifferentialIntervals,
     "Sequence number differential interval list of acknowledged durable samples\n"},
    {&VirtualWriter::appAckCurrentIntervals,
     "Sequence number current interval list for application-acknowledged samples\n"},
    {&VirtualWriter::durAckCurrentIntervals, "Sequence number current interval list of acknowledged durable samples\n"},
    {&VirtualWriter::appAckTemporalIntervals,
     "Sequence number temporal interval list for application-acknowledged samples\n"},
    {&VirtualWriter::durAckTemporalIntervals,
     "Sequence number temporal interval list of acknowledged durable samples\n"},
};

struct SampleListSlot {
    VRAKSkiplist VirtualWriter::*member;
    const char *name;
};
const SampleListSlot kSampleLists[3] = {
    {&VirtualWriter::sampleList, "Sample list\n"},
    {&VirtualWriter::appAckSampleList, "Application-acknowledged sample list\n"},
    {&VirtualWriter::durAckSampleList, "List of acknowledged durable samples\n"},
};

int compareVirtualSample(const void *record, const void *key)
{
    return VRAKSequenceNumber_compareValues((const VRAKSequenceNumber *)record, (const VRAKSequenceNumber *)key);
}

bool guidEqual(const MIGRtpsGuid &a, const MIGRtpsGuid &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId && a.objectId == b.objectId;
}

bool isOwn(const List *list, const VirtualWriter *vw) { return guidEqual(vw->virtualGuid, list->ownVirtualGuid); }

bool retainsOwn(const List *list, const VirtualWriter *vw)
{
    return list->virtualWriterInfoMode == WRITER_HISTORY_VIRTUAL_WRITER_INFO_MODE_RETAIN && isOwn(list, vw);
}

bool inInfoList(const List *list, const VirtualWriter *vw)
{
    return vw->info.info.node.inlineList == &list->virtualWriterInfoList;
}

void announce(List *list, VirtualWriter *vw)
{
    vw->info.owner = vw;
    if (!retainsOwn(list, vw) && !inInfoList(list, vw)) {
        VRAKInlineList_addNodeToBackEA(&list->virtualWriterInfoList, &vw->info.info.node);
    }
}

void leaveRefreshList(List *list, VirtualWriter *vw)
{
    if (vw->refreshNode.inlineList == &list->refreshList) {
        VRAKInlineList_removeNodeEA(&list->refreshList, &vw->refreshNode);
    }
}

void finalizeIntervalLists(VirtualWriter *vw)
{
    for (const IntervalListSlot &slot : kIntervalLists) {
        VRAKSequenceNumberIntervalList *l = &(vw->*slot.member);
        if (l->magic == VRAK_SEQUENCE_NUMBER_INTERVAL_LIST_MAGIC) {
            VRAKSequenceNumberIntervalList_finalize(l);
        }
    }
}

void finalizeSampleLists(VirtualWriter *vw)
{
    for (const SampleListSlot &slot : kSampleLists) {
        VRAKSkiplist_finalize(&(vw->*slot.member));
    }
}

void logVirtualWriterFailure(int32_t failReason, const MIGRtpsGuid *guid, VRAKWorker *worker, const char *method,
                             const char *format)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (failReason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
        VWL_PLOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE, format, guid->hostId,
                 guid->appId, guid->instanceId, guid->objectId);
    } else {
        VWL_PLOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, format, guid->hostId,
                 guid->appId, guid->instanceId, guid->objectId);
    }
#pragma GCC diagnostic pop
}

const char *const kVirtualWriterGuidFormat = "Virtual writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)\n";

VirtualWriter *findOrCreate(List *list, const MIGRtpsGuid *guid, VRAKWorker *worker, const char *method,
                            const char *format)
{
    int32_t failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    VirtualWriter *vw = WriterHistoryVirtualWriterList_assertVirtualWriter(
        list, &failReason, nullptr, guid, 0, &kZeroSn, &kZeroSn, &kZeroSn, &kZeroSn, worker);
    if (vw == nullptr) {
        logVirtualWriterFailure(failReason, guid, worker, method, format);
    }
    return vw;
}

using zeph::writer_history::detail::newPool;

/* 2 x count for a count that may be -1 (no limit), capped to 32 bits. */
int32_t twice(int32_t count)
{
    if (count < 0) {
        return -1;
    }
    const int64_t doubled = 2 * (int64_t)count;
    return doubled > INT32_MAX ? INT32_MAX : (int32_t)doubled;
}

void closeCursor(List *list, DLDRIVERSqlHandle stmt, const char *method, const char *action)
{
    const DLDRIVERSqlReturn rc = list->odbc->SQLFreeStmt(stmt, DLDRIVER_SQL_CLOSE);
    (void)WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, list->odbc, 0, 1,
                                                  method, action);
}

/* Runs a MIN or MAX statement: ROW with *sn, NO_ROW, or REFUSED (ODBC
 * failure or a value that is not an SN). The cursor is closed. */
int32_t selectSn(List *list, DLDRIVERSqlHandle stmt, const int64_t *value, const int64_t *indicator,
                 VRAKSequenceNumber *sn, const char *method, const char *closeAction)
{
    DLDRIVERSqlReturn rc = list->odbc->SQLExecute(stmt);
    if (!WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, stmt, list->odbc, 0, 1,
                                                 method, "select virtual writer info")) {
        closeCursor(list, stmt, method, closeAction);
        return WRITER_HISTORY_ODBC_REFUSED;
    }
    list->minimumValue = 0;
    list->maximumValue = 0;
    rc = list->odbc->SQLFetch(stmt);
    int32_t verdict = WriterHistoryOdbc_checkFetch(rc, stmt, list->odbc, method, "fetch virtual writer info");
    if (verdict == WRITER_HISTORY_ODBC_ROW) {
        verdict = WriterHistoryOdbc_getSnColumn(*value, *indicator, sn);
        if (verdict == WRITER_HISTORY_ODBC_REFUSED) {
            VWL_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_ANY_FAILURE_s,
                    "sequence number out of range in database");
        }
    }
    closeCursor(list, stmt, method, closeAction);
    return verdict;
}

void setGuidParameter(List *list, const MIGRtpsGuid *guid) { MIGRtpsGuid_htoncopy(&list->guidParameter, guid); }

void notifyEmpty(List *list, VirtualWriter *vw, VRAKWorker *worker)
{
    if (list->listener.onVirtualWriterEmpty == nullptr) {
        return;
    }
    ZEPH_WriterHistory_OriginalWriterInfo info;
    info.virtualGuid = vw->virtualGuid;
    info.lastVirtualSn = WHVW_LAST_VIRTUAL_SN(vw);
    list->listener.onVirtualWriterEmpty(&list->listener, &info, worker);
}

/* The first node whose virtual SN is not below virtualSn (null: none). */
VRAKSkiplistNode *findSampleNodeAtOrAbove(VRAKSkiplist *skiplist, const VRAKSequenceNumber *virtualSn)
{
    VRAKSkiplistNode *x = skiplist->head;
    for (int i = skiplist->currentLevel; i >= 0; --i) {
        for (;;) {
            VRAKSkiplistNode *r = x->forward[i];
            if (r == nullptr || r->userData == nullptr || compareVirtualSample(r->userData, virtualSn) >= 0) {
                break;
            }
            x = r;
        }
    }
    return x->forward[0];
}

} // namespace

/* ---- Creation and deletion ---------------------------------------------------- */

struct WriterHistoryVirtualWriterList *WriterHistoryVirtualWriterList_new(
    int32_t inMemory, int32_t virtualWriterInfoMode, const struct MIGRtpsGuid *writerGuid,
    const struct MIGRtpsGuid *ownVirtualGuid, const char *tableSuffix, int32_t maxSamples, int32_t initSamples,
    int32_t initVirtualWriters, int32_t maxVirtualWriters, const struct DLDRIVEROdbc *odbc,
    DLDRIVERSqlHandle connection, int32_t appAckEnabled, int32_t durableSubscriptionsEnabled,
    const struct WriterHistoryVirtualWriterListListener *listener) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_new";
    List *list = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&list, struct WriterHistoryVirtualWriterList)) {
        VWL_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "virtual writer list");
        return nullptr;
    }
    if (listener != nullptr) {
        list->listener = *listener;
    }
    const char *failure = nullptr;
    const ORXLogMessage *failureTemplate = ORX_LOG_CREATION_FAILURE_s;
    if (!inMemory && (odbc == nullptr || connection == nullptr || !WriterHistoryOdbc_isTableSuffix(tableSuffix))) {
        /* The suffix becomes part of SQL text: only a GUID's text is taken. */
        failure = "virtual writer list: table suffix is not a GUID";
        goto fail;
    }
    if (!VRAKSkiplist_newDefaultAllocator(&list->virtualWriterNodeAllocator, 16, 2)) {
        failure = "virtual writer list description";
        goto fail;
    }
    list->virtualWriterNodeAllocatorReady = 1;
    if (!VRAKSkiplist_init(&list->virtualWriters, &list->virtualWriterNodeAllocator,
                           VRAKOrderedDataType_compareQuadUInt, nullptr, 0, 0)) {
        failure = "virtual writer list";
        failureTemplate = ORX_LOG_INIT_FAILURE_s;
        goto fail;
    }
    list->skiplistReady = 1;
    list->inMemory = inMemory ? 1 : 0;
    list->virtualWriterInfoMode = virtualWriterInfoMode;
    list->odbc = odbc;
    list->connection = connection;
    list->ownVirtualGuid = *ownVirtualGuid;
    list->tableSuffix = tableSuffix;
    list->writerInfo.writerGuid = *writerGuid;
    list->guidParameterLength = 16;
    VRAKInlineList_init(&list->virtualWriterInfoList);
    VRAKInlineList_init(&list->refreshList);
    VRAKInlineList_init(&list->appAckChangedList);
    VRAKInlineList_init(&list->durAckChangedList);
    list->writerInfo.virtualWriterInfos = &list->virtualWriterInfoList;
    list->writerInfo.currentVirtualWriterInfo = nullptr;
    list->appAckEnabled = appAckEnabled;
    list->durableSubscriptionsEnabled = durableSubscriptionsEnabled;

    list->virtualWriterPool = newPool((int32_t)sizeof(VirtualWriter), "struct WriterHistoryVirtualWriter",
                                      initVirtualWriters, maxVirtualWriters, 1);
    if (list->virtualWriterPool == nullptr) {
        failure = "virtual writer pool";
        goto fail;
    }
    if (inMemory) {
        list->virtualSamplePool = newPool((int32_t)sizeof(VirtualSample), "struct WriterHistoryVirtualSample",
                                          twice(initSamples), twice(maxSamples), 0);
        if (list->virtualSamplePool == nullptr) {
            failure = "virtual sample";
            goto fail;
        }
        const int32_t growth = twice(initSamples) < 1 ? 1 : twice(initSamples);
        if (!VRAKSkiplist_newDefaultAllocator(&list->virtualSampleNodeAllocator,
                                              VRAKSkiplist_getOptimumMaximumLevel(twice(maxSamples)),
                                              (uint32_t)growth)) {
            failure = "virtual sample list description";
            goto fail;
        }
        list->virtualSampleNodeAllocatorReady = 1;
    } else if (!WriterHistoryVirtualWriterList_createSelectVirtualWriterInfoStatement(list)) {
        failure = "select virtual writer info statement";
        goto fail;
    }
    list->intervalPool = newPool((int32_t)sizeof(VRAKSequenceNumberInterval), "struct VRAKSequenceNumberInterval",
                                 inMemory ? twice(initSamples) : initVirtualWriters, -1, 0);
    if (list->intervalPool == nullptr) {
        failure = "sequence number interval pool";
        goto fail;
    }
    if (!VRAKSkiplist_newDefaultAllocator(
            &list->intervalNodeAllocator,
            VRAKSkiplist_getOptimumMaximumLevel(inMemory ? twice(maxSamples) : maxSamples), 2)) {
        failure = "sn interval list description";
        goto fail;
    }
    list->intervalNodeAllocatorReady = 1;
    return list;

fail:
    VWL_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, failureTemplate, failure);
    WriterHistoryVirtualWriterList_delete(list);
    return nullptr;
}

int32_t WriterHistoryVirtualWriterList_createSelectVirtualWriterInfoStatement(
    struct WriterHistoryVirtualWriterList *list) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_createSelectVirtualWriterInfoStatement";
    using namespace zeph::writer_history::detail;
    const BoundBuffer guid = guidParameter(&list->guidParameter, &list->guidParameterLength);
    const BoundBuffer columns[4] = {
        snColumn(&list->minimumValue, &list->minimumLength, "bind MIN(virtual_sn) column"),
        snColumn(&list->maximumValue, &list->maximumLength, "bind MAX(virtual_sn) column"),
        snColumn(&list->minimumValue, &list->minimumSnLength, "bind MIN(sn) column"),
        snColumn(&list->maximumValue, &list->maximumLength, "bind MAX(sn) column"),
    };
    const StatementPreparation statements[4] = {
        {&list->minVirtualSnStmt, kSelectMinVirtualSn, &guid, 1, &columns[0], 1},
        {&list->maxVirtualSnStmt, kSelectMaxVirtualSn, &guid, 1, &columns[1], 1},
        {&list->minSnStmt, kSelectMinSn, nullptr, 0, &columns[2], 1},
        {&list->maxSnStmt, kSelectMaxSn, nullptr, 0, &columns[3], 1},
    };
    for (const StatementPreparation &statement : statements) {
        const Prepared prepared =
            prepareStatement(list->odbc, list->connection, list->tableSuffix, statement, METHOD_NAME);
        if (prepared == Prepared::TOO_LONG) {
            VWL_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "sql string too long");
        }
        if (prepared != Prepared::OK) {
            return 0;
        }
    }
    return 1;
}

void WriterHistoryVirtualWriterList_delete(struct WriterHistoryVirtualWriterList *list) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_delete";
    if (list == nullptr) {
        return;
    }
    if (list->skiplistReady) {
        VRAKSkiplistNode *node;
        while ((node = VRAKSkiplist_getFirstNode(&list->virtualWriters)) != nullptr) {
            WriterHistoryVirtualWriterList_deleteVirtualWriter(list, (VirtualWriter *)node->userData);
        }
        VRAKSkiplist_finalize(&list->virtualWriters);
        list->skiplistReady = 0;
    }
    if (list->virtualWriterNodeAllocatorReady) {
        VRAKSkiplist_deleteDefaultAllocator(&list->virtualWriterNodeAllocator);
    }
    if (list->virtualSampleNodeAllocatorReady) {
        VRAKSkiplist_deleteDefaultAllocator(&list->virtualSampleNodeAllocator);
    }
    if (list->intervalNodeAllocatorReady) {
        VRAKSkiplist_deleteDefaultAllocator(&list->intervalNodeAllocator);
    }
    if (list->virtualSamplePool != nullptr) {
        VRAKFastBufferPool_delete(list->virtualSamplePool);
    }
    if (list->virtualWriterPool != nullptr) {
        VRAKFastBufferPool_delete(list->virtualWriterPool);
    }
    if (list->intervalPool != nullptr) {
        VRAKFastBufferPool_delete(list->intervalPool);
    }
    DLDRIVERSqlHandle *statements[4] = {&list->minVirtualSnStmt, &list->maxVirtualSnStmt, &list->minSnStmt,
                                        &list->maxSnStmt};
    for (DLDRIVERSqlHandle *stmt : statements) {
        if (*stmt != nullptr) {
            const DLDRIVERSqlReturn rc = list->odbc->SQLFreeStmt(*stmt, DLDRIVER_SQL_DROP);
            (void)WriterHistoryOdbcPlugin_handleODBCError(rc, ZEPH_WRITER_HISTORY_ODBC_HANDLE_STMT, *stmt, list->odbc,
                                                          0, 0, METHOD_NAME, "free statement");
            *stmt = nullptr;
        }
    }
    if (list->writerInfo.node.inlineList != nullptr) {
        VRAKInlineList_removeNodeEA(list->writerInfo.node.inlineList, &list->writerInfo.node);
    }
    ORXOsapiHeap_freeStructure(list);
}

/* ---- Virtual writers ------------------------------------------------------------ */

struct WriterHistoryVirtualWriter *
WriterHistoryVirtualWriterList_findVirtualWriter(struct WriterHistoryVirtualWriterList *list,
                                                 const struct MIGRtpsGuid *virtualGuid) noexcept
{
    VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&list->virtualWriters, virtualGuid);
    return node == nullptr ? nullptr : (VirtualWriter *)node->userData;
}

struct WriterHistoryVirtualWriter *WriterHistoryVirtualWriterList_assertVirtualWriter(
    struct WriterHistoryVirtualWriterList *list, int32_t *failReason, int32_t *existed,
    const struct MIGRtpsGuid *virtualGuid, int64_t sampleCount, const struct VRAKSequenceNumber *firstVirtualSn,
    const struct VRAKSequenceNumber *lastVirtualSn, const struct VRAKSequenceNumber *firstSn,
    const struct VRAKSequenceNumber *lastSn, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_assertVirtualWriter";
    int32_t ignoredReason = 0;
    int32_t ignoredExisted = 0;
    if (failReason == nullptr) {
        failReason = &ignoredReason;
    }
    if (existed == nullptr) {
        existed = &ignoredExisted;
    }
    *failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    VirtualWriter *vw = WriterHistoryVirtualWriterList_findVirtualWriter(list, virtualGuid);
    if (vw != nullptr) {
        *existed = 1;
        *failReason = ZEPH_WRITERHISTORY_RETCODE_OK;
        return vw;
    }
    vw = (VirtualWriter *)VRAKFastBufferPool_getBufferWithSize(list->virtualWriterPool, -1);
    if (vw == nullptr) {
        VWL_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                 "Exceeded max virtual writers (writer_qos.writer_resource_limits."
                 "max_virtual_writers). Max value (%d)\n",
                 list->virtualWriterPool->property.growth.maximal);
        *failReason = ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
        return nullptr;
    }
    memset(vw, 0, sizeof(*vw));
    vw->virtualGuid = *virtualGuid;
    vw->appAckChangedNode.userData = vw;
    vw->durAckChangedNode.userData = vw;
    int32_t inserted = 0;
    if (list->inMemory) {
        for (const SampleListSlot &slot : kSampleLists) {
            if (!VRAKSkiplist_init(&(vw->*slot.member), &list->virtualSampleNodeAllocator, compareVirtualSample,
                                   nullptr, 0, 0)) {
                VWL_PLOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                         slot.name);
                goto fail;
            }
        }
    }
    vw->info.info.virtualGuid = *virtualGuid;
    WHVW_FIRST_VIRTUAL_SN(vw) = *firstVirtualSn;
    WHVW_LAST_VIRTUAL_SN(vw) = *lastVirtualSn;
    WHVW_LAST_SN(vw) = *lastSn;
    if (list->inMemory) {
        WHVW_FIRST_SN(vw) = *firstSn;
    } else {
        WHVW_FIRST_SN(vw).high = 0;
        WHVW_FIRST_SN(vw).low = 1;
    }
    vw->sampleCount = sampleCount;
    vw->appAckVersion = 0;
    for (const IntervalListSlot &slot : kIntervalLists) {
        if (!VRAKSequenceNumberIntervalList_initialize(&(vw->*slot.member), &list->intervalNodeAllocator,
                                                       list->intervalPool, nullptr, 0, 0)) {
            VWL_PLOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", slot.name);
            goto fail;
        }
    }
    if (VRAKSkiplist_assertNodeEA(&list->virtualWriters, &inserted, vw, 0, 0) == nullptr || inserted) {
        VWL_PLOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s", "Virtual writer\n");
        goto fail;
    }
    if (sampleCount > 0) {
        announce(list, vw);
    }
    if (isOwn(list, vw)) {
        list->ownVirtualWriter = vw;
    }
    *existed = 0;
    *failReason = ZEPH_WRITERHISTORY_RETCODE_OK;
    return vw;

fail:
    finalizeIntervalLists(vw);
    finalizeSampleLists(vw);
    VRAKFastBufferPool_returnBuffer(list->virtualWriterPool, vw);
    return nullptr;
}

void WriterHistoryVirtualWriterList_removeVirtualWriterInfo(struct WriterHistoryVirtualWriterList *list,
                                                            int32_t *removed,
                                                            struct WriterHistoryVirtualWriter *virtualWriter) noexcept
{
    if (removed != nullptr) {
        *removed = 0;
    }
    if (!inInfoList(list, virtualWriter)) {
        return;
    }
    if (list->virtualWriterInfoMode == WRITER_HISTORY_VIRTUAL_WRITER_INFO_MODE_RETAIN) {
        /* An empty range stays announced: first one above last. */
        WHVW_FIRST_SN(virtualWriter) =
            VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&WHVW_LAST_SN(virtualWriter)) + 1);
        WHVW_FIRST_VIRTUAL_SN(virtualWriter) =
            VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&WHVW_LAST_VIRTUAL_SN(virtualWriter)) + 1);
        return;
    }
    VRAKInlineList_removeNodeEA(&list->virtualWriterInfoList, &virtualWriter->info.info.node);
    if (removed != nullptr) {
        *removed = 1;
    }
}

void WriterHistoryVirtualWriterList_deleteVirtualWriter(struct WriterHistoryVirtualWriterList *list,
                                                        struct WriterHistoryVirtualWriter *virtualWriter) noexcept
{
    VirtualWriter *vw = virtualWriter;
    if (vw->sampleList.magic == VRAK_SKIPLIST_MAGIC) {
        VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&vw->sampleList);
        for (; node != nullptr; node = VRAKSkiplistNode_getNext(node)) {
            VRAKFastBufferPool_returnBuffer(list->virtualSamplePool, node->userData);
        }
    }
    finalizeSampleLists(vw);
    finalizeIntervalLists(vw);
    if (inInfoList(list, vw)) {
        VRAKInlineList_removeNodeEA(&list->virtualWriterInfoList, &vw->info.info.node);
    }
    leaveRefreshList(list, vw);
    if (vw->appAckChangedNode.node.inlineList == &list->appAckChangedList) {
        VRAKInlineList_removeNodeEA(&list->appAckChangedList, &vw->appAckChangedNode.node);
    }
    if (vw->durAckChangedNode.node.inlineList == &list->durAckChangedList) {
        VRAKInlineList_removeNodeEA(&list->durAckChangedList, &vw->durAckChangedNode.node);
    }
    if (list->ownVirtualWriter == vw) {
        list->ownVirtualWriter = nullptr;
    }
    VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&list->virtualWriters, vw);
    if (node != nullptr) {
        VRAKSkiplist_deleteNode(&list->virtualWriters, node);
    }
    VRAKFastBufferPool_returnBuffer(list->virtualWriterPool, vw);
}

/* ---- Samples ------------------------------------------------------------------------ */

struct WriterHistoryVirtualSample *
WriterHistoryVirtualWriter_findVirtualSample(struct WriterHistoryVirtualWriter *virtualWriter, int32_t appAckList,
                                             int32_t durAckList, const struct VRAKSequenceNumber *virtualSn,
                                             int32_t *found) noexcept
{
    VRAKSkiplist *skiplist = appAckList   ? &virtualWriter->appAckSampleList
                             : durAckList ? &virtualWriter->durAckSampleList
                                          : &virtualWriter->sampleList;
    if (found != nullptr) {
        *found = 0;
    }
    if (skiplist->magic != VRAK_SKIPLIST_MAGIC) {
        return nullptr;
    }
    VRAKSkiplistNode *node = findSampleNodeAtOrAbove(skiplist, virtualSn);
    virtualWriter->searchList = skiplist;
    virtualWriter->searchNode = node;
    if (node == nullptr) {
        return nullptr;
    }
    VirtualSample *sample = (VirtualSample *)node->userData;
    if (found != nullptr) {
        *found = compareVirtualSample(sample, virtualSn) == 0 ? 1 : 0;
    }
    return sample;
}

int32_t WriterHistoryVirtualWriterList_addVirtualSample(struct WriterHistoryVirtualWriterList *list,
                                                        struct WriterHistoryVirtualSample **virtualSample,
                                                        const struct VRAKSequenceNumber *sn,
                                                        const struct VRAKSequenceNumber *virtualSn,
                                                        const struct MIGRtpsGuid *virtualGuid, int32_t isAppAck,
                                                        int32_t isDurAck, void *historySample,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_addVirtualSample";
    int32_t failReason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    int32_t existed = 0;
    VirtualWriter *vw = WriterHistoryVirtualWriterList_assertVirtualWriter(
        list, &failReason, &existed, virtualGuid, 0, &kZeroSn, &kZeroSn, &kZeroSn, &kZeroSn, worker);
    if (vw == nullptr) {
        logVirtualWriterFailure(failReason, virtualGuid, worker, METHOD_NAME, kVirtualWriterGuidFormat);
        return 0;
    }
    if (list->inMemory) {
        VirtualSample *sample = (VirtualSample *)VRAKFastBufferPool_getBufferWithSize(list->virtualSamplePool, -1);
        if (sample == nullptr) {
            VWL_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE, "%s",
                     "Could not add sample to virtual writer's sample list\n");
            goto undoWriter;
        }
        sample->virtualSn = *virtualSn;
        sample->sn = *sn;
        sample->virtualWriter = vw;
        sample->historySample = historySample;
        VRAKSkiplist *lists[3] = {&vw->sampleList, isAppAck ? nullptr : &vw->appAckSampleList,
                                  isDurAck ? nullptr : &vw->durAckSampleList};
        int entered = 0;
        for (; entered < 3; ++entered) {
            if (lists[entered] == nullptr) {
                continue;
            }
            int32_t already = 0;
            if (VRAKSkiplist_assertNodeEA(lists[entered], &already, sample, 0, 0) == nullptr || already) {
                VWL_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                         "Virtual sample\n");
                /* Out of the lists it entered before this one. */
                for (int k = 0; k < entered; ++k) {
                    if (lists[k] != nullptr) {
                        VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(lists[k], sample);
                        VRAKSkiplist_deleteNode(lists[k], node);
                    }
                }
                VRAKFastBufferPool_returnBuffer(list->virtualSamplePool, sample);
                goto undoWriter;
            }
        }
        if (virtualSample != nullptr) {
            *virtualSample = sample;
        }
    }
    if (vw->sampleCount == 0) {
        WHVW_FIRST_VIRTUAL_SN(vw) = *virtualSn;
        if (list->inMemory) {
            WHVW_FIRST_SN(vw) = *sn;
        }
        announce(list, vw);
    }
    WHVW_LAST_VIRTUAL_SN(vw) = *virtualSn;
    WHVW_LAST_SN(vw) = *sn;
    ++vw->sampleCount;
    return 1;

undoWriter:
    if (!existed) {
        WriterHistoryVirtualWriterList_deleteVirtualWriter(list, vw);
    }
    return 0;
}

int32_t WriterHistoryVirtualWriterList_removeVirtualSample(struct WriterHistoryVirtualWriterList *list,
                                                           const struct MIGRtpsGuid *virtualGuid,
                                                           const struct VRAKSequenceNumber *virtualSn,
                                                           struct WriterHistoryVirtualSample *virtualSample,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_removeVirtualSample";
    VirtualWriter *vw = nullptr;
    VirtualSample *sample = virtualSample;
    if (sample != nullptr) {
        vw = sample->virtualWriter;
    } else {
        vw = findOrCreate(list, virtualGuid, worker, METHOD_NAME, kVirtualWriterGuidFormat);
        if (vw == nullptr) {
            return 0;
        }
        if (list->inMemory) {
            VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&vw->sampleList, virtualSn);
            if (node == nullptr) {
                VWL_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                         "Virtual sample\n");
                return 0;
            }
            sample = (VirtualSample *)node->userData;
        }
    }
    const VRAKSequenceNumber removedVirtualSn = sample != nullptr ? sample->virtualSn : *virtualSn;
    if (sample != nullptr) {
        if (vw->searchNode != nullptr && vw->searchNode->userData == sample) {
            vw->searchNode = VRAKSkiplistNode_getNext(vw->searchNode);
        }
        VRAKSkiplist *lists[3] = {&vw->appAckSampleList, &vw->durAckSampleList, &vw->sampleList};
        for (VRAKSkiplist *l : lists) {
            VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(l, sample);
            if (node != nullptr) {
                VRAKSkiplist_deleteNode(l, node);
            }
        }
        VRAKFastBufferPool_returnBuffer(list->virtualSamplePool, sample);
    }
    WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(list, vw, worker);
    if (vw->sampleCount > 0) {
        --vw->sampleCount;
    }
    if (vw->sampleCount > 0) {
        if (list->inMemory) {
            VRAKSkiplistNode *last = VRAKSkiplist_getLastNode(&vw->sampleList);
            if (last == nullptr) {
                VWL_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Last sample\n");
                return 0;
            }
            WHVW_LAST_VIRTUAL_SN(vw) = ((VirtualSample *)last->userData)->virtualSn;
            WHVW_LAST_SN(vw) = ((VirtualSample *)last->userData)->sn;
            VRAKSkiplistNode *first = VRAKSkiplist_getFirstNode(&vw->sampleList);
            if (first == nullptr) {
                VWL_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                         "First sample\n");
                return 0;
            }
            WHVW_FIRST_VIRTUAL_SN(vw) = ((VirtualSample *)first->userData)->virtualSn;
            WHVW_FIRST_SN(vw) = ((VirtualSample *)first->userData)->sn;
        } else if (VRAKSequenceNumber_compareValues(&removedVirtualSn, &WHVW_FIRST_VIRTUAL_SN(vw)) == 0) {
            /* The table holds the range: unknown until the next refresh. */
            WHVW_FIRST_VIRTUAL_SN(vw).high = -1;
            WHVW_FIRST_VIRTUAL_SN(vw).low = 0xFFFFFFFFu;
            if (vw->refreshNode.inlineList != &list->refreshList) {
                VRAKInlineList_addNodeToBackEA(&list->refreshList, &vw->refreshNode);
            }
        }
        return 1;
    }
    notifyEmpty(list, vw, worker);
    int32_t retired = 1;
    if (!retainsOwn(list, vw)) {
        WriterHistoryVirtualWriterList_removeVirtualWriterInfo(list, &retired, vw);
    }
    leaveRefreshList(list, vw);
    if (retired) {
        WHVW_FIRST_VIRTUAL_SN(vw) = kZeroSn;
        WHVW_LAST_VIRTUAL_SN(vw) = kZeroSn;
        WHVW_FIRST_SN(vw) = kZeroSn;
        WHVW_LAST_SN(vw) = kZeroSn;
        if (!list->appAckEnabled && !list->durableSubscriptionsEnabled) {
            WriterHistoryVirtualWriterList_deleteVirtualWriter(list, vw);
        }
    }
    return 1;
}

int32_t WriterHistoryVirtualWriterList_removeVirtualSampleWithOriginalIdentity(
    struct WriterHistoryVirtualWriterList *list, const struct VRAKSequenceNumber *sn,
    const struct MIGRtpsGuid *originalVirtualGuid, const struct VRAKSequenceNumber *originalVirtualSn,
    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_removeVirtualSampleWithOriginalIdentity";
    int32_t ok = 1;
    if (!WriterHistoryVirtualWriterList_removeVirtualSample(list, &list->ownVirtualGuid, sn, nullptr, worker)) {
        VWL_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "Virtual sample\n");
        ok = 0;
    }
    if (!guidEqual(*originalVirtualGuid, list->ownVirtualGuid) &&
        !WriterHistoryVirtualWriterList_removeVirtualSample(list, originalVirtualGuid, originalVirtualSn, nullptr,
                                                            worker)) {
        VWL_PLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "Virtual sample\n");
        return 0;
    }
    return ok;
}

/* ---- Database ranges ------------------------------------------------------------------ */

void WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(struct WriterHistoryVirtualWriterList *list,
                                                             struct WriterHistoryVirtualWriter *virtualWriter,
                                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_refreshVirtualWriterInfo";
    if (list->inMemory) {
        return;
    }
    VRAKInlineListNode *next = VRAKInlineList_getFirst(&list->refreshList);
    while (next != nullptr) {
        VRAKInlineListNode *node = next;
        next = VRAKInlineListNode_getNext(node);
        VirtualWriter *vw = (VirtualWriter *)((char *)node - offsetof(VirtualWriter, refreshNode));
        if (virtualWriter != nullptr && vw != virtualWriter) {
            continue;
        }
        const bool own = isOwn(list, vw);
        setGuidParameter(list, &vw->virtualGuid);
        VRAKSequenceNumber first = kZeroSn;
        const int32_t minimum = selectSn(list, own ? list->minSnStmt : list->minVirtualSnStmt, &list->minimumValue,
                                         own ? &list->minimumSnLength : &list->minimumLength, &first, METHOD_NAME,
                                         "select virtual writer info");
        if (minimum == WRITER_HISTORY_ODBC_REFUSED) {
            continue; /* stays queued; the range is kept */
        }
        if (minimum == WRITER_HISTORY_ODBC_ROW) {
            VRAKSequenceNumber last = kZeroSn;
            const int32_t maximum = selectSn(list, own ? list->maxSnStmt : list->maxVirtualSnStmt, &list->maximumValue,
                                             &list->maximumLength, &last, METHOD_NAME, "select virtual writer info");
            if (maximum != WRITER_HISTORY_ODBC_ROW || VRAKSequenceNumber_compareValues(&last, &first) < 0) {
                /* A MIN without a MAX, or a MAX below the MIN: values that
                 * are no SNs (REFUSED was logged where it was found). */
                if (maximum != WRITER_HISTORY_ODBC_REFUSED) {
                    VWL_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                            "sequence number out of range in database");
                }
                continue;
            }
            WHVW_FIRST_VIRTUAL_SN(vw) = first;
            WHVW_LAST_VIRTUAL_SN(vw) = last;
        } else {
            WriterHistoryVirtualWriterList_removeVirtualWriterInfo(list, nullptr, vw);
            vw->sampleCount = 0;
            if (worker != nullptr) {
                notifyEmpty(list, vw, worker);
            }
        }
        VRAKInlineList_removeNodeEA(&list->refreshList, &vw->refreshNode);
    }
}

void WriterHistoryVirtualWriterList_markAllForRefresh(struct WriterHistoryVirtualWriterList *list) noexcept
{
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&list->virtualWriterInfoList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        VirtualWriter *vw = ((WriterHistoryVirtualWriterInfo *)node)->owner;
        if (vw->refreshNode.inlineList != &list->refreshList) {
            VRAKInlineList_addNodeToBackEA(&list->refreshList, &vw->refreshNode);
        }
    }
}

int32_t WriterHistoryVirtualWriterList_getLastVirtualSn(struct WriterHistoryVirtualWriterList *list,
                                                        struct WriterHistoryVirtualWriter *virtualWriter,
                                                        struct VRAKSequenceNumber *sn) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_getLastVirtualSn";
    *sn = kZeroSn;
    if (list->inMemory) {
        VRAKSkiplistNode *last = VRAKSkiplist_getLastNode(&virtualWriter->sampleList);
        if (last != nullptr) {
            *sn = ((VirtualSample *)last->userData)->virtualSn;
        }
        return 1;
    }
    setGuidParameter(list, &virtualWriter->virtualGuid);
    VRAKSequenceNumber value = kZeroSn;
    const int32_t verdict = selectSn(list, list->maxVirtualSnStmt, &list->maximumValue, &list->maximumLength, &value,
                                     METHOD_NAME, "free virtual writer info");
    if (verdict == WRITER_HISTORY_ODBC_REFUSED) {
        return 0;
    }
    if (verdict == WRITER_HISTORY_ODBC_ROW) {
        *sn = value;
    }
    return 1;
}

/* ---- Acknowledgement tests ---------------------------------------------------------- */

int32_t WriterHistoryVirtualWriterList_isSampleAppAck(struct WriterHistoryVirtualWriterList *list,
                                                      struct WriterHistoryVirtualWriter *virtualWriter,
                                                      const struct MIGRtpsGuid *virtualGuid,
                                                      const struct VRAKSequenceNumber *virtualSn,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_isSampleAppAck";
    if (virtualWriter == nullptr) {
        virtualWriter = findOrCreate(list, virtualGuid, worker, METHOD_NAME, kVirtualWriterGuidFormat);
        if (virtualWriter == nullptr) {
            return 1;
        }
    }
    return VRAKSequenceNumberIntervalList_containsSequenceNumber(&virtualWriter->appAckIntervals, virtualSn);
}

int32_t WriterHistoryVirtualWriterList_isSampleDurAck(struct WriterHistoryVirtualWriterList *list,
                                                      struct WriterHistoryVirtualWriter *virtualWriter,
                                                      const struct MIGRtpsGuid *virtualGuid,
                                                      const struct VRAKSequenceNumber *virtualSn,
                                                      const struct VRAKSequenceNumber *sn,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_isSampleDurAck";
    if (virtualWriter == nullptr) {
        virtualWriter =
            findOrCreate(list, virtualGuid, worker, METHOD_NAME, "Virtual writer (0x%08X,0x%08X,0x%08X:0x%08X)\n");
        if (virtualWriter == nullptr) {
            return 1;
        }
    }
    if (VRAKSequenceNumberIntervalList_containsSequenceNumber(&virtualWriter->durAckIntervals, virtualSn)) {
        return 1;
    }
    return sn != nullptr && list->ownVirtualWriter != nullptr &&
                   VRAKSequenceNumber_compareValues(sn, &list->ownVirtualWriter->durAckSn) <= 0
               ? 1
               : 0;
}

int32_t
WriterHistoryVirtualWriterList_getOriginalWriterInfoArray(struct WriterHistoryVirtualWriterList *list, int32_t *count,
                                                          struct ZEPH_WriterHistory_OriginalWriterInfo **array) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryVirtualWriterList_getOriginalWriterInfoArray";
    *count = 0;
    *array = nullptr;
    const int32_t total = VRAKSkiplist_getNodeCount(&list->virtualWriters);
    if (total == 0) {
        return 1;
    }
    if (!ORXOsapiHeap_allocateArray(array, total, struct ZEPH_WriterHistory_OriginalWriterInfo)) {
        VWL_PLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                 "original writer info array\n");
        return 0;
    }
    for (VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&list->virtualWriters); node != nullptr;
         node = VRAKSkiplistNode_getNext(node)) {
        const VirtualWriter *vw = (const VirtualWriter *)node->userData;
        if (vw->sampleCount > 0) {
            (*array)[*count].virtualGuid = vw->virtualGuid;
            (*array)[*count].lastVirtualSn = WHVW_LAST_VIRTUAL_SN(vw);
            ++*count;
        }
    }
    return 1;
}
