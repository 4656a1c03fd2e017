/* What the service built on a content-filter class, dropped when the
 * participant unregisters the class.
 *
 *     PRESParticipant_unregisterContentFilterType (filterServiceHooks)
 *         -> PRESPsService_finalizeFilteredRemoteReader   (this file)
 *              writer matches whose compiled filter is of the class lose
 *              it: the filter is finalized, the writer's filter index goes
 *              back, the protocol writer forgets the reader's filter
 *              state, the match's filtered record is removed
 *         -> PRESPsService_finalizeFilteredTypeWriter     (this file)
 *              "pres filtered type writer" rows of the class's name are
 *              finalized and removed
 *
 * The reader stays matched, unfiltered on the writer's side: its own queue
 * filters what it receives.
 *
 * Locks: the table walked is locked for the whole walk; under it, per
 * match, the writer row's area and then the match's (the lock order of
 * linking), so the match leaves the writer's filter-optimization list with
 * the writer's area held, as every other change of that list. The protocol
 * writers are told after both areas are left. The service's exclusive area
 * is not entered. */
#ifndef pres_psService_PsFilterTypeFinalize_h
#define pres_psService_PsFilterTypeFinalize_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* "pres filtered type writer" rows: the key holds the owner's reference
 * and the filter class name's reference (a string of the participant); the
 * read-only area points at the finalizer the row's creator gave. */
struct PRESPsServiceFilteredTypeWriterKey {
    struct VRAKWeakReference ownerRef;
    struct VRAKWeakReference filterNameRef;
};
struct PRESPsServiceFilteredTypeWriterFinalizer {
    void (*finalize)(void *first, void *second, const struct PRESPsServiceFilteredTypeWriterKey *row);
    void *first;
    void *second;
};

/* service: the PRESPsService. Drops the writer-side filter state of every
 * filtered writer match whose filter was compiled from the content-filter
 * class record filterTypeRecord (see above). Always 1; a failure is logged
 * and ends the walk. */
ORXDllExport int32_t PRESPsService_finalizeFilteredRemoteReader(void *service,
                                                                const struct VRAKWeakReference *filterTypeRecord,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* service: the PRESPsService. Calls the finalizer of every "pres filtered
 * type writer" row of the class name filterName and removes the row; rows
 * of other names are left. 1, or 0 (logged) when the table cannot be
 * walked or a row cannot be read or removed. */
ORXDllExport int32_t PRESPsService_finalizeFilteredTypeWriter(void *service, const struct VRAKWeakReference *filterName,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsFilterTypeFinalize_h */
