/* A program's own topic type, declared with the generated-type engine (the
 * declaration the monitoring and logger types use) and used through its
 * typed writer and reader. Installed with zephc: a program puts the
 * package's include folder on its include path and links zeph::zephc.
 *
 * The type is written once, as a member list (GeneratedType.h lists the
 * member kinds; the fifth column is KEY for a key member, else 0):
 *
 *     #define examples_Message_MEMBERS(M)             \
 *         M(PLAIN, id, int32_t, long, KEY)            \
 *         M(PLAIN, count, uint32_t, ulong, 0)         \
 *         M(STRING, text, 63, _, 0)
 *     ZEPHC_TOPIC_TYPE(examples_Message)                  (header)
 *
 *     ZEPHC_DEFINE_KEYED_TOPIC_TYPE(examples_Message, "Message",
 *                                   ZEPHC_EXTENSIBILITY_FINAL)   (one .cpp)
 *
 * (ZEPHC_DEFINE_TOPIC_TYPE for a type without key members). That gives,
 * with C linkage:
 *   - the record examples_Message (a STRING member is a char * to a buffer
 *     of bound + 1 bytes, made by create_data or initialize) and its
 *     sequence examples_MessageSeq;
 *   - initialize, finalize and copy (examples_Message_initialize, ...);
 *   - the type plug-in record (examples_MessagePlugin_new) and the type
 *     support: examples_MessageTypeSupport_register_type(participant, name)
 *     registers it, _create_data and _delete_data make and free samples,
 *     _serialize_data_to_cdr_buffer and _deserialize_data_from_cdr_buffer
 *     give and read its serialized form (the encapsulation header first);
 *   - the typed writer and reader (zephc/DdsTypedEntities.h):
 *     examples_MessageDataWriter_write, _dispose, _unregister_instance, and
 *     examples_MessageDataReader_take, _read, _return_loan, over the
 *     participant's writers and readers (DDS_DataWriter_of(writer),
 *     DDS_DataReader_of(reader), DDS_DomainParticipant_of(participant)).
 *
 * The serialized form is the interpreter's, from the type's TypeCode
 * (named TCNAME): XCDR1 or XCDR2 as the endpoint's data representation,
 * read in either byte order; a received sample that does not fit the type
 * (a string longer than its bound, a length past the end) is refused. The
 * key hash is the big-endian key, zero padded, when the key's maximum
 * size is at most 16 bytes, else its MD5.
 *
 * Member ids are the hashed member names; the TypeCode is a top-level one.
 * Samples are made with the default allocation parameters (pointers
 * allocated, optional members absent) and freed with the default
 * deallocation ones.
 */
#ifndef zephc_TopicType_h
#define zephc_TopicType_h

#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/Sequence.h"
#include "zephc/Dds.h"
#include "zephc/DdsTopicTypePlugin.h"
#include "zephc/DdsTypePlugin.h"
#include "zephc/DdsTypedEntities.h"

/* The extensibility of a type (its XCDR2 form: none, a DHEADER, a
 * parameter list). */
#define ZEPHC_EXTENSIBILITY_FINAL ORX_CDR_TYPE_FLAG_FINAL
#define ZEPHC_EXTENSIBILITY_APPENDABLE 0u
#define ZEPHC_EXTENSIBILITY_MUTABLE ORX_CDR_TYPE_FLAG_MUTABLE

/* The record, its sequence and the declarations of its operations, type
 * support and typed writer and reader (in a header). */
#define ZEPHC_TOPIC_TYPE(T)                                                                                            \
    ORX_GENTYPE_STRUCT_RECORD_OF(T)                                                                                    \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_GENTYPE_DECLARE_OPERATIONS_OF(T)                                                                               \
    ORX_GENTYPE_DECLARE_PLUGIN_OF(T)                                                                                   \
    ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS_OF(T)                                                                          \
    ORX_GENTYPE_DECLARE_TOPIC_PLUGIN_OF(T)                                                                             \
    ORX_GENTYPE_DECLARE_KEY_HOLDER_OF(T)                                                                               \
    ORX_EXTERN_C_END                                                                                                   \
    ORX_XCDR_SEQUENCE_DECLARE(T##Seq, T)                                                                               \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_TYPED_ENTITIES_DECLARE_OF(T)                                                                                   \
    ORX_EXTERN_C_END

#ifdef __cplusplus
#include "xcdr/typeObject/SequenceTemplate.h"

/* The allocation defaults of the program's types: the DDS ones, read at
 * every call. */
#define ORX_GENTYPE_ALLOCATION_DEFAULT_ZEPHC_ DDS_TYPE_ALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_DEALLOCATION_DEFAULT_ZEPHC_ DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT

/* What a keyed and a keyless type share: the TypeCode and operations, the
 * plug-in functions and the sequence. */
#define ZEPHC_DEFINE_TOPIC_TYPE_COMMON(T, TCNAME, EXTENSIBILITY)                                                       \
    ORX_GENTYPE_DEFINE_STRUCT_OF(ZEPHC_, T, TCNAME, EXTENSIBILITY,                                                     \
                                 zeph::xcdr::detail::TYPE_HASHED_IDS | zeph::xcdr::detail::TYPE_TOP_LEVEL)             \
    ORX_GENTYPE_PLUGIN_OF(ZEPHC_, T)                                                                                   \
    ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS_OF(T)                                                                           \
    ORX_XCDR_SEQUENCE_DEFINE(T##Seq, T, RECORD)

/* In one .cpp: a type whose member list has KEY members. */
#define ZEPHC_DEFINE_KEYED_TOPIC_TYPE(T, TCNAME, EXTENSIBILITY)                                                        \
    ZEPHC_DEFINE_TOPIC_TYPE_COMMON(T, TCNAME, EXTENSIBILITY)                                                           \
    ORX_GENTYPE_KEYED_TOPIC_PLUGIN_OF(ZEPHC_, T, TCNAME, zeph::zephc::detail::printNothing)                            \
    ORX_TYPED_ENTITIES_TRAITS(T)                                                                                       \
    ORX_TYPED_WRITER_OF(T)                                                                                             \
    ORX_TYPED_READER_OF(T)

/* In one .cpp: a type without key members (one instance). Its key-holder
 * functions make and free whole samples, as a keyed type's do. */
#define ZEPHC_DEFINE_TOPIC_TYPE(T, TCNAME, EXTENSIBILITY)                                                              \
    ZEPHC_DEFINE_TOPIC_TYPE_COMMON(T, TCNAME, EXTENSIBILITY)                                                           \
    T *T##Plugin_create_key(void) noexcept { return T##PluginSupport_create_data(); }                                  \
    void T##Plugin_destroy_key(T *key) noexcept { T##PluginSupport_destroy_data(key); }                                \
    ORX_GENTYPE_TOPIC_PLUGIN_OF(ZEPHC_, T, TCNAME, zeph::zephc::detail::printNothing)                                  \
    ORX_TYPED_ENTITIES_TRAITS(T)                                                                                       \
    ORX_TYPED_WRITER_OF(T)                                                                                             \
    ORX_TYPED_READER_OF(T)
#endif /* __cplusplus */

#endif /* zephc_TopicType_h */
