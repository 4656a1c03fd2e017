/* Content-filtered topics; see ContentFilteredTopic.h.
 *
 * Record: key = the name's weak reference in the string table; read-only
 * area PRESContentFilteredTopicRO; read-write area
 * PRESContentFilteredTopicRW followed by the API layer's user object. The
 * record's exclusive area is the participant exclusive area, so that
 * PRESParticipant_lockAllTopics holds every record still.
 *
 * Lifecycle: create (endpoint count on the related topic, class reference,
 * expression copy, name reference, record, compile) -> lookups and
 * accessors -> destroy (record removed, then the name, the count and the
 * class reference given back and the compiled filter finalized) -> the
 * table's purge runs the clean-up hook, which frees the expression and the
 * parameter block and finalizes the user object.
 */
#include "pres/participant/ContentFilteredTopic.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/StringTable.h"
#include "pres/participant/Topic.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

// Creates, finds, reads, iterates, destroys and prints content-filtered topic records of a
// participant. Creation gathers its inputs and what it has taken in one CreateContext, so that a
// single failure label can undo any stage; once the record is filled, the expression and parameter
// block belong to it. The accessors go through openTopic and closeTopic, which find the record by
// the weak reference stored in the handle, and they copy what they need before closing. The handle
// given to callers lies inside the record's read-write area, so it lives no longer than the
// record. Destruction copies the references and the policy out before removing the record and uses
// those copies afterwards.
const char CFT_TABLE[] = "contentFilteredTopic";

// Callers may pass no result code. Several functions set PRES_RETURN_ERROR through this first, so
// that every early return already reports a failure and only the success path has to change it.
void setTopicReason(PRESReturnCode_t *resultCode, PRESReturnCode_t value) noexcept
{
    if (resultCode != nullptr) *resultCode = value;
}

// This function and the two after it fill the default property. Creation replaces them with the
// functions of the looked-up filter class before the record is filled.
int32_t defaultPassEverySample(int32_t, void *, void *, const void *, const void *) noexcept { return 1; }
int32_t defaultNoFilterInfo(int32_t, void *, void *) noexcept { return 0; }
void defaultFinalizeNothing(int32_t, void *, void *) noexcept {}

/* The low 32 bits of the handle's address: the context of the class's
 * functions for this topic. */
uint32_t contextOf(const PRESContentFilteredTopic *handle) noexcept
{
    // The value depends on the address alone, so compile and finalize get the same context for one
    // topic. A handle at 0x7F1234567890 gives 0x34567890.
    return (uint32_t)(reinterpret_cast<uintptr_t>(handle) & 0xFFFFFFFFu);
}

/* What creation has taken so far, undone in reverse order on failure. */
struct CreateContext {
    // The whole struct is zeroed before use, so an unset pointer or flag means that the step has
    // not happened and there is nothing to undo.
    PRESParticipant *participant;
    PRESTopic *relatedTopic;
    const char *name;
    const char *className;
    // Taken from the related topic; its type code and user data go to the class's compile
    // function.
    const PRESTypePlugin *plugin;
    PRESContentFilteredTopicProperty property;
    PRESContentFilterType filterClass;
    // Kept in the record's read-only area, from where destruction reads it to give the class
    // reference back.
    VRAKWeakReference classRef;
    VRAKWeakReference nameRef;
    char *expression;
    // Comes from the caller and is not copied, unlike the expression.
    void *parameterBlock;
    int32_t parameterCount;
    // Each of these flags is set only after its step has succeeded, so a failed step is never
    // given back.
    bool endpointCounted;
    bool classReferenced;
    bool nameReferenced;
    bool recordOwnsCopies; /* the record's clean-up hook frees expression and block */
    // Finished at creation's failure label before undoCreate runs; undoCreate itself does not
    // touch it.
    VRAKCursor *cursor;
    VRAKWorker *worker;
};

// Works from any stage of creation, because each step is guarded by its own flag or pointer. The
// results of the give-backs are ignored: creation has failed already and its reason is settled by
// the caller.
void undoCreate(CreateContext &c) noexcept
{
    // Once the record owns them, the clean-up hook frees the expression and the block. Freeing
    // them here as well would be a double free.
    if (!c.recordOwnsCopies) {
        if (c.expression != nullptr) ORXOsapiHeap_freeString(c.expression);
        if (c.parameterBlock != nullptr) ORXOsapiHeap_freeStructureAligned(c.parameterBlock);
    }
    if (c.nameReferenced) (void)PRESParticipant_removeStringWeakReference(c.participant, &c.nameRef, c.worker);
    if (c.classReferenced) {
        (void)PRESParticipant_updateReferenceCountContentFilterType(c.participant, &c.classRef, -1, c.worker);
    }
    // Balances the +1 that creation applied to the same related topic.
    if (c.endpointCounted) {
        (void)PRESParticipant_changeLocalEndpointCountInLocalTopic(c.participant, &c.relatedTopic->localTopicWR, -1,
                                                                   c.worker);
    }
}

/* The class, with a reference, and the property's functions taken from
 * it; the expression copied. */
bool takeClassAndExpression(CreateContext &c, const char *expression, const char *method) noexcept
{
    // The argument 1 takes a reference on the class along with the lookup. It is balanced by a -1
    // in undoCreate or, for a topic that was created, in the destroy function.
    if (!PRESParticipant_lookupContentFilterType(c.participant, c.className, &c.filterClass, &c.classRef, 1,
                                                 c.worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, PRES_LOG_PARTICIPANT_CONTENTFILTERTYPE_NOT_REGISTERED_s,
                               c.className);
        return false;
    }
    // Set before the expression is allocated, so that an allocation failure still gives the class
    // reference back.
    c.classReferenced = true;
    // These assignments overwrite whatever the caller's property or the default property held: the
    // functions always come from the class that was named.
    c.property.compile = c.filterClass.compile;
    c.property.evaluate = c.filterClass.evaluate;
    c.property.evaluateOnSerialized = c.filterClass.evaluateOnSerialized;
    c.property.getFilterInfo = c.filterClass.getFilterInfo;
    c.property.finalize = c.filterClass.finalize;
    c.property.filterObject = c.filterClass.filterObject;
    // A null expression becomes an empty string, so the record never starts with a null
    // expression. For "x > 5" the length is 5 and the terminator goes to index 5.
    const size_t length = expression == nullptr ? 0 : strlen(expression);
    if (!ORXOsapiHeap_allocateString(&c.expression, length)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "allocate filter expression");
        return false;
    }
    // The copy is skipped for length 0, where the source may be null; memcpy must not get a null
    // pointer even for zero bytes.
    if (length > 0) memcpy(c.expression, expression, length);
    c.expression[length] = '\0';
    return true;
}

/* Asserts the record; a new read-write area comes back open, or null with
 * the result code. */
PRESContentFilteredTopicRW *assertTopicRecord(CreateContext &c, VRAKWeakReference *self, PRESReturnCode_t *reason,
                                              const char *method) noexcept
{
    PRESContentFilteredTopicRO ro;
    // Clears padding as well as fields, so the area handed to the table has no indeterminate
    // bytes.
    memset(&ro, 0, sizeof(ro));
    ro.filterObject = c.filterClass.filterObject;
    ro.filterClass = c.classRef;
    ro.relatedTopic = c.relatedTopic;
    int32_t alreadyExists = 0;
    int32_t fail = 0;
    PRESContentFilteredTopicRW *rw = static_cast<PRESContentFilteredTopicRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        c.cursor, &fail, &alreadyExists, self, &c.nameRef, &ro, c.participant->exclusiveArea));
    *reason = PRES_RETURN_ALREADY_EXISTS;
    // A conflict is an expected outcome of a name clash, so it is logged as a warning and reported
    // as PRES_RETURN_ALREADY_EXISTS, the reason set just above. Any other null result is an error
    // and becomes PRES_RETURN_OUT_OF_RESOURCES.
    if (rw == nullptr && fail == VRAK_CURSOR_FAIL_REASON_RECORD_CONFLICT) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, method, PRES_LOG_PARTICIPANT_NAME_NOT_UNIQUE_s, c.name);
        return nullptr;
    }
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_ASSERT_FAILURE_s, c.name);
        *reason = PRES_RETURN_OUT_OF_RESOURCES;
        return nullptr;
    }
    // Here the area returned is that of the existing record. It must be closed and left unchanged,
    // since filling it would overwrite a topic that is in use.
    if (alreadyExists) {
        VRAKCursor_finishReadWriteArea(c.cursor);
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, method, PRES_LOG_PARTICIPANT_NAME_ALREADY_EXISTS_ss,
                               "ContentFilteredTopic", c.name);
        return nullptr;
    }
    *reason = PRES_RETURN_OK;
    return rw;
}

// Finds the API layer's object behind the fixed part of the area. It returns null when no user
// object size is configured or the layout cannot be computed, and the clean-up hook then skips the
// object's finalization.
void *filteredTopicUserObject(const PRESParticipant *participant, PRESContentFilteredTopicRW *rw) noexcept
{
    const PRESParticipantProperty &p = participant->property;
    int32_t total = 0, offset = 0, alignment = 0;
    if (p.contentFilteredTopicUserObjectSize <= 0 ||
        !PRESParticipant_computeAreaSize(&total, &offset, &alignment, (int32_t)sizeof(PRESContentFilteredTopicRW),
                                         p.contentFilteredTopicUserObjectSize,
                                         p.contentFilteredTopicUserObjectAlignment)) {
        return nullptr;
    }
    // The offset is counted in bytes from the start of the area, hence the cast to char pointer
    // before the addition.
    return reinterpret_cast<char *>(rw) + offset;
}

/* Fills the new area and compiles; the area is closed on exit. The record
 * owns the copies from here on. */
PRESReturnCode_t fillAndCompile(CreateContext &c, PRESContentFilteredTopicRW *rw, const VRAKWeakReference *self,
                                const char *method) noexcept
{
    // Clears only the fixed part; the user object that follows it is not touched.
    memset(rw, 0, sizeof(*rw));
    rw->handle.relatedTopic = c.relatedTopic;
    rw->handle.participant = c.participant;
    // The weak reference by which openTopic later finds this record again from the handle alone.
    rw->handle.self = *self;
    rw->handle.userObject = filteredTopicUserObject(c.participant, rw);
    rw->topic = &rw->handle;
    rw->filterExpression = c.expression;
    rw->parameterBlock = c.parameterBlock;
    rw->parameterCount = c.parameterCount;
    rw->property = c.property;
    // Set before compiling, because a compile error removes the record and its clean-up hook then
    // frees both copies. With the flag still false, undoCreate would free them a second time.
    c.recordOwnsCopies = true;
    PRESContentFilteredTopicPolicy &policy = rw->property.filterPolicy;
    const uint32_t context = contextOf(&rw->handle);
    int32_t error = 0;
    // The compiled filter is kept in the policy, and success is judged by error alone, not by the
    // returned handle. The related topic's type code is passed so that the expression can be
    // compiled against its type.
    policy.handle = rw->property.compile((int32_t)context, rw->property.filterObject, rw->filterExpression,
                                         static_cast<const char **>(rw->parameterBlock), rw->parameterCount,
                                         c.plugin->typeCode, c.plugin->userData, nullptr, &error);
    policy.context = context;
    // The policy repeats the class's functions and filter object, so that it can be used by
    // itself: destruction copies just the policy and finalizes the filter from that copy.
    policy.evaluate = c.filterClass.evaluate;
    policy.evaluateOnSerialized = c.filterClass.evaluateOnSerialized;
    policy.getFilterInfo = c.filterClass.getFilterInfo;
    policy.finalize = c.filterClass.finalize;
    policy.filterObject = c.filterClass.filterObject;
    policy.registrationFlag = c.filterClass.registrationFlag;
    policy.isSyncFilter = c.filterClass.isSyncFilter;
    // Marks that there is a compiled filter to use. Destruction calls finalize only while this is
    // set.
    policy.doFilter = 1;
    rw->numLocalEndpoint = 0;
    // Closes the area but keeps the cursor on the record, so that the removal below acts on the
    // same record.
    VRAKCursor_finishReadWriteArea(c.cursor);
    if (error == 0) return PRES_RETURN_OK;
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, PRES_LOG_PARTICIPANT_CFT_COMPILE_ERROR_d, error);
    policy.doFilter = 0;
    if (!VRAKCursor_removeRecord(c.cursor, nullptr, nullptr)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, CFT_TABLE);
    }
    // Tells a rejected expression or parameter list apart from the other failures of creation.
    return PRES_RETURN_BAD_PARAMETER;
}

/* Starts the cursor and opens the record of handle; null (logged) when
 * gone. lockTable as for PRESParticipant_startCursor. */
VRAKCursor *openTopic(PRESContentFilteredTopic *handle, PRESContentFilteredTopicRW **rw, int32_t lockTable,
                      const char *method, VRAKWorker *worker) noexcept
{
    // A null handle is refused silently; the failures further down are logged.
    if (handle == nullptr) return nullptr;
    VRAKCursor *cursor = PRESParticipant_startCursor(handle->participant->contentFilteredTopicCursor, CFT_TABLE,
                                                     lockTable, method, worker);
    if (cursor == nullptr) return nullptr;
    // Goes by weak reference instead of trusting the handle's address, so a record that has been
    // removed is reported as an invalid topic.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &handle->self)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, PRES_LOG_PARTICIPANT_INVALID_CONTENTFILTEREDTOPIC);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    *rw = static_cast<PRESContentFilteredTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (*rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, CFT_TABLE);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    // On success the cursor is started and the area is open, and the caller must end both with
    // closeTopic. On every failure path the cursor has been finished here, so the caller has
    // nothing to close.
    return cursor;
}

// The area is closed before the cursor that holds it is finished.
void closeTopic(VRAKCursor *cursor) noexcept
{
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
}

// Compares as integers, because ordering pointers to unrelated objects with < is unspecified in
// C++. It returns a sign, not the difference: addresses 0x100000000 apart would give 0 when
// narrowed to a 32-bit int.
int compareAddress(const void *a, const void *b) noexcept
{
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

// Fills the property that creation uses when the caller passes none, and returns its argument so
// that the call can be used in an expression. Fields not set here are zero, so doFilter starts at
// 0 and no compiled filter is assumed.
struct PRESContentFilteredTopicProperty *
PRESParticipant_getDefaultContentFilteredTopicProperty(struct PRESContentFilteredTopicProperty *property) noexcept
{
    memset(property, 0, sizeof(*property));
    property->compile = PRESContentFilterSQLCompile;
    property->evaluate = defaultPassEverySample;
    property->evaluateOnSerialized = defaultPassEverySample;
    property->getFilterInfo = defaultNoFilterInfo;
    property->finalize = defaultFinalizeNothing;
    const VRAKWeakReference empty = VRAK_WEAK_REFERENCE_INITIALIZER;
    property->filterPolicy.filterClass = empty;
    property->filterPolicy.registrationFlag = 1;
    return property;
}

// Runs in a fixed order: related topic's plugin and count, class and expression, table cursor,
// name reference, record, compile. The name reference has to precede the record because it is the
// record's key. A null filterClassName selects the default class, and a null property the default
// property.
struct PRESContentFilteredTopic *PRESParticipant_createContentFilteredTopic(
    struct PRESParticipant *participant, PRESReturnCode_t *resultCode, const char *name, struct PRESTopic *relatedTopic,
    const char *expression, void *parameterBlock, int32_t parameterCount, const char *filterClassName,
    const struct PRESContentFilteredTopicProperty *property, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_createContentFilteredTopic";
    setTopicReason(resultCode, PRES_RETURN_ERROR);
    CreateContext c;
    // Must come before the first jump to the failure label, since undoCreate decides by these
    // flags and pointers.
    memset(&c, 0, sizeof(c));
    c.participant = participant;
    c.relatedTopic = relatedTopic;
    c.name = name;
    c.className = filterClassName == nullptr ? PRES_CONTENT_FILTER_TYPE_DEFAULT_NAME : filterClassName;
    // From here on the block belongs to creation. Every later failure, even a null name, ends with
    // it being freed by undoCreate or by the record's clean-up hook, so the caller must not free
    // it or use it again.
    c.parameterBlock = parameterBlock;
    c.parameterCount = parameterCount;
    c.worker = worker;
    // These variables are declared before the first goto because C++ does not allow a jump past an
    // initialization into its scope.
    PRESContentFilteredTopicRW *rw = nullptr;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    VRAKWeakReference self = VRAK_WEAK_REFERENCE_INITIALIZER;
    // A count of 0 is accepted, so a filter without parameters can be created; only a negative
    // count is refused.
    if (name == nullptr || relatedTopic == nullptr || parameterCount < 0) goto failed;
    c.plugin = PRESParticipant_getTypePluginFromTopic(participant, relatedTopic, worker);
    if (c.plugin == nullptr) goto failed;
    if (property != nullptr) {
        // A copy, so the caller's property is not changed when the class's functions are written
        // into it.
        c.property = *property;
    } else {
        (void)PRESParticipant_getDefaultContentFilteredTopicProperty(&c.property);
    }
    if (!PRESParticipant_changeLocalEndpointCountInLocalTopic(participant, &relatedTopic->localTopicWR, 1, worker)) {
        goto failed;
    }
    c.endpointCounted = true;
    if (!takeClassAndExpression(c, expression, METHOD)) goto failed;
    // Locks the table, unlike the read accessors, and keeps it locked through the assertion and
    // the compile until the cursor is finished.
    c.cursor = PRESParticipant_startCursor(participant->contentFilteredTopicCursor, CFT_TABLE, 1, METHOD, worker);
    if (c.cursor == nullptr) goto failed;
    if (!PRESParticipant_addStringWeakReference(participant, resultCode, &c.nameRef, name, worker)) goto failed;
    c.nameReferenced = true;
    rw = assertTopicRecord(c, &self, &reason, METHOD);
    if (rw == nullptr) goto failed;
    reason = fillAndCompile(c, rw, &self, METHOD);
    if (reason != PRES_RETURN_OK) goto failed;
    VRAKCursor_finish(c.cursor);
    setTopicReason(resultCode, PRES_RETURN_OK);
    // The handle points into the record, not to a separate allocation, so it is given up through
    // the destroy function and never freed directly.
    return &rw->handle;
failed:
    // Covers failures before and after the cursor was started. It is finished first, so undoCreate
    // runs without an open cursor on this table.
    if (c.cursor != nullptr) VRAKCursor_finish(c.cursor);
    undoCreate(c);
    setTopicReason(resultCode, reason);
    return nullptr;
}

// Expects the cursor on the topic's record with readWriteArea open, and leaves closing both to the
// caller. It returns 1 when the record is gone afterwards, whether this call removed it or it had
// been removed already.
int32_t PRESParticipant_destroyOneContentFilteredTopicWithCursor(struct PRESParticipant *participant,
                                                                 PRESReturnCode_t *resultCode,
                                                                 struct VRAKCursor *cursor,
                                                                 struct PRESContentFilteredTopicRW *readWriteArea,
                                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_destroyOneContentFilteredTopicWithCursor";
    setTopicReason(resultCode, PRES_RETURN_ERROR);
    PRESContentFilteredTopicRW *rw = readWriteArea;
    // While endpoints are counted on the topic nothing is changed: the record, the references and
    // the compiled filter stay as they were, and the caller can try again after the endpoints are
    // gone.
    if (rw->numLocalEndpoint != 0) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, METHOD,
                               PRES_LOG_PARTICIPANT_HAS_ENDPOINTS_ON_CONTENTFILTEREDTOPIC_d, rw->numLocalEndpoint);
        setTopicReason(resultCode, PRES_RETURN_ENTITY_NOT_EMPTY);
        return 0;
    }
    const VRAKWeakReference *key = static_cast<const VRAKWeakReference *>(VRAKCursor_getKeyFnc(cursor));
    const PRESContentFilteredTopicRO *ro =
        static_cast<const PRESContentFilteredTopicRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (key == nullptr || ro == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD,
                               key == nullptr ? VRAK_LOG_CURSOR_GET_KEY_FAILURE_s
                                              : VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                               CFT_TABLE);
        return 0;
    }
    // Everything needed after the removal is copied now. The clean-up hook zeroes the handle and
    // frees the expression and the block, so the record must not be read once it has been removed.
    const VRAKWeakReference nameRef = *key;
    const VRAKWeakReference classRef = ro->filterClass;
    const VRAKWeakReference topicRef = rw->handle.relatedTopic->localTopicWR;
    const PRESContentFilteredTopicPolicy policy = rw->property.filterPolicy;
    // Same address and therefore the same context as at compile time, as long as it is taken from
    // this very handle.
    const uint32_t context = contextOf(&rw->handle);
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved) && !alreadyRemoved) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, CFT_TABLE);
        return 0;
    }
    // The references and the compiled filter are left alone in this case, so they are given back
    // only by the call that really removed the record.
    if (alreadyRemoved) {
        setTopicReason(resultCode, PRES_RETURN_OK);
        return 1;
    }
    // The destroy counts as done once the record is removed; the results of the give-backs below
    // are ignored and cannot turn it into a failure.
    setTopicReason(resultCode, PRES_RETURN_OK);
    (void)PRESParticipant_removeStringWeakReference(participant, &nameRef, worker);
    (void)PRESParticipant_changeLocalEndpointCountInLocalTopic(participant, &topicRef, -1, worker);
    (void)PRESParticipant_updateReferenceCountContentFilterType(participant, &classRef, -1, worker);
    // Uses the copied policy, with the same context and filter object that compile was given. A
    // topic whose doFilter is 0 has nothing to finalize.
    if (policy.finalize != nullptr && policy.doFilter) {
        policy.finalize((int32_t)context, policy.filterObject, policy.handle);
    }
    return 1;
}

int32_t PRESParticipant_destroyContentFilteredTopic(struct PRESParticipant *participant, PRESReturnCode_t *resultCode,
                                                    struct PRESContentFilteredTopic *handle,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_destroyContentFilteredTopic";
    setTopicReason(resultCode, PRES_RETURN_ERROR);
    PRESContentFilteredTopicRW *rw = nullptr;
    // A handle of another participant is refused, with the result code left at PRES_RETURN_ERROR.
    // Otherwise the references would be given back to the wrong participant's tables.
    if (handle == nullptr || handle->participant != participant) return 0;
    VRAKCursor *cursor = openTopic(handle, &rw, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    const int32_t ok =
        PRESParticipant_destroyOneContentFilteredTopicWithCursor(participant, resultCode, cursor, rw, worker);
    // Needed on both outcomes, because the function above never closes the area or the cursor.
    closeTopic(cursor);
    return ok;
}

// Works in two steps: the name is turned into its weak reference in the string table, and that
// reference is the key into the topic table. A name without such a reference cannot belong to a
// topic, so the result is null without opening the table. No count is taken for the returned
// handle.
struct PRESContentFilteredTopic *PRESParticipant_lookupContentFilteredTopic(struct PRESParticipant *participant,
                                                                            const char *name,
                                                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_lookupContentFilteredTopic";
    VRAKWeakReference nameRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (name == nullptr || !PRESParticipant_lookupStringWeakReference(participant, nullptr, &nameRef, name, worker)) {
        return nullptr;
    }
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->contentFilteredTopicCursor, CFT_TABLE, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    PRESContentFilteredTopic *handle = nullptr;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &nameRef)) {
        // The area is opened only to learn the handle's address and is closed again at once.
        PRESContentFilteredTopicRW *rw =
            static_cast<PRESContentFilteredTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw != nullptr) {
            handle = &rw->handle;
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return handle;
}

// Returns the record's own string, not a copy. The caller must not free it and must not keep it
// beyond the life of the topic or a change of its expression.
const char *PRESContentFilteredTopic_getFilterExpression(struct PRESContentFilteredTopic *handle,
                                                         struct VRAKWorker *worker) noexcept
{
    PRESContentFilteredTopicRW *rw = nullptr;
    VRAKCursor *cursor = openTopic(handle, &rw, 0, "PRESContentFilteredTopic_getFilterExpression", worker);
    if (cursor == nullptr) return nullptr;
    const char *expression = rw->filterExpression;
    closeTopic(cursor);
    return expression;
}

// Returns the record's own parameter block, not a copy. A topic without a block gives null with
// PRES_RETURN_OK, so the result code, not the pointer, tells success.
const char **PRESContentFilteredTopic_getFilterParameters(struct PRESContentFilteredTopic *handle, int32_t *countOut,
                                                          PRESReturnCode_t *resultCode,
                                                          struct VRAKWorker *worker) noexcept
{
    setTopicReason(resultCode, PRES_RETURN_ERROR);
    PRESContentFilteredTopicRW *rw = nullptr;
    VRAKCursor *cursor = openTopic(handle, &rw, 0, "PRESContentFilteredTopic_getFilterParameters", worker);
    if (cursor == nullptr) return nullptr;
    const char **parameters = static_cast<const char **>(rw->parameterBlock);
    // Written only on success; on failure the caller's count keeps its old value.
    if (countOut != nullptr) *countOut = rw->parameterCount;
    closeTopic(cursor);
    setTopicReason(resultCode, PRES_RETURN_OK);
    return parameters;
}

const char *PRESContentFilteredTopic_getTopicName(struct PRESContentFilteredTopic *handle,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESContentFilteredTopic_getTopicName";
    PRESContentFilteredTopicRW *rw = nullptr;
    VRAKCursor *cursor = openTopic(handle, &rw, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    const VRAKWeakReference *key = static_cast<const VRAKWeakReference *>(VRAKCursor_getKeyFnc(cursor));
    VRAKWeakReference nameRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Copied while the record is open, because the string is looked up after the record has been
    // closed. The null check is repeated below so that one closeTopic serves both cases.
    if (key != nullptr) nameRef = *key;
    closeTopic(cursor);
    if (key == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, CFT_TABLE);
        return nullptr;
    }
    return PRESParticipant_getStringFromStringWeakReference(handle->participant, &nameRef, worker);
}

const char *PRESContentFilteredTopic_getFilterName(struct PRESContentFilteredTopic *handle,
                                                   struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESContentFilteredTopic_getFilterName";
    PRESContentFilteredTopicRW *rw = nullptr;
    VRAKCursor *cursor = openTopic(handle, &rw, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    const PRESContentFilteredTopicRO *ro =
        static_cast<const PRESContentFilteredTopicRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    VRAKWeakReference classRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    // As with the topic name, the reference is copied out first and the class's name is looked up
    // after closing.
    if (ro != nullptr) classRef = ro->filterClass;
    closeTopic(cursor);
    if (ro == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, CFT_TABLE);
        return nullptr;
    }
    return PRESParticipant_getContentFilterTypeName(handle->participant, &classRef, worker);
}

// Gives the type name of the related topic, as a content-filtered topic has no type of its own
// here. It reads the handle directly without opening the record, so the handle must be that of an
// existing topic.
const char *PRESContentFilteredTopic_getTypeName(struct PRESContentFilteredTopic *handle,
                                                 struct VRAKWorker *worker) noexcept
{
    if (handle == nullptr || handle->relatedTopic == nullptr) return nullptr;
    return PRESTopic_getTypeName(handle->relatedTopic, worker);
}

int32_t PRESParticipant_getCFTCount(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->contentFilteredTopicCursor, CFT_TABLE, 0,
                                                     "PRESParticipant_getCFTCount", worker);
    // A cursor that cannot be started gives 0, which the caller cannot tell from an empty table.
    if (cursor == nullptr) return 0;
    const int32_t count = VRAKCursor_getTableRecordCountFnc(cursor);
    VRAKCursor_finish(cursor);
    return count;
}

// Begins a walk that continues with PRESParticipant_getNextCFT. The cursor stays started between
// the calls, so the caller must end the walk with PRESParticipant_returnCFTIterator, also when
// stopping early.
struct VRAKCursor *PRESParticipant_getCFTIterator(struct PRESParticipant *participant, PRESReturnCode_t *resultCode,
                                                  struct VRAKWorker *worker) noexcept
{
    setTopicReason(resultCode, PRES_RETURN_ERROR);
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->contentFilteredTopicCursor, CFT_TABLE, 0,
                                                     "PRESParticipant_getCFTIterator", worker);
    if (cursor == nullptr) return nullptr;
    // Places the cursor before the first record, so that the first step of the walk yields the
    // first topic and does not skip it.
    VRAKCursor_gotoTopFnc(cursor);
    setTopicReason(resultCode, PRES_RETURN_OK);
    return cursor;
}

struct PRESContentFilteredTopic *PRESParticipant_getNextCFT(struct PRESParticipant *participant,
                                                            PRESReturnCode_t *resultCode,
                                                            struct VRAKCursor *iterator) noexcept
{
    (void)participant;
    setTopicReason(resultCode, PRES_RETURN_ERROR);
    if (iterator == nullptr) return nullptr;
    // The end of the walk gives null with PRES_RETURN_OK, while a failure gives null with
    // PRES_RETURN_ERROR. Callers must look at the result code to tell the two apart.
    if (!VRAKCursor_gotoNextFnc(iterator)) {
        setTopicReason(resultCode, PRES_RETURN_OK);
        return nullptr;
    }
    PRESContentFilteredTopicRW *rw =
        static_cast<PRESContentFilteredTopicRW *>(VRAKCursor_modifyReadWriteArea(iterator, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_getNextCFT", ORX_LOG_GET_FAILURE_s, CFT_TABLE);
        return nullptr;
    }
    // Closed before returning, so no record stays open between two steps; only the iterator itself
    // does.
    VRAKCursor_finishReadWriteArea(iterator);
    setTopicReason(resultCode, PRES_RETURN_OK);
    return &rw->handle;
}

void PRESParticipant_returnCFTIterator(struct PRESParticipant *participant, struct VRAKCursor *iterator) noexcept
{
    (void)participant;
    // Null is accepted, so a failed PRESParticipant_getCFTIterator needs no special case.
    if (iterator != nullptr) VRAKCursor_finish(iterator);
}

// Orders by related topic first and by filter object only when the topics are the same. The class
// reference takes no part: two areas that differ only in it compare equal.
int PRESParticipant_compareContentFilteredTopicRO(const void *a, const void *b) noexcept
{
    const PRESContentFilteredTopicRO *x = static_cast<const PRESContentFilteredTopicRO *>(a);
    const PRESContentFilteredTopicRO *y = static_cast<const PRESContentFilteredTopicRO *>(b);
    const int byTopic = compareAddress(x->relatedTopic, y->relatedTopic);
    return byTopic != 0 ? byTopic : compareAddress(x->filterObject, y->filterObject);
}

namespace {

// Null is written out as text because what %p prints for a null pointer differs between platforms.
void printPointerLine(int32_t indent, const char *name, const void *value) noexcept
{
    VRAKString_printIndent(indent);
    if (value == nullptr) {
        ORXLog_plainText("%s = NULL\n", name);
    } else {
        ORXLog_plainText("%s = %p\n", name, value);
    }
}

} // namespace

void PRESParticipant_printContentFilteredTopicRO(const void *area, const char *description, int32_t indent) noexcept
{
    const PRESContentFilteredTopicRO *ro = static_cast<const PRESContentFilteredTopicRO *>(area);
    if (description != nullptr) {
        VRAKString_printIndent(indent);
        ORXLog_plainText("Description = %s\n", description);
    }
    // Null is allowed and printed as such. The line stands at the caller's indent, while the
    // fields of a real area go one level deeper.
    if (ro == nullptr) {
        VRAKString_printIndent(indent);
        ORXLog_plainText("contentfilteredtopicRO = NULL\n");
        return;
    }
    printPointerLine(indent + 1, "_filter_object", ro->filterObject);
    printPointerLine(indent + 1, "_related_topic", ro->relatedTopic);
}

void PRESParticipant_printContentFilteredTopicRW(const void *area, const char *description, int32_t indent) noexcept
{
    const PRESContentFilteredTopicRW *rw = static_cast<const PRESContentFilteredTopicRW *>(area);
    VRAKString_printIndent(indent);
    ORXLog_plainText("%s:\n", description == nullptr ? "" : description);
    printPointerLine(indent, "contentfilteredtopic", rw);
    // The line above has already printed the area as NULL, and nothing below may read it.
    if (rw == nullptr) return;
    VRAKString_printIndent(indent + 1);
    // Tested separately, since passing a null pointer to %s is undefined.
    if (rw->filterExpression == nullptr) {
        ORXLog_plainText("_filterExpression = NULL\n");
    } else {
        ORXLog_plainText("_filterExpression = %s\n", rw->filterExpression);
    }
    printPointerLine(indent + 1, "_topic", rw->topic);
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("imutable.compile = %p\n", (void *)rw->property.compile);
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("imutable.evaluate= %p\n", (void *)rw->property.evaluate);
    printPointerLine(indent + 1, "imutable.evaluateOnSerialized", (const void *)rw->property.evaluateOnSerialized);
    const PRESContentFilteredTopicPolicy &policy = rw->property.filterPolicy;
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("mutable.filterPolicy.doFilter = %d\n", policy.doFilter);
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("mutable.filterPolicy.handle = %p\n", policy.handle);
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("mutable.filterPolicy.evaluate = %p\n", (void *)policy.evaluate);
    printPointerLine(indent + 1, "mutable.filterPolicy.evaluateOnSerialized",
                     (const void *)policy.evaluateOnSerialized);
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("_numLocalEndpoint = %d\n", rw->numLocalEndpoint);
}

// Frees what the record owns. The name, the class reference, the endpoint count and the compiled
// filter are not handled here; the destroy function or creation's failure path gives those back.
void PRESParticipant_cleanupContentFilteredTopicRecord(void *participant, const void *key, const void *readOnlyArea,
                                                       void *readWriteArea, struct VRAKWorker *worker) noexcept
{
    (void)key;
    (void)readOnlyArea;
    PRESParticipant *p = static_cast<PRESParticipant *>(participant);
    PRESContentFilteredTopicRW *rw = static_cast<PRESContentFilteredTopicRW *>(readWriteArea);
    if (rw == nullptr) return;
    const PRESParticipantEntityFinalizationHooks *hooks = p == nullptr ? nullptr : p->entityFinalizationHooks;
    // Runs only when a hook is set and the record has a user object. It has to come before the
    // handle is zeroed, which would lose the user object's address.
    if (hooks != nullptr && hooks->contentFilteredTopic.function != nullptr && rw->handle.userObject != nullptr) {
        hooks->contentFilteredTopic.function(hooks->contentFilteredTopic.parameter, rw->handle.userObject, worker);
    }
    // Clears the participant, the self reference and the user object together, so nothing in the
    // area still points to them.
    memset(&rw->handle, 0, sizeof(rw->handle));
    rw->topic = nullptr;
    if (rw->filterExpression != nullptr) ORXOsapiHeap_freeString(rw->filterExpression);
    // The pointers are cleared after freeing, so a second run over the same area would free
    // nothing twice.
    rw->filterExpression = nullptr;
    if (rw->parameterBlock != nullptr) ORXOsapiHeap_freeStructureAligned(rw->parameterBlock);
    rw->parameterBlock = nullptr;
}
