/* Element-access layouts and the discriminator hook.
 *
 * An element-access layout is a binding that keeps a member's values out
 * of the sample's memory: the interpreter reads each value through the
 * member type's getSequenceBuffer (the result holding the value itself)
 * and stores it through setSequenceElement.
 * The binding here keeps them in a table keyed by sample address, member
 * offset and element index, and the tests check that writing, sizing,
 * reading and skipping go through it without touching the sample.
 *
 * A union type whose type plug-in info has an initializeHook hears of
 * every discriminator it reads, with the value the sample held before
 *. */
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/LogFixture.h"
#include "xcdr/XCdrLogFixture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

namespace element_access_test {

namespace {

using sampletype::Builder;

// The helpers of the fixture run programs of different kinds from one set: written serializes and
// sizes, read deserializes, skipsWhole skips, and bracketed asks for the maximum and minimum
// sizes. A kind dropped here leaves its helper without a program.
const uint32_t KINDS = ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE |
                       ORX_XCDR_PROGRAM_KIND_SKIP | ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE |
                       ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE | ORX_XCDR_PROGRAM_KIND_GET_MIN_SER_SIZE;

/* ---- The binding -------------------------------------------------------------------- */

struct Binding {
    // A value of any type takes one 16-byte slot, in host byte order from the first byte on. The
    // element index is 0 for a member that is not an array or a sequence.
    std::map<std::tuple<const void *, uint32_t, uint32_t>, std::array<uint8_t, 16>> values;
    // Keyed without an index, since a sequence member has one length however many elements it
    // holds.
    std::map<std::pair<const void *, uint32_t>, uint32_t> lengths;
    /* The element size handed with each value stored. */
    std::vector<uint32_t> storedSizes;

    template <typename T>
    void put(const void *sample, uint32_t offset, uint32_t index, T value)
    {
        // Zeroed first because getValue hands out all 16 bytes: an int16_t of 0x0506 fills two of
        // them and the other fourteen stay zero. T must be trivially copyable and no larger than
        // the slot.
        std::array<uint8_t, 16> bytes{};
        memcpy(bytes.data(), &value, sizeof(value));
        values[{sample, offset, index}] = bytes;
    }
    template <typename T>
    T get(const void *sample, uint32_t offset, uint32_t index) const
    {
        // A key that was never stored gives a zero value, so a test that expects a nonzero value
        // also proves that it was stored.
        T value{};
        auto it = values.find({sample, offset, index});
        if (it != values.end()) memcpy(&value, it->second.data(), sizeof(value));
        return value;
    }
};

// The callbacks below are plain functions and reach the table through this pointer, without
// checking it. It is set only between SetUp and TearDown, so the interpreter may run over these
// layouts only within that time.
Binding *g_binding = nullptr;

/* With a length to fill: the length of a sequence; without: the value of
 * one element. */
void getValue(void *resultOut, void *sample, uint32_t *length, uint32_t offset, uint32_t index, const ORXCdrTypeCode *,
              const ORXCdrTypeCodeMember *, uint8_t, void *)
{
    ORXXCdrSequenceBufferResult *result = (ORXXCdrSequenceBufferResult *)resultOut;
    // Clearing the whole result makes a value missing from the table read as zero.
    memset(result, 0, sizeof(*result));
    if (length != nullptr) {
        *length = g_binding->lengths[{sample, offset}];
        // No elements are handed out with the length; each one is asked for by a later call with
        // its own index. A sequence with no recorded length gets a new entry of 0 and so counts as
        // empty.
        return;
    }
    // Looked up with find, so that asking for a value never adds one to the table.
    auto it = g_binding->values.find({sample, offset, index});
    if (it != g_binding->values.end()) memcpy(result->data.value, it->second.data(), 16);
}

void setLength(void *resultOut, uint8_t *failed, void *sample, uint32_t length, uint32_t offset, const ORXCdrTypeCode *,
               const ORXCdrTypeCodeMember *, uint8_t, uint8_t, uint8_t, void *)
{
    // The cleared result offers no buffer to fill, so the elements arrive one at a time through
    // setValue.
    memset(resultOut, 0, sizeof(ORXXCdrSequenceBufferResult));
    *failed = 0;
    // Replaces the length only; element values already in the table are left as they are.
    g_binding->lengths[{sample, offset}] = length;
}

uint8_t setValue(void *sample, uint32_t offset, uint32_t index, const void *valueRecord, const ORXCdrTypeCode *,
                 const ORXCdrTypeCodeMember *, uint32_t size, void *)
{
    const ORXXCdrSequenceElementValue *v = (const ORXXCdrSequenceElementValue *)valueRecord;
    std::array<uint8_t, 16> bytes{};
    // At most 16 bytes are copied, the width of a slot, and a shorter value leaves the rest zero.
    // The size recorded in storedSizes is the one handed in, before this limit.
    memcpy(bytes.data(), v->value.bytes, size <= 16 ? size : 16);
    g_binding->values[{sample, offset, index}] = bytes;
    g_binding->storedSizes.push_back(size);
    return 1;
}

// Builds an access record whose three sequence callbacks all lead to the table. The slot size is
// what one member occupies in the sample: 4 for the primitives here, and 8 for the sequence, which
// Held represents by a uint64_t.
ORXXCdrSampleAccessInfo elementAccess(uint32_t slotSize)
{
    ORXXCdrSampleAccessInfo sai;
    // Every field not set below stays zero, so the callbacks this binding does not provide are
    // null.
    memset(&sai, 0, sizeof(sai));
    sai.bindingKind = ORX_XCDR_BINDING_KIND_GENERATED;
    sai.typeSizes[0] = sai.typeSizes[1] = sai.typeSizes[2] = sai.typeSizes[3] = slotSize;
    sai.getSequenceBuffer = getValue;
    sai.setSequenceLength = setLength;
    sai.setSequenceElement = setValue;
    return sai;
}

/* ---- Helpers -------------------------------------------------------------------------- */

std::vector<uint8_t> hex(const char *text)
{
    std::vector<uint8_t> out;
    for (const char *p = text; *p != '\0';) {
        if (*p == ' ' || *p == '|') {
            ++p;
            continue;
        }
        // Takes exactly two digits for each byte, so digits must come in pairs with separators
        // only between bytes: "00 07 | 02" gives the three bytes 0x00, 0x07 and 0x02. A lone last
        // digit would move p past the end of the text.
        out.push_back((uint8_t)strtoul(std::string(p, 2).c_str(), nullptr, 16));
        p += 2;
    }
    return out;
}

// The tests compare bytes in this form so that a failed expectation prints both sides as readable
// text.
std::string toHex(const std::vector<uint8_t> &bytes)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(b, sizeof(b), "%02x", bytes[i]);
        if (i) s += ' ';
        s += b;
    }
    return s;
}

// Owns everything the programs refer to: the table, the access records, the type codes that point
// at those records, and the builder. The program sets are deleted in TearDown, while all of these
// still exist.
class XCdrElementAccess : public xcdrtest::ErrorLogFixture {
protected:
    void SetUp() override
    {
        ErrorLogFixture::SetUp();
        g_binding = &binding;
        access = elementAccess(4);
        sequenceAccess = elementAccess(8);
        // The type code is copied before its access record is set, so Builder::prim keeps giving
        // plain types. The unions below rely on that for their branches, which stay in the
        // sample's memory.
        eaLong = *Builder::prim(ORX_CDR_TK_LONG);
        eaLong.sampleAccessInfo = &access;
        eaShort = *Builder::prim(ORX_CDR_TK_SHORT);
        eaShort.sampleAccessInfo = &access;
        eaWchar = *Builder::prim(ORX_CDR_TK_WCHAR);
        eaWchar.sampleAccessInfo = &access;
        // Only the sequence gets an access record; its element type remains a plain long. The
        // elements therefore go through the callbacks of the sequence, keyed by the sequence's
        // offset and the element index.
        eaSequence = *b.sequence(Builder::prim(ORX_CDR_TK_LONG), 8);
        eaSequence.sampleAccessInfo = &sequenceAccess;
    }
    void TearDown() override
    {
        for (ORXXCdrInterpreterPrograms *set : sets_) ORXXCdrInterpreterPrograms_delete(set);
        // The mask is global, and one test changes it. Restoring it here also covers a test that
        // an ASSERT ended early, so the change cannot reach later tests.
        ORXXCdrInterpreter_setGlobalXtypeComplianceMask(ORX_XCDR_COMPLIANCE_MASK_DEFAULT);
        g_binding = nullptr;
        ErrorLogFixture::TearDown();
    }

    ORXXCdrInterpreterPrograms *set(const ORXCdrTypeCode *tc)
    {
        ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        ORXXCdrInterpreterPrograms *s = ORXXCdrInterpreterPrograms_new(tc, &props, KINDS);
        // A failure is recorded but does not stop the test, and null is returned, so callers
        // assert on the result before using it.
        EXPECT_NE(nullptr, s);
        if (s != nullptr) sets_.push_back(s);
        return s;
    }

    // Serializes into a 256-byte buffer, then calls again without a buffer to learn the size and
    // cuts the result to it. Comparing the outcome with expected bytes thus checks the computed
    // size too: one too small loses bytes, one too large leaves trailing zeros. An empty vector
    // means failure.
    static std::vector<uint8_t> written(const ORXXCdrInterpreterPrograms *s, const void *sample, uint16_t id)
    {
        std::vector<uint8_t> out(256, 0);
        uint32_t length = (uint32_t)out.size();
        if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer((char *)out.data(), &length, s, sample, id)) return {};
        uint32_t needed = 0;
        if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &needed, s, sample, id)) return {};
        out.resize(needed);
        return out;
    }

    // The sample is passed on as it stands, without being cleared. The hook test depends on this,
    // because it reads repeatedly into one sample and expects the hook to see the previous
    // discriminator.
    static bool read(const ORXXCdrInterpreterPrograms *s, void *sample, const std::vector<uint8_t> &bytes)
    {
        std::vector<char> copy(bytes.begin(), bytes.end());
        return ORXXCdrInterpreter_deserializeFromCdrBuffer(s, sample, copy.data(), (uint32_t)copy.size()) != 0;
    }

    /* Skipping the bytes (after the header) ends at their end. */
    static bool skipsWhole(const ORXXCdrInterpreterPrograms *s, uint16_t id, const std::vector<uint8_t> &bytes)
    {
        std::vector<char> copy(bytes.begin(), bytes.end());
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, copy.data(), (uint32_t)copy.size());
        // skipSample starts behind the encapsulation header, so the stream is set up by hand with
        // what the header would have told. Alignment counts from the first byte after the header.
        stream.alignmentOrigin = stream.cursor = copy.data() + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
        // The low bit of the identifier gives the byte order: 1, 7 and 9 are little-endian, 0 and
        // 6 big-endian.
        stream.endianness = (id & 1) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        // Swapping exactly for big-endian data presumes a little-endian host.
        stream.needByteSwap = (id & 1) ? 0 : 1;
        stream.encapsulationId = id;
        ORXXCdrProgramContext ctx;
        memset(&ctx, 0, sizeof(ctx));
        ctx.logFailures = 1;
        // There is one program for each byte order and encoding version, at even slots: identifier
        // 0 gives slot 0, 6 gives 2, 1 gives 4 and 7 gives 6.
        ORXXCdrProgram *program = s->skip[4 * (id & 1) + 2 * (ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 1 : 0)];
        // Success alone is not enough: a skip that stops early or late shows only in the cursor.
        return ORXXCdrInterpreter_skipSample(&stream, program->typeCode, program, &ctx) != 0 &&
               stream.cursor == copy.data() + copy.size();
    }

    /* The bytes lie between the type's smallest and largest sizes. */
    static bool bracketed(const ORXXCdrInterpreterPrograms *s, uint16_t id, size_t size)
    {
        uint32_t max = 0;
        if (!ORXXCdrInterpreter_getSerSampleMaxSizeWithEncapsulation(&max, s, id)) return false;
        // Sizes do not depend on byte order, so the slot is chosen by encoding version alone.
        ORXXCdrProgram *program = s->getMinSerializedSize[ORX_CDR_ENCAPSULATION_ID_IS_XCDR2(id) ? 2 : 0];
        ORXXCdrProgramContext ctx;
        memset(&ctx, 0, sizeof(ctx));
        // Starting from the header size makes the lower bound include the header, as the maximum
        // and the size under test do.
        uint32_t min = ORX_CDR_ENCAPSULATION_HEADER_SIZE;
        if (!ORXXCdrInterpreter_getSerSampleMinSize(&min, program->typeCode, program, &ctx)) return false;
        return min <= size && size <= max;
    }

    bool logged(const char *text) const
    {
        for (const auto &c : logtest::captured()) {
            if (c.line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    Binding binding;
    ORXXCdrSampleAccessInfo access;
    ORXXCdrSampleAccessInfo sequenceAccess;
    ORXCdrTypeCode eaLong;
    ORXCdrTypeCode eaShort;
    ORXCdrTypeCode eaWchar;
    ORXCdrTypeCode eaSequence;
    Builder b;
    std::vector<ORXXCdrInterpreterPrograms *> sets_;
};

/* The sample only gives the binding its keys: its memory is never used. */
struct Held {
    int32_t x;
    int16_t y;
    ORXXCdrWchar w;
    int32_t triple[3];
    // Stands where a sequence object would be; the member only needs an offset of its own and the
    // 8 bytes its access record states.
    uint64_t values;
};

TEST_F(XCdrElementAccess, PrimitivesAndSequencesGoThroughTheBindingEveryWay)
{
    ORXXCdrInterpreterPrograms *s = set(b.structType(
        "Held", sizeof(Held), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("x", &eaLong, offsetof(Held, x)), b.member("y", &eaShort, offsetof(Held, y)),
         b.member("w", &eaWchar, offsetof(Held, w)), b.member("triple", b.array(&eaLong, {3}), offsetof(Held, triple)),
         b.member("values", &eaSequence, offsetof(Held, values))}));
    ASSERT_NE(nullptr, s);
    Held held;
    // A value wrongly taken from the sample would show up as aa bytes in the output.
    memset(&held, 0xAA, sizeof(held));
    binding.put<int32_t>(&held, offsetof(Held, x), 0, 0x01020304);
    binding.put<int16_t>(&held, offsetof(Held, y), 0, 0x0506);
    binding.put<uint16_t>(&held, offsetof(Held, w), 0, 0x41);
    for (uint32_t i = 0; i < 3; ++i) binding.put<int32_t>(&held, offsetof(Held, triple), i, (int32_t)i + 1);
    binding.lengths[{&held, offsetof(Held, values)}] = 2;
    binding.put<int32_t>(&held, offsetof(Held, values), 0, 7);
    binding.put<int32_t>(&held, offsetof(Held, values), 1, 8);

    // The XCDR2 forms take 36 bytes: header 4, x 4, y 2, w 2, triple 12, and values 4 for the
    // length plus 8. The XCDR1 forms take 40, with 2 bytes of padding after y and 4 bytes for w.
    const struct {
        uint16_t id;
        const char *bytes;
    } cases[] = {
        {7, "00 07 00 00 | 04 03 02 01 | 06 05 | 41 00 | 01 00 00 00 02 00 00 00 03 00 00 00 "
            "| 02 00 00 00 07 00 00 00 08 00 00 00"},
        {6, "00 06 00 00 | 01 02 03 04 | 05 06 | 00 41 | 00 00 00 01 00 00 00 02 00 00 00 03 "
            "| 00 00 00 02 00 00 00 07 00 00 00 08"},
        /* XCDR1: the wide character as a 32-bit word, aligned to 4. */
        {1, "00 01 00 00 | 04 03 02 01 | 06 05 00 00 | 41 00 00 00 | 01 00 00 00 02 00 00 00 03 00 00 00 "
            "| 02 00 00 00 07 00 00 00 08 00 00 00"},
        {0, "00 00 00 00 | 01 02 03 04 | 05 06 00 00 | 00 00 00 41 | 00 00 00 01 00 00 00 02 00 00 00 03 "
            "| 00 00 00 02 00 00 00 07 00 00 00 08"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const std::vector<uint8_t> expected = hex(c.bytes);
        EXPECT_EQ(toHex(expected), toHex(written(s, &held, c.id)));
        EXPECT_TRUE(bracketed(s, c.id, expected.size()));
        EXPECT_TRUE(skipsWhole(s, c.id, expected));
        /* Read into another sample: every value lands in the binding,
         * with its size in memory (a wide character: 2 bytes). */
        Held back;
        memset(&back, 0xAA, sizeof(back));
        // setValue appends on every store, so the list must start empty for each encapsulation to
        // be compared as a whole.
        binding.storedSizes.clear();
        ASSERT_TRUE(read(s, &back, expected));
        EXPECT_EQ(0x01020304, binding.get<int32_t>(&back, offsetof(Held, x), 0));
        EXPECT_EQ(0x0506, binding.get<int16_t>(&back, offsetof(Held, y), 0));
        EXPECT_EQ(0x41, binding.get<uint16_t>(&back, offsetof(Held, w), 0));
        EXPECT_EQ(3, binding.get<int32_t>(&back, offsetof(Held, triple), 2));
        EXPECT_EQ(2u, (binding.lengths[{&back, offsetof(Held, values)}]));
        EXPECT_EQ(8, binding.get<int32_t>(&back, offsetof(Held, values), 1));
        // In order: x, y, w, three elements of triple and two of values. The sequence length is
        // missing because it goes through setLength.
        EXPECT_EQ((std::vector<uint32_t>{4, 2, 2, 4, 4, 4, 4, 4}), binding.storedSizes);
        Held untouched;
        memset(&untouched, 0xAA, sizeof(untouched));
        // Comparing whole objects includes the padding, which works because memset filled it alike
        // in both.
        EXPECT_EQ(0, memcmp(&back, &untouched, sizeof(back)));
        EXPECT_EQ(toHex(expected), toHex(written(s, &back, c.id)));
    }
}

struct Pick {
    int32_t d;
    union {
        int32_t l;
        int16_t s;
    } u;
};

TEST_F(XCdrElementAccess, DiscriminatorsGoThroughTheBinding)
{
    ORXCdrTypeCode *tc =
        b.unionType("Pick", sizeof(Pick), &eaLong, offsetof(Pick, d), ORX_CDR_EXTENSIBILITY_FINAL,
                    {b.member("l", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pick, u)).caseLabels({1}),
                     b.member("s", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Pick, u)).caseLabels({2})});
    ORXXCdrInterpreterPrograms *s = set(tc);
    ASSERT_NE(nullptr, s);
    Pick pick;
    memset(&pick, 0xAA, sizeof(pick));
    // The branches are plain members, so this value does live in the sample; only the
    // discriminator comes from the table.
    pick.u.s = 0x0506;
    binding.put<int32_t>(&pick, offsetof(Pick, d), 0, 2);
    /* The branch follows the binding's value, not the sample's memory. */
    const std::vector<uint8_t> expected = hex("00 07 00 00 | 02 00 00 00 | 06 05");
    EXPECT_EQ(toHex(expected), toHex(written(s, &pick, 7)));
    EXPECT_TRUE(skipsWhole(s, 7, expected));
    Pick back;
    memset(&back, 0xAA, sizeof(back));
    ASSERT_TRUE(read(s, &back, expected));
    EXPECT_EQ(2, binding.get<int32_t>(&back, offsetof(Pick, d), 0));
    EXPECT_EQ(0x0506, back.u.s);
    EXPECT_EQ((int32_t)0xAAAAAAAA, back.d);

    /* An appendable union taking the default discriminator for one it does
     * not know stores it through the binding too. */
    ORXXCdrInterpreterPrograms *app =
        set(b.unionType("AppendablePick", sizeof(Pick), &eaLong, offsetof(Pick, d), ORX_CDR_EXTENSIBILITY_APPENDABLE,
                        {b.member("l", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pick, u)).caseLabels({1}),
                         b.member("s", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Pick, u)).caseLabels({2})}));
    ASSERT_NE(nullptr, app);
    // This replaces the whole mask rather than adding to it, so only these two flags are in force
    // for the read below.
    ORXXCdrInterpreter_setGlobalXtypeComplianceMask(ORX_XCDR_COMPLIANCE_UNKNOWN_DISCRIMINATOR_ACTION |
                                                    ORX_XCDR_COMPLIANCE_UNKNOWN_DISCRIMINATOR_USE_DEFAULT);
    Pick unknown;
    memset(&unknown, 0xAA, sizeof(unknown));
    // The length word 8 covers the discriminator and one more word. Discriminator 5 matches
    // neither label 1 nor label 2, so the default is taken.
    ASSERT_TRUE(read(app, &unknown, hex("00 09 00 00 | 08 00 00 00 | 05 00 00 00 07 00 00 00")));
    // Identifier 9 is little-endian XCDR2, hence slot 4 + 2. The expected value is taken from the
    // program that did the read.
    EXPECT_EQ(app->deserialize[4 + 2]->defaultDiscriminator, binding.get<int32_t>(&unknown, offsetof(Pick, d), 0));
    EXPECT_EQ((int32_t)0xAAAAAAAA, unknown.d);
}

/* ---- The discriminator hook ----------------------------------------------------------- */

struct HookLog {
    std::vector<std::pair<int32_t, int32_t>> changes;
    int32_t answer = 1;
};

int32_t discriminatorHook(void *, const ORXCdrTypeCode *, const ORXXCdrDiscriminatorPair *pair, void *, void *hookData)
{
    HookLog *log = (HookLog *)hookData;
    if (pair == nullptr) return 1; /* initialising a whole sample */
    // Recorded before answering, so a refused discriminator is in the list as well.
    log->changes.push_back({pair->previousValue, pair->newValue});
    return log->answer;
}

TEST_F(XCdrElementAccess, UnionTypesHearOfEveryDiscriminatorRead)
{
    HookLog log;
    ORXXCdrTypePluginInfo info;
    memset(&info, 0, sizeof(info));
    info.initializeHook = discriminatorHook;
    info.initializeHookData = &log;
    ORXCdrTypeCode *fin = b.unionType(
        "Hooked", sizeof(Pick), Builder::prim(ORX_CDR_TK_LONG), offsetof(Pick, d), ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("l", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pick, u)).caseLabels({1}),
         b.member("s", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Pick, u)).caseLabels({2})});
    ORXCdrTypeCode *mut = b.unionType(
        "MutableHooked", sizeof(Pick), Builder::prim(ORX_CDR_TK_LONG), offsetof(Pick, d), ORX_CDR_EXTENSIBILITY_MUTABLE,
        {b.member("l", Builder::prim(ORX_CDR_TK_LONG), offsetof(Pick, u)).caseLabels({1}),
         b.member("s", Builder::prim(ORX_CDR_TK_SHORT), offsetof(Pick, u)).caseLabels({2})});
    Builder::setTypePluginInfo(fin, &info);
    Builder::setTypePluginInfo(mut, &info);
    ORXXCdrInterpreterPrograms *finals = set(fin);
    ORXXCdrInterpreterPrograms *mutables = set(mut);
    ASSERT_NE(nullptr, finals);
    ASSERT_NE(nullptr, mutables);

    // Starting with discriminator 1 gives the first recorded pair its previous value.
    Pick p = {1, {0}};
    ASSERT_TRUE(read(finals, &p, hex("00 07 00 00 | 02 00 00 00 | 06 05")));
    EXPECT_EQ(2, p.d);
    EXPECT_EQ(0x0506, p.u.s);
    ASSERT_TRUE(
        read(mutables, &p, hex("00 0b 00 00 | 10 00 00 00 | 00 00 00 20 01 00 00 00 | 01 00 00 20 09 00 00 00")));
    // The mutable form holds two members of 8 bytes each, together the 16 of its length word:
    // member 0, the discriminator, with value 1, and member 1, the branch l, with value 9.
    EXPECT_EQ(1, p.d);
    EXPECT_EQ(9, p.u.l);
    /* Called whether the value changes or not. */
    ASSERT_TRUE(read(finals, &p, hex("00 01 00 00 | 01 00 00 00 | 03 00 00 00")));
    // Both types share one log, so the pairs follow the three reads: 1 to 2, 2 to 1, then 1 to 1.
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {2, 1}, {1, 1}}), log.changes);

    /* A hook that refuses fails the read as bad data. */
    log.answer = 0;
    // The same bytes as in the first read, which succeeded, so the hook's answer is what makes
    // this one fail.
    EXPECT_FALSE(read(finals, &p, hex("00 07 00 00 | 02 00 00 00 | 06 05")));
    EXPECT_TRUE(logged("Hooked:disc deserialization error"));
}

} // namespace

} // namespace element_access_test
