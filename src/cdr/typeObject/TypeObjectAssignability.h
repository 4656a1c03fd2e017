/* Whether data written with one TypeObject's type can be read with
 * another's (assignability), whether two TypeObjects describe the same type
 * (equality), and conversion of a TypeObject back to a TypeCode.
 *
 * Every negative answer is logged as warnings naming the rule that failed
 * (innermost first); callers rely only on the boolean.
 *
 * Received TypeObjects may describe cyclic or very deep graphs (a structure
 * whose member's type is itself, alias chains that loop, long base chains).
 * Every walk here keeps the type ids it is inside of, per side, and a depth
 * and a work limit: meeting a type again on the current path, or passing a
 * limit, answers "not assignable", "not equal" or "conversion failed", never
 * a hang. Impossible shapes (a union without cases, an array without
 * bounds) are refused instead of read.
 */
#ifndef cdr_typeObject_TypeObjectAssignability_h
#define cdr_typeObject_TypeObjectAssignability_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "log/common/LogMessage.h"

struct ORXCdrTypeCode;
struct ORXCdrTypeObject;
struct ORXCdrTypeObjectTypeId;
struct ORXLogMessage;

/* Nesting the checks follow before answering false. */
#define ORX_CDR_TYPE_OBJECT_CHECK_DEPTH_MAX 128u

ORX_EXTERN_C_BEGIN

/* The settings of one assignability check; each field a boolean. */
typedef struct ORXCdrTypeObjectAssignabilityProperty {
    int32_t ignore_member_names;
    int32_t ignore_enum_literal_names;
    int32_t ignore_sequence_bounds;
    int32_t ignore_string_bounds;
    int32_t prevent_type_widening;
    int32_t appendable_is_delimited;
    int32_t zero_bound_is_unbounded;
    int32_t octet_kinds_equivalent;
    int32_t exact_bounds;
} ORXCdrTypeObjectAssignabilityProperty;

typedef struct ORXCdrTypeObjectEqualsProperty {
    int32_t octet_kinds_equivalent;
    int32_t print_differences;
} ORXCdrTypeObjectEqualsProperty;

extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_s[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_ss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_sss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_MEMBER_NOT_ASSIGNABLE_ssd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_COLLECTION_BOUNDS_NOT_ASSIGNABLE_dd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUAL_s[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUAL_ss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_MEMBER_NOT_EQUAL_ssd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUIVALENT_ss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_UNION_LABEL_NOT_ASSIGNABLE_dss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_ERROR_ds[1];

/* The source's root type assignable to the destination's: default property
 * (every setting false except octet_kinds_equivalent). */
ORXDllExport uint8_t ORXCdrTypeObject_is_assignable(const struct ORXCdrTypeObject *destination,
                                                    const struct ORXCdrTypeObject *source) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXCdrTypeObject_is_assignable_w_property(
    const struct ORXCdrTypeObject *destination, const struct ORXCdrTypeObject *source,
    const ORXCdrTypeObjectAssignabilityProperty *property) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXCdrTypeObjectTypeLibraryElement_is_assignable_by_type_id(
    const struct ORXCdrTypeObject *destination, const struct ORXCdrTypeObjectTypeId *destinationId,
    const struct ORXCdrTypeObject *source, const struct ORXCdrTypeObjectTypeId *sourceId, uint8_t keyContext,
    const ORXCdrTypeObjectAssignabilityProperty *property) ORX_NOEXCEPT;

/* Equality of the root types. A TypeObject whose root is primitive equals
 * one with the same primitive root (the root is compared by id when it has
 * no element). */
ORXDllExport uint8_t ORXCdrTypeObject_equals(const struct ORXCdrTypeObject *a,
                                             const struct ORXCdrTypeObject *b) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXCdrTypeObject_equals_w_property(const struct ORXCdrTypeObject *a,
                                                        const struct ORXCdrTypeObject *b,
                                                        const ORXCdrTypeObjectEqualsProperty *property) ORX_NOEXCEPT;

/* Fully qualified names ("M::N::Point") into buffer of size bytes. */
ORXDllExport uint8_t ORXCdrTypeObject_getFullyQualifiedName(const struct ORXCdrTypeObject *self, char *buffer,
                                                            size_t size) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXCdrTypeObject_get_type_fully_qualified_name(const struct ORXCdrTypeObject *self,
                                                                    const struct ORXCdrTypeObjectTypeId *typeId,
                                                                    uint8_t *overflow, char *buffer,
                                                                    size_t size) ORX_NOEXCEPT;

/* A new TypeCode of the root type (destroy it with
 * ORXXCdrTypeCode_destroyTypeCode); false and *typeCode null on failure.
 * unbounded (may be null): non-zero turns a bound of 0 into the unbounded
 * size. A type that refers to itself cannot be converted and fails. This
 * form marks no default literal: an enumeration defaults to its first
 * literal. */
ORXDllExport uint8_t ORXCdrTypeObject_convertToTypeCode(const struct ORXCdrTypeObject *self,
                                                        struct ORXCdrTypeCode **typeCode,
                                                        const int32_t *unbounded) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* cdr_typeObject_TypeObjectAssignability_h */
