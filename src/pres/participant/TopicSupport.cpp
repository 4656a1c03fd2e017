/* The local-topic steps shared by creation, finding and destruction, and
 * the "localTopic" table callbacks. See Topic_impl.h. */
#include <string.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/StringTable.h"
#include "pres/participant/Topic_impl.h"
#include "pres/topicType/TopicTypeTable.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/string/String.h"
#include "vrak/worker/Worker.h"

namespace zeph::pres::detail {
namespace {

const char *const LOCAL_TOPIC = PRES_LOCAL_TOPIC_TABLE_NAME;
const char *const TOPIC_SEMAPHORE = PRES_TOPIC_SEMAPHORE_TABLE_NAME;

/* Key of a "topicSemaphore" record: a waiter on a topic name. */
struct TopicSemaphoreKey {
    VRAKWeakReference topicStringWR;
    ORXOsapiSemaphore *semaphore;
};
static_assert(sizeof(TopicSemaphoreKey) == 24, "the topicSemaphore key is six 32-bit words");

int compareReferences(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    if (a.slot != b.slot) {
        if (a.slot == VRAK_WEAK_REFERENCE_SLOT_NONE) return -1;
        if (b.slot == VRAK_WEAK_REFERENCE_SLOT_NONE) return 1;
        return a.slot < b.slot ? -1 : 1;
    }
    if (a.generation != b.generation) return a.generation < b.generation ? -1 : 1;
    const uintptr_t ma = reinterpret_cast<uintptr_t>(a.manager), mb = reinterpret_cast<uintptr_t>(b.manager);
    return ma == mb ? 0 : (ma < mb ? -1 : 1);
}

/* The enabled topic of the record found for key (duplicates allowed and no
 * type name: the first record of the name), with one more find reference;
 * null when there is none. The cursor is started. */
PRESTopic *searchEnabledTopic(VRAKCursor *cursor, const PRESLocalTopicKey &key, bool firstOfName) noexcept
{
    if (firstOfName) {
        if (!VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &key)) return nullptr;
        const auto *found = static_cast<const PRESLocalTopicKey *>(VRAKCursor_getKeyFnc(cursor));
        if (found == nullptr || !sameReference(found->topicStringWR, key.topicStringWR)) return nullptr;
    } else if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        return nullptr;
    }
    auto *rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_findTopic", VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                               LOCAL_TOPIC);
        return nullptr;
    }
    PRESTopic *topic = nullptr;
    if (rw->topicObject.state == PRES_TOPIC_STATE_ENABLED) {
        ++rw->findCount;
        topic = rw->topic;
    }
    VRAKCursor_finishReadWriteArea(cursor);
    return topic;
}

/* Waits for the worker's semaphore to be given; the topicSemaphore table
 * is locked on entry and on a true return. */
bool waitForTopic(PRESParticipant *participant, VRAKCursor *waiters, const VRAKWeakReference &nameWR,
                  const ORXNtpTime *timeout, VRAKWeakReference *waiterWR, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_findTopic";
    auto *semaphore =
        static_cast<ORXOsapiSemaphore *>(participant->topicSemaphorePerWorker != nullptr
                                             ? VRAKWorker_assertObject(worker, participant->topicSemaphorePerWorker)
                                             : nullptr);
    if (semaphore == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_WORKER_GET_OBJECT_FAILURE);
        return false;
    }
    /* A give meant for an earlier wait must not end this one. */
    while (ORXOsapiSemaphore_tryTake(semaphore) == ORX_OSAPI_SEMAPHORE_STATUS_OK) {}
    const TopicSemaphoreKey key = {nameWR, semaphore};
    int32_t existed = 0;
    if (!VRAKCursor_assertRecord(waiters, nullptr, &existed, waiterWR, &key, nullptr) || existed) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, TOPIC_SEMAPHORE);
        return false;
    }
    VRAKCursor_unlockTable(waiters);
    const int32_t status = ORXOsapiSemaphore_take(semaphore, timeout);
    const bool locked = VRAKCursor_lockTable(waiters, nullptr) != 0;
    if (!locked)
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, TOPIC_SEMAPHORE);
    if (status == ORX_OSAPI_SEMAPHORE_STATUS_ERROR) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
    }
    if (locked && VRAKCursor_gotoWeakReference(waiters, nullptr, waiterWR)) {
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeRecord(waiters, nullptr, &alreadyRemoved) && !alreadyRemoved) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                        "Topic semaphore record from \"%s\" table.\n", TOPIC_SEMAPHORE);
        }
    } else if (locked) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, TOPIC_SEMAPHORE);
    }
    return locked && status != ORX_OSAPI_SEMAPHORE_STATUS_ERROR;
}

bool isExpired(const ORXNtpTime *timeout) noexcept
{
    return timeout != nullptr && (timeout->sec < 0 || (timeout->sec == 0 && timeout->frac == 0));
}

/* What destroying a topic lets go of before its record is removed, and
 * puts back when the record cannot be removed. */
struct Detached {
    PRESLocalTopicKey key;
    VRAKWeakReference localTypeWR;
    const PRESTopicListener *listener;
    uint32_t listenerMask;
    bool unpaired;    /* the topic's pair let go */
    bool nameDropped; /* the record's name reference let go */
    bool typeDropped; /* the topic no longer counted on its type */
};

const char *const DESTROY_ONE = "PRESParticipant_destroyOneTopicWithCursor";

/* Lets go of the topic's pair, its name reference (by count, the name's
 * record removed only once the topic's record is gone) and its count on
 * the type, then its listener. false (logged) leaves all as it was. */
bool detachTopic(PRESParticipant *participant, VRAKCursor *cursor, PRESLocalTopicRW *rw, Detached *d,
                 VRAKWorker *worker) noexcept
{
    PRESTopic *topic = rw->topic;
    const auto *k = static_cast<const PRESLocalTopicKey *>(VRAKCursor_getKeyFnc(cursor));
    const auto *ro = static_cast<const VRAKWeakReference *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (k == nullptr || ro == nullptr) {
        PRESParticipantLog_paramMsg(
            ORX_LOG_BIT_ERROR, DESTROY_ONE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
            k == nullptr ? "Local topic record in \"%s\" table.\n" : "Read-only area in \"%s\" table.\n", LOCAL_TOPIC);
        return false;
    }
    d->key = *k;
    d->localTypeWR = *ro;
    if (!isNil(topic->topicTypeWR)) {
        if (!PRESParticipant_removeTopicTypeWeakReference(&participant->topicTypeTable, &topic->topicTypeWR, worker)) {
            return false;
        }
        d->unpaired = true;
        topic->topicTypeWR = nilReference();
    }
    d->nameDropped =
        PRESParticipant_changeCountInStringWeakReference(participant, &d->key.topicStringWR, -1, worker) != 0;
    d->typeDropped = d->nameDropped &&
                     PRESParticipant_changeLocalTopicCountInLocalType(participant, 0, &d->localTypeWR, worker) != 0;
    if (!d->typeDropped) {
        return false;
    }
    d->listener = rw->listener;
    d->listenerMask = rw->listenerMask;
    rw->listenerMask = 0;
    rw->listener = nullptr;
    return true;
}

/* Pairs the topic again with its type (a new pair record when the old one
 * went with the detaching). */
void repairTopic(PRESParticipant *participant, PRESTopic *topic, const Detached &d, VRAKWorker *worker) noexcept
{
    VRAKWeakReference typeNameWR = nilReference();
    VRAKWeakReference topicTypeWR = nilReference();
    int32_t count = 0;
    int32_t failReason = (int32_t)PRES_RETURN_ERROR;
    if (!PRESParticipant_getTypeStringWeakReferenceFromLocalType(participant, &typeNameWR, &d.localTypeWR, worker) ||
        !PRESParticipant_assertTopicTypeWeakReference(&participant->topicTypeTable, &failReason, &topicTypeWR, &count,
                                                      &d.key.topicStringWR, &typeNameWR, &topic->localTopicWR,
                                                      worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DESTROY_ONE, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                    "Topic type of a local topic kept in \"%s\" table.\n", LOCAL_TOPIC);
        return;
    }
    topic->topicTypeWR = topicTypeWR;
}

/* Puts back what detachTopic let go of, for a record that stays. */
void reattachTopic(PRESParticipant *participant, VRAKCursor *cursor, PRESTopic *topic, const Detached &d,
                   VRAKWorker *worker) noexcept
{
    if (d.typeDropped) (void)restoreLocalTopicCountInLocalType(participant, &d.localTypeWR, worker);
    if (d.nameDropped) {
        (void)PRESParticipant_changeCountInStringWeakReference(participant, &d.key.topicStringWR, 1, worker);
    }
    if (d.unpaired) repairTopic(participant, topic, d, worker);
    if (!d.typeDropped) return; /* the listener was not taken */
    auto *rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, DESTROY_ONE, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, LOCAL_TOPIC);
        return;
    }
    rw->listener = d.listener;
    rw->listenerMask = d.listenerMask;
    VRAKCursor_finishReadWriteArea(cursor);
}

} // namespace

int32_t maxTopicData(const PRESParticipant *participant) noexcept
{
    return participant->localTopicTopicDataPool != nullptr
               ? VRAKFastBufferPool_getBufferSize(participant->localTopicTopicDataPool)
               : 0;
}

void *topicUserObject(const PRESParticipant *participant, PRESLocalTopicRW *rw) noexcept
{
    int32_t total = 0, offset = 0, alignment = 0;
    if (!PRESParticipant_computeAreaSize(&total, &offset, &alignment, (int32_t)sizeof(PRESLocalTopicRW),
                                         participant->property.topicUserObjectSize,
                                         participant->property.topicUserObjectAlignment) ||
        offset == 0) {
        return nullptr;
    }
    return reinterpret_cast<char *>(rw) + offset;
}

bool storeTopicData(PRESParticipant *participant, PRESSequenceOctet *record, const PRESSequenceOctet *source) noexcept
{
    const int32_t capacity = maxTopicData(participant);
    if (source->length > (uint32_t)capacity || (source->length > 0 && source->buffer == nullptr)) return false;
    if (record->buffer == nullptr) {
        auto *buffer = static_cast<uint8_t *>(VRAKFastBufferPool_getBuffer(participant->localTopicTopicDataPool));
        if (buffer == nullptr) return false;
        *record = PRESSequenceOctet{(uint32_t)capacity, 0, buffer};
    }
    if (source->length > 0) memcpy(record->buffer, source->buffer, source->length);
    record->length = source->length;
    return true;
}

void releaseTopicData(PRESParticipant *participant, PRESSequenceOctet *record) noexcept
{
    if (record->buffer != nullptr && participant->localTopicTopicDataPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(participant->localTopicTopicDataPool, record->buffer);
    }
    *record = PRESSequenceOctet{0, 0, nullptr};
}

bool buildKey(PRESLocalTopicKey *key, PRESParticipant *participant, const VRAKWeakReference &topicNameWR,
              const char *typeName, const char *method, VRAKWorker *worker, bool mustFindType,
              bool *allowDuplicates) noexcept
{
    memset(key, 0, sizeof(*key));
    key->topicStringWR = topicNameWR;
    int32_t allow = 0;
    if (!PRESSequenceProperty_getBoolean(&participant->property.propertyList, &allow, nullptr,
                                         PRES_TOPIC_ALLOW_DUPLICATE_PROPERTY, 0)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Property '%s' does not have a boolean value\n",
                                    PRES_TOPIC_ALLOW_DUPLICATE_PROPERTY);
        return false;
    }
    if (allowDuplicates != nullptr) *allowDuplicates = allow != 0;
    if (!allow || typeName == nullptr) return true;
    const bool found =
        PRESParticipant_lookupStringWeakReference(participant, nullptr, &key->typeStringWR, typeName, worker) != 0;
    if (!found) memset(&key->typeStringWR, 0, sizeof(key->typeStringWR));
    return found || !mustFindType;
}

int32_t destroyOneTopic(PRESParticipant *participant, PRESReturnCode_t *reason, int32_t *destroyed, VRAKCursor *cursor,
                        PRESLocalTopicRW *rw, int32_t force, VRAKWorker *worker) noexcept
{
    if (destroyed != nullptr) *destroyed = 0;
    PRESTopic *topic = rw->topic;
    bool ok = false;
    Detached d;
    memset(&d, 0, sizeof(d));
    if (topic == nullptr || topic->state == PRES_TOPIC_STATE_DESTROYED) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DESTROY_ONE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Local topic has been destroyed.\n");
    } else if (force) {
        rw->findCount = 0;
    } else if (rw->findCount > 0) {
        --rw->findCount;
        VRAKCursor_finishReadWriteArea(cursor);
        *reason = PRES_RETURN_OK;
        return 1;
    }
    if (topic != nullptr && topic->state != PRES_TOPIC_STATE_DESTROYED) {
        if (rw->localEndpointCount != 0) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_WARNING, DESTROY_ONE, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                        "Local topic with active endpoints (number of endpoints: %d).\n",
                                        rw->localEndpointCount);
            *reason = PRES_RETURN_ENTITY_NOT_EMPTY;
        } else {
            ok = detachTopic(participant, cursor, rw, &d, worker);
        }
    }
    VRAKCursor_finishReadWriteArea(cursor);
    if (!ok) {
        if (topic != nullptr && (d.unpaired || d.nameDropped)) reattachTopic(participant, cursor, topic, d, worker);
        return 0;
    }
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DESTROY_ONE, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                    "Local topic record from \"%s\" table.\n", LOCAL_TOPIC);
        reattachTopic(participant, cursor, topic, d, worker);
        return 0;
    }
    if (alreadyRemoved) {
        /* Its remover let go of the name and the type count. */
        (void)restoreLocalTopicCountInLocalType(participant, &d.localTypeWR, worker);
        (void)PRESParticipant_changeCountInStringWeakReference(participant, &d.key.topicStringWR, 1, worker);
    }
    (void)PRESCondition_detach(&topic->statusCondition.parent, worker);
    topic->state = PRES_TOPIC_STATE_DESTROYED;
    if (destroyed != nullptr) *destroyed = 1;
    *reason = PRES_RETURN_OK;
    /* The record is gone: a name record no longer used goes with it (one
     * that cannot stays with count 0 and goes with the name's next release). */
    (void)PRESParticipant_removeUnusedStringWeakReference(participant, &d.key.topicStringWR, worker);
    return 1;
}

PRESTopic *findTopicWithName(PRESParticipant *participant, const VRAKWeakReference &nameWR, const char *typeName,
                             const ORXNtpTime *timeout, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_findTopic";
    VRAKCursor *topics = PRESParticipant_startCursor(participant->localTopicCursor, LOCAL_TOPIC, 0, METHOD, worker);
    if (topics == nullptr) return nullptr;
    VRAKCursor *waiters =
        PRESParticipant_startCursor(participant->topicSemaphoreCursor, TOPIC_SEMAPHORE, 1, METHOD, worker);
    if (waiters == nullptr) {
        VRAKCursor_finish(topics);
        return nullptr;
    }
    PRESTopic *topic = nullptr;
    PRESLocalTopicKey key;
    bool allowDuplicates = false;
    if (buildKey(&key, participant, nameWR, typeName, METHOD, worker, true, &allowDuplicates)) {
        const bool firstOfName = allowDuplicates && typeName == nullptr;
        topic = searchEnabledTopic(topics, key, firstOfName);
        VRAKWeakReference waiterWR = nilReference();
        if (topic == nullptr && !isExpired(timeout) &&
            waitForTopic(participant, waiters, nameWR, timeout, &waiterWR, worker)) {
            topic = searchEnabledTopic(topics, key, firstOfName);
        }
    }
    VRAKCursor_finish(waiters);
    VRAKCursor_finish(topics);
    return topic;
}

TopicRecord::TopicRecord(PRESParticipant *participant, const VRAKWeakReference *localTopicWR, const char *method,
                         VRAKWorker *worker, int32_t goneLevel) noexcept
{
    cursor = PRESParticipant_startCursor(participant->localTopicCursor, LOCAL_TOPIC, 0, method, worker);
    if (cursor == nullptr) return;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, localTopicWR)) {
        gone = true;
        PRESParticipantLog_msg(goneLevel, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, LOCAL_TOPIC);
        return;
    }
    rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, LOCAL_TOPIC);
}

TopicRecord::~TopicRecord()
{
    if (rw != nullptr) VRAKCursor_finishReadWriteArea(cursor);
    if (cursor != nullptr) VRAKCursor_finish(cursor);
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int PRESParticipant_compareLocalTopicKey(const void *left, const void *right) noexcept
{
    const auto *a = static_cast<const PRESLocalTopicKey *>(left);
    const auto *b = static_cast<const PRESLocalTopicKey *>(right);
    const int c = compareReferences(a->topicStringWR, b->topicStringWR);
    return c != 0 ? c : compareReferences(a->typeStringWR, b->typeStringWR);
}

void PRESParticipant_printLocalTopicRO(const void *ro, const char *label, int32_t indent) noexcept
{
    VRAKWeakReference_print(static_cast<const VRAKWeakReference *>(ro), label, indent);
}

int PRESParticipant_compareLocalTopicRW(const void *left, const void *right) noexcept
{
    return memcmp(left, right, sizeof(PRESLocalTopicRW));
}

void PRESParticipant_printLocalTopicRW(const void *area, const char *label, int32_t indent) noexcept
{
    const auto *rw = static_cast<const PRESLocalTopicRW *>(area);
    VRAKString_printIndent(indent);
    if (label != nullptr) ORXLog_plainText("%s:\n", label);
    VRAKString_printIndent(indent + 1);
    if (rw->topic != nullptr) {
        ORXLog_plainText("topic = %p\n", static_cast<const void *>(rw->topic));
    } else {
        ORXLog_plainText("topic = NULL\n");
    }
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("inconsistentTopicStatus\n");
    VRAKString_printIndent(indent + 2);
    ORXLog_plainText("totalCount: %d\n", rw->inconsistentTopicStatus.totalCount);
    VRAKString_printIndent(indent + 2);
    ORXLog_plainText("totalCountChange: %d\n", rw->inconsistentTopicStatus.totalCountChange);
    VRAKString_printIndent(indent + 1);
    if (rw->listener != nullptr) {
        ORXLog_plainText("listener = %p\n", static_cast<const void *>(rw->listener));
    } else {
        ORXLog_plainText("listener = NULL\n");
    }
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("listenerMask = %x\n", rw->listenerMask);
}

void PRESParticipant_finalizeLocalTopicRW(void *param, const void *, const void *, void *readWriteArea,
                                          struct VRAKWorker *worker) noexcept
{
    auto *participant = static_cast<PRESParticipant *>(param);
    auto *rw = static_cast<PRESLocalTopicRW *>(readWriteArea);
    if (rw == nullptr) return;
    const PRESParticipantEntityFinalizationHooks *hooks = participant->entityFinalizationHooks;
    if (hooks != nullptr && hooks->topic.function != nullptr && rw->topicObject.userObject != nullptr) {
        hooks->topic.function(hooks->topic.parameter, rw->topicObject.userObject, worker);
    }
    rw->topic = nullptr;
    rw->listener = nullptr;
    rw->listenerMask = 0;
    if (rw->property.topicData.buffer != nullptr) releaseTopicData(participant, &rw->property.topicData);
    memset(&rw->topicObject, 0, sizeof(rw->topicObject));
}

struct VRAKCursor *PRESParticipant_getTopicIterator(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                    struct VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTopicSecondCursor, PRES_LOCAL_TOPIC_TABLE_NAME,
                                                     0, "PRESParticipant_getTopicIterator", worker);
    if (cursor == nullptr) return nullptr;
    (void)VRAKCursor_gotoTopFnc(cursor);
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return cursor;
}

struct PRESTopic *PRESParticipant_getNextTopic(struct PRESParticipant *, PRESReturnCode_t *failReason,
                                               struct VRAKCursor *iterator, uint32_t kind) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    while (VRAKCursor_gotoNextFnc(iterator)) {
        auto *rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_modifyReadWriteArea(iterator, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_getNextTopic", VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                                   PRES_LOCAL_TOPIC_TABLE_NAME);
            return nullptr;
        }
        PRESTopic *topic = (rw->topicObject.guid.objectId & 0xFFu) == kind ? rw->topic : nullptr;
        VRAKCursor_finishReadWriteArea(iterator);
        if (topic != nullptr) {
            if (failReason != nullptr) *failReason = PRES_RETURN_OK;
            return topic;
        }
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return nullptr;
}

void PRESParticipant_returnUserTopicIterator(struct PRESParticipant *, struct VRAKCursor *iterator) noexcept
{
    if (iterator != nullptr) VRAKCursor_finish(iterator);
}
