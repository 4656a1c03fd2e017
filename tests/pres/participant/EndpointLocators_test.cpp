// Locators of endpoints derived from their participant's lists, the
// destination merge of re-announced locators, default encapsulations, the
// transport-encapsulation policy and the reduced locator. A participant
// record without facade stands for the participant: the operations here
// read only its GUID, its lists (given as a property) and its hooks.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "netio/common/LocatorInlineList.h"
#include "netio/configurator/ConfiguratorTestSupport.h"
#include "pres/PresLog.h"
#include "commend/facade/ProtocolService.h"
#include "mig/interpreter/Interpreter.h"
#include "pres/participant/EndpointLocators.h"
#include "pres/participant/HeardLocators.h"
#include "pres/participant/Participant.h"
#include "support/LogFixture.h"

namespace {

// Sets only the first and last address octets; the tests tell locators apart by address[15]. The
// initialize call must come first, because it gives defined values to the fields the helper
// doesn't set, such as the encapsulation count. The octets form no real address by themselves:
// locator(1, 239, 7401) ends in 239 but is no multicast group, which would need the 239 in
// address[12].
ORXNetioLocator locator(int32_t kind, uint8_t lastByte, uint32_t port, uint8_t firstByte = 0)
{
    ORXNetioLocator l;
    ORXNetioLocator_initialize(&l);
    l.kind = kind;
    l.address[0] = firstByte;
    l.address[15] = lastByte;
    l.port = port;
    return l;
}

// Builds any policy type that has a count and a fixed locators array. The number of locators isn't
// checked against the array, so a caller must not pass more than the type holds; the largest list
// built here has sixteen.
template <typename List>
List listOf(const std::vector<ORXNetioLocator> &locators)
{
    List list;
    // The local list starts with indeterminate contents, so the slots past the count are
    // initialized too. Tests later hand such lists to code that writes into those slots, and one
    // test finalizes all of them.
    for (ORXNetioLocator &l : list.locators) ORXNetioLocator_initialize(&l);
    list.count = (int32_t)locators.size();
    for (size_t i = 0; i < locators.size(); ++i) list.locators[i] = locators[i];
    return list;
}

// Zeroes the policy before filling it, so the values past the length are 0. Nothing checks the
// number of ids against PRES_DATA_REPRESENTATION_MAX.
PRESDataRepresentationQosPolicy representations(std::vector<int16_t> ids)
{
    PRESDataRepresentationQosPolicy policy;
    memset(&policy, 0, sizeof(policy));
    policy.maximum = PRES_DATA_REPRESENTATION_MAX;
    policy.length = (uint32_t)ids.size();
    for (size_t i = 0; i < ids.size(); ++i) policy.value[i] = ids[i];
    return policy;
}

// Copies just the ids in use, so a comparison with an expected vector checks their number and
// order at once and ignores what lies in the unused slots.
std::vector<uint16_t> encapsulationsOf(const ORXNetioLocator &l)
{
    return std::vector<uint16_t>(l.encapsulations, l.encapsulations + l.encapsulationCount);
}

// The two ids differ in their low octet, the kind: 0x02 is a user endpoint, 0xC2 a built-in one.
// That octet is what makes the code under test pick the default or the built-in list.
const uint32_t USER_WRITER = 0x00000102u;
const uint32_t BUILTIN_WRITER = 0x000100C2u;

// Gives the participant's lists distinct last octets, so that a result shows which list it came
// from: 1 and 2 are built-in unicast, 3 is default unicast, 239 is default multicast. The built-in
// multicast list isn't filled in, and the fallback case below depends on that.
class EndpointLocatorsTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // Several tests look for a message by its text, so errors and warnings of all submodules
        // have to get through the masks.
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        // The zeroed record has a null facade and no hooks, which the failure and no-configurator
        // cases rely on. It comes from calloc and so must go back through free, which is why the
        // pointer has its own deleter; no constructor or finalizer runs on it.
        participant_.reset(static_cast<PRESParticipant *>(calloc(1, sizeof(PRESParticipant))));
        // The first three words are the prefix that marks an endpoint as this participant's own.
        // The remote-endpoint test reuses 0x0A, 0x0B, 0x0C for its local GUID, so the two must be
        // changed together.
        participant_->guid = {0x0A, 0x0B, 0x0C, 0x1C1};
        PRESParticipantProperty_initializeDefault(&property_);
        property_.builtinUnicastLocators = listOf<PRESLocatorQosPolicy>({locator(1, 1, 7410), locator(1, 2, 7411)});
        property_.defaultUnicastLocators = listOf<PRESLocatorQosPolicy>({locator(1, 3, 7412)});
        property_.defaultMulticastLocators = listOf<PRESMulticastLocatorQosPolicy>({locator(1, 239, 7401)});
    }

    struct FreeRecord {
        void operator()(PRESParticipant *p) const { free(p); }
    };
    std::unique_ptr<PRESParticipant, FreeRecord> participant_;
    PRESParticipantProperty property_;
};

TEST_F(EndpointLocatorsTest, BuiltinEndpointsAreTellByTheKindOctet)
{
    struct Case {
        uint32_t objectId;
        int32_t builtin;
    };
    // Having both top bits of the kind octet set isn't enough: 0xCB and 0xCE have them and still
    // count as user endpoints, while 0xCA and 0xCF are built-in. 0x42 has only one of the two bits
    // and is a user endpoint.
    const Case cases[] = {{0x000100C2u, 1}, {0x000003C7u, 1}, {0x00000102u, 0}, {0x000000CBu, 0},
                          {0x000000CEu, 0}, {0x000000CAu, 1}, {0x000000CFu, 1}, {0x00000042u, 0}};
    for (const Case &c : cases) EXPECT_EQ(PRESParticipant_isBuiltinEndpoint(c.objectId), c.builtin) << c.objectId;
}

TEST_F(EndpointLocatorsTest, DefaultEncapsulationsFollowTheRepresentationsOnceEachInOrder)
{
    struct Case {
        std::vector<int16_t> representations;
        std::vector<uint16_t> expected;
    };
    // Representation 0 becomes encapsulation 1 and 2 becomes 7, while 9 passes through unchanged.
    // In {2, 2, 0} the second 2 adds nothing, which leaves {7, 1}. An empty policy gives {1}, the
    // same as a policy that lists only 0.
    const Case cases[] = {
        {{}, {1}}, {{0}, {1}}, {{2}, {7}}, {{2, 0}, {7, 1}}, {{2, 2, 0}, {7, 1}}, {{9, 2}, {9, 7}},
    };
    for (const Case &c : cases) {
        ORXNetioLocator ls[2] = {locator(1, 1, 1), locator(1, 2, 2)};
        // The second locator already carries an id, and 3 is a value no case's policy would
        // produce. If the fill overwrote or appended to an existing list, the comparison below
        // would show it.
        ls[1].encapsulationCount = 1;
        ls[1].encapsulations[0] = 3;
        const PRESDataRepresentationQosPolicy policy = representations(c.representations);
        ASSERT_EQ(PRESCommon_fillLocatorDefaultEncapsulations(ls, 2, &policy), 1);
        EXPECT_EQ(encapsulationsOf(ls[0]), c.expected);
        EXPECT_EQ(encapsulationsOf(ls[1]), std::vector<uint16_t>{3}) << "a locator with encapsulations keeps them";
    }
    ORXNetioLocator none = locator(1, 1, 1);
    ASSERT_EQ(PRESCommon_fillLocatorDefaultEncapsulations(&none, 1, nullptr), 1);
    EXPECT_EQ(encapsulationsOf(none), std::vector<uint16_t>{1}) << "no policy counts as XCDR";
}

// Mode 0 asks for unicast locators and mode 1 for multicast ones. With no locators given, the kind
// octet of the object id picks the participant's list, and the copies then get their
// encapsulations from the representation policy.
TEST_F(EndpointLocatorsTest, LocalEndpointLocatorsComeFromTheGivenOrTheParticipantLists)
{
    const PRESDataRepresentationQosPolicy xcdr2 = representations({2});
    struct Case {
        const char *what;
        uint32_t objectId;
        int32_t mode;
        std::vector<uint8_t> lastBytes;
    };
    const Case cases[] = {
        {"built-in list", BUILTIN_WRITER, 0, {1, 2}},
        {"user list", USER_WRITER, 0, {3}},
        {"a kind with low nibble C uses the default list", 0x000000CCu, 0, {3}},
        {"built-in multicast falls back to the default", BUILTIN_WRITER, 1, {239}},
        {"user multicast", USER_WRITER, 1, {239}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ORXNetioLocator out[PRES_LOCATOR_LIST_MAX];
        for (ORXNetioLocator &l : out) ORXNetioLocator_initialize(&l);
        // Starts at a value no successful call can return, so a call that leaves the count
        // unwritten fails the comparison.
        int32_t count = -1;
        ASSERT_EQ(PRESParticipant_fillLocalEndpointLocator(participant_.get(), &count, out, 0, nullptr, &xcdr2,
                                                           c.objectId, c.mode, &property_, nullptr),
                  1);
        ASSERT_EQ(count, (int32_t)c.lastBytes.size());
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].address[15], c.lastBytes[(size_t)i]);
            // The property's locators are built without encapsulations, so the 7 must come from
            // the policy {2}, filled in after the copy.
            EXPECT_EQ(encapsulationsOf(out[i]), std::vector<uint16_t>{7});
        }
    }
    // Once a built-in multicast list exists, it goes before the default: the same writer that got
    // 239 in the table now gets 238. One output slot is enough, since a multicast request yields
    // at most one locator here.
    property_.builtinMulticastLocators = listOf<PRESMulticastLocatorQosPolicy>({locator(1, 238, 7400)});
    ORXNetioLocator single;
    ORXNetioLocator_initialize(&single);
    int32_t count = 0;
    ASSERT_EQ(PRESParticipant_fillLocalEndpointLocator(participant_.get(), &count, &single, 0, nullptr, nullptr,
                                                       BUILTIN_WRITER, 1, &property_, nullptr),
              1);
    EXPECT_EQ(single.address[15], 238);

    // The built-in multicast list still holds 238 at this point, so the count of 0 also shows that
    // a user writer doesn't borrow from it. Having no locator is a success with an empty result,
    // not an error.
    property_.defaultMulticastLocators.count = 0;
    ASSERT_EQ(PRESParticipant_fillLocalEndpointLocator(participant_.get(), &count, &single, 0, nullptr, nullptr,
                                                       USER_WRITER, 1, &property_, nullptr),
              1);
    EXPECT_EQ(count, 0) << "no multicast locator anywhere: none";
    // A mode other than 0 or 1 is refused with 0, in contrast to the empty but successful result
    // just above.
    EXPECT_EQ(PRESParticipant_fillLocalEndpointLocator(participant_.get(), &count, &single, 0, nullptr, nullptr,
                                                       USER_WRITER, 2, &property_, nullptr),
              0);
}

TEST_F(EndpointLocatorsTest, GivenLocatorsAreCopiedAlsoWhenTheyShareTheOutputStorage)
{
    ORXNetioLocator given[3] = {locator(1, 5, 1), locator(1, 6, 2), locator(1, 7, 3)};
    ORXNetioLocator out[3];
    for (ORXNetioLocator &l : out) ORXNetioLocator_initialize(&l);
    int32_t count = 0;
    ASSERT_EQ(PRESParticipant_fillLocalEndpointLocator(participant_.get(), &count, out, 3, given, nullptr, USER_WRITER,
                                                       0, &property_, nullptr),
              1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out[2].address[15], 7);
    // The same three given locators in multicast mode yield a count of 1, because an endpoint has
    // a single multicast locator.
    ASSERT_EQ(PRESParticipant_fillLocalEndpointLocator(participant_.get(), &count, out, 3, given, nullptr, USER_WRITER,
                                                       1, &property_, nullptr),
              1);
    EXPECT_EQ(count, 1);

    /* The same storage in and out: the given locators stay, counted and
     * with their encapsulations. */
    count = 0;
    // Input and output are the same array, so the call must not reset the output before it has
    // read the input. The default encapsulation 1 is still written in place, since a null policy
    // counts as XCDR.
    ASSERT_EQ(PRESParticipant_fillLocalEndpointLocator(participant_.get(), &count, given, 3, given, nullptr,
                                                       USER_WRITER, 0, &property_, nullptr),
              1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(given[1].address[15], 6);
    EXPECT_EQ(encapsulationsOf(given[2]), std::vector<uint16_t>{1});

    logtest::clearCaptured();
    // Three locators are given but there is nowhere to put them: the call returns 0 and logs the
    // reason.
    EXPECT_EQ(PRESParticipant_fillLocalEndpointLocator(participant_.get(), &count, nullptr, 3, given, nullptr,
                                                       USER_WRITER, 0, &property_, nullptr),
              0);
    EXPECT_TRUE(logtest::logged("locator list")) << logtest::allLogged();
}

TEST_F(EndpointLocatorsTest, CombineDestinationsKeepsOneEntryPerNewLocatorAndCombinesWanLocators)
{
    const int32_t WAN = PRES_LOCATOR_KIND_UDPV4_WAN;
    struct Case {
        const char *what;
        std::vector<ORXNetioLocator> current, proposed;
        int32_t changed;
        std::vector<uint8_t> firstBytes;
    };
    // In these cases the result has the proposed list's length and order, and the current list
    // decides whether a change is reported. Equality looks at kind, address and port but not at
    // encapsulations. This participant has no facade, so nothing can call two WAN addresses
    // equivalent: first octets 0x01 and 0x02 aren't merged into 0x03, and the proposed 0x02
    // stands.
    const Case cases[] = {
        {"empty current list", {}, {locator(1, 1, 10), locator(1, 2, 11)}, 1, {0, 0}},
        {"same list", {locator(1, 1, 10)}, {locator(1, 1, 10)}, 0, {0}},
        {"encapsulations are not compared",
         {locator(1, 1, 10)},
         {[] {
             ORXNetioLocator l = locator(1, 1, 10);
             l.encapsulationCount = 1;
             l.encapsulations[0] = 7;
             return l;
         }()},
         0,
         {0}},
        {"a new locator", {locator(1, 1, 10)}, {locator(1, 1, 10), locator(1, 9, 12)}, 1, {0, 0}},
        {"WAN locators of other addresses are new without a configurator to call them equivalent",
         {locator(WAN, 1, 10, 0x01)},
         {locator(WAN, 1, 10, 0x02)},
         1,
         {0x02}},
        {"WAN locators of other ports are not", {locator(WAN, 1, 10, 0x01)}, {locator(WAN, 1, 11, 0x02)}, 1, {0x02}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PRESLocatorQosPolicy current = listOf<PRESLocatorQosPolicy>(c.current);
        const PRESLocatorQosPolicy proposed = listOf<PRESLocatorQosPolicy>(c.proposed);
        PRESLocatorQosPolicy result = listOf<PRESLocatorQosPolicy>({});
        int32_t changed = 0;
        ASSERT_EQ(
            PRESParticipant_combineDestinations(participant_.get(), &changed, &result, &current, &proposed, nullptr),
            1);
        EXPECT_EQ(changed, c.changed);
        ASSERT_EQ(result.count, (int32_t)c.proposed.size());
        for (int32_t i = 0; i < result.count; ++i) EXPECT_EQ(result.locators[i].address[0], c.firstBytes[(size_t)i]);
    }
    const PRESLocatorQosPolicy current = listOf<PRESLocatorQosPolicy>({locator(1, 1, 10)});
    PRESLocatorQosPolicy result = listOf<PRESLocatorQosPolicy>({});
    PRESLocatorQosPolicy bad = listOf<PRESLocatorQosPolicy>({});
    // The count is set by hand to one more than the sixteen locators a list holds. Building such a
    // list with listOf would write past its array. The call must refuse the count rather than walk
    // the list.
    bad.count = 17;
    EXPECT_EQ(PRESParticipant_combineDestinations(participant_.get(), nullptr, &result, &current, &bad, nullptr), 0);
}

// The result is rebuilt on each call, so one policy can be reused throughout. A built-in writer
// gets the participant's built-in list, and its announced locators play no part.
TEST_F(EndpointLocatorsTest, DerivedUnicastLocatorsMergeTheParticipantsListWhenAsked)
{
    PRESParticipantLocatorParameter parameter;
    memset(&parameter, 0, sizeof(parameter));
    parameter.builtinUnicastLocators = listOf<PRESLocatorQosPolicy>({locator(1, 1, 7410)});
    parameter.defaultUnicastLocators = listOf<PRESLocatorQosPolicy>({locator(1, 3, 7412), locator(1, 4, 7413)});
    const PRESLocatorQosPolicy announced = listOf<PRESLocatorQosPolicy>({locator(1, 4, 7413), locator(1, 8, 9)});
    const MIGRtpsGuid userWriter = {1, 2, 3, USER_WRITER};
    const MIGRtpsGuid builtinWriter = {1, 2, 3, BUILTIN_WRITER};

    PRESLocatorQosPolicy result = listOf<PRESLocatorQosPolicy>({});
    PRESParticipant_getDerivedRemoteEndpointUnicastLocators(&result, nullptr, &builtinWriter, &announced, &parameter,
                                                            nullptr);
    ASSERT_EQ(result.count, 1);
    EXPECT_EQ(result.locators[0].address[15], 1);
    PRESParticipant_getDerivedRemoteEndpointUnicastLocators(&result, nullptr, &userWriter, &announced, &parameter,
                                                            nullptr);
    ASSERT_EQ(result.count, 2) << "without the merge bit the participant's list as it is";
    EXPECT_EQ(result.locators[0].address[15], 3);

    // With the merge bit set, the announced locators come first and the participant's follow,
    // without duplicates: {4, 8} and {3, 4} give 4, 8, 3. The second 4 has the same address and
    // port as the first and is dropped.
    parameter.vendorBuiltinEndpointMask = PRES_VENDOR_BUILTIN_ENDPOINT_MERGE_LOCATORS;
    PRESParticipant_getDerivedRemoteEndpointUnicastLocators(&result, nullptr, &userWriter, &announced, &parameter,
                                                            nullptr);
    ASSERT_EQ(result.count, 3);
    EXPECT_EQ(result.locators[0].address[15], 4);
    EXPECT_EQ(result.locators[1].address[15], 8);
    EXPECT_EQ(result.locators[2].address[15], 3);

    /* A seventeenth locator does not fit: logged, sixteen kept. */
    std::vector<ORXNetioLocator> sixteen;
    // The last octets 100 to 115 match neither of the participant's locators 3 and 4, so the
    // announced list fills all sixteen slots and nothing is absorbed as a duplicate. The merge bit
    // is still set from above, which is what makes the call try to add more.
    for (uint8_t i = 0; i < 16; ++i) sixteen.push_back(locator(1, (uint8_t)(100 + i), 1));
    const PRESLocatorQosPolicy full = listOf<PRESLocatorQosPolicy>(sixteen);
    logtest::clearCaptured();
    PRESParticipant_getDerivedRemoteEndpointUnicastLocators(&result, nullptr, &userWriter, &full, &parameter, nullptr);
    EXPECT_EQ(result.count, 16);
    EXPECT_TRUE(logtest::logged("Could not add new Participant locator to DataWriter endpoint 0x00000102"))
        << logtest::allLogged();
}

// The sources are tried in order. An explicit list wins and leaves derived at 0. Without one, the
// endpoint's GUID prefix decides: this participant's own prefix takes the lists of its property,
// any other prefix those of the remote participant's parameter. Both of these set derived to 1.
TEST_F(EndpointLocatorsTest, RemoteEndpointLocatorQosIsExplicitLocalOrDerived)
{
    const PRESDataRepresentationQosPolicy xcdr = representations({0});
    PRESParticipantLocatorParameter parameter;
    memset(&parameter, 0, sizeof(parameter));
    parameter.defaultUnicastLocators = listOf<PRESLocatorQosPolicy>({locator(1, 3, 7412)});
    const PRESLocatorQosPolicy announced = listOf<PRESLocatorQosPolicy>({});
    const PRESLocatorQosPolicy explicitList = listOf<PRESLocatorQosPolicy>({locator(1, 50, 1)});
    const MIGRtpsGuid remote = {1, 2, 3, USER_WRITER};
    const MIGRtpsGuid local = {0x0A, 0x0B, 0x0C, USER_WRITER};

    PRESEndpointUnicastLocatorQos qos;
    memset(&qos, 0, sizeof(qos));
    ASSERT_EQ(PRESParticipant_fillRemoteEndpointUnicastLocatorQos(participant_.get(), &qos, &announced, &explicitList,
                                                                  &xcdr, &remote, &parameter, nullptr, nullptr),
              1);
    EXPECT_EQ(qos.derived, 0);
    EXPECT_EQ(qos.list.locators[0].address[15], 50);
    EXPECT_EQ(encapsulationsOf(qos.list.locators[0]), std::vector<uint16_t>{1});

    ASSERT_EQ(PRESParticipant_fillRemoteEndpointUnicastLocatorQos(participant_.get(), &qos, &announced, nullptr, &xcdr,
                                                                  &remote, &parameter, nullptr, nullptr),
              1);
    EXPECT_EQ(qos.derived, 1);
    EXPECT_EQ(qos.list.locators[0].address[15], 3);

    // The parameter is null and the property given, the reverse of the call before. It succeeds
    // only because the GUID carries the fixture's own prefix.
    ASSERT_EQ(PRESParticipant_fillRemoteEndpointUnicastLocatorQos(participant_.get(), &qos, &announced, nullptr, &xcdr,
                                                                  &local, nullptr, &property_, nullptr),
              1);
    EXPECT_EQ(qos.derived, 1);
    EXPECT_EQ(qos.list.locators[0].address[15], 3) << "this participant's default unicast list";

    logtest::clearCaptured();
    // For a remote GUID without a parameter, the lists would have to be read through the
    // participant's hooks. The zeroed record has none, so the call fails and logs.
    EXPECT_EQ(PRESParticipant_fillRemoteEndpointUnicastLocatorQos(participant_.get(), &qos, &announced, nullptr, &xcdr,
                                                                  &remote, nullptr, nullptr, nullptr),
              0)
        << "no parameter and no hooks to read one";
    EXPECT_TRUE(logtest::logged("!get property")) << logtest::allLogged();

    PRESEndpointMulticastLocatorQos multicast;
    memset(&multicast, 0, sizeof(multicast));
    ORXNetioLocator removed = locator(1, 9, 9);
    // A disabled value of -1 marks the multicast locator as removed. The result then has kind -1,
    // although the input still has kind 1 and an address.
    removed.disabled = -1;
    ASSERT_EQ(PRESParticipant_fillRemoteEndpointMulticastLocatorQos(participant_.get(), &multicast, &removed, &xcdr,
                                                                    &remote, nullptr),
              1);
    EXPECT_EQ(multicast.locator.kind, -1);
    EXPECT_EQ(multicast.derived, 0);
    const ORXNetioLocator given = locator(1, 239, 7400);
    ASSERT_EQ(PRESParticipant_fillRemoteEndpointMulticastLocatorQos(participant_.get(), &multicast, &given, &xcdr,
                                                                    &remote, nullptr),
              1);
    EXPECT_EQ(multicast.locator.address[15], 239);
    EXPECT_EQ(encapsulationsOf(multicast.locator), std::vector<uint16_t>{1});
}

/* A remote endpoint's unicast locators on addresses nothing of its
 * participant came from are not used (a made-up endpoint would draw data to
 * any address it named), unless the participant's property turns the hold
 * off. The heard sources are the interpreter's (a plain record here). */
class HeardLocatorsTest : public EndpointLocatorsTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first because it creates the participant record that gets the
        // facade below. With the base fixture's null facade there is no interpreter to ask, and
        // explicit locators pass unfiltered.
        EndpointLocatorsTest::SetUp();
        // A zeroed interpreter has heard nothing from anyone, which the first check of the unheard
        // test uses.
        interpreter_.reset(static_cast<MIGInterpreter *>(calloc(1, sizeof(MIGInterpreter))));
        memset(&facade_, 0, sizeof(facade_));
        facade_.interpreter = interpreter_.get();
        participant_->facade = &facade_;
    }
    void hear(const MIGRtpsGuidPrefix &prefix, uint8_t lastByte)
    {
        // Only the address is noted, so the port is 0 and a locator with port 7411 on that address
        // still counts as heard. The temporary locator lives until the call returns, which keeps
        // the address pointer valid during it.
        MIGInterpreter_noteHeardSource(interpreter_.get(), &prefix, locator(1, lastByte, 0).address);
    }
    /* The unicast list the explicit locators of a user reader of prefix
     * become. */
    std::vector<uint8_t> filled(const MIGRtpsGuidPrefix &prefix, const std::vector<ORXNetioLocator> &explicitLocators)
    {
        const PRESDataRepresentationQosPolicy xcdr = representations({0});
        const PRESLocatorQosPolicy announced = listOf<PRESLocatorQosPolicy>({});
        const PRESLocatorQosPolicy explicitList = listOf<PRESLocatorQosPolicy>(explicitLocators);
        // The low octet 0x07 makes this a user endpoint, and the prefix is the key under which
        // hear() noted the addresses.
        const MIGRtpsGuid reader = {prefix.hostId, prefix.appId, prefix.instanceId, 0x00000107u};
        PRESEndpointUnicastLocatorQos qos;
        memset(&qos, 0, sizeof(qos));
        // EXPECT is needed here: the ASSERT macros return without a value, which doesn't compile
        // in a function that returns a vector.
        EXPECT_EQ(PRESParticipant_fillRemoteEndpointUnicastLocatorQos(
                      participant_.get(), &qos, &announced, &explicitList, &xcdr, &reader, nullptr, nullptr, nullptr),
                  1);
        std::vector<uint8_t> out;
        for (int32_t i = 0; i < qos.list.count; ++i) out.push_back(qos.list.locators[i].address[15]);
        return out;
    }
    struct FreeInterpreter {
        void operator()(MIGInterpreter *p) const { free(p); }
    };
    std::unique_ptr<MIGInterpreter, FreeInterpreter> interpreter_;
    COMMENDFacade facade_;
};

TEST_F(HeardLocatorsTest, UnicastLocatorsOnUnheardAddressesAreLeftOut)
{
    const MIGRtpsGuidPrefix peer = {1, 2, 3};
    const ORXNetioLocator heardOne = locator(1, 1, 7411);
    const ORXNetioLocator unheard = locator(1, 9, 7411);
    const ORXNetioLocator multicast = locator(1, 0, 7401, 0);
    ORXNetioLocator group = multicast;
    group.address[12] = 239;
    const ORXNetioLocator shmem = locator(2 << 20, 9, 7411);

    // The hold starts only once an address of this peer is known. Until then both locators are
    // taken, as there is nothing to compare them with.
    EXPECT_EQ(filled(peer, {heardOne, unheard}), (std::vector<uint8_t>{1, 9})) << "nothing heard of the peer yet";

    hear(peer, 1);
    logtest::clearCaptured();
    // Address 1 has now been heard, so 9 is dropped although it comes first in the list. The drop
    // is logged once for the call.
    EXPECT_EQ(filled(peer, {unheard, heardOne}), (std::vector<uint8_t>{1}));
    EXPECT_EQ(logtest::countLogged("are not used"), 1) << logtest::allLogged();
    EXPECT_EQ(filled(peer, {unheard}), (std::vector<uint8_t>{})) << "none left: none used";
    EXPECT_EQ(filled(peer, {group, shmem}), (std::vector<uint8_t>{0, 9})) << "multicast and other transports stay";

    // This prefix differs from the peer's only in its last word. Addresses are kept per whole
    // prefix, so hearing 9 from it doesn't free 9 for the peer.
    const MIGRtpsGuidPrefix other = {1, 2, 4};
    hear(other, 9);
    EXPECT_EQ(filled(peer, {unheard}), (std::vector<uint8_t>{})) << "heard from another participant only";
    hear(peer, 9);
    // With both addresses heard, the locators come back in the order announced, 9 before 1, not in
    // the order heard.
    EXPECT_EQ(filled(peer, {unheard, heardOne}), (std::vector<uint8_t>{9, 1}));
}

/* A loopback locator reaches a participant on this host whoever announced
 * it: it is held only for a participant heard from other hosts alone. */
TEST_F(HeardLocatorsTest, LoopbackLocatorsStayForAPeerHeardOnThisHost)
{
    const MIGRtpsGuidPrefix peer = {1, 2, 3};
    ORXNetioLocator loopback = locator(1, 2, 7411);
    loopback.address[12] = 127; /* 127.0.0.2 */
    // All octets are zero except the last, which is 1. In kind 2 this is the IPv6 loopback address
    // ::1.
    ORXNetioLocator v6Loopback = locator(2, 1, 7411);
    hear(peer, 3); /* not 1: all zero but the last octet 1 is ::1 */
    EXPECT_EQ(filled(peer, {loopback, v6Loopback}), (std::vector<uint8_t>{})) << "heard from another host only";
    ORXNetioLocator from = locator(1, 1, 0);
    from.address[12] = 127; /* 127.0.0.1 */
    MIGInterpreter_noteHeardSource(interpreter_.get(), &peer, from.address);
    EXPECT_EQ(filled(peer, {loopback, v6Loopback}), (std::vector<uint8_t>{2, 1}));
}

TEST_F(HeardLocatorsTest, ThePropertyTakesEveryAnnouncedLocator)
{
    const MIGRtpsGuidPrefix peer = {1, 2, 3};
    hear(peer, 1);
    char name[] = PRES_PARTICIPANT_ACCEPT_UNHEARD_LOCATORS_PROPERTY;
    char value[] = "true";
    PRESProperty item = {name, value, 0};
    participant_->property.propertyList.items = &item;
    participant_->property.propertyList.maximum = 1;
    participant_->property.propertyList.length = 1;
    EXPECT_EQ(filled(peer, {locator(1, 9, 7411)}), (std::vector<uint8_t>{9}));
    EXPECT_EQ(PRESParticipant_holdsUnheardLocators(participant_.get()), 0);
    // The list points at the local item, while the participant lives on until the fixture is
    // destroyed. Emptying the list here leaves no pointer to a dead stack object.
    participant_->property.propertyList = PRESSequenceProperty{};
}

TEST_F(EndpointLocatorsTest, TransportEncapsulationsMergeBySelectorAndReportOverflow)
{
    PRESTransportEncapsulationQosPolicy policy;
    PRESTransportEncapsulationQosPolicy_reset_property(&policy);
    // The two selectors differ only in their last octet, 4 against 5, so they must be compared in
    // full to be told apart.
    const PRESTransportSelector udp = {1, nullptr, {1, 2, 3, 4}};
    const PRESTransportSelector shm = {1, nullptr, {1, 2, 3, 5}};
    // Merged into one entry, {1, 7} and {7, 9} give {1, 7, 9} because 7 is already there. From {2,
    // 3}, the 2 takes the fourth and last place and the 3 finds none, so overflow becomes 1 while
    // the call itself still succeeds.
    const uint16_t first[] = {1, 7}, second[] = {7, 9}, third[] = {2, 3};
    int32_t overflow = -1;
    ASSERT_EQ(PRESTransportEncapsulationQosPolicy_assert_property(&policy, &udp, 2, first, 1, &overflow), 1);
    ASSERT_EQ(PRESTransportEncapsulationQosPolicy_assert_property(&policy, &udp, 2, second, 1, &overflow), 1);
    ASSERT_EQ(policy.count, 1);
    EXPECT_EQ(std::vector<uint16_t>(policy.entries[0].ids, policy.entries[0].ids + policy.entries[0].idCount),
              (std::vector<uint16_t>{1, 7, 9}));
    EXPECT_EQ(overflow, 0);
    ASSERT_EQ(PRESTransportEncapsulationQosPolicy_assert_property(&policy, &udp, 2, third, 1, &overflow), 1);
    EXPECT_EQ(overflow, 1) << "a fifth distinct id";
    EXPECT_EQ(policy.entries[0].idCount, 4);
    ASSERT_EQ(PRESTransportEncapsulationQosPolicy_assert_property(&policy, &shm, 2, first, 1, &overflow), 1);
    // The merge flag is 0, so the ids go into a third entry although an entry with this selector
    // already exists.
    ASSERT_EQ(PRESTransportEncapsulationQosPolicy_assert_property(&policy, &udp, 2, first, 0, &overflow), 1);
    EXPECT_EQ(policy.count, 3) << "another selector, and no merge, add entries";
    PRESTransportEncapsulationQosPolicy_reset_property(&policy);
    EXPECT_EQ(policy.count, 0);
}

TEST_F(EndpointLocatorsTest, TransportEncapsulationSettingsCopyIntoTheDestinationsOwnArray)
{
    PRESTransportEncapsulationSettingsEntry srcEntries[3] = {
        {{1, 2, 3, 4}, 10}, {{5, 6, 7, 8}, 20}, {{9, 10, 11, 12}, 30}};
    PRESTransportEncapsulationSettings src = {7, {1, 2, 3, 4, 5}, {6, 7, 8}, {3, 3, srcEntries}};
    struct Case {
        const char *what;
        uint32_t srcLength;
        uint32_t dstMaximum;
        bool dstArray;
        int32_t result;
    };
    // The source length is compared with the destination's maximum, and three entries in three
    // places still fit. An array is needed only if there is something to copy: zero entries into a
    // null array succeed, while one entry fails even with a maximum of 4.
    const Case cases[] = {
        {"all entries fit", 3, 4, true, 1},
        {"exactly full", 3, 3, true, 1},
        {"no entries, no array needed", 0, 0, false, 1},
        {"too many entries", 3, 2, true, 0},
        {"entries but no array", 1, 4, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PRESTransportEncapsulationSettingsEntry dstEntries[4] = {};
        // The length starts at 1, which is neither a source length that succeeds nor 0. A refused
        // copy must leave it at 1, and a successful one must replace it.
        PRESTransportEncapsulationSettings dst = {0, {}, {}, {c.dstMaximum, 1, c.dstArray ? dstEntries : nullptr}};
        const PRESTransportEncapsulationSettings before = dst;
        src.list.length = c.srcLength;
        logtest::clearCaptured();
        ASSERT_EQ(PRESTransportEncapsulationSettings_copy(&dst, &src), c.result);
        EXPECT_EQ(dst.list.entries, before.list.entries) << "the destination keeps its array";
        EXPECT_EQ(dst.list.maximum, c.dstMaximum);
        if (c.result == 0) {
            // Kind, values and length all keep their starting values, so the list has to be
            // checked before the first field is written. A copy that failed halfway would leave a
            // mixture of old and new settings.
            EXPECT_EQ(dst.kind, 0) << "a refused copy changes nothing";
            EXPECT_EQ(dst.values[4], 0u);
            EXPECT_EQ(dst.list.length, 1u);
            EXPECT_TRUE(logtest::logged("transport encapsulation settings")) << logtest::allLogged();
            continue;
        }
        EXPECT_EQ(dst.kind, 7);
        EXPECT_EQ(dst.values[4], 5u);
        EXPECT_EQ(dst.words[2], 8u);
        EXPECT_EQ(dst.list.length, c.srcLength);
        for (uint32_t i = 0; i < c.srcLength; ++i) {
            EXPECT_EQ(memcmp(&dstEntries[i], &srcEntries[i], sizeof(srcEntries[i])), 0);
        }
    }
}

TEST_F(EndpointLocatorsTest, AReducedLocatorWithoutPresenceIsTheInvalidLocator)
{
    PRESReducedLocatorQosPolicy reduced = {1, locator(1, 4, 5)};
    // The output starts with another kind and address, so a call that returned 1 without writing
    // it would be noticed.
    ORXNetioLocator out = locator(2, 9, 9);
    ASSERT_EQ(PRESReducedLocatorQosPolicy_toLocator(&reduced, &out), 1);
    EXPECT_EQ(out.kind, 1);
    EXPECT_EQ(out.address[15], 4);
    reduced.present = 0;
    ASSERT_EQ(PRESReducedLocatorQosPolicy_toLocator(&reduced, &out), 1);
    ORXNetioLocator invalid;
    // The comparison covers the whole structure, so the invalid locator must be zero in all fields
    // but the kind, and nothing of the earlier result may remain.
    memset(&invalid, 0, sizeof(invalid));
    invalid.kind = -1;
    EXPECT_EQ(memcmp(&out, &invalid, sizeof(out)), 0);
}

TEST_F(EndpointLocatorsTest, ReachabilityFollowsThePeersReportAndTellsChanges)
{
    /* Reported reachable: kind 1 .1:10 and kind 1 .2:11 (with encapsulations
     * and a host name, which are not compared). */
    std::vector<ORXNetioLocatorInlineNode> nodes(2);
    // The vector got its final size before this point because the list links the nodes where they
    // are. Adding elements to it later could move them and leave the list pointing at freed
    // memory.
    nodes[0].locator = locator(1, 1, 10);
    nodes[1].locator = locator(1, 2, 11);
    nodes[1].locator.encapsulationCount = 1;
    nodes[1].locator.encapsulations[0] = 7;
    VRAKInlineList reported = VRAK_INLINE_LIST_INITIALIZER;
    for (ORXNetioLocatorInlineNode &n : nodes) {
        // A node must belong to no list when it is added, so its links are cleared first.
        n.node = VRAKInlineListNode{nullptr, nullptr, nullptr};
        VRAKInlineList_addNodeToBackEA(&reported, &n.node);
    }
    struct Case {
        const char *what;
        ORXNetioLocator locator;
        int32_t before, after;
    };
    // Kind, address and port must all match a reported locator; a difference in one of them makes
    // the locator unreachable. Encapsulations don't count: .2:11 matches although the reported one
    // carries id 7. A locator of kind -1 isn't looked up and keeps its -1.
    const Case cases[] = {
        {"listed, was reachable", locator(1, 1, 10), PRES_LOCATOR_REACHABLE, PRES_LOCATOR_REACHABLE},
        {"listed with other encapsulations, was unreachable", locator(1, 2, 11), PRES_LOCATOR_UNREACHABLE,
         PRES_LOCATOR_REACHABLE},
        {"other port", locator(1, 1, 11), PRES_LOCATOR_REACHABLE, PRES_LOCATOR_UNREACHABLE},
        {"other address", locator(1, 3, 10), PRES_LOCATOR_REACHABLE, PRES_LOCATOR_UNREACHABLE},
        {"other kind", locator(2, 1, 10), PRES_LOCATOR_REACHABLE, PRES_LOCATOR_UNREACHABLE},
        {"no transport is left alone", locator(-1, 0, 0), -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ORXNetioLocator l = c.locator;
        l.disabled = c.before;
        int32_t changed = 0;
        ASSERT_EQ(PRESCommon_updateLocatorsReachability(&l, 1, &changed, &reported), 1);
        EXPECT_EQ(l.disabled, c.after);
        EXPECT_EQ(changed, c.before != c.after ? 1 : 0);
        // The update only ever sets the flag, so it has to be cleared here for the second report
        // to show that nothing changed.
        changed = 0;
        ASSERT_EQ(PRESCommon_updateLocatorsReachability(&l, 1, &changed, &reported), 1);
        EXPECT_EQ(changed, 0) << "a second report of the same list changes nothing";
    }
    /* One flag gathers several lists and is never cleared; no list: all
     * unreachable. */
    ORXNetioLocator lists[2] = {locator(1, 1, 10), locator(1, 9, 10)};
    int32_t changed = 0;
    // The three calls share one flag. The first finds its locator listed and leaves 0, the second
    // makes .9:10 unreachable and sets 1, and the third changes nothing but must not put the flag
    // back to 0.
    ASSERT_EQ(PRESCommon_updateLocatorsReachability(&lists[0], 1, &changed, &reported), 1);
    EXPECT_EQ(changed, 0);
    ASSERT_EQ(PRESCommon_updateLocatorsReachability(&lists[1], 1, &changed, &reported), 1);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(PRESCommon_updateLocatorsReachability(&lists[0], 1, &changed, &reported), 1);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(PRESCommon_updateLocatorsReachability(lists, 2, nullptr, nullptr), 1);
    EXPECT_EQ(lists[0].disabled, PRES_LOCATOR_UNREACHABLE);
    EXPECT_EQ(lists[1].disabled, PRES_LOCATOR_UNREACHABLE);
    // A null array is accepted even with a count of 3, and the call returns 1.
    EXPECT_EQ(PRESCommon_updateLocatorsReachability(nullptr, 3, &changed, &reported), 1);
}

/* A participant whose facade has a configurator with a UDPv4 WAN transport
 * (a fake) that calls two addresses equivalent when their identifying bytes
 * 1 to 9 are equal, as WAN addresses of one host with other flags and
 * public parts are. */
class WanCombineTest : public cfgtest::ConfiguratorFixture {
protected:
    static bool sameWanId(const ZEPH_Transport_Address &a, const ZEPH_Transport_Address &b)
    {
        return memcmp(a.network_ordered_value + 1, b.network_ordered_value + 1, 9) == 0;
    }

    void SetUp() override
    {
        // The base set-up comes first because the fakes are installed into its configurator, which
        // the facade then hands to the participant.
        ConfiguratorFixture::SetUp();
        faketransport::Config config;
        config.classId = PRES_LOCATOR_KIND_UDPV4_WAN;
        config.className = "udpv4_wan";
        config.wan = true;
        config.equivalent = sameWanId;
        faketransport::Fake *wan = faketransport::create(config);
        // The WAN fake is added before the UDPv4 one because the test reads its call counter
        // through fakes_[0].
        fakes_.push_back(wan);
        install(wan, "udpv4_wan");
        // The configuration is reused, so the UDPv4 fake has the same equivalence function. The
        // UDPv4 case below uses two addresses that function would call equal, so their staying
        // apart must come from the kind.
        config.classId = 1;
        config.className = "udpv4";
        faketransport::Fake *udp = faketransport::create(config);
        fakes_.push_back(udp);
        install(udp, "udpv4");
        facade_.configurator = configurator_;
        participant_.facade = &facade_;
    }

    /* A WAN locator: flags in byte 0, the host's id in bytes 1-9, a public
     * part in bytes 10-15. */
    static ORXNetioLocator wan(uint8_t flags, uint8_t id, uint8_t publicPart, uint32_t port = 7400,
                               int32_t kind = PRES_LOCATOR_KIND_UDPV4_WAN)
    {
        // Of the nine id bytes only the first is set, so two such locators name the same host
        // exactly when their id arguments are equal. wan(0x02, 5, 0xAB) gives 02 05, eight zero
        // bytes, then six times AB.
        ORXNetioLocator l = locator(kind, 0, port, flags);
        l.address[1] = id;
        for (int i = 10; i < 16; ++i) l.address[i] = publicPart;
        return l;
    }

    COMMENDFacade facade_{};
    PRESParticipant participant_{};
};

TEST_F(WanCombineTest, EquivalentWanLocatorsAreCombinedAndOthersKeptAsAnnounced)
{
    struct Case {
        const char *what;
        ORXNetioLocator current, proposed;
        ORXNetioLocator expected;
        uint32_t equivalenceQuestions;
    };
    // Flag 0x02 tells that a locator has a public part. In the second case the proposed locator
    // has flags 0x01, so its 0x11 bytes are ignored and the current 0xCD stays, while the flags
    // become 0x02 | 0x01 = 0x03. Kind and port are compared before the transport is asked: another
    // host id costs one question, another port none.
    const Case cases[] = {
        {"equivalent: flags ORed, the public part of the new locator that has one", wan(0x01, 5, 0x00),
         wan(0x02, 5, 0xAB), wan(0x03, 5, 0xAB), 1},
        {"equivalent: the current public part when only it has one", wan(0x02, 5, 0xCD), wan(0x01, 5, 0x11),
         wan(0x03, 5, 0xCD), 1},
        {"other host id: the new locator as it is", wan(0x01, 5, 0x00), wan(0x02, 6, 0xAB), wan(0x02, 6, 0xAB), 1},
        {"other port: not equivalent", wan(0x01, 5, 0x00, 7400), wan(0x02, 5, 0xAB, 7401), wan(0x02, 5, 0xAB, 7401), 0},
        {"UDPv4 locators are never combined", wan(0x01, 5, 0x00, 7400, 1), wan(0x02, 5, 0xAB, 7400, 1),
         wan(0x02, 5, 0xAB, 7400, 1), 0},
    };
    faketransport::Fake *wanFake = fakes_[0];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fake's counter runs on through the cases, so each case checks the difference from
        // the value taken here.
        const uint32_t asked = faketransport::calls(wanFake, faketransport::FakeSlot::AreAddressesEquivalent);
        const PRESLocatorQosPolicy current = listOf<PRESLocatorQosPolicy>({c.current});
        const PRESLocatorQosPolicy proposed = listOf<PRESLocatorQosPolicy>({c.proposed});
        PRESLocatorQosPolicy result = listOf<PRESLocatorQosPolicy>({});
        int32_t changed = 0;
        ASSERT_EQ(PRESParticipant_combineDestinations(&participant_, &changed, &result, &current, &proposed, worker_),
                  1);
        EXPECT_EQ(changed, 1);
        ASSERT_EQ(result.count, 1);
        EXPECT_EQ(result.locators[0].kind, c.expected.kind);
        EXPECT_EQ(result.locators[0].port, c.expected.port);
        EXPECT_EQ(memcmp(result.locators[0].address, c.expected.address, 16), 0);
        EXPECT_EQ(faketransport::calls(wanFake, faketransport::FakeSlot::AreAddressesEquivalent) - asked,
                  c.equivalenceQuestions);
        for (ORXNetioLocator &l : result.locators) ORXNetioLocator_finalize(&l);
    }
    /* An unchanged re-announcement beside a combination: one entry each,
     * in the new list's order. */
    const PRESLocatorQosPolicy current = listOf<PRESLocatorQosPolicy>({wan(0x01, 5, 0x00), wan(0x01, 7, 0x00)});
    // The proposed list names the hosts in the reverse order of the current one. Host 7 is matched
    // exactly and keeps flags 0x01; host 5 is combined with its current entry, 0x01 | 0x02 = 0x03.
    // The one combination is enough to report a change.
    const PRESLocatorQosPolicy proposed = listOf<PRESLocatorQosPolicy>({wan(0x01, 7, 0x00), wan(0x02, 5, 0xAB)});
    PRESLocatorQosPolicy result = listOf<PRESLocatorQosPolicy>({});
    int32_t changed = 0;
    ASSERT_EQ(PRESParticipant_combineDestinations(&participant_, &changed, &result, &current, &proposed, worker_), 1);
    ASSERT_EQ(result.count, 2);
    EXPECT_EQ(result.locators[0].address[1], 7);
    EXPECT_EQ(result.locators[0].address[0], 0x01);
    EXPECT_EQ(result.locators[1].address[1], 5);
    EXPECT_EQ(result.locators[1].address[0], 0x03);
    EXPECT_EQ(changed, 1);
}

} // namespace
