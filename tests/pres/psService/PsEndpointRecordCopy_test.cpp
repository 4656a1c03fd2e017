/* The copies and operations over whole records that need a participant:
 * read-only areas (names and aliases in the string table, data tags,
 * versions), group properties (partitions in the QoS table), per-topic
 * rows, the writer's topic-query resources, compares and the effective
 * filter limit. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "PsServiceFixture.h"
#include "pres/participant/Participant.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/StringTable.h"
#include "pres/psService/endpointOps/PsEndpointRecordOps.h"
#include "pres/psService/records/PsGroupPropertyCopy.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "writer_history/common/WriterHistoryPlugin.h"

namespace {

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

template <typename T>
std::unique_ptr<T, FreeDeleter> zeroedRecord()
{
    return std::unique_ptr<T, FreeDeleter>(static_cast<T *>(calloc(1, sizeof(T))));
}

template <typename T>
std::vector<uint8_t> bytesOf(const T &record)
{
    return std::vector<uint8_t>((const uint8_t *)&record, (const uint8_t *)&record + sizeof(record));
}

class PsRecordCopyTest : public PsServiceTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESParticipant_addStringWeakReference(participant_, nullptr, &topic_, "Square", worker_), 1);
        ASSERT_EQ(PRESParticipant_addStringWeakReference(participant_, nullptr, &type_, "ShapeType", worker_), 1);
    }
    void TearDown() override
    {
        (void)PRESParticipant_removeStringWeakReference(participant_, &topic_, worker_);
        (void)PRESParticipant_removeStringWeakReference(participant_, &type_, worker_);
        PsServiceTest::TearDown();
    }

    VRAKWeakReference topic_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference type_ = VRAK_WEAK_REFERENCE_INITIALIZER;
};

TEST_F(PsRecordCopyTest, aliasesKeepTheFirstStringRegisteredOrLookedUp)
{
    char several[] = "sq_alias\0second\0";
    PRESSequenceString aliases = {sizeof(several), sizeof(several), several};
    VRAKWeakReference names[2] = {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
    int32_t count = 0;
    ASSERT_EQ(PRESPsServiceEndpointRO_copyAliases(names, &count, participant_, &aliases, &topic_, 0, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(VRAKWeakReference_compare(&names[0], &topic_), 0);
    EXPECT_STREQ(PRESParticipant_getStringFromStringWeakReference(participant_, &names[1], worker_), "sq_alias");

    VRAKWeakReference looked[2] = {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
    int32_t lookedCount = 0;
    ASSERT_EQ(PRESPsServiceEndpointRO_copyAliases(looked, &lookedCount, participant_, &aliases, &topic_, 1, worker_),
              1);
    EXPECT_EQ(lookedCount, 2);
    EXPECT_EQ(VRAKWeakReference_compare(&looked[1], &names[1]), 0);

    struct Case {
        const char *what;
        PRESSequenceString aliases;
        int32_t lookupOnly;
        int32_t result;
        int32_t count;
    } cases[] = {
        {"empty", {0, 0, nullptr}, 0, 1, 1},
        {"no buffer", {8, 8, nullptr}, 1, 1, 1},
        {"unknown, looked up", {8, 8, (char *)"unknown"}, 1, 0, -1},
        {"not terminated", {3, 3, (char *)"abc"}, 0, 0, -1},
    };
    for (const Case &c : cases) {
        VRAKWeakReference out[2] = {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
        int32_t n = -1;
        EXPECT_EQ(
            PRESPsServiceEndpointRO_copyAliases(out, &n, participant_, &c.aliases, &topic_, c.lookupOnly, worker_),
            c.result)
            << c.what;
        EXPECT_EQ(n, c.count) << c.what << ": a failure leaves the count";
    }
    EXPECT_EQ(PRESParticipant_removeStringWeakReference(participant_, &names[1], worker_), 1);
}

TEST_F(PsRecordCopyTest, readOnlyAreaFromThePropertyAndBack)
{
    auto property = zeroedRecord<PRESPsWriterProperty>();
    PRESPsSrWriterProperty_initialize(property.get());
    char aliasText[] = "sq_alias";
    PRESSequenceString alias = {sizeof(aliasText), sizeof(aliasText), aliasText};
    property->parameter.common.topicAliasNames = alias;
    property->useAliasAsPrimaryName = 1;
    property->endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL | PRES_PS_ENDPOINT_KIND_ANONYMOUS;
    char tagName[] = "tag", tagValue[] = "v";
    PRESProperty tag = {tagName, tagValue, 0};
    property->parameter.common.dataTagQosPolicy.tags = PRESSequenceProperty{1, 1, &tag, 0, 6, nullptr};

    PRESProperty recordTags[2] = {};
    char recordStrings[32] = {};
    PRESPsServiceEndpointRO ro = {};
    ro.dataTagQosPolicy.tags = PRESSequenceProperty{2, 0, recordTags, sizeof(recordStrings), 0, recordStrings};
    const PRESPsEndpointVersion version = {0x0205, 0x0101, {7, 2, 0, 1}};
    const PRESPsEndpointROReferences refs = {topic_, type_, VRAK_WEAK_REFERENCE_INITIALIZER,
                                             VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
    ASSERT_EQ(PRESPsServiceWriterRO_copyFromProperty(&ro, property.get(), &version, participant_, &refs, 0, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(ro.protocolVersion, 0x0205);
    EXPECT_EQ(ro.vendorId, 0x0101);
    EXPECT_EQ(ro.topicNameCount, 2);
    EXPECT_EQ(ro.typeNameCount, 1);
    EXPECT_EQ(ro.endpointKindMask, property->endpointKindMask);
    EXPECT_EQ(ro.dataTagQosPolicy.tags.items, recordTags) << "copied into the record's storage";
    EXPECT_STREQ(recordTags[0].name, "tag");

    /* The compare a property change runs: a lookup-only record of the same
     * property is equal; one without the alias differs. */
    PRESPsServiceEndpointRO probe = {};
    ASSERT_EQ(PRESPsServiceWriterRO_copyFromProperty(&probe, property.get(), &version, participant_, &refs, 1, worker_),
              1);
    EXPECT_EQ(PRESPsServiceReaderRO_compare(&ro, &probe), 0);
    property->parameter.common.topicAliasNames = PRESSequenceString{0, 0, nullptr};
    ASSERT_EQ(PRESPsServiceWriterRO_copyFromProperty(&probe, property.get(), &version, participant_, &refs, 1, worker_),
              1);
    EXPECT_NE(PRESPsServiceReaderRO_compare(&ro, &probe), 0);

    char topicName[256], typeName[256];
    PRESSequenceString topicAliases = {0, 0, nullptr}, typeAliases = {0, 0, nullptr};
    ASSERT_EQ(PRESPsServiceEndpointRO_copyTopicStrings(&ro, participant_, topicName, typeName, &topicAliases,
                                                       &typeAliases, worker_),
              1)
        << logtest::allLogged();
    EXPECT_STREQ(topicName, "sq_alias") << "announced under its alias";
    EXPECT_STREQ(topicAliases.buffer, "Square");
    EXPECT_STREQ(typeName, "ShapeType");
    PRESSequenceString_finalize(&topicAliases);
    PRESSequenceString_finalize(&typeAliases);
    ASSERT_EQ(PRESPsServiceEndpointRO_copyPrimaryTopicStrings(&ro, participant_, topicName, typeName, nullptr, nullptr,
                                                              worker_),
              1);
    EXPECT_STREQ(topicName, "Square");

    auto back = zeroedRecord<PRESPsWriterProperty>();
    PRESProperty outTags[2] = {};
    char outStrings[32] = {};
    back->parameter.common.dataTagQosPolicy.tags =
        PRESSequenceProperty{2, 0, outTags, sizeof(outStrings), 0, outStrings};
    ASSERT_EQ(PRESPsServiceWriterRO_copyToProperty(&ro, back.get(), participant_, 0, worker_), 1);
    EXPECT_EQ(back->parameter.common.protocolVersion, 0x0205);
    EXPECT_EQ(back->parameter.common.productVersion.major, 7);
    EXPECT_EQ(back->useAliasAsPrimaryName, 1);
    EXPECT_EQ(back->endpointKindMask, ro.endpointKindMask);
    EXPECT_STREQ(outTags[0].value, "v");
    auto shallow = zeroedRecord<PRESPsWriterProperty>();
    ASSERT_EQ(PRESPsServiceWriterRO_copyToProperty(&ro, shallow.get(), participant_, 1, worker_), 1);
    EXPECT_EQ(shallow->parameter.common.dataTagQosPolicy.tags.items, recordTags);
    EXPECT_EQ(shallow->parameter.common.typeObjectV1, nullptr) << "no TypeObject v1 reference";

    PRESPsServiceEndpointRO_releaseAliases(&ro, participant_, worker_);
    EXPECT_EQ(ro.topicNameCount, 1);
}

TEST_F(PsRecordCopyTest, aFailedReadOnlyCopyLeavesTheRecordAndReleasesItsAlias)
{
    auto property = zeroedRecord<PRESPsReaderProperty>();
    PRESPsSrReaderProperty_initialize(property.get());
    char aliasText[] = "only_here";
    property->parameter.common.topicAliasNames = PRESSequenceString{sizeof(aliasText), sizeof(aliasText), aliasText};
    char tagName[] = "tag", tagValue[] = "value";
    PRESProperty tag = {tagName, tagValue, 0};
    property->parameter.common.dataTagQosPolicy.tags = PRESSequenceProperty{1, 1, &tag, 0, 10, nullptr};
    PRESPsServiceEndpointRO ro = {};
    ro.topicNameCount = 1;
    ro.topicNames[0] = topic_;
    const std::vector<uint8_t> before = bytesOf(ro); /* no tag storage: the tags cannot be copied */
    const PRESPsEndpointVersion version = {0x0205, 0x0101, {7, 2, 0, 1}};
    const PRESPsEndpointROReferences refs = {topic_, type_, VRAK_WEAK_REFERENCE_INITIALIZER,
                                             VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
    EXPECT_EQ(PRESPsServiceReaderRO_copyFromProperty(&ro, property.get(), &version, participant_, &refs, 0, worker_),
              0);
    EXPECT_EQ(bytesOf(ro), before);
    VRAKWeakReference found[1];
    int32_t count = -1;
    EXPECT_EQ(PRESParticipant_lookupStringWeakReferences(&property->parameter.common.topicAliasNames, found, &count,
                                                         participant_, worker_),
              0)
        << "the alias registered on the way was released";
}

/* A publisher property with its own storage for the copy back. */
struct GroupPropertyStorage {
    char partition[32] = "";
    uint8_t groupData[16] = {};
    char name[PRES_ENTITY_NAME_MAX + 1] = "";
};

class PsGroupCopyTest : public PsRecordCopyTest {
protected:
    void SetUp() override
    {
        PsRecordCopyTest::SetUp();
        /* The participant keeps partitions only with room for them. */
        participant_->property.maxPartitionCumulativeCharacters = 64;
        ASSERT_EQ(PRESQosTable_createPartitionTableAndCursors(participant_, participant_->database,
                                                              participant_->exclusiveArea, worker_),
                  1);
        rw_ = zeroedRecord<PRESPsServiceWriterGroupRW>();
        rw_->partition = VRAK_WEAK_REFERENCE_INITIALIZER;
        property_ = zeroedRecord<PRESPsWriterGroupProperty>();
        PRESPsWriterGroupProperty &p = *property_;
        p.presentation = PRESPsGroupPresentation{1, 1, 0, 1};
        p.partition = PRESPartitionDescriptor{sizeof(partition_), 2, partition_};
        p.groupData = PRESSequenceOctet{3, 3, data_};
        p.publisherSettings[0] = 0x11;
        p.publisherSettings[PRES_PS_PUBLISHER_SETTINGS_SIZE - 1] = 0x22;
        p.groupSettingA = 1;
        p.groupSettingB = 1;
        p.entityName = PRESEntityNameQosPolicy{name_, nullptr};
        ASSERT_EQ(PRESPsServiceWriterGroupRW_initializePropertyStorage(rw_.get(), service_, property_.get(), worker_),
                  1);
        EXPECT_EQ(rw_->groupDataQosPolicy.maximum, 33u) << "a buffer of the publisher group-data pool";
    }
    void TearDown() override
    {
        PRESPsServiceWriterGroupRW_finalizeProperty(rw_.get(), service_, worker_);
        PsRecordCopyTest::TearDown();
    }
    int32_t copy(const PRESPsWriterGroupProperty &p, int32_t enabled, PRESReturnCode_t *reason = nullptr)
    {
        return PRESPsServiceWriterGroupRW_copyFromProperty(reason, rw_.get(), service_, &p, enabled, worker_);
    }

    std::unique_ptr<PRESPsServiceWriterGroupRW, FreeDeleter> rw_;
    std::unique_ptr<PRESPsWriterGroupProperty, FreeDeleter> property_;
    char partition_[8] = "p1";
    uint8_t data_[3] = {4, 5, 6};
    char name_[16] = "publisher";
};

TEST_F(PsGroupCopyTest, publisherPropertyRoundTrips)
{
    ASSERT_EQ(copy(*property_, 0), 1) << logtest::allLogged();
    EXPECT_EQ(rw_->presentation.accessScope, 1);
    EXPECT_EQ(rw_->groupSettingA, 1);
    EXPECT_EQ(rw_->groupSettingB, 1);
    EXPECT_EQ(rw_->groupDataQosPolicy.length, 3u);
    EXPECT_STREQ(rw_->publisherName.name, "publisher");
    EXPECT_NE(rw_->partition.manager, nullptr);

    auto back = zeroedRecord<PRESPsWriterGroupProperty>();
    GroupPropertyStorage out;
    back->partition = PRESPartitionDescriptor{sizeof(out.partition), 0, out.partition};
    back->groupData = PRESSequenceOctet{sizeof(out.groupData), 0, out.groupData};
    back->entityName = PRESEntityNameQosPolicy{out.name, nullptr};
    ASSERT_EQ(PRESPsServiceWriterGroupRW_copyToProperty(rw_.get(), back.get(), service_, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(memcmp(&back->presentation, &property_->presentation, sizeof(back->presentation)), 0);
    EXPECT_EQ(memcmp(back->publisherSettings, property_->publisherSettings, PRES_PS_PUBLISHER_SETTINGS_SIZE), 0);
    EXPECT_STREQ(out.partition, "p1");
    EXPECT_EQ(back->groupData.length, 3u);
    EXPECT_EQ(out.groupData[2], 6);
    EXPECT_STREQ(out.name, "publisher");
}

TEST_F(PsGroupCopyTest, enabledPublisherRefusesFixedChangesUnchanged)
{
    ASSERT_EQ(copy(*property_, 0), 1) << logtest::allLogged();
    char otherName[8] = "other", otherPartition[8] = "p2";
    struct Case {
        const char *what;
        int32_t readProtectedWriters;
    } cases[] = {{"presentation", 0}, {"settings block", 0}, {"groupSettingB", 0}, {"name", 0}, {"partition", 1}};
    for (const Case &c : cases) {
        PRESPsWriterGroupProperty changed = *property_;
        if (strcmp(c.what, "presentation") == 0) changed.presentation.orderedAccess = 1;
        if (strcmp(c.what, "settings block") == 0) changed.publisherSettings[100] = 1;
        if (strcmp(c.what, "groupSettingB") == 0) changed.groupSettingB = 0;
        if (strcmp(c.what, "name") == 0) changed.entityName.name = otherName;
        if (strcmp(c.what, "partition") == 0) changed.partition.characters = otherPartition;
        rw_->readProtectedNonVolatileWriterCount = c.readProtectedWriters;
        const std::vector<uint8_t> before = bytesOf(*rw_);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(copy(changed, 1, &reason), 0) << c.what;
        EXPECT_EQ(reason, PRES_RETURN_IMMUTABLE_POLICY) << c.what;
        EXPECT_EQ(bytesOf(*rw_), before) << c.what;
    }
    /* Without read-protected writers the partition, groupSettingA and the
     * group data may change. */
    rw_->readProtectedNonVolatileWriterCount = 0;
    PRESPsWriterGroupProperty changed = *property_;
    changed.partition.characters = otherPartition;
    changed.groupSettingA = 0;
    changed.groupData.length = 1;
    ASSERT_EQ(copy(changed, 1), 1) << logtest::allLogged();
    EXPECT_EQ(rw_->groupSettingA, 0);
    EXPECT_EQ(rw_->groupDataQosPolicy.length, 1u);
    EXPECT_EQ(PRESQosTable_isPartitionChanged(participant_, &rw_->partition, &changed.partition, worker_), 0);
}

TEST_F(PsGroupCopyTest, subscriberTooLargeGroupDataChangesNothing)
{
    auto rw = zeroedRecord<PRESPsServiceReaderGroupRW>();
    PRESPsReaderGroupSettings settings = {1, 0, {name_, nullptr}};
    uint8_t big[40] = {};
    PRESPsReaderGroupProperty p = {{0, 0, 0, 1}, {sizeof(partition_), 2, partition_}, {40, 40, big}, &settings};
    ASSERT_EQ(PRESPsServiceReaderGroupRW_initializePropertyStorage(rw.get(), service_, &p, worker_), 1);
    const std::vector<uint8_t> before = bytesOf(*rw);
    EXPECT_EQ(PRESPsServiceReaderGroupRW_copyFromProperty(nullptr, rw.get(), service_, &p, 0, worker_), 0)
        << "31 bytes of group data at most";
    EXPECT_EQ(bytesOf(*rw), before) << "no partition registered, no name taken";
    p.groupData.length = 31;
    ASSERT_EQ(PRESPsServiceReaderGroupRW_copyFromProperty(nullptr, rw.get(), service_, &p, 0, worker_), 1);
    EXPECT_STREQ(rw->subscriberName.name, "publisher");
    EXPECT_EQ(rw->groupSettingA, 1);
    PRESPsServiceReaderGroupRW_finalizeProperty(rw.get(), service_, worker_);
}

TEST_F(PsRecordCopyTest, perTopicRowsRefuseADuplicateAndGoAway)
{
    const VRAKWeakReference names[2] = {topic_, type_};
    const VRAKWeakReference endpoint = service_->core.tables[0];
    ASSERT_EQ(
        PRESService_addTopicEndpointRecords(service_, PRES_PS_TOPIC_ENDPOINT_KIND_WRITER, &endpoint, names, 2, worker_),
        1)
        << logtest::allLogged();
    logtest::clearCaptured();
    EXPECT_EQ(
        PRESService_addTopicEndpointRecords(service_, PRES_PS_TOPIC_ENDPOINT_KIND_WRITER, &endpoint, names, 1, worker_),
        0);
    EXPECT_TRUE(logtest::logged("Topic endpoint record")) << logtest::allLogged();
    EXPECT_EQ(PRESService_removeTopicEndpointRecords(service_, PRES_PS_TOPIC_ENDPOINT_KIND_WRITER, &endpoint, names, 2,
                                                     worker_),
              1);
    EXPECT_EQ(PRESService_removeTopicEndpointRecords(service_, PRES_PS_TOPIC_ENDPOINT_KIND_WRITER, &endpoint, names, 2,
                                                     worker_),
              1)
        << "missing rows are skipped";
    EXPECT_EQ(PRESService_addTopicEndpointRecords(service_, 1, &endpoint, names, 1, worker_), 1) << "the reader table";
    EXPECT_EQ(PRESService_removeTopicEndpointRecords(service_, 1, &endpoint, names, 1, worker_), 1);
}

TEST_F(PsRecordCopyTest, topicQueryResourcesExistOnlyWithDispatch)
{
    auto rw = zeroedRecord<PRESPsServiceWriterRW>();
    PRESPsWriterResourceLimits_initialize(&rw->settings.writerResourceLimits);
    const VRAKFastBufferPoolGrowthProperty allocation = {1, -1, -1};
    ASSERT_EQ(PRESPsServiceWriterRW_initializeActiveTopicQueryPool(rw.get(), 8), 1);
    ASSERT_EQ(PRESPsServiceWriterRW_initializeWriterMatchedTopicQueryList(rw.get(), &allocation), 1);
    ASSERT_EQ(PRESPsServiceWriterRW_initializeServiceRequestAcceptedStatusPool(rw.get()), 1);
    EXPECT_EQ(rw->activeTopicQueryPool, nullptr);
    EXPECT_EQ(rw->matchedTopicQueryGuidPool, nullptr);
    EXPECT_EQ(rw->serviceRequestAcceptedStatusPool, nullptr);

    rw->settings.topicQueryDispatchQosPolicy.enable = 1;
    ASSERT_EQ(PRESPsServiceWriterRW_initializeActiveTopicQueryPool(rw.get(), 8), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsServiceWriterRW_initializeWriterMatchedTopicQueryList(rw.get(), &allocation), 1);
    ASSERT_EQ(PRESPsServiceWriterRW_initializeServiceRequestAcceptedStatusPool(rw.get()), 1);
    ASSERT_NE(rw->activeTopicQueryPool, nullptr);
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(rw->activeTopicQueryPool), PRES_PS_WRITER_ACTIVE_TOPIC_QUERY_SIZE);
    ASSERT_NE(rw->matchedTopicQueryGuidPool, nullptr);
    EXPECT_EQ(VRAKFastBufferPool_getBufferSize(rw->matchedTopicQueryGuidPool), (int32_t)sizeof(MIGRtpsGuid));
    EXPECT_NE(rw->serviceRequestAcceptedStatusPool, nullptr);
    PRESPsServiceWriterRW_finalizeTopicQueryResources(rw.get());
    EXPECT_EQ(rw->activeTopicQueryPool, nullptr);
    PRESPsServiceWriterRW_finalizeTopicQueryResources(rw.get());
}

TEST(PsEndpointRecordOps, effectiveRemoteReaderFilterLimit)
{
    struct Case {
        int32_t classId;
        int32_t stored;
        int32_t expected;
    } cases[] = {
        {ZEPH_WRITER_HISTORY_CLASS_ID_MEMORY, 8, 8}, {ZEPH_WRITER_HISTORY_CLASS_ID_MEMORY, -5, -1},
        {ZEPH_WRITER_HISTORY_CLASS_ID_MEMORY, 0, 0}, {ZEPH_WRITER_HISTORY_CLASS_ID_ODBC, 8, -1},
        {ZEPH_WRITER_HISTORY_CLASS_ID_ODBC, -1, -1}, {ZEPH_WRITER_HISTORY_CLASS_ID_ODBC, 0, 0},
    };
    auto rw = zeroedRecord<PRESPsServiceWriterRW>();
    for (const Case &c : cases) {
        ZEPH_WriterHistory_Plugin plugin = {};
        plugin.classId = c.classId;
        plugin.maxRemoteReaderFilters = c.stored;
        EXPECT_EQ(PRESPsServiceWriterRW_getEffectiveMaxRemoteReaderFilters(rw.get(), &plugin), c.expected)
            << c.classId << " " << c.stored;
    }
}

TEST(PsEndpointRecordOps, readWriteCompareTakesBytesThenTheName)
{
    auto left = zeroedRecord<PRESPsServiceWriterRW>();
    auto right = zeroedRecord<PRESPsServiceWriterRW>();
    char a[8] = "a", b[8] = "b";
    left->settings.publicationName.name = a;
    right->settings.publicationName.name = b;
    EXPECT_LT(PRESPsServiceWriterRW_compare(left.get(), right.get()), 0) << "different buffers, compared by text";
    right->settings.publicationName.name = nullptr;
    EXPECT_GT(PRESPsServiceWriterRW_compare(left.get(), right.get()), 0) << "a missing name first";
    right->settings.publicationName.name = a;
    EXPECT_EQ(PRESPsServiceWriterRW_compare(left.get(), right.get()), 0);
    right->settings.strength = 1;
    EXPECT_NE(PRESPsServiceWriterRW_compare(left.get(), right.get()), 0);

    auto reader = zeroedRecord<PRESPsServiceReaderRW>();
    auto other = zeroedRecord<PRESPsServiceReaderRW>();
    EXPECT_EQ(PRESPsServiceReaderRW_compare(reader.get(), other.get()), 0);
    other->settings.propertyChangeEpoch = 2;
    EXPECT_NE(PRESPsServiceReaderRW_compare(reader.get(), other.get()), 0);
}

} // namespace

namespace {

TEST_F(PsGroupCopyTest, creationTakesTheWholePropertyAndTheRowReleasesIt)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *publisher = static_cast<PRESPsWriterGroup *>(
        PRESPsService_createGroupFromProperty(service_, &reason, 0x08, property_.get(), nullptr, 0, nullptr, worker_));
    ASSERT_NE(publisher, nullptr) << logtest::allLogged();
    EXPECT_EQ(publisher->accessScope, 1);
    PRESPsGroupSettings read = {};
    ASSERT_EQ(PRESPsService_getGroupProperty(service_, &read, publisher, worker_), 1);
    EXPECT_EQ(memcmp(&read.presentation, &property_->presentation, sizeof(read.presentation)), 0);
    EXPECT_EQ(read.groupSettingA, 1);
    EXPECT_EQ(read.groupSettingB, 1);

    PRESPsReaderGroupSettings settings = {0, 0, {name_, name_}};
    PRESPsReaderGroupProperty subscriberProperty = {
        {PRES_PS_ACCESS_SCOPE_GROUP, 0, 1, 1}, {sizeof(partition_), 2, partition_}, {3, 3, data_}, &settings};
    auto *subscriber = static_cast<PRESPsReaderGroup *>(PRESPsService_createGroupFromProperty(
        service_, &reason, 0x09, &subscriberProperty, nullptr, 0, nullptr, worker_));
    ASSERT_NE(subscriber, nullptr) << logtest::allLogged();
    EXPECT_EQ(subscriber->accessScope, PRES_PS_ACCESS_SCOPE_GROUP);
    EXPECT_EQ(subscriber->accessOrdered, 1);

    /* Destruction removes the rows; their finalizers give back partition,
     * group-data buffers and names (the leak check sees the rest). */
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, publisher, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(PRESPsService_destroyGroup(service_, &reason, subscriber, worker_), 1) << logtest::allLogged();

    /* A property the row cannot take fails the creation with no group left. */
    char longName[300];
    memset(longName, 'x', sizeof(longName) - 1);
    longName[sizeof(longName) - 1] = '\0';
    property_->entityName.name = longName;
    EXPECT_EQ(
        PRESPsService_createGroupFromProperty(service_, &reason, 0x08, property_.get(), nullptr, 0, nullptr, worker_),
        nullptr);
    EXPECT_EQ(service_->core.userPublisherCount, 0);
    EXPECT_EQ(PRESPsService_createGroupFromProperty(service_, &reason, 0x08, nullptr, nullptr, 0, nullptr, worker_),
              nullptr);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
}

} // namespace

namespace {

TEST_F(PsRecordCopyTest, theParticipantPropertyKeepsThePropagationBit)
{
    char name[] = "dds.participant.discovery_config.disable_orx_endpoint_security_attributes_propagation";
    char yes[] = "true", bad[] = "maybe";
    PRESProperty item = {name, yes, 0};
    const PRESSequenceProperty saved = participant_->property.propertyList;
    participant_->property.propertyList = PRESSequenceProperty{1, 1, &item, 0, 0, nullptr};
    auto rw = zeroedRecord<PRESPsServiceWriterRW>();
    rw->settings.endpointSecurityAttributes.endpointMask = 0x80000002u;
    auto property = zeroedRecord<PRESPsWriterProperty>();
    PRESPsServiceWriterRO ro = {};
    EXPECT_EQ(PRESPsServiceWriterRW_copyToProperty(rw.get(), &ro, service_, property.get(), 1, worker_), 1);
    EXPECT_EQ(property->parameter.common.orxSecurityAttributes, 0x40000001u);
    item.value = bad;
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsServiceWriterRW_copyToProperty(rw.get(), &ro, service_, property.get(), 1, worker_), 0);
    EXPECT_TRUE(logtest::logged("does not have a boolean value")) << logtest::allLogged();
    participant_->property.propertyList = saved;
}

} // namespace
