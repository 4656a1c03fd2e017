/*
 * Exercises the list of virtual writers, first in memory and then over an SQLite table, checking
 * ranges, counts, listener calls and refusals. MemoryListTest holds the list and thin helpers that
 * turn plain integers into sequence numbers; DatabaseListTest derives from it and adds the table.
 * A test that uses list_ first calls make or makeDatabase, and only then add, remove or find.
 * Listener calls land in a global vector that SetUp clears, so one test's calls do not show up in
 * the next. In database tests a row is changed before the list is told of it, because a refresh
 * rereads the table.
 */
#include "writer_history/common_plugin/VirtualWriterList.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "support/AllocFailureWalk.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "PluginTestSupport.h"

namespace virtual_writer_list_test {

namespace {

using plugintest::bits;
using plugintest::guid;
using plugintest::sn;

// Initializing a namespace-scope constant gets the call run at program start-up, so no fixture has
// to make it.
const bool registered = odbctest::registerRuntimeFolder();

// A listener call reduced to values the tests can compare after the call has returned. The worker
// is kept only as present or absent, since one test passes a pointer that must not be followed.
struct EmptyCall {
    MIGRtpsGuid guid;
    uint64_t lastVirtualSn;
    bool withWorker;
};
std::vector<EmptyCall> g_emptyCalls;

// The listener is a plain function pointer and can capture nothing, so its findings go to the
// global vector.
void onEmpty(const WriterHistoryVirtualWriterListListener *, const ZEPH_WriterHistory_OriginalWriterInfo *info,
             VRAKWorker *worker)
{
    g_emptyCalls.push_back({info->virtualGuid, bits(info->lastVirtualSn), worker != nullptr});
}

const MIGRtpsGuid kWriter = guid(0x102);
// Equal to kWriter, so samples added under this GUID belong to the list's own virtual writer.
const MIGRtpsGuid kOwn = guid(0x102);
// The object ids of kOwn, kOther and kThird all differ, which lets the tests tell them apart by
// objectId alone.
const MIGRtpsGuid kOther = guid(0x202, 0x0E0E0E0Eu);
const MIGRtpsGuid kThird = guid(0x302, 0x0F0F0F0Fu);

// A linked node points back to its list, so membership takes one pointer comparison and no walk.
// The tests call a virtual writer announced when this is true.
bool inInfoList(WriterHistoryVirtualWriterList *list, WriterHistoryVirtualWriter *vw)
{
    return vw->info.info.node.inlineList == &list->virtualWriterInfoList;
}

class MemoryListTest : public plugintest::PluginLogFixture {
protected:
    void SetUp() override
    {
        PluginLogFixture::SetUp();
        g_emptyCalls.clear();
    }
    void TearDown() override
    {
        // list_ can be null here: DatabaseListTest clears it before calling up, and the suffix
        // test never creates a list. The delete function therefore has to accept null.
        WriterHistoryVirtualWriterList_delete(list_);
        PluginLogFixture::TearDown();
    }
    // The leading 1 selects the in-memory form; makeDatabase passes 0 together with a table suffix
    // and a connection. The return type has to be void, because gtest's ASSERT macros return
    // without a value.
    void make(int32_t mode = 0, int32_t appAck = 0, int32_t durSub = 0, int32_t maxVirtualWriters = 8)
    {
        const WriterHistoryVirtualWriterListListener listener = {nullptr, onEmpty};
        list_ = WriterHistoryVirtualWriterList_new(1, mode, &kWriter, &kOwn, nullptr, 64, 4, 2, maxVirtualWriters,
                                                   nullptr, nullptr, appAck, durSub, &listener);
        ASSERT_NE(list_, nullptr);
    }
    // An add under a GUID the list does not know yet also creates its virtual writer, so it can
    // fail for lack of writers as well as for a duplicate. Passing appAcked as 1 stores a sample
    // that needs no further application acknowledgement.
    bool add(const MIGRtpsGuid &g, uint64_t writerSn, uint64_t virtualSn, int32_t appAcked = 0,
             WriterHistoryVirtualSample **out = nullptr)
    {
        const VRAKSequenceNumber s = sn(writerSn), v = sn(virtualSn);
        return WriterHistoryVirtualWriterList_addVirtualSample(list_, out, &s, &v, &g, appAcked, 0, nullptr, nullptr) ==
               1;
    }
    bool remove(const MIGRtpsGuid &g, uint64_t virtualSn)
    {
        const VRAKSequenceNumber v = sn(virtualSn);
        return WriterHistoryVirtualWriterList_removeVirtualSample(list_, &g, &v, nullptr, nullptr) == 1;
    }
    WriterHistoryVirtualWriter *find(const MIGRtpsGuid &g)
    {
        return WriterHistoryVirtualWriterList_findVirtualWriter(list_, &g);
    }
    WriterHistoryVirtualWriterList *list_ = nullptr;
};

TEST_F(MemoryListTest, FirstSampleCreatesAnAnnouncedVirtualWriter)
{
    make();
    // Writer SN and virtual SN are given different values on purpose of the checks below: 1, 5, 9
    // against 40, 41, 45. Exchanging the two numberings anywhere would fail an assertion, and the
    // gap from 41 to 45 shows that virtual SNs need not be consecutive.
    ASSERT_TRUE(add(kOther, 1, 40));
    WriterHistoryVirtualWriter *vw = find(kOther);
    ASSERT_NE(vw, nullptr);
    EXPECT_EQ(vw->sampleCount, 1);
    EXPECT_TRUE(inInfoList(list_, vw));
    EXPECT_EQ(bits(WHVW_FIRST_VIRTUAL_SN(vw)), 40u);
    EXPECT_EQ(bits(WHVW_LAST_VIRTUAL_SN(vw)), 40u);
    EXPECT_EQ(bits(WHVW_FIRST_SN(vw)), 1u);
    ASSERT_TRUE(add(kOther, 5, 41));
    ASSERT_TRUE(add(kOther, 9, 45));
    EXPECT_EQ(bits(WHVW_LAST_VIRTUAL_SN(vw)), 45u);
    EXPECT_EQ(bits(WHVW_LAST_SN(vw)), 9u);
    /* The writer info hands the virtual writer out with its four SNs. */
    EXPECT_EQ(list_->writerInfo.virtualWriterInfos, &list_->virtualWriterInfoList);
    EXPECT_EQ(VRAKInlineList_getSize(&list_->virtualWriterInfoList), 1);
    /* Removing the first sample moves the range's start to the next one. */
    ASSERT_TRUE(remove(kOther, 40));
    EXPECT_EQ(bits(WHVW_FIRST_VIRTUAL_SN(vw)), 41u);
    EXPECT_EQ(bits(WHVW_FIRST_SN(vw)), 5u);
    // The end of the range falls back from 45 to 41, leaving one sample that is both first and
    // last. The count never reached 0, so the listener must have stayed silent.
    ASSERT_TRUE(remove(kOther, 45));
    EXPECT_EQ(bits(WHVW_LAST_VIRTUAL_SN(vw)), 41u);
    EXPECT_EQ(vw->sampleCount, 1);
    EXPECT_TRUE(g_emptyCalls.empty());
}

TEST_F(MemoryListTest, AFailedAddLeavesTheListAsItWas)
{
    make();
    ASSERT_TRUE(add(kOther, 1, 40));
    WriterHistoryVirtualWriter *vw = find(kOther);
    /* The same virtual SN again is refused; count and range stay. */
    EXPECT_FALSE(add(kOther, 2, 40));
    EXPECT_EQ(vw->sampleCount, 1);
    // Writer SN 2 came with the refused add; seeing 1 here shows that the range was not widened
    // before the refusal.
    EXPECT_EQ(bits(WHVW_LAST_SN(vw)), 1u);
    // A sample sits in two skip lists, and a refused add must leave neither with an extra node.
    // The second list is filled even though make() left application acknowledgement off.
    EXPECT_EQ(VRAKSkiplist_getNodeCount(&vw->sampleList), 1);
    EXPECT_EQ(VRAKSkiplist_getNodeCount(&vw->appAckSampleList), 1);
    EXPECT_TRUE(logged("Virtual sample"));
    /* Removing an unknown SN fails and changes nothing. */
    EXPECT_FALSE(remove(kOther, 41));
    EXPECT_EQ(vw->sampleCount, 1);
}

TEST_F(MemoryListTest, PoolAtMaxVirtualWritersGivesOutOfResources)
{
    make(0, 0, 0, 2);
    // kOwn and kOther take up the maximum of 2, so the next new GUID has to be refused.
    ASSERT_TRUE(add(kOwn, 1, 1));
    ASSERT_TRUE(add(kOther, 2, 7));
    // Both outputs start at -1, a value not expected from the call, so the checks below prove that
    // it wrote them.
    int32_t failReason = -1;
    int32_t existed = -1;
    const VRAKSequenceNumber zero = sn(0);
    EXPECT_EQ(WriterHistoryVirtualWriterList_assertVirtualWriter(list_, &failReason, &existed, &kThird, 0, &zero, &zero,
                                                                 &zero, &zero, nullptr),
              nullptr);
    EXPECT_EQ(failReason, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES);
    EXPECT_TRUE(logged("max_virtual_writers). Max value (2)"));
    // The implicit creation inside an add meets the same limit, and must not leave a half-made
    // writer for find to return.
    EXPECT_FALSE(add(kThird, 3, 1));
    EXPECT_EQ(find(kThird), nullptr);
    /* An existing one is still found. */
    EXPECT_NE(WriterHistoryVirtualWriterList_assertVirtualWriter(list_, &failReason, &existed, &kOther, 0, &zero, &zero,
                                                                 &zero, &zero, nullptr),
              nullptr);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(failReason, ZEPH_WRITERHISTORY_RETCODE_OK);
}

/* Removing a virtual writer's only sample, by mode and acknowledgement
 * tracking. */
struct EmptyCase {
    const char *name;
    int32_t mode;
    int32_t appAck;
    bool own;
    // When set, the test ends once the lookup fails, and `announced` is not consulted.
    bool deleted;
    bool announced;       /* stays in the info list */
    uint64_t lastVirtual; /* the sample's virtual SN */
};

// gtest finds this overload through the parameter's namespace and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const EmptyCase &c, std::ostream *os) { *os << c.name; }

class RemoveLastSampleTest : public MemoryListTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(RemoveLastSampleTest, CallsTheListenerAndRetiresByMode)
{
    const EmptyCase &c = GetParam();
    make(c.mode, c.appAck);
    const MIGRtpsGuid g = c.own ? kOwn : kOther;
    ASSERT_TRUE(add(g, 3, c.lastVirtual));
    WriterHistoryVirtualWriter *vw = find(g);
    ASSERT_NE(vw, nullptr);
    // In retain mode the own virtual writer stays out of the info list even while it holds a
    // sample; in every other combination a sample gets the writer announced.
    EXPECT_EQ(inInfoList(list_, vw), !(c.own && c.mode == WRITER_HISTORY_VIRTUAL_WRITER_INFO_MODE_RETAIN));
    ASSERT_TRUE(remove(g, c.lastVirtual));
    ASSERT_EQ(g_emptyCalls.size(), 1u);
    EXPECT_EQ(g_emptyCalls[0].guid.objectId, g.objectId);
    EXPECT_EQ(g_emptyCalls[0].lastVirtualSn, c.lastVirtual);
    if (c.deleted) {
        EXPECT_EQ(find(g), nullptr);
        // vw was taken before the removal and may no longer be read once the writer is deleted.
        return;
    }
    ASSERT_EQ(find(g), vw);
    EXPECT_EQ(vw->sampleCount, 0);
    EXPECT_EQ(inInfoList(list_, vw), c.announced);
    if (c.announced) {
        /* An empty range: first one above last, the carry reaching the high word. */
        EXPECT_EQ(bits(WHVW_FIRST_VIRTUAL_SN(vw)), c.lastVirtual + 1);
        // The sample had writer SN 3, so the empty range starts at 3 + 1. With virtual SN 9 the
        // virtual range runs from 10 to 9; with 0xFFFFFFFF it starts at 0x100000000.
        EXPECT_EQ(bits(WHVW_FIRST_SN(vw)), 4u);
        EXPECT_EQ(bits(WHVW_LAST_VIRTUAL_SN(vw)), c.lastVirtual);
    } else {
        // A writer that is kept but not announced has its range reset to zero instead of left just
        // past its last sample.
        EXPECT_EQ(bits(WHVW_FIRST_VIRTUAL_SN(vw)), 0u);
        EXPECT_EQ(bits(WHVW_LAST_VIRTUAL_SN(vw)), 0u);
        EXPECT_EQ(bits(WHVW_LAST_SN(vw)), 0u);
    }
}

// The plain rows show that an emptied writer leaves the info list, and that it is deleted only
// when application acknowledgement is off. The retain rows keep it announced, except for the own
// writer. gtest builds test names from the first field, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, RemoveLastSampleTest,
    ::testing::Values(EmptyCase{"PlainWithoutTrackingDeletes", 0, 0, false, true, false, 9},
                      EmptyCase{"PlainWithAppAckKeepsEmpty", 0, 1, false, false, false, 9},
                      EmptyCase{"RetainKeepsOtherAnnounced", 2, 0, false, false, true, 9},
                      EmptyCase{"RetainCarriesIntoHighWord", 2, 0, false, false, true, 0xFFFFFFFFull},
                      EmptyCase{"RetainOwnNeverAnnounced", 2, 1, true, false, false, 5}),
    [](const ::testing::TestParamInfo<EmptyCase> &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(MemoryListTest, SearchFindsAtOrAboveAndFollowsRemoval)
{
    make(0, 1);
    ASSERT_TRUE(add(kOther, 1, 10));
    ASSERT_TRUE(add(kOther, 2, 20, 1)); /* already application-acknowledged */
    ASSERT_TRUE(add(kOther, 3, 30));
    WriterHistoryVirtualWriter *vw = find(kOther);
    int32_t found = -1;
    const VRAKSequenceNumber fifteen = sn(15), twenty = sn(20), forty = sn(40);
    // 15 lies between 10 and 20, so the search returns the sample at 20 and sets found to 0. An
    // exact hit, as for 20 below, sets it to 1.
    WriterHistoryVirtualSample *s = WriterHistoryVirtualWriter_findVirtualSample(vw, 0, 0, &fifteen, &found);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(bits(s->virtualSn), 20u);
    EXPECT_EQ(found, 0);
    s = WriterHistoryVirtualWriter_findVirtualSample(vw, 0, 0, &twenty, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(bits(s->sn), 2u);
    /* Not in the application-acknowledgement list: the next one there. */
    s = WriterHistoryVirtualWriter_findVirtualSample(vw, 1, 0, &twenty, &found);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(bits(s->virtualSn), 30u);
    EXPECT_EQ(found, 0);
    // 30 is the highest virtual SN, so nothing lies at or above 40 and the result is null.
    EXPECT_EQ(WriterHistoryVirtualWriter_findVirtualSample(vw, 0, 0, &forty, &found), nullptr);
    /* The remembered position moves on when its sample goes. */
    (void)WriterHistoryVirtualWriter_findVirtualSample(vw, 0, 0, &twenty, &found);
    ASSERT_TRUE(remove(kOther, 20));
    ASSERT_NE(vw->searchNode, nullptr);
    EXPECT_EQ(bits(((WriterHistoryVirtualSample *)vw->searchNode->userData)->virtualSn), 30u);
}

TEST_F(MemoryListTest, AcknowledgementTests)
{
    make(0, 1, 1);
    ASSERT_TRUE(add(kOwn, 1, 1));
    ASSERT_TRUE(add(kOther, 2, 50));
    WriterHistoryVirtualWriter *other = find(kOther);
    const VRAKSequenceNumber a = sn(40), b = sn(60);
    ASSERT_TRUE(
        VRAKSequenceNumberIntervalList_assertInterval(&other->appAckIntervals, nullptr, &a, &b, nullptr, nullptr));
    const VRAKSequenceNumber fifty = sn(50), seventy = sn(70), two = sn(2), five = sn(5);
    // The interval asserted above runs from 40 to 60, so 50 counts as acknowledged and 70 does
    // not. The virtual writer may be passed as null, with the GUID naming it.
    EXPECT_EQ(WriterHistoryVirtualWriterList_isSampleAppAck(list_, nullptr, &kOther, &fifty, nullptr), 1);
    EXPECT_EQ(WriterHistoryVirtualWriterList_isSampleAppAck(list_, other, &kOther, &seventy, nullptr), 0);
    /* Durable: by the interval list, else by the own writer's durAckSn. */
    EXPECT_EQ(WriterHistoryVirtualWriterList_isSampleDurAck(list_, other, &kOther, &fifty, &two, nullptr), 0);
    list_->ownVirtualWriter->durAckSn = sn(3);
    // With durAckSn at 3, writer SN 2 is covered and 5 is not. Without a writer SN there is
    // nothing to compare, and the answer falls back to 0.
    EXPECT_EQ(WriterHistoryVirtualWriterList_isSampleDurAck(list_, other, &kOther, &fifty, &two, nullptr), 1);
    EXPECT_EQ(WriterHistoryVirtualWriterList_isSampleDurAck(list_, other, &kOther, &fifty, &five, nullptr), 0);
    EXPECT_EQ(WriterHistoryVirtualWriterList_isSampleDurAck(list_, other, &kOther, &fifty, nullptr, nullptr), 0);
}

TEST_F(MemoryListTest, AcknowledgementTestsAnswerOneWhenUndecidable)
{
    make(0, 1, 0, 1);
    ASSERT_TRUE(add(kOwn, 1, 1));
    const VRAKSequenceNumber v = sn(5);
    // No virtual writer exists for kThird, so the question cannot be settled: the sample counts as
    // acknowledged and the miss is logged. The two expected messages differ in the "GUID: " part,
    // so neither check can be met by the other call's log line.
    EXPECT_EQ(WriterHistoryVirtualWriterList_isSampleAppAck(list_, nullptr, &kThird, &v, nullptr), 1);
    EXPECT_TRUE(logged("Virtual writer (GUID: 0x0F0F0F0F,0x11223344,0x55667788:0x00000302)"));
    EXPECT_EQ(WriterHistoryVirtualWriterList_isSampleDurAck(list_, nullptr, &kThird, &v, nullptr, nullptr), 1);
    EXPECT_TRUE(logged("Virtual writer (0x0F0F0F0F,0x11223344,0x55667788:0x00000302)"));
}

TEST_F(MemoryListTest, OriginalWriterInfoSkipsEmptyWritersAndOriginalIdentityRemovesBoth)
{
    make(0, 1);
    ASSERT_TRUE(add(kOwn, 1, 1));
    ASSERT_TRUE(add(kOther, 1, 70));
    ASSERT_TRUE(add(kOwn, 2, 2));
    ASSERT_TRUE(add(kThird, 3, 3));
    ASSERT_TRUE(remove(kThird, 3)); /* kept (app-ack on) but empty */
    int32_t count = -1;
    ZEPH_WriterHistory_OriginalWriterInfo *array = nullptr;
    ASSERT_EQ(WriterHistoryVirtualWriterList_getOriginalWriterInfoArray(list_, &count, &array), 1);
    ASSERT_EQ(count, 2);
    // All three virtual writers still exist; the array has 2 entries because the emptied kThird is
    // left out.
    EXPECT_EQ(VRAKSkiplist_getNodeCount(&list_->virtualWriters), 3);
    /* GUID order: kOwn (host 0x0A0B0C0D) before kOther (0x0E0E0E0E). */
    EXPECT_EQ(array[0].virtualGuid.objectId, kOwn.objectId);
    EXPECT_EQ(bits(array[0].lastVirtualSn), 2u);
    EXPECT_EQ(array[1].virtualGuid.objectId, kOther.objectId);
    EXPECT_EQ(bits(array[1].lastVirtualSn), 70u);
    // The array belongs to the caller, who frees it with the heap's array function.
    ORXOsapiHeap_freeArray(array);

    const VRAKSequenceNumber own1 = sn(1), original = sn(70);
    // Takes out one sample under both identities: virtual SN 1 of the own writer and 70 of kOther,
    // both added with writer SN 1. The own writer keeps its sample 2, while kOther is left empty
    // but findable because application acknowledgement is on.
    EXPECT_EQ(WriterHistoryVirtualWriterList_removeVirtualSampleWithOriginalIdentity(list_, &own1, &kOther, &original,
                                                                                     nullptr),
              1);
    EXPECT_EQ(find(kOwn)->sampleCount, 1);
    EXPECT_EQ(find(kOther)->sampleCount, 0);
    /* A second time both removals fail. */
    EXPECT_EQ(WriterHistoryVirtualWriterList_removeVirtualSampleWithOriginalIdentity(list_, &own1, &kOther, &original,
                                                                                     nullptr),
              0);
    EXPECT_TRUE(logged("FAILED TO DELETE"));
}

TEST(VirtualWriterListCreation, FailurePathsLeakNothing)
{
    const WriterHistoryVirtualWriterListListener listener = {nullptr, nullptr};
    const allocwalk::Result r = allocwalk::walk([&] {
        WriterHistoryVirtualWriterList *list = WriterHistoryVirtualWriterList_new(
            1, 0, &kWriter, &kOwn, nullptr, 16, 2, 2, 4, nullptr, nullptr, 1, 0, &listener);
        // Returning false reports that creation failed; the walk must eventually reach a run that
        // returns true, or r.completed fails.
        if (list == nullptr) {
            return false;
        }
        const VRAKSequenceNumber s = sn(1);
        (void)WriterHistoryVirtualWriterList_addVirtualSample(list, nullptr, &s, &s, &kOther, 0, 0, nullptr, nullptr);
        WriterHistoryVirtualWriterList_delete(list);
        return true;
    });
    EXPECT_TRUE(r.completed);
}

/* ---- Database lists over a real SQLite "WS" table ------------------------------------- */

class DatabaseListTest : public MemoryListTest {
protected:
    void SetUp() override
    {
        MemoryListTest::SetUp();
        ASSERT_TRUE(table_.open(kWriter));
    }
    void TearDown() override
    {
        // The list was given the table's connection, so it goes while the connection is still
        // open. Setting list_ to null then keeps the base TearDown from deleting it a second time.
        WriterHistoryVirtualWriterList_delete(list_);
        list_ = nullptr;
        table_.close();
        MemoryListTest::TearDown();
    }
    // Application acknowledgement is on, so an emptied virtual writer is kept and the tests can go
    // on reading it through find.
    void makeDatabase(int32_t mode = 0)
    {
        const WriterHistoryVirtualWriterListListener listener = {nullptr, onEmpty};
        list_ = WriterHistoryVirtualWriterList_new(0, mode, &kWriter, &kOwn, table_.suffix.c_str(), 64, 4, 2, 8,
                                                   &table_.odbc, table_.connection, 1, 0, &listener);
        ASSERT_NE(list_, nullptr);
    }
    /* A sample as the database history writes it: the row, then the list. */
    void write(uint64_t writerSn, const MIGRtpsGuid &g, uint64_t virtualSn)
    {
        ASSERT_TRUE(table_.insert(writerSn, g, virtualSn));
        ASSERT_TRUE(add(g, writerSn, virtualSn));
    }
    plugintest::SqliteTable table_;
};

TEST_F(DatabaseListTest, RemovingTheFirstSampleQueuesARefreshThatRereadsTheTable)
{
    makeDatabase();
    write(1, kOther, 10);
    write(2, kOther, 11);
    write(3, kOther, 12);
    WriterHistoryVirtualWriter *vw = find(kOther);
    EXPECT_EQ(bits(WHVW_FIRST_SN(vw)), 1u); /* database lists start at SN 1 */
    ASSERT_TRUE(table_.erase(1));
    ASSERT_TRUE(remove(kOther, 10));
    // The high word -1 with a low word of all ones marks the first virtual SN as unknown until a
    // refresh has read it from the table.
    EXPECT_EQ(WHVW_FIRST_VIRTUAL_SN(vw).high, -1);
    EXPECT_EQ(WHVW_FIRST_VIRTUAL_SN(vw).low, 0xFFFFFFFFu);
    EXPECT_EQ(vw->refreshNode.inlineList, &list_->refreshList);
    // A null virtual writer means the whole refresh queue. Rows 11 and 12 remain, so the range
    // becomes 11 to 12 and the writer leaves the queue.
    WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(list_, nullptr, nullptr);
    EXPECT_EQ(bits(WHVW_FIRST_VIRTUAL_SN(vw)), 11u);
    EXPECT_EQ(bits(WHVW_LAST_VIRTUAL_SN(vw)), 12u);
    EXPECT_EQ(vw->refreshNode.inlineList, nullptr);
    VRAKSequenceNumber last = sn(99);
    ASSERT_EQ(WriterHistoryVirtualWriterList_getLastVirtualSn(list_, vw, &last), 1);
    EXPECT_EQ(bits(last), 12u);
}

TEST_F(DatabaseListTest, OwnWriterIsReadBySampleNumbers)
{
    makeDatabase();
    write(4, kOwn, 4);
    write(5, kOwn, 5);
    // This row goes into the table but not into the list, so the last SN of 6 checked below can
    // only have come from the table. It also shows that the own writer's range spans rows written
    // under other GUIDs.
    ASSERT_TRUE(table_.insert(6, kOther, 60)); /* counts for MIN(sn) and MAX(sn) */
    WriterHistoryVirtualWriterList_markAllForRefresh(list_);
    WriterHistoryVirtualWriter *own = find(kOwn);
    EXPECT_EQ(own->refreshNode.inlineList, &list_->refreshList);
    WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(list_, nullptr, nullptr);
    EXPECT_EQ(bits(WHVW_FIRST_VIRTUAL_SN(own)), 4u);
    EXPECT_EQ(bits(WHVW_LAST_VIRTUAL_SN(own)), 6u);
}

TEST_F(DatabaseListTest, RefreshWithoutRowsEmptiesAndCallsTheListenerOnlyWithAWorker)
{
    makeDatabase();
    write(1, kOther, 10);
    write(2, kThird, 20);
    ASSERT_TRUE(table_.erase(1));
    ASSERT_TRUE(table_.erase(2));
    WriterHistoryVirtualWriterList_markAllForRefresh(list_);
    WriterHistoryVirtualWriter *other = find(kOther);
    WriterHistoryVirtualWriter *third = find(kThird);
    /* Only the given one, without a worker: no call. */
    WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(list_, other, nullptr);
    EXPECT_EQ(other->sampleCount, 0);
    EXPECT_FALSE(inInfoList(list_, other));
    EXPECT_TRUE(g_emptyCalls.empty());
    EXPECT_EQ(third->refreshNode.inlineList, &list_->refreshList);
    /* With a worker the listener hears of it. */
    VRAKWorker *worker = (VRAKWorker *)&g_emptyCalls; /* only passed through */
    // kOther was already emptied by the refresh above, so the single call is for kThird.
    WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(list_, nullptr, worker);
    ASSERT_EQ(g_emptyCalls.size(), 1u);
    EXPECT_EQ(g_emptyCalls[0].guid.objectId, kThird.objectId);
    EXPECT_TRUE(g_emptyCalls[0].withWorker);
    VRAKSequenceNumber last = sn(99);
    // Success with 0 is the answer for an emptied writer; the 99 set beforehand shows that the
    // value was written.
    EXPECT_EQ(WriterHistoryVirtualWriterList_getLastVirtualSn(list_, other, &last), 1);
    EXPECT_EQ(bits(last), 0u);
}

TEST_F(DatabaseListTest, RetainModeKeepsAnEmptiedWriterAnnounced)
{
    makeDatabase(WRITER_HISTORY_VIRTUAL_WRITER_INFO_MODE_RETAIN);
    write(1, kOther, 10);
    write(2, kOwn, 2);
    ASSERT_TRUE(table_.erase(1));
    ASSERT_TRUE(remove(kOther, 10));
    WriterHistoryVirtualWriter *other = find(kOther);
    EXPECT_TRUE(inInfoList(list_, other));
    // With no sample left the range is known without a refresh: it starts at 10 + 1, just past the
    // last sample.
    EXPECT_EQ(bits(WHVW_FIRST_VIRTUAL_SN(other)), 11u);
    EXPECT_FALSE(inInfoList(list_, find(kOwn)));
    ASSERT_EQ(g_emptyCalls.size(), 1u);
}

/* Values a tampered table can hold where an SN is expected. */
struct TamperCase {
    const char *name;
    const char *row; /* sn, virtual_guid, virtual_sn (virtual_guid filled in) */
};

void PrintTo(const TamperCase &c, std::ostream *os) { *os << c.name; }

class TamperedTableTest : public DatabaseListTest, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(TamperedTableTest, ABadValueIsRefusedAndTheRangeKept)
{
    makeDatabase();
    write(1, kOther, 10);
    write(2, kOther, 11);
    std::string row = GetParam().row;
    // Swaps the four letters GUID for the blob literal of kOther. A row without that word would
    // make replace throw std::out_of_range.
    row.replace(row.find("GUID"), 4, plugintest::SqliteTable::blob(kOther));
    ASSERT_TRUE(table_.insertRaw(row));
    ASSERT_TRUE(table_.erase(1));
    // Taking out the first sample makes the range unknown and queues the writer, which forces the
    // refresh below to read the altered row along with the remaining 11.
    ASSERT_TRUE(remove(kOther, 10));
    WriterHistoryVirtualWriter *vw = find(kOther);
    WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(list_, nullptr, nullptr);
    /* Either refused (still queued, range unknown) or a valid range; never
     * a first SN below 1 or a last below the first. */
    if (vw->refreshNode.inlineList == &list_->refreshList) {
        EXPECT_TRUE(logged("out of range in database") || logged("ODBC")) << logtest::allLogged();
        // A refused value must not be stored even in part: the range keeps its unknown mark and
        // the writer stays queued for a later refresh.
        EXPECT_EQ(WHVW_FIRST_VIRTUAL_SN(vw).high, -1);
    } else {
        EXPECT_GE(WHVW_FIRST_VIRTUAL_SN(vw).high, 0);
        EXPECT_GE(bits(WHVW_FIRST_VIRTUAL_SN(vw)), 1u);
        EXPECT_LE(bits(WHVW_FIRST_VIRTUAL_SN(vw)), bits(WHVW_LAST_VIRTUAL_SN(vw)));
    }
}

// SQLite sorts integers before text and text before blobs. So -5 and 0 sort below the good value
// 11, while the text, the blob and the largest signed 64-bit integer sort above it; both ends of
// the range get tested.
INSTANTIATE_TEST_SUITE_P(Rows, TamperedTableTest,
                         ::testing::Values(TamperCase{"NegativeVirtualSn", "3, GUID, -5"},
                                           TamperCase{"ZeroVirtualSn", "3, GUID, 0"},
                                           TamperCase{"TextVirtualSn", "3, GUID, 'not a number'"},
                                           TamperCase{"OverLongBlobVirtualSn", "3, GUID, zeroblob(100000)"},
                                           TamperCase{"HugeVirtualSn", "3, GUID, 9223372036854775807"}),
                         [](const ::testing::TestParamInfo<TamperCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(DatabaseListTest, OverLongGuidBlobsNeverMatch)
{
    makeDatabase();
    write(1, kOther, 10);
    // This GUID begins with the bytes of kOther and then runs on. A comparison of the leading
    // bytes alone would accept the row and pull the first virtual SN down from 10 to 5.
    ASSERT_TRUE(table_.insertRaw("2, " + plugintest::SqliteTable::blob(kOther) + " || zeroblob(1000000), 5"));
    ASSERT_TRUE(table_.insertRaw("3, 'text guid', 4"));
    WriterHistoryVirtualWriterList_markAllForRefresh(list_);
    WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(list_, nullptr, nullptr);
    WriterHistoryVirtualWriter *vw = find(kOther);
    EXPECT_EQ(bits(WHVW_FIRST_VIRTUAL_SN(vw)), 10u);
    EXPECT_EQ(bits(WHVW_LAST_VIRTUAL_SN(vw)), 10u);
}

TEST_F(DatabaseListTest, SuffixThatIsNotAGuidIsRefusedBeforeAnySql)
{
    const char *suffixes[] = {"X; DROP TABLE t", "", "0123456", "4AAAAAA0AAAAAA0AAAAAA0AAAAAA"};
    for (const char *suffix : suffixes) {
        // Creation must return null for each entry, so list_ is never set in this test; streaming
        // the suffix names the entry that failed.
        EXPECT_EQ(WriterHistoryVirtualWriterList_new(0, 0, &kWriter, &kOwn, suffix, 8, 1, 1, 4, &table_.odbc,
                                                     table_.connection, 0, 0, nullptr),
                  nullptr)
            << suffix;
    }
    EXPECT_TRUE(logged("table suffix is not a GUID"));
}

} // namespace

} // namespace virtual_writer_list_test
