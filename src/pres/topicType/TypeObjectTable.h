/* The participant's table of first-generation TypeObjects ("typeObject"):
 * each TypeObject it knows is kept once, keyed by the MD5 digest of its
 * serialized form, and counts the local type registrations and the remote
 * endpoints that use it. A record is removed when both counts are 0; its
 * TypeObject is deleted through the TypeObject factory when the table frees
 * the record.
 *
 * The operations take the table's context record (PRESTypeObjectTable),
 * which the participant embeds: the table, its per-worker cursor, the topic
 * exclusive area given to new records, the factory and the two size limits.
 * Asserting, removing, reading and counting hold the table's exclusive area
 * for their run; read-write areas change under the topic exclusive area.
 */
#ifndef pres_topicType_TypeObjectTable_h
#define pres_topicType_TypeObjectTable_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/table/WeakReference.h"

struct ORXCdrTypeCode;
struct ORXCdrTypeObject;
struct ORXCdrTypeObjectAssignabilityProperty;
struct ORXCdrTypeObjectFactory;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKFastBufferPoolGrowthProperty;
struct VRAKWorker;

#define PRES_TYPE_OBJECT_TABLE_NAME "typeObject"
#define PRES_TYPE_OBJECT_MD5_LENGTH 16
/* Results of PRESParticipant_compareTypeObjectV1s. */
#define PRES_TYPE_OBJECT_V1_COMPATIBLE 0
#define PRES_TYPE_OBJECT_V1_INCOMPATIBLE 1
#define PRES_TYPE_OBJECT_V1_UNAVAILABLE 3

ORX_EXTERN_C_BEGIN

/* Read-write area of a record. */
struct PRESTypeObjectTableRW {
    int32_t numRemoteEndpoints; /* remote endpoints that asserted the TypeObject */
    int32_t numLocalTopics;     /* local type registrations that asserted it */
};

/* The table's context. Zero-filled it is a participant without TypeObject
 * v1 (cursor null). */
struct PRESTypeObjectTable {
    struct VRAKDatabase *database;
    struct VRAKWeakReference table;
    struct VRAKCursorPerWorker *cursor;           /* null: the table does not exist */
    struct VRAKExclusiveArea *topicExclusiveArea; /* record area of new records */
    struct ORXCdrTypeObjectFactory *factory;      /* not owned; makes and deletes the TypeObjects */
    int32_t typeObjectMaxSerializedLength;        /* -1 none, 0 or -2 never serialize */
    int32_t typeObjectMaxDeserializedLength;      /* -1 no limit, 0 TypeObject v1 not used */
};

/* Creates the table (with tableEa as its exclusive area) and its cursor when
 * the limits say TypeObject v1 is used: maxDeserialized not 0, or
 * maxSerialized neither 0 nor -2. Otherwise the context is left without a
 * table and 1 is returned. 0 on failure, with nothing left behind. */
ORXDllExport int32_t PRESTypeObjectTable_initialize(struct PRESTypeObjectTable *self, struct VRAKDatabase *database,
                                                    struct VRAKExclusiveArea *tableEa,
                                                    struct VRAKExclusiveArea *topicExclusiveArea,
                                                    struct ORXCdrTypeObjectFactory *factory,
                                                    int32_t typeObjectMaxSerializedLength,
                                                    int32_t typeObjectMaxDeserializedLength,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same with the growth of the table's record pool (null: 8 records
 * at first, no maximum). */
ORXDllExport int32_t PRESTypeObjectTable_initializeWithGrowth(
    struct PRESTypeObjectTable *self, struct VRAKDatabase *database, struct VRAKExclusiveArea *tableEa,
    struct VRAKExclusiveArea *topicExclusiveArea, struct ORXCdrTypeObjectFactory *factory,
    int32_t typeObjectMaxSerializedLength, int32_t typeObjectMaxDeserializedLength,
    const struct VRAKFastBufferPoolGrowthProperty *growth, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the table (its records' TypeObjects are deleted when the database
 * cleans it up) and the cursor; accepts a zero-filled context. The record
 * finalizer reaches the factory through the context: both must live until
 * the database has cleaned the table up. */
ORXDllExport void PRESTypeObjectTable_finalize(struct PRESTypeObjectTable *self,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The MD5 digest of a TypeObject's serialized form (little-endian body,
 * without encapsulation), the key of its record. 0 when it cannot be
 * serialized. */
ORXDllExport int32_t PRESTypeObjectTable_computeMd5(uint8_t md5[PRES_TYPE_OBJECT_MD5_LENGTH],
                                                    const struct ORXCdrTypeObject *typeObject) ORX_NOEXCEPT;

/* Local registration: builds the TypeObject of typeCode and counts one local
 * use of its record. Succeeds with *typeObjectWR invalid when no TypeObject
 * is made (no TypeCode, TypeObject v1 disabled or not serialized, the
 * TypeObject cannot be built). */
ORXDllExport int32_t PRESParticipant_assertTypeObjectV1FromTypeCode(struct PRESTypeObjectTable *self,
                                                                    struct VRAKWeakReference *typeObjectWR,
                                                                    const struct ORXCdrTypeCode *typeCode,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Remote endpoint: counts one remote use of the record of typeObject,
 * storing a copy of it when the digest is new and its deserialized size is
 * within the limit (above the limit: success, *typeObjectWR invalid). The
 * given TypeObject stays the caller's.
 * The digest is recomputed over the received TypeObject: an announced md5
 * that does not match it is refused (0, *typeObjectWR invalid), so that a
 * peer cannot file a TypeObject under another type's digest; a null md5
 * files it under the computed digest. */
ORXDllExport int32_t PRESParticipant_assertTypeObject(struct PRESTypeObjectTable *self,
                                                      struct VRAKWeakReference *typeObjectWR,
                                                      const uint8_t md5[PRES_TYPE_OBJECT_MD5_LENGTH],
                                                      const struct ORXCdrTypeObject *typeObject,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Drops one use (numLocalTopics when isLocal, else numRemoteEndpoints);
 * removes the record when both counts are 0. A record that is gone only
 * warns, and so does a drop of a count that is already 0 (counts never go
 * negative). */
ORXDllExport int32_t PRESParticipant_removeTypeObjectV1I(struct PRESTypeObjectTable *self,
                                                         const struct VRAKWeakReference *typeObjectWR, int32_t isLocal,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* *typeObjectWR is the record of md5, or invalid when there is none (still 1). */
ORXDllExport int32_t PRESParticipant_getTypeObjectV1WRFromMd5(struct PRESTypeObjectTable *self,
                                                              struct VRAKWeakReference *typeObjectWR,
                                                              const uint8_t md5[PRES_TYPE_OBJECT_MD5_LENGTH],
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The record's TypeObject (the record keeps it; valid while the caller holds
 * a use of the record), or null; md5 (optional) receives the key. */
ORXDllExport const struct ORXCdrTypeObject *PRESParticipant_getTypeObject(struct PRESTypeObjectTable *self,
                                                                          uint8_t md5[PRES_TYPE_OBJECT_MD5_LENGTH],
                                                                          const struct VRAKWeakReference *typeObjectWR,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A copy of the record's TypeObject that the caller deletes through the
 * factory (ORXCdrTypeObjectFactory_deleteTypeObject), or null. */
ORXDllExport struct ORXCdrTypeObject *
PRESParticipant_duplicateTypeObjectV1(struct PRESTypeObjectTable *self, uint8_t md5[PRES_TYPE_OBJECT_MD5_LENGTH],
                                      const struct VRAKWeakReference *typeObjectWR,
                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 0 when the second TypeObject's type is assignable to the first's
 * (assignability nonzero) or the two are equivalent (assignability 0, under
 * typeConsistency->octet_kinds_equivalent, the flag selecting the
 * first-generation rules); 1 otherwise. */
ORXDllExport int32_t PRESParticipant_typeObjectV1sAreAssignable(
    const struct ORXCdrTypeObject *typeObject1, const struct ORXCdrTypeObject *typeObject2, int32_t assignability,
    const struct ORXCdrTypeObjectAssignabilityProperty *typeConsistency) ORX_NOEXCEPT;
/* 0 same record or compatible, 1 not, 3 when a TypeObject cannot be had. A
 * given TypeObject is used instead of its record's. */
ORXDllExport int32_t PRESParticipant_compareTypeObjectV1s(
    struct PRESTypeObjectTable *self, const struct VRAKWeakReference *typeObjectWR1,
    const struct ORXCdrTypeObject *typeObject1, const struct VRAKWeakReference *typeObjectWR2,
    const struct ORXCdrTypeObject *typeObject2, int32_t assignability,
    const struct ORXCdrTypeObjectAssignabilityProperty *typeConsistency, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Number of records; 0xFFFFFFFF when the table cannot be read. */
ORXDllExport uint32_t PRESParticipant_getTypeObjectCount(struct PRESTypeObjectTable *self,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Table callbacks. */
ORXDllExport void PRESParticipant_printTypeObjectTableKey(const void *key, const char *label,
                                                          int32_t indent) ORX_NOEXCEPT;
ORXDllExport int PRESParticipant_compareTypeObjectTableRW(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_printTypeObjectTableRW(const void *area, const char *label,
                                                         int32_t indent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_TypeObjectTable_h */
