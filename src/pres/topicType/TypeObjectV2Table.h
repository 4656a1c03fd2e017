/* The participant's table of XTypes TypeObjects ("typeObjectV2"): one record
 * per type and representation (the MINIMAL and the COMPLETE identifier of a
 * type are two records), keyed by the identifier's equivalence hash. A
 * record holds the TypeObject once it is known, its serialized size and
 * name, what is known of the types it depends on and the lists that the
 * dependency resolution, the pending remote endpoints and the assignability
 * cache keep in it.
 *
 * The operations take the table's context record (PRESTypeObjectV2Table),
 * which the participant embeds: the table, its three per-worker cursors
 * (plain, GetTypeDependencies, tertiary; operations that call one another
 * while a cursor is open use different kinds), the record area shared by
 * all records and the pools of the list nodes. Records are created by
 * assertion and, apart from a failing assertion undoing what it created,
 * stay until the table goes.
 */
#ifndef pres_topicType_TypeObjectV2Table_h
#define pres_topicType_TypeObjectV2Table_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/WeakReference.h"
#include "xcdr/typeObject/TypeIdentifier.h"

struct DDS_XTypes_TypeInformation;
struct DDS_XTypes_TypeIdentifierWithDependencies;
struct DDS_XTypes_TypeObject;
struct ORXXCdrLibraryElement;
struct ORXXCdrLibraryElementSeq;
struct ORXXCdrTypeObjectV2;
struct VRAKCursor;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKFastBufferPool;
struct VRAKFastBufferPoolGrowthProperty;
struct VRAKWorker;
struct PRESTypeObjectV2ServiceOps;

#define PRES_TYPE_OBJECT_V2_TABLE_NAME "typeObjectV2"
#define PRES_TYPE_OBJECT_V2_HASH_LENGTH 14
/* Records a table holds at most unless the owner sets another maximum:
 * identifiers announced by peers create no records beyond it. */
#define PRES_TYPE_OBJECT_V2_TABLE_MAX_RECORDS_DEFAULT 8192

ORX_EXTERN_C_BEGIN

/* Key: 20 bytes, hashed as five 32-bit words. */
struct PRESTypeObjectV2Key {
    int32_t isComplete; /* 1: EK_COMPLETE identifier, else 0 */
    uint8_t equivalenceHash[PRES_TYPE_OBJECT_V2_HASH_LENGTH];
    uint8_t filler[2]; /* always 0 */
};

struct PRESTypeObjectV2Time {
    int64_t sec;
    uint32_t frac; /* 2^-32 s */
};

/* Read-write area of a record. */
struct PRESTypeObjectV2RW {
    struct DDS_XTypes_TypeObject *typeObject; /* owned; null until known */
    uint32_t serializedSize;                  /* as first asserted; 0 unknown; never changes once set */
    const char *typeName;                     /* inside typeObject when an assertion moved it in, else null */
    int32_t numDependentTypeIds;              /* -1 unknown; changes only from negative to non-negative */
    int32_t haveAllDependentTypeIds;
    int32_t isResolved;
    struct VRAKInlineList unresolvedDependentTypes;
    struct PRESTypeObjectV2Time lastTypeLookupRequestTime; /* zero: never */
    int32_t usedByNonSecureTopics;
    struct VRAKInlineList remoteEndpointsPendingTypeResolution;
    struct VRAKInlineList assignabilityCache;
    /* Holders of the record: each identifier assertion
     * (PRESTypeObjectV2Table_assertTypeIdentifiersI) counts one, each
     * removal gives one back; the record goes when none is left. Records
     * made only as another type's dependency or by a type lookup have 0. */
    int32_t useCount;
};

/* List nodes; each comes from the pool named in the table context. */
struct PRESTypeObjectV2UnresolvedDependentTypeNode {
    struct VRAKInlineListNode node;
    DDS_XTypes_TypeIdentifier typeIdentifier; /* deep copy */
};
struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode {
    struct VRAKInlineListNode node;
    struct VRAKWeakReference remoteEndpointWR;
    int32_t isReader; /* 1 remote reader, 0 remote writer */
};
struct PRESTypeObjectV2AssignabilityCacheEntry {
    struct VRAKInlineListNode node;
    struct VRAKWeakReference remoteRecordWR;
    uint16_t cacheKey;
    int32_t assignable;
};

/* The table's context. Zero-filled it is a participant without TypeObject
 * v2 (no cursors). */
struct PRESTypeObjectV2Table {
    struct VRAKDatabase *database;
    struct VRAKWeakReference table;
    struct VRAKCursorPerWorker *cursor;             /* plain */
    struct VRAKCursorPerWorker *dependenciesCursor; /* GetTypeDependencies */
    struct VRAKCursorPerWorker *tertiaryCursor;
    struct VRAKExclusiveArea *recordExclusiveArea; /* shared by all records */
    int32_t authenticationEnabled;                 /* new records start usedByNonSecureTopics = !this */
    /* Pools of the list nodes (owned by the TypeObject v2 state); null while
     * nothing puts nodes in the lists. */
    struct VRAKFastBufferPool *unresolvedDependentTypePool;
    struct VRAKFastBufferPool *pendingResolutionPool;
    struct VRAKFastBufferPool *assignabilityCachePool;
    /* What a resolved type hands to the publication/subscription service;
     * null while there is none. */
    const struct PRESTypeObjectV2ServiceOps *service;
    /* Most records that identifiers received from peers may create
     * (PRES_TYPE_OBJECT_V2_TABLE_MAX_RECORDS_DEFAULT after initialize). */
    int32_t maxRecordCount;
};

/* The record's TypeObject, its identifier and size: an element of a
 * TypeObject v2 holder. */
typedef struct ORXXCdrLibraryElement PRESTypeObjectV2Pair;

/* Creates the table (tableEa its exclusive area, bucketCount buckets) and
 * its three cursors; 0 on failure with nothing left behind. */
ORXDllExport int32_t PRESTypeObjectV2Table_initialize(struct PRESTypeObjectV2Table *self, struct VRAKDatabase *database,
                                                      struct VRAKExclusiveArea *tableEa,
                                                      struct VRAKExclusiveArea *recordExclusiveArea,
                                                      int32_t bucketCount, int32_t authenticationEnabled,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same with the growth of the table's record pool (null: 8 records
 * at first, no maximum). */
ORXDllExport int32_t PRESTypeObjectV2Table_initializeWithGrowth(
    struct PRESTypeObjectV2Table *self, struct VRAKDatabase *database, struct VRAKExclusiveArea *tableEa,
    struct VRAKExclusiveArea *recordExclusiveArea, int32_t bucketCount, int32_t authenticationEnabled,
    const struct VRAKFastBufferPoolGrowthProperty *growth, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees every record's TypeObject and list nodes, then removes the cursors
 * and the table; accepts a zero-filled context. The record finalizer reaches
 * the pools through the context: it must live until the database has
 * cleaned the table up. */
ORXDllExport void PRESTypeObjectV2Table_finalize(struct PRESTypeObjectV2Table *self,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Key of an identifier (any discriminator); 0 for a null identifier. */
ORXDllExport int32_t PRESTypeObjectV2Table_keyFromTypeIdentifier(
    struct PRESTypeObjectV2Key *key, const DDS_XTypes_TypeIdentifier *identifier) ORX_NOEXCEPT;
/* Writes only the discriminator (EK_COMPLETE or EK_MINIMAL) and the hash. */
ORXDllExport void PRESTypeObjectV2Table_keyToTypeIdentifier(DDS_XTypes_TypeIdentifier *identifier,
                                                            const struct PRESTypeObjectV2Key *key) ORX_NOEXCEPT;

/* ---- Assertion (cursor started and table locked by the caller) ---- */

/* Finds or creates the record of identifier and updates it: a non-zero
 * serializedSize is stored once (a different one later fails, leaving the
 * record as it was and removing it when this call created it); the pair's
 * TypeObject moves into a record that has none (pair->typeObject becomes
 * null); numDependentTypeIds replaces only a negative count. */
ORXDllExport int32_t PRESTypeObjectV2Table_assertTypeObjectRecord(
    struct PRESTypeObjectV2Table *self, struct VRAKWeakReference *typeObjectWR, int32_t *alreadyExisted,
    int32_t *hasTypeObject, int32_t *haveAllDependentTypeIds, struct VRAKCursor *cursor,
    const DDS_XTypes_TypeIdentifier *identifier, PRESTypeObjectV2Pair *pair, uint32_t serializedSize,
    int32_t numDependentTypeIds, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The top-level record of pair (counting the library's elements as its
 * dependencies) and one record per library element. On failure only a
 * top-level record this call created is removed. */
ORXDllExport int32_t PRESParticipant_assertTopLevelTypeObjectV2WDependencies(
    struct PRESTypeObjectV2Table *self, struct VRAKWeakReference *typeObjectWR, struct VRAKCursor *cursor,
    PRESTypeObjectV2Pair *pair, struct ORXXCdrLibraryElementSeq *library, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The MINIMAL and COMPLETE records of a type's identifiers (opens the plain
 * cursor itself). A COMPLETE identifier with the all-zero hash, or a null
 * `complete`, is skipped; a null `minimal` fails. A wrong discriminator fails; on failure the records this call created are
 * removed and their references made invalid. */
struct PRESTypeObjectV2IdentifierAssertion {
    const DDS_XTypes_TypeIdentifier *identifier;
    uint32_t serializedSize;
    int32_t numDependentTypeIds;
    struct VRAKWeakReference typeObjectWR; /* out */
    int32_t alreadyExisted;                /* out */
    int32_t haveAllDependentTypeIds;       /* out */
};
ORXDllExport int32_t PRESTypeObjectV2Table_assertTypeIdentifiersI(struct PRESTypeObjectV2Table *self,
                                                                  struct PRESTypeObjectV2IdentifierAssertion *minimal,
                                                                  struct PRESTypeObjectV2IdentifierAssertion *complete,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same for a local type's holder (numDependentTypeIds = library sizes). */
ORXDllExport int32_t PRESParticipant_assertLocalTypeObjectV2TypeIdentifiers(struct PRESTypeObjectV2Table *self,
                                                                            struct VRAKWeakReference *minimalWR,
                                                                            struct VRAKWeakReference *completeWR,
                                                                            const struct ORXXCdrTypeObjectV2 *holder,
                                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The COMPLETE and MINIMAL top-level records of a holder with the records of
 * their libraries; the holder's TypeObjects move into records that have
 * none. Then both records and the dependencies whose TypeObjects are in the
 * table are marked resolved, handing the remote endpoints that waited for
 * them to the service (see TypeResolution.h). */
ORXDllExport int32_t PRESParticipant_assertTypeObjectV2(struct PRESTypeObjectV2Table *self,
                                                        struct VRAKWeakReference *completeWR,
                                                        struct VRAKWeakReference *minimalWR,
                                                        struct ORXXCdrTypeObjectV2 *holder,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Lookups and reads ---- */

ORXDllExport int32_t PRESParticipant_getTypeObjectV2WRFromTypeIdentifier(struct PRESTypeObjectV2Table *self,
                                                                         struct VRAKWeakReference *typeObjectWR,
                                                                         const DDS_XTypes_TypeIdentifier *identifier,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(struct PRESTypeObjectV2Table *self,
                                                                         DDS_XTypes_TypeIdentifier *identifier,
                                                                         const struct VRAKWeakReference *typeObjectWR,
                                                                         struct VRAKCursor *cursor,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The record's TypeObject (borrowed; null when it has none). *returnCode:
 * PRES_RETURN_OK, PRES_RETURN_NOT_FOUND (no record, or not resolved when
 * requireResolved), or the table's fail reason. */
ORXDllExport struct DDS_XTypes_TypeObject *PRESTypeObjectV2Table_getTypeObjectV2FromTypeIdentifierWithCursor(
    const DDS_XTypes_TypeIdentifier *identifier, int32_t *returnCode, uint32_t *serializedSize,
    struct VRAKCursor *cursor, int32_t requireResolved, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The TypeObject of a resolved record, else null; hash (optional) receives
 * the key's 14 hash bytes. */
ORXDllExport struct DDS_XTypes_TypeObject *
PRESParticipant_getTypeObjectV2FromWR(struct PRESTypeObjectV2Table *self, uint8_t *hash,
                                      const struct VRAKWeakReference *typeObjectWR, struct VRAKCursor *cursor,
                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* One half of a TypeInformation: the identifier and size, and a dependent
 * count of -1 when the type has dependencies (the list stays empty) or 0. */
ORXDllExport int32_t PRESTypeObjectV2Table_getTypeIdentifierWithDependencies(
    struct PRESTypeObjectV2Table *self, const struct VRAKWeakReference *typeObjectWR,
    struct DDS_XTypes_TypeIdentifierWithDependencies *out, struct VRAKCursor *cursor,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Fills the halves whose reference is valid; the others stay as given. */
ORXDllExport int32_t PRESParticipant_getTypeInformationFromTypeObjectV2(
    struct PRESTypeObjectV2Table *self, struct DDS_XTypes_TypeInformation *typeInformation,
    const struct VRAKWeakReference *completeWR, const struct VRAKWeakReference *minimalWR,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Number of records: 0 without the table, -1 when it cannot be read. */
ORXDllExport int32_t PRESParticipant_getTypeObjectV2Count(struct PRESTypeObjectV2Table *self,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Context of the lookup the TypeObject v2 library calls for dependencies. */
struct PRESTypeObjectV2LookupContext {
    struct PRESTypeObjectV2Table *table;
    struct VRAKCursor *cursor; /* started GetTypeDependencies cursor */
    struct VRAKWorker *worker;
    uint32_t serializedSize; /* out */
};
ORXDllExport struct DDS_XTypes_TypeObject *
PRESTypeObjectV2Table_lookupTypeObjectCallback(const DDS_XTypes_TypeIdentifier *identifier, void *context) ORX_NOEXCEPT;

/* ---- Removal and finalization ---- */

/* Gives back one use of the record (see useCount) and removes it when no
 * use is left, so a record that another endpoint or a local type still
 * holds stays. 0 (logged) for a stale reference or a failed removal. The
 * I form runs on the caller's started cursor with the table locked. */
ORXDllExport int32_t PRESTypeObjectV2Table_removeTypeObjectV2I(struct PRESTypeObjectV2Table *self,
                                                               const struct VRAKWeakReference *typeObjectWR,
                                                               struct VRAKCursor *cursor,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_removeTypeObjectV2(struct PRESTypeObjectV2Table *self,
                                                        const struct VRAKWeakReference *typeObjectWR,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees the TypeObject and list nodes of every record (shutdown). */
ORXDllExport int32_t PRESParticipant_finalizeAllTypeObjectV2RWAreas(struct PRESTypeObjectV2Table *self,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport void PRESTypeObjectV2Table_keyPrint(const void *key, const char *label, int32_t indent) ORX_NOEXCEPT;
ORXDllExport void PRESTypeObjectV2Table_rwPrint(const void *area, const char *label, int32_t indent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_TypeObjectV2Table_h */
