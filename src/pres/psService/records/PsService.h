/* The publication/subscription service of one participant: construction,
 * lifecycle and the service-wide operations.
 *
 * The API library creates the service right after the participant and
 * takes it down in the order of life:
 *
 *     s = PRESPsService_new(&description, worker);   // stored in the participant
 *     PRESPsService_enable(s, &reason, worker);      // the six protocol services
 *     PRESPsService_enableAllEntities(s, &reason, worker);
 *     ... PRESPsService_cleanup(s, worker) periodically ...
 *     PRESPsService_destroyAllEntities(s, &reason, worker);
 *     PRESPsService_shutdown(s, &reason, worker);    // refused while groups exist
 *     PRESPsService_delete(s, worker);               // participant no longer points at it
 *
 * Construction and delete run on the creator's thread before and after any
 * other thread can reach the service; shutdown and delete rely on the
 * caller that no other thread uses the service.
 */
#ifndef pres_psService_PsService_h
#define pres_psService_PsService_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceCore.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESPsService;
struct PRESPsServiceListener;
struct VRAKCursor;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKWorker;
struct VRAKWorkerFactory;
struct ZEPH_WriterHistory_Plugin;

/* What the creator hands PRESPsService_new; nothing of it is owned by the
 * service. The two exclusive areas are the creator's, at levels it
 * chooses: the service area guards every table but "pres semaphore". */
struct PRESPsServiceDescription {
    struct PRESParticipant *participant;
    void *reserved1;
    struct PRESPsServiceProperty property;
    struct VRAKWorkerFactory *workerFactory;
    struct VRAKDatabase *database;
    void *pluginContext;
    void *reserved2;
    struct VRAKExclusiveArea *serviceExclusiveArea;
    struct VRAKExclusiveArea *semaphoreExclusiveArea;
    void *statusListener;
    const void *topicQueryEnableNotification;
    const void *entityFinalizationCallbacks;
    const void *loanedSampleInfoCallbacks;
    struct PRESPsServiceListener *serviceListener;
    int32_t serviceListenerMask;
    const struct PRESPsServiceBuiltinChannelForwarder *builtinChannelForwarder;
};

/* A new, disabled service stored as the participant's service (its
 * function table in participant->service, its operations in
 * participant->serviceOperations), or null after logging. A failed
 * construction leaves nothing behind: the participant points at no
 * service. Refused (null): a negative maximal count in the remote writer,
 * remote reader, reader match, writer match or remote topic query
 * allocation (peers fill those tables: they must be bounded); a negative
 * user-object size or alignment, or a record size past 2147483647. */
ORXDllExport struct PRESPsService *PRESPsService_new(const struct PRESPsServiceDescription *description,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* PRESPsService_new with a description built from the arguments (no
 * topic-query enable notification, no builtin channel forwarder). */
ORXDllExport struct PRESPsService *PRESPsService_new_deprecated(
    struct PRESParticipant *participant, void *reserved, const struct PRESPsServiceProperty *property,
    struct VRAKWorkerFactory *workerFactory, struct VRAKDatabase *database, void *pluginContext,
    struct VRAKExclusiveArea *serviceExclusiveArea, void *ignored, struct VRAKExclusiveArea *semaphoreExclusiveArea,
    void *statusListener, const void *entityFinalizationCallbacks, const void *loanedSampleInfoCallbacks,
    struct PRESPsServiceListener *serviceListener, int32_t serviceListenerMask, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The property the service was created with, except the five data
 * lengths (subscriber and publisher group data, reader and writer user
 * data, topic data), which are the buffer sizes of the pools created for
 * them (0 where none was created). */
ORXDllExport void PRESPsService_getProperty(const struct PRESPsService *service,
                                            struct PRESPsServiceProperty *property) ORX_NOEXCEPT;

/* Stores the status listener under the service exclusive area; 0 when the
 * area cannot be entered (nothing stored) or left (stored). */
ORXDllExport int32_t PRESPsService_setStatusListener(struct PRESPsService *service, void *listener,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* No lock. */
ORXDllExport void PRESPsService_setSpinPerMicrosecond(struct PRESPsService *service, uint64_t count) ORX_NOEXCEPT;

/* The combined increment of two allocation settings: both 0 or more gives
 * the smaller unless one is 0 (then the larger); with a negative one, the
 * negative one when the other is 0, else the larger of the two. */
ORXDllExport int32_t PRESPsService_combineIncrements(int32_t a, int32_t b) ORX_NOEXCEPT;

/* The re-arm of the deferred-write event while the writer stays full: a
 * bounded back-off, never due at once. snooze is the event's snooze (zero
 * at the first re-arm); the next delay is 1 ms, then twice the last,
 * at most 1 s; *newTime = now + delay, *newSnooze = delay. */
#define PRES_PS_SERVICE_DEFERRED_WRITE_BACKOFF_FIRST_MS 1
#define PRES_PS_SERVICE_DEFERRED_WRITE_BACKOFF_MAX_MS 1000
ORXDllExport void PRESPsService_deferredWriteBackoff(const struct ORXNtpTime *now, const struct ORXNtpTime *snooze,
                                                     struct ORXNtpTime *newTime,
                                                     struct ORXNtpTime *newSnooze) ORX_NOEXCEPT;

/* 1 when all six functions of the forwarder are set; each missing one is
 * logged by its name (all are checked). */
ORXDllExport int32_t PRESPsServiceBuiltinChannelForwarder_isValid(
    const struct PRESPsServiceBuiltinChannelForwarder *forwarder, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Lifecycle (PsServiceLifecycle.cpp) ------------------------------------------------- */

/* Creates the six protocol services once; 1 when they exist. A failure
 * keeps those made before (delete frees them). */
ORXDllExport int32_t PRESPsService_enable(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Enables every group; goes on after a failing group; 1 when none failed. */
ORXDllExport int32_t PRESPsService_enableAllEntities(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Destroys every user group (groupSettingB 0) with its endpoints. */
ORXDllExport int32_t PRESPsService_destroyAllEntities(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The purge of expired samples: of enabled writers' histories, then of
 * enabled readers' queues and collators, whose read, query and index
 * conditions then follow. Stops at the first failure (logged). */
ORXDllExport void PRESPsService_cleanup(struct PRESPsService *service, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Stops the protocol services and removes every table. Refused (0,
 * PRES_RETURN_ENTITY_NOT_EMPTY) while a group exists: then nothing is
 * changed and the service stays usable. Also takes down a partly built
 * service (tables without cursor handles are skipped). */
ORXDllExport int32_t PRESPsService_shutdown(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees whatever exists; null is ignored. When the participant still
 * points at this service it is detached first, and the message encode and
 * decode listeners the service put into the facade's generator and
 * interpreter are taken out again while still in place. */
ORXDllExport void PRESPsService_delete(struct PRESPsService *service, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Function table (PsServiceFunctionTable.cpp) ------------------------------------------ */

/* The function table every service carries. */
extern ORXDllVariable const struct PRESService PRES_PS_SERVICE_FUNCTION_TABLE;

/* Takes the remote endpoint out of the service as
 * PRESPsService_removeRemoteEndpoint does (its matches are unlinked on the
 * event thread, the local endpoints' matched statuses drop). 1 with
 * *failReason (may be null) PRES_RETURN_OK, also for an endpoint the
 * service does not hold; 0 with PRES_RETURN_ERROR when the removal fails.
 * Callers see a change: the endpoint used to stay in the service,
 * matched, after discovery had let it go. */
ORXDllExport int32_t PRESPsService_unregisterRemoteEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                            const struct MIGRtpsGuid *remoteEndpoint,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Record finalizers and group steps ---------------------------------------------
 *
 * Record finalizers of the service's tables (parameter: the service). The
 * group and local endpoint finalizers release what those rows own
 * (PsServiceGroup.cpp, PsServiceLocalEndpoint.cpp); the remote endpoint,
 * match and pending-match finalizers are not built yet: each logs (ERROR,
 * "<name> not available") every time it is called and leaves the record as
 * it is. */
ORXDllExport void PRESPsService_writerTableRecordFinalize(void *service, const void *key, const void *readOnlyArea,
                                                          void *readWriteArea, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_readerTableRecordFinalize(void *service, const void *key, const void *readOnlyArea,
                                                          void *readWriteArea, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_remoteReaderTableRecordFinalize(void *service, const void *key,
                                                                const void *readOnlyArea, void *readWriteArea,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_remoteWriterTableRecordFinalize(void *service, const void *key,
                                                                const void *readOnlyArea, void *readWriteArea,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_matchingTableRecordFinalize(void *service, const void *key, const void *readOnlyArea,
                                                            void *readWriteArea,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_pendingMatchingTableRecordFinalize(void *service, const void *key,
                                                                   const void *readOnlyArea, void *readWriteArea,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_readerGroupTableRecordFinalize(void *service, const void *key, const void *readOnlyArea,
                                                               void *readWriteArea,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_writerGroupTableRecordFinalize(void *service, const void *key, const void *readOnlyArea,
                                                               void *readWriteArea,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The group operations enable-all and destroy-all call per group record
 * (kind 1 subscriber, 2 publisher; the cursor is on the group's row, its
 * table locked; PsServiceGroup.cpp). Enabling sets the state to 1 and, with
 * groupSettingA, enables the group's created endpoints; an enabled group is
 * left alone. Destruction refuses a destroyed group and one with endpoints
 * (PRES_RETURN_ENTITY_NOT_EMPTY), else releases what the row owns, removes
 * it and sets the state to 3. */
ORXDllExport int32_t PRESPsService_enableGroupWithCursor(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                         struct VRAKCursor *cursor, int32_t kind,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_destroyAllLocalEndpointsInGroupWithCursor(struct PRESPsService *service,
                                                                             PRESReturnCode_t *failReason,
                                                                             struct VRAKCursor *cursor, int32_t kind,
                                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_destroyGroupWithCursor(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                          struct VRAKCursor *cursor, int32_t kind,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Registers a writer-history plug-in under name (exact, case-sensitive),
 * under the service exclusive area; the plug-in is initialised with the
 * participant's properties. 1 when registered; *failReason (may be null)
 * PRES_RETURN_ALREADY_EXISTS for a name or plug-in already registered. */
ORXDllExport int32_t PRESPsService_registerWriterHistoryPlugin(struct PRESPsService *service,
                                                               PRESReturnCode_t *failReason, const char *name,
                                                               struct ZEPH_WriterHistory_Plugin *plugin,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The plug-in registered under exactly name, or null (logged). */
ORXDllExport struct ZEPH_WriterHistory_Plugin *
PRESPsService_getWriterHistoryPlugin(struct PRESPsService *service, const char *name,
                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Fills the event listener records and the participant operations of a
 * new service. */
ORXDllExport void PRESPsService_fillListeners(struct PRESPsService *service) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsService_h */
