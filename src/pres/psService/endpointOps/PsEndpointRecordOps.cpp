/* Operations over whole local endpoint and group records
 * (PsEndpointRecordOps.h). */
#include "pres/psService/endpointOps/PsEndpointRecordOps.h"

#include <stddef.h>
#include <string.h>

#include "pres/PresLog.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"

using namespace zeph::pres::detail;

namespace {

/* The bytes of a record before member offset, then the entity name. */
int32_t compareRecordThenName(const void *left, const void *right, size_t nameOffset,
                              const PRESEntityNameQosPolicy &leftName,
                              const PRESEntityNameQosPolicy &rightName) noexcept
{
    // The comparison covers padding as well as fields, so two records only compare equal when
    // their unused bytes match too. The order is byte order, not numeric order: on a little-endian
    // machine an integer 256 sorts before 1. It serves to tell records apart and to order them
    // consistently, not to rank their values.
    const int bytes = memcmp(left, right, nameOffset);
    if (bytes != 0) return bytes > 0 ? 1 : -1;
    // Reached only when the leading bytes are equal. Members that lie behind the name take no part
    // in the result, so a new setting that must count as a change belongs before the name.
    return PRESEntityNameQosPolicy_compare(&leftName, &rightName);
}

int32_t compareBytes(const void *left, const void *right, size_t size) noexcept
{
    // memcmp promises only the sign of its result, so it is reduced to exactly -1, 0 or 1 here.
    const int result = memcmp(left, right, size);
    return result > 0 ? 1 : (result < 0 ? -1 : 0);
}

/* The label, and whether there is a record to print. */
bool printHead(const void *record, const char *label) noexcept
{
    // The label is printed even for a null record. A false result tells the caller that the record
    // must not be dereferenced.
    if (label != nullptr) ORXLog_plainText("%s: ", label);
    if (record != nullptr) return true;
    ORXLog_plainText("NULL\n");
    return false;
}

// The member order is the key layout of both topic tables and matches the key[2] array that
// PRESPsServiceTopicEndpointKey_print reads: topic name at index 0, endpoint at index 1. Adding
// and removing must build it alike or a row is not found again.
struct TopicEndpointKey {
    VRAKWeakReference topicName;
    VRAKWeakReference endpoint;
};

int32_t topicTableOf(int32_t kind) noexcept
{
    // Any kind other than the writer kind selects the reader table; an unknown kind is not
    // reported.
    return kind == PRES_PS_TOPIC_ENDPOINT_KIND_WRITER ? PRES_PS_SERVICE_TABLE_TOPIC_WRITER
                                                      : PRES_PS_SERVICE_TABLE_TOPIC_READER;
}

/* The worker's cursor of the kind's table with the table locked, or null
 * (logged). */
VRAKCursor *startTopicCursor(PRESPsService *service, int32_t kind, const char *method, VRAKWorker *worker) noexcept
{
    // A caller that gets a cursor owes it a VRAKCursor_finish on every path out.
    return startServiceCursor(service, topicTableOf(kind), 0, true, method, worker);
}

VRAKFastBufferPool *newPool(int32_t size, int32_t alignment, const VRAKFastBufferPoolGrowthProperty &growth,
                            const char *typeName) noexcept
{
    // Starts from the library defaults, so the pools made here differ from them only in growth.
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth = growth;
    return VRAKFastBufferPool_newWithParams(size, alignment, nullptr, nullptr, nullptr, nullptr, &property, typeName,
                                            0);
}

void deletePool(VRAKFastBufferPool *&pool) noexcept
{
    // The reference parameter lets the caller's pointer be cleared, which makes a second call
    // harmless and lets a null pointer mean "not created" throughout the topic-query functions.
    if (pool != nullptr) VRAKFastBufferPool_delete(pool);
    pool = nullptr;
}

/* A failure under a template with one string parameter. */
void logFailure(const char *method, const ORXLogMessage *templateId, const char *what) noexcept
{
    PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, method, templateId, what);
}

/* A failure under a template that takes a formatted text. */
void logFailed(const char *method, const ORXLogMessage *templateId, const char *what) noexcept
{
    // The text goes through "%s", so a percent sign in it is not read as a format.
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, method, templateId, "%s", what);
}

} // namespace

extern "C" {

int32_t PRESPsServiceWriterRW_compare(const PRESPsServiceWriterRW *left, const PRESPsServiceWriterRW *right) noexcept
{
    // The two offsets add up to the distance of the name from the start of the record. With
    // settings at 64 and the name 400 bytes into them, the first 464 bytes are compared.
    return compareRecordThenName(left, right,
                                 offsetof(PRESPsServiceWriterRW, settings) +
                                     offsetof(PRESPsServiceWriterPropertyRW, publicationName),
                                 left->settings.publicationName, right->settings.publicationName);
}

int32_t PRESPsServiceReaderRW_compare(const PRESPsServiceReaderRW *left, const PRESPsServiceReaderRW *right) noexcept
{
    return compareRecordThenName(left, right,
                                 offsetof(PRESPsServiceReaderRW, settings) +
                                     offsetof(PRESPsServiceReaderPropertyRW, subscriptionName),
                                 left->settings.subscriptionName, right->settings.subscriptionName);
}

int32_t PRESPsServiceWriterGroupRW_compare(const PRESPsServiceWriterGroupRW *left,
                                           const PRESPsServiceWriterGroupRW *right) noexcept
{
    // The endpoint count is part of these bytes, so the same group with a different number of
    // endpoints compares as different.
    return compareBytes(left, right, sizeof(*left));
}

int32_t PRESPsServiceReaderGroupRW_compare(const PRESPsServiceReaderGroupRW *left,
                                           const PRESPsServiceReaderGroupRW *right) noexcept
{
    return compareBytes(left, right, sizeof(*left));
}

void PRESPsServiceWriterRO_print(const PRESPsServiceWriterRO *ro, const char *label) noexcept
{
    (void)printHead(ro, label);
}

void PRESPsServiceReaderRO_print(const PRESPsServiceEndpointRO *ro, const char *label) noexcept
{
    (void)printHead(ro, label);
}

void PRESPsServiceWriterRW_print(const PRESPsServiceWriterRW *rw, const char *label) noexcept
{
    if (printHead(rw, label)) ORXLog_plainText("guid %x\n", (unsigned)rw->handle.guid.objectId);
}

void PRESPsServiceReaderRW_print(const PRESPsServiceReaderRW *rw, const char *label) noexcept
{
    if (!printHead(rw, label)) return;
    ORXLog_plainText("guid %x\n", (unsigned)rw->handle.guid.objectId);
    ORXLog_plainText("property change epoch %lld\n", (long long)rw->settings.propertyChangeEpoch);
}

void PRESPsServiceWriterGroupRW_print(const PRESPsServiceWriterGroupRW *rw, const char *label) noexcept
{
    if (printHead(rw, label)) {
        ORXLog_plainText("group id %x number of endpoints %d\n", (unsigned)rw->handle.guid.objectId,
                         (int)rw->endpointCount);
    }
}

void PRESPsServiceReaderGroupRW_print(const PRESPsServiceReaderGroupRW *rw, const char *label) noexcept
{
    if (printHead(rw, label)) {
        ORXLog_plainText("group id %x number of endpoints %d\n", (unsigned)rw->handle.guid.objectId,
                         (int)rw->endpointCount);
    }
}

void PRESPsServiceTopicEndpointKey_print(const VRAKWeakReference key[2], const char *label) noexcept
{
    // Returns before either reference is read when key is null.
    if (!printHead(key, label)) return;
    VRAKWeakReference_print(&key[0], "topic name", 1);
    VRAKWeakReference_print(&key[1], "endpoint", 1);
}

int32_t PRESService_addTopicEndpointRecords(PRESPsService *service, int32_t kind, const VRAKWeakReference *endpoint,
                                            const VRAKWeakReference *names, int32_t count, VRAKWorker *worker) noexcept
{
    // All rows are added under one cursor, and the loop stops at the first failure. A count of 0
    // succeeds, though the cursor is still started.
    const char *const method = "PRESService_addTopicEndpointRecords";
    VRAKCursor *cursor = startTopicCursor(service, kind, method, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 1;
    for (int32_t i = 0; ok && i < count; ++i) {
        TopicEndpointKey key;
        // Clears the whole key so that no leftover stack bytes remain in a part the two
        // assignments do not write.
        memset(&key, 0, sizeof(key));
        key.topicName = names[i];
        key.endpoint = *endpoint;
        VRAKWeakReference added;
        int32_t exists = 0;
        // Finding an existing row is a success for this call, so exists has to be tested
        // separately. A name given twice fails this way: for names {A, A} the first pass adds the
        // row and the second finds it.
        if (!VRAKCursor_assertRecord(cursor, nullptr, &exists, &added, &key, nullptr)) {
            logFailed(method, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "Topic endpoint record");
            ok = 0;
        } else if (exists) {
            logFailed(method, ORX_LOG_PRECONDITION_TEMPLATE, "Topic endpoint record");
            ok = 0;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t PRESService_removeTopicEndpointRecords(PRESPsService *service, int32_t kind, const VRAKWeakReference *endpoint,
                                               const VRAKWeakReference *names, int32_t count,
                                               VRAKWorker *worker) noexcept
{
    const char *const method = "PRESService_removeTopicEndpointRecords";
    VRAKCursor *cursor = startTopicCursor(service, kind, method, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 1;
    for (int32_t i = 0; ok && i < count; ++i) {
        TopicEndpointKey key;
        memset(&key, 0, sizeof(key));
        key.topicName = names[i];
        key.endpoint = *endpoint;
        // Skipping a missing row lets this undo a partial add: if two of five rows were added, the
        // same five names remove those two and pass over the rest.
        if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) continue;
        int32_t alreadyRemoved = 0;
        // A zero result with alreadyRemoved set means that the row is on its way out already,
        // which is the wanted outcome. Other failures end the loop and leave the remaining rows in
        // place.
        if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved) && !alreadyRemoved) {
            logFailed(method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Topic endpoint record for topic");
            ok = 0;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t PRESPsServiceWriterRW_getEffectiveMaxRemoteReaderFilters(const PRESPsServiceWriterRW *writerRW,
                                                                 const ZEPH_WriterHistory_Plugin *plugin) noexcept
{
    // The driver's own plug-in takes precedence over the argument, which matters only while the
    // writer has no driver or the driver has no plug-in.
    if (writerRW->writerHistoryDriver != nullptr && writerRW->writerHistoryDriver->plugin != nullptr) {
        plugin = writerRW->writerHistoryDriver->plugin;
    }
    if (plugin == nullptr) return -1;
    const int32_t stored = plugin->maxRemoteReaderFilters;
    // A stored maximum of 32 gives -1 for the ODBC class but 32 for another one; a stored -5 gives
    // -1 for both.
    if (plugin->classId == ZEPH_WRITER_HISTORY_CLASS_ID_ODBC) return stored != 0 ? -1 : 0;
    return stored < 0 ? -1 : stored;
}

int32_t PRESPsServiceWriterRW_initializeActiveTopicQueryPool(PRESPsServiceWriterRW *writerRW,
                                                             int32_t maxTopicQueries) noexcept
{
    // The list and count are set up before the enable test, so a writer without dispatch also has
    // a valid empty list. The pool pointer is not written in that case, so it must already be null
    // for the finalize function.
    VRAKInlineList_init(&writerRW->activeTopicQueryList);
    writerRW->activeTopicQueryCount = 0;
    const PRESPsServiceWriterPropertyRW &s = writerRW->settings;
    if (!s.topicQueryDispatchQosPolicy.enable) return 1;
    const VRAKFastBufferPoolGrowthProperty growth = {s.writerResourceLimits.initialActiveTopicQueries, maxTopicQueries,
                                                     s.writerResourceLimits.activeTopicQueryIncrement};
    // The buffers are sized by the constant, not by sizeof, so a struct that outgrows it needs the
    // constant raised as well.
    writerRW->activeTopicQueryPool =
        newPool(PRES_PS_WRITER_ACTIVE_TOPIC_QUERY_SIZE, 8, growth, "struct PRESPsWriterActiveTopicQuery");
    if (writerRW->activeTopicQueryPool == nullptr) {
        logFailure("PRESPsServiceWriterRW_initializeActiveTopicQueryPool", ORX_LOG_CREATION_FAILURE_s,
                   "active TopicQuery buffer pool");
        return 0;
    }
    return 1;
}

int32_t
PRESPsServiceWriterRW_initializeWriterMatchedTopicQueryList(PRESPsServiceWriterRW *writerRW,
                                                            const VRAKFastBufferPoolGrowthProperty *allocation) noexcept
{
    const char *const method = "PRESPsServiceWriterRW_initializeWriterMatchedTopicQueryList";
    if (!writerRW->settings.topicQueryDispatchQosPolicy.enable) return 1;
    // Built in the order pool, skiplist description, skiplist; a failing step undoes the earlier
    // ones in reverse. The pool pointer stands for all three: when it is non-null after this
    // function, the list and description are valid too.
    writerRW->matchedTopicQueryGuidPool = newPool((int32_t)sizeof(MIGRtpsGuid), 4, *allocation, "struct MIGRtpsGuid");
    if (writerRW->matchedTopicQueryGuidPool == nullptr) {
        logFailure(method, ORX_LOG_CREATION_FAILURE_s, "matched TopicQuery GUID buffer pool");
        return 0;
    }
    // The expected size is kept at 1 or more: an initial count of 0 or -1 gives 1, and 32 stays
    // 32.
    const uint32_t expected = allocation->initial > 0 ? (uint32_t)allocation->initial : 1u;
    if (!VRAKSkiplist_newDefaultAllocator(&writerRW->matchedTopicQueryDescription, 16, expected)) {
        logFailure(method, ORX_LOG_INIT_FAILURE_s, "skiplist description");
        deletePool(writerRW->matchedTopicQueryGuidPool);
        return 0;
    }
    if (!VRAKSkiplist_init(&writerRW->matchedTopicQueryList, &writerRW->matchedTopicQueryDescription,
                           MIGRtpsGuid_compareFunction, nullptr, 0, 0)) {
        logFailure(method, ORX_LOG_INIT_FAILURE_s, "skiplist");
        VRAKSkiplist_deleteDefaultAllocator(&writerRW->matchedTopicQueryDescription);
        // Clearing the pointer here keeps the finalize function from touching a list that was
        // never initialized.
        deletePool(writerRW->matchedTopicQueryGuidPool);
        return 0;
    }
    return 1;
}

int32_t PRESPsServiceWriterRW_initializeServiceRequestAcceptedStatusPool(PRESPsServiceWriterRW *writerRW) noexcept
{
    if (!writerRW->settings.topicQueryDispatchQosPolicy.enable) return 1;
    const VRAKFastBufferPoolGrowthProperty growth = {2, -1, -1};
    writerRW->serviceRequestAcceptedStatusPool = newPool((int32_t)sizeof(PRESServiceRequestAcceptedStatus), 4, growth,
                                                         "struct PRESServiceRequestAcceptedStatus");
    if (writerRW->serviceRequestAcceptedStatusPool == nullptr) {
        logFailure("PRESPsServiceWriterRW_initializeServiceRequestAcceptedStatusPool", ORX_LOG_CREATION_FAILURE_s,
                   "service request accepted status buffer pool");
        return 0;
    }
    return 1;
}

void PRESPsServiceWriterRW_finalizeTopicQueryResources(PRESPsServiceWriterRW *writerRW) noexcept
{
    // The pool pointer is the only sign that the list and description exist. They go first, the
    // list before the description it was built with, and the pool last.
    if (writerRW->matchedTopicQueryGuidPool != nullptr) {
        VRAKSkiplist_finalize(&writerRW->matchedTopicQueryList);
        VRAKSkiplist_deleteDefaultAllocator(&writerRW->matchedTopicQueryDescription);
    }
    deletePool(writerRW->matchedTopicQueryGuidPool);
    deletePool(writerRW->activeTopicQueryPool);
    deletePool(writerRW->serviceRequestAcceptedStatusPool);
}

} // extern "C"

int32_t PRESPsServiceWriterRW_initialSendWindowSize(int32_t historySampleLimit, int32_t minSendWindow,
                                                    int32_t maxSendWindow) noexcept
{
    // A limit of -1 means unlimited. A history limit of 100 with a maximum of 256 stays 100; with
    // a maximum of 20 or -1 it becomes 20 or -1.
    int32_t limit = historySampleLimit;
    if (limit == -1 || maxSendWindow <= limit) limit = maxSendWindow;
    const int32_t window = minSendWindow < limit ? minSendWindow : limit;
    // For history 100, minimum 32 and maximum 256 the result is 32; with history 20 it is 20. A
    // minimum of -1 gives the limit, 100 in the first case. With maximum -1 the result is -1, even
    // though the minimum is 32.
    return window == -1 ? limit : window;
}
