/* The resource types (ResourceTypes.h), expanded by the engine. */
#include "monitoring/dataModel/ResourceTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"

// Expands the definitions behind the resource declarations: one record sequence, one settings
// entry, then one line per enum, alias, structure and the union. No members are named here, since
// the rows live in the header's member and branch lists; a line here supplies the bare name, the
// registered "DDS::Monitoring::" name and the type flags. Some facts are stated in both places and
// must change together: the string limits 255 and 63, and the kind and element type of each alias.
// The limit of 24 on ResourceTypeIdentifier is given only here, as the header declares it as a
// plain DDS_UInt8Seq. A new type needs a line here, its declaration and an entry in
// DDS_Monitoring_RESOURCE_TYPES.
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_ResourceReferenceSeq, DDS_Monitoring_ResourceReference)

/* The types whose annotation blocks have further settings other than the
 * initial ones; every other block keeps them. */
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_ResourceRegistry, 1, 1)

// clang-format off
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, DistributionKind, "DDS::Monitoring::DistributionKind")
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, ResourceUpdateKind, "DDS::Monitoring::ResourceUpdateKind")
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, ResourceMetricId, "DDS::Monitoring::ResourceMetricId", PLAIN, uint32_t, ulong, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, ResourceClassId, "DDS::Monitoring::ResourceClassId", PLAIN, uint32_t, ulong, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, ResourceName, "DDS::Monitoring::ResourceName", STRING, 255, _, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, ResourceClassName, "DDS::Monitoring::ResourceClassName", STRING, 63, _, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, ResourceTypeIdentifier, "DDS::Monitoring::ResourceTypeIdentifier", PRIMSEQ,
                         DDS_UInt8Seq, uint8, BOUND(24))
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, EventInfo, "DDS::Monitoring::EventInfo", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, Resource, "DDS::Monitoring::Resource", 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, ResourceReference, "DDS::Monitoring::ResourceReference", POINTER,
                         DDS_Monitoring_Resource, _, 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, ResourceClass, "DDS::Monitoring::ResourceClass", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, ResourceRegistry, "DDS::Monitoring::ResourceRegistry", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, NewResourceUpdate, "DDS::Monitoring::NewResourceUpdate", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, DeleteResourceUpdate, "DDS::Monitoring::DeleteResourceUpdate", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, ChangeResourceUpdate, "DDS::Monitoring::ChangeResourceUpdate", 0)
ORX_GENTYPE_DEFINE_UNION_SWITCH(DDS_Monitoring_, ResourceUpdate, "DDS::Monitoring::ResourceUpdate", 0,
                                DDS_Monitoring_ResourceUpdateKind)
// clang-format on
