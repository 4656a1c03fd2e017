/* Fuzz target: XML documents with DTDs, through one parser kept across
 * inputs (so state left by one parse meets the next). Input: a 16-bit
 * little-endian word (bit 15: lenient, bits 0-14: the DTD's length), the
 * DTD text (none when 0), then the document. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xml/Parser.h"
#include "xml/XmlFuzzClasses.h"

namespace {

ORXXMLParser *g_parser = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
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
    const unsigned word = data[0] | (unsigned)data[1] << 8;
    const size_t dtdLength = word & 0x7FFFu;
    const int32_t lenient = (word & 0x8000u) != 0 ? 1 : 0;
    if (size - 2 < dtdLength) {
        return 0;
    }
    const std::string dtd(reinterpret_cast<const char *>(data + 2), dtdLength);
    const std::string document(reinterpret_cast<const char *>(data + 2 + dtdLength), size - 2 - dtdLength);
    const char *dtdStrings[] = {dtd.c_str()};
    const char *fragments[] = {document.c_str()};
    ORXXMLObject *root = ORXXMLParser_parseFromString_ex(
        g_parser, dtdLength > 0 ? dtdStrings : nullptr, dtdLength > 0 ? 1 : 0, lenient, fragments, 1, nullptr, nullptr);
    if (root != nullptr) {
        ORXXMLParser_freeDOM(g_parser, root);
    }
    return 0;
}
