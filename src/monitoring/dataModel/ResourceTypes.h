/* The resource types of the monitoring data model: the resources that the
 * monitoring library tracks, their registry, the updates of the registry
 * and the stamp of every Event sample.
 *
 * Every structure and the union are appendable and number their members by
 * the hashed member names. The registry holds its resources through
 * pointers (ResourceReference): growing its sequence with allocate pointers
 * set allocates and initializes one resource per new element, releasing it
 * with delete pointers set finalizes and frees them one by one. The union
 * ResourceUpdate holds its three branches side by side; its copy copies the
 * discriminator and the selected branch only. Its discriminator is held and
 * encoded as the 32-bit value of ResourceUpdateKind, whose TypeCode is the
 * discriminator's. See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_ResourceTypes_h
#define monitoring_dataModel_ResourceTypes_h

#include "monitoring/dataModel/BasicTypes.h"

// clang-format off
#define DDS_Monitoring_DistributionKind_ENUMERATORS(E)                                                                 \
    E(DDS_Monitoring_UNSPECIFIED, UNSPECIFIED, 0) E(DDS_Monitoring_PERIODIC_, PERIODIC_, 1)                            \
    E(DDS_Monitoring_ON_CHANGE, ON_CHANGE, 2)
// Declares the resource types from row lists: a declaring line passes only a bare name, so the
// list of that name must be defined before it, and a type must precede those that hold it. A row
// gives storage kind, field name, type, element or primitive name and annotation, with _ filling
// an unused place. Updates refer to a resource by guid: creation carries every field of Resource
// except children_guids, deletion only the guid, change the guid and metric_ids. For example,
// discriminator 2 selects change_resource, which cannot carry a new name or owner. The closing
// lists name the types again by hand, so a new type must be added there too.
DDS_MONITORING_ENUM(DistributionKind)
#define DDS_Monitoring_ResourceUpdateKind_ENUMERATORS(E)                                                               \
    E(DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND, RESOURCE_UPDATE_CREATION_KIND, 0)                                  \
    E(DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND, RESOURCE_UPDATE_DELETION_KIND, 1)                                  \
    E(DDS_Monitoring_RESOURCE_UPDATE_CHANGE_KIND, RESOURCE_UPDATE_CHANGE_KIND, 2)
DDS_MONITORING_ENUM(ResourceUpdateKind)

DDS_MONITORING_ALIAS(ResourceMetricId, PLAIN, uint32_t, ulong)
DDS_MONITORING_ALIAS(ResourceClassId, PLAIN, uint32_t, ulong)
DDS_MONITORING_ALIAS(ResourceName, STRING, 255, _)
DDS_MONITORING_ALIAS(ResourceClassName, STRING, 63, _)
DDS_MONITORING_ALIAS(ResourceTypeIdentifier, PRIMSEQ, DDS_UInt8Seq, uint8)

#define DDS_Monitoring_EventInfo_MEMBERS(M)                                                                            \
    M(INLINE, root_resource_guid, DDS_Monitoring_GUID_t, _, 0)                                                         \
    M(PLAIN, epoch_resource, uint64_t, ulonglong, 0)                                                                   \
    M(PLAIN, epoch_metric, uint64_t, ulonglong, 0)                                                                     \
    M(PLAIN, is_snapshot, uint8_t, boolean, 0)
DDS_MONITORING_STRUCT(EventInfo)

#define DDS_Monitoring_Resource_MEMBERS(M)                                                                             \
    M(INLINE, guid, DDS_Monitoring_GUID_t, _, 0)                                                                       \
    M(INLINE, user_resource_guid, DDS_Monitoring_GUID_t, _, 0)                                                         \
    M(INLINE, class_id, DDS_Monitoring_ResourceClassId, _, 0)                                                          \
    M(INLINE, name, DDS_Monitoring_ResourceName, _, 0)                                                                 \
    M(INLINE, owner_guid, DDS_Monitoring_GUID_t, _, 0)                                                                 \
    M(SEQ, children_guids, DDS_Monitoring_GUID_tSeq, DDS_Monitoring_GUID_t, 0)                                         \
    M(SEQ, required_guids, DDS_Monitoring_GUID_tSeq, DDS_Monitoring_GUID_t, 0)                                         \
    M(SEQ, metric_ids, DDS_UnsignedLongSeq, DDS_Monitoring_ResourceMetricId, 0)
DDS_MONITORING_STRUCT(Resource)

DDS_MONITORING_ALIAS(ResourceReference, POINTER, DDS_Monitoring_Resource, _)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_ResourceReferenceSeq, DDS_Monitoring_ResourceReference)

#define DDS_Monitoring_ResourceClass_MEMBERS(M)                                                                        \
    M(INLINE, class_name, DDS_Monitoring_ResourceClassName, _, 0)                                                      \
    M(INLINE, type_id_ser, DDS_Monitoring_ResourceTypeIdentifier, _, 0)
DDS_MONITORING_STRUCT(ResourceClass)

#define DDS_Monitoring_ResourceRegistry_MEMBERS(M)                                                                     \
    M(SEQ, resources, DDS_Monitoring_ResourceReferenceSeq, DDS_Monitoring_ResourceReference, 0)
DDS_MONITORING_STRUCT(ResourceRegistry)

#define DDS_Monitoring_NewResourceUpdate_MEMBERS(M)                                                                    \
    M(INLINE, guid, DDS_Monitoring_GUID_t, _, 0)                                                                       \
    M(INLINE, user_resource_guid, DDS_Monitoring_GUID_t, _, 0)                                                         \
    M(INLINE, owner_guid, DDS_Monitoring_GUID_t, _, 0)                                                                 \
    M(SEQ, required_guids, DDS_Monitoring_GUID_tSeq, DDS_Monitoring_GUID_t, 0)                                         \
    M(INLINE, class_id, DDS_Monitoring_ResourceClassId, _, 0)                                                          \
    M(INLINE, name, DDS_Monitoring_ResourceName, _, 0)                                                                 \
    M(SEQ, metric_ids, DDS_UnsignedLongSeq, DDS_Monitoring_ResourceMetricId, 0)
DDS_MONITORING_STRUCT(NewResourceUpdate)

#define DDS_Monitoring_DeleteResourceUpdate_MEMBERS(M) M(INLINE, guid, DDS_Monitoring_GUID_t, _, 0)
DDS_MONITORING_STRUCT(DeleteResourceUpdate)

#define DDS_Monitoring_ChangeResourceUpdate_MEMBERS(M)                                                                 \
    M(INLINE, guid, DDS_Monitoring_GUID_t, _, 0)                                                                       \
    M(SEQ, metric_ids, DDS_UnsignedLongSeq, DDS_Monitoring_ResourceMetricId, 0)
DDS_MONITORING_STRUCT(ChangeResourceUpdate)

#define DDS_Monitoring_ResourceUpdate_BRANCHES(B)                                                                      \
    B(INLINE, new_resource, DDS_Monitoring_NewResourceUpdate, _, 0, (DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND))    \
    B(INLINE, delete_resource, DDS_Monitoring_DeleteResourceUpdate, _, 0,                                              \
      (DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND))                                                                  \
    B(INLINE, change_resource, DDS_Monitoring_ChangeResourceUpdate, _, 0, (DDS_Monitoring_RESOURCE_UPDATE_CHANGE_KIND))
DDS_MONITORING_UNION(ResourceUpdate)

#define DDS_Monitoring_RESOURCE_TYPES(X)                                                                               \
    X(ENUM, DDS_Monitoring_DistributionKind) X(ENUM, DDS_Monitoring_ResourceUpdateKind)                                \
    X(ALIAS, DDS_Monitoring_ResourceMetricId) X(ALIAS, DDS_Monitoring_ResourceClassId)                                 \
    X(ALIAS, DDS_Monitoring_ResourceName) X(ALIAS, DDS_Monitoring_ResourceClassName)                                   \
    X(ALIAS, DDS_Monitoring_ResourceTypeIdentifier) X(STRUCT, DDS_Monitoring_EventInfo)                                \
    X(STRUCT, DDS_Monitoring_Resource) X(ALIAS, DDS_Monitoring_ResourceReference)                                      \
    X(STRUCT, DDS_Monitoring_ResourceClass) X(STRUCT, DDS_Monitoring_ResourceRegistry)                                 \
    X(STRUCT, DDS_Monitoring_NewResourceUpdate) X(STRUCT, DDS_Monitoring_DeleteResourceUpdate)                         \
    X(STRUCT, DDS_Monitoring_ChangeResourceUpdate) X(UNION, DDS_Monitoring_ResourceUpdate)
#define DDS_Monitoring_RESOURCE_MEMBER_SEQUENCES(X) X(DDS_Monitoring_ResourceReferenceSeq)
// clang-format on

#endif /* monitoring_dataModel_ResourceTypes_h */
