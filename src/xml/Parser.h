/* The XML configuration parser.
 *
 * Turns a document, read from a file or given as consecutive text fragments,
 * into a tree of ORXXMLObject nodes through the extension classes registered
 * for its tags, expanding "$(NAME)" references and validating against a DTD
 * when the document comes with one. The parser belongs to one thread at a
 * time; each parse creates and frees its own expat parser.
 */
#ifndef xml_Parser_h
#define xml_Parser_h

#include <stdint.h>

#include <expat.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"
#include "xml/DtdParser.h"
#include "xml/ExtensionClass.h"
#include "xml/Infrastructure.h"
#include "xml/Object.h"

#define ORX_XML_FILE_NAME_MAX 512
#define ORX_XML_READ_BLOCK_SIZE 2048
/* Nesting of elements in one document: the tree is released recursively, so
 * its depth is bounded. */
#define ORX_XML_DEPTH_MAX 1000

/* numberBase */
#define ORX_XML_NUMBER_BASE_DEFAULT 0
#define ORX_XML_NUMBER_BASE_HEX 1
#define ORX_XML_NUMBER_BASE_DEC 2

/* errorKind */
#define ORX_XML_ERROR_KIND_NONE 0
#define ORX_XML_ERROR_KIND_PARSE 1
#define ORX_XML_ERROR_KIND_VALIDATION 2

ORX_EXTERN_C_BEGIN

/* The parse context handed to every extension-class callback. */
struct ORXXMLContext {
    XML_Parser tokenizer; /* NULL between parses */
    int32_t stop;         /* set by any failure (or by a callback): the parse fails */
    int32_t depth;        /* open elements, not counting skipped ones */
    int32_t lineOffset;
    int32_t lineBase;
    void *userData;     /* the parse call's user data */
    int32_t numberBase; /* ORX_XML_NUMBER_BASE_* */
    int32_t errorKind;  /* ORX_XML_ERROR_KIND_* */
};

struct ORXXMLParser {
    struct ORXXMLObject *root;
    int32_t magic;
    struct ORXXMLDtdParser dtdParser;
    const char **dtdStrings;
    int32_t dtdStringCount;
    struct ORXXMLDtdElementWrapper *dtdStack; /* ORX_XML_DTD_STACK_SIZE entries */
    int32_t dtdStackCount;
    int32_t validating;
    int32_t lenient;
    struct VRAKSkiplistDescription classNodeAllocator;
    struct VRAKSkiplist classTable;    /* ORXXMLExtensionClass by tag */
    struct VRAKInlineList openObjects; /* through parseNode, innermost last */
    struct ORXXMLContext context;
    char *text; /* ORX_XML_TEXT_BUFFER_SIZE + 1 bytes */
    int32_t textLength;
    int32_t anonymousCount;
    char *lastXmlVersion;
    int32_t parserTag;
    struct ORXXMLProperty *userVariables;
    int32_t userVariableCount;
    /* Folder of the document file of the current parse (owned), against
     * which its DTD is resolved; NULL for a document given as text. */
    char *documentFolder;
    /* The external DTD subset was asked for in the current parse. */
    int32_t externalSubsetSeen;
};

extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_NOT_SUPPORTED[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_BASE_NOT_FOUND_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_PARSE_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_PARSE_FAILURE_ds[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_PARSE_FAILURE_dss[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_PARSE_FILE_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_TAG_CREATION_FAILURE_ds[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_DTD_PARSER_PARSE_FAILURE_ds[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_UNEXPECTED_TAG_FAILURE_ds[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_TAG_NOT_SUPPORTED_ds[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_UNEXPECTED_ATTRIBUTE_FAILURE_ds[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_UNEXPECTED_ATTRIBUTE_VALUE_FAILURE_ds[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_UNEXPECTED_TEXT_FAILURE_ds[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_REQUIRED_ATTRIBUTE_FAILURE_ds[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_INTERNAL_FAILURE_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_INTERNAL_FAILURE_ds[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_ILLEGAL_VALUE_ds[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_DUPLICATE_TAG_PARSE_FAILURE_dsd[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_ENV_VAR_NOT_DEFINED_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_PI_BASE_FORMAT_VALUE[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_OBJECT_NAME_TOO_LONG_sd[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_ATTRIBUTE_INT_VALUE_ddssdd[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_ATTRIBUTE_INT_VALUE_W_UNBOUNDED_ddssddd[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_ATTRIBUTE_UINT_VALUE_dussuu[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_INT_VALUE_IN_EXPRESSION_ddsdd[1];
extern ORXDllVariable const struct ORXLogMessage
    ORXXML_LOG_PARSER_INVALID_INT_VALUE_IN_EXPRESSION_W_UNBOUNDED_ddsddd[1];
extern ORXDllVariable const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_UINT_VALUE_IN_EXPRESSION_dusuu[1];

ORXDllExport struct ORXXMLParser *ORXXMLParser_new(void) ORX_NOEXCEPT;
ORXDllExport void ORXXMLParser_delete(struct ORXXMLParser *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXMLParser_initialize(struct ORXXMLParser *self) ORX_NOEXCEPT;
ORXDllExport void ORXXMLParser_finalize(struct ORXXMLParser *self) ORX_NOEXCEPT;

ORXDllExport int32_t ORXXMLParser_registerExtensionClass(struct ORXXMLParser *self,
                                                         struct ORXXMLExtensionClass *extensionClass) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLExtensionClass *ORXXMLParser_unregisterExtensionClass(struct ORXXMLParser *self,
                                                                                const char *tagName) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLExtensionClass *ORXXMLParser_findExtensionClass(struct ORXXMLParser *self,
                                                                          const char *tagName) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXMLParser_addUserEnvironmentVariable(struct ORXXMLParser *self, const char *name,
                                                             const char *value) ORX_NOEXCEPT;

ORXDllExport struct ORXXMLObject *ORXXMLParser_parseFromFile_ex(struct ORXXMLParser *self, const char **dtdStrings,
                                                                int32_t dtdStringCount, int32_t lenient,
                                                                const char *fileName, struct ORXXMLObject *root,
                                                                void *userData) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLParser_parseFromFile(struct ORXXMLParser *self, const char **dtdStrings,
                                                             int32_t dtdStringCount, const char *fileName,
                                                             struct ORXXMLObject *root, void *userData) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLParser_parseFromString_ex(struct ORXXMLParser *self, const char **dtdStrings,
                                                                  int32_t dtdStringCount, int32_t lenient,
                                                                  const char **fragments, int32_t fragmentCount,
                                                                  struct ORXXMLObject *root,
                                                                  void *userData) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLParser_parseFromString(struct ORXXMLParser *self, const char **dtdStrings,
                                                               int32_t dtdStringCount, const char **fragments,
                                                               int32_t fragmentCount, struct ORXXMLObject *root,
                                                               void *userData) ORX_NOEXCEPT;
ORXDllExport void ORXXMLParser_freeDOM(struct ORXXMLParser *self, struct ORXXMLObject *object) ORX_NOEXCEPT;
ORXDllExport void ORXXMLParser_freeDomResources(struct ORXXMLParser *self, int32_t keepRoot) ORX_NOEXCEPT;
ORXDllExport const char *ORXXMLParser_getLastXmlVersion(const struct ORXXMLParser *self) ORX_NOEXCEPT;
ORXDllExport void ORXXMLParser_warnWeakHashSalt(void) ORX_NOEXCEPT;

/* expat handlers of the document parser (user data: the ORXXMLParser). */
ORXDllExport void ORXXMLParser_onStartTag(void *userData, const XML_Char *tag,
                                          const XML_Char **attributes) ORX_NOEXCEPT;
ORXDllExport void ORXXMLParser_onEndTag(void *userData, const XML_Char *tag) ORX_NOEXCEPT;
ORXDllExport void ORXXMLParser_onCharacterData(void *userData, const XML_Char *data, int length) ORX_NOEXCEPT;
ORXDllExport void ORXXMLParser_onProcessingInstruction(void *userData, const XML_Char *target,
                                                       const XML_Char *data) ORX_NOEXCEPT;

ORXDllExport int32_t ORXXMLContext_getCurrentLineNumber(const struct ORXXMLContext *self) ORX_NOEXCEPT;
ORXDllExport void ORXXMLContext_setContextLineNumber(struct ORXXMLContext *self, int32_t line) ORX_NOEXCEPT;
ORXDllExport void ORXXMLContext_resetContextLineNumber(struct ORXXMLContext *self) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xml_Parser_h */
