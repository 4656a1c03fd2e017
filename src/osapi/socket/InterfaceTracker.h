/* Interface tracker: follows the host's addresses of one IP version and
 * reports each address added, removed or changed to a listener, either on
 * the kernel's route notifications or by polling on a thread of its own.
 */
#ifndef osapi_socket_InterfaceTracker_h
#define osapi_socket_InterfaceTracker_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/socket/Interfaces.h"

struct ORXOsapiJoinableThread;
struct ORXOsapiSemaphore;

#define ORX_OSAPI_INTERFACE_TRACKER_MODE_AUTOMATIC 0
#define ORX_OSAPI_INTERFACE_TRACKER_MODE_POLLING 1
#define ORX_OSAPI_INTERFACE_TRACKER_MODE_NOTIFICATION 2

#define ORX_OSAPI_INTERFACE_TRACKER_EVENT_REMOVED 0
#define ORX_OSAPI_INTERFACE_TRACKER_EVENT_ADDED 1
#define ORX_OSAPI_INTERFACE_TRACKER_EVENT_CHANGED 2

ORX_EXTERN_C_BEGIN

struct ORXOsapiInterfaceTracker;

struct ORXOsapiQueryInterfaceMetadata {
    int32_t removed;
    int32_t added;
    int32_t changed;
};

struct ORXOsapiInterfaceTrackerEvent {
    int32_t kind; /* ORX_OSAPI_INTERFACE_TRACKER_EVENT_* */
    const struct ORXOsapiSocket_InterfaceDescription *description;
};

/* Runs on the tracker's thread without the loan mutex; it may take the loan. */
typedef void (*ORXOsapiInterfaceTrackerOnChangeFnc)(void *param, struct ORXOsapiInterfaceTracker *tracker,
                                                    const struct ORXOsapiInterfaceTrackerEvent *event);

struct ORXOsapiInterfaceTrackerListener {
    void *param;
    ORXOsapiInterfaceTrackerOnChangeFnc onChange; /* null: no reports */
};

struct ORXOsapiInterfaceTrackerProperty {
    int32_t addressKind;    /* 1 IPv4, 2 IPv6 */
    int32_t mode;           /* ORX_OSAPI_INTERFACE_TRACKER_MODE_* */
    uint32_t requiredFlags; /* interface flags a listed interface must all have */
    uint32_t pollingPeriodMs;
    char threadName[16];
};

/* One list of interface addresses with its storage. */
struct ORXOsapiInterfaceTrackerList {
    unsigned char *adapterBuffer;
    uint32_t adapterBufferSize;
    struct ORXOsapiSocket_InterfaceDescription *descriptions;
    uint32_t count;
    uint32_t metadataCapacity;
    struct ORXOsapiQueryInterfaceMetadata *metadata;
};

struct ORXOsapiInterfaceTracker {
    struct ORXOsapiInterfaceTrackerListener listener;
    struct ORXOsapiJoinableThread *notificationThread;
    volatile int32_t stopRequest;
    /* route-netlink socket subscribed to link and address changes, 0 when none
     * (stored as descriptor + 1 so that 0 keeps meaning "none") */
    int64_t notificationHandle;
    /* Linux has no OS callback thread: the notification thread itself waits on
     * the netlink socket and on this eventfd (descriptor + 1), which
     * finalisation writes to end the wait. */
    int64_t notificationWakeup;
    struct ORXOsapiSemaphore *notificationSemaphore;
    void *libraryHandle; /* unused on Linux: the calls are linked in */
    int32_t addressKind;
    uint32_t requiredFlags;
    int32_t socket;
    struct ORXOsapiInterfaceTrackerList working;
    struct ORXOsapiInterfaceTrackerList previous;
    struct ORXOsapiInterfaceTrackerList current;
    struct ORXOsapiJoinableThread *pollingThread;
    struct ORXOsapiSemaphore *pollingWaitSemaphore;
    uint32_t pollingPeriodMs;
    struct ORXOsapiSemaphore *loanMutex;
};

ORXDllExport struct ORXOsapiInterfaceTracker *
ORXOsapiInterfaceTracker_new(const struct ORXOsapiInterfaceTrackerListener *listener,
                             const struct ORXOsapiInterfaceTrackerProperty *property) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiInterfaceTracker_delete(struct ORXOsapiInterfaceTracker *tracker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiInterfaceTracker_isPollingEnabled(const struct ORXOsapiInterfaceTracker *tracker)
    ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiInterfaceTracker_loanInterfaceArray(
    struct ORXOsapiInterfaceTracker *tracker, struct ORXOsapiSocket_InterfaceDescription **descriptions,
    uint32_t *count) ORX_NOEXCEPT;
ORXDllExport void
ORXOsapiInterfaceTracker_returnInterfaceArrayLoan(struct ORXOsapiInterfaceTracker *tracker) ORX_NOEXCEPT;

/* Internal steps, exported for the tests. */
ORXDllExport void
ORXOsapiInterfaceTracker_mergeDuplicatedInterfacesUnsafe(struct ORXOsapiSocket_InterfaceDescription *descriptions,
                                                         uint32_t *count) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiInterfaceTracker_updateInterfaces(struct ORXOsapiInterfaceTracker *tracker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_socket_InterfaceTracker_h */
