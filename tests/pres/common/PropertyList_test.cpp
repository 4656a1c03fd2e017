/*
 * Tests property lists: reading values as numbers, booleans, durations and versions, copying,
 * comparing and adding within item and string limits, and turning entries into writer history
 * attributes. The lists are OwnedList objects, whose limits are set at construction. The integer
 * and boolean readers give the caller's default when a property is absent, and return 0 with the
 * output untouched when its text cannot be parsed. Where a base and a derived list are both given,
 * the derived one wins.
 */
#include "pres/common/PropertyList.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "osapi/memory/Heap.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/common/ProductVersion.h"
#include "writer_history/common/Attribute.h"

namespace {

using prestest::OwnedList;

class PropertyListTest : public prestest::PresLogTest {};

/* ---- Integer, boolean and duration parsing ---------------------------- */

struct IntCase {
    const char *text; /* null: the property is absent */
    bool ok;
    // Compared when ok is true; for a refused text the test expects the sentinel -77 instead.
    int32_t value;
};

// PropertyListTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class GetIntTest : public PropertyListTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(GetIntTest, ParsesInAutomaticBaseOrFailsLeavingOutUntouched)
{
    const IntCase &c = GetParam();
    OwnedList props(4, 128);
    // A null text adds nothing, so the lookup runs on an empty list and has to yield the default
    // 42.
    if (c.text != nullptr) {
        ASSERT_EQ(PRESPropertyQosPolicy_addStringProperty(props.policy(), "dds.participant.n", c.text), 1);
    }
    // -77 is neither the default nor a value in the table, so a write on failure would show.
    int32_t out = -77;
    EXPECT_EQ(PRESSequenceProperty_getInt(props.list(), &out, "dds.participant.n", 42), c.ok ? 1 : 0);
    EXPECT_EQ(out, c.ok ? c.value : -77);
    if (!c.ok) {
        EXPECT_TRUE(logged("failed numeric conversion from"));
    }
}

// The prefix picks the base: "0x1F" is 31 and "010" is octal 8. Text after the digits is dropped,
// so "12abc" gives 12, but "abc" has no digits and fails. 2147483648 is one above the int32_t
// maximum. 4294967296 is 2^32 and would become 0 if it were cut to 32 bits, so the range has to be
// checked on the wider value.
INSTANTIATE_TEST_SUITE_P(Texts, GetIntTest,
                         ::testing::Values(IntCase{"0x1F", true, 31}, IntCase{"010", true, 8},
                                           IntCase{"12abc", true, 12}, IntCase{" -5", true, -5},
                                           IntCase{"2147483647", true, 2147483647}, IntCase{nullptr, true, 42},
                                           IntCase{"abc", false, 0}, IntCase{"", false, 0},
                                           IntCase{"4294967296", false, 0}, IntCase{"2147483648", false, 0}));

TEST_F(PropertyListTest, GetInt2PrefersDerivedAndNamesTheFailingList)
{
    // "m" is bad in the base list and absent from the derived one, so the lookup falls through to
    // base and the message has to name that list.
    OwnedList base(2, 64, {{"n", "1"}, {"m", "bad"}});
    OwnedList derived(2, 64, {{"n", "2"}});
    int32_t out = 0;
    EXPECT_EQ(PRESSequenceProperty_getInt2(base.list(), derived.list(), &out, "n", 9), 1);
    EXPECT_EQ(out, 2);
    // The base list may be null; the lookup then ends at the default 9.
    EXPECT_EQ(PRESSequenceProperty_getInt2(nullptr, derived.list(), &out, "absent", 9), 1);
    EXPECT_EQ(out, 9);
    EXPECT_EQ(PRESSequenceProperty_getInt2(base.list(), derived.list(), &out, "m", 9), 0);
    EXPECT_TRUE(logged("int from base property sequence"));
}

struct BoolCase {
    const char *text;
    bool ok;
    int32_t value;
};

class GetBooleanTest : public PropertyListTest, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(GetBooleanTest, AcceptsTheBooleanWordsOnly)
{
    const BoolCase &c = GetParam();
    OwnedList props(2, 64, {{"flag", c.text}});
    int32_t out = -1;
    int32_t present = -1;
    EXPECT_EQ(PRESSequenceProperty_getBoolean(props.list(), &out, &present, "flag", 0), c.ok ? 1 : 0);
    EXPECT_EQ(out, c.ok ? c.value : -1);
    // present tells whether the property was found, not whether its value was valid, so it is 1
    // for refused texts too.
    EXPECT_EQ(present, 1);
    if (!c.ok) {
        EXPECT_TRUE(logged("It is not a boolean value"));
    }
}

// Words match whatever their case, and the whole text has to match: "01" is refused although it is
// a number equal to 1.
INSTANTIATE_TEST_SUITE_P(Texts, GetBooleanTest,
                         ::testing::Values(BoolCase{"TRUE", true, 1}, BoolCase{"Yes", true, 1}, BoolCase{"1", true, 1},
                                           BoolCase{"No", true, 0}, BoolCase{"false", true, 0}, BoolCase{"0", true, 0},
                                           BoolCase{"01", false, 0}, BoolCase{"", false, 0}, BoolCase{"on", false, 0}));

TEST_F(PropertyListTest, AbsentBooleanTakesTheDefaultAndSaysAbsent)
{
    OwnedList base(2, 64, {{"b", "yes"}});
    OwnedList derived(2, 64);
    int32_t out = 0;
    int32_t present = -1;
    EXPECT_EQ(PRESSequenceProperty_getBoolean(derived.list(), &out, &present, "b", 1), 1);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(present, 0);
    // Resetting out and passing 0 as the default leaves the base list's "yes" as the source of the
    // 1 expected next.
    out = 0;
    EXPECT_EQ(PRESSequenceProperty_getBoolean2(base.list(), derived.list(), &out, &present, "b", 0), 1);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(PRESProperty_isPropertyValueTrue("YES"), 1);
    EXPECT_EQ(PRESProperty_isPropertyValueTrue("01"), 0);
}

struct DurationCase {
    const char *text;
    bool ok;
    int64_t sec;
    // Fraction of a second in units of 2^-32, rounded down. One nanosecond is about 4.29 units and
    // gives 4; 500 ms gives 2147483647, one below 2^31.
    uint32_t frac;
};

class DurationTest : public PropertyListTest, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(DurationTest, ParsesTheSyntaxAndWritesOnlyOnSuccess)
{
    const DurationCase &c = GetParam();
    // No accepted row expects 123 and 456, so these values show whether a refused text wrote
    // anything.
    struct ORXNtpTime out = {123, 456};
    EXPECT_EQ(PRESSequenceProperty_parseDurationString(c.text, &out), c.ok ? 1 : 0) << c.text;
    EXPECT_EQ(out.sec, c.ok ? c.sec : 123) << c.text;
    EXPECT_EQ(out.frac, c.ok ? c.frac : 456u) << c.text;
}

// A bare number counts as seconds. The parts below a second have to stay under one second
// together: "1000ms" fails, and so does "999ms 999999us", which adds up to 1.998999 s. A minus
// sign passes on "-1" but not on "-1ms". The value 2147483647 does not stay a finite time with
// frac 0: it becomes the infinite pair, with frac 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Texts, DurationTest,
    ::testing::Values(
        DurationCase{"5", true, 5, 0}, DurationCase{"5 s", true, 5, 0}, DurationCase{"1s 500ms", true, 1, 2147483647u},
        DurationCase{"500 ms", true, 0, 2147483647u}, DurationCase{"1ns", true, 0, 4},
        DurationCase{"1s 1ms 1us 1ns", true, 1, 4299266u}, DurationCase{"0s 2s", true, 2, 0},
        DurationCase{"-1", true, -1, 0}, DurationCase{"999999999ns", true, 0, 4294967291u},
        DurationCase{"2147483647", true, 0x7FFFFFFF, 0xFFFFFFFFu}, DurationCase{"1s 1ms 1us 1ns 1s", false, 0, 0},
        DurationCase{"1000ms", false, 0, 0}, DurationCase{"1s 2s", false, 0, 0}, DurationCase{"5 6", false, 0, 0},
        DurationCase{"5s 6", false, 0, 0}, DurationCase{"-1ms", false, 0, 0}, DurationCase{"2 sec", false, 0, 0},
        DurationCase{"500ms 600ms", false, 0, 0}, DurationCase{"999ms 999999us", false, 0, 0},
        DurationCase{"5m", false, 0, 0}, DurationCase{"", false, 0, 0}, DurationCase{"99999999999s", false, 0, 0}));

TEST_F(PropertyListTest, DurationDefaultsAndTheOneInfiniteDuration)
{
    OwnedList props(2, 64, {{"d", "1s"}});
    struct ORXNtpTime out = {0, 0};
    // A null default means infinite. The OS layer's infinite value, passed as the default further
    // down, has to come out as the same pair, so callers have one form to compare with.
    EXPECT_EQ(PRESSequenceProperty_getDuration(props.list(), &out, "absent", nullptr), 1);
    EXPECT_EQ(out.sec, 0x7FFFFFFF);
    EXPECT_EQ(out.frac, 0xFFFFFFFFu);
    const struct ORXNtpTime osInfinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
    out = {0, 0};
    EXPECT_EQ(PRESSequenceProperty_getDuration(props.list(), &out, "absent", &osInfinite), 1);
    EXPECT_EQ(out.sec, 0x7FFFFFFF);
    EXPECT_EQ(out.frac, 0xFFFFFFFFu);
    const struct ORXNtpTime three = {3, 5};
    EXPECT_EQ(PRESSequenceProperty_getDuration(props.list(), &out, "absent", &three), 1);
    EXPECT_EQ(out.sec, 3);
    EXPECT_EQ(out.frac, 5u);
    // A property that is present wins over the default: "1s" replaces the 3 seconds.
    EXPECT_EQ(PRESSequenceProperty_getDuration(props.list(), &out, "d", &three), 1);
    EXPECT_EQ(out.sec, 1);

    /* The conversion point maps both infinite forms onto the other layer's. */
    struct ORXNtpTime os = {0, 0};
    // The seconds alone mark this value as infinite; its frac is 0, not
    // PRES_DURATION_INFINITE_FRAC, and the conversion still has to recognize it.
    const struct ORXNtpTime presInfinite = {PRES_DURATION_INFINITE_SEC, 0};
    PRESDuration_toOsapiTime(&os, &presInfinite);
    EXPECT_EQ(ORXNtpTime_isInfinite(&os), 1);
    PRESDuration_toOsapiTime(&os, &three);
    EXPECT_EQ(os.sec, 3);
    struct ORXNtpTime pres = {0, 0};
    PRESDuration_fromOsapiTime(&pres, &osInfinite);
    EXPECT_EQ(pres.sec, PRES_DURATION_INFINITE_SEC);
    EXPECT_EQ(pres.frac, PRES_DURATION_INFINITE_FRAC);
    EXPECT_EQ(PRESDuration_isInfinite(&pres), 1);
    EXPECT_EQ(PRESDuration_isInfinite(&three), 0);
}

TEST_F(PropertyListTest, MinimumCompatibilityVersionDefaultsToSix)
{
    struct PRESProductVersion v = {1, 1, 1, 1};
    OwnedList none(2, 64);
    PRESSequenceProperty_getMinimumCompatibilityVersion(none.list(), &v);
    EXPECT_EQ(v.major, 6);
    EXPECT_EQ(v.minor + v.release + v.revision, 0);
    OwnedList set(2, 64, {{PRES_PROPERTY_MINIMUM_COMPATIBILITY_VERSION, "5.3.1"}});
    PRESSequenceProperty_getMinimumCompatibilityVersion(set.list(), &v);
    EXPECT_EQ(v.major, 5);
    EXPECT_EQ(v.minor, 3);
    EXPECT_EQ(v.release, 1);
    // v still holds 5.3.1 from the call before. A bad text overwrites it with the default, whereas
    // the integer and boolean readers leave their output alone on failure.
    OwnedList bad(2, 64, {{PRES_PROPERTY_MINIMUM_COMPATIBILITY_VERSION, "x"}});
    PRESSequenceProperty_getMinimumCompatibilityVersion(bad.list(), &v);
    EXPECT_EQ(v.major, 6);
}

/* ---- Copy limits, compare and add --------------------------------------- */

TEST_F(PropertyListTest, CheckedCopyRefusesTooManyItemsWhilePlainCopyTakesWhatFits)
{
    OwnedList src(4, 128, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    OwnedList dst(2, 128, {{"old", "x"}});
    EXPECT_EQ(PRESPropertyQosPolicy_copy(dst.policy(), src.policy()), 0);
    EXPECT_TRUE(logged("input length exceed maximum count 2"));
    // The plain copy stops at the destination's maximum of 2 and still returns 1, so its result
    // does not tell the caller that "c" was dropped. The entry "old" is replaced.
    EXPECT_EQ(PRESSequenceProperty_copy(dst.list(), src.list()), 1);
    ASSERT_EQ(dst.list()->length, 2u);
    EXPECT_STREQ(dst.list()->items[1].name, "b");
    EXPECT_STREQ(dst.list()->items[1].value, "2");
}

TEST_F(PropertyListTest, CheckedCopyRefusesTooFewStringBytes)
{
    // The source needs 6 + 2 + 5 + 2 = 15 string bytes with terminators. The first property alone
    // would fill the 8 bytes exactly, yet the checked copy takes nothing, because it tests the
    // total before it writes an item.
    OwnedList src(4, 128, {{"alpha", "1"}, {"beta", "2"}});
    OwnedList dst(4, 8);
    EXPECT_EQ(PRESPropertyQosPolicy_copy(dst.policy(), src.policy()), 0);
    EXPECT_TRUE(logged("input string length exceed maximum count 8"));
    EXPECT_EQ(dst.list()->length, 0u);
}

TEST_F(PropertyListTest, FailingCopyKeepsExactlyTheItemsItCompleted)
{
    OwnedList src(4, 128, {{"a", "1"}, {"b", "2"}, {"long_name", "3"}});
    /* "a\0" "1\0" "b\0" "2\0" = 8 bytes fit, the third item does not. */
    OwnedList dst(4, 12);
    // The third item needs 10 + 2 = 12 bytes and 4 are left. stringUsed has to stay at 8, so that
    // a later add starts right behind the last complete item.
    EXPECT_EQ(PRESSequenceProperty_copy(dst.list(), src.list()), 0);
    EXPECT_EQ(dst.list()->length, 2u);
    EXPECT_EQ(dst.list()->stringUsed, 8u);
    EXPECT_STREQ(dst.list()->items[1].value, "2");
    /* Nothing completed: length 0, not one below. */
    OwnedList tiny(4, 1);
    // One byte cannot hold even "a" with its terminator, so the first item already fails.
    EXPECT_EQ(PRESSequenceProperty_copy(tiny.list(), src.list()), 0);
    EXPECT_EQ(tiny.list()->length, 0u);
    EXPECT_EQ(tiny.list()->stringUsed, 0u);
}

TEST_F(PropertyListTest, CompareOrdersByLengthNamesValuesThenPropagate)
{
    OwnedList a(4, 128, {{"a", "1"}});
    OwnedList b(4, 128, {{"a", "1"}});
    EXPECT_EQ(PRESPropertyQosPolicy_compare(a.policy(), b.policy()), 0);
    // A difference in propagate gives -1 in both directions. The result then says "different" and
    // gives no order, so this comparison is no basis for sorting.
    b.list()->items[0].propagate = 1;
    EXPECT_EQ(PRESPropertyQosPolicy_compare(a.policy(), b.policy()), -1);
    EXPECT_EQ(PRESPropertyQosPolicy_compare(b.policy(), a.policy()), -1);
    OwnedList c(4, 128, {{"a", "2"}});
    EXPECT_EQ(PRESPropertyQosPolicy_compare(a.policy(), c.policy()), -1);
    EXPECT_EQ(PRESPropertyQosPolicy_compare(c.policy(), a.policy()), 1);
    OwnedList d(4, 128, {{"a", "1"}, {"b", "1"}});
    EXPECT_EQ(PRESPropertyQosPolicy_compare(d.policy(), a.policy()), 1);
    // The last argument limits the comparison to one item, so the extra item in d no longer
    // counts.
    EXPECT_EQ(PRESSequenceProperty_compare(d.list(), a.list(), 1), 0);
}

TEST_F(PropertyListTest, AddChecksItemsAndStringRoom)
{
    OwnedList props(2, 16);
    EXPECT_EQ(PRESPropertyQosPolicy_addStringProperty(props.policy(), "e", ""), 1);
    EXPECT_EQ(props.list()->stringUsed, 3u);
    // The first add used 3 of the 16 bytes, which leaves the 13 named in the message; this name
    // needs 21. A failed add must change neither length nor stringUsed.
    EXPECT_EQ(PRESPropertyQosPolicy_addStringProperty(props.policy(), "a_name_too_long_here", "v"), 0);
    EXPECT_TRUE(logged("Property name a_name_too_long_here exceeds 13 bytes"));
    EXPECT_EQ(props.list()->length, 1u);
    EXPECT_EQ(props.list()->stringUsed, 3u);
    // The name "n" and its terminator take 2 of the 13 free bytes, so 11 remain for a value that
    // needs 15. The name's bytes have to be given up again, which is why stringUsed is back at 3.
    EXPECT_EQ(PRESPropertyQosPolicy_addStringProperty(props.policy(), "n", "value_too_long"), 0);
    EXPECT_TRUE(logged("The value of the property n exceeds 11 bytes"));
    EXPECT_EQ(props.list()->length, 1u);
    EXPECT_EQ(props.list()->stringUsed, 3u);
    EXPECT_EQ(PRESPropertyQosPolicy_addIntegerProperty(props.policy(), "i", -12), 1);
    EXPECT_STREQ(PRESSequenceProperty_getValue(props.list(), "i"), "-12");
    // Four more bytes would still fit behind the 9 in use; it is the item count, already 2 of 2,
    // that refuses this add.
    EXPECT_EQ(PRESPropertyQosPolicy_addStringProperty(props.policy(), "x", "y"), 0);
    EXPECT_TRUE(logged("maximum number of properties (2) has already been reached"));
}

TEST_F(PropertyListTest, DomainTagIsAddedOnlyWhenGiven)
{
    OwnedList props(2, 128);
    EXPECT_EQ(PRESPropertyQosPolicy_copyDomainTag(props.policy(), ""), nullptr);
    EXPECT_EQ(props.list()->length, 0u);
    const char *copy = PRESPropertyQosPolicy_copyDomainTag(props.policy(), "blue");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "blue");
    // The returned text lies in the list's own string area, so it lives no longer than the list's
    // memory.
    EXPECT_GE(copy, props.list()->stringArea);
    EXPECT_STREQ(PRESPropertyQosPolicy_getDomainTag(props.policy(), "any"), "blue");
    EXPECT_EQ(PRESPropertyQosPolicy_getDomainTag(props.policy(), ""), nullptr);
}

/* ---- Attribute conversion --------------------------------------------- */

class AttributeTest : public PropertyListTest {
protected:
    // Runs after the lists local to the test body are destroyed, so finalizing attributes_ cannot
    // rely on their strings.
    void TearDown() override
    {
        ZEPH_WriterHistory_AttributeSeq_finalize(&attributes_);
        PropertyListTest::TearDown();
    }
    // Gives null when no attribute has that name.
    const char *value(const char *name)
    {
        return ZEPH_WriterHistory_AttributeSeq_get_attribute_value(&attributes_, name);
    }
    struct ZEPH_WriterHistory_AttributeSeq attributes_ = ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER;
};

TEST_F(AttributeTest, NamesAreCutRelativeToThePluginPrefix)
{
    // A name below the given prefix loses the whole prefix, so "plugin_a.size" becomes "size". A
    // name below the prefix's parent loses just the parent part, which gives "depth" and
    // "plugin_abc"; the latter shows that the prefix has to end at a dot. The prefix also has to
    // stand at the start of the name, so the entry that begins with "x." is skipped.
    OwnedList base(8, 512,
                   {{"dds.data_writer.history.plugin_a.size", "10"},
                    {"dds.data_writer.history.depth", "1"},
                    {"dds.participant.x", "skip"},
                    {"x.dds.data_writer.history.plugin_a.mid", "skip"},
                    {"dds.data_writer.history.plugin_a", "self"},
                    {"dds.data_writer.history", "skip"},
                    {"dds.data_writer.history.plugin_abc", "sibling"}});
    // The derived "depth" replaces the base value instead of adding a second entry, so four
    // attributes remain.
    OwnedList derived(2, 128, {{"dds.data_writer.history.depth", "5"}});
    ASSERT_EQ(PRESSequenceProperty_to_writerHistoryAttributeSeq(&attributes_, base.list(), derived.list(),
                                                                "dds.data_writer.history.plugin_a"),
              1);
    EXPECT_EQ(attributes_.length, 4u);
    EXPECT_STREQ(value("size"), "10");
    EXPECT_STREQ(value("plugin_a"), "self"); /* named under the parent, like depth */
    EXPECT_STREQ(value("depth"), "5");
    EXPECT_STREQ(value("plugin_abc"), "sibling");
    EXPECT_EQ(value("x"), nullptr);
    for (uint32_t i = 0; i < attributes_.length; ++i) {
        EXPECT_EQ(strstr(attributes_.buffer[i].name, "mid"), nullptr) << attributes_.buffer[i].name;
        // "dds.data_writer.history" is the parent itself. Cutting it would leave an attribute
        // without a name, so it has to be skipped.
        EXPECT_NE(attributes_.buffer[i].name[0], '\0');
    }
}

TEST_F(AttributeTest, EmptyListsLeaveTheSequenceAloneAndReuseKeepsNoOwnedStrings)
{
    OwnedList none(2, 16);
    // With nothing to convert the call succeeds and allocates no array.
    EXPECT_EQ(PRESSequenceProperty_to_writerHistoryAttributeSeq(&attributes_, none.list(), nullptr, "p"), 1);
    EXPECT_EQ(attributes_.buffer, nullptr);
    ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&attributes_, 1, "a", "b"), 1);
    ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&attributes_, 1, "c", "d"), 1);
    // Counted while the two owned attributes are alive. The conversion has to reuse the sequence
    // for one entry that owns no strings, so the count must not rise above this.
    const int64_t before = ORXOsapiHeap_getOutstandingBlockCount();
    OwnedList one(2, 64, {{"plain", "v"}});
    ASSERT_EQ(PRESSequenceProperty_to_writerHistoryAttributeSeq(&attributes_, one.list(), nullptr, ""), 1);
    EXPECT_EQ(attributes_.length, 1u);
    EXPECT_STREQ(value("plain"), "v");
    EXPECT_EQ(attributes_.buffer[0].owned, 0);
    /* The two owned attributes' strings were freed, not leaked. */
    EXPECT_LE(ORXOsapiHeap_getOutstandingBlockCount(), before);
}

} // namespace
