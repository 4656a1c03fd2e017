/* The QoS the logger gives its entities (DDSEntities.h): the profile's,
 * when the options name a library and profile the factory lists, else the
 * records' defaults; then, by topic name (compared without case), the
 * logger's rules. */
#include <strings.h>

#include "dist_logger/logger/DDSEntities.h"

namespace zeph::dist_logger::detail {
namespace {

bool sameTopicName(const char *a, const char *b) { return a != nullptr && strcasecmp(a, b) == 0; }

bool qosFromProfile(const ORX_DL_DDSEntities *e)
{
    return e != nullptr && ORX_DL_DDSEntities_isQosProfileFound(e, e->qosLibrary, e->qosProfile) != 0;
}

DDS_DomainParticipantFactory *qosFactory(const ORX_DL_DDSEntities *e)
{
    return e->participantFactory != nullptr ? e->participantFactory : DDS_DomainParticipantFactory_get_instance();
}

void keepLastDepth(DDS_HistoryQosPolicy *history, int32_t depth)
{
    history->kind = DDS_KEEP_LAST_HISTORY_QOS;
    history->depth = depth;
}

/* The representations, unless the QoS obtained lists its own. The types
 * are mutable: XTypes peers read and write them in XCDR2 (PL_CDR2), and
 * some take no XCDR1 for such types at all, so the writers write XCDR2;
 * the reader takes either, so older tools that write PL_CDR still reach
 * it. */
void representationUnlessListed(DDS_DataRepresentationQosPolicy *policy, bool reader)
{
    if (policy->length != 0) return;
    if (reader) {
        *policy = {2, {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}};
    } else {
        *policy = {1, {DDS_XCDR2_DATA_REPRESENTATION}};
    }
}

} // namespace
} // namespace zeph::dist_logger::detail

using namespace zeph::dist_logger::detail;

extern "C" {

DDS_ReturnCode_t ORX_DL_DDSEntities_getTopicQos(const ORX_DL_DDSEntities *self, DDS_TopicQos *qos,
                                                const char *topicName) noexcept
{
    if (self == nullptr || qos == nullptr || topicName == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    if (qosFromProfile(self)) {
        const DDS_ReturnCode_t got = DDS_DomainParticipantFactory_get_topic_qos_from_profile_w_topic_name(
            qosFactory(self), qos, self->qosLibrary, self->qosProfile, topicName);
        if (got != DDS_RETCODE_OK) return got;
    } else {
        /* The durability and reliability the logger gives the topics
         * (transient local and reliable for the log and state topics,
         * reliable for the command topics) are its writers' and reader's:
         * zephc topics carry no QoS of their own. */
        (void)DDS_TopicQos_initialize(qos);
    }
    qos->protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE;
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t ORX_DL_DDSEntities_getDataWriterQos(const ORX_DL_DDSEntities *self, DDS_DataWriterQos *qos,
                                                     const char *topicName) noexcept
{
    if (self == nullptr || qos == nullptr || topicName == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    const bool profile = qosFromProfile(self);
    if (profile) {
        const DDS_ReturnCode_t got = DDS_DomainParticipantFactory_get_datawriter_qos_from_profile_w_topic_name(
            qosFactory(self), qos, self->qosLibrary, self->qosProfile, topicName);
        if (got != DDS_RETCODE_OK) return got;
    }
    /* Ownership shared, latency budget 0, liveliness automatic and order
     * by reception time: what every zephc writer has (DDSEntities.h). */
    const bool log = sameTopicName(topicName, ORX_DL_LOG_TOPIC_NAME);
    const bool state = sameTopicName(topicName, ORX_DL_STATE_TOPIC_NAME);
    const bool response = sameTopicName(topicName, ORX_DL_COMMAND_RESPONSE_TOPIC_NAME);
    if (log || state) qos->durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    if (log || state || response) qos->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    if (!profile && (log || response)) keepLastDepth(&qos->history, 10);
    if (!profile && state) keepLastDepth(&qos->history, 1);
    if (log || state || response) representationUnlessListed(&qos->representation, false);
    qos->protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE;
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t ORX_DL_DDSEntities_getDataReaderQos(const ORX_DL_DDSEntities *self, DDS_DataReaderQos *qos,
                                                     const char *topicName) noexcept
{
    if (self == nullptr || qos == nullptr || topicName == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    const bool profile = qosFromProfile(self);
    if (profile) {
        const DDS_ReturnCode_t got = DDS_DomainParticipantFactory_get_datareader_qos_from_profile_w_topic_name(
            qosFactory(self), qos, self->qosLibrary, self->qosProfile, topicName);
        if (got != DDS_RETCODE_OK) return got;
    }
    /* Ownership, deadline, latency budget, liveliness and order: zephc's
     * fixed ones, as the writer's. */
    qos->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    if (!profile) keepLastDepth(&qos->history, 10);
    representationUnlessListed(&qos->representation, true);
    qos->protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE;
    return DDS_RETCODE_OK;
}

} // extern "C"
