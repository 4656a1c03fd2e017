/* The participant's content filter class registry; see ContentFilterType.h. */
#include "pres/participant/ContentFilterType.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/StringTable.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

// Passed to every cursor start below and named in the failure logs. Records in this table are
// keyed by the weak reference of the class's name in the string table, not by its text, so a name
// has to be turned into a reference before a record can be sought or asserted. Every cursor that
// starts is finished on each path out, failures included.
const char FILTER_TYPE_TABLE[] = "contentFilterType";

// Lets callers pass no result code, as the registration of the default class does.
void setFilterTypeReason(PRESReturnCode_t *resultCode, PRESReturnCode_t value) noexcept
{
    if (resultCode != nullptr) *resultCode = value;
}

// Turns the caller's class into the form the table stores. Two members of t are ignored: the flag
// comes from the argument, and isSyncFilter is derived from the name.
PRESContentFilterTypeRO makeReadOnly(const PRESContentFilterType *t, const char *name, int32_t flag) noexcept
{
    PRESContentFilterTypeRO ro;
    // The reserved word is not assigned below, so this clearing is what makes it null.
    memset(&ro, 0, sizeof(ro));
    ro.compile = t->compile;
    ro.writerCompile = t->writerCompile;
    ro.evaluate = t->evaluate;
    ro.writerEvaluate = t->writerEvaluate;
    ro.evaluateOnSerialized = t->evaluateOnSerialized;
    ro.getFilterInfo = t->getFilterInfo;
    ro.finalize = t->finalize;
    ro.writerRemoveReader = t->writerRemoveReader;
    ro.writerAttach = t->writerAttach;
    ro.writerFinalize = t->writerFinalize;
    ro.writerReturnLoan = t->writerReturnLoan;
    ro.filterObject = t->filterObject;
    ro.registrationFlag = flag;
    // strcmp must not be given null, hence the substitute text. The match is exact and
    // case-sensitive: "DDSSyncFilter" gives 1, "ddssyncfilter" gives 0.
    ro.isSyncFilter = strcmp(name == nullptr ? "" : name, PRES_CONTENT_FILTER_TYPE_SYNC_NAME) == 0 ? 1 : 0;
    return ro;
}

// The reverse of makeReadOnly, leaving out the reserved word. The caller gets its own copy of the
// slots and so does not need the record's area once the cursor is finished. A slot added to the
// class must be added in both functions, or it is lost on one of the two ways.
void copyOut(PRESContentFilterType *out, const PRESContentFilterTypeRO *ro) noexcept
{
    out->compile = ro->compile;
    out->writerCompile = ro->writerCompile;
    out->evaluate = ro->evaluate;
    out->writerEvaluate = ro->writerEvaluate;
    out->evaluateOnSerialized = ro->evaluateOnSerialized;
    out->getFilterInfo = ro->getFilterInfo;
    out->finalize = ro->finalize;
    out->writerRemoveReader = ro->writerRemoveReader;
    out->writerAttach = ro->writerAttach;
    out->writerFinalize = ro->writerFinalize;
    out->writerReturnLoan = ro->writerReturnLoan;
    out->registrationFlag = ro->registrationFlag;
    out->isSyncFilter = ro->isSyncFilter;
    out->filterObject = ro->filterObject;
}

/* Asserts the class's record under the name's reference; fills the new
 * read-write area. Returns the result code. */
PRESReturnCode_t assertClass(PRESParticipant *participant, VRAKCursor *cursor, const VRAKWeakReference *nameRef,
                             const PRESContentFilterTypeRO *ro, const char *name, const char *method) noexcept
{
    int32_t alreadyExists = 0;
    int32_t reason = 0;
    VRAKWeakReference self = VRAK_WEAK_REFERENCE_INITIALIZER;
    // The outcome is read from three values together: a null area with the conflict reason, a null
    // area with another reason, or an area with alreadyExists telling a found record from a new
    // one.
    PRESContentFilterTypeRW *rw = static_cast<PRESContentFilterTypeRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, &reason, &alreadyExists, &self, nameRef, ro, participant->topicExclusiveArea));
    if (rw == nullptr && reason == VRAK_CURSOR_FAIL_REASON_RECORD_CONFLICT) {
        /* The name is taken by a class with other functions or object. */
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, PRES_LOG_PARTICIPANT_NAME_NOT_UNIQUE_s, name);
        return PRES_RETURN_ALREADY_EXISTS;
    }
    // Has to follow the conflict test, since both cases return a null area. Whatever the reason is
    // here, the caller sees PRES_RETURN_OUT_OF_RESOURCES.
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_ASSERT_FAILURE_s, name);
        return PRES_RETURN_OUT_OF_RESOURCES;
    }
    // Registering an equal class again is refused too, not treated as a success. The area is open
    // at this point and must be finished, but not cleared: that would wipe the reference count of
    // a class that topics may be using.
    if (alreadyExists) {
        VRAKCursor_finishReadWriteArea(cursor);
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, PRES_LOG_PARTICIPANT_NAME_ALREADY_EXISTS_ss,
                               "ContentFilterType", name);
        return PRES_RETURN_ALREADY_EXISTS;
    }
    // A new record starts with no users and a null reserved word. The self reference is stored
    // after the clearing, which would otherwise erase it.
    memset(rw, 0, sizeof(*rw));
    rw->self = self;
    VRAKCursor_finishReadWriteArea(cursor);
    return PRES_RETURN_OK;
}

/* Starts the cursor and goes to the class of the name; null (warning "not
 * registered") when the name or the class is unknown. */
VRAKCursor *gotoClass(PRESParticipant *participant, const char *name, VRAKWeakReference *nameRef, int32_t lockTable,
                      const char *method, VRAKWorker *worker) noexcept
{
    // The null test comes first so that the lookup gets a real name. On success nameRef stays
    // filled for the caller; unregistration needs it again after the record is gone.
    if (name == nullptr || !PRESParticipant_lookupStringWeakReference(participant, nullptr, nameRef, name, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, method, PRES_LOG_PARTICIPANT_CONTENTFILTERTYPE_NOT_REGISTERED_s,
                               name == nullptr ? "(null)" : name);
        return nullptr;
    }
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->contentFilterTypeCursor, FILTER_TYPE_TABLE, lockTable, method, worker);
    // Null stands for an unknown name, a cursor that did not start, or a name without a class.
    // Callers cannot tell these apart.
    if (cursor == nullptr) return nullptr;
    // Finding the string is not enough: a text can be in the string table without naming a filter
    // class.
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, nameRef)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, method, PRES_LOG_PARTICIPANT_CONTENTFILTERTYPE_NOT_REGISTERED_s,
                               name);
        // The caller gets null and has nothing to finish, so the cursor must be finished here. On
        // success that duty passes to the caller.
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

/* Removes the class the cursor stands on when nobody uses it; the filter
 * object and whether this call removed the record come back. */
PRESReturnCode_t removeClass(VRAKCursor *cursor, void **filterObject, VRAKWeakReference *self, bool *removed,
                             const char *method) noexcept
{
    // Taken before the removal, because the service is told about the class by this reference once
    // the record no longer exists.
    if (!VRAKCursor_getWeakReference(cursor, nullptr, self)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, FILTER_TYPE_TABLE);
        return PRES_RETURN_ERROR;
    }
    // The area is opened for modification only to read the count; nothing in it is changed.
    PRESContentFilterTypeRW *rw =
        static_cast<PRESContentFilterTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, FILTER_TYPE_TABLE);
        return PRES_RETURN_NOT_FOUND;
    }
    // Copied to a local so that the area can be finished before the decision, which keeps one
    // finish for both outcomes.
    const int32_t users = rw->referenceCount;
    VRAKCursor_finishReadWriteArea(cursor);
    // With two topics counted, users is 2: the call logs 2 and returns
    // PRES_RETURN_ENTITY_NOT_EMPTY, leaving the record as it was. Both users must first be taken
    // off through PRESParticipant_updateReferenceCountContentFilterType.
    if (users != 0) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, PRES_LOG_PARTICIPANT_CONTENTFILTERTYPE_NOT_EMPTY_d, users);
        return PRES_RETURN_ENTITY_NOT_EMPTY;
    }
    // The filter object has to be read while the record still exists; after the removal this area
    // is no longer there to read.
    const PRESContentFilterTypeRO *ro =
        static_cast<const PRESContentFilterTypeRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                               FILTER_TYPE_TABLE);
        return PRES_RETURN_ERROR;
    }
    *filterObject = ro->filterObject;
    // Set when the record had already been removed. The call still succeeds, but removed becomes
    // false, and the caller then leaves the name's reference alone instead of releasing it a
    // second time.
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, FILTER_TYPE_TABLE);
        return PRES_RETURN_ERROR;
    }
    *removed = !alreadyRemoved;
    return PRES_RETURN_OK;
}

// Calls the two optional service hooks in a fixed order, remote readers before writers. The first
// gets the class record's reference, the second the name's. If the first fails, the second is not
// called.
bool tellService(PRESParticipant *participant, const VRAKWeakReference *self, const VRAKWeakReference *nameRef,
                 VRAKWorker *worker) noexcept
{
    const PRESParticipantFilterServiceHooks &hooks = participant->filterServiceHooks;
    if (hooks.finalizeFilteredRemoteReader != nullptr &&
        !hooks.finalizeFilteredRemoteReader(hooks.service, self, worker)) {
        return false;
    }
    // A hook that is not set counts as success, so a participant without an attached service
    // always gets true.
    return hooks.finalizeFilteredTypeWriter == nullptr ||
           hooks.finalizeFilteredTypeWriter(hooks.service, nameRef, worker);
}

/* The default class. */
const int32_t COMPILED_DEFAULT = 1;

// Fills both the evaluate and the evaluateOnSerialized slot, so a sample passes in either form,
// and none of the arguments is read.
int32_t passEverySample(int32_t, void *, void *, const void *, const void *) noexcept { return 1; }

int32_t noFilterInfo(int32_t, void *, void *) noexcept { return 0; }

// Must not free its argument: the default class's compiled data is the address of a constant, not
// heap memory.
void finalizeNothing(int32_t, void *, void *) noexcept {}

// Puts the name of the cursor's current record into one slot, going from the record's key to the
// string table's text. Returns false when the key or the text cannot be had, or when the copy
// cannot be allocated.
bool fetchName(PRESParticipant *participant, VRAKCursor *cursor, char **slot, int32_t copyNames,
               VRAKWorker *worker) noexcept
{
    const VRAKWeakReference *key = static_cast<const VRAKWeakReference *>(VRAKCursor_getKeyFnc(cursor));
    const char *name =
        key == nullptr ? nullptr : PRESParticipant_getStringFromStringWeakReference(participant, key, worker);
    if (name == nullptr) return false;
    // In this mode the slot borrows the string table's text. The cast only fits the char **
    // parameter; the caller must neither write to the text nor free it.
    if (!copyNames) {
        *slot = const_cast<char *>(name);
        return true;
    }
    // The length excludes the NUL, while the copy below includes it: for "DDSSQL" length is 6 and
    // 7 bytes are copied.
    const size_t length = strlen(name);
    // Reallocates what the slot already holds, so on entry the slot must be null or a heap string;
    // an uninitialised pointer would break this.
    if (!ORXOsapiHeap_reallocateString(slot, length)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_getContentFilterTypes", ORX_LOG_ANY_FAILURE_s,
                               "allocate string");
        return false;
    }
    memcpy(*slot, name, length + 1);
    return true;
}

} // namespace

// Works in two steps, with an undo: take a counted reference to the name, then assert the record
// keyed by it. If the second step fails, the first is taken back.
int32_t PRESParticipant_registerContentFilterType(struct PRESParticipant *participant, PRESReturnCode_t *resultCode,
                                                  const char *name, const struct PRESContentFilterType *filterType,
                                                  int32_t registrationFlag, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_registerContentFilterType";
    setFilterTypeReason(resultCode, PRES_RETURN_ERROR);
    VRAKWeakReference nameRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Tested before anything is acquired, so there is nothing to undo.
    if (filterType == nullptr) {
        setFilterTypeReason(resultCode, PRES_RETURN_BAD_PARAMETER);
        return 0;
    }
    if (!PRESParticipant_addStringWeakReference(participant, resultCode, &nameRef, name, worker)) return 0;
    // The call above was given resultCode and may have written to it, so the pessimistic value is
    // set again before the table work.
    setFilterTypeReason(resultCode, PRES_RETURN_ERROR);
    // Stays in force when the cursor does not start, which sends that case through the same undo
    // as a refused class.
    PRESReturnCode_t result = PRES_RETURN_ERROR;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->contentFilterTypeCursor, FILTER_TYPE_TABLE, 1, METHOD, worker);
    if (cursor != nullptr) {
        const PRESContentFilterTypeRO ro = makeReadOnly(filterType, name, registrationFlag);
        result = assertClass(participant, cursor, &nameRef, &ro, name, METHOD);
        VRAKCursor_finish(cursor);
    }
    setFilterTypeReason(resultCode, result);
    // On success the record keeps the name's reference until it is unregistered. On failure it is
    // given back: registering a taken name raises its count from 1 to 2, the assert is refused,
    // and the count returns to 1.
    if (result != PRES_RETURN_OK) {
        (void)PRESParticipant_removeStringWeakReference(participant, &nameRef, worker);
        return 0;
    }
    return 1;
}

// The check for users and the removal happen under one cursor on the locked table. Telling the
// service and releasing the name follow afterwards.
int32_t PRESParticipant_unregisterContentFilterType(struct PRESParticipant *participant, PRESReturnCode_t *resultCode,
                                                    const char *name, void **filterObjectOut,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_unregisterContentFilterType";
    setFilterTypeReason(resultCode, PRES_RETURN_ERROR);
    VRAKWeakReference nameRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKCursor *cursor = gotoClass(participant, name, &nameRef, 1, METHOD, worker);
    if (cursor == nullptr) {
        setFilterTypeReason(resultCode, PRES_RETURN_NOT_FOUND);
        return 0;
    }
    void *filterObject = nullptr;
    VRAKWeakReference self = VRAK_WEAK_REFERENCE_INITIALIZER;
    bool removed = false;
    const PRESReturnCode_t result = removeClass(cursor, &filterObject, &self, &removed, METHOD);
    // Finished before the service hooks run, so they are not called while this function still
    // holds its cursor on the table.
    VRAKCursor_finish(cursor);
    if (result != PRES_RETURN_OK) {
        setFilterTypeReason(resultCode, result);
        return 0;
    }
    // From here the filter object is the caller's concern; nothing here frees it. It is handed
    // over before the service is asked, so the caller receives it even when a hook fails and the
    // result is 0.
    if (filterObjectOut != nullptr) *filterObjectOut = filterObject;
    // The name's reference is released only after this call, because the writer hook is handed
    // nameRef.
    const bool told = tellService(participant, &self, &nameRef, worker);
    /* The class is gone whatever the service answered: its name reference
     * goes too, or the name would stay counted with no record using it. */
    if (removed) (void)PRESParticipant_removeStringWeakReference(participant, &nameRef, worker);
    return told ? 1 : 0;
}

// Finds a class by name and copies it out, optionally counting a user in the same visit to the
// record. filterTypeOut is written only on the paths that return 1.
int32_t PRESParticipant_lookupContentFilterType(struct PRESParticipant *participant, const char *name,
                                                struct PRESContentFilterType *filterTypeOut,
                                                struct VRAKWeakReference *weakReferenceOut, int32_t addReference,
                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_lookupContentFilterType";
    VRAKWeakReference nameRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKCursor *cursor = gotoClass(participant, name, &nameRef, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    const PRESContentFilterTypeRO *ro =
        static_cast<const PRESContentFilterTypeRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                               FILTER_TYPE_TABLE);
    } else if (weakReferenceOut == nullptr) {
        copyOut(filterTypeOut, ro);
        result = 1;
    } else if (!VRAKCursor_getWeakReference(cursor, nullptr, weakReferenceOut)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, FILTER_TYPE_TABLE);
    } else if (!addReference) {
        copyOut(filterTypeOut, ro);
        result = 1;
    } else {
        PRESContentFilterTypeRW *rw =
            static_cast<PRESContentFilterTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        // By now weakReferenceOut has been filled although the call will return 0, so callers must
        // go by the result and not by the reference.
        if (rw == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, FILTER_TYPE_TABLE);
        } else {
            // Each counted lookup needs one later call of
            // PRESParticipant_updateReferenceCountContentFilterType, or the class can never be
            // unregistered.
            ++rw->referenceCount;
            VRAKCursor_finishReadWriteArea(cursor);
            copyOut(filterTypeOut, ro);
            result = 1;
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

// The counterpart of a lookup with addReference. It finds the record by the weak reference which
// that lookup gave out, so no name is needed.
int32_t PRESParticipant_updateReferenceCountContentFilterType(struct PRESParticipant *participant,
                                                              const struct VRAKWeakReference *weakReference,
                                                              int32_t ignored, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_updateReferenceCountContentFilterType";
    (void)ignored;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->contentFilterTypeCursor, FILTER_TYPE_TABLE, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    PRESContentFilterTypeRW *rw = nullptr;
    // A null reference is treated like one whose record cannot be reached: it is logged, and the
    // result is 0.
    if (weakReference == nullptr || !VRAKCursor_gotoWeakReference(cursor, nullptr, weakReference)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, FILTER_TYPE_TABLE);
    } else if ((rw = static_cast<PRESContentFilterTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) ==
               nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, FILTER_TYPE_TABLE);
    } else {
        // There is no lower bound here, so callers must match each call to exactly one counted
        // lookup. Unregistration accepts a count of exactly 0 and nothing else.
        --rw->referenceCount;
        VRAKCursor_finishReadWriteArea(cursor);
        result = 1;
    }
    VRAKCursor_finish(cursor);
    return result;
}

// Goes from the class's weak reference to its record, and from the record's key to the text. The
// pointer outlives the cursor because the text lives in the string table, not in the record.
const char *PRESParticipant_getContentFilterTypeName(struct PRESParticipant *participant,
                                                     const struct VRAKWeakReference *weakReference,
                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getContentFilterTypeName";
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->contentFilterTypeCursor, FILTER_TYPE_TABLE, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    const char *name = nullptr;
    if (weakReference == nullptr || !VRAKCursor_gotoWeakReference(cursor, nullptr, weakReference)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, FILTER_TYPE_TABLE);
    } else {
        const VRAKWeakReference *key = static_cast<const VRAKWeakReference *>(VRAKCursor_getKeyFnc(cursor));
        name = key == nullptr ? nullptr : PRESParticipant_getStringFromStringWeakReference(participant, key, worker);
    }
    VRAKCursor_finish(cursor);
    return name;
}

int32_t PRESParticipant_getContentFilterTypes(struct PRESParticipant *participant, char **names, int32_t *count,
                                              int32_t copyNames, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getContentFilterTypes";
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->contentFilterTypeCursor, FILTER_TYPE_TABLE, 0, METHOD, worker);
    // On this path count is not written, so it must not be read after a result of 0 without a
    // value of the caller's own.
    if (cursor == nullptr) return 0;
    *count = VRAKCursor_getTableRecordCountFnc(cursor);
    // With names null this is already the answer, so a caller can ask for the count first, make
    // room, and call again.
    int32_t result = 1;
    if (names != nullptr) {
        int32_t i = 0;
        // A record is read only after gotoTop and a gotoNext have succeeded. The bound on i
        // protects the caller's array, since the table is not locked: if count was 2 and a third
        // class appears during the walk, it stops at i = 2. If fewer records are met, the
        // remaining slots keep their old contents and the result is still 1.
        for (int32_t more = VRAKCursor_gotoTopFnc(cursor) && VRAKCursor_gotoNextFnc(cursor); more && i < *count;
             more = VRAKCursor_gotoNextFnc(cursor), ++i) {
            // The walk stops at the first failure without undoing earlier entries: a failure at i
            // = 2 leaves names[0] and names[1] filled, and with copyNames those strings are still
            // the caller's to free.
            if (!fetchName(participant, cursor, &names[i], copyNames, worker)) {
                result = 0;
                break;
            }
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

// Reads neither the expression nor the parameters, so no text can make it fail. Every call returns
// the same address; the cast only fits the return type, and the constant must not be written
// through it.
void *PRESContentFilterSQLCompile(int32_t, void *, const char *, const char **, int32_t, const void *, void *, void *,
                                  int32_t *errorCode) noexcept
{
    if (errorCode != nullptr) *errorCode = 0;
    return const_cast<int32_t *>(&COMPILED_DEFAULT);
}

// Goes through the ordinary registration, so a second call for the same participant finds the name
// taken and returns 0.
int32_t PRESContentFilteredTopic_registerDefaultFilter(struct PRESParticipant *participant,
                                                       struct VRAKWorker *worker) noexcept
{
    PRESContentFilterType filter;
    // The writer slots are not set below; this leaves them null, which marks them as unsupported.
    memset(&filter, 0, sizeof(filter));
    filter.compile = PRESContentFilterSQLCompile;
    filter.evaluate = passEverySample;
    filter.evaluateOnSerialized = passEverySample;
    filter.getFilterInfo = noFilterInfo;
    filter.finalize = finalizeNothing;
    return PRESParticipant_registerContentFilterType(participant, nullptr, PRES_CONTENT_FILTER_TYPE_DEFAULT_NAME,
                                                     &filter, 1, worker);
}

// Gives the table a total order over its read-only areas, deciding at the first of four fields
// that differs: with equal compile, an evaluate of 0x10 against 0x20 gives -1. Classes that differ
// only in other slots, such as finalize, compare equal.
int PRESParticipant_compareContentFilterTypeRO(const void *a, const void *b) noexcept
{
    const PRESContentFilterTypeRO *l = static_cast<const PRESContentFilterTypeRO *>(a);
    const PRESContentFilterTypeRO *r = static_cast<const PRESContentFilterTypeRO *>(b);
    // Converted to integers because ordering unrelated pointers with < is not defined by the
    // language, and function pointers have no portable order at all.
    const uintptr_t left[4] = {(uintptr_t)l->compile, (uintptr_t)l->evaluate, (uintptr_t)l->evaluateOnSerialized,
                               (uintptr_t)l->filterObject};
    const uintptr_t right[4] = {(uintptr_t)r->compile, (uintptr_t)r->evaluate, (uintptr_t)r->evaluateOnSerialized,
                                (uintptr_t)r->filterObject};
    for (int i = 0; i < 4; ++i) {
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

// Compares raw bytes, any padding included, so the areas have to be cleared before they are
// filled, as assertClass does. The sign is not a numeric order of the counts: on a little-endian
// machine 256 begins with byte 0 and 1 begins with byte 1, so 256 sorts first.
int PRESParticipant_compareContentFilterTypeRW(const void *a, const void *b) noexcept
{
    return memcmp(a, b, sizeof(PRESContentFilterTypeRW));
}

// Prints just the four fields that PRESParticipant_compareContentFilterTypeRO looks at, one level
// deeper than the optional description.
void PRESParticipant_printContentFilterTypeRO(const void *area, const char *description, int32_t indent) noexcept
{
    const PRESContentFilterTypeRO *ro = static_cast<const PRESContentFilterTypeRO *>(area);
    if (description != nullptr) {
        VRAKString_printIndent(indent);
        ORXLog_plainText("Description = %s\n", description);
    }
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("_compile = %p\n", (void *)ro->compile);
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("_evaluate = %p\n", (void *)ro->evaluate);
    VRAKString_printIndent(indent + 1);
    // Null is written as fixed text here because what %p prints for a null pointer differs between
    // platforms.
    if (ro->evaluateOnSerialized == nullptr) {
        ORXLog_plainText("_evaluateOnSerialized = NULL\n");
    } else {
        ORXLog_plainText("_evaluateOnSerialized = %p\n", (void *)ro->evaluateOnSerialized);
    }
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("_filter_object = %p\n", ro->filterObject);
}

// Shows the user count alone, which is the value that decides whether the class can be
// unregistered.
void PRESParticipant_printContentFilterTypeRW(const void *area, const char *description, int32_t indent) noexcept
{
    const PRESContentFilterTypeRW *rw = static_cast<const PRESContentFilterTypeRW *>(area);
    if (description != nullptr) {
        VRAKString_printIndent(indent);
        ORXLog_plainText("%s:\n", description);
    }
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("_referenceCount = %d\n", rw->referenceCount);
}

// Resets only the reserved word. The filter object is not touched, since unregistration hands it
// to the caller.
void PRESParticipant_cleanupContentFilterTypeRecord(void *, const void *, const void *, void *readWriteArea,
                                                    struct VRAKWorker *) noexcept
{
    PRESContentFilterTypeRW *rw = static_cast<PRESContentFilterTypeRW *>(readWriteArea);
    if (rw == nullptr) return;
    // A non-null reserved word must point at room for at least two pointers, 16 bytes where
    // pointers take 8. That block is zeroed but not freed. Records filled by assertClass start
    // with null and skip this.
    if (rw->reserved != nullptr) memset(rw->reserved, 0, 2 * sizeof(void *));
    rw->reserved = nullptr;
}
