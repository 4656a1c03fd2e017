/* The passive facade.
 *
 * Records: COMMENDPassiveFacade owns the wall clock, the passive event
 * generator, the job dispatcher (without threads of its own), the capture
 * manager, the sender, the receiver, the interpreter and the generator; the
 * worker factory, database, area, clocks and configurator stay the caller's.
 *
 * Threads: none. Every call runs on the caller's thread with the caller's
 * worker; state is written only by the wake-up.
 *
 * Lifecycle: new (state 0, usable at once) -> preShutdownWakeup (every
 * component stopped and its tables finalized; state 2) -> delete. Delete
 * runs the wake-up itself when it was not done.
 */
#include "commend/passiveFacade/PassiveFacade.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/CommendServiceLog_impl.h"
#include "commend/facade/FacadeOperations.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "netio_cap/manager/Manager.h"
#include "osapi/memory/Heap.h"
#include "vrak/database/Database.h"

namespace {

#define PF_SUB COMMEND_SUBMODULE_MASK_PASSIVE_FACADE
#define PF_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                       \
    COMMENDLog_workerMsg((LEVEL), PF_SUB, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define PF_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                         \
    COMMENDLog_workerParamMsg((LEVEL), PF_SUB, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

constexpr int32_t kRtpsHeaderSize = 20;
/* Clean-ups the wake-up runs at most for them to report (a removed table
 * needs two). */
constexpr int32_t kCleanupRounds = 8;
/* Steps of the wake-up already done (COMMENDPassiveFacade.stoppedSteps). */
constexpr uint32_t kStepDispatcherWoken = 0x1u;
constexpr uint32_t kStepDispatcherShutDown = 0x2u;
constexpr uint32_t kStepInterpreter = 0x4u;
constexpr uint32_t kStepSender = 0x8u;
constexpr uint32_t kStepReceiver = 0x10u;

inline COMMENDPassiveFacade *passiveOf(COMMENDFacade *facade)
{
    return reinterpret_cast<COMMENDPassiveFacade *>(facade);
}

void onComponentFinalized(void *, void *param, VRAKWorker *) noexcept
{
    ++static_cast<COMMENDPassiveFacade *>(param)->finalizedCount;
}

void onInterpreterFinalized(MIGInterpreter *, void *param, VRAKWorker *) noexcept
{
    ++static_cast<COMMENDPassiveFacade *>(param)->finalizedCount;
}

bool destroyFacade(COMMENDPassiveFacade *facade, VRAKWorker *worker) noexcept;
void abandonFacade(COMMENDPassiveFacade *facade, VRAKWorker *worker) noexcept;

inline bool isSet(const VRAKWeakReference *wr)
{
    return wr->manager != nullptr && wr->slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

/* The components that exist and have not reported yet. */
int32_t pendingReports(const COMMENDPassiveFacade *f)
{
    const int32_t created = (f->head.sender != nullptr ? 1 : 0) + (f->head.receiver != nullptr ? 1 : 0) +
                            (f->head.interpreter != nullptr ? 1 : 0);
    return created - f->finalizedCount;
}

} // namespace

extern "C" {

struct COMMENDPassiveFacade *
COMMENDPassiveFacade_new(struct VRAKWorkerFactory *workerFactory, struct VRAKDatabase *database,
                         struct VRAKExclusiveArea *exclusiveArea, struct ORXClock *participantClock,
                         struct ORXClock *timestampClock, const struct COMMENDActiveFacadeProperty *property,
                         struct ORXNetioConfigurator *configurator, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDPassiveFacade_new";
    if (property == nullptr ||
        (property->guidPrefix.hostId == 0 && property->guidPrefix.appId == 0 && property->guidPrefix.instanceId == 0)) {
        PF_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    COMMENDPassiveFacade *f = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&f, struct COMMENDPassiveFacade)) {
        PF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
               (int)sizeof(COMMENDPassiveFacade));
        return nullptr;
    }
    memset(f, 0, sizeof(*f));
    f->state = COMMEND_PASSIVE_FACADE_STATE_CREATED;
    f->property = *property;
    f->property.threadNameText[COMMEND_ACTIVE_FACADE_THREAD_NAME_TEXT_SIZE - 1] = '\0';
    f->head.addEntryport = COMMENDPassiveFacade_addEntryport;
    f->head.removeEntryport = COMMENDPassiveFacade_removeEntryport;
    f->head.checkEntryports = COMMENDPassiveFacade_checkEntryports;
    f->head.removeDestination = COMMENDPassiveFacade_removeDestination;
    f->head.workerFactory = workerFactory;
    f->head.exclusiveArea = exclusiveArea;
    f->head.database = database;
    f->head.participantClock = participantClock;
    f->head.timestampClock = timestampClock;
    f->objectListener.callback = onComponentFinalized;
    f->objectListener.param = f;
    f->interpreterListener.onFinalized = onInterpreterFinalized;
    f->interpreterListener.parameter = f;
    const uint32_t prefix[3] = {property->guidPrefix.hostId, property->guidPrefix.appId,
                                property->guidPrefix.instanceId};
    const char *failed = nullptr;

    if ((f->head.wallClock = ORXSystemClock_new()) == nullptr) {
        PF_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Wall clock");
        abandonFacade(f, worker);
        return nullptr;
    }
    f->head.configurator = configurator;
    f->passiveGenerator = ORXEventPassiveGenerator_new(participantClock, &f->property.passiveEventGenerator, prefix);
    if (f->passiveGenerator == nullptr) {
        failed = "eventGenerator";
    } else {
        f->head.eventGenerator = &f->passiveGenerator->parent;
        f->property.jobDispatcher.leadingWord = 1;
        f->head.jobDispatcher = ORXEventJobDispatcher_new(participantClock, f->head.eventGenerator, workerFactory,
                                                          nullptr, nullptr, COMMENDActiveFacade_compareAgentGroup,
                                                          nullptr, nullptr, &f->property.jobDispatcher);
        if (f->head.jobDispatcher == nullptr) {
            failed = "jobDispatcher";
        }
    }
    if (failed == nullptr && ORXNetioCap_isNetworkCaptureEnabled()) {
        ORXNetioCapClassIdConverter converter;
        COMMENDFacade_getCaptureClassIdConverter(&converter, configurator);
        f->head.captureManager = ORXNetioCapManager_new(f->property.threadNameText, prefix, &converter);
        if (f->head.captureManager == nullptr) {
            failed = "Network Capture Manager";
        }
    }
    if (failed == nullptr) {
        f->head.sender = ORXNetioSender_new(participantClock, database,
                                            reinterpret_cast<const ORXNetioSenderObjectListener *>(&f->objectListener),
                                            configurator, &f->property.sender, worker);
        if (f->head.sender == nullptr) {
            failed = "sender";
        }
    }
    if (failed == nullptr) {
        /* No thread to bind a resource to: the caller's thread takes the
         * least recently serviced one. */
        f->property.receiver.flags |= ORX_NETIO_RECEIVER_FLAG_LEAST_RECENTLY_SERVICED;
        f->property.receiver.flags &= ~ORX_NETIO_RECEIVER_FLAG_BOUND_RESOURCE;
        f->head.receiver = ORXNetioReceiver_new(
            participantClock, database, reinterpret_cast<const ORXNetioReceiverObjectListener *>(&f->objectListener),
            configurator, &f->property.receiver, f->head.captureManager, worker);
        if (f->head.receiver == nullptr) {
            failed = "receiver";
        }
    }
    if (failed == nullptr) {
        f->head.interpreter =
            MIGInterpreter_new(database, exclusiveArea, &f->property.guidPrefix, &f->interpreterListener,
                               &f->property.interpreter, timestampClock, f->head.captureManager, worker);
        if (f->head.interpreter == nullptr) {
            failed = "messageInterpreter";
        }
    }
    if (failed == nullptr) {
        COMMENDFacadeSendPort_init(&f->sendPort, f->head.sender);
        f->head.generator = MIGGenerator_new(&f->property.guidPrefix, &f->sendPort.port, &f->property.generator,
                                             timestampClock, f->head.captureManager, workerFactory);
        if (f->head.generator == nullptr) {
            failed = "messageGenerator";
        }
    }
    if (failed != nullptr) {
        PF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, failed);
        abandonFacade(f, worker);
        return nullptr;
    }
    return f;
}

int32_t COMMENDPassiveFacade_processMessage(struct COMMENDPassiveFacade *facade, const struct VRAKBuffer *receiveBuffer,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDPassiveFacade_processMessage";
    MIGInterpreterContext *context = MIGInterpreter_getContext(facade->head.interpreter, 1, worker);
    if (context == nullptr) {
        PF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "context");
        return 0;
    }
    VRAKWeakReference resource = VRAK_WEAK_REFERENCE_INITIALIZER;
    ORXNetioReceivedMessage message;
    memset(&message, 0, sizeof(message));
    const int32_t rc = ORXNetioReceiver_receiveFast(facade->head.receiver, &message, &resource, receiveBuffer, worker);
    if (rc != ORX_NETIO_RECEIVER_RECEIVED && rc != ORX_NETIO_RECEIVER_NOTHING) {
        PF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "receive");
        return 0;
    }
    if (rc == ORX_NETIO_RECEIVER_RECEIVED && message.message.buffer.length > kRtpsHeaderSize) {
        MIGInterpreter_parse(facade->head.interpreter, context, &message.message.buffer, &message.receptionTime,
                             &message.captureInfo, worker);
    }
    if (isSet(&resource)) {
        ORXNetioReceiver_returnLoanAndDisownResource(facade->head.receiver, &resource, &message, worker);
    }
    return 1;
}

int32_t COMMENDPassiveFacade_fireAllEvents(struct COMMENDPassiveFacade *facade, struct VRAKWorker *worker,
                                           void *ignored, void *parameter) ORX_NOEXCEPT
{
    (void)ignored;
    return COMMENDPassiveFacade_fireEventWithParams(facade, -1, worker, parameter);
}

int32_t COMMENDPassiveFacade_fireEventWithParams(struct COMMENDPassiveFacade *facade, int32_t count,
                                                 struct VRAKWorker *worker, void *parameter) ORX_NOEXCEPT
{
    /* After the wake-up the services may be deleted while their events are
     * still queued (they name listeners inside the services): as the active
     * facade's event thread, firing stops there. */
    if (facade->state == COMMEND_PASSIVE_FACADE_STATE_WOKEN) return 0;
    return ORXEventPassiveGenerator_fireWithParams(facade->passiveGenerator, count, worker, parameter);
}

int32_t COMMENDPassiveFacade_preShutdownWakeup(struct COMMENDPassiveFacade *facade,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDPassiveFacade_preShutdownWakeup";
    COMMENDFacade *h = &facade->head;
    /* Each step runs once: a wake-up retried after a failure goes on where
     * the failed one stopped. */
    uint32_t &done = facade->stoppedSteps;
    if (h->jobDispatcher != nullptr && (done & kStepDispatcherWoken) == 0) {
        if (!ORXEventJobDispatcher_preShutdownWakeup(h->jobDispatcher)) {
            PF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "dispatcher pre shutdown");
            return 0;
        }
        done |= kStepDispatcherWoken;
    }
    if (h->jobDispatcher != nullptr && (done & kStepDispatcherShutDown) == 0) {
        if (!ORXEventJobDispatcher_shutdown(h->jobDispatcher, worker)) {
            PF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "dispatcher shutdown");
            return 0;
        }
        done |= kStepDispatcherShutDown;
    }
    if (h->interpreter != nullptr && (done & kStepInterpreter) == 0) {
        if (!MIGInterpreter_shutdown(h->interpreter, worker)) {
            PF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "interpreter");
            return 0;
        }
        done |= kStepInterpreter;
    }
    if (h->sender != nullptr && (done & kStepSender) == 0) {
        if (!ORXNetioSender_shutdown(h->sender, worker)) {
            PF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "sender");
            return 0;
        }
        done |= kStepSender;
    }
    if (h->receiver != nullptr && (done & kStepReceiver) == 0) {
        if (!ORXNetioReceiver_preShutdownWakeup(h->receiver, worker) ||
            !ORXNetioReceiver_shutdown(h->receiver, worker)) {
            PF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "receiver");
            return 0;
        }
        done |= kStepReceiver;
    }
    /* The components' tables are finalized by clean-ups: until all three
     * reported, deleting them would free what the database still calls. */
    for (int32_t round = 0; round == 0 || (pendingReports(facade) > 0 && round < kCleanupRounds); ++round) {
        if (!VRAKDatabase_cleanup(h->database, nullptr, worker)) {
            PF_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "%s",
                         "cleanup VRAK database");
            return 0;
        }
    }
    if (pendingReports(facade) > 0) {
        PF_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "%s", "cleanup VRAK database");
        return 0;
    }
    facade->state = COMMEND_PASSIVE_FACADE_STATE_WOKEN;
    return 1;
}

void COMMENDPassiveFacade_delete(struct COMMENDPassiveFacade *facade, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (facade == nullptr) {
        return;
    }
    (void)destroyFacade(facade, worker);
}

} // extern "C"

namespace {

/* Wake-up when not done yet, then free; false (logged, nothing freed) when
 * the wake-up fails. */
bool destroyFacade(COMMENDPassiveFacade *facade, VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDPassiveFacade_delete";
    if (facade->state != COMMEND_PASSIVE_FACADE_STATE_WOKEN &&
        !COMMENDPassiveFacade_preShutdownWakeup(facade, worker)) {
        PF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "pre shutdown");
        return false;
    }
    COMMENDFacade *h = &facade->head;
    if (h->sender != nullptr) {
        ORXNetioSender_delete(h->sender, worker);
    }
    if (h->receiver != nullptr) {
        ORXNetioReceiver_delete(h->receiver, worker);
    }
    if (h->interpreter != nullptr) {
        MIGInterpreter_delete(h->interpreter, worker);
    }
    if (h->generator != nullptr) {
        MIGGenerator_delete(h->generator, worker);
    }
    if (h->jobDispatcher != nullptr && !ORXEventJobDispatcher_delete(h->jobDispatcher)) {
        PF_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "job dispatcher");
    }
    if (facade->passiveGenerator != nullptr) {
        ORXEventPassiveGenerator_delete(facade->passiveGenerator);
    }
    if (h->captureManager != nullptr) {
        ORXNetioCapManager_delete(h->captureManager);
    }
    if (h->wallClock != nullptr) {
        ORXSystemClock_delete(h->wallClock);
    }
    memset(facade, 0, sizeof(*facade));
    ORXOsapiHeap_freeStructure(facade);
    return true;
}

/* A failed creation: the caller gets null and cannot retry, so a wake-up
 * that fails (a transient failure such as memory) is tried once more. */
void abandonFacade(COMMENDPassiveFacade *facade, VRAKWorker *worker) noexcept
{
    if (!destroyFacade(facade, worker) && !destroyFacade(facade, worker)) {
        PF_LOG(ORX_LOG_BIT_ERROR, worker, "COMMENDPassiveFacade_new", ORX_LOG_DESTRUCTION_FAILURE_s, "partial facade");
    }
}

} // namespace

extern "C" {

int32_t COMMENDPassiveFacade_addEntryport(struct COMMENDFacade *facade, struct VRAKWeakReference *entryportOut,
                                          const struct ORXNetioLocatorInfo *locatorInfo,
                                          struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return ORXNetioReceiver_addEntryport(passiveOf(facade)->head.receiver, entryportOut, nullptr, locatorInfo, worker);
}

int32_t COMMENDPassiveFacade_removeEntryport(struct COMMENDFacade *facade, const struct VRAKWeakReference *entryport,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return ORXNetioReceiver_removeEntryport(passiveOf(facade)->head.receiver, entryport, worker);
}

int32_t COMMENDPassiveFacade_checkEntryports(struct COMMENDFacade *facade, int32_t *hasResourceOut,
                                             const struct ORXNetioLocatorInfo *locatorInfo,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return ORXNetioReceiver_checkEntryports(passiveOf(facade)->head.receiver, hasResourceOut, locatorInfo, worker);
}

void COMMENDPassiveFacade_removeDestination(struct COMMENDFacade *facade, struct ORXNetioSenderDestinationGroup *group,
                                            const struct VRAKWeakReference *destination,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    ORXNetioSender_removeDestination(passiveOf(facade)->head.sender, group, destination, worker);
}

} // extern "C"
