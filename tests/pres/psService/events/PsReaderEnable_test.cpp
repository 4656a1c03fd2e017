/* Enabling local readers on a real service: the queue of the reader's kind,
 * the protocol readers by reliability and durability, a failed enabling
 * that leaves the reader as it was (and may be retried), durable reader
 * state in a SQLite data source through unixODBC read back with sqlite3,
 * the type plug-in's attach at enabling and detach at destruction, and an
 * allocation-failure walk over the enabling. */
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "pres/psService/PsServiceFixture.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "commend/ber/BeReaderService.h"
#include "commend/srr/SrReaderService.h"
#include "pres/psService/events/PsReaderEnable.h"
#include "pres/psService/records/PsReaderQueueEvents.h"
#include "pres/psService/localEndpoint/PsReaderSamplePool.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsTopicQuery.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/AllocFailureWalk.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "support/OdbcTestSupport.h"

namespace {

// The initializer runs the registration during static initialization, before the tests of this
// file start, so the driver folder is registered by the time a test names a data source.
const bool readerEnableOdbcRegistered = odbctest::registerRuntimeFolder();

/* Events the service posted (held, never fired). */
int g_posted = 0;
// A global because the postEvent hook is a lambda without captures, stored as a plain function
// pointer, and has no other way to the fixture. start() sets it and TearDown clears it. While it
// is null, the hook counts every post, whatever its listener.
const PRESPsService *g_service = nullptr; /* of the running test */

/* The size the test type reports (0: no usable size). */
uint32_t g_typeSize = 64;

/* What the test type's plug-in saw of its endpoints: the attaches (with
 * the last endpoint information and participant data), the detaches (with
 * the last endpoint data) and the endpoint data the size was asked with. */
struct ReaderEnableAttachLog {
    int attaches = 0;
    int detaches = 0;
    PRESTypePluginEndpointInfo info{};
    void *participantData = nullptr;
    void *detached = nullptr;
    void *sizedWith = nullptr;
    bool refuse = false; /* the attach returns no endpoint data */
};
// Written by the plug-in callbacks, which carry no captures and so cannot reach the fixture. A
// test that compares absolute counts assigns a fresh log before each case; TearDown does the same
// for the next test.
ReaderEnableAttachLog g_attach;
int g_endpointData = 0; /* the address is the endpoint data the plug-in hands out */

// Steps back from the handle to the row that contains it: a PRESPsReader pointer from the service
// is the address of the row's handle member, so subtracting the member's offset gives the start of
// the row. The argument must be a non-null reader that still exists. Tests use this to change
// settings between creation and enabling.
PRESPsServiceReaderRW *readerRowOf(PRESPsReader *reader)
{
    return reinterpret_cast<PRESPsServiceReaderRW *>(reinterpret_cast<char *>(reader) -
                                                     offsetof(PRESPsServiceReaderRW, handle));
}

// The order a test keeps is start(), attachingPlugin() if wanted, reader(), changes to the row's
// settings, enable(), then destroy(). Settings have to be in the row before enable(), because that
// is when queues, protocol readers and pools are built from them.
class ReaderEnableTest : public PsServiceTest {
protected:
    // Takes things down in reverse order of dependence: the service's entities, then the topic
    // they refer to, then the type the topic names, and the base fixture last. The globals are
    // reset only after the entities have gone, since destroying a reader can still call the
    // plug-in and write to g_attach.
    void TearDown() override
    {
        g_service = nullptr;
        // A test that failed inside start() still comes through here, so the service and the topic
        // are each tested before use.
        if (service_ != nullptr) {
            PRESPsService_destroyAllEntities(service_, nullptr, worker_);
            if (topic_ != nullptr) {
                int32_t destroyed = 0;
                EXPECT_EQ(PRESParticipant_destroyTopic(participant_, nullptr, &destroyed, topic_, worker_), 1);
            }
            // The result of unregistering is not asserted, so a start() that stopped before
            // registering the type does not add a second failure here.
            PRESReturnCode_t reason = PRES_RETURN_OK;
            PRESParticipant_unregisterType(participant_, &reason, "Point", worker_);
        }
        g_typeSize = 64;
        g_attach = ReaderEnableAttachLog{};
        PsServiceTest::TearDown();
    }

    /* The enabled service with topic "T" of type "Point" and an enabled
     * subscriber; posted events are held, never fired. */
    void start()
    {
        // An ASSERT in a helper returns from the helper only. Tests that call start() directly
        // wrap it in ASSERT_NO_FATAL_FAILURE so that they stop too, instead of going on with a
        // null service, topic or subscriber.
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        PRESReturnCode_t enabled = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_enable(service_, &enabled, worker_), 1) << logtest::allLogged();
        g_posted = 0;
        g_service = service_;
        /* Counted: every post but the reader liveliness check that a first
         * reader arms (listener record 3). */
        heldEvents_.postEvent = [](ORXEventGenerator *, const ORXNtpTime *, const ORXNtpTime *,
                                   ORXEventListener *listener, const ORXEventCookie *, int32_t,
                                   const ORXEventActivityInfo *) -> int32_t {
            // The listener is recognised by its address inside the running service. The hook
            // returns 1 for every post, so the service takes the event as scheduled although
            // nothing will ever fire it.
            if (g_service == nullptr || listener != &g_service->core.eventListeners[3].parent) ++g_posted;
            return 1;
        };
        // Swapped in after the service is enabled, so events posted by that enabling go to the
        // generator it had before. The generator is a fixture member, so it outlives the entities
        // that TearDown destroys.
        service_->facadeEventGenerator = &heldEvents_;
        // plugin_ has no initializer of its own. Zeroing it leaves each callback that is not
        // assigned below null, among them onEndpointAttached and onEndpointDetached, which stay
        // null unless attachingPlugin() sets them.
        memset(&plugin_, 0, sizeof(plugin_));
        plugin_.onParticipantAttached = [](void *, void *, int32_t, void *, ORXCdrTypeCode *) -> void * {
            return new PRESTypePluginDefaultParticipantData{};
        };
        // Has to delete as the same type the attach callback allocated, because the pointer
        // travels between the two as void *.
        plugin_.onParticipantDetached = [](void *d) { delete static_cast<PRESTypePluginDefaultParticipantData *>(d); };
        // Reads g_typeSize at the time of the call, not when the plug-in is set up, so a test can
        // make one enabling fail with 0 and let the next succeed with 64 on the same reader.
        plugin_.getSerializedSampleMaxSize = [](void *ed, int32_t, uint16_t, uint32_t) -> uint32_t {
            g_attach.sizedWith = ed;
            return g_typeSize;
        };
        plugin_.endpointTypeName = "Point";
        plugin_.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
        plugin_.typePluginVersion = PRES_TYPEPLUGIN_VERSION;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "Point", nullptr, worker_), 1);
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, "T", "Point", 0x0A, nullptr, nullptr, 0,
                                             worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
        sub_ = static_cast<PRESPsReaderGroup *>(
            PRESPsService_createGroup(service_, &reason, nullptr, 0x09, nullptr, nullptr, 0, nullptr, worker_));
        ASSERT_NE(sub_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enableGroup(service_, &reason, sub_, worker_), 1);
    }

    // Creates a reader but leaves it disabled, so the caller can still edit its row. In these
    // tests kind byte 0x07 gives a keyed reader and 0x04 an unkeyed one, and the default
    // reliability 1 is best effort. Returns null when creation fails; check it before calling
    // readerRowOf.
    PRESPsReader *reader(uint32_t kindByte, int32_t reliability = 1, uint16_t kindMask = PRES_PS_ENDPOINT_KIND_STATEFUL)
    {
        PRESPsReaderProperty property;
        PRESPsSrReaderProperty_initialize(&property);
        property.endpointKindMask = kindMask;
        property.parameter.common.reliabilityQosPolicy.kind = reliability;
        property.parameter.multicastLocator.kind = -1;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return static_cast<PRESPsReader *>(
            PRESPsService_createLocalEndpointFromProperty(service_, &reason, nullptr, sub_, &topic_->localTopicWR,
                                                          &plugin_, kindByte, &property, nullptr, 0, 0, worker_));
    }

    /* Gives the reader a property list of its own (the caller's storage,
     * taken back by restoreProperties before the reader goes). */
    void useProperties(PRESPsReader *r, PRESProperty *items, uint32_t count)
    {
        // Saves the list structure, not its items, then points the row at the caller's array.
        // There is one save slot, so only one reader at a time can borrow a list; a second call
        // before restoreProperties() would lose the first reader's own list.
        PRESSequenceProperty &list = readerRowOf(r)->settings.propertyQosPolicy.value;
        savedList_ = list;
        saved_ = r;
        list.items = items;
        list.length = count;
        list.maximum = count;
    }
    // Does nothing when no list is borrowed, so destroy() can call it unconditionally and a test
    // may call it earlier itself. It writes into the reader's row, so it must run while that
    // reader still exists.
    void restoreProperties()
    {
        if (saved_ != nullptr) readerRowOf(saved_)->settings.propertyQosPolicy.value = savedList_;
        saved_ = nullptr;
    }

    /* The plug-in attaches and detaches endpoints (before the readers are
     * made: they keep a pointer to the plug-in). */
    void attachingPlugin()
    {
        // The information is copied by value so that the test can look at it after the call has
        // returned. Pointers inside it are copied as they are, which lets a test check by address
        // which property array the plug-in was shown.
        plugin_.onEndpointAttached = [](void *participantData, void *info, int32_t, void *) -> void * {
            ++g_attach.attaches;
            g_attach.info = *static_cast<const PRESTypePluginEndpointInfo *>(info);
            g_attach.participantData = participantData;
            return g_attach.refuse ? nullptr : &g_endpointData;
        };
        plugin_.onEndpointDetached = [](void *endpointData) {
            ++g_attach.detaches;
            g_attach.detached = endpointData;
        };
    }

    // Gives back the service's own result, 1 for enabled and 0 for failed. The reason code is
    // dropped; tests judge a failure by the log and by what is left in the row.
    int32_t enable(PRESPsReader *r)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsService_enableLocalEndpoint(service_, &reason, r, worker_);
    }

    // The borrowed property list goes back first. Otherwise the row would still point at the
    // caller's local array while the service takes the reader down.
    bool destroy(PRESPsReader *r)
    {
        restoreProperties();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, r, worker_) == 1;
    }

    ORXEventGenerator heldEvents_{};
    PRESTypePlugin plugin_;
    PRESTopic *topic_ = nullptr;
    PRESPsReaderGroup *sub_ = nullptr;
    PRESSequenceProperty savedList_{};
    // Null whenever no reader has a borrowed property list; savedList_ means something only while
    // this is set.
    PRESPsReader *saved_ = nullptr;
};

// Each case checks that one structure of a pair exists and the other does not. Kind 0x07 gives a
// collator and no reader queue, 0x04 the reverse; reliability 2 gives a reliable protocol reader
// and no best-effort one, 1 the reverse. The four cases cover each combination of the two choices.
TEST_F(ReaderEnableTest, theQueueFollowsTheKindAndTheProtocolReaderTheReliability)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        uint32_t kind;
        int32_t reliability;
        bool keyed;
    };
    for (const Case &k : {Case{0x04, 1, false}, Case{0x07, 1, true}, Case{0x07, 2, true}, Case{0x04, 2, false}}) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " reliability " << k.reliability);
        PRESPsReader *r = reader(k.kind, k.reliability);
        ASSERT_NE(r, nullptr) << logtest::allLogged();
        PRESPsServiceReaderRW *rw = readerRowOf(r);
        EXPECT_EQ(r->state, 0);
        // Taken after creation and just before enabling, so the difference of one belongs to the
        // enabling alone.
        const int posted = g_posted;
        ASSERT_EQ(enable(r), 1) << logtest::allLogged();
        EXPECT_EQ(r->state, PRES_PS_ENTITY_STATE_ENABLED);
        EXPECT_EQ(g_posted, posted + 1) << "the link to the known remote writers is posted";
        EXPECT_EQ(rw->collator != nullptr, k.keyed);
        EXPECT_EQ(rw->readerQueue != nullptr, !k.keyed);
        EXPECT_EQ(rw->serializedSampleMaxSize, 64);
        EXPECT_EQ(rw->unprotectedChannelMaxSampleLength, 0x100000);
        const bool reliable = k.reliability == PRES_PS_RELIABILITY_RELIABLE;
        EXPECT_EQ(rw->reliableReaderRef.manager != nullptr, reliable);
        EXPECT_EQ(rw->bestEffortReaderRef.manager != nullptr, !reliable);
        EXPECT_EQ(rw->ackReceivedSamplesOnMatch, 1);
        EXPECT_EQ(rw->maxSamplesPerRead, 1024) << "a read without a maximum gets the default max_samples_per_read";

        /* Twice: nothing changes. */
        void *queue = k.keyed ? static_cast<void *>(rw->collator) : static_cast<void *>(rw->readerQueue);
        // Enabling an enabled reader reports success. Comparing the queue's address shows that it
        // was kept and not built a second time, which would drop the samples of the first.
        EXPECT_EQ(enable(r), 1);
        EXPECT_EQ(k.keyed ? static_cast<void *>(rw->collator) : static_cast<void *>(rw->readerQueue), queue);
        EXPECT_TRUE(destroy(r)) << logtest::allLogged();
    }
}

TEST_F(ReaderEnableTest, theQueueGetsTheServiceListenerAndTheRowTheResponseDelays)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const PRESReaderQueueListener *serviceListener = PRESPsService_getReaderQueueListener();
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keyed" : "unkeyed");
        PRESPsReader *r = reader(keyed ? 0x07 : 0x04);
        ASSERT_NE(r, nullptr) << logtest::allLogged();
        PRESPsServiceReaderRW *rw = readerRowOf(r);
        // The values are NTP times whose fraction counts in units of 1/2^32 second: 0x10000000 is
        // 1/16 s, so the minimum is 62.5 ms, and one second plus 0x20000000 makes a maximum of
        // 1.125 s. All four parts have to arrive unchanged in the row's response delays.
        rw->settings.protocol.minHeartbeatResponseDelay = {0, 0x10000000u};
        rw->settings.protocol.maxHeartbeatResponseDelay = {1, 0x20000000u};
        ASSERT_EQ(enable(r), 1) << logtest::allLogged();
        EXPECT_EQ(rw->minResponseDelay.sec, 0);
        EXPECT_EQ(rw->minResponseDelay.frac, 0x10000000u);
        EXPECT_EQ(rw->maxResponseDelay.sec, 1);
        EXPECT_EQ(rw->maxResponseDelay.frac, 0x20000000u);

        const PRESReaderQueueListenerContext &context = rw->queueListenerContext;
        const PRESReaderQueueListener *listener = nullptr;
        void *param = nullptr;
        if (keyed) {
            ASSERT_NE(rw->collator, nullptr);
            // The two queue types keep the listener differently: the collator holds a pointer to
            // it, while the unkeyed queue has the listener structure inside itself with a flag
            // saying that it is set. Both branches reduce this to a listener and a parameter, so
            // the checks below serve both.
            listener = rw->collator->readerQueueListener;
            param = rw->collator->readerQueueListenerParameter;
            EXPECT_EQ(context.queueKind, PRES_READER_QUEUE_LISTENER_KIND_COLLATOR);
        } else {
            ASSERT_NE(rw->readerQueue, nullptr);
            ASSERT_EQ(rw->readerQueue->virtualWriterListenerSet, 1);
            listener = &rw->readerQueue->virtualWriterListener;
            param = rw->readerQueue->virtualWriterListenerData;
            EXPECT_EQ(context.queueKind, PRES_READER_QUEUE_LISTENER_KIND_QUEUE);
        }
        ASSERT_NE(listener, nullptr);
        // Compares the callback and not the listener's address, because the unkeyed queue has a
        // listener structure of its own whose address differs from the service's.
        EXPECT_EQ(listener->onSendAppAck, serviceListener->onSendAppAck);
        // The parameter is the context inside the reader's row, so it stays valid only as long as
        // the row does. The callback finds the service and the reader through it.
        EXPECT_EQ(param, &rw->queueListenerContext);
        EXPECT_EQ(context.service, service_);
        EXPECT_EQ(context.groupScope, 0);
        EXPECT_EQ(context.readerRef, &r->readerRef);
        EXPECT_EQ(context.availabilityRef, &r->readerRef) << "instance scope: the reader's own row";

        /* The queue's acknowledgement request reaches the service's event. */
        const int posted = g_posted;
        // Calls the callback the way the queue would, with the queue's own parameter. The held
        // generator accepts the event without firing it, so the only trace is one more post.
        EXPECT_EQ(listener->onSendAppAck(listener, param, nullptr), 1) << logtest::allLogged();
        EXPECT_EQ(g_posted, posted + 1);
        EXPECT_TRUE(destroy(r)) << logtest::allLogged();
    }
}

/* The reliable protocol reader gets the reader's heartbeat suppression:
 * without it every piggybacked HEARTBEAT of a stream repeats the same NACK
 * and the writer serves each one in full (a lost datagram under load then
 * multiplies the repairs by hundreds). The default is about 62.5 ms. */
TEST_F(ReaderEnableTest, theReliableProtocolReaderSuppressesRepeatedHeartbeatAnswers)
{
    // The reader is never enabled here. The property structures are filled straight from its row,
    // which lets one reader be tried with several durations.
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReader *r = reader(0x04, PRES_PS_RELIABILITY_RELIABLE);
    ASSERT_NE(r, nullptr) << logtest::allLogged();
    PRESPsServiceReaderRW *rw = readerRowOf(r);
    struct Case {
        ORXNtpTime given;
        const char *name;
    };
    // The first entry reads the duration from the untouched row, so the array must be built before
    // the loop starts overwriting that field.
    const Case cases[] = {
        {rw->settings.protocol.heartbeatSuppressionDuration, "the default"},
        {{0, 0x40000000u}, "a quarter second"},
        {{2, 0x80000000u}, "two and a half seconds"},
        {{0, 0}, "none: every HEARTBEAT answered"},
    };
    EXPECT_EQ(cases[0].given.sec, 0);
    EXPECT_NE(cases[0].given.frac, 0u) << "a default that suppresses nothing";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rw->settings.protocol.heartbeatSuppressionDuration = c.given;
        COMMENDBeReaderServiceReaderProperty be;
        COMMENDSrReaderServiceReaderProperty sr;
        // One call fills both structures whatever the reader's reliability; only the reliable one
        // carries the suppression duration checked here.
        PRESPsService_fillReaderProtocolProperties(&be, &sr, service_, rw, worker_);
        EXPECT_EQ(sr.ackSuppressionDuration.sec, c.given.sec);
        EXPECT_EQ(sr.ackSuppressionDuration.frac, c.given.frac);
    }
    EXPECT_TRUE(destroy(r)) << logtest::allLogged();
}

/* The reassembly room reaches the protocol readers scaled to the reader's
 * serialized sample size when reliable, and as configured when best effort. */
TEST_F(ReaderEnableTest, theReassemblyRoomFollowsTheBoundOfAReliableReader)
{
    ASSERT_NO_FATAL_FAILURE(start());
    for (const int32_t kind : {PRES_PS_RELIABILITY_RELIABLE, 1}) {
        SCOPED_TRACE(kind);
        PRESPsReader *r = reader(0x04, kind);
        ASSERT_NE(r, nullptr) << logtest::allLogged();
        PRESPsServiceReaderRW *rw = readerRowOf(r);
        PRESPsReaderFragmentationResourceLimits &f = rw->settings.readerResourceLimits.fragmentation;
        f.maxFragmentedSamples = 256;
        f.maxFragmentedSamplesPerRemoteWriter = 1024;
        f.dynamicallyAllocateFragmentedSamples = 0;
        // Set by hand because this reader is not enabled; enabling would have stored the 64 bytes
        // that the test type reports. At 1 MiB per sample the configured counts are large enough
        // for the scaling to show.
        rw->serializedSampleMaxSize = 1024 * 1024;
        COMMENDBeReaderServiceReaderProperty be;
        COMMENDSrReaderServiceReaderProperty sr;
        PRESPsService_fillReaderProtocolProperties(&be, &sr, service_, rw, worker_);
        const bool reliable = kind == PRES_PS_RELIABILITY_RELIABLE;
        // With samples of 1 MiB the reliable reader's 256 fragmented samples come down to 128 and
        // its 1024 per remote writer to 64, which is room for 128 MiB and 64 MiB. The best-effort
        // reader keeps 256 and 1024.
        EXPECT_EQ(be.localReader.fragmentPool.maxCount, reliable ? 128 : 256);
        EXPECT_EQ(be.localReader.fragmentPool.maxFragmentedSamplesPerTable, reliable ? 64 : 1024);
        EXPECT_EQ(sr.parent.fragmentPool.maxCount, be.localReader.fragmentPool.maxCount);
        EXPECT_EQ(be.localReader.fragmentPool.sampleDataSize, 1024u * 1024u);
        EXPECT_TRUE(destroy(r)) << logtest::allLogged();
    }
}

/* Only a reader that acknowledges by application has its protocol reader
 * flush AppAcks every period; one that acknowledges by protocol makes none,
 * so its protocol reader runs no flush event at all. */
TEST_F(ReaderEnableTest, onlyAnApplicationAcknowledgingReaderFlushesAppAcks)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReader *r = reader(0x04, PRES_PS_RELIABILITY_RELIABLE);
    ASSERT_NE(r, nullptr) << logtest::allLogged();
    PRESPsServiceReaderRW *rw = readerRowOf(r);
    // The row holds 3 throughout. What the protocol reader gets depends on the acknowledgment
    // kind: 0 for acknowledgment by protocol, and 3 for both kinds that follow it, so the test is
    // for "not by protocol" and not for one particular kind.
    rw->settings.protocol.samplesPerAppAck = 3;
    struct Case {
        int32_t kind;
        int32_t threshold;
    };
    for (const Case &c : {Case{PRES_ACK_KIND_PROTOCOL, 0}, Case{PRES_ACK_KIND_APPLICATION_AUTO, 3},
                          Case{PRES_ACK_KIND_APPLICATION_AUTO + 1, 3}}) {
        SCOPED_TRACE(c.kind);
        rw->settings.reliabilityQosPolicy.acknowledgmentKind = c.kind;
        COMMENDBeReaderServiceReaderProperty be;
        COMMENDSrReaderServiceReaderProperty sr;
        PRESPsService_fillReaderProtocolProperties(&be, &sr, service_, rw, worker_);
        EXPECT_EQ(sr.appAckSamplesThreshold, c.threshold);
    }
    // The loop leaves its last kind in the row, so acknowledgment by protocol is written back
    // before the reader is destroyed.
    rw->settings.reliabilityQosPolicy.acknowledgmentKind = PRES_ACK_KIND_PROTOCOL;
    EXPECT_TRUE(destroy(r)) << logtest::allLogged();
}

TEST_F(ReaderEnableTest, aReliableTransientReaderThatDelegatesReliabilityGetsABestEffortCompanion)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReader *r = reader(0x07, PRES_PS_RELIABILITY_RELIABLE);
    ASSERT_NE(r, nullptr);
    PRESPsServiceReaderRW *rw = readerRowOf(r);
    // Durability and the property must both be in the row before enabling, which is when the
    // protocol readers are chosen. In the plain cases above a reliable reader gets no best-effort
    // protocol reader; here it gets one beside the reliable one.
    rw->settings.durabilityQosPolicy.kind = 2;
    PRESProperty items[] = {{(char *)"dds.data_reader.reliability.delegate_reliability", (char *)"true", 0}};
    useProperties(r, items, 1);
    ASSERT_EQ(enable(r), 1) << logtest::allLogged();
    EXPECT_EQ(rw->delegateReliability, 1);
    EXPECT_NE(rw->reliableReaderRef.manager, nullptr);
    EXPECT_NE(rw->bestEffortReaderRef.manager, nullptr);
    EXPECT_TRUE(destroy(r)) << logtest::allLogged();
}

TEST_F(ReaderEnableTest, theEndpointKindChoosesTheAnonymousAndTheStatefulReaders)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        uint16_t mask;
        bool anonymous, stateful;
    };
    // The mask's two bits act independently: each one adds its protocol reader. With mask 0 there
    // is neither, yet enabling succeeds and the queue is still made, so a reader without protocol
    // readers is not a failure.
    for (const Case &k :
         {Case{PRES_PS_ENDPOINT_KIND_ANONYMOUS, true, false},
          Case{PRES_PS_ENDPOINT_KIND_ANONYMOUS | PRES_PS_ENDPOINT_KIND_STATEFUL, true, true}, Case{0, false, false}}) {
        SCOPED_TRACE(k.mask);
        PRESPsReader *r = reader(0x04, 1, k.mask);
        ASSERT_NE(r, nullptr) << logtest::allLogged();
        ASSERT_EQ(enable(r), 1) << logtest::allLogged();
        PRESPsServiceReaderRW *rw = readerRowOf(r);
        EXPECT_EQ(rw->anonymousReaderRef.manager != nullptr, k.anonymous);
        EXPECT_EQ(rw->bestEffortReaderRef.manager != nullptr, k.stateful);
        EXPECT_NE(rw->readerQueue, nullptr) << "every reader has its queue";
        EXPECT_TRUE(destroy(r)) << logtest::allLogged();
    }
}

TEST_F(ReaderEnableTest, aFailedEnablingLeavesTheReaderAsItWasAndMayBeRetried)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Failure {
        const char *why;
        uint32_t size;
        const char *name;
        const char *value;
        const char *logged;
    };
    // Each entry makes one enabling fail in its own way, either through the plug-in's size or
    // through one property, and names the text that the log must then contain. An entry without a
    // property name leaves the reader's own list in place.
    const Failure failures[] = {
        {"no size", 0, nullptr, nullptr, "Non-zero serialized sample max size"},
        {"no boolean", 64, "dds.data_reader.virtual_ownership", "perhaps", "does not have a boolean value"},
        {"access scope", 64, "dds.data_reader.queue.effective_access_scope", "4", "invalid effective access_scope"},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.why);
        g_typeSize = f.size;
        PRESPsReader *r = reader(0x07, PRES_PS_RELIABILITY_RELIABLE);
        ASSERT_NE(r, nullptr);
        PRESProperty items[] = {{(char *)f.name, (char *)f.value, 0}};
        if (f.name != nullptr) useProperties(r, items, 1);
        logtest::clearCaptured();
        // Read after creation, so that the check after the failed enabling sees only what that
        // enabling posted.
        const int posted = g_posted;
        EXPECT_EQ(enable(r), 0);
        EXPECT_EQ(g_posted, posted) << "a reader that failed to enable is not linked";
        EXPECT_TRUE(logtest::logged(f.logged)) << logtest::allLogged();
        // Two messages are expected for one failure: the particular cause checked above and the
        // message about the local reader that names what could not be enabled.
        EXPECT_TRUE(logtest::logged("Local reader")) << logtest::allLogged();
        PRESPsServiceReaderRW *rw = readerRowOf(r);
        // State 0 is that of a reader just created. Together with the null queue and protocol
        // reader references it shows that the failed enabling left nothing half built for the
        // retry to trip over.
        EXPECT_EQ(r->state, 0);
        EXPECT_EQ(rw->collator, nullptr);
        EXPECT_EQ(rw->readerQueue, nullptr);
        EXPECT_EQ(rw->reliableReaderRef.manager, nullptr);
        EXPECT_EQ(rw->bestEffortReaderRef.manager, nullptr);

        /* Mended, the same reader enables. */
        g_typeSize = 64;
        // Both possible causes are undone without asking which one applied; restoring does nothing
        // when no list was borrowed.
        restoreProperties();
        EXPECT_EQ(enable(r), 1) << logtest::allLogged();
        EXPECT_NE(rw->collator, nullptr);
        EXPECT_NE(rw->reliableReaderRef.manager, nullptr);
        EXPECT_TRUE(destroy(r));
    }
}

TEST_F(ReaderEnableTest, theTypePluginSeesTheAttachWithTheReadersDataAndTheDetachAtDestroy)
{
    ASSERT_NO_FATAL_FAILURE(start());
    attachingPlugin();
    PRESRegisteredType *registered = nullptr;
    ASSERT_EQ(PRESParticipant_getRegisteredUserType(participant_, &registered, "Point", worker_), 1);
    ASSERT_NE(registered, nullptr);
    // The registered type is a member of a larger row, so its offset is subtracted to reach that
    // row, just as readerRowOf does for readers. This is the participant data the attach must
    // later be given.
    const void *participantData = reinterpret_cast<const PRESLocalTypeRW *>(reinterpret_cast<const char *>(registered) -
                                                                            offsetof(PRESLocalTypeRW, registeredType))
                                      ->participantData;
    ASSERT_NE(participantData, nullptr);
    struct Case {
        uint32_t kind;
        int32_t keyed;
    };
    for (const Case k : {Case{0x07, 1}, Case{0x04, 0}}) {
        SCOPED_TRACE(k.kind);
        g_attach = ReaderEnableAttachLog{};
        PRESPsReader *r = reader(k.kind);
        ASSERT_NE(r, nullptr);
        PRESPsServiceReaderRW *rw = readerRowOf(r);
        // Three different numbers, so that two fields exchanged on the way to the plug-in would
        // show. The initial instances arrive as the initial number of keys.
        rw->settings.resourceLimitsQosPolicy.initialSamples = 11;
        rw->settings.resourceLimitsQosPolicy.maxSamples = 22;
        rw->settings.resourceLimitsQosPolicy.initialInstances = 3;
        PRESProperty items[] = {{(char *)"dds.type_plugin.force_md5_keyhash", (char *)"true", 0}};
        useProperties(r, items, 1);
        EXPECT_EQ(g_attach.attaches, 0) << "a created reader is not attached";
        ASSERT_EQ(enable(r), 1) << logtest::allLogged();
        EXPECT_EQ(g_attach.attaches, 1);
        EXPECT_EQ(g_attach.info.endpointKind, PRES_TYPEPLUGIN_ENDPOINT_KIND_READER);
        EXPECT_EQ(g_attach.info.initialSamples, 11);
        EXPECT_EQ(g_attach.info.maxSamples, 22);
        EXPECT_EQ(g_attach.info.initialKeys, 3);
        EXPECT_EQ(g_attach.info.keyPoolEnabled, k.keyed);
        EXPECT_EQ(g_attach.info.forceMd5KeyHash, 1);
        EXPECT_EQ(g_attach.info.properties.length, 1u);
        // Equal addresses mean that the plug-in is shown the row's own property list and not a
        // copy of its items.
        EXPECT_EQ(g_attach.info.properties.properties, items);
        EXPECT_EQ(g_attach.info.typePlugin, &plugin_);
        EXPECT_EQ(g_attach.participantData, participantData);
        /* The row keeps the endpoint data; the sizes were asked with it. */
        EXPECT_EQ(rw->typePluginEndpointData, &g_endpointData);
        // The size callback noted the endpoint data it was given, so this also fixes an order: the
        // attach has to come before the size is asked, or the size would be asked with null.
        EXPECT_EQ(g_attach.sizedWith, &g_endpointData);
        /* Enabling again attaches nothing more. */
        EXPECT_EQ(enable(r), 1);
        EXPECT_EQ(g_attach.attaches, 1);
        EXPECT_EQ(g_attach.detaches, 0);
        ASSERT_TRUE(destroy(r)) << logtest::allLogged();
        EXPECT_EQ(g_attach.detaches, 1);
        EXPECT_EQ(g_attach.detached, &g_endpointData);
    }
}

TEST_F(ReaderEnableTest, aFailedEnablingGivesTheEndpointDataBackAndARefusedAttachFails)
{
    ASSERT_NO_FATAL_FAILURE(start());
    attachingPlugin();
    /* Fails after the attach (no size): the data goes back at once. */
    g_typeSize = 0;
    PRESPsReader *r = reader(0x07, PRES_PS_RELIABILITY_RELIABLE);
    ASSERT_NE(r, nullptr);
    PRESPsServiceReaderRW *rw = readerRowOf(r);
    EXPECT_EQ(enable(r), 0);
    // The attach had already succeeded when the size turned out to be 0, so the failed enabling
    // has to detach what it attached. Both counts being 1 shows that it did so itself, without
    // waiting for the reader to be destroyed.
    EXPECT_EQ(g_attach.attaches, 1);
    EXPECT_EQ(g_attach.detaches, 1);
    EXPECT_EQ(g_attach.detached, &g_endpointData);
    EXPECT_EQ(rw->typePluginEndpointData, nullptr);
    EXPECT_EQ(rw->typePluginAttached, 0);
    g_typeSize = 64;
    ASSERT_EQ(enable(r), 1) << logtest::allLogged();
    // The counts run on from the failed attempt: the retry attaches a second time, and the destroy
    // adds the second detach.
    EXPECT_EQ(g_attach.attaches, 2);
    ASSERT_TRUE(destroy(r));
    EXPECT_EQ(g_attach.detaches, 2);

    /* A plug-in whose type needs endpoint data and gives none: the
     * enabling fails before anything is made, and nothing is detached. */
    ORXCdrTypeCode *const someTypeCode = reinterpret_cast<ORXCdrTypeCode *>(&g_endpointData);
    // This pointer is non-null but does not lead to a real type code, so it may be tested for null
    // and must not be followed. Its presence is what turns null endpoint data from an accepted
    // answer into a failure.
    plugin_.typeCode = someTypeCode;
    g_attach = ReaderEnableAttachLog{};
    g_attach.refuse = true;
    r = reader(0x07);
    ASSERT_NE(r, nullptr);
    rw = readerRowOf(r);
    logtest::clearCaptured();
    EXPECT_EQ(enable(r), 0);
    EXPECT_TRUE(logtest::logged("Endpoint to type plugin")) << logtest::allLogged();
    EXPECT_EQ(rw->collator, nullptr);
    EXPECT_EQ(rw->bestEffortReaderRef.manager, nullptr);
    EXPECT_TRUE(destroy(r));
    // The attach was called but returned no data, so there is nothing to give back, neither when
    // the enabling fails nor when the reader is destroyed.
    EXPECT_EQ(g_attach.detaches, 0);
    plugin_.typeCode = nullptr;

    /* Without the type code a null endpoint data is accepted. */
    r = reader(0x07);
    // The log's refuse flag is still set, so this attach returns null as well. Only the type code
    // has changed, which shows that it decides whether null is accepted. The null data is not
    // detached at the end either.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(enable(r), 1) << logtest::allLogged();
    EXPECT_EQ(readerRowOf(r)->typePluginEndpointData, nullptr);
    EXPECT_TRUE(destroy(r));
    EXPECT_EQ(g_attach.detaches, 0);
}

TEST_F(ReaderEnableTest, durableReaderStateLivesInTheSqliteDataSource)
{
    // The data source has to exist before the enabling that opens it. The negative checkpoint
    // frequency in the property list below does not make that enabling fail.
    ASSERT_TRUE(odbctest::setUpDataSources());
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReader *r = reader(0x07, PRES_PS_RELIABILITY_RELIABLE);
    ASSERT_NE(r, nullptr);
    PRESProperty items[] = {
        {(char *)"dds.data_reader.state.odbc.dsn", (char *)odbctest::kDataSource, 0},
        {(char *)"dds.data_reader.state.checkpoint_frequency", (char *)"-5", 0},
    };
    useProperties(r, items, 2);
    logtest::clearCaptured();
    ASSERT_EQ(enable(r), 1) << logtest::allLogged();
    // Success of the enabling alone would prove little, since a reader whose data source cannot be
    // opened is enabled as well. The missing message shows that the connection was really made.
    EXPECT_FALSE(logtest::logged("!create ODBC database connection")) << logtest::allLogged();
    EXPECT_NE(readerRowOf(r)->collator, nullptr);
    /* The writer table of the reader: "RS" and 28 base-32 characters. */
    const std::string tables = odbctest::sqliteTool("SELECT name FROM sqlite_master WHERE name LIKE 'RS%';");
    // 2 letters and 28 characters make a name of 30, and the line end printed by the tool makes
    // 31. The exact length therefore also shows that there is just one such table.
    EXPECT_EQ(tables.size(), 31u) << tables;
    EXPECT_EQ(tables.rfind("RS", 0), 0u) << tables;
    EXPECT_TRUE(destroy(r)) << logtest::allLogged();
}

TEST_F(ReaderEnableTest, aDataSourceThatCannotBeOpenedStillGivesAQueueWithoutRestore)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReader *r = reader(0x04);
    ASSERT_NE(r, nullptr);
    PRESProperty items[] = {
        {(char *)"dds.data_reader.state.odbc.dsn", (char *)"NoSuchSQLiteSource", 0},
        {(char *)"dds.data_reader.state.odbc.password", (char *)"hush-secret", 0},
    };
    useProperties(r, items, 2);
    logtest::clearCaptured();
    // Durable state is optional for enabling: when the connection fails, the failure is logged and
    // the reader still gets a working queue.
    ASSERT_EQ(enable(r), 1) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("!create ODBC database connection")) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("hush-secret"));
    EXPECT_NE(readerRowOf(r)->readerQueue, nullptr);
    EXPECT_TRUE(destroy(r));
}

TEST_F(ReaderEnableTest, anAllocationFailureWalkLeavesNoQueueProtocolReaderOrPoolBufferBehind)
{
    ASSERT_NO_FATAL_FAILURE(start());
    attachingPlugin();
    // Set before the readers are made in the walk. Flat data is a kind for which enabling makes a
    // sample pool, so the failures can also fall on the pool's allocations.
    plugin_.typePluginKind = PRES_TYPEPLUGIN_KIND_FLAT_DATA; /* the walk covers the sample pool too */
    for (int32_t reliability : {1, 2}) {
        SCOPED_TRACE(reliability);
        // Gathers the checks of all rounds: once a round leaves something behind, it stays false.
        // It is asserted once after the walk, apart from whether the walk completed.
        bool clean = true;
        const allocwalk::Result result = allocwalk::walk([&] {
            PRESPsReader *r = reader(0x07, reliability);
            // Here the failure hit the creation, so there is no row to look at and no reader to
            // destroy.
            if (r == nullptr) return false;
            const bool ok = enable(r) == 1;
            PRESPsServiceReaderRW *rw = readerRowOf(r);
            if (!ok) {
                // Looked at before the destroy, which would hide leftovers by freeing them.
                // Attaches and detaches are compared with each other because the log runs on over
                // all rounds and has no fixed count.
                clean = clean && r->state == 0 && rw->collator == nullptr && rw->readerQueue == nullptr &&
                        rw->reliableReaderRef.manager == nullptr && rw->bestEffortReaderRef.manager == nullptr &&
                        rw->typePluginEndpointData == nullptr && rw->sampleDataPool == nullptr &&
                        g_attach.attaches == g_attach.detaches;
            }
            // Done after a failed enabling too, since the reader still exists then. The balance
            // checked next also covers rounds in which the enabling succeeded and only the destroy
            // detaches.
            destroy(r);
            clean = clean && g_attach.attaches == g_attach.detaches;
            for (int i = 0; i < 4; ++i) cleanup(); /* removed rows are freed lazily */
            return ok;
        });
        EXPECT_TRUE(result.completed);
        EXPECT_TRUE(clean);
    }
}

/* Flat-data readers, and dynamic-type readers that reassemble fragments,
 * get a sample pool of serialized-size buffers, counted from the resource
 * limits: estimate ((1 + 1) x 2 + 3) x 4 = 28; with fragments initial
 * 5 + 6 and maximum 28 + 1 + 3. */
TEST_F(ReaderEnableTest, flatAndDynamicReadersGetASamplePoolSizedByTheirLimits)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        int32_t pluginKind;
        int32_t disableFragmentation;
        int32_t dynamicFragments;
        bool pool;
        int32_t initial;
        int32_t maximal;
        int32_t dynamicAlloc;
    };
    // A flat-data reader has a pool with or without fragments, a dynamic-type reader only with
    // fragments, and a default one never. The last number is 2 where a pool is made, except when
    // fragmented samples are allocated dynamically, which gives 1.
    const Case cases[] = {
        {PRES_TYPEPLUGIN_KIND_FLAT_DATA, 1, 0, true, 5, 28, 2},
        {PRES_TYPEPLUGIN_KIND_FLAT_DATA, 0, 0, true, 11, 32, 2},
        {PRES_TYPEPLUGIN_KIND_FLAT_DATA, 0, 1, true, 11, 32, 1},
        {PRES_TYPEPLUGIN_KIND_DYNAMIC, 0, 0, true, 11, 32, 2},
        {PRES_TYPEPLUGIN_KIND_DYNAMIC, 1, 0, false, 0, 0, 0},
        {PRES_TYPEPLUGIN_KIND_DEFAULT, 0, 0, false, 0, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "plug-in kind " << k.pluginKind << " no fragments "
                                        << k.disableFragmentation);
        plugin_.typePluginKind = k.pluginKind;
        PRESPsReader *r = reader(0x07, 2);
        ASSERT_NE(r, nullptr) << logtest::allLogged();
        PRESPsServiceReaderRW *rw = readerRowOf(r);
        PRESPsResourceLimits &rl = rw->settings.resourceLimitsQosPolicy;
        // Limits are small and mostly different so that each shows up in the result. Without
        // fragments the pool starts with the 5 of maxSamples; with them the 6 fragmented samples
        // are added, giving 11. The maximum goes from the estimate of 28 to 28 + 1 + 3 = 32.
        rl.maxSamples = 5;
        rl.initialInstances = 2;
        rl.maxInstances = 3;
        PRESPsReaderResourceLimits &rrl = rw->settings.readerResourceLimits;
        rrl.leading[2] = 1;
        rrl.leading[13] = 4;
        rrl.fragmentation.maxFragmentedSamples = 6;
        rrl.fragmentation.initialFragmentedSamples = 3;
        rrl.fragmentation.dynamicallyAllocateFragmentedSamples = k.dynamicFragments;
        // Written into the row by hand before the enabling, which reads it when deciding whether a
        // pool is needed and how large it has to be.
        rw->disableFragmentationSupport = k.disableFragmentation;
        ASSERT_EQ(enable(r), 1) << logtest::allLogged();
        // An assertion and not an expectation, because the checks below use the pool and a null
        // one would crash them.
        ASSERT_EQ(rw->sampleDataPool != nullptr, k.pool);
        if (k.pool) {
            EXPECT_EQ(VRAKFastBufferPool_getBufferSize(rw->sampleDataPool), rw->serializedSampleMaxSize);
            const VRAKFastBufferPoolProperty *p = VRAKFastBufferPool_getProperty(rw->sampleDataPool);
            EXPECT_EQ(p->growth.initial, k.initial);
            EXPECT_EQ(p->growth.maximal, k.maximal);
            EXPECT_EQ(p->dynamicAlloc, k.dynamicAlloc);
            void *buffer = VRAKFastBufferPool_getBufferWithSize(rw->sampleDataPool, -1);
            ASSERT_NE(buffer, nullptr);
            // Buffers have to start on a multiple of 8, whatever the serialized size is.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 8, 0u);
            // Returned before the reader is destroyed, because the pool that owns the buffer goes
            // with the reader.
            VRAKFastBufferPool_returnBuffer(rw->sampleDataPool, buffer);
        }
        /* The pool goes with the reader (ASan sees a leak otherwise). */
        EXPECT_TRUE(destroy(r)) << logtest::allLogged();
    }
}

// Works on a bare row without a service: the two functions under test read only the row and its
// plug-in. make_unique sets every other field to zero, so the limits not named here count as 0.
TEST(ReaderSamplePool, readersOfKinds60And61AndUnlimitedCountsGetNoBuffersUpFront)
{
    PRESTypePlugin plugin{};
    plugin.typePluginKind = PRES_TYPEPLUGIN_KIND_FLAT_DATA;
    auto rw = std::make_unique<PRESPsServiceReaderRW>();
    rw->typePlugin = &plugin;
    for (uint32_t kind : {0x3Cu, 0x3Du, 0x07u, 0x04u}) {
        // The kind is the low byte of the object id: 0x100 with 0x3C gives 0x13C. The higher bits
        // are set so that a comparison of the whole id with the kind would fail.
        rw->handle.guid.objectId = 0x100u | kind;
        EXPECT_EQ(PRESPsService_readerNeedsSamplePool(rw.get()), kind == 0x3C || kind == 0x3D ? 0 : 1) << kind;
    }
    /* Unlimited: no buffers up front, no maximum. */
    rw->settings.resourceLimitsQosPolicy.maxSamples = -1;
    // The -1 is kept as the maximum but must not be used as a count, so the initial number becomes
    // 0. The instance limit stays at -1 for the second half of the test.
    rw->settings.resourceLimitsQosPolicy.initialInstances = -1;
    VRAKFastBufferPoolGrowthProperty g{};
    PRESPsService_getReaderSamplePoolGrowth(&g, rw.get());
    EXPECT_EQ(g.initial, 0);
    EXPECT_EQ(g.maximal, -1);
    /* Sums past 32 bits are clamped, not wrapped. */
    rw->settings.resourceLimitsQosPolicy.maxSamples = INT32_MAX;
    // INT32_MAX twice is 4294967294, which would wrap to -2 in a signed 32-bit count. The initial
    // number has to stop at INT32_MAX instead.
    rw->settings.readerResourceLimits.fragmentation.maxFragmentedSamples = INT32_MAX;
    PRESPsService_getReaderSamplePoolGrowth(&g, rw.get());
    EXPECT_EQ(g.initial, INT32_MAX);
}

/* ---- A reader's topic queries ---- */

/* What the API library heard of its topic queries. */
struct TopicQueryNotes {
    std::vector<void *> enabled, deleted;
    bool refuse = false;
};
// Shared with the notification callbacks, which are plain functions. SetUp replaces it so that no
// test sees the calls of the one before.
TopicQueryNotes g_notes;

// Notes the call before deciding, so a refused enable is recorded as well. Returning 0 makes the
// enabling of the query fail.
int32_t notesOnEnable(void *, void *userObject, VRAKWorker *)
{
    g_notes.enabled.push_back(userObject);
    return g_notes.refuse ? 0 : 1;
}

void notesOnDelete(void *, void *userObject, PRESPsServiceReaderRW *, VRAKWorker *)
{
    g_notes.deleted.push_back(userObject);
}

// Has static storage because the service is given its address and not a copy; it must stay valid
// until the last topic query is deleted, which may happen in TearDown.
const PRESTopicQueryNotifications TOPIC_QUERY_NOTIFICATIONS = {
    .onEnable = notesOnEnable,
    .enableData = nullptr,
    .onDelete = notesOnDelete,
    .deleteData = nullptr,
};

class ReaderTopicQueryTest : public ReaderEnableTest {
protected:
    // The base class goes first, then start(), which makes the service. Only after that is there a
    // core to hang the notifications on, and they have to be in place before a test creates a
    // query.
    void SetUp() override
    {
        ReaderEnableTest::SetUp();
        g_notes = TopicQueryNotes{};
        start();
        service_->core.topicQueryEnableNotification = &TOPIC_QUERY_NOTIFICATIONS;
        PRESTopicQuerySelection_initialize(&selection_);
        selection_.filterExpression = expression_;
        selection_.kind = PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS;
    }

    // The id serves twice: as the last part of the GUID and, cast to a pointer, as the user
    // object. The callbacks note that pointer, so a test can tell which queries they were called
    // for and in what order. A query that could not be created gets no user object.
    PRESTopicQuery *create(PRESPsReader *r, uint32_t id)
    {
        const MIGRtpsGuid guid = {1, 2, 3, id};
        PRESTopicQuery *tq = PRESPsReader_createTopicQuery(r, &guid, &selection_, worker_);
        if (tq != nullptr) PRESTopicQuery_setUserObject(tq, reinterpret_cast<void *>((uintptr_t)id));
        return tq;
    }

    static int32_t queueLinks(PRESPsReader *r) { return VRAKInlineList_getSize(&readerRowOf(r)->topicQueryQueueList); }

    // The same cast as in create(), so the pointers can be compared with the noted ones. They are
    // never followed.
    static void *note(uintptr_t id) { return reinterpret_cast<void *>(id); }

    char expression_[8] = "x > 1";
    PRESTopicQuerySelection selection_{};
};

TEST_F(ReaderTopicQueryTest, QueriesOfADisabledReaderGetTheirQueuesWhenItIsEnabled)
{
    PRESPsReader *r = reader(0x04);
    ASSERT_NE(r, nullptr) << logtest::allLogged();
    PRESTopicQuery *a = create(r, 0x1C1);
    PRESTopicQuery *b = create(r, 0x2C1);
    ASSERT_NE(a, nullptr) << logtest::allLogged();
    ASSERT_NE(b, nullptr);
    // The count and the walk already work on a disabled reader. The walk goes in order of creation
    // and ends with null after the last query.
    EXPECT_EQ(PRESPsReader_getTopicQueryCount(r, worker_), 2);
    EXPECT_EQ(PRESPsReader_getFirstTopicQuery(r, worker_), a);
    EXPECT_EQ(PRESPsReader_getNextTopicQuery(r, a, worker_), b);
    EXPECT_EQ(PRESPsReader_getNextTopicQuery(r, b, worker_), nullptr);
    const MIGRtpsGuid guidB = {1, 2, 3, 0x2C1};
    EXPECT_EQ(PRESPsReader_lookupTopicQueryByGuid(r, &guidB, worker_), b);
    EXPECT_STREQ(PRESTopicQuery_getSelection(a)->filterExpression, "x > 1");
    // Equal text at another address: the query has a copy of its own, so the caller may change or
    // free the selection afterwards.
    EXPECT_NE(PRESTopicQuery_getSelection(a)->filterExpression, expression_);
    EXPECT_EQ(a->readerQueue, nullptr);

    // Enabling the reader also enables the queries that were waiting on it. Each gets an unkeyed
    // queue, as its reader is unkeyed, one link in the reader's list, and one notification in
    // order of creation.
    ASSERT_EQ(enable(r), 1) << logtest::allLogged();
    EXPECT_NE(a->readerQueue, nullptr);
    EXPECT_NE(b->readerQueue, nullptr);
    EXPECT_EQ(a->collator, nullptr);
    EXPECT_EQ(a->enabled, 1);
    EXPECT_EQ(queueLinks(r), 2);
    EXPECT_EQ(g_notes.enabled, (std::vector<void *>{note(0x1C1), note(0x2C1)}));

    /* A second enable keeps the one queue. */
    PRESPsReaderQueue *queue = a->readerQueue;
    EXPECT_EQ(PRESTopicQuery_enable(a, worker_), 1);
    EXPECT_EQ(a->readerQueue, queue);
    EXPECT_EQ(queueLinks(r), 2);

    // Starts as an error, so the check for OK below shows that the call really wrote the reason.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    EXPECT_EQ(PRESPsReader_destroyAllTopicQueries(r, &reason, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(PRESPsReader_getTopicQueryCount(r, worker_), 0);
    EXPECT_EQ(queueLinks(r), 0);
    EXPECT_EQ(g_notes.deleted, (std::vector<void *>{note(0x1C1), note(0x2C1)}));
    EXPECT_TRUE(destroy(r)) << logtest::allLogged();
}

TEST_F(ReaderTopicQueryTest, AKeyedReadersQueryGetsACollatorAndDeletingLeavesNothing)
{
    PRESPsReader *r = reader(0x07);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(enable(r), 1) << logtest::allLogged();
    // Created on a reader that is already enabled, the query still starts disabled and has to be
    // enabled by its own call. Only queries that exist beforehand are enabled along with the
    // reader.
    PRESTopicQuery *tq = create(r, 0x1C1);
    ASSERT_NE(tq, nullptr);
    EXPECT_EQ(tq->collator, nullptr) << "created disabled";
    ASSERT_EQ(PRESTopicQuery_enable(tq, worker_), 1) << logtest::allLogged();
    EXPECT_NE(tq->collator, nullptr);
    EXPECT_EQ(tq->readerQueue, nullptr);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(PRESPsReader_deleteTopicQuery(r, &reason, tq, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(queueLinks(r), 0);
    EXPECT_EQ(PRESPsReader_getTopicQueryCount(r, worker_), 0);
    EXPECT_TRUE(destroy(r)) << logtest::allLogged();
}

TEST_F(ReaderTopicQueryTest, ARefusedEnableNotificationLeavesTheQueryDisabledAndDeletable)
{
    PRESPsReader *r = reader(0x04);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(enable(r), 1) << logtest::allLogged();
    PRESTopicQuery *tq = create(r, 0x1C1);
    ASSERT_NE(tq, nullptr);
    g_notes.refuse = true;
    // The notification comes after the queue is made, so a refusal leaves the queue in place while
    // the query counts as disabled. The next attempt takes up that queue, which is why there is
    // one link afterwards and not two.
    EXPECT_EQ(PRESTopicQuery_enable(tq, worker_), 0);
    EXPECT_EQ(tq->enabled, 0);
    EXPECT_NE(tq->readerQueue, nullptr) << "what was made stays attached";
    /* Enabled again once the library accepts: still one queue. */
    g_notes.refuse = false;
    ASSERT_EQ(PRESTopicQuery_enable(tq, worker_), 1);
    EXPECT_EQ(queueLinks(r), 1);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(PRESPsReader_deleteTopicQuery(r, &reason, tq, worker_), 1);
    EXPECT_EQ(queueLinks(r), 0);
    /* A reader without topic queries has nothing to delete. */
    PRESTopicQuery *other = create(r, 0x2C1);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(PRESPsReader_deleteTopicQuery(r, &reason, other, worker_), 1);
    logtest::clearCaptured();
    // With both queries deleted, destroying all of them is a success that does nothing, not an
    // error.
    EXPECT_EQ(PRESPsReader_destroyAllTopicQueries(r, &reason, worker_), 1);
    EXPECT_TRUE(destroy(r)) << logtest::allLogged();
}

TEST_F(ReaderTopicQueryTest, ASelectionThatCannotBeCopiedCreatesNothing)
{
    PRESPsReader *r = reader(0x04);
    ASSERT_NE(r, nullptr);
    // Three bytes: "1" with its terminator, then an "x" without one. The list does not end in a
    // terminated string, so copying the selection fails, and with it the creation; the count of 0
    // shows that no partial query stays with the reader.
    char parameters[] = {'1', '\0', 'x'};
    selection_.filterParameters = {sizeof(parameters), sizeof(parameters), parameters};
    EXPECT_EQ(create(r, 0x1C1), nullptr);
    EXPECT_EQ(PRESPsReader_getTopicQueryCount(r, worker_), 0);
    EXPECT_TRUE(destroy(r)) << logtest::allLogged();
}

} // namespace
