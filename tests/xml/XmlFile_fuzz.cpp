/* Fuzz target: XML documents read from a file and from strings, through
 * one parser kept across inputs. Input: byte 0 (bit 0: lenient) and byte
 * 1 (where the text is cut into two string fragments, as a share of its
 * length), then the document. The document is written to a file in a
 * folder of its own and parsed from there, then parsed from the two
 * fragments. A document without NUL bytes and without declarations
 * ("<!", which may name files the two ways resolve from different
 * folders) must be accepted or refused alike both ways, and give
 * objects of the same tags, names and nesting. */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xml/Parser.h"
#include "xml/XmlFuzzClasses.h"

namespace {

ORXXMLParser *g_parser = nullptr;
std::string g_folder;
std::string g_file;

void removeFolder()
{
    (void)unlink(g_file.c_str());
    (void)rmdir(g_folder.c_str());
}

/* Objects without a name get one made of addresses and a count: only
 * whether they have one is compared. */
std::string nameOf(const char *s)
{
    if (s == nullptr) {
        return "(none)";
    }
    return strncmp(s, "_orx_anonymous_", 15) == 0 ? "(anonymous)" : s;
}

/* Tag, name and children of every object, in document order. */
std::string shapeOf(ORXXMLObject *object)
{
    if (object == nullptr) {
        return "refused";
    }
    /* Appended piece by piece: GCC's Release warnings misread the chained
     * concatenation as an overlapping copy. */
    std::string shape = "<";
    shape += nameOf(ORXXMLObject_getTagName(object));
    shape += ' ';
    shape += nameOf(ORXXMLObject_getName(object));
    for (ORXXMLObject *c = ORXXMLObject_getFirstChild(object); c != nullptr; c = ORXXMLObject_getNextSibling(c)) {
        shape += shapeOf(c);
    }
    return shape + ">";
}

bool writeFile(const uint8_t *bytes, size_t size)
{
    FILE *f = fopen(g_file.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = fwrite(bytes, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    char folder[] = "/tmp/zeph-xml-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 1;
    }
    g_folder = folder;
    g_file = g_folder + "/document.xml";
    atexit(removeFolder);
    g_parser = xmlfuzz::newParser();
    return g_parser == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_parser == nullptr && LLVMFuzzerInitialize(nullptr, nullptr) != 0) {
        return 0;
    }
    if (size < 2) {
        return 0;
    }
    const int32_t lenient = (data[0] & 1) != 0 ? 1 : 0;
    const size_t length = size - 2;
    if (!writeFile(data + 2, length)) {
        abort();
    }
    ORXXMLObject *fromFile =
        ORXXMLParser_parseFromFile_ex(g_parser, nullptr, 0, lenient, g_file.c_str(), nullptr, nullptr);
    const std::string fileShape = shapeOf(fromFile);
    if (fromFile != nullptr) {
        ORXXMLParser_freeDOM(g_parser, fromFile);
    }

    const std::string text(reinterpret_cast<const char *>(data + 2), length);
    const size_t cut = length * data[1] / 255;
    const std::string head = text.substr(0, cut);
    const std::string tail = text.substr(cut);
    const char *fragments[] = {head.c_str(), tail.c_str()};
    ORXXMLObject *fromString =
        ORXXMLParser_parseFromString_ex(g_parser, nullptr, 0, lenient, fragments, 2, nullptr, nullptr);
    const std::string stringShape = shapeOf(fromString);
    if (fromString != nullptr) {
        ORXXMLParser_freeDOM(g_parser, fromString);
    }
    if (text.find('\0') == std::string::npos && text.find("<!") == std::string::npos) {
        if (fileShape != stringShape) {
            fprintf(stderr, "from the file: %s\nfrom strings: %s\n", fileShape.c_str(), stringShape.c_str());
            zephFuzzCheck(false);
        }
    }
    return 0;
}
