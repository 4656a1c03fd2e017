/* The one way the participant's own files call a security plug-in
 * operation (SecurityPluginOperations.h): an absent record or slot answers
 * the caller's default, and nothing is called. */
#ifndef pres_participant_SecurityPluginOperations_impl_h
#define pres_participant_SecurityPluginOperations_impl_h

#include "pres/participant/SecurityPluginOperations.h"

namespace zeph::pres::detail {

/* Calls slot of the participant's record, or answers fallback when the
 * participant has no record or the record no slot. */
template <typename Slot, typename Result, typename... Args>
inline Result securityCall(struct PRESParticipant *participant, Slot PRESSecurityPluginOperations::*slot,
                           Result fallback, Args... args) noexcept
{
    const PRESSecurityPluginOperations *operations = PRESParticipant_getSecurityPluginOperations(participant);
    if (operations == nullptr || operations->*slot == nullptr) return fallback;
    return (operations->*slot)(participant, args...);
}

/* The log slot, or nothing. */
inline void securityLog(struct PRESParticipant *participant, int32_t level, const char *category, const char *function,
                        const char *message, struct VRAKWorker *worker) noexcept
{
    const PRESSecurityPluginOperations *operations = PRESParticipant_getSecurityPluginOperations(participant);
    if (operations != nullptr && operations->log != nullptr) {
        operations->log(participant, level, category, function, message, worker);
    }
}

} // namespace zeph::pres::detail

#endif /* pres_participant_SecurityPluginOperations_impl_h */
