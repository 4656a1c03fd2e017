/* Lifespan, keep duration, and making room in a full in-memory history.
 *
 * The drop operations tell three outcomes apart: room was made (0); the
 * history is full of samples that are still needed (3, "writer history
 * full"); the history holds reclaimable samples the call could not drop
 * (103, "loaned entry"), so the caller may wait and retry. Samples dropped
 * before a limit proved unreachable stay dropped.
 *
 * Every walk goes over the entries oldest first, taking the successor
 * before an entry is handled, and never removes an end-of-coherent-set
 * marker (it holds no sample of the count). In a history that is not
 * multi-pass (one session, no application acknowledgement) a walk over
 * reclaimable entries stops at the first one that is not: nothing after it
 * can be reclaimable either.
 */
#include <string.h>

#include "writer_history/common/WriterHistoryLogTemplates.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/memory/MemoryPlugin_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

// Identity is tested before null, so two null pointers count as the same instance: an entry
// without an instance matches a call that has no written instance. Two different records still
// match when their key hashes compare equal.
inline bool whDropSameInstance(const struct WriterHistoryMemoryKeyedEntry *a,
                               const struct WriterHistoryMemoryKeyedEntry *b) noexcept
{
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return WriterHistoryMemoryPlugin_compareKeyHash(&a->keyHash, &b->keyHash) == 0;
}

/* What a walk does with one entry. */
struct WhDropAction {
    enum Kind { Skip, Whole, Leading } kind;
    // Handed on unchanged as the purge argument of removeEntry. It is read for Whole actions; a
    // Leading action leaves it at 0 because it takes samples out of an entry that stays.
    int32_t purge;
    int32_t count; /* Leading: samples taken from the front */
};

/* One drop call's state: the count it started from and what it needs. */
struct WhDropCall {
    struct ZEPH_WriterHistory_Plugin *plugin;
    struct WriterHistoryMemory *history;
    // The samples this call must free. dropSamples lowers it when it trims the group being added,
    // because that gain is booked here and not through freed().
    int32_t needed;
    // entryCount as it stood when the call began. Progress is the difference from it, so whatever
    // lowers entryCount later counts, whichever step did it: with 10 at the start and 7 now,
    // freed() is 3.
    int32_t startCount;
    struct VRAKWorker *worker;
    // Set with application acknowledgement or more than one session. A reclaimable entry may then
    // sit behind one that is not, so a walk has to skip the held entry and carry on.
    bool multiPass;
    /* A batch drop makes room in one session instead: until it holds fewer
     * samples than its limit. */
    const struct WriterHistorySession *session = nullptr;
    // A negative limit means the session has no bound, and enough() then holds at once.
    int32_t sessionLimit = -1;
    int32_t freed() const noexcept { return startCount - history->entryCount; }
    // Inside a walk over a sample need this is at least 1, because the loop asks enough() before
    // each entry. In a session drop needed is 0 and the figure says nothing useful, which is why
    // those drops use Whole actions and no Leading ones.
    int32_t stillNeeded() const noexcept { return needed - freed(); }
    bool enough() const noexcept
    {
        // With a session set, the sample need is ignored and the test is strict: at a limit of 32
        // a session holding 32 is still full, and one holding 31 has room for one more.
        if (session != nullptr) return sessionLimit < 0 || session->sampleCount < sessionLimit;
        return freed() >= needed;
    }
};

const char *const kDropMethod = "WriterHistoryMemoryPlugin_dropSamples";

/* Removes as the action says; 0, or 2 (logged). Unacknowledged samples
 * dropped to make room are counted in the statistics. */
int32_t whDropApply(WhDropCall &call, struct WriterHistoryMemoryEntry *entry, const WhDropAction &action) noexcept
{
    struct WriterHistoryMemory *history = call.history;
    // Read before anything is removed, since the entry may be gone or changed afterwards. It
    // decides whether the removed samples go into the replaced-unacknowledged statistic.
    const bool held = !WriterHistoryMemoryPlugin_isEntryReclaimable(entry);
    // The entry survives this branch and loses action.count samples from its front. The caller's
    // decision has to keep that count between 1 and the samples the entry holds.
    if (action.kind == WhDropAction::Leading) {
        if (WriterHistoryMemoryPlugin_removeSampleFromGroupEntry(call.plugin, history, entry, action.count, nullptr,
                                                                 call.worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kDropMethod, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                            "Virtual sample from group entry");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        if (held && history->statistics != nullptr)
            history->statistics->replacedUnackedSampleCount += (uint64_t)action.count;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    // Copied out for the statistic below, because the entry must not be read once removeEntry has
    // run.
    const int32_t samples = entry->sampleCount;
    if (history->removeEntry(call.plugin, nullptr, history, entry, action.purge, 1, call.worker) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, kDropMethod, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                        "Virtual sample");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Counts samples and not entries, so replacing one unacknowledged batch of 5 adds 5. The
    // counter moves only after the removal succeeded, and a history without statistics skips it.
    if (held && history->statistics != nullptr) history->statistics->replacedUnackedSampleCount += (uint64_t)samples;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* A walk over the history's entries (or, with `instance`, over that
 * instance's). `decide` says what to do with each entry it reaches. 0 when
 * enough was freed, 1 when the walk ended without, 2 on failure. */
template <typename Decide>
int32_t whDropWalk(WhDropCall &call, bool reclaimableOnly, struct WriterHistoryMemoryKeyedEntry *instance,
                   Decide decide) noexcept
{
    // An entry is linked through two different nodes, one for the history's list and one for its
    // instance's list. The list chosen here and the conversion from node to entry in the loop must
    // agree, or the computed entry address would be wrong.
    struct WriterHistoryMemoryLink *node =
        WriterHistoryMemoryLinkList_first(instance != nullptr ? &instance->entryList : &call.history->entryList);
    // The need is checked before each entry, so a call that is already satisfied removes nothing
    // and a walk stops as soon as the last removal was enough.
    while (node != nullptr && !call.enough()) {
        struct WriterHistoryMemoryLink *next = WriterHistoryMemoryLink_next(node);
        struct WriterHistoryMemoryEntry *entry = instance != nullptr ? WriterHistoryMemoryEntry_ofInstanceNode(node)
                                                                     : WriterHistoryMemoryEntry_ofHistoryNode(node);
        node = next;
        if (entry->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) continue;
        if (reclaimableOnly && !WriterHistoryMemoryPlugin_isEntryReclaimable(entry)) {
            if (call.multiPass) continue;
            break;
        }
        // The decision is made per entry and right before it is applied, so it sees the sample
        // counts left by the earlier removals of the same walk.
        const WhDropAction action = decide(entry);
        if (action.kind == WhDropAction::Skip) continue;
        if (whDropApply(call, entry, action) != ZEPH_WRITERHISTORY_RETCODE_OK) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Asked again because the loop may have ended on the list's last entry, whose removal can be
    // the one that met the need.
    return call.enough() ? 0 : 1;
}

/* 103 ("loaned entry") when reclaimable samples are left, else 3 ("writer
 * history full"). */
int32_t whDropNoRoom(const struct WriterHistoryMemory *history, const char *method) noexcept
{
    // Compares the counts left after the walks. With 8 samples of which 6 are not reclaimable, 2
    // could still go later and the answer is 103; with 8 of 8 it is 3.
    if (history->entryCount != history->nonReclaimableCount) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, method, ZEPH_WRITER_HISTORY_LOG_LOANED_ENTRY);
        return WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN;
    }
    WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, method, ZEPH_WRITER_HISTORY_LOG_FULL);
    return ZEPH_WRITERHISTORY_RETCODE_FULL;
}

// Answers 103 without looking at the counts. It serves the cases where the sample limit is marked
// unreachable, or where even a walk allowed to take unacknowledged entries could not free enough.
int32_t whDropLoaned(const char *method) noexcept
{
    WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, method, ZEPH_WRITER_HISTORY_LOG_LOANED_ENTRY);
    return WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN;
}

/* The common start: expired samples first. 0 with *done set when that was
 * enough, 0 to go on (hasReclaimable then tells whether reclaimable samples
 * are left), or 2. */
int32_t whDropStart(WhDropCall &call, int32_t *dropped, const struct ORXNtpTime *now, bool *done, bool *hasReclaimable,
                    const char *method) noexcept
{
    *dropped = 0;
    *done = false;
    int32_t pruned = 0;
    // Passing 0 for onlyOne removes all that has expired and not just the number needed. During a
    // sample iteration the prune does nothing and still reports success.
    if (WriterHistoryMemoryPlugin_pruneExpiredSamples(call.plugin, &pruned, call.history, now, 0, call.worker) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "prune expired samples");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // The test is on the count and not on the pruned flag: the flag is also set when an instance
    // was purged, and one expired sample may be fewer than the call needs.
    if (call.enough()) {
        *dropped = 1;
        *done = true;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    /* Then the samples whose keep duration elapsed: released, they may go
     * as acknowledged ones do (not while samples are walked). */
    struct WriterHistoryMemory *history = call.history;
    if (history->sampleIterationCount == 0) {
        int32_t released = 0;
        if (WriterHistoryMemoryPlugin_checkSampleKeepDuration(call.plugin, &released, nullptr, nullptr, history,
                                                              history->property.sessionCount, history->sessionIds, now,
                                                              call.worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s,
                                      "update sample keep duration elapsed samples");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        // Asked a second time because the keep duration check may itself have lowered the count.
        // If it did not, the released samples are left for the reclaimable walks that follow.
        if (call.enough()) {
            *dropped = 1;
            *done = true;
            return ZEPH_WRITERHISTORY_RETCODE_OK;
        }
    }
    *hasReclaimable = call.history->nonReclaimableCount < call.history->entryCount;
    // The reclaimable flag is worked out after both steps, since either can change the two counts.
    // A value taken at the start could send the caller on a pointless walk or make it miss samples
    // just released.
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* Runs a walk and turns its outcome into the call's: true when the call is
 * over (*result set). */
template <typename Decide>
bool whDropStep(WhDropCall &call, bool reclaimableOnly, struct WriterHistoryMemoryKeyedEntry *instance, Decide decide,
                int32_t *dropped, int32_t *result) noexcept
{
    // Outcome 1 lets the caller go on to its next, broader rule. What this walk freed is not lost:
    // it stays visible through freed(), so the next walk looks only for the rest. *dropped is set
    // when the need is fully met, so a partial drop leaves it at 0.
    const int32_t rc = whDropWalk(call, reclaimableOnly, instance, decide);
    if (rc == 1) return false;
    if (rc == 0) *dropped = 1;
    *result = rc == 0 ? ZEPH_WRITERHISTORY_RETCODE_OK : ZEPH_WRITERHISTORY_RETCODE_ERROR;
    return true;
}

WhDropCall whDropCall(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history, int32_t needed,
                      struct VRAKWorker *worker) noexcept
{
    // The count is captured here, so the call must be built before whDropStart runs; otherwise
    // expired samples would not be credited to it. One session without application acknowledgement
    // gives multiPass false, two sessions give true.
    WhDropCall call{plugin, history,
                    needed, history->entryCount,
                    worker, history->property.appAckEnabled != 0 || history->property.sessionCount > 1};
    return call;
}

/* The rules without instance distinctions (single-instance histories and
 * full sessions): acknowledged entries when they may be dropped, then
 * unacknowledged ones in keep last when that is allowed; whole entries,
 * never purging. */
int32_t whDropWholeEntries(WhDropCall &call, int32_t *dropped, bool hasReclaimable, const char *method) noexcept
{
    const struct ZEPH_WriterHistory_Property &p = call.history->property;
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    auto whole = [](struct WriterHistoryMemoryEntry *) { return WhDropAction{WhDropAction::Whole, 0, 0}; };
    // The cheapest loss comes first: samples that are no longer needed go before any
    // unacknowledged one is considered. If this walk falls short, its removals still count towards
    // the rules below.
    if (p.dropReclaimableSamples && hasReclaimable && whDropStep(call, true, nullptr, whole, dropped, &result)) {
        return result;
    }
    // Keep all, or an explicit wish to keep unacknowledged samples, ends the call here, so nothing
    // still needed is given up. The remaining counts choose between 103 and 3.
    if (p.historyKind == ZEPH_WRITER_HISTORY_KEEP_ALL || p.keepUnacknowledgedSamples) {
        return whDropNoRoom(call.history, method);
    }
    if (p.dropUnacknowledgedSamples) {
        // This walk does not test reclaimability, so it takes entries strictly by age,
        // acknowledged or not, until there is room.
        if (whDropStep(call, false, nullptr, whole, dropped, &result)) return result;
        return whDropLoaned(method);
    }
    WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, method, ZEPH_WRITER_HISTORY_LOG_FULL);
    return ZEPH_WRITERHISTORY_RETCODE_FULL;
}

} // namespace

// Gives the number of samples at the entry's front whose age has reached the lifespan. With now
// 100 and lifespan 30 the threshold is 70, and samples stamped 60, 70 and 75 give 2, the one
// exactly at the threshold included.
int32_t WriterHistoryMemoryPlugin_countSamplesPastLifespan(const struct WriterHistoryMemory *history,
                                                           const struct WriterHistoryMemoryEntry *entry,
                                                           const struct ORXNtpTime *now) ORX_NOEXCEPT
{
    const struct ORXNtpTime *lifespan = &history->property.lifespan;
    /* Entries stamped on the alternate timeline expire by the alternate
     * clock; a given time is already the right one when both clocks are
     * one record. */
    struct ORXNtpTime alternate;
    if (history->lifespanOnAlternateClock && history->alternateClock != nullptr &&
        history->alternateClock != history->clock) {
        WriterHistoryMemoryPlugin_alternateNow(history, now, &alternate);
        now = &alternate;
    }
    struct ORXNtpTime threshold;
    ORXNtpTime_subtract(&threshold, now, lifespan);
    // The entry's own timestamp settles the common case without touching its sample list. Entries
    // and samples are taken to be in time order, which also lets the loop below stop at the first
    // sample that is young enough.
    if (ORXNtpTime_compare(&entry->timestamp, &threshold) > 0) return 0;
    int32_t count = 0;
    for (const struct WriterHistoryMemoryVirtualSampleInfo *info =
             WriterHistoryMemoryEntry_firstVirtualSampleInfo(entry);
         info != nullptr; info = WriterHistoryMemoryVirtualSampleInfo_next(info)) {
        if (ORXNtpTime_compare(WriterHistoryMemoryVirtualSampleInfo_timestamp(info), &threshold) > 0) break;
        ++count;
    }
    return count;
}

int32_t WriterHistoryMemoryPlugin_pruneExpiredSamples(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *pruned,
                                                      struct WriterHistoryMemory *history,
                                                      const struct ORXNtpTime *given, int32_t onlyOne,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_pruneExpiredSamples";
    int32_t localPruned = 0;
    if (pruned == nullptr) pruned = &localPruned;
    *pruned = 0;
    // A running sample iteration may be standing on an entry, so nothing is removed while one is
    // open. The caller gets success with *pruned at 0.
    if (history->sampleIterationCount >= 1) return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct ORXNtpTime now;
    WriterHistoryMemoryPlugin_now(history, given, &now);
    /* The finite autopurge of instances. */
    if (!history->property.keyless) {
        int32_t dropped = 0;
        // An infinite delay switches this purge off. The purge of disposed instances below is
        // guarded in the same way by its own delay.
        if (!ORXNtpTime_isInfinite(&history->property.autopurgeUnregisteredInstancesDelay)) {
            if (WriterHistoryMemoryPlugin_dropEmptyAndFullyAckedUnregisteredInstance(
                    plugin, &dropped, history, nullptr, &now, 1, 1, worker) == ZEPH_WRITERHISTORY_RETCODE_ERROR) {
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
            // *pruned therefore also reports a purged instance, even when no sample had outlived
            // its lifespan.
            if (dropped) *pruned = 1;
        }
        if (!ORXNtpTime_isInfinite(&history->property.autopurgeDisposedInstancesDelay)) {
            if (WriterHistoryMemoryPlugin_dropFullyAckedDisposedInstances(plugin, &dropped, history, &now, worker) ==
                ZEPH_WRITERHISTORY_RETCODE_ERROR) {
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
            if (dropped) *pruned = 1;
        }
    }
    // Comes after the instance purges on purpose: they depend on their own delays and have to run
    // even when the lifespan is infinite or no samples are held.
    if (ORXNtpTime_isInfinite(&history->property.lifespan) || history->entryCount == 0) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    // Switching to the alternate time has to wait until here, because the instance purges above
    // work with the unconverted one. From here on now and the entries' timestamps belong to the
    // same timeline.
    if (history->lifespanOnAlternateClock) WriterHistoryMemoryPlugin_alternateNow(history, &now, &now);
    struct ORXNtpTime threshold;
    ORXNtpTime_subtract(&threshold, &now, &history->property.lifespan);
    struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(&history->entryList);
    while (node != nullptr) {
        struct WriterHistoryMemoryLink *next = WriterHistoryMemoryLink_next(node);
        struct WriterHistoryMemoryEntry *entry = WriterHistoryMemoryEntry_ofHistoryNode(node);
        node = next;
        // Entries are ordered by time, so the first one younger than the threshold ends the walk.
        // An entry stamped out of order would hide expired ones behind it.
        if (ORXNtpTime_compare(&entry->timestamp, &threshold) > 0) break;
        // The lifespan applies to written data. Entries of other kinds are passed over without
        // ending the walk, as expired writes may follow them.
        if (entry->kind != WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE) continue;
        const int32_t expired = WriterHistoryMemoryPlugin_countExpiredSamples(history, entry, &now);
        // Splits an entry that is partly expired: with 5 samples of which 2 are past the
        // threshold, the 2 leading ones go and the entry stays with 3. With all 5 expired the code
        // below removes the entry whole.
        if (expired < entry->sampleCount) {
            /* Only its leading samples expired: those go, and every later
             * entry is younger still. */
            if (expired > 0 || onlyOne) {
                *pruned = 1;
                if (WriterHistoryMemoryPlugin_removeSampleFromGroupEntry(plugin, history, entry, onlyOne ? 1 : expired,
                                                                         nullptr,
                                                                         worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                                    "%s\n", "Virtual sample from group entry");
                    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
                }
            }
            return ZEPH_WRITERHISTORY_RETCODE_OK;
        }
        int32_t freed = 0;
        // Goes through the history's removeEntry hook, asking for a purge unless batching is
        // enabled. A fully expired entry goes in one piece, so even with onlyOne set a call can
        // free several samples.
        if (history->removeEntry(plugin, &freed, history, entry, history->property.batchingEnabled ? 0 : 1, 1,
                                 worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                            "Virtual sample");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        // A successful removeEntry does not have to free anything. When it reports nothing freed,
        // *pruned stays as it was and a caller that wants only one goes on to the next entry.
        if (freed) {
            *pruned = 1;
            if (onlyOne) break;
        }
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_setLifespan(struct ZEPH_WriterHistory_Plugin *plugin,
                                              struct WriterHistoryMemory *history, const struct ORXNtpTime *lifespan,
                                              const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_setLifespan";
    const struct ORXNtpTime *current = &history->property.lifespan;
    // Lengthening a finite lifespan first prunes under the old value, so samples that had already
    // expired do not come back to life. Going from 10 to 60, a sample aged 20 is removed here;
    // under the new value alone it would survive. Shortening needs no such step, since the next
    // prune applies the tighter value.
    if (!ORXNtpTime_isInfinite(current) &&
        (ORXNtpTime_isInfinite(lifespan) || ORXNtpTime_compare(lifespan, current) > 0)) {
        int32_t pruned = 0;
        if (WriterHistoryMemoryPlugin_pruneExpiredSamples(plugin, &pruned, history, now, 0, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "prune expired samples");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    // Stored last: current points at this very field, so an earlier store would spoil both the
    // comparison and the prune. If the prune fails, the old lifespan stays in force.
    history->property.lifespan = *lifespan;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_setSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *,
                                                        struct WriterHistoryMemory *history,
                                                        const struct ORXNtpTime *minimum,
                                                        const struct ORXNtpTime *maximum) ORX_NOEXCEPT
{
    // The bounds are stored before the session is looked up, so they take effect for later calls
    // even when session 0 does not exist.
    history->property.keepDurationMin = *minimum;
    history->property.keepDurationMax = *maximum;
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, 0);
    if (session == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct ORXNtpTime clamped = session->keepDuration;
    // Pulls session 0's present duration into the new bounds: 5 with bounds 10 to 20 becomes 10,
    // and 30 becomes 20. The minimum must not exceed the maximum; if it did, the maximum would win
    // because it is applied second.
    if (ORXNtpTime_compare(&clamped, minimum) < 0) clamped = *minimum;
    if (ORXNtpTime_compare(&clamped, maximum) > 0) clamped = *maximum;
    // The session manager is told only about a real change, so a duration already within the
    // bounds leaves the session untouched.
    if (ORXNtpTime_compare(&clamped, &session->keepDuration) != 0) {
        WriterHistorySessionManager_setSampleKeepDuration(history->sessionManager, 0, &clamped);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_scaleSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *,
                                                          struct WriterHistoryMemory *history, int32_t sessionIndex,
                                                          const struct ORXNtpTime *duration) ORX_NOEXCEPT
{
    // A duration outside the bounds is ignored, not clamped, and the call still returns success,
    // so the caller cannot tell from the result whether it was applied. Both bounds themselves are
    // accepted.
    if (ORXNtpTime_compare(duration, &history->property.keepDurationMin) >= 0 &&
        ORXNtpTime_compare(duration, &history->property.keepDurationMax) <= 0) {
        WriterHistorySessionManager_setSampleKeepDuration(history->sessionManager, sessionIndex, duration);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_dropSamples(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *dropped, void *group,
                                              struct WriterHistoryMemory *history, int32_t needed,
                                              struct WriterHistoryMemoryKeyedEntry *written,
                                              const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = kDropMethod;
    // The rules below run from the least to the most harmful loss and share this one state, so
    // each has to find only what the earlier ones left over.
    WhDropCall call = whDropCall(plugin, history, needed, worker);
    bool done = false;
    bool hasReclaimable = false;
    int32_t result = whDropStart(call, dropped, now, &done, &hasReclaimable, METHOD_NAME);
    if (result != ZEPH_WRITERHISTORY_RETCODE_OK || done) return result;
    const struct ZEPH_WriterHistory_Property &p = history->property;
    const bool dropReclaimable = p.dropReclaimableSamples != 0;
    // Asks for a purge along with the entry, except for the instance about to be written, whose
    // record the caller still needs for the new sample.
    auto purgeUnlessWritten = [&](const struct WriterHistoryMemoryEntry *e) {
        return whDropSameInstance(e->instance, written) ? 0 : 1;
    };

    if (p.historyKind == ZEPH_WRITER_HISTORY_KEEP_ALL) {
        if (dropReclaimable && hasReclaimable &&
            whDropStep(
                call, true, nullptr,
                [&](struct WriterHistoryMemoryEntry *e) {
                    // Takes no more than needed. With 3 samples needed, an entry of 5 loses its
                    // first 3 and stays; an entry of 2 goes whole and the walk continues for the
                    // last one.
                    if (e->sampleCount > call.stillNeeded()) {
                        return WhDropAction{WhDropAction::Leading, 0, call.stillNeeded()};
                    }
                    return WhDropAction{WhDropAction::Whole, purgeUnlessWritten(e), 0};
                },
                dropped, &result)) {
            return result;
        }
        return whDropNoRoom(history, METHOD_NAME);
    }

    // Ends a keep last call before any rule runs, since no amount of dropping would reach the
    // limit. Expired samples and those released by keep duration have been dealt with by then.
    if (history->maxSamplesUnreachable) return whDropLoaned(METHOD_NAME);
    if (dropReclaimable) {
        // The written instance pays first, through its own entry list. It may lose all its
        // reclaimable samples, because a new one is about to arrive, and it is not purged.
        if (hasReclaimable && written != nullptr &&
            whDropStep(
                call, true, written,
                [&](struct WriterHistoryMemoryEntry *e) {
                    if (call.stillNeeded() < e->sampleCount) {
                        return WhDropAction{WhDropAction::Leading, 0, call.stillNeeded()};
                    }
                    return WhDropAction{WhDropAction::Whole, 0, 0};
                },
                dropped, &result)) {
            return result;
        }
        if (hasReclaimable &&
            whDropStep(
                call, true, nullptr,
                [&](struct WriterHistoryMemoryEntry *e) {
                    // Compares the entry with its whole instance: fewer samples here than in the
                    // instance means others remain elsewhere, so the entry can go. Otherwise it
                    // holds all of them and gives up at most all but one. With 4 samples and 6
                    // needed it loses 3; a single sample is skipped.
                    if (e->instance == nullptr || e->sampleCount < e->instance->sampleCount) {
                        return WhDropAction{WhDropAction::Whole, purgeUnlessWritten(e), 0};
                    }
                    /* Never empties an instance here. */
                    const int32_t k = e->sampleCount - 1 < call.stillNeeded() ? e->sampleCount - 1 : call.stillNeeded();
                    return k > 0 ? WhDropAction{WhDropAction::Leading, 0, k} : WhDropAction{WhDropAction::Skip, 0, 0};
                },
                dropped, &result)) {
            return result;
        }
        auto *adding = (struct WriterHistoryMemoryBatchSampleGroup *)group;
        // The group being added can give up its own oldest samples but has to keep one. A group of
        // 5 with 2 needed loses 2; a group of 3 with 9 needed loses 2 and the search goes on for
        // 7.
        if (adding != nullptr && adding->sampleCount > 1) {
            const int32_t still = call.stillNeeded();
            const int32_t k = still < adding->sampleCount - 1 ? still : adding->sampleCount - 1;
            if (k > 0) {
                if (WriterHistoryMemoryPlugin_removeSamplesFromGroup(history, adding, k) !=
                    ZEPH_WRITERHISTORY_RETCODE_OK) {
                    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                                    "%s\n", "Virtual sample from group entry");
                    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
                }
                // These samples were not yet part of the history's count, so freed() cannot show
                // them. The need is reduced instead, which keeps stillNeeded() right for the rules
                // that follow.
                call.needed -= k;
                if (call.enough()) {
                    *dropped = 1;
                    return ZEPH_WRITERHISTORY_RETCODE_OK;
                }
            }
        }
    }
    /* Drops the oldest entries of instances that keep other samples, and
     * the written instance's own. */
    auto othersFirst = [&](struct WriterHistoryMemoryEntry *e) {
        // The instance's count is looked up anew for each entry. An instance with two entries of
        // one sample loses the older (1 is less than 2) and then keeps the other (1 is not less
        // than 1).
        if (e->instance == nullptr || e->sampleCount < e->instance->sampleCount) {
            return WhDropAction{WhDropAction::Whole, purgeUnlessWritten(e), 0};
        }
        if (whDropSameInstance(e->instance, written)) return WhDropAction{WhDropAction::Whole, 0, 0};
        return WhDropAction{WhDropAction::Skip, 0, 0};
    };
    // True when the sample limit is reached before the instance limit, so one sample per instance
    // cannot be promised. maxSamples 10 with maxInstances 50 or unlimited (-1) gives true; 50 with
    // 10, or two equal limits, gives false unless batching is on.
    const bool samplesBind =
        p.batchingEnabled || (p.maxSamples != -1 && (p.maxInstances == -1 || p.maxSamples < p.maxInstances));
    if (samplesBind) {
        // The first of three widening passes: this one spares the last entry of other instances,
        // the next takes reclaimable entries even if that empties an instance, and the last takes
        // any entry by age. With keepUnacknowledgedSamples set, the middle pass alone can run.
        if (!p.keepUnacknowledgedSamples && whDropStep(call, false, nullptr, othersFirst, dropped, &result)) {
            return result;
        }
        if (dropReclaimable && hasReclaimable &&
            whDropStep(
                call, true, nullptr,
                [&](struct WriterHistoryMemoryEntry *e) {
                    return WhDropAction{WhDropAction::Whole, purgeUnlessWritten(e), 0};
                },
                dropped, &result)) {
            return result;
        }
        if (!p.keepUnacknowledgedSamples && whDropStep(
                                                call, false, nullptr,
                                                [&](struct WriterHistoryMemoryEntry *e) {
                                                    return WhDropAction{WhDropAction::Whole, purgeUnlessWritten(e), 0};
                                                },
                                                dropped, &result)) {
            return result;
        }
        return whDropLoaned(METHOD_NAME);
    }
    if (p.keepUnacknowledgedSamples) return whDropNoRoom(history, METHOD_NAME);
    if (p.dropUnacknowledgedSamples) {
        // Here each instance can have a sample of its own, so the walk leaves the last entry of
        // other instances alone even if the call then fails. There is no broader pass after it.
        if (whDropStep(call, false, nullptr, othersFirst, dropped, &result)) return result;
        return whDropLoaned(METHOD_NAME);
    }
    WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ZEPH_WRITER_HISTORY_LOG_FULL);
    return ZEPH_WRITERHISTORY_RETCODE_FULL;
}

// Shares the signature of dropSamples but leaves the group and the written instance unnamed: with
// one instance there is none to spare or purge, and whole entries go by age.
int32_t WriterHistoryMemoryPlugin_dropSingleInstanceSamples(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *dropped,
                                                            void *, struct WriterHistoryMemory *history, int32_t needed,
                                                            struct WriterHistoryMemoryKeyedEntry *,
                                                            const struct ORXNtpTime *now,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_dropSingleInstanceSamples";
    WhDropCall call = whDropCall(plugin, history, needed, worker);
    bool done = false;
    bool hasReclaimable = false;
    int32_t result = whDropStart(call, dropped, now, &done, &hasReclaimable, METHOD_NAME);
    if (result != ZEPH_WRITERHISTORY_RETCODE_OK || done) return result;
    // The unreachable limit ends the call early for keep last only. A keep all history goes on, so
    // its acknowledged entries can still be dropped.
    if (history->property.historyKind != ZEPH_WRITER_HISTORY_KEEP_ALL && history->maxSamplesUnreachable) {
        return whDropLoaned(METHOD_NAME);
    }
    return whDropWholeEntries(call, dropped, hasReclaimable, METHOD_NAME);
}

int32_t WriterHistoryMemoryPlugin_dropBatch(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *dropped,
                                            struct WriterHistoryMemory *history, const struct ORXNtpTime *now,
                                            int32_t sessionIndex, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_dropBatch";
    WhDropCall call = whDropCall(plugin, history, 0, worker);
    // The session must be set before whDropStart. Without it enough() would compare freed() with a
    // need of 0 and report success at once with nothing dropped, which is also why a missing
    // session is an error.
    call.session = WriterHistorySessionManager_getSession(history->sessionManager, sessionIndex);
    if (call.session == nullptr) {
        *dropped = 0;
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    call.sessionLimit = history->sessionManager->property.maxSamples;
    bool done = false;
    bool hasReclaimable = false;
    int32_t result = whDropStart(call, dropped, now, &done, &hasReclaimable, METHOD_NAME);
    if (result != ZEPH_WRITERHISTORY_RETCODE_OK || done) return result;
    return whDropWholeEntries(call, dropped, hasReclaimable, METHOD_NAME);
}

// Makes room inside one instance from its reclaimable entries, without pruning expired samples
// first. The instance must not be null: the walk would then cover the whole history, and the
// decision reads the instance's sample count.
int32_t WriterHistoryMemoryPlugin_dropInstanceEntry(struct ZEPH_WriterHistory_Plugin *plugin,
                                                    struct WriterHistoryMemory *history, int32_t needed,
                                                    struct WriterHistoryMemoryKeyedEntry *instance,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_dropInstanceEntry";
    WhDropCall call = whDropCall(plugin, history, needed, worker);
    // Both counts cover the whole history, so this is a quick way out and no proof that the
    // instance itself has something to give. For the same reason the final answer can be 103
    // because of samples in other instances.
    if (history->nonReclaimableCount < history->entryCount) {
        int32_t dropped = 0;
        int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
        if (whDropStep(
                call, true, instance,
                [&](struct WriterHistoryMemoryEntry *e) {
                    return instance->sampleCount >= e->sampleCount ? WhDropAction{WhDropAction::Whole, 0, 0}
                                                                   : WhDropAction{WhDropAction::Skip, 0, 0};
                },
                &dropped, &result)) {
            return result;
        }
    }
    return whDropNoRoom(history, METHOD_NAME);
}
