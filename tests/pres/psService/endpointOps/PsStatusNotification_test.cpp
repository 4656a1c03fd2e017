/* Status notification after listener changes: the listener chain of a
 * writer and a reader by status bit, the "SET LISTENER" and
 * "SET SERVICE LISTENER" events and their handlers, the listener query of
 * a writer's chain, and listeners changed on one thread while another
 * delivers statuses. Events the service posts are captured and run by the
 * test on its own thread. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pres/psService/PsLocalEndpointFixture.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/localEndpoint/PsEndpointListener.h"
#include "support/ZephcStandIn.h"

namespace {

using StatusNotifyTest = LocalEndpointTest;

/* ---- The chain by status bit ---------------------------------------------------------------- */

/* Which level has the status bit in its mask and whether its listener is
 * set, and who must be called. */
struct ChainCase {
    // Becomes the last part of the test name through the generator at INSTANTIATE_TEST_SUITE_P, so
    // it must be unique and made of letters, digits or underscores.
    const char *name;
    // The mask and the listener are set apart at each level so that a level can claim the bit
    // while having nobody to call.
    bool ownMask, ownSet, groupMask, groupSet, serviceMask, serviceSet;
    const char *called; /* "writer", "publisher", "service" or "" */
};

class WriterChainTest : public StatusNotifyTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(WriterChainTest, aPendingStatusGoesToTheFirstLevelWhoseMaskHasItsBit)
{
    const ChainCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    zephc_standin::Listeners l;
    const uint32_t bit = PRES_PS_STATUS_OFFERED_DEADLINE_MISSED;
    PRESPsServiceWriterRW *rw = writerRow();
    rw->writerListener = c.ownSet ? &l.writer : nullptr;
    // Without the tested bit the writer still has a listener mask that is not 0, so it is the bit
    // that decides and not an empty mask.
    rw->writerListenerMask = c.ownMask ? bit : PRES_PS_STATUS_LIVELINESS_LOST;
    rw->groupListener = c.groupSet ? &l.publisher : nullptr;
    rw->groupListenerMask = c.groupMask ? bit : 0;
    ASSERT_EQ(PRESPsService_setServiceListener(service_, c.serviceSet ? &l.service : nullptr, c.serviceMask ? bit : 0),
              1);
    events.clear();
    rw->offeredDeadlineMissedStatus.total_count = 3;
    rw->offeredDeadlineMissedStatus.total_count_change = 2;
    EXPECT_EQ(PRESPsService_notifyLocalWriterListeners(service_, rw, 0xFFFFFFFFu, worker_), 1);
    const std::string called = c.called;
    if (called.empty()) {
        EXPECT_TRUE(l.calls.empty());
        EXPECT_EQ(rw->offeredDeadlineMissedStatus.total_count_change, 2) << "nobody took it: still pending";
    } else {
        ASSERT_EQ(l.calls.size(), 1u);
        EXPECT_EQ(l.calls[0].slot, "onOfferedDeadlineMissed");
        // A service listener is called through its embedded writerPart, whose address is compared
        // here, and not through the service listener itself.
        const void *expected = called == "writer"      ? static_cast<const void *>(&l.writer)
                               : called == "publisher" ? static_cast<const void *>(&l.publisher)
                                                       : static_cast<const void *>(&l.service.writerPart);
        EXPECT_EQ(l.calls[0].listener, expected);
        EXPECT_EQ(l.calls[0].entity, writer_);
        EXPECT_EQ(rw->offeredDeadlineMissedStatus.total_count_change, 0) << "consumed";
        EXPECT_EQ(rw->offeredDeadlineMissedStatus.total_count, 3);
    }
    /* A second pass finds nothing pending (or the same nobody). */
    l.calls.clear();
    EXPECT_EQ(PRESPsService_notifyLocalWriterListeners(service_, rw, 0xFFFFFFFFu, worker_), 1);
    EXPECT_TRUE(l.calls.empty());
    // l is a local of this test and service_ belongs to the fixture, so the pointer is withdrawn
    // before l goes away.
    PRESPsService_setServiceListener(service_, nullptr, 0);
}

// The booleans come in pairs of mask and listener for the writer, the publisher and the service.
// In the second row the writer's mask has the bit but its listener is null: the search ends there,
// the publisher and the service are not called and the change stays at 2. In the third the writer
// has a listener but not the bit, so the publisher is called.
const ChainCase CHAIN_CASES[] = {
    {"writerTakesIt", true, true, true, true, true, true, "writer"},
    {"maskedNullWriterStopsTheChain", true, false, true, true, true, true, ""},
    {"publisherWhenTheWriterMaskLacksTheBit", false, true, true, true, true, true, "publisher"},
    {"maskedNullPublisherStopsTheChain", false, true, true, false, true, true, ""},
    {"serviceLast", false, true, false, true, true, true, "service"},
    {"maskedNullService", false, true, false, true, true, false, ""},
    {"noMaskHasTheBit", false, true, false, true, false, true, ""},
};

INSTANTIATE_TEST_SUITE_P(Chain, WriterChainTest, ::testing::ValuesIn(CHAIN_CASES),
                         [](const ::testing::TestParamInfo<ChainCase> &i) { return std::string(i.param.name); });

TEST_F(StatusNotifyTest, onlyStatusesWithChangesAreDeliveredInTheWriterOrder)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zephc_standin::Listeners l;
    PRESPsServiceWriterRW *rw = writerRow();
    rw->writerListener = &l.writer;
    rw->writerListenerMask = -1;
    // The counts are set in another order than the listener calls come, so the order seen below is
    // the service's own. A status is pending while its change count is not 0; the totals stay at 0
    // and do not matter.
    rw->publicationMatchStatus.current_count_change = 1;
    rw->livelinessLostStatus.total_count_change = 1;
    rw->reliableQueueStatus.high_watermark_reliable_writer_cache_count.total_count_change = 1;
    EXPECT_EQ(PRESPsServiceWriterRW_getPendingStatuses(rw),
              PRES_PS_STATUS_PUBLICATION_MATCHED | PRES_PS_STATUS_LIVELINESS_LOST | PRES_PS_STATUS_RELIABLE_QUEUE);
    /* The mask limits what is delivered. */
    PRESPsService_notifyLocalWriterListeners(service_, rw, PRES_PS_STATUS_RELIABLE_QUEUE, worker_);
    // The two other changes are still pending after this call, which is why the second call with
    // all bits set delivers exactly those two and not the queue status again.
    EXPECT_EQ(l.slots(), std::vector<std::string>{"onPublicationReliableQueue"});
    l.calls.clear();
    PRESPsService_notifyLocalWriterListeners(service_, rw, 0xFFFFFFFFu, worker_);
    EXPECT_EQ(l.slots(), (std::vector<std::string>{"onLivelinessLost", "onPublicationMatch"}));
    EXPECT_EQ(PRESPsServiceWriterRW_getPendingStatuses(rw), 0u);
}

TEST_F(StatusNotifyTest, aReaderPeekListenerSeesSubscriptionMatchedWithoutConsumingIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zephc_standin::Listeners l;
    PRESPsServiceReaderRW *rw = readerRow();
    rw->readerListener = &l.reader;
    // With a normal mask of 0 the reader would be passed over and the group, whose mask has the
    // bit, would be called. The peek mask puts the reader first, and since a peek does not
    // consume, the change count stays at 1.
    rw->readerListenerMask = 0;
    rw->readerListenerPeekMask = PRES_PS_STATUS_SUBSCRIPTION_MATCHED;
    rw->groupListener = &l.group;
    rw->groupListenerMask = PRES_PS_STATUS_SUBSCRIPTION_MATCHED;
    rw->subscriptionMatchStatus.total_count_change = 1;
    PRESPsService_notifyLocalReaderListeners(service_, rw, 0xFFFFFFFFu, worker_);
    ASSERT_EQ(l.calls.size(), 1u);
    EXPECT_EQ(l.calls[0].listener, &l.reader) << "the subscriber is not called";
    EXPECT_EQ(rw->subscriptionMatchStatus.total_count_change, 1) << "still pending";
}

TEST_F(StatusNotifyTest, dataAvailableIsDeliveredOnlyWhileTheReaderFlagIsSet)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zephc_standin::Listeners l;
    PRESPsServiceReaderRW *rw = readerRow();
    rw->readerListener = &l.reader;
    rw->readerListenerMask = PRES_PS_STATUS_DATA_AVAILABLE;
    // Data available has no change count here: the flag on the reader itself, not in its row, says
    // whether it is pending, and delivery clears it, so one setting gives one call.
    reader_->dataAvailablePending = 0;
    PRESPsService_notifyLocalReaderListeners(service_, rw, PRES_PS_STATUS_DATA_AVAILABLE, worker_);
    EXPECT_TRUE(l.calls.empty());
    reader_->dataAvailablePending = 1;
    PRESPsService_notifyLocalReaderListeners(service_, rw, PRES_PS_STATUS_DATA_AVAILABLE, worker_);
    EXPECT_EQ(l.slots(), std::vector<std::string>{"onDataAvailable"});
    EXPECT_EQ(reader_->dataAvailablePending, 0);
}

TEST_F(StatusNotifyTest, hasListenerForStatusLooksAtEveryLevel)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zephc_standin::Listeners l;
    PRESPsServiceWriterRW *rw = writerRow();
    const uint32_t replaced = 0x40000;
    rw->writerListener = &l.writer;
    rw->writerListenerMask = PRES_PS_STATUS_LIVELINESS_LOST;
    EXPECT_EQ(PRESPsService_hasListenerForStatus(rw, service_, replaced), 0);
    rw->groupListener = nullptr;
    rw->groupListenerMask = static_cast<int32_t>(replaced);
    EXPECT_EQ(PRESPsService_hasListenerForStatus(rw, service_, replaced), 0) << "a masked null group listener";
    // The query answers yes if some level has both the bit and a listener. Delivery stops at the
    // first level with the bit, so a yes here does not promise that a call will follow.
    ASSERT_EQ(PRESPsService_setServiceListener(service_, &l.service, static_cast<int32_t>(replaced)), 1);
    EXPECT_EQ(PRESPsService_hasListenerForStatus(rw, service_, replaced), 1)
        << "unlike delivery, the service level is looked at past a masked null group listener";
    PRESPsService_setServiceListener(service_, nullptr, 0);
    rw->writerListenerMask = static_cast<int32_t>(replaced);
    EXPECT_EQ(PRESPsService_hasListenerForStatus(rw, service_, replaced), 1);
}

/* ---- Listener setters and their events ------------------------------------------------------ */

TEST_F(StatusNotifyTest, aReaderListenerOverPendingStatusesPostsOneSetListenerEventThatDeliversThem)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zephc_standin::Listeners l;
    PRESPsServiceReaderRW *rw = readerRow();
    rw->subscriptionMatchStatus.total_count_change = 1;
    rw->subscriptionMatchStatus.current_count = 1;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    /* Nothing pending under the mask: nothing posted. */
    EXPECT_EQ(PRESPsService_setLocalEndpointListener(service_, &reason, reader_, &l.reader, 0, 0x2, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_TRUE(events.empty());
    // Of the mask 0x4002 the pending statuses hold just 0x4000, and the event carries that
    // intersection. The earlier mask 0x2 had nothing in common with them, so no event was posted.
    EXPECT_EQ(PRESPsService_setLocalEndpointListener(service_, &reason, reader_, &l.reader, 0, 0x4002, worker_), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].label, "SET LISTENER");
    EXPECT_EQ(eventMask(0), 0x4000u);
    EXPECT_EQ(events[0].listener, &service_->core.eventListeners[PRES_PS_SERVICE_NOTIFY_READER_ENDPOINT_RECORD].parent);
    EXPECT_EQ(PRESPsService_getLocalEndpointListener(service_, reader_, worker_), &l.reader);
    EXPECT_TRUE(l.calls.empty()) << "never on the installing thread";
    runEvents();
    EXPECT_EQ(l.slots(), std::vector<std::string>{"onSubscriptionMatch"});
    EXPECT_EQ(rw->subscriptionMatchStatus.total_count_change, 0);
}

TEST_F(StatusNotifyTest, aListenerOnAnEndpointThatIsNotEnabledOrWithoutListenerPostsNothing)
{
    // The second argument leaves the endpoint not enabled. The listener and its mask are stored
    // all the same, but the pending match posts no event.
    ASSERT_NO_FATAL_FAILURE(start(true, false));
    zephc_standin::Listeners l;
    writerRow()->publicationMatchStatus.total_count_change = 1;
    EXPECT_EQ(PRESPsService_setLocalEndpointListener(service_, nullptr, writer_, &l.writer, 0, -1, worker_), 1);
    EXPECT_TRUE(events.empty()) << "not enabled";
    EXPECT_EQ(PRESPsService_getLocalEndpointListener(service_, writer_, worker_), &l.writer);
    EXPECT_EQ(writerRow()->writerListenerMask, -1);
    EXPECT_EQ(PRESPsService_setLocalEndpointListener(service_, nullptr, writer_, nullptr, 0, 0, worker_), 1);
    EXPECT_EQ(PRESPsService_getLocalEndpointListener(service_, writer_, worker_), nullptr);
    EXPECT_TRUE(events.empty());
}

TEST_F(StatusNotifyTest, unknownEndpointKindsAreRefusedAtTheFatalLevel)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriter bogus = *writer_;
    // The low byte of an RTPS object id is the entity kind. Replacing it gives an endpoint that is
    // neither reader nor writer, and the change is made in a copy so that writer_ itself keeps its
    // kind.
    bogus.guid.objectId = (bogus.guid.objectId & ~0xFFu) | 0x05;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_setLocalEndpointListener(service_, &reason, &bogus, nullptr, 0, 0, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_EQ(PRESPsService_getLocalEndpointListener(service_, &bogus, worker_), nullptr);
    EXPECT_TRUE(logtest::logged("!precondition")) << logtest::allLogged();
}

TEST_F(StatusNotifyTest, aServiceListenerBeforeEnablingOnlyStoresAfterItReachesEveryEnabledEndpoint)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    zephc_standin::Listeners l;
    ASSERT_EQ(PRESPsService_setServiceListener(service_, &l.service, PRES_PS_STATUS_PUBLICATION_MATCHED), 1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(PRESPsService_getServiceListener(service_), &l.service);
    EXPECT_EQ(service_->core.participant->service->getServiceListener(service_), &l.service);
    EXPECT_EQ(PRESPsService_getServiceListenerMask(service_), static_cast<int32_t>(PRES_PS_STATUS_PUBLICATION_MATCHED));
    // The service is enabled first, then the publisher group, then its writer. The capture
    // generator goes in once the service is enabled, so the later posts land in events; those from
    // enabling are cleared before the part under test.
    ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
    service_->facadeEventGenerator = &capture_;
    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, pub_, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, writer_, worker_), 1) << logtest::allLogged();
    events.clear();
    writerRow()->publicationMatchStatus.total_count_change = 1;
    ASSERT_EQ(PRESPsService_setServiceListener(service_, &l.service, -1), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].label, "SET SERVICE LISTENER");
    // The setter's -1 travels whole, although publication matched is the one status given a change
    // here; the SET LISTENER event for the reader above carried just the pending bit.
    EXPECT_EQ(eventMask(0), 0xFFFFFFFFu);
    runEvents();
    ASSERT_EQ(l.calls.size(), 1u);
    EXPECT_EQ(l.calls[0].listener, &l.service.writerPart);
    EXPECT_EQ(l.calls[0].entity, writer_);
    PRESPsService_setServiceListener(service_, nullptr, 0);
}

TEST_F(StatusNotifyTest, aGroupListenerEventDeliversToTheGroupsEnabledEndpoints)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zephc_standin::Listeners l;
    // The change is on the reader, while the listener is set on its group sub_. The event has to
    // go from the group to its endpoints to deliver it, and the delivery consumes the 4.
    readerRow()->sampleLostStatus.total_count_change = 4;
    EXPECT_EQ(PRESPsService_setGroupListener(service_, nullptr, sub_, &l.group, PRES_PS_STATUS_SAMPLE_LOST, worker_),
              1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].label, "SET GROUP LISTENER");
    EXPECT_EQ(eventMask(0), PRES_PS_STATUS_SAMPLE_LOST);
    runEvents();
    ASSERT_EQ(l.calls.size(), 1u);
    EXPECT_EQ(l.calls[0].slot, "onSampleLost");
    EXPECT_EQ(l.calls[0].listener, &l.group);
    EXPECT_EQ(readerRow()->sampleLostStatus.total_count_change, 0);
}

TEST_F(StatusNotifyTest, anEventForAnEndpointDestroyedBeforeItRunsWarnsAndDoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zephc_standin::Listeners l;
    writerRow()->livelinessLostStatus.total_count_change = 1;
    ASSERT_EQ(PRESPsService_setLocalEndpointListener(service_, nullptr, writer_, &l.writer, 0, -1, worker_), 1);
    ASSERT_EQ(events.size(), 1u);
    // The event is already queued and the endpoint goes before it runs, so the handler has to cope
    // with an endpoint that no longer exists.
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer_, worker_), 1)
        << logtest::allLogged();
    std::vector<CapturedEvent> kept;
    // Destroying may post events of its own; keeping those labelled SET LISTENER makes sure that
    // the log line checked below comes from the stale event.
    for (const CapturedEvent &e : events) {
        if (e.label == "SET LISTENER") kept.push_back(e);
    }
    events = kept;
    logtest::clearCaptured();
    runEvents();
    EXPECT_TRUE(l.calls.empty());
    EXPECT_TRUE(logtest::logged("PRESPsService_onNotifyPsWriterEndPointListener")) << logtest::allLogged();
}

/* ---- Listeners changed while statuses are delivered ----------------------------------------- */

void noConfigChange(PRESEndpointConfigListener *, const MIGRtpsGuid *, const void *, VRAKWorker *) {}

TEST_F(StatusNotifyTest, listenersChangeOnOneThreadWhileAnotherDeliversStatuses)
{
    ASSERT_NO_FATAL_FAILURE(start());
    zephc_standin::Listeners l;
    PRESEndpointConfigListener config{};
    config.onAfterLocalEndpointPropertyChanged = noConfigChange;
    // The delivering thread gets a worker of its own, so that the two threads do not share
    // worker_.
    VRAKWorker *deliverer = VRAKWorkerFactory_createWorker(factory_, "deliverer");
    ASSERT_NE(deliverer, nullptr);
    std::atomic<bool> stop{false};
    // Atomic because both threads add to it. The threads just count, and the check is made after
    // the join, when both are done.
    std::atomic<int> failures{0};
    std::thread delivery([&] {
        while (!stop.load()) {
            if (!PRESPsWriter_callListener(writer_, nullptr, PRES_PS_STATUS_LIVELINESS_LOST, deliverer) ||
                !PRESPsReader_callListener(reader_, nullptr, PRES_PS_STATUS_SAMPLE_LOST, deliverer)) {
                ++failures;
            }
        }
    });
    for (int i = 0; i < 300; ++i) {
        // Even rounds install the endpoint and config listeners and take the service listener
        // away, odd rounds do the reverse, so the level that can take a status keeps moving. The
        // last round, 299, is odd: it leaves the endpoint and config listeners null and the
        // service listener set, which is why that one is removed at the end.
        const bool on = (i & 1) == 0;
        if (!PRESPsService_setLocalEndpointListener(service_, nullptr, writer_, on ? &l.writer : nullptr, 0,
                                                    on ? -1 : 0, worker_) ||
            !PRESPsService_setLocalEndpointListener(service_, nullptr, reader_, on ? &l.reader : nullptr, 0,
                                                    on ? -1 : 0, worker_) ||
            !PRESPsService_setEndpointConfigListener(service_, on ? &config : nullptr, worker_)) {
            ++failures;
        }
        PRESPsService_setServiceListener(service_, on ? nullptr : &l.service, on ? 0 : -1);
    }
    // The flag is raised before the join or the loop would not end, and the join comes before the
    // worker is destroyed because the thread uses it until it returns.
    stop = true;
    delivery.join();
    VRAKWorkerFactory_destroyWorkerEx(factory_, deliverer, worker_);
    PRESPsService_setServiceListener(service_, nullptr, 0);
    EXPECT_EQ(failures.load(), 0) << logtest::allLogged();
}

} // namespace
