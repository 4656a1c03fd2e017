/* The participant's table of (topic name, type name) pairs ("topicType"):
 * one record per pair seen locally or from remote endpoints. A record links
 * the pair's enabled local topic, counts the remote endpoints announced with
 * the pair (plus one once the topic is ignored), and carries the exclusive
 * area "DP_REMOTE_ENDPOINT_EA" that the endpoint matching takes for the
 * pair's remote endpoints.
 *
 * Names are weak references of the participant's string table; the table
 * reaches the string table and the local topics through the services record
 * it is given (PRESTopicTypeTableServices), so it can be built and tested on
 * its own and embedded by the participant.
 *
 * Ownership: a record holds one reference on each of its two name strings
 * from its creation to its removal, and one use of its own exclusive area,
 * released when the table frees the record. Alias strings are not the
 * record's: a caller of PRESParticipant_addRemoteTopicType holds the alias
 * references it gets back and gives them to
 * PRESParticipant_removeRemoteTopicType.
 *
 * Locks: operations that create, count, link, unlink, remove or ignore hold
 * the table's exclusive area (the participant area) for their run and change
 * read-write areas under the topic exclusive area; the reading operations
 * take no table lock. Between PRESParticipant_beginGetTopicTypes and
 * PRESParticipant_endGetTopicTypes the caller holds the table's area.
 */
#ifndef pres_topicType_TopicTypeTable_h
#define pres_topicType_TopicTypeTable_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/table/WeakReference.h"

struct PRESSequenceString;
struct VRAKCursor;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKFastBufferPoolGrowthProperty;
struct VRAKWorker;

#define PRES_TOPIC_TYPE_TABLE_NAME "topicType"
/* Level and name of each record's own exclusive area. */
#define PRES_TOPIC_TYPE_RECORD_EA_LEVEL 39
#define PRES_TOPIC_TYPE_RECORD_EA_NAME "DP_REMOTE_ENDPOINT_EA"
/* Name weak-reference arrays hold the main name and at most one alias entry. */
#define PRES_TOPIC_TYPE_NAME_WR_MAX 2

ORX_EXTERN_C_BEGIN

struct PRESTopicTypeKey {
    struct VRAKWeakReference topicStringWR;
    struct VRAKWeakReference typeStringWR;
};

struct PRESTopicTypeRW {
    int32_t numRemoteEndpoints;            /* remote endpoints of the pair, plus one once ignored */
    struct VRAKWeakReference localTopicWR; /* invalid when no local topic is linked */
    int32_t ignoreTopic;                   /* 1 once the topic was ignored */
};

/* A discovered topic's handle: a linked local topic's instance handle, or
 * {0, weak-reference slot, 0xFFFFFFFF, epoch} as big-endian words. */
struct PRESTopicTypeHandle {
    uint8_t value[16];
    int32_t length; /* 16 when built here */
    int32_t isValid;
};

/* What the table needs of the participant's string table and local topics.
 * Every slot gets the record's servicesParam first and the worker last; the
 * optional slots (may be null) have the default given. */
struct PRESTopicTypeTableServices {
    /* The reference of text's string record without changing its count; 0
     * when the text is not in the table (no message). */
    int32_t (*lookupString)(void *param, struct VRAKWeakReference *reference, const char *text,
                            struct VRAKWorker *worker);
    /* Adds one reference to text's string record, creating it. */
    int32_t (*addString)(void *param, struct VRAKWeakReference *reference, const char *text, struct VRAKWorker *worker);
    /* Adds delta to the count of a string record; never removes it. */
    int32_t (*changeStringCount)(void *param, const struct VRAKWeakReference *reference, int32_t delta,
                                 struct VRAKWorker *worker);
    /* Drops one reference; the record goes at 0. */
    int32_t (*removeString)(void *param, const struct VRAKWeakReference *reference, struct VRAKWorker *worker);
    /* Optional (default: none): the instance handle of a local topic. */
    int32_t (*getLocalTopicInstanceHandle)(void *param, struct PRESTopicTypeHandle *handle,
                                           const struct VRAKWeakReference *localTopicWR, struct VRAKWorker *worker);
    /* Optional (default: fails): the topic-type record of the local topic with
     * this GUID (four host-order words). */
    int32_t (*getTopicTypeOfLocalTopicByGuid)(void *param, struct VRAKWeakReference *topicTypeWR,
                                              const uint32_t guid[4], struct VRAKWorker *worker);
    /* Optional (default: succeeds): removes the remote endpoints of a pair;
     * called with the table's area held. */
    int32_t (*removeRemoteEndpointsByTopic)(void *param, const struct VRAKWeakReference *topicTypeWR,
                                            struct VRAKWorker *worker);
    /* Copies a string record's text with its NUL into buffer (size bytes);
     * 0 when it does not fit or the record is gone. */
    int32_t (*copyString)(void *param, char *buffer, int32_t size, const struct VRAKWeakReference *reference,
                          struct VRAKWorker *worker);
    /* Optional (default: PRES_RETURN_UNSUPPORTED): the property of a local
     * topic into topicProperty (the local topic's record type). */
    int32_t (*getLocalTopicProperty)(void *param, int32_t *failReason, void *topicProperty,
                                     const struct VRAKWeakReference *localTopicWR, struct VRAKWorker *worker);
    /* Optional (default: records are kept): removes a string record whose
     * count has fallen to 0 or below; a record still used stays. Removing a
     * pair's record lowers its names' counts first (so that a failure can be
     * taken back) and calls this once the record is gone. */
    int32_t (*removeUnusedString)(void *param, const struct VRAKWeakReference *reference, struct VRAKWorker *worker);
};

struct PRESTopicTypeTable {
    struct VRAKDatabase *database;
    struct VRAKWeakReference table;
    struct VRAKCursorPerWorker *cursor;       /* first cursor */
    struct VRAKCursorPerWorker *secondCursor; /* PRESParticipant_equalTopicName only */
    struct VRAKExclusiveArea *topicExclusiveArea;
    const struct PRESTopicTypeTableServices *services;
    void *servicesParam;
};

ORXDllExport int32_t PRESTopicTypeTable_initialize(struct PRESTopicTypeTable *self, struct VRAKDatabase *database,
                                                   struct VRAKExclusiveArea *tableEa,
                                                   struct VRAKExclusiveArea *topicExclusiveArea,
                                                   const struct PRESTopicTypeTableServices *services,
                                                   void *servicesParam, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same with the growth of the table's record pool (null: 8 records
 * at first, no maximum). */
ORXDllExport int32_t PRESTopicTypeTable_initializeWithGrowth(
    struct PRESTopicTypeTable *self, struct VRAKDatabase *database, struct VRAKExclusiveArea *tableEa,
    struct VRAKExclusiveArea *topicExclusiveArea, const struct PRESTopicTypeTableServices *services,
    void *servicesParam, const struct VRAKFastBufferPoolGrowthProperty *growth, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the cursors and the table; the record finalizer reaches the
 * database through the context, which must live until the database has
 * cleaned the table up. Accepts a zero-filled context. */
ORXDllExport void PRESTopicTypeTable_finalize(struct PRESTopicTypeTable *self, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Local topics ---- */

/* Finds or creates the pair's record and links the local topic; a record
 * linked to another local topic fails. *count is 0 on success. */
ORXDllExport int32_t PRESParticipant_assertTopicTypeWeakReference(struct PRESTopicTypeTable *self, int32_t *failReason,
                                                                  struct VRAKWeakReference *topicTypeWR, int32_t *count,
                                                                  const struct VRAKWeakReference *topicStringWR,
                                                                  const struct VRAKWeakReference *typeStringWR,
                                                                  const struct VRAKWeakReference *localTopicWR,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Unlinks the local topic; removes the record when no remote endpoint uses
 * it. A failure leaves the record, its link and its names' counts as they
 * were. */
ORXDllExport int32_t PRESParticipant_removeTopicTypeWeakReference(struct PRESTopicTypeTable *self,
                                                                  const struct VRAKWeakReference *topicTypeWR,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Remote endpoints ---- */

/* Counts one remote endpoint of the pair, creating the record. With
 * topicNameWRs / typeNameWRs (PRES_TOPIC_TYPE_NAME_WR_MAX elements) the
 * names come back as element 0 and the alias entry (one reference the
 * caller holds) as element 1; the counts (preset to 0) say how many.
 * A failure leaves the table as it was: the count this call added is taken
 * back (removing a record it created, with its name references, so that no
 * record outlives its names) and so are the alias references it added. */
ORXDllExport int32_t PRESParticipant_addRemoteTopicType(
    struct PRESTopicTypeTable *self, int32_t *failReason, struct VRAKWeakReference *topicTypeWR,
    struct VRAKExclusiveArea **exclusiveArea, const char *topicName, const char *typeName,
    struct VRAKWeakReference *topicNameWRs, int32_t *topicNameCount, const struct PRESSequenceString *topicAliases,
    struct VRAKWeakReference *typeNameWRs, int32_t *typeNameCount, const struct PRESSequenceString *typeAliases,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* As adding, without creating or counting anything; a pair never seen gives
 * 0 with *topicTypeWR invalid and no message. */
ORXDllExport int32_t PRESParticipant_lookupRemoteTopicType(
    struct PRESTopicTypeTable *self, struct VRAKWeakReference *topicTypeWR, struct VRAKExclusiveArea **exclusiveArea,
    const char *topicName, const char *typeName, struct VRAKWeakReference *topicNameWRs, int32_t *topicNameCount,
    const struct PRESSequenceString *topicAliases, struct VRAKWeakReference *typeNameWRs, int32_t *typeNameCount,
    const struct PRESSequenceString *typeAliases, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Takes back one remote endpoint (when topicTypeWR is given), removing the
 * record when nothing uses it any more, and drops the alias references of
 * both name arrays. (Both arrays' aliases are dropped: dropping only the
 * topic aliases when both are given would leak the type aliases.) */
ORXDllExport int32_t PRESParticipant_removeRemoteTopicType(
    struct PRESTopicTypeTable *self, const struct VRAKWeakReference *topicTypeWR,
    const struct VRAKWeakReference *topicNameWRs, int32_t topicNameCount, const struct VRAKWeakReference *typeNameWRs,
    int32_t typeNameCount, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_isRemoteTopicTypeIgnored(struct PRESTopicTypeTable *self,
                                                              const struct VRAKWeakReference *topicTypeWR,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Whether two records have the same topic name (manager and slot). */
ORXDllExport int32_t PRESParticipant_equalTopicName(struct PRESTopicTypeTable *self,
                                                    const struct VRAKWeakReference *topicTypeWR1,
                                                    const struct VRAKWeakReference *topicTypeWR2,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Names of a record ---- */

/* Copies the pair's topic and type names (buffers optional, each of max
 * bytes with the NUL) and the linked local topic (optional), and the alias
 * entry of each name array into its alias sequence (the sequence gets a
 * heap buffer, released by PRESSequenceString_finalize). With aliasFirst the
 * arrays hold the alias at element 0 and the main name at element 1. Names
 * not given in an array are read from the record's key. No table lock. */
struct PRESTopicTypeNames {
    char *topicNameBuffer;
    int32_t topicNameMax;
    char *typeNameBuffer;
    int32_t typeNameMax;
    struct VRAKWeakReference *localTopicWR;  /* out, optional */
    struct PRESSequenceString *topicAliases; /* out, optional */
    struct PRESSequenceString *typeAliases;  /* out, optional */
};
ORXDllExport int32_t PRESParticipant_copyTopicStrings(
    struct PRESTopicTypeTable *self, struct PRESTopicTypeNames *names, const struct VRAKWeakReference *topicTypeWR,
    const struct VRAKWeakReference *topicNameWRs, int32_t topicNameWRCount, const struct VRAKWeakReference *typeNameWRs,
    int32_t typeNameWRCount, int32_t aliasFirst, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Discovered-topic iteration and handles ---- */

ORXDllExport int32_t PRESParticipant_lockTopicType(struct PRESTopicTypeTable *self,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_unlockTopicType(struct PRESTopicTypeTable *self,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct VRAKCursor *PRESParticipant_getTopicTypeIterator(struct PRESTopicTypeTable *self,
                                                                     int32_t *recordCount,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_beginGetTopicTypes(struct PRESTopicTypeTable *self, struct VRAKCursor **iterator,
                                                        int32_t *recordCount, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The next record's handle. At the end: 0 with PRES_RETURN_OK. A record
 * whose local-topic reference cannot be read gives 0 with PRES_RETURN_ERROR
 * (the handle is not filled). */
ORXDllExport int32_t PRESParticipant_getNextTopicType(struct PRESTopicTypeTable *self, int32_t *failReason,
                                                      struct VRAKCursor *iterator, struct PRESTopicTypeHandle *handle,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_endGetTopicTypes(struct PRESTopicTypeTable *self, struct VRAKCursor *iterator,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_getTopicTypeByHandle(struct PRESTopicTypeTable *self,
                                                          struct VRAKWeakReference *topicTypeWR,
                                                          const struct PRESTopicTypeHandle *handle,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The names of the handle's pair into the buffers and, when it has a
 * local topic, that topic's property; without one, 0 with
 * PRES_RETURN_UNSUPPORTED (the names are filled all the same). */
ORXDllExport int32_t PRESParticipant_getTopicPropertyByHandle(struct PRESTopicTypeTable *self, int32_t *failReason,
                                                              void *topicProperty, char *topicNameBuffer,
                                                              int32_t topicNameMax, char *typeNameBuffer,
                                                              int32_t typeNameMax,
                                                              const struct PRESTopicTypeHandle *handle,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Marks the pair ignored (its count keeps the record) and removes its
 * remote endpoints through the services. */
ORXDllExport int32_t PRESParticipant_ignoreTopicByHandle(struct PRESTopicTypeTable *self, int32_t *failReason,
                                                         const struct PRESTopicTypeHandle *handle,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Table callbacks. */
ORXDllExport int PRESParticipant_compareTopicTypeKey(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_printTopicTypeKey(const void *key, const char *label, int32_t indent) ORX_NOEXCEPT;
ORXDllExport int PRESParticipant_compareTopicTypeRW(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_printTopicTypeRW(const void *area, const char *label, int32_t indent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_TopicTypeTable_h */
