/* Participant creation, shutdown and deletion.
 *
 * The public API library creates a participant with PRESParticipant_new and
 * takes it down in four calls, in this order:
 *
 *     p = PRESParticipant_new(&guid, configurator, workerFactory, activeDatabase, clock, timestampClock,
 *                             participantEa, topicEa, remoteRecordEa, threadListener, hooks, &property,
 *                             listener, mask, &security, rcvFactory, eventFactory, dispatcherFactory, worker);
 *     ... PRESParticipant_cleanup(p, worker) periodically while enabled ...
 *     ... PRESParticipant_destroyAllEntities and
 *         PRESParticipant_destroyCustomFlowControllers (ParticipantDestroyAll.h) ...
 *     PRESParticipant_preShutdown(p, worker);
 *     PRESParticipant_preShutdownWakeup(p, &reason, worker);  // threads stop
 *     PRESParticipant_shutdown(p, &reason, worker);           // tables go
 *     PRESParticipant_delete(p, &reason, worker);
 *
 * A failed creation takes the same path itself and returns null, leaving
 * nothing behind.
 *
 * Components built on the participant tables that shutdown and deletion
 * must reach (unregistering the local types, releasing the TypeObject v2
 * areas and its type-lookup state) are called through the participant's
 * table hooks (PRESParticipantTableHooks); a null hook means the component
 * has nothing to release. Creation installs PRES_PARTICIPANT_TABLE_HOOKS,
 * which those components fill.
 *
 * Locking: creation and deletion run on the calling worker only; the
 * pre-shutdown runs inside the participant exclusive area.
 */
#ifndef pres_participant_ParticipantLifecycle_h
#define pres_participant_ParticipantLifecycle_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantProperty.h"

ORX_EXTERN_C_BEGIN

struct COMMENDActiveFacadeThreadListener;
struct ORXClock;
struct ORXEventActiveDatabase;
struct ORXNetioConfigurator;
struct ORXOsapiThreadFactory;
struct PRESParticipantTrustedState;
struct PRESSecurityPluginOperations;
struct VRAKBuffer;
struct VRAKExclusiveArea;
struct VRAKWorker;
struct VRAKWorkerFactory;

/* The security plug-in suite as creation and deletion reach it through the
 * security block: at deletion the participant hands back the permissions
 * and the identity token of its property with the local handle. 1 on
 * success. The suite's other operations are reached by the
 * remote-participant and enable code. */
struct PRESSecurityPluginSuite {
    int32_t (*returnPermissionsToken)(const struct PRESSecurityPluginSuite *suite,
                                      struct PRESParticipantSecurityToken *token, void *permissionsHandle,
                                      struct VRAKWorker *worker);
    int32_t (*returnIdentityToken)(const struct PRESSecurityPluginSuite *suite,
                                   struct PRESParticipantSecurityToken *token, void *identityHandle,
                                   struct VRAKWorker *worker);
    /* Validates the local identity status (kind) for handle (may be null);
     * 6 means the suite does not support it. */
    int32_t (*validateIdentityStatus)(const struct PRESSecurityPluginSuite *suite, int32_t kind, void *handle,
                                      struct VRAKWorker *worker);
    /* Takes the participant's trusted state (PRESParticipantTrustedState of
     * ParticipantEnable.h) for the local identity handle. 1 on success. */
    int32_t (*setTrustedState)(const struct PRESSecurityPluginSuite *suite, void *identityHandle,
                               const struct PRESParticipantTrustedState *state, struct VRAKWorker *worker);
    /* Validates the permissions of handle: 0 valid (*expiration filled),
     * nonzero invalid. Asked by the credential checks. */
    int32_t (*validatePermissions)(const struct PRESSecurityPluginSuite *suite, struct ORXNtpTime *expiration,
                                   void *permissionsHandle, struct VRAKWorker *worker);
    /* Puts the participant's token of serviceId (9, 10 or 11) into sample,
     * a data-holder sample of pool (newSample: taken just now); nonzero
     * when the token is in the sample. Asked by the token propagation. */
    int32_t (*fillLocalToken)(const struct PRESSecurityPluginSuite *suite, void *sample, void *pool, int32_t newSample,
                              uint32_t serviceId, struct VRAKWorker *worker);
    /* Decodes a whole protected RTPS message into *decoded (owned by the
     * suite until the receive thread's next decode); remoteCryptoHandle may
     * be null (a sender without crypto handle). Nonzero on success. */
    int32_t (*decodeRtpsMessage)(const struct PRESSecurityPluginSuite *suite, struct PRESParticipant *participant,
                                 struct VRAKBuffer *decoded, const struct VRAKBuffer *message, void *localCryptoHandle,
                                 void *remoteCryptoHandle, struct VRAKWorker *worker);
    /* Reads the header of a secure submessage: its category (1 a writer's
     * submessage for a local reader, 2 a reader's for a local writer) and
     * the two handles its decode needs. Nonzero on success. */
    int32_t (*preprocessSecureSubmessage)(const struct PRESSecurityPluginSuite *suite,
                                          struct PRESParticipant *participant, int32_t *category, void **firstHandle,
                                          void **secondHandle, const struct VRAKBuffer *message,
                                          void *localCryptoHandle, void *remoteCryptoHandle, struct VRAKWorker *worker);
    /* Decode a secure submessage of category 1 or 2 with the handles the
     * preprocessing gave. Nonzero on success. */
    int32_t (*decodeWriterSubmessage)(const struct PRESSecurityPluginSuite *suite, struct PRESParticipant *participant,
                                      struct VRAKBuffer *decoded, const struct VRAKBuffer *message, void *firstHandle,
                                      void *secondHandle, struct VRAKWorker *worker);
    int32_t (*decodeReaderSubmessage)(const struct PRESSecurityPluginSuite *suite, struct PRESParticipant *participant,
                                      struct VRAKBuffer *decoded, const struct VRAKBuffer *message, void *firstHandle,
                                      void *secondHandle, struct VRAKWorker *worker);
    /* Validates an identity for the credential checks: kind 0 the
     * credential, 1 against the revocation list, 2 the status token, 3 in
     * general. 0 valid (*expiration filled when not null), anything else
     * invalid - the checks fail closed on every other answer. */
    int32_t (*validateIdentityExpiration)(const struct PRESSecurityPluginSuite *suite,
                                          struct PRESParticipant *participant, struct ORXNtpTime *expiration,
                                          void *identityHandle, int32_t kind, struct VRAKWorker *worker);
    /* The subject name of an identity's certificate in *name (owned by the
     * suite, valid while the handle lives); nonzero when there is one. */
    int32_t (*getIdentitySubjectName)(const struct PRESSecurityPluginSuite *suite, void *identityHandle,
                                      const char **name, struct VRAKWorker *worker);
    /* Hands a security event (level, category such as "ORX:Auth", the
     * reporting operation and the message) to the suite's event log. */
    void (*logSecurityEvent)(const struct PRESSecurityPluginSuite *suite, struct PRESParticipant *participant,
                             int32_t level, const char *category, const char *method, const char *message,
                             struct VRAKWorker *worker);
    /* ---- Remote participants' security (SecurityPluginOperations.h) ---- */
    /* The operations the remote-participant code calls; null: none. */
    const struct PRESSecurityPluginOperations *remoteParticipantOperations;
    /* ---- end ---- */
};

/* What shutdown and deletion call in the components that own the type
 * tables. Each may be null (nothing to do). unregisterAllTypes answers 1 on
 * success. */
struct PRESParticipantTableHooks {
    int32_t (*unregisterAllTypes)(struct PRESParticipant *participant, struct VRAKWorker *worker);
    void (*finalizeAllTypeObjectV2RWAreas)(struct PRESParticipant *participant, struct VRAKWorker *worker);
    void (*finalizeTypeLookupService)(struct PRESParticipant *participant, struct VRAKWorker *worker);
};

/* The hooks creation installs. */
extern ORXDllVariable const struct PRESParticipantTableHooks PRES_PARTICIPANT_TABLE_HOOKS;

/* The name of the property that names the signature state file. */
#define PRES_PARTICIPANT_SIGNATURE_STATE_FILE_PROPERTY "dds.discovery_config.signature_validation_persistent_state_file"
#define PRES_PARTICIPANT_QRL_NAME_PROPERTY "dds.participant.qrl_name"

/* Builds a participant; null on failure (logged), with everything built so
 * far taken down again.
 *
 * activeDatabase: its database (first member) must not be null; the active
 * facade receives the record, the passive facade its database.
 * timestampClock: the clock the facade stamps what it sends and receives
 * with (either facade). threadListener: told of each thread the active
 * facade starts and stops (may be null; the passive facade has none).
 * property may be null: the participant property's defaults with the
 * facade property's own defaults. A facade property without GUID prefix
 * gets the participant's. security is copied when the
 * property says the security plug-ins are loaded. The three thread
 * factories go to the active facade (null: its own). The signature state
 * file, when a property names one, is opened without following a symbolic
 * link and created owner-only. A creation that fails takes down what it
 * made; should the threads it started not stop when woken, the half-made
 * participant is left allocated (logged) instead of freed under them. */
ORXDllExport struct PRESParticipant *PRESParticipant_new(
    const struct MIGRtpsGuid *guid, struct ORXNetioConfigurator *configurator, struct VRAKWorkerFactory *workerFactory,
    struct ORXEventActiveDatabase *activeDatabase, struct ORXClock *clock, struct ORXClock *timestampClock,
    struct VRAKExclusiveArea *participantExclusiveArea, struct VRAKExclusiveArea *topicExclusiveArea,
    struct VRAKExclusiveArea *remoteRecordExclusiveArea, const struct COMMENDActiveFacadeThreadListener *threadListener,
    const struct PRESParticipantEntityFinalizationHooks *entityFinalizationHooks,
    const struct PRESParticipantProperty *property, const struct PRESParticipantListener *listener,
    uint32_t listenerMask, const struct PRESParticipantSecurity *security,
    struct ORXOsapiThreadFactory *receiveThreadFactory, struct ORXOsapiThreadFactory *eventThreadFactory,
    struct ORXOsapiThreadFactory *jobDispatcherThreadFactory, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The security part of creation: copies the security block and reads the
 * security properties of property's list into the participant. 1 ok, 0
 * failure (logged; nothing of the step left allocated). */
ORXDllExport int32_t PRESParticipant_setupSecurity(struct PRESParticipant *participant,
                                                   const struct PRESParticipantProperty *property,
                                                   const struct PRESParticipantSecurity *security,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Releases what the security set-up made; only with security plug-ins.
 * Repeatable. */
ORXDllExport void PRESParticipant_finalizeSecurity(struct PRESParticipant *participant,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Opens the signature state file named by the participant's property list
 * (when one is named) and sets the session epoch: the 8 bytes of the file,
 * else the clock's time (seconds high, fraction low), then increased by
 * one. 1 ok, 0 when the file cannot be opened or the clock fails. */
ORXDllExport int32_t PRESParticipant_initializeQrlSessionEpoch(struct PRESParticipant *participant) ORX_NOEXCEPT;
/* Adds 1 to the session epoch and, with a state file open, rewrites it
 * (8 bytes, host order). The new epoch, also when the write failed
 * (logged). */
ORXDllExport uint64_t PRESParticipant_increaseSessionEpoch(struct PRESParticipant *participant) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESParticipant_getEpochId(const struct PRESParticipant *participant) ORX_NOEXCEPT;

/* Once: tells the local-participant configuration listener (its
 * onBeforeLocalParticipantShutdown, inside the participant exclusive area)
 * that the participant goes away. 0 only when the exclusive area cannot be
 * taken. */
ORXDllExport int32_t PRESParticipant_preShutdown(struct PRESParticipant *participant,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Stops the credential event threads and wakes the facade's threads;
 * state 2. 1 ok. failReason (may be null) is set to PRES_RETURN_ERROR. */
ORXDllExport int32_t PRESParticipant_preShutdownWakeup(struct PRESParticipant *participant, int32_t *failReason,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes every participant table and shuts the active facade down; state
 * 3. Refused (0, PRES_RETURN_ENTITY_NOT_EMPTY) while topics or flow
 * controllers remain: then nothing is changed - no type is unregistered, no
 * table removed - and the participant stays usable. Repeatable after a
 * failure. Whatever the outcome, the local-participant configuration
 * listener's onAfterLocalParticipantShutdown is called before it returns. */
ORXDllExport int32_t PRESParticipant_shutdown(struct PRESParticipant *participant, int32_t *failReason,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The periodic hook through which the attached service reclaims what it
 * holds (the purge of expired samples): while the participant is enabled,
 * calls the service's cleanup operation inside the participant exclusive
 * area. Nothing happens before enable or from pre-shutdown wakeup on, or
 * without a service or operation; a failure to take or leave the area is
 * logged. */
ORXDllExport void PRESParticipant_cleanup(struct PRESParticipant *participant, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees everything that exists; 0 (nothing freed) only when a credential
 * thread cannot be finalised. failReason PRES_RETURN_OK on success. */
ORXDllExport int32_t PRESParticipant_delete(struct PRESParticipant *participant, int32_t *failReason,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantLifecycle_h */
