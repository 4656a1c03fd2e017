/* The forwarder's command manager against two monitored-application
 * stand-ins in processes of their own. Each stand-in announces one
 * application on the Event topic and answers the commands that reach its
 * participant's service-request channel the way the test orders: done,
 * no resource, failed, not implemented, in the older form without related
 * source GUID, or not at all. A collecting-service stand-in (a requester
 * participant in this process) sends upstream requests through the
 * forwarder's output participant. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "monitoring/command/CommandDispatcher.h"
#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/forwarder/CommandManager.h"
#include "monitoring/forwarder/CommandManager_impl.h"
#include "monitoring/forwarder/Forwarder_impl.h"
#include "monitoring/forwarder/MonitoringForwarder.h"
#include "monitoring/remoteAdmin/MonitoringCommandHelper.h"
#include "osapi/hash/Hash.h"
#include "support/LogFixture.h"
#include "support/PeerPipes.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/DdsServiceRequest.h"
#include "zephc/Zephc.h"

namespace commandtest {
namespace {

using namespace std::chrono_literals;
using zeph::monitoring::detail::resultOf;

constexpr int32_t kLeaseSeconds = 3;
/* The internal virtual writer GUID a forger puts in its samples. */
constexpr uint8_t kInternalWriterGuid[16] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};

// The condition is evaluated again about every 10 ms until it holds or the limit runs out, so it
// must bear being called many times. Callers assert on the result.
template <typename F>
bool within(std::chrono::seconds limit, F done)
{
    return testsupport::pollUntil(done, limit, 10ms);
}

zephc::ParticipantOptions loopbackOptions(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.initialPeers = {"127.0.0.1"};
    return options;
}

// Builds the handle of a participant's service-request reader from the participant's prefix alone,
// without looking the reader up. Twelve bytes are read, so the start of any 16-byte GUID or key
// hash of that participant will do as the argument.
DDS_InstanceHandle_t serviceReaderOf(const uint8_t prefix[12])
{
    DDS_InstanceHandle_t h = DDS_HANDLE_NIL;
    memcpy(h.keyHash, prefix, 12);
    const uint32_t id = DDS_SERVICE_REQUEST_READER_ENTITY_ID;
    // The entity id follows the prefix with its highest byte first: an id of 0x11223344 would fill
    // bytes 12 to 15 with 11, 22, 33 and 44.
    for (int b = 0; b < 4; ++b) h.keyHash[12 + b] = (uint8_t)(id >> (24 - 8 * b));
    h.length = 16;
    h.isValid = 1;
    return h;
}

// Writes the three words of the prefix with the highest byte first, the layout that
// serviceReaderOf and the comparison in onUpstreamReply rely on. A hostId of 0x0A0B0C0D gives 0A
// 0B 0C 0D in out[0] to out[3], and instanceId ends in out[11].
void prefixOf(zephc::Participant *p, uint8_t out[12])
{
    const zephc::GuidPrefix g = p->guidPrefix();
    const uint32_t words[3] = {g.hostId, g.appId, g.instanceId};
    for (int w = 0; w < 3; ++w) {
        for (int b = 0; b < 4; ++b) out[4 * w + b] = (uint8_t)(words[w] >> (24 - 8 * b));
    }
}

/* A reply to a request: the command's Result set to code and message. */
bool sendOutcome(DDS_DataWriter *writer, const ORX_MonitoringCommandReplyIdentity &id, int32_t hash, int32_t code,
                 const char *message)
{
    DDS_Monitoring_MonitoringService_Reply reply;
    if (!DDS_Monitoring_MonitoringService_Reply_initialize(&reply)) return false;
    // The hash selects the member of the reply's union, and resultOf is then asked for the result
    // of that same member, so it has to be set first.
    reply.data._d = hash;
    auto *result = resultOf(&reply.data, hash);
    // The error member is used for success too: a command that went well is told by the code
    // inside it, not by another label.
    result->_d = DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL;
    result->_u.monitoringcommanderror_ex.ret_code = (DDS_Monitoring_ReturnCode_t)code;
    DDS_String_replace(&result->_u.monitoringcommanderror_ex.error_message, message);
    // The result is kept in a local so that the reply, with the message string it holds, is
    // finalized whether or not sending worked.
    const bool ok = ORX_MonitoringCommandDispatcher_sendReply(writer, &id, &reply) != 0;
    DDS_Monitoring_MonitoringService_Reply_finalize(&reply);
    return ok;
}

/* ---- The monitored-application stand-in (its own process) ------------------- */

struct ReceivedRequest {
    // Holds what an answer needs and nothing of the sample itself, because the reply thread uses
    // it after the dispatch call has returned.
    int32_t hash = 0;
    ORX_MonitoringCommandReplyIdentity id{};
};

/* What the stand-in's route shares with its reply thread. */
struct StandInState {
    ORX_MonitoringClassHead head{}; /* first: zephc calls it */
    // Guards requests, seen, mode and stop. The received counter is atomic and is read without the
    // lock, and ownReader is written before the class is installed and just read afterwards.
    std::mutex lock;
    std::condition_variable wake;
    std::deque<ReceivedRequest> requests;
    std::set<uint64_t> seen; /* publication sequence numbers */
    std::atomic<int> received{0};
    // Set by the order loop and read by the reply thread for each request. A word that
    // standInReplies does not know is answered like "ok".
    std::string mode = "ok";
    bool stop = false;
    DDS_InstanceHandle_t ownReader = DDS_HANDLE_NIL; /* this participant's service-request reader */
};
// A process plays one application, so a single global is enough, and standInDispatch can ignore
// the class pointer it is given.
StandInState g_standIn;

// Called by the participant for the samples of its service-request channel. It parses, filters and
// queues the request, and leaves the answer to standInReplies so that nothing is sent from inside
// the callback. It returns 0 when the body cannot be parsed and 1 otherwise, also for samples it
// passes over.
int32_t standInDispatch(ORX_MonitoringClassImpl *, const void *sampleIn, const void *infoIn) noexcept
{
    const auto *sample = static_cast<const DDS_ServiceRequest *>(sampleIn);
    const auto *info = static_cast<const DDS_ServiceRequestSampleInfo *>(infoIn);
    // A sample without valid data has no body to parse, so it is accepted and passed over.
    if (!info->valid_data) return 1;
    DDS_Monitoring_MonitoringService_Request request;
    if (!DDS_Monitoring_MonitoringService_Request_initialize(&request)) return 0;
    ReceivedRequest r;
    const bool ok = ORX_MonitoringCommandHelper_octetSeqToRequest(&request, &sample->request_body) != 0;
    r.hash = request.data._d;
    // The hash has been copied out, so the request can be released here, before the parse result
    // is looked at. Both ways out of the next line then leave nothing behind.
    DDS_Monitoring_MonitoringService_Request_finalize(&request);
    if (!ok) return 0;
    /* Only the requests addressed to this participant (their instance id
     * is the destination GUID of its reader) are answered and counted:
     * the channel may also deliver another destination's. */
    uint8_t key[40] = {};
    // The 40 bytes are the command's GUID, then the 16 key bytes of this participant's reader
    // handle, then its length 16 and its valid flag 1 as 32-bit numbers with the lowest byte
    // first. The values match what serviceReaderOf sets.
    memcpy(key, info->related_source_guid.value, 16);
    memcpy(key + 16, g_standIn.ownReader.keyHash, 16);
    key[32] = 16;
    key[36] = 1;
    uint8_t expected[16];
    ORXOsapiMD5_computeMD5(expected, key, sizeof(key));
    if (memcmp(expected, sample->instance_id.value, 16) != 0) return 1;
    // The answer goes back under the identity the request came with, since that is how the
    // forwarder can tell which command it belongs to.
    r.id.command_uuid = info->related_source_guid;
    r.id.instance_id = sample->instance_id;
    // The first twelve bytes of the publication handle are the sender's prefix, so the reply is
    // aimed at the service-request reader of the participant that sent the request.
    r.id.reply_target = serviceReaderOf(info->publication_handle.keyHash);
    {
        /* The channel may deliver one sample twice: counted once. */
        const uint64_t sn =
            (uint64_t)(uint32_t)info->publication_sequence_number_high << 32 | info->publication_sequence_number_low;
        std::lock_guard<std::mutex> hold(g_standIn.lock);
        // The two halves form one 64-bit key: high 1 and low 5 give 4294967301, distinct from high
        // 0 and low 5. Sequence numbers are unique within one writer, so the set relies on the
        // requests that got this far coming from the forwarder's writer.
        if (!g_standIn.seen.insert(sn).second) return 1;
        g_standIn.requests.push_back(r);
    }
    ++g_standIn.received;
    // Notifying without the lock is enough, because the waiting thread tests the queue again under
    // the lock before it goes on.
    g_standIn.wake.notify_all();
    return 1;
}

// Body of the reply thread. It takes one request at a time in order of arrival, holding the lock
// while it touches the shared state and letting go of it while it sends.
void standInReplies(DDS_DataWriter *writer)
{
    std::unique_lock<std::mutex> held(g_standIn.lock);
    for (;;) {
        g_standIn.wake.wait(held, [] { return g_standIn.stop || !g_standIn.requests.empty(); });
        // Stop is tested before the queue is used, so requests still waiting at that moment are
        // not answered.
        if (g_standIn.stop) return;
        ReceivedRequest r = g_standIn.requests.front();
        g_standIn.requests.pop_front();
        // The mode is copied with the request, so a change applies from the next request taken and
        // not to the one being answered.
        const std::string mode = g_standIn.mode;
        // Released during the sending so that standInDispatch can go on queueing requests
        // meanwhile.
        held.unlock();
        // Without the command's GUID the reply can be matched by its instance id, which is left as
        // it was.
        if (mode == "old") r.id.command_uuid = DDS_GUID_UNKNOWN;
        // The modes "ok" and "old" end in the last branch. "silent" does as well, but its code is
        // not used because nothing is sent.
        const int32_t code = mode == "noresource" ? DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR
                             : mode == "fail"     ? DDS_MONITORING_COMMAND_INTERNAL_ERROR
                             : mode == "notimpl"  ? DDS_MONITORING_COMMAND_NOT_IMPLEMENTED
                                                  : DDS_MONITORING_COMMAND_NO_ERROR;
        if (mode != "silent") {
            (void)sendOutcome(writer, r.id, r.hash, code, mode == "fail" ? "boom" : mode == "notimpl" ? "no such" : "");
        }
        // The wait at the top of the loop needs the lock to be held.
        held.lock();
    }
}

// Index 1 gives the GUID byte 0x21 and the name "app1", index 2 gives 0x22 and "app2". The
// selectors in the tests, such as /applications/app1, refer to these names.
bool announceApplication(zephc::Writer *event, int index)
{
    DDS_Monitoring_Event *e = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
    e->resource_guid[15] = (uint8_t)(0x20 + index);
    e->value._d = (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
    DDS_Monitoring_ResourceRegistry *registry = DDS_Monitoring_ResourceRegistryPluginSupport_create_data_ex(1);
    e->value._u.application.resource_registry = registry;
    bool ok = DDS_Monitoring_ResourceReferenceSeq_ensure_length(&registry->resources, 1, 1);
    if (ok) {
        DDS_Monitoring_Resource *r = *DDS_Monitoring_ResourceReferenceSeq_get_reference(&registry->resources, 0);
        // The same GUID as the event's, so the registry entry is that of the application itself
        // and supplies its name.
        r->guid[15] = (uint8_t)(0x20 + index);
        r->class_id = ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
        DDS_String_replace(&r->name, ("app" + std::to_string(index)).c_str());
        // Written before the event is destroyed below, together with the registry and the strings
        // hanging from it.
        ok = event->write(e);
    }
    DDS_Monitoring_EventPluginSupport_destroy_data(e);
    return ok;
}

/* A request and a reply that name the internal virtual writer, with an
 * 8-byte body, to every matched reader. */
bool forgeSamples(DDS_DataWriter *writer)
{
    DDS_ServiceRequest s = DDS_SERVICE_REQUEST_DEFAULT;
    uint8_t body[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x00};
    if (!DDS_UInt8Seq_from_array(&s.request_body, body, 8)) return false;
    DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    // The related GUID and the instance id both name the internal writer, so the sample claims
    // that origin in each of the two fields an identity is taken from.
    memcpy(params.related_source_guid.value, kInternalWriterGuid, 16);
    memcpy(s.instance_id.value, kInternalWriterGuid, 16);
    s.service_id = DDS_MONITORING_SERVICE_REQUEST_ID;
    bool ok = DDS_DataWriter_write_w_params_untyped_generalI(writer, &DDS_HANDLE_NIL, &s, &params) == DDS_RETCODE_OK;
    // One sample serves twice: the service id is what turns the request into a reply. The second
    // write is made only if the first succeeded.
    s.service_id = DDS_MONITORING_SERVICE_REPLY_ID;
    ok = ok && DDS_DataWriter_write_w_params_untyped_generalI(writer, &DDS_HANDLE_NIL, &s, &params) == DDS_RETCODE_OK;
    DDS_ServiceRequest_finalize(&s);
    return ok;
}

// Takes the lock because the reply thread may be reading the mode at the same time.
void setMode(const std::string &mode)
{
    std::lock_guard<std::mutex> hold(g_standIn.lock);
    g_standIn.mode = mode;
}

TEST(CommandStandIn, MonitoredApplication)
{
    if (!peerprocess::playsRole("commandApplication")) GTEST_SKIP() << "a peer of ForwarderCommands";
    // The two pipes to the parent: orders arrive as lines on one, and each order known below is
    // answered with one line on the other.
    const int answer = peerprocess::answerFd();
    const int order = peerprocess::orderFd();
    // The variable must be set, as there is no default for the index. startAll sets it before it
    // starts the process.
    const int index = atoi(getenv("COMMAND_STAND_IN_INDEX"));
    setMode(getenv("COMMAND_STAND_IN_MODE") != nullptr ? getenv("COMMAND_STAND_IN_MODE") : "ok");
    zephc::ParticipantOptions options = loopbackOptions(peerprocess::peerDomain());
    options.leaseSeconds = kLeaseSeconds;
    auto participant = zephc::Participant::create(options);
    if (participant == nullptr) _exit(4);
    DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant.get());
    // The callback and the reader handle it compares with are filled in before the class is
    // installed below, because requests may be dispatched from that moment on.
    g_standIn.head.ops.dispatchCommand = standInDispatch;
    uint8_t ownPrefix[12];
    prefixOf(participant.get(), ownPrefix);
    g_standIn.ownReader = serviceReaderOf(ownPrefix);
    if (DDS_DomainParticipant_set_monitoring_classI(p, &g_standIn.head) != DDS_RETCODE_OK) _exit(5);
    // The participant's built-in writer, used for the replies. It belongs to the participant, so
    // it is not deleted here and must not be used after the participant is gone.
    DDS_DataWriter *writer = DDS_DomainParticipant_get_builtin_datawriterI(p, DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
    if (writer == nullptr || DDS_Monitoring_EventTypeSupport_register_type(p, DDS_MONITORING_EVENT_TYPE_NAME) != 0)
        _exit(6);
    zephc::EndpointQos qos;
    qos.history = zephc::HistoryKind::KeepAll;
    zephc::Writer *event = participant->createWriter(
        participant->createTopic(DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME), qos);
    // The announcement waits for a matched reader, so it is not written before the forwarder can
    // receive it.
    if (event == nullptr || !event->waitForMatch(1, 60s) || !announceApplication(event, index)) _exit(7);
    // Requests that arrive before this thread runs are not lost: they wait in the queue, and the
    // thread tests the queue before it sleeps.
    std::thread replies(standInReplies, writer);
    peerprocess::answerLine(answer, "ready");
    for (;;) {
        const std::string line = peerprocess::readLine(order, 600s);
        if (line.empty() || line == "quit") break;
        // rfind with position 0 tests for the prefix alone. Of "mode silent" the part from
        // character 5 on, "silent", becomes the mode.
        if (line.rfind("mode ", 0) == 0) {
            setMode(line.substr(5));
            peerprocess::answerLine(answer, "mode set");
        } else if (line == "count") {
            // Sends the number of distinct requests addressed to this participant as decimal text,
            // which the fixture's count turns back into a number.
            peerprocess::answerLine(answer, std::to_string(g_standIn.received.load()));
        } else if (line == "forge") {
            peerprocess::answerLine(answer, forgeSamples(writer) ? "forged" : "not forged");
        }
    }
    {
        // Set under the lock so that the reply thread cannot test the flag, miss the change and
        // then sleep through the notification.
        std::lock_guard<std::mutex> hold(g_standIn.lock);
        g_standIn.stop = true;
    }
    g_standIn.wake.notify_all();
    // The thread writes through the participant's writer, so it has to be finished before the
    // participant is reset. The class is taken out in between, so no request is dispatched to this
    // state while the participant goes down.
    replies.join();
    (void)DDS_DomainParticipant_set_monitoring_classI(p, nullptr);
    participant.reset();
    _exit(0);
}

/* ---- The forwarder's side ------------------------------------------------------- */

struct Peer {
    // The -1 values mean not started or not opened. TearDown tests each of them, so a start that
    // failed halfway can still be cleaned up.
    pid_t pid = -1;
    int answer = -1;
    int order = -1;
};

/* One upstream reply as the requester saw it. */
struct UpstreamReply {
    int32_t hash = 0;
    // No code from a parsed reply has been stored while this is -1.
    int32_t code = -1;
    std::string message;
    DDS_GUID_t related{};
};

// Shared by the listener callback, which adds replies, and the test thread, which reads them
// through upstreamReplies. The lock covers replies and seen; output is written before the listener
// is installed and does not change afterwards.
struct Requester {
    uint8_t output[12]; /* the output participant's prefix */
    std::mutex lock;
    std::vector<UpstreamReply> replies;
    std::set<uint64_t> seen; /* the channel may deliver one sample twice */
};

// Listener of the requester participant. It parses the reply outside the lock into a record of its
// own and takes the lock just to store it. A body that cannot be parsed is dropped without a
// trace, so a test would notice it as a missing reply.
void onUpstreamReply(void *data, const DDS_ServiceRequest *sample, const DDS_ServiceRequestSampleInfo *info)
{
    // Requests come through the same listener as replies, so the service id has to be tested as
    // well.
    if (!info->valid_data || sample->service_id != DDS_MONITORING_SERVICE_REPLY_ID) return;
    auto *r = static_cast<Requester *>(data);
    DDS_Monitoring_MonitoringService_Reply reply;
    if (!DDS_Monitoring_MonitoringService_Reply_initialize(&reply)) return;
    UpstreamReply u;
    if (ORX_MonitoringCommandHelper_octetSeqToReply(&reply, &sample->request_body)) {
        u.hash = reply.data._d;
        // This refers into the reply, so code and message are copied out before the reply is
        // finalized at the end.
        const auto &e = resultOf(&reply.data, reply.data._d)->_u.monitoringcommanderror_ex;
        u.code = e.ret_code;
        u.message = e.error_message != nullptr ? e.error_message : "";
        // The GUID of the request being answered. sendUpstream puts its id in the first byte,
        // which lets a test tell which request a reply belongs to.
        u.related = info->related_source_guid;
        const uint64_t sn =
            (uint64_t)(uint32_t)info->publication_sequence_number_high << 32 | info->publication_sequence_number_low;
        std::lock_guard<std::mutex> hold(r->lock);
        /* Only the output participant's replies: the channel may deliver
         * those of the applications to the forwarder here too. */
        if (memcmp(info->publication_handle.keyHash, r->output, 12) == 0 && r->seen.insert(sn).second) {
            // The order of the two tests above matters. A sample from another participant fails
            // the prefix test before its number is entered; otherwise number 7 of an application's
            // writer would hide number 7 of the output participant.
            r->replies.push_back(u);
        }
    }
    DDS_Monitoring_MonitoringService_Reply_finalize(&reply);
}

// A test calls startAll first and then, for upstream requests, startUpstream, which needs the
// forwarder to exist. Both use assertions that leave just the helper they stand in, so a failed
// start shows up in the steps that follow.
class ForwarderCommands : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ORX_MonitoringLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
        if (peerprocess::isPeer()) return;
        domain_ = testsupport::claimedDomain();
        options_ = loopbackOptions(domain_);
    }
    void TearDown() override
    {
        // The forwarder goes first, while the output participant it was given still exists. A test
        // that has deleted it already sets the pointer to null.
        if (forwarder_ != nullptr) ORX_MonitoringForwarder_delete(forwarder_);
        for (Peer &p : peers_) {
            if (p.order >= 0) {
                (void)!write(p.order, "quit\n", 5);
                close(p.order);
            }
            if (p.answer >= 0) close(p.answer);
            if (p.pid > 0) (void)peerprocess::waitFor(p.pid, 30s);
        }
        if (output_ != nullptr) output_.reset();
        // The listener points at upstream_ and listener_ in this fixture, so it is removed before
        // the participant is taken down.
        if (requester_ != nullptr) {
            (void)DDS_DomainParticipant_set_service_request_listenerI(DDS_DomainParticipant_of(requester_.get()),
                                                                      nullptr);
            requester_.reset();
        }
        logtest::LogFixture::TearDown();
    }

    /* The forwarder and two stand-ins whose applications and first
     * resource-registry requests are done. */
    void startAll(int32_t timeoutSeconds, const char *mode = "ok")
    {
        ORX_MonitoringForwarderProperty_t property;
        ORX_MonitoringForwarderProperty_t_finalize(&property);
        property.domain_id = domain_;
        property.participant_qos = &options_;
        property.enable_logging = 0;
        // The time a command waits for replies before it ends with a response timeout. Tests
        // choose it to be short where that timeout is what they look at.
        property.response_timeout = DDS_Duration_t{timeoutSeconds, 0};
        forwarder_ = ORX_MonitoringForwarder_new(&property);
        ASSERT_NE(forwarder_, nullptr);
        manager_ = ORX_MonitoringForwarder_get_command_manager(forwarder_);
        for (int i = 1; i <= 2; ++i) {
            Peer p;
            // The child inherits the environment, so both variables are set before the process is
            // started and overwritten for the second one.
            setenv("COMMAND_STAND_IN_INDEX", std::to_string(i).c_str(), 1);
            setenv("COMMAND_STAND_IN_MODE", mode, 1);
            p.pid = peerprocess::spawnPeer("CommandStandIn.MonitoredApplication", "commandApplication", domain_,
                                           &p.answer, &p.order);
            peers_.push_back(p);
        }
        // Both processes are started before either is waited for, so they come up side by side.
        for (Peer &p : peers_) ASSERT_EQ(peerprocess::readLine(p.answer, 120s), "ready");
        ORX_MonitoringForwarderApplicationRegistry *r = ORX_MonitoringForwarder_get_application_registry(forwarder_);
        // "ready" says that the application was announced, not that the forwarder has finished
        // with it. Waiting for two applications, no pending request and no handler in use gives
        // the tests a known start, in which leftover first requests cannot disturb the counts.
        ASSERT_TRUE(within(60s, [&] {
            return ORX_MonitoringForwarderApplicationRegistry_getApplicationCount(r) == 2 &&
                   ORX_MonitoringForwarderApplicationRegistry_getPendingRequestCount(r) == 0 &&
                   ORX_MonitoringForwarderCommandManager_getHandlersInUse(manager_) == 0;
        }));
    }
    // Sends one order and waits for its one answer. An empty string stands for a write that failed
    // or was cut short. A new order may go out only after the answer to the last one, or the
    // answers would be taken for the wrong orders.
    std::string order(int index, const std::string &line)
    {
        const std::string text = line + "\n";
        if (write(peers_[index].order, text.data(), text.size()) != (ssize_t)text.size()) return "";
        return peerprocess::readLine(peers_[index].answer, 60s);
    }
    void setModes(const char *first, const char *second)
    {
        ASSERT_EQ(order(0, std::string("mode ") + first), "mode set");
        ASSERT_EQ(order(1, std::string("mode ") + second), "mode set");
    }
    int count(int index) { return atoi(order(index, "count").c_str()); }

    /* set_logging_forwarding_level for the selectors; the outcome. */
    std::pair<int32_t, std::string> forwardingLevel(const std::vector<const char *> &selectors)
    {
        DDS_Monitoring_LoggingGroupSeq groups;
        DDS_Monitoring_LoggingGroupSeq_initialize(&groups);
        DDS_Monitoring_LoggingGroupSeq_ensure_length(&groups, (int32_t)selectors.size(), (int32_t)selectors.size());
        for (size_t i = 0; i < selectors.size(); ++i) {
            DDS_String_replace(&DDS_Monitoring_LoggingGroupSeq_get_reference(&groups, (int32_t)i)->application_selector,
                               selectors[i]);
        }
        DDS_Monitoring_MonitoringCommandError error;
        DDS_Monitoring_MonitoringCommandError_initialize(&error);
        // The value 99 is none of the codes the tests expect, so a call that left the record alone
        // could not be taken for success.
        error.ret_code = (DDS_Monitoring_ReturnCode_t)99;
        // Blocks the calling thread until the replies are in, a failure is known or the time runs
        // out.
        ORX_MonitoringForwarder_set_logging_forwarding_level(forwarder_, &error, &groups);
        // The message is copied into a string here because the record that holds it is finalized
        // next.
        std::pair<int32_t, std::string> out{error.ret_code, error.error_message != nullptr ? error.error_message : ""};
        DDS_Monitoring_MonitoringCommandError_finalize(&error);
        DDS_Monitoring_LoggingGroupSeq_finalize(&groups);
        return out;
    }

    /* The collecting-service stand-in: a requester and the forwarder's
     * output participant, both in this process. */
    void startUpstream()
    {
        // The output participant plays the forwarder's side towards the service, and the requester
        // plays the service.
        output_ = zephc::Participant::create(options_);
        requester_ = zephc::Participant::create(options_);
        ASSERT_TRUE(output_ != nullptr && requester_ != nullptr);
        ASSERT_EQ(ORX_MonitoringForwarder_set_output_service_request_queues(forwarder_,
                                                                            DDS_DomainParticipant_of(output_.get())),
                  1);
        /* Both know each other once a probe writer of one matches a reader
         * of the other (the service-request channels match with them). */
        DDS_DomainParticipant *o = DDS_DomainParticipant_of(output_.get());
        DDS_DomainParticipant *q = DDS_DomainParticipant_of(requester_.get());
        ASSERT_EQ(DDS_Monitoring_EventTypeSupport_register_type(o, DDS_MONITORING_EVENT_TYPE_NAME), 0);
        ASSERT_EQ(DDS_Monitoring_EventTypeSupport_register_type(q, DDS_MONITORING_EVENT_TYPE_NAME), 0);
        ASSERT_NE(output_->createReader(output_->createTopic("ForwarderUpstreamProbe", DDS_MONITORING_EVENT_TYPE_NAME),
                                        zephc::EndpointQos{}),
                  nullptr);
        zephc::Writer *probe = requester_->createWriter(
            requester_->createTopic("ForwarderUpstreamProbe", DDS_MONITORING_EVENT_TYPE_NAME), zephc::EndpointQos{});
        ASSERT_TRUE(probe != nullptr && probe->waitForMatch(1, 60s));
        // The match shows that the requester's writer has found a reader of the output
        // participant. The pause gives the remaining service-request endpoints time to match as
        // well.
        std::this_thread::sleep_for(200ms);
        // Stored before the listener is installed, because onUpstreamReply compares against it
        // without waiting for it to be set.
        prefixOf(output_.get(), upstream_.output);
        listener_.on_sample = onUpstreamReply;
        listener_.listener_data = &upstream_;
        ASSERT_EQ(
            DDS_DomainParticipant_set_service_request_listenerI(DDS_DomainParticipant_of(requester_.get()), &listener_),
            DDS_RETCODE_OK);
    }
    /* An upstream request of command hash with one selector, named by id. */
    bool sendUpstream(int32_t hash, const char *selector, uint8_t id)
    {
        DDS_Monitoring_MonitoringService_Request request;
        DDS_Monitoring_MonitoringService_Request_initialize(&request);
        request.data._d = hash;
        // The selector is used by this command alone, so other commands can be sent with a null
        // selector.
        if (hash == DDS_Monitoring_MonitoringService_set_logging_forwarding_level_Hash) {
            DDS_Monitoring_LoggingGroupSeq *g = &request.data._u.set_logging_forwarding_level.logging_groups;
            DDS_Monitoring_LoggingGroupSeq_ensure_length(g, 1, 1);
            DDS_String_replace(&DDS_Monitoring_LoggingGroupSeq_get_reference(g, 0)->application_selector, selector);
        }
        DDS_ServiceRequest s = DDS_SERVICE_REQUEST_DEFAULT;
        s.service_id = DDS_MONITORING_SERVICE_REQUEST_ID;
        // The id goes into the instance id and the command's GUID, and the last bytes 0x77 and
        // 0x55 keep the two apart. Sending twice with one id therefore repeats the same command
        // identity, which the test of a pending command depends on.
        s.instance_id.value[0] = id;
        s.instance_id.value[15] = 0x77;
        DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
        params.related_source_guid.value[0] = id;
        params.related_source_guid.value[15] = 0x55;
        uint8_t prefix[12];
        prefixOf(output_.get(), prefix);
        // The request is written to this one reader, found from the output participant's prefix,
        // and not to the other readers on the channel.
        const DDS_InstanceHandle_t target = serviceReaderOf(prefix);
        bool ok = ORX_MonitoringCommandHelper_requestToOctetSeq(&request, &s.request_body) != 0;
        DDS_DataWriter *w = DDS_DomainParticipant_get_builtin_datawriterI(DDS_DomainParticipant_of(requester_.get()),
                                                                          DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
        // The write is tried only if the request could be turned into a body and the writer
        // exists. The sample and the request are released in either case.
        ok = ok && w != nullptr && DDS_DataWriter_write_w_params_untyped_generalI(w, &target, &s, &params) == 0;
        DDS_ServiceRequest_finalize(&s);
        DDS_Monitoring_MonitoringService_Request_finalize(&request);
        return ok;
    }
    // Returns a copy made under the lock, so a test can index it while more replies arrive.
    std::vector<UpstreamReply> upstreamReplies()
    {
        std::lock_guard<std::mutex> hold(upstream_.lock);
        return upstream_.replies;
    }

    int32_t domain_ = 0;
    zephc::ParticipantOptions options_;
    // Owned by the fixture. It must be null once a test has deleted the forwarder itself, or
    // TearDown would delete it again.
    ORX_MonitoringForwarder *forwarder_ = nullptr;
    // Obtained from the forwarder and not deleted here, so it must not be used after the forwarder
    // is gone.
    ORX_MonitoringForwarderCommandManager *manager_ = nullptr;
    std::vector<Peer> peers_;
    std::unique_ptr<zephc::Participant> output_;
    std::unique_ptr<zephc::Participant> requester_;
    // Reached by the listener through listener_data from startUpstream until TearDown removes the
    // listener, so it has to stay in place for that time.
    Requester upstream_;
    DDS_ServiceRequestListener listener_{};
};

// The modes for app1 and app2 in that order, and the one outcome the caller must get from the two
// answers together.
struct OutcomeCase {
    const char *first;
    const char *second;
    int32_t code;
    const char *message;
};

TEST_F(ForwarderCommands, BlockingOutcomesFromTwoApplications)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    startAll(3);
    /* Each stand-in has answered its resource-registry request. */
    EXPECT_EQ(count(0), 1);
    EXPECT_EQ(count(1), 1);
    const OutcomeCase cases[] = {
        {"ok", "ok", DDS_MONITORING_COMMAND_NO_ERROR, ""},
        {"noresource", "noresource", DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR, ""},
        {"ok", "noresource", DDS_MONITORING_COMMAND_NO_ERROR, ""},
        {"fail", "ok", DDS_MONITORING_COMMAND_INTERNAL_ERROR, "boom"},
        {"notimpl", "silent", DDS_MONITORING_COMMAND_INTERNAL_ERROR, "no such"},
        {"old", "ok", DDS_MONITORING_COMMAND_NO_ERROR, ""},
    };
    for (const OutcomeCase &c : cases) {
        SCOPED_TRACE(std::string(c.first) + "/" + c.second);
        setModes(c.first, c.second);
        const auto outcome = forwardingLevel({"/applications/*"});
        EXPECT_EQ(outcome.first, c.code);
        EXPECT_EQ(outcome.second, c.message);
        // A blocking command must have given its handler back by the time it returns, whatever the
        // outcome was.
        EXPECT_EQ(ORX_MonitoringForwarderCommandManager_getHandlersInUse(manager_), 0);
    }
    /* Destinations follow the selectors: one application, and two
     * selectors of one application give one request. */
    setModes("ok", "ok");
    const int before0 = count(0);
    const int before1 = count(1);
    EXPECT_EQ(forwardingLevel({"/applications/app1"}).first, DDS_MONITORING_COMMAND_NO_ERROR);
    // The repeated selector must not send a second request: app2 goes up by one here, and app1 by
    // one through the call before.
    EXPECT_EQ(forwardingLevel({"/applications/app2", "/applications/app2"}).first, DDS_MONITORING_COMMAND_NO_ERROR);
    EXPECT_EQ(count(0), before0 + 1);
    EXPECT_EQ(count(1), before1 + 1);
    /* No application matches: nothing is sent. */
    const auto none = forwardingLevel({"/applications/nobody"});
    EXPECT_EQ(none.first, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR);
    EXPECT_EQ(none.second, "");
    /* An unparsable selector names itself. */
    const auto bad = forwardingLevel({"//GUID(not a guid)", "/applications/app1"});
    // The second selector is valid and matches app1, yet the command as a whole fails. One
    // selector that cannot be parsed is enough.
    EXPECT_EQ(bad.first, DDS_MONITORING_COMMAND_INTERNAL_ERROR);
    EXPECT_EQ(bad.second, "Failed to parse the resource selector //GUID(not a guid)");
}

TEST_F(ForwarderCommands, MinimumVersionsAndSequenceNumbers)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    startAll(3);
    /* Observables need 7.6; these applications are of this system's 7.5. */
    DDS_Monitoring_ObservableSelectorSeq observables;
    DDS_Monitoring_ObservableSelectorSeq_initialize(&observables);
    DDS_Monitoring_ObservableSelectorSeq_ensure_length(&observables, 1, 1);
    DDS_String_replace(&DDS_Monitoring_ObservableSelectorSeq_get_reference(&observables, 0)->resource_selector,
                       "/applications/*");
    DDS_Monitoring_MonitoringCommandError error;
    DDS_Monitoring_MonitoringCommandError_initialize(&error);
    ORX_MonitoringForwarder_set_observable_subscription_state(forwarder_, &error, &observables, 1, 0);
    EXPECT_EQ(error.ret_code, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR);
    /* Blocking and self-managed at once is refused in the caller's record. */
    error.ret_code = DDS_MONITORING_COMMAND_NO_ERROR;
    ORX_MonitoringForwarder_set_observable_subscription_state(forwarder_, &error, &observables, 1, 1);
    EXPECT_EQ(error.ret_code, DDS_MONITORING_COMMAND_INTERNAL_ERROR);
    // Metric subscriptions do not have the higher minimum, so the same selector reaches both
    // applications and succeeds.
    DDS_Monitoring_MetricSelectorSeq metrics;
    DDS_Monitoring_MetricSelectorSeq_initialize(&metrics);
    DDS_Monitoring_MetricSelectorSeq_ensure_length(&metrics, 1, 1);
    DDS_String_replace(&DDS_Monitoring_MetricSelectorSeq_get_reference(&metrics, 0)->resource_selector,
                       "/applications/*");
    ORX_MonitoringForwarder_set_metric_subscription_state(forwarder_, &error, &metrics);
    EXPECT_EQ(error.ret_code, DDS_MONITORING_COMMAND_NO_ERROR);
    /* The numbers carry into the high word when the low one wraps. */
    ORX_MonitoringForwarderCommandManager_setNextSequenceNumber(manager_, 0, 0xFFFFFFFFu);
    // A handler takes its number when it is built, without being sent. The first gets high 0 and
    // low 0xFFFFFFFF, and the next number, 4294967296, is read back as high 1 and low 0.
    ORX_MonitoringForwarderCommandHandler *a =
        ORX_MonitoringForwarderCommandManager_getSetMetricSubscriptionStateHandler(manager_, &error, &metrics, 1, 0,
                                                                                   nullptr);
    ORX_MonitoringForwarderCommandHandler *b =
        ORX_MonitoringForwarderCommandManager_getSetMetricSubscriptionStateHandler(manager_, &error, &metrics, 1, 0,
                                                                                   nullptr);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // Starts at -1, which neither handler should report, so a getter that wrote nothing would fail
    // the comparison.
    int32_t high = -1;
    uint32_t low = 0;
    ORX_MonitoringForwarderCommandHandler_getSequenceNumber(a, &high, &low);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 0xFFFFFFFFu);
    ORX_MonitoringForwarderCommandHandler_getSequenceNumber(b, &high, &low);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(ORX_MonitoringForwarderCommandHandler_getExpectedReplies(a), 2);
    // These handlers were requested directly and never sent, so it is up to the test to return
    // them.
    ORX_MonitoringForwarderCommandManager_releaseHandler(manager_, a);
    ORX_MonitoringForwarderCommandManager_releaseHandler(manager_, b);
    DDS_Monitoring_MetricSelectorSeq_finalize(&metrics);
    DDS_Monitoring_ObservableSelectorSeq_finalize(&observables);
    DDS_Monitoring_MonitoringCommandError_finalize(&error);
}

TEST_F(ForwarderCommands, ResponseTimeoutAndFinalisationWhilePending)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    startAll(2, "silent");
    // The steady clock does not jump when the system time is set, so the elapsed time can be
    // compared with the timeout.
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = forwardingLevel({"/applications/*"});
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(outcome.first, DDS_MONITORING_COMMAND_RESPONSE_TIMEOUT_ERROR);
    EXPECT_EQ(outcome.second, "Response timedout");
    // Just the lower limit is asserted: returning early would be wrong, while a busy machine may
    // well return later. The time is printed for that reason.
    EXPECT_GE(elapsed, 2.0);
    printf("blocking command without answers returned after %.3f s (response timeout 2 s)\n", elapsed);
    /* Deleting the forwarder while a blocking command waits ends it. */
    std::pair<int32_t, std::string> pending{-1, ""};
    // The blocking call needs a thread of its own, as the main thread has to delete the forwarder
    // meanwhile. The result is written by that thread and read after the join.
    std::thread caller([&] { pending = forwardingLevel({"/applications/*"}); });
    // A handler in use shows that the command has got past its start. Without this wait the
    // deletion could come before the call.
    ASSERT_TRUE(within(30s, [&] { return ORX_MonitoringForwarderCommandManager_getHandlersInUse(manager_) == 1; }));
    // The deletion has to come before the join, since it is what releases the waiting call. The
    // null pointer after it keeps TearDown from deleting the forwarder a second time.
    ORX_MonitoringForwarder_delete(forwarder_);
    forwarder_ = nullptr;
    caller.join();
    EXPECT_EQ(pending.first, DDS_MONITORING_COMMAND_INTERNAL_ERROR);
    // "Timedout" belongs to a wait that was ended and "Response timedout" to replies that did not
    // come, so the text shows which of the two happened.
    EXPECT_EQ(pending.second, "Timedout");
}

TEST_F(ForwarderCommands, UpstreamRequestsAreForwardedAndAnsweredOnce)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    startAll(3);
    startUpstream();
    const int32_t forwarding = DDS_Monitoring_MonitoringService_set_logging_forwarding_level_Hash;
    const int32_t registry = DDS_Monitoring_MonitoringService_request_resource_registry_Hash;
    ASSERT_TRUE(sendUpstream(forwarding, "/applications/*", 1));
    // The result is kept instead of asserted at once, so that the counters can be read first and
    // printed with a failure. They show how far the request got.
    const bool answered = within(30s, [&] { return upstreamReplies().size() == 1; });
    ORX_MonitoringForwarderCommandCounts counts{};
    ORX_MonitoringForwarderCommandManager_getCounts(manager_, &counts);
    ASSERT_TRUE(answered) << "received " << counts.upstream_received << " dropped " << counts.upstream_dropped
                          << " answered " << counts.upstream_answered << " own dropped " << counts.requests_dropped;
    // Both applications answered the forwarded command, but the service must see a single reply
    // that sums them up.
    auto replies = upstreamReplies();
    EXPECT_EQ(replies[0].hash, forwarding);
    EXPECT_EQ(replies[0].code, DDS_MONITORING_COMMAND_NO_ERROR);
    // The first byte is the id given to sendUpstream, so the reply carries the GUID of the request
    // it answers.
    EXPECT_EQ(replies[0].related.value[0], 1);
    /* Not forwarded: subscribe, and a selector that matches nobody. */
    ASSERT_TRUE(sendUpstream(DDS_Monitoring_MonitoringService_subscribe_Hash, nullptr, 2));
    ASSERT_TRUE(sendUpstream(forwarding, "/applications/nobody", 3));
    ASSERT_TRUE(within(30s, [&] { return upstreamReplies().size() == 3; }));
    replies = upstreamReplies();
    // Reply 0 belongs to the first command, so the check starts at 1. The two replies are expected
    // to be alike, which makes the order of their arrival unimportant. Both carry the hash of the
    // resource-registry command, not that of the command that was sent.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(replies[i].hash, registry);
        EXPECT_EQ(replies[i].code, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR);
        EXPECT_EQ(replies[i].message, "No resources found");
    }
    /* The same command twice while the first is pending: the second finds
     * its destinations taken and is answered at once; the first, timed
     * out, is not answered. */
    setModes("silent", "silent");
    ASSERT_TRUE(sendUpstream(forwarding, "/applications/*", 4));
    // The first command must hold its handler before the second is sent. Otherwise the two could
    // not be told apart, and the second might be the one that goes out.
    ASSERT_TRUE(within(30s, [&] { return ORX_MonitoringForwarderCommandManager_getHandlersInUse(manager_) == 1; }));
    // The same id gives the same command GUID and the same selectors, so it asks for exactly the
    // destinations that the pending command has taken.
    ASSERT_TRUE(sendUpstream(forwarding, "/applications/*", 4));
    ASSERT_TRUE(within(30s, [&] { return upstreamReplies().size() == 4; }));
    EXPECT_EQ(upstreamReplies()[3].message, "No resources found");
    ASSERT_TRUE(within(30s, [&] { return ORX_MonitoringForwarderCommandManager_getHandlersInUse(manager_) == 0; }));
    // The absence of a reply cannot be waited for, so a late one is given half a second to turn up
    // before the count is compared. It must still be 4.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(upstreamReplies().size(), 4u);
}

TEST_F(ForwarderCommands, ForgedInternalSamplesAreDropped)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    startAll(3);
    // The counters run for the manager's whole life, so the values from before are needed to see
    // what the forged samples added.
    ORX_MonitoringForwarderCommandCounts before{};
    ORX_MonitoringForwarderCommandManager_getCounts(manager_, &before);
    ASSERT_EQ(order(0, "forge"), "forged");
    ORX_MonitoringForwarderCommandCounts after{};
    ASSERT_TRUE(within(30s, [&] {
        ORX_MonitoringForwarderCommandManager_getCounts(manager_, &after);
        return after.requests_dropped > before.requests_dropped && after.replies_dropped > before.replies_dropped;
    }));
    // The samples end in the two dropped counters and nowhere else: no token was refused, no
    // upstream request was seen and no handler was taken.
    EXPECT_EQ(after.tokens_refused, 0u);
    EXPECT_EQ(after.upstream_received, 0u);
    EXPECT_EQ(ORX_MonitoringForwarderCommandManager_getHandlersInUse(manager_), 0);
    /* The forwarder sent nothing more than the resource-registry request
     * (the other stand-in got the forged request itself). */
    EXPECT_EQ(count(0), 1);
    /* And commands still work. */
    EXPECT_EQ(forwardingLevel({"/applications/*"}).first, DDS_MONITORING_COMMAND_NO_ERROR);
}

} // namespace
} // namespace commandtest

namespace commandunit {
namespace {

using commandtest::serviceReaderOf;

/* A manager on a participant of its own (no discovery) over a registry
 * whose applications are owned by participants of chosen versions. */
class CommandManagerAlone : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        if (peerprocess::isPeer()) GTEST_SKIP();
        zephc::ParticipantOptions options;
        // With manual discovery on loopback and no multicast the participant meets nobody, so
        // handlers can be built and examined without anyone answering.
        options.discovery = zephc::DiscoveryMode::Manual;
        options.address = "127.0.0.1";
        options.multicastAddress.clear();
        participant_ = zephc::Participant::create(options);
        ASSERT_NE(participant_, nullptr);
        registry_ = ORX_MonitoringForwarderApplicationRegistry_new();
        ASSERT_NE(registry_, nullptr);
        const DDS_Duration_t timeout{1, 0};
        // The manager is given both the participant and the registry, so those two must exist
        // before it and stay until it is deleted.
        manager_ = ORX_MonitoringForwarderCommandManager_new(DDS_DomainParticipant_of(participant_.get()), registry_,
                                                             &timeout);
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, so the manager never outlives the registry or
        // the participant it was created with.
        ORX_MonitoringForwarderCommandManager_delete(manager_);
        ORX_MonitoringForwarderApplicationRegistry_delete(registry_);
        participant_.reset();
        logtest::LogFixture::TearDown();
    }
    /* Application "name" owned by participant number n of version major.minor. */
    void addApplication(uint8_t n, const char *name, uint8_t major, uint8_t minor)
    {
        // The number n is part of the GUID's prefix, so each application belongs to a participant
        // of its own and becomes a separate destination. Two calls with the same n would describe
        // one participant.
        uint8_t participant[16] = {0x0A, 0x0B, 0x0C, n, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 0xC1};
        DDS_InstanceHandle_t destination = DDS_HANDLE_NIL;
        const ORX_MonitoringForwarderProductVersion version{major, minor, 0, 0};
        ASSERT_TRUE(ORX_MonitoringForwarderApplicationRegistry_assertParticipant(registry_, &destination, participant,
                                                                                 nullptr, &version));
        DDS_Monitoring_Event *e = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
        e->value._d = (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
        e->resource_guid[15] = n;
        DDS_Monitoring_ResourceRegistry *registry = DDS_Monitoring_ResourceRegistryPluginSupport_create_data_ex(1);
        e->value._u.application.resource_registry = registry;
        ASSERT_TRUE(DDS_Monitoring_ResourceReferenceSeq_ensure_length(&registry->resources, 1, 1));
        DDS_Monitoring_Resource *res = *DDS_Monitoring_ResourceReferenceSeq_get_reference(&registry->resources, 0);
        // n is used for the event and for this entry alike, which marks the entry as the
        // application itself.
        res->guid[15] = n;
        res->class_id = ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
        DDS_String_replace(&res->name, name);
        // Sent under the participant's GUID from above, which ties the application to the version
        // that was asserted with it.
        EXPECT_TRUE(
            ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, e, participant));
        DDS_Monitoring_EventPluginSupport_destroy_data(e);
        ASSERT_TRUE(
            ORX_MonitoringForwarderApplicationRegistry_processParticipantsPendingRequest(registry_, nullptr, nullptr));
    }
    /* The expected replies of a blocking handler for the selectors (-1:
     * none built), released at once. */
    int expectedFor(bool observables, const std::vector<const char *> &selectors, int32_t *code = nullptr)
    {
        DDS_Monitoring_MonitoringCommandError error;
        DDS_Monitoring_MonitoringCommandError_initialize(&error);
        // Remains null when no handler could be built, which the lines at the end turn into -1.
        ORX_MonitoringForwarderCommandHandler *h = nullptr;
        if (observables) {
            DDS_Monitoring_ObservableSelectorSeq seq;
            DDS_Monitoring_ObservableSelectorSeq_initialize(&seq);
            DDS_Monitoring_ObservableSelectorSeq_ensure_length(&seq, (int32_t)selectors.size(),
                                                               (int32_t)selectors.size());
            for (size_t i = 0; i < selectors.size(); ++i) {
                DDS_String_replace(
                    &DDS_Monitoring_ObservableSelectorSeq_get_reference(&seq, (int32_t)i)->resource_selector,
                    selectors[i]);
            }
            int32_t none = 0;
            h = ORX_MonitoringForwarderCommandManager_getSetObservableSubscriptionStateHandler(manager_, &error, &seq,
                                                                                               1, 0, nullptr, &none);
            // The output flag must be set exactly when no handler came back and the code is "no
            // resource found". Any other failure has to leave it at 0.
            EXPECT_EQ(none != 0, h == nullptr && error.ret_code == DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR);
            DDS_Monitoring_ObservableSelectorSeq_finalize(&seq);
        } else {
            DDS_Monitoring_LoggingGroupSeq seq;
            DDS_Monitoring_LoggingGroupSeq_initialize(&seq);
            DDS_Monitoring_LoggingGroupSeq_ensure_length(&seq, (int32_t)selectors.size(), (int32_t)selectors.size());
            for (size_t i = 0; i < selectors.size(); ++i) {
                DDS_String_replace(
                    &DDS_Monitoring_LoggingGroupSeq_get_reference(&seq, (int32_t)i)->application_selector,
                    selectors[i]);
            }
            h = ORX_MonitoringForwarderCommandManager_getSetLoggingForwardingLevelHandler(manager_, &error, &seq, 1, 0,
                                                                                          nullptr);
            DDS_Monitoring_LoggingGroupSeq_finalize(&seq);
        }
        // The code is read before the record is finalized, and for callers that pass a pointer it
        // explains a result of -1.
        if (code != nullptr) *code = error.ret_code;
        const int expected = h != nullptr ? ORX_MonitoringForwarderCommandHandler_getExpectedReplies(h) : -1;
        // Called with a null handler as well, so the release has to accept that. Since the handler
        // goes back at once, calls to this helper do not use up the pool.
        ORX_MonitoringForwarderCommandManager_releaseHandler(manager_, h);
        DDS_Monitoring_MonitoringCommandError_finalize(&error);
        return expected;
    }

    std::unique_ptr<zephc::Participant> participant_;
    ORX_MonitoringForwarderApplicationRegistry *registry_ = nullptr;
    ORX_MonitoringForwarderCommandManager *manager_ = nullptr;
};

TEST_F(CommandManagerAlone, DestinationsFollowSelectorsAndMinimumVersions)
{
    addApplication(1, "old", 7, 2);
    addApplication(2, "mid", 7, 5);
    addApplication(3, "new", 7, 6);
    addApplication(4, "unknown", 0, 0); /* taken as 7.5 */
    addApplication(5, "next", 8, 0);
    int32_t code = -1;
    // Of the five applications the one with 7.2 is left out. Those with 7.5, 7.6, the unknown
    // version and 8.0 remain, which makes four replies.
    EXPECT_EQ(expectedFor(false, {"/applications/*"}), 4);
    EXPECT_EQ(expectedFor(false, {"/applications/old"}, &code), -1);
    EXPECT_EQ(code, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR);
    // The application "mid" is matched by all three selectors but is one destination, so the
    // number stays at four.
    EXPECT_EQ(expectedFor(false, {"/applications/mid", "/applications/mid", "/applications/*"}), 4);
    // Observables leave 7.6 and 8.0. The latter has the lower minor number, so the comparison has
    // to look at the major number first.
    EXPECT_EQ(expectedFor(true, {"/applications/*"}), 2);
    EXPECT_EQ(expectedFor(true, {"/applications/mid"}, &code), -1);
    EXPECT_EQ(code, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR);
    EXPECT_EQ(ORX_MonitoringForwarderCommandManager_getHandlersInUse(manager_), 0);
}

TEST_F(CommandManagerAlone, FirstCommandCarriesOneAndPoolsAreCapped)
{
    addApplication(1, "one", 7, 5);
    DDS_Monitoring_LoggingGroupSeq seq;
    DDS_Monitoring_LoggingGroupSeq_initialize(&seq);
    DDS_Monitoring_LoggingGroupSeq_ensure_length(&seq, 1, 1);
    DDS_String_replace(&DDS_Monitoring_LoggingGroupSeq_get_reference(&seq, 0)->application_selector,
                       "/applications/one");
    DDS_Monitoring_MonitoringCommandError error;
    DDS_Monitoring_MonitoringCommandError_initialize(&error);
    std::vector<ORX_MonitoringForwarderCommandHandler *> taken;
    // One more handler is asked for than the pool may hold, and none is returned in between, so
    // the last request must be the one refused.
    for (int i = 0; i < ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX + 1; ++i) {
        taken.push_back(ORX_MonitoringForwarderCommandManager_getSetLoggingCollectionLevelHandler(manager_, &error,
                                                                                                  &seq, 1, 0, nullptr));
    }
    ASSERT_NE(taken[0], nullptr);
    int32_t high = -1;
    uint32_t low = 0;
    ORX_MonitoringForwarderCommandHandler_getSequenceNumber(taken[0], &high, &low);
    EXPECT_EQ(high, 0);
    // Sequence numbers start at 1 in a new manager, so the first command built never carries 0.
    EXPECT_EQ(low, 1u);
    EXPECT_NE(taken[ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX - 1], nullptr);
    EXPECT_EQ(taken[ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX], nullptr);
    // The record was passed to each of the calls, so the text in it now is from the last one,
    // which failed.
    EXPECT_STREQ(error.error_message, "Failed to get a handler for the command");
    ORX_MonitoringForwarderCommandCounts counts{};
    ORX_MonitoringForwarderCommandManager_getCounts(manager_, &counts);
    // Exactly one refusal is counted, so none of the requests within the limit was turned away.
    EXPECT_EQ(counts.handlers_refused, 1u);
    // The last element is null, so this also shows that releasing nothing leaves the count of
    // handlers right.
    for (ORX_MonitoringForwarderCommandHandler *h : taken)
        ORX_MonitoringForwarderCommandManager_releaseHandler(manager_, h);
    EXPECT_EQ(ORX_MonitoringForwarderCommandManager_getHandlersInUse(manager_), 0);
    DDS_Monitoring_MonitoringCommandError_finalize(&error);
    DDS_Monitoring_LoggingGroupSeq_finalize(&seq);
}

/* Reply bodies against a command expecting one reply: counted, or the
 * command fails with the message its sender sees. */
TEST_F(CommandManagerAlone, ReplyBodiesCountOrFailTheCommand)
{
    using namespace zeph::monitoring::detail;
    const int32_t forwarding = DDS_Monitoring_MonitoringService_set_logging_forwarding_level_Hash;
    // A row gives the reply to build and what must come of it: the status, the number of replies
    // counted and, for a failed command, the message.
    struct Row {
        const char *what;
        int32_t hash;
        int32_t code;
        const char *message;
        bool garbage;
        int32_t status;
        int32_t counted;
        const char *failure;
    };
    const int32_t pending = ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING;
    const int32_t failed = ORX_MONITORING_FORWARDER_COMMAND_HANDLER_FAILED;
    // Success and "no resource" both count as a reply and leave the command pending, as the final
    // outcome is settled elsewhere. The other rows fail the command at once and count nothing.
    const Row rows[] = {
        {"done", forwarding, DDS_MONITORING_COMMAND_NO_ERROR, "", false, pending, 1, ""},
        {"no resource", forwarding, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR, "", false, pending, 1, ""},
        {"not implemented", forwarding, DDS_MONITORING_COMMAND_NOT_IMPLEMENTED, "nope", false, failed, 0, "nope"},
        {"internal error", forwarding, DDS_MONITORING_COMMAND_INTERNAL_ERROR, "broke", false, failed, 0, "broke"},
        {"another command", DDS_Monitoring_MonitoringService_subscribe_Hash, 0, "", false, failed, 0,
         "Unable to parse reply"},
        {"not a reply", forwarding, 0, "", true, failed, 0, "Unable to deserialize reply"},
    };
    CommandManager *m = manager_;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        DDS_Monitoring_MonitoringService_Reply reply;
        ASSERT_TRUE(DDS_Monitoring_MonitoringService_Reply_initialize(&reply));
        // The reply is built whole for the row's own command, so the body for "another command" is
        // well formed and fails because of the command it names.
        reply.data._d = r.hash;
        auto *result = resultOf(&reply.data, r.hash);
        result->_d = DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL;
        result->_u.monitoringcommanderror_ex.ret_code = (DDS_Monitoring_ReturnCode_t)r.code;
        DDS_String_replace(&result->_u.monitoringcommanderror_ex.error_message, r.message);
        DDS_UInt8Seq body;
        DDS_UInt8Seq_initialize(&body);
        ASSERT_TRUE(ORX_MonitoringCommandHelper_replyToOctetSeq(&reply, &body));
        // Overwriting the first byte after the body was made leaves its length as it was, so the
        // failure comes from the content.
        if (r.garbage) *DDS_UInt8Seq_get_reference(&body, 0) = 0x7F;
        // The handler is taken straight from the pool and given its expectation by hand. No
        // selector, destination or sending is involved, so the row tests the handling of the body
        // alone.
        CommandHandler *h = takeHandler(m);
        ASSERT_NE(h, nullptr);
        h->expected_replies = 1;
        ReplyVerdict v;
        // The verdict is both input and output: the rows that count a reply expect this value to
        // be left in place.
        v.status = pending;
        v.message[0] = '\0';
        processReplyBody(h, DDS_UInt8Seq_get_contiguous_buffer(&body), DDS_UInt8Seq_get_length(&body), v);
        EXPECT_EQ(v.status, r.status);
        EXPECT_EQ(h->counted_replies, r.counted);
        // The message has a meaning for a failed command only, so it is not compared for the
        // others.
        if (r.status == failed) {
            EXPECT_STREQ(v.message, r.failure);
        }
        h->expected_replies = 0;
        // The record goes back after each row, with the expectation set to 0 again, so that the
        // next row starts without anything from this one.
        releaseHandlerRecord(m, h);
        DDS_UInt8Seq_finalize(&body);
        DDS_Monitoring_MonitoringService_Reply_finalize(&reply);
    }
}

TEST_F(CommandManagerAlone, RefusalsAndOutcomeTable)
{
    DDS_StringSeq expressions;
    DDS_StringSeq_initialize(&expressions);
    // The literal has exactly the twelve characters that serviceReaderOf reads as a prefix. The
    // participant does not exist, and no request is sent to it.
    const DDS_InstanceHandle_t destination = serviceReaderOf(reinterpret_cast<const uint8_t *>("0123456789ab"));
    // Two refusals are checked: no expressions and no destination here, and an empty list of
    // expressions with a valid destination next. Both must give null instead of a handler that
    // asks for nothing.
    EXPECT_EQ(ORX_MonitoringForwarderCommandManager_getRequestResourceRegistryHandler(manager_, nullptr, nullptr,
                                                                                      nullptr, nullptr),
              nullptr);
    EXPECT_EQ(ORX_MonitoringForwarderCommandManager_getRequestResourceRegistryHandler(manager_, &expressions,
                                                                                      &destination, nullptr, nullptr),
              nullptr);
    DDS_StringSeq_finalize(&expressions);
    struct Row {
        ORX_MonitoringForwarderCommandHandlerStatus status;
        // The value the function returns: 1 if it filled in the record and 0 if it left it alone.
        int32_t written;
        int32_t code;
        const char *message;
    };
    // The first three states are not final, so code 99 and the text "before" must survive. The
    // other five are outcomes and replace both, and where there is nothing to say the text becomes
    // empty and does not keep the old one.
    const Row rows[] = {
        {ORX_MONITORING_FORWARDER_COMMAND_HANDLER_IDLE, 0, 99, "before"},
        {ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING, 0, 99, "before"},
        {ORX_MONITORING_FORWARDER_COMMAND_HANDLER_LISTENER, 0, 99, "before"},
        {ORX_MONITORING_FORWARDER_COMMAND_HANDLER_SUCCEEDED, 1, DDS_MONITORING_COMMAND_NO_ERROR, ""},
        {ORX_MONITORING_FORWARDER_COMMAND_HANDLER_TIMEDOUT, 1, DDS_MONITORING_COMMAND_INTERNAL_ERROR, "Timedout"},
        {ORX_MONITORING_FORWARDER_COMMAND_HANDLER_RESPONSE_TIMEDOUT, 1, DDS_MONITORING_COMMAND_RESPONSE_TIMEOUT_ERROR,
         "Response timedout"},
        {ORX_MONITORING_FORWARDER_COMMAND_HANDLER_FAILED, 1, DDS_MONITORING_COMMAND_INTERNAL_ERROR,
         "Unspecified error"},
        {ORX_MONITORING_FORWARDER_COMMAND_HANDLER_NO_RESOURCE_FOUND, 1, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR,
         ""},
    };
    for (const Row &r : rows) {
        DDS_Monitoring_MonitoringCommandError error;
        DDS_Monitoring_MonitoringCommandError_initialize(&error);
        // Both fields start with values that no outcome uses, so a field that was not written can
        // be told from one that was.
        error.ret_code = (DDS_Monitoring_ReturnCode_t)99;
        DDS_String_replace(&error.error_message, "before");
        // No message is passed in the last argument, so the failed state has to fall back to its
        // general text, "Unspecified error".
        EXPECT_EQ(ORX_MonitoringForwarderCommandHandlerStatus_populateCommandException(r.status, &error, nullptr),
                  r.written);
        EXPECT_EQ(error.ret_code, r.code);
        EXPECT_STREQ(error.error_message, r.message);
        DDS_Monitoring_MonitoringCommandError_finalize(&error);
    }
}

} // namespace
} // namespace commandunit
