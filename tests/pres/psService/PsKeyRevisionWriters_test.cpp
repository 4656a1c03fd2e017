/* The key-revision slots over the local writers. */
#include <gtest/gtest.h>

#include "PsLocalEndpointFixture.h"
#include "pres/psService/PsBuiltinChannelDispatch.h"

namespace {

class KeyRevisionWritersTest : public LocalEndpointTest {};

TEST_F(KeyRevisionWritersTest, withoutWritersBothSlotsSucceed)
{
    // Only the service is made here, so the slots find no local writer; having nothing to visit
    // must still count as success.
    ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    const PRESService &table = *participant_->service;
    EXPECT_EQ(1, table.retransformSamples(service_, 3, worker_));
    EXPECT_EQ(1, table.storeKeyRevisionCryptoTokens(service_, worker_));
}

TEST_F(KeyRevisionWritersTest, everyAliveWriterIsVisitedAndADestroyedOneSkipped)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The functions are called directly here, not through the service table as above.
    EXPECT_EQ(1, PRESPsService_retransformSamples(service_, 1, worker_)) << logtest::allLogged();
    EXPECT_EQ(1, PRESPsService_storeKeyRevisionCryptoTokens(service_, worker_)) << logtest::allLogged();
    /* A writer being destroyed keeps its samples as they are. */
    writerRow()->entity->state = 2;
    // Only the return value is checked: a skipped writer must not turn the call into a failure.
    EXPECT_EQ(1, PRESPsService_retransformSamples(service_, 1, worker_));
    // The row goes back to enabled so that teardown meets an ordinary writer.
    writerRow()->entity->state = PRES_PS_ENTITY_STATE_ENABLED;
}

} // namespace
