/* Locator population, address strings and locator strings. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "netio/configurator/Configurator.h"
#include "netio/configurator/ConfiguratorTestSupport.h"

namespace {

using cfgtest::addressOf;
using cfgtest::allLogged;
using cfgtest::countLogged;
using faketransport::Fake;
using Texts = std::vector<std::string>;

// Drives the configurator's three populate calls: from the interfaces of installed plug-ins, from
// an address string and from a locator string. Each test installs fake plug-ins, adds routes for
// them, calls a helper of the fixture and compares the resulting texts or the log. The helpers
// write to one shared array with count_ and excess_, so a later call in a test adds to the earlier
// results until reset() clears them. A return of 1 does not mean that a locator was made: text
// that a plug-in does not recognise gives 1 with count_ at 0, while a malformed string gives 0.
const ORXNetioConfiguratorPopulateOptions NONE = {0, 0, 0, 0};

class ConfiguratorLocatorsTest : public cfgtest::ConfiguratorFixture {
protected:
    // Goes over all eight slots and not just the first count_, so ORXNetioLocator_finalize has to
    // accept a slot that is still zero and one that reset() has finalized before. The base class
    // comes last, because it stops the configurator and deletes the database.
    void TearDown() override
    {
        for (ORXNetioLocator &l : locators_) {
            ORXNetioLocator_finalize(&l);
        }
        cfgtest::ConfiguratorFixture::TearDown();
    }

    /* A UDPv4-like plug-in with two interfaces and default routes. */
    Fake *udpv4(const char *aliases = "", std::vector<const char *> interfaces = {"10.0.0.5", "192.168.1.9"})
    {
        // Class 1 with the default of 32 address bits, so a plug-in address fills just the last
        // four of the sixteen bytes.
        Fake *f = fake(1, "udpv4", interfaces);
        install(f, aliases);
        // EXPECT and not ASSERT: a fatal gtest assertion returns without a value and so does not
        // compile in a function that returns one.
        EXPECT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
        return f;
    }

    // Both filters have to select a plug-in: aliasFilter is the first and second the other one,
    // passed after the port. capacity must not exceed 8, the size of locators_.
    int32_t unicast(const char *aliasFilter, uint32_t port, int32_t capacity = 8, const char *second = "")
    {
        return ORXNetioConfigurator_populateUnicastLocators(configurator_, &excess_, &count_, locators_, capacity,
                                                            aliasFilter, port, second, worker_);
    }

    // Uses port 7400, which therefore ends every locator text expected from this helper. The
    // default options ask for no route check, no multicast restriction and no host name.
    int32_t fromAddressString(const char *text, const ORXNetioConfiguratorPopulateOptions &o = NONE,
                              int32_t capacity = 8)
    {
        return ORXNetioConfigurator_populateLocatorsFromAddressString(configurator_, &excess_, &count_, locators_,
                                                                      capacity, text, 7400, "", "", &o, worker_);
    }

    int32_t fromLocatorString(const char *text, const ORXNetioConfiguratorPopulateOptions &o = NONE,
                              int32_t capacity = 8)
    {
        return ORXNetioConfigurator_populateLocatorsFromLocatorString(configurator_, &excess_, &count_, locators_,
                                                                      capacity, text, 7400, "", &o, worker_);
    }

    Texts got() const { return texts(locators_, count_); }

    // Finalizes before count_ goes to 0, since count_ is the bound of the loop. Clearing the log
    // as well makes a later countLogged see just the messages of the calls that follow.
    void reset()
    {
        for (int32_t i = 0; i < count_; ++i) {
            ORXNetioLocator_finalize(&locators_[i]);
        }
        count_ = 0;
        excess_ = -1;
        logtest::captured().clear();
    }

    ORXNetioLocator locators_[8] = {};
    // Read as well as written by the populate calls: it tells them how many locators the array
    // already holds, and they append after those.
    int32_t count_ = 0;
    // Starts at -1, which is neither of the values the tests expect (0 or 1), so a call that
    // leaves it unwritten is noticed.
    int32_t excess_ = -1;
};

TEST_F(ConfiguratorLocatorsTest, UnicastLocatorsOfTheInterfaces)
{
    udpv4();
    ASSERT_EQ(unicast("", 7410), 1);
    EXPECT_EQ(got(), (Texts{"udpv4://10.0.0.5:7410", "udpv4://192.168.1.9:7410"}));
    EXPECT_EQ(excess_, 0);
    // An IPv4 address sits in bytes 12 to 15 in network order, here 10, 0, 0, 5, and the twelve
    // bytes before it stay zero.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(locators_[0].address[i], 0);
    }
    EXPECT_EQ(locators_[0].hostname, nullptr);
    EXPECT_EQ(locators_[0].encapsulationCount, 0u);
    /* Again with the same array: nothing new. */
    ASSERT_EQ(unicast("", 7410), 1);
    EXPECT_EQ(count_, 2);
    /* A filter that selects nothing. */
    ASSERT_EQ(unicast("shmem", 7411), 1);
    EXPECT_EQ(count_, 2);
    ASSERT_EQ(unicast("udpv4", 7411, 8, "shmem"), 1) << "the second filter too";
    EXPECT_EQ(count_, 2);
    // Class names are compared without regard to case. Port 7411 makes both interfaces new
    // locators although their addresses are in the array already, so the count goes from 2 to 4.
    ASSERT_EQ(unicast("UDPv4", 7411), 1);
    EXPECT_EQ(count_, 4);
}

TEST_F(ConfiguratorLocatorsTest, TheNetworkAddressJoinsTheInterfaces)
{
    // A bit count of -96 makes the leading 96 bits the transport's own and leaves the last 32 to
    // the network address, the reverse of a UDPv4-like plug-in.
    Fake *f = fake(0x1000000, "shmem", {"::1"}, -96);
    // Marks byte 0 of the interface ::1 so that the result shows where each byte came from. The
    // network ::a0b:c0d ends in 0A 0B 0C 0D, and its 0D must replace the interface's final 1 in
    // byte 15.
    faketransport::fromPlugin(faketransport::plugin(f))->state->config.interfaces[0].address.network_ordered_value[0] =
        0xAB;
    install(f, "", "::a0b:c0d");
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
    ASSERT_EQ(unicast("", 1), 1);
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(locators_[0].address[0], 0xAB) << "the transport's own 96 bits";
    EXPECT_EQ(locators_[0].address[12], 0x0A) << "the network's last 32";
    EXPECT_EQ(locators_[0].address[15], 0x0D);
}

TEST_F(ConfiguratorLocatorsTest, OnlyInterfacesAnEntryPortRouteAllows)
{
    Fake *f = fake(1, "udpv4", {"10.0.0.5", "192.168.1.9"});
    const VRAKWeakReference wr = install(f, "");
    ORXNetioAddressFilter tenNet;
    ORXNetioAddressFilter_from(&tenNet, addressOf("10.0.0.0").data(), 24);
    ASSERT_EQ(ORXNetioConfigurator_addEntryportRoute(configurator_, &tenNet, &wr, worker_), 1);
    ASSERT_EQ(unicast("", 7410), 1);
    EXPECT_EQ(got(), (Texts{"udpv4://10.0.0.5:7410"}));
}

TEST_F(ConfiguratorLocatorsTest, TheValidEntryPortSlotCanRefuse)
{
    // Built by hand because fake() has no parameter for wan. The push into fakes_ below hands the
    // fake to TearDown, which destroys it.
    faketransport::Config config;
    config.classId = 1;
    config.className = "udpv4";
    config.wan = true;
    config.interfaces.push_back(faketransport::makeInterface(1, "10.0.0.5"));
    Fake *f = faketransport::create(config);
    fakes_.push_back(f);
    install(f, "");
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
    faketransport::failSlot(f, faketransport::FakeSlot::IsValidEntryPort);
    ASSERT_EQ(unicast("", 7410), 1);
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(faketransport::calls(f, faketransport::FakeSlot::IsValidEntryPort), 1u);
}

TEST_F(ConfiguratorLocatorsTest, NoRoomForAllTheInterfaces)
{
    udpv4("lan");
    // Two interfaces and room for one: the first is stored, the second is dropped with a warning,
    // and the call still returns 1. A caller has to look at excess_ to learn that the list is cut.
    ASSERT_EQ(unicast("lan", 7410, 1), 1);
    EXPECT_EQ(count_, 1);
    EXPECT_EQ(excess_, 1);
    EXPECT_EQ(countLogged("\"lan\" ignoring excess locators > capacity 1"), 1) << allLogged();
}

TEST_F(ConfiguratorLocatorsTest, MoreInterfacesThanTheArrayHolds)
{
    std::vector<std::string> names;
    for (int i = 0; i < 70; ++i) {
        names.push_back("10.0.1." + std::to_string(i));
    }
    // The pointers are taken after names is complete. A push_back that reallocates can move the
    // strings and would leave earlier c_str() results dangling; names must also outlive the call
    // to udpv4.
    std::vector<const char *> interfaces;
    for (const std::string &n : names) {
        interfaces.push_back(n.c_str());
    }
    udpv4("", interfaces);
    ASSERT_EQ(unicast("", 7410, 8), 1);
    // A flag and not a count: far more than one locator is left out here, yet the value is 1.
    EXPECT_EQ(excess_, 1);
    // Two limits apply in turn. Of the 70 interfaces 64 are taken into account, and of those 8 fit
    // into the caller's array.
    EXPECT_EQ(countLogged("ignoring excess interfaces > capacity 64"), 1) << allLogged();
    EXPECT_EQ(count_, 8);
}

TEST_F(ConfiguratorLocatorsTest, AFailingInterfaceSlotSkipsThePlugin)
{
    Fake *f = udpv4();
    // Set after the plug-in is installed and has its routes, so it is the population that meets
    // the failure. The plug-in then adds no locators and the call still returns 1.
    faketransport::failSlot(f, faketransport::FakeSlot::GetReceiveInterfaces);
    ASSERT_EQ(unicast("", 7410), 1);
    EXPECT_EQ(count_, 0);
}

TEST_F(ConfiguratorLocatorsTest, AMulticastAddressString)
{
    Fake *withMulticast = udpv4("lan");
    Fake *without = fake(1, "udpv4");
    install(without, "wan");
    // udpv4() has added the routes of the first plug-in; this second call is for the one installed
    // since. Repeating it does not double the existing routes.
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
    // Changed on the plug-in after its installation, so the population has to take the value from
    // the plug-in itself and not from something noted at install time.
    withMulticast->parent.multicastInterfaceAvailable = 1;
    ASSERT_EQ(fromAddressString("239.255.0.1"), 1) << allLogged();
    EXPECT_EQ(got(), (Texts{"udpv4://239.255.0.1:7400"})) << "only the plug-in with multicast";

    reset();
    const ORXNetioConfiguratorPopulateOptions multicastOnly = {0, 0, 1, 0};
    ASSERT_EQ(fromAddressString("10.0.0.1", multicastOnly), 1);
    EXPECT_EQ(count_, 0);
    // Both plug-ins are of class 1 and turn the text into the same address and port. The second
    // result equals the first and is not stored again.
    ASSERT_EQ(fromAddressString("10.0.0.1"), 1);
    EXPECT_EQ(got(), (Texts{"udpv4://10.0.0.1:7400"})) << "both plug-ins, one locator";
    ASSERT_EQ(fromAddressString("ff02::1"), 1);
    EXPECT_EQ(count_, 2) << "IPv6 multicast: the first byte 0xFF";
}

TEST_F(ConfiguratorLocatorsTest, IPv4MulticastIsNotMulticastForClassTwo)
{
    Fake *v6 = fake(2, "udpv6", {}, 128);
    install(v6, "");
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
    const ORXNetioConfiguratorPopulateOptions multicastOnly = {0, 0, 1, 0};
    ASSERT_EQ(fromAddressString("239.255.0.1", multicastOnly), 1);
    EXPECT_EQ(count_, 0) << "a unicast address for UDPv6";
}

TEST_F(ConfiguratorLocatorsTest, SplitAddressStrings)
{
    Fake *f = fake(1, "udpv4");
    install(f, "", "::a0b:c0d");
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
    ASSERT_EQ(fromAddressString("1.2.3.4#5.6.7.8"), 1) << allLogged();
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(cfgtest::addressText(locators_[0].address), "0000:0000:0000:0000:0000:0000:0506:0708")
        << "the first 12 bytes from the network part";
    // Needed because the next call yields the same address and port. With the old locator still in
    // place count_ would be 1 even if that call added nothing.
    reset();
    ASSERT_EQ(fromAddressString("#5.6.7.8"), 1) << allLogged();
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(cfgtest::addressText(locators_[0].address), "0000:0000:0000:0000:0000:0000:0506:0708")
        << "the plug-in's own network address has zero in its first 12 bytes";

    reset();
    EXPECT_EQ(fromAddressString("1.2.3.4#"), 0);
    EXPECT_EQ(countLogged("Locators from address string: Transport address (), Network address "
                          "(1.2.3.4) in address string (1.2.3.4#)"),
              1)
        << allLogged();
    reset();
    // One character over the limit of 72 for a network part. The length is reported, not the fact
    // that 73 ones are no address.
    const std::string long73 = std::string(73, '1') + "#5.6.7.8";
    EXPECT_EQ(fromAddressString(long73.c_str()), 0);
    EXPECT_EQ(countLogged("Network address length (73)"), 1);
    EXPECT_EQ(countLogged("exceeds maximum allowed length 72"), 1);
    reset();
    // The network part has to be a numeric address; a name in that place fails the call instead of
    // being skipped.
    EXPECT_EQ(fromAddressString("host#5.6.7.8"), 0);
    EXPECT_EQ(countLogged("Network address is not valid (host)"), 1);
    reset();
    EXPECT_EQ(fromAddressString(""), 0);
    EXPECT_EQ(countLogged("Address string is empty"), 1);
}

TEST_F(ConfiguratorLocatorsTest, TheOwnNetworkAddressOfAPlugin)
{
    /* A 64-bit transport part: the network's leading 64 bits are kept. */
    Fake *f = fake(2, "udpv6", {}, 64);
    install(f, "", "fd00:1:2:3::");
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
    // Nothing stands before '#', so the plug-in's own network address is used: FD00:1:2:3 from
    // there, then 5:6:7:8 from the text.
    ASSERT_EQ(fromAddressString("#::5:6:7:8"), 1) << allLogged();
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(cfgtest::addressText(locators_[0].address), "FD00:0001:0002:0003:0005:0006:0007:0008");
}

TEST_F(ConfiguratorLocatorsTest, TextThatNoPluginUnderstands)
{
    Fake *f = udpv4();
    (void)f;
    ASSERT_EQ(fromAddressString("not-an-address"), 1) << "skipped, no failure";
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(countLogged("format is unrecognized, string value = \"not-an-address\""), 1) << allLogged();
}

/* A string-to-address slot that knows one name it cannot resolve now and
 * one it can. */
int32_t resolvingSlot(ZEPH_Transport_Plugin *, ZEPH_Transport_Address *out, const char *text) noexcept
{
    // Clears all sixteen bytes first, so the branches below need to set only the ones that differ
    // from zero.
    memset(out, 0, sizeof(*out));
    if (strcmp(text, "later.example") == 0) {
        out->network_ordered_value[15] = 99; /* must not be used */
        // 2 stands for a name that is understood but has no address at present. The caller has to
        // ignore the output then, which the 99 above would reveal.
        return 2;
    }
    if (strcmp(text, "host.example") == 0) {
        out->network_ordered_value[12] = 10;
        out->network_ordered_value[15] = 7;
        // 3 stands for a name that was resolved, here to 10.0.0.7. Keeping it apart from 1 lets
        // the caller know that the text was a host name.
        return 3;
    }
    // 1 is a numeric address and 0 is text that this plug-in does not recognise.
    return ZEPH_Transport_Address_from_string(out, text) ? 1 : 0;
}

TEST_F(ConfiguratorLocatorsTest, HostNames)
{
    Fake *f = udpv4();
    // Replaces the slot on the installed plug-in, so from here on the population hands its text to
    // resolvingSlot.
    f->parent.string_to_address_cEA = resolvingSlot;
    const ORXNetioConfiguratorPopulateOptions keep = {0, 0, 0, 1};
    // With the fourth option set, an unresolved name still gives a locator: its address is all
    // zero and the name is kept, which leaves a caller the means to resolve it later.
    ASSERT_EQ(fromAddressString("later.example", keep), 1) << allLogged();
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(cfgtest::addressText(locators_[0].address), "0000:0000:0000:0000:0000:0000:0000:0000");
    ASSERT_NE(locators_[0].hostname, nullptr);
    EXPECT_STREQ(locators_[0].hostname, "later.example");
    EXPECT_EQ(countLogged("!resolve \"later.example\" for \"udpv4,\""), 1) << allLogged();
    // No reset() in between, so this locator lands at index 1. It carries both the resolved
    // address and the name.
    ASSERT_EQ(fromAddressString("host.example", keep), 1);
    ASSERT_EQ(count_, 2);
    EXPECT_STREQ(locators_[1].hostname, "host.example");
    EXPECT_EQ(locators_[1].address[12], 10);
    reset();
    ASSERT_EQ(fromAddressString("host.example"), 1);
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(locators_[0].hostname, nullptr) << "without keepHostname";
}

TEST_F(ConfiguratorLocatorsTest, RouteChecksOfThePopulation)
{
    Fake *f = fake(1, "udpv4");
    const VRAKWeakReference wr = install(f, "");
    ORXNetioAddressFilter tenNet;
    ORXNetioAddressFilter_from(&tenNet, addressOf("10.0.0.0").data(), 24);
    ASSERT_EQ(ORXNetioConfigurator_addEntryportRoute(configurator_, &tenNet, &wr, worker_), 1);
    const ORXNetioConfiguratorPopulateOptions entry = {1, 0, 0, 0};
    const ORXNetioConfiguratorPopulateOptions destination = {0, 1, 0, 0};
    ASSERT_EQ(fromAddressString("192.168.0.1", entry), 1);
    EXPECT_EQ(count_, 0);
    ASSERT_EQ(fromAddressString("10.0.0.1", entry), 1);
    EXPECT_EQ(count_, 1);
    ASSERT_EQ(fromAddressString("10.0.0.2", destination), 1);
    EXPECT_EQ(count_, 1) << "no destination route";
    ASSERT_EQ(fromAddressString("10.0.0.2"), 1);
    EXPECT_EQ(count_, 2) << "no check asked";
}

TEST_F(ConfiguratorLocatorsTest, LocatorStrings)
{
    udpv4("lan");
    Fake *v6 = fake(2, "udpv6", {"fe80::1"}, 128);
    install(v6, "wan");
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);

    // An alias with no address behind the separator means the interfaces of the selected plug-ins,
    // as in a unicast population. The class name works as an alias although the plug-in was
    // installed as "lan".
    ASSERT_EQ(fromLocatorString("udpv4://"), 1) << allLogged();
    EXPECT_EQ(got(), (Texts{"udpv4://10.0.0.5:7400", "udpv4://192.168.1.9:7400"}));
    reset();
    ASSERT_EQ(fromLocatorString("wan://"), 1);
    EXPECT_EQ(got(), (Texts{"udpv6://FE80:0000:0000:0000:0000:0000:0000:0001:7400"}));
    reset();
    const ORXNetioConfiguratorPopulateOptions multicastOnly = {0, 0, 1, 0};
    ASSERT_EQ(fromLocatorString("udpv4://", multicastOnly), 1);
    EXPECT_EQ(count_, 0) << "an alias alone names unicast locators";
    reset();
    ASSERT_EQ(fromLocatorString("10.0.0.1"), 1);
    EXPECT_EQ(got(), (Texts{"udpv4://10.0.0.1:7400", "udpv6://0000:0000:0000:0000:0000:0000:0A00:0001:7400"}))
        << "a plain address goes to every selected plug-in";
    reset();
    ASSERT_EQ(fromLocatorString("lan://10.0.0.1"), 1);
    EXPECT_EQ(got(), (Texts{"udpv4://10.0.0.1:7400"}));
    reset();
    ASSERT_EQ(fromLocatorString("lan://1.2.3.4#5.6.7.8"), 1);
    EXPECT_EQ(got(), (Texts{"udpv4://5.6.7.8:7400"}));

    reset();
    // A separator with nothing before it is an error, unlike a string without any separator. Two
    // messages are logged, one for the empty alias and one for the string as a whole.
    EXPECT_EQ(fromLocatorString("://10.0.0.1"), 0);
    EXPECT_EQ(countLogged("Alias in locator string is empty: ://10.0.0.1"), 1);
    EXPECT_EQ(countLogged("Alias and address from locator string (://10.0.0.1)"), 1) << allLogged();
    reset();
    EXPECT_EQ(fromLocatorString(""), 0);
    EXPECT_EQ(countLogged("Locator string is empty"), 1);
    reset();
    // A malformed address part fails the locator string as well, and the message quotes the full
    // text with its alias.
    EXPECT_EQ(fromLocatorString("lan://1.2.3.4#"), 0);
    EXPECT_EQ(countLogged("Locator string address is not formatted correctly (lan://1.2.3.4#)"), 1) << allLogged();
    reset();
    // One character more than the 128 allowed for the alias part.
    const std::string longAlias = std::string(129, 'a') + "://";
    EXPECT_EQ(fromLocatorString(longAlias.c_str()), 0);
    EXPECT_EQ(countLogged("exceeds maximum allowed length 128"), 1);
}

TEST_F(ConfiguratorLocatorsTest, LocatorStringsWithTooLittleRoom)
{
    udpv4("lan");
    ASSERT_EQ(fromLocatorString("lan://", NONE, 1), 1);
    EXPECT_EQ(count_, 1);
    EXPECT_EQ(excess_, 1);
    EXPECT_EQ(countLogged("Locator string \"lan://\" resulted in more locators than the provided "
                          "capacity(1), ignoring the excess locators"),
              1)
        << allLogged();
    reset();
    Fake *second = fake(1, "udpv4");
    install(second, "lan", "::1:0:0");
    ASSERT_EQ(ORXNetioConfigurator_addDefaultRoutes(configurator_, worker_), 1);
    ASSERT_EQ(fromAddressString("#10.0.0.1", NONE, 1), 1);
    EXPECT_EQ(count_, 1);
    EXPECT_EQ(excess_, 1);
    EXPECT_EQ(countLogged("Excess locators, address string \"#10.0.0.1\" resulted in more locators "
                          "than the provided capacity(1)"),
              1)
        << allLogged();
}

TEST_F(ConfiguratorLocatorsTest, OwnSeparatorsOfTheConfigurator)
{
    udpv4("lan");
    configurator_->property.addressSeparator = '@';
    strcpy(configurator_->property.locatorSeparator, "::");
    ASSERT_EQ(fromLocatorString("lan::1.2.3.4@5.6.7.8"), 1) << allLogged();
    EXPECT_EQ(got(), (Texts{"udpv4://5.6.7.8:7400"}));
}

} // namespace
