/* What the files of the in-memory writer history share. */
#ifndef writer_history_memory_MemoryPlugin_impl_h
#define writer_history_memory_MemoryPlugin_impl_h

#include "clock/Clock.h"
#include "log/common/Log.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common/PluginSlot.h"
#include "writer_history/memory/MemoryPlugin.h"
#include "writer_history/session/SessionManager.h"
#include "vrak/fastBuffer/FastBufferPool.h"

/* The in-memory history logs under either of its two submodule bits. */
#define WRITER_HISTORY_MEMORY_SUBMODULES                                                                               \
    (ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON | ZEPH_WRITER_HISTORY_SUBMODULE_MASK_SESSION)
#define WRITER_HISTORY_MEMORY_LOG(LEVEL, METHOD, TMPL, ...)                                                            \
    ORXLog_msg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL), WRITER_HISTORY_MEMORY_SUBMODULES, NULL, \
               (METHOD), (TMPL), ##__VA_ARGS__)
#define WRITER_HISTORY_MEMORY_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                              \
    ORXLog_paramMsg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL), WRITER_HISTORY_MEMORY_SUBMODULES,  \
                    NULL, (METHOD), (TMPL), FORMAT, ##__VA_ARGS__)

/* Room for a key hash as text: "(NN)" and two digits per octet, terminated. */
#define WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE (2 * MIG_RTPS_KEY_HASH_MAX_LENGTH + 5)

ORX_EXTERN_C_BEGIN

/* The session manager's relevance test: 1 when sn is below the sample's
 * writer SN, else whether the sample lies within the durability writer
 * depth (below). */
int32_t WriterHistoryMemoryPlugin_isSessionSampleNeeded(const struct ZEPH_WriterHistory_Sample *sample,
                                                        const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;

/* The components that the history's options call for and that live in
 * other files of the writer-history module: the virtual-writer list and
 * the remote-reader manager (application acknowledgement, durable
 * subscriptions, or virtualWriterListEnabled), and the durable-subscription
 * manager (durable subscriptions).
 * This is the one place where the history creates and deletes them.
 * createComponents gives 1, or 0 with *failure naming the component (the
 * caller unwinds through deleteComponents, which accepts a half-built set
 * and deletes the remote-reader manager before the list it borrows). */
int32_t WriterHistoryMemoryPlugin_createComponents(struct WriterHistoryMemory *history,
                                                   const char **failure) ORX_NOEXCEPT;
void WriterHistoryMemoryPlugin_deleteComponents(struct WriterHistoryMemory *history) ORX_NOEXCEPT;

/* The drop and remove operations that createHistory selects by keyless;
 * their bodies belong to the add and reclaim operations. A removal of an
 * entry that a loaned session sample still carries detaches it (see
 * WriterHistoryMemoryEntry): it leaves the history, its counts and its
 * virtual samples at once, and the instance purge its removal asks for
 * waits for the last loaned sample; *freed reports it as removed. */
int32_t WriterHistoryMemoryPlugin_dropSamples(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, void *group,
                                              struct WriterHistoryMemory *history, int32_t entriesNeeded,
                                              struct WriterHistoryMemoryKeyedEntry *instance,
                                              const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_dropSingleInstanceSamples(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                            void *group, struct WriterHistoryMemory *history,
                                                            int32_t entriesNeeded,
                                                            struct WriterHistoryMemoryKeyedEntry *instance,
                                                            const struct ORXNtpTime *now,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_removeEntry(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                              struct WriterHistoryMemory *history,
                                              struct WriterHistoryMemoryEntry *entry, int32_t purgeEmptyInstance,
                                              int32_t notifyRemoval, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes an entry of a keyless history (purgeEmptyInstance is ignored):
 * the counts it still holds, the entry list, the owner's on_remove_sample
 * (data entries, with notifyRemoval), its session links, its virtual
 * samples and the entry itself; the end-of-coherent-set marker is only
 * marked removed. Once begun the removal always completes: a failing owner
 * callback makes the result 2 (logged) with the entry removed all the same.
 * *freed (optional) is 1 when the entry left the history (back to its
 * pool, or detached while a loaned session sample carries it). */
int32_t WriterHistoryMemoryPlugin_removeSingleInstanceEntry(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                            struct WriterHistoryMemory *history,
                                                            struct WriterHistoryMemoryEntry *entry,
                                                            int32_t purgeEmptyInstance, int32_t notifyRemoval,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives back an entry that was made but is not (or no longer) in the
 * history's lists: its session links (as removeEntryFromSessions), its
 * virtual samples and the entry; the history's sample count loses its
 * samples. 0, or 2 (logged) when a session link failed; the entry is
 * freed either way. */
int32_t WriterHistoryMemoryPlugin_returnEntry(struct WriterHistoryMemory *history,
                                              struct WriterHistoryMemoryEntry *entry,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Reclaimability (MemoryReclaim.cpp). */

/* Virtual samples of the entry not both application- and durably
 * acknowledged. */
int32_t WriterHistoryMemoryPlugin_countUnackedVirtualSamples(const struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT;
/* 1 when no earlier sample of the entry's instance awaits acknowledgement
 * (or the entry has no instance); else 0, the entry then pending in its
 * instance's pendingList with pendingPredecessorCount set. An entry
 * already pending gives 0 at once. */
int32_t WriterHistoryMemoryPlugin_checkEntryPredecessors(struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT;
/* The pending entries of the instance after `entry` lose n waiting
 * predecessors; each that reaches exactly 0 leaves the pending list and the
 * non-reclaimable counts and releases those after it with its sampleCount,
 * as far as the chain goes. */
void WriterHistoryMemoryPlugin_releasePendingEntries(struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryEntry *entry, int32_t n) ORX_NOEXCEPT;
/* Takes n samples of the entry off the non-reclaimable counts (n -1: those
 * that became reclaimable; below -1: those not reclaimable yet); a blocked
 * state entry becomes pending instead. */
void WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(struct WriterHistoryMemory *history,
                                                           struct WriterHistoryMemoryEntry *entry,
                                                           int32_t n) ORX_NOEXCEPT;
/* Counts n samples of an entry that awaits application acknowledgement
 * in its session samples and their sessions (the historical session
 * excepted). */
void WriterHistoryMemoryPlugin_addAppAckPendingSamples(struct WriterHistoryMemory *history,
                                                       struct WriterHistoryMemoryEntry *entry, int32_t n) ORX_NOEXCEPT;
/* Counts n samples of the entry as non-reclaimable in the history and the
 * instance (may be null) and, while the entry awaits application
 * acknowledgement, in its session samples and their sessions (the
 * historical session excepted). In line: every add counts. */
static inline void WriterHistoryMemoryPlugin_addNonReclaimableSamples(struct WriterHistoryMemory *history,
                                                                      struct WriterHistoryMemoryEntry *entry,
                                                                      struct WriterHistoryMemoryKeyedEntry *instance,
                                                                      int32_t n) ORX_NOEXCEPT
{
    history->nonReclaimableCount += n;
    if (instance != NULL) instance->nonReclaimableCount += n;
    if (entry->notAppAckedCount > 0) WriterHistoryMemoryPlugin_addAppAckPendingSamples(history, entry, n);
}
/* The records of an entry's virtual samples (the entry's own one for a
 * plain sample, see WriterHistoryMemoryVirtualSampleInfo, else one from the
 * history's pool) and session-sample links: the entry's own one while it
 * is in no list, else one from the history's pool (null when the pool
 * refuses), not initialized. A record given back must have left the
 * entry's list: a pooled one goes back to its pool, the entry's own one is
 * then free again. */
static inline void
WriterHistoryMemoryEntry_giveBackVirtualSampleRecord(struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryVirtualSampleInfo *info) ORX_NOEXCEPT
{
    if (!info->inEntry && info != &history->endCoherentSetVirtualSample.info) {
        VRAKFastBufferPool_returnBufferInline(history->virtualSampleInfoPool, info);
    }
}
/* The entry's own session-sample link serves a sample of one entry only
 * (it has no room for an entry index or batch sample info). */
static inline struct WriterHistoryMemorySessionSampleInfo *
WriterHistoryMemoryEntry_takeSessionSampleInfoRecord(struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryEntry *entry,
                                                     const struct ZEPH_WriterHistory_Sample *sessionSample) ORX_NOEXCEPT
{
    if (!sessionSample->hasEntryArray && entry->firstSessionSampleInfo.sessionSample == NULL) {
        return &entry->firstSessionSampleInfo;
    }
    return (struct WriterHistoryMemorySessionSampleInfo *)VRAKFastBufferPool_getBuffer(history->sessionSampleInfoPool);
}
static inline void
WriterHistoryMemoryEntry_giveBackSessionSampleInfoRecord(struct WriterHistoryMemory *history,
                                                         struct WriterHistoryMemoryEntry *entry,
                                                         struct WriterHistoryMemorySessionSampleInfo *link) ORX_NOEXCEPT
{
    if (link != &entry->firstSessionSampleInfo) {
        VRAKFastBufferPool_returnBufferInline(history->sessionSampleInfoPool, link);
    }
}
/* Undoes a link of the entry: it is free, a pooled one having left the
 * entry's list and gone back to its pool (the end-of-coherent-set marker
 * keeps its pooled ones, free, for the next set). */
static inline void
WriterHistoryMemoryEntry_unlinkSessionSampleInfo(struct WriterHistoryMemory *history,
                                                 struct WriterHistoryMemoryEntry *entry,
                                                 struct WriterHistoryMemorySessionSampleInfo *link) ORX_NOEXCEPT
{
    link->sessionSample = NULL;
    struct WriterHistoryMemoryPooledSessionSampleInfo *pooled =
        WriterHistoryMemorySessionSampleInfo_pooled(entry, link);
    if (pooled == NULL || entry == &history->endCoherentSetEntry) return;
    WriterHistoryMemoryLinkList_remove(&entry->sessionSampleInfoList, &pooled->node);
    WriterHistoryMemoryEntry_giveBackSessionSampleInfoRecord(history, entry, link);
}

/* Links the entry to a session sample: a free node of the end-of-coherent-set
 * entry, else a new node from sessionSampleInfoPool (null, logged, when the
 * pool refuses). entryIndex is the sample's recorded-entry count. */
struct WriterHistoryMemorySessionSampleInfo *WriterHistoryMemoryEntry_addSessionSampleInfo(
    struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
    struct ZEPH_WriterHistory_Sample *sessionSample, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Unlinks every session-sample node of the entry and returns it to its
 * pool, leaving the session samples alone (history destruction). */
void WriterHistoryMemoryEntry_returnSessionSampleInfos(struct WriterHistoryMemory *history,
                                                       struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT;

/* Undoes one link of the entry to a session sample: the sample loses the
 * entry and, when no entry refers to it any more, leaves its session and,
 * unless loaned or the session's open batch, goes back to the session
 * manager. The node goes back to its pool (the end-of-coherent-set marker
 * keeps it, free). 0, or 2 (logged) when an owner callback failed; the link
 * is undone either way. */
int32_t WriterHistoryMemoryPlugin_removeEntryFromSessionI(struct WriterHistoryMemory *history,
                                                          struct WriterHistoryMemoryEntry *entry,
                                                          struct WriterHistoryMemorySessionSampleInfo *link,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
struct WriterHistorySession;
/* A session sample that no entry carries any more leaves its session
 * (session: the sample's, null when it has none), whose counts stop
 * counting it, and unless loaned or the session's open batch goes back to
 * the session manager (keepForNext: kept there for the next new sample,
 * see WriterHistorySessionManager_keepSessionSample). 0, or 2 (logged)
 * when the owner's finalizer failed; the sample goes back all the same.
 * In MemoryRemove.cpp, whose plain removal has it in line. */
int32_t WriterHistoryMemoryPlugin_releaseUnattachedSample(struct WriterHistoryMemory *history,
                                                          struct WriterHistorySession *session,
                                                          struct ZEPH_WriterHistory_Sample *sample, bool keepForNext,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* History destruction, for an entry that left the history while a session
 * sample carrying it was on loan: each such sample that no entry still in
 * the history carries goes back now through the owner's finalizer (the loan
 * cannot come back to a destroyed history), and the entry's links are
 * returned. 0, or 2 when a finalizer failed; everything goes back all the
 * same. */
int32_t WriterHistoryMemoryPlugin_releaseDetachedEntryOnDestroy(struct WriterHistoryMemory *history,
                                                                struct WriterHistoryMemoryEntry *entry,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The removal of a fully acknowledged entry in its common shape, the one
 * session sample that carries it and that sample's session known: a data
 * entry of one sample, linked only to that sample (which carries no other
 * entry and is not on loan), with no batching, no lifespan to apply, no
 * durability depth and acknowledged samples not kept. It leaves the
 * history exactly as the generic acknowledgement (ackSample) would, with
 * one pass and no look-up of the session. false, nothing changed, when the
 * entry is not of that shape (the caller takes the generic path); else
 * true with *result 0, or 2 (logged) when an owner callback failed, the
 * entry and the sample having gone all the same. */
bool WriterHistoryMemoryPlugin_removeAckedPlainEntry(struct WriterHistoryMemory *history,
                                                     struct WriterHistorySession *session,
                                                     struct ZEPH_WriterHistory_Sample *sample,
                                                     struct WriterHistoryMemoryEntry *entry,
                                                     const struct ORXNtpTime *now, int32_t *result,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The removal of an entry that keep-last replaces (history->removeEntry
 * with no purge of an empty instance and the owner told), acknowledged or
 * not, in the shape removeAckedPlainEntry takes but for the counts: those
 * lose what the entry still counts, as in the generic removal. false,
 * nothing changed, when the entry is not of that shape or its one sample
 * is on loan (the caller takes the generic path); else true with *result
 * as removeAckedPlainEntry sets it. The sample's block and buffer are kept
 * for the next new sample: the caller releases what that does not take
 * (WriterHistorySessionManager_releaseKeptSample). */
bool WriterHistoryMemoryPlugin_removeReplacedPlainEntry(struct WriterHistoryMemory *history,
                                                        struct WriterHistoryMemoryEntry *entry, int32_t *result,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Undoes the entry's links as removeEntryFromSessions, except that a
 * session sample on loan keeps its link to the entry (it still leaves its
 * session): *kept counts those. 0, or the first failure (logged). */
int32_t WriterHistoryMemoryPlugin_detachEntryFromSessions(struct WriterHistoryMemory *history,
                                                          struct WriterHistoryMemoryEntry *entry, int32_t *kept,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The last loan of a session sample came back: its links to detached
 * entries are undone, and each detached entry that no sample holds any
 * more goes back to its pool (an unregister or dispose entry whose
 * removal asked for it first removes its instance when that is empty,
 * unregistered and held by nothing else). *freed is set when an entry
 * went back. 0, or 2 (logged) when the instance removal failed; the entry
 * goes back all the same. */
int32_t WriterHistoryMemoryPlugin_releaseDetachedEntries(struct ZEPH_WriterHistory_Plugin *plugin,
                                                         struct WriterHistoryMemory *history,
                                                         struct ZEPH_WriterHistory_Sample *sample, int32_t *freed,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Every link of the entry; all are undone even when one fails, whose
 * result is returned (logged). */
int32_t WriterHistoryMemoryPlugin_removeEntryFromSessions(struct WriterHistoryMemory *history,
                                                          struct WriterHistoryMemoryEntry *entry,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Adds delta to the history's sample count, mirrored in its statistics
 * with the peak. In line: every add and removal counts. */
static inline void WriterHistoryMemoryPlugin_countSamples(struct WriterHistoryMemory *history,
                                                          int32_t delta) ORX_NOEXCEPT
{
    history->entryCount += delta;
    if (history->statistics != NULL) {
        history->statistics->sampleCount = history->entryCount;
        if (history->entryCount > history->statistics->sampleCountPeak) {
            history->statistics->sampleCountPeak = history->entryCount;
        }
    }
}

/* Takes a virtual sample off the virtual-writer list (under the writer's
 * own identity and, when it differs, its original one) and back to its
 * pool (the marker's embedded one stays). */
void WriterHistoryMemoryPlugin_releaseVirtualSample(struct WriterHistoryMemory *history,
                                                    struct WriterHistoryMemoryVirtualSampleInfo *info,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The key hash as log text, its length read as at most 16 octets; text
 * is returned (empty should the conversion fail). */
const char *WriterHistoryMemoryPlugin_keyHashText(const struct MIGRtpsKeyHash *keyHash,
                                                  char text[WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE]) ORX_NOEXCEPT;
/* Appends the entry to its instance's entry list: 0, or 101 (a warning
 * logged) when the instance would hold more than maxSamplesPerInstance
 * samples, the entry then not linked. */
int32_t WriterHistoryMemoryPlugin_addEntryToInstance(struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryEntry *entry,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Opens a coherent set: no first SN yet, no sample counted, the given
 * coherent-set SN kept. 0. */
int32_t WriterHistoryMemoryPlugin_beginCoherentChanges(struct ZEPH_WriterHistory_Plugin *plugin,
                                                       struct WriterHistoryMemory *history,
                                                       const struct VRAKSequenceNumber *coherentSetSn) ORX_NOEXCEPT;

/* Entries and their sessions (MemoryEntries.cpp). */

/* Sets a new virtual sample's acknowledgement state and records it in the
 * virtual-writer list under the writer's identity and, when it differs,
 * its original one. 0, or 5/2 (logged) when its virtual writer cannot be
 * had. A sample that cannot be recorded is logged and counted as
 * acknowledged: the entry's not-acknowledged counts it raised are lowered
 * again, so that it can still become reclaimable. */
int32_t WriterHistoryMemoryPlugin_initializeAckState(struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryEntry *entry,
                                                     struct WriterHistoryMemoryVirtualSampleInfo *info,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A new single-sample entry of `kind` (0 to 3) linked to a session sample
 * in each given session, stamped with `time` (the default clock's
 * timeline) or, when lifespan is measured on the alternate clock, with
 * `alternateTime` (the source timestamp): 0 with *entry and the session samples (each
 * loaned once to the caller), or 101 (history full), 102 (a pool refused),
 * 5 (a session refused a sample) or another failure code; on failure
 * nothing is left made and the history's counts are as before. */
int32_t WriterHistoryMemoryPlugin_getEntry(struct WriterHistoryMemoryEntry **entry, int32_t *sessionSampleCount,
                                           struct ZEPH_WriterHistory_Sample **sessionSamples,
                                           struct WriterHistoryMemory *history, int32_t sessionCount,
                                           const int32_t *sessionIds, uint32_t kind,
                                           const struct WriterHistoryMemorySampleParams *params,
                                           const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfo,
                                           const struct WriterHistoryMemoryOriginalWriterInfo *relatedWriterInfo,
                                           const struct ORXNtpTime *time, const struct ORXNtpTime *alternateTime,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A new entry for a batch sample group of sampleCount samples, not yet
 * linked to sessions: 0, 101, 102 or the acknowledgement-state code. */
int32_t WriterHistoryMemoryPlugin_getBatchSampleGroupEntry(
    struct WriterHistoryMemoryEntry **entry, struct WriterHistoryMemory *history, int32_t sessionCount,
    int32_t sampleCount, uint32_t kind, const struct ORXNtpTime *time, const struct ORXNtpTime *sampleTimes,
    const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfos, struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_addEntryToSession(struct ZEPH_WriterHistory_Sample **sessionSample,
                                                    struct WriterHistoryMemory *history, int32_t sessionId,
                                                    struct WriterHistoryMemoryEntry *entry,
                                                    const struct WriterHistoryMemorySampleParams *params,
                                                    struct ZEPH_WriterHistory_Sample *shareWith,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The first session gets the sample to serialize, the others share its
 * serialized data. 0, 5 (unlogged) or 2; samples made before a failure
 * stay in the out array for the caller to undo. */
int32_t WriterHistoryMemoryPlugin_addEntryToSessions(int32_t *sessionSampleCount,
                                                     struct ZEPH_WriterHistory_Sample **sessionSamples,
                                                     struct WriterHistoryMemory *history, int32_t sessionCount,
                                                     const int32_t *sessionIds, struct WriterHistoryMemoryEntry *entry,
                                                     const struct WriterHistoryMemorySampleParams *params,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Links a batch sample group entry to the open batch of each session: 0,
 * 1 (a session has no open batch, or the batch has no room) or 2. */
int32_t WriterHistoryMemoryPlugin_addBatchSampleGroupEntryToSessions(
    struct WriterHistoryMemory *history, int32_t sessionCount, const int32_t *sessionIds,
    struct WriterHistoryMemoryEntry *entry, const struct WriterHistoryMemoryBatchSampleInfo *batchSampleInfos,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The first and last SN held by the session of each session sample
 * (either array may be null; an empty session gives zeros). */
void WriterHistoryMemoryPlugin_getSessionSnRanges(struct VRAKSequenceNumber *firstSns,
                                                  struct VRAKSequenceNumber *lastSns,
                                                  struct WriterHistoryMemory *history, int32_t count,
                                                  struct ZEPH_WriterHistory_Sample *const *sessionSamples) ORX_NOEXCEPT;
/* Links an entry into the history (and its instance, null for the
 * end-of-coherent-set marker): 0, 101, 2 or the tracking code. A failure
 * after the entry joined the history's list leaves it linked: the caller
 * removes it. */
int32_t WriterHistoryMemoryPlugin_addSampleToWH(struct ZEPH_WriterHistory_Plugin *plugin,
                                                struct WriterHistoryMemory *history,
                                                struct WriterHistoryMemoryEntry *entry,
                                                struct WriterHistoryMemoryKeyedEntry *instance,
                                                const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfos,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Closes the open coherent set with the history's marker entry, replacing
 * the previous marker: 0, 10 when no sample was added since the set began
 * (nothing is done then; the set stays closed), 5 or 2 (the set is open
 * again). */
int32_t WriterHistoryMemoryPlugin_addEndCoherentChangeSample(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *sessionSampleCount,
    struct ZEPH_WriterHistory_Sample **sessionSamples, struct VRAKSequenceNumber *firstSns,
    struct VRAKSequenceNumber *lastSns, struct WriterHistoryMemory *history,
    const struct WriterHistoryMemorySampleParams *params,
    const struct WriterHistoryMemoryBatchSampleInfo *batchSampleInfos, const struct ORXNtpTime *time,
    const struct ORXNtpTime *alternateTime, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when nothing holds the entry any more: no unacknowledged session,
 * application or durable acknowledgement and, for a state entry, no
 * earlier sample of its instance awaiting one. No side effect. */
int32_t WriterHistoryMemoryPlugin_isEntryReclaimable(const struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT;

/* Lifespan, keep duration and making room (MemoryDrop.cpp). */
/* The leading samples of the entry past the history's finite lifespan at
 * now (not null); WriterHistoryMemoryPlugin_countExpiredSamples's count. */
int32_t WriterHistoryMemoryPlugin_countSamplesPastLifespan(const struct WriterHistoryMemory *history,
                                                           const struct WriterHistoryMemoryEntry *entry,
                                                           const struct ORXNtpTime *now) ORX_NOEXCEPT;
/* The leading samples of the entry whose lifespan has passed at now: none
 * without a lifespan or a time. In line: every write and loan return asks,
 * and most writers have no lifespan. */
static inline int32_t WriterHistoryMemoryPlugin_countExpiredSamples(const struct WriterHistoryMemory *history,
                                                                    const struct WriterHistoryMemoryEntry *entry,
                                                                    const struct ORXNtpTime *now) ORX_NOEXCEPT
{
    if (ORXNtpTime_isInfinite(&history->property.lifespan) || now == NULL) return 0;
    return WriterHistoryMemoryPlugin_countSamplesPastLifespan(history, entry, now);
}
/* Plug-in slot: removes expired data samples, oldest first, after the
 * finite autopurge of instances; *pruned is set when anything went. 0 or
 * 2. Does nothing while a sample iteration is in progress. */
int32_t WriterHistoryMemoryPlugin_pruneExpiredSamples(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *pruned,
                                                      struct WriterHistoryMemory *history, const struct ORXNtpTime *now,
                                                      int32_t onlyOne, struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_setLifespan(struct ZEPH_WriterHistory_Plugin *plugin,
                                              struct WriterHistoryMemory *history, const struct ORXNtpTime *lifespan,
                                              const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_setSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                        struct WriterHistoryMemory *history,
                                                        const struct ORXNtpTime *minimum,
                                                        const struct ORXNtpTime *maximum) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_scaleSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                          struct WriterHistoryMemory *history, int32_t sessionIndex,
                                                          const struct ORXNtpTime *duration) ORX_NOEXCEPT;
/* Makes room in a full session (one that holds as many samples as the
 * session manager's per-session limit): 0 (room made), 3, 103 or 2, as the
 * drop operations. */
int32_t WriterHistoryMemoryPlugin_dropBatch(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *dropped,
                                            struct WriterHistoryMemory *history, const struct ORXNtpTime *now,
                                            int32_t sessionIndex, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Makes room for `needed` samples in an instance of a keep-all history
 * that may drop reclaimable samples: 0 (room made), 3 (every sample still
 * needed) or 103 (reclaimable samples it could not drop), or 2. */
int32_t WriterHistoryMemoryPlugin_dropInstanceEntry(struct ZEPH_WriterHistory_Plugin *plugin,
                                                    struct WriterHistoryMemory *history, int32_t needed,
                                                    struct WriterHistoryMemoryKeyedEntry *instance,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Batch sample groups (MemoryRemove.cpp). */

/* Removes the first count samples of a batch sample group entry, or only
 * `sample` when given: 0, or 2 when the owner refused (nothing removed). */
int32_t WriterHistoryMemoryPlugin_removeSampleFromGroupEntry(struct ZEPH_WriterHistory_Plugin *plugin,
                                                             struct WriterHistoryMemory *history,
                                                             struct WriterHistoryMemoryEntry *entry, int32_t count,
                                                             struct WriterHistoryMemoryVirtualSampleInfo *sample,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Drops the first count samples of a group being added: 0, or 2 when the
 * owner refused or count exceeds the group. */
int32_t WriterHistoryMemoryPlugin_removeSamplesFromGroup(struct WriterHistoryMemory *history,
                                                         struct WriterHistoryMemoryBatchSampleGroup *group,
                                                         int32_t count) ORX_NOEXCEPT;

/* Virtual writer info tracking (MemoryVirtualWriterInfo.cpp): records
 * every sample of the entry under the writer's GUID and, with original
 * writer infos (one per sample), under its original writer, in every
 * session the entry went to. 0, or 2 (logged) when a pool or the list
 * refused; what was recorded stays with the samples and leaves with them. */
int32_t WriterHistoryMemoryPlugin_updateVirtualWriterInfoListOnAddSample(
    struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
    const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfos, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Releases every identity the sample made, in all its sessions. 0. */
int32_t WriterHistoryMemoryPlugin_updateVirtualWriterInfoListOnRemoveSample(
    struct WriterHistoryMemory *history, struct WriterHistoryMemoryVirtualSampleInfo *sample) ORX_NOEXCEPT;

/* Lowest durable sample of an instance (MemoryDurability.cpp). */
int32_t WriterHistoryMemory_advanceInstanceLowestDurableVirtualSample(struct WriterHistoryMemory *history,
                                                                      struct WriterHistoryMemoryKeyedEntry *instance,
                                                                      int32_t count) ORX_NOEXCEPT;
int32_t WriterHistoryMemory_updateInstanceLowestDurableVirtualSampleOnRemovingEntry(
    struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT;
/* 1 when an entry of the session sample has no instance (a marker) or lies
 * at or after its instance's lowest durable sample; an instance without one
 * does not count. */
int32_t WriterHistoryMemoryPlugin_isSessionSampleWithinDurabilityWriterDepth(
    const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT;
/* Plug-in slot: *result as above; 0. */
int32_t WriterHistoryMemoryPlugin_isSampleWithinDurabilityWriterDepth(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *result, struct WriterHistoryMemory *history,
    const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT;
int32_t WriterHistory_updateInstanceLowestDurableVirtualSampleOnAddingEntry(
    struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry) ORX_NOEXCEPT;

/* Instances (MemoryInstances.cpp). */

/* The given time, else the history's clock's (zero without a clock). In
 * line: every add and loan return reads it. */
static inline void WriterHistoryMemoryPlugin_now(const struct WriterHistoryMemory *history,
                                                 const struct ORXNtpTime *given, struct ORXNtpTime *now) ORX_NOEXCEPT
{
    if (given != NULL) {
        *now = *given;
    } else if (history->clock != NULL && history->clock->getTime != NULL) {
        history->clock->getTime(history->clock, now);
    } else {
        ORXNtpTime_setZero(now);
    }
}
/* The alternate clock's time; without an alternate clock, as
 * WriterHistoryMemoryPlugin_now. */
void WriterHistoryMemoryPlugin_alternateNow(const struct WriterHistoryMemory *history, const struct ORXNtpTime *given,
                                            struct ORXNtpTime *now) ORX_NOEXCEPT;

/* Gives an instance's key data, session-id array, update data and record
 * back to their pools (the owner's finalizer is the caller's). */
void WriterHistoryMemoryPlugin_returnInstance(struct WriterHistoryMemory *history,
                                              struct WriterHistoryMemoryKeyedEntry *instance) ORX_NOEXCEPT;

/* Hash and order of the instances by key hash; a length above 16 is read
 * as 16. */
int32_t WriterHistoryMemoryPlugin_hashKeyHash(const void *keyHash, int32_t bucketCount) ORX_NOEXCEPT;
int WriterHistoryMemoryPlugin_compareKeyHash(const void *a, const void *b) ORX_NOEXCEPT;
int WriterHistoryMemoryPlugin_compareKeyedEntryBySn(const void *a, const void *b) ORX_NOEXCEPT;
/* The instance of a key hash in a keyed history's look-up (null: none). */
struct WriterHistoryMemoryKeyedEntry *
WriterHistoryMemoryPlugin_lookUpKeyedInstance(struct WriterHistoryMemory *history,
                                              const struct MIGRtpsKeyHash *keyHash) ORX_NOEXCEPT;
/* 0 and the instance of the key hash (a keyless history's one instance
 * whatever the key), or 6 with null. In line: every add looks it up. */
static inline int32_t WriterHistoryMemoryPlugin_findInstanceEntry(struct WriterHistoryMemoryKeyedEntry **instance,
                                                                  struct WriterHistoryMemory *history,
                                                                  const struct MIGRtpsKeyHash *keyHash) ORX_NOEXCEPT
{
    *instance = history->property.keyless ? history->singleInstance
                                          : WriterHistoryMemoryPlugin_lookUpKeyedInstance(history, keyHash);
    return *instance != NULL ? ZEPH_WRITERHISTORY_RETCODE_OK : ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND;
}
/* Plug-in slot: 0 and the instance (loaned once unless noLoan), or 6. An
 * instance removed while loaned is not found. */
int32_t WriterHistoryMemoryPlugin_findInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                               struct WriterHistoryMemoryKeyedEntry **instance,
                                               struct WriterHistoryMemory *history,
                                               const struct MIGRtpsKeyHash *keyHash, int32_t noLoan) ORX_NOEXCEPT;
/* Gives back one loan of an instance; the last loan of an instance that
 * was removed meanwhile frees it, and in a keyed history an empty or fully
 * acknowledged unregistered instance of that key is dropped. 0. */
int32_t WriterHistoryMemoryPlugin_returnInstanceLoan(struct ZEPH_WriterHistory_Plugin *plugin,
                                                     struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryKeyedEntry *instance,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_addInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                              struct WriterHistoryMemoryKeyedEntry **instance,
                                              struct WriterHistoryMemory *history, const struct MIGRtpsKeyHash *keyHash,
                                              const void *sample, const struct VRAKBuffer *keyBuffers,
                                              const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_getInstanceToReplace(struct WriterHistoryMemory *history,
                                                       struct WriterHistoryMemoryKeyedEntry **instance,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_dropEmptyAndFullyAckedUnregisteredInstance(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *dropped, struct WriterHistoryMemory *history,
    const struct MIGRtpsKeyHash *keyHash, const struct ORXNtpTime *now, int32_t applyDelay, int32_t dropAll,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_dropFullyAckedDisposedInstances(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                  int32_t *dropped, struct WriterHistoryMemory *history,
                                                                  const struct ORXNtpTime *now,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_purgeInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                                struct WriterHistoryMemory *history,
                                                const struct MIGRtpsKeyHash *keyHash,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t
WriterHistoryMemoryPlugin_acknowledgeInstanceSamples(struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryKeyedEntry *instance) ORX_NOEXCEPT;
/* 0, 1 (not in the keyed list), 103 (still loaned: the record has left the
 * keyed list and its state and empty lists, still counts towards the
 * instance limit, and is freed when its last loan comes back) or the
 * owner's finalize-instance code (the record freed anyway). */
int32_t WriterHistoryMemoryPlugin_removeInstanceEntry(struct ZEPH_WriterHistory_Plugin *plugin,
                                                      struct WriterHistoryMemory *history,
                                                      struct WriterHistoryMemoryKeyedEntry *instance,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when the history keeps the time-ordered disposed and unregistered
 * lists: instance-state answers by disposal, with update data, in a keyed
 * history not ordered by source timestamp for the whole writer. */
int32_t WriterHistoryMemoryPlugin_keepsTimeOrderedLists(const struct WriterHistoryMemory *history) ORX_NOEXCEPT;
/* Moves the instance to the alive, disposed or unregistered list and
 * records, with instance update data kept, each session's state-changing
 * sample. 1, or 0 (logged) when no update data record can be had. */
int32_t WriterHistoryMemoryPlugin_addInstanceToInstanceList(
    struct WriterHistoryMemory *history, struct VRAKInlineList *list, struct WriterHistoryMemoryKeyedEntry *instance,
    const int32_t *sessionIds, int32_t sessionIdCount, struct ZEPH_WriterHistory_Sample *const *sessionSamples,
    int32_t sessionSampleCount, const struct WriterHistoryMemoryBatchSampleGroup *group,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
void WriterHistoryMemoryPlugin_moveInstanceToList(struct WriterHistoryMemory *history, struct VRAKInlineList *list,
                                                  struct VRAKInlineListNode *stateNode, int32_t ordered) ORX_NOEXCEPT;
/* An instance that holds no sample joins the empty list of its state. */
void WriterHistoryMemoryPlugin_addToEmptyInstanceList(struct WriterHistoryMemory *history,
                                                      struct WriterHistoryMemoryKeyedEntry *instance) ORX_NOEXCEPT;
void WriterHistoryMemoryPlugin_removeFromEmptyInstanceList(struct WriterHistoryMemoryKeyedEntry *instance) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_setDeadline(struct ZEPH_WriterHistory_Plugin *plugin,
                                              struct WriterHistoryMemory *history,
                                              const struct ORXNtpTime *period) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_getInstanceDeadline(int32_t *missed, struct ORXNtpTime *nextDeadline,
                                                      struct WriterHistoryMemory *history,
                                                      struct WriterHistoryMemoryKeyedEntry *instance,
                                                      const struct ORXNtpTime *now) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_checkDeadline(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *missedCount,
                                                struct MIGRtpsKeyHash *keyHash, struct ORXNtpTime *nextDeadline,
                                                struct WriterHistoryMemory *history,
                                                const struct ORXNtpTime *now) ORX_NOEXCEPT;

ORX_EXTERN_C_END

/* The driver's view of an instance record: the leading members that the
 * in-memory keyed entry begins with. */
struct PRESWriterHistoryDriverInstance;
struct ZEPH_WriterHistory_DurableSubscriptionRequest;
struct ZEPH_WriterHistory_BatchSampleGroup;
struct ZEPH_WriterHistory_DurabilityRequest;

namespace zeph::writer_history::detail {

/* How the in-memory history's records appear in the driver's calls: the
 * history and its other private records as opaque pointers, an instance as
 * the driver's view of its leading members. */
template <typename T>
struct MemorySlotHandles {
    using type = T;
};
template <>
struct MemorySlotHandles<struct WriterHistoryMemory *> {
    using type = void *;
};
template <>
struct MemorySlotHandles<const struct WriterHistoryMemory *> {
    using type = const void *;
};
template <>
struct MemorySlotHandles<const struct WriterHistoryMemoryOriginalWriterInfo *> {
    using type = const void *;
};
template <>
struct MemorySlotHandles<const struct ZEPH_WriterHistory_DurableSubscriptionRequest *> {
    using type = const void *;
};
template <>
struct MemorySlotHandles<struct ZEPH_WriterHistory_BatchSampleGroup *> {
    using type = void *;
};
template <>
struct MemorySlotHandles<struct ZEPH_WriterHistory_DurabilityRequest *> {
    using type = void *;
};
template <>
struct MemorySlotHandles<struct WriterHistoryMemoryKeyedEntry *> {
    using type = struct PRESWriterHistoryDriverInstance *;
};
template <>
struct MemorySlotHandles<struct WriterHistoryMemoryKeyedEntry **> {
    using type = struct PRESWriterHistoryDriverInstance **;
};

/* A slot of the in-memory record filled with Operation, callable with the
 * driver's signature. */
template <auto Operation>
inline ZEPH_WriterHistory_PluginOperation memorySlot() noexcept
{
    return pluginSlot<MemorySlotHandles, Operation, ZEPH_WriterHistory_PluginOperation>();
}

} // namespace zeph::writer_history::detail

#endif /* writer_history_memory_MemoryPlugin_impl_h */
