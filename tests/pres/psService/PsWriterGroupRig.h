/* A writer group for the group operations' tests: two writers of the
 * group (the rig's writer A and a writer B over its own real
 * writer-history driver), a writer of another group after them in key
 * order, the group's "pres psWriterGroup" row, and a writer service that
 * records which writer handed it what. */
#ifndef tests_pres_psService_PsWriterGroupRig_h
#define tests_pres_psService_PsWriterGroupRig_h

#include <gtest/gtest.h>

#include <string.h>

#include <utility>
#include <vector>

#include "commend/facade/ProtocolService.h"
#include "mig/generator/Generator.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "vrak/worker/Worker.h"
#include "writer_history/session/SessionManager.h"

namespace grouprig {


/* Writer slots: the best-effort reference's slot names the writer. */
inline constexpr uint32_t kSlotA = 101;
inline constexpr uint32_t kSlotB = 102;
inline constexpr uint32_t kSlotOther = 103;

/* A writer service recording, per write, the writer, whether the sample
 * carries data, and its inline QoS; refuses the writes of one writer when
 * told to. */
struct Recorder {
    COMMENDWriterService parent;
    struct Write {
        uint32_t slot;
        bool withData;
        std::vector<uint8_t> inlineQos;
    };
    std::vector<Write> writes;
    uint32_t refuseSlot = 0;
};

inline int32_t recordWrite(COMMENDWriterService *service, VRAKSequenceNumber *snOut, const VRAKWeakReference *ref,
                           const VRAKSequenceNumber *, const VRAKSequenceNumber *, MIGGeneratorSample *sample, void *,
                           const ORXNtpTime *, const COMMENDFilterStatus *, VRAKWorker *) noexcept
{
    auto *self = reinterpret_cast<Recorder *>(service);
    if (ref->slot == self->refuseSlot) return 0;
    Recorder::Write w{ref->slot, (sample->flags & MIG_RTPS_DATA_FLAG_D) != 0, {}};
    if (sample->inlineQos.pointer != nullptr) {
        const auto *p = reinterpret_cast<const uint8_t *>(sample->inlineQos.pointer);
        w.inlineQos.assign(p, p + sample->inlineQos.length);
    }
    self->writes.push_back(w);
    if (snOut != nullptr) *snOut = VRAKSequenceNumber{0, 0};
    return 1;
}

/* The rig's group's "pres psWriterGroup" row (object id 8) in a table of
 * the rig's database, reached through the group's groupRef with the
 * service's writerGroupCursor, as the service core keeps it. */
struct GroupRow {
    VRAKExclusiveArea *area = nullptr;
    VRAKWeakReference table = VRAK_WEAK_REFERENCE_INITIALIZER;

    bool create(psrig::Rig &rig, int32_t coherentAccess, int32_t endpointCount)
    {
        area = VRAKDatabase_createExclusiveAreaEx(rig.database, 2, "writer group", rig.worker);
        VRAKOrderedDataType key{4, 4, VRAKOrderedDataType_compareUInt, psrig::printNothing};
        VRAKOrderedDataType rw{(int32_t)sizeof(PRESPsServiceWriterGroupRW), 8,
                               psrig::compareBytes<sizeof(PRESPsServiceWriterGroupRW)>, psrig::printNothing};
        VRAKHashedSkiplistProperty hash{nullptr, 1};
        VRAKFastBufferPoolGrowthProperty growth{2, -1, -1};
        if (area == nullptr ||
            !VRAKDatabase_createTable(rig.database, &table, PRES_PS_SERVICE_WRITER_GROUP_TABLE, &key, nullptr, &rw,
                                      &hash, area, nullptr, nullptr, nullptr, nullptr, &growth, nullptr, rig.worker)) {
            return false;
        }
        rig.service.writerGroupCursor = VRAKDatabase_createCursorPerWorker(rig.database, &table);
        VRAKCursor *cursor = nullptr;
        if (rig.service.writerGroupCursor == nullptr ||
            !VRAKCursorPerWorker_assertAndStartCursorFnc(rig.service.writerGroupCursor, &cursor, nullptr, rig.worker)) {
            return false;
        }
        PRESPsServiceWriterGroupRW row{};
        row.entity = &rig.group;
        row.endpointCount = endpointCount;
        row.coherentAccess = coherentAccess;
        const uint32_t objectId = rig.group.guid.objectId;
        const bool ok = VRAKCursor_lockTable(cursor, nullptr) &&
                        VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, &rig.group.groupRef, &objectId,
                                                          nullptr, &row, area);
        VRAKCursor_finish(cursor);
        return ok;
    }

    /* Before the rig finishes. */
    void destroy(psrig::Rig &rig)
    {
        if (rig.service.writerGroupCursor != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(rig.database, rig.service.writerGroupCursor, rig.worker);
            rig.service.writerGroupCursor = nullptr;
        }
        if (rig.database == nullptr) return;
        (void)VRAKDatabase_removeTable(rig.database, &table, rig.worker);
        int32_t finished = 0;
        for (int i = 0; i < 10 && !finished; ++i) VRAKDatabase_cleanup(rig.database, &finished, rig.worker);
        if (area != nullptr) VRAKDatabase_destroyExclusiveArea(rig.database, area);
        area = nullptr;
    }
};

/* A writer beside the rig's: its own driver over the rig's history
 * plug-in, its own area and per-add arrays. */
struct ExtraWriter {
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

/* Writer w of group (object id objectId, best-effort slot slot) in the
 * rig's writer table: a copy of the rig's writer row over its own driver
 * and area. */
inline bool addWriter(psrig::Rig &rig, ExtraWriter *w, PRESPsWriterGroup *group, uint32_t objectId, uint32_t slot)
{
    w->area = VRAKDatabase_createExclusiveAreaEx(rig.database, 4, "writer", rig.worker);
    PRESWriterHistoryDriverProperty property = whdtest::makeProperty();
    property.historyKind = 1;
    if (w->area == nullptr) return false;
    property.batchEnabled = rig.driver->property.batchEnabled;
    property.batchMaxSamples = rig.driver->property.batchMaxSamples;
    property.batchMaxDataBytes = rig.driver->property.batchMaxDataBytes;
    ORXEncapsulationInfo encapsulation{};
    encapsulation.encapsulationId = 1;
    const MIGRtpsGuid guid = {1, 2, 3, objectId};
    int32_t sessions[1] = {0};
    w->driver = PRESWriterHistoryDriver_new(&w->firstAvailable, &w->lastAvailable, w->firstNonReclaimable, &property,
                                            &guid, &guid, nullptr, nullptr, nullptr, nullptr, &rig.typePlugin,
                                            &rig.sizes, nullptr, rig.plugin, 1, sessions, nullptr, nullptr, 1,
                                            &encapsulation, nullptr, nullptr, w->area, nullptr, nullptr, rig.worker);
    int instanceData = 0;
    if (w->driver == nullptr || PRESWriterHistoryDriver_enable(w->driver, &instanceData, rig.worker) != 1) {
        return false;
    }
    w->entity = rig.writer;
    w->entity.guid.objectId = objectId;
    w->entity.group = group;
    w->refs[0].bestEffort.slot = slot;
    PRESPsServiceWriterRW rw{};
    if (!rig.withWriterRW([&](PRESPsServiceWriterRW *a) { rw = *a; })) return false;
    rw.entity = &w->entity;
    rw.writerHistoryDriver = w->driver;
    rw.commendWriterRefs = w->refs;
    rw.sessionArray1 = w->array1;
    rw.sessionArray2 = w->array2;
    rw.lastSessionSn = w->lastSessionSn;
    rw.writtenSamples = w->samples;
    rw.writtenSampleSessions = w->sessions;
    memset(&rw.waitForList, 0, sizeof(rw.waitForList));
    PRESPsServiceWriterRO ro{};
    ro.guid = w->entity.guid;
    const PRESPsServiceWriterKey key = {group->guid.objectId, objectId};
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig.service.writerCursor, &cursor, nullptr, rig.worker)) {
        return false;
    }
    const bool ok =
        VRAKCursor_lockTable(cursor, nullptr) &&
        VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, &w->entity.writerRef, &key, &ro, &rw, w->area);
    VRAKCursor_finish(cursor);
    return ok;
}

class WriterGroupTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        memset(&recorder_.parent, 0, sizeof(recorder_.parent));
        recorder_.parent.write = recordWrite;
    }
    void TearDown() override
    {
        for (ExtraWriter *w : {&b_, &other_}) {
            if (w->driver == nullptr) continue;
            (void)PRESWriterHistoryDriver_preDelete(w->driver, rig_.worker);
            PRESWriterHistoryDriver_delete(w->driver, rig_.worker);
        }
        groupRow_.destroy(rig_);
        if (rig_.database != nullptr) {
            for (VRAKExclusiveArea *a : {b_.area, other_.area}) {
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
        rig_.service.bestEffortWriterService = &recorder_.parent;
        rig_.commendRefs[0].bestEffort.slot = kSlotA;
        ASSERT_TRUE(createGroupRow(coherentAccess));
        ASSERT_TRUE(addWriter(&b_, &rig_.group, 0x202, kSlotB));
        other_.group = rig_.group;
        other_.group.guid.objectId = 0x9;
        ASSERT_TRUE(addWriter(&other_, &other_.group, 0x302, kSlotOther));
    }

    bool createGroupRow(int32_t coherentAccess) { return groupRow_.create(rig_, coherentAccess, 2); }

    bool addWriter(ExtraWriter *w, PRESPsWriterGroup *group, uint32_t objectId, uint32_t slot)
    {
        return grouprig::addWriter(rig_, w, group, objectId, slot);
    }

    /* A field of a writer's row, read inside its area. */
    template <typename F>
    auto rowOf(const PRESPsWriter &writer, F field)
    {
        PRESPsWriter lookup = writer;
        decltype(field(std::declval<PRESPsServiceWriterRW *>())) value{};
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerCursor, &cursor, nullptr, rig_.worker));
        if (cursor == nullptr) return value;
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &lookup.writerRef)) {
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
    /* The writes without data (the end-of-set markers), by writer. */
    std::vector<Recorder::Write> markers() const
    {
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
    GroupRow groupRow_;
};

} // namespace grouprig

#endif /* tests_pres_psService_PsWriterGroupRig_h */
