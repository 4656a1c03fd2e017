/* What the SQL filter's files share (SqlFilter.h): the compiled filter and
 * the detailed reason of a refusal, which tests and the fuzz target read;
 * the core sees only ZEPHC_SQL_FILTER_COMPILE_ERROR. */
#ifndef zephc_SqlFilter_impl_h
#define zephc_SqlFilter_impl_h

#include <stdint.h>

#include "xcdr/typeCode/TypeCode.h"
#include "zephc/SqlFilter.h"

struct ORXCdrStream;

namespace zeph::zephc::detail {

enum class SqlRefusal : int32_t {
    None = 0,
    NoExpression,      /* null or empty (blank) expression */
    TooLong,           /* over ZEPHC_SQL_FILTER_MAX_EXPRESSION_LENGTH */
    Syntax,            /* not a conjunction of path = value */
    TooManyTerms,      /* over ZEPHC_SQL_FILTER_MAX_TERMS */
    PathTooDeep,       /* over ZEPHC_SQL_FILTER_MAX_PATH_DEPTH names */
    NoTypeCode,        /* no in-memory TypeCode of a structure with a binding */
    UnknownMember,     /* a name that is no member of its structure */
    UnsupportedMember, /* optional, external, sequence, union, wide... */
    BadLiteral,        /* a literal of the wrong form for the member */
    OutOfRange,        /* an integer beyond the member's kind */
    UnknownEnumerator, /* an enumerator name or value not of the enumeration */
    BadParameterIndex, /* %n beyond 99 or beyond the parameters given */
    BadParameters,     /* count out of range, a null or overlong parameter */
    NoMemory
};

/* How a term compares. */
enum class SqlValueKind : uint8_t { Signed, Unsigned, Real32, Real64, Text };

struct SqlStep {
    const ORXCdrTypeCode *owner; /* the structure (aliases resolved) */
    uint32_t index;              /* the member's index in it */
};

struct SqlTerm {
    SqlStep steps[ZEPHC_SQL_FILTER_MAX_PATH_DEPTH];
    uint32_t depth;
    ORXCdrTCKind memberKind; /* the member's kind, aliases resolved */
    SqlValueKind valueKind;
    int64_t signedValue;
    uint64_t unsignedValue;
    float real32;
    double real64;
    char *text; /* heap copy, owned; for Text */
    uint32_t textLength;
};

struct SqlFilter {
    const ORXCdrTypeCode *typeCode;
    uint32_t termCount;
    SqlTerm terms[ZEPHC_SQL_FILTER_MAX_TERMS];
};

/* The compiled filter, or null with *why set. */
SqlFilter *sqlFilterCompile(const char *expression, const char *const *parameters, int32_t parameterCount,
                            const ORXCdrTypeCode *typeCode, SqlRefusal *why) noexcept;
void sqlFilterDestroy(SqlFilter *filter) noexcept;
bool sqlFilterEvaluateSample(const SqlFilter &filter, const void *sample) noexcept;
/* stream at the payload's first byte; not moved. */
bool sqlFilterEvaluateSerialized(const SqlFilter &filter, const ORXCdrStream &stream) noexcept;
const char *sqlRefusalText(SqlRefusal why) noexcept;

/* The type of a member or content type with aliases resolved (null past
 * ZEPHC_SQL_FILTER_MAX_PATH_DEPTH aliases or at an alias held through a
 * pointer). */
const ORXCdrTypeCode *sqlResolveAlias(const ORXCdrTypeCode *tc) noexcept;

} // namespace zeph::zephc::detail

#endif /* zephc_SqlFilter_impl_h */
