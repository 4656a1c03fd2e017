/* Internal to the remote-administration types: the engine, the family
 * defaults of the dds_ prefix (the identity types of the RPC headers), and
 * the description getter of every type and the operations of every member
 * sequence, so that each .cpp can name the types of the other. */
#ifndef monitoring_remoteAdmin_RemoteAdmin_impl_h
#define monitoring_remoteAdmin_RemoteAdmin_impl_h

#include "monitoring/dataModel/DataModel_impl.h"
#include "monitoring/remoteAdmin/RemoteAdminTypes.h"

/* The TypeCode flags of the types: the four types of the service itself
 * (Call, Return, Request, Reply) are top level, not nested; the command
 * error, the In and Out types and the Request and Reply carry the
 * autoid-hash flag although their members are numbered by position. */
#define DDS_REMOTE_ADMIN_TOP_LEVEL zeph::xcdr::detail::TYPE_TOP_LEVEL
#define DDS_REMOTE_ADMIN_AUTOID zeph::xcdr::detail::TYPE_AUTOID_FLAG

#define ORX_GENTYPE_ALLOCATION_DEFAULT_dds_ DDS_TYPE_ALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_DEALLOCATION_DEFAULT_dds_ DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT

DDS_Monitoring_REMOTE_ADMIN_ALL_TYPES(DDS_MONITORING_DECLARE_TYPE_INFO)
    DDS_Monitoring_REMOTE_ADMIN_MEMBER_SEQUENCES(ORX_XTYPES_DECLARE_SEQUENCE_OPS)

#endif /* monitoring_remoteAdmin_RemoteAdmin_impl_h */
