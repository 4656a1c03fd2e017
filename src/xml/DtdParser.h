/* DTD validation of configuration documents.
 *
 * The DTD (the document's external subset, or text given by the caller) is
 * read by an expat external-entity parser of the document's parser; only its
 * element declarations with their content models and its attribute-list
 * declarations are kept. During the parse a stack of element wrappers follows
 * the open elements. A DTD file is only ever read from beside the document:
 * the system identifier must be a relative path without "..", no URL, naming
 * a regular file, and at most ORX_XML_DTD_FILE_SIZE_MAX bytes are read.
 */
#ifndef xml_DtdParser_h
#define xml_DtdParser_h

#include <stdint.h>

#include <expat.h>

#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"

#define ORX_XML_DTD_STACK_SIZE 128
#define ORX_XML_DTD_BLOCK_SIZE 2048
#define ORX_XML_DTD_FILE_SIZE_MAX (1024 * 1024)

ORX_EXTERN_C_BEGIN

struct ORXXMLParser;

struct ORXXMLDtdParser {
    int32_t magic;
    int32_t declarationFailed;  /* a declaration could not be stored */
    XML_Parser entityTokenizer; /* read the current DTD; frees its content models */
    struct VRAKSkiplistDescription elementNodeAllocator;
    struct VRAKSkiplist elements; /* ORXXMLDtdElement by name */
};

struct ORXXMLDtdElement {
    XML_Parser entityTokenizer;       /* owner of `model` */
    XML_Content *model;               /* its name replaced by an owned copy of the element name */
    struct VRAKInlineList attributes; /* ORXXMLDtdAttribute, declaration order */
};

struct ORXXMLDtdAttribute {
    struct VRAKInlineListNode node;
    char *name;
    char *type;         /* may be NULL */
    char *defaultValue; /* may be NULL */
    int32_t isRequired;
};

struct ORXXMLDtdElementWrapper {
    struct ORXXMLDtdElement *element; /* NULL: the element is skipped */
    int32_t mustInterpret;
};

ORXDllExport int32_t ORXXMLDtdParser_initialize(struct ORXXMLDtdParser *self) ORX_NOEXCEPT;
ORXDllExport void ORXXMLDtdParser_finalize(struct ORXXMLDtdParser *self) ORX_NOEXCEPT;
ORXDllExport void ORXXMLDtdParser_clear(struct ORXXMLDtdParser *self) ORX_NOEXCEPT;
/* Reads the DTD from the strings, or else from the file (a path already
 * checked by the caller). */
ORXDllExport int32_t ORXXMLDtdParser_parse(struct ORXXMLDtdParser *self, XML_Parser documentParser,
                                           const char **dtdStrings, int32_t dtdStringCount,
                                           const char *fileName) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLDtdElement *ORXXMLDtdParser_findElement(struct ORXXMLDtdParser *self,
                                                                  const char *name) ORX_NOEXCEPT;
ORXDllExport void ORXXMLDtdParser_onElementDecl(void *userData, const XML_Char *name, XML_Content *model) ORX_NOEXCEPT;
ORXDllExport void ORXXMLDtdParser_onAttlistDecl(void *userData, const XML_Char *elementName,
                                                const XML_Char *attributeName, const XML_Char *type,
                                                const XML_Char *defaultValue, int isRequired) ORX_NOEXCEPT;
ORXDllExport int ORXXMLDtdElement_compare(const struct ORXXMLDtdElement *left,
                                          const struct ORXXMLDtdElement *right) ORX_NOEXCEPT;
ORXDllExport void ORXXMLDtdElement_delete(struct ORXXMLDtdElement *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXMLDtdElement_findChild(const XML_Content *model, const char *tag) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLDtdAttribute *
ORXXMLDtdAttribute_new(const char *name, const char *type, const char *defaultValue, int32_t isRequired) ORX_NOEXCEPT;
ORXDllExport void ORXXMLDtdAttribute_delete(struct ORXXMLDtdAttribute *self) ORX_NOEXCEPT;

/* expat's external-entity handler of the document parser. */
ORXDllExport int ORXXMLParser_onExternalEntityRef(XML_Parser tokenizer, const XML_Char *context, const XML_Char *base,
                                                  const XML_Char *systemId, const XML_Char *publicId) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXMLParser_validateOnStartTag(struct ORXXMLParser *self, const char *tag,
                                                     const char **attributes, int32_t *skip) ORX_NOEXCEPT;
/* Returns 1 to go on with the end tag, 0 when it ends here (skipped element
 * or failure; a failure sets the context's stop flag). */
ORXDllExport int32_t ORXXMLParser_validateOnEndTag(struct ORXXMLParser *self, const char *tag,
                                                   const char *text) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xml_DtdParser_h */
