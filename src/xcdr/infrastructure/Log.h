/* The log call of the extended-CDR module and its numbered messages.
 *
 * Code of the module reports failures with ORXXCdrLog_logWithParams and a
 * message number (ORX_XCDR_LOG_MSG_*): the parameters travel as a typed
 * array, so callers deep in the interpreter build no format strings. A call
 * whose parameters do not match its message's rule prints nothing.
 */
#ifndef xcdr_infrastructure_Log_h
#define xcdr_infrastructure_Log_h

#include <stdint.h>

#include "log/common/Log.h"
#include "log/Export.h"

/* Kinds of ORXXCdrLogParam. */
#define ORX_XCDR_LOG_PARAM_STRING 0u
#define ORX_XCDR_LOG_PARAM_INT32 1u
#define ORX_XCDR_LOG_PARAM_UINT32 2u
#define ORX_XCDR_LOG_PARAM_INT64 3u
#define ORX_XCDR_LOG_PARAM_UINT64 4u
#define ORX_XCDR_LOG_PARAM_DOUBLE 5u

/* Levels of the log call. */
#define ORX_XCDR_LOG_LEVEL_FATAL 1
#define ORX_XCDR_LOG_LEVEL_ERROR 2
#define ORX_XCDR_LOG_LEVEL_WARNING 4

/* Message numbers (the messageId argument). */
#define ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s 0u
#define ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd 1u
#define ORX_XCDR_LOG_MSG_OUT_OF_HEAP_STRUCT_d 2u
#define ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su 3u
#define ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd 4u
#define ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s 5u
#define ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss 6u
#define ORX_XCDR_LOG_MSG_SERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu 7u
#define ORX_XCDR_LOG_MSG_SERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu 8u
#define ORX_XCDR_LOG_MSG_SERIALIZE_INVALID_ENUMERATOR_ssd 9u
#define ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssddd 10u
#define ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssuuu 11u
#define ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssfff 12u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_s 13u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_ss 14u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu 15u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_STRING_STREAM_FAILURE_ssuu 16u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu 17u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_STREAM_FAILURE_ssuu 18u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_INVALID_ENUMERATOR_ssd 19u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_INVALID_UNION_DISC_ssd 20u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_UNKNOWN_PARAMETER_ID_su 21u
#define ORX_XCDR_LOG_MSG_CDR_DESERIALIZE_NOT_NULL_TERMINATED_STRING_FAILURE_ss 22u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssddd 23u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssuuu 24u
#define ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssfff 25u
#define ORX_XCDR_LOG_MSG_SKIP_FAILURE_s 26u
#define ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss 27u
#define ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_STRING_FAILURE_ssuu 28u
#define ORX_XCDR_LOG_MSG_SKIP_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu 29u
#define ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_s 30u
#define ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_FAILURE_ss 31u
#define ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_STRING_FAILURE_ssus 32u
#define ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_PRIMITIVE_FAILURE_ss 33u
#define ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_FAILURE_ss 34u
#define ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s 35u
#define ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_su 36u
#define ORX_XCDR_LOG_MSG_CREATE_FAILURE_ss 37u
#define ORX_XCDR_LOG_MSG_GET_FAILURE_ss 38u
#define ORX_XCDR_LOG_MSG_GET_FAILURE_s 39u
#define ORX_XCDR_LOG_MSG_SET_FAILURE_s 40u
#define ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s 41u
#define ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss 42u
#define ORX_XCDR_LOG_MSG_FINALIZE_FAILURE_ss 43u
#define ORX_XCDR_LOG_MSG_COPY_FAILURE_ss 44u
#define ORX_XCDR_LOG_MSG_CREATE_FAILURE_s 45u
#define ORX_XCDR_LOG_MSG_BUILDER_OUT_OF_RESOURCES 46u
#define ORX_XCDR_LOG_MSG_NULL_MEMBER_FAILURE_ss 47u
#define ORX_XCDR_LOG_MSG_UNKNOWN_FAILURE 48u
#define ORX_XCDR_LOG_MSG_EXCEED_SEQ_MAX_LENGTH_dd 49u
#define ORX_XCDR_LOG_MSG_ASSERT_FAILURE_s 50u
#define ORX_XCDR_LOG_MSG_ADD_FAILURE_s 51u
#define ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s 52u
#define ORX_XCDR_LOG_MSG_LAST 52u

ORX_EXTERN_C_BEGIN

/* One typed parameter of the log call. Only the field that kind names is
 * read; callers zero the array and fill the entries they use. */
struct ORXXCdrLogParam {
    uint32_t kind;
    const char *stringValue;
    int32_t int32Value;
    uint32_t uint32Value;
    int64_t int64Value;
    uint64_t uint64Value;
    double doubleValue;
};

/* level: ORX_XCDR_LOG_LEVEL_*; messageId: ORX_XCDR_LOG_MSG_*; params may be
 * null when the message needs none. Never fails towards the caller. */
ORXDllExport void ORXXCdrLog_logWithParams(const char *file, const char *method, int32_t line, int32_t level,
                                           uint32_t messageId, uint32_t paramCount,
                                           const struct ORXXCdrLogParam *params) ORX_NOEXCEPT;

/* Templates exported by the module (messages 0, 1, 2 and 4 use the common
 * and heap templates). */
#define ORX_XCDR_LOG_TEMPLATE_LIST(X)                                                                                  \
    X(ORX_XCDR_LOG_ALLOCATE_STRUCTURE_FAILURE_su)                                                                      \
    X(ORX_XCDR_LOG_SERIALIZE_FAILURE_s)                                                                                \
    X(ORX_XCDR_LOG_SERIALIZE_FAILURE_ss)                                                                               \
    X(ORX_XCDR_LOG_SERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu)                                                        \
    X(ORX_XCDR_LOG_SERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu)                                                      \
    X(ORX_XCDR_LOG_SERIALIZE_INVALID_ENUMERATOR_ssd)                                                                   \
    X(ORX_XCDR_LOG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssddd)                                                               \
    X(ORX_XCDR_LOG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssuuu)                                                               \
    X(ORX_XCDR_LOG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssfff)                                                               \
    X(ORX_XCDR_LOG_DESERIALIZE_FAILURE_s)                                                                              \
    X(ORX_XCDR_LOG_DESERIALIZE_FAILURE_ss)                                                                             \
    X(ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu)                                                      \
    X(ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_STRING_STREAM_FAILURE_ssuu)                                               \
    X(ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu)                                                    \
    X(ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_STREAM_FAILURE_ssuu)                                             \
    X(ORX_XCDR_LOG_DESERIALIZE_INVALID_ENUMERATOR_ssd)                                                                 \
    X(ORX_XCDR_LOG_DESERIALIZE_INVALID_UNION_DISC_ssd)                                                                 \
    X(ORX_XCDR_LOG_DESERIALIZE_UNKNOWN_PARAMETER_ID_su)                                                                \
    X(ORX_XCDR_LOG_CDR_DESERIALIZE_NOT_NULL_TERMINATED_STRING_FAILURE_ss)                                              \
    X(ORX_XCDR_LOG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssddd)                                                             \
    X(ORX_XCDR_LOG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssuuu)                                                             \
    X(ORX_XCDR_LOG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssfff)                                                             \
    X(ORX_XCDR_LOG_SKIP_FAILURE_s)                                                                                     \
    X(ORX_XCDR_LOG_SKIP_FAILURE_ss)                                                                                    \
    X(ORX_XCDR_LOG_SKIP_OUT_OF_BOUNDS_STRING_FAILURE_ssuu)                                                             \
    X(ORX_XCDR_LOG_SKIP_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu)                                                           \
    X(ORX_XCDR_LOG_GENERATE_PROGRAM_FAILURE_s)                                                                         \
    X(ORX_XCDR_LOG_GENERATE_PROGRAM_FAILURE_ss)                                                                        \
    X(ORX_XCDR_LOG_GENERATE_PROGRAM_OUT_OF_BOUNDS_STRING_FAILURE_ssus)                                                 \
    X(ORX_XCDR_LOG_GENERATE_PROGRAM_OUT_OF_BOUNDS_PRIMITIVE_FAILURE_ss)                                                \
    X(ORX_XCDR_LOG_GENERATE_PROGRAM_OUT_OF_BOUNDS_FAILURE_ss)                                                          \
    X(ORX_XCDR_LOG_UNSUPPORTED_FAILURE_s)                                                                              \
    X(ORX_XCDR_LOG_UNSUPPORTED_FAILURE_su)                                                                             \
    X(ORX_XCDR_LOG_CREATE_FAILURE_ss)                                                                                  \
    X(ORX_XCDR_LOG_GET_FAILURE_ss)                                                                                     \
    X(ORX_XCDR_LOG_GET_FAILURE_s)                                                                                      \
    X(ORX_XCDR_LOG_SET_FAILURE_s)                                                                                      \
    X(ORX_XCDR_LOG_INITIALIZE_FAILURE_s)                                                                               \
    X(ORX_XCDR_LOG_INITIALIZE_FAILURE_ss)                                                                              \
    X(ORX_XCDR_LOG_FINALIZE_FAILURE_ss)                                                                                \
    X(ORX_XCDR_LOG_COPY_FAILURE_ss)                                                                                    \
    X(ORX_XCDR_LOG_CREATE_FAILURE_s)                                                                                   \
    X(ORX_XCDR_LOG_BUILDER_OUT_OF_RESOURCES)                                                                           \
    X(ORX_XCDR_LOG_NULL_MEMBER_FAILURE_ss)                                                                             \
    X(ORX_XCDR_LOG_UNKNOWN_FAILURE)                                                                                    \
    X(ORX_XCDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd)                                                                           \
    X(ORX_XCDR_LOG_ASSERT_FAILURE_s)                                                                                   \
    X(ORX_XCDR_LOG_ADD_FAILURE_s)                                                                                      \
    X(ORX_XCDR_LOG_BAD_PARAM_FAILURE_s)

#define ORX_XCDR_LOG_DECLARE_TEMPLATE(NAME) extern ORXDllVariable const struct ORXLogMessage NAME[1];
ORX_XCDR_LOG_TEMPLATE_LIST(ORX_XCDR_LOG_DECLARE_TEMPLATE)
#undef ORX_XCDR_LOG_DECLARE_TEMPLATE

ORX_EXTERN_C_END

#endif /* xcdr_infrastructure_Log_h */
