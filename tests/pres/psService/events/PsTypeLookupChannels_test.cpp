/* The service's side of the type lookup service on a real participant:
 * enabling it over the service's channels, the builtin channel dispatch,
 * the request events, and the requests that go with a remote
 * participant's last endpoint. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/participant/ParticipantTypeLookup.h"
#include "pres/topicType/TypeResolution.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/records/PsTypeLookupChannels.h"
#include "support/TypeCodeBuilder.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"
#include "support/TypeObjectV2Property.h"

namespace {

const MIGRtpsGuid TL_WRITER = {0x01010101, 0x02020202, 0x03030303, 0x00000102};
const MIGRtpsGuid TL_READER = {0x01010101, 0x02020202, 0x03030303, 0x00000207};

class TypeLookupChannelsTest : public RemoteEndpointTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()); }
    static void TearDownTestSuite() { ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(); }

    /* A participant with TypeObject v2 and the TypeLookup channels. */
    bool startWithTypeLookup()
    {
        testsupport::enableTypeObjectV2WithTypeLookup(participantProperty_);
        return start();
    }

    /* The complete type Outer { long a; } known by its identifier only. */
    bool announceType(VRAKWeakReference *complete)
    {
        ORXCdrTypeCode *tc = tcb::structType("Outer", 1);
        tcb::member(tc, 0, "a", tcb::c(ORXCdr_g_tc_long));
        ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc, nullptr);
        DDS_XTypes_TypeInformation info;
        bool ok = holder != nullptr && DDS_XTypes_TypeInformation_initialize(&info);
        if (ok) {
            VRAKWeakReference minimal = VRAK_WEAK_REFERENCE_INITIALIZER;
            ok = ORXXCdrTypeObjectV2_typeObjectToTypeInformation(holder, &info) &&
                 PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(
                     &participant_->typeObjectV2Table, complete, &minimal, &info.complete, &info.minimal, worker_) == 1;
            DDS_XTypes_TypeInformation_finalize(&info);
        }
        if (holder != nullptr) ORXXCdrTypeObjectV2_delete(holder);
        ORXXCdrTypeCode_destroyTypeCode(tc);
        return ok;
    }

    int32_t outstanding() { return PRESParticipant_getTypeLookupOutstandingRequestCountTestOnly(participant_); }
};

TEST_F(TypeLookupChannelsTest, theServiceEnablesTheTypeLookupServiceOnceAndOnlyWithTypeObjectV2)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_enableTypeLookupService(service_, nullptr, nullptr, worker_), 0);
    EXPECT_EQ(PRESParticipant_getTypeLookupService(participant_), nullptr);
    stopService();
    takeDown();

    ASSERT_TRUE(startWithTypeLookup()) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableTypeLookupService(service_, nullptr, nullptr, worker_), 1) << logtest::allLogged();
    const PRESPsTypeLookupService *lookup = PRESParticipant_getTypeLookupService(participant_);
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->ops, &service_->typeLookupChannels.ops);
    EXPECT_EQ(service_->typeLookupChannels.service, service_);
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_enableTypeLookupService(service_, nullptr, nullptr, worker_), 0);
    EXPECT_TRUE(logtest::logged("already enabled")) << logtest::allLogged();
    EXPECT_EQ(PRESParticipant_getTypeLookupService(participant_), lookup) << "the first channels stay";
}

TEST_F(TypeLookupChannelsTest, builtinChannelSamplesGoToTheirHandlerByChannel)
{
    ASSERT_TRUE(startWithTypeLookup()) << logtest::allLogged();
    const PRESService &table = *participant_->service;
    const uint8_t info[256] = {};
    int sample = 0;
    struct Case {
        const char *channel;
        int32_t result;
        PRESReturnCode_t reason;
        const char *logged;
    };
    const Case cases[] = {
        /* Not enabled yet: the TypeLookup channels are ignored. */
        {PRES_TYPE_LOOKUP_REQUEST_CHANNEL, 1, PRES_RETURN_OK, ""},
        {PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL, 1, PRES_RETURN_OK, ""},
        /* Kind 0 is no service request; a message without valid data is
         * not handled (PsBuiltinChannelDispatch_test has the routes). */
        {"DDSServiceRequest", 1, PRES_RETURN_OK, "Received unknown service request 0"},
        {"[ParticipantGenericMessage]", 1, PRES_RETURN_OK, ""},
        {"SomethingElse", 1, PRES_RETURN_OK, "unknown builtin channel topic name SomethingElse"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel);
        logtest::clearCaptured();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(table.dispatchBuiltinChannelSample(service_, &reason, c.channel, 0, nullptr, &sample, info, worker_),
                  c.result);
        EXPECT_EQ(reason, c.reason);
        if (c.logged[0] != '\0') {
            EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        }
    }
    EXPECT_EQ(
        PRESPsService_dispatchBuiltinChannelSample(service_, nullptr, nullptr, 0, nullptr, &sample, info, worker_), 0);

    /* Enabled: a sample the sample information says not to process is
     * answered with nothing (and no forwarder is asked). */
    ASSERT_EQ(PRESPsService_enableTypeLookupService(service_, nullptr, nullptr, worker_), 1);
    for (const char *channel : {PRES_TYPE_LOOKUP_REQUEST_CHANNEL, PRES_TYPE_LOOKUP_REPLY_CHANNEL}) {
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        EXPECT_EQ(
            PRESPsService_dispatchBuiltinChannelSample(service_, &reason, channel, 0, nullptr, &sample, info, worker_),
            1)
            << channel << logtest::allLogged();
    }
}

TEST_F(TypeLookupChannelsTest, aRequestedTypeGoesOutAsAnEventAndItsRequestsGoWithTheLastEndpoint)
{
    ASSERT_TRUE(startWithTypeLookup()) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_enableTypeLookupService(service_, nullptr, nullptr, worker_), 1);
    VRAKWeakReference complete = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(announceType(&complete)) << logtest::allLogged();
    Writer w;
    Reader r;
    ASSERT_EQ(assertEndpoint(TL_WRITER, &w.p), 1) << logtest::allLogged();
    ASSERT_EQ(assertEndpoint(TL_READER, &r.p), 1) << logtest::allLogged();

    const size_t before = recorder_.posts.size();
    ASSERT_EQ(PRESPsService_requestRemoteTypeObjectV2(service_, &complete, &TL_WRITER, worker_), 1)
        << logtest::allLogged();
    EXPECT_GT(outstanding(), 0);
    EXPECT_EQ(postsTo(PRES_PS_SERVICE_TYPE_LOOKUP_DEPENDENCIES_RECORD) +
                  postsTo(PRES_PS_SERVICE_TYPE_LOOKUP_TYPES_RECORD),
              recorder_.posts.size() - before)
        << "every request is an event of the two type lookup records";
    ASSERT_GT(recorder_.posts.size(), before);
    const Recorder::Post post = recorder_.posts.back();

    /* The requests stay while the remote participant has an endpoint. */
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &TL_WRITER, worker_), 1) << logtest::allLogged();
    const int32_t left = outstanding();
    EXPECT_GT(left, 0);
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &TL_READER, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(outstanding(), 0) << "gone with the last endpoint (" << left << " before)";

    /* The event runs the request step afterwards: its entry is gone, so
     * nothing is sent and the event is not re-armed. */
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &post.payload, sizeof(post.payload));
    ORXNtpTime newTime = {0, 0}, newSnooze = {0, 0};
    const ORXNtpTime zero = {0, 0};
    EXPECT_EQ(post.listener->onEvent(post.listener, &newTime, &newSnooze, &zero, &zero, &zero, &cookie, worker_), 0);
    EXPECT_EQ(outstanding(), 0);

    for (int i = 0; i < 4; ++i) cleanup();
}

} // namespace
