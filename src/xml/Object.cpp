/* The object tree.
 *
 * An object is initialised in memory its extension class provides (often
 * inside a larger record of the class's own) and finalized by that class's
 * deleteObject, which frees it. Children are kept twice: in `children`, a
 * skiplist ordered by unquoted name for lookups, and in `childList`, an
 * inline list in the order they were added. Finalize deletes the children
 * through their classes. A tree is built by one parsing thread and may be
 * read afterwards by any; nothing is locked.
 */
#include "xml/Object.h"

#include <stdio.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "vrak/string/String.h"
#include "xml/ExtensionClass.h"
#include "xml/Parser.h"
#include "xml/Xml_impl.h"

namespace {

int compareThunk(const void *nodeUserData, const void *key)
{
    return ORXXMLObject_compare(static_cast<const struct ORXXMLObject *>(nodeUserData),
                                static_cast<const struct ORXXMLObject *>(key));
}

struct ORXXMLObject *fromSiblingNode(struct VRAKInlineListNode *node)
{
    /* siblingNode is the first member */
    return reinterpret_cast<struct ORXXMLObject *>(node);
}

/* The child whose (unquoted) name equals text[0..n), or NULL. */
struct ORXXMLObject *findChild(const struct ORXXMLObject *self, const char *text, size_t n)
{
    if (n > ORX_XML_OBJECT_NAME_MAX + 2) return nullptr;
    char name[ORX_XML_OBJECT_NAME_MAX + 3];
    memcpy(name, text, n);
    name[n] = '\0';
    struct ORXXMLObject key;
    memset(&key, 0, sizeof(key));
    key.name = name;
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&self->children, &key);
    return node != nullptr ? static_cast<struct ORXXMLObject *>(VRAKSkiplistNode_getUserData(node)) : nullptr;
}

/* The first "::" of a name; a leading quoted part may hold separators. */
const char *findSeparator(const char *name)
{
    const char *from = name;
    if (name[0] == '"') {
        const char *quote = strchr(name + 1, '"');
        if (quote != nullptr) from = quote;
    }
    return strstr(from, ORX_XML_SCOPE_SEPARATOR);
}

bool isOwnName(const struct ORXXMLObject *self, const char *text, size_t n)
{
    char first[ORX_XML_OBJECT_NAME_MAX + 3];
    if (n > ORX_XML_OBJECT_NAME_MAX + 2) return false;
    memcpy(first, text, n);
    first[n] = '\0';
    return VRAKString_strcmpEscaped(first, self->name) == 0;
}

void releaseNames(struct ORXXMLObject *self)
{
    ORXOsapiHeap_freeString(self->name);
    ORXOsapiHeap_freeString(self->fullyQualifiedName);
    self->name = nullptr;
    self->fullyQualifiedName = nullptr;
}

/* Finalize's work, also the unwinding of a failed initialize. */
void release(struct ORXXMLObject *self)
{
    releaseNames(self);
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&self->children);
    while (node != nullptr) {
        struct VRAKSkiplistNode *next = VRAKSkiplistNode_getNext(node);
        struct ORXXMLObject *child = static_cast<struct ORXXMLObject *>(VRAKSkiplistNode_getUserData(node));
        if (child != nullptr && child->extensionClass != nullptr && child->extensionClass->deleteObject != nullptr) {
            child->extensionClass->deleteObject(child);
        }
        node = next;
    }
    VRAKSkiplist_finalize(&self->children);
    VRAKSkiplist_deleteDefaultAllocator(&self->childNodeAllocator);
    VRAKInlineList_init(&self->childList);
    self->root = nullptr;
    self->parent = nullptr;
    self->magic = ORX_XML_MAGIC_FINALIZED;
}

} /* namespace */

int32_t ORXXMLObject_initialize(struct ORXXMLObject *self, struct ORXXMLExtensionClass *extensionClass,
                                struct ORXXMLObject *parent, const char *name, const char *baseName) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLObject_initialize";
    if (self == nullptr || name == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (self->magic == ORX_XML_MAGIC_INITIALIZED) return 1;

    memset(&self->childNodeAllocator, 0, sizeof(self->childNodeAllocator));
    memset(&self->children, 0, sizeof(self->children));
    self->name = nullptr;
    self->fullyQualifiedName = nullptr;
    if (!VRAKSkiplist_newDefaultAllocator(&self->childNodeAllocator, 4, 1)) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "skiplist description");
        return 0;
    }
    if (!VRAKSkiplist_init(&self->children, &self->childNodeAllocator, compareThunk, nullptr, 0, 0)) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "skiplist");
        VRAKSkiplist_deleteDefaultAllocator(&self->childNodeAllocator);
        return 0;
    }
    memset(&self->siblingNode, 0, sizeof(self->siblingNode));
    memset(&self->parseNode, 0, sizeof(self->parseNode));
    VRAKInlineList_init(&self->childList);
    self->extensionClass = extensionClass;
    self->root = (parent != nullptr) ? parent->root : self;
    self->parent = parent;
    self->base = nullptr;

    size_t nameLength = strlen(name);
    if (nameLength > ORX_XML_OBJECT_NAME_MAX) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_s, "object name too long");
        release(self);
        return 0;
    }
    if (strncmp(name, ORX_XML_ANONYMOUS_PREFIX, strlen(ORX_XML_ANONYMOUS_PREFIX)) == 0) {
        if (!ORXOsapiHeap_allocateString(&self->name, nameLength + 36)) {
            ORXXMLLog_error(METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)nameLength);
            release(self);
            return 0;
        }
        int n = ORXOsapiUtility_snprintf(self->name, nameLength + 37, "%s_%p", name, (void *)self);
        if (n < 0 || (size_t)n > nameLength + 36) {
            ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "object prefix");
            release(self);
            return 0;
        }
    } else if (!ORXOsapiHeap_allocateString(&self->name, nameLength)) {
        ORXXMLLog_error(METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)nameLength);
        release(self);
        return 0;
    } else {
        memcpy(self->name, name, nameLength + 1);
    }

    if (parent == nullptr) {
        if (!ORXOsapiHeap_allocateString(&self->fullyQualifiedName, 0)) {
            ORXXMLLog_error(METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, 0);
            release(self);
            return 0;
        }
        self->fullyQualifiedName[0] = '\0';
    } else {
        const char *parentName = parent->fullyQualifiedName != nullptr ? parent->fullyQualifiedName : "";
        size_t room = strlen(parentName) + strlen(self->name) + 6;
        if (!ORXOsapiHeap_allocateString(&self->fullyQualifiedName, room)) {
            ORXXMLLog_error(METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)(room - 6));
            release(self);
            return 0;
        }
        /* a name already written in quotes keeps its own */
        const char *quote =
            (strstr(self->name, ORX_XML_SCOPE_SEPARATOR) != nullptr && self->name[0] != '"') ? "\"" : "";
        ORXOsapiUtility_snprintf(self->fullyQualifiedName, room + 1, "%s::%s%s%s", parentName, quote, self->name,
                                 quote);
    }

    if (baseName != nullptr) {
        self->base = ORXXMLObject_lookUp(parent != nullptr ? parent : self, baseName);
        if (self->base == nullptr) {
            ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_BASE_NOT_FOUND_s, baseName);
            release(self);
            return 0;
        }
    }
    self->reopened = 0;
    self->parserTag = 0;
    self->magic = ORX_XML_MAGIC_INITIALIZED;
    return 1;
}

void ORXXMLObject_finalize(struct ORXXMLObject *self) noexcept
{
    if (self == nullptr || self->magic != ORX_XML_MAGIC_INITIALIZED) return;
    release(self);
}

int32_t ORXXMLObject_addChild(struct ORXXMLObject *self, struct ORXXMLObject *child) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLObject_addChild";
    if (self == nullptr || child == nullptr) return 0;
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(&self->children, &existed, child, 0, 0) == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "XML object");
        return 0;
    }
    if (existed) {
        ORXXMLLog_freeForm(ORX_LOG_BIT_ERROR, METHOD_NAME, "%s: XML object with name '%s' already exists\n",
                           METHOD_NAME, child->fullyQualifiedName);
        return 0;
    }
    VRAKInlineList_addNodeToBackEA(&self->childList, &child->siblingNode);
    return 1;
}

struct ORXXMLObject *ORXXMLObject_lookUpRef(struct ORXXMLObject *self, const char *name, int32_t climb) noexcept
{
    if (self == nullptr || name == nullptr) return nullptr;
    size_t length = strlen(name);
    if (length > ORX_XML_OBJECT_NAME_MAX) {
        ORXXMLLog_error(__func__, ORXXML_LOG_PARSER_OBJECT_NAME_TOO_LONG_sd, name, ORX_XML_OBJECT_NAME_MAX);
        return nullptr;
    }
    if (strncmp(name, ORX_XML_SCOPE_SEPARATOR, 2) == 0 && self->root != self) {
        return ORXXMLObject_lookUpRef(self->root, name + 2, 0);
    }
    if (self->root == self && self->name != nullptr && VRAKString_strcmpEscaped(name, self->name) == 0) {
        return self;
    }
    const char *separator = findSeparator(name);
    if (separator != nullptr) {
        size_t firstLength = (size_t)(separator - name);
        const char *rest = separator + 2;
        if (!isOwnName(self, name, firstLength)) {
            struct ORXXMLObject *child = findChild(self, name, firstLength);
            if (child != nullptr) {
                struct ORXXMLObject *found = ORXXMLObject_lookUpRef(child, rest, 0);
                if (found != nullptr) return found;
            }
        } else {
            const char *second = findSeparator(rest);
            if (second != nullptr) {
                struct ORXXMLObject *child = findChild(self, rest, (size_t)(second - rest));
                if (child != nullptr) {
                    struct ORXXMLObject *found = ORXXMLObject_lookUpRef(child, second + 2, 0);
                    if (found != nullptr) return found;
                }
            } else {
                struct ORXXMLObject *child = findChild(self, rest, strlen(rest));
                if (child != nullptr) return child;
            }
        }
    } else {
        struct ORXXMLObject *child = findChild(self, name, length);
        if (child != nullptr) return child;
    }
    if (climb && self->parent != nullptr) {
        return ORXXMLObject_lookUpRef(self->parent, name, 1);
    }
    return nullptr;
}

struct ORXXMLObject *ORXXMLObject_lookUp(struct ORXXMLObject *self, const char *name) noexcept
{
    return ORXXMLObject_lookUpRef(self, name, 1);
}

struct ORXXMLObject *ORXXMLObject_lookUpChild(struct ORXXMLObject *self, const char *name) noexcept
{
    if (self == nullptr || name == nullptr) return nullptr;
    for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&self->childList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        struct ORXXMLObject *child = fromSiblingNode(node);
        if (VRAKString_strcmpEscaped(child->name, name) == 0) return child;
    }
    return nullptr;
}

namespace {

bool hasTag(const struct ORXXMLObject *object, const char *tag)
{
    return object->extensionClass != nullptr && object->extensionClass->tagName != nullptr &&
           strcmp(object->extensionClass->tagName, tag) == 0;
}

} /* namespace */

struct ORXXMLObject *ORXXMLObject_getFirstChildWithTag(struct ORXXMLObject *self, const char *tag) noexcept
{
    if (self == nullptr || tag == nullptr) return nullptr;
    for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&self->childList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        if (hasTag(fromSiblingNode(node), tag)) return fromSiblingNode(node);
    }
    return nullptr;
}

struct ORXXMLObject *ORXXMLObject_getNextSiblingWithTag(struct ORXXMLObject *self, const char *tag) noexcept
{
    if (self == nullptr || tag == nullptr || self->parent == nullptr) return nullptr;
    for (struct VRAKInlineListNode *node = VRAKInlineListNode_getNext(&self->siblingNode); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        if (hasTag(fromSiblingNode(node), tag)) return fromSiblingNode(node);
    }
    return nullptr;
}

struct ORXXMLObject *ORXXMLObject_getPrevSiblingWithTag(struct ORXXMLObject *self, const char *tag) noexcept
{
    if (self == nullptr || tag == nullptr || self->parent == nullptr) return nullptr;
    for (struct VRAKInlineListNode *node = VRAKInlineListNode_getPrev(&self->siblingNode); node != nullptr;
         node = VRAKInlineListNode_getPrev(node)) {
        if (hasTag(fromSiblingNode(node), tag)) return fromSiblingNode(node);
    }
    return nullptr;
}

const char *ORXXMLObject_getName(const struct ORXXMLObject *self) noexcept { return self->name; }

const char *ORXXMLObject_getFullyQualifiedName(const struct ORXXMLObject *self) noexcept
{
    return self->fullyQualifiedName;
}

struct ORXXMLObject *ORXXMLObject_getRoot(const struct ORXXMLObject *self) noexcept { return self->root; }

struct ORXXMLObject *ORXXMLObject_getParent(const struct ORXXMLObject *self) noexcept { return self->parent; }

struct ORXXMLObject *ORXXMLObject_getBase(const struct ORXXMLObject *self) noexcept { return self->base; }

struct ORXXMLExtensionClass *ORXXMLObject_getExtensionClass(const struct ORXXMLObject *self) noexcept
{
    return self->extensionClass;
}

const char *ORXXMLObject_getTagName(const struct ORXXMLObject *self) noexcept
{
    return self->extensionClass != nullptr ? self->extensionClass->tagName : nullptr;
}

int32_t ORXXMLObject_getChildCount(const struct ORXXMLObject *self) noexcept
{
    return VRAKSkiplist_getNodeCount(&self->children);
}

struct ORXXMLObject *ORXXMLObject_getFirstChild(const struct ORXXMLObject *self) noexcept
{
    struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&self->childList);
    return node != nullptr ? fromSiblingNode(node) : nullptr;
}

struct ORXXMLObject *ORXXMLObject_getLastChild(const struct ORXXMLObject *self) noexcept
{
    struct VRAKInlineListNode *node = VRAKInlineList_getLast(&self->childList);
    return node != nullptr ? fromSiblingNode(node) : nullptr;
}

struct ORXXMLObject *ORXXMLObject_getNextSibling(const struct ORXXMLObject *self) noexcept
{
    if (self->parent == nullptr) return nullptr;
    struct VRAKInlineListNode *node = VRAKInlineListNode_getNext(&self->siblingNode);
    return node != nullptr ? fromSiblingNode(node) : nullptr;
}

struct ORXXMLObject *ORXXMLObject_getPrevSibling(const struct ORXXMLObject *self) noexcept
{
    if (self->parent == nullptr) return nullptr;
    struct VRAKInlineListNode *node = VRAKInlineListNode_getPrev(&self->siblingNode);
    return node != nullptr ? fromSiblingNode(node) : nullptr;
}

int ORXXMLObject_compare(const struct ORXXMLObject *left, const struct ORXXMLObject *right) noexcept
{
    char leftName[ORX_XML_OBJECT_NAME_MAX + 1];
    char rightName[ORX_XML_OBJECT_NAME_MAX + 1];
    const char *a = VRAKString_getEscapedName(leftName, ORX_XML_OBJECT_NAME_MAX, left->name);
    const char *b = VRAKString_getEscapedName(rightName, ORX_XML_OBJECT_NAME_MAX, right->name);
    if (a == nullptr || b == nullptr) {
        ORXXMLLog_error(__func__, ORX_LOG_GET_FAILURE_s, "escaped name");
        return -1;
    }
    int result = strcmp(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}
