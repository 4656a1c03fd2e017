/* Rows for linking tests on a psrig::Rig: the writer's row made linkable
 * on a topic, remote reader rows as discovery would leave them, and the
 * match rows read back. Names are references into the participant's
 * string table: Strings gives the rig's service a participant stand-in
 * with only that table, holding the texts of the name slots below. */
#ifndef tests_pres_psService_PsLinkRig_h
#define tests_pres_psService_PsLinkRig_h

#include <stdlib.h>
#include <string.h>

#include "pres/participant/Participant.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/StringTable.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/PsServiceRig.h"

namespace linkrig {

inline VRAKWeakReference nameRef(uint32_t slot)
{
    VRAKWeakReference r = VRAK_WEAK_REFERENCE_INITIALIZER;
    r.slot = slot;
    r.generation = 1;
    return r;
}
constexpr uint32_t TOPIC_A = 11, TOPIC_B = 12, TYPE_A = 21, TYPE_B = 22;

inline const char *textOf(uint32_t slot)
{
    switch (slot) {
    case TOPIC_A: return "TopicA";
    case TOPIC_B: return "TopicB";
    case TYPE_A: return "TypeA";
    case TYPE_B: return "TypeB";
    default: return "";
    }
}

/* The participant stand-in: a "string" table in the rig's database, its
 * cursor in a zeroed participant record set as the service's participant,
 * and the texts of the name slots added. finish() before the rig's. */
class Strings {
public:
    Strings() = default;
    Strings(const Strings &) = delete;
    Strings &operator=(const Strings &) = delete;
    ~Strings() { finish(); }

    bool start(psrig::Rig &rig)
    {
        rig_ = &rig;
        ea_ = VRAKDatabase_createExclusiveAreaEx(rig.database, 12, "strings", rig.worker);
        participant_ = static_cast<PRESParticipant *>(calloc(1, sizeof(PRESParticipant)));
        if (ea_ == nullptr || participant_ == nullptr) return false;
        const PRESParticipantTableLayout &layout = PRES_PARTICIPANT_STRING_TABLE_LAYOUT;
        VRAKHashedSkiplistProperty hash{nullptr, 1};
        VRAKFastBufferPoolGrowthProperty growth{4, -1, -1};
        if (!VRAKDatabase_createTable(rig.database, &table_, "string", &layout.key, nullptr, &layout.readWrite, &hash,
                                      ea_, nullptr, nullptr, nullptr, nullptr, &growth, nullptr, rig.worker)) {
            return false;
        }
        participant_->database = rig.database;
        participant_->stringCursor = VRAKDatabase_createCursorPerWorker(rig.database, &table_);
        if (participant_->stringCursor == nullptr) return false;
        rig.service.core.participant = participant_;
        for (uint32_t slot : {TOPIC_A, TOPIC_B, TYPE_A, TYPE_B}) {
            VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
            if (!PRESParticipant_addStringWeakReference(participant_, nullptr, &ref, textOf(slot), rig.worker))
                return false;
        }
        return true;
    }

    void finish()
    {
        if (rig_ == nullptr) return;
        if (rig_->service.core.participant == participant_) rig_->service.core.participant = nullptr;
        if (participant_ != nullptr && participant_->stringCursor != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(rig_->database, participant_->stringCursor, rig_->worker);
        }
        (void)VRAKDatabase_removeTable(rig_->database, &table_, rig_->worker);
        int32_t finished = 0;
        for (int i = 0; i < 10 && !finished; ++i) VRAKDatabase_cleanup(rig_->database, &finished, rig_->worker);
        if (ea_ != nullptr) VRAKDatabase_destroyExclusiveArea(rig_->database, ea_);
        free(participant_);
        participant_ = nullptr;
        ea_ = nullptr;
        rig_ = nullptr;
    }

private:
    psrig::Rig *rig_ = nullptr;
    PRESParticipant *participant_ = nullptr;
    VRAKExclusiveArea *ea_ = nullptr;
    VRAKWeakReference table_ = VRAK_WEAK_REFERENCE_INITIALIZER;
};

/* The reference of a name slot: its text's record in the rig's
 * participant (Strings), else a stand-in with the slot. */
inline VRAKWeakReference name(psrig::Rig &rig, uint32_t slot)
{
    VRAKWeakReference ref = nameRef(slot);
    if (rig.service.core.participant != nullptr) {
        (void)PRESParticipant_lookupStringWeakReference(rig.service.core.participant, nullptr, &ref, textOf(slot),
                                                        rig.worker);
    }
    return ref;
}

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
    const VRAKWeakReference topic = name(rig, TOPIC_A), type = name(rig, TYPE_A);
    return replaceWriter(rig, [&](PRESPsServiceWriterRO *ro, PRESPsServiceWriterRW *) {
        ro->endpoint.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        ro->endpoint.topicNames[0] = topic;
        ro->endpoint.topicNameCount = 1;
        ro->endpoint.typeNames[0] = type;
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
    uint32_t type = TYPE_A;
    MIGRtpsGuid virtualGuid{};
    ORXNetioLocator unicast = {1, {0}, nullptr, 7411, 0, {0}, 0};
    bool filtered = false;  /* announces a content filter */
    bool multicast = false; /* has a multicast locator */
    MIGRtpsGuid related{};  /* the related writer it names (all zero: none) */
};

/* The content filter a filtered remote reader announces (the row keeps
 * the property's pointers). */
inline PRESContentFilterProperty filterOfRemote()
{
    static uint8_t block[8] = {};
    static char expression[] = "x > 1";
    PRESContentFilterProperty p;
    memset(&p, 0, sizeof(p));
    p.maximum = sizeof(block);
    p.buffer = block;
    p.filterExpression = expression;
    return p;
}

inline bool addRemote(psrig::Rig &rig, const Remote &r, VRAKWeakReference *ref)
{
    VRAKCursor *c = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig.service.remoteReaderCursor, &c, nullptr, rig.worker))
        return false;
    PRESPsServiceRemoteReaderRO ro;
    memset(&ro, 0, sizeof(ro));
    ro.endpoint.topicNames[0] = name(rig, r.topic);
    ro.endpoint.topicNameCount = 1;
    ro.endpoint.typeNames[0] = name(rig, r.type);
    ro.endpoint.typeNameCount = 1;
    ro.endpoint.reliabilityQosPolicy.kind = r.reliability;
    ro.endpoint.durabilityKind = r.durability;
    ro.endpoint.virtualGuid = r.virtualGuid;
    ro.endpoint.relatedEndpointGuid = r.related;
    PRESPsServiceRemoteReaderRW rw;
    memset(&rw, 0, sizeof(rw));
    rw.endpoint.state = 1;
    rw.endpoint.unicastLocator.count = 1;
    rw.endpoint.unicastLocator.locators[0] = r.unicast;
    rw.multicastLocator.kind = -1;
    if (r.multicast) rw.multicastLocator = {1, {239, 255}, nullptr, 7401, 0, {0}, 0};
    if (r.filtered) rw.contentFilterProperty = filterOfRemote();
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
