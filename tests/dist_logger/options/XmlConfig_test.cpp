/* The "distributed_logger" element: documents through the core's parser into
 * options (a table of documents, each with the options it gives or the
 * errors it reports), finding the element, saving it (checked by xmllint
 * and by parsing it back) and the class's own failure paths. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "OptionsTestSupport.h"
#include "XmlConfigTestSupport.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "xml/Infrastructure.h"

namespace {

using dloptions::documentWith;
using dloptions::makeDefault;
using dloptions::OptionsPtr;
using dloptions::parseReports;
using dloptions::printedBy;
using dloptions::XmlHarness;

// Function names that a report carries, compared as whole strings. One bad value can give two
// reports: for the level "warning" the converter reports first, then the end-tag handler, and the
// table lists them in that order.
const char *const END_ELEMENT = "ORX_DL_XMLConfig_onEndElement";
const char *const FILTER_LEVEL = "ORX_DL_XMLConfig_getFilterLevelFromString";
const char *const MASK = "ORX_DL_XMLConfig_getThreadSettingsKindMask";
const char *const PRIORITY = "ORX_DL_XMLConfig_getThreadPriority";
const char *const STACK_SIZE = "ORX_DL_XMLConfig_getThreadStackSize";
const char *const CPU_LIST = "ORX_DL_XMLConfig_addElementToCpuList";
const char *const ROTATION = "ORX_DL_XMLConfig_getCpuRotation";
const char *const QUEUE_SIZE = "ORX_DL_XMLConfig_getQueueSize";
// Shared by the level, priority, stack size and queue size rows whose text has no digits to read,
// such as "big" or "many".
const char *const INTEGER_EXPECTED = "integer expected in XML text";

using Reports = std::vector<std::pair<std::string, std::string>>; /* function, message */

// One row of the table: what goes inside the distributed_logger element, and what must be seen
// afterwards in the options, the reports and the printed text. The three are checked separately,
// since a failed parse still leaves options behind.
struct DocumentCase {
    const char *name;
    std::string children;
    /* Applied to the options of an element without children. */
    std::function<void(ORX_DL_Options *)> expected;
    // Compared in order and in number. A row with even one report also expects parse to return
    // false.
    Reports reports; /* none: the parse succeeds */
    // The exact text that printedBy captures during the parse. Parse errors go to
    // recordParseReport instead, so this stays empty except where setting an option itself prints,
    // as with a queue size of 0.
    const char *printed = "";
};

// For rows whose options stay at the element's defaults. A real function is needed, because
// calling an empty std::function throws.
void none(ORX_DL_Options *) {}

// Adds no newline, so that the wrapped settings stay on the line the reports are checked against.
std::string thread(const std::string &children) { return "<thread>" + children + "</thread>"; }

// The numbers are given in the order of the element tags in the document.
void cpus(ORX_DL_Options *o, std::initializer_list<int32_t> list) { dloptions::setCpuList(&o->threadSettings, list); }

// A row with reports can still change options: what was read before the bad value stays.
// "STDIO|BOGUS|FLOATING_POINT" keeps mask 2 from STDIO and never adds the 1 of FLOATING_POINT, and
// a stack size of 4096 survives a following -2. PriorityNoDigitsGivesZero differs: its "high"
// replaces the earlier 3 with 0.
const DocumentCase DOCUMENT_CASES[] = {
    {"NoChildren", "", none, {}},
    {"LevelWord", "<filter_level>WARNING</filter_level>", [](ORX_DL_Options *o) { o->filterLevel = 400; }, {}},
    {"LevelWordsAreExact",
     "<filter_level>warning</filter_level>",
     none,
     {{FILTER_LEVEL, INTEGER_EXPECTED}, {END_ELEMENT, "invalid filter level string in XML configuration"}}},
    {"LevelNumber", "<filter_level>650</filter_level>", [](ORX_DL_Options *o) { o->filterLevel = 650; }, {}},
    {"LevelNumberThenText", "<filter_level> 12abc</filter_level>", [](ORX_DL_Options *o) { o->filterLevel = 12; }, {}},
    {"LevelClamped",
     "<filter_level>99999999999</filter_level>",
     [](ORX_DL_Options *o) { o->filterLevel = INT32_MAX; },
     {}},
    {"LevelNegative",
     "<filter_level>-5</filter_level>",
     none,
     {{FILTER_LEVEL, "negative integer not allowed for filter level"},
      {END_ELEMENT, "invalid filter level string in XML configuration"}}},
    {"LevelEmpty",
     "<filter_level></filter_level>",
     none,
     {{FILTER_LEVEL, INTEGER_EXPECTED}, {END_ELEMENT, "invalid filter level string in XML configuration"}}},
    {"Enabled", "<enabled>true</enabled>", [](ORX_DL_Options *o) { o->enabled = 1; }, {}},
    {"EnabledAnyCase", "<enabled>YES</enabled>", [](ORX_DL_Options *o) { o->enabled = 1; }, {}},
    {"EnabledNoBoolean", "<enabled>ture</enabled>", none, {{END_ELEMENT, "boolean expected in XML text"}}},
    {"EchoAndInfrastructureOff",
     "<echo_to_stdout>false</echo_to_stdout><log_infrastructure_messages>0</log_infrastructure_messages>",
     [](ORX_DL_Options *o) {
         // Both flags are on in a new element, so a zero here proves that the text was read. One
         // is written "false" and the other "0", which covers two spellings.
         o->echoToStdout = 0;
         o->logInfrastructureMessages = 0;
     },
     {}},
    {"MaskWordsAnyCase",
     thread("<mask>FLOATING_POINT | stdio</mask>"),
     [](ORX_DL_Options *o) { o->threadSettings.mask = 3; },
     {}},
    {"MaskAllSpellings",
     thread("<mask>DDS_THREAD_SETTINGS_REALTIME_PRIORITY|THREAD_SETTINGS_PRIORITY_ENFORCE|MASK_DEFAULT</mask>"),
     [](ORX_DL_Options *o) { o->threadSettings.mask = 24; },
     {}},
    {"MaskStopsAtTheFirstUnknownWord",
     thread("<mask>STDIO|BOGUS|FLOATING_POINT</mask>"),
     [](ORX_DL_Options *o) { o->threadSettings.mask = 2; },
     {{MASK, "illegal value on thread mask XML tag"}}},
    {"MaskEmptyPiece",
     thread("<mask>STDIO|</mask>"),
     [](ORX_DL_Options *o) { o->threadSettings.mask = 2; },
     {{MASK, "illegal value on thread mask XML tag"}}},
    {"MaskEmpty", thread("<mask> </mask>"), none, {}},
    {"MaskTooLong",
     thread("<mask>" + std::string(2048, 'S') + "</mask>"),
     none,
     {{MASK, "thread settings kind too long"}}},
    {"MaskOutsideThreadIgnored", "<mask>STDIO</mask>", none, {}},
    {"PriorityWord",
     thread("<priority>max_priority</priority>"),
     [](ORX_DL_Options *o) { o->threadSettings.priority = 3; },
     {}},
    {"PriorityBelowNormal",
     thread("<priority>THREAD_PRIORITY_BELOW_NORMAL</priority>"),
     [](ORX_DL_Options *o) { o->threadSettings.priority = -2; },
     {}},
    {"PriorityNumber",
     thread("<priority>-7</priority>"),
     [](ORX_DL_Options *o) { o->threadSettings.priority = -7; },
     {}},
    {"PriorityClamped",
     thread("<priority>-99999999999</priority>"),
     [](ORX_DL_Options *o) { o->threadSettings.priority = INT32_MIN; },
     {}},
    {"PriorityNoDigitsGivesZero",
     thread("<priority>3</priority><priority>high</priority>"),
     [](ORX_DL_Options *o) { o->threadSettings.priority = 0; },
     {{PRIORITY, INTEGER_EXPECTED}}},
    {"StackSizeHex",
     thread("<stack_size>0x10000</stack_size>"),
     [](ORX_DL_Options *o) { o->threadSettings.stack_size = 65536; },
     {}},
    {"StackSizeOctal",
     thread("<stack_size>010</stack_size>"),
     [](ORX_DL_Options *o) { o->threadSettings.stack_size = 8; },
     {}},
    {"StackSizeDefaultWord",
     thread("<stack_size>1</stack_size><stack_size>thread_stack_size_default</stack_size>"),
     none,
     {}},
    {"StackSizeNegative",
     thread("<stack_size>4096</stack_size><stack_size>-2</stack_size>"),
     [](ORX_DL_Options *o) { o->threadSettings.stack_size = 4096; },
     {{STACK_SIZE, "positive integer expected"}}},
    {"StackSizeOutOfBounds",
     thread("<stack_size>0x100000000</stack_size>"),
     none,
     {{STACK_SIZE, "integer out of bounds in XML text"}}},
    {"StackSizeNoDigits", thread("<stack_size>big</stack_size>"), none, {{STACK_SIZE, INTEGER_EXPECTED}}},
    {"CpuListInDocumentOrder",
     thread("<cpu_list><element>4</element><element>0x2</element><element>7</element></cpu_list>"),
     [](ORX_DL_Options *o) {
         // Neither sorted nor ascending, so a list that was reordered would differ from the
         // document. The middle value is written 0x2, which also covers hexadecimal text.
         cpus(o, {4, 2, 7});
     },
     {}},
    {"CpuListNegativeNotStored",
     thread("<cpu_list><element>1</element><element>-1</element></cpu_list>"),
     [](ORX_DL_Options *o) { cpus(o, {1}); },
     {{CPU_LIST, "positive integer expected"}}},
    {"CpuListElementOutsideListIgnored", thread("<element>3</element><cpu_list></cpu_list>"), none, {}},
    {"CpuRotation",
     thread("<cpu_rotation>cpu_rr_rotation</cpu_rotation>"),
     [](ORX_DL_Options *o) { o->threadSettings.cpu_rotation = 1; },
     {}},
    {"CpuRotationUnknown",
     thread("<cpu_rotation>RANDOM</cpu_rotation>"),
     none,
     {{ROTATION, "error getting cpu_rotation"}}},
    {"QueueSizeHex", "<queue_size>0x40</queue_size>", [](ORX_DL_Options *o) { o->queueSize = 64; }, {}},
    {"QueueSizeZero",
     "<queue_size>0</queue_size>",
     none,
     {{QUEUE_SIZE, "positive integer expected"}},
     "DL Error: ORX_DL_Options_setQueueSize: Queue Size must be positive\n"
     "DL Error: ORX_DL_XMLConfig_onEndElement: Unable to set queue size\n"},
    {"QueueSizeNoDigits",
     "<queue_size>many</queue_size>",
     none,
     {{QUEUE_SIZE, INTEGER_EXPECTED}},
     "DL Error: ORX_DL_Options_setQueueSize: Queue Size must be positive\n"
     "DL Error: ORX_DL_XMLConfig_onEndElement: Unable to set queue size\n"},
    /* The state is not a stack: a top-level child's tag inside thread is
     * taken as that child. */
    {"TopLevelTagInsideThread", thread("<queue_size>5</queue_size>"), [](ORX_DL_Options *o) { o->queueSize = 5; }, {}},
    {"UnknownChildIgnored",
     "<colour>blue</colour><queue_size>9</queue_size>",
     [](ORX_DL_Options *o) { o->queueSize = 9; },
     {}},
    {"Everything",
     "<filter_level>DEBUG</filter_level><enabled>true</enabled><echo_to_stdout>false</echo_to_stdout>"
     "<log_infrastructure_messages>false</log_infrastructure_messages>" +
         thread("<mask>STDIO | REALTIME_PRIORITY</mask><priority>THREAD_PRIORITY_LOW</priority>"
                "<stack_size>131072</stack_size><cpu_list><element>1</element><element>3</element></cpu_list>"
                "<cpu_rotation>THREAD_SETTINGS_CPU_RR_ROTATION</cpu_rotation>") +
         "<queue_size>1024</queue_size>",
     [](ORX_DL_Options *o) {
         // Level, flags and queue size all differ from what an element without children gets, so a
         // child that was skipped shows up as a mismatch.
         o->filterLevel = 700;
         o->enabled = 1;
         o->echoToStdout = 0;
         o->logInfrastructureMessages = 0;
         // STDIO is 2 and REALTIME_PRIORITY is 8, and the words are joined by or: 2 | 8 = 10. The
         // spaces around the bar do not matter.
         o->threadSettings.mask = 10;
         o->threadSettings.priority = -3;
         o->threadSettings.stack_size = 131072;
         cpus(o, {1, 3});
         o->threadSettings.cpu_rotation = 1;
         o->queueSize = 1024;
     },
     {}},
};

/* The options of an element without children: the defaults, not enabled. */
OptionsPtr elementDefaults()
{
    // Each call builds new options, so the changes one row makes to its expected value cannot
    // reach another row.
    OptionsPtr o = makeDefault();
    // An element is disabled until it says otherwise. Without this line, rows that never mention
    // enabled would be compared with the wrong starting value.
    o->enabled = 0;
    return o;
}

/* The core's log lines (a failed parse logs one) are captured, not printed. */
class DistLoggerXml : public logtest::LogFixture {};
// The second base supplies GetParam, the first the same log capture that the plain tests use.
class DistLoggerXmlDocument : public logtest::LogFixture, public testing::WithParamInterface<DocumentCase> {};

// Parses the row's document, compares the reports and the printed text, then builds the expected
// options by applying the row's function to the element defaults. The options are examined after
// failed parses too, which works because the harness keeps the root object.
TEST_P(DistLoggerXmlDocument, GivesTheOptionsAndReportsOfTheTable)
{
    const DocumentCase &c = GetParam();
    XmlHarness xml;
    ASSERT_TRUE(xml.ready());
    bool parsed = false;
    // The parse runs inside the lambda so that its output is captured, and its result comes out
    // through the captured variable.
    const std::string printed = printedBy([&] { parsed = xml.parse(documentWith(c.children)); });
    EXPECT_EQ(parsed, c.reports.empty()) << logtest::allLogged();
    // ParseReport stores the message first while the table puts the function first, so the reports
    // are copied into pairs of the table's order. The vectors can then be compared in one step,
    // with both sides shown on a mismatch.
    Reports reports;
    for (const auto &r : parseReports()) reports.emplace_back(r.function, r.message);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(printed, c.printed);
    /* Every report names the children's line (the third of the document). */
    for (const auto &r : parseReports()) EXPECT_EQ(r.line, 3) << r.message;

    // Points into the document that the harness owns, so it is valid only until the next parse or
    // the end of the harness.
    ORX_DL_Options *options = xml.options();
    ASSERT_NE(options, nullptr);
    OptionsPtr expected = elementDefaults();
    c.expected(expected.get());
    // Gives only a yes or no. The single fields compared after it add the actual and expected
    // values to the output when the rows differ.
    EXPECT_TRUE(ORX_DL_Options_equals(options, expected.get()));
    EXPECT_EQ(options->filterLevel, expected->filterLevel);
    EXPECT_EQ(options->queueSize, expected->queueSize);
    EXPECT_EQ(options->threadSettings.mask, expected->threadSettings.mask);
    EXPECT_EQ(options->threadSettings.priority, expected->threadSettings.priority);
}

// The row's name becomes the last part of the test's name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DistLoggerXmlDocument, testing::ValuesIn(DOCUMENT_CASES),
                         [](const testing::TestParamInfo<DocumentCase> &i) { return std::string(i.param.name); });

/* ---- Finding the element ---------------------------------------------------- */

TEST_F(DistLoggerXml, FindsTheFirstElementInDocumentOrderAtAnyDepth)
{
    XmlHarness xml;
    ASSERT_TRUE(xml.ready());
    /* The element's parent must have a class to hold it: nested dds
     * elements make the levels. */
    ASSERT_TRUE(xml.parse("<dds><dds name=\"a\"><dds name=\"b\">"
                          "<distributed_logger name=\"first\"><queue_size>1</queue_size></distributed_logger>"
                          "</dds></dds>"
                          "<distributed_logger name=\"second\"><queue_size>2</queue_size></distributed_logger>"
                          "</dds>"));
    // The search goes down into a child before it moves on to the next one. "first" lies three
    // levels down inside "a", yet it is found before "second", which is a direct child of the
    // root.
    ORXXMLObject *found = ORX_DL_XMLConfig_getDLXMLObjectFromRoot(xml.root());
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(ORXXMLObject_getName(found), "first");
    EXPECT_EQ(ORX_DL_XMLConfig_getDLOptions(found)->queueSize, 1);
    EXPECT_EQ(ORX_DL_XMLConfig_getXMLConfigFromXMLRoot(xml.root()), found);
    /* From a subtree without one: none, its siblings are not searched. */
    ORXXMLObject *a = ORXXMLObject_getFirstChild(xml.root());
    ASSERT_NE(a, nullptr);
    // The first child of "a" is "b", the direct parent of the element, so the search also works
    // from an inner object. Starting at the element itself returns that element.
    EXPECT_EQ(ORX_DL_XMLConfig_getDLXMLObjectFromRoot(ORXXMLObject_getFirstChild(a)), found);
    EXPECT_EQ(ORX_DL_XMLConfig_getDLXMLObjectFromRoot(found), found);

    // This parse frees the previous document, so found and a must not be used from here on.
    ASSERT_TRUE(xml.parse("<dds><dds name=\"only\"/></dds>"));
    EXPECT_EQ(ORX_DL_XMLConfig_getDLXMLObjectFromRoot(xml.root()), nullptr);
    EXPECT_EQ(ORX_DL_XMLConfig_getDLXMLObjectFromRoot(nullptr), nullptr);
}

TEST_F(DistLoggerXml, OptionsOfNoOrAForeignObjectAreRefused)
{
    XmlHarness xml;
    ASSERT_TRUE(xml.parse("<dds/>"));
    // The same message is expected for a null object and for the root, which is a real object but
    // belongs to the "dds" class.
    const char *expected = "DL Error: ORX_DL_XMLConfig_getDLOptions: invalid XML configuration object\n";
    EXPECT_EQ(printedBy([] { EXPECT_EQ(ORX_DL_XMLConfig_getDLOptions(nullptr), nullptr); }), expected);
    // The lambda returns nothing, so only EXPECT checks fit the pattern used here: they record a
    // failure and let the capture finish.
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(ORX_DL_XMLConfig_getDLOptions(xml.root()), nullptr); }), expected);
}

/* ---- Saving ----------------------------------------------------------------- */

std::string saved(ORXXMLObject *object, int32_t *error = nullptr, int32_t indent = 0)
{
    // Saving takes two passes over one context: one without a buffer to learn the length, one that
    // writes the text. Both must start from the same indent, or the counted length would not match
    // the written one.
    ORXXMLSaveContext context;
    ORXXMLSaveContext_initialize(&context);
    context.indent = indent;
    ORX_DL_XMLConfig_save(object, &context); /* first pass: the length */
    // One byte more than the counted length, so the string has a byte to offer even when nothing
    // is to be written. The last resize cuts it off again.
    std::string text(context.length + 1, '\0');
    // Clears what the first pass left in the context, length and error included, so the indent has
    // to be set once more.
    ORXXMLSaveContext_initialize(&context);
    context.indent = indent;
    // The context writes straight into the string's storage, so text must not be resized until the
    // second pass is over.
    context.buffer = text.data();
    context.bufferSize = (int32_t)text.size();
    ORX_DL_XMLConfig_save(object, &context);
    // Checked for failing saves as well, since those tests also come through here: the indent must
    // return to its starting level however the save ends.
    EXPECT_EQ(context.indent, indent);
    if (error != nullptr) *error = context.error;
    text.resize(context.length);
    return text;
}

/* What xmllint says of text: 0 well-formed; -1 when xmllint is missing. */
int xmllintVerdict(const std::string &text)
{
    if (system("command -v xmllint >/dev/null 2>&1") != 0) return -1;
    // A writable array, because mkstemp replaces the X characters in place with the name it chose.
    // That name is then used for xmllint and unlink.
    char path[] = "/tmp/dl_xml_XXXXXX";
    const int fd = mkstemp(path);
    // Kept apart from -1: callers skip the check only for a missing xmllint, so trouble with the
    // temporary file fails the test.
    if (fd < 0) return -2;
    const ssize_t written = write(fd, text.data(), text.size());
    close(fd);
    if (written != (ssize_t)text.size()) return -2;
    // With --noout the document itself is not printed and only the exit status counts. system
    // returns 0 only when the command ran and exited with 0.
    const int status = system(("xmllint --noout " + std::string(path) + " 2>/dev/null").c_str());
    unlink(path);
    return status;
}

TEST_F(DistLoggerXml, SavingANewElementWritesTheDefaults)
{
    XmlHarness xml;
    ASSERT_TRUE(xml.parse(documentWith("")));
    // The whole text is compared, so the order of the children is fixed too. No thread element
    // appears, as the thread settings were not touched.
    EXPECT_EQ(saved(xml.dlObject()), "<distributed_logger>\n"
                                     "    <filter_level>INFO</filter_level>\n"
                                     "    <enabled>false</enabled>\n"
                                     "    <echo_to_stdout>true</echo_to_stdout>\n"
                                     "    <log_infrastructure_messages>true</log_infrastructure_messages>\n"
                                     "    <queue_size>128</queue_size>\n"
                                     "</distributed_logger>\n");
    /* At a deeper level, every line is indented one step more. */
    EXPECT_EQ(saved(xml.dlObject(), nullptr, 1).substr(0, 29), "    <distributed_logger>\n    ");
}

TEST_F(DistLoggerXml, SavingThreadSettingsAndNumbers)
{
    XmlHarness xml;
    // The mask goes in as short words in mixed case and comes out as full names. 650 is saved as a
    // number, while the default level is saved as the word INFO.
    ASSERT_TRUE(xml.parse(documentWith("<filter_level>650</filter_level>" +
                                       thread("<mask>FLOATING_POINT | stdio</mask><priority>7</priority>"))));
    // Once thread settings are written, cpu_list appears even when empty, but no stack_size
    // appears for a size that was never set.
    EXPECT_EQ(saved(xml.dlObject()), "<distributed_logger>\n"
                                     "    <filter_level>650</filter_level>\n"
                                     "    <enabled>false</enabled>\n"
                                     "    <echo_to_stdout>true</echo_to_stdout>\n"
                                     "    <log_infrastructure_messages>true</log_infrastructure_messages>\n"
                                     "    <thread>\n"
                                     "        <mask>THREAD_SETTINGS_FLOATING_POINT | THREAD_SETTINGS_STDIO</mask>\n"
                                     "        <priority>7</priority>\n"
                                     "        <cpu_list>\n"
                                     "        </cpu_list>\n"
                                     "        <cpu_rotation>THREAD_SETTINGS_CPU_NO_ROTATION</cpu_rotation>\n"
                                     "    </thread>\n"
                                     "    <queue_size>128</queue_size>\n"
                                     "</distributed_logger>\n");
}

/* Options worth a round trip: every field that the element holds. */
const std::vector<std::string> ROUND_TRIP_CHILDREN = {
    "",
    "<filter_level>SILENT</filter_level><enabled>true</enabled>",
    "<filter_level>123</filter_level><queue_size>1</queue_size><echo_to_stdout>false</echo_to_stdout>",
    thread("<mask>MASK_DEFAULT</mask><stack_size>65536</stack_size>"),
    thread("<mask>FLOATING_POINT|STDIO|REALTIME_PRIORITY|PRIORITY_ENFORCE</mask><priority>DDS_THREAD_PRIORITY_HIGH"
           "</priority><cpu_list><element>0</element><element>15</element><element>3</element></cpu_list>"
           "<cpu_rotation>CPU_RR_ROTATION</cpu_rotation>") +
        "<log_infrastructure_messages>false</log_infrastructure_messages><queue_size>4096</queue_size>",
    thread("<priority>-1</priority><priority>thread_priority_above_normal</priority>"),
};

TEST_F(DistLoggerXml, SavedElementIsWellFormedAndParsesBackEqual)
{
    for (const std::string &children : ROUND_TRIP_CHILDREN) {
        SCOPED_TRACE(children);
        XmlHarness xml;
        ASSERT_TRUE(xml.parse(documentWith(children))) << logtest::allLogged();
        // Starts at 1 so that the 0 expected below has to come from the save.
        int32_t error = 1;
        const std::string text = saved(xml.dlObject(), &error);
        EXPECT_EQ(error, 0);
        const int verdict = xmllintVerdict(text);
        if (verdict == -1) {
            GTEST_LOG_(INFO) << "xmllint not installed: well-formedness not checked";
        } else {
            EXPECT_EQ(verdict, 0) << text;
        }
        // The second parse frees the document that holds these options, so they are copied out
        // first. The copy goes into options that makeDefault has already set up.
        OptionsPtr first = makeDefault();
        ASSERT_TRUE(ORX_DL_Options_copy(first.get(), xml.options()));
        // The saved text is a bare element, so it is wrapped in a dds root, the class that can
        // hold it.
        ASSERT_TRUE(xml.parse("<dds>" + text + "</dds>")) << text;
        EXPECT_TRUE(ORX_DL_Options_equals(xml.options(), first.get())) << text;
    }
}

TEST_F(DistLoggerXml, UnknownRotationStopsTheSaveWithTheElementsClosed)
{
    XmlHarness xml;
    ASSERT_TRUE(xml.parse(documentWith(thread("<priority>2</priority>"))));
    // Set directly in the object, because the parser refuses an unknown rotation and would leave
    // the default.
    xml.options()->threadSettings.cpu_rotation = 5;
    int32_t error = 0;
    std::string text;
    const std::string printed = printedBy([&] { text = saved(xml.dlObject(), &error); });
    EXPECT_EQ(error, 1);
    // saved runs the save twice, so the message is searched for instead of comparing the whole
    // output.
    EXPECT_NE(printed.find("unknown cpu_rotation 5"), std::string::npos);
    // Writing stops at the bad value: neither its own tag nor the queue_size that normally follows
    // thread appears. Both open elements still get their end tags, which keeps the partial text
    // well-formed.
    EXPECT_EQ(text.find("cpu_rotation"), std::string::npos);
    EXPECT_EQ(text.find("queue_size"), std::string::npos);
    EXPECT_NE(text.find("    </thread>\n</distributed_logger>\n"), std::string::npos) << text;
    const int verdict = xmllintVerdict(text);
    if (verdict != -1) {
        EXPECT_EQ(verdict, 0) << text;
    }
}

TEST_F(DistLoggerXml, SavingWithoutAnElementWritesNothing)
{
    XmlHarness xml;
    ASSERT_TRUE(xml.parse("<dds/>"));
    int32_t error = 0;
    std::string text;
    // The root is a dds object without a distributed_logger. The printed text is dropped here, and
    // only the error flag and the empty result are checked.
    printedBy([&] { text = saved(xml.root(), &error); });
    EXPECT_EQ(error, 1);
    EXPECT_EQ(text, "");
    printedBy([&] { text = saved(nullptr, &error); });
    EXPECT_EQ(error, 1);
    ORX_DL_XMLConfig_save(xml.root(), nullptr); /* no context: nothing */
}

/* ---- The class and its objects ----------------------------------------------- */

TEST_F(DistLoggerXml, ClassNeedsALogFunctionAndIsDestroyedOnlyOnce)
{
    ORXXMLExtensionClass *c = nullptr;
    EXPECT_EQ(printedBy([&] { c = ORX_DL_XMLConfig_createXMLExtensionClass(nullptr); }),
              "DL Error: ORX_DL_XMLConfig_createXMLExtensionClass: invalid log function\n");
    EXPECT_EQ(c, nullptr);
    c = ORX_DL_XMLConfig_createXMLExtensionClass(dloptions::recordParseReport);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(ORXXMLExtensionClass_getTagName(c), "distributed_logger");
    // Returns 1 for a class that was destroyed and 0 for null. c must not be used after this call.
    EXPECT_EQ(ORX_DL_XMLConfig_destroyXMLExtensionClass(c), 1);
    printedBy([] { EXPECT_EQ(ORX_DL_XMLConfig_destroyXMLExtensionClass(nullptr), 0); });
}

TEST_F(DistLoggerXml, ObjectWithoutListenerIsNotCreated)
{
    // Has the same tag and the same creating function as the real class but no listener.
    // ORX_DL_XMLConfig_new is then called directly, without a parser.
    ORXXMLExtensionClass *bare = ORXXMLExtensionClass_new("distributed_logger", nullptr, 0, 1, nullptr, nullptr,
                                                          nullptr, ORX_DL_XMLConfig_new, nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    const char *attributes[] = {"name", "x", nullptr};
    // A marker that is never dereferenced. It shows that the null checked below was returned by
    // the call and was not simply the starting value.
    ORXXMLObject *o = reinterpret_cast<ORXXMLObject *>(1);
    EXPECT_EQ(printedBy([&] { o = ORX_DL_XMLConfig_new(bare, nullptr, attributes, nullptr); }),
              "DL Error: ORX_DL_XMLConfig_new: could not get extension listener\n");
    EXPECT_EQ(o, nullptr);
    ORX_DL_XMLConfig_ExtensionClassListener noFunction{nullptr};
    // The second refusal: a listener is present but its function is null. The listener lives on
    // this test's stack, which outlasts the calls that use it.
    bare->userData = &noFunction;
    EXPECT_EQ(printedBy([&] { o = ORX_DL_XMLConfig_new(bare, nullptr, attributes, nullptr); }),
              "DL Error: ORX_DL_XMLConfig_new: invalid parsing error log function\n");
    EXPECT_EQ(o, nullptr);
    ORXXMLExtensionClass_delete(bare);
}

/* Each allocation of a parse fails in turn: the parse fails or succeeds
 * whole, and nothing leaks. */
TEST_F(DistLoggerXml, AllocationFailuresDuringAParseLeakNothing)
{
    // Three list elements make the list grow during the parse, and the count is checked
    // afterwards.
    const std::string document =
        documentWith("<filter_level>DEBUG</filter_level><queue_size>9</queue_size>" +
                     thread("<cpu_list><element>1</element><element>2</element><element>3</element></cpu_list>"));
    const allocwalk::Result r = allocwalk::walk([&] {
        bool ok = false;
        printedBy([&] {
            // Built inside the walked function, so the allocations of the parser and of both
            // classes fail in turn as well. The destructor then has to clean up a harness that is
            // only partly made.
            XmlHarness xml;
            if (!xml.ready()) return;
            if (!xml.parse(document)) return;
            ORX_DL_Options *options = xml.options();
            // The content is checked, not just the parse result. A parse that claimed success but
            // lost the queue size or a list element would count as failed.
            ok = options != nullptr && options->queueSize == 9 &&
                 DDS_LongSeq_get_length(&options->threadSettings.cpu_list) == 3;
        });
        return ok;
    });
    EXPECT_TRUE(r.completed);
    // Guards against a walk that passes because hardly any allocation was reached.
    EXPECT_GT(r.failurePoints, 5);
}

} // namespace
