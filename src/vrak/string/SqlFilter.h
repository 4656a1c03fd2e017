/* Intersection of SQL content filters.
 *
 * VRAKString_hasIntersectingFilter decides whether two filters written in a
 * small SQL subset (comparisons, BETWEEN, MATCH, AND, OR, one level of
 * parentheses) could ever select the same data. Filter texts come from
 * remote readers, so the parser only reads up to the terminating NUL, walks
 * the parameter block only as far as the given count, and bounds the size of
 * its disjunctive expansion. Whatever it cannot parse or evaluate answers
 * "may intersect" (1), so no reader is wrongly left unmatched.
 *
 * Plain functions without state; any thread may call them.
 */
#ifndef vrak_string_SqlFilter_h
#define vrak_string_SqlFilter_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/string/String.h"

/* Operator codes; their order matters to the per-field test. */
#define VRAK_SQL_OPERATOR_EQUAL 0
#define VRAK_SQL_OPERATOR_NOT_EQUAL 1
#define VRAK_SQL_OPERATOR_GREATER 2
#define VRAK_SQL_OPERATOR_LESS 3
#define VRAK_SQL_OPERATOR_GREATER_OR_EQUAL 4
#define VRAK_SQL_OPERATOR_LESS_OR_EQUAL 5
#define VRAK_SQL_OPERATOR_BETWEEN 6
#define VRAK_SQL_OPERATOR_MATCH 7

/* Bounds of one parse: the number of terms (copies included) and of
 * alternatives of the expanded expression. A filter beyond them fails to
 * parse, which the intersection test answers with 1. */
#define VRAK_SQL_EXPRESSION_TERM_LIMIT 1024
#define VRAK_SQL_EXPRESSION_ALTERNATIVE_LIMIT 128

ORX_EXTERN_C_BEGIN

/* The parameters of a filter: `count` NUL-terminated texts stored one after
 * the other from `parameters`. */
struct VRAKStringSQLParameterList {
    const char *parameters;
    int32_t count;
};

/* One comparison term of a parsed expression (disjunctive form: alternatives
 * chained by nextAlternative through their first terms, the terms of one
 * alternative by nextTerm). */
struct VRAKStringSQLTerm {
    struct VRAKStringSQLTerm *nextTerm;
    struct VRAKStringSQLTerm *nextAlternative; /* on an alternative's first term */
    struct VRAKStringSQLTerm *lastTerm;        /* on an alternative's first term */
    /* On an alternative's first term. The parse expands every group fully,
     * so no later step copies terms out of an alternative and this stays
     * NULL; the field is kept for the record's layout. */
    struct VRAKStringSQLTerm *lastTermBeforeGroup;
    char *textBlock;    /* field name NUL value1 NUL [value2 NUL]; heap string */
    const char *value1; /* into textBlock */
    const char *value2; /* into textBlock; NULL unless BETWEEN */
    int32_t operatorCode;
    int32_t copy; /* 1: shares another term's textBlock and must not free it */
};

ORXDllExport int32_t VRAKString_hasIntersectingFilter(const char *filter1, const char *filter2, char delimiter,
                                                      const struct VRAKStringSQLParameterList *parameters2,
                                                      VRAKCharacterEncodingKind encoding,
                                                      VRAKUnicodeNormalizationKind normalization,
                                                      int32_t escapedCharactersSupported) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_parseSQLExpression(struct VRAKStringSQLTerm **expression, const char *filter,
                                                   char delimiter,
                                                   const struct VRAKStringSQLParameterList *parameters) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKString_isSQLNumericRelationshipIntersect(const struct VRAKStringSQLTerm *term1,
                                                                  const struct VRAKStringSQLTerm *term2) ORX_NOEXCEPT;
/* Frees a parsed expression (every alternative, every term); NULL is accepted. */
ORXDllExport void VRAKString_freeSQLExpression(struct VRAKStringSQLTerm *expression) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* vrak_string_SqlFilter_h */
