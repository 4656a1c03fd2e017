/* Fuzz target: received distributed-logger payloads, above all command
 * requests, as a reader's endpoint takes them: the record's deserialize
 * slot into a sample of the endpoint's pool, the taken sample's key hash
 * (keyed types) and text, then the sample given back through the record's
 * return slot. The first byte picks the path: 0 to 3 the records of
 * CommandRequest (twice as often as the others), LogMessage and
 * CommandResponse; 4 to 7 the plug-in functions of the topic types
 * (support/TypePluginFuzz.h says what that run checks). */
#include "dist_logger/dataModel/DistLoggerPlugin.h"
#include "mig/rtps/Rtps.h"
#include "support/AttachedTypePlugin.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "support/TypePluginFuzz.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

const zeph_test_fuzz::PluginOps kTopicFunctions[] = {
    ZEPH_FUZZ_PLUGIN_OPS(ORX_DL_ADMIN_CommandRequest),
    ZEPH_FUZZ_PLUGIN_OPS(ORX_DL_LogMessage),
    ZEPH_FUZZ_PLUGIN_OPS(ORX_DL_ADMIN_State),
    ZEPH_FUZZ_PLUGIN_OPS(ORX_DL_ADMIN_CommandResponse),
};

template <PRESTypePlugin *(*Create)() noexcept, void (*Delete)(PRESTypePlugin *) noexcept>
const typeplugintest::AttachedTypePlugin &record()
{
    static const typeplugintest::AttachedTypePlugin attached([]() { return Create(); },
                                                             [](PRESTypePlugin *p) { Delete(p); });
    return attached;
}

template <typename T>
using PrintFunction = DDS_ReturnCode_t (*)(const T *, char *, uint32_t *, const DDS_PrintFormatProperty *) noexcept;

template <typename T>
void throughRecord(const typeplugintest::AttachedTypePlugin &attached, PrintFunction<T> print, const uint8_t *data,
                   size_t size)
{
    zephFuzzCheck(attached.endpoint() != nullptr);
    typeplugintest::deserializeCopy(
        attached, data, size,
        [&](void *sample, uint16_t id) {
            PRESTypePlugin *p = attached.plugin();
            if (p->instanceToKeyHash != nullptr) {
                MIGRtpsKeyHash hash{};
                zephFuzzCheck(p->instanceToKeyHash(attached.endpoint(), &hash, sample, id) == 1);
            }
            uint32_t room = 0;
            const DDS_PrintFormatProperty property{DDS_DEFAULT_PRINT_FORMAT, 1, 0, 0};
            zephFuzzCheck(print(static_cast<const T *>(sample), nullptr, &room, &property) == DDS_RETCODE_OK);
        },
        [](void *) {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1u << 16) return 0;
    switch (data[0] % 8) {
    case 0:
    case 1:
        throughRecord(record<ORX_DL_ADMIN_CommandRequestPlugin_new, ORX_DL_ADMIN_CommandRequestPlugin_delete>(),
                      ORX_DL_ADMIN_CommandRequestPlugin_data_to_string, data + 1, size - 1);
        break;
    case 2:
        throughRecord(record<ORX_DL_LogMessagePlugin_new, ORX_DL_LogMessagePlugin_delete>(),
                      ORX_DL_LogMessagePlugin_data_to_string, data + 1, size - 1);
        break;
    case 3:
        throughRecord(record<ORX_DL_ADMIN_CommandResponsePlugin_new, ORX_DL_ADMIN_CommandResponsePlugin_delete>(),
                      ORX_DL_ADMIN_CommandResponsePlugin_data_to_string, data + 1, size - 1);
        break;
    /* data[0] % 4 picks the type. */
    default: return zeph_test_fuzz::runTypePlugins(kTopicFunctions, 4, data, size);
    }
    return 0;
}
