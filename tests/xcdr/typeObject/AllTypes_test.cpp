/* Every type of the XTypes type-description model,
 * one table row each from the member lists: its TypeCode is complete and
 * named after the type, its sample access information gives the record's
 * size, and its records go through every initialize form, copy,
 * finalize_optional_members and finalize without leaking (run under ASan),
 * and, with every optional member present, through the interpreter and
 * back to the same bytes in both XCDR versions. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "xcdr/typeObject/GeneratedTypes_impl.h"
#include "xcdr/typeObject/TypeObjectTestSupport.h"

namespace {

using namespace xtypestest;

// Runs one set of checks over many generated record types through a table of type-erased function
// pointers. ROW turns a type name into a TypeRow, rows() holds the table, and the parameterized
// fixture hands one row to each test case. The tests know a record only as a size and a void
// pointer, so they keep records in Storage, which supplies zeroed memory but never finalizes what
// lies in it. Each test therefore has to finalize its own records.
struct TypeRow {
    const char *cName;
    size_t size;
    ORXCdrTypeCode *(*getTypeCode)();
    ORXXCdrSampleAccessInfo *(*getSampleAccessInfo)();
    ORXXCdrTypePluginInfo *(*getTypePluginInfo)();
    int32_t (*initialize)(void *);
    int32_t (*initializeEx)(void *, int32_t, int32_t);
    int32_t (*initializeWithParams)(void *, const TypeAllocationParams *);
    void (*finalize)(void *);
    int32_t (*finalizeWithReturn)(void *);
    void (*finalizeEx)(void *, int32_t);
    void (*finalizeWithParams)(void *, const TypeDeallocationParams *);
    void (*finalizeOptionalMembers)(void *, int32_t);
    int32_t (*copy)(void *, const void *);
};

// The lambdas capture nothing, so they convert to plain function pointers; the casts inside them
// let functions taking T * share one void * signature. T is both stringized and pasted into
// function names, so it must be the bare C type name. The trailing comma lets consecutive
// expansions form one initializer list.
#define ROW(T)                                                                                                         \
    TypeRow{#T,                                                                                                        \
            sizeof(T),                                                                                                 \
            T##_get_typecode,                                                                                          \
            T##_get_sample_access_info,                                                                                \
            T##_get_type_plugin_info,                                                                                  \
            [](void *x) { return T##_initialize((T *)x); },                                                            \
            [](void *x, int32_t a, int32_t m) { return T##_initialize_ex((T *)x, a, m); },                             \
            [](void *x, const TypeAllocationParams *p) { return T##_initialize_w_params((T *)x, p); },                 \
            [](void *x) { T##_finalize((T *)x); },                                                                     \
            [](void *x) { return T##_finalize_w_return((T *)x); },                                                     \
            [](void *x, int32_t d) { T##_finalize_ex((T *)x, d); },                                                    \
            [](void *x, const TypeDeallocationParams *p) { T##_finalize_w_params((T *)x, p); },                        \
            [](void *x, int32_t d) { T##_finalize_optional_members((T *)x, d); },                                      \
            [](void *d, const void *s) { return T##_copy((T *)d, (const T *)s); }},

const std::vector<TypeRow> &rows()
{
    // Built on the first call, so the table is complete whenever the suite instantiation asks for
    // it, whatever the order of static initialization.
    static const std::vector<TypeRow> all = {ORX_XTYPES_ALL_TYPES(ROW)};
    return all;
}

// GoogleTest finds this by argument-dependent lookup and prints the type's name for a failing case
// instead of the raw bytes of the row.
void PrintTo(const TypeRow &r, std::ostream *os) { *os << r.cName; }

/* Zeroed storage of a record. */
struct Storage {
    // Rounds up to whole 8-byte words and never yields an empty vector: size 20 gives 3 words (24
    // bytes), size 16 also gives 3, and size 0 gives 1.
    explicit Storage(size_t size) : words(size / 8 + 1, 0) {}
    void *get() { return words.data(); }
    std::vector<uint64_t> words;
};

class AllTypes : public logtest::LogFixture, public ::testing::WithParamInterface<TypeRow> {};

TEST_P(AllTypes, TypeCodeIsNamedAndComplete)
{
    const TypeRow &r = GetParam();
    ORXCdrTypeCode *tc = r.getTypeCode();
    ASSERT_NE(tc, nullptr);
    // A second call must hand back the same object, not an equal copy.
    EXPECT_EQ(tc, r.getTypeCode());
    // Swaps the C prefix for the scoped one: DDS_XTypes_NameHash would become
    // DDS::XTypes::NameHash. A type without that 11-character prefix would be cut in the wrong
    // place.
    EXPECT_EQ(nameOf(tc), "DDS::XTypes::" + std::string(r.cName + strlen("DDS_XTypes_")));
    EXPECT_EQ(tc->sampleAccessInfo, r.getSampleAccessInfo());
    EXPECT_EQ(r.getSampleAccessInfo()->typeSizes[0], r.size);
    EXPECT_EQ(tc->typePluginInfo, r.getTypePluginInfo());
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        // Stops the test here, because the type is dereferenced just below.
        ASSERT_NE(tc->members[i].type, nullptr) << tc->members[i].name;
        const ORXCdrTypeCode *t = tc->members[i].type;
        if (ORXXCdrTypeCode_kindOf(t) == ORX_CDR_TK_SEQUENCE) {
            ASSERT_NE(t->contentType, nullptr) << tc->members[i].name;
            // Compared by address: sequence members share a single access info object.
            EXPECT_EQ(t->sampleAccessInfo, &ORXXCdr_g_sai_seq) << tc->members[i].name;
        }
    }
}

TEST_P(AllTypes, RecordsGoThroughEveryFormWithoutLeaking)
{
    const TypeRow &r = GetParam();
    Storage a(r.size), b(r.size), c(r.size);
    ASSERT_TRUE(r.initialize(a.get()));
    ASSERT_TRUE(r.initializeEx(b.get(), 1, 1));
    const TypeAllocationParams all = {1, 1, 1};
    ASSERT_TRUE(r.initializeWithParams(c.get(), &all));
    // a was initialized without asking for optional members while c has them all, so this copy has
    // to create them in the destination.
    ASSERT_TRUE(r.copy(a.get(), c.get())) << "every optional member present";
    ASSERT_TRUE(r.copy(b.get(), a.get()));
    /* Initialized again without allocating: the storage is kept and reset. */
    const TypeAllocationParams reuse = {0, 1, 0};
    ASSERT_TRUE(r.initializeWithParams(c.get(), &reuse));
    r.finalizeOptionalMembers(a.get(), 1);
    // The reverse case: b still holds optional members from the copy before, and the source no
    // longer has them.
    ASSERT_TRUE(r.copy(b.get(), a.get())) << "optional members absent again";
    const TypeDeallocationParams keep = {0, 0};
    r.finalizeWithParams(c.get(), &keep);
    r.finalizeOptionalMembers(c.get(), 1);
    // c has already been through this call once, so finalizing must leave the record in a state
    // that can be finalized again.
    r.finalizeWithParams(c.get(), &keep);
    r.finalizeEx(a.get(), 1);
    r.finalize(b.get());
    EXPECT_EQ(r.finalizeWithReturn(c.get()), 1);
    // Second finalize of a; a pointer left dangling by finalizeEx would be freed twice here.
    r.finalize(a.get());
    // Null counts as success for finalize, whereas initialize and copy report 0 for a null record
    // and initialize also does for null parameters.
    EXPECT_EQ(r.finalizeWithReturn(nullptr), 1);
    EXPECT_EQ(r.initialize(nullptr), 0);
    EXPECT_EQ(r.initializeWithParams(a.get(), nullptr), 0);
    EXPECT_EQ(r.copy(nullptr, b.get()), 0);
    r.finalizeWithParams(a.get(), nullptr);

    /* A zero-filled record may be finalized. */
    Storage z(r.size);
    r.finalize(z.get());
    r.finalizeOptionalMembers(z.get(), 1);
}

/* With every optional member present (and the strings empty), a record
 * writes, reads back and writes the same bytes. */
TEST_P(AllTypes, FullRecordsRoundTripThroughTheInterpreter)
{
    const TypeRow &r = GetParam();
    Programs programs(r.getTypeCode());
    ASSERT_NE(programs.get(), nullptr);
    Storage x(r.size);
    const TypeAllocationParams all = {1, 1, 1};
    ASSERT_TRUE(r.initializeWithParams(x.get(), &all));
    // Encapsulation identifiers: plain CDR little and big endian, then CDR2 little and big endian.
    for (uint16_t id : {(uint16_t)0x0001, (uint16_t)0x0000, (uint16_t)0x0007, (uint16_t)0x0006}) {
        SCOPED_TRACE(id);
        const std::vector<uint8_t> bytes = programs.serialize(x.get(), id);
        ASSERT_GE(bytes.size(), 4u);
        Storage y(r.size);
        // A plain initialize, unlike the one for x, so that reading has to bring the optional
        // members into being.
        ASSERT_TRUE(r.initialize(y.get()));
        ASSERT_TRUE(programs.deserialize(bytes, y.get()));
        // Compares serialized bytes, since the records hold pointers that differ between x and y;
        // hex makes a mismatch readable.
        EXPECT_EQ(hex(programs.serialize(y.get(), id)), hex(bytes));
        // Skipping must consume exactly what was written, the 4-byte encapsulation header
        // included.
        EXPECT_EQ(programs.skip(bytes), (long)bytes.size());
        r.finalize(y.get());
    }
    r.finalize(x.get());
}

INSTANTIATE_TEST_SUITE_P(Model, AllTypes, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<TypeRow> &caseInfo) {
                             // The suffix becomes part of the test name, so it has to be unique
                             // within the table.
                             return std::string(caseInfo.param.cName + strlen("DDS_XTypes_"));
                         });

// The groups add up to 125. Adding or dropping a type in the list fails here until the number of
// its group is changed with it.
TEST(AllTypesCount, TheModelHasItsTypes)
{
    /* 17 identifier types and 9 flags, 10 annotation types,
     * 12 struct, 15 union, 7 annotation-type, 23 alias and collection, 21
     * enumerated, bitmask and bitset descriptions, 11 TypeObject types. */
    EXPECT_EQ(rows().size(), 17u + 9u + 10u + 12u + 15u + 7u + 23u + 21u + 11u);
}

} // namespace

#undef ROW
