/* What the condition and wait-set files share: their log shorthands, for a
 * worker (or NULL), a method name and a template. */
#ifndef pres_ConditionWaitset_ConditionWaitset_impl_h
#define pres_ConditionWaitset_ConditionWaitset_impl_h

#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"

#define PRES_CONDITION_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                           \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_CONDITION, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define PRES_CONDITION_TEXT_LOG(LEVEL, WORKER, METHOD, TMPL, TEXT)                                                     \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_CONDITION, (WORKER), (METHOD), (TMPL), "%s", (TEXT))
#define PRES_WAITSET_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                             \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_WAITSET, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define PRES_WAITSET_TEXT_LOG(LEVEL, WORKER, METHOD, TMPL, TEXT)                                                       \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_WAITSET, (WORKER), (METHOD), (TMPL), "%s", (TEXT))

#include <stdint.h>

struct PRESCondition;
struct PRESWaitSet;
struct VRAKWorker;

namespace zeph::pres::detail {

/* The trigger action of a wait set without its wake-up give: 1 when it
 * claimed the wake-up of the sleeping waiter, and the caller then gives the
 * semaphore (giveWakeup) once it has left its areas, so that the woken
 * waiter finds them free. Between the claim and the give the caller must not
 * block (only leave areas): the waiter may wait for that give inside its
 * area. The waiter does not return before it has taken the give, so the
 * wait set outlives it. */
int32_t triggerActionClaimingWakeup(PRESWaitSet *waitset, int32_t *enabledOut, PRESCondition *condition, int32_t value,
                                    int32_t changed, VRAKWorker *worker) noexcept;
void giveWakeup(PRESWaitSet *waitset) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_ConditionWaitset_ConditionWaitset_impl_h */
