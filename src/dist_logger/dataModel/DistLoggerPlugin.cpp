/* The plug-in functions, topic plug-ins, type support and typed endpoints
 * of the distributed logger's types (DistLoggerPlugin.h). */
#include "dist_logger/dataModel/DistLoggerPlugin.h"

#include "xcdr/typeObject/GeneratedTypeEngine.h"

/* The descriptions of the types, defined in DistLoggerTypes.cpp. */
#define ORX_DL_DECLARE_TYPE_INFO(SHAPE, T) const zeph::xcdr::detail::TypeInfo &T##_typeInfo();
ORX_DL_TYPES(ORX_DL_DECLARE_TYPE_INFO)

#define ORX_DL_DEFINE_PLUGIN_STRUCT(T) ORX_GENTYPE_PLUGIN_OF(ORX_DL_, T)
#define ORX_DL_DEFINE_PLUGIN_UNION(T) ORX_GENTYPE_PLUGIN_OF(ORX_DL_, T)
#define ORX_DL_DEFINE_PLUGIN_ENUM(T) ORX_GENTYPE_PLUGIN_MAX_SIZE_OF(T)
#define ORX_DL_DEFINE_PLUGIN(SHAPE, T) ORX_DL_DEFINE_PLUGIN_##SHAPE(T)
ORX_DL_TYPES(ORX_DL_DEFINE_PLUGIN)

ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(ORX_DL_, LogMessage)
ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(ORX_DL_, ADMIN_State)
ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(ORX_DL_, ADMIN_CommandRequest)
ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(ORX_DL_, ADMIN_CommandResponse)

ORX_GENTYPE_DEFINE_KEYED_TOPIC_PLUGIN(ORX_DL_, LogMessage, "ORX::DL::LogMessage")
ORX_GENTYPE_DEFINE_KEYED_TOPIC_PLUGIN(ORX_DL_, ADMIN_State, "ORX::DL::ADMIN::State")
ORX_GENTYPE_DEFINE_TOPIC_PLUGIN(ORX_DL_, ADMIN_CommandRequest, "ORX::DL::ADMIN::CommandRequest")
ORX_GENTYPE_DEFINE_KEYED_TOPIC_PLUGIN(ORX_DL_, ADMIN_CommandResponse, "ORX::DL::ADMIN::CommandResponse")

ORX_TYPED_ENTITIES_DEFINE(ORX_DL_, LogMessage)
ORX_TYPED_ENTITIES_DEFINE(ORX_DL_, ADMIN_State)
ORX_TYPED_ENTITIES_DEFINE(ORX_DL_, ADMIN_CommandRequest)
ORX_TYPED_ENTITIES_DEFINE(ORX_DL_, ADMIN_CommandResponse)
