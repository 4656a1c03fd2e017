/* Fused programs: the straight-line form of a serialize or deserialize
 * program of a struct whose members are all plain (primitives held in
 * place, single narrow strings, sequences of primitives), built once next
 * to the program and run instead of it.
 *
 * A fused program is a short list of steps. Members of fixed size that
 * follow each other are one block step: the block is aligned once, its
 * room checked once, and its pieces (runs of sample bytes, byte-swapped
 * values, constant member-header words) copied to offsets worked out when
 * the program was built. Strings and sequences are a step each (a string
 * right after a short run shares its step). A mutable
 * type's deserialize steps are found by member id in a table indexed by
 * the id, built with the program.
 *
 * Fused execution serves the common case only: whenever a step meets
 * anything but the plain case (no room, data that ends early or is
 * malformed, a null string, a bound exceeded, a binding callback that
 * fails or holds its elements through pointers), the stream is put back
 * as it was on entry and the caller runs the ordinary executor from the
 * start, which decides, reports and leaves the state exactly as it always
 * has. The binding's sequence and string callbacks may therefore be called
 * twice for a sample that fails.
 */
#ifndef xcdr_interpreter_FusedProgram_impl_h
#define xcdr_interpreter_FusedProgram_impl_h

#include <stdint.h>

#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/TypePluginProgram.h"

struct ORXCdrStream;
struct ORXXCdrFusedStep;
struct ORXXCdrFusedPiece;

/* The top runs of a program with a fused form (its topWrite or topRead),
 * compiled for the program's byte order and frame: the header and the
 * sample by that form when it takes them; otherwise, from the same place,
 * by serializeTopOrdinarily or deserializeTopOrdinarily (below), with the
 * same arguments and verdict. Both set the stream's byte order and swap
 * flag (writing also its encapsulation id) as the ordinary tops do, the
 * fused form from the program's order. */

struct ORXXCdrFusedProgram {
    /* A DHEADER opens the sample. */
    uint8_t delimited;
    /* Mutable: members come in any order and are found by id. */
    uint8_t byMemberId;
    /* The program's byte order is not the host's. */
    uint8_t swap;
    /* Serialize, mutable: strings and sequences carry member headers. */
    uint8_t memberHeaders;
    /* delimited, byMemberId and memberHeaders as one FusedForm, which
     * picks the read compiled for it. */
    uint8_t form;
    /* Final, in the host's order, every sequence in a declared record and
     * none but the last step: run at the top by a function that makes no
     * call but the copy of that sequence's elements. */
    uint8_t leaf;
    /* The encapsulation header (the program's id, options 0) as it lies
     * in memory. */
    uint32_t headerWord;
    /* The program's id, which a sample written at the top leaves in the
     * stream. */
    uint16_t encapsulationId;
    /* Serialize: the most bytes a sample written at the top takes, its
     * header included (beyond any window when a string or sequence is
     * unbounded). */
    uint64_t largestTop;
    /* The steps lie right after this record, in its allocation (see
     * stepsOf); not counting the FUSED_END step after them. */
    uint32_t stepCount;
    uint32_t pieceCount;
    ORXXCdrFusedPiece *pieces;
    /* byMemberId: entries of stepOfId, the step + 1 of each member id (0:
     * no member of that id). */
    uint32_t idCount;
    uint32_t *stepOfId;
    /* The images of the blocks that hold constants or padding. */
    char *image;
};

namespace zeph::xcdr::detail {

/* Builds program->fused when the program qualifies (left null otherwise,
 * also when an allocation fails: the program then runs as it is), and
 * sets program->topWrite or topRead to its top run. Called once, when the
 * program is complete and before it is shared. */
void fusedProgramBuild(ORXXCdrProgram *program) noexcept;

/* Frees program->fused (null allowed) and clears it and the top runs. */
void fusedProgramRelease(ORXXCdrProgram *program) noexcept;

/* Runs the fused form of a serialize program: true when the sample was
 * written (context->roomFailureOnly left at 1); false, with the stream as
 * it was on entry, when the ordinary executor must run instead. */
bool fusedSerialize(ORXCdrStream *stream, const void *sample, const ORXXCdrProgram *program,
                    ORXXCdrProgramContext *context) noexcept;

/* Runs the fused form of a deserialize program: true when the sample was
 * read; false, with the stream as it was on entry, when the ordinary
 * executor must run instead. */
bool fusedDeserialize(ORXCdrStream *stream, void *sample, const ORXXCdrProgram *program,
                      ORXXCdrProgramContext *context) noexcept;

/* The top run of a deserialize program with a fused form, as its topRead
 * would be (which stays null for a type with a plug-in). */
uint8_t fusedReadTop(ORXXCdrProgram *program, void *sample, ORXCdrStream *stream,
                     const struct ORXXCdrDeserializeSettings *settings) noexcept;

/* The runs of the two above without a context, for entry points that
 * start a sample at the top (not as a base part, no injected index, depth
 * 0): the same verdicts and the same stream state, the context's
 * roomFailureOnly left to the caller. userContext goes to the binding's
 * callbacks. */
bool fusedWrite(ORXCdrStream *stream, const void *sample, const ORXXCdrProgram *program, void *userContext) noexcept;
bool fusedRead(ORXCdrStream *stream, void *sample, const ORXXCdrProgram *program, void *userContext) noexcept;

/* The top of the entry points with the encapsulation header, once the
 * program is chosen: the header (the program's id, options 0) and the
 * sample by the ordinary executors (ProgramSet.cpp) with the given context
 * (null: the entry points' own, of an XCDR2 sample), with the entry
 * point's verdict; reading starts after the header, with the stream's
 * encapsulation id set from it. Both set the stream's byte order and swap
 * flag from the id and the stream's native byte order, writing also its
 * encapsulation id. */
uint8_t serializeTopOrdinarily(ORXXCdrProgram *program, const void *sample, ORXCdrStream *stream,
                               uint16_t encapsulationId, ORXXCdrProgramContext *context,
                               uint8_t *roomFailureOnlyOut) noexcept;
uint8_t deserializeTopOrdinarily(ORXXCdrProgram *program, void *sample, ORXCdrStream *stream,
                                 const struct ORXXCdrDeserializeSettings *settings) noexcept;

} // namespace zeph::xcdr::detail

#endif /* xcdr_interpreter_FusedProgram_impl_h */
