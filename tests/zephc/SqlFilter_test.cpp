/* The SQL filter class (zephc/SqlFilter.h): which expressions compile and
 * why the others are refused; the answers on deserialized samples and on
 * their serialized forms (XCDR1 and XCDR2, final, appendable and mutable
 * types) from one table; parameters; malformed serialized samples; and the
 * content-filtered topics of zephc with a reader in another participant
 * that receives only the samples that pass. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SqlFilterTypes.h"
#include "osapi/memory/Heap.h"
#include "support/LogCapture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "xcdr/stream/Stream.h"
#include "zephc/SqlFilter.h"
#include "zephc/SqlFilter_impl.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;
using zeph::zephc::detail::SqlFilter;
using zeph::zephc::detail::SqlRefusal;

/* ---- Compilation -------------------------------------------------------------------- */

struct CompileCase {
    // May be null, which the table expects to be refused like an empty or blank expression.
    const char *expression;
    // Bound to %0, %1 and so on by position. An entry may itself be null; that is one of the
    // refused cases.
    std::vector<const char *> parameters;
    SqlRefusal expected;
};

// Puts the glue between pieces only, not before the first or after the last: two pieces "a" with "
// and " give "a and a". A trailing " and " would turn the term-count cases into syntax errors.
std::string repeated(const std::string &piece, int count, const std::string &glue)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += (i == 0 ? "" : glue) + piece;
    return out;
}

// Compiles and destroys at once, returning only the reason. On the way it holds every case to one
// rule: a filter comes back exactly when the reason is None. A refusal hands a null filter to
// sqlFilterDestroy, which has to accept it.
SqlRefusal compileOutcome(const char *expression, const std::vector<const char *> &parameters, const ORXCdrTypeCode *tc)
{
    SqlRefusal why = SqlRefusal::None;
    SqlFilter *f =
        zeph::zephc::detail::sqlFilterCompile(expression, parameters.data(), (int32_t)parameters.size(), tc, &why);
    EXPECT_EQ(f != nullptr, why == SqlRefusal::None);
    zeph::zephc::detail::sqlFilterDestroy(f);
    return why;
}

TEST(SqlFilterCompile, AcceptsConjunctionsOfEqualitiesAndRefusesTheRestWithItsReason)
{
    // The largest accepted number of terms and one more. 33 terms take 33 * 14 + 32 * 5 = 622
    // characters, far fewer than the length case below, so the count alone decides.
    const std::string terms32 = repeated("service_id = 1", 32, " and ");
    const std::string terms33 = repeated("service_id = 1", 33, " and ");
    // 8 characters up to the opening quote, 4086 of text, then the closing quote and two blanks:
    // 4097 in all. The expression is otherwise well formed, so its length is the only ground for
    // refusing it.
    const std::string long4097 = "text = '" + std::string(4096 - 10, 'x') + "'  ";
    // Accepted cases first, then the refused ones, each meant to fail for one reason. Keywords are
    // matched in any case ("aNd"), member names exactly ("SERVICE_ID" is unknown). Range limits
    // appear from both sides: level takes 255 and refuses 256 and -1. "%1000" is a syntax error,
    // while "%1" with a single parameter is well formed but has no parameter to name. More than
    // 100 parameters are refused even if the expression uses none.
    const CompileCase cases[] = {
        {"service_id = 4", {}, SqlRefusal::None},
        {"  service_id=4  ", {}, SqlRefusal::None},
        {"target.rtps_host_id = %0 and target.rtps_app_id = %1", {"-5", "7"}, SqlRefusal::None},
        {"target.rtps_host_id = %0 AND target.rtps_app_id = %1 aNd service_id = 0x10", {"1", "2"}, SqlRefusal::None},
        {"text = 'it''s'", {}, SqlRefusal::None},
        {"text = ''", {}, SqlRefusal::None},
        {"text = %0", {"plain words"}, SqlRefusal::None},
        {"text = %0", {"'quoted'"}, SqlRefusal::None},
        {"kind = HIGH", {}, SqlRefusal::None},
        {"kind = 7", {}, SqlRefusal::None},
        {"kind = %0", {"LOW"}, SqlRefusal::None},
        {"urgent = TRUE and urgent = false and urgent = 1", {}, SqlRefusal::None},
        {"level = 255 and small = -32768 and big = 18446744073709551615", {}, SqlRefusal::None},
        {"level = 0xFF and small = -0x8000 and service_id = +010", {}, SqlRefusal::None},
        {"ratio = 0.5 and gain = -1e3 and ratio = 2", {}, SqlRefusal::None},
        {"letter = 'x' and letter = ''''", {}, SqlRefusal::None},
        {"wide = -9223372036854775808", {}, SqlRefusal::None},
        {"service_id = %99", std::vector<const char *>(100, "1"), SqlRefusal::None},
        {terms32.c_str(), {}, SqlRefusal::None},
        {"after = 'x'", {}, SqlRefusal::None},
        /* Refused. */
        {nullptr, {}, SqlRefusal::NoExpression},
        {"", {}, SqlRefusal::NoExpression},
        {"   ", {}, SqlRefusal::NoExpression},
        {long4097.c_str(), {}, SqlRefusal::TooLong},
        {terms33.c_str(), {}, SqlRefusal::TooManyTerms},
        {"service_id > 4", {}, SqlRefusal::Syntax},
        {"service_id = 4 or service_id = 5", {}, SqlRefusal::Syntax},
        {"(service_id = 4)", {}, SqlRefusal::Syntax},
        {"service_id = 4 and", {}, SqlRefusal::Syntax},
        {"service_id =", {}, SqlRefusal::Syntax},
        {"service_id = 4 4", {}, SqlRefusal::Syntax},
        {"4 = service_id", {}, SqlRefusal::Syntax},
        {"service_id = = 4", {}, SqlRefusal::Syntax},
        {"text = 'open", {}, SqlRefusal::Syntax},
        {"service_id = %", {}, SqlRefusal::Syntax},
        {"service_id = %1000", {}, SqlRefusal::Syntax},
        {"target..rtps_host_id = 1", {}, SqlRefusal::Syntax},
        {"service_id LIKE 4", {}, SqlRefusal::Syntax},
        {"a.b.c.d.e.f.g.h.i = 1", {}, SqlRefusal::PathTooDeep},
        {"nothing = 1", {}, SqlRefusal::UnknownMember},
        {"target.nothing = 1", {}, SqlRefusal::UnknownMember},
        {"SERVICE_ID = 4", {}, SqlRefusal::UnknownMember},
        {"service_id.x = 4", {}, SqlRefusal::UnsupportedMember},
        {"target = 4", {}, SqlRefusal::UnsupportedMember},
        {"longs = 4", {}, SqlRefusal::UnsupportedMember},
        {"note = 'x'", {}, SqlRefusal::UnsupportedMember},
        {"service_id = 'four'", {}, SqlRefusal::BadLiteral},
        {"service_id = 4.5", {}, SqlRefusal::BadLiteral},
        {"service_id = FOUR", {}, SqlRefusal::BadLiteral},
        {"text = 4", {}, SqlRefusal::BadLiteral},
        {"letter = 'xy'", {}, SqlRefusal::BadLiteral},
        {"urgent = 2", {}, SqlRefusal::OutOfRange},
        {"urgent = maybe", {}, SqlRefusal::BadLiteral},
        {"ratio = 0x10", {}, SqlRefusal::BadLiteral},
        {"ratio = -0x1p3", {}, SqlRefusal::BadLiteral},
        {"service_id = 0x", {}, SqlRefusal::BadLiteral},
        {"service_id = -", {}, SqlRefusal::Syntax},
        {"service_id = 1e3", {}, SqlRefusal::BadLiteral},
        {"service_id = 2147483648", {}, SqlRefusal::OutOfRange},
        {"level = 256", {}, SqlRefusal::OutOfRange},
        {"level = -1", {}, SqlRefusal::OutOfRange},
        {"big = 18446744073709551616", {}, SqlRefusal::OutOfRange},
        {"gain = 1e39", {}, SqlRefusal::OutOfRange},
        {"kind = MIDDLE", {}, SqlRefusal::UnknownEnumerator},
        {"kind = 3", {}, SqlRefusal::UnknownEnumerator},
        {"service_id = %0", {}, SqlRefusal::BadParameterIndex},
        {"service_id = %1", {"1"}, SqlRefusal::BadParameterIndex},
        {"service_id = %0", {"x"}, SqlRefusal::BadLiteral},
        {"service_id = %0", {"1 2"}, SqlRefusal::BadLiteral},
        {"service_id = %0", {""}, SqlRefusal::BadLiteral},
        {"service_id = %0", {"99999999999"}, SqlRefusal::OutOfRange},
        {"kind = %0", {"'HIGH'"}, SqlRefusal::BadLiteral},
        {"service_id = %0", {nullptr}, SqlRefusal::BadParameters},
        {"service_id = 1", std::vector<const char *>(101, "1"), SqlRefusal::BadParameters},
    };
    // The table runs against the final type only; checkTable compiles its own expressions against
    // all three request types.
    const ORXCdrTypeCode *tc = ZephSql_RequestF_get_typecode();
    ASSERT_NE(tc, nullptr);
    for (const CompileCase &c : cases) {
        const std::string shown = c.expression == nullptr ? "(null)" : std::string(c.expression).substr(0, 80);
        // The second compilation, in the message, runs only if the comparison fails, since gtest
        // evaluates streamed text just then.
        EXPECT_EQ(compileOutcome(c.expression, c.parameters, tc), c.expected)
            << shown << ": " << zeph::zephc::detail::sqlRefusalText(compileOutcome(c.expression, c.parameters, tc));
    }
    /* A parameter over the length bound, and no usable TypeCode. */
    const std::string huge(ZEPHC_SQL_FILTER_MAX_PARAMETER_LENGTH + 1, '1');
    // The parameter is all digits, so read as a number it would be out of range. Expecting
    // BadParameters pins down that the length is checked before the value is converted.
    EXPECT_EQ(compileOutcome("service_id = %0", {huge.c_str()}, tc), SqlRefusal::BadParameters);
    EXPECT_EQ(compileOutcome("service_id = 4", {}, nullptr), SqlRefusal::NoTypeCode);
    // An enum's TypeCode is not null but has no struct members to filter on. It must be refused as
    // unusable, not as an unknown member.
    EXPECT_EQ(compileOutcome("rtps_host_id = 4", {}, ZephSql_Kind_get_typecode()), SqlRefusal::NoTypeCode);
}

/* The class's slots as the core calls them: the error code, and null
 * compiled data evaluating as a failed filter. */
TEST(SqlFilterCompile, SlotsReportTheClassErrorCode)
{
    // Starts at a value that is neither success nor the compile error, so that the 0 expected
    // below shows the slot wrote it.
    int32_t error = -1;
    const char *parameters[] = {"4"};
    void *compiled = ZEPHC_SqlFilter_compile(0, nullptr, "service_id = %0", parameters, 1,
                                             ZephSql_RequestM_get_typecode(), nullptr, nullptr, &error);
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(error, 0);
    ZEPHC_SqlFilter_finalize(0, nullptr, compiled);
    // Reset, because the 0 left by the first compilation would otherwise stand if the slot wrote
    // nothing on failure.
    error = -1;
    EXPECT_EQ(ZEPHC_SqlFilter_compile(0, nullptr, "service_id <> 4", nullptr, 0, ZephSql_RequestM_get_typecode(),
                                      nullptr, nullptr, &error),
              nullptr);
    EXPECT_EQ(error, ZEPHC_SQL_FILTER_COMPILE_ERROR);
    ZephSql_RequestM sample;
    ASSERT_EQ(ZephSql_RequestM_initialize(&sample), 1);
    // Null compiled data must answer 0 even with a valid sample. The serialized variant gets null
    // in the sample's place too, so it has to answer before it looks at any bytes. Finalizing null
    // compiled data must be harmless as well.
    EXPECT_EQ(ZEPHC_SqlFilter_evaluate(0, nullptr, nullptr, &sample, nullptr), 0);
    EXPECT_EQ(ZEPHC_SqlFilter_evaluateOnSerialized(0, nullptr, nullptr, nullptr, nullptr), 0);
    ZEPHC_SqlFilter_finalize(0, nullptr, nullptr);
    ZephSql_RequestM_finalize(&sample);
}

/* ---- Evaluation ---------------------------------------------------------------------- */

/* What a sample holds, for every type alike. */
struct SampleSpec {
    // The elements lie before service_id in the serialized form, so their number moves the offset
    // of every member behind them.
    int32_t longs; /* how many elements the sequence before service_id holds */
    int32_t serviceId;
    int32_t host;
    int32_t app;
    const char *text;
    int32_t kind;
    uint8_t urgent;
    uint8_t level;
    int16_t small;
    uint64_t big;
    double ratio;
    float gain;
    char letter;
    int64_t wide;
    const char *note; /* null: absent */
    const char *after;
};

// Writes every member, so that nothing of the sample's initial state reaches the comparison. The
// sample must have been initialized before, because the sequence and the strings are replaced in
// place.
template <typename T>
void fill(T &s, const SampleSpec &spec)
{
    // The length is set first, as the references below are valid only for existing elements. The
    // values from 1000 up differ from every service id in SAMPLES, so a walk that lands inside the
    // sequence can't find a matching one by chance.
    DDS_LongSeq_ensure_length(&s.longs, spec.longs, spec.longs);
    for (int32_t i = 0; i < spec.longs; ++i) *DDS_LongSeq_get_reference(&s.longs, i) = 1000 + i;
    s.service_id = spec.serviceId;
    s.target.rtps_host_id = spec.host;
    s.target.rtps_app_id = spec.app;
    DDS_String_replace(&s.text, spec.text);
    s.kind = spec.kind;
    s.urgent = spec.urgent;
    s.level = spec.level;
    s.small = spec.small;
    s.big = spec.big;
    s.ratio = spec.ratio;
    s.gain = spec.gain;
    s.letter = spec.letter;
    s.wide = spec.wide;
    // SAMPLES runs through the three states of the optional member: absent, "here" and empty. Each
    // makes the walk to the next member, after, step over something different.
    DDS_String_replace(&s.note, spec.note);
    DDS_String_replace(&s.after, spec.after);
}

// Chosen to tell near misses apart. The first two share host 1 but not the app, the first and
// third share app 2 but not the host. The sequences hold 0, 3 and 1 elements. The lowest int32_t
// is written as -2147483647 - 1 because 2147483648 does not fit an int before the minus is
// applied.
const SampleSpec SAMPLES[] = {
    {0, 4, 1, 2, "alpha", ZephSql_HIGH, 1, 200, -7, 18446744073709551615ull, 0.5, -1000.0f, 'x', -9, nullptr, "end"},
    {3, 5, 1, 3, "it's", ZephSql_LOW, 0, 0, 0, 1, 2.0, 0.25f, '\'', 9223372036854775807ll, "here", ""},
    {1, 4, -2147483647 - 1, 2, "", ZephSql_HIGH, 1, 255, -32768, 0, -0.0, 3.5f, 'y', 0, "", "end"},
};

struct EvaluateCase {
    const char *expression;
    std::vector<const char *> parameters;
    // Indexed by the position in SAMPLES, so a sample added there needs a larger array here and an
    // answer in every row.
    bool passes[3]; /* per sample of SAMPLES */
};

// Every expression has to compile for all three request types. With parameters "1" and "2" the
// host and app terms pass for sample 0 (1, 2), fail on the app for sample 1 (1, 3) and on the host
// for sample 2. "ratio = 0" passes for -0.0, so doubles are compared by value and not by their
// bits. "after" ahead of "service_id" names members against their order in the type, which must
// not change the answer.
const EvaluateCase EVALUATIONS[] = {
    {"service_id = 4", {}, {true, false, true}},
    {"service_id = 04 and service_id = 0x4", {}, {true, false, true}},
    {"target.rtps_host_id = %0 and target.rtps_app_id = %1", {"1", "2"}, {true, false, false}},
    {"target.rtps_host_id = %0 and target.rtps_app_id = %1", {"-2147483648", "2"}, {false, false, true}},
    {"target.rtps_app_id = 3", {}, {false, true, false}},
    {"text = 'alpha'", {}, {true, false, false}},
    {"text = 'it''s'", {}, {false, true, false}},
    {"text = %0", {"it's"}, {false, true, false}},
    {"text = ''", {}, {false, false, true}},
    {"kind = HIGH", {}, {true, false, true}},
    {"kind = 0", {}, {false, true, false}},
    {"urgent = TRUE", {}, {true, false, true}},
    {"urgent = 0", {}, {false, true, false}},
    {"level = 255 and small = -32768", {}, {false, false, true}},
    {"big = 18446744073709551615", {}, {true, false, false}},
    {"ratio = 0.5 and gain = -1000", {}, {true, false, false}},
    {"ratio = 0", {}, {false, false, true}},
    {"letter = ''''", {}, {false, true, false}},
    {"wide = 9223372036854775807", {}, {false, true, false}},
    {"wide = -9", {}, {true, false, false}},
    {"after = 'end' and service_id = 4", {}, {true, false, true}},
    {"after = ''", {}, {false, true, false}},
    {"service_id = 4 and kind = LOW", {}, {false, false, false}},
};

/* The serialized form of a sample in the representation, without its
 * encapsulation header in the stream (as readers hand it to a filter). */
struct Serialized {
    // The whole serialized form, including the 4 bytes of encapsulation header that the stream
    // leaves out.
    std::vector<char> bytes;
    // Points into bytes and does not own them. After bytes is copied, reassigned or resized,
    // restream must run before the stream is used.
    ORXCdrStream stream;

    // Serializes in two passes: the first, without a buffer, only yields the length; the second
    // writes into a buffer of that size and may lower the length. Returns false if either pass
    // fails.
    bool make(const ORXCdrTypeCode *tc, const void *sample, DDS_DataRepresentationId_t representation)
    {
        uint32_t length = 0;
        if (!zeph::zephc::detail::serialize(tc, nullptr, &length, sample, representation)) return false;
        bytes.assign(length, 0);
        // A result shorter than the header is refused here, because restream subtracts 4 from an
        // unsigned length: 2 - 4 would become 4294967294.
        if (!zeph::zephc::detail::serialize(tc, bytes.data(), &length, sample, representation) || length < 4)
            return false;
        // Drops what the second pass did not use, so that the end of the vector is the end of the
        // data. The cuts in the damage test are counted from that end.
        bytes.resize(length);
        return restream(length);
    }
    // Needs a length of at least 4 that lies within bytes. With exactly 4 the stream is empty.
    bool restream(uint32_t length)
    {
        ORXXCdrStream_initWithBuffer(&stream, bytes.data() + 4, length - 4);
        // The id is stored high byte first, so the bytes 0x00 0x03 give 3 on any host. The casts
        // to uint8_t keep a char of 0x80 or more from being sign-extended into the result. The
        // evaluation is given only the filter and the stream, so this id is what tells it how the
        // bytes are laid out.
        stream.encapsulationId = (uint16_t)(((uint8_t)bytes[0] << 8) | (uint8_t)bytes[1]);
        return true;
    }
};

// Left undefined, so that checkTable for a type without a ZEPHSQL_OPS line does not compile.
template <typename T>
struct TypeOps;
// The generated functions carry the type's name in their own, which a template can't build from T.
// The macro pastes the names together, so its argument has to be the plain type name.
#define ZEPHSQL_OPS(T)                                                                                                 \
    template <>                                                                                                        \
    struct TypeOps<T> {                                                                                                \
        static const ORXCdrTypeCode *tc() { return T##_get_typecode(); }                                               \
        static int32_t init(T *s) { return T##_initialize(s); }                                                        \
        static void fin(T *s) { T##_finalize(s); }                                                                     \
    };
ZEPHSQL_OPS(ZephSql_RequestF)
ZEPHSQL_OPS(ZephSql_RequestA)
ZEPHSQL_OPS(ZephSql_RequestM)

/* Every case of EVALUATIONS on every sample of SAMPLES: deserialized,
 * then serialized in XCDR1 and XCDR2, with the table's answer each time. */
template <typename T>
void checkTable(const char *typeName)
{
    const ORXCdrTypeCode *tc = TypeOps<T>::tc();
    ASSERT_NE(tc, nullptr);
    // Both serialized forms are made once per sample and reused for every case. An evaluation must
    // therefore not leave the stream advanced for the next one, which would start its walk in the
    // middle of the sample.
    for (size_t si = 0; si < std::size(SAMPLES); ++si) {
        T sample;
        ASSERT_EQ(TypeOps<T>::init(&sample), 1);
        fill(sample, SAMPLES[si]);
        Serialized xcdr1, xcdr2;
        ASSERT_TRUE(xcdr1.make(tc, &sample, DDS_XCDR_DATA_REPRESENTATION));
        ASSERT_TRUE(xcdr2.make(tc, &sample, DDS_XCDR2_DATA_REPRESENTATION));
        for (const EvaluateCase &c : EVALUATIONS) {
            SqlRefusal why = SqlRefusal::None;
            // One compiled filter answers for all three forms, so nothing in it may depend on a
            // representation.
            SqlFilter *f = zeph::zephc::detail::sqlFilterCompile(c.expression, c.parameters.data(),
                                                                 (int32_t)c.parameters.size(), tc, &why);
            ASSERT_NE(f, nullptr) << c.expression << ": " << zeph::zephc::detail::sqlRefusalText(why);
            const bool expected = c.passes[si];
            // Names type, sample and expression, since one failing line in this loop stands for
            // many combinations.
            const std::string where = std::string(typeName) + " sample " + std::to_string(si) + ": " + c.expression;
            EXPECT_EQ(zeph::zephc::detail::sqlFilterEvaluateSample(*f, &sample), expected) << where << " (memory)";
            EXPECT_EQ(zeph::zephc::detail::sqlFilterEvaluateSerialized(*f, xcdr1.stream), expected)
                << where << " (XCDR1, encapsulation " << xcdr1.stream.encapsulationId << ")";
            EXPECT_EQ(zeph::zephc::detail::sqlFilterEvaluateSerialized(*f, xcdr2.stream), expected)
                << where << " (XCDR2, encapsulation " << xcdr2.stream.encapsulationId << ")";
            zeph::zephc::detail::sqlFilterDestroy(f);
        }
        TypeOps<T>::fin(&sample);
    }
}

// The target nested in this type is final as well.
TEST(SqlFilterEvaluate, FinalTypeAnswersAlikeInMemoryAndSerialized) { checkTable<ZephSql_RequestF>("final"); }
// The target nested here is the mutable one, so the walk has to change its way of finding members
// inside the sample.
TEST(SqlFilterEvaluate, AppendableTypeAnswersAlikeInMemoryAndSerialized) { checkTable<ZephSql_RequestA>("appendable"); }
// Here the request and its nested target are both mutable.
TEST(SqlFilterEvaluate, MutableTypeAnswersAlikeInMemoryAndSerialized) { checkTable<ZephSql_RequestM>("mutable"); }

/* Every truncation and a flipped byte at every position of a serialized
 * sample: never read past the window, and one cut before its last member
 * ends (the XCDR1 list end, 4 bytes, follows it) never passes a filter on
 * that member. */
TEST(SqlFilterEvaluate, DamagedSerializedSamplesAreReadWithinTheirBytes)
{
    const ORXCdrTypeCode *tc = ZephSql_RequestM_get_typecode();
    ZephSql_RequestM sample;
    ASSERT_EQ(ZephSql_RequestM_initialize(&sample), 1);
    // This sample has service_id 5 and an empty after, so both filters below pass on the undamaged
    // form. The empty string matters: an evaluation that took missing bytes for an empty value
    // would wrongly pass "after = ''".
    fill(sample, SAMPLES[1]);
    SqlRefusal why = SqlRefusal::None;
    // The two filters sit at both ends of the walk: this one has to step over every other member,
    // the next one only over the sequence.
    SqlFilter *last = zeph::zephc::detail::sqlFilterCompile("after = ''", nullptr, 0, tc, &why);
    SqlFilter *first = zeph::zephc::detail::sqlFilterCompile("service_id = 5", nullptr, 0, tc, &why);
    ASSERT_NE(last, nullptr);
    ASSERT_NE(first, nullptr);
    for (DDS_DataRepresentationId_t representation : {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}) {
        Serialized whole;
        ASSERT_TRUE(whole.make(tc, &sample, representation));
        // Makes sure the whole form passes, so that a refusal further down comes from the cut and
        // not from the sample.
        ASSERT_TRUE(zeph::zephc::detail::sqlFilterEvaluateSerialized(*last, whole.stream));
        // Starts at 4 to keep the encapsulation header whole; the first round leaves an empty
        // body.
        for (uint32_t cut = 4; cut < whole.bytes.size(); ++cut) {
            Serialized part;
            /* A buffer of exactly the bytes kept, so that ASan sees a read past them. */
            part.bytes.assign(whole.bytes.begin(), whole.bytes.begin() + cut);
            // The new object's stream has not been set up yet, so this also gives it its first
            // window.
            part.restream(cut);
            // Cuts within the last 4 bytes are run but not judged, since in XCDR1 they may damage
            // only the list end. For a form of 100 bytes the cuts from 4 to 95 must fail the
            // filter, and those from 96 to 99 may answer either way.
            if (cut + 4 < whole.bytes.size()) {
                EXPECT_FALSE(zeph::zephc::detail::sqlFilterEvaluateSerialized(*last, part.stream)) << "cut at " << cut;
            }
            (void)zeph::zephc::detail::sqlFilterEvaluateSerialized(*first, part.stream);
        }
        // The header is left alone, so both filters still read the body under its true
        // representation.
        for (size_t at = 4; at < whole.bytes.size(); ++at) {
            Serialized flipped = whole;
            // The mask is not zero, so the byte always changes: 0x00 becomes 0xA5. The answers are
            // dropped, because a changed byte may leave the tested member intact; what counts is
            // that the reads stay in the buffer.
            flipped.bytes[at] = (char)(flipped.bytes[at] ^ 0xA5);
            // The copied stream still points into the bytes of whole; without this call the
            // undamaged form would be evaluated.
            flipped.restream((uint32_t)flipped.bytes.size());
            (void)zeph::zephc::detail::sqlFilterEvaluateSerialized(*last, flipped.stream);
            (void)zeph::zephc::detail::sqlFilterEvaluateSerialized(*first, flipped.stream);
        }
    }
    // Released only here, as both filters serve both representations.
    zeph::zephc::detail::sqlFilterDestroy(last);
    zeph::zephc::detail::sqlFilterDestroy(first);
    ZephSql_RequestM_finalize(&sample);
}

/* ---- Content-filtered topics of zephc --------------------------------------------------- */

zephc::ParticipantOptions loopbackOptions()
{
    zephc::ParticipantOptions options;
    // Each participant asks for the domain separately, so the call has to return the same one both
    // times or the two would not find each other.
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Simple;
    // With the loopback address as only peer and no multicast address, the two participants look
    // for each other on this machine.
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    return options;
}

// Collects the service ids that a reader delivers. The reader's callback fills it while the test
// polls it, hence the lock around each access.
struct Received {
    std::mutex lock;
    std::vector<int32_t> serviceIds;

    void take(zephc::Reader &r)
    {
        r.take([this](const zephc::SampleInfo &info, const void *data) {
            // A sample without valid data tells only of a change of state, so there is no service
            // id to read from it.
            if (!info.validData) return;
            std::lock_guard<std::mutex> hold(lock);
            serviceIds.push_back(static_cast<const ZephSql_RequestM *>(data)->service_id);
        });
    }
    // Returns a copy made under the lock, so the caller can compare it while more samples arrive.
    std::vector<int32_t> got()
    {
        std::lock_guard<std::mutex> hold(lock);
        return serviceIds;
    }
};

// Two participants in one process, one writing and one reading, so that samples pass through
// discovery and serialization between them.
class ZephcContentFilteredTopic : public ::testing::Test {
protected:
    void SetUp() override
    {
        publisher = zephc::Participant::create(loopbackOptions());
        subscriber = zephc::Participant::create(loopbackOptions());
        ASSERT_NE(publisher, nullptr) << logtest::allLogged();
        ASSERT_NE(subscriber, nullptr) << logtest::allLogged();
        // Both sides register the type before their topics below name it.
        for (zephc::Participant *p : {publisher.get(), subscriber.get()}) {
            ASSERT_EQ(ZephSql_RequestMTypeSupport_register_type(DDS_DomainParticipant_of(p), "ZephSql::RequestM"),
                      DDS_RETCODE_OK);
        }
        // Each participant has its own topic object; the equal topic and type names are what lets
        // the writer match the readers.
        writerTopic = publisher->createTopic("Requests", "ZephSql::RequestM");
        readerTopic = subscriber->createTopic("Requests", "ZephSql::RequestM");
        ASSERT_NE(writerTopic, nullptr);
        ASSERT_NE(readerTopic, nullptr);
        // The tests count samples exactly, and a bounded history could replace some before the
        // callback takes them.
        qos.history = zephc::HistoryKind::KeepAll;
    }
    // Deleting the participants takes down the topics and endpoints still in them, so the raw
    // pointers of the fixture must not be used afterwards.
    void TearDown() override
    {
        subscriber.reset();
        publisher.reset();
    }

    // Varies only the id and the address and takes the rest from SAMPLES[0], so that the filter's
    // answer depends on host and app alone. The sample is finalized right after the write, which
    // must be done with it by then.
    void write(zephc::Writer *w, int32_t serviceId, int32_t host, int32_t app)
    {
        ZephSql_RequestM s;
        ASSERT_EQ(ZephSql_RequestM_initialize(&s), 1);
        SampleSpec spec = SAMPLES[0];
        spec.serviceId = serviceId;
        spec.host = host;
        spec.app = app;
        fill(s, spec);
        EXPECT_TRUE(w->write(&s));
        ZephSql_RequestM_finalize(&s);
    }

    std::unique_ptr<zephc::Participant> publisher, subscriber;
    // Owned by the participant that created it, like the reader's topic; the fixture only borrows
    // both.
    zephc::Topic *writerTopic = nullptr;
    zephc::Topic *readerTopic = nullptr;
    zephc::EndpointQos qos;
};

TEST_F(ZephcContentFilteredTopic, NamesLookupsAndDeletionOrder)
{
    /* Every participant has the class; registering it again is no change. */
    EXPECT_EQ(ZEPHC_SqlFilter_register(subscriber->coreParticipant(), subscriber->worker()), 1);
    EXPECT_EQ(ZEPHC_SqlFilter_register(nullptr, subscriber->worker()), 0);
    const char *expression = "target.rtps_host_id = %0 and target.rtps_app_id = %1";
    // Refused because the expression does not compile. The next one compiles only with a parameter
    // for %1, and just one is given.
    EXPECT_EQ(subscriber->createContentFilteredTopic("Bad", readerTopic, "service_id > 1", {}), nullptr);
    EXPECT_EQ(subscriber->createContentFilteredTopic("Bad", readerTopic, expression, {"1"}), nullptr);
    // Plain and content-filtered topics share one set of names within a participant, so the name
    // of a plain topic is refused here. Further down "Mine" is refused for a plain topic in the
    // same way.
    EXPECT_EQ(subscriber->createContentFilteredTopic("Requests", readerTopic, expression, {"1", "2"}), nullptr);
    EXPECT_EQ(subscriber->createContentFilteredTopic("Other", writerTopic, expression, {"1", "2"}), nullptr)
        << "a topic of another participant";
    zephc::ContentFilteredTopic *cft =
        subscriber->createContentFilteredTopic("Mine", readerTopic, expression, {"1", "2"});
    ASSERT_NE(cft, nullptr) << logtest::allLogged();
    EXPECT_EQ(subscriber->createContentFilteredTopic("Mine", readerTopic, "service_id = 1", {}), nullptr);
    EXPECT_EQ(subscriber->createTopic("Mine", "ZephSql::RequestM"), nullptr);
    // A lookup fills only the field that fits the kind of topic found, and neither for an unknown
    // name.
    EXPECT_EQ(subscriber->lookupTopicDescription("Mine").filteredTopic, cft);
    EXPECT_EQ(subscriber->lookupTopicDescription("Mine").topic, nullptr);
    EXPECT_EQ(subscriber->lookupTopicDescription("Requests").topic, readerTopic);
    EXPECT_EQ(subscriber->lookupTopicDescription("Requests").filteredTopic, nullptr);
    EXPECT_EQ(subscriber->lookupTopicDescription("None").topic, nullptr);
    EXPECT_EQ(cft->relatedTopic(), readerTopic);
    EXPECT_EQ(cft->expression(), expression);
    EXPECT_EQ(cft->parameters(), (std::vector<std::string>{"1", "2"}));
    zephc::Reader *reader = subscriber->createReader(cft, qos);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    EXPECT_FALSE(subscriber->deleteContentFilteredTopic(cft)) << "a reader uses it";
    EXPECT_FALSE(subscriber->deleteTopic(readerTopic)) << "a content-filtered topic uses it";
    // One list has a value that is not an integer, the other is too short for %1. Both are
    // refused, and the parameters in force must stay as they were.
    EXPECT_FALSE(cft->setParameters({"x", "2"}));
    EXPECT_FALSE(cft->setParameters({"1"}));
    EXPECT_EQ(cft->parameters(), (std::vector<std::string>{"1", "2"}));
    // The order is forced by who uses whom: the reader goes first, then the filtered topic, then
    // the plain topic under it.
    EXPECT_TRUE(subscriber->deleteReader(reader));
    EXPECT_TRUE(subscriber->deleteContentFilteredTopic(cft));
    EXPECT_EQ(subscriber->lookupTopicDescription("Mine").filteredTopic, nullptr);
    EXPECT_TRUE(subscriber->deleteTopic(readerTopic));
    // The fixture's pointer would dangle now that the topic is deleted.
    readerTopic = nullptr;
    /* One left for the participant's own deletion to take down. */
    zephc::Topic *again = subscriber->createTopic("Requests", "ZephSql::RequestM");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(subscriber->createContentFilteredTopic("Left", again, "service_id = 4", {}), nullptr);
}

/* A reader on the filtered topic in another participant receives only the
 * samples addressed to (host 1, app 2); after the parameters change, only
 * those addressed to (host 3, app 4); a refused change keeps the filter in
 * force. A reader of the plain topic receives everything. */
TEST_F(ZephcContentFilteredTopic, ReaderReceivesOnlyPassingSamplesAndFollowsParameterChanges)
{
    zephc::ContentFilteredTopic *cft = subscriber->createContentFilteredTopic(
        "Addressed", readerTopic, "target.rtps_host_id = %0 and target.rtps_app_id = %1", {"1", "2"});
    ASSERT_NE(cft, nullptr) << logtest::allLogged();
    Received filtered, all;
    // The callback takes samples as they arrive, so the test only has to poll what was collected.
    zephc::Reader *reader = subscriber->createReader(cft, qos, [&](zephc::Reader &r) { filtered.take(r); });
    zephc::Reader *plain = subscriber->createReader(readerTopic, qos, [&](zephc::Reader &r) { all.take(r); });
    zephc::Writer *writer = publisher->createWriter(writerTopic, qos);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(writer, nullptr);
    // Two matches, the filtered and the plain reader. Writing earlier could miss a reader that is
    // not matched yet and spoil the counts.
    ASSERT_TRUE(writer->waitForMatch(2, 20s)) << logtest::allLogged();
    ASSERT_TRUE(reader->waitForMatch(1, 20s));
    // Ids 1 and 4 go to (1, 2) and pass. Id 2 has only the right host, id 3 only the right app. Id
    // 5 goes to (3, 4), which will pass only after the later parameter change.
    write(writer, 1, 1, 2);
    write(writer, 2, 1, 3);
    write(writer, 3, 2, 2);
    write(writer, 4, 1, 2);
    write(writer, 5, 3, 4);
    // The plain reader shows that all five samples crossed over, so what the filtered reader lacks
    // was filtered and not lost. The two readers are polled separately because they need not be
    // served at the same moment.
    ASSERT_TRUE(testsupport::pollUntil([&] { return all.got().size() == 5; }, 20s)) << all.got().size();
    ASSERT_TRUE(testsupport::pollUntil([&] { return filtered.got().size() == 2; }, 20s));
    EXPECT_EQ(filtered.got(), (std::vector<int32_t>{1, 4}));

    // "three" is no integer, so the change is refused as a whole. Id 6 to the old address (1, 2)
    // then has to arrive still.
    EXPECT_FALSE(cft->setParameters({"three", "4"}));
    write(writer, 6, 1, 2);
    ASSERT_TRUE(testsupport::pollUntil([&] { return all.got().size() == 6; }, 20s));
    ASSERT_TRUE(testsupport::pollUntil([&] { return filtered.got().size() == 3; }, 20s)) << "the old filter is kept";

    ASSERT_TRUE(cft->setParameters({"3", "4"})) << logtest::allLogged();
    EXPECT_EQ(cft->parameters(), (std::vector<std::string>{"3", "4"}));
    // Id 7 goes to the old address and must now be dropped, while id 8 goes to the new one and
    // must pass. Waiting for a fourth filtered sample therefore means waiting for id 8.
    write(writer, 7, 1, 2);
    write(writer, 8, 3, 4);
    ASSERT_TRUE(testsupport::pollUntil([&] { return all.got().size() == 8; }, 20s));
    ASSERT_TRUE(testsupport::pollUntil([&] { return filtered.got().size() == 4; }, 20s));
    // Id 5 matches the new parameters but was written under the old ones; the change does not
    // bring it back.
    EXPECT_EQ(filtered.got(), (std::vector<int32_t>{1, 4, 6, 8}));
}

} // namespace
