/* What the service core's files (PsService, PsServiceLifecycle,
 * PsServiceFunctionTable) share: the log shorthands, the table and pool
 * lists, and the helpers on per-worker cursors. */
#ifndef pres_psService_PsService_impl_h
#define pres_psService_PsService_impl_h

#include <stddef.h>
#include <stdint.h>

#include "pres/PresLog.h"
#include "pres/participant/Participant.h"
#include "pres/psService/PsService.h"
#include "pres/psService/PsServiceRecords.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/context/Context.h"
#include "vrak/worker/Worker.h"

#define PRESPsServiceCore_log(LEVEL, WORKER, METHOD, TMPL, ...)                                                        \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define PRESPsServiceCore_logParam(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                           \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

struct VRAKCursor;

namespace zeph::pres::detail {

/* The names of the service's tables, by PRESPsServiceTable. */
extern const char *const PS_SERVICE_TABLE_NAMES[PRES_PS_SERVICE_TABLE_COUNT];
/* The per-worker cursor handles each table gets, by PRESPsServiceTable. */
extern const int32_t PS_SERVICE_TABLE_CURSOR_COUNTS[PRES_PS_SERVICE_TABLE_COUNT];

/* The service's buffer pools by the names later operations and the logs
 * use, with the member of the core that holds each, in the order delete
 * frees them after the endpoint pools. */
struct PsServicePoolEntry {
    const char *name;
    VRAKFastBufferPool *PRESPsServiceCore::*member;
};
extern const PsServicePoolEntry PS_SERVICE_POOLS[];
extern const int32_t PS_SERVICE_POOL_COUNT;

/* Starts the worker's cursor of a table's first handle, locking the table
 * when asked; null (logged with the table name under method) on failure,
 * the cursor finished. */
VRAKCursor *startServiceCursor(PRESPsService *service, int32_t table, int32_t handle, bool lockTable,
                               const char *method, VRAKWorker *worker) noexcept;

/* Frees the endpoint pools' buffers pools (null members skipped) and
 * clears the record. */
void deleteEndpointPools(PRESPsServiceEndpointPools *pools) noexcept;

/* Fills the protocol listener records and the message encode and decode
 * listeners of a new service (PsServiceListeners.cpp). */
void fillProtocolListeners(PRESPsService *service) noexcept;
/* With security, puts the encode and decode listeners into the facade's
 * generator and interpreter where those have none. */
void installMessageListeners(PRESPsService *service) noexcept;
/* Takes out what installMessageListeners put in (still in place only). */
void removeMessageListeners(PRESPsService *service) noexcept;

/* The two activity-context entries of a service operation, the
 * participant ("%g{Domain=%d}") and format filled with label (for example
 * "CREATE %s", "ASSERT REMOTE %s"), and the worker's logging flags, given
 * back as they were whatever the outcome. format and label must outlive
 * the object. */
class PsServiceActivity {
public:
    PsServiceActivity(const PRESParticipant *participant, VRAKWorker *worker, const char *format,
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
    ~PsServiceActivity()
    {
        if (context_ != nullptr) context_->categoryFlags = saved_;
        ORXOsapiActivityContext_leave();
        ORXOsapiActivityContext_leave();
    }
    PsServiceActivity(const PsServiceActivity &) = delete;
    PsServiceActivity &operator=(const PsServiceActivity &) = delete;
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

#endif /* pres_psService_PsService_impl_h */
