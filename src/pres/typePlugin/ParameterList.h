/* Parameter-list (PL_CDR) serialization helpers of the type plug-ins: write
 * one parameter of each value shape, close a list with the sentinel, and read
 * a list back by handing each parameter to a callback.
 *
 * A parameter is a 16-bit id, a 16-bit length and the value padded to 4
 * bytes; the extended form is the id PRES_TYPEPLUGIN_PID_EXTENDED with length
 * 8, then the 32-bit id and the 32-bit length. All fields are in the stream's
 * byte order. Inside a value the stream is narrowed so that the value's first
 * byte is the buffer start and the alignment origin. The encapsulation header,
 * when there is one, is the caller's.
 *
 * Every writer answers 1 on success and 0 on failure; a failed writer puts
 * the cursor back where the parameter's header began, so nothing half-written
 * is left behind. Padding written by the helpers is zeroed.
 */
#ifndef pres_typePlugin_ParameterList_h
#define pres_typePlugin_ParameterList_h

#include <stdint.h>

#include "cdr/stream/CdrArray.h"
#include "log/Export.h"

struct ORXCdrStream;

#define PRES_TYPEPLUGIN_PID_EXTENDED 0x3F01u
#define PRES_TYPEPLUGIN_PID_SENTINEL 0x0001u
/* The largest value length of the short header. */
#define PRES_TYPEPLUGIN_PARAMETER_SHORT_LENGTH_MAX 0xFFFFu

ORX_EXTERN_C_BEGIN

/* Sets the defaults of a sample before a list is read; non-zero on success.
 * userDataWord is the stream's callerContext. */
typedef int32_t (*PRESTypePluginParameterDefaultsFunction)(void *sample, void *userDataWord);

/* Reads one parameter whose value is the whole (narrowed) stream; sets
 * *accepted to non-zero when it took the parameter. parameterId is the
 * widened 32-bit id (flag bits 0x4000/0x8000 of a short id moved to bits 30
 * and 31). Answers non-zero on success. */
typedef int32_t (*PRESTypePluginDeserializeParameterFunction)(void *userData, int32_t *accepted, void *sample,
                                                              struct ORXCdrStream *stream, uint32_t parameterId,
                                                              uint32_t length, int32_t deserializeEncapsulation,
                                                              int32_t deserializeSample, void *endpointPluginQos);

/* Writes the header of one parameter and reserves its length field.
 * *headerPosition receives the cursor offset from the buffer start before the
 * header's alignment. The short header refuses an id above 0xFFFF. */
ORXDllExport int32_t PRESTypePlugin_serializeParameterHeader(struct ORXCdrStream *stream, uint32_t *headerPosition,
                                                             uint32_t parameterId, int32_t extended) ORX_NOEXCEPT;
/* Writes length into the header at headerPosition and returns the cursor to
 * where it was. With success 0 it only rewinds the cursor to the header and
 * answers 0. A short header with a length above 0xFFFF fails (rewound)
 * rather than keep the low 16 bits: larger values need the extended form. */
ORXDllExport int32_t PRESTypePlugin_serializeParameterLength(struct ORXCdrStream *stream, uint32_t headerPosition,
                                                             uint32_t length, int32_t extended,
                                                             int32_t success) ORX_NOEXCEPT;
/* Header, the value through serialize(userData, value, stream, the three
 * flags, endpointPluginQos), padding to 4 and the length. With the short
 * header a value of 65,536 bytes or more fails (rewound). */
ORXDllExport int32_t PRESTypePlugin_serializeParameter(struct ORXCdrStream *stream, const void *value,
                                                       ORXCdrStreamSerializeFunction serialize, uint32_t parameterId,
                                                       int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                       int32_t serializeSample, int32_t extended, void *userData,
                                                       void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePlugin_serializeNonPrimitiveParameter(struct ORXCdrStream *stream, const void *value,
                                                                   ORXCdrStreamSerializeFunction serialize,
                                                                   uint32_t parameterId, int32_t serializeEncapsulation,
                                                                   uint16_t encapsulationId, int32_t serializeSample,
                                                                   void *userData,
                                                                   void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePlugin_serializeNonPrimitiveParameterExtended(
    struct ORXCdrStream *stream, const void *value, ORXCdrStreamSerializeFunction serialize, uint32_t parameterId,
    int32_t serializeEncapsulation, uint16_t encapsulationId, int32_t serializeSample, void *userData,
    void *endpointPluginQos) ORX_NOEXCEPT;
/* One primitive of kind 0, 1, 2, 5 to 15 (ORX_CDR_PRIMITIVE_TYPE_*); kinds 3,
 * 4 and above 15 are refused ("Unexpected type"). A wide character (kind 1)
 * writes 2 bytes after checking room for 4. */
ORXDllExport int32_t PRESTypePlugin_serializePrimitiveParameter(struct ORXCdrStream *stream, const void *value,
                                                                ORXCdrPrimitiveType kind,
                                                                uint32_t parameterId) ORX_NOEXCEPT;
/* The array and sequence writers fail (rewound) when the value reaches
 * 65,536 bytes. */
ORXDllExport int32_t PRESTypePlugin_serializePrimitiveArrayParameter(struct ORXCdrStream *stream, const void *array,
                                                                     uint32_t count, ORXCdrPrimitiveType kind,
                                                                     uint32_t parameterId) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePlugin_serializePrimitiveSequenceParameter(struct ORXCdrStream *stream,
                                                                        const void *elements, uint32_t length,
                                                                        uint32_t maximum, ORXCdrPrimitiveType kind,
                                                                        uint32_t parameterId) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePlugin_serializeNonPrimitiveArrayParameter(
    struct ORXCdrStream *stream, const void *array, uint32_t count, uint32_t elementSize,
    ORXCdrStreamSerializeFunction serialize, uint32_t parameterId, int32_t serializeEncapsulation,
    uint16_t encapsulationId, int32_t serializeSample, void *userData, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePlugin_serializeNonPrimitiveSequenceParameter(
    struct ORXCdrStream *stream, const void *elements, uint32_t count, uint32_t maximum, uint32_t elementSize,
    ORXCdrStreamSerializeFunction serialize, uint32_t parameterId, int32_t serializeEncapsulation,
    uint16_t encapsulationId, int32_t serializeSample, void *userData, void *endpointPluginQos) ORX_NOEXCEPT;
/* A character sequence of strlen + 1 elements (the NUL is written). */
ORXDllExport int32_t PRESTypePlugin_serializeStringParameter(struct ORXCdrStream *stream, const char *string,
                                                             uint32_t maximum, uint32_t parameterId) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePlugin_serializeWstringParameter(struct ORXCdrStream *stream, const ORXCdrWchar *string,
                                                              uint32_t length, uint32_t maximum,
                                                              uint32_t parameterId) ORX_NOEXCEPT;
/* The sentinel: id 1, length 0. */
ORXDllExport int32_t PRESTypePlugin_serializeParameterSequenceEnd(struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* The parameters through serialize(userData, sample, stream, the three flags,
 * endpointPluginQos), then the sentinel; on failure the cursor is put back
 * where the list began. */
ORXDllExport int32_t PRESTypePlugin_serializeParameterSequence(struct ORXCdrStream *stream, const void *sample,
                                                               ORXCdrStreamSerializeFunction serialize,
                                                               int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                               int32_t serializeSample, void *userData,
                                                               void *endpointPluginQos) ORX_NOEXCEPT;
/* Reads a list up to its sentinel. Every header field and length is checked
 * against the stream before use; a misaligned parameter (logged as a
 * warning), a truncated header, a negative length, a length beyond the
 * stream, a missing sentinel or a parameter the callback did not accept
 * fails the list. On failure the cursor is put back where the list began. */
ORXDllExport int32_t PRESTypePlugin_deserializeParameterSequence(
    void *sample, struct ORXCdrStream *stream, PRESTypePluginParameterDefaultsFunction defaults,
    PRESTypePluginDeserializeParameterFunction deserializeParameter, int32_t deserializeEncapsulation,
    int32_t deserializeSample, void *userData, void *endpointPluginQos) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_typePlugin_ParameterList_h */
