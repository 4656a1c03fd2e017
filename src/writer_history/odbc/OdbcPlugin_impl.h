/* Operations of the durable writer-history plug-in shared by its files. */
#ifndef writer_history_odbc_OdbcPlugin_impl_h
#define writer_history_odbc_OdbcPlugin_impl_h

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "writer_history/WriterHistoryLog.h"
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
 * checkpoint mode nothing (the transaction stays open until its commit). */
void WriterHistoryOdbcPlugin_rollbackTx(struct WriterHistoryOdbcDatabaseConnection *connection) ORX_NOEXCEPT;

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

/* Operations of the instance, sample-info and restore parts that history
 * creation and teardown call. */
/* The in-memory sample-info list (in-memory state only). 1 or 0. */
int32_t WriterHistoryOdbc_initializeSampleInfoList(struct WriterHistoryOdbc *history,
                                                   int32_t initialSamples) ORX_NOEXCEPT;
void WriterHistoryOdbc_finalizeSampleInfoList(struct WriterHistoryOdbc *history,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Takes an instance out of the in-memory instance lists it is on. */
void WriterHistoryOdbcPlugin_removeInstanceFromLists(struct WriterHistoryOdbc *history,
                                                     struct WriterHistoryOdbcInstance *instance) ORX_NOEXCEPT;
/* Restore of a stored history at creation. 1 or 0. */
int32_t WriterHistoryOdbcRestore_restoreInstances(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
int32_t WriterHistoryOdbcRestore_restoreSamples(struct WriterHistoryOdbc *history,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
namespace zeph::writer_history::detail {

/* SQLFreeStmt's option that drops a statement's parameter bindings. */
constexpr uint16_t kSqlResetParams = 3; /* SQL_RESET_PARAMS */

/* A failure line of the plug-in: text, logged at level under method. */
inline void logOdbcFailure(int32_t level, const char *method, const char *text) noexcept
{
    WRITER_HISTORY_ODBC_LOG(level, method, ORX_LOG_ANY_FAILURE_s, text);
}

} // namespace zeph::writer_history::detail
#endif

#endif /* writer_history_odbc_OdbcPlugin_impl_h */
