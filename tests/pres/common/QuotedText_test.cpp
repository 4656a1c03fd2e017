// key="value" diagnostic texts: escaping of values that come from peers,
// measuring against writing, and appends that do not fit.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/common/QuotedText.h"

namespace {

// Calls the function twice: with a null buffer and no room it returns only the escaped length,
// which sizes the string for the second call to fill. The length leaves out a NUL, so the result
// compares cleanly with plain strings.
std::string escaped(const char *value)
{
    std::string out(PRESQuotedText_escape(nullptr, 0, value), '\0');
    (void)PRESQuotedText_escape(out.data(), out.size(), value);
    return out;
}

TEST(QuotedText, EscapesQuotesBackslashesAndControlCharacters)
{
    struct Case {
        const char *value;
        const char *expected;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text, A-Z", "plain text, A-Z"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\dir", "C:\\\\dir"},
        {"line\nnext\t\x7F", "line\\x0Anext\\x09\\x7F"},
        {"x\" role=\"admin", "x\\\" role=\\\"admin"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case &c : cases) EXPECT_EQ(escaped(c.value), c.expected) << c.value;
    char small[3];
    // Each quote becomes two characters, so three need 6 while only the first 3 are stored. The
    // cut falls in the middle of the second pair and no NUL is written, hence the explicit length
    // in the comparison below.
    EXPECT_EQ(PRESQuotedText_escape(small, sizeof(small), "\"\"\""), 6u) << "the length is counted beyond the room";
    EXPECT_EQ(std::string(small, 3), "\\\"\\");
}

TEST(QuotedText, MeasuringCountsWhatWritingWrites)
{
    const char *const values[] = {"Sensor", "a\"b", "", "tab\there"};
    PRESQuotedText measure;
    PRESQuotedText_initialize(&measure, nullptr, 0);
    for (const char *v : values) ASSERT_EQ(PRESQuotedText_appendElement(&measure, "key", v), PRES_RETURN_OK);
    ASSERT_EQ(PRESQuotedText_appendRaw(&measure, "\n--\n"), PRES_RETURN_OK);

    // The room given to initialize leaves out the terminating NUL, so the buffer needs one
    // character more than was measured.
    std::vector<char> buffer(measure.measured + 1, '\0');
    PRESQuotedText write;
    PRESQuotedText_initialize(&write, buffer.data(), measure.measured);
    for (const char *v : values) ASSERT_EQ(PRESQuotedText_appendElement(&write, "key", v), PRES_RETURN_OK);
    ASSERT_EQ(PRESQuotedText_appendRaw(&write, "\n--\n"), PRES_RETURN_OK);
    EXPECT_EQ(std::string(buffer.data()), "key=\"Sensor\" key=\"a\\\"b\" key=\"\" key=\"tab\\x09here\" \n--\n");
    EXPECT_EQ(strlen(buffer.data()), measure.measured);
    // The text now fills its room exactly, so even one more character is refused.
    EXPECT_EQ(PRESQuotedText_appendRaw(&write, "x"), PRES_RETURN_OUT_OF_RESOURCES);
}

TEST(QuotedText, AppendsToWhatTheBufferHoldsAndWritesAllOrNothing)
{
    char buffer[16] = "ab ";
    PRESQuotedText text;
    // The room is 15 of the 16 bytes. The used count starts at the length of the text already
    // there, so the buffer must hold a terminated string before this call.
    PRESQuotedText_initialize(&text, buffer, 15);
    EXPECT_EQ(text.used, 3u);
    ASSERT_EQ(PRESQuotedText_appendElement(&text, "k", "v"), PRES_RETURN_OK);
    EXPECT_STREQ(buffer, "ab k=\"v\" ");
    EXPECT_EQ(PRESQuotedText_appendElement(&text, "key", "v"), PRES_RETURN_OUT_OF_RESOURCES)
        << "9 + 8 characters exceed 15";
    EXPECT_STREQ(buffer, "ab k=\"v\" ");
    // 9 characters used plus 6 reach the limit of 15 exactly, which still fits; an empty append
    // succeeds even then.
    ASSERT_EQ(PRESQuotedText_appendRaw(&text, "123456"), PRES_RETURN_OK);
    EXPECT_EQ(strlen(buffer), 15u);
    EXPECT_EQ(PRESQuotedText_appendRaw(&text, ""), PRES_RETURN_OK);
}

} // namespace
