/* The steps of a fused program, shared by its building
 * (FusedProgramBuild.cpp) and its running (FusedProgramWrite.cpp, FusedProgramRead.cpp): the step
 * kinds and frames, the step and piece records a fused program holds after
 * its own record (FusedProgram_impl.h), and what building takes from the
 * running side. */
#ifndef xcdr_interpreter_FusedSteps_impl_h
#define xcdr_interpreter_FusedSteps_impl_h

#include <stdint.h>

#include "xcdr/interpreter/FusedProgram_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/stream/Stream.h"
namespace zeph::xcdr::detail {

/* A block that is one run of sample bytes in the host's order (no image)
 * gets the kind of its size class: its copy is then chosen by the step's
 * dispatch, with no size test of its own. FUSED_END follows the last
 * step, so that a run tests no step count either. */
enum FusedStepKind : uint8_t {
    FUSED_END = 0,
    FUSED_BLOCK,
    /* One run of exactly 4 bytes, exactly 8, 9 to 16, 17 to 32, 33 to 64. */
    FUSED_RUN4,
    FUSED_RUN8,
    FUSED_RUN16,
    FUSED_RUN32,
    FUSED_RUN64,
    FUSED_STRING,
    /* A sequence whose elements (of at most 4-byte alignment) follow its
     * length word without padding. */
    FUSED_SEQUENCE,
    /* A string whose length word is known to start 4-aligned (no padding
     * in front of it or of its member header): right after a block that
     * ends on a multiple of 4 from a start aligned to at least 4, or first
     * in a member found by id. */
    FUSED_STRING_AT4,
    /* A sequence whose elements are aligned to 8 after its length word
     * (padding in front of the first element). */
    FUSED_SEQUENCE_PADDED,
    /* A run of a size class (FUSED_RUN4 to FUSED_RUN64, in their order)
     * that ends 4-aligned, and the string without member header right
     * after it: one step, its room or bytes checked as one, its run
     * copied by the moves of its class. */
    FUSED_RUN4_STRING,
    FUSED_RUN8_STRING,
    FUSED_RUN16_STRING,
    FUSED_RUN32_STRING,
    FUSED_RUN64_STRING,
};

/* The run kind (FUSED_RUN4 to FUSED_RUN64) of a run-and-string kind. */
inline constexpr uint8_t runOfRunString(uint8_t kind) noexcept
{
    return (uint8_t)(kind - FUSED_RUN4_STRING + FUSED_RUN4);
}

inline constexpr bool isRunString(uint8_t kind) noexcept
{
    return kind >= FUSED_RUN4_STRING && kind <= FUSED_RUN64_STRING;
}

/* The frame of a sample: plain (a final type), in a DHEADER (appendable),
 * or in a DHEADER with member headers (mutable). */
enum FusedForm : uint8_t { FUSED_PLAIN = 0, FUSED_DELIMITED = 1, FUSED_MEMBERS = 2 };

} // namespace zeph::xcdr::detail

/* A step of a leaf write (see writeTopLeaf) with the cursor at at, in the
 * stream's window: true when it and the steps after it wrote the sample
 * (the stream's cursor then past it), false when one declined. */
typedef bool (*ORXXCdrFusedLeafWrite)(const struct ORXXCdrFusedStep *step, const char *sample, char *at,
                                      ORXCdrStream *stream) noexcept;

/* A run of bytes inside a block. */
struct ORXXCdrFusedPiece {
    /* From the block's first byte. */
    uint32_t wireOffset;
    /* In the sample; unused for a constant. */
    uint32_t memoryOffset;
    uint32_t bytes;
    /* The constant's 4 bytes, in the program's byte order. */
    uint32_t word;
    /* 2, 4 or 8: values reversed one by one; 0: bytes as they are. */
    uint8_t swapSize;
    uint8_t constant;
};

/* Aligned to cache lines, two of them long (see the assertion after it):
 * a step found by its index (a member's id) is a shift away from the
 * first. */
struct alignas(64) ORXXCdrFusedStep {
    uint8_t kind;
    /* Block (or the run of a run-and-string step): alignment of its first
     * byte. */
    uint8_t alignment;
    /* Sequence: bytes of one element, in memory and on the wire. */
    uint8_t elementSize;
    /* Sequence: wire alignment of the elements after the length word. */
    uint8_t elementAlignment;
    /* Serialize, mutable string or sequence: the EMHEADER goes first (and
     * for LC 4 a NEXTINT patched after the member). */
    uint8_t hasHeader;
    uint8_t nextInt;
    /* Deserialize sequence: the length is set exactly (unbounded type). */
    uint8_t exact;
    /* Block: its constant words and padding are in the program's image at
     * imageOffset, copied whole before the values. */
    uint8_t hasImage;
    /* Deserialize string: a bounded string without storage callbacks, read
     * into the block its slot points to when that is not null. */
    uint8_t slotHoldsStorage;
    /* Block: one value piece that fills it (no image): one copy. */
    uint8_t oneRun;
    uint32_t imageOffset;
    /* Block: its first valueCount pieces are values (the constants after
     * them), of which the first wordCount are single 4-byte values and the
     * doubleCount after them single 8-byte values (in the program's byte
     * order), each moved at once. */
    uint32_t valueCount;
    uint32_t wordCount;
    uint32_t doubleCount;
    /* The EMHEADER word, in the program's byte order. */
    uint32_t headerWord;
    uint32_t firstPiece;
    uint32_t pieceCount;
    /* Block: its pieces (from firstPiece) and its image (when hasImage),
     * set once the program's arrays are final. */
    const ORXXCdrFusedPiece *piece;
    const char *image;
    /* Block (or the run of a run-and-string step): its bytes on the wire. */
    uint32_t bytes;
    /* Run and string: where its run starts in the sample (offset is
     * the string's slot). */
    uint32_t runOffset;
    /* String or sequence: its slot in the sample; FUSED_RUN*: where its
     * run starts in the sample. */
    uint32_t offset;
    /* String: characters with the terminator at most; sequence: elements
     * at most. */
    uint32_t bound;
    const ORXXCdrInstruction *in;
    /* A leaf program's serialize step (FUSED_END too): the function that
     * writes it and, by a tail call, the steps after it; null otherwise. */
    ORXXCdrFusedLeafWrite leafWrite;
    /* Sequence: a copy of the binding's record layout (declared when the
     * binding declares one: its fields read and set in place in the plain
     * case), held in the step so that a run reaches the record's fields
     * without loading the binding's layout first. */
    ORXXCdrSequenceRecordLayout record;
};
static_assert(sizeof(ORXXCdrFusedStep) == 128, "a step's index is a shift");

namespace zeph::xcdr::detail {

/* The steps, FUSED_END after them, lie right after the program's record
 * in its allocation, so that a run finds them at a fixed distance from the
 * record rather than through a pointer loaded first. */
inline ORXXCdrFusedStep *stepsOf(const ORXXCdrFusedProgram *f) noexcept
{
    static_assert(sizeof(ORXXCdrFusedProgram) % alignof(ORXXCdrFusedStep) == 0, "steps follow the record aligned");
    return reinterpret_cast<ORXXCdrFusedStep *>(const_cast<ORXXCdrFusedProgram *>(f) + 1);
}

/* Member ids above this are not tabled: such a mutable type keeps its
 * ordinary program. */
inline constexpr uint32_t MAX_TABLED_MEMBER_ID = 1023u;

/* What building a fused program takes from the running side
 * (FusedProgramWrite.cpp, FusedProgramRead.cpp): whether a leaf top run serves the program, a leaf
 * program's write of each step kind, and the program's entry points. */
bool fusedServedByLeaf(const ORXXCdrFusedProgram *f) noexcept;
ORXXCdrFusedLeafWrite fusedLeafWriteOf(uint8_t kind) noexcept;
ORXXCdrProgramTopLeaf fusedTopLeafOf(const ORXXCdrFusedProgram *f) noexcept;
ORXXCdrProgramTopWrite fusedTopWriteOf(const ORXXCdrFusedProgram *f) noexcept;
ORXXCdrProgramTopRead fusedTopReadOf(const ORXXCdrFusedProgram *f) noexcept;

} // namespace zeph::xcdr::detail

#endif /* xcdr_interpreter_FusedSteps_impl_h */
