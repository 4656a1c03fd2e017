/* Every allocation failure while an XML parser and its extension classes
 * are made, documents are parsed (with and without a DTD, and merged into a
 * kept tree) into object trees, and everything is freed: nothing leaks and
 * a failed parse leaves nothing behind. */
#include <gtest/gtest.h>

#include <string.h>

#include "osapi/memory/Heap.h"
#include "support/AllocFailureWalk.h"
#include "xml/ExtensionClass.h"
#include "xml/Infrastructure.h"
#include "xml/Object.h"
#include "xml/Parser.h"

namespace {

// Supplies the object callbacks, the documents and one complete parser life cycle, which the test
// repeats under allocation failures. buildParseAndFree makes a parser and three extension classes,
// parses a document into a tree, merges a second one into it and frees everything. Each run starts
// from nothing and cleans up on every path, so whatever is still allocated afterwards was lost by
// a failure.
struct WalkObject {
    ORXXMLObject base;
};

ORXXMLObject *createObject(ORXXMLExtensionClass *cls, ORXXMLObject *parent, const char **attributes, ORXXMLContext *)
{
    WalkObject *object = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&object, WalkObject)) {
        return nullptr;
    }
    // If initialization fails, only the structure is freed here. The caller sees null and never
    // gets a half-made object.
    if (!ORXXMLObject_initialize(&object->base, cls, parent, ORXXMLHelper_getAttribute(attributes, "name"),
                                 ORXXMLHelper_getAttribute(attributes, "base_name"))) {
        ORXOsapiHeap_freeStructure(object);
        return nullptr;
    }
    return &object->base;
}

void deleteObject(ORXXMLObject *object)
{
    ORXXMLObject_finalize(object);
    // The cast back is valid because base is the first member of WalkObject, so both share one
    // address.
    ORXOsapiHeap_freeStructure(reinterpret_cast<WalkObject *>(object));
}

void onEndTag(ORXXMLObject *, const char *, const char *, ORXXMLContext *) {}

const char *const kDtd = "<!ELEMENT dds (qos | item)*>\n"
                         "<!ATTLIST dds version CDATA #IMPLIED>\n"
                         "<!ELEMENT qos (item*)>\n"
                         "<!ATTLIST qos name CDATA #REQUIRED>\n"
                         "<!ELEMENT item (#PCDATA)>\n"
                         "<!ATTLIST item name CDATA #IMPLIED base_name CDATA #IMPLIED>\n";

const char *const kDocument = "<dds version=\"1\">\n"
                              "  <qos name=\"Lib\">\n"
                              "    <item name=\"A\">  text &amp; more </item>\n"
                              "    <item name=\"B\" base_name=\"A\"/>\n"
                              "  </qos>\n"
                              "  <item name=\"C\"/>\n"
                              "</dds>\n";

// Also fits the DTD: the required name of "qos" is present and the version of "dds" may be left
// out.
const char *const kMore = "<dds><qos name=\"Other\"><item name=\"D\"/></qos></dds>";

ORXXMLObject *parse(ORXXMLParser *parser, const char *document, const char *dtd, ORXXMLObject *existing)
{
    const char *fragments[1] = {document};
    const char *dtds[1] = {dtd};
    // Without a DTD the call gets a null array and a count of 0, not an array holding a null.
    return ORXXMLParser_parseFromString_ex(parser, dtd != nullptr ? dtds : nullptr, dtd != nullptr ? 1 : 0, 0,
                                           fragments, 1, existing, nullptr);
}

bool buildParseAndFree(bool withDtd)
{
    ORXXMLParser *parser = ORXXMLParser_new();
    if (parser == nullptr) {
        return false;
    }
    ORXXMLExtensionClass *classes[3] = {
        ORXXMLExtensionClass_new("dds", nullptr, 0, 1, "root", nullptr, onEndTag, createObject, deleteObject, nullptr),
        ORXXMLExtensionClass_new("qos", nullptr, 1, 0, nullptr, nullptr, onEndTag, createObject, deleteObject, nullptr),
        ORXXMLExtensionClass_new("item", nullptr, 0, 0, nullptr, nullptr, onEndTag, createObject, deleteObject,
                                 nullptr)};
    bool registered = true;
    for (ORXXMLExtensionClass *c : classes) {
        // The short circuit stops registering after the first failure, and a class that could not
        // be made is never registered.
        registered = registered && c != nullptr && ORXXMLParser_registerExtensionClass(parser, c);
    }
    if (registered) {
        ORXXMLObject *root = parse(parser, kDocument, withDtd ? kDtd : nullptr, nullptr);
        if (root != nullptr) {
            /* A failed merge leaves the kept tree as it was. */
            parse(parser, kMore, withDtd ? kDtd : nullptr, root);
            ORXXMLParser_freeDOM(parser, root);
        }
    }
    // The parser goes first because the classes are registered with it and must outlive it.
    ORXXMLParser_delete(parser);
    for (ORXXMLExtensionClass *c : classes) {
        ORXXMLExtensionClass_delete(c);
    }
    return registered;
}

TEST(XmlAllocFailure, ParserClassesAndObjectTree)
{
    for (bool withDtd : {false, true}) {
        SCOPED_TRACE(withDtd);
        const allocwalk::Result r = allocwalk::walk([withDtd] { return buildParseAndFree(withDtd); });
        EXPECT_TRUE(r.completed);
        // Guards against a walk that passes without having made allocations fail.
        EXPECT_GT(r.failurePoints, 10);
    }
}

} // namespace
