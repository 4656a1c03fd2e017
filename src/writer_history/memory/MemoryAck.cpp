/* Protocol acknowledgements and the sample keep duration of the in-memory
 * history: when a session sample becomes both acknowledged and
 * reclaimable it is released (its session and its entries stop counting
 * it), and an entry that nothing holds any more is acknowledged (removed,
 * or kept when the history keeps acknowledged samples).
 *
 * Walks over a session's samples find the next sample again by SN after
 * each step instead of keeping a list node: acknowledging an entry may
 * remove the very sample the walk stands on. A sample whose entries are
 * being acknowledged is loaned for that time, so that it outlives their
 * removal; it is given back at the end when nothing refers to it.
 */
#include <string.h>

#include "osapi/memory/Cache.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/memory/MemorySamples_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

// The walks in this code step with this lookup: it finds the session's first sample at or above
// sn, and callers pass a null sn to start from the session's beginning. The result stays null when
// the lookup sets nothing, which ends a walk.
struct ZEPH_WriterHistory_Sample *whAckFirstFrom(struct WriterHistoryMemory *history, int32_t sessionId,
                                                 const struct VRAKSequenceNumber *sn) noexcept
{
    struct ZEPH_WriterHistory_Sample *sample = nullptr;
    WriterHistorySessionManager_findFirstSampleFromSn(history->sessionManager, &sample, sn, sessionId);
    return sample;
}

// The lookup includes the SN it is given, so stepping past a sample needs its SN plus one. The low
// half carries into the high half: {0, 0xFFFFFFFF} becomes {1, 0}.
inline struct VRAKSequenceNumber whAckNextSn(const struct VRAKSequenceNumber &sn) noexcept
{
    struct VRAKSequenceNumber next = sn;
    if (++next.low == 0) ++next.high;
    return next;
}

// The mark only rises. Samples can be acknowledged out of order, since a single one can be made
// reclaimable by its own SN: with the mark at 7, acknowledging sample 5 leaves it at 7.
inline void whAckRaiseHighest(struct WriterHistorySession *session,
                              const struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    if (VRAKSequenceNumber_compareValues(&sample->sn, &session->highestAckedSn) > 0) {
        session->highestAckedSn = sample->sn;
    }
}

/* Every line of [block, block + size), for writing (prefetchBlockForWrite
 * stops at four). */
void whAckPrefetchRecord(const void *block, size_t size) noexcept
{
    const auto *bytes = static_cast<const uint8_t *>(block);
    // The step equals the most that one call covers, and each call gets the bytes that remain.
    // With 64-byte lines, a 600-byte record takes calls at 0, 256 and 512, the last for 88 bytes.
    for (size_t at = 0; at < size; at += 4 * ORX_OSAPI_CACHE_LINE_SIZE) {
        ORXOsapiCache_prefetchBlockForWrite(bytes + at, size - at);
    }
}

/* The sample after `sample` when sample is the first of its session; null
 * otherwise. */
const struct ZEPH_WriterHistory_Sample *whAckSampleAfterFirst(const struct WriterHistorySession *session,
                                                              const struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    return session->firstSample == sample ? sample->nextInSession : nullptr;
}

/* A run of acknowledgements, each one sample further, releases the first
 * samples of the session one by one, and their records are seldom cached by
 * then (a history of samples was written since). The next acknowledgement
 * most likely releases the sample this walk stopped at, the first of its
 * session. What that release reads and writes is asked for now, while the
 * reliable writer finishes this acknowledgement, so that the misses
 * overlap instead of coming one after the other during the release: the
 * whole sample record and its entry (whose lists, virtual sample and
 * session link fill all its lines) and its serialized-data items. The
 * sample's own lines were asked for at the start of this
 * walk (whAckPrefetchSuccessor), so reading its pointers to the entry and
 * the items here seldom waits. Hints only: nothing is changed. */
void whAckPrefetchRelease(const struct WriterHistorySessionManager *manager,
                          const struct ZEPH_WriterHistory_Sample *next) noexcept
{
    whAckPrefetchRecord(next, sizeof(*next));
    const struct ZEPH_WriterHistory_SerializedData *items = WriterHistorySessionSample_serializedData(next);
    if (items != nullptr) ORXOsapiCache_prefetchForWrite(items);
    // The reference count of the data is looked up through the manager and may be absent, so it is
    // tested before its line is asked for.
    const int32_t *count = WriterHistorySessionSample_dataRefCount(manager, next);
    if (count != nullptr) ORXOsapiCache_prefetchForWrite(count);
    // Only a sample with exactly one entry has its entry fetched ahead, the same case that
    // whAckReleaseSample handles without a loan. With several entries the pointer stays null and
    // no entry record is asked for.
    const void *entry =
        WriterHistorySessionSample_entryCount(next) == 1 ? WriterHistorySessionSample_constEntries(next)[0] : nullptr;
    if (entry != nullptr) whAckPrefetchRecord(entry, sizeof(struct WriterHistoryMemoryEntry));
}

/* A walk that starts by releasing the first sample of the session reads
 * the sample after it next: its number once this one is gone, then, when
 * the walk stops there, its pointers for whAckPrefetchRelease. Its record
 * is asked for now, a release ahead of those reads. A hint only. */
void whAckPrefetchSuccessor(const struct WriterHistorySession *session,
                            const struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    const struct ZEPH_WriterHistory_Sample *after = whAckSampleAfterFirst(session, sample);
    if (after != nullptr) whAckPrefetchRecord(after, sizeof(struct ZEPH_WriterHistory_Sample));
}

/* The history's clock's time, kept in *read. */
const struct ORXNtpTime *whAckReadNow(const struct WriterHistoryMemory *history, struct ORXNtpTime *read) noexcept
{
    WriterHistoryMemoryPlugin_now(history, nullptr, read);
    return read;
}

/* A sample the caller loaned while acknowledging its entries goes back to
 * the session manager when nothing refers to it any more. */
int32_t whAckSettleSample(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct WriterHistoryMemory *history,
                          struct ZEPH_WriterHistory_Sample *sample, struct VRAKWorker *worker,
                          const char *method) noexcept
{
    // Another holder of a loan keeps the sample alive, and settling it is then left for later.
    // Only the call that brings the count to zero goes on.
    if (--sample->loanCount > 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    /* Entries removed while it was held wait for it: they go back now. */
    int32_t detachedResult = ZEPH_WRITERHISTORY_RETCODE_OK;
    if (WriterHistoryMemoryLinkList_first(&history->detachedEntries) != nullptr) {
        int32_t localFreed = 0;
        detachedResult = WriterHistoryMemoryPlugin_releaseDetachedEntries(
            plugin, history, sample, freed != nullptr ? freed : &localFreed, worker);
    }
    // Entries still attached, for example acknowledged ones that the history keeps, go on
    // referring to the sample, so it must not be returned yet.
    if (WriterHistorySessionSample_attachedEntryCount(sample) > 0) return detachedResult;
    struct WriterHistorySession *session =
        WriterHistorySessionManager_getSession(history->sessionManager, sample->sessionId);
    // The session still points to its open batch sample. Returning that sample here would leave
    // openBatch pointing to a record that was given back.
    if (session != nullptr && session->openBatch == sample) return detachedResult;
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    // The listener is optional and must run while the sample is still valid. If it fails, the
    // error is reported but the sample is returned all the same, so a failed finalize does not
    // keep the record.
    if (history->listener.finalizeSample != nullptr &&
        history->listener.finalizeSample(&history->listener, sample, worker) != 0) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "finalize sample");
        result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    WriterHistorySessionManager_returnSample(history->sessionManager, sample);
    // A finalize failure takes precedence over a failure from the detached entries; either one
    // reaches the caller.
    return result != ZEPH_WRITERHISTORY_RETCODE_OK ? result : detachedResult;
}

/* The acknowledgement of the one entry of a sample, when nothing holds the
 * entry any more. The entry is the sample's last: its removal gives the
 * sample back at once, or leaves it (and the entry, detached) to the loans
 * already out, so nothing reads the sample after the call and it needs no
 * loan of its own. An entry of the common shape is removed directly, with
 * the sample's session already known; any other takes ackSample. */
int32_t whAckReleaseOnlyEntry(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                              struct WriterHistoryMemory *history, struct WriterHistorySession *session,
                              struct ZEPH_WriterHistory_Sample *sample, struct WriterHistoryMemoryEntry *entry,
                              const struct ORXNtpTime *now, struct VRAKWorker *worker, const char *method) noexcept
{
    // An entry that something still holds is no error: it stays, freed is left as it was, and
    // whatever releases the last hold has to deal with it.
    if (!WriterHistoryMemoryPlugin_isEntryReclaimable(entry)) return ZEPH_WRITERHISTORY_RETCODE_OK;
    int32_t removed = ZEPH_WRITERHISTORY_RETCODE_OK;
    // The return value says whether the direct path took the entry at all; false means nothing was
    // decided and ackSample must do the work. Here removed is a return code, not the yes/no flag
    // that carries this name in other methods.
    if (WriterHistoryMemoryPlugin_removeAckedPlainEntry(history, session, sample, entry, now, &removed, worker)) {
        if (removed != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, "WriterHistoryMemoryPlugin_ackSample",
                                            ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n", "Virtual sample");
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "ack virtual sample");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        // The flag is only ever raised here, never cleared, so one flag can collect the outcome of
        // many releases in a walk.
        if (freed != nullptr) *freed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    // The null virtual sample asks for the acknowledgement of the entry as a whole, not of one
    // sample in a group.
    if (WriterHistoryMemoryPlugin_ackSample(plugin, freed, history, entry, nullptr, now, worker) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "ack virtual sample");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The release of a session sample that has just become both acknowledged
 * and reclaimable, then the acknowledgement of each of its entries that
 * nothing holds any more. The sample may have been given back on return. */
int32_t whAckReleaseSample(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                           struct WriterHistoryMemory *history, struct WriterHistorySession *session,
                           struct ZEPH_WriterHistory_Sample *sample, const struct ORXNtpTime *now,
                           struct VRAKWorker *worker, const char *method) noexcept
{
    // Samples that only mark the end of a coherent set are left out of this count, so their
    // release must not lower it.
    if (sample->kind != ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET) --session->nonReclaimableCount;
    void **entries = WriterHistorySessionSample_entries(sample);
    // All entries are counted down before any is removed, so the second step sees final counts and
    // no removal disturbs this loop.
    for (int32_t i = 0; i < WriterHistorySessionSample_entryCount(sample); ++i) {
        auto *entry = (struct WriterHistoryMemoryEntry *)entries[i];
        if (entry == nullptr || entry->isRemoved) continue;
        // An entry may wait for several sessions. With a count of 2, the release in the first
        // session leaves 1 and changes nothing more; the release in the second brings it to 0, and
        // only then do its samples become reclaimable. The test for a positive count keeps an
        // entry already at 0 from going negative or being handled twice.
        if (entry->unackedSessionCount > 0 && --entry->unackedSessionCount == 0 &&
            entry->kind != WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) {
            WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history, entry, -1);
        }
    }
    /* Most samples carry one entry: no loan while it goes. */
    auto *only =
        WriterHistorySessionSample_entryCount(sample) == 1 ? (struct WriterHistoryMemoryEntry *)entries[0] : nullptr;
    if (only != nullptr && !only->isRemoved) {
        return whAckReleaseOnlyEntry(plugin, freed, history, session, sample, only, now, worker, method);
    }
    // With more than one entry, the loop below reads the sample and its entry array again after
    // each removal. The loan keeps both valid until whAckSettleSample ends it.
    ++sample->loanCount;
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    // The loop stops at the first failure but does not return, because the loan must still be
    // given back below.
    for (int32_t i = 0; i < WriterHistorySessionSample_entryCount(sample) && result == ZEPH_WRITERHISTORY_RETCODE_OK;
         ++i) {
        auto *entry = (struct WriterHistoryMemoryEntry *)entries[i];
        // Reclaimability is asked again for each entry: other sessions or other kinds of
        // acknowledgement may still hold it even though this session has let go.
        if (entry == nullptr || entry->isRemoved || !WriterHistoryMemoryPlugin_isEntryReclaimable(entry)) continue;
        if (WriterHistoryMemoryPlugin_ackSample(plugin, freed, history, entry, nullptr, now, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "ack virtual sample");
            result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    if (whAckSettleSample(plugin, freed, history, sample, worker, method) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return result;
}

/* The keep-duration expiry of one session in keep-duration mode. */
int32_t whAckExpireSession(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct VRAKSequenceNumber *snOut,
                           struct ORXNtpTime *timeOut, struct WriterHistoryMemory *history, int32_t sessionId,
                           const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_updateSampleKeepDurationElapsedSamples";
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, sessionId);
    if (session == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    // The outputs start as an infinite time and the largest SN, which is what the caller gets when
    // no sample is waiting. They are replaced only when the walk stops at a sample.
    if (timeOut != nullptr) {
        timeOut->sec = 0xFFFFFFFFll;
        timeOut->frac = 0xFFFFFFFFu;
    }
    if (snOut != nullptr) {
        snOut->high = 0x7FFFFFFF;
        snOut->low = 0xFFFFFFFFu;
    }
    // Outside keep-duration mode nothing waits for a time, so the outputs keep their preset values
    // and the call succeeds.
    if (!session->keepDurationMode) return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct ZEPH_WriterHistory_Sample *sample = session->keepDurationPosition != nullptr
                                                   ? session->keepDurationPosition
                                                   : whAckFirstFrom(history, sessionId, nullptr);
    while (sample != nullptr) {
        // The SN is taken before the release, because the sample may be given back by then and can
        // no longer be read.
        const struct VRAKSequenceNumber next = whAckNextSn(sample->sn);
        struct ORXNtpTime keepUntil;
        const struct ORXNtpTime sampleTime = WriterHistorySessionSample_sampleTime(sample);
        // Infinity is handled apart from the addition: an infinite sample time or duration gives
        // an infinite deadline, with no arithmetic on the special value.
        if (ORXNtpTime_isInfinite(&sampleTime) || ORXNtpTime_isInfinite(&session->keepDuration)) {
            keepUntil.sec = 0xFFFFFFFFll;
            keepUntil.frac = 0xFFFFFFFFu;
        } else {
            ORXNtpTime_add(&keepUntil, &sampleTime, &session->keepDuration);
        }
        /* A later time kept in the sample (its batch or repair) wins. */
        const struct ORXNtpTime *kept = WriterHistorySessionSample_keepUntil(sample);
        // An infinite kept time counts as none. With a sample time of 10 s and a duration of 5 s
        // the deadline is 15 s; a kept time of 18 s moves it to 18 s, while one of 12 s leaves 15
        // s.
        if (!ORXNtpTime_isInfinite(kept) && ORXNtpTime_compare(kept, &keepUntil) > 0) keepUntil = *kept;
        // A deadline equal to now has passed: with both at 15 s the sample goes. This also lets a
        // caller pass an infinite now to release everything, since even an infinite deadline is
        // not later than that.
        if (ORXNtpTime_compare(&keepUntil, now) > 0) {
            if (snOut != nullptr) *snOut = sample->sn;
            if (timeOut != nullptr) *timeOut = keepUntil;
            session->keepDurationPosition = sample;
            return ZEPH_WRITERHISTORY_RETCODE_OK;
        }
        // Read before the flags change, since afterwards a sample released earlier and kept could
        // not be told from one that becomes releasable now.
        const bool wasReleased = sample->acknowledged && sample->reclaimable;
        sample->reclaimable = 1;
        // When the session does not need protocol acknowledgements, the end of the keep duration
        // counts as one. When it does, an unacknowledged sample only becomes reclaimable here, and
        // the later acknowledgement walk releases it.
        if (!session->protocolAckRequired && !sample->acknowledged) {
            sample->acknowledged = 1;
            whAckRaiseHighest(session, sample);
        }
        // Cleared before the release, because the stored pointer may refer to this very sample,
        // which may be gone after the next call. It also makes the next expiry start from the
        // session's beginning if this one runs to the end.
        session->keepDurationPosition = nullptr;
        if (!wasReleased && sample->acknowledged &&
            whAckReleaseSample(plugin, freed, history, session, sample, now, worker, METHOD_NAME) !=
                ZEPH_WRITERHISTORY_RETCODE_OK) {
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        sample = whAckFirstFrom(history, sessionId, &next);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The acknowledged position of a durable reader that acknowledges by
 * protocol: the lowest SN, over all sessions, of the first samples at or
 * above sn (the history's next SN when there is none). */
struct VRAKSequenceNumber whAckDurableReaderSn(struct WriterHistoryMemory *history,
                                               const struct VRAKSequenceNumber *sn) noexcept
{
    struct VRAKSequenceNumber lowest = history->nextSn;
    for (int32_t i = 0; i < history->property.sessionCount; ++i) {
        struct ZEPH_WriterHistory_Sample *first = whAckFirstFrom(history, i, sn);
        if (first != nullptr && VRAKSequenceNumber_compareValues(&first->sn, &lowest) < 0) lowest = first->sn;
    }
    return lowest;
}

/* The durable part of a protocol acknowledgement: 0 with *changed, or 2. */
int32_t whAckDurableReader(struct WriterHistoryMemory *history, struct WriterHistoryRemoteReader *reader,
                           const struct VRAKSequenceNumber *sn, int32_t *changed, struct VRAKWorker *worker,
                           const char *method) noexcept
{
    const struct VRAKSequenceNumber acked = whAckDurableReaderSn(history, sn);
    // The reader's position only moves forward. A repeated or older acknowledgement returns
    // success and leaves changed untouched, so the caller skips the durable step after its walk.
    if (VRAKSequenceNumber_compareValues(&acked, &reader->firstNonAppAckSn) <= 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    reader->firstNonAppAckSn = acked;
    // The acknowledged range is inclusive and runs from 1 to the SN just below the new position: a
    // position of 13 gives 1 to 12.
    struct VRAKSequenceNumberInterval interval;
    memset(&interval, 0, sizeof(interval));
    interval.firstSn.high = 0;
    interval.firstSn.low = 1;
    interval.lastSn = acked;
    // Subtracting one has to borrow across the halves: the test sees the old low value, so {1, 0}
    // becomes {0, 0xFFFFFFFF}.
    if (interval.lastSn.low-- == 0) --interval.lastSn.high;
    // These two managers' calls report success as 1, unlike the return codes used elsewhere here.
    // The subscription's state is updated before the history's durable state, and changed is set
    // only once both have succeeded.
    if (WriterHistoryDurableSubscriptionManager_updateDurSubAckState(history->durableSubscriptionManager, nullptr,
                                                                     reader, &history->virtualGuid, &interval, nullptr,
                                                                     worker) != 1) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s\n",
                                        "Durable subscription application-acknowledgement state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (WriterHistoryDurableSubscriptionManager_updateDurAckState(history->durableSubscriptionManager,
                                                                  &history->virtualGuid, worker) != 1) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s\n",
                                        "Durable acknowledgement state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    *changed = 1;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* Keeps an acknowledgement that arrived while a sample iteration is open. */
void whAckKeepPending(struct WriterHistoryMemory *history, int32_t sessionId, const struct MIGRtpsGuid *readerGuid,
                      int32_t durableOnly, const struct VRAKSequenceNumber *sn) noexcept
{
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, sessionId);
    if (session == nullptr || sn == nullptr) return;
    // One slot is enough, because an acknowledgement covers everything below its SN. With 10
    // pending, an 8 is dropped and a 15 replaces it. A durable-only acknowledgement does not move
    // the session, so it is not stored there.
    if (!durableOnly && (!session->hasPendingAck || VRAKSequenceNumber_compareValues(sn, &session->pendingAckSn) > 0)) {
        session->hasPendingAck = 1;
        session->pendingAckSn = *sn;
    }
    if (readerGuid == nullptr || history->remoteReaderManager == nullptr ||
        history->durableSubscriptionManager == nullptr) {
        return;
    }
    struct WriterHistoryRemoteReader *reader =
        WriterHistoryRemoteReaderManager_findRemoteReader(history->remoteReaderManager, readerGuid, 0);
    // The same readers that take the durable step when no iteration is open: those with a durable
    // subscription name that do not acknowledge by application.
    if (reader == nullptr || !reader->hasDurSubName || reader->isAppAckReader) return;
    // The session id is stored together with the SN, because the replay needs the two as a pair.
    if (!reader->hasPendingProtocolAck || VRAKSequenceNumber_compareValues(sn, &reader->pendingProtocolAckSn) > 0) {
        reader->hasPendingProtocolAck = 1;
        reader->pendingProtocolAckSn = *sn;
        reader->pendingProtocolAckSessionId = sessionId;
    }
}

} // namespace

// Runs the autopurge of instances that an acknowledgement may have made due. freed is raised when
// something was dropped and otherwise left alone, so what the walk before it recorded is kept.
int32_t WriterHistoryMemoryPlugin_purgeAfterAcknowledgement(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                            struct WriterHistoryMemory *history,
                                                            const struct ORXNtpTime *now,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    /* A keyless history has no instance to purge (nor does one in a
     * sample iteration): the purge would return at once. */
    if (history->property.keyless || history->sampleIterationCount > 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    int32_t dropped = 0;
    const int32_t rc = WriterHistoryMemoryPlugin_applyFiniteAutopurgeDelay(plugin, &dropped, history, now, 1, worker);
    if (dropped && freed != nullptr) *freed = 1;
    return rc;
}

// Acknowledges an entry, or one virtual sample of a group entry. It first drops what the lifespan
// has expired, then either keeps the rest, trims old entries when the durable depth is exceeded,
// or removes the entry or sample. The entry may be gone on return, even on success. freed is only
// raised, never cleared, and may be null.
int32_t WriterHistoryMemoryPlugin_ackSample(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                            struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
                                            struct WriterHistoryMemoryVirtualSampleInfo *virtualSample,
                                            const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_ackSample";
    bool wholeExpired = false;
    /* Nothing expires without a finite lifespan and a time. */
    if (entry->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE && now != nullptr &&
        !ORXNtpTime_isInfinite(&history->property.lifespan)) {
        const int32_t expired = WriterHistoryMemoryPlugin_countExpiredSamples(history, entry, now);
        // With 5 samples in the entry, 5 expired marks the whole entry for removal, while 2
        // expired takes only those two out of the group. The test for more than zero keeps an
        // entry without samples from counting as expired.
        if (expired >= entry->sampleCount && expired > 0) {
            wholeExpired = true;
        } else if (expired > 0) {
            if (WriterHistoryMemoryPlugin_removeSampleFromGroupEntry(plugin, history, entry, expired, nullptr,
                                                                     worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                                "%s\n", "Virtual sample from group entry");
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
            if (freed != nullptr) *freed = 1;
            // The virtual sample named by the caller may be among those just removed, so the
            // pointer must not be used again. The rest of the call then works on the entry as a
            // whole.
            virtualSample = nullptr;
        }
    }
    // Keeping acknowledged samples does not protect an entry whose samples have all expired: that
    // one falls through to the removal at the end.
    if (history->property.keepAcknowledgedSamples && !wholeExpired) {
        if (entry->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) return ZEPH_WRITERHISTORY_RETCODE_OK;
        // Entries without an instance of their own are counted in the history's single instance,
        // so the depth test works for keyless data too.
        struct WriterHistoryMemoryKeyedEntry *instance =
            entry->instance != nullptr ? entry->instance : history->singleInstance;
        // Kept samples are trimmed only beyond the durable writer depth: with a depth of 10, an
        // instance holding 10 samples keeps them all, and an 11th lets the walk below run.
        if (!history->durabilityWriterDepthInForce || instance == nullptr ||
            instance->sampleCount <= history->property.durabilityWriterDepth) {
            return ZEPH_WRITERHISTORY_RETCODE_OK;
        }
        /* The fully acknowledged entries below the instance's lowest
         * durable sample, oldest first, up to this entry. */
        const char *const BELOW_NAME = "WriterHistoryPlugin_removeAckedSamplesBelowLowestDurableVirtualSample";
        // List and node conversion must agree. An entry is linked into the instance's list and the
        // history's list through different nodes, so converting a node with the wrong function
        // would give a wrong entry address.
        const bool keyed = entry->instance != nullptr;
        struct WriterHistoryMemoryLinkList *list = keyed ? &instance->entryList : &history->entryList;
        struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(list);
        while (node != nullptr) {
            // Taken first, because removing the candidate may free the node the walk stands on.
            struct WriterHistoryMemoryLink *next = WriterHistoryMemoryLink_next(node);
            auto *candidate =
                keyed ? WriterHistoryMemoryEntry_ofInstanceNode(node) : WriterHistoryMemoryEntry_ofHistoryNode(node);
            // The entry holding the lowest durable sample ends the walk: it and all that follow it
            // are still within what durable readers may need.
            if (instance->lowestDurableSample != nullptr &&
                WriterHistoryMemoryVirtualSampleInfo_entry(instance->lowestDurableSample) == candidate)
                break;
            // Decided before the removal, since the candidate may be the entry itself and must not
            // be looked at afterwards.
            const bool last = candidate == entry;
            // Entries that something still holds and coherent-set ends are passed over, not
            // treated as an end, so a reclaimable entry behind them can still go.
            if (candidate->kind != WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET &&
                WriterHistoryMemoryPlugin_isEntryReclaimable(candidate)) {
                int32_t removed = 0;
                if (history->removeEntry(plugin, &removed, history, candidate, 1,
                                         history->property.batchingEnabled ? 0 : 1,
                                         worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, BELOW_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                                    "%s\n", "Virtual sample");
                    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                                    "%s\n", "Virtual sample");
                    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
                }
                if (removed && freed != nullptr) *freed = 1;
            }
            if (last) break;
            node = next;
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    int32_t removed = 0;
    int32_t rc;
    // One virtual sample is taken out only when others remain in the group: from an entry of 3
    // samples, 2 stay. An entry with a single sample, a call that names none, or an entry fully
    // expired is removed whole.
    if (virtualSample != nullptr && entry->sampleCount > 1 && !wholeExpired) {
        rc = WriterHistoryMemoryPlugin_removeSampleFromGroupEntry(plugin, history, entry, 1, virtualSample, worker);
        // Taking a sample out of a group reports no separate flag, so success itself means
        // something was removed. The whole-entry path sets its own flag and may succeed without
        // removing anything.
        removed = rc == ZEPH_WRITERHISTORY_RETCODE_OK;
    } else {
        rc = history->removeEntry(plugin, &removed, history, entry, 1, history->property.batchingEnabled ? 0 : 1,
                                  worker);
    }
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                        "Virtual sample");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (removed && freed != nullptr) *freed = 1;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct VRAKSequenceNumber *nextSn,
    struct WriterHistoryMemory *history, int32_t sessionId, const struct MIGRtpsGuid *readerGuid, int32_t durableOnly,
    const struct VRAKSequenceNumber *sn, const struct ORXNtpTime *given, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return WriterHistoryMemoryPlugin_changeFirstNonReclaimableSnCounted(
        plugin, freed, nextSn, history, sessionId, readerGuid, durableOnly, sn, given, nullptr, worker);
}

// Handles an acknowledgement of everything below sn in one session: the durable reader state
// first, then the walk that releases samples, then the durable release and the autopurge. While a
// sample iteration is open it only stores the acknowledgement. sn itself is not acknowledged, and
// freed always starts at 0, so callers that combine several calls need a flag for each.
int32_t WriterHistoryMemoryPlugin_changeFirstNonReclaimableSnCounted(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct VRAKSequenceNumber *nextSn,
    struct WriterHistoryMemory *history, int32_t sessionId, const struct MIGRtpsGuid *readerGuid, int32_t durableOnly,
    const struct VRAKSequenceNumber *sn, const struct ORXNtpTime *given, int32_t *counts,
    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn";
    int32_t localFreed = 0;
    if (freed == nullptr) freed = &localFreed;
    *freed = 0;
    if (history == nullptr || sn == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, sessionId);
    if (session == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    // counts, when given, has four places: history and session before the call in 0 and 1, the
    // same two after it in 2 and 3. An error return after this point leaves the last two
    // unwritten.
    if (counts != nullptr) {
        counts[0] = history->nonReclaimableCount;
        counts[1] = session->nonReclaimableCount;
    }
    if (history->sampleIterationCount > 0) {
        whAckKeepPending(history, sessionId, readerGuid, durableOnly, sn);
        if (counts != nullptr) {
            // Nothing was released, so the counts after equal the counts before. nextSn is not set
            // on this path.
            counts[2] = counts[0];
            counts[3] = counts[1];
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    /* No time given: the clock is read only for what asks for the time,
     * the expiry of a finite lifespan and the durable step (the autopurge
     * after the walk reads it itself), not for every acknowledgement. */
    struct ORXNtpTime read;
    const struct ORXNtpTime *now = given;
    if (now == nullptr && !ORXNtpTime_isInfinite(&history->property.lifespan)) now = whAckReadNow(history, &read);
    int32_t durableChanged = 0;
    // The durable step needs a known reader and both managers, and does not apply to the
    // historical session. If it fails, the call ends before any sample of the session has been
    // touched.
    if (readerGuid != nullptr && history->durableSubscriptionManager != nullptr &&
        history->remoteReaderManager != nullptr && sessionId != history->historicalSessionId) {
        struct WriterHistoryRemoteReader *reader =
            WriterHistoryRemoteReaderManager_findRemoteReader(history->remoteReaderManager, readerGuid, 0);
        if (reader != nullptr && reader->hasDurSubName && !reader->isAppAckReader &&
            whAckDurableReader(history, reader, sn, &durableChanged, worker, METHOD_NAME) !=
                ZEPH_WRITERHISTORY_RETCODE_OK) {
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    // A durable-only call leaves the session's samples, its ackPosition and nextSn alone. The
    // replay of pending acknowledgements uses this for readers, after the sessions themselves were
    // handled.
    if (!durableOnly) {
        // Starting from the stored position avoids walking again over samples that earlier calls
        // released but the history kept.
        struct ZEPH_WriterHistory_Sample *sample =
            session->ackPosition != nullptr ? session->ackPosition : whAckFirstFrom(history, sessionId, nullptr);
        if (sample != nullptr && VRAKSequenceNumber_compareValues(&sample->sn, sn) < 0) {
            whAckPrefetchSuccessor(session, sample);
        }
        /* The new position: the first sample the walk leaves unreleased. */
        bool positionKnown = false;
        // The position is remembered by SN and looked up after the walk, so no sample pointer is
        // held across the releases in between.
        struct VRAKSequenceNumber position = {0, 0};
        while (sample != nullptr && VRAKSequenceNumber_compareValues(&sample->sn, sn) < 0) {
            // Copied because the release below may give the sample back; both the new position and
            // the step to the next sample need its SN.
            const struct VRAKSequenceNumber current = sample->sn;
            if (!sample->acknowledged) {
                sample->acknowledged = 1;
                whAckRaiseHighest(session, sample);
                const bool wasReclaimable = sample->reclaimable != 0;
                // Without keep-duration mode an acknowledgement is all a sample waits for. In that
                // mode the flag stays as the expiry set it, so an acknowledged sample may still
                // have to wait.
                if (!session->keepDurationMode) sample->reclaimable = 1;
                if (sample->reclaimable) {
                    (void)wasReclaimable;
                    if (whAckReleaseSample(plugin, freed, history, session, sample, now, worker, METHOD_NAME) !=
                        ZEPH_WRITERHISTORY_RETCODE_OK) {
                        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
                    }
                } else if (!positionKnown) {
                    positionKnown = true;
                    position = current;
                }
            } else if (!sample->reclaimable && !positionKnown) {
                positionKnown = true;
                position = current;
            }
            const struct VRAKSequenceNumber next = whAckNextSn(current);
            // Looked up anew by SN, never through the old sample's link, which may no longer be
            // valid.
            sample = whAckFirstFrom(history, sessionId, &next);
        }
        // The caller gets the writer SN of the first sample not covered by this acknowledgement,
        // or the history's next SN when the session has none left at or above sn.
        if (nextSn != nullptr)
            *nextSn = sample != nullptr ? *WriterHistorySessionSample_writerSn(sample) : history->nextSn;
        if (positionKnown) {
            session->ackPosition = whAckFirstFrom(history, sessionId, &position);
        } else if (sample != nullptr) {
            // The walk stopped here because this sample is at or above sn and everything before it
            // is released, so the next acknowledgement can begin with it.
            session->ackPosition = sample;
            whAckPrefetchRelease(history->sessionManager, sample);
        } else {
            /* Everything released: the next walk starts after the last
             * sample kept (acknowledged samples may stay). */
            session->ackPosition = session->lastSample;
        }
    }
    if (durableChanged) {
        // now is still null here when no time was given and the lifespan is infinite; the durable
        // step is given a real time.
        if (now == nullptr) now = whAckReadNow(history, &read);
        if (WriterHistoryMemoryPlugin_changeNonProtocolAckState(plugin, freed, history,
                                                                WRITER_HISTORY_MEMORY_ACK_MODE_DURABLE, 0, now,
                                                                worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "change dur ack state");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    WriterHistoryMemoryPlugin_purgeAfterAcknowledgement(plugin, freed, history, now, worker);
    // Taken last, so the difference from the first two counts includes what the durable step and
    // the autopurge released, not only the walk.
    if (counts != nullptr) {
        counts[2] = history->nonReclaimableCount;
        counts[3] = session->nonReclaimableCount;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Replays what arrived during a sample iteration, once no iteration is open: first each session's
// highest SN, then each reader's durable part. A failure does not stop the rest; it is reported at
// the end. freed is raised but not cleared here, so the caller has to set it to 0 first.
int32_t WriterHistoryMemoryPlugin_applyPendingAcknowledgements(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                               struct WriterHistoryMemory *history,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT
{
    int32_t localFreed = 0;
    if (freed == nullptr) freed = &localFreed;
    // With another iteration still open the replay would only store the acknowledgements again, so
    // they stay pending.
    if (history == nullptr || history->sampleIterationCount > 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    for (int32_t i = 0; i < history->property.sessionCount; ++i) {
        struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, i);
        if (session == nullptr || !session->hasPendingAck) continue;
        session->hasPendingAck = 0;
        const struct VRAKSequenceNumber sn = session->pendingAckSn;
        // The acknowledgement call clears the flag it is given. With a shared flag, a session that
        // frees nothing would wipe out what an earlier one reported.
        int32_t one = 0;
        // No reader is passed, so this replays only the release of the session's samples; the
        // durable part follows in the loop over the readers.
        if (WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn(plugin, &one, nullptr, history, i, nullptr, 0, &sn,
                                                                  nullptr, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        if (one) *freed = 1;
    }
    if (history->remoteReaderManager == nullptr) return result;
    struct VRAKSkiplist *readers = &history->remoteReaderManager->remoteReaderList;
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(readers);
    while (node != nullptr) {
        auto *reader = (struct WriterHistoryRemoteReader *)node->userData;
        // The next node is taken before the reader's acknowledgement runs, so the walk does not
        // depend on this node afterwards.
        node = VRAKSkiplistNode_getNext(node);
        if (!reader->hasPendingProtocolAck) continue;
        reader->hasPendingProtocolAck = 0;
        const struct MIGRtpsGuid guid = reader->guid;
        const struct VRAKSequenceNumber sn = reader->pendingProtocolAckSn;
        int32_t one = 0;
        // Durable only: the first loop has already applied the session's own pending SN, so its
        // samples are not walked again.
        if (WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn(plugin, &one, nullptr, history,
                                                                  reader->pendingProtocolAckSessionId, &guid, 1, &sn,
                                                                  nullptr, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        if (one) *freed = 1;
    }
    return result;
}

// Acknowledges and releases one sample at once, whatever its keep duration or protocol state. The
// sample is given directly or, when null, found by session id and SN. It may have been given back
// on return, so the caller must not use its pointer afterwards.
int32_t WriterHistoryMemoryPlugin_makeSampleReclaimable(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                        struct WriterHistoryMemory *history,
                                                        struct ZEPH_WriterHistory_Sample *sample, int32_t sessionId,
                                                        const struct VRAKSequenceNumber *sn,
                                                        const struct ORXNtpTime *given,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_makeSampleReclaimable";
    int32_t localFreed = 0;
    if (freed == nullptr) freed = &localFreed;
    *freed = 0;
    struct ORXNtpTime now;
    WriterHistoryMemoryPlugin_now(history, given, &now);
    if (sample == nullptr) {
        const int32_t rc = WriterHistorySessionManager_findSample(history->sessionManager, &sample, nullptr, nullptr,
                                                                  nullptr, sessionId, sn);
        if (rc != 0 || sample == nullptr) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "find session sample");
            // Tells the two reasons for a failed lookup apart: a session that exists but lacks the
            // sample gives "not found", an unknown session gives an error.
            return WriterHistorySessionManager_getSession(history->sessionManager, sessionId) != nullptr
                       ? ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND
                       : ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    // The session comes from the sample itself, so the sessionId argument matters only for the
    // lookup above.
    struct WriterHistorySession *session =
        WriterHistorySessionManager_getSession(history->sessionManager, sample->sessionId);
    if (session == nullptr) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    // A repeated call for a sample already released returns success without a second release,
    // which would lower the counts twice.
    const bool wasReleased = sample->acknowledged && sample->reclaimable;
    sample->reclaimable = 1;
    if (!sample->acknowledged) {
        sample->acknowledged = 1;
        whAckRaiseHighest(session, sample);
    }
    if (wasReleased) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (whAckReleaseSample(plugin, freed, history, session, sample, &now, worker, METHOD_NAME) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Reports, for each requested id, the first SN that cannot be reclaimed yet. The 16-byte slots of
// values hold different types: a virtual GUID for the id -1, a keep-until time for a session.
// Either output array may be null.
int32_t WriterHistoryMemoryPlugin_getFirstNonReclaimableSn(struct ZEPH_WriterHistory_Plugin *,
                                                           struct VRAKSequenceNumber *sns, void *values,
                                                           struct WriterHistoryMemory *history, int32_t count,
                                                           const int32_t *sessionIds) ORX_NOEXCEPT
{
    static_assert(sizeof(struct MIGRtpsGuid) == 16 && sizeof(struct ORXNtpTime) == 16, "each value is 16 bytes");
    auto *out = (uint8_t *)values;
    for (int32_t i = 0; i < count; ++i) {
        // The history's next SN stands for "nothing is waiting" and stays in place when no held
        // entry is found.
        struct VRAKSequenceNumber sn = history->nextSn;
        if (sessionIds[i] == -1) {
            struct MIGRtpsGuid guid = history->virtualGuid;
            // The id -1 asks about the whole history, so this searches the history's own entry
            // list and answers with a virtual SN and its GUID. The first entry that is still held
            // and has a virtual sample decides; held entries without one are passed over.
            for (struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(&history->entryList);
                 node != nullptr; node = WriterHistoryMemoryLink_next(node)) {
                auto *entry = WriterHistoryMemoryEntry_ofHistoryNode(node);
                if (WriterHistoryMemoryPlugin_isEntryReclaimable(entry)) continue;
                const struct WriterHistoryMemoryVirtualSampleInfo *info =
                    WriterHistoryMemoryEntry_firstVirtualSampleInfo(entry);
                if (info == nullptr) continue;
                sn = *WriterHistoryMemoryVirtualSampleInfo_virtualSn(info);
                guid = *WriterHistoryMemoryVirtualSampleInfo_virtualGuid(info, &history->virtualGuid);
                break;
            }
            if (sns != nullptr) sns[i] = sn;
            // Slots are addressed by bytes because the two types share the array: the third
            // result, i = 2, starts at byte 32.
            if (out != nullptr) memcpy(out + 16 * i, &guid, 16);
            continue;
        }
        if (WriterHistorySessionManager_getSession(history->sessionManager, sessionIds[i]) == nullptr) {
            // Results already written for earlier ids stay in the arrays; the slots from this one
            // on are not set.
            return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
        }
        struct ORXNtpTime keepUntil;
        WriterHistorySessionManager_getFirstNonReclaimableSample(history->sessionManager, &sn, &keepUntil,
                                                                 sessionIds[i]);
        if (sns != nullptr) sns[i] = sn;
        if (out != nullptr) memcpy(out + 16 * i, &keepUntil, 16);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Runs the keep-duration expiry for several sessions against one time, so all deadlines are
// measured alike. freed collects over all of them. The first failing session ends the call, with
// the sessions before it already expired.
int32_t WriterHistoryMemoryPlugin_checkSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                          struct VRAKSequenceNumber *sns, struct ORXNtpTime *times,
                                                          struct WriterHistoryMemory *history, int32_t count,
                                                          const int32_t *sessionIds, const struct ORXNtpTime *given,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT
{
    int32_t localFreed = 0;
    if (freed == nullptr) freed = &localFreed;
    *freed = 0;
    struct ORXNtpTime now;
    WriterHistoryMemoryPlugin_now(history, given, &now);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t rc =
            whAckExpireSession(plugin, freed, sns != nullptr ? &sns[i] : nullptr,
                               times != nullptr ? &times[i] : nullptr, history, sessionIds[i], &now, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// The id -1 gives the count of the whole history, any other id that of its session. An unknown
// session ends the call with the earlier counts already written.
int32_t WriterHistoryMemoryPlugin_getNonReclaimableSamplesCount(struct ZEPH_WriterHistory_Plugin *, int32_t *counts,
                                                                struct WriterHistoryMemory *history, int32_t count,
                                                                const int32_t *sessionIds) ORX_NOEXCEPT
{
    for (int32_t i = 0; i < count; ++i) {
        if (sessionIds[i] == -1) {
            counts[i] = history->nonReclaimableCount;
            continue;
        }
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, sessionIds[i]);
        if (session == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
        counts[i] = session->nonReclaimableCount;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_getNonReclaimableHistoryAndSessionCount(struct ZEPH_WriterHistory_Plugin *,
                                                                          int32_t *counts,
                                                                          struct WriterHistoryMemory *history,
                                                                          int32_t sessionId) ORX_NOEXCEPT
{
    const struct WriterHistorySession *session =
        WriterHistorySessionManager_getSession(history->sessionManager, sessionId);
    if (session == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    counts[0] = history->nonReclaimableCount;
    counts[1] = session->nonReclaimableCount;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_getAppAckNonReclaimableSamplesCount(struct ZEPH_WriterHistory_Plugin *,
                                                                      int32_t *counts,
                                                                      struct WriterHistoryMemory *history,
                                                                      int32_t count,
                                                                      const int32_t *sessionIds) ORX_NOEXCEPT
{
    for (int32_t i = 0; i < count; ++i) {
        // Unlike the count of non-reclaimable samples, this one is read only from sessions, so the
        // id -1 for the whole history is refused.
        if (sessionIds[i] == -1) return ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED;
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, sessionIds[i]);
        if (session == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
        counts[i] = session->appAckPendingCount;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Switches keep-duration mode for several sessions. Leaving the mode first expires every sample
// that waited only for its time, then changes the settings. A failure leaves this and the later
// sessions in their old mode, while those before it have already changed.
int32_t WriterHistoryMemoryPlugin_setSampleKeepDurationMode(struct ZEPH_WriterHistory_Plugin *plugin,
                                                            struct WriterHistoryMemory *history, int32_t count,
                                                            const int32_t *sessionIds, int32_t protocolAckRequired,
                                                            int32_t mode, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_setSampleKeepDurationMode";
    struct ORXNtpTime infinite;
    infinite.sec = 0xFFFFFFFFll;
    infinite.frac = 0xFFFFFFFFu;
    for (int32_t i = 0; i < count; ++i) {
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, sessionIds[i]);
        if (session == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
        if (mode == 0 && session->keepDurationMode) {
            /* Everything that waited only for its keep duration goes now. */
            int32_t freed = 0;
            // Clearing the position makes the expiry start at the session's first sample, not
            // where the last one stopped.
            session->keepDurationPosition = nullptr;
            // An infinite now makes every deadline count as passed. The mode must still be on at
            // this point, because whAckExpireSession returns at once for a session that is not in
            // it.
            if (whAckExpireSession(plugin, &freed, nullptr, nullptr, history, sessionIds[i], &infinite, worker) !=
                ZEPH_WRITERHISTORY_RETCODE_OK) {
                WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "prune all samples");
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
        }
        session->keepDurationMode = mode;
        // Leaving the mode always brings back the need for protocol acknowledgements; the argument
        // counts only when the mode is turned on. Set after the expiry, which still has to follow
        // the session's old setting.
        session->protocolAckRequired = mode != 0 ? protocolAckRequired : 1;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
