/* The object tree of a parsed XML configuration document.
 *
 * One ORXXMLObject per element that has an extension class of its own. A
 * node's name is unique among its siblings; its fully qualified name joins
 * the names of its ancestors with "::" (the root's is empty). Names may be
 * written in double quotes to hold "::"; the quotes take no part in
 * comparisons. The extension class that created a node owns its memory.
 */
#ifndef xml_Object_h
#define xml_Object_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"

#define ORX_XML_OBJECT_NAME_MAX 512
#define ORX_XML_ANONYMOUS_PREFIX "_orx_anonymous_"
#define ORX_XML_SCOPE_SEPARATOR "::"

ORX_EXTERN_C_BEGIN

struct ORXXMLExtensionClass;

struct ORXXMLObject {
    struct VRAKInlineListNode siblingNode; /* in the parent's childList */
    struct VRAKInlineListNode parseNode;   /* in the parser's open objects */
    int32_t magic;
    char *fullyQualifiedName;
    char *name;
    int32_t reopened;
    int32_t parserTag;
    struct ORXXMLObject *root;
    struct ORXXMLObject *parent;
    struct ORXXMLObject *base;
    struct VRAKSkiplistDescription childNodeAllocator;
    struct VRAKSkiplist children;    /* ordered by ORXXMLObject_compare */
    struct VRAKInlineList childList; /* document order */
    struct ORXXMLExtensionClass *extensionClass;
};

ORXDllExport int32_t ORXXMLObject_initialize(struct ORXXMLObject *self, struct ORXXMLExtensionClass *extensionClass,
                                             struct ORXXMLObject *parent, const char *name,
                                             const char *baseName) ORX_NOEXCEPT;
ORXDllExport void ORXXMLObject_finalize(struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXMLObject_addChild(struct ORXXMLObject *self, struct ORXXMLObject *child) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_lookUp(struct ORXXMLObject *self, const char *name) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_lookUpRef(struct ORXXMLObject *self, const char *name,
                                                         int32_t climb) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_lookUpChild(struct ORXXMLObject *self, const char *name) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_getFirstChildWithTag(struct ORXXMLObject *self,
                                                                    const char *tag) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_getNextSiblingWithTag(struct ORXXMLObject *self,
                                                                     const char *tag) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_getPrevSiblingWithTag(struct ORXXMLObject *self,
                                                                     const char *tag) ORX_NOEXCEPT;
ORXDllExport const char *ORXXMLObject_getName(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport const char *ORXXMLObject_getFullyQualifiedName(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_getRoot(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_getParent(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_getBase(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLExtensionClass *ORXXMLObject_getExtensionClass(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport const char *ORXXMLObject_getTagName(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXMLObject_getChildCount(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_getFirstChild(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_getLastChild(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_getNextSibling(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport struct ORXXMLObject *ORXXMLObject_getPrevSibling(const struct ORXXMLObject *self) ORX_NOEXCEPT;
ORXDllExport int ORXXMLObject_compare(const struct ORXXMLObject *left, const struct ORXXMLObject *right) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xml_Object_h */
