/* The active facade: the protocol engine of one participant that runs its
 * own threads. It owns the sender, the receiver, the interpreter, the
 * generator, an active event generator (one thread firing every protocol
 * timer), a job dispatcher, an optional capture manager and the receive
 * threads; the services reach all of them through the COMMENDFacade head.
 *
 *     COMMENDActiveFacadeProperty p;
 *     COMMENDActiveFacadeProperty_initialize(&p);
 *     p.guidPrefix = prefix;
 *     f = COMMENDActiveFacade_new(factory, activeDatabase, participantEA, clock, clock, NULL, &p,
 *                                 configurator, NULL, NULL, NULL, worker);
 *     ... services add entry ports (threads come with them) ...
 *     COMMENDActiveFacade_preShutdownWakeup(f, worker);  // threads stop
 *     COMMENDActiveFacade_shutdown(f, worker);           // tables go, components report
 *     COMMENDActiveFacade_delete(f, worker);
 *
 * Receive threads: one per receive resource in bound mode (the receiver
 * property's flag 4), created as each new resource is added; otherwise as
 * many as the receiver requires, topped up as entry ports are added. Each
 * loops: receive one message, parse it (the services' handlers run on this
 * thread), give the loan back.
 *
 * Shutdown mends: the wake-up also unblocks every receive resource (the
 * receiver does not when it selects the least recently serviced resource),
 * and both waits are bounded by the property's shutdownWaitMax: past it the
 * wake-up or the shutdown fails (logged) instead of hanging; a later call
 * waits again.
 */
#ifndef commend_activeFacade_ActiveFacade_h
#define commend_activeFacade_ActiveFacade_h

#include <stdint.h>

#include "commend/facade/ProtocolService.h"
#include "commend/facade/SendPort.h"
#include "event/activeGenerator/ActiveGenerator.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "log/common/LogMessage.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "netio/receiver/Receiver.h"
#include "netio/sender/Sender.h"
#include "log/Export.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"
#include "vrak/fastBuffer/FastBufferPool.h"

#define COMMEND_ACTIVE_FACADE_RECEIVE_THREAD_TABLE_NAME "RCV"

/* state */
#define COMMEND_ACTIVE_FACADE_STATE_CREATING 0
#define COMMEND_ACTIVE_FACADE_STATE_RUNNING 1
#define COMMEND_ACTIVE_FACADE_STATE_WOKEN 2
#define COMMEND_ACTIVE_FACADE_STATE_SHUTTING_DOWN 4
#define COMMEND_ACTIVE_FACADE_STATE_SHUT_DOWN 8

/* A receive buffer size asking the configurator for the largest message. */
#define COMMEND_ACTIVE_FACADE_RECEIVE_BUFFER_SIZE_AUTO (-2)
/* Thread-name part of the participant. */
#define COMMEND_ACTIVE_FACADE_THREAD_NAME_TEXT_SIZE 8

ORX_EXTERN_C_BEGIN

struct COMMENDActiveFacade;
struct ORXEventActiveDatabase;
struct ORXEventSmartTimer;
struct ORXNetioConfigurator;
struct ORXOsapiThreadFactory;

/* The participant's thread listener: each function optional, called on the
 * thread that starts or stops. */
typedef void (*COMMENDActiveFacadeThreadListenerFnc)(struct COMMENDActiveFacade *facade, void *param,
                                                     struct VRAKWorker *worker);
struct COMMENDActiveFacadeThreadListener {
    COMMENDActiveFacadeThreadListenerFnc onThreadStarted;
    void *onThreadStartedParam;
    COMMENDActiveFacadeThreadListenerFnc onThreadStopped;
    void *onThreadStoppedParam;
};

struct COMMENDActiveFacadeReceiveThreadProperty {
    int32_t priority;  /* 0 */
    int32_t stackSize; /* -1: the platform's */
    int32_t options;   /* 0x12 */
    struct ORXOsapiCpuBitmap cpuBitmap;
};

/* Passed by value and copied whole. The part up to and including
 * sender is the passive facade's property too. */
struct COMMENDActiveFacadeProperty {
    int32_t reserved;
    struct MIGRtpsGuidPrefix guidPrefix; /* not all zero */
    /* The first five characters go into thread names ("#####"). */
    char threadNameText[COMMEND_ACTIVE_FACADE_THREAD_NAME_TEXT_SIZE];
    struct ORXEventPassiveGeneratorProperty passiveEventGenerator; /* the passive facade's only */
    struct ORXEventJobDispatcherProperty jobDispatcher;
    struct MIGGeneratorProperty generator;
    struct MIGInterpreterProperty interpreter;
    struct ORXNetioReceiverProperty receiver; /* flags bit 4: a thread per receive resource */
    struct ORXNetioSenderProperty sender;
    struct ORXEventActiveGeneratorProperty eventGenerator;
    struct COMMENDActiveFacadeReceiveThreadProperty receiveThread;
    int32_t receiveThreadCount;     /* threads started so far (the facade counts) */
    int32_t receiveBufferSize;      /* octets; -2: the configurator's largest, resolved once */
    int32_t receiveBufferAlignment; /* 4 */
    struct VRAKFastBufferPoolGrowthProperty threadTableGrowth;
    struct ORXNtpTime shutdownSleepPeriod; /* between checks; {0, 10000000} */
    /* Longest wait of the wake-up and of the shutdown for threads and
     * components to finish ({60, 0}). */
    struct ORXNtpTime shutdownWaitMax;
};

struct COMMENDActiveFacadeObjectListener {
    void (*callback)(void *owner, void *param, struct VRAKWorker *worker);
    void *param;
};

struct COMMENDActiveFacade {
    struct COMMENDFacade head; /* eventGenerator is &activeGenerator->parent */
    int32_t state;             /* COMMEND_ACTIVE_FACADE_STATE_*; atomic access */
    struct ORXEventActiveDatabase *activeDatabase;
    struct VRAKCursorPerWorker *threadCursors;  /* creating and removing receive threads */
    struct VRAKCursorPerWorker *receiveCursors; /* the receive threads' own */
    int32_t activeObjectCount;                  /* atomic */
    int32_t threadCount;                        /* atomic */
    struct ORXEventSmartTimer *timer;
    struct ORXEventActiveGeneratorThreadListener eventThreadListener;
    struct ORXEventJobDispatcherThreadListener dispatcherThreadListener;
    struct COMMENDActiveFacadeObjectListener objectListener; /* sender and receiver */
    struct MIGInterpreterObjectListener interpreterListener;
    struct COMMENDActiveFacadeProperty property;
    const struct COMMENDActiveFacadeThreadListener *participantThreadListener; /* may be null */
    struct ORXOsapiThreadFactory *threadFactory;                               /* receive threads */
    int32_t ownsThreadFactory;
    /* Further members of this implementation. */
    struct ORXEventActiveGenerator *activeGenerator;
    struct VRAKWeakReference threadTable;
    struct COMMENDFacadeSendPort sendPort;
    int32_t wakeupComplete;     /* the wake-up saw every thread stop */
    uint32_t shutdownStepsDone; /* COMMEND_ACTIVE_FACADE_SHUTDOWN_STEP_* that succeeded */
};

/* The steps of the shutdown; one that failed is run again by the next call. */
#define COMMEND_ACTIVE_FACADE_SHUTDOWN_STEP_JOB_DISPATCHER 0x1u
#define COMMEND_ACTIVE_FACADE_SHUTDOWN_STEP_RECEIVER 0x2u
#define COMMEND_ACTIVE_FACADE_SHUTDOWN_STEP_THREAD_TABLE 0x4u
#define COMMEND_ACTIVE_FACADE_SHUTDOWN_STEP_INTERPRETER 0x8u
#define COMMEND_ACTIVE_FACADE_SHUTDOWN_STEP_SENDER 0x10u

/* The defaults of every member. */
ORXDllExport void COMMENDActiveFacadeProperty_initialize(struct COMMENDActiveFacadeProperty *property) ORX_NOEXCEPT;

/* activeDatabase (whose database the facade uses), property and
 * configurator are required; the three thread factories may be null. */
ORXDllExport struct COMMENDActiveFacade *COMMENDActiveFacade_new(
    struct VRAKWorkerFactory *workerFactory, struct ORXEventActiveDatabase *activeDatabase,
    struct VRAKExclusiveArea *exclusiveArea, struct ORXClock *participantClock, struct ORXClock *timestampClock,
    const struct COMMENDActiveFacadeThreadListener *participantThreadListener,
    const struct COMMENDActiveFacadeProperty *property, struct ORXNetioConfigurator *configurator,
    struct ORXOsapiThreadFactory *receiveThreadFactory, struct ORXOsapiThreadFactory *eventThreadFactory,
    struct ORXOsapiThreadFactory *jobDispatcherThreadFactory, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Stops every thread and waits (bounded) for them: 0 when they did not
 * all stop in time; call it again to wait again. A second call after a
 * complete wake-up does nothing and answers 1. */
ORXDllExport int32_t COMMENDActiveFacade_preShutdownWakeup(struct COMMENDActiveFacade *facade,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* After the wake-up: removes the tables and waits (bounded) until every
 * component reported its tables finalized. A step that fails (logged) makes
 * the call return 0 at once, without the wait; calling it again runs the
 * steps that have not succeeded yet and then waits, so a transient failure
 * (a cursor that could not be made) does not leave a facade that can never
 * be deleted. */
ORXDllExport int32_t COMMENDActiveFacade_shutdown(struct COMMENDActiveFacade *facade,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Refused (FATAL, nothing freed) before the shutdown completed. */
ORXDllExport void COMMENDActiveFacade_delete(struct COMMENDActiveFacade *facade,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDActiveFacade_getProperty(const struct COMMENDActiveFacade *facade,
                                                     struct COMMENDActiveFacadeProperty *propertyOut) ORX_NOEXCEPT;
ORXDllExport void COMMENDActiveFacade_incrementActiveObjectCount(struct COMMENDActiveFacade *facade) ORX_NOEXCEPT;
ORXDllExport void COMMENDActiveFacade_decrementActiveObjectCount(struct COMMENDActiveFacade *facade) ORX_NOEXCEPT;
/* A thread listener that counts a thread started elsewhere like the
 * facade's own event thread. */
ORXDllExport void
COMMENDActiveFacade_setListeners(struct COMMENDActiveFacade *facade,
                                 struct ORXEventActiveGeneratorThreadListener *listenerOut) ORX_NOEXCEPT;

/* The four facade operations. */
ORXDllExport int32_t COMMENDActiveFacade_addEntryport(struct COMMENDFacade *facade,
                                                      struct VRAKWeakReference *entryportOut,
                                                      const struct ORXNetioLocatorInfo *locatorInfo,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDActiveFacade_removeEntryport(struct COMMENDFacade *facade,
                                                         const struct VRAKWeakReference *entryport,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDActiveFacade_checkEntryports(struct COMMENDFacade *facade, int32_t *hasResourceOut,
                                                         const struct ORXNetioLocatorInfo *locatorInfo,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void COMMENDActiveFacade_removeDestination(struct COMMENDFacade *facade,
                                                        struct ORXNetioSenderDestinationGroup *group,
                                                        const struct VRAKWeakReference *destination,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Adds receive threads under the "RCV" table's area: one bound to resource
 * (when set), else up to count in all. The number of receive threads now,
 * or -1. */
ORXDllExport int32_t COMMENDActiveFacade_addReceiverThreadEA(struct COMMENDActiveFacade *facade,
                                                             const struct VRAKWeakReference *resource, int32_t count,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The job dispatcher's agent-group order: the first 64 bits octet by
 * octet; an absent key first, two absent keys equal. */
ORXDllExport int32_t COMMENDActiveFacade_compareAgentGroup(const void *left, const void *right) ORX_NOEXCEPT;

extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_ACTIVE_FACADE_THREAD_START_sdd[1];
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_ACTIVE_FACADE_DISOWN_s[1];
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_ACTIVE_FACADE_PARSE_s[1];
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_ACTIVE_FACADE_RETURN_LOAN_s[1];

ORX_EXTERN_C_END

#endif /* commend_activeFacade_ActiveFacade_h */
