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
 * manager (durable subscriptions). This is the one place where the history
 * creates and deletes them; while a component is not built its pointer
 * stays null and the option stays recorded in the history's property, so
 * the operations that need it find it absent. createComponents gives 1, or
 * 0 with *failure naming the component (the caller unwinds through
 * deleteComponents, which accepts a half-built set). */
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
                                              struct WriterHistoryMemoryEntry *entry, int32_t notify,
                                              int32_t flag, struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_removeSingleInstanceEntry(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct WriterHistoryMemory *history,
    struct WriterHistoryMemoryEntry *entry, int32_t notify, int32_t flag,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives an entry, its virtual samples and its session-sample links back to
 * their pools; the entry must be out of every list. 0. */
int32_t WriterHistoryMemoryPlugin_returnEntry(struct WriterHistoryMemory *history,
                                              struct WriterHistoryMemoryEntry *entry,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_memory_MemoryPlugin_impl_h */
