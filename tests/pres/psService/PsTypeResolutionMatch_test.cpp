/* The match of a remote writer announced only by its TypeObject v2
 * identifiers with a local reader whose registered type has TypeObjects:
 * the remote writer waits (no match) until its type arrives, then the
 * type-resolved event re-evaluates the pair with the assignability test on
 * the real TypeObjects. A compatible extension of the reader's type is
 * matched; a type whose member changed kind is inconsistent: no match and
 * the topic's inconsistent-topic status counts it. A participant with its
 * service on UDPv4 on loopback, the service's events on the facade's
 * event thread. */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "PsServiceLoopbackFixture.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "pres/psService/PsCompatibility.h"
#include "pres/psService/PsEndpointStatus.h"
#include "pres/psService/PsRemoteEndpointRecords.h"
#include "pres/psService/PsTypeLookupChannels.h"
#include "pres/topicType/TypeResolution.h"
#include "support/Poll.h"
#include "support/TypeCodeBuilder.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {

const MIGRtpsGuidPrefix TRM_PEER_PREFIX = {0x01D3A4B5u, 0x00000077u, 0x00000001u};
const MIGRtpsGuid TRM_PEER_WRITER = {0x01D3A4B5u, 0x00000077u, 0x00000001u, 0x103};

/* The local type: Outer { long a; } (appendable). */
ORXCdrTypeCode *trmLocalType()
{
    static ORXCdrTypeCode *tc = [] {
        ORXCdrTypeCode *t = tcb::structType("Outer", 1);
        tcb::member(t, 0, "a", tcb::c(ORXCdr_g_tc_long));
        return t;
    }();
    return tc;
}

/* The remote writer's type: extended by one member, or with its member
 * turned into a string. */
enum class TrmRemote { EXTENDED, RETYPED };

ORXCdrTypeCode *trmRemoteType(TrmRemote kind)
{
    if (kind == TrmRemote::EXTENDED) {
        ORXCdrTypeCode *t = tcb::structType("Outer", 2);
        tcb::member(t, 0, "a", tcb::c(ORXCdr_g_tc_long));
        tcb::member(t, 1, "b", tcb::c(ORXCdr_g_tc_long));
        return t;
    }
    ORXCdrTypeCode *t = tcb::structType("Outer", 1);
    tcb::member(t, 0, "a", tcb::stringType(8));
    return t;
}

class PsTypeResolutionMatchTest : public PsServiceLoopbackTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()); }
    static void TearDownTestSuite() { ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(); }

    /* TypeObject v2 and the type lookup service's builtin endpoints. */
    void adjustParticipantProperty(PRESParticipantProperty &p) override
    {
        p.builtinEndpointsToAdd |= 0x3000u;
        p.builtinEndpointMask |= 0xF000u;
        p.typeObjectMaxSerializedLength = 4096;
        p.typeObjectMaxDeserializedLength = 4096;
    }

    void SetUp() override
    {
        PsServiceLoopbackTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            startLoopbackService("Trm", [](PRESTypePlugin &plugin) { plugin.typeCode = trmLocalType(); }));
        ASSERT_EQ(PRESPsService_enableTypeLookupService(service_, nullptr, nullptr, worker_), 1)
            << logtest::allLogged();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESTopic_enable(topic_, &reason, worker_), 1) << logtest::allLogged();
    }
    void TearDown() override
    {
        PsServiceLoopbackTest::TearDown();
        if (holder_ != nullptr) ORXXCdrTypeObjectV2_delete(holder_);
        if (info_ != nullptr) DDS_XTypes_TypeInformation_finalize(info_.get());
        if (remoteTc_ != nullptr) ORXXCdrTypeCode_destroyTypeCode(remoteTc_);
    }

    /* The remote type's TypeObjects and the identifiers its writer
     * announces. */
    bool makeRemoteType(TrmRemote kind)
    {
        remoteTc_ = trmRemoteType(kind);
        holder_ = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(remoteTc_, nullptr);
        info_ = std::make_unique<DDS_XTypes_TypeInformation>();
        if (holder_ == nullptr || !DDS_XTypes_TypeInformation_initialize(info_.get())) return false;
        return ORXXCdrTypeObjectV2_typeObjectToTypeInformation(holder_, info_.get()) != 0;
    }

    /* The peer writer announcing either the identifiers of its type or
     * (v1) a TypeObject v1 of it. */
    void assertPeerWriterWithIdentifiersOnly(const ORXCdrTypeObject *v1 = nullptr)
    {
        ASSERT_TRUE(addRemoteParticipant(TRM_PEER_PREFIX));
        VRAKSequenceNumber sessionSn;
        PRESPsRemoteWriterParameter remote = remoteWriterAt(facadetest::freeLoopbackPort(), &sessionSn);
        remote.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
        remote.endpoint.typeName = "Outer";
        if (v1 != nullptr) {
            remote.endpoint.typeObjectV1 = v1;
        } else {
            remote.endpoint.minimalTypeIdentifier = &info_->minimal;
            remote.endpoint.completeTypeIdentifier = &info_->complete;
        }
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &TRM_PEER_WRITER, &remote, 0, 0, worker_), 1)
            << logtest::allLogged();
    }

    /* Whether the peer's writer row waits on a TypeObject v2 record. */
    bool peerWriterWaits()
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_WRITER][0],
                                                         &c, nullptr, worker_)) {
            return false;
        }
        bool waits = false;
        if (VRAKCursor_gotoKeyEqual(c, nullptr, &TRM_PEER_WRITER)) {
            auto *rw = static_cast<PRESPsServiceRemoteEndpointRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
            if (rw != nullptr) {
                waits = rw->minimalTypeResolutionNode != nullptr || rw->completeTypeResolutionNode != nullptr;
                VRAKCursor_finishReadWriteArea(c);
            }
        }
        VRAKCursor_finish(c);
        return waits;
    }

    /* The peer's type arrives: its records are asserted and resolved, as a
     * type lookup reply leaves them. */
    bool remoteTypeArrives()
    {
        VRAKWeakReference complete = VRAK_WEAK_REFERENCE_INITIALIZER, minimal = VRAK_WEAK_REFERENCE_INITIALIZER;
        return PRESParticipant_assertTypeObjectV2(&participant_->typeObjectV2Table, &complete, &minimal, holder_,
                                                  worker_) == 1;
    }

    int32_t subscriptionMatched(PRESPsReader *reader)
    {
        PRESSubscriptionMatchStatus s{};
        return PRESPsReader_getSubscriptionMatchStatus(reader, &s, 0, worker_) == 1 ? s.current_count : -1;
    }
    int32_t inconsistentTopics()
    {
        PRESInconsistentTopicStatus s{};
        return PRESTopic_getInconsistentTopicStatus(topic_, &s, 0, worker_) == 1 ? s.totalCount : -1;
    }

    ORXCdrTypeCode *remoteTc_ = nullptr;
    ORXXCdrTypeObjectV2 *holder_ = nullptr;
    std::unique_ptr<DDS_XTypes_TypeInformation> info_;
};

TEST_F(PsTypeResolutionMatchTest, aWriterOfACompatibleExtensionWaitsForItsTypeThenIsMatched)
{
    void *sub = enabledGroup(0x09);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    PRESPsReader *reader = defaultReaderIn(sub);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(makeRemoteType(TrmRemote::EXTENDED));
    ASSERT_NO_FATAL_FAILURE(assertPeerWriterWithIdentifiersOnly());
    EXPECT_TRUE(peerWriterWaits());
    /* Its link is made and held back: the types cannot be compared yet. */
    EXPECT_EQ(subscriptionMatched(reader), 0);

    ASSERT_TRUE(remoteTypeArrives()) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return subscriptionMatched(reader) == 1; })) << logtest::allLogged();
    EXPECT_FALSE(peerWriterWaits());
    EXPECT_EQ(inconsistentTopics(), 0);
}

TEST_F(PsTypeResolutionMatchTest, aWriterOfAnIncompatibleTypeIsReportedInconsistentOnceItsTypeArrives)
{
    void *sub = enabledGroup(0x09);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    PRESPsReader *reader = defaultReaderIn(sub);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(makeRemoteType(TrmRemote::RETYPED));
    ASSERT_NO_FATAL_FAILURE(assertPeerWriterWithIdentifiersOnly());
    EXPECT_TRUE(peerWriterWaits());
    EXPECT_EQ(inconsistentTopics(), 0) << "not judged before the type is known";

    ASSERT_TRUE(remoteTypeArrives()) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return inconsistentTopics() == 1; })) << logtest::allLogged();
    EXPECT_EQ(subscriptionMatched(reader), 0);
    PRESSubscriptionMatchStatus s{};
    ASSERT_EQ(PRESPsReader_getSubscriptionMatchStatus(reader, &s, 0, worker_), 1);
    EXPECT_EQ(s.total_count, 0) << "never matched";
}

/* A writer announcing a TypeObject v1 needs no resolution: it is judged at
 * once against the reader's own TypeObject v1, and a compatible extension
 * matches. */
TEST_F(PsTypeResolutionMatchTest, aWriterAnnouncingATypeObjectV1IsJudgedAtOnceByIt)
{
    ORXCdrTypeObjectFactory *factory = ORXCdrTypeObjectFactory_new(-1, -1, 4096, 4096, nullptr);
    ASSERT_NE(factory, nullptr);
    void *sub = enabledGroup(0x09);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    PRESPsReader *reader = defaultReaderIn(sub);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    /* Its type name differs from the reader's: only the TypeObjects can
     * match them. */
    remoteTc_ = trmRemoteType(TrmRemote::EXTENDED);
    uint8_t key[16] = {};
    ORXCdrTypeObject *v1 = ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(factory, key, remoteTc_);
    ASSERT_NE(v1, nullptr);
    ASSERT_NO_FATAL_FAILURE(assertPeerWriterWithIdentifiersOnly(v1));
    EXPECT_FALSE(peerWriterWaits());
    EXPECT_TRUE(testsupport::pollUntil([&] { return subscriptionMatched(reader) == 1; })) << logtest::allLogged();
    EXPECT_EQ(inconsistentTopics(), 0);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory, v1);
    ORXCdrTypeObjectFactory_delete(factory);
}

/* A remote writer is counted inconsistent once, however many local readers
 * of the topic and link passes find its type inconsistent. */
TEST_F(PsTypeResolutionMatchTest, anInconsistentWriterIsCountedOnceForTwoReadersOfItsTopic)
{
    ORXCdrTypeObjectFactory *factory = ORXCdrTypeObjectFactory_new(-1, -1, 4096, 4096, nullptr);
    ASSERT_NE(factory, nullptr);
    void *sub = enabledGroup(0x09);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    PRESPsReader *first = defaultReaderIn(sub);
    ASSERT_NE(first, nullptr) << logtest::allLogged();
    remoteTc_ = trmRemoteType(TrmRemote::RETYPED);
    uint8_t key[16] = {};
    ORXCdrTypeObject *v1 = ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(factory, key, remoteTc_);
    ASSERT_NE(v1, nullptr);
    ASSERT_NO_FATAL_FAILURE(assertPeerWriterWithIdentifiersOnly(v1));
    EXPECT_TRUE(testsupport::pollUntil([&] { return inconsistentTopics() == 1; })) << logtest::allLogged();

    PRESPsReader *second = defaultReaderIn(sub);
    ASSERT_NE(second, nullptr) << logtest::allLogged();
    /* The second reader's link pass judges the same writer; give it time
     * to run before checking nothing more was counted. */
    testsupport::pollUntil([&] { return inconsistentTopics() > 1; }, std::chrono::milliseconds(300));
    EXPECT_EQ(inconsistentTopics(), 1);
    EXPECT_EQ(subscriptionMatched(first), 0);
    EXPECT_EQ(subscriptionMatched(second), 0);
    ORXCdrTypeObjectFactory_deleteTypeObject(factory, v1);
    ORXCdrTypeObjectFactory_delete(factory);
}

} // namespace
