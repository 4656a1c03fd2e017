/* Generated topic types for the SQL filter tests, one per extensibility,
 * with the members the filter reads and members before them that a walk
 * over the serialized sample must step over:
 *
 *     enum Kind { LOW = 0, HIGH = 7 };
 *     @final struct TargetF { long rtps_host_id; long rtps_app_id; };
 *     @mutable struct TargetM { long rtps_host_id; long rtps_app_id; };
 *     struct RequestX {            X: F final (TargetF), A appendable and
 *         sequence<long> longs;       M mutable (TargetM)
 *         long service_id; TargetX target; string text; Kind kind;
 *         boolean urgent; octet level; short small; unsigned long long big;
 *         double ratio; float gain; char letter; long long wide;
 *         @optional string note; string after; };
 */
#ifndef tests_zephc_SqlFilterTypes_h
#define tests_zephc_SqlFilterTypes_h

#include "xcdr/typeObject/GeneratedType.h"
#include "zephc/Dds.h"
#include "zephc/DdsTopicTypePlugin.h"
#include "zephc/DdsTypePlugin.h"

#define ORX_GENTYPE_ALLOCATION_DEFAULT_ZephSql_ DDS_TYPE_ALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_DEALLOCATION_DEFAULT_ZephSql_ DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT

#define ZephSql_Kind_ENUMERATORS(E) E(ZephSql_LOW, LOW, 0) E(ZephSql_HIGH, HIGH, 7)
ORX_GENTYPE_ENUM_RECORD(ZephSql_, Kind)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephSql_, Kind)
ORX_GENTYPE_DECLARE_ENUM_PLUGIN(ZephSql_, Kind)

#define ZEPHSQL_TARGET_MEMBERS(M) M(PLAIN, rtps_host_id, int32_t, long, 0) M(PLAIN, rtps_app_id, int32_t, long, 0)
#define ZephSql_TargetF_MEMBERS(M) ZEPHSQL_TARGET_MEMBERS(M)
#define ZephSql_TargetM_MEMBERS(M) ZEPHSQL_TARGET_MEMBERS(M)
ORX_GENTYPE_STRUCT_RECORD(ZephSql_, TargetF)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephSql_, TargetF)
ORX_GENTYPE_DECLARE_PLUGIN(ZephSql_, TargetF)
ORX_GENTYPE_STRUCT_RECORD(ZephSql_, TargetM)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephSql_, TargetM)
ORX_GENTYPE_DECLARE_PLUGIN(ZephSql_, TargetM)

#define ZEPHSQL_REQUEST_MEMBERS(M, TARGET)                                                                             \
    M(PRIMSEQ, longs, DDS_LongSeq, long, 0)                                                                            \
    M(PLAIN, service_id, int32_t, long, 0)                                                                             \
    M(INLINE, target, TARGET, _, 0)                                                                                    \
    M(USTRING, text, _, _, 0)                                                                                          \
    M(ENUM, kind, ZephSql_Kind, _, 0)                                                                                  \
    M(PLAIN, urgent, uint8_t, boolean, 0)                                                                              \
    M(PLAIN, level, uint8_t, octet, 0)                                                                                 \
    M(PLAIN, small, int16_t, short, 0)                                                                                 \
    M(PLAIN, big, uint64_t, ulonglong, 0)                                                                              \
    M(PLAIN, ratio, double, double, 0)                                                                                 \
    M(PLAIN, gain, float, float, 0)                                                                                    \
    M(PLAIN, letter, char, char, 0)                                                                                    \
    M(PLAIN, wide, int64_t, longlong, 0)                                                                               \
    M(OPTSTRING, note, _, _, 0)                                                                                        \
    M(USTRING, after, _, _, 0)
#define ZephSql_RequestF_MEMBERS(M) ZEPHSQL_REQUEST_MEMBERS(M, ZephSql_TargetF)
#define ZephSql_RequestA_MEMBERS(M) ZEPHSQL_REQUEST_MEMBERS(M, ZephSql_TargetM)
#define ZephSql_RequestM_MEMBERS(M) ZEPHSQL_REQUEST_MEMBERS(M, ZephSql_TargetM)
ORX_GENTYPE_STRUCT_RECORD(ZephSql_, RequestF)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephSql_, RequestF)
ORX_GENTYPE_DECLARE_PLUGIN(ZephSql_, RequestF)
ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS(ZephSql_, RequestF)
ORX_GENTYPE_STRUCT_RECORD(ZephSql_, RequestA)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephSql_, RequestA)
ORX_GENTYPE_DECLARE_PLUGIN(ZephSql_, RequestA)
ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS(ZephSql_, RequestA)
ORX_GENTYPE_STRUCT_RECORD(ZephSql_, RequestM)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephSql_, RequestM)
ORX_GENTYPE_DECLARE_PLUGIN(ZephSql_, RequestM)
ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS(ZephSql_, RequestM)
ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(ZephSql_, RequestM)

#endif /* tests_zephc_SqlFilterTypes_h */
