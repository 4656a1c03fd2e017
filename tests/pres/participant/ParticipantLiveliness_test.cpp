// The participant's liveliness reaching a recording inter-participant
// channel, facts about local and remote participants (records made by hand
// in the remote participant table), the built-in channel hooks, the vendor
// built-in endpoint mask and the filtering settings of the property list.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantLifecycleFixture.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "transport/common/VendorId.h"

namespace {

/* What the inter-participant channel and the service were handed. */
struct Recorder {
    // Handed to the participant as its hook table. It starts zeroed, so the hooks that SetUp does
    // not fill stay null.
    PRESParticipantDiscoveryHooks head{};
    struct Write {
        void *channel;
        // Held by value: recordWrite is given a pointer and copies the time at once, so a later
        // change by the caller cannot alter the record.
        ORXNtpTime time;
        int32_t first, second, kind;
    };
    std::vector<Write> writes;
    // What recordWrite returns. Setting it to 0 plays a channel whose write fails.
    int32_t writeAnswer = 1;
    // One inner vector per call, with the six pointers in argument order, so a swapped pair shows
    // in a comparison.
    std::vector<std::vector<void *>> dispatched;
    int32_t dispatchAnswer = 1;
    // Together with the two fields below, these defaults describe a type that has TypeInformation,
    // has no v1 object and is not resolved yet.
    int32_t hasTypeInformation = 1;
    int32_t hasTypeObjectV1 = 0;
    int32_t resolved = 0;
    // Return value of the resolution hook, apart from `resolved`: 0 means that the question itself
    // failed, not that the type is unresolved.
    int32_t resolutionAnswer = 1;
    struct RateChange {
        void *channel;
        ORXNtpTime rate;
        int32_t protectedWriters;
    };
    std::vector<RateChange> rates;
};
// Global because hooks such as answerTypeInformation receive one opaque pointer and have no way
// back to the fixture. The hook functions read it without a null check, so it has to be set before
// the first of them runs.
Recorder *recorder = nullptr;

int32_t recordRate(void *channel, const ORXNtpTime *rate, int32_t protectedWriters, VRAKWorker *)
{
    recorder->rates.push_back({channel, *rate, protectedWriters});
    return 1;
}

// Records before it answers, so a write that is made to fail still appears in `writes`.
int32_t recordWrite(void *channel, const ORXNtpTime *time, int32_t first, int32_t second, int32_t kind, VRAKWorker *)
{
    recorder->writes.push_back({channel, *time, first, second, kind});
    return recorder->writeAnswer;
}
int32_t recordDispatch(PRESParticipant *, void *a1, void *a2, void *a3, void *a4, void *a5, void *a6, VRAKWorker *)
{
    recorder->dispatched.push_back({a1, a2, a3, a4, a5, a6});
    return recorder->dispatchAnswer;
}
int32_t answerTypeInformation(const void *) { return recorder->hasTypeInformation; }
int32_t answerTypeObjectV1(const void *) { return recorder->hasTypeObjectV1; }
// Writes the output even when the answer is 0, so the caller has to look at the return value
// before it uses `resolved`.
int32_t answerResolved(PRESParticipant *, int32_t *resolved, const void *, VRAKWorker *)
{
    *resolved = recorder->resolved;
    return recorder->resolutionAnswer;
}

// Exact comparison of both parts, without tolerance: {0, 500} and {0, 501} are different times.
bool operator==(const ORXNtpTime &a, const ORXNtpTime &b) { return a.sec == b.sec && a.frac == b.frac; }

class ParticipantLivelinessTest : public ParticipantLifecycleTest {
protected:
    // Publishes the recorder before a test body can create a participant, and fills the hooks
    // these tests exercise. The other members of the table stay null.
    void SetUp() override
    {
        ParticipantLifecycleTest::SetUp();
        recorder = &recorder_;
        recorder_.head.writeLiveliness = recordWrite;
        recorder_.head.dispatchBuiltinChannelSample = recordDispatch;
        recorder_.head.endpointParameterHasTypeInformation = answerTypeInformation;
        recorder_.head.endpointParameterHasTypeObjectV1 = answerTypeObjectV1;
        recorder_.head.endpointParameterContainsResolvedType = answerResolved;
        recorder_.head.changeAutomaticLivelinessRate = recordRate;
        participantProperty_.passiveFacade = 1;
    }

    void TearDown() override
    {
        // The base goes first, so a hook that is called while the participant is torn down still
        // finds a valid recorder.
        ParticipantLifecycleTest::TearDown();
        recorder = nullptr;
    }

    // Null properties stand for an empty set. The hooks are attached after creation, so nothing
    // done during creation reaches the recorder. A null result is passed on, which lets a test
    // check that creation was refused.
    PRESParticipant *createPlain(Properties *properties = nullptr)
    {
        Properties none;
        PRESParticipant *p = createWith(properties != nullptr ? *properties : none);
        if (p != nullptr) p->discoveryHooks = &recorder_.head;
        return p;
    }

    // The lookups under test take a GUID prefix and use it to tell the local participant from
    // remote ones. This builds the local one from the first three parts of the participant's GUID,
    // so the participant has to exist.
    MIGRtpsGuidPrefix localPrefix() const
    {
        return {participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId};
    }

    // A member of the fixture, which gtest builds anew for each test, so records and answers do
    // not carry over from one test to the next.
    Recorder recorder_;
};

// Follows the counter and the timestamp through the three operations: an assertion leaves the
// counter at 1, an update also sets the given time, and a refresh sets the counter back to 0 and
// hands out the time it stored.
TEST_F(ParticipantLivelinessTest, AssertUpdateAndRefreshReachTheChannelAndTheFlags)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    EXPECT_EQ(participant_->livelinessTimes[0].sec, 0xFFFFFFFFll) << "never refreshed";

    ASSERT_EQ(PRESParticipant_assertLiveliness(participant_, nullptr, worker_), 1);
    EXPECT_EQ(participant_->livelinessCounters[0], 1);
    ORXNtpTime last = {0, 0};
    ASSERT_EQ(PRESParticipant_getLastLivelinessUpdate(participant_, &last), 1);
    EXPECT_GT(last.sec, 0);

    const ORXNtpTime given = {1234, 5};
    // Cleared by hand, so that the 1 expected below can come only from the update and not from the
    // assertion above.
    participant_->livelinessCounters[0] = 0;
    ASSERT_EQ(PRESParticipant_updateLiveliness(participant_, &given), 1);
    EXPECT_EQ(participant_->livelinessCounters[0], 1);
    ASSERT_EQ(PRESParticipant_getLastLivelinessUpdate(participant_, &last), 1);
    EXPECT_TRUE(last == given);

    /* No channel: the timestamp still moves and nothing is written. */
    ORXNtpTime stamped = {0, 0};
    ASSERT_EQ(PRESParticipant_refreshInternal(participant_, &stamped, worker_), 1);
    EXPECT_EQ(participant_->livelinessCounters[0], 0);
    EXPECT_TRUE(stamped == participant_->livelinessTimes[0]);
    EXPECT_TRUE(recorder_.writes.empty());

    // Only the address matters: recordWrite stores the pointer and does not look behind it.
    int channel = 0;
    participant_->participantChannels[0] = &channel;
    ASSERT_EQ(PRESParticipant_refresh(participant_, worker_), 1);
    ASSERT_EQ(recorder_.writes.size(), 1u);
    EXPECT_EQ(recorder_.writes[0].channel, &channel);
    EXPECT_EQ(recorder_.writes[0].first, 1);
    EXPECT_EQ(recorder_.writes[0].second, 1);
    EXPECT_EQ(recorder_.writes[0].kind, PRES_PARTICIPANT_LIVELINESS_KIND_MANUAL);

    // A liveliness write that fails is logged, yet the refresh still answers 1. The captured log
    // is emptied first so that the message must come from this refresh.
    recorder_.writeAnswer = 0;
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_refresh(participant_, worker_), 1) << "a failed write does not fail the refresh";
    EXPECT_TRUE(logtest::logged("Write of liveliness VAR failed")) << logtest::allLogged();
    // The local `channel` dies with the test body, while TearDown runs afterwards, so the
    // participant must not keep its address.
    participant_->participantChannels[0] = nullptr;
}

/* Writers assert from their own threads while the liveliness event
 * refreshes and reads the local timestamp: every field is read and written
 * under the semaphore (ThreadSanitizer checks), a refresh's stamp is what a
 * read right after it sees, and an assertion after the last refresh stays
 * pending. */
TEST_F(ParticipantLivelinessTest, AssertionsRaceRefreshesWithoutTornState)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    const MIGRtpsGuidPrefix local = localPrefix();
    // Captured by reference in the writer threads, as is the fixture through `this`, so both have
    // to outlive the threads.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    // Two writers assert without pause. They pass a null worker, while worker_ is used by the test
    // thread alone.
    for (int i = 0; i < 2; ++i) {
        writers.emplace_back([this, &stop] {
            while (!stop.load()) (void)PRESParticipant_assertLiveliness(participant_, nullptr, nullptr);
        });
    }
    // Zero is not later than a real stamp, so the first round passes the order check without a
    // special case.
    ORXNtpTime previous = {0, 0};
    for (int round = 0; round < 300; ++round) {
        (void)PRESParticipant_isLivelinessAsserted(participant_);
        ORXNtpTime stamped = {0, 0};
        ASSERT_EQ(PRESParticipant_refreshInternal(participant_, &stamped, worker_), 1);
        // Read back through the prefix lookup rather than from the field, so the local branch of
        // that lookup takes part in the race as well.
        ORXNtpTime manual = {0, 0}, automatic = {0, 0};
        ASSERT_EQ(PRESParticipant_getLocalOrRemoteParticipantLivelinessTs(participant_, &manual, &automatic, &local, 0,
                                                                          worker_),
                  1);
        // The writers may assert between the refresh and this read, so equality also requires that
        // an assertion count without moving the manual timestamp.
        EXPECT_TRUE(manual == stamped) << "only this thread refreshes";
        // Equal stamps are accepted, since two rounds may fall within one clock step.
        EXPECT_GE(ORXNtpTime_compare(&stamped, &previous), 0) << "the stamp never goes back";
        previous = stamped;
    }
    // The writers are joined before the final checks. With one of them still running, an assertion
    // could land after the last refresh and make the expected 0 a matter of timing.
    stop.store(true);
    for (std::thread &t : writers) t.join();
    ASSERT_EQ(PRESParticipant_assertLiveliness(participant_, nullptr, nullptr), 1);
    EXPECT_EQ(PRESParticipant_isLivelinessAsserted(participant_), 1) << "asserted after the last refresh";
    ASSERT_EQ(PRESParticipant_refresh(participant_, worker_), 1);
    EXPECT_EQ(PRESParticipant_isLivelinessAsserted(participant_), 0);
}

// The argument after the period selects one of two independent rates, 0 for the ordinary and 1 for
// the protected writers. The channel hook is called when the stored rate differs from the new one
// and a channel exists.
TEST_F(ParticipantLivelinessTest, TheAutomaticRateChangesPerProtectionAndReachesTheChannelOnlyWhenItChanged)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    const ORXNtpTime infinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
    ORXNtpTime rate = {0, 0};
    PRESParticipant_getAutomaticLivelinessRate(participant_, &rate, 0, worker_);
    EXPECT_TRUE(rate == infinite);

    /* Without a channel the rate is kept all the same. */
    const ORXNtpTime two = {2, 0};
    EXPECT_EQ(PRESParticipant_setLivelinessUpdateRate(participant_, &two, 0, worker_), 1);
    PRESParticipant_getAutomaticLivelinessRate(participant_, &rate, 0, worker_);
    EXPECT_TRUE(rate == two);
    EXPECT_TRUE(recorder_.rates.empty());

    int channel = 0;
    participant_->participantChannels[0] = &channel;
    // The same two seconds were stored above while there was no channel. Attaching one does not
    // make up for the missed notice, because the value is compared with what is stored.
    EXPECT_EQ(PRESParticipant_setLivelinessUpdateRate(participant_, &two, 0, worker_), 1);
    EXPECT_TRUE(recorder_.rates.empty()) << "unchanged: the channel is not told";
    /* The protected writers' rate is apart. */
    EXPECT_EQ(PRESParticipant_setLivelinessUpdateRate(participant_, &two, 1, worker_), 1);
    // The protected slot had not been set in this test, so {2, 0} is a change there although the
    // ordinary slot already holds it.
    ASSERT_EQ(recorder_.rates.size(), 1u);
    EXPECT_EQ(recorder_.rates[0].channel, &channel);
    EXPECT_EQ(recorder_.rates[0].protectedWriters, 1);
    EXPECT_TRUE(recorder_.rates[0].rate == two);

    /* Seconds 0xFFFFFFFF with a smaller fraction are still a rate; with the
     * full fraction, or beyond, there is none. */
    const struct {
        ORXNtpTime period;
        ORXNtpTime rate;
    } cases[] = {
        {{0xFFFFFFFFll, 7}, {0xFFFFFFFFll, 7}},
        {{0xFFFFFFFFll, 0xFFFFFFFFu}, infinite},
        {{0x1FFFFFFFFll, 0}, infinite},
        {{0, 500}, {0, 500}},
    };
    for (const auto &c : cases) {
        recorder_.rates.clear();
        EXPECT_EQ(PRESParticipant_setLivelinessUpdateRate(participant_, &c.period, 0, worker_), 1);
        PRESParticipant_getAutomaticLivelinessRate(participant_, &rate, 0, worker_);
        EXPECT_TRUE(rate == c.rate) << c.period.sec << " " << c.period.frac;
        // The requested period is kept exactly as given, even where the rate became infinite: for
        // 0x1FFFFFFFF seconds this field still holds 0x1FFFFFFFF.
        EXPECT_TRUE(participant_->requestedAutomaticLivelinessPeriod[0] == c.period);
    }
    participant_->participantChannels[0] = nullptr;
}

// Each lookup is tried with the local prefix, with one known remote and, apart from the
// compatibility query, with an unknown one. An unknown prefix is a logged failure for the lookups
// that fetch data, but an ordinary answer for the existence query.
TEST_F(ParticipantLivelinessTest, LocalAndRemoteParticipantFacts)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    const MIGRtpsGuidPrefix remote = {7, 8, 9};
    PRESRemoteParticipantRW rw;
    // Zeroed first, so the members that are not set below have a defined value when the record
    // enters the table.
    memset(&rw, 0, sizeof(rw));
    // The four timestamps differ in both parts, so a lookup that picks the wrong pair, or swaps
    // manual and automatic, cannot pass.
    rw.manualLivelinessTs = {10, 1};
    rw.autoLivelinessTs = {11, 2};
    rw.secureManualLivelinessTs = {12, 3};
    rw.secureAutoLivelinessTs = {13, 4};
    rw.productVersion = 0x07030000u;
    rw.compatibilityWord = 0x55u;
    rw.finalWord = 0x99u;
    rw.vendorId = 0x0101;
    rw.serviceKind = 3;
    addRemote(remote, rw);

    ORXNtpTime manual = {0, 0}, automatic = {0, 0};
    // The argument after the prefix selects the pair: 0 gives the plain timestamps, {10, 1} and
    // {11, 2}, and 1 gives the secure ones, {12, 3} and {13, 4}.
    ASSERT_EQ(
        PRESParticipant_getLocalOrRemoteParticipantLivelinessTs(participant_, &manual, &automatic, &remote, 0, worker_),
        1);
    EXPECT_TRUE(manual == rw.manualLivelinessTs);
    EXPECT_TRUE(automatic == rw.autoLivelinessTs);
    ASSERT_EQ(
        PRESParticipant_getLocalOrRemoteParticipantLivelinessTs(participant_, &manual, &automatic, &remote, 1, worker_),
        1);
    EXPECT_TRUE(manual == rw.secureManualLivelinessTs);
    EXPECT_TRUE(automatic == rw.secureAutoLivelinessTs);
    const MIGRtpsGuidPrefix local = localPrefix();
    // Gives the local participant a real timestamp first, in place of the marker it holds until
    // its first refresh.
    ASSERT_EQ(PRESParticipant_refresh(participant_, worker_), 1);
    ASSERT_EQ(
        PRESParticipant_getLocalOrRemoteParticipantLivelinessTs(participant_, &manual, &automatic, &local, 0, worker_),
        1);
    EXPECT_TRUE(manual == participant_->livelinessTimes[0]);
    const MIGRtpsGuidPrefix unknown = {1, 1, 1};
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_getLocalOrRemoteParticipantLivelinessTs(participant_, &manual, &automatic, &unknown, 0,
                                                                      worker_),
              0);
    EXPECT_TRUE(logtest::logged("remoteParticipant")) << logtest::allLogged();

    // Filled with ones so that untouched members can be told apart. For the local participant the
    // first word becomes 0, the compatibility word becomes 0x44, and the product version keeps its
    // 1.
    PRESParticipantCompatibilityInfo info = {1, 1, 1};
    participant_->compatibilityWord = 0x44u;
    ASSERT_EQ(
        PRESParticipant_getLocalOrRemoteParticipantCompatibilityInfo(participant_, &info, &local, nullptr, worker_), 1);
    EXPECT_EQ(info.firstWord, 0u);
    EXPECT_EQ(info.compatibilityWord, 0x44u);
    EXPECT_EQ(info.productVersion, 1u) << "not written for the local participant";
    struct VendorCase {
        const char *what;
        // Decides whether the call gets a pointer to the endpoint vendor or null. In the row
        // without a vendor the 0 beside it is therefore not passed on.
        bool given;
        uint16_t endpointVendor;
        uint16_t remoteVendor;
        int32_t expected;
    };
    // Only own against foreign counts. 0x0102 and 0x0101 differ but are both foreign, so they
    // agree, while own against foreign is refused in either direction. A remote vendor of 0, or no
    // endpoint vendor at all, switches the check off.
    const VendorCase vendorCases[] = {
        {"no endpoint vendor", false, 0, 0x0101, 1},
        {"two foreign vendors", true, 0x0102, 0x0101, 1},
        {"own remote, foreign endpoint", true, 0x0102, MIG_RTPS_VENDOR_OWN, 0},
        {"foreign remote, own endpoint", true, MIG_RTPS_VENDOR_OWN, 0x0101, 0},
        {"both own", true, MIG_RTPS_VENDOR_OWN, MIG_RTPS_VENDOR_OWN, 1},
        {"remote vendor not known, own endpoint", true, MIG_RTPS_VENDOR_OWN, 0, 1},
        {"remote vendor not known, foreign endpoint", true, 0x0102, 0, 1},
    };
    for (const VendorCase &c : vendorCases) {
        SCOPED_TRACE(c.what);
        rw.vendorId = c.remoteVendor;
        // Stored again under the same prefix, so that the lookup below sees this row's vendor.
        addRemote(remote, rw);
        // Cleared in each round, otherwise the values of an earlier accepted row could satisfy the
        // checks.
        info = {0, 0, 0};
        logtest::clearCaptured();
        EXPECT_EQ(PRESParticipant_getLocalOrRemoteParticipantCompatibilityInfo(
                      participant_, &info, &remote, c.given ? &c.endpointVendor : nullptr, worker_),
                  c.expected);
        if (c.expected) {
            EXPECT_EQ(info.firstWord, 0x99u);
            EXPECT_EQ(info.compatibilityWord, 0x55u);
            EXPECT_EQ(info.productVersion, 0x07030000u);
        } else {
            EXPECT_TRUE(logtest::logged("inconsistent with remote participant vendor ID")) << logtest::allLogged();
        }
    }

    // Starts at -1, which none of the expected answers uses, so an output that was not written
    // would be noticed.
    int32_t kind = -1;
    ASSERT_EQ(PRESParticipant_getLocalOrRemoteParticipantServiceQosPolicyKind(participant_, &kind, &remote, worker_),
              1);
    EXPECT_EQ(kind, 3);
    ASSERT_EQ(PRESParticipant_getLocalOrRemoteParticipantServiceQosPolicyKind(participant_, &kind, &local, worker_), 1);
    EXPECT_EQ(kind, participant_->property.serviceKind);
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_getLocalOrRemoteParticipantServiceQosPolicyKind(participant_, &kind, &unknown, worker_),
              0);
    EXPECT_TRUE(logtest::logged("remote participant in table \"remoteParticipant\"")) << logtest::allLogged();

    int32_t exists = -1;
    ASSERT_EQ(PRESParticipant_remoteParticipantExists(participant_, &exists, &remote, worker_), 1);
    EXPECT_EQ(exists, 1);
    // Both queries return 1. Whether the participant is known is told through the output alone, so
    // a caller must not read the return value as the answer.
    ASSERT_EQ(PRESParticipant_remoteParticipantExists(participant_, &exists, &unknown, worker_), 1);
    EXPECT_EQ(exists, 0);
}

TEST_F(ParticipantLivelinessTest, BuiltinChannelHooks)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    // Used for its six distinct addresses. The elements stay uninitialised, and recordDispatch
    // does not read them.
    int a[6];
    ASSERT_EQ(
        PRESParticipant_dispatchBuiltinChannelSample(participant_, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], worker_),
        1);
    ASSERT_EQ(recorder_.dispatched.size(), 1u);
    EXPECT_EQ(recorder_.dispatched[0], (std::vector<void *>{&a[0], &a[1], &a[2], &a[3], &a[4], &a[5]}));
    // Unlike a failed liveliness write, a failed dispatch is passed on to the caller as 0.
    recorder_.dispatchAnswer = 0;
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_dispatchBuiltinChannelSample(participant_, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, worker_),
              0);
    EXPECT_TRUE(logtest::logged("!dispatch")) << logtest::allLogged();

    int forwarder = 0;
    // The pointer is stored as given, and a null pointer clears it again.
    ASSERT_EQ(PRESParticipant_setParticipantBuiltinChannelDiscoveryForwarder(participant_, &forwarder, worker_), 1);
    EXPECT_EQ(participant_->builtinTopicDataSerializer, &forwarder);
    ASSERT_EQ(PRESParticipant_setParticipantBuiltinChannelDiscoveryForwarder(participant_, nullptr, worker_), 1);
    EXPECT_EQ(participant_->builtinTopicDataSerializer, nullptr);
}

TEST_F(ParticipantLivelinessTest, BuiltinDiscoverySamplesWaitOnlyForUnresolvedTypes)
{
    Properties properties;
    properties.set(PRES_PARTICIPANT_DELAY_BUILTIN_SAMPLE_PROPERTY, "true");
    ASSERT_NE(createPlain(&properties), nullptr) << logtest::allLogged();
    const int parameter = 0;
    int32_t delay = -1;
    // Remembered so that the participant gets its own state back at the end. The checks between
    // replace it first with null and then with whatever is at hand.
    PRESTypeObjectV2State *const state = participant_->typeObjectV2State;
    participant_->typeObjectV2State = nullptr;
    // The recorder's defaults describe an unresolved type, which gives 1 in the table below, so
    // the 0 here comes from the missing state.
    ASSERT_EQ(PRESParticipant_shouldDelayBuiltinDiscSample(participant_, &delay, &parameter, worker_), 1);
    EXPECT_EQ(delay, 0) << "no TypeObject v2 state: no delay";
    /* Only the state's presence is read here: a stand-in will do. */
    alignas(8) char standIn[64] = {};
    participant_->typeObjectV2State = state != nullptr ? state : reinterpret_cast<PRESTypeObjectV2State *>(standIn);
    struct Case {
        const char *what;
        int32_t typeInformation, typeObjectV1, resolved;
        int32_t expected;
    };
    // A sample waits only when there is TypeInformation, no v1 object and no resolved type. The
    // first row meets all three conditions and each other row breaks exactly one.
    const Case cases[] = {
        {"unresolved type", 1, 0, 0, 1},
        {"resolved type", 1, 0, 1, 0},
        {"no TypeInformation", 0, 0, 0, 0},
        {"first-generation TypeObject", 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        recorder_.hasTypeInformation = c.typeInformation;
        recorder_.hasTypeObjectV1 = c.typeObjectV1;
        recorder_.resolved = c.resolved;
        delay = -1;
        ASSERT_EQ(PRESParticipant_shouldDelayBuiltinDiscSample(participant_, &delay, &parameter, worker_), 1);
        EXPECT_EQ(delay, c.expected);
    }
    recorder_.hasTypeInformation = 1;
    recorder_.hasTypeObjectV1 = 0;
    // Now the resolution query itself fails. The call has to return 0 and log it rather than
    // settle on a delay, so the value of `delay` is not checked.
    recorder_.resolutionAnswer = 0;
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_shouldDelayBuiltinDiscSample(participant_, &delay, &parameter, worker_), 0);
    EXPECT_TRUE(logtest::logged("Type Information resolution status")) << logtest::allLogged();
    // Put back before the body ends, since the buffer that may stand in its place is a local
    // variable.
    participant_->typeObjectV2State = state;
}

TEST_F(ParticipantLivelinessTest, VendorBuiltinEndpointBitsFollowTheObjectIdTable)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    struct Case {
        uint32_t objectId;
        uint32_t bit;
    };
    // The twelve rows use each bit from 0x80 to 0x40000 once. The whole id counts: 0x00010182 and
    // 0xFF010182 differ only in their top byte but map to 0x80 and 0x200.
    const Case cases[] = {
        {0x00000183u, 0x800u},  {0x00000184u, 0x1000u},  {0x00000283u, 0x2000u},  {0x00000284u, 0x4000u},
        {0x00000383u, 0x8000u}, {0x00000384u, 0x10000u}, {0x00010082u, 0x20000u}, {0x00010087u, 0x40000u},
        {0x00010182u, 0x80u},   {0x00010187u, 0x100u},   {0xFF010182u, 0x200u},   {0xFF010187u, 0x400u},
    };
    uint32_t &mask = participant_->property.vendorBuiltinEndpointMask;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.objectId);
        // Clears the bit whatever creation left there, so that the first call has a known previous
        // state to report.
        mask &= ~c.bit;
        int32_t wasSet = 0;
        PRESParticipant_setBitInVendorBuiltinEndpointMaskFromObjectId(participant_, &wasSet, c.objectId, 1);
        EXPECT_EQ(wasSet, 0);
        EXPECT_NE(mask & c.bit, 0u);
        // The output tells the state before the call, so setting a bit a second time reports 1.
        // The call after this one shows that the output may be null.
        PRESParticipant_setBitInVendorBuiltinEndpointMaskFromObjectId(participant_, &wasSet, c.objectId, 1);
        EXPECT_EQ(wasSet, 1);
        PRESParticipant_setBitInVendorBuiltinEndpointMaskFromObjectId(participant_, nullptr, c.objectId, 0);
        EXPECT_EQ(mask & c.bit, 0u);
    }
    const uint32_t before = mask;
    for (uint32_t id : {0x00000103u, 0x00000185u, 0x00010002u}) {
        PRESParticipant_setBitInVendorBuiltinEndpointMaskFromObjectId(participant_, nullptr, id, 1);
    }
    EXPECT_EQ(mask, before) << "ids outside the table change nothing";
}

TEST_F(ParticipantLivelinessTest, FilteringSettingsWithTheirDefaults)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    // A copy of the list header, not of its items. It is put back at the end so that the
    // participant does not keep pointing at the array built inside the loop.
    const PRESSequenceProperty own = participant_->property.propertyList;
    struct Case {
        const char *normalization, *encoding, *escaped;
        VRAKUnicodeNormalizationKind expectedNormalization;
        VRAKCharacterEncodingKind expectedEncoding;
        int32_t expectedEscaped;
        // Number of log lines that the three queries below produce together, not per query.
        int errors;
    };
    // Text that is not recognised falls back to the same result as an absent property. The
    // difference is that it is logged, as the last row shows.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, VRAK_UNICODE_NORMALIZATION_NFC, VRAK_CHARACTER_ENCODING_UTF8, 1, 0},
        {"NFKC_CASEFOLD", "ISO-8859-1", "false", VRAK_UNICODE_NORMALIZATION_NFKC_CASEFOLD,
         VRAK_CHARACTER_ENCODING_ISO_8859_1, 0, 0},
        {"OFF", "UTF-8", "1", VRAK_UNICODE_NORMALIZATION_OFF, VRAK_CHARACTER_ENCODING_UTF8, 1, 0},
        {"SOMETIMES", "EBCDIC", "perhaps", VRAK_UNICODE_NORMALIZATION_NFC, VRAK_CHARACTER_ENCODING_UTF8, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.normalization != nullptr ? c.normalization : "absent");
        PRESProperty items[3] = {
            {const_cast<char *>(PRES_PARTICIPANT_UNICODE_NORMALIZATION_PROPERTY), const_cast<char *>(c.normalization),
             0},
            {const_cast<char *>(PRES_PARTICIPANT_CHARACTER_ENCODING_PROPERTY), const_cast<char *>(c.encoding), 0},
            {const_cast<char *>(PRES_PARTICIPANT_ESCAPED_CHARACTERS_PROPERTY), const_cast<char *>(c.escaped), 0},
        };
        /* A property present with a null value reads as absent. */
        participant_->property.propertyList = {3, c.escaped != nullptr ? 3u : 2u, items, 0, 0, nullptr};
        logtest::clearCaptured();
        EXPECT_EQ(PRESParticipant_getUnicodeNormalizationKind(participant_), c.expectedNormalization);
        EXPECT_EQ(PRESParticipant_getCharacterEncodingKind(participant_), c.expectedEncoding);
        EXPECT_EQ(PRESParticipant_sqlFilterSupportsEscapedCharacters(participant_, worker_), c.expectedEscaped);
        EXPECT_EQ((int)logtest::loggedLines().size(), c.errors) << logtest::allLogged();
    }
    participant_->property.propertyList = own;
}

/* ---- directed-write setting ---- */
TEST_F(ParticipantLivelinessTest, DirectedWriteSettingComesFromThePropertyList)
{
    struct Case {
        const char *value; /* null: not given */
        bool created;
        // Compared only when creation succeeds, so the 0 in the refused rows is a filler.
        int32_t kind;
    };
    for (const Case &c :
         {Case{nullptr, true, 0}, Case{"1", true, 1}, Case{"2", true, 2}, Case{"3", false, 0}, Case{"-1", false, 0}}) {
        Properties properties;
        if (c.value != nullptr) properties.set("dds.participant.directed_write_serialization_kind", c.value);
        PRESParticipant *p = createPlain(&properties);
        EXPECT_EQ(p != nullptr, c.created) << (c.value != nullptr ? c.value : "none") << logtest::allLogged();
        if (p != nullptr) {
            EXPECT_EQ(p->directedWriteSerializationKind, c.kind);
            // Removes this participant so that the next row can create one with its own setting.
            takeDown();
        }
    }
}
/* ---- end ---- */

} // namespace
