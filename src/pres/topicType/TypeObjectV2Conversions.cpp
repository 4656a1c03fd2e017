/* Conversions of table TypeObjects v2. See TypeObjectV2Conversions.h. */
#include "pres/topicType/TypeObjectV2Conversions.h"

#include <string.h>

#include "cdr/typeObject/TypeObject.h"
#include "pres/common/ReturnCode.h"
#include "pres/topicType/TopicType_impl.h"
#include "vrak/string/String.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeCode/TypeCode.h"

using namespace zeph::pres::detail;

namespace {

/* Whether the pattern matches the topic name or one of the other names. */
bool patternMatchesTopic(const char *pattern, const char *topicName, const char *otherNames,
                         int32_t otherNamesLength) noexcept
{
    if (topicName != nullptr && VRAKString_fnmatch(pattern, topicName, 0) == VRAK_STRING_FNM_MATCH) {
        return true;
    }
    if (otherNames == nullptr) {
        return false;
    }
    for (int32_t at = 0; at < otherNamesLength;) {
        const char *name = otherNames + at;
        const void *end = memchr(name, '\0', (size_t)(otherNamesLength - at));
        if (end == nullptr) {
            return false; /* an unterminated last name is not matched */
        }
        if (VRAKString_fnmatch(pattern, name, 0) == VRAK_STRING_FNM_MATCH) {
            return true;
        }
        at += (int32_t)(static_cast<const char *>(end) - name) + 1;
    }
    return false;
}

/* The resolved TypeObject of one half of a TypeInformation: null with
 * *code PRES_RETURN_NOT_FOUND when the table has no resolved one. */
const DDS_XTypes_TypeObject *resolvedTypeObject(const DDS_XTypes_TypeIdentifier *identifier, VRAKCursor *cursor,
                                                int32_t *code, VRAKWorker *worker) noexcept
{
    *code = (int32_t)PRES_RETURN_OK;
    return PRESTypeObjectV2Table_getTypeObjectV2FromTypeIdentifierWithCursor(identifier, code, nullptr, cursor, 1,
                                                                             worker);
}

} // namespace

extern "C" int32_t
PRESParticipant_convertTypeObjectV2ToTypeCode(struct PRESTypeObjectV2Table *self, struct ORXCdrTypeCode **typeCode,
                                              struct VRAKCursor *cursor, const struct DDS_XTypes_TypeObject *typeObject,
                                              const uint8_t *equivalenceHash, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_convertTypeObjectV2ToTypeCode";
    *typeCode = nullptr;
    VRAKCursor *lookupCursor = cursor;
    if (lookupCursor == nullptr) {
        lookupCursor = startTableCursor(self->dependenciesCursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
        if (lookupCursor == nullptr) {
            return 0;
        }
    }
    PRESTypeObjectV2LookupContext lookup = {self, lookupCursor, worker, 0};
    ORXCdrTypeCode *tc = nullptr;
    const uint8_t ok = ORXXCdrTypeObjectV2_typeObjectToTypeCode(
        &tc, typeObject, equivalenceHash, PRESTypeObjectV2Table_lookupTypeObjectCallback, &lookup);
    if (cursor == nullptr) {
        VRAKCursor_finish(lookupCursor);
    }
    if (!ok) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE, "%s",
                                  "TypeObject V2 to TypeCode");
        if (tc != nullptr) {
            ORXXCdrTypeCode_destroyTypeCode(tc);
        }
        return 0;
    }
    *typeCode = tc;
    return 1;
}

extern "C" int32_t PRESParticipant_convertTypeObjectV2ToTypeObjectV1(struct PRESTypeObjectV2Table *self,
                                                                     ORXCdrTypeObject **typeObjectV1,
                                                                     const struct DDS_XTypes_TypeObject *typeObject,
                                                                     const uint8_t *equivalenceHash,
                                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_convertTypeObjectV2ToTypeObjectV1";
    *typeObjectV1 = nullptr;
    ORXCdrTypeCode *tc = nullptr;
    if (!PRESParticipant_convertTypeObjectV2ToTypeCode(self, &tc, nullptr, typeObject, equivalenceHash, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE, "%s",
                                  "TypeObject V2 to TypeCode");
        return 0;
    }
    *typeObjectV1 = ORXCdrTypeObject_createFromTypeCode(nullptr, tc);
    ORXXCdrTypeCode_destroyTypeCode(tc);
    if (*typeObjectV1 == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE, "%s",
                                  "TypeCode to TypeObject V1");
        return 0;
    }
    return 1;
}

extern "C" int32_t PRESParticipant_createMinimalTypeObjectV2FromCompleteTypeObjectV2(
    struct PRESTypeObjectV2Table *self, struct VRAKCursor *cursor,
    const struct DDS_XTypes_TypeObject *completeTypeObject, const DDS_XTypes_TypeIdentifier *completeTypeIdentifier,
    PRESTypeObjectV2Pair *minimal, ORXXCdrTypeObjectV2TypeLibrary *minimalLibrary, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_createMinimalTypeObjectV2FromCompleteTypeObjectV2";
    ORXCdrTypeCode *tc = nullptr;
    if (!PRESParticipant_convertTypeObjectV2ToTypeCode(self, &tc, cursor, completeTypeObject,
                                                       completeTypeIdentifier->_u.equivalence_hash, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE, "%s",
                                  "TypeObject V2 to TypeCode");
        return 0;
    }
    /* The state's serialization buffer allocator is an optimisation of the
     * builder; the builder's own heap serves as well. */
    const uint8_t ok = ORXXCdrTypeObjectV2_getTypeObjectAndTypeIdentifierFromTypeCodeWDependencies(
        tc, nullptr, &minimal->typeObject, &minimal->typeIdentifier, &minimal->serializedSize, minimalLibrary, 0);
    ORXXCdrTypeCode_destroyTypeCode(tc);
    if (!ok) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TEMPLATE, "%s",
                                  "TypeCode to MINIMAL TypeObjectV2");
        return 0;
    }
    return 1;
}

extern "C" struct ORXCdrTypeCode *
PRESParticipant_getTypeCodeFromTypeInformation(struct PRESTypeObjectV2Table *self, int32_t *returnCode,
                                               const struct DDS_XTypes_TypeInformation *typeInformation,
                                               const char *topicName, const char *otherNames, int32_t otherNamesLength,
                                               const char *topicPattern, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeCodeFromTypeInformation";
    *returnCode = (int32_t)PRES_RETURN_ERROR;
    VRAKCursor *cursor = startTableCursor(self->tertiaryCursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) {
        return nullptr;
    }
    const DDS_XTypes_TypeIdentifier *complete = &typeInformation->complete.typeid_with_size.type_id;
    const DDS_XTypes_TypeIdentifier *minimal = &typeInformation->minimal.typeid_with_size.type_id;
    const bool hasComplete = memcmp(complete->_u.equivalence_hash, kDefaultHash, PRES_TYPE_OBJECT_V2_HASH_LENGTH) != 0;
    const bool hasMinimal = memcmp(minimal->_u.equivalence_hash, kDefaultHash, PRES_TYPE_OBJECT_V2_HASH_LENGTH) != 0;
    const DDS_XTypes_TypeObject *found = nullptr;
    const uint8_t *hash = nullptr;
    int32_t code = (int32_t)PRES_RETURN_OK;
    if (hasComplete) {
        found = resolvedTypeObject(complete, cursor, &code, worker);
        if (found == nullptr && code != (int32_t)PRES_RETURN_NOT_FOUND) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                      "Complete TypeObject V2 from TypeIdentifier");
            VRAKCursor_finish(cursor);
            return nullptr;
        }
        hash = complete->_u.equivalence_hash;
    }
    if (found == nullptr) {
        const bool waitForComplete = hasComplete && topicPattern != nullptr &&
                                     patternMatchesTopic(topicPattern, topicName, otherNames, otherNamesLength);
        if (!hasMinimal || waitForComplete) {
            *returnCode = (int32_t)PRES_RETURN_NOT_FOUND;
            VRAKCursor_finish(cursor);
            return nullptr;
        }
        found = resolvedTypeObject(minimal, cursor, &code, worker);
        if (found == nullptr) {
            if (code != (int32_t)PRES_RETURN_NOT_FOUND) {
                PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                          "Minimal TypeObject V2 from TypeIdentifier");
            } else {
                *returnCode = (int32_t)PRES_RETURN_NOT_FOUND;
            }
            VRAKCursor_finish(cursor);
            return nullptr;
        }
        hash = minimal->_u.equivalence_hash;
    }
    ORXCdrTypeCode *tc = nullptr;
    if (PRESParticipant_convertTypeObjectV2ToTypeCode(self, &tc, cursor, found, hash, worker)) {
        *returnCode = (int32_t)PRES_RETURN_OK;
    } else {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE, "%s",
                                  "TypeObject V2 to TypeCode");
    }
    VRAKCursor_finish(cursor);
    return tc;
}
