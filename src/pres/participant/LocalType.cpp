/* Registering and unregistering types on a participant, and the lookups
 * of the "localType" table. See LocalType.h. */
#include "pres/participant/LocalType.h"

#include <string.h>

#include "cdr/typeCode/TypeCodeUtils.h"
#include "osapi/compression/Compression.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/StringTable.h"
#include "pres/participant/Topic_impl.h"
#include "pres/topicType/TypeObjectV2State.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/database/Database.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

// Keeps a participant's table of registered types, one record per type name, keyed by the name's
// reference in the string table. The read-only area holds the plug-in copy and the TypeObject
// references, the read-write area the topic count and the plug-in's participant data. Registration
// notes in a Registration what it acquires, then inserts the record; a failure is undone from
// those notes. Unregistering refuses a type that still has topics. Registering, unregistering and
// listing lock the table through their cursor, while single lookups do not. The last functions
// compute buffer sizes for samples and batches.
const char *const PRES_TYPE_PLUGIN_BUILTIN_TYPE_INFO[PRES_LOCAL_TYPE_BUILTIN_TYPE_INFO_COUNT] = {
    "DDS::String", "DDS::Octets", "DDS::KeyedString", "DDS::KeyedOctets"};

namespace {

const char *const LOCAL_TYPE = PRES_LOCAL_TYPE_TABLE_NAME;
const char *const REGISTER = "PRESParticipant_registerType";
const char *const UNREGISTER = "PRESParticipant_unregisterType";
const char *const UNREGISTER_ALL = "PRESParticipant_unregisterAllTypes";

/* Language tags of the plug-in record (its typePluginKind word) that decide
 * whether content filters run on the serialized sample. */
constexpr int32_t LANGUAGE_CPP = 0x432B2B;
constexpr int32_t LANGUAGE_SERIALIZED_ONLY = 0x341D1D;

VRAKWeakReference invalidReference() noexcept
{
    VRAKWeakReference r = VRAK_WEAK_REFERENCE_INITIALIZER;
    return r;
}

// Both parts must be set; a manager without a slot refers to nothing. Registration uses this to
// tell whether an assertion yielded a TypeObject record.
bool isValid(const VRAKWeakReference &r) noexcept
{
    return r.manager != nullptr && r.slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

/* The registration in progress: what it holds and must give back on
 * failure. */
struct Registration {
    PRESParticipant *participant;
    const char *typeName;
    VRAKWorker *worker;
    // Handed to the table as the new record's read-only area, so it must be complete before
    // insertRecord.
    PRESLocalTypeRO ro;
    VRAKWeakReference key;
    // Tells undoRegistration that a use of the name string was taken and has to be released.
    bool keyObtained;
    void *participantData;
    const ORXCdrTypeCode *typeCode; /* the effective TypeCode */
    // TypeObject v2 working data needed only during the call; PRESParticipant_registerType deletes
    // it on success and on failure.
    ORXXCdrTypeObjectV2 *holder;
    int32_t minimalCreated;  /* a use of the MINIMAL v2 record is this call's to give back */
    int32_t completeCreated; /* the same for the COMPLETE record */
    // Once true, a failure is undone by unregistering the type instead of giving back the parts
    // one by one.
    bool recordCreated;
};

/* The plug-in's participant data as the plug-in layer defines it. */
PRESTypePluginDefaultParticipantData *defaultData(void *participantData) noexcept
{
    return static_cast<PRESTypePluginDefaultParticipantData *>(participantData);
}

// Attaches the plug-in to the participant and settles the effective TypeCode. A plug-in without an
// onParticipantAttached callback leaves participantData null and so fails in the same way as one
// whose callback returns null.
bool attachPlugin(Registration &r) noexcept
{
    const PRESParticipantProperty &property = r.participant->property;
    PRESLocalTypeParticipantInfo info = {property.propertyList.length, property.propertyList.items, nullptr,
                                         r.participant->userObject};
    PRESTypePlugin &plugin = r.ro.typePlugin;
    if (plugin.onParticipantAttached != nullptr) {
        r.participantData = plugin.onParticipantAttached(r.ro.registrationData, &info, 1, nullptr, plugin.typeCode);
    }
    if (r.participantData == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, REGISTER, PRES_LOG_PARTICIPANT_ON_PARTICIPANT_ATTACHED_FAILURE);
        return false;
    }
    r.typeCode = plugin.typeCode;
    // A plug-in whose endpoint type name matches a built-in name, compared without regard to case,
    // may bring another TypeCode in the built-in configuration of its participant data. That one
    // then replaces the TypeCode both in the copied plug-in record and in r, so that the later
    // steps work on the same one. Without a configuration the original stays.
    if (plugin.typeCode != nullptr && plugin.endpointTypeName != nullptr) {
        for (const char *name : PRES_TYPE_PLUGIN_BUILTIN_TYPE_INFO) {
            if (VRAKString_iCompare(plugin.endpointTypeName, name) != 0) continue;
            const auto *config = static_cast<const PRESTypePluginDefaultParticipantBuiltinTypeConfigData *>(
                defaultData(r.participantData)->builtinTypeConfigData);
            if (config != nullptr) {
                plugin.typeCode = config->typeCode;
                r.typeCode = config->typeCode;
            }
            break;
        }
    }
    // Written through the default layout, so the participant data a plug-in returns has to begin
    // with a PRESTypePluginDefaultParticipantData.
    defaultData(r.participantData)->participant = r.participant;
    return true;
}

bool assertTypeObjectV1(Registration &r) noexcept
{
    if (!PRESParticipant_assertTypeObjectV1FromTypeCode(&r.participant->typeObjectTable, &r.ro.typeObjectV1WR,
                                                        r.typeCode, r.worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, REGISTER, ORX_LOG_ANY_FAILURE_ss,
                               "Assert TypeObjectV1 from typeCode: ", r.typeName);
        return false;
    }
    const int32_t maxSerialized = r.participant->property.typeObjectMaxSerializedLength;
    // An assertion can succeed without yielding a reference. That is worth a warning when the
    // configured maximum length is neither 0 nor -2, but the type is registered in either case,
    // without a TypeObjectV1.
    if (!isValid(r.ro.typeObjectV1WR) && maxSerialized != 0 && maxSerialized != -2) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_WARNING, REGISTER, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE,
                                    "TypeObjectV1 could not be registered with type %s", r.typeName);
    }
    return true;
}

uint32_t libraryLength(ORXXCdrTypeObjectV2TypeLibrary *library) noexcept
{
    // An absent library counts as zero elements, so callers need no null test of their own.
    return library != nullptr ? (uint32_t)ORXXCdrLibraryElementSeq_get_length(library) : 0u;
}

// Builds the type's TypeObject v2 in memory but asserts only its MINIMAL and COMPLETE identifiers;
// the objects themselves follow in insertRecord, once the record exists. The references go into
// r.ro now because the read-only area is handed over on insertion.
bool assertTypeObjectV2Identifiers(Registration &r) noexcept
{
    PRESTypeObjectV2State *state = r.participant->typeObjectV2State;
    // Without v2 state a null allocator is passed. The result is stored in r at once, so it gets
    // deleted even when a later step fails.
    r.holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(
        r.typeCode, state != nullptr ? state->serializationBufferAllocator : nullptr);
    if (r.holder == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REGISTER, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                    "TypeObjectV2 from TypeCode");
        return false;
    }
    ORXXCdrTypeObjectV2 *h = r.holder;
    PRESTypeObjectV2IdentifierAssertion minimal = {&h->minimal.typeIdentifier,
                                                   h->minimal.serializedSize,
                                                   (int32_t)libraryLength(h->minimalLibrary),
                                                   invalidReference(),
                                                   0,
                                                   0};
    PRESTypeObjectV2IdentifierAssertion complete = {&h->complete.typeIdentifier,
                                                    h->complete.serializedSize,
                                                    (int32_t)libraryLength(h->completeLibrary),
                                                    invalidReference(),
                                                    0,
                                                    0};
    if (!PRESTypeObjectV2Table_assertTypeIdentifiersI(&r.participant->typeObjectV2Table, &minimal, &complete,
                                                      r.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, "PRESParticipant_assertLocalTypeObjectV2TypeIdentifiers",
                                    ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "TypeObjectV2 TypeIdentifiers from TypeCode: %s",
                                    r.typeName);
        return false;
    }
    r.ro.minimalTypeObjectV2WR = minimal.typeObjectWR;
    r.ro.completeTypeObjectV2WR = complete.typeObjectWR;
    /* Each asserted record counts this registration as a holder, whether or
     * not the assertion created it: a failure gives both uses back. */
    r.minimalCreated = isValid(minimal.typeObjectWR);
    r.completeCreated = isValid(complete.typeObjectWR);
    return true;
}

/* Whether content filters on the type run on the serialized sample,
 * decided on the plug-in's own TypeCode. */
bool decideFilterOnSerialized(Registration &r) noexcept
{
    const PRESTypePlugin &plugin = r.ro.typePlugin;
    int32_t external = 0;
    if (!ORXCdrTypeCodeUtils_type_has_external_members_with_node(plugin.typeCode, &external, nullptr)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, REGISTER, ORX_LOG_ANY_FAILURE_ss, "check for external members",
                               r.typeName);
        return false;
    }
    // External members settle the question whatever the language of the plug-in, so the tests
    // below are not reached.
    if (external) {
        r.ro.requiresFilterOnSerialized = 1;
        PRESParticipantLog_msg(ORX_LOG_BIT_LOCAL, REGISTER, ORX_LOG_ANY_ss,
                               "Type requires content-filtering on serialized format because it contains external "
                               "members: ",
                               r.typeName);
        return true;
    }
    if (plugin.typePluginKind == LANGUAGE_CPP) {
        int32_t inheritance = 0;
        // Unlike the check for external members, a failure here does not stop the registration;
        // the type is treated as one without inheritance.
        if (!ORXCdrTypeCodeUtils_type_uses_inheritance_with_node(plugin.typeCode, &inheritance, nullptr)) {
            inheritance = 0;
        }
        r.ro.requiresFilterOnSerialized = inheritance ? 1 : 0;
        if (inheritance) {
            PRESParticipantLog_msg(ORX_LOG_BIT_LOCAL, REGISTER, ORX_LOG_ANY_ss,
                                   "Type requires content-filtering on serialized format: ", r.typeName);
        }
    } else if (plugin.typePluginKind == LANGUAGE_SERIALIZED_ONLY) {
        r.ro.requiresFilterOnSerialized = 1;
    }
    return true;
}

/* TypeObjects and filter analysis of a user type with a TypeCode. */
bool describeType(Registration &r) noexcept
{
    // Built-in types and plug-ins without a TypeCode are done at once: their TypeObject references
    // stay invalid and requiresFilterOnSerialized stays 0 from the clearing in
    // PRESParticipant_registerType.
    if (r.ro.typePlugin.typeCode == nullptr || PRESParticipant_isBuiltinTypeName(r.typeName)) return true;
    if (!assertTypeObjectV1(r)) return false;
    if (PRESParticipant_isTypeObjectV2Enabled(r.participant) && !assertTypeObjectV2Identifiers(r)) return false;
    return decideFilterOnSerialized(r);
}

// Can run twice for one registration, in insertRecord and again in undoRegistration. Resetting the
// reference makes the second call do nothing, so one use is not given back twice. The reset
// happens even when the removal failed.
void dropTypeObjectV1(Registration &r, const char *what) noexcept
{
    if (isValid(r.ro.typeObjectV1WR) &&
        !PRESParticipant_removeTypeObjectV1(r.participant, &r.ro.typeObjectV1WR, r.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REGISTER, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s", what);
    }
    r.ro.typeObjectV1WR = invalidReference();
}

/* Gives back the uses of the TypeObject v2 records this call asserted
 * (none once it has a record that refers to them); a record goes with its
 * last use. */
void removeCreatedTypeObjectV2(Registration &r) noexcept
{
    if (r.completeCreated && !PRESParticipant_removeTypeObjectV2(&r.participant->typeObjectV2Table,
                                                                 &r.ro.completeTypeObjectV2WR, r.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REGISTER, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                    "COMPLETE TypeObjectV2 record");
    }
    if (r.minimalCreated &&
        !PRESParticipant_removeTypeObjectV2(&r.participant->typeObjectV2Table, &r.ro.minimalTypeObjectV2WR, r.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REGISTER, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                    "MINIMAL TypeObjectV2 record");
    }
    // Cleared because undoRegistration calls this again after a record conflict, and the second
    // call must find nothing to give back.
    r.completeCreated = 0;
    r.minimalCreated = 0;
}

// Expects a newly created record with its read-write area open. The topic count starts at 0, and
// the participant data passes to the record, from where dismantleRecord later detaches it.
void fillNewRecord(Registration &r, PRESLocalTypeRW *rw) noexcept
{
    rw->localTopicCount = 0;
    rw->participantData = r.participantData;
    PRESRegisteredType &t = rw->registeredType;
    memset(&t, 0, sizeof(t));
    // Fetched through the key, so the record points at the string table's text and not at the
    // caller's typeName, which need not outlive the call. The record's own use of the string keeps
    // the reference held until dismantleRecord releases it.
    t.typeName = PRESParticipant_getStringFromStringWeakReference(r.participant, &r.key, r.worker);
    t.typeObjectV1 =
        isValid(r.ro.typeObjectV1WR)
            ? PRESParticipant_getTypeObject(&r.participant->typeObjectTable, nullptr, &r.ro.typeObjectV1WR, r.worker)
            : nullptr;
    t.completeTypeObjectV2WR = r.ro.completeTypeObjectV2WR;
    t.participant = r.participant;
}

/* Inserts the record; the cursor is started with the table locked. */
bool insertRecord(Registration &r, VRAKCursor *cursor, PRESReturnCode_t *failReason) noexcept
{
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    int32_t existed = 0;
    VRAKWeakReference recordWR = invalidReference();
    // Finds or creates the record in one step. Three outcomes follow: an open area with existed 0
    // for a new record, an open area with existed set for a name already registered, and null for
    // a conflict or another failure, told apart by reason.
    auto *rw = static_cast<PRESLocalTypeRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, &reason, &existed, &recordWR, &r.key, &r.ro, r.participant->topicExclusiveArea));
    if (rw != nullptr && !existed) {
        fillNewRecord(r, rw);
        VRAKCursor_finishReadWriteArea(cursor);
        // Set before the v2 objects are asserted, so that a failure there is undone by
        // unregistering the type.
        r.recordCreated = true;
        /* The record refers to the v2 records now: they are no longer this
         * call's to remove. */
        r.minimalCreated = r.completeCreated = 0;
        // The holder is null unless assertTypeObjectV2Identifiers ran. A failure in this block
        // leaves failReason untouched, so the caller reports PRES_RETURN_ERROR.
        if (r.holder != nullptr) {
            VRAKWeakReference complete = r.ro.completeTypeObjectV2WR;
            VRAKWeakReference minimal = r.ro.minimalTypeObjectV2WR;
            if (!PRESParticipant_assertTypeObjectV2(&r.participant->typeObjectV2Table, &complete, &minimal, r.holder,
                                                    r.worker)) {
                PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REGISTER, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                            "TypeObjectV2");
                return false;
            }
        }
        *failReason = PRES_RETURN_OK;
        return true;
    }
    if (rw != nullptr) {
        // Nothing was changed, but the area was opened and has to be finished. The existing record
        // keeps what its own registration acquired; this call gives back only its own uses, the v2
        // ones later in undoRegistration.
        VRAKCursor_finishReadWriteArea(cursor);
        PRESParticipantLog_msg(ORX_LOG_BIT_LOCAL, REGISTER, PRES_LOG_PARTICIPANT_NAME_NOT_UNIQUE_s, r.typeName);
        *failReason = PRES_RETURN_ALREADY_EXISTS;
        dropTypeObjectV1(r, "TypeObject records");
        return false;
    }
    // No area is open in this case, so the TypeObject uses can be given back without finishing
    // one.
    if (reason == VRAK_CURSOR_FAIL_REASON_RECORD_CONFLICT) {
        *failReason = PRES_RETURN_PRECONDITION_NOT_MET;
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, REGISTER, PRES_LOG_PARTICIPANT_NAME_NOT_UNIQUE_s, r.typeName);
        dropTypeObjectV1(r, "TypeObjectV1 records");
        removeCreatedTypeObjectV2(r);
        return false;
    }
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, REGISTER, ORX_LOG_ASSERT_FAILURE_s, r.typeName);
    return false;
}

// The library elements and libraries are reached through the holder, so the holder itself is freed
// last. Null is normal for a type registered without TypeObject v2.
void deleteHolder(ORXXCdrTypeObjectV2 *holder) noexcept
{
    if (holder == nullptr) return;
    ORXXCdrTypeObjectV2_deleteLibraryElement(&holder->complete);
    ORXXCdrTypeObjectV2_deleteLibraryElement(&holder->minimal);
    if (holder->completeLibrary != nullptr) ORXXCdrTypeObjectV2TypeLibrary_delete(holder->completeLibrary);
    if (holder->minimalLibrary != nullptr) ORXXCdrTypeObjectV2TypeLibrary_delete(holder->minimalLibrary);
    ORXOsapiHeap_freeStructure(holder);
}

/* Gives back what a failed registration holds. */
void undoRegistration(Registration &r) noexcept
{
    bool detached = false;
    if (r.recordCreated) {
        // The record holds the attached plug-in data and the references by now, so it is taken
        // apart the normal way. This call starts its own cursor with the table locked, which is
        // why PRESParticipant_registerType finishes its cursor before undoing.
        detached = PRESParticipant_unregisterType(r.participant, nullptr, r.typeName, r.worker) != 0;
    } else {
        dropTypeObjectV1(r, "TypeObject records");
        removeCreatedTypeObjectV2(r);
    }
    if (!detached && r.participantData != nullptr && r.ro.typePlugin.onParticipantDetached != nullptr) {
        r.ro.typePlugin.onParticipantDetached(r.participantData);
    }
    /* A successful unregistration released the record's reference. */
    if (r.keyObtained && !(r.recordCreated && detached)) {
        (void)PRESParticipant_removeStringWeakReference(r.participant, &r.key, r.worker);
    }
}

// The order matters: the string reference becomes the key of the record, attaching settles the
// TypeCode that describeType works on, and insertRecord hands over the finished read-only area.
// Each step notes in r what it acquired, so a stop at a later step can be undone.
bool registerSteps(Registration &r, VRAKCursor *cursor, PRESReturnCode_t *failReason) noexcept
{
    const PRESTypePlugin &plugin = r.ro.typePlugin;
    /* The plug-in flag of types with strongly connected components. */
    if (PRESParticipant_isTypeObjectV2Enabled(r.participant) && !PRESParticipant_isBuiltinTypeName(r.typeName) &&
        plugin.reserved48 != 0) {
        PRESParticipantLog_paramMsg(
            ORX_LOG_BIT_ERROR, REGISTER, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
            "Strongly Connected Components (recursive types) are not yet supported with TypeObjectV2");
        return false;
    }
    if (!PRESParticipant_addStringWeakReference(r.participant, nullptr, &r.key, r.typeName, r.worker)) return false;
    r.keyObtained = true;
    return attachPlugin(r) && describeType(r) && insertRecord(r, cursor, failReason);
}

/* The read-write area of the record of localTypeWR through a started
 * cursor, or null (logged with method). */
PRESLocalTypeRW *openRecordByReference(VRAKCursor *cursor, const VRAKWeakReference *localTypeWR,
                                       const char *method) noexcept
{
    // On a null result no area is open, but the caller still has to finish the cursor. After a
    // non-null result it finishes the read-write area first and then the cursor.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, localTypeWR)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, LOCAL_TYPE);
        return nullptr;
    }
    auto *rw = static_cast<PRESLocalTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, LOCAL_TYPE);
    }
    return rw;
}

/* Positions the cursor on the record of typeName; false when the name or
 * its record is unknown (no message). */
bool gotoTypeName(PRESParticipant *participant, VRAKCursor *cursor, const char *typeName, VRAKWeakReference *key,
                  VRAKWorker *worker) noexcept
{
    // Records are keyed by the reference of the name and not by its text, so the string table is
    // asked first. A name it does not know cannot have a record, and the cursor is then not moved.
    return PRESParticipant_lookupStringWeakReference(participant, nullptr, key, typeName, worker) &&
           VRAKCursor_gotoKeyEqual(cursor, nullptr, key);
}

/* Detaches the plug-in, removes the record the cursor is on and releases
 * the string reference and the TypeObject v1 use; rw is open and is
 * finished here. */
bool dismantleRecord(PRESParticipant *participant, VRAKCursor *cursor, PRESLocalTypeRW *rw, const char *method,
                     VRAKWorker *worker) noexcept
{
    // The detach callback and the TypeObject reference are read from this area, so without it
    // nothing is released and the record stays.
    const auto *ro = static_cast<const PRESLocalTypeRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr) {
        VRAKCursor_finishReadWriteArea(cursor);
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, LOCAL_TYPE);
        return false;
    }
    // Detaching comes before the removal because both the callback and the data are read from the
    // record. The pointer is then cleared, so the record no longer shows data the plug-in has
    // released.
    if (rw->participantData != nullptr && ro->typePlugin.onParticipantDetached != nullptr) {
        ro->typePlugin.onParticipantDetached(rw->participantData);
    }
    rw->participantData = nullptr;
    // Copies, not pointers: both values live in the record and are still needed after it is
    // removed.
    const VRAKWeakReference typeObjectV1WR = ro->typeObjectV1WR;
    const VRAKWeakReference key = *static_cast<const VRAKWeakReference *>(VRAKCursor_getKeyFnc(cursor));
    VRAKCursor_finishReadWriteArea(cursor);
    int32_t alreadyRemoved = 0;
    // A record that was already removed counts as success. A real failure stops here, with the
    // string reference and the TypeObject use still held.
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved) && !alreadyRemoved) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "remove record from table");
        return false;
    }
    (void)PRESParticipant_removeStringWeakReference(participant, &key, worker);
    if (isValid(typeObjectV1WR) && !PRESParticipant_removeTypeObjectV1(participant, &typeObjectV1WR, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                    "TypeObject records");
        return false;
    }
    return true;
}

// Rounds up to a multiple of 4 within the cap: 13 gives 16, and 16 stays 16. The first test clamps
// the input, the second catches a clamped size that rounding lifted over the cap and uses the
// aligned constant instead. The 64-bit input lets callers add headers and overhead without
// wrapping.
uint32_t roundUpAndCap(uint64_t size) noexcept
{
    if (size > PRES_LOCAL_TYPE_SIZE_CAP) size = PRES_LOCAL_TYPE_SIZE_CAP;
    const uint64_t rounded = (size + 3u) & ~(uint64_t)3u;
    return rounded > PRES_LOCAL_TYPE_SIZE_CAP ? PRES_LOCAL_TYPE_SIZE_CAP_ALIGNED : (uint32_t)rounded;
}

} // namespace

int32_t PRESParticipant_isTypeObjectV2Enabled(const struct PRESParticipant *participant) noexcept
{
    return participant->typeObjectV2Table.cursor != nullptr ? 1 : 0;
}

int32_t PRESParticipant_registerType(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                     const struct PRESTypePlugin *typePlugin, const char *typeName,
                                     void *registrationData, struct VRAKWorker *worker) noexcept
{
    // Reported for each failure without a more exact reason; insertRecord is the one step that
    // changes it.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // Zero-filled so that undoRegistration finds nothing to release for steps that did not run.
    Registration r = {};
    r.participant = participant;
    r.typeName = typeName;
    r.worker = worker;
    memset(&r.ro, 0, sizeof(r.ro));
    // Registration works on this copy. attachPlugin may replace the TypeCode in it, and the
    // caller's record stays as it is.
    PRESTypePlugin_copy(&r.ro.typePlugin, typePlugin);
    r.ro.registrationData = registrationData;
    r.ro.typeObjectV1WR = r.ro.completeTypeObjectV2WR = r.ro.minimalTypeObjectV2WR = invalidReference();
    r.key = invalidReference();
    bool ok = false;
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTypeCursor, LOCAL_TYPE, 1, REGISTER, worker);
    if (cursor != nullptr) {
        ok = registerSteps(r, cursor, &reason);
        // Must precede undoRegistration, which may start another locked cursor on the same table.
        VRAKCursor_finish(cursor);
    }
    // The holder goes after success too, so nothing may keep a pointer into it once
    // PRESParticipant_assertTypeObjectV2 has returned.
    deleteHolder(r.holder);
    if (!ok) undoRegistration(r);
    if (failReason != nullptr) *failReason = reason;
    return ok ? 1 : 0;
}

int32_t PRESParticipant_unregisterType(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                       const char *typeName, struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    int32_t finished = 0;
    // Runs before the cursor is started; if the clean-up fails, the registration is left alone and
    // the reason is PRES_RETURN_ERROR.
    if (!VRAKDatabase_cleanup(participant->database, &finished, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, UNREGISTER, ORX_LOG_DELETE_s, "database cleanup");
        if (failReason != nullptr) *failReason = reason;
        return 0;
    }
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTypeCursor, LOCAL_TYPE, 1, UNREGISTER, worker);
    bool ok = false;
    VRAKWeakReference key = invalidReference();
    PRESLocalTypeRW *rw = nullptr;
    // One chain of tests in which each branch but the last leaves the registration as it was. An
    // unknown name, a missing record and an unavailable area all report PRES_RETURN_NOT_FOUND. The
    // cursor is finished after the chain, whichever branch was taken.
    if (cursor == nullptr) {
        /* logged */
    } else if (!PRESParticipant_lookupStringWeakReference(participant, nullptr, &key, typeName, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, UNREGISTER, ORX_LOG_ANY_s, "string WR not found");
        reason = PRES_RETURN_NOT_FOUND;
    } else if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, UNREGISTER, ORX_LOG_ANY_s, "type not found in database");
        reason = PRES_RETURN_NOT_FOUND;
    } else if ((rw = static_cast<PRESLocalTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, UNREGISTER, ORX_LOG_ANY_s, "type rw area not found");
        reason = PRES_RETURN_NOT_FOUND;
    } else if (rw->localTopicCount != 0) {
        // The area was opened by the test before and has to be finished here; in the last branch
        // dismantleRecord does that.
        VRAKCursor_finishReadWriteArea(cursor);
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, UNREGISTER, ORX_LOG_ANY_FAILURE_s, "still topics attached to type");
    } else {
        ok = dismantleRecord(participant, cursor, rw, UNREGISTER, worker);
    }
    if (cursor != nullptr) VRAKCursor_finish(cursor);
    if (failReason != nullptr) *failReason = ok ? PRES_RETURN_OK : reason;
    return ok ? 1 : 0;
}

int32_t PRESParticipant_unregisterAllTypes(struct PRESParticipant *participant, void *,
                                           struct VRAKWorker *worker) noexcept
{
    /* A participant whose creation stopped before its tables has none. */
    if (participant->localTypeCursor == nullptr) return 1;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTypeCursor, LOCAL_TYPE, 1, UNREGISTER_ALL, worker);
    if (cursor == nullptr) return 0;
    /* Refuse before anything is released: a type with topics stops the
     * whole walk with every registration left as it was. */
    bool ok = true;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (ok && VRAKCursor_gotoNextFnc(cursor)) {
        int32_t count = 0;
        // Copies just the leading bytes of the area without opening it for modification, so
        // localTopicCount must stay the first member of PRESLocalTypeRW and an int32_t.
        if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &count, (int32_t)sizeof(count), 0, 0)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, UNREGISTER_ALL, ORX_LOG_ANY_s, "type rw area not found");
            ok = false;
        } else if (count != 0) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, UNREGISTER_ALL, ORX_LOG_ANY_FAILURE_s,
                                   "still topics attached to type");
            ok = false;
        }
    }
    if (ok) (void)VRAKCursor_gotoTopFnc(cursor);
    // This second walk does the removing. It stops at the first failure, and types removed before
    // that point stay removed.
    while (ok && VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<PRESLocalTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, UNREGISTER_ALL, ORX_LOG_ANY_s, "type rw area not found");
            ok = false;
        } else {
            // dismantleRecord finishes the read-write area on success and on failure, so the loop
            // must not finish it again.
            ok = dismantleRecord(participant, cursor, rw, UNREGISTER_ALL, worker);
        }
    }
    VRAKCursor_finish(cursor);
    return ok ? 1 : 0;
}

int32_t PRESParticipant_getRegisteredUserTypes(struct PRESParticipant *participant, uint32_t *count,
                                               struct PRESRegisteredType ***array, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRegisteredUserTypes";
    *count = 0;
    /* Both walks under the table lock: no registration can come or go
     * between counting and storing. */
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTypeCursor, LOCAL_TYPE, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    uint32_t qualifying = 0;
    bool ok = true;
    // Pass 0 counts the user types and pass 1 fills the array allocated in between. With three
    // records, one of them built-in, pass 0 ends at 2, an array of two pointers is allocated, and
    // pass 1 stores at index 0 and 1.
    for (int32_t pass = 0; pass < 2 && ok; ++pass) {
        uint32_t stored = 0;
        (void)VRAKCursor_gotoTopFnc(cursor);
        while (ok && VRAKCursor_gotoNextFnc(cursor) && (pass == 0 || stored < qualifying)) {
            auto *rw = static_cast<PRESLocalTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw == nullptr) {
                PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD,
                                            ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "Record in '%s' table.",
                                            LOCAL_TYPE);
                ok = false;
                break;
            }
            const char *name = rw->registeredType.typeName;
            // A record without a name counts as a user type; the null test also keeps a null from
            // reaching the name check.
            if (name == nullptr || !PRESParticipant_isBuiltinTypeName(name)) {
                // Points into the record, so an entry is usable only while its type stays
                // registered. After success the array belongs to the caller, the entries do not.
                if (pass == 1) (*array)[stored] = &rw->registeredType;
                ++stored;
            }
            VRAKCursor_finishReadWriteArea(cursor);
        }
        if (pass == 0) {
            qualifying = stored;
            // Having no user types is a success with a count of 0 and no array allocated.
            if (!ok || qualifying == 0) break;
            if (!ORXOsapiHeap_allocateArray(array, qualifying, PRESRegisteredType *)) {
                PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                            "Array of %d PRESRegisteredType pointers", (int)qualifying);
                ok = false;
            }
        } else {
            qualifying = stored;
        }
    }
    VRAKCursor_finish(cursor);
    if (!ok && *array != nullptr) {
        ORXOsapiHeap_freeArray(*array);
        *array = nullptr;
    }
    if (ok) *count = qualifying;
    return ok ? 1 : 0;
}

int32_t PRESParticipant_getRegisteredUserType(struct PRESParticipant *participant,
                                              struct PRESRegisteredType **registeredType, const char *typeName,
                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRegisteredUserType";
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTypeCursor, LOCAL_TYPE, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    bool ok = true;
    VRAKWeakReference key = invalidReference();
    // An unknown name is not an error: the call returns 1 and leaves *registeredType alone, as it
    // does for a built-in name. To tell these cases from a hit, the caller has to set the pointer
    // to null beforehand.
    if (gotoTypeName(participant, cursor, typeName, &key, worker)) {
        auto *rw = static_cast<PRESLocalTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                        "Record in '%s' table.", LOCAL_TYPE);
            ok = false;
        } else {
            if (!PRESParticipant_isBuiltinTypeName(typeName)) *registeredType = &rw->registeredType;
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return ok ? 1 : 0;
}

void *PRESParticipant_lookupTypePluginParticipantData(struct PRESParticipant *participant, const char *typeName,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_lookupTypePluginParticipantData";
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTypeCursor, LOCAL_TYPE, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    // Stays null for an unknown name as well as for a failure; a caller cannot tell the two apart
    // from the result.
    void *data = nullptr;
    VRAKWeakReference key = invalidReference();
    if (gotoTypeName(participant, cursor, typeName, &key, worker)) {
        auto *rw = static_cast<PRESLocalTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                        "Record in '%s' table.", LOCAL_TYPE);
        } else {
            data = rw->participantData;
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return data;
}

struct PRESTypePlugin *PRESParticipant_lookupTypePlugin(struct PRESParticipant *participant, const char *typeName,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_lookupTypePlugin";
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTypeCursor, LOCAL_TYPE, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    PRESTypePlugin *plugin = nullptr;
    VRAKWeakReference key = invalidReference();
    if (gotoTypeName(participant, cursor, typeName, &key, worker)) {
        auto *ro = static_cast<PRESLocalTypeRO *>(const_cast<void *>(VRAKCursor_getReadOnlyAreaFnc(cursor)));
        if (ro == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, LOCAL_TYPE);
        } else {
            // This is the record's own copy of the plug-in, made at registration, and not the
            // pointer once passed in. It is usable only while the type stays registered.
            plugin = &ro->typePlugin;
        }
    }
    VRAKCursor_finish(cursor);
    return plugin;
}

const struct PRESLocalTypeRO *PRESParticipant_getTypePluginFromLocalType(struct PRESParticipant *participant,
                                                                         const struct VRAKWeakReference *localTypeWR,
                                                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypePluginFromLocalType";
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTypeCursor, LOCAL_TYPE, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    const PRESLocalTypeRO *ro = nullptr;
    // Goes straight to the record by its reference, so no string lookup is needed. ro stays null
    // on either failure and is then the result.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, localTypeWR)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, LOCAL_TYPE);
    } else if ((ro = static_cast<const PRESLocalTypeRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor))) == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, LOCAL_TYPE);
    }
    VRAKCursor_finish(cursor);
    return ro;
}

int32_t PRESParticipant_getTypeStringWeakReferenceFromLocalType(struct PRESParticipant *participant,
                                                                struct VRAKWeakReference *typeNameWR,
                                                                const struct VRAKWeakReference *localTypeWR,
                                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeStringWeakReferenceFromLocalType";
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTypeCursor, LOCAL_TYPE, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    // Doubles as the success flag: it is non-null only when typeNameWR was written.
    const void *key = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, localTypeWR)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, LOCAL_TYPE);
    } else if ((key = VRAKCursor_getKeyFnc(cursor)) == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, LOCAL_TYPE);
    } else {
        *typeNameWR = *static_cast<const VRAKWeakReference *>(key);
    }
    VRAKCursor_finish(cursor);
    return key != nullptr ? 1 : 0;
}

int32_t PRESParticipant_lookupLocalTypeWeakReferenceAndIncrementCount(struct PRESParticipant *participant,
                                                                      struct VRAKWeakReference *localTypeWR,
                                                                      const struct VRAKWeakReference *typeNameWR,
                                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_lookupLocalTypeWeakReferenceAndIncrementCount";
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTypeCursor, LOCAL_TYPE, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    bool ok = false;
    PRESLocalTypeRW *rw = nullptr;
    // Finding the record, returning its reference and counting the topic share one cursor. The
    // raised count makes PRESParticipant_unregisterType refuse the type until
    // PRESParticipant_changeLocalTopicCountInLocalType lowers it again.
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, typeNameWR)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, METHOD, PRES_LOG_PARTICIPANT_TYPE_NOT_REGISTERED);
    } else if (!VRAKCursor_getWeakReference(cursor, nullptr, localTypeWR)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, LOCAL_TYPE);
    } else if ((rw = static_cast<PRESLocalTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, LOCAL_TYPE);
    } else {
        // The last step, so a failed call leaves no count raised. localTypeWR may have been
        // written by a call that then fails, and is to be used only with a result of 1.
        ++rw->localTopicCount;
        VRAKCursor_finishReadWriteArea(cursor);
        ok = true;
    }
    VRAKCursor_finish(cursor);
    return ok ? 1 : 0;
}

namespace zeph::pres::detail {
namespace {

/* Adds delta to the local topic count of the registration; a count that
 * would leave 0..INT32_MAX is refused (logged) and left as it was. */
int32_t changeLocalTopicCount(PRESParticipant *participant, const VRAKWeakReference *localTypeWR, int32_t delta,
                              VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_changeLocalTopicCountInLocalType";
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->localTypeCursor, LOCAL_TYPE, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    bool ok = false;
    PRESLocalTypeRW *rw = openRecordByReference(cursor, localTypeWR, METHOD);
    if (rw != nullptr) {
        // Widened to 64 bits so the sum cannot overflow before it is tested: INT32_MAX plus 1
        // gives 2147483648 and is refused, as is 0 minus 1. A negative count would block
        // unregistering, which accepts only 0.
        const int64_t count = (int64_t)rw->localTopicCount + delta;
        ok = count >= 0 && count <= INT32_MAX;
        if (ok) {
            rw->localTopicCount = (int32_t)count;
        } else {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s, "local topic count");
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok ? 1 : 0;
}

} // namespace

// Puts back one topic that PRESParticipant_changeLocalTopicCountInLocalType took off, using the
// record's reference instead of the type name.
int32_t restoreLocalTopicCountInLocalType(PRESParticipant *participant, const VRAKWeakReference *localTypeWR,
                                          VRAKWorker *worker) noexcept
{
    return changeLocalTopicCount(participant, localTypeWR, 1, worker);
}

} // namespace zeph::pres::detail

// Takes one topic off the registration. With the count already at 0 it returns 0 and changes
// nothing.
int32_t PRESParticipant_changeLocalTopicCountInLocalType(struct PRESParticipant *participant, int32_t,
                                                         const struct VRAKWeakReference *localTypeWR,
                                                         struct VRAKWorker *worker) noexcept
{
    return zeph::pres::detail::changeLocalTopicCount(participant, localTypeWR, -1, worker);
}

int32_t PRESParticipant_removeTypeObjectV1(struct PRESParticipant *participant,
                                           const struct VRAKWeakReference *typeObjectV1WR,
                                           struct VRAKWorker *worker) noexcept
{
    // An unset reference has nothing to give back and counts as success.
    if (typeObjectV1WR->slot == VRAK_WEAK_REFERENCE_SLOT_NONE || typeObjectV1WR->manager == nullptr) return 1;
    if (!PRESParticipant_removeTypeObjectV1I(&participant->typeObjectTable, typeObjectV1WR, 1, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, "PRESParticipant_removeTypeObjectV1",
                                    ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s", "TypeObject V1");
        return 0;
    }
    return 1;
}

uint32_t PRESParticipant_adjustSerializedSizeForTransformation(struct PRESParticipant *participant,
                                                               uint32_t size) noexcept
{
    const uint32_t s = size > PRES_LOCAL_TYPE_SIZE_CAP ? PRES_LOCAL_TYPE_SIZE_CAP : size;
    uint32_t e = s;
    const PRESSecurityInterceptor *interceptor = participant->securityInterceptor;
    if (interceptor != nullptr && interceptor->getEncodedSize != nullptr) {
        e = interceptor->getEncodedSize(participant, s, nullptr);
        if (e > PRES_LOCAL_TYPE_SIZE_CAP) e = PRES_LOCAL_TYPE_SIZE_CAP;
    }
    // Takes the larger size, so the buffer fits the sample before and after encoding even if
    // encoding makes it smaller. For a size of 10, an interceptor answer of 30 gives 32; without
    // an interceptor e equals s and the result is 12.
    return roundUpAndCap(s > e ? s : e);
}

uint32_t PRESParticipant_calculateBatchBufferSize(struct PRESParticipant *participant,
                                                  const struct PRESTypePluginEndpointInfo *writerPoolProperty,
                                                  uint32_t sampleMaxSerializedSize) noexcept
{
    static const char *const METHOD = "PRESParticipant_calculateBatchBufferSize";
    const int32_t maxDataBytes = writerPoolProperty->batchMaxDataBytes;
    uint32_t total = 0;
    // With -1 the size follows from the sample count, otherwise from the byte limit. perSample
    // drops the 4-byte header and rounds up in one step: 21 gives (21 - 1) & ~3 = 20, which is 17
    // rounded up. A size of 0 is handled apart because subtracting 1 would wrap to the largest
    // unsigned value.
    if (maxDataBytes == -1) {
        /* The sample without its encapsulation header, rounded up to 4. */
        const uint32_t perSample = sampleMaxSerializedSize == 0 ? 0u : (sampleMaxSerializedSize - 1u) & ~3u;
        uint64_t overhead = 0;
        const auto *compression = static_cast<const ORXOsapiCompressionPlugin *>(writerPoolProperty->compressionPlugin);
        if (compression != nullptr && compression->getStreamMaxOverhead != nullptr) {
            uint32_t streamOverhead = 0;
            // A nonzero answer is a failure. This function then returns 0, which the caller has to
            // take as an error and not as a size.
            if (compression->getStreamMaxOverhead(compression, &streamOverhead, perSample,
                                                  writerPoolProperty->batchMaxSamples) != 0) {
                PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_GET_FAILURE_s, "compression overhead");
                return 0;
            }
            overhead = (uint64_t)streamOverhead + 4u;
        }
        /* An unlimited count (-1) reaches the cap. */
        const int32_t samples = writerPoolProperty->batchMaxSamples;
        // The product is taken in 64 bits because a large count times perSample need not fit in
        // 32. Ten samples of 20 bytes give 200; without compression the total is 204, and with a
        // stream overhead of 30 it is 200 + 34 + 4 = 238, rounded up to 240.
        uint64_t payload = samples < 0 ? (uint64_t)PRES_LOCAL_TYPE_SIZE_CAP : (uint64_t)samples * perSample;
        if (payload > PRES_LOCAL_TYPE_SIZE_CAP) payload = PRES_LOCAL_TYPE_SIZE_CAP;
        total = roundUpAndCap(payload + overhead + 4u);
    } else {
        // This only logs. The buffer is still sized by the limit, and a larger single sample does
        // not raise it.
        if (maxDataBytes < 0 || (uint32_t)maxDataBytes < sampleMaxSerializedSize) {
            PRESParticipantLog_paramMsg(
                ORX_LOG_BIT_LOCAL, METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                "batch.max_data_bytes QoS value (%d) is smaller than the maximum serialized size of an individual "
                "sample (%u). A batch must contain at least one sample, so it is possible that some batches may end "
                "up being larger than batch.max_data_bytes when an individual sample that is larger than that value "
                "is written.",
                maxDataBytes, sampleMaxSerializedSize);
        }
        // The 4 extra bytes are added before rounding: a limit of 1022 gives 1026 and then 1028.
        total = roundUpAndCap(maxDataBytes < 0 ? 4u : (uint64_t)maxDataBytes + 4u);
    }
    // Applied last, so that the encoded size is asked for the finished batch with its overhead.
    // The result is capped and rounded again there.
    return writerPoolProperty->transformationEnabled
               ? PRESParticipant_adjustSerializedSizeForTransformation(participant, total)
               : total;
}
