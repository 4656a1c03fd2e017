/* The plug-in functions of the remote-administration types and the RPC
 * headers (zephc/DdsTypePlugin.h), declared from the one list of the types
 * (the logging setting's belong to the logging types):
 * every structure and union has create, destroy and copy, serialize and
 * deserialize to and from CDR buffers, the maximum serialized size, the
 * text form and the program set; every alias create, destroy, copy and the
 * maximum size; every enumeration the maximum size. Structures, unions and
 * aliases also have create_data_w_params and destroy_data_w_params.
 *
 * Shared bodies: every export is a thin wrapper over one body per
 * operation in zephc (DdsTypePlugin.cpp) that walks the type's description.
 * The types that the remote-administration commands give one layout (the
 * In types of pause_ and resume_subscription, of the two logging-level
 * commands, of the two metric-subscription commands, all Out and all
 * Result types) are distinct types with their own TypeCodes, so each name
 * is its own wrapper over the same body rather than an alias of another
 * type's export: one naming scheme (<type>PluginSupport_..., <type>Plugin_...)
 * for every type, and one body per operation behind it.
 */
#ifndef monitoring_remoteAdmin_RemoteAdminPlugins_h
#define monitoring_remoteAdmin_RemoteAdminPlugins_h

#include "monitoring/remoteAdmin/RemoteAdminTypes.h"
#include "zephc/DdsTopicTypePlugin.h"
#include "zephc/DdsTypePlugin.h"

#define DDS_REMOTE_ADMIN_DECLARE_PLUGIN_STRUCT(T)                                                                      \
    ORX_GENTYPE_DECLARE_PLUGIN_OF(T) ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS_OF(T)
#define DDS_REMOTE_ADMIN_DECLARE_PLUGIN_UNION(T)                                                                       \
    ORX_GENTYPE_DECLARE_PLUGIN_OF(T) ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS_OF(T)
#define DDS_REMOTE_ADMIN_DECLARE_PLUGIN_ALIAS(T)                                                                       \
    ORX_GENTYPE_DECLARE_PLUGIN_SUPPORT_OF(T) ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS_OF(T)
#define DDS_REMOTE_ADMIN_DECLARE_PLUGIN_ENUM(T) ORX_GENTYPE_DECLARE_PLUGIN_MAX_SIZE_OF(T)
/* print_data (sample, description or null, indentation level of three
 * blanks each), written as plain text through the log: the level's
 * indentation and "description:\n" (or "\n"), "NULL\n" for a null sample,
 * else each member one level deeper with the CDR type printers under its
 * name (a union its "_d" and the selected branch under "_u.<branch>", an
 * alias of a sequence its elements under the name ""). An enumeration
 * prints the heading only with a description, then its value under the
 * enumeration's C name one level deeper ("NULL" one level deeper for a
 * null sample). */
#define DDS_REMOTE_ADMIN_DECLARE_PRINT(SHAPE, T)                                                                       \
    ORXDllExport void T##PluginSupport_print_data(const T *sample, const char *description, uint32_t indent)           \
        ORX_NOEXCEPT;
#define DDS_REMOTE_ADMIN_DECLARE_PLUGIN(SHAPE, T)                                                                      \
    DDS_REMOTE_ADMIN_DECLARE_PLUGIN_##SHAPE(T) DDS_REMOTE_ADMIN_DECLARE_PRINT(SHAPE, T)

ORX_EXTERN_C_BEGIN
DDS_Monitoring_REMOTE_ADMIN_OWN_TYPES(DDS_REMOTE_ADMIN_DECLARE_PLUGIN) ORX_EXTERN_C_END

    /* The four types a participant can register: their top-level type plug-ins
 * (DDS_Monitoring_MonitoringService_RequestPlugin_new, ...) and their type
 * support (DDS_Monitoring_MonitoringService_RequestTypeSupport_register_type,
 * ...), see zephc/DdsTopicTypePlugin.h; print_data prints through the
 * type's PluginSupport_print_data. */
    ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(DDS_Monitoring_, MonitoringService_Call)
        ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(DDS_Monitoring_, MonitoringService_Return)
            ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(DDS_Monitoring_, MonitoringService_Request)
                ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(DDS_Monitoring_, MonitoringService_Reply)

#endif /* monitoring_remoteAdmin_RemoteAdminPlugins_h */
