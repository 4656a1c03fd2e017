/* Operations of type plug-ins whose types are described by TypeCodes and
 * run through the XCDR interpreter: the translation of configuration tokens
 * into encapsulation ids and the reading of the sample-assignability
 * properties handed to a type at attach time. */
#ifndef pres_typePlugin_InterpretedTypePlugin_h
#define pres_typePlugin_InterpretedTypePlugin_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/typePlugin/TypePlugin.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

struct ORXCdrStream;

#define PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_ENUM_VALUE "dds.sample_assignability.accept_unknown_enum_value"
#define PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR                                                    \
    "dds.sample_assignability.accept_unknown_union_discriminator"
#define PRES_TYPEPLUGIN_PROPERTY_XTYPES_COMPLIANCE_MASK "dds.xtypes.compliance_mask"

ORX_EXTERN_C_BEGIN

/* How a deserialization treats values that the local type does not know. */
struct PRESTypePluginSampleAssignabilityProperty {
    uint8_t acceptUnknownEnumValue;          /* 0 or 1 */
    uint8_t acceptUnknownUnionDiscriminator; /* 0, 1 or 2 */
};

/* Translates a configuration token (case ignored) into an encapsulation id:
 * "ENCAPSULATION_ID_CDR_NATIVE" (1 on this little-endian build), the CDR and
 * CDR2 BE/LE/NATIVE names with or without the "DDS_" prefix (the CDR native
 * one only without it), or a number that fits 16 bits. 1 on success; 0 with
 * *id untouched and a logged "invalid encapsulation id" otherwise. */
ORXDllExport int32_t PRESTypePlugin_tokenToEncapsulationId(uint16_t *id, const char *token) ORX_NOEXCEPT;

/* Reads the assignability properties of list over defaults (or, when
 * defaults is null, over the values derived from the global XTypes
 * compliance mask: enum = bit 0x10; union discriminator = 0 without bit
 * 0x20, else 1 with bit 0x40, else 2). A property that is absent is taken
 * from "dds.xtypes.compliance_mask" when that is given. 1 on success; 0 on a
 * malformed value (logged), with *property untouched. */
ORXDllExport int32_t PRESTypePluginSampleAssignabilityProperty_initialize(
    struct PRESTypePluginSampleAssignabilityProperty *property, const struct PRESTypePluginAttributeList *list,
    const struct PRESTypePluginSampleAssignabilityProperty *defaults) ORX_NOEXCEPT;

/* The fields of a type's endpoint data that the interpreted operations use:
 * the type's program set, its largest serialized size (unbounded:
 * PRES_TYPEPLUGIN_UNBOUNDED_SERIALIZED_SIZE), the assignability settings
 * handed to every deserialization and the endpoint's interpreter context.
 * The context's selected program lives only for one outer operation; an
 * inner operation without a header reuses the program an outer one left.
 * Not locked: one endpoint's operations run on one thread at a time. */
struct PRESTypePluginInterpreterEndpoint {
    struct ORXXCdrInterpreterPrograms *programs;
    uint32_t serializedSampleMaxSize;
    struct PRESTypePluginSampleAssignabilityProperty sampleAssignability;
    struct ORXXCdrProgramContext programContext;
    /* Key hashes: the stream the key is serialized into (its buffer is the
     * endpoint's), the largest serialized key per XCDR version, and whether
     * every key hash is an MD5 digest. */
    struct ORXCdrStream keyHashStream;
    uint32_t serializedKeyMaxSizeV1;
    uint32_t serializedKeyMaxSizeV2;
    int32_t forceMd5KeyHash;
};

/* Serializes a sample (key 0) or its key (key 1). With serializeEncapsulation
 * the stream takes the byte order of encapsulationId (odd: little-endian)
 * and the 4-byte header carries the id of the selected program, which
 * follows the type's extensibility (a final type asked for PL_CDR_LE writes
 * CDR_LE; a mutable one asked for CDR2_LE writes PL_CDR2_LE); the payload is
 * aligned from the byte after the header. For XCDR1 the endpoint's
 * extended-parameter flag follows serializedSampleMaxSize >= 0x10000. On
 * failure the stream's buffer start, length and alignment origin are put
 * back and 0 is answered (a missing program is logged). */
ORXDllExport int32_t PRESTypePluginInterpreterEndpoint_serialize(struct PRESTypePluginInterpreterEndpoint *endpoint,
                                                                 const void *sample, struct ORXCdrStream *stream,
                                                                 int32_t serializeEncapsulation,
                                                                 uint16_t encapsulationId, int32_t serializeSample,
                                                                 int32_t key) ORX_NOEXCEPT;

/* Reads a sample (key 0) or a key (key 1). With deserializeEncapsulation the
 * 4-byte header is read first (fails without a log line when fewer than 4
 * bytes are left); the program follows the stream's encapsulation id. The
 * alignment origin is put back on return. */
ORXDllExport int32_t PRESTypePluginInterpreterEndpoint_deserialize(struct PRESTypePluginInterpreterEndpoint *endpoint,
                                                                   void *sample, struct ORXCdrStream *stream,
                                                                   int32_t deserializeEncapsulation,
                                                                   int32_t deserializeSample, int32_t key) ORX_NOEXCEPT;

/* Moves the stream past one serialized sample (reading the header first
 * with skipEncapsulation). The alignment origin is put back on return. */
ORXDllExport int32_t PRESTypePluginInterpreterEndpoint_skip(struct PRESTypePluginInterpreterEndpoint *endpoint,
                                                            struct ORXCdrStream *stream, int32_t skipEncapsulation,
                                                            int32_t skipSample) ORX_NOEXCEPT;

/* The 16-byte key hash of a sample: its key serialized big-endian with the
 * key-hash program (XCDR2 rules for ids 6 to 11, else XCDR1) into the
 * endpoint's keyHashStream, or into a temporary buffer of the sample's size
 * when that is too small. When the version's largest key exceeds 16 bytes
 * or forceMd5KeyHash is set, the hash is the MD5 digest of the bytes; else
 * the bytes padded with zeros. keyHash->length becomes 16. The context's
 * program is put back as it was. 0 on failure, keyHash untouched. */
ORXDllExport int32_t PRESTypePluginInterpreterEndpoint_instanceToKeyHash(
    struct PRESTypePluginInterpreterEndpoint *endpoint, struct MIGRtpsKeyHash *keyHash, const void *sample,
    uint16_t encapsulationId) ORX_NOEXCEPT;

/* The key serialized with the key-hash program (big-endian, XCDR2 rules for
 * ids 6 to 11, else XCDR1) from
 * the stream's buffer start, without a header; the cursor is left behind
 * the key. 0 on failure (a missing program is logged). */
ORXDllExport int32_t PRESTypePluginInterpreterEndpoint_serializeKeyForKeyhash(
    struct PRESTypePluginInterpreterEndpoint *endpoint, const void *sample, struct ORXCdrStream *stream,
    uint16_t encapsulationId) ORX_NOEXCEPT;
/* The key-hash program's largest key (no header term); *overflow (when
 * given) tells an unbounded key. 0 on failure. */
ORXDllExport uint32_t PRESTypePluginInterpreterEndpoint_getSerializedKeyMaxSizeForKeyhash(
    struct PRESTypePluginInterpreterEndpoint *endpoint, int32_t *overflow, uint16_t encapsulationId) ORX_NOEXCEPT;
/* Reads the key fields of a serialized sample into sample with the
 * serialize-to-key program of the stream's encapsulation (read from the
 * header with deserializeEncapsulation). The alignment origin is put back
 * on return. */
ORXDllExport int32_t PRESTypePluginInterpreterEndpoint_serializedSampleToKey(
    struct PRESTypePluginInterpreterEndpoint *endpoint, void *sample, struct ORXCdrStream *stream,
    int32_t deserializeEncapsulation, int32_t deserializeKey) ORX_NOEXCEPT;

/* Writes the sample as one parameter of a parameter list: the header (the
 * extended form when the value, padded to 4, exceeds 0xFFFF bytes), the
 * sample serialized in a stream narrowed to the value (with its own header
 * when serializeEncapsulation is set), padding to 4 and the length. 0 on
 * failure (logged) with the cursor back at the parameter's header; also
 * for null programs (the type's programs were never made). */
ORXDllExport int32_t PRESTypePlugin_interpretedSerializeDiscoveryParameter(
    const void *sample, struct ORXCdrStream *stream, struct ORXXCdrInterpreterPrograms *programs, uint32_t parameterId,
    int32_t serializeEncapsulation, uint16_t encapsulationId) ORX_NOEXCEPT;
/* Reads a value written as above; the stream is positioned on the value
 * (no header) and keeps its encapsulation id. */
ORXDllExport int32_t PRESTypePlugin_interpretedDeserializeDiscoveryParameter(
    void *sample, struct ORXCdrStream *stream, struct ORXXCdrInterpreterPrograms *programs, uint16_t encapsulationId,
    int32_t deserializeSample) ORX_NOEXCEPT;

/* Sizes of a sample (key 0) or a key (key 1), chosen by the XCDR version of
 * encapsulationId only. With includeEncapsulation 4 bytes are added for the
 * header unless the size overflowed (and, for the maximum and minimum, only
 * while the size is at most 0x7FFFFBFB). An unbounded maximum is
 * PRES_TYPEPLUGIN_UNBOUNDED_SERIALIZED_SIZE with *overflow (when given) set
 * to 1. 0 on failure (a missing program is logged). */
ORXDllExport uint32_t PRESTypePluginInterpreterEndpoint_getSerializedMaxSize(
    struct PRESTypePluginInterpreterEndpoint *endpoint, int32_t *overflow, int32_t includeEncapsulation,
    uint16_t encapsulationId, int32_t key) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESTypePluginInterpreterEndpoint_getSerializedMinSize(
    struct PRESTypePluginInterpreterEndpoint *endpoint, int32_t includeEncapsulation,
    uint16_t encapsulationId) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESTypePluginInterpreterEndpoint_getSerializedSize(
    struct PRESTypePluginInterpreterEndpoint *endpoint, int32_t includeEncapsulation, uint16_t encapsulationId,
    const void *sample) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_typePlugin_InterpretedTypePlugin_h */
