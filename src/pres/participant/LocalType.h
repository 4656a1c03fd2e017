/* The types registered on a participant ("localType" table): registering
 * and unregistering a type plug-in under a type name, the lookups that
 * topics and endpoints make by name or by weak reference, and the sizes of
 * a writer's batch buffer and of transformed data.
 *
 * Registering stores a copy of the plug-in record (the read-only area
 * PRESLocalTypeRO of pres/topicType/LocalTypeRegistration.h) and lets the
 * plug-in attach its per-participant data; a user type with a TypeCode also
 * gets its TypeObject v1 record and, when the participant supports it, its
 * COMPLETE and MINIMAL TypeObject v2 records, resolved at once. A second
 * registration of a name is compatible when the plug-in records match
 * (PRESParticipant_compareLocalTypeRO) and never changes the first.
 *
 * Ownership: a registration holds one reference on its type-name string,
 * one local use of its TypeObject v1 record and the TypeObject v2 records
 * asserted for it. Unregistering releases the string reference and the v1
 * use; the v2 records stay until the participant's tables go.
 *
 * Locks: registration, unregistration and unregistering all types hold the
 * localType table (the participant exclusive area) for their run; read-
 * write areas change under the topic exclusive area. The lookups take no
 * table lock. Pointers handed out (plug-in copy, PRESRegisteredType) point
 * into the table record and stay valid until the type is unregistered.
 */
#ifndef pres_participant_LocalType_h
#define pres_participant_LocalType_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/topicType/LocalTypeRegistration.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeObject;
struct PRESParticipant;
struct PRESTypePlugin;
struct PRESTypePluginEndpointInfo;
struct VRAKWorker;

/* What the registered user types are listed as. */
struct PRESRegisteredType {
    const char *typeName;                        /* held by the string table entry */
    const struct ORXCdrTypeObject *typeObjectV1; /* held by the "typeObject" record, or null */
    struct VRAKWeakReference completeTypeObjectV2WR;
    struct PRESParticipant *participant;
    uint32_t reserved[4]; /* 0 */
    uint64_t reserved64;  /* 0 */
};

/* Read-write area of a "localType" record. */
struct PRESLocalTypeRW {
    int32_t localTopicCount; /* local topics of the type; unregistration waits for 0 */
    void *participantData;   /* the plug-in's onParticipantAttached result */
    struct PRESRegisteredType registeredType;
};

/* What a plug-in's onParticipantAttached receives as participant
 * information: the participant's property list, a pointer member passed
 * through (always null here: no caller gives one) and the participant's
 * user object. */
struct PRESLocalTypeParticipantInfo {
    uint32_t propertyCount;
    struct PRESProperty *properties;
    void *passThrough;
    void *userObject;
};

/* Type names whose participant data carries the TypeCode the participant
 * uses (compared ignoring case with the plug-in's endpoint type name). */
#define PRES_LOCAL_TYPE_BUILTIN_TYPE_INFO_COUNT 4
extern ORXDllVariable const char *const PRES_TYPE_PLUGIN_BUILTIN_TYPE_INFO[PRES_LOCAL_TYPE_BUILTIN_TYPE_INFO_COUNT];

/* Largest size a batch buffer or transformed sample is given. */
#define PRES_LOCAL_TYPE_SIZE_CAP 0x7FFFFBFFu
#define PRES_LOCAL_TYPE_SIZE_CAP_ALIGNED 0x7FFFFBFCu

/* 1 on success with *failReason PRES_RETURN_OK. 0 with
 * PRES_RETURN_ALREADY_EXISTS when the name is registered with a compatible
 * plug-in, PRES_RETURN_PRECONDITION_NOT_MET with an incompatible one,
 * PRES_RETURN_ERROR otherwise. A failure leaves the tables as they were:
 * the participant data is detached, the string reference, the TypeObject v1
 * use and the TypeObject v2 records this call made are released (also when
 * a failure comes after the TypeObjects were made and before the record was
 * inserted). The plug-in's participant data must be a
 * PRESTypePluginDefaultParticipantData (its participant member is set). */
ORXDllExport int32_t PRESParticipant_registerType(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                  const struct PRESTypePlugin *typePlugin, const char *typeName,
                                                  void *registrationData, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 0 with PRES_RETURN_NOT_FOUND when the name is not registered, else
 * PRES_RETURN_ERROR (for example while the type has topics). Success
 * detaches the participant data, removes the record and releases the
 * string reference and the TypeObject v1 use. */
ORXDllExport int32_t PRESParticipant_unregisterType(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                    const char *typeName, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Unregisters every type (shutdown). All topic counts are tested first:
 * when any type still has topics the call fails and nothing is changed. */
ORXDllExport int32_t PRESParticipant_unregisterAllTypes(struct PRESParticipant *participant, void *reserved,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The registered types that are not built-in: *count pointers in *array
 * (heap array the caller frees with ORXOsapiHeap_freeArray), or count 0 and
 * no array. Both walks run under the table lock, so the count is the number
 * of pointers stored. */
ORXDllExport int32_t PRESParticipant_getRegisteredUserTypes(struct PRESParticipant *participant, uint32_t *count,
                                                            struct PRESRegisteredType ***array,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 also for an unknown or built-in name (the out pointer then untouched). */
ORXDllExport int32_t PRESParticipant_getRegisteredUserType(struct PRESParticipant *participant,
                                                           struct PRESRegisteredType **registeredType,
                                                           const char *typeName,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* What the plug-in's onParticipantAttached returned for the type registered
 * as typeName, built-in names included (the monitoring library's topic
 * types carry names of that list); null for an unknown name. */
ORXDllExport void *PRESParticipant_lookupTypePluginParticipantData(struct PRESParticipant *participant,
                                                                   const char *typeName,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESTypePlugin *PRESParticipant_lookupTypePlugin(struct PRESParticipant *participant,
                                                                     const char *typeName,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The read-only area (its first member the plug-in copy) of a registration. */
ORXDllExport const struct PRESLocalTypeRO *
PRESParticipant_getTypePluginFromLocalType(struct PRESParticipant *participant,
                                           const struct VRAKWeakReference *localTypeWR,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_getTypeStringWeakReferenceFromLocalType(
    struct PRESParticipant *participant, struct VRAKWeakReference *typeNameWR,
    const struct VRAKWeakReference *localTypeWR, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Finds the registration of a type-name string and counts one more local
 * topic in it; 0 (warning) when the type is not registered. */
ORXDllExport int32_t PRESParticipant_lookupLocalTypeWeakReferenceAndIncrementCount(
    struct PRESParticipant *participant, struct VRAKWeakReference *localTypeWR,
    const struct VRAKWeakReference *typeNameWR, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Counts one local topic less in a registration (a topic of the type went
 * or its creation was undone). The int argument is not read: the count
 * always goes down by one. A count already at 0 is refused (0, logged)
 * rather than going negative. */
ORXDllExport int32_t PRESParticipant_changeLocalTopicCountInLocalType(struct PRESParticipant *participant,
                                                                      int32_t unused,
                                                                      const struct VRAKWeakReference *localTypeWR,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Drops one local use of a TypeObject v1 record; an invalid reference
 * succeeds at once. */
ORXDllExport int32_t PRESParticipant_removeTypeObjectV1(struct PRESParticipant *participant,
                                                        const struct VRAKWeakReference *typeObjectV1WR,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when the participant keeps TypeObject v2 (its table exists). */
ORXDllExport int32_t PRESParticipant_isTypeObjectV2Enabled(const struct PRESParticipant *participant) ORX_NOEXCEPT;

/* The larger of size and its transformed size (the security interceptor's
 * encoded size; none without interceptor), each capped at 0x7FFFFBFF,
 * rounded up to 4; 0x7FFFFBFC when that passes the cap. */
ORXDllExport uint32_t PRESParticipant_adjustSerializedSizeForTransformation(struct PRESParticipant *participant,
                                                                            uint32_t size) ORX_NOEXCEPT;
/* What a batch buffer of a writer (writerPoolProperty: batch limits,
 * compression plug-in, payload protection) with samples of at most
 * sampleMaxSerializedSize bytes needs; 0 on failure. Never above
 * 0x7FFFFBFC. */
ORXDllExport uint32_t PRESParticipant_calculateBatchBufferSize(
    struct PRESParticipant *participant, const struct PRESTypePluginEndpointInfo *writerPoolProperty,
    uint32_t sampleMaxSerializedSize) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_LocalType_h */
