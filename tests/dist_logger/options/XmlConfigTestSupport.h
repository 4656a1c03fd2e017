/* A parser with a "dds" root class and the "distributed_logger" class,
 * whose parse errors are recorded; documents are parsed into a root object
 * the harness owns, so that a failed parse leaves its objects to look at. */
#ifndef tests_dist_logger_options_XmlConfigTestSupport_h
#define tests_dist_logger_options_XmlConfigTestSupport_h

#include <string>
#include <vector>

#include "dist_logger/options/XmlConfig.h"
#include "xml/Parser.h"
#include "xml/XmlFuzzClasses.h"

namespace dloptions {

struct ParseReport {
    std::string message;
    std::string function;
    int32_t line;
};

/* The reports of the parse going on (one parse at a time per process). */
inline std::vector<ParseReport> &parseReports()
{
    static std::vector<ParseReport> reports;
    return reports;
}

inline void recordParseReport(const char *message, const char *function, int32_t line)
{
    parseReports().push_back({message, function, line});
}

class XmlHarness {
public:
    XmlHarness()
    {
        parser_ = ORXXMLParser_new();
        rootClass_ = ORXXMLExtensionClass_new("dds", nullptr, 0, 1, "root", xmlfuzz::onChildStartTag, xmlfuzz::onEndTag,
                                              xmlfuzz::createObject, xmlfuzz::deleteObject, nullptr);
        dlClass_ = ORX_DL_XMLConfig_createXMLExtensionClass(recordParseReport);
        if (parser_ != nullptr) {
            ORXXMLParser_registerExtensionClass(parser_, rootClass_);
            ORXXMLParser_registerExtensionClass(parser_, dlClass_);
        }
    }
    ~XmlHarness()
    {
        freeDocument();
        if (parser_ != nullptr) {
            ORXXMLParser_unregisterExtensionClass(parser_, "dds");
            ORXXMLParser_unregisterExtensionClass(parser_, ORX_DL_XMLCONFIG_TAG);
            ORXXMLParser_delete(parser_);
        }
        ORXXMLExtensionClass_delete(rootClass_);
        ORX_DL_XMLConfig_destroyXMLExtensionClass(dlClass_);
    }
    XmlHarness(const XmlHarness &) = delete;
    XmlHarness &operator=(const XmlHarness &) = delete;

    bool ready() const { return parser_ != nullptr && rootClass_ != nullptr && dlClass_ != nullptr; }
    ORXXMLExtensionClass *dlClass() const { return dlClass_; }

    /* Parses document into a fresh root; true when the parse succeeded. The
     * root stays until the next parse or the end of the harness. */
    bool parse(const std::string &document)
    {
        freeDocument();
        parseReports().clear();
        const char *attributes[] = {"name", "root", nullptr};
        root_ = xmlfuzz::createObject(rootClass_, nullptr, attributes, nullptr);
        if (root_ == nullptr) return false;
        const char *fragments[] = {document.c_str()};
        return ORXXMLParser_parseFromString(parser_, nullptr, 0, fragments, 1, root_, nullptr) != nullptr;
    }
    ORXXMLObject *root() const { return root_; }
    /* The first distributed_logger object of the last document. */
    ORXXMLObject *dlObject() const { return ORX_DL_XMLConfig_getDLXMLObjectFromRoot(root_); }
    ORX_DL_Options *options() const
    {
        ORXXMLObject *o = dlObject();
        return o != nullptr ? ORX_DL_XMLConfig_getDLOptions(o) : nullptr;
    }

private:
    void freeDocument()
    {
        if (root_ != nullptr) ORXXMLParser_freeDOM(parser_, root_);
        root_ = nullptr;
    }

    ORXXMLParser *parser_ = nullptr;
    ORXXMLExtensionClass *rootClass_ = nullptr;
    ORXXMLExtensionClass *dlClass_ = nullptr;
    ORXXMLObject *root_ = nullptr;
};

/* A document with one distributed_logger element holding children. */
inline std::string documentWith(const std::string &children)
{
    return "<dds>\n<distributed_logger>\n" + children + "\n</distributed_logger>\n</dds>\n";
}

} // namespace dloptions

#endif /* tests_dist_logger_options_XmlConfigTestSupport_h */
