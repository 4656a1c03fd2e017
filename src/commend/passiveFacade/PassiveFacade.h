/* The passive facade: the protocol machinery of one participant without
 * threads of its own. The code that drives the participant receives and
 * processes one message per COMMENDPassiveFacade_processMessage and fires
 * due protocol timers with COMMENDPassiveFacade_fireAllEvents, on its own
 * thread. Services see only the COMMENDFacade head.
 *
 *     f = COMMENDPassiveFacade_new(factory, database, participantEA, clock, clock, &property,
 *                                  configurator, worker);
 *     ... COMMENDPassiveFacade_processMessage(f, &buffer, worker);   // blocks for one message
 *     ... COMMENDPassiveFacade_fireAllEvents(f, worker, NULL, NULL);
 *     COMMENDPassiveFacade_delete(f, worker);  // runs the wake-up when not done yet
 *
 * The receiver always selects the least recently serviced receive resource
 * and never binds resources to threads (the facade has none), whatever the
 * property's receiver flags say. The wake-up stops every component and
 * cleans the database until the sender, the receiver and the interpreter
 * have finalized their tables, so that delete frees nothing still in use.
 */
#ifndef commend_passiveFacade_PassiveFacade_h
#define commend_passiveFacade_PassiveFacade_h

#include <stdint.h>

#include "commend/activeFacade/ActiveFacade.h"
#include "commend/facade/ProtocolService.h"
#include "commend/facade/SendPort.h"
#include "log/Export.h"

#define COMMEND_PASSIVE_FACADE_STATE_CREATED 0
#define COMMEND_PASSIVE_FACADE_STATE_WOKEN 2

ORX_EXTERN_C_BEGIN

struct ORXEventPassiveGenerator;

struct COMMENDPassiveFacade {
    struct COMMENDFacade head; /* eventGenerator is &passiveGenerator->parent */
    /* The part of the active facade's property up to the sender's is read. */
    struct COMMENDActiveFacadeProperty property;
    int32_t state;
    /* Further members of this implementation. */
    struct ORXEventPassiveGenerator *passiveGenerator;
    struct COMMENDFacadeSendPort sendPort;
    struct COMMENDActiveFacadeObjectListener objectListener; /* sender and receiver */
    struct MIGInterpreterObjectListener interpreterListener;
    int32_t finalizedCount; /* components that reported their tables finalized */
    uint32_t stoppedSteps;  /* wake-up steps done, so that a retry goes on */
};

ORXDllExport struct COMMENDPassiveFacade *
COMMENDPassiveFacade_new(struct VRAKWorkerFactory *workerFactory, struct VRAKDatabase *database,
                         struct VRAKExclusiveArea *exclusiveArea, struct ORXClock *participantClock,
                         struct ORXClock *timestampClock, const struct COMMENDActiveFacadeProperty *property,
                         struct ORXNetioConfigurator *configurator, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Receives one message into receiveBuffer (blocking until one comes) and
 * parses it on this thread; a message of 20 octets or less is not parsed.
 * 0 when no interpreter context or the receive failed. */
ORXDllExport int32_t COMMENDPassiveFacade_processMessage(struct COMMENDPassiveFacade *facade,
                                                         const struct VRAKBuffer *receiveBuffer,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Fires every due event on this thread; the event generator's result.
 * After the wake-up nothing fires and the result is 0: the services, whose
 * listeners queued events name, are deleted after the wake-up, and the
 * events still queued are freed unfired by delete. */
ORXDllExport int32_t COMMENDPassiveFacade_fireAllEvents(struct COMMENDPassiveFacade *facade, struct VRAKWorker *worker,
                                                        void *ignored, void *parameter) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDPassiveFacade_fireEventWithParams(struct COMMENDPassiveFacade *facade, int32_t count,
                                                              struct VRAKWorker *worker, void *parameter) ORX_NOEXCEPT;
/* Stops every component; 0 (state unchanged) at the first that fails. */
ORXDllExport int32_t COMMENDPassiveFacade_preShutdownWakeup(struct COMMENDPassiveFacade *facade,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Runs the wake-up first when needed; frees nothing when it fails. */
ORXDllExport void COMMENDPassiveFacade_delete(struct COMMENDPassiveFacade *facade,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The four facade operations. */
ORXDllExport int32_t COMMENDPassiveFacade_addEntryport(struct COMMENDFacade *facade,
                                                       struct VRAKWeakReference *entryportOut,
                                                       const struct ORXNetioLocatorInfo *locatorInfo,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDPassiveFacade_removeEntryport(struct COMMENDFacade *facade,
                                                          const struct VRAKWeakReference *entryport,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDPassiveFacade_checkEntryports(struct COMMENDFacade *facade, int32_t *hasResourceOut,
                                                          const struct ORXNetioLocatorInfo *locatorInfo,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void COMMENDPassiveFacade_removeDestination(struct COMMENDFacade *facade,
                                                         struct ORXNetioSenderDestinationGroup *group,
                                                         const struct VRAKWeakReference *destination,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_passiveFacade_PassiveFacade_h */
