/* Readers of content-filtered topics; see ContentFilteredGroup.h.
 *
 * Records of "contentFilteredGroup": key PRESContentFilteredGroupKey, read-
 * only area the reader's service (a PRESContentFilteredReaderService
 * pointer), no read-write area. Each record holds one _numLocalEndpoint
 * count of its topic, so a topic with readers cannot be destroyed. The
 * table has one hash bucket (the contentFilteredTopic table property's), so
 * its order is key order and a topic's readers are adjacent.
 *
 * Flat properties built here live for one call; the pool buffer is taken
 * and returned by the same call.
 */
#include "pres/participant/ContentFilteredGroup.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/StringTable.h"
#include "pres/participant/Topic.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"

namespace {

const char GROUP_TABLE[] = "contentFilteredGroup";
const char FILTERED_TOPIC_TABLE[] = "contentFilteredTopic";

// Lets callers pass a null resultCode when they don't want the reason. The entry points that take
// one set PRES_RETURN_ERROR first, so an early return already carries a failure code and later
// steps only have to refine it.
void setGroupReason(PRESReturnCode_t *resultCode, PRESReturnCode_t value) noexcept
{
    if (resultCode != nullptr) *resultCode = value;
}

// Keeps the low 32 bits of the handle's address as the context number given to the filter's
// compile and finalize calls. For example, a handle at 0x7F0012345678 gives 0x12345678. Both calls
// must derive it the same way, so the filter sees one context for one topic.
uint32_t contextOfHandle(const PRESContentFilteredTopic *handle) noexcept
{
    return (uint32_t)(reinterpret_cast<uintptr_t>(handle) & 0xFFFFFFFFu);
}

// Exact, case-sensitive match. The answer decides who disposes of old compiled data: for these two
// classes applyUpdate compiles from scratch and finalizes the old data itself, while for other
// classes the old data is handed to compile as the previous result.
bool isBuiltinFilterClass(const char *name) noexcept
{
    return strcmp(name, "DDSSTRINGMATCH") == 0 || strcmp(name, "DDSSQL") == 0;
}

/* Appending strings to a flat property without passing its maximum. */
struct FlatWriter {
    PRESContentFilterProperty *property;
    // Offset of the next free byte in the property's buffer, which is also the number of bytes
    // written so far, terminators included.
    uint32_t used;
    // The related topic's name is both written to the buffer and logged; the type name serves the
    // log message alone.
    const char *topicName;
    const char *typeName;
};

// Copies text with its terminator to the end of the buffer and, if slot is given, stores the
// address of the copy there. On overflow it logs and returns false with the buffer, used and slot
// unchanged.
bool append(FlatWriter &w, const char *text, char **slot, const char *field) noexcept
{
    const size_t size = strlen(text) + 1;
    // Summed in 64 bits so that a very long string can't wrap past the check. With a maximum of
    // 1024 and 1000 bytes used, a 23-character text needs 24 bytes and just fits; 24 characters
    // would need 1025 and is refused.
    const uint64_t needed = (uint64_t)w.used + size;
    if (needed > (uint64_t)w.property->maximum) {
        // The needed size is clamped to INT32_MAX because the message takes a signed 32-bit
        // number.
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESContentFilteredTopic_createFilterProperty",
                               PRES_LOG_PARTICIPANT_CONTENTFILTEREDTOPIC_REACHED_MAX_LENGTH_sssdd, w.topicName,
                               w.typeName, field, (int32_t)(needed > INT32_MAX ? INT32_MAX : needed),
                               w.property->maximum);
        return false;
    }
    char *at = reinterpret_cast<char *>(w.property->buffer) + w.used;
    memcpy(at, text, size);
    if (slot != nullptr) *slot = at;
    w.used += (uint32_t)size;
    return true;
}

// Packs the strings back to back in a fixed order: own name, related topic name, filter class,
// expression, parameters. With "Hot", "Temp", "DDSSQL", "x > %0" and one parameter "30", the sizes
// are 4, 5, 7, 7 and 3, so parameters starts at offset 23 and length is 26. On false the property
// may be partly filled, and the caller has to give the buffer back.
bool appendAll(FlatWriter &w, PRESParticipant *participant, const VRAKWeakReference *topicKey,
               const PRESContentFilteredTopicRO *ro, const PRESContentFilteredTopicRW *rw, VRAKWorker *worker) noexcept
{
    PRESContentFilterProperty *p = w.property;
    const char *ownName = PRESParticipant_getStringFromStringWeakReference(participant, topicKey, worker);
    const char *className = PRESParticipant_getContentFilterTypeName(participant, &ro->filterClass, worker);
    if (className == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESContentFilteredTopic_createFilterProperty",
                               ORX_LOG_GET_FAILURE_s, "filter name");
        return false;
    }
    // The order of these calls is the layout of the buffer. A null expression is stored as an
    // empty string, so filterExpression points to a terminated string whenever this succeeds.
    if (ownName == nullptr || !append(w, ownName, &p->contentFilterName, "content filter name") ||
        !append(w, w.topicName, &p->relatedTopicName, "related topic name") ||
        !append(w, className, &p->filterName, "filter name") ||
        !append(w, rw->filterExpression == nullptr ? "" : rw->filterExpression, &p->filterExpression,
                "filter expression")) {
        return false;
    }
    // Parameters get no pointers of their own: a reader of the property starts here and steps over
    // parameterCount terminated strings. A null parameter therefore has to be written as an empty
    // string, or the ones after it would shift.
    p->parameters = p->buffer + w.used;
    const char *const *parameters = static_cast<const char *const *>(rw->parameterBlock);
    for (int32_t i = 0; i < rw->parameterCount; ++i) {
        if (!append(w, parameters[i] == nullptr ? "" : parameters[i], nullptr, "filter parameters")) return false;
    }
    // With no parameters, parameters would point at stale bytes of a pooled buffer, so a
    // terminator is put there if a byte is left. It isn't counted in length. In a completely full
    // buffer nothing is written, and parameterCount of 0 is then the only sign that there are
    // none.
    if (rw->parameterCount == 0 && w.used < (uint32_t)p->maximum) p->buffer[w.used] = 0;
    p->parameterCount = rw->parameterCount;
    p->length = w.used;
    return true;
}

/* The topic's record through its handle, read-write area open; null
 * (logged "invalid content filtered topic") when gone. */
PRESContentFilteredTopicRW *openFilteredTopic(VRAKCursor *cursor, const VRAKWeakReference *self,
                                              const char *method) noexcept
{
    PRESContentFilteredTopicRW *rw = nullptr;
    // A stale handle and a failure to open the area end the same way, in one log line and null. On
    // success the caller owns the open area and must call VRAKCursor_finishReadWriteArea before it
    // finishes the cursor.
    if (VRAKCursor_gotoWeakReference(cursor, nullptr, self)) {
        rw = static_cast<PRESContentFilteredTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    }
    if (rw == nullptr)
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, PRES_LOG_PARTICIPANT_INVALID_CONTENTFILTEREDTOPIC);
    return rw;
}

/* Both cursors: the group's (table locked) and the topics' (not locked). */
struct CursorPair {
    VRAKCursor *group;
    VRAKCursor *topics;
};

// Starts both cursors or neither: if the group cursor fails, the topics cursor is finished here,
// so after false the caller must not call finishCursors.
bool startCursors(PRESParticipant *participant, CursorPair *cursors, const char *method, VRAKWorker *worker) noexcept
{
    cursors->topics =
        PRESParticipant_startCursor(participant->contentFilteredTopicCursor, FILTERED_TOPIC_TABLE, 0, method, worker);
    if (cursors->topics == nullptr) return false;
    cursors->group =
        PRESParticipant_startCursor(participant->contentFilteredGroupCursor, GROUP_TABLE, 1, method, worker);
    if (cursors->group != nullptr) return true;
    VRAKCursor_finish(cursors->topics);
    return false;
}

void finishCursors(CursorPair *cursors) noexcept
{
    VRAKCursor_finish(cursors->group);
    VRAKCursor_finish(cursors->topics);
}

/* The record's key and read-only area under the topics cursor. */
bool keyAndReadOnly(VRAKCursor *cursor, VRAKWeakReference *key, const PRESContentFilteredTopicRO **ro) noexcept
{
    // The key is copied out, but ro still points into the record, so it is meant for use while the
    // cursor stays on that record.
    const VRAKWeakReference *k = static_cast<const VRAKWeakReference *>(VRAKCursor_getKeyFnc(cursor));
    *ro = static_cast<const PRESContentFilteredTopicRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (k == nullptr || *ro == nullptr) return false;
    *key = *k;
    return true;
}

/* The first group record of topic at or after the cursor's position
 * search; null when there is none. */
const PRESContentFilteredGroupKey *firstOfTopic(VRAKCursor *group, const PRESContentFilteredGroupKey *search) noexcept
{
    // Callers leave search->reader null. Readers are the last part of the key and compare by
    // address, so a null reader sorts before the real readers of the same topic, and the
    // larger-or-equal search lands on the first of them.
    if (!VRAKCursor_gotoKeyLargerOrEqual(group, nullptr, search)) return nullptr;
    const PRESContentFilteredGroupKey *key =
        static_cast<const PRESContentFilteredGroupKey *>(VRAKCursor_getKeyFnc(group));
    // The search may run past the topic and stop at the next topic's first reader, so the topic
    // reference is checked again. On success the cursor stays on the returned record, from which
    // updateContentFilteredGroup goes on walking.
    if (key == nullptr || VRAKWeakReference_compare(&key->topic, &search->topic) != 0 || key->reader == nullptr) {
        return nullptr;
    }
    return key;
}

/* What an expression change replaces, kept for success and rollback. */
struct UpdateContext {
    PRESContentFilteredTopic *handle;
    PRESContentFilteredTopicRW *rw;
    const PRESContentFilteredTopicRO *ro;
    VRAKWeakReference key;
    const PRESTypePlugin *plugin;
    CursorPair cursors;
    // Null when only the parameters change; the old expression then stays in force. Until
    // applyUpdate installs them, newExpression and newBlock belong to the update and are freed if
    // it fails.
    char *newExpression;
    void *newBlock;
    int32_t newCount;
    // The old strings stay allocated until the readers have been updated, because a rollback puts
    // these same pointers back and may compile from them again.
    char *oldExpression;
    void *oldBlock;
    int32_t oldCount;
    void *oldHandle;
    // Starts out false and is set once applyUpdate has the filter's class name.
    bool builtin;
    VRAKWorker *worker;
};

// Compares by content and order. A null entry equals only another null entry, so going from null
// to "" counts as a change even though both look the same in the flat property. A null array is
// treated as one whose entries are all null, and two empty lists are equal whatever the pointers.
bool sameParameters(const char *const *a, int32_t countA, const char *const *b, int32_t countB) noexcept
{
    if (countA != countB) return false;
    for (int32_t i = 0; i < countA; ++i) {
        const char *x = a == nullptr ? nullptr : a[i];
        const char *y = b == nullptr ? nullptr : b[i];
        if ((x == nullptr) != (y == nullptr) || (x != nullptr && strcmp(x, y) != 0)) return false;
    }
    return true;
}

// Runs the filter's own compile function on the topic's type. previous is earlier compiled data
// for the filter to take over, or null to start afresh. Failure is told by *error being non-zero,
// not by the returned pointer, so callers set error to 0 first and test it.
void *compileWith(UpdateContext &u, const char *expression, void *block, int32_t count, void *previous,
                  int32_t *error) noexcept
{
    const PRESContentFilteredTopicProperty &p = u.rw->property;
    return p.compile((int32_t)contextOfHandle(u.handle), p.filterObject, expression, static_cast<const char **>(block),
                     count, u.plugin->typeCode, u.plugin->userData, previous, error);
}

void logCompileError(int32_t error, const char *method) noexcept
{
    // Code 1 is logged as an error and code 2 as a warning; other codes are not logged here. The
    // log level has no effect on the outcome, since callers treat any non-zero code as failure.
    if (error == 1 || error == 2) {
        PRESParticipantLog_msg(error == 1 ? ORX_LOG_BIT_ERROR : ORX_LOG_BIT_WARNING, method,
                               PRES_LOG_PARTICIPANT_CFT_COMPILE_ERROR_d, error);
    }
}

bool pushToReaders(UpdateContext &u) noexcept
{
    // The reader field stays null from the memset, which is what makes firstOfTopic find the
    // topic's first reader. The flat property is built from u.rw, so new values must be installed
    // there before this is called.
    PRESContentFilteredGroupKey search;
    memset(&search, 0, sizeof(search));
    search.topicName = u.key;
    search.topic = u.handle->self;
    return PRESContentFilteredTopic_updateContentFilteredGroup(u.handle, u.cursors.group, &search, &u.key, u.ro, u.rw,
                                                               u.worker) != 0;
}

/* Restores the old expression, parameters and compiled data. newData:
 * what the failed step compiled, or null. */
void rollBack(UpdateContext &u, void *newData, bool tookOver, const char *method) noexcept
{
    PRESContentFilteredTopicPolicy &policy = u.rw->property.filterPolicy;
    const uint32_t context = contextOfHandle(u.handle);
    void *restored = u.oldHandle;
    if (tookOver) {
        int32_t error = 0;
        restored = compileWith(u, u.oldExpression, u.oldBlock, u.oldCount, newData, &error);
        if (error != 0) {
            // If even the old expression no longer compiles, newData is finalized and the topic is
            // left with its old strings but a null compiled handle.
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, PRES_LOG_PARTICIPANT_CFT_COMPILE_ERROR_d, error);
            if (policy.finalize != nullptr && newData != nullptr)
                policy.finalize((int32_t)context, policy.filterObject, newData);
            restored = nullptr;
        }
    } else if (newData != nullptr && policy.finalize != nullptr) {
        policy.finalize((int32_t)context, policy.filterObject, newData);
    }
    // The new strings are released only after the recompile or finalize above has dealt with the
    // data compiled from them.
    if (u.newExpression != nullptr) ORXOsapiHeap_freeString(u.newExpression);
    if (u.newBlock != nullptr) ORXOsapiHeap_freeStructureAligned(u.newBlock);
    u.rw->filterExpression = u.oldExpression;
    u.rw->parameterBlock = u.oldBlock;
    u.rw->parameterCount = u.oldCount;
    policy.handle = restored;
    // Other filter classes may have got a new handle from the recompile, so the readers are told
    // again. For the built-in classes the old handle is unchanged, and pushToReaders fails only
    // before it notifies a reader, so there is nothing to take back.
    if (!u.builtin && !pushToReaders(u)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s,
                               "update content filtered group (old data))");
    }
}

/* Compiles and installs the change, the area open; rolls back on failure. */
bool applyUpdate(UpdateContext &u, PRESReturnCode_t *resultCode, const char *method, VRAKWorker *worker) noexcept
{
    const char *className = PRESParticipant_getContentFilterTypeName(u.handle->participant, &u.ro->filterClass, worker);
    if (className == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Filter name");
        rollBack(u, nullptr, false, method);
        return false;
    }
    u.builtin = isBuiltinFilterClass(className);
    int32_t error = 0;
    // A null newExpression means the current one is compiled again with the new parameters.
    // Built-in classes get no previous data, which keeps the old handle usable if a later step
    // fails.
    void *compiled = compileWith(u, u.newExpression != nullptr ? u.newExpression : u.oldExpression, u.newBlock,
                                 u.newCount, u.builtin ? nullptr : u.oldHandle, &error);
    if (error != 0) {
        logCompileError(error, method);
        // A rejected expression is reported as the caller's bad parameter, unlike the other
        // failures here, which leave PRES_RETURN_ERROR in place. The record hasn't been touched
        // yet, so no compiled data is passed to rollBack.
        setGroupReason(resultCode, PRES_RETURN_BAD_PARAMETER);
        rollBack(u, nullptr, false, method);
        return false;
    }
    // Installed before the push because the flat property, its signatures and the policy given to
    // readers are all read from this area.
    if (u.newExpression != nullptr) u.rw->filterExpression = u.newExpression;
    u.rw->parameterBlock = u.newBlock;
    u.rw->parameterCount = u.newCount;
    u.rw->property.filterPolicy.handle = compiled;
    if (!pushToReaders(u)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "update content filtered group");
        rollBack(u, compiled, !u.builtin, method);
        return false;
    }
    const PRESContentFilteredTopicPolicy &policy = u.rw->property.filterPolicy;
    // The old data is finalized only now that the readers have been notified of the new policy.
    // For other classes it went into compile as previous, so finalizing it here would release
    // something the filter already took over.
    if (u.builtin && u.oldHandle != nullptr && policy.finalize != nullptr) {
        policy.finalize((int32_t)contextOfHandle(u.handle), policy.filterObject, u.oldHandle);
    }
    // The old expression is freed only if a new one replaced it, since a parameter-only change
    // still uses it. The parameter block is replaced in either case, even by null, so the old one
    // goes.
    if (u.newExpression != nullptr && u.oldExpression != nullptr) ORXOsapiHeap_freeString(u.oldExpression);
    if (u.oldBlock != nullptr) ORXOsapiHeap_freeStructureAligned(u.oldBlock);
    setGroupReason(resultCode, PRES_RETURN_OK);
    return true;
}

} // namespace

// Fills propertyOut from the topic's record, using a buffer from the participant's pool. After 1
// the caller must hand it to returnFilterProperty; after 0 no buffer is held and
// propertyOut->buffer is null, so returning it anyway does no harm.
int32_t PRESContentFilteredTopic_createFilterProperty(struct PRESParticipant *participant,
                                                      struct PRESContentFilterProperty *propertyOut,
                                                      const struct VRAKWeakReference *topicKey,
                                                      const struct PRESContentFilteredTopicRO *topicReadOnlyArea,
                                                      const struct PRESContentFilteredTopicRW *topicReadWriteArea,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESContentFilteredTopic_createFilterProperty";
    memset(propertyOut, 0, sizeof(*propertyOut));
    const PRESTopic *related = topicReadWriteArea->handle.relatedTopic;
    FlatWriter w = {propertyOut, 0, nullptr, nullptr};
    w.topicName = related == nullptr ? nullptr : PRESTopic_getTopicName(related, worker);
    w.typeName = related == nullptr ? nullptr : PRESTopic_getTypeName(related, worker);
    if (w.topicName == nullptr || w.typeName == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_GET_FAILURE_s, "topic name and type name");
        return 0;
    }
    // The pool's buffer size is the hard limit for all the strings together, and append checks
    // against it.
    propertyOut->maximum = VRAKFastBufferPool_getBufferSize(participant->contentFilterPropertyPool);
    propertyOut->buffer = static_cast<uint8_t *>(VRAKFastBufferPool_getBuffer(participant->contentFilterPropertyPool));
    if (propertyOut->buffer == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, PRES_LOG_GET_BUFFER_FAILURE_s, "content filter property");
        return 0;
    }
    if (appendAll(w, participant, topicKey, topicReadOnlyArea, topicReadWriteArea, worker)) return 1;
    PRESContentFilteredTopic_returnFilterProperty(participant, propertyOut);
    return 0;
}

void PRESContentFilteredTopic_returnFilterProperty(struct PRESParticipant *participant,
                                                   struct PRESContentFilterProperty *property) noexcept
{
    if (property->buffer != nullptr)
        VRAKFastBufferPool_returnBuffer(participant->contentFilterPropertyPool, property->buffer);
    // Clearing the property makes a second call harmless, because the null buffer is then skipped.
    // It also drops the string pointers, which point into the buffer just given back.
    memset(property, 0, sizeof(*property));
}

int32_t PRESContentFilteredTopic_associateReader(struct PRESContentFilteredTopic *handle,
                                                 struct PRESContentFilteredReader *reader, PRESReturnCode_t *resultCode,
                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESContentFilteredTopic_associateReader";
    setGroupReason(resultCode, PRES_RETURN_ERROR);
    if (handle == nullptr || reader == nullptr || reader->service == nullptr) return 0;
    PRESParticipant *participant = handle->participant;
    CursorPair cursors;
    if (!startCursors(participant, &cursors, METHOD, worker)) return 0;
    int32_t ok = 0;
    PRESContentFilterProperty property;
    // Zeroed up front because the cleanup at done returns the property on every path, including
    // those where no buffer was taken.
    memset(&property, 0, sizeof(property));
    PRESContentFilteredGroupKey key;
    memset(&key, 0, sizeof(key));
    const PRESContentFilteredTopicRO *ro = nullptr;
    PRESContentFilteredTopicRW *rw = openFilteredTopic(cursors.topics, &handle->self, METHOD);
    if (rw == nullptr) goto done;
    if (!keyAndReadOnly(cursors.topics, &key.topicName, &ro) ||
        !PRESContentFilteredTopic_createFilterProperty(participant, &property, &key.topicName, ro, rw, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, PRES_LOG_COPY_SEQUENCE_FAILURE_s,
                               "content filtered property data");
        // The failure paths close the topic's read-write area themselves; done is also reached
        // when that area was never opened, so it finishes only the cursors.
        VRAKCursor_finishReadWriteArea(cursors.topics);
        goto done;
    }
    key.topic = handle->self;
    key.reader = reader;
    if (!VRAKCursor_assertRecord(cursors.group, nullptr, nullptr, nullptr, &key, &reader->service)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, GROUP_TABLE);
        VRAKCursor_finishReadWriteArea(cursors.topics);
        goto done;
    }
    // Counted after the record has been asserted, so a failed assert leaves the topic's count as
    // it was.
    ++rw->numLocalEndpoint;
    // The signatures are computed from the filled property, so this has to come after
    // createFilterProperty and before the reader's service sees the property.
    PRESContentFilterProperty_computeSignatures(&property, &rw->property.filterPolicy);
    ok = reader->service->notifyOfContentFilterPolicyChange(reader->service->service, reader, 1,
                                                            &rw->property.filterPolicy, &property, worker);
    VRAKCursor_finishReadWriteArea(cursors.topics);
done:
    PRESContentFilteredTopic_returnFilterProperty(participant, &property);
    finishCursors(&cursors);
    return ok ? 1 : 0;
}

int32_t PRESContentFilteredTopic_disassociateReader(struct PRESParticipant *participant,
                                                    struct PRESContentFilteredReader *reader,
                                                    PRESReturnCode_t *resultCode, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESContentFilteredTopic_disassociateReader";
    setGroupReason(resultCode, PRES_RETURN_ERROR);
    CursorPair cursors;
    if (!startCursors(participant, &cursors, METHOD, worker)) return 0;
    int32_t ok = 1;
    (void)VRAKCursor_gotoTopFnc(cursors.group);
    // The reader is the last part of the key and its topic isn't known here, so the table is
    // scanned from the top instead of searched. At most one record is removed. A reader with no
    // record is not an error: the loop runs out and 1 is returned.
    while (VRAKCursor_gotoNextFnc(cursors.group)) {
        const PRESContentFilteredGroupKey *key =
            static_cast<const PRESContentFilteredGroupKey *>(VRAKCursor_getKeyFnc(cursors.group));
        const void *const *service = static_cast<const void *const *>(VRAKCursor_getReadOnlyAreaFnc(cursors.group));
        if (key == nullptr || service == nullptr || key->reader != reader || *service != reader->service) continue;
        // The topic is opened before the record is removed, so that the count can be lowered
        // together with the removal. If the topic can't be opened, the record stays and 0 is
        // returned.
        PRESContentFilteredTopicRW *rw = openFilteredTopic(cursors.topics, &key->topic, METHOD);
        if (rw == nullptr) {
            ok = 0;
            break;
        }
        int32_t alreadyRemoved = 0;
        // A record that was already removed is treated like one removed by this call, and the
        // topic's count is lowered in both cases.
        if (VRAKCursor_removeRecord(cursors.group, nullptr, &alreadyRemoved) || alreadyRemoved) {
            --rw->numLocalEndpoint;
        } else {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, GROUP_TABLE);
            ok = 0;
        }
        VRAKCursor_finishReadWriteArea(cursors.topics);
        break;
    }
    finishCursors(&cursors);
    return ok;
}

// Looks first for a filtered topic called name, then for filtered topics whose related topic is
// called name. If "HotTemp" filters "Temp" and has a reader, "HotTemp" finds it with the flag at
// 0, and "Temp" finds it through the scan with the flag at 1. Null means that no reader was found
// or a cursor could not be started.
struct PRESContentFilteredReader *PRESContentFilteredTopic_lookupDataReader(struct PRESParticipant *participant,
                                                                            const char *name,
                                                                            int32_t *isRelatedTopicOut,
                                                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESContentFilteredTopic_lookupDataReader";
    if (isRelatedTopicOut != nullptr) *isRelatedTopicOut = 0;
    VRAKWeakReference nameRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Names are compared as references into the participant's string table. If the lookup of the
    // name there fails, the search ends before a cursor is started.
    if (name == nullptr || !PRESParticipant_lookupStringWeakReference(participant, nullptr, &nameRef, name, worker)) {
        return nullptr;
    }
    VRAKCursor *topics =
        PRESParticipant_startCursor(participant->contentFilteredTopicCursor, FILTERED_TOPIC_TABLE, 0, METHOD, worker);
    if (topics == nullptr) return nullptr;
    VRAKCursor *group =
        PRESParticipant_startCursor(participant->contentFilteredGroupCursor, GROUP_TABLE, 0, METHOD, worker);
    if (group == nullptr) {
        VRAKCursor_finish(topics);
        return nullptr;
    }
    PRESContentFilteredReader *reader = nullptr;
    PRESContentFilteredGroupKey search;
    memset(&search, 0, sizeof(search));
    const PRESContentFilteredGroupKey *found = nullptr;
    if (VRAKCursor_gotoKeyEqual(topics, nullptr, &nameRef) &&
        VRAKCursor_getWeakReference(topics, nullptr, &search.topic)) {
        search.topicName = nameRef;
        found = firstOfTopic(group, &search);
    }
    if (found != nullptr) {
        reader = found->reader;
    } else {
        (void)VRAKCursor_gotoTopFnc(topics);
        // Also reached when a filtered topic of that name exists but has no readers. Topics
        // without readers are passed over, so the scan stops at the first related topic match that
        // has one.
        while (reader == nullptr && VRAKCursor_gotoNextFnc(topics)) {
            const VRAKWeakReference *key = static_cast<const VRAKWeakReference *>(VRAKCursor_getKeyFnc(topics));
            const PRESContentFilteredTopicRO *ro =
                static_cast<const PRESContentFilteredTopicRO *>(VRAKCursor_getReadOnlyAreaFnc(topics));
            if (key == nullptr || ro == nullptr || ro->relatedTopic == nullptr) continue;
            const char *related = PRESTopic_getTopicName(ro->relatedTopic, worker);
            if (related == nullptr || strcmp(related, name) != 0) continue;
            search.topicName = *key;
            if (!VRAKCursor_getWeakReference(topics, nullptr, &search.topic)) continue;
            found = firstOfTopic(group, &search);
            if (found == nullptr) continue;
            reader = found->reader;
            if (isRelatedTopicOut != nullptr) *isRelatedTopicOut = 1;
        }
    }
    VRAKCursor_finish(group);
    VRAKCursor_finish(topics);
    return reader;
}

int32_t PRESContentFilteredTopic_updateContentFilteredGroup(struct PRESContentFilteredTopic *handle,
                                                            struct VRAKCursor *groupCursor,
                                                            const struct PRESContentFilteredGroupKey *groupSearchKey,
                                                            const struct VRAKWeakReference *topicKey,
                                                            const struct PRESContentFilteredTopicRO *topicReadOnlyArea,
                                                            struct PRESContentFilteredTopicRW *topicReadWriteArea,
                                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESContentFilteredTopic_updateContentFilteredGroup";
    const PRESContentFilteredGroupKey *key = firstOfTopic(groupCursor, groupSearchKey);
    // With no readers there is nothing to tell, and success is returned without taking a pool
    // buffer.
    if (key == nullptr) return 1;
    PRESContentFilterProperty property;
    // This is the only step that makes the function return 0, and it comes before the first
    // notification. Callers may therefore take 0 to mean that no reader has seen the new data.
    if (!PRESContentFilteredTopic_createFilterProperty(handle->participant, &property, topicKey, topicReadOnlyArea,
                                                       topicReadWriteArea, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, PRES_LOG_COPY_SEQUENCE_FAILURE_s,
                               "content filtered property data");
        return 0;
    }
    PRESContentFilteredTopicPolicy &policy = topicReadWriteArea->property.filterPolicy;
    PRESContentFilterProperty_computeSignatures(&property, &policy);
    // One flat property serves all the topic's readers, and the cursor already stands on the
    // first. The walk ends at the first record of another topic, which is enough because the key
    // order keeps a topic's readers together.
    do {
        const PRESContentFilteredReaderService *const *service =
            static_cast<const PRESContentFilteredReaderService *const *>(VRAKCursor_getReadOnlyAreaFnc(groupCursor));
        if (service != nullptr && *service != nullptr &&
            !(*service)->notifyOfContentFilterPolicyChange((*service)->service, key->reader, 1, &policy, &property,
                                                           worker)) {
            // A reader that refuses the change is only logged, so the others still get it and the
            // update isn't rolled back.
            PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, METHOD, ORX_LOG_ANY_FAILURE_s,
                                   "failed to update reader's filter parameters");
        }
        if (!VRAKCursor_gotoNextFnc(groupCursor)) break;
        key = static_cast<const PRESContentFilteredGroupKey *>(VRAKCursor_getKeyFnc(groupCursor));
    } while (key != nullptr && VRAKWeakReference_compare(&key->topic, &groupSearchKey->topic) == 0);
    PRESContentFilteredTopic_returnFilterProperty(handle->participant, &property);
    return 1;
}

// Takes ownership of expression and parameterBlock on every path: they end up in the topic's
// record or are freed, so the caller must not touch them after the call, even when it returns 0.
// Both must come from the heap calls that match the frees used here. A null expression keeps the
// current one.
int32_t PRESContentFilteredTopic_updateFilterExpression(struct PRESContentFilteredTopic *handle,
                                                        PRESReturnCode_t *resultCode, char *expression,
                                                        void *parameterBlock, int32_t parameterCount,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESContentFilteredTopic_updateFilterExpression";
    setGroupReason(resultCode, PRES_RETURN_ERROR);
    UpdateContext u;
    memset(&u, 0, sizeof(u));
    u.handle = handle;
    u.newExpression = expression;
    u.newBlock = parameterBlock;
    u.newCount = parameterCount;
    u.worker = worker;
    bool ok = false;
    // The cursors are started last in this condition, so a failure in any part leaves none to
    // finish and only the new strings to free.
    if (handle == nullptr || parameterCount < 0 ||
        (u.plugin = PRESParticipant_getTypePluginFromTopic(handle->participant, handle->relatedTopic, worker)) ==
            nullptr ||
        !startCursors(handle->participant, &u.cursors, METHOD, worker)) {
        if (expression != nullptr) ORXOsapiHeap_freeString(expression);
        if (parameterBlock != nullptr) ORXOsapiHeap_freeStructureAligned(parameterBlock);
        return 0;
    }
    u.rw = openFilteredTopic(u.cursors.topics, &handle->self, METHOD);
    if (u.rw == nullptr || !keyAndReadOnly(u.cursors.topics, &u.key, &u.ro)) {
        if (u.rw != nullptr) VRAKCursor_finishReadWriteArea(u.cursors.topics);
        if (expression != nullptr) ORXOsapiHeap_freeString(expression);
        if (parameterBlock != nullptr) ORXOsapiHeap_freeStructureAligned(parameterBlock);
        finishCursors(&u.cursors);
        return 0;
    }
    u.oldExpression = u.rw->filterExpression;
    u.oldBlock = u.rw->parameterBlock;
    u.oldCount = u.rw->parameterCount;
    u.oldHandle = u.rw->property.filterPolicy.handle;
    // An unchanged expression with unchanged parameters is a success that does no work: the new
    // copies are freed, nothing is compiled and no reader is notified. If the topic has no
    // expression yet, any non-null one counts as a change.
    const bool sameExpression =
        expression == nullptr || (u.oldExpression != nullptr && strcmp(expression, u.oldExpression) == 0);
    if (sameExpression && sameParameters(static_cast<const char *const *>(parameterBlock), parameterCount,
                                         static_cast<const char *const *>(u.oldBlock), u.oldCount)) {
        if (expression != nullptr) ORXOsapiHeap_freeString(expression);
        if (parameterBlock != nullptr) ORXOsapiHeap_freeStructureAligned(parameterBlock);
        setGroupReason(resultCode, PRES_RETURN_OK);
        ok = true;
    } else {
        ok = applyUpdate(u, resultCode, METHOD, worker);
    }
    // applyUpdate leaves the area open on success and on failure alike, so it is closed here once,
    // before the cursors are finished.
    VRAKCursor_finishReadWriteArea(u.cursors.topics);
    finishCursors(&u.cursors);
    return ok ? 1 : 0;
}

int32_t PRESContentFilteredTopic_updateFilterParameters(struct PRESContentFilteredTopic *handle,
                                                        PRESReturnCode_t *resultCode, void *parameterBlock,
                                                        int32_t parameterCount, struct VRAKWorker *worker) noexcept
{
    // The null expression makes this a parameter-only change, with the same ownership of
    // parameterBlock and the same rollback as a full update.
    return PRESContentFilteredTopic_updateFilterExpression(handle, resultCode, nullptr, parameterBlock, parameterCount,
                                                           worker);
}

// Orders by topic name reference, then topic, then reader address. firstOfTopic and the walk in
// updateContentFilteredGroup depend on this: the reader must stay the last part and null must sort
// lowest.
int PRESParticipant_compareContentFilteredGroupKey(const void *a, const void *b) noexcept
{
    const PRESContentFilteredGroupKey *x = static_cast<const PRESContentFilteredGroupKey *>(a);
    const PRESContentFilteredGroupKey *y = static_cast<const PRESContentFilteredGroupKey *>(b);
    int c = VRAKWeakReference_compare(&x->topicName, &y->topicName);
    if (c == 0) c = VRAKWeakReference_compare(&x->topic, &y->topic);
    if (c != 0) return c;
    // Compared as unsigned integers and turned into -1, 0 or 1, because the difference of two
    // addresses may not fit in an int.
    const uintptr_t p = reinterpret_cast<uintptr_t>(x->reader), q = reinterpret_cast<uintptr_t>(y->reader);
    return p < q ? -1 : (p > q ? 1 : 0);
}

// The area holds a pointer to the service, not the service itself, hence the extra dereference. A
// null area is printed as a null pointer and a null description as an empty string.
void PRESParticipant_printContentFilteredGroupRO(const void *area, const char *description, int32_t indent) noexcept
{
    const void *const *service = static_cast<const void *const *>(area);
    VRAKString_printIndent(indent);
    ORXLog_plainText("%s: %p\n", description == nullptr ? "" : description, service == nullptr ? nullptr : *service);
}
