/* Participant flags and lookups. See ParticipantLookup.h. */
#include "pres/participant/ParticipantLookup.h"

#include <string.h>

#include "pres/common/PropertyList.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/StringTable.h"
#include "pres/participant/Topic_impl.h"

using namespace zeph::pres::detail;

namespace {

// The table name given to the cursor helper and to the log messages of the topic lookups below.
const char *const LOOKUP_LOCAL_TOPIC = PRES_LOCAL_TOPIC_TABLE_NAME;

// Reads a boolean setting from the participant's property list. A value that cannot be read as a
// boolean is logged under the caller's method name and counts as 0, so for the two "disable"
// settings below a malformed value leaves the feature enabled.
int32_t booleanProperty(PRESParticipant *participant, const char *name, const char *method) noexcept
{
    int32_t value = 0;
    if (!PRESSequenceProperty_getBoolean(&participant->property.propertyList, &value, nullptr, name, 0)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Property '%s' does not have a boolean value\n", name);
        return 0;
    }
    return value;
}

// Stores the most significant byte first whatever the byte order of the host: 0x01020304 becomes
// the bytes 01 02 03 04. Instance handles built from the same GUID are therefore equal byte for
// byte on all platforms.
void writeBigEndian(uint8_t *out, uint32_t word) noexcept
{
    out[0] = (uint8_t)(word >> 24);
    out[1] = (uint8_t)(word >> 16);
    out[2] = (uint8_t)(word >> 8);
    out[3] = (uint8_t)word;
}

// Only the lowest byte of the object id decides: 0x0000010A gives 0x0A and is a topic, 0x00000102
// gives 0x02 and is not.
bool isTopicKind(uint32_t objectId) noexcept
{
    const uint32_t kind = objectId & 0xFFu;
    return kind == 0x0A || kind == 0x3F || kind == 0x4A || kind == 0x8A || kind == 0xCA;
}

/* Walks the topic records until one's GUID matches; the cursor stands on
 * it with its area open (the caller finishes both), or null. */
PRESLocalTopicRW *findTopicByGuid(VRAKCursor *cursor, const MIGRtpsGuid &guid, const char *method) noexcept
{
    (void)VRAKCursor_gotoTopFnc(cursor);
    // This is a linear scan, since the GUID is compared with the record's contents and not looked
    // up by key. The area opened for a record that does not match is finished before the cursor
    // moves on.
    while (VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        // A record that cannot be opened ends the whole search, and the caller gets the same null
        // as for a GUID that was not found; only the log tells the two apart.
        if (rw == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, LOOKUP_LOCAL_TOPIC);
            return nullptr;
        }
        const MIGRtpsGuid &g = rw->topicObject.guid;
        if (g.hostId == guid.hostId && g.appId == guid.appId && g.instanceId == guid.instanceId &&
            g.objectId == guid.objectId) {
            return rw;
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    return nullptr;
}

} // namespace

int32_t PRESParticipant_isAuthenticationEnabled(const struct PRESParticipant *p) noexcept
{
    return p->property.securityPluginsLoaded != 0 ? 1 : 0;
}

int32_t PRESParticipant_isKeyRegenerationEnabled(const struct PRESParticipant *p) noexcept
{
    return p->keyRevisionMaxHistoryDepth != 0 ? 1 : 0;
}

// Returns the stored setting as it is, without reducing it to 0 or 1 as the two functions above
// do; callers should test for nonzero.
int32_t PRESParticipant_isParticipantDiscoveryStateless(const struct PRESParticipant *p) noexcept
{
    return p->statelessDiscoveryReader;
}

int32_t PRESParticipant_isParticipantDiscoverySampleSignatureDisabled(const struct PRESParticipant *p) noexcept
{
    return p->disableSignatureValidation;
}

// Without security plugins the answer is 1 whatever the security setting holds; that setting
// counts only once plugins are loaded.
int32_t PRESParticipant_areUnauthenticatedParticipantsAllowed(const struct PRESParticipant *p) noexcept
{
    return p->property.securityPluginsLoaded ? p->security.allowUnauthenticatedParticipants : 1;
}

uint32_t PRESParticipant_getBuiltinEndpointMask(const struct PRESParticipant *p, int32_t vendor) noexcept
{
    return vendor ? p->property.vendorBuiltinEndpointMask : p->property.builtinEndpointMask;
}

int32_t PRESParticipant_isReceivedDiscoveryProtectionDisabled(struct PRESParticipant *p, struct VRAKWorker *) noexcept
{
    return booleanProperty(p, "dds.participant.discovery_config.disable_received_discovery_protection",
                           "PRESParticipant_isReceivedDiscoveryProtectionDisabled");
}

int32_t PRESParticipant_isSecureParticipantDiscoveryDisabled(struct PRESParticipant *p, struct VRAKWorker *) noexcept
{
    // The null test must come before the comparison, which would otherwise read through a null
    // pointer. Comparing 13 characters covers the prefix without its terminator, so any class id
    // that starts with it matches whatever follows. In both cases the result is 1 and the property
    // is not consulted.
    const char *classId = p->property.identityToken.classId;
    if (classId == nullptr || strncmp(classId, "DDS:Auth:PSK:", 13) == 0) return 1;
    return booleanProperty(p, "dds.participant.discovery_config.disable_secure_participant_discovery",
                           "PRESParticipant_isSecureParticipantDiscoveryDisabled");
}

// Builds the 16-byte handle from the entity's GUID: host, application, instance and object id,
// each big-endian. The entity may be any record that starts with a 32-bit state word followed by
// the GUID; a pointer to anything else yields a meaningless handle that is still marked valid.
void PRESParticipant_getInstanceHandle(const void *entity, struct PRESTopicTypeHandle *handle) noexcept
{
    /* Every entity record starts with its state word and its GUID. */
    MIGRtpsGuid guid;
    memcpy(&guid, static_cast<const char *>(entity) + sizeof(int32_t), sizeof(guid));
    writeBigEndian(&handle->value[0], guid.hostId);
    writeBigEndian(&handle->value[4], guid.appId);
    writeBigEndian(&handle->value[8], guid.instanceId);
    writeBigEndian(&handle->value[12], guid.objectId);
    handle->length = 16;
    handle->isValid = 1;
}

// Compares the three prefix words with the participant's own and requires a different object id,
// so the participant's own GUID gives 0. This is a test on the GUID alone: 1 does not mean that
// such an entity exists.
int32_t PRESParticipant_containsEntity(const struct PRESParticipant *p, const struct MIGRtpsGuid *guid) noexcept
{
    return guid->hostId == p->guid.hostId && guid->appId == p->guid.appId && guid->instanceId == p->guid.instanceId &&
                   guid->objectId != p->guid.objectId
               ? 1
               : 0;
}

// Works in two steps: the topic's record gives the weak reference to its local type, and that
// reference leads to the type record holding the plugin. Returns null when either step fails. The
// result points into the local type's record and is not a copy.
const struct PRESTypePlugin *PRESParticipant_getTypePluginFromTopic(struct PRESParticipant *participant,
                                                                    const struct PRESTopic *topic,
                                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypePluginFromTopic";
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, LOOKUP_LOCAL_TOPIC, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    VRAKWeakReference localTypeWR = nilReference();
    // Stays null both when the topic reference leads to no record and when the area cannot be
    // read, so one test after the cursor is finished covers both failures.
    const VRAKWeakReference *ro = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &topic->localTopicWR)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, PRES_LOG_PARTICIPANT_INVALID_TOPIC);
    } else if ((ro = static_cast<const VRAKWeakReference *>(VRAKCursor_getReadOnlyAreaFnc(cursor))) == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                               LOOKUP_LOCAL_TOPIC);
    } else {
        // Copied while the cursor still stands on the record; after the finish below, ro is only
        // compared with null and no longer read through.
        localTypeWR = *ro;
    }
    VRAKCursor_finish(cursor);
    if (ro == nullptr) return nullptr;
    const PRESLocalTypeRO *type = PRESParticipant_getTypePluginFromLocalType(participant, &localTypeWR, worker);
    return type != nullptr ? &type->typePlugin : nullptr;
}

// Finds a topic by name in two steps: the string table turns the name into a weak reference, and
// the topic table is then searched by that reference. A name without an entry in the string table
// ends the search before a topic cursor is started. *localTopicWR is written only when a topic is
// found and may be null when the caller wants just the record.
struct PRESLocalTopicRW *PRESParticipant_lookupTopicOrLocalTopicWR(struct PRESParticipant *participant,
                                                                   struct VRAKWeakReference *localTopicWR,
                                                                   const char *topicName,
                                                                   struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_lookupTopicOrLocalTopicWR";
    VRAKWeakReference nameWR;
    if (!PRESParticipant_lookupStringWeakReference(participant, nullptr, &nameWR, topicName, worker)) return nullptr;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, LOOKUP_LOCAL_TOPIC, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    PRESLocalTopicKey key;
    // All parts of the key other than the name reference are zero, because the caller knows only
    // the name. An exact key search would therefore not do, and the search below asks for the
    // first key not smaller than this one.
    memset(&key, 0, sizeof(key));
    key.topicStringWR = nameWR;
    PRESLocalTopicRW *rw = nullptr;
    const PRESLocalTopicKey *found = nullptr;
    if (VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &key) &&
        (found = static_cast<const PRESLocalTopicKey *>(VRAKCursor_getKeyFnc(cursor))) != nullptr &&
        sameReference(found->topicStringWR, nameWR)) {
        rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, LOOKUP_LOCAL_TOPIC);
        } else {
            if (localTopicWR != nullptr) *localTopicWR = rw->topicObject.localTopicWR;
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return rw;
}

// Topics are looked up here, by a scan of the topic table; GUIDs of any other kind are handed to
// the service, which also receives failReason. Without a service or its lookup hook the result is
// null.
void *PRESParticipant_lookupEntity(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                   const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_lookupEntity";
    // Set first so that the early returns below need not set it: a missing service, a cursor that
    // cannot start and an unmatched GUID all leave the reason at not found.
    if (failReason != nullptr) *failReason = PRES_RETURN_NOT_FOUND;
    if (!isTopicKind(guid->objectId)) {
        const PRESParticipantServiceOperations *service = participant->serviceOperations;
        if (service == nullptr || service->forwards.lookupEntity == nullptr) return nullptr;
        return service->forwards.lookupEntity(service->service, failReason, guid, worker);
    }
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, LOOKUP_LOCAL_TOPIC, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    PRESLocalTopicRW *rw = findTopicByGuid(cursor, *guid, METHOD);
    if (rw != nullptr) {
        // The search returns with the matching record's area still open, so it is finished here
        // before the cursor; on null there is nothing open to finish.
        VRAKCursor_finishReadWriteArea(cursor);
        if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    }
    VRAKCursor_finish(cursor);
    return rw;
}

// Uses the record count of the table, without visiting a record. A cursor that cannot be started
// gives 0, the same answer as an empty table.
int32_t PRESParticipant_hasTopic(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTopicCursor, LOOKUP_LOCAL_TOPIC, 0,
                                                     "PRESParticipant_hasTopic", worker);
    if (cursor == nullptr) return 0;
    const int32_t count = VRAKCursor_getTableRecordCountFnc(cursor);
    VRAKCursor_finish(cursor);
    return count > 0 ? 1 : 0;
}

int32_t PRESParticipant_getInstanceHandleFromLocalTopic(struct PRESParticipant *participant,
                                                        struct PRESTopicTypeHandle *handle,
                                                        const struct VRAKWeakReference *localTopicWR,
                                                        struct VRAKWorker *worker) noexcept
{
    // A reference that leads to no record is reported at warning level, not as an error; the
    // handle is then left untouched and the result is 0.
    TopicRecord record(participant, localTopicWR, "PRESParticipant_getInstanceHandleFromLocalTopic", worker,
                       ORX_LOG_BIT_WARNING);
    if (record.rw == nullptr) return 0;
    // The topic object can be passed as the entity because it begins with the state word and the
    // GUID that the handle is read from.
    PRESParticipant_getInstanceHandle(&record.rw->topicObject, handle);
    return 1;
}

int32_t PRESParticipant_getLocalTopicByGuid(struct PRESParticipant *participant, struct VRAKWeakReference *topicTypeWR,
                                            const uint32_t guid[4], struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getLocalTopicByGuid";
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, LOOKUP_LOCAL_TOPIC, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    // The four words are expected in the order host, application, instance, object id. Unlike
    // PRESParticipant_lookupEntity, no check of the object id's kind comes first, so the GUID of
    // another kind of entity costs a full scan before the result is 0.
    const MIGRtpsGuid wanted = {guid[0], guid[1], guid[2], guid[3]};
    PRESLocalTopicRW *rw = findTopicByGuid(cursor, wanted, METHOD);
    // The type reference has to be copied before the area and the cursor are finished. When
    // nothing matches, *topicTypeWR keeps its old value.
    if (rw != nullptr) {
        *topicTypeWR = rw->topicObject.topicTypeWR;
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return rw != nullptr ? 1 : 0;
}

namespace {

/* The leading members every entity record of the presentation layer has. */
struct EntityHead {
    int32_t state;
    MIGRtpsGuid guid;
    void *owner;
    PRESStatusCondition statusCondition;
    void *userObject;
};
// The user object is read through EntityHead whatever the real type of the record, so its offset
// must agree in all of them. A member added before userObject in the participant or the topic that
// moves it stops the build here instead of making the accessor return the wrong bytes. Only this
// offset is compared, so the order of the members before it must be kept by hand.
static_assert(offsetof(EntityHead, userObject) == offsetof(PRESParticipant, userObject), "participant head");
static_assert(offsetof(EntityHead, userObject) == offsetof(PRESTopic, userObject), "topic head");

} // namespace

// The entity must be a record with the common head above; the type is not checked at run time. The
// participant and topic accessors below go through here.
void *PRESEntity_getUserObject(const void *entity) noexcept
{
    return static_cast<const EntityHead *>(entity)->userObject;
}

void *PRESParticipant_getUserObject(const struct PRESParticipant *participant) noexcept
{
    return PRESEntity_getUserObject(participant);
}

void *PRESTopic_getUserObject(const struct PRESTopic *topic) noexcept { return PRESEntity_getUserObject(topic); }

// An endpoint counts as ignored when its whole participant is ignored or when it is listed itself.
// When the cursor cannot be started the answer is 0, not ignored.
int32_t PRESParticipant_isEndpointIgnored(struct PRESParticipant *participant, const struct MIGRtpsGuid *guid,
                                          struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESParticipant_startCursor(
        participant->ignoredEntityCursor, PRES_PARTICIPANT_TABLE_NAMES[PRES_PARTICIPANT_TABLE_IGNORED_ENTITY], 0,
        "PRESParticipant_isEndpointIgnored", worker);
    if (cursor == nullptr) return 0;
    /* The key: a zero word, the GUID prefix, the entity id. */
    const uint32_t participantKey[5] = {0, guid->hostId, guid->appId, guid->instanceId,
                                        PRES_PARTICIPANT_ACTIVITY_ENTITY};
    const uint32_t endpointKey[5] = {0, guid->hostId, guid->appId, guid->instanceId, guid->objectId};
    // Both keys share the GUID prefix and differ only in the last word. The participant's entry is
    // tried first, and a hit there skips the second search, so one entry covers all endpoints with
    // that prefix.
    const bool ignored = VRAKCursor_gotoKeyEqual(cursor, nullptr, participantKey) != 0 ||
                         VRAKCursor_gotoKeyEqual(cursor, nullptr, endpointKey) != 0;
    VRAKCursor_finish(cursor);
    return ignored ? 1 : 0;
}
