/* The SQL content filter class "DDSSQL" that zephc registers in every
 * participant it creates, and its four slots as the core calls them
 * (pres/participant/ContentFilterType.h).
 *
 * Grammar (docs/api.md, "Content filters"): a conjunction of at most
 * ZEPHC_SQL_FILTER_MAX_TERMS equalities, joined by the keyword AND (any
 * letter case),
 *
 *     term  := path '=' value
 *     path  := name ('.' name)*          at most ZEPHC_SQL_FILTER_MAX_PATH_DEPTH names
 *     value := integer | real | 'text' | enumerator | TRUE | FALSE | %n
 *
 * A path names a member of the topic type, through nested structures held
 * in place; the member is a primitive (not wchar or long double), an
 * enumeration or a string. Optional and external members are refused. %n
 * (0 to 99) names parameter n, a string converted at compile time to the
 * member's kind as a literal would be (a string parameter may be quoted
 * or not). Anything else is refused: compile reports
 * ZEPHC_SQL_FILTER_COMPILE_ERROR (the core logs it and refuses the
 * content-filtered topic, the parameter change or the condition, keeping
 * what was in force).
 *
 * Evaluation reads the deserialized sample along the member offsets of
 * the type's binding, or the serialized sample (XCDR1 or XCDR2, final,
 * appendable and mutable structures) without deserializing it; both give
 * the same answer. A serialized sample that does not decode fails the
 * filter. Compiled data is read-only: evaluations may run on any thread
 * at once.
 */
#ifndef zephc_SqlFilter_h
#define zephc_SqlFilter_h

#include <stdint.h>

#include "log/Export.h"

#define ZEPHC_SQL_FILTER_NAME "DDSSQL"
/* What compile reports for a refused expression or parameter. */
#define ZEPHC_SQL_FILTER_COMPILE_ERROR 1
#define ZEPHC_SQL_FILTER_MAX_EXPRESSION_LENGTH 4096
#define ZEPHC_SQL_FILTER_MAX_TERMS 32
#define ZEPHC_SQL_FILTER_MAX_PATH_DEPTH 8
#define ZEPHC_SQL_FILTER_MAX_PARAMETERS 100
#define ZEPHC_SQL_FILTER_MAX_PARAMETER_LENGTH 1024

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* Registers the class under ZEPHC_SQL_FILTER_NAME; 1 also when this very
 * class is there already. */
ORXDllExport int32_t ZEPHC_SqlFilter_register(struct PRESParticipant *participant,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The slots. compile: the TypeCode (in-memory form) is the type's; the
 * previous compiled data is never read nor released (the core finalizes
 * it); null with *errorCode ZEPHC_SQL_FILTER_COMPILE_ERROR on refusal. */
ORXDllExport void *ZEPHC_SqlFilter_compile(int32_t context, void *filterObject, const char *expression,
                                           const char **parameters, int32_t parameterCount, const void *typeCode,
                                           void *typeSupport, void *previousCompiledData,
                                           int32_t *errorCode) ORX_NOEXCEPT;
/* sample: the deserialized sample. 1 pass, 0 not (also for null data). */
ORXDllExport int32_t ZEPHC_SqlFilter_evaluate(int32_t context, void *filterObject, void *compiledData,
                                              const void *sample, const void *sampleInfo) ORX_NOEXCEPT;
/* sample: an ORXCdrStream at the first byte after the encapsulation
 * header, its encapsulation id set; the stream is not moved. */
ORXDllExport int32_t ZEPHC_SqlFilter_evaluateOnSerialized(int32_t context, void *filterObject, void *compiledData,
                                                          const void *sample, const void *sampleInfo) ORX_NOEXCEPT;
/* Accepts null. */
ORXDllExport void ZEPHC_SqlFilter_finalize(int32_t context, void *filterObject, void *compiledData) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* zephc_SqlFilter_h */
