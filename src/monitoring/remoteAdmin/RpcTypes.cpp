/* The RPC header types (RpcTypes.h), expanded by the engine. */
#include "monitoring/remoteAdmin/RpcTypes.h"

#include "monitoring/remoteAdmin/RemoteAdmin_impl.h"

// clang-format off
ORX_GENTYPE_DEFINE_ALIAS(dds_, ReturnCode_t, "dds::ReturnCode_t", PLAIN, int32_t, long, 0)
ORX_GENTYPE_DEFINE_ALIAS(dds_, GuidPrefix_t, "dds::GuidPrefix_t", ARRAY, (uint8_t, 12), octet, 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(dds_, EntityId_t, "dds::EntityId_t", 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(dds_, GUID_t, "dds::GUID_t", 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(dds_, SequenceNumber_t, "dds::SequenceNumber_t", 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(dds_, SampleIdentity_t, "dds::SampleIdentity_t", 0)
ORX_GENTYPE_DEFINE_ALIAS(dds_rpc_, UnknownOperation, "dds::rpc::UnknownOperation", PLAIN, uint8_t, octet, 0)
ORX_GENTYPE_DEFINE_ALIAS(dds_rpc_, UnknownException, "dds::rpc::UnknownException", PLAIN, uint8_t, octet, 0)
ORX_GENTYPE_DEFINE_ALIAS(dds_rpc_, UnusedMember, "dds::rpc::UnusedMember", PLAIN, uint8_t, octet, 0)
ORX_GENTYPE_DEFINE_ENUM(dds_rpc_, RemoteExceptionCode_t, "dds::rpc::RemoteExceptionCode_t")
ORX_GENTYPE_DEFINE_ALIAS(dds_rpc_, InstanceName, "dds::rpc::InstanceName", STRING, DDS_RPC_INSTANCE_NAME_MAX, _, 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(dds_rpc_, RequestHeader, "dds::rpc::RequestHeader", 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(dds_rpc_, ReplyHeader, "dds::rpc::ReplyHeader", 0)
// clang-format on
