/* Rows for linking tests on a psrig::Rig: the writer's row made linkable
 * on a topic, remote reader rows as discovery would leave them, and the
 * match rows read back. Names are references into the participant's
 * string table; stand-ins with distinct slots do here. */
#ifndef tests_pres_psService_PsLinkRig_h
#define tests_pres_psService_PsLinkRig_h

#include <string.h>

#include "pres/psService/PsCompatibility.h"
#include "pres/psService/PsEndpointProperty.h"
#include "pres/psService/PsServiceRig.h"

namespace linkrig {

inline VRAKWeakReference nameRef(uint32_t slot)
{
    VRAKWeakReference r = VRAK_WEAK_REFERENCE_INITIALIZER;
    r.slot = slot;
    r.generation = 1;
    return r;
}
constexpr uint32_t TOPIC_A = 11, TOPIC_B = 12, TYPE_A = 21;

/* Rewrites the writer's row with change applied to copies of its areas
 * (the RO of a row stays as it was made, so the row is made again and the
 * writer's reference follows). */
template <typename F>
bool replaceWriter(psrig::Rig &rig, F change)
{
    VRAKCursor *c = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig.service.writerCursor, &c, nullptr, rig.worker)) return false;
    PRESPsServiceWriterRO ro{};
    PRESPsServiceWriterRW rw{};
    PRESPsServiceWriterKey key{};
    bool ok = VRAKCursor_lockTable(c, nullptr) && VRAKCursor_gotoWeakReference(c, nullptr, &rig.writer.writerRef) &&
              VRAKCursor_copyReadWriteArea(c, nullptr, &rw, sizeof(rw), 0, 0);
    if (ok) {
        ro = *static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(c));
        key = *static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(c));
        ok = VRAKCursor_removeRecord(c, nullptr, nullptr);
    }
    VRAKCursor_finish(c);
    if (!ok) return false;
    change(&ro, &rw);
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig.service.writerCursor, &c, nullptr, rig.worker)) return false;
    ok = VRAKCursor_lockTable(c, nullptr) &&
         VRAKCursor_assertAndReplaceRecord(c, nullptr, nullptr, &rig.writer.writerRef, &key, &ro, &rw, rig.writerEa);
    VRAKCursor_finish(c);
    return ok;
}

/* The writer linkable, on topic A with type A. */
inline bool makeWriterLinkable(psrig::Rig &rig)
{
    return replaceWriter(rig, [](PRESPsServiceWriterRO *ro, PRESPsServiceWriterRW *) {
        ro->endpoint.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        ro->endpoint.topicNames[0] = nameRef(TOPIC_A);
        ro->endpoint.topicNameCount = 1;
        ro->endpoint.typeNames[0] = nameRef(TYPE_A);
        ro->endpoint.typeNameCount = 1;
    });
}

/* A remote reader, by default best effort on topic A with one unicast
 * locator. */
struct Remote {
    MIGRtpsGuid guid = {0xAA, 0xBB, 0xCC, 0x107};
    int32_t reliability = PRES_RELIABILITY_KIND_BEST_EFFORT;
    int32_t durability = 0;
    uint32_t topic = TOPIC_A;
    MIGRtpsGuid virtualGuid{};
    ORXNetioLocator unicast = {1, {0}, nullptr, 7411, 0, {0}, 0};
};

inline bool addRemote(psrig::Rig &rig, const Remote &r, VRAKWeakReference *ref)
{
    VRAKCursor *c = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig.service.remoteReaderCursor, &c, nullptr, rig.worker))
        return false;
    PRESPsServiceRemoteReaderRO ro;
    memset(&ro, 0, sizeof(ro));
    ro.endpoint.topicNames[0] = nameRef(r.topic);
    ro.endpoint.topicNameCount = 1;
    ro.endpoint.typeNames[0] = nameRef(TYPE_A);
    ro.endpoint.typeNameCount = 1;
    ro.endpoint.reliabilityQosPolicy.kind = r.reliability;
    ro.endpoint.durabilityKind = r.durability;
    ro.endpoint.virtualGuid = r.virtualGuid;
    PRESPsServiceRemoteReaderRW rw;
    memset(&rw, 0, sizeof(rw));
    rw.endpoint.state = 1;
    rw.endpoint.unicastLocator.count = 1;
    rw.endpoint.unicastLocator.locators[0] = r.unicast;
    rw.multicastLocator.kind = -1;
    const bool ok = VRAKCursor_lockTable(c, nullptr) &&
                    VRAKCursor_assertAndReplaceRecord(c, nullptr, nullptr, ref, &r.guid, &ro, &rw, nullptr);
    VRAKCursor_finish(c);
    return ok;
}

/* The match row of the writer and guid, copied out; false when none. */
inline bool readMatch(psrig::Rig &rig, const MIGRtpsGuid &guid, PRESPsServiceMatchingRW *out)
{
    VRAKCursor *c = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig.service.writerMatchingCursor, &c, nullptr, rig.worker))
        return false;
    PRESPsServiceMatchingKey key;
    memset(&key, 0, sizeof(key));
    key.remoteGuid = guid;
    key.localObjectId = rig.writer.guid.objectId;
    const bool found =
        VRAKCursor_gotoKeyEqual(c, nullptr, &key) && VRAKCursor_copyReadWriteArea(c, nullptr, out, sizeof(*out), 0, 0);
    VRAKCursor_finish(c);
    return found;
}

} // namespace linkrig

#endif /* tests_pres_psService_PsLinkRig_h */
