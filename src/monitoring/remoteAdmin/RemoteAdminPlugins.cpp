/* The plug-in functions of every remote-administration type and RPC
 * header, defined from the one list of the types over the plug-in bodies
 * of zephc. */
#include "monitoring/remoteAdmin/RemoteAdminPlugins.h"

#include "monitoring/remoteAdmin/RemoteAdmin_impl.h"

/* The prefix of a type only names its family defaults; every family here
 * maps them to the DDS defaults, so one spelling serves all. */
#define DDS_REMOTE_ADMIN_W_PARAMS(T)                                                                                   \
    T *T##PluginSupport_create_data_w_params(const TypeAllocationParams *p) noexcept                                   \
    {                                                                                                                  \
        return (T *)zeph::zephc::detail::createDataWithParams(T##_typeInfo(), p,                                       \
                                                              #T "PluginSupport_create_data_w_params");                \
    }                                                                                                                  \
    void T##PluginSupport_destroy_data_w_params(T *x, const TypeDeallocationParams *p) noexcept                        \
    {                                                                                                                  \
        zeph::zephc::detail::destroyDataWithParams(T##_typeInfo(), x, p);                                              \
    }
#define DDS_REMOTE_ADMIN_DEFINE_PLUGIN_STRUCT(T) ORX_GENTYPE_PLUGIN_OF(DDS_Monitoring_, T) DDS_REMOTE_ADMIN_W_PARAMS(T)
#define DDS_REMOTE_ADMIN_DEFINE_PLUGIN_UNION(T) ORX_GENTYPE_PLUGIN_OF(DDS_Monitoring_, T) DDS_REMOTE_ADMIN_W_PARAMS(T)
#define DDS_REMOTE_ADMIN_DEFINE_PLUGIN_ALIAS(T)                                                                        \
    ORX_GENTYPE_PLUGIN_SUPPORT_OF(DDS_Monitoring_, T) DDS_REMOTE_ADMIN_W_PARAMS(T)
#define DDS_REMOTE_ADMIN_DEFINE_PLUGIN_ENUM(T) ORX_GENTYPE_PLUGIN_MAX_SIZE_OF(T)
#define DDS_REMOTE_ADMIN_DEFINE_PLUGIN(SHAPE, T) DDS_REMOTE_ADMIN_DEFINE_PLUGIN_##SHAPE(T)

DDS_Monitoring_REMOTE_ADMIN_OWN_TYPES(DDS_REMOTE_ADMIN_DEFINE_PLUGIN)

#define DDS_REMOTE_ADMIN_DEFINE_TOPIC(NAME)                                                                            \
    ORX_GENTYPE_DEFINE_TOPIC_PLUGIN_PRINTED(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME,                          \
                                            DDS_Monitoring_##NAME##PluginSupport_print_data)
    DDS_REMOTE_ADMIN_DEFINE_TOPIC(MonitoringService_Call) DDS_REMOTE_ADMIN_DEFINE_TOPIC(MonitoringService_Return)
        DDS_REMOTE_ADMIN_DEFINE_TOPIC(MonitoringService_Request) DDS_REMOTE_ADMIN_DEFINE_TOPIC(MonitoringService_Reply)
