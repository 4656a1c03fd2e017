/* Strings, wide strings, arrays of strings and the heap operations. */
#include "xcdr/infrastructure/String.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/LogFixture.h"
#include "support/AllocFailureWalk.h"
#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/Heap.h"

namespace {

class XCdrString : public logtest::LogFixture {};

TEST_F(XCdrString, CopyStringExBounds)
{
    /* Fits exactly (length + 1 == maxSize); one more is refused. */
    char buffer[4] = {'x', 'x', 'x', 'x'};
    char *dst = buffer;
    EXPECT_EQ(1, ORXXCdrType_copyStringEx(&dst, "abc", 4, 0));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ(0, ORXXCdrType_copyStringEx(&dst, "abcd", 4, 0));
    EXPECT_STREQ("abc", buffer) << "nothing copied";
    /* Without allocation a null destination pointer fails. */
    char *none = nullptr;
    EXPECT_EQ(0, ORXXCdrType_copyStringEx(&none, "a", 10, 0));
    EXPECT_EQ(0, ORXXCdrType_copyStringEx(nullptr, "a", 10, 1));
}

TEST_F(XCdrString, CopyStringExWithAllocationResizesEvenWhenRefused)
{
    char *dst = ORXXCdrString_duplicate("old");
    ASSERT_NE(nullptr, dst);
    /* Longer than maxSize: resized to 6 bytes, keeping "old", and refused. */
    EXPECT_EQ(0, ORXXCdrType_copyStringEx(&dst, "hello", 3, 1));
    ASSERT_NE(nullptr, dst);
    EXPECT_STREQ("old", dst);
    EXPECT_EQ(1, ORXXCdrType_copyStringEx(&dst, "hello", 0x7FFFFFFF, 1));
    EXPECT_STREQ("hello", dst);
    /* A null source leaves a one-byte block. */
    EXPECT_EQ(0, ORXXCdrType_copyStringEx(&dst, nullptr, 100, 1));
    ASSERT_NE(nullptr, dst);
    ORXXCdrString_free(dst);
    /* Allocation from a null pointer. */
    char *fresh = nullptr;
    EXPECT_EQ(1, ORXXCdrType_copyStringEx(&fresh, "x", 2, 1));
    EXPECT_STREQ("x", fresh);
    ORXXCdrString_free(fresh);
    EXPECT_TRUE(logtest::captured().empty()) << "a mismatched free would have been logged";
}

TEST_F(XCdrString, DuplicateAllocReplace)
{
    EXPECT_EQ(nullptr, ORXXCdrString_duplicate(nullptr));
    char *s = ORXXCdrString_alloc(3);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0, std::memcmp(s, "\0\0\0\0", 4));
    EXPECT_EQ(nullptr, ORXXCdrString_alloc(0x7FFFFFFF));
    ASSERT_NE(nullptr, ORXXCdrString_replace(&s, "abcdefgh"));
    EXPECT_STREQ("abcdefgh", s);
    /* A source inside the block itself. */
    ASSERT_NE(nullptr, ORXXCdrString_replace(&s, s + 5));
    EXPECT_STREQ("fgh", s);
    EXPECT_EQ(nullptr, ORXXCdrString_replace(&s, nullptr));
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(nullptr, ORXXCdrString_replace(nullptr, "a"));
    char *grown = nullptr;
    ASSERT_NE(nullptr, ORXXCdrString_replace(&grown, "new"));
    EXPECT_STREQ("new", grown);
    ORXXCdrString_free(grown);
    EXPECT_TRUE(logtest::captured().empty());
}

const ORXXCdrWchar kHello[] = {'h', 'e', 'l', 'l', 'o', 0};
const ORXXCdrWchar kHelp[] = {'h', 'e', 'l', 'p', 0};
const ORXXCdrWchar kEmpty[] = {0};

TEST_F(XCdrString, WideLengthsAndCompare)
{
    EXPECT_EQ(5u, ORXXCdrWString_getLength(kHello));
    EXPECT_EQ(5u, ORXXCdrType_getWstringLength(kHello));
    EXPECT_EQ(3u, ORXXCdrWString_getLengthWithMax(kHello, 3));
    EXPECT_EQ(5u, ORXXCdrWString_getLengthWithMax(kHello, 9));
    EXPECT_EQ(0u, ORXXCdrWString_getLengthWithMax(kEmpty, 9));
    EXPECT_EQ(0u, ORXXCdrWString_getLengthWithMax(kEmpty, 0));
    EXPECT_EQ(0, ORXXCdrWString_compare(kHello, kHello));
    EXPECT_EQ(1, ORXXCdrWString_compare(kHello, kHelp));
    const ORXXCdrWchar hellp[] = {'h', 'e', 'l', 'l', 'p', 0};
    EXPECT_EQ(1, ORXXCdrWString_compare(kHello, hellp));
    EXPECT_EQ(0, ORXXCdrWString_compare(kEmpty, kEmpty));
}

TEST_F(XCdrString, WideCopyDuplicateReplace)
{
    ORXXCdrWchar buffer[8] = {};
    EXPECT_EQ(1, ORXXCdrWString_copy(buffer, kHello));
    EXPECT_EQ(0, ORXXCdrWString_compare(buffer, kHello));
    EXPECT_EQ(0, ORXXCdrWString_copy(nullptr, kHello));
    EXPECT_EQ(0, ORXXCdrWString_copy(buffer, nullptr));

    ORXXCdrWchar *w = ORXXCdrWString_duplicate(kHelp);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(0, ORXXCdrWString_compare(w, kHelp));
    ASSERT_NE(nullptr, ORXXCdrWString_replace(&w, kHello));
    EXPECT_EQ(0, ORXXCdrWString_compare(w, kHello));
    ASSERT_NE(nullptr, ORXXCdrWString_replace(&w, w + 3));
    const ORXXCdrWchar lo[] = {'l', 'o', 0};
    EXPECT_EQ(0, ORXXCdrWString_compare(w, lo));
    EXPECT_EQ(nullptr, ORXXCdrWString_replace(&w, nullptr));
    EXPECT_EQ(nullptr, w);

    ORXXCdrWchar *zeros = ORXXCdrWstring_alloc(2);
    ASSERT_NE(nullptr, zeros);
    EXPECT_EQ(0u, ORXXCdrWString_getLength(zeros));
    ORXXCdrWString_free(zeros);
    EXPECT_EQ(nullptr, ORXXCdrWstring_alloc(0x3FFFFFFF)) << "(length + 1) x 2 above 0x7FFFFFFF";
    EXPECT_EQ(nullptr, ORXXCdrWString_duplicate(nullptr));
    EXPECT_TRUE(logtest::captured().empty());
}

TEST_F(XCdrString, CopyWstringExRules)
{
    ORXXCdrWchar *w = ORXXCdrWString_duplicate(kHelp);
    /* With allocation and a null source: the old block is freed. */
    EXPECT_EQ(0, ORXXCdrType_copyWstringEx(&w, nullptr, 10, 1));
    EXPECT_EQ(nullptr, w);
    EXPECT_EQ(1, ORXXCdrType_copyWstringEx(&w, kHello, 6, 1));
    EXPECT_EQ(0, ORXXCdrWString_compare(w, kHello));
    /* One unit too long for maxLength. */
    EXPECT_EQ(0, ORXXCdrType_copyWstringEx(&w, kHello, 5, 1));
    ASSERT_NE(nullptr, w);
    ORXXCdrWString_free(w);
    ORXXCdrWchar buffer[5] = {};
    ORXXCdrWchar *dst = buffer;
    EXPECT_EQ(1, ORXXCdrType_copyWstringEx(&dst, kHelp, 5, 0));
    EXPECT_EQ(0, ORXXCdrWString_compare(buffer, kHelp));
    EXPECT_EQ(0, ORXXCdrType_copyWstringEx(&dst, kHello, 5, 0));
    ORXXCdrWchar *none = nullptr;
    EXPECT_EQ(0, ORXXCdrType_copyWstringEx(&none, kHelp, 5, 0));
    EXPECT_TRUE(logtest::captured().empty());
}

TEST_F(XCdrString, StringArrays)
{
    for (int32_t kind : {ORX_XCDR_STRING_ARRAY_NARROW, ORX_XCDR_STRING_ARRAY_WIDE}) {
        void *array[3] = {(void *)1, (void *)1, (void *)1};
        EXPECT_EQ(0, ORXXCdrType_initStringArray(array, 3, 0, kind));
        for (void *e : array) EXPECT_EQ(nullptr, e);
        EXPECT_EQ(0, ORXXCdrType_initStringArray(array, 3, kind ? 0x40000000u : 0x80000000u, kind));
        ASSERT_EQ(1, ORXXCdrType_initStringArray(array, 3, 6, kind));
        for (void *e : array) ASSERT_NE(nullptr, e);

        void *copy[3] = {};
        const char *narrow[3] = {"a", "bcdef", ""};
        const ORXXCdrWchar *wide[3] = {kHelp, kHello, kEmpty};
        void *const *source = kind ? (void *const *)wide : (void *const *)narrow;
        ASSERT_EQ(1, ORXXCdrType_copyStringArrayEx(array, source, 3, 6, kind, 0));
        ASSERT_EQ(1, ORXXCdrType_copyStringArrayEx(copy, array, 3, 0x7FFFFFFF, kind, 1));
        if (kind) {
            EXPECT_EQ(0, ORXXCdrWString_compare((ORXXCdrWchar *)copy[1], kHello));
        } else {
            EXPECT_STREQ("bcdef", (char *)copy[1]);
        }
        /* A too-long entry stops the copy there. */
        EXPECT_EQ(0, ORXXCdrType_copyStringArrayEx(array, source, 3, 2, kind, 0));
        EXPECT_EQ(1, ORXXCdrType_finalizeStringArray(copy, 3, kind));
        EXPECT_EQ(1, ORXXCdrType_finalizeStringArray(array, 3, kind));
        for (void *e : array) EXPECT_EQ(nullptr, e);
        EXPECT_EQ(1, ORXXCdrType_finalizeStringArray(nullptr, 3, kind));
    }
    EXPECT_TRUE(logtest::captured().empty()) << "every block freed with its own kind";
}

TEST_F(XCdrString, EveryAllocationFailureLeavesPointersConsistentAndNothingLeaks)
{
    const allocwalk::Result r = allocwalk::walk([] {
        bool ok = true;
        char *s = ORXXCdrString_duplicate("abc");
        ok = ok && s != nullptr;
        char *before = s;
        if (s != nullptr && ORXXCdrString_replace(&s, "a much longer text") == nullptr) {
            EXPECT_EQ(before, s) << "a failed resize keeps the old block";
            ok = false;
        }
        if (s != nullptr && !ORXXCdrType_copyStringEx(&s, "yet another, even longer text", 100, 1)) {
            ok = false;
        }
        ORXXCdrString_free(s);
        ORXXCdrWchar *w = nullptr;
        if (!ORXXCdrType_copyWstringEx(&w, kHello, 10, 1)) {
            EXPECT_EQ(nullptr, w);
            ok = false;
        }
        ORXXCdrWString_free(w);
        void *array[4] = {};
        if (!ORXXCdrType_initStringArray(array, 4, 8, ORX_XCDR_STRING_ARRAY_WIDE)) {
            for (void *e : array) EXPECT_EQ(nullptr, e);
            ok = false;
        }
        ORXXCdrType_finalizeStringArray(array, 4, ORX_XCDR_STRING_ARRAY_WIDE);
        return ok;
    });
    EXPECT_TRUE(r.completed);
}

TEST_F(XCdrString, HeapOperations)
{
    EXPECT_EQ(nullptr, ORXXCdrHeap_allocate(0x80000000u));
    EXPECT_TRUE(logtest::captured().empty()) << "refused without logging";
    unsigned char *b = (unsigned char *)ORXXCdrHeap_allocate(16);
    ASSERT_NE(nullptr, b);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0, b[i]);
    ORXXCdrHeap_free(b);
    ORXXCdrHeap_free(nullptr);
    ORXXCdrFlatData_deleteSample(ORXXCdrHeap_allocate(4));
    char *s = (char *)ORXXCdrHeap_allocateWithAllocKind(4, ORX_OSAPI_ALLOC_KIND_STRING);
    ASSERT_NE(nullptr, s);
    ORXXCdrString_free(s);
    EXPECT_TRUE(logtest::captured().empty());
}

TEST_F(XCdrString, PointerToUnsignedLong)
{
    EXPECT_EQ(0xFFFFFFFFu, ORXXCdrUtility_pointerToUnsignedLong(0xFFFFFFFFull));
    EXPECT_EQ(7u, ORXXCdrUtility_pointerToUnsignedLong(7));
    EXPECT_TRUE(logtest::captured().empty());
    EXPECT_EQ(0xFFFFFFFFu, ORXXCdrUtility_pointerToUnsignedLong(0x100000000ull));
    ASSERT_EQ(1u, logtest::captured().size());
    EXPECT_NE(std::string::npos, logtest::captured()[0].line.find("pointer doesn't fit in unsigned long"));
}

} // namespace
