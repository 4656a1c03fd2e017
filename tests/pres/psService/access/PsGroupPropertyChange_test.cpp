/* A publisher's or subscriber's property changed after its endpoints were
 * enabled and matched: a new partition un-matches the peer's endpoints
 * (through the endpoints' modify events) and a partition they meet again
 * re-matches them; every change of partition or group data re-announces
 * each enabled endpoint of the group to the endpoint configuration
 * listener with the group's new values. A participant with its service on
 * UDPv4 on loopback; the peer is announced by hand and its endpoints
 * asserted through the service. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/psService/PsServiceLoopbackFixture.h"
#include "pres/psService/RtpsDataSocket.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "pres/participant/PartitionTable.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/access/PsGroupPropertyChange.h"
#include "pres/psService/records/PsGroupPropertyCopy.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

// Both peer GUIDs below begin with these same three words, so the endpoints asserted by hand
// belong to the participant the tests add under this prefix.
const MIGRtpsGuidPrefix GPC_PEER_PREFIX = {0x01C5E2F7u, 0x00000042u, 0x00000001u};
const MIGRtpsGuid GPC_PEER_READER = {0x01C5E2F7u, 0x00000042u, 0x00000001u, 0x204};
const MIGRtpsGuid GPC_PEER_WRITER = {0x01C5E2F7u, 0x00000042u, 0x00000001u, 0x203};

/* One announcement as the listener saw it. */
struct GpcAnnounced {
    // The values are held as copies, so a test can compare them after the callback has returned,
    // whatever happens to the buffers the listener was shown.
    MIGRtpsGuid guid;
    std::string groupData;
    std::string partition;
};

// Tests follow one order: create and enable the group and its endpoints, wait for the match,
// register config_ as listener, then change the group's property. What the recorder holds
// afterwards therefore comes from the change and not from the set-up.
class PsGroupPropertyChangeTest : public PsServiceLoopbackTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        // A fatal assertion inside a helper returns from that helper alone. The macro makes SetUp
        // stop as well, so the lines below do not run against a service that failed to start.
        ASSERT_NO_FATAL_FAILURE(startLoopbackService("Gpc", nullptr));
        /* The participant keeps partitions only with room for them. */
        participant_->property.maxPartitionCumulativeCharacters = 64;
        ASSERT_EQ(PRESQosTable_createPartitionTableAndCursors(participant_, participant_->database,
                                                              participant_->exclusiveArea, worker_),
                  1);
        // The recorder is static and outlives the fixture object, so entries of the previous test
        // would otherwise be counted in this one.
        announced.clear();
        // Zeroing leaves the callbacks that are not assigned here null. Registration is left to
        // each test, because it has to come after the first match.
        memset(&config_, 0, sizeof(config_));
        config_.onAfterLocalEndpointPropertyChanged = onChanged;
    }
    void TearDown() override
    {
        // The listener is taken out before the base class tears the service down, so nothing done
        // there is recorded through config_, which is a member of this fixture.
        PRESPsService_setEndpointConfigListener(service_, nullptr, worker_);
        PsServiceLoopbackTest::TearDown();
    }

    // The callback is a static function and cannot reach the fixture object, so its results go to
    // a static member. Being inline, it needs no definition outside the class.
    static inline std::vector<GpcAnnounced> announced;
    // The property arrives untyped, and the GUID alone tells whether it belongs to a writer or a
    // reader. The part common to both kinds then gives the group's values.
    static void onChanged(PRESEndpointConfigListener *, const MIGRtpsGuid *guid, const void *property, VRAKWorker *)
    {
        // The low six bits of the object id hold the endpoint kind: 0x203 & 0x3F is 0x03, a
        // writer, while 0x204 & 0x3F is 0x04 and is read as a reader. A wrong choice here would
        // make the cast below read the wrong structure.
        const bool writer = (guid->objectId & 0x3Fu) == 0x03;
        const DISCBuiltinEndpointParameter &c =
            writer ? static_cast<const PRESPsWriterProperty *>(property)->parameter.common
                   : static_cast<const PRESPsReaderProperty *>(property)->parameter.common;
        const PRESSequenceOctet &d = c.groupDataQosPolicy;
        const PRESSequenceString &p = c.partitionQosPolicy;
        // Group data is raw bytes, so its length bounds the copy. The partition is read as a C
        // string up to its terminator, and a zero length or a null buffer is recorded as "", the
        // same as no partition.
        announced.push_back({*guid, std::string(reinterpret_cast<const char *>(d.buffer), d.length),
                             p.length > 0 && p.buffer != nullptr ? std::string(p.buffer) : std::string()});
    }

    /* The publisher's (subscriber's) property with partition and group data
     * (both may be empty). */
    PRESPsWriterGroupProperty publisherProperty(const char *partition, const char *groupData)
    {
        PRESPsWriterGroupProperty p;
        memset(&p, 0, sizeof(p));
        // Every property built here carries the same presentation. A later property then differs
        // from the first in partition and group data only, and is not refused for changing a
        // policy that is fixed once the group is enabled.
        p.presentation = {0, 0, 0, 1};
        fill(p.partition, p.groupData, partition, groupData);
        p.groupSettingA = 1;
        return p;
    }
    PRESPsReaderGroupProperty subscriberProperty(const char *partition, const char *groupData)
    {
        PRESPsReaderGroupProperty p;
        memset(&p, 0, sizeof(p));
        p.presentation = {0, 0, 0, 1};
        fill(p.partition, p.groupData, partition, groupData);
        // This points into the fixture, so the property is usable only while the test object
        // exists.
        p.settings = &subscriberSettings_;
        return p;
    }
    // The partition's first number counts the terminator and its second does not: "A,B" gives 4
    // and 3. Group data has no terminator to count, so "g1" gives 2 and 2.
    static void fill(PRESPartitionDescriptor &partition, PRESSequenceOctet &data, const char *names, const char *bytes)
    {
        // An empty name list becomes a descriptor with no buffer at all, not one that points at an
        // empty string.
        partition = {0, 0, nullptr};
        if (names[0] != '\0') {
            partition = {(uint32_t)strlen(names) + 1, (uint32_t)strlen(names), const_cast<char *>(names)};
        }
        // The sequences hold non-const pointers, hence the casts. The bytes are still string
        // literals, so writing through these pointers would be undefined behaviour.
        data = {(uint32_t)strlen(bytes), (uint32_t)strlen(bytes),
                reinterpret_cast<uint8_t *>(const_cast<char *>(bytes))};
    }

    // The compiler cannot check the untyped property against the kind: 0x08 goes with a
    // PRESPsWriterGroupProperty and 0x09 with a PRESPsReaderGroupProperty. Null means that either
    // the creation or the enabling failed, so callers test the result before using it.
    void *enabledGroupFrom(uint32_t kind, const void *property)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        void *group =
            PRESPsService_createGroupFromProperty(service_, &reason, kind, property, nullptr, 0, nullptr, worker_);
        if (group == nullptr || PRESPsService_enableGroup(service_, nullptr, group, worker_) != 1) return nullptr;
        return group;
    }

    // Announces the peer's reader at a loopback port the caller has open. It asserts fatally, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
    void assertPeerReader(uint32_t port)
    {
        PRESPsRemoteReaderParameter remote;
        // Zeroing also leaves the peer's group data and partition pointers null. The reader is
        // thus in the default partition, which a group with partition "" meets and a group in "A"
        // does not.
        memset(&remote, 0, sizeof(remote));
        remote.endpoint.topicName = "Gpc";
        remote.endpoint.typeName = "Six";
        remote.endpoint.unicastLocator.count = 1;
        remote.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port);
        // In RTPS a locator of kind -1 is invalid, so the peer offers its unicast address alone.
        // The zero left by memset would not say that.
        remote.multicastLocator.kind = -1;
        // A reader matches only if the writer offers a lease and a deadline no longer than it
        // requests. Infinite requests accept any offer, whereas the zeros from memset would not.
        ORXNtpTime_setInfinite(&remote.endpoint.livelinessQosPolicy.leaseDuration);
        ORXNtpTime_setInfinite(&remote.endpoint.deadlinePeriod);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &GPC_PEER_READER, &remote, 0, 0, worker_), 1)
            << logtest::allLogged();
    }

    // Takes the fixture's ready-made writer parameter and changes only its reliability. The
    // sequence number is a local the helper asks for, and nothing here reads it afterwards.
    void assertPeerWriter()
    {
        VRAKSequenceNumber sessionSn;
        PRESPsRemoteWriterParameter remote = remoteWriterAt(facadetest::freeLoopbackPort(), &sessionSn);
        remote.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &GPC_PEER_WRITER, &remote, 0, 0, worker_), 1)
            << logtest::allLogged();
    }

    // Polls because matching and un-matching are carried out by events, after the call that caused
    // them. The current count falls when a match is lost but the total never does, so a match, a
    // loss and a new match read 1/1, 0/1 and 1/2. Checking both tells a match that was kept from
    // one that was lost and regained.
    bool writerMatches(PRESPsWriter *writer, int32_t current, int32_t total)
    {
        PRESPublicationMatchStatus s{};
        return testsupport::pollUntil([&] {
            return PRESPsWriter_getPublicationMatchStatus(writer, &s, 0, worker_) == 1 && s.current_count == current &&
                   s.total_count == total;
        });
    }
    // The same polling from the reader's side, with the same meaning of the two counts.
    bool readerMatches(PRESPsReader *reader, int32_t current, int32_t total)
    {
        PRESSubscriptionMatchStatus s{};
        return testsupport::pollUntil([&] {
            return PRESPsReader_getSubscriptionMatchStatus(reader, &s, 0, worker_) == 1 && s.current_count == current &&
                   s.total_count == total;
        });
    }

    PRESPsReaderGroupSettings subscriberSettings_ = {1, 0, {nullptr, nullptr}};
    PRESEndpointConfigListener config_;
};

/* ---- Self-asserted endpoints ---- */

/* The re-assertions of rows the service holds: the GUID and the group data
 * and partition of the parameter asserted. */
struct GpcReasserted {
    MIGRtpsGuid guid;
    std::string groupData;
    std::string partition;
};

// Adds a second recorder to the same listener structure, for endpoints that the service also holds
// as remote rows. The base recorder keeps running beside it.
class PsGroupPropertyChangeSelfTest : public PsGroupPropertyChangeTest {
protected:
    void SetUp() override
    {
        PsGroupPropertyChangeTest::SetUp();
        reasserted.clear();
        // This must follow the base SetUp, which zeroes config_ and would wipe the callback out.
        config_.onAfterRemoteEndpointChanged = onReasserted;
    }

    static inline std::vector<GpcReasserted> reasserted;
    static void onReasserted(PRESEndpointConfigListener *, const MIGRtpsGuid *guid, const PRESPsRemoteLocatorList *,
                             const void *parameter, VRAKWorker *)
    {
        /* Both kinds of parameter begin with the common part. */
        const auto *p = static_cast<const PRESPsRemoteEndpointParameter *>(parameter);
        // Here group data and partition are pointers that may be null, unlike the embedded
        // sequences onChanged reads. Null is recorded as "", so a test expecting "" accepts an
        // absent value as well as an empty one.
        const PRESSequenceOctet *d = p->groupData;
        reasserted.push_back({*guid,
                              d != nullptr && d->buffer != nullptr
                                  ? std::string(reinterpret_cast<const char *>(d->buffer), d->length)
                                  : std::string(),
                              p->partition != nullptr ? std::string(p->partition) : std::string()});
    }

    size_t reassertionsOf(const MIGRtpsGuid &guid, const char *groupData, const char *partition) const
    {
        size_t n = 0;
        for (const GpcReasserted &r : reasserted) {
            // The comparison yields a bool, which adds 1 for an entry whose GUID, group data and
            // partition all agree and 0 otherwise.
            n += memcmp(&r.guid, &guid, sizeof(guid)) == 0 && r.groupData == groupData && r.partition == partition;
        }
        return n;
    }
};

/* A writer and a reader of one participant, each asserted as a remote
 * endpoint of its own service, match each other through their remote rows.
 * A change of the publisher's group data asserts the writer again, once,
 * with the new group data; a partition change asserts it again with the
 * new partition, which the reader sees through the writer's row: they
 * un-match, and match again when the partition comes back. */
TEST_F(PsGroupPropertyChangeSelfTest, aSelfAssertedWriterIsAssertedAgainOnceWithItsGroupsNewValues)
{
    const PRESPsWriterGroupProperty initial = publisherProperty("", "g1");
    void *pub = enabledGroupFrom(0x08, &initial);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    const PRESPsReaderGroupProperty readers = subscriberProperty("", "");
    void *sub = enabledGroupFrom(0x09, &readers);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    // The writer helper's second argument decides whether the writer is enabled. Its third, like
    // the second of the reader helper, is passed only in the tests of self-asserted endpoints.
    PRESPsWriter *writer = defaultWriterIn(pub, true, true);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    PRESPsReader *reader = defaultReaderIn(sub, true);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(readerMatches(reader, 1, 1)) << logtest::allLogged();
    ASSERT_TRUE(writerMatches(writer, 1, 1)) << logtest::allLogged();
    // Registered only once both sides have matched, so the assertions that brought the match about
    // are not among those counted below.
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);

    PRESReturnCode_t reason = PRES_RETURN_OK;
    const PRESPsWriterGroupProperty data = publisherProperty("", "g2");
    ASSERT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, pub, &data, worker_), 1)
        << logtest::allLogged();
    // The count is read straight after the call without polling, so the re-assertion must have
    // reached the listener by the time the call returns. A size of 1 also rules out a re-assertion
    // of the reader.
    EXPECT_EQ(reasserted.size(), 1u) << "the writer alone, once";
    EXPECT_EQ(reassertionsOf(writer->guid, "g2", ""), 1u);
    // A total still at 1 shows that new group data did not make the pair lose its match and find
    // it again.
    EXPECT_TRUE(writerMatches(writer, 1, 1)) << logtest::allLogged();
    EXPECT_TRUE(readerMatches(reader, 1, 1)) << logtest::allLogged();

    reasserted.clear();
    // Group data stays "g2", so the partition is the only difference from the previous property.
    const PRESPsWriterGroupProperty moved = publisherProperty("A", "g2");
    ASSERT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, pub, &moved, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(reasserted.size(), 1u);
    EXPECT_EQ(reassertionsOf(writer->guid, "g2", "A"), 1u);
    EXPECT_TRUE(readerMatches(reader, 0, 1)) << "the reader sees the writer's new partition\n" << logtest::allLogged();
    EXPECT_TRUE(writerMatches(writer, 0, 1)) << logtest::allLogged();

    const PRESPsWriterGroupProperty back = publisherProperty("", "g2");
    ASSERT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, pub, &back, worker_), 1)
        << logtest::allLogged();
    // The total of 2 proves a second match. A current count of 1 alone would also fit a pair that
    // had never parted.
    EXPECT_TRUE(readerMatches(reader, 1, 2)) << logtest::allLogged();
    EXPECT_TRUE(writerMatches(writer, 1, 2)) << logtest::allLogged();
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1);
}

/* The subscriber's side: its self-asserted reader is asserted again with
 * the subscriber's new group data, and the writer is not. */
TEST_F(PsGroupPropertyChangeSelfTest, aSelfAssertedReaderIsAssertedAgainWithItsSubscribersNewGroupData)
{
    const PRESPsWriterGroupProperty writers = publisherProperty("", "");
    void *pub = enabledGroupFrom(0x08, &writers);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    const PRESPsReaderGroupProperty initial = subscriberProperty("", "s1");
    void *sub = enabledGroupFrom(0x09, &initial);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    PRESPsWriter *writer = defaultWriterIn(pub, true, true);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    PRESPsReader *reader = defaultReaderIn(sub, true);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writerMatches(writer, 1, 1)) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);

    PRESReturnCode_t reason = PRES_RETURN_OK;
    const PRESPsReaderGroupProperty data = subscriberProperty("", "s2");
    ASSERT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, sub, &data, worker_), 1)
        << logtest::allLogged();
    // One entry in all, and the next line finds it to be the reader's, so the writer was not
    // asserted again.
    EXPECT_EQ(reasserted.size(), 1u);
    EXPECT_EQ(reassertionsOf(reader->guid, "s2", ""), 1u);
    EXPECT_TRUE(writerMatches(writer, 1, 1)) << logtest::allLogged();
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1);
}
/* ---- end ---- */

TEST_F(PsGroupPropertyChangeTest, aPublisherPartitionChangeUnmatchesAndRematchesItsWriters)
{
    // The socket lives to the end of the test, so the address announced for the peer's reader
    // stays open while the writer is matched to it.
    rtpssocket::ReaderSocket peerSocket;
    ASSERT_NE(peerSocket.port(), 0u);
    const PRESPsWriterGroupProperty initial = publisherProperty("", "g1");
    void *pub = enabledGroupFrom(0x08, &initial);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    PRESPsWriter *writer = defaultWriterIn(pub);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    /* Created, not enabled: it takes the group's partition all the same. */
    PRESPsWriter *idle = defaultWriterIn(pub, false);
    ASSERT_NE(idle, nullptr) << logtest::allLogged();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_TRUE(addRemoteParticipant(GPC_PEER_PREFIX));
    ASSERT_NO_FATAL_FAILURE(assertPeerReader(peerSocket.port()));
    ASSERT_TRUE(writerMatches(writer, 1, 1)) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);

    /* Into a partition the peer's reader is not in: un-matched. */
    const PRESPsWriterGroupProperty moved = publisherProperty("A", "g1");
    ASSERT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, pub, &moved, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    // Only the enabled writer is announced; idle is still merely created. The check is fatal
    // because the lines below index the first entry.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(memcmp(&announced[0].guid, &writer->guid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(announced[0].partition, "A");
    EXPECT_EQ(announced[0].groupData, "g1");
    EXPECT_TRUE(writerMatches(writer, 0, 1)) << logtest::allLogged();
    // Enabled while the publisher is in "A", so idle has no match with the peer's reader yet. Its
    // 1/1 further down depends on this: had it ignored the group's partition, it would have
    // matched now and again later.
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, idle, worker_), 1) << logtest::allLogged();

    /* Back with new group data: both matched, announced with both values. */
    announced.clear();
    const PRESPsWriterGroupProperty back = publisherProperty("", "g2");
    ASSERT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, pub, &back, worker_), 1);
    // Both writers are enabled by now, so both are announced. The loop checks each for the same
    // values and leaves the order of the two open.
    ASSERT_EQ(announced.size(), 2u);
    for (const GpcAnnounced &a : announced) {
        EXPECT_EQ(a.partition, "");
        EXPECT_EQ(a.groupData, "g2");
    }
    EXPECT_TRUE(writerMatches(writer, 1, 2)) << logtest::allLogged();
    // For idle this is the first match, hence a total of 1 where the other writer, matched before
    // the move, has 2.
    EXPECT_TRUE(writerMatches(idle, 1, 1)) << logtest::allLogged();

    /* The same property again changes nothing and tells nobody. */
    announced.clear();
    // Passes the very property the group already holds. Success with an empty recorder is the
    // expected result, not an error.
    ASSERT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, pub, &back, worker_), 1);
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, idle, worker_), 1);
}

TEST_F(PsGroupPropertyChangeTest, aSubscriberPartitionChangeUnmatchesAndRematchesItsReaders)
{
    const PRESPsReaderGroupProperty initial = subscriberProperty("", "");
    void *sub = enabledGroupFrom(0x09, &initial);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    PRESPsReader *reader = defaultReaderIn(sub);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(addRemoteParticipant(GPC_PEER_PREFIX));
    ASSERT_NO_FATAL_FAILURE(assertPeerWriter());
    ASSERT_TRUE(readerMatches(reader, 1, 1)) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);

    PRESReturnCode_t reason = PRES_RETURN_OK;
    // Two partition names in one comma-separated string. The peer's writer is in neither, so the
    // reader loses it, and the announcement carries the string unsplit.
    const PRESPsReaderGroupProperty moved = subscriberProperty("A,B", "");
    ASSERT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, sub, &moved, worker_), 1)
        << logtest::allLogged();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(memcmp(&announced[0].guid, &reader->guid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(announced[0].partition, "A,B");
    EXPECT_TRUE(readerMatches(reader, 0, 1)) << logtest::allLogged();

    const PRESPsReaderGroupProperty back = subscriberProperty("", "");
    ASSERT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, sub, &back, worker_), 1);
    EXPECT_TRUE(readerMatches(reader, 1, 2)) << logtest::allLogged();
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader, worker_), 1);
}

// No peer is needed here: the return codes and the announcements are enough to judge the outcome.
TEST_F(PsGroupPropertyChangeTest, aRefusedChangeLeavesTheGroupAndItsEndpointsAlone)
{
    const PRESPsWriterGroupProperty initial = publisherProperty("P", "g1");
    void *pub = enabledGroupFrom(0x08, &initial);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    PRESPsWriter *writer = defaultWriterIn(pub);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);

    /* An enabled publisher's presentation cannot change. */
    PRESPsWriterGroupProperty refused = publisherProperty("Q", "g9");
    // This one field is enough to refuse the whole property, including the partition and group
    // data, which could have been changed by themselves.
    refused.presentation.accessScope = 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, pub, &refused, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_IMMUTABLE_POLICY);
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, nullptr, &refused, worker_), 0);
    // The reason still held PRES_RETURN_IMMUTABLE_POLICY from the call before, so the new value
    // must have been written by this one.
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);

    /* The group kept "P" and "g1": a change of the group data alone
     * announces the writer with the old partition. */
    const PRESPsWriterGroupProperty dataOnly = publisherProperty("P", "g2");
    ASSERT_EQ(PRESPsService_setGroupPropertyFromProperty(service_, &reason, pub, &dataOnly, worker_), 1)
        << logtest::allLogged();
    // The recorder is not cleared during this test, so a size of 1 covers the two refused calls as
    // well.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].partition, "P");
    EXPECT_EQ(announced[0].groupData, "g2");
    EXPECT_EQ(PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer, worker_), 1);
}

} // namespace
