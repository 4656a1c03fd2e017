/* Operations of the durable writer-history plug-in shared by its files. */
#ifndef writer_history_odbc_OdbcPlugin_impl_h
#define writer_history_odbc_OdbcPlugin_impl_h

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common/SampleFilterContext.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/odbc/OdbcPlugin.h"

#define WRITER_HISTORY_ODBC_LOG(LEVEL, METHOD, TMPL, ...)                                                              \
    ORXLog_msg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),                                         \
               ZEPH_WRITER_HISTORY_SUBMODULE_MASK_ODBC, NULL, (METHOD), (TMPL), ##__VA_ARGS__)
#define WRITER_HISTORY_ODBC_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                \
    ORXLog_paramMsg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),                                    \
                    ZEPH_WRITER_HISTORY_SUBMODULE_MASK_ODBC, NULL, (METHOD), (TMPL), FORMAT, ##__VA_ARGS__)

ORX_EXTERN_C_BEGIN

int32_t
WriterHistoryOdbcPlugin_initialize(struct ZEPH_WriterHistory_Plugin *plugin,
                                   const struct ZEPH_WriterHistory_AttributeSeq *attributes,
                                   const struct ZEPH_WriterHistory_EventParameters *eventParameters) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_destroy(struct ZEPH_WriterHistory_Plugin *plugin) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_cleanup(struct WriterHistoryOdbcPlugin *plugin, int32_t errorPath) ORX_NOEXCEPT;
/* Rolls back the open transaction of a per-operation connection; in
 * checkpoint mode the open operation's savepoint (nothing without one: the
 * transaction stays open until its commit). */
void WriterHistoryOdbcPlugin_rollbackTx(struct WriterHistoryOdbcDatabaseConnection *connection) ORX_NOEXCEPT;

/* ---- Operation bracket and checkpoint commit (OdbcTransaction.cpp) ----- */

/* Checkpoint mode: opens the operation's savepoint (none while one is
 * open); per-operation mode: nothing. 1, or 0 (logged). */
int32_t WriterHistoryOdbcPlugin_beginOperation(struct WriterHistoryOdbcDatabaseConnection *connection,
                                               const char *method) ORX_NOEXCEPT;
/* Releases the open savepoint, keeping its changes in the transaction. */
int32_t WriterHistoryOdbcPlugin_endOperation(struct WriterHistoryOdbcDatabaseConnection *connection,
                                             const char *method) ORX_NOEXCEPT;
/* Keeps the changes made since the open savepoint (a finished step of the
 * operation) and opens the next one. 1, or 0 (logged). */
int32_t WriterHistoryOdbcPlugin_keepOperationChanges(struct WriterHistoryOdbcDatabaseConnection *connection,
                                                     const char *method) ORX_NOEXCEPT;
/* Undoes the changes since the open savepoint and ends it. 1, or 0. */
int32_t WriterHistoryOdbcPlugin_rollbackOperation(struct WriterHistoryOdbcDatabaseConnection *connection) ORX_NOEXCEPT;
void WriterHistoryOdbcPlugin_freeSavepointStatements(struct WriterHistoryOdbcDatabaseConnection *connection)
    ORX_NOEXCEPT;
/* Commits a checkpoint transaction (count back to 0). A busy database
 * keeps the transaction and the count (tried again later): 1; any other
 * failure refuses every history of the connection: 0. */
int32_t WriterHistoryOdbcPlugin_commitCheckpoint(struct WriterHistoryOdbcDatabaseConnection *connection,
                                                 const char *method) ORX_NOEXCEPT;
/* Counts one operation of a connection with a checkpoint volume above 1
 * and commits when the volume is reached. A busy database keeps the count
 * (the commit is tried again); any other failure refuses every history of
 * the connection and returns 0. */
int32_t WriterHistoryOdbcPlugin_countCheckpointOperation(struct WriterHistoryOdbc *history,
                                                         const char *method) ORX_NOEXCEPT;
void WriterHistoryOdbcPlugin_refuseConnectionHistories(struct WriterHistoryOdbcDatabaseConnection *connection)
    ORX_NOEXCEPT;
/* The connection's history list: attach under the plug-in mutex; detach
 * takes it itself. */
void WriterHistoryOdbcPlugin_attachHistory(struct WriterHistoryOdbcDatabaseConnection *connection,
                                           struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
void WriterHistoryOdbcPlugin_detachHistory(struct WriterHistoryOdbcDatabaseConnection *connection,
                                           struct WriterHistoryOdbc *history) ORX_NOEXCEPT;

/* The caller holds the plug-in mutex. 1 and the connection stored, or 0 and
 * null stored (nothing left behind). The password is wiped once connected. */
int32_t WriterHistoryOdbcPlugin_createDatabaseConnection(
    struct WriterHistoryOdbcDatabaseConnection **connection, struct WriterHistoryOdbcPlugin *plugin,
    struct WriterHistoryOdbc *history, int32_t shared, struct VRAKExclusiveArea *exclusiveArea,
    const struct ZEPH_WriterHistory_AttributeSeq *attributes) ORX_NOEXCEPT;
/* Drops one reference; the last one closes the connection. 1/0. */
int32_t WriterHistoryOdbcPlugin_cleanupDatabaseConnection(struct WriterHistoryOdbcPlugin *plugin,
                                                          struct WriterHistoryOdbcDatabaseConnection *connection,
                                                          int32_t errorPath, int32_t mutexHeld) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_addEvent(struct WriterHistoryOdbcPlugin *plugin, struct WriterHistoryOdbc *history,
                                         struct WriterHistoryOdbcDatabaseConnection *connection,
                                         struct ORXEventListener *listener) ORX_NOEXCEPT;
/* Blocks until the event's handler has seen the withdrawal (at most 20 s). */
int32_t WriterHistoryOdbcPlugin_removeEvent(struct WriterHistoryOdbc *history, struct ORXEventListener *listener,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Connection-set order: DSN bytes, then exclusive-area address. */
int WriterHistoryOdbcPlugin_compareConnections(const void *left, const void *right) ORX_NOEXCEPT;

/* The three deferred-event handlers. */
int32_t HistoryOdbcPlugin_onCommitTransactionEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                                   struct ORXNtpTime *newSnooze, const struct ORXNtpTime *now,
                                                   const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
                                                   const struct ORXEventCookie *cookie,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t HistoryOdbcPlugin_onAckEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                     struct ORXNtpTime *newSnooze, const struct ORXNtpTime *now,
                                     const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
                                     const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t HistoryOdbcPlugin_onRefreshVirtualWriterInfoEvent(const struct ORXEventListener *listener,
                                                          struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                          const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                          const struct ORXNtpTime *snooze,
                                                          const struct ORXEventCookie *cookie,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Crypto tokens of a history (the WH row's token columns).
 * getCryptoTokens lends the history's own buffers (the caller reads them in
 * place) and counts the loan; 0, or 2 once the history is not allowed. */
int32_t WriterHistoryOdbcPlugin_getCryptoTokens(struct ZEPH_WriterHistory_Plugin *plugin, struct VRAKBuffer **tokens,
                                                struct VRAKBuffer **keyRevisionTokens,
                                                struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
/* Ends one loan; the last one wipes and frees both buffers (later loans see
 * two empty buffers). 0, or 2 once the history is not allowed. */
int32_t WriterHistoryOdbcPlugin_returnCryptoTokens(struct ZEPH_WriterHistory_Plugin *plugin,
                                                   struct WriterHistoryOdbc *history,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Writes state into the key-revision token columns of the writer's WH row
 * (a null pointer stores SQL NULL); the history's own copy is left as it
 * is. 0, or 2 (logged) when the history is not allowed, its id is no table
 * suffix, or a statement fails. */
int32_t WriterHistoryOdbcPlugin_storeKeyRevisionInterceptorState(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                 struct WriterHistoryOdbc *history,
                                                                 const struct VRAKBuffer *state,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Reads the token columns of the writer's WH row into the history. Both
 * stored lengths must lie within 0..WRITER_HISTORY_ODBC_CRYPTO_TOKENS_MAX
 * (a negative key-revision length is refused too, though no key-revision
 * column is read without crypto tokens) and match their columns before
 * anything is replaced: 1, or 0 (logged) with the history's tokens as they
 * were. */
int32_t WriterHistoryOdbcRestore_restoreCryptoTokens(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
/* Wipes and frees both token buffers whatever the loans (history
 * destruction). */
void WriterHistoryOdbcPlugin_releaseCryptoTokens(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;

/* ---- Finding, loaning and iterating samples (OdbcFindSample.cpp) ------
 * Every lent sample goes back through returnSampleLoan. */

/* Lends the sample of sn, from the cache or rebuilt from its row: 0 and
 * *sample; 7 when the SN is not served, *nextSn then telling where to go
 * on (a tracked application-acknowledging reader goes on from its first
 * unacknowledged SN); 2 on a failure (the history then refuses). The
 * filter argument is not read: a reader's filter text is never executed,
 * the writer filters what is served in process. */
int32_t WriterHistoryOdbcPlugin_findSample(struct ZEPH_WriterHistory_Plugin *plugin,
                                           struct WriterHistoryOdbcSample **sample, struct VRAKSequenceNumber *firstSn,
                                           struct VRAKSequenceNumber *nextSn, struct VRAKSequenceNumber *firstSnCopy,
                                           struct VRAKSequenceNumber *nextSnCopy, void *filter,
                                           struct WriterHistoryOdbc *history, int32_t ignored,
                                           const struct VRAKSequenceNumber *sn, const void *depthBound,
                                           const struct MIGRtpsGuid *readerGuid, const struct ORXNtpTime *now,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Ends one loan; the changeable fields reach the row when they changed; a
 * record outside the cache is freed with its last loan. 0 or 2. */
int32_t WriterHistoryOdbcPlugin_returnSampleLoanI(struct WriterHistoryOdbc *history, int32_t *removed,
                                                  struct WriterHistoryOdbcSample *sample, const struct ORXNtpTime *now,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_returnSampleLoan(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *removed,
                                                 struct WriterHistoryOdbc *history,
                                                 struct WriterHistoryOdbcSample *sample, const struct ORXNtpTime *now,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The iteration in SN order from start (null: 0); closeOpen non-null
 * closes an open iteration's cursor first. 0 or 2. */
int32_t WriterHistoryOdbcPlugin_beginSampleIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                     struct WriterHistoryOdbc *history, int32_t ignored,
                                                     const struct VRAKSequenceNumber *start, void *closeOpen,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The samples of the virtual writer in the sample row buffer's virtual
 * GUID, in virtual-SN order from start. 0 or 2. */
int32_t WriterHistoryOdbcPlugin_beginVirtualSampleIteration(struct WriterHistoryOdbc *history,
                                                            const struct VRAKSequenceNumber *start,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives back the previous next's sample and lends the next one (null at
 * the end). 0 or 2. */
int32_t WriterHistoryOdbcPlugin_nextSampleI(struct WriterHistoryOdbc *history, struct WriterHistoryOdbcSample **sample,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_nextSample(struct ZEPH_WriterHistory_Plugin *plugin,
                                           struct WriterHistoryOdbcSample **sample, struct WriterHistoryOdbc *history,
                                           int32_t ignored) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_endSampleIterationI(struct WriterHistoryOdbc *history,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_endSampleIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                   struct WriterHistoryOdbc *history, int32_t ignored) ORX_NOEXCEPT;

/* ---- Application acknowledgement, remote readers and durable
 * subscriptions (OdbcAppAck.cpp, OdbcDurableSubscriptions.cpp) ---------- */

struct MIGRtpsAppAck;
struct MIGRtpsAppAckPerVirtualWriter;
struct WriterHistoryRemoteReader;
struct ZEPH_WriterHistory_OriginalWriterInfo;

/* Folds every virtual writer of an APP_ACK of a tracked reader into the
 * bookkeeping; with ack_period 0 the rows follow within the call, else at
 * the next acknowledgement event. An APP_ACK of a reader that is not
 * application-acknowledging is ignored (0). With a notification gate and
 * the owner's onApplicationAcknowledgement, the owner hears once of each
 * stored sample the APP_ACK newly acknowledges, in virtual-SN order (no
 * session sample is given). 0 or 2. */
int32_t WriterHistoryOdbcPlugin_assertAppAck(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *changed,
                                             struct WriterHistoryOdbc *history, struct MIGRtpsAppAck *appAck,
                                             const struct MIGRtpsGuid *readerGuid, int32_t ignored,
                                             const struct ORXNtpTime *ignoredTime, void *notificationGate,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A protocol-acknowledging reader without a durable subscription needs no
 * bookkeeping (0 at once, also on a refusing history). assertReader 0
 * removes. 0 or 2. */
int32_t WriterHistoryOdbcPlugin_assertRemoteReader(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *changed,
                                                   struct WriterHistoryOdbc *history,
                                                   const struct MIGRtpsGuid *readerGuid, const char *durSubName,
                                                   int32_t appAck, int32_t passedOn, int32_t assertReader,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A departing application-acknowledging reader not held by a live durable
 * subscription first acknowledges [1, last virtual SN] of every virtual
 * writer, so that it holds no sample. 0 or 2. */
int32_t WriterHistoryOdbcPlugin_removeRemoteReader(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *changed,
                                                   struct WriterHistoryOdbc *history,
                                                   const struct MIGRtpsGuid *readerGuid, void *ignored,
                                                   int32_t passedOn, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Applies the virtual writers with newly acknowledged intervals to the
 * cached samples and the sample table (commit 1: commits a per-operation
 * connection). Neither sets the not-allowed flag nor rolls back. 0 or 2. */
int32_t WriterHistoryOdbcPlugin_changeAppAckState(struct WriterHistoryOdbc *history, int32_t *changed, int32_t commit,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The complete list: the given subscriptions asserted, the others removed.
 * 0 or 2. */
int32_t
WriterHistoryOdbcPlugin_setDurableSubscriptions(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *changed,
                                                struct WriterHistoryOdbc *history,
                                                const struct ZEPH_WriterHistory_DurableSubscriptionRequest *entries,
                                                int32_t count, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* *info the subscription record (struct WriterHistoryDurableSubscription),
 * or null. 0 or 2. */
int32_t WriterHistoryOdbcPlugin_getDurableSubscriptionInfo(struct ZEPH_WriterHistory_Plugin *plugin, void **info,
                                                           struct WriterHistoryOdbc *history,
                                                           const char *name) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_setDurableSubscriptionInfo(struct ZEPH_WriterHistory_Plugin *plugin,
                                                           struct WriterHistoryOdbc *history, const void *info,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_getWriterInfo(struct ZEPH_WriterHistory_Plugin *plugin, void **info,
                                              struct WriterHistoryOdbc *history, int32_t ignored) ORX_NOEXCEPT;
/* 0 and the SN (0 for an unknown virtual writer), or 2. */
int32_t WriterHistoryOdbcPlugin_getLastAvailableVirtualSn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                          struct VRAKSequenceNumber *sn,
                                                          struct WriterHistoryOdbc *history,
                                                          const struct MIGRtpsGuid *virtualGuid) ORX_NOEXCEPT;
/* 0 and *acknowledged; 1 (nothing written) without application
 * acknowledgement; 2 on a refusing history. */
int32_t WriterHistoryOdbcPlugin_isSampleAppAck(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *acknowledged,
                                               struct WriterHistoryOdbc *history,
                                               const struct ZEPH_WriterHistory_OriginalWriterInfo *identity,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 without a virtual-writer list. */
int32_t WriterHistoryOdbcPlugin_getOriginalWriterInfoArray(struct ZEPH_WriterHistory_Plugin *plugin,
                                                           struct ZEPH_WriterHistory_OriginalWriterInfo **array,
                                                           int32_t *count, struct WriterHistoryOdbc *history,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies the whole listener record into the history. Always 0. */
int32_t WriterHistoryOdbcPlugin_setListener(struct ZEPH_WriterHistory_Plugin *plugin, void *history,
                                            const struct ZEPH_WriterHistory_Listener *listener) ORX_NOEXCEPT;

/* Retransformation at a key revision (OdbcRetransform.cpp): the owner
 * re-encodes each encapsulation's stored key data or payload, the row takes
 * the result. 0, or 2 with the history in error; the crypto-token loans are
 * left to their holders either way. The WithParams forms hand the owner
 * the restored flag and tokens record the driver gives. */
int32_t WriterHistoryOdbcPlugin_retransformInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                                    struct WriterHistoryOdbcInstance *instance,
                                                    struct WriterHistoryOdbc *history,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_retransformInstanceWithParams(struct ZEPH_WriterHistory_Plugin *plugin,
                                                              struct WriterHistoryOdbcInstance *instance,
                                                              int32_t restored, void *restoredTokens,
                                                              struct WriterHistoryOdbc *history,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_retransformSample(struct ZEPH_WriterHistory_Plugin *plugin,
                                                  struct WriterHistoryOdbcSample *sample,
                                                  struct WriterHistoryOdbc *history,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_retransformSampleWithParams(struct ZEPH_WriterHistory_Plugin *plugin,
                                                            struct WriterHistoryOdbcSample *sample, int32_t restored,
                                                            void *restoredTokens, struct WriterHistoryOdbc *history,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Restore of a stored history at creation (OdbcHistoryRestore.cpp). 1 or
 * 0. */
int32_t WriterHistoryOdbcRestore_restoreInstances(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcRestore_restoreSamples(struct WriterHistoryOdbc *history,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* With the in-memory state: the instance records and lists and the sample
 * infos from the rows the restore kept (OdbcRestoreMemory.cpp). 1 or 0
 * (logged; what it built goes with the failed history). */
int32_t WriterHistoryOdbcRestore_restoreInMemoryState(struct WriterHistoryOdbc *history,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Instances (slot operations: writer-history result codes) ----------
 * Every slot first runs WriterHistoryOdbc_preamble. Both modes share each
 * operation; the in-memory state is a branch inside it. */
int32_t WriterHistoryOdbcPlugin_registerInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                                 struct WriterHistoryOdbc *history,
                                                 const struct MIGRtpsKeyHash *keyHash, void *ownerArgument,
                                                 const struct ORXNtpTime *sourceTimestamp, const struct ORXNtpTime *now,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 0 found (one more loan unless noLoan), 6 not found, 2 error. */
int32_t WriterHistoryOdbcPlugin_findInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                             struct WriterHistoryOdbcInstance **instance,
                                             struct WriterHistoryOdbc *history, const struct MIGRtpsKeyHash *keyHash,
                                             int32_t noLoan) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_returnInstanceLoan(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *removed,
                                                   struct WriterHistoryOdbc *history,
                                                   struct WriterHistoryOdbcInstance *instance,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_beginInstanceIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                       struct WriterHistoryOdbc *history,
                                                       const struct MIGRtpsKeyHash *firstKeyHash, int32_t closeOpen,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_beginInstanceIterationBySn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                           struct WriterHistoryOdbc *history,
                                                           const struct VRAKSequenceNumber *firstSn,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_nextInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                             struct WriterHistoryOdbcInstance **instance,
                                             struct WriterHistoryOdbc *history, struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_nextInstanceBySn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                 struct WriterHistoryOdbcInstance **instance,
                                                 struct WriterHistoryOdbc *history,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_endInstanceIteration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                     struct WriterHistoryOdbc *history,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_endInstanceIterationBySn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                         struct WriterHistoryOdbc *history,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 0 purged, 4 while an iteration is open or a cached sample of the
 * instance is on loan (nothing changed), 6 unknown, 2 error. */
int32_t WriterHistoryOdbcPlugin_purgeInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                              struct WriterHistoryOdbc *history, const struct MIGRtpsKeyHash *keyHash,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Internal (1 success, 0 failure unless a result code is named). */
int32_t WriterHistoryOdbcPlugin_addInstance(struct WriterHistoryOdbcInstance **instance,
                                            struct WriterHistoryOdbc *history, const struct MIGRtpsKeyHash *keyHash,
                                            void *ownerArgument, const struct ORXNtpTime *sourceTimestamp,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_checkRemoveInstance(int32_t *removed, struct WriterHistoryOdbc *history,
                                                    struct WriterHistoryOdbcInstance *instance, int32_t callOnReplace,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_deleteUnusedInstances(int32_t *removed, struct WriterHistoryOdbc *history,
                                                      int32_t alsoRegistered, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Adding samples and making room ------------------------------------ */

/* Slot addSample (the driver's argument order). 0 and the sample on loan
 * in *sample; 3 or 4 no room, 6 unknown instance, 8 out of order, 9
 * expired at write time (its SN consumed), 10 an empty coherent set, 1 an
 * original-writer SN of the writer itself below its next SN (nothing
 * changed), 2 an error (the history refused), or the non-zero result of
 * the instance registration or of the owner's initialize-sample callback.
 * A failed add leaves nothing in the database in either commit mode (in
 * checkpoint mode its savepoint is rolled back). An add that reaches the
 * checkpoint volume commits; when that commit fails (other than on a busy
 * database, which is tried again later) the add stands but every history
 * of the connection is refused from then on. */
int32_t WriterHistoryOdbcPlugin_addSample(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *added, struct WriterHistoryOdbcSample **sample, int32_t *unused,
    struct VRAKSequenceNumber *firstAvailableSn, struct VRAKSequenceNumber *secondFirstAvailableSn,
    struct WriterHistoryOdbc *history, uint32_t kind, const struct MIGRtpsKeyHash *keyHash,
    const struct ORXNtpTime *sourceTimestamp, int32_t ownerValue, void *userData, const struct VRAKBuffer *cookie,
    void *extra, const struct MIGRtpsGuid *identity, const struct ZEPH_WriterHistory_OriginalWriterInfo *originalWriter,
    const void *serializationParams, const struct ORXNtpTime *now, int32_t priority, int32_t registerIfAbsent,
    int32_t statusInfoFlags, const struct ZEPH_WriterHistory_SampleIdentity *related,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Room for one instance and/or one sample in the whole history: 0 made,
 * 3 (instances to replace hold non-reclaimable samples) or 5 (none), 2 an
 * error. */
int32_t WriterHistoryOdbcPlugin_createResources(struct WriterHistoryOdbc *history, int32_t needInstance,
                                                int32_t needSample, int32_t replacementAllowed,
                                                int32_t registeredEmptyAllowed, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Room inside an instance over its sample limit: 1, or 0 (none, or a
 * failure). */
int32_t WriterHistoryOdbcPlugin_createInstanceResources(struct WriterHistoryOdbc *history,
                                                        struct WriterHistoryOdbcInstance *instance,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The instance to replace under the replacement kind: 0 and *keyHash, 3
 * none fully acknowledged, 5 none of the searched kinds, 2 an error. */
int32_t WriterHistoryOdbcPlugin_getInstanceToReplace(struct MIGRtpsKeyHash *keyHash, struct WriterHistoryOdbc *history,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Keep-last: the instance's oldest sample goes. 1, or 0. */
int32_t WriterHistoryOdbcPlugin_removeOldestInstanceSample(struct WriterHistoryOdbc *history,
                                                           struct WriterHistoryOdbcInstance *instance,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Sample removal, first available SN, consistency -------------------- */

/* The start of every slot: 2 (logged) while the history is refused; with
 * the inconsistent-state flag set it recounts first (a failed recount
 * refuses the history for good). 0 to go on. */
int32_t WriterHistoryOdbc_preamble(struct WriterHistoryOdbc *history, const char *method) ORX_NOEXCEPT;
int32_t WriterHistoryOdbc_restoreStateConsistency(struct WriterHistoryOdbc *history,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Recounts the history's non-reclaimable and protocol-unacknowledged
 * samples from the sample table. 1, or 0 with both counts unchanged. */
int32_t WriterHistoryOdbcPlugin_getNonReclaimableSamplesCountI(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_isSampleNonReclaimable(const struct WriterHistoryOdbc *history,
                                                       const struct WriterHistoryOdbcSample *sample,
                                                       int32_t protocolOnly) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_isSnNonReclaimable(const struct WriterHistoryOdbc *history,
                                                   const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_computeFirstAvailableSn(struct VRAKSequenceNumber *sn,
                                                        struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
int32_t WriterHistoryOdbc_advanceFirstAvailableSn(struct WriterHistoryOdbc *history,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbc_removeInvalidSampleInfo(struct WriterHistoryOdbc *history,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_checkRemoveSample(int32_t *removed, int32_t *instanceRemoved,
                                                  struct WriterHistoryOdbc *history,
                                                  struct WriterHistoryOdbcSample *sample, int32_t advanceFirstAvailable,
                                                  int32_t checkInstance, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Deletes the row of a sample that has no record in memory, with its
 * sample info when given; the instance and history sample counts drop. 1,
 * or 0 with the transaction rolled back and nothing changed. */
int32_t WriterHistoryOdbcPlugin_deleteDatabaseSample(struct WriterHistoryOdbc *history,
                                                     const struct VRAKSequenceNumber *sn,
                                                     struct WriterHistoryOdbcInstance *instance,
                                                     struct WriterHistoryOdbcSampleInfo *info,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the samples whose lifespan ended by history->state.currentTime
 * (or the source-time clock): one operation for both modes. 1 or 0. */
int32_t WriterHistoryOdbcPlugin_pruneLifespan(int32_t *samplesRemoved, int32_t *instancesRemoved,
                                              struct WriterHistoryOdbc *history,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Moves the states of the samples whose keep duration ended by now; with
 * firstKeptSn, the oldest sample still kept and when its keep duration
 * ends. 0 or 2. */
int32_t WriterHistoryOdbcPlugin_updateSampleKeepDuration(struct WriterHistoryOdbc *history, int32_t *changed,
                                                         struct VRAKSequenceNumber *firstKeptSn,
                                                         struct ORXNtpTime *firstKeptExpiry,
                                                         const struct ORXNtpTime *now,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Keeps the instance on its empty list while it holds no sample
 * (in-memory state with empty-instance replacement). */
void WriterHistoryOdbc_noteInstanceSampleCount(struct WriterHistoryOdbc *history,
                                               struct WriterHistoryOdbcInstance *instance) ORX_NOEXCEPT;

/* ---- Settings, SN queries and acknowledgement (slot operations) ---------
 * OdbcSettings.cpp, OdbcSnQueries.cpp, OdbcAck.cpp. The slots take the
 * driver's argument lists; a null now reads the history's clock. */

/* 1 (logged) while the history is not allowed; the check of the slots that
 * only set a field. */
int32_t WriterHistoryOdbc_refused(struct WriterHistoryOdbc *history, const char *method) ORX_NOEXCEPT;
/* Stores now (null: the history's clock) as the current time and as the
 * deadline statements' current-time parameters. */
void WriterHistoryOdbc_setCurrentTime(struct WriterHistoryOdbc *history, const struct ORXNtpTime *now) ORX_NOEXCEPT;
/* A next deadline when the deadline period changes from oldPeriod to
 * newPeriod: next + new - old, saturating; from an infinite period next +
 * new, to an infinite one next - old (while the period is infinite the
 * next deadline holds the time its period counts from). */
struct ORXNtpTime WriterHistoryOdbcPlugin_shiftNextDeadline(const struct ORXNtpTime *next,
                                                            const struct ORXNtpTime *oldPeriod,
                                                            const struct ORXNtpTime *newPeriod) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_beginCoherentChanges(struct ZEPH_WriterHistory_Plugin *plugin,
                                                     struct WriterHistoryOdbc *history,
                                                     const struct VRAKSequenceNumber *groupSn) ORX_NOEXCEPT;
/* *pruned: the lifespan-expired samples removed. 0 or 2. */
int32_t WriterHistoryOdbcPlugin_pruneExpiredSamples(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *pruned,
                                                    struct WriterHistoryOdbc *history, const struct ORXNtpTime *now,
                                                    int32_t onlyOne, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A longer lifespan first removes what expired under the current one; a
 * shorter one is set, then applied (a failure of that removal is logged
 * only: the result stays 0). */
int32_t WriterHistoryOdbcPlugin_setLifespan(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryOdbc *history,
                                            const struct ORXNtpTime *lifespan, const struct ORXNtpTime *now,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 0 for a null or infinite delay, else 11. */
int32_t WriterHistoryOdbcPlugin_setAutopurgeInstanceOnUnregisterDelay(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                      struct WriterHistoryOdbc *history,
                                                                      const struct ORXNtpTime *delay) ORX_NOEXCEPT;
/* Zero or infinite only (else 11, the delay kept). Zero on a keyed history
 * without in-memory state fills the disposed-instance cache once. */
int32_t WriterHistoryOdbcPlugin_setAutopurgeInstanceOnDisposeDelay(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                   struct WriterHistoryOdbc *history,
                                                                   const struct ORXNtpTime *delay) ORX_NOEXCEPT;
/* The bounds; the current keep duration is moved inside them. */
int32_t WriterHistoryOdbcPlugin_setSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                      struct WriterHistoryOdbc *history,
                                                      const struct ORXNtpTime *minimum,
                                                      const struct ORXNtpTime *maximum) ORX_NOEXCEPT;
/* The current keep duration, the bounds not applied. */
int32_t WriterHistoryOdbcPlugin_scaleSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *plugin,
                                                        struct WriterHistoryOdbc *history, int32_t sessionIndex,
                                                        const struct ORXNtpTime *duration) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_checkSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *changed,
                                                        struct VRAKSequenceNumber *firstKeptSn,
                                                        struct ORXNtpTime *firstKeptExpiry,
                                                        struct WriterHistoryOdbc *history, int32_t count,
                                                        const int32_t *sessions, const struct ORXNtpTime *now,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Disabling an enabled keep duration first ends every running one. */
int32_t WriterHistoryOdbcPlugin_setSampleKeepDurationMode(struct ZEPH_WriterHistory_Plugin *plugin,
                                                          struct WriterHistoryOdbc *history, int32_t count,
                                                          const int32_t *sessions, int32_t mode, int32_t enable,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Moves every instance's next deadline (WriterHistoryOdbcPlugin_shiftNextDeadline). */
int32_t WriterHistoryOdbcPlugin_setDeadline(struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryOdbc *history,
                                            const struct ORXNtpTime *period) ORX_NOEXCEPT;
/* The missed instances get now + period; *keyHash the greatest missed key.
 * Without a registered, non-disposed instance the earliest deadline is
 * infinite. */
int32_t WriterHistoryOdbcPlugin_checkDeadline(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *missed,
                                              struct MIGRtpsKeyHash *keyHash, struct ORXNtpTime *earliest,
                                              struct WriterHistoryOdbc *history,
                                              const struct ORXNtpTime *now) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_getStatistics(struct ZEPH_WriterHistory_Plugin *plugin,
                                              struct ZEPH_WriterHistory_Statistics *statistics,
                                              void *history) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_setStatistics(struct ZEPH_WriterHistory_Plugin *plugin,
                                              const struct ZEPH_WriterHistory_Statistics *statistics,
                                              void *history) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_getSerializationBufferWithParams(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                 struct VRAKBuffer *buffer,
                                                                 struct WriterHistoryOdbc *history, int32_t size,
                                                                 const void *parameters) ORX_NOEXCEPT;
/* The pool of the samples' protocol-parameter buffers, into which the
 * driver writes a sample's inline QoS (null when the samples carry none);
 * 11 when those buffers are longer than the driver's 16-bit lengths. */
int32_t WriterHistoryOdbcPlugin_getSampleInlineQosPool(struct ZEPH_WriterHistory_Plugin *plugin,
                                                       struct VRAKFastBufferPool **pool,
                                                       struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_returnSerializationBufferWithParams(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                    struct VRAKBuffer *buffer,
                                                                    struct WriterHistoryOdbc *history,
                                                                    const void *parameters) ORX_NOEXCEPT;
/* The batching slots log "supported" (the refusal) and return 11: the
 * history refuses batching at creation. */
int32_t WriterHistoryOdbcPlugin_flushBatch(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *batchCount,
                                           struct ZEPH_WriterHistory_Sample **batches, int32_t *batchSessionIds,
                                           struct VRAKSequenceNumber *firstSns, struct VRAKSequenceNumber *writerSns,
                                           void *history, int32_t sessionCount, const int32_t *sessionIds,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_addBatchSampleGroup(struct ZEPH_WriterHistory_Plugin *plugin, void *group,
                                                    void *history, const struct ORXNtpTime *sourceTimestamp,
                                                    const struct ORXNtpTime *now,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_getBatchInProgress(struct ZEPH_WriterHistory_Plugin *plugin,
                                                   struct ZEPH_WriterHistory_Sample **batches, void *history,
                                                   int32_t sessionCount, const int32_t *sessionIds,
                                                   int32_t allocationValue, const struct ORXNtpTime *timestamp,
                                                   int32_t inCoherentSet, int32_t coherentBatch,
                                                   const struct VRAKSequenceNumber *firstSn,
                                                   const struct MIGRtpsGuid *readerGuid, const struct ORXNtpTime *now,
                                                   void *extra, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Only the first element of each out array is written. */
int32_t WriterHistoryOdbcPlugin_getFirstAvailableSn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                    struct VRAKSequenceNumber *sns,
                                                    struct VRAKSequenceNumber *writerSns,
                                                    struct WriterHistoryOdbc *history, int32_t count,
                                                    const int32_t *sessions) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_getLastAvailableSn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                   struct VRAKSequenceNumber *sns, struct WriterHistoryOdbc *history,
                                                   int32_t count, const int32_t *sessions) ORX_NOEXCEPT;
/* Every one of the count elements receives the next SN. */
int32_t WriterHistoryOdbcPlugin_getNextSn(struct ZEPH_WriterHistory_Plugin *plugin, struct VRAKSequenceNumber *sns,
                                          struct WriterHistoryOdbc *history, int32_t count,
                                          const int32_t *sessions) ORX_NOEXCEPT;
/* sns[0] the oldest non-reclaimable sample (the next SN when none), and
 * times (an ORXNtpTime, may be null) when its keep duration ends. */
int32_t WriterHistoryOdbcPlugin_getFirstNonReclaimableSn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                         struct VRAKSequenceNumber *sns, void *times,
                                                         struct WriterHistoryOdbc *history, int32_t count,
                                                         const int32_t *sessions) ORX_NOEXCEPT;
/* An entry of kind -1 gets the non-reclaimable count, any other the
 * protocol-unacknowledged count (lifespan and keep duration applied
 * first). */
int32_t WriterHistoryOdbcPlugin_getNonReclaimableSamplesCount(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *counts,
                                                              struct WriterHistoryOdbc *history, int32_t count,
                                                              const int32_t *kinds) ORX_NOEXCEPT;
/* Readers acknowledged every SN below sn. An SN beyond the next SN counts
 * as the next SN and one not above the last acknowledged changes nothing;
 * *firstSn (may be null) receives the history's first non-reclaimable SN
 * by acknowledgement after the call. 0 or 2. */
int32_t WriterHistoryOdbcPlugin_changeFirstNonReclaimableSn(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *changed, struct VRAKSequenceNumber *firstSn,
    struct WriterHistoryOdbc *history, int32_t session, const struct MIGRtpsGuid *readerGuid, int32_t durableOnly,
    const struct VRAKSequenceNumber *sn, const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Releases the sample whose SN begins sample (or snRecord when sample is
 * null). A volatile history deletes its row, also for a cached sample;
 * *released is 1 when the record is not on loan (cached) or a row
 * changed. 0 or 2. */
int32_t WriterHistoryOdbcPlugin_makeSampleReclaimable(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *released,
                                                      struct WriterHistoryOdbc *history,
                                                      struct ZEPH_WriterHistory_Sample *sample, int32_t session,
                                                      const struct VRAKSequenceNumber *snRecord,
                                                      const struct ORXNtpTime *now,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Purges the disposed instances without a non-reclaimable sample. 1, or 0
 * on a failure (logged). */
int32_t WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstances(struct WriterHistoryOdbc *history, void *unused,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstancesInMemory(struct WriterHistoryOdbc *history,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstancesInDB(struct WriterHistoryOdbc *history,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* In-memory state: the sample info of sn leaves, when there is one. */
void WriterHistoryOdbc_removeSampleInfoBySn(struct WriterHistoryOdbc *history, const struct VRAKSequenceNumber *sn,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* In-memory state of a volatile history without application
 * acknowledgement or durable subscriptions: after set-based statements
 * deleted reclaimable rows, the sample infos below bound that are
 * reclaimable and have no cached record leave, with their instances'
 * sample counts (the history's count went down with the statements'
 * rows). Anything else: nothing to do. 1, or 0 (logged). */
int32_t WriterHistoryOdbc_dropReclaimedSampleInfos(struct WriterHistoryOdbc *history,
                                                   const struct VRAKSequenceNumber *bound,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Without the in-memory state, after set-based statements deleted rows:
 * the sample count of every cached instance becomes again its rows and the
 * records held with their rows deleted. 1, or 0 (logged). */
int32_t WriterHistoryOdbc_recountCachedInstanceSamples(struct WriterHistoryOdbc *history,
                                                       const char *method) ORX_NOEXCEPT;
/* The keep-duration update of both modes at now, then the sample infos
 * (in-memory state) or the cached instances' sample counts (database) of
 * the rows it deleted; the outs as WriterHistoryOdbcPlugin_updateSampleKeepDuration
 * (the last two may be null). 0 or 2. */
int32_t WriterHistoryOdbc_applyKeepDuration(struct WriterHistoryOdbc *history, int32_t *changed,
                                            struct VRAKSequenceNumber *firstKeptSn, struct ORXNtpTime *firstKeptExpiry,
                                            const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Refills the disposed-instance key cache from the instance table (as
 * many keys as fit; the number of disposed instances counts them all). 1
 * or 0. */
int32_t WriterHistoryOdbcPlugin_restoreDisposedInstanceCache(struct WriterHistoryOdbc *history, void *unused,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
namespace zeph::writer_history::detail {

/* The method name of history creation's log lines (creation and its
 * attribute reading). */
constexpr const char *kCreateHistoryMethod = "WriterHistoryOdbcPlugin_createHistory";

/* A changing slot's work, after its preamble, as one operation: in
 * checkpoint mode inside the connection's operation savepoint, which a
 * failure rolls back, and counted toward the checkpoint volume once it
 * succeeded. work returns a writer-history result. */
template <typename Work>
int32_t runOperation(struct WriterHistoryOdbc *history, const char *method, Work &&work) noexcept
{
    if (!WriterHistoryOdbcPlugin_beginOperation(history->connection, method)) {
        history->notAllowed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    const int32_t rc = work();
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WriterHistoryOdbcPlugin_rollbackTx(history->connection);
        return rc;
    }
    (void)WriterHistoryOdbcPlugin_endOperation(history->connection, method);
    (void)WriterHistoryOdbcPlugin_countCheckpointOperation(history, method);
    return rc;
}

/* SQLFreeStmt's option that drops a statement's parameter bindings. */
constexpr uint16_t kSqlResetParams = 3; /* SQL_RESET_PARAMS */

/* The unknown SN (first available SN not known yet), and the SN after sn. */
constexpr struct VRAKSequenceNumber kUnknownSn = {-1, 0xFFFFFFFFu};
inline bool isUnknown(const struct VRAKSequenceNumber &sn) noexcept { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }
inline struct VRAKSequenceNumber nextOf(const struct VRAKSequenceNumber &sn) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + 1u);
}
/* One more in count, its peak raised. */
inline void raise(int32_t *count, int32_t *peak) noexcept
{
    if (++*count > *peak) *peak = *count;
}
/* The instance leaves the state count of its category (unregistered,
 * disposed, alive). */
void lowerStateStatistic(struct WriterHistoryOdbc *history, const struct WriterHistoryOdbcInstance *instance) noexcept;
/* The next deadline: the current time plus the deadline period, the
 * current time itself without a deadline; an infinite sum is stored as
 * 0xFFFFFFFF seconds and fraction. */
void setNextDeadline(struct WriterHistoryOdbc *history, struct WriterHistoryOdbcInstance *instance) noexcept;
/* A line with the key hash in text (format takes one %s). */
void logKeyHash(const char *method, int32_t level, const struct ORXLogMessage *tmpl, const char *format,
                const struct MIGRtpsKeyHash *keyHash) noexcept;
/* A line of one text through a parameter template. */
inline void logParamText(int32_t level, const char *method, const struct ORXLogMessage *tmpl, const char *text) noexcept
{
    WRITER_HISTORY_ODBC_PARAM_LOG(level, method, tmpl, "%s", text);
}

/* A failure line of the plug-in: text, logged at level under method. */
inline void logOdbcFailure(int32_t level, const char *method, const char *text) noexcept
{
    WRITER_HISTORY_ODBC_LOG(level, method, ORX_LOG_ANY_FAILURE_s, text);
}

/* The verdict on an ODBC call of a statement of the history (logged). */
bool odbcOk(struct WriterHistoryOdbc *history, DLDRIVERSqlHandle stmt, DLDRIVERSqlReturn rc, const char *method,
            const char *action) noexcept;
/* Commits the transactional connection when it commits after each change;
 * in checkpoint mode keeps the step's changes past the operation's
 * savepoint. 1, or 0 (logged). */
bool commitWhenConfigured(struct WriterHistoryOdbc *history, const char *method) noexcept;
/* Executes a statement (none: nothing) and reads how many rows it changed
 * into *rows (0 for a statement that touched none). false on a failure
 * (logged). */
bool executeCounted(struct WriterHistoryOdbc *history, DLDRIVERSqlHandle stmt, int64_t *rows, const char *method,
                    const char *action) noexcept;
/* Writes the last available SN and source timestamp into the WH row, so
 * that a restart knows them when no sample row is left. false on a failure
 * (logged). */
bool updateWriterHistoryRow(struct WriterHistoryOdbc *history, const char *method) noexcept;
/* While the history is not allowed: the refusal logged under method,
 * true. */
bool refusedAsNotAllowed(const struct WriterHistoryOdbc *history, const char *method) noexcept;
/* The acknowledgement pass (WriterHistoryOdbcPlugin_changeAppAckState);
 * durableOnly leaves the application changed list for later. */
int32_t changeAckState(struct WriterHistoryOdbc *history, int32_t *changed, bool commit, bool durableOnly,
                       struct VRAKWorker *worker) noexcept;
/* One APP_ACK (every record of appAck, or single alone) of a tracked
 * reader, then the commit and the purge of disposed instances. 0 or 2. */
int32_t assertAppAckRecords(struct WriterHistoryOdbc *history, int32_t *changed,
                            struct WriterHistoryRemoteReader *reader, struct MIGRtpsAppAck *appAck,
                            struct MIGRtpsAppAckPerVirtualWriter *single, void *notificationGate,
                            struct VRAKWorker *worker) noexcept;
/* Sets the key parameter of the statements (column encoding). */
void setKeyParameter(struct WriterHistoryOdbc *history, const struct MIGRtpsKeyHash *keyHash) noexcept;

} // namespace zeph::writer_history::detail
#endif

#endif /* writer_history_odbc_OdbcPlugin_impl_h */
