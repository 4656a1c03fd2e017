/* File tracker: one polling thread per tracker tells listeners when tracked
 * files appear, disappear or change (modification or creation time, or the
 * MD5 digest of their content).
 *
 * Listener callbacks run on the tracker thread with the tracker's list mutex
 * held: they must not call the tracker's operations.
 */
#ifndef osapi_utility_FileTracker_h
#define osapi_utility_FileTracker_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/hash/Hash.h"
#include "osapi/utility/Time.h"

#define ORX_OSAPI_FILE_TRACKER_DETECTION_POLLING 1
#define ORX_OSAPI_FILE_TRACKER_DETECTION_OS_NOTIFICATION 2

#define ORX_OSAPI_FILE_TRACKER_CHANGE_NONE 0
#define ORX_OSAPI_FILE_TRACKER_CHANGE_DELETED 1
#define ORX_OSAPI_FILE_TRACKER_CHANGE_CREATED 2
#define ORX_OSAPI_FILE_TRACKER_CHANGE_MODIFIED 3

/* Longest wait for the tracker thread to stop. */
#define ORX_OSAPI_FILE_TRACKER_STOP_TIMEOUT_MS 40000

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct ORXOsapiJoinableThread;

struct ORXOsapiFileTrackerProperty {
    int32_t detectionKind;  /* 2 (OS notification) is refused; anything else polls */
    uint32_t pollPeriodMs;  /* > 0 */
    const char *threadName; /* neither null nor empty */
};

struct ORXOsapiFileTrackerEvent {
    int32_t changeKind;
    const char *fileName; /* valid during the callback */
};

typedef void (*ORXOsapiFileTrackerOnChangeMethod)(void *listenerData, const struct ORXOsapiFileTrackerEvent *event);

struct ORXOsapiFileTrackerListener {
    void *listenerData;
    ORXOsapiFileTrackerOnChangeMethod onChange;
};

struct ORXOsapiFileTrackerFileInfoNode {
    struct ORXOsapiFileTrackerFileInfoNode *next;
    struct ORXOsapiFileTrackerFileInfoNode *prev;
    struct ORXOsapiFileTrackerListener listener;
    char *fileName;
    struct ORXOsapiHash digest;
    struct ORXNtpTime modificationTime;
    struct ORXNtpTime creationTime;
    int32_t exists;
};

struct ORXOsapiFileTracker {
    struct ORXOsapiFileTrackerFileInfoNode *first;
    struct ORXOsapiFileTrackerFileInfoNode *last;
    struct ORXOsapiSemaphore *listMutex;
    struct ORXOsapiJoinableThread *notificationThread;
    struct ORXOsapiSemaphore *notificationSemaphore;
    struct ORXNtpTime pollPeriod;
    int32_t stop; /* set by finalize, read by the thread between passes */
    struct ORXOsapiHashStream hashStream;
};

ORXDllExport struct ORXOsapiFileTracker *
ORXOsapiFileTracker_new(const struct ORXOsapiFileTrackerProperty *property) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFileTracker_initialize(struct ORXOsapiFileTracker *tracker,
                                                    const struct ORXOsapiFileTrackerProperty *property) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFileTracker_finalize(struct ORXOsapiFileTracker *tracker) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiFileTracker_delete(struct ORXOsapiFileTracker *tracker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFileTracker_startTrackingFile(struct ORXOsapiFileTracker *tracker,
                                                           const struct ORXOsapiFileTrackerListener *listener,
                                                           const char *fileName) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFileTracker_stopTrackingFile(struct ORXOsapiFileTracker *tracker,
                                                          const struct ORXOsapiFileTrackerListener *listener,
                                                          const char *fileName) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFileTracker_stopTrackingAllFilesPerListener(
    struct ORXOsapiFileTracker *tracker, const struct ORXOsapiFileTrackerListener *listener) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFileTracker_stopTrackingAllFiles(struct ORXOsapiFileTracker *tracker) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiFileTracker_threadFunction(void *tracker) ORX_NOEXCEPT;
/* Appends one entry; called with the list mutex held. */
ORXDllExport int32_t ORXOsapiFileTracker_addNode(struct ORXOsapiFileTracker *tracker,
                                                 const struct ORXOsapiFileTrackerListener *listener,
                                                 const char *fileName) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_utility_FileTracker_h */
