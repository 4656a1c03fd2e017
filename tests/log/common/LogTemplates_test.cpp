/* The shared templates: the naming rule of the word templates, the id
 * ranges, and the texts whose formatting matters to readers. */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "log/common/Log.h"

namespace {

/* One row of the lists in LogTemplates.h, with the object its definition
 * made from the same row. */
struct Named {
    const char *name;
    uint32_t listedId;
    const char *listedText;
    const ORXLogMessage *tmpl;
};

// NAME is used twice: #NAME keeps the spelling for failure messages and for wordOf, while the bare
// NAME is the defined object, so a listed row without a definition does not build.
#define LOGTEST_T(NAME, ID, TEXT) Named{#NAME, ID, TEXT, NAME},
const Named WORDS[] = {ORX_LOG_WORD_TEMPLATE_LIST(LOGTEST_T)};
const Named FORMATTED[] = {ORX_LOG_FORMATTED_TEMPLATE_LIST(LOGTEST_T)};
#undef LOGTEST_T

TEST(LogTemplates, DefinitionsHoldTheListedIdsAndTexts)
{
    for (const Named &t : WORDS) {
        EXPECT_EQ(t.tmpl->id, t.listedId) << t.name;
        EXPECT_STREQ(t.tmpl->text, t.listedText) << t.name;
    }
    for (const Named &t : FORMATTED) {
        EXPECT_EQ(t.tmpl->id, t.listedId) << t.name;
        EXPECT_STREQ(t.tmpl->text, t.listedText) << t.name;
    }
}

/* The word between ORX_LOG_ and _TEMPLATE with blanks for underscores. */
std::string wordOf(const std::string &name)
{
    // ORX_LOG_ is 8 characters and _TEMPLATE is 9: ORX_LOG_FAILED_TO_CREATE_TEMPLATE has 33, so
    // the 16 characters from position 8 give FAILED_TO_CREATE. A name without this prefix and
    // suffix would come out wrong.
    std::string word = name.substr(8, name.size() - 8 - 9);
    for (char &c : word) {
        if (c == '_') {
            c = ' ';
        }
    }
    return word;
}

TEST(LogTemplates, WordTextsFollowTheirNames)
{
    // Words whose text is not simply their name with blanks. A new word that departs from the rule
    // needs a row here, otherwise the loop below expects wordOf's result.
    const struct {
        const char *name;
        const char *text;
    } exceptions[] = {{"ORX_LOG_EMPTY_TEMPLATE", ""},
                      {"ORX_LOG_USER_TEMPLATE", ""},
                      {"ORX_LOG_TEST_TEMPLATE", "TESTING"},
                      {"ORX_LOG_CONFIG_FAILURE_TEMPLATE", "INVALID CONFIGURATION"},
                      {"ORX_LOG_FAILED_TO_SHUTDOWN_TEMPLATE", "FAILED TO SHUT DOWN"}};
    for (const Named &w : WORDS) {
        std::string expected = wordOf(w.name);
        for (const auto &e : exceptions) {
            if (std::strcmp(e.name, w.name) == 0) {
                expected = e.text;
            }
        }
        // Building a std::string from a null pointer is undefined, so this has to end the test
        // first.
        ASSERT_NE(w.tmpl->text, nullptr) << w.name;
        EXPECT_EQ(std::string(w.tmpl->text), expected) << w.name;
        // The mask leaves only the low byte free, so word ids lie between 0x02000000 and
        // 0x020000FF.
        EXPECT_EQ(w.tmpl->id & 0xFFFFFF00u, 0x02000000u) << w.name;
    }
}

TEST(LogTemplates, IdsAreDistinctAndInTheirRanges)
{
    // One set serves both loops, so an id shared by a word and a formatted message is caught as
    // well as a repeat inside one list.
    std::set<uint32_t> ids;
    for (const Named &w : WORDS) {
        EXPECT_TRUE(ids.insert(w.tmpl->id).second) << w.name;
    }
    // The count follows list order: inserting a formatted row before others shifts the id expected
    // of each row after it.
    uint32_t expected = 0x03000000u;
    for (const Named &f : FORMATTED) {
        /* the formatted messages are numbered without gaps */
        EXPECT_EQ(f.tmpl->id, expected++) << f.name;
        EXPECT_TRUE(ids.insert(f.tmpl->id).second) << f.name;
        const size_t length = std::strlen(f.tmpl->text);
        // Guards the index below, where length - 1 would wrap around for an empty text.
        ASSERT_GT(length, 0u) << f.name;
        EXPECT_EQ(f.tmpl->text[length - 1], '\n') << f.name;
    }
    EXPECT_EQ(ORX_LOG_ADDED_TEMPLATE->id, 0x2000000u);
    EXPECT_EQ(ORX_LOG_FAILED_TO_CREATE_TEMPLATE->id, 0x2000037u);
    EXPECT_EQ(ORX_LOG_USER_TEMPLATE->id, 0x2000028u);
    EXPECT_EQ(ORX_LOG_RETURN_TEMPLATE->id, 0x200006Cu);
    EXPECT_EQ(ORX_LOG_SECURITY_EVENT_s->id, 0x300003Au);
    EXPECT_EQ(ORX_LOG_OVER_SIZE_WARNING->id, 0x300002Cu);
}

// The arguments must match the conversions in the template's text, which the compiler cannot check
// here. The result is cut at 511 characters.
std::string format(const ORXLogMessage *tmpl, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, tmpl);
    vsnprintf(buffer, sizeof(buffer), tmpl->text, args);
    va_end(args);
    return buffer;
}

TEST(LogTemplates, FormattedTexts)
{
    /* 16.5 seconds as seconds and 32-bit fraction */
    EXPECT_EQ(format(ORX_LOG_TIMESTAMP_xX, 16ull, 0x80000000u), "at {00000010,80000000}\n");
    // This value is above the signed 32-bit range: printed as signed it would read -294967296.
    EXPECT_EQ(format(ORX_LOG_MALLOC_FAILURE_d, 4000000000u), "!malloc 4000000000 bytes\n");
    EXPECT_EQ(format(ORX_LOG_OS_FAILURE_sXs, "open", 0x2Au, "gone"), "OS open() failure, error 0X2A: gone\n");
    EXPECT_EQ(format(ORX_LOG_BAD_STRING_FORMAT_ss, "GUID", "zz"),
              "GUID format is unrecognized, string value = \"zz\"\n");
    // 1ull << 40 does not fit in 32 bits, so the check fails if the value is read at a narrower
    // width.
    EXPECT_EQ(format(ORX_LOG_OUT_OF_RANGE_slludd, "depth", 1ull << 40, 1, 100),
              "depth = 1099511627776 is out of range. Range: [1, 100].\n");
    EXPECT_EQ(format(ORX_LOG_UNEXPECTED_PROPERTY_ssss, "a.", "b", "a.", "c"),
              "Unexpected property: a.b. Closest valid property: a.c. \n");
    EXPECT_STREQ(ORX_LOG_OVER_SIZE_WARNING->text, "warning: string too long, truncated to 1024.\n");
    EXPECT_STREQ(ORX_LOG_CREATION_FAILURE_s->text, "!create %s\n");
    /* the support contact is the project's own wording, never an address */
    const std::string contact = format(ORX_LOG_NOT_SUPPORTED_CONTACT_SUPPORT_s, "X");
    EXPECT_EQ(contact.rfind("X is not supported. Please contact ", 0), 0u);
    EXPECT_EQ(contact.substr(contact.size() - 2), ".\n");
    EXPECT_EQ(contact.find('@'), std::string::npos);
}

} // namespace
