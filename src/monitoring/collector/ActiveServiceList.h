/* The active Gathrel services that the monitoring participant has
 * discovered, in discovery order, with the one mutex that guards them: the
 * discovery listener adds and removes records on a listener thread of
 * zephc while the periodic metric collector asks, on its own thread,
 * whether any is known.
 *
 *     struct ORX_ActiveGathrelServiceInfoList services;
 *     ORX_ActiveGathrelServiceInfoList_initialize(&services);
 *     ORX_ActiveGathrelServiceInfoList_add(&services, guid, "host", 42);    // listener thread
 *     if (ORX_ActiveGathrelServiceInfoList_getCount(&services) == 0) ...   // any thread
 *     ORX_ActiveGathrelServiceInfoList_finalize(&services);
 */
#ifndef monitoring_collector_ActiveServiceList_h
#define monitoring_collector_ActiveServiceList_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;

/* One discovered service (heap record). */
struct ORX_MonitoringLibraryEntitiesActiveGathrelServiceInfo {
    struct VRAKInlineListNode node; /* first: the list holds records */
    uint32_t guid[4];               /* the service participant's GUID as four words */
    char *hostname;                 /* owned; null when unknown */
    int32_t processId;              /* -1 when unknown */
};

struct ORX_ActiveGathrelServiceInfoList {
    struct VRAKInlineList list;      /* of the records above; under mutex */
    struct ORXOsapiSemaphore *mutex; /* owned */
};

/* 1, or 0 (logged) when the mutex cannot be made. */
ORXDllExport int32_t ORX_ActiveGathrelServiceInfoList_initialize(struct ORX_ActiveGathrelServiceInfoList *services)
    ORX_NOEXCEPT;
/* Frees every record and the mutex; accepts a zero-filled record. No thread
 * may use the list any more. */
ORXDllExport void
ORX_ActiveGathrelServiceInfoList_finalize(struct ORX_ActiveGathrelServiceInfoList *services) ORX_NOEXCEPT;
/* Appends a service unless its GUID is listed: 1 appended (the first one
 * logged at local level, a further one at warning level), 2 already
 * listed, 0 on failure (logged). hostname may be null. */
ORXDllExport int32_t ORX_ActiveGathrelServiceInfoList_add(struct ORX_ActiveGathrelServiceInfoList *services,
                                                          const uint32_t guid[4], const char *hostname,
                                                          int32_t processId) ORX_NOEXCEPT;
/* Removes and frees the service's record: 1 removed, 0 not listed. */
ORXDllExport int32_t ORX_ActiveGathrelServiceInfoList_remove(struct ORX_ActiveGathrelServiceInfoList *services,
                                                             const uint32_t guid[4]) ORX_NOEXCEPT;
/* The number of listed services, read under the mutex; 0 for null. */
ORXDllExport int32_t ORX_ActiveGathrelServiceInfoList_getCount(struct ORX_ActiveGathrelServiceInfoList *services)
    ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_collector_ActiveServiceList_h */
