/* Fuzz target: transport alias lists from properties and locators, and the
 * transport class-id list the configurator reads from one. The input is
 * split at its first NUL into two texts a and b (b empty without one).
 *
 * Alias lists: a appended to an empty list, b appended after it; every
 * list keeps at most 128 characters with zero bytes after its terminator;
 * splitting a list at its first ',' and joining the parts gives it back;
 * selection is symmetric and a non-empty list selects itself.
 * Transport lists (a configurator with three fake plug-ins: class 1
 * answering "udpv4" and "lan", class 2 "udpv6", "wan" and "lan", class
 * 0x1000000 "shmem"): the list from a holds what looking up each of its
 * non-blank elements one by one gives, in order, at most eight, the one
 * id 0 for an empty text, and is refused exactly when no element names a
 * plug-in. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "netio/common/AliasList.h"
#include "netio/configurator/Configurator.h"
#include "support/FakeTransport.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "transport/common/Address.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"

namespace {

struct World {
    VRAKWorker *worker = nullptr;
    ORXNetioConfigurator *configurator = nullptr;
};

World g_world;

bool install(int32_t classId, const char *name, const char *aliases)
{
    faketransport::Config config;
    config.classId = classId;
    config.className = name;
    /* The plug-ins live as long as the process. */
    faketransport::Fake *f = faketransport::create(config);
    uint8_t network[16] = {0};
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    return ORXNetioConfigurator_installTransportPlugin(g_world.configurator, &wr, faketransport::plugin(f), aliases,
                                                       network, g_world.worker) == 1;
}

bool buildWorld()
{
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(64);
    g_world.worker = factory != nullptr ? VRAKWorkerFactory_createWorker(factory, "fuzz") : nullptr;
    if (g_world.worker == nullptr) {
        return false;
    }
    VRAKDatabase *database =
        VRAKDatabase_new(factory, VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "db"), nullptr, g_world.worker);
    if (database == nullptr) {
        return false;
    }
    VRAKExclusiveArea *tableEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "cfg", g_world.worker);
    g_world.configurator = ORXNetioConfigurator_new(nullptr, database, tableEa, nullptr, g_world.worker);
    return g_world.configurator != nullptr && install(1, "udpv4", "lan") && install(2, "udpv6", "wan,lan") &&
           install(0x1000000, "shmem", "");
}

void checkShape(const ORXNetioAliasList &list)
{
    const size_t n = strnlen(list.value, sizeof(list.value));
    zephFuzzCheck(n <= ORX_NETIO_ALIAS_LIST_LENGTH_MAX);
    for (size_t i = n; i < sizeof(list.value); ++i) {
        zephFuzzCheck(list.value[i] == '\0');
    }
}

void checkAliasLists(const char *a, const char *b)
{
    ORXNetioAliasList list;
    memset(&list, 0, sizeof(list));
    (void)ORXNetioAliasList_appendFromString(&list, a);
    checkShape(list);
    (void)ORXNetioAliasList_append(&list, b);
    checkShape(list);

    ORXNetioAliasList first, rest;
    if (ORXNetioAliasList_split(&list, &first, &rest) == 1) {
        checkShape(first);
        checkShape(rest);
        std::string joined = first.value;
        if (strchr(list.value, ',') != nullptr) {
            joined += ",";
            joined += rest.value;
        }
        zephFuzzCheck(joined == list.value);
    } else {
        zephFuzzCheck(list.value[0] == '\0');
    }

    const char *const strings[] = {a, nullptr, b};
    ORXNetioAliasList fromArray;
    ORXNetioAliasList_fromStringArray(&fromArray, strings, 3);
    checkShape(fromArray);

    zephFuzzCheck(ORXNetioAliasList_selects(a, b) == ORXNetioAliasList_selects(b, a));
    zephFuzzCheck(ORXNetioAliasList_selects(list.value, list.value) == 1);
}

/* What the configurator answers element by element. */
std::vector<int32_t> expectedClassIds(const char *text)
{
    std::string copy(text, strnlen(text, ORX_NETIO_ALIAS_LIST_LENGTH_MAX));
    if (copy.empty()) {
        return {0};
    }
    std::vector<int32_t> ids;
    size_t start = 0;
    while (ids.size() < ORX_NETIO_CONFIGURATOR_CLASS_ID_LIST_MAX) {
        const size_t comma = copy.find(',', start);
        const std::string element = copy.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (element.find_first_not_of(" \t") != std::string::npos) {
            const int32_t id =
                ORXNetioConfigurator_getTransportClassFromAlias(g_world.configurator, element.c_str(), g_world.worker);
            if (id != ZEPH_TRANSPORT_CLASSID_INVALID) {
                zephFuzzCheck(id == 1 || id == 2 || id == 0x1000000);
                ids.push_back(id);
            }
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return ids;
}

void checkTransportList(const char *text)
{
    ORXNetioConfiguratorTransportClassIdList list;
    memset(&list, 0x5A, sizeof(list));
    const int32_t ok =
        ORXNetioConfigurator_getTransportClassIdListFromString(g_world.configurator, &list, text, g_world.worker);
    const std::vector<int32_t> expected = expectedClassIds(text);
    zephFuzzCheck(ok == (expected.empty() ? 0 : 1));
    zephFuzzCheck(list.count == (int32_t)expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        zephFuzzCheck(list.classIds[i] == expected[i]);
    }
    int32_t size = -1;
    (void)ORXNetioConfigurator_getMinMaxMessageSize(g_world.configurator, text, &size, g_world.worker);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    if (!buildWorld()) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_world.configurator == nullptr) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    const std::string input = size > 0 ? std::string(reinterpret_cast<const char *>(data), size) : std::string();
    const size_t nul = input.find('\0');
    const std::string a = input.substr(0, nul);
    const std::string b = nul == std::string::npos ? std::string() : input.substr(nul + 1).c_str();
    checkAliasLists(a.c_str(), b.c_str());
    checkTransportList(a.c_str());
    return 0;
}
