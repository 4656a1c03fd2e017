/* The configurator record and its installed plug-ins:
 * lifecycle, installing with aliases, the queries and the class ids. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "netio/configurator/Configurator.h"
#include "netio/configurator/ConfiguratorTestSupport.h"
#include "netio/configurator/ConfiguratorUtil.h"
#include "osapi/memory/Heap_impl.h"
#include "transport/shmem/Shmem.h"
#include "transport/udp/Udp.h"
#include "transport/udp/UdpProperty.h"
#include "vrak/string/String.h"

namespace {

using cfgtest::addressOf;
using cfgtest::allLogged;
using cfgtest::countLogged;
using faketransport::Fake;
using faketransport::plugin;

// Checks the configurator itself: its creation and staged shutdown, the records of installed
// plug-ins, and the queries that choose plug-ins by alias, class id or pointer. Fake transports
// supply chosen names, sizes and addresses, and real UDP and shared-memory transports stand in
// where a query needs their own data. A test installs plug-ins, calls one query and compares its
// result, its outputs and the captured log, which is cleared first where only later messages
// count. Weak references link an installation to its later removal, and a plug-in is deleted only
// after its record is gone.
constexpr int32_t SHMEM = ZEPH_TRANSPORT_CLASSID_SHMEM;

class ConfiguratorTest : public cfgtest::ConfiguratorFixture {};

TEST_F(ConfiguratorTest, CreatedWithTheDefaultPropertyAndThreeTables)
{
    ORXNetioConfiguratorProperty p;
    ORXNetioConfigurator_getProperty(configurator_, &p);
    EXPECT_EQ(p.installedPluginsAllocation.initial, 2);
    EXPECT_EQ(p.installedPluginsAllocation.maximal, -1);
    EXPECT_EQ(p.destinationRoutingAllocation.initial, 4);
    EXPECT_EQ(p.entryportRoutingAllocation.initial, 4);
    EXPECT_EQ(p.addressSeparator, '#');
    EXPECT_STREQ(p.locatorSeparator, "://");
    EXPECT_EQ(p.use510ClassIds, 0);
    EXPECT_EQ(configurator_->state, ORX_NETIO_CONFIGURATOR_STATE_RUNNING);
    // Counts the tables that are not yet finalised. It falls to 0 only when the database's
    // clean-up has run after a shutdown.
    EXPECT_EQ(configurator_->liveTableCount, 3);
    EXPECT_EQ(configurator_->nextDestinationRouteKey, 0u);
    EXPECT_EQ(configurator_->nextEntryportRouteKey, 0u);
    const char *names[] = {ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME,
                           ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME,
                           ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME};
    for (const char *name : names) {
        // The null output asks only whether a table of this name exists.
        EXPECT_EQ(VRAKDatabase_findTable(database_, nullptr, name, worker_), 1) << name;
    }
    ORXNetioConfiguratorConcurrency *c = ORXNetioConfigurator_getConcurrency(configurator_);
    // The three kinds of table could each have their own exclusive area; here all of them use the
    // fixture's one.
    EXPECT_EQ(c->tableEA, tableEa_);
    EXPECT_EQ(c->destinationEA, tableEa_);
    EXPECT_EQ(c->entryportEA, tableEa_);
}

TEST_F(ConfiguratorTest, SetPropertyCopiesOnlyTheLegacyClassIdSwitch)
{
    ORXNetioConfiguratorProperty p = ORX_NETIO_CONFIGURATOR_PROPERTY_DEFAULT;
    p.use510ClassIds = 1;
    // Differs from the '#' in use, as 99 differs from the initial size of 2. Both must be
    // unchanged when the property is read back, although the call reports success.
    p.addressSeparator = '@';
    p.installedPluginsAllocation.initial = 99;
    EXPECT_EQ(ORXNetioConfigurator_setProperty(configurator_, &p), 1);
    ORXNetioConfiguratorProperty now;
    ORXNetioConfigurator_getProperty(configurator_, &now);
    EXPECT_EQ(now.use510ClassIds, 1);
    EXPECT_EQ(now.addressSeparator, '#');
    EXPECT_EQ(now.installedPluginsAllocation.initial, 2);
}

TEST_F(ConfiguratorTest, ClassIdsFollowTheLegacySwitch)
{
    EXPECT_EQ(ORXNetioConfigurator_getShmemTransportClassId(configurator_), 0x1000000);
    EXPECT_EQ(ORXNetioConfigurator_getUdpv6TransportClassId(configurator_), 2);
    EXPECT_EQ(ORXNetioConfigurator_isUdpv6Transport(configurator_, 2), 1);
    EXPECT_EQ(ORXNetioConfigurator_isShmemTransport(configurator_, 0x1000000), 1);
    // The switch renumbers two transports: shared memory moves from 0x1000000 to 2, and UDPv6 from
    // 2 to 5. Id 2 therefore changes its meaning, and a fixed comparison with 2 would take one
    // transport for the other.
    configurator_->property.use510ClassIds = 1;
    EXPECT_EQ(ORXNetioConfigurator_isUdpv6Transport(configurator_, 5), 1);
    EXPECT_EQ(ORXNetioConfigurator_isUdpv6Transport(configurator_, 2), 0);
    EXPECT_EQ(ORXNetioConfigurator_getShmemTransportClassId(configurator_), 2);
    EXPECT_EQ(ORXNetioConfigurator_isShmemTransport(configurator_, 2), 1);
    EXPECT_EQ(ORXNetioConfigurator_isShmemTransport(configurator_, 0x1000000), 0);
    // UDPv4 and its WAN variant keep their ids while the switch is on.
    EXPECT_EQ(ORXNetioConfigurator_isUdpv4Transport(configurator_, 1), 1);
    EXPECT_EQ(ORXNetioConfigurator_isUdpv4Transport(configurator_, 2), 0);
    EXPECT_EQ(ORXNetioConfigurator_isUdpv4WanTransport(configurator_, 0x1000001), 1);
    EXPECT_EQ(ORXNetioConfigurator_isUdpv4WanTransport(configurator_, 1), 0);
}

TEST_F(ConfiguratorTest, DeleteBeforeTheTablesAreFinalisedIsRefused)
{
    // Shutdown only starts the process. The state is SHUTTING_DOWN until the database's clean-up
    // has finalised the tables.
    ASSERT_EQ(ORXNetioConfigurator_shutdown(configurator_, worker_), 1);
    EXPECT_EQ(configurator_->state, ORX_NETIO_CONFIGURATOR_STATE_SHUTTING_DOWN);
    EXPECT_EQ(ORXNetioConfigurator_shutdown(configurator_, worker_), 1) << "a second one does nothing";
    logtest::captured().clear();
    // Refused while tables are alive: the call logs at the most severe level and returns with the
    // record still usable, which the checks after it rely on.
    ORXNetioConfigurator_delete(configurator_, worker_);
    EXPECT_EQ(countLogged("!precondition"), 1);
    EXPECT_EQ(logtest::captured().at(0).levelIndex, 0u) << "FATAL";
    EXPECT_EQ(configurator_->state, ORX_NETIO_CONFIGURATOR_STATE_SHUTTING_DOWN) << "left alone";
    EXPECT_EQ(finalizedCalls_, 0);
    // The database's clean-up finalises the three tables. The live count goes from 3 to 0, the
    // state becomes STOPPED and the finalised callback runs once.
    cleanup();
    EXPECT_EQ(configurator_->state, ORX_NETIO_CONFIGURATOR_STATE_STOPPED);
    EXPECT_EQ(configurator_->liveTableCount, 0);
    EXPECT_EQ(finalizedCalls_, 1);
    EXPECT_EQ(countLogged("stopped configurator"), 1);
    ORXNetioConfigurator_delete(configurator_, worker_);
    // The record has been deleted, so the fixture must not find the old pointer when it tears
    // down.
    configurator_ = nullptr;
    // A null configurator is accepted.
    ORXNetioConfigurator_delete(nullptr, worker_);
}

TEST_F(ConfiguratorTest, InstallPrependsTheClassName)
{
    Fake *a = fake(1, "udpv4");
    Fake *b = fake(1, "udpv4");
    install(a, "");
    install(b, "lan,wan", "fd00::");
    const std::vector<cfgtest::Installed> all = installed();
    ASSERT_EQ(all.size(), 2u);
    // Both plug-ins are of class 1, so their order in the table is not assumed and the records are
    // told apart by plug-in pointer.
    for (const cfgtest::Installed &i : all) {
        if (i.plugin == plugin(a)) {
            EXPECT_STREQ(i.record.aliasList.value, "udpv4,");
        } else {
            EXPECT_STREQ(i.record.aliasList.value, "udpv4,lan,wan");
            EXPECT_EQ(i.record.networkAddress[0], 0xFD);
        }
        /* The bytes after the terminator are zero: lists compare whole. */
        const size_t n = strlen(i.record.aliasList.value);
        // Runs from the terminator to the end of the array, so stale bytes anywhere behind a short
        // list would be found.
        for (size_t k = n; k < sizeof(i.record.aliasList.value); ++k) {
            ASSERT_EQ(i.record.aliasList.value[k], 0);
        }
    }
    ORXNetioAliasList list;
    uint8_t network[16];
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(ORXNetioConfigurator_queryTransportPlugin(configurator_, &list, network, &wr, plugin(b), worker_), 1);
    EXPECT_STREQ(list.value, "udpv4,lan,wan");
    // A reference starts without a manager, so a manager that is not null shows that the query
    // filled it.
    EXPECT_NE(wr.manager, nullptr);
    // The flag is for WAN plug-ins, and two of plain UDPv4 leave it at 0.
    EXPECT_EQ(configurator_->wanPluginInstalled, 0);
}

TEST_F(ConfiguratorTest, AClassWithoutNameStillGetsTheComma)
{
    // A null class name counts as empty, but the separator is still written, so alias "x" is
    // stored as ",x".
    Fake *f = fake(77, nullptr);
    install(f, "x");
    EXPECT_STREQ(installed().at(0).record.aliasList.value, ",x");
}

TEST_F(ConfiguratorTest, AnOverlongAliasListIsCutAndReportedTwice)
{
    Fake *f = fake(1, "udpv4");
    // With "udpv4," in front the list would have 206 characters. The stored 128 are the 6 of the
    // prefix and the first 122 of the aliases, so a cut never costs the class name.
    const std::string aliases(200, 'a');
    install(f, aliases.c_str());
    const std::string stored = installed().at(0).record.aliasList.value;
    EXPECT_EQ(stored.size(), 128u);
    EXPECT_EQ(stored.substr(0, 6), "udpv4,");
    EXPECT_EQ(countLogged("is too long"), 2) << allLogged();
}

TEST_F(ConfiguratorTest, ADuplicateNetworkAddressIsAllowedWithAWarning)
{
    Fake *a = fake(1, "udpv4");
    Fake *b = fake(1, "udpv4");
    install(a, "lan", "1.2.3.4");
    install(b, "wan", "1.2.3.4");
    // The address is printed as eight groups of two bytes in hexadecimal: 1.2 becomes 0102 and 3.4
    // becomes 0304. The warning names the plug-in that had the address first.
    EXPECT_EQ(countLogged("!network address \"0000:0000:0000:0000:0000:0000:0102:0304\" "
                          "previously used for plugin installed with alias list \"udpv4,lan\""),
              1)
        << allLogged();
    int32_t count = 0;
    ASSERT_EQ(ORXNetioConfigurator_getInstalledTransportPluginCount(configurator_, &count, worker_), 1);
    EXPECT_EQ(count, 2);
    /* Another class with the same address: no warning. */
    logtest::captured().clear();
    // Addresses are compared only among plug-ins of one class, so class 2 may share this one
    // without a message.
    install(fake(2, "udpv6"), "", "1.2.3.4");
    EXPECT_EQ(countLogged("previously used"), 0);
}

TEST_F(ConfiguratorTest, PluginsInTableOrderAndTheCapacity)
{
    Fake *shmem = fake(SHMEM, "shmem");
    Fake *udp = fake(1, "udpv4");
    Fake *udp6 = fake(2, "udpv6");
    // Installed with the highest class id first, so that the order of installation cannot pass for
    // the order of the table, which is 1, 2, 0x1000000.
    install(shmem, "");
    install(udp, "");
    install(udp6, "");
    ZEPH_Transport_Plugin *out[3] = {nullptr, nullptr, nullptr};
    // Gives the size of the array on the way in and the number of plug-ins written on the way out.
    int32_t capacity = 3;
    ASSERT_EQ(ORXNetioConfigurator_getInstalledTransportPlugins(configurator_, out, &capacity, worker_), 1);
    EXPECT_EQ(out[0], plugin(udp)) << "class id order";
    EXPECT_EQ(out[1], plugin(udp6));
    EXPECT_EQ(out[2], plugin(shmem));
    // Three slots for a capacity of 2: the third must stay null, which shows that nothing is
    // written past the capacity.
    ZEPH_Transport_Plugin *two[3] = {nullptr, nullptr, nullptr};
    capacity = 2;
    // Three plug-ins do not fit, so the result is 0, but the first two in table order are
    // delivered all the same.
    EXPECT_EQ(ORXNetioConfigurator_getInstalledTransportPlugins(configurator_, two, &capacity, worker_), 0);
    EXPECT_EQ(capacity, 2);
    EXPECT_EQ(two[0], plugin(udp));
    EXPECT_EQ(two[1], plugin(udp6));
    EXPECT_EQ(two[2], nullptr);

    EXPECT_EQ(ORXNetioConfigurator_getTransportPluginByClass(configurator_, 2, worker_), plugin(udp6));
    logtest::captured().clear();
    EXPECT_EQ(ORXNetioConfigurator_getTransportPluginByClass(configurator_, 9, worker_), nullptr);
    EXPECT_TRUE(logtest::captured().empty()) << "absence is not logged";

    ORXNetioConfiguratorTransportInfo info[2];
    int32_t count = 0;
    // Cut to two entries as well, but this query logs the limit and returns 1. Here a result of 1
    // does not mean that the list is complete.
    ASSERT_EQ(ORXNetioConfigurator_getTransportInfo(configurator_, info, &count, 2, worker_), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(info[0].classId, 1);
    EXPECT_EQ(info[1].classId, 2);
    EXPECT_EQ(info[0].messageSizeMax, 9216);
    EXPECT_EQ(countLogged("will only send information about the first 2 transports"), 1);
}

TEST_F(ConfiguratorTest, MessageSizesOverTheAliasFilter)
{
    int32_t size = -1;
    // With nothing installed the query still succeeds and gives 0, so a caller must be ready for a
    // size of 0.
    ASSERT_EQ(ORXNetioConfigurator_getMinMaxMessageSize(configurator_, "wan", &size, worker_), 1);
    EXPECT_EQ(size, 0) << "no plug-ins";
    ASSERT_EQ(ORXNetioConfigurator_getMaxMaxMessageSize(configurator_, &size, worker_), 1);
    EXPECT_EQ(size, 0);
    // The sizes differ between the aliases, so the result tells which plug-ins the filter let
    // through: 65507 for "lan", 1400 for "wan" and the smaller of the two, 1400, for both.
    install(fake(1, "udpv4", {}, 32, 65507), "lan");
    install(fake(0x1000001, "udpv4_wan", {}, 128, 1400), "wan");
    ASSERT_EQ(ORXNetioConfigurator_getMinMaxMessageSize(configurator_, "wan", &size, worker_), 1);
    EXPECT_EQ(size, 1400);
    ASSERT_EQ(ORXNetioConfigurator_getMinMaxMessageSize(configurator_, "LAN ", &size, worker_), 1);
    EXPECT_EQ(size, 65507) << "case and blanks do not matter";
    // An empty filter selects every plug-in, and so does the null one below.
    ASSERT_EQ(ORXNetioConfigurator_getMinMaxMessageSize(configurator_, "", &size, worker_), 1);
    EXPECT_EQ(size, 1400);
    ASSERT_EQ(ORXNetioConfigurator_getMinMaxMessageSize(configurator_, nullptr, &size, worker_), 1);
    EXPECT_EQ(size, 1400);
    // An alias that no plug-in has is no error. The size is 0, just as with no plug-ins at all.
    ASSERT_EQ(ORXNetioConfigurator_getMinMaxMessageSize(configurator_, "tcp", &size, worker_), 1);
    EXPECT_EQ(size, 0);
    // Takes no filter and gives the largest size over all plug-ins, where the other query gives
    // the smallest.
    ASSERT_EQ(ORXNetioConfigurator_getMaxMaxMessageSize(configurator_, &size, worker_), 1);
    EXPECT_EQ(size, 65507);
}

TEST_F(ConfiguratorTest, ClassIdListsFromAliasText)
{
    install(fake(1, "udpv4"), "");
    install(fake(SHMEM, "shmem"), "");
    ORXNetioConfiguratorTransportClassIdList list;
    // The ids come out in the order of the text, and the blank after the comma is ignored.
    ASSERT_EQ(ORXNetioConfigurator_getTransportClassIdListFromString(configurator_, &list, "udpv4, shmem", worker_), 1);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.classIds[0], 1);
    EXPECT_EQ(list.classIds[1], SHMEM);

    // Empty text gives a list with the single id 0, not a list of length 0.
    ASSERT_EQ(ORXNetioConfigurator_getTransportClassIdListFromString(configurator_, &list, "", worker_), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.classIds[0], 0);

    logtest::captured().clear();
    EXPECT_EQ(ORXNetioConfigurator_getTransportClassIdListFromString(configurator_, &list, "tcpv4", worker_), 0);
    EXPECT_EQ(countLogged("cannot get TransportClassIdList from AliasList"), 1);
    // One known alias is enough: "tcpv4" is passed over and only the id of "udpv4" is listed. The
    // call fails only when no alias at all is known, as above.
    EXPECT_EQ(ORXNetioConfigurator_getTransportClassIdListFromString(configurator_, &list, "tcpv4,udpv4", worker_), 1);
    EXPECT_EQ(list.count, 1);

    EXPECT_EQ(ORXNetioConfigurator_getTransportClassFromAlias(configurator_, "SHMEM", worker_), SHMEM);
    // An alias that is not found gives -1.
    EXPECT_EQ(ORXNetioConfigurator_getTransportClassFromAlias(configurator_, "none", worker_), -1);
    // Starts with a non-zero byte, so the 0 checked below must have been copied from the plug-in's
    // record.
    uint8_t network[16] = {1};
    EXPECT_NE(ORXNetioConfigurator_getTransportPluginFromAlias(configurator_, network, "udpv4", worker_), nullptr);
    EXPECT_EQ(network[0], 0);
}

TEST_F(ConfiguratorTest, AnEmptyAliasSelectsTheFirstPlugin)
{
    Fake *f = fake(9, nullptr);
    // Takes the slot that supplies the class name away altogether. It is treated like a null name,
    // and the stored list is just the comma.
    f->parent.get_class_name_cEA = nullptr;
    install(f, "");
    EXPECT_STREQ(installed().at(0).record.aliasList.value, ",");
    // An empty or null alias matches without comparing names, so it finds even a plug-in that has
    // none, while "udpv4" does not.
    EXPECT_EQ(ORXNetioConfigurator_getTransportClassFromAlias(configurator_, "", worker_), 9);
    EXPECT_EQ(ORXNetioConfigurator_getTransportClassFromAlias(configurator_, nullptr, worker_), 9);
    EXPECT_EQ(ORXNetioConfigurator_getTransportClassFromAlias(configurator_, "udpv4", worker_), -1);
}

TEST_F(ConfiguratorTest, QueryOfAPluginThatIsNotInstalled)
{
    Fake *f = fake(1, "udpv4");
    EXPECT_EQ(ORXNetioConfigurator_queryTransportPlugin(configurator_, nullptr, nullptr, nullptr, plugin(f), worker_),
              0);
    // The pointer is part of what the lookup searches for. A plug-in that exists but was never
    // installed is reported as a missing key, unlike the silent lookup by class id.
    EXPECT_EQ(countLogged("Key in \"NetioConfigurator_InstalledPlugins\" table."), 1) << allLogged();
}

TEST_F(ConfiguratorTest, UninstallAndAStaleReference)
{
    Fake *f = fake(1, "udpv4");
    VRAKWeakReference wr = install(f, "");
    ASSERT_EQ(ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &wr, worker_), 1);
    EXPECT_TRUE(installed().empty());
    logtest::captured().clear();
    // The record is gone, and the second call returns 1 without logging, so callers may uninstall
    // twice. Querying by plug-in pointer, as below, does report the absence.
    EXPECT_EQ(ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &wr, worker_), 1)
        << "a reference that no longer resolves is no error";
    EXPECT_TRUE(logtest::captured().empty()) << allLogged();
    EXPECT_EQ(ORXNetioConfigurator_queryTransportPlugin(configurator_, nullptr, nullptr, nullptr, plugin(f), worker_),
              0);
}

TEST_F(ConfiguratorTest, WanPluginsAndAddressEquivalence)
{
    faketransport::Config config;
    config.classId = 0x1000001;
    config.className = "udpv4_wan";
    config.wan = true;
    Fake *wan = faketransport::create(config);
    // Made with create() because the WAN setting is needed, so it is added to the fixture's list
    // by hand.
    fakes_.push_back(wan);
    install(wan, "");
    // Set by installing a plug-in of the WAN class.
    EXPECT_EQ(configurator_->wanPluginInstalled, 1);

    ORXNetioLocator a, b;
    ORXNetioLocator_initialize(&a);
    ORXNetioLocator_initialize(&b);
    a.kind = b.kind = 0x1000001;
    a.port = b.port = 7400;
    a.address[15] = 1;
    b.address[15] = 1;
    EXPECT_EQ(ORXNetioConfigurator_areLocatorsEquivalent(configurator_, &a, &b, worker_), 1);
    b.address[15] = 2;
    EXPECT_EQ(ORXNetioConfigurator_areLocatorsEquivalent(configurator_, &a, &b, worker_), 0)
        << "the fake's slot: equal addresses only";
    // Two comparisons but one call: equal locators are settled without asking the plug-in, and
    // only the pair with different addresses reached it.
    EXPECT_EQ(faketransport::calls(wan, faketransport::FakeSlot::AreAddressesEquivalent), 1u);
    b.address[15] = 1;
    b.port = 7401;
    // Different ports make the locators different although their addresses are equal again.
    EXPECT_EQ(ORXNetioConfigurator_areLocatorsEquivalent(configurator_, &a, &b, worker_), 0);
    // No plug-in of class 1 is installed, so there is nobody to ask about the two different
    // addresses and the answer is 0.
    a.kind = b.kind = 1;
    b.port = 7400;
    b.address[15] = 2;
    EXPECT_EQ(ORXNetioConfigurator_areLocatorsEquivalent(configurator_, &a, &b, worker_), 0)
        << "no plug-in of the class";

    uint8_t in[16] = {0};
    uint8_t out[16];
    in[3] = 9;
    int32_t has = -1, changed = -1;
    ASSERT_EQ(ORXNetioConfigurator_getEquivalentInitialPeerAddress(configurator_, &has, &changed, out, in, 0x1000001,
                                                                   worker_),
              1);
    // The fake returns the address as it was, so an equivalent exists but is not a changed one.
    EXPECT_EQ(has, 1);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(memcmp(in, out, 16), 0);
    ASSERT_EQ(ORXNetioConfigurator_getEquivalentInitialPeerAddress(configurator_, &has, &changed, out, in, 1, worker_),
              1);
    // Without a plug-in of the class the call still returns 1. Callers must look at this output
    // and not at the result alone.
    EXPECT_EQ(has, 0);
    EXPECT_EQ(changed, 0);
}

/* The copy takes every field and the host name; the address gets the
 * combined WAN public information whatever the kind. */
TEST_F(ConfiguratorTest, CombiningAddresses)
{
    ORXNetioLocator a, b, out;
    ORXNetioLocator_initialize(&a);
    ORXNetioLocator_initialize(&b);
    ORXNetioLocator_initialize(&out);
    a.kind = ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
    a.port = 7410;
    // Heap memory owned by the locator; finalising it at the end of the test releases the name.
    a.hostname = VRAKString_nDuplicate("peer.example", 64);
    a.encapsulationCount = 1;
    a.encapsulations[0] = 9;
    // Every byte gets a value that shows its source: a has 0x10 + i and b has 0x40 + i. Byte 9 of
    // the result is 0x19 and so from a; byte 10 is 0x4A and so from b.
    for (int i = 0; i < 16; ++i) {
        a.address[i] = static_cast<uint8_t>(0x10 + i);
        b.address[i] = static_cast<uint8_t>(0x40 + i);
    }
    a.address[0] = 0x01; /* U */
    b.address[0] = 0x06; /* B P */
    b.kind = ZEPH_TRANSPORT_CLASSID_UDPv4;
    ASSERT_EQ(ORXNetioConfigurator_combineAddresses(configurator_, &out, &a, &b, worker_), 1);
    EXPECT_EQ(out.kind, a.kind);
    EXPECT_EQ(out.port, 7410u);
    ASSERT_NE(out.hostname, nullptr);
    // The name is copied, not shared. Both locators are finalised later, and a shared pointer
    // would be freed twice.
    EXPECT_NE(out.hostname, a.hostname);
    EXPECT_STREQ(out.hostname, "peer.example");
    EXPECT_EQ(out.encapsulationCount, 1u);
    // The flags of both sides are joined: 0x01 | 0x06 = 0x07.
    EXPECT_EQ(out.address[0], 0x07);
    EXPECT_EQ(out.address[9], 0x10 + 9) << "the UUID stays the locator's";
    EXPECT_EQ(out.address[10], 0x40 + 10) << "the public part comes from the other";
    EXPECT_EQ(out.address[15], 0x40 + 15);

    /* A plain UDPv4 address has no flags: it comes back as it was. */
    ORXNetioLocator v4, other;
    ORXNetioLocator_initialize(&v4);
    ORXNetioLocator_initialize(&other);
    v4.kind = ZEPH_TRANSPORT_CLASSID_UDPv4;
    memcpy(v4.address, addressOf("10.1.2.3").data(), 16);
    memcpy(other.address, addressOf("10.9.9.9").data(), 16);
    ASSERT_EQ(ORXNetioConfigurator_combineAddresses(configurator_, &out, &v4, &other, worker_), 1);
    EXPECT_EQ(memcmp(out.address, v4.address, 16), 0);
    EXPECT_EQ(out.hostname, nullptr) << "the previous host name of out is replaced";

    /* The host name cannot be copied: 0, logged with the locator's text. */
    logtest::captured().clear();
    // The first allocation of the call is the copy of the host name.
    zeph::osapi::detail::heapFailAllocation(1, true, false);
    const int32_t copied = ORXNetioConfigurator_combineAddresses(configurator_, &out, &a, &b, worker_);
    // Disarmed at once, so that the checks and their text can allocate again.
    zeph::osapi::detail::heapFaultDisarm();
    EXPECT_EQ(copied, 0);
    // The failed copy leaves null and not a stale pointer, so finalising out below does no harm.
    EXPECT_EQ(out.hostname, nullptr);
    EXPECT_EQ(countLogged("Locator udpv4_wan://"), 1) << allLogged();
    ORXNetioLocator_finalize(&out);
    ORXNetioLocator_finalize(&a);
}

TEST_F(ConfiguratorTest, LocalLocatorsNeedAnInstalledUdpTransport)
{
    ORXNetioLocator loop;
    ORXNetioLocator_initialize(&loop);
    loop.kind = ZEPH_TRANSPORT_CLASSID_UDPv4;
    loop.port = 7400;
    memcpy(loop.address, addressOf("127.0.0.1").data(), 16);
    EXPECT_EQ(ORXNetioConfigurator_isLocalLocator(configurator_, &loop, worker_), 0) << "nothing installed";

    /* Another transport under the UDPv4 class id has no UDP record. */
    Fake *f = fake(1, "udpv4", {"127.0.0.1"});
    VRAKWeakReference fakeWR = install(f, "");
    EXPECT_EQ(ORXNetioConfigurator_isLocalLocator(configurator_, &loop, worker_), 0);
    // Removed so that the real transport is the only one of class 1 from here on.
    ASSERT_EQ(ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &fakeWR, worker_), 1);

    ZEPH_Transport_UDP_Property p;
    ASSERT_EQ(ORXNetioConfiguratorUtil_getDefaultUdpProperty(&p, 1), 1);
    p.disable_interface_tracking = 1;
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    ZEPH_Transport_Plugin *udp =
        ORXNetioConfiguratorUtil_setupUDPv4Plugin(&wr, configurator_, nullptr, nullptr, &p, worker_);
    ASSERT_NE(udp, nullptr) << allLogged();
    const ZEPH_Transport_UDP *me = reinterpret_cast<const ZEPH_Transport_UDP *>(udp);
    EXPECT_EQ(ORXNetioConfigurator_isLocalLocator(configurator_, &loop, worker_), 1);
    for (int32_t i = 0; i < me->_interfaceCount; ++i) {
        // A plain copy is enough, since loop has no host name that two locators could both own.
        ORXNetioLocator own = loop;
        memcpy(own.address, me->_interfaces[i].address.network_ordered_value, 16);
        EXPECT_EQ(ORXNetioConfigurator_isLocalLocator(configurator_, &own, worker_), 1);
    }
    struct Case {
        const char *name;
        int32_t kind;
        const char *address;
    };
    for (const Case &c : {Case{"remote address", ZEPH_TRANSPORT_CLASSID_UDPv4, "192.0.2.200"},
                          Case{"UDPv6 not installed", ZEPH_TRANSPORT_CLASSID_UDPv6, "::1"},
                          Case{"WAN not installed", ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, "127.0.0.1"},
                          Case{"not a UDP kind", ZEPH_TRANSPORT_CLASSID_INTRA, "127.0.0.1"},
                          Case{"invalid kind", ZEPH_TRANSPORT_CLASSID_INVALID, "127.0.0.1"}}) {
        ORXNetioLocator l = loop;
        l.kind = c.kind;
        memcpy(l.address, addressOf(c.address).data(), 16);
        EXPECT_EQ(ORXNetioConfigurator_isLocalLocator(configurator_, &l, worker_), 0) << c.name;
    }
    ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &wr, worker_), 1);
    // The transport still exists but is no longer installed, and the query goes by the table.
    EXPECT_EQ(ORXNetioConfigurator_isLocalLocator(configurator_, &loop, worker_), 0);
    ZEPH_Transport_Plugin_delete(udp, worker_);
}

TEST_F(ConfiguratorTest, MulticastInterfaceFlag)
{
    Fake *a = fake(1, "udpv4");
    install(a, "");
    EXPECT_EQ(ORXNetioConfigurator_hasMulticastInterface(configurator_, worker_), 0);
    // Changed after the installation and seen by the next call: the flag is read from the plug-in
    // each time and not copied into the record.
    a->parent.multicastInterfaceAvailable = 1;
    EXPECT_EQ(ORXNetioConfigurator_hasMulticastInterface(configurator_, worker_), 1);
}

TEST_F(ConfiguratorTest, SharedMemoryValidity)
{
    ZEPH_Transport_Plugin *invalid = nullptr;
    // With no shared-memory plug-in installed there is none that could be invalid, so the answer
    // is 1.
    EXPECT_EQ(ORXNetioConfiguratorUtil_isShmemPluginValid(configurator_, &invalid, worker_), 1);
    ZEPH_Transport_Plugin *shmem = ZEPH_Transport_Shmem_newI(nullptr);
    ASSERT_NE(shmem, nullptr) << allLogged();
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Installed directly and not through the set-up utility, so the empty alias list is stored as
    // "shmem," and the matching uninstall is used below.
    ASSERT_EQ(ORXNetioConfigurator_installTransportPlugin(configurator_, &wr, shmem, "", nullptr, worker_), 1);
    EXPECT_STREQ(installed().at(0).record.aliasList.value, "shmem,");
    EXPECT_EQ(ORXNetioConfiguratorUtil_isShmemPluginValid(configurator_, &invalid, worker_), 1);
    ASSERT_EQ(ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &wr, worker_), 1);
    ZEPH_Transport_Plugin_delete(shmem, worker_);
}

TEST_F(ConfiguratorTest, RecordPrints)
{
    Fake *f = fake(1, "udpv4");
    install(f, "lan", "10.1.2.3");
    // A copy of the record, which stays valid for printing whatever the table does.
    const cfgtest::Installed i = installed().at(0);
    logtest::captured().clear();
    ORXNetioConfiguratorPluginTableRecordRO_print(&i.record, "record", 0);
    const std::string text = allLogged();
    EXPECT_NE(text.find("record: \n"), std::string::npos) << text;
    EXPECT_NE(text.find("aliasList: \"udpv4,lan\""), std::string::npos) << text;
    EXPECT_NE(text.find("networkAddress: "), std::string::npos) << text;
}

/* A configurator of its own property: the separators and allocations. */
class ConfiguratorPropertyTest : public cfgtest::ConfiguratorFixture {
protected:
    // The property must be complete before the base SetUp runs, as the configurator is created
    // there and takes its table sizes and separators from it.
    void SetUp() override
    {
        useProperty_ = true;
        property_.installedPluginsAllocation = {1, 1, 0};
        property_.use510ClassIds = 1;
        property_.addressSeparator = '@';
        strcpy(property_.locatorSeparator, "");
        cfgtest::ConfiguratorFixture::SetUp();
    }
};

TEST_F(ConfiguratorPropertyTest, OwnSeparatorsAndAnEmptyLocatorSeparatorFallsBack)
{
    ORXNetioConfiguratorProperty p;
    ORXNetioConfigurator_getProperty(configurator_, &p);
    EXPECT_EQ(p.addressSeparator, '@');
    // An empty separator is replaced by the default at creation, while the other values are kept
    // as given.
    EXPECT_STREQ(p.locatorSeparator, "://");
    EXPECT_EQ(p.installedPluginsAllocation.initial, 1);
    EXPECT_EQ(p.use510ClassIds, 1);
    // The legacy ids apply from creation when the switch is already set in the property, with no
    // later setProperty call.
    EXPECT_EQ(ORXNetioConfigurator_getUdpv6TransportClassId(configurator_), 5);
}

} // namespace
