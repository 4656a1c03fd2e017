// What the locator ping tests on real sockets share: enabling the channel's
// endpoints (and its periodic events) without the report side's service
// request writer, ping passes and destination hand-over under the channel's
// area, and the stamps of the participant's locator ping records.
#ifndef tests_pres_locatorPing_LocatorPingWireSupport_h
#define tests_pres_locatorPing_LocatorPingWireSupport_h

#include <gtest/gtest.h>

#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/locatorPing/LocatorPingChannel_impl.h"
#include "pres/locatorPing/LocatorPingEndpoints.h"
#include "pres/participant/LocatorTable.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "support/LogFixture.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace pingwire {

/* What the channel's enable does with its endpoints and events; the
 * report side (forwarder, service request writer) is the caller's. */
inline void enableEndpoints(PRESPsService *service, PRESLocatorPingChannel *channel, bool events, VRAKWorker *worker)
{
    ASSERT_EQ(PRESPsService_enableGroup(service, nullptr, channel->readerGroup, worker), 1);
    ASSERT_EQ(PRESPsService_enableGroup(service, nullptr, channel->writerGroup, worker), 1);
    ASSERT_EQ(PRESLocatorPingReader_enable(channel->reader, worker), 1) << logtest::allLogged();
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker, nullptr, channel->writerGroupEa));
    EXPECT_EQ(PRESLocatorPingWriter_enable(channel->writer, &channel->destinations, worker), 1) << logtest::allLogged();
    ++channel->epoch;
    channel->enabled = 1;
    if (events) {
        using zeph::pres::detail::locatorPingPost;
        EXPECT_TRUE(locatorPingPost(channel, &channel->pingListener, channel->property.pingPeriod, channel->epoch,
                                    "ENABLE LOCATOR PING"));
        EXPECT_TRUE(locatorPingPost(channel, &channel->checkListener, channel->property.checkPeriod, channel->epoch,
                                    "ENABLE LOCATOR PING"));
    }
    ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker, nullptr, channel->writerGroupEa));
}

/* Under the channel's area: the latest destination update has acted. */
inline bool writerHasTheDestinations(PRESLocatorPingChannel *channel, VRAKWorker *worker)
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, channel->writerGroupEa)) return false;
    const bool applied = channel->appliedDestinationsEpoch == channel->destinationsEpoch;
    (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, channel->writerGroupEa);
    return applied;
}

inline int32_t pingPass(PRESLocatorPingChannel *channel, VRAKWorker *worker)
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, channel->writerGroupEa)) return 0;
    const int32_t ok = PRESLocatorPingChannel_pingRemoteLocators(channel, worker);
    (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, channel->writerGroupEa);
    return ok;
}

/* The stamp of prefix's record of the local locator port; seconds -1 when
 * there is none. */
inline ORXNtpTime stampOf(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, uint32_t port,
                          VRAKWorker *worker)
{
    ORXNtpTime stamp = {-1, 0};
    PRESLocatorPingIterator it{};
    if (!PRESLocatorParticipantTable_getIterator(participant, &it, worker)) return stamp;
    while (PRESLocatorParticipantTable_getNextLocatorPing(&it)) {
        if (it.key->prefix.hostId == prefix.hostId && it.readWrite->locator.port == port) {
            stamp = it.readWrite->timestamp;
        }
    }
    VRAKCursor_finish(it.cursor);
    return stamp;
}

/* Moves every record of prefix's last stamp back by seconds. */
inline void ageRecords(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, int64_t seconds,
                       VRAKWorker *worker)
{
    PRESLocatorPingIterator it{};
    ASSERT_EQ(PRESLocatorParticipantTable_getIterator(participant, &it, worker), 1);
    while (PRESLocatorParticipantTable_getNextLocatorPing(&it)) {
        if (it.key->prefix.hostId == prefix.hostId) it.readWrite->timestamp.sec -= seconds;
    }
    VRAKCursor_finish(it.cursor);
}

} // namespace pingwire

#endif
