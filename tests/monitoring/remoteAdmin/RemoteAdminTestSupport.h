/* What the remote-administration tests share: every command as a row (its
 * name, label and the positions and TypeCodes of its Call and Return
 * branches), samples of the Request and Reply that initialize and finalize
 * themselves, and the bytes of a sample through the plug-in conversions and
 * the octet-sequence conversions. */
#ifndef tests_monitoring_remoteAdmin_RemoteAdminTestSupport_h
#define tests_monitoring_remoteAdmin_RemoteAdminTestSupport_h

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "monitoring/remoteAdmin/MonitoringCommandHelper.h"
#include "monitoring/remoteAdmin/RemoteAdminPlugins.h"

namespace remoteadmintest {

struct Command {
    const char *name;
    int32_t label;
    /* The command's branch in a Call and in a Return, and their TypeCodes. */
    size_t callOffset;
    ORXCdrTypeCode *(*inTypeCode)();
    size_t returnOffset;
    ORXCdrTypeCode *(*resultTypeCode)();
};

#define REMOTE_ADMIN_TEST_COMMAND(X, CMD, LABEL)                                                                       \
    {#CMD,                                                                                                             \
     (int32_t)(LABEL),                                                                                                 \
     offsetof(DDS_Monitoring_MonitoringService_Call, _u.CMD),                                                          \
     &DDS_Monitoring_MonitoringService_##CMD##_In_get_typecode,                                                        \
     offsetof(DDS_Monitoring_MonitoringService_Return, _u.CMD),                                                        \
     &DDS_Monitoring_MonitoringService_##CMD##_Result_get_typecode},

inline const std::vector<Command> &commands()
{
    static const std::vector<Command> all = {DDS_Monitoring_COMMANDS(REMOTE_ADMIN_TEST_COMMAND, _)};
    return all;
}

inline void *callBranch(DDS_Monitoring_MonitoringService_Call &call, const Command &c)
{
    return reinterpret_cast<char *>(&call) + c.callOffset;
}

inline void *returnBranch(DDS_Monitoring_MonitoringService_Return &ret, const Command &c)
{
    return reinterpret_cast<char *>(&ret) + c.returnOffset;
}

struct RequestSample {
    DDS_Monitoring_MonitoringService_Request value;
    RequestSample() { DDS_Monitoring_MonitoringService_Request_initialize(&value); }
    ~RequestSample() { DDS_Monitoring_MonitoringService_Request_finalize(&value); }
    RequestSample(const RequestSample &) = delete;
    RequestSample &operator=(const RequestSample &) = delete;
};

struct ReplySample {
    DDS_Monitoring_MonitoringService_Reply value;
    ReplySample() { DDS_Monitoring_MonitoringService_Reply_initialize(&value); }
    ~ReplySample() { DDS_Monitoring_MonitoringService_Reply_finalize(&value); }
    ReplySample(const ReplySample &) = delete;
    ReplySample &operator=(const ReplySample &) = delete;
};

/* The encapsulated bytes of a sample through its plug-in (empty when the
 * conversion fails). */
template <typename T>
std::vector<uint8_t> pluginBytes(const T *sample, int32_t (*serialize)(char *, uint32_t *, const T *))
{
    uint32_t size = 0;
    if (!serialize(nullptr, &size, sample)) {
        return {};
    }
    std::vector<uint8_t> bytes(size);
    if (!serialize(reinterpret_cast<char *>(bytes.data()), &size, sample) || size != bytes.size()) {
        return {};
    }
    return bytes;
}

inline std::vector<uint8_t> requestBytes(const DDS_Monitoring_MonitoringService_Request &r)
{
    return pluginBytes(&r, &DDS_Monitoring_MonitoringService_RequestPlugin_serialize_to_cdr_buffer);
}

inline std::vector<uint8_t> replyBytes(const DDS_Monitoring_MonitoringService_Reply &r)
{
    return pluginBytes(&r, &DDS_Monitoring_MonitoringService_ReplyPlugin_serialize_to_cdr_buffer);
}

/* The bytes as a sequence that loans them (unloaned by the destructor). */
struct LoanedOctets {
    DDS_UInt8Seq seq;
    explicit LoanedOctets(std::vector<uint8_t> &bytes)
    {
        DDS_UInt8Seq_initialize(&seq);
        if (!bytes.empty()) {
            DDS_UInt8Seq_loan_contiguous(&seq, bytes.data(), (int32_t)bytes.size(), (int32_t)bytes.size());
        }
    }
    ~LoanedOctets() { DDS_UInt8Seq_unloan(&seq); }
    LoanedOctets(const LoanedOctets &) = delete;
    LoanedOctets &operator=(const LoanedOctets &) = delete;
};

} // namespace remoteadmintest

#endif /* tests_monitoring_remoteAdmin_RemoteAdminTestSupport_h */
