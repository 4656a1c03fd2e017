/* The extension classes the XML fuzz targets parse with: "dds" (the root),
 * "qos" and "item", each object keeping its name and base name. The
 * classes live as long as the process. */
#ifndef tests_xml_XmlFuzzClasses_h
#define tests_xml_XmlFuzzClasses_h

#include <stdlib.h>

#include "xml/ExtensionClass.h"
#include "xml/Infrastructure.h"
#include "xml/Object.h"
#include "xml/Parser.h"

namespace xmlfuzz {

inline ORXXMLObject *createObject(ORXXMLExtensionClass *cls, ORXXMLObject *parent, const char **attributes,
                                  ORXXMLContext *)
{
    ORXXMLObject *object = static_cast<ORXXMLObject *>(calloc(1, sizeof(ORXXMLObject)));
    if (object == nullptr) {
        return nullptr;
    }
    if (!ORXXMLObject_initialize(object, cls, parent, ORXXMLHelper_getAttribute(attributes, "name"),
                                 ORXXMLHelper_getAttribute(attributes, "base_name"))) {
        free(object);
        return nullptr;
    }
    return object;
}

inline void deleteObject(ORXXMLObject *object)
{
    ORXXMLObject_finalize(object);
    free(object);
}

inline void onEndTag(ORXXMLObject *, const char *, const char *, ORXXMLContext *) {}
inline void onChildStartTag(ORXXMLObject *, const char *, const char **, ORXXMLContext *) {}

/* A parser with the three classes and the environment variable V
 * ("value"); null when it cannot be made. */
inline ORXXMLParser *newParser()
{
    ORXXMLParser *parser = ORXXMLParser_new();
    if (parser == nullptr) {
        return nullptr;
    }
    ORXXMLParser_registerExtensionClass(parser,
                                        ORXXMLExtensionClass_new("dds", nullptr, 0, 1, "root", onChildStartTag,
                                                                 onEndTag, createObject, deleteObject, nullptr));
    ORXXMLParser_registerExtensionClass(parser,
                                        ORXXMLExtensionClass_new("qos", nullptr, 1, 0, nullptr, onChildStartTag,
                                                                 onEndTag, createObject, deleteObject, nullptr));
    ORXXMLParser_registerExtensionClass(parser,
                                        ORXXMLExtensionClass_new("item", nullptr, 0, 0, nullptr, nullptr, onEndTag,
                                                                 createObject, deleteObject, nullptr));
    ORXXMLParser_addUserEnvironmentVariable(parser, "V", "value");
    return parser;
}

} // namespace xmlfuzz

#endif /* tests_xml_XmlFuzzClasses_h */
