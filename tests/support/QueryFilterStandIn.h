/* The one content-filter class that the API-library stand-in provides for
 * query conditions: the sample's first member, a 32-bit integer, compared
 * with parameter 0. Expressions: "value > %0", "value < %0", "value = %0"
 * and "value % %0" (a multiple of the parameter). Compile fails with code 1
 * for a parameter that is not an integer and code 2 for another expression.
 * The serialized evaluation reads the integer from the stream's cursor in
 * the stream's byte order. The counters tell which form ran. */
#ifndef tests_support_QueryFilterStandIn_h
#define tests_support_QueryFilterStandIn_h

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "pres/participant/ContentFilterType.h"
#include "xcdr/stream/Stream.h"

namespace queryfilter_standin {

struct Compiled {
    char op;
    int32_t operand;
};

struct Counters {
    int compiled = 0;
    int finalized = 0;
    int sampleEvaluations = 0;
    int serializedEvaluations = 0;
};

inline Counters &counters()
{
    static Counters c;
    return c;
}

inline bool passes(const Compiled *c, int32_t value)
{
    switch (c->op) {
    case '>': return value > c->operand;
    case '<': return value < c->operand;
    case '=': return value == c->operand;
    default: return c->operand != 0 && value % c->operand == 0;
    }
}

inline void *compile(int32_t, void *, const char *expression, const char **parameters, int32_t count, const void *,
                     void *, void *, int32_t *errorCode)
{
    static const char *const kForms[] = {"value > %0", "value < %0", "value = %0", "value % %0"};
    *errorCode = 2;
    char op = 0;
    for (const char *form : kForms) {
        if (expression != nullptr && strcmp(expression, form) == 0) op = form[6];
    }
    if (op == 0) return nullptr;
    char *end = nullptr;
    const long operand = count >= 1 && parameters[0] != nullptr ? strtol(parameters[0], &end, 10) : 0;
    if (end == nullptr || end == parameters[0] || *end != '\0') {
        *errorCode = 1;
        return nullptr;
    }
    *errorCode = 0;
    ++counters().compiled;
    return new Compiled{op, (int32_t)operand};
}

inline void finalize(int32_t, void *, void *compiled)
{
    ++counters().finalized;
    delete static_cast<Compiled *>(compiled);
}

inline int32_t evaluate(int32_t, void *, void *compiled, const void *sample, const void *)
{
    ++counters().sampleEvaluations;
    int32_t value;
    memcpy(&value, sample, sizeof(value));
    return passes(static_cast<const Compiled *>(compiled), value) ? 1 : 0;
}

inline int32_t evaluateSerialized(int32_t, void *, void *compiled, const void *data, const void *)
{
    ++counters().serializedEvaluations;
    const auto *stream = static_cast<const ORXCdrStream *>(data);
    if ((int64_t)stream->length - (stream->cursor - stream->bufferStart) < 4) return 0;
    uint32_t raw;
    memcpy(&raw, stream->cursor, sizeof(raw));
    if (stream->needByteSwap) raw = __builtin_bswap32(raw);
    return passes(static_cast<const Compiled *>(compiled), (int32_t)raw) ? 1 : 0;
}

/* The class as the participant's registry hands it out. */
inline PRESContentFilterType filterType()
{
    PRESContentFilterType t;
    memset(&t, 0, sizeof(t));
    t.compile = compile;
    t.evaluate = evaluate;
    t.evaluateOnSerialized = evaluateSerialized;
    t.finalize = finalize;
    return t;
}

} // namespace queryfilter_standin

#endif /* tests_support_QueryFilterStandIn_h */
