/* The service request channel's lifecycle on one participant: what enable
 * announces, that its writer is the one the participant finds by GUID
 * (the locator ping channel looks it up so), and shutdown repeated. */
#include <gtest/gtest.h>

#include "pres/participant/ParticipantLookup.h"
#include "pres/EnabledPsServiceFixture.h"
#include "pres/psService/PsServiceFixture.h"
#include "pres/serviceRequest/ServiceRequestChannel.h"
#include "support/LogFixture.h"

namespace {

// Takes one service request channel through new, enable, shutdown and delete on the participant
// that the base fixture sets up. The test keeps the channel in channel_, so TearDown can still end
// it when an assertion stops the test halfway. TearDown shuts the channel down before the base
// fixture goes and deletes it only afterwards.
class ServiceRequestChannelTest : public EnabledPsServiceTest {
protected:
    void TearDown() override
    {
        // After a test that ran to its end this is a third shutdown, and it must still return 1.
        if (channel_ != nullptr) {
            EXPECT_EQ(PRESServiceRequestChannel_shutdown(channel_, worker_), 1);
        }
        EnabledPsServiceTest::TearDown();
        PRESServiceRequestChannel_delete(channel_, nullptr);
    }
    PRESServiceRequestChannel *channel_ = nullptr;
};

TEST_F(ServiceRequestChannelTest, enableAnnouncesThePairAndTheWriterIsFoundByItsGuidShutdownMayRepeat)
{
    const uint32_t pair = PRES_SERVICE_REQUEST_CHANNEL_VENDOR_WRITER | PRES_SERVICE_REQUEST_CHANNEL_VENDOR_READER;
    // Both bits are cleared first, so that finding them set later can only come from enable.
    participant_->property.vendorBuiltinEndpointMask &= ~pair;
    EXPECT_EQ(PRESServiceRequestChannel_isWanted(participant_), 0);
    channel_ = PRESServiceRequestChannel_new(participant_, participantEa_, worker_);
    ASSERT_NE(channel_, nullptr) << logtest::allLogged();
    EXPECT_EQ(participant_->property.vendorBuiltinEndpointMask & pair, 0u) << "announced only once enabled";
    ASSERT_EQ(PRESServiceRequestChannel_enable(channel_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(PRESServiceRequestChannel_isWanted(participant_), 1);

    // Built from the participant's own prefix and the fixed writer object id, not read from the
    // channel, so the lookup is checked independently.
    const MIGRtpsGuid writer = {participantGuid_.hostId, participantGuid_.appId, participantGuid_.instanceId,
                                PRES_SERVICE_REQUEST_CHANNEL_WRITER_OID};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_lookupEntity(participant_, &reason, &writer, worker_), (void *)channel_->writer);

    EXPECT_EQ(PRESServiceRequestChannel_shutdown(channel_, worker_), 1) << logtest::allLogged();
    // Shutdown clears the pointers but leaves the channel itself allocated until TearDown deletes
    // it.
    EXPECT_EQ(channel_->writer, nullptr);
    EXPECT_EQ(channel_->reader, nullptr);
    EXPECT_EQ(PRESServiceRequestChannel_shutdown(channel_, worker_), 1) << "a repeated shutdown has nothing left";
    EXPECT_EQ(PRESParticipant_lookupEntity(participant_, &reason, &writer, worker_), nullptr);
}

} // namespace
