/* Fuzz target: (verbosity, facility) sequences, as a remote command's
 * arguments bring them, applied to a verbosity setting. The input is read as
 * five-byte elements (a facility byte, then the verbosity as a little-endian
 * 32-bit value). An accepted sequence holds only the four facilities and
 * enumerated verbosities, and leaves each facility at its last element's
 * verbosity (or unchanged without one); a refused one leaves the setting as
 * it was. The setting then converts to four elements and back unchanged. */
#include <string.h>

#include <vector>

#include "monitoring/application/ApplicationMetrics.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

constexpr size_t kElementSize = 5;

DDS_Monitoring_SyslogVerbosity *memberOf(ORX_MonitoringLoggingVerbositySetting_t &s, uint8_t facility)
{
    switch (facility) {
    case 23: return &s.middleware;
    case 10: return &s.security_event;
    case 22: return &s.service;
    case 1: return &s.user;
    default: return nullptr;
    }
}

bool isVerbosity(int32_t v) { return v >= 0 && v <= 0xFF && ((v + 1) & v) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const size_t count = size / kElementSize;
    std::vector<DDS_Monitoring_LoggingSetting> elements(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *e = data + i * kElementSize;
        uint32_t v = (uint32_t)e[1] | (uint32_t)e[2] << 8 | (uint32_t)e[3] << 16 | (uint32_t)e[4] << 24;
        elements[i].facility = e[0];
        elements[i].verbosity = (DDS_Monitoring_SyslogVerbosity)(int32_t)v;
    }
    DDS_Monitoring_LoggingSettingSeq seq;
    zephFuzzCheck(DDS_Monitoring_LoggingSettingSeq_initialize(&seq));
    if (count > 0) {
        zephFuzzCheck(
            DDS_Monitoring_LoggingSettingSeq_loan_contiguous(&seq, elements.data(), (int32_t)count, (int32_t)count));
    }
    const ORX_MonitoringLoggingVerbositySetting_t before = {
        DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, DDS_Monitoring_SYSLOG_VERBOSITY_WARNING,
        DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, DDS_Monitoring_SYSLOG_VERBOSITY_WARNING};
    ORX_MonitoringLoggingVerbositySetting_t setting = before;
    ORX_MonitoringLoggingVerbositySetting_t expected = before;
    bool valid = true;
    for (const DDS_Monitoring_LoggingSetting &e : elements) {
        DDS_Monitoring_SyslogVerbosity *m = memberOf(expected, e.facility);
        if (m == nullptr || !isVerbosity((int32_t)e.verbosity)) {
            valid = false;
            break;
        }
        *m = e.verbosity;
    }
    const int32_t ok = ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(&setting, &seq);
    zephFuzzCheck(ok == (valid ? 1 : 0));
    zephFuzzCheck(ORX_MonitoringLoggingVerbositySetting_t_equals(&setting, valid ? &expected : &before) == 1);
    if (count > 0) {
        zephFuzzCheck(DDS_Monitoring_LoggingSettingSeq_unloan(&seq));
    }
    zephFuzzCheck(ORX_MonitoringLoggingVerbositySetting_t_toLoggingSettingSeq(&setting, &seq) == 1);
    zephFuzzCheck(DDS_Monitoring_LoggingSettingSeq_get_length(&seq) == 4);
    ORX_MonitoringLoggingVerbositySetting_t back = {};
    zephFuzzCheck(ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(&back, &seq) == 1);
    zephFuzzCheck(ORX_MonitoringLoggingVerbositySetting_t_equals(&back, &setting) == 1);
    DDS_Monitoring_LoggingSettingSeq_finalize(&seq);
    return 0;
}
