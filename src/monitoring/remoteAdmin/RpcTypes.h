/* The request/reply header types of remote administration, in the manner of
 * OMG DDS-RPC: the identity types of module dds (GUID_t and its parts,
 * SequenceNumber_t, SampleIdentity_t, the return-code alias), the one-octet
 * placeholders and the RemoteExceptionCode_t enumeration of dds::rpc, the
 * bounded InstanceName and the RequestHeader and ReplyHeader that every
 * remote-administration request and reply starts with.
 *
 * Every structure is appendable and numbers its members by position; no
 * member is a key or optional. Records hold their members inline in the
 * order below (a GUID is 12 prefix octets, 3 key octets and the kind; a
 * request header the sample identity and the instance-name pointer, which
 * the header owns; a reply header the sample identity and the 32-bit
 * exception code). The instance name is bounded to 255 characters: a copy
 * or a decoded name longer than that fails.
 */
#ifndef monitoring_remoteAdmin_RpcTypes_h
#define monitoring_remoteAdmin_RpcTypes_h

#include "monitoring/dataModel/DataModelCommon.h"
#include "zephc/DdsTypePlugin.h"

/* The most characters of an instance name (dds::rpc::InstanceName). */
#define DDS_RPC_INSTANCE_NAME_MAX 255

// clang-format off
#define DDS_RPC_ALIAS(PREFIX, NAME, KIND, A, B)                                                                        \
    ORX_GENTYPE_ALIAS_RECORD(PREFIX, NAME, KIND, A, B)                                                                 \
    ORX_GENTYPE_DECLARE_OPERATIONS(PREFIX, NAME)
#define DDS_RPC_STRUCT(PREFIX, NAME)                                                                                   \
    ORX_GENTYPE_STRUCT_RECORD(PREFIX, NAME)                                                                            \
    ORX_GENTYPE_DECLARE_OPERATIONS(PREFIX, NAME)

DDS_RPC_ALIAS(dds_, ReturnCode_t, PLAIN, int32_t, long)
DDS_RPC_ALIAS(dds_, GuidPrefix_t, ARRAY, (uint8_t, 12), octet)

#define dds_EntityId_t_MEMBERS(M)                                                                                      \
    M(ARRAY, entityKey, (uint8_t, 3), octet, 0)                                                                        \
    M(PLAIN, entityKind, uint8_t, octet, 0)
DDS_RPC_STRUCT(dds_, EntityId_t)

#define dds_GUID_t_MEMBERS(M)                                                                                          \
    M(INLINE, guidPrefix, dds_GuidPrefix_t, _, 0)                                                                      \
    M(INLINE, entityId, dds_EntityId_t, _, 0)
DDS_RPC_STRUCT(dds_, GUID_t)

#define dds_SequenceNumber_t_MEMBERS(M)                                                                                \
    M(PLAIN, high, int32_t, long, 0)                                                                                   \
    M(PLAIN, low, uint32_t, ulong, 0)
DDS_RPC_STRUCT(dds_, SequenceNumber_t)

#define dds_SampleIdentity_t_MEMBERS(M)                                                                                \
    M(INLINE, writer_guid, dds_GUID_t, _, 0)                                                                           \
    M(INLINE, sequence_number, dds_SequenceNumber_t, _, 0)
DDS_RPC_STRUCT(dds_, SampleIdentity_t)

DDS_RPC_ALIAS(dds_rpc_, UnknownOperation, PLAIN, uint8_t, octet)
DDS_RPC_ALIAS(dds_rpc_, UnknownException, PLAIN, uint8_t, octet)
DDS_RPC_ALIAS(dds_rpc_, UnusedMember, PLAIN, uint8_t, octet)

#define dds_rpc_RemoteExceptionCode_t_ENUMERATORS(E)                                                                   \
    E(REMOTE_EX_OK, REMOTE_EX_OK, 0) E(REMOTE_EX_UNSUPPORTED, REMOTE_EX_UNSUPPORTED, 1)                                \
    E(REMOTE_EX_INVALID_ARGUMENT, REMOTE_EX_INVALID_ARGUMENT, 2)                                                       \
    E(REMOTE_EX_OUT_OF_RESOURCES, REMOTE_EX_OUT_OF_RESOURCES, 3)                                                       \
    E(REMOTE_EX_UNKNOWN_OPERATION, REMOTE_EX_UNKNOWN_OPERATION, 4)                                                     \
    E(REMOTE_EX_UNKNOWN_EXCEPTION, REMOTE_EX_UNKNOWN_EXCEPTION, 5)
ORX_GENTYPE_ENUM_RECORD(dds_rpc_, RemoteExceptionCode_t)
ORX_GENTYPE_DECLARE_OPERATIONS(dds_rpc_, RemoteExceptionCode_t)

DDS_RPC_ALIAS(dds_rpc_, InstanceName, STRING, DDS_RPC_INSTANCE_NAME_MAX, _)

#define dds_rpc_RequestHeader_MEMBERS(M)                                                                               \
    M(INLINE, requestId, dds_SampleIdentity_t, _, 0)                                                                   \
    M(INLINE, instanceName, dds_rpc_InstanceName, _, 0)
DDS_RPC_STRUCT(dds_rpc_, RequestHeader)

#define dds_rpc_ReplyHeader_MEMBERS(M)                                                                                 \
    M(INLINE, relatedRequestId, dds_SampleIdentity_t, _, 0)                                                            \
    M(ENUM, remoteEx, dds_rpc_RemoteExceptionCode_t, _, 0)
DDS_RPC_STRUCT(dds_rpc_, ReplyHeader)

/* Every RPC header type, X(SHAPE, type) as in the monitoring data model. */
#define DDS_RPC_HEADER_TYPES(X)                                                                                        \
    X(ALIAS, dds_ReturnCode_t) X(ALIAS, dds_GuidPrefix_t) X(STRUCT, dds_EntityId_t) X(STRUCT, dds_GUID_t)              \
    X(STRUCT, dds_SequenceNumber_t) X(STRUCT, dds_SampleIdentity_t) X(ALIAS, dds_rpc_UnknownOperation)                 \
    X(ALIAS, dds_rpc_UnknownException) X(ALIAS, dds_rpc_UnusedMember) X(ENUM, dds_rpc_RemoteExceptionCode_t)           \
    X(ALIAS, dds_rpc_InstanceName) X(STRUCT, dds_rpc_RequestHeader) X(STRUCT, dds_rpc_ReplyHeader)
// clang-format on

#endif /* monitoring_remoteAdmin_RpcTypes_h */
