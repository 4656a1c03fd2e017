/* Fuzz target: TypeObjects, TypeInformation and type-lookup pair
 * containers received from peers, read by the interpreter into the
 * generated records. The first byte picks the type and the compliance mask
 * (the interpreter's default, or XTypes 1.3 collection DHEADERs); the rest
 * is the sample with its encapsulation header. A record read must write
 * again, copy and release; whatever the read allocated before a failure is
 * released with the record; skipping stays within the input; nothing may
 * read outside the input or leak.
 *
 * Seeds: with ZEPH_XCDR_FUZZ_WRITE_SEEDS=<dir> in the environment the target
 * writes the worked-out vectors of TypeObject_test.cpp there, in every
 * encapsulation (the checked-in corpus was made so). */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "support/Fuzz.h"
#include "xcdr/infrastructure/Log.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObject/TypeObjectVectors.h"

namespace {

/* One received type: its programs and the record operations the target
 * needs, type-erased. */
struct Target {
    const char *name;
    size_t size;
    ORXCdrTypeCode *(*typeCode)();
    int32_t (*initialize)(void *);
    int32_t (*copy)(void *, const void *);
    void (*finalizeOptionalMembers)(void *, int32_t);
    void (*finalize)(void *);
    uint32_t complianceMask;
    ORXXCdrInterpreterPrograms *programs;
};

#define TARGET(T, MASK)                                                                                                \
    Target                                                                                                             \
    {                                                                                                                  \
#T,                                                                                   \
           sizeof(T),                                                                            \
           T##_get_typecode,                                                                     \
           [](void *x) { return T##_initialize((T *)x); },                                       \
           [](void *d, const void *s) { return T##_copy((T *)d, (const T *)s); },                \
           [](void *x, int32_t p) { T##_finalize_optional_members((T *)x, p); },                 \
           [](void *x) { T##_finalize((T *)x); },                                                \
           MASK,                                                                                 \
           nullptr                                \
    }

const uint32_t XTYPES_MASK = ORX_XCDR_COMPLIANCE_MASK_DEFAULT | ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER;

/* The targets, their programs deleted at exit (so that the leak check at
 * exit finds nothing of them). */
struct Targets {
    std::vector<Target> all;
    ~Targets()
    {
        for (Target &t : all) ORXXCdrInterpreterPrograms_delete(t.programs);
    }
};

std::vector<Target> &targets()
{
    static Targets targets{[] {
        std::vector<Target> t = {
            TARGET(DDS_XTypes_TypeObject, 0),
            TARGET(DDS_XTypes_TypeObject, XTYPES_MASK),
            TARGET(DDS_XTypes_TypeInformation, 0),
            TARGET(DDS_XTypes_TypeInformation, XTYPES_MASK),
            TARGET(DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer, 0),
            TARGET(DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer, XTYPES_MASK),
        };
        for (Target &x : t) {
            ORXXCdrInterpreterProgramsGenProperty props;
            memset(&props, 0, sizeof(props));
            props.wantXcdr1 = 1;
            props.wantXcdr2 = 1;
            props.wantLittleEndian = 1;
            props.wantBigEndian = 1;
            props.wantFullSample = 1;
            props.resolveAliases = 1;
            props.pointerStride = 8;
            props.unboundedSize = ORX_XCDR_UNBOUNDED_SIZE_DEFAULT;
            props.complianceMask = x.complianceMask;
            x.programs = ORXXCdrInterpreterPrograms_new(
                x.typeCode(), &props,
                ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE | ORX_XCDR_PROGRAM_KIND_SKIP);
            if (x.programs == nullptr) abort();
        }
        return t;
    }()};
    return targets.all;
}

/* A record of the target's type on the library's heap, initialized. */
void *newRecord(const Target &t)
{
    void *x = nullptr;
    if (!ORXOsapiHeap_reallocateMemoryInternal(&x, t.size, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,
                                               ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateStructure",
                                               ORX_OSAPI_ALLOC_KIND_STRUCTURE, t.name)) {
        abort();
    }
    memset(x, 0, t.size);
    if (!t.initialize(x)) abort();
    return x;
}

void deleteRecord(const Target &t, void *x)
{
    t.finalize(x);
    ORXOsapiHeap_freeStructure(x);
}

void writeSeed(const char *dir, const std::string &name, uint8_t selector, const std::vector<uint8_t> &bytes)
{
    const std::string path = std::string(dir) + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    fputc(selector, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

/* Each vector as it is (XCDR2 little endian) and written again in the
 * other encapsulations. */
void writeSeeds(const char *dir)
{
    struct Vector {
        const char *name;
        uint8_t selector;
        uint8_t id;
        const uint8_t *bytes;
        size_t size;
    };
#define V(NAME, SELECTOR, ID)                                                                                          \
    {                                                                                                                  \
#NAME, SELECTOR, ID, NAME, sizeof(NAME)                                                                        \
    }
    const Vector vectors[] = {
        V(kLegacyColorComplete, 0, 0x09),   V(kLegacyColorMinimal, 0, 0x09),   V(kLegacyPointComplete, 0, 0x09),
        V(kLegacyPointMinimal, 0, 0x09),    V(kLegacyChoiceComplete, 0, 0x09), V(kLegacyChoiceMinimal, 0, 0x09),
        V(kLegacyTagComplete, 0, 0x09),     V(kLegacyTagMinimal, 0, 0x09),     V(kLegacySampleComplete, 0, 0x09),
        V(kLegacySampleMinimal, 0, 0x09),   V(kColorComplete, 1, 0x09),        V(kColorMinimal, 1, 0x09),
        V(kPointComplete, 1, 0x09),         V(kPointMinimal, 1, 0x09),         V(kChoiceComplete, 1, 0x09),
        V(kChoiceMinimal, 1, 0x09),         V(kTagComplete, 1, 0x09),          V(kTagMinimal, 1, 0x09),
        V(kSampleComplete, 1, 0x09),        V(kSampleMinimal, 1, 0x09),        V(kLegacySampleTypeInformation, 2, 0x0b),
        V(kSampleTypeInformation, 3, 0x0b),
    };
#undef V
    for (const Vector &v : vectors) {
        std::vector<uint8_t> wire(4 + v.size, 0);
        wire[1] = v.id;
        memcpy(wire.data() + 4, v.bytes, v.size);
        writeSeed(dir, std::string(v.name) + "-xcdr2le", v.selector, wire);
        const Target &t = targets()[v.selector];
        void *x = newRecord(t);
        std::vector<char> in(wire.begin(), wire.end());
        if (ORXXCdrInterpreter_deserializeFromCdrBuffer(t.programs, x, in.data(), (uint32_t)in.size())) {
            for (uint16_t id : {(uint16_t)0x0000, (uint16_t)0x0001, (uint16_t)0x0006}) {
                std::vector<char> out(4 * wire.size() + 4096);
                /* The exact length: the smallest buffer it fits in. */
                for (uint32_t length = 4; length < out.size(); ++length) {
                    uint32_t l = length;
                    if (ORXXCdrInterpreter_serializeSampleToCdrBuffer(out.data(), &l, t.programs, x, id)) {
                        writeSeed(dir, std::string(v.name) + "-id" + std::to_string(id), v.selector,
                                  std::vector<uint8_t>(out.begin(), out.begin() + length));
                        break;
                    }
                }
            }
            /* Inside a pair container, for the container targets. */
            if (v.selector < 2) {
                const Target &c = targets()[4 + v.selector];
                DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer *box =
                    (DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer *)newRecord(c);
                if (DDS_XTypes_TypeIdentifierTypeObjectPairSeq_ensure_length(&box->pair_seq, 1, 1)) {
                    DDS_XTypes_TypeIdentifierTypeObjectPair *p =
                        DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(&box->pair_seq, 0);
                    p->type_identifier._d = DDS_XTypes_EK_COMPLETE;
                    DDS_XTypes_TypeObject_copy(&p->type_object, (const DDS_XTypes_TypeObject *)x);
                    std::vector<char> out(4 * wire.size() + 4096);
                    for (uint32_t length = 4; length < out.size(); ++length) {
                        uint32_t l = length;
                        if (ORXXCdrInterpreter_serializeSampleToCdrBuffer(out.data(), &l, c.programs, box, 0x0007)) {
                            writeSeed(dir, std::string(v.name) + "-pair", (uint8_t)(4 + v.selector),
                                      std::vector<uint8_t>(out.begin(), out.begin() + length));
                            break;
                        }
                    }
                }
                deleteRecord(c, box);
            }
        }
        deleteRecord(t, x);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/)
{
    ORXXCdrLog_g_instrumentationMask = 0;
    ORXXCdrLog_g_submoduleMask = 0;
    const char *dir = getenv("ZEPH_XCDR_FUZZ_WRITE_SEEDS");
    if (dir != nullptr) writeSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const Target &t = targets()[data[0] % targets().size()];
    /* A copy of exactly the input: a read past it is caught. */
    std::vector<char> bytes(data + 1, data + size);
    const uint32_t length = (uint32_t)bytes.size();
    void *x = newRecord(t);
    if (ORXXCdrInterpreter_deserializeFromCdrBuffer(t.programs, x, bytes.data(), length)) {
        const uint16_t id = (uint16_t)(((uint8_t)bytes[0] << 8) | (uint8_t)bytes[1]);
        std::vector<char> out(4 * (size_t)length + 4096);
        uint32_t outLength = (uint32_t)out.size();
        ORXXCdrInterpreter_serializeSampleToCdrBuffer(out.data(), &outLength, t.programs, x, id);
        void *y = newRecord(t);
        t.copy(y, x);
        t.finalizeOptionalMembers(y, 1);
        t.copy(y, x);
        deleteRecord(t, y);
    }
    /* Whatever a failed read allocated goes with the record. */
    deleteRecord(t, x);
    if (length >= 4) {
        const uint16_t id = (uint16_t)(((uint8_t)bytes[0] << 8) | (uint8_t)bytes[1]);
        const int slot = 4 * (id & 1) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 1 : 0);
        ORXXCdrProgram *skip = t.programs->skip[slot];
        if (skip != nullptr) {
            ORXCdrStream s;
            ORXXCdrStream_initWithBuffer(&s, bytes.data(), length);
            s.alignmentOrigin = s.cursor = bytes.data() + 4;
            s.endianness = (id & 1) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
            s.needByteSwap = (id & 1) ? 0 : 1;
            s.encapsulationId = id;
            ORXXCdrProgramContext ctx;
            memset(&ctx, 0, sizeof(ctx));
            ORXXCdrInterpreter_skipSample(&s, skip->typeCode, skip, &ctx);
            if ((size_t)(s.cursor - bytes.data()) > length) abort();
        }
    }
    return 0;
}
