/* XML helpers shared by the parser and its users: the text output context of
 * the type printers, attribute lists as expat reports them, "$(NAME)"
 * expansion from the environment and user variables, and trimming.
 */
#ifndef xml_Infrastructure_h
#define xml_Infrastructure_h

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "xml/XmlLog.h"

#define ORX_XML_MAGIC_INITIALIZED 0x7344
#define ORX_XML_MAGIC_FINALIZED 0x7345

/* Longest expanded text (characters), and the buffer an in-place expansion
 * needs. */
#define ORX_XML_TEXT_MAX 0x7fff
#define ORX_XML_TEXT_BUFFER_SIZE (ORX_XML_TEXT_MAX + 1)
/* Longest environment value used (characters). */
#define ORX_XML_ENV_VALUE_MAX 4095
/* Nesting of "$(NAME)" references inside substituted values. */
#define ORX_XML_EXPANSION_DEPTH_MAX 8

/* Pairs kept inside an attribute descriptor before it needs heap storage. */
#define ORX_XML_ATTRIBUTE_INLINE_PAIRS 5

ORX_EXTERN_C_BEGIN

/* ---- Save context ------------------------------------------------------- */

/* A text sink writing to a stream or into a caller's buffer; in buffer mode it
 * keeps counting text that no longer fits, so a first pass without a buffer
 * tells the size. Never allocates. */
struct ORXXMLSaveContext {
    FILE *file;         /* set: all output goes to this stream */
    char *buffer;       /* NULL: text is only counted */
    int32_t bufferSize; /* bytes, terminator included */
    uint32_t length;    /* characters produced; 0xFFFFFFFF once overflowed */
    int32_t indent;     /* indentation level (4 blanks each) */
    int32_t error;      /* sticky: output failed or the length overflowed */
};

ORXDllExport int32_t ORXXMLSaveContext_initialize(struct ORXXMLSaveContext *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXMLSaveContext_finalize(struct ORXXMLSaveContext *self) ORX_NOEXCEPT;
ORXDllExport void ORXXMLSaveContext_freeform(struct ORXXMLSaveContext *self, const char *format, ...) ORX_NOEXCEPT
    ORX_PRINTF_LIKE(2, 3);
ORXDllExport void ORXXMLSaveContext_freeform_v(struct ORXXMLSaveContext *self, const char *format,
                                               va_list args) ORX_NOEXCEPT;
ORXDllExport void ORXXMLSaveContext_freeform_vI(struct ORXXMLSaveContext *self, const char *format,
                                                va_list args) ORX_NOEXCEPT;
ORXDllExport void ORXXMLSaveContext_indent(struct ORXXMLSaveContext *self) ORX_NOEXCEPT;
ORXDllExport void ORXXMLSaveContext_appendString(struct ORXXMLSaveContext *self, const char *text) ORX_NOEXCEPT;

/* ---- Attribute lists and variables ----------------------------------------- */

/* A user variable of the parser. */
struct ORXXMLProperty {
    char *name;
    char *value;
};

/* The attributes of one start tag as the extension classes see them: values
 * with "$(" are expanded copies, and a "name" pair may be added. */
struct ORXXMLAttributeDescriptor {
    int32_t magic;
    const char **attributes; /* NULL-terminated name, value, name, value, ... */
    int32_t *ownedValues;    /* per pair: 1 when the value is a copy to free */
    const char *inlinePairs[2 * ORX_XML_ATTRIBUTE_INLINE_PAIRS + 1];
    int32_t inlineFlags[ORX_XML_ATTRIBUTE_INLINE_PAIRS];
    int32_t usesInline;
};

ORXDllExport int32_t ORXXMLAttributeDescriptor_initialize(struct ORXXMLAttributeDescriptor *self,
                                                          const char **attributes,
                                                          const struct ORXXMLProperty *userVariables,
                                                          int32_t userVariableCount) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXMLAttributeDescriptor_addAttribute(struct ORXXMLAttributeDescriptor *self, const char *name,
                                                            const char *value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXMLAttributeDescriptor_increaseAttributeListSize(struct ORXXMLAttributeDescriptor *self,
                                                                         int32_t extraPairs) ORX_NOEXCEPT;
ORXDllExport void ORXXMLAttributeDescriptor_finalize(struct ORXXMLAttributeDescriptor *self) ORX_NOEXCEPT;

/* Expands "$(NAME)" references in place (text in a buffer of at least
 * ORX_XML_TEXT_BUFFER_SIZE bytes); NULL on failure. A reference inside a
 * substituted value is expanded in its turn, up to
 * ORX_XML_EXPANSION_DEPTH_MAX levels; a variable that refers to itself,
 * directly or through others, is an error. */
ORXDllExport char *ORXXMLHelper_expandEnvironmentVariables(char *text, const struct ORXXMLProperty *userVariables,
                                                           int32_t userVariableCount) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXMLHelper_getAttributeCount(const char **attributes) ORX_NOEXCEPT;
ORXDllExport const char *ORXXMLHelper_getAttribute(const char **attributes, const char *name) ORX_NOEXCEPT;
ORXDllExport char *ORXXMLHelper_strTrim(char *text) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xml_Infrastructure_h */
