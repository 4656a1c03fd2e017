/* Destination and entry-port routes. */
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>

#include "netio/configurator/Configurator.h"
#include "netio/configurator/ConfiguratorTestSupport.h"

namespace {

using cfgtest::addressOf;
using cfgtest::allLogged;
using cfgtest::countLogged;
using cfgtest::Route;
using faketransport::Fake;

using cfgtest::DESTINATION;
using cfgtest::ENTRYPORT;

// Checks how routes get into the destination and entry-port tables, how they are removed and which
// plug-ins they select. A test installs a plug-in, keeps the weak reference it gets and passes
// that to the route calls; routes() then copies the table for comparison. Selection is tested in
// two ways: matches() walks a table for a locator with its alias list, and
// isAddressAllowedByRoutingTable asks about one address of one plug-in. A route matches when the
// address agrees with the route's address in all bits set in its mask, and a match walk also
// compares the transport class and the aliases.
class ConfiguratorRoutingTest : public cfgtest::ConfiguratorFixture {
protected:
    // Builds the subject of a match: class, address, port and alias list. The struct is zeroed
    // before the locator is initialized, so fields not named here have a known value. aliases is
    // copied with strcpy and has to fit into the list's buffer.
    ORXNetioLocatorInfo info(int32_t kind, const char *address, const char *aliases)
    {
        ORXNetioLocatorInfo i;
        memset(&i, 0, sizeof(i));
        ORXNetioLocator_initialize(&i.locator);
        i.locator.kind = kind;
        const std::vector<uint8_t> a = addressOf(address);
        memcpy(i.locator.address, a.data(), 16);
        i.locator.port = 7400;
        strcpy(i.aliasList.value, aliases);
        return i;
    }

    /* The plug-ins that serve a locator info, through a match walk. */
    std::vector<VRAKWeakReference> matches(const char *table, const ORXNetioLocatorInfo &i)
    {
        // startMatch records the cursors it opens in this array and their number in count. routing
        // and plugins serve the walk, while the array serves the clean-up.
        VRAKCursor *cursors[2] = {nullptr, nullptr};
        int32_t count = 0;
        VRAKCursor *routing = nullptr, *plugins = nullptr;
        std::vector<VRAKWeakReference> all;
        // The clean-up loop stands outside this condition, so cursors that a failing startMatch
        // has already counted are finished too.
        if (ORXNetioConfigurator_startMatch(configurator_, &routing, &plugins, cursors, &count, table, worker_)) {
            VRAKWeakReference wr;
            // Each step gives the plug-in of the next route that fits. The reference is
            // overwritten by the next step and is therefore stored by value at once.
            while (ORXNetioConfigurator_gotoNextMatch(&wr, &i, routing, plugins)) {
                all.push_back(wr);
            }
        }
        for (int32_t k = 0; k < count; ++k) {
            VRAKCursor_finish(cursors[k]);
        }
        return all;
    }
};

// Two references count as the same plug-in when manager and slot agree; nothing else in them is
// compared.
bool sameSlot(const VRAKWeakReference &a, const VRAKWeakReference &b)
{
    return a.manager == b.manager && a.slot == b.slot;
}

TEST_F(ConfiguratorRoutingTest, DefaultRoutesOfAUdpv4PluginHaveKeyZeroAndTheIpv4Mask)
{
    Fake *f = fake(1, "udpv4");
    const VRAKWeakReference wr = install(f, "");
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1) << allLogged();
    // addDefaultRoutes writes one route per plug-in to each of the two tables, and each table
    // numbers its own keys from 0.
    for (int table : {DESTINATION, ENTRYPORT}) {
        const std::vector<Route> r = routes(table);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].key, 0u);
        EXPECT_EQ(r[0].record.serviceTransportClass, 1);
        for (int i = 0; i < 16; ++i) {
            // 0xFF bytes must agree with the route's address and 0x00 bytes are open. The first
            // twelve bytes therefore have to be zero and the last four may hold any IPv4 address.
            EXPECT_EQ(r[0].record.serviceAddressRange.mask[i], i < 12 ? 0xFF : 0x00) << i;
            EXPECT_EQ(r[0].record.serviceAddressRange.address[i], 0) << i;
        }
        EXPECT_TRUE(sameSlot(r[0].record.pluginWR, wr));
    }
    EXPECT_EQ(configurator_->nextDestinationRouteKey, 1u);
    EXPECT_EQ(configurator_->nextEntryportRouteKey, 1u);

    /* Every IPv4 locator of class 1 matches. */
    for (const char *a : {"10.0.0.1", "192.168.1.9", "239.255.0.1", "0.0.0.0"}) {
        EXPECT_EQ(matches(ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME, info(1, a, "")).size(), 1u) << a;
        EXPECT_EQ(
            ORXNetioConfigurator_isAddressAllowedByRoutingTable(
                configurator_, ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME, &wr, addressOf(a).data(), worker_),
            1);
    }
    // fe80::1 has FE in byte 0, where the mask demands 0.
    EXPECT_TRUE(matches(ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME, info(1, "fe80::1", "")).empty());
    EXPECT_TRUE(matches(ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME, info(2, "10.0.0.1", "")).empty())
        << "another class";

    /* Twice: nothing more. */
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
    EXPECT_EQ(routes(DESTINATION).size(), 1u);
    EXPECT_EQ(routes(ENTRYPORT).size(), 1u);
}

TEST_F(ConfiguratorRoutingTest, UserRoutesSurviveRemovingTheDefaultOnes)
{
    Fake *f = fake(1, "udpv4");
    const VRAKWeakReference wr = install(f, "");
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
    ORXNetioAddressFilter user;
    ORXNetioAddressFilter_from(&user, addressOf("10.0.0.0").data(), 8);
    // The fourth-from-last kind of detail to watch is the flag after the reference: 1 means that
    // the class passed in, 99, is stored as it is, even though the plug-in is of class 1.
    ASSERT_EQ(ORXNetioConfigurator_addDestinationRoute(configurator_, 99, &user, &wr, 1, worker_), 1);
    ASSERT_EQ(ORXNetioConfigurator_addEntryportRoute(configurator_, &user, &wr, worker_), 1);
    std::vector<Route> r = routes(DESTINATION);
    ASSERT_EQ(r.size(), 2u);
    // The walk returns the default route with key 0 first and this one second.
    EXPECT_EQ(r[1].key, 1u);
    EXPECT_EQ(r[1].record.serviceTransportClass, 99) << "the class given";
    EXPECT_EQ(routes(ENTRYPORT)[1].record.serviceTransportClass, 1) << "entry ports: the plug-in's";

    // Removes the routes with key 0 from both tables and leaves the user's routes, although these
    // refer to the same plug-in.
    ASSERT_EQ(ORXNetioConfigurator_removeDefaultRoutes(configurator_, worker_), 1);
    r = routes(DESTINATION);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].key, 1u);
    EXPECT_EQ(routes(ENTRYPORT).size(), 1u);

    // Goes by the plug-in reference and by neither range nor class, so the route stored under
    // class 99 is removed as well.
    ASSERT_EQ(ORXNetioConfigurator_removeDestinationRoutes(configurator_, &wr, worker_), 1);
    EXPECT_TRUE(routes(DESTINATION).empty());
    ASSERT_EQ(ORXNetioConfigurator_removeEntryportRoutes(configurator_, &wr, worker_), 1);
    EXPECT_TRUE(routes(ENTRYPORT).empty());

    /* Keys go on from where they were: a removed key is not reused. */
    ASSERT_EQ(ORXNetioConfigurator_addDestinationRoute(configurator_, 0, nullptr, &wr, 0, worker_), 1);
    r = routes(DESTINATION);
    ASSERT_EQ(r.size(), 1u);
    // Keys 0 and 1 were given out before, so the next is 2 although the table was empty.
    EXPECT_EQ(r[0].key, 2u);
    EXPECT_EQ(r[0].record.serviceTransportClass, 1) << "no class given: the plug-in's";
}

TEST_F(ConfiguratorRoutingTest, AliasListsDecideWhichPluginServesALocator)
{
    Fake *lan = fake(1, "udpv4");
    Fake *wan = fake(1, "udpv4");
    const VRAKWeakReference lanWR = install(lan, "lan");
    const VRAKWeakReference wanWR = install(wan, "wan", "0.0.0.0");
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
    const char *table = ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME;
    std::vector<VRAKWeakReference> m = matches(table, info(1, "10.0.0.1", "wan"));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(sameSlot(m[0], wanWR)) << "udpv4,lan does not serve wan although its route passes";
    m = matches(table, info(1, "10.0.0.1", ""));
    EXPECT_EQ(m.size(), 2u) << "no alias: every plug-in with a matching route";
    // The class name counts as an alias of each plug-in of that class, so "udpv4" selects both.
    m = matches(table, info(1, "10.0.0.1", "udpv4"));
    EXPECT_EQ(m.size(), 2u);
    EXPECT_TRUE(matches(table, info(1, "10.0.0.1", "shmem")).empty());

    /* Two matching routes of one plug-in: reported twice. */
    ASSERT_EQ(ORXNetioConfigurator_addDestinationRoute(configurator_, 1, nullptr, &lanWR, 1, worker_), 1);
    m = matches(table, info(1, "10.0.0.1", "lan"));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_TRUE(sameSlot(m[0], lanWR));
    EXPECT_TRUE(sameSlot(m[1], lanWR));
}

TEST_F(ConfiguratorRoutingTest, MatchingRefusesAThirdTable)
{
    VRAKCursor *cursors[2];
    int32_t count = 0;
    VRAKCursor *routing = nullptr, *plugins = nullptr;
    EXPECT_EQ(ORXNetioConfigurator_startMatch(configurator_, &routing, &plugins, cursors, &count,
                                              ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME, worker_),
              0);
    // The cursors above are not initialised, so a refused call must leave count at 0; otherwise a
    // caller's clean-up loop would finish garbage pointers.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(countLogged("routingTableIn must be either "
                          "ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME or "
                          "ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME"),
              1);
    EXPECT_EQ(ORXNetioConfigurator_startMatch(configurator_, &routing, &plugins, cursors, &count, "other", worker_), 0);
    // The table name is refused before the null reference and the null address matter.
    EXPECT_EQ(ORXNetioConfigurator_isAddressAllowedByRoutingTable(configurator_, "other", nullptr, nullptr, worker_),
              0);
}

TEST_F(ConfiguratorRoutingTest, FiltersOfOtherBitCountsAndNetworkAddresses)
{
    /* A shared-memory-like transport: the first 96 bits are the transport's
     * own (negative count), the last 32 the network part. */
    Fake *f = fake(0x1000000, "shmem", {}, -96);
    // The last four bytes of this network address are 01 02 03 04; they become the fixed part of
    // the route.
    const VRAKWeakReference wr = install(f, "", "::102:304");
    // The null filter is derived from the plug-in's bit count. With -96 the mask is the mirror
    // image of the UDPv4 one: twelve open bytes, then four that must agree.
    ASSERT_EQ(ORXNetioConfigurator_addEntryportRoute(configurator_, nullptr, &wr, worker_), 1);
    const Route r = routes(ENTRYPORT).at(0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(r.record.serviceAddressRange.mask[i], i < 12 ? 0x00 : 0xFF) << i;
    }
    // fe80::102:304 passes because its leading bytes are not compared and it ends in 01 02 03 04.
    // The next address ends in 05 and fails on that last byte.
    EXPECT_EQ(ORXNetioConfigurator_isAddressAllowedByRoutingTable(configurator_,
                                                                  ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME,
                                                                  &wr, addressOf("fe80::102:304").data(), worker_),
              1);
    EXPECT_EQ(ORXNetioConfigurator_isAddressAllowedByRoutingTable(configurator_,
                                                                  ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME,
                                                                  &wr, addressOf("fe80::102:305").data(), worker_),
              0);
    EXPECT_EQ(ORXNetioConfigurator_isAddressAllowedByRoutingTable(configurator_,
                                                                  ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME,
                                                                  &wr, addressOf("fe80::102:304").data(), worker_),
              0)
        << "no destination route";
}

TEST_F(ConfiguratorRoutingTest, RoutesOfAReferenceThatDoesNotResolve)
{
    Fake *f = fake(1, "udpv4");
    VRAKWeakReference wr = install(f, "");
    // From here on wr names a plug-in that is no longer installed, which is the state the calls
    // below are tested in.
    ASSERT_EQ(ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &wr, worker_), 1);
    logtest::captured().clear();
    // Two messages are expected from this one call: one about the failed lookup of the plug-in and
    // one about the handle.
    EXPECT_EQ(ORXNetioConfigurator_addDestinationRoute(configurator_, 1, nullptr, &wr, 1, worker_), 0);
    EXPECT_EQ(countLogged("could not retrieve an installed plugin instance"), 1) << allLogged();
    EXPECT_EQ(countLogged("invalid pluginHandleIn"), 1);
    // A null filter has to be computed from the plug-in's properties, which cannot be had once the
    // reference fails to resolve.
    EXPECT_EQ(ORXNetioConfigurator_removeDestinationRoutesX(configurator_, &wr, nullptr, nullptr, 0, worker_), 0)
        << "the default filter needs the plug-in";
    // Needs nothing but the reference to compare with, so it succeeds after the plug-in is gone,
    // even with no route to remove.
    EXPECT_EQ(ORXNetioConfigurator_removeDestinationRoutes(configurator_, &wr, worker_), 1)
        << "removing every route does not";
}

TEST_F(ConfiguratorRoutingTest, AStaleRouteEndsAMatch)
{
    Fake *f = fake(1, "udpv4");
    VRAKWeakReference wr = install(f, "");
    ASSERT_EQ(ORXNetioConfigurator_addDestinationRoute(configurator_, 1, nullptr, &wr, 1, worker_), 1);
    // Uninstalling leaves the route in the table. The match walk below comes upon it, cannot
    // resolve its reference, logs that and ends with no result.
    ASSERT_EQ(ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &wr, worker_), 1);
    logtest::captured().clear();
    EXPECT_TRUE(matches(ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME, info(1, "10.0.0.1", "")).empty());
    EXPECT_EQ(countLogged("invalid routingRecordEntry"), 1) << allLogged();
}

TEST_F(ConfiguratorRoutingTest, RoutePrint)
{
    Fake *f = fake(1, "udpv4");
    VRAKWeakReference wr = install(f, "");
    ASSERT_EQ(ORXNetioConfigurator_addDestinationRoute(configurator_, 1, nullptr, &wr, 1, worker_), 1);
    const Route r = routes(DESTINATION).at(0);
    // Drops what installing and adding the route may have logged, so the text examined below comes
    // from the print alone.
    logtest::captured().clear();
    ORXNetioConfiguratorRoutingTableRecordRO_print(&r.record, "route", 1);
    const std::string text = allLogged();
    // Each fragment is searched from the start of the text, so this proves that the parts are
    // present but not their order. The values of address, mask and reference are left unchecked.
    for (const char *part :
         {"route: \n", "serviceTransportClass: 1\n", "serviceAddressRange:\n", "address: ", "mask: ", "pluginWR: ("}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
}

} // namespace
