/* A remote reader announced again while it stays matched: when its
 * content filter changed, the writer's compiled filter of the match
 * follows (PsServiceLink_impl.h, linkRefreshMatchFilter).
 *
 * The filter is compared by the signature of the announced property. A
 * changed filter drops the match's compiled filter and filtered record and
 * compiles the new one under the same filter index (the writer history
 * forgets the results it cached for the index); a filter that appeared
 * gets an index first; a filter that went, or one the writer can no
 * longer evaluate, gives the index back. Without a free index the reader
 * stays linked unfiltered on the writer's side: its own queue filters. */
#include <string.h>

#include "pres/participant/ContentFilterPolicy.h"
#include "pres/psService/matching/PsMatchFilterPolicy.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/records/PsServiceLink_impl.h"

namespace zeph::pres::detail {

namespace {

/* Whether the compiled filter of match is the one property describes. */
bool mfrSameFilter(const PRESPsServiceMatchingRW *match, const PRESContentFilterProperty &property) noexcept
{
    const auto *f = static_cast<const PRESPsMatchCompiledFilter *>(match->filterData);
    if (f == nullptr) return false;
    PRESContentFilteredTopicPolicy announced;
    memset(&announced, 0, sizeof(announced));
    PRESContentFilterProperty_computeSignatures(&property, &announced);
    return memcmp(announced.signatureWithNul, f->policy.signatureWithNul, sizeof(announced.signatureWithNul)) == 0;
}

/* A free filter index for match, the writer's filter status grown when its
 * maximum is unlimited; false when none is free. */
bool mfrTakeIndex(const LinkWriterSide &w, PRESPsServiceMatchingRW *match) noexcept
{
    const int32_t maximum = w.rw->effectiveMaxRemoteReaderFilters;
    if (maximum > 0 && w.rw->filterIndexCapacity < maximum) w.rw->filterIndexCapacity = maximum;
    int32_t index = PRES_PS_FILTER_INDEX_NONE;
    if (!PRESPsServiceWriterRW_allocateFilterIndex(w.rw, &index, &w.rw->filterIndexCapacity, PRES_PS_FILTER_STATUS_BITS,
                                                   maximum < 0 ? 1 : 0)) {
        return false;
    }
    match->filterIndex = index;
    return true;
}

} // namespace

void linkRefreshMatchFilter(PRESPsService *service, const LinkPairCursors &c, const LinkWriterSide &w,
                            const LinkRemoteReaderSide &r, PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept
{
    const PRESContentFilterProperty &property = r.rw->contentFilterProperty;
    const bool wanted = linkWriterFiltersFor(w.rw, r.rw) && property.contentFilterName != nullptr;
    if (wanted && mfrSameFilter(match, property)) return;
    if (!wanted && match->filterData == nullptr && match->filterIndex == PRES_PS_FILTER_INDEX_NONE) return;
    PRESPsService_dropMatchFilter(service, match, worker);
    if (!wanted) {
        PRESPsServiceWriterRW_releaseFilterIndex(w.rw, match->filterIndex);
        match->filterIndex = PRES_PS_FILTER_INDEX_NONE;
        return;
    }
    if (match->filterIndex == PRES_PS_FILTER_INDEX_NONE && !mfrTakeIndex(w, match)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, "PRESPsService_refreshMatchFilter",
                                   ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                   "filter index for a remote reader: the writer's filter status is full; the reader "
                                   "filters on its own side");
        return;
    }
    linkMatchFilter(service, c, w, r, match, worker);
}

} // namespace zeph::pres::detail
