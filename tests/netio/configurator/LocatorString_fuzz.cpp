/* Fuzz target: locator strings and address strings from configuration and
 * peer lists. Whatever splits must split consistently, and whatever parses
 * as an address string must classify as exactly one form.
 *
 * The same text then goes through the configurator's population (locator
 * string, then the address part as an address string) on a configurator
 * with three fake plug-ins (UDPv4-like with a multicast interface, UDPv6-like
 * with a network prefix, shared-memory-like with a negative bit count) and
 * a string-to-address slot that answers host names without resolving them.
 * Population must stay within the capacity, never hold two equal locators,
 * give only the plug-ins' kinds, and keep host names only when asked. The
 * first input octet picks the options and the capacity. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/common/Log.h"
#include "netio/common/AliasList.h"
#include "netio/common/Locator.h"
#include "netio/configurator/Configurator.h"
#include "netio/configurator/LocatorString.h"
#include "support/FakeTransport.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"

namespace {

// One set of objects serves every input: buildWorld fills it once and nothing in this file
// releases it, so whatever state an input leaves in the configurator is still there for the next
// one.
struct World {
    VRAKWorkerFactory *factory = nullptr;
    VRAKWorker *worker = nullptr;
    VRAKDatabase *database = nullptr;
    ORXNetioConfigurator *configurator = nullptr;
};

World g_world;

/* Host names: "later..." cannot be resolved now (2), "host..." resolves
 * (3) to 10.0.0.9; anything else through the address parser. No DNS. */
int32_t fuzzStringToAddress(ZEPH_Transport_Plugin *, ZEPH_Transport_Address *out, const char *text) noexcept
{
    // The whole address is cleared first because the "host" branch sets only two octets. IPv4 sits
    // in octets 12 to 15, so 10 at index 12 and 9 at index 15 read as 10.0.0.9.
    memset(out, 0, sizeof(*out));
    // Only the prefix counts, and case matters: "later" and "later.example" both return 2, with
    // the address left all zero.
    if (strncmp(text, "later", 5) == 0) {
        return 2;
    }
    if (strncmp(text, "host", 4) == 0) {
        out->network_ordered_value[12] = 10;
        out->network_ordered_value[15] = 9;
        return 3;
    }
    return ZEPH_Transport_Address_from_string(out, text) ? 1 : 0;
}

faketransport::Fake *makeFake(int32_t classId, const char *name, int32_t bits,
                              std::initializer_list<const char *> interfaces)
{
    faketransport::Config config;
    config.classId = classId;
    config.className = name;
    config.addressBitCount = bits;
    for (const char *text : interfaces) {
        config.interfaces.push_back(faketransport::makeInterface(classId, text));
    }
    faketransport::Fake *f = faketransport::create(config);
    // The slot is replaced between creation and installation, so the configurator never receives a
    // plug-in that still has the fake's own string conversion.
    f->parent.string_to_address_cEA = fuzzStringToAddress;
    return f;
}

void install(faketransport::Fake *f, const char *aliases, const char *network)
{
    ZEPH_Transport_Address a;
    memset(&a, 0, sizeof(a));
    if (network != nullptr) {
        ZEPH_Transport_Address_from_string(&a, network);
    }
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    // A refused installation ends the process, since inputs would otherwise run against a world
    // lacking one of its three kinds.
    if (!ORXNetioConfigurator_installTransportPlugin(g_world.configurator, &wr, faketransport::plugin(f), aliases,
                                                     a.network_ordered_value, g_world.worker)) {
        abort();
    }
}

bool buildWorld()
{
    World &w = g_world;
    w.factory = VRAKWorkerFactory_new(64);
    // The worker stays null when the factory is null, so the one check below covers both failures.
    w.worker = w.factory != nullptr ? VRAKWorkerFactory_createWorker(w.factory, "fuzz") : nullptr;
    if (w.worker == nullptr) {
        return false;
    }
    VRAKExclusiveArea *databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(w.factory, 100, "db");
    w.database = VRAKDatabase_new(w.factory, databaseEa, nullptr, w.worker);
    if (w.database == nullptr) {
        return false;
    }
    VRAKExclusiveArea *tableEa = VRAKDatabase_createExclusiveAreaEx(w.database, 10, "cfg", w.worker);
    w.configurator = ORXNetioConfigurator_new(nullptr, w.database, tableEa, nullptr, w.worker);
    if (w.configurator == nullptr) {
        return false;
    }
    /* The plug-ins live as long as the process. */
    faketransport::Fake *v4 = makeFake(1, "udpv4", 32, {"10.0.0.5", "192.168.1.9"});
    // This plug-in gets a variable of its own because the multicast flag has to be set before
    // install hands it over.
    v4->parent.multicastInterfaceAvailable = 1;
    install(v4, "lan", nullptr);
    // Each network address fills the part that the transport bits leave free. With 64 bits the
    // transport takes the last eight octets and fd00:1:2:3:: the first eight; with -96 the
    // transport takes the first twelve, and ::a0b:c0d puts 10, 11, 12, 13 in the last four.
    install(makeFake(2, "udpv6", 64, {"::1:2:3:4", "fe80::1"}), "wan,lan", "fd00:1:2:3::");
    install(makeFake(0x1000000, "shmem", -96, {"ab00::"}), "", "::a0b:c0d");
    return ORXNetioConfigurator_addDefaultRoutes(w.configurator, w.worker) == 1;
}

void checkLocators(ORXNetioLocator *locators, int32_t count, int32_t capacity, bool keepHostname)
{
    // The count is checked before the loop because it bounds every read of the array.
    if (count < 0 || count > capacity) {
        abort();
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t kind = locators[i].kind;
        // These are the class ids passed to makeFake in buildWorld; a further plug-in needs its id
        // added here, or its first locator aborts the run.
        if (kind != 1 && kind != 2 && kind != 0x1000000) {
            abort();
        }
        // A null host name is accepted whatever the options say; a non-null one needs keepHostname
        // and a length within the limit.
        if (locators[i].hostname != nullptr &&
            (!keepHostname || strlen(locators[i].hostname) > ORX_NETIO_LOCATOR_HOSTNAME_LENGTH_MAX)) {
            abort();
        }
        // Comparing with earlier entries only visits each pair once: three locators give (1,0),
        // (2,0) and (2,1).
        for (int32_t j = 0; j < i; ++j) {
            if (ORXNetioLocator_compare(&locators[i], &locators[j]) == 0) {
                abort();
            }
        }
    }
}

// Bits 0 to 3 of the selector are the options, bits 4 to 6 the capacity and bit 7 the alias
// argument. For 0xA8, bit 3 sets keepHostname, (0xA8 >> 4) & 7 is 2 and gives capacity 3, and bit
// 7 passes "lan".
void populate(const char *locatorString, const char *address, uint8_t selector)
{
    ORXNetioConfiguratorPopulateOptions options;
    options.checkEntryportRoutes = (selector & 1) != 0;
    options.checkDestinationRoutes = (selector & 2) != 0;
    options.multicastOnly = (selector & 4) != 0;
    options.keepHostname = (selector & 8) != 0;
    // The range is 1 to 8, matching the array below; a wider mask needs a larger array.
    const int32_t capacity = 1 + ((selector >> 4) & 7);
    ORXNetioLocator locators[8];
    int32_t count = 0;
    // The start value -1 is neither of the two accepted results, so a call that leaves excess
    // unwritten is caught below.
    int32_t excess = -1;
    (void)ORXNetioConfigurator_populateLocatorsFromLocatorString(
        g_world.configurator, &excess, &count, locators, capacity, locatorString, 7400,
        (selector & 0x80) != 0 ? "lan" : "", &options, g_world.worker);
    // The return value was discarded because refusal is a normal outcome, but count and entries
    // must be valid even then.
    checkLocators(locators, count, capacity, options.keepHostname != 0);
    if (excess != 0 && excess != 1) {
        abort();
    }
    if (address != nullptr && address[0] != '\0') {
        // The second call continues with the same array and count, so the check after it also
        // finds duplicates between the two calls.
        const int32_t before = count;
        (void)ORXNetioConfigurator_populateLocatorsFromAddressString(
            g_world.configurator, &excess, &count, locators, capacity, address, 7401, "", "", &options, g_world.worker);
        if (count < before) {
            abort();
        }
        checkLocators(locators, count, capacity, options.keepHostname != 0);
    }
    // The array has no initial values, so only the entries below count may be finalized.
    for (int32_t i = 0; i < count; ++i) {
        ORXNetioLocator_finalize(&locators[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    /* Refusals are expected by the thousand. */
    zephFuzzQuietLog();
    if (!buildWorld()) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The copy supplies the terminating NUL that the raw input lacks. The address pointer set
    // below points into it, so it has to live until populate returns.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str(); /* cut at the first NUL, as a C caller sees it */

    ORXNetioAliasList alias;
    const char *aliasText = nullptr;
    const char *address = nullptr;
    if (ORXNetioConfigurator_splitLocatorString(&aliasText, &address, &alias, s, nullptr) == 1) {
        if (aliasText != nullptr) {
            const size_t n = strlen(aliasText);
            if (n == 0 || n > ORX_NETIO_ALIAS_LIST_LENGTH_MAX || strncmp(aliasText, s, n) != 0 ||
                strncmp(s + n, "://", 3) != 0 || address != s + n + 3) {
                abort();
            }
            // Two routes lead to the alias list, the split's buffer and the direct conversion;
            // they must agree.
            ORXNetioAliasList fromLocator;
            ORXNetioAliasList_fromLocatorString(&fromLocator, s);
            if (ORXNetioAliasList_compare(&fromLocator, &alias) != 0) {
                abort();
            }
            // Arbitrary address text may be refused by an alias list, so both results are ignored
            // and the calls only have to run without a crash.
            ORXNetioAliasList first, rest;
            (void)ORXNetioAliasList_split(&alias, &first, &rest);
            (void)ORXNetioAliasList_append(&first, address);
        } else if (address != s) {
            abort();
        }
        if (address[0] != '\0') {
            ORXNetioAddressStringParts parts;
            if (ORXNetioConfigurator_parseAddressString(&parts, address, '#') == 1) {
                ORXNetioLocator locator;
                ORXNetioLocator_initialize(&locator);
                locator.kind = 1;
                // Each form fixes how transportText relates to the address text; the default
                // branch rejects values outside the three forms.
                switch (parts.form) {
                case ORX_NETIO_ADDRESS_STRING_COMPLETE_ADDRESS:
                    if (parts.hasNetworkAddress != 1 || parts.transportText != nullptr) {
                        abort();
                    }
                    break;
                case ORX_NETIO_ADDRESS_STRING_TRANSPORT_TEXT:
                    if (parts.transportText != address) {
                        abort();
                    }
                    break;
                case ORX_NETIO_ADDRESS_STRING_SPLIT:
                    if (parts.transportText == nullptr || parts.transportText[0] == '\0' ||
                        parts.transportText <= address || parts.transportText[-1] != '#') {
                        abort();
                    }
                    break;
                default: abort();
                }
                uint8_t transport[16] = {0};
                // Read as signed and doubled, the first octet gives even bit counts from -256 to
                // 254, such as 32 for 0x10 and -32 for 0xF0, so counts beyond the 128 bits of an
                // address are tried too.
                ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(locator.address, parts.networkAddress, transport,
                                                                       size > 0 ? (int32_t)(int8_t)data[0] * 2 : 32);
                char out[ORX_NETIO_LOCATOR_STRING_SIZE];
                if (ORXNetioLocator_toString(&locator, nullptr, out, sizeof(out)) != 1) {
                    abort();
                }
            }
        }
    }
    /* The configurator's population over the same text. */
    populate(s, address, size > 0 ? data[0] : 0);
    return 0;
}
