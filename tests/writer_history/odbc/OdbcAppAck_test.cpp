// Application acknowledgement and remote readers of histories made by
// createHistory with application acknowledgement on: which readers are
// tracked, APP_ACKs reaching the rows at once (ack_period 0) or not before
// the acknowledgement event, a departing reader releasing what it held, and
// the queries that refuse without application acknowledgement.
#include <gtest/gtest.h>

#include <string>

#include "OdbcAddFixture.h"
#include "mig/rtps/AppAck.h"
#include "support/Poll.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"

namespace {

using odbcadd::AddFixture;

// Short local name for the write kind that addSamples passes to add() for each row.
constexpr int32_t kAppAckWrite = WRITER_HISTORY_ODBC_KIND_WRITE;
constexpr odbcadd::HistoryMode kAppAckDatabaseMode = {"Database", 0, 1};

/* The virtual SNs the owner heard of, in order. */
std::string appAckHeard;
// Appends the low word of the virtual SN and a comma, so hearing SNs 5 and 6 gives "5,6,". The
// text is shared by the whole process rather than held in the fixture, so a test has to clear it
// before each phase whose notifications it wants to see alone.
int32_t appAckHeardCallback(struct ZEPH_WriterHistory_Listener *, const struct MIGRtpsGuid *,
                            const struct VRAKSequenceNumber *virtualSn, const struct VRAKBuffer *,
                            const struct VRAKBuffer *, const struct MIGRtpsGuid *, struct ZEPH_WriterHistory_Sample *,
                            void *)
{
    appAckHeard += std::to_string(virtualSn->low) + ",";
    return 0;
}

// Drives the plug-in entry points directly, in the role the writer would have. The helpers take
// the exclusive area around their plug-in calls and release it before they return, so a test must
// not hold the area when it calls them.
class OdbcAppAckTest : public AddFixture {
protected:
    /* A volatile keyed writer with application acknowledgement. */
    void makeAppAck(uint32_t object, const char *ackPeriodMs)
    {
        // These properties are filled in before makeHistory creates the history from them. The
        // tests rely on keepAcknowledgedSamples being 0: a fully acknowledged row is expected to
        // vanish from the sample table.
        property_.appAckEnabled = 1;
        property_.keepAcknowledgedSamples = 0;
        set("ack_period", ackPeriodMs);
        makeHistory(object, odbcadd::kKeepAll, kAppAckDatabaseMode);
    }
    // Readers differ only in the last word of the GUID, so the same n names the same reader in
    // assertReader and in appAck.
    static struct MIGRtpsGuid readerGuid(uint32_t n) { return {0x0C0C0C0Cu, 0x02020202u, 0x3u, n}; }
    // With assertIt 0 the same call withdraws the reader instead of announcing it. The plug-in's
    // return code is handed back unchecked, because one test expects a refusal.
    int32_t assertReader(uint32_t n, int32_t appAck, int32_t assertIt = 1)
    {
        const struct MIGRtpsGuid guid = readerGuid(n);
        int32_t changed = 0;
        // EXPECT rather than ASSERT: a fatal assertion cannot be used in a function that returns a
        // value, and carrying on also makes sure the area is left again.
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
        const int32_t rc = WriterHistoryOdbcPlugin_assertRemoteReader(base_, &changed, h_, &guid, nullptr, appAck, 0,
                                                                      assertIt, worker_);
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
        return rc;
    }
    /* An APP_ACK of [first, last] of the writer's own samples. */
    int32_t appAck(uint32_t n, uint32_t first, uint32_t last, int32_t *changed = nullptr, void *gate = nullptr)
    {
        // Both ends are inclusive: first 1 and last 4 acknowledge SNs 1, 2, 3 and 4. The high
        // words stay 0, so the helper only reaches SNs that fit the low word.
        struct MIGRtpsAppAckInterval interval = {};
        interval.interval.firstSn = {0, first};
        interval.interval.lastSn = {0, last};
        struct MIGRtpsAppAckPerVirtualWriter record = {};
        MIGRtpsAppAckPerVirtualWriter_initialize(&record, &h_->virtualGuid, nullptr, &interval, 0);
        // The interval, record, list and message are linked by pointers to locals, so they have to
        // stay in this scope until assertAppAck has returned.
        struct VRAKInlineList list = VRAK_INLINE_LIST_INITIALIZER;
        struct MIGRtpsAppAck message = {};
        MIGRtpsAppAck_setFromList(&message, &list);
        EXPECT_TRUE(MIGRtpsAppAck_assertVirtualWriter(&message, &record));
        const struct MIGRtpsGuid guid = readerGuid(n);
        int32_t local = 0;
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
        // A null gate means the listener is not told of the acknowledgement; tests that want the
        // callback pass worker_. The local flag stands in when the caller has no interest in
        // whether anything changed.
        const int32_t rc = WriterHistoryOdbcPlugin_assertAppAck(base_, changed != nullptr ? changed : &local, h_,
                                                                &message, &guid, 0, &now_, gate, worker_);
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
        return rc;
    }
    /* Protocol acknowledgement of every SN below `below`. */
    void protocolAck(uint32_t below)
    {
        int32_t changed = 0;
        // The bound is exclusive, being the first SN that is not yet reclaimable. To acknowledge
        // six samples a test passes 7.
        const struct VRAKSequenceNumber sn = {0, below};
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
        EXPECT_EQ(WriterHistoryOdbcPlugin_changeFirstNonReclaimableSn(base_, &changed, nullptr, h_, 0, nullptr, 0, &sn,
                                                                      &now_, worker_),
                  0)
            << logtest::allLogged();
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
    }
    std::string rowsOfSamples()
    {
        // One line per row, as sn|sample_state|is_appack. In these tests state 2 is a row without
        // protocol acknowledgement and state 4 one that has it, so "1|4|0" is sample 1,
        // acknowledged by protocol with its application flag still unset.
        return query("SELECT sn || '|' || sample_state || '|' || is_appack FROM WS" + suffix() + " ORDER BY sn");
    }
    void addSamples(int count)
    {
        // The key byte alternates between 1 and 2, so consecutive samples belong to different
        // instances. A failed ASSERT leaves only this helper; the calling test goes on.
        for (int k = 0; k < count; ++k) ASSERT_EQ(add(kAppAckWrite, (uint8_t)(k % 2 + 1)), 0) << logtest::allLogged();
    }
};

TEST_F(OdbcAppAckTest, AProtocolReaderIsNotTrackedEvenOnARefusingHistory)
{
    makeAppAck(0xB00u, "0");
    ASSERT_EQ(h_->skipOwnWriterAck, 1);
    EXPECT_EQ(assertReader(1, 0), 0);
    // The flag was 1 while there was no reader. A reader that acknowledges by protocol only is not
    // entered in the manager, yet it still has this effect on the history.
    EXPECT_EQ(h_->skipOwnWriterAck, 0) << "the writer's own samples wait for that reader now";
    const struct MIGRtpsGuid guid = readerGuid(1);
    EXPECT_EQ(WriterHistoryRemoteReaderManager_findRemoteReader(h_->remoteReaderManager, &guid, 0), nullptr);
    // Set by hand to put the history in its refusing state. The protocol reader still gets 0
    // because it needs no tracking, while the application-acknowledging one gets 2. The flag is
    // put back before teardown runs.
    h_->notAllowed = 1;
    EXPECT_EQ(assertReader(2, 0), 0);
    EXPECT_EQ(assertReader(3, 1), 2) << "an application-acknowledging reader is refused";
    h_->notAllowed = 0;
}

TEST_F(OdbcAppAckTest, AnAppAckWithAZeroPeriodDeletesTheRowsItCompletes)
{
    makeAppAck(0xB10u, "0");
    ASSERT_EQ(assertReader(1, 1), 0) << logtest::allLogged();
    struct MIGRtpsGuid guid = readerGuid(1);
    struct WriterHistoryRemoteReader *reader =
        WriterHistoryRemoteReaderManager_findRemoteReader(h_->remoteReaderManager, &guid, 1);
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(reader->selectSampleStmt, nullptr) << "the reader's batch statement";
    addSamples(6);
    // Protocol acknowledgement alone moves all six rows to state 4 but deletes none, since reader
    // 1 has not acknowledged as an application.
    protocolAck(7);
    EXPECT_EQ(rowsOfSamples(), "1|4|0\n2|4|0\n3|4|0\n4|4|0\n5|4|0\n6|4|0\n") << "acknowledged, still held";

    int32_t changed = 0;
    ASSERT_EQ(appAck(1, 1, 4, &changed), 0) << logtest::allLogged();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(rowsOfSamples(), "5|4|0\n6|4|0\n");
    // Six samples minus the four just completed. The next check subtracts deletedRowCount because
    // sampleCount by itself may still include rows that are already gone.
    EXPECT_EQ(h_->state.nonReclaimableCount, 2);
    EXPECT_EQ(h_->state.sampleCount - h_->state.deletedRowCount, 2);

    /* Nothing new: nothing changes. */
    ASSERT_EQ(appAck(1, 1, 4, &changed), 0);
    // The variable still held 1 from the previous call, so this also proves that the plug-in
    // writes 0 itself when an interval repeats known SNs.
    EXPECT_EQ(changed, 0);
    /* A reader that acknowledges by protocol only is not heard. */
    ASSERT_EQ(appAck(9, 1, 6, &changed), 0);
    EXPECT_EQ(rowsOfSamples(), "5|4|0\n6|4|0\n");
    EXPECT_EQ(h_->notAllowed, 0);
}

TEST_F(OdbcAppAckTest, AnAppAckBeforeTheProtocolAcknowledgementOnlyMarksTheRows)
{
    makeAppAck(0xB20u, "0");
    ASSERT_EQ(assertReader(1, 1), 0);
    addSamples(3);
    ASSERT_EQ(appAck(1, 1, 3), 0) << logtest::allLogged();
    // The opposite order to the previous test: the application flag is recorded in the row, but
    // the state stays 2 and the row is kept, so both acknowledgements are needed before a delete.
    EXPECT_EQ(rowsOfSamples(), "1|2|1\n2|2|1\n3|2|1\n") << "application-acknowledged, not yet by protocol";
    EXPECT_EQ(h_->state.nonReclaimableCount, 3);
}

TEST_F(OdbcAppAckTest, WithAPeriodTheRowsWaitForTheAcknowledgementPass)
{
    // A minute is far longer than the test runs, so the periodic event does not interfere and the
    // pass can be made by hand below.
    makeAppAck(0xB30u, "60000");
    ASSERT_EQ(assertReader(1, 1), 0);
    addSamples(4);
    protocolAck(5);
    ASSERT_EQ(appAck(1, 1, 2), 0) << logtest::allLogged();
    EXPECT_EQ(rowsOfSamples(), "1|4|0\n2|4|0\n3|4|0\n4|4|0\n") << "folded in memory only";
    /* What the acknowledgement event runs. */
    EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
    // The order matters: the manager first brings its acknowledgement state up to date from what
    // the readers reported, then changeAppAckState applies that state to the rows. Both run under
    // the exclusive area, as they would on the event thread.
    EXPECT_TRUE(WriterHistoryRemoteReaderManager_updateAppAckState(h_->remoteReaderManager, nullptr, worker_));
    EXPECT_EQ(WriterHistoryOdbcPlugin_changeAppAckState(h_, nullptr, 1, worker_), 0) << logtest::allLogged();
    EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
    EXPECT_EQ(rowsOfSamples(), "3|4|0\n4|4|0\n");
}

TEST_F(OdbcAppAckTest, TheAcknowledgementEventAppliesWhatArrivedOnItsPeriod)
{
    makeAppAck(0xB38u, "50");
    ASSERT_EQ(assertReader(1, 1), 0);
    addSamples(4);
    protocolAck(5);
    ASSERT_EQ(appAck(1, 1, 2), 0) << logtest::allLogged();
    /* The event thread enters the writer's area: poll with it free. */
    EXPECT_TRUE(testsupport::pollUntil([&] { return rowsOfSamples() == "3|4|0\n4|4|0\n"; }))
        << rowsOfSamples() << logtest::allLogged();
    EXPECT_EQ(h_->notAllowed, 0);
    EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
    // The counter is shared with the event thread, so it is read inside the area; the row query
    // above goes to the database and does not need it.
    EXPECT_EQ(h_->state.nonReclaimableCount, 2);
    EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
}

TEST_F(OdbcAppAckTest, TheOwnerHearsOnceOfEachNewlyAcknowledgedSample)
{
    appAckHeard.clear();
    // The detour through void (*)(void) converts between two unrelated function pointer types. By
    // the language rules the pointer must be cast back to the callback's own signature before it
    // is called.
    listener_.onApplicationAcknowledgement =
        reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(reinterpret_cast<void (*)(void)>(appAckHeardCallback));
    makeAppAck(0xB3Cu, "0");
    ASSERT_EQ(assertReader(1, 1), 0);
    // Twelve samples leave SNs 11 and 12 unacknowledged after the second phase, so the last call
    // has something new to report and its silence comes from the missing gate.
    addSamples(12);
    ASSERT_EQ(appAck(1, 1, 4, nullptr, worker_), 0) << logtest::allLogged();
    EXPECT_EQ(appAckHeard, "1,2,3,4,");
    appAckHeard.clear();
    // The interval overlaps the first one on purpose: SNs 1 to 4 are repeated and must not be
    // heard again. No protocol acknowledgement was given, so the notification does not wait for
    // one.
    ASSERT_EQ(appAck(1, 1, 10, nullptr, worker_), 0) << logtest::allLogged();
    EXPECT_EQ(appAckHeard, "5,6,7,8,9,10,") << "only the newly acknowledged ones";
    appAckHeard.clear();
    ASSERT_EQ(appAck(1, 1, 12), 0);
    EXPECT_EQ(appAckHeard, "") << "no notification without a gate";
    EXPECT_EQ(h_->notAllowed, 0);
}

TEST_F(OdbcAppAckTest, ADepartingReaderReleasesWhatItHeld)
{
    makeAppAck(0xB40u, "0");
    ASSERT_EQ(assertReader(1, 1), 0);
    ASSERT_EQ(assertReader(2, 1), 0);
    addSamples(4);
    protocolAck(5);
    ASSERT_EQ(appAck(1, 1, 4), 0);
    EXPECT_EQ(rowsOfSamples(), "1|4|0\n2|4|0\n3|4|0\n4|4|0\n") << "reader 2 still holds them";
    // Withdrawing reader 2 removes the last missing acknowledgement. Reader 1 already covered 1 to
    // 4, so all four rows go at once, without another APP_ACK.
    ASSERT_EQ(assertReader(2, 1, 0), 0) << logtest::allLogged();
    EXPECT_EQ(rowsOfSamples(), "");
    EXPECT_EQ(h_->state.nonReclaimableCount, 0);
    EXPECT_EQ(h_->notAllowed, 0);
}

TEST_F(OdbcAppAckTest, TheQueriesOnVirtualWriters)
{
    makeAppAck(0xB50u, "0");
    addSamples(2);
    // Starts at a value that is not the expected answer, so the zeros below can only come from the
    // call. An unknown virtual writer is not an error: the result is 0 and the SN is zero.
    struct VRAKSequenceNumber last = {9, 9};
    const struct MIGRtpsGuid unknown = readerGuid(77);
    EXPECT_EQ(WriterHistoryOdbcPlugin_getLastAvailableVirtualSn(base_, &last, h_, &unknown), 0);
    EXPECT_EQ(last.high, 0);
    EXPECT_EQ(last.low, 0u);
    struct ZEPH_WriterHistory_OriginalWriterInfo identity = {h_->virtualGuid, {0, 1}};
    int32_t acknowledged = -1;
    EXPECT_EQ(WriterHistoryOdbcPlugin_isSampleAppAck(base_, &acknowledged, h_, &identity, worker_), 0);
    EXPECT_EQ(acknowledged, 0);
    // Switched off on the live history to reach the refusal without building a second one. The
    // call then returns 1 and leaves the output at -1, so a caller must check the return code
    // before reading the answer.
    h_->settings.appAck = 0;
    acknowledged = -1;
    EXPECT_EQ(WriterHistoryOdbcPlugin_isSampleAppAck(base_, &acknowledged, h_, &identity, worker_), 1);
    EXPECT_EQ(acknowledged, -1) << "no answer written";
    h_->settings.appAck = 1;
}

} // namespace
