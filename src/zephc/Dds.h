/* The C-callable DDS services that the generated types of the libraries
 * above the core (monitoring, RPC headers, distributed logger) call: strings,
 * the sequences of primitives and strings with their inline-memory forms,
 * the primitive TypeCodes and the default allocation records. Each is a
 * thin layer over the core: strings over the XCDR string helpers, sequences
 * are instances of the core's typed sequence, the TypeCodes and the
 * sequence access information are the core's own records.
 *
 * The type plug-ins of the generated types take from here the encapsulation
 * ids, the process-wide program sets of the TypeCode factory and the text
 * of a serialized sample (dynamic data); their plug-in functions are
 * declared and defined with zephc/DdsTypePlugin.h.
 *
 * Conditions, condition handlers and the asynchronous wait set are in
 * zephc/DdsAsyncWaitSet.h. Later services (typed readers and writers) are
 * added here as the code that calls them is built.
 */
#ifndef zephc_Dds_h
#define zephc_Dds_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/TypeAllocationParams.h"

ORX_EXTERN_C_BEGIN

/* ---- Strings ---------------------------------------------------------------- */

/* An empty string with room for n characters and the terminator, or null. */
ORXDllExport char *DDS_String_alloc(size_t n) ORX_NOEXCEPT;
/* Releases a string of these operations or of the core's string copies;
 * nothing for null. */
ORXDllExport void DDS_String_free(char *s) ORX_NOEXCEPT;
/* Makes *s a copy of src, reallocating; returns *s, null on failure (a null
 * src frees *s and leaves null). */
ORXDllExport char *DDS_String_replace(char **s, const char *src) ORX_NOEXCEPT;
/* A new copy of src; null for null or without memory. */
ORXDllExport char *DDS_String_dup(const char *src) ORX_NOEXCEPT;

/* ---- Sequences of primitives and strings ------------------------------------ */

/* The element of a string sequence. */
typedef char *DDS_String;

/* Instances of the typed sequence (xcdr/typeObject/Sequence.h), each with
 * the inline-memory forms. The string sequence's elements are strings of
 * DDS_String_alloc (heap forms) or of the area (inline-memory forms). */
#define DDS_SEQUENCES(X)                                                                                               \
    X(DDS_UInt8Seq, uint8_t)                                                                                           \
    X(DDS_ShortSeq, int16_t)                                                                                           \
    X(DDS_UnsignedShortSeq, uint16_t)                                                                                  \
    X(DDS_LongSeq, int32_t)                                                                                            \
    X(DDS_UnsignedLongSeq, uint32_t)                                                                                   \
    X(DDS_StringSeq, DDS_String)
ORX_EXTERN_C_END

#define DDS_DECLARE_SEQUENCE(SEQ, T) ORX_XCDR_SEQUENCE_DECLARE(SEQ, T) ORX_XCDR_SEQUENCE_DECLARE_AREA_FORMS(SEQ, T)
DDS_SEQUENCES(DDS_DECLARE_SEQUENCE)

ORX_EXTERN_C_BEGIN

/* ---- TypeCodes -------------------------------------------------------------- */

/* The primitive TypeCodes are the core's own records: they exist before any
 * generated TypeCode is completed and live for the process. */
#define DDS_g_tc_boolean ORXXCdr_g_tc_boolean
#define DDS_g_tc_octet ORXXCdr_g_tc_octet
#define DDS_g_tc_uint8 ORXXCdr_g_tc_uint8
#define DDS_g_tc_short ORXXCdr_g_tc_short
#define DDS_g_tc_ushort ORXXCdr_g_tc_ushort
#define DDS_g_tc_long ORXXCdr_g_tc_long
#define DDS_g_tc_ulong ORXXCdr_g_tc_ulong
#define DDS_g_tc_longlong ORXXCdr_g_tc_longlong
#define DDS_g_tc_ulonglong ORXXCdr_g_tc_ulonglong
#define DDS_g_tc_float ORXXCdr_g_tc_float
/* The sample access information of every sequence TypeCode. */
#define DDS_g_sai_seq ORXXCdr_g_sai_seq

/* A span of time: seconds and nanoseconds. DDS_DURATION_INFINITE_SEC
 * seconds or DDS_DURATION_INFINITE_NSEC nanoseconds (or 0xFFFFFFFF
 * nanoseconds) mean no limit. */
typedef struct DDS_Duration_t {
    int32_t sec;
    uint32_t nanosec;
} DDS_Duration_t;
#define DDS_DURATION_INFINITE_SEC 0x7FFFFFFF
#define DDS_DURATION_INFINITE_NSEC 0x7FFFFFFFu
#define DDS_DURATION_INFINITE                                                                                          \
    {                                                                                                                  \
        DDS_DURATION_INFINITE_SEC, DDS_DURATION_INFINITE_NSEC                                                          \
    }
#define DDS_DURATION_ZERO                                                                                              \
    {                                                                                                                  \
        0, 0u                                                                                                          \
    }

/* The primitive types by their DDS names. A generated member of kind
 * OPTPRIM names one of them: the name labels the value's heap block and
 * ORX_GENTYPE_PRIMITIVE_<name> gives the suffix of its TypeCode
 * (ORXXCdr_g_tc_<suffix>). */
typedef uint8_t DDS_Octet;
typedef uint8_t DDS_UInt8;
typedef uint8_t DDS_Boolean;
typedef int16_t DDS_Short;
typedef uint16_t DDS_UnsignedShort;
typedef int32_t DDS_Long;
typedef uint32_t DDS_UnsignedLong;
typedef int64_t DDS_LongLong;
typedef uint64_t DDS_UnsignedLongLong;
typedef float DDS_Float;
typedef double DDS_Double;
#define ORX_GENTYPE_PRIMITIVE_DDS_Octet octet
#define ORX_GENTYPE_PRIMITIVE_DDS_UInt8 uint8
#define ORX_GENTYPE_PRIMITIVE_DDS_Boolean boolean
#define ORX_GENTYPE_PRIMITIVE_DDS_Short short
#define ORX_GENTYPE_PRIMITIVE_DDS_UnsignedShort ushort
#define ORX_GENTYPE_PRIMITIVE_DDS_Long long
#define ORX_GENTYPE_PRIMITIVE_DDS_UnsignedLong ulong
#define ORX_GENTYPE_PRIMITIVE_DDS_LongLong longlong
#define ORX_GENTYPE_PRIMITIVE_DDS_UnsignedLongLong ulonglong
#define ORX_GENTYPE_PRIMITIVE_DDS_Float float
#define ORX_GENTYPE_PRIMITIVE_DDS_Double double

/* ---- Default allocation records ---------------------------------------------- */

/* {allocate pointers, no optional members, allocate memory}: the
 * monitoring samples start with their optional members absent. */
extern ORXDllVariable const struct TypeAllocationParams DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;
/* {delete pointers, delete optional members}. */
extern ORXDllVariable const struct TypeDeallocationParams DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT;

/* ---- Return codes and data representations ---------------------------------- */

typedef int32_t DDS_ReturnCode_t;
#define DDS_RETCODE_OK 0
#define DDS_RETCODE_ERROR 1
#define DDS_RETCODE_UNSUPPORTED 2
#define DDS_RETCODE_BAD_PARAMETER 3
#define DDS_RETCODE_PRECONDITION_NOT_MET 4
#define DDS_RETCODE_OUT_OF_RESOURCES 5
#define DDS_RETCODE_TIMEOUT 10
#define DDS_RETCODE_NO_DATA 11

typedef int16_t DDS_DataRepresentationId_t;
#define DDS_XCDR_DATA_REPRESENTATION ((DDS_DataRepresentationId_t)0)
#define DDS_XCDR2_DATA_REPRESENTATION ((DDS_DataRepresentationId_t)2)
/* The TypeCode chooses (DDS_TypeCode_get_native_encapsulation). */
#define DDS_AUTO_DATA_REPRESENTATION ((DDS_DataRepresentationId_t)-1)

/* The encapsulation id this machine writes for a sample of tc in the given
 * representation, following the type's extensibility (XCDR: CDR_LE, or
 * PL_CDR_LE for a mutable type; XCDR2: CDR2_LE, D_CDR2_LE or PL_CDR2_LE for
 * final, appendable and mutable types). AUTO takes XCDR when the type allows
 * it (bit 0 of its allowed-representation mask), else XCDR2. 0xFFFF when
 * tc is null, the representation is unknown or the type does not allow
 * it. */
ORXDllExport uint16_t DDS_TypeCode_get_native_encapsulation(const struct ORXCdrTypeCode *tc,
                                                            DDS_DataRepresentationId_t representation) ORX_NOEXCEPT;

/* ---- TypeCode factory: the process-wide list of program sets --------------- */

struct ORXXCdrInterpreterPrograms;
struct ORXXCdrInterpreterProgramsGenProperty;
typedef struct DDS_TypeCodeFactory DDS_TypeCodeFactory;

/* The process-wide factory; never null. */
ORXDllExport DDS_TypeCodeFactory *DDS_TypeCodeFactory_get_instance(void) ORX_NOEXCEPT;
/* The program set of (tc, properties, kinds), the interpreter's program
 * kind mask: one set per such triple (every field of the properties
 * counts) for the process, generated on the
 * first request (under the factory's lock) and handed back unchanged
 * afterwards without locking. The factory owns it: the caller never
 * releases it. Null on a null argument or when generation fails (a later
 * call tries again). */
ORXDllExport struct ORXXCdrInterpreterPrograms *
DDS_TypeCodeFactory_assert_programs_in_global_list(DDS_TypeCodeFactory *factory, const struct ORXCdrTypeCode *tc,
                                                   const struct ORXXCdrInterpreterProgramsGenProperty *properties,
                                                   uint32_t kinds) ORX_NOEXCEPT;

/* Drops one participant's reference to a program set of the list (a
 * participant detach of a topic type plug-in; the attach counted it). The
 * set itself lives until the process ends. BAD_PARAMETER on a null
 * argument or a set the list does not hold, PRECONDITION_NOT_MET when no
 * reference is left. */
ORXDllExport DDS_ReturnCode_t DDS_TypeCodeFactory_remove_programs_from_global_list(
    DDS_TypeCodeFactory *factory, struct ORXXCdrInterpreterPrograms *programs) ORX_NOEXCEPT;

/* ---- Entities of zephc as the typed writers and readers see them ---------------
 *
 * A DDS_DomainParticipant is a zephc::Participant, a DDS_DataWriter a
 * zephc::Writer and a DDS_DataReader a zephc::Reader, seen through C
 * signatures (DDS_DomainParticipant_of and its siblings below convert). The
 * untyped operations are thin layers over the core's writer and reader
 * calls, as zephc's own write and take are; they are what the typed writers
 * and readers of the monitoring library (and later of the distributed
 * logger) call, and nothing more: no register, lookup or key operations,
 * no timestamps or write parameters. */
/* The log template of a bad parameter (the core's). */
#define DDS_LOG_BAD_PARAMETER_s ORX_LOG_BAD_PARAMETER_s

typedef struct DDS_DomainParticipant DDS_DomainParticipant;
typedef struct DDS_DataWriter DDS_DataWriter;
typedef struct DDS_DataReader DDS_DataReader;

/* An instance handle: the instance's key hash. Keyless topics have one
 * instance; the untyped writer operations take the instance from the
 * sample and do not read the handle. */
typedef struct DDS_InstanceHandle_t {
    uint8_t keyHash[16];
    uint32_t length;
    uint8_t isValid;
} DDS_InstanceHandle_t;
extern ORXDllVariable const DDS_InstanceHandle_t DDS_HANDLE_NIL;

/* The state masks of a read or take. */
#define DDS_READ_SAMPLE_STATE 1u
#define DDS_NOT_READ_SAMPLE_STATE 2u
#define DDS_ANY_SAMPLE_STATE 0xFFFFu
#define DDS_NEW_VIEW_STATE 1u
#define DDS_NOT_NEW_VIEW_STATE 2u
#define DDS_ANY_VIEW_STATE 0xFFFFu
#define DDS_ALIVE_INSTANCE_STATE 1u
#define DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE 2u
#define DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE 4u
#define DDS_ANY_INSTANCE_STATE 0xFFFFu
/* max_samples without a limit: the reader's per-read limit. */
#define DDS_LENGTH_UNLIMITED (-1)

/* What a read or take reports with each sample. */
typedef struct DDS_SampleInfo {
    uint32_t sample_state;       /* 1 READ, 2 NOT_READ (before this access) */
    uint32_t view_state;         /* 1 NEW, 2 NOT_NEW */
    uint32_t instance_state;     /* 1 ALIVE, 2 DISPOSED, 4 NO_WRITERS */
    int64_t source_timestamp_ns; /* -1: none */
    DDS_InstanceHandle_t instance_handle;
    uint64_t publication_sequence_number;
    uint8_t valid_data; /* 0: only the instance state changed */
    /* The writer of the sample: its GUID as the key hash (prefix words,
     * then the entity id, each big-endian; DDS_GUID_from_instance_handle
     * reads it back). */
    DDS_InstanceHandle_t publication_handle;
} DDS_SampleInfo;

/* An RTPS GUID as 16 octets: the prefix words, then the entity id, each
 * big-endian (as a publication handle holds it). */
typedef struct DDS_GUID_t {
    uint8_t value[16];
} DDS_GUID_t;
extern ORXDllVariable const DDS_GUID_t DDS_GUID_UNKNOWN;
/* The GUID a publication handle names (its key hash), and back. */
ORXDllExport void DDS_GUID_from_instance_handle(DDS_GUID_t *guid, const DDS_InstanceHandle_t *handle) ORX_NOEXCEPT;
ORXDllExport void DDS_GUID_to_instance_handle(const DDS_GUID_t *guid, DDS_InstanceHandle_t *handle) ORX_NOEXCEPT;
ORXDllExport int32_t DDS_GUID_equals(const DDS_GUID_t *a, const DDS_GUID_t *b) ORX_NOEXCEPT;

/* A point in time: seconds since the epoch and nanoseconds (below 10^9). */
typedef struct DDS_Time_t {
    int64_t sec;
    uint32_t nanosec;
} DDS_Time_t;
/* No time given: the writer reads its clock. */
#define DDS_TIME_INVALID_SEC (-1)

/* Largest cookie, in octets. */
#define DDS_COOKIE_MAX_LENGTH 24
/* Octets that stand for a sample to its writer's listener. */
typedef struct DDS_Cookie_t {
    int32_t length; /* 0: no cookie */
    uint8_t value[DDS_COOKIE_MAX_LENGTH];
} DDS_Cookie_t;

/* What a write, dispose or unregister may carry besides the sample (the
 * _w_params operations; a field at its DDS_WRITEPARAMS_DEFAULT value is
 * not used). */
typedef struct DDS_WriteParams_t {
    DDS_Cookie_t cookie;            /* length 0: the sample is given */
    DDS_InstanceHandle_t handle;    /* a re-offered sample's instance (its key hash) */
    DDS_Time_t source_timestamp;    /* sec DDS_TIME_INVALID_SEC: now */
    DDS_GUID_t related_source_guid; /* unknown: none sent */
} DDS_WriteParams_t;
extern ORXDllVariable const DDS_WriteParams_t DDS_WRITEPARAMS_DEFAULT;
ORX_EXTERN_C_END
ORX_XCDR_SEQUENCE_DECLARE(DDS_SampleInfoSeq, DDS_SampleInfo)
ORX_EXTERN_C_BEGIN

/* Publishes the sample (zephc::Writer::write). BAD_PARAMETER for a null
 * writer or sample, ERROR when the core refuses it. The two reserved
 * arguments and the handle are not read. */
ORXDllExport DDS_ReturnCode_t DDS_DataWriter_write_untyped_generalI(DDS_DataWriter *writer, void *reserved1,
                                                                    void *reserved2, const void *sample,
                                                                    const DDS_InstanceHandle_t *handle) ORX_NOEXCEPT;
/* Disposes the sample's instance (zephc::Writer::dispose: keyed topics
 * only, ERROR on a keyless one). */
ORXDllExport DDS_ReturnCode_t DDS_DataWriter_dispose_untyped_generalI(DDS_DataWriter *writer, void *reserved1,
                                                                      void *reserved2, const void *sample,
                                                                      const DDS_InstanceHandle_t *handle) ORX_NOEXCEPT;
/* Unregisters the sample's instance (zephc::Writer::unregister: keyed
 * topics only, ERROR on a keyless one). */
ORXDllExport DDS_ReturnCode_t DDS_DataWriter_unregister_instance_untyped_generalI(
    DDS_DataWriter *writer, void *reserved, const void *sample, const DDS_InstanceHandle_t *handle) ORX_NOEXCEPT;
/* 1 when the writer's topic type is typeName: the scoped IDL name its
 * plug-in record carries ("DDS::Monitoring::Logging") or the name it was
 * registered under; 0 otherwise and for null arguments. */
ORXDllExport uint8_t DDS_DataWriter_compare_typeI(const DDS_DataWriter *writer, const char *typeName) ORX_NOEXCEPT;
ORXDllExport uint8_t DDS_DataReader_compare_typeI(const DDS_DataReader *reader, const char *typeName) ORX_NOEXCEPT;

/* Reads (take 0) or takes (take 1) up to maxSamples samples matching the
 * three masks, as the typed readers ask: the state of the caller's sample
 * sequence (length, maximum, ownership, contiguous buffer, one element's
 * size) decides between a loan and a copy.
 *
 * - A sequence that owns its buffer with maximum 0 gets a loan: *isLoan 1,
 *   *dataPointers an array of *dataCount pointers to the reader's samples,
 *   the info sequence loaning the matching infos (its maximum 0 and owning
 *   too). Both stay on loan until DDS_DataReader_return_loan_untypedI.
 * - A sequence that owns a buffer of maximum n > 0 gets copies: at most n
 *   samples are copied into its buffer with the type's copy, their infos
 *   into the info sequence (which must own a buffer of the same maximum),
 *   and the reader's samples go back at once: *isLoan 0, *dataCount the
 *   count. An invalid sample (valid_data 0) leaves its element as it was.
 * - A sequence on loan (not owning) is refused: PRECONDITION_NOT_MET, as is
 *   an info sequence whose ownership or maximum differs.
 *
 * NO_DATA when nothing matched (nothing on loan, the info sequence's length
 * set to 0); BAD_PARAMETER for a null reader, info sequence or output;
 * ERROR when the core fails. The outputs are written only on OK. */
ORXDllExport DDS_ReturnCode_t DDS_DataReader_read_or_take_untypedI(
    DDS_DataReader *reader, uint8_t *isLoan, void ***dataPointers, int32_t *dataCount, DDS_SampleInfoSeq *infoSeq,
    int32_t dataSeqLength, int32_t dataSeqMaximum, uint8_t dataSeqHasOwnership, void *dataSeqContiguousBuffer,
    int32_t dataSize, int32_t maxSamples, uint32_t sampleStates, uint32_t viewStates, uint32_t instanceStates,
    uint8_t take) ORX_NOEXCEPT;
/* Gives back the loan of a read or take: dataPointers must be the array
 * that call handed out and infoSeq the info sequence that loans its infos.
 * Decision: with one sequence owning and the other loaned (infoSeq owning,
 * or dataPointers not the loan's array) it fails with PRECONDITION_NOT_MET
 * before touching either. BAD_PARAMETER for a null reader or info
 * sequence. On OK the info sequence owns an empty buffer again. */
ORXDllExport DDS_ReturnCode_t DDS_DataReader_return_loan_untypedI(DDS_DataReader *reader, void **dataPointers,
                                                                  DDS_SampleInfoSeq *infoSeq) ORX_NOEXCEPT;

/* ---- Dynamic data: serialized samples as text ------------------------------- */

typedef struct DDS_DynamicData DDS_DynamicData;

typedef struct DDS_DynamicDataProperty_t {
    /* Largest CDR buffer DDS_DynamicData_from_cdr_buffer accepts; negative:
     * no limit. */
    int32_t buffer_max_size;
} DDS_DynamicDataProperty_t;
extern ORXDllVariable const DDS_DynamicDataProperty_t DDS_DYNAMIC_DATA_PROPERTY_DEFAULT;

typedef enum DDS_PrintFormatKind {
    DDS_DEFAULT_PRINT_FORMAT = 0,
    DDS_XML_PRINT_FORMAT = 1,
    DDS_JSON_PRINT_FORMAT = 2
} DDS_PrintFormatKind;

/* What a caller asks for. Only DDS_DEFAULT_PRINT_FORMAT is rendered. */
typedef struct DDS_PrintFormatProperty {
    DDS_PrintFormatKind kind;
    /* Nested members on lines of their own, indented; else one line. */
    uint8_t pretty_print;
    /* Enumerations by value instead of by enumerator name. */
    uint8_t enum_as_int;
    /* The type's name on the first line. */
    uint8_t include_root_elements;
} DDS_PrintFormatProperty;

/* The formatter's settings, from DDS_PrintFormatProperty_to_print_format. */
typedef struct DDS_PrintFormat {
    uint8_t prettyPrint;
    uint8_t enumAsInt;
    uint8_t includeRoot;
} DDS_PrintFormat;

/* A dynamic data object of a TypeCode whose language binding is attached
 * (sample access and type plug-in information, as the generated types
 * have); null otherwise, on a null argument or without memory. */
ORXDllExport DDS_DynamicData *DDS_DynamicData_new(const struct ORXCdrTypeCode *tc,
                                                  const DDS_DynamicDataProperty_t *property) ORX_NOEXCEPT;
/* Accepts null. */
ORXDllExport void DDS_DynamicData_delete(DDS_DynamicData *data) ORX_NOEXCEPT;
/* Reads one serialized sample (its encapsulation header first) into data,
 * replacing what it held. BAD_PARAMETER on a null argument or a buffer over
 * the property's limit, ERROR when the bytes do not hold a sample of the
 * type (data then holds an empty sample). */
ORXDllExport DDS_ReturnCode_t DDS_DynamicData_from_cdr_buffer(DDS_DynamicData *data, const char *buffer,
                                                              uint32_t length) ORX_NOEXCEPT;
/* BAD_PARAMETER on a null argument, UNSUPPORTED for the XML and JSON kinds. */
ORXDllExport DDS_ReturnCode_t DDS_PrintFormatProperty_to_print_format(const DDS_PrintFormatProperty *property,
                                                                      DDS_PrintFormat *format) ORX_NOEXCEPT;
/* The sample as text, one "name: value" per member (see
 * docs/generated-types.md). *size is the room at str on entry and the
 * text's size with its terminator on return. A null str only measures. When
 * the room is short nothing is written and OUT_OF_RESOURCES is answered;
 * nothing is ever written past the room. BAD_PARAMETER on a null data,
 * size or format. */
ORXDllExport DDS_ReturnCode_t DDS_DynamicDataFormatter_to_string_w_format(const DDS_DynamicData *data, char *str,
                                                                          uint32_t *size,
                                                                          const DDS_PrintFormat *format) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
/* For the .cpp files that define generated types of these families
 * (GeneratedTypeEngine.h): the families' defaults, read at every call, and
 * the sequences above as members. */
#include "xcdr/typeObject/GeneratedTypeEngine.h"

#define ORX_GENTYPE_ALLOCATION_DEFAULT_DDS_Monitoring_ DDS_TYPE_ALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_DEALLOCATION_DEFAULT_DDS_Monitoring_ DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_ALLOCATION_DEFAULT_dds_rpc_ DDS_TYPE_ALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_DEALLOCATION_DEFAULT_dds_rpc_ DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_ALLOCATION_DEFAULT_ORX_DL_ DDS_TYPE_ALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_DEALLOCATION_DEFAULT_ORX_DL_ DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT

#define DDS_DECLARE_SEQUENCE_OPS(SEQ, T) ORXDllVariable ORX_XTYPES_DECLARE_SEQUENCE_OPS(SEQ)
DDS_SEQUENCES(DDS_DECLARE_SEQUENCE_OPS)

/* The zephc entities behind the C handles. */
namespace zephc {
class Participant;
class Writer;
class Reader;
} // namespace zephc
inline DDS_DomainParticipant *DDS_DomainParticipant_of(zephc::Participant *p)
{
    return reinterpret_cast<DDS_DomainParticipant *>(p);
}
inline zephc::Participant *DDS_DomainParticipant_participant(DDS_DomainParticipant *p)
{
    return reinterpret_cast<zephc::Participant *>(p);
}
inline DDS_DataWriter *DDS_DataWriter_of(zephc::Writer *w) { return reinterpret_cast<DDS_DataWriter *>(w); }
inline DDS_DataReader *DDS_DataReader_of(zephc::Reader *r) { return reinterpret_cast<DDS_DataReader *>(r); }
#endif

#endif /* zephc_Dds_h */
