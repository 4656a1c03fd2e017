/* A writer's active topic queries and their publication passes
 * (PsWriterTopicQuery.h). */
#include "pres/psService/protocol/PsWriterTopicQuery.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "osapi/utility/Time.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/eventThread/EventThread.h"
#include "pres/psService/endpointOps/PsEndpointRecordOps.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/localEndpoint/PsWriterBatch.h"
#include "pres/psService/protocol/PsWriterEnable.h"
#include "pres/psService/localEndpoint/PsWriterHistorical.h"
#include "pres/psService/protocol/PsWriterSampleListener.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/session/SessionManager.h"

using namespace zeph::pres::detail;

// Queries live in raw pool buffers of this constant size, and PRESPsWriter_addTopicQuery clears
// sizeof(*q) bytes in one, so a structure that outgrew the constant would be written past its
// buffer's end.
static_assert(sizeof(PRESPsWriterActiveTopicQuery) <= PRES_PS_WRITER_ACTIVE_TOPIC_QUERY_SIZE,
              "an active topic query fits the writer's pool buffers");

namespace {

const char *const kAdd = "PRESPsWriter_addTopicQuery";
const char *const kPublishOne = "PRESPsWriter_publishActiveTopicQuery";
const char *const kPost = "PRESPsWriter_postTopicQueryPublicationEventI";
const char *const kOnEvent = "PRESPsWriter_onDispatchActiveTopicQueriesEvent";
const char *const kCompile = "PRESPsWriter_compileTopicQueryFilter";

/* The plug-in's answer when no sample lies at or after the start. */
constexpr int32_t kNoSampleFromStart = 7;

// The cast holds only while entry is the query's first member and node is the first member of
// entry. The pass callbacks below rely on the same layout when they cast an entry back to its
// query.
PRESPsWriterActiveTopicQuery *queryOf(VRAKInlineListNode *node) noexcept
{
    return reinterpret_cast<PRESPsWriterActiveTopicQuery *>(node);
}

/* ---- Filters ---- */

int32_t historyEvaluate(int32_t, void *userData, void *, const void *sample, const PRESFilterSampleInfo *info) noexcept
{
    // The history hands back the query as userData. The filter runs with the context, object and
    // handle kept in the query's own policy, and the other arguments from the history are ignored.
    const PRESContentFilteredTopicPolicy &p = static_cast<PRESPsWriterActiveTopicQuery *>(userData)->policy;
    return p.evaluate((int32_t)p.context, p.filterObject, p.handle, sample, info);
}

int32_t historyEvaluateSerialized(int32_t, void *userData, void *, ORXCdrStream *stream,
                                  const PRESFilterSampleInfo *info) noexcept
{
    const PRESContentFilteredTopicPolicy &p = static_cast<PRESPsWriterActiveTopicQuery *>(userData)->policy;
    return p.evaluateOnSerialized((int32_t)p.context, p.filterObject, p.handle, stream, info);
}

// Clearing doFilter and the handle makes a second call harmless. A query added without a policy
// has doFilter 0 from its zeroed buffer, so nothing is finalized for it.
void finalizePolicy(PRESContentFilteredTopicPolicy *p) noexcept
{
    if (p->doFilter && p->finalize != nullptr) p->finalize((int32_t)p->context, p->filterObject, p->handle);
    p->doFilter = 0;
    p->handle = nullptr;
}

/* The history's view of the query's filter; null: every sample passes. */
const PRESWriterHistoryDriverReaderFilter *installFilter(PRESPsWriterActiveTopicQuery *q) noexcept
{
    const PRESContentFilteredTopicPolicy &p = q->policy;
    if (!p.doFilter || p.evaluate == nullptr) return nullptr;
    const bool serialized = p.evaluateOnSerialized != nullptr;
    // The filter view is stored in the query and its user data points back at the query, so the
    // buffer must stay in place for as long as the iterator can use the filter. The last field is
    // 1 only when the policy both evaluates serialized samples and has its registration flag set.
    q->historyFilter = {(int32_t)p.context,
                        p.handle,
                        historyEvaluate,
                        serialized ? historyEvaluateSerialized : nullptr,
                        q,
                        serialized && p.registrationFlag ? 1 : 0};
    return &q->historyFilter;
}

/* Appends text and its NUL at *at of buffer; the start of the copy. */
char *appendText(char *buffer, size_t *at, const char *text) noexcept
{
    char *start = buffer + *at;
    // The NUL counts in the length, so appending "abc" at offset 0 moves the offset to 4. There is
    // no bounds check here: the caller must have sized the buffer for every string it appends.
    const size_t n = strlen(text) + 1;
    memcpy(start, text, n);
    *at += n;
    return start;
}

/* ---- Freeing ---- */

/* Gives back a query already unlinked from every list. */
void freeUnlinked(PRESPsServiceWriterRW *rw, PRESPsWriterActiveTopicQuery *q, VRAKWorker *worker) noexcept
{
    // Undoes what PRESPsWriter_addTopicQuery did for the kind: a continuous query was counted,
    // while a snapshot query had its GUID registered with the history, which has to forget it.
    if (q->entry.continuous) {
        if (rw->continuousTopicQueryCount > 0) --rw->continuousTopicQueryCount;
    } else if (rw->writerHistoryDriver != nullptr) {
        PRESWriterHistoryDriver_forgetOwnSnapshotTopicQueryInfo(rw->writerHistoryDriver, &q->topicQueryGuid, worker);
    }
    // The policy lies inside the pool buffer, so it must be finalized before the buffer goes back.
    // After the return below q is no longer valid.
    finalizePolicy(&q->policy);
    if (rw->activeTopicQueryCount > 0) --rw->activeTopicQueryCount;
    VRAKFastBufferPool_returnBuffer(rw->activeTopicQueryPool, q);
}

/* ---- Publishing one query ---- */

void stepBack(VRAKSequenceNumber *sn) noexcept
{
    // The test sees the value before the decrement, so a low word of 0 borrows from the high word:
    // high 1, low 0 becomes high 0 with low at its largest value, while high 1, low 5 just becomes
    // high 1, low 4.
    if (sn->low-- == 0) --sn->high;
}

/* The identity the writer services get with each answer sample: the topic
 * query's GUID, then the querying reader's GUID (network order). */
void answerIdentity(uint8_t out[ZEPH_WRITER_HISTORY_TOPIC_QUERY_INFO_SIZE],
                    const PRESPsWriterActiveTopicQuery *q) noexcept
{
    // Bytes beyond the two GUIDs stay zero. Only the first 16 bytes of the 24-byte instance handle
    // are the reader's GUID, so the rest of the handle is not copied.
    memset(out, 0, ZEPH_WRITER_HISTORY_TOPIC_QUERY_INFO_SIZE);
    memcpy(out, &q->topicQueryGuid, sizeof(q->topicQueryGuid));
    memcpy(out + sizeof(q->topicQueryGuid), q->readerInstanceHandle, 16);
}

// The state of one PRESPsWriter_publishActiveTopicQuery call. That method fills the first five
// members by position, so their order matters. A session of -1 means that no write has reported a
// new first unacknowledged number.
struct OneQuery {
    PRESPsService *service;
    VRAKCursor *cursor;
    PRESPsServiceWriterRW *rw;
    PRESPsWriterActiveTopicQuery *q;
    VRAKWorker *worker;
    VRAKSequenceNumber firstUnacked{0, 0};
    int32_t firstUnackedSession = -1;
};

/* Writes sample as the next answer sample; false when the write failed
 * (logged unless the history was only full for now). */
bool writeAnswer(OneQuery &o, ZEPH_WriterHistory_Sample *sample, bool last) noexcept
{
    int32_t sessionId = -1;
    VRAKSequenceNumber firstOut{}, writerSn{};
    PRESWriterHistoryDriverHistoricalSample historical{};
    // The pointers lead to locals of this call, so the structure must not be used after the write
    // returns. The last pointer names the stored sample to send as the answer.
    historical.valueA = &firstOut;
    historical.valueB = &sessionId;
    historical.valueC = &writerSn;
    historical.valueD = sample;
    uint8_t identity[ZEPH_WRITER_HISTORY_TOPIC_QUERY_INFO_SIZE];
    answerIdentity(identity, o.q);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    int32_t session = -1;
    VRAKSequenceNumber firstUnacked{0, 0};
    if (!PRESPsWriter_writeHistoricalWithCursor(o.rw->entity, &reason, &session, &firstUnacked, o.rw, o.cursor,
                                                identity, &o.q->topicQueryGuid, last ? 1 : 0, &historical, o.worker)) {
        // Any other reason returns false without a log. The walk then keeps the sample as unsent
        // and a later pass tries it again.
        if (reason == PRES_RETURN_ERROR) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, o.worker, kPublishOne, ORX_LOG_ANY_FAILURE_s,
                                  "write historical sample");
        }
        return false;
    }
    // A zero sequence number means that the write reported no change. A later report replaces an
    // earlier one, so the notification is made once, after the walk, with the last number and its
    // session.
    if (firstUnacked.high != 0 || firstUnacked.low != 0) {
        o.firstUnacked = firstUnacked;
        o.firstUnackedSession = session;
    }
    return true;
}

/* The walk of one call; the sample found but not written is left in
 * *unsent. false when the walk itself failed. */
bool walk(OneQuery &o, int32_t maxSamples, int32_t *published, ZEPH_WriterHistory_Sample **unsent) noexcept
{
    PRESWriterHistoryQueryIterator *it = &o.q->iterator;
    ZEPH_WriterHistory_Sample *sample = nullptr;
    if (!PRESWriterHistoryQueryIterator_next(it, &sample, o.worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, o.worker, kPublishOne, ORX_LOG_GET_FAILURE_s, "next sample");
        return true;
    }
    // A negative limit means no limit. With a limit of 2 and samples A, B and C, A and B are
    // written and C is left in *unsent. With a limit of 0 nothing is written, but the sample found
    // is still reported as unsent.
    while (sample != nullptr && (maxSamples < 0 || *published < maxSamples)) {
        ZEPH_WriterHistory_Sample *ahead = nullptr;
        // The next sample is fetched before the current one is written, because the write has to
        // know whether it carries the last answer. The iterator therefore runs one sample ahead of
        // what was sent, and the caller has to set it back.
        if (!PRESWriterHistoryQueryIterator_next(it, &ahead, o.worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, o.worker, kPublishOne, ORX_LOG_ANY_FAILURE_s,
                                  "check for next sample");
            return false;
        }
        // Only a snapshot query can have a last answer. A continuous query may still match samples
        // written later, so running out of samples now does not end it.
        const bool last = ahead == nullptr && o.q->kind == PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT;
        // The sample is not advanced on a failed write, so it ends up in *unsent. The walk itself
        // still counts as successful.
        if (!writeAnswer(o, sample, last)) break;
        ++*published;
        sample = ahead;
    }
    *unsent = sample;
    return true;
}

/* ---- The pass ---- */

struct PassContext {
    // Travels through the pass as an untyped pointer, so both callbacks must cast it back to
    // exactly this type.
    PRESPsService *service;
    VRAKCursor *cursor;
    PRESPsServiceWriterRW *rw;
    VRAKWorker *worker;
};

// The pass decides how many samples this query may send, and share becomes the sample limit of the
// call. The failure reason is dropped here: the pass sees only the result, the published count and
// the more flag.
int32_t passPublish(void *context, PRESTopicQueryPassEntry *entry, int32_t share, int32_t *published,
                    int32_t *more) noexcept
{
    auto *c = static_cast<PassContext *>(context);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    return PRESPsWriter_publishActiveTopicQuery(c->service, c->cursor, c->rw, &reason, published, more,
                                                reinterpret_cast<PRESPsWriterActiveTopicQuery *>(entry), share,
                                                c->worker);
}

// The entry must already be off the active list, since freeUnlinked does not unlink it and its
// buffer goes back to the pool.
void passRemove(void *context, PRESTopicQueryPassEntry *entry) noexcept
{
    auto *c = static_cast<PassContext *>(context);
    freeUnlinked(c->rw, reinterpret_cast<PRESPsWriterActiveTopicQuery *>(entry), c->worker);
}

/* ---- The event ---- */

PRESEventThread *publicationThread(const PRESPsServiceWriterRW *rw) noexcept
{
    // Null for a writer that has no enabled state, which makes postAt refuse the event.
    const PRESPsWriterEnabledState *state = rw->enabledWriter;
    return state != nullptr ? state->topicQueryEventThread : nullptr;
}

bool postAt(PRESPsService *service, PRESPsServiceWriterRW *rw, const ORXNtpTime *due) noexcept
{
    PRESEventThread *thread = publicationThread(rw);
    if (thread == nullptr || thread->generator == nullptr || rw->entity == nullptr) return false;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    PRESPsServiceFlushBatchCookie storage;
    memset(&storage, 0, sizeof(storage));
    // The event carries a weak reference, not a row pointer, because the writer may be gone by the
    // time the event fires. The handler looks the row up again through it.
    storage.writerRef = rw->entity->writerRef;
    storage.service = service;
    static_assert(sizeof(storage) <= sizeof(cookie.u.bytes), "the writer cookie fits an event cookie");
    memcpy(cookie.u.bytes, &storage, sizeof(storage));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = rw->entity->guid.objectId;
    const ORXNtpTime snooze = {0, 0};
    return ORXEventGenerator_postEvent(&thread->generator->parent, due, &snooze, &thread->listener, &cookie,
                                       (int32_t)sizeof(VRAKWeakReference), &info) != 0;
}

} // namespace

// On success *block owns every string that the property points to, so it must be kept until the
// property is no longer used and then go to PRESTopicQuery_freeFilterProperty. On failure *block
// is null and there is nothing to free.
int32_t PRESTopicQuery_makeFilterProperty(const PRESTopicQuerySelection *selection, PRESContentFilterProperty *property,
                                          char **block, int32_t *aliveOnly) noexcept
{
    *block = nullptr;
    const char *expression = selection->filterExpression != nullptr ? selection->filterExpression : "";
    // A non-null result means that the alive condition was found and removed. It is reported
    // through *aliveOnly and applied by the history iterator, so the content filter sees only the
    // rest of the expression.
    const char *rest = PRESTopicQuery_stripAliveInstanceStateCondition(expression);
    *aliveOnly = rest != nullptr ? 1 : 0;
    // An expression that held nothing but the alive condition leaves an empty rest. The
    // always-true expression stands in for it, so the filter passes each sample and only the alive
    // check selects.
    if (rest != nullptr) expression = *rest != '\0' ? rest : "1 = 1";
    const char *className = selection->filterClassName != nullptr && selection->filterClassName[0] != '\0'
                                ? selection->filterClassName
                                : "DDSSQL";
    const char *parameters[PRES_CONTENT_FILTER_MAX_PARAMETERS];
    const int32_t count =
        PRESTopicQuerySelection_getParameters(selection, parameters, PRES_CONTENT_FILTER_MAX_PARAMETERS);
    // The pointer array has a fixed number of slots, so a selection with more parameters, or a
    // negative count, is refused before anything is allocated.
    if (count < 0 || count > PRES_CONTENT_FILTER_MAX_PARAMETERS) return 0;
    /* The flat form the participant's filter classes take: every string in
     * one block, the parameters last. */
    static const char kName[] = "TopicQuery";
    // The name is stored twice, as filter name and as topic name, and sizeof already counts its
    // NUL: 22 bytes. Class "DDSSQL" adds 7 and expression "x > 5" adds 6, which makes 35. One
    // parameter "10" brings the block to 38.
    size_t size = sizeof(kName) * 2 + strlen(className) + 1 + strlen(expression) + 1;
    for (int32_t i = 0; i < count; ++i) size += strlen(parameters[i]) + 1;
    char *buffer = nullptr;
    // The bound keeps the total within a signed 32-bit value, which the property's maximum field
    // is given below.
    if (size > 0x7FFFFFFFu || !ORXOsapiHeap_allocateArray(&buffer, size, char)) return 0;
    memset(property, 0, sizeof(*property));
    size_t at = 0;
    property->contentFilterName = appendText(buffer, &at, kName);
    property->relatedTopicName = appendText(buffer, &at, kName);
    property->filterName = appendText(buffer, &at, className);
    property->filterExpression = appendText(buffer, &at, expression);
    // Has to be taken before the loop moves the offset, so that it points at the first parameter.
    // The parameters follow one another, each ended by its NUL, and with a count of 0 there is
    // nothing to read here.
    property->parameters = reinterpret_cast<uint8_t *>(buffer + at);
    for (int32_t i = 0; i < count; ++i) (void)appendText(buffer, &at, parameters[i]);
    property->parameterCount = count;
    property->buffer = reinterpret_cast<uint8_t *>(buffer);
    property->length = (uint32_t)at;
    property->maximum = (int32_t)at;
    *block = buffer;
    return 1;
}

void PRESTopicQuery_freeFilterProperty(char *block) noexcept
{
    if (block != nullptr) ORXOsapiHeap_freeArray(block);
}

// *policy is written only on success, since the policy is built in a local first. *aliveOnly may
// have been set even when the result is 0, so callers should read it only after success.
int32_t PRESPsWriter_compileTopicQueryFilter(PRESPsService *service, const PRESPsServiceWriterRW *writerRW,
                                             const PRESTopicQuerySelection *selection,
                                             PRESContentFilteredTopicPolicy *policy, int32_t *aliveOnly,
                                             VRAKWorker *worker) noexcept
{
    PRESContentFilterProperty property;
    char *block = nullptr;
    if (!PRESTopicQuery_makeFilterProperty(selection, &property, &block, aliveOnly)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, kCompile, ORX_LOG_ANY_FAILURE_s, "make filter property");
        return 0;
    }
    PRESContentFilteredTopicPolicy made;
    memset(&made, 0, sizeof(made));
    PRESReturnCode_t code = PRES_RETURN_ERROR;
    const PRESTypePlugin *plugin = writerRW->typePlugin;
    const int32_t ok = PRESParticipant_createContentFilteredTopicPolicy(
        service->core.participant, &code, 0, &property, &made, nullptr, plugin != nullptr ? plugin->typeCode : nullptr,
        writerRW->typePlugin, worker);
    // The strings are needed only while the policy is being created, so the block is freed here
    // before the result is checked, which covers both outcomes.
    PRESTopicQuery_freeFilterProperty(block);
    if (!ok) {
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, kCompile, ORX_LOG_CREATION_FAILURE_s,
                              "content filter policy from topic query");
        return 0;
    }
    *policy = made;
    return 1;
}

// On success the query holds a copy of the policy and finalizes it when it is removed, so the
// caller must not finalize it too. On failure the policy is not finalized here and stays with the
// caller. A null policy means no content filter.
int32_t PRESPsWriter_addTopicQuery(PRESPsServiceWriterRW *writerRW, const MIGRtpsGuid *topicQueryGuid,
                                   const PRESContentFilteredTopicPolicy *policy, int32_t aliveOnly, int32_t kind,
                                   const uint8_t readerInstanceHandle[24], VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = writerRW;
    auto *q = rw->activeTopicQueryPool != nullptr
                  ? static_cast<PRESPsWriterActiveTopicQuery *>(VRAKFastBufferPool_getBuffer(rw->activeTopicQueryPool))
                  : nullptr;
    if (q == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kAdd, ORX_LOG_ANY_FAILURE_s,
                              "allocate topic query information");
        return 0;
    }
    // Pool buffers are reused, so data of an earlier query could remain. Zeroing also gives the
    // defaults that later steps rely on, such as a policy that filters nothing.
    memset(q, 0, sizeof(*q));
    // Any kind other than continuous is treated as a history snapshot, and the kind is stored in
    // that normalized form for the walk to compare.
    const bool snapshot = kind != PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS;
    q->entry.continuous = snapshot ? 0 : 1;
    q->topicQueryGuid = *topicQueryGuid;
    q->kind = snapshot ? PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT : PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS;
    memcpy(q->readerInstanceHandle, readerInstanceHandle, sizeof(q->readerInstanceHandle));
    if (policy != nullptr) q->policy = *policy;
    // A writer without a type plug-in, or whose plug-in has no key kind function, is treated as
    // unkeyed.
    const bool keyed =
        rw->typePlugin != nullptr && rw->typePlugin->getKeyKind != nullptr && rw->typePlugin->getKeyKind() != 0;
    if (rw->writerHistoryDriver == nullptr ||
        !PRESWriterHistoryQueryIterator_initialize(&q->iterator, rw->writerHistoryDriver, installFilter(q), aliveOnly,
                                                   snapshot ? 1 : 0, keyed ? 1 : 0, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kAdd, ORX_LOG_CREATION_FAILURE_s, "query iterator");
        VRAKFastBufferPool_returnBuffer(rw->activeTopicQueryPool, q);
        return 0;
    }
    /* The handle's first 16 bytes are the reader's GUID in network order. */
    memcpy(q->iterator.readerGuid, readerInstanceHandle, sizeof(q->iterator.readerGuid));
    // Registered before the query is linked or counted, so a failure has no list or counter to
    // undo. freeUnlinked removes the registration again.
    if (snapshot && PRESWriterHistoryDriver_assertSnapshotTopicQueryInfo(rw->writerHistoryDriver, topicQueryGuid,
                                                                         nullptr, worker) == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kAdd, ORX_LOG_ANY_FAILURE_s, "assert TopicQueryInfo");
        VRAKFastBufferPool_returnBuffer(rw->activeTopicQueryPool, q);
        return 0;
    }
    // Nothing can fail from here on, so the counters and the list change together. Adding at the
    // back keeps the queries in the order they were added.
    if (!snapshot) ++rw->continuousTopicQueryCount;
    VRAKInlineList_addNodeToBackEA(&rw->activeTopicQueryList, &q->entry.node);
    ++rw->activeTopicQueryCount;
    return 1;
}

PRESPsWriterActiveTopicQuery *PRESPsWriter_removeActiveTopicQuery(PRESPsServiceWriterRW *writerRW,
                                                                  PRESPsWriterActiveTopicQuery *query,
                                                                  VRAKWorker *worker) noexcept
{
    // The successor must be read before the query is unlinked and its buffer returned. Handing it
    // back lets a caller go on through the list without touching the freed query.
    VRAKInlineListNode *next = VRAKInlineListNode_getNext(&query->entry.node);
    VRAKInlineList_removeNodeEA(&writerRW->activeTopicQueryList, &query->entry.node);
    freeUnlinked(writerRW, query, worker);
    return next != nullptr ? queryOf(next) : nullptr;
}

int32_t PRESPsWriter_removeActiveTopicQueryByGuid(PRESPsServiceWriterRW *writerRW, const MIGRtpsGuid *topicQueryGuid,
                                                  VRAKWorker *worker) noexcept
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&writerRW->activeTopicQueryList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        // GUIDs are compared byte by byte. The loop must leave right after the removal, because n
        // then points into a buffer that has gone back to the pool.
        if (memcmp(&queryOf(n)->topicQueryGuid, topicQueryGuid, sizeof(*topicQueryGuid)) == 0) {
            (void)PRESPsWriter_removeActiveTopicQuery(writerRW, queryOf(n), worker);
            return 1;
        }
    }
    return 0;
}

void PRESPsWriter_removeAllActiveTopicQueries(PRESPsServiceWriterRW *writerRW, VRAKWorker *worker) noexcept
{
    // Without a pool PRESPsWriter_addTopicQuery cannot list a query, so there is nothing to
    // remove.
    if (writerRW->activeTopicQueryPool == nullptr) return;
    VRAKInlineListNode *n = VRAKInlineList_getFirst(&writerRW->activeTopicQueryList);
    while (n != nullptr) {
        PRESPsWriterActiveTopicQuery *next = PRESPsWriter_removeActiveTopicQuery(writerRW, queryOf(n), worker);
        n = next != nullptr ? &next->entry.node : nullptr;
    }
}

// Sends up to maxSamples answers for one query. Success does not mean that the query is finished:
// *more is 1 when a sample was found but not sent, because of the limit or a failed write.
// *published counts the samples written, also when the result is 0.
int32_t PRESPsWriter_publishActiveTopicQuery(PRESPsService *service, VRAKCursor *writerCursor,
                                             PRESPsServiceWriterRW *writerRW, PRESReturnCode_t *failReason,
                                             int32_t *published, int32_t *more, PRESPsWriterActiveTopicQuery *query,
                                             int32_t maxSamples, VRAKWorker *worker) noexcept
{
    *failReason = PRES_RETURN_ERROR;
    *more = 0;
    *published = 0;
    PRESWriterHistoryQueryIterator *it = &query->iterator;
    OneQuery o{service, writerCursor, writerRW, query, worker};
    ZEPH_WriterHistory_Sample *unsent = nullptr;
    bool walked = true;
    int32_t pluginResult = 0;
    // Having no sample at or after the start position is a normal outcome: nothing is logged and
    // the call succeeds with 0 published.
    if (PRESWriterHistoryQueryIterator_begin(it, &pluginResult, worker)) {
        walked = walk(o, maxSamples, published, &unsent);
    } else if (pluginResult != kNoSampleFromStart) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kPublishOne, ORX_LOG_ANY_FAILURE_s, "begin_sample_iteration");
    }
    // Called whether or not the iteration could begin, so each call ends what it started.
    if (!PRESWriterHistoryQueryIterator_end(it)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kPublishOne, ORX_LOG_ANY_FAILURE_s, "end_sample_iteration");
    }
    // Skipped when no write reported a new position. A failure makes the whole call fail, although
    // the samples counted in *published have been written. The resume position below is still set
    // in that case.
    if (o.firstUnackedSession >= 0 && !PRESPsService_firstUnackedSnChanged(service, writerRW, &o.firstUnacked,
                                                                           o.firstUnackedSession, nullptr, 0, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kPublishOne, ORX_LOG_ANY_FAILURE_s, "update first unacked sn");
        walked = false;
    }
    if (unsent != nullptr) {
        /* The next call starts again at the sample found but not sent. */
        it->lastReturnedSn = unsent->sn;
        // The iterator goes on after the number it returned last, and it had already passed this
        // sample. If sample 8 was found but not sent, storing 7 makes 8 the first one found next
        // time.
        stepBack(&it->lastReturnedSn);
        *more = 1;
    }
    if (!walked) return 0;
    *failReason = PRES_RETURN_OK;
    return 1;
}

int32_t PRESPsWriter_publishActiveTopicQueries(PRESPsService *service, VRAKCursor *writerCursor,
                                               PRESPsServiceWriterRW *writerRW, PRESReturnCode_t *failReason,
                                               int32_t *more, int32_t *sent, VRAKWorker *worker) noexcept
{
    *failReason = PRES_RETURN_ERROR;
    // The context lives on this stack and the pass gets a pointer to it, so the callbacks may use
    // it only until PRESPsWriter_runTopicQueryPass returns.
    PassContext context{service, writerCursor, writerRW, worker};
    const PRESPsServiceWriterPropertyRW &s = writerRW->settings;
    const PRESTopicQueryPass pass = {&writerRW->activeTopicQueryList,
                                     s.topicQueryDispatchQosPolicy.samplesPerPeriod,
                                     s.writerResourceLimits.maxActiveTopicQueries,
                                     passPublish,
                                     passRemove,
                                     &context};
    int32_t passMore = 0, passSent = 0;
    const int32_t ok = PRESPsWriter_runTopicQueryPass(&pass, &passMore, &passSent);
    // The caller may pass null when it does not need the number of samples sent. Both outputs are
    // set even when the pass failed.
    if (sent != nullptr) *sent = passSent;
    *more = passMore;
    if (!ok) return 0; /* logged by the pass; its queries stay listed */
    *failReason = PRES_RETURN_OK;
    return 1;
}

// A null baseTime asks for a pass at once and posts even if an event is already pending. Otherwise
// the pass is due one publication period after baseTime: with a base of 10 s and a period of 1 s,
// at 11 s.
int32_t PRESPsWriter_postTopicQueryPublicationEventI(PRESPsService *service, PRESPsServiceWriterRW *writerRW,
                                                     const ORXNtpTime *baseTime, VRAKWorker *worker) noexcept
{
    PRESPsWriterEnabledState *state = writerRW->enabledWriter;
    if (state == nullptr) return 0;
    /* A publication already due stays due: later writes never push it. */
    if (baseTime != nullptr && state->topicQueryEventPending) return 1;
    ORXNtpTime due = {0, 0};
    if (baseTime != nullptr) {
        ORXNtpTime_add(&due, baseTime, &writerRW->settings.topicQueryDispatchQosPolicy.publicationPeriod);
    }
    if (!postAt(service, writerRW, &due)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kPost, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    // Set only after the post succeeded. Setting it earlier would let a failed post block every
    // later timed request, since those return early while the flag is set.
    state->topicQueryEventPending = 1;
    return 1;
}

int32_t PRESPsService_postTopicQueryPublicationEvent(PRESPsService *service, PRESPsServiceWriterRW *writerRW,
                                                     const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    return PRESPsWriter_postTopicQueryPublicationEventI(service, writerRW, now, worker);
}

// Runs one publication pass for the writer named in the cookie. Returning 1 asks for another run
// at *newTime, and returning 0 ends the event, with *newTime left infinite.
int32_t PRESPsWriter_onDispatchActiveTopicQueriesEvent(const ORXEventListener *, ORXNtpTime *newTime,
                                                       ORXNtpTime *newSnooze, const ORXNtpTime *now, const ORXNtpTime *,
                                                       const ORXNtpTime *, const ORXEventCookie *cookie,
                                                       VRAKWorker *worker) noexcept
{
    PRESPsServiceFlushBatchCookie storage;
    memcpy(&storage, cookie->u.bytes, sizeof(storage));
    ORXNtpTime_setZero(newSnooze);
    ORXNtpTime_setInfinite(newTime);
    if (storage.service == nullptr) return 0;
    WriterAccess access;
    /* A writer that is gone (or no longer enabled) drops its event. */
    if (!access.openRow(storage.service->writerCursor, storage.writerRef, true, kOnEvent, worker)) return 0;
    PRESPsServiceWriterRW *rw = access.rw;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    int32_t more = 0;
    (void)PRESPsWriter_publishActiveTopicQueries(storage.service, access.cursor, rw, &reason, &more, nullptr, worker);
    // The flag, not the result of the pass, decides about another run. topicQueryEventPending
    // stays set meanwhile, so timed requests do not add a second event beside this one.
    if (more) {
        /* Samples are left (or queries waited): the next pass one period on. */
        ORXNtpTime_add(newTime, now, &rw->settings.topicQueryDispatchQosPolicy.publicationPeriod);
        return 1;
    }
    // Nothing is left to send and the event ends, so the flag is cleared to let the next timed
    // request post a new one. If it stayed set, such requests would report success without posting
    // anything.
    if (rw->enabledWriter != nullptr) rw->enabledWriter->topicQueryEventPending = 0;
    return 0;
}
