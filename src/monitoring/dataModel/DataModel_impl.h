/* Internal to the monitoring data model: the engine and the declarations
 * that every .cpp of the model needs to name the types of the other groups
 * in its member lists (each type's description getter and the type-erased
 * operations of each member sequence), and the definition of a typed
 * sequence of records with its inline-memory forms. */
#ifndef monitoring_dataModel_DataModel_impl_h
#define monitoring_dataModel_DataModel_impl_h

#include <stddef.h>

#include "monitoring/dataModel/DataModelTypes.h"
#include "xcdr/typeObject/GeneratedTypeEngine.h"
#include "xcdr/typeObject/SequenceAreaTemplate.h"
#include "xcdr/typeObject/SequenceTemplate.h"

#define DDS_MONITORING_DECLARE_TYPE_INFO(SHAPE, T) const zeph::xcdr::detail::TypeInfo &T##_typeInfo();
DDS_Monitoring_CORE_TYPES(DDS_MONITORING_DECLARE_TYPE_INFO)
    DDS_Monitoring_CORE_MEMBER_SEQUENCES(ORX_XTYPES_DECLARE_SEQUENCE_OPS)

#define DDS_MONITORING_DEFINE_RECORD_SEQUENCE(SEQ, T)                                                                  \
    ORX_XCDR_SEQUENCE_DEFINE(SEQ, T, RECORD)                                                                           \
    ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(SEQ, T, RECORD)                                                                \
    ORX_GENTYPE_DEFINE_SEQUENCE_OPS(SEQ)

/* An enumeration named by its type, and an appendable QoS policy whose
 * annotation block has the further settings 1 and 1. */
#define DDS_Monitoring_DEFINE_QOS_ENUM(NAME) ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME)
#define DDS_Monitoring_DEFINE_QOS_POLICY(NAME)                                                                         \
    ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_##NAME, 1, 1)                                                             \
    ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME, 0)
/* An appendable structure with the initial block settings. */
#define DDS_Monitoring_DEFINE_APPENDABLE(NAME)                                                                         \
    ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME, 0)

#endif /* monitoring_dataModel_DataModel_impl_h */
