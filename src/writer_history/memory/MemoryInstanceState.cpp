/* Instance-state responses of the in-memory history: which instances
 * became alive, disposed or unregistered in a session after a given SN.
 *
 * The state lists hold their instances in the order of their last state
 * change, so a walk from the most recent end stops at the first instance
 * not changed after the SN. Each element's key-hash reference points at
 * the instance's own key hash: the sequences neither allocate nor free
 * optional members.
 */
#include <string.h>

#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

/* The instance of a node of a state list, or of a disposed or unregistered
 * list in time order (byTime). */
inline struct WriterHistoryMemoryKeyedEntry *whStateInstanceOf(struct VRAKInlineListNode *node, bool byTime) noexcept
{
    // An instance is linked through two different nodes, so byTime has to match the list the node
    // was reached through. The wrong conversion would give a pointer that is not the instance.
    return byTime ? WriterHistoryMemoryKeyedEntry_ofAutopurgeNode(node)
                  : WriterHistoryMemoryKeyedEntry_ofStateNode(node);
}

/* The SN of the instance's last state change in the session (zero when
 * unknown). */
struct VRAKSequenceNumber whStateUpdateSn(const struct WriterHistoryMemoryKeyedEntry *instance,
                                          int32_t sessionId) noexcept
{
    // Zero doubles as "no change known here": whStateCollect passes over such instances. The
    // session id indexes updateData unchecked, so callers must have validated it first.
    const struct VRAKSequenceNumber zero = {0, 0};
    return instance->updateData != nullptr ? instance->updateData[sessionId].sn : zero;
}

/* The update time in the response's 32-bit form. */
void whStateSetTime(ZEPH_WriterHistory_InstanceUpdateData *data, const struct ORXNtpTime &time) noexcept
{
    // Seconds too large for 32 bits saturate. The pair written here shares its seconds with the
    // one in the next branch, and only the last bit of the fraction tells them apart.
    if (time.sec >= 0xFFFFFFFFll) {
        data->timeSeconds = -1;
        data->timeFraction = 0xFFFFFFFEu;
    } else if (time.sec == -1 && (time.frac == 0 || time.frac == 0xFFFFFFFFu)) {
        // Two spellings of second -1, with fraction 0 or all ones, collapse into one pair.
        data->timeSeconds = -1;
        data->timeFraction = 0xFFFFFFFFu;
    } else {
        // The cast keeps the low 32 bits, so 3000000000 is stored as -1294967296, and a reader
        // that takes the field as unsigned gets the original seconds back.
        data->timeSeconds = (int32_t)time.sec;
        data->timeFraction = time.frac;
    }
}

/* A sequence of n elements from the sequence pool, or null (logged). */
ZEPH_WriterHistory_InstanceUpdateDataSeq *whStateTakeSequence(struct WriterHistoryMemory *history, int32_t n,
                                                              const char *method) noexcept
{
    auto *sequence =
        (ZEPH_WriterHistory_InstanceUpdateDataSeq *)VRAKFastBufferPool_getBuffer(history->instanceUpdateDataSeqPool);
    if (sequence == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s\n",
                                        "Buffer for sequence of instance state update data");
        return nullptr;
    }
    // A pooled record may come without ever having been a sequence. The magic number tells the two
    // cases apart, so initialization runs only where it is missing.
    if (sequence->init_magic != ORX_XCDR_SEQUENCE_MAGIC_NUMBER) {
        memset(sequence, 0, sizeof(*sequence));
        ZEPH_WriterHistory_InstanceUpdateDataSeq_initialize(sequence);
    }
    // The deallocation flags are zero because keyHash will point into an instance; freeing it
    // along with the element would release memory the sequence does not own.
    const struct TypeAllocationParams allocation = {0, 0, 1};
    const struct TypeDeallocationParams deallocation = {0, 0};
    // The order matters: the parameters are in place before set_maximum creates elements, and the
    // capacity is raised before the length. The element buffer grows only if it holds fewer than
    // n.
    if (!ZEPH_WriterHistory_InstanceUpdateDataSeq_set_element_allocation_params(sequence, &allocation) ||
        !ZEPH_WriterHistory_InstanceUpdateDataSeq_set_element_deallocation_params(sequence, &deallocation) ||
        (ZEPH_WriterHistory_InstanceUpdateDataSeq_get_maximum(sequence) < n &&
         !ZEPH_WriterHistory_InstanceUpdateDataSeq_set_maximum(sequence, n)) ||
        !ZEPH_WriterHistory_InstanceUpdateDataSeq_set_length(sequence, n)) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                        "Buffer for instance state update data sequence(%d elements: %zu bytes)\n", n,
                                        (size_t)n * sizeof(ZEPH_WriterHistory_InstanceUpdateData));
        // No key hash has been filled in yet, so there is nothing to detach. The element buffer
        // goes first and the record last, since the pool may give the record to another taker.
        ZEPH_WriterHistory_InstanceUpdateDataSeq_set_length(sequence, 0);
        ZEPH_WriterHistory_InstanceUpdateDataSeq_finalize(sequence);
        VRAKFastBufferPool_returnBuffer(history->instanceUpdateDataSeqPool, sequence);
        return nullptr;
    }
    return sequence;
}

/* A sequence back to its pool: its elements forget the borrowed key
 * hashes and its element buffer is freed (the pool may hand its records
 * out cleared, which would lose a buffer kept in them). */
void whStateReturnSequence(struct WriterHistoryMemory *history,
                           ZEPH_WriterHistory_InstanceUpdateDataSeq *sequence) noexcept
{
    // Null is normal here: a response has no sequence for a state without changes, or for one not
    // reached before a failure.
    if (sequence == nullptr) return;
    const int32_t length = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(sequence);
    for (int32_t i = 0; i < length; ++i) {
        ZEPH_WriterHistory_InstanceUpdateData *data =
            ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(sequence, i);
        // The key hash belongs to the instance, so the element drops its pointer before finalize
        // gets to see it.
        if (data != nullptr) data->keyHash = nullptr;
    }
    ZEPH_WriterHistory_InstanceUpdateDataSeq_set_length(sequence, 0);
    ZEPH_WriterHistory_InstanceUpdateDataSeq_finalize(sequence);
    VRAKFastBufferPool_returnBuffer(history->instanceUpdateDataSeqPool, sequence);
}

/* The instances of the list changed after sn in the session: 1 with *out
 * (null when none), or 0 (logged). */
int32_t whStateCollect(struct WriterHistoryMemory *history, struct VRAKInlineList *list, int listKind,
                       const struct VRAKSequenceNumber &sn, int32_t sessionId,
                       ZEPH_WriterHistory_InstanceUpdateDataSeq **out, const char *method) noexcept
{
    // Derived from the list's address rather than listKind, because disposed and unregistered
    // instances can each arrive through either of two lists.
    const bool byTime = list == &history->disposedInstancesBySn || list == &history->unregisteredInstancesBySn;
    *out = nullptr;
    // The first pass walks back from the newest change to count matches and find where they begin;
    // the second fills a sequence of exactly that size, oldest first.
    int32_t count = 0;
    struct VRAKInlineListNode *stop = nullptr;
    for (struct VRAKInlineListNode *node = VRAKInlineList_getLast(list); node != nullptr;
         node = VRAKInlineListNode_getPrev(node)) {
        const struct VRAKSequenceNumber updated = whStateUpdateSn(whStateInstanceOf(node, byTime), sessionId);
        // An instance without an SN in this session says nothing about where the older ones start,
        // so it is skipped instead of ending the walk.
        if (updated.high == 0 && updated.low == 0) continue;
        // With SNs 3, 5, 0, 8, 9 in list order and sn 5, the walk counts 9 and 8, skips 0 and
        // stops at 5, giving a count of 2.
        if (VRAKSequenceNumber_compareValues(&updated, &sn) <= 0) {
            stop = node;
            break;
        }
        ++count;
    }
    // Success with *out still null; no sequence is taken from the pool.
    if (count == 0) return 1;
    ZEPH_WriterHistory_InstanceUpdateDataSeq *sequence = whStateTakeSequence(history, count, method);
    if (sequence == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s\n",
                                        "instance state update data sequence");
        return 0;
    }
    int32_t i = 0;
    // A null stop means the walk reached the front, so filling starts at the first node. The check
    // on i keeps writes within the counted length.
    for (struct VRAKInlineListNode *node = stop != nullptr ? VRAKInlineListNode_getNext(stop)
                                                           : VRAKInlineList_getFirst(list);
         node != nullptr && i < count; node = VRAKInlineListNode_getNext(node)) {
        struct WriterHistoryMemoryKeyedEntry *instance = whStateInstanceOf(node, byTime);
        const struct VRAKSequenceNumber updated = whStateUpdateSn(instance, sessionId);
        // Drops the zero-SN instances the first pass skipped: in the example above, filling starts
        // after 5, passes over 0 and writes 8, then 9.
        if (VRAKSequenceNumber_compareValues(&updated, &sn) <= 0) continue;
        ZEPH_WriterHistory_InstanceUpdateData *data =
            ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(sequence, i++);
        // Borrowed, not copied: the element is valid only while the instance exists.
        data->keyHash = (ZEPH_WriterHistory_KeyHashValue *)instance->keyHash.value;
        data->snHigh = updated.high;
        data->snLow = updated.low;
        whStateSetTime(data, listKind == 1   ? instance->disposeTime
                             : listKind == 2 ? instance->unregisterTime
                                             : instance->lastUpdateTime);
    }
    *out = sequence;
    return 1;
}

} // namespace

// Also takes a half-built response, which is how createInstanceStateResponseSample cleans up after
// a failure. The sequences go back before the response, whose record holds the only pointers to
// them. A null argument or absent pool counts as success with nothing done.
int32_t WriterHistoryMemoryPlugin_returnInstanceStateResponseSample(
    struct ZEPH_WriterHistory_Plugin *, struct WriterHistoryMemory *history,
    ZEPH_WriterHistory_InstanceStateDataResponse *response, struct VRAKWorker *) ORX_NOEXCEPT
{
    if (history == nullptr || response == nullptr || history->instanceStateResponsePool == nullptr) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    whStateReturnSequence(history, response->aliveInstances);
    whStateReturnSequence(history, response->disposedInstances);
    whStateReturnSequence(history, response->unregisteredInstances);
    response->aliveInstances = nullptr;
    response->disposedInstances = nullptr;
    response->unregisteredInstances = nullptr;
    VRAKFastBufferPool_returnBuffer(history->instanceStateResponsePool, response);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Checks the request against the session's SNs, picks the SN to start from, then collects the
// alive, disposed and unregistered instances in turn. *response stays null unless everything
// succeeds; the result is handed back through returnInstanceStateResponseSample.
int32_t WriterHistoryMemoryPlugin_createInstanceStateResponseSample(
    struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history,
    ZEPH_WriterHistory_InstanceStateDataResponse **response, const struct VRAKSequenceNumber *requested,
    int32_t sessionId, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_createInstanceStateResponseSample";
    *response = nullptr;
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, sessionId);
    if (session == nullptr || requested == nullptr || history->instanceStateResponsePool == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    // The highest SN is the counter minus one, with a borrow across the halves: (1, 0) becomes (0,
    // 4294967295). The test sees low before the decrement.
    struct VRAKSequenceNumber highest = *session->snCounter;
    if (highest.low-- == 0) --highest.high;
    // A request equal to the highest SN passes: with the counter at 11, 10 is accepted and 11 is
    // refused.
    if (VRAKSequenceNumber_compareValues(requested, &highest) > 0) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(
            ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
            "Request Transition SN (%d, %u) on session %d is larger than the DataWriter's highest SN (%d, %u)\n",
            requested->high, requested->low, sessionId, highest.high, highest.low);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    struct VRAKSequenceNumber sn = *requested;
    bool full = false;
    const struct VRAKSequenceNumber &oldest = session->oldestTransitionSn;
    // A zero oldest SN means no limit applies. With oldest 40, a request for 25 restarts from zero
    // and is marked full, while a request for 40 stays incremental.
    if ((oldest.high != 0 || oldest.low != 0) && VRAKSequenceNumber_compareValues(&sn, &oldest) < 0) {
        sn.high = 0;
        sn.low = 0;
        full = true;
    }
    auto *made = (ZEPH_WriterHistory_InstanceStateDataResponse *)VRAKFastBufferPool_getBuffer(
        history->instanceStateResponsePool);
    if (made == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        "Instance state data response sample (need %zu bytes)\n",
                                        sizeof(ZEPH_WriterHistory_InstanceStateDataResponse));
        return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    }
    // Clearing matters for the failure path, which releases whatever sequences the response points
    // at.
    memset(made, 0, sizeof(*made));
    const bool bySn = WriterHistoryMemoryPlugin_keepsTimeOrderedLists(history) != 0;
    struct Part {
        struct VRAKInlineList *list;
        ZEPH_WriterHistory_InstanceUpdateDataSeq **target;
        const char *failure;
    };
    // The position in this array is passed to whStateCollect as listKind and selects the time
    // reported there, so the order must stay alive, disposed, unregistered.
    const Part parts[3] = {
        {&history->aliveInstances, &made->aliveInstances, "alive instances changed since SN (%d, %u) on session %d\n"},
        {bySn ? &history->disposedInstancesBySn : &history->disposedInstances, &made->disposedInstances,
         "disposed instances changed since SN (%d, %u) on session %d\n"},
        {bySn ? &history->unregisteredInstancesBySn : &history->unregisteredInstances, &made->unregisteredInstances,
         "unregistered instances changed since SN (%d, %u) on session %d\n"},
    };
    for (int kind = 0; kind < 3; ++kind) {
        if (VRAKInlineList_getFirst(parts[kind].list) == nullptr) continue;
        if (!whStateCollect(history, parts[kind].list, kind, sn, sessionId, parts[kind].target, METHOD_NAME)) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                            parts[kind].failure, sn.high, sn.low, sessionId);
            // Releases the sequences of earlier kinds too; the failing kind's target is null
            // because whStateCollect resets it on entry.
            WriterHistoryMemoryPlugin_returnInstanceStateResponseSample(plugin, history, made, worker);
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    made->fullResponse = full ? 1 : 0;
    *response = made;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
