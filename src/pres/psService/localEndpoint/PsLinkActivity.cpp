/* The log context of one link (PsLinkActivity_impl.h). */
#include "pres/psService/records/PsLinkActivity_impl.h"

#include "log/common/Log.h"
#include "pres/participant/Participant.h"
#include "pres/participant/StringTable.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/worker/Worker.h"

namespace zeph::pres::detail {

namespace {

/* The first name of a side into buffer (empty without participant or
 * name); false when a name is there and cannot be copied. */
bool linkActivityCopyName(PRESParticipant *participant, char *buffer, int32_t size, const VRAKWeakReference *names,
                          int32_t count, VRAKWorker *worker) noexcept
{
    // The buffer is made an empty string before any exit, so a side without participant or name
    // still gives the log entry a terminated string.
    buffer[0] = '\0';
    if (participant == nullptr || names == nullptr || count <= 0) return true;
    // Only the first reference is read, however many names the side has.
    return PRESParticipant_copyStringFromStringWeakReference(participant, buffer, size, &names[0], worker) != 0;
}

} // namespace

LinkDiscoveryCategory::LinkDiscoveryCategory(VRAKWorker *worker) noexcept
{
    // Without a worker the context is null, and the same null goes to the restore. previous_
    // receives the categories that the destructor puts back, so these objects have to end in the
    // reverse order of their creation.
    context_ = ORXOsapiActivityContext_addCategories(worker != nullptr ? worker->activityContext : nullptr,
                                                     ORX_LOG_CATEGORY_DISCOVERY, &previous_);
}

LinkDiscoveryCategory::~LinkDiscoveryCategory() { ORXOsapiActivityContext_restoreCategories(context_, previous_); }

// Fills the two entries, local endpoint first, and enters them on the activity context. The
// entries point into this object, so it must stay in place until its destructor has left them.
// Both false returns come before the first enter, and pushed_ is then not set.
bool LinkActivity::push(PRESPsService *service, const MIGRtpsGuid &localGuid, bool localIsWriter,
                        const LinkActivityNames &local, const MIGRtpsGuid &remoteGuid, const LinkActivityNames &remote,
                        const char *method, VRAKWorker *worker, bool modifying) noexcept
{
    static const char *const LOCAL_ENTRY = "%g{Entity=%s,Topic=%s,Type=%s,Domain=%d}";
    const char *const REMOTE_ENTRY = modifying ? "MODIFY LINK %g{Type=%s}" : "LINK %g{Type=%s}";
    PRESParticipant *participant = service->core.participant;
    if (!linkActivityCopyName(participant, topic_, NAME_SIZE, local.topic, local.topicCount, worker) ||
        !linkActivityCopyName(participant, type_, NAME_SIZE, local.type, local.typeCount, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, "local topic, type name");
        return false;
    }
    if (!linkActivityCopyName(participant, remoteType_, NAME_SIZE, remote.type, remote.typeCount, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, "remote topic, type name");
        return false;
    }
    // The GUIDs are copied into members because the parameter lists are given their addresses, and
    // the entries are used after the caller's arguments may be gone.
    localGuid_ = localGuid;
    remoteGuid_ = remoteGuid;
    const int32_t domainId = participant != nullptr ? participant->property.domainId : 0;
    int32_t index = 0;
    entries_[0] = {ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED, LOCAL_ENTRY, localParams_};
    // The 5 matches the conversions in LOCAL_ENTRY: one %g, three %s and one %d. Changing the
    // format means changing this count and the arguments with it.
    if (!ORXOsapiActivityContext_getParamList(localParams_, &index, 5, LOCAL_ENTRY, &localGuid_,
                                              localIsWriter ? "DW" : "DR", topic_, type_, domainId)) {
        // A parameter list that cannot be built does not fail the push. The entry is still
        // entered, marked as not printed, so the number of entries stays at two.
        entries_[0].kind = ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED;
    }
    index = 0;
    entries_[1] = {ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED, REMOTE_ENTRY, remoteParams_};
    if (!ORXOsapiActivityContext_getParamList(remoteParams_, &index, 2, REMOTE_ENTRY, &remoteGuid_, remoteType_)) {
        entries_[1].kind = ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED;
    }
    ORXOsapiActivityContext_enter(&entries_[0]);
    ORXOsapiActivityContext_enter(&entries_[1]);
    pushed_ = true;
    return true;
}

LinkActivity::~LinkActivity()
{
    // A push that failed or was never made entered nothing, so leaving here would remove entries
    // of an outer scope. Otherwise the two leaves pair with the two enters.
    if (!pushed_) return;
    ORXOsapiActivityContext_leave();
    ORXOsapiActivityContext_leave();
}

} // namespace zeph::pres::detail
