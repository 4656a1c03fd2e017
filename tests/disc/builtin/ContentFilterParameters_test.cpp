/* Tests of the content filter property value: golden bytes in both byte
 * orders, the writer's budget, and the reader's refusals with the pool
 * buffer given back. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/builtin/BuiltinTestSupport.h"
#include "disc/builtin/ContentFilterParameters.h"
#include "support/LogFixture.h"

using namespace disctest;

namespace {

// Compares the content filter writer and reader with bytes built independently here. This builder
// lays out the names, a padded 32-bit parameter count and the parameters, while Filter below holds
// the same strings as one packed block with pointers into it. The writer must turn the block into
// the wire bytes, and the reader must turn those back into an identical block in a pool buffer. A
// buffer obtained by a successful read belongs to the test, which returns it to its pool; a
// refused read must leave none in use.
Bytes wire(const std::vector<std::string> &names, const std::vector<std::string> &parameters, bool le)
{
    Bytes b;
    for (const std::string &n : names) appendString(b, n, le);
    pad4(b);
    append32(b, (uint32_t)parameters.size(), le);
    for (const std::string &p : parameters) appendString(b, p, le);
    return b;
}

/* A filter over one block of strings, as a received one holds them. */
struct Filter {
    // The pointers in the property refer to this string, so the Filter must outlive each use of
    // the property and its block must not be changed after construction.
    std::string block;
    PRESContentFilterProperty property{};
    Filter(const std::vector<std::string> &names, const std::vector<std::string> &parameters)
    {
        // Offsets are collected first because appending can move the string's storage; the
        // pointers are taken once the block is complete.
        std::vector<size_t> at;
        for (const std::string &n : names) {
            at.push_back(block.size());
            block += n;
            block.push_back('\0');
        }
        const size_t parametersAt = block.size();
        for (const std::string &p : parameters) {
            block += p;
            block.push_back('\0');
        }
        char *base = block.data();
        // The four names are taken by position, so the constructor needs at least four of them.
        property.contentFilterName = base + at[0];
        property.relatedTopicName = base + at[1];
        property.filterName = base + at[2];
        property.filterExpression = base + at[3];
        property.parameters = (uint8_t *)base + parametersAt;
        property.parameterCount = (int32_t)parameters.size();
        property.length = (uint32_t)block.size();
    }
};

// Packed with their NULs these take 4 + 6 + 7 + 18 = 35 bytes, and the two parameters add 2 + 4,
// so the block is 41 bytes long. The wire form is larger because of its length words and padding.
const std::vector<std::string> kNames = {"cft", "Topic", "DDSSQL", "x > %0 AND y = %1"};
const std::vector<std::string> kParameters = {"5", "'a'"};

class ContentFilter : public logtest::LogFixture {};

TEST_F(ContentFilter, WritesGoldenBytesAndReadsThemBack)
{
    Filter f(kNames, kParameters);
    // The limit is well above what these strings need, so the budget plays no part in this test.
    DISCContentFilterLimit limit{256};
    for (bool le : {true, false}) {
        const Bytes want = wire(kNames, kParameters, le);
        StreamOver out(512, le, 0);
        ASSERT_EQ(DISCBuiltin_serializeContentFilterProperty(&limit, &f.property, &out.stream, 0, 0, 1, nullptr), 1);
        EXPECT_EQ(out.written(), want);

        Pool pool(256);
        StreamOver in(want, le);
        PRESContentFilterProperty got{};
        ASSERT_EQ(DISCBuiltin_deserializeContentFilterProperty(pool, &got, &in.stream), 1);
        EXPECT_EQ(in.offset(), want.size());
        EXPECT_STREQ(got.contentFilterName, "cft");
        EXPECT_STREQ(got.relatedTopicName, "Topic");
        EXPECT_STREQ(got.filterName, "DDSSQL");
        EXPECT_STREQ(got.filterExpression, "x > %0 AND y = %1");
        EXPECT_EQ(got.parameterCount, 2);
        // The maximum is the size of the pool's buffers, whereas the length counts the 41 bytes in
        // use.
        EXPECT_EQ(got.maximum, 256);
        EXPECT_EQ(got.length, (uint32_t)f.block.size());
        EXPECT_EQ(std::memcmp(got.buffer, f.block.data(), f.block.size()), 0) << "one contiguous block";

        /* A second occurrence is refused and the first buffer kept. */
        StreamOver twice(want, le);
        // The property still holds the first buffer here. Keeping the pointer shows that the
        // refusal neither replaces it nor takes a second one from the pool.
        uint8_t *buffer = got.buffer;
        EXPECT_EQ(DISCBuiltin_deserializeContentFilterProperty(pool, &got, &twice.stream), 0);
        EXPECT_EQ(got.buffer, buffer);
        EXPECT_EQ(pool.inUse(), 1);
        VRAKFastBufferPool_returnBuffer(pool, got.buffer);
    }
}

TEST_F(ContentFilter, WriterKeepsToItsBudget)
{
    /* The value is 76 bytes; the budget is the limit plus 67 and must keep
     * 3 bytes free at the end. */
    Filter f(kNames, kParameters);
    // With 76 bytes the smallest sufficient limit is 76 - 67 + 3 = 12: the budget is 79 and 3
    // bytes stay free. A limit of 11 gives 78 and is refused.
    const size_t size = wire(kNames, kParameters, true).size();
    struct Case {
        int32_t limit;
        int32_t expected;
    } cases[] = {
        {(int32_t)size - 67 + 3, 1},
        {(int32_t)size - 67 + 2, 0},
        {0, 0},
        {-100, 0},
    };
    for (const Case &c : cases) {
        DISCContentFilterLimit limit{c.limit};
        StreamOver out(512, true, 0);
        EXPECT_EQ(DISCBuiltin_serializeContentFilterProperty(&limit, &f.property, &out.stream, 0, 0, 1, nullptr),
                  c.expected)
            << c.limit;
    }
    /* No filter: five empty strings whatever the budget. */
    PRESContentFilterProperty none{};
    DISCContentFilterLimit limit{0};
    StreamOver out(64, false, 0);
    ASSERT_EQ(DISCBuiltin_serializeContentFilterProperty(&limit, &none, &out.stream, 0, 0, 1, nullptr), 1);
    // In this form a fifth empty string, with a length word of 1, stands where a full value has
    // its parameter count.
    Bytes five;
    for (int i = 0; i < 5; ++i) appendString(five, "", false);
    EXPECT_EQ(out.written(), five);
}

TEST_F(ContentFilter, ReaderRefusesMalformedValuesAndGivesTheBufferBack)
{
    // The length word still says 3, so the parameter's announced length and its first NUL
    // disagree.
    Bytes innerNul = wire({"cft", "Topic", "DDSSQL", "x"}, {"ab"}, true);
    innerNul[innerNul.size() - 3] = '\0'; /* "ab" becomes "\0b" */
    // With no parameters the count is the last word of the value; four 0xFF bytes make it -1.
    Bytes negative = wire(kNames, {}, true);
    for (int i = 0; i < 4; ++i) negative[negative.size() - 4 + i] = 0xFF;
    Bytes overCount = wire(kNames, kParameters, true);
    // The value is 76 bytes and the count starts at offset 56, after the padded expression.
    // Little-endian order puts its low byte first, so one byte turns 2 into 3.
    overCount[overCount.size() - 20] = 3; /* the count word, 3 parameters announced */
    /* Parameters sent as a bare length word of 0: each is read as "" and
     * takes one byte of the buffer, so the buffer fills up with them. */
    Bytes emptyWords = wire({"cft", "Topic", "DDSSQL", "x"}, {}, true);
    // The names take 19 of the 64 buffer bytes, which leaves room for 45 one-byte parameters out
    // of the 200. The count fits the low byte of its word.
    emptyWords[emptyWords.size() - 4] = 200;
    emptyWords.resize(emptyWords.size() + 4 * 200, 0);
    struct Case {
        const char *name;
        Bytes bytes;
        int32_t poolSize;
    } cases[] = {
        {"empty topic name", wire({"", "Topic", "DDSSQL", "x"}, {}, true), 256},
        {"empty related topic name", wire({"cft", "", "DDSSQL", "x"}, {}, true), 256},
        {"empty class name", wire({"cft", "Topic", "", "x"}, {}, true), 256},
        {"strings beyond the buffer", wire(kNames, kParameters, true), 24},
        {"parameter with an inner NUL", innerNul, 256},
        {"negative count", negative, 256},
        {"more parameters announced than sent", overCount, 256},
        {"empty parameters beyond the buffer", emptyWords, 64},
        {"cut short", Bytes{4, 0, 0, 0, 'c', 'f'}, 256},
    };
    // Each case gets its own pool, so the buffer count at the end reflects that case alone. The
    // 24-byte pool fails at the expression: the first three names use 17 bytes and it needs 18
    // more.
    for (Case &c : cases) {
        Pool pool(c.poolSize);
        StreamOver in(c.bytes, true);
        PRESContentFilterProperty got{};
        EXPECT_EQ(DISCBuiltin_deserializeContentFilterProperty(pool, &got, &in.stream), 0) << c.name;
        EXPECT_EQ(got.buffer, nullptr) << c.name;
        EXPECT_EQ(got.maximum, 0) << c.name;
        EXPECT_EQ(pool.inUse(), 0) << c.name;
    }
    PRESContentFilterProperty got{};
    StreamOver in(wire(kNames, {}, true), true);
    EXPECT_EQ(DISCBuiltin_deserializeContentFilterProperty(nullptr, &got, &in.stream), 0) << "no pool";
    /* An empty expression and no parameters are fine. */
    Pool pool(256);
    StreamOver ok(wire({"cft", "Topic", "DDSSQL", ""}, {}, false), false);
    // The property is the one from the refused call without a pool. Success here also shows that
    // the refusal left it empty, since a property that already holds a buffer is refused.
    EXPECT_EQ(DISCBuiltin_deserializeContentFilterProperty(pool, &got, &ok.stream), 1);
    EXPECT_STREQ(got.filterExpression, "");
    VRAKFastBufferPool_returnBuffer(pool, got.buffer);
}

} // namespace
