/* A requester of remote-administration commands (a collecting service, a
 * test): the request as a record that initialises and finalises itself and
 * encodes to a service-request body, helpers that fill its selector
 * sequences, and a client over a participant's service-request channel that
 * sends a request to one monitoring participant and keeps the code of its
 * reply by command UUID (the related source GUID); a reply counts only when
 * its writer belongs to the participant the request was sent to.
 *
 *     zeph::monitoring::CommandRequest r(DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash);
 *     zeph::monitoring::addMetricSelector(&r.call().set_metric_subscription_state.metrics, "//x", "*", nullptr);
 *     client.start(participant);            // the channel's writer, the reply listener
 *     client.send(r, monitoringPrefix, uuid, instance);
 *     ... client.replyCode(uuid) ...        // kNoReply until the reply arrived
 *
 * The request is not delivered once for sure: a monitoring participant
 * whose service-request reader has not matched the requester yet drops it,
 * so a requester sends it again (same UUID) until the reply arrives.
 *
 * Threads: the reply listener runs on the receive thread that took the
 * reply; the codes are guarded by the client's mutex, so replyCode may be
 * called from any thread. The client must outlive the listener's route:
 * stop() clears it (and the destructor calls stop), or the client outlives
 * the participant. Header only, over the exported functions of zephc and of
 * the remote-administration conversions. */
#ifndef monitoring_remoteAdmin_MonitoringCommandClient_h
#define monitoring_remoteAdmin_MonitoringCommandClient_h

#ifndef __cplusplus
#error "monitoring/remoteAdmin/MonitoringCommandClient.h is C++ only"
#endif

#include <stdint.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "monitoring/remoteAdmin/MonitoringCommandHelper.h"
#include "zephc/Dds.h"
#include "zephc/DdsServiceRequest.h"

namespace zeph::monitoring {

/* A request of one command (its hash selects the call's branch). */
class CommandRequest {
public:
    explicit CommandRequest(int32_t hash)
    {
        DDS_Monitoring_MonitoringService_Request_initialize(&value_);
        value_.data._d = hash;
    }
    ~CommandRequest() { DDS_Monitoring_MonitoringService_Request_finalize(&value_); }
    CommandRequest(const CommandRequest &) = delete;
    CommandRequest &operator=(const CommandRequest &) = delete;
    /* The call's branches, one per command. */
    auto &call() { return value_.data._u; }
    const DDS_Monitoring_MonitoringService_Request &value() const { return value_; }
    /* The service-request body; empty when the request does not encode. */
    std::vector<uint8_t> bytes() const
    {
        DDS_UInt8Seq octets;
        DDS_UInt8Seq_initialize(&octets);
        std::vector<uint8_t> out;
        if (ORX_MonitoringCommandHelper_requestToOctetSeq(&value_, &octets)) {
            const uint8_t *b = DDS_UInt8Seq_get_contiguous_buffer(&octets);
            out.assign(b, b + DDS_UInt8Seq_get_length(&octets));
        }
        DDS_UInt8Seq_finalize(&octets);
        return out;
    }

private:
    DDS_Monitoring_MonitoringService_Request value_;
};

/* Appends text to seq; false when the sequence cannot grow. */
inline bool addString(DDS_StringSeq *seq, const char *text)
{
    const int32_t n = DDS_StringSeq_get_length(seq);
    return DDS_StringSeq_ensure_length(seq, n + 1, n + 1) &&
           DDS_String_replace(DDS_StringSeq_get_reference(seq, n), text) != nullptr;
}

/* Appends a metric selector: the resources of selector, with the metrics
 * of subscribe subscribed and those of unsubscribe unsubscribed (either
 * null: none); false when a sequence cannot grow. */
inline bool addMetricSelector(DDS_Monitoring_MetricSelectorSeq *seq, const char *selector, const char *subscribe,
                              const char *unsubscribe)
{
    const int32_t n = DDS_Monitoring_MetricSelectorSeq_get_length(seq);
    if (!DDS_Monitoring_MetricSelectorSeq_ensure_length(seq, n + 1, n + 1)) return false;
    DDS_Monitoring_MetricSelector *m = DDS_Monitoring_MetricSelectorSeq_get_reference(seq, n);
    if (DDS_String_replace(&m->resource_selector, selector) == nullptr) return false;
    if (subscribe != nullptr && !addString(&m->subscribe_metric_selector, subscribe)) return false;
    return unsubscribe == nullptr || addString(&m->unsubscribe_metric_selector, unsubscribe);
}

/* The GUID of the service-request reader of the participant whose GUID
 * prefix is given (three words, as zephc's GuidPrefix). */
inline DDS_GUID_t serviceRequestReaderGuid(const uint32_t prefix[3])
{
    const uint32_t words[4] = {prefix[0], prefix[1], prefix[2], DDS_SERVICE_REQUEST_READER_ENTITY_ID};
    DDS_GUID_t guid = DDS_GUID_UNKNOWN;
    for (int i = 0; i < 16; ++i) guid.value[i] = (uint8_t)(words[i / 4] >> (24 - 8 * (i % 4)));
    return guid;
}

/* The code a reply carries: DDS_MONITORING_COMMAND_NO_ERROR for a
 * command's result, the error's code for its command error,
 * CommandClient::kRemoteException for the remote-exception branch. */
inline int32_t replyCodeOf(const DDS_Monitoring_MonitoringService_Reply &reply);

class CommandClient {
public:
    /* replyCode before the reply arrived. */
    static constexpr int32_t kNoReply = -1;
    /* The reply's remote-exception branch (the command was not understood). */
    static constexpr int32_t kRemoteException = -2;

    CommandClient() = default;
    ~CommandClient() { stop(); }
    CommandClient(const CommandClient &) = delete;
    CommandClient &operator=(const CommandClient &) = delete;

    /* The participant's service-request writer and this client as its reply
     * listener (the participant's only one); false without the channel. */
    bool start(DDS_DomainParticipant *participant)
    {
        participant_ = participant;
        writer_ = DDS_DomainParticipant_get_builtin_datawriterI(participant, DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
        listener_ = DDS_ServiceRequestListener{onSample, this};
        if (writer_ != nullptr &&
            DDS_DomainParticipant_set_service_request_listenerI(participant, &listener_) == DDS_RETCODE_OK) {
            return true;
        }
        participant_ = nullptr;
        writer_ = nullptr;
        return false;
    }
    /* Clears the reply route (before the client goes while the participant
     * stays). */
    void stop()
    {
        if (participant_ != nullptr) (void)DDS_DomainParticipant_set_service_request_listenerI(participant_, nullptr);
        participant_ = nullptr;
        writer_ = nullptr;
    }
    /* Writes the request once to the service-request reader of the
     * participant of prefix, under the command UUID uuid and the request
     * instance instance; false when it was not written (not started, the
     * request does not encode, the writer refused it). */
    bool send(const CommandRequest &request, const uint32_t prefix[3], const DDS_GUID_t &uuid,
              const DDS_GUID_t &instance)
    {
        if (writer_ == nullptr) return false;
        std::vector<uint8_t> body = request.bytes();
        if (body.empty()) return false;
        const DDS_GUID_t reader = serviceRequestReaderGuid(prefix);
        DDS_InstanceHandle_t target = DDS_HANDLE_NIL;
        DDS_GUID_to_instance_handle(&reader, &target);
        DDS_ServiceRequest sample = DDS_SERVICE_REQUEST_DEFAULT;
        sample.service_id = DDS_MONITORING_SERVICE_REQUEST_ID;
        sample.instance_id = instance;
        DDS_UInt8Seq_loan_contiguous(&sample.request_body, body.data(), (int32_t)body.size(), (int32_t)body.size());
        DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
        params.related_source_guid = uuid;
        {
            std::lock_guard<std::mutex> g(lock_);
            Command &c = commands_[key(uuid)];
            memcpy(c.replier, prefix, sizeof(c.replier));
        }
        const DDS_ReturnCode_t rc = DDS_DataWriter_write_w_params_untyped_generalI(writer_, &target, &sample, &params);
        DDS_UInt8Seq_unloan(&sample.request_body);
        return rc == DDS_RETCODE_OK;
    }
    /* The code of the reply to the command of uuid; kNoReply before it. */
    int32_t replyCode(const DDS_GUID_t &uuid)
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = commands_.find(key(uuid));
        return it == commands_.end() ? kNoReply : it->second.code;
    }

private:
    static std::string key(const DDS_GUID_t &g) { return std::string(reinterpret_cast<const char *>(g.value), 16); }
    /* On the receive thread: a reply (not its dispose) that decodes. */
    static void onSample(void *self, const DDS_ServiceRequest *sample, const DDS_ServiceRequestSampleInfo *info)
    {
        auto *client = static_cast<CommandClient *>(self);
        if (!info->valid_data || sample->service_id != DDS_MONITORING_SERVICE_REPLY_ID) return;
        DDS_Monitoring_MonitoringService_Reply reply;
        DDS_Monitoring_MonitoringService_Reply_initialize(&reply);
        if (ORX_MonitoringCommandHelper_octetSeqToReply(&reply, &sample->request_body)) {
            const int32_t code = replyCodeOf(reply);
            std::lock_guard<std::mutex> g(client->lock_);
            auto it = client->commands_.find(key(info->related_source_guid));
            if (it != client->commands_.end() && fromReplier(it->second, info->publication_handle)) {
                it->second.code = code;
            }
        }
        DDS_Monitoring_MonitoringService_Reply_finalize(&reply);
    }

    /* A command sent: the participant asked (its GUID prefix) and the
     * code of its reply. */
    struct Command {
        uint32_t replier[3] = {0, 0, 0};
        int32_t code = kNoReply;
    };
    /* Whether the reply's writer belongs to the participant the command was
     * sent to: a reply of another participant is not the answer. A request
     * reaches the reader it is directed to alone, so this guards against a
     * peer that answers a UUID it made up or does not honour the directed
     * write. */
    static bool fromReplier(const Command &c, const DDS_InstanceHandle_t &writer)
    {
        if (!writer.isValid) return false;
        for (int w = 0; w < 3; ++w) {
            const uint8_t *b = writer.keyHash + 4 * w;
            const uint32_t word = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
            if (word != c.replier[w]) return false;
        }
        return true;
    }

    DDS_DomainParticipant *participant_ = nullptr;
    DDS_DataWriter *writer_ = nullptr;
    DDS_ServiceRequestListener listener_{};
    std::mutex lock_;
    std::map<std::string, Command> commands_; /* by command UUID */
};

inline int32_t replyCodeOf(const DDS_Monitoring_MonitoringService_Reply &reply)
{
    const int32_t label = reply.data._d;
#define ORX_MONITORING_REPLY_CODE(X, CMD, LABEL)                                                                       \
    if (label == (int32_t)(LABEL)) {                                                                                   \
        const auto &result = reply.data._u.CMD;                                                                        \
        return result._d == DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL                                              \
                   ? (int32_t)result._u.monitoringcommanderror_ex.ret_code                                             \
                   : (int32_t)DDS_MONITORING_COMMAND_NO_ERROR;                                                         \
    }
    DDS_Monitoring_COMMANDS(ORX_MONITORING_REPLY_CODE, _)
#undef ORX_MONITORING_REPLY_CODE
        return CommandClient::kRemoteException;
}

} // namespace zeph::monitoring

#endif /* monitoring_remoteAdmin_MonitoringCommandClient_h */
