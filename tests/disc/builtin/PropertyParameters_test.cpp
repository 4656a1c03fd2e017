/* Tests of the property list value: golden bytes in both byte orders, the
 * propagate filter, the count and string limits of the reader, duplicates,
 * and the element size used by the size computations. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/builtin/BuiltinTestSupport.h"
#include "disc/builtin/PropertyParameters.h"
#include "support/LogFixture.h"

using namespace disctest;

namespace {

// Checks the property list value, which travels as a count followed by name and value strings,
// against bytes that wire builds by hand. Entry owns the strings and List lays a policy over them
// without copying, so the entries must stay unchanged while a List is in use. The readers place
// their items in one buffer taken from a pool, and the test returns that buffer through the items
// pointer. Entries beyond a limit are dropped with success, while a second read into a filled
// value fails.
struct Entry {
    std::string name;
    std::string value;
    bool propagate;
};

/* A list over the strings of entries (kept alive by the caller). */
struct List {
    std::vector<PRESProperty> items;
    PRESPropertyQosPolicy policy{};
    explicit List(std::vector<Entry> &entries)
    {
        // The items borrow the character buffers of the entries: adding to the vector or changing
        // a string afterwards could leave these pointers dangling.
        for (Entry &e : entries) items.push_back({e.name.data(), e.value.data(), e.propagate ? 1 : 0});
        policy.value.maximum = policy.value.length = (uint32_t)items.size();
        policy.value.items = items.data();
    }
};

Bytes wire(const std::vector<std::pair<std::string, std::string>> &entries, bool le)
{
    Bytes b;
    append32(b, (uint32_t)entries.size(), le);
    for (const auto &[n, v] : entries) {
        appendString(b, n, le);
        appendString(b, v, le);
    }
    return b;
}

class PropertyParameters : public logtest::LogFixture {};

TEST_F(PropertyParameters, WritesPropagatedEntriesAndReadsThemBack)
{
    std::vector<Entry> entries = {
        {"dds.sys_info.hostname", "host-a", true}, {"local.only", "x", false}, {"app.id", "", false}};
    List list(entries);
    DISCPropertyBudget budget{1024};
    for (bool le : {true, false}) {
        StreamOver out(256, le, 0);
        ASSERT_EQ(DISCBuiltin_serializePropertyQosPolicyI(&budget, &list.policy, &out.stream, 0, 0, 1, nullptr), 1);
        const Bytes want = wire({{"dds.sys_info.hostname", "host-a"}}, le);
        EXPECT_EQ(out.written(), want);
        // The element size leaves out the 4-byte count, hence the total minus 4. An entry that is
        // not propagated must count as 0, or the size would disagree with what the writer sends.
        EXPECT_EQ(DISCBuiltin_getPropertySerializedSize(nullptr, 0, 0, 4, &list.items[0]), want.size() - 4);
        EXPECT_EQ(DISCBuiltin_getPropertySerializedSize(nullptr, 0, 0, 4, &list.items[1]), 0u);

        /* Data tags: every entry. */
        PRESDataTagQosPolicy tags{list.policy.value};
        StreamOver all(256, le, 0);
        ASSERT_EQ(DISCBuiltin_serializeDataTagQosPolicy(&budget, &tags, &all.stream, 0, 0, 1, nullptr), 1);
        const Bytes wantAll = wire({{"dds.sys_info.hostname", "host-a"}, {"local.only", "x"}, {"app.id", ""}}, le);
        EXPECT_EQ(all.written(), wantAll);

        // The wire carries no propagate flag, so the reader sets it from this argument: 1 marks
        // the entries as propagated, 0 reads the same bytes as data tags with the flag off.
        for (int32_t isProperty : {1, 0}) {
            Pool pool(1024);
            StreamOver in(wantAll, le);
            PRESSequenceProperty v{};
            ASSERT_EQ(DISCBuiltin_deserializePropertyQosPolicyI(&in.stream, &v, pool, 8, 256, isProperty, "T"), 1);
            ASSERT_EQ(v.length, 3u);
            EXPECT_STREQ(v.items[0].name, "dds.sys_info.hostname");
            EXPECT_STREQ(v.items[1].value, "x");
            EXPECT_STREQ(v.items[2].value, "");
            EXPECT_EQ(v.items[2].propagate, isProperty);
            EXPECT_LE(v.stringUsed, v.stringCapacity);
            VRAKFastBufferPool_returnBuffer(pool, v.items);
        }
    }
    /* A budget the strings do not fit in fails the writer. */
    DISCPropertyBudget tight{20};
    StreamOver out(256, true, 0);
    // The name dds.sys_info.hostname alone takes 21 characters and its NUL, 22 bytes, which is
    // already over the budget of 20.
    EXPECT_EQ(DISCBuiltin_serializePropertyQosPolicyI(&tight, &list.policy, &out.stream, 0, 0, 1, nullptr), 0);
}

TEST_F(PropertyParameters, ReaderKeepsWhatFitsItsLimits)
{
    const Bytes five = wire({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}, true);
    struct Case {
        const char *name;
        uint32_t maxCount;
        uint32_t stringCapacity;
        uint32_t kept;
    } cases[] = {
        {"count limit", 3, 64, 3},
        {"string capacity at the third entry", 8, 9, 2}, /* a 1 b 2 = 8 bytes; "c" needs 2 more than 1 */
        {"exact string capacity", 8, 20, 5},
    };
    // All three cases succeed, as entries past a limit are dropped and not refused. An entry here
    // takes 4 bytes of string space, two one-letter strings with their NULs, so five entries fill
    // a capacity of 20 exactly.
    for (const Case &c : cases) {
        Pool pool(1024);
        StreamOver in(five, true);
        PRESSequenceProperty v{};
        ASSERT_EQ(
            DISCBuiltin_deserializePropertyQosPolicyI(&in.stream, &v, pool, c.maxCount, c.stringCapacity, 1, nullptr),
            1)
            << c.name;
        EXPECT_EQ(v.length, c.kept) << c.name;
        // The values are the digits 1 to 5 in order, so the last entry kept must hold the number
        // of entries kept.
        EXPECT_STREQ(v.items[v.length - 1].value, std::to_string(c.kept).c_str()) << c.name;
        VRAKFastBufferPool_returnBuffer(pool, v.items);
        EXPECT_EQ(pool.inUse(), 0);
    }
}

TEST_F(PropertyParameters, DuplicatesMissingPoolsAndBadLayoutsLeaveNoBufferTaken)
{
    const Bytes one = wire({{"a", "1"}}, true);
    // The pool has a single buffer, so once v holds it the later reads find the pool exhausted.
    Pool pool(256, 1);
    PRESSequenceProperty v{};
    StreamOver first(one, true);
    ASSERT_EQ(DISCBuiltin_deserializePropertyQosPolicyI(&first.stream, &v, pool, 4, 64, 1, "T"), 1);
    StreamOver second(one, true);
    PRESProperty *items = v.items;
    // The value already holds items, so a second read is refused. It must leave the first buffer
    // and its length alone, or that buffer could no longer be returned.
    EXPECT_EQ(DISCBuiltin_deserializePropertyQosPolicyI(&second.stream, &v, pool, 4, 64, 1, "T"), 0);
    EXPECT_EQ(v.items, items);
    EXPECT_EQ(v.length, 1u);

    /* Pool exhausted, or no pool: accepted with an empty list. */
    PRESSequenceProperty w{};
    StreamOver third(one, true);
    EXPECT_EQ(DISCBuiltin_deserializePropertyQosPolicyI(&third.stream, &w, pool, 4, 64, 0, ""), 1);
    EXPECT_EQ(w.length, 0u);
    StreamOver fourth(one, true);
    EXPECT_EQ(DISCBuiltin_deserializePropertyQosPolicyI(&fourth.stream, &w, nullptr, 4, 64, 1, ""), 1);
    EXPECT_EQ(w.items, nullptr);
    // Given back here so that the count at the end shows only what the failing reads below may
    // have kept.
    VRAKFastBufferPool_returnBuffer(pool, items);

    /* A layout larger than the pool's buffers, or a count that cannot be read. */
    StreamOver fifth(one, true);
    // w still holds no items, so this failure cannot come from the rule against a second read.
    EXPECT_EQ(DISCBuiltin_deserializePropertyQosPolicyI(&fifth.stream, &w, pool, 0x10000000u, 64, 1, ""), 0);
    StreamOver cut(Bytes{1, 0}, true);
    // Two bytes are present where the count needs four.
    EXPECT_EQ(DISCBuiltin_deserializePropertyQosPolicyI(&cut.stream, &w, pool, 4, 64, 1, ""), 0);
    EXPECT_EQ(pool.inUse(), 0);
}

} // namespace
