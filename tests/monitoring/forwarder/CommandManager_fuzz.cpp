/* Fuzz target: what peers send the forwarder's command manager, through
 * its parsing. The first byte picks the kind: even, the rest is the body
 * of a reply to a pending command (counted or failing it); odd, the body
 * of an upstream request, turned into a self-managed handler against a
 * registry that holds one application. No input may read outside what it
 * was given, leak or crash; a reply never counts more than once, and
 * every handler taken goes back to the pool. */
#include <stdint.h>
#include <string.h>

#include <memory>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/forwarder/ApplicationRegistry.h"
#include "monitoring/forwarder/CommandManager.h"
#include "monitoring/forwarder/CommandManager_impl.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "zephc/Zephc.h"

namespace {

using namespace zeph::monitoring::detail;

// One instance is set up by LLVMFuzzerInitialize and shared by the inputs of the process through
// g_run, so whatever one input leaves behind would be met by the next.
struct Run {
    std::unique_ptr<zephc::Participant> participant;
    ORX_MonitoringForwarderApplicationRegistry *registry = nullptr;
    ORX_MonitoringForwarderCommandManager *manager = nullptr;
};

Run *g_run = nullptr;

/* One monitoring participant announcing the application "fuzzed". */
bool addApplication(ORX_MonitoringForwarderApplicationRegistry *r)
{
    // The GUID is used twice: to assert the participant and, further down, as the sender of the
    // event. Both must be the same sixteen bytes for the application to be filed under that
    // participant.
    uint8_t participant[16] = {0x0A, 0x0B, 0x0C, 0x0D, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 0xC1};
    DDS_InstanceHandle_t destination = DDS_HANDLE_NIL;
    if (!ORX_MonitoringForwarderApplicationRegistry_assertParticipant(r, &destination, participant, nullptr, nullptr)) {
        return false;
    }
    DDS_Monitoring_Event *e = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
    e->value._d = (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
    e->resource_guid[15] = 0x42;
    DDS_Monitoring_ResourceRegistry *registry = DDS_Monitoring_ResourceRegistryPluginSupport_create_data_ex(1);
    // The event holds the registry from here on. The one destroy call below is made on the event
    // and there is none for the registry.
    e->value._u.application.resource_registry = registry;
    bool ok = DDS_Monitoring_ResourceReferenceSeq_ensure_length(&registry->resources, 1, 1);
    if (ok) {
        DDS_Monitoring_Resource *res = *DDS_Monitoring_ResourceReferenceSeq_get_reference(&registry->resources, 0);
        // The registry's entry carries the event's own GUID, 0x42 in the last byte, so it
        // describes the application itself and gives it the name "fuzzed".
        res->guid[15] = 0x42;
        res->class_id = ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
        DDS_String_replace(&res->name, "fuzzed");
        ok = ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(r, e, participant) != 0;
    }
    DDS_Monitoring_EventPluginSupport_destroy_data(e);
    return ok && ORX_MonitoringForwarderApplicationRegistry_processParticipantsPendingRequest(r, nullptr, nullptr);
}

void fuzzReply(const uint8_t *body, int32_t length)
{
    CommandManager *m = g_run->manager;
    CommandHandler *h = takeHandler(m);
    zephFuzzCheck(h != nullptr);
    // With one reply expected, the bound checked after the call is one: a body that counted twice
    // would give 2.
    h->expected_replies = 1;
    ReplyVerdict v;
    // processReplyBody works on a verdict that starts as pending. A counted reply leaves it so,
    // and the other outcome accepted below is failed.
    v.status = ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING;
    v.message[0] = '\0';
    processReplyBody(h, body, length, v);
    zephFuzzCheck(h->counted_replies <= 1);
    zephFuzzCheck(v.status == ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING ||
                  v.status == ORX_MONITORING_FORWARDER_COMMAND_HANDLER_FAILED);
    // strnlen gives the full size of the array when it finds no terminator, so a smaller result
    // proves that the message ends inside its buffer.
    zephFuzzCheck(strnlen(v.message, sizeof(v.message)) < sizeof(v.message));
    h->expected_replies = 0;
    releaseHandlerRecord(m, h);
}

void fuzzUpstream(const uint8_t *body, int32_t length)
{
    CommandManager *m = g_run->manager;
    ORX_MonitoringForwarderForwardEntry e;
    memset(&e, 0, sizeof(e));
    e.kind = 2;
    // The entry points straight at the fuzzer's buffer without a copy. The cast is there to fit
    // the field's type; libFuzzer requires that the input is not modified.
    e.body = const_cast<uint8_t *>(body);
    e.length = length;
    ORX_MonitoringForwarderUpstreamIdentity upstream;
    memset(&upstream, 0, sizeof(upstream));
    upstream.command_uuid.value[0] = 0x99;
    // A null handler is a normal result for a body that gives no command to forward, so it is not
    // checked as an error.
    CommandHandler *h = parseSampleForForwarding(m, e, upstream);
    if (h != nullptr) {
        // The registry holds a single application, so a handler that was built must expect exactly
        // one reply.
        zephFuzzCheck(h->self_managed && !h->blocking && h->expected_replies == 1);
        releaseHandlerRecord(m, h);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    g_run = new Run;
    zephc::ParticipantOptions options;
    // Manual discovery, loopback and no multicast keep other participants out, so a run depends on
    // its input rather than on the network.
    options.discovery = zephc::DiscoveryMode::Manual;
    options.address = "127.0.0.1";
    options.multicastAddress.clear();
    g_run->participant = zephc::Participant::create(options);
    zephFuzzCheck(g_run->participant != nullptr);
    g_run->registry = ORX_MonitoringForwarderApplicationRegistry_new();
    zephFuzzCheck(g_run->registry != nullptr && addApplication(g_run->registry));
    const DDS_Duration_t timeout{1, 0};
    g_run->manager = ORX_MonitoringForwarderCommandManager_new(DDS_DomainParticipant_of(g_run->participant.get()),
                                                               g_run->registry, &timeout);
    zephFuzzCheck(g_run->manager != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Size 1 gives an empty body of length 0, which is a valid case for both paths. The cap limits
    // the body to 4095 bytes, so the cast to int32_t cannot overflow.
    if (size < 1 || size > 4096) return 0;
    const int32_t length = (int32_t)(size - 1);
    if (data[0] % 2 == 0) {
        fuzzReply(data + 1, length);
    } else {
        fuzzUpstream(data + 1, length);
    }
    // Checked after each input, so a handler that was not returned is reported on the input that
    // kept it and not later, when the pool runs dry.
    zephFuzzCheck(ORX_MonitoringForwarderCommandManager_getHandlersInUse(g_run->manager) == 0);
    return 0;
}
