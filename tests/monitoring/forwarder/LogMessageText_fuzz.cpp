/* Fuzz target: Logging messages through the forwarder's text formatter
 * with buffers of any size. Byte 0 picks the source: even, a received
 * Logging payload (the rest after the size) deserialized through the topic
 * type's plug-in record, every message of its update and snapshot
 * formatted; odd, one message made directly from the bytes (facility,
 * severity, sequence number and timestamp, then the text), which reaches
 * the formatter's branches faster. Bytes 1 and 2 give the buffer size
 * (0 to 65535), the buffer a heap block of exactly that size so that a
 * write past it is seen. Checked: a terminator within the buffer, and the
 * line either the raw text cut to size - 1 or a line that ends in exactly
 * one line feed. The formatter's warnings are composed; only their output
 * is dropped. */
#include <string.h>

#include <string>

#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/forwarder/MonitoringForwarder.h"
#include "support/AttachedTypePlugin.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    ORX_MonitoringLog_setBitmaps(ORX_MONITORING_SUBMODULE_MASK_FORWARDER, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_WARNING);
    zephFuzzDropLogOutput();
    return 0;
}

namespace {

const typeplugintest::AttachedTypePlugin &loggingRecord()
{
    static const typeplugintest::AttachedTypePlugin attached(DDS_Monitoring_LoggingPlugin_new,
                                                             DDS_Monitoring_LoggingPlugin_delete);
    return attached;
}

void formatAndCheck(const DDS_Monitoring_LoggingMessage *m, size_t size)
{
    char *buffer = new char[size > 0 ? size : 1];
    buffer[0] = 'X';
    ORX_MonitoringForwarder_log_message_to_string(m, buffer, size);
    if (size == 0) {
        zephFuzzCheck(buffer[0] == 'X');
        delete[] buffer;
        return;
    }
    const char *end = static_cast<const char *>(memchr(buffer, '\0', size));
    zephFuzzCheck(end != nullptr);
    const size_t length = (size_t)(end - buffer);
    const char *text = m->message != nullptr ? m->message : "";
    const size_t textLength = strlen(text);
    const size_t cut = textLength < size - 1 ? textLength : size - 1;
    const bool raw = length == cut && memcmp(buffer, text, cut) == 0;
    const bool line = length >= 2 && buffer[length - 1] == '\n' && buffer[length - 2] != '\n' &&
                      memchr(buffer, '\n', length - 1) == nullptr;
    zephFuzzCheck(raw || line);
    delete[] buffer;
}

void formatReceived(const uint8_t *data, size_t size, size_t bufferSize)
{
    zephFuzzCheck(loggingRecord().endpoint() != nullptr);
    typeplugintest::deserializeCopy(
        loggingRecord(), data, size,
        [&](void *sample, uint16_t) {
            const DDS_Monitoring_Logging *logging = static_cast<const DDS_Monitoring_Logging *>(sample);
            if (logging->update != nullptr) {
                for (int32_t i = 0; i < DDS_Monitoring_LogReferenceSeq_get_length(logging->update); ++i) {
                    const DDS_Monitoring_LogReference ref =
                        *DDS_Monitoring_LogReferenceSeq_get_reference(logging->update, i);
                    if (ref != nullptr) formatAndCheck(ref, bufferSize);
                }
            }
            if (logging->snapshot != nullptr) {
                for (int32_t i = 0; i < DDS_Monitoring_LoggingMessageSeq_get_length(logging->snapshot); ++i) {
                    formatAndCheck(DDS_Monitoring_LoggingMessageSeq_get_reference(logging->snapshot, i), bufferSize);
                }
            }
        },
        [](void *) {});
}

/* Facility (1), severity (1), sequence number (1), seconds (4), nanoseconds
 * (4), then the text. */
void formatDirect(const uint8_t *data, size_t size, size_t bufferSize)
{
    if (size < 11) return;
    DDS_Monitoring_LoggingMessage m;
    zephFuzzCheck(DDS_Monitoring_LoggingMessage_initialize(&m));
    static const uint8_t facilities[] = {1, 10, 22, 23, 23, 23, 5, 0};
    m.facility = data[0] < 248 ? facilities[data[0] % 8] : data[0];
    m.severity = (DDS_Monitoring_LoggingLevel)(data[1] % 10);
    m.sn = data[2];
    uint32_t sec;
    uint32_t nanosec;
    memcpy(&sec, data + 3, 4);
    memcpy(&nanosec, data + 7, 4);
    m.timestamp.sec = sec;
    m.timestamp.nanosec = nanosec % 1100000000u;
    const std::string text(reinterpret_cast<const char *>(data + 11), size - 11);
    DDS_String_replace(&m.message, text.c_str());
    formatAndCheck(&m, bufferSize);
    DDS_Monitoring_LoggingMessage_finalize(&m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 1u << 16) return 0;
    const size_t bufferSize = (size_t)data[1] | ((size_t)data[2] << 8);
    if (data[0] % 2 == 0) {
        formatReceived(data + 3, size - 3, bufferSize);
    } else {
        formatDirect(data + 3, size - 3, bufferSize);
    }
    return 0;
}
