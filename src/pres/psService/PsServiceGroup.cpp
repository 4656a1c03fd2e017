/* Publishers and subscribers: their rows in "pres psWriterGroup" and
 * "pres psReaderGroup", created, enabled, given listeners and destroyed.
 *
 * A group's handle lives in its row's RW area (handle member) and the row
 * points at it (entity / group member). The row's exclusive area is the
 * one given at creation (else the service's); every endpoint row of the
 * group shares it. What a subscriber row owns (its ODBC connection group
 * and, with GROUP access scope, its per-worker sample iterator kind) is
 * released by destruction, or by the row's finalizer when the row goes
 * away otherwise (failed creation, shutdown).
 *
 * Locks: creation and destruction lock the group table (no service area);
 * enabling and destroying all endpoints take the service's area first;
 * setGroupListener takes only the group's area (through the group row,
 * then its endpoint rows, which share it).
 */
#include <string.h>

#include <initializer_list>

#include "clock/Clock.h"
#include "osapi/memory/Heap.h"
#include "osapi/hash/Hash.h"
#include "pres/participant/OdbcConnectionGroup.h"
#include "pres/eventThread/EventThread.h"
#include "event/activeGenerator/ActiveGenerator.h"
#include "osapi/thread/Thread.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/psService/records/PsGroupPropertyCopy.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace {

const char *const GROUP_CREATE = "PRESPsService_createGroup";
const char *const GROUP_ENABLE = "PRESPsService_enableGroup";
const char *const GROUP_DESTROY = "PRESPsService_destroyGroup";
const char *const DESTROY_ALL = "PRESPsService_destroyAllLocalEndpointsInGroup";
const char *const SET_LISTENER = "PRESPsService_setGroupListener";
const char *const GET_LISTENER = "PRESPsService_getGroupListener";

/* Event records of the group listener notifications. */
const int32_t NOTIFY_READER_GROUP_RECORD = PRES_PS_SERVICE_NOTIFY_READER_GROUP_RECORD;
const int32_t NOTIFY_WRITER_GROUP_RECORD = PRES_PS_SERVICE_NOTIFY_WRITER_GROUP_RECORD;

// Used when createGroup is called without settings. The fields follow the order settingsOfRow
// returns them in: the presentation, then groupSettingA = 1 and groupSettingB = 0. With
// groupSettingA non-zero, enabling such a group also enables the endpoints already created in it.
const PRESPsGroupSettings DEFAULT_SETTINGS = {{0, 0, 0, 1}, 1, 0};

// The list is 0x08 and 0x09 under each value of the two top bits (0x08, 0x48, 0x88, 0xC8 and
// likewise for 0x09), plus 0x3E. The argument is 32 bits wide and compared whole, so a complete
// object id such as 0x108 is refused although its low byte is in the list.
bool acceptedGroupByte(uint32_t b) noexcept
{
    switch (b) {
    case 0x08:
    case 0x09:
    case 0x48:
    case 0x49:
    case 0x88:
    case 0x89:
    case 0xC8:
    case 0xC9:
    case 0x3E: return true;
    default: return false;
    }
}

// Finds the kind of a handle from the object id in its GUID, and logs and returns 0 for a null
// handle or an id of no group kind. The handle is read through the publisher type whichever kind
// it is, so guid must stay at the same offset in PRESPsWriterGroup and PRESPsReaderGroup. Callers
// must stop on 0 before they use the kind to pick a table or a row type.
int32_t classify(const void *group, const char *method, VRAKWorker *worker) noexcept
{
    const int32_t kind =
        group != nullptr
            ? PRESPsService_groupKindOfObjectId(static_cast<const PRESPsWriterGroup *>(group)->guid.objectId)
            : 0;
    if (kind == 0) PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
    return kind;
}

const char *tableName(int32_t kind) noexcept { return PS_SERVICE_TABLE_NAMES[groupTableOfKind(kind)]; }

/* The user-object place in a row: the first multiple of the alignment not
 * below the fixed record. */
void *userObjectOf(void *rw, size_t fixedSize, const PRESPsServiceUserObject &u) noexcept
{
    // Null means that no user object is configured. Otherwise the offset is rounded up by integer
    // division: a fixed record of 100 bytes with alignment 16 gives (100 + 15) / 16 * 16 = 112,
    // and one of 96 bytes stays at 96. An alignment of zero or less counts as 1. The fixed size
    // must be that of the same row type the table was laid out for.
    if (u.size <= 0) return nullptr;
    const size_t alignment = u.alignment > 0 ? static_cast<size_t>(u.alignment) : 1;
    return static_cast<char *>(rw) + (fixedSize + alignment - 1) / alignment * alignment;
}

/* The group's start of life in its row: the handle and what the settings
 * give. */
struct GroupCreation {
    PRESPsService *service;
    int32_t kind;
    // Zero until createGroup has drawn a unique id. It is also the key under which the row is
    // inserted, so it must be set before insertGroupRow runs.
    uint32_t objectId;
    const PRESPsGroupSettings *settings;
    void *listener;
    int32_t listenerMask;
    // Not null once createGroup has filled the structure: a caller without an area of its own gets
    // the service's.
    VRAKExclusiveArea *ea;
    // Written by the insertion of the row and then copied into the handle as groupRef, through
    // which later calls find the row again.
    VRAKWeakReference ref;
    VRAKWorker *worker;
    /* The whole publisher or subscriber property (PsGroupPropertyCopy.h), or
     * null: settings then give the presentation and the group settings. */
    const void *property;
    /* The property's partition, registered before the tables are locked
     * (the partition table ranks above them); the row takes it over. */
    VRAKWeakReference *partition;
};

/* The group's presentation and settings: from the whole property when the
 * caller gave one (with its storage, partition, group data and name), else
 * from the settings. */
bool takeGroupProperty(const GroupCreation &c, PRESPsServiceWriterGroupRW *rw) noexcept
{
    // The property pointer is untyped and its real type follows from the group kind. This overload
    // is reached through fillPublisher only, which is what makes the cast to the writer type
    // right; the reader overload relies on fillSubscriber in the same way.
    const auto *property = static_cast<const PRESPsWriterGroupProperty *>(c.property);
    if (property == nullptr) {
        rw->groupSettingA = c.settings->groupSettingA;
        rw->groupSettingB = c.settings->groupSettingB;
        rw->presentation = c.settings->presentation;
        return true;
    }
    // The reference moves to the row before anything below can fail, and the caller's copy is
    // reset in the same step. From here on the row's finalizer releases it, while
    // createGroupFromProperty sees an empty reference and leaves it alone. Moving it later would
    // leave a failed copy with an unclear owner.
    rw->partition = *c.partition;
    *c.partition = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Storage comes first because the copy writes into it. If either call fails the row is only
    // partly filled, which is allowed: insertGroupRow then removes it and the finalizer gives back
    // the property's parts.
    return PRESPsServiceWriterGroupRW_initializePropertyStorage(rw, c.service, property, c.worker) &&
           PRESPsServiceWriterGroupRW_copyFromProperty(nullptr, rw, c.service, property, 0, c.worker);
}

bool takeGroupProperty(const GroupCreation &c, PRESPsServiceReaderGroupRW *rw) noexcept
{
    const auto *property = static_cast<const PRESPsReaderGroupProperty *>(c.property);
    if (property == nullptr) {
        rw->groupSettingA = c.settings->groupSettingA;
        rw->groupSettingB = c.settings->groupSettingB;
        rw->presentation = c.settings->presentation;
        return true;
    }
    // Same handover as for a publisher: the row owns the partition reference from this point, also
    // when one of the two calls below fails.
    rw->partition = *c.partition;
    *c.partition = VRAK_WEAK_REFERENCE_INITIALIZER;
    return PRESPsServiceReaderGroupRW_initializePropertyStorage(rw, c.service, property, c.worker) &&
           PRESPsServiceReaderGroupRW_copyFromProperty(nullptr, rw, c.service, property, 0, c.worker);
}

/* The publisher's digest: MD5 of its GUID and the times of the facade's
 * participant and timestamp clocks (16 bytes each: seconds as 64 bits,
 * fraction, 4 zero bytes). */
bool computeDigest(const GroupCreation &c, PRESPsServiceWriterGroupRW *rw) noexcept
{
    // Layout: bytes 0 to 15 hold the GUID, 16 to 31 the participant clock and 32 to 47 the
    // timestamp clock. Within a clock's part the seconds start at its first byte and the fraction
    // 8 bytes on, so for the second clock they lie at 32 and 40. The buffer is cleared first
    // because bytes 28 to 31 and 44 to 47 are not written later, and stray stack bytes there would
    // go into the digest.
    uint8_t input[48];
    memset(input, 0, sizeof(input));
    memcpy(input, &rw->handle.guid, sizeof(rw->handle.guid));
    const COMMENDFacade *facade = c.service->core.facade;
    ORXClock *clocks[2] = {facade != nullptr ? facade->participantClock : nullptr,
                           facade != nullptr ? facade->timestampClock : nullptr};
    for (int32_t i = 0; i < 2; ++i) {
        ORXNtpTime now = {0, 0};
        // A clock that does not exist counts as time zero and is no error; one that exists but
        // cannot be read fails the creation. Without a facade both times are therefore zero and
        // the digest depends on the GUID alone.
        if (clocks[i] != nullptr && !ORXClock_getTime(clocks[i], &now)) return false;
        // Widened to 64 bits before it is copied, so that the 8 bytes taken by memcpy all belong
        // to the value and the sign is kept.
        const int64_t sec = now.sec;
        memcpy(input + 16 + 16 * i, &sec, sizeof(sec));
        memcpy(input + 24 + 16 * i, &now.frac, sizeof(now.frac));
    }
    ORXOsapiMD5State state;
    ORXOsapiMD5State_start(&state);
    ORXOsapiMD5State_update(&state, input, sizeof(input));
    ORXOsapiMD5State_finish(&state, rw->digest);
    return true;
}

/* The security plug-ins' adjustment, in place, under the "Security" log
 * category. */
bool adjustDigest(const GroupCreation &c, PRESPsServiceWriterGroupRW *rw) noexcept
{
    const SecurityStepCategory category(c.worker);
    // The call reads the row's digest and writes to this separate buffer, so input and output do
    // not overlap, and the row keeps its old digest when the adjustment fails.
    uint8_t adjusted[16];
    memcpy(adjusted, rw->digest, sizeof(adjusted));
    if (!PRESPsService_adjustGroupDigest(c.service, adjusted, rw->digest, c.worker)) return false;
    memcpy(rw->digest, adjusted, sizeof(adjusted));
    return true;
}

bool fillPublisher(const GroupCreation &c, PRESPsServiceWriterGroupRW *rw) noexcept
{
    PRESPsServiceCore &core = c.service->core;
    PRESPsWriterGroup &h = rw->handle;
    h.serviceOperations = &core.participantOperations;
    // The first three parts come from the participant, so the groups of one participant differ in
    // the object id alone. The digest is computed from this GUID, which must therefore be filled
    // in before computeDigest runs.
    h.guid = {core.participant->guid.hostId, core.participant->guid.appId, core.participant->guid.instanceId,
              c.objectId};
    h.participant = core.participant;
    h.groupRef = c.ref;
    h.service = c.service;
    h.exclusiveArea = c.ea;
    h.eventGenerator = c.service->facadeEventGenerator;
    h.userObject = userObjectOf(rw, sizeof(*rw), core.property.writerGroupUserObject);
    if (PRESStatusCondition_initialize(&h.statusCondition, c.ea, c.worker) != PRES_RETURN_OK) return false;
    // Set only after the status condition has been initialized. The row's finalizer takes a null
    // entity to mean that there is no usable handle, and then skips the finalize hook and the
    // wiping of the handle; the steps after this line can fail and leave both to it.
    rw->entity = &h;
    if (!takeGroupProperty(c, rw)) return false;
    // The handle and the row keep their own copies of parts of the presentation. Whoever changes
    // the presentation later must update them together, as PRESPsService_setGroupProperty does.
    h.accessScope = rw->presentation.accessScope;
    rw->coherentAccess = rw->presentation.coherentAccess;
    rw->groupListener = static_cast<PRESPsWriterListener *>(c.listener);
    rw->groupListenerMask = c.listenerMask;
    if (!computeDigest(c, rw)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, GROUP_CREATE, ORX_LOG_GET_FAILURE_s, "clock time");
        return false;
    }
    // Runs after computeDigest because it works on the finished digest. With full security off,
    // the plain MD5 value stays in the row.
    if (PRESParticipant_isFullSecurityEnabled(core.participant) && !adjustDigest(c, rw)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, GROUP_CREATE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "adjusted local participant key");
        return false;
    }
    return true;
}

bool fillSubscriber(const GroupCreation &c, PRESPsServiceReaderGroupRW *rw) noexcept
{
    PRESPsServiceCore &core = c.service->core;
    PRESPsReaderGroup &h = rw->handle;
    h.serviceOperations = &core.participantOperations;
    h.guid = {core.participant->guid.hostId, core.participant->guid.appId, core.participant->guid.instanceId,
              c.objectId};
    h.participant = core.participant;
    h.groupRef = c.ref;
    h.service = c.service;
    h.userObject = userObjectOf(rw, sizeof(*rw), core.property.readerGroupUserObject);
    if (PRESStatusCondition_initialize(&h.statusCondition, c.ea, c.worker) != PRES_RETURN_OK) return false;
    // As for a publisher, this pointer tells the finalizer that the handle was set up. A failure
    // before this line leaves it null, and the finalize hook is not called for a user object whose
    // group never came to life.
    rw->group = &h;
    if (!takeGroupProperty(c, rw)) return false;
    h.accessScope = rw->presentation.accessScope;
    h.accessOrdered = rw->presentation.orderedAccess;
    rw->groupListener = static_cast<PRESPsReaderListener *>(c.listener);
    rw->groupListenerMask = c.listenerMask;
    rw->odbcConnectionGroup = nullptr; /* with its first durable reader (PsReaderQueueCreate.cpp) */
    PRESReaderQueueGroupSampleList_initialize(&rw->sampleList);
    // Scopes are compared by order, so GROUP and any value above it get an iterator object per
    // worker. Below GROUP both sampleIteratorKind and the handle's sampleList stay null from the
    // clearing of the row. PRESPsService_setGroupProperty refuses to cross this border later,
    // since the iterator kind is made only here.
    if (rw->presentation.accessScope >= PRES_PS_ACCESS_SCOPE_GROUP) {
        rw->sampleIteratorKind =
            VRAKWorkerFactory_createObjectPerWorker(core.workerFactory, "PRESPsReaderQueueGroupSampleIterator",
                                                    PRESPsReaderQueueGroupSampleIterator_createForWorker, nullptr,
                                                    PRESPsReaderQueueGroupSampleIterator_destroyForWorker, nullptr);
        if (rw->sampleIteratorKind == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, GROUP_CREATE, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
            return false;
        }
        // The list and the handle are connected only after the iterator kind exists, so a handle
        // with a non-null sampleList has a list with an iterator kind. releaseSubscriberRow undoes
        // all three links together.
        rw->sampleList.iteratorKind = rw->sampleIteratorKind;
        h.sampleList = &rw->sampleList;
    }
    return true;
}

/* What a subscriber row owns; safe on a half-built row and to repeat. */
void releaseSubscriberRow(PRESPsService *service, PRESPsServiceReaderGroupRW *rw, VRAKWorker *worker) noexcept
{
    // Each pointer is cleared after its object is released. Destruction calls this first and the
    // finalizer calls it again when the record is removed; the second call then finds nulls and
    // does nothing.
    if (rw->odbcConnectionGroup != nullptr) PRESOdbcDatabaseConnectionGroup_delete(rw->odbcConnectionGroup);
    rw->odbcConnectionGroup = nullptr;
    if (rw->sampleIteratorKind != nullptr) {
        VRAKWorkerFactory_destroyObjectPerWorker(service->core.workerFactory, rw->sampleIteratorKind, worker);
    }
    rw->sampleIteratorKind = nullptr;
    rw->sampleList.iteratorKind = nullptr;
    rw->handle.sampleList = nullptr;
}

// Returns a reference, so that the same function serves the limit test in createGroup, the
// increment on insertion and the decrement on destruction. Any kind other than publisher is
// counted as a subscriber.
int32_t &userGroupCount(PRESPsService *service, int32_t kind) noexcept
{
    return kind == PRES_PS_GROUP_KIND_PUBLISHER ? service->core.userPublisherCount : service->core.userSubscriberCount;
}

int32_t groupMaximum(PRESPsService *service, int32_t kind) noexcept
{
    return kind == PRES_PS_GROUP_KIND_PUBLISHER ? service->core.property.writerGroup.maximal
                                                : service->core.property.readerGroup.maximal;
}

/* Inserts and fills the row; on failure the row is removed again (its
 * finalizer releases what it holds) and the user count is as before. */
void *insertGroupRow(GroupCreation &c, ScopedCursor &cursor) noexcept
{
    const char *table = tableName(c.kind);
    int32_t exists = 0;
    // One call inserts the record under its key, fills in c.ref and opens the row's RW area under
    // c.ea. An id that is already present is reported through exists; the row then belongs to
    // another group and must be neither cleared nor removed.
    void *rw =
        VRAKCursor_assertAndModifyReadWriteArea(cursor.cursor, nullptr, &exists, &c.ref, &c.objectId, nullptr, c.ea);
    if (rw == nullptr || exists) {
        // cursor.rw is not set yet at this point, so the area that was opened on the existing row
        // is finished directly on the cursor.
        if (rw != nullptr) VRAKCursor_finishReadWriteArea(cursor.cursor);
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, GROUP_CREATE, ORX_LOG_ASSERT_FAILURE_s, table);
        return nullptr;
    }
    cursor.rw = rw;
    const bool publisher = c.kind == PRES_PS_GROUP_KIND_PUBLISHER;
    // The area is cleared before filling because the clean-up relies on it: the finalizer and
    // releaseSubscriberRow read null pointers as "nothing to release". A filling step that fails
    // early would otherwise leave them random values to free.
    memset(rw, 0, publisher ? sizeof(PRESPsServiceWriterGroupRW) : sizeof(PRESPsServiceReaderGroupRW));
    const bool user = PRESPsService_isUserEntity(c.objectId) != 0;
    const bool filled = publisher ? fillPublisher(c, static_cast<PRESPsServiceWriterGroupRW *>(rw))
                                  : fillSubscriber(c, static_cast<PRESPsServiceReaderGroupRW *>(rw));
    if (filled) {
        // Counted only after the row is completely filled, so the failure path below has no count
        // to take back. The test is made on the full object id, and destruction repeats it on the
        // same id, which keeps increments and decrements in step.
        if (user) ++userGroupCount(c.service, c.kind);
        // The handle given to the caller is a member of the row itself and not a separate
        // allocation. It lives as long as the row does, and removing the row ends it.
        void *handle = publisher ? static_cast<void *>(&static_cast<PRESPsServiceWriterGroupRW *>(rw)->handle)
                                 : static_cast<void *>(&static_cast<PRESPsServiceReaderGroupRW *>(rw)->handle);
        cursor.close();
        return handle;
    }
    // The RW area is closed before the record is removed, the same order that
    // PRESPsService_destroyGroupWithCursor keeps. The cursor still stands on the record, so no new
    // search is needed.
    cursor.close();
    if (!VRAKCursor_removeRecord(cursor.cursor, nullptr, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, GROUP_CREATE, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                              table);
    }
    return nullptr;
}

/* ---- Rows reached through a handle ---------------------------------------------------------- */

/* Opens the group's row through its handle: cursor started (and its
 * table locked when asked), positioned, RW area open. */
bool openGroupRow(ScopedCursor &c, PRESPsService *service, int32_t kind, const void *group, int32_t handle, bool lock,
                  const char *method, VRAKWorker *worker) noexcept
{
    const char *table = tableName(kind);
    if (!c.start(service, groupTableOfKind(kind), handle, lock, method, worker)) return false;
    if (!VRAKCursor_gotoWeakReference(c.cursor, nullptr, groupRef(kind, group))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        return false;
    }
    if (c.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, table);
        return false;
    }
    return true;
}

/* The cookie: the group row's weak reference and the new listener's mask. */
bool postGroupListenerEvent(PRESPsService *service, int32_t kind, const void *group, int32_t listenerMask) noexcept
{
    // Each kind has its own event record, whose handler must expect the cookie of that kind; the
    // weak reference posted here points into the matching group table.
    const int32_t record =
        kind == PRES_PS_GROUP_KIND_PUBLISHER ? NOTIFY_WRITER_GROUP_RECORD : NOTIFY_READER_GROUP_RECORD;
    return PRESPsService_postNotifyEvent(service, record, groupRef(kind, group), static_cast<uint32_t>(listenerMask),
                                         groupGuid(kind, group)->objectId, "SET GROUP LISTENER") != 0;
}

/* Runs step with the service's area held; the area is always left. */
template <typename Step>
int32_t underServiceArea(PRESPsService *service, const char *method, VRAKWorker *worker, Step step) noexcept
{
    // Every cursor the step opens is local to it, so rows and table locks are given back before
    // the area is left. That keeps the order of area first and table second, and its reverse on
    // the way out.
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    const int32_t result = step();
    // A failure to leave is logged but does not change the result: the step has already done its
    // work, and reporting failure would suggest that nothing had changed.
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return result;
}

} // namespace

/* ---- Slots --------------------------------------------------------------------------------------- */

namespace {

void *createGroup(PRESPsService *service, PRESReturnCode_t *failReason, uint32_t kindByte,
                  const PRESPsGroupSettings *settings, const void *property, VRAKWeakReference *partition,
                  void *listener, int32_t listenerMask, VRAKExclusiveArea *ea, VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    if (!acceptedGroupByte(kindByte)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, GROUP_CREATE, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    // Object id and weak reference start out empty here; the first is drawn below and the second
    // is filled in by the insertion. The default settings are put in also when a whole property is
    // given, but takeGroupProperty does not read them in that case.
    GroupCreation c = {service,
                       PRESPsService_groupKindOfObjectId(kindByte),
                       0,
                       settings != nullptr ? settings : &DEFAULT_SETTINGS,
                       listener,
                       listenerMask,
                       ea != nullptr ? ea : service->core.serviceExclusiveArea,
                       VRAK_WEAK_REFERENCE_INITIALIZER,
                       worker,
                       property,
                       partition};
    const bool publisher = c.kind == PRES_PS_GROUP_KIND_PUBLISHER;
    ScopedCursor cursor;
    // The table is locked before the count is read and stays locked until the row is in. Two
    // creations at the same time therefore cannot both see the last free place and go over the
    // maximum.
    if (!cursor.start(service, groupTableOfKind(c.kind), GROUP_HANDLE_OPERATION, true, GROUP_CREATE, worker))
        return nullptr;
    const int32_t maximum = groupMaximum(service, c.kind);
    // A negative maximum means no limit. Among the accepted bytes only 0x08 and 0x09 are below 60,
    // so the others are created regardless of the maximum. With a maximum of 2 and two groups
    // counted, a third creation with 0x08 fails, while one with 0x48 passes this test.
    if (kindByte < 60 && maximum >= 0 && userGroupCount(service, c.kind) >= maximum) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GROUP_CREATE, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                              tableName(c.kind), maximum);
        return nullptr;
    }
    const MIGRtpsGuid &p = service->core.participant->guid;
    const MIGRtpsGuidPrefix prefix = {p.hostId, p.appId, p.instanceId};
    c.objectId = PRESPsService_getUniqueObjectId(service, kindByte, service->core.property.writerLocatorFilterMax,
                                                 &prefix, &service->core.keyGenerator, worker);
    // Zero is the failure value of the id generator. It must not reach the insertion, where it
    // would be used as a key.
    if (c.objectId == 0) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GROUP_CREATE, ORX_LOG_GET_FAILURE_s,
                              publisher ? "unique Publisher object ID" : "unique Subscriber object ID");
        return nullptr;
    }
    void *handle = insertGroupRow(c, cursor);
    if (handle != nullptr) {
        if (publisher)
            static_cast<PRESPsWriterGroup *>(handle)->state = 0;
        else
            static_cast<PRESPsReaderGroup *>(handle)->state = 0;
    }
    return handle;
}

} // namespace

void *PRESPsService_createGroup(struct PRESPsService *service, PRESReturnCode_t *failReason, int32_t *,
                                uint32_t kindByte, const struct PRESPsGroupSettings *settings, void *listener,
                                int32_t listenerMask, struct VRAKExclusiveArea *ea, struct VRAKWorker *worker) noexcept
{
    return createGroup(service, failReason, kindByte, settings, nullptr, nullptr, listener, listenerMask, ea, worker);
}

void *PRESPsService_createGroupFromProperty(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                            uint32_t kindByte, const void *property, void *listener,
                                            int32_t listenerMask, struct VRAKExclusiveArea *ea,
                                            struct VRAKWorker *worker) noexcept
{
    if (property == nullptr) {
        setReason(failReason, PRES_RETURN_BAD_PARAMETER);
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GROUP_CREATE, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    const int32_t kind = PRESPsService_groupKindOfObjectId(kindByte);
    // Without a kind it is not known which property type the pointer has, and so not where its
    // partition lies. Nothing is read or registered in that case.
    if (kind == 0)
        return createGroup(service, failReason, kindByte, nullptr, property, nullptr, listener, 0, ea, worker);
    const PRESPartitionDescriptor *given = kind == PRES_PS_GROUP_KIND_PUBLISHER
                                               ? &static_cast<const PRESPsWriterGroupProperty *>(property)->partition
                                               : &static_cast<const PRESPsReaderGroupProperty *>(property)->partition;
    PRESParticipant *participant = service->core.participant;
    VRAKWeakReference partition = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Done before createGroup takes the group table's lock, because the partition table comes
    // earlier in the lock order. The registration is therefore made even when the creation then
    // fails, and has to be undone below.
    if (!PRESQosTable_copyPartitionFromProperty(participant, &partition, nullptr, given, worker)) {
        setReason(failReason, PRES_RETURN_ERROR);
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GROUP_CREATE, ORX_LOG_ANY_FAILURE_s, "partition");
        return nullptr;
    }
    // takeGroupProperty resets this local reference when the row takes it over. A manager that is
    // still set afterwards shows that creation stopped before that point, for example at the
    // maximum count, and the reference is then released here. Either the row or this function
    // gives it back, not both.
    void *group =
        createGroup(service, failReason, kindByte, nullptr, property, &partition, listener, listenerMask, ea, worker);
    /* Not taken over by a row (the row's finalizer released it otherwise). */
    if (partition.manager != nullptr) (void)PRESQosTable_removePartition(participant, &partition, worker);
    return group;
}

int32_t PRESPsService_enableGroup(struct PRESPsService *service, PRESReturnCode_t *failReason, void *group,
                                  struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    // The service's area is entered before the group table is locked. Enabling the group can go on
    // to enable endpoints, and taking the area after the table lock would turn the order round
    // against other callers and could deadlock.
    return underServiceArea(service, GROUP_ENABLE, worker, [&]() -> int32_t {
        const int32_t kind = classify(group, GROUP_ENABLE, worker);
        if (kind == 0) return 0;
        ScopedCursor c;
        if (!c.start(service, groupTableOfKind(kind), GROUP_HANDLE_OPERATION, true, GROUP_ENABLE, worker)) return 0;
        // Only positions the cursor and leaves the RW area closed, unlike openGroupRow, because
        // enableGroupWithCursor opens and finishes the area itself.
        if (!VRAKCursor_gotoWeakReference(c.cursor, nullptr, groupRef(kind, group))) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GROUP_ENABLE, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                                  tableName(kind));
            return 0;
        }
        if (!PRESPsService_enableGroupWithCursor(service, failReason, c.cursor, kind, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GROUP_ENABLE, ORX_LOG_ANY_FAILURE_s,
                                  "enableGroupWithCursor");
            return 0;
        }
        return 1;
    });
}

int32_t PRESPsService_destroyGroup(struct PRESPsService *service, PRESReturnCode_t *failReason, void *group,
                                   struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    const int32_t kind = classify(group, GROUP_DESTROY, worker);
    if (kind == 0) return 0;
    ScopedCursor c;
    if (!openGroupRow(c, service, kind, group, GROUP_HANDLE_OPERATION, true, GROUP_DESTROY, worker)) return 0;
    // Opening the row proves that the handle still leads to one. The area is then closed again,
    // because the with-cursor step opens it itself, while position and table lock stay with the
    // cursor. The lock must last through the whole step, which leaves the group's area while it
    // waits for event threads.
    c.close();
    if (!PRESPsService_destroyGroupWithCursor(service, failReason, c.cursor, kind, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, GROUP_DESTROY, ORX_LOG_DESTRUCTION_FAILURE_s, "group");
        return 0;
    }
    return 1;
}

int32_t PRESPsService_destroyAllLocalEndpointsInGroup(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                      void *group, struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    return underServiceArea(service, DESTROY_ALL, worker, [&]() -> int32_t {
        const int32_t kind = classify(group, DESTROY_ALL, worker);
        if (kind == 0) return 0;
        ScopedCursor c;
        if (!openGroupRow(c, service, kind, group, GROUP_HANDLE_OPERATION, true, DESTROY_ALL, worker)) return 0;
        // Closes the group's row so that its area is not held during the walk and the
        // destructions. The cursor keeps its position, from which the with-cursor step reads the
        // group's key.
        c.close();
        if (!PRESPsService_destroyAllLocalEndpointsInGroupWithCursor(service, failReason, c.cursor, kind, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, DESTROY_ALL, ORX_LOG_ANY_FAILURE_s,
                                  "destroyAllLocalEndpointsInGroupWithCursor");
            return 0;
        }
        return 1;
    });
}

int32_t PRESPsService_setGroupListener(struct PRESPsService *service, PRESReturnCode_t *failReason, void *group,
                                       void *listener, int32_t listenerMask, struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    const int32_t kind = classify(group, SET_LISTENER, worker);
    if (kind == 0) return 0;
    ScopedCursor c;
    // Opened without the table lock: the group's area is enough, since the group row and its
    // endpoint rows are all guarded by it.
    if (!openGroupRow(c, service, kind, group, GROUP_HANDLE_OPERATION, false, SET_LISTENER, worker)) return 0;
    const bool publisher = kind == PRES_PS_GROUP_KIND_PUBLISHER;
    if (publisher) {
        auto *rw = static_cast<PRESPsServiceWriterGroupRW *>(c.rw);
        rw->groupListener = static_cast<PRESPsWriterListener *>(listener);
        rw->groupListenerMask = listenerMask;
    } else {
        auto *rw = static_cast<PRESPsServiceReaderGroupRW *>(c.rw);
        rw->groupListener = static_cast<PRESPsReaderListener *>(listener);
        rw->groupListenerMask = listenerMask;
    }
    /* The endpoint rows share the group row's area, held here. */
    const bool copied =
        forEachEndpointOfGroup(service, kind, groupGuid(kind, group)->objectId, ENDPOINT_HANDLE_GROUP_WALK,
                               SET_LISTENER, worker, [&](ScopedCursor &e, void *) {
                                   if (publisher) {
                                       auto *rw = static_cast<PRESPsServiceWriterRW *>(e.rw);
                                       rw->groupListener = static_cast<PRESPsWriterListener *>(listener);
                                       rw->groupListenerMask = listenerMask;
                                   } else {
                                       auto *rw = static_cast<PRESPsServiceReaderRW *>(e.rw);
                                       rw->groupListener = static_cast<PRESPsReaderListener *>(listener);
                                       rw->groupListenerMask = listenerMask;
                                   }
                                   return true;
                               });
    // The row and its area are given back before the event is posted, so posting does not happen
    // with the group's area held. The handle stays usable for the state, the GUID and the weak
    // reference.
    c.reset();
    if (!copied) return 0;
    // The event is posted only for an enabled group with a listener and a non-zero mask. Removing
    // a listener, or setting one on a group not yet enabled, succeeds without an event.
    if (groupState(kind, group) == PRES_PS_ENTITY_STATE_ENABLED && listener != nullptr && listenerMask != 0 &&
        !postGroupListenerEvent(service, kind, group, listenerMask)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SET_LISTENER, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    setReason(failReason, PRES_RETURN_OK);
    return 1;
}

// Null is returned both when no listener is set and when the row could not be reached. The second
// case leaves a log entry, which is the only way to tell them apart.
void *PRESPsService_getGroupListener(struct PRESPsService *service, void *group, struct VRAKWorker *worker) noexcept
{
    const int32_t kind = classify(group, GET_LISTENER, worker);
    if (kind == 0) return nullptr;
    ScopedCursor c;
    if (!openGroupRow(c, service, kind, group, GROUP_HANDLE_OPERATION, false, GET_LISTENER, worker)) return nullptr;
    return kind == PRES_PS_GROUP_KIND_PUBLISHER
               ? static_cast<void *>(static_cast<PRESPsServiceWriterGroupRW *>(c.rw)->groupListener)
               : static_cast<void *>(static_cast<PRESPsServiceReaderGroupRW *>(c.rw)->groupListener);
}

int32_t PRESPsService_hasGroup(struct PRESPsService *service, struct VRAKWorker *worker) noexcept
{
    for (int32_t table : {PRES_PS_SERVICE_TABLE_WRITER_GROUP, PRES_PS_SERVICE_TABLE_READER_GROUP}) {
        ScopedCursor c;
        // A table that cannot be opened is answered with 1, as if it held a group. The result 0
        // thus means that both tables were read and found empty, and a caller can build on it.
        if (!c.start(service, table, GROUP_HANDLE_OPERATION, false, "PRESPsService_hasGroup", worker)) return 1;
        if (VRAKCursor_getTableRecordCountFnc(c.cursor) > 0) return 1;
    }
    return 0;
}

int32_t PRESPsWriterGroup_getDigest(struct PRESPsWriterGroup *group, uint8_t digest[16],
                                    struct VRAKWorker *worker) noexcept
{
    ScopedCursor c;
    if (!openGroupRow(c, group->service, PRES_PS_GROUP_KIND_PUBLISHER, group, GROUP_HANDLE_OPERATION, false,
                      "PRESPsWriterGroup_getDigest", worker)) {
        return 0;
    }
    // Copied while the row is open, so the 16 bytes belong together. On failure the caller's
    // buffer is left as it was.
    memcpy(digest, static_cast<PRESPsServiceWriterGroupRW *>(c.rw)->digest, 16);
    return 1;
}

namespace {

/* The group's settings as its row holds them. */
PRESPsGroupSettings settingsOfRow(int32_t kind, const void *rw) noexcept
{
    if (kind == PRES_PS_GROUP_KIND_PUBLISHER) {
        const auto *w = static_cast<const PRESPsServiceWriterGroupRW *>(rw);
        return {w->presentation, w->groupSettingA, w->groupSettingB};
    }
    const auto *r = static_cast<const PRESPsServiceReaderGroupRW *>(rw);
    return {r->presentation, r->groupSettingA, r->groupSettingB};
}

} // namespace

int32_t PRESPsService_setGroupProperty(struct PRESPsService *service, PRESReturnCode_t *failReason, void *group,
                                       const struct PRESPsGroupSettings *settings, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_setGroupProperty";
    setReason(failReason, PRES_RETURN_ERROR);
    return underServiceArea(service, METHOD, worker, [&]() -> int32_t {
        const int32_t kind = classify(group, METHOD, worker);
        if (kind == 0 || settings == nullptr) return 0;
        ScopedCursor c;
        if (!openGroupRow(c, service, kind, group, GROUP_HANDLE_OPERATION, false, METHOD, worker)) return 0;
        const PRESPsGroupSettings now = settingsOfRow(kind, c.rw);
        const bool enabled = groupState(kind, group) == PRES_PS_ENTITY_STATE_ENABLED;
        // After enabling, only groupSettingA may still change. Going from groupSettingA 1 to 0
        // with all else equal is accepted, while groupSettingB from 0 to 1, or any difference in
        // the presentation, gives PRES_RETURN_IMMUTABLE_POLICY. The test comes before the first
        // assignment, so a refused call changes nothing.
        if (enabled && (memcmp(&now.presentation, &settings->presentation, sizeof(now.presentation)) != 0 ||
                        now.groupSettingB != settings->groupSettingB)) {
            setReason(failReason, PRES_RETURN_IMMUTABLE_POLICY);
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s,
                                  "immutable group property change");
            return 0;
        }
        if (kind == PRES_PS_GROUP_KIND_PUBLISHER) {
            auto *w = static_cast<PRESPsServiceWriterGroupRW *>(c.rw);
            w->presentation = settings->presentation;
            // The copies of the coherent flag in the row and of the access scope in the handle are
            // renewed along with the presentation. Readers of those copies would otherwise keep
            // working with the values from creation.
            w->coherentAccess = settings->presentation.coherentAccess;
            w->handle.accessScope = settings->presentation.accessScope;
            w->groupSettingA = settings->groupSettingA;
            w->groupSettingB = settings->groupSettingB;
        } else {
            /* The presentation of a created subscriber changes only while its
             * iterator kind matches: a change of scope across GROUP is refused. */
            auto *r = static_cast<PRESPsServiceReaderGroupRW *>(c.rw);
            // This rule holds for a group that is not enabled too, because the per-worker iterator
            // was made or left out at creation. Two scopes on the same side of GROUP can be
            // exchanged freely while the group is not enabled.
            const bool wasGroup = r->presentation.accessScope >= PRES_PS_ACCESS_SCOPE_GROUP;
            const bool isGroup = settings->presentation.accessScope >= PRES_PS_ACCESS_SCOPE_GROUP;
            if (wasGroup != isGroup) {
                setReason(failReason, PRES_RETURN_IMMUTABLE_POLICY);
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s,
                                      "access scope change across GROUP");
                return 0;
            }
            r->presentation = settings->presentation;
            r->handle.accessScope = settings->presentation.accessScope;
            r->handle.accessOrdered = settings->presentation.orderedAccess;
            r->groupSettingA = settings->groupSettingA;
            r->groupSettingB = settings->groupSettingB;
        }
        setReason(failReason, PRES_RETURN_OK);
        return 1;
    });
}

int32_t PRESPsService_getGroupProperty(struct PRESPsService *service, struct PRESPsGroupSettings *settings, void *group,
                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_getGroupProperty";
    const int32_t kind = classify(group, METHOD, worker);
    if (kind == 0 || settings == nullptr) return 0;
    ScopedCursor c;
    if (!openGroupRow(c, service, kind, group, GROUP_HANDLE_OPERATION, false, METHOD, worker)) return 0;
    *settings = settingsOfRow(kind, c.rw);
    return 1;
}

/* ---- The with-cursor steps -------------------------------------------------------------------------- */

int32_t PRESPsService_enableGroupWithCursor(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                            struct VRAKCursor *cursor, int32_t kind, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_enableGroupWithCursor";
    // Expects the cursor to stand on the group's row with its RW area closed. The state change and
    // the reading of groupSettingA happen in one opening, so both belong to the same moment.
    void *rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, tableName(kind));
        return 0;
    }
    const bool publisher = kind == PRES_PS_GROUP_KIND_PUBLISHER;
    int32_t *state = publisher ? &static_cast<PRESPsServiceWriterGroupRW *>(rw)->handle.state
                               : &static_cast<PRESPsServiceReaderGroupRW *>(rw)->handle.state;
    const int32_t settingA = publisher ? static_cast<PRESPsServiceWriterGroupRW *>(rw)->groupSettingA
                                       : static_cast<PRESPsServiceReaderGroupRW *>(rw)->groupSettingA;
    // State 0 is that of a group created but not yet enabled. Any other state is left alone, and
    // the call then reports success without touching the endpoints, so enabling a group twice does
    // no harm.
    const bool wasCreated = *state == 0;
    if (wasCreated) *state = PRES_PS_ENTITY_STATE_ENABLED;
    void *group = publisher ? static_cast<void *>(&static_cast<PRESPsServiceWriterGroupRW *>(rw)->handle)
                            : static_cast<void *>(&static_cast<PRESPsServiceReaderGroupRW *>(rw)->handle);
    // Finished before the endpoints are visited, because enabling an endpoint takes its own locks
    // and rows. The group is already marked enabled by then.
    VRAKCursor_finishReadWriteArea(cursor);
    if (!wasCreated || settingA == 0) {
        setReason(failReason, PRES_RETURN_OK);
        return 1;
    }
    /* Endpoints already created in the group follow it, one at a time in
     * key order (enabling takes the endpoint table's lock). */
    const uint32_t groupObjectId = groupGuid(kind, group)->objectId;
    const int32_t endpointClass = publisher ? PRES_PS_ENDPOINT_CLASS_WRITER : PRES_PS_ENDPOINT_CLASS_READER;
    bool ok = true;
    // Each pass of the loop walks again from the start and picks the first endpoint whose id is
    // above the last one handled and whose state is 0. With ids 5 (enabled), 7 and 9, the passes
    // pick 7, then 9, then nothing. A failure on 7 is remembered in ok, but 7 is not tried again
    // since after has moved on, so the loop must end.
    uint32_t after = 0;
    for (;;) {
        void *next = nullptr;
        forEachEndpointOfGroup(service, kind, groupObjectId, ENDPOINT_HANDLE_GROUP_WALK, METHOD, worker,
                               [&](ScopedCursor &, void *endpoint) {
                                   const uint32_t id = endpointGuid(endpointClass, endpoint)->objectId;
                                   if (id <= after || endpointState(endpointClass, endpoint) != 0) return true;
                                   next = endpoint;
                                   after = id;
                                   // Returning false stops the walk at the chosen endpoint. The
                                   // walk's cursor is then gone before
                                   // PRESPsService_enableLocalEndpoint runs, which needs the
                                   // endpoint table's lock for itself.
                                   return false;
                               });
        if (next == nullptr) break;
        if (!PRESPsService_enableLocalEndpoint(service, nullptr, next, worker)) ok = false;
    }
    if (!ok) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s,
                              "enableAllLocalEndpointsInGroupWithCursor");
        return 0;
    }
    setReason(failReason, PRES_RETURN_OK);
    return 1;
}

int32_t PRESPsService_destroyAllLocalEndpointsInGroupWithCursor(struct PRESPsService *service,
                                                                PRESReturnCode_t *failReason, struct VRAKCursor *cursor,
                                                                int32_t kind, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_destroyAllLocalEndpointsInGroupWithCursor";
    setReason(failReason, PRES_RETURN_ERROR);
    // The group's object id is the key of its row, so it can be read from the cursor without
    // opening the RW area. The cursor must stay on that row, as the key is read through this
    // pointer in every pass.
    const auto *key = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(cursor));
    if (key == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, tableName(kind));
        return 0;
    }
    const int32_t endpointClass = classOfGroupKind(kind);
    /* One endpoint at a time in key order (each destruction changes the
     * table); one that fails is passed over, so the others still go. */
    bool ok = true;
    // The last id handled is remembered in place of a cursor position, which the destruction of a
    // record could spoil. With ids 3, 6 and 8 where 6 cannot be destroyed, the passes take 3, 6
    // and 8 in turn and the fourth finds nothing, so 6 stays and cannot keep the loop running.
    uint32_t after = 0;
    for (;;) {
        void *next = nullptr;
        const bool walked = forEachEndpointOfGroup(
            service, kind, *key, ENDPOINT_HANDLE_GROUP_WALK, METHOD, worker, [&](ScopedCursor &, void *endpoint) {
                const uint32_t id = endpointGuid(endpointClass, endpoint)->objectId;
                if (id <= after) return true;
                next = endpoint;
                after = id;
                return false;
            });
        // Finding nothing has two causes that must be kept apart: the walk came to its end, or it
        // broke off with an error. The second counts as failure, because endpoints may be left
        // that were not seen.
        if (next == nullptr) {
            if (!walked) ok = false;
            break;
        }
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (!destroyLocalEndpoint(service, &reason, next, 1, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_DESTRUCTION_FAILURE_s,
                                  endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER ? "local writer" : "local reader");
            // Each failure overwrites the reason, so the caller gets that of the last endpoint
            // that failed. The final OK is set only if none did.
            setReason(failReason, reason);
            ok = false;
        }
    }
    if (ok) setReason(failReason, PRES_RETURN_OK);
    return ok ? 1 : 0;
}

/* ---- Group event threads ------------------------------------------------------------------------------ */

/* An event thread that did not stop in time: its record outlives the
 * group until the thread is gone. */
struct PRESPsServiceStoppingEventThread {
    // Singly linked list headed by stoppingEventThreads in the service core. New nodes go to the
    // front, and the order has no meaning for the reaping.
    struct PRESPsServiceStoppingEventThread *next;
    // Owned by the node from the moment keepStopping adds it; the slot in the group row is cleared
    // by whoever hands the thread over. It is freed in PRESPsService_reapStoppedEventThreads once
    // finalize has succeeded.
    struct PRESEventThread *eventThread;
};

namespace {

const char *const RELEASE_THREAD = "PRESPsService_releaseWriterGroupEventThread";

// To be called only after PRESEventThread_finalize has succeeded, since a thread that still runs
// would go on using the record. Clearing it first leaves no old pointers in the freed memory.
void freeEventThread(PRESEventThread *eventThread) noexcept
{
    memset(eventThread, 0, sizeof(*eventThread));
    ORXOsapiHeap_freeStructure(eventThread);
}

/* Keeps a thread that has not stopped. Without memory for the note the
 * record is leaked rather than freed under a running thread. */
void keepStopping(PRESPsService *service, PRESEventThread *eventThread) noexcept
{
    PRESPsServiceStoppingEventThread *node = nullptr;
    ORXOsapiHeap_allocateStructure(&node, struct PRESPsServiceStoppingEventThread);
    if (node == nullptr) return;
    node->eventThread = eventThread;
    node->next = service->core.stoppingEventThreads;
    service->core.stoppingEventThreads = node;
}

/* A thread counted on the active facade gives no stop semaphore: its
 * generator's state tells when it has ended. Polled in 1 ms steps for at
 * most the time-out; false (logged as a timed-out wait) when it still
 * runs then. */
bool waitForFacadeThreadStop(const PRESEventThread *eventThread, const ORXNtpTime *timeout) noexcept
{
    // With no generator there is no state to poll, and with a stop semaphore
    // PRESEventThread_waitForShutdown has already done the waiting. Only a generator without a
    // semaphore needs the loop below.
    if (eventThread->generator == nullptr || eventThread->stopSemaphore != nullptr) return true;
    // The time-out becomes a number of 1 ms sleeps. The final 1 makes sure the state is looked at
    // even for a zero time-out, and covers the part of a millisecond lost in the division. A
    // time-out of {10, 0} gives 10 * 1000 + 0 + 1 = 10001 looks. The 64-bit arithmetic keeps large
    // second counts from overflowing.
    const uint64_t steps = static_cast<uint64_t>(timeout->sec) * 1000u +
                           static_cast<uint64_t>(timeout->frac) / ORX_NTP_TIME_FRAC_PER_MSEC + 1u;
    ORXNtpTime step;
    ORXNtpTime_packFromMillisec(&step, 1);
    for (uint64_t i = 0; i < steps; ++i) {
        // The state is changed by another thread, so it is loaded atomically and afresh in each
        // step. Any state other than running or stop requested counts as ended; a new generator
        // state in which the thread still works would have to be added to this test.
        const int32_t state = __atomic_load_n(&eventThread->generator->state, __ATOMIC_ACQUIRE);
        if (state != ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING &&
            state != ORX_EVENT_ACTIVE_GENERATOR_STATE_STOP_REQUESTED) {
            return true;
        }
        ORXOsapiThread_sleep(&step);
    }
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, nullptr, "PRESEventThread_waitForShutdown", ORX_LOG_ANY_FAILURE_s,
                          "wait for shutdown timed out");
    return false;
}

} // namespace

void PRESPsService_reapStoppedEventThreads(struct PRESPsService *service, int32_t wait) noexcept
{
    static const ORXNtpTime WAIT = {10, 0};
    // Points at the link that leads to the current node, be it the list head or a node's next
    // member. A removal rewrites that link, so the first node needs no special case.
    PRESPsServiceStoppingEventThread **link = &service->core.stoppingEventThreads;
    while (*link != nullptr) {
        PRESPsServiceStoppingEventThread *node = *link;
        // With wait set, each node may use up to 10 seconds, so three stuck threads can hold the
        // caller for about 30. Without it nothing waits, and only threads already stopped are
        // taken off the list. The result is not needed, since finalize below decides.
        if (wait) PRESEventThread_waitForShutdown(node->eventThread, &WAIT);
        /* finalize refuses while the thread still runs. */
        if (!PRESEventThread_finalize(node->eventThread)) {
            // The thread still runs, so its node stays and the walk moves on. After a removal link
            // is not advanced, because it already leads to the next node.
            link = &node->next;
            continue;
        }
        freeEventThread(node->eventThread);
        *link = node->next;
        ORXOsapiHeap_freeStructure(node);
    }
}

int32_t PRESPsService_releaseWriterGroupEventThread(struct PRESPsService *service, struct VRAKCursor *cursor,
                                                    void **groupRW, struct PRESEventThread **eventThread,
                                                    const struct ORXNtpTime *timeout,
                                                    struct VRAKWorker *worker) noexcept
{
    // On entry the group's RW area is open in *groupRW. On return it is open again, or *groupRW is
    // null if it could not be reopened, and the caller must test that before using the row. A
    // failed shutdown request returns with the area still open and the thread still in its slot.
    PRESEventThread *thread = *eventThread;
    if (!PRESEventThread_shutdown(thread, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, RELEASE_THREAD, ORX_LOG_ANY_FAILURE_s,
                              "shutdown event thread");
        return 0;
    }
    /* The thread may need the group's area to finish its events: leave it
     * for the wait, with the group marked destroyed. */
    auto *rw = static_cast<PRESPsServiceWriterGroupRW *>(*groupRW);
    // The old state is kept because the wait may end without success. The mark is taken back after
    // reopening in either case, so the destroyed state set for the time of the wait does not make
    // the rest of the group's destruction take it for already destroyed.
    const int32_t savedState = rw->handle.state;
    rw->handle.state = PRES_PS_ENTITY_STATE_DESTROYED;
    VRAKCursor_finishReadWriteArea(cursor);
    // The first wait covers threads with a stop semaphore, the second those counted on the active
    // facade. The second runs only if the first succeeded, and each gets the full time-out.
    const bool stopped =
        PRESEventThread_waitForShutdown(thread, timeout) != 0 && waitForFacadeThreadStop(thread, timeout);
    *groupRW = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    // Tells the caller through the null *groupRW that the group's area is not held. This differs
    // from the failures below, after which the row is open and destruction may go on.
    if (*groupRW == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, RELEASE_THREAD, ORX_LOG_GET_FAILURE_s, "group");
        return 0;
    }
    rw = static_cast<PRESPsServiceWriterGroupRW *>(*groupRW);
    rw->handle.state = savedState;
    if (!stopped) {
        /* The group may go, the thread's record may not: it is kept until
         * the thread has stopped. */
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, RELEASE_THREAD, ORX_LOG_ANY_FAILURE_s, "wait for shutdown");
        // The record passes to the service's list and the slot is cleared, so the group row can go
        // without taking the record of a running thread with it. The result is 0 although the row
        // no longer refers to the thread.
        keepStopping(service, thread);
        *eventThread = nullptr;
        return 0;
    }
    if (!PRESEventThread_finalize(thread)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, RELEASE_THREAD, ORX_LOG_DESTRUCTION_FAILURE_s, "event thread");
        // A thread that finished waiting but cannot be finalized is treated like one that still
        // runs: its record is kept for a later reaping.
        keepStopping(service, thread);
        *eventThread = nullptr;
        return 0;
    }
    freeEventThread(thread);
    *eventThread = nullptr;
    return 1;
}

namespace {

/* Releases the publisher's two event threads (each failure is logged and
 * destruction goes on); false when the group's area could not be had
 * back. */
bool releaseEventThreads(PRESPsService *service, VRAKCursor *cursor, void **rw, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_destroyGroupWithCursor";
    PRESPsServiceCore &core = service->core;
    // Threads left over from earlier destructions are cleared up first, without waiting, so that
    // the list does not grow for as long as groups come and go.
    PRESPsService_reapStoppedEventThreads(service, 0);
    // A time-out of zero means that none was configured and is replaced by 10 seconds. Any
    // non-zero part counts as configured: half a second, with sec 0 and a non-zero frac, is used
    // as given.
    const ORXNtpTime timeout = core.groupEventThreadStopTimeout.sec == 0 && core.groupEventThreadStopTimeout.frac == 0
                                   ? ORXNtpTime{10, 0}
                                   : core.groupEventThreadStopTimeout;
    static const char *const NAMES[2] = {"batch event thread", "topic-query-dispatch event thread"};
    for (int32_t i = 0; i < 2; ++i) {
        // Fetched from *rw in each pass, because releasing the first thread finishes the RW area
        // and opens it anew.
        auto *w = static_cast<PRESPsServiceWriterGroupRW *>(*rw);
        PRESEventThread **slot = i == 0 ? &w->batchEventThread : &w->topicQueryEventThread;
        if (*slot == nullptr) continue;
        if (!PRESPsService_releaseWriterGroupEventThread(service, cursor, rw, slot, &timeout, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_DESTRUCTION_FAILURE_s, NAMES[i]);
            // Only the loss of the RW area ends the work. A thread that did not stop, or could not
            // be asked to, has been logged, and the loop goes on to the next.
            if (*rw == nullptr) return false;
        }
    }
    return true;
}

} // namespace

/* Concurrency: the caller holds the group table's lock for the whole call
 * (PRESPsService_destroyGroup, destroyAllEntities), so a second destroy or
 * an enable of the group waits for it, also while the event-thread wait
 * has left the group's area. What takes only the group's area during that
 * wait finds the group marked destroyed: endpoint creation and enabling
 * refuse it; a listener change is harmless. */
int32_t PRESPsService_destroyGroupWithCursor(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                             struct VRAKCursor *cursor, int32_t kind,
                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_destroyGroupWithCursor";
    setReason(failReason, PRES_RETURN_ERROR);
    void *rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, tableName(kind));
        return 0;
    }
    const bool publisher = kind == PRES_PS_GROUP_KIND_PUBLISHER;
    auto *w = static_cast<PRESPsServiceWriterGroupRW *>(rw);
    auto *r = static_cast<PRESPsServiceReaderGroupRW *>(rw);
    PRESStatusCondition *condition = publisher ? &w->handle.statusCondition : &r->handle.statusCondition;
    PRESCondition_detach(&condition->parent, worker);
    const int32_t state = publisher ? w->handle.state : r->handle.state;
    const int32_t endpoints = publisher ? w->endpointCount : r->endpointCount;
    // State, endpoint count and id are copied while the row is open. The id is needed again after
    // the record has been removed, when the finalizer has wiped the handle it came from.
    const uint32_t objectId = publisher ? w->handle.guid.objectId : r->handle.guid.objectId;
    if (state == PRES_PS_ENTITY_STATE_DESTROYED) {
        VRAKCursor_finishReadWriteArea(cursor);
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ALREADY_DESTROYED_s, tableName(kind));
        return 0;
    }
    /* Tested before the event threads go: a refused group keeps them for
     * the writers it still has. */
    if (endpoints > 0) {
        VRAKCursor_finishReadWriteArea(cursor);
        setReason(failReason, PRES_RETURN_ENTITY_NOT_EMPTY);
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "no local endpoint in group");
        return 0;
    }
    if (publisher) {
        // False means that the RW area is no longer held, so it must not be finished here. The
        // record then stays in the table. On true, rw holds the area as last reopened, and w has
        // to be taken from it again.
        if (!releaseEventThreads(service, cursor, &rw, worker)) return 0;
        w = static_cast<PRESPsServiceWriterGroupRW *>(rw);
        w->groupListener = nullptr;
        w->groupListenerMask = 0x1EEFFF;
        PRESStatusCondition_finalize(&w->handle.statusCondition, worker);
    } else {
        r->groupListener = nullptr;
        r->groupListenerMask = 0x1EEFFF;
        PRESStatusCondition_finalize(&r->handle.statusCondition, worker);
        // Releases the ODBC group and the iterator kind while the row's area is held. The
        // finalizer, run by the removal below, calls the same function and finds nothing left.
        releaseSubscriberRow(service, r, worker);
    }
    // The area must be finished before the record can be removed. The table lock held by the
    // caller keeps others from opening the row in between by way of destruction or enabling.
    VRAKCursor_finishReadWriteArea(cursor);
    if (!VRAKCursor_removeRecord(cursor, nullptr, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                              tableName(kind));
        return 0;
    }
    // Counted down only after the record is really gone, so a failed removal leaves the group in
    // the count. The user test matches the one made on insertion; a group that was not counted
    // then is not subtracted now.
    if (PRESPsService_isUserEntity(objectId)) --userGroupCount(service, kind);
    if (publisher)
        w->handle.state = PRES_PS_ENTITY_STATE_DESTROYED;
    else
        r->handle.state = PRES_PS_ENTITY_STATE_DESTROYED;
    setReason(failReason, PRES_RETURN_OK);
    return 1;
}

/* ---- Row finalizers ------------------------------------------------------------------------------------ */

void PRESPsService_readerGroupTableRecordFinalize(void *service, const void *, const void *, void *readWriteArea,
                                                  struct VRAKWorker *worker) noexcept
{
    auto *rw = static_cast<PRESPsServiceReaderGroupRW *>(readWriteArea);
    auto *s = static_cast<PRESPsService *>(service);
    if (rw == nullptr) return;
    // The hook runs first, while the handle and the user object are still whole. It is skipped for
    // a row whose filling failed before the handle was connected, but the releases after it run
    // for such a row as well.
    if (rw->group != nullptr) {
        callEntityFinalizeHook(s, PRES_PS_ENTITY_FINALIZE_HOOK_READER_GROUP, rw->group->userObject, worker);
    }
    releaseSubscriberRow(s, rw, worker);
    PRESPsServiceReaderGroupRW_finalizeProperty(rw, s, worker);
    // group points at the handle inside this same row, so this clears the handle and not the rest
    // of the row. It comes last because the hook needs the user object pointer and the release
    // above writes to the handle.
    if (rw->group != nullptr) memset(rw->group, 0, sizeof(*rw->group));
    rw->group = nullptr;
}

void PRESPsService_writerGroupTableRecordFinalize(void *service, const void *, const void *, void *readWriteArea,
                                                  struct VRAKWorker *worker) noexcept
{
    auto *rw = static_cast<PRESPsServiceWriterGroupRW *>(readWriteArea);
    auto *s = static_cast<PRESPsService *>(service);
    if (rw == nullptr) return;
    // Null here means that creation failed before the handle was ready; the hook then has nothing
    // to work on, while threads and property are still seen to.
    if (rw->entity != nullptr) {
        callEntityFinalizeHook(s, PRES_PS_ENTITY_FINALIZE_HOOK_WRITER_GROUP, rw->entity->userObject, worker);
    }
    /* Event threads a row still holds (shutdown without group destruction)
     * are kept until they have stopped. */
    for (PRESEventThread **slot : {&rw->batchEventThread, &rw->topicQueryEventThread}) {
        if (*slot == nullptr) continue;
        // This asks the thread to stop but does not wait, so finalizing a row is not held up by
        // it. PRESPsService_reapStoppedEventThreads later frees the record, which is why the
        // service's list must be reaped after the tables have gone.
        PRESEventThread_shutdown(*slot, worker);
        keepStopping(s, *slot);
        *slot = nullptr;
    }
    // Gives back what takeGroupProperty brought into the row, including the partition reference.
    // It must also cope with a row created from plain settings, whose property parts are still
    // zero from the clearing in insertGroupRow.
    PRESPsServiceWriterGroupRW_finalizeProperty(rw, s, worker);
    if (rw->entity != nullptr) memset(rw->entity, 0, sizeof(*rw->entity));
    rw->entity = nullptr;
}
