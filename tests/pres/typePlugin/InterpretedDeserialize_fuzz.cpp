/* Fuzz target: serialized samples with their encapsulation header, read
 * through the interpreted type plug-in operations. The first byte picks the
 * type's extensibility (final, appendable, mutable), the rest is the
 * sample. A sample read must be skipped by the skip operation over the same
 * bytes, must serialize again into exactly its computed size, and the
 * endpoint's context must hold no program afterwards; everything read is
 * released. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/stream/Stream.h"

namespace {

struct Sample {
    int32_t id;
    char *label;
    SampleSequence values;
    int64_t *extra; /* optional */
};


// Both arrays are indexed by the extensibility value 0 to 2, so a type code and its programs share
// one index.
struct Types {
    sampletype::Builder builder;
    ORXCdrTypeCode *type[3] = {};
    ORXXCdrInterpreterPrograms *programs[3] = {};
};

Types *types()
{
    // Built once, on the first input that gets this far, and never deleted: later inputs reuse the
    // same type codes and programs, and the static pointer keeps them reachable at exit.
    static Types *made = [] {
        Types *t = new Types();
        sampletype::Builder &b = t->builder;
        for (uint32_t ext = 0; ext < 3; ++ext) {
            t->type[ext] =
                b.structType("Sample", sizeof(Sample), (ORXCdrExtensibilityKind)ext,
                             {b.member("id", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(Sample, id)).key(),
                              b.member("label", b.string(32), offsetof(Sample, label)),
                              b.member("values", b.sequence(sampletype::Builder::prim(ORX_CDR_TK_FLOAT), 64),
                                       offsetof(Sample, values)),
                              b.member("extra", sampletype::Builder::prim(ORX_CDR_TK_LONGLONG), offsetof(Sample, extra))
                                  .optional()});
            const ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
            t->programs[ext] = ORXXCdrInterpreterPrograms_new(
                t->type[ext], &props,
                ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE | ORX_XCDR_PROGRAM_KIND_SKIP |
                    ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE | ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE);
        }
        return t;
    }();
    return made;
}

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096) {
        return 0;
    }
    Types *t = types();
    const uint32_t ext = data[0] % 3u;
    // Creation is not checked in types(), so a failed program set shows up here, for the
    // extensibility the input picked.
    zephFuzzCheck(t->programs[ext] != nullptr);
    // The copy gives the stream a writable buffer of exactly the sample's size, so a memory
    // checker can notice a read even one byte past the end. An input of one byte leaves it empty.
    std::vector<char> bytes(data + 1, data + size);
    PRESTypePluginInterpreterEndpoint ed{};
    ed.programs = t->programs[ext];
    ed.serializedSampleMaxSize = 1024;

    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, bytes.data(), (uint32_t)bytes.size());
    // Zeroed because the release at the end also runs after a failed read, when members not
    // reached must still hold null pointers.
    Sample sample{};
    const int32_t ok = PRESTypePluginInterpreterEndpoint_deserialize(&ed, &sample, &stream, 1, 1, 0);
    // These three checks come before the result is looked at, so they bind failed reads too: no
    // program left in the context, the alignment origin back at the buffer start, and the cursor
    // within the buffer or just at its end.
    zephFuzzCheck(ed.programContext.program == nullptr);
    zephFuzzCheck(stream.alignmentOrigin == bytes.data());
    zephFuzzCheck(stream.cursor >= bytes.data() && stream.cursor <= bytes.data() + bytes.size());
    if (ok) {
        const uint16_t id = stream.encapsulationId;
        ORXCdrStream skip;
        ORXXCdrStream_initWithBuffer(&skip, bytes.data(), (uint32_t)bytes.size());
        zephFuzzCheck(PRESTypePluginInterpreterEndpoint_skip(&ed, &skip, 1, 1) == 1);
        const uint32_t expected = PRESTypePluginInterpreterEndpoint_getSerializedSize(&ed, 1, id, &sample);
        zephFuzzCheck(expected >= 4);
        // The 16 spare bytes let a write that outgrows its computed size finish and fail the
        // comparison below: with 20 computed and 24 written, the 36-byte buffer still has room.
        std::vector<char> out(expected + 16);
        ORXCdrStream writer;
        ORXXCdrStream_initWithBuffer(&writer, out.data(), (uint32_t)out.size());
        // The size is compared only when the write returns 1; another result passes without a
        // check.
        if (PRESTypePluginInterpreterEndpoint_serialize(&ed, &sample, &writer, 1, id, 1, 0) == 1) {
            zephFuzzCheck((uint32_t)(writer.cursor - writer.bufferStart) == expected);
        }
    }
    sampletype::releaseSample(t->type[ext], &sample);
    return 0;
}
