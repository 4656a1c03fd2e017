/* The service's function table, its event listener records and the
 * participant operations it installs.
 *
 * Every slot holds its operation. The group and local endpoint slots are
 * PsServiceEntity.h's. Event handlers that other parts of the service
 * build later are stand-ins that log "<name> not available" at the ERROR
 * level each time they are called and return 0 (the event is dropped,
 * never re-armed).
 *
 * Threads: the table is constant; the listener records are filled once by
 * construction and only read afterwards.
 */
#include <stddef.h>

#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/protocol/PsWriterReliableQueue.h"
#include "pres/psService/protocol/PsAvailabilityEvents.h"
#include "pres/psService/localEndpoint/PsServiceRequestAccepted.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/localEndpoint/PsServiceDeadline.h"
#include "pres/psService/events/PsLocalEndpointProperty.h"
#include "pres/psService/events/PsContentFilterChange.h"
#include "pres/psService/matching/PsFilterTypeFinalize.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/endpointOps/PsServiceLiveliness.h"
#include "pres/psService/localEndpoint/PsWriterResendSend.h"
#include "pres/psService/localEndpoint/PsTopicQueryDispatch.h"
#include "pres/psService/protocol/PsReaderLivelinessCheck.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/participant/Participant.h"
#include "pres/psService/matching/PsEndpointCryptoTokens.h"
#include "pres/psService/matching/PsMatchCompatibility.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/matching/PsMatchTokens.h"
#include "pres/psService/events/PsSecureUnmatch.h"
#include "pres/psService/matching/PsMatchingEvents.h"
#include "pres/psService/matching/PsKeyMaterialAck.h"
#include "pres/psService/endpointOps/PsNotifyReaders.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/endpointOps/PsLivelinessMinimum.h"
#include "pres/psService/localEndpoint/PsNotAliveWriterPurge.h"
#include "pres/psService/localEndpoint/PsReaderAnonymousPurge.h"
#include "pres/psService/records/PsReaderQueueEvents.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteEndpointDiscoveryParameter.h"
#include "pres/psService/records/PsRemoteLocators.h"
#include "pres/psService/events/PsTopicDataChange.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"
#include "pres/psService/events/PsWriterDestinations.h"
#include "pres/psService/protocol/PsWriterHistoryListener.h"
#include "vrak/worker/Worker.h"
#include "writer_history/common/WriterHistoryPlugin.h"

using namespace zeph::pres::detail;

namespace {

void logNotAvailable(const char *name, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, name, ORX_LOG_ANY_FAILURE_s, "not available");
}

// clang-format off
/* The handlers of the event listener records, in record order. */
const char *const EVENT_HANDLER_NAMES[PRES_PS_SERVICE_EVENT_LISTENER_COUNT] = {
    "PRESPsService_onWriterDeadlineEvent", "PRESPsService_onReaderDeadlineEvent",
    "PRESPsService_onWriterLivelinessEvent", "PRESPsService_onReaderLivelinessEvent",
    "PRESPsService_onWriterResendEvent", "PRESPsService_onWriterCallReliableQueueStatusEvent",
    "PRESPsService_onReaderAppAckSendEvent", "PRESPsService_onWriterServiceRequestAcceptedEvent",
    "PRESPsService_onLinkToRemoteEndpointEvent", "PRESPsService_onLinkToLocalEndpointEvent",
    "PRESPsService_onLinkEndpointWithRelatedGuid", "PRESPsService_onModifyOrRemoveMatchingRelatedEndpoints",
    "PRESPsService_onModifyRemoteEndpointInMatchingTableEvent", "PRESPsService_onProcessEndpointCryptoTokens",
    "PRESPsService_onRemoveRemoteEndpointInMatchingTableEvent", "PRESPsService_onModifyLocalEndpointInMatchingTableEvent",
    "PRESPsService_onRemoveMatchingRemoteEndpointsListener", "PRESPsService_onNotifyPsReadersListener",
    "PRESPsService_onFindMinAssertPeriodOrLeaseDurationListener", "PRESPsService_onNotifyPsServiceListener",
    "PRESPsService_onNotifyPsReaderGroupListener", "PRESPsService_onNotifyPsWriterGroupListener",
    "PRESPsService_onNotifyPsReaderEndPointListener", "PRESPsService_onNotifyPsWriterEndPointListener",
    "PRESPsService_onWriterAutoAckDelayUpdateEvent", "PRESPsService_onSampleRemovedListener",
    "PRESPsService_onInstanceReplacedEvent", "PRESPsService_onReaderRetryCommitEvent",
    "PRESPsService_onVirtualWriterAvailabilityTimeoutListener", "PRESPsService_onDataAvailabilityTimeoutListener",
    "PRESPsService_onVirtualWriterAvailabilityTimeoutListener", "PRESPsService_onActiveRemoteReaderDispatchTopicQueriesListener",
    "PRESPsService_onSecureVolatileRemoteReaderReceivedSampleListener",
    "PRESPsService_onSecureVolatileRemoteReadersReceivedKeyRevisionSamplesListener",
    "PRESPsService_onNewWriterLocatorPairEvent", "PRESPsService_onDeleteWriterLocatorPairEvent",
    "PRESPsService_onRemovePendingForRemovalRemoteEndpoints", "PRESPsReader_onPurgeAnonReaderNoWritersInstances",
    "PRESPsService_onPurgeNotAliveWritersEvent", "PRESPsService_onDeferredWriteEvent",
    "PRESPsTypeLookupService_onGetTypeDependenciesRequest", "PRESPsTypeLookupService_onGetTypesRequest",
    "PRESService_unblockWriter",
};
// clang-format on

/* Record 40's position: the deferred write. */
const int32_t DEFERRED_WRITE_RECORD = 39;

const PRESPsServiceEventListener *eventRecordOf(const ORXEventListener *listener) noexcept
{
    return reinterpret_cast<const PRESPsServiceEventListener *>(listener);
}

/* A handler not built yet: logs its name, drops the event. */
int32_t onPendingEvent(const ORXEventListener *listener, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *,
                       const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *worker) noexcept
{
    const PRESPsServiceEventListener *record = eventRecordOf(listener);
    const ptrdiff_t index = record - record->service->core.eventListeners;
    const bool known = index >= 0 && index < PRES_PS_SERVICE_EVENT_LISTENER_COUNT;
    logNotAvailable(known ? EVENT_HANDLER_NAMES[index] : "PRESPsService event", worker);
    return 0;
}

/* Record 40: the deferred-write handler works on the service's own
 * deferred-write listener record. */
int32_t onDeferredWrite(const ORXEventListener *listener, ORXNtpTime *newTime, ORXNtpTime *newSnooze,
                        const ORXNtpTime *now, const ORXNtpTime *time, const ORXNtpTime *snooze,
                        const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    PRESPsService *service = eventRecordOf(listener)->service;
    return PRESPsService_onDeferredWriteEvent(&service->deferredWriteListener, newTime, newSnooze, now, time, snooze,
                                              cookie, worker);
}

/* ---- Reader-side events (PsReaderQueueEvents.h) ---- */
/* Records 7 and 28 hand their events to the handlers, which work on the
 * service's own listener records. */
const int32_t READER_APP_ACK_SEND_RECORD = 6;
const int32_t READER_RETRY_COMMIT_RECORD = 27;

int32_t onReaderAppAckSend(const ORXEventListener *listener, ORXNtpTime *newTime, ORXNtpTime *newSnooze,
                           const ORXNtpTime *now, const ORXNtpTime *time, const ORXNtpTime *snooze,
                           const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    PRESPsService *service = eventRecordOf(listener)->service;
    return PRESPsService_onReaderAppAckSendEvent(&service->readerAppAckSendListener, newTime, newSnooze, now, time,
                                                 snooze, cookie, worker);
}

int32_t onReaderRetryCommit(const ORXEventListener *listener, ORXNtpTime *newTime, ORXNtpTime *newSnooze,
                            const ORXNtpTime *now, const ORXNtpTime *time, const ORXNtpTime *snooze,
                            const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    PRESPsService *service = eventRecordOf(listener)->service;
    return PRESPsService_onReaderRetryCommitEvent(&service->readerRetryCommitListener, newTime, newSnooze, now, time,
                                                  snooze, cookie, worker);
}
/* ---- end ---- */

/* ---- The participant's way in --------------------------------------------------------------- */

int32_t enableAllEntitiesForParticipant(void *service, PRESReturnCode_t *failReason, VRAKWorker *worker) noexcept
{
    return PRESPsService_enableAllEntities(static_cast<PRESPsService *>(service), failReason, worker);
}

int32_t destroyAllEntitiesForParticipant(void *service, PRESReturnCode_t *failReason, VRAKWorker *worker) noexcept
{
    return PRESPsService_destroyAllEntities(static_cast<PRESPsService *>(service), failReason, worker);
}

void cleanupForParticipant(void *service, VRAKWorker *worker) noexcept
{
    PRESPsService_cleanup(static_cast<PRESPsService *>(service), worker);
}

int32_t unregisterRemoteEndpointForParticipant(void *service, PRESReturnCode_t *failReason,
                                               const MIGRtpsGuid *remoteEndpoint, VRAKWorker *worker) noexcept
{
    return PRESPsService_unregisterRemoteEndpoint(static_cast<PRESPsService *>(service), failReason, remoteEndpoint,
                                                  worker);
}

/* ---- remote endpoint assertion ---- */
int32_t assertRemoteEndpointForParticipant(void *service, PRESReturnCode_t *failReason, const MIGRtpsGuid *guid,
                                           const void *parameter, VRAKWorker *worker) noexcept
{
    return PRESPsService_assertRemoteEndpoint(static_cast<PRESPsService *>(service), failReason, guid, parameter,
                                              worker);
}

int32_t assertDiscoveredRemoteEndpointForParticipant(void *service, PRESReturnCode_t *failReason, int32_t *heldBack,
                                                     const MIGRtpsGuid *guid, const void *parameter,
                                                     VRAKWorker *worker) noexcept
{
    return PRESPsService_assertDiscoveredRemoteEndpoint(static_cast<PRESPsService *>(service), failReason, heldBack,
                                                        guid, parameter, worker);
}

/* The participant asks whether a remote endpoint can hear a local one
 * (the secure volatile token channel): only a compatible match counts. */
int32_t isRemoteEndpointMatchedForParticipant(void *service, const MIGRtpsGuid *localEndpoint,
                                              const MIGRtpsGuid *remoteEndpoint, VRAKWorker *worker) noexcept
{
    return PRESPsService_isRemoteEndpointMatched(static_cast<PRESPsService *>(service), localEndpoint->objectId,
                                                 remoteEndpoint, 1, worker);
}
/* ---- end ---- */

/* ---- Discovery parameters of remote endpoints (PsRemoteEndpointDiscoveryParameter.h) ---- */
int32_t getRemoteReaderParameterForParticipant(void *service, PRESReturnCode_t *failReason, void *parameter,
                                               const VRAKWeakReference *endpointWR, const MIGRtpsGuid *endpointGuid,
                                               VRAKWorker *worker) noexcept
{
    return PRESPsService_getRemoteReaderSubscriptionParameter(static_cast<PRESPsService *>(service), failReason,
                                                              static_cast<PRESPsSubscriptionParameter *>(parameter),
                                                              endpointWR, endpointGuid, worker);
}

int32_t getRemoteWriterParameterForParticipant(void *service, PRESReturnCode_t *failReason, void *parameter,
                                               const VRAKWeakReference *endpointWR, const MIGRtpsGuid *endpointGuid,
                                               VRAKWorker *worker) noexcept
{
    return PRESPsService_getRemoteWriterPublicationParameter(static_cast<PRESPsService *>(service), failReason,
                                                             static_cast<PRESPsPublicationParameter *>(parameter),
                                                             endpointWR, endpointGuid, worker);
}
/* ---- end ---- */

/* PRES_RETURN_OK with the entity, else PRES_RETURN_NOT_FOUND. */
void *lookupEntityForParticipant(void *service, PRESReturnCode_t *failReason, const MIGRtpsGuid *guid,
                                 VRAKWorker *worker) noexcept
{
    void *entity = PRESPsService_lookupEntity(static_cast<PRESPsService *>(service), nullptr, guid, worker);
    if (failReason != nullptr) *failReason = entity != nullptr ? PRES_RETURN_OK : PRES_RETURN_NOT_FOUND;
    return entity;
}

/* ---- Group and endpoint forwards of the participant ---- */
/* The participant's arguments, as the service's slots take them. */
void *createLocalEndpointForParticipant(void *service, PRESReturnCode_t *failReason, int32_t *groupSettingOut,
                                        void *group, const VRAKWeakReference *topicWR, PRESTypePlugin *typePlugin,
                                        uint32_t objectId, const void *property, void *listener, int32_t peekMask,
                                        int32_t listenerMask, VRAKWorker *worker) noexcept
{
    return PRESPsService_createLocalEndpoint(
        static_cast<PRESPsService *>(service), failReason, groupSettingOut, group, topicWR, typePlugin, objectId,
        static_cast<const PRESPsEndpointSettings *>(property), listener, peekMask, listenerMask, worker);
}

int32_t destroyLocalEndpointForParticipant(void *service, PRESReturnCode_t *failReason, void *unused, void *endpoint,
                                           VRAKWorker *worker) noexcept
{
    return PRESPsService_destroyLocalEndpoint(static_cast<PRESPsService *>(service), failReason, unused, endpoint,
                                              worker);
}

void *createGroupForParticipant(void *service, PRESReturnCode_t *failReason, int32_t *unusedOut, uint32_t kindByte,
                                const void *settings, void *listener, int32_t listenerMask, VRAKExclusiveArea *ea,
                                VRAKWorker *worker) noexcept
{
    return PRESPsService_createGroup(static_cast<PRESPsService *>(service), failReason, unusedOut, kindByte,
                                     static_cast<const PRESPsGroupSettings *>(settings), listener, listenerMask, ea,
                                     worker);
}

int32_t destroyGroupForParticipant(void *service, PRESReturnCode_t *failReason, void *group,
                                   VRAKWorker *worker) noexcept
{
    return PRESPsService_destroyGroup(static_cast<PRESPsService *>(service), failReason, group, worker);
}

/* ---- Remote endpoint removal (PsMatchRemoval.h) ---- */
int32_t removeRemoteEndpointForParticipant(void *service, PRESReturnCode_t *failReason, const MIGRtpsGuid *guid,
                                           VRAKWorker *worker) noexcept
{
    return PRESPsService_removeRemoteEndpoint(static_cast<PRESPsService *>(service), failReason, guid, worker);
}

int32_t removeMatchingRemoteEndpointsForParticipant(void *service, const MIGRtpsGuid *guid,
                                                    int32_t includeParticipantEndpoints, int32_t passOn,
                                                    VRAKWorker *worker) noexcept
{
    return PRESPsService_removeMatchingRemoteEndpoints(static_cast<PRESPsService *>(service), guid,
                                                       includeParticipantEndpoints, passOn, worker);
}

int32_t removeRemoteEndpointsByTopicForParticipant(void *service, PRESReturnCode_t *failReason, int32_t *removedCount,
                                                   const VRAKWeakReference *topicTypeWR, VRAKWorker *worker) noexcept
{
    return PRESPsService_removeRemoteEndpointsByTopic(static_cast<PRESPsService *>(service), failReason, removedCount,
                                                      topicTypeWR, worker);
}

/* The matching-table handlers built so far, by listener record. */
ORXEventListenerOnEventFunction matchingTableHandler(int32_t record) noexcept
{
    switch (record) {
    case PRES_PS_SERVICE_LINK_TO_REMOTE_ENDPOINT_RECORD: return PRESPsService_onLinkToRemoteEndpointEvent;
    case PRES_PS_SERVICE_LINK_TO_LOCAL_ENDPOINT_RECORD: return PRESPsService_onLinkToLocalEndpointEvent;
    case PRES_PS_SERVICE_LINK_RELATED_ENDPOINT_RECORD: return PRESPsService_onLinkEndpointWithRelatedGuid;
    case PRES_PS_SERVICE_MODIFY_OR_REMOVE_RELATED_RECORD: return PRESPsService_onModifyOrRemoveMatchingRelatedEndpoints;
    case PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD: return PRESPsService_onRemoveRemoteEndpointInMatchingTableEvent;
    case PRES_PS_SERVICE_REMOVE_MATCHING_ENDPOINTS_RECORD: return PRESPsService_onRemoveMatchingRemoteEndpointsListener;
    case PRES_PS_SERVICE_REMOVE_PENDING_FOR_REMOVAL_RECORD:
        return PRESPsService_onRemovePendingForRemovalRemoteEndpoints;
    /* ---- link modification (PsLinkModify.h) ---- */
    case PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD: return PRESPsService_onModifyRemoteEndpointInMatchingTableEvent;
    case PRES_PS_SERVICE_MODIFY_LOCAL_ENDPOINT_RECORD: return PRESPsService_onModifyLocalEndpointInMatchingTableEvent;
    /* ---- end ---- */
    /* ---- Status notification (PsStatusNotification.h) ---- */
    case PRES_PS_SERVICE_NOTIFY_SERVICE_LISTENER_RECORD: return PRESPsService_onNotifyPsServiceListener;
    case PRES_PS_SERVICE_NOTIFY_READER_GROUP_RECORD: return PRESPsService_onNotifyPsReaderGroupListener;
    case PRES_PS_SERVICE_NOTIFY_WRITER_GROUP_RECORD: return PRESPsService_onNotifyPsWriterGroupListener;
    case PRES_PS_SERVICE_NOTIFY_READER_ENDPOINT_RECORD: return PRESPsService_onNotifyPsReaderEndPointListener;
    case PRES_PS_SERVICE_NOTIFY_WRITER_ENDPOINT_RECORD: return PRESPsService_onNotifyPsWriterEndPointListener;
    /* ---- end ---- */
    /* ---- Readers notified on the subscriber's request (PsNotifyReaders.h) ---- */
    case PRES_PS_SERVICE_NOTIFY_READERS_RECORD: return PRESPsService_onNotifyPsReadersListener;
    /* ---- end ---- */
    /* ---- Acknowledged key material (PsKeyMaterialAck.h) ---- */
    case PRES_PS_SERVICE_SECURE_VOLATILE_ACK_RECORD:
        return PRESPsService_onSecureVolatileRemoteReaderReceivedSampleListener;
    case PRES_PS_SERVICE_KEY_REVISION_ACK_RECORD:
        return PRESPsService_onSecureVolatileRemoteReadersReceivedKeyRevisionSamplesListener;
    /* ---- end ---- */
    default: return nullptr;
    }
}
/* ---- end ---- */

/* ---- Deadline, liveliness and resend events (PsServiceDeadline.h) ---- */
/* Decisions about the timed events:
 * - Period arithmetic is ORXNtpTime_add (the one saturating addition) and
 *   ORXNtpTime_half (the one halving) of osapi/utility/Time.h; no event
 *   keeps a variant of its own.
 * - Sample removed: nothing posts this event and nothing will. A removed
 *   sample is reported where the writer history removes it, through the
 *   driver's listener operation (PRESWriterHistoryDriverListener
 *   onSampleRemoved) on the removing thread; a posted copy would only
 *   delay that report and need a cookie pool per writer. Its record keeps
 *   its place (the record order is fixed) with the logging stand-in.
 * - Availability time-outs: one cookie layout, the one the reader-queue
 *   listener posts (PsAvailabilityEvents.h): the 16-byte weak reference
 *   of the reader's row (every reader queue owns its list, with group
 *   scope too), the 64-bit group-scope flag at byte 16, the 64-bit queue
 *   kind at byte 24 and the 32-bit list at byte 32. The list is the index
 *   of the listener record the event was posted on
 *   (PRESPsService.availabilityTimeoutListeners: 0 endpoint availability,
 *   1 initial data availability, 2 data availability); the cookie repeats
 *   it so that the shared handler of 0 and 1 finds its record. The
 *   records of the event listener table that bear these handlers' names
 *   are not posted on. */
ORXEventListenerOnEventFunction timedEventHandler(int32_t record) noexcept
{
    switch (record) {
    case 0: return PRESPsService_onWriterDeadlineEvent;
    case 1: return PRESPsService_onReaderDeadlineEvent;
    case 2: return PRESPsService_onWriterLivelinessEvent;
    case 3: return PRESPsService_onReaderLivelinessEvent;
    case 4: return PRESPsService_onWriterResendEvent;
    case PRES_PS_SERVICE_PURGE_NOT_ALIVE_WRITERS_RECORD: return PRESPsService_onPurgeNotAliveWritersEvent;
    default: return nullptr;
    }
}
/* ---- end ---- */

int32_t unregisterRemoteParticipantForParticipant(void *service, const MIGRtpsGuid *guid, void *argument,
                                                  VRAKWorker *worker) noexcept
{
    return PRESPsService_unregisterRemoteEndpointsOfRemoteParticipant(static_cast<PRESPsService *>(service), guid,
                                                                      argument, worker);
}

/* ---- Endpoints pending for removal (PsMatchRemoval.h) ---- */
int32_t removePendingForRemovalForParticipant(void *service, const MIGRtpsGuid *guid, int32_t,
                                              VRAKWorker *worker) noexcept
{
    return PRESPsService_removePendingForRemovalRemoteEndpoints(static_cast<PRESPsService *>(service), guid, nullptr,
                                                                worker);
}
/* ---- end ---- */

/* ---- Deferred removal of a remote participant's endpoints ---- */
int32_t setRemoteReaderSentSnForParticipant(void *service, PRESReturnCode_t *failReason, VRAKWeakReference *matchRef,
                                            uint32_t localObjectId, const MIGRtpsGuid *remoteGuid,
                                            const VRAKSequenceNumber *sn, VRAKWorker *worker) noexcept
{
    return PRESService_setRemoteReaderSentSn(static_cast<PRESPsService *>(service), failReason, matchRef, localObjectId,
                                             remoteGuid, sn, worker);
}

int32_t postPendingForRemovalForParticipant(void *service, const MIGRtpsGuid *guid, const VRAKWeakReference *matchRef,
                                            const ORXNtpTime *delay, VRAKWorker *worker) noexcept
{
    return PRESService_postRemovePendingForRemovalRemoteEndpointsEvent(static_cast<PRESPsService *>(service), guid,
                                                                       matchRef, delay, "REMOVE REMOTE", worker);
}
/* ---- end ---- */

/* ---- Topic data changes (PsTopicDataChange.h) ---- */
int32_t notifyOfTopicDataChangeForParticipant(void *service, const VRAKWeakReference *topicTypeWR,
                                              const PRESSequenceOctet *topicData, VRAKWorker *worker) noexcept
{
    return PRESPsService_notifyOfTopicDataChange(static_cast<PRESPsService *>(service), topicTypeWR, topicData, worker);
}
/* ---- end ---- */

} // namespace

/* ---- Exported --------------------------------------------------------------------------------------- */

int32_t PRESPsService_unregisterRemoteEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                               const struct MIGRtpsGuid *remoteEndpoint,
                                               struct VRAKWorker *worker) noexcept
{
    /* Discovery unregisters an endpoint once the last plug-in that asserted
     * it lets it go and then forgets it: the service lets it go too, as a
     * removal does, or its matches would outlive every record of it. */
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (PRESPsService_removeRemoteEndpoint(service, &reason, remoteEndpoint, worker) ||
        reason == PRES_RETURN_NOT_FOUND) {
        if (failReason != nullptr) *failReason = PRES_RETURN_OK;
        return 1;
    }
    if (failReason != nullptr) *failReason = reason;
    return 0;
}

const struct PRESService PRES_PS_SERVICE_FUNCTION_TABLE = {
    .createGroup = PRESPsService_createGroup,
    .destroyGroup = PRESPsService_destroyGroup,
    .hasGroup = PRESPsService_hasGroup,
    .createLocalEndpoint = PRESPsService_createLocalEndpoint,
    .destroyLocalEndpoint = PRESPsService_destroyLocalEndpoint,
    .assertRemoteEndpoint = PRESPsService_assertRemoteEndpoint,
    .isRemoteEndpointMatched = PRESPsService_isRemoteEndpointMatched,
    .updateRemoteEndpointsUnicastLocators = PRESPsService_updateRemoteEndpointsUnicastLocators,
    .updateRemoteEndpointsUnicastLocatorsWithCursor = PRESPsService_updateRemoteEndpointsUnicastLocatorsWithCursor,
    .removeRemoteEndpoint = PRESPsService_removeRemoteEndpoint,
    .removeRemoteEndpointsByTopic = PRESPsService_removeRemoteEndpointsByTopic,
    .removeMatchingRemoteEndpoints = PRESPsService_removeMatchingRemoteEndpoints,
    .unmatchSecureRemoteEndpoints = PRESPsService_unmatchSecureRemoteEndpoints,
    .sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints =
        PRESPsService_sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints,
    .removePendingForRemovalRemoteEndpoints = PRESPsService_removePendingForRemovalRemoteEndpoints,
    .unregisterRemoteEndpoint = PRESPsService_unregisterRemoteEndpoint,
    .unregisterRemoteEndpointsOfRemoteParticipant = PRESPsService_unregisterRemoteEndpointsOfRemoteParticipant,
    .notifyOfTopicDataChange = PRESPsService_notifyOfTopicDataChange,
    .getEndpointConfigListener = PRESPsService_getEndpointConfigListener,
    .setEndpointConfigListener = PRESPsService_setEndpointConfigListener,
    .getBuiltinChannelForwarder = PRESPsService_getBuiltinChannelForwarder,
    .notifyOfContentFilterPolicyChange = PRESPsService_notifyOfContentFilterPolicyChange,
    .lookupEntity = PRESPsService_lookupEntity,
    .dispatchBuiltinChannelSample = PRESPsService_dispatchBuiltinChannelSample,
    .enableGroup = PRESPsService_enableGroup,
    .enableLocalEndpoint = PRESPsService_enableLocalEndpoint,
    .setServiceListener = PRESPsService_setServiceListener,
    .getServiceListener = PRESPsService_getServiceListener,
    .enable = PRESPsService_enable,
    .enableAllEntities = PRESPsService_enableAllEntities,
    .destroyAllEntities = PRESPsService_destroyAllEntities,
    .deleteService = PRESPsService_delete,
    .shutdown = PRESPsService_shutdown,
    .retransformSamples = PRESPsService_retransformSamples,
    .storeKeyRevisionCryptoTokens = PRESPsService_storeKeyRevisionCryptoTokens,
    .setLocalEndpointProperty = PRESPsService_setLocalEndpointProperty,
    .getLocalEndpointProperty = PRESPsService_getLocalEndpointProperty,
    .setLocalEndpointListener = PRESPsService_setLocalEndpointListener,
    .getLocalEndpointListener = PRESPsService_getLocalEndpointListener,
    .setGroupProperty = PRESPsService_setGroupProperty,
    .getGroupProperty = PRESPsService_getGroupProperty,
    .setGroupListener = PRESPsService_setGroupListener,
    .getGroupListener = PRESPsService_getGroupListener,
    .lookupEndpointFromGroup = PRESPsService_lookupEndpointFromGroup,
    .lookupEndpointByGuidFromGroup = PRESPsService_lookupEndpointByGuidFromGroup,
    .destroyAllLocalEndpointsInGroup = PRESPsService_destroyAllLocalEndpointsInGroup,
    .cleanup = PRESPsService_cleanup,
    .finalizeFilteredRemoteReader = PRESPsService_finalizeFilteredRemoteReader,
    .finalizeFilteredTypeWriter = PRESPsService_finalizeFilteredTypeWriter,
    .getLocalReaderIterator = PRESPsService_getLocalReaderIterator,
    .getLocalWriterIterator = PRESPsService_getLocalWriterIterator,
    .registerInstance = PRESPsService_registerInstance,
};

static_assert(sizeof(struct PRESService) == PRES_SERVICE_SLOT_COUNT * sizeof(void (*)(void)), "52 slots");

void PRESPsService_fillListeners(struct PRESPsService *service) noexcept
{
    PRESPsServiceCore &core = service->core;
    for (int32_t i = 0; i < PRES_PS_SERVICE_EVENT_LISTENER_COUNT; ++i) {
        core.eventListeners[i].parent.onEvent = i == DEFERRED_WRITE_RECORD ? onDeferredWrite
                                                : i == PRES_PS_SERVICE_PURGE_ANON_READER_RECORD
                                                    ? PRESPsReader_onPurgeAnonReaderNoWritersInstances
                                                    : onPendingEvent;
        if (matchingTableHandler(i) != nullptr) core.eventListeners[i].parent.onEvent = matchingTableHandler(i);
        if (i == READER_APP_ACK_SEND_RECORD) core.eventListeners[i].parent.onEvent = onReaderAppAckSend;
        if (i == READER_RETRY_COMMIT_RECORD) core.eventListeners[i].parent.onEvent = onReaderRetryCommit;
        /* ---- writer reliable-queue status (PsWriterReliableQueue.h) ---- */
        if (i == PRES_PS_SERVICE_WRITER_RELIABLE_QUEUE_RECORD) {
            core.eventListeners[i].parent.onEvent = PRESPsService_onWriterCallReliableQueueStatusEvent;
        }
        /* ---- end ---- */
        /* ---- liveliness minima (PsLivelinessMinimum.h) ---- */
        if (i == PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD) {
            core.eventListeners[i].parent.onEvent = PRESPsService_onFindMinAssertPeriodOrLeaseDurationListener;
        }
        /* ---- end ---- */
        /* ---- type lookup requests (PsTypeLookupChannels.h) ---- */
        if (i == PRES_PS_SERVICE_TYPE_LOOKUP_DEPENDENCIES_RECORD || i == PRES_PS_SERVICE_TYPE_LOOKUP_TYPES_RECORD) {
            core.eventListeners[i].parent.onEvent = PRESPsService_onTypeLookupRequestEvent;
        }
        /* ---- end ---- */
        /* ---- Writer-side listeners (PsWriterDestinations.h) ---- */
        if (i == PRES_PS_SERVICE_NEW_WRITER_LOCATOR_PAIR_RECORD) {
            core.eventListeners[i].parent.onEvent = PRESPsService_onNewWriterLocatorPairEvent;
        }
        if (i == PRES_PS_SERVICE_DELETE_WRITER_LOCATOR_PAIR_RECORD) {
            core.eventListeners[i].parent.onEvent = PRESPsService_onDeleteWriterLocatorPairEvent;
        }
        /* ---- end ---- */
        /* ---- Deadline, liveliness and resend events (PsServiceDeadline.h) ---- */
        if (timedEventHandler(i) != nullptr) core.eventListeners[i].parent.onEvent = timedEventHandler(i);
        /* ---- end ---- */
        /* ---- Writer-history listener events (PsWriterHistoryListener.h) ---- */
        if (i == PRES_PS_SERVICE_WRITER_AUTO_ACK_DELAY_RECORD) {
            core.eventListeners[i].parent.onEvent = PRESPsService_onWriterAutoAckDelayUpdateEvent;
        }
        if (i == PRES_PS_SERVICE_INSTANCE_REPLACED_RECORD) {
            core.eventListeners[i].parent.onEvent = PRESPsService_onInstanceReplacedEvent;
        }
        /* ---- end ---- */
        core.eventListeners[i].service = service;
    }
    /* ---- Service request accepted (PsServiceRequestAccepted.h) ---- */
    core.eventListeners[PRES_PS_SERVICE_WRITER_SERVICE_REQUEST_ACCEPTED_RECORD].parent.onEvent =
        PRESPsService_onWriterServiceRequestAcceptedEvent;
    /* ---- end ---- */
    /* ---- Endpoint crypto tokens (PsEndpointCryptoTokens.h) ---- */
    core.eventListeners[PRES_PS_SERVICE_PROCESS_ENDPOINT_CRYPTO_TOKENS_RECORD].parent.onEvent =
        PRESPsService_onProcessEndpointCryptoTokens;
    /* ---- end ---- */
    /* ---- Topic-query dispatch (PsTopicQueryDispatch.h) ---- */
    core.eventListeners[PRES_PS_SERVICE_DISPATCH_TOPIC_QUERIES_RECORD].parent.onEvent =
        PRESPsService_onActiveRemoteReaderDispatchTopicQueriesListener;
    /* ---- end ---- */
    /* ---- Availability time-outs (PsAvailabilityEvents.h) ---- */
    service->availabilityTimeoutListeners[PRES_PS_AVAILABILITY_LIST_ENDPOINT].onEvent =
        PRESPsService_onVirtualWriterAvailabilityTimeoutListener;
    service->availabilityTimeoutListeners[PRES_PS_AVAILABILITY_LIST_INITIAL_DATA].onEvent =
        PRESPsService_onVirtualWriterAvailabilityTimeoutListener;
    service->availabilityTimeoutListeners[PRES_PS_AVAILABILITY_LIST_DATA].onEvent =
        PRESPsService_onDataAvailabilityTimeoutListener;
    /* ---- end ---- */
    PRESParticipantServiceOperations &ops = core.participantOperations;
    ops.service = service;
    ops.enableAllEntities = enableAllEntitiesForParticipant;
    ops.forwards.unregisterRemoteEndpoint = unregisterRemoteEndpointForParticipant;
    ops.forwards.removeRemoteEndpoint = removeRemoteEndpointForParticipant;
    ops.forwards.removeMatchingRemoteEndpoints = removeMatchingRemoteEndpointsForParticipant;
    ops.forwards.removeRemoteEndpointsByTopic = removeRemoteEndpointsByTopicForParticipant;
    ops.forwards.lookupEntity = lookupEntityForParticipant;
    ops.forwards.assertRemoteEndpoint = assertRemoteEndpointForParticipant;
    ops.forwards.assertDiscoveredRemoteEndpoint = assertDiscoveredRemoteEndpointForParticipant;
    ops.forwards.isRemoteEndpointMatched = isRemoteEndpointMatchedForParticipant;
    ops.forwards.getRemoteReaderSubscriptionParameter = getRemoteReaderParameterForParticipant;
    ops.forwards.getRemoteWriterPublicationParameter = getRemoteWriterParameterForParticipant;
    ops.forwards.unregisterRemoteEndpointsOfRemoteParticipant = unregisterRemoteParticipantForParticipant;
    /* ---- Topic data changes (PsTopicDataChange.h) ---- */
    ops.forwards.notifyOfTopicDataChange = notifyOfTopicDataChangeForParticipant;
    /* ---- end ---- */
    /* ---- Endpoints pending for removal (PsMatchRemoval.h) ---- */
    ops.forwards.removePendingForRemovalRemoteEndpoints = removePendingForRemovalForParticipant;
    /* ---- end ---- */
    /* ---- Deferred removal of a remote participant's endpoints ---- */
    ops.forwards.setRemoteReaderSentSn = setRemoteReaderSentSnForParticipant;
    ops.forwards.postRemovePendingForRemovalRemoteEndpointsEvent = postPendingForRemovalForParticipant;
    /* ---- end ---- */
    ops.destroyAllEntities = destroyAllEntitiesForParticipant;
    ops.cleanup = cleanupForParticipant;
    ops.forwards.createLocalEndpoint = createLocalEndpointForParticipant;
    ops.forwards.destroyLocalEndpoint = destroyLocalEndpointForParticipant;
    ops.forwards.createGroup = createGroupForParticipant;
    ops.forwards.destroyGroup = destroyGroupForParticipant;
}

/* ---- Writer-history plug-ins ------------------------------------------------------------------------ */

int32_t PRESPsService_registerWriterHistoryPlugin(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                  const char *name, struct ZEPH_WriterHistory_Plugin *plugin,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_registerWriterHistoryPlugin";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    PRESPsServiceCore &core = service->core;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, core.serviceExclusiveArea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    const ZEPH_WriterHistory_EventParameters context = {core.workerFactory, service->internalClock, nullptr};
    const int32_t ok = PRESPsWriterHistoryPluginList_registerPlugin(&core.pluginList, failReason, name, plugin,
                                                                    &core.participant->property.propertyList, &context);
    if (!ok) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "registerWriterHistoryPlugin");
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, core.serviceExclusiveArea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return ok;
}

struct ZEPH_WriterHistory_Plugin *PRESPsService_getWriterHistoryPlugin(struct PRESPsService *service, const char *name,
                                                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_getWriterHistoryPlugin";
    PRESPsServiceCore &core = service->core;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, core.serviceExclusiveArea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return nullptr;
    }
    ZEPH_WriterHistory_Plugin *plugin = PRESPsWriterHistoryPluginList_lookupPlugin(&core.pluginList, name);
    if (plugin == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "getPlugin");
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, core.serviceExclusiveArea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return plugin;
}
