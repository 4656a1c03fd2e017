/* What the files of the in-memory writer history share. */
#ifndef writer_history_memory_MemoryPlugin_impl_h
#define writer_history_memory_MemoryPlugin_impl_h

#include "log/common/Log.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/memory/MemoryPlugin.h"

/* The in-memory history logs under either of its two submodule bits. */
#define WRITER_HISTORY_MEMORY_SUBMODULES \
    (ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON | ZEPH_WRITER_HISTORY_SUBMODULE_MASK_SESSION)
#define WRITER_HISTORY_MEMORY_LOG(LEVEL, METHOD, TMPL, ...)                                    \
    ORXLog_msg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),                 \
               WRITER_HISTORY_MEMORY_SUBMODULES, NULL, (METHOD), (TMPL), ##__VA_ARGS__)
#define WRITER_HISTORY_MEMORY_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                      \
    ORXLog_paramMsg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),            \
                    WRITER_HISTORY_MEMORY_SUBMODULES, NULL, (METHOD), (TMPL), FORMAT,          \
                    ##__VA_ARGS__)

/* Room for a key hash as text: "(NN)" and two digits per octet, terminated. */
#define WRITER_HISTORY_MEMORY_KEY_HASH_TEXT_SIZE (2 * MIG_RTPS_KEY_HASH_MAX_LENGTH + 5)

/* Buckets of the instances' hashed skiplist of a keyed history. */
#define WRITER_HISTORY_MEMORY_KEYED_LIST_BUCKETS 64

ORX_EXTERN_C_BEGIN

/* The session manager's relevance test: 1 when sn is below the sample's
 * writer SN, else whether every entry of the sample lies at or above its
 * instance's lowest durable sample (or has no instance). */
int32_t WriterHistoryMemoryPlugin_isSessionSampleNeeded(const struct ZEPH_WriterHistory_Sample *sample,
                                                        const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;

/* The components that the history's options call for and that live in
 * other files of the writer-history module: the virtual-writer list and
 * the remote-reader manager (application acknowledgement, durable
 * subscriptions, or virtualWriterListEnabled), and the durable-subscription
 * manager (durable subscriptions; not built yet, its pointer stays null).
 * This is the one place where the history creates and deletes them.
 * createComponents gives 1, or 0 with *failure naming the component (the
 * caller unwinds through deleteComponents, which accepts a half-built set
 * and deletes the remote-reader manager before the list it borrows). */
int32_t WriterHistoryMemoryPlugin_createComponents(struct WriterHistoryMemory *history,
                                                   const char **failure) ORX_NOEXCEPT;
void WriterHistoryMemoryPlugin_deleteComponents(struct WriterHistoryMemory *history) ORX_NOEXCEPT;

/* The drop and remove operations that createHistory selects by keyless;
 * their bodies belong to the add and reclaim operations. */
int32_t WriterHistoryMemoryPlugin_dropSamples(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                              void *group, struct WriterHistoryMemory *history,
                                              int32_t entriesNeeded,
                                              struct WriterHistoryMemoryKeyedEntry *instance,
                                              const struct ORXNtpTime *now,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_dropSingleInstanceSamples(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, void *group,
    struct WriterHistoryMemory *history, int32_t entriesNeeded,
    struct WriterHistoryMemoryKeyedEntry *instance, const struct ORXNtpTime *now,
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
 * *freed (optional) is 1 when the entry went back to its pool. */
int32_t WriterHistoryMemoryPlugin_removeSingleInstanceEntry(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct WriterHistoryMemory *history,
    struct WriterHistoryMemoryEntry *entry, int32_t purgeEmptyInstance, int32_t notifyRemoval,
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
                                                     struct WriterHistoryMemoryEntry *entry,
                                                     int32_t n) ORX_NOEXCEPT;
/* Takes n samples of the entry off the non-reclaimable counts (n -1: those
 * that became reclaimable; below -1: those not reclaimable yet); a blocked
 * state entry becomes pending instead. */
void WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(struct WriterHistoryMemory *history,
                                                           struct WriterHistoryMemoryEntry *entry,
                                                           int32_t n) ORX_NOEXCEPT;
/* Counts n samples of the entry as non-reclaimable in the history and the
 * instance (may be null) and, while the entry awaits application
 * acknowledgement, in its session samples and their sessions (the
 * historical session excepted). */
void WriterHistoryMemoryPlugin_addNonReclaimableSamples(struct WriterHistoryMemory *history,
                                                        struct WriterHistoryMemoryEntry *entry,
                                                        struct WriterHistoryMemoryKeyedEntry *instance,
                                                        int32_t n) ORX_NOEXCEPT;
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
/* Every link of the entry; all are undone even when one fails, whose
 * result is returned (logged). */
int32_t WriterHistoryMemoryPlugin_removeEntryFromSessions(struct WriterHistoryMemory *history,
                                                          struct WriterHistoryMemoryEntry *entry,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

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

ORX_EXTERN_C_END

#endif /* writer_history_memory_MemoryPlugin_impl_h */
