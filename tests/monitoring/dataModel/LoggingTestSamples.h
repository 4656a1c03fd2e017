/* Logging samples the logging tests write and compare: an update (two
 * references to messages, one with every optional string and structured
 * data) and a snapshot (copies of messages), and their text. */
#ifndef tests_monitoring_dataModel_LoggingTestSamples_h
#define tests_monitoring_dataModel_LoggingTestSamples_h

#include <stdint.h>
#include <string.h>

#include <string>

#include "monitoring/dataModel/LoggingPlugin.h"
#include "osapi/memory/Heap.h"

namespace loggingtest {

inline void fillMessage(DDS_Monitoring_LoggingMessage *m, uint64_t sn, bool withOptionals)
{
    m->sn = sn;
    m->facility = (uint8_t)(16 + sn % 8);
    m->severity = (int32_t)(sn % 8);
    m->timestamp.sec = 1767225600 + (int64_t)sn;
    m->timestamp.nanosec = (uint32_t)(sn * 1000);
    DDS_String_replace(&m->msgid, ("ID" + std::to_string(sn)).c_str());
    DDS_String_replace(&m->message, ("message number " + std::to_string(sn)).c_str());
    if (!withOptionals) return;
    DDS_String_replace(&m->hostname, "host-a");
    DDS_String_replace(&m->hostip, "127.0.0.1");
    DDS_String_replace(&m->appname, "monitored");
    DDS_String_replace(&m->procid, "4242");
    DDS_Monitoring_StructuredDataMapEntrySeq_ensure_length(&m->structured_data, 1, 1);
    DDS_Monitoring_StructuredDataMapEntry *entry =
        DDS_Monitoring_StructuredDataMapEntrySeq_get_reference(&m->structured_data, 0);
    DDS_String_replace(&entry->key, "origin@32473");
    DDS_Monitoring_NameValuePairSeq_ensure_length(&entry->pairs, 2, 2);
    DDS_String_replace(&DDS_Monitoring_NameValuePairSeq_get_reference(&entry->pairs, 0)->name, "ip");
    DDS_String_replace(&DDS_Monitoring_NameValuePairSeq_get_reference(&entry->pairs, 0)->value, "127.0.0.1");
    DDS_String_replace(&DDS_Monitoring_NameValuePairSeq_get_reference(&entry->pairs, 1)->name, "software");
    DDS_String_replace(&DDS_Monitoring_NameValuePairSeq_get_reference(&entry->pairs, 1)->value, "zeph");
}

/* Releases an optional sequence that a sample holds, as the engine made it. */
template <typename Seq, typename Finalize>
void dropSequence(Seq **slot, Finalize finalize)
{
    if (*slot == nullptr) return;
    finalize(*slot);
    ORXOsapiHeap_freeStructure(*slot);
    *slot = nullptr;
}

/* A new Logging sample as an update of `count` references (each with a
 * message of its own), or as a snapshot of `count` messages; the first
 * message has every optional string and structured data. */
inline DDS_Monitoring_Logging *newLogging(bool snapshot, int32_t count, uint64_t epoch)
{
    const TypeAllocationParams all = {1, 1, 1};
    DDS_Monitoring_Logging *x = DDS_Monitoring_LoggingPluginSupport_create_data_w_params(&all);
    if (x == nullptr) return nullptr;
    if (snapshot) {
        dropSequence(&x->update, DDS_Monitoring_LogReferenceSeq_finalize);
    } else {
        dropSequence(&x->snapshot, DDS_Monitoring_LoggingMessageSeq_finalize);
    }
    for (int i = 0; i < 16; ++i) x->info.root_resource_guid[i] = (uint8_t)(0xA0 + i);
    x->info.epoch = epoch;
    x->info.is_snapshot = snapshot ? 1 : 0;
    if (snapshot) {
        DDS_Monitoring_LoggingMessageSeq_ensure_length(x->snapshot, count, count);
        for (int32_t i = 0; i < count; ++i) {
            fillMessage(DDS_Monitoring_LoggingMessageSeq_get_reference(x->snapshot, i), epoch + (uint64_t)i, i == 0);
        }
        return x;
    }
    DDS_Monitoring_LogReferenceSeq_ensure_length(x->update, count, count);
    for (int32_t i = 0; i < count; ++i) {
        fillMessage(*DDS_Monitoring_LogReferenceSeq_get_reference(x->update, i), epoch + (uint64_t)i, i == 0);
    }
    return x;
}

/* The sample as one line of text (its members in order). */
inline std::string textOf(const DDS_Monitoring_Logging *x)
{
    const DDS_PrintFormatProperty property{DDS_DEFAULT_PRINT_FORMAT, 0, 0, 0};
    uint32_t size = 0;
    if (DDS_Monitoring_LoggingPlugin_data_to_string(x, nullptr, &size, &property) != DDS_RETCODE_OK) return "?";
    std::string text(size, '\0');
    if (DDS_Monitoring_LoggingPlugin_data_to_string(x, text.data(), &size, &property) != DDS_RETCODE_OK) return "?";
    text.resize(size > 0 ? size - 1 : 0);
    return text;
}

} // namespace loggingtest

#endif /* tests_monitoring_dataModel_LoggingTestSamples_h */
