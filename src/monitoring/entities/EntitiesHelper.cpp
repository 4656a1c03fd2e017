/* The monitoring entities helper (see EntitiesHelper.h). No state: every
 * operation works on its arguments, on the caller's thread. The enforced
 * QoS rules are one table per endpoint kind, each row naming its setting,
 * how it is read and overwritten, and the warning it gives. */
#include "monitoring/entities/EntitiesHelper.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/PeriodicPlugin.h"

namespace zeph::monitoring::detail {

namespace {

// The comma before __VA_ARGS__ stays in the expansion, so a call must pass at least one argument
// after TMPL. Calls with a fixed text therefore pass "%s" and the text.
#define ENTITIES_LOG(LEVEL, METHOD, TMPL, ...)                                                                         \
    ORX_MonitoringLog_paramMsg((LEVEL), ORX_MONITORING_SUBMODULE_MASK_ENTITIES, (METHOD), (TMPL), __VA_ARGS__)

// The signature shared by the generated type supports' register functions, so that the table below
// can hold them as plain pointers.
typedef DDS_ReturnCode_t (*RegisterType)(DDS_DomainParticipant *participant, const char *typeName);

/* The three monitoring types and the type support that registers each. */
struct MonitoringType {
    // The name is both the key that monitoringTypeOf compares and the name under which the type is
    // registered with the participant.
    const char *typeName;
    RegisterType registerType;
};
const MonitoringType MONITORING_TYPES[] = {
    {DDS_MONITORING_EVENT_TYPE_NAME, DDS_Monitoring_EventTypeSupport_register_type},
    {DDS_MONITORING_PERIODIC_TYPE_NAME, DDS_Monitoring_PeriodicTypeSupport_register_type},
    {DDS_MONITORING_LOGGING_TYPE_NAME, DDS_Monitoring_LoggingTypeSupport_register_type},
};

// Looks a type up by the content of its name, not by its address. The result points into the
// static table, so nobody frees it, and it is null for a name that is not one of the three.
// typeName must not be null, because strcmp reads it.
const MonitoringType *monitoringTypeOf(const char *typeName)
{
    for (const MonitoringType &t : MONITORING_TYPES) {
        if (strcmp(t.typeName, typeName) == 0) return &t;
    }
    return nullptr;
}

/* The reliability every monitoring endpoint of the topic has. */
DDS_ReliabilityQosPolicyKind requiredReliability(const char *topicName)
{
    // The periodic topic is the one exception. Any other name, even one that is no monitoring
    // topic, gets reliable. The argument is a topic name; passing a type name here would silently
    // select reliable.
    return strcmp(topicName, DDS_MONITORING_PERIODIC_TOPIC_NAME) == 0 ? DDS_BEST_EFFORT_RELIABILITY_QOS
                                                                      : DDS_RELIABLE_RELIABILITY_QOS;
}

const char *reliabilityName(DDS_ReliabilityQosPolicyKind kind)
{
    // Tells just two kinds apart, which is enough for the values requiredReliability returns.
    return kind == DDS_BEST_EFFORT_RELIABILITY_QOS ? "best effort" : "reliable";
}

/* One enforced setting of a QoS record: whether it holds, how it is set,
 * and the warning when a configured value had to be overwritten. */
template <typename Qos>
struct EnforcedRule {
    // topicName is passed because the reliability rule depends on the topic; the other rules
    // ignore it. All rules share the signature so that one loop can run them.
    bool (*holds)(const Qos &qos, const char *topicName);
    // Must leave the record in a state for which holds returns true for the same topic, and touch
    // no other setting.
    void (*apply)(Qos *qos, const char *topicName);
    // Receives the record as it was before apply, so a rule can print the value that is about to
    // be lost.
    void (*warn)(const Qos &configured, const char *topicName, const char *method);
};

// The shared rules are templates because the writer and the reader QoS carry these policies under
// the same member names. Each table instantiates them for its own record type.
template <typename Qos>
bool reliabilityHolds(const Qos &q, const char *topic)
{
    return q.reliability.kind == requiredReliability(topic);
}
template <typename Qos>
void reliabilityApply(Qos *q, const char *topic)
{
    q->reliability.kind = requiredReliability(topic);
}
template <typename Qos>
bool durabilityHolds(const Qos &q, const char *)
{
    return q.durability.kind == DDS_VOLATILE_DURABILITY_QOS;
}
template <typename Qos>
void durabilityApply(Qos *q, const char *)
{
    q->durability.kind = DDS_VOLATILE_DURABILITY_QOS;
}
template <typename Qos>
bool historyHolds(const Qos &q, const char *)
{
    return q.history.kind == DDS_KEEP_ALL_HISTORY_QOS;
}
template <typename Qos>
void historyApply(Qos *q, const char *)
{
    q->history.kind = DDS_KEEP_ALL_HISTORY_QOS;
}
// Publish mode and heartbeat retries are policies of a writer, so these rules take the writer QoS
// directly instead of being templates.
bool publishModeHolds(const DDS_DataWriterQos &q, const char *)
{
    return q.publish_mode.kind == DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS;
}
void publishModeApply(DDS_DataWriterQos *q, const char *) { q->publish_mode.kind = DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS; }
bool heartbeatRetriesHold(const DDS_DataWriterQos &q, const char *)
{
    // An exact comparison: a finite count, however large, breaks the rule. A configured 10 is
    // warned about and replaced, while DDS_LENGTH_UNLIMITED passes silently.
    return q.protocol.rtps_reliable_writer.max_heartbeat_retries == DDS_LENGTH_UNLIMITED;
}
void heartbeatRetriesApply(DDS_DataWriterQos *q, const char *)
{
    q->protocol.rtps_reliable_writer.max_heartbeat_retries = DDS_LENGTH_UNLIMITED;
}

// Fixes the level and the message template for the rule tables; what follows METHOD is the format
// and its arguments.
#define QOS_WARNING(METHOD, ...)                                                                                       \
    ENTITIES_LOG(ORX_LOG_BIT_WARNING, (METHOD), ORX_LOG_INCONSISTENT_QOS_TEMPLATE, __VA_ARGS__)

// The row order is the order in which warnings appear. The row count is repeated in the type of
// EndpointQosKind<DDS_DataWriterQos>::RULES, so adding or removing a row means changing the 5
// there as well. The lambdas capture nothing, which is what lets them convert to the function
// pointer in warn.
const EnforcedRule<DDS_DataWriterQos> WRITER_RULES[] = {
    {reliabilityHolds<DDS_DataWriterQos>, reliabilityApply<DDS_DataWriterQos>,
     [](const DDS_DataWriterQos &, const char *topic, const char *method) {
         QOS_WARNING(method,
                     "The reliability kind Qos of the %s DataWriter must be '%s'. The value in the configuration will "
                     "be overwritten\n",
                     topic, reliabilityName(requiredReliability(topic)));
     }},
    {durabilityHolds<DDS_DataWriterQos>, durabilityApply<DDS_DataWriterQos>,
     [](const DDS_DataWriterQos &, const char *topic, const char *method) {
         QOS_WARNING(method,
                     "The durability kind Qos of the %s DataWriter must be %s. The value in the configuration will be "
                     "overwritten\n",
                     topic, "volatile");
     }},
    {historyHolds<DDS_DataWriterQos>, historyApply<DDS_DataWriterQos>,
     [](const DDS_DataWriterQos &, const char *topic, const char *method) {
         QOS_WARNING(method,
                     "The history kind Qos of the %s DataWriter must be '%s'. The value in the configuration will be "
                     "overwritten\n",
                     topic, "KEEP_ALL");
     }},
    {publishModeHolds, publishModeApply,
     [](const DDS_DataWriterQos &, const char *topic, const char *method) {
         QOS_WARNING(method,
                     "The publish mode kind Qos of the %s DataWriter must be '%s'. The value in the configuration will "
                     "be overwritten\n",
                     topic, "DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS");
     }},
    {heartbeatRetriesHold, heartbeatRetriesApply,
     [](const DDS_DataWriterQos &configured, const char *topic, const char *method) {
         // The number printed is the configured one, which works because enforce calls warn before
         // apply.
         QOS_WARNING(method,
                     "The protocol rtps reliable writer max heartbeat retries Qos of the %s DataWriter must be "
                     "DDS_LENGTH_UNLIMITED.The value (%d) in the configuration will be overwritten",
                     topic, (int)configured.protocol.rtps_reliable_writer.max_heartbeat_retries);
     }},
};

// The reader counterpart, without the two writer rules. Its row count is likewise repeated as the
// 3 in the reader's RULES.
const EnforcedRule<DDS_DataReaderQos> READER_RULES[] = {
    {reliabilityHolds<DDS_DataReaderQos>, reliabilityApply<DDS_DataReaderQos>,
     [](const DDS_DataReaderQos &, const char *topic, const char *method) {
         QOS_WARNING(method,
                     "The reliability kind Qos of the %s DataReader must be '%s'. The value in the configuration will "
                     "be overwritten\n",
                     topic, reliabilityName(requiredReliability(topic)));
     }},
    {durabilityHolds<DDS_DataReaderQos>, durabilityApply<DDS_DataReaderQos>,
     [](const DDS_DataReaderQos &, const char *topic, const char *method) {
         QOS_WARNING(method,
                     "The durability kind Qos of the %s DataReader must be %s. The value in the configuration will be "
                     "overwritten\n",
                     topic, "volatile");
     }},
    {historyHolds<DDS_DataReaderQos>, historyApply<DDS_DataReaderQos>,
     [](const DDS_DataReaderQos &, const char *topic, const char *method) {
         QOS_WARNING(method,
                     "The history kind Qos of the %s DataReader must be '%s'. The value in the configuration will be "
                     "overwritten\n",
                     topic, "KEEP_ALL");
     }},
};

/* Every rule applied to out; with warn, a warning for each that out broke. */
template <typename Qos, size_t N>
void enforce(const EnforcedRule<Qos> (&rules)[N], Qos *out, const char *topicName, bool warn, const char *method)
{
    for (const EnforcedRule<Qos> &rule : rules) {
        // A setting that already has the required value is neither written nor reported, so a
        // configuration that follows the rules produces no warnings.
        if (rule.holds(*out, topicName)) continue;
        // The warning has to precede apply: afterwards the configured value is gone from the
        // record.
        if (warn) rule.warn(*out, topicName, method);
        rule.apply(out, topicName);
    }
}

/* The names of an endpoint kind's profile and copy operations and their
 * failure texts. */
template <typename Qos>
struct EndpointQosKind;
// The primary template is declared but not defined, so monitoringQos compiles just for the writer
// and reader QoS specialized here.
template <>
struct EndpointQosKind<DDS_DataWriterQos> {
    // The name of the public function, so that log lines written by the shared template still
    // point to the entry point the caller used.
    static constexpr const char *METHOD = "MonitoringEntitiesHelper_getMonitoringWriterQos";
    static constexpr const char *PROFILE_FAILURE = "Monitoring %s DataWriter '%s:%s' QoS\n";
    static constexpr const char *COPY_FAILURE = "Monitoring %s dataWriter QoS\n";
    static DDS_ReturnCode_t fromProfile(DDS_DomainParticipantFactory *f, DDS_DataWriterQos *q, const char *topic)
    {
        // Goes through the topic-name variant of the profile lookup, so the profile can give
        // different values to different topics.
        return DDS_DomainParticipantFactory_get_datawriter_qos_from_profile_w_topic_name(
            f, q, DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2, topic);
    }
    static DDS_ReturnCode_t copy(DDS_DataWriterQos *out, const DDS_DataWriterQos *in)
    {
        return DDS_DataWriterQos_copy(out, in);
    }
    // Runs after the rules on both paths of monitoringQos and without a warning. The
    // vendor-specific mark is therefore set even if a configured QoS had it false.
    static void finish(DDS_DataWriterQos *q)
    {
        q->protocol.rtps_reliable_writer.max_heartbeat_retries = DDS_LENGTH_UNLIMITED;
        q->protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE;
    }
    // A reference to the whole array rather than a pointer, so that enforce can deduce the number
    // of rows.
    static constexpr const EnforcedRule<DDS_DataWriterQos> (&RULES)[5] = WRITER_RULES;
};
template <>
struct EndpointQosKind<DDS_DataReaderQos> {
    static constexpr const char *METHOD = "MonitoringEntitiesHelper_getMonitoringReaderQos";
    static constexpr const char *PROFILE_FAILURE = "Monitoring %s DataReader '%s:%s' QoS\n";
    static constexpr const char *COPY_FAILURE = "Monitoring %s DataReader QoS\n";
    static DDS_ReturnCode_t fromProfile(DDS_DomainParticipantFactory *f, DDS_DataReaderQos *q, const char *topic)
    {
        return DDS_DomainParticipantFactory_get_datareader_qos_from_profile_w_topic_name(
            f, q, DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2, topic);
    }
    static DDS_ReturnCode_t copy(DDS_DataReaderQos *out, const DDS_DataReaderQos *in)
    {
        return DDS_DataReaderQos_copy(out, in);
    }
    static void finish(DDS_DataReaderQos *q) { q->protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE; }
    static constexpr const EnforcedRule<DDS_DataReaderQos> (&RULES)[3] = READER_RULES;
};

/* The monitoring QoS of an endpoint: the profile's with the rules applied
 * silently, or the given one with each broken rule warned about. */
template <typename Qos>
int32_t monitoringQos(Qos *out, DDS_DomainParticipantFactory *factory, const Qos *given, const char *topicName)
{
    using Kind = EndpointQosKind<Qos>;
    // Both are needed on either path: out receives the result, and the reliability rule hands
    // topicName to strcmp. A null given is legal and selects the profile.
    if (out == nullptr || topicName == nullptr) return 0;
    if (given == nullptr) {
        if (Kind::fromProfile(factory, out, topicName) != DDS_RETCODE_OK) {
            ENTITIES_LOG(ORX_LOG_BIT_ERROR, Kind::METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, Kind::PROFILE_FAILURE,
                         topicName, DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2);
            return 0;
        }
        // No warnings here: the values came from the built-in profile, so there is no configured
        // value the user would need to hear about.
        enforce(Kind::RULES, out, topicName, false, Kind::METHOD);
    } else {
        // The rules work on this copy, so the caller's configured QoS keeps its own values even
        // when some are overwritten in out.
        if (Kind::copy(out, given) != DDS_RETCODE_OK) {
            ENTITIES_LOG(ORX_LOG_BIT_ERROR, Kind::METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, Kind::COPY_FAILURE,
                         topicName);
            return 0;
        }
        // For example, a given writer QoS with reliable reliability on the periodic topic fails
        // reliabilityHolds, is reported and becomes best effort. The same QoS on the event topic
        // passes that rule untouched.
        enforce(Kind::RULES, out, topicName, true, Kind::METHOD);
    }
    Kind::finish(out);
    return 1;
}

// Gives log calls a string they can format with "%s", using the empty string when the topic has no
// name to return. The topic itself must not be null here.
const char *nameOf(DDS_Topic *topic)
{
    const char *name = DDS_TopicDescription_get_name(DDS_Topic_as_topicdescription(topic));
    return name != nullptr ? name : "";
}

} // namespace

} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

ORX_EXTERN_C_BEGIN

int32_t MonitoringEntitiesHelper_assertMonitoringTopic(DDS_Topic **topic, DDS_DomainParticipant *participant,
                                                       const char *topicName, const char *typeName) ORX_NOEXCEPT
{
    static const char *const METHOD = "MonitoringEntitiesHelper_assertMonitoringTopic";
    if (topic == nullptr || participant == nullptr || topicName == nullptr || typeName == nullptr) return 0;
    *topic = nullptr;
    // Done before any DDS call, so an unknown type name leaves the participant as it was.
    const MonitoringType *type = monitoringTypeOf(typeName);
    if (type == nullptr) {
        ENTITIES_LOG(ORX_LOG_BIT_FATAL, METHOD, ORX_LOG_PRECONDITION_TEMPLATE, "%s", "\n");
        return 0;
    }
    DDS_TopicQos qos;
    DDS_TopicQos_initialize(&qos);
    // From here on a failure clears ok instead of returning, because qos has been initialized and
    // must reach the finalize at the end on every path.
    bool ok = DDS_DomainParticipant_get_default_topic_qos(participant, &qos) == DDS_RETCODE_OK;
    if (!ok) ENTITIES_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Default Topic QoS \n");
    qos.protocol.vendor_specific_entity = DDS_BOOLEAN_TRUE;
    // Registration comes before create_topic, since a topic can be created only with a type name
    // its participant already knows.
    if (ok && type->registerType(participant, typeName) != DDS_RETCODE_OK) {
        ENTITIES_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, "Monitoring type '%s'\n",
                     typeName);
        ok = false;
    }
    if (ok) {
        *topic = DDS_DomainParticipant_create_topic(participant, topicName, typeName, &qos, nullptr, 0);
        if (*topic == nullptr) {
            ENTITIES_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                         "Monitoring topic '%s' with type '%s'\n", topicName, typeName);
            ok = false;
        }
    }
    if (!ok && *topic != nullptr) {
        DDS_DomainParticipant_delete_topic(participant, *topic);
        *topic = nullptr;
    }
    if (DDS_TopicQos_finalize(&qos) != DDS_RETCODE_OK) {
        ENTITIES_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", "Monitoring Topic QoS\n");
        ok = false;
    }
    return ok ? 1 : 0;
}

int32_t MonitoringEntitiesHelper_deleteMonitoringTopic(DDS_Topic *topic,
                                                       DDS_DomainParticipant *participant) ORX_NOEXCEPT
{
    // Lets a teardown pass whatever it has, including the null left by a creation that stopped
    // before the topic.
    if (topic == nullptr) return 1;
    const char *name = nameOf(topic);
    // DDS refuses to delete a topic that a writer or reader still uses, so those have to be gone
    // before this call. On refusal the topic stays alive and the result is 0.
    if (DDS_DomainParticipant_delete_topic(participant, topic) != DDS_RETCODE_OK) {
        ENTITIES_LOG(ORX_LOG_BIT_ERROR, "MonitoringEntitiesHelper_deleteMonitoringTopic",
                     ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Monitoring topic %s\n", name);
        return 0;
    }
    return 1;
}

int32_t MonitoringEntitiesHelper_assertPublisherEntities(DDS_Publisher **publisher, DDS_Topic **topic,
                                                         DDS_DataWriter **writer, DDS_DomainParticipant *participant,
                                                         const DDS_PublisherQos *publisherQos,
                                                         const DDS_DataWriterQos *writerQos, const char *topicName,
                                                         const char *typeName) ORX_NOEXCEPT
{
    static const char *const METHOD = "MonitoringEntitiesHelper_assertPublisherEntities";
    if (publisher == nullptr || topic == nullptr || writer == nullptr || topicName == nullptr || typeName == nullptr) {
        return 0;
    }
    *publisher = nullptr;
    *topic = nullptr;
    *writer = nullptr;
    *publisher = DDS_DomainParticipant_create_publisher(participant, publisherQos, nullptr, 0);
    // The three outputs were nulled just above, so at the fail label a non-null pointer means an
    // entity that this call created.
    if (*publisher == nullptr) {
        ENTITIES_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Monitoring publisher for %s\n",
                     topicName);
        goto fail;
    }
    // The topic has to exist before the writer, which is created on it. The publisher's own
    // creation does not depend on it.
    if (!MonitoringEntitiesHelper_assertMonitoringTopic(topic, participant, topicName, typeName)) {
        ENTITIES_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Monitoring Topic %s with type %s\n",
                     topicName, typeName);
        goto fail;
    }
    *writer = DDS_Publisher_create_datawriter(*publisher, *topic, writerQos, nullptr, 0);
    if (*writer == nullptr) {
        ENTITIES_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                     "Monitoring Library DataWriter for %s\n", topicName);
        goto fail;
    }
    return 1;
// Reached with whatever was made so far. If the topic failed, for example, the publisher is set
// and the topic null: the publisher is deleted and the null topic counts as success. The writer
// needs no argument, because it is deleted with the publisher's contents. The outputs are cleared
// even if a deletion fails, so the caller is left with no pointers.
fail:
    (void)MonitoringEntitiesHelper_deletePublisherEntities(*publisher, *topic, participant);
    *publisher = nullptr;
    *topic = nullptr;
    *writer = nullptr;
    return 0;
}

int32_t MonitoringEntitiesHelper_deletePublisherEntities(DDS_Publisher *publisher, DDS_Topic *topic,
                                                         DDS_DomainParticipant *participant) ORX_NOEXCEPT
{
    static const char *const METHOD = "MonitoringEntitiesHelper_deletePublisherEntities";
    // Fetched once at the start for the log texts; with a null topic they show an empty name.
    const char *name = topic != nullptr ? nameOf(topic) : "";
    if (publisher != nullptr) {
        // DDS does not delete a publisher that still has writers, so its contents go first. This
        // also ends the writer's use of the topic, which the topic deletion below depends on.
        // Returning on failure leaves the publisher and the topic in place.
        if (DDS_Publisher_delete_contained_entities(publisher) != DDS_RETCODE_OK) {
            ENTITIES_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                         "Monitoring Publisher entities for %s\n", name);
            return 0;
        }
        if (DDS_DomainParticipant_delete_publisher(participant, publisher) != DDS_RETCODE_OK) {
            ENTITIES_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Monitoring Publisher for %s\n",
                         name);
            return 0;
        }
    }
    if (!MonitoringEntitiesHelper_deleteMonitoringTopic(topic, participant)) {
        ENTITIES_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Monitoring %s topic\n", name);
        return 0;
    }
    return 1;
}

int32_t MonitoringEntitiesHelper_getMonitoringWriterQos(DDS_DataWriterQos *out, DDS_DomainParticipantFactory *factory,
                                                        const DDS_DataWriterQos *given,
                                                        const char *topicName) ORX_NOEXCEPT
{
    // The type of out selects the writer's table, profile call and texts at compile time.
    return monitoringQos(out, factory, given, topicName);
}

int32_t MonitoringEntitiesHelper_getMonitoringReaderQos(DDS_DataReaderQos *out, DDS_DomainParticipantFactory *factory,
                                                        const DDS_DataReaderQos *given,
                                                        const char *topicName) ORX_NOEXCEPT
{
    // The same template with the reader's three rules.
    return monitoringQos(out, factory, given, topicName);
}

ORX_EXTERN_C_END
