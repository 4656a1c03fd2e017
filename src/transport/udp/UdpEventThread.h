/* The UDP event thread: one active event generator on a thread of its own,
 * on which a UDP transport runs delayed or deferred work (the WAN class's
 * binding-ping wake-ups and the processing of received binding pings).
 *
 *     struct ZEPH_Transport_UDP_EventThread *t = ZEPH_Transport_UDP_EventThread_new(NULL);
 *     ZEPH_Transport_UDP_EventThread_post_event(t, &delay, &listener, &cookie, sizeof(cookie), NULL);
 *     ZEPH_Transport_UDP_EventThread_delete(t);
 *
 * The queue is bounded: at most ZEPH_TRANSPORT_UDP_EVENT_THREAD_QUEUE_MAX
 * events wait at once; a post beyond that fails (logged) and queues
 * nothing. Listeners run on the event thread and take whatever lock their
 * work needs themselves.
 */
#ifndef transport_udp_UdpEventThread_h
#define transport_udp_UdpEventThread_h

#include <stdint.h>

#include "event/activeGenerator/ActiveGenerator.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"

/* Most events queued at once. */
#define ZEPH_TRANSPORT_UDP_EVENT_THREAD_QUEUE_MAX 1024
/* CPU numbers from this one on leave the thread's CPU set empty. */
#define ZEPH_TRANSPORT_UDP_EVENT_THREAD_CPU_LIMIT 32u
/* How long delete waits for the thread to stop (ms). */
#define ZEPH_TRANSPORT_UDP_EVENT_THREAD_STOP_TIMEOUT_MS 10000

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct ORXEventListener;
struct ORXEventActivityInfo;
struct ORXEventSmartTimer;
struct ORXOsapiSemaphore;
struct VRAKWorkerFactory;

/* What new reads; a null property means every default. */
struct ZEPH_Transport_UDP_EventThreadProperty {
    int32_t priority;                        /* 0 */
    int32_t stackSize;                       /* -1: the OS default */
    int32_t options;                         /* 0x12 */
    uint32_t cpu;                            /* below 32: that CPU alone; otherwise no CPU set */
    struct VRAKWorkerFactory *workerFactory; /* null: one is made (and deleted) here */
    struct ORXClock *clock;                  /* null: a monotonic clock is made here */
    char threadName[ORX_EVENT_ACTIVE_GENERATOR_THREAD_NAME_MAX];
    const uint32_t *activityPrefix; /* GUID prefix (3 words) shown in the thread's log context, or null */
};

struct ZEPH_Transport_UDP_EventThread {
    struct VRAKWorkerFactory *workerFactory;
    int32_t workerFactoryGiven; /* 1: the property's, not deleted here */
    struct ORXClock *clock;
    int32_t clockGiven;
    struct ORXEventSmartTimer *timer;
    struct ORXEventActiveGenerator *generator;
    struct ORXOsapiSemaphore *stoppedSemaphore; /* binary; given when the generator's thread stops */
    struct ORXEventActiveGeneratorThreadListener threadListener;
};

/* Null (logged, nothing left allocated) on failure. */
ORXDllExport struct ZEPH_Transport_UDP_EventThread *
ZEPH_Transport_UDP_EventThread_new(const struct ZEPH_Transport_UDP_EventThreadProperty *property) ORX_NOEXCEPT;
/* Stops the thread (waiting up to 10 s) and frees what new made; accepts
 * null. 0 (logged) when the thread does not stop: then nothing is freed. */
ORXDllExport int32_t ZEPH_Transport_UDP_EventThread_delete(struct ZEPH_Transport_UDP_EventThread *thread) ORX_NOEXCEPT;
/* Fires listener once, delay after now (null: at once), with a copy of
 * cookieLength bytes of cookie (at most 64). A pending event of the same
 * listener and cookie bytes is re-timed instead of queued twice. 0 (logged)
 * when the clock fails, the cookie does not fit or the queue is full. */
ORXDllExport int32_t ZEPH_Transport_UDP_EventThread_post_event(
    struct ZEPH_Transport_UDP_EventThread *thread, const struct ORXNtpTime *delay, struct ORXEventListener *listener,
    const void *cookie, int32_t cookieLength, const struct ORXEventActivityInfo *activity) ORX_NOEXCEPT;
/* The generator's thread-stopped callback: gives the stopped semaphore. */
ORXDllExport void ZEPH_Transport_UDP_EventThread_on_stop_generator(struct ORXEventActiveGenerator *generator,
                                                                   void *param, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* fire = now + delay: infinite when either seconds value is 0xFFFFFFFF or
 * more; seconds bounded; a carry at the upper bound saturates the fraction. */
ORXDllExport void ZEPH_Transport_UDP_EventThread_fireTime(struct ORXNtpTime *fire, const struct ORXNtpTime *now,
                                                          const struct ORXNtpTime *delay) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_udp_UdpEventThread_h */
