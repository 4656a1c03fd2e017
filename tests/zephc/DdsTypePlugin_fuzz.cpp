/* Fuzz target: serialized samples of the fixture types through their
 * plug-in functions (support/TypePluginFuzz.h says what one run checks). */
#include "support/FuzzQuiet.h"
#include "support/GeneratedFixtureType.h"
#include "support/TypePluginFuzz.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

using zeph_test_fuzz::PluginOps;

const PluginOps kTypes[] = {ZEPH_FUZZ_PLUGIN_OPS(ZephTest_Fixture), ZEPH_FUZZ_PLUGIN_OPS(ZephTest_Inner),
                            ZEPH_FUZZ_PLUGIN_OPS(ZephTest_Choice)};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return zeph_test_fuzz::runTypePlugins(kTypes, sizeof(kTypes) / sizeof(kTypes[0]), data, size);
}
