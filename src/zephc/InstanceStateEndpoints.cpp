/* The instance-state companions of writers and readers with instance-state
 * consistency: one writer (kind 0x8C) in the writer's publisher, one reader
 * (kind 0x8D) in the reader's subscriber, both with the group's entity key,
 * on "PRESInstanceStateDataResponse" of type
 * "DDS::InstanceStateDataResponse". They are builtin endpoints: discovery
 * never announces them; the other side derives them from the main
 * endpoint's announcement. Enabling the first one brings the participant's
 * instance-state request service (it needs the service request writer).
 *
 * A response a companion reader takes goes to the service with the reader
 * and writer it names and the GUID prefix of the participant whose
 * companion writer sent it (from the sample's publication handle), which
 * the service checks against the writer it names. */
#include <string.h>

#include "osapi/utility/String.h"
#include "pres/participant/Topic.h"
#include "pres/participant/LocalType.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "zephc/InstanceStateResponse.h"
#include "zephc/Runtime.h"
#include "zephc/ZephcSupport.h"

namespace zephc {
namespace {

constexpr const char *TOPIC_NAME = "PRESInstanceStateDataResponse";
constexpr uint32_t TOPIC_KIND = 0x0Au;
constexpr uint32_t COMPANION_WRITER_KIND = 0x8Cu;
constexpr uint32_t COMPANION_READER_KIND = 0x8Du;
/* Responses to several readers may be on their way at once. */
constexpr int32_t COMPANION_DEPTH = 32;
constexpr int32_t TAKE_BATCH = 16;

MIGRtpsGuid guidOfNetworkBytes(const uint8_t *bytes)
{
    uint32_t w[4];
    memcpy(w, bytes, sizeof(w));
    return MIGRtpsGuid{ORXOsapiUtility_ntohl(w[0]), ORXOsapiUtility_ntohl(w[1]), ORXOsapiUtility_ntohl(w[2]),
                       ORXOsapiUtility_ntohl(w[3])};
}

EndpointQos companionQos()
{
    EndpointQos qos;
    qos.reliability = Reliability::Reliable;
    qos.durability = Durability::Volatile;
    qos.historyDepth = COMPANION_DEPTH;
    return qos;
}

void dispatchResponse(Runtime &rt, const ZEPH_WriterHistory_InstanceStateDataResponse &response,
                      const PRESSampleInfo &info, VRAKWorker *worker)
{
    uint8_t writerBytes[16];
    memcpy(writerBytes, &response.driverValue1, 8);
    memcpy(writerBytes + 8, &response.driverValue2, 8);
    const MIGRtpsGuid writer = guidOfNetworkBytes(writerBytes);
    const MIGRtpsGuid reader = guidOfNetworkBytes(response.driverValue128);
    const MIGRtpsGuid sender = guidOfNetworkBytes(info.publicationHandle.keyHash);
    const MIGRtpsGuidPrefix source = {sender.hostId, sender.appId, sender.instanceId};
    /* Refused responses are logged by the service and dropped. */
    (void)PRESPsService_dispatchInstanceStateResponse(rt.service, &response, &reader, &writer, &source, worker);
}

} // namespace

bool Runtime::assertInstanceStateTopic()
{
    if (istTopic != nullptr) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (istPlugin == nullptr) {
        istPlugin = newInstanceStateResponseTypePlugin();
        if (istPlugin == nullptr) return false;
        if (PRESParticipant_registerType(participant, &reason, istPlugin, INSTANCE_STATE_RESPONSE_TYPE_NAME, nullptr,
                                         mainWorker) != 1) {
            deleteInstanceStateResponseTypePlugin(istPlugin);
            istPlugin = nullptr;
            return false;
        }
        istListener.runtime = this;
        istListener.core.onDataAvailable = Runtime::onInstanceStateResponses;
    }
    istTopic = PRESParticipant_createTopic(participant, &reason, nullptr, TOPIC_NAME, INSTANCE_STATE_RESPONSE_TYPE_NAME,
                                           TOPIC_KIND, nullptr, nullptr, 0, mainWorker);
    return istTopic != nullptr;
}

void Runtime::onInstanceStateResponses(PRESPsReaderListener *listener, PRESPsReader *reader,
                                       VRAKWorker *worker) noexcept
{
    Runtime &rt = *reinterpret_cast<SecurityListenerRecord *>(listener)->runtime;
    detail::takeValidSamples(
        reader, TAKE_BATCH, worker, [] { return true; },
        [&](const void *data, const PRESSampleInfo &info) {
            dispatchResponse(rt, *static_cast<const ZEPH_WriterHistory_InstanceStateDataResponse *>(data), info,
                             worker);
        });
}

void Runtime::stopInstanceStateTopic()
{
    if (istTopic != nullptr) {
        int32_t destroyed = 0;
        PRESParticipant_destroyTopic(participant, nullptr, &destroyed, static_cast<PRESTopic *>(istTopic), mainWorker);
        istTopic = nullptr;
    }
    if (istPlugin != nullptr) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        (void)PRESParticipant_unregisterType(participant, &reason, INSTANCE_STATE_RESPONSE_TYPE_NAME, mainWorker);
    }
}

void Runtime::deleteInstanceStatePlugin()
{
    /* The participant, whose type table pointed at it, is gone. */
    deleteInstanceStateResponseTypePlugin(istPlugin);
    istPlugin = nullptr;
}

bool EndpointRecords::createCompanion(Participant &p, bool writer, void *group, const EndpointQos &qos,
                                      void **companion)
{
    *companion = nullptr;
    if (!qos.instanceStateConsistency) return true;
    Runtime &rt = runtimeOf(p);
    if (!rt.assertInstanceStateTopic()) return false;
    const MIGRtpsGuid &groupGuid =
        writer ? static_cast<PRESPsWriterGroup *>(group)->guid : static_cast<PRESPsReaderGroup *>(group)->guid;
    const uint32_t objectId =
        (groupGuid.objectId & 0xFFFFFF00u) | (writer ? COMPANION_WRITER_KIND : COMPANION_READER_KIND);
    const VRAKWeakReference *topicWR = &static_cast<PRESTopic *>(rt.istTopic)->localTopicWR;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    void *made = nullptr;
    if (writer) {
        PRESPsWriterProperty property = detail::writerProperty(companionQos());
        made = PRESPsService_createLocalEndpointFromProperty(rt.service, &reason, nullptr, group, topicWR, rt.istPlugin,
                                                             objectId, &property, nullptr, 0, 0, p.worker());
    } else {
        PRESPsReaderProperty property = detail::readerProperty(companionQos());
        made = PRESPsService_createLocalEndpointFromProperty(rt.service, &reason, nullptr, group, topicWR, rt.istPlugin,
                                                             objectId, &property, &rt.istListener.core, 0,
                                                             PRES_PS_STATUS_DATA_AVAILABLE, p.worker());
    }
    if (made == nullptr) return false;
    *companion = made;
    if (PRESPsService_enableLocalEndpoint(rt.service, &reason, made, p.worker()) != 1 ||
        rt.service->instanceStateRequestService == nullptr) {
        destroyCompanion(p, companion);
        return false;
    }
    return true;
}

void EndpointRecords::destroyCompanion(Participant &p, void **companion)
{
    if (*companion != nullptr)
        PRESPsService_destroyLocalEndpoint(runtimeOf(p).service, nullptr, nullptr, *companion, p.worker());
    *companion = nullptr;
}

} // namespace zephc
