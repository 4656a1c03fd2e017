/* The compatibility check over real rows: a local writer and reader made
 * by the service, remote readers and writers asserted as discovery does,
 * their rows turned into endpoint descriptions and checked. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsCompatibilityFill.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "transport/common/VendorId.h"

namespace ps_compatibility_fill_test {

namespace {

const MIGRtpsGuid REMOTE_READER = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000107};
const MIGRtpsGuid REMOTE_WRITER = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000202};

class CompatibilityFillTest : public RemoteEndpointTest {
protected:
    void TearDown() override
    {
        if (service_ != nullptr) {
            PRESPsService_destroyAllEntities(service_, nullptr, worker_);
            if (topic_ != nullptr) {
                int32_t destroyed = 0;
                EXPECT_EQ(PRESParticipant_destroyTopic(participant_, nullptr, &destroyed, topic_, worker_), 1);
            }
            PRESReturnCode_t reason = PRES_RETURN_OK;
            PRESParticipant_unregisterType(participant_, &reason, "ShapeType", worker_);
        }
        RemoteEndpointTest::TearDown();
    }

    /* The service with a topic "Square" of type "ShapeType". */
    void startWithTopic()
    {
        ASSERT_TRUE(start()) << logtest::allLogged();
        memset(&plugin_, 0, sizeof(plugin_));
        plugin_.onParticipantAttached = attach;
        plugin_.onParticipantDetached = detach;
        plugin_.endpointTypeName = "ShapeType";
        plugin_.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
        plugin_.typePluginVersion = PRES_TYPEPLUGIN_VERSION;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "ShapeType", nullptr, worker_), 1)
            << logtest::allLogged();
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, "Square", "ShapeType", 0x0A, nullptr,
                                             nullptr, 0, worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
    }

    void *localEndpoint(uint32_t groupKind, uint32_t endpointKind, int32_t reliabilityKind)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        void *group =
            PRESPsService_createGroup(service_, &reason, nullptr, groupKind, nullptr, nullptr, 0, nullptr, worker_);
        if (group == nullptr) return nullptr;
        PRESPsEndpointSettings settings;
        memset(&settings, 0, sizeof(settings));
        settings.reliabilityKind = reliabilityKind;
        settings.multicastKind = -1;
        return PRESPsService_createLocalEndpoint(service_, &reason, nullptr, group, &topic_->localTopicWR, &plugin_,
                                                 endpointKind, &settings, nullptr, 0, 0, worker_);
    }

    /* Runs body with the RO and RW areas of the row of ref (table). */
    template <typename RO, typename RW, typename F>
    void withLocalRow(int32_t table, const VRAKWeakReference &ref, F body)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_));
        ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &ref));
        auto *ro = static_cast<const RO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        auto *rw = static_cast<RW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(ro, nullptr);
        ASSERT_NE(rw, nullptr);
        body(*ro, *rw);
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    template <typename F>
    void withRemoteRow(int32_t table, const MIGRtpsGuid &guid, F body)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_));
        ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &guid));
        auto *ro = static_cast<const PRESPsServiceRemoteEndpointRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        auto *rw = static_cast<PRESPsServiceRemoteEndpointRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(ro, nullptr);
        ASSERT_NE(rw, nullptr);
        body(*ro, *rw);
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    static void *attach(void *, void *, int32_t, void *, ORXCdrTypeCode *)
    {
        return new PRESTypePluginDefaultParticipantData{};
    }
    static void detach(void *data) { delete static_cast<PRESTypePluginDefaultParticipantData *>(data); }

    PRESTypePlugin plugin_;
    PRESTopic *topic_ = nullptr;
};

TEST_F(CompatibilityFillTest, aLocalWriterAndRemoteReadersAreCheckedFromTheirRows)
{
    ASSERT_NO_FATAL_FAILURE(startWithTopic());
    auto *writer = static_cast<PRESPsWriter *>(localEndpoint(0x08, 0x02, PRES_RELIABILITY_KIND_BEST_EFFORT));
    ASSERT_NE(writer, nullptr) << logtest::allLogged();

    /* A remote reliable reader of vendor VENDOR_OWN that announces an alias,
     * of a participant of that vendor (endpoint and participant agree). */
    const MIGRtpsGuidPrefix remotePrefix = {REMOTE_READER.hostId, REMOTE_READER.appId, REMOTE_READER.instanceId};
    ASSERT_TRUE(addRemoteParticipant(remotePrefix, 0, 0, 0, MIG_RTPS_VENDOR_OWN));
    Reader r;
    r.p.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_RELIABLE;
    r.p.endpoint.deadlinePeriod = {7, 0};
    r.p.endpoint.latencyBudget = {0, 5};
    r.p.endpoint.vendorId = MIG_RTPS_VENDOR_OWN;
    r.p.endpoint.productVersion = PRES_PRODUCT_VERSION_OWN;
    r.p.endpoint.orxSecurityAttributes = 0x40000000u;
    r.p.endpoint.serviceQosPolicyKind = PRES_SERVICE_QOS_KIND_NONE;
    ASSERT_EQ(assertEndpoint(REMOTE_READER, &r.p), 1) << logtest::allLogged();

    PRESPsCompatibilityEndpoint local, remote;
    int32_t localNames = -1; /* the names the row holds (set by creation from its topic) */
    withLocalRow<PRESPsServiceWriterRO, PRESPsServiceWriterRW>(
        PRES_PS_SERVICE_TABLE_WRITER, writer->writerRef,
        [&](const PRESPsServiceWriterRO &ro, PRESPsServiceWriterRW &rw) {
            localNames = ro.endpoint.topicNameCount;
            ASSERT_EQ(PRESPsService_fillCompatibilityEndpointFromLocalWriter(&local, participant_, &ro, &rw, nullptr,
                                                                             worker_),
                      1)
                << logtest::allLogged();
        });
    withRemoteRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, REMOTE_READER,
                  [&](const PRESPsServiceRemoteEndpointRO &ro, PRESPsServiceRemoteEndpointRW &rw) {
                      ASSERT_EQ(PRESPsService_fillCompatibilityEndpointFromRemote(&remote, participant_, &REMOTE_READER,
                                                                                  &ro, &rw, worker_),
                                1)
                          << logtest::allLogged();
                  });
    EXPECT_EQ(memcmp(&local.guid, &writer->guid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(local.topicNameCount, localNames);
    if (localNames > 0) {
        EXPECT_STREQ(local.topicNames[0], "Square");
    }
    EXPECT_EQ(local.reliability.kind, PRES_RELIABILITY_KIND_BEST_EFFORT);
    EXPECT_EQ(local.partition, nullptr);

    EXPECT_EQ(memcmp(&remote.guid, &REMOTE_READER, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(remote.vendorId, MIG_RTPS_VENDOR_OWN);
    EXPECT_EQ(PRESPsCompatibility_isCurrentPeer(&remote), 1);
    ASSERT_EQ(remote.topicNameCount, 1);
    EXPECT_STREQ(remote.topicNames[0], "Square");
    EXPECT_STREQ(remote.typeNames[0], "ShapeType");
    EXPECT_EQ(remote.reliability.kind, PRES_RELIABILITY_KIND_RELIABLE);
    EXPECT_EQ(remote.deadlinePeriod.sec, 7);
    EXPECT_EQ(remote.latencyBudget.frac, 5u);
    EXPECT_EQ(remote.durability.directCommunication, 1);
    EXPECT_EQ(remote.security.attributesMask, 0x40000000u);

    /* A best-effort writer does not offer what a reliable reader asks:
     * reliability is counted; nothing else of the rows differs. */
    PRESOfferedIncompatibleQosStatus status;
    memset(&status, 0, sizeof(status));
    const int32_t ids[] = PRES_PS_QOS_POLICY_IDS_INITIALIZER;
    for (int i = 0; i < PRES_PS_QOS_POLICY_COUNT; ++i) status.policies[i].policy_id = ids[i];
    EXPECT_EQ(PRESPsService_isLocalWriterRemoteReaderCompatible(&status, &local, &remote, 1, worker_), 0);
    EXPECT_EQ(status.total_count, 1);
    EXPECT_EQ(status.last_policy_id, PRES_QOS_POLICY_ID_RELIABILITY);
    EXPECT_EQ(status.policies[0].count, 1);
    for (int i = 1; i < PRES_PS_QOS_POLICY_COUNT; ++i) EXPECT_EQ(status.policies[i].count, 0) << i;

    /* A best-effort remote reader of another vendor matches. */
    Reader other;
    other.p.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
    other.p.endpoint.vendorId = 0x0110;
    other.p.endpoint.productVersion = PRES_PRODUCT_VERSION_OWN;
    const MIGRtpsGuid otherGuid = {0x0D0D0D0D, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000107};
    ASSERT_EQ(assertEndpoint(otherGuid, &other.p), 1) << logtest::allLogged();
    withRemoteRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, otherGuid,
                  [&](const PRESPsServiceRemoteEndpointRO &ro, PRESPsServiceRemoteEndpointRW &rw) {
                      ASSERT_EQ(PRESPsService_fillCompatibilityEndpointFromRemote(&remote, participant_, &otherGuid,
                                                                                  &ro, &rw, worker_),
                                1);
                  });
    EXPECT_EQ(PRESPsCompatibility_isCurrentPeer(&remote), 0) << "another vendor is a legacy peer";
    EXPECT_EQ(PRESPsService_isLocalWriterRemoteReaderCompatible(&status, &local, &remote, 1, worker_), 1);
    EXPECT_EQ(status.total_count, 1);
}

TEST_F(CompatibilityFillTest, aLocalReaderAndARemoteWriterAreCheckedFromTheirRows)
{
    ASSERT_NO_FATAL_FAILURE(startWithTopic());
    auto *reader = static_cast<PRESPsReader *>(localEndpoint(0x09, 0x07, PRES_RELIABILITY_KIND_RELIABLE));
    ASSERT_NE(reader, nullptr) << logtest::allLogged();

    Writer w;
    w.p.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_RELIABLE;
    w.p.endpoint.ownershipKind = 1; /* exclusive against a shared reader */
    ASSERT_EQ(assertEndpoint(REMOTE_WRITER, &w.p), 1) << logtest::allLogged();

    PRESPsCompatibilityEndpoint local, remote;
    withLocalRow<PRESPsServiceEndpointRO, PRESPsServiceReaderRW>(
        PRES_PS_SERVICE_TABLE_READER, reader->readerRef,
        [&](const PRESPsServiceEndpointRO &ro, PRESPsServiceReaderRW &rw) {
            ASSERT_EQ(PRESPsService_fillCompatibilityEndpointFromLocalReader(&local, participant_, &reader->guid, &ro,
                                                                             &rw, nullptr, worker_),
                      1)
                << logtest::allLogged();
        });
    withRemoteRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, REMOTE_WRITER,
                  [&](const PRESPsServiceRemoteEndpointRO &ro, PRESPsServiceRemoteEndpointRW &rw) {
                      ASSERT_EQ(PRESPsService_fillCompatibilityEndpointFromRemote(&remote, participant_, &REMOTE_WRITER,
                                                                                  &ro, &rw, worker_),
                                1);
                  });
    EXPECT_EQ(local.reliability.kind, PRES_RELIABILITY_KIND_RELIABLE);
    EXPECT_EQ(remote.ownershipKind, 1);

    PRESRequestedIncompatibleQosStatus status;
    memset(&status, 0, sizeof(status));
    const int32_t ids[] = PRES_PS_QOS_POLICY_IDS_INITIALIZER;
    for (int i = 0; i < PRES_PS_QOS_POLICY_COUNT; ++i) status.policies[i].policy_id = ids[i];
    EXPECT_EQ(PRESPsService_isRemoteWriterLocalReaderCompatible(&status, &remote, &local, 1, worker_), 0);
    EXPECT_EQ(status.total_count, 1);
    EXPECT_EQ(status.last_policy_id, PRES_QOS_POLICY_ID_OWNERSHIP);

    w.p.endpoint.ownershipKind = 0;
    const MIGRtpsGuid second = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000302};
    ASSERT_EQ(assertEndpoint(second, &w.p), 1) << logtest::allLogged();
    withRemoteRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, second,
                  [&](const PRESPsServiceRemoteEndpointRO &ro, PRESPsServiceRemoteEndpointRW &rw) {
                      ASSERT_EQ(PRESPsService_fillCompatibilityEndpointFromRemote(&remote, participant_, &second, &ro,
                                                                                  &rw, worker_),
                                1);
                  });
    EXPECT_EQ(PRESPsService_isRemoteWriterLocalReaderCompatible(&status, &remote, &local, 1, worker_), 1);
}

/* The local row's data representation reaches the description (a writer
 * of XCDR2 only does not offer what a reader of XCDR asks), and its group
 * partition is added into the caller's buffer. */
TEST_F(CompatibilityFillTest, aLocalRowsDataRepresentationAndPartitionReachTheDescription)
{
    participantProperty_.maxPartitionCumulativeCharacters = 64;
    ASSERT_NO_FATAL_FAILURE(startWithTopic());
    auto *writer = static_cast<PRESPsWriter *>(localEndpoint(0x08, 0x02, PRES_RELIABILITY_KIND_BEST_EFFORT));
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    Reader r;
    r.p.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
    ASSERT_EQ(assertEndpoint(REMOTE_READER, &r.p), 1) << logtest::allLogged();

    PRESPsCompatibilityEndpoint local, remote;
    withLocalRow<PRESPsServiceWriterRO, PRESPsServiceWriterRW>(
        PRES_PS_SERVICE_TABLE_WRITER, writer->writerRef,
        [&](const PRESPsServiceWriterRO &ro, PRESPsServiceWriterRW &rw) {
            PRESDataRepresentationQosPolicy &d = rw.settings.dataRepresentationQosPolicy;
            d.length = 1;
            d.value[0] = PRES_DATA_REPRESENTATION_XCDR2;
            ASSERT_EQ(PRESPsService_fillCompatibilityEndpointFromLocalWriter(&local, participant_, &ro, &rw, nullptr,
                                                                             worker_),
                      1);
        });
    withRemoteRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, REMOTE_READER,
                  [&](const PRESPsServiceRemoteEndpointRO &ro, PRESPsServiceRemoteEndpointRW &rw) {
                      ASSERT_EQ(PRESPsService_fillCompatibilityEndpointFromRemote(&remote, participant_, &REMOTE_READER,
                                                                                  &ro, &rw, worker_),
                                1);
                  });
    ASSERT_EQ(local.dataRepresentation.length, 1u);
    EXPECT_EQ(local.dataRepresentation.value[0], PRES_DATA_REPRESENTATION_XCDR2);
    EXPECT_EQ(remote.dataRepresentation.length, 0u) << "a remote row keeps none: XCDR";
    PRESOfferedIncompatibleQosStatus status;
    memset(&status, 0, sizeof(status));
    EXPECT_EQ(PRESPsService_isLocalWriterRemoteReaderCompatible(&status, &local, &remote, 1, worker_), 0);
    EXPECT_EQ(status.last_policy_id, PRES_QOS_POLICY_ID_DATA_REPRESENTATION);

    /* Partition: none, a stored one, one that does not fit. */
    char buffer[16];
    EXPECT_EQ(PRESPsService_fillCompatibilityEndpointPartition(&local, participant_, nullptr, buffer, sizeof(buffer),
                                                               worker_),
              1);
    EXPECT_EQ(local.partition, nullptr);
    char names[] = "A,B*";
    const PRESPartitionDescriptor descriptor = {sizeof(names), (uint32_t)strlen(names), names};
    VRAKWeakReference partition = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(PRESQosTable_addPartition(participant_, 0, &partition, &descriptor, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(PRESPsService_fillCompatibilityEndpointPartition(&local, participant_, &partition, buffer, sizeof(buffer),
                                                               worker_),
              1);
    EXPECT_STREQ(local.partition, "A,B*");
    char small[3];
    EXPECT_EQ(PRESPsService_fillCompatibilityEndpointPartition(&local, participant_, &partition, small, sizeof(small),
                                                               worker_),
              0);
    EXPECT_EQ(local.partition, buffer) << "untouched on failure";
    EXPECT_EQ(PRESQosTable_removePartition(participant_, &partition, worker_), 1);
}

/* A remote endpoint's announced data representation and security words
 * reach its description; a representation list beyond its bound is
 * refused at assertion. */
TEST_F(CompatibilityFillTest, aRemoteRowKeepsItsAnnouncedDataRepresentationAndSecurityWords)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Reader r;
    r.p.endpoint.dataRepresentationQosPolicy.length = 2;
    r.p.endpoint.dataRepresentationQosPolicy.value[0] = PRES_DATA_REPRESENTATION_XCDR2;
    r.p.endpoint.dataRepresentationQosPolicy.value[1] = PRES_DATA_REPRESENTATION_XCDR;
    r.p.endpoint.securityProtectionInfo = {0x80000008u, 0x80000001u};
    r.p.endpoint.securityAlgorithmInfo = {0x6u, 0x2u};
    ASSERT_EQ(assertEndpoint(REMOTE_READER, &r.p), 1) << logtest::allLogged();
    PRESPsCompatibilityEndpoint remote;
    withRemoteRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, REMOTE_READER,
                  [&](const PRESPsServiceRemoteEndpointRO &ro, PRESPsServiceRemoteEndpointRW &rw) {
                      ASSERT_EQ(PRESPsService_fillCompatibilityEndpointFromRemote(&remote, participant_, &REMOTE_READER,
                                                                                  &ro, &rw, worker_),
                                1);
                  });
    ASSERT_EQ(remote.dataRepresentation.length, 2u);
    EXPECT_EQ(remote.dataRepresentation.value[0], PRES_DATA_REPRESENTATION_XCDR2);
    EXPECT_EQ(remote.security.endpointAttributes, 0x80000008u);
    EXPECT_EQ(remote.security.pluginAttributes, 0x80000001u);
    EXPECT_EQ(remote.security.usedAlgorithm, 0x2u);
    EXPECT_EQ(remote.security.supportedAlgorithms, 0x6u);

    Reader bad;
    bad.p.endpoint.dataRepresentationQosPolicy.length = PRES_DATA_REPRESENTATION_MAX + 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const MIGRtpsGuid badGuid = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000207};
    EXPECT_EQ(assertEndpoint(badGuid, &bad.p, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
    EXPECT_TRUE(logtest::logged("data representation count"));
}

} // namespace

} // namespace ps_compatibility_fill_test
