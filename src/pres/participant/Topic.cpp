/* Local topics: creation, lookup, finding, destruction. See Topic.h. */
#include "pres/participant/Topic.h"

#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/EndpointSecurityAttributes.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/StringTable.h"
#include "pres/participant/Topic_impl.h"
#include "pres/topicType/LocalTypeRegistration.h"
#include "pres/topicType/PendingEndpoints.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace {

// The helpers below log under these two names instead of their own, so a message from any step of
// a creation or destruction appears under the public call that led to it.
const char *const CREATE_TOPIC = "PRESParticipant_createTopic";
const char *const DESTROY_TOPIC = "PRESParticipant_destroyTopic";

/* Kinds that are not counted against the user-created topic limit. */
bool isUserCreated(uint32_t objectId) noexcept
{
    // Only the low byte, the object kind, counts. The result is true for 0x00 to 0x3B: the two top
    // bits must be clear and 0x3C to 0x3F are left out. So 0x0000050A gives true, while the
    // built-in kind 0xCA gives false.
    const uint32_t kind = objectId & 0xFFu;
    return (kind & 0xC0u) == 0 && !(kind >= 0x3Cu && kind <= 0x3Fu);
}

/* Whether a topic with this object id gets the record's user object. */
bool needsUserObject(uint32_t id) noexcept
{
    // The two top bits of the kind choose the rule: 0x80 clear means yes, 0x80 alone means yes
    // except for listed ids, and both bits set means no except for listed ids or certain low
    // digits.
    const uint32_t kind = id & 0xFFu;
    if ((kind & 0x80u) == 0) return true;
    if ((kind & 0x40u) == 0) {
        // These are compared with the whole id, not just the kind: 0x00010082 is refused, but
        // 0x00050082 has the same kind and is accepted.
        static const uint32_t excluded[] = {0x00010082u, 0x00010087u, 0x00010182u, 0x00010187u,
                                            0x00020182u, 0x00020187u, 0xFF010182u, 0xFF010187u};
        for (uint32_t e : excluded) {
            if (id == e) return false;
        }
        return true;
    }
    // With both top bits set the default turns round, and these full ids are the exceptions that
    // do get a user object.
    static const uint32_t included[] = {0x000201C3u, 0x000201C4u, 0xFF0202C3u, 0xFF0202C4u, 0x000300C3u, 0x000300C4u,
                                        0x000301C3u, 0x000301C4u, 0xFF0300C3u, 0xFF0300C4u, 0xFF0301C3u, 0xFF0301C4u};
    for (uint32_t e : included) {
        if (id == e) return true;
    }
    // The last chance for a kind of 0xC0 or above: a low hex digit of B to E is accepted, so 0xCB
    // passes, while 0xCA passes neither here nor through the list.
    const uint32_t low = id & 0xFu;
    return low >= 0xBu && low <= 0xEu;
}

/* What a topic creation holds and gives back on failure. */
struct Creation {
    // The two flags record which counts have been taken so far. PRESParticipant_createTopic reads
    // them after a failure and gives back just those, so each flag must be set directly after its
    // step succeeds and not before.
    PRESParticipant *participant;
    const char *topicName;
    const char *typeName;
    VRAKWorker *worker;
    VRAKWeakReference localTypeWR;
    VRAKWeakReference topicNameWR;
    bool typeCounted;
    bool nameAdded;
};

// The limit is compared with the number of records of every kind in the table, although only
// user-created kinds can be refused by it. The new record is not inserted yet, hence the strict
// comparison: with a maximum of 2, one record lets the creation go on and two records stop it. A
// negative maximum means no limit.
bool checkUserTopicLimit(PRESParticipant *participant, VRAKCursor *cursor, uint32_t objectId) noexcept
{
    const int32_t maximal = participant->property.localTopicTable.maximal;
    if (!isUserCreated(objectId) || maximal < 0 || VRAKCursor_getTableRecordCountFnc(cursor) < maximal) return true;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_TOPIC, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                "The number of local, user-created topics reached its maximum limit of %d.\n", maximal);
    return false;
}

// Finds the type by the string reference of its name and counts the new topic in it. The name is
// looked up and not added, so there is no string count to give back; only the type's count has to
// be undone later, which typeCounted records.
bool countTopicInType(Creation &c, const char *typeName) noexcept
{
    VRAKWeakReference typeNameWR;
    if (!PRESParticipant_lookupStringWeakReference(c.participant, nullptr, &typeNameWR, typeName, c.worker) ||
        !PRESParticipant_lookupLocalTypeWeakReferenceAndIncrementCount(c.participant, &c.localTypeWR, &typeNameWR,
                                                                       c.worker)) {
        return false;
    }
    c.typeCounted = true;
    return true;
}

uint32_t assignObjectId(PRESParticipant *participant, uint32_t objectId) noexcept
{
    // An id with anything in its upper 24 bits was chosen by the caller and is kept whole; it does
    // not advance the counter.
    if ((objectId & 0xFFFFFF00u) != 0) return objectId;
    // Incremented before use, so a counter of 4 and a kind of 0x0A give 0x0000050A. A creation
    // that fails later does not take the number back, so assigned ids can have gaps. The counter
    // has no lock of its own here: the caller must hold the localTopic table.
    ++participant->topicCounter;
    return ((uint32_t)participant->topicCounter << 8) | (objectId & 0xFFu);
}

/* Fills a new record's area; false (logged) when the topic data cannot be
 * stored. */
bool fillNewTopic(Creation &c, PRESLocalTopicRW *rw, const VRAKWeakReference &recordWR, uint32_t objectId,
                  const PRESTopicProperty &property, const PRESTopicListener *listener, uint32_t mask) noexcept
{
    PRESParticipant *participant = c.participant;
    PRESTopic *topic = &rw->topicObject;
    // The handle given to callers is the object embedded in this record, so it lives exactly as
    // long as the record's area and is not freed separately.
    rw->topic = topic;
    topic->participant = participant;
    topic->localTopicWR = recordWR;
    topic->guid = {participant->guid.hostId, participant->guid.appId, participant->guid.instanceId,
                   assignObjectId(participant, objectId)};
    // Must follow the guid assignment, because the decision is made on the final object id,
    // including a number just taken from the counter. A configured size of 0 turns user objects
    // off for every topic.
    topic->userObject = participant->property.topicUserObjectSize > 0 && needsUserObject(topic->guid.objectId)
                            ? topicUserObject(participant, rw)
                            : nullptr;
    (void)PRESStatusCondition_initialize(&topic->statusCondition, participant->topicExclusiveArea, c.worker);
    topic->state = PRES_TOPIC_STATE_CREATED;
    // Stays nil until enabling pairs the topic with its type.
    topic->topicTypeWR = nilReference();
    rw->property = property;
    rw->listener = listener;
    rw->listenerMask = mask;
    // The structure copy above also copied the caller's topic-data pointer. The descriptor is
    // emptied at once so that the record never holds the caller's buffer, not even when storing
    // the data fails below.
    rw->property.topicData = PRESSequenceOctet{0, 0, nullptr};
    if (property.topicData.length == 0) return true;
    // Copies the bytes into a buffer that belongs to the record. On failure the caller,
    // insertTopic, removes the half-filled record.
    if (!storeTopicData(participant, &rw->property.topicData, &property.topicData)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_TOPIC, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Buffer for local topic \"%s\".\n", c.topicName);
        return false;
    }
    return true;
}

/* A topic whose discovery security does not protect marks its type's
 * TypeObject v2 records (and their dependencies) as used by non-secure
 * topics: only such types are given to type-lookup requests that do not
 * come over the secure channel. Nothing to do without authentication (every
 * record starts marked then), without TypeObject v2 or for the builtin
 * discovery types. */
bool markTypeOfNonSecureTopic(const Creation &c) noexcept
{
    // Every early return of true means that no mark is needed; false is kept for a real failure,
    // which makes the whole creation fail.
    PRESParticipant *participant = c.participant;
    if (PRESParticipant_isBuiltinTypeName(c.typeName) || !PRESParticipant_isTypeObjectV2Enabled(participant) ||
        !PRESParticipant_isAuthenticationEnabled(participant)) {
        return true;
    }
    uint8_t attributes[PRES_TOPIC_SECURITY_ATTRIBUTES_SIZE] = {0, 0, 0, 0};
    if (!PRESParticipant_getTopicSecAttributes(participant, attributes, c.topicName, nullptr, c.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_TOPIC, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Topic security attributes");
        return false;
    }
    // Discovery of this topic is protected, so the type's records keep whatever mark they already
    // have.
    if (attributes[PRES_TOPIC_SECURITY_ATTRIBUTE_DISCOVERY_PROTECTED] != 0) return true;
    VRAKWeakReference minimal = nilReference();
    VRAKWeakReference complete = nilReference();
    if (!PRESTopic_getTypeObjectV2WRsFromTopicRO(participant, &minimal, &complete, &c.localTypeWR, c.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_TOPIC, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "TypeObjectV2 WRs from topic");
        return false;
    }
    // The entries refer to the two local variables above, so they are read after the lookup has
    // filled them. Each carries the text that tells in the log which of the two marks failed.
    const struct {
        const VRAKWeakReference &wr;
        const char *failure;
    } records[] = {{minimal, "non-secure type flag in MINIMAL TypeObjectV2"},
                   {complete, "non-secure type flag in COMPLETE TypeObjectV2"}};
    for (const auto &r : records) {
        // A type may lack one of the two forms; a nil reference has no record to mark and is not
        // an error.
        if (isNil(r.wr)) continue;
        if (!PRESTypeObjectV2_setIsTypeUsedByNonSecureTopics(&participant->typeObjectV2Table, &r.wr, c.worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_TOPIC, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                        r.failure);
            return false;
        }
    }
    return true;
}

/* Inserts the record; the localTopic table is locked. */
PRESTopic *insertTopic(Creation &c, VRAKCursor *cursor, const PRESLocalTopicKey &key, uint32_t objectId,
                       const PRESTopicProperty &property, const PRESTopicListener *listener, uint32_t mask) noexcept
{
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    int32_t existed = 0;
    VRAKWeakReference recordWR = nilReference();
    // Finds or creates the record for the key, with the type's reference as read-only area, and
    // opens its read-write area. Without duplicate names, topic "A" of type T1 followed by "A" of
    // type T2 has the same key but another read-only area and is a conflict; "A" of type T1 again
    // sets existed. With duplicate names the key differs by type, so "A" of type T2 gets its own
    // record.
    auto *rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, &reason, &existed, &recordWR, &key, &c.localTypeWR, c.participant->topicExclusiveArea));
    if (rw == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_TOPIC, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                    reason == VRAK_CURSOR_FAIL_REASON_RECORD_CONFLICT
                                        ? "Topic name \"%s\" is not unique. The same topic name with a different "
                                          "type name already exists.\n"
                                        : "\"%s\" topic.\n",
                                    c.topicName);
        return nullptr;
    }
    // The record belongs to the earlier topic. Its area is only closed and nothing in it is
    // changed; the caller then gives back the type and name counts taken for this attempt.
    if (existed) {
        VRAKCursor_finishReadWriteArea(cursor);
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_TOPIC, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                    "Topic name \"%s\" is not unique. The same topic name with the same type name "
                                    "already exists.\n",
                                    c.topicName);
        return nullptr;
    }
    // The result is kept instead of returned at once, because the area has to be closed on success
    // and on failure alike.
    const bool filled = fillNewTopic(c, rw, recordWR, objectId, property, listener, mask);
    VRAKCursor_finishReadWriteArea(cursor);
    /* Marked with the record's area left: the type records' areas are
     * entered through the same topic exclusive area. */
    if (filled && markTypeOfNonSecureTopic(c)) return rw->topic;
    // Undo of a record that was inserted but could not be completed. The area is entered again,
    // and the caller's listener and mask are cleared under the exclusive area before the record
    // goes. The comparison with rw makes sure that this is still the same area.
    if (VRAKCursor_modifyReadWriteArea(cursor, nullptr) == rw) {
        rw->listener = nullptr;
        rw->listenerMask = 0;
        VRAKCursor_finishReadWriteArea(cursor);
    }
    // A topic-data buffer already stored is not returned here; that is the work of the record
    // finalizer. The type and name counts are left to PRESParticipant_createTopic.
    int32_t alreadyRemoved = 0;
    (void)VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved);
    return nullptr;
}

// Runs the steps in the order in which they can be undone: limit, type count, data length, name,
// record. It returns null at the first failure and undoes nothing itself, apart from what
// insertTopic does for its own record.
PRESTopic *createSteps(Creation &c, VRAKCursor *cursor, PRESReturnCode_t *reason, const char *typeName,
                       uint32_t objectId, const PRESTopicProperty &property, const PRESTopicListener *listener,
                       uint32_t mask) noexcept
{
    // The limit is tested first, so a refused topic has not touched the type's count. Both
    // failures leave the reason at the PRES_RETURN_ERROR set by the caller.
    if (!checkUserTopicLimit(c.participant, cursor, objectId) || !countTopicInType(c, typeName)) return nullptr;
    // Tested before the name is added and the record made, so an oversized value costs only the
    // type count and gets its own return code. A length equal to the maximum is accepted.
    if (property.topicData.length > (uint32_t)maxTopicData(c.participant)) {
        /* The record's buffer holds topicDataMax bytes. */
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE_TOPIC, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Buffer for local topic \"%s\".\n", c.topicName);
        *reason = PRES_RETURN_OUT_OF_RESOURCES;
        return nullptr;
    }
    if (!PRESParticipant_addStringWeakReference(c.participant, reason, &c.topicNameWR, c.topicName, c.worker)) {
        return nullptr;
    }
    // The add has set the reason to PRES_RETURN_OK. It goes back to PRES_RETURN_ERROR right after
    // this, or a failure in buildKey or insertTopic would return a null topic together with a
    // success code.
    c.nameAdded = true;
    *reason = PRES_RETURN_ERROR;
    PRESLocalTopicKey key;
    // The key uses the string reference and not the text, so the name must be in the string table
    // before this point.
    if (!buildKey(&key, c.participant, c.topicNameWR, typeName, CREATE_TOPIC, c.worker, true)) return nullptr;
    return insertTopic(c, cursor, key, objectId, property, listener, mask);
}

} // namespace

void PRESTopicProperty_initializeDefault(struct PRESTopicProperty *p) noexcept
{
    // Whatever is not set below is meant to be zero, including the topic data, which start as an
    // empty sequence without buffer.
    memset(p, 0, sizeof(*p));
    p->durability.directCommunication = 1;
    PRESPersistentStorageSettings &s = p->durability.storageSettings;
    s.journalKind = PRES_PERSISTENT_JOURNAL_WAL;
    s.vacuum = 1;
    // The array is sized by the same constant that its type is declared with here, so adding a
    // word to the list means raising the constant too; a shorter list is filled up with zeros.
    static const int32_t further[PRES_PERSISTENT_STORAGE_FURTHER_WORDS] = {1, -2, -2, -1, 32, 32, -2, 1, 1};
    memcpy(s.furtherSettings, further, sizeof(further));
    // One set of limits serves both the durability service and the topic itself, further down.
    const PRESResourceLimitsQosPolicy limits = {2, -1, -1, 2, -1, -1, -1, 1};
    p->durabilityService.historyDepth = 1;
    p->durabilityService.resourceLimits = limits;
    p->liveliness.leaseDuration = ORXNtpTime{0xFFFFFFFFLL, 0xFFFFFFFFu};
    p->reliability.kind = 1;
    p->destinationOrder.sourceTimestampTolerance = ORXNtpTime{30, 0};
    p->history.depth = 1;
    p->resourceLimits = limits;
    p->dataRepresentation.maximum = PRES_DATA_REPRESENTATION_MAX;
    p->dataRepresentation.writerCompressionLevel = 10;
    p->dataRepresentation.writerCompressionThreshold = 8192;
    p->deadline = ORXNtpTime{0xFFFFFFFFLL, 0xFFFFFFFFu};
    p->lifespan = ORXNtpTime{0xFFFFFFFFLL, 0xFFFFFFFFu};
}

struct PRESTopic *PRESParticipant_createTopic(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                              int32_t *autoenable, const char *topicName, const char *typeName,
                                              uint32_t objectId, const struct PRESTopicProperty *property,
                                              const struct PRESTopicListener *listener, uint32_t listenerMask,
                                              struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // Lives on this stack frame for the whole call; that is long enough, since the record receives
    // a copy of the property and not the pointer.
    PRESTopicProperty defaults;
    if (property == nullptr) {
        PRESTopicProperty_initializeDefault(&defaults);
        property = &defaults;
    }
    Creation c = {participant, topicName, typeName, worker, nilReference(), nilReference(), false, false};
    PRESTopic *topic = nullptr;
    // Keeps the table locked from the limit check to the insertion, so that no other creation can
    // slip in between the count and the new record.
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTopicCursor, PRES_LOCAL_TOPIC_TABLE_NAME, 1,
                                                     CREATE_TOPIC, worker);
    if (cursor != nullptr) {
        topic = createSteps(c, cursor, &reason, typeName, objectId, *property, listener, listenerMask);
        VRAKCursor_finish(cursor);
    }
    // Undo starts after the cursor is finished. If the cursor could not be started, both flags are
    // still false and nothing is given back.
    if (topic == nullptr) {
        if (c.typeCounted)
            (void)PRESParticipant_changeLocalTopicCountInLocalType(participant, 0, &c.localTypeWR, worker);
        // Drops the count that createSteps added; the string record itself goes only when no other
        // user of the same text is left.
        if (c.nameAdded) (void)PRESParticipant_removeStringWeakReference(participant, &c.topicNameWR, worker);
    } else {
        reason = PRES_RETURN_OK;
        // Only reports the participant's setting. The topic is still in the created state, and
        // enabling it is up to the caller; on failure the output is not written.
        if (autoenable != nullptr) *autoenable = participant->property.autoenableCreatedEntities;
    }
    if (failReason != nullptr) *failReason = reason;
    return topic;
}

int32_t PRESParticipant_destroyOneTopicWithCursor(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                  int32_t *destroyed, struct VRAKCursor *cursor,
                                                  struct PRESLocalTopicRW *rw, int32_t force,
                                                  struct VRAKWorker *worker) noexcept
{
    // The local variable lets callers pass a null failReason while destroyOneTopic still gets a
    // place to write to. The destroyed pointer is passed on as it is.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const int32_t result = destroyOneTopic(participant, &reason, destroyed, cursor, rw, force, worker);
    if (failReason != nullptr) *failReason = reason;
    return result;
}

int32_t PRESParticipant_destroyTopic(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                     int32_t *destroyed, struct PRESTopic *topic, struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // Cleared before anything can fail, so a caller that ignores the result does not read an old
    // value.
    if (destroyed != nullptr) *destroyed = 0;
    int32_t result = 0;
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTopicCursor, PRES_LOCAL_TOPIC_TABLE_NAME, 1,
                                                     DESTROY_TOPIC, worker);
    PRESLocalTopicRW *rw = nullptr;
    // Each branch runs only if the step before it worked. The reason stays PRES_RETURN_ERROR for
    // the first three; only destroyOneTopic can replace it.
    if (cursor == nullptr) {
        /* logged */
    } else if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &topic->localTopicWR)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DESTROY_TOPIC, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Topic record from \"%s\" table.\n", PRES_LOCAL_TOPIC_TABLE_NAME);
    } else if ((rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DESTROY_TOPIC, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                    "Topic record in \"%s\" table.\n", PRES_LOCAL_TOPIC_TABLE_NAME);
    } else {
        // The 0 is force: outstanding find references are respected, so this call may only give
        // one back. The topic handle may be gone afterwards and is not read again.
        result = destroyOneTopic(participant, &reason, destroyed, cursor, rw, 0, worker);
    }
    if (cursor != nullptr) VRAKCursor_finish(cursor);
    if (failReason != nullptr) *failReason = reason;
    return result;
}

struct PRESTopic *PRESParticipant_lookupTopic(struct PRESParticipant *participant, const char *topicName,
                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_lookupTopic";
    VRAKWeakReference nameWR;
    // Every topic adds its name to the string table, so a name that is not there cannot belong to
    // a topic and the table need not be searched.
    if (!PRESParticipant_lookupStringWeakReference(participant, nullptr, &nameWR, topicName, worker)) return nullptr;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, PRES_LOCAL_TOPIC_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    PRESTopic *topic = nullptr;
    PRESLocalTopicKey key;
    // Leaves the type part at zero, so that the search for the first key not below (name, zero)
    // reaches the name's first record whether or not the keys of this table carry a type.
    memset(&key, 0, sizeof(key));
    key.topicStringWR = nameWR;
    if (VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &key)) {
        const auto *found = static_cast<const PRESLocalTopicKey *>(VRAKCursor_getKeyFnc(cursor));
        // The search can also stop at the next larger key, which belongs to another name; without
        // this test the lookup would return a wrong topic.
        if (found != nullptr && sameReference(found->topicStringWR, nameWR)) {
            PRESLocalTopicRW rw;
            // The area is copied, but rw.topic still points to the object inside the record.
            // Taking the address of rw.topicObject instead would return a pointer into this stack
            // frame.
            if (VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) topic = rw.topic;
        }
    }
    VRAKCursor_finish(cursor);
    return topic;
}

struct PRESTopic *PRESParticipant_findTopic(struct PRESParticipant *participant, const char *topicName,
                                            const char *typeName, const struct ORXNtpTime *timeout,
                                            struct VRAKWorker *worker) noexcept
{
    VRAKWeakReference nameWR;
    // Adds the name instead of looking it up, because the topic waited for may not exist yet. The
    // added count keeps the string record, and so the reference, in place for the whole wait, and
    // is dropped afterwards whatever the outcome; a topic that was found holds its own count on
    // the name.
    if (!PRESParticipant_addStringWeakReference(participant, nullptr, &nameWR, topicName, worker)) return nullptr;
    PRESTopic *topic = findTopicWithName(participant, nameWR, typeName, timeout, worker);
    (void)PRESParticipant_removeStringWeakReference(participant, &nameWR, worker);
    return topic;
}

int32_t PRESParticipant_getUserTopicCount(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTopicCursor, PRES_LOCAL_TOPIC_TABLE_NAME, 1,
                                                     "PRESParticipant_getUserTopicCount", worker);
    // A failure gives 0 as well, so the caller cannot tell it from an empty table.
    if (cursor == nullptr) return 0;
    // A snapshot: topics can come and go as soon as the cursor is finished.
    const int32_t count = VRAKCursor_getTableRecordCountFnc(cursor);
    VRAKCursor_finish(cursor);
    return count;
}

int32_t PRESParticipant_changeLocalEndpointCountInLocalTopic(struct PRESParticipant *participant,
                                                             const struct VRAKWeakReference *localTopicWR,
                                                             int32_t delta, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_changeLocalEndpointCountInLocalTopic";
    TopicRecord record(participant, localTopicWR, METHOD, worker);
    if (record.rw == nullptr) return 0;
    // A signed change that is not checked against 0, so callers must match every increase with an
    // equal decrease. The count is what makes a destroy answer PRES_RETURN_ENTITY_NOT_EMPTY.
    record.rw->localEndpointCount += delta;
    return 1;
}

// Reads the handle directly, without cursor or lock: the guid is written when the record is
// filled, before the handle is given out. The topic must still exist.
int32_t PRESTopic_getGuid(const struct PRESTopic *topic, struct MIGRtpsGuid *guid) noexcept
{
    *guid = topic->guid;
    return 1;
}

const char *PRESTopic_getTopicName(const struct PRESTopic *topic, struct VRAKWorker *worker) noexcept
{
    // Log messages from this function carry this name, so search for it and not for the function's
    // own name.
    static const char *const METHOD = "PRESParticipant_getTopicFromWR";
    PRESParticipant *participant = topic->participant;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, PRES_LOCAL_TOPIC_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    VRAKWeakReference nameWR = nilReference();
    const PRESLocalTopicKey *key = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &topic->localTopicWR)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                               PRES_LOCAL_TOPIC_TABLE_NAME);
    } else if ((key = static_cast<const PRESLocalTopicKey *>(VRAKCursor_getKeyFnc(cursor))) == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s,
                               PRES_LOCAL_TOPIC_TABLE_NAME);
    } else {
        // Copied while the cursor still stands on the record, because the key pointer must not be
        // followed once the cursor is finished.
        nameWR = key->topicStringWR;
    }
    VRAKCursor_finish(cursor);
    // Here key only serves as a success flag and is not followed. The text lies in the string
    // table and stays valid as long as the topic keeps its count on the name.
    return key != nullptr ? PRESParticipant_getStringFromStringWeakReference(participant, &nameWR, worker) : nullptr;
}

int32_t PRESParticipant_getTopicTypeWR(struct PRESParticipant *participant, struct VRAKWeakReference *topicTypeWR,
                                       const struct VRAKWeakReference *localTopicWR, struct VRAKWorker *worker) noexcept
{
    TopicRecord record(participant, localTopicWR, "PRESParticipant_getTopicTypeWR", worker);
    // The output is untouched on this path. A result of 1 does not mean that the topic is enabled,
    // since the reference copied may still be nil.
    if (record.rw == nullptr) return 0;
    *topicTypeWR = record.rw->topicObject.topicTypeWR;
    return 1;
}
