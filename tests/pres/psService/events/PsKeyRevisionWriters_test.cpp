/* The key-revision slots over the local writers. */
#include <gtest/gtest.h>

#include "pres/psService/PsLocalEndpointFixture.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"

namespace {

class KeyRevisionWritersTest : public LocalEndpointTest {};

TEST_F(KeyRevisionWritersTest, withoutWritersBothSlotsSucceed)
{
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    const PRESService &table = *participant_->service;
    EXPECT_EQ(1, table.retransformSamples(service_, 3, worker_));
    EXPECT_EQ(1, table.storeKeyRevisionCryptoTokens(service_, worker_));
}

TEST_F(KeyRevisionWritersTest, everyAliveWriterIsVisitedAndADestroyedOneSkipped)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(1, PRESPsService_retransformSamples(service_, 1, worker_)) << logtest::allLogged();
    EXPECT_EQ(1, PRESPsService_storeKeyRevisionCryptoTokens(service_, worker_)) << logtest::allLogged();
    /* A writer being destroyed keeps its samples as they are. */
    writerRow()->entity->state = 2;
    EXPECT_EQ(1, PRESPsService_retransformSamples(service_, 1, worker_));
    writerRow()->entity->state = PRES_PS_ENTITY_STATE_ENABLED;
}

/* Creating a reliable writer that protects its payload or key tells the
 * participant to keep more key revisions; other writers do not. */
struct ProtectedWriterCase {
    uint32_t mask;
    int32_t reliability;
    int32_t flagged;
};

class ProtectedReliableWriterTest : public LocalEndpointTest,
                                    public ::testing::WithParamInterface<ProtectedWriterCase> {};

TEST_P(ProtectedReliableWriterTest, setsTheParticipantsFlagOnCreation)
{
    const ProtectedWriterCase &c = GetParam();
    useProperties();
    writerProperty_.endpointSecurityAttributes.endpointMask = c.mask;
    writerProperty_.parameter.common.reliabilityQosPolicy.kind = c.reliability;
    participant_->hasProtectedReliableWriter = 0;
    ASSERT_NO_FATAL_FAILURE(start(true, false));
    EXPECT_EQ(participant_->hasProtectedReliableWriter, c.flagged) << std::hex << c.mask;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProtectedReliableWriterTest,
    ::testing::Values(ProtectedWriterCase{0x80000010u, PRES_PS_RELIABILITY_RELIABLE, 1},   /* payload */
                      ProtectedWriterCase{0x80000020u, PRES_PS_RELIABILITY_RELIABLE, 1},   /* key */
                      ProtectedWriterCase{0x80000010u, 1, 0},                              /* best effort */
                      ProtectedWriterCase{0x00000030u, PRES_PS_RELIABILITY_RELIABLE, 0},   /* mask not valid */
                      ProtectedWriterCase{0x80000003u, PRES_PS_RELIABILITY_RELIABLE, 0})); /* submessage only */

} // namespace
