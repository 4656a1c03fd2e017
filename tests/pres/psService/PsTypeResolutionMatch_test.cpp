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
#include <vector>

#include "PsServiceLoopbackFixture.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsTypeLookupChannels.h"
#include "pres/topicType/TypeResolution.h"
#include "support/Poll.h"
#include "support/RecordEdit.h"
#include "support/TypeCodeBuilder.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"
#include "support/TypeObjectV2Property.h"

namespace {

const MIGRtpsGuidPrefix TRM_PEER_PREFIX = {0x01D3A4B5u, 0x00000077u, 0x00000001u};
const MIGRtpsGuid TRM_PEER_WRITER = {0x01D3A4B5u, 0x00000077u, 0x00000001u, 0x103};
const MIGRtpsGuid TRM_PEER_READER = {0x01D3A4B5u, 0x00000077u, 0x00000001u, 0x204};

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
        testsupport::enableTypeObjectV2WithTypeLookup(p);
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
        for (ORXCdrTypeObject *v1 : typeObjects_) ORXCdrTypeObjectFactory_deleteTypeObject(factory_, v1);
        if (factory_ != nullptr) ORXCdrTypeObjectFactory_delete(factory_);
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
        ASSERT_NO_FATAL_FAILURE(addPeer());
        VRAKSequenceNumber sessionSn;
        PRESPsRemoteWriterParameter remote = remoteWriterAt(peerPort_, &sessionSn);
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

    /* The peer participant, once; its endpoints keep one port. */
    void addPeer()
    {
        if (peerPort_ != 0) return;
        ASSERT_TRUE(addRemoteParticipant(TRM_PEER_PREFIX));
        peerPort_ = facadetest::freeLoopbackPort();
        ASSERT_NE(peerPort_, 0u);
    }

    /* The peer reader announced with a TypeObject v1 of its type, or (null)
     * with the identifiers of the remote type only; coercing: it accepts a
     * writer's type that is assignable to its own, not only an equal one;
     * deadline: the period it asks for (null: infinite). */
    void assertPeerReader(const ORXCdrTypeObject *v1, bool coercing = false, const ORXNtpTime *deadline = nullptr)
    {
        ASSERT_NO_FATAL_FAILURE(addPeer());
        PRESPsRemoteReaderParameter remote;
        memset(&remote, 0, sizeof(remote));
        remote.endpoint.topicName = topicName_;
        remote.endpoint.typeName = "Outer";
        if (v1 != nullptr) {
            remote.endpoint.typeObjectV1 = v1;
        } else {
            remote.endpoint.minimalTypeIdentifier = &info_->minimal;
            remote.endpoint.completeTypeIdentifier = &info_->complete;
        }
        remote.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
        ORXNtpTime_setInfinite(&remote.endpoint.livelinessQosPolicy.leaseDuration);
        ORXNtpTime_setInfinite(&remote.endpoint.deadlinePeriod);
        if (deadline != nullptr) remote.endpoint.deadlinePeriod = *deadline;
        remote.endpoint.unicastLocator.count = 1;
        remote.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", peerPort_);
        remote.multicastLocator.kind = -1;
        remote.typeConsistency.kind = coercing ? 1 : 0;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(service_, &reason, &TRM_PEER_READER, &remote, 0, 0, worker_), 1)
            << logtest::allLogged();
    }

    /* A TypeObject v1 of tc, freed with the fixture. */
    const ORXCdrTypeObject *typeObjectV1(ORXCdrTypeCode *tc)
    {
        if (factory_ == nullptr) factory_ = ORXCdrTypeObjectFactory_new(-1, -1, 4096, 4096, nullptr);
        if (factory_ == nullptr) return nullptr;
        uint8_t key[16] = {};
        ORXCdrTypeObject *v1 = ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(factory_, key, tc);
        if (v1 != nullptr) typeObjects_.push_back(v1);
        return v1;
    }

    /* Changes the reader's row in place. */
    template <typename F>
    bool withReaderRow(PRESPsReader *reader, F change)
    {
        return testsupport::editRecord<PRESPsServiceReaderRW>(service_->core.cursors[PRES_PS_SERVICE_TABLE_READER][0],
                                                              reader->readerRef, worker_, change);
    }

    /* The match records of the peer endpoint guid in a matching table. */
    int32_t matchRecordsOf(PRESPsServiceTable table, const MIGRtpsGuid &guid)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &c, nullptr, worker_)) {
            return -1;
        }
        int32_t n = 0;
        for (VRAKCursor_gotoTopFnc(c); VRAKCursor_gotoNextFnc(c);) {
            const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(c));
            if (key != nullptr && memcmp(&key->remoteGuid, &guid, sizeof(guid)) == 0) ++n;
        }
        VRAKCursor_finish(c);
        return n;
    }

    /* Whether the peer's writer row waits on a TypeObject v2 record. */
    bool peerWriterWaits() { return peerWaits(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, TRM_PEER_WRITER); }

    /* Whether the row of the peer's endpoint guid in a remote endpoint
     * table waits on a TypeObject v2 record. */
    bool peerWaits(PRESPsServiceTable table, const MIGRtpsGuid &guid)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &c, nullptr, worker_)) {
            return false;
        }
        bool waits = false;
        if (VRAKCursor_gotoKeyEqual(c, nullptr, &guid)) {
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
    PRESPublicationMatchStatus publicationMatch(PRESPsWriter *writer)
    {
        PRESPublicationMatchStatus s{};
        s.current_count = -1;
        (void)PRESPsWriter_getPublicationMatchStatus(writer, &s, 0, worker_);
        return s;
    }
    /* The type-match state of the writer's match with the peer reader (-1:
     * no match). */
    int32_t peerReaderTypeMatchState()
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(
                service_->core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING][0], &c, nullptr, worker_)) {
            return -1;
        }
        int32_t state = -1;
        for (VRAKCursor_gotoTopFnc(c); VRAKCursor_gotoNextFnc(c);) {
            const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(c));
            PRESPsServiceMatchingRW rw;
            if (key != nullptr && memcmp(&key->remoteGuid, &TRM_PEER_READER, sizeof(TRM_PEER_READER)) == 0 &&
                VRAKCursor_copyReadWriteArea(c, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) {
                state = rw.typeMatchState;
            }
        }
        VRAKCursor_finish(c);
        return state;
    }
    int32_t offeredIncompatible(PRESPsWriter *writer)
    {
        PRESOfferedIncompatibleQosStatus s{};
        return PRESPsWriter_getOfferedIncompatibleQosStatus(writer, &s, 0, worker_) == 1 ? s.total_count : -1;
    }
    int32_t inconsistentTopics()
    {
        PRESInconsistentTopicStatus s{};
        return PRESTopic_getInconsistentTopicStatus(topic_, &s, 0, worker_) == 1 ? s.totalCount : -1;
    }

    ORXCdrTypeCode *remoteTc_ = nullptr;
    ORXXCdrTypeObjectV2 *holder_ = nullptr;
    std::unique_ptr<DDS_XTypes_TypeInformation> info_;
    ORXCdrTypeObjectFactory *factory_ = nullptr;
    std::vector<ORXCdrTypeObject *> typeObjects_;
    uint32_t peerPort_ = 0;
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

/* A peer's writer and reader wait on the same type; when it arrives each
 * is matched with the local endpoint of the other kind, once: one match
 * record each, each matched status counted once, neither waits any more. */
TEST_F(PsTypeResolutionMatchTest, aPeersWriterAndReaderWaitingOnOneTypeAreEachMatchedOnceWhenItArrives)
{
    PRESPsReader *reader = defaultReaderIn(enabledGroup(0x09));
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    PRESPsWriter *writer = defaultWriterIn(enabledGroup(0x08));
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(makeRemoteType(TrmRemote::EXTENDED));
    ASSERT_NO_FATAL_FAILURE(assertPeerWriterWithIdentifiersOnly());
    ASSERT_NO_FATAL_FAILURE(assertPeerReader(nullptr, true));
    EXPECT_TRUE(peerWaits(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, TRM_PEER_WRITER));
    EXPECT_TRUE(peerWaits(PRES_PS_SERVICE_TABLE_REMOTE_READER, TRM_PEER_READER));
    EXPECT_EQ(subscriptionMatched(reader), 0);
    EXPECT_EQ(publicationMatch(writer).current_count, 0);

    ASSERT_TRUE(remoteTypeArrives()) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return subscriptionMatched(reader) == 1 && publicationMatch(writer).current_count == 1;
    })) << logtest::allLogged();
    /* A second event for either endpoint would count it again: give one
     * time to run before the counts are checked. */
    testsupport::pollUntil(
        [&] {
            PRESSubscriptionMatchStatus s{};
            return PRESPsReader_getSubscriptionMatchStatus(reader, &s, 0, worker_) == 1 &&
                   (s.total_count > 1 || publicationMatch(writer).total_count > 1);
        },
        std::chrono::milliseconds(300));
    PRESSubscriptionMatchStatus subscribed{};
    ASSERT_EQ(PRESPsReader_getSubscriptionMatchStatus(reader, &subscribed, 0, worker_), 1);
    EXPECT_EQ(subscribed.total_count, 1);
    EXPECT_EQ(publicationMatch(writer).total_count, 1);
    EXPECT_EQ(matchRecordsOf(PRES_PS_SERVICE_TABLE_READER_MATCHING, TRM_PEER_WRITER), 1);
    EXPECT_EQ(matchRecordsOf(PRES_PS_SERVICE_TABLE_WRITER_MATCHING, TRM_PEER_READER), 1);
    EXPECT_FALSE(peerWaits(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, TRM_PEER_WRITER));
    EXPECT_FALSE(peerWaits(PRES_PS_SERVICE_TABLE_REMOTE_READER, TRM_PEER_READER));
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

/* A matched remote writer whose type the reader stops accepting: the
 * reader's type consistency now disallows coercion, so the writer's
 * extended type no longer fits. The re-evaluation of the reader's matches finds
 * the types inconsistent, the writer leaves the reader's matched status,
 * its match record goes and the topic counts it inconsistent. */
TEST_F(PsTypeResolutionMatchTest, aReaderNoLongerCoercingFindsItsMatchedWriterInconsistentAndDropsIt)
{
    void *sub = enabledGroup(0x09);
    ASSERT_NE(sub, nullptr) << logtest::allLogged();
    PRESPsReader *reader = defaultReaderIn(sub);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    const ORXCdrTypeObject *extended = typeObjectV1(remoteTc_ = trmRemoteType(TrmRemote::EXTENDED));
    ASSERT_NE(extended, nullptr);
    ASSERT_NO_FATAL_FAILURE(assertPeerWriterWithIdentifiersOnly(extended));
    ASSERT_TRUE(testsupport::pollUntil([&] { return subscriptionMatched(reader) == 1; })) << logtest::allLogged();
    EXPECT_EQ(matchRecordsOf(PRES_PS_SERVICE_TABLE_READER_MATCHING, TRM_PEER_WRITER), 1);

    ASSERT_TRUE(withReaderRow(reader, [](PRESPsServiceReaderRW *rw) {
        rw->settings.typeConsistency.kind = 0; /* equal types only */
    }));
    ASSERT_EQ(PRESPsService_postModifyLocalEndpointEvent(service_, &reader->readerRef, reader->guid.objectId, worker_),
              1);
    EXPECT_TRUE(testsupport::pollUntil([&] { return inconsistentTopics() == 1; })) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return subscriptionMatched(reader) == 0; }));
    PRESSubscriptionMatchStatus s{};
    ASSERT_EQ(PRESPsReader_getSubscriptionMatchStatus(reader, &s, 0, worker_), 1);
    EXPECT_EQ(s.total_count, 1) << "matched once, then left";
    EXPECT_EQ(matchRecordsOf(PRES_PS_SERVICE_TABLE_READER_MATCHING, TRM_PEER_WRITER), 0);
}

/* The writer side: a remote reader whose type was still to be resolved
 * when its match with the writer was made is re-evaluated when the type
 * arrives; the type is not assignable, so the match record goes and the
 * topic counts it inconsistent, without a match ever being reported. */
TEST_F(PsTypeResolutionMatchTest, aReaderWhoseTypeArrivesInconsistentLosesItsMatchWithTheWriter)
{
    void *pub = enabledGroup(0x08);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    PRESPsWriter *writer = defaultWriterIn(pub);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(makeRemoteType(TrmRemote::RETYPED));
    ASSERT_NO_FATAL_FAILURE(assertPeerReader(nullptr));
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return matchRecordsOf(PRES_PS_SERVICE_TABLE_WRITER_MATCHING, TRM_PEER_READER) == 1;
    })) << "the match is made and held";
    EXPECT_EQ(publicationMatch(writer).current_count, 0) << "held back until the type is known";

    ASSERT_TRUE(remoteTypeArrives()) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return inconsistentTopics() == 1; })) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return matchRecordsOf(PRES_PS_SERVICE_TABLE_WRITER_MATCHING, TRM_PEER_READER) == 0; }));
    const PRESPublicationMatchStatus s = publicationMatch(writer);
    EXPECT_EQ(s.current_count, 0);
    EXPECT_EQ(s.total_count, 0) << "never matched";
}

/* A remote reader asking for a shorter deadline than the writer offers,
 * its type still to be resolved: linking reports the offered incompatible
 * QoS once, and the re-evaluation when the type arrives finds it again
 * without reporting it a second time. */
TEST_F(PsTypeResolutionMatchTest, incompatibleQosReportedWhileTheTypeWasUnknownIsNotReportedAgainWhenItArrives)
{
    void *pub = enabledGroup(0x08);
    ASSERT_NE(pub, nullptr) << logtest::allLogged();
    PRESPsWriter *writer = defaultWriterIn(pub);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(makeRemoteType(TrmRemote::EXTENDED));
    const ORXNtpTime deadline = {1, 0};
    ASSERT_NO_FATAL_FAILURE(assertPeerReader(nullptr, true, &deadline));
    ASSERT_TRUE(testsupport::pollUntil([&] { return offeredIncompatible(writer) == 1; })) << logtest::allLogged();
    EXPECT_EQ(peerReaderTypeMatchState(), PRES_PS_TYPE_UNDETERMINED);

    ASSERT_TRUE(remoteTypeArrives()) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return peerReaderTypeMatchState() == PRES_PS_TYPE_MATCH; }))
        << logtest::allLogged();
    EXPECT_EQ(offeredIncompatible(writer), 1);
    EXPECT_EQ(publicationMatch(writer).current_count, 0);
}

} // namespace
