// Changing the participant property on a participant built by the real
// creation path: which immutable member differs and how, what the mutable
// store keeps and tells the monitoring hook before and after enable, the
// subject-name whitelist, and getProperty/setProperty with the
// configuration listener and the removal of unmatched remote participants.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "pres/common/PropertyList.h"
#include "pres/participant/EndpointLocators.h"
#include "pres/participant/Monitoring.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantLifecycleFixture.h"
#include "pres/participant/ParticipantPropertyChange.h"
#include "pres/participant/PartitionTable.h"

namespace {

/* What the monitoring hook was given. */
struct MonitoringEvent {
    // Kept as a bare address. The tests compare it and do not read through it, so it does not
    // matter how long the object behind it lives.
    const void *value;
    const void *entity;
    uint32_t entityClass;
    int32_t metric;
};
// The monitoring hook is a plain function without a context argument, so its events go into one
// list shared by the tests of this program. SetUp empties it for each test.
std::vector<MonitoringEvent> &monitoringEvents()
{
    static std::vector<MonitoringEvent> events;
    return events;
}
void recordMonitoringEvent(const void *value, const void *entity, uint32_t entityClass, int32_t metric)
{
    monitoringEvents().push_back({value, entity, entityClass, metric});
}

/* The discovery hooks setProperty and the whitelist reach. */
struct RecordingHooks {
    // The `parameter` member of this table is made to point back at the enclosing object, which is
    // how the plain hook functions find their counters.
    PRESParticipantDiscoveryHooks head{};
    int removeIgnoredCalls = 0;
    int removeUnmatchedCalls = 0;
    int32_t removeUnmatchedAnswer = 1;
};
// Works only once createPlain has attached the table and SetUp has filled `parameter`. The void
// pointer has to hold exactly a RecordingHooks, as the cast cannot check that.
RecordingHooks *hooksOf(const PRESParticipant *participant)
{
    return static_cast<RecordingHooks *>(participant->discoveryHooks->parameter);
}
int32_t recordRemoveIgnored(PRESParticipant *participant, VRAKWorker *)
{
    ++hooksOf(participant)->removeIgnoredCalls;
    return 1;
}
int32_t recordRemoveUnmatched(PRESParticipant *participant, uint64_t *, VRAKWorker *)
{
    // Counted before the answer is given, so a removal that is made to fail is counted too.
    ++hooksOf(participant)->removeUnmatchedCalls;
    return hooksOf(participant)->removeUnmatchedAnswer;
}

/* The configuration listener's property-change calls. */
struct RecordingPropertyChangeListener {
    // Follows the same pattern as the hooks: `parameter` leads from the listener table back to the
    // object with the counter.
    PRESLocalParticipantConfigListener head{};
    int changes = 0;
};
int32_t recordPropertyChanged(const PRESLocalParticipantConfigListener *listener, uint64_t *cell, const MIGRtpsGuid *,
                              const PRESParticipantProperty *, VRAKWorker *)
{
    // The listener is expected to receive a cell that still holds zero.
    EXPECT_EQ(*cell, 0u);
    ++static_cast<RecordingPropertyChangeListener *>(listener->parameter)->changes;
    return 1;
}

// Builds a list with one loopback locator. Two results differ in the port alone, so storing one
// after the other is a change of exactly that value.
PRESLocatorQosPolicy unicastList(uint32_t port)
{
    PRESLocatorQosPolicy list;
    // The list is an uninitialised local, so each slot is initialised and not just the first.
    // Otherwise the unused slots would carry stray values, including stray host name pointers,
    // into copies of the list.
    for (ORXNetioLocator &l : list.locators) ORXNetioLocator_initialize(&l);
    list.count = 1;
    list.locators[0].kind = 1;
    list.locators[0].address[12] = 127;
    list.locators[0].address[15] = 1;
    list.locators[0].port = port;
    return list;
}

class ParticipantPropertyChangeTest : public ParticipantLifecycleTest {
protected:
    // Prepares the tables but attaches neither. createPlain attaches the hooks, and the test that
    // needs the listener sets it on the participant itself.
    void SetUp() override
    {
        ParticipantLifecycleTest::SetUp();
        monitoringEvents().clear();
        hooks_.head.removeIgnoredSubjectNames = recordRemoveIgnored;
        hooks_.head.removeUnmatchedRemoteParticipants = recordRemoveUnmatched;
        hooks_.head.parameter = &hooks_;
        listener_.head.onAfterLocalParticipantPropertyChanged = recordPropertyChanged;
        listener_.head.parameter = &listener_;
    }

    void TearDown() override
    {
        // The push function is a global of the library. It is reset before the base tears the
        // participant down, so destruction records no events and the next test starts without a
        // monitoring hook.
        PRESMonitoring_g_pushEventMetricToDdsFunction = nullptr;
        ParticipantLifecycleTest::TearDown();
    }

    // A test that wants other creation settings changes participantProperty_ before it calls this.
    // The hooks are attached after creation, so the counters do not include anything done while
    // the participant was built.
    PRESParticipant *createPlain()
    {
        participantProperty_.passiveFacade = 1;
        // Gives the participant room for partition names. The reset between the two passes of the
        // mutable-change test has to repeat this value.
        participantProperty_.maxPartitionCumulativeCharacters = 256;
        PRESParticipant *p = create(&participantProperty_);
        if (p != nullptr) p->discoveryHooks = &hooks_.head;
        return p;
    }

    /* The participant's property with the caller-side buffers of a fresh
     * record: what the API library would pass to setProperty. */
    PRESParticipantProperty current()
    {
        // A shallow copy: user data, property list and strings still point into the participant.
        // The partition alone is moved to the fixture's buffer below, so a second call to this
        // function rewrites the partition text of an earlier result.
        PRESParticipantProperty p = participant_->property;
        const std::string partition = partitionNow();
        // Has to come before the copy, because attaching the buffer writes an empty text into it.
        PRESParticipantProperty_setPartitionBuffer(&p, partition_);
        memcpy(partition_, partition.c_str(), partition.size() + 1);
        // The length in the property counts the terminating zero: "A,B" gives 4, and a participant
        // without partition gives 1 for the empty text.
        p.partition.length = (uint32_t)partition.size() + 1;
        return p;
    }

    // Gives the metrics in the order they were pushed, and on the way checks that each event names
    // this participant and the participant class.
    std::vector<int32_t> metrics()
    {
        std::vector<int32_t> out;
        for (const MonitoringEvent &e : monitoringEvents()) {
            EXPECT_EQ(e.entity, participant_);
            EXPECT_EQ(e.entityClass, PRES_MONITORING_PARTICIPANT_CLASS);
            out.push_back(e.metric);
        }
        return out;
    }

    // Calls the mutable store directly, without the comparison of immutable members that
    // setProperty makes first. `changed` may be null when a test does not need it.
    PRESReturnCode_t store(const PRESParticipantProperty &property, int32_t *changed)
    {
        return PRESParticipant_storeMutableProperty(participant_, changed, &property, worker_);
    }

    std::string partitionNow()
    {
        // Without a manager no partition record was made for the participant, so there is nothing
        // to copy and the text is empty.
        if (participant_->participantPartition.manager == nullptr) return "";
        char text[PRES_PARTICIPANT_PARTITION_TEXT_MAX];
        PRESPartitionDescriptor d = {sizeof(text), 0, text};
        EXPECT_EQ(PRESQosTable_copyPartitionString(participant_, &d, &participant_->participantPartition, worker_), 1);
        // The descriptor's length leaves out the terminating zero, unlike the length in the
        // property: "A,B" is 3 here and 4 there.
        return std::string(text, d.length);
    }

    RecordingHooks hooks_;
    RecordingPropertyChangeListener listener_;
    // A member rather than a local of current(), because the records that function returns keep
    // pointing at it.
    char partition_[PRES_PARTICIPANT_PARTITION_TEXT_MAX];
};

TEST_F(ParticipantPropertyChangeTest, CompareImmutablePropertyNamesTheFirstDifferenceWithItsResult)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    struct Case {
        const char *name;
        std::function<void(PRESParticipantProperty &)> change;
        // 0 stands for "some non-zero result". The other values have to match exactly.
        int expected;
    };
    // Static, so that the lambda below can use it without a capture.
    static char otherTag[] = "other";
    // Each row changes one member. For versions, masks and the service kind the result is the
    // plain difference, so adding 3 gives 3 and taking away 2 gives -2. For the sizes it is only
    // the direction: topicDataMax gives 1 for 300 and -1 for 200.
    const std::vector<Case> cases = {
        {"protocol version", [](PRESParticipantProperty &p) { p.protocolVersion += 3; }, 3},
        {"vendor ID", [](PRESParticipantProperty &p) { p.vendorId -= 2; }, -2},
        {"active facade property", [](PRESParticipantProperty &p) { p.facadeProperty.threadNameText[0] ^= 1; }, 0},
        {"stringTable", [](PRESParticipantProperty &p) { p.stringTable.initial += 1; }, 0},
        {"localTypeTable", [](PRESParticipantProperty &p) { p.localTypeTable.maximal = 9; }, 0},
        {"localTopicTable", [](PRESParticipantProperty &p) { p.localTopicTable.increment = 5; }, 0},
        {"topic/type table", [](PRESParticipantProperty &p) { p.topicTypeTable.bucketCount = 3; }, 0},
        {"remoteParticipantTable", [](PRESParticipantProperty &p) { p.remoteParticipantTable.initial = 1; }, 0},
        {"participant user data max", [](PRESParticipantProperty &p) { p.participantUserDataMax = 512; }, 1},
        {"topic data max", [](PRESParticipantProperty &p) { p.topicDataMax = 300; }, 1},
        {"topic data max", [](PRESParticipantProperty &p) { p.topicDataMax = 200; }, -1},
        {"participant user object size", [](PRESParticipantProperty &p) { p.participantUserObjectSize = 8; }, 1},
        {"participant user object alignment", [](PRESParticipantProperty &p) { p.participantUserObjectAlignment = 16; },
         1},
        {"topic user object size", [](PRESParticipantProperty &p) { p.topicUserObjectSize = 4; }, 1},
        {"topic user object alignment", [](PRESParticipantProperty &p) { p.topicUserObjectAlignment = -4; }, -1},
        {"product version", [](PRESParticipantProperty &p) { p.productVersion.major += 1; }, 0},
        {"builtin endpoint mask", [](PRESParticipantProperty &p) { p.builtinEndpointMask += 4; }, 4},
        {"builtin endpoint ext mask", [](PRESParticipantProperty &p) { p.builtinEndpointExtMask += 2; }, 2},
        {"builtin endpoint qos mask", [](PRESParticipantProperty &p) { p.builtinEndpointQosMask += 1; }, 1},
        {"type code maximum serialized length", [](PRESParticipantProperty &p) { p.typeCodeMaxSerializedLength = 1; },
         1},
        {"type object maximum serialized length",
         [](PRESParticipantProperty &p) { p.typeObjectMaxSerializedLength = 2048; }, 1},
        {"serialized type object dynamic allocation threshold",
         [](PRESParticipantProperty &p) { p.serializedTypeObjectDynamicAllocationThreshold = 7; }, 1},
        {"type object maximum deserialized length",
         [](PRESParticipantProperty &p) { p.typeObjectMaxDeserializedLength = 7; }, 1},
        {"deserialized type object dynamic allocation threshold",
         [](PRESParticipantProperty &p) { p.deserializedTypeObjectDynamicAllocationThreshold = 7; }, 1},
        {"domainTag", [](PRESParticipantProperty &p) { p.domainTag = otherTag; }, 0},
        {"transport_info_list_max_length", [](PRESParticipantProperty &p) { p.transportInfoListMaxLength = 1; }, 1},
        {"vendor builtin endpoint mask", [](PRESParticipantProperty &p) { p.vendorBuiltinEndpointMask += 8; }, 8},
        {"NULL-ness of com.orx.serv.load_plugins", [](PRESParticipantProperty &p) { p.securityPluginsLoaded = 1; }, 1},
        {"service kind", [](PRESParticipantProperty &p) { p.serviceKind += 1; }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logtest::clearCaptured();
        // Taken afresh in each round, so the change of one row does not leak into the next.
        PRESParticipantProperty changed = current();
        c.change(changed);
        const int result = PRESParticipant_compareImmutableProperty(participant_, &changed);
        if (c.expected == 0) {
            EXPECT_NE(result, 0);
        } else {
            EXPECT_EQ(result, c.expected);
        }
        EXPECT_TRUE(logtest::logged(c.name)) << logtest::allLogged();
        // Exactly one line, so a difference is logged once and members that agree are not
        // mentioned.
        EXPECT_EQ(logtest::loggedLines().size(), 1u) << logtest::allLogged();
    }
    logtest::clearCaptured();
    // The counterpart to the table: an unchanged copy gives 0 and logs nothing, which shows that
    // the differences above came from the changes made there.
    PRESParticipantProperty same = current();
    EXPECT_EQ(PRESParticipant_compareImmutableProperty(participant_, &same), 0);
    EXPECT_TRUE(logtest::loggedLines().empty()) << logtest::allLogged();
}

TEST_F(ParticipantPropertyChangeTest, PartitionSettingsAreOnlyLoggedAndTheFirstDifferenceWins)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    PRESParticipantProperty changed = current();
    // A different partition limit is logged, but the comparison still answers 0, so it does not
    // count as an immutable change.
    changed.maxPartitionCumulativeCharacters += 10;
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_compareImmutableProperty(participant_, &changed), 0);
    EXPECT_EQ(logtest::countLogged("max_partition_cumulative_characters"), 1) << logtest::allLogged();

    changed = current();
    // Two differences at once, by 1 and by 5. The result is 1, and the service kind is not logged,
    // so the comparison ends at the first one it meets.
    changed.protocolVersion += 1;
    changed.serviceKind += 5;
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_compareImmutableProperty(participant_, &changed), 1);
    EXPECT_FALSE(logtest::logged("service kind"));
}

TEST_F(ParticipantPropertyChangeTest, MutableChangesAreStoredWithTheirMonitoringEventsBeforeAndAfterEnable)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    // Installed after creation, so the events start with the first store.
    PRESMonitoring_g_pushEventMetricToDdsFunction = recordMonitoringEvent;
    // These buffers are static because the lambdas use them without capturing, and because they
    // must stay valid over both passes.
    static uint8_t userBytes[] = {1, 2, 3};
    static char name[] = "renamed";
    static char partition[] = "A,B";
    static char filter[] = "Foo*";
    static PRESProperty items[] = {{const_cast<char *>("some.name"), const_cast<char *>("v"), 0}};
    struct Case {
        const char *what;
        std::function<void(PRESParticipantProperty &)> change;
        std::vector<int32_t> eventsBefore; /* also the events after enable */
        bool allowedAfterEnable;
    };
    // The rows run in order on one participant, and each starts from what the participant holds by
    // then. A row therefore differs from the stored property in its own member only and is
    // expected to cause at most one event. Autoenable and the default multicast list are stored
    // without one.
    const std::vector<Case> cases = {
        {"user data",
         [](PRESParticipantProperty &p) {
             p.userData = {3, 3, userBytes};
         },
         {PRES_MONITORING_PARTICIPANT_USER_DATA},
         true},
        {"property list",
         [](PRESParticipantProperty &p) { p.propertyList = {1, 1, items, 0, 0, nullptr}; },
         {PRES_MONITORING_PARTICIPANT_PROPERTY},
         true},
        {"autoenable", [](PRESParticipantProperty &p) { p.autoenableCreatedEntities = 0; }, {}, true},
        {"default unicast",
         [](PRESParticipantProperty &p) { p.defaultUnicastLocators = unicastList(7400); },
         {PRES_MONITORING_PARTICIPANT_DEFAULT_UNICAST_LOCATORS},
         true},
        {"builtin unicast",
         [](PRESParticipantProperty &p) { p.builtinUnicastLocators = unicastList(7410); },
         {PRES_MONITORING_PARTICIPANT_BUILTIN_UNICAST_LOCATORS},
         true},
        {"default multicast",
         [](PRESParticipantProperty &p) {
             p.defaultMulticastLocators.count = 1;
             p.defaultMulticastLocators.locators[0] = unicastList(7420).locators[0];
         },
         {},
         true},
        {"builtin multicast",
         [](PRESParticipantProperty &p) {
             p.builtinMulticastLocators.count = 1;
             p.builtinMulticastLocators.locators[0] = unicastList(7430).locators[0];
         },
         {PRES_MONITORING_PARTICIPANT_BUILTIN_MULTICAST_LOCATORS},
         true},
        {"partition",
         [](PRESParticipantProperty &p) {
             p.partition = {sizeof(partition), sizeof(partition), partition};
         },
         {PRES_MONITORING_PARTICIPANT_PARTITION},
         true},
        {"participant name", [](PRESParticipantProperty &p) { p.participantName = name; }, {}, false},
        {"request types filter", [](PRESParticipantProperty &p) { p.requestTypesFilter = filter; }, {}, false},
    };
    // The second pass repeats the rows on the same participant after enable. The participant name
    // and the request types filter can no longer be changed then.
    for (int enabled = 0; enabled < 2; ++enabled) {
        if (enabled) {
            /* Back to the defaults for the second pass, then enable. */
            PRESParticipantProperty defaults = zephc_standin::participantProperty();
            // The three members set here repeat what the participant was created with, so the
            // reset does not alter them.
            defaults.facadeProperty = participant_->property.facadeProperty;
            defaults.passiveFacade = 1;
            defaults.maxPartitionCumulativeCharacters = 256;
            // Without this reset the participant would still hold the values of the first pass.
            // Each store would then find nothing to change, and the name and filter rows would not
            // be refused.
            ASSERT_EQ(store(defaults, nullptr), PRES_RETURN_OK) << logtest::allLogged();
            ASSERT_EQ(PRESParticipant_enable(participant_, nullptr, nullptr, nullptr, nullptr, nullptr, worker_), 1)
                << logtest::allLogged();
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (enabled ? " after enable" : " before enable"));
            PRESParticipantProperty changed = current();
            c.change(changed);
            monitoringEvents().clear();
            logtest::clearCaptured();
            int32_t wasChanged = -1;
            // Before enable every row is allowed. Afterwards the row itself decides.
            const bool allowed = !enabled || c.allowedAfterEnable;
            EXPECT_EQ(store(changed, &wasChanged), allowed ? PRES_RETURN_OK : PRES_RETURN_ERROR)
                << logtest::allLogged();
            if (!allowed) {
                EXPECT_TRUE(logtest::logged("modified immutable property")) << logtest::allLogged();
                // A refused change was not stored, so the repeat below, which expects an unchanged
                // property, does not apply.
                continue;
            }
            EXPECT_EQ(wasChanged, 1);
            EXPECT_EQ(metrics(), c.eventsBefore);
            /* Storing the same again changes nothing and tells nobody. */
            monitoringEvents().clear();
            // The change is applied to a fresh copy, so its pointers lead to the caller's buffers
            // again and not to the participant's own. The store still finds no change, which means
            // that it compares contents and not addresses.
            PRESParticipantProperty again = current();
            c.change(again);
            EXPECT_EQ(store(again, &wasChanged), PRES_RETURN_OK) << logtest::allLogged();
            EXPECT_EQ(wasChanged, 0);
            EXPECT_TRUE(monitoringEvents().empty());
        }
    }
    // What is left after the second pass. The participant was reset in between, so these values
    // were stored after enable.
    EXPECT_EQ(partitionNow(), "A,B");
    EXPECT_EQ(participant_->property.userData.length, 3u);
    EXPECT_NE(participant_->property.userData.buffer, userBytes) << "the participant keeps its own copy";
    EXPECT_EQ(participant_->property.autoenableCreatedEntities, 0);
}

TEST_F(ParticipantPropertyChangeTest, PartitionAndDomainTagLiveInTheParticipantNotInTheCallersMemory)
{
    char tag[] = "blue";
    participantProperty_.domainTag = tag;
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    // Overwrites the caller's string in place. A participant that had kept the pointer would now
    // read "gray".
    strcpy(tag, "gray");
    ASSERT_NE(participant_->property.domainTag, nullptr);
    EXPECT_NE(participant_->property.domainTag, tag);
    EXPECT_STREQ(participant_->property.domainTag, "blue") << "created with an empty property list";

    /* The partition event names the participant's own record, which keeps
     * the text after the caller's buffer changes. */
    PRESMonitoring_g_pushEventMetricToDdsFunction = recordMonitoringEvent;
    PRESParticipantProperty changed = current();
    char partition[] = "A,B";
    changed.partition = {sizeof(partition), sizeof(partition), partition};
    ASSERT_EQ(store(changed, nullptr), PRES_RETURN_OK) << logtest::allLogged();
    ASSERT_EQ(monitoringEvents().size(), 1u);
    // The event has to carry the address of the participant's own partition record, not that of
    // the record passed to the store, which may be gone when the receiver reads it.
    EXPECT_EQ(monitoringEvents()[0].value, &participant_->property.partition);
    strcpy(partition, "X,Y");
    ASSERT_NE(participant_->property.partition.buffer, nullptr);
    EXPECT_NE(participant_->property.partition.buffer, partition);
    EXPECT_STREQ(participant_->property.partition.buffer, "A,B");
    // Three characters and the terminating zero.
    EXPECT_EQ(participant_->property.partition.length, 4u);

    /* A new property list without a tag keeps the participant's tag (the
     * caller's tag string may go away); one with a tag points into the
     * participant's own list. */
    static PRESProperty plain[] = {{const_cast<char *>("some.name"), const_cast<char *>("v"), 0}};
    changed = current();
    char callerTag[] = "blue";
    // The text equals the current tag, so this is no change of tag but only another string that
    // holds it. Overwriting that string after the store shows whether the participant took over
    // the pointer.
    changed.domainTag = callerTag;
    changed.propertyList = {1, 1, plain, 0, 0, nullptr};
    ASSERT_EQ(store(changed, nullptr), PRES_RETURN_OK) << logtest::allLogged();
    strcpy(callerTag, "gray");
    EXPECT_STREQ(participant_->property.domainTag, "blue");
    static PRESProperty tagged[] = {{const_cast<char *>(PRES_PROPERTY_DOMAIN_TAG), const_cast<char *>("blue"), 0}};
    changed = current();
    changed.propertyList = {1, 1, tagged, 0, 0, nullptr};
    ASSERT_EQ(store(changed, nullptr), PRES_RETURN_OK) << logtest::allLogged();
    EXPECT_STREQ(participant_->property.domainTag, "blue");
    // Compares addresses on purpose. With a tag in the list, the member points at the value inside
    // the participant's own list, so it is valid only as long as that list is.
    EXPECT_EQ(participant_->property.domainTag, participant_->property.propertyList.items[0].value);

    /* An empty partition empties the participant's record. */
    changed = current();
    // Length 0 with no buffer means no partition. Both the property and the partition table have
    // to follow.
    changed.partition = {0, 0, nullptr};
    ASSERT_EQ(store(changed, nullptr), PRES_RETURN_OK) << logtest::allLogged();
    EXPECT_EQ(participant_->property.partition.buffer, nullptr);
    EXPECT_EQ(partitionNow(), "");
}

TEST_F(ParticipantPropertyChangeTest, BeforeEnableStringsFollowTheirOwnRules)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    // Any pool of string buffers would do for this test. The strings go into the local `member`
    // and not into the participant.
    VRAKFastBufferPool *pool = participant_->remoteParticipantNamePool;
    char *member = nullptr;
    int32_t changed = 0;
    // Null over null is no change, so `changed` stays 0 and nothing is allocated.
    EXPECT_EQ(PRESParticipant_storeMutableBeforeEnableStringProperty(participant_, &changed, &member, pool, nullptr,
                                                                     "m", 255),
              1);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(PRESParticipant_storeMutableBeforeEnableStringProperty(participant_, &changed, &member, pool, "first",
                                                                     "m", 255),
              1);
    EXPECT_EQ(changed, 1);
    ASSERT_NE(member, nullptr);
    char *const buffer = member;
    changed = 0;
    // The last argument limits the text to 6 characters, so "second and longer" is cut to
    // "second". The new text goes into the buffer already held, which is why the pointer stays the
    // same.
    EXPECT_EQ(PRESParticipant_storeMutableBeforeEnableStringProperty(participant_, &changed, &member, pool,
                                                                     "second and longer", "m", 6),
              1);
    EXPECT_EQ(member, buffer) << "a pool buffer is reused";
    EXPECT_STREQ(member, "second");
    // A null value drops the string, and the member becomes null again.
    EXPECT_EQ(PRESParticipant_storeMutableBeforeEnableStringProperty(participant_, &changed, &member, pool, nullptr,
                                                                     "m", 255),
              1);
    EXPECT_EQ(member, nullptr);

    char *heap = nullptr;
    // Without a pool the string comes from the heap, so the test has to free it itself at the end.
    EXPECT_EQ(PRESParticipant_storeMutableBeforeEnableStringProperty(participant_, &changed, &heap, nullptr, "heap",
                                                                     "h", 255),
              1);
    EXPECT_STREQ(heap, "heap");
    ASSERT_EQ(PRESParticipant_enable(participant_, nullptr, nullptr, nullptr, nullptr, nullptr, worker_), 1);
    changed = 0;
    // Equality is checked before the enabled state, so storing the same text is still accepted
    // after enable.
    EXPECT_EQ(PRESParticipant_storeMutableBeforeEnableStringProperty(participant_, &changed, &heap, nullptr, "heap",
                                                                     "h", 255),
              1)
        << "the same string is no change, also once enabled";
    logtest::clearCaptured();
    // A different text is refused once enabled. The name passed in is used in the log message, and
    // neither the string nor `changed` is touched.
    EXPECT_EQ(PRESParticipant_storeMutableBeforeEnableStringProperty(participant_, &changed, &heap, nullptr, "other",
                                                                     "participant_name.name", 255),
              0);
    EXPECT_TRUE(logtest::logged("DDS_DomainParticipantQos: modified immutable property (participant_name.name)"))
        << logtest::allLogged();
    EXPECT_STREQ(heap, "heap");
    EXPECT_EQ(changed, 0);
    ORXOsapiHeap_freeString(heap);
}

// Adds a way to store a whitelist through the property list and to read back the names the
// participant made of it.
class WhitelistTest : public ParticipantPropertyChangeTest {
protected:
    PRESReturnCode_t setWhitelist(const char *value)
    {
        // Starts from an empty list in each call, so a whitelist from an earlier call does not
        // linger. It is a member, so it outlives the record that is built from it here.
        properties_ = Properties();
        // Null leaves the property out, while an empty text puts it in with no names. The two mean
        // different things: no whitelist at all, and a whitelist that admits nobody.
        if (value != nullptr) properties_.set(PRES_PARTICIPANT_SUBJECT_NAME_WHITELIST_PROPERTY, value);
        properties_.set("another", "x");
        PRESParticipantProperty p = current();
        properties_.applyTo(p);
        return store(p, nullptr);
    }

    // Gives an empty vector both for a missing list and for a list without names. Tests that need
    // to tell these apart look at the skiplist pointer as well.
    std::vector<std::string> names()
    {
        // Repeats the layout of the leading members of the list behind the untyped pointer. If the
        // participant's structure changes, this one has to change with it, since the cast below
        // hides a mismatch from the compiler.
        struct Names {
            int32_t count;
            int32_t capacity;
            const char **names;
        };
        std::vector<std::string> out;
        const Names *n = static_cast<const Names *>(participant_->subjectNameWhitelistSkiplist);
        for (int32_t i = 0; n != nullptr && i < n->count; ++i) out.push_back(n->names[i]);
        return out;
    }

    Properties properties_;
};

TEST_F(WhitelistTest, NamesAreSplitAtUnescapedSeparatorsAndEmptyOnesSkipped)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    // Set by hand, because the whitelist store looks at this flag to decide whether a whitelist is
    // allowed.
    participant_->property.securityPluginsLoaded = 1;
    // The double and the trailing separator give empty names, which are dropped. The escaped one
    // does not split, and its backslash stays in the name, so the result is two names.
    ASSERT_EQ(setWhitelist("CN=one;;CN=two\\;half;"), PRES_RETURN_OK) << logtest::allLogged();
    EXPECT_EQ(names(), (std::vector<std::string>{"CN=one", "CN=two\\;half"}));
    EXPECT_STREQ(participant_->subjectNameWhitelist, "CN=one;;CN=two\\;half;");
    // There was no whitelist before, so there were no ignores to lift.
    EXPECT_EQ(hooks_.removeIgnoredCalls, 0);

    ASSERT_EQ(setWhitelist("CN=three"), PRES_RETURN_OK);
    EXPECT_EQ(hooks_.removeIgnoredCalls, 1) << "a changed whitelist lifts the old one's ignores";
    EXPECT_EQ(names(), (std::vector<std::string>{"CN=three"}));

    // The text is kept as an empty string and not as null, which together with the list pointer
    // marks a whitelist in force.
    ASSERT_EQ(setWhitelist(""), PRES_RETURN_OK);
    EXPECT_EQ(hooks_.removeIgnoredCalls, 1) << "an empty whitelist admits nobody: the old one's ignores stay";
    EXPECT_STREQ(participant_->subjectNameWhitelist, "");
    EXPECT_NE(participant_->subjectNameWhitelistSkiplist, nullptr) << "a whitelist is in force";
    EXPECT_TRUE(names().empty());

    // The ignores of the empty whitelist are lifted although the new list is refused for its
    // duplicate, so a failed store does not leave the earlier state in place.
    ASSERT_EQ(setWhitelist("CN=a;CN=b;CN=a"), PRES_RETURN_ERROR);
    EXPECT_EQ(hooks_.removeIgnoredCalls, 2) << "leaving the empty whitelist lifts its ignores";
    EXPECT_TRUE(logtest::logged("found duplicated 'CN=a' item in the list.")) << logtest::allLogged();
    EXPECT_EQ(participant_->subjectNameWhitelist, nullptr) << "a refused whitelist is not kept";
    // As the refused text was not kept, the same text still counts as a change and goes through
    // the check again, instead of passing as already stored.
    EXPECT_EQ(setWhitelist("CN=a;CN=b;CN=a"), PRES_RETURN_ERROR) << "the same list again is refused again";
    EXPECT_EQ(participant_->subjectNameWhitelist, nullptr);

    // Storing this one lifts nothing, as no whitelist was in force after the refusal. Removing it
    // again does, which takes the count from 2 to 3.
    ASSERT_EQ(setWhitelist("CN=four"), PRES_RETURN_OK);
    ASSERT_EQ(setWhitelist(nullptr), PRES_RETURN_OK);
    EXPECT_EQ(hooks_.removeIgnoredCalls, 3);
    EXPECT_EQ(participant_->subjectNameWhitelist, nullptr);
}

TEST_F(WhitelistTest, AWhitelistNeedsTheSecurityPlugins)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    logtest::clearCaptured();
    // The result differs from the general error of a malformed list, so a caller can tell a
    // missing prerequisite from bad text.
    EXPECT_EQ(setWhitelist("CN=one"), PRES_RETURN_NOT_ALLOWED_BY_SECURITY);
    EXPECT_TRUE(logtest::logged("because the Security Plugins are not enabled.")) << logtest::allLogged();
    EXPECT_EQ(participant_->subjectNameWhitelist, nullptr);
    // The refused whitelist was not kept, so the second attempt is judged anew and not taken for
    // an unchanged value.
    EXPECT_EQ(setWhitelist("CN=one"), PRES_RETURN_NOT_ALLOWED_BY_SECURITY) << "also when stored again";
    EXPECT_EQ(setWhitelist(""), PRES_RETURN_NOT_ALLOWED_BY_SECURITY) << "an empty whitelist needs the plug-ins too";
    EXPECT_EQ(participant_->subjectNameWhitelistSkiplist, nullptr);
    EXPECT_EQ(setWhitelist(nullptr), PRES_RETURN_OK) << "no whitelist needs no plug-ins";
}

TEST_F(ParticipantPropertyChangeTest, GetPropertyCopiesIntoTheCallersBuffersOnly)
{
    // Set on the creation property, so this test starts from a participant that already holds a
    // partition, user data, a name, a filter and a property list.
    static char partition[] = "P1";
    static uint8_t userBytes[] = {9, 8};
    participantProperty_.partition = {sizeof(partition), sizeof(partition), partition};
    participantProperty_.userData = {2, 2, userBytes};
    static char name[] = "the participant";
    participantProperty_.participantName = name;
    static char filter[] = "T*";
    participantProperty_.requestTypesFilter = filter;
    Properties properties;
    properties.set("one", "1");
    properties.applyTo(participantProperty_);
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    // The participant holds copies, so the static arrays are not shared with it.
    EXPECT_NE(participant_->property.participantName, name);
    EXPECT_NE(participant_->property.requestTypesFilter, filter);

    /* No buffers: nothing of the participant's storage is handed out. */
    PRESParticipantProperty bare;
    // Null buffers tell getProperty that the caller offers no storage. The plain members are
    // filled in all the same.
    memset(&bare, 0, sizeof(bare));
    ASSERT_EQ(PRESParticipant_getProperty(participant_, &bare, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(bare.userData.buffer, nullptr);
    EXPECT_EQ(bare.propertyList.items, nullptr);
    EXPECT_EQ(bare.participantName, nullptr);
    EXPECT_EQ(bare.requestTypesFilter, nullptr);
    // The tag is handed out as the participant's own pointer here, so the caller may read it but
    // must not free it.
    EXPECT_EQ(bare.domainTag, participant_->property.domainTag) << "without a list buffer: the participant's tag";
    EXPECT_EQ(bare.domainId, participant_->property.domainId);
    EXPECT_EQ(bare.topicDataMax, participant_->property.topicDataMax);

    /* Locator host names are the caller's own copies. */
    PRESParticipantProperty withHost = current();
    withHost.defaultUnicastLocators = unicastList(7600);
    // Three strings with the same text are told apart here: this one, the participant's copy and
    // the copy made for the caller of getProperty.
    char host[] = "peer.example";
    withHost.defaultUnicastLocators.locators[0].hostname = host;
    ASSERT_EQ(store(withHost, nullptr), PRES_RETURN_OK) << logtest::allLogged();
    PRESParticipantProperty located;
    memset(&located, 0, sizeof(located));
    ASSERT_EQ(PRESParticipant_getProperty(participant_, &located, worker_), 1);
    const char *ownHost = participant_->property.defaultUnicastLocators.locators[0].hostname;
    ASSERT_NE(ownHost, nullptr);
    ASSERT_NE(ownHost, host);
    ASSERT_NE(located.defaultUnicastLocators.locators[0].hostname, ownHost);
    EXPECT_STREQ(located.defaultUnicastLocators.locators[0].hostname, "peer.example");
    // Frees the host names that getProperty allocated for this record. Each record filled while a
    // host name is stored needs this.
    PRESParticipantProperty_finalizeLocators(&located);
    PRESParticipantProperty withoutHost = current();
    // Replaces the list by one without a host name, so the later calls that fill `out` have none
    // to allocate for it.
    withoutHost.defaultUnicastLocators = unicastList(7601);
    ASSERT_EQ(store(withoutHost, nullptr), PRES_RETURN_OK);

    /* With buffers: copies. */
    uint8_t userOut[16];
    char nameOut[256] = "x", roleOut[256] = "y", partitionOut[256];
    char *filterOut = nullptr;
    // Has to come from the heap, because getProperty frees this string itself when the participant
    // has no filter. An array on the stack would not do.
    ASSERT_EQ(ORXOsapiHeap_allocateString(&filterOut, 255), 1);
    alignas(8) uint8_t listBuffer[4096];
    PRESParticipantProperty out;
    memset(&out, 0, sizeof(out));
    // Maximum first, then length. The maximum tells how much may be written, and the length is
    // filled in by the call.
    out.userData = {sizeof(userOut), 0, userOut};
    (void)PRESSequenceProperty_initializeFromBuffer(&out.propertyList, 8, 1024, listBuffer);
    out.participantName = nameOut;
    out.participantRoleName = roleOut;
    out.partition = {sizeof(partitionOut), 0, partitionOut};
    out.requestTypesFilter = filterOut;
    ASSERT_EQ(PRESParticipant_getProperty(participant_, &out, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(out.userData.length, 2u);
    EXPECT_EQ(userOut[0], 9);
    EXPECT_EQ(out.userData.buffer, userOut);
    EXPECT_STREQ(PRESSequenceProperty_getValue(&out.propertyList, "one"), "1");
    EXPECT_STREQ(nameOut, "the participant");
    // The pointer is set to null even though a buffer was offered. A caller that reuses the record
    // has to set it again to receive a role name later.
    EXPECT_EQ(out.participantRoleName, nullptr) << "the participant has no role name";
    EXPECT_STREQ(partitionOut, "P1");
    // Two characters and the terminating zero.
    EXPECT_EQ(out.partition.length, 3u);
    EXPECT_STREQ(out.requestTypesFilter, "T*");

    /* A participant without filter frees the caller's string. */
    PRESParticipantProperty noFilter = current();
    noFilter.requestTypesFilter = nullptr;
    ASSERT_EQ(store(noFilter, nullptr), PRES_RETURN_OK);
    // The same record is used again. The call frees the filter string and clears the pointer, so
    // the test has nothing left to free.
    ASSERT_EQ(PRESParticipant_getProperty(participant_, &out, worker_), 1);
    EXPECT_EQ(out.requestTypesFilter, nullptr);
}

TEST_F(ParticipantPropertyChangeTest, SetPropertyRefusesImmutableChangesAndTellsTheListenerOnceEnabled)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    // Set directly on the participant and taken off again at the end, so the listener is not
    // called during teardown.
    participant_->localParticipantConfigListener = &listener_.head;
    PRESReturnCode_t reason = PRES_RETURN_OK;

    // One immutable and one mutable change in the same record. The immutable one is found before
    // anything is stored, so the mutable one is not applied either.
    PRESParticipantProperty changed = current();
    changed.topicDataMax = 300;
    changed.autoenableCreatedEntities = 0;
    EXPECT_EQ(PRESParticipant_setProperty(participant_, &reason, &changed, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_IMMUTABLE_POLICY);
    EXPECT_EQ(participant_->property.autoenableCreatedEntities, 1) << "nothing stored";

    changed = current();
    changed.autoenableCreatedEntities = 0;
    EXPECT_EQ(PRESParticipant_setProperty(participant_, &reason, &changed, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(participant_->property.autoenableCreatedEntities, 0);
    EXPECT_EQ(listener_.changes, 0) << "not enabled yet";

    ASSERT_EQ(PRESParticipant_enable(participant_, nullptr, nullptr, nullptr, nullptr, nullptr, worker_), 1);
    // Stored while enabled but without a difference, so the calls are tied to a real change and
    // not to each successful setProperty.
    PRESParticipantProperty same = current();
    EXPECT_EQ(PRESParticipant_setProperty(participant_, &reason, &same, worker_), 1);
    EXPECT_EQ(listener_.changes, 0) << "an unchanged property tells nobody";
    EXPECT_EQ(hooks_.removeUnmatchedCalls, 0);

    changed = current();
    changed.defaultUnicastLocators = unicastList(7500);
    EXPECT_EQ(PRESParticipant_setProperty(participant_, &reason, &changed, worker_), 1) << logtest::allLogged();
    // One change after enable leads to one listener call and one removal of unmatched remote
    // participants.
    EXPECT_EQ(listener_.changes, 1);
    EXPECT_EQ(hooks_.removeUnmatchedCalls, 1);
    EXPECT_EQ(participant_->property.defaultUnicastLocators.locators[0].port, 7500u);

    // From here the removal fails. It runs after the store, and the store is not undone: the call
    // returns 0 with an error, yet port 7501 is in force. A caller must not read the failure as
    // "nothing changed".
    hooks_.removeUnmatchedAnswer = 0;
    changed = current();
    changed.defaultUnicastLocators = unicastList(7501);
    // Reset so that the error checked below must have been written by this call.
    reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_setProperty(participant_, &reason, &changed, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR) << "a failure after the store is not reported as success";
    EXPECT_TRUE(logtest::logged("Unmatched remote Participants.")) << logtest::allLogged();
    EXPECT_EQ(participant_->property.defaultUnicastLocators.locators[0].port, 7501u) << "the new property stays";
    participant_->localParticipantConfigListener = nullptr;
}

TEST(ParticipantPropertyPartitionBuffer, ACallersBufferHoldsTheEmptyTextOf256Bytes)
{
    char buffer[PRES_PARTICIPANT_PARTITION_TEXT_MAX];
    // The filler shows which bytes the call writes: the first becomes the terminator and the
    // second must still be 'x'.
    memset(buffer, 'x', sizeof(buffer));
    PRESParticipantProperty property;
    PRESParticipantProperty_initializeDefault(&property);
    // Stale numbers without a buffer, so the call has to replace both and cannot pass by leaving
    // them alone.
    property.partition = {3, 3, nullptr};
    PRESParticipantProperty_setPartitionBuffer(&property, buffer);
    EXPECT_EQ(property.partition.buffer, buffer);
    EXPECT_EQ(property.partition.maximum, 256u);
    // A freshly attached buffer has length 0, although its terminator is already written.
    EXPECT_EQ(property.partition.length, 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x') << "only the empty text is written";
    PRESParticipantProperty_setPartitionBuffer(&property, nullptr);
    EXPECT_EQ(property.partition.buffer, nullptr);
    EXPECT_EQ(property.partition.maximum, 0u) << "no storage, no room";
}

/* Without a property the endpoint locators come from a copy of the
 * participant's own lists; the host names that copy owns are freed again
 * (a leak here shows under ASan). */
TEST_F(ParticipantPropertyChangeTest, LocalEndpointLocatorsReadTheParticipantsListsWithoutAProperty)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    // One array serves three locators. That works because the store copies each host name and does
    // not keep this pointer.
    char host[] = "peer.example";
    PRESParticipantProperty changed = current();
    // Each list gets its own port, so the port in a result tells which list it was read from.
    changed.defaultUnicastLocators = unicastList(7700);
    changed.defaultUnicastLocators.locators[0].hostname = host;
    changed.builtinUnicastLocators = unicastList(7701);
    changed.builtinUnicastLocators.locators[0].hostname = host;
    changed.defaultMulticastLocators.count = 1;
    changed.defaultMulticastLocators.locators[0] = unicastList(7702).locators[0];
    changed.defaultMulticastLocators.locators[0].hostname = host;
    ASSERT_EQ(store(changed, nullptr), PRES_RETURN_OK) << logtest::allLogged();

    struct Case {
        uint32_t objectId;
        int32_t mode;
        uint32_t port;
    };
    // The object id chooses between the default and the built-in lists, and the mode between the
    // unicast list and the single locator. The last row takes a built-in id in single mode, and
    // port 7702 shows that it reads the default multicast list.
    const Case cases[] = {{0x00000102u, PRES_ENDPOINT_LOCATOR_MODE_LIST, 7700},
                          {0x000100C2u, PRES_ENDPOINT_LOCATOR_MODE_LIST, 7701},
                          {0x000100C2u, PRES_ENDPOINT_LOCATOR_MODE_SINGLE, 7702}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        ORXNetioLocator out[PRES_LOCATOR_LIST_MAX];
        // The array is uninitialised, and each slot is finalised at the end of the round, so all
        // of them need a defined host name pointer, not just the one that gets filled.
        for (ORXNetioLocator &l : out) ORXNetioLocator_initialize(&l);
        // Starts at zero, so the count of 1 checked below is one entry added by this call.
        int32_t count = 0;
        ASSERT_EQ(PRESParticipant_fillLocalEndpointLocator(participant_, &count, out, 0, nullptr, nullptr, c.objectId,
                                                           c.mode, nullptr, worker_),
                  1)
            << logtest::allLogged();
        ASSERT_EQ(count, 1);
        EXPECT_EQ(out[0].port, c.port);
        EXPECT_STREQ(out[0].hostname, "peer.example") << "the caller's own copy";
        EXPECT_EQ(out[0].encapsulationCount, 1u);
        // Frees the host name that the call allocated for this round. Slots that were not filled
        // are still in their initialised state.
        for (ORXNetioLocator &l : out) ORXNetioLocator_finalize(&l);
    }
    /* The participant's own host names are untouched. */
    EXPECT_STREQ(participant_->property.defaultUnicastLocators.locators[0].hostname, "peer.example");
}

} // namespace
