/* The copies between participant data and a remote participant record, the
 * comparisons of a record with announced data and the bootstrap query,
 * over a participant built as creation builds it (its pools, string table
 * and partition table are the real ones). */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/builtin/DataHolderParameters.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/RemoteParticipantFinalize.h"
#include "pres/participant/RemoteParticipantPrint.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/StringTable.h"
#include "support/LogFixture.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using participanttest::ParticipantFixture;

namespace {

// The key under which the table tests store a record and find it again. The query test looks up a
// different prefix to reach the failure path.
const MIGRtpsGuidPrefix REMOTE = {0x0A, 0x0B, 0x0C};

// Builds a locator that is zero except for its kind, the last of its address bytes and the port.
// Entries of one list can then be told apart by address[15], and the lists by their ports.
ORXNetioLocator locator(uint8_t last, uint32_t port)
{
    ORXNetioLocator l = {};
    l.kind = 1;
    l.address[15] = last;
    l.port = port;
    return l;
}

/* Participant data with every member set, in storage the test owns. */
struct Announcement {
    // p points into the sibling arrays below, so an Announcement has to stay where it was built. A
    // copy of the struct would still refer to the buffers of the source. It also means that
    // editing an array, such as role, changes what p announces.
    PRESParticipantParameter p{};
    PRESTransportInfo transports[2] = {{1, 65000}, {2, 9000}};
    uint8_t userData[4] = {'u', 's', 'e', 'r'};
    PRESProperty items[2] = {{(char *)"a.name", (char *)"a.value", 1}, {(char *)"b.name", (char *)"b.value", 0}};
    char partition[8] = "P1,P2";
    char name[16] = "remote-name";
    char role[16] = "remote-role";
    char tag[16] = "tag-1";

    // Fills p so that each group the tests check has a value other than zero. A member that a copy
    // drops then shows up as a difference instead of matching a zeroed record.
    Announcement()
    {
        p.protocolVersion = 0x0205;
        p.vendorId = 0x0101;
        p.leaseDuration = {100, 5};
        p.productVersion = {7, 1, 0, 2};
        p.builtinEndpointMask = 0xC3F;
        p.builtinEndpointExMask = 0x7;
        p.builtinEndpointQos = 0x80000001u;
        p.domainId = 3;
        p.domainTag = tag;
        p.transportInfo = {2, 2, transports};
        p.reachabilityLeaseDuration = {30, 0};
        // Bit 0x40 is clear here, so the mutable bootstrap copy leaves the default unicast
        // locators out. The test of that flag switches to 0x48.
        p.vendorBuiltinEndpointMask = 0x08;
        // Both masks have bit 31 set, which makes them count in the bootstrap comparison.
        p.securityProtectionInfo = {0x80000003u, 0x80000001u};
        p.securityVendorProtectionInfo = {0x11, 0x22};
        p.serviceQosPolicy.kind = 2;
        // The words run from 1 to 10, so value[9] holds 10 and a case that zeroes it is a real
        // change.
        for (uint32_t i = 0; i < 10; ++i) p.securityAlgorithmInfo.value[i] = i + 1;
        p.metatrafficUnicastLocators.count = 2;
        p.metatrafficUnicastLocators.locators[0] = locator(1, 7410);
        // The second entry differs from the first only in its last address byte, 2 against 1.
        // Reading that byte back proves that the copy went past the first entry.
        p.metatrafficUnicastLocators.locators[1] = locator(2, 7410);
        p.metatrafficMulticastLocators.count = 1;
        p.metatrafficMulticastLocators.locators[0] = locator(239, 7400);
        p.defaultUnicastLocators.count = 1;
        p.defaultUnicastLocators.locators[0] = locator(1, 7411);
        p.defaultMulticastLocators.count = 1;
        p.defaultMulticastLocators.locators[0] = locator(239, 7401);
        // Capacity first, then length, then buffer. The four bytes have no terminator, so readers
        // must go by the length.
        p.userData = {sizeof(userData), sizeof(userData), userData};
        p.property.value.maximum = 2;
        p.property.value.length = 2;
        p.property.value.items = items;
        p.entityName = {name, role};
        // The length counts the terminator: "P1,P2" is five characters, so 6 is announced out of a
        // capacity of 8.
        p.partition = {sizeof(partition), 6, partition};
        p.lastSn = {0, 42};
        // The tests of identity token samples set a class id on top of this initialized token. The
        // others announce none, and their records hold no sample.
        DISCBuiltinDataHolder_initialize(&p.securityTokens.identityToken);
    }
};

/* A parameter with its own buffers, to copy a record into by value. */
struct Receiver {
    PRESParticipantParameter p{};
    PRESTransportInfo transports[4] = {};
    uint8_t userData[64] = {};
    // The start of this buffer is used as an array of PRESProperty, hence the alignment that its
    // pointers need.
    alignas(8) uint8_t propertyBuffer[4096] = {};
    char partition[64] = {};
    char name[256] = {};
    char role[256] = {};

    // Sets up capacities with zero lengths, which is how a copy by value learns where it may write
    // and how much. The domain tag stays null, so the tests can see whether a copy touches it.
    Receiver()
    {
        p.transportInfo = {4, 0, transports};
        p.userData = {sizeof(userData), 0, userData};
        // One buffer serves both the items and their strings: 8 items at the front, the string
        // area behind them. If an item takes 24 bytes, the items use 192 and the strings have 4096
        // - 192 = 3904. The capacity must shrink with the item count, or the strings would run
        // past the end.
        PRESSequenceProperty &list = p.property.value;
        list.maximum = 8;
        list.items = reinterpret_cast<PRESProperty *>(propertyBuffer);
        list.stringArea = reinterpret_cast<char *>(propertyBuffer + 8 * sizeof(PRESProperty));
        list.stringCapacity = (uint32_t)(sizeof(propertyBuffer) - 8 * sizeof(PRESProperty));
        p.partition = {sizeof(partition), 0, partition};
        p.entityName = {name, role};
    }
};

// Answers how many buffers of a pool are out. A missing pool gives -1, which no real count equals,
// and a test that expects the count to rise then fails instead of passing by accident.
int32_t inUse(VRAKFastBufferPool *pool)
{
    if (pool == nullptr) return -1;
    VRAKFastBufferPoolInfo info = {};
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

// Returns the value of the last entry with this name, or an empty string when there is none. The
// count tells those two cases apart and also exposes a name that was added twice.
std::string propertyValue(const PRESSequenceProperty &list, const char *name, int *count)
{
    std::string value;
    *count = 0;
    for (uint32_t i = 0; i < list.length; ++i) {
        if (strcmp(list.items[i].name, name) == 0) {
            ++*count;
            value = list.items[i].value;
        }
    }
    return value;
}

class RemoteParticipantParameterCopyTest : public ParticipantFixture {
protected:
    // Starts zeroed, which the copies take as a record holding no buffers or references. Unless a
    // test hands it over to the table, the fixture owns what it collects.
    PRESRemoteParticipantRW rw{};

    // The limit of 64 matches the partition buffer of Receiver and leaves ample room for "P1,P2",
    // which needs 6 with its terminator.
    void adjustProperty(PRESParticipantProperty &property) override { property.maxPartitionCumulativeCharacters = 64; }

    void TearDown() override
    {
        // Must come before the base teardown, since the record gives its buffers and references
        // back to the pools and tables of the participant. Tests that have finalized rw themselves
        // rely on a second finalization having nothing left to release.
        PRESParticipant_finalizeRemoteParticipantRW(participant, &rw, worker_);
        ParticipantFixture::TearDown();
    }

    // Applies the immutable bootstrap part, the immutable configuration and the mutable part, in
    // that order. The first failure stops the chain, so a false result can leave rw partly filled.
    bool copyAllIn(const PRESParticipantParameter &p)
    {
        return PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(participant, &rw, nullptr, &p,
                                                                                   worker_) &&
               PRESParticipant_copyImmutableRemoteParticipantConfigPropertyToRw(participant, &rw, &p, worker_) &&
               PRESParticipant_copyMutableRemoteParticipantPropertyToRW(participant, &rw, &p, worker_);
    }

    std::string tagOfRecord()
    {
        const char *text =
            PRESParticipant_getStringFromStringWeakReference(participant, &rw.announced.domainTag, worker_);
        return text != nullptr ? text : "<none>";
    }
};

TEST_F(RemoteParticipantParameterCopyTest, AnnouncedDataRoundTripsByValueAndByReference)
{
    Announcement a;
    ASSERT_TRUE(copyAllIn(a.p));
    EXPECT_EQ(rw.config.configReceived, 1);
    EXPECT_EQ(rw.lastSn.low, 42u);
    EXPECT_EQ(tagOfRecord(), "tag-1");
    EXPECT_EQ(PRESParticipant_compareRemoteParticipantImmutableBootstrapRWWithParameter(&rw, &a.p), 0);
    EXPECT_EQ(PRESParticipant_compareRemoteParticipantConfigRWWithParameter(&rw, &a.p), 0);
    EXPECT_EQ(rw.defaultUnicastLocators.count, 1) << "the config data always sets them";

    Receiver byValue;
    // The argument after the record selects the mode: 0 copies into the buffers of the parameter,
    // 1 borrows those of the record. The bootstrap part and the rest come from separate calls, so
    // both are needed before both comparisons can match.
    ASSERT_TRUE(PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter(participant, &byValue.p,
                                                                                                &rw, 0, worker_));
    ASSERT_TRUE(PRESParticipant_copyRwToRemoteParticipantProperty(participant, &byValue.p, &rw, 0, 1, worker_));
    EXPECT_EQ(PRESParticipant_compareRemoteParticipantImmutableBootstrapRWWithParameter(&rw, &byValue.p), 0);
    EXPECT_EQ(PRESParticipant_compareRemoteParticipantConfigRWWithParameter(&rw, &byValue.p), 0);
    // The comparisons alone would also accept borrowed pointers. These checks look at the
    // receiver's own storage and so prove that the contents were really copied.
    EXPECT_EQ(byValue.p.transportInfo.items, byValue.transports) << "by value keeps the data's own buffers";
    EXPECT_EQ(std::string((char *)byValue.userData, byValue.p.userData.length), "user");
    EXPECT_STREQ(byValue.name, "remote-name");
    EXPECT_STREQ(byValue.partition, "P1,P2");
    EXPECT_EQ(byValue.p.partition.length, 6u);
    EXPECT_EQ(byValue.p.metatrafficUnicastLocators.count, 2u);
    EXPECT_EQ(byValue.p.metatrafficUnicastLocators.locators[1].address[15], 2);
    EXPECT_EQ(byValue.p.vendorBuiltinEndpointMask, 0x08u);
    EXPECT_EQ(byValue.p.lastSn.low, 42u);
    EXPECT_EQ(byValue.p.domainTag, nullptr) << "by value leaves the domain tag alone";
    int count = 0;
    // The tag still travels in the copy by value, as a property. Copying in added it to the list
    // next to a.name and b.name.
    EXPECT_EQ(propertyValue(byValue.p.property.value, "dds.domain_participant.domain_tag", &count), "tag-1");
    EXPECT_EQ(count, 1);

    // Has no buffers at all, yet everything arrives, because copying by reference only sets
    // pointers. They lead into rw and its string table entry, so this parameter must not be used
    // once rw is finalized.
    PRESParticipantParameter byReference{};
    ASSERT_TRUE(PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter(
        participant, &byReference, &rw, 1, worker_));
    ASSERT_TRUE(PRESParticipant_copyRwToRemoteParticipantProperty(participant, &byReference, &rw, 1, 0, worker_));
    EXPECT_EQ(byReference.transportInfo.items, rw.announced.transportInfo.items) << "borrowed";
    EXPECT_EQ(byReference.userData.buffer, rw.userData.buffer);
    EXPECT_EQ(byReference.entityName.name, rw.config.participantName.name);
    ASSERT_NE(byReference.domainTag, nullptr);
    EXPECT_STREQ(byReference.domainTag, "tag-1");
    EXPECT_EQ(byReference.securityTokens.identityToken.classId, nullptr) << "no token held";
    EXPECT_EQ(PRESParticipant_compareRemoteParticipantImmutableBootstrapRWWithParameter(&rw, &byReference), 0);
    EXPECT_EQ(PRESParticipant_compareRemoteParticipantConfigRWWithParameter(&rw, &byReference), 0);

    /* A re-announcement of the same data under a later sequence number is
     * no change, for the record's comparisons as for discovery's own. */
    byValue.p.lastSn = {0, 43};
    EXPECT_EQ(PRESParticipant_compareRemoteParticipantImmutableBootstrapRWWithParameter(&rw, &byValue.p), 0);
    EXPECT_EQ(PRESParticipant_compareRemoteParticipantConfigRWWithParameter(&rw, &byValue.p), 0);
}

TEST_F(RemoteParticipantParameterCopyTest, CopyOutByValueWithoutBuffersCopiesNoneAndSucceeds)
{
    Announcement a;
    ASSERT_TRUE(copyAllIn(a.p));
    // All capacities and pointers are zero here. Copying by value treats a missing destination
    // buffer as a part to skip, not as an error.
    PRESParticipantParameter bare{};
    EXPECT_TRUE(PRESParticipant_copyRwToRemoteParticipantProperty(participant, &bare, &rw, 0, 0, worker_));
    EXPECT_TRUE(PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter(participant, &bare, &rw,
                                                                                                0, worker_));
    EXPECT_EQ(bare.userData.buffer, nullptr);
    EXPECT_EQ(bare.property.value.items, nullptr);
    EXPECT_EQ(bare.entityName.name, nullptr);
    EXPECT_EQ(bare.transportInfo.items, nullptr);
    EXPECT_EQ(bare.builtinEndpointMask, 0xC3Fu) << "plain members are still copied";
}

TEST_F(RemoteParticipantParameterCopyTest, DomainTagPropertyIsAddedOnceAndKeptAcrossAnnouncements)
{
    Announcement first;
    // Zeroing only the length makes the announced list empty while the tag stays set.
    first.p.property.value.length = 0;
    ASSERT_TRUE(PRESParticipant_copyMutableRemoteParticipantConfigPropertyToRW(participant, &rw, &first.p));
    ASSERT_EQ(rw.property.length, 1u) << "a tag without properties gives a list of the tag alone";
    int count = 0;
    EXPECT_EQ(propertyValue(rw.property, "dds.domain_participant.domain_tag", &count), "tag-1");

    Announcement withProperties;
    ASSERT_TRUE(PRESParticipant_copyMutableRemoteParticipantConfigPropertyToRW(participant, &rw, &withProperties.p));
    // Two announced properties and the tag make three. The list of one from the first announcement
    // was replaced, not extended.
    EXPECT_EQ(rw.property.length, 3u);
    EXPECT_EQ(propertyValue(rw.property, "a.name", &count), "a.value");
    (void)propertyValue(rw.property, "dds.domain_participant.domain_tag", &count);
    EXPECT_EQ(count, 1);

    Announcement again;
    // An empty list together with a tag differs from an empty list alone: the stored list already
    // contains the tag, so all three entries stay. Rebuilding it would give 1 entry, and adding
    // blindly would give 4.
    again.p.property.value.length = 0;
    ASSERT_TRUE(PRESParticipant_copyMutableRemoteParticipantConfigPropertyToRW(participant, &rw, &again.p));
    EXPECT_EQ(rw.property.length, 3u) << "earlier properties kept, the tag not added twice";
    (void)propertyValue(rw.property, "dds.domain_participant.domain_tag", &count);
    EXPECT_EQ(count, 1);

    Announcement neither;
    neither.p.property.value.length = 0;
    neither.p.domainTag = nullptr;
    // Taken while the record holds its property buffer. With neither properties nor a tag the list
    // is dropped and that buffer goes back, so the count falls by exactly one.
    const int32_t before = inUse(participant->remoteParticipantPropertyListPool);
    ASSERT_TRUE(PRESParticipant_copyMutableRemoteParticipantConfigPropertyToRW(participant, &rw, &neither.p));
    EXPECT_EQ(rw.property.items, nullptr);
    EXPECT_EQ(inUse(participant->remoteParticipantPropertyListPool), before - 1);
}

TEST_F(RemoteParticipantParameterCopyTest, DomainTagKeptWhenAbsentAndReplacedWhenChanged)
{
    Announcement a;
    ASSERT_TRUE(
        PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(participant, &rw, nullptr, &a.p, worker_));
    // A copy of the reference, kept because the record's own one changes below. It serves first to
    // show that an equal tag keeps the same entry, and later to look for the old entry after the
    // change.
    const VRAKWeakReference first = rw.announced.domainTag;
    ASSERT_TRUE(
        PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(participant, &rw, nullptr, &a.p, worker_));
    EXPECT_EQ(VRAKWeakReference_compare(&first, &rw.announced.domainTag), 0) << "the same tag is not added again";
    // The same tag was copied in twice. A count of 2 would mean that the repeat took a reference
    // which a single release could not undo.
    EXPECT_EQ(countOf(participant->stringCursor, first), 1) << "one reference held";

    a.p.domainTag = nullptr;
    ASSERT_TRUE(
        PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(participant, &rw, nullptr, &a.p, worker_));
    EXPECT_EQ(tagOfRecord(), "tag-1") << "no tag leaves the earlier one";

    char other[] = "tag-2";
    a.p.domainTag = other;
    ASSERT_TRUE(
        PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(participant, &rw, nullptr, &a.p, worker_));
    EXPECT_EQ(tagOfRecord(), "tag-2");
    // INT32_MIN is what countOf answers when the entry is no longer in the table, as opposed to a
    // count of zero.
    EXPECT_EQ(countOf(participant->stringCursor, first), INT32_MIN) << "the old tag's string was released";
}

TEST_F(RemoteParticipantParameterCopyTest, DefaultUnicastLocatorsComeWithBootstrapOnlyWhenFlagged)
{
    Announcement a;
    ASSERT_TRUE(PRESParticipant_copyMutableRemoteParticipantBootstrapPropertyToRW(participant, &rw, &a.p, worker_));
    EXPECT_EQ(rw.defaultUnicastLocators.count, 0);
    EXPECT_EQ(rw.metatrafficUnicastLocators.count, 2);
    EXPECT_EQ(rw.metatrafficMulticastLocators.count, 1);

    // 0x48 is the earlier 0x08 with bit 0x40 added. Nothing else changes between the two calls, so
    // that bit alone brings in the default unicast locators.
    a.p.vendorBuiltinEndpointMask = 0x48;
    ASSERT_TRUE(PRESParticipant_copyMutableRemoteParticipantBootstrapPropertyToRW(participant, &rw, &a.p, worker_));
    EXPECT_EQ(rw.defaultUnicastLocators.count, 1);
    EXPECT_EQ(rw.defaultUnicastLocators.locators[0].port, 7411u);
}

TEST_F(RemoteParticipantParameterCopyTest, OversizedLocatorCountsFailBeforeAnythingChanges)
{
    Announcement a;
    ASSERT_TRUE(PRESParticipant_copyMutableRemoteParticipantBootstrapPropertyToRW(participant, &rw, &a.p, worker_));
    // A separate announcement that differs in its sequence number as well as in the bad count. If
    // the copy wrote anything before checking the count, lastSn would show 99 instead of 42.
    Announcement bad;
    bad.p.lastSn = {0, 99};
    bad.p.metatrafficMulticastLocators.count = DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX + 1;
    EXPECT_FALSE(PRESParticipant_copyMutableRemoteParticipantBootstrapPropertyToRW(participant, &rw, &bad.p, worker_));
    EXPECT_EQ(rw.lastSn.low, 42u);
    // Puts the first count back in range, so that the next failure can come only from the default
    // multicast count.
    bad.p.metatrafficMulticastLocators.count = 1;
    bad.p.defaultMulticastLocators.count = 1000;
    EXPECT_FALSE(PRESParticipant_copyMutableRemoteParticipantConfigPropertyToRW(participant, &rw, &bad.p));
    // No user data buffer was taken, so the configuration copy also rejects the count before it
    // starts to fill the record.
    EXPECT_EQ(rw.userData.buffer, nullptr);
}

/* One announced member changed at a time: the comparison sees it (or, for
 * protection masks without bit 31, does not). */
struct BootstrapChange {
    // Also becomes part of the generated test name, so it must be unique and made of characters
    // that gtest accepts there.
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // the parameter alone.
    void (*change)(PRESParticipantParameter &);
    bool differs;
};

// The fixture does not derive from TestWithParam, so the parameter interface is mixed in beside
// it.
class BootstrapCompareTest : public RemoteParticipantParameterCopyTest,
                             public ::testing::WithParamInterface<BootstrapChange> {};

TEST_P(BootstrapCompareTest, FirstDifferenceDecides)
{
    Announcement a;
    // Starts both masks without bit 31, which the constructor had set. One case can then change
    // masks that do not count, and another can turn the bit on in one of them.
    a.p.securityProtectionInfo = {0x3, 0x1};
    ASSERT_TRUE(
        PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(participant, &rw, nullptr, &a.p, worker_));
    // Changes the announcement after it was copied in, so the record keeps the old values. The
    // transport case writes through a pointer into the announcement's array and is noticed only
    // because the record has its own copy of the entries.
    GetParam().change(a.p);
    const int32_t c = PRESParticipant_compareRemoteParticipantImmutableBootstrapRWWithParameter(&rw, &a.p);
    // Checks only whether there is a difference, not its sign, so the cases do not fix an order
    // between the two sides.
    EXPECT_EQ(c != 0, GetParam().differs);
}

const BootstrapChange BOOTSTRAP_CHANGES[] = {
    {"ProtocolVersion", [](PRESParticipantParameter &p) { p.protocolVersion = 0x0204; }, true},
    {"LeaseFraction", [](PRESParticipantParameter &p) { p.leaseDuration.frac = 6; }, true},
    {"ProductVersion", [](PRESParticipantParameter &p) { p.productVersion.revision = 3; }, true},
    {"TransportEntry", [](PRESParticipantParameter &p) { p.transportInfo.items[1].messageSizeMax = 1; }, true},
    {"ServiceKind", [](PRESParticipantParameter &p) { p.serviceQosPolicy.kind = 0; }, true},
    {"MasksWithoutValidBit",
     [](PRESParticipantParameter &p) {
         // Both values change, from 0x3 to 0x7 and from 0x1 to 0x5, but bit 31 is clear before and
         // after, so the comparison must ignore them. The next case sets bit 31 over the same low
         // bits and is seen.
         p.securityProtectionInfo = {0x7, 0x5};
     },
     false},
    {"MaskWithValidBit", [](PRESParticipantParameter &p) { p.securityProtectionInfo.bitmask = 0x80000003u; }, true},
    {"TenthAlgorithmWord", [](PRESParticipantParameter &p) { p.securityAlgorithmInfo.value[9] = 0; }, true},
    {"VendorNonDerived", [](PRESParticipantParameter &p) { p.securityVendorProtectionInfo.nonDerivedBitmask = 0; },
     true},
    {"DomainTagTakesNoPart", [](PRESParticipantParameter &p) { p.domainTag = nullptr; }, false},
};
// Names each instance after its table entry, so a failure shows the changed member instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Members, BootstrapCompareTest, ::testing::ValuesIn(BOOTSTRAP_CHANGES),
                         [](const ::testing::TestParamInfo<BootstrapChange> &caseInfo) { return caseInfo.param.name; });

TEST_F(RemoteParticipantParameterCopyTest, ConfigCompareSeesNamesAndReachabilityLease)
{
    Announcement a;
    ASSERT_TRUE(PRESParticipant_copyImmutableRemoteParticipantConfigPropertyToRw(participant, &rw, &a.p, worker_));
    EXPECT_EQ(PRESParticipant_compareRemoteParticipantConfigRWWithParameter(&rw, &a.p), 0);
    // p.entityName points at this array, so writing here changes the announced role without
    // touching p.
    strcpy(a.role, "other");
    EXPECT_NE(PRESParticipant_compareRemoteParticipantConfigRWWithParameter(&rw, &a.p), 0);
    // Restores the role, so that the difference expected below can come only from the lease, 31
    // seconds against 30.
    strcpy(a.role, "remote-role");
    a.p.reachabilityLeaseDuration.sec = 31;
    EXPECT_NE(PRESParticipant_compareRemoteParticipantConfigRWWithParameter(&rw, &a.p), 0);
}

TEST_F(RemoteParticipantParameterCopyTest, FinalizerReturnsEveryBufferTheCopiesTook)
{
    // The name pool stands first because its expected count differs: the participant name and the
    // role take one buffer each, while each of the other pools gives out one.
    VRAKFastBufferPool *pools[] = {participant->remoteParticipantNamePool, participant->remoteParticipantUserDataPool,
                                   participant->remoteParticipantPropertyListPool,
                                   participant->remoteParticipantTransportInfoPool};
    int32_t before[4];
    // Counts are compared with this starting point, so buffers already in use for other reasons do
    // not matter.
    for (int i = 0; i < 4; ++i) before[i] = inUse(pools[i]);
    Announcement a;
    ASSERT_TRUE(copyAllIn(a.p));
    // The expected increases below are the same as after a single announcement. A copy that took
    // new buffers without reusing or returning the old ones would raise them.
    ASSERT_TRUE(copyAllIn(a.p)) << "a second announcement reuses the buffers";
    EXPECT_EQ(inUse(pools[0]), before[0] + 2);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(inUse(pools[i]), before[i] + 1) << "pool " << i;
    PRESParticipant_finalizeRemoteParticipantRW(participant, &rw, worker_);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(inUse(pools[i]), before[i]) << "pool " << i;
}

TEST_F(RemoteParticipantParameterCopyTest, FinalizerDropsTheDomainTagAndPartitionReferences)
{
    Announcement a;
    ASSERT_TRUE(copyAllIn(a.p));
    // Repeats part of what copyAllIn has just done. The partition count of 1 below therefore also
    // shows that announcing the same partition again takes no second reference.
    ASSERT_TRUE(PRESParticipant_copyMutableRemoteParticipantBootstrapPropertyToRW(participant, &rw, &a.p, worker_));
    // Both references are saved now because finalization clears the ones in the record, and the
    // table entries are still looked up afterwards.
    const VRAKWeakReference tag = rw.announced.domainTag;
    const VRAKWeakReference partition = rw.partition;
    ASSERT_EQ(countOf(participant->stringCursor, tag), 1);
    ASSERT_EQ(countOf(participant->partitionCursor, partition), 1);

    /* A second record announcing the same tag and partition shares them. */
    PRESRemoteParticipantRW other{};
    ASSERT_TRUE(PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(participant, &other, nullptr, &a.p,
                                                                                    worker_));
    ASSERT_TRUE(PRESParticipant_copyMutableRemoteParticipantBootstrapPropertyToRW(participant, &other, &a.p, worker_));
    EXPECT_EQ(countOf(participant->stringCursor, tag), 2);
    EXPECT_EQ(countOf(participant->partitionCursor, partition), 2);

    // Takes both counts from 2 to 1 and clears the references in this record. The cleared
    // references are what make a repeated finalization harmless.
    PRESParticipant_finalizeRemoteParticipantRW(participant, &other, worker_);
    EXPECT_EQ(countOf(participant->stringCursor, tag), 1) << "the other record's reference stays";
    EXPECT_EQ(countOf(participant->partitionCursor, partition), 1);
    EXPECT_EQ(other.announced.domainTag.manager, nullptr);
    EXPECT_EQ(other.partition.manager, nullptr);

    PRESParticipant_finalizeRemoteParticipantRW(participant, &rw, worker_);
    EXPECT_EQ(countOf(participant->stringCursor, tag), INT32_MIN) << "the last reference removes the string";
    EXPECT_EQ(countOf(participant->partitionCursor, partition), INT32_MIN);
    PRESParticipant_finalizeRemoteParticipantRW(participant, &rw, worker_);
    EXPECT_EQ(logtest::allLogged(), "") << "a second finalization releases nothing again";
}

TEST_F(RemoteParticipantParameterCopyTest, RemovingARecordFromTheTableReleasesItsDomainTag)
{
    Announcement a;
    ASSERT_TRUE(copyAllIn(a.p));
    const VRAKWeakReference tag = rw.announced.domainTag;
    participanttest::storeRemoteParticipant(participant, REMOTE, rw, worker_);
    // The teardown finalizes rw, so references left in it would be released a second time.
    rw = PRESRemoteParticipantRW{}; /* the table owns the references now */

    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, "remoteParticipant", 0, "test", worker_);
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &REMOTE));
    ASSERT_TRUE(VRAKCursor_removeRecord(cursor, nullptr, nullptr));
    VRAKCursor_finish(cursor);
    // The string is checked only once the cursor is finished and the cleanup has run. The stored
    // record held the last reference to the tag, so its removal must take the string out of the
    // table as well.
    env.cleanup(worker_);
    EXPECT_EQ(countOf(participant->stringCursor, tag), INT32_MIN);
}

/* A security channel that lends identity token samples: each sample is a
 * copy of the token's class id, numbered by the order it was lent. */
struct TokenChannel {
    // token.classId points into the string beside it, so a sample must not move. That is why
    // samples are allocated one by one and the lists hold pointers.
    struct Sample {
        DISCBuiltinDataHolder token;
        std::string classId;
    };
    PRESParticipantRemoteOperations operations{};
    std::vector<Sample *> lent;
    std::vector<std::pair<Sample *, uint32_t>> returned;
    bool refuse = false;

    TokenChannel()
    {
        current() = this;
        // The operation slots are plain function pointers and the lambdas cannot capture this
        // channel, so they find it through channelOf.
        operations.getIdentityTokenSample = [](PRESParticipant *p, const void *token, VRAKWorker *) -> void * {
            TokenChannel *self = channelOf(p);
            // Lets a test make lending fail. It returns before anything is recorded, so lent
            // counts only samples that were really handed out.
            if (self->refuse) return nullptr;
            auto *sample = new Sample;
            sample->classId = static_cast<const DISCBuiltinDataHolder *>(token)->classId;
            DISCBuiltinDataHolder_initialize(&sample->token);
            sample->token.classId = sample->classId.data();
            self->lent.push_back(sample);
            return sample;
        };
        // Gives a pointer into the sample, not a copy. Whoever reads the token through it depends
        // on the sample staying alive.
        operations.getTokenOfIdentityTokenSample = [](PRESParticipant *, const void *sample) -> const void * {
            return &static_cast<const Sample *>(sample)->token;
        };
        // Only notes the return and frees nothing. A sample given back twice shows up as an extra
        // entry instead of a double delete, and returned pointers can still be compared with those
        // lent.
        operations.returnSecurityChannelSample = [](PRESParticipant *p, void *sample, uint32_t serviceId,
                                                    VRAKWorker *) {
            channelOf(p)->returned.emplace_back(static_cast<Sample *>(sample), serviceId);
        };
    }
    // Frees each lent sample, returned or not. The channel is a member of the fixture and so
    // outlives TearDown, which may still give samples back.
    ~TokenChannel()
    {
        for (Sample *s : lent) delete s;
        current() = nullptr;
    }
    /* The slots get the participant only: the test's one channel. */
    static TokenChannel *&current()
    {
        // Returned by reference so that the constructor and the destructor can set it. With a
        // single slot, only one channel can be in use at a time.
        static TokenChannel *channel = nullptr;
        return channel;
    }
    static TokenChannel *channelOf(PRESParticipant *) { return current(); }
};

class IdentityTokenSampleTest : public RemoteParticipantParameterCopyTest {
protected:
    TokenChannel channel;
    const PRESParticipantRemoteOperations *savedOperations = nullptr;
    char classId[32] = "DDS:Auth:PKI-DH:1.0";

    void SetUp() override
    {
        // The base has to run first, since it builds the participant whose operations are replaced
        // here.
        RemoteParticipantParameterCopyTest::SetUp();
        savedOperations = participant->remoteOperations;
        participant->remoteOperations = &channel.operations;
    }
    void TearDown() override
    {
        // Finalizes while the channel is still installed, so a held sample goes back through the
        // operations that lent it. The base teardown finalizes rw again, after the original
        // operations are restored, and finds no sample.
        PRESParticipant_finalizeRemoteParticipantRW(participant, &rw, worker_);
        participant->remoteOperations = savedOperations;
        RemoteParticipantParameterCopyTest::TearDown();
    }
    int32_t copyIn(const PRESParticipantParameter &p)
    {
        return PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(participant, &rw, nullptr, &p,
                                                                                   worker_);
    }
};

TEST_F(IdentityTokenSampleTest, TheRecordHoldsOneSampleAndGivesEachBackOnce)
{
    Announcement a;
    a.p.securityTokens.identityToken.classId = classId;
    ASSERT_EQ(copyIn(a.p), 1);
    ASSERT_EQ(channel.lent.size(), 1u);
    // The record keeps the lent pointer itself, so the same pointer can be recognized when it is
    // returned.
    EXPECT_EQ(rw.announced.identityTokenSample, channel.lent[0]);

    PRESParticipantParameter out{};
    // Borrowing mode again: the class id read below is the text inside the sample, reached through
    // the token operation, and lasts only as long as the record holds that sample.
    ASSERT_EQ(PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter(participant, &out, &rw, 1,
                                                                                              worker_),
              1);
    ASSERT_NE(out.securityTokens.identityToken.classId, nullptr);
    EXPECT_STREQ(out.securityTokens.identityToken.classId, "DDS:Auth:PKI-DH:1.0") << "borrowed from the sample";

    /* A new announcement: the new sample replaces the old, which goes back. */
    ASSERT_EQ(copyIn(a.p), 1);
    ASSERT_EQ(channel.lent.size(), 2u);
    // Two lent and one returned: the record never keeps more than one, even when the announced
    // token is the same as before.
    ASSERT_EQ(channel.returned.size(), 1u);
    EXPECT_EQ(channel.returned[0].first, channel.lent[0]);
    EXPECT_EQ(channel.returned[0].second, PRES_PARTICIPANT_IDENTITY_TOKEN_SERVICE_ID);

    /* No class id any more: the record gives its sample back. */
    a.p.securityTokens.identityToken.classId = nullptr;
    ASSERT_EQ(copyIn(a.p), 1);
    EXPECT_EQ(rw.announced.identityTokenSample, nullptr);
    ASSERT_EQ(channel.returned.size(), 2u);
    EXPECT_EQ(channel.returned[1].first, channel.lent[1]);

    // Lends a third sample, lent[2], so that the finalizer has something to give back. The second
    // finalization must then leave the count at 3.
    a.p.securityTokens.identityToken.classId = classId;
    ASSERT_EQ(copyIn(a.p), 1);
    PRESParticipant_finalizeRemoteParticipantRW(participant, &rw, worker_);
    EXPECT_EQ(rw.announced.identityTokenSample, nullptr);
    ASSERT_EQ(channel.returned.size(), 3u) << "the finalizer gives the last one back";
    EXPECT_EQ(channel.returned[2].first, channel.lent[2]);
    PRESParticipant_finalizeRemoteParticipantRW(participant, &rw, worker_);
    EXPECT_EQ(channel.returned.size(), 3u);
}

TEST_F(IdentityTokenSampleTest, NoSampleFailsTheCopyAndReleasesTheGroup)
{
    Announcement a;
    a.p.securityTokens.identityToken.classId = classId;
    ASSERT_EQ(copyIn(a.p), 1);
    // The record already holds lent[0] when lending starts to fail, so the test also covers what
    // happens to the older sample.
    channel.refuse = true;
    // Drops earlier messages, so the one looked for below must come from the failing copy.
    logtest::clearCaptured();
    EXPECT_EQ(copyIn(a.p), 0);
    EXPECT_TRUE(logtest::logged("Identity token sample.")) << logtest::allLogged();
    EXPECT_EQ(rw.announced.identityTokenSample, nullptr) << "the released group holds no sample";
    // The failure undoes more than the token: transports and domain tag from the earlier,
    // successful copy are gone too. A caller cannot count on the previous bootstrap data after a
    // failed copy.
    EXPECT_EQ(rw.announced.transportInfo.items, nullptr);
    EXPECT_EQ(rw.announced.domainTag.manager, nullptr);
    ASSERT_EQ(channel.returned.size(), 1u);
    EXPECT_EQ(channel.returned[0].first, channel.lent[0]);
}

TEST_F(IdentityTokenSampleTest, AChannelThatLendsNoTokenSamplesLeavesTheRecordWithout)
{
    // Both token operations are removed, but the return operation stays. The empty returned list
    // at the end therefore shows that it was not called, not that it could not be.
    channel.operations.getIdentityTokenSample = nullptr;
    channel.operations.getTokenOfIdentityTokenSample = nullptr;
    Announcement a;
    a.p.securityTokens.identityToken.classId = classId;
    ASSERT_EQ(copyIn(a.p), 1);
    EXPECT_EQ(rw.announced.identityTokenSample, nullptr);
    PRESParticipantParameter out{};
    ASSERT_EQ(PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter(participant, &out, &rw, 1,
                                                                                              worker_),
              1);
    EXPECT_EQ(out.securityTokens.identityToken.classId, nullptr);
    EXPECT_TRUE(channel.returned.empty());
}

TEST_F(RemoteParticipantParameterCopyTest, NameBufferExhaustionFailsTheConfigCopy)
{
    Announcement a;
    std::vector<void *> taken;
    // Empties the name pool so that the copy finds no buffer for the name. The cap ends the loop
    // for a pool that keeps growing; the copy would then succeed and the expectation below would
    // fail.
    while (void *b = VRAKFastBufferPool_getBuffer(participant->remoteParticipantNamePool)) {
        taken.push_back(b);
        if (taken.size() > 100000) break;
    }
    EXPECT_FALSE(PRESParticipant_copyImmutableRemoteParticipantConfigPropertyToRw(participant, &rw, &a.p, worker_));
    // The flag stays 0 after the failure, so a record with incomplete names does not pass as one
    // whose configuration has arrived.
    EXPECT_EQ(rw.config.configReceived, 0);
    // The buffers are returned by hand because nothing else knows about them.
    for (void *b : taken) VRAKFastBufferPool_returnBuffer(participant->remoteParticipantNamePool, b);
}

TEST_F(RemoteParticipantParameterCopyTest, BootstrapQueryCopiesAStoredRecordByReference)
{
    Announcement a;
    ASSERT_TRUE(copyAllIn(a.p));
    participanttest::storeRemoteParticipant(participant, REMOTE, rw, worker_);
    rw = PRESRemoteParticipantRW{}; /* the table owns the buffers now */

    PRESParticipantParameter out{};
    // The query finds the record by its prefix alone and needs no buffers in out, which starts
    // empty. The domain tag is set, as in the other copies by reference.
    ASSERT_TRUE(
        PRESParticipant_getRemoteParticipantParameterFromImmutableBootstrapRW(participant, &out, &REMOTE, worker_));
    EXPECT_EQ(out.domainId, 3);
    EXPECT_EQ(out.vendorId, 0x0101);
    EXPECT_EQ(out.transportInfo.length, 2u);
    ASSERT_NE(out.domainTag, nullptr);
    EXPECT_STREQ(out.domainTag, "tag-1");

    // A prefix that was never stored: the query reports failure instead of returning an empty
    // parameter as a success.
    const MIGRtpsGuidPrefix unknown = {1, 2, 3};
    EXPECT_FALSE(
        PRESParticipant_getRemoteParticipantParameterFromImmutableBootstrapRW(participant, &out, &unknown, worker_));
}

TEST_F(RemoteParticipantParameterCopyTest, SignatureSlotAndSecurityReadOnlyCompare)
{
    rw.discoverySampleSignatures[0].epoch = 9;
    rw.discoverySampleSignatures[0].nonce = 4;
    rw.discoverySampleSignatures[0].hash.length = 3;
    rw.discoverySampleSignatures[0].hash.value[2] = 0xEE;
    rw.discoverySampleSignatures[0].hash.flags = 1;
    // A different value in the second slot. Reading 9 and not 77 below shows that the copy takes
    // the first one.
    rw.discoverySampleSignatures[1].epoch = 77;
    PRESRemoteParticipantSignatureSlot slot = {};
    PRESParticipant_copyRemoteParticipantSecurityHandshakeInfo(&slot, &rw);
    EXPECT_EQ(slot.epoch, 9u);
    EXPECT_EQ(slot.nonce, 4u);
    EXPECT_EQ(slot.hash.length, 3);
    EXPECT_EQ(slot.hash.value[2], 0xEE);
    EXPECT_EQ(slot.hash.flags, 1);

    PRESRemoteParticipantSecurityRO older = {}, newer = {};
    // The sign matters here, unlike in the bootstrap cases: 0x06010000 is below 0x07000000, so the
    // record with the lower product version sorts first, and swapping the arguments flips the
    // sign.
    older.productVersion = 0x06010000u;
    newer.productVersion = 0x07000000u;
    newer.vendorId = 5;
    EXPECT_LT(PRESRemoteParticipantSecurityRO_compare(&older, &newer), 0);
    EXPECT_GT(PRESRemoteParticipantSecurityRO_compare(&newer, &older), 0);
    // Only the vendor ids still differ, 0 against 5, so a result of 0 proves that they are not
    // compared.
    older.productVersion = newer.productVersion;
    EXPECT_EQ(PRESRemoteParticipantSecurityRO_compare(&older, &newer), 0) << "the vendor id takes no part";
}

} // namespace
