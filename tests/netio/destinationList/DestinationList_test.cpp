/* Destination lists: reference counts, initial peers disabled and enabled
 * again by discovery, host names resolved late or moved, and the change list
 * an owner reads to add and remove sender destinations. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netio/configurator/ConfiguratorTestSupport.h"
#include "netio/common/LocatorInlineList.h"
#include "netio/destinationList/DestinationList.h"
#include "support/AllocFailureWalk.h"

namespace {

constexpr int32_t kUdpv4 = 1;
constexpr int32_t kWan = 0x1000001;
constexpr uint32_t kInitialPeer = ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER;

class DestinationListTest : public cfgtest::ConfiguratorFixture {
protected:
    void SetUp() override
    {
        cfgtest::ConfiguratorFixture::SetUp();
        ASSERT_EQ(ORXNetioDestinationList_init(&list_, configurator_, &listener_), 1);
    }
    void TearDown() override
    {
        ORXNetioDestinationList_finalize(&list_);
        for (ORXNetioLocator &l : owned_) ORXNetioLocator_finalize(&l);
        cfgtest::ConfiguratorFixture::TearDown();
    }

    /* A locator; the address "0" is all zero (a name not resolved). */
    ORXNetioLocator loc(const char *address, uint32_t port = 7400, const char *hostname = nullptr,
                        int32_t kind = kUdpv4)
    {
        ORXNetioLocator l;
        ORXNetioLocator_initialize(&l);
        l.kind = kind;
        l.port = port;
        if (strcmp(address, "0") != 0) memcpy(l.address, cfgtest::addressOf(address).data(), 16);
        if (hostname != nullptr) {
            ORXNetioLocator withName = l;
            withName.hostname = const_cast<char *>(hostname);
            EXPECT_EQ(ORXNetioLocator_copy(&l, &withName), 1); /* l owns a copy of the name */
            owned_.push_back(l);
        }
        return l;
    }

    int32_t assertOne(const ORXNetioLocator &l, uint32_t flags = 0, int32_t remoteParticipants = 0,
                      int32_t *hostNameAdded = nullptr)
    {
        return ORXNetioDestinationList_assert(&list_, &changed_, hostNameAdded, &l, 1, remoteParticipants, 0, flags,
                                              worker_);
    }
    int32_t removeOne(const ORXNetioLocator &l)
    {
        return ORXNetioDestinationList_removeOrDisable(&list_, &changed_, &l, 1, 0, 0, 0, worker_);
    }
    int32_t disableOne(const ORXNetioLocator &l)
    {
        return ORXNetioDestinationList_removeOrDisable(&list_, &changed_, &l, 1, 1, 0, 0, worker_);
    }

    static std::string text(const ORXNetioLocator &l)
    {
        char buffer[ORX_NETIO_LOCATOR_STRING_SIZE] = {0};
        ORXNetioLocator_toString(&l, nullptr, buffer, sizeof(buffer));
        return buffer;
    }
    /* The change list, oldest first, as "+text" (added or enabled) or
     * "-text"; emptied after. */
    std::vector<std::string> changes()
    {
        std::vector<std::string> all;
        for (VRAKInlineListNode *n = VRAKInlineList_getLast(&list_.changeList); n != nullptr;
             n = VRAKInlineListNode_getPrev(n)) {
            const ORXNetioLocator &l = ((ORXNetioLocatorInlineNode *)n)->locator;
            all.push_back((l.disabled ? "-" : "+") + text(l));
        }
        ORXNetioDestinationList_resetChangeList(&list_);
        return all;
    }
    /* The locator nodes as "text refCount/initialPeerRefCount/remoteParticipants[d]". */
    std::vector<std::string> nodes(bool hostNames = false)
    {
        std::vector<std::string> all;
        ORXNetioDestinationListNode *n = nullptr;
        EXPECT_EQ(ORXNetioDestinationList_startIteration(&list_, &n, hostNames, worker_), 1);
        for (; n != nullptr; n = (ORXNetioDestinationListNode *)n->node.next) {
            std::string s = (n->locator.hostname ? std::string(n->locator.hostname) + "=" : "") + text(n->locator) +
                            " " + std::to_string(n->refCount);
            if (!hostNames) {
                s += "/" + std::to_string(n->initialPeerRefCount) + "/" + std::to_string(n->remoteParticipantRefCount);
            }
            if (n->locator.disabled) s += " disabled";
            if (n->flags & ORX_NETIO_DESTINATION_LIST_FLAG_UNRESOLVED) s += " unresolved";
            all.push_back(s);
        }
        EXPECT_EQ(ORXNetioDestinationList_endIteration(&list_, worker_), 1);
        return all;
    }

    static int32_t countParticipants(void *param, int32_t *remoteOut, int32_t *extraOut, const ORXNetioLocator *,
                                     VRAKWorker *)
    {
        *remoteOut = *static_cast<int32_t *>(param);
        *extraOut = 0;
        return 1;
    }

    int32_t remoteParticipantsForListener_ = 0;
    ORXNetioDestinationListListener listener_{&remoteParticipantsForListener_, countParticipants};
    ORXNetioDestinationList list_{};
    std::vector<ORXNetioLocator> owned_;
    int32_t changed_ = -1;
};

TEST_F(DestinationListTest, ReferenceCountsAndChangeList)
{
    const ORXNetioLocator a = loc("10.0.0.1"), b = loc("10.0.0.2"), a2 = loc("10.0.0.1", 7401);
    ASSERT_EQ(assertOne(b), 1);
    ASSERT_EQ(assertOne(a), 1);
    EXPECT_EQ(changed_, 1);
    ASSERT_EQ(assertOne(a), 1);
    EXPECT_EQ(changed_, 0);
    ASSERT_EQ(assertOne(a2), 1);
    /* Sorted by address, then port; one node per locator. */
    EXPECT_EQ(nodes(), (std::vector<std::string>{"udpv4://10.0.0.1:7400 2/0/0", "udpv4://10.0.0.1:7401 1/0/0",
                                                 "udpv4://10.0.0.2:7400 1/0/0"}));
    EXPECT_EQ(changes(),
              (std::vector<std::string>{"+udpv4://10.0.0.2:7400", "+udpv4://10.0.0.1:7400", "+udpv4://10.0.0.1:7401"}));
    ASSERT_EQ(removeOne(a), 1);
    EXPECT_EQ(changed_, 0);
    ASSERT_EQ(removeOne(a), 1);
    EXPECT_EQ(changed_, 1);
    ASSERT_EQ(removeOne(a), 1); /* gone: nothing to do */
    EXPECT_EQ(changes(), (std::vector<std::string>{"-udpv4://10.0.0.1:7400"}));
    EXPECT_EQ(nodes().size(), 2u);
}

TEST_F(DestinationListTest, InitialPeersDisabledWhileDiscoveryHoldsThem)
{
    const ORXNetioLocator peer = loc("10.0.0.9");
    /* Created disabled: a remote participant already disables it and only
     * the initial-peer reference holds it. */
    ASSERT_EQ(assertOne(peer, kInitialPeer, 1), 1);
    EXPECT_EQ(changed_, 0);
    EXPECT_EQ(nodes(), (std::vector<std::string>{"udpv4://10.0.0.9:7400 1/1/1 disabled"}));
    EXPECT_TRUE(changes().empty());
    ORXNetioDestinationList_removeOrDisable(&list_, &changed_, &peer, 1, 0, 1, 1, worker_);
    ASSERT_TRUE(nodes().empty());

    /* An initial peer also held by discovery stays enabled when a remote
     * participant disables it; once the discovery reference goes, it is
     * disabled; enabling the discovery peer brings it back. */
    ASSERT_EQ(assertOne(peer, kInitialPeer), 1);
    ASSERT_EQ(assertOne(peer), 1);
    EXPECT_EQ(changes(), (std::vector<std::string>{"+udpv4://10.0.0.9:7400"}));
    ASSERT_EQ(disableOne(peer), 1);
    EXPECT_EQ(changed_, 0);
    EXPECT_EQ(nodes(), (std::vector<std::string>{"udpv4://10.0.0.9:7400 2/1/1"}));
    ASSERT_EQ(removeOne(peer), 1);
    EXPECT_EQ(changed_, 1);
    EXPECT_EQ(nodes(), (std::vector<std::string>{"udpv4://10.0.0.9:7400 1/1/1 disabled"}));
    ASSERT_EQ(ORXNetioDestinationList_enableDiscoveryPeer(&list_, &changed_, &peer, 1, worker_), 1);
    EXPECT_EQ(changed_, 1);
    EXPECT_EQ(changes(), (std::vector<std::string>{"-udpv4://10.0.0.9:7400", "+udpv4://10.0.0.9:7400"}));
    /* Asserting it without disabling participants also enables it. */
    ASSERT_EQ(disableOne(peer), 1);
    ASSERT_EQ(assertOne(peer, kInitialPeer), 1);
    EXPECT_EQ(changes(), (std::vector<std::string>{"-udpv4://10.0.0.9:7400", "+udpv4://10.0.0.9:7400"}));
}

TEST_F(DestinationListTest, NameResolvedLateCarriesItsReferences)
{
    int32_t hostNameAdded = 0;
    ASSERT_EQ(assertOne(loc("0", 7400, "peerhost"), kInitialPeer, 0, &hostNameAdded), 1);
    EXPECT_EQ(hostNameAdded, 1);
    EXPECT_EQ(changed_, 0);
    EXPECT_TRUE(nodes().empty());
    EXPECT_EQ(nodes(true), (std::vector<std::string>{"peerhost=udpv4://0.0.0.0:7400 1 unresolved"}));
    /* The same name with its address: not a mismatch; the name's reference
     * moves onto the new locator node. */
    logtest::clearCaptured();
    ASSERT_EQ(assertOne(loc("10.1.1.1", 7400, "peerhost"), kInitialPeer, 0, &hostNameAdded), 1) << logtest::allLogged();
    EXPECT_EQ(hostNameAdded, 0);
    EXPECT_EQ(nodes(), (std::vector<std::string>{"peerhost=udpv4://10.1.1.1:7400 2/2/0"}));
    EXPECT_EQ(nodes(true), (std::vector<std::string>{"peerhost=udpv4://10.1.1.1:7400 2"}));
    EXPECT_EQ(changes(), (std::vector<std::string>{"+udpv4://10.1.1.1:7400"}));

    /* A resolved name asserted with another address is refused and logged;
     * the other locators of the call are still added. */
    const ORXNetioLocator both[2] = {loc("10.1.1.2", 7400, "peerhost"), loc("10.3.3.3")};
    logtest::clearCaptured();
    EXPECT_EQ(ORXNetioDestinationList_assert(&list_, &changed_, nullptr, both, 2, 0, 0, 0, worker_), 0);
    EXPECT_TRUE(logtest::logged("Failed to add locator with hostname \"peerhost\""));
    EXPECT_EQ(nodes().size(), 2u);

    /* Removing by name drops the name's references. */
    int32_t removed = 0, nameRemoved = 0;
    const ORXNetioLocator named = loc("0", 7400, "peerhost");
    ASSERT_EQ(ORXNetioDestinationList_removeName(&list_, &removed, &nameRemoved, &named, 1, 0, worker_), 1);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(nameRemoved, 0);
    EXPECT_EQ(nodes(true), (std::vector<std::string>{"peerhost=udpv4://10.1.1.1:7400 1"}));
    ASSERT_EQ(ORXNetioDestinationList_removeName(&list_, &removed, &nameRemoved, &named, 1, 1, worker_), 1);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(nameRemoved, 1);
    EXPECT_TRUE(nodes(true).empty());
    EXPECT_EQ(nodes(), (std::vector<std::string>{"udpv4://10.3.3.3:7400 1/0/0"}));
    EXPECT_EQ(list_.hostNameListEpoch, 1u);
}

TEST_F(DestinationListTest, UpdateMovesTheNameAndItsReferences)
{
    ASSERT_EQ(assertOne(loc("10.1.1.1", 7400, "peerhost"), kInitialPeer), 1);
    ASSERT_EQ(assertOne(loc("10.1.1.1", 7401, "peerhost"), kInitialPeer), 1);
    ASSERT_EQ(assertOne(loc("10.1.1.1", 7401, "peerhost"), kInitialPeer), 1);
    changes();
    /* To all zero: the old nodes go, the names stay unresolved. */
    int32_t changed = 0;
    const std::vector<uint8_t> zero(16, 0);
    ASSERT_EQ(ORXNetioDestinationList_update(&list_, &owned_[0], zero.data(), &changed, worker_), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(nodes().empty());
    EXPECT_EQ(nodes(true), (std::vector<std::string>{"peerhost=udpv4://0.0.0.0:7400 1 unresolved",
                                                     "peerhost=udpv4://0.0.0.0:7401 2 unresolved"}));
    EXPECT_EQ(changes(), (std::vector<std::string>{"-udpv4://10.1.1.1:7400", "-udpv4://10.1.1.1:7401"}));
    /* To a new address: every port of the name, with the name's counts and
     * the remote participants the listener reports. */
    remoteParticipantsForListener_ = 0;
    const std::vector<uint8_t> next = cfgtest::addressOf("10.2.2.2");
    ASSERT_EQ(ORXNetioDestinationList_update(&list_, &owned_[0], next.data(), &changed, worker_), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(nodes(), (std::vector<std::string>{"udpv4://10.2.2.2:7400 1/1/0", "udpv4://10.2.2.2:7401 2/2/0"}));
    EXPECT_EQ(nodes(true),
              (std::vector<std::string>{"peerhost=udpv4://10.2.2.2:7400 1", "peerhost=udpv4://10.2.2.2:7401 2"}));
    EXPECT_EQ(changes(), (std::vector<std::string>{"+udpv4://10.2.2.2:7400", "+udpv4://10.2.2.2:7401"}));
    /* A name not held changes nothing. */
    const ORXNetioLocator other = loc("0", 7400, "otherhost");
    ASSERT_EQ(ORXNetioDestinationList_update(&list_, &other, zero.data(), &changed, worker_), 1);
    EXPECT_EQ(changed, 0);

    /* A detaching removal leaves the names of that locator to be resolved
     * again; the next assertion with an address resolves them. */
    const ORXNetioLocator moved = loc("10.2.2.2", 7401);
    ASSERT_EQ(ORXNetioDestinationList_removeOrDisable(&list_, &changed, &moved, 1, 0, 0, 1, worker_), 1);
    EXPECT_EQ(nodes(), (std::vector<std::string>{"udpv4://10.2.2.2:7400 1/1/0"}));
    EXPECT_EQ(nodes(true), (std::vector<std::string>{"peerhost=udpv4://10.2.2.2:7400 1",
                                                     "peerhost=udpv4://10.2.2.2:7401 2 unresolved"}));
    ASSERT_EQ(assertOne(loc("10.4.4.4", 7401, "peerhost"), kInitialPeer), 1);
    EXPECT_EQ(nodes(),
              (std::vector<std::string>{"udpv4://10.2.2.2:7400 1/1/0", "peerhost=udpv4://10.4.4.4:7401 3/3/0"}));
}

TEST_F(DestinationListTest, WanInitialPeerIsFoundWhateverItsPort)
{
    faketransport::Config config;
    config.classId = kWan;
    config.className = "wan";
    config.wan = true;
    faketransport::Fake *f = faketransport::create(config);
    fakes_.push_back(f);
    install(f, "wan");
    ASSERT_EQ(assertOne(loc("10.5.5.5", 7400, nullptr, kWan), kInitialPeer), 1);
    ASSERT_EQ(assertOne(loc("10.5.5.6", 7400, nullptr, kWan)), 1); /* not an initial peer */
    ORXNetioDestinationListNode *head = nullptr;
    ASSERT_EQ(ORXNetioDestinationList_startIteration(&list_, &head, 0, worker_), 1);
    const ORXNetioLocator otherPort = loc("10.5.5.5", 9999, nullptr, kWan);
    const ORXNetioDestinationListNode *found =
        ORXNetioDestinationList_findEquivalentInitialPeerEA(&list_, &otherPort, 0, worker_);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->locator.port, 7400u);
    const ORXNetioLocator notPeer = loc("10.5.5.6", 1, nullptr, kWan);
    EXPECT_EQ(ORXNetioDestinationList_findEquivalentInitialPeerEA(&list_, &notPeer, 0, worker_), nullptr);
    /* The fake's equivalent address is the address itself: no different
     * address, no peer. */
    EXPECT_EQ(ORXNetioDestinationList_findEquivalentInitialPeerEA(&list_, &otherPort, 1, worker_), nullptr);
    /* Other kinds match only on the exact port. */
    const ORXNetioLocator v4 = loc("10.5.5.5", 9999);
    EXPECT_EQ(ORXNetioDestinationList_findEquivalentInitialPeerEA(&list_, &v4, 0, worker_), nullptr);
    ASSERT_EQ(ORXNetioDestinationList_endIteration(&list_, worker_), 1);
}

TEST_F(DestinationListTest, AllocationFailuresLeaveNothingBehind)
{
    ORXNetioDestinationList_finalize(&list_);
    const ORXNetioLocator named = loc("10.1.1.1", 7400, "peerhost");
    const allocwalk::Result r = allocwalk::walk([&] {
        ORXNetioDestinationList list{};
        if (!ORXNetioDestinationList_init(&list, configurator_, nullptr)) return false;
        int32_t changed = 0;
        const int32_t ok =
            ORXNetioDestinationList_assert(&list, &changed, nullptr, &named, 1, 0, 0, kInitialPeer, worker_);
        ORXNetioDestinationList_finalize(&list);
        return ok == 1;
    });
    EXPECT_TRUE(r.completed);
    ASSERT_EQ(ORXNetioDestinationList_init(&list_, configurator_, &listener_), 1);
}

} // namespace
