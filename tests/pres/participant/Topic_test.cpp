/* Local topics on a participant with registered types: creation, finding
 * across threads, destruction, enabling, status and property. */
#include "pres/participant/Topic.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <ostream>
#include <set>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "pres/participant/LocalTypeTestSupport.h"
#include "pres/participant/Monitoring.h"
#include "pres/participant/ParticipantAccessors.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantTypeLookup.h"
#include "pres/topicType/LocalTypeRegistration.h"
#include "pres/topicType/TypeLookupAnswers.h"
#include "support/SecurityPluginStandIn.h"
#include "pres/topicType/TopicTypeTable.h"
#include "support/Poll.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"

namespace {

using namespace localtypetest;

// Two references are the same record only if all three parts agree. The generation matters because
// a slot can be used again, and an old reference would otherwise equal the new record's.
bool sameRecord(const VRAKWeakReference &a, const VRAKWeakReference &b)
{
    return a.manager == b.manager && a.slot == b.slot && a.generation == b.generation;
}

// A participant with two registered types, "Point" with a type code and "Other" without, and
// helpers that create, destroy and count topics while checking that the outputs of each call
// agree. TearDown clears up whatever topics a test leaves.
class TopicTest : public LocalTypeTest {
protected:
    void SetUp() override
    {
        LocalTypeTest::SetUp();
        // Owned by the fixture: the registered plug-in keeps using this type code, so it is
        // destroyed in TearDown only after the participant is gone.
        point_ = structOf("Point", {{"x", longType()}});
        ASSERT_EQ(registerType(PluginStandIn::plugin(point_, "Point"), "Point"), PRES_RETURN_OK);
        ASSERT_EQ(registerType(PluginStandIn::plugin(nullptr, nullptr), "Other"), PRES_RETURN_OK);
    }
    void TearDown() override
    {
        // The hook is a global. Clearing it first means that a test which stopped early cannot
        // leave its function to be called by the destruction below or by later tests.
        PRESMonitoring_g_pushEventMetricToDdsFunction = nullptr;
        // Topics go before the participant is taken down, with the forced form, because a test may
        // have left find references on them.
        destroyAll();
        LocalTypeTest::TearDown();
        ORXXCdrTypeCode_destroyTypeCode(point_);
    }
    /* Forced destroy of every topic left, as participant shutdown does. */
    void destroyAll()
    {
        // A SetUp that stopped early leaves no participant, and TearDown still runs.
        if (participant == nullptr) return;
        participanttest::destroyEveryTopic(participant, worker_, true);
    }
    // Creates a topic and checks what holds for each creation: a topic comes back exactly when the
    // reason is PRES_RETURN_OK. Null means refused, and the caller can ask for the reason. The
    // topic belongs to the participant, not to the caller.
    PRESTopic *create(const char *name, const char *type, uint32_t objectId = 0x0A,
                      const PRESTopicProperty *property = nullptr, PRESReturnCode_t *reasonOut = nullptr)
    {
        PRESReturnCode_t reason = 0;
        // -1 is neither of the flag's values, so the comparison below also shows that a successful
        // creation wrote it.
        int32_t autoenable = -1;
        PRESTopic *t = PRESParticipant_createTopic(participant, &reason, &autoenable, name, type, objectId, property,
                                                   nullptr, 0, worker_);
        EXPECT_EQ(t != nullptr, reason == PRES_RETURN_OK);
        if (t != nullptr) {
            EXPECT_EQ(autoenable, participant->property.autoenableCreatedEntities);
        }
        if (reasonOut != nullptr) *reasonOut = reason;
        return t;
    }
    // One call of destroy gives back one thing: a find reference if one is outstanding, else the
    // topic itself. PRES_RETURN_OK alone therefore does not mean the topic is gone; destroyedOut
    // tells the two apart.
    PRESReturnCode_t destroy(PRESTopic *t, int32_t *destroyedOut = nullptr)
    {
        PRESReturnCode_t reason = 0;
        // Starts at -1 so that a test can see whether the call wrote the flag.
        int32_t destroyed = -1;
        const int32_t ok = PRESParticipant_destroyTopic(participant, &reason, &destroyed, t, worker_);
        if (destroyedOut != nullptr) *destroyedOut = destroyed;
        return ok ? PRES_RETURN_OK : reason;
    }
    // One record stands for each thread waiting in a find, so this tells a test when another
    // thread has really begun to wait.
    int32_t waiterCount() { return recordCountOf(participant->topicSemaphoreCursor); }
    // Opens a cursor on the table, reads the number of records and closes it again. The -1 on
    // failure cannot be mistaken for a count.
    int32_t recordCountOf(VRAKCursorPerWorker *perWorker)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker_)) return -1;
        const int32_t n = VRAKCursor_getTableRecordCountFnc(cursor);
        // Has to be done before returning: the cursor belongs to the worker and is started anew by
        // the next call on this table.
        VRAKCursor_finish(cursor);
        return n;
    }

    ORXCdrTypeCode *point_ = nullptr;
};

TEST_F(TopicTest, ACreatedAndEnabledTopicIsPairedWithItsTypeAndCountedOnIt)
{
    // Set to a known value so that the object id can be foretold. Creation raises the counter to 5
    // and puts it above the kind byte: 5 * 256 + 0x0A is 0x50A.
    participant->topicCounter = 4;
    PRESTopic *t = create("T", "Point", 0x0A);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->state, PRES_TOPIC_STATE_CREATED);
    EXPECT_EQ(t->guid.objectId, 0x50Au);
    EXPECT_EQ(participant->topicCounter, 5);
    EXPECT_EQ(t->participant, participant);
    EXPECT_EQ(t->guid.hostId, participant->guid.hostId);
    EXPECT_STREQ(PRESTopic_getTopicName(t, worker_), "T");
    EXPECT_EQ(PRESParticipant_lookupTopic(participant, "T", worker_), t);
    EXPECT_EQ(PRESParticipant_getUserTopicCount(participant, worker_), 1);
    // A registered type counts the topics that use it and cannot be unregistered before the last
    // of them is destroyed.
    EXPECT_EQ(unregisterType("Point"), PRES_RETURN_ERROR) << "the type counts the topic";

    // An object id that already has more than its lowest byte is taken as it is, and the counter
    // is not used up: it stays at 5.
    PRESTopic *kept = create("U", "Point", 0x501);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->guid.objectId, 0x501u);
    EXPECT_EQ(participant->topicCounter, 5);

    VRAKWeakReference pair;
    // Before enabling the call succeeds but gives an invalid reference. The pairing of topic and
    // type is made by enabling, so callers must check the reference as well as the result.
    ASSERT_EQ(PRESParticipant_getTopicTypeWR(participant, &pair, &t->localTopicWR, worker_), 1);
    EXPECT_FALSE(valid(pair));
    PRESReturnCode_t reason = 0;
    ASSERT_EQ(PRESTopic_enable(t, &reason, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(t->state, PRES_TOPIC_STATE_ENABLED);
    ASSERT_EQ(PRESParticipant_getTopicTypeWR(participant, &pair, &t->localTopicWR, worker_), 1);
    EXPECT_TRUE(valid(pair));
    // The second topic was never enabled, so there is one pair for the two topics.
    EXPECT_EQ(recordCountOf(participant->topicTypeCursor), 1);
    // Both fields start at -1, so the zeros below are values the call has written.
    PRESInconsistentTopicStatus status = {-1, -1};
    ASSERT_EQ(PRESTopic_getInconsistentTopicStatus(t, &status, 0, worker_), 1);
    EXPECT_EQ(status.totalCount, 0);
    EXPECT_EQ(status.totalCountChange, 0);

    int32_t destroyed = 0;
    EXPECT_EQ(destroy(t, &destroyed), PRES_RETURN_OK);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(destroy(kept), PRES_RETURN_OK);
    // Run before the pair table is counted, as snapshot() does further down before it counts
    // records.
    env.cleanup(worker_);
    EXPECT_EQ(recordCountOf(participant->topicTypeCursor), 0) << "the pair goes with the topic";
    EXPECT_EQ(PRESParticipant_lookupTopic(participant, "T", worker_), nullptr);
    EXPECT_FALSE(nameKnown("T"));
    // Succeeds now, which shows that both topics gave back their count on the type.
    EXPECT_EQ(unregisterType("Point"), PRES_RETURN_OK);
}

// A creation takes references on the name and the type before it can know that it will succeed.
// Each refusal here must give them back, which is checked through the string table, the topic
// count and the type's own unregistration.
TEST_F(TopicTest, CreationFailuresLeaveNoTrace)
{
    PRESReturnCode_t reason = 0;
    EXPECT_EQ(create("T", "Unregistered", 0x0A, nullptr, &reason), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    // The name was not known before, so finding it now would mean that the refused creation kept a
    // reference.
    EXPECT_FALSE(nameKnown("T"));

    ASSERT_NE(create("T", "Point"), nullptr);
    logtest::clearCaptured();
    // Both refusals come from the name alone, but the message tells whether the existing topic has
    // the same type. The log is cleared before the first so that only messages from here on count.
    EXPECT_EQ(create("T", "Point"), nullptr);
    EXPECT_TRUE(logtest::logged("The same topic name with the same type name already exists")) << logtest::allLogged();
    EXPECT_EQ(create("T", "Other"), nullptr);
    EXPECT_TRUE(logtest::logged("The same topic name with a different type name already exists"))
        << logtest::allLogged();
    EXPECT_EQ(PRESParticipant_getUserTopicCount(participant, worker_), 1);
    EXPECT_EQ(unregisterType("Other"), PRES_RETURN_OK) << "the refused topics left no count on the type";

    /* Topic data longer than the record's buffer are refused. */
    PRESTopicProperty property;
    PRESTopicProperty_initializeDefault(&property);
    // One byte more than the participant allows, the smallest size that has to be refused.
    std::vector<uint8_t> data((size_t)participant->property.topicDataMax + 1, 0x5A);
    property.topicData = {(uint32_t)data.size(), (uint32_t)data.size(), data.data()};
    EXPECT_EQ(create("Long", "Point", 0x0A, &property, &reason), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_FALSE(nameKnown("Long"));
}

// Topics of both kinds fill the limit of 2, but only user topics are refused by it: A (0xCA) and B
// (0x0A) use it up, C (0x0A) is refused, and D (0xCA) is created as the third.
TEST_F(TopicTest, TheUserTopicLimitCountsEveryTopicButSparesBuiltinOnes)
{
    // The limit is part of the property a participant is built with, so the one from SetUp is
    // replaced.
    tp->destroy();
    PRESParticipantProperty property = typeObjectProperty();
    property.localTopicTable.maximal = 2;
    property.localTopicTable.initial = 1;
    ASSERT_TRUE(tp->build(property));
    // The fixture's pointer still names the destroyed participant until it is set here; the
    // helpers and TearDown work through it.
    participant = tp->p;
    // Registrations went with the old participant, so the type must be registered again.
    ASSERT_EQ(registerType(PluginStandIn::plugin(nullptr, nullptr), "Other"), PRES_RETURN_OK);
    ASSERT_NE(create("A", "Other", 0xCA), nullptr);
    ASSERT_NE(create("B", "Other", 0x0A), nullptr);
    logtest::clearCaptured();
    EXPECT_EQ(create("C", "Other", 0x0A), nullptr);
    EXPECT_TRUE(logtest::logged("reached its maximum limit of 2")) << logtest::allLogged();
    logtest::clearCaptured();
    EXPECT_NE(create("D", "Other", 0xCA), nullptr) << "a built-in topic is not held to the limit";
    EXPECT_FALSE(logtest::logged("reached its maximum limit")) << logtest::allLogged();
    EXPECT_FALSE(nameKnown("C"));
}

TEST_F(TopicTest, FindTakesReferencesThatDestroyGivesBack)
{
    PRESTopic *t = create("T", "Point");
    ASSERT_NE(t, nullptr);
    // A wait of zero makes find answer at once, which keeps these checks on one thread.
    const ORXNtpTime zero = {0, 0};
    EXPECT_EQ(PRESParticipant_findTopic(participant, "T", nullptr, &zero, worker_), nullptr) << "not enabled";
    EXPECT_EQ(waiterCount(), 0);
    ASSERT_EQ(PRESTopic_enable(t, nullptr, worker_), 1);
    // Each successful find takes a reference on the topic, with or without a type name. Two are
    // outstanding after the next line.
    EXPECT_EQ(PRESParticipant_findTopic(participant, "T", nullptr, &zero, worker_), t);
    EXPECT_EQ(PRESParticipant_findTopic(participant, "T", "Point", &zero, worker_), t);
    EXPECT_TRUE(nameKnown("T"));

    int32_t destroyed = -1;
    // The first two calls only give the find references back: success, but destroyed is 0 and t
    // stays valid. Only the call after both may really destroy it.
    EXPECT_EQ(destroy(t, &destroyed), PRES_RETURN_OK);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(destroy(t, &destroyed), PRES_RETURN_OK);
    EXPECT_EQ(destroyed, 0);
    // An endpoint counted on the topic holds it even when no find reference is left. The call
    // reports PRES_RETURN_ENTITY_NOT_EMPTY, and the topic can be destroyed once the count is 0
    // again.
    ASSERT_EQ(PRESParticipant_changeLocalEndpointCountInLocalTopic(participant, &t->localTopicWR, 1, worker_), 1);
    EXPECT_EQ(destroy(t, &destroyed), PRES_RETURN_ENTITY_NOT_EMPTY);
    EXPECT_TRUE(logtest::logged("Local topic with active endpoints (number of endpoints: 1)")) << logtest::allLogged();
    ASSERT_EQ(PRESParticipant_changeLocalEndpointCountInLocalTopic(participant, &t->localTopicWR, -1, worker_), 1);
    EXPECT_EQ(destroy(t, &destroyed), PRES_RETURN_OK);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(nameKnown("T")) << "find leaves no reference on the name";

    /* A forced destroy drops the find references. */
    PRESTopic *u = create("U", "Point");
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(PRESTopic_enable(u, nullptr, worker_), 1);
    ASSERT_EQ(PRESParticipant_findTopic(participant, "U", nullptr, &zero, worker_), u);
    // The forced form does not need one call per find reference, so a topic that was found and
    // never given back cannot hold up the shutdown.
    destroyAll();
    EXPECT_EQ(PRESParticipant_lookupTopic(participant, "U", worker_), nullptr);
}

// First a wait that runs out, because the topic is there but not enabled, then one on a second
// thread that is ended by the enabling. Either way the record of the waiting thread must be gone
// afterwards.
TEST_F(TopicTest, FindOnAnotherThreadIsWokenByTheEnablingAndTimesOutOtherwise)
{
    PRESTopic *t = create("T", "Point");
    ASSERT_NE(t, nullptr);
    // The fraction counts in units of 2^-32 s: 0x20000000 / 2^32 is 0.125 s. The check below asks
    // for 100 ms only, which leaves room for clock differences.
    const ORXNtpTime shortWait = {0, 0x20000000u}; /* 1/8 s */
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PRESParticipant_findTopic(participant, "T", nullptr, &shortWait, worker_), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(waiterCount(), 0);

    // Written by the finder and read by the main thread, hence atomic.
    std::atomic<PRESTopic *> found{nullptr};
    std::atomic<bool> done{false};
    std::thread finder([&] {
        // A worker belongs to one thread, so the finder makes its own and destroys it before it
        // reports that it is done.
        VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory_, "finder");
        const ORXNtpTime longWait = {60, 0};
        found = PRESParticipant_findTopic(participant, "T", nullptr, &longWait, worker);
        VRAKWorkerFactory_destroyWorkerEx(factory_, worker, nullptr);
        // Set last, so that once it is seen the result is stored and the finder's worker is gone.
        done = true;
    });
    // Enabling must not come before the finder waits; otherwise find would see an enabled topic at
    // once and the waking would never be tried.
    EXPECT_TRUE(testsupport::pollUntil([&] { return waiterCount() == 1; })) << "the finder waits";
    ASSERT_EQ(PRESTopic_enable(t, nullptr, worker_), 1);
    EXPECT_TRUE(testsupport::pollUntil([&] { return done.load(); }));
    // Joined after the poll, so a finder that is slow to wake is first noted as a failure.
    finder.join();
    EXPECT_EQ(found.load(), t);
    EXPECT_EQ(waiterCount(), 0);
}

TEST_F(TopicTest, TheInconsistentTopicStatusIsCountedReadAndReset)
{
    PRESTopic *t = create("T", "Point");
    ASSERT_NE(t, nullptr);
    // The call succeeds on a topic that is not enabled, yet changes neither the count nor the
    // status bits. Callers do not have to check the state first.
    ASSERT_EQ(PRESParticipant_incrementInconsistentTopicCount(participant, &t->localTopicWR, worker_), 1);
    PRESInconsistentTopicStatus status = {-1, -1};
    ASSERT_EQ(PRESTopic_getInconsistentTopicStatus(t, &status, 0, worker_), 1);
    EXPECT_EQ(status.totalCount, 0) << "a topic that is not enabled counts nothing";
    EXPECT_EQ(PRESTopic_getStatusChanges(t, worker_), 0u);
    const PRESInconsistentTopicStatus early = {4, 4};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    logtest::clearCaptured();
    // Setting the status, in contrast, is refused before enabling and says so in the log.
    EXPECT_EQ(PRESTopic_setInconsistentTopicStatus(t, &reason, &early, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("localTopic not enabled")) << logtest::allLogged();

    ASSERT_EQ(PRESTopic_enable(t, nullptr, worker_), 1);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(PRESParticipant_incrementInconsistentTopicCount(participant, &t->localTopicWR, worker_), 1);
    }
    EXPECT_EQ(PRESTopic_getStatusChanges(t, worker_), PRES_TOPIC_INCONSISTENT_TOPIC_STATUS);
    // The status condition follows the status: it is triggered while a change is unread and falls
    // back once the status is read with the reset.
    EXPECT_EQ(t->statusCondition.parent.triggerValue, 1);
    // The 1 asks for a reset after reading. It clears the change count and the status bit but
    // never the total, so the second read gives 2 and 0.
    ASSERT_EQ(PRESTopic_getInconsistentTopicStatus(t, &status, 1, worker_), 1);
    EXPECT_EQ(status.totalCount, 2);
    EXPECT_EQ(status.totalCountChange, 2);
    EXPECT_EQ(t->statusCondition.parent.triggerValue, 0);
    ASSERT_EQ(PRESTopic_getInconsistentTopicStatus(t, &status, 1, worker_), 1);
    EXPECT_EQ(status.totalCount, 2);
    EXPECT_EQ(status.totalCountChange, 0);
    EXPECT_EQ(PRESTopic_getStatusChanges(t, worker_), 0u);

    const PRESInconsistentTopicStatus set = {9, 1};
    // The set status replaces the stored numbers and does not add to them: 9, not 2 + 9.
    EXPECT_EQ(PRESTopic_setInconsistentTopicStatus(t, nullptr, &set, worker_), 1);
    ASSERT_EQ(PRESTopic_getInconsistentTopicStatus(t, &status, 0, worker_), 1);
    EXPECT_EQ(status.totalCount, 9);

    const PRESTopicListener listener = {nullptr};
    ASSERT_EQ(PRESTopic_setListener(t, nullptr, &listener, 1, worker_), 1);
    // The getter gives back the very address that was set, so the listener has to stay alive for
    // as long as the topic may use it.
    EXPECT_EQ(PRESTopic_getListener(t, worker_), &listener);

    // Copied first, because t lies inside the record and must not be read once the topic is
    // destroyed.
    const VRAKWeakReference stale = t->localTopicWR;
    ASSERT_EQ(destroy(t), PRES_RETURN_OK);
    env.cleanup(worker_);
    // An inconsistency can be reported for a topic that has just gone. That is no error for the
    // caller, so the answer is 1.
    EXPECT_EQ(PRESParticipant_incrementInconsistentTopicCount(participant, &stale, worker_), 1) << "gone: ignored";
}

/* The service as the topics see it: records each topic-data change. */
struct RecordingTopicService {
    // The service operation is a plain function pointer without an object, so what it notes has to
    // be static. A test that uses it resets the counter first.
    static inline int calls = 0;
    // What the service answers: 0 makes it fail to take the change.
    static inline int32_t answer = 1;
    static inline std::vector<uint8_t> lastData;
    static int32_t notify(void *, const VRAKWeakReference *, const PRESSequenceOctet *data, VRAKWorker *)
    {
        ++calls;
        // The bytes are copied, as the sequence is only lent for the call. Cleared topic data come
        // with length 0 and give an empty vector.
        lastData.assign(data->buffer, data->buffer + data->length);
        return answer;
    }
};

// Once a topic is enabled its property has a fixed part, refused with
// PRES_RETURN_IMMUTABLE_POLICY, and a part that may still change. The service is told only when
// the topic data really differ from those stored.
TEST_F(TopicTest, SetPropertyKeepsTheImmutablePartAndTellsTheServiceOfTopicData)
{
    PRESParticipantServiceOperations ops;
    memset(&ops, 0, sizeof(ops));
    ops.forwards.notifyOfTopicDataChange = RecordingTopicService::notify;
    // ops is local to the test, so the participant must be let go of it at the end, before
    // TearDown destroys the topics.
    participant->serviceOperations = &ops;
    RecordingTopicService::calls = 0;
    PRESTopic *t = create("T", "Point");
    ASSERT_NE(t, nullptr);
    PRESTopicProperty property;
    PRESTopicProperty_initializeDefault(&property);
    // A value that is not the default, so the read further down can show that later changes left
    // this field alone.
    property.thirdPlainValue = 3;
    PRESReturnCode_t reason = 0;
    ASSERT_EQ(PRESTopic_setProperty(t, &reason, &property, worker_), 1) << "all of it before enabling";
    ASSERT_EQ(PRESTopic_enable(t, nullptr, worker_), 1);

    struct Change {
        const char *label;
        void (*apply)(PRESTopicProperty *);
        PRESReturnCode_t expected;
    } const changes[] = {
        {"history depth", [](PRESTopicProperty *p) { p->history.depth = 5; }, PRES_RETURN_IMMUTABLE_POLICY},
        {"first plain value", [](PRESTopicProperty *p) { p->firstPlainValue = 1; }, PRES_RETURN_IMMUTABLE_POLICY},
        {"third plain value", [](PRESTopicProperty *p) { p->thirdPlainValue = 4; }, PRES_RETURN_IMMUTABLE_POLICY},
        {"deadline",
         [](PRESTopicProperty *p) {
             p->deadline = ORXNtpTime{2, 0};
         },
         PRES_RETURN_OK},
        {"transport priority", [](PRESTopicProperty *p) { p->transportPriority = 7; }, PRES_RETURN_OK},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.label);
        // Each case starts from the same property and differs in one field, so a refusal can only
        // come from that field. It also means that the deadline case is undone by the one after
        // it.
        PRESTopicProperty changed = property;
        c.apply(&changed);
        EXPECT_EQ(PRESTopic_setProperty(t, &reason, &changed, worker_), c.expected == PRES_RETURN_OK ? 1 : 0);
        EXPECT_EQ(reason, c.expected);
    }
    PRESTopicProperty read;
    // Zeroed because getProperty uses the topic-data descriptor it is given. Null and 0 here say
    // that there is no room for topic data, and the call still succeeds.
    memset(&read, 0, sizeof(read));
    ASSERT_EQ(PRESTopic_getProperty(t, &read, worker_), 1);
    // The refused change to 5 has left the stored depth alone.
    EXPECT_EQ(read.history.depth, 1);
    EXPECT_EQ(read.thirdPlainValue, 3) << "the mutable tail's copy leaves it";
    EXPECT_EQ(read.transportPriority, 7);
    EXPECT_EQ(read.topicData.buffer, nullptr) << "the caller's descriptor is kept";
    // The changes so far touched other fields, so the service has heard nothing.
    EXPECT_EQ(RecordingTopicService::calls, 0);

    uint8_t bytes[] = {1, 2, 3};
    // Brings the local copy level with what is stored, so that the topic data are the only
    // difference in the next call.
    property.transportPriority = 7;
    property.topicData = {3, 3, bytes};
    ASSERT_EQ(PRESTopic_setProperty(t, &reason, &property, worker_), 1);
    EXPECT_EQ(RecordingTopicService::calls, 1);
    EXPECT_EQ(RecordingTopicService::lastData, (std::vector<uint8_t>{1, 2, 3}));
    // The same property again. The content is compared, and since it is equal there is no second
    // notice.
    ASSERT_EQ(PRESTopic_setProperty(t, &reason, &property, worker_), 1);
    EXPECT_EQ(RecordingTopicService::calls, 1) << "unchanged topic data are not told";
    uint8_t out[8] = {};
    // The caller provides the memory: room for 8 bytes, none used. The call fills out and sets the
    // length to 3.
    read.topicData = {8, 0, out};
    ASSERT_EQ(PRESTopic_getProperty(t, &read, worker_), 1);
    EXPECT_EQ(read.topicData.length, 3u);
    EXPECT_EQ(out[2], 3);

    // One byte over the limit. The whole change has to be refused, with the old three bytes left
    // in place.
    std::vector<uint8_t> tooLong((size_t)participant->property.topicDataMax + 1, 0x11);
    PRESTopicProperty longer = property;
    longer.topicData = {(uint32_t)tooLong.size(), (uint32_t)tooLong.size(), tooLong.data()};
    EXPECT_EQ(PRESTopic_setProperty(t, &reason, &longer, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_OUT_OF_RESOURCES);
    ASSERT_EQ(PRESTopic_getProperty(t, &read, worker_), 1);
    EXPECT_EQ(read.topicData.length, 3u) << "a refused change leaves the topic data";

    // Length 0 clears the topic data. That is a change as well, so the service hears of it and the
    // count goes to 2.
    property.topicData = {0, 0, nullptr};
    ASSERT_EQ(PRESTopic_setProperty(t, &reason, &property, worker_), 1);
    EXPECT_EQ(RecordingTopicService::calls, 2);
    ASSERT_EQ(PRESTopic_getProperty(t, &read, worker_), 1);
    EXPECT_EQ(read.topicData.length, 0u);

    /* A service that fails to take the change is logged; the change
     * stands. */
    RecordingTopicService::answer = 0;
    logtest::clearCaptured();
    uint8_t one[] = {9};
    property.topicData = {1, 1, one};
    EXPECT_EQ(PRESTopic_setProperty(t, &reason, &property, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(RecordingTopicService::calls, 3);
    EXPECT_TRUE(logtest::logged("failed to notify the service of a topic property change")) << logtest::allLogged();
    RecordingTopicService::answer = 1;
    // Must be done before ops goes out of scope, since TearDown still works on this participant.
    participant->serviceOperations = nullptr;
}

TEST_F(TopicTest, EveryFailedAllocationOfCreateAndDestroyLeavesTheTablesAsTheyWere)
{
    uint8_t bytes[] = {4, 5};
    PRESTopicProperty property;
    PRESTopicProperty_initializeDefault(&property);
    property.topicData = {2, 2, bytes};
    // The lambda is one round of the walk and is run again and again with another allocation
    // failing. It returns true only if the topic was created and enabled, which tells the walk
    // that the round went through. Each round must leave the participant ready for the next.
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESReturnCode_t reason = 0;
        PRESTopic *t = PRESParticipant_createTopic(participant, &reason, nullptr, "Walk", "Point", 0x0A, &property,
                                                   nullptr, 0, worker_);
        if (t == nullptr) {
            // A failed creation may leave neither the name nor a counted topic behind, or later
            // rounds would start from a different state.
            EXPECT_FALSE(nameKnown("Walk"));
            EXPECT_EQ(PRESParticipant_getUserTopicCount(participant, worker_), 0);
            env.cleanup(worker_);
            return false;
        }
        // Enabling may fail in a round as well. The topic then still exists and must be destroyed
        // like any other, so the result is only kept for the return value.
        const bool enabled = PRESTopic_enable(t, nullptr, worker_) == 1;
        int32_t destroyed = 0;
        EXPECT_EQ(PRESParticipant_destroyTopic(participant, &reason, &destroyed, t, worker_), 1);
        env.cleanup(worker_);
        EXPECT_EQ(PRESParticipant_getUserTopicCount(participant, worker_), 0);
        EXPECT_EQ(recordCountOf(participant->topicTypeCursor), 0);
        return enabled;
    });
    EXPECT_TRUE(r.completed);
    // If one round had kept a count on the type, this would be refused, so a single check covers
    // them all.
    EXPECT_EQ(unregisterType("Point"), PRES_RETURN_OK) << "every topic count was given back";
}

/* Fails the table operation numbered faultAt (counted from 1 while armed)
 * through the table layer's test-only hook; every other one goes through. */
struct TableFaultWalk {
    // The hook is a plain function without an object, so its state is static. arm() sets it up
    // anew for each round.
    static inline int32_t faultAt = 0;
    static inline int32_t calls = 0;
    // Name of the operation that was made to fail, for the failure messages; empty when none was.
    static inline const char *failed = "";
    static int32_t hook(const char *operation)
    {
        // The count is raised before it is compared, so operation 1 is the first after arm(). Only
        // the equal number fails; the ones after it work again, so the clean-up after a failure is
        // not disturbed.
        if (++calls != faultAt) return 0;
        failed = operation;
        return 1;
    }
    static void arm(int32_t n)
    {
        faultAt = n;
        // Counter and name are reset before the hook is installed, so no operation is counted with
        // old values.
        calls = 0;
        failed = "";
        VRAKTable_setFaultHookTestOnly(hook);
    }
    /* Whether the armed failure was reached. */
    static bool disarm()
    {
        VRAKTable_setFaultHookTestOnly(nullptr);
        // Armed for 10 with only 7 operations done gives false: nothing failed in that round, and
        // each operation has had its turn.
        return calls >= faultAt;
    }
};

/* What a failed create or destroy must leave as it was: the record counts
 * of the tables a topic touches and the topic-data buffers in use. */
struct TopicTablesSnapshot {
    // In the order in which snapshot() visits the tables. Index 0 is the string table, and the
    // destroy test depends on that.
    std::vector<int32_t> records;
    int32_t userTopics;
    int32_t topicDataBuffers;
    // Compares the members one by one, so a table added to the vector is compared without further
    // code.
    bool operator==(const TopicTablesSnapshot &) const = default;
};

// Lets the test framework print the numbers when two snapshots differ, instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const TopicTablesSnapshot &s)
{
    for (int32_t r : s.records) os << r << " ";
    return os << "topics " << s.userTopics << " topic data " << s.topicDataBuffers;
}

// Adds to TopicTest what the fault walks need: a picture of the tables before and after, and a
// creation that also enables.
class TopicTableFaultTest : public TopicTest {
protected:
    void TearDown() override
    {
        // A test may stop between arm() and disarm(). The hook has to be off before the parent
        // destroys topics, or one of those operations could fail as well.
        VRAKTable_setFaultHookTestOnly(nullptr);
        TopicTest::TearDown();
    }
    TopicTablesSnapshot snapshot()
    {
        // Comes first so that records waiting to be cleaned up are not counted as left behind.
        env.cleanup(worker_);
        TopicTablesSnapshot s;
        for (VRAKCursorPerWorker *c :
             {participant->stringCursor, participant->localTypeCursor, participant->localTopicCursor,
              participant->topicTypeCursor, participant->topicSemaphoreCursor}) {
            s.records.push_back(recordCountOf(c));
        }
        s.userTopics = PRESParticipant_getUserTopicCount(participant, worker_);
        VRAKFastBufferPoolInfo info;
        // Zeroed because the pool may not exist; the number of buffers in use is then 0.
        memset(&info, 0, sizeof(info));
        if (participant->localTopicTopicDataPool != nullptr) {
            VRAKFastBufferPool_getInfo(participant->localTopicTopicDataPool, &info);
        }
        s.topicDataBuffers = info.buffersInUse;
        return s;
    }
    // Creates the topic "Walk" and enables it. The two results are reported apart, as null means
    // no topic at all, while a topic with enabled false exists and still has to be destroyed.
    PRESTopic *createAndEnable(const PRESTopicProperty *property, bool *enabled)
    {
        PRESReturnCode_t reason = 0;
        PRESTopic *t = PRESParticipant_createTopic(participant, &reason, nullptr, "Walk", "Point", 0x0A, property,
                                                   nullptr, 0, worker_);
        *enabled = t != nullptr && PRESTopic_enable(t, nullptr, worker_) == 1;
        return t;
    }
};

/* Topic creation (with enabling) fails each table operation in turn:
 * every failure leaves the participant's tables and pools as they were
 * before the call, and the topic created despite a failure (one that
 * creation tolerates) is enabled and destroyed whole. */
TEST_F(TopicTableFaultTest, EveryFailedTableOperationOfCreateLeavesTheParticipantAsItWas)
{
    uint8_t bytes[] = {4, 5};
    PRESTopicProperty property;
    PRESTopicProperty_initializeDefault(&property);
    property.topicData = {2, 2, bytes};
    // The state each later round must come back to, taken before any topic exists.
    const TopicTablesSnapshot empty = snapshot();
    int32_t n = 1;
    // The walk has no fixed length: it ends with the first round whose failure is not reached. The
    // bound of 400 only stops it if that never happens.
    for (; n < 400; ++n) {
        SCOPED_TRACE(n);
        TableFaultWalk::arm(n);
        bool enabled = false;
        PRESTopic *t = createAndEnable(&property, &enabled);
        // Switched off before anything is checked, because the checks and snapshot() work on the
        // same tables and would be counted or made to fail.
        const bool reached = TableFaultWalk::disarm();
        const std::string failed = TableFaultWalk::failed;
        if (t == nullptr) {
            // Without a fault there is no reason for a creation to fail, so a null topic must go
            // with a failure that was reached.
            EXPECT_TRUE(reached);
            EXPECT_EQ(snapshot(), empty) << "create failed at " << failed;
            continue;
        }
        if (!enabled) {
            // The operation that failed now works, so enabling the same topic again has to
            // succeed. This shows that the failed attempt left it in a state from which it can go
            // on.
            ASSERT_EQ(PRESTopic_enable(t, nullptr, worker_), 1) << "enable failed at " << failed;
        }
        ASSERT_EQ(destroy(t), PRES_RETURN_OK);
        EXPECT_EQ(snapshot(), empty) << "after " << failed;
        // Nothing failed in this round, so higher numbers would not fail anything either.
        if (!reached) break;
    }
    EXPECT_LT(n, 400) << "the walk ends";
    // Guards against a walk that ends at once because the hook is never called, which would pass
    // without testing anything.
    EXPECT_GT(n, 3);
    EXPECT_EQ(unregisterType("Point"), PRES_RETURN_OK) << "every topic count was given back";
}

/* Topic destruction fails each table operation in turn. A destroy that
 * reports failure leaves the participant's tables and pools as they were
 * and the topic whole: enabled, paired with its type, its listener kept,
 * found by name, and destroyed by the next call. One that reports success
 * has destroyed the topic; its only possible trace is the topic name's
 * record with no reference left, when removing that record was the
 * operation that failed, and the next topic of that name takes it up. */
TEST_F(TopicTableFaultTest, EveryFailedTableOperationOfDestroyLeavesTheParticipantAsItWasOrDestroys)
{
    uint8_t bytes[] = {4, 5};
    PRESTopicProperty property;
    PRESTopicProperty_initializeDefault(&property);
    property.topicData = {2, 2, bytes};
    // Static, as the topic keeps only the address. The same address is looked for after a failed
    // destroy.
    static const PRESTopicListener listener = {};
    const TopicTablesSnapshot empty = snapshot();
    int32_t n = 1;
    int32_t failedDestroys = 0;
    for (; n < 400; ++n) {
        SCOPED_TRACE(n);
        bool enabled = false;
        PRESTopic *t = createAndEnable(&property, &enabled);
        // The fault is armed only after this point, so a failure here would be left over from an
        // earlier round.
        ASSERT_TRUE(t != nullptr && enabled);
        ASSERT_EQ(PRESTopic_setListener(t, nullptr, &listener, 0x40, worker_), 1);
        // Taken with the topic in place. A failed destroy is compared with this state and a
        // successful one with the empty state.
        const TopicTablesSnapshot before = snapshot();
        TableFaultWalk::arm(n);
        PRESReturnCode_t reason = 0;
        int32_t destroyed = -1;
        const int32_t result = PRESParticipant_destroyTopic(participant, &reason, &destroyed, t, worker_);
        const bool reached = TableFaultWalk::disarm();
        const std::string failed = TableFaultWalk::failed;
        // Failure promises that nothing has changed. Destruction takes the topic apart in several
        // steps, so the checks below look at the parts it must have put back: state, pairing,
        // listener and name.
        if (result == 0) {
            ++failedDestroys;
            EXPECT_TRUE(reached);
            // The flag was -1 before the call, so a failed destroy has to write 0 and not leave it
            // as it was.
            EXPECT_EQ(destroyed, 0);
            EXPECT_EQ(snapshot(), before) << "destroy failed at " << failed;
            EXPECT_EQ(t->state, PRES_TOPIC_STATE_ENABLED);
            VRAKWeakReference pair = VRAK_WEAK_REFERENCE_INITIALIZER;
            EXPECT_EQ(PRESParticipant_getTopicTypeWR(participant, &pair, &t->localTopicWR, worker_), 1);
            EXPECT_NE(pair.slot, VRAK_WEAK_REFERENCE_SLOT_NONE) << "paired again after " << failed;
            EXPECT_EQ(PRESTopic_getListener(t, worker_), &listener);
            EXPECT_EQ(PRESParticipant_lookupTopic(participant, "Walk", worker_), t);
            // Without the fault the same topic can be destroyed, so a caller may simply try again.
            ASSERT_EQ(destroy(t), PRES_RETURN_OK);
        } else {
            EXPECT_EQ(reason, PRES_RETURN_OK);
            EXPECT_EQ(destroyed, 1) << "after " << failed;
        }
        TopicTablesSnapshot after = snapshot();
        // Allows one extra string record and nothing else. The name must be the one it belongs to;
        // then the count is levelled so that the other tables are still compared exactly.
        if (after != empty && after.records[0] == empty.records[0] + 1) {
            EXPECT_TRUE(nameKnown("Walk")) << "after " << failed;
            after.records[0] = empty.records[0];
        }
        EXPECT_EQ(after, empty) << "after " << failed;
        if (!reached) break;
    }
    EXPECT_LT(n, 400) << "the walk ends";
    // Makes sure that several rounds really took the failing branch and its checks were run.
    EXPECT_GT(failedDestroys, 3);
    // No allowance this time: the last round's topic used the same name, so a record left by an
    // earlier round must have gone with it.
    EXPECT_EQ(snapshot(), empty) << "a name record left with no reference went with the next topic of the name";
    EXPECT_EQ(unregisterType("Point"), PRES_RETURN_OK) << "every topic count was given back";
}

TEST_F(TopicTest, NamesTypeAndTopicDataAreReadFromTheRecordUntilItIsGone)
{
    uint8_t bytes[] = {4, 5};
    PRESTopicProperty property;
    PRESTopicProperty_initializeDefault(&property);
    property.topicData = {2, 2, bytes};
    // Created with topic data and left disabled: the names, the type and the data can be read
    // without enabling.
    PRESTopic *t = create("T", "Point", 0x0A, &property);
    ASSERT_NE(t, nullptr);

    EXPECT_STREQ(PRESTopic_getTypeName(t, worker_), "Point");
    const char *topicName = nullptr;
    const char *typeName = nullptr;
    VRAKWeakReference topicNameWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference typeNameWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Gives the texts and the references to their records in one call. The references are then
    // resolved again to show that they name the same texts.
    ASSERT_EQ(PRESParticipant_getTopicAndTypeFromWR(participant, &topicName, &topicNameWR, &typeName, &typeNameWR,
                                                    &t->localTopicWR, worker_),
              1);
    EXPECT_STREQ(topicName, "T");
    EXPECT_STREQ(typeName, "Point");
    EXPECT_STREQ(PRESParticipant_getStringFromStringWeakReference(participant, &typeNameWR, worker_), "Point");
    EXPECT_STREQ(PRESParticipant_getStringFromStringWeakReference(participant, &topicNameWR, worker_), "T");

    PRESLocalTypeRO ro;
    memset(&ro, 0, sizeof(ro));
    ASSERT_EQ(PRESTopic_getLocalTypeRO(&t->localTopicWR, &ro, participant, worker_), 1);
    // The copy of the registration points at the type code that was registered, not at a
    // duplicate.
    EXPECT_EQ(ro.typePlugin.typeCode, point_);
    VRAKWeakReference v1 = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference complete = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference minimal = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(PRESTopic_getTypeObjectWR(t, &v1, &complete, &minimal, worker_), 1);
    EXPECT_TRUE(valid(v1) && valid(complete) && valid(minimal)) << "the registration made its TypeObjects";
    // The topic answers with the registration's own records, so a later change to them is seen
    // from both sides.
    EXPECT_TRUE(sameRecord(v1, ro.typeObjectV1WR) && sameRecord(complete, ro.completeTypeObjectV2WR));
    int32_t requiresFilter = -1;
    ASSERT_EQ(PRESTopic_typeRequiresFilterOnSerialized(t, &requiresFilter, worker_), 1);
    EXPECT_EQ(requiresFilter, ro.requiresFilterOnSerialized);

    // Unlike getProperty, this call needs no buffer from the caller: it points the sequence at the
    // record's bytes. They are valid only while the record is, and are not the caller's to free.
    PRESSequenceOctet data = {0, 0, nullptr};
    ASSERT_EQ(PRESParticipant_getTopicDataFromLocalTopic(participant, &data, &t->localTopicWR, worker_), 1);
    ASSERT_EQ(data.length, 2u);
    EXPECT_NE(data.buffer, bytes) << "a loan of the record's own buffer";
    EXPECT_EQ(memcmp(data.buffer, bytes, 2), 0);

    // t lies inside the record, so it cannot be used after the destroy. The copy keeps the
    // participant and the now stale reference, which is what these calls work from.
    const PRESTopic gone = *t;
    ASSERT_EQ(destroy(t), PRES_RETURN_OK);
    env.cleanup(worker_);
    logtest::clearCaptured();
    // A getter on a topic that is gone answers null and logs it; the ones with a result code
    // answer 0.
    EXPECT_EQ(PRESTopic_getTypeName(&gone, worker_), nullptr);
    EXPECT_TRUE(logtest::logged("topic and type name")) << logtest::allLogged();
    // Outputs that are not wanted may be null.
    EXPECT_EQ(PRESTopic_getTypeObjectWR(&gone, &v1, nullptr, nullptr, worker_), 0);
    EXPECT_EQ(PRESParticipant_getTopicDataFromLocalTopic(participant, &data, &gone.localTopicWR, worker_), 0);
}

/* The monitoring side as the topics see it. */
struct Metrics {
    struct Push {
        const void *value;
        const void *entity;
        uint32_t entityClass;
        int32_t metric;
    };
    // Static because the hook is a plain function pointer. It keeps addresses and not values, as
    // the test compares where each value lies.
    static inline std::vector<Push> pushes;
    static void push(const void *value, const void *entity, uint32_t entityClass, int32_t metric)
    {
        pushes.push_back({value, entity, entityClass, metric});
    }
};

TEST_F(TopicTest, TheMonitoringHookSeesEachChangedValueInOrder)
{
    PRESTopic *t = create("T", "Point");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(PRESTopic_enable(t, nullptr, worker_), 1);
    // The hook is set only after creating and enabling, so the list holds just the pushes of the
    // changes below.
    Metrics::pushes.clear();
    PRESMonitoring_g_pushEventMetricToDdsFunction = Metrics::push;

    PRESTopicProperty property;
    PRESTopicProperty_initializeDefault(&property);
    property.deadline = {5, 0};
    property.lifespan = {6, 0};
    uint8_t bytes[] = {1};
    property.topicData = {1, 1, bytes};
    PRESReturnCode_t reason = 0;
    ASSERT_EQ(PRESTopic_setProperty(t, &reason, &property, worker_), 1);
    ASSERT_EQ(PRESParticipant_incrementInconsistentTopicCount(participant, &t->localTopicWR, worker_), 1);
    // The property was stored two lines above, so no field differs and no push is expected. The
    // total of four below would show one.
    ASSERT_EQ(PRESTopic_setProperty(t, &reason, &property, worker_), 1) << "nothing changed: nothing pushed";
    PRESMonitoring_g_pushEventMetricToDdsFunction = nullptr;
    // With the hook cleared, a change of property has to go through without calling anything.
    ASSERT_EQ(PRESTopic_setProperty(t, &reason, &property, worker_), 1);

    // In the order of the pushes: deadline, lifespan and topic data from the one property change,
    // then the status from the count. The array of addresses below has the same order.
    const int32_t expected[] = {7, 16, 4, 3};
    ASSERT_EQ(Metrics::pushes.size(), 4u);
    // The topic object is a member of its record, so subtracting the member's offset from its
    // address gives the start of the record.
    const auto *rw = reinterpret_cast<const PRESLocalTopicRW *>(reinterpret_cast<const char *>(t) -
                                                                offsetof(PRESLocalTopicRW, topicObject));
    const void *addresses[] = {&rw->property.deadline, &rw->property.lifespan, &rw->property.topicData,
                               &rw->inconsistentTopicStatus};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Metrics::pushes[i].metric, expected[i]);
        EXPECT_EQ(Metrics::pushes[i].entity, t);
        EXPECT_EQ(Metrics::pushes[i].entityClass, 0x0C689B9Du);
        EXPECT_EQ(Metrics::pushes[i].value, addresses[i]) << "the address of the value inside the record";
    }
}

TEST_F(TopicTest, ACallerHoldingAHigherAreaIsRefusedAndChangesNothing)
{
    PRESTopic *t = create("T", "Point");
    ASSERT_NE(t, nullptr);
    /* The remote-record area ranks above the participant's and the topic
     * area: a thread inside it cannot take the tables' locks. */
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, env.remoteRecordEa));
    // Starts as OK, so the error checked below must have been set by the refused call.
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(
        PRESParticipant_createTopic(participant, &reason, nullptr, "U", "Point", 0x0A, nullptr, nullptr, 0, worker_),
        nullptr);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    // The refused call still has to write the flag: -1 before, 0 after.
    int32_t destroyed = -1;
    EXPECT_EQ(PRESParticipant_destroyTopic(participant, &reason, &destroyed, t, worker_), 0);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(PRESTopic_enable(t, &reason, worker_), 0);
    const ORXNtpTime zero = {0, 0};
    // A refused find answers null like one that found nothing, but it must not leave a reference
    // or a waiting record behind. That is checked after the area has been left.
    EXPECT_EQ(PRESParticipant_findTopic(participant, "T", nullptr, &zero, worker_), nullptr);
    ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, env.remoteRecordEa));

    // From here on the worker is outside the area again, and each refused call is checked for
    // traces: state, topic count, name and waiters.
    EXPECT_EQ(t->state, PRES_TOPIC_STATE_CREATED);
    EXPECT_EQ(PRESParticipant_getUserTopicCount(participant, worker_), 1);
    EXPECT_FALSE(nameKnown("U"));
    EXPECT_EQ(waiterCount(), 0);
    ASSERT_EQ(PRESTopic_enable(t, &reason, worker_), 1);
    EXPECT_EQ(PRESParticipant_findTopic(participant, "T", nullptr, &zero, worker_), t);
    // One find has succeeded since, so exactly one call gives a reference back and the next
    // destroys. A reference kept by the refused find would need a third call.
    EXPECT_EQ(destroy(t, &destroyed), PRES_RETURN_OK);
    EXPECT_EQ(destroyed, 0) << "the find reference was the only thing given back";
    EXPECT_EQ(destroy(t, &destroyed), PRES_RETURN_OK);
    EXPECT_EQ(destroyed, 1);
    env.cleanup(worker_);
    EXPECT_FALSE(nameKnown("T")) << "the refused find left no reference on the name";
    EXPECT_EQ(unregisterType("Point"), PRES_RETURN_OK) << "the refused creation left no count on the type";
}

TEST_F(TopicTest, LookupsFindTopicsByNameAndGuidAndTheirTypePlugIn)
{
    // Each byte of the first three words is different, so a handle with swapped words or bytes
    // cannot pass by chance.
    participant->guid = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C1u};
    EXPECT_EQ(PRESParticipant_hasTopic(participant, worker_), 0);
    PRESTopic *t = create("Square", "Point", 0x0A);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(PRESParticipant_hasTopic(participant, worker_), 1);

    PRESTopicTypeHandle handle;
    memset(&handle, 0, sizeof(handle));
    PRESParticipant_getInstanceHandle(participant, &handle);
    // The object id 0x000001C1 becomes the bytes 0, 0, 1, 0xC1, so its kind is the last of the
    // sixteen.
    const uint8_t expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0xC1};
    EXPECT_EQ(memcmp(handle.value, expected, 16), 0) << "each GUID word most significant byte first";
    EXPECT_EQ(handle.length, 16);
    EXPECT_EQ(handle.isValid, 1);
    ASSERT_EQ(PRESParticipant_getInstanceHandleFromLocalTopic(participant, &handle, &t->localTopicWR, worker_), 1);
    EXPECT_EQ(handle.value[15], 0x0A);

    // The participant does not count itself among its entities, though the topic's GUID shares the
    // first three words with it.
    EXPECT_EQ(PRESParticipant_containsEntity(participant, &participant->guid), 0);
    EXPECT_EQ(PRESParticipant_containsEntity(participant, &t->guid), 1);
    PRESReturnCode_t reason = 0;
    // What comes back for a topic is the start of its record, not the topic object inside it, so
    // the offset has to be taken off before comparing.
    EXPECT_EQ(PRESParticipant_lookupEntity(participant, &reason, &t->guid, worker_),
              static_cast<void *>(reinterpret_cast<char *>(t) - offsetof(PRESLocalTopicRW, topicObject)));
    EXPECT_EQ(reason, PRES_RETURN_OK);
    MIGRtpsGuid reader = t->guid;
    // The same participant but an object id that no entity has, so only the last word can decide.
    reader.objectId = 0x107;
    EXPECT_EQ(PRESParticipant_lookupEntity(participant, &reason, &reader, worker_), nullptr);

    const PRESTypePlugin *plugin = PRESParticipant_getTypePluginFromTopic(participant, t, worker_);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->typeCode, point_);

    VRAKWeakReference wr;
    PRESLocalTopicRW *rw = PRESParticipant_lookupTopicOrLocalTopicWR(participant, &wr, "Square", worker_);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->topic, t);
    EXPECT_TRUE(sameRecord(wr, t->localTopicWR));
    // Neighbours of "Square" in both directions: one a prefix of it, the other longer. The lookup
    // has to compare whole names, so "Squ" gives its own topic and "Squa", which nobody has, gives
    // null.
    ASSERT_NE(create("Squ", "Other"), nullptr);
    ASSERT_NE(create("Squarely", "Other"), nullptr);
    rw = PRESParticipant_lookupTopicOrLocalTopicWR(participant, nullptr, "Squ", worker_);
    ASSERT_NE(rw, nullptr);
    EXPECT_STREQ(PRESTopic_getTopicName(rw->topic, worker_), "Squ") << "a prefix names only its own topic";
    EXPECT_EQ(PRESParticipant_lookupTopicOrLocalTopicWR(participant, nullptr, "Squa", worker_), nullptr);

    ASSERT_EQ(PRESTopic_enable(t, nullptr, worker_), 1);
    // The GUID is passed as four words in the order host, application, instance, object.
    const uint32_t words[4] = {t->guid.hostId, t->guid.appId, t->guid.instanceId, t->guid.objectId};
    VRAKWeakReference pair;
    // Despite its name, the call gives the reference of the pair of topic and type, which is why
    // the topic has to be enabled first.
    ASSERT_EQ(PRESParticipant_getLocalTopicByGuid(participant, &pair, words, worker_), 1);
    EXPECT_TRUE(sameRecord(pair, t->topicTypeWR));

    EXPECT_EQ(PRESParticipant_getBuiltinEndpointMask(participant, 1), participant->property.vendorBuiltinEndpointMask);
    EXPECT_EQ(PRESParticipant_areUnauthenticatedParticipantsAllowed(participant), 1) << "without security plug-ins";
    EXPECT_EQ(PRESParticipant_isSecureParticipantDiscoveryDisabled(participant, worker_), 1) << "no identity token";
    EXPECT_EQ(PRESParticipant_isReceivedDiscoveryProtectionDisabled(participant, worker_), 0);
}

/* Without the duplicates property a name takes one topic of any type; with
 * it a name takes one topic per type, and a find without a type name gives
 * the first enabled topic of the name in key order. A value that is not a
 * boolean fails creation. */
TEST_F(TopicTest, TheDuplicatesPropertyDecidesWhetherANameTakesASecondType)
{
    struct Case {
        const char *value; /* null: property unset */
        bool secondTypeCreated;
        bool createFails;
    };
    const Case cases[] = {
        {nullptr, false, false}, {"false", false, false}, {"true", true, false}, {"maybe", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        // The property list points at these local arrays. It therefore has to be put back before
        // the round ends, on each way out of the loop body.
        char name[] = PRES_TOPIC_ALLOW_DUPLICATE_PROPERTY;
        char value[16] = {};
        PRESProperty item = {name, value, 0};
        // The list the participant was built with, kept so that it can be restored.
        const PRESSequenceProperty given = participant->property.propertyList;
        if (c.value != nullptr) {
            snprintf(value, sizeof(value), "%s", c.value);
            participant->property.propertyList = {1, 1, &item, 0, 0, nullptr};
        }
        PRESTopic *a = create("T", "Point");
        // A value that is not a boolean fails the creation even though the name is still free, and
        // leaves no name behind.
        if (c.createFails) {
            EXPECT_EQ(a, nullptr);
            EXPECT_FALSE(nameKnown("T"));
            participant->property.propertyList = given;
            continue;
        }
        ASSERT_NE(a, nullptr);
        PRESReturnCode_t reason = 0;
        // The property only concerns a second type: the same name with the same type is refused in
        // each case.
        EXPECT_EQ(create("T", "Point", 0x0A, nullptr, &reason), nullptr) << "the same pair twice";
        PRESTopic *b = create("T", "Other", 0x0A, nullptr, &reason);
        EXPECT_EQ(b != nullptr, c.secondTypeCreated);
        if (b != nullptr) {
            // Enabled in the opposite order to their creation. Either topic is accepted below, so
            // the check does not depend on which was enabled first.
            ASSERT_EQ(PRESTopic_enable(b, nullptr, worker_), 1);
            ASSERT_EQ(PRESTopic_enable(a, nullptr, worker_), 1);
            const ORXNtpTime now = {0, 0};
            PRESTopic *found = PRESParticipant_findTopic(participant, "T", nullptr, &now, worker_);
            ASSERT_NE(found, nullptr);
            EXPECT_TRUE(found == a || found == b);
            // With a type name the answer is certain: the topic with that type, here b.
            EXPECT_EQ(PRESParticipant_findTopic(participant, "T", "Other", &now, worker_), b);
            // The counts work out whichever topic was found. If it was b, b has two find
            // references and this and the next call give them back; if it was a, one reference
            // goes from each. The third call then destroys b, and a follows below.
            EXPECT_EQ(destroy(found), PRES_RETURN_OK) << "gives back the find reference";
            EXPECT_EQ(destroy(b), PRES_RETURN_OK) << "gives back the find reference";
            EXPECT_EQ(destroy(b), PRES_RETURN_OK);
        }
        EXPECT_EQ(destroy(a), PRES_RETURN_OK);
        EXPECT_FALSE(nameKnown("T"));
        participant->property.propertyList = given;
    }
}

/* The participant's flags read their fields and nothing else. */
TEST_F(TopicTest, FlagsReadTheirOwnFields)
{
    // The whole participant is copied, but only the five fields changed here are written back at
    // the end, so nothing else is overwritten.
    const PRESParticipant saved = *participant;
    participant->property.securityPluginsLoaded = 0;
    participant->keyRevisionMaxHistoryDepth = 0;
    participant->statelessDiscoveryReader = 0;
    participant->disableSignatureValidation = 0;
    EXPECT_EQ(PRESParticipant_isAuthenticationEnabled(participant), 0);
    EXPECT_EQ(PRESParticipant_isKeyRegenerationEnabled(participant), 0);
    EXPECT_EQ(PRESParticipant_isParticipantDiscoveryStateless(participant), 0);
    EXPECT_EQ(PRESParticipant_isParticipantDiscoverySampleSignatureDisabled(participant), 0);
    participant->property.securityPluginsLoaded = 1;
    EXPECT_EQ(PRESParticipant_isAuthenticationEnabled(participant), 1);
    // Authentication alone does not enable key regeneration. It takes a history depth above 0, as
    // the next step shows.
    EXPECT_EQ(PRESParticipant_isKeyRegenerationEnabled(participant), 0);
    participant->keyRevisionMaxHistoryDepth = 3;
    EXPECT_EQ(PRESParticipant_isKeyRegenerationEnabled(participant), 1);
    participant->statelessDiscoveryReader = 1;
    EXPECT_EQ(PRESParticipant_isParticipantDiscoveryStateless(participant), 1);
    EXPECT_EQ(PRESParticipant_isParticipantDiscoverySampleSignatureDisabled(participant), 0);
    participant->disableSignatureValidation = 1;
    EXPECT_EQ(PRESParticipant_isParticipantDiscoverySampleSignatureDisabled(participant), 1);
    // This flag only counts when security plug-ins are loaded, which was set above. Without them
    // the answer is 1 whatever it holds.
    participant->security.allowUnauthenticatedParticipants = 0;
    EXPECT_EQ(PRESParticipant_areUnauthenticatedParticipantsAllowed(participant), 0) << "with security plug-ins";
    participant->security.allowUnauthenticatedParticipants = 1;
    EXPECT_EQ(PRESParticipant_areUnauthenticatedParticipantsAllowed(participant), 1);
    // Restored so that TearDown meets the participant as it was built.
    participant->property.securityPluginsLoaded = saved.property.securityPluginsLoaded;
    participant->keyRevisionMaxHistoryDepth = saved.keyRevisionMaxHistoryDepth;
    participant->statelessDiscoveryReader = saved.statelessDiscoveryReader;
    participant->disableSignatureValidation = saved.disableSignatureValidation;
    participant->security.allowUnauthenticatedParticipants = saved.security.allowUnauthenticatedParticipants;
}

TEST_F(TopicTest, AccessorsCopyTheSecurityBlockWholeAndReadTheRecord)
{
    for (size_t i = 0; i < sizeof(participant->security); ++i) {
        // Gives neighbouring bytes different values (1, 8, 15, ...), so a part that was skipped or
        // copied to the wrong place shows up in the comparison. Padding and unread words are
        // covered as well.
        reinterpret_cast<uint8_t *>(&participant->security)[i] = (uint8_t)(i * 7 + 1);
    }
    PRESParticipantSecurity copy;
    memset(&copy, 0, sizeof(copy));
    PRESParticipant_getSecurity(participant, &copy);
    EXPECT_EQ(memcmp(&copy, &participant->security, sizeof(copy)), 0) << "every word, also the unread ones";
    // The pattern also fills the pointers in the block, so it must be gone before anything below
    // uses the participant.
    memset(&participant->security, 0, sizeof(participant->security));

    participant->guid = {1, 2, 3, 0x1C1};
    MIGRtpsGuid guid = {};
    PRESParticipant_getGuid(participant, &guid);
    EXPECT_EQ(guid.instanceId, 3u);
    // getGuid copies the value, while getGuidRef gives the address of the participant's own field,
    // so a later change would be visible through it.
    EXPECT_EQ(PRESParticipant_getGuidRef(participant), &participant->guid);
    EXPECT_EQ(PRESParticipant_getIdentityToken(participant), &participant->property.identityToken);
    EXPECT_EQ(PRESParticipant_getPermissionsToken(participant), &participant->property.permissionsToken);
    EXPECT_EQ(PRESParticipant_getRoleName(participant), participant->property.participantRoleName);
    EXPECT_EQ(PRESParticipant_hasRtpsInitialPeer(participant), 0);
    PRESParticipant_setHasRtpsInitialPeer(participant, 1);
    EXPECT_EQ(PRESParticipant_hasRtpsInitialPeer(participant), 1);
    EXPECT_EQ(PRESParticipant_getService(participant), participant->service);
    EXPECT_EQ(PRESParticipant_getFacade(participant), participant->facade);

    int userObject = 0;
    participant->userObject = &userObject;
    EXPECT_EQ(PRESParticipant_getUserObject(participant), &userObject);
    // The entity getter works on a participant and on a topic alike, without being told which it
    // is.
    EXPECT_EQ(PRESEntity_getUserObject(participant), &userObject);
    participant->userObject = nullptr;
    PRESTopic *t = create("T", "Point");
    ASSERT_NE(t, nullptr);
    // The topic has a user object of its own from creation. It is put back at the end, because the
    // test's local is gone by the time the topic is destroyed.
    void *const own = t->userObject;
    EXPECT_EQ(PRESTopic_getUserObject(t), own);
    t->userObject = &userObject;
    EXPECT_EQ(PRESTopic_getUserObject(t), &userObject);
    EXPECT_EQ(PRESEntity_getUserObject(t), &userObject);
    t->userObject = own;
}

TEST_F(TopicTest, IterationWalksTheTopicsOfOneKindWithAccessorsBetweenSteps)
{
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    VRAKCursor *it = PRESParticipant_getTopicIterator(participant, &reason, worker_);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    // Null ends the walk, and the reason tells the end from an error: it stays PRES_RETURN_OK
    // here.
    EXPECT_EQ(PRESParticipant_getNextTopic(participant, &reason, it, PRES_TOPIC_OBJECT_KIND_BUILTIN), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_OK) << "an empty table ends at once";
    // Each iterator has to be returned, also after the walk has come to its end.
    PRESParticipant_returnUserTopicIterator(participant, it);

    ASSERT_NE(create("A", "Point", 0x0A), nullptr);
    ASSERT_NE(create("B", "Point", 0xCA), nullptr);
    // The kind is the lowest byte of the object id, so 0x1CA is walked together with 0xCA.
    ASSERT_NE(create("C", "Other", 0x1CA), nullptr);
    ASSERT_NE(create("D", "Other", 0x3F), nullptr);
    struct Case {
        uint32_t kind;
        std::set<std::string> names;
    };
    // Includes 0x4A, a kind that none of the topics has, whose walk must be empty but without
    // error.
    const Case cases[] = {{0xCA, {"B", "C"}}, {0x0A, {"A"}}, {0x3F, {"D"}}, {0x4A, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        it = PRESParticipant_getTopicIterator(participant, &reason, worker_);
        ASSERT_NE(it, nullptr);
        // A set, because the order in which the topics come is not part of what is checked.
        std::set<std::string> names;
        while (PRESTopic *t = PRESParticipant_getNextTopic(participant, &reason, it, c.kind)) {
            EXPECT_EQ(reason, PRES_RETURN_OK);
            // Reads the table while the iterator is open. The walk must go on undisturbed, since
            // callers look at each topic between two steps.
            const char *name = PRESTopic_getTopicName(t, worker_); /* uses the first cursor */
            ASSERT_NE(name, nullptr);
            names.insert(name);
        }
        EXPECT_EQ(reason, PRES_RETURN_OK);
        EXPECT_EQ(names, c.names);
        PRESParticipant_returnUserTopicIterator(participant, it);
    }
}

} // namespace

namespace {

using namespace localtypetest;

/* A participant with authentication, TypeObject v2 and the security
 * plug-in stand-in, which tells each topic's attributes; "Plain" and
 * "Hidden" types with one nested type each. */
class NonSecureTopicTypeTest : public TopicTest {
protected:
    void SetUp() override
    {
        TopicTest::SetUp();
        // An assertion that fails in the parent's SetUp only leaves that function, so this one has
        // to stop by itself before it uses a participant that may not exist.
        if (HasFatalFailure()) return;
        // Whether security plug-ins are loaded is decided when a participant is built, so the
        // parent's is replaced. Its "Point" and "Other" registrations go with it.
        tp->destroy();
        PRESParticipantProperty property = typeObjectProperty();
        property.securityPluginsLoaded = 1;
        ASSERT_TRUE(tp->build(property));
        participant = tp->p;
        // The suite is put into the participant's block after it was built and before the first
        // topic, whose creation asks the plug-in for its attributes.
        standIn_.attach(&suite_);
        participant->security.pluginSuite = &suite_;
        ASSERT_EQ(registerType(PluginStandIn::plugin(plain_.tc, "Plain"), "Plain"), PRES_RETURN_OK);
        ASSERT_EQ(registerType(PluginStandIn::plugin(hidden_.tc, "Hidden"), "Hidden"), PRES_RETURN_OK);
    }
    /* How many of the type's two records a getTypes request answers. */
    int32_t answered(const char *typeName, int32_t secureRequest)
    {
        const PRESLocalTypeRO *ro = registration(typeName);
        DDS_XTypes_TypeIdentifierSeq ids;
        EXPECT_TRUE(DDS_XTypes_TypeIdentifierSeq_initialize(&ids));
        EXPECT_TRUE(DDS_XTypes_TypeIdentifierSeq_ensure_length(&ids, 2, 2));
        // The minimal and the complete record of the type. Both ids are asked for in one request,
        // so the answer is 0, 1 or 2.
        const VRAKWeakReference records[] = {ro->minimalTypeObjectV2WR, ro->completeTypeObjectV2WR};
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(
                          &participant->typeObjectV2Table, DDS_XTypes_TypeIdentifierSeq_get_reference(&ids, i),
                          &records[i], nullptr, worker_),
                      1);
        }
        const TypeAllocationParams allocate = {1, 1, 1};
        PRES_XTypes_TypeLookup_getTypes_Out out = {};
        EXPECT_TRUE(PRES_XTypes_TypeLookup_getTypes_Out_initialize_w_params(&out, &allocate));
        int32_t code = 0;
        EXPECT_EQ(PRESParticipant_getTypes(&participant->typeObjectV2Table, &ids, &out, secureRequest, &code, worker_),
                  1);
        // A type that is held back is simply missing from the answer. The request itself succeeds,
        // and so the count is what has to be looked at.
        EXPECT_EQ(code, (int32_t)PRES_RETURN_OK);
        // Read before the output is finalized, as that releases the sequence.
        const int32_t count = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&out.types);
        PRES_XTypes_TypeLookup_getTypes_Out_finalize(&out);
        DDS_XTypes_TypeIdentifierSeq_finalize(&ids);
        return count;
    }
    /* Whether every dependency of the type carries the flag expected. */
    bool dependenciesMarked(ORXCdrTypeCode *typeCode, int32_t expected)
    {
        // Builds the type's TypeObjects anew from its type code, only to get the list of its
        // dependencies. The flags are read from the participant's table, and the holder is deleted
        // again below.
        ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(typeCode, nullptr);
        EXPECT_NE(holder, nullptr);
        if (holder == nullptr) return false;
        // Both libraries have to agree. If the complete one already differs, the minimal one is
        // not looked at.
        const bool marked = PRESParticipant_isTypeObjectV2LibraryUsedByNonSecureTopicsTestOnly(
                                &participant->typeObjectV2Table, expected, holder->completeLibrary, worker_) &&
                            PRESParticipant_isTypeObjectV2LibraryUsedByNonSecureTopicsTestOnly(
                                &participant->typeObjectV2Table, expected, holder->minimalLibrary, worker_);
        ORXXCdrTypeObjectV2_delete(holder);
        return marked;
    }

    // Each type has a nested one, so that there is a dependency to be marked. The owners are
    // members and thus outlive the participant that TearDown takes down.
    TypeCodeOwner plain_{structOf("Plain", {{"a", structOf("Inner", {{"v", longType()}})}})};
    TypeCodeOwner hidden_{structOf("Hidden", {{"s", structOf("Secret", {{"k", longType()}})}})};
    PRESSecurityPluginSuite suite_{};
    securityplugin::StandIn standIn_;
};

/* Records start unmarked with authentication on; a topic whose discovery
 * is not protected (whatever its other attributes) marks its type and the
 * type's dependencies, so a plain type-lookup request is answered, while
 * the type of a discovery-protected topic is given on the secure channel
 * only. */
TEST_F(NonSecureTopicTypeTest, OnlyTypesOfTopicsWithUnprotectedDiscoveryAnswerPlainTypeLookupRequests)
{
    EXPECT_EQ(answered("Plain", 0), 0) << "no topic uses the type yet";
    // The two rows are opposites: "Open" sets each attribute but the third and "Guarded" only the
    // third. So the type of "Open" is marked although its other attributes are set, and the third
    // alone keeps "Hidden" unmarked.
    standIn_.topicAttributes["Open"] = {1, 1, 0, 1};
    standIn_.topicAttributes["Guarded"] = {0, 0, 1, 0};
    ASSERT_NE(create("Open", "Plain"), nullptr);
    ASSERT_NE(create("Guarded", "Hidden"), nullptr);

    const struct {
        const char *type;
        int32_t secureRequest;
        int32_t answered;
    } cases[] = {{"Plain", 0, 2}, {"Plain", 1, 2}, {"Hidden", 0, 0}, {"Hidden", 1, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.secureRequest ? " secure" : " plain"));
        EXPECT_EQ(answered(c.type, c.secureRequest), c.answered);
    }
    // The mark has to reach the nested types as well; otherwise a plain request could get "Plain"
    // but not the "Inner" it is made of.
    EXPECT_TRUE(dependenciesMarked(plain_.tc, 1));
    EXPECT_TRUE(dependenciesMarked(hidden_.tc, 0));
    for (const auto &[type, expected] : {std::pair{"Plain", 1}, std::pair{"Hidden", 0}}) {
        DDS_XTypes_TypeIdentifier id;
        memset(&id, 0, sizeof(id));
        ASSERT_EQ(PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(&participant->typeObjectV2Table, &id,
                                                                      &registration(type)->completeTypeObjectV2WR,
                                                                      nullptr, worker_),
                  1);
        // The call reports success and the flag apart, so -1 shows whether the flag was written at
        // all.
        int32_t flag = -1;
        EXPECT_EQ(PRESParticipant_isTypeObjectV2UsedByNonSecureTopics(participant, &flag, &id, worker_), 1);
        EXPECT_EQ(flag, expected) << type;
    }

    /* A refused attribute query fails the creation and marks nothing. */
    standIn_.results["getTopicSecAttributes"] = 0;
    logtest::clearCaptured();
    EXPECT_EQ(create("Other", "Hidden"), nullptr);
    EXPECT_TRUE(logtest::logged("Topic security attributes")) << logtest::allLogged();
    EXPECT_EQ(PRESParticipant_lookupTopic(participant, "Other", worker_), nullptr);
    // "Hidden" is still held back: the failed creation named this type, but must not have marked
    // it.
    EXPECT_EQ(answered("Hidden", 0), 0);
}

} // namespace
