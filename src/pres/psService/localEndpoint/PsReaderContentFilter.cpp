/* A local reader's content filter in its queue or collator
 * (PsReaderContentFilter.h). */
#include "pres/psService/records/PsReaderContentFilter.h"

#include <string.h>

#include "pres/collator/CollatorPolicy.h"
#include "pres/participant/ContentFilterPolicy.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/readerQueue/UnkeyedReaderQueueQueryFilter.h"

namespace {

const PRESContentFilteredTopicPolicy &rcfPolicyOf(void *param) noexcept
{
    return *static_cast<const PRESPsReaderContentFilterAdapter *>(param)->policy;
}

/* The queue's forms: on the stream after the encapsulation, or on the
 * deserialized sample. */
int32_t rcfQueueEvaluateSerialized(void *param, int32_t *passes, ORXCdrStream *stream,
                                   const PRESPsReaderQueueSample *sample) noexcept
{
    const PRESContentFilteredTopicPolicy &p = rcfPolicyOf(param);
    PRESFilterSampleInfo info;
    PRESPsReaderQueueSample_getFilterSampleInfo(&info, sample);
    *passes = p.evaluateOnSerialized((int32_t)p.context, p.filterObject, p.handle, stream, &info) != 0 ? 1 : 0;
    return 1;
}

int32_t rcfQueueEvaluateSample(void *param, int32_t *passes, const void *userSample,
                               const PRESPsReaderQueueSample *sample) noexcept
{
    const PRESContentFilteredTopicPolicy &p = rcfPolicyOf(param);
    PRESFilterSampleInfo info;
    PRESPsReaderQueueSample_getFilterSampleInfo(&info, sample);
    *passes = p.evaluate((int32_t)p.context, p.filterObject, p.handle, userSample, &info) != 0 ? 1 : 0;
    return 1;
}

/* The collator's form: its own evaluation picks the serialized or the
 * deserialized sample as the type and the filter allow. */
int32_t rcfCollatorEvaluate(void *param, int32_t *passes, const PRESCstReaderCollatorEntry *,
                            const PRESCstReaderCollatorSample *sample) noexcept
{
    auto *a = static_cast<PRESPsReaderContentFilterAdapter *>(param);
    const int32_t verdict =
        PRESCstReaderCollator_evaluateSample(a->collator, &a->collatorEntry, sample, nullptr, nullptr, nullptr);
    if (verdict == PRES_CST_READER_COLLATOR_EVALUATION_FAILED) return 0;
    *passes = verdict == PRES_CST_READER_COLLATOR_EVALUATION_PASSES ? 1 : 0;
    return 1;
}

void rcfFill(PRESPsReaderContentFilterAdapter &a, const PRESContentFilteredTopicPolicy &p,
             PRESCstReaderCollator *collator) noexcept
{
    memset(&a, 0, sizeof(a));
    a.policy = &p;
    a.collator = collator;
    PRESPsReaderQueueContentFilter &q = a.queueFilter;
    q.hasFilterExpression = 1;
    memcpy(q.signatures.current, p.signature, sizeof(q.signatures.current));
    memcpy(q.signatures.older, p.signatureWithNul, sizeof(q.signatures.older));
    q.evaluateSerialized = p.evaluateOnSerialized != nullptr ? rcfQueueEvaluateSerialized : nullptr;
    q.evaluateSample = p.evaluate != nullptr ? rcfQueueEvaluateSample : nullptr;
    q.evaluateParam = &a;
    PRESCstReaderCollatorQueryConditionContentFilterEntry &e = a.collatorEntry;
    e.filterKind = (int32_t)p.context;
    e.filterContext = p.filterObject;
    e.filterData = p.handle;
    e.evaluateDeserialized = p.evaluate;
    e.evaluateSerialized = p.evaluateOnSerialized;
    e.dualEvaluation = p.evaluate != nullptr && p.evaluateOnSerialized != nullptr ? 1 : 0;
    a.collatorFilter = {1, rcfCollatorEvaluate, &a};
}

} // namespace

void PRESPsService_applyReaderContentFilter(struct PRESPsServiceReaderRW *rw) noexcept
{
    const PRESContentFilteredTopicPolicy &p = rw->contentFilterPolicy;
    const bool filters =
        rw->hasContentFilterPolicy && p.doFilter && (p.evaluate != nullptr || p.evaluateOnSerialized != nullptr);
    PRESPsReaderContentFilterAdapter &a = rw->contentFilterAdapter;
    if (filters) {
        rcfFill(a, p, rw->collator);
    } else {
        memset(&a, 0, sizeof(a));
    }
    if (rw->readerQueue != nullptr)
        PRESPsReaderQueue_setContentFilterPolicy(rw->readerQueue, filters ? &a.queueFilter : nullptr);
    if (rw->collator != nullptr) {
        PRESCstReaderCollator_setContentFilterPolicy(rw->collator, filters ? &a.collatorFilter : nullptr, nullptr);
    }
}
