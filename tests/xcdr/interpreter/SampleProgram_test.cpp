/* Sample programs: generation, initialisation,
 * finalisation and copy, on hand-written C structs described with
 * the sample type builder (plain binding: heap strings, SampleSequence
 * records, optional and external members behind pointers, unions laid out
 * as a discriminator followed by every member).
 *
 * Every test that allocates ends with the heap's block count where it
 * started, and the suite runs under AddressSanitizer in CI, so a leak or a
 * double free of any path shows. The allocation-failure walks make every
 * allocation of an initialisation, a copy and a program-set creation fail
 * in turn. */
#include "xcdr/interpreter/SampleProgram.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "osapi/memory/HeapMonitoring.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "xcdr/XCdrLogFixture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through a macro and Clang through __has_feature. The second test
// is nested because a preprocessor without __has_feature could not parse the call on the same line
// as the defined check.
#define SAMPLE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SAMPLE_TEST_ASAN 1
#endif
#endif
#ifdef SAMPLE_TEST_ASAN
/* The sanitizer runtime's allocator query (not in every compiler's headers). */
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *p);
#endif

namespace {

using sampletype::Builder;

// These kinds are bits: tests join them with | to ask for several programs, and compare a single
// program's kind with one of them.
const uint32_t INIT = ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE;
const uint32_t ALLOC = ORX_XCDR_PROGRAM_KIND_ALLOCATED_MEMBERS_SAMPLE;
const uint32_t NONE = ORX_XCDR_INSTRUCTION_INDEX_NONE;

/* ---- The sample types ----------------------------------------------------- */

struct Inner {
    // The smallest type that shows both cases: id is plain bytes, and name owns a heap string that
    // must be made, copied and released.
    int32_t id;
    char *name;
};

/* A union of the plain binding: the discriminator, then every member. */
struct Choice {
    // The members do not overlap, so text and inner can each hold storage whatever d says. With
    // labels 1 and 2 taken, a zero d selects number, the default member.
    int32_t d;
    char *text;     /* label 1 */
    Inner inner;    /* label 2 */
    int32_t number; /* default */
};

// An optional or external member is a pointer to a block of its own, and a null optional means
// absent. That gives optText two levels: the slot points to a block, and the block holds the
// pointer to the characters.
struct Sample {
    int32_t count;            /* default 7 */
    char *label;              /* string<16>, default "abc" */
    ORXXCdrWchar *wide;       /* wstring */
    SampleSequence names;     /* sequence<string<8>> */
    SampleSequence inners;    /* sequence<Inner> */
    SampleSequence numbers;   /* sequence<long, 5> */
    int32_t *optCount;        /* optional long */
    char **optText;           /* optional string */
    Inner *optInner;          /* optional Inner */
    SampleSequence *optNames; /* optional sequence<string<8>> */
    Inner *extInner;          /* external Inner */
    Inner nested;
    char *tags[2]; /* string[2] */
    Choice choice;
};

/* Member indexes of Sample (its initialize program keeps them all, in
 * declaration order). */
enum SampleMember : uint32_t {
    // The order must follow the member list built in Types, because the same number indexes both
    // the type's members and the initialize program's instructions: M_NAMES is 3 in both. A member
    // added in the middle shifts every later one.
    M_COUNT,
    M_LABEL,
    M_WIDE,
    M_NAMES,
    M_INNERS,
    M_NUMBERS,
    M_OPT_COUNT,
    M_OPT_TEXT,
    M_OPT_INNER,
    M_OPT_NAMES,
    M_EXT_INNER,
    M_NESTED,
    M_TAGS,
    M_CHOICE
};

// Builds the type codes that describe the structs above. The offsets and sizes come from the
// compiler through offsetof and sizeof, but the order, bounds and optional marks are repeated by
// hand and must be kept in step with the structs.
struct Types {
    Builder b;
    ORXCdrTypeCode *inner = nullptr;
    ORXCdrTypeCode *choice = nullptr;
    ORXCdrTypeCode *sample = nullptr;
    ORXCdrTypeCode *names = nullptr;

    Types()
    {
        ORXCdrTypeCode *text = b.string();
        ORXCdrTypeCode *longTc = Builder::prim(ORX_CDR_TK_LONG);
        // One type code for Inner serves as nested, optional, external, sequence element and union
        // member, so each of those ways of holding it runs over the same content.
        inner =
            b.structType("Inner", sizeof(Inner), ORX_CDR_EXTENSIBILITY_FINAL,
                         {b.member("id", longTc, offsetof(Inner, id)), b.member("name", text, offsetof(Inner, name))});
        choice = b.unionType(
            "Choice", sizeof(Choice), longTc, offsetof(Choice, d), ORX_CDR_EXTENSIBILITY_FINAL,
            {b.member("text", text, offsetof(Choice, text)).caseLabels({1}),
             b.member("inner", inner, offsetof(Choice, inner)).caseLabels({2}),
             b.member("number", longTc, offsetof(Choice, number)).caseLabels({ORX_CDR_UNION_DEFAULT_LABEL})});
        names = b.sequence(b.string(8));
        sample = b.structType("Sample", sizeof(Sample), ORX_CDR_EXTENSIBILITY_FINAL,
                              {b.member("count", longTc, offsetof(Sample, count)),
                               b.member("label", b.string(16), offsetof(Sample, label)),
                               b.member("wide", b.wstring(), offsetof(Sample, wide)),
                               b.member("names", names, offsetof(Sample, names)),
                               b.member("inners", b.sequence(inner), offsetof(Sample, inners)),
                               b.member("numbers", b.sequence(longTc, 5), offsetof(Sample, numbers)),
                               b.member("optCount", longTc, offsetof(Sample, optCount)).optional(),
                               b.member("optText", text, offsetof(Sample, optText)).optional(),
                               b.member("optInner", inner, offsetof(Sample, optInner)).optional(),
                               b.member("optNames", names, offsetof(Sample, optNames)).optional(),
                               b.member("extInner", inner, offsetof(Sample, extInner)).externalMember(),
                               b.member("nested", inner, offsetof(Sample, nested)),
                               b.member("tags", b.array(text, {2}), offsetof(Sample, tags)),
                               b.member("choice", choice, offsetof(Sample, choice))});
        // Defaults are set on the finished type code, and each needs both its kind and its value.
        // Only count and label get one; the other members are expected to start at zero, empty or
        // absent.
        sample->members[M_COUNT].annotations.defaultValue.kind = ORX_CDR_TK_LONG;
        sample->members[M_COUNT].annotations.defaultValue.value.longValue = 7;
        sample->members[M_LABEL].annotations.defaultValue.kind = ORX_CDR_TK_STRING;
        sample->members[M_LABEL].annotations.defaultValue.value.stringValue = ORXXCdrString_duplicate("abc");
    }
};

/* ---- Heap helpers ----------------------------------------------------------- */

char *heapString(const char *text)
{
    // Counts the terminator, so "abc" takes 4 bytes. Failure comes back as null and not as an
    // abort, because the failure walks make this allocation fail as well.
    const size_t n = strlen(text) + 1;
    char *s = (char *)ORXXCdrHeap_allocateWithAllocKind((uint32_t)n, ORX_OSAPI_ALLOC_KIND_STRING);
    if (s != nullptr) memcpy(s, text, n);
    return s;
}

// The kind must be the one the block was allocated with. Null is accepted, so callers can free a
// slot that was never filled.
void freeHeap(void *block, int32_t kind)
{
    if (block != nullptr) {
        ORXOsapiHeap_freeMemoryInternal(block, ORX_OSAPI_HEAP_HEADER_DEFAULT, "test", kind, 0);
    }
}

/* Replaces the string in a slot by a heap copy of text; false when out of
 * heap (the slot is then null). */
bool setString(char **slot, const char *text)
{
    // The old string goes first, so text must not point into the slot's own string. A failed copy
    // leaves the slot null, and a later finalisation then does not free the old block again.
    freeHeap(*slot, ORX_OSAPI_ALLOC_KIND_STRING);
    *slot = text != nullptr ? heapString(text) : nullptr;
    return text == nullptr || *slot != nullptr;
}

#ifdef SAMPLE_TEST_ASAN
/* Bytes of a heap block (without heap monitoring, blocks carry no header). */
size_t blockSize(const void *block) { return __sanitizer_get_allocated_size(block); }
#endif

// Keeps null and empty apart in comparisons and lets a failed check print a null pointer without
// reading through it.
std::string str(const char *s) { return s != nullptr ? std::string(s) : std::string("<null>"); }

/* ---- Fixture -------------------------------------------------------------------- */

class SampleProgram : public xcdrtest::ErrorLogFixture {
protected:
    void SetUp() override
    {
        ErrorLogFixture::SetUp();
        ORXLog_printMask[ORX_LOG_INDEX_ERROR] |= ORX_LOG_PRINT_METHOD;
        // First baseline of the block count. Tests that build types or programs call mark again
        // afterwards, so those blocks are not taken for leaks.
        blocks_ = allocwalk::countedBlocks();
    }
    void TearDown() override
    {
        // The sets and programs are freed here and not in the tests, because a failing ASSERT
        // leaves the test early and would skip a release written at its end.
        for (ORXXCdrInterpreterPrograms *set : sets_) ORXXCdrInterpreterPrograms_delete(set);
        sets_.clear();
        for (ORXXCdrProgram *p : programs_) ORXXCdrInterpreter_deleteProgram(p);
        programs_.clear();
        // The compliance mask is global and a fault may still be armed when a test stops early.
        // Both are reset so that the next test starts from the defaults.
        ORXXCdrInterpreter_setGlobalXtypeComplianceMask(ORX_XCDR_COMPLIANCE_MASK_DEFAULT);
        zeph::osapi::detail::heapFaultDisarm();
        ErrorLogFixture::TearDown();
    }

    // Makes a program set that the fixture deletes in TearDown. A failed creation is recorded with
    // the log lines and returned as null, so callers assert on the result before using it.
    ORXXCdrInterpreterPrograms *set(const ORXCdrTypeCode *tc, uint32_t kinds = INIT | ALLOC)
    {
        const ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        ORXXCdrInterpreterPrograms *s = ORXXCdrInterpreterPrograms_new(tc, &props, kinds);
        EXPECT_NE(nullptr, s) << lines();
        if (s != nullptr) sets_.push_back(s);
        return s;
    }

    // Generates one program outside a set. It records no failure of its own, because some tests
    // expect a refusal and check for null.
    ORXXCdrProgram *program(const ORXCdrTypeCode *tc, uint32_t kind, ORXXCdrProgramGenProperty props = genProperties())
    {
        ORXXCdrProgram *p = ORXXCdrInterpreter_generateSampleProgram(tc, nullptr, kind, &props);
        if (p != nullptr) programs_.push_back(p);
        return p;
    }

    static ORXXCdrProgramGenProperty genProperties()
    {
        // Everything not named below stays zero. Tests change single fields of the result, such as
        // unboundedSize, to reach a certain failure.
        ORXXCdrProgramGenProperty p;
        memset(&p, 0, sizeof(p));
        p.xcdr2 = 1;
        p.littleEndian = 1;
        p.resolveAliases = 1;
        p.pointerStride = 8;
        p.unboundedSize = ORX_XCDR_UNBOUNDED_SIZE_DEFAULT;
        return p;
    }

    static std::string lines()
    {
        std::string s;
        for (const logtest::Captured &c : logtest::captured()) s += c.line;
        return s;
    }
    // Counts the lines that contain the text, not its occurrences: a line holding it twice counts
    // once. Tests compare with 1 to show that a failure is reported exactly once.
    static size_t linesWith(const char *text)
    {
        size_t n = 0;
        for (const logtest::Captured &c : logtest::captured()) n += c.line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    /* Initialises a whole sample (zero fill first). */
    static bool init(void *sample, const ORXCdrTypeCode *tc, const ORXXCdrInterpreterPrograms *s,
                     uint8_t allocateToBound = 0, uint8_t report = 1, ORXXCdrSampleInterpreterState *out = nullptr)
    {
        // This flag goes with the leading 1 in params: together they ask for the zero fill of the
        // whole sample before the instructions run. The two -1 arguments select no single member,
        // so all of them are initialised.
        ORXXCdrSampleInterpreterState state = {};
        state.wholeSamplePending = 1;
        const ORXXCdrSampleInitializeParams params = {1, allocateToBound, report};
        const bool ok = ORXXCdrSampleInterpreter_initializeSampleWInstruction(sample, tc, s->initializeSample, &params,
                                                                              -1, -1, &state) != 0;
        // The state is handed out even after a failure, since allocationFailed is what tells a
        // lack of heap from other errors.
        if (out != nullptr) *out = state;
        return ok;
    }
    /* Creates one optional member (single-member mode). */
    static bool initMember(void *sample, const ORXCdrTypeCode *tc, const ORXXCdrInterpreterPrograms *s, uint32_t index)
    {
        // No zero fill is asked for here, as it would wipe the pointers of the members already
        // made. The index and the 1 passed below limit the run to one instruction.
        ORXXCdrSampleInterpreterState state = {};
        const ORXXCdrSampleInitializeParams params = {0, 0, 1};
        return ORXXCdrSampleInterpreter_initializeSampleWInstruction(sample, tc, s->initializeSample, &params,
                                                                     (int32_t)index, 1, &state) != 0;
    }
    static bool finalize(void *sample, const ORXCdrTypeCode *tc, const ORXXCdrInterpreterPrograms *s,
                         uint8_t optionalOnly = 0)
    {
        // The null argument stands where a discriminator may be given, so a union's own value
        // decides. With optionalOnly set, only optional members are released and the required ones
        // stay.
        ORXXCdrSampleInterpreterState state = {};
        return ORXXCdrSampleInterpreter_finalizeSample(sample, tc, s->allocatedMembersSample, nullptr, &optionalOnly,
                                                       &state) != 0;
    }
    static bool copy(void *dst, const void *src, const ORXCdrTypeCode *tc, const ORXXCdrInterpreterPrograms *s)
    {
        // Each sample has a state of its own. The flag on the source's state asks for a copy of
        // the whole sample's bytes first, after which each member with storage is rebuilt; a
        // separate test runs copySample without it.
        ORXXCdrSampleInterpreterState ss = {};
        ORXXCdrSampleInterpreterState ds = {};
        ss.wholeSamplePending = 1;
        return ORXXCdrSampleInterpreter_copySample(dst, src, tc, s->allocatedMembersSample, &ss, &ds) != 0;
    }
    static bool resize(void *sample, const ORXXCdrInterpreterPrograms *s, uint32_t index, uint32_t length)
    {
        // Here index is the number of an instruction in the initialize program, which in these
        // types equals the number of the member.
        ORXXCdrSampleInterpreterState state = {};
        return ORXXCdrSampleInterpreter_resizeSequenceMember(sample, s->initializeSample, index, length, &state) != 0;
    }

    /* Fills an initialised Sample: every member that holds storage holds
     * some, the texts built from seed and the lengths from n. False when
     * the heap ran out (the sample then holds what was made so far). */
    static bool fill(Sample *x, const Types &t, const ORXXCdrInterpreterPrograms *s, const std::string &seed,
                     uint32_t n)
    {
        // With n at least 0 this is 100 or more, so it cannot be mistaken for the default of 7.
        x->count = (int32_t)n + 100;
        if (!setString(&x->label, (seed + "L").c_str())) return false;
        freeHeap(x->wide, ORX_OSAPI_ALLOC_KIND_ARRAY);
        // Two bytes per character and one character for the terminator: n = 3 takes 8 bytes. The
        // slot is assigned before the null check, so after a failure it holds null and not the
        // block just freed.
        x->wide = (ORXXCdrWchar *)ORXXCdrHeap_allocateWithAllocKind(2u * (n + 1u), ORX_OSAPI_ALLOC_KIND_ARRAY);
        if (x->wide == nullptr) return false;
        // Values from 0x410 up need both bytes of a character, so a copy that lost one of them
        // would show.
        for (uint32_t i = 0; i < n; ++i) x->wide[i] = (ORXXCdrWchar)(0x410 + i);
        x->wide[n] = 0;
        if (!resize(x, s, M_NAMES, n)) return false;
        // Three letters of the seed and the index stay within the bound of 8: "source-" gives
        // "sou0".
        for (uint32_t i = 0; i < n; ++i) {
            /* names holds string<8>. */
            if (!setString(&((char **)x->names.contiguous_buffer)[i],
                           (seed.substr(0, 3) + std::to_string(i)).c_str())) {
                return false;
            }
        }
        if (!resize(x, s, M_INNERS, n)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            Inner *e = &((Inner *)x->inners.contiguous_buffer)[i];
            e->id = (int32_t)i;
            if (!setString(&e->name, (seed + "inner" + std::to_string(i)).c_str())) return false;
        }
        // The bound is 5, so n = 6 gives 5 elements. A larger request would be refused and fill
        // would fail.
        if (!resize(x, s, M_NUMBERS, n > 5 ? 5 : n)) return false;
        for (uint32_t i = 0; i < x->numbers.length; ++i)
            ((int32_t *)x->numbers.contiguous_buffer)[i] = (int32_t)(i * 3);
        // An optional member is created only when absent, so a sample that already holds it keeps
        // its block and just gets new content.
        if (x->optCount == nullptr && !initMember(x, t.sample, s, M_OPT_COUNT)) return false;
        *x->optCount = (int32_t)n;
        if (x->optText == nullptr && !initMember(x, t.sample, s, M_OPT_TEXT)) return false;
        if (!setString(x->optText, (seed + "opt").c_str())) return false;
        if (x->optInner == nullptr && !initMember(x, t.sample, s, M_OPT_INNER)) return false;
        x->optInner->id = 9;
        if (!setString(&x->optInner->name, (seed + "optInner").c_str())) return false;
        if (x->optNames == nullptr && !initMember(x, t.sample, s, M_OPT_NAMES)) return false;
        if (!resize(x, s, M_OPT_NAMES, 1)) return false;
        if (!setString(&((char **)x->optNames->contiguous_buffer)[0], (seed.substr(0, 3) + "on").c_str())) return false;
        // No creation step is needed: extInner has its block since the initialisation, which is
        // why fill must be given an initialised sample.
        x->extInner->id = 11;
        if (!setString(&x->extInner->name, (seed + "ext").c_str())) return false;
        x->nested.id = 12;
        if (!setString(&x->nested.name, (seed + "nested").c_str())) return false;
        if (!setString(&x->tags[0], (seed + "t0").c_str())) return false;
        if (!setString(&x->tags[1], (seed + "t1").c_str())) return false;
        // Selects inner, whose label is 2. The union's text keeps the empty string of the
        // initialisation, so a copy meets a member that holds storage but is not selected.
        x->choice.d = 2;
        x->choice.inner.id = 13;
        if (!setString(&x->choice.inner.name, (seed + "choice").c_str())) return false;
        return true;
    }

    /* Deep equality of the members copy makes equal; pointers of storage
     * must differ (no sharing). */
    static void expectCopyOf(const Sample &src, const Sample &dst)
    {
        EXPECT_EQ(src.count, dst.count);
        EXPECT_EQ(str(src.label), str(dst.label));
        EXPECT_NE(src.label, dst.label);
        // An ASSERT in this helper leaves only the helper. The test goes on and still finalises
        // its samples, so a failed comparison does not bring false leaks along.
        ASSERT_NE(nullptr, dst.wide);
        uint32_t w = 0;
        while (src.wide[w] != 0) {
            EXPECT_EQ(src.wide[w], dst.wide[w]);
            ++w;
        }
        EXPECT_EQ(0, dst.wide[w]);
        ASSERT_EQ(src.names.length, dst.names.length);
        for (uint32_t i = 0; i < src.names.length; ++i) {
            char *a = ((char **)src.names.contiguous_buffer)[i];
            char *b = ((char **)dst.names.contiguous_buffer)[i];
            EXPECT_EQ(str(a), str(b));
            // Two null elements are equal and also the same pointer, so the check for separate
            // storage makes sense only for a string that exists.
            if (a != nullptr) {
                EXPECT_NE(a, b);
            }
        }
        ASSERT_EQ(src.inners.length, dst.inners.length);
        for (uint32_t i = 0; i < src.inners.length; ++i) {
            const Inner &a = ((Inner *)src.inners.contiguous_buffer)[i];
            const Inner &b = ((Inner *)dst.inners.contiguous_buffer)[i];
            EXPECT_EQ(a.id, b.id);
            EXPECT_EQ(str(a.name), str(b.name));
            EXPECT_NE(a.name, b.name);
        }
        // Empty sequences may both have a null buffer, so the buffers must differ only when there
        // are elements.
        if (src.inners.length != 0) {
            EXPECT_NE(src.inners.contiguous_buffer, dst.inners.contiguous_buffer);
        }
        ASSERT_EQ(src.numbers.length, dst.numbers.length);
        if (src.numbers.length != 0) {
            EXPECT_EQ(0, memcmp(src.numbers.contiguous_buffer, dst.numbers.contiguous_buffer, 4u * src.numbers.length));
        }
        ASSERT_EQ(src.optCount == nullptr, dst.optCount == nullptr);
        if (src.optCount != nullptr) {
            EXPECT_EQ(*src.optCount, *dst.optCount);
            EXPECT_NE(src.optCount, dst.optCount);
        }
        ASSERT_EQ(src.optText == nullptr, dst.optText == nullptr);
        if (src.optText != nullptr) {
            EXPECT_EQ(str(*src.optText), str(*dst.optText));
            EXPECT_NE(*src.optText, *dst.optText);
        }
        ASSERT_EQ(src.optInner == nullptr, dst.optInner == nullptr);
        if (src.optInner != nullptr) {
            EXPECT_EQ(src.optInner->id, dst.optInner->id);
            EXPECT_EQ(str(src.optInner->name), str(dst.optInner->name));
            EXPECT_NE(src.optInner->name, dst.optInner->name);
        }
        ASSERT_EQ(src.optNames == nullptr, dst.optNames == nullptr);
        if (src.optNames != nullptr) {
            ASSERT_EQ(src.optNames->length, dst.optNames->length);
            for (uint32_t i = 0; i < src.optNames->length; ++i) {
                EXPECT_EQ(str(((char **)src.optNames->contiguous_buffer)[i]),
                          str(((char **)dst.optNames->contiguous_buffer)[i]));
            }
        }
        ASSERT_NE(nullptr, dst.extInner);
        EXPECT_NE(src.extInner, dst.extInner);
        EXPECT_EQ(src.extInner->id, dst.extInner->id);
        EXPECT_EQ(str(src.extInner->name), str(dst.extInner->name));
        EXPECT_EQ(src.nested.id, dst.nested.id);
        EXPECT_EQ(str(src.nested.name), str(dst.nested.name));
        EXPECT_NE(src.nested.name, dst.nested.name);
        EXPECT_EQ(str(src.tags[0]), str(dst.tags[0]));
        EXPECT_EQ(str(src.tags[1]), str(dst.tags[1]));
        /* A union: the member the discriminator selects. */
        EXPECT_EQ(src.choice.d, dst.choice.d);
        // The plain members of the union are compared whatever d is, because the bytes of the
        // whole union are copied.
        EXPECT_EQ(src.choice.inner.id, dst.choice.inner.id);
        EXPECT_EQ(src.choice.number, dst.choice.number);
        if (src.choice.d == 2) {
            EXPECT_EQ(str(src.choice.inner.name), str(dst.choice.inner.name));
        } else {
            // The copy rebuilds storage for the selected member alone. An unselected string is
            // null in the destination even when the source holds one, since keeping the copied
            // pointer would make both samples own the same block.
            EXPECT_EQ(nullptr, dst.choice.inner.name);
        }
        if (src.choice.d == 1) {
            EXPECT_EQ(str(src.choice.text), str(dst.choice.text));
        } else {
            EXPECT_EQ(nullptr, dst.choice.text);
        }
    }

    /* The heap's block count from which a test's samples are counted:
     * taken once its types and program sets exist. */
    void mark() { blocks_ = allocwalk::countedBlocks(); }
    // Compares the counts exactly, so it belongs after the last sample is finalised and while the
    // program sets counted by mark still exist.
    void expectNoBlockLeft() { EXPECT_EQ(blocks_, allocwalk::countedBlocks()) << "heap blocks left behind"; }

    std::vector<ORXXCdrInterpreterPrograms *> sets_;
    std::vector<ORXXCdrProgram *> programs_;
    int64_t blocks_ = 0;
};

/* ---- Generation ------------------------------------------------------------------- */

TEST_F(SampleProgram, PlainStructOfPrimitivesIsOneZeroFillAndNothingToRelease)
{
    struct P {
        int32_t a;
        double b;
        int8_t c;
    };
    Builder b;
    ORXCdrTypeCode *tc = b.structType("P", sizeof(P), ORX_CDR_EXTENSIBILITY_FINAL,
                                      {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(P, a)),
                                       b.member("b", Builder::prim(ORX_CDR_TK_DOUBLE), offsetof(P, b)),
                                       b.member("c", Builder::prim(ORX_CDR_TK_INT8), offsetof(P, c))});
    ORXXCdrProgram *init = program(tc, INIT);
    ASSERT_NE(nullptr, init) << lines();
    // Without defaults, the members merge into one instruction that clears the struct as single
    // bytes, padding included. Where a double is aligned to 8, that is 4 + 4 + 8 + 1 + 7 = 24 of
    // them.
    ASSERT_EQ(1u, init->instructionCount);
    EXPECT_EQ(ORX_XCDR_OP_INITIALIZE_PRIMITIVE, init->instructions[0].opcode);
    EXPECT_EQ(sizeof(P), init->instructions[0].elementCount);
    EXPECT_EQ(&ORXXCdr_g_tc_octet, init->instructions[0].memberType);
    EXPECT_EQ(1u, init->instructions[0].u.primitive.primitiveSize);
    ORXXCdrProgram *alloc = program(tc, ALLOC);
    ASSERT_NE(nullptr, alloc) << lines();
    // No member owns heap storage, so the program for allocated members is valid but empty. A null
    // program would instead mean that the generation failed.
    EXPECT_EQ(0u, alloc->instructionCount);
    EXPECT_EQ(nullptr, alloc->instructions);

    P p;
    // A pattern other than zero, so that zeros found afterwards can come only from the run. No
    // zero fill is asked for in the params or the state; the instruction itself must clear the
    // bytes.
    memset(&p, 0x5a, sizeof(p));
    ORXXCdrSampleInterpreterState state = {};
    const ORXXCdrSampleInitializeParams params = {0, 0, 1};
    ASSERT_EQ(1, ORXXCdrSampleInterpreter_initializeSampleWInstruction(&p, tc, init, &params, -1, -1, &state));
    EXPECT_EQ(1, ORXOsapiMemory_isZero(&p, sizeof(p)));
}

TEST_F(SampleProgram, FlatDataStructKeepsOnlyTheMemberWithANonZeroDefault)
{
    struct F {
        int32_t a;
        int32_t b;
        int16_t c;
    };
    Builder b;
    ORXCdrTypeCode *tc = b.structType("F", sizeof(F), ORX_CDR_EXTENSIBILITY_FINAL,
                                      {b.member("a", Builder::prim(ORX_CDR_TK_LONG), offsetof(F, a)),
                                       b.member("b", Builder::prim(ORX_CDR_TK_LONG), offsetof(F, b)),
                                       b.member("c", Builder::prim(ORX_CDR_TK_SHORT), offsetof(F, c))});
    // The binding is read while the program is generated, so it has to be changed before that
    // call.
    tc->sampleAccessInfo->bindingKind = ORX_XCDR_BINDING_KIND_FLAT_DATA;
    tc->members[1].annotations.defaultValue.kind = ORX_CDR_TK_LONG;
    tc->members[1].annotations.defaultValue.value.longValue = 42;
    ORXXCdrProgram *init = program(tc, INIT);
    ASSERT_NE(nullptr, init) << lines();
    ASSERT_EQ(1u, init->instructionCount);
    EXPECT_EQ(ORX_XCDR_OP_INITIALIZE_PRIMITIVE, init->instructions[0].opcode);
    EXPECT_EQ(&tc->members[1], init->instructions[0].member);
    EXPECT_EQ(offsetof(F, b), init->instructions[0].memberOffsets[0]);

    F f;
    memset(&f, 0x77, sizeof(f));
    ORXXCdrSampleInterpreterState state = {};
    // The program holds an instruction for b alone, so a and c become zero only through the fill
    // of the whole sample asked for here.
    state.wholeSamplePending = 1;
    const ORXXCdrSampleInitializeParams params = {1, 0, 1};
    ASSERT_EQ(1, ORXXCdrSampleInterpreter_initializeSampleWInstruction(&f, tc, init, &params, -1, -1, &state));
    EXPECT_EQ(0, f.a);
    EXPECT_EQ(42, f.b);
    EXPECT_EQ(0, f.c);
}

TEST_F(SampleProgram, UnsupportedBindingIsRefused)
{
    Builder b;
    ORXCdrTypeCode *tc =
        b.structType("B2", 4, ORX_CDR_EXTENSIBILITY_FINAL, {b.member("a", Builder::prim(ORX_CDR_TK_LONG), 0)});
    // A binding kind that the generator does not handle. It must refuse it with one log line and
    // not produce a program for a layout it does not know.
    tc->sampleAccessInfo->bindingKind = 2;
    mark();
    EXPECT_EQ(nullptr, program(tc, INIT));
    EXPECT_EQ(1u, linesWith("unsupported: the sample programs are only supported for C, flat data, dynamic data, "
                            "and sql filter language bindings"))
        << lines();
    expectNoBlockLeft();
}

TEST_F(SampleProgram, StringBoundAboveTheUnboundedSizeFailsShowingTheBound)
{
    struct S {
        char *s;
    };
    Builder b;
    ORXCdrTypeCode *tc =
        b.structType("S", sizeof(S), ORX_CDR_EXTENSIBILITY_FINAL, {b.member("s", b.string(20), offsetof(S, s))});
    ORXXCdrProgramGenProperty props = genProperties();
    // The limit of 10 lies below the bound of 20 in the type. The message has to name the type,
    // the member and the bound, so that a user can find the string concerned.
    props.unboundedSize = 10;
    mark();
    EXPECT_EQ(nullptr, program(tc, INIT, props));
    EXPECT_EQ(1u, linesWith("failure generating initialize_sample program for type S: String maximum length 20 "
                            "for member s too large"))
        << lines();
    // The generation stopped part way, so whatever it had allocated by then must be gone.
    expectNoBlockLeft();
}

TEST_F(SampleProgram, UnionWithoutDefaultWhoseDefaultDiscriminatorSelectsNothing)
{
    struct U {
        int32_t d;
        int32_t a;
        int32_t b;
    };
    Builder b;
    ORXCdrTypeCode *longTc = Builder::prim(ORX_CDR_TK_LONG);
    ORXCdrTypeCode *tc = b.unionType(
        "U", sizeof(U), longTc, offsetof(U, d), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("a", longTc, offsetof(U, a)).caseLabels({1}), b.member("b", longTc, offsetof(U, b)).caseLabels({2})});
    ORXXCdrProgram *init = program(tc, INIT);
    ASSERT_NE(nullptr, init) << lines();
    // The default discriminator is 0, while the labels are 1 and 2 and there is no default member.
    // No instruction matches it, so all three indexes say none.
    EXPECT_EQ(0, init->defaultDiscriminator);
    EXPECT_EQ(NONE, init->discriminatorIndex);
    EXPECT_EQ(NONE, init->defaultMemberInstruction);
    EXPECT_EQ(NONE, init->defaultMemberDiscriminator);
    // One instruction for the discriminator, which belongs to no member, and then one for each
    // member in order.
    ASSERT_EQ(3u, init->instructionCount);
    EXPECT_EQ(nullptr, init->instructions[0].member);
    EXPECT_EQ(&tc->members[0], init->instructions[1].member);
    EXPECT_EQ(&tc->members[1], init->instructions[2].member);

    /* With a default member, the default discriminator selects it. */
    ORXCdrTypeCode *withDefault =
        b.unionType("V", sizeof(U), longTc, offsetof(U, d), ORX_CDR_EXTENSIBILITY_FINAL,
                    {b.member("a", longTc, offsetof(U, a)).caseLabels({1}),
                     b.member("b", longTc, offsetof(U, b)).caseLabels({ORX_CDR_UNION_DEFAULT_LABEL})});
    ORXXCdrProgram *v = program(withDefault, INIT);
    ASSERT_NE(nullptr, v) << lines();
    // Member b sits at instruction 1 here, not at 2 as in the union above, and both instruction
    // indexes point to it. Discriminator 0 matches no label and so falls to this default member.
    EXPECT_EQ(1u, v->discriminatorIndex);
    EXPECT_EQ(1u, v->defaultMemberInstruction);
    EXPECT_EQ(0u, v->defaultMemberDiscriminator);
    EXPECT_EQ(&withDefault->members[1], v->instructions[1].member);
}

TEST_F(SampleProgram, SameNestedTypeTwiceSharesOneNestedProgram)
{
    struct Two {
        Inner first;
        Inner second;
    };
    Types t;
    ORXCdrTypeCode *tc = t.b.structType(
        "Two", sizeof(Two), ORX_CDR_EXTENSIBILITY_FINAL,
        {t.b.member("first", t.inner, offsetof(Two, first)), t.b.member("second", t.inner, offsetof(Two, second))});
    for (uint32_t kind : {INIT, ALLOC}) {
        ORXXCdrProgram *p = program(tc, kind);
        ASSERT_NE(nullptr, p) << lines();
        ASSERT_EQ(2u, p->instructionCount);
        EXPECT_EQ(kind == INIT ? ORX_XCDR_OP_INITIALIZE_COMPLEX : ORX_XCDR_OP_ALLOCATED_COMPLEX,
                  p->instructions[0].opcode);
        ASSERT_NE(nullptr, p->instructions[0].u.sample.sampleProgram);
        // Both instructions point to the same nested program. A deletion that freed programs by
        // walking the instructions would therefore free this one twice.
        EXPECT_EQ(p->instructions[0].u.sample.sampleProgram, p->instructions[1].u.sample.sampleProgram);
        EXPECT_EQ(t.inner, p->instructions[0].u.sample.sampleProgram->typeCode);
    }
}

TEST_F(SampleProgram, SequenceOfWideStringsGetsTheStringSequenceOpcodes)
{
    struct W {
        SampleSequence words;
    };
    Builder b;
    ORXCdrTypeCode *seq = b.sequence(b.wstring(12), 3);
    ORXCdrTypeCode *tc =
        b.structType("W", sizeof(W), ORX_CDR_EXTENSIBILITY_FINAL, {b.member("words", seq, offsetof(W, words))});
    ORXXCdrProgram *init = program(tc, INIT);
    ORXXCdrProgram *alloc = program(tc, ALLOC);
    ASSERT_NE(nullptr, init) << lines();
    ASSERT_NE(nullptr, alloc) << lines();
    ASSERT_EQ(1u, init->instructionCount);
    EXPECT_EQ(ORX_XCDR_OP_INITIALIZE_SEQ, init->instructions[0].opcode);
    // The member's instruction only leads to a program for the sequence type, and that program's
    // single instruction does the work on the strings.
    const ORXXCdrProgram *si = init->instructions[0].u.sample.sampleProgram;
    ASSERT_NE(nullptr, si);
    ASSERT_EQ(1u, si->instructionCount);
    EXPECT_EQ(ORX_XCDR_OP_INITIALIZE_STRING_SEQ, si->instructions[0].opcode);
    EXPECT_EQ(2u, si->instructions[0].u.string.charSize);
    // The bound of 12 characters plus the terminator gives 13, counted in characters of 2 bytes.
    EXPECT_EQ(13u, si->instructions[0].u.string.charMaxCount);
    EXPECT_EQ(seq, si->instructions[0].memberType);
    ASSERT_EQ(1u, alloc->instructionCount);
    EXPECT_EQ(ORX_XCDR_OP_ALLOCATED_SEQ, alloc->instructions[0].opcode);
    EXPECT_EQ(ORX_XCDR_OP_ALLOCATED_STRING_SEQ, alloc->instructions[0].u.sample.sampleProgram->instructions[0].opcode);
}

TEST_F(SampleProgram, ProgramSetHoldsTheSamplePrograms)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.sample);
    ASSERT_NE(nullptr, s);
    mark();
    ASSERT_NE(nullptr, s->initializeSample);
    ASSERT_NE(nullptr, s->allocatedMembersSample);
    EXPECT_EQ(INIT, s->initializeSample->kind);
    EXPECT_EQ(ALLOC, s->allocatedMembersSample->kind);
    // Sample has 14 members, so there are 14 initialize instructions but 13 for allocated members.
    // The optional long stays among the 13 because its block must be released.
    EXPECT_EQ(t.sample->memberCount, s->initializeSample->instructionCount);
    /* Members that hold nothing of their own (count, numbers' elements are
     * in the sequence) are not in the allocated-members program. */
    EXPECT_EQ(t.sample->memberCount - 1u, s->allocatedMembersSample->instructionCount);
    // Index 6 is the serialize program for little-endian XCDR2. It is null because only the two
    // sample kinds were asked for.
    EXPECT_EQ(nullptr, s->serialize[6]);
    EXPECT_EQ(INIT | ALLOC, s->kindsGenerated);

    /* A sequence of structs asked for serialize and initialize. */
    ORXCdrTypeCode *seq = t.b.sequence(t.inner);
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    props.wantXcdr1 = 0;
    props.wantBigEndian = 0;
    ORXXCdrInterpreterPrograms *q = ORXXCdrInterpreterPrograms_new(seq, &props, ORX_XCDR_PROGRAM_KIND_SERIALIZE | INIT);
    ASSERT_NE(nullptr, q) << lines();
    sets_.push_back(q);
    ASSERT_NE(nullptr, q->serialize[6]);
    // For a sequence as the top-level type, the serialize program is built for the element type
    // and the initialize program for the sequence itself. Code that takes typeCode from one of
    // them cannot assume it for the other.
    EXPECT_EQ(t.inner, q->serialize[6]->typeCode);
    ASSERT_NE(nullptr, q->initializeSample);
    EXPECT_EQ(seq, q->initializeSample->typeCode);
    EXPECT_EQ(nullptr, q->allocatedMembersSample);
}

TEST_F(SampleProgram, BorrowingSetTakesTheSampleProgramsOfANestedType)
{
    Types t;
    ORXXCdrInterpreterPrograms *owner = set(t.sample);
    ASSERT_NE(nullptr, owner);
    // Left uninitialised on purpose: initializeFromPrograms must set every field that the later
    // calls read.
    ORXXCdrInterpreterPrograms borrowed;
    ASSERT_EQ(1, ORXXCdrInterpreterPrograms_initializeFromPrograms(&borrowed, t.inner, owner, INIT | ALLOC)) << lines();
    ASSERT_NE(nullptr, borrowed.initializeSample);
    ASSERT_NE(nullptr, borrowed.allocatedMembersSample);
    EXPECT_EQ(t.inner, borrowed.initializeSample->typeCode);
    // The same pointer and not an equal copy: the borrowing set looks up the owner's nested
    // program for Inner. The owner must therefore outlive it.
    EXPECT_EQ(owner->initializeSample->instructions[M_NESTED].u.sample.sampleProgram, borrowed.initializeSample);
    EXPECT_EQ(owner->allocatedMembersSample->dependentPrograms, borrowed.allocatedMembersSample->dependentPrograms);

    /* The borrowed programs run like the owner's. */
    mark();
    Inner x;
    ASSERT_TRUE(init(&x, t.inner, &borrowed));
    EXPECT_STREQ("", x.name);
    ASSERT_TRUE(finalize(&x, t.inner, &borrowed));
    // Ends the borrowing without freeing the programs, which still belong to the owner. Freeing
    // them here would show as a double free when TearDown deletes the owner's set.
    ORXXCdrInterpreterPrograms_finalize(&borrowed);
    expectNoBlockLeft();
}

TEST_F(SampleProgram, ProgramSetCreationLeavesNothingWhenTheHeapFails)
{
    Types t;
    const ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    // The walk repeats the body with another allocation failing each time, until a pass succeeds.
    // The body must therefore undo all it made and return true only when creation went through.
    const allocwalk::Result r = allocwalk::walk([&] {
        ORXXCdrInterpreterPrograms *s = ORXXCdrInterpreterPrograms_new(t.sample, &props, INIT | ALLOC);
        if (s == nullptr) return false;
        ORXXCdrInterpreterPrograms_delete(s);
        return true;
    });
    EXPECT_TRUE(r.completed);
    // Shows that the walk failed creation at many points and did not just succeed on an early
    // pass.
    EXPECT_GT(r.failurePoints, 10);
}

/* ---- Initialisation ----------------------------------------------------------- */

TEST_F(SampleProgram, InitialisationGivesEveryMemberItsDefault)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.sample);
    ASSERT_NE(nullptr, s);
    mark();
    Sample x;
    // Initialisation must not trust what is in the memory: reading these bytes as pointers to
    // release would crash.
    memset(&x, 0x6b, sizeof(x));
    ASSERT_TRUE(init(&x, t.sample, s)) << lines();
    EXPECT_EQ(7, x.count);
    ASSERT_NE(nullptr, x.label);
    EXPECT_STREQ("abc", x.label);
#ifdef SAMPLE_TEST_ASAN
    // The blocks fit the content exactly: three characters and a terminator for the label, a lone
    // 2-byte terminator for the empty wide string.
    EXPECT_EQ(4u, blockSize(x.label));
    EXPECT_EQ(2u, blockSize(x.wide));
#endif
    ASSERT_NE(nullptr, x.wide);
    EXPECT_EQ(0, x.wide[0]);
    EXPECT_EQ(0u, x.names.length);
    EXPECT_EQ(ORX_XCDR_SEQUENCE_MAGIC_NUMBER, x.names.init_magic);
    EXPECT_EQ(0u, x.inners.length);
    EXPECT_EQ(0u, x.numbers.length);
    EXPECT_EQ(nullptr, x.optCount);
    EXPECT_EQ(nullptr, x.optText);
    EXPECT_EQ(nullptr, x.optInner);
    EXPECT_EQ(nullptr, x.optNames);
    ASSERT_NE(nullptr, x.extInner) << "an external member gets its block";
    EXPECT_EQ(0, x.extInner->id);
    EXPECT_STREQ("", x.extInner->name);
    EXPECT_EQ(0, x.nested.id);
    EXPECT_STREQ("", x.nested.name);
    EXPECT_STREQ("", x.tags[0]);
    EXPECT_STREQ("", x.tags[1]);
    // Each array element owns a block of its own. A shared empty string would be freed twice by
    // the finalisation.
    EXPECT_NE(x.tags[0], x.tags[1]);
    /* The plain binding's union: the default discriminator, every member. */
    EXPECT_EQ(0, x.choice.d);
    EXPECT_STREQ("", x.choice.text);
    EXPECT_STREQ("", x.choice.inner.name);
    EXPECT_EQ(0, x.choice.number);
    ASSERT_TRUE(finalize(&x, t.sample, s)) << lines();
    // Released pointers are set to null, and this is what lets the second finalisation further
    // down run without harm.
    EXPECT_EQ(nullptr, x.label);
    EXPECT_EQ(nullptr, x.extInner);
    EXPECT_EQ(nullptr, x.choice.text);
    expectNoBlockLeft();

    /* Allocated to the bound: "abc" in a block of 16 + 1. */
    ASSERT_TRUE(init(&x, t.sample, s, 1)) << lines();
    EXPECT_STREQ("abc", x.label);
#ifdef SAMPLE_TEST_ASAN
    // The content is the same as before, but the block now has room for the whole bound of 16 and
    // the terminator.
    EXPECT_EQ(17u, blockSize(x.label));
#endif
    ASSERT_TRUE(finalize(&x, t.sample, s));
    /* Finalising again releases nothing twice. */
    ASSERT_TRUE(finalize(&x, t.sample, s));
    expectNoBlockLeft();
    EXPECT_TRUE(logtest::captured().empty()) << lines();
}

/* With heap monitoring on, every block carries a header with its
 * allocation kind and its exact size: strings are of the string kind,
 * wide strings of the array kind, optional and external members of the
 * structure kind, each of the size the Parts give. */
TEST_F(SampleProgram, AllocationKindsAndSizesOfWhatInitialisationAndCopyCreate)
{
    // Monitoring starts only while no block is outstanding, so the test depends on what ran before
    // it and skips when it cannot start. For the same reason the types are built after this call.
    if (ORXOsapiHeap_enableMonitoring() != 1) {
        GTEST_SKIP() << "heap monitoring cannot start: blocks are outstanding";
    }
    struct Kind {
        int32_t tag;
        uint64_t size;
    };
    auto kindOf = [](const void *block) {
        Kind k = {0, 0};
        // With monitoring on, the header lies directly in front of the block, so one step back
        // from the pointer reaches it. Without monitoring these bytes would not belong to the
        // block.
        k.tag = ((const ORXOsapiHeapHeader *)block - 1)->tag;
        uint64_t id = 0;
        (void)ORXOsapiHeap_blockInfoGet(block, &id, &k.size);
        return k;
    };
    {
        // The inner scope ends the life of the types before monitoring is turned off, so their
        // blocks are freed while headers are still in use.
        Types t;
        ORXXCdrInterpreterPrograms *s = set(t.sample);
        ASSERT_NE(nullptr, s);
        Sample x;
        ASSERT_TRUE(init(&x, t.sample, s));
        ASSERT_TRUE(initMember(&x, t.sample, s, M_OPT_INNER));
        ASSERT_TRUE(initMember(&x, t.sample, s, M_OPT_TEXT));
        ASSERT_TRUE(initMember(&x, t.sample, s, M_OPT_COUNT));
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_STRING, kindOf(x.label).tag);
        EXPECT_EQ(4u, kindOf(x.label).size);
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_ARRAY, kindOf(x.wide).tag);
        EXPECT_EQ(2u, kindOf(x.wide).size);
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_STRUCTURE, kindOf(x.optInner).tag);
        EXPECT_EQ(sizeof(Inner), kindOf(x.optInner).size);
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_STRUCTURE, kindOf(x.optText).tag);
        // An optional string takes two blocks: one of the structure kind with just the 8-byte
        // pointer, and one of the string kind with the characters.
        EXPECT_EQ(8u, kindOf(x.optText).size);
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_STRING, kindOf(*x.optText).tag);
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_STRUCTURE, kindOf(x.optCount).tag);
        EXPECT_EQ(4u, kindOf(x.optCount).size);
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_STRUCTURE, kindOf(x.extInner).tag);
        EXPECT_EQ(sizeof(Inner), kindOf(x.extInner).size);

        Sample y;
        ASSERT_TRUE(init(&y, t.sample, s));
        // "copied" would need 7 bytes, but the copy is expected in 17, the bound of 16 plus the
        // terminator.
        ASSERT_TRUE(setString(&x.label, "copied"));
        ASSERT_TRUE(copy(&y, &x, t.sample, s)) << lines();
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_STRING, kindOf(y.label).tag);
        EXPECT_EQ(17u, kindOf(y.label).size) << "a bounded string gets its bound";
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_STRING, kindOf(y.nested.name).tag);
        EXPECT_EQ(1u, kindOf(y.nested.name).size) << "an unbounded one what it holds";
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_ARRAY, kindOf(y.wide).tag);
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_STRUCTURE, kindOf(y.optInner).tag);
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_STRUCTURE, kindOf(y.optText).tag);
        EXPECT_EQ(ORX_OSAPI_ALLOC_KIND_STRUCTURE, kindOf(y.extInner).tag);
        ASSERT_TRUE(finalize(&x, t.sample, s));
        ASSERT_TRUE(finalize(&y, t.sample, s));
        // The sets go now and not in TearDown, because their blocks were allocated with headers
        // and must be freed before monitoring ends. Clearing the list keeps TearDown from deleting
        // them again.
        for (ORXXCdrInterpreterPrograms *set : sets_) ORXXCdrInterpreterPrograms_delete(set);
        sets_.clear();
    }
    ORXOsapiHeap_disableMonitoring();
    ORXOsapiHeapStatistics stats;
    ORXOsapiHeap_statGet(&stats);
    EXPECT_EQ(0, stats.nextBlockId) << "every recorded block was freed";
}

TEST_F(SampleProgram, SingleMemberModeCreatesAnOptionalMember)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.sample);
    ASSERT_NE(nullptr, s);
    mark();
    Sample x;
    // The optional members start absent. Each initMember call must then make one block and also
    // initialise its content, down to the empty string inside it.
    ASSERT_TRUE(init(&x, t.sample, s));
    ASSERT_EQ(nullptr, x.optInner);
    ASSERT_TRUE(initMember(&x, t.sample, s, M_OPT_INNER)) << lines();
    ASSERT_NE(nullptr, x.optInner);
    EXPECT_EQ(0, x.optInner->id);
    EXPECT_STREQ("", x.optInner->name);
    ASSERT_TRUE(initMember(&x, t.sample, s, M_OPT_TEXT)) << lines();
    ASSERT_NE(nullptr, x.optText);
    EXPECT_STREQ("", *x.optText);
    ASSERT_TRUE(initMember(&x, t.sample, s, M_OPT_COUNT)) << lines();
    ASSERT_NE(nullptr, x.optCount);
    EXPECT_EQ(0, *x.optCount);
    ASSERT_TRUE(initMember(&x, t.sample, s, M_OPT_NAMES)) << lines();
    ASSERT_NE(nullptr, x.optNames);
    EXPECT_EQ(0u, x.optNames->length);
    /* The other members are left alone. */
    EXPECT_STREQ("abc", x.label);
    ASSERT_TRUE(finalize(&x, t.sample, s));
    EXPECT_EQ(nullptr, x.optInner);
    EXPECT_EQ(nullptr, x.optText);
    EXPECT_EQ(nullptr, x.optCount);
    EXPECT_EQ(nullptr, x.optNames);
    expectNoBlockLeft();
}

TEST_F(SampleProgram, FixedLayoutUnionInitialisesOnlyTheSelectedMember)
{
    struct U {
        int32_t d;
        int32_t a;
        int32_t b;
    };
    Builder b;
    ORXCdrTypeCode *longTc = Builder::prim(ORX_CDR_TK_LONG);
    ORXCdrTypeCode *tc = b.unionType("U", sizeof(U), longTc, offsetof(U, d), ORX_CDR_EXTENSIBILITY_FINAL,
                                     {b.member("a", longTc, offsetof(U, a)).caseLabels({1}),
                                      b.member("b", longTc, offsetof(U, b)).caseLabels({ORX_CDR_UNION_DEFAULT_LABEL})});
    tc->sampleAccessInfo->bindingKind = ORX_XCDR_BINDING_KIND_FLAT_DATA;
    // Both members get a default other than zero, so each value seen later tells which member was
    // initialised.
    tc->members[0].annotations.defaultValue.kind = ORX_CDR_TK_LONG;
    tc->members[0].annotations.defaultValue.value.longValue = 5;
    tc->members[1].annotations.defaultValue.kind = ORX_CDR_TK_LONG;
    tc->members[1].annotations.defaultValue.value.longValue = 9;
    ORXXCdrProgram *init = program(tc, INIT);
    ASSERT_NE(nullptr, init) << lines();
    U u;
    memset(&u, 0x33, sizeof(u));
    ORXXCdrSampleInterpreterState state = {};
    state.wholeSamplePending = 1;
    const ORXXCdrSampleInitializeParams params = {1, 0, 1};
    ASSERT_EQ(1, ORXXCdrSampleInterpreter_initializeSampleWInstruction(&u, tc, init, &params, -1, -1, &state));
    EXPECT_EQ(0, u.d);
    EXPECT_EQ(0, u.a) << "not selected: left as the zero fill made it";
    // The default discriminator 0 does not match label 1, so it selects the default member b,
    // which gets its 9.
    EXPECT_EQ(9, u.b);

    /* A discriminator given: its member with its default. */
    ASSERT_EQ(1, ORXXCdrSampleInterpreter_initializeUnion(&u, tc, init, &params, 1, &state));
    EXPECT_EQ(1, u.d);
    EXPECT_EQ(5, u.a);
    uint32_t selected = 0;
    // A null discriminator argument means that the value in the sample counts. The sample holds 1
    // since the call above, so the result is the instruction of a.
    ASSERT_EQ(1, ORXXCdrSampleInterpreter_selectUnionMember(&selected, init, &u, nullptr, &state));
    EXPECT_EQ(&tc->members[0], init->instructions[selected].member);
    // A value passed in takes the place of the sample's own: 77 matches no label and leads to the
    // default member, although the sample still says 1.
    const int32_t other = 77;
    ASSERT_EQ(1, ORXXCdrSampleInterpreter_selectUnionMember(&selected, init, &u, &other, &state));
    EXPECT_EQ(init->defaultMemberInstruction, selected);
}

TEST_F(SampleProgram, ResizingASequenceStopsAtItsBound)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.sample);
    ASSERT_NE(nullptr, s);
    mark();
    Sample x;
    ASSERT_TRUE(init(&x, t.sample, s));
    // One more than the bound of 5 is refused and the length stays 0. The failure gives two log
    // lines: the cause with both numbers, and the member it happened in. The bound itself is
    // accepted below.
    EXPECT_FALSE(resize(&x, s, M_NUMBERS, 6));
    EXPECT_EQ(1u, linesWith("sequence length (6) exceeds maximum (5)")) << lines();
    EXPECT_EQ(1u, linesWith("Sample:numbers initialize error")) << lines();
    EXPECT_EQ(0u, x.numbers.length);
    EXPECT_TRUE(resize(&x, s, M_NUMBERS, 5));
    EXPECT_EQ(5u, x.numbers.length);
    ASSERT_TRUE(finalize(&x, t.sample, s));
    expectNoBlockLeft();
}

TEST_F(SampleProgram, SequenceElementsAreInitialisedInPlace)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.sample);
    ASSERT_NE(nullptr, s);
    mark();
    Sample x;
    ASSERT_TRUE(init(&x, t.sample, s));
    ASSERT_TRUE(resize(&x, s, M_INNERS, 3));
    Inner *e = (Inner *)x.inners.contiguous_buffer;
    // Changed so that the run below has something to reset. It starts at element 1 and covers 2
    // elements, so element 0 must stay untouched.
    e[1].id = 5;
    // The elements are initialised with the program of the sequence member, not with that of the
    // whole sample, and the type passed along must be that program's own.
    const ORXXCdrProgram *seqProgram = s->initializeSample->instructions[M_INNERS].u.sample.sampleProgram;
    ORXXCdrSampleInterpreterState state = {};
    ASSERT_EQ(1, ORXXCdrSampleInterpreter_initializeSequenceMembers(e, seqProgram->typeCode, seqProgram, 1, 2, &state))
        << lines();
    EXPECT_EQ(0, e[1].id);
    EXPECT_STREQ("", e[1].name);
    EXPECT_STREQ("", e[2].name);
    // Resizing leaves new elements zeroed, without strings. Only the elements covered by the
    // explicit call got an empty string.
    EXPECT_EQ(nullptr, e[0].name);
    ASSERT_TRUE(finalize(&x, t.sample, s));
    expectNoBlockLeft();
}

TEST_F(SampleProgram, InitialisationFailingHalfWayReportsAndLeavesNothingOnceFinalised)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.sample);
    ASSERT_NE(nullptr, s);
    mark();
    int64_t failed = 0;
    const allocwalk::Result r = allocwalk::walk([&] {
        // The sample is uninitialised on each pass. A failed initialisation must still leave every
        // member it did not reach null, or the finalisation below would free stray pointers.
        Sample x;
        ORXXCdrSampleInterpreterState state;
        const bool ok = init(&x, t.sample, s, 0, 1, &state);
        if (!ok) {
            EXPECT_EQ(1, state.allocationFailed);
            ++failed;
        }
        EXPECT_TRUE(finalize(&x, t.sample, s));
        return ok;
    });
    EXPECT_TRUE(r.completed);
    // Each failure point must have failed one initialisation; a lower count would mean that a lack
    // of heap was swallowed somewhere.
    EXPECT_EQ(r.failurePoints, failed) << "every failed allocation fails the initialisation";
    EXPECT_GE(r.failurePoints, 9);

    /* Without reportAllocationFailures the failure is returned silently. */
    logtest::captured().clear();
    Sample x;
    // The allocation that fails is the one for wide, as the message checked further down shows.
    // The label comes before it, so one block already exists and must be released by the
    // finalisation.
    zeph::osapi::detail::heapFailAllocation(2, true, false);
    ORXXCdrSampleInterpreterState state;
    EXPECT_FALSE(init(&x, t.sample, s, 0, 0, &state));
    zeph::osapi::detail::heapFaultDisarm();
    EXPECT_EQ(1, state.allocationFailed);
    EXPECT_EQ(0u, linesWith("initialize error")) << lines();
    EXPECT_TRUE(finalize(&x, t.sample, s));
    // Emptied so that the count below sees only the lines of the second run, which differs from
    // the first in nothing but the report flag.
    logtest::captured().clear();
    zeph::osapi::detail::heapFailAllocation(2, true, false);
    EXPECT_FALSE(init(&x, t.sample, s, 0, 1, &state));
    zeph::osapi::detail::heapFaultDisarm();
    EXPECT_EQ(1u, linesWith("Sample:wide initialize error")) << lines();
    EXPECT_TRUE(finalize(&x, t.sample, s));
    expectNoBlockLeft();
}

/* ---- Finalisation ------------------------------------------------------------- */

TEST_F(SampleProgram, OptionalMembersOnlyReleasesOptionalStringsAndKeepsRequiredOnes)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.sample);
    ASSERT_NE(nullptr, s);
    mark();
    Sample x;
    ASSERT_TRUE(init(&x, t.sample, s));
    ASSERT_TRUE(fill(&x, t, s, "a", 2)) << lines();
    // Releases the optional members alone. The strings in nested and in the external member must
    // survive, so the restriction has to be handed down into nested types too.
    ASSERT_TRUE(finalize(&x, t.sample, s, 1)) << lines();
    EXPECT_EQ(nullptr, x.optText);
    EXPECT_EQ(nullptr, x.optCount);
    EXPECT_EQ(nullptr, x.optInner);
    EXPECT_EQ(nullptr, x.optNames);
    EXPECT_STREQ("aL", x.label);
    EXPECT_STREQ("anested", x.nested.name);
    ASSERT_NE(nullptr, x.extInner);
    EXPECT_STREQ("aext", x.extInner->name);
    EXPECT_EQ(2u, x.names.length);
    // A full finalisation after the partial one must cope with the optional members already gone
    // and release the rest.
    ASSERT_TRUE(finalize(&x, t.sample, s)) << lines();
    EXPECT_EQ(nullptr, x.label);
    EXPECT_EQ(nullptr, x.names.contiguous_buffer);
    EXPECT_EQ(nullptr, x.inners.contiguous_buffer);
    expectNoBlockLeft();
}

TEST_F(SampleProgram, PlainUnionFinalisesEveryMemberFixedLayoutOnlyTheSelectedOne)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.choice);
    ASSERT_NE(nullptr, s);
    mark();
    Choice c;
    ASSERT_TRUE(init(&c, t.choice, s)) << lines();
    ASSERT_TRUE(setString(&c.text, "text"));
    ASSERT_TRUE(setString(&c.inner.name, "inner"));
    // Selects text, yet inner.name has to be released as well: in this layout an unselected member
    // can hold storage, and nothing else would free it.
    c.d = 1;
    ASSERT_TRUE(finalize(&c, t.choice, s));
    EXPECT_EQ(nullptr, c.text);
    EXPECT_EQ(nullptr, c.inner.name);
    expectNoBlockLeft();

    /* The same layout under a fixed-layout binding: only the member that
     * the discriminator selects. */
    struct F {
        int32_t d;
        char *a;
        char *b;
    };
    Builder b;
    ORXCdrTypeCode *text = b.string();
    ORXCdrTypeCode *tc = b.unionType(
        "F", sizeof(F), Builder::prim(ORX_CDR_TK_LONG), offsetof(F, d), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("a", text, offsetof(F, a)).caseLabels({1}), b.member("b", text, offsetof(F, b)).caseLabels({2})});
    tc->sampleAccessInfo->bindingKind = ORX_XCDR_BINDING_KIND_FLAT_DATA;
    ORXXCdrProgram *alloc = program(tc, ALLOC);
    ASSERT_NE(nullptr, alloc) << lines();
    mark();
    // Both strings exist while the discriminator is 1, so what is left afterwards shows which
    // member was visited.
    F f = {1, heapString("x"), heapString("y")};
    ORXXCdrSampleInterpreterState state = {};
    const uint8_t all = 0;
    ASSERT_EQ(1, ORXXCdrSampleInterpreter_finalizeSample(&f, tc, alloc, nullptr, &all, &state));
    EXPECT_EQ(nullptr, f.a);
    ASSERT_NE(nullptr, f.b);
    // The discriminator passed in overrides the 1 still stored in the sample, so this call reaches
    // b. The string a is already null and is not released again.
    const int32_t two = 2;
    ASSERT_EQ(1, ORXXCdrSampleInterpreter_finalizeSample(&f, tc, alloc, &two, &all, &state));
    EXPECT_EQ(nullptr, f.b);
    expectNoBlockLeft();
}

/* ---- Copy ------------------------------------------------------------------------ */

TEST_F(SampleProgram, CopyIntoASampleHoldingLongerAndShorterValues)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.sample);
    ASSERT_NE(nullptr, s);
    mark();
    Sample src;
    ASSERT_TRUE(init(&src, t.sample, s));
    ASSERT_TRUE(fill(&src, t, s, "source-", 3)) << lines();

    /* Longer values: longer strings, more elements (whose strings the
     * copy must release), optional members where the source has them. */
    Sample longer;
    ASSERT_TRUE(init(&longer, t.sample, s));
    // Six elements against the three of the source: the copy must release the strings of all six
    // and not only of those it overwrites. The numbers stop at their bound of 5.
    ASSERT_TRUE(fill(&longer, t, s, "a-much-longer-destination-", 6)) << lines();
    ASSERT_TRUE(copy(&longer, &src, t.sample, s)) << lines();
    expectCopyOf(src, longer);

    /* Shorter values: empty strings and sequences, absent optionals. */
    Sample shorter;
    ASSERT_TRUE(init(&shorter, t.sample, s));
    ASSERT_TRUE(copy(&shorter, &src, t.sample, s)) << lines();
    expectCopyOf(src, shorter);

    /* Copying an emptier sample over a full one. */
    Sample empty;
    ASSERT_TRUE(init(&empty, t.sample, s));
    // The copy must shrink the sequences to nothing and remove the optional members, and not just
    // overwrite what the source has.
    ASSERT_TRUE(copy(&longer, &empty, t.sample, s)) << lines();
    expectCopyOf(empty, longer);

    /* The source is untouched and each sample releases its own storage. */
    EXPECT_STREQ("source-L", src.label);
    EXPECT_STREQ("source-inner2", ((Inner *)src.inners.contiguous_buffer)[2].name);
    // Each sample is finalised on its own, so a block shared between two of them would be freed
    // twice here.
    for (Sample *x : {&src, &longer, &shorter, &empty}) ASSERT_TRUE(finalize(x, t.sample, s));
    expectNoBlockLeft();
    EXPECT_TRUE(logtest::captured().empty()) << lines();
}

TEST_F(SampleProgram, CopyOfAnAbsentOptionalMemberLeavesItAbsent)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.sample);
    ASSERT_NE(nullptr, s);
    mark();
    Sample src;
    Sample dst;
    ASSERT_TRUE(init(&src, t.sample, s));
    ASSERT_TRUE(init(&dst, t.sample, s));
    // The destination holds every optional member, so the copy has to release their blocks. Only
    // setting the pointers to null would pass the checks below but leave blocks for the count at
    // the end.
    ASSERT_TRUE(fill(&dst, t, s, "d", 1));
    ASSERT_NE(nullptr, dst.optInner);
    ASSERT_TRUE(copy(&dst, &src, t.sample, s)) << lines();
    EXPECT_EQ(nullptr, dst.optInner);
    EXPECT_EQ(nullptr, dst.optCount);
    EXPECT_EQ(nullptr, dst.optText);
    EXPECT_EQ(nullptr, dst.optNames);
    ASSERT_TRUE(finalize(&src, t.sample, s));
    ASSERT_TRUE(finalize(&dst, t.sample, s));
    expectNoBlockLeft();
}

TEST_F(SampleProgram, CopyOfAUnionSelectingNoMemberCopiesOnlyTheBytes)
{
    struct NoDefault {
        int32_t d;
        char *text;
        Inner inner;
    };
    Types t;
    ORXCdrTypeCode *tc = t.b.unionType("NoDefault", sizeof(NoDefault), Builder::prim(ORX_CDR_TK_LONG),
                                       offsetof(NoDefault, d), ORX_CDR_EXTENSIBILITY_FINAL,
                                       {t.b.member("text", t.b.string(), offsetof(NoDefault, text)).caseLabels({1}),
                                        t.b.member("inner", t.inner, offsetof(NoDefault, inner)).caseLabels({2})});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    mark();
    NoDefault src;
    NoDefault dst;
    ASSERT_TRUE(init(&src, tc, s));
    ASSERT_TRUE(init(&dst, tc, s));
    // The labels are 1 and 2 and there is no default member, so 7 selects nothing. The id written
    // next must still arrive, as it travels with the bytes.
    src.d = 7;
    src.inner.id = 3;
    ASSERT_TRUE(copy(&dst, &src, tc, s)) << lines();
    EXPECT_EQ(7, dst.d);
    EXPECT_EQ(3, dst.inner.id);
    EXPECT_EQ(nullptr, dst.text) << "no storage of the source is shared";
    EXPECT_EQ(nullptr, dst.inner.name);

    /* The selected member alone is rebuilt. */
    src.d = 1;
    // The destination's text is null after the previous copy, so this string must get a new block
    // there.
    ASSERT_TRUE(setString(&src.text, "chosen"));
    ASSERT_TRUE(copy(&dst, &src, tc, s)) << lines();
    EXPECT_STREQ("chosen", dst.text);
    EXPECT_NE(src.text, dst.text);
    EXPECT_EQ(nullptr, dst.inner.name);
    ASSERT_TRUE(finalize(&src, tc, s));
    ASSERT_TRUE(finalize(&dst, tc, s));
    expectNoBlockLeft();
}

TEST_F(SampleProgram, CopyFailingHalfWayLeavesAFinalisableDestination)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.sample);
    ASSERT_NE(nullptr, s);
    mark();
    Sample src;
    Sample dst;
    ASSERT_TRUE(init(&src, t.sample, s));
    ASSERT_TRUE(init(&dst, t.sample, s));
    ASSERT_TRUE(fill(&src, t, s, "s", 2));
    // The destination is full and larger than the source, so the copy has old storage to release
    // before it fails.
    ASSERT_TRUE(fill(&dst, t, s, "destination", 4));
    /* names holds string<8>: an element past its bound stops the copy after
     * count, label and wide were copied. */
    ASSERT_TRUE(setString(&((char **)src.names.contiguous_buffer)[1], "far-too-long-for-eight"));
    // The failure comes after the source's bytes were copied over the destination. Members not yet
    // rebuilt must by then no longer hold the source's pointers, or finalising both samples would
    // free the same blocks twice.
    EXPECT_FALSE(copy(&dst, &src, t.sample, s));
    EXPECT_EQ(1u, linesWith("Sample:names copy error")) << lines();
    EXPECT_STREQ("sL", dst.label);
    EXPECT_NE(src.label, dst.label);
    EXPECT_STREQ("far-too-long-for-eight", ((char **)src.names.contiguous_buffer)[1]);
    /* Nothing of the source is reachable from the destination. */
    EXPECT_NE(src.extInner, dst.extInner);
    EXPECT_NE(src.nested.name, dst.nested.name);
    EXPECT_NE(src.optInner, dst.optInner);
    ASSERT_TRUE(finalize(&dst, t.sample, s));
    ASSERT_TRUE(finalize(&src, t.sample, s));
    expectNoBlockLeft();
}

TEST_F(SampleProgram, CopyLeavesNothingBehindWhenTheHeapFailsAnywhere)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.sample);
    ASSERT_NE(nullptr, s);
    mark();
    int64_t copyFailures = 0;
    const allocwalk::Result r = allocwalk::walk([&] {
        Sample src;
        Sample dst;
        // If init fails, fill is skipped. The destination is initialised in any case, even after
        // the source failed, because both samples are finalised below on every path.
        const bool made = init(&src, t.sample, s) && fill(&src, t, s, "source", 3);
        const bool madeDst = init(&dst, t.sample, s) && fill(&dst, t, s, "dst", 5);
        bool ok = made && madeDst;
        if (ok) {
            ok = copy(&dst, &src, t.sample, s);
            if (ok) {
                expectCopyOf(src, dst);
            } else {
                // Counted apart from the walk's failure points, since many of those hit the
                // building of the two samples before a copy starts.
                ++copyFailures;
            }
        }
        EXPECT_TRUE(finalize(&src, t.sample, s));
        EXPECT_TRUE(finalize(&dst, t.sample, s));
        // The result tells the walk whether to go on: false until a pass gets through without a
        // failed allocation.
        return ok;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(copyFailures, 10) << "the walk reaches the copy's own allocations";
}

TEST_F(SampleProgram, CopyWithoutWholeSampleDetachesAByteCopy)
{
    Types t;
    ORXXCdrInterpreterPrograms *s = set(t.inner);
    ASSERT_NE(nullptr, s);
    mark();
    Inner src = {4, heapString("four")};
    Inner dst = src; /* a byte copy: shares the name */
    // With no whole-sample copy asked for, dst is taken as a byte copy already made. The string it
    // points to belongs to src, so the call must replace the pointer without freeing it.
    ORXXCdrSampleInterpreterState ss = {};
    ORXXCdrSampleInterpreterState ds = {};
    ASSERT_EQ(1, ORXXCdrSampleInterpreter_copySample(&dst, &src, t.inner, s->allocatedMembersSample, &ss, &ds));
    EXPECT_EQ(4, dst.id);
    EXPECT_STREQ("four", dst.name);
    EXPECT_NE(src.name, dst.name);
    ASSERT_TRUE(finalize(&src, t.inner, s));
    ASSERT_TRUE(finalize(&dst, t.inner, s));
    expectNoBlockLeft();
}


/* ---- The callback flags table ---------------------------------------
 * A string type held through callbacks of its own and sequences whose
 * callbacks record the flags of every call before doing the builder's work. */

struct FlagCall {
    // The string held through callbacks adds two more letters, 'S' for its length call and 'G' for
    // its finalisation, so that the order of calls can be read as one string.
    char what; /* 'L' setSequenceLength, 'F' finalizeMember */
    uint32_t length;
    uint8_t allocateIfNull;
    uint8_t exactLength;
    uint8_t initializeElements;
    uint8_t release;
};

// The callbacks have no access to the fixture, so the record is static. It lives through all the
// phases of the test, which has to clear it before each phase it checks.
std::vector<FlagCall> &flagCalls()
{
    static std::vector<FlagCall> calls;
    return calls;
}

// The builder's own callbacks, saved by the test before it puts the recording ones in their place.
// They are null until then, so the recorders must not run earlier.
ORXXCdrSampleAccessInfo_SetSequenceLengthFunc g_builderSetLength = nullptr;
ORXXCdrSampleAccessInfo_FinalizeMemberFunc g_builderFinalize = nullptr;

void recordingSetLength(void *result, uint8_t *failed, void *sample, uint32_t length, uint32_t offset,
                        const ORXCdrTypeCode *tc, const ORXCdrTypeCodeMember *member, uint8_t allocateIfNull,
                        uint8_t exactLength, uint8_t initializeElements, void *userContext)
{
    // Recorded before the builder's callback runs, so a nested call made from inside it would be
    // listed after this one.
    flagCalls().push_back({'L', length, allocateIfNull, exactLength, initializeElements, 0});
    g_builderSetLength(result, failed, sample, length, offset, tc, member, allocateIfNull, exactLength,
                       initializeElements, userContext);
}

void recordingFinalize(void *sample, uint32_t offset, const ORXCdrTypeCodeMember *member, uint8_t release,
                       void *userContext)
{
    flagCalls().push_back({'F', 0, 0, 0, 0, release});
    g_builderFinalize(sample, offset, member, release, userContext);
}

/* A string held through callbacks: a heap block of the string kind in the
 * slot at (base + offset). */
void callbackStringSetLength(void *resultOut, uint8_t *failed, void *base, uint32_t length, uint32_t offset,
                             const ORXCdrTypeCode *, const ORXCdrTypeCodeMember *, uint8_t allocateIfNull,
                             uint8_t exactLength, uint8_t initializeElements, void *)
{
    flagCalls().push_back({'S', length, allocateIfNull, exactLength, initializeElements, 0});
    ORXXCdrSequenceBufferResult *result = (ORXXCdrSequenceBufferResult *)resultOut;
    // The result is cleared first, so the caller finds defined fields on the failing paths too.
    memset(result, 0, sizeof(*result));
    char **slot = (char **)((char *)base + offset);
    *failed = 0;
    // An empty slot counts as an error unless the caller allows an allocation.
    if (*slot == nullptr && !allocateIfNull) {
        *failed = 1;
        return;
    }
    // The old text is dropped, not carried over; callers write the new one into the buffer
    // returned.
    freeHeap(*slot, ORX_OSAPI_ALLOC_KIND_STRING);
    *slot = (char *)ORXXCdrHeap_allocateWithAllocKind(length, ORX_OSAPI_ALLOC_KIND_STRING);
    if (*slot == nullptr) {
        *failed = 1;
        return;
    }
    // The length includes the terminator, so a length of 1 with this fill is an empty string.
    memset(*slot, 0, length);
    result->data.buffer = *slot;
}

void callbackStringGetBuffer(void *resultOut, void *sample, uint32_t *length, uint32_t offset, uint32_t,
                             const ORXCdrTypeCode *, const ORXCdrTypeCodeMember *, uint8_t, void *)
{
    ORXXCdrSequenceBufferResult *result = (ORXXCdrSequenceBufferResult *)resultOut;
    memset(result, 0, sizeof(*result));
    char *text = *(char **)((char *)sample + offset);
    // A missing string is reported through isNull, and length is left as the caller had it.
    if (text == nullptr) {
        result->isNull = 1;
        return;
    }
    // Counts the terminator, to match the length that the allocating callback takes: "word" gives
    // 5.
    if (length != nullptr) *length = (uint32_t)strlen(text) + 1u;
    result->data.buffer = text;
}

void callbackStringFinalize(void *sample, uint32_t offset, const ORXCdrTypeCodeMember *, uint8_t release, void *)
{
    flagCalls().push_back({'G', 0, 0, 0, 0, release});
    char **slot = (char **)((char *)sample + offset);
    // Without release the slot is only emptied. A copy needs this, because after the byte copy the
    // pointer belongs to the source.
    if (release) freeHeap(*slot, ORX_OSAPI_ALLOC_KIND_STRING);
    *slot = nullptr;
}

// Holds each way a callback is reached: a string with its own callbacks, a sequence of primitives,
// an optional sequence, and a sequence whose elements own storage.
struct Flagged {
    char *text;           /* string held through callbacks */
    SampleSequence items; /* sequence<long> */
    SampleSequence *more; /* optional sequence<long> */
    SampleSequence words; /* sequence<string<8>> */
};

TEST_F(SampleProgram, CallbacksGetTheFlagsOfTheirCallSites)
{
    Builder b;
    ORXCdrTypeCode *seq = b.sequence(Builder::prim(ORX_CDR_TK_LONG));
    ORXCdrTypeCode *words = b.sequence(b.string(8));
    // Only the callbacks of seq are saved, and the recorders use them for words too. This relies
    // on the builder giving both sequences the same functions.
    g_builderSetLength = seq->sampleAccessInfo->setSequenceLength;
    g_builderFinalize = seq->sampleAccessInfo->finalizeMember;
    for (ORXCdrTypeCode *t : {seq, words}) {
        t->sampleAccessInfo->setSequenceLength = recordingSetLength;
        t->sampleAccessInfo->finalizeMember = recordingFinalize;
    }
    ORXCdrTypeCode *text = b.string(10);
    // Lives on the stack of this test, so the type must stop pointing to it before the test
    // returns, as the last line does.
    ORXXCdrSampleAccessInfo textAccess = {};
    textAccess.bindingKind = ORX_XCDR_BINDING_KIND_GENERATED;
    textAccess.typeSizes[0] = sizeof(char *);
    textAccess.getSequenceBuffer = callbackStringGetBuffer;
    textAccess.setSequenceLength = callbackStringSetLength;
    textAccess.finalizeMember = callbackStringFinalize;
    text->sampleAccessInfo = &textAccess;
    ORXCdrTypeCode *tc =
        b.structType("Flagged", sizeof(Flagged), ORX_CDR_EXTENSIBILITY_FINAL,
                     {b.member("text", text, offsetof(Flagged, text)), b.member("items", seq, offsetof(Flagged, items)),
                      b.member("more", seq, offsetof(Flagged, more)).optional(),
                      b.member("words", words, offsetof(Flagged, words))});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    mark();
    // An ASSERT in the lambda leaves only the lambda. It guards the index, so a missing call is
    // reported under its site and not read past the end.
    auto expectCall = [](size_t i, char what, uint8_t a, uint8_t e, uint8_t n, uint8_t release, const char *site) {
        ASSERT_LT(i, flagCalls().size()) << site;
        const FlagCall &c = flagCalls()[i];
        EXPECT_EQ(what, c.what) << site;
        EXPECT_EQ(a, c.allocateIfNull) << site;
        EXPECT_EQ(e, c.exactLength) << site;
        EXPECT_EQ(n, c.initializeElements) << site;
        EXPECT_EQ(release, c.release) << site;
    };

    Flagged src;
    flagCalls().clear();
    ASSERT_TRUE(init(&src, tc, s)) << lines();
    // Three calls for four members: the optional sequence is absent and needs none.
    ASSERT_EQ(3u, flagCalls().size());
    expectCall(0, 'S', 1, 0, 0, 0, "initialising a string member");
    expectCall(1, 'L', 0, 0, 1, 0, "initialising a sequence member");
    expectCall(2, 'L', 0, 0, 1, 0, "initialising a sequence member of strings");
    EXPECT_STREQ("", src.text);

    flagCalls().clear();
    ASSERT_TRUE(initMember(&src, tc, s, 2)) << lines();
    // The block of the optional sequence does not exist yet, so this is the one sequence site in
    // the initialisation that sets allocateIfNull.
    expectCall(0, 'L', 1, 1, 1, 0, "initialising an optional sequence member");
    ASSERT_NE(nullptr, src.more);

    flagCalls().clear();
    ASSERT_TRUE(resize(&src, s, 1, 3));
    expectCall(0, 'L', 0, 1, 1, 0, "resizing a sequence member");
    ((int32_t *)src.items.contiguous_buffer)[2] = 42;
    ASSERT_TRUE(resize(&src, s, 2, 1));
    ((int32_t *)src.more->contiguous_buffer)[0] = 7;
    // The plain helper can be used here because the callbacks keep the string in a block of the
    // string kind too.
    ASSERT_TRUE(setString(&src.text, "callback"));
    ASSERT_TRUE(resize(&src, s, 3, 1));
    ASSERT_TRUE(setString(&((char **)src.words.contiguous_buffer)[0], "word"));

    Flagged dst;
    ASSERT_TRUE(init(&dst, tc, s));
    flagCalls().clear();
    ASSERT_TRUE(copy(&dst, &src, tc, s)) << lines();
    EXPECT_STREQ("callback", dst.text);
    EXPECT_NE(src.text, dst.text);
    ASSERT_EQ(3u, dst.items.length);
    EXPECT_EQ(42, ((int32_t *)dst.items.contiguous_buffer)[2]);
    ASSERT_NE(nullptr, dst.more);
    EXPECT_NE(src.more, dst.more);
    EXPECT_EQ(7, ((int32_t *)dst.more->contiguous_buffer)[0]);
    ASSERT_EQ(1u, dst.words.length);
    EXPECT_STREQ("word", ((char **)dst.words.contiguous_buffer)[0]);
    /* The destination released first (finalisation: a sequence of
     * primitives is released at once, one of strings emptied first), then
     * detached from the bytes copied (release flag 0), then each member
     * rebuilt. */
    std::string sites;
    // Twelve calls in three groups. GFLF finalises text, items and words, with more still absent
    // in dst; GFFF detaches all four members; SLLL rebuilds them.
    for (const FlagCall &c : flagCalls()) sites += c.what;
    EXPECT_EQ("GFLFGFFFSLLL", sites);
    expectCall(0, 'G', 0, 0, 0, 1, "finalising a string member");
    expectCall(1, 'F', 0, 0, 0, 1, "finalising a sequence of primitives");
    expectCall(2, 'L', 0, 1, 0, 0, "finalising (emptying a kept sequence)");
    expectCall(3, 'F', 0, 0, 0, 1, "finalising: releasing the emptied sequence");
    // Release is 0 from here on: the slots now hold the pointers of the source, and freeing them
    // would destroy it.
    expectCall(4, 'G', 0, 0, 0, 0, "copy: detaching a string member");
    expectCall(5, 'F', 0, 0, 0, 0, "copy: detaching a sequence member");
    expectCall(6, 'F', 0, 0, 0, 0, "copy: detaching an optional sequence member");
    expectCall(7, 'F', 0, 0, 0, 0, "copy: detaching a sequence member of strings");
    expectCall(8, 'S', 1, 1, 0, 0, "copying a string");
    expectCall(9, 'L', 0, 0, 1, 0, "copying a sequence");
    expectCall(10, 'L', 1, 1, 1, 0, "copying an optional sequence");
    expectCall(11, 'L', 0, 0, 1, 0, "copying a sequence of strings");

    ASSERT_TRUE(finalize(&src, tc, s));
    ASSERT_TRUE(finalize(&dst, tc, s));
    EXPECT_EQ(nullptr, src.more);
    EXPECT_EQ(nullptr, dst.text);
    expectNoBlockLeft();
    // The sets are deleted while textAccess still exists, and only then is the type's pointer to
    // it cleared. Clearing the list keeps TearDown from deleting them a second time.
    for (ORXXCdrInterpreterPrograms *set : sets_) ORXXCdrInterpreterPrograms_delete(set);
    sets_.clear();
    text->sampleAccessInfo = nullptr;
}

/* ---- More member kinds: value types, arrays of structs, external
 * primitives and strings, sequences of wide strings and of sequences,
 * optional arrays, enumerations and wide defaults ------------------------------ */

struct Base {
    // Derived repeats these members first and in the same order, so the offsets in the type code
    // of the base also fit a derived value.
    int32_t a;
    char *s;
};

struct Derived {
    int32_t a;
    char *s;
    int32_t b;
    ORXXCdrWchar *w;
};

// The pointers again stand for blocks: extText leads to a block holding a string pointer, and
// optItems to one block with both array elements.
struct More {
    Derived value;
    Inner items[2];
    int32_t *ext;         /* external long */
    char **extText;       /* external string */
    SampleSequence wides; /* sequence<wstring> */
    SampleSequence lists; /* sequence<sequence<long>> */
    Inner *optItems;      /* optional Inner[2] */
    int16_t shorts[3];
    ORXXCdrWchar *hello; /* wstring, default "hi" */
    int32_t e;           /* enumeration, default 5 */
};

// Names only the members that the tests reach by index. The later ones are addressed by number:
// hello is member 8 and e is member 9.
enum MoreMember : uint32_t { MM_VALUE, MM_ITEMS, MM_EXT, MM_EXT_TEXT, MM_WIDES, MM_LISTS, MM_OPT_ITEMS };

struct MoreTypes : Types {
    ORXCdrTypeCode *more = nullptr;
    ORXCdrTypeCode *wides = nullptr;
    ORXCdrTypeCode *lists = nullptr;

    MoreTypes()
    {
        ORXCdrTypeCode *longTc = Builder::prim(ORX_CDR_TK_LONG);
        ORXCdrTypeCode *text = b.string();
        ORXCdrTypeCode *base =
            b.valueType("Base", sizeof(Base), nullptr, ORX_CDR_EXTENSIBILITY_FINAL,
                        {b.member("a", longTc, offsetof(Base, a)), b.member("s", text, offsetof(Base, s))});
        // Lists just the members that Derived adds; a and s come from the base type code.
        ORXCdrTypeCode *derived = b.valueType(
            "Derived", sizeof(Derived), base, ORX_CDR_EXTENSIBILITY_FINAL,
            {b.member("b", longTc, offsetof(Derived, b)), b.member("w", b.wstring(), offsetof(Derived, w))});
        // One array type serves a member stored in place and an optional one behind a pointer.
        ORXCdrTypeCode *items = b.array(inner, {2});
        wides = b.sequence(b.wstring(), 4);
        lists = b.sequence(b.sequence(longTc));
        more = b.structType(
            "More", sizeof(More), ORX_CDR_EXTENSIBILITY_FINAL,
            {b.member("value", derived, offsetof(More, value)), b.member("items", items, offsetof(More, items)),
             b.member("ext", longTc, offsetof(More, ext)).externalMember(),
             b.member("extText", text, offsetof(More, extText)).externalMember(),
             b.member("wides", wides, offsetof(More, wides)), b.member("lists", lists, offsetof(More, lists)),
             b.member("optItems", items, offsetof(More, optItems)).optional(),
             b.member("shorts", b.array(Builder::prim(ORX_CDR_TK_SHORT), {3}), offsetof(More, shorts)),
             b.member("hello", b.wstring(), offsetof(More, hello)),
             b.member("e", b.enumeration("E", {3, 5}), offsetof(More, e))});
        // Three characters with the terminator, so the default takes 6 bytes as a block.
        static const ORXXCdrWchar HI[] = {'h', 'i', 0};
        more->members[8].annotations.defaultValue.kind = ORX_CDR_TK_WSTRING;
        more->members[8].annotations.defaultValue.value.wstringValue = ORXXCdrWString_duplicate(HI);
        more->members[9].annotations.defaultValue.kind = ORX_CDR_TK_ENUM;
        // The second enumerator, so the default can be told from zero and from the first
        // enumerator, 3.
        more->members[9].annotations.defaultValue.value.enumValue = 5;
    }
};

ORXXCdrWchar *heapWide(const char *text)
{
    // Works out the size as two bytes for each character and the terminator: "hi" takes 6. The
    // loop runs up to n itself and so copies the terminator.
    const size_t n = strlen(text);
    ORXXCdrWchar *w =
        (ORXXCdrWchar *)ORXXCdrHeap_allocateWithAllocKind((uint32_t)(2 * (n + 1)), ORX_OSAPI_ALLOC_KIND_ARRAY);
    if (w == nullptr) return nullptr;
    for (size_t i = 0; i <= n; ++i) w[i] = (ORXXCdrWchar)(unsigned char)text[i];
    return w;
}

bool setWide(ORXXCdrWchar **slot, const char *text)
{
    // Frees before it allocates, and leaves null after a failure. Unlike setString, it does not
    // accept a null text.
    freeHeap(*slot, ORX_OSAPI_ALLOC_KIND_ARRAY);
    *slot = heapWide(text);
    return *slot != nullptr;
}

// Keeps the low byte of each character, which is enough for text made by heapWide. Null gets a
// text of its own, so it does not look empty.
std::string narrow(const ORXXCdrWchar *w)
{
    if (w == nullptr) return "<null>";
    std::string s;
    while (*w != 0) s += (char)*w++;
    return s;
}

class SampleProgramMore : public SampleProgram {
protected:
    // Needs an initialised sample, since the external members are written through pointers that
    // must already exist. False means the heap ran out; the sample can still be finalised.
    static bool fillMore(More *x, const MoreTypes &t, const ORXXCdrInterpreterPrograms *s, const std::string &seed,
                         uint32_t n)
    {
        x->value.a = 1;
        x->value.b = 2;
        if (!setString(&x->value.s, (seed + "s").c_str()) || !setWide(&x->value.w, (seed + "w").c_str())) return false;
        for (uint32_t i = 0; i < 2; ++i) {
            x->items[i].id = (int32_t)(i + n);
            if (!setString(&x->items[i].name, (seed + "item" + std::to_string(i)).c_str())) return false;
        }
        *x->ext = (int32_t)n * 10;
        if (!setString(x->extText, (seed + "ext").c_str())) return false;
        // The bound is 4, so the request is cut to it, and the loop below follows the length the
        // sequence really got.
        if (!resize(x, s, MM_WIDES, n > 4 ? 4 : n)) return false;
        for (uint32_t i = 0; i < x->wides.length; ++i) {
            if (!setWide(&((ORXXCdrWchar **)x->wides.contiguous_buffer)[i], (seed + std::to_string(i)).c_str())) {
                return false;
            }
        }
        if (!resize(x, s, MM_LISTS, n)) return false;
        const ORXXCdrProgram *listProgram = s->initializeSample->instructions[MM_LISTS].u.sample.sampleProgram;
        for (uint32_t i = 0; i < n; ++i) {
            /* Each element is a sequence of i + 1 longs. */
            SampleSequence *inner = &((SampleSequence *)x->lists.contiguous_buffer)[i];
            const ORXCdrTypeCode *innerType = t.lists->contentType;
            ORXXCdrSequenceBufferResult result;
            uint8_t failed = 0;
            // The callback expects a member, but a list element is none. This local one carries
            // the required flag, so that the element is not described as optional.
            ORXCdrTypeCodeMember required = {};
            required.flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
            required.type = const_cast<ORXCdrTypeCode *>(innerType);
            // resize reaches only members of the sample, so the inner sequences are sized through
            // the callback of their type. The element count is i + 1 and the offset 0, as inner
            // already points to the element.
            innerType->sampleAccessInfo->setSequenceLength(&result, &failed, inner, i + 1, 0, innerType, &required, 0,
                                                           1, 1, nullptr);
            if (failed) return false;
            // Each value tells its list and its place: list 1 holds 100 and 101.
            for (uint32_t k = 0; k <= i; ++k) ((int32_t *)inner->contiguous_buffer)[k] = (int32_t)(i * 100 + k);
        }
        (void)listProgram;
        if (x->optItems == nullptr && !initMember(x, t.more, s, MM_OPT_ITEMS)) return false;
        // Only the second element gets a name, so a copy that handled just the first element of
        // the array would be caught.
        if (!setString(&x->optItems[1].name, (seed + "optItem").c_str())) return false;
        x->shorts[2] = 7;
        if (!setWide(&x->hello, (seed + "hello").c_str())) return false;
        x->e = 3;
        return true;
    }

    static void expectMoreCopy(const More &src, const More &dst)
    {
        EXPECT_EQ(src.value.a, dst.value.a);
        EXPECT_EQ(src.value.b, dst.value.b);
        EXPECT_EQ(str(src.value.s), str(dst.value.s));
        EXPECT_NE(src.value.s, dst.value.s);
        EXPECT_EQ(narrow(src.value.w), narrow(dst.value.w));
        EXPECT_NE(src.value.w, dst.value.w);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(src.items[i].id, dst.items[i].id);
            EXPECT_EQ(str(src.items[i].name), str(dst.items[i].name));
            EXPECT_NE(src.items[i].name, dst.items[i].name);
        }
        ASSERT_NE(nullptr, dst.ext);
        EXPECT_NE(src.ext, dst.ext);
        EXPECT_EQ(*src.ext, *dst.ext);
        ASSERT_NE(nullptr, dst.extText);
        EXPECT_NE(src.extText, dst.extText);
        EXPECT_EQ(str(*src.extText), str(*dst.extText));
        ASSERT_EQ(src.wides.length, dst.wides.length);
        for (uint32_t i = 0; i < src.wides.length; ++i) {
            EXPECT_EQ(narrow(((ORXXCdrWchar **)src.wides.contiguous_buffer)[i]),
                      narrow(((ORXXCdrWchar **)dst.wides.contiguous_buffer)[i]));
        }
        ASSERT_EQ(src.lists.length, dst.lists.length);
        for (uint32_t i = 0; i < src.lists.length; ++i) {
            const SampleSequence &a = ((SampleSequence *)src.lists.contiguous_buffer)[i];
            const SampleSequence &b = ((SampleSequence *)dst.lists.contiguous_buffer)[i];
            ASSERT_EQ(a.length, b.length);
            // An empty list may have a null buffer on both sides, so the buffers are compared only
            // when there are elements.
            if (a.length != 0) {
                EXPECT_NE(a.contiguous_buffer, b.contiguous_buffer);
                EXPECT_EQ(0, memcmp(a.contiguous_buffer, b.contiguous_buffer, 4u * a.length));
            }
        }
        ASSERT_EQ(src.optItems == nullptr, dst.optItems == nullptr);
        if (src.optItems != nullptr) {
            EXPECT_NE(src.optItems, dst.optItems);
            EXPECT_EQ(str(src.optItems[1].name), str(dst.optItems[1].name));
        }
        EXPECT_EQ(0, memcmp(src.shorts, dst.shorts, sizeof(src.shorts)));
        EXPECT_EQ(narrow(src.hello), narrow(dst.hello));
        EXPECT_EQ(src.e, dst.e);
    }
};

TEST_F(SampleProgramMore, InitialisationOfValueTypesArraysExternalAndWideMembers)
{
    MoreTypes t;
    ORXXCdrInterpreterPrograms *s = set(t.more);
    ASSERT_NE(nullptr, s);
    mark();
    More x;
    // Fills the sample with a pattern, so each null or zero checked below must have been set by
    // the initialisation.
    memset(&x, 0x5c, sizeof(x));
    ASSERT_TRUE(init(&x, t.more, s)) << lines();
    EXPECT_EQ(0, x.value.a);
    EXPECT_STREQ("", x.value.s) << "the base's members come first";
    EXPECT_EQ(0, x.value.b);
    ASSERT_NE(nullptr, x.value.w);
    EXPECT_EQ(0, x.value.w[0]);
    EXPECT_STREQ("", x.items[0].name);
    EXPECT_STREQ("", x.items[1].name);
    ASSERT_NE(nullptr, x.ext);
    EXPECT_EQ(0, *x.ext);
    ASSERT_NE(nullptr, x.extText);
    EXPECT_STREQ("", *x.extText);
    EXPECT_EQ(0u, x.wides.length);
    EXPECT_EQ(0u, x.lists.length);
    EXPECT_EQ(nullptr, x.optItems);
    EXPECT_EQ(0, x.shorts[0] | x.shorts[1] | x.shorts[2]);
    EXPECT_EQ("hi", narrow(x.hello));
#ifdef SAMPLE_TEST_ASAN
    // The default "hi" gets a block of its exact size: two characters and a terminator of 2 bytes
    // each.
    EXPECT_EQ(6u, blockSize(x.hello));
#endif
    EXPECT_EQ(5, x.e);

    ASSERT_TRUE(initMember(&x, t.more, s, MM_OPT_ITEMS)) << lines();
    ASSERT_NE(nullptr, x.optItems);
#ifdef SAMPLE_TEST_ASAN
    // One block holds the whole array; its elements are not allocated one by one.
    EXPECT_EQ(2 * sizeof(Inner), blockSize(x.optItems));
#endif
    EXPECT_STREQ("", x.optItems[0].name);
    EXPECT_STREQ("", x.optItems[1].name);
    ASSERT_TRUE(finalize(&x, t.more, s)) << lines();
    EXPECT_EQ(nullptr, x.ext);
    EXPECT_EQ(nullptr, x.extText);
    EXPECT_EQ(nullptr, x.optItems);
    EXPECT_EQ(nullptr, x.value.s);
    // The second element is checked, since a finalisation that stopped after the first would leave
    // it.
    EXPECT_EQ(nullptr, x.items[1].name);
    expectNoBlockLeft();
}

TEST_F(SampleProgramMore, CopyAndFinaliseOfValueTypesArraysExternalAndWideMembers)
{
    MoreTypes t;
    ORXXCdrInterpreterPrograms *s = set(t.more);
    ASSERT_NE(nullptr, s);
    mark();
    More src;
    More longer;
    More shorter;
    ASSERT_TRUE(init(&src, t.more, s));
    ASSERT_TRUE(init(&longer, t.more, s));
    ASSERT_TRUE(init(&shorter, t.more, s));
    ASSERT_TRUE(fillMore(&src, t, s, "src", 2)) << lines();
    // Four lists and four wide strings against two in the source, so the copy has to release inner
    // sequences and strings that it does not replace.
    ASSERT_TRUE(fillMore(&longer, t, s, "a-longer-destination", 4)) << lines();
    ASSERT_TRUE(copy(&longer, &src, t.more, s)) << lines();
    expectMoreCopy(src, longer);
    ASSERT_TRUE(copy(&shorter, &src, t.more, s)) << lines();
    expectMoreCopy(src, shorter);
    for (More *x : {&src, &longer, &shorter}) ASSERT_TRUE(finalize(x, t.more, s)) << lines();
    expectNoBlockLeft();
    EXPECT_TRUE(logtest::captured().empty()) << lines();
}

TEST_F(SampleProgramMore, CopyOfValueTypesArraysExternalAndWideMembersSurvivesEveryHeapFailure)
{
    MoreTypes t;
    ORXXCdrInterpreterPrograms *s = set(t.more);
    ASSERT_NE(nullptr, s);
    int64_t copyFailures = 0;
    const allocwalk::Result r = allocwalk::walk([&] {
        // As in the other copy walk, both samples are initialised on every path, so that both can
        // be finalised whatever failed.
        More src;
        More dst;
        const bool made = init(&src, t.more, s) && fillMore(&src, t, s, "source", 3);
        // The destination is smaller than the source, so the copy has to grow its sequences, which
        // adds allocations that can fail.
        const bool madeDst = init(&dst, t.more, s) && fillMore(&dst, t, s, "dst", 1);
        bool ok = made && madeDst;
        if (ok) {
            ok = copy(&dst, &src, t.more, s);
            if (ok) {
                expectMoreCopy(src, dst);
            } else {
                ++copyFailures;
            }
        }
        EXPECT_TRUE(finalize(&src, t.more, s));
        EXPECT_TRUE(finalize(&dst, t.more, s));
        return ok;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(copyFailures, 10);
}

/* A sample read by the deserializer holds the storage the deserializer
 * gives (bounded strings in blocks of their bound, optional members in
 * blocks of their own): finalisation releases it all, and a copy of it is
 * written to the same bytes. */
TEST_F(SampleProgram, DeserializedSamplesAreFinalisedAndCopied)
{
    Types t;
    ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
    // Only little-endian XCDR2 is needed, as every call below uses that one encapsulation.
    props.wantXcdr1 = 0;
    props.wantBigEndian = 0;
    const uint32_t kinds = ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE |
                           ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE | INIT | ALLOC;
    ORXXCdrInterpreterPrograms *s = ORXXCdrInterpreterPrograms_new(t.sample, &props, kinds);
    ASSERT_NE(nullptr, s) << lines();
    sets_.push_back(s);
    mark();
    Sample src;
    ASSERT_TRUE(init(&src, t.sample, s, 1));
    ASSERT_TRUE(fill(&src, t, s, "wire", 3)) << lines();
    uint32_t length = 0;
    // A first call with no buffer gives the length only; the second writes into a buffer of that
    // size.
    ASSERT_EQ(
        1, ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &length, s, &src, ORX_CDR_ENCAPSULATION_ID_CDR2_LE))
        << lines();
    std::vector<char> wire(length);
    ASSERT_EQ(1, ORXXCdrInterpreter_serializeSampleToCdrBuffer(wire.data(), &length, s, &src,
                                                               ORX_CDR_ENCAPSULATION_ID_CDR2_LE))
        << lines();

    Sample read;
    // Initialised to the bounds, so that strings read from the wire find blocks large enough for
    // whatever their type allows.
    ASSERT_TRUE(init(&read, t.sample, s, 1));
    ASSERT_EQ(1, ORXXCdrInterpreter_deserializeFromCdrBuffer(s, &read, wire.data(), length)) << lines();
    EXPECT_STREQ("wireL", read.label);
    ASSERT_NE(nullptr, read.optInner);
    EXPECT_STREQ("wireoptInner", read.optInner->name);

    Sample copied;
    // Not allocated to the bounds, unlike read, so the 17 bytes expected for its label further
    // down can come only from the copy.
    ASSERT_TRUE(init(&copied, t.sample, s));
    ASSERT_TRUE(copy(&copied, &read, t.sample, s)) << lines();
    std::vector<char> again(length);
    uint32_t againLength = length;
    ASSERT_EQ(1, ORXXCdrInterpreter_serializeSampleToCdrBuffer(again.data(), &againLength, s, &copied,
                                                               ORX_CDR_ENCAPSULATION_ID_CDR2_LE))
        << lines();
    // Equal bytes cover what the checks on single members leave out, such as which optional
    // members are present and which union member is selected.
    EXPECT_EQ(wire, again);

    /* A bounded string copied gets a block of its bound: a longer string
     * read into the copy later stays inside it. */
#ifdef SAMPLE_TEST_ASAN
    EXPECT_EQ(17u, blockSize(copied.label));
#endif
    // Reads into a sample whose storage the copy made. A block smaller than its bound could be
    // written past its end here, which AddressSanitizer would report.
    ASSERT_EQ(1, ORXXCdrInterpreter_deserializeFromCdrBuffer(s, &copied, wire.data(), length)) << lines();

    // Three samples filled in different ways, by hand, by the deserializer and by the copy, are
    // all released through the same program.
    for (Sample *x : {&src, &read, &copied}) ASSERT_TRUE(finalize(x, t.sample, s));
    expectNoBlockLeft();
}

} // namespace
