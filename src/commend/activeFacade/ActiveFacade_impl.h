/* What the active facade's files share: the log shorthands and the thread
 * bookkeeping the receive threads and the event and dispatcher threads
 * have in common. */
#ifndef commend_activeFacade_ActiveFacade_impl_h
#define commend_activeFacade_ActiveFacade_impl_h

#include "commend/CommendServiceLog_impl.h"
#include "commend/activeFacade/ActiveFacade.h"

#define AF_SUB COMMEND_SUBMODULE_MASK_ACTIVE_FACADE
#define AF_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                       \
    COMMENDLog_workerMsg((LEVEL), AF_SUB, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define AF_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                         \
    COMMENDLog_workerParamMsg((LEVEL), AF_SUB, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace zeph::commend::detail {

inline bool isSetReference(const VRAKWeakReference *wr)
{
    return wr != NULL && wr->manager != NULL && wr->slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

/* The participant's listener, when it has the function. */
void callParticipantStarted(COMMENDActiveFacade *f, VRAKWorker *worker) noexcept;
void callParticipantStopped(COMMENDActiveFacade *f, VRAKWorker *worker) noexcept;
/* The participant's started function, then the thread count + 1. */
void onThreadStarted(COMMENDActiveFacade *f, VRAKWorker *worker) noexcept;
/* The thread count - 1 (an underflow is logged). */
void threadStopped(COMMENDActiveFacade *f) noexcept;

} // namespace zeph::commend::detail

#endif /* commend_activeFacade_ActiveFacade_impl_h */
