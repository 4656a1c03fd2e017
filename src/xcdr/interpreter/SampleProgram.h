/* Sample programs of the serialization interpreter and the sample
 * interpreter that runs them over samples in memory.
 *
 * Two program kinds work on samples rather than on streams:
 * - "initialize_sample" (ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE) brings a
 *   new sample to its default values and creates its strings and sequences;
 * - "allocated_members_sample" (ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE)
 *   lists the members that hold storage of their own, which finalisation
 *   releases and copy deep-copies.
 * A program set generates them on request (its initializeSample and
 * allocatedMembersSample slots); ORXXCdrInterpreter_generateSampleProgram
 * makes one directly.
 *
 * Bindings. The TypeCode must carry sample access information; its
 * bindingKind says how samples are laid out: 1 is the plain binding of
 * generated C types (strings are heap blocks of the string kind, wide
 * strings of the array kind, optional members are pointers to heap blocks
 * of the structure kind, external members pointers, sequences records
 * reached through the sequence type's callbacks, unions a discriminator
 * followed by every member: members of a union do not overlap); 7, 8 and
 * any value with bit 4 (0x10) set are fixed-layout bindings (flat data,
 * dynamic data, SQL filter), whose samples are one block zero-filled before
 * initialisation. Other bindings are refused.
 *
 * Storage rules the executors keep, so that samples stay finalisable after
 * any failure: every block they free has its pointer set to null; a block is
 * stored in the sample only once it is ready to be released by
 * finalisation; a failure never leaves two samples sharing a block.
 *
 *     ORXXCdrSampleInterpreterState state = {0};
 *     state.wholeSamplePending = 1;
 *     ORXXCdrSampleInitializeParams params = {1, 0, 1};
 *     ORXXCdrSampleInterpreter_initializeSampleWInstruction(
 *         &sample, typeCode, set->initializeSample, &params, -1, -1, &state);
 *     ...
 *     uint8_t optionalOnly = 0;
 *     ORXXCdrSampleInterpreter_finalizeSample(&sample, typeCode,
 *         set->allocatedMembersSample, NULL, &optionalOnly, &state);
 *
 * Programs are read-only once generated; every call takes state records of
 * its caller, so any number of threads may run one program at a time.
 */
#ifndef xcdr_interpreter_SampleProgram_h
#define xcdr_interpreter_SampleProgram_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/interpreter/Interpreter.h"

/* bindingKind values of the sample access info that sample programs serve. */
#define ORX_XCDR_BINDING_KIND_FLAT_DATA 7u
#define ORX_XCDR_BINDING_KIND_SKIP_MARKED 8u

ORX_EXTERN_C_BEGIN

/* How an initialisation runs (three bytes, in this order). */
struct ORXXCdrSampleInitializeParams {
    /* Before the first instruction, the whole sample is zero-filled to its
     * size, once per state (while wholeSamplePending is set). */
    uint8_t zeroFill;
    /* A string that has to be created gets bound + 1 characters when it is
     * bounded (bound below the program's unboundedSize), else its default's
     * length + 1. Samples that are deserialized into later need it: the
     * deserializer reuses the block of a bounded string and writes up to
     * the bound into it. */
    uint8_t allocateToBound;
    /* Clear: a failure caused by a failed allocation is returned without a
     * log line (every other failure is logged). */
    uint8_t reportAllocationFailures;
};

/* The caller's record of one walk over a sample (zero it, then set
 * userData, bindingKind and wholeSamplePending). */
struct ORXXCdrSampleInterpreterState {
    /* Handed unchanged to every sample-access and type-plug-in callback. */
    void *userData;
    /* accessKind of the sequence member whose program runs (1: the
     * sequence is optional). Restored after each sequence member. */
    uint8_t sequenceAccessKind;
    /* Initialisation: the zero fill is still to be done. Copy: the sample
     * is to be copied byte for byte before its members (see copySample). */
    uint8_t wholeSamplePending;
    /* The bindingKind in force; replaced by the TypeCode's own whenever the
     * TypeCode has sample access information. */
    uint8_t bindingKind;
    /* Set when a storage allocation or a sequence callback failed. */
    uint8_t allocationFailed;
};

/* ---- Generation ------------------------------------------- */

/* The sample program of kind ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE or
 * ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE for a TypeCode that carries
 * sample access information. list: the dependent-program list of the
 * generation under way, or null at the top level (the returned program then
 * owns a new list holding every nested program, and deleting it with
 * ORXXCdrInterpreter_deleteProgram deletes them all). Null after a logged
 * failure, with nothing left allocated. */
ORXDllExport struct ORXXCdrProgram *
ORXXCdrInterpreter_generateSampleProgram(const struct ORXCdrTypeCode *typeCode,
                                         struct ORXXCdrDependentProgramList *list, ORXXCdrProgramKind kind,
                                         const struct ORXXCdrProgramGenProperty *properties) ORX_NOEXCEPT;

/* INITIALIZE or ALLOCATED opcode of an instruction kind for a sample
 * program kind; 0 (logged) for any other program kind. */
ORXDllExport uint8_t ORXXCdrSampleInterpreter_generateInstructionOpcode(ORXXCdrProgramKind programKind,
                                                                        uint8_t instructionKind) ORX_NOEXCEPT;

/* ---- Initialisation --------------------------------------- */

/* Runs an initialize program over a sample: instructions first .. first +
 * count - 1 (first -1: 0; count -1: all, or for a union under a
 * fixed-layout binding the discriminator and the member that the default
 * discriminator selects). Optional members are left null except in
 * single-member mode (a first instruction with count 1), which creates the
 * member. External members held directly (no memberPointerResolver) whose
 * pointer is null get a block as the deserializer gives them. On failure
 * (logged unless only an allocation failed and reportAllocationFailures is
 * clear) what was done stays done: the caller finalises the sample. */
ORXDllExport uint8_t ORXXCdrSampleInterpreter_initializeSampleWInstruction(
    void *sample, const struct ORXCdrTypeCode *typeCode, const struct ORXXCdrProgram *program,
    const struct ORXXCdrSampleInitializeParams *params, int32_t firstInstruction, int32_t instructionCount,
    struct ORXXCdrSampleInterpreterState *state) ORX_NOEXCEPT;

/* Initialises the union member that discriminatorValue selects (creating it
 * when optional) and writes the value into the discriminator. */
ORXDllExport uint8_t ORXXCdrSampleInterpreter_initializeUnion(void *sample, const struct ORXCdrTypeCode *typeCode,
                                                              const struct ORXXCdrProgram *program,
                                                              const struct ORXXCdrSampleInitializeParams *params,
                                                              int32_t discriminatorValue,
                                                              struct ORXXCdrSampleInterpreterState *state) ORX_NOEXCEPT;

/* Initialises elements firstElement .. lastElement of a sequence's element
 * buffer with the sequence program (the sample program of the sequence
 * type). */
ORXDllExport uint8_t ORXXCdrSampleInterpreter_initializeSequenceMembers(
    void *elementBuffer, const struct ORXCdrTypeCode *typeCode, const struct ORXXCdrProgram *program,
    uint32_t firstElement, uint32_t lastElement, struct ORXXCdrSampleInterpreterState *state) ORX_NOEXCEPT;

/* Brings the sequence member of instruction instructionIndex to newLength
 * through its type's setSequenceLength; a length above the bound fails. */
ORXDllExport uint8_t ORXXCdrSampleInterpreter_resizeSequenceMember(
    void *sample, const struct ORXXCdrProgram *program, uint32_t instructionIndex, uint32_t newLength,
    struct ORXXCdrSampleInterpreterState *state) ORX_NOEXCEPT;

/* The instruction of the union member selected by *discriminatorValue (or
 * by the sample's discriminator when null); program->instructionCount when
 * none is. False when the discriminator cannot be read. */
ORXDllExport uint8_t ORXXCdrSampleInterpreter_selectUnionMember(
    uint32_t *instructionIndex, const struct ORXXCdrProgram *program, const void *sample,
    const int32_t *discriminatorValue, struct ORXXCdrSampleInterpreterState *state) ORX_NOEXCEPT;

/* ---- Finalisation and copy --------------------------------- */

/* Releases what the sample's members hold (with *optionalMembersOnly set,
 * only optional members and the elements of optional sequences), leaving
 * every released pointer null and every released sequence empty. A union
 * under the plain binding has every member released, under a fixed-layout
 * binding only the selected one (by *discriminatorValue, or the sample's
 * discriminator when null). */
ORXDllExport uint8_t ORXXCdrSampleInterpreter_finalizeSample(void *sample, const struct ORXCdrTypeCode *typeCode,
                                                             const struct ORXXCdrProgram *program,
                                                             const int32_t *discriminatorValue,
                                                             const uint8_t *optionalMembersOnly,
                                                             struct ORXXCdrSampleInterpreterState *state) ORX_NOEXCEPT;

/* Makes destination equal to source, storage included, with the
 * allocated-members program.
 *
 * With the source state's wholeSamplePending set, whatever the destination
 * holds is released first (finalisation), the source's bytes are copied
 * over it, and every member that holds storage is rebuilt in the
 * destination: strings get blocks of their own (bounded strings a block of
 * their bound, as the deserializer expects), sequences are sized through
 * their type's setSequenceLength, optional and external members get blocks
 * of their own. With it clear the destination's bytes are taken to be a
 * byte copy of the source already (as inside an enclosing copy): its
 * storage-holding members are detached from the source's storage, without
 * releasing anything, and rebuilt.
 *
 * Detaching calls the member type's finalizeMember with release flag 0 when
 * it has one; otherwise pointers are set to null and sequence records
 * zero-filled (an all-zero record is an empty sequence that owns nothing).
 *
 * Only the member that the source's discriminator selects is copied in a
 * union; its other members are left empty. A string longer than its bound
 * fails the copy. After a failure the destination owns exactly the storage
 * it holds (none of the source's): finalising it releases everything. */
ORXDllExport uint8_t ORXXCdrSampleInterpreter_copySample(
    void *destination, const void *source, const struct ORXCdrTypeCode *typeCode, const struct ORXXCdrProgram *program,
    struct ORXXCdrSampleInterpreterState *sourceState,
    struct ORXXCdrSampleInterpreterState *destinationState) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xcdr_interpreter_SampleProgram_h */
