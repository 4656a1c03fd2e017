/* Groups and local endpoints on a real service: creation, enabling,
 * listeners, destruction, counts and limits, object ids, the reader
 * multicast check, the walks and lookups over tables holding destroyed
 * endpoints, and the hand-offs to the event handling's steps. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "PsServiceFixture.h"
#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/localEndpoint/PsReaderConditions.h"
#include "pres/readCondition/ReaderConditions.h"
#include "pres/psService/localEndpoint/PsWriterGroupEventThread.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/endpointOps/PsEndpointRecordOps.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/endpointOps/PsLivelinessMinimum.h"
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/psService/matching/PsMatchingEvents.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/participant/OdbcConnectionGroup.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/StringTable.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/eventThread/EventThread.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/memory/Heap.h"
#include "support/AllocFailureWalk.h"
#include "support/Poll.h"
#include "vrak/table/Cursor.h"

namespace {

/* A clock that always reads the same time. */
struct FixedClock {
    // The base has to stay the first member. The service hands get() an ORXClock pointer, and the
    // cast back to FixedClock works only while the two share one address. Moving time above parent
    // would make get() read the wrong bytes.
    ORXClock parent;
    ORXNtpTime time;
    static int32_t get(ORXClock *clock, ORXNtpTime *time) noexcept
    {
        *time = reinterpret_cast<FixedClock *>(clock)->time;
        return 1;
    }
};

/* The steps of the event handling, recording what they are handed. */
struct RecordingSteps {
    // Steps append here in the order the service runs them, so a test can compare a whole sequence
    // with one vector. SetUp empties it, and tests empty it again just before the part they
    // measure, because creating and enabling the endpoints may already have added entries. The
    // vector has no lock, so tests that work from two threads take the recording steps out first.
    static inline std::vector<std::string> calls;
    // Overwritten by each enabling, so it holds what the last one was handed. SetUp does not reset
    // it; a test reads it only after it has seen an enable entry in calls.
    static inline PRESPsGroupPresentation lastPresentation;
    // While set, preDelete answers 0 and the destruction of a writer stops there. SetUp clears it
    // for the next test.
    static inline bool refusePreDelete = false;
    static inline uint32_t refuseEnableId = 0; /* the endpoint whose enabling fails */
    static inline std::string lastActivity;    /* the thread's activity context in the destroy step */

    static int32_t enable(PRESPsService *service, int32_t cls, const PRESPsGroupPresentation *presentation,
                          VRAKCursor *groupCursor, VRAKCursor *endpointCursor, VRAKWorker *worker)
    {
        // The call is recorded before the refusal is looked at, so an enabling that is refused
        // still shows in calls and in lastPresentation.
        calls.push_back(cls == PRES_PS_ENDPOINT_CLASS_WRITER ? "enable writer" : "enable reader");
        lastPresentation = *presentation;
        // The test for zero comes first because enabledObjectId() answers 0 when the cursor has no
        // key. Without it, the idle value 0 of refuseEnableId would equal that 0 and the step
        // would refuse an endpoint nobody chose.
        if (refuseEnableId != 0 && refuseEnableId == enabledObjectId(endpointCursor)) return 0;
        return PRESPsService_getLocalEndpointSteps() == &steps
                   ? defaults.enableWithCursor(service, cls, presentation, groupCursor, endpointCursor, worker)
                   : 0;
    }
    static int32_t destroy(PRESPsService *service, PRESReturnCode_t *reason, int32_t cls, void *groupRW,
                           VRAKCursor *cursor, int32_t destroyingGroup, VRAKWorker *worker)
    {
        // The class tells a writer's destruction from a reader's, which lets a test show that the
        // history preparation comes before the first and not before the second.
        calls.push_back(cls == PRES_PS_ENDPOINT_CLASS_WRITER ? "destroy writer" : "destroy reader");
        char text[256] = "";
        // The activity text is taken before the real destruction is called, while the service is
        // still inside the activity it entered for it. The buffer starts out as an empty string,
        // so lastActivity ends up empty when no text is written.
        ORXOsapiActivityContext_getString(text, sizeof(text));
        lastActivity = text;
        // The real destruction is called by its function name and not through defaults, as enable
        // does. The result goes back unchanged, so a refusal by the service reaches the test as it
        // is.
        return PRESPsService_destroyLocalEndpointWithCursor(service, reason, cls, groupRW, cursor, destroyingGroup,
                                                            worker);
    }
    // The GUID arrives by itself, without a cursor or handle, because the endpoint's row has left
    // its table by the time this step runs. The step records the object id in hexadecimal and
    // hands nothing on, so a test that expects it formats the id the same way: id 0x102 gives
    // "deleted 0x102".
    static void deleted(PRESPsService *, const MIGRtpsGuid *guid, VRAKWorker *)
    {
        char text[32];
        snprintf(text, sizeof(text), "deleted 0x%X", guid->objectId);
        calls.push_back(text);
    }
    // Answers in place of the real history preparation and does not pass the call on. The answer 1
    // lets the destruction go on to the destroy step, while 0 ends it with the writer still in its
    // table.
    static int32_t preDelete(PRESPsService *, PRESWriterHistoryDriver *, VRAKWorker *)
    {
        calls.push_back("preDelete");
        return refusePreDelete ? 0 : 1;
    }
    // The key is read as a writer key for both classes, since the tests refuse readers through it
    // as well. It therefore depends on the reader key having its objectId at the same place. A
    // cursor without a key gives 0, which the caller treats as no match.
    static uint32_t enabledObjectId(VRAKCursor *cursor)
    {
        const auto *key = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(cursor));
        return key != nullptr ? key->objectId : 0;
    }
    // A copy of the service's own steps, taken in SetUp before the recording table is installed.
    // Taken afterwards it would hold the recording steps themselves, and enable() would call
    // itself without end.
    static inline PRESPsLocalEndpointSteps defaults;
    // The initializers follow the order of the members: enabling, destruction, history
    // preparation, then the notice after deletion. The table is static because the service is
    // given its address, and enable() compares that address to see that this table is still the
    // installed one.
    static inline const PRESPsLocalEndpointSteps steps = {enable, destroy, preDelete, deleted};
};

// Base of the fixtures below. SetUp swaps the service's endpoint steps for the recording ones,
// start() builds the service with one topic, and TearDown undoes both. Tests call start()
// themselves so that they can change description_ or the participant first; those settings have to
// be in place before the service is made.
class PsServiceEntityTest : public PsServiceTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        // Saved first and replaced at the end of SetUp. The flags are cleared in between, so
        // nothing an earlier test set can refuse a step here.
        RecordingSteps::defaults = *PRESPsService_getLocalEndpointSteps();
        RecordingSteps::calls.clear();
        RecordingSteps::refusePreDelete = false;
        RecordingSteps::refuseEnableId = 0;
        PRESPsService_setLocalEndpointSteps(&RecordingSteps::steps);
    }
    void TearDown() override
    {
        // The recording steps go before the entities do. A refusal that a test left switched on
        // can then not stop the teardown, and the calls vector is not filled with the teardown's
        // own destructions.
        PRESPsService_setLocalEndpointSteps(nullptr);
        // Null when the test never got as far as making a service; then there is no topic and no
        // type to undo either.
        if (service_ != nullptr) {
            // Endpoints refer to the topic and the topic to its type, so they are taken down in
            // that order: entities, topic, type.
            PRESPsService_destroyAllEntities(service_, nullptr, worker_);
            if (topic_ != nullptr) {
                int32_t destroyed = 0;
                EXPECT_EQ(PRESParticipant_destroyTopic(participant_, nullptr, &destroyed, topic_, worker_), 1)
                    << logtest::allLogged();
            }
            // The result is not checked. start() may have stopped between making the service and
            // registering the type, and then there is nothing to unregister.
            PRESReturnCode_t reason = PRES_RETURN_OK;
            PRESParticipant_unregisterType(participant_, &reason, "Point", worker_);
        }
        PsServiceTest::TearDown();
    }

    /* The service, enabled, with one topic "T" of type "Point". */
    void start(bool fireEvents = false)
    {
        // The service is made from description_, so limits, hooks and user object sizes have to be
        // set before start() is called. The asserts in here leave only start(), which is why the
        // tests wrap the call in ASSERT_NO_FATAL_FAILURE: otherwise they would run on with a null
        // service or topic.
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        /* The protocol services an enabled writer's protocol writers live in. */
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        /* Unless asked, events the service posts (the link event of an
         * enabled endpoint) are taken and never fired: fired on the facade's
         * thread they would race the rows these tests change by hand and
         * outlive the service. */
        heldEvents_.postEvent = [](ORXEventGenerator *, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *,
                                   const ORXEventCookie *, int32_t,
                                   const ORXEventActivityInfo *) -> int32_t { return 1; };
        // Installed after the service has been enabled, so what enabling posted went to the real
        // generator and what comes later is held. With fireEvents true the real generator stays,
        // and posted events run on the facade's thread.
        if (!fireEvents) service_->facadeEventGenerator = &heldEvents_;
        // Zeroed first, so the callbacks not assigned below are null. Tests hand this same plugin
        // to the endpoint creation, which makes it the type of both the topic and its endpoints.
        memset(&plugin_, 0, sizeof(plugin_));
        plugin_.onParticipantAttached = attach;
        plugin_.onParticipantDetached = detach;
        plugin_.endpointTypeName = "Point";
        plugin_.getSerializedSampleMaxSize = sampleMaxSize; /* enabling a writer sizes its history */
        plugin_.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
        plugin_.typePluginVersion = PRES_TYPEPLUGIN_VERSION;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "Point", nullptr, worker_), 1)
            << logtest::allLogged();
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, "T", "Point", 0x0A, nullptr, nullptr, 0,
                                             worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
    }

    // The service is given a pointer to this member, not a copy. A test that assigns another
    // postEvent after start() therefore redirects the service's posts from that moment on, which
    // is how the link and liveliness tests collect them.
    ORXEventGenerator heldEvents_{};

    // The kind byte becomes the low byte of the group's object id. Null settings mean the
    // service's default property, under which enabling the group also enables the endpoints
    // waiting in it. A failure gives null and drops the reason; tests that want the reason call
    // the service directly.
    PRESPsWriterGroup *publisher(uint32_t kindByte = 0x08, const PRESPsGroupSettings *settings = nullptr)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return static_cast<PRESPsWriterGroup *>(
            PRESPsService_createGroup(service_, &reason, nullptr, kindByte, settings, nullptr, 0, nullptr, worker_));
    }
    PRESPsReaderGroup *subscriber(const PRESPsGroupSettings *settings = nullptr)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return static_cast<PRESPsReaderGroup *>(
            PRESPsService_createGroup(service_, &reason, nullptr, 0x09, settings, nullptr, 0, nullptr, worker_));
    }
    // objectId may be just a kind byte such as 0x02 or 0x04, for which the service picks the key
    // above it, or a complete id such as 0x000200C2, which is kept as given. The reason goes to a
    // local when the caller has no use for it, so the service still gets a place to write it.
    void *endpoint(void *group, uint32_t objectId, const PRESPsEndpointSettings *settings = nullptr,
                   PRESReturnCode_t *reason = nullptr)
    {
        PRESReturnCode_t ignored = PRES_RETURN_OK;
        return PRESPsService_createLocalEndpoint(service_, reason != nullptr ? reason : &ignored, nullptr, group,
                                                 &topic_->localTopicWR, &plugin_, objectId, settings, nullptr, 0, 0,
                                                 worker_);
    }
    // Gives -1 when participant or topic is not there yet. Tests take it once as a base and
    // compare later values with that base, so a creation or destruction that forgets the per-topic
    // record shows as a difference.
    int32_t localEndpointCount()
    {
        return static_cast<int32_t>(participant_ != nullptr && topic_ != nullptr ? countTopicEndpoints() : -1);
    }
    int32_t countTopicEndpoints();
    /* rounds(publisherSide, worker) on a publisher and a subscriber thread,
     * each with a worker of its own. */
    template <typename Rounds>
    void onTwoThreads(Rounds &rounds)
    {
        // Both workers are made on the calling thread before either thread starts, and given back
        // after both have been joined. A worker is used by one thread at a time, so the rounds
        // must use the one they are handed and leave worker_ to the test's own thread.
        VRAKWorker *writerWorker = VRAKWorkerFactory_createWorker(factory_, "writer rounds");
        VRAKWorker *readerWorker = VRAKWorkerFactory_createWorker(factory_, "reader rounds");
        // This assert stands before the first std::thread is made. Leaving the function while a
        // joinable thread is alive would end the process.
        ASSERT_TRUE(writerWorker != nullptr && readerWorker != nullptr);
        // std::thread copies the callable, so the two threads run two copies of it. What they
        // should share, such as the failure counter, has to be captured by reference and be
        // atomic.
        std::thread writers(rounds, true, writerWorker);
        std::thread readers(rounds, false, readerWorker);
        writers.join();
        readers.join();
        VRAKWorkerFactory_destroyWorkerEx(factory_, writerWorker, worker_);
        VRAKWorkerFactory_destroyWorkerEx(factory_, readerWorker, worker_);
    }
    /* Enables the group and its new endpoint, then destroys both. */
    bool enableAndDestroy(void *group, void *endpoint, VRAKWorker *worker)
    {
        // The calls are chained with &&, so the first failure ends the chain and leaves the
        // remaining entities standing. A null endpoint counts as a failure and also covers a null
        // group, because the callers make no endpoint without one. The worker is a parameter
        // because the rounds run this on their own threads.
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return endpoint != nullptr && PRESPsService_enableGroup(service_, &reason, group, worker) &&
               PRESPsService_enableLocalEndpoint(service_, &reason, endpoint, worker) &&
               PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, endpoint, worker) &&
               PRESPsService_destroyGroup(service_, &reason, group, worker);
    }
    // Answers -1 when no cursor can be had, so a test that expects an empty table fails then and
    // does not pass by accident. A destroyed endpoint stops being counted at once, although the
    // memory of its row is freed later, by cleanup().
    int32_t tableRecords(int32_t table)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_)) {
            return -1;
        }
        const int32_t n = VRAKCursor_getTableRecordCountFnc(cursor);
        VRAKCursor_finish(cursor);
        return n;
    }

    // The object made here comes back to detach() when the type is unregistered, and that is where
    // it is deleted. The two have to agree on the type, because only a void pointer travels
    // between them.
    static void *attach(void *, void *, int32_t, void *, ORXCdrTypeCode *)
    {
        return new PRESTypePluginDefaultParticipantData{};
    }
    static void detach(void *data) { delete static_cast<PRESTypePluginDefaultParticipantData *>(data); }
    // The same small bound for whatever it is asked, which keeps the writer histories in these
    // tests small.
    static uint32_t sampleMaxSize(void *, int32_t, uint16_t, uint32_t) { return 64; }

    PRESTypePlugin plugin_;
    // Stays null until start() has made the topic; TearDown and localEndpointCount() look at it
    // before using it.
    PRESTopic *topic_ = nullptr;
};

int32_t PsServiceEntityTest::countTopicEndpoints()
{
    // The sum runs over the two per-topic tables of the whole service. It is not narrowed to
    // topic_, which makes no difference while a test has just the one topic.
    return tableRecords(PRES_PS_SERVICE_TABLE_TOPIC_WRITER) + tableRecords(PRES_PS_SERVICE_TABLE_TOPIC_READER);
}

/* ---- Groups ------------------------------------------------------------------------------------ */

TEST_F(PsServiceEntityTest, groupsAreCreatedEnabledGivenListenersAndDestroyed)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(PRESPsService_hasGroup(service_, worker_), 0);
    PRESPsWriterGroup *pub = publisher();
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    EXPECT_EQ(PRESPsService_hasGroup(service_, worker_), 1);
    // State 0 is the created and not yet enabled state. The tests below also write it back by hand
    // after they have pretended that an entity is being destroyed.
    EXPECT_EQ(pub->state, 0);
    // A group's GUID takes its prefix from the participant and differs from it in the object id,
    // whose low byte is the kind given at creation.
    EXPECT_EQ(pub->guid.hostId, participant_->guid.hostId);
    EXPECT_EQ(pub->guid.instanceId, participant_->guid.instanceId);
    EXPECT_EQ(pub->guid.objectId & 0xFFu, 0x08u);
    EXPECT_EQ(sub->guid.objectId & 0xFFu, 0x09u);
    EXPECT_EQ(pub->service, service_);
    EXPECT_EQ(pub->exclusiveArea, service_->core.serviceExclusiveArea) << "no area given: the service's";
    EXPECT_EQ(service_->core.userPublisherCount, 1);
    EXPECT_EQ(service_->core.userSubscriberCount, 1);

    /* A listener on a created group is stored, nothing is posted. */
    int listener = 0;
    // The reason starts as an error so that the OK checked below proves the call has written it.
    // Starting from OK, a call that forgot its output would go unnoticed.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    EXPECT_EQ(PRESPsService_setGroupListener(service_, &reason, pub, &listener, 0x2000, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(PRESPsService_getGroupListener(service_, pub, worker_), &listener);

    EXPECT_EQ(PRESPsService_enableGroup(service_, &reason, pub, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(pub->state, PRES_PS_ENTITY_STATE_ENABLED);
    EXPECT_EQ(PRESPsService_enableGroup(service_, &reason, pub, worker_), 1) << "an enabled group stays as it is";
    EXPECT_EQ(PRESPsService_setGroupListener(service_, &reason, pub, nullptr, 0, worker_), 1);
    EXPECT_EQ(PRESPsService_getGroupListener(service_, pub, worker_), nullptr);

    /* Lookup by GUID finds both groups; another prefix finds nothing. */
    EXPECT_EQ(PRESPsService_lookupEntity(service_, nullptr, &pub->guid, worker_), pub);
    EXPECT_EQ(PRESPsService_lookupEntity(service_, nullptr, &sub->guid, worker_), sub);
    // One bit of the prefix is flipped while the object id stays the same. A lookup that compared
    // object ids alone would still find the publisher, so the null result shows that the whole
    // GUID counts.
    MIGRtpsGuid other = pub->guid;
    other.appId ^= 1;
    EXPECT_EQ(PRESPsService_lookupEntity(service_, nullptr, &other, worker_), nullptr);
    /* The participant reaches the lookup through its forwarder. */
    PRESReturnCode_t found = PRES_RETURN_ERROR;
    // Through the participant the outcome also carries a reason: a hit gives OK, and a GUID that
    // belongs to nobody gives null together with NOT_FOUND. The service's own lookup above is
    // called without a reason.
    EXPECT_EQ(PRESParticipant_lookupEntity(participant_, &found, &sub->guid, worker_), sub);
    EXPECT_EQ(found, PRES_RETURN_OK);
    EXPECT_EQ(PRESParticipant_lookupEntity(participant_, &found, &other, worker_), nullptr);
    EXPECT_EQ(found, PRES_RETURN_NOT_FOUND);

    // Both groups can go directly because they hold no endpoints. One of them is enabled and the
    // other only created, so destruction is shown from either state.
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, pub, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, sub, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(PRESPsService_hasGroup(service_, worker_), 0);
    EXPECT_EQ(service_->core.userPublisherCount, 0);
    EXPECT_EQ(service_->core.userSubscriberCount, 0);
}

TEST_F(PsServiceEntityTest, groupKindBytesAndLimits)
{
    // Set before start() because the tables take their limits when the service is made. One
    // publisher is allowed, so the second call of publisher() below is the one that is refused.
    description_.property.writerGroup = {1, 1, 1, 1};
    ASSERT_NO_FATAL_FAILURE(start());
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // None of these is a kind byte that the other tests create groups with (0x08, 0x09 and 0xC8).
    // 0x0A and 0x18 differ from 0x08 in a single bit, so a check that looked at only part of the
    // byte would let one of them in.
    for (uint32_t refused : {0x00u, 0x02u, 0x0Au, 0x18u, 0x3Fu}) {
        // Adds the byte to the message of a failure inside the loop, which would otherwise not say
        // which round it came from.
        SCOPED_TRACE(refused);
        logtest::clearCaptured();
        EXPECT_EQ(PRESPsService_createGroup(service_, &reason, nullptr, refused, nullptr, nullptr, 0, nullptr, worker_),
                  nullptr);
        EXPECT_EQ(reason, PRES_RETURN_ERROR);
        EXPECT_TRUE(logtest::logged("!precondition"));
    }
    ASSERT_NE(publisher(), nullptr);
    logtest::clearCaptured();
    EXPECT_EQ(publisher(), nullptr);
    EXPECT_TRUE(logtest::logged("pres psWriterGroup exceed maximum count 1")) << logtest::allLogged();
    // The refused creation must leave the count where it was. Were it raised before the limit is
    // hit and not lowered again, it would read 2 here beside a table with one record.
    EXPECT_EQ(service_->core.userPublisherCount, 1);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER_GROUP), 1);
}

TEST_F(PsServiceEntityTest, thePublisherDigestIsTheMd5OfItsGuidAndTwoClockTimes)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The two clocks read different times, so a digest that took them in the wrong order, or read
    // one of them twice, would not match.
    FixedClock first = {{FixedClock::get, nullptr, nullptr}, {0x12345678, 0x9ABCDEF0u}};
    FixedClock second = {{FixedClock::get, nullptr, nullptr}, {0x0A0B0C0D, 0x01020304u}};
    COMMENDFacade *facade = service_->core.facade;
    ASSERT_NE(facade, nullptr);
    // The facade's own clocks are replaced just for the one creation that reads them. They are put
    // back before the result is asserted: the replacements live on this test's stack, and a
    // failing assert must not leave the facade pointing at them.
    ORXClock *savedFirst = facade->participantClock;
    ORXClock *savedSecond = facade->timestampClock;
    facade->participantClock = &first.parent;
    facade->timestampClock = &second.parent;
    PRESPsWriterGroup *pub = publisher();
    facade->participantClock = savedFirst;
    facade->timestampClock = savedSecond;
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    uint8_t digest[16];
    ASSERT_EQ(PRESPsWriterGroup_getDigest(pub, digest, worker_), 1);

    /* The 48 bytes as the host lays them out, digested by md5sum. */
    uint8_t input[48];
    // The zero fill matters for the gaps. The 32-bit fractions at offsets 24 and 40 are each
    // followed by four bytes of padding, at 28 and 44, and those are digested too. Together that
    // is 16 + 8 + 4 + 4 + 8 + 4 + 4 = 48 bytes.
    memset(input, 0, sizeof(input));
    memcpy(input, &pub->guid, 16);
    // The seconds are widened to 64 bits first, because they take eight bytes in the digested
    // layout. The memcpy calls keep the host's byte order, so the expected input is built on the
    // same machine that runs the service.
    const int64_t s1 = first.time.sec, s2 = second.time.sec;
    memcpy(input + 16, &s1, 8);
    memcpy(input + 24, &first.time.frac, 4);
    memcpy(input + 32, &s2, 8);
    memcpy(input + 40, &second.time.frac, 4);
    char path[] = "/tmp/psdigestXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, input, sizeof(input)), 48);
    close(fd);
    // An outside program computes the expected digest, so that an error in the library's own MD5
    // cannot hide by being used on both sides. The test needs a writable /tmp and md5sum on the
    // path.
    const std::string command = std::string("md5sum ") + path;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char text[64] = {0};
    ASSERT_NE(fgets(text, sizeof(text), pipe), nullptr);
    pclose(pipe);
    unlink(path);
    char ours[33];
    // Each call writes two digits and a terminator, and the next call overwrites that terminator.
    // The last one lands at index 32, hence the 33 bytes. md5sum prints its 32 digits before the
    // file name, so only that much of its output is compared.
    for (int i = 0; i < 16; ++i) snprintf(ours + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(std::string(text, 32), std::string(ours));
}

/* ---- Endpoints ---------------------------------------------------------------------------------- */

TEST_F(PsServiceEntityTest, writersAreCountedLimitedAndGetObjectIdsInBlocksOfChannelsPlusOne)
{
    // The limit reported further down is 2, which this property sets. It applies to user writers;
    // the builtin writer created after the limit has been reached still fits.
    description_.property.localWriter = {2, 2, 1, 8};
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    ASSERT_NE(pub, nullptr);
    auto *w1 = static_cast<PRESPsWriter *>(endpoint(pub, 0x02));
    ASSERT_NE(w1, nullptr) << logtest::allLogged();
    auto *w2 = static_cast<PRESPsWriter *>(endpoint(pub, 0x02));
    ASSERT_NE(w2, nullptr) << logtest::allLogged();
    /* Two locator filters per writer: blocks of three keys. */
    EXPECT_EQ(w1->guid.objectId & 0xFFu, 0x02u);
    // Shifting by 8 drops the kind byte and leaves the key. With two locator filters the keys lie
    // three apart, so the ids lie 0x300 apart. The gap is used when a writer has several sessions:
    // their protocol writers take the ids id, id + 256 and id + 512, and would run into the next
    // writer's without it.
    EXPECT_EQ((w2->guid.objectId >> 8) - (w1->guid.objectId >> 8),
              static_cast<uint32_t>(description_.property.writerLocatorFilterMax + 1));
    EXPECT_EQ(w1->state, 0);
    EXPECT_EQ(w1->group, pub);
    EXPECT_NE(w1->userObject, nullptr) << "the writer user object has a size";
    EXPECT_EQ(service_->core.localUserWriterCount, 2);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_TOPIC_WRITER), 2) << "one per-topic record each";

    logtest::clearCaptured();
    EXPECT_EQ(endpoint(pub, 0x02), nullptr);
    EXPECT_TRUE(logtest::logged("pres psWriter exceed maximum count 2")) << logtest::allLogged();
    /* A builtin writer with a given id is neither limited nor counted. */
    auto *builtin = static_cast<PRESPsWriter *>(endpoint(pub, 0x000200C2));
    ASSERT_NE(builtin, nullptr) << logtest::allLogged();
    EXPECT_EQ(builtin->guid.objectId, 0x000200C2u);
    EXPECT_EQ(service_->core.localUserWriterCount, 2);
    /* The same key again: refused, counts as before. */
    logtest::clearCaptured();
    // Three records remain in each table: two user writers and one builtin. The duplicate must not
    // leave a per-topic record behind, which would show as a 4 in the first of the two counts.
    EXPECT_EQ(endpoint(pub, 0x000200C2), nullptr);
    EXPECT_TRUE(logtest::logged("pres psWriter")) << logtest::allLogged();
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_TOPIC_WRITER), 3);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER), 3);

    /* A group with writers is not destroyed; destroying them all lets it. */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // A group is refused while it holds an endpoint, and the reason tells this case from other
    // failures. The call that follows empties the group, the builtin writer included, after which
    // the same destruction succeeds.
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, pub, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_EQ(PRESPsService_destroyAllLocalEndpointsInGroup(service_, &reason, pub, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(service_->core.localUserWriterCount, 0);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_TOPIC_WRITER), 0);
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, pub, worker_), 1) << logtest::allLogged();
}

struct MulticastCase {
    // Becomes the suffix of the generated test's name, so it has to be unique and made of letters,
    // digits or underscores, as googletest asks of parameter names.
    const char *name;
    // The cases use -1 for no address at all, 1 for IPv4 and 2 for IPv6.
    int32_t kind;
    // Sixteen bytes for both families. An IPv4 address sits in the last four, with the twelve
    // before it zero.
    uint8_t address[16];
    bool accepted;
};

class ReaderMulticastTest : public PsServiceEntityTest, public ::testing::WithParamInterface<MulticastCase> {};

TEST_P(ReaderMulticastTest, onlyMulticastAddressesAreAccepted)
{
    const MulticastCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_NE(sub, nullptr);
    PRESPsEndpointSettings settings;
    memset(&settings, 0, sizeof(settings));
    // The other settings stay zero, so the address is the only thing that can make the service
    // refuse this reader.
    settings.multicastKind = c.kind;
    memcpy(settings.multicastAddress, c.address, 16);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    void *reader = endpoint(sub, 0x04, &settings, &reason);
    // Both outcomes go through this one comparison: a reader has to exist exactly when the case
    // says so. The checks after it then ask that a refused reader has left neither a record nor a
    // raised count.
    EXPECT_EQ(reader != nullptr, c.accepted) << logtest::allLogged();
    if (!c.accepted) {
        EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
        EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_READER), 0);
        EXPECT_EQ(service_->core.localUserReaderCount, 0);
    }
}

// IPv4 multicast has a first byte from 224 to 239. The values 224 and 239 are taken while 240, one
// above, and the loopback value 0x7F are not. With 0xFF in bytes 10 and 11 an address ending in
// 239 is refused too, since the bytes before an IPv4 address are expected to be zero. IPv6
// multicast starts with 0xFF, so 0xFE is turned down. In the first case the address bytes are not
// multicast, but kind -1 means they are not looked at.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ReaderMulticastTest,
    ::testing::Values(MulticastCase{"none", -1, {0x7F}, true},
                      MulticastCase{"v4mapped239", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 239, 255, 0, 1}, true},
                      MulticastCase{"v4mapped224", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 224, 0, 0, 0}, true},
                      MulticastCase{"v4loopback", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0, 1}, false},
                      MulticastCase{"v4above", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 240, 0, 0, 1}, false},
                      MulticastCase{"v4notmapped", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 239, 0, 0, 1}, false},
                      MulticastCase{"v6multicast", 2, {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true},
                      MulticastCase{"v6unicast", 2, {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false}),
    [](const ::testing::TestParamInfo<MulticastCase> &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(PsServiceEntityTest, enablingNeedsAnEnabledGroupAndHandsTheGroupPresentationOn)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The inner braces are the presentation: scope 1, coherent access 1, then 0 and 1. The next
    // value is groupSettingA, set to 0 so that enabling the group leaves the reader waiting. The
    // last is groupSettingB.
    const PRESPsGroupSettings settings = {{1, 1, 0, 1}, 0, 0};
    PRESPsReaderGroup *sub = subscriber(&settings);
    ASSERT_NE(sub, nullptr);
    auto *reader = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    logtest::clearCaptured();
    // Refused before the enable step is reached, which is why calls is still empty. The reader
    // stays as it was and can be enabled once its group is.
    EXPECT_EQ(PRESPsService_enableLocalEndpoint(service_, &reason, reader, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("group enabled")) << logtest::allLogged();
    EXPECT_TRUE(RecordingSteps::calls.empty());
    ASSERT_EQ(PRESPsService_enableGroup(service_, &reason, sub, worker_), 1);
    EXPECT_TRUE(RecordingSteps::calls.empty()) << "groupSettingA 0: the readers are not enabled with the group";
    EXPECT_EQ(PRESPsService_enableLocalEndpoint(service_, &reason, reader, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(reader->state, PRES_PS_ENTITY_STATE_ENABLED);
    ASSERT_EQ(RecordingSteps::calls.size(), 1u);
    EXPECT_EQ(RecordingSteps::calls[0], "enable reader");
    // The step is handed the presentation of the group, since the endpoint was made without
    // settings of its own. These are the values given to subscriber() above.
    EXPECT_EQ(RecordingSteps::lastPresentation.accessScope, 1);
    EXPECT_EQ(RecordingSteps::lastPresentation.coherentAccess, 1);
    EXPECT_EQ(PRESPsService_enableLocalEndpoint(service_, &reason, reader, worker_), 1) << "twice: no harm";
}

TEST_F(PsServiceEntityTest, anEnabledGroupWithSettingAEnablesItsWaitingEndpoints)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Made without settings, so groupSettingA has its default of 1, in contrast to the test before
    // this one.
    PRESPsWriterGroup *pub = publisher();
    ASSERT_NE(pub, nullptr);
    auto *w1 = static_cast<PRESPsWriter *>(endpoint(pub, 0x02));
    auto *w2 = static_cast<PRESPsWriter *>(endpoint(pub, 0x03));
    ASSERT_TRUE(w1 != nullptr && w2 != nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, pub, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(w1->state, PRES_PS_ENTITY_STATE_ENABLED);
    EXPECT_EQ(w2->state, PRES_PS_ENTITY_STATE_ENABLED);
    // One call of the enable step for each waiting writer, made from inside the enabling of the
    // group.
    EXPECT_EQ(RecordingSteps::calls.size(), 2u);
}

TEST_F(PsServiceEntityTest, destructionPreparesTheWriterHistoryFirstAndAFailedPreparationKeepsTheWriter)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    auto *writer = static_cast<PRESPsWriter *>(endpoint(pub, 0x02));
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    RecordingSteps::refusePreDelete = true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, writer, worker_), 0);
    // The list ends after preDelete: a refused preparation stops the destruction before the
    // destroy step, so the row is untouched and the same writer can be destroyed later.
    EXPECT_EQ(RecordingSteps::calls, std::vector<std::string>{"preDelete"});
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER), 1);
    RecordingSteps::refusePreDelete = false;
    RecordingSteps::calls.clear();
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, writer, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(RecordingSteps::calls, (std::vector<std::string>{"preDelete", "destroy writer"}));
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER), 0);
    /* Its record is gone: a second destruction fails at the reference. */
    logtest::clearCaptured();
    // Passing the old handle again is possible here because a removed row keeps its memory until
    // cleanup() has run. The reference in the handle no longer leads to a record, and that is what
    // the service reports.
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, writer, worker_), 0);
    EXPECT_TRUE(logtest::logged("pres psWriter")) << logtest::allLogged();
}

/* ---- Walks and lookups ------------------------------------------------------------------------------ */

TEST_F(PsServiceEntityTest, walksAndLookupsSkipDestroyedEndpointsAndVisitEveryLiveOne)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReaderGroup *sub = subscriber();
    PRESPsReaderGroup *other = subscriber();
    ASSERT_TRUE(sub != nullptr && other != nullptr);
    std::vector<PRESPsReader *> readers;
    for (int i = 0; i < 5; ++i) {
        auto *r = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
        ASSERT_NE(r, nullptr) << logtest::allLogged();
        readers.push_back(r);
    }
    /* Two in the middle are being destroyed. */
    readers[1]->state = 2;
    // Just the states are changed; the five records are still in the table. The walks and lookups
    // below can therefore not rely on a record being absent and have to look at its state. The
    // value 2 and the destroyed state must both be skipped.
    readers[3]->state = PRES_PS_ENTITY_STATE_DESTROYED;

    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // The iterator is a cursor that the caller has to finish, as happens after the loop. Leaving
    // it open would keep the table in use for the calls that follow.
    VRAKCursor *it = PRESPsService_getLocalReaderIterator(service_, &reason, worker_);
    ASSERT_NE(it, nullptr);
    std::vector<PRESPsReader *> seen;
    // Set to -1, a value the walk does not hand out for a flag, so the 0 expected for anonymous
    // shows that it has been written.
    int32_t anonymous = -1, reliable = -1;
    // Null ends the loop both at the end of the table and on an error. The reason checked
    // afterwards tells the two apart, so a walk that broke off early cannot pass as a short table.
    while (PRESPsReader *r = PRESLocalReaderIterator_getNextLocalReader(it, &reason, &anonymous, &reliable, worker_)) {
        seen.push_back(r);
        EXPECT_EQ(anonymous, 0);
    }
    EXPECT_EQ(reason, PRES_RETURN_OK) << "the end of the table";
    VRAKCursor_finish(it);
    EXPECT_EQ(seen.size(), 3u);
    // Looks for each live reader by itself because the walk promises no order. With the size of 3
    // checked before, this also rules out a reader seen twice.
    for (int i : {0, 2, 4}) EXPECT_NE(std::find(seen.begin(), seen.end(), readers[i]), seen.end()) << i;

    EXPECT_EQ(PRESPsService_findLocalReaderByObjectId(service_, readers[4]->guid.objectId, worker_), readers[4]);
    EXPECT_EQ(PRESPsService_findLocalReaderByObjectId(service_, readers[3]->guid.objectId, worker_), nullptr);
    EXPECT_EQ(PRESPsService_lookupEntity(service_, nullptr, &readers[2]->guid, worker_), readers[2]);
    EXPECT_EQ(PRESPsService_lookupEntity(service_, nullptr, &readers[1]->guid, worker_), nullptr);
    // The lookup through a group takes the full GUID and also asks that the endpoint belong to
    // that group: the same GUID asked of the other subscriber gives null.
    EXPECT_EQ(PRESPsService_lookupEndpointByGuidFromGroup(service_, sub, &readers[4]->guid, worker_), readers[4]);
    EXPECT_EQ(PRESPsService_lookupEndpointByGuidFromGroup(service_, other, &readers[4]->guid, worker_), nullptr);
    EXPECT_EQ(PRESPsService_lookupEndpointFromGroup(service_, sub, "T", worker_), readers[0]);
    EXPECT_EQ(PRESPsService_lookupEndpointFromGroup(service_, other, "T", worker_), nullptr);
    EXPECT_EQ(PRESPsService_lookupEndpointFromGroup(service_, sub, "unknown", worker_), nullptr);
    // Readers 0 and 1 are now both marked, so the lookup by topic name has to pass over two
    // records before it reaches reader 2. Before this line it stopped at reader 0.
    readers[0]->state = 2;
    EXPECT_EQ(PRESPsService_lookupEndpointFromGroup(service_, sub, "T", worker_), readers[2]);

    /* Group iteration under the service's area, one kind byte. */
    ASSERT_EQ(PRESPsService_lockAllGroups(service_, nullptr, worker_), 1);
    // The order is lock, iterate, finish the cursor, unlock. The cursor is finished while the lock
    // is still held, so the groups cannot change under an open walk. The kind byte handed to
    // getNextGroup picks subscribers, and both of them are counted although one has no readers.
    VRAKCursor *groups = PRESPsService_getIterator(service_, &reason, PRES_PS_GROUP_KIND_SUBSCRIBER, worker_);
    ASSERT_NE(groups, nullptr);
    int32_t groupCount = 0;
    while (PRESPsService_getNextGroup(service_, &reason, groups, 0x09, worker_) != nullptr) ++groupCount;
    VRAKCursor_finish(groups);
    EXPECT_EQ(PRESPsService_unlockAllGroups(service_, nullptr, worker_), 1);
    EXPECT_EQ(groupCount, 2);
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_getIterator(service_, &reason, 3, worker_), nullptr);
    EXPECT_TRUE(logtest::logged("!precondition"));

    // Back to the created state, so that TearDown meets these readers as ordinary ones. Left
    // marked, they would be skipped as if already destroyed while their records still stood in the
    // table.
    for (PRESPsReader *r : readers) r->state = 0;
}

TEST_F(PsServiceEntityTest, destroyAllEntitiesTakesDownGroupsWithTheirEndpoints)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_NE(endpoint(pub, 0x02), nullptr);
    ASSERT_NE(endpoint(sub, 0x04), nullptr);
    // The last value is groupSettingB, the one that exempts a group from destroyAllEntities.
    const PRESPsGroupSettings kept = {{0, 0, 0, 1}, 1, 1};
    PRESPsWriterGroup *keptGroup = publisher(0x08, &kept);
    ASSERT_NE(keptGroup, nullptr);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // Succeeds although one group stays: a group that is kept on purpose is not counted as a
    // failure.
    EXPECT_EQ(PRESPsService_destroyAllEntities(service_, &reason, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER), 0);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_READER), 0);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER_GROUP), 1) << "groupSettingB keeps a group";
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_READER_GROUP), 0);
    EXPECT_EQ(service_->core.localUserWriterCount + service_->core.localUserReaderCount, 0);
    // The setting shields the group from the sweep only. Asked for by name, its destruction goes
    // through.
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, keptGroup, worker_), 1);
}

TEST_F(PsServiceEntityTest, everyFailedAllocationInCreationAndDestructionLeavesCountsAndTablesAsBefore)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The body is run again and again with failing allocations until it returns true. Each run has
    // to leave the service as it found it, because the next one starts from there and checks for
    // empty tables and zero counts.
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESPsWriterGroup *pub = publisher();
        if (pub == nullptr) {
            EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER_GROUP), 0);
            EXPECT_EQ(service_->core.userPublisherCount, 0);
            return false;
        }
        void *writer = endpoint(pub, 0x02);
        if (writer == nullptr) {
            EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER), 0);
            EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_TOPIC_WRITER), 0);
            EXPECT_EQ(service_->core.localUserWriterCount, 0);
        } else {
            // The allocation that fails may well be one inside the destruction, so it is repeated
            // until it succeeds. That can only end if a failed destruction leaves the writer whole
            // and able to be destroyed again, which is part of what is tested.
            while (!PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_)) {}
        }
        while (!PRESPsService_destroyGroup(service_, nullptr, pub, worker_)) {}
        EXPECT_EQ(service_->core.userPublisherCount, 0);
        EXPECT_EQ(service_->core.localUserWriterCount, 0);
        // A run in which the publisher was made but its writer was not still counts as a failed
        // one, so the walk goes on past the allocations of the publisher into those of the writer.
        return writer != nullptr;
    });
    EXPECT_TRUE(r.completed);
}

/* A subscriber makes no ODBC connection group: its first durable reader
 * does (the reader enabling tests open a real source through it). */
TEST_F(PsServiceEntityTest, aSubscriberHasItsSampleIteratorKindButNoOdbcConnectionGroupYet)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const PRESPsGroupSettings ordered = {{PRES_PS_ACCESS_SCOPE_GROUP, 0, 1, 1}, 1, 0};
    PRESPsReaderGroup *sub = subscriber(&ordered);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    // The handle is a member of the row, so the row begins offsetof(…, handle) bytes before it.
    // The check that follows, that the row's group pointer leads back to the handle, confirms the
    // arithmetic before more of the row is read.
    auto *row = reinterpret_cast<PRESPsServiceReaderGroupRW *>(reinterpret_cast<char *>(sub) -
                                                               offsetof(PRESPsServiceReaderGroupRW, handle));
    ASSERT_EQ(row->group, sub);
    EXPECT_EQ(row->odbcConnectionGroup, nullptr);
    EXPECT_NE(row->sampleIteratorKind, nullptr) << "GROUP access scope: a per-worker sample iterator kind";
    // With GROUP scope the handle points at the list inside its own row. The plain subscriber
    // below has a null pointer there, so code that uses the list has to test it first.
    EXPECT_EQ(sub->sampleList, &row->sampleList);
    /* TOPIC scope: no iterator kind. */
    PRESPsReaderGroup *plain = subscriber();
    ASSERT_NE(plain, nullptr);
    auto *plainRow = reinterpret_cast<PRESPsServiceReaderGroupRW *>(reinterpret_cast<char *>(plain) -
                                                                    offsetof(PRESPsServiceReaderGroupRW, handle));
    EXPECT_EQ(plainRow->sampleIteratorKind, nullptr);
    EXPECT_EQ(plain->sampleList, nullptr);
    EXPECT_EQ(PRESPsService_destroyGroup(service_, nullptr, sub, worker_), 1) << logtest::allLogged();
}

TEST_F(PsServiceEntityTest, withSecurityDestructionRemovesThePendingMatchesOfThatEndpointOnly)
{
    // Raised only while start() builds the service and lowered right after. The service is made as
    // if the security plugins were loaded, while the creation of the subscriber and its readers
    // sees the participant without them.
    participant_->property.securityPluginsLoaded = 1;
    ASSERT_NO_FATAL_FAILURE(start());
    participant_->property.securityPluginsLoaded = 0;
    PRESPsReaderGroup *sub = subscriber();
    auto *reader = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
    auto *kept = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
    ASSERT_TRUE(reader != nullptr && kept != nullptr) << logtest::allLogged();
    const int32_t table = PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING;
    // Puts a pending match into the table by hand. Its key is the remote GUID plus the object id
    // of the local reader. The table is locked before the record is asserted, and finishing the
    // cursor ends the access. A failed assert leaves just the lambda, so the count of three
    // checked afterwards is what confirms the setup.
    auto addPending = [&](uint32_t remoteObjectId, uint32_t localObjectId) {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_));
        const PRESPsServiceMatchingKey key = {{7, 8, 9, remoteObjectId}, localObjectId};
        VRAKWeakReference ref;
        EXPECT_EQ(VRAKCursor_lockTable(cursor, nullptr), 1);
        EXPECT_EQ(VRAKCursor_assertRecord(cursor, nullptr, nullptr, &ref, &key, nullptr), 1);
        VRAKCursor_finish(cursor);
    };
    addPending(0x102, reader->guid.objectId);
    addPending(0x202, reader->guid.objectId);
    // This one shares the remote endpoint 0x102 with the first match and differs only in the local
    // id. A removal that went by the remote endpoint would take it as well, and the count at the
    // end would be 0 instead of 1.
    addPending(0x102, kept->guid.objectId);
    ASSERT_EQ(tableRecords(table), 3);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(tableRecords(table), 1);
    EXPECT_EQ(RecordingSteps::calls, std::vector<std::string>{"destroy reader"}) << "no history for a reader";
}

TEST_F(PsServiceEntityTest, aListenerOnAnEnabledGroupIsReportedThroughAnEventAndReachesItsEndpoints)
{
    // The real event generator stays in place, so the report of the new listener is really posted
    // and may run on the facade's thread while the test goes on.
    ASSERT_NO_FATAL_FAILURE(start(true));
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_NE(sub, nullptr);
    auto *reader = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
    ASSERT_NE(reader, nullptr);
    // The default settings enable the waiting reader together with the group, so the listener set
    // below meets an enabled endpoint.
    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, sub, worker_), 1);
    int listener = 0;
    logtest::clearCaptured();
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    /* Mask 0: nothing to report. */
    EXPECT_EQ(PRESPsService_setGroupListener(service_, &reason, sub, &listener, 0, worker_), 1);
    EXPECT_EQ(PRESPsService_setGroupListener(service_, &reason, sub, &listener, 0x4, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    /* What the event delivers: PsStatusNotification_test.cpp. */
    auto *row = reinterpret_cast<PRESPsServiceReaderRW *>(reinterpret_cast<char *>(reader) -
                                                          offsetof(PRESPsServiceReaderRW, handle));
    // The reader's row holds the group's listener and mask itself. Both are in place as soon as
    // the setter returns, so the test reads them without waiting for the event.
    EXPECT_EQ(row->groupListener, reinterpret_cast<PRESPsReaderListener *>(&listener));
    EXPECT_EQ(row->groupListenerMask, 0x4);
}

TEST_F(PsServiceEntityTest, aGroupPropertyChangesFullyBeforeEnablingAndOnlyInSettingAAfter)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    ASSERT_NE(pub, nullptr);
    PRESPsGroupSettings read;
    ASSERT_EQ(PRESPsService_getGroupProperty(service_, &read, pub, worker_), 1);
    EXPECT_EQ(read.presentation.fourth, 1) << "the default property";
    EXPECT_EQ(read.groupSettingA, 1);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // Differs from the default in the presentation and in groupSettingA, which is allowed while
    // the group is only created. The memcmp below covers the presentation and both settings at
    // once.
    const PRESPsGroupSettings changed = {{1, 1, 1, 1}, 0, 0};
    EXPECT_EQ(PRESPsService_setGroupProperty(service_, &reason, pub, &changed, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    ASSERT_EQ(PRESPsService_getGroupProperty(service_, &read, pub, worker_), 1);
    EXPECT_EQ(memcmp(&read, &changed, sizeof(read)), 0);
    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, pub, worker_), 1);
    // Only the scope differs from what is stored, 2 instead of 1. That is enough for an enabled
    // group to refuse the whole property.
    const PRESPsGroupSettings scope = {{2, 1, 1, 1}, 0, 0};
    EXPECT_EQ(PRESPsService_setGroupProperty(service_, &reason, pub, &scope, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_IMMUTABLE_POLICY);
    // The presentation matches the stored one and groupSettingA goes from 0 to 1, the one change
    // an enabled group takes. The property is read back to show that it has really been stored.
    const PRESPsGroupSettings settingA = {{1, 1, 1, 1}, 1, 0};
    EXPECT_EQ(PRESPsService_setGroupProperty(service_, &reason, pub, &settingA, worker_), 1);
    ASSERT_EQ(PRESPsService_getGroupProperty(service_, &read, pub, worker_), 1);
    EXPECT_EQ(memcmp(&read, &settingA, sizeof(read)), 0);
}

/* ---- Teardown: endpoint and group destruction, row finalizers ---------------------------------------- */

template <typename RW, typename Handle>
RW *rowOf(Handle *handle)
{
    // The handles given to callers are members inside a table row, so going back by the offset of
    // handle gives the row. Nothing checks that RW is the row type the handle belongs to; naming
    // the wrong one yields a pointer to unrelated memory.
    return reinterpret_cast<RW *>(reinterpret_cast<char *>(handle) - offsetof(RW, handle));
}

/* The creator's finalize hooks, counting the user objects they see. */
struct HookCounts {
    static inline std::vector<int> seen;
    // One function serves several hooks. The data pointer registered with each leads to an int
    // tag, and the tag recorded here tells which hook was called.
    static void reader(void *data, void *, VRAKWorker *) { seen.push_back(*static_cast<int *>(data)); }
};

/* The participant's config listener, counting re-announcements. */
struct AnnounceCounter {
    // Static, since the listener callback has no object of the test to count in. It keeps its
    // value between tests, so whoever uses it sets it to zero first.
    static inline int changed = 0;
    static int32_t onChanged(const PRESLocalParticipantConfigListener *, uint64_t *, const MIGRtpsGuid *,
                             const PRESParticipantProperty *, VRAKWorker *)
    {
        ++changed;
        return 1;
    }
};

/* An index in which every sample compares equal. */
static int32_t compareNothing(const PRESReaderQueueIndexSampleView *, const PRESReaderQueueIndexSampleView *,
                              void *) noexcept
{
    // As every pair compares equal, a zeroed sample view will do as the key of an index condition,
    // and the test needs no real sample.
    return 0;
}

// The parameter picks both the branch of the switch and the expected text in LOGGED, so the two
// have to be kept in the same order.
class ReaderRefusalTest : public PsServiceEntityTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReaderRefusalTest, aReaderWithConditionsOrTopicQueriesIsRefusedAndKeptWhole)
{
    static const char *const LOGGED[] = {"read conditions attached", "query conditions attached",
                                         "topic query attached", "index conditions attached"};
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, sub, worker_), 1);
    auto *reader = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, reader, worker_), 1);
    // The row is reached directly because the topic query list has to be filled by hand further
    // down.
    auto *rw = rowOf<PRESPsServiceReaderRW>(reader);
    PRESCondition *condition = nullptr;
    PRESPsIndexCondition *indexCondition = nullptr;
    PRESReaderQueueIndexSampleView everyKey;
    memset(&everyKey, 0, sizeof(everyKey));
    switch (GetParam()) {
    case 0: condition = PRESPsReader_createReadCondition(reader, -1, -1, -1, -1, worker_); break;
    case 1:
        condition = PRESPsReader_createQueryCondition(reader, -1, -1, -1, -1, "x", nullptr, 0,
                                                      PRES_QUERY_CONDITION_SPECIAL_TEST_FILTER_NAME, worker_);
        break;
    // No topic query is made; a size of 1 is enough for the service to see one attached. The size
    // goes back to 0 before the final destruction, which must not find an entry that does not
    // exist.
    case 2: rw->topicQueryList.size = 1; break;
    default:
        // A condition on an index names the index, so the index has to be created first and under
        // the same name.
        ASSERT_EQ(PRESPsReader_createIndex(reader, "by order", compareNothing, nullptr, worker_), 1);
        indexCondition = PRESPsReader_createIndexCondition(reader, "by order", &everyKey, -1, -1, -1, worker_);
        ASSERT_NE(indexCondition, nullptr) << logtest::allLogged();
        break;
    }
    if (GetParam() < 2) {
        ASSERT_NE(condition, nullptr) << logtest::allLogged();
    }
    // Taken after the setup, so that it serves as the base for both later checks: unchanged after
    // the refusal, and one less after the real destruction.
    const int32_t topicCount = localEndpointCount();
    RecordingSteps::calls.clear();
    logtest::clearCaptured();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // The refusal has to leave the reader complete: still enabled, with its record, its per-topic
    // record and its count. The list of calls shows the destroy step but no notice of deletion, so
    // discovery has not been told that a living reader is gone.
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, reader, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_PRECONDITION_NOT_MET);
    EXPECT_TRUE(logtest::logged(LOGGED[GetParam()])) << logtest::allLogged();
    EXPECT_EQ(reader->state, PRES_PS_ENTITY_STATE_ENABLED);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_READER), 1);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_TOPIC_READER), 1);
    EXPECT_EQ(localEndpointCount(), topicCount);
    EXPECT_EQ(service_->core.localUserReaderCount, 1);
    EXPECT_EQ(RecordingSteps::calls, std::vector<std::string>{"destroy reader"}) << "nobody told";
    if (condition != nullptr) {
        // Query conditions are deleted through the same call as read conditions, so cases 0 and 1
        // share this branch.
        EXPECT_EQ(PRESPsReader_deleteReadCondition(reader, condition, worker_), PRES_RETURN_OK);
    }
    if (indexCondition != nullptr) {
        // The index itself is left in place. Only the condition on it held the reader back, and
        // the destruction below succeeds with the index still there.
        EXPECT_EQ(PRESPsReader_deleteIndexCondition(reader, indexCondition, worker_), PRES_RETURN_OK);
    }
    rw->topicQueryList.size = 0;
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, reader, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_READER), 0);
    EXPECT_EQ(localEndpointCount(), topicCount - 1);
}

INSTANTIATE_TEST_SUITE_P(Attached, ReaderRefusalTest, ::testing::Values(0, 1, 2, 3));

TEST_F(PsServiceEntityTest, onlyAnEnabledEndpointIsHandedToDiscoveryWhenItsRowIsGone)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    // The group is enabled while it is empty. Its default settings would otherwise enable both
    // writers with it, and the test needs one that stays merely created.
    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, pub, worker_), 1);
    auto *created = static_cast<PRESPsWriter *>(endpoint(pub, 0x02));
    auto *enabled = static_cast<PRESPsWriter *>(endpoint(pub, 0x02));
    ASSERT_TRUE(created != nullptr && enabled != nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, enabled, worker_), 1);
    // Copied before the destruction, because the expected text is put together after the writer's
    // record has gone.
    const uint32_t enabledId = enabled->guid.objectId;
    const int32_t topicCount = localEndpointCount();
    RecordingSteps::calls.clear();
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, created, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, enabled, worker_), 1);
    char deleted[32];
    snprintf(deleted, sizeof(deleted), "deleted 0x%X", enabledId);
    // The writer that was never enabled ends with its destroy step. For the enabled one the notice
    // follows at the very end, after the row has gone; a notice sent earlier could announce the
    // loss of an endpoint whose destruction is then refused.
    EXPECT_EQ(RecordingSteps::calls,
              (std::vector<std::string>{"preDelete", "destroy writer", "preDelete", "destroy writer", deleted}));
    EXPECT_EQ(localEndpointCount(), topicCount - 2);
    EXPECT_EQ(service_->core.localUserWriterCount, 0);
}

TEST_F(PsServiceEntityTest, destructionRunsInsideItsActivityAndLeavesTheContextAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    void *writer = endpoint(pub, 0x02);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    ORXOsapiContextTss *tss = nullptr;
    // Makes the activity context of the calling thread. The recording destroy step reads the text
    // of this thread, so the entries the service makes have to end up in this same context.
    ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                      ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
              1);
    ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    ASSERT_NE(context, nullptr);
    ORXOsapiContext *savedWorkerContext = worker_->activityContext;
    // The worker is pointed at the context of the thread, so that what the service enters through
    // the worker is what the step can read. The old pointer is put back before the context is
    // finalized; otherwise the worker would keep pointing at a context that is gone.
    worker_->activityContext = context;
    const uint32_t depth = context->depth;
    RecordingSteps::lastActivity.clear();
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_NE(RecordingSteps::lastActivity.find("DESTROY LOCAL DW"), std::string::npos) << RecordingSteps::lastActivity;
    EXPECT_NE(RecordingSteps::lastActivity.find("Domain="), std::string::npos) << RecordingSteps::lastActivity;
    // An activity entered and not left again would show here as a greater depth, and later
    // messages of the same thread would carry it along.
    EXPECT_EQ(context->depth, depth);
    worker_->activityContext = savedWorkerContext;
    ORXOsapiContextSupport_finalizeContextTss();
}

TEST_F(PsServiceEntityTest, aFailureAfterTheRowIsGoneStillLowersTheCountsAndTellsDiscovery)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, sub, worker_), 1);
    auto *reader = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, reader, worker_), 1);
    // Read now, because the reader and its row are gone by the time the expected notice is built.
    const uint32_t id = reader->guid.objectId;
    /* A semaphore that cannot be given: the last step of a reader's
     * teardown fails. */
    ORXOsapiSemaphore broken;
    // Not a semaphore at all, just bytes of 0xFF, so giving it fails. It stands in the row as the
    // one a waiting thread would sleep on, which the teardown gives near its end, when the row has
    // already been removed.
    memset(&broken, 0xFF, sizeof(broken));
    rowOf<PRESPsServiceReaderRW>(reader)->historicalDataSemaphore = &broken;
    const int32_t topicCount = localEndpointCount();
    RecordingSteps::calls.clear();
    logtest::clearCaptured();
    // The result is 0 although the reader is gone. A caller cannot take a failure to mean that the
    // endpoint still exists; the checks below show the table empty, the counts lowered and
    // discovery told.
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 0);
    EXPECT_TRUE(logtest::logged("!give semaphore")) << logtest::allLogged();
    char deleted[32];
    snprintf(deleted, sizeof(deleted), "deleted 0x%X", id);
    EXPECT_EQ(RecordingSteps::calls, (std::vector<std::string>{"destroy reader", deleted}));
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_READER), 0);
    EXPECT_EQ(localEndpointCount(), topicCount - 1);
    EXPECT_EQ(service_->core.localUserReaderCount, 0);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, sub, worker_), 1) << "its group may go: no endpoint left";
}

TEST_F(PsServiceEntityTest, aThreadWaitingForHistoricalDataWakesWhenItsReaderIsDestroyed)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReaderGroup *sub = subscriber();
    auto *reader = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
    ASSERT_NE(reader, nullptr);
    ORXOsapiSemaphore *semaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    ASSERT_NE(semaphore, nullptr);
    // The row is only lent this semaphore. Destroying the reader gives it and does not delete it,
    // so the test deletes it itself, after the waiter has been joined.
    rowOf<PRESPsServiceReaderRW>(reader)->historicalDataSemaphore = semaphore;
    std::atomic<int32_t> woken{0};
    std::thread waiter([&] {
        // A limit of 30 seconds turns a missing wake-up into a failed check instead of a test that
        // hangs.
        const ORXNtpTime limit = {30, 0};
        // 1 stands for woken and -1 for a wait that ended otherwise, so 0 would mean the thread
        // had not got this far. It does not matter whether the reader is destroyed before the
        // thread begins to wait: a binary semaphore that has been given stays given until it is
        // taken.
        woken = ORXOsapiSemaphore_take(semaphore, &limit) == ORX_OSAPI_SEMAPHORE_STATUS_OK ? 1 : -1;
    });
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1)
        << logtest::allLogged();
    waiter.join();
    EXPECT_EQ(woken, 1);
    ORXOsapiSemaphore_delete(semaphore);
}

TEST_F(PsServiceEntityTest, aVendorBuiltinEndpointAloneReannouncesTheParticipantOnceAndWithItsGroupNot)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESLocalParticipantConfigListener listener;
    // Zeroed, so the only callback set is the one the test counts.
    memset(&listener, 0, sizeof(listener));
    listener.onAfterLocalParticipantPropertyChanged = AnnounceCounter::onChanged;
    participant_->localParticipantConfigListener = &listener;
    AnnounceCounter::changed = 0;
    PRESPsWriterGroup *pub = publisher(0xC8);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    // A writer with the kind byte 0x83 in a group with the kind byte 0xC8. Its destruction by
    // itself changes what the participant has announced, so exactly one re-announcement is
    // expected.
    void *alone = endpoint(pub, 0x183);
    ASSERT_NE(alone, nullptr) << logtest::allLogged();
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, alone, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(AnnounceCounter::changed, 1);
    ASSERT_NE(endpoint(pub, 0x183), nullptr);
    ASSERT_NE(endpoint(pub, 0x02), nullptr);
    // The group holds two writers now, one of them of the announced kind. Emptying a group this
    // way must not announce for each endpoint, so the counter stays at 1.
    EXPECT_EQ(PRESPsService_destroyAllLocalEndpointsInGroup(service_, nullptr, pub, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(AnnounceCounter::changed, 1) << "a group going whole is announced by its own destruction";
    // The listener lives on this test's stack, and TearDown still works with the participant after
    // the test body has returned.
    participant_->localParticipantConfigListener = nullptr;
}

TEST_F(PsServiceEntityTest, destroyingAllEndpointsOfAGroupGoesOnPastOneThatIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReaderGroup *sub = subscriber();
    PRESPsReader *readers[3];
    for (PRESPsReader *&r : readers) {
        r = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
        ASSERT_NE(r, nullptr);
    }
    // Makes the middle reader look as if it had a topic query, for which its destruction is
    // refused. With it in the middle, the test sees whether the walk goes on to the third.
    rowOf<PRESPsServiceReaderRW>(readers[1])->topicQueryList.size = 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsService_destroyAllLocalEndpointsInGroup(service_, &reason, sub, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_PRECONDITION_NOT_MET);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_READER), 1) << "the first and the third are gone";
    // The refused reader is back in the state it had before, so the second call can destroy it
    // once the list is empty again.
    EXPECT_EQ(readers[1]->state, 0);
    rowOf<PRESPsServiceReaderRW>(readers[1])->topicQueryList.size = 0;
    EXPECT_EQ(PRESPsService_destroyAllLocalEndpointsInGroup(service_, &reason, sub, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
}

TEST_F(PsServiceEntityTest, enablingAGroupEnablesEveryEndpointItCanAndReportsTheOneThatFailed)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReaderGroup *sub = subscriber();
    PRESPsReader *readers[3];
    for (PRESPsReader *&r : readers) {
        r = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
        ASSERT_NE(r, nullptr);
    }
    // The middle reader again, so that one enabling succeeds before the failure and one has to be
    // tried after it.
    RecordingSteps::refuseEnableId = readers[1]->guid.objectId;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsService_enableGroup(service_, &reason, sub, worker_), 0);
    EXPECT_EQ(readers[0]->state, PRES_PS_ENTITY_STATE_ENABLED);
    // A failed enabling leaves the reader in its created state. As the group itself has been
    // enabled, the reader can later be enabled alone, which the last line does once the refusal is
    // lifted.
    EXPECT_EQ(readers[1]->state, 0);
    EXPECT_EQ(readers[2]->state, PRES_PS_ENTITY_STATE_ENABLED);
    EXPECT_EQ(sub->state, PRES_PS_ENTITY_STATE_ENABLED) << "the group stays enabled";
    RecordingSteps::refuseEnableId = 0;
    EXPECT_EQ(PRESPsService_enableLocalEndpoint(service_, &reason, readers[1], worker_), 1);
}

/* ---- Group destruction and its event threads ---- */

/* An event that holds its thread until released. */
struct HeldEvent {
    // Set by the event thread when the handler has begun. The test waits for it, so that it stops
    // the thread while it is really busy and not before it has started.
    static inline std::atomic<int32_t> entered{0};
    // The test sets this to let the handler return. Both flags are static and keep their values,
    // so the test resets them before it posts the event.
    static inline std::atomic<int32_t> release{0};
    static int32_t onEvent(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *, const ORXNtpTime *,
                           const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *)
    {
        entered = 1;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
};

// Adds event threads made by hand, which are placed in a publisher's row as if writers had asked
// for them. From then on the publisher's destruction has to stop them and take them out of the
// row.
class GroupEventThreadTest : public PsServiceEntityTest {
protected:
    PRESEventThread *newEventThread()
    {
        PRESEventThread *et = nullptr;
        ORXOsapiHeap_allocateStructure(&et, struct PRESEventThread);
        if (et == nullptr) return nullptr;
        ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
        // Limits the sleep of the thread to 5 ms, which keeps the tests short when they ask it to
        // stop.
        ORXNtpTime_packFromMillisec(&property.maximumSleep, 5);
        if (!PRESEventThread_initializeWithFacade(et, "tstGEvt", factory_, nullptr, clock_, nullptr, &property,
                                                  HeldEvent::onEvent, nullptr, 0, worker_)) {
            // The structure is freed here when the thread could not be set up, so the caller gets
            // either an initialized thread or null and has nothing to release in the second case.
            ORXOsapiHeap_freeStructure(et);
            return nullptr;
        }
        return et;
    }
    PRESPsServiceWriterGroupRW *row(PRESPsWriterGroup *group) { return rowOf<PRESPsServiceWriterGroupRW>(group); }
};

TEST_F(GroupEventThreadTest, aPublisherWithWritersKeepsItsEventThreadsAndOneWithoutReleasesThem)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    void *writer = endpoint(pub, 0x02);
    ASSERT_NE(writer, nullptr);
    row(pub)->batchEventThread = newEventThread();
    row(pub)->topicQueryEventThread = newEventThread();
    ASSERT_TRUE(row(pub)->batchEventThread != nullptr && row(pub)->topicQueryEventThread != nullptr);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // The refusal has to come before the threads are touched. Were they stopped first, the writer
    // that made the service refuse would be left without the threads it depends on.
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, pub, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_NE(row(pub)->batchEventThread, nullptr) << "its writer still needs them";
    EXPECT_NE(row(pub)->batchEventThread->generator, nullptr);
    EXPECT_NE(row(pub)->topicQueryEventThread, nullptr);
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    // The row pointer is taken before the destruction and read after it. The removed row keeps its
    // memory until cleanup() runs, so the test can still see that both thread pointers have been
    // cleared.
    PRESPsServiceWriterGroupRW *rw = row(pub);
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, pub, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(rw->batchEventThread, nullptr);
    EXPECT_EQ(rw->topicQueryEventThread, nullptr);
    EXPECT_EQ(service_->core.stoppingEventThreads, nullptr);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER_GROUP), 0);
}

TEST_F(GroupEventThreadTest, anEventThreadThatDoesNotStopInTimeOutlivesItsGroupUntilItHasStopped)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    PRESEventThread *et = newEventThread();
    ASSERT_NE(et, nullptr);
    HeldEvent::entered = 0;
    HeldEvent::release = 0;
    // Zero as the time makes the event due at once, so that the thread enters the handler without
    // delay.
    const ORXNtpTime zero = {0, 0};
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    ASSERT_EQ(ORXEventGenerator_postEvent(&et->generator->parent, &zero, &zero, &et->listener, &cookie, 0, nullptr), 1)
        << logtest::allLogged();
    // Waits until the handler is running. Otherwise the thread might see the stop request before
    // the event and end in time, and the timeout would not happen.
    ASSERT_TRUE(testsupport::pollUntil([] { return HeldEvent::entered.load() == 1; }));
    row(pub)->batchEventThread = et;
    // 50 ms is all the destruction waits here, while the handler holds its thread until release is
    // set further down. The timeout is therefore certain and the test stays short.
    ORXNtpTime_packFromMillisec(&service_->core.groupEventThreadStopTimeout, 50);
    logtest::clearCaptured();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, pub, worker_), 1) << "the group goes anyway";
    EXPECT_TRUE(logtest::logged("wait for shutdown timed out")) << logtest::allLogged();
    // The destruction goes through, but the thread's record moves to the service's list of
    // stopping threads. Its structure must outlive the group, as the thread is still using it.
    ASSERT_NE(service_->core.stoppingEventThreads, nullptr) << "the thread's record is kept";
    EXPECT_NE(et->generator, nullptr) << "not finalized under a running thread";
    // With 0 the call takes what has stopped and returns at once. With 1, further down, it waits
    // for the threads to end, so release must be set before that call or the wait would have
    // nothing to end it.
    PRESPsService_reapStoppedEventThreads(service_, 0);
    EXPECT_NE(service_->core.stoppingEventThreads, nullptr) << "still running";
    HeldEvent::release = 1;
    PRESPsService_reapStoppedEventThreads(service_, 1);
    EXPECT_EQ(service_->core.stoppingEventThreads, nullptr);
}

TEST_F(GroupEventThreadTest, aPublisherMarkedDestroyedForItsThreadWaitTakesNoNewWriter)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    ASSERT_NE(pub, nullptr);
    pub->state = PRES_PS_ENTITY_STATE_DESTROYED; /* as during the wait */
    logtest::clearCaptured();
    // While a group waits for its threads its record is still in the table. The creation has to
    // look at the state, or a writer could join a publisher that is about to disappear.
    EXPECT_EQ(endpoint(pub, 0x02), nullptr);
    EXPECT_TRUE(logtest::logged("pres psWriterGroup")) << logtest::allLogged();
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER), 0);
    EXPECT_EQ(service_->core.localUserWriterCount, 0);
    // Undone so that TearDown can destroy the publisher like any other.
    pub->state = 0;
}

/* ---- Shares of a publisher's event threads ---- */

std::atomic<int32_t> sharedThreadEvents{0};

int32_t countSharedThreadEvent(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *,
                               const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *)
{
    // Runs on the event thread while the test polls the value from its own, hence the atomic.
    ++sharedThreadEvents;
    return 0;
}

TEST_F(GroupEventThreadTest, writersShareOneThreadPerKindThatRunsEventsAndGoesWithItsPublisher)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    ASSERT_NE(pub, nullptr);
    PRESPsServiceWriterGroupRW *rw = row(pub);
    const MIGRtpsGuid writerGuid = {1, 2, 3, 0x102};
    ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
    ORXNtpTime_packFromMillisec(&property.maximumSleep, 5);
    // The request names the kind of thread, its property, the handler and the writer asking. The
    // later request for the other kind is a copy in which only the kind is changed.
    PRESPsWriterGroupEventThreadRequest batch = {PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH, &property,
                                                 countSharedThreadEvent, &writerGuid, 0};
    PRESEventThread *first = nullptr, *second = nullptr, *topicQuery = nullptr;
    ASSERT_EQ(PRESPsService_takeWriterGroupEventThreadShare(service_, rw, &batch, &first, worker_), 1)
        << logtest::allLogged();
    ASSERT_EQ(PRESPsService_takeWriterGroupEventThreadShare(service_, rw, &batch, &second, worker_), 1);
    EXPECT_EQ(first, second) << "one batch thread per publisher";
    EXPECT_EQ(rw->batchEventThread, first);
    // Two shares were taken, so the count is 2 while there is a single thread, which is also the
    // one stored in the row.
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(rw->topicQueryEventThread, nullptr) << "the other kind is made only when asked for";
    PRESPsWriterGroupEventThreadRequest query = batch;
    query.which = PRES_PS_WRITER_GROUP_EVENT_THREAD_TOPIC_QUERY;
    ASSERT_EQ(PRESPsService_takeWriterGroupEventThreadShare(service_, rw, &query, &topicQuery, worker_), 1);
    EXPECT_NE(topicQuery, first);

    sharedThreadEvents = 0;
    const ORXNtpTime zero = {0, 0};
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    // Posted to the batch thread's own generator. The counter reaching 1 proves that the thread
    // runs and calls the handler from the request.
    ASSERT_EQ(
        ORXEventGenerator_postEvent(&first->generator->parent, &zero, &zero, &first->listener, &cookie, 0, nullptr), 1);
    EXPECT_TRUE(testsupport::pollUntil([] { return sharedThreadEvents.load() == 1; })) << "the thread runs events";

    /* Shares given back leave the thread with its publisher. */
    PRESPsService_giveBackWriterGroupEventThreadShare(rw, PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH);
    PRESPsService_giveBackWriterGroupEventThreadShare(rw, PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH);
    // One more than was taken. The count went from 2 to 1 to 0, and this call has to leave it at
    // 0: a count of -1 would make the next share read as none.
    PRESPsService_giveBackWriterGroupEventThreadShare(rw, PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH);
    EXPECT_EQ(first->refCount, 0) << "never below none";
    EXPECT_NE(first->generator, nullptr);
    EXPECT_EQ(rw->batchEventThread, first);
    PRESEventThread *again = nullptr;
    // Taking a share after the count has fallen to 0 gives the same thread back. It was not
    // stopped when its last share was returned, so no second one is made.
    ASSERT_EQ(PRESPsService_takeWriterGroupEventThreadShare(service_, rw, &batch, &again, worker_), 1);
    EXPECT_EQ(again, first) << "a running thread without shares is taken again";

    PRESReturnCode_t reason = PRES_RETURN_OK;
    // One share of each kind is still out at this point. They do not hold the publisher back,
    // because its destruction goes by the writers in it and there are none. Both threads are
    // stopped with it and none is left on the stopping list.
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, pub, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(rw->batchEventThread, nullptr);
    EXPECT_EQ(rw->topicQueryEventThread, nullptr);
    EXPECT_EQ(service_->core.stoppingEventThreads, nullptr);
}

TEST_F(GroupEventThreadTest, aThreadThatCannotBeMadeLeavesThePublisherAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    ASSERT_NE(pub, nullptr);
    PRESPsServiceWriterGroupRW *rw = row(pub);
    // Neither a property nor a writer GUID is given, and the thread can be made without them.
    PRESPsWriterGroupEventThreadRequest request = {PRES_PS_WRITER_GROUP_EVENT_THREAD_TOPIC_QUERY, nullptr,
                                                   countSharedThreadEvent, nullptr, 0};
    allocwalk::Options options;
    // Each run may start a thread and end it again; the walk has to wait for such threads before
    // it judges what a run has left behind.
    options.waitForThreads = true;
    /* Failures in the new thread itself are the generator's to handle. */
    options.callingThreadOnly = true;
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            PRESEventThread *et = nullptr;
            // On failure both outputs have to be empty: the caller's pointer and the one in the
            // row. A half-made thread left in the row would be found by the next request and taken
            // for a running one.
            if (!PRESPsService_takeWriterGroupEventThreadShare(service_, rw, &request, &et, worker_)) {
                EXPECT_EQ(et, nullptr);
                EXPECT_EQ(rw->topicQueryEventThread, nullptr) << "nothing left behind";
                return false;
            }
            /* Stopped and freed by hand: the walk counts the take alone. */
            PRESEventThread_shutdown(et, worker_);
            // The shutdown only asks the thread to stop. The loop waits until its state is neither
            // running nor stop requested, since finalizing earlier would free what the thread
            // still uses. The state is written by the other thread, so it is read atomically with
            // acquire order.
            while (__atomic_load_n(&et->generator->state, __ATOMIC_ACQUIRE) ==
                       ORX_EVENT_ACTIVE_GENERATOR_STATE_RUNNING ||
                   __atomic_load_n(&et->generator->state, __ATOMIC_ACQUIRE) ==
                       ORX_EVENT_ACTIVE_GENERATOR_STATE_STOP_REQUESTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(PRESEventThread_finalize(et), 1);
            ORXOsapiHeap_freeStructure(et);
            // Cleared by hand because the structure has just been freed. Otherwise the next run,
            // or the publisher's destruction, would use a dangling pointer.
            rw->topicQueryEventThread = nullptr;
            return true;
        },
        options);
    EXPECT_TRUE(r.completed);
    PRESEventThread *et = nullptr;
    // No thread kind has this number. The request is refused, no thread is made, and the publisher
    // can still be destroyed afterwards.
    request.which = 7;
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_takeWriterGroupEventThreadShare(service_, rw, &request, &et, worker_), 0);
    EXPECT_EQ(et, nullptr);
    EXPECT_EQ(PRESPsService_destroyGroup(service_, nullptr, pub, worker_), 1) << logtest::allLogged();
}

TEST_F(PsServiceEntityTest, aSecondReaderOfATopicIsRefusedOnlyUnderOrderedGroupAccess)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // This setting and the next differ only in the access scope, GROUP against 1, and have the
    // same ordered access. Whatever makes the two subscribers behave differently below is
    // therefore the scope.
    const PRESPsGroupSettings orderedGroup = {{PRES_PS_ACCESS_SCOPE_GROUP, 0, 1, 1}, 1, 0};
    const PRESPsGroupSettings orderedTopic = {{1, 0, 1, 1}, 1, 0};
    PRESPsReaderGroup *strict = subscriber(&orderedGroup);
    PRESPsReaderGroup *loose = subscriber(&orderedTopic);
    ASSERT_TRUE(strict != nullptr && loose != nullptr) << logtest::allLogged();
    ASSERT_NE(endpoint(strict, 0x04), nullptr);
    logtest::clearCaptured();
    // The refusal is judged per topic inside the group. The count stays at 1, so the second reader
    // has left nothing, and the loose subscriber then takes two readers of that same topic.
    EXPECT_EQ(endpoint(strict, 0x04), nullptr);
    EXPECT_TRUE(logtest::logged("more than one reader for the same topic")) << logtest::allLogged();
    EXPECT_EQ(service_->core.localUserReaderCount, 1);
    ASSERT_NE(endpoint(loose, 0x04), nullptr);
    EXPECT_NE(endpoint(loose, 0x04), nullptr);
}

/* ---- Row finalizers ---- */

TEST_F(PsServiceEntityTest, aPropertyWithoutANameGivesTheRecordsNameBuffersBackToTheirPool)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    auto *writer = static_cast<PRESPsWriter *>(endpoint(pub, 0x02));
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    auto *rw = rowOf<PRESPsServiceWriterRW>(writer);
    // Writers take the buffers for their own name and role name from this pool too, although it is
    // called after the publisher name. Buffers put into the row by hand must come from it, as that
    // is where they are returned.
    VRAKFastBufferPool *pool = service_->core.writerGroupPublisherNamePool;
    ASSERT_NE(pool, nullptr);
    /* The record holds name buffers, as after a creation with a name. */
    auto *name = static_cast<char *>(VRAKFastBufferPool_getBuffer(pool));
    auto *role = static_cast<char *>(VRAKFastBufferPool_getBuffer(pool));
    ASSERT_TRUE(name != nullptr && role != nullptr);
    strcpy(name, "named");
    strcpy(role, "role");
    rw->settings.publicationName.name = name;
    rw->settings.publicationName.roleName = role;
    VRAKFastBufferPoolInfo before;
    // Taken after both buffers are out, so the expected difference is exactly the one buffer that
    // is given back.
    VRAKFastBufferPool_getInfo(pool, &before);

    PRESPsWriterProperty *property = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateStructure(&property, struct PRESPsWriterProperty));
    PRESPsSrWriterProperty_initialize(property);
    char keptRole[] = "kept";
    // A property with a role name but without a name. The copy has to treat the two separately:
    // return the buffer of the name, and reuse the one of the role.
    property->parameter.common.entityName.roleName = keptRole; /* the name alone goes */
    EXPECT_EQ(PRESPsServiceWriterRW_copyFromProperty(nullptr, rw, service_, property, nullptr, nullptr, 0, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(rw->settings.publicationName.name, nullptr);
    // The pointer is the same as before while the text has changed from "role" to "kept", so the
    // buffer was written over and not exchanged for another.
    EXPECT_EQ(rw->settings.publicationName.roleName, role) << "a buffer still used stays";
    EXPECT_STREQ(rw->settings.publicationName.roleName, "kept");
    VRAKFastBufferPoolInfo after;
    VRAKFastBufferPool_getInfo(pool, &after);
    EXPECT_EQ(after.buffersInUse, before.buffersInUse - 1) << "the dropped name buffer is back in its pool";
    ORXOsapiHeap_freeStructure(property);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyGroup(service_, nullptr, pub, worker_), 1);
}

TEST_F(PsServiceEntityTest, rowFinalizersCallTheCreatorsHooksOnlyWhereSetAndWithAUserObject)
{
    static int readerTag = 1, readerGroupTag = 3, writerGroupTag = 4;
    PRESPsServiceEntityFinalizeHooks hooks;
    // Zeroed, so the entry for writers stays null. The finalizer has to test for that before it
    // calls.
    memset(&hooks, 0, sizeof(hooks));
    hooks.hooks[PRES_PS_ENTITY_FINALIZE_HOOK_READER] = {HookCounts::reader, &readerTag};
    hooks.hooks[PRES_PS_ENTITY_FINALIZE_HOOK_READER_GROUP] = {HookCounts::reader, &readerGroupTag};
    hooks.hooks[PRES_PS_ENTITY_FINALIZE_HOOK_WRITER_GROUP] = {HookCounts::reader, &writerGroupTag};
    /* No writer hook: writers are finalized without a call. */
    description_.entityFinalizationCallbacks = &hooks;
    // A size other than zero gives the row a user object, and the hooks are called only for rows
    // that have one.
    description_.property.readerUserObject = {8, 8};
    description_.property.readerGroupUserObject = {8, 8};
    description_.property.writerGroupUserObject = {8, 8};
    ASSERT_NO_FATAL_FAILURE(start());
    HookCounts::seen.clear();
    PRESPsWriterGroup *pub = publisher();
    PRESPsReaderGroup *sub = subscriber();
    void *writer = endpoint(pub, 0x02);
    void *reader = endpoint(sub, 0x04);
    ASSERT_TRUE(writer != nullptr && reader != nullptr);
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1);
    ASSERT_EQ(PRESPsService_destroyGroup(service_, nullptr, pub, worker_), 1);
    ASSERT_EQ(PRESPsService_destroyGroup(service_, nullptr, sub, worker_), 1);
    EXPECT_TRUE(HookCounts::seen.empty()) << "nothing before the table frees the rows";
    // Removed rows are freed by cleanup(), and the finalizers run at that moment and not during
    // the destruction. It is called several times so that the rows of all four entities are
    // through.
    for (int i = 0; i < 4; ++i) cleanup();
    // The order in which tables free their rows is not part of what is tested, so the tags are
    // sorted. There is no 2 because writers have no hook here.
    std::sort(HookCounts::seen.begin(), HookCounts::seen.end());
    EXPECT_EQ(HookCounts::seen, (std::vector<int>{1, 3, 4}));
}

/* ---- Two threads, a thousand rounds ---- */

TEST_F(PsServiceEntityTest, createEnableDestroyRoundsOnTwoThreadsLeaveNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The recording steps append to a plain vector, and two threads doing that at once would be a
    // data race. The rounds therefore run without them.
    PRESPsService_setLocalEndpointSteps(nullptr);
    const int32_t topicCount = localEndpointCount();
    std::atomic<int32_t> failures{0};
    auto rounds = [&](bool publisherSide, VRAKWorker *worker) {
        for (int32_t i = 0; i < 1000; ++i) {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            // The two threads work on different tables for groups and endpoints but share the
            // service, the topic and its type, and that is where they can get in each other's way.
            void *group = PRESPsService_createGroup(service_, &reason, nullptr, publisherSide ? 0x08 : 0x09, nullptr,
                                                    nullptr, 0, nullptr, worker);
            void *endpoint = group == nullptr ? nullptr
                                              : PRESPsService_createLocalEndpoint(
                                                    service_, &reason, nullptr, group, &topic_->localTopicWR, &plugin_,
                                                    publisherSide ? 0x02 : 0x07, nullptr, nullptr, 0, 0, worker);
            if (!enableAndDestroy(group, endpoint, worker)) {
                // The thread stops at its first failure, so the log still shows what caused it and
                // is not buried under the failures that would follow from it.
                ++failures;
                return;
            }
        }
    };
    ASSERT_NO_FATAL_FAILURE(onTwoThreads(rounds));
    EXPECT_EQ(failures, 0) << logtest::allLogged();
    // Lets the tables free the rows of the thousand rounds before the counts are read.
    for (int i = 0; i < 4; ++i) cleanup();
    for (int32_t table :
         {PRES_PS_SERVICE_TABLE_WRITER, PRES_PS_SERVICE_TABLE_READER, PRES_PS_SERVICE_TABLE_WRITER_GROUP,
          PRES_PS_SERVICE_TABLE_READER_GROUP, PRES_PS_SERVICE_TABLE_TOPIC_WRITER, PRES_PS_SERVICE_TABLE_TOPIC_READER}) {
        EXPECT_EQ(tableRecords(table), 0) << "table " << table;
    }
    EXPECT_EQ(localEndpointCount(), topicCount);
    EXPECT_EQ(service_->core.localUserWriterCount + service_->core.localUserReaderCount, 0);
    EXPECT_EQ(service_->core.userPublisherCount + service_->core.userSubscriberCount, 0);
}

TEST_F(PsServiceEntityTest, aReaderWithOutstandingLoansIsRefusedAndKeptWhole)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsReaderGroup *sub = subscriber();
    auto *reader = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
    ASSERT_NE(reader, nullptr);
    /* Only the loan count of the queue is read before the refusal. */
    PRESPsReaderQueue *queue = nullptr;
    ORXOsapiHeap_allocateStructure(&queue, struct PRESPsReaderQueue);
    ASSERT_NE(queue, nullptr);
    // One loan is enough for the refusal. The rest of the queue is not set up, so nothing else may
    // use it.
    queue->outstandingLoanCount = 1;
    auto *rw = rowOf<PRESPsServiceReaderRW>(reader);
    rw->readerQueue = queue;
    logtest::clearCaptured();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, reader, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_TRUE(logtest::logged("outstanding loans")) << logtest::allLogged();
    EXPECT_EQ(rw->readerQueue, queue);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_READER), 1);
    EXPECT_EQ(service_->core.localUserReaderCount, 1);
    // Taken out of the row before the second attempt. That one succeeds and tears the reader down,
    // which must not include a queue that was never initialized and is freed here by the test.
    rw->readerQueue = nullptr;
    ORXOsapiHeap_freeStructure(queue);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, reader, worker_), 1);
}

TEST_F(PsServiceEntityTest, theParticipantsForwardersReachTheServiceThroughTheGroup)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    int32_t autoenable = -1;
    void *sub =
        PRESParticipant_createGroup(participant_, &reason, &autoenable, 0x09, nullptr, nullptr, 0, nullptr, worker_);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    // The group carries a pointer to the service's table of operations. The participant's
    // functions for endpoints and groups find the service through it, so they need no service
    // argument.
    EXPECT_EQ(static_cast<PRESPsReaderGroup *>(sub)->serviceOperations, &service_->core.participantOperations);
    int32_t groupSetting = -1;
    // The first value is the reliability kind and the second the multicast kind, where -1 stands
    // for no address. The reader therefore passes the address check with an address of zeros.
    const PRESPsEndpointSettings settings = {1, -1, {0}, nullptr, 0, 0, {0, 0}, nullptr};
    reason = PRES_RETURN_ERROR;
    auto *reader = static_cast<PRESPsReader *>(PRESParticipant_createLocalEndpoint(
        participant_, &reason, &groupSetting, sub, topic_, 0x07, &settings, nullptr, 0, 0, worker_));
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(groupSetting, 1) << "the group's entity-factory setting";
    EXPECT_EQ(reader->guid.objectId & 0xFFu, 0x07u);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_READER), 1);
    // Set to an error before each forwarded call, so that the reason checked afterwards must come
    // from that call and not from the one before.
    reason = PRES_RETURN_ERROR;
    EXPECT_EQ(PRESParticipant_destroyGroup(participant_, &reason, sub, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_EQ(PRESParticipant_destroyLocalEndpoint(participant_, &reason, nullptr, sub, reader, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(PRESParticipant_destroyGroup(participant_, &reason, sub, worker_), 1);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_READER_GROUP), 0);
}

TEST_F(PsServiceEntityTest, rowFinalizersGiveBackWhatTheRowsTookFromTheirProperties)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    PRESPsReaderGroup *sub = subscriber();
    auto *writer = static_cast<PRESPsWriter *>(endpoint(pub, 0x02));
    auto *reader = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
    ASSERT_TRUE(writer != nullptr && reader != nullptr);
    /* The durability file names a durable endpoint's row owns (the leak
     * checker reports them when a finalizer misses them). */
    PRESPersistentStorageSettings *storages[] = {
        &rowOf<PRESPsServiceWriterRW>(writer)->settings.durabilityQosPolicy.storageSettings,
        &rowOf<PRESPsServiceReaderRW>(reader)->settings.durabilityQosPolicy.storageSettings};
    for (PRESPersistentStorageSettings *storage : storages) {
        // The names are allocated from the library's heap, because the row owns them from now on
        // and its finalizer gives them back there. Eight characters hold both "d.db" and "d.log".
        ASSERT_TRUE(ORXOsapiHeap_allocateString(&storage->fileName, 8));
        ASSERT_TRUE(ORXOsapiHeap_allocateString(&storage->traceFileName, 8));
        strcpy(storage->fileName, "d.db");
        strcpy(storage->traceFileName, "d.log");
    }
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1);
    // The finalizers run here, when the tables free the rows. Without this the names would still
    // be held at the end of the test body.
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER) + tableRecords(PRES_PS_SERVICE_TABLE_READER), 0);
}

/* Writer services that record the protocol writers they are asked to
 * destroy. */
struct DestroyedWriters {
    static inline std::vector<std::string> ids;
    /* The real services the recorded destructions are handed on to. */
    static inline COMMENDWriterService *realReliable = nullptr;
    static inline COMMENDWriterService *realBestEffort = nullptr;
    static int32_t reliable(COMMENDWriterService *, uint32_t id, VRAKWorker *worker)
    {
        ids.push_back("SR " + std::to_string(id));
        return realReliable->destroyWriter(realReliable, id, worker);
    }
    static int32_t bestEffort(COMMENDWriterService *, uint32_t id, VRAKWorker *worker)
    {
        ids.push_back("BE " + std::to_string(id));
        return realBestEffort->destroyWriter(realBestEffort, id, worker);
    }
};

TEST_F(PsServiceEntityTest, anEnabledReliableWriterLosesOneProtocolWriterPairPerSession)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, pub, worker_), 1);
    PRESPsEndpointSettings reliable{};
    reliable.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
    auto *writer = static_cast<PRESPsWriter *>(endpoint(pub, 0x02, &reliable));
    auto *never = static_cast<PRESPsWriter *>(endpoint(pub, 0x02));
    ASSERT_TRUE(writer != nullptr && never != nullptr);
    /* Three channels: three sessions, each with a reliable and a best-effort protocol writer. */
    rowOf<PRESPsServiceWriterRW>(writer)->settings.locatorFilterQosProperty.length = 3;
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, writer, worker_), 1) << logtest::allLogged();
    // One count for each session, with three sessions for the length of 3 set before the enabling.
    // The destruction goes by it when it destroys the pairs.
    EXPECT_EQ(rowOf<PRESPsServiceWriterRW>(writer)->commendWriterRefCount, 3);
    COMMENDWriterService sr, be;
    memset(&sr, 0, sizeof(sr));
    memset(&be, 0, sizeof(be));
    sr.destroyWriter = DestroyedWriters::reliable;
    be.destroyWriter = DestroyedWriters::bestEffort;
    COMMENDWriterService *savedSr = service_->core.reliableWriterService;
    COMMENDWriterService *savedBe = service_->core.bestEffortWriterService;
    DestroyedWriters::realReliable = savedSr;
    DestroyedWriters::realBestEffort = savedBe;
    service_->core.reliableWriterService = &sr;
    service_->core.bestEffortWriterService = &be;
    DestroyedWriters::ids.clear();
    // Read before the destruction, since the expected ids are computed from it afterwards.
    const uint32_t id = writer->guid.objectId;
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, never, worker_), 1);
    EXPECT_TRUE(DestroyedWriters::ids.empty()) << "a writer never enabled has no protocol writers";
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1)
        << logtest::allLogged();
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < 3; ++i) {
        // Adding 256 raises the key above the kind byte by one. For a writer with the id 0x102 the
        // three sessions have 0x102, 0x202 and 0x302. Within a session the reliable writer goes
        // before the best-effort one, and the comparison holds the service to that order.
        expected.push_back("SR " + std::to_string(id + 256 * i));
        expected.push_back("BE " + std::to_string(id + 256 * i));
    }
    EXPECT_EQ(DestroyedWriters::ids, expected);
    service_->core.reliableWriterService = savedSr;
    service_->core.bestEffortWriterService = savedBe;
}

/* ---- Creation from the endpoint property ---------------------------------------------------- */

int32_t buffersInUse(VRAKFastBufferPool *pool)
{
    // A pool that does not exist counts as unused, so the lists made by poolUse() have the same
    // length and can be compared whatever the service has created.
    if (pool == nullptr) return 0;
    VRAKFastBufferPoolInfo info{};
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

/* The variable parts a full property carries, in storage of the test's. */
struct PropertyParts {
    uint8_t userData[5] = {1, 2, 3, 4, 5};
    PRESProperty items[2] = {{const_cast<char *>("a.name"), const_cast<char *>("one"), 1},
                             {const_cast<char *>("b.name"), const_cast<char *>("two"), 0}};
    PRESEndpointGroup groups[1] = {{const_cast<char *>("role"), 2}};
    char name[8] = "ep";
    char role[8] = "rl";
    PRESProperty tags[1] = {{const_cast<char *>("tag"), const_cast<char *>("v"), 0}};

    // Fills the sequences with pointers into this object; the numbers before the pointer are the
    // maximum and the length. No text or byte is copied here, so the object has to live until the
    // creation has taken its own copies.
    void fill(DISCBuiltinEndpointParameter &common, PRESSequenceEndpointGroup &endpointGroups)
    {
        common.dataTagQosPolicy.tags = PRESSequenceProperty{1, 1, tags, 0, 0, nullptr};
        common.userDataQosPolicy = PRESSequenceOctet{5, 5, userData};
        common.propertyQosPolicy.value = PRESSequenceProperty{2, 2, items, 0, 0, nullptr};
        common.entityName = PRESEntityNameQosPolicy{name, role};
        endpointGroups = PRESSequenceEndpointGroup{1, 1, groups, 0, 0, nullptr};
    }
};

class PsLocalEndpointFromPropertyTest : public PsServiceEntityTest {
protected:
    /* Buffers in use in every pool a local endpoint's parts come from. */
    std::vector<int32_t> poolUse()
    {
        // Writers and readers have pools of their own, so a buffer given back to the wrong side
        // shows up even when the totals agree.
        const PRESPsServiceCore &c = service_->core;
        return {buffersInUse(c.writerPools.dataTagPool),  buffersInUse(c.readerPools.dataTagPool),
                buffersInUse(c.writerPools.userDataPool), buffersInUse(c.writerPools.propertyPool),
                buffersInUse(c.writerEndpointGroupPool),  buffersInUse(c.writerGroupPublisherNamePool),
                buffersInUse(c.readerPools.userDataPool), buffersInUse(c.readerPools.propertyPool),
                buffersInUse(c.readerEndpointGroupPool),  buffersInUse(c.readerGroupPublisherNamePool)};
    }
    /* The same once the tables have freed their removed rows. */
    std::vector<int32_t> settledPoolUse()
    {
        // Destroying an endpoint only takes its row out of the table. The buffers return to their
        // pools when the row is freed, so a comparison without this step would still find them in
        // use.
        for (int i = 0; i < 4; ++i) cleanup();
        return poolUse();
    }
    void *create(void *group, uint32_t objectId, const void *property, PRESReturnCode_t *reason)
    {
        return PRESPsService_createLocalEndpointFromProperty(service_, reason, nullptr, group, &topic_->localTopicWR,
                                                             &plugin_, objectId, property, nullptr, 0, 0, worker_);
    }
    /* A copy of the writer row's read-only area (zero when not found). */
    PRESPsServiceWriterRO writerRO(void *writer)
    {
        // Copied out because the cursor has to be finished before returning and the read-only area
        // may be read only through it. The copy is shallow: pointers in it, such as the items of
        // the data tags, still lead to the row's buffers, so it is to be used while the writer
        // exists.
        PRESPsServiceWriterRO ro;
        memset(&ro, 0, sizeof(ro));
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[PRES_PS_SERVICE_TABLE_WRITER][0],
                                                         &cursor, nullptr, worker_)) {
            return ro;
        }
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &static_cast<PRESPsWriter *>(writer)->writerRef)) {
            const void *area = VRAKCursor_getReadOnlyAreaFnc(cursor);
            if (area != nullptr) memcpy(&ro, area, sizeof(ro));
        }
        VRAKCursor_finish(cursor);
        return ro;
    }
    VRAKWeakReference topicNameRef()
    {
        VRAKWeakReference name = VRAK_WEAK_REFERENCE_INITIALIZER;
        (void)PRESParticipant_getTopicAndTypeFromWR(participant_, nullptr, &name, nullptr, nullptr,
                                                    &topic_->localTopicWR, worker_);
        return name;
    }
    /* The references the participant's string table counts on text (0:
     * no record). */
    int32_t stringCount(const char *text)
    {
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        if (!PRESParticipant_lookupStringWeakReference(participant_, nullptr, &ref, text, worker_)) return 0;
        // Reads the count of the string's record. The participant counts one reference for each
        // holder, and the text has no record once the last is gone, which the line above turns
        // into 0.
        return participanttest::recordCountOf(participant_->stringCursor, ref, worker_);
    }
    /* One topic and one type alias on a property's parameter. */
    static void setAliases(DISCBuiltinEndpointParameter &p)
    {
        // Static, because the sequences set below keep only a pointer into these arrays and the
        // property is used after this function has returned. The sizes include the terminator: 11
        // bytes for "TopicAlias" and 10 for "TypeAlias".
        static char topicAlias[] = "TopicAlias";
        static char typeAlias[] = "TypeAlias";
        p.topicAliasNames = PRESSequenceString{sizeof(topicAlias), sizeof(topicAlias), topicAlias};
        p.typeAliasNames = PRESSequenceString{sizeof(typeAlias), sizeof(typeAlias), typeAlias};
    }
    static PRESPsServiceWriterRW &writerRow(void *writer)
    {
        // The same step back from handle to row as in rowOf(), given as a reference to make the
        // checks shorter.
        return *reinterpret_cast<PRESPsServiceWriterRW *>(reinterpret_cast<char *>(writer) -
                                                          offsetof(PRESPsServiceWriterRW, handle));
    }
    static PRESPsServiceReaderRW &readerRow(void *reader)
    {
        return *reinterpret_cast<PRESPsServiceReaderRW *>(reinterpret_cast<char *>(reader) -
                                                          offsetof(PRESPsServiceReaderRW, handle));
    }
};

TEST_F(PsLocalEndpointFromPropertyTest, aFullPropertyFillsTheRecordsAndTheRowsGiveEveryPoolBufferBack)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Taken before the groups exist. They are still there at the last comparison, so it also shows
    // that a group holds no buffer of these pools.
    const std::vector<int32_t> before = poolUse();
    PRESPsWriterGroup *pub = publisher();
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_NE(pub, nullptr);
    ASSERT_NE(sub, nullptr);
    PropertyParts wParts, rParts;
    PRESPsWriterProperty wp;
    memset(&wp, 0, sizeof(wp));
    // Zeroed before the initializer runs, so that members it might leave alone have a known value
    // too.
    PRESPsSrWriterProperty_initialize(&wp);
    wp.parameter.common.reliabilityQosPolicy.kind = PRES_PS_RELIABILITY_RELIABLE;
    wp.parameter.strength = 42;
    wp.historyQosPolicy.depth = 7;
    // The writer and the reader get parts of their own with the same contents, each filled into
    // its own property.
    wParts.fill(wp.parameter.common, wp.availabilityQosPolicy.requiredMatchedEndpointGroups);
    PRESPsReaderProperty rp;
    memset(&rp, 0, sizeof(rp));
    PRESPsSrReaderProperty_initialize(&rp);
    rp.historyQosPolicy.depth = 9;
    rParts.fill(rp.parameter.common, rp.availabilityQosPolicy.requiredMatchedEndpointGroups);

    PRESReturnCode_t reason = PRES_RETURN_OK;
    void *writer = create(pub, 0x02, &wp, &reason);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    void *reader = create(sub, 0x04, &rp, &reason);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();

    const PRESPsServiceWriterPropertyRW &ws = writerRow(writer).settings;
    EXPECT_EQ(writerRow(writer).reliabilityKind, PRES_PS_RELIABILITY_RELIABLE);
    EXPECT_EQ(ws.strength, 42);
    EXPECT_EQ(ws.historyQosPolicy.depth, 7);
    ASSERT_EQ(ws.userDataQosPolicy.length, 5u);
    // Compares the bytes and not the pointers: the row holds a copy in a buffer of its pool, and
    // the length is asserted first so that the read stays inside it.
    EXPECT_EQ(memcmp(ws.userDataQosPolicy.buffer, wParts.userData, 5), 0);
    ASSERT_EQ(ws.propertyQosPolicy.value.length, 2u);
    EXPECT_STREQ(ws.propertyQosPolicy.value.items[1].value, "two");
    ASSERT_EQ(ws.requiredEndpointGroups.length, 1u);
    EXPECT_STREQ(ws.requiredEndpointGroups.items[0].roleName, "role");
    EXPECT_STREQ(ws.publicationName.name, "ep");
    EXPECT_STREQ(ws.publicationName.roleName, "rl");
    const PRESPsServiceReaderPropertyRW &rs = readerRow(reader).settings;
    EXPECT_EQ(rs.historyQosPolicy.depth, 9);
    ASSERT_EQ(rs.userDataQosPolicy.length, 5u);
    ASSERT_EQ(rs.propertyQosPolicy.value.length, 2u);
    EXPECT_STREQ(rs.propertyQosPolicy.value.items[0].name, "a.name");
    ASSERT_EQ(rs.requiredEndpointGroups.length, 1u);
    EXPECT_EQ(rs.requiredEndpointGroups.items[0].quorumCount, 2);
    EXPECT_STREQ(rs.subscriptionName.name, "ep");
    const PRESPsServiceWriterRO wro = writerRO(writer);
    ASSERT_EQ(wro.endpoint.dataTagQosPolicy.tags.length, 1u);
    EXPECT_STREQ(wro.endpoint.dataTagQosPolicy.tags.items[0].name, "tag");
    // Just the topic's own name, as this property sets no alias. The entry is a reference into the
    // participant's string table and has to lead to the record the topic itself uses.
    EXPECT_EQ(wro.endpoint.topicNameCount, 1);
    EXPECT_EQ(wro.endpoint.topicNames[0].slot, topicNameRef().slot);
    // Makes the last check worth something. If no buffer had been taken, the use would match
    // before by itself and the return of the buffers would not have been tested.
    EXPECT_NE(poolUse(), before);

    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1);
    EXPECT_EQ(settledPoolUse(), before);
}

TEST_F(PsLocalEndpointFromPropertyTest, aPropertyThatDoesNotFitLeavesNoRowCountOrBufferBehind)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    ASSERT_NE(pub, nullptr);
    const std::vector<int32_t> before = poolUse();
    PropertyParts parts;
    PRESPsWriterProperty wp;
    memset(&wp, 0, sizeof(wp));
    PRESPsSrWriterProperty_initialize(&wp);
    parts.fill(wp.parameter.common, wp.availabilityQosPolicy.requiredMatchedEndpointGroups);
    /* More user data than the pool's buffers hold. */
    std::vector<uint8_t> big(4096, 7);
    // Everything else in this property fits, so the creation fails because of the user data, with
    // other parts possibly already copied. Those have to go back to their pools as well, which the
    // pool comparison below verifies.
    wp.parameter.common.userDataQosPolicy = PRESSequenceOctet{4096, 4096, big.data()};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(create(pub, 0x02, &wp, &reason), nullptr);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER), 0);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_TOPIC_WRITER), 0);
    EXPECT_EQ(service_->core.localUserWriterCount, 0);
    EXPECT_EQ(settledPoolUse(), before);
    // A null property is refused with its own reason. The earlier failure is checked by its
    // effects and not by a reason.
    EXPECT_EQ(create(pub, 0x02, nullptr, &reason), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
}

TEST_F(PsLocalEndpointFromPropertyTest, everyFailedAllocationInCreationFromAPropertyLeavesNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    ASSERT_NE(pub, nullptr);
    const std::vector<int32_t> before = poolUse();
    PropertyParts parts;
    PRESPsWriterProperty wp;
    memset(&wp, 0, sizeof(wp));
    PRESPsSrWriterProperty_initialize(&wp);
    parts.fill(wp.parameter.common, wp.availabilityQosPolicy.requiredMatchedEndpointGroups);
    // The aliases add references in the participant's string table to what a failed creation has
    // to undo, beside the row, the count and the pool buffers.
    setAliases(wp.parameter.common);
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        void *writer = create(pub, 0x02, &wp, &reason);
        if (writer != nullptr) {
            // Repeated because the failing allocation may fall into the destruction. A destruction
            // that fails must keep the writer so that it can be asked for again.
            while (!PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_)) {}
        }
        EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER), 0);
        EXPECT_EQ(service_->core.localUserWriterCount, 0);
        EXPECT_EQ(settledPoolUse(), before);
        // No other holder has these texts, so zero means the record itself has gone. A reference
        // leaked in one run would be seen right in that run and not only at the end.
        EXPECT_EQ(stringCount("TopicAlias"), 0);
        EXPECT_EQ(stringCount("TypeAlias"), 0);
        return writer != nullptr;
    });
    EXPECT_TRUE(r.completed);
}

TEST_F(PsLocalEndpointFromPropertyTest, aliasesAreHeldByTheRowsAndGivenBackWithThem)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_TRUE(pub != nullptr && sub != nullptr);
    /* One reference of the application's, so the counts have a base. */
    VRAKWeakReference held = VRAK_WEAK_REFERENCE_INITIALIZER;
    // With this reference the count for "TopicAlias" starts at 1. The writer and the reader add
    // one each, which gives the 3 checked below, while "TypeAlias" has just those two.
    ASSERT_EQ(PRESParticipant_addStringWeakReference(participant_, nullptr, &held, "TopicAlias", worker_), 1);
    PRESPsWriterProperty wp;
    memset(&wp, 0, sizeof(wp));
    PRESPsSrWriterProperty_initialize(&wp);
    setAliases(wp.parameter.common);
    PRESPsReaderProperty rp;
    memset(&rp, 0, sizeof(rp));
    PRESPsSrReaderProperty_initialize(&rp);
    setAliases(rp.parameter.common);

    PRESReturnCode_t reason = PRES_RETURN_OK;
    void *writer = create(pub, 0x02, &wp, &reason);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    void *reader = create(sub, 0x04, &rp, &reason);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    // This message would show that a table was entered in an order that can deadlock, for instance
    // by adding the alias strings while the endpoint's table is already held.
    EXPECT_FALSE(logtest::logged("deadlock risk")) << logtest::allLogged();
    const PRESPsServiceWriterRO wro = writerRO(writer);
    // The topic's own name is entry 0 and the alias entry 1. The same holds for the type names,
    // which is why index 1 is looked at below.
    ASSERT_EQ(wro.endpoint.topicNameCount, 2);
    ASSERT_EQ(wro.endpoint.typeNameCount, 2);
    EXPECT_EQ(VRAKWeakReference_compare(&wro.endpoint.topicNames[1], &held), 0);
    EXPECT_STREQ(PRESParticipant_getStringFromStringWeakReference(participant_, &wro.endpoint.typeNames[1], worker_),
                 "TypeAlias");
    EXPECT_EQ(stringCount("TopicAlias"), 3);
    EXPECT_EQ(stringCount("TypeAlias"), 2);

    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1);
    (void)settledPoolUse();
    // Back to the reference the test holds itself. It is removed at the end, so that the string
    // table too is left as it was found.
    EXPECT_EQ(stringCount("TopicAlias"), 1);
    EXPECT_EQ(stringCount("TypeAlias"), 0) << "the record goes with its last reference";
    EXPECT_EQ(PRESParticipant_removeStringWeakReference(participant_, &held, worker_), 1);
}

TEST_F(PsLocalEndpointFromPropertyTest, aCreationThatFailsAfterTheAliasesLeavesNoReferenceBehind)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_TRUE(pub != nullptr && sub != nullptr);
    std::vector<uint8_t> big(4096, 7);
    PRESPsWriterProperty wp;
    memset(&wp, 0, sizeof(wp));
    PRESPsSrWriterProperty_initialize(&wp);
    setAliases(wp.parameter.common);
    /* Fails once the row exists: more user data than the pool's buffers hold. */
    wp.parameter.common.userDataQosPolicy = PRESSequenceOctet{4096, 4096, big.data()};
    PRESPsReaderProperty rp;
    memset(&rp, 0, sizeof(rp));
    PRESPsSrReaderProperty_initialize(&rp);
    setAliases(rp.parameter.common);
    /* Fails before the row: a multicast address that is not one. */
    rp.parameter.multicastLocator.kind = 1;
    // The last four bytes are then 0, 0, 0 and 1, which is not in the multicast range. The check
    // comes before any row is made, so the alias references, if already taken, have to be undone
    // without the help of a row's finalizer.
    rp.parameter.multicastLocator.address[15] = 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(create(pub, 0x02, &wp, &reason), nullptr);
    EXPECT_EQ(create(sub, 0x04, &rp, &reason), nullptr);
    // This is the reason of the reader's creation, the later of the two. Both failures are then
    // judged together: no rows and no string records.
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
    (void)settledPoolUse();
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_WRITER), 0);
    EXPECT_EQ(tableRecords(PRES_PS_SERVICE_TABLE_READER), 0);
    EXPECT_EQ(stringCount("TopicAlias"), 0);
    EXPECT_EQ(stringCount("TypeAlias"), 0);
    EXPECT_FALSE(logtest::logged("deadlock risk")) << logtest::allLogged();
}

TEST_F(PsLocalEndpointFromPropertyTest, theParticipantsForwarderHandsTheCallersSettingsToTheService)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_TRUE(pub != nullptr && sub != nullptr);
    // The sixth value, 13, is the send window size. It is an odd choice for a default, so finding
    // it in the row shows that it came from the caller.
    const PRESPsEndpointSettings writerSettings = {
        PRES_PS_RELIABILITY_RELIABLE, -1, {0}, nullptr, 0, 13, {0, 0}, nullptr};
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    void *writer = PRESParticipant_createLocalEndpoint(participant_, &reason, nullptr, pub, topic_, 0x02,
                                                       &writerSettings, nullptr, 0, 0, worker_);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    EXPECT_EQ(writerRow(writer).reliabilityKind, PRES_PS_RELIABILITY_RELIABLE);
    EXPECT_EQ(writerRow(writer).sendWindowSize, 13);
    // The pair {7, 0x80000000} is the purge delay, seven and a half seconds. A nonzero fraction
    // shows that both halves of the time are carried over.
    const PRESPsEndpointSettings readerSettings = {1, -1, {0}, nullptr, 0, 0, {7, 0x80000000u}, nullptr};
    void *reader = PRESParticipant_createLocalEndpoint(participant_, &reason, nullptr, sub, topic_, 0x04,
                                                       &readerSettings, nullptr, 0, 0, worker_);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    EXPECT_EQ(readerRow(reader).anonInstancePurgeDelay.sec, 7);
    EXPECT_EQ(readerRow(reader).anonInstancePurgeDelay.frac, 0x80000000u);
    /* A unicast address given as the multicast one is refused. */
    PRESPsEndpointSettings unicast = readerSettings;
    // The copy differs from the settings accepted just before only in the kind and one address
    // byte, so the refusal comes from the address and not from another member.
    unicast.multicastKind = 1;
    unicast.multicastAddress[15] = 1;
    EXPECT_EQ(PRESParticipant_createLocalEndpoint(participant_, &reason, nullptr, sub, topic_, 0x04, &unicast, nullptr,
                                                  0, 0, worker_),
              nullptr);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1);
}

TEST(PsWriterInitialSendWindow, theSmallerOfTheMinimumAndTheBoundedHistoryLimit)
{
    struct Case {
        int32_t historyLimit, minWindow, maxWindow, expected;
    };
    // The history limit is first bounded by the maximum, with -1 meaning no bound, and the minimum
    // competes with the result. For {100, 40, 64} the bounded limit is 64 and the minimum 40 wins;
    // for {100, 80, 64} it is 64 again and the 80 loses. With -1 as the minimum only the bounded
    // limit remains: 64 for a history of 100, but 32 for one of 32.
    const Case cases[] = {
        {100, 40, 64, 40}, /* the minimum below both */
        {100, -1, 64, 64}, /* automatic: the maximum bounds the history */
        {32, -1, 64, 32},  /* automatic: the history limit below the maximum */
        {-1, -1, -1, -1},  /* unlimited history, no maximum: no window */
        {-1, 16, 64, 16},  /* unlimited history: the maximum bounds */
        {100, 80, 64, 64}, /* a minimum above the maximum is bounded */
        {10, 20, -1, -1},  /* no maximum: -1 is the smaller */
    };
    for (const Case &c : cases) {
        // The three inputs are added to the message, as the expected value alone would not tell
        // which row of the table failed.
        EXPECT_EQ(PRESPsServiceWriterRW_initialSendWindowSize(c.historyLimit, c.minWindow, c.maxWindow), c.expected)
            << c.historyLimit << " " << c.minWindow << " " << c.maxWindow;
    }
}

TEST_F(PsLocalEndpointFromPropertyTest, theSendWindowAndTheAnonymousInstancePurgeDelayComeFromTheProperty)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PRESPsWriterGroup *pub = publisher();
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_TRUE(pub != nullptr && sub != nullptr);
    PRESPsWriterProperty wp;
    memset(&wp, 0, sizeof(wp));
    PRESPsSrWriterProperty_initialize(&wp);
    wp.parameter.common.reliabilityQosPolicy.kind = PRES_PS_RELIABILITY_RELIABLE;
    // A history of 100, an automatic minimum and a maximum of 64 are the second case of the table
    // above, so the row has to show a window of 64.
    wp.resourceLimitsQosPolicy.maxSamples = 100;
    wp.writerProtocol.minSendWindowSize = -1;
    wp.writerProtocol.maxSendWindowSize = 64;
    PRESPsReaderProperty rp;
    memset(&rp, 0, sizeof(rp));
    PRESPsSrReaderProperty_initialize(&rp);
    rp.readerDataLifecycle.autopurgeNoWriterInstancesDelay = ORXNtpTime{5, 7};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    void *writer = create(pub, 0x02, &wp, &reason);
    void *reader = create(sub, 0x04, &rp, &reason);
    ASSERT_TRUE(writer != nullptr && reader != nullptr) << logtest::allLogged();
    EXPECT_EQ(writerRow(writer).sendWindowSize, 64);
    EXPECT_EQ(readerRow(reader).anonInstancePurgeDelay.sec, 5);
    EXPECT_EQ(readerRow(reader).anonInstancePurgeDelay.frac, 7u);
    // The property is used again with just the reliability changed. The window sizes are still in
    // it, so a window of zero or less can only come from the kind.
    wp.parameter.common.reliabilityQosPolicy.kind = 1;
    void *bestEffort = create(pub, 0x02, &wp, &reason);
    ASSERT_NE(bestEffort, nullptr);
    EXPECT_LE(writerRow(bestEffort).sendWindowSize, 0) << "no window without reliability";
    for (void *e : {writer, bestEffort, reader}) {
        EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, e, worker_), 1);
    }
    EXPECT_EQ(PRESPsService_destroyGroup(service_, nullptr, pub, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyGroup(service_, nullptr, sub, worker_), 1);
}

/* ---- end creation from the endpoint property ---- */

/* ---- Linking at service enabling ------------------------------------------------------------ */

/* The link events posted: listener and object id. */
struct PostedLinkEvents {
    // Holds one entry for each post, so an endpoint linked twice would show as a double id and not
    // be lost as it would in a set.
    static inline std::vector<std::pair<const ORXEventListener *, uint32_t>> posted;
    static int32_t post(ORXEventGenerator *, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *listener,
                        const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *)
    {
        // The payload is copied out of the cookie's bytes. A cast would read it through a type,
        // and perhaps an alignment, the byte array does not have.
        PRESPsServiceRemoteEndpointEventPayload payload;
        memcpy(&payload, cookie->u.bytes, sizeof(payload));
        posted.emplace_back(listener, payload.objectId);
        return 1;
    }
};

TEST_F(PsServiceEntityTest, enablingTheServiceLinksTheEndpointsEnabledBeforeIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    PostedLinkEvents::posted.clear();
    // Changes the function in the generator the service already points to, so later posts are
    // recorded where start() had them dropped.
    heldEvents_.postEvent = PostedLinkEvents::post;
    PRESPsWriterGroup *pub = publisher();
    PRESPsReaderGroup *sub = subscriber();
    ASSERT_TRUE(pub != nullptr && sub != nullptr) << logtest::allLogged();
    auto *writer = static_cast<PRESPsWriter *>(endpoint(pub, 0x02));
    auto *reader = static_cast<PRESPsReader *>(endpoint(sub, 0x04));
    ASSERT_TRUE(writer != nullptr && reader != nullptr) << logtest::allLogged();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // With the default settings the enabling of a group enables its waiting endpoints too. The
    // separate call for the reader below finds it enabled and changes nothing.
    ASSERT_EQ(PRESPsService_enableGroup(service_, &reason, pub, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableGroup(service_, &reason, sub, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, &reason, reader, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(writer->state, PRES_PS_ENTITY_STATE_ENABLED);
    ASSERT_EQ(reader->state, PRES_PS_ENTITY_STATE_ENABLED);
    auto *idle = static_cast<PRESPsWriter *>(endpoint(pub, 0x03)); /* created after: not enabled */
    ASSERT_NE(idle, nullptr);
    /* The endpoints' enabling needs the protocol services, so the fixture
     * enables the service first; marked not enabled, the service's
     * enabling keeps those services and only runs its link step. */
    service_->core.enabled = 0;
    // Enabling the endpoints has posted events of its own. They are dropped here, so that what is
    // collected next comes from the enabling of the service.
    PostedLinkEvents::posted.clear();

    ASSERT_EQ(PRESPsService_enable(service_, &reason, worker_), 1) << logtest::allLogged();
    // The link events are recognized by the address of their listener record in the service, the
    // same pointer the posts carry.
    const ORXEventListener *linkLocal =
        &service_->core.eventListeners[PRES_PS_SERVICE_LINK_TO_REMOTE_ENDPOINT_RECORD].parent;
    std::vector<uint32_t> linked;
    for (const auto &[listener, objectId] : PostedLinkEvents::posted) {
        EXPECT_EQ(listener, linkLocal);
        linked.push_back(objectId);
    }
    // Writers and readers are walked in separate tables and the order is not promised, so both
    // lists are sorted before they are compared. The vectors keep duplicates, which makes the
    // check one of exactly once.
    std::sort(linked.begin(), linked.end());
    std::vector<uint32_t> expected = {writer->guid.objectId, reader->guid.objectId};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(linked, expected) << "every enabled endpoint once, the idle writer not";
    /* Enabled again: nothing more. */
    PostedLinkEvents::posted.clear();
    // The service is marked enabled again by the call above, so this one has nothing to do and
    // must not link the same endpoints a second time.
    ASSERT_EQ(PRESPsService_enable(service_, &reason, worker_), 1);
    EXPECT_TRUE(PostedLinkEvents::posted.empty());
}

/* ---- The liveliness minima and the participant's automatic rate ---- */

/* Posts kept with their listener and cookie, fired by the test itself. */
struct KeptPosts {
    struct Post {
        ORXEventListener *listener;
        // Held by value, because the poster's cookie need not exist any longer when the test fires
        // the event.
        ORXEventCookie cookie;
    };
    static inline std::vector<Post> posts;
    static int32_t post(ORXEventGenerator *, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *listener,
                        const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *)
    {
        posts.push_back({listener, *cookie});
        return 1;
    }
    /* Posts to the listener record of index record. */
    static int count(PRESPsService *service, int32_t record)
    {
        return (int)std::count_if(posts.begin(), posts.end(), [&](const Post &p) {
            return p.listener == &service->core.eventListeners[record].parent;
        });
    }
    /* Fires, in order, every kept post to record (and forgets them all). */
    static void fire(PRESPsService *service, int32_t record, VRAKWorker *worker)
    {
        std::vector<Post> taken;
        // The posts are moved out before the first one fires. A handler may post further events
        // through post(), which would change the vector under the loop. This way they land in the
        // emptied list and can be counted afterwards, as the liveliness checks armed by the walks
        // are.
        taken.swap(posts);
        for (Post &p : taken) {
            // Posts to other records are dropped without being run. After a call of fire(), posts
            // therefore holds only what the fired handlers have posted themselves.
            if (p.listener != &service->core.eventListeners[record].parent) continue;
            ORXNtpTime t = {0, 0}, s = {0, 0};
            // Calls the handler on the test's own thread with zero times. The walk is finished
            // when this returns, so the tests can read the minima directly and need no polling.
            p.listener->onEvent(p.listener, &t, &s, &t, &t, &s, &p.cookie, worker);
        }
    }
};

ORXNtpTime livSeconds(int64_t s) { return ORXNtpTime{s, 0}; }

// Fixture for the minima of the liveliness periods. Instead of being dropped, events are kept and
// fired by the test, so it can look at the service both before and after the walk that finds a new
// minimum.
class PsLivelinessMinimumTest : public PsLocalEndpointFromPropertyTest {
protected:
    void SetUp() override
    {
        PsLocalEndpointFromPropertyTest::SetUp();
        KeptPosts::posts.clear();
    }
    void startKeeping()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        // Has to come after start(), which installs a function that drops the posts.
        heldEvents_.postEvent = KeptPosts::post;
        pub_ = publisher();
        sub_ = subscriber();
        ASSERT_TRUE(pub_ != nullptr && sub_ != nullptr) << logtest::allLogged();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        // The groups are enabled while empty, so an endpoint made later stays created until a test
        // enables it. The test of the never enabled writer depends on that.
        ASSERT_EQ(PRESPsService_enableGroup(service_, &reason, pub_, worker_), 1);
        ASSERT_EQ(PRESPsService_enableGroup(service_, &reason, sub_, worker_), 1);
    }
    /* An enabled writer of liveliness kind with lease seconds and
     * assertions per lease (its assert period: lease / assertions). */
    void *writer(int32_t kind, int64_t lease, int32_t assertions = 1, bool livelinessProtected = false)
    {
        // The period that counts is the lease divided by the assertions: a lease of 8 with 2
        // assertions gives 4 seconds. The writer comes back enabled, and null is reported here so
        // that the tests need not check for it.
        PRESPsWriterProperty wp;
        memset(&wp, 0, sizeof(wp));
        PRESPsSrWriterProperty_initialize(&wp);
        wp.parameter.common.livelinessQosPolicy = {livSeconds(lease), kind, assertions};
        if (livelinessProtected) wp.endpointSecurityAttributes.endpointMask = 0x80000040u;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        void *w = create(pub_, 0x02, &wp, &reason);
        EXPECT_NE(w, nullptr) << logtest::allLogged();
        if (w != nullptr) {
            EXPECT_EQ(PRESPsService_enableLocalEndpoint(service_, &reason, w, worker_), 1);
        }
        return w;
    }
    void *reader(int64_t lease)
    {
        PRESPsReaderProperty rp;
        memset(&rp, 0, sizeof(rp));
        PRESPsSrReaderProperty_initialize(&rp);
        // The reader's lease is taken as a whole, with one assertion, so the minimum expected for
        // it is the lease itself.
        rp.parameter.common.livelinessQosPolicy = {livSeconds(lease), PRES_PS_LIVELINESS_AUTOMATIC, 1};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        void *r = create(sub_, 0x04, &rp, &reason);
        EXPECT_NE(r, nullptr) << logtest::allLogged();
        if (r != nullptr) {
            EXPECT_EQ(PRESPsService_enableLocalEndpoint(service_, &reason, r, worker_), 1);
        }
        return r;
    }
    void destroy(void *endpoint)
    {
        EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, endpoint, worker_), 1)
            << logtest::allLogged();
    }
    void fireFindMin() { KeptPosts::fire(service_, PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD, worker_); }
    ORXNtpTime rate(bool livelinessProtected = false)
    {
        // Reads the rate from the participant and not from the service's minima, so the tests see
        // whether a new minimum has really been passed on. The flag chooses between the rate for
        // protected writers and the one for the others.
        ORXNtpTime r = {0, 0};
        PRESParticipant_getAutomaticLivelinessRate(participant_, &r, livelinessProtected ? 1 : 0, worker_);
        return r;
    }
    static bool same(const ORXNtpTime &a, const ORXNtpTime &b) { return ORXNtpTime_compare(&a, &b) == 0; }
    static ORXNtpTime infinite() { return ORX_NTP_TIME_INFINITE_INITIALIZER; }

    PRESPsWriterGroup *pub_ = nullptr;
    PRESPsReaderGroup *sub_ = nullptr;
};

TEST_F(PsLivelinessMinimumTest, theParticipantsAutomaticRateFollowsTheShortestAssertPeriodOfItsWriters)
{
    ASSERT_NO_FATAL_FAILURE(startKeeping());
    // Infinite stands for no automatic writer at all. It is the value to which both rates have to
    // return at the end.
    EXPECT_TRUE(same(rate(), infinite()));
    void *slow = writer(PRES_PS_LIVELINESS_AUTOMATIC, 8, 2); /* asserts every 4 s */
    // The enabling posts the request for a walk and does not walk itself, so the rate changes only
    // when the event has been fired.
    EXPECT_EQ(KeptPosts::count(service_, PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD), 1);
    fireFindMin();
    EXPECT_TRUE(same(rate(), livSeconds(4))) << logtest::allLogged();
    // One assertion per lease, so the period is 3 seconds, shorter than the 4 of the first writer.
    void *fast = writer(PRES_PS_LIVELINESS_AUTOMATIC, 3);
    fireFindMin();
    EXPECT_TRUE(same(rate(), livSeconds(3)));
    /* A longer period is no new minimum: nothing is posted. */
    void *slower = writer(PRES_PS_LIVELINESS_AUTOMATIC, 9);
    EXPECT_EQ(KeptPosts::count(service_, PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD), 0);
    /* Protected writers have their own rate. */
    void *guarded = writer(PRES_PS_LIVELINESS_AUTOMATIC, 5, 1, true);
    fireFindMin();
    EXPECT_TRUE(same(rate(true), livSeconds(5)));
    EXPECT_TRUE(same(rate(), livSeconds(3)));

    /* The minimum goes with its writer; the next shortest takes over. */
    destroy(fast);
    // Destroying the writer that held the minimum posts a new walk. Writers with 4 and 9 seconds
    // are left, so the rate goes back to 4.
    EXPECT_EQ(KeptPosts::count(service_, PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD), 1);
    fireFindMin();
    EXPECT_TRUE(same(rate(), livSeconds(4)));
    /* A writer that was not the minimum changes nothing. */
    destroy(slower);
    // The writer with 9 seconds was not the minimum of 4, so its going needs no walk. That spares
    // the tables a walk for most destructions.
    EXPECT_EQ(KeptPosts::count(service_, PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD), 0);
    destroy(slow);
    fireFindMin();
    // The last unprotected writer is gone while the protected one still lives: the first rate is
    // infinite again and the second keeps its 5 seconds.
    EXPECT_TRUE(same(rate(), infinite()));
    EXPECT_TRUE(same(rate(true), livSeconds(5)));
    destroy(guarded);
    fireFindMin();
    EXPECT_TRUE(same(rate(true), infinite()));
    EXPECT_TRUE(same(service_->core.livelinessDurations[PRES_PS_LIVELINESS_MIN_AUTOMATIC], infinite()));
}

TEST_F(PsLivelinessMinimumTest, aNeverEnabledWriterAndAnInfiniteLeaseLeaveTheMinimaAlone)
{
    ASSERT_NO_FATAL_FAILURE(startKeeping());
    PRESPsWriterProperty wp;
    memset(&wp, 0, sizeof(wp));
    PRESPsSrWriterProperty_initialize(&wp);
    wp.parameter.common.livelinessQosPolicy = {livSeconds(2), PRES_PS_LIVELINESS_AUTOMATIC, 1};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // Created and never enabled. Its lease of 2 seconds would be the shortest, so a creation or
    // destruction that counted it would post a walk here.
    void *idle = create(pub_, 0x02, &wp, &reason);
    ASSERT_NE(idle, nullptr);
    destroy(idle);
    // A writer with an unlimited lease is enabled and destroyed. It can neither become the minimum
    // nor have been it, so neither step posts anything.
    void *endless = writer(PRES_PS_LIVELINESS_AUTOMATIC, 0xFFFFFFFF);
    destroy(endless);
    EXPECT_EQ(KeptPosts::count(service_, PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD), 0);
    EXPECT_TRUE(same(rate(), infinite()));
}

TEST_F(PsLivelinessMinimumTest, manualWritersKeepTheShortestManualByParticipantLeaseWithANewEpoch)
{
    ASSERT_NO_FATAL_FAILURE(startKeeping());
    // Read first and compared as a difference, so the test does not depend on the value the
    // service starts with.
    const int32_t epoch = service_->core.livelinessChangeCounters[PRES_PS_LIVELINESS_EPOCH_MANUAL_BY_PARTICIPANT];
    void *a = writer(PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT, 6);
    void *b = writer(PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT, 2);
    // The first writer sets a minimum of 6 and the second lowers it to 2, so each of them posts.
    // Had the leases come in the other order, the second would have posted nothing.
    EXPECT_EQ(KeptPosts::count(service_, PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD), 2);
    fireFindMin();
    EXPECT_TRUE(same(service_->core.livelinessDurations[PRES_PS_LIVELINESS_MIN_MANUAL_BY_PARTICIPANT], livSeconds(2)));
    // Two posts mean two walks, and each raises the epoch by one. A check armed under an older
    // epoch can thereby be told from the current one.
    EXPECT_EQ(service_->core.livelinessChangeCounters[PRES_PS_LIVELINESS_EPOCH_MANUAL_BY_PARTICIPANT], epoch + 2);
    /* Each walk armed the writer liveliness check of its epoch. */
    EXPECT_EQ(KeptPosts::count(service_, 2), 2);
    KeptPosts::posts.clear();
    destroy(b);
    fireFindMin();
    EXPECT_TRUE(same(service_->core.livelinessDurations[PRES_PS_LIVELINESS_MIN_MANUAL_BY_PARTICIPANT], livSeconds(6)));
    destroy(a);
    fireFindMin();
    EXPECT_TRUE(same(service_->core.livelinessDurations[PRES_PS_LIVELINESS_MIN_MANUAL_BY_PARTICIPANT], infinite()));
    // Firing empties the list before it runs the handler, so this counts only what the last walk
    // posted, not the check armed by the walk before it, when a writer with 6 seconds was still
    // there.
    EXPECT_EQ(KeptPosts::count(service_, 2), 0) << "no check without a manual writer";
    EXPECT_TRUE(same(rate(), infinite())) << "manual writers leave the automatic rate alone";
}

TEST_F(PsLivelinessMinimumTest, theShortestReaderLeaseSetsTheCheckPeriodAtOnceAndIsFoundAgainWhenItGoes)
{
    ASSERT_NO_FATAL_FAILURE(startKeeping());
    // An upper bound for the check period. It is longer than the first lease and shorter than the
    // second, so the test sees both sides: 4 seconds from the lease of 4, and 10 from the lease of
    // 20.
    service_->core.property.readerLivelinessCheckPeriodBound = livSeconds(10);
    const int32_t epoch = service_->core.livelinessChangeCounters[PRES_PS_LIVELINESS_EPOCH_READER];
    void *a = reader(4);
    // Read without firing anything. Unlike the writers' minima, a shorter reader lease is stored
    // while the reader is being enabled, together with the check period and the epoch.
    EXPECT_TRUE(same(service_->core.livelinessDurations[PRES_PS_LIVELINESS_MIN_READER_LEASE], livSeconds(4)));
    EXPECT_TRUE(same(service_->core.readerLivelinessCheckPeriod, livSeconds(4)));
    EXPECT_EQ(service_->core.livelinessChangeCounters[PRES_PS_LIVELINESS_EPOCH_READER], epoch + 1);
    EXPECT_EQ(KeptPosts::count(service_, 3), 1) << "the reader liveliness check, at once";
    void *b = reader(20);
    // A lease of 20 does not undercut the 4 already stored, so the period is left as it is.
    EXPECT_TRUE(same(service_->core.readerLivelinessCheckPeriod, livSeconds(4)));
    KeptPosts::posts.clear();
    destroy(a);
    // Finding the next shortest lease takes a walk over the remaining readers, so here the work is
    // posted as it is for writers.
    EXPECT_EQ(KeptPosts::count(service_, PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD), 1);
    fireFindMin();
    EXPECT_TRUE(same(service_->core.livelinessDurations[PRES_PS_LIVELINESS_MIN_READER_LEASE], livSeconds(20)));
    EXPECT_TRUE(same(service_->core.readerLivelinessCheckPeriod, livSeconds(10))) << "bounded by the property";
    destroy(b);
    fireFindMin();
    // Without readers the stored lease is infinite again, which lets the next reader with a finite
    // lease become the minimum at once.
    EXPECT_TRUE(same(service_->core.livelinessDurations[PRES_PS_LIVELINESS_MIN_READER_LEASE], infinite()));
}

TEST_F(PsLivelinessMinimumTest, anUnknownLivelinessKindIsRefusedAndLogged)
{
    ASSERT_NO_FATAL_FAILURE(startKeeping());
    logtest::clearCaptured();
    const ORXNtpTime inf = infinite();
    const ORXNtpTime one = livSeconds(1);
    // The values passed would count as a new minimum, one second against an infinite one, so it is
    // the kind 7 alone that has the call refused. Nothing is posted either.
    EXPECT_EQ(PRESPsService_updateWriterMinAssertPeriodOrLeaseDuration(service_, &inf, &one, &inf, &one, 7, 0, worker_),
              0);
    EXPECT_TRUE(logtest::logged("PRESLivelinessQosPolicyKind. Unexpected value: 7")) << logtest::allLogged();
    EXPECT_EQ(KeptPosts::count(service_, PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD), 0);
}

/* Every user endpoint kind (keyed and unkeyed writers and readers, with a
 * finite liveliness so that the liveliness minima move) created, enabled
 * and destroyed with its group, a thousand rounds on each of two threads,
 * while the facade's event thread runs what the rounds post (link events,
 * the liveliness minimum walks). Nothing is left behind and the
 * participant's automatic rate is back to none. */
TEST_F(PsLivelinessMinimumTest, everyKindRoundsOnTwoThreadsWithTheEventThreadRunning)
{
    // The event thread runs for real in this test. It walks the tables for the minima and links
    // endpoints while the two threads create and destroy them, which is the contention the test is
    // after.
    ASSERT_NO_FATAL_FAILURE(start(true));
    PRESPsService_setLocalEndpointSteps(nullptr);
    const int32_t topicCount = localEndpointCount();
    std::atomic<int32_t> failures{0};
    auto rounds = [&](bool publisherSide, VRAKWorker *worker) {
        // The properties are locals of the rounds, so each thread changes its own and no lock is
        // needed.
        PRESPsWriterProperty wp;
        memset(&wp, 0, sizeof(wp));
        PRESPsSrWriterProperty_initialize(&wp);
        PRESPsReaderProperty rp;
        memset(&rp, 0, sizeof(rp));
        PRESPsSrReaderProperty_initialize(&rp);
        for (int32_t i = 0; i < 1000; ++i) {
            // Four rounds make one full turn: 0 is keyed and reliable, 1 unkeyed and reliable, 2
            // keyed and best-effort, 3 unkeyed and best-effort. Each combination therefore comes
            // up 250 times on either thread.
            const bool keyed = (i % 2) == 0;
            const bool reliable = (i % 4) < 2;
            // The lease goes through 1 to 5 seconds. That keeps the minimum moving, so walks are
            // posted again and again during the rounds.
            wp.parameter.common.livelinessQosPolicy = {livSeconds(1 + i % 5), PRES_PS_LIVELINESS_AUTOMATIC, 1};
            wp.parameter.common.reliabilityQosPolicy.kind = reliable ? PRES_PS_RELIABILITY_RELIABLE : 1;
            rp.parameter.common.reliabilityQosPolicy.kind = wp.parameter.common.reliabilityQosPolicy.kind;
            PRESReturnCode_t reason = PRES_RETURN_OK;
            void *group = PRESPsService_createGroup(service_, &reason, nullptr, publisherSide ? 0x08 : 0x09, nullptr,
                                                    nullptr, 0, nullptr, worker);
            // Publisher and subscriber rounds use different kind bytes for keyed and unkeyed
            // endpoints: 0x02 and 0x03 for writers, 0x07 and 0x04 for readers.
            const uint32_t kind = publisherSide ? (keyed ? 0x02 : 0x03) : (keyed ? 0x07 : 0x04);
            void *endpoint = group == nullptr
                                 ? nullptr
                                 : PRESPsService_createLocalEndpointFromProperty(
                                       service_, &reason, nullptr, group, &topic_->localTopicWR, &plugin_, kind,
                                       publisherSide ? (const void *)&wp : &rp, nullptr, 0, 0, worker);
            if (!enableAndDestroy(group, endpoint, worker)) {
                // Leaving at the first failure keeps its cause in the log. The other thread
                // finishes its own rounds.
                ++failures;
                return;
            }
        }
    };
    ASSERT_NO_FATAL_FAILURE(onTwoThreads(rounds));
    EXPECT_EQ(failures, 0) << logtest::allLogged();
    /* The last walk runs on the event thread after the last destroy. */
    EXPECT_TRUE(testsupport::pollUntil([&] { return same(rate(), infinite()); }));
    // Comes after the wait for the rate, when the last walk has been done, so that rows it may
    // have held can be freed as well.
    for (int i = 0; i < 4; ++i) cleanup();
    for (int32_t table :
         {PRES_PS_SERVICE_TABLE_WRITER, PRES_PS_SERVICE_TABLE_READER, PRES_PS_SERVICE_TABLE_WRITER_GROUP,
          PRES_PS_SERVICE_TABLE_READER_GROUP, PRES_PS_SERVICE_TABLE_TOPIC_WRITER, PRES_PS_SERVICE_TABLE_TOPIC_READER,
          PRES_PS_SERVICE_TABLE_WRITER_MATCHING, PRES_PS_SERVICE_TABLE_READER_MATCHING}) {
        // The matching tables are in the list because the link events ran in this test. A match
        // made while its endpoint was being destroyed would be left over there.
        EXPECT_EQ(tableRecords(table), 0) << "table " << table;
    }
    EXPECT_EQ(localEndpointCount(), topicCount);
    EXPECT_EQ(service_->core.localUserWriterCount + service_->core.localUserReaderCount, 0);
    EXPECT_EQ(service_->core.userPublisherCount + service_->core.userSubscriberCount, 0);
}

} // namespace
