/* Fuzz target: XML documents through the core's parser with the
 * "distributed_logger" class (and a "dds" root class) into options. Input:
 * the document. When the parse succeeds, the first element's options are
 * saved, and the saved text must parse back into equal options without an
 * error: a save the parser refuses, or one that loses a value, stops the
 * run. The parser and classes are kept across inputs. */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "XmlConfigTestSupport.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xml/Infrastructure.h"

namespace {

dloptions::XmlHarness *g_xml = nullptr;

std::string saved(ORXXMLObject *object, int32_t *error)
{
    ORXXMLSaveContext context;
    ORXXMLSaveContext_initialize(&context);
    ORX_DL_XMLConfig_save(object, &context);
    std::string text(context.length + 1, '\0');
    ORXXMLSaveContext_initialize(&context);
    context.buffer = text.data();
    context.bufferSize = (int32_t)text.size();
    ORX_DL_XMLConfig_save(object, &context);
    *error = context.error;
    text.resize(context.length);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    /* The logger's diagnostics go to standard output: dropped here. */
    if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
    g_xml = new dloptions::XmlHarness();
    return g_xml->ready() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_xml == nullptr && LLVMFuzzerInitialize(nullptr, nullptr) != 0) return 0;
    const std::string document(reinterpret_cast<const char *>(data), size);
    if (!g_xml->parse(document)) return 0;
    ORXXMLObject *element = g_xml->dlObject();
    if (element == nullptr) return 0;
    std::unique_ptr<ORX_DL_Options, decltype(&ORX_DL_Options_delete)> first(ORX_DL_Options_createDefault(),
                                                                            ORX_DL_Options_delete);
    zephFuzzCheck(first != nullptr && ORX_DL_Options_copy(first.get(), ORX_DL_XMLConfig_getDLOptions(element)) == 1);
    int32_t error = 1;
    const std::string text = saved(element, &error);
    zephFuzzCheck(error == 0);
    zephFuzzCheck(g_xml->parse("<dds>" + text + "</dds>"));
    zephFuzzCheck(ORX_DL_Options_equals(g_xml->options(), first.get()) == 1);
    return 0;
}
