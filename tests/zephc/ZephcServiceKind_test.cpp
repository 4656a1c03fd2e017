/* What a participant announces of its service kind reaches its peers'
 * records, and a participant told to ignore a peer drops it with its
 * endpoints and refuses its later announcements (simple discovery on
 * loopback). */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/CoreGuid.h"
#include "zephc/Zephc.h"
#include "ZephcSixTopic.h"

namespace {

using namespace std::chrono_literals;

// Builds the same loopback setup for each participant, so that within a test only the domain and
// the announced service kind can differ between them.
zephc::ParticipantOptions discoveringOptions(int32_t domain, int32_t serviceKind)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.discovery = zephc::DiscoveryMode::Simple;
    options.initialPeers = {"127.0.0.1"};
    // With the multicast address cleared, the loopback entry in initialPeers is the only discovery
    // address set here.
    options.multicastAddress.clear();
    options.leaseSeconds = 3; /* announcements every second */
    options.serviceKind = serviceKind;
    return options;
}

// One participant with its topic, as a test sees it. The participant is owned here, while topic is
// a plain pointer obtained from it and not deleted here. knows() and serviceKindOf() dereference
// the participant on both sides, so start() must have succeeded on both first.
struct KindSide {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *topic = nullptr;

    bool start(const zephc::ParticipantOptions &options)
    {
        // The type is registered before the topic because createTopic refers to it by the name
        // "Six". A failed registration returns false with participant already set, so callers must
        // go by the result and not by the pointer.
        participant = zephc::Participant::create(options);
        if (participant == nullptr || !participant->registerType("Six", sixPlugin())) return false;
        topic = participant->createTopic("Squares", "Six");
        return topic != nullptr;
    }
    /* Whether the peer is a remote participant here. */
    bool knows(const KindSide &peer)
    {
        const MIGRtpsGuidPrefix prefix = zephc::toCore(peer.participant->guidPrefix());
        int32_t exists = 0;
        // Two answers are combined: the return value says whether the lookup worked, exists says
        // what it found. A failed lookup therefore reads as "not known".
        return PRESParticipant_remoteParticipantExists(participant->coreParticipant(), &exists, &prefix,
                                                       participant->worker()) == 1 &&
               exists == 1;
    }
    /* The service kind this participant keeps for the peer; -1 unknown. */
    int32_t serviceKindOf(const KindSide &peer)
    {
        const MIGRtpsGuidPrefix prefix = zephc::toCore(peer.participant->guidPrefix());
        int32_t kind = -1;
        // The lookup takes the participant's own prefix as well as a peer's. Failure gives -1 and
        // not 0, because 0 is a kind the tests really announce.
        if (PRESParticipant_getLocalOrRemoteParticipantServiceQosPolicyKind(participant->coreParticipant(), &kind,
                                                                            &prefix, participant->worker()) != 1) {
            return -1;
        }
        return kind;
    }
};

class ZephcServiceKind : public logtest::LogFixture {};

TEST_F(ZephcServiceKind, PeersKeepTheKindAParticipantAnnounces)
{
    const int32_t domain = testsupport::claimedDomain();
    KindSide application, collector;
    ASSERT_TRUE(application.start(discoveringOptions(domain, 0))) << logtest::allLogged();
    ASSERT_TRUE(collector.start(discoveringOptions(domain, zephc::SERVICE_KIND_COLLECTING))) << logtest::allLogged();
    // Discovery runs separately in each direction, so both sides must know each other before the
    // kinds are compared; a record still absent would give -1.
    ASSERT_TRUE(testsupport::pollUntil([&] { return application.knows(collector) && collector.knows(application); }))
        << logtest::allLogged();
    EXPECT_EQ(application.serviceKindOf(collector), zephc::SERVICE_KIND_COLLECTING);
    EXPECT_EQ(collector.serviceKindOf(application), 0);
    EXPECT_EQ(collector.serviceKindOf(collector), zephc::SERVICE_KIND_COLLECTING) << "its own";
}

TEST_F(ZephcServiceKind, AnIgnoredPeerGoesWithItsEndpointsAndStaysOut)
{
    const int32_t domain = testsupport::claimedDomain();
    KindSide pub, sub, other;
    ASSERT_TRUE(pub.start(discoveringOptions(domain, 0))) << logtest::allLogged();
    ASSERT_TRUE(sub.start(discoveringOptions(domain, 0))) << logtest::allLogged();
    ASSERT_TRUE(other.start(discoveringOptions(domain, 0))) << logtest::allLogged();
    zephc::Writer *writer = pub.participant->createWriter(pub.topic, reliableKeepAll());
    zephc::Reader *reader = sub.participant->createReader(sub.topic, reliableKeepAll());
    zephc::Reader *otherReader = other.participant->createReader(other.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_NE(otherReader, nullptr) << logtest::allLogged();
    // Two matches, one reader in sub and one in other, are the starting point for the later drop
    // to 1.
    ASSERT_TRUE(writer->waitForMatch(2, 20s)) << logtest::allLogged();

    /* Ignoring one that is not known yet is no failure. */
    EXPECT_TRUE(pub.participant->ignoreParticipant({0x01020304, 0x05060708, 0x090A0B0C}));
    ASSERT_TRUE(pub.participant->ignoreParticipant(sub.participant->guidPrefix())) << logtest::allLogged();
    EXPECT_TRUE(pub.participant->ignoreParticipant(sub.participant->guidPrefix())) << "a second time";
    // Only sub's reader should go, taking the count from 2 to 1. It is polled, so the drop need
    // not be visible as soon as ignoreParticipant returns.
    ASSERT_TRUE(testsupport::pollUntil([&] { return writer->publicationMatched().current == 1; }))
        << logtest::allLogged();
    EXPECT_FALSE(pub.knows(sub));
    /* Several announcements later the ignored one is still out, the other
     * still in. */
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(pub.knows(sub));
    // The control for the check above: other uses the same options and was not ignored, so its
    // presence shows that sub is absent because of the ignore and not because discovery stopped.
    EXPECT_TRUE(pub.knows(other));
    // Had a later announcement let sub back in and its reader matched again, this would be 2.
    EXPECT_EQ(writer->publicationMatched().current, 1);
}

} // namespace
