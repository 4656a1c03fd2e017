/* Fuzz target: the forwarder's application registry driven by a stream of
 * operations from four monitoring participants. Each operation is one
 * byte, its low three bits the kind, its next two the participant:
 *   0 assert the participant;  1 remove it (deletion Events checked);
 *   2 hand out the pending requests;
 *   3 an Event received from the wire: two bytes of length, then that
 *     many bytes of payload deserialized through the Event type's plug-in
 *     record, applied when it is an Application event;
 *   4 an Application event made from the bytes (kind, count, then per
 *     entry a GUID byte, a class byte and a name length and name), which
 *     reaches the registry's branches faster.
 * After every operation the registry is checked whole: every application
 * is found again by name and GUID and sits in its owner's slot, and the
 * pending requests are never more than the participants. */
#include <string.h>

#include <string>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/forwarder/ApplicationRegistry.h"
#include "support/AttachedTypePlugin.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    ORX_MonitoringLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
    zephFuzzDropLogOutput();
    return 0;
}

namespace registryfuzz {
namespace {

using Registry = ORX_MonitoringForwarderApplicationRegistry;
using Application = ORX_MonitoringForwarderApplicationResourceImpl;

const typeplugintest::AttachedTypePlugin &eventRecord()
{
    static const typeplugintest::AttachedTypePlugin attached(DDS_Monitoring_EventPlugin_new,
                                                             DDS_Monitoring_EventPlugin_delete);
    return attached;
}

void participantGuid(uint8_t out[16], int index)
{
    memset(out, 0, 16);
    out[0] = (uint8_t)(0xA0 + index);
    out[15] = 0xC1;
}

/* Reads the input front to back; every read past the end yields 0. */
struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text(size_t n)
    {
        const size_t k = n < size - at ? n : size - at;
        std::string s(reinterpret_cast<const char *>(data + at), k);
        at += k;
        return s;
    }
};

int32_t checkDeletion(void *data, const DDS_Monitoring_Event *e, const DDS_SampleInfo *info)
{
    const uint8_t *writer = static_cast<const uint8_t *>(data);
    zephFuzzCheck(info->valid_data == 1);
    zephFuzzCheck(memcmp(info->publication_handle.keyHash, writer, 16) == 0);
    zephFuzzCheck((uint32_t)e->value._d == ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION);
    const DDS_Monitoring_ResourceUpdate *u = e->value._u.application.resource_update;
    zephFuzzCheck(u != nullptr && u->_d == DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND);
    zephFuzzCheck(memcmp(u->_u.delete_resource.guid, e->resource_guid, 16) == 0);
    /* It is gone from the registry before the Event goes out. */
    return 1;
}

void checkWhole(Registry *r)
{
    ORX_MonitoringOpaqueResourceSeq all;
    zephFuzzCheck(ORX_MonitoringOpaqueResourceSeq_initialize(&all));
    zephFuzzCheck(ORX_MonitoringForwarderApplicationRegistry_getApplicationsAsSequence(r, &all));
    for (int32_t i = 0; i < ORX_MonitoringOpaqueResourceSeq_get_length(&all); ++i) {
        auto *a = static_cast<Application *>(*ORX_MonitoringOpaqueResourceSeq_get_reference(&all, i));
        zephFuzzCheck(ORX_MonitoringForwarderApplicationRegistry_findApplicationResource(r, a->fully_qualified_name,
                                                                                         a->resource.guid) == a);
        zephFuzzCheck(a->owner != nullptr && a->owner_index >= 0 && a->owner_index < a->owner->application_count &&
                      a->owner->applications[a->owner_index] == a);
    }
    ORX_MonitoringOpaqueResourceSeq_finalize(&all);
    const int32_t pending = ORX_MonitoringForwarderApplicationRegistry_getPendingRequestCount(r);
    zephFuzzCheck(pending >= 0 && pending <= 4);
}

void applyEvent(Registry *r, const DDS_Monitoring_Event *e, int who)
{
    uint8_t guid[16];
    participantGuid(guid, who);
    (void)ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(r, e, guid);
}

void receivedEvent(Registry *r, Input &in, int who)
{
    const size_t length = (size_t)in.byte() | ((size_t)in.byte() << 8);
    const std::string payload = in.text(length);
    typeplugintest::deserializeCopy(
        eventRecord(), reinterpret_cast<const uint8_t *>(payload.data()), payload.size(),
        [&](void *sample, uint16_t) { applyEvent(r, static_cast<const DDS_Monitoring_Event *>(sample), who); },
        [](void *) {});
}

/* Fills a resource the sequence made. */
void resourceFrom(Input &in, DDS_Monitoring_Resource *res)
{
    if (res == nullptr) return;
    res->guid[15] = in.byte();
    res->class_id = in.byte() % 4 != 0 ? ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION : 0x05EA8ECBu;
    const std::string name = in.text(in.byte() % 64);
    DDS_String_replace(&res->name, name.c_str());
}

void madeEvent(Registry *r, Input &in, int who)
{
    DDS_Monitoring_Event *e = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
    zephFuzzCheck(e != nullptr);
    e->value._d = (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
    DDS_Monitoring_ApplicationEvent &app = e->value._u.application;
    const uint8_t kind = in.byte() % 3;
    if (kind == 0) {
        app.resource_registry = DDS_Monitoring_ResourceRegistryPluginSupport_create_data_ex(1);
        const int32_t count = in.byte() % 8;
        zephFuzzCheck(
            DDS_Monitoring_ResourceReferenceSeq_ensure_length(&app.resource_registry->resources, count, count));
        for (int32_t i = 0; i < count; ++i) {
            resourceFrom(in, *DDS_Monitoring_ResourceReferenceSeq_get_reference(&app.resource_registry->resources, i));
        }
    } else if (kind == 1) {
        e->resource_guid[15] = in.byte();
        app.logging = DDS_Monitoring_LoggingConfigPluginSupport_create_data_ex(1);
    } else {
        app.resource_update = DDS_Monitoring_ResourceUpdatePluginSupport_create_data_ex(1);
        app.resource_update->_d = in.byte() % 2 == 0 ? DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND
                                                     : DDS_Monitoring_RESOURCE_UPDATE_CHANGE_KIND;
        app.resource_update->_u.delete_resource.guid[15] = in.byte();
    }
    applyEvent(r, e, who);
    DDS_Monitoring_EventPluginSupport_destroy_data(e);
}

void step(Registry *r, Input &in)
{
    const uint8_t op = in.byte();
    const int who = (op >> 3) & 3;
    uint8_t guid[16];
    participantGuid(guid, who);
    uint8_t writer[16];
    memcpy(writer, guid, 16);
    writer[15] = 0x02;
    switch (op & 7) {
    case 0: {
        DDS_InstanceHandle_t destination;
        DDS_InstanceHandle_t writerHandle = DDS_HANDLE_NIL;
        memcpy(writerHandle.keyHash, writer, 16);
        (void)ORX_MonitoringForwarderApplicationRegistry_assertParticipant(r, &destination, guid, &writerHandle,
                                                                           nullptr);
        break;
    }
    case 1:
        zephFuzzCheck(ORX_MonitoringForwarderApplicationRegistry_removeParticipant(r, checkDeletion, writer, guid));
        zephFuzzCheck(ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant(r, guid) ==
                      nullptr);
        break;
    case 2:
        zephFuzzCheck(
            ORX_MonitoringForwarderApplicationRegistry_processParticipantsPendingRequest(r, nullptr, nullptr));
        zephFuzzCheck(ORX_MonitoringForwarderApplicationRegistry_getPendingRequestCount(r) == 0);
        break;
    case 3: receivedEvent(r, in, who); break;
    default: madeEvent(r, in, who); break;
    }
    checkWhole(r);
}

} // namespace
} // namespace registryfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1u << 16) return 0;
    zephFuzzCheck(registryfuzz::eventRecord().endpoint() != nullptr);
    ORX_MonitoringForwarderApplicationRegistry *r = ORX_MonitoringForwarderApplicationRegistry_new();
    zephFuzzCheck(r != nullptr);
    registryfuzz::Input in{data, size};
    for (int steps = 0; !in.done() && steps < 256; ++steps) registryfuzz::step(r, in);
    ORX_MonitoringForwarderApplicationRegistry_delete(r);
    return 0;
}
