/* The writer-history listener of a local writer, in the service rig: the
 * history's reports (instance replaced, sample removed, application
 * acknowledgement, data request and return, notification) reach the
 * writer's listener chain through the listener enabling installs; the
 * instance-replaced and auto-acknowledgement delay events. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "advlog/logger/Logger.h"
#include "event/generator/Generator.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/protocol/PsWriterHistoryListener.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "vrak/inlineList/InlineList.h"

namespace {

/* The writer's listener: records what reached it. */
struct HistoryListener {
    PRESPsWriterListener parent{};
    // The callbacks append one line of text per call, and the tests compare the whole vector. A
    // missing, repeated or misordered report therefore fails the comparison, not just a wrong
    // argument.
    std::vector<std::string> calls;
    PRESInstanceHandle lastHandle{};
    PRESPsWriterApplicationAck lastAck{};
    std::string lastAckCookie;
    // When false, onRequest still records the call but answers null, which is how a listener with
    // nothing to give is played.
    bool answer = true;
};
// The callbacks ignore the listener pointer they are given and write here instead. SetUp points
// this at the fixture's record and TearDown clears it, so a callback outside that span would
// dereference null.
HistoryListener *g_history = nullptr;
// The contents are not checked. The address is what counts: onReturn expects to get back the very
// pointer that onRequest handed out.
unsigned char g_sample[4] = {1, 2, 3, 4};

// Takes the text by the cookie's length and not by a terminator, since cookies are plain byte
// ranges. A null pointer gives an empty string, whatever the length says.
std::string whlTestText(const PRESPsWriterSampleCookie *c)
{
    return c->pointer != nullptr ? std::string(reinterpret_cast<const char *>(c->pointer), (size_t)c->length) : "";
}

void onReplaced(PRESPsWriterListener *, PRESPsWriter *, const PRESInstanceHandle *h, VRAKWorker *worker)
{
    // This holds for the report made on a thread without a worker too: it has to arrive through
    // the event, which supplies one.
    EXPECT_NE(worker, nullptr);
    g_history->lastHandle = *h;
    // Byte 15 is the one that replace() and the event tests vary, so the text tells which instance
    // was reported: replace(9) gives "replaced 9".
    g_history->calls.push_back("replaced " + std::to_string(h->keyHash[15]));
}
void onRemoved(PRESPsWriterListener *, PRESPsWriter *, const PRESPsWriterSampleCookie *c, VRAKWorker *)
{
    // The history reports a removal with a VRAKBuffer, which the tests fill with a length and a
    // pointer. The listener's cookie also has a maximum, which has to equal that length.
    EXPECT_EQ(c->maximum, c->length);
    g_history->calls.push_back("removed " + whlTestText(c));
}
void onAppAck(PRESPsWriterListener *, PRESPsWriter *, const PRESPsWriterApplicationAck *ack, VRAKWorker *)
{
    g_history->lastAck = *ack;
    // The assignment above copies the structure with whatever pointers it holds, so the cookie's
    // text is taken into a string of its own while the call is still running.
    g_history->lastAckCookie = whlTestText(&ack->cookie);
    g_history->calls.push_back("app ack " + std::to_string(ack->sn.low));
}
// Together with onReturn this forms a loan: the sample given out here comes back through onReturn
// with the same cookie. A null answer lends nothing, and the tests then make no return call.
void *onRequest(PRESPsWriterListener *, PRESPsWriter *, const PRESPsWriterSampleCookie *c, VRAKWorker *)
{
    g_history->calls.push_back("request " + whlTestText(c));
    return g_history->answer ? g_sample : nullptr;
}
void onReturn(PRESPsWriterListener *, PRESPsWriter *, void *sample, const PRESPsWriterSampleCookie *c, VRAKWorker *)
{
    EXPECT_EQ(sample, g_sample);
    g_history->calls.push_back("return " + whlTestText(c));
}
void onNotification(PRESPsWriterListener *, PRESPsWriter *, void *first, void *second)
{
    // The two values are small integers carried in pointers. They are printed and never followed,
    // so the text shows whether both arrived unchanged and in order.
    g_history->calls.push_back("notify " + std::to_string((intptr_t)first) + " " + std::to_string((intptr_t)second));
}

class PsWriterHistoryListenerTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        g_history = &listener_;
        listener_.parent.onInstanceReplaced = onReplaced;
        listener_.parent.onSampleRemoved = onRemoved;
        listener_.parent.onApplicationAcknowledgement = onAppAck;
        listener_.parent.onSampleRequest = onRequest;
        listener_.parent.onSampleReturn = onReturn;
        listener_.parent.onHistoryNotification = onNotification;
        psrig::WriterSettings settings;
        ASSERT_TRUE(rig_.start(settings));
        // runAutoAck passes this record straight to the handler. No generator is involved, so the
        // test picks the time the handler sees and reads the re-arm decision from its return
        // value.
        events_.parent.onEvent = PRESPsService_onWriterAutoAckDelayUpdateEvent;
        events_.service = &rig_.service;
    }
    void TearDown() override
    {
        // The rig finishes while g_history is still set, so a report made during its shutdown
        // would still find a record to write to.
        rig_.finish();
        g_history = nullptr;
        PresLogTest::TearDown();
    }
    /* Installs the writer's listener with mask and the history listener
     * enabling would install for it. */
    void install(uint32_t mask, uint32_t securityMask = 0)
    {
        // Listener, mask and security attributes go into the writer's row first, because the fill
        // routine works from that row. Setting them after it would leave the driver with callbacks
        // chosen for the old values.
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->writerListener = &listener_.parent;
            rw->writerListenerMask = (int32_t)mask;
            rw->settings.endpointSecurityAttributes.endpointMask = securityMask;
            PRESPsService_fillWriterHistoryDriverListener(&rig_.service, rw, &rig_.driver->listener,
                                                          &rig_.driver->listenerContext);
            // Passing the driver its own listener looks redundant, but this call hands the freshly
            // filled callbacks over to the driver. The tests then go in through historyListener,
            // the side the history itself calls.
            PRESWriterHistoryDriver_setListener(rig_.driver, &rig_.driver->listener);
        }));
    }
    /* What the history's plug-in calls, inside the writer's area as the
     * history's callers hold it. */
    int32_t replace(uint8_t last)
    {
        MIGRtpsKeyHash keyHash{};
        keyHash.value[0] = 0xAA;
        keyHash.value[15] = last;
        keyHash.length = 16;
        // Starts at a value that no test expects, so a row that could not be opened is not
        // mistaken for a callback that returned 0.
        int32_t rc = -1;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *) {
            ZEPH_WriterHistory_Listener *h = &rig_.driver->historyListener;
            rc = h->onReplaceInstance(h, &keyHash, rig_.worker);
        });
        return rc;
    }
    int32_t remove(const std::string &cookie)
    {
        // An empty string gives a cookie of length 0, which is the case of a sample written
        // without one. The buffer type wants a non-const pointer, hence the cast.
        const VRAKBuffer b = {(int32_t)cookie.size(), const_cast<char *>(cookie.data())};
        int32_t rc = -1;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *) {
            ZEPH_WriterHistory_Listener *h = &rig_.driver->historyListener;
            rc = h->onRemoveSample(h, &b, rig_.worker);
        });
        return rc;
    }
    // Changes the state directly, without going through the enabling or deleting routines, so the
    // listener and the history stay installed and the state alone decides whether a report is
    // refused.
    void setEnabled(bool enabled) { rig_.writer.state = enabled ? PRES_PS_ENTITY_STATE_ENABLED : 0; /* created */ }
    int32_t runAutoAck(const ORXNtpTime &now, ORXNtpTime *newTime)
    {
        ORXEventCookie cookie;
        memset(&cookie, 0, sizeof(cookie));
        // The event finds its writer through the weak reference at the start of the cookie; the
        // rest stays zero.
        memcpy(cookie.u.bytes, &rig_.writer.writerRef, sizeof(VRAKWeakReference));
        // Filled with a nonzero value so that the check below proves the handler wrote the snooze
        // time itself. It is checked just when the handler asks to be re-armed.
        ORXNtpTime snooze = {7, 7};
        const ORXNtpTime zero = {0, 0};
        const int32_t rc = PRESPsService_onWriterAutoAckDelayUpdateEvent(&events_.parent, newTime, &snooze, &now, &zero,
                                                                         &zero, &cookie, rig_.worker);
        if (rc) {
            EXPECT_EQ(snooze.sec, 0);
        }
        return rc;
    }

    psrig::Rig rig_;
    HistoryListener listener_;
    PRESPsServiceEventListener events_{};
};

TEST_F(PsWriterHistoryListenerTest, OnlyTheStatusesSomeListenerWantsAreInstalled)
{
    install(PRES_PS_STATUS_INSTANCE_REPLACED);
    const PRESWriterHistoryDriverListener &l = rig_.driver->listener;
    EXPECT_EQ(l.onSampleRemoved, nullptr);
    EXPECT_NE(l.onInstanceReplaced, nullptr);
    EXPECT_EQ(l.onApplicationAcknowledgement, nullptr);
    EXPECT_NE(l.onDataRequest, nullptr) << "always installed";
    EXPECT_NE(l.onDataReturn, nullptr) << "always installed";
    EXPECT_EQ(l.onNotify, nullptr);
    /* Nobody hears of removals: the history is given no removal callback,
     * so a listener set later for another status is not reported. */
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->writerListenerMask = (int32_t)0xFFFFFFFFu; }));
    // The mask was read when the listener was filled. Widening it afterwards leaves the callback
    // null, so a status wanted later needs the listener to be installed again.
    EXPECT_EQ(rig_.driver->historyListener.onRemoveSample, nullptr);
    EXPECT_TRUE(listener_.calls.empty());
}

TEST_F(PsWriterHistoryListenerTest, AReplacedInstanceReachesTheListenerWithItsHandle)
{
    struct Row {
        const char *name;
        uint32_t securityMask;
        int32_t valid;
    };
    // The handle's kind becomes 2 only when both bits of 0x80000020 are set. With 0x20 alone it
    // stays 1, the same as with no attributes at all.
    const Row rows[] = {{"plain keys", 0, 1}, {"protected keys", 0x80000020u, 2}, {"key bit only", 0x20u, 1}};
    for (const Row &row : rows) {
        listener_.calls.clear();
        install(0xFFFFFFFFu, row.securityMask);
        EXPECT_EQ(replace(9), 0) << row.name << ": the history sees no failure";
        ASSERT_EQ(listener_.calls, std::vector<std::string>{"replaced 9"}) << row.name;
        EXPECT_EQ(listener_.lastHandle.keyHash[0], 0xAA) << row.name;
        EXPECT_EQ(listener_.lastHandle.length, 16) << row.name;
        EXPECT_EQ(listener_.lastHandle.kind, row.valid) << row.name;
    }
    /* A writer that is not enabled reports nothing, silently. */
    listener_.calls.clear();
    // Drops what the rows above logged, so the log checks below speak of the refused report alone.
    logtest::clearCaptured();
    setEnabled(false);
    EXPECT_EQ(replace(3), 0);
    EXPECT_TRUE(listener_.calls.empty());
    EXPECT_TRUE(logged("Replace instance callback")) << "the history logs the refusal";
    EXPECT_FALSE(logged("already destroyed"));
}

TEST_F(PsWriterHistoryListenerTest, ARemovedSampleReachesTheListenerOnlyWithACookie)
{
    install(PRES_PS_STATUS_SAMPLE_REMOVED);
    EXPECT_EQ(remove(""), 0);
    EXPECT_TRUE(listener_.calls.empty()) << "no cookie, nothing to report";
    EXPECT_EQ(remove("order-7"), 0);
    EXPECT_EQ(listener_.calls, std::vector<std::string>{"removed order-7"});
    setEnabled(false);
    // Unlike a refused instance replacement, which returns 0 to the history, a refused removal
    // returns 2 and logs that the writer is already destroyed.
    EXPECT_EQ(remove("late"), 2) << "a refused removal is a failure of the history";
    EXPECT_TRUE(logged("already destroyed"));
}

TEST_F(PsWriterHistoryListenerTest, AnApplicationAcknowledgementCarriesTheReaderTheSampleAndTheResponse)
{
    install(PRES_PS_STATUS_APPLICATION_ACKNOWLEDGMENT);
    const MIGRtpsGuid writerGuid = {1, 2, 3, 0x102};
    // The first word is chosen to show byte order: in network order the handle starts with 0x0A,
    // whereas a plain copy on a little-endian machine would start with 0x0D.
    const MIGRtpsGuid readerGuid = {0x0A0B0C0D, 5, 6, 0x107};
    const VRAKSequenceNumber sn = {0, 12};
    char cookie[] = "ck";
    char response[] = "yes";
    const VRAKBuffer cookieBuffer = {2, cookie};
    const VRAKBuffer responseBuffer = {3, response};
    int32_t rc = -1;
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *) {
        // The driver's listener stores this callback under a general function type, so it has to
        // be cast back to its real signature before the call.
        auto op = reinterpret_cast<PRESWriterHistoryDriverOnApplicationAcknowledgementFunction>(
            rig_.driver->listener.onApplicationAcknowledgement);
        rc = op(&rig_.driver->listener, &writerGuid, &sn, &cookieBuffer, &responseBuffer, 1, &readerGuid, 0, nullptr,
                &rig_.driver->listenerContext, rig_.worker);
    }));
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(listener_.calls, std::vector<std::string>{"app ack 12"});
    const PRESPsWriterApplicationAck &ack = listener_.lastAck;
    EXPECT_EQ(ack.subscriptionHandle.keyHash[0], 0x0A) << "GUID words in network order";
    EXPECT_EQ(ack.subscriptionHandle.kind, 1);
    EXPECT_EQ(ack.writerGuid.objectId, 0x102u);
    EXPECT_EQ(listener_.lastAckCookie, "ck");
    EXPECT_EQ(ack.validResponse, 1);
    EXPECT_EQ(ack.responseData.length, 3);
}

TEST_F(PsWriterHistoryListenerTest, ADataRequestIsServedFromTheCookieAndWarnsWhenNothingComes)
{
    // With an empty mask the two data callbacks are still there, so this test depends on no status
    // bit.
    install(0);
    PRESWriterHistoryDriverListener *l = &rig_.driver->listener;
    auto request = reinterpret_cast<PRESWriterHistoryDriverOnDataRequestFunction>(l->onDataRequest);
    auto giveBack = reinterpret_cast<PRESWriterHistoryDriverOnDataReturnFunction>(l->onDataReturn);
    char bytes[] = "cookie-1";
    const VRAKBuffer cookie = {8, bytes};
    const VRAKBuffer empty = {0, nullptr};
    struct Row {
        const char *name;
        bool withListener;
        bool answer;
        const VRAKBuffer *cookie;
        bool served;
        const char *warning;
        bool notImplemented;
    };
    const Row rows[] = {
        {"served", true, true, &cookie, true, nullptr, false},
        {"listener answers null", true, false, &cookie, false, "reply to data request is NULL", false},
        {"no listener", false, true, &cookie, false, "reply to data request is NULL", true},
        {"empty cookie", true, true, &empty, false, "zero length cookie", false},
    };
    for (const Row &row : rows) {
        logtest::clearCaptured();
        listener_.calls.clear();
        listener_.answer = row.answer;
        void *got = nullptr;
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            // The listener is swapped after install, with no second install. The callback looks
            // the listener up at the time of the request, so the row takes effect at once.
            rw->writerListener = row.withListener ? &listener_.parent : nullptr;
            got = request(l, row.cookie, &rig_.driver->listenerContext, nullptr, rig_.worker);
            // Request and return run under one hold of the writer's area, and a null answer is not
            // returned.
            if (got != nullptr) giveBack(l, got, row.cookie, &rig_.driver->listenerContext, rig_.worker);
        }));
        EXPECT_EQ(got != nullptr, row.served) << row.name;
        if (row.served) {
            EXPECT_EQ(listener_.calls, (std::vector<std::string>{"request cookie-1", "return cookie-1"})) << row.name;
        }
        if (row.warning != nullptr) {
            EXPECT_TRUE(logged(row.warning)) << row.name;
        }
        // Both a missing listener and a null answer warn that the reply is NULL. This second
        // message tells them apart, as it appears only where there was no operation to call.
        EXPECT_EQ(logged("on_data_request is not implemented"), row.notImplemented) << row.name;
    }
}

TEST_F(PsWriterHistoryListenerTest, TheHistorysNotificationIsHandedOnUnchanged)
{
    install(PRES_PS_STATUS_WRITER_HISTORY_NOTIFICATION);
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *) {
        EXPECT_EQ(PRESWriterHistoryDriver_notifyOwner(rig_.driver, (void *)(intptr_t)5, (void *)(intptr_t)6), 0);
    }));
    setEnabled(false);
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *) {
        // The call still reports 0 to the driver, so the missing "notify 7 8" below is the only
        // sign that the report was dropped.
        EXPECT_EQ(PRESWriterHistoryDriver_notifyOwner(rig_.driver, (void *)(intptr_t)7, (void *)(intptr_t)8), 0);
    }));
    EXPECT_EQ(listener_.calls, std::vector<std::string>{"notify 5 6"}) << "a writer not enabled reports nothing";
}

TEST_F(PsWriterHistoryListenerTest, TheInstanceReplacedEventDeliversTheCookiesInstanceOnce)
{
    install(PRES_PS_STATUS_INSTANCE_REPLACED, 0x80000020u);
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &rig_.writer.writerRef, sizeof(VRAKWeakReference));
    // The cookie is packed by hand: the writer's reference at byte 0, the 16-byte key hash at byte
    // 24 and its length at byte 40. The last hash byte is thus at 24 + 15 = 39.
    cookie.u.bytes[24 + 15] = 4; /* the key hash's last byte */
    const uint32_t length = 16;
    memcpy(cookie.u.bytes + 40, &length, sizeof(length));
    PRESPsServiceEventListener record{};
    record.service = &rig_.service;
    ORXNtpTime t = {0, 0}, s = {0, 0};
    const ORXNtpTime now = {1, 0};
    EXPECT_EQ(PRESPsService_onInstanceReplacedEvent(&record.parent, &t, &s, &now, &now, &now, &cookie, rig_.worker), 0)
        << "never re-arms";
    ASSERT_EQ(listener_.calls, std::vector<std::string>{"replaced 4"});
    EXPECT_EQ(listener_.lastHandle.kind, 2);
    setEnabled(false);
    EXPECT_EQ(PRESPsService_onInstanceReplacedEvent(&record.parent, &t, &s, &now, &now, &now, &cookie, rig_.worker), 0);
    EXPECT_EQ(listener_.calls.size(), 1u) << "a writer not enabled: the event ends";
}

/* The history calls back on a thread without a worker (none given, none
 * of the thread's own): the report is posted as the instance-replaced
 * event and reaches the listener, with a worker, once the event fires. */
TEST_F(PsWriterHistoryListenerTest, AReplacementOnAThreadWithoutAWorkerIsDeliveredByTheEvent)
{
    ASSERT_EQ(ADVLOGLogger_getWorker(), nullptr) << "the test's threads have no worker of their own";
    install(PRES_PS_STATUS_INSTANCE_REPLACED);
    MIGRtpsKeyHash keyHash{};
    keyHash.value[15] = 6;
    keyHash.length = 16;
    PRESWriterHistoryDriverListener *l = &rig_.driver->listener;
    const auto replaceWithoutWorker = [&] {
        // Calls the service's own callback with a null worker, because replace() passes the rig's
        // worker and would take the direct path.
        return PRESPsService_writerHistoryDriverListenerOnInstanceReplaced(l, &keyHash, &rig_.driver->listenerContext,
                                                                           nullptr);
    };
    /* No event thread to post to: the report is lost, and says so. */
    EXPECT_EQ(replaceWithoutWorker(), 0);
    EXPECT_TRUE(logged("get worker"));

    ORXEventPassiveGenerator *events = ORXEventPassiveGenerator_new(rig_.clock, nullptr, nullptr);
    ASSERT_NE(events, nullptr);
    rig_.service.facadeEventGenerator = &events->parent;
    // The posted event is fired on this record, so both its handler and its service have to be set
    // before the next report.
    PRESPsServiceEventListener &record = rig_.service.core.eventListeners[PRES_PS_SERVICE_INSTANCE_REPLACED_RECORD];
    record.parent.onEvent = PRESPsService_onInstanceReplacedEvent;
    record.service = &rig_.service;
    EXPECT_EQ(replaceWithoutWorker(), 1);
    EXPECT_TRUE(listener_.calls.empty()) << "nothing is called on the thread without a worker";
    EXPECT_EQ(VRAKInlineList_getSize(&events->pendingList), 1);
    (void)ORXEventPassiveGenerator_fireWithParams(events, -1, rig_.worker, nullptr);
    EXPECT_EQ(listener_.calls, std::vector<std::string>{"replaced 6"});
    EXPECT_EQ(listener_.lastHandle.length, 16);
    EXPECT_EQ(VRAKInlineList_getSize(&events->pendingList), 0) << "the event does not re-arm";
    // Detached before the generator is deleted, as the rig is finished only later, in TearDown,
    // and must not be left with a dangling pointer.
    rig_.service.facadeEventGenerator = nullptr;
    ORXEventPassiveGenerator_delete(events);
}

TEST_F(PsWriterHistoryListenerTest, TheAutoAckDelayEventRearmsOnlyInKeepDurationMode)
{
    const ORXNtpTime keep = {2, 0};
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        rw->settings.reliableProtocol.minSampleKeepDuration = keep;
        rw->keepDurationMode = 1;
    }));
    ORXNtpTime next = {0, 0};
    /* Earlier than one keep duration from the clock's zero: re-arms
     * without checking. */
    EXPECT_EQ(runAutoAck(ORXNtpTime{1, 0}, &next), 1);
    EXPECT_EQ(next.sec, 3);
    // Here 10 is past the keep duration, so the check runs. The next time is {10, 5} + {2, 0} =
    // {12, 5}, fraction included.
    EXPECT_EQ(runAutoAck(ORXNtpTime{10, 5}, &next), 1);
    EXPECT_EQ(next.sec, 12);
    EXPECT_EQ(next.frac, 5u);
    EXPECT_FALSE(logged("checkSampleKeepDuration")) << "the check ran and succeeded";
    /* Leaving the mode stops the event at its next firing. */
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->keepDurationMode = 0; }));
    EXPECT_EQ(runAutoAck(ORXNtpTime{20, 0}, &next), 0);
    /* An infinite keep duration re-arms at the infinite time. */
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        rw->keepDurationMode = 1;
        ORXNtpTime_setInfinite(&rw->settings.reliableProtocol.minSampleKeepDuration);
    }));
    // A time close to the top of the seconds range: adding to it must not wrap around, and the
    // result has to be the infinite time itself.
    EXPECT_EQ(runAutoAck(ORXNtpTime{0xFFFFFFF0, 0}, &next), 1);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&next));
}

} // namespace
