/* Fuzz target: received payloads of the monitoring topic types (Event,
 * Periodic, Logging and LoggingSetting) through the topic types' plug-in
 * records, as a reader's endpoint takes them: the record's deserialize
 * slot into a sample of the endpoint's pool, the sample printed when it
 * was taken, then given back through the record's return slot (which
 * releases its optional members, in every branch of a union). The first
 * byte picks the path: 0 Logging's record, 1 LoggingSetting's, 2 and 3 the
 * plug-in functions of Logging and LoggingMessage (support/TypePluginFuzz.h
 * says what that run checks), 4 Event's record, 5 Periodic's. */
#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "support/AttachedTypePlugin.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "support/TypePluginFuzz.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

const zeph_test_fuzz::PluginOps kLoggingFunctions[] = {
    ZEPH_FUZZ_PLUGIN_OPS(DDS_Monitoring_Logging),
    ZEPH_FUZZ_PLUGIN_OPS(DDS_Monitoring_LoggingMessage),
};

/* One record per topic type, attached once for the whole run. */
template <PRESTypePlugin *(*Create)(), void (*Delete)(PRESTypePlugin *)>
const typeplugintest::AttachedTypePlugin &attachedRecord()
{
    static const typeplugintest::AttachedTypePlugin attached(Create, Delete);
    return attached;
}

template <typename T>
using PrintFunction = DDS_ReturnCode_t (*)(const T *, char *, uint32_t *, const DDS_PrintFormatProperty *);

template <typename T>
void throughRecord(const typeplugintest::AttachedTypePlugin &attached, PrintFunction<T> print, const uint8_t *data,
                   size_t size)
{
    zephFuzzCheck(attached.endpoint() != nullptr);
    typeplugintest::deserializeCopy(
        attached, data, size,
        [&](void *sample, uint16_t) {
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
    const uint8_t *payload = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 6) {
    case 0:
        throughRecord(attachedRecord<DDS_Monitoring_LoggingPlugin_new, DDS_Monitoring_LoggingPlugin_delete>(),
                      DDS_Monitoring_LoggingPlugin_data_to_string, payload, length);
        break;
    case 1:
        throughRecord(
            attachedRecord<DDS_Monitoring_LoggingSettingPlugin_new, DDS_Monitoring_LoggingSettingPlugin_delete>(),
            DDS_Monitoring_LoggingSettingPlugin_data_to_string, payload, length);
        break;
    case 4:
        throughRecord(attachedRecord<DDS_Monitoring_EventPlugin_new, DDS_Monitoring_EventPlugin_delete>(),
                      DDS_Monitoring_EventPlugin_data_to_string, payload, length);
        break;
    case 5:
        throughRecord(attachedRecord<DDS_Monitoring_PeriodicPlugin_new, DDS_Monitoring_PeriodicPlugin_delete>(),
                      DDS_Monitoring_PeriodicPlugin_data_to_string, payload, length);
        break;
    default: return zeph_test_fuzz::runTypePlugins(kLoggingFunctions, 2, data, size); /* 2: Logging, 3: message */
    }
    return 0;
}
