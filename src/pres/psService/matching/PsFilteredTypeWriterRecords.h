/* A local writer attached to a content filter class ("pres filtered type
 * writer"): one row per writer and class, made the first time a remote
 * reader with a filter of that class is linked to a writer with the filter
 * optimization on, and kept until the writer goes or the class is
 * unregistered.
 *
 * The row holds what the class's writerAttach gave for this writer (the
 * class's filter state of the writer) with a copy of the class's slots, so
 * that the class can compile each remote reader's filter into that state
 * (writerCompile), evaluate a written sample for all of the writer's
 * readers at once (writerEvaluate) and forget a reader again
 * (writerRemoveReader). When the row goes, writerFinalize is given the
 * state back.
 *
 * Key: the writer's weak reference in "pres psWriter", then the class name's
 * reference in the participant's string table. Read-only area: a pointer to
 * the row's heap record, whose first member is the finalizer the class
 * unregistration calls (PsFilterTypeFinalize.h).
 *
 * Locks: each call locks the table for its duration; writerAttach and
 * writerFinalize run with it locked. Callers may hold the writer's area. */
#ifndef pres_psService_PsFilteredTypeWriterRecords_h
#define pres_psService_PsFilteredTypeWriterRecords_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/participant/ContentFilterType.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceWriterRW;
struct VRAKWorker;

/* What writerAttach is handed as its writer information. */
struct PRESContentFilterWriterInfo {
    int32_t maxRemoteReaderFilters; /* -1: unlimited */
};

/* A copy of a row: the class's slots and filter object, and the writer's
 * filter state the class made. */
struct PRESPsServiceFilteredTypeWriterCopy {
    struct PRESContentFilterType filterType;
    void *writerData;
};

/* The row of (writerRef, the class named filterName), made when missing:
 * the class is looked up in the participant and writerAttach is called
 * with the writer's maximum number of remote-reader filters (-1
 * unlimited). 1 with *copyOut (and *rowRefOut, may be null); 0 when the
 * class is not registered (warning), has no writerAttach or its attach
 * fails (nothing logged), or the row cannot be made (logged; the writer
 * state just made is given back to writerFinalize). */
ORXDllExport int32_t PRESPsService_assertFilteredTypeWriterRecord(
    struct PRESPsService *service, struct PRESPsServiceFilteredTypeWriterCopy *copyOut,
    struct VRAKWeakReference *rowRefOut, const struct PRESPsServiceWriterRW *writerRW,
    const struct VRAKWeakReference *writerRef, const char *filterName, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Detaches the writer from every class it is attached to (writerFinalize
 * of each row) and removes its rows; failures are logged and the walk goes
 * on. Called when the writer goes. */
ORXDllExport void PRESPsService_removeFilteredTypeWriterRecords(struct PRESPsService *service,
                                                                const struct VRAKWeakReference *writerRef,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsFilteredTypeWriterRecords_h */
