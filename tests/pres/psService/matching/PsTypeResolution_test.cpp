/* Remote endpoints that wait for their TypeObject v2 type on a real
 * participant: registration at assertion, the processing when the type is
 * registered (one modify event and one discovery call per endpoint), and
 * that no row keeps a reference to a node given back to the pool. */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/participant/ParticipantTypeLookup.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/records/PsTypeLookupChannels.h"
#include "pres/psService/matching/PsTypeResolution.h"
#include "pres/topicType/PendingEndpoints.h"
#include "pres/topicType/TypeObjectV2State.h"
#include "pres/topicType/TypeResolution.h"
#include "support/TypeCodeBuilder.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"
#include "support/TypeObjectV2Property.h"

namespace {

const MIGRtpsGuid TR_WRITER = {0x01010101, 0x02020202, 0x03030303, 0x00000102};
const MIGRtpsGuid TR_READER = {0x01010101, 0x02020202, 0x03030303, 0x00000207};

/* The endpoint configuration listener's type-resolved calls. */
struct TrTold {
    PRESEndpointConfigListener parent; /* first member */
    std::vector<MIGRtpsGuid> resolved;
    int32_t result = 1;

    static int32_t onResolved(PRESEndpointConfigListener *l, const MIGRtpsGuid *guid, const void *,
                              VRAKWorker *) noexcept
    {
        auto *self = reinterpret_cast<TrTold *>(l);
        self->resolved.push_back(*guid);
        return self->result;
    }
    TrTold()
    {
        memset(&parent, 0, sizeof(parent));
        parent.onAfterRemoteEndpointTypeResolved = onResolved;
    }
};

class TypeResolutionTest : public RemoteEndpointTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()); }
    static void TearDownTestSuite() { ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(); }

    void TearDown() override
    {
        if (participant_ != nullptr && participant_->discoveryHooks == &noHooks_) {
            participant_->discoveryHooks = nullptr;
            participant_->property.propertyList = savedProperties_;
        }
        if (holder_ != nullptr) ORXXCdrTypeObjectV2_delete(holder_);
        if (info_ != nullptr) DDS_XTypes_TypeInformation_finalize(info_.get());
        if (tc_ != nullptr) ORXXCdrTypeCode_destroyTypeCode(tc_);
        RemoteEndpointTest::TearDown();
    }

    /* A participant with TypeObject v2 and its type lookup service; the
     * service handles the resolved types itself. The participant holds
     * discovery's builtin samples back until the types resolve (discovery
     * hooks and the delay setting), so the listener hears of every
     * endpoint that waited. */
    bool startResolving()
    {
        testsupport::enableTypeObjectV2WithTypeLookup(participantProperty_);
        if (!start()) return false;
        participant_->discoveryHooks = &noHooks_;
        savedProperties_ = participant_->property.propertyList;
        participant_->property.propertyList = {1, 1, &delaySetting_, 0, 0, nullptr};
        if (PRESPsService_enableTypeLookupService(service_, nullptr, nullptr, worker_) != 1) return false;
        return PRESPsService_setEndpointConfigListener(service_, &told_.parent, worker_) == 1;
    }

    const PRESParticipantDiscoveryHooks noHooks_{};
    PRESProperty delaySetting_ = {const_cast<char *>(PRES_PARTICIPANT_DELAY_BUILTIN_SAMPLE_PROPERTY),
                                  const_cast<char *>("true"), 0};
    PRESSequenceProperty savedProperties_{};

    /* The type Outer { long a; }: its holder and the identifiers an
     * endpoint announces (TypeInformation only, no TypeObject). */
    bool makeType()
    {
        tc_ = tcb::structType("Outer", 1);
        tcb::member(tc_, 0, "a", tcb::c(ORXCdr_g_tc_long));
        holder_ = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc_, nullptr);
        info_ = std::make_unique<DDS_XTypes_TypeInformation>();
        if (holder_ == nullptr || !DDS_XTypes_TypeInformation_initialize(info_.get())) return false;
        return ORXXCdrTypeObjectV2_typeObjectToTypeInformation(holder_, info_.get()) != 0;
    }

    template <typename P>
    void announceOnlyIdentifiers(P *p)
    {
        p->endpoint.minimalTypeIdentifier = &info_->minimal;
        p->endpoint.completeTypeIdentifier = &info_->complete;
    }

    /* Registers the TypeObject as a local type does: both records and
     * their endpoints resolved. */
    bool registerType()
    {
        return PRESParticipant_assertTypeObjectV2(&participant_->typeObjectV2Table, &complete_, &minimal_, holder_,
                                                  worker_) == 1;
    }

    /* TR_WRITER and TR_READER asserted with identifiers only: both wait
     * on the two records of the type. */
    void assertWaitingWriterAndReader()
    {
        ASSERT_TRUE(startResolving()) << logtest::allLogged();
        ASSERT_TRUE(makeType());
        Writer w;
        Reader r;
        announceOnlyIdentifiers(&w.p);
        announceOnlyIdentifiers(&r.p);
        ASSERT_EQ(assertEndpoint(TR_WRITER, &w.p), 1) << logtest::allLogged();
        ASSERT_EQ(assertEndpoint(TR_READER, &r.p), 1) << logtest::allLogged();
    }

    PRESPsServiceRemoteEndpointRW rowOf(const MIGRtpsGuid &guid, VRAKWeakReference *ref = nullptr)
    {
        PRESPsServiceRemoteEndpointRW rw;
        memset(&rw, 0, sizeof(rw));
        const int32_t table = PRESPsService_remoteEndpointKind(guid.objectId) == PRES_PS_REMOTE_KIND_WRITER
                                  ? PRES_PS_SERVICE_TABLE_REMOTE_WRITER
                                  : PRES_PS_SERVICE_TABLE_REMOTE_READER;
        EXPECT_TRUE(readRow(table, guid, &rw, ref));
        return rw;
    }

    /* The modify events posted for the row of guid. */
    size_t modifyEventsOf(const MIGRtpsGuid &guid) const
    {
        size_t n = 0;
        for (const Recorder::Post &p : recorder_.posts) {
            n += p.listener == &service_->core.eventListeners[PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD].parent &&
                         p.payload.objectId == guid.objectId
                     ? 1
                     : 0;
        }
        return n;
    }

    int32_t pendingNodesInUse()
    {
        VRAKFastBufferPoolInfo info;
        memset(&info, 0, sizeof(info));
        VRAKFastBufferPool_getInfo(participant_->typeObjectV2Table.pendingResolutionPool, &info);
        return info.buffersInUse;
    }

    ORXCdrTypeCode *tc_ = nullptr;
    ORXXCdrTypeObjectV2 *holder_ = nullptr;
    std::unique_ptr<DDS_XTypes_TypeInformation> info_;
    TrTold told_;
    VRAKWeakReference complete_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference minimal_ = VRAK_WEAK_REFERENCE_INITIALIZER;
};

TEST_F(TypeResolutionTest, endpointsWaitUntilTheTypeIsRegisteredThenEachGetsOneEventAndOneCall)
{
    ASSERT_NO_FATAL_FAILURE(assertWaitingWriterAndReader());
    for (const MIGRtpsGuid &guid : {TR_WRITER, TR_READER}) {
        const PRESPsServiceRemoteEndpointRW rw = rowOf(guid);
        EXPECT_NE(rw.minimalTypeResolutionNode, nullptr) << "waits on the MINIMAL record";
        EXPECT_NE(rw.completeTypeResolutionNode, nullptr) << "waits on the COMPLETE record";
    }
    EXPECT_EQ(pendingNodesInUse(), 4);
    const size_t before = recorder_.posts.size();
    ASSERT_EQ(modifyEventsOf(TR_WRITER), 0u);

    ASSERT_TRUE(registerType()) << logtest::allLogged();

    /* Whichever record resolved first processed both endpoints; the
     * second found no node left. */
    EXPECT_EQ(modifyEventsOf(TR_WRITER), 1u);
    EXPECT_EQ(modifyEventsOf(TR_READER), 1u);
    EXPECT_EQ(recorder_.posts.size() - before, 2u);
    ASSERT_EQ(told_.resolved.size(), 2u);
    EXPECT_EQ(memcmp(&told_.resolved[0], &TR_WRITER, sizeof(MIGRtpsGuid)), 0) << "in the order they registered";
    EXPECT_EQ(memcmp(&told_.resolved[1], &TR_READER, sizeof(MIGRtpsGuid)), 0);
    for (const MIGRtpsGuid &guid : {TR_WRITER, TR_READER}) {
        const PRESPsServiceRemoteEndpointRW rw = rowOf(guid);
        EXPECT_EQ(rw.minimalTypeResolutionNode, nullptr);
        EXPECT_EQ(rw.completeTypeResolutionNode, nullptr);
    }
    EXPECT_EQ(pendingNodesInUse(), 0);

    /* An endpoint of the now resolved type does not wait. */
    Writer later;
    announceOnlyIdentifiers(&later.p);
    const MIGRtpsGuid laterGuid = {0x01010101, 0x02020202, 0x03030303, 0x00000302};
    ASSERT_EQ(assertEndpoint(laterGuid, &later.p), 1) << logtest::allLogged();
    const PRESPsServiceRemoteEndpointRW rw = rowOf(laterGuid);
    EXPECT_EQ(rw.minimalTypeResolutionNode, nullptr);
    EXPECT_EQ(rw.completeTypeResolutionNode, nullptr);
    EXPECT_EQ(pendingNodesInUse(), 0);
}

TEST_F(TypeResolutionTest, theTypeResolvedEventNamesTheRowAndIsDueAtOnce)
{
    ASSERT_TRUE(startResolving()) << logtest::allLogged();
    ASSERT_TRUE(makeType());
    Writer w;
    announceOnlyIdentifiers(&w.p);
    ASSERT_EQ(assertEndpoint(TR_WRITER, &w.p), 1) << logtest::allLogged();
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    (void)rowOf(TR_WRITER, &ref);
    ASSERT_TRUE(registerType()) << logtest::allLogged();
    const Recorder::Post *post = nullptr;
    for (const Recorder::Post &p : recorder_.posts) {
        if (p.listener == &service_->core.eventListeners[PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD].parent) {
            post = &p;
        }
    }
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(memcmp(&post->payload.recordRef, &ref, sizeof(ref)), 0) << "the row's own reference";
    EXPECT_EQ(post->matchLength, PRES_PS_SERVICE_REMOTE_ENDPOINT_EVENT_MATCH_LENGTH) << "a pending one is reused";
    EXPECT_EQ(post->time.sec, 0);
    EXPECT_EQ(post->time.frac, 0u);
}

TEST_F(TypeResolutionTest, anEndpointRemovedWhileWaitingIsNotProcessedAndGivesItsNodesBack)
{
    ASSERT_TRUE(startResolving()) << logtest::allLogged();
    ASSERT_TRUE(makeType());
    Writer w;
    announceOnlyIdentifiers(&w.p);
    ASSERT_EQ(assertEndpoint(TR_WRITER, &w.p), 1) << logtest::allLogged();
    EXPECT_EQ(pendingNodesInUse(), 2);
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &TR_WRITER, worker_), 1) << logtest::allLogged();
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(pendingNodesInUse(), 0) << "the writer's two nodes went with its row";

    /* A reader of the same type waits afresh; only it is processed. */
    Reader r;
    announceOnlyIdentifiers(&r.p);
    ASSERT_EQ(assertEndpoint(TR_READER, &r.p), 1) << logtest::allLogged();
    ASSERT_TRUE(registerType()) << logtest::allLogged();
    EXPECT_EQ(modifyEventsOf(TR_WRITER), 0u);
    EXPECT_EQ(modifyEventsOf(TR_READER), 1u);
    ASSERT_EQ(told_.resolved.size(), 1u);
    EXPECT_EQ(told_.resolved[0].objectId, TR_READER.objectId);
    EXPECT_EQ(pendingNodesInUse(), 0);
}

TEST_F(TypeResolutionTest, removingOneEndpointKeepsTheTypeRecordsAnotherStillHolds)
{
    ASSERT_NO_FATAL_FAILURE(assertWaitingWriterAndReader());
    PRESPsServiceRemoteEndpointRO readerRo;
    ASSERT_TRUE(readRO(PRES_PS_SERVICE_TABLE_REMOTE_READER, TR_READER, &readerRo));
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&participant_->typeObjectV2Table, worker_), 2);

    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &TR_WRITER, worker_), 1) << logtest::allLogged();
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&participant_->typeObjectV2Table, worker_), 2)
        << "the reader still holds both records";
    DDS_XTypes_TypeIdentifier id;
    EXPECT_EQ(PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(&participant_->typeObjectV2Table, &id,
                                                                  &readerRo.minimalTypeObjectV2, nullptr, worker_),
              1);

    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &TR_READER, worker_), 1) << logtest::allLogged();
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&participant_->typeObjectV2Table, worker_), 0)
        << "the last holder takes them along";
}

/* A row removed while the resolution runs, before its turn and before the
 * database finalized it, still names its nodes: they stay listed until its
 * finalizer gives them back through those references, never a node
 * already in the pool (which the finalizer would refuse, or, reused, take
 * from another endpoint). */
TEST_F(TypeResolutionTest, aRowRemovedDuringTheResolutionGivesItsNodesBackThroughItsFinalizer)
{
    ASSERT_NO_FATAL_FAILURE(assertWaitingWriterAndReader());
    EXPECT_EQ(pendingNodesInUse(), 4);
    /* Told of the writer (processed first), discovery removes the reader. */
    struct Remover {
        TrTold parent; /* first member */
        PRESPsService *service;
    } remover{{}, service_};
    remover.parent.parent.onAfterRemoteEndpointTypeResolved = [](PRESEndpointConfigListener *l, const MIGRtpsGuid *guid,
                                                                 const void *, VRAKWorker *worker) noexcept -> int32_t {
        auto *self = reinterpret_cast<Remover *>(l);
        self->parent.resolved.push_back(*guid);
        if (guid->objectId == TR_WRITER.objectId) {
            (void)PRESPsService_removeRemoteEndpoint(self->service, nullptr, &TR_READER, worker);
        }
        return 1;
    };
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &remover.parent.parent, worker_), 1);
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    logtest::clearCaptured();

    ASSERT_TRUE(registerType()) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("Remote endpoint already deleted")) << logtest::allLogged();
    ASSERT_EQ(remover.parent.resolved.size(), 1u) << "the reader was gone by its turn";
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_FALSE(logtest::logged("node not in the pending list")) << logtest::allLogged();
    EXPECT_EQ(pendingNodesInUse(), 0) << "each node given back once, by the row's finalizer or the writer's run";
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &told_.parent, worker_), 1);
}

/* When the event cannot be posted, processing fails, but the row no longer
 * refers to the nodes given back: removing it afterwards touches no freed
 * node (AddressSanitizer would tell), and the discovery failure is only a
 * warning. */
TEST_F(TypeResolutionTest, aFailedProcessingStillClearsTheRowsReferencesBeforeTheNodesGoBack)
{
    ASSERT_TRUE(startResolving()) << logtest::allLogged();
    ASSERT_TRUE(makeType());
    Writer w;
    announceOnlyIdentifiers(&w.p);
    ASSERT_EQ(assertEndpoint(TR_WRITER, &w.p), 1) << logtest::allLogged();
    told_.result = 0;
    service_->facadeEventGenerator = nullptr;
    logtest::clearCaptured();

    (void)registerType();
    service_->facadeEventGenerator = &recorder_.parent;
    EXPECT_TRUE(logtest::logged("modify remote to local endpoint event")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("type resolution in disc plugins")) << logtest::allLogged();
    EXPECT_EQ(told_.resolved.size(), 1u);
    const PRESPsServiceRemoteEndpointRW rw = rowOf(TR_WRITER);
    EXPECT_EQ(rw.minimalTypeResolutionNode, nullptr);
    EXPECT_EQ(rw.completeTypeResolutionNode, nullptr);
    EXPECT_EQ(pendingNodesInUse(), 0);

    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &TR_WRITER, worker_), 1) << logtest::allLogged();
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(pendingNodesInUse(), 0);
}

TEST_F(TypeResolutionTest, anEndpointWithoutIdentifiersDoesNotWait)
{
    ASSERT_TRUE(startResolving()) << logtest::allLogged();
    Writer plain;
    ASSERT_EQ(assertEndpoint(TR_WRITER, &plain.p), 1) << logtest::allLogged();
    const PRESPsServiceRemoteEndpointRW rw = rowOf(TR_WRITER);
    EXPECT_EQ(rw.minimalTypeResolutionNode, nullptr);
    EXPECT_EQ(rw.completeTypeResolutionNode, nullptr);
    EXPECT_EQ(pendingNodesInUse(), 0);
}

TEST_F(TypeResolutionTest, aResolvedRecordWithoutWaitingEndpointsIsProcessedWithNothingToDo)
{
    ASSERT_TRUE(startResolving()) << logtest::allLogged();
    ASSERT_TRUE(makeType());
    ASSERT_TRUE(registerType()) << logtest::allLogged();
    const size_t before = recorder_.posts.size();
    logtest::clearCaptured();
    /* The service's own cursor when the caller gives none. */
    EXPECT_EQ(PRESPsService_processRemoteEndpointsAfterTypeResolution(service_, &complete_, nullptr, nullptr, worker_),
              1);
    EXPECT_EQ(recorder_.posts.size(), before);
    EXPECT_TRUE(told_.resolved.empty());
    EXPECT_EQ(logtest::allLogged(), "");
    /* A record that is gone fails and changes nothing. */
    VRAKWeakReference stale = complete_;
    ++stale.generation;
    EXPECT_EQ(PRESPsService_processRemoteEndpointsAfterTypeResolution(service_, &stale, nullptr, nullptr, worker_), 0);
    EXPECT_TRUE(logtest::logged("TypeObjectV2 WR"));
}

} // namespace

namespace {

TEST_F(TypeResolutionTest, anEndpointWhoseTypeIsRequestedWaitsOnTheCompleteRecordAlone)
{
    ASSERT_TRUE(startResolving()) << logtest::allLogged();
    ASSERT_TRUE(makeType());
    /* The pre-assertion marks the endpoint for a type request: its complete
     * form decides the match. */
    const char *filter = participant_->property.requestTypesFilter;
    participant_->property.requestTypesFilter = "*";
    Reader r;
    announceOnlyIdentifiers(&r.p);
    ASSERT_EQ(assertEndpoint(TR_READER, &r.p), 1) << logtest::allLogged();
    participant_->property.requestTypesFilter = filter;
    PRESPsServiceRemoteEndpointRW rw = rowOf(TR_READER);
    EXPECT_EQ(rw.minimalTypeResolutionNode, nullptr) << "the MINIMAL record is not waited on";
    EXPECT_NE(rw.completeTypeResolutionNode, nullptr);
    EXPECT_EQ(pendingNodesInUse(), 1);

    ASSERT_TRUE(registerType()) << logtest::allLogged();
    EXPECT_EQ(modifyEventsOf(TR_READER), 1u);
    ASSERT_EQ(told_.resolved.size(), 1u);
    rw = rowOf(TR_READER);
    EXPECT_EQ(rw.completeTypeResolutionNode, nullptr);
    EXPECT_EQ(pendingNodesInUse(), 0);
}

} // namespace
