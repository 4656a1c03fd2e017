/* Conversions of the TypeObjects v2 of the "typeObjectV2" table: to a
 * TypeCode and to a TypeObject v1 (the dependencies a TypeObject names are
 * looked up in the table), the MINIMAL form of a COMPLETE TypeObject, and
 * the TypeCode of a discovered TypeInformation.
 *
 * A TypeCode or TypeObject v1 handed out belongs to the caller
 * (ORXXCdrTypeCode_destroyTypeCode, ORXCdrTypeObject_delete). Failures are
 * logged and leave the outputs null.
 */
#ifndef pres_topicType_TypeObjectV2Conversions_h
#define pres_topicType_TypeObjectV2Conversions_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

struct DDS_XTypes_TypeInformation;
struct DDS_XTypes_TypeObject;
struct ORXCdrTypeCode;
struct VRAKCursor;
struct VRAKWorker;
typedef struct ORXCdrTypeObject ORXCdrTypeObject;

ORX_EXTERN_C_BEGIN

/* The TypeCode of typeObject (its equivalence hash names it). cursor, when
 * given, must be started on the table and is used for the lookups; without
 * one the table's dependencies cursor is started and finished here. */
ORXDllExport int32_t PRESParticipant_convertTypeObjectV2ToTypeCode(struct PRESTypeObjectV2Table *self,
                                                                   struct ORXCdrTypeCode **typeCode,
                                                                   struct VRAKCursor *cursor,
                                                                   const struct DDS_XTypes_TypeObject *typeObject,
                                                                   const uint8_t *equivalenceHash,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* *typeObjectV1 (null on entry) receives a new TypeObject v1 made through
 * the TypeCode; the TypeCode is destroyed in every case. */
ORXDllExport int32_t PRESParticipant_convertTypeObjectV2ToTypeObjectV1(struct PRESTypeObjectV2Table *self,
                                                                       ORXCdrTypeObject **typeObjectV1,
                                                                       const struct DDS_XTypes_TypeObject *typeObject,
                                                                       const uint8_t *equivalenceHash,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The MINIMAL TypeObject, identifier and serialized size of a COMPLETE
 * one into minimal (zero-filled on entry; the caller deletes it with
 * ORXXCdrTypeObjectV2_deleteLibraryElement), the MINIMAL TypeObjects of
 * its dependencies into minimalLibrary. cursor as for the TypeCode. */
ORXDllExport int32_t PRESParticipant_createMinimalTypeObjectV2FromCompleteTypeObjectV2(
    struct PRESTypeObjectV2Table *self, struct VRAKCursor *cursor,
    const struct DDS_XTypes_TypeObject *completeTypeObject, const DDS_XTypes_TypeIdentifier *completeTypeIdentifier,
    PRESTypeObjectV2Pair *minimal, ORXXCdrTypeObjectV2TypeLibrary *minimalLibrary,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The TypeCode of the type a TypeInformation names, or null.
 * The resolved COMPLETE type is used when the table has it; else the
 * resolved MINIMAL one, except for a topic that topicPattern (optional,
 * file-name pattern) matches while the COMPLETE hash is set: such topics
 * wait for their COMPLETE type. topicName and the otherNames (consecutive
 * NUL-terminated strings, otherNamesLength bytes in all; may be null) are
 * the names matched. *returnCode: PRES_RETURN_OK with a TypeCode,
 * PRES_RETURN_NOT_FOUND when no usable resolved type is there,
 * PRES_RETURN_ERROR on failure. */
ORXDllExport struct ORXCdrTypeCode *
PRESParticipant_getTypeCodeFromTypeInformation(struct PRESTypeObjectV2Table *self, int32_t *returnCode,
                                               const struct DDS_XTypes_TypeInformation *typeInformation,
                                               const char *topicName, const char *otherNames, int32_t otherNamesLength,
                                               const char *topicPattern, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_TypeObjectV2Conversions_h */
