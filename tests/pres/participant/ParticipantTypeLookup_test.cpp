#include "pres/participant/ParticipantTypeLookup.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/participant/LocalTypeTestSupport.h"
#include "pres/participant/ParticipantEnable.h"
#include "support/TypeLookupForwarderStandIn.h"

namespace {

using localtypetest::structOf;
using localtypetest::TypeCodeOwner;
using localtypetest::TypeParticipant;
using participanttest::Environment;

ORXCdrTypeCode *longType() { return tcb::c(ORXCdr_g_tc_long); }

const MIGRtpsGuidPrefix kRemote = {0x0A000001u, 0x00000042u, 0x00000007u};

/* What the publication/subscription service would supply: writes, events
 * and resolved types are recorded; the remote participant kRemote is
 * known. */
struct Channels {
    struct Event {
        int32_t isGetTypes;
        PRESTypeLookupRequestCookie cookie;
    };
    std::vector<Event> events;
    std::vector<typelookupstandin::ReplySample> replies;
    std::vector<DDS_XTypes_TypeIdentifier> resolved;
    PRESTypeLookupServiceOps ops = {this, nextSn, write, remote, post, now};
    PRESTypeObjectV2ServiceOps resolutionOps = {this, onResolved, nullptr};
    PRESParticipantTypeLookupChannels channels = {typelookupstandin::forwarder(), &ops, &resolutionOps};

    static int32_t nextSn(void *, int32_t, VRAKSequenceNumber *sn, VRAKWorker *)
    {
        *sn = VRAKSequenceNumber{0, 1};
        return 1;
    }
    static int32_t write(void *param, int32_t isReply, int32_t, const MIGRtpsGuid *, void *sample, VRAKWorker *)
    {
        if (isReply) {
            static_cast<Channels *>(param)->replies.push_back(*static_cast<typelookupstandin::ReplySample *>(sample));
        }
        return 1;
    }
    static int32_t remote(void *, uint8_t vendor[2], int32_t *authenticated, const MIGRtpsGuidPrefix *prefix,
                          VRAKWorker *)
    {
        vendor[0] = 0x01;
        vendor[1] = 0x99;
        *authenticated = 0;
        return prefix->hostId == kRemote.hostId && prefix->appId == kRemote.appId &&
               prefix->instanceId == kRemote.instanceId;
    }
    static int32_t post(void *param, int32_t isGetTypes, const PRESTypeObjectV2Time *,
                        const PRESTypeLookupRequestCookie *cookie, VRAKWorker *)
    {
        static_cast<Channels *>(param)->events.push_back(Event{isGetTypes, *cookie});
        return 1;
    }
    static void now(void *, PRESTypeObjectV2Time *t) { *t = PRESTypeObjectV2Time{100, 0}; }
    static int32_t onResolved(void *param, const VRAKWeakReference *, const DDS_XTypes_TypeIdentifier *identifier,
                              VRAKCursor *, VRAKWorker *)
    {
        static_cast<Channels *>(param)->resolved.push_back(*identifier);
        return 1;
    }
};

class ParticipantTypeLookupTest : public workertest::WorkerFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()); }
    static void TearDownTestSuite() { ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(); }
    void SetUp() override
    {
        WorkerFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        ASSERT_TRUE(env_.open(factory_, worker_));
        logtest::clearCaptured();
    }
    void TearDown() override
    {
        if (tp_ != nullptr) tp_->destroy();
        delete tp_;
        if (holder_ != nullptr) ORXXCdrTypeObjectV2_delete(holder_);
        env_.close(worker_);
        WorkerFixture::TearDown();
    }
    /* A participant with the TypeLookup channels in its builtin mask, the
     * given request delay property (null: none) and identity class id. */
    PRESParticipant *build(const char *requestDelay, char *identityClass = nullptr)
    {
        PRESParticipantProperty property = localtypetest::typeObjectProperty();
        property.builtinEndpointMask |= 0xF000u;
        property.identityToken.classId = identityClass;
        if (requestDelay != nullptr) {
            delayItem_ = PRESProperty{const_cast<char *>("dds.participant.discovery_config.type_lookup_service."
                                                         "request_delay"),
                                      const_cast<char *>(requestDelay), 0};
            property.propertyList.maximum = 1;
            property.propertyList.length = 1;
            property.propertyList.items = &delayItem_;
        }
        tp_ = new TypeParticipant(env_, worker_);
        EXPECT_TRUE(tp_->build(property));
        property.propertyList = PRESSequenceProperty{};
        return tp_->p;
    }
    /* The remote participant's type Outer { Inner a; }, announced by its
     * TypeInformation only; the holder is kept for a later local
     * registration of the same type. */
    void announce(PRESParticipant *p, VRAKWeakReference *complete, VRAKWeakReference *minimal)
    {
        TypeCodeOwner tc(structOf("Outer", {{"a", structOf("Inner", {{"v", longType()}})}}));
        holder_ = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc.tc, nullptr);
        ASSERT_NE(holder_, nullptr);
        DDS_XTypes_TypeInformation info;
        ASSERT_TRUE(DDS_XTypes_TypeInformation_initialize(&info));
        ASSERT_TRUE(ORXXCdrTypeObjectV2_typeObjectToTypeInformation(holder_, &info));
        ASSERT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&p->typeObjectV2Table, complete, minimal,
                                                                          &info.complete, &info.minimal, worker_),
                  1);
        DDS_XTypes_TypeInformation_finalize(&info);
    }

    Environment env_;
    TypeParticipant *tp_ = nullptr;
    PRESProperty delayItem_ = {};
    ORXXCdrTypeObjectV2 *holder_ = nullptr;
    Channels channels_;
};

TEST_F(ParticipantTypeLookupTest, enablingTakesTheParticipantsSettingsOnceAndNeedsTheChannelOperations)
{
    char psk[] = "DDS:Auth:PSK:1.0";
    PRESParticipant *p = build("1s 500ms", psk);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PRESParticipant_getTypeLookupService(p), nullptr);
    PRESParticipantTypeLookupChannels none = {nullptr, nullptr, nullptr};
    EXPECT_EQ(PRESParticipant_enableTypeLookupService(p, &none, worker_), 0);

    ASSERT_EQ(PRESParticipant_enableTypeLookupService(p, &channels_.channels, worker_), 1);
    PRESPsTypeLookupService *service = PRESParticipant_getTypeLookupService(p);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->requestDelay.sec, 1);
    EXPECT_NEAR((double)service->requestDelay.frac, 2147483648.0, 2.0);
    EXPECT_EQ(service->localPrefix.instanceId, p->guid.instanceId);
    EXPECT_EQ(service->hasRequestWriter, 1);
    EXPECT_EQ(service->hasReplyWriter, 1);
    EXPECT_EQ(service->secureIdentity, 0) << "a pre-shared-key identity does not take the secure channel";
    EXPECT_EQ(p->typeObjectV2Table.service, &p->typeObjectV2State->resolutionOps);

    EXPECT_EQ(PRESParticipant_enableTypeLookupService(p, &channels_.channels, worker_), 0);
    EXPECT_TRUE(logtest::logged("enabled already")) << logtest::allLogged();
    EXPECT_EQ(PRESParticipant_getTypeLookupService(p), service);
}

/* The TypeObject v2 state comes with the table at creation: a remote
 * type's records take pending-endpoint nodes before any enable, and
 * post-enable only checks that the state is there. */
TEST_F(ParticipantTypeLookupTest, theTypeObjectV2StateExistsFromCreationAndPostEnableNeedsIt)
{
    PRESParticipant *p = build(nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->typeObjectV2State, nullptr) << "made with the table";
    VRAKWeakReference complete = {}, minimal = {};
    announce(p, &complete, &minimal);
    PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *node = nullptr;
    ASSERT_EQ(PRESParticipant_addRemoteEndpointPendingTypeResolutionToRecord(&p->typeObjectV2Table, &node, &complete,
                                                                             &complete, 0, worker_),
              1);
    EXPECT_NE(node, nullptr) << "the state's pool lends the node before enable";
    EXPECT_EQ(PRESParticipant_removeRemoteEndpointFromPendingTypeResolutionList(&p->typeObjectV2Table, &node, &complete,
                                                                                worker_),
              1);

    PRESTypeObjectV2State *state = p->typeObjectV2State;
    p->typeObjectV2State = nullptr;
    EXPECT_EQ(PRESParticipant_postEnable(p, worker_), 0);
    EXPECT_TRUE(logtest::logged("TypeObjectV2 state")) << logtest::allLogged();
    EXPECT_EQ(p->postEnabled, 0);
    p->typeObjectV2State = state;
    EXPECT_EQ(PRESParticipant_postEnable(p, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(p->typeObjectV2State, state) << "post-enable keeps the state it found";
}

TEST_F(ParticipantTypeLookupTest, aBadRequestDelayKeepsTheDefaultAndACertifiedIdentityTakesTheSecureChannel)
{
    char pki[] = "DDS:Auth:PKI-DH:1.0";
    PRESParticipant *p = build("-3", pki);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(PRESParticipant_enableTypeLookupService(p, &channels_.channels, worker_), 1);
    const PRESPsTypeLookupService *service = PRESParticipant_getTypeLookupService(p);
    EXPECT_EQ(service->requestDelay.sec, 2);
    EXPECT_EQ(service->requestDelay.frac, 0u);
    EXPECT_EQ(service->secureIdentity, 1);
    EXPECT_TRUE(logtest::logged("must be a valid ORXNtpTime")) << logtest::allLogged();
}

TEST_F(ParticipantTypeLookupTest, samplesOfTheChannelsReachTheServiceOnlyOnceItIsEnabled)
{
    PRESParticipant *p = build(nullptr);
    ASSERT_NE(p, nullptr);
    typelookupstandin::RequestSample request;
    request.operationHash = 0x018252d3;
    request.sequenceNumber = VRAKSequenceNumber{0, 5};
    request.writerGuid = MIGRtpsGuid{kRemote.hostId, kRemote.appId, kRemote.instanceId, 0x000300c3u};
    const auto info = typelookupstandin::sampleInfo(request.writerGuid, kRemote);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&info);

    /* Not enabled: ignored. */
    EXPECT_EQ(PRESParticipant_dispatchTypeLookupSample(p, PRES_TYPE_LOOKUP_REQUEST_CHANNEL, &request, bytes, worker_),
              1);
    ASSERT_EQ(PRESParticipant_enableTypeLookupService(p, &channels_.channels, worker_), 1);
    EXPECT_EQ(PRESParticipant_dispatchTypeLookupSample(p, PRES_TYPE_LOOKUP_REQUEST_CHANNEL, &request, bytes, worker_),
              1);
    ASSERT_EQ(channels_.replies.size(), 1u) << "a getTypes request is answered";
    EXPECT_EQ(channels_.replies[0].relatedSequenceNumber.low, 5u);
    EXPECT_EQ(channels_.replies[0].remoteExceptionCode, PRES_TYPE_LOOKUP_REMOTE_EX_OK);

    EXPECT_EQ(PRESParticipant_dispatchTypeLookupSample(p, "DDSServiceRequest", &request, bytes, worker_), 0);
    EXPECT_TRUE(logtest::logged("DDSServiceRequest sample")) << logtest::allLogged();
    EXPECT_EQ(channels_.replies.size(), 1u);
}

TEST_F(ParticipantTypeLookupTest, requestsLeaveTheListWhenTheirRemoteParticipantGoesOrTheirTypeIsResolved)
{
    PRESParticipant *p = build(nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(PRESParticipant_enableTypeLookupService(p, &channels_.channels, worker_), 1);
    PRESPsTypeLookupService *service = PRESParticipant_getTypeLookupService(p);
    VRAKWeakReference complete, minimal;
    announce(p, &complete, &minimal);
    const MIGRtpsGuid remoteWriter = {kRemote.hostId, kRemote.appId, kRemote.instanceId, 0x102u};

    /* The remote participant goes. */
    ASSERT_EQ(PRESPsTypeLookupService_requestRemoteTypeObjectV2(service, &complete, &remoteWriter, worker_), 1);
    EXPECT_EQ(PRESParticipant_getTypeLookupOutstandingRequestCountTestOnly(p), 2);
    EXPECT_EQ(PRESParticipant_findTypeLookupRequestTestOnly(p, 0x05aafb31, &kRemote, &holder_->complete.typeIdentifier,
                                                            nullptr),
              1);
    EXPECT_EQ(PRESParticipant_removeTypeLookupRequestsOfRemoteParticipant(p, &kRemote, worker_), 2);
    EXPECT_EQ(PRESParticipant_getTypeLookupOutstandingRequestCountTestOnly(p), 0);

    /* The type becomes resolved (here by a local registration of it): the
     * service is told and the type's requests go. */
    ASSERT_EQ(PRESPsTypeLookupService_requestRemoteTypeObjectV2(service, &complete, &remoteWriter, worker_), 1);
    EXPECT_EQ(PRESParticipant_getTypeLookupOutstandingRequestCountTestOnly(p), 2);
    VRAKWeakReference localComplete, localMinimal;
    ASSERT_EQ(
        PRESParticipant_assertTypeObjectV2(&p->typeObjectV2Table, &localComplete, &localMinimal, holder_, worker_), 1);
    ASSERT_FALSE(channels_.resolved.empty());
    bool completeResolved = false;
    for (const auto &id : channels_.resolved) {
        completeResolved = completeResolved || id._d == DDS_XTypes_EK_COMPLETE;
    }
    EXPECT_TRUE(completeResolved);
    EXPECT_EQ(PRESParticipant_getTypeLookupOutstandingRequestCountTestOnly(p), 0);
}

} // namespace
