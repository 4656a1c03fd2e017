/* Extension classes: what the parser does with each tag.
 *
 * A class, registered with the parser under its tag, creates the object of
 * each element with that tag, receives the start tags of child elements that
 * have no class of their own, receives end tags with the element's text, and
 * deletes its objects. The parser's table refers to classes; their creator
 * owns, unregisters and deletes them.
 */
#ifndef xml_ExtensionClass_h
#define xml_ExtensionClass_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct ORXXMLObject;
struct ORXXMLContext;
struct ORXXMLExtensionClass;

/* Start tag of a child element without a class; object: innermost open one. */
typedef void (*ORXXMLExtensionClass_OnChildStartTagCallback)(struct ORXXMLObject *object, const char *tagName,
                                                             const char **attributes, struct ORXXMLContext *context);
/* End tag of the object's element or of a child element without a class;
 * text: the element's trimmed, expanded character data. */
typedef void (*ORXXMLExtensionClass_OnEndTagCallback)(struct ORXXMLObject *object, const char *tagName,
                                                      const char *text, struct ORXXMLContext *context);
/* Returns an object initialised with ORXXMLObject_initialize for this class,
 * parent and the "name" attribute, or NULL. */
typedef struct ORXXMLObject *(*ORXXMLExtensionClass_CreateObjectCallback)(struct ORXXMLExtensionClass *extensionClass,
                                                                          struct ORXXMLObject *parent,
                                                                          const char **attributes,
                                                                          struct ORXXMLContext *context);
/* Finalizes and frees an object of the class (and through finalize its subtree). */
typedef void (*ORXXMLExtensionClass_DeleteObjectCallback)(struct ORXXMLObject *object);
/* Kept for the users of the class; never called by the core library. */
typedef void (*ORXXMLExtensionClass_ReservedCallback)(void);

struct ORXXMLExtensionClass {
    int32_t magic;
    char *tagName;
    char *defaultName;
    void *userData;
    int32_t mergeSameName;
    int32_t rootAllowed;
    ORXXMLExtensionClass_OnChildStartTagCallback onChildStartTag;
    ORXXMLExtensionClass_OnEndTagCallback onEndTag;
    ORXXMLExtensionClass_CreateObjectCallback createObject;
    ORXXMLExtensionClass_DeleteObjectCallback deleteObject;
    ORXXMLExtensionClass_ReservedCallback reservedCallback;
};

ORXDllExport struct ORXXMLExtensionClass *ORXXMLExtensionClass_new(
    const char *tagName, void *userData, int32_t mergeSameName, int32_t rootAllowed, const char *defaultName,
    ORXXMLExtensionClass_OnChildStartTagCallback onChildStartTag, ORXXMLExtensionClass_OnEndTagCallback onEndTag,
    ORXXMLExtensionClass_CreateObjectCallback createObject, ORXXMLExtensionClass_DeleteObjectCallback deleteObject,
    ORXXMLExtensionClass_ReservedCallback reservedCallback) ORX_NOEXCEPT;
ORXDllExport int32_t ORXXMLExtensionClass_initialize(
    struct ORXXMLExtensionClass *self, const char *tagName, void *userData, int32_t mergeSameName, int32_t rootAllowed,
    const char *defaultName, ORXXMLExtensionClass_OnChildStartTagCallback onChildStartTag,
    ORXXMLExtensionClass_OnEndTagCallback onEndTag, ORXXMLExtensionClass_CreateObjectCallback createObject,
    ORXXMLExtensionClass_DeleteObjectCallback deleteObject,
    ORXXMLExtensionClass_ReservedCallback reservedCallback) ORX_NOEXCEPT;
ORXDllExport void ORXXMLExtensionClass_finalize(struct ORXXMLExtensionClass *self) ORX_NOEXCEPT;
ORXDllExport void ORXXMLExtensionClass_delete(struct ORXXMLExtensionClass *self) ORX_NOEXCEPT;
ORXDllExport const char *ORXXMLExtensionClass_getTagName(const struct ORXXMLExtensionClass *self) ORX_NOEXCEPT;
ORXDllExport void *ORXXMLExtensionClass_getUserData(const struct ORXXMLExtensionClass *self) ORX_NOEXCEPT;
ORXDllExport int ORXXMLExtensionClass_compare(const struct ORXXMLExtensionClass *left,
                                              const struct ORXXMLExtensionClass *right) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xml_ExtensionClass_h */
