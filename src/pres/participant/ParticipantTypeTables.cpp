/* The participant's type tables ("typeObject", "typeObjectV2",
 * "topicType"): made and removed through their components' contexts, which
 * the participant record embeds, and the shutdown and deletion steps that
 * reach them (the table hooks). See Participant_impl.h. */
#include <initializer_list>

#include "pres/participant/LocalType.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/StringTable.h"
#include "pres/topicType/TypeObjectV2State.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Builds and removes the three type tables, each owned by a component context embedded in the
// participant. Creation initializes the context and then copies its table reference and cursors
// into the participant's own fields. Removal reads the participant's copy to learn whether
// shutdown has already removed the table, finalizes the context accordingly and clears the copies.
// TypeObject v2 also has a state whose pools feed the table's records, so that state is made after
// its table and finalized before it. The callbacks near the top let the topic-type table use the
// participant's strings, topics and service, and the hooks at the end offer the shutdown steps to
// other code.
const char *const TYPE_TABLES_METHOD = "PRESParticipant_createTables";

/* What the topic-type table needs of the participant's string table. */
int32_t lookupStringOfParticipant(void *param, VRAKWeakReference *reference, const char *text,
                                  VRAKWorker *worker) noexcept
{
    // param is the participant that PRESParticipant_createTypeComponentTable passes along with
    // TOPIC_TYPE_SERVICES. The casts in all these callbacks depend on the two being passed
    // together.
    return PRESParticipant_lookupStringWeakReference(static_cast<PRESParticipant *>(param), nullptr, reference, text,
                                                     worker);
}

int32_t addStringOfParticipant(void *param, VRAKWeakReference *reference, const char *text, VRAKWorker *worker) noexcept
{
    return PRESParticipant_addStringWeakReference(static_cast<PRESParticipant *>(param), nullptr, reference, text,
                                                  worker);
}

int32_t changeStringCountOfParticipant(void *param, const VRAKWeakReference *reference, int32_t delta,
                                       VRAKWorker *worker) noexcept
{
    return PRESParticipant_changeCountInStringWeakReference(static_cast<PRESParticipant *>(param), reference, delta,
                                                            worker);
}

int32_t removeStringOfParticipant(void *param, const VRAKWeakReference *reference, VRAKWorker *worker) noexcept
{
    return PRESParticipant_removeStringWeakReference(static_cast<PRESParticipant *>(param), reference, worker);
}

int32_t removeUnusedStringOfParticipant(void *param, const VRAKWeakReference *reference, VRAKWorker *worker) noexcept
{
    return PRESParticipant_removeUnusedStringWeakReference(static_cast<PRESParticipant *>(param), reference, worker);
}

int32_t copyStringOfParticipant(void *param, char *buffer, int32_t size, const VRAKWeakReference *reference,
                                VRAKWorker *worker) noexcept
{
    return PRESParticipant_copyStringFromStringWeakReference(static_cast<PRESParticipant *>(param), buffer, size,
                                                             reference, worker);
}

int32_t localTopicInstanceHandle(void *param, PRESTopicTypeHandle *handle, const VRAKWeakReference *localTopicWR,
                                 VRAKWorker *worker) noexcept
{
    return PRESParticipant_getInstanceHandleFromLocalTopic(static_cast<PRESParticipant *>(param), handle, localTopicWR,
                                                           worker);
}

int32_t topicTypeOfLocalTopic(void *param, VRAKWeakReference *topicTypeWR, const uint32_t guid[4],
                              VRAKWorker *worker) noexcept
{
    return PRESParticipant_getLocalTopicByGuid(static_cast<PRESParticipant *>(param), topicTypeWR, guid, worker);
}

/* The remote endpoints of an ignored pair go through the attached service;
 * without one there are none to remove. */
int32_t removeRemoteEndpointsOfTopicType(void *param, const VRAKWeakReference *topicTypeWR, VRAKWorker *worker) noexcept
{
    const PRESParticipantServiceOperations *ops = static_cast<PRESParticipant *>(param)->serviceOperations;
    // Returns 1, the success value, because having nothing to remove is not a failure for the
    // caller. Both levels are tested, since a service may be attached without supplying this
    // operation.
    if (ops == nullptr || ops->forwards.removeRemoteEndpointsByTopic == nullptr) return 1;
    // The operation reports a count through this variable, but the callback passes on only its
    // result.
    int32_t removed = 0;
    return ops->forwards.removeRemoteEndpointsByTopic(ops->service, nullptr, &removed, topicTypeWR, worker);
}

// Has static storage, so the address given to the topic-type table stays valid for as long as the
// table exists. getLocalTopicProperty is explicitly null: the participant offers no such callback.
const PRESTopicTypeTableServices TOPIC_TYPE_SERVICES = {
    .lookupString = lookupStringOfParticipant,
    .addString = addStringOfParticipant,
    .changeStringCount = changeStringCountOfParticipant,
    .removeString = removeStringOfParticipant,
    .getLocalTopicInstanceHandle = localTopicInstanceHandle,
    .getTopicTypeOfLocalTopicByGuid = topicTypeOfLocalTopic,
    .removeRemoteEndpointsByTopic = removeRemoteEndpointsOfTopicType,
    .copyString = copyStringOfParticipant,
    .getLocalTopicProperty = nullptr,
    .removeUnusedString = removeUnusedStringOfParticipant,
};

/* The record pool growth the participant property gives a table. */
VRAKFastBufferPoolGrowthProperty growthOf(const PRESParticipantTableProperty &t) noexcept
{
    // Filled by position, so the order must follow the field order of the pool growth property.
    return VRAKFastBufferPoolGrowthProperty{t.initial, t.maximal, t.increment};
}

/* The TypeObject v2 state is made with the table rather than at
 * post-enable: the table's records take their list nodes from the state's
 * pools from the first registration of a local type on, and the
 * publication/subscription service may attach its type lookup channels,
 * which live in the state, before post-enable. Post-enable only checks that
 * the state is there. */
bool createTypeObjectV2Table(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    PRESTypeObjectV2Table *table = &participant->typeObjectV2Table;
    // Taken from the same typeObjectTable property that sizes the "typeObject" table, so changing
    // that property resizes both tables.
    const VRAKFastBufferPoolGrowthProperty growth = growthOf(participant->property.typeObjectTable);
    if (!PRESTypeObjectV2Table_initializeWithGrowth(table, participant->database, participant->exclusiveArea,
                                                    participant->topicExclusiveArea,
                                                    participant->property.typeObjectTable.bucketCount,
                                                    participant->property.securityPluginsLoaded, &growth, worker)) {
        return false;
    }
    // Made only once the table exists, so a failure above leaves no state to undo.
    participant->typeObjectV2State = PRESTypeObjectV2State_new(worker);
    if (participant->typeObjectV2State == nullptr) {
        // Undoes the first step so that a failed creation leaves nothing half made. The context is
        // then blanked, which leaves its cursors null for the later code that tests them, and the
        // participant's copies have not been set yet.
        PRESTypeObjectV2Table_finalize(table, worker);
        *table = PRESTypeObjectV2Table{};
        return false;
    }
    // The table has to know its state before a record is registered, because the records take
    // their list nodes from the state's pools.
    PRESTypeObjectV2State_attach(participant->typeObjectV2State, table);
    // Published last, after every step that can fail. From here on the participant's copies and
    // the context name the same table and cursors, so removal has to clear both.
    participant->tables[PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2] = table->table;
    participant->typeObjectV2Cursor = table->cursor;
    participant->typeObjectV2DependenciesCursor = table->dependenciesCursor;
    participant->typeObjectV2TertiaryCursor = table->tertiaryCursor;
    return true;
}

/* The context's table was removed already when the participant's copy of
 * its reference is gone (shutdown removes the tables by those copies). */
void forgetRemovedTable(VRAKWeakReference *contextTable, const VRAKWeakReference &participantCopy) noexcept
{
    // A null manager marks an empty reference. Emptying the context's reference too keeps the
    // finalize call that follows from working on a table that is gone.
    if (participantCopy.manager == nullptr) *contextTable = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
}

/* A removed table's records are not walked again: its cursors go without
 * the context's release of the records' areas (done at shutdown). */
void forgetTypeObjectV2Cursors(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    PRESTypeObjectV2Table &t = participant->typeObjectV2Table;
    // Walks the addresses of the three fields rather than their values, so that setting *c to null
    // clears the context itself. The participant's own copies of these cursors still point at the
    // destroyed ones until PRESParticipant_removeTypeComponentTable clears them.
    for (VRAKCursorPerWorker **c : {&t.cursor, &t.dependenciesCursor, &t.tertiaryCursor}) {
        if (*c != nullptr) VRAKDatabase_destroyCursorPerWorker(participant->database, *c, worker);
        *c = nullptr;
    }
}

} // namespace

// Names the indexes that the two functions below have cases for. A new component table needs an
// entry here and a case in both switches: without one, creation fails and removal merely clears
// the reference.
int32_t PRESParticipant_isTypeComponentTable(int32_t index) noexcept
{
    return index == PRES_PARTICIPANT_TABLE_TYPE_OBJECT || index == PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2 ||
           index == PRES_PARTICIPANT_TABLE_TOPIC_TYPE;
}

// Returns 1 on success, or 0 after logging the table's name. Cursors and references are copied
// only on success, so a failed table leaves the participant's fields as they were. index must be a
// valid position in PRES_PARTICIPANT_TABLE_NAMES even when no case matches it, because the failure
// path reads the name.
int32_t PRESParticipant_createTypeComponentTable(struct PRESParticipant *participant, int32_t index,
                                                 struct VRAKWorker *worker) noexcept
{
    const PRESParticipantProperty &p = participant->property;
    // Declared ahead of the switch because C++ does not allow a jump to a case label past an
    // initialized variable in the same scope.
    const VRAKFastBufferPoolGrowthProperty v1Growth = growthOf(p.typeObjectTable);
    const VRAKFastBufferPoolGrowthProperty topicTypeGrowth = growthOf(p.topicTypeTable);
    bool ok = false;
    switch (index) {
    case PRES_PARTICIPANT_TABLE_TYPE_OBJECT:
        ok = PRESTypeObjectTable_initializeWithGrowth(&participant->typeObjectTable, participant->database,
                                                      participant->exclusiveArea, participant->topicExclusiveArea,
                                                      participant->typeObjectFactory, p.typeObjectMaxSerializedLength,
                                                      p.typeObjectMaxDeserializedLength, &v1Growth, worker) != 0;
        if (ok) {
            participant->tables[index] = participant->typeObjectTable.table;
            participant->typeObjectCursor = participant->typeObjectTable.cursor;
        }
        break;
    // Copies its reference and cursors into the participant itself, so unlike the other two cases
    // nothing is left to do here.
    case PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2: ok = createTypeObjectV2Table(participant, worker); break;
    case PRES_PARTICIPANT_TABLE_TOPIC_TYPE:
        // TOPIC_TYPE_SERVICES and participant go in as a pair: the second is what the callbacks
        // receive as param.
        ok = PRESTopicTypeTable_initializeWithGrowth(&participant->topicTypeTable, participant->database,
                                                     participant->exclusiveArea, participant->topicExclusiveArea,
                                                     &TOPIC_TYPE_SERVICES, participant, &topicTypeGrowth, worker) != 0;
        if (ok) {
            participant->tables[index] = participant->topicTypeTable.table;
            participant->topicTypeCursor = participant->topicTypeTable.cursor;
            participant->topicTypeSecondCursor = participant->topicTypeTable.secondCursor;
        }
        break;
    default: break;
    }
    if (!ok) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, TYPE_TABLES_METHOD, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                               PRES_PARTICIPANT_TABLE_NAMES[index]);
    }
    return ok ? 1 : 0;
}

void PRESParticipant_removeTypeComponentTable(struct PRESParticipant *participant, int32_t index,
                                              struct VRAKWorker *worker) noexcept
{
    // Tells the two ways of getting here apart: a null manager means that shutdown has already
    // removed the table, any other value that the table is still there and the context has to
    // remove it.
    const VRAKWeakReference copy = participant->tables[index];
    switch (index) {
    case PRES_PARTICIPANT_TABLE_TYPE_OBJECT:
        // Has to come before the finalize call, which works from the reference held in the
        // context.
        forgetRemovedTable(&participant->typeObjectTable.table, copy);
        PRESTypeObjectTable_finalize(&participant->typeObjectTable, worker);
        participant->typeObjectCursor = nullptr;
        break;
    case PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2:
        // Runs first because it gives the records' list nodes back to the state's pools, which
        // needs the table and its cursors still in place.
        PRESParticipant_finalizeTypeLookupState(participant, worker);
        // Needed only when the table is already gone. While it exists, the cursors are left for
        // PRESTypeObjectV2Table_finalize to deal with.
        if (copy.manager == nullptr) forgetTypeObjectV2Cursors(participant, worker);
        forgetRemovedTable(&participant->typeObjectV2Table.table, copy);
        PRESTypeObjectV2Table_finalize(&participant->typeObjectV2Table, worker);
        // These are plain copies of the context's cursors, so they are cleared and not destroyed a
        // second time.
        participant->typeObjectV2Cursor = nullptr;
        participant->typeObjectV2DependenciesCursor = nullptr;
        participant->typeObjectV2TertiaryCursor = nullptr;
        break;
    case PRES_PARTICIPANT_TABLE_TOPIC_TYPE:
        forgetRemovedTable(&participant->topicTypeTable.table, copy);
        PRESTopicTypeTable_finalize(&participant->topicTypeTable, worker);
        participant->topicTypeCursor = nullptr;
        participant->topicTypeSecondCursor = nullptr;
        break;
    default: break;
    }
    // Done for every index, even one without a case. A second call for the same table then finds a
    // null manager and takes the already-removed path.
    participant->tables[index] = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
}

void PRESParticipant_finalizeTypeLookupState(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    // Makes the function repeatable: the shutdown hook may finalize the state first, and the later
    // removal of the "typeObjectV2" table calls it again and returns here.
    if (participant->typeObjectV2State == nullptr) return;
    /* The records give their list nodes back before the pools go. */
    if (participant->typeObjectV2Table.cursor != nullptr &&
        participant->tables[PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2].manager != nullptr) {
        (void)PRESParticipant_finalizeAllTypeObjectV2RWAreas(&participant->typeObjectV2Table, worker);
    }
    // Comes while the state is still attached to the table, since the call works on both of them.
    PRESTypeObjectV2State_disableTypeLookupService(participant->typeObjectV2State, &participant->typeObjectV2Table,
                                                   worker);
    // Detaches the table before the state is finalized, so the table does not keep a pointer to a
    // state that is gone.
    PRESTypeObjectV2State_attach(nullptr, &participant->typeObjectV2Table);
    // Takes the whole state and not just the service inside it. The participant's pointer is
    // cleared right after, which makes serviceless behaviour the rule for later lookups.
    PRESPsTypeLookupService_finalize(participant->typeObjectV2State, worker);
    participant->typeObjectV2State = nullptr;
}

/* ---- Table hooks ------------------------------------------------------------------- */

namespace {

// Adapts PRESParticipant_unregisterAllTypes to the two-argument hook signature by passing null for
// its middle argument.
int32_t unregisterAllTypesHook(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    return PRESParticipant_unregisterAllTypes(participant, nullptr, worker);
}

// Has to run while the table still exists. Once the participant's reference is empty,
// PRESParticipant_finalizeTypeLookupState skips the records, so a shutdown that removes tables
// first depends on this hook to have their list nodes returned to the pools.
void finalizeTypeObjectV2AreasHook(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    if (participant->typeObjectV2Table.cursor != nullptr) {
        (void)PRESParticipant_finalizeAllTypeObjectV2RWAreas(&participant->typeObjectV2Table, worker);
    }
}

void finalizeTypeLookupServiceHook(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    PRESParticipant_finalizeTypeLookupState(participant, worker);
}

} // namespace

// Gives shutdown and deletion code these steps as function pointers. Finalizing the record areas
// belongs before finalizing the service, because the latter also ends the state whose pools own
// the list nodes.
const struct PRESParticipantTableHooks PRES_PARTICIPANT_TABLE_HOOKS = {
    .unregisterAllTypes = unregisterAllTypesHook,
    .finalizeAllTypeObjectV2RWAreas = finalizeTypeObjectV2AreasHook,
    .finalizeTypeLookupService = finalizeTypeLookupServiceHook,
};
