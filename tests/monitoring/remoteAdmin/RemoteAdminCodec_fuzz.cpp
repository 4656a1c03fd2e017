/* Fuzz target: service-request bodies through the four conversions of the
 * remote-administration requests and replies. The first byte picks the
 * direction (even: a request, odd: a reply), the rest is the body. A body
 * that was read must hold an instance name within its bound, encode again
 * into an octet sequence and read back from it; a refused body must leave
 * a sample that can be finalized. */
#include <string.h>

#include <vector>

#include "monitoring/remoteAdmin/MonitoringCommandHelper.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

/* The body as a sequence loaning the fuzzer's bytes, so that a read past
 * them is caught. */
DDS_UInt8Seq loanedBody(std::vector<uint8_t> &bytes)
{
    DDS_UInt8Seq octets;
    DDS_UInt8Seq_initialize(&octets);
    if (!bytes.empty()) {
        zephFuzzCheck(
            DDS_UInt8Seq_loan_contiguous(&octets, bytes.data(), (int32_t)bytes.size(), (int32_t)bytes.size()));
    }
    return octets;
}

void runRequest(std::vector<uint8_t> &bytes)
{
    DDS_UInt8Seq octets = loanedBody(bytes);
    DDS_Monitoring_MonitoringService_Request request;
    zephFuzzCheck(DDS_Monitoring_MonitoringService_Request_initialize(&request));
    if (ORX_MonitoringCommandHelper_octetSeqToRequest(&request, &octets)) {
        zephFuzzCheck(request.header.instanceName != nullptr &&
                      strlen(request.header.instanceName) <= DDS_RPC_INSTANCE_NAME_MAX);
        DDS_UInt8Seq again;
        DDS_UInt8Seq_initialize(&again);
        if (ORX_MonitoringCommandHelper_requestToOctetSeq(&request, &again)) {
            DDS_Monitoring_MonitoringService_Request back;
            zephFuzzCheck(DDS_Monitoring_MonitoringService_Request_initialize(&back));
            zephFuzzCheck(ORX_MonitoringCommandHelper_octetSeqToRequest(&back, &again));
            zephFuzzCheck(back.data._d == request.data._d);
            DDS_Monitoring_MonitoringService_Request_finalize(&back);
        }
        DDS_UInt8Seq_finalize(&again);
    }
    DDS_Monitoring_MonitoringService_Request_finalize(&request);
    DDS_UInt8Seq_unloan(&octets);
}

void runReply(std::vector<uint8_t> &bytes)
{
    DDS_UInt8Seq octets = loanedBody(bytes);
    DDS_Monitoring_MonitoringService_Reply reply;
    zephFuzzCheck(DDS_Monitoring_MonitoringService_Reply_initialize(&reply));
    if (ORX_MonitoringCommandHelper_octetSeqToReply(&reply, &octets)) {
        DDS_UInt8Seq again;
        DDS_UInt8Seq_initialize(&again);
        if (ORX_MonitoringCommandHelper_replyToOctetSeq(&reply, &again)) {
            DDS_Monitoring_MonitoringService_Reply back;
            zephFuzzCheck(DDS_Monitoring_MonitoringService_Reply_initialize(&back));
            zephFuzzCheck(ORX_MonitoringCommandHelper_octetSeqToReply(&back, &again));
            zephFuzzCheck(back.data._d == reply.data._d && back.header.remoteEx == reply.header.remoteEx);
            DDS_Monitoring_MonitoringService_Reply_finalize(&back);
        }
        DDS_UInt8Seq_finalize(&again);
    }
    DDS_Monitoring_MonitoringService_Reply_finalize(&reply);
    DDS_UInt8Seq_unloan(&octets);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::vector<uint8_t> body(data + 1, data + size);
    if ((data[0] & 1) == 0) {
        runRequest(body);
    } else {
        runReply(body);
    }
    return 0;
}
