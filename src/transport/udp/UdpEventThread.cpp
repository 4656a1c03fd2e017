/* The UDP event thread.
 *
 * Records: one ZEPH_Transport_UDP_EventThread, owning its timer, its stopped
 * semaphore and its generator, and the worker factory and clock unless the
 * property supplied them. The generator serialises its queue; posting is
 * safe from any thread. Lifecycle: new (thread running) -> post* -> delete
 * (shutdown, wait for the thread-stopped callback, free).
 *
 * The queue bound is the generator's event pool cap: a post finds no free
 * event record once that many wait, and fails without queueing.
 */
#include "transport/udp/UdpEventThread.h"

#include <string.h>

#include "clock/Clock.h"
#include "event/timer/Timer.h"
#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "transport/common/TransportLog.h"
#include "vrak/worker/Worker.h"

namespace {

constexpr uint32_t EVT_SUB = ZEPH_TRANSPORT_SUBMODULE_MASK_UDP;
constexpr int32_t EVENT_POOL_INITIAL = 16;
constexpr int32_t WORKER_FACTORY_OBJECTS = 16;

#define EVT_LOG(LEVEL, METHOD, TMPL, ...)                                                                              \
    ZEPH_TransportLog_msg((LEVEL), EVT_SUB, nullptr, (METHOD), (TMPL), ##__VA_ARGS__)

const char *const EVENT_THREAD_NEW_METHOD = "ZEPH_Transport_UDP_EventThread_new";

} // namespace

extern "C" {

void ZEPH_Transport_UDP_EventThread_fireTime(struct ORXNtpTime *fire, const struct ORXNtpTime *now,
                                             const struct ORXNtpTime *delay) noexcept
{
    ORXNtpTime_add(fire, now, delay);
}

void ZEPH_Transport_UDP_EventThread_on_stop_generator(struct ORXEventActiveGenerator *, void *param,
                                                      struct VRAKWorker *worker) noexcept
{
    struct ZEPH_Transport_UDP_EventThread *me = static_cast<struct ZEPH_Transport_UDP_EventThread *>(param);
    if (ORXOsapiSemaphore_give(me->stoppedSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ZEPH_TransportLog_msg(ORX_LOG_BIT_ERROR, EVT_SUB, worker, __func__, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
}

struct ZEPH_Transport_UDP_EventThread *
ZEPH_Transport_UDP_EventThread_new(const struct ZEPH_Transport_UDP_EventThreadProperty *property) noexcept
{
    struct ZEPH_Transport_UDP_EventThread *me = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&me, struct ZEPH_Transport_UDP_EventThread)) {
        EVT_LOG(ORX_LOG_BIT_ERROR, EVENT_THREAD_NEW_METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                (int)sizeof(struct ZEPH_Transport_UDP_EventThread));
        return nullptr;
    }
    memset(me, 0, sizeof(*me));

    struct ORXEventActiveGeneratorProperty generatorProperty = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
    generatorProperty.eventPoolInitialCount = EVENT_POOL_INITIAL;
    generatorProperty.eventPoolMaximalCount = ZEPH_TRANSPORT_UDP_EVENT_THREAD_QUEUE_MAX;
    const char *threadName = nullptr;
    if (property != nullptr) {
        generatorProperty.threadPriority = property->priority;
        generatorProperty.threadStackSize = property->stackSize;
        generatorProperty.threadOptions = property->options;
        if (property->cpu < ZEPH_TRANSPORT_UDP_EVENT_THREAD_CPU_LIMIT) {
            generatorProperty.threadCpuBitmap.words[0] = 1u << property->cpu;
            generatorProperty.threadCpuBitmap.count = 1;
        }
        if (property->threadName[0] != '\0') {
            threadName = property->threadName;
        }
    }

    const char *failure = nullptr;
    do {
        if (property != nullptr && property->workerFactory != nullptr) {
            me->workerFactory = property->workerFactory;
            me->workerFactoryGiven = 1;
        } else {
            const struct VRAKWorkerFactoryProperty wf = {WORKER_FACTORY_OBJECTS, WORKER_FACTORY_OBJECTS};
            me->workerFactory = VRAKWorkerFactory_newWithProperty("unknown", &wf);
            if (me->workerFactory == nullptr) {
                failure = "worker factory";
                break;
            }
        }
        if (property != nullptr && property->clock != nullptr) {
            me->clock = property->clock;
            me->clockGiven = 1;
        } else {
            me->clock = ORXMonotonicClock_new();
            if (me->clock == nullptr) {
                failure = "clock";
                break;
            }
        }
        me->timer = ORXEventSmartTimer_new();
        if (me->timer == nullptr) {
            failure = "timer";
            break;
        }
        me->stoppedSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
        if (me->stoppedSemaphore == nullptr) {
            failure = "binary semaphore";
            break;
        }
        me->threadListener.onThreadStopped = ZEPH_Transport_UDP_EventThread_on_stop_generator;
        me->threadListener.onThreadStoppedParam = me;
        me->threadListener.onThreadStarted = nullptr;
        me->threadListener.onThreadStartedParam = nullptr;
        me->generator = ORXEventActiveGenerator_new(threadName, me->workerFactory, me->clock,
                                                    reinterpret_cast<struct ORXEventTimer *>(me->timer),
                                                    &me->threadListener, &generatorProperty, nullptr,
                                                    property != nullptr ? property->activityPrefix : nullptr, nullptr);
        if (me->generator == nullptr) {
            failure = "event generator";
            break;
        }
    } while (false);
    if (failure != nullptr) {
        EVT_LOG(ORX_LOG_BIT_ERROR, EVENT_THREAD_NEW_METHOD, ORX_LOG_CREATION_FAILURE_s, failure);
        ZEPH_Transport_UDP_EventThread_delete(me);
        return nullptr;
    }
    return me;
}

int32_t ZEPH_Transport_UDP_EventThread_delete(struct ZEPH_Transport_UDP_EventThread *me) noexcept
{
    if (me == nullptr) {
        return 1;
    }
    if (me->generator != nullptr) {
        if (!ORXEventActiveGenerator_shutdown(me->generator, nullptr)) {
            EVT_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_DESTRUCTION_FAILURE_s, "event generator");
            return 0;
        }
        struct ORXNtpTime limit = {ZEPH_TRANSPORT_UDP_EVENT_THREAD_STOP_TIMEOUT_MS / 1000, 0};
        if (ORXOsapiSemaphore_take(me->stoppedSemaphore, &limit) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            EVT_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
            return 0;
        }
        ORXEventActiveGenerator_delete(me->generator);
        me->generator = nullptr;
    }
    if (me->clock != nullptr && !me->clockGiven) {
        ORXMonotonicClock_delete(me->clock);
    }
    if (me->workerFactory != nullptr && !me->workerFactoryGiven) {
        VRAKWorkerFactory_delete(me->workerFactory);
    }
    if (me->timer != nullptr) {
        ORXEventSmartTimer_delete(me->timer);
    }
    if (me->stoppedSemaphore != nullptr) {
        ORXOsapiSemaphore_delete(me->stoppedSemaphore);
    }
    ORXOsapiHeap_freeStructure(me);
    return 1;
}

int32_t ZEPH_Transport_UDP_EventThread_post_event(struct ZEPH_Transport_UDP_EventThread *me,
                                                  const struct ORXNtpTime *delay, struct ORXEventListener *listener,
                                                  const void *cookie, int32_t cookieLength,
                                                  const struct ORXEventActivityInfo *activity) noexcept
{
    struct ORXNtpTime now;
    if (!ORXClock_getTime(me->clock, &now)) {
        EVT_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_FAILURE_s, "getTime");
        return 0;
    }
    if (cookieLength < 0 || cookieLength > ORX_EVENT_COOKIE_SIZE || (cookieLength > 0 && cookie == nullptr)) {
        EVT_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_BAD_PARAMETER_s, "cookie");
        return 0;
    }
    static const struct ORXNtpTime ZERO = ORX_NTP_TIME_ZERO_INITIALIZER;
    struct ORXNtpTime fire;
    ZEPH_Transport_UDP_EventThread_fireTime(&fire, &now, delay != nullptr ? delay : &ZERO);
    struct ORXEventCookie copy;
    memset(&copy, 0, sizeof(copy));
    if (cookieLength > 0) {
        memcpy(copy.u.bytes, cookie, (size_t)cookieLength);
    }
    if (!ORXEventGenerator_postEvent(&me->generator->parent, &fire, &ZERO, listener, &copy, cookieLength, activity)) {
        EVT_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}

} // extern "C"
