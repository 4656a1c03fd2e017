/* The type plug-in functions of the generated types of the DDS families
 * (monitoring, RPC headers, distributed logger): one body per operation
 * serving every type, as the type-support family of the engine
 * (xcdr/typeObject/GeneratedTypeEngine.h).
 *
 * A type's header declares them next to its operations, and the .cpp that
 * defines the type adds one line after its ORX_GENTYPE_DEFINE_*:
 *
 *     ORX_GENTYPE_DECLARE_PLUGIN(DDS_Monitoring_, Resource)        (header)
 *     ORX_GENTYPE_DEFINE_PLUGIN(DDS_Monitoring_, Resource)         (.cpp)
 *
 * giving DDS_Monitoring_ResourcePluginSupport_create_data,
 * DDS_Monitoring_ResourcePlugin_serialize_to_cdr_buffer and the rest. By
 * kind: structures and unions take ORX_GENTYPE_*_PLUGIN (every function),
 * aliases ORX_GENTYPE_*_ALIAS_PLUGIN (create, destroy, copy and the
 * maximum size), enumerations ORX_GENTYPE_*_ENUM_PLUGIN (the maximum size
 * only); topic types add ORX_GENTYPE_*_PLUGIN_W_PARAMS (create and destroy
 * with the caller's parameter records).
 *
 * Serialization runs in the interpreter through the interpreted slots of
 * the type plug-in layer, on a scratch endpoint data prepared on the
 * caller's stack with the type's program set from the TypeCode factory's
 * process-wide list (Dds.h): no state, no lock, reentrant.
 */
#ifndef zephc_DdsTypePlugin_h
#define zephc_DdsTypePlugin_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"

/* ---- Declarations ------------------------------------------------------------- */

#define ORX_GENTYPE_DECLARE_PLUGIN_MAX_SIZE_OF(T)                                                                      \
    ORXDllExport uint32_t T##Plugin_get_serialized_sample_max_size(void *endpointData, int32_t includeEncapsulation,   \
                                                                   uint16_t encapsulationId,                           \
                                                                   uint32_t currentAlignment) ORX_NOEXCEPT;
#define ORX_GENTYPE_DECLARE_PLUGIN_SUPPORT_OF(T)                                                                       \
    ORXDllExport T *T##PluginSupport_create_data_ex(int32_t allocatePointers) ORX_NOEXCEPT;                            \
    ORXDllExport T *T##PluginSupport_create_data(void) ORX_NOEXCEPT;                                                   \
    ORXDllExport void T##PluginSupport_destroy_data_ex(T *sample, int32_t deletePointers) ORX_NOEXCEPT;                \
    ORXDllExport void T##PluginSupport_destroy_data(T *sample) ORX_NOEXCEPT;                                           \
    ORXDllExport int32_t T##PluginSupport_copy_data(T *dst, const T *src) ORX_NOEXCEPT;                                \
    ORXDllExport int32_t T##Plugin_copy_sample(void *endpointData, T *dst, const T *src) ORX_NOEXCEPT;                 \
    ORX_GENTYPE_DECLARE_PLUGIN_MAX_SIZE_OF(T)
#define ORX_GENTYPE_DECLARE_PLUGIN_OF(T)                                                                               \
    ORX_GENTYPE_DECLARE_PLUGIN_SUPPORT_OF(T)                                                                           \
    ORXDllExport int32_t T##Plugin_serialize_to_cdr_buffer_ex(char *buffer, uint32_t *length, const T *sample,         \
                                                              DDS_DataRepresentationId_t representation) ORX_NOEXCEPT; \
    ORXDllExport int32_t T##Plugin_serialize_to_cdr_buffer(char *buffer, uint32_t *length, const T *sample)            \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport int32_t T##Plugin_deserialize_from_cdr_buffer(T *sample, const char *buffer, uint32_t length)         \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport DDS_ReturnCode_t T##Plugin_data_to_string(const T *sample, char *str, uint32_t *size,                 \
                                                           const DDS_PrintFormatProperty *property) ORX_NOEXCEPT;      \
    ORXDllExport struct ORXXCdrInterpreterPrograms *T##Plugin_get_programs(void) ORX_NOEXCEPT;
/* create_data_w_params: null for null parameters and (logged) for
 * allocate_memory false; a sample whose initialisation fails is finalised
 * with delete_pointers = allocate_pointers and delete_optional_members =
 * allocate_optional_members before it is freed, so no optional member it
 * made is left behind. destroy_data_w_params finalises only with both
 * arguments, and frees the sample in every case. */
#define ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS_OF(T)                                                                      \
    ORXDllExport T *T##PluginSupport_create_data_w_params(const struct TypeAllocationParams *params) ORX_NOEXCEPT;     \
    ORXDllExport void T##PluginSupport_destroy_data_w_params(T *sample, const struct TypeDeallocationParams *params)   \
        ORX_NOEXCEPT;

/* The plug-in functions of PREFIX##NAME, with C linkage. */
#define ORX_GENTYPE_DECLARE_PLUGIN(PREFIX, NAME)                                                                       \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_GENTYPE_DECLARE_PLUGIN_OF(PREFIX##NAME)                                                                        \
    ORX_EXTERN_C_END
#define ORX_GENTYPE_DECLARE_ALIAS_PLUGIN(PREFIX, NAME)                                                                 \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_GENTYPE_DECLARE_PLUGIN_SUPPORT_OF(PREFIX##NAME)                                                                \
    ORX_EXTERN_C_END
#define ORX_GENTYPE_DECLARE_ENUM_PLUGIN(PREFIX, NAME)                                                                  \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_GENTYPE_DECLARE_PLUGIN_MAX_SIZE_OF(PREFIX##NAME)                                                               \
    ORX_EXTERN_C_END
#define ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS(PREFIX, NAME)                                                              \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS_OF(PREFIX##NAME)                                                               \
    ORX_EXTERN_C_END

#ifdef __cplusplus
/* ---- The bodies, for the .cpp files that define the types --------------------- */

#include "xcdr/typeObject/GeneratedTypeEngine.h"

namespace zeph::zephc::detail {

using zeph::xcdr::detail::TypeInfo;

/* Exported from zephc for the libraries whose types expand the plug-in
 * macros (the monitoring library, the distributed logger). */

/* A heap block of the type (type name its C name) initialised with the
 * family's allocation defaults, allocate_pointers = allocatePointers and
 * allocate_memory true; a failed initialisation is finalised with
 * delete_pointers true and freed. Null on failure. */
ORXDllExport void *createData(const TypeInfo &type, const TypeAllocationParams &defaults,
                              const TypeDeallocationParams &release, int32_t allocatePointers) noexcept;
/* With the caller's parameters: null for null parameters, and (logged) for
 * allocate_memory false. A failed initialisation is finalised with
 * delete_pointers = allocate_pointers and delete_optional_members =
 * allocate_optional_members, so that optional members it made are freed. */
ORXDllExport void *createDataWithParams(const TypeInfo &type, const TypeAllocationParams *params,
                                        const char *method) noexcept;
/* Finalises (a non-null sample) and frees the block. */
ORXDllExport void destroyData(const TypeInfo &type, void *sample, const TypeDeallocationParams &params) noexcept;
ORXDllExport void destroyDataWithParams(const TypeInfo &type, void *sample,
                                        const TypeDeallocationParams *params) noexcept;
/* False when either sample is null. */
ORXDllExport int32_t copyData(const TypeInfo &type, void *dst, const void *src) noexcept;

/* The interpreted maximum, 0x7FFFFBFF on overflow; the alignment is not
 * used (the interpreter measures from the encapsulation). */
ORXDllExport uint32_t getSerializedSampleMaxSize(void *endpointData, int32_t includeEncapsulation,
                                                 uint16_t encapsulationId, uint32_t currentAlignment) noexcept;
/* The type's program set: serialize, deserialize, serialized size and
 * maximum size (mask 27) with the generation properties of the family. */
ORXDllExport struct ORXXCdrInterpreterPrograms *getPrograms(const ORXCdrTypeCode *tc) noexcept;
ORXDllExport int32_t serialize(const ORXCdrTypeCode *tc, char *buffer, uint32_t *length, const void *sample,
                               DDS_DataRepresentationId_t representation) noexcept;
/* Reads one encapsulated sample into an initialised sample with the type's
 * program set, on a scratch endpoint data. */
ORXDllExport int32_t deserializeSample(const ORXCdrTypeCode *tc, void *sample, const char *buffer,
                                       uint32_t length) noexcept;
/* The same, after releasing the optional members the sample holds. */
ORXDllExport int32_t deserialize(const TypeInfo &type, const ORXCdrTypeCode *tc, void *sample, const char *buffer,
                                 uint32_t length) noexcept;
ORXDllExport DDS_ReturnCode_t dataToString(const ORXCdrTypeCode *tc, const void *sample, char *str, uint32_t *size,
                                           const DDS_PrintFormatProperty *property) noexcept;

} // namespace zeph::zephc::detail

#define ORX_GENTYPE_PLUGIN_MAX_SIZE_OF(T)                                                                              \
    uint32_t T##Plugin_get_serialized_sample_max_size(void *ed, int32_t include, uint16_t id, uint32_t align) noexcept \
    {                                                                                                                  \
        return zeph::zephc::detail::getSerializedSampleMaxSize(ed, include, id, align);                                \
    }
#define ORX_GENTYPE_PLUGIN_SUPPORT_OF(PREFIX, T)                                                                       \
    T *T##PluginSupport_create_data_ex(int32_t a) noexcept                                                             \
    {                                                                                                                  \
        return (T *)zeph::zephc::detail::createData(T##_typeInfo(), ORX_GENTYPE_ALLOCATION_DEFAULT_##PREFIX,           \
                                                    ORX_GENTYPE_DEALLOCATION_DEFAULT_##PREFIX, a);                     \
    }                                                                                                                  \
    T *T##PluginSupport_create_data(void) noexcept { return T##PluginSupport_create_data_ex(1); }                      \
    void T##PluginSupport_destroy_data_ex(T *x, int32_t d) noexcept                                                    \
    {                                                                                                                  \
        TypeDeallocationParams p = ORX_GENTYPE_DEALLOCATION_DEFAULT_##PREFIX;                                          \
        p.delete_pointers = (uint8_t)(d != 0);                                                                         \
        zeph::zephc::detail::destroyData(T##_typeInfo(), x, p);                                                        \
    }                                                                                                                  \
    void T##PluginSupport_destroy_data(T *x) noexcept { T##PluginSupport_destroy_data_ex(x, 1); }                      \
    int32_t T##PluginSupport_copy_data(T *dst, const T *src) noexcept                                                  \
    {                                                                                                                  \
        return zeph::zephc::detail::copyData(T##_typeInfo(), dst, src);                                                \
    }                                                                                                                  \
    int32_t T##Plugin_copy_sample(void *, T *dst, const T *src) noexcept                                               \
    {                                                                                                                  \
        return zeph::zephc::detail::copyData(T##_typeInfo(), dst, src);                                                \
    }                                                                                                                  \
    ORX_GENTYPE_PLUGIN_MAX_SIZE_OF(T)
#define ORX_GENTYPE_PLUGIN_OF(PREFIX, T)                                                                               \
    ORX_GENTYPE_PLUGIN_SUPPORT_OF(PREFIX, T)                                                                           \
    struct ORXXCdrInterpreterPrograms *T##Plugin_get_programs(void) noexcept                                           \
    {                                                                                                                  \
        return zeph::zephc::detail::getPrograms(T##_get_typecode());                                                   \
    }                                                                                                                  \
    int32_t T##Plugin_serialize_to_cdr_buffer_ex(char *b, uint32_t *n, const T *x,                                     \
                                                 DDS_DataRepresentationId_t r) noexcept                                \
    {                                                                                                                  \
        return zeph::zephc::detail::serialize(T##_get_typecode(), b, n, x, r);                                         \
    }                                                                                                                  \
    int32_t T##Plugin_serialize_to_cdr_buffer(char *b, uint32_t *n, const T *x) noexcept                               \
    {                                                                                                                  \
        return T##Plugin_serialize_to_cdr_buffer_ex(b, n, x, DDS_AUTO_DATA_REPRESENTATION);                            \
    }                                                                                                                  \
    int32_t T##Plugin_deserialize_from_cdr_buffer(T *x, const char *b, uint32_t n) noexcept                            \
    {                                                                                                                  \
        return zeph::zephc::detail::deserialize(T##_typeInfo(), T##_get_typecode(), x, b, n);                          \
    }                                                                                                                  \
    DDS_ReturnCode_t T##Plugin_data_to_string(const T *x, char *s, uint32_t *n,                                        \
                                              const DDS_PrintFormatProperty *p) noexcept                               \
    {                                                                                                                  \
        return zeph::zephc::detail::dataToString(T##_get_typecode(), x, s, n, p);                                      \
    }

/* The plug-in functions of a structure or union PREFIX##NAME defined by
 * ORX_GENTYPE_DEFINE_STRUCT / _UNION in the same .cpp. */
#define ORX_GENTYPE_DEFINE_PLUGIN(PREFIX, NAME) ORX_GENTYPE_PLUGIN_OF(PREFIX, PREFIX##NAME)
/* Of an alias (ORX_GENTYPE_DEFINE_ALIAS). */
#define ORX_GENTYPE_DEFINE_ALIAS_PLUGIN(PREFIX, NAME) ORX_GENTYPE_PLUGIN_SUPPORT_OF(PREFIX, PREFIX##NAME)
/* Of an enumeration (ORX_GENTYPE_DEFINE_ENUM): the maximum size only. */
#define ORX_GENTYPE_DEFINE_ENUM_PLUGIN(PREFIX, NAME) ORX_GENTYPE_PLUGIN_MAX_SIZE_OF(PREFIX##NAME)
/* The creators with the caller's parameter records, of a topic type. */
#define ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS_OF(T)                                                                       \
    T *T##PluginSupport_create_data_w_params(const TypeAllocationParams *p) noexcept                                   \
    {                                                                                                                  \
        return (T *)zeph::zephc::detail::createDataWithParams(T##_typeInfo(), p,                                       \
                                                              #T "PluginSupport_create_data_w_params");                \
    }                                                                                                                  \
    void T##PluginSupport_destroy_data_w_params(T *x, const TypeDeallocationParams *p) noexcept                        \
    {                                                                                                                  \
        zeph::zephc::detail::destroyDataWithParams(T##_typeInfo(), x, p);                                              \
    }
#define ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(PREFIX, NAME) ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS_OF(PREFIX##NAME)

#endif /* __cplusplus */

#endif /* zephc_DdsTypePlugin_h */
