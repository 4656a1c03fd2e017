/* The plug-in functions, top-level type plug-ins, type support and typed
 * writers and readers of the distributed logger's types
 * (DistLoggerTypes.h), each from one line over the shared bodies:
 *
 * - every structure and union: ORX_DL_<Type>PluginSupport_create_data,
 *   _destroy_data, _copy_data, Plugin_copy_sample, the serialization to
 *   and from CDR buffers and data_to_string (zephc/DdsTypePlugin.h); every
 *   enumeration its maximum size;
 * - the four topic types: the creators with parameter records, the
 *   PRESTypePlugin record (ORX_DL_LogMessagePlugin_new, ...) and the type
 *   support (ORX_DL_LogMessageTypeSupport_register_type, ...;
 *   zephc/DdsTopicTypePlugin.h). LogMessage, State and CommandResponse are
 *   keyed (key kind 2, key holders from Plugin_create_key: a whole sample
 *   with its strings allocated); CommandRequest is keyless (key kind 0,
 *   no key holder, no key hash);
 * - the typed writers ORX_DL_LogMessageDataWriter,
 *   ORX_DL_ADMIN_StateDataWriter, ORX_DL_ADMIN_CommandResponseDataWriter
 *   and the typed reader ORX_DL_ADMIN_CommandRequestDataReader (with their
 *   siblings; zephc/DdsTypedEntities.h), whose narrow accepts an
 *   endpoint whose type is named as the TypeCode (ORX::DL::LogMessage, ...).
 *
 * register_type with a null participant returns ERROR (1) and allocates
 * nothing; otherwise the result of the participant's registration (0 OK).
 * The logger registers each type under its ORX_DL_*_TYPE_NAME.
 */
#ifndef dist_logger_dataModel_DistLoggerPlugin_h
#define dist_logger_dataModel_DistLoggerPlugin_h

#include "dist_logger/dataModel/DistLoggerTypes.h"
#include "zephc/DdsTypedEntities.h"
#include "zephc/DdsTopicTypePlugin.h"
#include "zephc/DdsTypePlugin.h"

#define ORX_DL_DECLARE_PLUGIN_STRUCT(T) ORX_GENTYPE_DECLARE_PLUGIN_OF(T)
#define ORX_DL_DECLARE_PLUGIN_UNION(T) ORX_GENTYPE_DECLARE_PLUGIN_OF(T)
#define ORX_DL_DECLARE_PLUGIN_ENUM(T) ORX_GENTYPE_DECLARE_PLUGIN_MAX_SIZE_OF(T)
#define ORX_DL_DECLARE_PLUGIN(SHAPE, T) ORX_DL_DECLARE_PLUGIN_##SHAPE(T)

ORX_EXTERN_C_BEGIN
ORX_DL_TYPES(ORX_DL_DECLARE_PLUGIN)
ORX_DL_TOPIC_TYPES(ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS_OF)
ORX_EXTERN_C_END

ORX_GENTYPE_DECLARE_KEYED_TOPIC_PLUGIN(ORX_DL_, LogMessage)
ORX_GENTYPE_DECLARE_KEYED_TOPIC_PLUGIN(ORX_DL_, ADMIN_State)
ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(ORX_DL_, ADMIN_CommandRequest)
ORX_GENTYPE_DECLARE_KEYED_TOPIC_PLUGIN(ORX_DL_, ADMIN_CommandResponse)

ORX_TYPED_ENTITIES_DECLARE(ORX_DL_, LogMessage)
ORX_TYPED_ENTITIES_DECLARE(ORX_DL_, ADMIN_State)
ORX_TYPED_ENTITIES_DECLARE(ORX_DL_, ADMIN_CommandRequest)
ORX_TYPED_ENTITIES_DECLARE(ORX_DL_, ADMIN_CommandResponse)

#endif /* dist_logger_dataModel_DistLoggerPlugin_h */
