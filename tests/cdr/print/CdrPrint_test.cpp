/* Value printers, checked through the captured log output. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdr/print/CdrPrint.h"
#include "cdr/print/CdrPrint_impl.h"
#include "support/LogFixture.h"
#include "osapi/utility/Time.h"

namespace {

class CdrPrintTest : public logtest::LogFixture {
protected:
    /* All plain text emitted since the last call, joined. */
    static std::string output()
    {
        std::string all;
        for (const auto &c : logtest::captured()) all += c.line;
        logtest::captured().clear();
        return all;
    }
};

TEST_F(CdrPrintTest, PrimitivesPrintIndentNameAndValue)
{
    const int32_t x = 5;
    EXPECT_EQ(ORXCdrType_printLong(&x, "x", 2), 1);
    EXPECT_EQ(output(), "      x: 5\n");

    /* unnamed at depth 0: the value alone */
    EXPECT_EQ(ORXCdrType_printEnum(&x, nullptr, 0), 1);
    EXPECT_EQ(output(), "5\n");

    const int16_t s = -3;
    const uint16_t us = 65535;
    const uint32_t ul = 4000000000u;
    const int64_t ll = INT64_MIN;
    const uint64_t ull = UINT64_MAX;
    const int8_t i8 = -128;
    const uint8_t u8 = 200;
    const uint8_t oct = 0x0A;
    const uint16_t wc = 0x41;
    ORXCdrType_printShort(&s, "s", 0);
    ORXCdrType_printUnsignedShort(&us, "us", 0);
    ORXCdrType_printUnsignedLong(&ul, "ul", 0);
    ORXCdrType_printLongLong(&ll, "ll", 0);
    ORXCdrType_printUnsignedLongLong(&ull, "ull", 0);
    ORXCdrType_printInt8(&i8, "i8", 0);
    ORXCdrType_printUInt8(&u8, "u8", 0);
    ORXCdrType_printOctet(&oct, "o", 0);
    ORXCdrType_printWchar(&wc, "w", 1);
    EXPECT_EQ(output(), "s: -3\nus: 65535\nul: 4000000000\nll: -9223372036854775808\n"
                        "ull: 18446744073709551615\ni8: -128\nu8: 200\no: 0x0a\n   w: 0x0041\n");
}

TEST_F(CdrPrintTest, NullValuePrintsNullAndReturnsZero)
{
    EXPECT_EQ(ORXCdrType_printLong(nullptr, "x", 1), 0);
    EXPECT_EQ(output(), "   x: NULL\n");
    EXPECT_EQ(ORXCdrType_printString(nullptr, nullptr, 0), 0);
    EXPECT_EQ(output(), "NULL\n");
}

TEST_F(CdrPrintTest, PreambleForms)
{
    int dummy = 0;
    /* named: indent and "name:" */
    EXPECT_EQ(ORXCdrType_printPreamble(&dummy, "s", 1), &dummy);
    EXPECT_EQ(output(), "   s:\n");
    /* no name, null value: NULL one level deeper */
    EXPECT_EQ(ORXCdrType_printPreamble(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(output(), "      NULL\n");
    /* no name, a value: nothing */
    ORXCdrType_printPreamble(&dummy, nullptr, 3);
    EXPECT_EQ(output(), "");
    /* named and null */
    ORXCdrType_printPreamble(nullptr, "p", 0);
    EXPECT_EQ(output(), "p:\n   NULL\n");
    ORXCdrType_printIndent(2);
    EXPECT_EQ(output(), "      ");
}

TEST_F(CdrPrintTest, CharPrintableAndHex)
{
    const char cases[] = {'A', '\n', (char)0xE9, ' '};
    for (char c : cases) ORXCdrType_printChar(&c, "c", 0);
    EXPECT_EQ(output(), "c: 'A'\nc: 0x0a\nc: 0xe9\nc: ' '\n");
}

TEST_F(CdrPrintTest, MaskBooleanFloatDoubleNtpLongDouble)
{
    const uint32_t mask = 0x80000001u;
    ORXCdrType_printUnsignedLongAsMask(&mask, nullptr, 0);
    EXPECT_EQ(output(), "0x80000001 (10000000  00000000  00000000  00000001)\n");

    const uint8_t t = 2, f = 0;
    ORXCdrType_printBoolean(&t, "b", 0);
    ORXCdrType_printBoolean(&f, "b", 0);
    EXPECT_EQ(output(), "b: TRUE\nb: FALSE\n");

    const float fl = 0.1f;
    const double d = 0.1;
    ORXCdrType_printFloat(&fl, nullptr, 0);
    ORXCdrType_printDouble(&d, nullptr, 0);
    EXPECT_EQ(output(), "0.100000001\n0.10000000000000001\n");

    ORXNtpTime ntp{};
    ntp.sec = 0x12;
    ntp.frac = 0xABCDEFu;
    ORXCdrType_printNtpTime(&ntp, "t", 0);
    EXPECT_EQ(output(), "t: {00000012,00ABCDEF}\n");

    unsigned char ld[16];
    for (int i = 0; i < 16; ++i) ld[i] = (unsigned char)(i * 17);
    ORXCdrType_printLongDouble(ld, nullptr, 0);
    EXPECT_EQ(output(), "<00112233445566778899aabbccddeeff>\n");
}

TEST_F(CdrPrintTest, StringsAndWideForms)
{
    ORXCdrType_printString("hi", "s", 0);
    EXPECT_EQ(output(), "s: \"hi\"\n");

    const uint16_t w[] = {0x48, 0x20AC, 0};
    ORXCdrType_printWstring(w, "w", 0);
    EXPECT_EQ(output(), "w: <004820ac>\n");

    const uint16_t c16[] = {65, 66};
    ORXCdrType_printCORBAWstring(c16, 2, "cw", 0, 6);
    const int32_t c32[] = {-1, 70000};
    ORXCdrType_printCORBAWstring(c32, 2, "cw", 0, 3);
    EXPECT_EQ(output(), "cw: < 65 66 >\ncw: < -1 70000 >\n");

    const uint16_t one16 = 0xFFFF;
    ORXCdrType_printCORBAWChar(&one16, "c", 0, 6);
    const int32_t one32 = 100000;
    ORXCdrType_printCORBAWChar(&one32, "c", 0, 0);
    EXPECT_EQ(output(), "c: 65535\nc: 100000\n");

    const unsigned char bytes[] = {0x01, 0xAB};
    ORXCdrType_printVariableSizedInteger(bytes, "v", 0, 2);
    EXPECT_EQ(output(), "v: < 1ab>\n");
}

TEST_F(CdrPrintTest, WstringExtMeasuresIntoSmallOrAbsentBuffer)
{
    const uint16_t w[] = {0x1234, 0xABCD, 0};
    char small[3] = {'x', 'x', 'x'};
    uint32_t length = 0;
    EXPECT_EQ(ORXCdrType_printWstringExt(w, nullptr, 0, 0, small, sizeof(small), &length), 1);
    EXPECT_EQ(length, 10u);
    EXPECT_STREQ(small, "<1"); /* what fits, terminated */
    EXPECT_EQ(output(), "");   /* the text went to the buffer, not the log */

    length = 0;
    EXPECT_EQ(ORXCdrType_printWstringExt(w, nullptr, 0, 0, nullptr, 0, &length), 1);
    EXPECT_EQ(length, 10u);

    char full[11];
    EXPECT_EQ(ORXCdrType_printWstringExt(w, "n", 0, 1, full, sizeof(full), &length), 1);
    EXPECT_EQ(length, 10u);
    EXPECT_STREQ(full, "<1234abcd>");
    EXPECT_EQ(output(), "n: \n"); /* preamble and final line feed still logged */

    /* at every size: the same length, a terminated prefix, nothing past size */
    for (uint32_t size = 0; size <= 11; ++size) {
        std::vector<char> storage(size + 8, '#');
        length = 0;
        EXPECT_EQ(ORXCdrType_printWstringExt(w, nullptr, 0, 0, storage.data(), size, &length), 1);
        EXPECT_EQ(length, 10u);
        for (size_t i = size; i < storage.size(); ++i) ASSERT_EQ(storage[i], '#') << size;
        if (size > 0) {
            EXPECT_EQ(std::string(storage.data()), std::string("<1234abcd>").substr(0, size - 1 < 10 ? size - 1 : 10));
        }
    }
}

TEST_F(CdrPrintTest, ArrayNamesElementsAndCutsLongNames)
{
    int32_t values[12];
    for (int i = 0; i < 12; ++i) values[i] = i * 10;
    EXPECT_EQ(ORXCdrType_printArray(values, 12, sizeof(int32_t), ORX_CDR_PRINT_FUNCTION(ORXCdrType_printLong), "a", 0),
              1);
    std::string expected = "a:\n";
    for (int i = 0; i < 12; ++i) expected += "   a[" + std::to_string(i) + "]: " + std::to_string(i * 10) + "\n";
    EXPECT_EQ(output(), expected);

    const std::string longName(70, 'n');
    ORXCdrType_printArray(values, 3, sizeof(int32_t), ORX_CDR_PRINT_FUNCTION(ORXCdrType_printLong), longName.c_str(),
                          0);
    const std::string cut(58, 'n');
    EXPECT_EQ(output(), longName + ":\n   " + cut + "[0]: 0\n   " + cut + "[1]: 10\n   " + cut + "[2]: 20\n");

    /* count 0: only the preamble; null array: NULL */
    ORXCdrType_printArray(values, 0, 4, ORX_CDR_PRINT_FUNCTION(ORXCdrType_printLong), "e", 0);
    EXPECT_EQ(output(), "e:\n");
    EXPECT_EQ(ORXCdrType_printArray(nullptr, 3, 4, ORX_CDR_PRINT_FUNCTION(ORXCdrType_printLong), "e", 0), 0);
    EXPECT_EQ(output(), "e:\n   NULL\n");
}

TEST_F(CdrPrintTest, ElementNameCutKeepsRoomForLongestIndex)
{
    char out[ORX_CDR_PRINT_ELEMENT_NAME_SIZE];
    const std::string longName(100, 'q');
    /* count 1000: three digits, so 56 characters of name; the widest index fits */
    ASSERT_EQ(ORXCdrPrint_formatElementName(out, longName.c_str(), 1000, 999), 1);
    EXPECT_EQ(std::string(out), std::string(56, 'q') + "[999]");
    ASSERT_EQ(ORXCdrPrint_formatElementName(out, longName.c_str(), UINT32_MAX, UINT32_MAX - 1), 1);
    EXPECT_LT(std::strlen(out), sizeof(out));
}

TEST_F(CdrPrintTest, ArrayOfCorbaWcharsReadsByElementSize)
{
    const uint16_t w16[] = {1, 0xFFFF};
    ORXCdrType_printArray(w16, 2, 2, ORX_CDR_PRINT_FUNCTION(ORXCdrType_printCORBAWChar), "w", 0);
    const int32_t w32[] = {-5};
    ORXCdrType_printArray(w32, 1, 4, ORX_CDR_PRINT_FUNCTION(ORXCdrType_printCORBAWChar), "v", 1);
    EXPECT_EQ(output(), "w:\n   w[0]: 1\n   w[1]: 65535\n   v:\n      v[0]: -5\n");
}

int32_t printSized(const void *element, const char *name, uint32_t depth, uint32_t size) noexcept
{
    return ORXCdrType_printVariableSizedInteger(element, name, depth, size);
}

TEST_F(CdrPrintTest, PointerVariableSizedAndStringArrays)
{
    const int32_t a = 1, b = 2;
    const void *ptrs[] = {&a, nullptr, &b};
    ORXCdrType_printPointerArray(ptrs, 3, ORX_CDR_PRINT_FUNCTION(ORXCdrType_printLong), "p", 0);
    EXPECT_EQ(output(), "p:\n   p[0]: 1\n   NULL\n   p[2]: 2\n");

    const unsigned char bytes[] = {0x10, 0x02, 0xFF, 0x00};
    ORXCdrType_printVariableSizedIntegerArray(bytes, 2, 2, printSized, "v", 0);
    EXPECT_EQ(output(), "v:\n   v[0]: <10 2>\n   v[1]: <ff 0>\n");

    const uint16_t wide[] = {0x41, 0};
    const void *strings[] = {"x", nullptr};
    ORXCdrType_printStringArray(strings, 2, "s", 0, 0);
    const void *wides[] = {wide};
    ORXCdrType_printStringArray(wides, 1, "w", 0, 1);
    EXPECT_EQ(output(), "s:\n   s[0]: \"x\"\n   s[1]: NULL\n"
                        "w:\n   w[0]: <0041>\n");

    const void *s0 = "y";
    const void *sNull = nullptr;
    const void *const *entries[] = {&s0, nullptr, &sNull};
    ORXCdrType_printStringPointerArray(entries, 3, "q", 0, 0);
    EXPECT_EQ(output(), "q:\n   q[0]: \"y\"\n   NULL\n   q[2]: NULL\n");
}

} // namespace
