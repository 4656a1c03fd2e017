/* Content filter policies: what a reader (local or remote) or a topic query
 * filters with. A policy holds the compiled data of a filter class
 * (ContentFilterType.h) and the two MD5 signatures of the flat content
 * filter property it was built from (pres/common/ContentFilterProperty.h:
 * the content-filtered topic name, the related topic name, the class name,
 * the expression and the parameters, each NUL-terminated, one after the
 * other in one block).
 *
 * A policy owns its compiled data; whoever replaces or drops it finalizes
 * the data with the policy's finalize.
 *
 * Compile errors: a class's compile reports its own error number (1 an
 * error, 2 a warning). The number is logged; callers see
 * PRES_RETURN_BAD_PARAMETER, a code of the return-code table, in place of
 * the bare number, so that PRESFailReason_toStr names it.
 */
#ifndef pres_participant_ContentFilterPolicy_h
#define pres_participant_ContentFilterPolicy_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/ContentFilterType.h"
#include "vrak/table/WeakReference.h"

/* The most parameters a flat property may carry. */
#define PRES_CONTENT_FILTER_MAX_PARAMETERS 100
#define PRES_CONTENT_FILTER_SIGNATURE_LENGTH 16

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

struct PRESContentFilteredTopicPolicy {
    uint32_t context; /* first argument of the class's functions */
    void *handle;     /* the compiled data */
    PRESContentFilterEvaluateFunction evaluate;
    PRESContentFilterEvaluateFunction evaluateOnSerialized;
    PRESContentFilterGetFilterInfoFunction getFilterInfo;
    PRESContentFilterFinalizeFunction finalize;
    /* MD5 of the property's bytes without, and with, the last NUL; both
     * zero for an empty property. */
    uint8_t signature[PRES_CONTENT_FILTER_SIGNATURE_LENGTH];
    uint8_t signatureWithNul[PRES_CONTENT_FILTER_SIGNATURE_LENGTH];
    struct VRAKWeakReference filterClass; /* its "contentFilterType" record */
    int32_t doFilter;                     /* 1 once a filter is compiled in; 0 not filtered */
    void *filterObject;
    int32_t registrationFlag;
    int32_t isSyncFilter;
};

/* Writes the two signatures of property into policy. */
ORXDllExport void
PRESContentFilterProperty_computeSignatures(const struct PRESContentFilterProperty *property,
                                            struct PRESContentFilteredTopicPolicy *policy) ORX_NOEXCEPT;
/* The four strings pairwise (both null or equal text), the counts, then
 * every parameter pairwise. Parameters are read only within the bytes each
 * property says it holds. */
ORXDllExport int32_t PRESContentFilterProperty_equals(const struct PRESContentFilterProperty *a,
                                                      const struct PRESContentFilterProperty *b) ORX_NOEXCEPT;
/* Copies the flat property source into destination, which has its buffer
 * and maximum; refused (0, destination unchanged) when it does not fit or
 * the source's block is not well formed. */
ORXDllExport int32_t PRESParticipant_copyContentFilterProperty(
    struct PRESContentFilterProperty *destination, const struct PRESContentFilterProperty *source) ORX_NOEXCEPT;

/* Splits the parameters of a flat property into parameters[]: the
 * parameters counted as NUL-terminated strings between the property's
 * parameter pointer and the end of its bytes. 0 when a string of the
 * property lies outside its buffer, a parameter runs past the end, the count
 * found differs from parameterCount, or there are more than
 * PRES_CONTENT_FILTER_MAX_PARAMETERS. */
ORXDllExport int32_t
PRESContentFilterProperty_splitParameters(const struct PRESContentFilterProperty *property,
                                          const char *parameters[PRES_CONTENT_FILTER_MAX_PARAMETERS]) ORX_NOEXCEPT;

/* Builds policyOut from a flat property as discovery carries it: no
 * property, no content-filtered topic name or no expression gives an
 * unfiltered policy (doFilter 0) and 1; no related topic name or class
 * name, an unknown class, or a property whose parameters do not check out
 * (see splitParameters) gives 0 with PRES_RETURN_BAD_PARAMETER for the
 * latter. For a class other than "DDSSQL" and "DDSSTRINGMATCH",
 * previousPolicy's compiled data (may be null) goes to compile, which takes
 * it over; for those two it is finalized here after a successful compile.
 * A compile error gives 0 and PRES_RETURN_BAD_PARAMETER. The result code is
 * never set to PRES_RETURN_OK. */
ORXDllExport int32_t PRESParticipant_createContentFilteredTopicPolicy(
    struct PRESParticipant *participant, PRESReturnCode_t *resultCode, uint32_t context,
    const struct PRESContentFilterProperty *property, struct PRESContentFilteredTopicPolicy *policyOut,
    const struct PRESContentFilteredTopicPolicy *previousPolicy, const void *typeCode, void *typeSupport,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ContentFilterPolicy_h */
