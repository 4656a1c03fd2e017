/* The XML configuration loader of DdsXmlConfiguration.h.
 *
 * Record: the configuration owns a parser, the root class it registered
 * itself, a copy of the caller's extension table and the parsed tree. On
 * delete the tree goes first (its objects are freed through their classes),
 * then the classes are unregistered, then the parser and the root class are
 * freed; the caller's classes are left to the caller.
 */
#include "zephc/DdsXmlConfiguration.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "xml/Infrastructure.h"
#include "xml/Object.h"
#include "xml/Parser.h"

struct DDS_XMLConfiguration {
    struct ORXXMLParser *parser;
    struct ORXXMLExtensionClass *rootClass;
    DDS_XMLExtension *extensions; /* extensionCount entries, a copy */
    int32_t extensionCount;
    int32_t registeredCount; /* the first registeredCount are registered */
    struct ORXXMLObject *root;
};

namespace {

/* ---- The "dds" root: a plain object holding the elements ------------------ */

struct ORXXMLObject *createRoot(struct ORXXMLExtensionClass *extensionClass, struct ORXXMLObject *parent,
                                const char **attributes, struct ORXXMLContext *) noexcept
{
    struct ORXXMLObject *object = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&object, struct ORXXMLObject) || object == nullptr) return nullptr;
    memset(object, 0, sizeof *object);
    const char *name = ORXXMLHelper_getAttribute(attributes, "name");
    if (!ORXXMLObject_initialize(object, extensionClass, parent, name != nullptr ? name : "root", nullptr)) {
        ORXOsapiHeap_freeStructure(object);
        return nullptr;
    }
    return object;
}

void deleteRoot(struct ORXXMLObject *object) noexcept
{
    ORXXMLObject_finalize(object);
    ORXOsapiHeap_freeStructure(object);
}

/* The save function of an object's class, or null. */
DDS_XMLSaveElementFunction saveFunctionOf(const DDS_XMLConfiguration *self, const struct ORXXMLObject *object) noexcept
{
    const struct ORXXMLExtensionClass *c = ORXXMLObject_getExtensionClass(object);
    for (int32_t i = 0; i < self->extensionCount; ++i) {
        if (self->extensions[i].extensionClass == c) return self->extensions[i].save;
    }
    return nullptr;
}

/* Saves the savable elements below object in document order: an element
 * with a save function is written whole by it; the children of any other
 * are searched (iteratively: the tree's depth is bounded by the parser, but
 * the walk needs no stack). */
void saveElementsBelow(const DDS_XMLConfiguration *self, struct ORXXMLObject *object,
                       struct ORXXMLSaveContext *context) noexcept
{
    struct ORXXMLObject *node = ORXXMLObject_getFirstChild(object);
    while (node != nullptr) {
        DDS_XMLSaveElementFunction save = saveFunctionOf(self, node);
        struct ORXXMLObject *next = nullptr;
        if (save != nullptr) {
            save(node, context);
        } else {
            next = ORXXMLObject_getFirstChild(node);
        }
        while (next == nullptr && node != object) {
            next = ORXXMLObject_getNextSibling(node);
            if (next == nullptr) node = ORXXMLObject_getParent(node);
        }
        node = next;
    }
}

void release(DDS_XMLConfiguration *self) noexcept
{
    if (self->root != nullptr) ORXXMLParser_freeDOM(self->parser, self->root);
    self->root = nullptr;
    if (self->parser != nullptr) {
        for (int32_t i = 0; i < self->registeredCount; ++i) {
            ORXXMLParser_unregisterExtensionClass(self->parser,
                                                  ORXXMLExtensionClass_getTagName(self->extensions[i].extensionClass));
        }
        if (self->rootClass != nullptr)
            ORXXMLParser_unregisterExtensionClass(self->parser, DDS_XML_CONFIGURATION_ROOT_TAG);
        ORXXMLParser_delete(self->parser);
    }
    if (self->rootClass != nullptr) ORXXMLExtensionClass_delete(self->rootClass);
    if (self->extensions != nullptr) ORXOsapiHeap_freeArray(self->extensions);
    ORXOsapiHeap_freeStructure(self);
}

/* Parser, root class and the caller's classes, registered. */
bool prepare(DDS_XMLConfiguration *self, const DDS_XMLExtension *extensions, int32_t count) noexcept
{
    self->parser = ORXXMLParser_new();
    if (self->parser == nullptr) return false;
    self->rootClass = ORXXMLExtensionClass_new(DDS_XML_CONFIGURATION_ROOT_TAG, nullptr, 0, 1, "root", nullptr, nullptr,
                                               createRoot, deleteRoot, nullptr);
    if (self->rootClass == nullptr || !ORXXMLParser_registerExtensionClass(self->parser, self->rootClass)) {
        if (self->rootClass != nullptr) ORXXMLExtensionClass_delete(self->rootClass);
        self->rootClass = nullptr;
        return false;
    }
    if (count > 0 && !ORXOsapiHeap_allocateArray(&self->extensions, count, DDS_XMLExtension)) return false;
    for (int32_t i = 0; i < count; ++i) {
        struct ORXXMLExtensionClass *c = extensions[i].extensionClass;
        /* The parser keeps the first class of a tag and ignores a second:
         * a tag given twice (or the root's) is refused here instead. */
        if (c == nullptr ||
            ORXXMLParser_findExtensionClass(self->parser, ORXXMLExtensionClass_getTagName(c)) != nullptr) {
            return false;
        }
        self->extensions[i] = extensions[i];
        self->extensionCount = i + 1;
        if (!ORXXMLParser_registerExtensionClass(self->parser, c)) return false;
        self->registeredCount = i + 1;
    }
    return true;
}

} // namespace

extern "C" {

DDS_XMLConfiguration *DDS_XMLConfiguration_load_file(const char *fileName, const DDS_XMLExtension *extensions,
                                                     int32_t extensionCount) noexcept
{
    if (fileName == nullptr || extensionCount < 0 || (extensionCount > 0 && extensions == nullptr)) return nullptr;
    DDS_XMLConfiguration *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, struct DDS_XMLConfiguration) || self == nullptr) return nullptr;
    memset(self, 0, sizeof *self);
    if (!prepare(self, extensions, extensionCount)) {
        release(self);
        return nullptr;
    }
    self->root = ORXXMLParser_parseFromFile(self->parser, nullptr, 0, fileName, nullptr, nullptr);
    if (self->root == nullptr) {
        release(self);
        return nullptr;
    }
    return self;
}

struct ORXXMLObject *DDS_XMLConfiguration_get_root(const DDS_XMLConfiguration *self) noexcept
{
    return self != nullptr ? self->root : nullptr;
}

DDS_ReturnCode_t DDS_XMLConfiguration_save(const DDS_XMLConfiguration *self, struct ORXXMLSaveContext *context) noexcept
{
    if (self == nullptr || context == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    ORXXMLSaveContext_indent(context);
    ORXXMLSaveContext_freeform(context, "<%s>\n", DDS_XML_CONFIGURATION_ROOT_TAG);
    ++context->indent;
    saveElementsBelow(self, self->root, context);
    --context->indent;
    ORXXMLSaveContext_indent(context);
    ORXXMLSaveContext_freeform(context, "</%s>\n", DDS_XML_CONFIGURATION_ROOT_TAG);
    return context->error != 0 ? DDS_RETCODE_ERROR : DDS_RETCODE_OK;
}

void DDS_XMLConfiguration_delete(DDS_XMLConfiguration *self) noexcept
{
    if (self != nullptr) release(self);
}

} /* extern "C" */
