/* What the condition and wait-set files share: their log shorthands, for a
 * worker (or NULL), a method name and a template. */
#ifndef pres_ConditionWaitset_ConditionWaitset_impl_h
#define pres_ConditionWaitset_ConditionWaitset_impl_h

#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"

/* The ## before __VA_ARGS__ (a GNU extension) drops the comma when no argument follows TMPL, so a
   template alone still compiles. */
#define PRES_CONDITION_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                           \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_CONDITION, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
/* TEXT goes in as the argument of a fixed "%s", not as a format, so a percent sign in it stays
   plain text. */
#define PRES_CONDITION_TEXT_LOG(LEVEL, WORKER, METHOD, TMPL, TEXT)                                                     \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_CONDITION, (WORKER), (METHOD), (TMPL), "%s", (TEXT))
/* Differs from the condition form only in the submodule mask; arguments after TMPL, such as
   "condition not found", are passed on unchanged. */
#define PRES_WAITSET_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                             \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_WAITSET, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define PRES_WAITSET_TEXT_LOG(LEVEL, WORKER, METHOD, TMPL, TEXT)                                                       \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_WAITSET, (WORKER), (METHOD), (TMPL), "%s", (TEXT))

#endif /* pres_ConditionWaitset_ConditionWaitset_impl_h */
