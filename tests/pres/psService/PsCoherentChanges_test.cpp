/* Coherent changes and suspended publication of a writer group: two
 * writers of the group (the rig's writer and a second one over its own
 * real writer-history driver) and a writer of another group, a
 * "pres psWriterGroup" row for the group, and a writer service that
 * records which writer handed it what. */
#include <gtest/gtest.h>

#include <string.h>

#include <utility>
#include <vector>

#include "commend/facade/ProtocolService.h"
#include "mig/generator/Generator.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsCoherentChanges.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/PsWriterBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "vrak/worker/Worker.h"
#include "writer_history/session/SessionManager.h"

namespace {

/* Writer slots: the best-effort reference's slot names the writer. */
constexpr uint32_t kSlotA = 101;
constexpr uint32_t kSlotB = 102;
constexpr uint32_t kSlotOther = 103;

/* A writer service recording, per write, the writer, whether the sample
 * carries data, and its inline QoS; refuses the writes of one writer when
 * told to. */
struct Recorder {
    // Has to stay the first member, as recordWrite casts the service pointer back to the Recorder.
    COMMENDWriterService parent;
    struct Write {
        uint32_t slot;
        bool withData;
        // A copy of the octets, empty when the sample had no inline QoS.
        std::vector<uint8_t> inlineQos;
    };
    std::vector<Write> writes;
    // 0 refuses nobody, which works because the slots in use are 101 to 103.
    uint32_t refuseSlot = 0;
};

// Stands in for the commend writer service. A refused write returns 0 and leaves no entry, so the
// recorded list holds only what was accepted, in the order of the calls.
int32_t recordWrite(COMMENDWriterService *service, VRAKSequenceNumber *snOut, const VRAKWeakReference *ref,
                    const VRAKSequenceNumber *, const VRAKSequenceNumber *, MIGGeneratorSample *sample, void *,
                    const ORXNtpTime *, const COMMENDFilterStatus *, VRAKWorker *) noexcept
{
    auto *self = reinterpret_cast<Recorder *>(service);
    if (ref->slot == self->refuseSlot) return 0;
    // The D flag tells data from a marker: an end-of-set marker sent on its own has it clear.
    Recorder::Write w{ref->slot, (sample->flags & MIG_RTPS_DATA_FLAG_D) != 0, {}};
    if (sample->inlineQos.pointer != nullptr) {
        const auto *p = reinterpret_cast<const uint8_t *>(sample->inlineQos.pointer);
        w.inlineQos.assign(p, p + sample->inlineQos.length);
    }
    self->writes.push_back(w);
    if (snOut != nullptr) *snOut = VRAKSequenceNumber{0, 0};
    return 1;
}

/* A writer beside the rig's: its own driver over the rig's history
 * plug-in, its own area and per-add arrays. */
struct ExtraWriter {
    // The driver and the table row keep pointers into this object, so it has to stay in place
    // until TearDown has deleted both. That is why the instances are members of the fixture.
    PRESPsWriter entity{};
    PRESPsWriterGroup group{}; /* used when the writer is of another group */
    PRESWriterHistoryDriver *driver = nullptr;
    VRAKExclusiveArea *area = nullptr;
    PRESPsServiceCommendWriterRef refs[1]{};
    VRAKSequenceNumber array1[4]{}, array2[4]{}, lastSessionSn[4]{};
    ZEPH_WriterHistory_Sample *samples[4]{};
    int32_t sessions[4]{};
    VRAKSequenceNumber firstAvailable{}, lastAvailable{}, firstNonReclaimable[4]{};
};

class PsCoherentChangesTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        // Clears the whole callback table first; write is then the only entry that is set.
        memset(&recorder_.parent, 0, sizeof(recorder_.parent));
        recorder_.parent.write = recordWrite;
    }
    // Takes things down in reverse order of dependence: drivers, cursor, table, then the exclusive
    // areas, and last the rig, whose database and worker all the earlier steps use. Each step
    // tolerates a start() that stopped half way.
    void TearDown() override
    {
        for (ExtraWriter *w : {&b_, &other_}) {
            if (w->driver == nullptr) continue;
            (void)PRESWriterHistoryDriver_preDelete(w->driver, rig_.worker);
            PRESWriterHistoryDriver_delete(w->driver, rig_.worker);
        }
        if (rig_.service.writerGroupCursor != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(rig_.database, rig_.service.writerGroupCursor, rig_.worker);
        }
        if (rig_.database != nullptr) {
            (void)VRAKDatabase_removeTable(rig_.database, &groupTable_, rig_.worker);
            int32_t finished = 0;
            // Removed records are reclaimed by the cleanup, which may need several passes; ten is
            // the bound, so a table that does not finish cannot hang the test.
            for (int i = 0; i < 10 && !finished; ++i) VRAKDatabase_cleanup(rig_.database, &finished, rig_.worker);
            for (VRAKExclusiveArea *a : {groupEa_, b_.area, other_.area}) {
                if (a != nullptr) VRAKDatabase_destroyExclusiveArea(rig_.database, a);
            }
        }
        rig_.finish();
        PresLogTest::TearDown();
    }

    /* The group (object id 8) with the rig's writer A (0x102) and writer B
     * (0x202); a writer of group 0x9 (0x302) follows them in key order. */
    void start(int32_t accessScope, int32_t coherentAccess, int32_t batchMaxSamples = 0)
    {
        psrig::WriterSettings settings;
        settings.accessScope = accessScope;
        settings.batchMaxSamples = batchMaxSamples;
        ASSERT_TRUE(rig_.start(settings));
        // Diverts the best-effort path to the recorder. The service passes on the writer's
        // reference, so the slot set next is what identifies A in the recorded writes.
        rig_.service.bestEffortWriterService = &recorder_.parent;
        rig_.commendRefs[0].bestEffort.slot = kSlotA;
        ASSERT_TRUE(createGroupRow(coherentAccess));
        ASSERT_TRUE(addWriter(&b_, &rig_.group, 0x202, kSlotB));
        // The copy keeps the rig group's state and settings; only the object id changes, and it
        // puts this group's writer behind those of group 8.
        other_.group = rig_.group;
        other_.group.guid.objectId = 0x9;
        ASSERT_TRUE(addWriter(&other_, &other_.group, 0x302, kSlotOther));
    }

    // Creates the writer group table with the one row that begin, end, suspend and resume count
    // in. On failure it returns false and leaves what it has made to TearDown, which finds it
    // through the members.
    bool createGroupRow(int32_t coherentAccess)
    {
        groupEa_ = VRAKDatabase_createExclusiveAreaEx(rig_.database, 2, "writer group", rig_.worker);
        // The key is the group's object id alone, four octets compared as an unsigned number.
        VRAKOrderedDataType key{4, 4, VRAKOrderedDataType_compareUInt, psrig::printNothing};
        VRAKOrderedDataType rw{(int32_t)sizeof(PRESPsServiceWriterGroupRW), 8,
                               psrig::compareBytes<sizeof(PRESPsServiceWriterGroupRW)>, psrig::printNothing};
        VRAKHashedSkiplistProperty hash{nullptr, 1};
        VRAKFastBufferPoolGrowthProperty growth{2, -1, -1};
        if (groupEa_ == nullptr ||
            !VRAKDatabase_createTable(rig_.database, &groupTable_, PRES_PS_SERVICE_WRITER_GROUP_TABLE, &key, nullptr,
                                      &rw, &hash, groupEa_, nullptr, nullptr, nullptr, nullptr, &growth, nullptr,
                                      rig_.worker)) {
            return false;
        }
        rig_.service.writerGroupCursor = VRAKDatabase_createCursorPerWorker(rig_.database, &groupTable_);
        VRAKCursor *cursor = nullptr;
        if (rig_.service.writerGroupCursor == nullptr ||
            !VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerGroupCursor, &cursor, nullptr,
                                                         rig_.worker)) {
            return false;
        }
        // The row starts zeroed, so nesting and suspension both begin at 0; the two endpoints are
        // the writers A and B.
        PRESPsServiceWriterGroupRW row{};
        row.entity = &rig_.group;
        row.endpointCount = 2;
        row.coherentAccess = coherentAccess;
        const uint32_t objectId = rig_.group.guid.objectId;
        // Storing the row also fills in groupRef, by which groupRow() finds it later.
        const bool ok = VRAKCursor_lockTable(cursor, nullptr) &&
                        VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, &rig_.group.groupRef, &objectId,
                                                          nullptr, &row, groupEa_);
        // The result is kept in ok first so that the cursor is finished on success and on failure
        // alike.
        VRAKCursor_finish(cursor);
        return ok;
    }

    // Gives a second writer its own driver, area and arrays, and enters it in the rig's writer
    // table as a copy of the first writer's row with those parts exchanged.
    bool addWriter(ExtraWriter *w, PRESPsWriterGroup *group, uint32_t objectId, uint32_t slot)
    {
        w->area = VRAKDatabase_createExclusiveAreaEx(rig_.database, 4, "writer", rig_.worker);
        PRESWriterHistoryDriverProperty property = whdtest::makeProperty();
        property.historyKind = 1;
        if (w->area == nullptr) return false;
        // Batching follows the rig's driver, so the batch size handed to start() applies to all
        // three writers.
        property.batchEnabled = rig_.driver->property.batchEnabled;
        property.batchMaxSamples = rig_.driver->property.batchMaxSamples;
        property.batchMaxDataBytes = rig_.driver->property.batchMaxDataBytes;
        ORXEncapsulationInfo encapsulation{};
        encapsulation.encapsulationId = 1;
        const MIGRtpsGuid guid = {1, 2, 3, objectId};
        int32_t sessions[1] = {0};
        // The driver gets the addresses of the sequence number fields in w, one session and the
        // rig's history plug-in; the GUID serves as both the actual and the virtual one.
        w->driver = PRESWriterHistoryDriver_new(
            &w->firstAvailable, &w->lastAvailable, w->firstNonReclaimable, &property, &guid, &guid, nullptr, nullptr,
            nullptr, nullptr, &rig_.typePlugin, &rig_.sizes, nullptr, rig_.plugin, 1, sessions, nullptr, nullptr, 1,
            &encapsulation, nullptr, nullptr, w->area, nullptr, nullptr, rig_.worker);
        int instanceData = 0;
        if (w->driver == nullptr || PRESWriterHistoryDriver_enable(w->driver, &instanceData, rig_.worker) != 1) {
            return false;
        }
        // Starts from the rig's writer to inherit its state and settings, then sets what must
        // differ: object id, group and, below, the slot and the row reference.
        w->entity = rig_.writer;
        w->entity.guid.objectId = objectId;
        w->entity.group = group;
        w->refs[0].bestEffort.slot = slot;
        PRESPsServiceWriterRW rw{};
        // Copies the first writer's row. Each pointer to per-writer storage has to be replaced
        // afterwards, or two writers would number their samples in the same arrays.
        if (!rig_.withWriterRW([&](PRESPsServiceWriterRW *a) { rw = *a; })) return false;
        rw.entity = &w->entity;
        rw.writerHistoryDriver = w->driver;
        rw.commendWriterRefs = w->refs;
        rw.sessionArray1 = w->array1;
        rw.sessionArray2 = w->array2;
        rw.lastSessionSn = w->lastSessionSn;
        rw.writtenSamples = w->samples;
        rw.writtenSampleSessions = w->sessions;
        // The new writer starts with an empty list and not with a copy of the first writer's.
        memset(&rw.waitForList, 0, sizeof(rw.waitForList));
        PRESPsServiceWriterRO ro{};
        ro.guid = w->entity.guid;
        // The group comes first in the key, so the rows sort as 8/0x102, 8/0x202, 9/0x302. The
        // writers of one group are therefore neighbours, and the marker order the tests expect
        // follows from this.
        const PRESPsServiceWriterKey key = {group->guid.objectId, objectId};
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerCursor, &cursor, nullptr, rig_.worker)) {
            return false;
        }
        const bool ok =
            VRAKCursor_lockTable(cursor, nullptr) &&
            VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, &w->entity.writerRef, &key, &ro, &rw, w->area);
        VRAKCursor_finish(cursor);
        return ok;
    }

    /* A field of a writer's row, read inside its area. */
    template <typename F>
    auto rowOf(const PRESPsWriter &writer, F field)
    {
        // A copy, because the cursor call takes a non-const reference while the caller's writer is
        // const.
        PRESPsWriter lookup = writer;
        // The value-initialized result is what the caller gets if the row cannot be reached: 0 or
        // false.
        decltype(field(std::declval<PRESPsServiceWriterRW *>())) value{};
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerCursor, &cursor, nullptr, rig_.worker));
        if (cursor == nullptr) return value;
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &lookup.writerRef)) {
            // The row is open for writing here, so field may also change it, as the test with the
            // exempt writer does.
            auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) value = field(rw);
        }
        VRAKCursor_finish(cursor);
        return value;
    }
    int32_t inSet(const PRESPsWriter &writer)
    {
        return rowOf(writer, [](PRESPsServiceWriterRW *rw) { return rw->inCoherentSet; });
    }
    // Returns a snapshot, so it has to be called again after each operation. An unreachable row
    // reads as all zero.
    PRESPsServiceWriterGroupRW groupRow()
    {
        PRESPsServiceWriterGroupRW copy{};
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerGroupCursor, &cursor, nullptr,
                                                         rig_.worker)) {
            return copy;
        }
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &rig_.group.groupRef)) {
            auto *rw = static_cast<PRESPsServiceWriterGroupRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) copy = *rw;
        }
        VRAKCursor_finish(cursor);
        return copy;
    }

    bool batchInProgress(const PRESPsWriter &writer)
    {
        return rowOf(writer, [](PRESPsServiceWriterRW *rw) {
            return PRESWriterHistoryDriver_getBatchInProgress(rw->writerHistoryDriver, nullptr) != nullptr;
        });
    }
    // The first octet tells the samples of different writers apart; the rest is fixed. Returns 1
    // when the write was accepted.
    int32_t write(PRESPsWriter *writer, unsigned char first)
    {
        const unsigned char sample[6] = {first, 2, 3, 4, 5, 6};
        return PRESPsWriter_writeInternal(writer, nullptr, nullptr, nullptr, nullptr, (void *)sample, nullptr,
                                          rig_.worker);
    }
    /* One sample from each writer of the group (a set without samples
     * gets no marker). */
    void writeBoth()
    {
        ASSERT_EQ(write(&rig_.writer, 1), 1);
        ASSERT_EQ(write(&b_.entity, 2), 1);
    }
    int32_t begin(PRESReturnCode_t *reason = nullptr)
    {
        return PRESPsWriterGroup_beginCoherentChanges(&rig_.group, reason, rig_.worker);
    }
    int32_t end(PRESReturnCode_t *reason = nullptr)
    {
        return PRESPsWriterGroup_endCoherentChanges(&rig_.group, reason, rig_.worker);
    }
    /* The writes without data (the end-of-set markers), by writer. */
    std::vector<Recorder::Write> markers() const
    {
        // Fits the tests without batching. With batching a marker travels inside a batch, so those
        // tests look at the recorded writes directly.
        std::vector<Recorder::Write> out;
        for (const Recorder::Write &w : recorder_.writes) {
            if (!w.withData) out.push_back(w);
        }
        return out;
    }

    psrig::Rig rig_;
    Recorder recorder_;
    ExtraWriter b_;
    ExtraWriter other_;
    VRAKExclusiveArea *groupEa_ = nullptr;
    VRAKWeakReference groupTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
};

/* The group's virtual writer GUID in network order, then its sequence
 * number, as the marker's inline QoS carries them; {-1, 0} when absent. */
VRAKSequenceNumber groupSnIn(const std::vector<uint8_t> &qos, const MIGRtpsGuid &guid)
{
    uint8_t pattern[16];
    const uint32_t words[4] = {guid.hostId, guid.appId, guid.instanceId, guid.objectId};
    for (int i = 0; i < 4; ++i) {
        // The shift puts the top octet first: object id 8 becomes 00 00 00 08.
        for (int j = 0; j < 4; ++j) pattern[i * 4 + j] = (uint8_t)(words[i] >> (24 - 8 * j));
    }
    // Tries every offset, as the place of the parameter in the list is not assumed. A match needs
    // 16 octets of GUID and 8 of number, and adding on the left keeps the test right for a list
    // shorter than 24 octets, where a subtraction would wrap.
    for (size_t at = 0; at + 24 <= qos.size(); ++at) {
        if (memcmp(&qos[at], pattern, 16) != 0) continue;
        VRAKSequenceNumber sn;
        // The number follows the GUID, high half first, and each half is taken in the machine's
        // own byte order, unlike the GUID.
        memcpy(&sn.high, &qos[at + 16], 4);
        memcpy(&sn.low, &qos[at + 20], 4);
        return sn;
    }
    return VRAKSequenceNumber{-1, 0};
}

TEST_F(PsCoherentChangesTest, GroupScopeMarkersTakeTheNextGroupNumbersInWriterKeyOrder)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    // Two below the 32-bit limit, so that the numbers of this set carry from the low half into the
    // high half.
    rig_.group.groupVirtualSn = {0, 0xFFFFFFFEu};
    // Starts as an error so that the OK seen afterwards must have been stored by the call.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(begin(&reason), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(rig_.group.coherentSetSn.high, 0);
    // The set is named by the number its first sample will take, one above the group's current
    // number.
    EXPECT_EQ(rig_.group.coherentSetSn.low, 0xFFFFFFFFu);
    EXPECT_EQ(inSet(rig_.writer), 1);
    EXPECT_EQ(inSet(b_.entity), 1);
    EXPECT_EQ(inSet(other_.entity), 0) << "a writer of another group is not in the set";

    ASSERT_EQ(write(&rig_.writer, 1), 1);
    ASSERT_EQ(write(&b_.entity, 2), 1);
    /* The two writes took 0xFFFFFFFF and (1, 0). */
    ASSERT_EQ(end(&reason), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    const std::vector<Recorder::Write> m = markers();
    ASSERT_EQ(m.size(), 2u);
    // A comes before B because the end walks the rows by key, 0x102 before 0x202.
    EXPECT_EQ(m[0].slot, kSlotA);
    EXPECT_EQ(m[1].slot, kSlotB);
    const VRAKSequenceNumber first = groupSnIn(m[0].inlineQos, rig_.group.groupVirtualWriterGuid);
    const VRAKSequenceNumber second = groupSnIn(m[1].inlineQos, rig_.group.groupVirtualWriterGuid);
    // The samples used up (0, 0xFFFFFFFF) and (1, 0), so the markers continue with (1, 1) and (1,
    // 2).
    EXPECT_EQ(first.high, 1);
    EXPECT_EQ(first.low, 1u);
    EXPECT_EQ(second.high, 1);
    EXPECT_EQ(second.low, 2u);
    // The group's counter stands at the last marker's number: the markers consume numbers just as
    // samples do.
    EXPECT_EQ(rig_.group.groupVirtualSn.high, 1);
    EXPECT_EQ(rig_.group.groupVirtualSn.low, 2u);
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(inSet(b_.entity), 0);
    EXPECT_EQ(groupRow().coherentNesting, 0);
}

/* A writer that numbers on its own hands its marker no group number, also
 * after a numbered writer of the same call, and takes none from the group. */
TEST_F(PsCoherentChangesTest, AnExemptWriterMarkerCarriesNoGroupNumber)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    // Returning true from the lambda proves that the row was reached, since rowOf gives false
    // otherwise. The flag is set before any write, so B's sample takes no group number either.
    ASSERT_TRUE(rowOf(b_.entity, [](PRESPsServiceWriterRW *rw) {
        rw->groupSequenceExempt = 1;
        return true;
    }));
    rig_.group.groupVirtualSn = {0, 10};
    ASSERT_EQ(begin(), 1);
    writeBoth(); /* A's sample takes 11 */
    ASSERT_EQ(end(), 1);
    const std::vector<Recorder::Write> m = markers();
    ASSERT_EQ(m.size(), 2u);
    // From 10, A's sample takes 11 and A's marker 12; B adds nothing, which is why the group's
    // counter ends at 12 as well.
    EXPECT_EQ(groupSnIn(m[0].inlineQos, rig_.group.groupVirtualWriterGuid).low, 12u);
    EXPECT_EQ(groupSnIn(m[1].inlineQos, rig_.group.groupVirtualWriterGuid).high, -1);
    EXPECT_EQ(rig_.group.groupVirtualSn.low, 12u);
}

TEST_F(PsCoherentChangesTest, OnlyTheOutermostBeginAndEndOpenAndCloseTheSets)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // An end without a begin is refused with a reason of its own and must not drive the nesting
    // below 0.
    EXPECT_EQ(end(&reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_COHERENT_SET);

    ASSERT_EQ(begin(), 1);
    const VRAKSequenceNumber setSn = rig_.group.coherentSetSn;
    // The two writes move the group's number on by two, so a nested begin that computed the set's
    // number again would show a different value below.
    writeBoth();
    ASSERT_EQ(begin(), 1);
    EXPECT_EQ(rig_.group.coherentSetSn.low, setSn.low) << "a nested begin keeps the set's number";
    EXPECT_EQ(groupRow().coherentNesting, 2);
    // This end takes the nesting from 2 to 1, so no marker may go out and the writers stay in the
    // set.
    ASSERT_EQ(end(), 1);
    EXPECT_TRUE(markers().empty());
    EXPECT_EQ(inSet(rig_.writer), 1);
    ASSERT_EQ(end(), 1);
    EXPECT_EQ(markers().size(), 2u);
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(end(&reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_COHERENT_SET);
}

TEST_F(PsCoherentChangesTest, WithoutCoherentAccessBeginAndEndOnlyCount)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 0);
    ASSERT_EQ(begin(), 1);
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(groupRow().coherentNesting, 1);
    ASSERT_EQ(end(), 1);
    // Nothing was written by the test itself, so an empty record shows that begin and end handed
    // nothing to the writer service.
    EXPECT_TRUE(recorder_.writes.empty());
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // The count is still kept without coherent access: the one begin has been used up, so a
    // further end is refused.
    EXPECT_EQ(end(&reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_COHERENT_SET);
}

TEST_F(PsCoherentChangesTest, WithoutGroupScopeTheSetHasNoGroupNumberAndMarkersNone)
{
    start(0, 1);
    rig_.group.groupVirtualSn = {0, 7};
    ASSERT_EQ(begin(), 1);
    // High half -1 with all bits set in the low half stands for no number; the group's counter is
    // not consulted outside group scope.
    EXPECT_EQ(rig_.group.coherentSetSn.high, -1);
    EXPECT_EQ(rig_.group.coherentSetSn.low, 0xFFFFFFFFu);
    writeBoth();
    ASSERT_EQ(end(), 1);
    const std::vector<Recorder::Write> m = markers();
    // The markers themselves are still sent, one for each writer; only the group number is left
    // out, and the group's counter stays at 7.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(groupSnIn(m[0].inlineQos, rig_.group.groupVirtualWriterGuid).high, -1);
    EXPECT_EQ(rig_.group.groupVirtualSn.low, 7u);
}

TEST_F(PsCoherentChangesTest, AWriterGoneAtTheEndIsPassedOverButLeavesTheSet)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    ASSERT_EQ(begin(), 1);
    writeBoth();
    // Changed after the writes, so A has samples in the set and would otherwise get a marker.
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    ASSERT_EQ(end(), 1);
    const std::vector<Recorder::Write> m = markers();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].slot, kSlotB);
    // The flag is cleared although no marker was sent, so A does not stay in a set that nobody
    // will end.
    EXPECT_EQ(inSet(rig_.writer), 0);
    // Put back so that the teardown meets the writer in the state the rig left it in.
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

/* A marker that cannot be handed over does not keep the later writers'
 * sets open: every set is closed and the first failure is reported. */
TEST_F(PsCoherentChangesTest, AFailedMarkerStillClosesTheLaterWritersSets)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    ASSERT_EQ(begin(), 1);
    writeBoth();
    // Set only after the samples are out, so that the refusal hits A's marker and nothing else.
    recorder_.refuseSlot = kSlotA;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(end(&reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    const std::vector<Recorder::Write> m = markers();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].slot, kSlotB);
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(inSet(b_.entity), 0);
    // The failed end has used up its begin. The sets are closed and calling end again would be
    // refused, unlike after a failed batch flush, where the nesting is kept.
    EXPECT_EQ(groupRow().coherentNesting, 0);

    /* The next set opens and closes as usual. */
    recorder_.refuseSlot = 0;
    ASSERT_EQ(begin(), 1);
    writeBoth();
    ASSERT_EQ(end(&reason), 1);
    // One marker from B in the failed end, then one from each writer in this one.
    EXPECT_EQ(markers().size(), 3u);
}

TEST_F(PsCoherentChangesTest, TheEndFlushesEveryBatchBeforeItsMarker)
{
    // Batches hold up to three samples. One sample from each writer leaves them unfilled, so only
    // the end can send them.
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1, 3);
    ASSERT_EQ(begin(), 1);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
    for (PRESPsWriter *w : {&rig_.writer, &b_.entity}) {
        ASSERT_EQ(PRESPsWriter_writeBatchInternal(w, &reason, PRES_PS_BATCH_CHANGE_WRITE, nullptr, nullptr,
                                                  (void *)sample, nullptr, nullptr, rig_.worker),
                  1);
    }
    EXPECT_TRUE(recorder_.writes.empty()) << "the batches are still in progress";
    ASSERT_EQ(end(&reason), 1) << logtest::allLogged();
    /* Both batches first, then a batch with each writer's marker. */
    ASSERT_EQ(recorder_.writes.size(), 4u);
    // The end goes over the writers twice: first it flushes A and B, then it sends A's and B's
    // markers. Flushing and closing writer by writer would give A, A, B, B.
    const uint32_t slots[] = {kSlotA, kSlotB, kSlotA, kSlotB};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(recorder_.writes[i].slot, slots[i]) << i;
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(inSet(b_.entity), 0);
    EXPECT_FALSE(batchInProgress(rig_.writer));
    EXPECT_FALSE(batchInProgress(b_.entity));

    /* A set to which only A wrote: B closes its empty set without a marker. */
    ASSERT_EQ(begin(), 1);
    ASSERT_EQ(PRESPsWriter_writeBatchInternal(&rig_.writer, &reason, PRES_PS_BATCH_CHANGE_WRITE, nullptr, nullptr,
                                              (void *)sample, nullptr, nullptr, rig_.worker),
              1);
    ASSERT_EQ(end(&reason), 1) << logtest::allLogged();
    // Four writes from the first set plus two from A, its data batch and the batch with its
    // marker.
    ASSERT_EQ(recorder_.writes.size(), 6u);
    EXPECT_EQ(recorder_.writes[4].slot, kSlotA);
    EXPECT_EQ(recorder_.writes[5].slot, kSlotA);
    EXPECT_EQ(inSet(b_.entity), 0);
    // B wrote nothing, so closing its set must not leave a batch begun for a marker.
    EXPECT_FALSE(batchInProgress(b_.entity));
}

/* A batch that cannot be flushed fails the end before any set is closed;
 * the sets stay open and the next end closes them. */
TEST_F(PsCoherentChangesTest, AFailedBatchFlushKeepsTheSetsOpenForTheNextEnd)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1, 3);
    ASSERT_EQ(begin(), 1);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
    for (PRESPsWriter *w : {&rig_.writer, &b_.entity}) {
        ASSERT_EQ(PRESPsWriter_writeBatchInternal(w, &reason, PRES_PS_BATCH_CHANGE_WRITE, nullptr, nullptr,
                                                  (void *)sample, nullptr, nullptr, rig_.worker),
                  1);
    }
    // A comes first in key order, so its batch is already out when B's is refused.
    recorder_.refuseSlot = kSlotB;
    EXPECT_EQ(end(&reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("flush batch"));
    ASSERT_EQ(recorder_.writes.size(), 1u) << "A's batch went out, B's was refused";
    // The flushes come before the nesting is counted down and before any set is closed, so a
    // failure there leaves begin in force and end can be called again.
    EXPECT_EQ(groupRow().coherentNesting, 1);
    EXPECT_EQ(inSet(rig_.writer), 1);
    EXPECT_EQ(inSet(b_.entity), 1);

    recorder_.refuseSlot = 0;
    ASSERT_EQ(end(&reason), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    // The count goes from 1 to 3, one further write for each writer; A's data batch, already out,
    // is not sent a second time.
    ASSERT_EQ(recorder_.writes.size(), 3u) << "then a batch with each writer's marker";
    EXPECT_EQ(recorder_.writes[1].slot, kSlotA);
    EXPECT_EQ(recorder_.writes[2].slot, kSlotB);
    EXPECT_EQ(groupRow().coherentNesting, 0);
    EXPECT_EQ(inSet(rig_.writer), 0);
    EXPECT_EQ(inSet(b_.entity), 0);
}

TEST_F(PsCoherentChangesTest, SuspendAndResumeCount)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // A resume needs a suspend before it; with the count at 0 it is refused and its reason tells
    // this from a general error.
    EXPECT_EQ(PRESPsWriterGroup_resumePublications(&rig_.group, &reason, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_SUSPEND_PUBLICATIONS_CALL);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(PRESPsWriterGroup_suspendPublications(&rig_.group, &reason, rig_.worker), 1);
        EXPECT_EQ(reason, PRES_RETURN_OK);
    }
    EXPECT_EQ(groupRow().suspensionCount, 2);
    // Suspensions nest like coherent sets: two suspends need two resumes, and the third resume
    // below is refused again.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(PRESPsWriterGroup_resumePublications(&rig_.group, &reason, rig_.worker), 1);
    EXPECT_EQ(groupRow().suspensionCount, 0);
    EXPECT_EQ(PRESPsWriterGroup_resumePublications(&rig_.group, &reason, rig_.worker), 0);
    EXPECT_EQ(reason, PRES_RETURN_NO_SUSPEND_PUBLICATIONS_CALL);
}

TEST_F(PsCoherentChangesTest, AGroupNotEnabledRefusesEveryOperation)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    rig_.group.state = PRES_PS_ENTITY_STATE_DESTROYED;
    using Operation = int32_t (*)(PRESPsWriterGroup *, PRESReturnCode_t *, VRAKWorker *);
    // The four operations share one signature, so the same check runs over them all.
    const Operation operations[] = {PRESPsWriterGroup_beginCoherentChanges, PRESPsWriterGroup_endCoherentChanges,
                                    PRESPsWriterGroup_suspendPublications, PRESPsWriterGroup_resumePublications};
    for (Operation operation : operations) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(operation(&rig_.group, &reason, rig_.worker), 0);
        // Both counts are 0 here, so end and resume would otherwise give their own reasons; the
        // plain error shows that the group's state is examined first.
        EXPECT_EQ(reason, PRES_RETURN_ERROR);
    }
    // Reading the row afterwards shows that the refused begin and suspend did not count.
    EXPECT_EQ(groupRow().coherentNesting, 0);
    EXPECT_EQ(groupRow().suspensionCount, 0);
    rig_.group.state = PRES_PS_ENTITY_STATE_ENABLED;
}

} // namespace
