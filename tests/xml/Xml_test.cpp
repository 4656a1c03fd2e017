/* The XML configuration parser: save context, object tree, classes, "$(...)"
 * expansion, DTD validation, processing instructions, merging, and the
 * documents that must fail cleanly (malformed, entity bombs, DTDs outside the
 * document's folder). */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "log/common/Log.h"
#include "support/CounterScope.h"
#include "support/LogFixture.h"
#include "xml/Parser.h"
#include "xml/Xml_impl.h"

namespace {

// Shared trace of the callbacks below, in call order. It sits at file scope because the callbacks
// are plain C functions that get no fixture pointer. SetUp empties it, so a test sees its own
// parse events.
std::vector<std::string> g_events;

// Searches what the log fixture has captured so far. Loops over several documents clear the
// capture before each parse, because a message left by an earlier case would satisfy a later
// check.
bool logHas(const std::string &text) { return logtest::logged(text); }

// The base must stay the first member. The parser handles the object through &object->base, while
// deleteObject frees that same pointer and the tests cast it back to TestObject, so both addresses
// have to be equal.
struct TestObject {
    ORXXMLObject base;
    // Copy of the parser's number base at the moment of creation. It lets a test tell the base an
    // object was built under from the base the context holds after the parse.
    int32_t numberBase;
};

// Create callback shared by the dds, qos and item classes. The name is appended to a std::string
// and so must not be null. A tag written without one still gets here with a name: dds with "root",
// item with a generated one.
ORXXMLObject *createObject(ORXXMLExtensionClass *cls, ORXXMLObject *parent, const char **attributes,
                           ORXXMLContext *context)
{
    TestObject *object = static_cast<TestObject *>(calloc(1, sizeof(TestObject)));
    const char *name = ORXXMLHelper_getAttribute(attributes, "name");
    // On failure the base was not set up, so the memory is freed without a finalize. The null
    // return makes the parser fail the document at this tag.
    if (!ORXXMLObject_initialize(&object->base, cls, parent, name,
                                 ORXXMLHelper_getAttribute(attributes, "base_name"))) {
        free(object);
        return nullptr;
    }
    object->numberBase = context->numberBase;
    // The event carries the attribute after "$(...)" expansion, which is how
    // value="$(XML_TEST_DEPTH)" shows up as "create:item:P=12". Without a value the "=" is left
    // out too.
    const char *value = ORXXMLHelper_getAttribute(attributes, "value");
    g_events.push_back(std::string("create:") + cls->tagName + ":" + name +
                       (value != nullptr ? std::string("=") + value : std::string()));
    return &object->base;
}

// Counterpart of createObject. Finalize comes first because the base lives inside the block that
// free releases.
void deleteObject(ORXXMLObject *object)
{
    ORXXMLObject_finalize(object);
    free(object);
}

// Runs at the end of the object's own tag and also for a child tag that has no class of its own:
// for qos "Lib" the trace holds "end:Lib:setting=on" and then "end:Lib:qos=".
void onEndTag(ORXXMLObject *object, const char *tag, const char *text, ORXXMLContext *)
{
    g_events.push_back(std::string("end:") + ORXXMLObject_getName(object) + ":" + tag + "=" + text);
}

// Reports the start of a child tag that has no registered class, such as setting inside qos. The
// item child of the same qos produces a create event instead.
void onChildStartTag(ORXXMLObject *object, const char *tag, const char **, ORXXMLContext *)
{
    g_events.push_back(std::string("child:") + ORXXMLObject_getName(object) + ":" + tag);
}

std::string tempDir()
{
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal. The result is copied into the returned string before the array goes
    // away.
    char pattern[] = "/tmp/xml_test_XXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir != nullptr ? dir : "/tmp";
}

void writeFile(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "w");
    // A failed assertion in a void helper leaves this helper and not the calling test, which then
    // goes on without the file.
    ASSERT_NE(nullptr, file);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// Gives each test a fresh parser with three tags registered. dds is the one tag accepted as a
// document's root, while qos and item live below it. Tests reach into parser->context directly,
// since the structures are visible through the implementation header.
class XmlParserTest : public logtest::LogFixture {
protected:
    ORXXMLParser *parser = nullptr;
    ORXXMLExtensionClass *ddsClass = nullptr;
    ORXXMLExtensionClass *qosClass = nullptr;
    ORXXMLExtensionClass *itemClass = nullptr;
    // Tree that TearDown frees. A test that frees it earlier has to set it to null or assign a new
    // result at once, otherwise it would be freed twice.
    ORXXMLObject *root = nullptr;
    // Set by the tests that need files; while it is empty, TearDown has no folder to remove.
    std::string dir;

    void SetUp() override
    {
        LogFixture::SetUp();
        g_events.clear();
        ORXXMLLog_setBitmaps(0xFFFFFFFFu, 0x7);
        parser = ORXXMLParser_new();
        ASSERT_NE(nullptr, parser);
        // "root" is the name given to a dds element without a name attribute, as the event
        // "create:dds:root" shows. Document roots of other classes are refused, for example qos
        // with "Unexpected root tag".
        ddsClass = ORXXMLExtensionClass_new("dds", nullptr, 0, 1, "root", onChildStartTag, onEndTag, createObject,
                                            deleteObject, nullptr);
        qosClass = ORXXMLExtensionClass_new("qos", nullptr, 1, 0, nullptr, onChildStartTag, onEndTag, createObject,
                                            deleteObject, nullptr);
        itemClass = ORXXMLExtensionClass_new("item", nullptr, 0, 0, nullptr, nullptr, onEndTag, createObject,
                                             deleteObject, nullptr);
        // The parser refers to the classes without taking them over: the fixture keeps the
        // pointers and deletes them itself.
        ASSERT_EQ(1, ORXXMLParser_registerExtensionClass(parser, ddsClass));
        ASSERT_EQ(1, ORXXMLParser_registerExtensionClass(parser, qosClass));
        ASSERT_EQ(1, ORXXMLParser_registerExtensionClass(parser, itemClass));
    }

    void TearDown() override
    {
        /* a template's own line feed must not be doubled by its argument */
        for (const std::string &line : logtest::loggedLines()) {
            EXPECT_EQ(std::string::npos, line.find("\n\n")) << line;
        }
        // The order matters: freeing the tree needs the parser, and the classes carry the
        // deleteObject callback used for its objects. So the tree goes first, then the parser,
        // then the classes.
        if (root != nullptr) ORXXMLParser_freeDOM(parser, root);
        ORXXMLParser_delete(parser);
        ORXXMLExtensionClass_delete(ddsClass);
        ORXXMLExtensionClass_delete(qosClass);
        ORXXMLExtensionClass_delete(itemClass);
        if (!dir.empty()) {
            std::string command = "rm -rf '" + dir + "'";
            EXPECT_EQ(0, system(command.c_str()));
        }
        LogFixture::TearDown();
    }

    // Parses the fragments as one continuous document; a tag may open in one and close in the
    // next. An empty dtd list is passed as null with count 0. With existing set, the document is
    // merged into that tree and the same root comes back. Otherwise the caller gets a new tree to
    // free, usually by storing it in root.
    ORXXMLObject *parseText(const std::vector<const char *> &fragments, const std::vector<const char *> &dtd = {},
                            int32_t lenient = 0, ORXXMLObject *existing = nullptr)
    {
        return ORXXMLParser_parseFromString_ex(
            parser, dtd.empty() ? nullptr : const_cast<const char **>(dtd.data()), (int32_t)dtd.size(), lenient,
            const_cast<const char **>(fragments.data()), (int32_t)fragments.size(), existing, nullptr);
    }
};

/* ---- Save context ---------------------------------------------------------- */

TEST(XmlSaveContext, CountsWritesAndIndents)
{
    ORXXMLSaveContext context;
    // With neither a stream nor a buffer set, the context just counts: "abc" gives 3 and "42"
    // gives 2, hence 5.
    ORXXMLSaveContext_initialize(&context);
    ORXXMLSaveContext_appendString(&context, "abc");
    ORXXMLSaveContext_freeform(&context, "%d", 42);
    EXPECT_EQ(5u, context.length);
    EXPECT_EQ(0, context.error);

    char buffer[8];
    // Filling with 'z' means that a terminator found later was written by the context and was not
    // there by chance.
    memset(buffer, 'z', sizeof(buffer));
    ORXXMLSaveContext_initialize(&context);
    context.buffer = buffer;
    context.bufferSize = sizeof(buffer);
    ORXXMLSaveContext_appendString(&context, "abcdef");
    EXPECT_EQ(6u, context.length);
    // The buffer has 8 bytes and 6 characters are in it. Three more plus a terminator would need
    // 10, so nothing is copied, not even a part, but the length still grows to 9. Running out of
    // room is not an error; the caller sees it by comparing length with the size.
    ORXXMLSaveContext_appendString(&context, "xyz");
    EXPECT_EQ(9u, context.length);
    EXPECT_STREQ("abcdef", buffer);
    EXPECT_EQ(0, context.error);
    ORXXMLSaveContext_freeform(&context, "%s", "xyz");
    EXPECT_EQ(12u, context.length);
    // After a formatted write that does not fit, the bytes behind the accepted text are left open.
    // That is why just the first six are compared here, not the whole string.
    EXPECT_EQ(0, strncmp(buffer, "abcdef", 6));

    char wide[32];
    ORXXMLSaveContext_initialize(&context);
    context.buffer = wide;
    context.bufferSize = sizeof(wide);
    context.indent = 3;
    ORXXMLSaveContext_indent(&context);
    // An indent level is four spaces, so level 3 gives 12. Level 0 and an empty string below add
    // nothing.
    EXPECT_EQ(12u, context.length);
    EXPECT_EQ(std::string(12, ' '), std::string(wide));
    context.indent = 0;
    ORXXMLSaveContext_indent(&context);
    ORXXMLSaveContext_appendString(&context, "");
    EXPECT_EQ(12u, context.length);

    // The length sticks at the largest 32-bit value. Adding the 4 characters of "more" would
    // otherwise wrap it to 3, and a caller sizing a buffer from it would allocate far too little.
    context.length = 0xFFFFFFFFu;
    ORXXMLSaveContext_appendString(&context, "more");
    ORXXMLSaveContext_freeform(&context, "%s", "more");
    EXPECT_EQ(0xFFFFFFFFu, context.length);
    EXPECT_EQ(0, context.error);
    ORXXMLSaveContext_finalize(&context);

    /* two passes: count, then write into a buffer of the counted size */
    ORXXMLSaveContext_initialize(&context);
    ORXXMLSaveContext_freeform(&context, "<%s>%d</%s>", "a", 123456, "a");
    // The counted length leaves out the terminator: "<a>123456</a>" counts 3 + 6 + 4 = 13, so the
    // buffer needs 14 bytes. The second pass must use the same format and arguments as the first.
    std::string two(context.length + 1, '\0');
    ORXXMLSaveContext_initialize(&context);
    context.buffer = two.data();
    context.bufferSize = (int32_t)two.size();
    ORXXMLSaveContext_freeform(&context, "<%s>%d</%s>", "a", 123456, "a");
    EXPECT_STREQ("<a>123456</a>", two.c_str());
}

TEST(XmlSaveContext, WritesToAStream)
{
    FILE *file = tmpfile();
    ASSERT_NE(nullptr, file);
    ORXXMLSaveContext context;
    ORXXMLSaveContext_initialize(&context);
    char unused[4] = "zzz";
    context.file = file;
    context.buffer = unused; /* ignored while a stream is set */
    context.bufferSize = sizeof(unused);
    // The length also counts on a stream: 4 spaces of indent, 5 for "<a>42" and 5 for "</a>" with
    // its line feed make 14.
    context.indent = 1;
    ORXXMLSaveContext_indent(&context);
    ORXXMLSaveContext_freeform(&context, "<%s>%d", "a", 42);
    ORXXMLSaveContext_appendString(&context, "</a>\n");
    ORXXMLSaveContext_appendString(&context, "");
    EXPECT_EQ(0, context.error);
    EXPECT_EQ(14u, context.length);
    EXPECT_STREQ("zzz", unused);
    // C requires a reposition or flush between writing and reading the same stream; this does both
    // jobs.
    rewind(file);
    char text[64] = {};
    // Asking for more than 14 bytes shows that nothing extra was written. The zeroed array
    // supplies the terminator for the string comparison.
    EXPECT_EQ(14u, fread(text, 1, sizeof(text), file));
    EXPECT_STREQ("    <a>42</a>\n", text);
    fclose(file);

    /* a stream that refuses the bytes: the error sticks, the length stays */
    FILE *full = fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    // Without buffering, the device's refusal comes back from the write itself. With a buffer,
    // three bytes would be accepted and the failure would surface no earlier than the flush.
    setvbuf(full, nullptr, _IONBF, 0);
    ORXXMLSaveContext_initialize(&context);
    context.file = full;
    ORXXMLSaveContext_appendString(&context, "abc");
    EXPECT_EQ(1, context.error);
    EXPECT_EQ(0u, context.length);
    // Cleared by hand so that the formatted write has to report its own failure instead of showing
    // the error left by the append.
    context.error = 0;
    ORXXMLSaveContext_freeform(&context, "%s", "abc");
    EXPECT_EQ(1, context.error);
    EXPECT_EQ(0u, context.length);
    fclose(full);
}

TEST(XmlHelpers, TrimAndAttributes)
{
    // All six whitespace characters and nothing else: trimming from both ends must meet at an
    // empty string and not run past it.
    char text[] = " \t\n\v\f\r ";
    EXPECT_STREQ("", ORXXMLHelper_strTrim(text));
    char mixed[] = "  a b \n";
    EXPECT_STREQ("a b", ORXXMLHelper_strTrim(mixed));
    // An attribute list is name and value pointers in turn, ended by a null. The count is in
    // pairs, so these four strings count as 2. Names are compared with regard to case, and a
    // missing one gives null.
    const char *attributes[] = {"name", "n", "value", "v", nullptr};
    EXPECT_EQ(2, ORXXMLHelper_getAttributeCount(attributes));
    EXPECT_STREQ("v", ORXXMLHelper_getAttribute(attributes, "value"));
    EXPECT_EQ(nullptr, ORXXMLHelper_getAttribute(attributes, "Value"));
}

/* ---- Expansion ------------------------------------------------------------- */

TEST(XmlExpansion, EnvironmentUserVariablesAndLoops)
{
    ORXXMLLog_setBitmaps(0xFFFFFFFFu, 0);
    setenv("XML_TEST_HOME", "/home/t", 1);
    // The environment takes precedence over user variables, so a value inherited from the shell
    // would hide the one defined below.
    unsetenv("XML_TEST_ONLY_USER");
    // Order matters here, as the name defined twice must resolve to its later value. SELF loops
    // directly and PING and PONG through each other. TWICE uses one variable two times side by
    // side, which must not be mistaken for a loop. DOLLAR yields a "$" that must not join the text
    // after it to form a new reference.
    ORXXMLProperty variables[] = {
        {const_cast<char *>("XML_TEST_ONLY_USER"), const_cast<char *>("first")},
        {const_cast<char *>("XML_TEST_ONLY_USER"), const_cast<char *>("u")},
        {const_cast<char *>("XML_TEST_HOME"), const_cast<char *>("ignored")},
        {const_cast<char *>("NESTED"), const_cast<char *>("<$(XML_TEST_ONLY_USER)>")},
        {const_cast<char *>("SELF"), const_cast<char *>("x$(SELF)")},
        {const_cast<char *>("PING"), const_cast<char *>("$(PONG)")},
        {const_cast<char *>("PONG"), const_cast<char *>("$(PING)")},
        {const_cast<char *>("TWICE"), const_cast<char *>("$(NESTED)$(NESTED)")},
        {const_cast<char *>("DOLLAR"), const_cast<char *>("$")},
    };
    struct Case {
        const char *text;
        const char *expanded; /* NULL: fails */
    } cases[] = {
        {"$(XML_TEST_HOME)/x", "/home/t/x"}, /* the environment wins */
        {"$(XML_TEST_ONLY_USER)", "u"},      /* the last user variable wins */
        {"a$(NESTED)b", "a<u>b"},            /* expanded in its turn */
        {"$(TWICE)", "<u><u>"},
        {"no reference", "no reference"},
        {"$(XML_TEST_HOME", nullptr}, /* no closing parenthesis */
        {"$(XML_TEST_UNDEFINED)", nullptr},
        {"$(SELF)", nullptr},                             /* refers to itself */
        {"$(PING)", nullptr},                             /* through another */
        {"$(DOLLAR)(XML_TEST_HOME)", "$(XML_TEST_HOME)"}, /* no reference across a value's end */
    };
    for (const Case &c : cases) {
        // Expansion happens in place and the function is told no size, so the buffer must have the
        // full text size, however short the input is.
        std::string buffer(ORX_XML_TEXT_BUFFER_SIZE, '\0');
        strcpy(buffer.data(), c.text);
        // The 9 is the number of entries in variables and has to change with that array.
        char *result = ORXXMLHelper_expandEnvironmentVariables(buffer.data(), variables, 9);
        if (c.expanded == nullptr) {
            EXPECT_EQ(nullptr, result) << c.text;
        } else {
            ASSERT_NE(nullptr, result) << c.text;
            EXPECT_STREQ(c.expanded, result) << c.text;
        }
    }
    /* the environment's values are expanded in their turn too, never endlessly */
    setenv("XML_TEST_ENV_LOOP", "a$(XML_TEST_ENV_LOOP)", 1);
    // Used twice in one text below: a value that has been fully expanded may be expanded again, as
    // long as it is not inside itself.
    setenv("XML_TEST_ENV_NEST", "[$(XML_TEST_HOME)]", 1);
    {
        std::string buffer(ORX_XML_TEXT_BUFFER_SIZE, '\0');
        strcpy(buffer.data(), "$(XML_TEST_ENV_LOOP)");
        EXPECT_EQ(nullptr, ORXXMLHelper_expandEnvironmentVariables(buffer.data(), nullptr, 0));
        strcpy(buffer.data(), "$(XML_TEST_ENV_NEST)$(XML_TEST_ENV_NEST)");
        ASSERT_NE(nullptr, ORXXMLHelper_expandEnvironmentVariables(buffer.data(), nullptr, 0));
        EXPECT_STREQ("[/home/t][/home/t]", buffer.c_str());
        /* at most 4095 characters of an environment value are used */
        setenv("XML_TEST_ENV_LONG", std::string(5000, 'e').c_str(), 1);
        strcpy(buffer.data(), "<$(XML_TEST_ENV_LONG)>");
        ASSERT_NE(nullptr, ORXXMLHelper_expandEnvironmentVariables(buffer.data(), nullptr, 0));
        // An overlong environment value is cut and not refused: of 5000 characters 4095 remain,
        // and the ">" behind the reference is kept.
        EXPECT_EQ("<" + std::string(4095, 'e') + ">", std::string(buffer.c_str()));
    }
    // The environment belongs to the whole process, so the names are removed before other tests
    // run.
    unsetenv("XML_TEST_ENV_LOOP");
    unsetenv("XML_TEST_ENV_NEST");
    unsetenv("XML_TEST_ENV_LONG");
    /* growing past 32767 characters fails */
    std::string big(20000, 'x');
    ORXXMLProperty large[] = {{const_cast<char *>("BIG"), big.data()}};
    std::string buffer(ORX_XML_TEXT_BUFFER_SIZE, '\0');
    // Twice 20000 is 40000 and exceeds the 32767 limit, while a single 20000 fits. The buffer is
    // filled anew for the second try, since its content after a failure is not something to rely
    // on.
    strcpy(buffer.data(), "$(BIG)$(BIG)");
    EXPECT_EQ(nullptr, ORXXMLHelper_expandEnvironmentVariables(buffer.data(), large, 1));
    strcpy(buffer.data(), "$(BIG)");
    EXPECT_NE(nullptr, ORXXMLHelper_expandEnvironmentVariables(buffer.data(), large, 1));
    // The full 20000 characters arrive, so the 4095 cut for environment values does not apply to
    // user variables.
    EXPECT_EQ(20000u, strlen(buffer.c_str()));
    ORXXMLLog_setBitmaps(0xFFFFFFFFu, 0x3);
}

TEST(XmlAttributeDescriptor, InlineRoomThenHeap)
{
    setenv("XML_TEST_V", "expanded", 1);
    // Five pairs are what the descriptor can keep in its inline room. The reference in b forces it
    // to build its own list instead of using this one.
    const char *five[] = {"a", "1", "b", "$(XML_TEST_V)", "c", "3", "d", "4", "e", "5", nullptr};
    ORXXMLAttributeDescriptor descriptor;
    ASSERT_EQ(1, ORXXMLAttributeDescriptor_initialize(&descriptor, five, nullptr, 0));
    EXPECT_EQ(1, descriptor.usesInline);
    EXPECT_STREQ("expanded", ORXXMLHelper_getAttribute(descriptor.attributes, "b"));
    // The sixth pair no longer fits inline, so the list moves to the heap. The checks below make
    // sure that the values expanded earlier survive the move.
    ASSERT_EQ(1, ORXXMLAttributeDescriptor_addAttribute(&descriptor, "name", "n"));
    EXPECT_EQ(0, descriptor.usesInline);
    EXPECT_EQ(6, ORXXMLHelper_getAttributeCount(descriptor.attributes));
    EXPECT_STREQ("n", ORXXMLHelper_getAttribute(descriptor.attributes, "name"));
    EXPECT_STREQ("expanded", ORXXMLHelper_getAttribute(descriptor.attributes, "b"));
    // Needed before the descriptor is initialized again, because it now holds a heap list.
    ORXXMLAttributeDescriptor_finalize(&descriptor);

    const char *plain[] = {"a", "1", nullptr};
    ASSERT_EQ(1, ORXXMLAttributeDescriptor_initialize(&descriptor, plain, nullptr, 0));
    // With nothing to expand, the descriptor points at the caller's list without copying, so that
    // list has to outlive its use here.
    EXPECT_EQ(plain, descriptor.attributes); /* the tokenizer's own list */
    ASSERT_EQ(1, ORXXMLAttributeDescriptor_addAttribute(&descriptor, "name", "n"));
    // Adding must switch to a list of the descriptor's own: plain has no room for another pair,
    // and it belongs to the caller.
    EXPECT_NE(plain, descriptor.attributes);
    EXPECT_STREQ("1", ORXXMLHelper_getAttribute(descriptor.attributes, "a"));
    ORXXMLAttributeDescriptor_finalize(&descriptor);
}

/* ---- Parsing --------------------------------------------------------------- */

TEST_F(XmlParserTest, BuildsTreeWithNamesTextAndVariables)
{
    // Two sources of values are used at once: XML_TEST_DEPTH from the environment in an attribute,
    // and V from the parser's user variables in element text.
    setenv("XML_TEST_DEPTH", "12", 1);
    ASSERT_EQ(1, ORXXMLParser_addUserEnvironmentVariable(parser, "V", "abc"));
    root = parseText({"<dds version=\"7.1\">\n"
                      "  <qos name=\"Lib\">\n"
                      "    <item name=\"P\" value=\"$(XML_TEST_DEPTH)\">  $(V)  </item>\n"
                      "    <setting>on</setting>\n"
                      "  </qos>\n",
                      "  <item/><item/>\n"
                      "</dds>\n"});
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("7.1", ORXXMLParser_getLastXmlVersion(parser));
    EXPECT_STREQ("root", ORXXMLObject_getName(root));
    // The root has no part in qualified names: its own is empty, and a child's starts with "::"
    // straight away.
    EXPECT_STREQ("", ORXXMLObject_getFullyQualifiedName(root));
    ORXXMLObject *lib = ORXXMLObject_lookUpChild(root, "Lib");
    ASSERT_NE(nullptr, lib);
    EXPECT_STREQ("::Lib", ORXXMLObject_getFullyQualifiedName(lib));
    ORXXMLObject *p = ORXXMLObject_lookUp(root, "Lib::P");
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ("::Lib::P", ORXXMLObject_getFullyQualifiedName(p));
    // Lib and the two unnamed items. The setting element has no class and so became no object,
    // just events on Lib.
    EXPECT_EQ(3, ORXXMLObject_getChildCount(root));
    // Creation happens at the start tag and the end event follows the children. Text arrives
    // expanded and trimmed, "  $(V)  " as "abc", and the blanks between the tags of Lib as an
    // empty string.
    const std::vector<std::string> expected = {
        "create:dds:root",   "create:qos:Lib",     "create:item:P=12", "end:P:item=abc",
        "child:Lib:setting", "end:Lib:setting=on", "end:Lib:qos=",
    };
    // More events follow for the two unnamed items. Their names contain addresses that change from
    // run to run, so just this known beginning is compared.
    ASSERT_GE(g_events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], g_events[i]) << i;
    /* anonymous siblings: prefix, parser address, counter, then their own address */
    ORXXMLObject *first = ORXXMLObject_getNextSibling(lib);
    ASSERT_NE(nullptr, first);
    ORXXMLObject *second = ORXXMLObject_getNextSibling(first);
    ASSERT_NE(nullptr, second);
    char prefix[64];
    // Printing the address with %p gives the same text as in the generated name. The digit behind
    // the prefix is a counter that starts at 1 in a new parser.
    snprintf(prefix, sizeof(prefix), "_orx_anonymous_%p_", (void *)parser);
    EXPECT_EQ(0, strncmp(ORXXMLObject_getName(first), prefix, strlen(prefix)));
    EXPECT_EQ('1', ORXXMLObject_getName(first)[strlen(prefix)]);
    EXPECT_EQ('2', ORXXMLObject_getName(second)[strlen(prefix)]);
    // Two steps in one check: if the first item after lib is not first, the right side becomes
    // null and the comparison fails; if it is, the next item after it must be second.
    EXPECT_EQ(second, ORXXMLObject_getNextSiblingWithTag(lib, "item") == first
                          ? ORXXMLObject_getNextSiblingWithTag(first, "item")
                          : nullptr);
    EXPECT_EQ(lib, ORXXMLObject_getPrevSiblingWithTag(second, "qos"));
    EXPECT_EQ(lib, ORXXMLObject_getFirstChildWithTag(root, "qos"));
    EXPECT_EQ(nullptr, ORXXMLObject_getFirstChildWithTag(root, "QOS"));
}

TEST_F(XmlParserTest, ScopedLookups)
{
    root = parseText({"<dds name=\"R\"><qos name=\"A\"><item name=\"B\"/></qos>"
                      "<item name=\"x::y\"/></dds>"});
    ASSERT_NE(nullptr, root);
    ORXXMLObject *a = ORXXMLObject_lookUpChild(root, "A");
    ASSERT_NE(nullptr, a);
    ORXXMLObject *b = ORXXMLObject_lookUpChild(a, "B");
    ASSERT_NE(nullptr, b);
    // A lookup that does not match below b goes on in the enclosing scopes, so b finds its own
    // parent by name, "A::B" leads back to b itself, and even the root answers to its name R. A
    // leading "::" starts from the root instead.
    EXPECT_EQ(a, ORXXMLObject_lookUp(b, "A"));
    EXPECT_EQ(b, ORXXMLObject_lookUp(b, "A::B"));
    EXPECT_EQ(b, ORXXMLObject_lookUp(b, "::A::B"));
    EXPECT_EQ(root, ORXXMLObject_lookUp(b, "R"));
    EXPECT_EQ(nullptr, ORXXMLObject_lookUpRef(b, "A", 0));
    // This name contains the scope separator. Looking up a direct child takes it as one name, with
    // or without quotes. The qualified form adds the quotes, so it can be passed back to lookUp
    // without being split at the inner "::".
    ORXXMLObject *quoted = ORXXMLObject_lookUpChild(root, "x::y");
    ASSERT_NE(nullptr, quoted);
    EXPECT_EQ(quoted, ORXXMLObject_lookUpChild(root, "\"x::y\""));
    EXPECT_STREQ("::\"x::y\"", ORXXMLObject_getFullyQualifiedName(quoted));
    EXPECT_EQ(quoted, ORXXMLObject_lookUp(b, ORXXMLObject_getFullyQualifiedName(quoted)));
    // One character over the limit of 512. The lookup is refused with a log message and does not
    // silently search for a shortened name.
    std::string tooLong(513, 'n');
    EXPECT_EQ(nullptr, ORXXMLObject_lookUp(b, tooLong.c_str()));
    EXPECT_TRUE(logHas("is longer than 512"));
}

TEST_F(XmlParserTest, ObjectNamesAndBases)
{
    root = parseText({"<dds><item name=\"A\"/><item name=\"C\" base_name=\"A\"/></dds>"});
    ASSERT_NE(nullptr, root);
    ORXXMLObject *c = ORXXMLObject_lookUpChild(root, "C");
    ASSERT_NE(nullptr, c);
    // The base is the very object A of the same tree, found by name while C is created, and not a
    // copy.
    EXPECT_EQ(ORXXMLObject_lookUpChild(root, "A"), ORXXMLObject_getBase(c));
    ORXXMLParser_freeDOM(parser, root);
    root = nullptr;

    // Quotes around a name do not make it a different name: '"A"' collides with the A before it.
    // The second case names a base that does not exist, which fails the parse and does not leave
    // the object without a base.
    struct Case {
        const char *document;
        const char *message;
    } failures[] = {
        {"<dds><item name=\"A\"/><item name='\"A\"'/></dds>", "already exists"},
        {"<dds><item name=\"C\" base_name=\"Nope\"/></dds>", "Base object 'Nope' not found"},
    };
    for (const Case &failure : failures) {
        logtest::clearCaptured();
        EXPECT_EQ(nullptr, parseText({failure.document})) << failure.document;
        EXPECT_TRUE(logHas(failure.message)) << failure.message;
    }
    // Both sides of the name limit: 512 characters are accepted, 513 fail the whole document.
    std::string name512 = "<dds><item name=\"" + std::string(512, 'n') + "\"/></dds>";
    root = parseText({name512.c_str()});
    EXPECT_NE(nullptr, root);
    std::string name513 = "<dds><item name=\"" + std::string(513, 'n') + "\"/></dds>";
    EXPECT_EQ(nullptr, parseText({name513.c_str()}));
}

TEST_F(XmlParserTest, MalformedDocumentsFailWithTheirLine)
{
    struct Case {
        const char *document;
        const char *message;
    } cases[] = {
        {"<dds>\n<item>\n</dds>", "Parse error at line 3: mismatched tag"},
        {"<dds>\n<item name=\"a\" name=\"b\"/></dds>", "Parse error at line 2: duplicate attribute"},
        {"<dds>\n\n<item name=a/></dds>", "Parse error at line 3: not well-formed"},
        {"<dds>\n<item>", "Parse error at line 2: no element found"},
        {"<qos name=\"x\"/>", "Parse error at line 1: Unexpected root tag"},
        {"<other/>", "there is not extension class to manage the root object"},
        {"<dds><item name=\"$(XML_TEST_UNDEFINED)\"/></dds>", "Undefined environment variable"},
        {"<?orx-baseformat oct?><dds/>", "Invalid value=oct for <?orx-baseformat?>"},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        EXPECT_EQ(nullptr, parseText({c.document})) << c.document;
        EXPECT_TRUE(logHas(c.message)) << c.document << " -> " << c.message;
    }
    // The kind left by the last failure stays readable until the next parse, and the successful
    // one below sets it back to none.
    EXPECT_EQ(ORX_XML_ERROR_KIND_PARSE, parser->context.errorKind);
    /* the parser is still usable afterwards */
    root = parseText({"<dds/>"});
    EXPECT_NE(nullptr, root);
    EXPECT_EQ(ORX_XML_ERROR_KIND_NONE, parser->context.errorKind);
}

/* Ten levels of ten references expand to 10^10 bytes: the parse stops at the
 * text limit, having been handed little more than the limit, instead of
 * expanding the entities on and on. */
TEST_F(XmlParserTest, EntityBombStopsAtTheTextLimit)
{
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE dds [\n<!ENTITY a \"aaaaaaaaaa\">\n";
    char previous = 'a';
    // Builds nine entities from b to j, with previous trailing one letter behind c. a holds 10
    // characters, b is ten times a and so 100, c is 1000, and j reaches 10^10.
    for (char c = 'b'; c <= 'j'; ++c, ++previous) {
        bomb += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) bomb += std::string("&") + previous + ";";
        bomb += "\">\n";
    }
    bomb += "]>\n<dds>&j;</dds>\n";
    {
        /* The character data the tokenizer hands the parser, in bytes. */
        testsupport::CounterScope text(zeph::xml::detail::characterDataCounter);
        EXPECT_EQ(nullptr, parseText({bomb.c_str()}));
        EXPECT_TRUE(logHas("text too long"));
        // Counts the work done and not just the outcome: a parser that expanded the whole bomb and
        // then refused it would also return null. Twice the buffer size leaves room for the piece
        // that crosses the limit.
        EXPECT_LE(text.count(), 2u * ORX_XML_TEXT_BUFFER_SIZE);
    }
    // Keeps the prologue with its entity declarations and puts the reference into an attribute
    // value, which does not pass through the character data path measured above.
    std::string inAttribute = bomb.substr(0, bomb.find("<dds>")) + "<dds name=\"&j;\"/>";
    EXPECT_EQ(nullptr, parseText({inAttribute.c_str()}));
}

TEST_F(XmlParserTest, TextLimit)
{
    // 32767 characters are the longest text that fits; one more fails the document and is not cut
    // off.
    std::string fits = "<dds>" + std::string(32767, 't') + "</dds>";
    root = parseText({fits.c_str()});
    ASSERT_NE(nullptr, root);
    ORXXMLParser_freeDOM(parser, root);
    root = nullptr;
    std::string tooLong = "<dds>" + std::string(32768, 't') + "</dds>";
    EXPECT_EQ(nullptr, parseText({tooLong.c_str()}));
    EXPECT_TRUE(logHas("text too long"));
}

TEST_F(XmlParserTest, LineNumbersAndNumberBase)
{
    /* the error is on line 7 of the document; the instruction on line 5 makes
     * line 6 count as 100 */
    const char *document = "<dds>\n\n\n\n<?orx-linenumber 100?>\n\n<qos name=\"q\">x</qos>\n</dds>";
    // A class whose create callback returns null gives an error at a place the test chooses, so
    // the reported line can be checked exactly.
    ORXXMLExtensionClass *failing = ORXXMLExtensionClass_new(
        "bad", nullptr, 0, 0, nullptr, nullptr, nullptr,
        [](ORXXMLExtensionClass *, ORXXMLObject *, const char **, ORXXMLContext *) {
            // The cast gives the lambda the return type ORXXMLObject *. A bare nullptr would make
            // it nullptr_t, and the lambda would no longer convert to the callback's pointer type.
            return static_cast<ORXXMLObject *>(nullptr);
        },
        deleteObject, nullptr);
    ASSERT_EQ(1, ORXXMLParser_registerExtensionClass(parser, failing));
    std::string bad = document;
    bad.replace(bad.find("<qos name=\"q\">x</qos>"), 21, "<bad/>");
    EXPECT_EQ(nullptr, parseText({bad.c_str()}));
    EXPECT_TRUE(logHas("Parse error at line 101: Error processing tag 'bad'"));
    logtest::clearCaptured();
    bad.replace(bad.find("<?orx-linenumber 100?>"), 22, "<?orx-linenumber END-OF-XML-FRAGMENT?>");
    EXPECT_EQ(nullptr, parseText({bad.c_str()}));
    EXPECT_TRUE(logHas("Parse error at line 7: Error processing tag 'bad'"));
    // Unregistering hands the class back, and the test must delete it. A second try, like a find,
    // gives null. It has to be out of the parser before the delete below, since TearDown still
    // uses the parser.
    EXPECT_EQ(failing, ORXXMLParser_unregisterExtensionClass(parser, "bad"));
    EXPECT_EQ(nullptr, ORXXMLParser_unregisterExtensionClass(parser, "bad"));
    EXPECT_EQ(nullptr, ORXXMLParser_findExtensionClass(parser, "bad"));
    ORXXMLExtensionClass_delete(failing);

    root = parseText({"<?orx-baseformat hex?><dds><item name=\"i\"/></dds>"});
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(ORX_XML_NUMBER_BASE_HEX, parser->context.numberBase);
    TestObject *item = reinterpret_cast<TestObject *>(ORXXMLObject_lookUpChild(root, "i"));
    ASSERT_NE(nullptr, item);
    // The instruction stands before the root element, so the base is already in force when the
    // objects are created.
    EXPECT_EQ(ORX_XML_NUMBER_BASE_HEX, item->numberBase);
}

TEST_F(XmlParserTest, SecondRegistrationKeepsTheFirst)
{
    ORXXMLExtensionClass *other =
        ORXXMLExtensionClass_new("qos", nullptr, 0, 0, nullptr, nullptr, nullptr, createObject, deleteObject, nullptr);
    // The call reports 1 even though the new class was not taken, so the return value does not
    // tell which class is in use. The one not taken still belongs to the caller, who deletes it
    // below.
    EXPECT_EQ(1, ORXXMLParser_registerExtensionClass(parser, other));
    EXPECT_EQ(qosClass, ORXXMLParser_findExtensionClass(parser, "qos"));
    EXPECT_TRUE(logHas("Extension class 'qos' already exists"));
    ORXXMLExtensionClass_delete(other);
}

TEST_F(XmlParserTest, MergeAndReopen)
{
    root = parseText({"<dds><qos name=\"Q\"><item name=\"a\"/></qos></dds>"});
    ASSERT_NE(nullptr, root);
    ORXXMLObject *q = ORXXMLObject_lookUpChild(root, "Q");
    ASSERT_NE(nullptr, q);
    /* a second document into the same tree: Q is reopened, b is added */
    EXPECT_EQ(root,
              parseText({"<dds><qos name=\"Q\"><item name=\"b\"/></qos>", "<qos name=\"R\"/></dds>"}, {}, 0, root));
    // Q and the root existed before and were opened again by the second document, which the flag
    // records. Q now holds a and b, and the root holds Q and R, so both counts are 2.
    EXPECT_EQ(1, q->reopened);
    EXPECT_EQ(1, root->reopened);
    EXPECT_EQ(2, ORXXMLObject_getChildCount(q));
    EXPECT_EQ(2, ORXXMLObject_getChildCount(root));
    /* the same name for another tag is a configuration error; the kept tree stays */
    logtest::clearCaptured();
    // The result is deliberately not stored in root: the call returns null while the old tree
    // lives on and still has to be freed by TearDown.
    EXPECT_EQ(nullptr, parseText({"<dds><item name=\"Q\"/></dds>"}, {}, 0, root));
    EXPECT_EQ(nullptr, parseText({"<dds><item name=\"I\"/><qos name=\"I\"/></dds>"}, {}, 0, root));
    EXPECT_TRUE(logHas("It is not supported for multiple XML objects to have the same name"));
    // R came with the earlier merge, so finding it shows that the failed ones did not tear down
    // the tree.
    EXPECT_NE(nullptr, ORXXMLObject_lookUpChild(root, "R"));
}

TEST_F(XmlParserTest, ParsesFromFileWithBlanksInItsName)
{
    dir = tempDir();
    writeFile(dir + "/config.xml", "<dds>\n  <qos name=\"F\"/>\n</dds>\n");
    // Spaces and tabs on both ends of the path must be dropped before the file is opened.
    std::string name = " \t" + dir + "/config.xml\t ";
    root = ORXXMLParser_parseFromFile(parser, nullptr, 0, name.c_str(), nullptr, nullptr);
    ASSERT_NE(nullptr, root);
    EXPECT_NE(nullptr, ORXXMLObject_lookUpChild(root, "F"));
    EXPECT_EQ(nullptr, ORXXMLParser_parseFromFile(parser, nullptr, 0, (dir + "/none.xml").c_str(), nullptr, nullptr));
    writeFile(dir + "/broken.xml", "<dds>\n<qos name=\"x\">\n</dds>\n");
    logtest::clearCaptured();
    EXPECT_EQ(nullptr, ORXXMLParser_parseFromFile(parser, nullptr, 0, (dir + "/broken.xml").c_str(), nullptr, nullptr));
    EXPECT_TRUE(logHas("Parse error at line 3: mismatched tag"));
    // A broken file gives two messages: the fault with its line, and a second one saying that it
    // happened in a file.
    EXPECT_TRUE(logHas("Parse error in file"));
}

/* A file parse starts from the default number base: the base one document
 * chose does not reach the next. A parse from strings keeps it (its
 * fragments may continue a document). */
TEST_F(XmlParserTest, NumberBaseOfOneFileDoesNotCarryIntoTheNext)
{
    dir = tempDir();
    writeFile(dir + "/hex.xml", "<?orx-baseformat HEX?><dds><item name=\"h\"/></dds>");
    writeFile(dir + "/plain.xml", "<dds><item name=\"p\"/></dds>");
    root = ORXXMLParser_parseFromFile(parser, nullptr, 0, (dir + "/hex.xml").c_str(), nullptr, nullptr);
    ASSERT_NE(nullptr, root);
    // The base remains in the context after the parse, which is what could leak into the next
    // document.
    EXPECT_EQ(ORX_XML_NUMBER_BASE_HEX, parser->context.numberBase);
    ORXXMLParser_freeDOM(parser, root);
    // The new result replaces the freed pointer at once, so if the assertion below ends the test,
    // TearDown finds null and not a stale tree.
    root = ORXXMLParser_parseFromFile(parser, nullptr, 0, (dir + "/plain.xml").c_str(), nullptr, nullptr);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(ORX_XML_NUMBER_BASE_DEFAULT, parser->context.numberBase);
    TestObject *item = reinterpret_cast<TestObject *>(ORXXMLObject_lookUpChild(root, "p"));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(ORX_XML_NUMBER_BASE_DEFAULT, item->numberBase);
    ORXXMLParser_freeDOM(parser, root);

    /* a failed file parse resets it too */
    parser->context.numberBase = ORX_XML_NUMBER_BASE_DEC;
    // The file does not exist, so the reset cannot depend on a document having been read.
    root = ORXXMLParser_parseFromFile(parser, nullptr, 0, (dir + "/none.xml").c_str(), nullptr, nullptr);
    EXPECT_EQ(nullptr, root);
    EXPECT_EQ(ORX_XML_NUMBER_BASE_DEFAULT, parser->context.numberBase);

    parser->context.numberBase = ORX_XML_NUMBER_BASE_DEC;
    // The counterpart: a parse from strings leaves the base set above in place.
    root = parseText({"<dds><item name=\"s\"/></dds>"});
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(ORX_XML_NUMBER_BASE_DEC, parser->context.numberBase);
}

/* ---- DTD ------------------------------------------------------------------- */

const char *const DTD_TEXT = "<!ELEMENT dds (qos | item)*>\n"
                             "<!ATTLIST dds version CDATA #IMPLIED>\n"
                             "<!ELEMENT qos (item*, setting?)>\n"
                             "<!ATTLIST qos name CDATA #REQUIRED>\n"
                             "<!ELEMENT item (#PCDATA)>\n"
                             "<!ATTLIST item name CDATA #IMPLIED value CDATA #IMPLIED>\n"
                             "<!ELEMENT setting EMPTY>\n";

TEST_F(XmlParserTest, ValidatesAgainstDtdStrings)
{
    root = parseText({"<dds><qos name=\"q\"><item name=\"i\">t</item><item name=\"j\"/></qos></dds>"}, {DTD_TEXT});
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(1, parser->validating);
    ORXXMLParser_freeDOM(parser, root);
    root = nullptr;

    // The lenient flag lets unknown tags and attributes pass but not a missing required attribute,
    // hence the same qos case with 0 and 1. The setting case uses a tag the DTD does declare, but
    // not as a child of dds. Blank text inside qos is accepted, while other text is not.
    struct Case {
        const char *document;
        const char *message; /* NULL: accepted */
        int32_t lenient;
    } cases[] = {
        {"<dds><unknown/></dds>", "Parse error at line 1: Unexpected tag 'unknown'", 0},
        /* text is expanded before validation: an undefined variable in a
         * skipped element fails too */
        {"<dds>\n<unknown must_interpret=\"false\"><item name=\"x\"/>$(NOPE)</unknown></dds>",
         "error expanding environment variable", 0},
        {"<dds>\n<unknown must_interpret=\"false\"><item name=\"x\"/>plain</unknown></dds>", nullptr, 0},
        {"<dds><unknown must_interpret=\"maybe\"/></dds>", "must_interpret expects a boolean", 0},
        {"<dds><qos/></dds>", "Attribute 'name' is required", 0},
        {"<dds><qos/></dds>", "Attribute 'name' is required", 1},
        {"<dds><qos name=\"q\" color=\"red\"/></dds>", "Unexpected attribute 'color'", 0},
        {"<dds><qos name=\"q\" color=\"red\"><unknown/></qos></dds>", nullptr, 1},
        {"<dds><setting/></dds>", "Unexpected tag 'setting'", 0},
        {"<dds><qos name=\"q\">text</qos></dds>", "The element qos cannot contain text", 0},
        {"<dds><qos name=\"q\">  \n </qos></dds>", nullptr, 0},
        {"<dds><item/><item/><item/></dds>", nullptr, 0},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        root = parseText({c.document}, {DTD_TEXT}, c.lenient);
        if (c.message == nullptr) {
            EXPECT_NE(nullptr, root) << c.document;
        } else {
            EXPECT_EQ(nullptr, root) << c.document;
            EXPECT_TRUE(logHas(c.message)) << c.document << " -> " << c.message;
        }
        // Each accepted tree is freed within its round, since the next round overwrites root.
        if (root != nullptr) ORXXMLParser_freeDOM(parser, root);
        root = nullptr;
    }
    // Parsed once more because the last case of the table succeeds and so leaves no error kind to
    // look at. A validation fault must be told apart from a syntax error.
    EXPECT_EQ(nullptr, parseText({"<dds><qos name=\"q\">text</qos></dds>"}, {DTD_TEXT}));
    EXPECT_EQ(ORX_XML_ERROR_KIND_VALIDATION, parser->context.errorKind);

    /* the skipped element produced no object */
    root = parseText({"<dds><unknown must_interpret=\"0\"><item name=\"x\"/></unknown></dds>"}, {DTD_TEXT});
    ASSERT_NE(nullptr, root);
    // "0" counts as false just like the word. The item inside is a known tag, but it is skipped
    // together with the element around it.
    EXPECT_EQ(0, ORXXMLObject_getChildCount(root));
}

TEST_F(XmlParserTest, DtdPiecesStackDepthAndDuplicates)
{
    /* a DTD of 5000 bytes in one piece, and the same split in two */
    std::string big = std::string(DTD_TEXT) + "<!--" + std::string(5000 - strlen(DTD_TEXT) - 7, 'c') + "-->";
    // The 7 taken off the filler are the comment marks, four characters in front and three behind.
    ASSERT_EQ(5000u, big.size());
    root = parseText({"<dds><qos name=\"q\"/></dds>"}, {big.c_str()});
    ASSERT_NE(nullptr, root);
    ORXXMLParser_freeDOM(parser, root);
    // The cut after 60 bytes falls inside the word #IMPLIED of the second declaration, so the
    // pieces have to be read as one continuous text and not as separate DTDs.
    std::string firstHalf(DTD_TEXT, 60);
    root = parseText({"<dds><qos name=\"q\"/></dds>"}, {firstHalf.c_str(), DTD_TEXT + 60});
    ASSERT_NE(nullptr, root);
    ORXXMLParser_freeDOM(parser, root);
    root = nullptr;

    // The content model allows dds inside itself and the tags are balanced, so the depth of 129 is
    // the one thing wrong with this document.
    std::string nested = "<!ELEMENT dds (dds)*>";
    std::string deep;
    for (int i = 0; i < 129; ++i) deep += "<dds>";
    for (int i = 0; i < 129; ++i) deep += "</dds>";
    EXPECT_EQ(nullptr, parseText({deep.c_str()}, {nested.c_str()}));
    EXPECT_TRUE(logHas("DTD element stack is full"));

    logtest::clearCaptured();
    // Two declarations of one element contradict each other; the DTD is refused instead of letting
    // the first or the last win.
    EXPECT_EQ(nullptr, parseText({"<dds/>"}, {"<!ELEMENT dds ANY><!ELEMENT dds EMPTY>"}));
    EXPECT_TRUE(logHas("Element already exists: dds"));
}

/* The content-model walk of validation keeps its own stack: groups nested
 * 100,000 deep validate (and refuse) on a thread of 1 MB of stack. */
TEST_F(XmlParserTest, DeeplyNestedContentModel)
{
    const int depth = 100000;
    // Carries the input and the results across the thread boundary, because the thread function
    // takes a single pointer and its lambda cannot capture.
    struct Run {
        ORXXMLParser *parser;
        std::string dtd;
        ORXXMLObject *accepted;
        ORXXMLObject *refused;
    } run{parser,
          "<!ELEMENT dds " + std::string(depth, '(') + "item" + std::string(depth, ')') +
              ">\n<!ELEMENT item (#PCDATA)>\n<!ATTLIST item name CDATA #IMPLIED>\n"
              "<!ELEMENT qos EMPTY>\n",
          nullptr, nullptr};
    pthread_attr_t attributes;
    ASSERT_EQ(0, pthread_attr_init(&attributes));
    // 1 MB shared by 100,000 levels leaves about 10 bytes for each, so a walk that called itself
    // per group would overflow this stack.
    ASSERT_EQ(0, pthread_attr_setstacksize(&attributes, 1u << 20));
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(
                     &thread, &attributes,
                     [](void *argument) -> void * {
                         Run *r = static_cast<Run *>(argument);
                         const char *dtd[] = {r->dtd.c_str()};
                         const char *good[] = {"<dds><item name=\"i\"/></dds>"};
                         // qos is declared in the DTD, so the refusal has to come from searching
                         // the nested groups and not from an unknown tag.
                         const char *bad[] = {"<dds><qos/></dds>"};
                         // The thread just stores the results. The assertions run on the main
                         // thread after the join.
                         r->accepted = ORXXMLParser_parseFromString_ex(r->parser, dtd, 1, 0, good, 1, nullptr, nullptr);
                         r->refused = ORXXMLParser_parseFromString_ex(r->parser, dtd, 1, 0, bad, 1, nullptr, nullptr);
                         return nullptr;
                     },
                     &run));
    // run lives on this function's stack and is written by the thread, so it may be read only
    // after the join.
    ASSERT_EQ(0, pthread_join(thread, nullptr));
    pthread_attr_destroy(&attributes);
    ASSERT_NE(nullptr, run.accepted);
    // This tree was not stored in root, so it is freed here.
    ORXXMLParser_freeDOM(parser, run.accepted);
    EXPECT_EQ(nullptr, run.refused);
    EXPECT_TRUE(logHas("Unexpected tag 'qos'"));
}

TEST_F(XmlParserTest, DtdFileBesideTheDocument)
{
    dir = tempDir();
    writeFile(dir + "/config.dtd", DTD_TEXT);
    ASSERT_EQ(0, mkdir((dir + "/sub").c_str(), 0700));
    // A DTD in a folder below the document may be named. It declares dds as EMPTY, so the qos in
    // sub.xml must make that document fail.
    writeFile(dir + "/sub/inner.dtd", "<!ELEMENT dds EMPTY>");
    writeFile(dir + "/ok.xml", "<!DOCTYPE dds SYSTEM \"config.dtd\">\n<dds><qos name=\"q\"/></dds>");
    writeFile(dir + "/bad.xml", "<!DOCTYPE dds SYSTEM \"config.dtd\">\n<dds>\n<nope/></dds>");
    writeFile(dir + "/sub.xml", "<!DOCTYPE dds SYSTEM \"sub/inner.dtd\">\n<dds><qos name=\"q\"/></dds>");
    root = ORXXMLParser_parseFromFile(parser, nullptr, 0, (dir + "/ok.xml").c_str(), nullptr, nullptr);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(1, parser->validating);
    ORXXMLParser_freeDOM(parser, root);
    root = nullptr;
    /* the document's own DTD wins over the caller's */
    const char *permissive[] = {"<!ELEMENT dds ANY><!ELEMENT nope EMPTY>"};
    // The caller's DTD would accept the nope element. The error about it shows that config.dtd,
    // named by the document, was the one applied.
    EXPECT_EQ(nullptr, ORXXMLParser_parseFromFile(parser, permissive, 1, (dir + "/bad.xml").c_str(), nullptr, nullptr));
    EXPECT_TRUE(logHas("Parse error at line 3: Unexpected tag 'nope'"));
    EXPECT_EQ(nullptr, ORXXMLParser_parseFromFile(parser, nullptr, 0, (dir + "/sub.xml").c_str(), nullptr, nullptr));
}

/* A document must not make the parser read or block on files it names. */
TEST_F(XmlParserTest, DtdOutsideTheDocumentIsRefused)
{
    dir = tempDir();
    // Nobody writes to this FIFO, so a blocking open for reading would hang the test.
    ASSERT_EQ(0, mkfifo((dir + "/fifo.dtd").c_str(), 0600));
    // The file outside really exists and is a valid DTD, so a failure cannot be put down to a
    // missing file.
    writeFile(dir + "/../xml_test_outside.dtd", "<!ELEMENT dds ANY>");
    // The link lies inside the folder and has a harmless name; just its target is outside. Code 40
    // in the expected message is ELOOP on Linux, which an open that does not follow links returns
    // for one.
    ASSERT_EQ(0, symlink("/etc/passwd", (dir + "/link.dtd").c_str()));
    /* Each refusal names the rule that made it before anything was read:
     * the name alone, or an open that neither blocks on a FIFO nor follows
     * a final link finding no regular file. */
    struct Case {
        const char *doctype;
        const char *refusal;
    } cases[] = {
        {"<!DOCTYPE dds SYSTEM \"/etc/passwd\">", "refused: an absolute path"},
        {"<!DOCTYPE dds SYSTEM \"../xml_test_outside.dtd\">", "refused: outside the document's folder"},
        {"<!DOCTYPE dds SYSTEM \"a/../../etc/passwd\">", "refused: outside the document's folder"},
        {"<!DOCTYPE dds SYSTEM \"file:///etc/passwd\">", "refused: a URL"},
        {"<!DOCTYPE dds SYSTEM \"http://example.invalid/x.dtd\">", "refused: a URL"},
        {"<!DOCTYPE dds SYSTEM \"fifo.dtd\">", "fifo.dtd is no regular file"},
        {"<!DOCTYPE dds SYSTEM \"link.dtd\">", "link.dtd with error code 40"},
        {"<!DOCTYPE dds SYSTEM \".\">", "/. is no regular file"},
        {"<!DOCTYPE dds [<!ENTITY % ext SYSTEM \"fifo.dtd\"> %ext;]>", "external parameter entity refused: ext"},
        {"<!DOCTYPE dds [<!ENTITY ext SYSTEM \"/etc/passwd\">]>", "external entity with context"},
    };
    int index = 0;
    for (const Case &c : cases) {
        std::string path = dir + "/doc" + std::to_string(index++) + ".xml";
        std::string document = std::string(c.doctype) + "\n<dds>&ext;</dds>";
        // The reference &ext; is kept only for the case that declares a general entity of that
        // name. Elsewhere it would be an undefined entity and cause an error of its own. The
        // parameter entity is written "% ext" and so does not match the search.
        if (strstr(c.doctype, "ENTITY ext") == nullptr) document = std::string(c.doctype) + "\n<dds/>";
        writeFile(path, document);
        logtest::clearCaptured();
        EXPECT_EQ(nullptr, ORXXMLParser_parseFromFile(parser, nullptr, 0, path.c_str(), nullptr, nullptr)) << c.doctype;
        EXPECT_TRUE(logHas(c.refusal)) << c.doctype << ": " << logtest::allLogged();
        EXPECT_FALSE(logHas("root:")) << c.doctype; /* nothing of /etc/passwd was read */
    }
    // The file lies beside the test's folder, so removing that folder in TearDown would not catch
    // it.
    unlink((dir + "/../xml_test_outside.dtd").c_str());

    /* the document's DTD may not pull in further files, even beside it */
    writeFile(dir + "/plain.dtd", "<!ELEMENT dds ANY>");
    // plain.dtd is allowed when a document names it directly, as the end of this test shows. Here
    // it is refused because another DTD pulls it in.
    writeFile(dir + "/chained.dtd", "<!ENTITY % more SYSTEM \"plain.dtd\">\n%more;\n");
    writeFile(dir + "/chained.xml", "<!DOCTYPE dds SYSTEM \"chained.dtd\">\n<dds/>");
    logtest::clearCaptured();
    EXPECT_EQ(nullptr,
              ORXXMLParser_parseFromFile(parser, nullptr, 0, (dir + "/chained.xml").c_str(), nullptr, nullptr));
    EXPECT_TRUE(logHas("external entity 'plain.dtd' inside the DTD refused"));
    writeFile(dir + "/param.xml", "<!DOCTYPE dds [<!ENTITY % p SYSTEM \"plain.dtd\"> %p;]>\n<dds/>");
    logtest::clearCaptured();
    EXPECT_EQ(nullptr, ORXXMLParser_parseFromFile(parser, nullptr, 0, (dir + "/param.xml").c_str(), nullptr, nullptr));
    EXPECT_TRUE(logHas("external parameter entity refused"));
    /* the bytes read from a DTD file are capped */
    std::string huge = "<!ELEMENT dds ANY>\n<!--" + std::string(ORX_XML_DTD_FILE_SIZE_MAX, 'c') + "-->";
    // The declaration and comment marks come on top of a filler that is already as long as the
    // limit, so the file is over it. Its content is valid, which leaves the size as the reason for
    // the refusal.
    writeFile(dir + "/huge.dtd", huge);
    writeFile(dir + "/huge.xml", "<!DOCTYPE dds SYSTEM \"huge.dtd\">\n<dds/>");
    logtest::clearCaptured();
    EXPECT_EQ(nullptr, ORXXMLParser_parseFromFile(parser, nullptr, 0, (dir + "/huge.xml").c_str(), nullptr, nullptr));
    EXPECT_TRUE(logHas("longer than"));
    writeFile(dir + "/plain.xml", "<!DOCTYPE dds SYSTEM \"plain.dtd\">\n<dds/>");
    // Control for the refusals above: the same plain.dtd works when the document names it itself.
    root = ORXXMLParser_parseFromFile(parser, nullptr, 0, (dir + "/plain.xml").c_str(), nullptr, nullptr);
    ASSERT_NE(nullptr, root);
    ORXXMLParser_freeDOM(parser, root);
    root = nullptr;
    /* a document given as text names no file to read */
    EXPECT_EQ(nullptr, parseText({"<!DOCTYPE dds SYSTEM \"config.dtd\"><dds/>"}));
    // With a DTD from the caller the same text parses: that DTD is used, and the file named in the
    // document is not needed.
    root = parseText({"<!DOCTYPE dds SYSTEM \"config.dtd\"><dds/>"}, {"<!ELEMENT dds EMPTY>"});
    EXPECT_NE(nullptr, root);
}

/* expat's hash salt comes from the OS; the weak-salt warning is only for
 * when that fails, and then only once per process. */
TEST_F(XmlParserTest, WeakHashSaltWarningOnlyOnFailureAndOnce)
{
    root = parseText({"<dds/>"});
    ASSERT_NE(nullptr, root);
    EXPECT_FALSE(logHas("weak XML hash salt"));
    logtest::clearCaptured();
    // Called directly because a test cannot easily make the system's entropy source fail. The
    // second call must stay silent.
    ORXXMLParser_warnWeakHashSalt();
    ORXXMLParser_warnWeakHashSalt();
    int count = 0;
    for (const std::string &line : logtest::loggedLines()) {
        if (line.find("OS entropy source unavailable; using a weak XML hash salt") != std::string::npos) {
            ++count;
        }
    }
    /* a repeated run of this test in the same process has had its one
     * warning already */
    static bool warnedBefore = false;
    EXPECT_EQ(warnedBefore ? 0 : 1, count);
    warnedBefore = true;
}

} /* namespace */
