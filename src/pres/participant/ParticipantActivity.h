/* Activity-context scopes shared by the participant, its services and its
 * builtin channels: the entries of one operation, and the security log
 * category of a security-only step. Both give the thread's context back as
 * it was when the scope ends. */
#ifndef pres_participant_ParticipantActivity_h
#define pres_participant_ParticipantActivity_h

#ifndef __cplusplus
#error "pres/participant/ParticipantActivity.h is C++ only: a helper of the library's own code"
#endif

#include <stdint.h>

#include "log/common/Log.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/context/Context.h"
#include "pres/participant/Participant.h"
#include "vrak/worker/Worker.h"

namespace zeph::pres::detail {

/* The two activity-context entries of an operation of the participant or
 * one of its services and channels, the participant ("%g{Domain=%d}") and format filled with label (for example
 * "CREATE %s", "ASSERT REMOTE %s"), and the worker's logging flags, given
 * back as they were whatever the outcome. format and label must outlive
 * the object. */
class ParticipantActivity {
public:
    ParticipantActivity(const PRESParticipant *participant, VRAKWorker *worker, const char *format,
                        const char *label) noexcept
        : context_(worker != nullptr ? worker->activityContext : nullptr)
    {
        if (context_ != nullptr) saved_ = context_->categoryFlags;
        const MIGRtpsGuid &g = participant->guid;
        guid_[0] = g.hostId;
        guid_[1] = g.appId;
        guid_[2] = g.instanceId;
        guid_[3] = g.objectId;
        const char *entityFormat = ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_DO_gd[0].text;
        int32_t index = 0;
        entity_ = {ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED, entityFormat, entityParams_};
        if (!ORXOsapiActivityContext_getParamList(entityParams_, &index, 2, entityFormat, guid_,
                                                  participant->property.domainId)) {
            entity_.kind = ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED;
        }
        ORXOsapiActivityContext_enter(&entity_);
        index = 0;
        operation_ = {ORX_OSAPI_ACTIVITY_KIND_FORMATTED, format, operationParams_};
        if (!ORXOsapiActivityContext_getParamList(operationParams_, &index, 1, format, label)) {
            operation_.kind = ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED;
        }
        ORXOsapiActivityContext_enter(&operation_);
    }
    ~ParticipantActivity()
    {
        if (context_ != nullptr) context_->categoryFlags = saved_;
        ORXOsapiActivityContext_leave();
        ORXOsapiActivityContext_leave();
    }
    ParticipantActivity(const ParticipantActivity &) = delete;
    ParticipantActivity &operator=(const ParticipantActivity &) = delete;
    /* The operation's entry (handed to events posted during it). */
    const ORXOsapiActivityContextResource *operation() const noexcept { return &operation_; }

private:
    ORXOsapiContext *context_;
    uint32_t saved_ = 0;
    uint32_t guid_[4] = {0, 0, 0, 0};
    uint64_t entityParams_[2] = {0, 0};
    uint64_t operationParams_[1] = {0};
    ORXOsapiActivityContextResource entity_ = {};
    ORXOsapiActivityContextResource operation_ = {};
};

/* The security log category for the security-only steps: set on the
 * worker's logging context, then the flags as they were before. */
class SecurityStepCategory {
public:
    explicit SecurityStepCategory(VRAKWorker *worker) noexcept
        : context_(worker != nullptr ? worker->activityContext : nullptr)
    {
        if (context_ == nullptr) return;
        saved_ = context_->categoryFlags;
        context_->categoryFlags |= ORX_LOG_CATEGORY_SECURITY;
    }
    ~SecurityStepCategory()
    {
        if (context_ != nullptr) context_->categoryFlags = saved_;
    }
    SecurityStepCategory(const SecurityStepCategory &) = delete;
    SecurityStepCategory &operator=(const SecurityStepCategory &) = delete;

private:
    ORXOsapiContext *context_;
    uint32_t saved_ = 0;
};

} // namespace zeph::pres::detail

#endif /* pres_participant_ParticipantActivity_h */
