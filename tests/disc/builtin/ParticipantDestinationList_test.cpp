/* Whether announced participant data names an initial peer of a
 * destination list: a real list on a real configurator, peers asserted as
 * initial peers or as plain destinations, the data's two metatraffic lists. */
#include <gtest/gtest.h>

#include <cstring>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "netio/configurator/ConfiguratorTestSupport.h"
#include "netio/destinationList/DestinationList.h"

namespace {

constexpr int32_t kPdlUdpv4 = 1;

// The list is built on the configurator that the base fixture sets up, so the base SetUp runs
// first and the base TearDown runs last. data_ starts zeroed, so both locator counts are 0 until a
// test sets them.
class ParticipantDestinationListTest : public cfgtest::ConfiguratorFixture {
protected:
    ORXNetioDestinationList list_{};
    PRESParticipantParameter data_{};

    void SetUp() override
    {
        cfgtest::ConfiguratorFixture::SetUp();
        ASSERT_EQ(ORXNetioDestinationList_init(&list_, configurator_, nullptr), 1);
    }
    void TearDown() override
    {
        ORXNetioDestinationList_finalize(&list_);
        cfgtest::ConfiguratorFixture::TearDown();
    }

    static ORXNetioLocator udp(const char *address, uint32_t port)
    {
        ORXNetioLocator l;
        ORXNetioLocator_initialize(&l);
        l.kind = kPdlUdpv4;
        l.port = port;
        memcpy(l.address, cfgtest::addressOf(address).data(), 16);
        return l;
    }
    // The flags decide whether the locator goes in as an initial peer or as a plain destination. A
    // failed ASSERT here leaves this helper and not the calling test, which then goes on to its
    // own expectation.
    void addPeer(const ORXNetioLocator &l, uint32_t flags)
    {
        int32_t changed = 0;
        ASSERT_EQ(ORXNetioDestinationList_assert(&list_, &changed, nullptr, &l, 1, 0, 0, flags, worker_), 1);
    }
    int32_t contains() { return PRESParticipantParameter_containsDestinationInList(&data_, &list_, worker_); }
};

TEST_F(ParticipantDestinationListTest, OnlyAnInitialPeerAmongEitherMetatrafficListCounts)
{
    data_.metatrafficUnicastLocators.count = 2;
    data_.metatrafficUnicastLocators.locators[0] = udp("10.0.0.1", 7410);
    data_.metatrafficUnicastLocators.locators[1] = udp("10.0.0.2", 7410);
    data_.metatrafficMulticastLocators.count = 1;
    data_.metatrafficMulticastLocators.locators[0] = udp("239.255.0.1", 7400);
    EXPECT_EQ(contains(), 0) << "an empty list holds no peer";

    addPeer(udp("10.0.0.2", 7410), 0);
    EXPECT_EQ(contains(), 0) << "a destination that is no initial peer does not count";
    addPeer(udp("10.0.0.2", 7411), ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER);
    EXPECT_EQ(contains(), 0) << "another port is another peer";

    // The same address and port were asserted before without the flag. This second assertion must
    // turn the answer from 0 to 1, so an earlier plain entry may not hide the initial peer.
    addPeer(udp("10.0.0.2", 7410), ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER);
    EXPECT_EQ(contains(), 1) << "the second unicast locator is an initial peer";

    data_.metatrafficUnicastLocators.count = 1;
    EXPECT_EQ(contains(), 0) << "only the locators the count covers are looked at";
    addPeer(udp("239.255.0.1", 7400), ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER);
    EXPECT_EQ(contains(), 1) << "a multicast initial peer counts as well";

    /* A count beyond the list's slots reads no further than the slots. */
    data_.metatrafficMulticastLocators.count = 1000;
    // With both counts at 1000 the lookup still has to find the peers in the real slots and return
    // 1, and it must do so without logging anything.
    data_.metatrafficUnicastLocators.count = 1000;
    EXPECT_EQ(contains(), 1);
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(ParticipantDestinationListTest, TheListsAreaIsLeftAfterTheLookup)
{
    data_.metatrafficUnicastLocators.count = 1;
    data_.metatrafficUnicastLocators.locators[0] = udp("10.0.0.1", 7410);
    addPeer(udp("10.0.0.1", 7410), ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER);
    EXPECT_EQ(contains(), 1);
    EXPECT_EQ(worker_->highestEa, nullptr) << "no area is still held";
}

} // namespace
