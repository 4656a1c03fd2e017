/* Programs of the serialization interpreter: the instruction, program,
 * instruction-index and dependent-program-list records, the generation
 * properties, the layout of a program set, the type plug-in info that a
 * type's binding hangs on its TypeCode, the global unbounded size and the
 * program printer.
 *
 * A program is a flat array of fixed-size instructions generated once from a
 * TypeCode and read-only afterwards, so any number of threads may execute
 * one program at the same time.
 */
#ifndef xcdr_interpreter_Interpreter_h
#define xcdr_interpreter_Interpreter_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct ORXXCdrProgram;
struct ORXXCdrSkipList;
struct ORXXCdrFusedProgram;
struct ORXXCdrDeserializeSettings;

struct ORXXCdrProgramContext;

/* The runs of a sample at the top of the entry points with the
 * encapsulation header, once the program is chosen (see
 * ORXXCdrProgram.topWrite and topRead): the verdict and the stream's state
 * of the entry point. A write's context is the one the ordinary executor
 * runs with when the fused form declines (its roomFailureOnly then the
 * executor's), or null for the entry points' own, of an XCDR2 sample. Writing starts at the header; reading after it, the
 * stream's encapsulation id set from it and its cursor, there, given as
 * body too (the run starts from the entry point's register rather than
 * reloading the cursor just stored). */
typedef uint8_t (*ORXXCdrProgramTopWrite)(struct ORXXCdrProgram *program, const void *sample,
                                          struct ORXCdrStream *stream, uint16_t encapsulationId,
                                          struct ORXXCdrProgramContext *context,
                                          uint8_t *roomFailureOnlyOut) ORX_NOEXCEPT;
typedef uint8_t (*ORXXCdrProgramTopRead)(struct ORXXCdrProgram *program, void *sample, struct ORXCdrStream *stream,
                                         const struct ORXXCdrDeserializeSettings *settings, char *body) ORX_NOEXCEPT;

/* ---- Program kinds (one bit each; a set of kinds is their OR) ----------- */

typedef uint32_t ORXXCdrProgramKind;
#define ORX_XCDR_PROGRAM_KIND_SERIALIZE 1u
#define ORX_XCDR_PROGRAM_KIND_DESERIALIZE 2u
#define ORX_XCDR_PROGRAM_KIND_SKIP 4u
#define ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE 8u
#define ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE 16u
#define ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE 32u
#define ORX_XCDR_PROGRAM_KIND_SER_SAMPLE_TO_KEY 64u
#define ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE 128u
#define ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE 256u

/* ---- Opcodes: low three bits the action, the rest the instruction kind -- */

#define ORX_XCDR_OP_ACTION_MASK 0x07u
#define ORX_XCDR_OP_ACTION_SER 0u
#define ORX_XCDR_OP_ACTION_DESER 1u
#define ORX_XCDR_OP_ACTION_SKIP 2u
#define ORX_XCDR_OP_ACTION_INITIALIZE 3u
#define ORX_XCDR_OP_ACTION_ALLOCATED 4u

#define ORX_XCDR_OP_KIND_MASK 0xf8u
#define ORX_XCDR_OP_KIND_COMPLEX 8u
#define ORX_XCDR_OP_KIND_WSTRING 16u
#define ORX_XCDR_OP_KIND_DHEADER 24u
#define ORX_XCDR_OP_KIND_STRING 32u
#define ORX_XCDR_OP_KIND_MEMBER_HEADER 40u
#define ORX_XCDR_OP_KIND_SENTINEL 48u
#define ORX_XCDR_OP_KIND_PRIMITIVE 64u
#define ORX_XCDR_OP_KIND_COLLECTION_DHEADER 72u
#define ORX_XCDR_OP_KIND_ARRAY 88u
/* Added to a member kind: the sequence form of that kind. */
#define ORX_XCDR_OP_KIND_SEQ 128u
#define ORX_XCDR_OP_KIND_COMPLEX_SEQ 136u
#define ORX_XCDR_OP_KIND_WSTRING_SEQ 144u
#define ORX_XCDR_OP_KIND_STRING_SEQ 160u
#define ORX_XCDR_OP_KIND_PRIMITIVE_SEQ 192u

#define ORX_XCDR_OP_SER_COMPLEX 8u
#define ORX_XCDR_OP_DESER_COMPLEX 9u
#define ORX_XCDR_OP_SKIP_COMPLEX 10u
#define ORX_XCDR_OP_INITIALIZE_COMPLEX 11u
#define ORX_XCDR_OP_ALLOCATED_COMPLEX 12u
#define ORX_XCDR_OP_SER_WSTRING 16u
#define ORX_XCDR_OP_DESER_WSTRING 17u
#define ORX_XCDR_OP_SKIP_WSTRING 18u
#define ORX_XCDR_OP_INITIALIZE_WSTRING 19u
#define ORX_XCDR_OP_ALLOCATED_WSTRING 20u
#define ORX_XCDR_OP_SER_DHEADER 24u
#define ORX_XCDR_OP_DESER_DHEADER 25u
#define ORX_XCDR_OP_SKIP_DHEADER 26u
#define ORX_XCDR_OP_SER_STRING 32u
#define ORX_XCDR_OP_DESER_STRING 33u
#define ORX_XCDR_OP_SKIP_STRING 34u
#define ORX_XCDR_OP_INITIALIZE_STRING 35u
#define ORX_XCDR_OP_ALLOCATED_STRING 36u
#define ORX_XCDR_OP_SER_MEMBER_HEADER 40u
#define ORX_XCDR_OP_DESER_MEMBER_HEADER 41u
#define ORX_XCDR_OP_SKIP_MEMBER_HEADER 42u
#define ORX_XCDR_OP_SER_SENTINEL_HEADER 48u
#define ORX_XCDR_OP_SKIP_SENTINEL_HEADER 50u
#define ORX_XCDR_OP_SER_PRIMITIVE 64u
#define ORX_XCDR_OP_DESER_PRIMITIVE 65u
#define ORX_XCDR_OP_SKIP_PRIMITIVE 66u
#define ORX_XCDR_OP_INITIALIZE_PRIMITIVE 67u
#define ORX_XCDR_OP_ALLOCATED_PRIMITIVE 68u
#define ORX_XCDR_OP_SER_COLLECTION_DHEADER 72u
#define ORX_XCDR_OP_DESER_COLLECTION_DHEADER 73u
#define ORX_XCDR_OP_SKIP_COLLECTION_DHEADER 74u
#define ORX_XCDR_OP_INITIALIZE_ARRAY 91u
#define ORX_XCDR_OP_ALLOCATED_ARRAY 92u
#define ORX_XCDR_OP_INITIALIZE_SEQ 131u
#define ORX_XCDR_OP_ALLOCATED_SEQ 132u
#define ORX_XCDR_OP_SER_COMPLEX_SEQ 136u
#define ORX_XCDR_OP_DESER_COMPLEX_SEQ 137u
#define ORX_XCDR_OP_SKIP_COMPLEX_SEQ 138u
#define ORX_XCDR_OP_INITIALIZE_COMPLEX_SEQ 139u
#define ORX_XCDR_OP_ALLOCATED_COMPLEX_SEQ 140u
#define ORX_XCDR_OP_SER_WSTRING_SEQ 144u
#define ORX_XCDR_OP_DESER_WSTRING_SEQ 145u
#define ORX_XCDR_OP_SKIP_WSTRING_SEQ 146u
#define ORX_XCDR_OP_INITIALIZE_WSTRING_SEQ 147u
#define ORX_XCDR_OP_ALLOCATED_WSTRING_SEQ 148u
#define ORX_XCDR_OP_SER_STRING_SEQ 160u
#define ORX_XCDR_OP_DESER_STRING_SEQ 161u
#define ORX_XCDR_OP_SKIP_STRING_SEQ 162u
#define ORX_XCDR_OP_INITIALIZE_STRING_SEQ 163u
#define ORX_XCDR_OP_ALLOCATED_STRING_SEQ 164u
#define ORX_XCDR_OP_SER_PRIMITIVE_SEQ 192u
#define ORX_XCDR_OP_DESER_PRIMITIVE_SEQ 193u
#define ORX_XCDR_OP_SKIP_PRIMITIVE_SEQ 194u
#define ORX_XCDR_OP_INITIALIZE_PRIMITIVE_SEQ 195u
#define ORX_XCDR_OP_ALLOCATED_PRIMITIVE_SEQ 196u

/* accessKind of an instruction. */
#define ORX_XCDR_ACCESS_KIND_INLINE 0u
#define ORX_XCDR_ACCESS_KIND_OPTIONAL 1u
#define ORX_XCDR_ACCESS_KIND_EXTERNAL 2u

/* v1HeaderForm of a member-header instruction. */
#define ORX_XCDR_V1_HEADER_FORM_SHORT 0u
#define ORX_XCDR_V1_HEADER_FORM_EXTENDED 1u
#define ORX_XCDR_V1_HEADER_FORM_BY_SIZE 2u

/* "Not found" of instruction indexes and nextMemberInstruction. */
#define ORX_XCDR_INSTRUCTION_INDEX_NONE 0xffffffffu
/* The TypeCode count above which a dependent-program list is a skip list. */
#define ORX_XCDR_DEPENDENT_PROGRAM_INLINE_LIMIT 512u
/* Initial value of the global unbounded size. */
#define ORX_XCDR_UNBOUNDED_SIZE_DEFAULT 0x7fffffffu
/* Entry counts at or above this count as an allocation failure. */
#define ORX_XCDR_INSTRUCTION_INDEX_MAX_ENTRIES 0x8000000u

/* ---- Records the sequence callbacks exchange ---------------------------- */

/* Result of getSequenceBuffer: the element buffer of a sequence the binding
 * holds in a container of its own, or one element's value when the binding
 * has setSequenceElement. */
struct ORXXCdrSequenceBufferResult {
    uint8_t isNull;
    uint8_t elementsArePointers;
    union {
        void *buffer;
        uint8_t value[16];
        uint64_t alignAs[2];
    } data;
};

/* Value handed to setSequenceElement. */
struct ORXXCdrSequenceElementValue {
    uint8_t flag;
    union {
        uint8_t bytes[16];
        uint64_t alignAs[2];
    } value;
};

/* Discriminator pair handed to initializeHook. */
struct ORXXCdrDiscriminatorPair {
    int32_t previousValue;
    int32_t newValue;
};

/* ---- Type plug-in info -------------------------------------------------- */

typedef int32_t (*ORXXCdrTypePluginInfo_SerializeFunc)(void *endpointData, const void *sample,
                                                       struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                       uint16_t encapsulationId, int32_t serializeSample,
                                                       void *endpointPluginQos);
typedef int32_t (*ORXXCdrTypePluginInfo_DeserializeFunc)(void *endpointData, void *sample, struct ORXCdrStream *stream,
                                                         int32_t deserializeEncapsulation, int32_t deserializeSample,
                                                         void *endpointPluginQos);
typedef int32_t (*ORXXCdrTypePluginInfo_SkipFunc)(void *endpointData, struct ORXCdrStream *stream,
                                                  int32_t skipEncapsulation, int32_t skipSample,
                                                  void *endpointPluginQos);
typedef uint32_t (*ORXXCdrTypePluginInfo_GetSerializedSampleSizeFunc)(void *endpointData, int32_t includeEncapsulation,
                                                                      uint16_t encapsulationId,
                                                                      uint32_t currentAlignment, const void *sample);
typedef uint32_t (*ORXXCdrTypePluginInfo_GetSerializedMaxSizeFunc)(void *endpointData, int32_t *overflow,
                                                                   int32_t includeEncapsulation,
                                                                   uint16_t encapsulationId, uint32_t currentAlignment);
typedef uint32_t (*ORXXCdrTypePluginInfo_GetSerializedMinSizeFunc)(void *endpointData, int32_t includeEncapsulation,
                                                                   uint16_t encapsulationId, uint32_t currentAlignment);
typedef int32_t (*ORXXCdrTypePluginInfo_InitializeExFunc)(void *sample, int32_t allocatePointers,
                                                          int32_t allocateMemory);
typedef int32_t (*ORXXCdrTypePluginInfo_InitializeHookFunc)(void *sample, const struct ORXCdrTypeCode *typeCode,
                                                            const struct ORXXCdrDiscriminatorPair *discriminators,
                                                            void *userContext, void *hookData);
typedef int32_t (*ORXXCdrTypePluginInfo_FinalizeWithReturnFunc)(void *sample);

/* Filled by the type's binding, in this order. Generated types fill
 * initializeEx and finalizeWithReturn only. */
struct ORXXCdrTypePluginInfo {
    ORXXCdrTypePluginInfo_SerializeFunc serialize;
    ORXXCdrTypePluginInfo_SerializeFunc serializeKey;
    ORXXCdrTypePluginInfo_DeserializeFunc deserialize;
    ORXXCdrTypePluginInfo_DeserializeFunc deserializeKey;
    ORXXCdrTypePluginInfo_SkipFunc skip;
    ORXXCdrTypePluginInfo_GetSerializedSampleSizeFunc getSerializedSampleSize;
    ORXXCdrTypePluginInfo_GetSerializedMaxSizeFunc getSerializedSampleMaxSize;
    ORXXCdrTypePluginInfo_GetSerializedMaxSizeFunc getSerializedKeyMaxSize;
    ORXXCdrTypePluginInfo_GetSerializedMinSizeFunc getSerializedSampleMinSize;
    /* Not called by the interpreter. */
    void *reserved1;
    ORXXCdrTypePluginInfo_InitializeExFunc initializeEx;
    ORXXCdrTypePluginInfo_InitializeHookFunc initializeHook;
    ORXXCdrTypePluginInfo_FinalizeWithReturnFunc finalizeWithReturn;
    /* Not called by the interpreter. */
    void *reserved2;
    /* Handed to initializeHook. */
    void *initializeHookData;
};

/* ---- Instructions -------------------------------------------------------- */

/* Returns the storage of an external member. */
typedef void *(*ORXXCdrMemberPointerResolver)(void *slot, const struct ORXCdrTypeCode *typeCode,
                                              const struct ORXCdrTypeCodeMember *member);

struct ORXXCdrStringInstructionPart {
    /* Characters including the terminator: bound + 1, 0x7fffffff unbounded. */
    uint32_t charMaxCount;
    uint32_t charAlignment;
    uint8_t charSize;
};

struct ORXXCdrPrimitiveInstructionPart {
    /* Set for enumerations whose values are checked. */
    const struct ORXCdrTypeCode *enumType;
    uint32_t byteCount;
    uint32_t primitiveKind;
    uint32_t primitiveAlignment;
    uint8_t rangeCheck;
    uint8_t mustAlign;
    uint8_t primitiveSize;
    uint8_t origPrimitiveSize;
};

struct ORXXCdrComplexInstructionPart {
    /* Null when the nested program is used. */
    const struct ORXXCdrTypePluginInfo *typePluginInfo;
    struct ORXXCdrProgram *program;
    uint8_t baseMember;
};

struct ORXXCdrMemberHeaderInstructionPart {
    uint8_t v1HeaderForm;
    uint8_t lengthCode;
    uint8_t memberMayGrow;
};

/* Complex, array and sequence instructions of sample programs. */
struct ORXXCdrSampleInstructionPart {
    struct ORXXCdrProgram *sampleProgram;
    /* Set when the owner is an array: one element size per sample address
     * modulo 4. */
    uint32_t elementSizes[4];
    /* Bytes to allocate when the array is an optional member. */
    uint32_t optionalArraySize;
};

struct ORXXCdrInstruction {
    uint8_t opcode;
    /* Innermost element type for arrays; the sequence type for sequences. */
    const struct ORXCdrTypeCode *memberType;
    const struct ORXCdrTypeCode *elementType;
    /* Null for a discriminator, a base type or a type wrapped as a member. */
    const struct ORXCdrTypeCodeMember *member;
    uint32_t elementCount;
    /* By sample address modulo 4; entry 0 unless alignment sensitive. */
    uint32_t memberOffsets[4];
    uint32_t skipOnDeserialize;
    uint8_t accessKind;
    uint8_t viaSequenceCallbacks;
    uint8_t collectionHeader;
    union {
        struct ORXXCdrStringInstructionPart string;
        struct ORXXCdrPrimitiveInstructionPart primitive;
        struct ORXXCdrComplexInstructionPart complex;
        struct ORXXCdrMemberHeaderInstructionPart memberHeader;
        struct ORXXCdrSampleInstructionPart sample;
    } u;
};

/* ---- Instruction index ---------------------------------------------------- */

struct ORXXCdrInstructionIndexEntry {
    /* Member id (unsigned) or union label (signed). */
    union {
        uint32_t memberId;
        int32_t label;
    } key;
    uint32_t instructionIndex;
    /* The type that declares the member. */
    const struct ORXCdrTypeCode *declaringType;
};

struct ORXXCdrInstructionIndex {
    struct ORXXCdrProgram *program;
    uint32_t count;
    /* Null when count is 0. */
    struct ORXXCdrInstructionIndexEntry *entries;
    /* Instruction of a union's default member, or ORX_XCDR_INSTRUCTION_INDEX_NONE. */
    uint32_t defaultIndex;
};

/* ---- Dependent-program list ----------------------------------------------- */

struct ORXXCdrInlineList {
    struct ORXXCdrProgram *first;
    struct ORXXCdrProgram *last;
};

/* Exactly one of the two lists is set. */
struct ORXXCdrDependentProgramList {
    struct ORXXCdrInlineList *inlineList;
    struct ORXXCdrSkipList *skipList;
};

/* ---- Program ---------------------------------------------------------------- */

/* A step of a leaf program's top write or read, as that run reads it
 * (see ORXXCdrProgramTopLeaf): the fields of the fused step of the same
 * names. */
struct ORXXCdrTopLeafStep {
    /* String or sequence: its slot in the sample. */
    uint32_t offset;
    /* String: characters with the terminator at most; sequence: elements
     * at most. */
    uint32_t bound;
    /* Run and string: where the run starts in the sample, its bytes and
     * the alignment of its first byte. */
    uint32_t runOffset;
    uint32_t bytes;
    uint8_t alignment;
    /* Sequence: bytes of one element and their wire alignment. */
    uint8_t elementSize;
    uint8_t elementAlignment;
    /* Deserialize sequence: its length is set exactly. Deserialize
     * string: read into the block its slot points to, when not null. */
    uint8_t exact;
    uint8_t slotHoldsStorage;
    /* Sequence: its declared record's layout. */
    struct ORXXCdrSequenceRecordLayout record;
};

/* What a leaf program's top write or read of one step and the sequence
 * after it reads: the fused form's largest sample, header word and id
 * (writing), and the two steps (the second unused when the first ends
 * the sample). */
struct ORXXCdrProgramTopLeaf {
    uint64_t largestTop;
    uint32_t headerWord;
    uint16_t encapsulationId;
    struct ORXXCdrTopLeafStep steps[2];
};

struct ORXXCdrProgram {
    struct ORXXCdrProgram *prev;
    struct ORXXCdrProgram *next;
    const struct ORXCdrTypeCode *typeCode;
    struct ORXXCdrDependentProgramList *dependentPrograms;
    struct ORXXCdrInstruction *instructions;
    struct ORXXCdrInstructionIndex *memberIdIndex;
    struct ORXXCdrInstructionIndex *labelIndex;
    ORXXCdrMemberPointerResolver memberPointerResolver;
    ORXXCdrProgramKind kind;
    uint32_t discriminatorKind;
    int32_t defaultDiscriminator;
    uint32_t unboundedSize;
    uint32_t complianceMask;
    uint32_t extensibility;
    uint16_t encapsulationId;
    uint32_t discriminatorIndex;
    uint32_t firstAlignment;
    uint32_t instructionCount;
    uint32_t cachedSize;
    uint16_t pointerStride;
    uint8_t keyOnly;
    uint8_t alignmentSensitive;
    uint8_t fastPathOk;
    uint8_t baseSentinel;
    uint8_t sentinelOption;
    uint8_t xcdr2;
    uint8_t hasBaseType;
    uint8_t unbounded;
    uint8_t hasOptionalMembers;
    uint8_t ownsDependentPrograms;
    /* Union sample programs (SampleProgram.h): the instruction of the
     * union's default member, and a discriminator value that selects it;
     * ORX_XCDR_INSTRUCTION_INDEX_NONE when there is none. */
    uint32_t defaultMemberInstruction;
    uint32_t defaultMemberDiscriminator;
    /* The straight-line form of a serialize or deserialize program of a
     * plain struct, run instead of the instructions when the sample and the
     * stream allow; null when the program has none. Owned by the program. */
    struct ORXXCdrFusedProgram *fused;
    /* The top runs the entry points with the encapsulation header hand
     * this program to, chosen with fused (its form's runs, which fall back
     * on the ordinary executors themselves). topWrite is never null: a
     * program without a fused form has the ordinary run, set when the
     * program is made, so that the entry points call it untested; topRead
     * null is the ordinary run. A
     * read's is set only for a type without a plug-in when the program is
     * built, as the plug-in's initialization comes first. */
    ORXXCdrProgramTopWrite topWrite;
    ORXXCdrProgramTopRead topRead;
    /* A leaf program's top write or read of one step and the sequence
     * after it (FusedProgramWrite.cpp, FusedProgramRead.cpp): copies of what it reads of the fused
     * form and of those two steps, so that every value the bytes after
     * the string wait on is one load from the program rather than two or
     * three (through fused and its steps); zero-filled for other
     * programs. */
    struct ORXXCdrProgramTopLeaf topLeaf;
};

/* ---- Generation properties ------------------------------------------------- */

/* What a caller stores in a program set. */
struct ORXXCdrInterpreterProgramsGenProperty {
    uint8_t wantXcdr1;
    uint8_t wantXcdr2;
    uint8_t wantLittleEndian;
    uint8_t wantBigEndian;
    uint8_t wantFullSample;
    /* Also gates the key-hash programs. */
    uint8_t wantKeyOnly;
    uint8_t resolveAliases;
    uint8_t enumsAsPrimitives;
    uint8_t flattenPlainTypes;
    uint8_t flattenInSequences;
    uint8_t generateFlattenedPrograms;
    uint8_t sentinelOption;
    uint8_t baseSentinel;
    uint16_t pointerStride;
    ORXXCdrMemberPointerResolver memberPointerResolver;
    /* ORX_XCDR_UNBOUNDED_SIZE_DEFAULT: take the global unbounded size. */
    uint32_t unboundedSize;
    /* 0: take the global compliance mask. */
    uint32_t complianceMask;
};

/* What the generation of one program receives. */
struct ORXXCdrProgramGenProperty {
    uint8_t littleEndian;
    uint8_t xcdr2;
    uint8_t keyOnly;
    /* Members in member-id order and no DHEADER: the key-hash programs. */
    uint8_t keyHashOrder;
    uint8_t resolveAliases;
    uint8_t enumsAsPrimitives;
    uint8_t flattenPlainTypes;
    uint8_t flattenInSequences;
    uint8_t generateFlattenedPrograms;
    uint8_t sentinelOption;
    uint8_t baseSentinel;
    uint16_t pointerStride;
    ORXXCdrMemberPointerResolver memberPointerResolver;
    uint32_t unboundedSize;
    uint32_t complianceMask;
};

/* ---- Program set layout -------------------------------------------------------- */

struct ORXXCdrInterpreterPrograms {
    const struct ORXCdrTypeCode *ownerTypeCode;
    const struct ORXCdrTypeCode *typeCode;
    struct ORXXCdrInterpreterProgramsGenProperty properties;
    uint32_t complianceMask;
    uint32_t kindsGenerated;
    struct ORXXCdrInterpreterPrograms *owner;
    /* Indexed by 4 x littleEndian + 2 x xcdr2 + keyOnly. */
    struct ORXXCdrProgram *serialize[8];
    struct ORXXCdrProgram *deserialize[8];
    struct ORXXCdrProgram *skip[8];
    /* Indexed by 2 x xcdr2 + keyOnly. */
    struct ORXXCdrProgram *getSerializedSize[4];
    struct ORXXCdrProgram *getMaxSerializedSize[4];
    struct ORXXCdrProgram *getMinSerializedSize[4];
    /* Indexed by 2 x littleEndian + xcdr2. */
    struct ORXXCdrProgram *sampleToKey[4];
    struct ORXXCdrProgram *keyHashSerialize;
    struct ORXXCdrProgram *keyHashMaxSize;
    struct ORXXCdrProgram *initializeSample;
    struct ORXXCdrProgram *allocatedMembersSample;
};

/* ---- Functions ---------------------------------------------------------------- */

ORXDllExport void ORXXCdrInterpreter_setUnboundedSize(uint32_t size) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXXCdrInterpreter_getUnboundedSize(void) ORX_NOEXCEPT;

/* dependentPrograms: address of the list pointer of the generation under
 * way; null at the top level, where the new list is stored through it. */
ORXDllExport struct ORXXCdrProgram *
ORXXCdrInterpreter_newProgram(const struct ORXCdrTypeCode *typeCode,
                              struct ORXXCdrDependentProgramList **dependentPrograms, ORXXCdrProgramKind kind,
                              const struct ORXXCdrProgramGenProperty *properties) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrInterpreter_deleteProgram(struct ORXXCdrProgram *program) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrProgram_releaseInstructions(struct ORXXCdrProgram *program) ORX_NOEXCEPT;
/* Orders programs by TypeCode address, then kind, then keyOnly. */
ORXDllExport int ORXXCdrProgram_compare(const void *program, const void *key) ORX_NOEXCEPT;

ORXDllExport struct ORXXCdrDependentProgramList *
ORXXCdrDependentProgramList_new(uint32_t reachableTypeCount) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrDependentProgramList_delete(struct ORXXCdrDependentProgramList *list) ORX_NOEXCEPT;
ORXDllExport struct ORXXCdrProgram *ORXXCdrDependentProgramList_findProgram(struct ORXXCdrDependentProgramList *list,
                                                                            const struct ORXCdrTypeCode *typeCode,
                                                                            ORXXCdrProgramKind kind) ORX_NOEXCEPT;

ORXDllExport struct ORXXCdrInstructionIndex *ORXXCdrInstructionIndex_new(struct ORXXCdrProgram *program,
                                                                         uint8_t forLabels) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrInstructionIndex_resize(struct ORXXCdrInstructionIndex *index, uint32_t count) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrInstructionIndex_delete(struct ORXXCdrInstructionIndex *index) ORX_NOEXCEPT;

ORXDllExport uint32_t ORXXCdrProgram_nextMemberInstruction(const struct ORXXCdrProgram *program,
                                                           uint32_t index) ORX_NOEXCEPT;

ORXDllExport void ORXXCdrProgram_print(const struct ORXXCdrProgram *program, const char *name) ORX_NOEXCEPT;
ORXDllExport const char *ORXXCdrInstruction_getOpcodeName(const struct ORXXCdrInstruction *instruction) ORX_NOEXCEPT;
ORXDllExport const char *ORXXCdrProgramKind_toString(ORXXCdrProgramKind kind) ORX_NOEXCEPT;

/* Fills the instruction's u.sample.elementSizes: the size of one element by
 * sample address modulo 4. */
ORXDllExport void ORXXCdrInterpreter_setArrayElementSizes(struct ORXXCdrInstruction *instruction,
                                                          const struct ORXCdrTypeCode *arrayType,
                                                          const struct ORXCdrTypeCode *elementType,
                                                          uint8_t alignmentSensitive,
                                                          uint32_t pointerSize) ORX_NOEXCEPT;

/* The global XTypes compliance mask that programs take when their
 * properties carry 0 (initially 0x18c). Loading it from the environment
 * belongs to the program sets. */
ORXDllExport uint32_t ORXXCdrInterpreter_getGlobalXtypeComplianceMask(void) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrInterpreter_setGlobalXtypeComplianceMask(uint32_t mask) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xcdr_interpreter_Interpreter_h */
