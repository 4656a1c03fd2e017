/* The top-level type plug-in and the type support of a generated topic type
 * of the DDS families (the monitoring library's Logging and LoggingSetting
 * and its four remote-administration types, MonitoringService_Call, _Return,
 * _Request and _Reply, Event and Periodic, and the distributed logger's
 * types): one body per operation serving every keyless topic type,
 * behind thin exported wrappers that one line per header and .cpp gives a
 * type:
 *
 *     ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(DDS_Monitoring_, Logging)  (header)
 *     ORX_GENTYPE_DEFINE_TOPIC_PLUGIN(DDS_Monitoring_, Logging)   (.cpp, after
 *                                         ORX_GENTYPE_DEFINE_PLUGIN and _W_PARAMS)
 *
 * giving DDS_Monitoring_LoggingPlugin_new (the PRESTypePlugin record),
 * its participant and endpoint callbacks, and
 * DDS_Monitoring_LoggingTypeSupport_register_type and its siblings.
 *
 * The record: interpreted serialize, deserialize and size slots (the
 * maximum, the exact and the smallest size, the last that of an
 * all-default sample, by which a batching writer sizes its batches; a
 * sample whose deserialization fails is initialized again, so that what a
 * refused input wrote into it does not reach the sample's next reader), the
 * default endpoint data's sample and buffer pools, no key (key kind 0),
 * kind tag 0x561234 and version 2, the type's TypeCode and its scoped IDL
 * name ("DDS::Monitoring::Logging"). It refers to static functions, the
 * static TypeCode and a literal name only: _delete frees the block alone,
 * and register_type frees it right after the participant copied it.
 *
 * Participant attach asserts the type's program set (serialize,
 * deserialize, skip, the three sizes and serialized sample to key: mask
 * 0x7F) with the family's generation properties and key-only programs; a
 * participant whose property "orx.monitoring2.participant" reads true (the
 * monitoring library's own) asks for XCDR1 little-endian programs alone
 * (generation flags 2 and 4, XCDR2 and big-endian, cleared). A missing or
 * malformed property counts as false.
 *
 * Decision: program sets live until the process ends (the factory's list
 * never shrinks, so that the plug-in functions can use them without a
 * lock); only participant attach and detach count references to them
 * (DDS_TypeCodeFactory_remove_programs_from_global_list drops one).
 *
 * Endpoint attach makes the default endpoint data whose pool creates
 * samples with the type's create_data and destroys them with destroy_data;
 * a writer's also records the maximum serialized size with the CDR_LE
 * header (0x7FFFFBFF when the interpreter reports it unbounded) and gets
 * its buffer pool. return_sample releases the sample's optional members
 * (delete_pointers set) before it goes back to the pool, so a pooled
 * sample never keeps those of its last use.
 *
 * Decision: the optional members of every branch of a union, selected or
 * not, are released before a sample is deserialized into (the plug-in
 * function deserialize_from_cdr_buffer; a pooled sample arrives at the
 * record's deserialize slot already stripped) and when it is returned to
 * the pool, so that a branch filled before the discriminator changed
 * keeps none of its members and the next input cannot reach them.
 *
 * Nothing here logs but create_data_w_params (DdsTypePlugin.h); failures
 * are null results and return codes: OK 0, ERROR 1, BAD_PARAMETER 3.
 * register_type and unregister_type with a null participant, and
 * initialize_data_w_params with a null sample or null parameters, give
 * ERROR (1); unregister_type with a null type name BAD_PARAMETER (3).
 *
 * print_data prints nothing, unless the type is defined with
 * ORX_GENTYPE_DEFINE_TOPIC_PLUGIN_PRINTED, which names its printer.
 *
 * A keyed topic type (one whose TypeCode flags key members) is defined with
 * ORX_GENTYPE_DECLARE_KEYED_TOPIC_PLUGIN / ORX_GENTYPE_DEFINE_KEYED_TOPIC_PLUGIN
 * instead: the same record with key kind 2 (user key) and the key slots
 * filled, every one interpreted or shared: instance to key hash (MD5 of the
 * big-endian key, XCDR1 or XCDR2 as the sample), serialized sample to key
 * hash (the key members read into the endpoint's key-hash sample, then
 * hashed in the stream's representation), serialize and deserialize key,
 * serialized sample to key, the key pool (T##Plugin_create_key: a whole
 * sample with its strings allocated) and instance to key / key to instance,
 * which copy the key members alone (a nested record that holds a key is
 * copied whole). Endpoint attach also sizes the key (serialized, and for
 * the key hash, 0x7FFFFBFF when unbounded) and makes the key-hash stream.
 */
#ifndef zephc_DdsTopicTypePlugin_h
#define zephc_DdsTopicTypePlugin_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/DdsTypePlugin.h"

struct PRESTypePlugin;

#define ORX_GENTYPE_DECLARE_TOPIC_PLUGIN_OF(T)                                                                         \
    ORXDllExport struct PRESTypePlugin *T##Plugin_new(void) ORX_NOEXCEPT;                                              \
    ORXDllExport void T##Plugin_delete(struct PRESTypePlugin *plugin) ORX_NOEXCEPT;                                    \
    ORXDllExport void *T##Plugin_on_participant_attached(void *registrationData, void *participantInfo,                \
                                                         int32_t topLevelRegistration, void *container,                \
                                                         struct ORXCdrTypeCode *typeCode) ORX_NOEXCEPT;                \
    ORXDllExport void T##Plugin_on_participant_detached(void *participantData) ORX_NOEXCEPT;                           \
    ORXDllExport void *T##Plugin_on_endpoint_attached(void *participantData, void *endpointInfo,                       \
                                                      int32_t topLevelRegistration, void *container) ORX_NOEXCEPT;     \
    ORXDllExport void T##Plugin_on_endpoint_detached(void *endpointData) ORX_NOEXCEPT;                                 \
    ORXDllExport void T##Plugin_return_sample(void *endpointData, T *sample, void *handle) ORX_NOEXCEPT;               \
    ORXDllExport void T##Plugin_finalize_optional_members(void *endpointData, T *sample, int32_t deletePointers)       \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport int32_t T##Plugin_get_key_kind(void) ORX_NOEXCEPT;                                                    \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_register_type(DDS_DomainParticipant *participant,                     \
                                                               const char *typeName) ORX_NOEXCEPT;                     \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_unregister_type(DDS_DomainParticipant *participant,                   \
                                                                 const char *typeName) ORX_NOEXCEPT;                   \
    ORXDllExport const char *T##TypeSupport_get_type_name(void) ORX_NOEXCEPT;                                          \
    ORXDllExport struct ORXCdrTypeCode *T##TypeSupport_get_typecode(void) ORX_NOEXCEPT;                                \
    ORXDllExport T *T##TypeSupport_create_data(void) ORX_NOEXCEPT;                                                     \
    ORXDllExport T *T##TypeSupport_create_data_ex(int32_t allocatePointers) ORX_NOEXCEPT;                              \
    ORXDllExport T *T##TypeSupport_create_data_w_params(const struct TypeAllocationParams *params) ORX_NOEXCEPT;       \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_delete_data(T *sample) ORX_NOEXCEPT;                                  \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_delete_data_ex(T *sample, int32_t deletePointers) ORX_NOEXCEPT;       \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_delete_data_w_params(                                                 \
        T *sample, const struct TypeDeallocationParams *params) ORX_NOEXCEPT;                                          \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_copy_data(T *dst, const T *src) ORX_NOEXCEPT;                         \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_initialize_data(T *sample) ORX_NOEXCEPT;                              \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_initialize_data_ex(T *sample, int32_t allocatePointers) ORX_NOEXCEPT; \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_initialize_data_w_params(                                             \
        T *sample, const struct TypeAllocationParams *params) ORX_NOEXCEPT;                                            \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_finalize_data(T *sample) ORX_NOEXCEPT;                                \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_finalize_data_ex(T *sample, int32_t deletePointers) ORX_NOEXCEPT;     \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_finalize_data_w_params(                                               \
        T *sample, const struct TypeDeallocationParams *params) ORX_NOEXCEPT;                                          \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_serialize_data_to_cdr_buffer_ex(                                      \
        char *buffer, uint32_t *length, const T *sample, DDS_DataRepresentationId_t representation) ORX_NOEXCEPT;      \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_serialize_data_to_cdr_buffer(char *buffer, uint32_t *length,          \
                                                                              const T *sample) ORX_NOEXCEPT;           \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_deserialize_data_from_cdr_buffer(T *sample, const char *buffer,       \
                                                                                  uint32_t length) ORX_NOEXCEPT;       \
    ORXDllExport DDS_ReturnCode_t T##TypeSupport_data_to_string(const T *sample, char *str, uint32_t *size,            \
                                                                const DDS_PrintFormatProperty *property) ORX_NOEXCEPT; \
    ORXDllExport void T##TypeSupport_print_data(const T *sample, const char *desc, int32_t indent) ORX_NOEXCEPT;       \
    ORXDllExport void T##TypeSupport_finalize(void) ORX_NOEXCEPT;

/* The key-holder creators of a keyed topic type. */
#define ORX_GENTYPE_DECLARE_KEY_HOLDER_OF(T)                                                                           \
    ORXDllExport T *T##Plugin_create_key(void) ORX_NOEXCEPT;                                                           \
    ORXDllExport void T##Plugin_destroy_key(T *key) ORX_NOEXCEPT;

/* The top-level plug-in and type support of the topic type PREFIX##NAME,
 * with C linkage. */
#define ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(PREFIX, NAME)                                                                 \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_GENTYPE_DECLARE_TOPIC_PLUGIN_OF(PREFIX##NAME)                                                                  \
    ORX_EXTERN_C_END

#define ORX_GENTYPE_DECLARE_KEYED_TOPIC_PLUGIN(PREFIX, NAME)                                                           \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_GENTYPE_DECLARE_TOPIC_PLUGIN_OF(PREFIX##NAME)                                                                  \
    ORX_GENTYPE_DECLARE_KEY_HOLDER_OF(PREFIX##NAME)                                                                    \
    ORX_EXTERN_C_END

#ifdef __cplusplus
/* ---- The bodies, for the .cpp files that define the topic types ----------------- */

#include "pres/typePlugin/TypePlugin.h"

namespace zeph::zephc::detail {

/* What differs per topic type: its description, TypeCode, scoped name and
 * the creators of its pool's samples. */
struct TopicType {
    const TypeInfo &(*info)();
    struct ORXCdrTypeCode *(*typeCode)();
    const char *name;
    void *(*createSample)();
    void (*destroySample)(void *);
    /* Keyed types: the key pool's creators (null for a keyless type). */
    void *(*createKey)();
    void (*destroyKey)(void *);
};

ORXDllExport struct PRESTypePlugin *newTopicPlugin(const TopicType &type, const PRESTypePlugin &callbacks) noexcept;
ORXDllExport void deleteTopicPlugin(struct PRESTypePlugin *plugin) noexcept;
/* The key slots of a keyed type's record (key kind 2): the interpreted and
 * shared ones; instanceToKey and keyToInstance come in callbacks. */
ORXDllExport void fillTopicKeySlots(struct PRESTypePlugin *plugin, const PRESTypePlugin &callbacks) noexcept;
/* Copies the key members of type from src to dst; 1 on success. */
ORXDllExport int32_t copyTopicKey(const TypeInfo &type, void *dst, const void *src) noexcept;
/* With the type's own TypeCode, whatever the participant passes. */
ORXDllExport void *attachTopicParticipant(void *participantInfo, struct ORXCdrTypeCode *typeCode) noexcept;
ORXDllExport void detachTopicParticipant(void *participantData) noexcept;
ORXDllExport void *attachTopicEndpoint(const TopicType &type, void *participantData, void *endpointInfo) noexcept;
ORXDllExport void detachTopicEndpoint(void *endpointData) noexcept;
/* The record's deserialize slot: the interpreted one; a sample it refuses
 * is put back in the state create_data gave it, so that a refused input
 * leaves nothing of itself for the sample's next use. */
ORXDllExport int32_t deserializeTopicSample(const TopicType &type, void *endpointData, void **sample,
                                            int32_t *dropSample, struct ORXCdrStream *stream, int32_t withHeader,
                                            int32_t withSample, void *endpointPluginQos) noexcept;
ORXDllExport void returnTopicSample(const TopicType &type, void *endpointData, void *sample, void *handle) noexcept;
ORXDllExport DDS_ReturnCode_t registerTopicType(struct PRESTypePlugin *plugin, DDS_DomainParticipant *participant,
                                                const char *typeName) noexcept;
ORXDllExport DDS_ReturnCode_t unregisterTopicType(DDS_DomainParticipant *participant, const char *typeName) noexcept;
ORXDllExport DDS_ReturnCode_t initializeTopicSample(const TypeInfo &type, void *sample,
                                                    const TypeAllocationParams *params) noexcept;
/* The print_data of a type without a printer: prints nothing. */
inline void printNothing(const void *, const char *, uint32_t) noexcept {}
ORXDllExport DDS_ReturnCode_t finalizeTopicSample(const TypeInfo &type, void *sample,
                                                  const TypeDeallocationParams *params) noexcept;

} // namespace zeph::zephc::detail

#define ORX_GENTYPE_TOPIC_PLUGIN_OF(PREFIX, T, TCNAME, PRINT)                                                          \
    static const zeph::zephc::detail::TopicType T##_topicType = {                                                      \
        &T##_typeInfo,                                                                                                 \
        &T##_get_typecode,                                                                                             \
        TCNAME,                                                                                                        \
        []() -> void * { return T##PluginSupport_create_data(); },                                                     \
        [](void *x) { T##PluginSupport_destroy_data((T *)x); },                                                        \
        nullptr,                                                                                                       \
        nullptr};                                                                                                      \
    ORX_GENTYPE_TOPIC_PLUGIN_BODY(PREFIX, T, TCNAME, PRINT, 0)

/* A keyed topic type: key holders are whole samples made by create_data. */
#define ORX_GENTYPE_KEYED_TOPIC_PLUGIN_OF(PREFIX, T, TCNAME, PRINT)                                                    \
    T *T##Plugin_create_key(void) noexcept { return T##PluginSupport_create_data(); }                                  \
    void T##Plugin_destroy_key(T *key) noexcept { T##PluginSupport_destroy_data(key); }                                \
    static const zeph::zephc::detail::TopicType T##_topicType = {                                                      \
        &T##_typeInfo,                                                                                                 \
        &T##_get_typecode,                                                                                             \
        TCNAME,                                                                                                        \
        []() -> void * { return T##PluginSupport_create_data(); },                                                     \
        [](void *x) { T##PluginSupport_destroy_data((T *)x); },                                                        \
        []() -> void * { return T##Plugin_create_key(); },                                                             \
        [](void *x) { T##Plugin_destroy_key((T *)x); }};                                                               \
    ORX_GENTYPE_TOPIC_PLUGIN_BODY(PREFIX, T, TCNAME, PRINT, 1)

/* KEYED: 1 for a keyed type (key kind 2 and the key slots), 0 otherwise. */
#define ORX_GENTYPE_TOPIC_PLUGIN_BODY(PREFIX, T, TCNAME, PRINT, KEYED)                                                 \
    void *T##Plugin_on_participant_attached(void *, void *pi, int32_t, void *, ORXCdrTypeCode *) noexcept              \
    {                                                                                                                  \
        return zeph::zephc::detail::attachTopicParticipant(pi, T##_get_typecode());                                    \
    }                                                                                                                  \
    void T##Plugin_on_participant_detached(void *pd) noexcept { zeph::zephc::detail::detachTopicParticipant(pd); }     \
    void *T##Plugin_on_endpoint_attached(void *pd, void *ei, int32_t, void *) noexcept                                 \
    {                                                                                                                  \
        return zeph::zephc::detail::attachTopicEndpoint(T##_topicType, pd, ei);                                        \
    }                                                                                                                  \
    void T##Plugin_on_endpoint_detached(void *ed) noexcept { zeph::zephc::detail::detachTopicEndpoint(ed); }           \
    void T##Plugin_finalize_optional_members(void *, T *x, int32_t d) noexcept                                         \
    {                                                                                                                  \
        if (x != nullptr) T##_finalize_optional_members(x, (uint8_t)(d & 0xFF));                                       \
    }                                                                                                                  \
    void T##Plugin_return_sample(void *ed, T *x, void *h) noexcept                                                     \
    {                                                                                                                  \
        zeph::zephc::detail::returnTopicSample(T##_topicType, ed, x, h);                                               \
    }                                                                                                                  \
    int32_t T##Plugin_get_key_kind(void) noexcept                                                                      \
    {                                                                                                                  \
        return (KEYED) ? PRES_TYPEPLUGIN_USER_KEY : PRES_TYPEPLUGIN_NO_KEY;                                            \
    }                                                                                                                  \
    struct PRESTypePlugin *T##Plugin_new(void) noexcept                                                                \
    {                                                                                                                  \
        PRESTypePlugin callbacks{};                                                                                    \
        callbacks.onParticipantAttached = T##Plugin_on_participant_attached;                                           \
        callbacks.onParticipantDetached = T##Plugin_on_participant_detached;                                           \
        callbacks.onEndpointAttached = T##Plugin_on_endpoint_attached;                                                 \
        callbacks.onEndpointDetached = T##Plugin_on_endpoint_detached;                                                 \
        /* The slots take untyped samples: called through their own types. */                                          \
        callbacks.copySample = [](void *ed, void *dst, const void *src) noexcept -> int32_t {                          \
            return T##Plugin_copy_sample(ed, (T *)dst, (const T *)src);                                                \
        };                                                                                                             \
        callbacks.finalizeOptionalMembers = [](void *ed, void *x, int32_t d) noexcept {                                \
            T##Plugin_finalize_optional_members(ed, (T *)x, d);                                                        \
        };                                                                                                             \
        callbacks.returnSample = [](void *ed, void *x, void *h) noexcept { T##Plugin_return_sample(ed, (T *)x, h); };  \
        callbacks.deserialize = [](void *ed, void **x, int32_t *drop, struct ORXCdrStream *stream, int32_t withHeader, \
                                   int32_t withSample, void *qos) noexcept -> int32_t {                                \
            return zeph::zephc::detail::deserializeTopicSample(T##_topicType, ed, x, drop, stream, withHeader,         \
                                                               withSample, qos);                                       \
        };                                                                                                             \
        callbacks.getSerializedSampleMaxSize = T##Plugin_get_serialized_sample_max_size;                               \
        callbacks.getKeyKind = T##Plugin_get_key_kind;                                                                 \
        callbacks.instanceToKey = [](void *, void *key, const void *x) noexcept -> int32_t {                           \
            return zeph::zephc::detail::copyTopicKey(T##_typeInfo(), key, x);                                          \
        };                                                                                                             \
        callbacks.keyToInstance = [](void *, void *x, const void *key) noexcept -> int32_t {                           \
            return zeph::zephc::detail::copyTopicKey(T##_typeInfo(), x, key);                                          \
        };                                                                                                             \
        PRESTypePlugin *plugin = zeph::zephc::detail::newTopicPlugin(T##_topicType, callbacks);                        \
        if ((KEYED) && plugin != nullptr) zeph::zephc::detail::fillTopicKeySlots(plugin, callbacks);                   \
        return plugin;                                                                                                 \
    }                                                                                                                  \
    void T##Plugin_delete(struct PRESTypePlugin *p) noexcept { zeph::zephc::detail::deleteTopicPlugin(p); }            \
    ORX_GENTYPE_TYPE_SUPPORT_OF(PREFIX, T, TCNAME, PRINT)

#define ORX_GENTYPE_TYPE_SUPPORT_OF(PREFIX, T, TCNAME, PRINT)                                                          \
    DDS_ReturnCode_t T##TypeSupport_register_type(DDS_DomainParticipant *p, const char *name) noexcept                 \
    {                                                                                                                  \
        return p == nullptr ? DDS_RETCODE_ERROR : zeph::zephc::detail::registerTopicType(T##Plugin_new(), p, name);    \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_unregister_type(DDS_DomainParticipant *p, const char *name) noexcept               \
    {                                                                                                                  \
        return zeph::zephc::detail::unregisterTopicType(p, name);                                                      \
    }                                                                                                                  \
    const char *T##TypeSupport_get_type_name(void) noexcept { return TCNAME; }                                         \
    ORXCdrTypeCode *T##TypeSupport_get_typecode(void) noexcept { return T##_get_typecode(); }                          \
    T *T##TypeSupport_create_data(void) noexcept { return T##PluginSupport_create_data(); }                            \
    T *T##TypeSupport_create_data_ex(int32_t a) noexcept { return T##PluginSupport_create_data_ex(a); }                \
    T *T##TypeSupport_create_data_w_params(const TypeAllocationParams *p) noexcept                                     \
    {                                                                                                                  \
        return T##PluginSupport_create_data_w_params(p);                                                               \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_delete_data(T *x) noexcept                                                         \
    {                                                                                                                  \
        T##PluginSupport_destroy_data(x);                                                                              \
        return DDS_RETCODE_OK;                                                                                         \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_delete_data_ex(T *x, int32_t d) noexcept                                           \
    {                                                                                                                  \
        T##PluginSupport_destroy_data_ex(x, d);                                                                        \
        return DDS_RETCODE_OK;                                                                                         \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_delete_data_w_params(T *x, const TypeDeallocationParams *p) noexcept               \
    {                                                                                                                  \
        T##PluginSupport_destroy_data_w_params(x, p);                                                                  \
        return DDS_RETCODE_OK;                                                                                         \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_copy_data(T *dst, const T *src) noexcept                                           \
    {                                                                                                                  \
        return T##PluginSupport_copy_data(dst, src) != 0 ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;                         \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_initialize_data_w_params(T *x, const TypeAllocationParams *p) noexcept             \
    {                                                                                                                  \
        return zeph::zephc::detail::initializeTopicSample(T##_typeInfo(), x, p);                                       \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_initialize_data_ex(T *x, int32_t a) noexcept                                       \
    {                                                                                                                  \
        TypeAllocationParams p = ORX_GENTYPE_ALLOCATION_DEFAULT_##PREFIX;                                              \
        p.allocate_pointers = (uint8_t)(a != 0);                                                                       \
        p.allocate_memory = 1;                                                                                         \
        return T##TypeSupport_initialize_data_w_params(x, &p);                                                         \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_initialize_data(T *x) noexcept { return T##TypeSupport_initialize_data_ex(x, 1); } \
    DDS_ReturnCode_t T##TypeSupport_finalize_data_w_params(T *x, const TypeDeallocationParams *p) noexcept             \
    {                                                                                                                  \
        return zeph::zephc::detail::finalizeTopicSample(T##_typeInfo(), x, p);                                         \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_finalize_data_ex(T *x, int32_t d) noexcept                                         \
    {                                                                                                                  \
        TypeDeallocationParams p = ORX_GENTYPE_DEALLOCATION_DEFAULT_##PREFIX;                                          \
        p.delete_pointers = (uint8_t)(d != 0);                                                                         \
        return T##TypeSupport_finalize_data_w_params(x, &p);                                                           \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_finalize_data(T *x) noexcept { return T##TypeSupport_finalize_data_ex(x, 1); }     \
    DDS_ReturnCode_t T##TypeSupport_serialize_data_to_cdr_buffer_ex(char *b, uint32_t *n, const T *x,                  \
                                                                    DDS_DataRepresentationId_t r) noexcept             \
    {                                                                                                                  \
        return T##Plugin_serialize_to_cdr_buffer_ex(b, n, x, r) != 0 ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;             \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_serialize_data_to_cdr_buffer(char *b, uint32_t *n, const T *x) noexcept            \
    {                                                                                                                  \
        return T##TypeSupport_serialize_data_to_cdr_buffer_ex(b, n, x, DDS_AUTO_DATA_REPRESENTATION);                  \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_deserialize_data_from_cdr_buffer(T *x, const char *b, uint32_t n) noexcept         \
    {                                                                                                                  \
        return T##Plugin_deserialize_from_cdr_buffer(x, b, n) != 0 ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;               \
    }                                                                                                                  \
    DDS_ReturnCode_t T##TypeSupport_data_to_string(const T *x, char *s, uint32_t *n,                                   \
                                                   const DDS_PrintFormatProperty *p) noexcept                          \
    {                                                                                                                  \
        return T##Plugin_data_to_string(x, s, n, p);                                                                   \
    }                                                                                                                  \
    void T##TypeSupport_print_data(const T *x, const char *d, int32_t i) noexcept                                      \
    {                                                                                                                  \
        PRINT(x, d, i < 0 ? 0u : (uint32_t)i);                                                                         \
    }                                                                                                                  \
    void T##TypeSupport_finalize(void) noexcept {}

/* Of the topic type PREFIX##NAME whose TypeCode is named TCNAME, defined
 * with ORX_GENTYPE_DEFINE_PLUGIN and ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS in
 * the same .cpp. */
#define ORX_GENTYPE_DEFINE_TOPIC_PLUGIN(PREFIX, NAME, TCNAME)                                                          \
    ORX_GENTYPE_TOPIC_PLUGIN_OF(PREFIX, PREFIX##NAME, TCNAME, zeph::zephc::detail::printNothing)

/* The same for a keyed topic type (declared with
 * ORX_GENTYPE_DECLARE_KEYED_TOPIC_PLUGIN). */
#define ORX_GENTYPE_DEFINE_KEYED_TOPIC_PLUGIN(PREFIX, NAME, TCNAME)                                                    \
    ORX_GENTYPE_KEYED_TOPIC_PLUGIN_OF(PREFIX, PREFIX##NAME, TCNAME, zeph::zephc::detail::printNothing)

/* The same, with a print_data that prints through PRINT (sample,
 * description or null, indentation level), the type's
 * PluginSupport_print_data; a negative level prints as level 0. */
#define ORX_GENTYPE_DEFINE_TOPIC_PLUGIN_PRINTED(PREFIX, NAME, TCNAME, PRINT)                                           \
    ORX_GENTYPE_TOPIC_PLUGIN_OF(PREFIX, PREFIX##NAME, TCNAME, PRINT)

#endif /* __cplusplus */

#endif /* zephc_DdsTopicTypePlugin_h */
