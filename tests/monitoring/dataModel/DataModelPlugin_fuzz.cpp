/* Fuzz target: serialized samples of every structure and union of the core
 * monitoring data model through their plug-in functions
 * (support/TypePluginFuzz.h says what one run checks; the first byte picks
 * the type in the order of DDS_Monitoring_CORE_TYPES). */
#include "monitoring/dataModel/DataModelPlugins.h"
#include "support/FuzzQuiet.h"
#include "support/TypePluginFuzz.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

#define ZEPH_FUZZ_CORE_TYPE_STRUCT(T) ZEPH_FUZZ_PLUGIN_OPS(T),
#define ZEPH_FUZZ_CORE_TYPE_UNION(T) ZEPH_FUZZ_PLUGIN_OPS(T),
#define ZEPH_FUZZ_CORE_TYPE_ALIAS(T)
#define ZEPH_FUZZ_CORE_TYPE_ENUM(T)
#define ZEPH_FUZZ_CORE_TYPE(SHAPE, T) ZEPH_FUZZ_CORE_TYPE_##SHAPE(T)

const zeph_test_fuzz::PluginOps kTypes[] = {DDS_Monitoring_CORE_TYPES(ZEPH_FUZZ_CORE_TYPE)};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return zeph_test_fuzz::runTypePlugins(kTypes, sizeof(kTypes) / sizeof(kTypes[0]), data, size);
}
