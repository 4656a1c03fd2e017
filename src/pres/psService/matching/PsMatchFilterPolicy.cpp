/* The compiled content filter of a writer's match (PsMatchFilterPolicy.h).
 *
 * One heap record per filtered match, made when the match gets its filter
 * index and freed when the index goes back (unlinking, removal) or, at the
 * latest, when the match record is finalized. Linking asserts the match's
 * filtered record right after compiling; a reader whose filter the writer
 * cannot compile or record is linked unfiltered (its index goes back), and
 * its own reader filters what arrives. */
#include "pres/psService/matching/PsMatchFilterPolicy.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/psService/records/PsFilteredWriterRecords.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/records/PsServiceLink_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/table/Cursor.h"

ORX_EXTERN_C_BEGIN
const struct ORXLogMessage PRES_LOG_PS_SERVICE_CONTENTFILTER_POLICY_CREATION_FAILURE_sd[1] = {
    {0x20D13A0u, "failed to create a content filter policy: filter %s,compile error = %d\n"}};
ORX_EXTERN_C_END

namespace {

const char *const MFP_COMPILE = "PRESPsService_compileMatchFilter";
const char *const MFP_DROP = "PRESPsService_dropMatchFilter";
const char *const MFP_LINK = "PRESPsService_linkMatchFilter";

PRESPsMatchCompiledFilter *mfpOf(const PRESPsServiceMatchingRW *match) noexcept
{
    return static_cast<PRESPsMatchCompiledFilter *>(match->filterData);
}

/* The match's slots and the history's slots call the class through these:
 * the class's own functions take the policy's context, filter object and
 * compiled data. */
int32_t mfpEvaluate(void *filterData, const void *sample, const PRESFilterSampleInfo *info) noexcept
{
    const PRESContentFilteredTopicPolicy &p = static_cast<PRESPsMatchCompiledFilter *>(filterData)->policy;
    return p.evaluate((int32_t)p.context, p.filterObject, p.handle, sample, info);
}

int32_t mfpEvaluateSerialized(void *filterData, ORXCdrStream *stream, const PRESFilterSampleInfo *info) noexcept
{
    const PRESContentFilteredTopicPolicy &p = static_cast<PRESPsMatchCompiledFilter *>(filterData)->policy;
    return p.evaluateOnSerialized((int32_t)p.context, p.filterObject, p.handle, stream, info);
}

int32_t mfpHistoryEvaluate(int32_t, void *userData, void *, const void *sample,
                           const PRESFilterSampleInfo *info) noexcept
{
    return mfpEvaluate(userData, sample, info);
}

int32_t mfpHistoryEvaluateSerialized(int32_t, void *userData, void *, ORXCdrStream *stream,
                                     const PRESFilterSampleInfo *info) noexcept
{
    return mfpEvaluateSerialized(userData, stream, info);
}

void mfpFinalizePolicy(PRESContentFilteredTopicPolicy *p) noexcept
{
    if (p->doFilter && p->finalize != nullptr) p->finalize((int32_t)p->context, p->filterObject, p->handle);
    p->doFilter = 0;
    p->handle = nullptr;
}

void mfpInstallSlots(PRESPsServiceMatchingRW *match, PRESPsMatchCompiledFilter *f, int32_t applicationAcks) noexcept
{
    const bool serialized = f->policy.evaluateOnSerialized != nullptr;
    f->historyFilter = {(int32_t)f->policy.context,
                        f->policy.handle,
                        f->policy.evaluate != nullptr ? mfpHistoryEvaluate : nullptr,
                        serialized ? mfpHistoryEvaluateSerialized : nullptr,
                        f,
                        serialized && f->policy.registrationFlag ? 1 : 0};
    match->filterData = f;
    match->filterEvaluate = f->policy.evaluate != nullptr ? mfpEvaluate : nullptr;
    match->filterEvaluateSerialized = serialized ? mfpEvaluateSerialized : nullptr;
    match->filterAcceptsSerialized = f->historyFilter.serializedSupported;
    match->useApplicationAcknowledgement = applicationAcks;
}

void mfpClearSlots(PRESPsServiceMatchingRW *match) noexcept
{
    match->filterData = nullptr;
    match->filterEvaluate = nullptr;
    match->filterEvaluateSerialized = nullptr;
    match->filterAcceptsSerialized = 0;
    match->useApplicationAcknowledgement = 0;
}

/* Removes the filtered record named by ref; false logged. */
bool mfpRemoveRecord(PRESPsService *service, const VRAKWeakReference &ref, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESPsService_startFilteredWrrCursor(service, 1, MFP_DROP, worker);
    if (cursor == nullptr) return false;
    int32_t alreadyRemoved = 0;
    const bool ok = !VRAKCursor_gotoWeakReference(cursor, nullptr, &ref) ||
                    VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved) || alreadyRemoved;
    VRAKCursor_finish(cursor);
    if (!ok) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, MFP_DROP, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                              PRES_PS_SERVICE_FILTERED_WRITER_REMOTE_READER_TABLE);
    }
    return ok;
}

} // namespace

int32_t PRESPsService_compileMatchFilter(struct PRESPsService *service, const struct PRESPsServiceWriterRW *writerRW,
                                         const struct PRESPsServiceRemoteReaderRO *remoteRO,
                                         const struct PRESPsServiceRemoteReaderRW *remoteRW,
                                         struct PRESPsServiceMatchingRW *match, struct VRAKWorker *worker) noexcept
{
    PRESPsService_finalizeMatchFilter(match);
    const PRESContentFilterProperty &property = remoteRW->contentFilterProperty;
    if (property.contentFilterName == nullptr || property.filterExpression == nullptr) return 0;
    PRESPsMatchCompiledFilter *f = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&f, PRESPsMatchCompiledFilter)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, MFP_COMPILE, ORX_LOG_ANY_FAILURE_s, "allocate filter");
        return 0;
    }
    memset(f, 0, sizeof(*f));
    PRESTypePlugin *plugin = writerRW->typePlugin;
    PRESReturnCode_t code = PRES_RETURN_OK;
    const int32_t made = PRESParticipant_createContentFilteredTopicPolicy(
        service->core.participant, &code, 0, &property, &f->policy, nullptr,
        plugin != nullptr ? plugin->typeCode : nullptr, plugin, worker);
    if (!made || !f->policy.doFilter) {
        if (!made) {
            PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, MFP_COMPILE,
                                  PRES_LOG_PS_SERVICE_CONTENTFILTER_POLICY_CREATION_FAILURE_sd,
                                  property.filterName != nullptr ? property.filterName : "(null)", (int)code);
        }
        mfpFinalizePolicy(&f->policy);
        ORXOsapiHeap_freeStructure(f);
        return 0;
    }
    PRESPsService_installMatchFilter(match, f, remoteRO->endpoint.reliabilityQosPolicy.acknowledgmentKind != 0 ? 1 : 0);
    return 1;
}

void PRESPsService_installMatchFilter(struct PRESPsServiceMatchingRW *match, struct PRESPsMatchCompiledFilter *filter,
                                      int32_t applicationAcks) noexcept
{
    PRESPsService_finalizeMatchFilter(match);
    mfpInstallSlots(match, filter, applicationAcks);
}

const struct PRESWriterHistoryDriverReaderFilter *
PRESPsService_matchHistoryFilter(const struct PRESPsServiceMatchingRW *match) noexcept
{
    const PRESPsMatchCompiledFilter *f = mfpOf(match);
    return f != nullptr ? &f->historyFilter : nullptr;
}

void PRESPsService_dropMatchFilter(struct PRESPsService *service, struct PRESPsServiceMatchingRW *match,
                                   struct VRAKWorker *worker) noexcept
{
    PRESPsMatchCompiledFilter *f = mfpOf(match);
    if (f == nullptr) return;
    PRESPsService_leaveFilterOptimizationList(match);
    const PRESContentFilterType &t = f->typeWriter.filterType;
    if (f->typeWriterAttached && t.writerRemoveReader != nullptr) {
        t.writerRemoveReader(f->policy.handle, f->typeWriter.writerData, &f->matchRef);
    }
    f->typeWriterAttached = 0;
    if (f->filteredRecordRef.manager != nullptr) (void)mfpRemoveRecord(service, f->filteredRecordRef, worker);
    PRESPsService_finalizeMatchFilter(match);
}

void PRESPsService_leaveFilterOptimizationList(struct PRESPsServiceMatchingRW *match) noexcept
{
    PRESPsMatchCompiledFilter *f = mfpOf(match);
    if (f == nullptr) return;
    VRAKInlineList *list = VRAKInlineListNode_getList(&f->optimizationNode);
    if (list != nullptr) VRAKInlineList_removeNodeEA(list, &f->optimizationNode);
}

void PRESPsService_finalizeMatchFilter(struct PRESPsServiceMatchingRW *match) noexcept
{
    PRESPsMatchCompiledFilter *f = mfpOf(match);
    if (f == nullptr) return;
    mfpFinalizePolicy(&f->policy);
    ORXOsapiHeap_freeStructure(f);
    mfpClearSlots(match);
}

namespace zeph::pres::detail {

namespace {

/* With the filter optimization on, the class is attached to the writer
 * and the reader's filter compiled into the class's writer state: the two
 * results say what the class does with it. A compile error is logged and
 * leaves the writer evaluating the filter itself; so does a reader that
 * acknowledges at application level. Without the optimization nothing is
 * attached and both results are 0. */
void mfpCompileForWriter(PRESPsService *service, const LinkPairCursors &c, const LinkWriterSide &w,
                         const LinkRemoteReaderSide &r, PRESPsMatchCompiledFilter *f, VRAKWorker *worker) noexcept
{
    f->keyOnlyResult = 0;
    f->writerCompileResult = 0;
    if (!w.rw->filterOptimization) return;
    VRAKWeakReference writerRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    const PRESContentFilterProperty &property = r.rw->contentFilterProperty;
    if (!VRAKCursor_getWeakReference(c.writer, nullptr, &writerRef) ||
        !PRESPsService_assertFilteredTypeWriterRecord(service, &f->typeWriter, nullptr, w.rw, &writerRef,
                                                      property.filterName, worker)) {
        return;
    }
    f->typeWriterAttached = 1;
    const PRESContentFilterType &t = f->typeWriter.filterType;
    if (t.writerCompile == nullptr) return;
    const char *parameters[PRES_CONTENT_FILTER_MAX_PARAMETERS];
    const int32_t parameterCount = property.parameterCount;
    if (parameterCount > 0 && !PRESContentFilterProperty_splitParameters(&property, parameters)) return;
    PRESTypePlugin *plugin = w.rw->typePlugin;
    int32_t results[2] = {0, 0};
    int32_t error = 0;
    t.writerCompile(t.filterObject, f->typeWriter.writerData, f->policy.handle, property.filterExpression, parameters,
                    parameterCount, plugin != nullptr ? plugin->typeCode : nullptr, plugin, &f->matchRef, results,
                    &error);
    if (error == 1) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, MFP_LINK, PRES_LOG_PARTICIPANT_CFT_COMPILE_ERROR_d, 1);
        results[1] = 0;
    }
    if (r.ro->endpoint.reliabilityQosPolicy.acknowledgmentKind != 0) results[1] = 0;
    f->keyOnlyResult = w.rw->keyOnlyFilterOptimization ? results[0] : 0;
    f->writerCompileResult = results[1];
}

/* The filtered record of a match that has its filter: asserted with the
 * writer's area as its own, the reader's reliability and the results of
 * the writer-side compilation. false logged. */
bool mfpAssertRecord(PRESPsService *service, const LinkPairCursors &c, const LinkRemoteReaderSide &r,
                     PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept
{
    const auto *writerKey = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(c.writer));
    VRAKWeakReference remoteRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    PRESPsMatchCompiledFilter *f = mfpOf(match);
    if (writerKey == nullptr || !VRAKCursor_getWeakReference(c.remote, nullptr, &remoteRef)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, MFP_LINK, ORX_LOG_GET_FAILURE_s, "filtered record keys");
        return false;
    }
    PRESPsServiceFilteredWrrAssertion a;
    memset(&a, 0, sizeof(a));
    a.writerKey = writerKey;
    a.remoteReaderRef = &remoteRef;
    a.matchRef = &f->matchRef;
    a.filterIndex = match->filterIndex;
    a.writerEA = VRAKCursor_getRecordEAFnc(c.writer);
    a.keyOnlyResult = f->keyOnlyResult;
    a.writerCompileResult = f->writerCompileResult;
    a.remoteReliabilityKind = r.ro->endpoint.reliabilityQosPolicy.kind;
    if (!PRESPsService_assertFilteredwrrRecord(service, &a, worker)) return false;
    /* The record is found again by its key: its weak reference goes with the filter. */
    VRAKCursor *cursor = PRESPsService_startFilteredWrrCursor(service, 0, MFP_LINK, worker);
    if (cursor == nullptr) return false;
    const PRESPsServiceFilteredWriterRemoteReaderKey key = {
        *writerKey, match->filterIndex, f->writerCompileResult == 0 ? 1 : 0, f->keyOnlyResult == 0 ? 1 : 0};
    const bool ok = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) &&
                    VRAKCursor_getWeakReference(cursor, nullptr, &f->filteredRecordRef);
    VRAKCursor_finish(cursor);
    return ok;
}

/* A match whose filter the writer evaluates itself joins the writer's
 * list while one of its optimizations is on. */
void mfpJoinOptimizationList(const LinkWriterSide &w, PRESPsMatchCompiledFilter *f) noexcept
{
    if (!w.rw->keyOnlyFilterOptimization && !w.rw->filterOptimization) return;
    if (f->writerCompileResult != 0 || VRAKInlineListNode_getList(&f->optimizationNode) != nullptr) return;
    VRAKInlineList_addNodeToBackEA(&w.rw->filterOptimizationList, &f->optimizationNode);
}

} // namespace

void linkMatchFilter(PRESPsService *service, const LinkPairCursors &c, const LinkWriterSide &w,
                     const LinkRemoteReaderSide &r, PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept
{
    if (match->filterIndex == PRES_PS_FILTER_INDEX_NONE) return;
    /* A property that names no content-filtered topic has nothing to
     * compile: the reader keeps its index and passes every sample. */
    if (r.rw->contentFilterProperty.contentFilterName == nullptr) return;
    PRESPsMatchCompiledFilter *f =
        PRESPsService_compileMatchFilter(service, w.rw, r.ro, r.rw, match, worker) ? mfpOf(match) : nullptr;
    if (f != nullptr && VRAKCursor_getWeakReference(c.match, nullptr, &f->matchRef)) {
        mfpCompileForWriter(service, c, w, r, f, worker);
        if (mfpAssertRecord(service, c, r, match, worker)) {
            mfpJoinOptimizationList(w, f);
            /* The index may have served another reader: the history forgets
             * the results it cached for it. */
            if (w.rw->writerHistoryDriver != nullptr) {
                const int32_t session = 0;
                PRESWriterHistoryDriver_invalidateIndex(w.rw->writerHistoryDriver, match->filterIndex, 1, &session,
                                                        worker);
            }
            return;
        }
    }
    /* Nothing the writer can evaluate: the reader is linked unfiltered. */
    PRESPsService_dropMatchFilter(service, match, worker);
    PRESPsServiceWriterRW_releaseFilterIndex(w.rw, match->filterIndex);
    match->filterIndex = PRES_PS_FILTER_INDEX_NONE;
}

} // namespace zeph::pres::detail
