/* The local topics of a participant ("localTopic" table): creating,
 * finding, enabling and destroying topics, the inconsistent-topic status
 * and listener, and reading and changing a topic's QoS property.
 *
 * A topic is one record of the table; its handle PRESTopic lives inside the
 * record's read-write area and stays valid until the record is finalized
 * after the topic is destroyed. A topic names its type by the local type's
 * weak reference (the type must be registered, LocalType.h) and counts
 * itself in the type; enabling pairs it with its type in the "topicType"
 * table and wakes the threads waiting for its name in
 * PRESParticipant_findTopic.
 *
 * Locks: creation, destruction and enabling hold the localTopic table (the
 * participant exclusive area) and change record areas under the topic
 * exclusive area; findTopic registers its waiter and enabling wakes the
 * waiters under the topicSemaphore table lock (the topic exclusive area), so
 * that no wake-up is lost. Status, listener and property accessors open one
 * record area at a time.
 */
#ifndef pres_participant_Topic_h
#define pres_participant_Topic_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/ConditionWaitset/Condition.h"
#include "pres/common/PersistentStorage.h"
#include "pres/common/QosPolicy.h"
#include "pres/common/ReturnCode.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKCursor;
struct VRAKWorker;

#define PRES_LOCAL_TOPIC_TABLE_NAME "localTopic"
#define PRES_TOPIC_SEMAPHORE_TABLE_NAME "topicSemaphore"
#define PRES_TOPIC_ALLOW_DUPLICATE_PROPERTY "dds.participant.allow_duplicate_topic"

/* Topic states. */
#define PRES_TOPIC_STATE_CREATED 0
#define PRES_TOPIC_STATE_ENABLED 1
#define PRES_TOPIC_STATE_DESTROYED 3

/* The topic's one status. */
#define PRES_TOPIC_INCONSISTENT_TOPIC_STATUS 0x1u
/* Object kind of the built-in topics. */
#define PRES_TOPIC_OBJECT_KIND_BUILTIN 0xCA

/* The QoS of a topic. Once the topic is enabled, everything up to and
 * including thirdPlainValue is immutable except the mutable tail
 * (deadline, latencyBudget, transportPriority, lifespan) and the topic
 * data. The three plain values are the caller's: copied, compared for
 * equality, never interpreted. All three are immutable: a property change
 * on an enabled topic must give the values the topic has, and the copy of
 * the mutable tail leaves thirdPlainValue as it is. */
struct PRESTopicProperty {
    struct PRESDurabilityQosPolicy durability;
    struct PRESDurabilityServiceQosPolicy durabilityService;
    int32_t firstPlainValue;
    struct PRESLivelinessQosPolicy liveliness;
    struct PRESReliabilityQosPolicy reliability;
    struct PRESDestinationOrderQosPolicy destinationOrder;
    struct PRESHistoryQosPolicy history;
    struct PRESResourceLimitsQosPolicy resourceLimits;
    int32_t secondPlainValue; /* non-zero: left alone by the participant's destroy-all */
    struct PRESDataRepresentationQosPolicy dataRepresentation;
    struct ORXNtpTime deadline;
    struct ORXNtpTime latencyBudget;
    int32_t transportPriority;
    struct ORXNtpTime lifespan;
    int32_t thirdPlainValue;
    struct PRESSequenceOctet topicData;
};

struct PRESInconsistentTopicStatus {
    int32_t totalCount;
    int32_t totalCountChange;
};

struct PRESTopic;
struct PRESTopicListener {
    void (*onInconsistentTopic)(const struct PRESTopicListener *listener, struct PRESTopic *topic,
                                const struct PRESInconsistentTopicStatus *status, struct VRAKWorker *worker);
};

/* The handle callers keep; its first members are those every entity of the
 * presentation layer starts with. */
struct PRESTopic {
    int32_t state; /* PRES_TOPIC_STATE_* */
    struct MIGRtpsGuid guid;
    struct PRESParticipant *participant;
    struct PRESStatusCondition statusCondition;
    void *userObject;
    struct VRAKWeakReference localTopicWR;
    struct VRAKWeakReference topicTypeWR; /* nil until enabled and after destroyed */
};

/* Key of a "localTopic" record: the topic name's string reference, and the
 * type name's when duplicate topic names are allowed (else all zero). */
struct PRESLocalTopicKey {
    struct VRAKWeakReference topicStringWR;
    struct VRAKWeakReference typeStringWR;
};

/* Read-write area of a "localTopic" record (the user object, when there is
 * one, follows it). */
struct PRESLocalTopicRW {
    struct PRESTopic *topic; /* the one below */
    struct PRESInconsistentTopicStatus inconsistentTopicStatus;
    const struct PRESTopicListener *listener;
    uint32_t listenerMask;
    struct PRESTopicProperty property; /* topicData owns a topic-data pool buffer while not empty */
    int32_t localEndpointCount;
    int32_t findCount; /* find references not yet given back */
    struct PRESTopic topicObject;
};

/* The default property of a topic created without one. */
ORXDllExport void PRESTopicProperty_initializeDefault(struct PRESTopicProperty *property) ORX_NOEXCEPT;

/* A new topic (state created) or null. failReason: PRES_RETURN_OK on
 * success; else PRES_RETURN_ERROR, PRES_RETURN_OUT_OF_RESOURCES when the
 * name cannot be stored or the topic data are longer than the participant's
 * topic-data buffers (topicDataMax). objectId: kind in the low byte; upper
 * 24 bits zero to have the next topic counter value assigned. With
 * authentication and TypeObject v2, a topic whose discovery is not protected
 * marks its type's TypeObject v2 records and their dependencies as used by
 * non-secure topics, so that non-secure type-lookup requests are answered
 * for them (the mark stays when the topic goes; a failure to mark fails the
 * creation). A failure leaves the tables and counts as they were. */
ORXDllExport struct PRESTopic *
PRESParticipant_createTopic(struct PRESParticipant *participant, PRESReturnCode_t *failReason, int32_t *autoenable,
                            const char *topicName, const char *typeName, uint32_t objectId,
                            const struct PRESTopicProperty *property, const struct PRESTopicListener *listener,
                            uint32_t listenerMask, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives back a find reference (true, *destroyed 0) or destroys the topic
 * (*destroyed 1). PRES_RETURN_ENTITY_NOT_EMPTY while endpoints use it. A
 * destroy that fails leaves the topic whole (paired with its type again,
 * counted on it, its name and listener kept) and can be repeated; once
 * the topic's record is gone the destroy reports success. */
ORXDllExport int32_t PRESParticipant_destroyTopic(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                  int32_t *destroyed, struct PRESTopic *topic,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same on the record the caller's localTopic cursor stands on, with its
 * read-write area open; force drops the find references first. */
ORXDllExport int32_t PRESParticipant_destroyOneTopicWithCursor(struct PRESParticipant *participant,
                                                               PRESReturnCode_t *failReason, int32_t *destroyed,
                                                               struct VRAKCursor *cursor,
                                                               struct PRESLocalTopicRW *readWriteArea, int32_t force,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The topic of that name in any state, or null; no find reference. */
ORXDllExport struct PRESTopic *PRESParticipant_lookupTopic(struct PRESParticipant *participant, const char *topicName,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* An enabled topic of that name (and type, when duplicates are allowed and
 * typeName is given), waiting up to timeout (null: no limit) for one to be
 * enabled; null on time-out. The topic carries one find reference. */
ORXDllExport struct PRESTopic *PRESParticipant_findTopic(struct PRESParticipant *participant, const char *topicName,
                                                         const char *typeName, const struct ORXNtpTime *timeout,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Records of the localTopic table (every kind); 0 when it cannot be read. */
ORXDllExport int32_t PRESParticipant_getUserTopicCount(struct PRESParticipant *participant,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_changeLocalEndpointCountInLocalTopic(struct PRESParticipant *participant,
                                                                          const struct VRAKWeakReference *localTopicWR,
                                                                          int32_t delta,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTopic_getGuid(const struct PRESTopic *topic, struct MIGRtpsGuid *guid) ORX_NOEXCEPT;
ORXDllExport const char *PRESTopic_getTopicName(const struct PRESTopic *topic, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The topic's pair in the "topicType" table (nil before enabling). */
ORXDllExport int32_t PRESParticipant_getTopicTypeWR(struct PRESParticipant *participant,
                                                    struct VRAKWeakReference *topicTypeWR,
                                                    const struct VRAKWeakReference *localTopicWR,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Names, type and topic data of a topic -------------------------------------
 * These read one record at a time without locking the table; a stale
 * localTopic reference fails them (logged). */

/* The topic's and its type's name references and texts (each output may
 * be null; a text is valid while the topic exists). */
ORXDllExport int32_t PRESParticipant_getTopicAndTypeFromWR(struct PRESParticipant *participant, const char **topicName,
                                                           struct VRAKWeakReference *topicNameWR, const char **typeName,
                                                           struct VRAKWeakReference *typeNameWR,
                                                           const struct VRAKWeakReference *localTopicWR,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport const char *PRESTopic_getTypeName(const struct PRESTopic *topic, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies the read-only area of the topic's type registration
 * (struct PRESLocalTypeRO, pres/topicType/LocalTypeRegistration.h). */
ORXDllExport int32_t PRESTopic_getLocalTypeRO(const struct VRAKWeakReference *localTopicWR, void *localTypeRO,
                                              struct PRESParticipant *participant,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The TypeObject references of the topic's type (each output may be
 * null). */
ORXDllExport int32_t PRESTopic_getTypeObjectWR(const struct PRESTopic *topic, struct VRAKWeakReference *typeObjectV1WR,
                                               struct VRAKWeakReference *completeTypeObjectV2WR,
                                               struct VRAKWeakReference *minimalTypeObjectV2WR,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTopic_typeRequiresFilterOnSerialized(const struct PRESTopic *topic, int32_t *requiresFilter,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The minimal and complete TypeObject v2 references of a type
 * registration (localTypeWR: its "localType" record). */
ORXDllExport int32_t PRESTopic_getTypeObjectV2WRsFromTopicRO(struct PRESParticipant *participant,
                                                             struct VRAKWeakReference *minimal,
                                                             struct VRAKWeakReference *complete,
                                                             const struct VRAKWeakReference *localTypeWR,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The descriptor of the topic's topic data (maximum, length, buffer): a
 * loan of the record's buffer, valid while the topic data do not change. */
ORXDllExport int32_t PRESParticipant_getTopicDataFromLocalTopic(struct PRESParticipant *participant,
                                                                struct PRESSequenceOctet *topicData,
                                                                const struct VRAKWeakReference *localTopicWR,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Enabling, status, listener, property ------------------------------------- */

ORXDllExport int32_t PRESTopic_enable(struct PRESTopic *topic, PRESReturnCode_t *failReason,
                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_enableOneTopicWithCursor(struct PRESParticipant *participant,
                                                              PRESReturnCode_t *failReason, struct VRAKCursor *cursor,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* One more inconsistent remote topic, reported as
 * PRESParticipant_invokeInconsistentTopicListener describes (a report
 * that cannot be posted is logged; the count stands and the call succeeds);
 * true (nothing changed) for a topic that is not enabled or gone. */
ORXDllExport int32_t PRESParticipant_incrementInconsistentTopicCount(struct PRESParticipant *participant,
                                                                     const struct VRAKWeakReference *localTopicWR,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTopic_getInconsistentTopicStatus(struct PRESTopic *topic,
                                                          struct PRESInconsistentTopicStatus *status, int32_t reset,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTopic_setInconsistentTopicStatus(struct PRESTopic *topic, PRESReturnCode_t *failReason,
                                                          const struct PRESInconsistentTopicStatus *status,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTopic_setListener(struct PRESTopic *topic, PRESReturnCode_t *failReason,
                                           const struct PRESTopicListener *listener, uint32_t mask,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport const struct PRESTopicListener *PRESTopic_getListener(struct PRESTopic *topic,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESTopic_getStatusChanges(struct PRESTopic *topic, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Replaces the property (its mutable part once enabled: a change of an
 * immutable value fails with PRES_RETURN_IMMUTABLE_POLICY). Topic data
 * longer than the participant's topic-data buffers are refused with
 * PRES_RETURN_OUT_OF_RESOURCES before anything changes. Changed topic data
 * of an enabled topic are told to the service. */
ORXDllExport int32_t PRESTopic_setProperty(struct PRESTopic *topic, PRESReturnCode_t *failReason,
                                           const struct PRESTopicProperty *property,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies the property; the caller's topic-data descriptor is kept, the
 * bytes copied into its buffer when it has one. */
ORXDllExport int32_t PRESTopic_getProperty(struct PRESTopic *topic, struct PRESTopicProperty *property,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Reports a changed inconsistent-topic status of the record rw (open for
 * modification by the caller): posts the participant's inconsistent-topic
 * invocation event (cookie: localTopicWR) when the topic's listener takes
 * the status, or, with the status bit clear in the topic's mask, when the
 * participant listener takes it and the topic is not of the hidden kind
 * 0x3F; otherwise triggers the topic's status condition. 0 (logged) when
 * the event cannot be posted. */
ORXDllExport int32_t PRESParticipant_invokeInconsistentTopicListener(struct PRESParticipant *participant,
                                                                     struct PRESLocalTopicRW *readWriteArea,
                                                                     const struct VRAKWeakReference *localTopicWR,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Calls the listener now, on this thread, for the statuses of statusMask
 * (only the inconsistent-topic bit means something; without it: 1 at
 * once). 0 for a topic that is not enabled. */
ORXDllExport int32_t PRESTopic_callListener(struct PRESTopic *topic, PRESReturnCode_t *failReason, uint32_t statusMask,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Iteration ------------------------------------------------------------------
 * The iterator is the worker's second "localTopic" cursor, so that the
 * topic accessors (which use the first) can be called between steps. The
 * table is not locked: each record's area is entered while it is read. */
ORXDllExport struct VRAKCursor *PRESParticipant_getTopicIterator(struct PRESParticipant *participant,
                                                                 PRESReturnCode_t *failReason,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The next topic whose object kind (low byte of its object id) is kind;
 * null with PRES_RETURN_OK at the end, null with PRES_RETURN_ERROR when a
 * record cannot be read. */
ORXDllExport struct PRESTopic *PRESParticipant_getNextTopic(struct PRESParticipant *participant,
                                                            PRESReturnCode_t *failReason, struct VRAKCursor *iterator,
                                                            uint32_t kind) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_returnUserTopicIterator(struct PRESParticipant *participant,
                                                          struct VRAKCursor *iterator) ORX_NOEXCEPT;

/* Table callbacks. */
ORXDllExport int PRESParticipant_compareLocalTopicKey(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_printLocalTopicRO(const void *ro, const char *label, int32_t indent) ORX_NOEXCEPT;
ORXDllExport int PRESParticipant_compareLocalTopicRW(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_printLocalTopicRW(const void *rw, const char *label, int32_t indent) ORX_NOEXCEPT;
/* Record finalizer (parameter: the participant): the topics' user-object
 * hook, the topic-data buffer back to its pool, the handle zeroed. */
ORXDllExport void PRESParticipant_finalizeLocalTopicRW(void *participant, const void *key, const void *readOnlyArea,
                                                       void *readWriteArea, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_Topic_h */
