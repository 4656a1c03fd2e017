/* Announcing the local endpoints of a topic again when its topic data
 * changes (PsTopicDataChange.h). */
#include "pres/psService/events/PsTopicDataChange.h"

#include <string.h>

#include "pres/participant/PartitionTable.h"
#include "pres/participant/Topic.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "pres/psService/events/PsLocalSelfAssertion.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

// Goes through the service's writer table and then its reader table, and for enabled endpoints
// whose topic reference equals the given one rebuilds a complete property on the stack and hands
// it to the endpoint configuration listener. One template, tdWalk, serves both tables;
// TdWriterKind and TdReaderKind supply its types, table numbers and copy functions. All four
// cursors are started before the first row is visited, so a failed start means that nothing is
// announced or posted. Within a row the order is fixed: enter the area, post the re-assertion,
// build the property, leave the area, call the listener.
const char *const TD_METHOD = "PRESPsService_notifyOfTopicDataChange";

/* The stack buffers a rebuilt property points into. */
struct TdBuffers {
    // The property keeps pointers into these arrays, so they must live until the listener returns.
    // tdWalk reuses them for the next row, which overwrites the strings of the one before.
    char topicName[256];
    char typeName[256];
    char partition[256];
};

/* What differs between the writer and the reader walk. */
struct TdWriterKind {
    using RO = PRESPsServiceWriterRO;
    using RW = PRESPsServiceWriterRW;
    using GroupRW = PRESPsServiceWriterGroupRW;
    using Property = PRESPsWriterProperty;
    // TABLE and GROUP_TABLE only pick the table name for log messages here. The cursors handed to
    // tdWalk must be opened on the same two tables.
    static constexpr int32_t TABLE = PRES_PS_SERVICE_TABLE_WRITER;
    static constexpr int32_t GROUP_TABLE = PRES_PS_SERVICE_TABLE_WRITER_GROUP;
    static constexpr const char *LABEL = "writer";
    // The writer handle is embedded in the row, so this is never null, unlike the reader's
    // pointer.
    static const PRESPsWriter *entity(const RW *rw) { return &rw->handle; }
    static const VRAKWeakReference *rowRef(const PRESPsWriter *w) { return &w->writerRef; }
    static const VRAKWeakReference *groupRef(const RW *rw)
    {
        // A null result is handled by tdCopyGroup like a reference that cannot be followed:
        // logged, and the endpoint is not announced.
        return rw->handle.group != nullptr ? &rw->handle.group->groupRef : nullptr;
    }
    static void initialize(Property *p) { PRESPsSrWriterProperty_initialize(p); }
    static bool copyRO(const RO *ro, Property *p, PRESParticipant *participant, VRAKWorker *worker)
    {
        return PRESPsServiceWriterRO_copyToProperty(&ro->endpoint, p, participant, 1, worker) != 0;
    }
    static bool copyRW(const RW *rw, const RO *ro, PRESPsService *service, Property *p, VRAKWorker *worker)
    {
        return PRESPsServiceWriterRW_copyToProperty(rw, ro, service, p, 1, worker) != 0;
    }
    // No writer is held back by its kind; the function exists so that tdWalk can ask both kinds
    // the same question.
    static bool announced(const MIGRtpsGuid &) { return true; }
};

// Offers the same names as TdWriterKind, so a member added to one must be added to the other for
// tdWalk to compile with both.
struct TdReaderKind {
    using RO = PRESPsServiceEndpointRO;
    using RW = PRESPsServiceReaderRW;
    using GroupRW = PRESPsServiceReaderGroupRW;
    using Property = PRESPsReaderProperty;
    static constexpr int32_t TABLE = PRES_PS_SERVICE_TABLE_READER;
    static constexpr int32_t GROUP_TABLE = PRES_PS_SERVICE_TABLE_READER_GROUP;
    static constexpr const char *LABEL = "reader";
    // May be null, so tdWalk tests it before reading the state, and tdPostReassertion is called
    // only after that test.
    static const PRESPsReader *entity(const RW *rw) { return rw->entity; }
    static const VRAKWeakReference *rowRef(const PRESPsReader *r) { return &r->readerRef; }
    static const VRAKWeakReference *groupRef(const RW *rw)
    {
        return rw->entity != nullptr && rw->entity->group != nullptr ? &rw->entity->group->groupRef : nullptr;
    }
    static void initialize(Property *p) { PRESPsSrReaderProperty_initialize(p); }
    static bool copyRO(const RO *ro, Property *p, PRESParticipant *participant, VRAKWorker *worker)
    {
        return PRESPsServiceReaderRO_copyToProperty(ro, p, participant, 1, worker) != 0;
    }
    static bool copyRW(const RW *rw, const RO *ro, PRESPsService *service, Property *p, VRAKWorker *worker)
    {
        return PRESPsServiceReaderRW_copyToProperty(rw, ro, service, p, 1, worker) != 0;
    }
    /* The kinds 0x3C and 0x3D are not announced. */
    static bool announced(const MIGRtpsGuid &guid)
    {
        // The kind is the low byte of the object id: 0x0000013C gives 0x3C and is held back,
        // 0x00000107 gives 0x07 and passes. A reader held back here also gets no re-assertion
        // event, as tdWalk tests this before both steps.
        const uint32_t kind = guid.objectId & 0xFFu;
        return kind != 0x3Cu && kind != 0x3Du;
    }
};

bool tdSameTopic(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    // Two references name the same topic record when manager and slot agree; nothing else in them
    // is compared.
    return a.manager == b.manager && a.slot == b.slot;
}

/* The group's data and partition into the property; false (logged) when
 * the group record cannot be read. */
template <typename K>
bool tdCopyGroup(PRESPsService *service, VRAKCursor *groupCursor, const typename K::RW *rw,
                 typename K::Property *property, TdBuffers *buffers, VRAKWorker *worker) noexcept
{
    const VRAKWeakReference *ref = K::groupRef(rw);
    const char *groupTable = PS_SERVICE_TABLE_NAMES[K::GROUP_TABLE];
    if (ref == nullptr || !VRAKCursor_gotoWeakReference(groupCursor, nullptr, ref)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, TD_METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, groupTable);
        return false;
    }
    // From here to VRAKCursor_finishReadWriteArea there is no return, so the group's area is left
    // even when copying the partition fails.
    auto *group = static_cast<typename K::GroupRW *>(VRAKCursor_modifyReadWriteArea(groupCursor, nullptr));
    if (group == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, TD_METHOD, ORX_LOG_GET_FAILURE_s, groupTable);
        return false;
    }
    DISCBuiltinEndpointParameter &common = property->parameter.common;
    common.groupDataQosPolicy = group->groupDataQosPolicy;
    bool ok = true;
    // Starting with an empty string makes a group without a partition reference come out below as
    // a null buffer of length 0.
    buffers->partition[0] = '\0';
    if (group->partition.manager != nullptr && group->partition.slot != VRAK_WEAK_REFERENCE_SLOT_NONE) {
        PRESPartitionDescriptor descriptor = {sizeof(buffers->partition), 0, buffers->partition};
        ok = PRESQosTable_copyPartitionString(service->core.participant, &descriptor, &group->partition, worker) != 0;
        // The failure is only noted in ok, because the group's area still has to be left before
        // returning.
        if (!ok) PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, TD_METHOD, ORX_LOG_GET_FAILURE_s, "partition");
    }
    VRAKCursor_finishReadWriteArea(groupCursor);
    // The stored length counts the terminator: "A,B" has strlen 3 and is stored as 4, while an
    // empty string is stored as 0 with a null buffer.
    const uint32_t length = (uint32_t)strlen(buffers->partition);
    common.partitionQosPolicy.buffer = length > 0 ? buffers->partition : nullptr;
    common.partitionQosPolicy.length = length > 0 ? length + 1 : 0;
    common.partitionQosPolicy.maximum = (int32_t)sizeof(buffers->partition);
    return ok;
}

/* A name into a 256-byte buffer; false when it is missing or too long. */
bool tdCopyName(char (&buffer)[256], const char *name) noexcept
{
    if (name == nullptr) return false;
    const size_t length = strlen(name);
    // The terminator needs a byte too: 255 characters fit, 256 are refused. A name is never cut
    // short, since a truncated one would announce a different topic or type.
    if (length >= sizeof(buffer)) return false;
    memcpy(buffer, name, length + 1);
    return true;
}

/* Rebuilds the property of the endpoint at the cursor (its RW area
 * entered); false (logged) when it cannot be. */
template <typename K>
bool tdBuildProperty(PRESPsService *service, VRAKCursor *groupCursor, const VRAKWeakReference *topicWR,
                     const typename K::RO *ro, const typename K::RW *rw, const PRESSequenceOctet *topicData,
                     typename K::Property *property, TdBuffers *buffers, VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    // The same property object serves row after row, so it is initialized again before the copies
    // fill it for this endpoint.
    K::initialize(property);
    DISCBuiltinEndpointParameter &common = property->parameter.common;
    const char *topic = nullptr;
    const char *type = nullptr;
    // The tests stop at the first failure, so a missing topic, a missing type and an overlong name
    // all end in the same message. The names are copied into the buffers so that the property does
    // not depend on the strings the lookup returned.
    if (!PRESParticipant_getTopicAndTypeFromWR(participant, &topic, nullptr, &type, nullptr, topicWR, worker) ||
        !tdCopyName(buffers->topicName, topic) || !tdCopyName(buffers->typeName, type)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, TD_METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   "topic strings");
        return false;
    }
    common.topic = buffers->topicName;
    common.typeName = buffers->typeName;
    if (!K::copyRO(ro, property, participant, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, TD_METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                   "%s RO to property", K::LABEL);
        return false;
    }
    if (!K::copyRW(rw, ro, service, property, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, TD_METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                   "%s RW to property", K::LABEL);
        return false;
    }
    // Assigned after the two record copies, so that the data passed by the caller replaces
    // whatever they may have put there. This is a plain structure assignment, so the property
    // shares the caller's octets.
    common.topicDataQosPolicy = *topicData;
    return tdCopyGroup<K>(service, groupCursor, rw, property, buffers, worker);
}

/* An endpoint asserted as a remote endpoint of its own service carries its
 * topic data there too: asserted again on an event, as the assertion
 * enters the service's area, which comes before the participant's (held
 * here) in the lock order. A failed post is logged; the change holds. */
template <typename K>
void tdPostReassertion(PRESPsService *service, const typename K::RW *rw, VRAKWorker *worker) noexcept
{
    // Endpoints that are not asserted as remote in their own service have nothing to refresh
    // there.
    if (rw->assertAsRemoteEndpoint == 0) return;
    const auto *entity = K::entity(rw);
    // The event gets the row's weak reference and the object id, not the row itself, because it is
    // handled after this area has been left.
    if (!PRESPsService_postTopicDataReassertEvent(service, K::rowRef(entity), entity->guid.objectId)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, TD_METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "topic data re-assertion event");
    }
}

/* Every enabled endpoint of the topic in one table: announced to listener
 * (may be null: none), re-asserted when asserted as remote. */
template <typename K>
void tdWalk(PRESPsService *service, VRAKCursor *cursor, VRAKCursor *groupCursor, const VRAKWeakReference *topicWR,
            const PRESSequenceOctet *topicData, PRESEndpointConfigListener *listener, VRAKWorker *worker) noexcept
{
    const char *table = PS_SERVICE_TABLE_NAMES[K::TABLE];
    /* On the stack: no heap memory for a notification. */
    typename K::Property property;
    TdBuffers buffers;
    // Going to the top only positions the cursor before the first record, so one step forward is
    // needed before a row can be read. An empty table fails that step and the body never runs.
    for (int32_t more = VRAKCursor_gotoTopFnc(cursor) && VRAKCursor_gotoNextFnc(cursor); more;
         more = VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<typename K::RW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, TD_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
            // Continuing still runs the loop's step, so one row that cannot be entered does not
            // stop the others.
            continue;
        }
        const auto *ro = static_cast<const typename K::RO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        const auto *entity = K::entity(rw);
        // announce and guid carry the outcome past the end of the area, where rw and entity may no
        // longer be read.
        bool announce = false;
        MIGRtpsGuid guid{};
        if (ro == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, TD_METHOD, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                                  table);
        } else if (entity != nullptr && entity->state == PRES_PS_ENTITY_STATE_ENABLED &&
                   tdSameTopic(entity->topicRef, *topicWR) && K::announced(entity->guid)) {
            guid = entity->guid;
            // Posted before the listener is looked at, so it happens without a listener and also
            // when the property cannot be rebuilt.
            tdPostReassertion<K>(service, rw, worker);
            // Without a listener the property is not built at all, which saves the group lookup
            // and the copies.
            announce = listener != nullptr && tdBuildProperty<K>(service, groupCursor, topicWR, ro, rw, topicData,
                                                                 &property, &buffers, worker);
        }
        // Also reached when the read-only area was missing or the row did not qualify, so an area
        // entered above is left before the next step.
        VRAKCursor_finishReadWriteArea(cursor);
        /* The listener runs with the endpoint's area left, so that
         * discovery may enter the record again. */
        if (announce) listener->onAfterLocalEndpointPropertyChanged(listener, &guid, &property, worker);
    }
}

/* Starts the worker's second cursor of table (the first may be in use by
 * the caller); null (logged) when it cannot be. */
VRAKCursor *tdStart(PRESPsService *service, int32_t table, int32_t index, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[table][index], &cursor, nullptr, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, TD_METHOD, VRAK_LOG_CURSOR_START_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[table]);
        return nullptr;
    }
    return cursor;
}

} // namespace

int32_t PRESPsService_notifyOfTopicDataChange(struct PRESPsService *service, const struct VRAKWeakReference *topicWR,
                                              const struct PRESSequenceOctet *topicData,
                                              struct VRAKWorker *worker) noexcept
{
    PRESEndpointConfigListener *listener = PRESPsService_getEndpointConfigListener(service);
    // A listener without this callback counts as none, which leaves tdWalk a single null test.
    if (listener != nullptr && listener->onAfterLocalEndpointPropertyChanged == nullptr) listener = nullptr;
    // The positions matter below: 0 and 1 are the endpoint tables, 2 and 3 their group tables in
    // the same order, so writers use cursors 0 and 2 and readers 1 and 3.
    const int32_t tables[4] = {PRES_PS_SERVICE_TABLE_WRITER, PRES_PS_SERVICE_TABLE_READER,
                               PRES_PS_SERVICE_TABLE_WRITER_GROUP, PRES_PS_SERVICE_TABLE_READER_GROUP};
    VRAKCursor *cursors[4] = {};
    int32_t started = 0;
    for (; started < 4; ++started) {
        const int32_t table = tables[started];
        // Index 1 is the second cursor. A table with only one cursor falls back to index 0.
        const int32_t index = PS_SERVICE_TABLE_CURSOR_COUNTS[table] > 1 ? 1 : 0;
        cursors[started] = tdStart(service, table, index, worker);
        // started then equals the number of cursors that did start, which the cleanup and the
        // result both rely on.
        if (cursors[started] == nullptr) break;
    }
    if (started == 4) {
        // The walks return nothing: rows that were skipped are logged but do not turn the result
        // into 0.
        tdWalk<TdWriterKind>(service, cursors[0], cursors[2], topicWR, topicData, listener, worker);
        tdWalk<TdReaderKind>(service, cursors[1], cursors[3], topicWR, topicData, listener, worker);
    }
    // Finishes only what was started, last first. If the third start failed, started is 2 and
    // cursors 1 and 0 are finished.
    for (int32_t i = started - 1; i >= 0; --i) VRAKCursor_finish(cursors[i]);
    return started == 4 ? 1 : 0;
}
