/* Property changes of local writers and readers: refusals first, then the
 * pool buffers and the record copy, then what an enabled endpoint built
 * from the old values, then the announcement of the change. */
#include "pres/psService/events/PsLocalEndpointProperty.h"

#include <string.h>

#include "pres/common/CommonLogTemplates.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/Monitoring.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "osapi/memory/Heap.h"
#include "pres/psService/events/PsEndpointAnnouncement.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/endpointOps/PsLivelinessMinimum.h"
#include "pres/psService/events/PsLocalSelfAssertion.h"
#include "pres/psService/records/PsLocalEndpointStorage_impl.h"
#include "pres/psService/events/PsReaderPropertyUpdate.h"
#include "pres/psService/localEndpoint/PsSendWindowScaling.h"
#include "pres/psService/localEndpoint/PsServiceDeadline.h"
#include "pres/psService/events/PsWriterProtocolUpdate.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"

using namespace zeph::pres::detail;

namespace {

// Applies a new property to a local writer or reader while the service's exclusive area is held. A
// change record carries the endpoint, its open row and its group's through the steps: compare what
// must not change, remember old values, copy into the record in place, hand the differences to
// history, queue and protocol objects, build the announcement. A failing step stops those after
// it. With the rows closed, the entry point updates the liveliness minima and announces the
// change; after leaving the exclusive area it may assert the endpoint again as a remote one.
const char *const SET_PROPERTY = "PRESPsService_setLocalEndpointProperty";
// Only checked for a readable boolean here; the value itself is not used in this file.
const char *const PROPERTY_TURBO_MODE = "dds.data_writer.enable_turbo_mode";

/* One change: the endpoint, its row, and what the steps found. */
struct PropertyChange {
    PRESPsService *service;
    // Preset to PRES_RETURN_ERROR at entry, so the steps write it only for a more exact reason.
    PRESReturnCode_t *failReason;
    void *endpoint;
    const void *property;
    // Passed on to the reader's record copy only; the writer path does not read it.
    int32_t allowMulticastChange;
    int32_t endpointClass;
    bool writer;
    // Set once by propertyChangeOpenRows from the endpoint's state, with the row open; the later
    // steps rely on it instead of asking again.
    bool enabled;
    // Both cursors live as long as the change record, so the rows stay open through all steps and
    // are left when the record goes out of scope.
    ScopedCursor row;
    ScopedCursor group;
    // The row's read-only area, read through the writer's layout for readers too. Valid only while
    // the row cursor stands on the row.
    const PRESPsServiceWriterRO *ro;
    VRAKWorker *worker;
    // Non-zero lets a reader's epoch advance and the configuration listener be called.
    int32_t notify;
    PRESPsEndpointAnnouncement *announcement; /* built for an accepted change of an enabled endpoint */
};

/* What an enabled endpoint's liveliness was and is: the service-wide
 * minima follow once the record areas are left. */
struct PropertyChangeLiveliness {
    // Stays false for an endpoint that is not enabled and for readers of the 0x3C and 0x3D kinds;
    // the minima are then left alone.
    bool pending;
    bool writer;
    PRESLivelinessQosPolicy oldLiveliness;
    PRESLivelinessQosPolicy newLiveliness;
    ORXNtpTime oldAssertPeriod;
    ORXNtpTime newAssertPeriod;
    bool livelinessProtected;
};

// Returns false so that a step can end with it. PRES_RETURN_ERROR is not written, since the entry
// point has preset it, and a null text means the caller has already logged the failure.
bool propertyChangeFail(PropertyChange &c, PRESReturnCode_t reason, const char *text) noexcept
{
    if (reason != PRES_RETURN_ERROR) setReason(c.failReason, reason);
    if (text != nullptr) PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, ORX_LOG_ANY_FAILURE_s, text);
    return false;
}

const DISCBuiltinEndpointParameter &propertyParameter(const PropertyChange &c) noexcept
{
    return localEndpointParameter(c.writer, c.property);
}

/* The endpoint's row and its group's, both open. */
bool propertyChangeOpenRows(PropertyChange &c) noexcept
{
    const int32_t table = endpointTableOfClass(c.endpointClass);
    const char *name = PS_SERVICE_TABLE_NAMES[table];
    if (!c.row.start(c.service, table, ENDPOINT_HANDLE_OPERATION, false, SET_PROPERTY, c.worker)) return false;
    // Positions by the weak reference the endpoint object carries; if that row can no longer be
    // reached, the change ends here with nothing altered.
    if (!VRAKCursor_gotoWeakReference(c.row.cursor, nullptr, endpointRef(c.endpointClass, c.endpoint))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, name);
        return false;
    }
    c.ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(c.row.cursor));
    if (c.ro == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                              name);
        return false;
    }
    // The area is opened before the state is read, so the destroyed test and the enabled flag are
    // both taken while this row is held.
    if (c.row.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, name);
        return false;
    }
    if (isDestroyedState(endpointState(c.endpointClass, c.endpoint))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, ORX_LOG_ALREADY_DESTROYED_s, name);
        return false;
    }
    c.enabled = endpointState(c.endpointClass, c.endpoint) == PRES_PS_ENTITY_STATE_ENABLED;
    const int32_t kind = c.writer ? PRES_PS_GROUP_KIND_PUBLISHER : PRES_PS_GROUP_KIND_SUBSCRIBER;
    const void *group = groupOfEndpoint(c.endpointClass, c.endpoint);
    const char *groupTable = PS_SERVICE_TABLE_NAMES[groupTableOfKind(kind)];
    // The group uses a cursor handle of its own, as the endpoint's cursor is still in use, and its
    // row is opened second. The record copy needs the group's presentation and partition, the
    // announcement its group data.
    if (!c.group.start(c.service, groupTableOfKind(kind), GROUP_HANDLE_ENDPOINT, false, SET_PROPERTY, c.worker)) {
        return false;
    }
    if (group == nullptr || !VRAKCursor_gotoWeakReference(c.group.cursor, nullptr, groupRef(kind, group))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, groupTable);
        return false;
    }
    if (c.group.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, ORX_LOG_GET_FAILURE_s, groupTable);
        return false;
    }
    return true;
}

/* The immutable identity the new property gives, compared with the
 * record's (built for comparison only: nothing is registered). */
bool propertyChangeSameIdentity(PropertyChange &c) noexcept
{
    PRESParticipant *participant = c.service->core.participant;
    PRESPsEndpointROReferences references = {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER,
                                             VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER,
                                             VRAK_WEAK_REFERENCE_INITIALIZER};
    const VRAKWeakReference *topic = c.writer ? &static_cast<const PRESPsWriter *>(c.endpoint)->topicRef
                                              : &static_cast<const PRESPsReader *>(c.endpoint)->topicRef;
    // Only the weak references of the topic's names are wanted, so the two text outputs are null.
    // They stand in for the references a registered record would hold.
    if (!PRESParticipant_getTopicAndTypeFromWR(participant, nullptr, &references.topicName, nullptr,
                                               &references.typeName, topic, c.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "topic and type wr");
        return false;
    }
    const PRESPsEndpointVersion version = {participant->property.protocolVersion, participant->property.vendorId,
                                           participant->property.productVersion};
    // Starts as a copy of the record with just the endpoint part cleared, so that fields outside
    // that part are equal from the start. A difference found below then comes from the property
    // and not from, say, the GUID.
    PRESPsServiceWriterRO candidate = *c.ro;
    memset(&candidate.endpoint, 0, sizeof(candidate.endpoint));
    const int32_t copied =
        c.writer ? PRESPsServiceWriterRO_copyFromProperty(&candidate.endpoint,
                                                          static_cast<const PRESPsWriterProperty *>(c.property),
                                                          &version, participant, &references, 1, c.worker)
                 : PRESPsServiceReaderRO_copyFromProperty(&candidate.endpoint,
                                                          static_cast<const PRESPsReaderProperty *>(c.property),
                                                          &version, participant, &references, 1, c.worker);
    // A failed copy says nothing about the policies, so the reason stays PRES_RETURN_ERROR; only a
    // completed comparison can report an immutable policy.
    if (!copied) return propertyChangeFail(c, PRES_RETURN_ERROR, c.writer ? "copyToWriterRO" : "copyToReaderRO");
    // The writer comparison takes the whole read-only record, the reader's only the endpoint part.
    const int32_t differs = c.writer ? PRESPsServiceWriterRO_compare(&candidate, c.ro)
                                     : PRESPsServiceReaderRO_compare(&candidate.endpoint, &c.ro->endpoint);
    if (differs != 0) {
        return propertyChangeFail(c, PRES_RETURN_IMMUTABLE_POLICY,
                                  c.writer ? "equal Writer immutable QoS policies"
                                           : "equal Reader immutable QoS policies");
    }
    return true;
}

/* Refusals that need no copy: before enabling, the flow controller
 * (writers) and the instance-state-consistency kind; the turbo-mode
 * property of the new list (writers). */
bool propertyChangeAllowed(PropertyChange &c) noexcept
{
    const DISCBuiltinEndpointParameter &parameter = propertyParameter(c);
    if (c.writer) {
        const auto *rw = static_cast<const PRESPsServiceWriterRW *>(c.row.rw);
        const auto *p = static_cast<const PRESPsWriterProperty *>(c.property);
        // Compared with the record as it stands, which is still the old one as the copy has not
        // run. The message is logged first, hence the null text in the return.
        if (!c.enabled && p->flowController != rw->settings.flowController) {
            PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, c.worker, SET_PROPERTY,
                                  PRES_LOG_PARTICIPANT_MODIFY_IMMUTABLE_PROPERTY_FAILURE_s, "pres psWriter");
            return propertyChangeFail(c, PRES_RETURN_IMMUTABLE_POLICY, nullptr);
        }
        if (!c.enabled && parameter.reliabilityQosPolicy.instanceStateConsistencyKind !=
                              rw->settings.reliabilityQosPolicy.instanceStateConsistencyKind) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, ORX_LOG_MODIFY_TEMPLATE, "%s",
                                       "Cannot update Instance State Consistency Kind QoS before enabling the entity");
            return propertyChangeFail(c, PRES_RETURN_IMMUTABLE_POLICY, nullptr);
        }
        int32_t turbo = 0;
        // The lookup is made only for its verdict. An object id ending in 0x02 is checked; one
        // ending in 0xC2 has bit 0x80 set and skips the check.
        if ((c.ro->guid.objectId & 0x80u) == 0 &&
            !PRESSequenceProperty_getBoolean(&parameter.propertyQosPolicy.value, &turbo, nullptr, PROPERTY_TURBO_MODE,
                                             0)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                       "Property '%s' does not have a boolean value\n", PROPERTY_TURBO_MODE);
            // No reason is set, so the caller sees the preset PRES_RETURN_ERROR and not an
            // immutable policy.
            return false;
        }
        return true;
    }
    const auto *rw = static_cast<const PRESPsServiceReaderRW *>(c.row.rw);
    if (parameter.reliabilityQosPolicy.instanceStateConsistencyKind !=
        rw->settings.reliabilityQosPolicy.instanceStateConsistencyKind) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, ORX_LOG_MODIFY_TEMPLATE, "%s",
                                   "Cannot update Instance State Consistency Kind QoS before enabling the entity");
        return propertyChangeFail(c, PRES_RETURN_IMMUTABLE_POLICY, nullptr);
    }
    return true;
}

/* The record's variable parts as they stood, to put back whole when the
 * change fails after buffers were taken. */
struct PropertyChangeSnapshot {
    PRESSequenceOctet userData;
    PRESSequenceProperty property;
    PRESSequenceEndpointGroup endpointGroups;
    PRESEntityNameQosPolicy name;
};

// Copies the four headers with their pointers, not the buffers behind them. A null pointer in the
// snapshot is the mark of a part that had no buffer before the change.
PropertyChangeSnapshot takeStorageSnapshot(const LocalEndpointStorage &s) noexcept
{
    return {*s.userData, *s.property, *s.endpointGroups, *s.name};
}

/* Gives back the buffers taken since the snapshot and restores it. */
void restoreStorageSnapshot(PRESPsService *service, bool writer, const LocalEndpointStorage &s,
                            const PropertyChangeSnapshot &before) noexcept
{
    PRESSequenceOctet userData = {};
    PRESSequenceProperty property = {};
    PRESSequenceEndpointGroup endpointGroups = {};
    PRESEntityNameQosPolicy name = {};
    // A part whose pointer was null in the snapshot can only have got its buffer since, so that
    // buffer is given back. A part that had one keeps it: with user data present before and a
    // property list new, only the list's buffer is released. The two names are judged one by one.
    if (before.userData.buffer == nullptr) userData = *s.userData;
    if (before.property.items == nullptr) property = *s.property;
    if (before.endpointGroups.items == nullptr) endpointGroups = *s.endpointGroups;
    if (before.name.name == nullptr) name.name = s.name->name;
    if (before.name.roleName == nullptr) name.roleName = s.name->roleName;
    // Release comes before the headers are put back, because the pointers to give back were read
    // from the record.
    releaseLocalEndpointStorage(service, writer, {&userData, &property, &endpointGroups, &name});
    *s.userData = before.userData;
    *s.property = before.property;
    *s.endpointGroups = before.endpointGroups;
    *s.name = before.name;
}

/* After an accepted copy: the buffers of parts the property no longer
 * carries go back to their pools (names the copy dropped are in given
 * up). */
void returnDroppedStorage(PropertyChange &c, const LocalEndpointStorage &s, const PRESEntityNameQosPolicy &givenUp,
                          const PRESSequenceEndpointGroup &groups) noexcept
{
    const DISCBuiltinEndpointParameter &parameter = propertyParameter(c);
    PRESSequenceOctet userData = {};
    PRESSequenceProperty property = {};
    PRESSequenceEndpointGroup endpointGroups = {};
    // The names were picked out before the copy, when the record still held their pointers; the
    // other three parts are still found in the record now.
    PRESEntityNameQosPolicy name = givenUp;
    // Only a part that is now empty and still owns a buffer is given up. A list that merely
    // shrinks, say from 5 entries to 2, keeps its buffer for later changes.
    if (parameter.userDataQosPolicy.length == 0 && s.userData->buffer != nullptr) {
        userData = *s.userData;
        // The record lets go of the buffer before it returns to its pool; otherwise the record
        // would go on pointing at storage another endpoint may be given.
        memset(s.userData, 0, sizeof(*s.userData));
    }
    if (parameter.propertyQosPolicy.value.length == 0 && s.property->items != nullptr) {
        property = *s.property;
        memset(s.property, 0, sizeof(*s.property));
    }
    // The groups are passed in separately because they lie in the availability policy of each
    // kind's property, not in the shared parameter.
    if (groups.length == 0 && s.endpointGroups->items != nullptr) {
        endpointGroups = *s.endpointGroups;
        memset(s.endpointGroups, 0, sizeof(*s.endpointGroups));
    }
    releaseLocalEndpointStorage(c.service, c.writer, {&userData, &property, &endpointGroups, &name});
}

/* Buffers, then the record copy; the record is as before on failure. */
bool propertyChangeCopy(PropertyChange &c) noexcept
{
    // Stays at this value if the buffers cannot be had, since only the record copy writes a closer
    // reason.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const DISCBuiltinEndpointParameter &parameter = propertyParameter(c);
    int32_t copied = 0;
    if (c.writer) {
        auto *rw = static_cast<PRESPsServiceWriterRW *>(c.row.rw);
        const auto *p = static_cast<const PRESPsWriterProperty *>(c.property);
        const auto *g = static_cast<const PRESPsServiceWriterGroupRW *>(c.group.rw);
        const LocalEndpointStorage s = writerStorageOf(rw->settings);
        const PropertyChangeSnapshot before = takeStorageSnapshot(s);
        // The related reader's GUID is saved here and put back after the copy, so a property
        // change does not alter that relation. The reader path does the same with its related
        // writer.
        const MIGRtpsGuid related = rw->relatedReaderGuid;
        PRESEntityNameQosPolicy givenUp = {};
        // Must be read before the copy, which may drop the record's pointer. A name the new
        // property still carries is not noted and so is not released.
        if (parameter.entityName.name == nullptr) givenUp.name = s.name->name;
        if (parameter.entityName.roleName == nullptr) givenUp.roleName = s.name->roleName;
        copied =
            takeLocalEndpointStorage(c.service, true, s, parameter,
                                     p->availabilityQosPolicy.requiredMatchedEndpointGroups, SET_PROPERTY, c.worker) &&
            PRESPsServiceWriterRW_copyFromProperty(&reason, rw, c.service, p, &g->presentation, &g->partition,
                                                   c.enabled ? 1 : 0, c.worker);
        if (!copied) {
            // Undoes both cases alike: some buffers taken and no copy, or all taken and the copy
            // refused.
            restoreStorageSnapshot(c.service, true, s, before);
            return propertyChangeFail(c, reason, "copyToWriterRW");
        }
        rw->relatedReaderGuid = related;
        returnDroppedStorage(c, s, givenUp, p->availabilityQosPolicy.requiredMatchedEndpointGroups);
        return true;
    }
    auto *rw = static_cast<PRESPsServiceReaderRW *>(c.row.rw);
    const auto *p = static_cast<const PRESPsReaderProperty *>(c.property);
    const auto *g = static_cast<const PRESPsServiceReaderGroupRW *>(c.group.rw);
    const LocalEndpointStorage s = readerStorageOf(rw->settings);
    const PropertyChangeSnapshot before = takeStorageSnapshot(s);
    const MIGRtpsGuid related = rw->relatedWriterGuid;
    PRESEntityNameQosPolicy givenUp = {};
    if (parameter.entityName.name == nullptr) givenUp.name = s.name->name;
    if (parameter.entityName.roleName == nullptr) givenUp.roleName = s.name->roleName;
    copied = takeLocalEndpointStorage(c.service, false, s, parameter,
                                      p->availabilityQosPolicy.requiredMatchedEndpointGroups, SET_PROPERTY, c.worker) &&
             PRESPsServiceReaderRW_copyFromProperty(&reason, rw, p, &g->presentation, &g->partition, c.enabled ? 1 : 0,
                                                    c.allowMulticastChange, c.worker);
    // Same undo as for writers, but the log names the reason, so the return below passes no text
    // of its own.
    if (!copied) {
        restoreStorageSnapshot(c.service, false, s, before);
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                   "service reader RW from property with failReason %s.", PRESFailReason_toStr(reason));
        return propertyChangeFail(c, reason, nullptr);
    }
    rw->relatedWriterGuid = related;
    returnDroppedStorage(c, s, givenUp, p->availabilityQosPolicy.requiredMatchedEndpointGroups);
    return true;
}

// Exact comparison of both words, without rounding: 1 s and 0 frac differs from 0 s and the
// largest frac. A change of one frac unit counts as a change.
bool propertyChangeSameTime(const ORXNtpTime &a, const ORXNtpTime &b) noexcept
{
    return a.sec == b.sec && a.frac == b.frac;
}

/* The monitored values' metric numbers (the classes are Monitoring.h's). */
const int32_t METRIC_DEADLINE = 11;
const int32_t METRIC_LATENCY_BUDGET = 12;
const int32_t METRIC_WRITER_LIFESPAN = 20;
const int32_t METRIC_WRITER_OWNERSHIP_STRENGTH = 23;
const int32_t METRIC_WRITER_PROPERTY = 26;
const int32_t METRIC_WRITER_USER_DATA = 21;
const int32_t METRIC_READER_PROPERTY = 25;
const int32_t METRIC_READER_USER_DATA = 19;

/* The monitored values a change alters, in the order they are pushed:
 * each with its metric and where the record holds it (the copy writes in
 * place, so the address then holds the new value). */
struct PropertyChangeMetrics {
    // Equals the six comparisons made for a writer; a reader makes four. A seventh metric needs a
    // larger value here, as metricIfChanged drops what does not fit.
    static constexpr int32_t CAPACITY = 6;
    int32_t count;
    int32_t metric[CAPACITY];
    // Addresses inside the open row, so they may be used only until the row is left.
    const void *value[CAPACITY];
};

void metricIfChanged(PropertyChangeMetrics &m, bool changed, int32_t metric, const void *value) noexcept
{
    // The capacity test keeps both arrays in bounds; an entry beyond it is left out without a log.
    if (!changed || m.count >= PropertyChangeMetrics::CAPACITY) return;
    m.metric[m.count] = metric;
    m.value[m.count] = value;
    ++m.count;
}

/* Compared only while the monitoring hook is set; before the copy. */
PropertyChangeMetrics propertyChangeMonitored(const PropertyChange &c) noexcept
{
    PropertyChangeMetrics m = {};
    // An empty list then makes the later push do nothing, even if a hook is set in between.
    if (PRESMonitoring_g_pushEventMetricToDdsFunction == nullptr) return m;
    const DISCBuiltinEndpointParameter &par = propertyParameter(c);
    if (c.writer) {
        const auto *rw = static_cast<const PRESPsServiceWriterRW *>(c.row.rw);
        const PRESPsPublicationParameter &p = static_cast<const PRESPsWriterProperty *>(c.property)->parameter;
        const PRESPsServiceWriterPropertyRW &s = rw->settings;
        // The comparison needs the old value, the push the new one, and one address serves both: a
        // deadline going from 5 s to 2 s is found to differ now and read as 2 s after the copy.
        metricIfChanged(m, !propertyChangeSameTime(s.deadline, par.deadlinePeriod), METRIC_DEADLINE, &s.deadline);
        // A writer's latency budget and lifespan are kept in the row itself, a reader's latency
        // budget in its settings; the addresses differ accordingly.
        metricIfChanged(m, !propertyChangeSameTime(rw->latencyBudget, par.latencyBudget), METRIC_LATENCY_BUDGET,
                        &rw->latencyBudget);
        metricIfChanged(m, !propertyChangeSameTime(rw->lifespanDuration, p.lifespan), METRIC_WRITER_LIFESPAN,
                        &rw->lifespanDuration);
        metricIfChanged(m, s.strength != p.strength, METRIC_WRITER_OWNERSHIP_STRENGTH, &s.strength);
        metricIfChanged(m, PRESPropertyQosPolicy_compare(&s.propertyQosPolicy, &par.propertyQosPolicy) != 0,
                        METRIC_WRITER_PROPERTY, &s.propertyQosPolicy);
        metricIfChanged(m, PRESSequenceOctet_compare(&s.userDataQosPolicy, &par.userDataQosPolicy) != 0,
                        METRIC_WRITER_USER_DATA, &s.userDataQosPolicy);
        return m;
    }
    const PRESPsServiceReaderPropertyRW &s = static_cast<const PRESPsServiceReaderRW *>(c.row.rw)->settings;
    metricIfChanged(m, !propertyChangeSameTime(s.deadline, par.deadlinePeriod), METRIC_DEADLINE, &s.deadline);
    metricIfChanged(m, !propertyChangeSameTime(s.latencyBudget, par.latencyBudget), METRIC_LATENCY_BUDGET,
                    &s.latencyBudget);
    metricIfChanged(m, PRESPropertyQosPolicy_compare(&s.propertyQosPolicy, &par.propertyQosPolicy) != 0,
                    METRIC_READER_PROPERTY, &s.propertyQosPolicy);
    metricIfChanged(m, PRESSequenceOctet_compare(&s.userDataQosPolicy, &par.userDataQosPolicy) != 0,
                    METRIC_READER_USER_DATA, &s.userDataQosPolicy);
    return m;
}

/* After an accepted copy: the hook is told each altered value. */
void propertyChangePushMetrics(const PropertyChange &c, const PropertyChangeMetrics &m) noexcept
{
    // Read once into a local, so the null test and the calls use the same function even if the
    // global changes meanwhile.
    const PRESMonitoringPushEventMetricFunction push = PRESMonitoring_g_pushEventMetricToDdsFunction;
    if (push == nullptr) return;
    const uint32_t entityClass = c.writer ? PRES_MONITORING_WRITER_CLASS_CODE : PRES_MONITORING_READER_CLASS_CODE;
    // Pushed in the order found, each with the endpoint object and its class code beside the
    // metric number.
    for (int32_t i = 0; i < m.count; ++i) push(m.value[i], c.endpoint, entityClass, m.metric[i]);
}

/* What an enabled endpoint was built from, remembered before the copy. */
struct PropertyChangeBefore {
    // The fields from here to lifespan, the assert period and the watermarks are filled for
    // writers only; they stay zero for a reader.
    ORXNtpTime minKeep;
    ORXNtpTime maxKeep;
    ORXNtpTime lifespan;
    ORXNtpTime deadline;
    ORXNtpTime assertPeriod;
    PRESLivelinessQosPolicy liveliness;
    PRESPsWriterWatermarks watermarks;
};

// Copies values, not addresses, because the record is overwritten in place: after
// propertyChangeCopy the old ones could not be found any more.
PropertyChangeBefore propertyChangeBeforeOf(const PropertyChange &c) noexcept
{
    PropertyChangeBefore b = {};
    if (!c.writer) {
        const auto *rw = static_cast<const PRESPsServiceReaderRW *>(c.row.rw);
        b.deadline = rw->settings.deadline;
        b.liveliness = rw->settings.livelinessQosPolicy;
        return b;
    }
    const auto *rw = static_cast<const PRESPsServiceWriterRW *>(c.row.rw);
    const PRESPsWriterProtocolSettings &p = rw->settings.reliableProtocol;
    b.minKeep = p.minSampleKeepDuration;
    b.maxKeep = p.maxSampleKeepDuration;
    b.lifespan = rw->lifespanDuration;
    b.deadline = rw->settings.deadline;
    b.assertPeriod = rw->settings.livelinessAssertPeriod;
    b.liveliness = rw->settings.livelinessQosPolicy;
    // Worked out from the settings still in force. The protocol update gets these old limits later
    // to compare with those of the new settings.
    PRESPsServiceWriterRW_computeSendWindowScaledLimits(rw, &b.watermarks.high, &b.watermarks.low, nullptr);
    return b;
}

/* An enabled writer's history and protocol writers take the change. */
bool propertyChangeWriterApply(PropertyChange &c, const PropertyChangeBefore &old,
                               PropertyChangeLiveliness &live) noexcept
{
    auto *rw = static_cast<PRESPsServiceWriterRW *>(c.row.rw);
    PRESWriterHistoryDriver *driver = rw->writerHistoryDriver;
    const PRESPsWriterProtocolSettings &now = rw->settings.reliableProtocol;
    // Asks whether the service is enabled, not the writer, so a writer that is not enabled but
    // already has a driver takes new keep durations as well. Equal durations are not handed on.
    if (driver != nullptr && c.service->core.enabled &&
        (!propertyChangeSameTime(now.minSampleKeepDuration, old.minKeep) ||
         !propertyChangeSameTime(now.maxSampleKeepDuration, old.maxKeep))) {
        PRESWriterHistoryDriver_setSampleKeepDuration(driver, &now.minSampleKeepDuration, &now.maxSampleKeepDuration,
                                                      c.worker);
    }
    // What follows concerns objects an enabled writer has; for another one the record alone
    // carries the change.
    if (!c.enabled) return true;
    const auto *p = static_cast<const PRESPsWriterProperty *>(c.property);
    // The old lifespan is passed by address, the new one is already in rw, so the callee can tell
    // whether it changed.
    PRESPsService_updateWriterHistorySettings(c.service, rw, &old.lifespan,
                                              &p->availabilityQosPolicy.requiredMatchedEndpointGroups, c.worker);
    // Filled after the copy, so the settings give the new values and old the former ones. It is
    // only noted here, since the minima are updated once the rows are left.
    live = {true,
            true,
            old.liveliness,
            rw->settings.livelinessQosPolicy,
            old.assertPeriod,
            rw->settings.livelinessAssertPeriod,
            PRESPsService_isLivelinessProtected(rw->settings.endpointSecurityAttributes.endpointMask) != 0};
    if (!propertyChangeSameTime(rw->settings.deadline, old.deadline)) {
        /* A failed hand-on is retried by the next walk over the endpoint's matches. */
        rw->deadlineChanged =
            PRESPsService_updateDeadline(c.service, rw, PRES_PS_DEADLINE_ENDPOINT_WRITER, c.worker) ? 0 : 1;
    }
    const int32_t anonymous = (c.ro->flags & PRES_PS_WRITER_FLAG_ANONYMOUS) != 0 ? 1 : 0;
    // The only step here whose result decides. The record already holds the new values, and a 0
    // ends the change without an announcement.
    return PRESPsService_updateWriterProtocol(c.service, rw, rw->handle.guid.objectId, anonymous, &old.watermarks,
                                              c.worker) != 0;
}

/* An enabled reader's queue, conditions and protocol readers take the
 * change; a reader of the 0x3C and 0x3D kinds only its queue. */
bool propertyChangeReaderApply(PropertyChange &c, const PropertyChangeBefore &old,
                               PropertyChangeLiveliness &live) noexcept
{
    // A reader that is not enabled has nothing further to adapt; the record copy was the whole
    // change.
    if (!c.enabled) return true;
    auto *rw = static_cast<PRESPsServiceReaderRW *>(c.row.rw);
    const uint32_t kindByte = rw->handle.guid.objectId & 0xFFu;
    // Such a reader, for example object id 0x1234563C, skips deadline, protocol, epoch and
    // liveliness.
    const bool queueOnly = kindByte == 0x3C || kindByte == 0x3D;
    if (!queueOnly && !propertyChangeSameTime(rw->settings.deadline, old.deadline)) {
        /* A failed hand-on is retried by the next walk over the endpoint's matches. */
        rw->deadlineChanged =
            PRESPsService_updateDeadline(c.service, rw, PRES_PS_DEADLINE_ENDPOINT_READER, c.worker) ? 0 : 1;
    }
    PRESPsService_updateReaderQueueSettings(c.service, rw, c.worker);
    if (queueOnly) return true;
    if (!PRESPsService_updateReaderProtocol(c.service, rw, c.worker)) return false;
    // Counted only when the listener will be told, and before the announcement is built, which
    // reads this record. The step comes after the protocol update, so a failure there leaves the
    // epoch as it was.
    if (c.notify) ++rw->settings.propertyChangeEpoch;
    // Readers assert nothing, so both assert periods are zero, and the reader branch of the minima
    // does not read them.
    const ORXNtpTime none = {0, 0};
    live = {true,
            false,
            old.liveliness,
            rw->settings.livelinessQosPolicy,
            none,
            none,
            PRESPsService_isLivelinessProtected(rw->settings.endpointSecurityAttributes.endpointMask) != 0};
    return true;
}

/* The service-wide liveliness minima follow the endpoint's liveliness
 * (record areas left); a failure is logged only. */
void propertyChangeLivelinessMinima(PRESPsService *service, const PropertyChangeLiveliness &l,
                                    VRAKWorker *worker) noexcept
{
    // Keeps the cleared default from being taken for a change to zero durations.
    if (!l.pending) return;
    if (l.writer) {
        // Old and new values are both needed: the old one may have been the service-wide minimum,
        // which then has to be found anew. The kind passed is the new one.
        if (!PRESPsService_updateWriterMinAssertPeriodOrLeaseDuration(
                service, &l.oldAssertPeriod, &l.newAssertPeriod, &l.oldLiveliness.leaseDuration,
                &l.newLiveliness.leaseDuration, l.newLiveliness.kind, l.livelinessProtected ? 1 : 0, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SET_PROPERTY, ORX_LOG_ANY_FAILURE_s,
                                  "updateWriterMinAssertPeriodOrLeaseDuration");
        }
        return;
    }
    if (!PRESPsService_updateReaderMinLeaseDuration(service, &l.oldLiveliness.leaseDuration,
                                                    &l.newLiveliness.leaseDuration, l.newLiveliness.kind,
                                                    l.livelinessProtected ? 1 : 0, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SET_PROPERTY, ORX_LOG_ANY_FAILURE_s,
                              "updateReaderMinLeaseDuration");
    }
}

/* The announcement of an enabled endpoint (not of the 0x3C and 0x3D
 * reader kinds), from its records as the change left them. */
bool propertyChangeAnnouncement(PropertyChange &c) noexcept
{
    const uint32_t kindByte = c.ro->guid.objectId & 0xFFu;
    // Success without an announcement; the entry point sees the null pointer and tells no one.
    if (!c.enabled || (!c.writer && (kindByte == 0x3C || kindByte == 0x3D))) return true;
    // Taken from the heap, as the structure holds both properties and three name buffers. It
    // belongs to the change record until the entry point takes it over.
    if (!ORXOsapiHeap_allocateStructure(&c.announcement, struct PRESPsEndpointAnnouncement)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, SET_PROPERTY, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   "announcement");
        return false;
    }
    // Runs last, so the areas hold the new values and, for a reader, the new epoch. If it fails,
    // the pointer stays set and the entry point still finalizes and frees it.
    return PRESPsService_buildEndpointAnnouncement(c.announcement, c.service, c.writer ? 1 : 0, c.ro, c.row.rw,
                                                   c.group.rw, PRESPsService_groupObjectIdOfEndpointRow(c.row.cursor),
                                                   SET_PROPERTY, c.worker) != 0;
}

// The order carries the rules: old values are taken before the copy, both refusal steps come
// before anything is written, and metrics are pushed only for a copy that was accepted.
bool propertyChangeSteps(PropertyChange &c, PropertyChangeLiveliness &live) noexcept
{
    if (!propertyChangeOpenRows(c)) return false;
    const PropertyChangeBefore before = propertyChangeBeforeOf(c);
    if (!propertyChangeSameIdentity(c) || !propertyChangeAllowed(c)) return false;
    // Stands between the refusals and the copy: earlier would be wasted on a refused change, later
    // would compare the new values with themselves.
    const PropertyChangeMetrics metrics = propertyChangeMonitored(c);
    if (!propertyChangeCopy(c)) return false;
    propertyChangePushMetrics(c, metrics);
    /* The record copy counted the accepted change (propertyChangeCount). */
    const bool applied =
        c.writer ? propertyChangeWriterApply(c, before, live) : propertyChangeReaderApply(c, before, live);
    // No announcement is built when a protocol update failed, and a failed build makes the call
    // fail too.
    return applied && propertyChangeAnnouncement(c);
}

} // namespace

int32_t PRESPsService_setLocalEndpointProperty(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                               void *endpoint, const void *property, int32_t notify,
                                               int32_t allowMulticastChange, struct VRAKWorker *worker) noexcept
{
    // Set before anything can fail, so each early exit reports at least a general error.
    setReason(failReason, PRES_RETURN_ERROR);
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    // Without the area nothing is touched and there is nothing to leave, hence the direct return;
    // after this point all paths run down to the leave.
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SET_PROPERTY, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    // The kind is not known yet, so the object id is read through the writer's type for readers as
    // well; the GUID must therefore sit at the same place in both. A null endpoint gives class 0
    // and is refused below.
    const int32_t cls =
        endpoint != nullptr
            ? PRESPsService_endpointClassOfObjectId(static_cast<const PRESPsWriter *>(endpoint)->guid.objectId)
            : 0;
    bool ok = false;
    bool announce = false;
    PRESPsEndpointAnnouncement *announcement = nullptr;
    // These locals are declared outside the inner block because they are used after the change
    // record, and with it the open rows, is gone.
    MIGRtpsGuid guid = {};
    VRAKWeakReference rowRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    uint16_t kindMask = 0;
    PropertyChangeLiveliness live = {};
    if (cls == 0 || property == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, SET_PROPERTY, ORX_LOG_PRECONDITION_FAILURE);
    } else {
        PropertyChange c = {service,
                            failReason,
                            endpoint,
                            property,
                            allowMulticastChange,
                            cls,
                            cls == PRES_PS_ENDPOINT_CLASS_WRITER,
                            false,
                            {},
                            {},
                            nullptr,
                            worker,
                            notify,
                            nullptr};
        ok = propertyChangeSteps(c, live);
        // Taken over whether or not the steps succeeded, so that a half-built announcement is
        // released below too.
        announcement = c.announcement;
        guid = *endpointGuid(cls, endpoint);
        rowRef = *endpointRef(cls, endpoint);
        const uint32_t kindByte = guid.objectId & 0xFFu;
        // Needs success, an enabled endpoint and a built announcement; a change to an endpoint
        // that is not enabled returns 1 without telling anyone.
        announce = ok && c.enabled && kindByte != 0x3C && kindByte != 0x3D && announcement != nullptr;
        kindMask = c.writer ? static_cast<const PRESPsWriterProperty *>(property)->endpointKindMask
                            : static_cast<const PRESPsReaderProperty *>(property)->endpointKindMask;
    }
    /* The record areas are left; the service's area still holds the
     * records the announcement points into. */
    if (ok) propertyChangeLivelinessMinima(service, live, worker);
    if (announce) {
        // With notify zero the listener is skipped, but the event that re-evaluates the matches is
        // still posted when bit 0 of the mask is set.
        PRESPsService_announceLocalEndpointChange(
            service, &guid, &rowRef, kindMask, "SET PROPERTY",
            PRESPsEndpointAnnouncement_property(announcement, cls == PRES_PS_ENDPOINT_CLASS_WRITER ? 1 : 0), notify,
            SET_PROPERTY, worker);
    }
    // Freed only after the listener has returned, since the property it was given lies inside this
    // structure.
    if (announcement != nullptr) {
        PRESPsEndpointAnnouncement_finalize(announcement);
        ORXOsapiHeap_freeStructure(announcement);
    }
    // A failure to leave is logged and does not change the result.
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SET_PROPERTY, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    /* An endpoint asserted as a remote endpoint of its own service is
     * asserted again with its new values, as enabling asserted it; a
     * failure is logged there and the change still holds. */
    if (announce && (kindMask & 1u) != 0)
        (void)PRESPsService_assertLocalEndpointAsRemote(service, failReason, endpoint, worker);
    // Reports the steps alone: failures in the minima, the event post or the renewed assertion do
    // not turn it into 0.
    return ok ? 1 : 0;
}
