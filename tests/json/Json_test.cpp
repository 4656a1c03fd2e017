/* JSON values: parsing, access, building, merging and the three text layouts,
 * with the output checked by an independent parser (python3's json module). */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "json/Builder.h"
#include "json/Object.h"
#include "log/common/Log.h"

namespace {

// The fixture gives the tests two views of a tree: serialize returns the exact text written, for
// checks of layout and escaping, while python returns a normalized form, for checks of content
// that should not depend on spacing or member order.
class JsonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        /* failures the tests provoke are expected: keep them out of the output */
        ORXJSONLog_setBitmaps(0xFFFFFFFFu, 0);
    }
    // The log setting belongs to no object, so it would outlast the test; it is set again here for
    // whatever runs next.
    void TearDown() override { ORXJSONLog_setBitmaps(0xFFFFFFFFu, 0x3); }

    // Returns null when the text is refused. Otherwise the caller owns the tree and releases it
    // with ORXJSONObject_delete.
    static ORXJSONObject *parse(const std::string &text) { return ORXJSONParser_parse_ex(text.c_str(), text.size()); }

    static std::string serialize(const ORXJSONObject *object, int32_t mode, int32_t indent = 3)
    {
        ORXJSONSerializeOptions options{mode, indent};
        size_t size = ORXJSONObject_measureWithOptions(object, &options);
        // The filler is deliberately not zero: a writer that forgot its terminator would be hidden
        // by a zeroed buffer. Here strlen would run on to the string's own terminator at index
        // size, and the length check below would fail.
        std::string buffer(size, '\x7f');
        EXPECT_EQ(1, ORXJSONObject_serializeWithOptions(object, buffer.data(), nullptr, &options));
        size_t length = strlen(buffer.c_str());
        EXPECT_LT(length, size);
        return buffer.substr(0, length);
    }

    /* The text as python3 reads it, written back canonically. */
    static std::string python(const std::string &text)
    {
        char path[] = "/tmp/json_test_XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) return "mkstemp failed";
        if (write(fd, text.data(), text.size()) != (ssize_t)text.size()) return "write failed";
        close(fd);
        std::string command = std::string("python3 -c 'import json,sys; print(json.dumps(json.load("
                                          "open(sys.argv[1], encoding=\"utf-8\")), sort_keys=True"
                                          ", ensure_ascii=True))' ") +
                              path + " 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        std::string out;
        char chunk[256];
        size_t n;
        while (pipe != nullptr && (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
        if (pipe != nullptr) pclose(pipe);
        // The file may go only after pclose has waited for python to finish reading it.
        unlink(path);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

TEST_F(JsonTest, ParsesKindsAndReadsValues)
{
    ORXJSONObject *root = parse("{\"a\": [1, 2.5, \"x\", true, null]}");
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(ORX_JSON_KIND_OBJECT, ORXJSONObject_getKind(root));
    ASSERT_EQ(1, ORXJSONObject_getChildCount(root));
    EXPECT_STREQ("a", ORXJSONObject_getChildName(root, 0));
    // Child handles are plain structs on the stack which the getters point at values inside the
    // tree. They own nothing and are of use only while root lives.
    ORXJSONObject array{};
    ASSERT_EQ(1, ORXJSONObject_getChildByName(root, &array, "a"));
    ASSERT_EQ(5, ORXJSONObject_getChildCount(&array));
    // The expected kind codes follow the order of the elements: integer 3, double 4, string 5,
    // boolean 6, null 7.
    const int kinds[] = {3, 4, 5, 6, 7};
    for (int i = 0; i < 5; ++i) {
        ORXJSONObject child{};
        ASSERT_EQ(1, ORXJSONObject_getChildAt(&array, &child, i));
        EXPECT_EQ(kinds[i], ORXJSONObject_getKind(&child)) << i;
    }
    ORXJSONObject child{};
    int64_t integer = 0;
    double number = 0;
    int32_t boolean = 0;
    ORXJSONObject_getChildAt(&array, &child, 0);
    EXPECT_EQ(1, ORXJSONObject_getIntValue(&child, &integer));
    EXPECT_EQ(1, integer);
    // Writes through the handle into the tree itself, which is why the text compared at the end
    // has 42 where 1 was parsed.
    EXPECT_EQ(1, ORXJSONObject_setIntValue(&child, 42));
    ORXJSONObject_getChildAt(&array, &child, 1);
    EXPECT_EQ(1, ORXJSONObject_getDoubleValue(&child, &number));
    EXPECT_EQ(2.5, number);
    EXPECT_EQ(0, ORXJSONObject_setIntValue(&child, 1)); /* a double is no integer */
    ORXJSONObject_getChildAt(&array, &child, 3);
    EXPECT_EQ(1, ORXJSONObject_getBoolValue(&child, &boolean));
    EXPECT_EQ(1, boolean);
    ORXJSONObject_getChildAt(&array, &child, 2);
    EXPECT_EQ(0, ORXJSONObject_getIntValue(&child, &integer)); /* kind checked */
    EXPECT_EQ(0, ORXJSONObject_getChildCount(&child));
    /* a handle inside the tree frees nothing */
    ORXJSONObject_finalize(&child);
    EXPECT_EQ(0, ORXJSONObject_getChildByName(&array, nullptr, "a"));
    EXPECT_EQ("{\"a\": [42, 2.5, \"x\", true, null]}", python(serialize(root, 1)));
    ORXJSONObject_delete(root);
}

TEST_F(JsonTest, RejectsWhatJsonDoesNotAllow)
{
    const char *bad[] = {"{\"a\": 1 /* comment */}", "{\"a\": }", "[1, 2", "", "{'a': 1}"};
    for (const char *text : bad) {
        EXPECT_EQ(nullptr, parse(text)) << text;
    }
    json_value *value = nullptr;
    ORXJSONParser *settings = ORXJSONParser_new();
    ASSERT_NE(nullptr, settings);
    EXPECT_EQ(0, ORXJSONParser_parse_w_params(settings, &value, "[1,", 3));
    ASSERT_EQ(1, ORXJSONParser_parse_w_params(settings, &value, "[1]", 3));
    // This parse call hands out a bare json_value. Wrapping it in a stack handle lets finalize
    // release the value without trying to free the handle; as the value is a root, it really is
    // freed, unlike a child's.
    ORXJSONObject handle{value};
    ORXJSONObject_finalize(&handle);
    ORXJSONParser_delete(settings);
}

/* Numbers past the double range would be written back as null. */
TEST_F(JsonTest, RefusesNumbersBeyondTheDoubleRange)
{
    // The exponent alone can be enough for a refusal: 0e400 is zero mathematically but is still
    // rejected. One such number deep inside a container makes the whole text fail.
    const char *bad[] = {"0e400", "1e999", "-1e999", "[1, {\"a\": [2, 1e400]}]", "{\"a\": 1, \"b\": 0e400}"};
    for (const char *text : bad) {
        EXPECT_EQ(nullptr, parse(text)) << text;
    }
    // Only the large end is refused. 1e-400 is too small for a double yet is accepted, and
    // -1.7976931348623157e308 is the finite double of greatest magnitude.
    const char *good[] = {"1e308", "-1.7976931348623157e308", "1e-400", "[0e0, 2.5e-3]"};
    for (const char *text : good) {
        ORXJSONObject *value = parse(text);
        EXPECT_NE(nullptr, value) << text;
        ORXJSONObject_delete(value);
    }
}

TEST_F(JsonTest, StringCopyIsCut)
{
    ORXJSONObject *text = parse("\"abcdef\"");
    ASSERT_NE(nullptr, text);
    // The length argument does not count the terminator: with 3, three characters and a NUL fill
    // all four bytes. A buffer must therefore be one byte larger than the length passed, and a cut
    // copy still returns 1.
    char buffer[4];
    EXPECT_EQ(1, ORXJSONObject_getStringValue(text, buffer, 3));
    EXPECT_STREQ("abc", buffer);
    EXPECT_STREQ("abcdef", ORXJSONObject_getStringValueEx(text));
    ORXJSONObject_delete(text);
}

/* Positions outside the children, negative positions and the wrong container
 * kind are refused instead of read. */
TEST_F(JsonTest, ChildAccessChecksPositionAndKind)
{
    ORXJSONObject *root = parse("{\"o\": {\"k\": 1}, \"a\": [10, 20], \"s\": \"t\"}");
    ASSERT_NE(nullptr, root);
    ORXJSONObject array{}, object{}, text{}, out{};
    ASSERT_EQ(1, ORXJSONObject_getChildByName(root, &array, "a"));
    ASSERT_EQ(1, ORXJSONObject_getChildByName(root, &object, "o"));
    ASSERT_EQ(1, ORXJSONObject_getChildByName(root, &text, "s"));
    EXPECT_EQ(0, ORXJSONObject_getChildAt(&array, &out, 2));
    EXPECT_EQ(nullptr, out.value);
    EXPECT_EQ(0, ORXJSONObject_getChildAt(&array, &out, -1));
    EXPECT_EQ(0, ORXJSONObject_getChildAt(&text, &out, 0));
    // The root has three members, so 2 is the last valid position. The array below is refused even
    // at position 0 because its elements have no names.
    EXPECT_EQ(nullptr, ORXJSONObject_getChildName(root, 3));
    EXPECT_EQ(nullptr, ORXJSONObject_getChildName(root, -1));
    EXPECT_EQ(nullptr, ORXJSONObject_getChildName(&array, 0));

    // One element serves several attempts: a refused call leaves it with the caller, so it can be
    // offered again until the array takes it. After that, builderDelete releases only the handle.
    ORXJSONObject *element = ORXJSONObject_integerNew(7);
    EXPECT_EQ(0, ORXJSONObject_setChildAt(&array, element, 2));
    EXPECT_EQ(0, ORXJSONObject_setChildAt(&object, element, 0)); /* an object is no array */
    EXPECT_EQ(1, ORXJSONObject_setChildAt(&array, element, 1));  /* frees the old 20 */
    EXPECT_EQ(0, ORXJSONObject_setChildAt(&array, &text, 0));    /* still inside the tree */
    ORXJSONObject_builderDelete(element);
    ORXJSONObject *value = ORXJSONObject_stringNew("v");
    // Setting by name replaces an existing member; a name that is not present is refused rather
    // than added.
    EXPECT_EQ(0, ORXJSONObject_setChildByName(&object, value, "missing"));
    EXPECT_EQ(0, ORXJSONObject_setChildByName(&array, value, "k"));
    EXPECT_EQ(1, ORXJSONObject_setChildByName(&object, value, "k"));
    ORXJSONObject_builderDelete(value);
    EXPECT_EQ("{\"a\": [10, 7], \"o\": {\"k\": \"v\"}, \"s\": \"t\"}", python(serialize(root, 2)));
    ORXJSONObject_delete(root);
}

TEST_F(JsonTest, Equality)
{
    // The comparison depends on the order of its arguments: [1] against [1, 2] gives 1, the
    // reverse gives 0. Code that needs equal lengths has to compare both ways, and even then
    // member names are ignored.
    struct Case {
        const char *left;
        const char *right;
        int32_t equal;
    } cases[] = {
        {"{\"a\": 1}", "{\"b\": 1}", 1}, /* names are not compared */
        {"1", "1.0", 0},                 /* kinds differ */
        {"[1]", "[1, 2]", 1},            /* up to the first value's count */
        {"[1, 2]", "[1]", 0},            /* never past the second's children */
        {"\"ab\"", "\"ab\"", 1},
        {"\"ab\"", "\"aB\"", 0},
        {"[[1, [2]], {\"x\": null}]", "[[1, [2]], {\"y\": null}]", 1},
        {"[[1, [2]]]", "[[1, [3]]]", 0},
        {"true", "false", 0},
        {"null", "null", 1},
    };
    for (const Case &c : cases) {
        ORXJSONObject *left = parse(c.left);
        ORXJSONObject *right = parse(c.right);
        ASSERT_NE(nullptr, left);
        ASSERT_NE(nullptr, right);
        EXPECT_EQ(c.equal, ORXJSONObject_equals(left, right)) << c.left << " vs " << c.right;
        ORXJSONObject_delete(left);
        ORXJSONObject_delete(right);
    }
    // NaN is unequal to itself, so passing the same handle twice must still give 0; a shortcut for
    // identical handles would break this.
    ORXJSONObject *nan = ORXJSONObject_doubleNew(NAN);
    EXPECT_EQ(0, ORXJSONObject_equals(nan, nan));
    ORXJSONObject_builderDelete(nan);
}

TEST_F(JsonTest, DeepNestingNeedsNoRecursion)
{
    // With 100000 levels, a parse, comparison, serialization or delete that called itself once per
    // level would risk exhausting the stack. The packed layout returns the input unchanged,
    // whereas the indented one would need roughly 30 GB of spaces at three per level.
    std::string text(100000, '[');
    text += std::string(100000, ']');
    ORXJSONObject *left = parse(text);
    ORXJSONObject *right = parse(text);
    ASSERT_NE(nullptr, left);
    ASSERT_NE(nullptr, right);
    EXPECT_EQ(1, ORXJSONObject_equals(left, right));
    EXPECT_EQ(text, serialize(left, 2));
    ORXJSONObject_delete(left);
    ORXJSONObject_delete(right);
}

TEST_F(JsonTest, TextElementsAreEscaped)
{
    char buffer[64];
    // The last argument asks for a leading comma and a null value is written as the bare word
    // null. The return value counts characters without the terminator: comma, brace, three for the
    // name, colon, four for null, brace, 11 in all.
    EXPECT_EQ(11, ORXJSONObject_addJsonElementToStr(buffer, sizeof(buffer), "a", nullptr, 1));
    EXPECT_STREQ(",{\"a\":null}", buffer);
    int32_t n = ORXJSONObject_addJsonElementToStr(buffer, sizeof(buffer), "k\"ey", "v\\a\nl\x01ue", 0);
    ASSERT_GT(n, 0);
    EXPECT_STREQ("{\"k\\\"ey\":\"v\\\\a\\nl\\u0001ue\"}", buffer);
    EXPECT_EQ("{\"k\\\"ey\": \"v\\\\a\\nl\\u0001ue\"}", python(buffer));
    // Five bytes hold four characters and the terminator, so the text stops after the b and the
    // call reports -1.
    EXPECT_EQ(-1, ORXJSONObject_addJsonElementToStr(buffer, 5, "abc", "def", 0));
    EXPECT_STREQ("{\"ab", buffer);                                             /* cut to fit, terminated */
    EXPECT_EQ(10, ORXJSONObject_addJsonElementToStr(nullptr, 0, "a", "b", 1)); /* only counted */
    // Two bytes are just enough for the bracket and its terminator; the close below gets one byte
    // and must fail.
    EXPECT_EQ(1, ORXJSONObject_openJsonList(buffer, 2));
    EXPECT_STREQ("[", buffer);
    EXPECT_EQ(-1, ORXJSONObject_closeJsonList(buffer, 1));
}

// Builds an object holding the integer a and the array b. The pushed values belong to the tree, so
// deleting their handles leaves them in place. The caller owns the returned object and releases it
// with ORXJSONObject_builderDelete.
ORXJSONObject *buildSample()
{
    ORXJSONObject *object = ORXJSONObject_objectNew(0);
    ORXJSONObject *one = ORXJSONObject_integerNew(1);
    ORXJSONObject *array = ORXJSONObject_arrayNew(2);
    ORXJSONObject *a1 = ORXJSONObject_integerNew(1);
    ORXJSONObject *a2 = ORXJSONObject_integerNew(2);
    EXPECT_EQ(1, ORXJSONObject_objectPush(object, one, "a"));
    EXPECT_EQ(1, ORXJSONObject_arrayPush(array, a1));
    EXPECT_EQ(1, ORXJSONObject_arrayPush(array, a2));
    EXPECT_EQ(1, ORXJSONObject_objectPush(object, array, "b"));
    for (ORXJSONObject *h : {one, array, a1, a2}) ORXJSONObject_builderDelete(h);
    return object;
}

TEST_F(JsonTest, ThreeLayouts)
{
    ORXJSONObject *object = buildSample();
    EXPECT_EQ("{ \"a\": 1, \"b\": [ 1, 2 ] }", serialize(object, 1));
    // The calls without options must give the same text as mode 1.
    size_t size = ORXJSONObject_measure(object);
    std::string buffer(size, '\0');
    ORXJSONObject_serialize(object, buffer.data());
    EXPECT_STREQ("{ \"a\": 1, \"b\": [ 1, 2 ] }", buffer.c_str());
    EXPECT_EQ("{\"a\":1,\"b\":[1,2]}", serialize(object, 2));
    EXPECT_EQ("{\n   \"a\": 1,\n   \"b\": [\n      1,\n      2\n   ]\n}", serialize(object, 0));
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_EQ("{\"a\": 1, \"b\": [1, 2]}", python(serialize(object, mode))) << mode;
    }
    ORXJSONObject_builderDelete(object);

    for (int mode = 0; mode < 3; ++mode) {
        // Room reserved for four members must not show in the output, and an empty container gets
        // no inner space or line break in any mode.
        ORXJSONObject *emptyObject = ORXJSONObject_objectNew(4);
        ORXJSONObject *emptyArray = ORXJSONObject_arrayNew(0);
        EXPECT_EQ("{}", serialize(emptyObject, mode));
        EXPECT_EQ("[]", serialize(emptyArray, mode));
        ORXJSONObject_builderDelete(emptyObject);
        ORXJSONObject_builderDelete(emptyArray);
    }
}

TEST_F(JsonTest, MeasureIsTheDocumentedBound)
{
    ORXJSONObject *object = ORXJSONObject_objectNew(1);
    ORXJSONObject *one = ORXJSONObject_integerNew(1);
    ASSERT_EQ(1, ORXJSONObject_objectPush(object, one, "a"));
    // The single-line text { "a": 1 } has 10 characters, and the terminator makes 11.
    EXPECT_EQ(11u, ORXJSONObject_measure(object));
    ORXJSONSerializeOptions multi{0, 3};
    // For the multi-line layout the measure is an upper bound, not the exact size: 20 bytes are
    // asked for and 14 used. Use it to allocate, not to learn the text length.
    EXPECT_EQ(20u, ORXJSONObject_measureWithOptions(object, &multi));
    EXPECT_EQ(13u, serialize(object, 0).size()); /* 14 bytes with the NUL */
    ORXJSONObject_builderDelete(one);
    ORXJSONObject_builderDelete(object);
}

TEST_F(JsonTest, NumbersAndStrings)
{
    // Doubles keep six significant digits, so 1234567 is rounded. A result with neither point nor
    // exponent gets ".0", so that 2 reads back as a double and not an integer. Infinity and NaN
    // have no JSON form and become null.
    struct Case {
        double value;
        const char *text;
    } doubles[] = {{2, "2.0"},   {1234567.0, "1.23457e+06"}, {0.5, "0.5"}, {1e20, "1e+20"},
                   {-3, "-3.0"}, {INFINITY, "null"},         {NAN, "null"}};
    for (const Case &c : doubles) {
        ORXJSONObject *value = ORXJSONObject_doubleNew(c.value);
        EXPECT_EQ(c.text, serialize(value, 1));
        ORXJSONObject_builderDelete(value);
    }
    // The magnitude of INT64_MIN is one more than INT64_MAX, so a writer that negated the number
    // before printing its digits would overflow.
    ORXJSONObject *integer = ORXJSONObject_integerNew(INT64_MIN);
    EXPECT_EQ("-9223372036854775808", serialize(integer, 1));
    ORXJSONObject_builderDelete(integer);

    ORXJSONObject *text = ORXJSONObject_stringNew("q\"b\\n\n\t\x1f/\xc3\xa9");
    std::string out = serialize(text, 1);
    EXPECT_EQ("\"q\\\"b\\\\n\\n\\t\\u001f/\xc3\xa9\"", out);
    EXPECT_EQ("\"q\\\"b\\\\n\\n\\t\\u001f/\\u00e9\"", python(out));
    ORXJSONObject_builderDelete(text);
}

TEST_F(JsonTest, ReservedRoomAndGrowth)
{
    // Room is reserved for three elements and four are pushed, so the last push has to enlarge the
    // array and keep the earlier elements.
    ORXJSONObject *array = ORXJSONObject_arrayNew(3);
    for (int i = 0; i < 4; ++i) {
        ORXJSONObject *element = ORXJSONObject_integerNew(i);
        ASSERT_EQ(1, ORXJSONObject_arrayPush(array, element));
        ORXJSONObject_builderDelete(element);
    }
    EXPECT_EQ(4, ORXJSONObject_getChildCount(array));
    EXPECT_EQ("[0,1,2,3]", serialize(array, 2));
    EXPECT_EQ(0, ORXJSONObject_arrayPush(array, array)); /* no cycles */
    ORXJSONObject_builderDelete(array);

    ORXJSONObject *target = ORXJSONObject_objectNew(5);
    ORXJSONObject *first = ORXJSONObject_booleanNew(1);
    ASSERT_EQ(1, ORXJSONObject_objectPush(target, first, "first"));
    ORXJSONObject_builderDelete(first);
    ORXJSONObject *source = ORXJSONObject_objectNew(0);
    ORXJSONObject *x = ORXJSONObject_nullNew();
    ORXJSONObject *y = ORXJSONObject_stringNew("y");
    ASSERT_EQ(1, ORXJSONObject_objectPush(source, x, "x"));
    ASSERT_EQ(1, ORXJSONObject_objectPush(source, y, "y"));
    ORXJSONObject_builderDelete(x);
    ORXJSONObject_builderDelete(y);
    // A successful merge returns the target and takes over the source, handle included, so source
    // must not be deleted afterwards.
    ASSERT_EQ(target, ORXJSONObject_objectMerge(target, source));
    // Reads the builder's bookkeeping directly behind the json_value. The cast hides this
    // dependence from the compiler, so a change to that layout would break the test only at run
    // time.
    struct ORXJSONBuilderState *state =
        reinterpret_cast<struct ORXJSONBuilderState *>(reinterpret_cast<char *>(target->value) + sizeof(json_value));
    // Five places were reserved; the push used one and the merge two, which leaves 5 - 1 - 2 = 2.
    EXPECT_EQ(2u, state->reservedLength);
    EXPECT_EQ("{\"first\":true,\"x\":null,\"y\":\"y\"}", serialize(target, 2));
    ORXJSONObject_builderDelete(target);
}

/* A parsed tree extended with built values, merged and serialized; the
 * sanitizer run checks that every name and value is released once. */
TEST_F(JsonTest, ParsedTreesTakeBuiltValues)
{
    ORXJSONObject *root = parse("{\"name\": \"n\", \"list\": [1], \"nested\": {\"k\": [true]}}");
    ASSERT_NE(nullptr, root);
    ORXJSONObject *extra = ORXJSONObject_arrayNew(0);
    ORXJSONObject *item = ORXJSONObject_stringNew("tab\there");
    ASSERT_EQ(1, ORXJSONObject_arrayPush(extra, item));
    ASSERT_EQ(1, ORXJSONObject_objectPush(root, extra, "extra \"quoted\""));
    ORXJSONObject list{};
    ASSERT_EQ(1, ORXJSONObject_getChildByName(root, &list, "list"));
    ORXJSONObject *two = ORXJSONObject_doubleNew(2);
    // The push goes through a stack handle, yet it extends the parsed array inside root, so the
    // new element appears in the serialized tree.
    ASSERT_EQ(1, ORXJSONObject_arrayPush(&list, two));
    ORXJSONObject *other = parse("{\"m\": {\"deep\": [\"x\", {}]}}");
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(root, ORXJSONObject_objectMerge(root, other));
    // Members appear in python's sorted order, not in the order they were added. The 2.0 shows
    // that the pushed double kept its kind through writing and reading.
    const char *expected = "{\"extra \\\"quoted\\\"\": [\"tab\\there\"], \"list\": [1, 2.0], \"m\": {\"deep\": "
                           "[\"x\", {}]}, \"name\": \"n\", \"nested\": {\"k\": [true]}}";
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_EQ(expected, python(serialize(root, mode, 2))) << mode;
    }
    // These values now belong to root, so only the handles go here; root stays complete until its
    // own delete.
    for (ORXJSONObject *h : {extra, item, two}) ORXJSONObject_builderDelete(h);
    ORXJSONObject_delete(root); /* names the builder copied are freed too */
}

} /* namespace */
