/* What the XML files share: the log shorthands of the parser submodule. */
#ifndef xml_Xml_impl_h
#define xml_Xml_impl_h

#include <stdint.h>

#include <atomic>

#include "log/common/Log.h"
#include "xml/Infrastructure.h"

#define ORXXMLLog_isOn(LEVEL)                                                                                          \
    ORXLog_isOn(ORXXMLLog_g_instrumentationMask, ORXXMLLog_g_submoduleMask, (LEVEL), ORX_XML_SUBMODULE_MASK_PARSER,    \
                (void *)NULL)

#define ORXXMLLog_error(METHOD, TMPL, ...)                                                                             \
    ORXLog_msg(ORXXMLLog, ORX_LOG_MODULE_XML, ORX_LOG_BIT_ERROR, ORX_XML_SUBMODULE_MASK_PARSER, NULL, (METHOD),        \
               (TMPL), ##__VA_ARGS__)

#define ORXXMLLog_paramError(METHOD, TMPL, FORMAT, ...)                                                                \
    ORXLog_paramMsg(ORXXMLLog, ORX_LOG_MODULE_XML, ORX_LOG_BIT_ERROR, ORX_XML_SUBMODULE_MASK_PARSER, NULL, (METHOD),   \
                    (TMPL), (FORMAT), ##__VA_ARGS__)

/* A free-format line (no template) at LEVEL. */
#define ORXXMLLog_freeForm(LEVEL, METHOD, FORMAT, ...)                                                                 \
    do {                                                                                                               \
        if (ORXXMLLog_isOn(LEVEL)) {                                                                                   \
            ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, (LEVEL), ORX_LOG_MODULE_XML, __FILE__,          \
                                              __LINE__, (METHOD), (FORMAT), ##__VA_ARGS__);                            \
        }                                                                                                              \
    } while (0)

namespace zeph::xml::detail {

/* Test-only count of the character data the tokenizer hands the parser, in
 * bytes, entity expansions included. Null (always, outside tests) counts
 * nothing; a test that alone parses points it at its own counter to bound
 * the text a document expands to, which no machine's speed changes. */
extern std::atomic<uint64_t *> characterDataCounter;

} // namespace zeph::xml::detail

#endif /* xml_Xml_impl_h */
