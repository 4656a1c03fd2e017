/* Remote endpoint assertion around its row, on a real participant: the
 * pooled names, data and lists of a row and what they leave in the pools,
 * the remote participant's compatibility, the permissions check, the
 * instance-state-consistency companion, the locator ping destinations and
 * the endpoint configuration listener, the participant's forwarders, and
 * the removal side of the type lookup requests. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/common/PoolSequence.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/participant/StringTable.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "transport/common/Transport.h"
#include "transport/common/VendorId.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace ps_remote_endpoint_steps_test {

namespace {

const MIGRtpsGuid WRITER_GUID = {0x01010101, 0x02020202, 0x03030303, 0x00000102};
const MIGRtpsGuid READER_GUID = {0x01010101, 0x02020202, 0x03030303, 0x00000207};
constexpr int32_t WRITERS = PRES_PS_SERVICE_TABLE_REMOTE_WRITER;
constexpr int32_t READERS = PRES_PS_SERVICE_TABLE_REMOTE_READER;

int32_t inUse(VRAKFastBufferPool *pool)
{
    if (pool == nullptr) return 0;
    VRAKFastBufferPoolInfo info;
    memset(&info, 0, sizeof(info));
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

/* Every pool a remote row may draw from, buffers in use. */
std::vector<int32_t> poolUse(const PRESPsService *service)
{
    const PRESPsServiceCore &c = service->core;
    std::vector<int32_t> v;
    for (const PRESPsServiceEndpointPools *p : {&c.remoteWriterPools, &c.remoteReaderPools}) {
        for (VRAKFastBufferPool *pool :
             {p->propertyPool, p->dataTagPool, p->userDataPool, p->groupDataPool, p->topicDataPool}) {
            v.push_back(inUse(pool));
        }
    }
    v.push_back(inUse(c.writerGroupPublisherNamePool));
    v.push_back(inUse(c.readerGroupPublisherNamePool));
    return v;
}

/* Announced parts a test keeps alive. */
struct Parts {
    std::vector<uint8_t> user;
    PRESSequenceOctet userData = {0, 0, nullptr};
    std::vector<PRESProperty> tagItems;
    PRESSequenceProperty tags = {0, 0, nullptr, 0, 0, nullptr};
    std::vector<PRESProperty> propertyItems;
    PRESSequenceProperty properties = {0, 0, nullptr, 0, 0, nullptr};

    void setUser(size_t n, uint8_t fill)
    {
        user.assign(n, fill);
        userData = {(uint32_t)n, (uint32_t)n, n > 0 ? user.data() : nullptr};
    }
    static void setList(std::vector<PRESProperty> *items, PRESSequenceProperty *list, size_t n, const char *value)
    {
        static const char *const NAMES[] = {"a", "b", "c", "d", "e", "f"};
        items->clear();
        for (size_t i = 0; i < n; ++i) items->push_back({(char *)NAMES[i % 6], (char *)value, 1});
        *list = {(uint32_t)n, (uint32_t)n, items->empty() ? nullptr : items->data(), 0, 0, nullptr};
    }
    void apply(PRESPsRemoteEndpointParameter *p)
    {
        p->userData = &userData;
        p->dataTags = &tags;
        p->propertyList = &properties;
    }
};

class RemoteEndpointStepsTest : public RemoteEndpointTest {};

/* ---- Pooled parts ------------------------------------------------------------------------------------- */

TEST_F(RemoteEndpointStepsTest, aRowKeepsItsNamesDataAndListsInPoolBuffersAndGivesThemBack)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    const std::vector<int32_t> before = poolUse(service_);
    Writer w;
    Parts parts;
    parts.setUser(5, 0xAB);
    Parts::setList(&parts.tagItems, &parts.tags, 1, "tag");
    Parts::setList(&parts.propertyItems, &parts.properties, 2, "value");
    parts.apply(&w.p.endpoint);
    w.p.endpoint.entityName = "square writer";
    w.p.endpoint.roleName = "publisher";
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();

    PRESPsServiceRemoteWriterRO ro;
    ASSERT_TRUE(readRO(WRITERS, WRITER_GUID, &ro));
    ASSERT_NE(ro.endpoint.entityName.name, nullptr);
    EXPECT_STREQ(ro.endpoint.entityName.name, "square writer");
    EXPECT_STREQ(ro.endpoint.entityName.roleName, "publisher");
    ASSERT_EQ(ro.endpoint.dataTags.length, 1u);
    EXPECT_STREQ(ro.endpoint.dataTags.items[0].value, "tag");
    EXPECT_NE((void *)ro.endpoint.entityName.name, (void *)w.p.endpoint.entityName) << "a copy";
    PRESPsServiceRemoteWriterRW rw;
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    ASSERT_EQ(rw.endpoint.userData.length, 5u);
    EXPECT_EQ(rw.endpoint.userData.buffer[4], 0xAB);
    EXPECT_NE(rw.endpoint.userData.buffer, parts.user.data());
    ASSERT_EQ(rw.endpoint.propertyList.length, 2u);
    EXPECT_STREQ(rw.endpoint.propertyList.items[1].value, "value");

    /* Re-announced: the RO keeps its first name; the RW follows, and an
     * announcement without user data gives its buffer back. */
    w.p.endpoint.entityName = "renamed";
    parts.setUser(0, 0);
    Parts::setList(&parts.propertyItems, &parts.properties, 1, "other");
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    ASSERT_TRUE(readRO(WRITERS, WRITER_GUID, &ro));
    EXPECT_STREQ(ro.endpoint.entityName.name, "square writer");
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    EXPECT_EQ(rw.endpoint.userData.buffer, nullptr);
    EXPECT_EQ(rw.endpoint.userData.length, 0u);
    ASSERT_EQ(rw.endpoint.propertyList.length, 1u);
    EXPECT_STREQ(rw.endpoint.propertyList.items[0].value, "other");

    ASSERT_TRUE(removeRow(WRITERS, WRITER_GUID));
    EXPECT_EQ(poolUse(service_), before) << "the row gave every buffer back";
}

TEST_F(RemoteEndpointStepsTest, aChangedUserDataSendsAReassertedReaderThroughTheModifyEvent)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Reader r;
    Parts parts;
    parts.setUser(3, 1);
    parts.apply(&r.p.endpoint);
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << logtest::allLogged();
    parts.setUser(3, 2);
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << logtest::allLogged();
    EXPECT_EQ(postsTo(PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD), 1u) << "not modified inline";
}

TEST_F(RemoteEndpointStepsTest, partsBeyondTheirPoolsAreRefusedAndAListThatDoesNotFitIsKeptInPart)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    const std::vector<int32_t> before = poolUse(service_);
    const int32_t userMax = VRAKFastBufferPool_getBufferSize(service_->core.remoteWriterPools.userDataPool);
    std::string longName(300, 'n');
    struct Case {
        const char *name;
        void (*spoil)(Writer &, Parts &, const std::string &, int32_t);
    };
    const Case cases[] = {
        {"user data past its pool",
         [](Writer &, Parts &p, const std::string &, int32_t max) { p.setUser((size_t)max + 1, 7); }},
        {"entity name of 300 characters",
         [](Writer &w, Parts &, const std::string &n, int32_t) { w.p.endpoint.entityName = n.c_str(); }},
        {"property without a value",
         [](Writer &, Parts &p, const std::string &, int32_t) {
             Parts::setList(&p.propertyItems, &p.properties, 1, "v");
             p.propertyItems[0].value = nullptr;
         }},
        {"data tags longer than their storage",
         [](Writer &, Parts &p, const std::string &, int32_t) {
             Parts::setList(&p.tagItems, &p.tags, 1, "t");
             p.tags.maximum = 0;
         }},
    };
    for (const Case &c : cases) {
        Writer w;
        Parts parts;
        parts.apply(&w.p.endpoint);
        c.spoil(w, parts, longName, userMax);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(assertEndpoint(WRITER_GUID, &w.p, &reason), 0) << c.name;
        EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER) << c.name;
        EXPECT_EQ(rowCount(WRITERS), 0) << c.name;
    }
    EXPECT_EQ(poolUse(service_), before);

    /* Three data tags where two fit: kept in part, with a warning. */
    Writer w;
    Parts parts;
    Parts::setList(&parts.tagItems, &parts.tags, 3, "t");
    parts.apply(&w.p.endpoint);
    logtest::clearCaptured();
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("data tags, not enough space in buffer")) << logtest::allLogged();
    PRESPsServiceRemoteWriterRO ro;
    ASSERT_TRUE(readRO(WRITERS, WRITER_GUID, &ro));
    EXPECT_EQ(ro.endpoint.dataTags.length, 2u);
}

/* ---- Compares ------------------------------------------------------------------------------------------ */

TEST_F(RemoteEndpointStepsTest, rowsCompareByTheirImmutablePartsAndValidProtectionMasks)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    const MIGRtpsGuid other = {WRITER_GUID.hostId, WRITER_GUID.appId, WRITER_GUID.instanceId, 0x202};
    const MIGRtpsGuid circle = {WRITER_GUID.hostId, WRITER_GUID.appId, WRITER_GUID.instanceId, 0x302};
    Writer w;
    w.p.endpoint.entityName = "w";
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    w.p.endpoint.typeProperties = 3;
    ASSERT_EQ(assertEndpoint(other, &w.p), 1) << logtest::allLogged();
    w.p.endpoint.topicName = "Circle";
    ASSERT_EQ(assertEndpoint(circle, &w.p), 1) << logtest::allLogged();
    PRESPsServiceRemoteWriterRO a, b, c;
    ASSERT_TRUE(readRO(WRITERS, WRITER_GUID, &a));
    ASSERT_TRUE(readRO(WRITERS, other, &b));
    ASSERT_TRUE(readRO(WRITERS, circle, &c));
    EXPECT_EQ(PRESPsServiceRemoteWriterRO_compare(&a, &b), 0) << "type properties";
    /* A protection mask counts only when one side holds it valid. */
    PRESPsServiceRemoteWriterRO d = a, e = a;
    d.endpoint.securityProtectionInfo = {0x7, 0x1};
    e.endpoint.securityProtectionInfo = {0x3, 0x2};
    EXPECT_EQ(PRESPsServiceRemoteWriterRO_compare(&d, &e), 0);
    e.endpoint.securityProtectionInfo.bitmask = 0x80000003u;
    EXPECT_NE(PRESPsServiceRemoteWriterRO_compare(&d, &e), 0);
    EXPECT_NE(PRESPsServiceRemoteWriterRO_compare(&a, &c), 0) << "another topic type";
    /* Names differing under one topic type are logged. */
    c = a;
    c.endpoint.topicNameCount = a.endpoint.topicNameCount + 1;
    logtest::clearCaptured();
    EXPECT_LT(PRESPsServiceRemoteWriterRO_compare(&a, &c), 0);
    EXPECT_TRUE(logtest::logged("immutable property: topic name aliases")) << logtest::allLogged();
    b.maxSampleSerializedSize = a.maxSampleSerializedSize + 1;
    EXPECT_LT(PRESPsServiceRemoteWriterRO_compare(&a, &b), 0);
    PRESPsServiceRemoteWriterRW x, y;
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &x));
    y = x;
    EXPECT_EQ(PRESPsServiceRemoteWriterRW_compare(&x, &y), 0);
    y.strength = x.strength + 1;
    EXPECT_NE(PRESPsServiceRemoteWriterRW_compare(&x, &y), 0);
}

/* ---- Copies back -------------------------------------------------------------------------------------- */

TEST_F(RemoteEndpointStepsTest, aRowCopiedBackIntoAParameterAssertsToTheSameRow)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    std::vector<char> alias = {'S', 'q', '\0'};
    PRESSequenceString aliases = {3, 3, alias.data()};
    Writer w(3);
    w.setSessions({{0, 4}, {0, 5}, {0, 6}});
    w.setFilters(1, 0x22);
    Parts parts;
    parts.setUser(4, 9);
    Parts::setList(&parts.propertyItems, &parts.properties, 2, "p");
    Parts::setList(&parts.tagItems, &parts.tags, 1, "t");
    parts.apply(&w.p.endpoint);
    w.p.endpoint.topicAliasNames = &aliases;
    w.p.endpoint.entityName = "copied";
    w.p.strength = 12;
    w.p.lifespan = {3, 0};
    w.p.endpoint.deadlinePeriod = {2, 0};
    w.p.endpoint.unicastLocator.count = 1;
    w.p.endpoint.unicastLocator.locators[0].kind = 1;
    w.p.endpoint.unicastLocator.locators[0].port = 7400;
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << "lifespan settled";

    PRESPsServiceRemoteWriterRO ro;
    PRESPsServiceRemoteWriterRW rw;
    ASSERT_TRUE(readRO(WRITERS, WRITER_GUID, &ro));
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    PRESPsRemoteWriterParameter copy;
    memset(&copy, 0, sizeof(copy));
    PRESPsRemoteEndpointNames names;
    ASSERT_EQ(PRESPsServiceRemoteWriter_copyToParameter(service_, &copy, &names, &ro, &rw, worker_), 1)
        << logtest::allLogged();
    EXPECT_STREQ(copy.endpoint.topicName, "Square");
    ASSERT_NE(copy.endpoint.topicAliasNames, nullptr);
    EXPECT_STREQ(copy.endpoint.topicAliasNames->buffer, "Sq");
    EXPECT_STREQ(copy.endpoint.entityName, "copied");
    EXPECT_EQ(copy.sessionCount, 3);
    EXPECT_EQ(copy.endpoint.userData->length, 4u);

    /* Asserting the copy (from storage of its own) changes nothing. */
    std::vector<VRAKSequenceNumber> sns(copy.sessionSns, copy.sessionSns + copy.sessionCount);
    copy.sessionSns = sns.data();
    std::vector<uint8_t> filters((const uint8_t *)copy.locatorFilters.data,
                                 (const uint8_t *)copy.locatorFilters.data + copy.locatorFilters.length);
    copy.locatorFilters.data = filters.data();
    copy.endpoint.userData = &parts.userData;
    copy.endpoint.propertyList = &parts.properties;
    copy.endpoint.dataTags = &parts.tags;
    copy.endpoint.entityName = "copied";
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &copy), 1) << logtest::allLogged();
    PRESPsServiceRemoteWriterRW again;
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &again));
    EXPECT_EQ(again.strength, rw.strength);
    EXPECT_EQ(again.previousStrength, rw.strength);
    EXPECT_EQ(again.lifespanChanged, 0);
    EXPECT_EQ(again.endpoint.unicastLocator.locators[0].port, 7400u);
    EXPECT_EQ(again.endpoint.deadlinePeriod.sec, 2);
    EXPECT_EQ(again.locatorFilterCount, 1);
}

/* ---- The remote participant --------------------------------------------------------------------------- */

TEST_F(RemoteEndpointStepsTest, theRemoteParticipantsCompatibilityReachesTheRow)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    /* A participant whose transports failed their check, with its own
     * compatibility word and product version. */
    const MIGRtpsGuidPrefix prefix = {7, 7, 7};
    ASSERT_TRUE(addRemoteParticipant(prefix, 1, 0x55, 0x04030201));
    const MIGRtpsGuid guid = {7, 7, 7, 0x102};
    Writer w;
    w.p.endpoint.unicastLocator.count = 2;
    w.p.endpoint.unicastLocator.locators[0].kind = ZEPH_TRANSPORT_CLASSID_SHMEM;
    w.p.endpoint.unicastLocator.locators[1].kind = 1; /* UDPv4 */
    ASSERT_EQ(assertEndpoint(guid, &w.p), 1) << logtest::allLogged();
    PRESPsServiceRemoteWriterRO ro;
    ASSERT_TRUE(readRO(WRITERS, guid, &ro));
    EXPECT_EQ(ro.endpoint.sharedMemoryCompatibility, 0x55);
    uint32_t version = 0;
    memcpy(&version, &ro.endpoint.productVersion, sizeof(version));
    EXPECT_EQ(version, 0x04030201u) << "an all-zero version takes the participant's";
    PRESPsServiceRemoteWriterRW rw;
    ASSERT_TRUE(readRow(WRITERS, guid, &rw));
    EXPECT_EQ(rw.endpoint.unicastLocator.lossProbability[0], 1.0f) << "shared memory is lost";
    EXPECT_EQ(rw.endpoint.unicastLocator.lossProbability[1], 0.0f);

    /* An announced version is kept. */
    const MIGRtpsGuid second = {7, 7, 7, 0x202};
    w.p.endpoint.productVersion = {6, 1, 0, 0};
    ASSERT_EQ(assertEndpoint(second, &w.p), 1) << logtest::allLogged();
    ASSERT_TRUE(readRO(WRITERS, second, &ro));
    EXPECT_EQ(ro.endpoint.productVersion.major, 6);
}

/* The reader liveliness check counts a writer's lease from its last sign
 * of life; a writer that has sent nothing yet has its lease counted from
 * its discovery (a zero time would judge a manual-by-topic writer, such as
 * a participant announcer, not alive at the first check after its match).
 * A re-announcement leaves the time as it is. */
TEST_F(RemoteEndpointStepsTest, aNewWritersLastActivityIsItsDiscovery)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Writer w;
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    PRESPsServiceRemoteWriterRW rw;
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    EXPECT_GT(rw.creationTime.sec, 0);
    EXPECT_EQ(rw.lastActivityTime.sec, rw.creationTime.sec);
    EXPECT_EQ(rw.lastActivityTime.frac, rw.creationTime.frac);

    ASSERT_TRUE(modifyRow<PRESPsServiceRemoteWriterRW>(WRITERS, WRITER_GUID, [](PRESPsServiceRemoteWriterRW *row) {
        row->lastActivityTime = {row->creationTime.sec + 5, 0};
    }));
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    EXPECT_EQ(rw.lastActivityTime.sec, rw.creationTime.sec + 5) << "a re-announcement is no sign of life";
}

TEST_F(RemoteEndpointStepsTest, anUnknownParticipantOrAnInconsistentVendorIsRefused)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    const MIGRtpsGuid unknown = {9, 9, 9, 0x102};
    Writer w;
    logtest::clearCaptured();
    EXPECT_EQ(assertEndpoint(unknown, &w.p), 0);
    EXPECT_TRUE(logtest::logged("getLocalOrRemoteParticipantShmemTransportCompatibility")) << logtest::allLogged();
    /* The endpoint claims this system's vendor, its participant announced
     * another one. */
    ASSERT_TRUE(addRemoteParticipant({WRITER_GUID.hostId, WRITER_GUID.appId, WRITER_GUID.instanceId}, 0, 0, 0, 0x0101));
    w.p.endpoint.vendorId = MIG_RTPS_VENDOR_OWN;
    EXPECT_EQ(assertEndpoint(WRITER_GUID, &w.p), 0);
    EXPECT_EQ(rowCount(WRITERS), 0);
}

/* ---- Permissions -------------------------------------------------------------------------------------- */

struct Permissions {
    static inline int32_t answer = 1;
    static inline int32_t consistent = 1;
    static inline std::vector<MIGRtpsGuid> asked;
    static int32_t check(PRESParticipant *, int32_t *out, const MIGRtpsGuid *guid, const void *, VRAKWorker *)
    {
        asked.push_back(*guid);
        *out = consistent;
        return answer;
    }
    static void reset()
    {
        answer = 1;
        consistent = 1;
        asked.clear();
    }
};

class RemoteEndpointPermissionsTest : public RemoteEndpointStepsTest {
protected:
    void SetUp() override
    {
        RemoteEndpointStepsTest::SetUp();
        Permissions::reset();
        operations_.checkRemoteEndpoint = Permissions::check;
    }
    void TearDown() override
    {
        if (service_ != nullptr) PRESPsService_setSecurityPlugins(service_, nullptr, nullptr);
        Permissions::reset();
        RemoteEndpointStepsTest::TearDown();
    }
    PRESPsServiceSecurityOperations operations_{};
};

TEST_F(RemoteEndpointPermissionsTest, aRefusedEndpointIsIgnoredFromThenOnAndLosesItsRow)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Reader r;
    r.p.endpoint.messageGuidPrefix = {READER_GUID.hostId, READER_GUID.appId, READER_GUID.instanceId};
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << "no plug-ins: nothing checked";
    PRESPsService_setSecurityPlugins(service_, &operations_, nullptr);
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << logtest::allLogged();
    EXPECT_EQ(Permissions::asked.size(), 1u);

    Permissions::answer = 0;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    logtest::clearCaptured();
    EXPECT_EQ(assertEndpoint(READER_GUID, &r.p, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_IGNORED);
    EXPECT_TRUE(logtest::logged("permissions")) << logtest::allLogged();
    EXPECT_EQ(rowCount(READERS), 0) << "the known row went";
    EXPECT_TRUE(PRESParticipant_isEndpointIgnored(participant_, &READER_GUID, worker_));
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(service_->core.remoteUserReaderCount, 0) << "the row was finalized";

    /* Without a check slot every endpoint is refused. */
    operations_.checkRemoteEndpoint = nullptr;
    Writer w;
    EXPECT_EQ(assertEndpoint(WRITER_GUID, &w.p, &reason), 0);
    EXPECT_EQ(rowCount(WRITERS), 0);
}

TEST_F(RemoteEndpointPermissionsTest, anEndpointAnnouncedByAnotherParticipantIsCheckedForTheSenderToo)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    PRESPsService_setSecurityPlugins(service_, &operations_, nullptr);
    Writer w;
    w.p.endpoint.messageGuidPrefix = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C}; /* another host */
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    ASSERT_EQ(Permissions::asked.size(), 2u);
    EXPECT_EQ(Permissions::asked[1].hostId, 0x0A0A0A0Au);
    EXPECT_EQ(Permissions::asked[1].objectId, WRITER_GUID.objectId);
    PRESPsServiceRemoteWriterRO ro;
    ASSERT_TRUE(readRO(WRITERS, WRITER_GUID, &ro));
    EXPECT_EQ(ro.securityCheckFlag, 1);

    /* The permissions require the prefixes to agree. */
    const MIGRtpsGuid other = {WRITER_GUID.hostId, WRITER_GUID.appId, WRITER_GUID.instanceId, 0x202};
    Permissions::consistent = 0;
    logtest::clearCaptured();
    EXPECT_EQ(assertEndpoint(other, &w.p), 0);
    EXPECT_TRUE(logtest::logged("does not match the physical GUID prefix")) << logtest::allLogged();
    EXPECT_FALSE(PRESParticipant_isEndpointIgnored(participant_, &other, worker_)) << "not ignored";
}

/* ---- Instance-state-consistency companions ------------------------------------------------------------ */

TEST_F(RemoteEndpointStepsTest, oneCompanionServesTheEndpointsOfAGroupAndCountsThem)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    const uint32_t publisher = 0x00001208;
    Writer w;
    w.p.endpoint.instanceStateConsistency = 1;
    w.p.endpoint.groupOid = publisher;
    const MIGRtpsGuid second = {WRITER_GUID.hostId, WRITER_GUID.appId, WRITER_GUID.instanceId, 0x202};
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    ASSERT_EQ(assertEndpoint(second, &w.p), 1) << logtest::allLogged();
    ASSERT_EQ(assertEndpoint(second, &w.p), 1) << logtest::allLogged();
    MIGRtpsGuid companion;
    PRESPsService_getRemoteIscEndpointGuid(&companion, &WRITER_GUID, publisher, 0);
    EXPECT_EQ(companion.objectId, 0x0000128Cu);
    PRESPsServiceRemoteWriterRW rw;
    ASSERT_TRUE(readRow(WRITERS, companion, &rw)) << logtest::allLogged();
    EXPECT_EQ(rw.endpoint.groupUsageCount, 2) << "once per new main endpoint";
    /* Nothing announced for it: no lifespan, which a zero one would make
     * every response expire on its arrival at the local companion reader. */
    EXPECT_TRUE(ORXNtpTime_isInfinite(&rw.lifespan));
    EXPECT_EQ(service_->core.remoteUserWriterCount, 2) << "the companion is not a user endpoint";
    PRESPsServiceRemoteWriterRO ro;
    ASSERT_TRUE(readRO(WRITERS, companion, &ro));
    EXPECT_EQ(ro.endpoint.reliabilityQosPolicy.kind, 2);

    int32_t stillUsed = -1;
    ASSERT_EQ(PRESPsService_checkRemoteGroupBuiltinRemoval(service_, &stillUsed, PRES_PS_ISC_MAIN_REMOTE_WRITER,
                                                           &companion, worker_),
              1);
    EXPECT_EQ(stillUsed, 1);
    ASSERT_EQ(PRESPsService_checkRemoteGroupBuiltinRemoval(service_, &stillUsed, PRES_PS_ISC_MAIN_REMOTE_WRITER,
                                                           &companion, worker_),
              1);
    EXPECT_EQ(stillUsed, 0);
    /* A further check (a main endpoint removed twice) leaves the count at
     * zero, so the companion still reads as unused and goes. */
    ASSERT_EQ(PRESPsService_checkRemoteGroupBuiltinRemoval(service_, &stillUsed, PRES_PS_ISC_MAIN_REMOTE_WRITER,
                                                           &companion, worker_),
              1);
    EXPECT_EQ(stillUsed, 0);
    ASSERT_TRUE(readRow(WRITERS, companion, &rw)) << logtest::allLogged();
    EXPECT_EQ(rw.endpoint.groupUsageCount, 0);
    const MIGRtpsGuid absent = {1, 1, 1, 0x8C};
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_checkRemoteGroupBuiltinRemoval(service_, &stillUsed, PRES_PS_ISC_MAIN_REMOTE_WRITER,
                                                           &absent, worker_),
              0);
    EXPECT_TRUE(logtest::logged("table: 'pres psRemoteWriter'")) << logtest::allLogged();
}

TEST_F(RemoteEndpointStepsTest, aReaderOfASubscriberGetsAReaderCompanionAndAProtectedOneTheSecureTopic)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    const uint32_t subscriber = 0x00003409;
    Reader r;
    r.p.endpoint.instanceStateConsistency = 1;
    r.p.endpoint.groupOid = subscriber;
    r.p.endpoint.orxSecurityAttributes = 0x10; /* payload protected */
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << logtest::allLogged();
    MIGRtpsGuid companion;
    PRESPsService_getRemoteIscEndpointGuid(&companion, &READER_GUID, subscriber, 1);
    EXPECT_EQ(companion.objectId, 0xFF00348Du);
    PRESPsServiceRemoteReaderRW rw;
    ASSERT_TRUE(readRow(READERS, companion, &rw)) << logtest::allLogged();
    EXPECT_EQ(rw.endpoint.groupUsageCount, 1);
    EXPECT_EQ(PRESPsService_isRemoteIscEndpointSecure(0x10), 1);
    EXPECT_EQ(PRESPsService_isRemoteIscEndpointSecure(0x4), 1);
    EXPECT_EQ(PRESPsService_isRemoteIscEndpointSecure(0x1), 0);
    EXPECT_EQ(PRESPsService_isRemoteIscEndpointSecure(0x80000010u), 0);
    PRESPsServiceRemoteReaderRO ro;
    ASSERT_TRUE(readRO(READERS, companion, &ro));
    const char *topic =
        PRESParticipant_getStringFromStringWeakReference(participant_, &ro.endpoint.topicNames[0], worker_);
    ASSERT_NE(topic, nullptr) << logtest::allLogged();
    EXPECT_STREQ(topic, PRES_PS_ISC_TOPIC_NAME_SECURE);
}

/* ---- Who is told ------------------------------------------------------------------------------------ */

struct Told {
    static inline std::vector<std::string> events;
    static inline int32_t pingAnswer = 1;
    static inline int32_t previousCount = -1;
    static int32_t ping(void *, const MIGRtpsGuid *, const PRESPsRemoteEndpointParameter *,
                        const PRESPsRemoteLocatorList *previous, const ORXNetioLocator *multicast,
                        const ORXNetioLocator *, VRAKWorker *)
    {
        events.push_back(std::string("ping") + (previous != nullptr ? " known" : " new") +
                         (multicast != nullptr ? " reader" : ""));
        return pingAnswer;
    }
    static int32_t unping(void *, const MIGRtpsGuid *guid, VRAKWorker *)
    {
        events.push_back("unping " + std::to_string(guid->objectId));
        return pingAnswer;
    }
    static void asserted(PRESEndpointConfigListener *, const MIGRtpsGuid *, const void *, VRAKWorker *)
    {
        events.push_back("asserted");
    }
    static void changed(PRESEndpointConfigListener *, const MIGRtpsGuid *, const PRESPsRemoteLocatorList *previous,
                        const void *, VRAKWorker *)
    {
        previousCount = previous != nullptr ? previous->count : -1;
        events.push_back("changed");
    }
};

class RemoteEndpointToldTest : public RemoteEndpointStepsTest {
protected:
    void SetUp() override
    {
        RemoteEndpointStepsTest::SetUp();
        Told::events.clear();
        Told::pingAnswer = 1;
        Told::previousCount = -1;
        ping_.assertRemoteEndpointDestinations = Told::ping;
        ping_.removeRemoteEndpointDestinations = Told::unping;
        listener_.onAfterRemoteEndpointAsserted = Told::asserted;
        listener_.onAfterRemoteEndpointChanged = Told::changed;
    }
    void install()
    {
        ASSERT_TRUE(PRESParticipant_setLocatorPingChannel(participant_, &ping_, worker_));
        ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &listener_, worker_), 1);
    }
    PRESPsLocatorPingChannel ping_{};
    PRESEndpointConfigListener listener_{};
};

TEST_F(RemoteEndpointToldTest, thePingChannelThenTheListenerHearOfNewAndKnownEndpoints)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    install();
    Reader r;
    r.p.endpoint.unicastLocator.count = 1;
    r.p.endpoint.unicastLocator.locators[0].kind = 1;
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << logtest::allLogged();
    r.p.endpoint.unicastLocator.count = 0;
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << logtest::allLogged();
    const std::vector<std::string> expected = {"ping new reader", "asserted", "ping known reader", "changed"};
    EXPECT_EQ(Told::events, expected);
    EXPECT_EQ(Told::previousCount, 1) << "the locators the row had before";

    /* A failed ping is logged, the assertion succeeds, nobody else hears. */
    Told::events.clear();
    Told::pingAnswer = 0;
    Writer w;
    logtest::clearCaptured();
    EXPECT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1);
    EXPECT_TRUE(logtest::logged("Failed to assert remote endpoint destinations")) << logtest::allLogged();
    EXPECT_EQ(Told::events, std::vector<std::string>{"ping new"});
}

TEST_F(RemoteEndpointToldTest, ignoredAndBuiltinEndpointsAreNotAnnounced)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    install();
    ASSERT_TRUE(PRESParticipant_assertEntityToIgnoreTable(participant_, &WRITER_GUID, worker_));
    Writer w;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    logtest::clearCaptured();
    EXPECT_EQ(assertEndpoint(WRITER_GUID, &w.p, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_IGNORED);
    EXPECT_TRUE(Told::events.empty());
    EXPECT_EQ(logtest::allLogged(), "");
    /* A builtin reader: the ping channel hears of it, the listener not. */
    const MIGRtpsGuid builtin = {READER_GUID.hostId, READER_GUID.appId, READER_GUID.instanceId, 0x000004C7};
    Reader r;
    ASSERT_EQ(assertEndpoint(builtin, &r.p), 1) << logtest::allLogged();
    EXPECT_EQ(Told::events, std::vector<std::string>{"ping new reader"});
}

TEST_F(RemoteEndpointToldTest, everyRemovedEndpointLeavesThePingChannelOnceWhateverRemovedIt)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    install();
    const MIGRtpsGuid secondReader = {READER_GUID.hostId, READER_GUID.appId, READER_GUID.instanceId, 0x00000307};
    const MIGRtpsGuid otherParticipant = {0x09090909, READER_GUID.appId, READER_GUID.instanceId, 0x00000307};
    ASSERT_TRUE(addRemoteParticipant({otherParticipant.hostId, otherParticipant.appId, otherParticipant.instanceId}));
    Reader r;
    Writer w;
    for (const MIGRtpsGuid *g : {&READER_GUID, &secondReader, &otherParticipant}) {
        ASSERT_EQ(assertEndpoint(*g, &r.p), 1) << logtest::allLogged();
    }
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    Told::events.clear();

    /* Alone. */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &READER_GUID, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(Told::events, std::vector<std::string>{"unping " + std::to_string(READER_GUID.objectId)});
    EXPECT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &READER_GUID, worker_), 0);
    EXPECT_EQ(Told::events.size(), 1u) << "an unknown endpoint is not passed on";

    /* With its topic (the other participant's reader shares it). */
    PRESPsServiceRemoteReaderRO ro;
    ASSERT_TRUE(readRO(READERS, otherParticipant, &ro));
    Told::events.clear();
    int32_t removed = 0;
    ASSERT_EQ(PRESPsService_removeRemoteEndpointsByTopic(service_, &reason, &removed, &ro.endpoint.topicType, worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(Told::events.size(), 3u);

    /* With its participant; a refusing channel is logged, the removal goes on. */
    for (const MIGRtpsGuid *g : {&secondReader, &otherParticipant}) {
        ASSERT_EQ(assertEndpoint(*g, &r.p), 1) << logtest::allLogged();
    }
    Told::events.clear();
    Told::pingAnswer = 0;
    logtest::clearCaptured();
    const MIGRtpsGuid prefix = {READER_GUID.hostId, READER_GUID.appId, READER_GUID.instanceId, 0};
    (void)PRESPsService_removeMatchingRemoteEndpoints(service_, &prefix, 1, 0, worker_);
    EXPECT_EQ(Told::events, std::vector<std::string>{"unping " + std::to_string(secondReader.objectId)});
    EXPECT_TRUE(logtest::logged("locator ping destinations")) << logtest::allLogged();
    EXPECT_EQ(rowCount(READERS), 1) << "the other participant's reader stays";
}

/* ---- The participant's forwarders ------------------------------------------------------------------- */

TEST_F(RemoteEndpointStepsTest, theParticipantForwardsTheAssertionAndTheMatchQuery)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Writer w;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESParticipant_assertRemoteEndpoint(participant_, &reason, &WRITER_GUID, &w.p, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(rowCount(WRITERS), 1);
    const MIGRtpsGuid neither = {WRITER_GUID.hostId, WRITER_GUID.appId, WRITER_GUID.instanceId, 0x101};
    EXPECT_EQ(PRESParticipant_assertRemoteEndpoint(participant_, &reason, &neither, &w.p, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    const MIGRtpsGuid local = {participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId,
                               0x103};
    EXPECT_EQ(PRESParticipant_isRemoteEndpointMatched(participant_, &local, &WRITER_GUID, worker_), 0);
}

/* ---- Type lookup requests ----------------------------------------------------------------------------- */

TEST_F(RemoteEndpointStepsTest, typeLookupRequestsOfAParticipantGoOnlyWithItsLastEndpoint)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Writer w;
    Reader r;
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1);
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1);
    const MIGRtpsGuidPrefix prefix = {WRITER_GUID.hostId, WRITER_GUID.appId, WRITER_GUID.instanceId};
    int32_t removed = -1;
    ASSERT_EQ(PRESPsService_removeTypeLookupRequestsIfParticipantGone(service_, &prefix, &removed, worker_), 1);
    EXPECT_EQ(removed, 0);
    ASSERT_TRUE(removeRow(WRITERS, WRITER_GUID));
    ASSERT_TRUE(removeRow(READERS, READER_GUID));
    ASSERT_EQ(PRESPsService_removeTypeLookupRequestsIfParticipantGone(service_, &prefix, &removed, worker_), 1);
    EXPECT_EQ(removed, 0) << "no lookup service: nothing outstanding";
    /* Without a lookup service a type is not asked for and the endpoint
     * waits for its type. */
    const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
    EXPECT_EQ(PRESPsService_requestRemoteTypeObjectV2(service_, &none, &WRITER_GUID, worker_), 1);
}

} // namespace

} // namespace ps_remote_endpoint_steps_test
