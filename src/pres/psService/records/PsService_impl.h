/* What the service core's files (PsService, PsServiceLifecycle,
 * PsServiceFunctionTable) share: the log shorthands, the table and pool
 * lists, and the helpers on per-worker cursors. */
#ifndef pres_psService_PsService_impl_h
#define pres_psService_PsService_impl_h

#include <stddef.h>
#include <stdint.h>

#include <optional>

#include "pres/PresLog.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/context/Context.h"
#include "vrak/worker/Worker.h"

#define PRESPsServiceCore_log(LEVEL, WORKER, METHOD, TMPL, ...)                                                        \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define PRESPsServiceCore_logParam(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                           \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

struct VRAKCursor;

namespace zeph::pres::detail {

/* Whether two GUIDs, or a GUID and a prefix, have the same participant
 * prefix. */
inline bool samePrefix(const MIGRtpsGuid &a, const MIGRtpsGuid &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}
inline bool samePrefix(const MIGRtpsGuid &a, const MIGRtpsGuidPrefix &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}
inline bool samePrefix(const MIGRtpsGuidPrefix &a, const MIGRtpsGuid &b) noexcept { return samePrefix(b, a); }

/* The remote endpoint tables hash on a GUID's first word and keep each
 * bucket in key order, so one participant's rows lie together: positions
 * cursor on the first row of prefix; false when the table has none. */
bool gotoFirstRemoteRowOfPrefix(VRAKCursor *cursor, const MIGRtpsGuidPrefix &prefix) noexcept;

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

/* The service's count of remote writer row changes (PRESPsService
 * remoteWriterRowChanges): moved on by whoever changes or removes a row,
 * in the row's area; read without any area by new data, which copies the
 * row only when the count moved. */
inline void noteRemoteWriterRowChange(PRESPsService *service) noexcept
{
    (void)__atomic_add_fetch(&service->remoteWriterRowChanges, 1u, __ATOMIC_RELEASE);
}
inline uint32_t remoteWriterRowChanges(const PRESPsService *service) noexcept
{
    return __atomic_load_n(&service->remoteWriterRowChanges, __ATOMIC_ACQUIRE);
}

/* The two activity-context entries of a service operation (see
 * ParticipantActivity.h). */
using PsServiceActivity = ParticipantActivity;

/* The entries of a removal, "REMOVE REMOTE %s" with label, when the
 * service has its participant (none are pushed otherwise). */
class RemovalActivity {
public:
    RemovalActivity(PRESPsService *service, VRAKWorker *worker, const char *label) noexcept
    {
        if (service->core.participant != nullptr) {
            activity_.emplace(service->core.participant, worker, "REMOVE REMOTE %s", label);
        }
    }

private:
    std::optional<PsServiceActivity> activity_;
};

} // namespace zeph::pres::detail

#endif /* pres_psService_PsService_impl_h */
