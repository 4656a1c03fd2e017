/* Generating and running the type-plug-in programs of the serialization
 * interpreter: the execution context every executor takes, program
 * generation from a TypeCode, the serialize executors, program sets with the
 * XTypes compliance mask, and the entry points that write the encapsulation
 * header themselves.
 *
 * Typical use, once per type and then per sample:
 *
 *     ORXXCdrInterpreterPrograms *set =
 *         ORXXCdrInterpreterPrograms_new(typeCode, &properties, ORX_XCDR_PROGRAM_KIND_SERIALIZE);
 *     ...
 *     ORXXCdrInterpreter_serializeSampleWithEncapsulation(set, &sample, &stream,
 *                                                         ORX_CDR_ENCAPSULATION_ID_CDR2_LE);
 *     ...
 *     ORXXCdrInterpreterPrograms_delete(set);
 *
 * Programs and sets are built on one thread and only read afterwards; every
 * execution takes a context of its own.
 */
#ifndef xcdr_interpreter_TypePluginProgram_h
#define xcdr_interpreter_TypePluginProgram_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/interpreter/Interpreter.h"

/* The size that stands for unbounded or too large in every size result. */
#define ORX_XCDR_MAX_SERIALIZED_SIZE 0x7ffffbffu

/* Bits of the XTypes compliance mask. */
#define ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER 0x1u
#define ORX_XCDR_COMPLIANCE_ENUM_AS_PRIMITIVE_ELEMENT 0x2u
#define ORX_XCDR_COMPLIANCE_V1_PARAMETER_PADDING 0x4u
#define ORX_XCDR_COMPLIANCE_REPLACE_UNKNOWN_ENUMERATORS 0x10u
#define ORX_XCDR_COMPLIANCE_UNKNOWN_DISCRIMINATOR_ACTION 0x20u
#define ORX_XCDR_COMPLIANCE_UNKNOWN_DISCRIMINATOR_USE_DEFAULT 0x40u
#define ORX_XCDR_COMPLIANCE_V1_UNION_SENTINEL 0x80u
#define ORX_XCDR_COMPLIANCE_DEFAULT_DISCRIMINATOR_ANNOTATION 0x100u
#define ORX_XCDR_COMPLIANCE_KEY_MUST_UNDERSTAND 0x800u
/* Initial value of the global mask (bits 2, 3, 7 and 8). */
#define ORX_XCDR_COMPLIANCE_MASK_DEFAULT 0x18cu
/* Environment variable the global mask is loaded from. */
#define ORX_XCDR_COMPLIANCE_MASK_ENV "ZEPH_XTYPES_COMPLIANCE_MASK"

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;

/* The caller-owned execution context of every executor: zero-filled by its
 * owner, then the caller's fields set. Executors change only the fields
 * marked so and put the saved ones back before they return. */
struct ORXXCdrProgramContext {
    /* Last argument of every sample-access callback and initialize hook. */
    void *userContext;
    /* First and last arguments of the type plug-in functions. */
    void *endpointData;
    void *endpointPluginQos;
    /* Failures are logged only when set. */
    uint8_t logFailures;
    /* Set to 1 on entry by every executor; cleared when a failure comes from
     * the sample's content (null member, bound exceeded, invalid enumerator,
     * value out of range, failed callback). A failure that leaves it at 1
     * was only a lack of room (or the end of the data). */
    uint8_t roomFailureOnly;
    /* The nested program being run and its TypeCode (set by executors). */
    struct ORXXCdrProgram *program;
    const struct ORXCdrTypeCode *typeCode;
    /* Handed to the type plug-in size functions. */
    uint16_t encapsulationId;
    /* Complex members served by type plug-in functions use their key forms. */
    uint8_t keyMode;
    /* Size executors: a size saturated or the maximum is unbounded. */
    uint32_t sizeOverflow;
    /* Size executors: counting stream shared by nested calls. */
    struct ORXCdrStream *sizeStream;
    /* The program runs as the base part of a derived sample: no DHEADER and
     * no sentinel of its own (saved and restored around nested calls). */
    uint8_t inlineBase;
    /* XCDR1 member headers whose form is chosen at run time use the
     * extended form. */
    uint8_t extendedParameterHeaders;
    /* Annotation block inherited by the primitives of a nested program
     * (saved and restored); null at the top. */
    const struct ORXXCdrTypeCodeAnnotations *annotations;
    /* Minimum-size executor: chain of TypeCodes being measured. */
    void *minSizeVisited;
    /* Deserialize executors. */
    struct ORXXCdrInstructionIndex *injectedMemberIndex;
    /* Deserialize and skip executors: nesting of the sample being read (a
     * level per nested executor call). Past ORX_XCDR_MAX_DATA_DEPTH the
     * read fails as bad data instead of exhausting the stack. */
    uint32_t depth;
};

/* Deepest nesting of samples the deserialize and skip executors follow. */
#define ORX_XCDR_MAX_DATA_DEPTH 100u

/* Settings of deserialization (null counts as all fields 0). */
struct ORXXCdrDeserializeSettings {
    /* A received enumerator that is not an ordinal of its enumeration is
     * replaced by the default value instead of failing. */
    uint8_t replaceUnknownEnumerators;
    /* A union discriminator that selects no member known here:
     * ORX_XCDR_UNKNOWN_DISC_*. */
    uint8_t unknownDiscriminatorAction;
};
#define ORX_XCDR_UNKNOWN_DISC_FAIL 0u
#define ORX_XCDR_UNKNOWN_DISC_USE_DEFAULT 1u
#define ORX_XCDR_UNKNOWN_DISC_KEEP 2u

/* ---- Generation ------------------------------------------------------------ */

/* One program of one kind. list: the dependent-program list of the
 * top-level generation under way, or null at the top level (the caller then
 * owns the returned program, which owns the list). A program of the same
 * TypeCode, kind and keyOnly already in the list is returned as it stands.
 * Null after a logged failure.
 *
 * An array whose element counts multiply to 0x80000000 or more (or to 0) is
 * refused with the "too many elements" message instead of being taken as an
 * empty array. */
ORXDllExport struct ORXXCdrProgram *
ORXXCdrInterpreter_generateTypePluginProgram(const struct ORXCdrTypeCode *typeCode,
                                             struct ORXXCdrDependentProgramList *list, ORXXCdrProgramKind kind,
                                             const struct ORXXCdrProgramGenProperty *properties) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreter_generateDHeaderInstruction(struct ORXXCdrInstruction *instruction,
                                                                   ORXXCdrProgramKind kind,
                                                                   uint8_t collection) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreter_generateMemberHeaderInstruction(
    struct ORXXCdrProgram *program, struct ORXXCdrInstruction *instruction, const struct ORXCdrTypeCodeMember *member,
    const struct ORXCdrTypeCode *memberType) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreter_mergeBaseProgramMemberIdIndex(struct ORXXCdrProgram *program) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrInterpreter_reportGenerationFailure(const struct ORXCdrTypeCode *typeCode,
                                                             const struct ORXXCdrInstruction *instruction,
                                                             ORXXCdrProgramKind kind, uint32_t messageId,
                                                             const char *method, int32_t line) ORX_NOEXCEPT;

/* ---- Serialization ------------------------------------------------------------ */

/* Writes the sample at the stream's cursor (the encapsulation header is the
 * caller's). typeCode names the type in failure messages. False on any
 * failure, with the cursor where the failure left it. Alignment padding is
 * written as zeros whatever the stream's zeroOnAlign (buffers are reused:
 * no byte of an earlier sample may go out); zeroOnAlign is put back on
 * return. A plain struct's program runs in its fused, straight-line form
 * first; when that form meets anything but the plain case (no room, a null
 * string, a bound exceeded, a failing callback) the instructions run from
 * the start, so the sequence callbacks of a sample that fails may be called
 * twice. */
ORXDllExport uint8_t ORXXCdrInterpreter_fullSerializeSample(struct ORXCdrStream *stream, const void *sample,
                                                            const struct ORXCdrTypeCode *typeCode,
                                                            struct ORXXCdrProgram *program,
                                                            struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
/* The same for programs with fastPathOk set on streams that need no swap. */
ORXDllExport uint8_t ORXXCdrInterpreter_fastSerializeSample(struct ORXCdrStream *stream, const void *sample,
                                                            const struct ORXCdrTypeCode *typeCode,
                                                            struct ORXXCdrProgram *program,
                                                            struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreter_serializeString(struct ORXXCdrProgram *program, struct ORXCdrStream *stream,
                                                        const struct ORXXCdrInstruction *instruction,
                                                        const void *sample, const struct ORXCdrTypeCode *typeCode,
                                                        struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
/* Compares the value with the member's minimum and maximum annotations;
 * logs and fails when it is outside them (values printed in 64 bits). */
ORXDllExport uint8_t ORXXCdrInterpreter_checkPrimitiveRange(const void *valueAddress, uint32_t primitiveKind,
                                                            const struct ORXXCdrProgram *program,
                                                            const struct ORXCdrTypeCodeMember *member,
                                                            const struct ORXXCdrTypeCodeAnnotations *annotations,
                                                            uint8_t indirect, uint8_t forSerialization) ORX_NOEXCEPT;
/* numbers: the numbers the message adds after type and member (up to 2). */
ORXDllExport void ORXXCdrInterpreter_reportSerializeFailure(const struct ORXCdrTypeCode *typeCode,
                                                            const struct ORXXCdrInstruction *instruction,
                                                            uint32_t messageId, const uint32_t *numbers,
                                                            const char *method, int32_t line) ORX_NOEXCEPT;

/* ---- Deserialization and skipping ------------------------------------------------ */

/* Reads a sample at the stream's cursor (the encapsulation header is the
 * caller's; the stream's byte order and swap flag are set). Members are
 * written into the sample as they are read and nothing is undone on
 * failure. Data of an appendable or mutable type that ends early succeeds
 * and leaves the members not received as they were; unknown members of a
 * mutable type are skipped unless they must be understood.
 *
 * Every length and count is checked against the bytes left before
 * anything is allocated for it; a received wide string must end in a zero
 * unit; a bounded string allocated here gets a block of its bound (never
 * written past); nesting deeper than ORX_XCDR_MAX_DATA_DEPTH fails as bad
 * data. A null external member (strings and sequences included) of a
 * program without a member pointer resolver gets a zeroed block of its
 * type's size, stored in its slot; a null optional array gets one block for
 * all its elements. settings may be null (all fields 0). A plain struct's
 * program runs in its fused, straight-line form first; when that form meets
 * anything but the plain case (data that ends early or is malformed, a
 * binding that refuses a length) the instructions run from the start, so
 * setSequenceLength and the string storage may be asked twice for a sample
 * that fails or ends early. */
ORXDllExport uint8_t ORXXCdrInterpreter_fullDeserializeSample(void *sample, struct ORXCdrStream *stream,
                                                              const struct ORXCdrTypeCode *typeCode,
                                                              struct ORXXCdrProgram *program,
                                                              const struct ORXXCdrDeserializeSettings *settings,
                                                              struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
/* The same for programs with fastPathOk set on streams that need no swap. */
ORXDllExport uint8_t ORXXCdrInterpreter_fastDeserializeSample(void *sample, struct ORXCdrStream *stream,
                                                              const struct ORXCdrTypeCode *typeCode,
                                                              struct ORXXCdrProgram *program,
                                                              const struct ORXXCdrDeserializeSettings *settings,
                                                              struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
/* Reads the strings of one string instruction. A string type whose sample
 * access info has setSequenceLength gets each string's storage from it
 * (a failure flag, or no buffer where characters must be copied, fails as
 * bad data); with setSequenceElement the wide units and the terminators
 * are handed to the binding one at a time, so it may hand out no buffer
 * for a wide string or an empty one. */
ORXDllExport uint8_t ORXXCdrInterpreter_deserializeString(void *sample, struct ORXCdrStream *stream,
                                                          struct ORXXCdrProgram *program,
                                                          const struct ORXCdrTypeCode *typeCode,
                                                          const struct ORXXCdrInstruction *instruction,
                                                          struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
/* Skip operations: counts times element sizes are computed in 64 bits and
 * compared with the bytes left, never wrapped. */
ORXDllExport uint8_t ORXXCdrInterpreter_skipString(const struct ORXCdrTypeCode *typeCode, struct ORXCdrStream *stream,
                                                   const struct ORXXCdrInstruction *instruction,
                                                   struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreter_skipPrimitiveSeq(const struct ORXCdrTypeCode *typeCode,
                                                         struct ORXCdrStream *stream,
                                                         const struct ORXXCdrInstruction *instruction,
                                                         struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreter_skipComplexSeq(const struct ORXCdrTypeCode *typeCode,
                                                       struct ORXCdrStream *stream,
                                                       const struct ORXXCdrInstruction *instruction,
                                                       struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
/* Moves the cursor past one serialized sample (a skip program). Data that
 * ends early in an appendable or mutable type is success, also when one to
 * three stray bytes are left (a read refuses those); a failure is logged
 * with the skip message ("%s:%s skip error"). */
ORXDllExport uint8_t ORXXCdrInterpreter_skipSample(struct ORXCdrStream *stream, const struct ORXCdrTypeCode *typeCode,
                                                   struct ORXXCdrProgram *program,
                                                   struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
/* False exactly when the program is appendable or mutable and nothing but
 * padding to the next multiple of 4 is left in the window. */
ORXDllExport uint8_t ORXXCdrInterpreter_hasUnreadData(const struct ORXXCdrProgram *program,
                                                      const struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* A discriminator of the given kind at *at as the label index compares it
 * (swap: the bytes are in the other byte order); 0 for other kinds. */
ORXDllExport uint8_t ORXXCdrInterpreter_readDiscriminatorValue(uint32_t kind, const void *at, uint8_t swap,
                                                               int32_t *value) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreter_processUnknownDisc(void *valueRecord, void *sample,
                                                           const struct ORXXCdrProgram *program,
                                                           const struct ORXXCdrInstruction *instruction,
                                                           void *sampleAccessInfo,
                                                           const struct ORXXCdrDeserializeSettings *settings,
                                                           struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreter_validateUnionEnumDisc(void *valueRecord, void *sample,
                                                              const struct ORXXCdrProgram *program,
                                                              const struct ORXXCdrInstruction *instruction,
                                                              const struct ORXXCdrDeserializeSettings *settings,
                                                              void *sampleAccessInfo,
                                                              struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreter_setDefaultDiscriminator(void *valueRecord, void *sample,
                                                                const struct ORXXCdrProgram *program,
                                                                const struct ORXXCdrInstruction *instruction,
                                                                void *sampleAccessInfo,
                                                                struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrInterpreter_reportDeserializeFailure(const struct ORXCdrTypeCode *typeCode,
                                                              const struct ORXXCdrInstruction *instruction,
                                                              uint32_t messageId, const uint32_t *numbers,
                                                              const char *method, int32_t line) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrInterpreter_reportSkipFailure(const struct ORXCdrTypeCode *typeCode,
                                                       const struct ORXXCdrInstruction *instruction, uint32_t messageId,
                                                       const uint32_t *numbers, const char *method,
                                                       int32_t line) ORX_NOEXCEPT;

/* ---- Sizes --------------------------------------------------------------------------- */

/* Adds to *size (when given) the bytes the sample takes with a size program,
 * padding included exactly as the serializer writes it, saturating at
 * ORX_XCDR_MAX_SERIALIZED_SIZE (context->sizeOverflow set). Nested calls
 * share the context's counting stream. */
ORXDllExport uint8_t ORXXCdrInterpreter_getSerSampleSize(uint32_t *size, const void *sample,
                                                         const struct ORXCdrTypeCode *typeCode,
                                                         struct ORXXCdrProgram *program,
                                                         struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
/* Advances a counting stream past the strings of one string instruction of
 * a size program (a string member, an array of strings, or elementCount
 * sequences of strings), each string counted as the serializer writes it.
 * A string type whose sample access info has getSequenceBuffer gives its
 * count and characters through it (one at a time in element-access
 * layouts). False, logged, for a string or sequence beyond its bound, a
 * null sequence buffer with elements, or a null external slot. */
ORXDllExport uint8_t ORXXCdrInterpreter_skipStringFromSample(struct ORXCdrStream *stream,
                                                             const struct ORXXCdrProgram *program,
                                                             const struct ORXXCdrInstruction *instruction,
                                                             const void *sample, const struct ORXCdrTypeCode *typeCode,
                                                             void *userContext) ORX_NOEXCEPT;
/* The largest and the smallest serialized size of the type of a
 * maximum-size or minimum-size program: every string and bounded sequence
 * at its bound (empty), every optional member present (absent), the
 * largest (smallest) union branch, padding counted as the serializer writes
 * it; XCDR1 member headers in the extended form for the maximum, in the
 * context's form for the minimum. A union without a default member may
 * select none, which counts as its smallest branch. Added to *size (when
 * given); a program whose sizes were computed at generation assigns its
 * cached size. Unbounded, recursive or too large: ORX_XCDR_MAX_SERIALIZED_SIZE
 * with context->sizeOverflow set (cleared on entry by the outermost call),
 * which is success. False only for a malformed program. */
ORXDllExport uint8_t ORXXCdrInterpreter_getSerSampleMaxSize(uint32_t *size, const struct ORXCdrTypeCode *typeCode,
                                                            struct ORXXCdrProgram *program,
                                                            struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreter_getSerSampleMinSize(uint32_t *size, const struct ORXCdrTypeCode *typeCode,
                                                            struct ORXXCdrProgram *program,
                                                            struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;

/* ---- Program sets --------------------------------------------------------------- */

ORXDllExport struct ORXXCdrInterpreterPrograms *
ORXXCdrInterpreterPrograms_new(const struct ORXCdrTypeCode *typeCode,
                               const struct ORXXCdrInterpreterProgramsGenProperty *properties,
                               uint32_t kinds) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreterPrograms_initialize(
    struct ORXXCdrInterpreterPrograms *self, const struct ORXCdrTypeCode *typeCode,
    const struct ORXXCdrInterpreterProgramsGenProperty *properties, uint32_t kinds) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreterPrograms_initializeFromPrograms(struct ORXXCdrInterpreterPrograms *self,
                                                                       const struct ORXCdrTypeCode *typeCode,
                                                                       struct ORXXCdrInterpreterPrograms *other,
                                                                       uint32_t kinds) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreterPrograms_initializeWithParams(
    struct ORXXCdrInterpreterPrograms *self, const struct ORXCdrTypeCode *typeCode,
    struct ORXXCdrInterpreterPrograms *owner, const struct ORXCdrTypeCode *ownerTypeCode,
    const struct ORXXCdrInterpreterProgramsGenProperty *properties, uint32_t kinds) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreterPrograms_assertPrograms(struct ORXXCdrInterpreterPrograms *self,
                                                               uint32_t kinds) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreterPrograms_generateTopLevelPrograms(
    struct ORXXCdrInterpreterPrograms *owner, uint32_t kinds, const struct ORXCdrTypeCode *typeCode) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreterPrograms_generate(struct ORXXCdrInterpreterPrograms *owner, uint32_t kinds,
                                                         const struct ORXCdrTypeCode *typeCode) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreterPrograms_generateFromTopLevelPrograms(struct ORXXCdrInterpreterPrograms *self,
                                                                             uint32_t kinds) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrInterpreterPrograms_finalize(struct ORXXCdrInterpreterPrograms *self) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrInterpreterPrograms_delete(struct ORXXCdrInterpreterPrograms *self) ORX_NOEXCEPT;
ORXDllExport int
ORXXCdrInterpreterProgramsGenProperty_compare(const struct ORXXCdrInterpreterProgramsGenProperty *left,
                                              const struct ORXXCdrInterpreterProgramsGenProperty *right) ORX_NOEXCEPT;

/* The serialize program of a set for an encapsulation id (full sample), or
 * null. */
ORXDllExport struct ORXXCdrProgram *
ORXXCdrInterpreterPrograms_getSerializeProgram(const struct ORXXCdrInterpreterPrograms *self,
                                               uint16_t encapsulationId) ORX_NOEXCEPT;

/* The global compliance mask from the environment variable
 * ORX_XCDR_COMPLIANCE_MASK_ENV: unset keeps the mask (success); a value that
 * is not wholly an unsigned 32-bit number (decimal, 0x hexadecimal, 0
 * octal) fails and keeps the mask. */
ORXDllExport uint8_t ORXXCdrInterpreter_loadGlobalXTypeComplianceMask(void) ORX_NOEXCEPT;
/* Whether the mask a type's generated code was built with agrees with the
 * global mask on the default-discriminator bit; logs when it does not. */
ORXDllExport uint8_t ORXXCdrXTypesComplianceMask_verifyGeneratedXTypesMask(uint32_t mask) ORX_NOEXCEPT;

/* ---- Entry points with the encapsulation header ----------------------------------- */

/* Writes the 4-byte header (the selected program's own id, which follows
 * the type's extensibility, and options 0) and the sample. On failure
 * *roomFailureOnlyOut (when given) tells a too-small buffer (1) from an
 * invalid sample (0). */
ORXDllExport uint8_t ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(
    const struct ORXXCdrInterpreterPrograms *programs, const void *sample, struct ORXCdrStream *stream,
    uint16_t encapsulationId, uint8_t *roomFailureOnlyOut) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInterpreter_serializeSampleWithEncapsulation(
    const struct ORXXCdrInterpreterPrograms *programs, const void *sample, struct ORXCdrStream *stream,
    uint16_t encapsulationId) ORX_NOEXCEPT;
/* Writes the 4-byte header (the program's own id, options 0) and the
 * sample by program, already selected for encapsulationId, as the entry
 * points above write them (the program's top run: its fused form when it
 * takes the sample), and otherwise by the ordinary executors with context
 * (its roomFailureOnly then theirs; the fused form leaves it alone).
 * Alignment inside the sample counts from the stream's alignment origin.
 * The type plug-in's serialize writes a sample with its header through
 * this. */
ORXDllExport uint8_t ORXXCdrInterpreter_serializeProgramWithEncapsulation(
    struct ORXXCdrProgram *program, const void *sample, struct ORXCdrStream *stream, uint16_t encapsulationId,
    struct ORXXCdrProgramContext *context) ORX_NOEXCEPT;
/* Serializes into buffer (*length bytes, read and not updated). Alignment
 * inside the sample counts from the first byte after the 4-byte header, as
 * every CDR reader counts it (not from the header itself, which would put
 * XCDR1 8-byte values 4 bytes off). A null buffer stores into *length the
 * bytes the sample needs with its header (the set needs its serialized-size
 * programs) and serializes nothing. */
ORXDllExport uint8_t ORXXCdrInterpreter_serializeSampleToCdrBuffer(char *buffer, uint32_t *length,
                                                                   const struct ORXXCdrInterpreterPrograms *programs,
                                                                   const void *sample,
                                                                   uint16_t encapsulationId) ORX_NOEXCEPT;

/* The bytes the sample needs with its 4-byte header for that id. */
ORXDllExport uint8_t ORXXCdrInterpreter_getSerSampleSizeWithEncapsulation(
    uint32_t *size, const void *sample, const struct ORXXCdrInterpreterPrograms *programs,
    uint16_t encapsulationId) ORX_NOEXCEPT;
/* The largest size of a sample of the set's type with its 4-byte header
 * for that id (ORX_XCDR_MAX_SERIALIZED_SIZE, without the header added, when
 * unbounded). False, logged, when the set has no maximum-size program for
 * the id's version. An XCDR1 serialization takes the short form for the
 * member headers whose form follows the type's size exactly when this is
 * at most 0xFFFF (the extended form when the set cannot tell). */
ORXDllExport uint8_t ORXXCdrInterpreter_getSerSampleMaxSizeWithEncapsulation(
    uint32_t *size, const struct ORXXCdrInterpreterPrograms *programs, uint16_t encapsulationId) ORX_NOEXCEPT;

/* Reads the 4-byte header (id and options into the stream, byte order and
 * swap flag from the id) and the sample with the set's deserialize program
 * for the id. The alignment origin stays where the caller put it. */
ORXDllExport uint8_t ORXXCdrInterpreter_deserializeSampleWithEncapsulation(
    const struct ORXXCdrInterpreterPrograms *programs, void *sample, struct ORXCdrStream *stream,
    const struct ORXXCdrDeserializeSettings *settings) ORX_NOEXCEPT;
/* The same over length bytes of buffer, with the settings of the global
 * compliance mask; alignment counts from the first byte after the header,
 * as ORXXCdrInterpreter_serializeSampleToCdrBuffer writes it. */
ORXDllExport uint8_t ORXXCdrInterpreter_deserializeFromCdrBuffer(const struct ORXXCdrInterpreterPrograms *programs,
                                                                 void *sample, const char *buffer,
                                                                 uint32_t length) ORX_NOEXCEPT;
/* The deserialize program of a set for an encapsulation id, or null. */
ORXDllExport struct ORXXCdrProgram *
ORXXCdrInterpreterPrograms_getDeserializeProgram(const struct ORXXCdrInterpreterPrograms *self,
                                                 uint16_t encapsulationId) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xcdr_interpreter_TypePluginProgram_h */
