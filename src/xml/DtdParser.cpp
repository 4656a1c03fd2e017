/* DTD reading and validation.
 *
 * The DTD parser is embedded in ORXXMLParser. Its DTD exists from the
 * external-entity call near the start of a document until the end of that
 * parse (ORXXMLDtdParser_clear), and is read by an expat external-entity
 * parser of the document's parser (`entityTokenizer`), which must outlive
 * the content models it allocated and must be freed before the document's
 * parser. All on the parsing thread.
 *
 * What a document may make the parser read: exactly one external entity, the
 * DTD of its document type (or, without a system identifier, the caller's
 * DTD text). The system identifier is resolved against the folder of the
 * document file; absolute paths, "..", URLs and anything but a regular file
 * are refused, and at most ORX_XML_DTD_FILE_SIZE_MAX bytes are read. General
 * external entities and external parameter entities are refused, and so is
 * a system identifier of a document given as text (there is no folder to
 * resolve it against; the caller's DTD text is used when given).
 */
#include "xml/DtdParser.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/File.h"
#include "osapi/utility/String.h"
#include "vrak/string/String.h"
#include "xml/Parser.h"
#include "xml/Xml_impl.h"

namespace {

// The skip list hands over its stored user data and a search key as untyped pointers; in this list
// both are elements, so the key needs the same shape as a stored element, which findElement builds
// on its stack.
int elementCompareThunk(const void *nodeUserData, const void *key)
{
    return ORXXMLDtdElement_compare(static_cast<const struct ORXXMLDtdElement *>(nodeUserData),
                                    static_cast<const struct ORXXMLDtdElement *>(key));
}

/* The entity tokenizer reads the DTD alone: external references inside it
 * are refused. */
int refuseExternalEntity(XML_Parser, const XML_Char *, const XML_Char *, const XML_Char *systemId, const XML_Char *)
{
    // Returning the error status makes the running XML_Parse fail, so feed logs a second line with
    // the position inside the DTD and the DTD is rejected as a whole.
    ORXXMLLog_paramError("ORXXMLDtdParser_parse", ORX_LOG_FAILURE_TEMPLATE,
                         "external entity '%s' inside the DTD refused", systemId != nullptr ? systemId : "");
    return XML_STATUS_ERROR;
}

// Passes one piece of DTD text to the entity tokenizer. The length is narrowed to int, which holds
// because callers pass at most ORX_XML_DTD_BLOCK_SIZE bytes at a time. An empty piece is
// meaningful when final is set: it tells expat that the text ends here, so a declaration left open
// is reported.
bool feed(struct ORXXMLDtdParser *self, const char *data, size_t n, bool final)
{
    if (XML_Parse(self->entityTokenizer, data, (int)n, final ? 1 : 0) == XML_STATUS_ERROR) {
        ORXXMLLog_error("ORXXMLDtdParser_parse", ORXXML_LOG_DTD_PARSER_PARSE_FAILURE_ds,
                        (int)XML_GetCurrentLineNumber(self->entityTokenizer),
                        XML_ErrorString(XML_GetErrorCode(self->entityTokenizer)));
        return false;
    }
    // The declaration handlers return nothing to expat, so they record a failure in this flag. It
    // is looked at after a block, which means that later declarations in the same block still
    // reach the handlers before the parse gives up.
    if (self->declarationFailed) {
        ORXXMLLog_error("ORXXMLDtdParser_parse", ORX_LOG_ANY_FAILURE_s, "read DTD file");
        return false;
    }
    return true;
}

/* Opens a DTD file without following a final symbolic link and without
 * blocking on a FIFO, and accepts only a regular file. */
FILE *openDtdFile(const char *fileName)
{
    // The flag separates a file refused for its type from a failed system call; only the latter
    // has an errno worth reporting.
    int32_t notRegular = 0;
    FILE *file = ORXOsapiFile_openRegularFileForReading(fileName, &notRegular);
    if (file == nullptr && notRegular) {
        ORXXMLLog_paramError("ORXXMLDtdParser_parse", ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE, "%s is no regular file",
                             fileName);
    } else if (file == nullptr) {
        ORXOsapiUtility_reportFileErrnoI("ORXXMLDtdParser_parse", ORX_LOG_BIT_ERROR,
                                         ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0], fileName);
    }
    return file;
}

} /* namespace */

// Orders elements by the name stored in the root of their content model, so neither side may have
// a null model or name. strcmp promises only a sign, and the result is reduced to -1, 0 or 1.
int ORXXMLDtdElement_compare(const struct ORXXMLDtdElement *left, const struct ORXXMLDtdElement *right) noexcept
{
    int result = strcmp(left->model->name, right->model->name);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// Reads magic before anything else, so the caller must hand over storage in which that field
// already has a defined value. A second call on an initialized parser succeeds and leaves its
// elements alone.
int32_t ORXXMLDtdParser_initialize(struct ORXXMLDtdParser *self) noexcept
{
    if (self->magic == ORX_XML_MAGIC_INITIALIZED) return 1;
    memset(self, 0, sizeof(*self));
    if (!VRAKSkiplist_newDefaultAllocator(&self->elementNodeAllocator, 14, 6)) {
        ORXXMLLog_error(__func__, ORX_LOG_CREATION_FAILURE_s, "skip list description");
        return 0;
    }
    if (!VRAKSkiplist_init(&self->elements, &self->elementNodeAllocator, elementCompareThunk, nullptr, 0, 0)) {
        ORXXMLLog_error(__func__, ORX_LOG_INIT_FAILURE_s, "element list");
        VRAKSkiplist_deleteDefaultAllocator(&self->elementNodeAllocator);
        return 0;
    }
    // Set last, so that after a failed initialization finalize returns at once and does not
    // release the allocator a second time.
    self->magic = ORX_XML_MAGIC_INITIALIZED;
    return 1;
}

// The order matters: clear deletes the elements and their nodes, and only then may the list and
// the allocator that serves its nodes go. The changed magic turns a repeated call into a no-op.
void ORXXMLDtdParser_finalize(struct ORXXMLDtdParser *self) noexcept
{
    if (self->magic != ORX_XML_MAGIC_INITIALIZED) return;
    ORXXMLDtdParser_clear(self);
    VRAKSkiplist_finalize(&self->elements);
    VRAKSkiplist_deleteDefaultAllocator(&self->elementNodeAllocator);
    self->magic = ORX_XML_MAGIC_FINALIZED;
}

// Copies the strings, since expat's are valid only during the handler call. A null type or default
// value stays null and is no failure, which is why the check below compares each copy with its
// source.
struct ORXXMLDtdAttribute *ORXXMLDtdAttribute_new(const char *name, const char *type, const char *defaultValue,
                                                  int32_t isRequired) noexcept
{
    struct ORXXMLDtdAttribute *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, struct ORXXMLDtdAttribute)) return nullptr;
    self->name = ORXOsapiUtility_strDuplicate(name);
    self->type = type != nullptr ? ORXOsapiUtility_strDuplicate(type) : nullptr;
    self->defaultValue = defaultValue != nullptr ? ORXOsapiUtility_strDuplicate(defaultValue) : nullptr;
    // All three pointers have been assigned by now, so the delete function finds either a copy or
    // null in each, whichever duplication failed.
    if (self->name == nullptr || (type != nullptr && self->type == nullptr) ||
        (defaultValue != nullptr && self->defaultValue == nullptr)) {
        ORXXMLDtdAttribute_delete(self);
        return nullptr;
    }
    self->isRequired = isRequired;
    return self;
}

void ORXXMLDtdAttribute_delete(struct ORXXMLDtdAttribute *self) noexcept
{
    if (self == nullptr) return;
    ORXOsapiHeap_freeString(self->name);
    ORXOsapiHeap_freeString(self->type);
    ORXOsapiHeap_freeString(self->defaultValue);
    ORXOsapiHeap_freeStructure(self);
}

// Releases the attributes, then the name, then the model. The element must already be out of the
// skip list, whose comparison reads model->name.
void ORXXMLDtdElement_delete(struct ORXXMLDtdElement *self) noexcept
{
    if (self == nullptr) return;
    struct VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(&self->attributes)) != nullptr) {
        VRAKInlineList_removeNodeEA(&self->attributes, node);
        // The cast relies on the list node lying at the very start of the attribute; moving it
        // within the structure would break this and the loops in the start tag validation.
        ORXXMLDtdAttribute_delete(reinterpret_cast<struct ORXXMLDtdAttribute *>(node));
    }
    if (self->model != nullptr) {
        // This name is a separate heap copy put there by onElementDecl, not part of the block
        // expat allocated for the model, so XML_FreeContentModel would not release it.
        ORXOsapiHeap_freeString(self->model->name);
        self->model->name = nullptr;
        if (self->entityTokenizer != nullptr) {
            XML_FreeContentModel(self->entityTokenizer, self->model);
        }
    }
    ORXOsapiHeap_freeStructure(self);
}

// Empties the element list and frees the tokenizer, leaving the parser ready for another parse.
// Elements exist only while there is a tokenizer, so a null tokenizer means there is nothing to
// do.
void ORXXMLDtdParser_clear(struct ORXXMLDtdParser *self) noexcept
{
    if (self->entityTokenizer == nullptr) return;
    struct VRAKSkiplistNode *node;
    while ((node = VRAKSkiplist_getFirstNode(&self->elements)) != nullptr) {
        struct ORXXMLDtdElement *element = static_cast<struct ORXXMLDtdElement *>(VRAKSkiplistNode_getUserData(node));
        // Removal searches by name, so it has to come before the element and its name are deleted.
        struct VRAKSkiplistNode *removed = VRAKSkiplist_removeNodeEA(&self->elements, element);
        VRAKSkiplist_deleteNode(&self->elements, removed != nullptr ? removed : node);
        ORXXMLDtdElement_delete(element);
        if (removed == nullptr) break; /* never: the node came from the list */
    }
    // Comes after the loop because deleting an element frees its content model through this
    // tokenizer.
    XML_ParserFree(self->entityTokenizer);
    self->entityTokenizer = nullptr;
}

// Looks the name up with a throwaway element whose model carries nothing but the name, the one
// field the comparison reads. The const_cast is harmless because the key is never written to or
// stored. Gives null for an undeclared name.
struct ORXXMLDtdElement *ORXXMLDtdParser_findElement(struct ORXXMLDtdParser *self, const char *name) noexcept
{
    XML_Content keyModel;
    memset(&keyModel, 0, sizeof(keyModel));
    keyModel.name = const_cast<XML_Char *>(name);
    struct ORXXMLDtdElement key;
    memset(&key, 0, sizeof(key));
    key.model = &keyModel;
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&self->elements, &key);
    return node != nullptr ? static_cast<struct ORXXMLDtdElement *>(VRAKSkiplistNode_getUserData(node)) : nullptr;
}

// expat gives the model away to this handler, so each path must either store it in an element or
// free it. On success the element in the list owns it; a failed insertion releases it through
// ORXXMLDtdElement_delete; the remaining failures fall through to the release at the end. A second
// declaration of the same element is a failure, and the first one stays filed.
void ORXXMLDtdParser_onElementDecl(void *userData, const XML_Char *name, XML_Content *model) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLDtdParser_onElementDecl";
    struct ORXXMLDtdParser *self = static_cast<struct ORXXMLDtdParser *>(userData);
    struct ORXXMLDtdElement *element = nullptr;
    if (name == nullptr) {
        ORXLog_msg(ORXXMLLog, ORX_LOG_MODULE_XML, ORX_LOG_BIT_FATAL, ORX_XML_SUBMODULE_MASK_PARSER, nullptr,
                   METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
    } else if (ORXXMLDtdParser_findElement(self, name) != nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_FAILURE_ss, "Element already exists: ", name);
    } else {
        // expat leaves the name of a content model's root null, since only particles below it name
        // elements. The free field is used for the declared element's own name, which becomes the
        // sort key. For a declaration of "a" with content (b, c), the root is named "a" and its
        // children "b" and "c".
        model->name = ORXOsapiUtility_strDuplicate(name);
        if (model->name != nullptr && ORXOsapiHeap_allocateStructure(&element, struct ORXXMLDtdElement)) {
            // Kept in the element because its deletion needs the parser that allocated the model.
            element->entityTokenizer = self->entityTokenizer;
            element->model = model;
            VRAKInlineList_init(&element->attributes);
            int32_t existed = 0;
            if (VRAKSkiplist_assertNodeEA(&self->elements, &existed, element, 0, 0) != nullptr) {
                return;
            }
            ORXXMLLog_error(METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "element");
            ORXXMLDtdElement_delete(element); /* releases the model too */
            self->declarationFailed = 1;
            return;
        }
        ORXXMLLog_error(METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(struct ORXXMLDtdElement));
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "element");
        ORXOsapiHeap_freeString(model->name);
        model->name = nullptr;
    }
    XML_FreeContentModel(self->entityTokenizer, model);
    self->declarationFailed = 1;
}

// expat calls this once for each attribute, even when several share one declaration. The element
// has to be known already, so a DTD must declare an element before its attribute list; the reverse
// order fails the parse.
void ORXXMLDtdParser_onAttlistDecl(void *userData, const XML_Char *elementName, const XML_Char *attributeName,
                                   const XML_Char *type, const XML_Char *defaultValue, int isRequired) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLDtdParser_onAttlistDecl";
    struct ORXXMLDtdParser *self = static_cast<struct ORXXMLDtdParser *>(userData);
    struct ORXXMLDtdElement *element = ORXXMLDtdParser_findElement(self, elementName);
    if (element == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Element not found");
        self->declarationFailed = 1;
        return;
    }
    struct ORXXMLDtdAttribute *attribute = ORXXMLDtdAttribute_new(attributeName, type, defaultValue, isRequired);
    if (attribute == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "attribute");
        self->declarationFailed = 1;
        return;
    }
    VRAKInlineList_addNodeToBackEA(&element->attributes, &attribute->node);
}

// Loads a DTD from the given strings or, when there are none, from the file, replacing whatever an
// earlier call left. Returns 1 only when all of the text was accepted. The file is opened before
// the tokenizer is created, so an unreadable file leaves the parser cleared.
int32_t ORXXMLDtdParser_parse(struct ORXXMLDtdParser *self, XML_Parser documentParser, const char **dtdStrings,
                              int32_t dtdStringCount, const char *fileName) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLDtdParser_parse";
    ORXXMLDtdParser_clear(self);
    FILE *file = nullptr;
    bool fromStrings = dtdStrings != nullptr && dtdStringCount > 0;
    if (!fromStrings) {
        if (fileName == nullptr) return 0;
        file = openDtdFile(fileName);
        if (file == nullptr) return 0;
    }
    // With a null context expat creates a parser for an external DTD subset rather than for an
    // entity in the document's content.
    self->entityTokenizer = XML_ExternalEntityParserCreate(documentParser, nullptr, nullptr);
    if (self->entityTokenizer == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "XML parser");
        if (file != nullptr) fclose(file);
        return 0;
    }
    /* The entity tokenizer inherits the document's handlers; in the DTD only
     * the two declaration handlers may run. */
    XML_Parser tokenizer = self->entityTokenizer;
    XML_SetElementHandler(tokenizer, nullptr, nullptr);
    XML_SetCharacterDataHandler(tokenizer, nullptr);
    XML_SetProcessingInstructionHandler(tokenizer, nullptr);
    XML_SetEntityDeclHandler(tokenizer, nullptr);
    XML_SetExternalEntityRefHandler(tokenizer, refuseExternalEntity);
    self->declarationFailed = 0;
    // The inherited user data is the document's ORXXMLParser, while both declaration handlers cast
    // theirs to the DTD parser, so it must be replaced before any text is fed.
    XML_SetUserData(tokenizer, self);
    XML_SetElementDeclHandler(tokenizer, ORXXMLDtdParser_onElementDecl);
    XML_SetAttlistDeclHandler(tokenizer, ORXXMLDtdParser_onAttlistDecl);

    bool ok = true;
    if (fromStrings) {
        for (int32_t i = 0; ok && i < dtdStringCount; ++i) {
            // A null entry counts as an empty string. The strings form one continuous text with
            // nothing put between them, so a declaration may begin in one and end in the next.
            const char *text = dtdStrings[i] != nullptr ? dtdStrings[i] : "";
            size_t length = strlen(text);
            bool lastString = (i == dtdStringCount - 1);
            size_t offset = 0;
            /* whole blocks, then a last shorter (possibly empty) one */
            while (ok && length - offset >= ORX_XML_DTD_BLOCK_SIZE) {
                ok = feed(self, text + offset, ORX_XML_DTD_BLOCK_SIZE, false);
                offset += ORX_XML_DTD_BLOCK_SIZE;
            }
            // Only the tail of the last string is final. With a block size B, a last string of 2B
            // + 5 characters goes in as B, B and 5; one of exactly 2B characters as B, B and 0,
            // where the empty piece carries the end of the text.
            if (ok) ok = feed(self, text + offset, length - offset, lastString);
        }
    } else {
        char block[ORX_XML_DTD_BLOCK_SIZE];
        size_t total = 0;
        for (;;) {
            size_t n = fread(block, 1, sizeof(block), file);
            if (ferror(file)) {
                ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "read configuration file");
                ok = false;
                break;
            }
            total += n;
            // Checked before the block is fed, so the block that crosses the limit is never
            // parsed.
            if (total > ORX_XML_DTD_FILE_SIZE_MAX) {
                ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "DTD file %s longer than %d bytes",
                                     fileName, ORX_XML_DTD_FILE_SIZE_MAX);
                ok = false;
                break;
            }
            // fread sets the end-of-file mark only when it comes up short. A file that fills its
            // blocks exactly therefore takes one more round, with n equal to 0 and final set.
            bool final = feof(file) != 0;
            if (!feed(self, block, n, final)) {
                ok = false;
                break;
            }
            if (final) break;
        }
        // Reached from each way out of the loop. A failed close is only logged, as the text has
        // been read by then.
        if (fclose(file) != 0) {
            ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE, "%s", fileName);
        }
    }
    // The tokenizer stays alive after success and failure alike, because the elements' models
    // belong to it; ORXXMLDtdParser_clear frees it later.
    return ok ? 1 : 0;
}

/* ---- External entities -------------------------------------------------- */

namespace {

/* The path of a system identifier beside the document, or false. */
bool resolveDtdPath(const struct ORXXMLParser *parser, const char *systemId, char *path, size_t size)
{
    static const char *const METHOD_NAME = "ORXXMLParser_onExternalEntityRef";
    const char *reason = nullptr;
    if (systemId[0] == '\0') {
        reason = "empty";
    } else if (systemId[0] == '/') {
        // The colon test below is broader than URLs: a plain file name containing a colon is
        // refused too.
        reason = "an absolute path";
    } else if (strchr(systemId, ':') != nullptr) {
        reason = "a URL";
    } else {
        for (const char *part = systemId; part != nullptr;) {
            const char *slash = strchr(part, '/');
            size_t n = slash != nullptr ? (size_t)(slash - part) : strlen(part);
            // Compares whole path components, so "a/../b.dtd" is refused while "a..b.dtd" and
            // "./b.dtd" pass.
            if (n == 2 && part[0] == '.' && part[1] == '.') {
                reason = "outside the document's folder";
                break;
            }
            part = slash != nullptr ? slash + 1 : nullptr;
        }
    }
    if (reason == nullptr) {
        // snprintf returns the length it would have needed, so a result equal to size already
        // means truncation: with a buffer of 4096 bytes the longest accepted path has 4095
        // characters. A folder "conf" and the identifier "dtd/main.dtd" give "conf/dtd/main.dtd".
        int n = snprintf(path, size, "%s/%s", parser->documentFolder, systemId);
        if (n < 0 || (size_t)n >= size) reason = "too long";
    }
    if (reason != nullptr) {
        ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE, "DTD '%s' refused: %s", systemId,
                             reason);
        return false;
    }
    return true;
}

} /* namespace */

// Picks the source of the DTD in a fixed order: the file named by the document when its folder is
// known, else the caller's strings, else refusal if an identifier was given. Any error status
// returned here makes expat fail the document's parse.
int ORXXMLParser_onExternalEntityRef(XML_Parser tokenizer, const XML_Char *context, const XML_Char *base,
                                     const XML_Char *systemId, const XML_Char *publicId) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLParser_onExternalEntityRef";
    (void)base;
    (void)publicId;
    struct ORXXMLParser *parser = static_cast<struct ORXXMLParser *>(XML_GetUserData(tokenizer));
    if (parser->context.stop) return XML_STATUS_ERROR;
    if (context != nullptr) {
        ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "%s", "external entity with context");
        return XML_STATUS_ERROR;
    }
    /* expat asks for the document type's external subset once, after the
     * internal subset; any other request is an external parameter entity */
    if (parser->externalSubsetSeen) {
        ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "%s", "external parameter entity");
        return XML_STATUS_ERROR;
    }
    // Set before the DTD is read, so a failed attempt also uses up the single request.
    parser->externalSubsetSeen = 1;
    int32_t ok;
    if (systemId != nullptr && parser->documentFolder != nullptr) {
        char path[4096];
        if (!resolveDtdPath(parser, systemId, path, sizeof(path))) return XML_STATUS_ERROR;
        ok = ORXXMLDtdParser_parse(&parser->dtdParser, tokenizer, nullptr, 0, path);
    } else if (parser->dtdStringCount > 0 && parser->dtdStrings != nullptr) {
        ok = ORXXMLDtdParser_parse(&parser->dtdParser, tokenizer, parser->dtdStrings, parser->dtdStringCount, nullptr);
    } else if (systemId != nullptr) {
        ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE,
                             "DTD '%s' of a document given as text refused", systemId);
        return XML_STATUS_ERROR;
    } else {
        // With neither an identifier nor caller text there is nothing to validate against; the
        // document is still parsed, only without validation.
        parser->validating = 0;
        return XML_STATUS_OK;
    }
    if (!ok) {
        ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_PARSE_TEMPLATE, "%s", "DTD");
        return XML_STATUS_ERROR;
    }
    parser->validating = 1;
    return XML_STATUS_OK;
}

/* ---- Validation ---------------------------------------------------------- */

int32_t ORXXMLDtdElement_findChild(const XML_Content *model, const char *tag) noexcept
{
    if (model == nullptr) return 0;
    /* Groups nest as deeply as the DTD's author wrote them (a hostile DTD
     * nests them by the hundred thousand), so the walk keeps its own stack
     * of groups still to visit instead of recursing. Order does not matter:
     * any name in the model will do. */
    const XML_Content *inlineStack[64];
    const XML_Content **stack = inlineStack;
    size_t capacity = sizeof(inlineStack) / sizeof(inlineStack[0]);
    size_t count = 0;
    stack[count++] = model;
    int32_t found = 0;
    while (count > 0 && !found) {
        const XML_Content *group = stack[--count];
        for (unsigned int i = 0; i < group->numchildren; ++i) {
            const XML_Content *particle = &group->children[i];
            if (particle->name != nullptr) {
                if (strcmp(particle->name, tag) == 0) {
                    found = 1;
                    break;
                }
                continue;
            }
            // The first 64 pending groups fit on the call stack; after that the storage moves to
            // the heap and doubles, to 128, 256 and so on. The old array is freed only if it came
            // from the heap.
            if (count == capacity) {
                const XML_Content **bigger =
                    static_cast<const XML_Content **>(ORXOsapiHeap_malloc(2 * capacity * sizeof(*stack)));
                if (bigger == nullptr) {
                    /* the tag counts as not allowed: the parse fails */
                    ORXXMLLog_error(__func__, ORX_LOG_GET_FAILURE_s, "content model walk stack");
                    count = 0;
                    break;
                }
                memcpy(bigger, stack, count * sizeof(*stack));
                if (stack != inlineStack) ORXOsapiHeap_free(stack);
                stack = bigger;
                capacity *= 2;
            }
            stack[count++] = particle;
        }
    }
    if (stack != inlineStack) ORXOsapiHeap_free(stack);
    return found;
}

// Checks a start tag against the DTD and pushes one entry for the matching end tag to pop. The
// return value says whether the tag is acceptable, while *skip says whether the entry has no
// usable declaration; a tag can be acceptable and still be skipped.
int32_t ORXXMLParser_validateOnStartTag(struct ORXXMLParser *self, const char *tag, const char **attributes,
                                        int32_t *skip) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLParser_validateOnStartTag";
    struct ORXXMLContext *context = &self->context;
    struct ORXXMLDtdElementWrapper entry = {nullptr, 1};
    struct ORXXMLDtdElementWrapper *top = self->dtdStackCount > 0 ? &self->dtdStack[self->dtdStackCount - 1] : nullptr;
    int32_t result = 1;

    // Inside a skipped element nothing is looked up: the child takes over the parent's
    // mustInterpret, and its own attributes, must_interpret included, are not read. It is
    // therefore skipped as well, and passes if the parent was optional or the parser is lenient.
    if (top != nullptr && top->element == nullptr) {
        entry.mustInterpret = top->mustInterpret;
        result = top->mustInterpret == 0 ? 1 : self->lenient;
    } else {
        const char *mustText = ORXXMLHelper_getAttribute(attributes, "must_interpret");
        int32_t mustInterpret = 1;
        // An absent or empty attribute leaves the default of 1. Text that is no boolean fails the
        // tag, in lenient mode too.
        if (mustText != nullptr && mustText[0] != '\0' && !VRAKString_strToBoolean(mustText, &mustInterpret)) {
            ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_PARSE_FAILURE_s, "must_interpret expects a boolean value");
            entry.element = nullptr;
            entry.mustInterpret = 1;
            result = 0;
        } else {
            entry.mustInterpret = mustInterpret ? 1 : 0;
            struct ORXXMLDtdElement *element = ORXXMLDtdParser_findElement(&self->dtdParser, tag);
            bool checked = true;
            if (element != nullptr && entry.mustInterpret) {
                // Lenient mode forgives undeclared attributes but not missing required ones, which
                // are checked further down in both modes. The array alternates names and values
                // and ends with null, hence the step of 2.
                if (!self->lenient && attributes != nullptr) {
                    for (int32_t i = 0; checked && attributes[i] != nullptr; i += 2) {
                        // Accepted on any element without being declared, since it steers the
                        // validation itself.
                        if (strcmp(attributes[i], "must_interpret") == 0) continue;
                        bool declared = false;
                        for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&element->attributes);
                             node != nullptr; node = VRAKInlineListNode_getNext(node)) {
                            if (strcmp(reinterpret_cast<struct ORXXMLDtdAttribute *>(node)->name, attributes[i]) == 0) {
                                declared = true;
                                break;
                            }
                        }
                        if (!declared) {
                            ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_UNEXPECTED_ATTRIBUTE_FAILURE_ds,
                                            ORXXMLContext_getCurrentLineNumber(context), attributes[i]);
                            checked = false;
                        }
                    }
                }
                for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&element->attributes);
                     checked && node != nullptr; node = VRAKInlineListNode_getNext(node)) {
                    struct ORXXMLDtdAttribute *declared = reinterpret_cast<struct ORXXMLDtdAttribute *>(node);
                    if (declared->isRequired && ORXXMLHelper_getAttribute(attributes, declared->name) == nullptr) {
                        ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_REQUIRED_ATTRIBUTE_FAILURE_ds,
                                        ORXXMLContext_getCurrentLineNumber(context), declared->name);
                        checked = false;
                    }
                }
                if (!checked) {
                    // The declaration is kept although the tag failed, so *skip becomes 0 here,
                    // unlike in the other failing cases.
                    entry.element = element;
                    entry.mustInterpret = 1;
                    result = 0;
                }
            }
            if (checked) {
                // A tag with no open element above it needs only a declaration; any other must
                // also occur in its parent's content model. top->element is not null here, as that
                // case was handled by the first branch.
                bool placed =
                    element != nullptr && (top == nullptr || ORXXMLDtdElement_findChild(top->element->model, tag));
                if (placed) {
                    entry.element = element;
                } else {
                    entry.element = nullptr;
                    if (self->lenient || entry.mustInterpret == 0) {
                        result = 1;
                    } else {
                        ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_UNEXPECTED_TAG_FAILURE_ds,
                                        ORXXMLContext_getCurrentLineNumber(context), tag);
                        result = 0;
                    }
                }
            }
        }
    }
    // Failed and skipped tags are pushed as well, because the end tag handler takes one entry off
    // for each call whatever the outcome was.
    if (self->dtdStackCount < ORX_XML_DTD_STACK_SIZE) {
        self->dtdStack[self->dtdStackCount++] = entry;
    } else {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_s, "DTD element stack is full");
        result = 0;
    }
    *skip = entry.element == nullptr ? 1 : 0;
    return result;
}

// Pops the entry of the start tag. A result of 0 has two meanings: the element was skipped and is
// to be ignored, or validation failed, in which case context.stop is set as well.
int32_t ORXXMLParser_validateOnEndTag(struct ORXXMLParser *self, const char *tag, const char *text) noexcept
{
    if (self->dtdStackCount <= 0) return 1;
    struct ORXXMLDtdElementWrapper entry = self->dtdStack[--self->dtdStackCount];
    if (entry.element == nullptr) {
        if (self->lenient || entry.mustInterpret == 0) return 0;
        self->context.errorKind = ORX_XML_ERROR_KIND_VALIDATION;
        self->context.stop = 1;
        return 0;
    }
    int type = entry.element->model->type;
    // Only the first character is looked at, so even a lone blank counts as text. An element
    // declared with child elements only, or as empty, fails on it unless the parser is lenient.
    if (text != nullptr && text[0] != '\0' && type != XML_CTYPE_ANY && type != XML_CTYPE_MIXED && !self->lenient) {
        ORXXMLLog_error(__func__, ORXXML_LOG_PARSER_UNEXPECTED_TEXT_FAILURE_ds,
                        ORXXMLContext_getCurrentLineNumber(&self->context), tag);
        self->context.errorKind = ORX_XML_ERROR_KIND_VALIDATION;
        self->context.stop = 1;
        return 0;
    }
    return 1;
}
