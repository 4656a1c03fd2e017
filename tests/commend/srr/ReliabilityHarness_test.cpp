/* The reliability harness itself: what a service sends through the real
 * generator comes back through receive() to the listener registered with
 * the real interpreter, and the manual clock alone decides when events
 * fire. Later reliability tests build on both loops. */
#include <gtest/gtest.h>

#include <string.h>

#include "support/ReliabilityHarness.h"

namespace {

class ReliabilityHarnessTest : public reliabilitytest::FacadeHarness {
protected:
    // The listener is the first member, so the pointer the interpreter passes to onSubmessage can
    // be cast back to the whole record.
    struct Heard {
        MIGInterpreterListener parent;
        int calls = 0;
        uint32_t submessageId = 0;
        uint32_t readerId = 0;
    };

    static int32_t onSubmessage(MIGInterpreterListener *listener, MIGInterpreterContext *context, const ORXNtpTime *,
                                const MIGInterpreterListenerStorage *, int32_t, VRAKWorker *)
    {
        Heard *heard = reinterpret_cast<Heard *>(listener);
        ++heard->calls;
        heard->submessageId = context->submessageId;
        heard->readerId = context->readerId;
        return 1;
    }

    static int32_t onEvent(const ORXEventListener *listener, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *,
                           const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *)
    {
        // Fired is declared further down, which is fine because member function bodies are
        // compiled with the class complete. The cast relies on parent being its first member.
        ++reinterpret_cast<Fired *>(const_cast<ORXEventListener *>(listener))->count;
        return 0;
    }
    struct Fired {
        ORXEventListener parent;
        int count = 0;
    };
};

TEST_F(ReliabilityHarnessTest, SentSubmessagesComeBackThroughTheInterpreter)
{
    constexpr uint32_t WRITER_OID = 0x00000302u, READER_OID = 0x00000407u;
    Heard heard;
    heard.parent.onSubmessage = onSubmessage;
    const MIGRtpsGuidPrefix prefix = localPrefix();
    // The key names a writer by its full GUID, then the reader by object id. The writer carries
    // the local prefix because the harness feeds the facade its own output; any other prefix would
    // not match.
    const MIGInterpreterListenerKey key = {{prefix.hostId, prefix.appId, prefix.instanceId, WRITER_OID, READER_OID}};
    MIGInterpreterListenerStorage storage;
    memset(&storage, 0, sizeof(storage));
    ASSERT_EQ(MIGInterpreter_assertListener(interpreter(), &key, &heard.parent, &storage, worker_), 1);

    const MIGRtpsGuid reader = {prefix.hostId, prefix.appId, prefix.instanceId, READER_OID};
    // Sequence numbers are high and low words, so the heartbeat announces samples 1 to 4.
    const VRAKSequenceNumber first = {0, 1}, last = {0, 4};
    const VRAKWeakReference nowhere = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(MIGGenerator_beginMessage(generator(), -1, nullptr, &nowhere, 1, 0, nullptr, worker_), 1);
    ASSERT_EQ(MIGGenerator_addHeartbeat(generator(), &reader, WRITER_OID, nullptr,
                                        MIGGeneratorHeartbeat_in({.flags = 0,
                                                                  .firstSn = &first,
                                                                  .lastSn = &last,
                                                                  .secondFirstSn = nullptr,
                                                                  .secondLastSn = nullptr,
                                                                  .count = 1,
                                                                  .kind = MIG_GENERATOR_HEARTBEAT_KIND_NORMAL}),
                                        worker_),
              1);
    // The heartbeat is only added to the open message above; finishing hands it over, so sent() is
    // examined after this.
    ASSERT_EQ(MIGGenerator_finishMessage(generator(), worker_), 1);
    ASSERT_EQ(sent().size(), 1u);
    const auto submessages = reliabilitytest::submessagesOf(sent()[0].bytes);
    ASSERT_FALSE(submessages.empty());
    // The last submessage is checked because the generator may put others, such as a destination,
    // in front of the heartbeat.
    EXPECT_EQ(submessages.back().id, 0x07) << "HEARTBEAT";

    receive(sent()[0].bytes);
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.submessageId, 0x07u);
    EXPECT_EQ(heard.readerId, READER_OID);
    // Unregistered before the local listener and storage go out of scope, as the interpreter was
    // given pointers to them.
    EXPECT_EQ(MIGInterpreter_removeListener(interpreter(), &key, worker_), 1);
}

TEST_F(ReliabilityHarnessTest, EventsFireOnlyWhenTheClockIsAdvanced)
{
    Fired fired;
    fired.parent.onEvent = onEvent;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    // With a clock at 100 s the event is due at 102 s. The first advance reaches 101 s, too early;
    // the second reaches 102 s plus one fraction unit, just past due.
    const ORXNtpTime at = {now().sec + 2, 0}, snooze = {0, 0};
    ASSERT_EQ(ORXEventGenerator_postEvent(facade()->eventGenerator, &at, &snooze, &fired.parent, &cookie, 0, nullptr),
              1);
    // Shows the event really was queued, so the zero counts below mean "not due" and not "never
    // posted".
    ASSERT_EQ(posted().size(), 1u);
    fireDue();
    EXPECT_EQ(fired.count, 0) << "not due yet";
    advance({1, 0});
    fireDue();
    EXPECT_EQ(fired.count, 0);
    advance({1, 1});
    fireDue();
    EXPECT_EQ(fired.count, 1);
}

} // namespace
