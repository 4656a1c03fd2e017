/* The compiled content filter of a local writer's match with a filtered
 * remote reader: the reader's announced filter compiled once, when the
 * match gets its filter index, with the writer's type, and kept with the
 * match until the match leaves the writer.
 *
 * The match's filter slots (filterData, filterEvaluate,
 * filterEvaluateSerialized, filterAcceptsSerialized) point into one heap
 * record of this file: the write path evaluates the filter through them,
 * and the writer sample listener hands the same filter to the writer
 * history when a repair asks for a sample of the reader's filter index.
 * The record also keeps the weak reference of the match's filtered record
 * ("pres filtered writer remote reader"), which goes with the filter.
 *
 * Threads: all calls run inside the local writer row's area with the match
 * record's area open, as linking and unlinking do.
 */
#ifndef pres_psService_PsMatchFilterPolicy_h
#define pres_psService_PsMatchFilterPolicy_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/participant/ContentFilterPolicy.h"
#include "pres/psService/matching/PsFilteredTypeWriterRecords.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESPsServiceRemoteReaderRO;
struct PRESPsServiceRemoteReaderRW;
struct VRAKWorker;

struct PRESPsMatchCompiledFilter {
    struct PRESContentFilteredTopicPolicy policy;
    /* The same filter as the writer history evaluates it. */
    struct PRESWriterHistoryDriverReaderFilter historyFilter;
    /* The match's filtered record (empty: none asserted). */
    struct VRAKWeakReference filteredRecordRef;
    /* The writer's filter optimizations (PsWriterFilterSettings.h): with
     * the filter optimization on, the class attached to the writer
     * (typeWriterAttached) and the filter compiled into the class's writer
     * state, with its two results (key only; evaluated by the class for
     * all readers at once). */
    int32_t typeWriterAttached;
    struct PRESPsServiceFilteredTypeWriterCopy typeWriter;
    struct VRAKWeakReference matchRef;
    int32_t keyOnlyResult;
    int32_t writerCompileResult;
    /* Membership in the writer's filterOptimizationList: a match whose
     * filter the writer evaluates itself while an optimization is on. */
    struct VRAKInlineListNode optimizationNode;
};

/* Compiles the remote reader's filter for the writer's type and installs
 * it in match (a filter installed before is dropped first, without its
 * record); the match acknowledges on the reader's behalf when the reader
 * asks for application-level acknowledgement. 1 when installed; 0 when the
 * writer has nothing to evaluate: the property names no content-filtered
 * topic, its class is not registered, or it does not compile (a warning
 * with the class name and the compile error), or no memory. */
ORXDllExport int32_t PRESPsService_compileMatchFilter(struct PRESPsService *service,
                                                      const struct PRESPsServiceWriterRW *writerRW,
                                                      const struct PRESPsServiceRemoteReaderRO *remoteRO,
                                                      const struct PRESPsServiceRemoteReaderRW *remoteRW,
                                                      struct PRESPsServiceMatchingRW *match,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Installs filter (allocated with ORXOsapiHeap_allocateStructure, its
 * policy filled and compiled; the match owns it from here on) in match,
 * dropping a filter installed before. */
ORXDllExport void PRESPsService_installMatchFilter(struct PRESPsServiceMatchingRW *match,
                                                   struct PRESPsMatchCompiledFilter *filter,
                                                   int32_t applicationAcks) ORX_NOEXCEPT;

/* The installed filter as the writer history takes it; null when none. */
ORXDllExport const struct PRESWriterHistoryDriverReaderFilter *
PRESPsService_matchHistoryFilter(const struct PRESPsServiceMatchingRW *match) ORX_NOEXCEPT;

/* Takes the match out of the writer's filter-optimization list and out of
 * the class's writer state (writerRemoveReader), removes the match's
 * filtered record (when it has one; a failure is logged) and finalizes and
 * frees the filter; the match's filter slots are cleared. Nothing when no
 * filter is installed. */
ORXDllExport void PRESPsService_dropMatchFilter(struct PRESPsService *service, struct PRESPsServiceMatchingRW *match,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The match leaves its writer's filter-optimization list (nothing when it
 * is in none, or has no filter). Unlinking calls it with the writer's area
 * held, before the match's filter goes; PRESPsService_dropMatchFilter
 * calls it too. */
ORXDllExport void PRESPsService_leaveFilterOptimizationList(struct PRESPsServiceMatchingRW *match) ORX_NOEXCEPT;

/* Finalizes and frees the filter only (the match record itself goes, with
 * the tables or on its own): no table is touched, the class's writer state
 * and the writer's list are not (the match must have left the list, or the
 * writer be gone with it). */
ORXDllExport void PRESPsService_finalizeMatchFilter(struct PRESPsServiceMatchingRW *match) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsMatchFilterPolicy_h */
