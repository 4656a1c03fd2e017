/* The type match of a linked pair over the participant's TypeObject tables
 * (PsLinkTypeMatch.h). */
#include "pres/psService/localEndpoint/PsLinkTypeMatch.h"

#include <stddef.h>
#include <string.h>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectAssignability.h"
#include "pres/common/QosPolicy.h"
#include "pres/participant/Participant.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/topicType/TypeObjectTable.h"
#include "pres/topicType/TypeObjectV2Conversions.h"
#include "pres/topicType/TypeObjectV2Table.h"

namespace {

// Conversion failures are logged under the name of the matching operation that calls back into
// this code.
const char *const LTM_METHOD = "PRESPsService_matchTopics";

bool ltmUsable(const VRAKWeakReference &ref) noexcept
{
    // A reference counts as usable only with both a manager and a real slot; either one missing is
    // treated as no TypeObject of that form.
    return ref.manager != nullptr && ref.slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

/* The comparison tables and what the v1 slot needs beyond them. */
struct LtmTables {
    PRESPsTypeComparisonTables tables;
    PRESParticipant *participant;
    const VRAKWeakReference *localV1; /* invalid: convert the local v2 form */
    const VRAKWeakReference *remoteV1;
    int32_t localIsReader;
};

ORXCdrTypeObjectAssignabilityProperty ltmSettingsOf(const PRESTypeConsistencyEnforcementQosPolicy &c) noexcept
{
    ORXCdrTypeObjectAssignabilityProperty s;
    // Any setting not copied below stays zero.
    memset(&s, 0, sizeof(s));
    s.ignore_member_names = c.ignoreMemberNames;
    s.ignore_enum_literal_names = c.ignoreEnumLiteralNames;
    s.ignore_sequence_bounds = c.ignoreSequenceBounds;
    s.ignore_string_bounds = c.ignoreStringBounds;
    s.prevent_type_widening = c.preventTypeWidening;
    return s;
}

/* The local TypeObject v1 made from its v2 form (complete, else minimal);
 * null (logged) when it cannot be made. */
ORXCdrTypeObject *ltmLocalV1FromV2(const LtmTables &t, VRAKWorker *worker) noexcept
{
    // The complete form wins only when its reference is usable. Otherwise the minimal one is taken
    // without a check of its own, and a lookup that finds nothing ends in the logged failure
    // below.
    const VRAKWeakReference *v2 = t.tables.localCompleteV2 != nullptr && ltmUsable(*t.tables.localCompleteV2)
                                      ? t.tables.localCompleteV2
                                      : t.tables.localMinimalV2;
    uint8_t hash[16];
    memset(hash, 0, sizeof(hash));
    const DDS_XTypes_TypeObject *typeObject =
        PRESParticipant_getTypeObjectV2FromWR(t.tables.v2Table, hash, v2, nullptr, worker);
    ORXCdrTypeObject *v1 = nullptr;
    // The order of the tests matters: the conversion runs only with a type object in hand, and v1
    // is checked as well, since a reported success without an object is still a failure.
    if (typeObject == nullptr ||
        !PRESParticipant_convertTypeObjectV2ToTypeObjectV1(t.tables.v2Table, &v1, typeObject, hash, worker) ||
        v1 == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LTM_METHOD, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE, "%s",
                                   "TypeObject V2 to TypeObject V1");
        // A conversion that reports failure may still have set v1; it is deleted here because the
        // caller gets null and could not free it.
        if (v1 != nullptr) ORXCdrTypeObject_delete(v1);
        return nullptr;
    }
    // The caller owns the result and frees it with ORXCdrTypeObject_delete, as ltmCompareV1 does.
    return v1;
}

/* The v1 slot: the reader's type first, the local one converted from its
 * v2 form when it has no v1. */
int32_t ltmCompareV1(void *param, VRAKWorker *worker) noexcept
{
    const auto *t = static_cast<const LtmTables *>(param);
    ORXCdrTypeObject *converted = nullptr;
    if (!ltmUsable(*t->localV1)) {
        converted = ltmLocalV1FromV2(*t, worker);
        // A local type that cannot be converted is a failure, not a mismatch: nothing has been
        // compared yet.
        if (converted == nullptr) return PRES_PS_TYPE_FAILURE;
    }
    // The local side is passed either as a table reference or as a converted object, and the other
    // one is null. For a local endpoint with just a v2 form, localWR is null and converted is set;
    // with a v1 form it is the reverse.
    const VRAKWeakReference *localWR = converted != nullptr ? nullptr : t->localV1;
    const int32_t r =
        t->localIsReader
            ? PRESParticipant_compareTypeObjectV1s(t->tables.v1Table, localWR, converted, t->remoteV1, nullptr,
                                                   t->tables.enforcementKind, t->tables.settings, worker)
            : PRESParticipant_compareTypeObjectV1s(t->tables.v1Table, t->remoteV1, nullptr, localWR, converted,
                                                   t->tables.enforcementKind, t->tables.settings, worker);
    // Freed before the result is translated, so no return below can leak the converted object.
    if (converted != nullptr) ORXCdrTypeObject_delete(converted);
    switch (r) {
    case PRES_TYPE_OBJECT_V1_COMPATIBLE: return PRES_PS_TYPE_MATCH;
    case PRES_TYPE_OBJECT_V1_INCOMPATIBLE: return PRES_PS_TYPE_MISMATCH;
    // Any result other than the two known verdicts is reported as a failure, never as a match.
    default: return PRES_PS_TYPE_FAILURE;
    }
}

} // namespace

// Gathers both sides' references, the participant's tables and the reader's settings into one
// comparison record and lets PRESPsService_matchTopics decide. remoteRO and readerConsistency must
// not be null once both sides name a type, as they are read without a check; localRO may be null.
int32_t PRESPsService_matchLinkTypes(struct PRESPsService *service, const struct PRESPsServiceEndpointRO *localRO,
                                     const struct PRESPsServiceRemoteEndpointRO *remoteRO,
                                     const struct PRESPsCompatibilityEndpoint *local,
                                     const struct PRESPsCompatibilityEndpoint *remote,
                                     const struct PRESTypeConsistencyEnforcementQosPolicy *readerConsistency,
                                     int32_t localIsReader, struct VRAKWorker *worker) noexcept
{
    if (local->typeNameCount <= 0 || remote->typeNameCount <= 0) return PRES_PS_TYPE_MATCH;
    // Stands in for the local references when there is no participant or no local row, so the
    // pointers stored in t are not null and the usable test can read them.
    static const VRAKWeakReference NONE = VRAK_WEAK_REFERENCE_INITIALIZER;
    PRESParticipant *participant = service->core.participant;
    const bool tables = participant != nullptr && localRO != nullptr;
    const VRAKWeakReference &localV1 = tables ? localRO->typeObjectV1 : NONE;
    const VRAKWeakReference &localMinimal = tables ? localRO->minimalTypeObjectV2 : NONE;
    const VRAKWeakReference &localComplete = tables ? localRO->completeTypeObjectV2 : NONE;
    // Kept in a local of this function because the tables hold its address; it has to live until
    // the match below returns.
    const ORXCdrTypeObjectAssignabilityProperty settings = ltmSettingsOf(*readerConsistency);
    LtmTables t;
    memset(&t, 0, sizeof(t));
    t.participant = participant;
    t.localV1 = &localV1;
    t.remoteV1 = &remoteRO->typeObjectV1;
    t.localIsReader = localIsReader;
    // Without a participant both table pointers stay null from the memset. The remote flags below
    // test the participant for the same reason, so no remote type is reported as present without a
    // table to look it up in.
    if (participant != nullptr) {
        t.tables.v1Table = &participant->typeObjectTable;
        t.tables.v2Table = &participant->typeObjectV2Table;
    }
    t.tables.localCompleteV2 = &localComplete;
    t.tables.localMinimalV2 = &localMinimal;
    t.tables.remoteCompleteV2 = &remoteRO->completeTypeObjectV2;
    t.tables.remoteMinimalV2 = &remoteRO->minimalTypeObjectV2;
    t.tables.enforcementKind = readerConsistency->kind;
    t.tables.settings = &settings;
    // The same flag sets the direction for the v2 comparison and the argument order for the v1
    // one, so both slots agree on which side is the reader.
    t.tables.direction = localIsReader;
    PRESPsTypeComparison types;
    memset(&types, 0, sizeof(types));
    // These flags come from the same references that t points to, so what the matcher is told
    // about a form agrees with what a callback will find.
    types.localHasV1 = ltmUsable(localV1);
    types.localHasMinimalV2 = ltmUsable(localMinimal);
    types.localHasCompleteV2 = ltmUsable(localComplete);
    types.remoteHasV1 = participant != nullptr && ltmUsable(remoteRO->typeObjectV1);
    types.remoteHasMinimalV2 = participant != nullptr && ltmUsable(remoteRO->minimalTypeObjectV2);
    types.remoteHasCompleteV2 = participant != nullptr && ltmUsable(remoteRO->completeTypeObjectV2);
    types.remoteRequestTypeObject = remoteRO->requestTypeObject;
    types.forceTypeValidation = readerConsistency->forceTypeValidation;
    // Both callbacks get this one pointer. ltmCompareV1 reads it as the whole LtmTables, the v2
    // callback as its first member.
    types.param = &t;
    types.compareV1 = ltmCompareV1;
    types.compareV2 = PRESPsTypeComparison_compareV2InTables;
    /* PRESPsTypeComparisonTables is the slot's first member. */
    static_assert(offsetof(LtmTables, tables) == 0, "the v2 slot reads the tables");
    // t, settings and types are all on this stack frame, so the match has to finish with them
    // before it returns.
    return PRESPsService_matchTopics(&types, local, remote, worker);
}
