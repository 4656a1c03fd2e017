/* The answers a participant gives to the XTypes TypeLookup requests of
 * remote participants, read from its "typeObjectV2" table: the dependent
 * types of a list of types (getTypeDependencies) and their TypeObjects
 * (getTypes), with the output records of both operations.
 *
 * Types the table does not know, types without TypeObject and, for a
 * request that did not come over the secure channel, types not used by any
 * non-secure topic are left out of an answer without an error (WARNING,
 * ERROR and FAILED TO VALIDATE lines). Only EK_MINIMAL and EK_COMPLETE
 * identifiers name table records; other identifiers count as unknown.
 *
 * The dependency list is gathered straight into the caller's output,
 * sorted by equivalence hash then kind and without repeats, so two answers
 * on one participant may run at the same time: nothing is shared between
 * calls but the table, read through the calling worker's cursors. The
 * answer lists only dependencies whose TypeObject the table knows and never
 * fills continuation_point: every dependency goes out in one answer.
 *
 * getTypes sizes its output by the TypeObjects it finds, not by the number
 * of identifiers requested, so a request naming many unknown types costs no
 * memory.
 */
#ifndef pres_topicType_TypeLookupAnswers_h
#define pres_topicType_TypeLookupAnswers_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "xcdr/typeObject/TypeObject.h"

struct TypeAllocationParams;
struct VRAKWorker;

/* Most octets of a continuation point. */
#define PRES_TYPE_LOOKUP_CONTINUATION_POINT_MAX 32

ORX_EXTERN_C_BEGIN

struct PRES_XTypes_TypeLookup_getTypeDependencies_Out {
    DDS_XTypes_TypeIdentifierWithSizeSeq dependent_typeids;
    ORXXCdrOctetSeq continuation_point; /* at most 32 octets */
};

struct PRES_XTypes_TypeLookup_getTypes_Out {
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq types;
    DDS_XTypes_TypeIdentifierPairSeq complete_to_minimal; /* always empty in an answer */
};

/* With params->allocate_memory: both sequences initialized (absolute
 * maximum 0x7fffffff and maximum 0 for the lists, 32 and 32 for the
 * continuation point); otherwise only their lengths are set to 0. 0
 * (logged) on failure. */
ORXDllExport int32_t PRES_XTypes_TypeLookup_getTypeDependencies_Out_initialize_w_params(
    struct PRES_XTypes_TypeLookup_getTypeDependencies_Out *out, const struct TypeAllocationParams *params) ORX_NOEXCEPT;
ORXDllExport void PRES_XTypes_TypeLookup_getTypeDependencies_Out_finalize(
    struct PRES_XTypes_TypeLookup_getTypeDependencies_Out *out) ORX_NOEXCEPT;
ORXDllExport int32_t PRES_XTypes_TypeLookup_getTypes_Out_initialize_w_params(
    struct PRES_XTypes_TypeLookup_getTypes_Out *out, const struct TypeAllocationParams *params) ORX_NOEXCEPT;
ORXDllExport void
PRES_XTypes_TypeLookup_getTypes_Out_finalize(struct PRES_XTypes_TypeLookup_getTypes_Out *out) ORX_NOEXCEPT;

/* Lists in dependentTypeIds (an initialized sequence; its content is
 * replaced) every type that the requested types depend on, each once.
 * *returnCode: PRES_RETURN_OK; PRES_RETURN_PRECONDITION_NOT_MET when the
 * table cannot be read; PRES_RETURN_OUT_OF_RESOURCES when the output cannot
 * grow; PRES_RETURN_ERROR otherwise. On failure dependentTypeIds is left
 * empty. Returns whether the code is PRES_RETURN_OK. */
ORXDllExport int32_t PRESParticipant_getTypeDependencies(struct PRESTypeObjectV2Table *table,
                                                         const DDS_XTypes_TypeIdentifierSeq *typeIds,
                                                         DDS_XTypes_TypeIdentifierWithSizeSeq *dependentTypeIds,
                                                         int32_t secureRequest, int32_t *returnCode,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Fills out->types with a pair (requested identifier, deep copy of its
 * TypeObject) per requested type the table can give, in request order;
 * complete_to_minimal is set empty. Return codes as above; on failure
 * out->types is left empty. */
ORXDllExport int32_t PRESParticipant_getTypes(struct PRESTypeObjectV2Table *table,
                                              const DDS_XTypes_TypeIdentifierSeq *typeIds,
                                              struct PRES_XTypes_TypeLookup_getTypes_Out *out, int32_t secureRequest,
                                              int32_t *returnCode, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_TypeLookupAnswers_h */
