/* Extension classes and the parser's table of them.
 *
 * A class is made and registered by its user before parsing, and stays with
 * that user: the parser's table (a skiplist ordered by tag) only refers to
 * it. Used by the thread that owns the parser; nothing is locked.
 */
#include "xml/ExtensionClass.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "xml/Parser.h"
#include "xml/Xml_impl.h"

// Builds and tears down extension class records and keeps the parser's lookup table of them. Each
// record holds its own copies of the tag and default name, while the user data and callbacks are
// stored as given. The tag is both the record's name and its key in the table, so a record has to
// be initialized before it is registered and must keep its tag for as long as it is registered.
// Unregistering hands the record back without freeing it, after which its owner can delete it.
static_assert(sizeof(struct ORXXMLExtensionClass) == 80, "extension class record");

int32_t ORXXMLExtensionClass_initialize(struct ORXXMLExtensionClass *self, const char *tagName, void *userData,
                                        int32_t mergeSameName, int32_t rootAllowed, const char *defaultName,
                                        ORXXMLExtensionClass_OnChildStartTagCallback onChildStartTag,
                                        ORXXMLExtensionClass_OnEndTagCallback onEndTag,
                                        ORXXMLExtensionClass_CreateObjectCallback createObject,
                                        ORXXMLExtensionClass_DeleteObjectCallback deleteObject,
                                        ORXXMLExtensionClass_ReservedCallback reservedCallback) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLExtensionClass_initialize";
    if (self == nullptr || tagName == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // A second call on an initialized record succeeds without looking at the new arguments: the
    // first tag, callbacks and user data stay, and the existing string copies are not overwritten
    // and lost.
    if (self->magic == ORX_XML_MAGIC_INITIALIZED) return 1;
    size_t tagLength = strlen(tagName);
    char *tagCopy = nullptr;
    // The length passed leaves out the terminator, but the copy below writes tagLength + 1 bytes,
    // so this relies on the allocator adding that byte: for "server", 6 is passed and 7 bytes are
    // copied.
    if (!ORXOsapiHeap_allocateString(&tagCopy, tagLength)) {
        ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Tag name (%zu characters)", tagLength);
        return 0;
    }
    memcpy(tagCopy, tagName, tagLength + 1);
    char *defaultCopy = nullptr;
    // The default name is optional; without one the field stays null.
    if (defaultName != nullptr) {
        size_t defaultLength = strlen(defaultName);
        if (!ORXOsapiHeap_allocateString(&defaultCopy, defaultLength)) {
            ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Default name (%zu characters)",
                                 defaultLength);
            // The tag copy is still held only by the local variable here, so finalize could not
            // release it later.
            ORXOsapiHeap_freeString(tagCopy);
            return 0;
        }
        memcpy(defaultCopy, defaultName, defaultLength + 1);
    }
    // The record is written only after both copies exist. A failed call therefore leaves it
    // untouched, with nothing in it to release.
    self->tagName = tagCopy;
    self->defaultName = defaultCopy;
    self->userData = userData;
    self->mergeSameName = mergeSameName;
    self->rootAllowed = rootAllowed;
    self->onChildStartTag = onChildStartTag;
    self->onEndTag = onEndTag;
    self->createObject = createObject;
    self->deleteObject = deleteObject;
    self->reservedCallback = reservedCallback;
    self->magic = ORX_XML_MAGIC_INITIALIZED;
    return 1;
}

struct ORXXMLExtensionClass *ORXXMLExtensionClass_new(const char *tagName, void *userData, int32_t mergeSameName,
                                                      int32_t rootAllowed, const char *defaultName,
                                                      ORXXMLExtensionClass_OnChildStartTagCallback onChildStartTag,
                                                      ORXXMLExtensionClass_OnEndTagCallback onEndTag,
                                                      ORXXMLExtensionClass_CreateObjectCallback createObject,
                                                      ORXXMLExtensionClass_DeleteObjectCallback deleteObject,
                                                      ORXXMLExtensionClass_ReservedCallback reservedCallback) noexcept
{
    struct ORXXMLExtensionClass *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, struct ORXXMLExtensionClass)) {
        ORXXMLLog_error(__func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(struct ORXXMLExtensionClass));
        return nullptr;
    }
    // Initialize frees its own partial copies on failure, so only the structure itself is left to
    // release here.
    if (!ORXXMLExtensionClass_initialize(self, tagName, userData, mergeSameName, rootAllowed, defaultName,
                                         onChildStartTag, onEndTag, createObject, deleteObject, reservedCallback)) {
        ORXXMLLog_error(__func__, ORX_LOG_INIT_FAILURE_s, "extension class");
        ORXOsapiHeap_freeStructure(self);
        return nullptr;
    }
    return self;
}

void ORXXMLExtensionClass_finalize(struct ORXXMLExtensionClass *self) noexcept
{
    // The magic check makes a repeated call do nothing, so the strings are freed once. A finalized
    // record may be initialized again, since its magic no longer matches.
    if (self == nullptr || self->magic != ORX_XML_MAGIC_INITIALIZED) return;
    ORXOsapiHeap_freeString(self->tagName);
    ORXOsapiHeap_freeString(self->defaultName);
    self->tagName = nullptr;
    self->defaultName = nullptr;
    self->magic = ORX_XML_MAGIC_FINALIZED;
}

// Meant for records from ORXXMLExtensionClass_new, because the structure itself goes back to the
// heap; a record embedded elsewhere is only finalized. Unregister the class first, as nothing here
// removes it from a parser's table.
void ORXXMLExtensionClass_delete(struct ORXXMLExtensionClass *self) noexcept
{
    if (self == nullptr) return;
    ORXXMLExtensionClass_finalize(self);
    ORXOsapiHeap_freeStructure(self);
}

// The string belongs to the class and is freed by finalize, so a caller that needs it longer must
// copy it.
const char *ORXXMLExtensionClass_getTagName(const struct ORXXMLExtensionClass *self) noexcept { return self->tagName; }

void *ORXXMLExtensionClass_getUserData(const struct ORXXMLExtensionClass *self) noexcept { return self->userData; }

int ORXXMLExtensionClass_compare(const struct ORXXMLExtensionClass *left,
                                 const struct ORXXMLExtensionClass *right) noexcept
{
    // Only the tags are compared, byte by byte and with case: "Server" sorts before "server"
    // because 'S' (83) is less than 's' (115). The result is reduced to -1, 0 or 1.
    int result = strcmp(left->tagName, right->tagName);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

/* ---- The parser's table -------------------------------------------------- */

int32_t ORXXMLParser_registerExtensionClass(struct ORXXMLParser *self,
                                            struct ORXXMLExtensionClass *extensionClass) noexcept
{
    // The tag test also turns away a finalized class, whose tag finalize has set to null.
    if (self == nullptr || extensionClass == nullptr || extensionClass->tagName == nullptr) {
        ORXXMLLog_error(__func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(&self->classTable, &existed, extensionClass, 0, 0) == nullptr) {
        ORXXMLLog_paramError(__func__, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s", "Extension class");
        return 0;
    }
    // A tag that is already present is logged as a warning but still returns 1, so the return
    // value alone does not reveal a duplicate.
    if (existed) {
        ORXLog_paramMsg(ORXXMLLog, ORX_LOG_MODULE_XML, ORX_LOG_BIT_WARNING, ORX_XML_SUBMODULE_MASK_PARSER, nullptr,
                        __func__, ORX_LOG_EMPTY_TEMPLATE, "Extension class '%s' already exists",
                        extensionClass->tagName);
    }
    return 1;
}

struct ORXXMLExtensionClass *ORXXMLParser_unregisterExtensionClass(struct ORXXMLParser *self,
                                                                   const char *tagName) noexcept
{
    if (self == nullptr || tagName == nullptr) return nullptr;
    // A temporary search key: the comparison reads nothing but the tag, so the other fields can
    // stay zero. It borrows the caller's string, which is why it must never be finalized.
    struct ORXXMLExtensionClass key;
    memset(&key, 0, sizeof(key));
    key.tagName = const_cast<char *>(tagName);
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&self->classTable, &key);
    if (node == nullptr) return nullptr;
    // The class pointer has to be taken out of the node before the node is deleted.
    struct ORXXMLExtensionClass *found = static_cast<struct ORXXMLExtensionClass *>(VRAKSkiplistNode_getUserData(node));
    VRAKSkiplist_deleteNode(&self->classTable, node);
    return found;
}

struct ORXXMLExtensionClass *ORXXMLParser_findExtensionClass(struct ORXXMLParser *self, const char *tagName) noexcept
{
    if (self == nullptr || tagName == nullptr) return nullptr;
    struct ORXXMLExtensionClass key;
    memset(&key, 0, sizeof(key));
    key.tagName = const_cast<char *>(tagName);
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&self->classTable, &key);
    // Null means that no class has this tag. A class found here still belongs to its creator, so
    // the caller must not delete it.
    return node != nullptr ? static_cast<struct ORXXMLExtensionClass *>(VRAKSkiplistNode_getUserData(node)) : nullptr;
}
