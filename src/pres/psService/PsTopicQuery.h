/* Topic queries: what a reader asks the matched writers of its topic for,
 * and the parts of a query's text that both sides read.
 *
 * A PRESTopicQuerySelection is the query itself: the content filter's
 * class name and expression (owned heap strings, either may be null), the
 * filter parameters (an owned PRESSequenceString: NUL-terminated strings
 * one after another) and the kind (history snapshot or continuous).
 *
 *     PRESTopicQuerySelection_initialize(&s);
 *     PRESTopicQuerySelection_copy(&s, &received);   // 0: s keeps no copy
 *     ...
 *     PRESTopicQuerySelection_finalize(&s);
 *
 * The selections of remote queries come from peers: the expression and the
 * parameters are only ever handed to a content filter that evaluates them
 * in memory (PRESParticipant_createContentFilteredTopicPolicy); a history
 * kept in a database never receives them as text of a statement.
 */
#ifndef pres_psService_PsTopicQuery_h
#define pres_psService_PsTopicQuery_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/StringSequence.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

#define PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT 0
#define PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS 1

struct PRESTopicQuerySelection {
    char *filterClassName;                      /* owned; null: none */
    char *filterExpression;                     /* owned; null: none */
    struct PRESSequenceString filterParameters; /* owned buffer */
    int32_t kind;                               /* PRES_TOPIC_QUERY_SELECTION_KIND_* */
};

/* Both strings null, the parameters empty, the kind a history snapshot. */
ORXDllExport void PRESTopicQuerySelection_initialize(struct PRESTopicQuerySelection *selection) ORX_NOEXCEPT;

/* Makes destination an owned copy of source (null strings stay null). 0
 * (logged) when the heap refuses or source's parameters are not well
 * formed; destination is then left initialized and empty, never half
 * copied. */
ORXDllExport int32_t PRESTopicQuerySelection_copy(struct PRESTopicQuerySelection *destination,
                                                  const struct PRESTopicQuerySelection *source) ORX_NOEXCEPT;

/* Frees the strings and the parameter buffer; the selection is left
 * initialized. Accepts a zero-filled record. */
ORXDllExport void PRESTopicQuerySelection_finalize(struct PRESTopicQuerySelection *selection) ORX_NOEXCEPT;

/* The rest of expression when it begins with the alive-instance condition
 * ("@instance_state = alive", letter case and blanks free), followed by
 * nothing (the empty remainder) or by "and" (the text after it); null when
 * it does not begin so (the expression is used as it is). */
ORXDllExport const char *PRESTopicQuery_stripAliveInstanceStateCondition(const char *expression) ORX_NOEXCEPT;

/* The parameter strings of a selection: consecutive NUL-terminated strings,
 * counted up to the first empty one, the end of the used length, or a
 * string without its NUL (never read past). At most max are stored in
 * parameters (may be null with max 0); the count found is returned. */
ORXDllExport int32_t PRESTopicQuerySelection_getParameters(const struct PRESTopicQuerySelection *selection,
                                                           const char **parameters, int32_t max) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsTopicQuery_h */
