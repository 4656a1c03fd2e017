/* The extended-CDR log call.
 *
 * The message table pairs each message number with its template and its
 * parameter rule. The call checks the rule before it touches a parameter, so
 * a caller that passes the wrong kinds or count loses its line instead of
 * handing a number to a "%s". Stateless; the masks are read without a lock.
 */
#include "xcdr/infrastructure/Log.h"

#include <stddef.h>

#include <string_view>

#include "osapi/memory/Heap.h"

#define ORX_XCDR_LOG_DEFINE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{(ID), TEXT "\n"}};

ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_ALLOCATE_STRUCTURE_FAILURE_su, 0x022C0012u,
                    "failure allocating struct %s (requires %zu bytes)")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SERIALIZE_FAILURE_s, 0x022C0005u, "%s serialization error")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SERIALIZE_FAILURE_ss, 0x022C0005u, "%s:%s serialization error")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, 0x022C0007u,
                    "%s:%s serialization error. String length (at least %u) is larger than maximum %u")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, 0x022C0007u,
                    "%s:%s serialization error. Sequence length %u is larger than maximum %u")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SERIALIZE_INVALID_ENUMERATOR_ssd, 0x022C0009u,
                    "%s:%s serialization error. Invalid enumerator value %d")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssddd, 0x022C0019u,
                    "%s:%s serialization error. Primitive value %lld outside valid range [%lld, %lld]")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssuuu, 0x022C0019u,
                    "%s:%s serialization error. Primitive value %llu outside valid range [%llu, %llu]")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssfff, 0x022C001Bu,
                    "%s:%s serialization error. Primitive value %f outside valid range [%f, %f]")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_FAILURE_s, 0x022C000Bu, "%s deserialization error")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_FAILURE_ss, 0x022C000Bu, "%s:%s deserialization error")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, 0x022C000Du,
                    "%s:%s deserialization error. Received string length %u is larger than maximum %u")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_STRING_STREAM_FAILURE_ssuu, 0x022C000Du,
                    "%s:%s deserialization error due to potential data corruption. Received string "
                    "length %u which does not fit into space left in stream %u bytes")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, 0x022C000Fu,
                    "%s:%s deserialization error. Received sequence length %u is larger than maximum %u")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_STREAM_FAILURE_ssuu, 0x022C000Fu,
                    "%s:%s deserialization error due to potential data corruption. Received sequence "
                    "length %u which does not fit into space left in stream %u bytes")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_INVALID_ENUMERATOR_ssd, 0x022C0011u,
                    "%s:%s deserialization error. Received invalid enumerator value %d")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_INVALID_UNION_DISC_ssd, 0x022C0011u,
                    "%s:%s deserialization error. Unknown union discriminator value %d")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_UNKNOWN_PARAMETER_ID_su, 0x022C0009u,
                    "%s deserialization error. Received unknown parameter ID %u marked as MUST_UNDERSTAND")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_CDR_DESERIALIZE_NOT_NULL_TERMINATED_STRING_FAILURE_ss, 0x022C0013u,
                    "%s:%s deserialization error. Not Null-terminated string")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssddd, 0x022C001Bu,
                    "%s:%s deserialization error. Primitive value %lld outside valid range [%lld, %lld]")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssuuu, 0x022C001Du,
                    "%s:%s deserialization error. Primitive value %llu outside valid range [%llu, %llu]")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssfff, 0x022C001Du,
                    "%s:%s deserialization error. Primitive value %f outside valid range [%f, %f]")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SKIP_FAILURE_s, 0x022C0013u, "%s skip error")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SKIP_FAILURE_ss, 0x022C0015u, "%s:%s skip error")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SKIP_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, 0x022C0015u,
                    "%s:%s skip error. Skipped string length (at least %u) is larger than maximum %u")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SKIP_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, 0x022C0017u,
                    "%s:%s skip error. Skipped sequence length %u is larger than maximum %u")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_GENERATE_PROGRAM_FAILURE_s, 0x022C0002u, "failure generating programs for type %s")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_GENERATE_PROGRAM_FAILURE_ss, 0x022C0003u, "failure generating %s program for type %s")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_GENERATE_PROGRAM_OUT_OF_BOUNDS_STRING_FAILURE_ssus, 0x022C0003u,
                    "failure generating %s program for type %s: String maximum length %u for member %s too large")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_GENERATE_PROGRAM_OUT_OF_BOUNDS_PRIMITIVE_FAILURE_ss, 0x022C0002u,
                    "failure generating %s program for type %s: too many primitive values")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_GENERATE_PROGRAM_OUT_OF_BOUNDS_FAILURE_ss, 0x022C0006u,
                    "failure generating %s program for type %s: too many elements")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_UNSUPPORTED_FAILURE_s, 0x022C0001u, "unsupported: %s")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_UNSUPPORTED_FAILURE_su, 0x022C0002u, "unsupported: %s (%u)")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_CREATE_FAILURE_ss, 0x022C0007u, "failure creating %s for type %s")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_GET_FAILURE_ss, 0x022C0006u, "failure getting %s for type %s")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_GET_FAILURE_s, 0x022C0010u, "failure getting %s")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_SET_FAILURE_s, 0x022C0011u, "failure setting %s")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_INITIALIZE_FAILURE_s, 0x022C0007u, "failure initializing %s")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_INITIALIZE_FAILURE_ss, 0x022C000Au, "%s:%s initialize error")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_FINALIZE_FAILURE_ss, 0x022C000Bu, "%s:%s finalize error")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_COPY_FAILURE_ss, 0x022C000Au, "%s:%s copy error")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_CREATE_FAILURE_s, 0x022C0008u, "failure creating %s")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_BUILDER_OUT_OF_RESOURCES, 0x022C0009u, "Builder reached end of buffer")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_NULL_MEMBER_FAILURE_ss, 0x022C000Bu, "%s:%s Unexpected NULL value")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_UNKNOWN_FAILURE, 0x022C0000u, "unknown failure")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, 0x022C0017u, "sequence length (%d) exceeds maximum (%d)")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_ASSERT_FAILURE_s, 0x022C000Eu, "failure asserting %s")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_ADD_FAILURE_s, 0x022C000Fu, "failure adding %s")
ORX_XCDR_LOG_DEFINE(ORX_XCDR_LOG_BAD_PARAM_FAILURE_s, 0x022C0003u, "bad param: %s")

namespace {

/* How a message's parameters are checked and passed. The shape names the
 * kinds in order (s string, d int32, u uint32, D int64, U uint64, f double). */
enum class Rule : uint8_t {
    None,    /* no parameters, nothing checked */
    Exact,   /* exactly the listed kinds */
    AtLeast, /* at least one; only the first (listed) is read */
};

struct MessageInfo {
    const struct ORXLogMessage *tmpl;
    Rule rule;
    const char *shape;
};

const MessageInfo kMessages[ORX_XCDR_LOG_MSG_LAST + 1] = {
    {ORX_LOG_PRECONDITION_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_BUFFER_dd, Rule::AtLeast, "d"},
    {ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, Rule::AtLeast, "d"},
    {ORX_XCDR_LOG_ALLOCATE_STRUCTURE_FAILURE_su, Rule::Exact, "su"},
    {ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, Rule::Exact, "dd"},
    {ORX_XCDR_LOG_SERIALIZE_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_XCDR_LOG_SERIALIZE_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_SERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, Rule::Exact, "ssuu"},
    {ORX_XCDR_LOG_SERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, Rule::Exact, "ssuu"},
    {ORX_XCDR_LOG_SERIALIZE_INVALID_ENUMERATOR_ssd, Rule::Exact, "ssd"},
    {ORX_XCDR_LOG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssddd, Rule::Exact, "ssDDD"},
    {ORX_XCDR_LOG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssuuu, Rule::Exact, "ssUUU"},
    {ORX_XCDR_LOG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssfff, Rule::Exact, "ssfff"},
    {ORX_XCDR_LOG_DESERIALIZE_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_XCDR_LOG_DESERIALIZE_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, Rule::Exact, "ssuu"},
    {ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_STRING_STREAM_FAILURE_ssuu, Rule::Exact, "ssuu"},
    {ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, Rule::Exact, "ssuu"},
    {ORX_XCDR_LOG_DESERIALIZE_OUT_OF_BOUNDS_SEQUENCE_STREAM_FAILURE_ssuu, Rule::Exact, "ssuu"},
    {ORX_XCDR_LOG_DESERIALIZE_INVALID_ENUMERATOR_ssd, Rule::Exact, "ssd"},
    {ORX_XCDR_LOG_DESERIALIZE_INVALID_UNION_DISC_ssd, Rule::Exact, "ssd"},
    {ORX_XCDR_LOG_DESERIALIZE_UNKNOWN_PARAMETER_ID_su, Rule::Exact, "su"},
    {ORX_XCDR_LOG_CDR_DESERIALIZE_NOT_NULL_TERMINATED_STRING_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssddd, Rule::Exact, "ssDDD"},
    {ORX_XCDR_LOG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssuuu, Rule::Exact, "ssUUU"},
    {ORX_XCDR_LOG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssfff, Rule::Exact, "ssfff"},
    {ORX_XCDR_LOG_SKIP_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_XCDR_LOG_SKIP_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_SKIP_OUT_OF_BOUNDS_STRING_FAILURE_ssuu, Rule::Exact, "ssuu"},
    {ORX_XCDR_LOG_SKIP_OUT_OF_BOUNDS_SEQUENCE_FAILURE_ssuu, Rule::Exact, "ssuu"},
    {ORX_XCDR_LOG_GENERATE_PROGRAM_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_XCDR_LOG_GENERATE_PROGRAM_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_GENERATE_PROGRAM_OUT_OF_BOUNDS_STRING_FAILURE_ssus, Rule::Exact, "ssus"},
    {ORX_XCDR_LOG_GENERATE_PROGRAM_OUT_OF_BOUNDS_PRIMITIVE_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_GENERATE_PROGRAM_OUT_OF_BOUNDS_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_UNSUPPORTED_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_XCDR_LOG_UNSUPPORTED_FAILURE_su, Rule::Exact, "su"},
    {ORX_XCDR_LOG_CREATE_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_GET_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_GET_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_XCDR_LOG_SET_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_XCDR_LOG_INITIALIZE_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_XCDR_LOG_INITIALIZE_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_FINALIZE_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_COPY_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_CREATE_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_XCDR_LOG_BUILDER_OUT_OF_RESOURCES, Rule::None, ""},
    {ORX_XCDR_LOG_NULL_MEMBER_FAILURE_ss, Rule::Exact, "ss"},
    {ORX_XCDR_LOG_UNKNOWN_FAILURE, Rule::None, ""},
    {ORX_XCDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, Rule::Exact, "dd"},
    {ORX_XCDR_LOG_ASSERT_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_XCDR_LOG_ADD_FAILURE_s, Rule::AtLeast, "s"},
    {ORX_XCDR_LOG_BAD_PARAM_FAILURE_s, Rule::AtLeast, "s"},
};

uint32_t kindOfShapeChar(char c)
{
    switch (c) {
    case 's': return ORX_XCDR_LOG_PARAM_STRING;
    case 'd': return ORX_XCDR_LOG_PARAM_INT32;
    case 'u': return ORX_XCDR_LOG_PARAM_UINT32;
    case 'D': return ORX_XCDR_LOG_PARAM_INT64;
    case 'U': return ORX_XCDR_LOG_PARAM_UINT64;
    default: return ORX_XCDR_LOG_PARAM_DOUBLE;
    }
}

bool paramsFitRule(const MessageInfo &info, uint32_t count, const ORXXCdrLogParam *params)
{
    if (info.rule == Rule::None) {
        return true;
    }
    uint32_t needed = 0;
    while (info.shape[needed] != '\0') {
        ++needed;
    }
    if (info.rule == Rule::Exact ? count != needed : count < 1) {
        return false;
    }
    if (params == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < needed; ++i) {
        const uint32_t kind = kindOfShapeChar(info.shape[i]);
        if (params[i].kind != kind) {
            return false;
        }
        if (kind == ORX_XCDR_LOG_PARAM_STRING && params[i].stringValue == nullptr) {
            return false;
        }
    }
    return true;
}

uint32_t levelBitOf(int32_t level)
{
    switch (level) {
    case ORX_XCDR_LOG_LEVEL_FATAL: return ORX_LOG_BIT_FATAL;
    case ORX_XCDR_LOG_LEVEL_ERROR: return ORX_LOG_BIT_ERROR;
    case ORX_XCDR_LOG_LEVEL_WARNING: return ORX_LOG_BIT_WARNING;
    default: return 0;
    }
}

/* Passes the parameters in the order of the message's shape. The rule has
 * been checked, so every entry read exists and has the kind expected. */
void emit(uint32_t messageId, const MessageInfo &info, uint32_t bit, const char *file, int32_t line, const char *method,
          const ORXXCdrLogParam *p)
{
#define XCDR_EMIT(...)                                                                                                 \
    ORXLogMessage_printWithParams(ORX_LOG_FORMAT_MASK_ALL, bit, ORX_LOG_MODULE_XCDR, file, line, method,               \
                                  info.tmpl __VA_OPT__(, ) __VA_ARGS__)
    const char *shape = info.shape;
    if (info.rule == Rule::None) {
        XCDR_EMIT();
        return;
    }
    switch (messageId) {
    case ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd:
        /* the heap template also wants an alignment: none was asked for */
        XCDR_EMIT(p[0].int32Value, -1);
        return;
    case ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su: XCDR_EMIT(p[0].stringValue, (size_t)p[1].uint32Value); return;
    default: break;
    }
    /* The remaining shapes, decided by the shape text. */
    const std::string_view s(shape);
    if (s == "s") {
        XCDR_EMIT(p[0].stringValue);
    } else if (s == "d") {
        XCDR_EMIT(p[0].int32Value);
    } else if (s == "dd") {
        XCDR_EMIT(p[0].int32Value, p[1].int32Value);
    } else if (s == "ss") {
        XCDR_EMIT(p[0].stringValue, p[1].stringValue);
    } else if (s == "su") {
        XCDR_EMIT(p[0].stringValue, p[1].uint32Value);
    } else if (s == "ssd") {
        XCDR_EMIT(p[0].stringValue, p[1].stringValue, p[2].int32Value);
    } else if (s == "ssuu") {
        XCDR_EMIT(p[0].stringValue, p[1].stringValue, p[2].uint32Value, p[3].uint32Value);
    } else if (s == "ssus") {
        XCDR_EMIT(p[0].stringValue, p[1].stringValue, p[2].uint32Value, p[3].stringValue);
    } else if (s == "ssDDD") {
        XCDR_EMIT(p[0].stringValue, p[1].stringValue, (long long)p[2].int64Value, (long long)p[3].int64Value,
                  (long long)p[4].int64Value);
    } else if (s == "ssUUU") {
        XCDR_EMIT(p[0].stringValue, p[1].stringValue, (unsigned long long)p[2].uint64Value,
                  (unsigned long long)p[3].uint64Value, (unsigned long long)p[4].uint64Value);
    } else if (s == "ssfff") {
        XCDR_EMIT(p[0].stringValue, p[1].stringValue, p[2].doubleValue, p[3].doubleValue, p[4].doubleValue);
    }
#undef XCDR_EMIT
}

} // namespace

extern "C" void ORXXCdrLog_logWithParams(const char *file, const char *method, int32_t line, int32_t level,
                                         uint32_t messageId, uint32_t paramCount,
                                         const struct ORXXCdrLogParam *params) noexcept
{
    if (messageId > ORX_XCDR_LOG_MSG_LAST) {
        return;
    }
    const MessageInfo &info = kMessages[messageId];
    if (!paramsFitRule(info, paramCount, params)) {
        return;
    }
    if (messageId == ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s) {
        /* A broken precondition is always a fatal report, made from here. */
        if ((ORXXCdrLog_g_instrumentationMask & ORX_LOG_BIT_FATAL) != 0) {
            emit(messageId, info, ORX_LOG_BIT_FATAL, __FILE__, __LINE__, __func__, params);
        }
        return;
    }
    const uint32_t bit = levelBitOf(level);
    if (bit == 0 || (ORXXCdrLog_g_instrumentationMask & bit) == 0 || ORXXCdrLog_g_submoduleMask == 0) {
        return;
    }
    emit(messageId, info, bit, file, line, method, params);
}
