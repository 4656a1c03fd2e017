/* The type plug-in record: the table of operations and descriptive fields
 * through which the presentation layer reaches the samples of one data type
 * without knowing their layout, its plug-in kinds and encapsulation ids, the
 * accessors of the record and the helpers that read the attribute list handed
 * to a type at attach time.
 *
 * The record is allocated zero-filled by the code of the type (heap kind
 * "structure", type name "struct PRESTypePlugin") and filled at run time: a
 * slot that the filler does not set stays null, and callers test optional
 * slots before calling them. The reserved slots and words hold no meaning in
 * this system; they keep the layout of records filled by the
 * application-facing library.
 */
#ifndef pres_typePlugin_TypePlugin_h
#define pres_typePlugin_TypePlugin_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "xcdr/stream/Stream.h"

struct ORXCdrStream;
struct ORXCdrTypeCode;
struct MIGRtpsKeyHash;
struct PRESProperty;

/* ---- Plug-in kinds (typePluginKind) ---------------------------------------- */
/* Written by every filler of this system. */
#define PRES_TYPEPLUGIN_KIND_DEFAULT 0x561234
/* Written by type code outside this system; tested by the writer-history
 * driver and the reader queues. */
#define PRES_TYPEPLUGIN_KIND_GENERATED 0x982467
#define PRES_TYPEPLUGIN_KIND_JAVA 0x4A415641 /* "JAVA" read big-endian */
#define PRES_TYPEPLUGIN_KIND_FLAT_DATA 0x4644
#define PRES_TYPEPLUGIN_KIND_DYNAMIC 0x44594E /* "DYN" read big-endian */

/* The version every record of this system carries. */
#define PRES_TYPEPLUGIN_VERSION 2

/* ---- Key kinds (getKeyKind) ------------------------------------------------ */
#define PRES_TYPEPLUGIN_NO_KEY 0
/* The key is a 16-byte GUID equal to the key hash (four big-endian words). */
#define PRES_TYPEPLUGIN_GUID_KEY 1
/* A general key, kept serialized next to the key hash. */
#define PRES_TYPEPLUGIN_USER_KEY 2

/* ---- Encapsulation ids ------------------------------------------------------
 * Odd ids are little-endian, even ids big-endian; 6 to 11 are XCDR version 2,
 * 0 to 3 version 1. The numeric values are those of xcdr/stream/Stream.h. */
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE ORX_CDR_ENCAPSULATION_ID_CDR_BE
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE ORX_CDR_ENCAPSULATION_ID_CDR_LE
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_PL_CDR_BE ORX_CDR_ENCAPSULATION_ID_PL_CDR_BE
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_PL_CDR_LE ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE ORX_CDR_ENCAPSULATION_ID_CDR2_BE
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_LE ORX_CDR_ENCAPSULATION_ID_CDR2_LE
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_D_CDR2_BE ORX_CDR_ENCAPSULATION_ID_D_CDR2_BE
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_D_CDR2_LE ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_PL_CDR2_BE ORX_CDR_ENCAPSULATION_ID_PL_CDR2_BE
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_PL_CDR2_LE ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE
/* The plain CDR id of the host's byte order. This system is built for
 * little-endian hosts only, so the native id is CDR_LE; the assertion below
 * (C++ translation units) stops a build for a big-endian host, where the
 * value would be wrong. */
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_NATIVE ORX_CDR_ENCAPSULATION_ID_CDR_LE
#define PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_NATIVE ORX_CDR_ENCAPSULATION_ID_CDR2_LE
#ifdef __cplusplus
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the native encapsulation ids (CDR_LE, CDR2_LE) assume a little-endian host");
#endif

/* Largest serialized size that stands for an unbounded type. */
#define PRES_TYPEPLUGIN_UNBOUNDED_SERIALIZED_SIZE 0x7FFFFBFFu

ORX_EXTERN_C_BEGIN

/* ---- Attribute list ---------------------------------------------------------
 * The property list of a participant info and an endpoint info: a count and
 * an array of properties (name, value, and a further word not read here). */
struct PRESTypePluginAttributeList {
    uint32_t length;
    struct PRESProperty *properties;
};

/* ---- Operations of the record ----------------------------------------------
 * "endpointData" is what onEndpointAttached returned, "participantData" what
 * onParticipantAttached returned. Flags are 32-bit integers used as booleans. */
typedef void *PRESTypePluginParticipantData;
typedef void *PRESTypePluginEndpointData;

typedef PRESTypePluginParticipantData (*PRESTypePluginOnParticipantAttachedFunction)(void *registrationData,
                                                                                     void *participantInfo,
                                                                                     int32_t topLevelRegistration,
                                                                                     void *containerPluginContext,
                                                                                     struct ORXCdrTypeCode *typeCode);
typedef void (*PRESTypePluginOnParticipantDetachedFunction)(PRESTypePluginParticipantData pd);
typedef PRESTypePluginEndpointData (*PRESTypePluginOnEndpointAttachedFunction)(PRESTypePluginParticipantData pd,
                                                                               void *endpointInfo,
                                                                               int32_t topLevelRegistration,
                                                                               void *containerPluginContext);
typedef void (*PRESTypePluginOnEndpointDetachedFunction)(PRESTypePluginEndpointData ed);
typedef int32_t (*PRESTypePluginCopySampleFunction)(PRESTypePluginEndpointData ed, void *destination,
                                                    const void *source);
typedef void *(*PRESTypePluginCreateSampleFunction)(PRESTypePluginEndpointData ed);
typedef void (*PRESTypePluginDeleteSampleFunction)(PRESTypePluginEndpointData ed, void *sample);
typedef void (*PRESTypePluginFinalizeOptionalMembersFunction)(PRESTypePluginEndpointData ed, void *sample,
                                                              int32_t deletePointers);
typedef int32_t (*PRESTypePluginInstanceToKeyHashFunction)(PRESTypePluginEndpointData ed,
                                                           struct MIGRtpsKeyHash *keyHash, const void *sample,
                                                           uint16_t encapsulationId);
typedef int32_t (*PRESTypePluginSerializedSampleToKeyHashFunction)(PRESTypePluginEndpointData ed,
                                                                   struct ORXCdrStream *stream,
                                                                   struct MIGRtpsKeyHash *keyHash,
                                                                   int32_t deserializeEncapsulation,
                                                                   void *endpointPluginQos);
typedef int32_t (*PRESTypePluginSerializeFunction)(PRESTypePluginEndpointData ed, const void *sample,
                                                   struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                   uint16_t encapsulationId, int32_t serializeSample,
                                                   void *endpointPluginQos);
typedef int32_t (*PRESTypePluginDeserializeFunction)(PRESTypePluginEndpointData ed, void **sample, int32_t *dropSample,
                                                     struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                     int32_t deserializeSample, void *endpointPluginQos);
typedef void *(*PRESTypePluginGetSampleFunction)(PRESTypePluginEndpointData ed, void **handle);
typedef void (*PRESTypePluginReturnSampleFunction)(PRESTypePluginEndpointData ed, void *sample, void *handle);
typedef uint32_t (*PRESTypePluginGetSerializedSampleMaxSizeFunction)(PRESTypePluginEndpointData ed,
                                                                     int32_t includeEncapsulation,
                                                                     uint16_t encapsulationId,
                                                                     uint32_t currentAlignment);
typedef uint32_t (*PRESTypePluginGetSerializedSampleSizeFunction)(PRESTypePluginEndpointData ed,
                                                                  int32_t includeEncapsulation,
                                                                  uint16_t encapsulationId, uint32_t currentAlignment,
                                                                  const void *sample);
typedef uint32_t (*PRESTypePluginGetWriterLoanedSampleSizeFunction)(PRESTypePluginEndpointData ed,
                                                                    const void *allocationSettings,
                                                                    const void *argument1, const void *argument2);
typedef int32_t (*PRESTypePluginGetKeyKindFunction)(void);
typedef void *(*PRESTypePluginGetKeyFunction)(PRESTypePluginEndpointData ed, void **handle);
typedef void (*PRESTypePluginReturnKeyFunction)(PRESTypePluginEndpointData ed, void *key, void *handle);
typedef int32_t (*PRESTypePluginInstanceToKeyFunction)(PRESTypePluginEndpointData ed, void *key, const void *sample);
typedef int32_t (*PRESTypePluginKeyToInstanceFunction)(PRESTypePluginEndpointData ed, void *sample, const void *key);
typedef int32_t (*PRESTypePluginSerializedSampleToKeyFunction)(PRESTypePluginEndpointData ed, void *sample,
                                                               struct ORXCdrStream *stream,
                                                               int32_t deserializeEncapsulation, int32_t deserializeKey,
                                                               void *endpointPluginQos);
typedef int32_t (*PRESTypePluginGetBufferFunction)(PRESTypePluginEndpointData ed, void *buffer,
                                                   uint16_t encapsulationId, const void *sample);
typedef void (*PRESTypePluginReturnBufferFunction)(PRESTypePluginEndpointData ed, void *buffer);
typedef void (*PRESTypePluginOnSampleRemovedFunction)(PRESTypePluginEndpointData ed, void *writerHistorySample);
/* A slot whose signature this system does not fix (filled only outside it). */
typedef void (*PRESTypePluginOpaqueFunction)(void);

/* The record: 48 slots in this order (see the file comment). */
struct PRESTypePlugin {
    PRESTypePluginOnParticipantAttachedFunction onParticipantAttached;
    PRESTypePluginOnParticipantDetachedFunction onParticipantDetached;
    PRESTypePluginOnEndpointAttachedFunction onEndpointAttached;
    PRESTypePluginOnEndpointDetachedFunction onEndpointDetached;
    PRESTypePluginCopySampleFunction copySample;
    PRESTypePluginCreateSampleFunction createSample;
    PRESTypePluginDeleteSampleFunction deleteSample;
    PRESTypePluginFinalizeOptionalMembersFunction finalizeOptionalMembers;
    PRESTypePluginInstanceToKeyHashFunction instanceToKeyHash;
    PRESTypePluginSerializedSampleToKeyHashFunction serializedSampleToKeyHash;
    PRESTypePluginSerializeFunction serialize;
    PRESTypePluginDeserializeFunction deserialize;
    PRESTypePluginGetSampleFunction getSample;
    PRESTypePluginReturnSampleFunction returnSample;
    PRESTypePluginOpaqueFunction reserved15;
    PRESTypePluginGetSerializedSampleMaxSizeFunction getSerializedSampleMaxSize;
    /* Optional. */
    PRESTypePluginGetSerializedSampleMaxSizeFunction getSerializedSampleMinSize;
    PRESTypePluginGetSerializedSampleSizeFunction getSerializedSampleSize;
    /* Filled only by the application-facing library. */
    PRESTypePluginGetWriterLoanedSampleSizeFunction getWriterLoanedSampleSize;
    PRESTypePluginGetKeyKindFunction getKeyKind;
    PRESTypePluginGetKeyFunction getKey;
    PRESTypePluginReturnKeyFunction returnKey;
    PRESTypePluginGetSerializedSampleMaxSizeFunction getSerializedKeyMaxSize;
    PRESTypePluginInstanceToKeyFunction instanceToKey;
    PRESTypePluginKeyToInstanceFunction keyToInstance;
    PRESTypePluginSerializeFunction serializeKey;
    PRESTypePluginDeserializeFunction deserializeKey;
    /* Optional: without it the keyed reader queue uses deserializeKey. */
    PRESTypePluginSerializedSampleToKeyFunction serializedSampleToKey;
    PRESTypePluginOpaqueFunction reserved29;
    /* Null for the builtin discovery, liveliness and ping types. */
    struct ORXCdrTypeCode *typeCode;
    void *reserved31;
    void *userData;
    int32_t typePluginKind;
    int32_t typePluginVersion;
    PRESTypePluginGetBufferFunction getBuffer;
    PRESTypePluginOpaqueFunction getBufferWithParams;
    PRESTypePluginReturnBufferFunction returnBuffer;
    PRESTypePluginOpaqueFunction returnBufferWithParams;
    PRESTypePluginOpaqueFunction reserved39;
    PRESTypePluginOpaqueFunction reserved40;
    /* Optional. */
    PRESTypePluginOnSampleRemovedFunction onSampleRemoved;
    PRESTypePluginOpaqueFunction reserved42;
    PRESTypePluginOpaqueFunction reserved43;
    const char *endpointTypeName;
    void *reserved45;
    void *reserved46;
    /* 0 in every record of this system; read by the keyed reader queue when
     * received data carries no known encapsulation. */
    int32_t reservedOption;
    int32_t reserved48;
};

/* ---- Record accessors ------------------------------------------------------ */
/* Copies every slot and field; strings and the TypeCode are shared. */
ORXDllExport void PRESTypePlugin_copy(struct PRESTypePlugin *destination,
                                      const struct PRESTypePlugin *source) ORX_NOEXCEPT;
ORXDllExport void *PRESTypePlugin_getUserData(const struct PRESTypePlugin *plugin) ORX_NOEXCEPT;
ORXDllExport void PRESTypePlugin_setUserData(struct PRESTypePlugin *plugin, void *value) ORX_NOEXCEPT;
ORXDllExport const char *PRESTypePlugin_getEndpointTypeName(const struct PRESTypePlugin *plugin) ORX_NOEXCEPT;

/* The message name of an encapsulation id ("CDR_LE", ...), or "Unknown
 * Encapsulation ID". */
ORXDllExport const char *PRESTypePlugin_getEncapsulationIdName(uint16_t encapsulationId) ORX_NOEXCEPT;

/* ---- Attribute-list helpers ------------------------------------------------ */
ORXDllExport uint32_t PRESTypePluginAttributeListHelper_getLength(const struct PRESTypePluginAttributeList *list)
    ORX_NOEXCEPT;
ORXDllExport struct PRESProperty *
PRESTypePluginAttributeListHelper_getPropertyArray(const struct PRESTypePluginAttributeList *list) ORX_NOEXCEPT;
/* The value of the first property named exactly name (case-sensitive), as
 * stored; null when absent. */
ORXDllExport const char *
PRESTypePluginAttributeListHelper_getPropertyValue(const struct PRESTypePluginAttributeList *list,
                                                   const char *name) ORX_NOEXCEPT;
/* 0: present and "true"/"yes"/"1" or "false"/"no"/"0" (any case), *result set
 * to 1 or 0; 1: present but no boolean word; -1: absent. *result is written
 * only on 0. */
ORXDllExport int32_t PRESTypePluginAttributeListHelper_getPropertyValueAsBool(
    int32_t *result, const struct PRESTypePluginAttributeList *list, const char *name) ORX_NOEXCEPT;
/* 0: converted ("LENGTH_UNLIMITED" and "DDS_LENGTH_UNLIMITED" give -1, other
 * text must be one whole number, base from its prefix); 1: no integer
 * (logged); -1: absent. *result is written only on 0. */
ORXDllExport int32_t PRESTypePluginAttributeListHelper_getPropertyValueAsInt(
    int32_t *result, const struct PRESTypePluginAttributeList *list, const char *name) ORX_NOEXCEPT;

/* Orders two snapshot topic-query records of the writer-history driver by
 * the eight unsigned 32-bit words of the two GUIDs they begin with: -1, 0, 1. */
ORXDllExport int32_t PRESWriterHistoryDriver_compareSnapshotTopicQueryInfo(const void *left,
                                                                           const void *right) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
/* 44 pointer slots and four 32-bit words, in the order of the table. */
static_assert(offsetof(struct PRESTypePlugin, typeCode) == 29 * sizeof(void *), "PRESTypePlugin layout");
static_assert(offsetof(struct PRESTypePlugin, typePluginKind) == 32 * sizeof(void *), "PRESTypePlugin layout");
static_assert(offsetof(struct PRESTypePlugin, getBuffer) == 33 * sizeof(void *), "PRESTypePlugin layout");
static_assert(offsetof(struct PRESTypePlugin, endpointTypeName) == 42 * sizeof(void *), "PRESTypePlugin layout");
static_assert(sizeof(struct PRESTypePlugin) == 44 * sizeof(void *) + 4 * sizeof(int32_t), "PRESTypePlugin layout");
#endif

#endif /* pres_typePlugin_TypePlugin_h */
