/* Groups and local endpoints of the publication/subscription service:
 * creation, enabling, listeners and destruction of publishers and
 * subscribers (PsServiceGroup.cpp), creation, enabling and destruction of
 * local writers and readers (PsServiceLocalEndpoint.cpp), and the walks and
 * lookups over them (PsServiceLookup.cpp).
 *
 * Life of the entities, as the API library drives it:
 *
 *     g = PRESPsService_createGroup(s, &r, &a, 0x08, &settings, l, mask, ea, w);  // state 0
 *     PRESPsService_enableGroup(s, &r, g, w);                                      // state 1
 *     e = PRESPsService_createLocalEndpoint(s, &r, &a, g, &topicWR, plugin, 0x02, &props, ...);
 *     PRESPsService_enableLocalEndpoint(s, &r, e, w);
 *     PRESPsService_destroyLocalEndpoint(s, &r, nullptr, e, w);
 *     PRESPsService_destroyGroup(s, &r, g, w);                                     // state 3
 *
 * Failures return 0 or null; *failReason (optional) is PRES_RETURN_ERROR on
 * entry and a specific code only where a comment says so.
 *
 * Lock order: the service's exclusive area, then the endpoint table
 * ("pres psWriter" / "pres psReader"), then the group table, then a
 * record's area (an endpoint shares its group's area). Two operations take
 * the group's area without the service's area: setGroupListener (group
 * record, then the group's endpoint records, all one area) and
 * destroyLocalEndpoint's pending-match removal, which runs before the
 * service's area is entered.
 *
 * Listeners are never called from these operations with an area held: a
 * listener change on an enabled group is reported through an event on the
 * facade's event thread. Listeners called by other service operations
 * with an area held must not call back into the service (no re-entry).
 */
#ifndef pres_psService_PsServiceEntity_h
#define pres_psService_PsServiceEntity_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct PRESEventThread;
struct PRESFlowController;
struct PRESPsReader;
struct PRESPsReaderGroup;
struct PRESPsReaderListener;
struct PRESPsService;
struct PRESPsWriter;
struct PRESPsWriterGroup;
struct PRESPsWriterListener;
struct PRESSequenceProperty;
struct PRESTypePlugin;
struct VRAKCursor;
struct VRAKExclusiveArea;
struct VRAKWeakReference;
struct VRAKWorker;

/* ---- Kinds -------------------------------------------------------------------------------- */

#define PRES_PS_GROUP_KIND_SUBSCRIBER 1
#define PRES_PS_GROUP_KIND_PUBLISHER 2
#define PRES_PS_ENDPOINT_CLASS_READER 1
#define PRES_PS_ENDPOINT_CLASS_WRITER 2

/* PRES_PS_ENDPOINT_CLASS_WRITER for kinds (byte & 0x3F) 2, 3, 12;
 * PRES_PS_ENDPOINT_CLASS_READER for 4, 7, 13, 60, 61; else 0. */
ORXDllExport int32_t PRESPsService_endpointClassOfObjectId(uint32_t objectId) ORX_NOEXCEPT;
/* PRES_PS_GROUP_KIND_PUBLISHER for byte & 0x0F == 8, SUBSCRIBER for 9 or
 * 0x3E; else 0. */
ORXDllExport int32_t PRESPsService_groupKindOfObjectId(uint32_t objectId) ORX_NOEXCEPT;
/* A user entity: kind byte without the two top bits, not 60..63, not
 * 114 or 115. Only user entities are counted and limited. */
ORXDllExport int32_t PRESPsService_isUserEntity(uint32_t objectId) ORX_NOEXCEPT;

/* ---- Groups (PsServiceGroup.cpp) --------------------------------------------------------- */

/* What a group is created with. Null at creation: the default (scope 0,
 * coherent 0, ordered 0, fourth 1, groupSettingA 1, groupSettingB 0). */
struct PRESPsGroupSettings {
    struct PRESPsGroupPresentation presentation;
    int32_t groupSettingA; /* not 0: enabling the group enables its endpoints */
    int32_t groupSettingB; /* not 0: destroyAllEntities keeps the group */
};

/* A new group in state 0: a PRESPsWriterGroup (kind bytes 0x08, 0x48,
 * 0x88, 0xC8) or PRESPsReaderGroup (0x09, 0x49, 0x89, 0xC9, 0x3E), its
 * object id chosen by the service; null on failure, with nothing left
 * behind (record, counts, ODBC group, per-worker kind). ea null: the
 * service's exclusive area. listener is a PRESPsWriterListener or
 * PRESPsReaderListener. unusedOut is not written. */
ORXDllExport void *PRESPsService_createGroup(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                             int32_t *unusedOut, uint32_t kindByte,
                                             const struct PRESPsGroupSettings *settings, void *listener,
                                             int32_t listenerMask, struct VRAKExclusiveArea *ea,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* group is either group handle (its object id tells which). */
ORXDllExport int32_t PRESPsService_enableGroup(struct PRESPsService *service, PRESReturnCode_t *failReason, void *group,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Refused with PRES_RETURN_ENTITY_NOT_EMPTY while the group has endpoints;
 * a destroyed group is refused ("already destroyed"). */
ORXDllExport int32_t PRESPsService_destroyGroup(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                void *group, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Stops a publisher's event thread and frees its record (*eventThread
 * becomes null). Leaves the group's area (cursor's RW area, *groupRW) for
 * the wait of at most timeout, with the group marked destroyed, and opens
 * it again into *groupRW (null: could not; 0). A thread counted on the
 * active facade (it has no stop semaphore) is waited for through its
 * generator's state, with the same time-out. A thread that does not stop
 * in time is not freed while it may run: the service keeps its record
 * until it has stopped (PRESPsService_reapStoppedEventThreads); 0. */
ORXDllExport int32_t PRESPsService_releaseWriterGroupEventThread(struct PRESPsService *service,
                                                                 struct VRAKCursor *cursor, void **groupRW,
                                                                 struct PRESEventThread **eventThread,
                                                                 const struct ORXNtpTime *timeout,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees the kept event threads that have stopped; wait not 0: waits up to
 * 10 s for each first. */
ORXDllExport void PRESPsService_reapStoppedEventThreads(struct PRESPsService *service, int32_t wait) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_destroyAllLocalEndpointsInGroup(struct PRESPsService *service,
                                                                   PRESReturnCode_t *failReason, void *group,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Stores the listener in the group and in each live endpoint of it; on an
 * enabled group with a listener and a mask, posts "SET GROUP LISTENER" on
 * the facade's event generator (a failed post: 0, the listener stays). */
ORXDllExport int32_t PRESPsService_setGroupListener(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                    void *group, void *listener, int32_t listenerMask,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void *PRESPsService_getGroupListener(struct PRESPsService *service, void *group,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Under the service's area. An enabled group takes only a new
 * groupSettingA: a change of its presentation or groupSettingB fails with
 * PRES_RETURN_IMMUTABLE_POLICY and changes nothing. A subscriber's access
 * scope never moves across GROUP (its per-worker iterator kind is made at
 * creation): such a change fails the same way. */
ORXDllExport int32_t PRESPsService_setGroupProperty(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                    void *group, const struct PRESPsGroupSettings *settings,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_getGroupProperty(struct PRESPsService *service, struct PRESPsGroupSettings *settings,
                                                    void *group, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when either group table holds a record (also when a table cannot be
 * read), else 0. */
ORXDllExport int32_t PRESPsService_hasGroup(struct PRESPsService *service, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The publisher's digest (16 bytes), copied under its area; 0 on failure. */
ORXDllExport int32_t PRESPsWriterGroup_getDigest(struct PRESPsWriterGroup *group, uint8_t digest[16],
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Local endpoints (PsServiceLocalEndpoint.cpp) ------------------------------------------ */

/* What a local endpoint is created with, as far as creation reads it.
 * multicastKind -1: no multicast locator; else multicastAddress must be
 * 224.0.0.0/4 as an IPv4-mapped address (12 zero bytes) or ff00::/8. */
struct PRESPsEndpointSettings {
    int32_t reliabilityKind; /* PRES_PS_RELIABILITY_RELIABLE or best effort */
    int32_t multicastKind;
    uint8_t multicastAddress[16];
    struct PRESFlowController *flowController; /* writers; null: none */
    int32_t channelCount;                      /* writers: multi-channel channels */
    int32_t sendWindowSize;                    /* writers: reliable send window; 0 or less: none */
    struct ORXNtpTime anonInstancePurgeDelay;  /* readers */
    /* May be null; read during creation only (the auto-throttle settings,
     * "dds.data_writer.enable_turbo_mode"), not kept. */
    const struct PRESSequenceProperty *properties;
};

/* A new endpoint in state 0 of group (a PRESPsWriterGroup for writer
 * kinds, a PRESPsReaderGroup for reader kinds). objectId below 256 is a
 * kind byte: the service chooses the id; 256 or more is used as given.
 * *groupSettingOut (optional) gets the group's groupSettingA on success.
 * An invalid multicast address fails with PRES_RETURN_BAD_PARAMETER.
 * Null on failure, with every count and record as before. */
ORXDllExport void *PRESPsService_createLocalEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                     int32_t *groupSettingOut, void *group,
                                                     const struct VRAKWeakReference *topicWR,
                                                     struct PRESTypePlugin *typePlugin, uint32_t objectId,
                                                     const struct PRESPsEndpointSettings *settings, void *listener,
                                                     int32_t peekMask, int32_t listenerMask,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* ---- Creation from the endpoint property ---- */
/* As PRESPsService_createLocalEndpoint, the record filled from property
 * (a PRESPsWriterProperty for writer kinds, a PRESPsReaderProperty for
 * reader kinds) through the record copies: user data, property list,
 * required endpoint groups and name go into buffers of the service's pools
 * for the kind, given back when the row goes. A part with no pool (or none
 * left) fails creation, as does a property the copy refuses (*failReason
 * then the copy's). Null property: PRES_RETURN_BAD_PARAMETER. */
ORXDllExport void *PRESPsService_createLocalEndpointFromProperty(
    struct PRESPsService *service, PRESReturnCode_t *failReason, int32_t *groupSettingOut, void *group,
    const struct VRAKWeakReference *topicWR, struct PRESTypePlugin *typePlugin, uint32_t objectId, const void *property,
    void *listener, int32_t peekMask, int32_t listenerMask, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* ---- end creation from the endpoint property ---- */
/* Refused ("group enabled") while the group is not enabled. */
ORXDllExport int32_t PRESPsService_enableLocalEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                       void *endpoint, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the endpoint's pending matches (with security), lets a writer's
 * history prepare, then destroys the endpoint. unused is not read. */
ORXDllExport int32_t PRESPsService_destroyLocalEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                        void *unused, void *endpoint,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_removeLocalEndpointPendingMatches(struct PRESPsService *service, uint32_t objectId,
                                                                     void *unused,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The steps of enabling and destroying an endpoint that belong to the
 * service's event handling. The default enable step enables a writer
 * through PRESPsService_enableLocalWriterWithCursor (PsWriterEnable.h) and
 * a reader through PRESPsService_enableLocalReaderWithCursor
 * (PsReaderEnable.h: its queue and protocol readers); a failure leaves the
 * endpoint disabled as it was. The reader's conditions of a keyed reader
 * (PRESPsReaderConditions_initializeKeyed) belong to the reader enabling. destroyWithCursor is
 * PRESPsService_destroyLocalEndpointWithCursor. afterLocalEndpointDeleted
 * (null: nobody) is told of every enabled, announced endpoint that left
 * its table: the endpoint configuration listener's hand-off to discovery.
 * A test may install its own steps to record the hand-offs. The first two
 * are called with the endpoint cursor on the endpoint's record, its table
 * locked, the service's area held. */
struct PRESPsLocalEndpointSteps {
    int32_t (*enableWithCursor)(struct PRESPsService *service, int32_t endpointClass,
                                const struct PRESPsGroupPresentation *presentation, struct VRAKCursor *groupCursor,
                                struct VRAKCursor *endpointCursor, struct VRAKWorker *worker);
    int32_t (*destroyWithCursor)(struct PRESPsService *service, PRESReturnCode_t *failReason, int32_t endpointClass,
                                 void *groupRW, struct VRAKCursor *endpointCursor, int32_t destroyingGroup,
                                 struct VRAKWorker *worker);
    int32_t (*preDeleteWriterHistory)(struct PRESPsService *service, struct PRESWriterHistoryDriver *driver,
                                      struct VRAKWorker *worker);
    void (*afterLocalEndpointDeleted)(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                      struct VRAKWorker *worker);
};
/* The steps in use (never null). */
ORXDllExport const struct PRESPsLocalEndpointSteps *PRESPsService_getLocalEndpointSteps(void) ORX_NOEXCEPT;
/* Installs steps (null: the defaults); process-wide, for tests. */
ORXDllExport void PRESPsService_setLocalEndpointSteps(const struct PRESPsLocalEndpointSteps *steps) ORX_NOEXCEPT;
/* Tears down the endpoint whose row endpointCursor stands on (its table
 * held, groupRW open): its protocol endpoints, writer history or reader
 * queue, the row, and the counts creation raised. destroyingGroup (not 0:
 * the whole group goes) only keeps a vendor builtin endpoint from
 * re-announcing the participant. A reader with read or query conditions
 * or topic queries is refused with PRES_RETURN_PRECONDITION_NOT_MET, one
 * with outstanding loans with PRES_RETURN_ENTITY_NOT_EMPTY; neither
 * changes anything. A failure before the row leaves its table leaves the
 * endpoint destroyable again. Once the row is gone the topic's endpoint
 * count, the flow controller's writer count and the deleted-endpoint
 * hand-off always follow, also when a later step fails (result 0): an
 * endpoint that no longer exists is never left announced or counted.
 * *failReason (optional) is PRES_RETURN_ERROR on entry, PRES_RETURN_OK on
 * success. */
ORXDllExport int32_t PRESPsService_destroyLocalEndpointWithCursor(struct PRESPsService *service,
                                                                  PRESReturnCode_t *failReason, int32_t endpointClass,
                                                                  void *groupRW, struct VRAKCursor *endpointCursor,
                                                                  int32_t destroyingGroup,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Entity finalize hooks ------------------------------------------------------------------ */

/* The creator's hooks (the description's entityFinalizationCallbacks),
 * called with (data, the entity's user object, worker) when a row with a
 * user object is freed by its table, under the table's area; a null
 * function is skipped. */
struct PRESPsServiceEntityFinalizeHook {
    void (*function)(void *data, void *userObject, struct VRAKWorker *worker);
    void *data;
};
#define PRES_PS_ENTITY_FINALIZE_HOOK_READER 0
#define PRES_PS_ENTITY_FINALIZE_HOOK_WRITER 1
#define PRES_PS_ENTITY_FINALIZE_HOOK_READER_GROUP 2
#define PRES_PS_ENTITY_FINALIZE_HOOK_WRITER_GROUP 3
struct PRESPsServiceEntityFinalizeHooks {
    struct PRESPsServiceEntityFinalizeHook hooks[4]; /* by PRES_PS_ENTITY_FINALIZE_HOOK_* */
};

/* ---- Walks and lookups (PsServiceLookup.cpp) ------------------------------------------------ */

ORXDllExport int32_t PRESPsService_lockAllGroups(struct PRESPsService *service, int32_t *reason,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_unlockAllGroups(struct PRESPsService *service, int32_t *reason,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* kind 1 subscribers, 2 publishers; between lockAllGroups and
 * unlockAllGroups. Finish the cursor with VRAKCursor_finish. */
ORXDllExport struct VRAKCursor *PRESPsService_getIterator(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                          int32_t kind, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The next group whose kind byte is kindByte, or null at the end (fail
 * reason OK). */
ORXDllExport void *PRESPsService_getNextGroup(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                              struct VRAKCursor *cursor, uint8_t kindByte,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The endpoint iterators lock their table until VRAKCursor_finish. */
ORXDllExport struct VRAKCursor *PRESPsService_getLocalReaderIterator(struct PRESPsService *service,
                                                                     PRESReturnCode_t *failReason,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct VRAKCursor *PRESPsService_getLocalWriterIterator(struct PRESPsService *service,
                                                                     PRESReturnCode_t *failReason,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The next live endpoint: records of destroyed endpoints (state 2 or 3)
 * are skipped, so null means the end of the table (fail reason OK) or a
 * failure (fail reason ERROR). *anonymous (optional) gets 2 for an
 * anonymous endpoint, else 0; *reliable 1 for a reliable one. */
ORXDllExport struct PRESPsReader *PRESLocalReaderIterator_getNextLocalReader(struct VRAKCursor *cursor,
                                                                             PRESReturnCode_t *failReason,
                                                                             int32_t *anonymous, int32_t *reliable,
                                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESPsWriter *PRESLocalWriterIterator_getNextLocalWriter(struct VRAKCursor *cursor,
                                                                             PRESReturnCode_t *failReason,
                                                                             int32_t *anonymous, int32_t *reliable,
                                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The live endpoint of that object id, or null; destroyed endpoints on
 * the way are skipped. */
ORXDllExport struct PRESPsReader *PRESPsService_findLocalReaderByObjectId(struct PRESPsService *service,
                                                                          uint32_t objectId,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESPsWriter *PRESPsService_findLocalWriterByObjectId(struct PRESPsService *service,
                                                                          uint32_t objectId,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The live writer, reader, publisher or subscriber of that GUID, or
 * null. unused is not read. */
ORXDllExport void *PRESPsService_lookupEntity(struct PRESPsService *service, int32_t *unused,
                                              const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The live endpoint of group serving the topic of that name: a reader
 * without content filter, else a content-filtered topic's reader of this
 * group; null otherwise. A content-filtered topic's reader of another
 * group is never returned. */
ORXDllExport void *PRESPsService_lookupEndpointFromGroup(struct PRESPsService *service, void *group,
                                                         const char *topicName, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void *PRESPsService_lookupEndpointByGuidFromGroup(struct PRESPsService *service, void *group,
                                                               const struct MIGRtpsGuid *guid,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A free object id with kindByte in its low byte, or 0 (unknown kind,
 * every key in use). Writer kinds 0x02, 0x03, 0x42, 0x43 take blocks of
 * channelMax + 1 keys (2 when channelMax is not above 0). Called under the
 * service's exclusive area or the group table's lock. */
ORXDllExport uint32_t PRESPsService_getUniqueObjectId(struct PRESPsService *service, uint32_t kindByte,
                                                      int32_t channelMax, const struct MIGRtpsGuidPrefix *prefix,
                                                      struct PRESUniqueObjectKeyGenerator *generator,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsServiceEntity_h */
