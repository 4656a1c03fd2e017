/* Finding and loaning session samples of the in-memory history: the SN
 * queries, findSample and returnSampleLoan.
 *
 * Loans: a session sample handed out has its loan count raised; it stays
 * valid until the loan comes back, even when its entries left the history
 * meanwhile: removal then takes it out of its session, and each such entry
 * stays, detached, for the sample to refer to. The return of the last loan
 * gives the detached entries back (and an instance whose last unregister
 * entry that was) and then the sample itself.
 */
#include <string.h>

#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/memory/MemorySamples_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

// Tests the low word before it drops, so a borrow is carried: {1, 0} becomes {0, 0xFFFFFFFF},
// while {0, 8} simply becomes {0, 7}.
inline void whFindDecrementSn(struct VRAKSequenceNumber *sn) noexcept
{
    if (sn->low-- == 0) --sn->high;
}

// The carry is seen after the step: {0, 0xFFFFFFFF} wraps to low 0 and becomes {1, 0}.
inline void whFindIncrementSn(struct VRAKSequenceNumber *sn) noexcept
{
    if (++sn->low == 0) ++sn->high;
}

/* Removes an entry whose loan came back, or only its expired leading
 * samples. 0, or 2 (logged). */
int32_t whFindRemove(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history,
                     struct WriterHistoryMemoryEntry *entry, int32_t count, int32_t *freed,
                     struct VRAKWorker *worker) noexcept
{
    // The caller's name, not this helper's, so that a failure is logged under the public operation
    // that ran into it.
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_returnSampleLoan";
    // Only a count strictly between 0 and the entry's sample count trims the entry. With 5
    // samples, a count of 2 takes the first two and keeps the entry; a count of 5, or 0 for "no
    // partial removal", falls through to removing the entry whole. *freed is set only on success,
    // so a failure leaves the caller's earlier value as it was.
    if (count > 0 && count < entry->sampleCount) {
        if (WriterHistoryMemoryPlugin_removeSampleFromGroupEntry(plugin, history, entry, count, nullptr, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                            "Virtual sample from group entry");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        *freed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    if (history->removeEntry(plugin, nullptr, history, entry, 1, history->property.batchingEnabled ? 0 : 1, worker) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                        "Virtual sample");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    *freed = 1;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

} // namespace

// Fills sns, and writerSns when given, in step with sessionIds, one slot per requested id. It does
// not fail: an id without a session or without samples still gets a number.
int32_t WriterHistoryMemoryPlugin_getFirstAvailableSn(struct ZEPH_WriterHistory_Plugin *,
                                                      struct VRAKSequenceNumber *sns,
                                                      struct VRAKSequenceNumber *writerSns,
                                                      struct WriterHistoryMemory *history, int32_t sessionCount,
                                                      const int32_t *sessionIds) ORX_NOEXCEPT
{
    for (int32_t i = 0; i < sessionCount; ++i) {
        // Both start at the next SN to be written, which is the answer when nothing is held.
        // Together with getLastAvailableSn this makes emptiness visible: with nextSn 8 the first
        // is 8 and the last is 7. The writer SN keeps this value unless a session sample is found
        // below.
        struct VRAKSequenceNumber first = history->nextSn;
        struct VRAKSequenceNumber writer = history->nextSn;
        if (sessionIds[i] == ZEPH_WRITER_HISTORY_ALL_SESSIONS) {
            struct WriterHistoryMemoryEntry *oldest =
                WriterHistoryMemoryEntry_ofHistoryNode(WriterHistoryMemoryLinkList_first(&history->entryList));
            if (oldest != nullptr) {
                /* A group entry's SN is its last sample's: its first
                 * sample's is the oldest SN held. */
                const struct WriterHistoryMemoryVirtualSampleInfo *v =
                    WriterHistoryMemoryEntry_firstVirtualSampleInfo(oldest);
                first = v != nullptr ? *WriterHistoryMemoryVirtualSampleInfo_sn(v) : oldest->sn;
            }
        } else {
            // A session numbers its samples with its own counter, so an existing but empty session
            // answers with that counter and not with the history's nextSn. An unknown session
            // keeps the start value.
            struct WriterHistorySession *session =
                WriterHistorySessionManager_getSession(history->sessionManager, sessionIds[i]);
            const struct ZEPH_WriterHistory_Sample *sample = session != nullptr ? session->firstSample : nullptr;
            if (sample != nullptr) {
                first = sample->sn;
                writer = *WriterHistorySessionSample_writerSn(sample);
            } else if (session != nullptr) {
                first = *session->snCounter;
            }
        }
        sns[i] = first;
        if (writerSns != nullptr) writerSns[i] = writer;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// The last SN is derived from the counter, not from a held sample: it is the one before the next
// to be given out, even when that sample has already left the history. A session counter of 8
// gives 7. The history's own counter serves for the request over all sessions and also for an id
// that has no session.
int32_t WriterHistoryMemoryPlugin_getLastAvailableSn(struct ZEPH_WriterHistory_Plugin *, struct VRAKSequenceNumber *sns,
                                                     struct WriterHistoryMemory *history, int32_t sessionCount,
                                                     const int32_t *sessionIds) ORX_NOEXCEPT
{
    for (int32_t i = 0; i < sessionCount; ++i) {
        struct WriterHistorySession *session =
            sessionIds[i] == ZEPH_WRITER_HISTORY_ALL_SESSIONS
                ? nullptr
                : WriterHistorySessionManager_getSession(history->sessionManager, sessionIds[i]);
        sns[i] = session != nullptr ? *session->snCounter : history->nextSn;
        whFindDecrementSn(&sns[i]);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_getLastReplacingVirtualSn(struct ZEPH_WriterHistory_Plugin *,
                                                            struct VRAKSequenceNumber *sn,
                                                            struct WriterHistoryMemory *history) ORX_NOEXCEPT
{
    *sn = history->lastReplacingSn;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Lowers the loan, acknowledges the sample if the history is set up that way, walks its entries to
// drop what has expired or can be reclaimed, releases detached entries, and last hands the sample
// itself back once nothing holds it. After the call the caller must not rely on the sample, since
// it may have gone back to the session manager. A null sample is accepted and does nothing.
int32_t WriterHistoryMemoryPlugin_returnSampleLoan(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *entryFreed,
                                                   struct WriterHistoryMemory *history,
                                                   struct ZEPH_WriterHistory_Sample *sample,
                                                   const struct ORXNtpTime *given,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_returnSampleLoan";
    int32_t localFreed = 0;
    // Redirected to a local when the caller does not care, so the code below can write through it
    // without testing.
    if (entryFreed == nullptr) entryFreed = &localFreed;
    *entryFreed = 0;
    if (sample == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    // The count never drops below zero. A sample that comes in with no loan still goes through the
    // steps below.
    if (sample->loanCount > 0) --sample->loanCount;
    struct ORXNtpTime now;
    // Taken once, so that the acknowledgement and the expiry check work with the same time.
    WriterHistoryMemoryPlugin_now(history, given, &now);
    /* Once no loan is left, the entries that were detached while it was
     * out (also by the removals below, made while it is held) go back. A
     * failure there is logged; the entries went back all the same and the
     * sample goes on. */
    int32_t detachedResult = ZEPH_WRITERHISTORY_RETCODE_OK;
    // Does nothing while the sample is held, so it has an effect only after the temporary holds
    // below have been lowered. It records a failure in detachedResult instead of returning, which
    // lets the sample's own return go ahead and still reports the error at the end.
    auto releaseDetached = [&]() {
        if (sample->loanCount == 0 && WriterHistoryMemoryLinkList_first(&history->detachedEntries) != nullptr &&
            WriterHistoryMemoryPlugin_releaseDetachedEntries(plugin, history, sample, entryFreed, worker) !=
                ZEPH_WRITERHISTORY_RETCODE_OK) {
            detachedResult = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    };
    const struct ZEPH_WriterHistory_Property &p = history->property;
    // The remaining loan count is not part of the condition: with two loans out, the first one to
    // come back acknowledges the sample. A sample still in progress, or one with no attached
    // entry, is left alone.
    if (p.ackOnLoanReturn && !sample->acknowledged && !sample->inProgress &&
        WriterHistorySessionSample_attachedEntryCount(sample) > 0) {
        /* The return of the loan acknowledges it; held meanwhile, since
         * the acknowledgement may let go of its entries. */
        ++sample->loanCount;
        // A copy, so that the SN passed in does not point into the sample the call is working on.
        const struct VRAKSequenceNumber sn = sample->sn;
        const int32_t rc = WriterHistoryMemoryPlugin_makeSampleReclaimable(plugin, entryFreed, history, sample,
                                                                           sample->sessionId, &sn, &now, worker);
        // Lowered before the result is looked at, because releaseDetached on the failure path must
        // see the real count. On that path the sample itself is not handed back.
        --sample->loanCount;
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "make sample reclaimable");
            releaseDetached();
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    if (WriterHistorySessionSample_attachedEntryCount(sample) > 0) {
        /* Held while its entries are looked at: a removal below may let go
         * of its last entry. */
        ++sample->loanCount;
        int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
        // The slots can contain null and entries already removed, which the loop skips; this is
        // why entryCount bounds the walk while attachedEntryCount decides whether there is
        // anything to do.
        void **entries = WriterHistorySessionSample_entries(sample);
        for (int32_t i = 0;
             i < WriterHistorySessionSample_entryCount(sample) && result == ZEPH_WRITERHISTORY_RETCODE_OK; ++i) {
            auto *entry = (struct WriterHistoryMemoryEntry *)entries[i];
            if (entry == nullptr || entry->isRemoved) continue;
            // Read before the expiry step below can trim the entry, and used unchanged after it.
            const bool reclaimable = WriterHistoryMemoryPlugin_isEntryReclaimable(entry) != 0;
            // The end of a coherent set takes no part in expiry, and it reports *entryFreed only
            // if it is really removed.
            if (entry->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET) {
                if (reclaimable && !p.keepAcknowledgedSamples) {
                    result = whFindRemove(plugin, history, entry, 0, entryFreed, worker);
                }
                continue;
            }
            // Expiry does not ask whether the entry is reclaimable: expired samples go even if
            // they are not. It is put off while a sample iteration is open on the history, so that
            // this walk does not expire samples during it.
            if (entry->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE && history->sampleIterationCount == 0) {
                const int32_t expired = WriterHistoryMemoryPlugin_countExpiredSamples(history, entry, &now);
                if (expired > 0) {
                    result = whFindRemove(plugin, history, entry, expired, entryFreed, worker);
                    // The entry is read after its removal. The hold taken above makes this
                    // possible: a removed entry of a loaned sample stays, detached, until the loan
                    // count reaches zero. If the removal failed, the loop condition ends the walk
                    // on the next test.
                    if (expired >= entry->sampleCount || entry->isRemoved) continue;
                }
            }
            if (result != ZEPH_WRITERHISTORY_RETCODE_OK) break;
            // *entryFreed says more than "an entry was removed". It is also set for a reclaimable
            // entry that stays because acknowledged samples are kept, and under keep-last without
            // acknowledgement on return, where the entry need not be reclaimable.
            if (reclaimable || (p.historyKind == ZEPH_WRITER_HISTORY_KEEP_LAST && !p.ackOnLoanReturn)) {
                *entryFreed = 1;
            }
            if (reclaimable && !p.keepAcknowledgedSamples) {
                result = whFindRemove(plugin, history, entry, 0, entryFreed, worker);
            }
        }
        // The hold must end first: releaseDetached acts only at a loan count of zero, and the
        // removals just made may have detached entries.
        --sample->loanCount;
        releaseDetached();
        // A failed removal takes precedence over detachedResult and leaves the sample unreturned.
        if (result != ZEPH_WRITERHISTORY_RETCODE_OK) return result;
        // The sample stays where it is as long as an entry is attached or another loan is out; a
        // later return gets here again.
        if (WriterHistorySessionSample_attachedEntryCount(sample) > 0 || sample->loanCount > 0) return detachedResult;
        /* The removals above let go of its last entry while it was held:
         * it goes back below. */
    }
    // Needed for a sample that had no attached entry to begin with, for which the block above was
    // skipped.
    releaseDetached();
    if (sample->loanCount > 0 || sample->inProgress) return detachedResult;
    struct WriterHistorySession *session =
        WriterHistorySessionManager_getSession(history->sessionManager, sample->sessionId);
    // The session still points to its open batch, so giving that sample back would leave openBatch
    // referring to a returned sample.
    if (session != nullptr && session->openBatch == sample) return detachedResult;
    // The listener is optional and must run before the return, while the sample still belongs to
    // the history.
    if (history->listener.finalizeSample != nullptr) {
        if (history->listener.finalizeSample(&history->listener, sample, worker) != 0) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finalize sample");
            /* Nothing refers to it any more: given back all the same. */
            WriterHistorySessionManager_returnSample(history->sessionManager, sample);
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    if (!WriterHistorySessionManager_returnSample(history->sessionManager, sample)) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "return session sample");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Can be an error even though the sample went back, when releasing the detached entries
    // failed.
    return detachedResult;
}

// Looks up the sample with the given SN in a session and loans it to the caller, who gives it back
// through returnSampleLoan. A reader's acknowledgements or a pending durability request can
// overrule the find: the sample is then returned at once, the result is "not found", and
// sendFromSn tells where to go on. sendFromSn is read as well as written, so it must hold the
// current position on entry when a reader is given.
int32_t WriterHistoryMemoryPlugin_findSample(
    struct ZEPH_WriterHistory_Plugin *plugin, struct ZEPH_WriterHistory_Sample **sample,
    struct VRAKSequenceNumber *firstSn, struct VRAKSequenceNumber *firstWriterSn, struct VRAKSequenceNumber *lastSn,
    struct VRAKSequenceNumber *sendFromSn, struct ZEPH_WriterHistory_DurabilityRequest *durabilityRequest,
    struct WriterHistoryMemory *history, int32_t sessionId, const struct VRAKSequenceNumber *sn,
    const struct VRAKBuffer *, const struct MIGRtpsGuid *readerGuid, const struct ORXNtpTime *given,
    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_findSample";
    *sample = nullptr;
    struct ORXNtpTime now;
    WriterHistoryMemoryPlugin_now(history, given, &now);
    // Done before the search and before a loan is taken, so that pruning comes ahead of choosing
    // the sample. On failure nothing but *sample has been set.
    if (WriterHistoryMemoryPlugin_pruneExpiredSamples(plugin, nullptr, history, &now, 0, worker) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "prune expired samples");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    struct VRAKSequenceNumber first = {0, 0};
    struct VRAKSequenceNumber firstWriter = {0, 0};
    struct VRAKSequenceNumber last = {0, 0};
    struct ZEPH_WriterHistory_Sample *found = nullptr;
    int32_t result = WriterHistorySessionManager_findSample(history->sessionManager, &found, &first, &firstWriter,
                                                            &last, sessionId, sn);
    if (result == ZEPH_WRITERHISTORY_RETCODE_OK && found != nullptr) {
        // Raised at once, so that the ways out below can use returnSampleLoan, which lowers it
        // again.
        ++found->loanCount;
    } else {
        found = nullptr;
        // Any other outcome of the search, errors included, is reported as "not found"; the SNs
        // the manager filled in are still handed out.
        result = ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND;
    }
    /* A loaned sample the reader no longer needs goes back. */
    auto giveBack = [&]() {
        // Null once the loan has gone back, so a second call is harmless. The outcome of the
        // return itself is not passed on.
        if (found == nullptr) return;
        int32_t freed = 0;
        WriterHistoryMemoryPlugin_returnSampleLoan(plugin, &freed, history, found, &now, worker);
        found = nullptr;
        result = ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND;
    };
    // Without a reader GUID, a manager and a sendFromSn to move, there is no reader to adjust for
    // and the plain search result stands.
    struct WriterHistoryRemoteReader *reader =
        readerGuid != nullptr && history->remoteReaderManager != nullptr && sendFromSn != nullptr
            ? WriterHistoryRemoteReaderManager_findRemoteReader(history->remoteReaderManager, readerGuid, 0)
            : nullptr;
    const bool historical = sessionId == history->historicalSessionId;
    if (reader != nullptr && !historical) {
        bool moved = false;
        if (reader->isAppAckReader) {
            // A failed refresh is only logged; the reader's present values are used.
            if (!WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(history->remoteReaderManager, reader)) {
                WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                          "refresh remote reader info from database");
            }
            // firstNonAppAckSn is still owed, hence the strict comparison for the sample. With
            // sendFromSn 7 and firstNonAppAckSn 10, sending resumes at 10; a found sample 8 goes
            // back, a found 10 is kept.
            if (VRAKSequenceNumber_compareValues(&reader->firstNonAppAckSn, sendFromSn) >= 0) {
                *sendFromSn = reader->firstNonAppAckSn;
                moved = true;
                if (found != nullptr && VRAKSequenceNumber_compareValues(&found->sn, sendFromSn) < 0) giveBack();
            }
        }
        if (reader->hasDurSubName && history->durableSubscriptionManager != nullptr) {
            struct WriterHistoryDurableSubscription *subscription = WriterHistoryDurableSubscriptionManager_findDurSub(
                history->durableSubscriptionManager, reader->durSubName);
            if (subscription != nullptr) {
                // Must come before ackSn is read below.
                WriterHistoryDurableSubscriptionManager_updateDurSubAckSn(subscription);
                // ackSn is the last SN already acknowledged, so sending resumes one after it and a
                // sample equal to it goes back too. With sendFromSn 10 and ackSn 12, the result is
                // 13 and a found 12 is returned. The comparison uses sendFromSn as the step above
                // left it, so the position only moves forward here.
                if (VRAKSequenceNumber_compareValues(&subscription->ackSn, sendFromSn) >= 0) {
                    *sendFromSn = subscription->ackSn;
                    whFindIncrementSn(sendFromSn);
                    moved = true;
                    if (found != nullptr && VRAKSequenceNumber_compareValues(&found->sn, &subscription->ackSn) <= 0) {
                        giveBack();
                    }
                }
            }
        }
        // The cap applies only to a position moved here. With nextSn 20 and sendFromSn raised to
        // 25, a request for 15 yields 15, and a request for 22 yields 20.
        if (moved) {
            /* Never past the next SN. It is not raised further (to the
             * session's last SN): the samples in between are still owed to
             * the reader. */
            if (VRAKSequenceNumber_compareValues(sendFromSn, &history->nextSn) > 0) {
                *sendFromSn = VRAKSequenceNumber_compareValues(sn, &history->nextSn) < 0 ? *sn : history->nextSn;
            }
            /* The first SN is that of the writer's own samples in the
             * session, when they are tracked. */
            if (history->hasVirtualWriterInfoList) {
                struct WriterHistoryMemoryVirtualWriterInfo key;
                memset(&key, 0, sizeof(key));
                key.virtualGuid = history->virtualGuid;
                key.sessionId = sessionId;
                struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&history->virtualWriterInfoList, &key);
                // Without a record for this writer and session, the first SN from the session
                // manager stays.
                if (node != nullptr)
                    first = ((const struct WriterHistoryMemoryVirtualWriterInfo *)node->userData)->firstSessionSn;
            }
        }
    }
    // The request stays pending while the session's first SN lies below what its virtual writers
    // still hold, so a later call checks again. It is cleared when the first SN has reached that
    // point or when none of the writers has a record.
    if (durabilityRequest != nullptr && durabilityRequest->pending) {
        /* The lowest SN the request's durable virtual writers still need:
         * the first SN each still holds in the session. */
        struct VRAKSequenceNumber lowest = {0, 0};
        if (history->hasVirtualWriterInfoList) {
            for (int32_t i = 0; i < durabilityRequest->virtualWriterCount; ++i) {
                struct WriterHistoryMemoryVirtualWriterInfo key;
                memset(&key, 0, sizeof(key));
                key.virtualGuid = durabilityRequest->virtualWriterGuids[i];
                key.sessionId = sessionId;
                struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&history->virtualWriterInfoList, &key);
                if (node == nullptr) continue;
                const auto *info = (const struct WriterHistoryMemoryVirtualWriterInfo *)node->userData;
                // {0, 0} stands for "none yet", so the first record found sets the value and later
                // ones only lower it: 9 and then 6 give 6.
                if ((lowest.high == 0 && lowest.low == 0) ||
                    VRAKSequenceNumber_compareValues(&info->firstSessionSn, &lowest) < 0) {
                    lowest = info->firstSessionSn;
                }
            }
        }
        // With first 3 and lowest 6, both first and sendFromSn become 6. A loaned sample goes back
        // whatever its SN, and the caller is told "not found" so that it continues from the new
        // position.
        if ((lowest.high != 0 || lowest.low != 0) && VRAKSequenceNumber_compareValues(&first, &lowest) < 0) {
            first = lowest;
            if (sendFromSn != nullptr) *sendFromSn = lowest;
            if (found != nullptr) {
                int32_t freed = 0;
                // Unlike in giveBack, a failed return ends the call with an error.
                if (WriterHistoryMemoryPlugin_returnSampleLoan(plugin, &freed, history, found, &now, worker) !=
                    ZEPH_WRITERHISTORY_RETCODE_OK) {
                    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_RETURN_TEMPLATE,
                                                    "sample loan for sample with SN (%d, %u)\n", (int)found->sn.high,
                                                    found->sn.low);
                    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
                }
                found = nullptr;
            }
            result = ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND;
        } else {
            durabilityRequest->pending = 0;
        }
    }
    // Written only here, so the error returns above leave these three outputs untouched. They are
    // filled in for "not found" as well.
    if (firstSn != nullptr) *firstSn = first;
    if (firstWriterSn != nullptr) *firstWriterSn = firstWriter;
    if (lastSn != nullptr) *lastSn = last;
    *sample = found;
    return result;
}
