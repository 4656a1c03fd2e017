/* The matched-endpoint count of local endpoints by object id and the
 * registered-instance query, on a service with one writer and one reader. */
#include <gtest/gtest.h>

#include "PsLocalEndpointFixture.h"
#include "pres/psService/PsEndpointStatus.h"
#include "pres/psService/PsRemoteEndpointIteration.h"
#include "pres/psService/PsWriterStatus.h"

namespace {

class MatchedEndpointCountTest : public LocalEndpointTest {};

TEST_F(MatchedEndpointCountTest, theCountIsReadWithoutClearingTheApplicationsChanges)
{
    ASSERT_NO_FATAL_FAILURE(start());
    writerRow()->publicationMatchStatus.current_count = 2;
    writerRow()->publicationMatchStatus.current_count_change = 1;
    readerRow()->subscriptionMatchStatus.current_count = 3;
    readerRow()->subscriptionMatchStatus.total_count_change = 3;
    EXPECT_EQ(2u, PRESPsService_getMatchedEndpointCountByOid(service_, writer_->guid.objectId, worker_));
    EXPECT_EQ(3u, PRESPsService_getMatchedEndpointCountByOid(service_, reader_->guid.objectId, worker_));
    PRESPublicationMatchStatus pub{};
    ASSERT_EQ(1, PRESPsWriter_getPublicationMatchStatus(writer_, &pub, 0, worker_));
    EXPECT_EQ(1, pub.current_count_change) << "the count query left the change for the application";
    PRESSubscriptionMatchStatus sub{};
    ASSERT_EQ(1, PRESPsReader_getSubscriptionMatchStatus(reader_, &sub, 0, worker_));
    EXPECT_EQ(3, sub.total_count_change);

    /* A writer's object id is no reader: no instance is registered to it. */
    PRESInstanceHandle handle{};
    EXPECT_EQ(0, PRESPsService_isInstanceRegisteredToReader(service_, &handle, writer_->guid.objectId, worker_));
    EXPECT_EQ(0, PRESPsService_isInstanceRegisteredToReader(service_, &handle, reader_->guid.objectId, worker_))
        << "an unkeyed reader registers no instances";
}

} // namespace
