/* Finishing the loans of read and take. */
#include "pres/collator/CollatorFinish.h"

#include "clock/Clock.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/Collator_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"

namespace zeph::pres::detail {
namespace {

/* The state of one finish: the time is read once, at the first entry with
 * an expiration time. */
struct FinishCall {
    struct PRESCstReaderCollator *c;
    int32_t haveNow;
    struct ORXNtpTime now;
    uint32_t *queryFilterChanges;
    struct VRAKWorker *worker;
};

int32_t finishExpired(FinishCall &x, const struct PRESCstReaderCollatorEntry *e) noexcept
{
    if (ORXNtpTime_isInfinite(&e->expirationTime)) return 0;
    if (!x.haveNow) {
        if (x.c->clock == nullptr || !ORXClock_getTime(x.c->clock, &x.now)) return 0;
        x.haveNow = 1;
    }
    return ORXNtpTime_compare(&e->expirationTime, &x.now) <= 0 ? 1 : 0;
}

/* Ends one loan of s and does what the loan held back. */
void finishSample(FinishCall &x, struct PRESCstReaderCollatorSample *s) noexcept
{
    struct PRESCstReaderCollator *c = x.c;
    struct PRESCstReaderCollatorEntry *e = s->entry;
    --s->loanCount;
    --e->loanedSampleCount;
    if (e->instance != nullptr) --e->instance->inUse;
    if (!s->detached && !e->unlinked) {
        if (!finishExpired(x, e)) return;
        PRESCstReaderCollator_removeCollatorSample(c, nullptr, nullptr, e, s, x.queryFilterChanges, x.worker);
        if (VRAKInlineList_getSize(&e->samples) == 0) {
            PRESCstReaderCollator_removeCollatorEntry(c, nullptr, nullptr, e, x.queryFilterChanges, 0, x.worker);
        }
        return;
    }
    if (s->loanCount != 0) return;
    if (!s->detached) {
        /* Still in an unlinked entry: the removal gives it back at once. */
        PRESCstReaderCollator_removeCollatorSample(c, nullptr, nullptr, e, s, x.queryFilterChanges, x.worker);
    } else {
        returnDetachedSample(c, nullptr, e, s, x.worker);
    }
    if (VRAKInlineList_getSize(&e->samples) == 0 && e->loanedSampleCount == 0) {
        PRESCstReaderCollator_removeCollatorEntry(c, nullptr, nullptr, e, x.queryFilterChanges, 0, x.worker);
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

void PRESCstReaderCollator_finish(struct PRESCstReaderCollator *collator, void **infoArray, int32_t infoCount,
                                  uint32_t *readConditionStateMask, uint32_t *queryFilterChanges,
                                  struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(collator, worker);
    FinishCall x = {};
    x.c = collator;
    x.queryFilterChanges = queryFilterChanges;
    x.worker = worker;
    int32_t returned = 0;
    for (int32_t i = 0; infoArray != nullptr && i < infoCount; ++i) {
        auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(infoArray[i]);
        if (loaned == nullptr || loaned->owner != collator) continue;
        const int32_t validData = loaned->info.validData;
        if (loaned->loanedSample != nullptr) {
            finishSample(x, static_cast<struct PRESCstReaderCollatorSample *>(loaned->loanedSample));
        }
        int32_t *quota = validData ? &collator->maxInfos : &collator->maxInfosInstanceReserve;
        if (*quota >= 0) ++*quota;
        if (loaned->info.coherentSetInfo != nullptr) {
            VRAKFastBufferPool_returnBuffer(collator->coherentSetInfoPool, loaned->info.coherentSetInfo);
            loaned->info.coherentSetInfo = nullptr;
        }
        VRAKFastBufferPool_returnBuffer(collator->infoPool, loaned);
        infoArray[i] = nullptr;
        ++returned;
    }
    collator->outstandingLoanCount -= returned;
    if (readConditionStateMask != nullptr) *readConditionStateMask = collator->readConditionStateMask;
}
