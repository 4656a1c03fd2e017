/* Read, take, next sample, get key and finish of a local reader over its
 * own queue and its topic queries' queues. */
#include "pres/psService/records/PsReader.h"

#include <string.h>

#include "pres/collator/CollatorInstanceStateResponse.h"
#include "pres/collator/CollatorKeys.h"
#include "pres/collator/CollatorRead.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"
#include "pres/participant/SampleInfo.h"
#include "pres/typePlugin/TypePlugin.h"

using zeph::pres::detail::ReaderAccess;

namespace {

namespace detail = zeph::pres::detail;

/* One read or take over several queues into one pair of arrays. */
struct ReadCall {
    // The reader's record comes from the ReaderAccess the entry point entered. The helpers use it
    // without entering the area themselves, so a ReadCall is usable only while that access is
    // held.
    PRESPsServiceReaderRW *rw;
    // The helpers here pass this pointer on to the queues and do not write it themselves.
    PRESReturnCode_t *failReason;
    // These four pointers are the caller's outputs. Queues append through them, so the counts
    // double as the running total that decides whether another queue is asked.
    void ***dataArray;
    int32_t *dataCount;
    void ***infoArray;
    int32_t *infoCount;
    // One selection serves the whole call. Its maxSamples is the limit for the shared arrays, not
    // an allowance per queue.
    PRESPsReaderQueueReadSelection selection;
    int32_t take;
    // Bit mask of the PRES_PS_READER_SOURCE values. A queue whose bit is missing is not read, but
    // may still settle whether an instance exists.
    int32_t sources;
    // Borrowed, not copied. It has to outlive the queue calls, and the next-instance loop points
    // it at a local that it changes between rounds.
    const PRESInstanceHandle *handle; /* null: every instance */
    bool arraysInAdvance;
    bool found; /* an instance read found its instance */
    // Read and query state changes gathered over the queues asked, handed to afterAccess in one go
    // by endRead.
    uint32_t readState;
    uint32_t queryStates[PRES_PS_READER_QUERY_STATE_WORDS];
    const char *method;
    VRAKWorker *worker;
};

// NO_INSTANCE is kept apart from FAILED because one collator not knowing an instance is no error:
// another queue of the same reader may know it. The call as a whole decides later, from
// ReadCall::found.
enum class Asked { OK, NO_INSTANCE, FAILED };

// Shared by PRESPsReader_finish and the listener path of PRESPsReader_takeAndVisit, so both report
// a reader that is not alive under the same method name.
constexpr const char *FINISH_METHOD = "PRESPsReader_finish";

// The text follows the call askQueue made. The collator has a single entry point for reads and
// takes of one instance, and the text for both is the same; the unkeyed queue has separate ones.
const char *failureText(const ReadCall &x, bool unkeyed) noexcept
{
    if (x.handle != nullptr) {
        if (!unkeyed) return "collator readInstance";
        return x.take ? "queue takeInstance" : "queue readInstance";
    }
    if (unkeyed) return x.take ? "queue take" : "queue read";
    return x.take ? "collator take" : "collator read";
}

/* A reader's instance handle in the unkeyed queue's layout (the same
 * fields: key hash, length, valid flag). */
PRESSampleInfoHandle queueHandleOf(const PRESInstanceHandle &h) noexcept
{
    PRESSampleInfoHandle out;
    // The size comes from the destination, so the source's keyHash must hold at least that many
    // bytes.
    memcpy(out.keyHash, h.keyHash, sizeof(out.keyHash));
    out.length = static_cast<uint32_t>(h.length);
    // The reader handle's kind serves as the valid flag here, as it does in handleIsValid.
    out.valid = h.kind;
    return out;
}

/* Asks one queue, appending to the shared arrays. */
Asked askQueue(ReadCall &x, void *queue) noexcept
{
    // This decides what the void pointer really is: a PRESPsReaderQueue for an unkeyed reader, a
    // PRESCstReaderCollator otherwise. The casts below are right only while the reader's own queue
    // and its topic queries' queues are of the same sort.
    const bool unkeyed = detail::readerIsUnkeyed(x.rw);
    int32_t ok;
    // Starts as ERROR so that a failed collator call that leaves it untouched counts as a real
    // failure and not as a missing instance.
    PRESReturnCode_t instanceStatus = PRES_RETURN_ERROR;
    if (unkeyed && x.handle != nullptr) {
        /* The queue's one instance answers the nil handle only. */
        auto *q = static_cast<PRESPsReaderQueue *>(queue);
        // A local in the queue's layout; it lives until the queue call below returns.
        const PRESSampleInfoHandle handle = queueHandleOf(*x.handle);
        ok = x.take
                 ? PRESPsReaderQueue_takeInstance(q, x.failReason, x.dataArray, x.dataCount, x.infoArray, x.infoCount,
                                                  &x.selection, &handle, &x.readState, x.queryStates, x.worker)
                 : PRESPsReaderQueue_readInstance(q, x.failReason, x.dataArray, x.dataCount, x.infoArray, x.infoCount,
                                                  &x.selection, &handle, &x.readState, x.queryStates, x.worker);
    } else if (unkeyed) {
        auto *q = static_cast<PRESPsReaderQueue *>(queue);
        ok = x.take ? PRESPsReaderQueue_take(q, x.failReason, x.dataArray, x.dataCount, x.infoArray, x.infoCount,
                                             &x.selection, &x.readState, x.queryStates, x.worker)
                    : PRESPsReaderQueue_read(q, x.failReason, x.dataArray, x.dataCount, x.infoArray, x.infoCount,
                                             &x.selection, &x.readState, x.queryStates, x.worker);
    } else {
        // One call covers four cases: x.take picks read or take, and a null handle means every
        // instance. The instance status is requested only when a handle is given.
        ok = PRESCstReaderCollator_readOrTake(static_cast<PRESCstReaderCollator *>(queue), x.failReason,
                                              x.handle != nullptr ? &instanceStatus : nullptr, x.dataArray, x.dataCount,
                                              x.infoArray, x.infoCount, &x.selection, x.handle, &x.readState,
                                              x.queryStates, x.take, x.worker);
    }
    if (ok) {
        // A successful answer marks the instance as found even when it added no samples, for
        // example when the state masks exclude everything the instance holds.
        if (x.handle != nullptr) x.found = true;
        return Asked::OK;
    }
    // Returned without a log line, since this is an expected answer when the instance lives in
    // another of the reader's queues.
    if (!unkeyed && x.handle != nullptr && instanceStatus == PRES_RETURN_NO_INSTANCE) return Asked::NO_INSTANCE;
    PSR_LOG(ORX_LOG_BIT_ERROR, x.worker, x.method, ORX_LOG_ANY_FAILURE_s, failureText(x, unkeyed));
    return Asked::FAILED;
}

/* Undoes what a failed call gathered: the loans already in the arrays go
 * back to their owners, then the arrays to the pool. */
void undo(ReadCall &x) noexcept
{
    // Loans exist only when the info array does and its count is above zero. After a failure in
    // the second queue, the first queue's samples are still counted here, so they go back too.
    if (*x.infoArray != nullptr && *x.infoCount > 0) {
        uint32_t readState = 0;
        uint32_t queryStates[PRES_PS_READER_QUERY_STATE_WORDS];
        queryStates[0] = 0;
        // Has to run before returnArrays, because the owners are found through the entries of the
        // info array.
        detail::finishOwners(x.rw, *x.infoArray, *x.infoCount, 0, &readState, queryStates, x.worker);
        // Giving loans back can itself change states, so the conditions are updated from what
        // finishOwners gathered, held in fresh local variables.
        detail::updateConditions(x.rw, readState, queryStates, x.worker);
    }
    // Either array being present is enough, so a pair of which just one pointer was set is
    // returned as well.
    if (*x.infoArray != nullptr || *x.dataArray != nullptr) detail::returnArrays(x.rw, x.dataArray, x.infoArray);
    *x.dataCount = 0;
    *x.infoCount = 0;
}

/* A keyed queue that the sources mask skips still counts for an instance
 * read as the instance's home when the instance is registered there. */
void noteSkippedQueue(ReadCall &x, void *queue) noexcept
{
    // The test matters only for a keyed instance read whose instance is not yet found. Unkeyed
    // readers are left out because their queue is not a collator and the cast below would be
    // wrong.
    if (x.handle == nullptr || x.found || queue == nullptr || detail::readerIsUnkeyed(x.rw)) return;
    // Example: sources names just the own queue and the instance is registered only in a topic
    // query's collator. The read then succeeds with no samples instead of reporting that the
    // instance does not exist.
    if (PRESCstReaderCollator_isInstanceRegistered(static_cast<PRESCstReaderCollator *>(queue), x.handle)) {
        x.found = true;
    }
}

/* Asks queue when the sources mask has bit, else notes it as skipped;
 * false when asking failed. */
bool askOrSkip(ReadCall &x, void *queue, int32_t bit) noexcept
{
    if ((x.sources & bit) == 0) {
        // Skipping counts as success, so the walk over the queues goes on.
        noteSkippedQueue(x, queue);
        return true;
    }
    // Both OK and NO_INSTANCE let the walk continue; a later queue may still hold the instance.
    return askQueue(x, queue) != Asked::FAILED;
}

/* Asks the own queue (sources bit 0) and then, while the maximum is not
 * reached, each topic query's queue (bit 1) in creation order, up to the
 * first topic query without a queue. onlyQueue: that queue alone. */
bool askSources(ReadCall &x, void *onlyQueue, bool onlyOwn) noexcept
{
    if (onlyQueue != nullptr) {
        // Comparing pointers tells which sources bit governs the queue, so a caller that names one
        // queue is still bound by the mask.
        const bool own = onlyQueue == detail::ownQueue(x.rw);
        return askOrSkip(x, onlyQueue, own ? PRES_PS_READER_SOURCE_OWN : PRES_PS_READER_SOURCE_TOPIC_QUERIES);
    }
    void *own = detail::ownQueue(x.rw);
    // The own queue is asked without looking at the maximum, since the counts are still zero. A
    // reader without an own queue goes straight on to its topic queries.
    if (own != nullptr && !askOrSkip(x, own, PRES_PS_READER_SOURCE_OWN)) return false;
    if (onlyOwn) return true;
    // With a maximum of 10 and 4 samples from the own queue, 4 < 10 and the first topic query is
    // asked. If that brings the count to 10, the walk ends and later topic queries wait for
    // another call.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&x.rw->topicQueryList);
         n != nullptr && *x.infoCount < x.selection.maxSamples; n = VRAKInlineListNode_getNext(n)) {
        // The cast from list node to topic query works only while the node is the first member of
        // PRESTopicQuery. The other walks over this list rely on the same layout.
        void *queue = detail::topicQueryQueue(reinterpret_cast<PRESTopicQuery *>(n));
        if (queue == nullptr) break;
        if (!askOrSkip(x, queue, PRES_PS_READER_SOURCE_TOPIC_QUERIES)) return false;
    }
    return true;
}

/* Counts to 0, the maximum resolved, arrays in advance: the reader's spare
 * pair when it has one (the queues then take none from their pool), else
 * for readers with topic queries a pair from the own queue's pool. */
bool beginRead(ReadCall &x) noexcept
{
    *x.dataCount = 0;
    *x.infoCount = 0;
    // Must be resolved before askSources: its loop compares the info count with the maximum, and
    // with -1 left in place the test 0 < -1 would fail at once and no topic query would be asked.
    if (x.selection.maxSamples == -1) x.selection.maxSamples = x.rw->maxSamplesPerRead;
    if (detail::takeSpareArrays(x.rw, x.dataArray, x.infoArray)) {
        x.arraysInAdvance = true;
        return true;
    }
    // With a single queue the pointers may stay null, and the queue supplies its own pair. With
    // topic queries one pair is needed up front because several queues append to it.
    if (!detail::hasTopicQueries(x.rw)) return true;
    // Stays 0 when the reader has neither a queue nor a collator, so that case ends in the same
    // failure as an empty pool.
    int32_t ok = 0;
    if (x.rw->readerQueue != nullptr) {
        ok = PRESPsReaderQueue_getSampleArrays(x.rw->readerQueue, x.infoArray, x.dataArray);
    } else if (x.rw->collator != nullptr) {
        ok = PRESCstReaderCollator_getSampleArrays(x.rw->collator, x.infoArray, x.dataArray);
    }
    // Both pointers are cleared and the counts are already 0, which is why callers return straight
    // after a failed beginRead without calling undo.
    if (!ok) {
        *x.dataArray = nullptr;
        *x.infoArray = nullptr;
        PSR_LOG(ORX_LOG_BIT_WARNING, x.worker, x.method, ORX_LOG_CREATION_FAILURE_s, "data/info array");
        return false;
    }
    x.arraysInAdvance = true;
    return true;
}

/* The post-access update; arrays taken in advance go back when nothing was
 * loaned. */
void endRead(ReadCall &x) noexcept
{
    // Runs once per call, after the last queue, so the changes from several queues are applied
    // together.
    detail::afterAccess(x.rw, x.readState, x.queryStates, x.worker);
    // An empty result leaves nothing for the caller to finish, so arrays taken in advance have to
    // go back here or they would be lost to the pool.
    if (*x.dataCount == 0 && (*x.dataArray != nullptr || *x.infoArray != nullptr)) {
        detail::returnArrays(x.rw, x.dataArray, x.infoArray);
    }
}

/* The call's record, its read state and its query states' change word
 * zero. */
ReadCall makeCall(PRESPsServiceReaderRW *rw, PRESReturnCode_t *failReason, void ***dataArray, int32_t *dataCount,
                  void ***infoArray, int32_t *infoCount, int32_t take, int32_t maxSamples, int32_t sampleStateMask,
                  int32_t viewStateMask, int32_t instanceStateMask, int32_t sources, int32_t queryFilterIndex,
                  const char *method, VRAKWorker *worker) noexcept
{
    ReadCall x;
    // The defaults describe a plain read of every instance. The instance and next-instance calls
    // set the handle themselves after makeCall.
    x.handle = nullptr;
    x.arraysInAdvance = false;
    x.found = false;
    x.readState = 0;
    // Only the first word is set; the rest of the array is left unset here.
    x.queryStates[0] = 0;
    x.rw = rw;
    x.failReason = failReason;
    x.dataArray = dataArray;
    x.dataCount = dataCount;
    x.infoArray = infoArray;
    x.infoCount = infoCount;
    // Filled by position, so it depends on the member order of PRESPsReaderQueueReadSelection. The
    // null index condition and the full info content are defaults that PRESPsReader_readOrTakeI
    // and PRESPsReader_takeAndVisit replace.
    x.selection = {maxSamples,       sampleStateMask, viewStateMask,     instanceStateMask,
                   queryFilterIndex, nullptr,         PRES_READ_INFO_ALL};
    x.take = take;
    x.sources = sources;
    x.method = method;
    x.worker = worker;
    return x;
}

/* The read or take of every source in the reader's area, already
 * entered: the arrays, the queues, the post-access update. */
bool readIn(ReadCall &x) noexcept
{
    if (!beginRead(x)) return false;
    // From here on arrays and loans may be held, so a failure has to pass through undo, unlike the
    // failed beginRead above.
    if (!askSources(x, nullptr, false)) {
        undo(x);
        return false;
    }
    endRead(x);
    return true;
}

/* The finish in the reader's area, entered as the finish enters it: the
 * loans go back to their owners when the reader is alive, the arrays in
 * every case. */
void finishIn(PRESPsServiceReaderRW *rw, bool alive, void **dataArray, void **infoArray, int32_t count,
              int32_t retryCommit, VRAKWorker *worker) noexcept
{
    // When the reader is not alive, the loans are not handed back one by one and no conditions are
    // updated; just the array pair is returned.
    if (alive && infoArray != nullptr) {
        uint32_t readState = 0;
        uint32_t queryStates[PRES_PS_READER_QUERY_STATE_WORDS];
        queryStates[0] = 0;
        // Comes before returnArrays, as the info array is still needed to find the owner of each
        // loan.
        detail::finishOwners(rw, infoArray, count, retryCommit, &readState, queryStates, worker);
        detail::updateConditions(rw, readState, queryStates, worker);
    }
    // The addresses are those of this function's own parameters, so the caller's pointers keep
    // their old values and must not be used afterwards.
    detail::returnArrays(rw, &dataArray, &infoArray);
}

// In a topic-query GUID, all four words zero selects the reader's own queue; see
// queueOfTopicQuery.
bool guidIsZero(const MIGRtpsGuid &g) noexcept
{
    return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0;
}

bool guidEquals(const MIGRtpsGuid &a, const MIGRtpsGuid &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId && a.objectId == b.objectId;
}

bool handleIsValid(const PRESInstanceHandle &h) noexcept { return h.kind != PRES_INSTANCE_HANDLE_KIND_NONE; }

} // namespace

// The general form behind PRESPsReader_read and PRESPsReader_take. It enters the reader's area,
// builds the call record and leaves the work to readIn. On success with samples, the loans and
// arrays stay with the caller until PRESPsReader_finish; on failure, undo has already returned
// them.
int32_t PRESPsReader_readOrTakeI(struct PRESPsReader *reader, PRESReturnCode_t *failReason, void ***dataArray,
                                 int32_t *dataCount, void ***infoArray, int32_t *infoCount, int32_t take,
                                 int32_t maxSamples, int32_t sampleStateMask, int32_t viewStateMask,
                                 int32_t instanceStateMask, int32_t sources, int32_t queryFilterIndex,
                                 struct PRESPsIndexCondition *indexCondition, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_readOrTakeI";
    *dataArray = nullptr;
    *infoArray = nullptr;
    ReaderAccess access;
    // Both arrays are already null at this point, so a caller that fails here has nothing to give
    // back.
    if (!access.enterHeld(reader, true, METHOD, worker)) return 0;
    ReadCall x = makeCall(access.rw, failReason, dataArray, dataCount, infoArray, infoCount, take, maxSamples,
                          sampleStateMask, viewStateMask, instanceStateMask, sources, queryFilterIndex, METHOD, worker);
    // Set after makeCall, which leaves it null. This is the one entry point here that takes an
    // index condition from its caller.
    x.selection.indexCondition = indexCondition;
    return readIn(x) ? 1 : 0;
}

int32_t PRESPsReader_read(struct PRESPsReader *reader, PRESReturnCode_t *failReason, void ***dataArray,
                          int32_t *dataCount, void ***infoArray, int32_t *infoCount, int32_t maxSamples,
                          int32_t sampleStateMask, int32_t viewStateMask, int32_t instanceStateMask,
                          struct VRAKWorker *worker) noexcept
{
    return PRESPsReader_readOrTakeI(reader, failReason, dataArray, dataCount, infoArray, infoCount, 0, maxSamples,
                                    sampleStateMask, viewStateMask, instanceStateMask, PRES_PS_READER_SOURCE_ALL, -1,
                                    nullptr, worker);
}

int32_t PRESPsReader_take(struct PRESPsReader *reader, PRESReturnCode_t *failReason, void ***dataArray,
                          int32_t *dataCount, void ***infoArray, int32_t *infoCount, int32_t maxSamples,
                          int32_t sampleStateMask, int32_t viewStateMask, int32_t instanceStateMask,
                          struct VRAKWorker *worker) noexcept
{
    return PRESPsReader_readOrTakeI(reader, failReason, dataArray, dataCount, infoArray, infoCount, 1, maxSamples,
                                    sampleStateMask, viewStateMask, instanceStateMask, PRES_PS_READER_SOURCE_ALL, -1,
                                    nullptr, worker);
}

/* ---- One instance ------------------------------------------------------------------------ */

namespace {

/* The one queue a topic-query GUID names: the own queue for an all-zero
 * GUID, the topic query's queue for a known one; false for an unknown
 * one. */
bool queueOfTopicQuery(PRESPsServiceReaderRW *rw, const MIGRtpsGuid *guid, void **queue) noexcept
{
    // The own queue may be null, and true is still returned. Callers must tell "known, but no
    // queue" from "unknown GUID" by the result and not by the pointer.
    if (guidIsZero(*guid)) {
        *queue = detail::ownQueue(rw);
        return true;
    }
    // A linear search that ends at the first match. Unlike the read walks it does not stop at a
    // topic query without a queue, so a later one can still be found by its GUID.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->topicQueryList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *tq = reinterpret_cast<PRESTopicQuery *>(n);
        if (guidEquals(tq->guid, *guid)) {
            *queue = detail::topicQueryQueue(tq);
            return true;
        }
    }
    return false;
}

} // namespace

// Reads or takes one instance, from the single queue a topic-query GUID names or, with a null
// GUID, from the reader's sources in turn. A keyed instance that none of the consulted queues
// knows makes the call fail with PRES_RETURN_NO_INSTANCE, while a known instance with no matching
// samples succeeds with zero counts.
int32_t PRESPsReader_readOrTakeInstanceI(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                         PRESReturnCode_t *instanceFailReason, void ***dataArray, int32_t *dataCount,
                                         void ***infoArray, int32_t *infoCount, int32_t take, int32_t maxSamples,
                                         const struct PRESInstanceHandle *instanceHandle,
                                         const struct MIGRtpsGuid *topicQueryGuid, int32_t sampleStateMask,
                                         int32_t viewStateMask, int32_t instanceStateMask, int32_t sources,
                                         int32_t queryFilterIndex, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_readOrTakeInstanceI";
    *dataArray = nullptr;
    *infoArray = nullptr;
    // Preset to the general error; the two specific causes below overwrite it. It is not reset on
    // success, so it has meaning only when the result is 0.
    if (instanceFailReason != nullptr) *instanceFailReason = PRES_RETURN_ERROR;
    ReaderAccess access;
    if (!access.enterHeld(reader, true, METHOD, worker)) return 0;
    ReadCall x = makeCall(access.rw, failReason, dataArray, dataCount, infoArray, infoCount, take, maxSamples,
                          sampleStateMask, viewStateMask, instanceStateMask, sources, queryFilterIndex, METHOD, worker);
    x.handle = instanceHandle;
    // An unkeyed reader counts as having its instance from the start. The check after the queues
    // can therefore report a missing instance for keyed readers only.
    x.found = detail::readerIsUnkeyed(access.rw);
    if (!beginRead(x)) return 0;
    void *only = nullptr;
    // The lookup comes after beginRead, which may already have taken arrays, so an unknown GUID
    // has to go through undo too.
    if (topicQueryGuid != nullptr && !queueOfTopicQuery(access.rw, topicQueryGuid, &only)) {
        if (instanceFailReason != nullptr) *instanceFailReason = PRES_RETURN_BAD_PARAMETER;
        PSR_LOG(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_ANY_s, "no such topic query");
        undo(x);
        return 0;
    }
    // Three cases: a named queue is asked alone; a GUID that is known but has no queue asks
    // nothing and counts as no failure; no GUID asks the sources in turn. In the second case a
    // keyed reader ends as "no such instance" below, and an unkeyed one succeeds with no samples.
    const bool ok = only != nullptr             ? askSources(x, only, false)
                    : topicQueryGuid != nullptr ? true
                                                : askSources(x, nullptr, false);
    if (!ok) {
        undo(x);
        return 0;
    }
    // Checked only after the whole walk, because a single collator's NO_INSTANCE proves nothing
    // about the others.
    if (!x.found) {
        PSR_LOG(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_ANY_s, "collator no such instance");
        if (instanceFailReason != nullptr) *instanceFailReason = PRES_RETURN_NO_INSTANCE;
        undo(x);
        return 0;
    }
    endRead(x);
    return 1;
}

int32_t PRESPsReader_readInstance(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                  PRESReturnCode_t *instanceFailReason, void ***dataArray, int32_t *dataCount,
                                  void ***infoArray, int32_t *infoCount, int32_t maxSamples,
                                  const struct PRESInstanceHandle *instanceHandle,
                                  const struct MIGRtpsGuid *topicQueryGuid, int32_t sampleStateMask,
                                  int32_t viewStateMask, int32_t instanceStateMask, struct VRAKWorker *worker) noexcept
{
    return PRESPsReader_readOrTakeInstanceI(reader, failReason, instanceFailReason, dataArray, dataCount, infoArray,
                                            infoCount, 0, maxSamples, instanceHandle, topicQueryGuid, sampleStateMask,
                                            viewStateMask, instanceStateMask, PRES_PS_READER_SOURCE_ALL, -1, worker);
}

int32_t PRESPsReader_takeInstance(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                  PRESReturnCode_t *instanceFailReason, void ***dataArray, int32_t *dataCount,
                                  void ***infoArray, int32_t *infoCount, int32_t maxSamples,
                                  const struct PRESInstanceHandle *instanceHandle,
                                  const struct MIGRtpsGuid *topicQueryGuid, int32_t sampleStateMask,
                                  int32_t viewStateMask, int32_t instanceStateMask, struct VRAKWorker *worker) noexcept
{
    return PRESPsReader_readOrTakeInstanceI(reader, failReason, instanceFailReason, dataArray, dataCount, infoArray,
                                            infoCount, 1, maxSamples, instanceHandle, topicQueryGuid, sampleStateMask,
                                            viewStateMask, instanceStateMask, PRES_PS_READER_SOURCE_ALL, -1, worker);
}

/* ---- Next instance ----------------------------------------------------------------------- */

void PRESPsReader_getNextInstanceHandle(struct PRESPsServiceReaderRW *rw, struct PRESInstanceHandle *next,
                                        const struct PRESInstanceHandle *previous) noexcept
{
    // The output is cleared before anything reads previous, so next and previous must not be the
    // same object. Without an answer from a collator the result stays invalid, which tells the
    // caller there are no more instances.
    memset(next, 0, sizeof(*next));
    next->length = 16;
    next->kind = PRES_INSTANCE_HANDLE_KIND_NONE;
    // Each collator offers its own successor of previous, and the smallest offer is kept. This
    // merges the collators into one order, in which an instance held by several of them appears
    // once.
    auto consider = [&](PRESCstReaderCollator *collator) {
        PRESInstanceHandle answer;
        PRESCstReaderCollator_getNextInstanceHandle(collator, &answer, previous);
        if (!handleIsValid(answer)) return;
        // Shorter lengths come first, then the key hash byte by byte. A length of 8 beats 16; at
        // equal length a hash starting 01 beats one starting 02. Two valid handles of length 0 do
        // not replace each other, so the first one stays.
        const bool better = !handleIsValid(*next) || answer.length < next->length ||
                            (answer.length == next->length && answer.length != 0 &&
                             memcmp(answer.keyHash, next->keyHash, sizeof(answer.keyHash)) < 0);
        if (better) *next = answer;
    };
    // An unkeyed reader has no collator to ask, so the handle calls are of use to keyed readers
    // only.
    if (rw->collator != nullptr) consider(rw->collator);
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->topicQueryList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *tq = reinterpret_cast<PRESTopicQuery *>(n);
        // The walk ends at the first topic query without a collator, matching the walk in
        // askSources. Both must cover the same queues, or a handle could be offered that the read
        // then does not reach.
        if (tq->collator == nullptr) break;
        consider(tq->collator);
    }
}

// Reads or takes the first instance after previousHandle that has matching samples. Instances
// without any are passed over, so a success with zero counts means no later instance has something
// to give.
int32_t PRESPsReader_readOrTakeNextInstanceI(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                             void ***dataArray, int32_t *dataCount, void ***infoArray,
                                             int32_t *infoCount, int32_t take, int32_t maxSamples,
                                             const struct PRESInstanceHandle *previousHandle, int32_t sampleStateMask,
                                             int32_t viewStateMask, int32_t instanceStateMask, int32_t sources,
                                             int32_t queryFilterIndex, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_readOrTakeNextInstanceI";
    *dataArray = nullptr;
    *infoArray = nullptr;
    ReaderAccess access;
    if (!access.enterHeld(reader, true, METHOD, worker)) return 0;
    ReadCall x = makeCall(access.rw, failReason, dataArray, dataCount, infoArray, infoCount, take, maxSamples,
                          sampleStateMask, viewStateMask, instanceStateMask, sources, queryFilterIndex, METHOD, worker);
    if (!beginRead(x)) return 0;
    if (detail::readerIsUnkeyed(access.rw)) {
        // No successor is searched for here: the previous handle itself goes to the queue, which
        // answers the nil handle only. A null previousHandle makes this a plain read, since
        // askQueue then takes the branch without a handle.
        x.handle = previousHandle;
        if (!askSources(x, nullptr, false)) {
            undo(x);
            return 0;
        }
        endRead(x);
        return 1;
    }
    PRESInstanceHandle candidate;
    PRESPsReader_getNextInstanceHandle(access.rw, &candidate, previousHandle);
    // With instances A, B and C in order and nothing matching in A, the first round adds nothing,
    // the second loans from B, and the loop ends without reading C. A result therefore holds
    // samples of one instance.
    while (handleIsValid(candidate) && *dataCount == 0) {
        // Points at the loop variable, so the handle follows when candidate is replaced. The found
        // flag is not consulted in this function, as a candidate may be known to just one of the
        // queues.
        x.handle = &candidate;
        if (!askSources(x, nullptr, false)) {
            undo(x);
            return 0;
        }
        // The copy is needed because PRESPsReader_getNextInstanceHandle clears its output first;
        // passing candidate as both arguments would wipe the previous handle before it is used.
        const PRESInstanceHandle current = candidate;
        PRESPsReader_getNextInstanceHandle(access.rw, &candidate, &current);
    }
    // Also reached when no instance had samples, in which case it returns the arrays that
    // beginRead took.
    endRead(x);
    return 1;
}

int32_t PRESPsReader_readNextInstance(struct PRESPsReader *reader, PRESReturnCode_t *failReason, void ***dataArray,
                                      int32_t *dataCount, void ***infoArray, int32_t *infoCount, int32_t maxSamples,
                                      const struct PRESInstanceHandle *previousHandle, int32_t sampleStateMask,
                                      int32_t viewStateMask, int32_t instanceStateMask,
                                      struct VRAKWorker *worker) noexcept
{
    return PRESPsReader_readOrTakeNextInstanceI(reader, failReason, dataArray, dataCount, infoArray, infoCount, 0,
                                                maxSamples, previousHandle, sampleStateMask, viewStateMask,
                                                instanceStateMask, PRES_PS_READER_SOURCE_ALL, -1, worker);
}

int32_t PRESPsReader_takeNextInstance(struct PRESPsReader *reader, PRESReturnCode_t *failReason, void ***dataArray,
                                      int32_t *dataCount, void ***infoArray, int32_t *infoCount, int32_t maxSamples,
                                      const struct PRESInstanceHandle *previousHandle, int32_t sampleStateMask,
                                      int32_t viewStateMask, int32_t instanceStateMask,
                                      struct VRAKWorker *worker) noexcept
{
    return PRESPsReader_readOrTakeNextInstanceI(reader, failReason, dataArray, dataCount, infoArray, infoCount, 1,
                                                maxSamples, previousHandle, sampleStateMask, viewStateMask,
                                                instanceStateMask, PRES_PS_READER_SOURCE_ALL, -1, worker);
}

/* ---- Next sample ------------------------------------------------------------------------- */

namespace {

/* The unkeyed queue's next NOT_READ sample, copied out; its loan goes back
 * at once. */
int32_t queueNextSample(PRESPsServiceReaderRW *rw, PRESPsReaderQueue *queue, int32_t *found, void *sample,
                        PRESSampleInfo *info, int32_t take, uint32_t *readState, uint32_t *queryStates,
                        VRAKWorker *worker) noexcept
{
    // The arrays are local and start null, so the queue supplies its own pair. It is returned
    // below and does not reach the caller.
    void **data = nullptr;
    void **infos = nullptr;
    int32_t dataCount = 0;
    int32_t infoCount = 0;
    PRESReturnCode_t returnCode = PRES_RETURN_OK;
    // A maximum of 1 and the NOT_READ sample state, which makes repeated calls step through the
    // samples one at a time.
    const PRESPsReaderQueueReadSelection next = {1,       PRES_SAMPLE_STATE_NOT_READ, -1, -1, -1,
                                                 nullptr, PRES_READ_INFO_ALL};
    int32_t ok = take ? PRESPsReaderQueue_take(queue, &returnCode, &data, &dataCount, &infos, &infoCount, &next,
                                               readState, queryStates, worker)
                      : PRESPsReaderQueue_read(queue, &returnCode, &data, &dataCount, &infos, &infoCount, &next,
                                               readState, queryStates, worker);
    if (ok && infoCount > 0) {
        // The queue's info entry is a PRESLoanedSampleInfo wrapping the information the caller
        // gets, so just its inner info is copied out.
        const auto *loaned = static_cast<const PRESLoanedSampleInfo *>(infos[0]);
        const PRESTypePlugin *plugin = rw->typePlugin;
        // A sample without valid data skips the data copy: the caller gets its information and the
        // sample buffer stays as it was. With valid data, a missing plugin or copy function is a
        // failure like a failed copy, and found stays 0.
        if (loaned->info.validData && (plugin == nullptr || plugin->copySample == nullptr ||
                                       !plugin->copySample(rw->typePluginEndpointData, sample, data[0]))) {
            ok = 0;
        } else if (PRESSampleInfo_copy(info, &loaned->info) == nullptr) {
            ok = 0;
        } else {
            *found = 1;
        }
    }
    // Depends on the count and not on ok, so the loan goes back after a failed copy too. It must
    // follow the copying, which reads the loaned sample, and precede the return of the arrays,
    // which it reads.
    if (infoCount > 0) PRESPsReaderQueue_finish(queue, infos, infoCount, readState, queryStates, worker);
    if (data != nullptr || infos != nullptr) PRESPsReaderQueue_returnSampleArrays(queue, &infos, &data);
    return ok;
}

const char *nextSampleText(bool unkeyed, int32_t take) noexcept
{
    if (unkeyed) return take ? "queue takeNextSample" : "queue readNextSample";
    return take ? "collator takeNextSample" : "collator readNextSample";
}

} // namespace

// Copies out one sample, so the caller has nothing to finish. The own queue is asked first, then
// the topic queries until one has a sample. Finding none is still a success: the result is 1 and
// found is 0, so callers must check both.
int32_t PRESPsReader_readOrTakeNextSampleI(struct PRESPsReader *reader, int32_t *found, void *sample,
                                           struct PRESSampleInfo *info, int32_t take,
                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_readOrTakeNextSampleI";
    *found = 0;
    ReaderAccess access;
    if (!access.enterHeld(reader, true, METHOD, worker)) return 0;
    PRESPsServiceReaderRW *rw = access.rw;
    const bool unkeyed = detail::readerIsUnkeyed(rw);
    uint32_t readState = 0;
    uint32_t queryStates[PRES_PS_READER_QUERY_STATE_WORDS];
    queryStates[0] = 0;
    // Hides the two queue types behind one call. The state changes of successive queues gather in
    // the shared variables, and a failure is logged here, so the callers below just return.
    auto ask = [&](void *queue) {
        const int32_t ok =
            unkeyed ? queueNextSample(rw, static_cast<PRESPsReaderQueue *>(queue), found, sample, info, take,
                                      &readState, queryStates, worker)
                    : PRESCstReaderCollator_readOrTakeNextSample(static_cast<PRESCstReaderCollator *>(queue), found,
                                                                 sample, info, take, &readState, queryStates, worker);
        if (!ok) PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, nextSampleText(unkeyed, take));
        return ok != 0;
    };
    void *own = detail::ownQueue(rw);
    if (own != nullptr && !ask(own)) return 0;
    // The test on found stops the walk as soon as a queue has delivered. Asking a further one
    // would overwrite the caller's sample and lose the first.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->topicQueryList); n != nullptr && *found == 0;
         n = VRAKInlineListNode_getNext(n)) {
        void *queue = detail::topicQueryQueue(reinterpret_cast<PRESTopicQuery *>(n));
        if (queue == nullptr) break;
        if (!ask(queue)) return 0;
    }
    detail::afterAccess(rw, readState, queryStates, worker);
    return 1;
}

int32_t PRESPsReader_readNextSample(struct PRESPsReader *reader, int32_t *found, void *sample,
                                    struct PRESSampleInfo *info, struct VRAKWorker *worker) noexcept
{
    return PRESPsReader_readOrTakeNextSampleI(reader, found, sample, info, 0, worker);
}

int32_t PRESPsReader_takeNextSample(struct PRESPsReader *reader, int32_t *found, void *sample,
                                    struct PRESSampleInfo *info, struct VRAKWorker *worker) noexcept
{
    return PRESPsReader_readOrTakeNextSampleI(reader, found, sample, info, 1, worker);
}

/* ---- Key --------------------------------------------------------------------------------- */

namespace {

// Only the bits under PRES_PS_ENTITY_KIND_MASK count. For a kind not listed, PRESPsReader_getKey
// returns success without writing the key.
bool isKeyedKind(uint32_t objectId) noexcept
{
    switch (objectId & PRES_PS_ENTITY_KIND_MASK) {
    case 2:
    case 7:
    case 11:
    case 14:
    case 61: return true;
    default: return false;
    }
}

} // namespace

// Looks an instance's key up in the own collator and then in those of the topic queries, and stops
// at the first that knows it. No samples are loaned and no read state is gathered, so there is no
// post-access step.
int32_t PRESPsReader_getKey(struct PRESPsReader *reader, PRESReturnCode_t *failReason, void *key,
                            const struct PRESInstanceHandle *instanceHandle, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_getKey";
    // Preset, so that the early failures below need no code of their own. It keeps this value on
    // success as well, so it has meaning only when the result is 0.
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    ReaderAccess access;
    if (!access.enterHeld(reader, true, METHOD, worker)) return 0;
    PRESPsServiceReaderRW *rw = access.rw;
    if (!isKeyedKind(reader->guid.objectId)) return 1;
    // A type plugin that is missing or has no getKeyKind counts as key kind 0.
    const int32_t keyKind =
        rw->typePlugin != nullptr && rw->typePlugin->getKeyKind != nullptr ? rw->typePlugin->getKeyKind() : 0;
    if (keyKind != PRES_TYPEPLUGIN_GUID_KEY && keyKind != PRES_TYPEPLUGIN_USER_KEY) return 0;
    // The key kind is the same for the whole reader, so it picks one of the two collator calls for
    // all the collators asked.
    auto get = [&](PRESCstReaderCollator *collator, int32_t *code) {
        return keyKind == PRES_TYPEPLUGIN_GUID_KEY ? PRESCstReaderCollator_getKeyX(collator, code, key, instanceHandle)
                                                   : PRESCstReaderCollator_getKey(collator, code, key, instanceHandle);
    };
    int32_t code = 0;
    if (rw->collator != nullptr) {
        if (get(rw->collator, &code)) return 1;
        // Only "no such instance" lets the search go on. Another code is a real failure and ends
        // the call with the preset general error.
        if (code != PRES_CST_READER_COLLATOR_GET_KEY_NO_INSTANCE) return 0;
    }
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->topicQueryList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *tq = reinterpret_cast<PRESTopicQuery *>(n);
        if (tq->collator == nullptr) break;
        // Reset for each collator, so that an earlier "no such instance" code cannot be taken for
        // this one's answer if the call leaves the code unset.
        code = 0;
        if (get(tq->collator, &code)) return 1;
        if (code != PRES_CST_READER_COLLATOR_GET_KEY_NO_INSTANCE) return 0;
    }
    PSR_LOG(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "collator getKey no instance");
    // Reached only when none of the collators asked knew the instance, which is what sets this
    // failure apart from the general one.
    if (failReason != nullptr) *failReason = PRES_RETURN_NO_INSTANCE;
    return 0;
}

/* ---- Finish ------------------------------------------------------------------------------ */

void PRESPsReader_finish(struct PRESPsReader *reader, void **dataArray, void **infoArray, int32_t count,
                         int32_t retryCommit, struct VRAKWorker *worker) noexcept
{
    ReaderAccess access;
    // The result tells whether the reader is alive, not whether the record is there. A reader that
    // is no longer alive but still has its record must go on to return its arrays.
    const bool alive = access.enterHeld(reader, true, FINISH_METHOD, worker, true);
    if (access.rw == nullptr) return;
    finishIn(access.rw, alive, dataArray, infoArray, count, retryCommit, worker);
}

namespace {

/* Each taken sample with its information to visit, in the order taken;
 * the count visited. */
int32_t visitTaken(void **data, int32_t dataCount, void **infos, int32_t infoCount, PRESPsReaderSampleVisitor visit,
                   void *context, VRAKWorker *worker) noexcept
{
    // The smaller count guards both arrays: with 3 data entries and 2 infos, 2 samples are
    // visited.
    const int32_t count = dataCount < infoCount ? dataCount : infoCount;
    for (int32_t i = 0; i < count; ++i) {
        // The cast works only while each info entry begins with its PRESSampleInfo, so that member
        // has to stay first in what the queues hand out.
        visit(context, data[i], static_cast<const PRESSampleInfo *>(infos[i]), worker);
    }
    return count;
}

} // namespace

// Takes up to maxSamples samples, shows them to the visitor and gives the loans back before it
// returns, so the visitor must not keep the pointers. The result is the number visited, 0 when
// there was nothing to take, or -1 when the reader could not be used or the take failed.
int32_t PRESPsReader_takeAndVisit(struct PRESPsReader *reader, PRESReturnCode_t *failReason, int32_t maxSamples,
                                  int32_t infoContent, PRESPsReaderSampleVisitor visit, void *context,
                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_takeAndVisit";
    void **data = nullptr;
    void **infos = nullptr;
    int32_t dataCount = 0;
    int32_t infoCount = 0;
    ReaderAccess access;
    // True when this worker already holds the reader's area, as in a listener. That area belongs
    // to the outer call, so it is neither entered a second time nor released here.
    const bool inListener = access.enterIfHeld(reader, worker);
    /* Outside a listener of this reader the area is not held over the
     * visits: the take and the finish each enter it. */
    if (inListener ? !access.checkAlive(METHOD, worker, false) : !access.enter(reader, true, METHOD, worker)) {
        return -1;
    }
    ReadCall x = makeCall(access.rw, failReason, &data, &dataCount, &infos, &infoCount, 1, maxSamples, -1, -1, -1,
                          PRES_PS_READER_SOURCE_ALL, -1, METHOD, worker);
    // Replaces the full content set by makeCall, so a caller can ask for less information per
    // sample.
    x.selection.infoContent = infoContent;
    const bool taken = readIn(x);
    // Released after a failed take too, and before the visits, so visitors run without the area
    // held. The call record is not used past this point, as its reader record belongs to the
    // access.
    if (!inListener) access.release();
    if (!taken) return -1;
    const int32_t count = visitTaken(data, dataCount, infos, infoCount, visit, context, worker);
    // Without an array pair there are no loans to finish.
    if (data == nullptr) return count;
    if (!inListener) {
        // Enters the area afresh and checks the reader again, since it may have changed while the
        // visits ran outside the area.
        PRESPsReader_finish(reader, data, infos, dataCount, 0, worker);
        return count;
    }
    /* A visit may have deleted the reader: the finish's own check. */
    const bool alive = access.checkAlive(FINISH_METHOD, worker, true);
    // The record can be gone altogether after the check, and then there is nowhere to return the
    // arrays to. If it is still there but the reader is not alive, finishIn returns just the
    // arrays.
    if (access.rw != nullptr) finishIn(access.rw, alive, data, infos, dataCount, 0, worker);
    return count;
}

int32_t PRESPsReader_takeAll(struct PRESPsReader *reader, PRESPsReaderSampleVisitor visit, void *context,
                             struct VRAKWorker *worker) noexcept
{
    // Receives the take's fail reason, which is then dropped; the caller learns only success or
    // failure.
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // A single take, not a loop: -1 becomes the reader's maxSamplesPerRead, so with a limit of 100
    // and 250 samples waiting, at most 100 are visited. An empty reader gives 0 >= 0 and thus 1;
    // only the -1 of a failed take gives 0.
    return PRESPsReader_takeAndVisit(reader, &reason, -1, PRES_READ_INFO_ALL, visit, context, worker) >= 0 ? 1 : 0;
}
