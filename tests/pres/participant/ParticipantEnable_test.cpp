// Enabling a participant built by the real creation path: the locators
// fixed once, the secure built-in endpoint masks and channel attributes,
// the two credential threads running under their names, the 5.3.0
// shared-memory locator matching and the start of the remote participant
// purge, each failure leaving the state the header describes.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pres/eventThread/EventThread.h"
#include "pres/participant/ParticipantCredential.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantLifecycleFixture.h"

namespace {

/* The names of this process's threads now. */
std::set<std::string> threadNames()
{
    // Reads the comm entry of each task of the process. A set keeps one copy of a name, so count()
    // tells whether some thread has it, not how many do. When the directory cannot be opened the
    // result is empty.
    std::set<std::string> names;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return names;
    while (const dirent *entry = readdir(tasks)) {
        // Skips "." and "..", which are not tasks.
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        // A thread can end between the directory read and this one; its file then gives no line
        // and the thread is left out. getline also drops the newline that ends the name.
        if (std::getline(comm, name)) names.insert(name);
    }
    closedir(tasks);
    return names;
}

/* The remote-participant operations enable reaches: each security
 * question and purge start recorded, answers set by the test. */
struct EnableRemoteStandIn {
    PRESParticipantRemoteOperations operations; /* first */
    // One call of securityInfo: the topic and entity asked about, and which of the two output
    // words the caller wanted.
    struct Question {
        std::string topic;
        uint32_t entityId;
        bool attributes;
        bool algorithm;
    };
    std::vector<Question> questions;
    // Counted from 0 over all questions since the list was last cleared; the default matches no
    // index, so nothing is refused.
    size_t refuseQuestion = SIZE_MAX; /* index of the question refused */
    int purgeStarts = 0;
    int32_t purgeAnswer = 1;

    // The table is zeroed first, so every slot other than the two set here is null.
    EnableRemoteStandIn() : operations{}
    {
        operations.getEndpointSecurityInfo = securityInfo;
        operations.startPurge = startPurge;
    }

    static EnableRemoteStandIn *of(PRESParticipant *participant)
    {
        return reinterpret_cast<EnableRemoteStandIn *>(
            const_cast<PRESParticipantRemoteOperations *>(participant->remoteOperations));
    }

    /* Answers the entity id in each word asked for. */
    static int32_t securityInfo(PRESParticipant *participant, uint32_t *attributes, uint32_t *algorithm,
                                const char *topic, uint32_t entityId, VRAKWorker *)
    {
        EnableRemoteStandIn *self = of(participant);
        self->questions.push_back({topic, entityId, attributes != nullptr, algorithm != nullptr});
        // The question is recorded before it is refused, so the refused one is counted too, and
        // size() - 1 is its index.
        if (self->questions.size() - 1 == self->refuseQuestion) return 0;
        if (attributes != nullptr) *attributes = entityId;
        // The complement keeps the two answers for one entity apart: for 0x383 the attributes word
        // is 0x383 and the algorithm word ~0x383, so a swapped store would be noticed.
        if (algorithm != nullptr) *algorithm = ~entityId;
        return 1;
    }

    static int32_t startPurge(PRESParticipant *participant, VRAKWorker *)
    {
        EnableRemoteStandIn *self = of(participant);
        ++self->purgeStarts;
        return self->purgeAnswer;
    }
};

class ParticipantEnableTest : public ParticipantLifecycleTest {
protected:
    PRESParticipant *createWithRemote(Properties &properties, const PRESParticipantSecurity *security = nullptr)
    {
        if (createWith(properties, security) == nullptr) return nullptr;
        participant_->remoteOperations = &remote_.operations;
        return participant_;
    }

    /* A secure participant whose plug-ins support identity-status
     * validation; attributes of the security block as given. */
    PRESParticipant *createSecure(Properties &properties, uint32_t attributes, const char *classId)
    {
        // These settings stay in the fixture's property record after the call, so a later creation
        // in the same test starts from them.
        participantProperty_.securityPluginsLoaded = 1;
        participantProperty_.identityToken.classId = const_cast<char *>(classId);
        // Kept in a member because its address is handed to the creation; a local block would be
        // gone when this function returns.
        block_ = suite_.block(attributes);
        return createWithRemote(properties, &block_);
    }

    static PRESLocatorQosPolicy unicast(uint32_t port)
    {
        // The tests read back only the count and the port, so the address just has to be filled
        // in; here it is 0.0.0.1.
        PRESLocatorQosPolicy list;
        memset(&list, 0, sizeof(list));
        list.count = 1;
        list.locators[0].kind = 1;
        list.locators[0].address[15] = 1;
        list.locators[0].port = port;
        return list;
    }

    static PRESMulticastLocatorQosPolicy multicast(uint32_t port)
    {
        PRESMulticastLocatorQosPolicy list;
        memset(&list, 0, sizeof(list));
        list.count = 1;
        list.locators[0].kind = 1;
        // 239 in the first IPv4 byte lies in the multicast range; the other bytes stay 0.
        list.locators[0].address[12] = 239;
        list.locators[0].port = port;
        return list;
    }

    // Gives each list its own port, so a test can tell which one ended up where: enable(7400) uses
    // 7400 for default unicast, 7401 for built-in unicast and 7402 for built-in multicast.
    int32_t enable(uint32_t port, int32_t *autoenable = nullptr)
    {
        const PRESLocatorQosPolicy defaults = unicast(port), builtin = unicast(port + 1);
        const PRESMulticastLocatorQosPolicy builtinMulticast = multicast(port + 2);
        return PRESParticipant_enable(participant_, autoenable, &defaults, &builtin, &builtinMulticast, nullptr,
                                      worker_);
    }

    // Rebuilds the name a credential thread is expected to carry: 3 characters, up to 5 from the
    // facade's text, 4 number signs and a 3-character mark, at most 15 together, which is the
    // limit Linux sets on thread names. It reads participant_, so call it before the participant
    // is taken down.
    std::string threadName(const char *mark)
    {
        std::string prefix(participant_->property.facadeProperty.threadNameText,
                           strnlen(participant_->property.facadeProperty.threadNameText, 5));
        return "qSe" + prefix + "####" + mark;
    }

    void TearDown() override
    {
        if (participant_ != nullptr) participant_->remoteOperations = nullptr;
        ParticipantLifecycleTest::TearDown();
    }

    EnableRemoteStandIn remote_;
    PRESParticipantSecurity block_;
};

TEST_F(ParticipantEnableTest, EnableFixesTheLocatorsOnceAndStartsThePurge)
{
    Properties properties;
    ASSERT_NE(createWithRemote(properties), nullptr) << logtest::allLogged();
    // Written after creation, so finding 0x5 in the enabled mask below shows that the value was
    // taken from the property at enable time.
    participant_->property.vendorBuiltinEndpointMask = 0x5u;
    // -1 is neither of the values enable stores, 1 for a first enable and 0 for a repeated one, so
    // a missing write would show.
    int32_t autoenable = -1;
    ASSERT_EQ(enable(7400, &autoenable), 1) << logtest::allLogged();
    EXPECT_EQ(participant_->state, PRES_PARTICIPANT_STATE_ENABLED);
    EXPECT_EQ(autoenable, 1);
    // A reference, not a copy: the checks after the second enable read the participant's current
    // property through it.
    const PRESParticipantProperty &p = participant_->property;
    EXPECT_EQ(p.defaultUnicastLocators.count, 1);
    EXPECT_EQ(p.defaultUnicastLocators.locators[0].port, 7400u);
    EXPECT_EQ(p.builtinUnicastLocators.locators[0].port, 7401u);
    EXPECT_EQ(p.builtinMulticastLocators.locators[0].port, 7402u);
    EXPECT_EQ(p.defaultMulticastLocators.count, 0) << "the default multicast list stays as given";
    EXPECT_TRUE(participant_->enableTime.sec != 0 || participant_->enableTime.frac != 0);
    EXPECT_EQ(participant_->enabledVendorBuiltinEndpointMask, 0x5u);
    EXPECT_EQ(remote_.purgeStarts, 1);
    EXPECT_TRUE(remote_.questions.empty()) << "no security, no secure channels";
    EXPECT_EQ(participant_->remoteCredentialThread, nullptr);

    /* Enabled already: only the out value is set, the locators stay. */
    autoenable = -1;
    // Other ports are passed on purpose; were the lists stored again, the default unicast port
    // would now be 9000 instead of 7400.
    EXPECT_EQ(enable(9000, &autoenable), 1);
    EXPECT_EQ(autoenable, 0);
    EXPECT_EQ(p.defaultUnicastLocators.locators[0].port, 7400u);
    EXPECT_EQ(remote_.purgeStarts, 1);
}

TEST_F(ParticipantEnableTest, AFailedPurgeStartFailsEnableWithTheStateAlreadyEnabled)
{
    Properties properties;
    ASSERT_NE(createWithRemote(properties), nullptr);
    // The purge start is asked for only after the state has changed. A refusal therefore makes
    // enable return 0 but does not move the state back to created.
    remote_.purgeAnswer = 0;
    EXPECT_EQ(enable(7400), 0);
    EXPECT_EQ(participant_->state, PRES_PARTICIPANT_STATE_ENABLED);
    EXPECT_TRUE(logtest::logged("start checking remote participant liveliness")) << logtest::allLogged();
    EXPECT_EQ(participant_->enabledVendorBuiltinEndpointMask, 0u);
}

TEST_F(ParticipantEnableTest, WithoutLivenessCheckOrRemoteOperationsNoPurgeStarts)
{
    Properties properties;
    participantProperty_.remoteParticipantLivelinessCheck = 0;
    ASSERT_NE(createWithRemote(properties), nullptr);
    ASSERT_EQ(enable(7400), 1);
    EXPECT_EQ(remote_.purgeStarts, 0);
    // The fixture holds one participant at a time, so the first has to go before the second is
    // created.
    takeDown();

    participantProperty_.remoteParticipantLivelinessCheck = 1;
    ASSERT_NE(createWith(properties), nullptr);
    EXPECT_EQ(enable(7400), 1) << logtest::allLogged();
}

TEST_F(ParticipantEnableTest, FullSecurityAddsTheSecureEndpointsAndStartsBothCredentialThreads)
{
    Properties properties;
    // Both masks are given so that the added bits stand out. They also lead to 18 channel
    // questions, where the default masks in the next test lead to 14.
    participantProperty_.builtinEndpointMask = 0xF000u;
    participantProperty_.vendorBuiltinEndpointMask = 0x3u;
    ASSERT_NE(createSecure(properties, PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION, "DDS:Auth:PKI-DH:1.0"),
              nullptr)
        << logtest::allLogged();
    ASSERT_EQ(enable(7400), 1) << logtest::allLogged();
    const PRESParticipantProperty &p = participant_->property;
    // 0x3C0F000 is the given 0xF000 with bits 22 to 25 added; the vendor mask likewise goes from
    // 0x3 to 0x33 by gaining 0x30. The bits given at the start survive.
    EXPECT_EQ(p.builtinEndpointMask, 0x3C0F000u);
    EXPECT_EQ(p.vendorBuiltinEndpointMask, 0x33u);
    // Only the low four bits are compared, so other bits in the word do not matter here.
    EXPECT_EQ(p.builtinEndpointExtMask & 0xFu, 0xFu);

    /* Every row asked, in order, each answer in its word. */
    const std::vector<uint32_t> expected = {
        0xFF0202C4u, 0xFF0202C3u, 0xFF0200C2u, 0x383u, 0xFF0300C4u, 0xFF0300C3u, 0xFF0301C4u, 0xFF0301C3u, 0xFF020087u,
        0xFF020082u, 0x8Du,       0x8Cu,       0x284u, 0x283u,      0x184u,      0x183u,      0x384u,      0x383u};
    // An assertion rather than an expectation, since the loop and the lines after it index into
    // the list.
    ASSERT_EQ(remote_.questions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(remote_.questions[i].entityId, expected[i]) << i;
    EXPECT_EQ(remote_.questions[0].topic, "DCPSParticipantVolatileMessageSecure");
    EXPECT_TRUE(remote_.questions[0].attributes && remote_.questions[0].algorithm);
    // Not every row wants both words: the third, for 0xFF0200C2, asks for the algorithm word only.
    EXPECT_TRUE(!remote_.questions[2].attributes && remote_.questions[2].algorithm);
    const uint32_t *words = participant_->builtinChannelSecurityAttributes;
    EXPECT_EQ(words[PRES_PARTICIPANT_SECURE_VOLATILE_READER_ATTRIBUTES], 0xFF0202C4u);
    EXPECT_EQ(words[PRES_PARTICIPANT_SECURE_VOLATILE_ALGORITHM_INFO], ~0xFF0202C4u);
    EXPECT_EQ(words[PRES_PARTICIPANT_SECURE_USER_ALGORITHM_INFO], ~0x383u);
    EXPECT_EQ(words[PRES_PARTICIPANT_MONITORING_LOGGING_WRITER_ATTRIBUTES], 0x383u);

    /* Both threads run under their names, within 15 characters. */
    ASSERT_NE(participant_->remoteCredentialThread, nullptr);
    ASSERT_NE(participant_->localCredentialThread, nullptr);
    const std::string remoteName = threadName("RCr"), localName = threadName("LCr");
    EXPECT_LE(remoteName.size(), 15u);
    // The threads start and name themselves on their own schedule, so the names are polled for
    // instead of being read once.
    EXPECT_TRUE(pollUntil([&] {
        const std::set<std::string> names = threadNames();
        return names.count(remoteName) == 1 && names.count(localName) == 1;
    })) << remoteName;
    /* Creating a running thread again changes nothing. */
    PRESEventThread *before = participant_->localCredentialThread;
    // The call reports success although there is nothing to create; the unchanged pointer shows
    // that the running thread was not replaced.
    EXPECT_EQ(PRESParticipant_createCredentialThread(participant_, 0, worker_), 1);
    EXPECT_EQ(participant_->localCredentialThread, before);
    /* The local thread takes posts; pre-shutdown wake-up stops both. */
    EXPECT_EQ(PRESParticipant_postIdentityStatusValidationEvent(participant_, worker_), 1);
    takeDown();
    // Uses the name computed earlier, as threadName() needs the participant that has just been
    // taken down.
    EXPECT_TRUE(pollUntil([&] { return threadNames().count(localName) == 0; }));
}

TEST_F(ParticipantEnableTest, CredentialThreadsFollowTheSuiteAndTheKeyRevisionAttribute)
{
    // One combination of authentication class, security attributes and validation answer, with the
    // threads and the number of channel questions expected from it.
    struct Case {
        const char *classId;
        uint32_t attributes;
        int32_t validationAnswer;
        bool remoteThread;
        bool localThread;
        size_t questions;
    };
    // The local thread needs the key revision attribute, so the first row gets only the remote
    // one. When validation is not supported neither starts, though the 14 questions are still
    // asked. The PSK class gets no thread and no question, even with the attribute set.
    const Case cases[] = {
        /* The default masks carry the type-lookup endpoints: 14 questions. */
        {"DDS:Auth:PKI-DH:1.0", 0, 0, true, false, 14},
        {"DDS:Auth:PKI-DH:1.0", PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION,
         PRES_SECURITY_VALIDATION_NOT_SUPPORTED, false, false, 14},
        {"DDS:Auth:PSK:1.0", PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION, 0, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.classId) + " " + std::to_string(c.attributes));
        Properties properties;
        suite_.identityStatusAnswer = c.validationAnswer;
        remote_.questions.clear();
        ASSERT_NE(createSecure(properties, c.attributes, c.classId), nullptr);
        ASSERT_EQ(enable(7400), 1) << logtest::allLogged();
        EXPECT_EQ(participant_->remoteCredentialThread != nullptr, c.remoteThread);
        EXPECT_EQ(participant_->localCredentialThread != nullptr, c.localThread);
        EXPECT_EQ(remote_.questions.size(), c.questions);
        takeDown();
    }
}

TEST_F(ParticipantEnableTest, ARefusedChannelQuestionFailsEnableBeforeTheStateChanges)
{
    Properties properties;
    // Index 2 is the third question, so two are answered before the refusal. All of them come
    // before the state change, which is why the participant is still in the created state, without
    // a thread or a purge.
    remote_.refuseQuestion = 2;
    ASSERT_NE(createSecure(properties, PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION, "DDS:Auth:PKI-DH:1.0"),
              nullptr);
    EXPECT_EQ(enable(7400), 0);
    EXPECT_EQ(participant_->state, PRES_PARTICIPANT_STATE_CREATED);
    EXPECT_TRUE(logtest::logged("Secure builtin endpoints security algorithm info.")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("cache builtin channels security attributes.")) << logtest::allLogged();
    EXPECT_EQ(participant_->remoteCredentialThread, nullptr);
    EXPECT_EQ(remote_.purgeStarts, 0);
}

TEST_F(ParticipantEnableTest, SharedMemoryLocatorMatchingFollowsThePropertyThenTheCompatibilityVersion)
{
    // The two texts go into the property list, with null meaning not set, and recordValue into the
    // property record. announced tells whether the list reads as the integer 1 after enable.
    struct Case {
        const char *version;
        const char *matching;
        int32_t recordValue;
        int32_t expected;
        bool announced;
    };
    // An explicit matching property wins: "false" gives 0 despite version 5.3.0 and a record value
    // of 1. Without it, 5.3.0 turns matching on and 6.0.0 leaves it off. With neither text the
    // record value counts, and that row alone expects the setting to be announced in the list.
    const Case cases[] = {
        {"5.3.0", nullptr, 0, 1, false}, {"6.0.0", nullptr, 0, 0, false}, {nullptr, "true", 0, 1, false},
        {"5.3.0", "false", 1, 0, false}, {nullptr, nullptr, 1, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.version ? c.version : "-") + " " + (c.matching ? c.matching : "-"));
        Properties properties;
        if (c.version != nullptr) properties.set("dds.transport.minimum_compatibility_version", c.version);
        if (c.matching != nullptr) properties.set("dds.transport.use_530_shmem_locator_matching", c.matching);
        participantProperty_.use530ShmemLocatorMatching = c.recordValue;
        ASSERT_NE(createWithRemote(properties), nullptr);
        /* A list with room for one more entry. */
        std::vector<PRESProperty> items(properties.items.size() + 1);
        std::copy(properties.items.begin(), properties.items.end(), items.begin());
        char strings[256];
        // The participant's own list is saved because the replacement points into locals of this
        // iteration; it is put back before takeDown() so that deletion works on the original.
        const PRESSequenceProperty given = participant_->property.propertyList;
        // One slot more than is used, plus 256 bytes of string space, so enable can append an
        // entry.
        participant_->property.propertyList = {
            (uint32_t)items.size(), (uint32_t)properties.items.size(), items.data(), sizeof(strings), 0, strings};
        ASSERT_EQ(enable(7400), 1) << logtest::allLogged();
        EXPECT_EQ(participant_->property.use530ShmemLocatorMatching, c.expected);
        int32_t announced = -1;
        // Both the return value and the number are checked. In the row with "true" the property
        // exists, yet it does not count as announced.
        const int32_t found = PRESSequenceProperty_getInt(&participant_->property.propertyList, &announced,
                                                          "dds.transport.use_530_shmem_locator_matching", -1);
        EXPECT_EQ(found == 1 && announced == 1, c.announced) << logtest::allLogged();
        participant_->property.propertyList = given;
        takeDown();
    }

    /* No room in the list: only a warning. */
    Properties full;
    participantProperty_.use530ShmemLocatorMatching = 1;
    ASSERT_NE(createWithRemote(full), nullptr);
    const PRESSequenceProperty own = participant_->property.propertyList;
    // No slots and no string space, so the entry cannot be appended. Enable still succeeds and
    // matching stays on; only the announcement to others is lost.
    participant_->property.propertyList = {0, 0, nullptr, 0, 0, nullptr};
    EXPECT_EQ(enable(7400), 1);
    EXPECT_EQ(participant_->property.use530ShmemLocatorMatching, 1);
    EXPECT_TRUE(logtest::logged(
        "PRESParticipant_enable:Warning: Shared memory locators from the local participant (key: 1c5aa01 2 3) may be "
        "ignored by other participants. Consider increasing the value of participant_property_list_max_length in the "
        "DOMAIN_PARTICIPANT_RESOURCE_LIMITS QosPolicy."))
        << logtest::allLogged();
    // Restored first, so that deletion finds the list the participant was created with.
    participant_->property.propertyList = own;
    takeDown();
    // The property record is reused by the next creation, which should depend on the bad text
    // alone.
    participantProperty_.use530ShmemLocatorMatching = 0;

    Properties bad;
    // The bad text does not stop the creation; it is enable that rejects it, before the state
    // changes.
    bad.set("dds.transport.use_530_shmem_locator_matching", "maybe");
    ASSERT_NE(createWithRemote(bad), nullptr);
    EXPECT_EQ(enable(7400), 0);
    EXPECT_EQ(participant_->state, PRES_PARTICIPANT_STATE_CREATED);
    EXPECT_TRUE(logtest::logged("does not have a boolean value")) << logtest::allLogged();
}

TEST_F(ParticipantEnableTest, WithThePassiveFacadeTheCredentialThreadsStopBeforeDeletion)
{
    Properties properties;
    participantProperty_.passiveFacade = 1;
    ASSERT_NE(createSecure(properties, PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION, "DDS:Auth:PKI-DH:1.0"),
              nullptr)
        << logtest::allLogged();
    ASSERT_EQ(enable(7400), 1) << logtest::allLogged();
    ASSERT_NE(participant_->localCredentialThread, nullptr);
    ASSERT_NE(participant_->localCredentialThread->stopSemaphore, nullptr) << "no facade counts the thread";
    // Built while the participant still exists, because the name is needed again after takeDown().
    const std::string localName = threadName("LCr");
    EXPECT_TRUE(pollUntil([&] { return threadNames().count(localName) == 1; })) << localName;
    takeDown();
    EXPECT_TRUE(pollUntil([&] { return threadNames().count(localName) == 0; }));
}

TEST_F(ParticipantEnableTest, AParticipantBeingShutDownIsNotEnabledAgain)
{
    Properties properties;
    ASSERT_NE(createWithRemote(properties), nullptr);
    int32_t reason = 0;
    ASSERT_EQ(PRESParticipant_preShutdown(participant_, worker_), 1);
    // From here on the state is woken for shutdown, and enable must refuse without changing it or
    // starting a purge.
    ASSERT_EQ(PRESParticipant_preShutdownWakeup(participant_, &reason, worker_), 1);
    EXPECT_EQ(enable(7400), 0);
    EXPECT_EQ(participant_->state, PRES_PARTICIPANT_STATE_WOKEN_FOR_SHUTDOWN);
    EXPECT_EQ(remote_.purgeStarts, 0);
    EXPECT_TRUE(logtest::logged("The participant is being shut down.")) << logtest::allLogged();
    // The remaining steps are written out because the first two have already been taken by hand:
    // shutdown, cleanup, then delete.
    ASSERT_EQ(PRESParticipant_shutdown(participant_, &reason, worker_), 1);
    cleanup();
    ASSERT_EQ(PRESParticipant_delete(participant_, &reason, worker_), 1);
    // Tells TearDown() that there is nothing left to detach.
    participant_ = nullptr;
}

/* The service's cleanup slot: its calls, and how many found the
 * participant exclusive area held. */
struct CleanupService {
    int calls = 0;
    int insideParticipantArea = 0;
    // Static, because it is stored as a plain function pointer; the object comes back through the
    // service argument, which the test sets to this instance.
    static void cleanup(void *service, VRAKWorker *worker)
    {
        auto *self = static_cast<CleanupService *>(service);
        ++self->calls;
        // Should grow together with calls: a smaller number would mean that the service was called
        // outside the participant area.
        self->insideParticipantArea += VRAKWorker_isInExclusiveArea(worker, "participant") ? 1 : 0;
    }
};

TEST_F(ParticipantEnableTest, CleanupReachesTheServiceOnlyWhileEnabledAndInsideTheParticipantArea)
{
    Properties properties;
    ASSERT_NE(createWithRemote(properties), nullptr);
    CleanupService service;
    PRESParticipantServiceOperations operations{};
    operations.service = &service;
    operations.cleanup = CleanupService::cleanup;
    // Points to a local of this test, so it is set to null again at the end, before the fixture
    // takes the participant down.
    participant_->serviceOperations = &operations;

    PRESParticipant_cleanup(participant_, worker_);
    EXPECT_EQ(service.calls, 0) << "not before enable";
    ASSERT_EQ(enable(7400), 1) << logtest::allLogged();
    PRESParticipant_cleanup(participant_, worker_);
    EXPECT_EQ(service.calls, 1);
    EXPECT_EQ(service.insideParticipantArea, 1);

    /* A caller inside a higher area cannot take the participant's. */
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, topicEa_));
    logtest::clearCaptured();
    PRESParticipant_cleanup(participant_, worker_);
    // Left again before the later calls, which would otherwise stop at the same point and prove
    // nothing about their own conditions.
    EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, topicEa_));
    EXPECT_EQ(service.calls, 1);
    EXPECT_TRUE(logtest::logged(std::string("worker ") + worker_->name + " !EA")) << logtest::allLogged();

    // A null slot must be tolerated. The function is put back afterwards, so that an unwanted call
    // after the wake-up would be counted.
    operations.cleanup = nullptr;
    PRESParticipant_cleanup(participant_, worker_); /* nothing to reclaim */
    operations.cleanup = CleanupService::cleanup;
    wakeForShutdown();
    PRESParticipant_cleanup(participant_, worker_);
    EXPECT_EQ(service.calls, 1) << "not once woken for shutdown";
    participant_->serviceOperations = nullptr;
}

} // namespace
