/* What every member list of the core monitoring data model shares.
 *
 * Each type of DDS::Monitoring is written once, as a member list in the
 * header of its group (BasicTypes.h, ResourceTypes.h, LocatorTypes.h,
 * TrustTypes.h, VersionTypes.h, StatisticsTypes.h, EntityStatusTypes.h);
 * the engine of xcdr/typeObject (docs/generated-types.md) turns the list
 * into the record, the TypeCode, the sample access and plug-in infos and
 * the initialize, finalize and copy families in heap and inline-memory
 * forms. Nothing is written per type by hand.
 *
 * Decisions that hold for every type here:
 * - Every member that is neither optional nor a key carries the required
 *   flag in its TypeCode, whether or not it is serialized (no core type has
 *   optional or key members). A member whose member setting is 0 (NOSER in
 *   a list: the change counters, last reasons and handles of the statuses,
 *   `propagate` of Property_t) stays in the record and the TypeCode, is
 *   initialized and copied, but is never written to or read from CDR; a
 *   deserialized sample has it at its initial value.
 * - Annotations follow the engine's one rule (primitives default 0 with the
 *   full range of their kind, strings the empty string); the lists write
 *   only the units and member settings that differ (UNIT, ANNOT), and each
 *   group's .cpp the type blocks whose settings differ
 *   (ORX_GENTYPE_TYPE_SETTINGS).
 * - Each group header lists its types once, DDS_Monitoring_<GROUP>_TYPES(X)
 *   with X(SHAPE, type), SHAPE one of STRUCT, UNION, ALIAS, ENUM (only
 *   structures and unions are serialized on their own), and its member
 *   sequences DDS_Monitoring_<GROUP>_MEMBER_SEQUENCES(X). DataModelTypes.h
 *   joins them into DDS_Monitoring_CORE_TYPES, the one list that the type
 *   plug-ins, the fuzz target, the IDL printer and the tests expand.
 * - A sequence of an alias of a primitive (metric ids, encapsulations) is
 *   the DDS sequence of that primitive with the alias as element type: its
 *   TypeCode names the alias, its record is the primitive's sequence.
 */
#ifndef monitoring_dataModel_DataModelCommon_h
#define monitoring_dataModel_DataModelCommon_h

#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/Sequence.h"
#include "zephc/Dds.h"

/* Shorthands of the lists: the family prefix and its record spellings. */
#define DDS_MONITORING_STRUCT(NAME)                                                                                    \
    ORX_GENTYPE_STRUCT_RECORD(DDS_Monitoring_, NAME)                                                                   \
    ORX_GENTYPE_DECLARE_OPERATIONS(DDS_Monitoring_, NAME)
#define DDS_MONITORING_UNION(NAME)                                                                                     \
    ORX_GENTYPE_UNION_RECORD(DDS_Monitoring_, NAME)                                                                    \
    ORX_GENTYPE_DECLARE_UNION_OPERATIONS(DDS_Monitoring_, NAME)
#define DDS_MONITORING_ENUM(NAME)                                                                                      \
    ORX_GENTYPE_ENUM_RECORD(DDS_Monitoring_, NAME)                                                                     \
    ORX_GENTYPE_DECLARE_OPERATIONS(DDS_Monitoring_, NAME)
#define DDS_MONITORING_ALIAS(NAME, KIND, A, B)                                                                         \
    ORX_GENTYPE_ALIAS_RECORD(DDS_Monitoring_, NAME, KIND, A, B)                                                        \
    ORX_GENTYPE_DECLARE_OPERATIONS(DDS_Monitoring_, NAME)
/* Member shorthands of the lists: a long, an unsigned long, a boolean and a
 * duration, each serialized. */
#define DDS_MONITORING_LONG(M, NAME) M(PLAIN, NAME, int32_t, long, 0)
#define DDS_MONITORING_ULONG(M, NAME) M(PLAIN, NAME, uint32_t, ulong, 0)
#define DDS_MONITORING_BOOLEAN(M, NAME) M(PLAIN, NAME, uint8_t, boolean, 0)
#define DDS_MONITORING_DURATION(M, NAME) M(INLINE, NAME, DDS_Monitoring_Duration_t, _, 0)
/* A typed sequence of records with its inline-memory forms. */
#define DDS_MONITORING_SEQUENCE(SEQ, T)                                                                                \
    ORX_XCDR_SEQUENCE_DECLARE(SEQ, T)                                                                                  \
    ORX_XCDR_SEQUENCE_DECLARE_AREA_FORMS(SEQ, T)

#endif /* monitoring_dataModel_DataModelCommon_h */
