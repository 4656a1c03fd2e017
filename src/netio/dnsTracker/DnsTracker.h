/* DNS tracker: keeps peer locators given by host name up to date.
 *
 * Its owner asserts every peer locator that carries a host name; a thread of
 * the tracker resolves each name again once per period through the transport
 * plug-in of the locator's kind and, when the address differs from the one
 * held, calls the owner's onHostnameUpdated with the locator and the new
 * address. An infinite period stops the thread; a finite one (1 s to 365
 * days) starts it, or makes a running one resolve at once.
 *
 * Locking: the names and their counts live in the host-name list of an
 * embedded destination list, guarded by its area (the configurator's table
 * area); the period and the thread by the tracker's own area. Resolution runs
 * outside every area, so a slow or hanging resolver never blocks the owner.
 */
#ifndef netio_dnsTracker_DnsTracker_h
#define netio_dnsTracker_DnsTracker_h

#include <stdint.h>

#include "netio/destinationList/DestinationList.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"

#define ORX_NETIO_DNS_TRACKER_NAME_LENGTH_MAX 15
#define ORX_NETIO_DNS_TRACKER_LISTENER_DATA_SIZE 64
/* The longest host name the thread resolves. */
#define ORX_NETIO_DNS_TRACKER_HOSTNAME_LENGTH_MAX 256
/* Finite periods: from 1 s up to 365 days. */
#define ORX_NETIO_DNS_TRACKER_PERIOD_SEC_MAX 31536000

ORX_EXTERN_C_BEGIN

struct ORXNetioConfigurator;
struct ORXOsapiJoinableThread;
struct ORXOsapiSemaphore;
struct VRAKExclusiveArea;
struct VRAKWorker;
struct VRAKWorkerFactory;

struct ORXNetioDnsTrackerListener;

/* Called on the tracker's thread with no area held (the owner's listener
 * takes its own areas, which may lie below the list's): listener is the
 * tracker's listener member, listenerData the 64 bytes copied at creation,
 * locator a copy of the node's locator (old address), newAddress
 * 16 bytes. Non-zero accepts the change; zero keeps the old address and the
 * next pass calls again. */
typedef int32_t (*ORXNetioDnsTrackerOnHostnameUpdatedFnc)(struct ORXNetioDnsTrackerListener *listener,
                                                          void *listenerData, const struct ORXNetioLocator *locator,
                                                          const uint8_t *newAddress, struct VRAKWorker *worker);

struct ORXNetioDnsTrackerListener {
    ORXNetioDnsTrackerOnHostnameUpdatedFnc onHostnameUpdated;
};

struct ORXNetioDnsTracker {
    struct ORXNetioDestinationList destinationList; /* its host-name list holds the names */
    struct ORXNetioDnsTrackerListener listener;
    unsigned char listenerData[ORX_NETIO_DNS_TRACKER_LISTENER_DATA_SIZE];
    struct ORXNtpTime period; /* infinite: both words 0xFFFFFFFF */
    char name[ORX_NETIO_DNS_TRACKER_NAME_LENGTH_MAX + 1];
    struct ORXNetioConfigurator *configurator;
    struct ORXOsapiJoinableThread *thread; /* null while not running */
    struct ORXOsapiSemaphore *waitSemaphore;
    struct VRAKExclusiveArea *exclusiveArea; /* guards period and thread */
    struct VRAKWorkerFactory *workerFactory;
    struct VRAKWorker *worker;              /* the thread's */
    int32_t stopFlag;                       /* 1 not running, 0 running; read without a lock */
    struct ORXOsapiSemaphore *controlMutex; /* serializes setProperty, joins included */
};

ORXDllExport struct ORXNetioDnsTracker *
ORXNetioDnsTracker_new(struct ORXNetioConfigurator *configurator, const char *name, const struct ORXNtpTime *period,
                       const struct ORXNetioDnsTrackerListener *listener, const void *listenerData,
                       struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorkerFactory *workerFactory) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioDnsTracker_initialize(struct ORXNetioDnsTracker *tracker,
                                                   struct ORXNetioConfigurator *configurator, const char *name,
                                                   const struct ORXNtpTime *period,
                                                   const struct ORXNetioDnsTrackerListener *listener,
                                                   const void *listenerData, struct VRAKExclusiveArea *exclusiveArea,
                                                   struct VRAKWorkerFactory *workerFactory) ORX_NOEXCEPT;
/* Stops and joins the thread (waiting for a resolution in progress), then
 * frees what initialize made; accepts a zero-filled record. */
ORXDllExport void ORXNetioDnsTracker_finalize(struct ORXNetioDnsTracker *tracker) ORX_NOEXCEPT;
ORXDllExport void ORXNetioDnsTracker_delete(struct ORXNetioDnsTracker *tracker) ORX_NOEXCEPT;

/* One more reference on the locator's (kind, host name). A host name of
 * more than 256 characters is refused (0, logged) rather than stored cut
 * short. */
ORXDllExport int32_t ORXNetioDnsTracker_assertDestination(struct ORXNetioDnsTracker *tracker,
                                                          const struct ORXNetioLocator *locator,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioDnsTracker_removeDestination(struct ORXNetioDnsTracker *tracker,
                                                          const struct ORXNetioLocator *locator,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioDnsTracker_setProperty(struct ORXNetioDnsTracker *tracker, const struct ORXNtpTime *period,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioDnsTracker_getProperty(struct ORXNetioDnsTracker *tracker, struct ORXNtpTime *periodOut,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioDnsTracker_start(struct ORXNetioDnsTracker *tracker) ORX_NOEXCEPT;
ORXDllExport void ORXNetioDnsTracker_stop(struct ORXNetioDnsTracker *tracker) ORX_NOEXCEPT;
ORXDllExport void *ORXNetioDnsTracker_run(void *tracker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_dnsTracker_DnsTracker_h */
