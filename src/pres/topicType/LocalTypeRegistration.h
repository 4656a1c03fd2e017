/* The read-only area of a "localType" record (one per type name registered
 * on a participant) and the rules it is judged by: whether a second
 * registration of a name is compatible with the first, and which names are
 * the system's built-in types.
 *
 * The registration and unregistration walks that fill and empty the table
 * are built on these; the table compares an existing record's read-only
 * area with PRESParticipant_compareLocalTypeRO when a name is registered
 * again.
 */
#ifndef pres_topicType_LocalTypeRegistration_h
#define pres_topicType_LocalTypeRegistration_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/table/WeakReference.h"

#define PRES_LOCAL_TYPE_TABLE_NAME "localType"

ORX_EXTERN_C_BEGIN

/* Read-only area of a "localType" record. */
struct PRESLocalTypeRO {
    struct PRESTypePlugin typePlugin;                /* copy of the caller's record, taken at registration */
    void *registrationData;                          /* handed to the plug-in's onParticipantAttached */
    struct VRAKWeakReference typeObjectV1WR;         /* invalid when no TypeObject v1 was made */
    struct VRAKWeakReference completeTypeObjectV2WR; /* invalid when none */
    struct VRAKWeakReference minimalTypeObjectV2WR;  /* invalid when none */
    int32_t requiresFilterOnSerialized;              /* content filters run on the serialized sample */
};

/* 0 when a registration with ro2 is compatible with one made with ro1.
 * Only the plug-in records and their TypeCodes take part. Each plug-in
 * record is copied into a zero-filled record (so padding compares equal)
 * and three members that differ between registrations of one type are
 * cleared in both copies: the TypeCode (compared apart, structurally),
 * reserved31 (the pointer slot after the TypeCode) and reserved45 (the
 * pointer slot after the endpoint type name). The copies are then compared
 * bytewise (a difference gives memcmp's sign); equal copies with the same
 * TypeCode pointer or structurally equal TypeCodes give 0, other TypeCodes
 * 1 when ro1's lies at the higher address, else -1. */
ORXDllExport int PRESParticipant_compareLocalTypeRO(const void *ro1, const void *ro2) ORX_NOEXCEPT;

/* Prints "Registration data = %p\n" (or "= NULL\n"), after the indent and
 * "label: " when a label is given. */
ORXDllExport void PRESParticipant_printLocalTypeRO(const void *ro, const char *label, int32_t indent) ORX_NOEXCEPT;

/* True when typeName is, byte for byte, one of the system's built-in type
 * names (discovery, locator ping, inter-participant, built-in topics,
 * service request, instance state, generic message, type lookup and
 * monitoring types); false for null. Built-in types get no TypeObjects, no
 * filter analysis and are not listed among the registered user types. */
ORXDllExport int32_t PRESParticipant_isBuiltinTypeName(const char *typeName) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_LocalTypeRegistration_h */
