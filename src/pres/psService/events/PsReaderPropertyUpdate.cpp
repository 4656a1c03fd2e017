/* Queue, condition and protocol-reader update after a property change of
 * an enabled local reader (PsReaderPropertyUpdate.h). */
#include "pres/psService/events/PsReaderPropertyUpdate.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/ber/BeReaderService.h"
#include "commend/facade/ProtocolService.h"
#include "commend/srr/SrReaderService.h"
#include "pres/collator/CollatorPolicy.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/events/PsReaderEnable.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/readCondition/ReaderConditions.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

namespace {

// Pushes settings already stored in a reader's record into the objects built from them, so the
// record must hold the new values before either entry point runs. One entry point feeds the reader
// queue or collator and then refreshes the conditions, reporting no result. The other fills two
// property blocks from the record and offers them to the protocol readers in turn, stopping at the
// first refusal. Neither writes the old values back.
const char *const RPU_SET_PROPERTY = "PRESPsService_setLocalEndpointProperty";

/* Now by the protocol facade's clock (the service's own without one). */
ORXNtpTime rpuNow(const PRESPsService *service) noexcept
{
    // Zero remains the result when neither clock exists.
    ORXNtpTime now = {0, 0};
    ORXClock *clock = service->core.facade != nullptr ? service->core.facade->participantClock : nullptr;
    if (clock == nullptr) clock = service->internalClock;
    if (clock != nullptr) (void)ORXClock_getTime(clock, &now);
    return now;
}

bool rpuSet(COMMENDReaderService *s, const VRAKWeakReference &ref, uint32_t objectId, const void *property,
            const char *what, VRAKWorker *worker) noexcept
{
    if (ref.manager == nullptr) return true; /* the reader has no such protocol reader */
    // Once the reader has a reference, a null service or an unset setReaderProperty counts as a
    // refusal, just like a false return, and is logged under the name in what.
    if (s != nullptr && s->setReaderProperty != nullptr && s->setReaderProperty(s, objectId, property, worker)) {
        return true;
    }
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, RPU_SET_PROPERTY, ORX_LOG_ANY_FAILURE_s, what);
    return false;
}

} // namespace

void PRESPsService_updateReaderQueueSettings(struct PRESPsService *service, struct PRESPsServiceReaderRW *readerRW,
                                             struct VRAKWorker *worker) noexcept
{
    PRESPsServiceReaderRW *rw = readerRW;
    const PRESPsServiceReaderPropertyRW &q = rw->settings;
    const ORXNtpTime now = rpuNow(service);
    uint32_t stateMask = 0;
    uint32_t queryChanges = 0;
    // A queue takes precedence over a collator; with neither, only the conditions step below can
    // do anything.
    if (rw->readerQueue != nullptr) {
        PRESPsReaderQueue_setMinimumSeparation(rw->readerQueue, &q.minimumSeparation);
        (void)PRESPsReaderQueue_setReaderDataLifecycle(rw->readerQueue, &q.readerDataLifecycle, &now, &stateMask,
                                                       &queryChanges, worker);
    } else if (rw->collator != nullptr) {
        PRESCstReaderCollator_setMinimumSeparation(rw->collator, &q.minimumSeparation);
        PRESCstReaderCollatorReaderDataLifecycle lifecycle;
        static_assert(sizeof(lifecycle) == sizeof(q.readerDataLifecycle), "the same four delays");
        // The collator has its own lifecycle type, so the delays are copied as bytes. The
        // assertion compares only total size: reordering fields in one type would still compile
        // but swap delays.
        memcpy(&lifecycle, &q.readerDataLifecycle, sizeof(lifecycle));
        PRESCstReaderCollator_setReaderDataLifecycle(rw->collator, &lifecycle, &now, &stateMask, &queryChanges, worker);
    }
    /* The conditions read the queue's states themselves (over trailing
     * readers too), every query filter in index order. */
    if (rw->conditions != nullptr) PRESPsReaderConditions_applyQueueStates(rw->conditions, 0, worker);
}

int32_t PRESPsService_updateReaderProtocol(struct PRESPsService *service, struct PRESPsServiceReaderRW *readerRW,
                                           struct VRAKWorker *worker) noexcept
{
    PRESPsServiceReaderRW *rw = readerRW;
    const uint32_t objectId = rw->handle.guid.objectId;
    COMMENDBeReaderServiceReaderProperty be;
    COMMENDSrReaderServiceReaderProperty sr;
    PRESPsService_fillReaderProtocolProperties(&be, &sr, service, rw, worker);
    PRESPsServiceCore &core = service->core;
    const bool reliable = rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
    // A best-effort reader starts with ok true without its reliable reference being looked at. A
    // reliable one must have sr accepted first.
    bool ok = !reliable ||
              rpuSet(core.reliableReaderService, rw->reliableReaderRef, objectId, &sr, "srr->modifyReader", worker);
    // The && skips this call after a refusal, while a reliable reader updated before it keeps its
    // new property. Reliability changes only the logged name here, not the service or property
    // used.
    ok = ok && rpuSet(core.bestEffortReaderService, rw->bestEffortReaderRef, objectId, &be,
                      reliable ? "ber(srr)->modifyReader" : "ber->modifyReader", worker);
    // The anonymous reader gets just the localReader part of be, not the whole block.
    ok = ok && rpuSet(core.anonymousReaderService, rw->anonymousReaderRef, objectId, &be.localReader,
                      "anonr->modifyReader", worker);
    return ok ? 1 : 0;
}
