/* Module-shared internals of the participant core: the table, pool and
 * record set-up that participant creation and deletion call in order, and
 * the cursor helper of the table components.
 *
 * Set-up order: PRESParticipant_allocateRecord (the record with the copied
 * property), then, with database, workerFactory, exclusiveArea,
 * topicExclusiveArea and remoteRecordExclusiveArea filled in,
 * PRESParticipant_createTables and PRESParticipant_createPools. Tear-down
 * runs the other way: PRESParticipant_deletePools,
 * PRESParticipant_removeTables (the tables leave the database at its next
 * clean-up), PRESParticipant_freeRecord. Each creation step that fails has
 * already undone its own part, so the caller undoes only the earlier steps.
 *
 * Table record layouts owned by other components. Each table's key,
 * read-only and read-write types, hash and finalizer come from a
 * PRESParticipantTableLayout. This module defines the layouts of the
 * string, content-filter-type and locatorRemoteParticipant tables, and
 * provisional layouts for the tables of the components that later work
 * builds - local topics, topic types, local types, TypeObjects (v1 and v2),
 * content-filtered topics and groups, flow controllers, ignored entities
 * and locators, remote participants: those live in
 * ParticipantTableLayouts.cpp and are replaced there, one definition per
 * table, by the component that owns the record.
 */
#ifndef pres_participant_Participant_impl_h
#define pres_participant_Participant_impl_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/common/Log.h"
#include "pres/PresLog.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/participant/Participant.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/table/Table.h"

struct VRAKCursor;
struct VRAKCursorPerWorker;
struct VRAKWorker;

/* One table's record types. keySize etc. as for VRAKOrderedDataType; a
 * size of 0 means no such area. The read-write size of the tables with a
 * user object is the owner's record only: set-up adds the user-object area.
 * finalizeParameter: 0 the participant, 1 the database. */
struct PRESParticipantTableLayout {
    struct VRAKOrderedDataType key;
    struct VRAKOrderedDataType readOnly;
    struct VRAKOrderedDataType readWrite;
    VRAKTableRecordFinalizeFunction finalize;
    int32_t finalizeWithDatabase;
};

extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_STRING_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_TYPE_OBJECT_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_TYPE_OBJECT_V2_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_LOCAL_TYPE_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_LOCAL_TOPIC_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_FLOW_CONTROLLER_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_CONTENT_FILTERED_TOPIC_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_CONTENT_FILTER_TYPE_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_CONTENT_FILTERED_GROUP_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_TOPIC_TYPE_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_REMOTE_PARTICIPANT_SECURITY_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_REMOTE_PARTICIPANT_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_IGNORED_ENTITY_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_IGNORED_LOCATOR_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_TOPIC_SEMAPHORE_TABLE_LAYOUT;
extern const struct PRESParticipantTableLayout PRES_PARTICIPANT_LOCATOR_REMOTE_PARTICIPANT_TABLE_LAYOUT;

/* Buffer sizes of the two security pools: one sample hash node and one
 * matched interceptor state of two pairs (a reader's, or a one-session
 * writer's; writers of more sessions have pools of their own). */
#define PRES_PARTICIPANT_SAMPLE_HASH_NODE_SIZE 64
#define PRES_PARTICIPANT_INTERCEPTOR_STATE_SIZE PRES_INTERCEPTOR_HANDLE_STATE_SIZE(2)

/* The table names, indexed by enum PRESParticipantTable. */
extern const char *const PRES_PARTICIPANT_TABLE_NAMES[PRES_PARTICIPANT_TABLE_COUNT];

/* Size of the record with its user-object area: the fixed record rounded up
 * to the alignment, plus the size; the alignment used is the user-object
 * alignment when the size is at least 1 and the alignment exceeds 8, else 8.
 * 0 (and *totalSize untouched) for a negative size or alignment, an
 * alignment that is not a power of two, or a total above 2147483647;
 * *userObjectOffset is the rounded fixed size, or 0 without user object. */
int32_t PRESParticipant_computeAreaSize(int32_t *totalSize, int32_t *userObjectOffset, int32_t *alignmentOut,
                                        int32_t fixedSize, int32_t userObjectSize,
                                        int32_t userObjectAlignment) noexcept;

/* The record (aligned buffer, zeroed) with a copy of the property (the
 * defaults when property is null) and its user object placed; state
 * created, self set, the first two liveliness times infinite. Null (logged
 * "participantTotalSize") for a bad user-object size or alignment, or when
 * the heap refuses. The copy's pointers still name the caller's buffers:
 * creation replaces them with the participant's own. */
struct PRESParticipant *PRESParticipant_allocateRecord(const struct PRESParticipantProperty *property) noexcept;
void PRESParticipant_freeRecord(struct PRESParticipant *participant) noexcept;

/* The partition table when maxPartitionCumulativeCharacters is not 0, then
 * the seventeen tables (those whose condition holds) with their cursors
 * and the per-worker topic semaphores. 0 when one fails (logged), with
 * every table and cursor made so far removed again. */
int32_t PRESParticipant_createTables(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept;
/* Removes every table that exists and destroys every cursor; 1 when every
 * removal succeeded. Repeatable. */
int32_t PRESParticipant_removeTables(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept;

/* Frees the records of the tables removed so far, then removes the
 * partition table and its cursors (the records' finalizers give back their
 * partitions through those cursors), then frees what that left. */
int32_t PRESParticipant_removePartitionTableAfterRecords(struct PRESParticipant *participant,
                                                         struct VRAKWorker *worker) noexcept;

/* The eight buffer pools (those whose condition holds). 0 when one fails
 * (logged), with the pools made so far deleted again. */
int32_t PRESParticipant_createPools(struct PRESParticipant *participant) noexcept;
void PRESParticipant_deletePools(struct PRESParticipant *participant) noexcept;

/* Starts the worker's cursor of perWorker and, when lockTable is set, locks
 * the table; null (logged with the start or lock template and tableName)
 * on failure, also for a null perWorker (a table that does not exist). */
struct VRAKCursor *PRESParticipant_startCursor(struct VRAKCursorPerWorker *perWorker, const char *tableName,
                                               int32_t lockTable, const char *method,
                                               struct VRAKWorker *worker) noexcept;

/* Creation steps kept apart from the record (ParticipantSetup.cpp). The
 * facade property: the property's, with the members the property list
 * overrides (corruption duration, time-based logging timeout, maximum event
 * interval, header extensions, CRC kind); 0 on a bad value (logged). */
int32_t PRESParticipant_readFacadeProperty(struct COMMENDActiveFacadeProperty *facade,
                                           const struct PRESParticipantProperty *property) noexcept;
/* The epoch id (random, or from the QRL name's MD5) and the session epoch. */
int32_t PRESParticipant_setupEpochs(struct PRESParticipant *participant,
                                    const struct PRESParticipantProperty *property) noexcept;
/* The first little-endian word of the MD5 digest of name. */
uint32_t PRESParticipant_epochIdOfName(const char *name) noexcept;
/* A session epoch from a time: seconds high, fraction low, saturated. */
uint64_t PRESParticipant_epochOfTime(const struct ORXNtpTime *time) noexcept;

/* The tables made through a type component's context (TypeObject v1, v2,
 * topic types; ParticipantTypeTables.cpp): creation copies the context's
 * table reference and cursors into the record; removal finalizes the
 * context (a table that shutdown removed already is not removed again).
 * The TypeObject v2 table comes with the TypeObject v2 state. */
int32_t PRESParticipant_isTypeComponentTable(int32_t index) noexcept;
int32_t PRESParticipant_createTypeComponentTable(struct PRESParticipant *participant, int32_t index,
                                                 struct VRAKWorker *worker) noexcept;
void PRESParticipant_removeTypeComponentTable(struct PRESParticipant *participant, int32_t index,
                                              struct VRAKWorker *worker) noexcept;
/* Empties the TypeObject v2 records' lists (while the table exists), then
 * deletes the TypeObject v2 state. Repeatable. */
void PRESParticipant_finalizeTypeLookupState(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept;

/* The activity description of an event the participant posts: its entity
 * id 0x1C1 and the event's name as plain text. */
#define PRES_PARTICIPANT_ACTIVITY_ENTITY 0x000001C1u
void PRESParticipant_describeEvent(struct ORXEventActivityInfo *activity, const char *name) noexcept;

/* Fills the eight event listener records with their handlers, the
 * participant the parameter of each; a handler this build does not have
 * yet stays null and its event is never posted. */
void PRESParticipant_fillEventListeners(struct PRESParticipant *participant) noexcept;

/* 1 when the participant's subject-name whitelist names name (compared
 * whole); 0 without a whitelist. Read under the participant exclusive
 * area, where the whitelist is changed. */
int32_t PRESParticipant_isSubjectNameWhitelisted(const struct PRESParticipant *participant, const char *name) noexcept;

/* The participant submodule's log calls. */
#define PRESParticipantLog_msg(LEVEL, METHOD, TMPL, ...)                                                               \
    PRESLog_msg((LEVEL), PRES_SUBMODULE_MASK_PARTICIPANT, (METHOD), (TMPL), ##__VA_ARGS__)
#define PRESParticipantLog_paramMsg(LEVEL, METHOD, TMPL, FORMAT, ...)                                                  \
    PRESLog_paramMsg((LEVEL), PRES_SUBMODULE_MASK_PARTICIPANT, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

#endif /* pres_participant_Participant_impl_h */
