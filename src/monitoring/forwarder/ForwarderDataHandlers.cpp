/* The forwarder's reader listeners: every taken sample into its topic's
 * cache reader under the writer that sent it, Application events into the
 * registry on the way; writers that match or leave get or lose their
 * remote-writer queue, and an Event writer's participant enters or leaves
 * the registry. They keep no state: the registry and the cache readers
 * hold it. They run on zephc's listener threads. */
#include <string.h>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/forwarder/Forwarder_impl.h"

#define HANDLER_LOG(LEVEL, METHOD, TMPL, ...)                                                                          \
    ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_##LEVEL, ORX_MONITORING_SUBMODULE_MASK_FORWARDER, METHOD,                   \
                               ORX_LOG_##TMPL##_TEMPLATE, __VA_ARGS__)

namespace zeph::monitoring::detail {
namespace {

/* The entity id of a participant. */
constexpr uint8_t kParticipantEntityId[4] = {0x00, 0x00, 0x01, 0xC1};

/* The typed access of one topic: its take and return of a loan. */
template <typename Sample, typename Seq>
struct TypedAccess {
    DDS_ReturnCode_t (*take)(DDS_DataReader *, Seq *, DDS_SampleInfoSeq *, int32_t, uint32_t, uint32_t, uint32_t);
    DDS_ReturnCode_t (*returnLoan)(DDS_DataReader *, Seq *, DDS_SampleInfoSeq *);
    int32_t (*length)(Seq *);
    Sample *(*at)(Seq *, int32_t);
};

/* What a batch may do before its sample goes to the cache reader: true
 * to go on. */
using BeforeAdd = bool (*)(ORX_MonitoringForwarderImpl *, DDS_DataReader *, const void *, const DDS_SampleInfo *);

bool noStep(ORX_MonitoringForwarderImpl *, DDS_DataReader *, const void *, const DDS_SampleInfo *) { return true; }

/* Application events reach the registry before the cache reader. */
bool applyApplicationEvent(ORX_MonitoringForwarderImpl *f, DDS_DataReader *, const void *sample,
                           const DDS_SampleInfo *info)
{
    const auto *event = static_cast<const DDS_Monitoring_Event *>(sample);
    if (!info->valid_data || (uint32_t)event->value._d != ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION) return true;
    uint8_t participant[16];
    forwarderParticipantGuidOf(participant, &info->publication_handle);
    if (!ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(f->registry, event, participant)) {
        HANDLER_LOG(ERROR, "ORX_MonitoringForwarder_onEventDataAvailable", FAILED_TO_PROCESS, "%s",
                    "Event Sample by Application Registry\n");
        return false;
    }
    return true;
}

/* Takes batches until none is left; an aborted batch drops what it had
 * not added yet. */
template <typename Sample, typename Seq>
void forwardAll(ORX_MonitoringForwarderImpl *f, DDS_DataReader *reader, const TypedAccess<Sample, Seq> &access,
                BeforeAdd before, const char *method)
{
    const char *topic = forwarderTopicNameOf(f->entities, reader);
    for (;;) {
        Seq samples{};
        DDS_SampleInfoSeq infos{};
        const DDS_ReturnCode_t rc = access.take(reader, &samples, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
        if (rc == DDS_RETCODE_NO_DATA) return;
        if (rc != DDS_RETCODE_OK) {
            HANDLER_LOG(ERROR, method, FAILED_TO_GET, "Samples from builtin reader for %s with return code %d", topic,
                        (int)rc);
            return;
        }
        bool complete = true;
        for (int32_t i = 0; complete && i < access.length(&samples); ++i) {
            const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            const Sample *sample = access.at(&samples, i);
            complete =
                before(f, reader, sample, info) && forwarderAddSampleToCacheReader(f->entities, reader, sample, info);
            if (!complete) HANDLER_LOG(ERROR, method, FAILED_TO_ADD, "Samples to cache reader for %s", topic);
        }
        const DDS_ReturnCode_t back = access.returnLoan(reader, &samples, &infos);
        if (back != DDS_RETCODE_OK) {
            HANDLER_LOG(ERROR, method, FAILED_TO_RETURN, "Loaned samples to builtin reader for %s with return code %d",
                        topic, (int)back);
        }
        if (!complete) return;
    }
}

/* Where the registry's deletion Events go: the Event cache reader, from
 * the departing writer. */
int32_t toEventCacheReader(void *forwarder, const DDS_Monitoring_Event *sample, const DDS_SampleInfo *info)
{
    auto *f = static_cast<ORX_MonitoringForwarderImpl *>(forwarder);
    return forwarderAddSampleToCacheReader(f->entities, f->entities->event_reader, sample, info) ? 1 : 0;
}

bool assertMonitoringParticipant(ORX_MonitoringForwarderImpl *f, const DDS_InstanceHandle_t *publication)
{
    static const char *const METHOD = "ORX_MonitoringForwarder_assertMonitoringParticipant";
    uint8_t participant[16];
    forwarderParticipantGuidOf(participant, publication);
    /* zephc keeps no discovered participant data: the product version is
     * unknown (all zero). */
    const ORX_MonitoringForwarderProductVersion version{0, 0, 0, 0};
    DDS_InstanceHandle_t destination;
    if (!ORX_MonitoringForwarderApplicationRegistry_assertParticipant(f->registry, &destination, participant,
                                                                      publication, &version)) {
        HANDLER_LOG(ERROR, METHOD, FAILED_TO_ADD, "%s", "Monitoring Participant to application registry\n");
        return false;
    }
    if (destination.isValid && f->condition_handler != nullptr &&
        DDS_GuardCondition_set_trigger_value(f->condition_handler->condition, 1) != DDS_RETCODE_OK) {
        HANDLER_LOG(ERROR, METHOD, FAILED_TO_SET, "%s",
                    "Request resource registry guard condition trigger value to true");
        return false;
    }
    return true;
}

} // namespace

void forwarderParticipantGuidOf(uint8_t out[16], const DDS_InstanceHandle_t *publication) noexcept
{
    memcpy(out, publication->keyHash, 12);
    memcpy(out + 12, kParticipantEntityId, 4);
}

void forwarderOnEventDataAvailable(void *forwarder, DDS_DataReader *reader) noexcept
{
    static const TypedAccess<DDS_Monitoring_Event, DDS_Monitoring_EventSeq> access = {
        DDS_Monitoring_EventDataReader_take, DDS_Monitoring_EventDataReader_return_loan,
        DDS_Monitoring_EventSeq_get_length, DDS_Monitoring_EventSeq_get_reference};
    forwardAll(static_cast<ORX_MonitoringForwarderImpl *>(forwarder), reader, access, applyApplicationEvent,
               "ORX_MonitoringForwarder_onEventDataAvailable");
}

void forwarderOnPeriodicDataAvailable(void *forwarder, DDS_DataReader *reader) noexcept
{
    static const TypedAccess<DDS_Monitoring_Periodic, DDS_Monitoring_PeriodicSeq> access = {
        DDS_Monitoring_PeriodicDataReader_take, DDS_Monitoring_PeriodicDataReader_return_loan,
        DDS_Monitoring_PeriodicSeq_get_length, DDS_Monitoring_PeriodicSeq_get_reference};
    forwardAll(static_cast<ORX_MonitoringForwarderImpl *>(forwarder), reader, access, noStep,
               "ORX_MonitoringForwarder_onPeriodicDataAvailable");
}

void forwarderOnLoggingDataAvailable(void *forwarder, DDS_DataReader *reader) noexcept
{
    static const TypedAccess<DDS_Monitoring_Logging, DDS_Monitoring_LoggingSeq> access = {
        DDS_Monitoring_LoggingDataReader_take, DDS_Monitoring_LoggingDataReader_return_loan,
        DDS_Monitoring_LoggingSeq_get_length, DDS_Monitoring_LoggingSeq_get_reference};
    forwardAll(static_cast<ORX_MonitoringForwarderImpl *>(forwarder), reader, access, noStep,
               "ORX_MonitoringForwarder_onLoggingDataAvailable");
}

void forwarderOnSubscriptionMatched(void *forwarder, DDS_DataReader *reader,
                                    const ORX_MonitoringForwarderSubscriptionMatchedStatus *status) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarder_onSubscriptionMatched";
    auto *f = static_cast<ORX_MonitoringForwarderImpl *>(forwarder);
    const DDS_InstanceHandle_t *writer = &status->last_publication_handle;
    const char *topic = forwarderTopicNameOf(f->entities, reader);
    const bool isEvent = reader == f->entities->event_reader;
    if (status->current_count_change < 0) {
        uint8_t participant[16];
        forwarderParticipantGuidOf(participant, writer);
        /* The deletion Events go through the writer's queue: it is deleted
         * only afterwards. */
        if (isEvent && !ORX_MonitoringForwarderApplicationRegistry_removeParticipant(f->registry, toEventCacheReader, f,
                                                                                     participant)) {
            HANDLER_LOG(ERROR, "ORX_MonitoringForwarder_deleteMonitoringParticipant", FAILED_TO_DELETE, "%s",
                        "Monitoring Participant from application registry\n");
        }
        if (!forwarderDeleteWriterFromCacheReader(f->entities, reader, writer)) {
            HANDLER_LOG(ERROR, METHOD, FAILED_TO_DELETE, "Remote writer from cache reader of %s", topic);
        }
    } else if (status->current_count_change > 0) {
        /* The queue first: the registry request it triggers may bring
         * samples of this writer at once. */
        if (!forwarderAssertWriterToCacheReader(f->entities, reader, writer)) {
            HANDLER_LOG(ERROR, METHOD, FAILED_TO_ASSERT, "Remote writer from cache reader of %s", topic);
        }
        if (isEvent && !assertMonitoringParticipant(f, writer)) {
            HANDLER_LOG(ERROR, METHOD, FAILED_TO_ASSERT, "%s", "Monitoring Participant into the application registry");
        }
    }
    if (f->subscription_matched != nullptr) f->subscription_matched(reader, status);
}

} // namespace zeph::monitoring::detail
