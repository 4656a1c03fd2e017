/* The listener chain of a reader's statuses: reader, subscriber, service,
 * the peek mask of subscription matched, data on readers before data
 * available, the kinds the service never hears of, and the level rule
 * that keeps a listener out of another endpoint's area. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pres/psService/PsReaderRig.h"
#include "pres/psService/localEndpoint/PsEndpointListener.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsReader_impl.h"
#include "support/WorkerFixture.h"
#include "pres/PresLog.h"
#include "support/ZephcStandIn.h"

namespace {

using Slots = std::vector<std::string>;

// A reader with recording listeners on three levels. start() sets the masks of reader, subscriber
// and service, setLost() stores a status without calling anyone, and call() runs the listener
// chain. The tests then look at which listener was called, whether the change counts went back to
// 0, and which status bits and pending flags are left.
class PsReaderListener : public workertest::WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        // The log masks are process-wide, so they are saved here and put back in TearDown;
        // otherwise later tests would run with the masks set below.
        savedInstrumentation_ = PRESLog_g_instrumentationMask;
        savedSubmodules_ = PRESLog_g_submoduleMask;
        PRESLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
        // Level 30 is used again for the second reader's area in the last test, where the equal
        // levels are what gets the nested call refused.
        area_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 30, "reader");
        ASSERT_NE(area_, nullptr);
    }
    void TearDown() override
    {
        // Both rigs are finished before the areas they were started with are destroyed. finish()
        // has to accept a rig that was never started, since a single test starts other_, and one
        // already finished, since some tests finish rig_ themselves.
        rig_.finish();
        other_.finish();
        VRAKWorkerFactory_destroyExclusiveArea(factory_, area_);
        if (otherArea_ != nullptr) VRAKWorkerFactory_destroyExclusiveArea(factory_, otherArea_);
        PRESLog_g_instrumentationMask = savedInstrumentation_;
        PRESLog_g_submoduleMask = savedSubmodules_;
        WorkerFixture::TearDown();
    }

    /* The reader with its listeners: reader, subscriber and service masks. */
    void start(uint32_t objectId, int32_t readerMask, int32_t groupMask, int32_t serviceMask,
               bool withReaderListener = true, int32_t peekMask = 0, uint32_t groupObjectId = 0x9)
    {
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        PRESPsReader_initializeStatuses(&rw);
        // A null listener with the mask left as given makes the case where a level claims a status
        // but has nobody to call.
        rw.readerListener = withReaderListener ? &listeners_.reader : nullptr;
        rw.readerListenerMask = readerMask;
        rw.readerListenerPeekMask = peekMask;
        rw.groupListener = &listeners_.group;
        // Subscriber and service have a listener set in each test, so their masks alone decide
        // whether they take part.
        rw.groupListenerMask = groupMask;
        ASSERT_TRUE(rig_.start(factory_, worker_, area_, objectId, rw));
        rig_.group.guid.objectId = groupObjectId;
        rig_.service.serviceListener = &listeners_.service;
        rig_.service.serviceListenerMask = serviceMask;
        reader_ = &rig_.reader;
    }

    void setLost(int32_t change)
    {
        // total_count stays at 4 whatever the change is; the tests look only at the change.
        PRESSampleLostStatus s{};
        s.total_count = 4;
        s.total_count_change = change;
        PRESReturnCode_t failReason = 0;
        ASSERT_EQ(PRESPsReader_setSampleLostStatus(reader_, &failReason, &s, worker_), 1);
    }
    // After call(), 0 means that a listener consumed the change, and the value given to setLost()
    // means that nobody did.
    int32_t lostChange()
    {
        PRESSampleLostStatus s{};
        EXPECT_EQ(PRESPsReader_getSampleLostStatus(reader_, &s, 0, worker_), 1);
        return s.total_count_change;
    }
    bool call(uint32_t mask)
    {
        PRESReturnCode_t failReason = 0;
        const int32_t ok = PRESPsReader_callListener(reader_, &failReason, mask, worker_);
        // The reason is expected to be PRES_RETURN_ERROR after success too. It starts at 0, so
        // callListener itself must set it, and only the return value tells success from failure.
        EXPECT_EQ(failReason, PRES_RETURN_ERROR);
        return ok == 1;
    }

    uint32_t savedInstrumentation_ = 0;
    uint32_t savedSubmodules_ = 0;
    VRAKExclusiveArea *area_ = nullptr;
    VRAKExclusiveArea *otherArea_ = nullptr;
    psreadertest::ReaderRig rig_;
    psreadertest::ReaderRig other_;
    zephc_standin::Listeners listeners_;
    PRESPsReader *reader_ = nullptr;
};

TEST_F(PsReaderListener, aZeroMaskSucceedsWithoutTheRecord)
{
    start(0x207, PRES_PS_STATUS_SAMPLE_LOST, 0, 0);
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    // With no bit to deliver the call succeeds before it looks at the reader's row, so a destroyed
    // reader does not matter. The same call with a bit set needs the row and fails.
    EXPECT_TRUE(call(0));
    EXPECT_FALSE(call(PRES_PS_STATUS_SAMPLE_LOST));
    EXPECT_TRUE(listeners_.calls.empty());
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
}

TEST_F(PsReaderListener, theReaderListenerConsumesAStatusEvenWithoutChanges)
{
    start(0x207, PRES_PS_STATUS_SAMPLE_LOST, 0, 0);
    // A change of 0 still reaches the listener: the mask decides on the call, not the count.
    setLost(0);
    ASSERT_TRUE(call(PRES_PS_STATUS_SAMPLE_LOST));
    ASSERT_EQ(listeners_.slots(), Slots{"onSampleLost"});
    EXPECT_EQ(listeners_.calls[0].listener, &listeners_.reader);
    EXPECT_EQ(listeners_.calls[0].entity, reader_);
    /* Consumed: the bit is not left for the wait sets. */
    EXPECT_EQ(rig_.readerBits() & PRES_PS_STATUS_SAMPLE_LOST, 0u);

    setLost(3);
    ASSERT_TRUE(call(PRES_PS_STATUS_SAMPLE_LOST));
    PRESSampleLostStatus seen;
    // The recorded bytes are the status as the listener saw it. The change is 3 there, although
    // the reader's own copy is back at 0 by the time of the check below.
    memcpy(&seen, listeners_.calls[1].status.data(), sizeof(seen));
    EXPECT_EQ(seen.total_count_change, 3);
    EXPECT_EQ(lostChange(), 0);
}

/* Which level takes sample lost, and whether its change is consumed. */
TEST_F(PsReaderListener, theFirstLevelWhoseMaskHasTheBitTakesTheStatus)
{
    // The masks use 0x2, the bit of sample lost. In the subscriber case the reader's mask is 0x80,
    // which lacks that bit, so the status passes on to the subscriber. In the case without a
    // listener the reader's mask has the bit: the chain stops at that level with nobody called,
    // although subscriber and service would both accept the status.
    struct Case {
        const char *name;
        uint32_t objectId;
        int32_t readerMask, groupMask, serviceMask;
        bool readerListener;
        const void *expectedListener; /* null: nobody called */
    };
    const Case cases[] = {
        {"reader", 0x207, 0x2, 0x2, 0x2, true, &listeners_.reader},
        {"subscriber", 0x207, 0x80, 0x2, 0x2, true, &listeners_.group},
        {"service", 0x207, 0, 0, 0x2, true, &listeners_.service.readerPart},
        {"reader level without listener", 0x207, 0x2, 0x2, 0x2, false, nullptr},
        {"service never for kind 0x3C", 0x23C, 0, 0, 0x2, true, nullptr},
        {"service never for kind 0x3D", 0x23D, 0, 0, 0x2, true, nullptr},
        {"no level", 0x207, 0, 0, 0, true, nullptr},
    };
    for (const Case &c : cases) {
        start(c.objectId, c.readerMask, c.groupMask, c.serviceMask, c.readerListener);
        // listeners_ outlives the rig of one case, so calls recorded in the previous case have to
        // be dropped.
        listeners_.calls.clear();
        setLost(2);
        ASSERT_TRUE(call(PRES_PS_STATUS_SAMPLE_LOST)) << c.name;
        if (c.expectedListener == nullptr) {
            EXPECT_TRUE(listeners_.calls.empty()) << c.name;
            // Nobody called means nothing consumed: the change of 2 stays readable and the status
            // bit stays up for the wait sets.
            EXPECT_EQ(lostChange(), 2) << c.name;
            EXPECT_NE(rig_.readerBits() & PRES_PS_STATUS_SAMPLE_LOST, 0u) << c.name;
        } else {
            ASSERT_EQ(listeners_.calls.size(), 1u) << c.name;
            EXPECT_EQ(listeners_.calls[0].listener, c.expectedListener) << c.name;
            EXPECT_EQ(lostChange(), 0) << c.name;
        }
        rig_.finish();
    }
}

/* The reader's own level, decided in line, is the level the whole chain
 * decides, for every mask, listener, skip and refused kind. */
TEST_F(PsReaderListener, theInLineReaderLevelIsTheChainsLevel)
{
    const uint32_t bits[] = {PRES_PS_STATUS_SAMPLE_LOST, PRES_PS_STATUS_DATA_AVAILABLE};
    const int32_t readerMasks[] = {0, (int32_t)PRES_PS_STATUS_SAMPLE_LOST,
                                   (int32_t)(PRES_PS_STATUS_SAMPLE_LOST | PRES_PS_STATUS_DATA_AVAILABLE)};
    for (uint32_t objectId : {0x207u, 0x23Cu}) {
        for (int32_t readerMask : readerMasks) {
            for (bool withListener : {true, false}) {
                // Behind the reader, the subscriber takes only data available and the service only
                // sample lost, so for each bit the chain has a different level to fall through to.
                start(objectId, readerMask, (int32_t)PRES_PS_STATUS_DATA_AVAILABLE, (int32_t)PRES_PS_STATUS_SAMPLE_LOST,
                      withListener);
                ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) {
                    for (uint32_t bit : bits) {
                        for (bool skip : {false, true}) {
                            // Two kinds, three masks, with and without a listener, two bits and
                            // two skip values make 48 comparisons. The in-line choice has to be
                            // kept in step with the chain whenever either one changes.
                            const auto inLine = zeph::pres::detail::chooseReaderLevel(rw, bit, skip);
                            const auto chain = zeph::pres::detail::chooseReaderChain(rw, bit, skip);
                            EXPECT_EQ(inLine.listener, chain.listener)
                                << std::hex << objectId << " " << readerMask << " " << bit << " " << skip;
                            // Compared apart from the listener because a level can be chosen while
                            // its listener is null, which is not the same as no level at all.
                            EXPECT_EQ(inLine.found, chain.found)
                                << std::hex << objectId << " " << readerMask << " " << bit << " " << skip;
                        }
                    }
                }));
                rig_.finish();
            }
        }
    }
}

TEST_F(PsReaderListener, subscriptionMatchedThroughThePeekMaskIsSeenButNotConsumed)
{
    // All three listener masks are 0 and only the peek mask has the bit, so the call comes from
    // the peek alone. The changes of 1 must then still be there for a later read.
    start(0x207, 0, 0, 0, true, PRES_PS_STATUS_SUBSCRIPTION_MATCHED);
    PRESSubscriptionMatchStatus s{};
    s.total_count = s.total_count_change = 1;
    s.current_count = s.current_count_change = 1;
    PRESReturnCode_t failReason = 0;
    ASSERT_EQ(PRESPsReader_setSubscriptionMatchStatus(reader_, &failReason, &s, worker_), 1);
    ASSERT_TRUE(call(PRES_PS_STATUS_SUBSCRIPTION_MATCHED));
    EXPECT_EQ(listeners_.slots(), Slots{"onSubscriptionMatch"});
    PRESSubscriptionMatchStatus after{};
    ASSERT_EQ(PRESPsReader_getSubscriptionMatchStatus(reader_, &after, 0, worker_), 1);
    EXPECT_EQ(after.total_count_change, 1);
    EXPECT_EQ(after.current_count_change, 1);
}

TEST_F(PsReaderListener, subscriptionMatchedWithTheBitInBothMasksButNoListenerCallsNobody)
{
    start(0x207, PRES_PS_STATUS_SUBSCRIPTION_MATCHED, PRES_PS_STATUS_SUBSCRIPTION_MATCHED,
          PRES_PS_STATUS_SUBSCRIPTION_MATCHED, false, PRES_PS_STATUS_SUBSCRIPTION_MATCHED);
    // The peek bit fixes the choice on the reader's level even though its listener is null, so the
    // subscriber and the service are passed over despite their masks.
    ASSERT_TRUE(call(PRES_PS_STATUS_SUBSCRIPTION_MATCHED));
    EXPECT_TRUE(listeners_.calls.empty());
    rig_.finish();
    /* Without the peek bit the subscriber takes it. */
    start(0x207, PRES_PS_STATUS_SUBSCRIPTION_MATCHED, PRES_PS_STATUS_SUBSCRIPTION_MATCHED, 0, false, 0);
    ASSERT_TRUE(call(PRES_PS_STATUS_SUBSCRIPTION_MATCHED));
    ASSERT_EQ(listeners_.calls.size(), 1u);
    // The reader's mask still has the bit, yet the status moves on to the subscriber. Sample lost
    // behaves differently: there the reader's mask with a null listener ends the search.
    EXPECT_EQ(listeners_.calls[0].listener, &listeners_.group);
}

TEST_F(PsReaderListener, dataOnReadersOfTheSubscriberComesInsteadOfDataAvailable)
{
    // The reader would accept data available, but the subscriber's data on readers is tried first
    // and takes its place.
    start(0x207, PRES_PS_STATUS_DATA_AVAILABLE, PRES_PS_STATUS_DATA_ON_READERS, 0);
    ASSERT_TRUE(call(PRES_PS_STATUS_DATA_AVAILABLE));
    ASSERT_EQ(listeners_.slots(), Slots{"onDataOnReaders"});
    EXPECT_EQ(listeners_.calls[0].listener, &listeners_.group);
    EXPECT_EQ(listeners_.calls[0].entity, &rig_.group);
    // The reader's own data available was not delivered, so its flag stays up, while the
    // subscriber's flag is down because its listener was called.
    EXPECT_EQ(rig_.reader.dataAvailablePending, 1);
    EXPECT_EQ(rig_.group.dataOnReadersPending, 0);
}

TEST_F(PsReaderListener, suppressedDataOnReadersLeavesDataAvailableToTheReader)
{
    start(0x207, PRES_PS_STATUS_DATA_AVAILABLE, PRES_PS_STATUS_DATA_ON_READERS, 0);
    // The masks are those of the preceding test; this flag alone turns the call from the
    // subscriber back to the reader.
    ASSERT_TRUE(rig_.withRW([](PRESPsServiceReaderRW *rw) { rw->dataOnReadersSuppressed = 1; }));
    ASSERT_TRUE(call(PRES_PS_STATUS_DATA_AVAILABLE));
    ASSERT_EQ(listeners_.slots(), Slots{"onDataAvailable"});
    EXPECT_EQ(listeners_.calls[0].listener, &listeners_.reader);
    EXPECT_EQ(rig_.reader.dataAvailablePending, 0);
    EXPECT_EQ(rig_.group.dataOnReadersPending, 0);
}

TEST_F(PsReaderListener, withoutAnyListenerBothPendingFlagsRise)
{
    start(0x207, 0, 0, 0);
    ASSERT_TRUE(call(PRES_PS_STATUS_DATA_AVAILABLE));
    EXPECT_TRUE(listeners_.calls.empty());
    // Nobody took either status, so both flags and both status bits stay up, one pair on the
    // reader and one on the subscriber.
    EXPECT_EQ(rig_.reader.dataAvailablePending, 1);
    EXPECT_EQ(rig_.group.dataOnReadersPending, 1);
    EXPECT_NE(rig_.readerBits() & PRES_PS_STATUS_DATA_AVAILABLE, 0u);
    EXPECT_NE(rig_.groupBits() & PRES_PS_STATUS_DATA_ON_READERS, 0u);
}

TEST_F(PsReaderListener, aSubscriberOfKind0x3ENeverGetsDataOnReadersFromTheService)
{
    // The service's mask accepts both statuses. The subscriber's kind 0x3E rules out data on
    // readers, so the chain goes on to data available, which the service does take.
    start(0x207, 0, 0, PRES_PS_STATUS_DATA_ON_READERS | PRES_PS_STATUS_DATA_AVAILABLE, true, 0, 0x3E);
    ASSERT_TRUE(call(PRES_PS_STATUS_DATA_AVAILABLE));
    ASSERT_EQ(listeners_.slots(), Slots{"onDataAvailable"});
    EXPECT_EQ(listeners_.calls[0].listener, &listeners_.service.readerPart);
}

TEST_F(PsReaderListener, statusesAreDeliveredInTheFixedOrder)
{
    // A mask of -1 has all bits set. No status was changed beforehand, so what is checked is the
    // order of the calls, with data available last.
    start(0x207, -1, 0, 0);
    ASSERT_TRUE(call(0xFFFFFFFFu));
    EXPECT_EQ(listeners_.slots(),
              (Slots{"onRequestedDeadlineMissed", "onRequestedIncompatibleQos", "onSampleRejected",
                     "onLivelinessChanged", "onSampleLost", "onSubscriptionMatch", "onDataAvailable"}));
}

/* A listener runs inside its reader's area; another reader's area has the
 * same level, so a call on that reader is refused instead of nesting two
 * endpoints' areas. A call on its own reader re-enters and works. */
struct ReachingListener {
    // First member, because the callback gets a pointer to it and casts that back to the whole
    // struct.
    PRESPsReaderListener parent;
    PRESPsReader *own;
    PRESPsReader *other;
    int32_t ownResult;
    int32_t otherResult;
};

TEST_F(PsReaderListener, aListenerThatTouchesAnotherEndpointIsRefusedByTheLevelRule)
{
    start(0x207, 0, 0, 0);
    otherArea_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 30, "other reader");
    ASSERT_NE(otherArea_, nullptr);
    PRESPsServiceReaderRW rw;
    memset(&rw, 0, sizeof(rw));
    ASSERT_TRUE(other_.start(factory_, worker_, otherArea_, 0x307, rw));

    ReachingListener reaching{};
    reaching.own = reader_;
    reaching.other = &other_.reader;
    // Neither of the results checked below, so -1 would show that the callback never ran.
    reaching.ownResult = reaching.otherResult = -1;
    // A lambda converts to a function pointer only without captures, so it reaches its readers and
    // results through the listener pointer.
    reaching.parent.onSampleLost = [](PRESPsReaderListener *l, PRESPsReader *, const PRESSampleLostStatus *,
                                      VRAKWorker *w) {
        auto *r = reinterpret_cast<ReachingListener *>(l);
        PRESSampleLostStatus s;
        r->ownResult = PRESPsReader_getSampleLostStatus(r->own, &s, 0, w);
        r->otherResult = PRESPsReader_getSampleLostStatus(r->other, &s, 0, w);
    };
    ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *row) {
        // Replaces the recording listener that start() put into the row, and the mask with it,
        // since start() was given 0.
        row->readerListener = &reaching.parent;
        row->readerListenerMask = PRES_PS_STATUS_SAMPLE_LOST;
    }));
    ASSERT_TRUE(call(PRES_PS_STATUS_SAMPLE_LOST));
    EXPECT_EQ(reaching.ownResult, 1);
    EXPECT_EQ(reaching.otherResult, 0);
    // The log names the reader table: the call on the other reader already fails on the way to its
    // row.
    EXPECT_TRUE(logtest::logged(PRES_PS_SERVICE_READER_TABLE)) << logtest::allLogged();
}

} // namespace
