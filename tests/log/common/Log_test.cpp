/* The composed log line, the output hook, the fatal listener and the small
 * helpers of the log module. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/common/Log.h"
#include "log/common/Log_impl.h"
#include "support/LogFixture.h"

namespace {

using logtest::captured;
using logtest::LogFixture;

// Each opening sequence is 7 bytes and the reset is 4. The room and truncation tests below count
// with these sizes, since colour bytes use up space in the line like any other character.
const std::string RED = "\x1b[0;31m";
const std::string BLUE = "\x1b[0;34m";
const std::string YELLOW = "\x1b[0;33m";
const std::string GREY = "\x1b[1;30m";
const std::string RESET = "\x1b[0m";

// The module that most tests log as; it shows up as Mx0D in the composed headers.
constexpr uint32_t PRES = ORX_LOG_MODULE_PRES;
const char *const FILE_NAME = "src/pres/Foo.cpp";
const char *const METHOD = "PRESFoo_bar";

// Sends one message whose text comes out as "!create x\n", with line number 42, and returns what
// the print call returned. Tests vary the level, file, method or format mask and leave the rest at
// the defaults, which the expected lines spell out.
int32_t logCreationFailure(uint32_t levelBits, const char *file = FILE_NAME, const char *method = METHOD,
                           uint32_t formatMask = 0xFFFFFFFFu)
{
    return ORXLogMessage_printWithParams(formatMask, levelBits, PRES, file, 42, method, ORX_LOG_CREATION_FAILURE_s,
                                         "x");
}

/* ---- one line per level, default masks and colour --------------------- */

struct LevelCase {
    uint32_t levelBits;
    bool color;
    uint32_t levelIndex;
    std::string line;
};

// The parameter interface supplies GetParam, while LogFixture supplies the captured output that
// the test body inspects.
class LevelLineTest : public LogFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelLineTest, ComposesTheDefaultLine)
{
    const LevelCase &c = GetParam();
    if (c.color) {
        for (uint32_t i = 0; i < ORX_LOG_LEVEL_COUNT; ++i) {
            // Only the colour bit is added, so each level keeps its default fields: 0x6F for fatal
            // and 0x12 for the others.
            ORXLog_printMask[i] |= ORX_LOG_PRINT_COLOR;
        }
    }
    const int32_t length = logCreationFailure(c.levelBits);
    // Must be an ASSERT: with nothing captured, the index on the next line would be out of range.
    ASSERT_EQ(captured().size(), 1u);
    const logtest::Captured &out = captured()[0];
    EXPECT_EQ(out.line, c.line);
    // The return value counts all bytes sent, newline and colour codes included. The plain method
    // line gives 11 + 1 + 10 = 22, the coloured one 7 + 11 + 4 + 1 + 7 + 10 + 4 = 44.
    EXPECT_EQ(length, (int32_t)c.line.size());
    EXPECT_EQ(out.levelIndex, c.levelIndex);
    // The hook receives the caller's format mask as it was passed, not the mask left after
    // combining it with the level's print mask.
    EXPECT_EQ(out.formatMask, 0xFFFFFFFFu);
    EXPECT_EQ(out.moduleWord, PRES);
    EXPECT_EQ(out.messageId, 0x3000010u);
    EXPECT_EQ(out.facility, 23u);
}

// The default mask 0x12 of the non-fatal levels is method (0x10) plus text (0x02). The default
// fatal mask 0x6F lacks 0x10, which is why the fatal lines carry module, file, line and id but no
// method.
const std::string PLAIN_METHOD_LINE = "PRESFoo_bar:!create x\n";
// This has to stay below the colour strings: objects at namespace scope in one file are
// initialised in order of definition, and this one copies their contents. The reset of the text
// comes after its newline.
const std::string COLOR_METHOD_LINE = BLUE + "PRESFoo_bar" + RESET + ":" + GREY + "!create x\n" + RESET;

INSTANTIATE_TEST_SUITE_P(Levels, LevelLineTest,
                         ::testing::Values(LevelCase{ORX_LOG_BIT_FATAL, false, 0,
                                                     "Mx0D:src/pres/Foo.cpp:42:ORX0x3000010:!create x\n"},
                                           LevelCase{ORX_LOG_BIT_ERROR, false, 1, PLAIN_METHOD_LINE},
                                           LevelCase{ORX_LOG_BIT_WARNING, false, 2, PLAIN_METHOD_LINE},
                                           LevelCase{ORX_LOG_BIT_LOCAL, false, 3, PLAIN_METHOD_LINE},
                                           LevelCase{ORX_LOG_BIT_REMOTE, false, 4, PLAIN_METHOD_LINE},
                                           LevelCase{ORX_LOG_BIT_DEBUG, false, 5, PLAIN_METHOD_LINE},
                                           LevelCase{ORX_LOG_BIT_FATAL, true, 0,
                                                     RED + "Mx0D:src/pres/Foo.cpp:42" + RESET + ":" + YELLOW +
                                                         "ORX0x3000010:" + RESET + GREY + "!create x\n" + RESET},
                                           LevelCase{ORX_LOG_BIT_ERROR, true, 1, COLOR_METHOD_LINE},
                                           LevelCase{ORX_LOG_BIT_WARNING, true, 2, COLOR_METHOD_LINE},
                                           LevelCase{ORX_LOG_BIT_LOCAL, true, 3, COLOR_METHOD_LINE},
                                           LevelCase{ORX_LOG_BIT_REMOTE, true, 4, COLOR_METHOD_LINE},
                                           LevelCase{ORX_LOG_BIT_DEBUG, true, 5, COLOR_METHOD_LINE}),
                         [](const auto &caseInfo) {
                             // Parameterised test names must be unique within the suite. Index and
                             // colour together tell the twelve cases apart.
                             return "level" + std::to_string(caseInfo.param.levelIndex) +
                                    (caseInfo.param.color ? "_colour" : "_plain");
                         });

/* ---- header fields chosen by the print mask --------------------------- */

struct HeaderCase {
    const char *name;
    // The bits as the rows use them: 0x01 message id, 0x02 text, 0x04 module, 0x08 file, 0x10
    // method, 0x20 line, 0x10000000 colour. 0x40 asks for a backtrace and adds nothing to the
    // line.
    uint32_t printMask;
    // Combined with printMask by AND, so it can take fields away but not add them: 0x12 with a
    // format mask of 0x10 leaves the method alone, giving "M:".
    uint32_t formatMask;
    const char *file;
    const char *method;
    std::string line;
};

class HeaderTest : public LogFixture, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTest, ComposesTheHeader)
{
    const HeaderCase &c = GetParam();
    // Only the error level's mask is replaced, so the message that follows has to be sent at error
    // level for the case to take effect.
    ORXLog_setPrintMaskByLogLevel(c.printMask, ORX_LOG_INDEX_ERROR);
    logCreationFailure(ORX_LOG_BIT_ERROR, c.file, c.method, c.formatMask);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].line, c.line);
}

const char *const F = "src/f.cpp";
// The line number brings its own leading colon, and the module gets one when a file or line is
// also selected. Mask 0x26 therefore gives "Mx0D:" + ":42" + ":", with two colons where the file
// would stand, and 0x2E puts the file between them. One colon closes the location part and another
// follows the method. The separators depend on the mask bits: a null file with its bit set still
// leaves ":", while a null method leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Masks, HeaderTest,
    ::testing::Values(HeaderCase{"AllButColour", 0x7F, ~0u, F, "M", "Mx0D:src/f.cpp:42:M:ORX0x3000010:!create x\n"},
                      HeaderCase{"ModuleAndLineNoFile", 0x26, ~0u, F, "M", "Mx0D::42:!create x\n"},
                      HeaderCase{"ModuleFileLine", 0x2E, ~0u, F, "M", "Mx0D:src/f.cpp:42:!create x\n"},
                      HeaderCase{"FileAndMethodNoLine", 0x1E, ~0u, F, "M", "Mx0D:src/f.cpp:M:!create x\n"},
                      HeaderCase{"LineAndMethod", 0x30, ~0u, F, "M", ":42:M:"},
                      HeaderCase{"ModuleAndMethod", 0x14, ~0u, F, "M", "Mx0D:M:"},
                      HeaderCase{"MessageIdAlone", 0x01, ~0u, F, "M", "ORX0x3000010:"},
                      HeaderCase{"TextAlone", 0x02, ~0u, F, "M", "!create x\n"},
                      HeaderCase{"Nothing", 0x00, ~0u, F, "M", ""},
                      HeaderCase{"NullMethod", 0x12, ~0u, F, nullptr, "!create x\n"},
                      HeaderCase{"NullFileKeepsItsSeparator", 0x1A, ~0u, nullptr, "M", ":M:!create x\n"},
                      HeaderCase{"FormatMaskReducesPrintMask", 0x12, 0x10, F, "M", "M:"},
                      HeaderCase{"ColourModuleAndLine", 0x10000026, ~0u, F, "M",
                                 RED + "Mx0D:" + RED + ":42" + RESET + ":" + GREY + "!create x\n" + RESET},
                      HeaderCase{"ColourModuleAlone", 0x10000006, ~0u, F, "M",
                                 RED + "Mx0D" + RESET + ":" + GREY + "!create x\n" + RESET},
                      HeaderCase{"ColourModuleAndFile", 0x1000000E, ~0u, F, "M",
                                 RED + "Mx0D:src/f.cpp" + RESET + ":" + GREY + "!create x\n" + RESET},
                      HeaderCase{"ColourFileAlone", 0x1000000A, ~0u, F, "M",
                                 RED + "src/f.cpp" + RESET + ":" + GREY + "!create x\n" + RESET},
                      HeaderCase{"ColourLineAlone", 0x10000022, ~0u, F, "M",
                                 RED + ":42" + RESET + ":" + GREY + "!create x\n" + RESET},
                      HeaderCase{"ColourEverything", 0x1000003F, ~0u, F, "M",
                                 RED + "Mx0D:src/f.cpp:42" + RESET + ":" + BLUE + "M" + RESET + ":" + YELLOW +
                                     "ORX0x3000010:" + RESET + GREY + "!create x\n" + RESET}),
    [](const ::testing::TestParamInfo<HeaderCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* ---- room rule: the header holds at most 767 characters -------------- */

struct RoomCase {
    const char *name;
    uint32_t printMask;
    size_t fileLength;
    size_t methodLength;
    // A plain function pointer, so the lambdas in the table cannot capture. The test passes them
    // the generated file and method strings, which lets a row describe a line of several hundred
    // characters without writing it out.
    std::string (*expected)(const std::string &file, const std::string &method);
};

class RoomTest : public LogFixture, public ::testing::WithParamInterface<RoomCase> {};

// A field goes in whole or not at all, and leaving one out does not end the header: shorter fields
// after it are still tried. The text follows in each case, because the room limit applies to the
// header only.
TEST_P(RoomTest, LeavesOutFieldsThatDoNotFit)
{
    const RoomCase &c = GetParam();
    const std::string file(c.fileLength, 'f');
    const std::string method(c.methodLength, 'm');
    // The fatal mask is replaced here, so each row states its fields itself; 0x6F repeats the
    // fatal default.
    ORXLog_setPrintMaskByLogLevel(c.printMask, ORX_LOG_INDEX_FATAL);
    ORXLogMessage_printWithParams(~0u, ORX_LOG_BIT_FATAL, PRES, file.c_str(), 42, method.c_str(),
                                  ORX_LOG_CREATION_FAILURE_s, "x");
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].line, c.expected(file, method));
}

// Further sums behind the rows: a coloured file of 756 takes 756 + 7 + 4 = 767 and leaves no room
// for the colon, while 757 comes to 768 and is dropped. In MethodAfterLongFile, 760 + 1 + 6 = 767,
// so the method fits exactly and its closing colon is missing. A file of 768 leaves the header
// empty, and an empty header gets no colon either.
INSTANTIATE_TEST_SUITE_P(
    Room, RoomTest,
    ::testing::Values(
        /* default fatal mask: a file name over 767 characters goes, the rest stays */
        RoomCase{
            "LongFileDefaultFatal", 0x6F, 800, 1,
            [](const std::string &, const std::string &) { return std::string("Mx0D::42:ORX0x3000010:!create x\n"); }},
        /* "Mx0D:" + 759 = 764, ":42" brings it to 767 exactly, no room for ":" */
        RoomCase{"LineFillsTheHeader", 0x2E, 759, 1,
                 [](const std::string &f, const std::string &) { return "Mx0D:" + f + ":42!create x\n"; }},
        /* 766 after the file: ":42" is left out, the final ":" still fits */
        RoomCase{"LineLeftOutSeparatorFits", 0x2E, 761, 1,
                 [](const std::string &f, const std::string &) { return "Mx0D:" + f + ":!create x\n"; }},
        /* 767 after the file: neither the line nor the separator */
        RoomCase{"HeaderFullAfterFile", 0x2E, 762, 1,
                 [](const std::string &f, const std::string &) { return "Mx0D:" + f + "!create x\n"; }},
        RoomCase{"FileOfExactlyTheRoom", 0x0A, 767, 1,
                 [](const std::string &f, const std::string &) { return f + "!create x\n"; }},
        RoomCase{"FileOneOverTheRoom", 0x0A, 768, 1,
                 [](const std::string &, const std::string &) { return std::string("!create x\n"); }},
        /* with colour the field must fit with its 7-byte opening and 4-byte reset */
        RoomCase{
            "ColourFileFits", 0x1000000A, 756, 1,
            [](const std::string &f, const std::string &) { return RED + f + RESET + GREY + "!create x\n" + RESET; }},
        RoomCase{"ColourFileTooLong", 0x1000000A, 757, 1,
                 [](const std::string &, const std::string &) {
                     return GREY + "!create x\n" + RESET; /* empty header: no ":" */
                 }},
        RoomCase{"LongMethod", 0x12, 1, 800,
                 [](const std::string &, const std::string &) { return std::string("!create x\n"); }},
        RoomCase{"MethodAfterLongFile", 0x1A, 760, 6,
                 [](const std::string &f, const std::string &m) { return f + ":" + m + "!create x\n"; }}),
    [](const ::testing::TestParamInfo<RoomCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* ---- the 1024-byte limit ---------------------------------------------- */

struct TruncationCase {
    size_t textLength; /* characters of the text, its newline included */
    // With the two characters of "M:", a text of 1021 gives a line of 1023 and fits; 1022 gives
    // 1024 and is cut.
    bool truncated;
};

class TruncationTest : public LogFixture, public ::testing::WithParamInterface<TruncationCase> {};

TEST_P(TruncationTest, CutsAt1023CharactersAfterTheWarning)
{
    const TruncationCase &c = GetParam();
    // One character less than textLength, because the template adds the newline itself.
    const std::string text(c.textLength - 1, 'a');
    /* default error mask: "M:" then the text */
    const int32_t length =
        ORXLogMessage_printWithParams(~0u, ORX_LOG_BIT_WARNING, PRES, FILE_NAME, 1, "M", ORX_LOG_ANY_s, text.c_str());
    if (!c.truncated) {
        ASSERT_EQ(captured().size(), 1u);
        EXPECT_EQ(captured()[0].line, "M:" + text + "\n");
        EXPECT_EQ(length, (int32_t)(c.textLength + 2));
        return;
    }
    // The warning is a message of its own and reaches the hook before the shortened line, so a
    // reader sees it ahead of the text it refers to.
    ASSERT_EQ(captured().size(), 2u);
    const logtest::Captured &warning = captured()[0];
    EXPECT_EQ(warning.line, "warning: string too long, truncated to 1024.\n");
    // The warning goes out with a format mask of zero and without a header, but keeps the module
    // word of the call that caused it.
    EXPECT_EQ(warning.formatMask, 0u);
    EXPECT_EQ(warning.levelIndex, 2u);
    EXPECT_EQ(warning.moduleWord, PRES);
    EXPECT_EQ(warning.messageId, 0x300002Cu);
    EXPECT_EQ(warning.facility, 23u);
    const std::string &line = captured()[1].line;
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(length, 1023);
    // The last three characters are given to "..\n", so a cut line still ends in a newline: 2 +
    // 1018 + 3 = 1023.
    EXPECT_EQ(line, "M:" + std::string(1018, 'a') + "..\n");
}

INSTANTIATE_TEST_SUITE_P(Limit, TruncationTest,
                         ::testing::Values(TruncationCase{1020, false}, TruncationCase{1021, false},
                                           TruncationCase{1022, true}, TruncationCase{5000, true}),
                         [](const auto &caseInfo) { return "length" + std::to_string(caseInfo.param.textLength); });

TEST_F(LogFixture, TruncatedColourLineKeepsItsResetWhole)
{
    // Colour and text only, so no header takes part in the sum below.
    ORXLog_setPrintMaskByLogLevel(0x10000002, ORX_LOG_INDEX_ERROR);
    const std::string text(3000, 'a');
    const int32_t length =
        ORXLogMessage_printWithParams(~0u, ORX_LOG_BIT_ERROR, PRES, FILE_NAME, 1, "M", ORX_LOG_ANY_s, text.c_str());
    ASSERT_EQ(captured().size(), 2u);
    EXPECT_EQ(captured()[0].messageId, 0x300002Cu);
    const std::string &line = captured()[1].line;
    EXPECT_EQ(length, 1023);
    // Grey opening, reset and "..\n" leave 1023 - 7 - 4 - 3 = 1009 characters of text. The reset
    // stands before the dots here, not after the newline as in a line that fits. Cutting through
    // the sequence would leave a terminal in the wrong colour.
    EXPECT_EQ(line, GREY + std::string(1023 - 7 - 4 - 3, 'a') + RESET + "..\n");
}

/* ---- facilities -------------------------------------------------------- */

struct FacilityCase {
    uint32_t moduleWord;
    const ORXLogMessage *tmpl;
    uint32_t facility;
};

class FacilityTest : public LogFixture, public ::testing::WithParamInterface<FacilityCase> {};

TEST_P(FacilityTest, ChoosesTheFacility)
{
    const FacilityCase &c = GetParam();
    ORXLogMessage_printWithParams(~0u, ORX_LOG_BIT_ERROR, c.moduleWord, F, 1, "M", c.tmpl, "x");
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].facility, c.facility);
    // Choosing a facility must not alter the module word handed to the hook.
    EXPECT_EQ(captured()[0].moduleWord, c.moduleWord);
}

// The template is looked at before the module: the security event gives 10 for either module, and
// the user word gives 1 even for 0x170000, which otherwise gives 22. The module word has to match
// as a whole, so 0x170001 falls back to the general 23.
INSTANTIATE_TEST_SUITE_P(
    Facilities, FacilityTest,
    ::testing::Values(FacilityCase{0x0D0000, ORX_LOG_ANY_s, 23}, FacilityCase{0x170000, ORX_LOG_ANY_s, 22},
                      FacilityCase{0x1C0000, ORX_LOG_ANY_s, 22}, FacilityCase{0x280000, ORX_LOG_ANY_s, 22},
                      FacilityCase{0x290000, ORX_LOG_ANY_s, 22}, FacilityCase{0x2B0000, ORX_LOG_ANY_s, 22},
                      FacilityCase{0x320000, ORX_LOG_ANY_s, 22}, FacilityCase{0x300000, ORX_LOG_ANY_s, 22},
                      FacilityCase{0x170001, ORX_LOG_ANY_s, 23}, FacilityCase{0x170000, ORX_LOG_SECURITY_EVENT_s, 10},
                      FacilityCase{0x0D0000, ORX_LOG_SECURITY_EVENT_s, 10},
                      FacilityCase{0x170000, ORX_LOG_USER_TEMPLATE, 1}),
    [](const auto &caseInfo) {
        // Both values go into the name because the same module word appears with several
        // templates. The longest result, with eight hex digits for each value, is 31 characters
        // and fits the buffer.
        char text[48];
        snprintf(text, sizeof(text), "module%06X_template%X", caseInfo.param.moduleWord, caseInfo.param.tmpl->id);
        return std::string(text);
    });

/* ---- word templates with the caller's format -------------------------- */

struct ParamCase {
    const char *name;
    const ORXLogMessage *tmpl;
    // Each case is called with the same arguments, "db" and 3. A format without conversions
    // ignores them; one with conversions must take a string first and then an int.
    const char *format;
    std::string line;
};

class ParamStringTest : public LogFixture, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(ParamStringTest, CombinesWordAndFormat)
{
    const ParamCase &c = GetParam();
    // With the text bit alone there is no header, so the captured line is exactly the combined
    // word and format.
    ORXLog_setPrintMaskByLogLevel(0x02, ORX_LOG_INDEX_ERROR);
    const int32_t length =
        ORXLogMessageParamString_printWithParams(~0u, ORX_LOG_BIT_ERROR, PRES, F, 1, "M", c.tmpl, c.format, "db", 3);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].line, c.line);
    EXPECT_EQ(captured()[0].messageId, c.tmpl->id);
    EXPECT_EQ(length, (int32_t)c.line.size());
}

// Word and format are joined by " | ", and a newline is added unless the format already ends in
// one. The EMPTY and USER words print neither word nor bar. An empty format still keeps the bar,
// giving "FAILURE | \n".
INSTANTIATE_TEST_SUITE_P(
    Words, ParamStringTest,
    ::testing::Values(
        ParamCase{"Word", ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "worker", "FAILED TO CREATE | worker\n"},
        ParamCase{"EmptyWord", ORX_LOG_EMPTY_TEMPLATE, "worker", "worker\n"},
        ParamCase{"UserWord", ORX_LOG_USER_TEMPLATE, "worker", "worker\n"},
        ParamCase{"NewlineNotDoubled", ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "worker\n", "FAILED TO CREATE | worker\n"},
        ParamCase{"Arguments", ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s %d", "FAILED TO GET | db 3\n"},
        ParamCase{"EmptyFormat", ORX_LOG_FAILURE_TEMPLATE, "", "FAILURE | \n"},
        ParamCase{"ExceptionalText", ORX_LOG_FAILED_TO_SHUTDOWN_TEMPLATE, "x", "FAILED TO SHUT DOWN | x\n"}),
    [](const ::testing::TestParamInfo<ParamCase> &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(LogFixture, ParamStringThatDoesNotFitIsReportedAsPlainText)
{
    // Used first as an argument and then as the format itself. It holds no percent sign, so the
    // second use needs no arguments.
    const std::string format(1010, 'w');
    const int32_t result = ORXLogMessageParamString_printWithParams(
        ~0u, ORX_LOG_BIT_ERROR, PRES, F, 1, "M", ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", format.c_str());
    /* the combined format itself is short: it fits; the text is cut */
    EXPECT_GT(result, 0);
    // Drops the output of the first call, so the count below covers the refused call alone.
    captured().clear();

    // Now the combined format is too long: 16 for the word, 3 for the bar, 1010 and a newline make
    // 1030 characters, over the limit of 1023.
    const int32_t refused = ORXLogMessageParamString_printWithParams(~0u, ORX_LOG_BIT_ERROR, PRES, F, 1, "M",
                                                                     ORX_LOG_FAILED_TO_CREATE_TEMPLATE, format.c_str());
    // Zero tells the caller that its message did not go out; the captured line is a substitute
    // that carries neither the caller's module nor the template's id.
    EXPECT_EQ(refused, 0);
    ASSERT_EQ(captured().size(), 1u);
    const logtest::Captured &out = captured()[0];
    EXPECT_EQ(out.line, "ORXLog_snprintf failed\n");
    EXPECT_EQ(out.formatMask, 0u);
    EXPECT_EQ(out.moduleWord, 0u);
    EXPECT_EQ(out.messageId, 0u);
    // Index 5 is what a call without any level bits gets, although the refused call was at error
    // level.
    EXPECT_EQ(out.levelIndex, 5u);
}

/* ---- text without template -------------------------------------------- */

TEST_F(LogFixture, ParamStringPrintsTextRegardlessOfTheTextBit)
{
    ORXLog_setPrintMaskByLogLevel(0x11, ORX_LOG_INDEX_ERROR); /* method and id, no text */
    // There is no template here, so the message id is 0, while the module word still selects
    // facility 22.
    ORXLogParamString_printWithParams(~0u, ORX_LOG_BIT_ERROR, 0x170000, F, 1, "M", "hello %d\n", 5);
    // All zero and null is allowed: a zero format mask suppresses the header, and zero level bits
    // give index 5.
    ORXLogParamString_printWithParams(0, 0, 0, nullptr, 0, nullptr, "plain %s", "text");
    ASSERT_EQ(captured().size(), 2u);
    /* no message id in the header even though the id bit is set */
    EXPECT_EQ(captured()[0].line, "M:hello 5\n");
    EXPECT_EQ(captured()[0].messageId, 0u);
    EXPECT_EQ(captured()[0].facility, 22u);
    // The text is passed on as it stands; unlike the word templates, this call adds no newline.
    EXPECT_EQ(captured()[1].line, "plain text");
    EXPECT_EQ(captured()[1].formatMask, 0u);
    EXPECT_EQ(captured()[1].levelIndex, 5u);
    EXPECT_EQ(captured()[1].facility, 23u);
}

TEST_F(LogFixture, TemplateCallHonoursTheTextBit)
{
    // Method only. The hook is still called with the header even though the text is masked off.
    ORXLog_setPrintMaskByLogLevel(0x10, ORX_LOG_INDEX_ERROR);
    ORXLogMessage_printWithParams(~0u, ORX_LOG_BIT_ERROR, PRES, F, 1, "M", ORX_LOG_ANY_s, "x");
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].line, "M:");
}

/* ---- strings of any length -------------------------------------------- */

TEST_F(LogFixture, LongStringComesOutInPieces)
{
    const std::string text(2999, 's');
    // The length counts the terminator, the result does not: 3000 goes in and 2999 comes back.
    const int32_t count = ORXLogString_printWithParams(0, ORX_LOG_BIT_ERROR, PRES, F, 1, "M", text.c_str(), 3000);
    EXPECT_EQ(count, 2999);
    ASSERT_EQ(captured().size(), 3u);
    // Each piece holds at most 1022 characters: 1022 + 1022 + 955 = 2999.
    const size_t pieces[] = {1022, 1022, 955};
    std::string joined;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(captured()[i].line.size(), pieces[i]);
        EXPECT_EQ(captured()[i].formatMask, 0u);
        // The pieces carry no module word, although the call passed one; only the header line
        // does, as the next test shows.
        EXPECT_EQ(captured()[i].moduleWord, 0u);
        EXPECT_EQ(captured()[i].levelIndex, 1u);
        joined += captured()[i].line;
    }
    // Joining the pieces shows that no character is lost or repeated where the string is split.
    EXPECT_EQ(joined, text);
}

TEST_F(LogFixture, StringWithHeaderPrintsTheHeaderFirst)
{
    // With a format mask the header goes out as a separate line. The result counts the six
    // characters of the string and not the two of "M:".
    const int32_t count = ORXLogString_printWithParams(~0u, ORX_LOG_BIT_ERROR, PRES, F, 1, "M", "hello\n", 7);
    EXPECT_EQ(count, 6);
    ASSERT_EQ(captured().size(), 2u);
    EXPECT_EQ(captured()[0].line, "M:");
    EXPECT_EQ(captured()[0].moduleWord, PRES);
    EXPECT_EQ(captured()[1].line, "hello\n");
}

struct StringCase {
    const char *name;
    const char *string;
    // The size the caller claims, terminator included. It may be larger than the string really is,
    // but a terminator must lie within it.
    uint32_t length;
    int32_t result;
    std::vector<std::string> lines;
};

class StringTest : public LogFixture, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringTest, PrintsOrRefuses)
{
    const StringCase &c = GetParam();
    // The zero format mask keeps the header away, so the captured lines are either the string or
    // the single line that explains a refusal. A refusal returns 0.
    EXPECT_EQ(ORXLogString_printWithParams(0, ORX_LOG_BIT_ERROR, PRES, F, 1, "M", c.string, c.length), c.result);
    std::vector<std::string> lines;
    for (const logtest::Captured &out : captured()) {
        lines.push_back(out.line);
    }
    EXPECT_EQ(lines, c.lines);
}

// In TerminatorEarly the claimed 5000 bytes go far beyond the six that the literal occupies, so
// neither the search for the terminator nor the printing may run on past it.
INSTANTIATE_TEST_SUITE_P(
    Strings, StringTest,
    ::testing::Values(StringCase{"Null", nullptr, 5, 0, {"string is NULL\n"}},
                      StringCase{"ZeroLength", "abc", 0, 0, {"length is 0\n"}},
                      StringCase{
                          "NoTerminator", "abcdef", 3, 0, {"string doesn't contain NUL within the first 3 bytes\n"}},
                      StringCase{"Short", "hello", 6, 5, {"hello"}},
                      /* the terminator lies before length - 1: the loop ends with what it printed */
                      StringCase{"TerminatorEarly", "hello", 5000, 5, {"hello"}}),
    [](const ::testing::TestParamInfo<StringCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* ---- fatal listener ---------------------------------------------------- */

struct ListenerRecord {
    int calls = 0;
    size_t linesAtCall = 0;
    // This starts at a non-zero value, which also reads as a refusal, so the call count has to be
    // checked as well to know that the listener ran.
    int32_t setterResult = -7;
};

// Runs inside the fatal report. It notes how many lines had been captured by then, which tells the
// tests whether the listener ran before or after the output.
void recordingListener(void *param)
{
    ListenerRecord *record = static_cast<ListenerRecord *>(param);
    ++record->calls;
    record->linesAtCall = captured().size();
    /* replacing the listener while it is being called is refused */
    record->setterResult = ORXLog_setOnFatalErrorListener(recordingListener, param);
}

TEST_F(LogFixture, FatalMessageCallsTheListenerOnce)
{
    ListenerRecord record;
    ASSERT_EQ(ORXLog_setOnFatalErrorListener(recordingListener, &record), 0);
    // An error first, to show that lower levels leave the listener alone. Its line also counts
    // towards linesAtCall below.
    logCreationFailure(ORX_LOG_BIT_ERROR);
    EXPECT_EQ(record.calls, 0);
    logCreationFailure(ORX_LOG_BIT_FATAL);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.linesAtCall, 2u); /* after the fatal line went out */
    EXPECT_NE(record.setterResult, 0);
    /* outside a fatal report the setter stores again */
    EXPECT_EQ(ORXLog_setOnFatalErrorListener(nullptr, nullptr), 0);
    logCreationFailure(ORX_LOG_BIT_FATAL);
    EXPECT_EQ(record.calls, 1);
}

TEST_F(LogFixture, FatalStringCallsTheListenerAfterTheLastPiece)
{
    ListenerRecord record;
    ASSERT_EQ(ORXLog_setOnFatalErrorListener(recordingListener, &record), 0);
    const std::string text(1500, 'z');
    // The length 1501 includes the terminator. The 1500 characters leave as pieces of 1022 and
    // 478, after the header line.
    ORXLogString_printWithParams(~0u, ORX_LOG_BIT_FATAL, PRES, F, 1, "M", text.c_str(), 1501);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.linesAtCall, 3u); /* header, two pieces */
}

TEST_F(LogFixture, FatalMessageDoesNotAbortByDefault)
{
    // Both values below have to let the process go on, otherwise the test program itself would end
    // here.
    ORXLog_abortOnFatalError = 0;
    logCreationFailure(ORX_LOG_BIT_FATAL);
    ORXLog_abortOnFatalError = 2; /* only exactly 1 aborts */
    logCreationFailure(ORX_LOG_BIT_FATAL);
    EXPECT_EQ(captured().size(), 2u);
}

using LogDeathTest = LogFixture;

// GoogleTest runs suites whose name ends in DeathTest before the others, ahead of the tests here
// that start threads.
TEST_F(LogDeathTest, FatalMessageAbortsWhenAsked)
{
    // In this style the child process starts the test program afresh instead of continuing from a
    // fork, which avoids trouble with threads that may exist in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child. The text on stderr appears only if the error message did not
    // abort, and the block must then die at the fatal message, because running to its end counts
    // as a failure.
    EXPECT_DEATH(
        {
            ORXLog_abortOnFatalError = 1;
            logCreationFailure(ORX_LOG_BIT_ERROR);
            fputs("still alive\n", stderr);
            logCreationFailure(ORX_LOG_BIT_FATAL);
        },
        "still alive");
    // The child set its own copy of the switch, so the parent's value is unchanged.
    EXPECT_EQ(ORXLog_abortOnFatalError, 0);
}

/* ---- concurrent callers ------------------------------------------------- */

std::mutex concurrentMutex;
// Both counters are guarded by concurrentMutex while the workers log; the test reads them after
// joining all threads.
int concurrentBadLines = 0;
int concurrentLines = 0;
// Stands in for the capturing hook, since several threads call it at once. Comparing the complete
// line reveals text mixed from two concurrent calls.
int32_t concurrentHook(uint32_t, uint32_t levelIndex, uint32_t, uint32_t, uint32_t, const char *line) noexcept
{
    const std::lock_guard<std::mutex> lock(concurrentMutex);
    ++concurrentLines;
    if (levelIndex != 0 || std::strcmp(line, "Mx0D:src/f.cpp:7:ORX0x3000004:worker\n") != 0) {
        ++concurrentBadLines;
    }
    return 0;
}

struct PairedParam {
    // Atomic because the listeners can run on several worker threads.
    std::atomic<int> calls{0};
    std::atomic<int> mismatches{0};
};
PairedParam paramA;
PairedParam paramB;
// Each listener knows the one parameter it is registered with. Receiving the other one means that
// the function of one registration was combined with the data of another.
void listenerA(void *param)
{
    PairedParam *p = static_cast<PairedParam *>(param);
    p->calls++;
    if (p != &paramA) {
        p->mismatches++;
    }
}
void listenerB(void *param)
{
    PairedParam *p = static_cast<PairedParam *>(param);
    p->calls++;
    if (p != &paramB) {
        p->mismatches++;
    }
}

TEST_F(LogFixture, ConcurrentFatalCallsSeeWholeListenerPairs)
{
    ORXLog_registerOnMessageMethod(concurrentHook);
    // The workers send real fatal messages, so aborting has to be off.
    ORXLog_abortOnFatalError = 0;
    constexpr int THREADS = 4;
    constexpr int CALLS = 300;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < CALLS; ++i) {
                ORXLogMessage_printWithParams(~0u, ORX_LOG_BIT_FATAL, PRES, F, 7, "M", ORX_LOG_ANY_s, "worker");
            }
        });
    }
    // Swaps the two pairs for as long as the workers run. A swap is refused while a fatal report
    // is in progress, and how often this happens depends on timing, so the total is not judged.
    std::thread setter([&done] {
        int refused = 0;
        for (int i = 0; !done.load(); ++i) {
            refused += ORXLog_setOnFatalErrorListener(i % 2 ? listenerA : listenerB,
                                                      i % 2 ? (void *)&paramA : (void *)&paramB) != 0;
        }
        (void)refused;
    });
    for (std::thread &t : threads) {
        t.join();
    }
    // Set only after the workers have been joined, so that the pairs keep changing during all of
    // their calls.
    done = true;
    setter.join();
    // 4 threads with 300 calls each make 1200 lines, whatever the listener does.
    EXPECT_EQ(concurrentLines, THREADS * CALLS);
    EXPECT_EQ(concurrentBadLines, 0);
    EXPECT_EQ(paramA.mismatches.load() + paramB.mismatches.load(), 0);
    // An upper bound only: a fatal message calls at most one listener, and one sent before the
    // setter's first store may find none.
    EXPECT_LE(paramA.calls.load() + paramB.calls.load(), THREADS * CALLS);
}

/* ---- backtrace and function history ------------------------------------ */

struct BacktraceCall {
    uint32_t depth, mode, fromSigsegv;
    // Number of lines captured when the backtrace was requested; a message's own line must not be
    // included yet.
    size_t linesBefore;
};
// The hooks are plain functions without a context argument, so their records live in static
// storage and each test has to clear them before use.
std::vector<BacktraceCall> &backtraceCalls()
{
    static std::vector<BacktraceCall> calls;
    return calls;
}
int historyCalls = 0;
void recordBacktrace(uint32_t depth, uint32_t mode, uint32_t fromSigsegv)
{
    backtraceCalls().push_back({depth, mode, fromSigsegv, captured().size()});
}
void recordHistory() { ++historyCalls; }

TEST_F(LogFixture, BacktraceRunsBeforeTheLine)
{
    backtraceCalls().clear();
    historyCalls = 0;
    ORXLog_logBacktrace = recordBacktrace;
    ORXLog_logFunctionHistory = recordHistory;
    logCreationFailure(ORX_LOG_BIT_FATAL);
    // The method name alone makes the difference here: with this one the backtrace hook is told
    // that the call comes from the segmentation fault handler.
    logCreationFailure(ORX_LOG_BIT_FATAL, F, "ORXOsapiThread_onSigsegvHandler");
    logCreationFailure(ORX_LOG_BIT_ERROR); /* default error mask: no backtrace bit */
    // 0x52 is the default 0x12 plus the backtrace bit 0x40, so the same error message now asks for
    // a backtrace.
    ORXLog_setPrintMaskByLogLevel(0x52, ORX_LOG_INDEX_ERROR);
    logCreationFailure(ORX_LOG_BIT_ERROR);
    ASSERT_EQ(backtraceCalls().size(), 3u);
    EXPECT_EQ(historyCalls, 3);
    // The lines before each call are 0, 1 and 3. The jump from 1 to 3 comes from the error message
    // that printed a line without asking for a backtrace. The mode is 2 for the fatal messages and
    // 0 for the error.
    const BacktraceCall expected[] = {{4, 2, 0, 0}, {4, 2, 1, 1}, {4, 0, 0, 3}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(backtraceCalls()[i].depth, expected[i].depth) << i;
        EXPECT_EQ(backtraceCalls()[i].mode, expected[i].mode) << i;
        EXPECT_EQ(backtraceCalls()[i].fromSigsegv, expected[i].fromSigsegv) << i;
        EXPECT_EQ(backtraceCalls()[i].linesBefore, expected[i].linesBefore) << i;
    }
}

/* ---- output hook ------------------------------------------------------- */

TEST_F(LogFixture, DefaultHookWritesToStandardOutput)
{
    const ORXLogOnMessageMethod hook = ORXLog_getDefaultOnMessageMethod();
    ASSERT_NE(hook, nullptr);
    // A null line is refused with -1 instead of being printed.
    EXPECT_EQ(hook(0, 1, 0, 0, 23, nullptr), -1);
    ::testing::internal::CaptureStdout();
    const int32_t written = hook(0, 1, 0, 0, 23, "to stdout\n");
    // Registering null stores the default hook itself, so the variable never holds null by this
    // route.
    ORXLog_registerOnMessageMethod(nullptr);
    EXPECT_EQ(ORXLog_onMessage, hook);
    ORXLogParamString_printWithParams(0, 0, 0, nullptr, 0, nullptr, "through %s\n", "default");
    /* a null written straight into the variable also means the default */
    ORXLog_onMessage = nullptr;
    ORXLogParamString_printWithParams(0, 0, 0, nullptr, 0, nullptr, "null hook\n");
    // Ends the capture and compares all three outputs in order: the direct call, the registered
    // default and the null variable.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to stdout\nthrough default\nnull hook\n");
    EXPECT_EQ(written, 10);
}

/* ---- call-site gate ---------------------------------------------------- */

uint32_t workerCategories(const void *worker) { return *static_cast<const uint32_t *>(worker); }
int workerEvaluations = 0;
// Counts how often the worker argument is evaluated. A function call would evaluate its arguments
// beforehand, so a count of zero requires ORXLog_isOn to expand as a macro that tests the masks
// first.
const void *countedWorker(const void *worker)
{
    ++workerEvaluations;
    return worker;
}

TEST_F(LogFixture, GateUsesModuleMasksThenWorkerCategories)
{
    PRESLog_setBitmaps(0x1, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR);
    // Variables rather than constants, because their addresses act as workers: workerCategories
    // reads the category word behind the pointer.
    const uint32_t security = ORX_LOG_CATEGORY_SECURITY;
    const uint32_t discovery = ORX_LOG_CATEGORY_DISCOVERY;
    workerEvaluations = 0;

    EXPECT_TRUE(ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_ERROR, 0x1,
                            countedWorker(&security)));
    EXPECT_EQ(workerEvaluations, 0); /* the masks decided, the worker is never looked at */
    EXPECT_FALSE(ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_ERROR, 0x2,
                             (const void *)nullptr));
    /* warning is masked off and has no category mask yet */
    EXPECT_FALSE(ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_WARNING, 0x1,
                             countedWorker(&security)));
    // The worker is still untouched: with no category enabled for warnings, there is nothing to
    // compare it with.
    EXPECT_EQ(workerEvaluations, 0);

    // This opens warnings for one category only. The module masks stay as they are, so from here
    // on a warning can pass only through the worker's category.
    ORXLogCategory_setCategoryBitmaps(security, ORX_LOG_BIT_WARNING);
    /* no worker hook installed yet */
    EXPECT_FALSE(
        ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_WARNING, 0x1, &security));
    // Without this hook the gate cannot tell a worker's categories and stays closed, as the check
    // above shows.
    ORXLog_g_workerCategoriesMethod = workerCategories;
    EXPECT_TRUE(
        ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_WARNING, 0x1, &security));
    // Same level and hook, but this worker's category was not enabled.
    EXPECT_FALSE(
        ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_WARNING, 0x1, &discovery));
    EXPECT_FALSE(ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_WARNING, 0x1,
                             (const void *)nullptr));
    /* the submodule mask does not hold back a category match */
    EXPECT_TRUE(
        ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_WARNING, 0x2, &security));
}

TEST_F(LogFixture, MacrosLogOnlyWhenTheGateIsOpen)
{
    PRESLog_setBitmaps(0x1, ORX_LOG_BIT_ERROR);
    int evaluations = 0;
    // Counts evaluations of the message argument: a closed gate must skip the work of building it,
    // not just the output.
    auto arg = [&evaluations]() {
        ++evaluations;
        return "db";
    };
    // Closed by the level, as only error is enabled; the next call is closed by its submodule bit
    // 0x2.
    ORXLog_msg(PRESLog, PRES, ORX_LOG_BIT_WARNING, 0x1, nullptr, "M", ORX_LOG_CREATION_FAILURE_s, arg());
    ORXLog_paramMsg(PRESLog, PRES, ORX_LOG_BIT_ERROR, 0x2, nullptr, "M", ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                    arg());
    EXPECT_EQ(evaluations, 0);
    EXPECT_TRUE(captured().empty());
    ORXLog_msg(PRESLog, PRES, ORX_LOG_BIT_ERROR, 0x1, nullptr, "M", ORX_LOG_CREATION_FAILURE_s, arg());
    ORXLog_paramMsg(PRESLog, PRES, ORX_LOG_BIT_ERROR, 0x1, nullptr, "M", ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                    arg());
    // Plain text passes no gate and gets no header, whatever the module masks say.
    ORXLog_plainText("plain %d\n", 7);
    ASSERT_EQ(captured().size(), 3u);
    EXPECT_EQ(captured()[0].line, "M:!create db\n");
    EXPECT_EQ(captured()[1].line, "M:FAILED TO CREATE | db\n");
    EXPECT_EQ(captured()[2].line, "plain 7\n");
}

/* ---- print masks ------------------------------------------------------- */

TEST_F(LogFixture, PrintMaskAccessors)
{
    EXPECT_EQ(ORXLog_getPrintMaskByLogLevel(0), 0x6Fu);
    for (uint32_t i = 1; i < 6; ++i) {
        EXPECT_EQ(ORXLog_getPrintMaskByLogLevel(i), 0x12u) << i;
    }
    // Sets levels 1 to 5 together and leaves fatal alone, so the fuller fatal line survives a
    // general change.
    ORXLog_setPrintMask(0x3F);
    EXPECT_EQ(ORXLog_getPrintMaskByLogLevel(0), 0x6Fu);
    EXPECT_EQ(ORXLog_getPrintMask(), 0x3Fu);
    EXPECT_EQ(ORXLog_getPrintMaskByLogLevel(5), 0x3Fu);
    // Appending adds bits to what is there: 0x3F becomes 0x1000003F, again for the non-fatal
    // levels only.
    ORXLog_appendPrintMask(ORX_LOG_PRINT_COLOR);
    EXPECT_EQ(ORXLog_getPrintMaskByLogLevel(0), 0x6Fu);
    EXPECT_EQ(ORXLog_getPrintMaskByLogLevel(3), 0x1000003Fu);
    // Setting by index is the call that does reach the fatal level.
    ORXLog_setPrintMaskByLogLevel(0x1, 0);
    ORXLog_setPrintMaskByLogLevel(0x2, 6); /* ignored */
    EXPECT_EQ(ORXLog_printMask[0], 0x1u);
    // An index out of range reads as the default 0x12, not as the value currently set for the
    // other levels.
    EXPECT_EQ(ORXLog_getPrintMaskByLogLevel(6), 0x12u);
    EXPECT_EQ(ORXLog_getPrintMaskByLogLevel(0xFFFFFFFFu), 0x12u);
}

/* ---- level index and small helpers ------------------------------------ */

TEST(LogLevelIndex, FromLevelBits)
{
    // The lowest set bit decides, so the most severe level wins: 0x06 gives 1 and 0x18 gives 3.
    // Bits above 0x20 are ignored, and a value with none of the six level bits gives 5.
    const struct {
        uint32_t bits, index;
    } cases[] = {{0x01, 0}, {0x03, 0}, {0x02, 1}, {0x06, 1}, {0x04, 2}, {0x08, 3},      {0x18, 3},
                 {0x10, 4}, {0x30, 4}, {0x20, 5}, {0x00, 5}, {0x40, 5}, {0xFFFFFFC0, 5}};
    for (const auto &c : cases) {
        EXPECT_EQ(ORXLog_getLevelIndex(c.bits), c.index) << std::hex << c.bits;
    }
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ORX_LOG_INSTRUMENT_BIT_FROM_LOG_LEVEL[i], 1u << i);
    }
}

TEST(LogHelpers, SyslogLevelBits)
{
    // Levels 0 to 7 map to 1 << level, so 3 gives 0x8. Anything outside, negative values included,
    // gives 0x80 and must not reach the shift.
    const struct {
        int32_t level;
        uint32_t bit;
    } cases[] = {{0, 0x1}, {3, 0x8}, {6, 0x40}, {7, 0x80}, {-1, 0x80}, {INT32_MIN, 0x80}, {100, 0x80}};
    for (const auto &c : cases) {
        EXPECT_EQ(ORXSyslog_getInstrumentBitFromSyslogLevel(c.level), c.bit) << c.level;
    }
}

TEST(LogHelpers, EnabledBitCount)
{
    EXPECT_EQ(ORXLog_getEnabledBitCount(0), 0);
    // 0x6F is 0110 1111 in binary, which has six bits set.
    EXPECT_EQ(ORXLog_getEnabledBitCount(0x6F), 6);
    EXPECT_EQ(ORXLog_getEnabledBitCount(0x80000001u), 2);
    EXPECT_EQ(ORXLog_getEnabledBitCount(0xFFFFFFFFu), 32);
}

TEST(LogHelpers, Snprintf)
{
    char buffer[8];
    // The filler makes an unwritten byte visible: a missing terminator or an untouched buffer
    // shows as Q.
    std::memset(buffer, 'Q', sizeof(buffer));
    // Truncation returns -1, not the full length that the C function would give, but the buffer
    // still ends in a terminator: three characters and the NUL fill the four bytes.
    EXPECT_EQ(ORXLog_snprintf(buffer, 4, "%s", "abcd"), -1);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(ORXLog_snprintf(buffer, 5, "%s", "abcd"), 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(ORXLog_snprintf(buffer, 8, "%d-%d", 12, 34), 5);
    EXPECT_STREQ(buffer, "12-34");
    // Null with size 0 is the measuring call and returns the length needed. A real buffer with
    // size 0, further down, returns -1 and is left unwritten.
    EXPECT_EQ(ORXLog_snprintf(nullptr, 0, "%s", "abcd"), 4);
    std::memset(buffer, 'Q', sizeof(buffer));
    EXPECT_EQ(ORXLog_snprintf(buffer, 0, "%s", "abcd"), -1);
    EXPECT_EQ(buffer[0], 'Q');
    EXPECT_EQ(ORXLog_snprintf(buffer, 1, "%s", ""), 0);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(LogHelpers, StrnlenFlushAndBreakpoint)
{
    EXPECT_EQ(ORXLog_strnlen(nullptr, 10), 0u);
    // The limit is returned when no terminator is found within it, so the result never exceeds the
    // second argument.
    EXPECT_EQ(ORXLog_strnlen("hello", 3), 3u);
    EXPECT_EQ(ORXLog_strnlen("hi", 10), 2u);
    EXPECT_EQ(ORXLog_strnlen("hi", 0), 0u);
    EXPECT_EQ(ORXLog_flush(), 0);
    EXPECT_EQ(ORXLog_onAssertBreakpoint(), -1);
}

// This test does not use LogFixture and reads the variables as they stand, so it holds only if
// tests that ran earlier in the same process have put the hooks back to null.
TEST(LogVariables, InitialValuesAndSentinel)
{
    EXPECT_STREQ(ORXLogCategory_g_label[0], "Discovery");
    EXPECT_STREQ(ORXLogCategory_g_label[1], "Security");
    EXPECT_STREQ(ORXLogCategory_g_label[2], "User");
    // 3 is fatal (0x1) plus error (0x2), the same as the modules start with.
    EXPECT_EQ(ORXLog_g_securityEventInstrumentationMask, 3u);
    EXPECT_EQ(ORXLog_g_enable_backtrace_upon_sigsegv, 0u);
    EXPECT_EQ(ORXLog_onFatalErrorListenerMethod, nullptr);
    EXPECT_EQ(ORXLog_logBacktrace, nullptr);
    EXPECT_EQ(ORXLog_logFunctionHistory, nullptr);
    EXPECT_EQ(ORXLog_addToFunctionHistory, nullptr);
    ASSERT_NE(ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL, nullptr);
    EXPECT_STREQ(ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL, "");
    // The variable's own name is stored one byte after its start. A sentinel defined without those
    // extra bytes would make this read run past its end.
    EXPECT_STREQ(ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL + 1, "ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL");
}

} // namespace
