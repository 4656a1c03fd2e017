/* The XML configuration parser.
 *
 * An ORXXMLParser is initialised once; any number of parses then run one
 * after the other on the owning thread. Each parse creates its own expat
 * parser (the "tokenizer") and, when the document comes with a DTD, an
 * external-entity parser for it; both are freed at the end of the parse, the
 * DTD's first. Registered classes, user variables, `anonymousCount` and
 * `parserTag` persist across parses. The tree built belongs to the caller
 * (ORXXMLParser_freeDOM); a failed parse frees what it built unless it was
 * building into the caller's existing tree.
 *
 * Within a parse, everything is driven from expat's handlers. The first
 * failure sets the context's `stop` flag and stops the tokenizer; every
 * later handler call returns at once.
 */
#include "xml/Parser.h"

#include <atomic>
#include <errno.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Math.h"
#include "osapi/utility/Stdio.h"
#include "osapi/utility/String.h"
#include "vrak/string/String.h"
#include "xml/Xml_impl.h"

extern "C" {
// Each message is a one-element array, so its bare name decays to the pointer that the log calls
// take. The format string fixes the argument list: a caller must pass the same types in the same
// order, because a variadic call is not converted to match.
const struct ORXLogMessage ORXXML_LOG_PARSER_NOT_SUPPORTED[1] = {
    {0x21B1000, "There is no XML support for this architecture\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_BASE_NOT_FOUND_s[1] = {{0x21B1001, "Base object '%s' not found\n"}};
// Serves failures that have no line to report. The variants below put the line number first, then
// the text.
const struct ORXLogMessage ORXXML_LOG_PARSER_PARSE_FAILURE_s[1] = {{0x21B1002, "Parse error: %s\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_PARSE_FAILURE_ds[1] = {{0x21B1003, "Parse error at line %d: %s\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_PARSE_FAILURE_dss[1] = {{0x21B1004, "Parse error at line %d: %s %s\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_PARSE_FILE_FAILURE_s[1] = {{0x21B1005, "Parse error in file '%s'\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_TAG_CREATION_FAILURE_ds[1] = {
    {0x21B1006, "Parse error at line %d: Error processing tag '%s'\n"}};
const struct ORXLogMessage ORXXML_LOG_DTD_PARSER_PARSE_FAILURE_ds[1] = {{0x21B1007, "Parse error at line %d: %s\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_UNEXPECTED_TAG_FAILURE_ds[1] = {
    {0x21B1008, "Parse error at line %d: Unexpected tag '%s'\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_TAG_NOT_SUPPORTED_ds[1] = {
    {0x21B1009, "Parse error at line %d: tag '%s' not supported\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_UNEXPECTED_ATTRIBUTE_FAILURE_ds[1] = {
    {0x21B100A, "Parse error at line %d: Unexpected attribute '%s'\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_UNEXPECTED_ATTRIBUTE_VALUE_FAILURE_ds[1] = {
    {0x21B100B, "Parse error at line %d: Unexpected value for attribute '%s'\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_UNEXPECTED_TEXT_FAILURE_ds[1] = {
    {0x21B100C, "Parse error at line %d: The element %s cannot contain text\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_REQUIRED_ATTRIBUTE_FAILURE_ds[1] = {
    {0x21B100D, "Parse error at line %d: Attribute '%s' is required\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_INTERNAL_FAILURE_s[1] = {{0x21B100E, "Internal error: %s\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_INTERNAL_FAILURE_ds[1] = {
    {0x21B100F, "Internal error while parsing line %d: %s\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_ILLEGAL_VALUE_ds[1] = {
    {0x21B1010, "Parse error at line %d: The value associated to the tag '%s' is not valid\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_DUPLICATE_TAG_PARSE_FAILURE_dsd[1] = {
    {0x21B1011, "Parse error at line %d: tag '%s' already defined on line %d\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_ENV_VAR_NOT_DEFINED_s[1] = {
    {0x21B1012, "Undefined environment variable %s\n"}};
// The offending value comes first and the instruction's target second, which is the order
// onProcessingInstruction passes them in.
const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_PI_BASE_FORMAT_VALUE[1] = {
    {0x21B1013, "Invalid value=%s for <?%s?>. The only valid values are: HEX or DEC\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_OBJECT_NAME_TOO_LONG_sd[1] = {
    {0x21B1014, "The object name '%s' is longer than %d. Please use names shorter than the maximum size.\n"}};
// The rejected value is printed with %lld, so callers pass it as a 64-bit integer even though the
// bounds are plain ints. This lets a number outside the int range appear unclipped in the message.
const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_ATTRIBUTE_INT_VALUE_ddssdd[1] = {
    {0x21B1015, "Parse error at line %d: %lld is too %s for attribute '%s'. Valid values should "
                "be between %d and %d\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_ATTRIBUTE_INT_VALUE_W_UNBOUNDED_ddssddd[1] = {
    {0x21B1016, "Parse error at line %d: %lld is too %s for attribute '%s'. Valid values should "
                "be between %d and %d. %d (unbounded) is also allowed\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_ATTRIBUTE_UINT_VALUE_dussuu[1] = {
    {0x21B1017, "Parse error at line %d: %llu is too %s for attribute '%s'. Valid values should "
                "be between %u and %u\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_INT_VALUE_IN_EXPRESSION_ddsdd[1] = {
    {0x21B1018, "Expression evaluation error at line %d: %lld is too %s. Valid values should be "
                "between %d and %d\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_INT_VALUE_IN_EXPRESSION_W_UNBOUNDED_ddsddd[1] = {
    {0x21B1019, "Expression evaluation error at line %d: %lld is too %s. Valid values should be "
                "between %d and %d. %d (unbounded) is also allowed\n"}};
const struct ORXLogMessage ORXXML_LOG_PARSER_INVALID_UINT_VALUE_IN_EXPRESSION_dusuu[1] = {
    {0x21B101A, "Expression evaluation error at line %d: %llu is too %s. Valid values should be "
                "between %u and %u\n"}};
}

// While this is null, nothing is counted. Once set, onCharacterData adds the byte length of each
// text piece to the integer it points to. Only the pointer is atomic: the addition itself is a
// plain read and write, so two threads parsing at once must not share one counter unguarded.
std::atomic<uint64_t *> zeph::xml::detail::characterDataCounter{nullptr};

namespace {

// Includes the byte for the closing NUL. The allocation passes this value less one, since
// allocateString is given a length without the terminator.
const size_t TEXT_BUFFER_BYTES = ORX_XML_TEXT_BUFFER_SIZE + 1; /* 32769 */

// Adapts the typed comparison to the untyped signature of the skip list. Both pointers must be
// extension classes, so nothing else may be stored in or looked up from classTable with this
// comparator.
int classCompareThunk(const void *nodeUserData, const void *key)
{
    return ORXXMLExtensionClass_compare(static_cast<const struct ORXXMLExtensionClass *>(nodeUserData),
                                        static_cast<const struct ORXXMLExtensionClass *>(key));
}

// Steps back from the embedded link to the object that holds it. It is valid only for nodes of
// openObjects: an object also carries siblingNode at another offset, and passing that one would
// give a wrong address.
struct ORXXMLObject *fromParseNode(struct VRAKInlineListNode *node)
{
    return reinterpret_cast<struct ORXXMLObject *>(reinterpret_cast<char *>(node) -
                                                   offsetof(struct ORXXMLObject, parseNode));
}

// Objects are appended when their element starts, so the last node is the deepest one still open.
// Null means that no element with an extension class is open, as at the start of a document.
struct ORXXMLObject *innermostOpen(struct ORXXMLParser *self)
{
    struct VRAKInlineListNode *node = VRAKInlineList_getLast(&self->openObjects);
    return node != nullptr ? fromParseNode(node) : nullptr;
}

/* The first failure of a parse: later handler calls return at once, and the
 * tokenizer stops at the next token. */
void stopParse(struct ORXXMLParser *self)
{
    // The flag is set even without a tokenizer, so the parse loops see the failure too. XML_FALSE
    // makes the stop final rather than resumable, and XML_Parse then returns an error status.
    // Calling this again after a stop does no harm, which the handlers rely on when a class has
    // set the flag itself.
    self->context.stop = 1;
    if (self->context.tokenizer != nullptr) {
        XML_StopParser(self->context.tokenizer, XML_FALSE);
    }
}

/* Seeds expat's hash salt from the kernel's secure random source; only when
 * that fails does expat fall back on its own, weaker, choice. */
void seedHashSalt(XML_Parser tokenizer)
{
    unsigned long salt = 0;
    const bool got = ORXOsapiUtility_getRandomBytes(&salt, sizeof(salt), 1) != 0;
    // Zero counts as a failure because expat reads a salt of 0 as "not set" and would choose its
    // own.
    if (got && salt != 0) {
        XML_SetHashSalt(tokenizer, salt);
        return;
    }
    ORXXMLParser_warnWeakHashSalt();
}

/* An external parameter entity declared in the internal subset would make
 * the parser read a file the document names: refused at its declaration. */
void onEntityDecl(void *userData, const XML_Char *entityName, int isParameterEntity, const XML_Char *, int,
                  const XML_Char *, const XML_Char *systemId, const XML_Char *, const XML_Char *)
{
    struct ORXXMLParser *self = static_cast<struct ORXXMLParser *>(userData);
    // General entities pass through here, and so do parameter entities whose text is given inline,
    // since those have no system identifier. Only the external parameter kind goes on to be
    // refused.
    if (self->context.stop || !isParameterEntity || systemId == nullptr) return;
    ORXXMLLog_error("ORXXMLParser_onEntityDecl", ORXXML_LOG_PARSER_PARSE_FAILURE_dss,
                    ORXXMLContext_getCurrentLineNumber(&self->context),
                    "external parameter entity refused:", entityName);
    stopParse(self);
}

// Builds a fresh expat parser with every handler set before the first byte is fed. The salt must
// come first of all, as expat accepts it only before parsing starts. Returns null when expat
// cannot allocate; the caller logs that and owns the result, which releaseTokenizer frees.
XML_Parser createTokenizer(struct ORXXMLParser *self)
{
    XML_Parser tokenizer = XML_ParserCreate(nullptr);
    if (tokenizer == nullptr) return nullptr;
    seedHashSalt(tokenizer);
    XML_SetParamEntityParsing(tokenizer, XML_PARAM_ENTITY_PARSING_ALWAYS);
    // Makes expat act as if the document named an external subset even when it has no DOCTYPE, so
    // onExternalEntityRef still gets called. This works only together with the parameter entity
    // parsing enabled on the line before.
    XML_UseForeignDTD(tokenizer, XML_TRUE);
    XML_SetExternalEntityRefHandler(tokenizer, ORXXMLParser_onExternalEntityRef);
    // Each handler casts its userData back to ORXXMLParser, so this pointer must be the parser
    // itself and not its context.
    XML_SetUserData(tokenizer, self);
    XML_SetElementHandler(tokenizer, ORXXMLParser_onStartTag, ORXXMLParser_onEndTag);
    XML_SetCharacterDataHandler(tokenizer, ORXXMLParser_onCharacterData);
    XML_SetProcessingInstructionHandler(tokenizer, ORXXMLParser_onProcessingInstruction);
    XML_SetEntityDeclHandler(tokenizer, onEntityDecl);
    return tokenizer;
}

/* Unlinks whatever a previous parse left open (a document whose elements did
 * not close the objects they opened). */
void forgetOpenObjects(struct ORXXMLParser *self)
{
    struct VRAKInlineListNode *node;
    // Only the links are taken out; the objects are not freed. Whoever needs the open list to find
    // what to delete, as freeDomResources does, must run before this.
    while ((node = VRAKInlineList_getLast(&self->openObjects)) != nullptr) {
        VRAKInlineList_removeNodeEA(&self->openObjects, node);
    }
}

// Resets the state that belongs to one parse. The DTD strings are kept by pointer, so the caller's
// array must outlive the parse. The number base and the line offsets are not touched here, and
// each entry point decides about them itself.
void beginParse(struct ORXXMLParser *self, const char **dtdStrings, int32_t dtdStringCount, int32_t lenient,
                struct ORXXMLObject *root, void *userData)
{
    ORXOsapiHeap_freeString(self->lastXmlVersion);
    self->lastXmlVersion = nullptr;
    forgetOpenObjects(self);
    // With a null root, the outermost object becomes the root when its element closes. With the
    // caller's root, the first element that has a class and no open parent reopens that object
    // instead of creating one.
    self->root = root;
    self->context.stop = 0;
    self->context.depth = 0;
    self->context.userData = userData;
    // Starts out as a parse error so that any failure path that says nothing more specific is
    // already classified. A validation failure overwrites it, and endParse sets it to NONE on
    // success.
    self->context.errorKind = ORX_XML_ERROR_KIND_PARSE;
    self->dtdStrings = dtdStrings;
    self->dtdStringCount = dtdStringCount;
    self->lenient = lenient;
    self->dtdStackCount = 0;
    // Until something turns this on during the parse, the start and end handlers skip their
    // validation calls.
    self->validating = 0;
    self->externalSubsetSeen = 0;
    // Emptying the buffer takes no more than this, because onEndTag writes the terminator at
    // textLength before reading the text.
    self->textLength = 0;
}

/* Frees the DTD (before the tokenizer that owns its parser) and the
 * tokenizer. */
void releaseTokenizer(struct ORXXMLParser *self)
{
    // The DTD's expat parser was created from the tokenizer and shares its data, so freeing the
    // tokenizer first would leave it with dangling pointers.
    ORXXMLDtdParser_clear(&self->dtdParser);
    if (self->context.tokenizer != nullptr) XML_ParserFree(self->context.tokenizer);
    // stopParse and the line number functions test this pointer, so it must be null once the
    // parser is freed. They may still be reached from deleteObject callbacks that endParse runs
    // later.
    self->context.tokenizer = nullptr;
    ORXOsapiHeap_freeString(self->documentFolder);
    self->documentFolder = nullptr;
}

// Turns the outcome into the return value and is the last step of a parse. The order in the
// failure branch matters: freeDomResources finds the partial tree through openObjects, so the list
// may be emptied only afterwards. With keepRoot the caller's tree survives, along with whatever
// the failed parse had already added to it.
struct ORXXMLObject *endParse(struct ORXXMLParser *self, bool ok, bool keepRoot)
{
    if (!ok) {
        ORXXMLParser_freeDomResources(self, keepRoot ? 1 : 0);
        forgetOpenObjects(self);
        return nullptr;
    }
    forgetOpenObjects(self);
    self->context.errorKind = ORX_XML_ERROR_KIND_NONE;
    return self->root;
}

} /* namespace */

/* ---- Life cycle ------------------------------------------------------------ */

void ORXXMLParser_warnWeakHashSalt(void) noexcept
{
    static std::atomic<int> warned{0};
    // The exchange lets exactly one caller in the process see 0, so the warning appears once
    // however many parsers are created and on however many threads.
    if (warned.exchange(1) != 0) return;
    ORXXMLLog_freeForm(ORX_LOG_BIT_WARNING, __func__,
                       "libexpat: OS entropy source unavailable; using a weak XML hash salt -- "
                       "hash-flooding (CVE-2026-41080) protection is degraded\n");
}

// Builds the parts one by one and, on a failure, undoes those already built in reverse order.
// Returns 1 on success and 0 on failure, with the magic number set last so that a half-built
// parser is never taken for a ready one.
int32_t ORXXMLParser_initialize(struct ORXXMLParser *self) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLParser_initialize";
    if (self == nullptr) return 0;
    // A second call on a live parser does nothing and keeps its classes and variables. The field
    // is read before the structure is cleared, so memory handed in for the first time must not
    // hold this value.
    if (self->magic == ORX_XML_MAGIC_INITIALIZED) return 1;
    memset(self, 0, sizeof(*self));
    if (!VRAKSkiplist_newDefaultAllocator(&self->classNodeAllocator, 8, 6)) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "error allocating a skip list description");
        return 0;
    }
    if (!VRAKSkiplist_init(&self->classTable, &self->classNodeAllocator, classCompareThunk, nullptr, 0, 0)) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "qos skip list");
        VRAKSkiplist_deleteDefaultAllocator(&self->classNodeAllocator);
        return 0;
    }
    if (!ORXXMLDtdParser_initialize(&self->dtdParser)) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "DTD parser");
        VRAKSkiplist_finalize(&self->classTable);
        VRAKSkiplist_deleteDefaultAllocator(&self->classNodeAllocator);
        return 0;
    }
    // Both buffers are made once and reused by every parse. If the second allocation fails, the
    // first is freed and set to null, so the single test of text below covers either failure.
    if (!ORXOsapiHeap_allocateString(&self->text, TEXT_BUFFER_BYTES - 1)) {
        ORXXMLLog_error(METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, ORX_XML_TEXT_MAX);
    } else if (!ORXOsapiHeap_allocateArray(&self->dtdStack, ORX_XML_DTD_STACK_SIZE, struct ORXXMLDtdElementWrapper)) {
        ORXXMLLog_error(METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, ORX_XML_DTD_STACK_SIZE,
                        (int)sizeof(struct ORXXMLDtdElementWrapper));
        ORXOsapiHeap_freeString(self->text);
        self->text = nullptr;
    }
    if (self->text == nullptr) {
        ORXXMLDtdParser_finalize(&self->dtdParser);
        VRAKSkiplist_finalize(&self->classTable);
        VRAKSkiplist_deleteDefaultAllocator(&self->classNodeAllocator);
        return 0;
    }
    // The list head is initialised before the magic number is set, because finalize walks the list
    // as soon as it sees that number.
    VRAKInlineList_init(&self->openObjects);
    self->magic = ORX_XML_MAGIC_INITIALIZED;
    return 1;
}

void ORXXMLParser_finalize(struct ORXXMLParser *self) noexcept
{
    // The magic test makes a second call harmless and also covers a parser that was never
    // successfully initialised.
    if (self == nullptr || self->magic != ORX_XML_MAGIC_INITIALIZED) return;
    forgetOpenObjects(self);
    VRAKSkiplist_finalize(&self->classTable);
    VRAKSkiplist_deleteDefaultAllocator(&self->classNodeAllocator);
    ORXXMLDtdParser_finalize(&self->dtdParser);
    ORXOsapiHeap_freeString(self->text);
    ORXOsapiHeap_freeArray(self->dtdStack);
    ORXOsapiHeap_freeString(self->lastXmlVersion);
    // Entries below the count have both strings set. A slot left half-filled by a failed add lies
    // beyond the count and is not visited.
    for (int32_t i = 0; i < self->userVariableCount; ++i) {
        ORXOsapiHeap_freeString(self->userVariables[i].name);
        ORXOsapiHeap_freeString(self->userVariables[i].value);
    }
    ORXOsapiHeap_freeArray(self->userVariables);
    self->text = nullptr;
    self->dtdStack = nullptr;
    self->lastXmlVersion = nullptr;
    self->userVariables = nullptr;
    self->userVariableCount = 0;
    // The parse functions refuse a parser in this state, while initialize accepts it and builds it
    // anew.
    self->magic = ORX_XML_MAGIC_FINALIZED;
}

// Returns a parser that is ready for use, or null. It is to be released with ORXXMLParser_delete,
// which finalizes it before freeing the structure.
struct ORXXMLParser *ORXXMLParser_new(void) noexcept
{
    struct ORXXMLParser *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, struct ORXXMLParser)) {
        ORXXMLLog_error(__func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(struct ORXXMLParser));
        return nullptr;
    }
    if (!ORXXMLParser_initialize(self)) {
        ORXXMLLog_error(__func__, ORX_LOG_INIT_FAILURE_s, "parser");
        ORXOsapiHeap_freeStructure(self);
        return nullptr;
    }
    return self;
}

void ORXXMLParser_delete(struct ORXXMLParser *self) noexcept
{
    if (self == nullptr) return;
    ORXXMLParser_finalize(self);
    ORXOsapiHeap_freeStructure(self);
}

int32_t ORXXMLParser_addUserEnvironmentVariable(struct ORXXMLParser *self, const char *name, const char *value) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLParser_addUserEnvironmentVariable";
    // The INT32_MAX test keeps the count + 1 below from overflowing.
    if (self == nullptr || name == nullptr || value == nullptr || self->userVariableCount == INT32_MAX) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    int32_t count = self->userVariableCount + 1;
    // Grows the array by one slot but leaves userVariableCount alone. If a later copy fails, the
    // extra slot is simply reused: with 2 variables stored, a failed third add leaves the count at
    // 2, and the next add again fills index 2.
    if (!ORXOsapiHeap_reallocateArray(&self->userVariables, count, struct ORXXMLProperty)) {
        ORXXMLLog_error(METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, count,
                        (int)sizeof(struct ORXXMLProperty));
        return 0;
    }
    struct ORXXMLProperty *property = &self->userVariables[count - 1];
    property->name = ORXOsapiUtility_strDuplicate(name);
    if (property->name == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "copy variable name");
        return 0;
    }
    property->value = ORXOsapiUtility_strDuplicate(value);
    if (property->value == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "copy variable value");
        ORXOsapiHeap_freeString(property->name);
        property->name = nullptr;
        return 0;
    }
    // Publishing the count last keeps the rule that every counted entry has a name and a value,
    // which start tags and end tags depend on when they expand variables.
    self->userVariableCount = count;
    return 1;
}

// The string belongs to the parser and is freed by the next parse, so a caller who needs it longer
// must copy it. It is null when the last document's root element had no version attribute.
const char *ORXXMLParser_getLastXmlVersion(const struct ORXXMLParser *self) noexcept { return self->lastXmlVersion; }

/* ---- Line numbers ----------------------------------------------------------- */

int32_t ORXXMLContext_getCurrentLineNumber(const struct ORXXMLContext *self) noexcept
{
    // The sum is done in 64 bits and clamped at the end, so neither a huge document nor an extreme
    // offset can overflow the 32-bit result.
    int64_t line = self->tokenizer != nullptr ? (int64_t)XML_GetCurrentLineNumber(self->tokenizer) : 0;
    line = line - self->lineBase + self->lineOffset;
    if (line > INT32_MAX) return INT32_MAX;
    if (line < INT32_MIN) return INT32_MIN;
    return (int32_t)line;
}

void ORXXMLContext_setContextLineNumber(struct ORXXMLContext *self, int32_t line) noexcept
{
    self->lineOffset = line;
    int64_t current = self->tokenizer != nullptr ? (int64_t)XML_GetCurrentLineNumber(self->tokenizer) : 0;
    self->lineBase = current > INT32_MAX ? INT32_MAX : (int32_t)current;
}

void ORXXMLContext_resetContextLineNumber(struct ORXXMLContext *self) noexcept
{
    // With both values at zero, the reported line is expat's own again.
    self->lineOffset = 0;
    self->lineBase = 0;
}

/* ---- Handlers ---------------------------------------------------------------- */

void ORXXMLParser_onStartTag(void *userData, const XML_Char *tag, const XML_Char **attributes) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLParser_onStartTag";
    struct ORXXMLParser *self = static_cast<struct ORXXMLParser *>(userData);
    struct ORXXMLContext *context = &self->context;
    if (context->stop) return;

    if (self->validating) {
        int32_t skip = 0;
        if (!ORXXMLParser_validateOnStartTag(self, tag, attributes, &skip)) {
            context->errorKind = ORX_XML_ERROR_KIND_VALIDATION;
            stopParse(self);
            return;
        }
        // A skipped element leaves the depth unchanged. onEndTag matches this by returning before
        // its decrement, so the two counts stay in step.
        if (skip) return;
    }
    // The test comes before the increment, so an element at exactly ORX_XML_DEPTH_MAX is still
    // accepted and the next level down is refused.
    if (context->depth >= ORX_XML_DEPTH_MAX) {
        ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_PARSE_FAILURE_ds, ORXXMLContext_getCurrentLineNumber(context),
                        "elements nested too deeply");
        stopParse(self);
        return;
    }
    ++context->depth;
    // Text that precedes a child element is dropped. In <a>xy<b>1</b>z</a>, the end of b sees "1"
    // and the end of a sees only "z".
    self->textLength = 0;

    // This is the version attribute of the root element, not the one in the XML declaration, which
    // does not reach this handler.
    if (context->depth == 1) {
        const char *version = ORXXMLHelper_getAttribute(attributes, "version");
        if (version != nullptr) {
            ORXOsapiHeap_freeString(self->lastXmlVersion);
            self->lastXmlVersion = ORXOsapiUtility_strDuplicate(version);
            if (self->lastXmlVersion == nullptr) {
                ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "version string");
                stopParse(self);
                return;
            }
        }
    }

    struct ORXXMLAttributeDescriptor descriptor;
    // From here on the descriptor holds resources, so every later exit goes through the done
    // label. When initialising it fails, the function returns directly instead.
    if (!ORXXMLAttributeDescriptor_initialize(&descriptor, attributes, self->userVariables, self->userVariableCount)) {
        ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_PARSE_FAILURE_ds, ORXXMLContext_getCurrentLineNumber(context),
                        "error initializing ORXXMLAttributeDescriptor");
        stopParse(self);
        return;
    }

    struct ORXXMLExtensionClass *extensionClass = ORXXMLParser_findExtensionClass(self, tag);
    struct ORXXMLObject *parent = innermostOpen(self);
    struct ORXXMLObject *object = nullptr;
    bool reopened = false;
    // The locals used after the branches are declared up here because C++ does not allow a goto to
    // jump over an initialised declaration in the same scope.
    char anonymousName[256];

    // No object opens for such an element, so its end tag will also go to the parent's class.
    // Without an open parent the element is ignored; if no object ever opens, the parse functions
    // report a missing root at the end.
    if (extensionClass == nullptr) {
        if (parent != nullptr && parent->extensionClass != nullptr &&
            parent->extensionClass->onChildStartTag != nullptr) {
            parent->extensionClass->onChildStartTag(parent, tag, descriptor.attributes, context);
        }
        goto done;
    }
    if (context->depth == 1 && !extensionClass->rootAllowed) {
        ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_PARSE_FAILURE_ds, ORXXMLContext_getCurrentLineNumber(context),
                        "Unexpected root tag");
        stopParse(self);
        goto done;
    }
    if (parent == nullptr && self->root != nullptr) {
        // The caller's tree is being extended: its root stands in for this element, whatever name
        // attribute the element carries. The object already exists, so createObject is not called.
        object = self->root;
        object->reopened = 1;
        reopened = true;
    } else {
        const char *name = ORXXMLHelper_getAttribute(descriptor.attributes, "name");
        bool generated = false;
        // A missing name is filled in and also added to the attributes, so createObject sees a
        // name in either case. A default name is not marked as generated: if the class merges, two
        // unnamed siblings with the default "x" end up as one object.
        if (name == nullptr && extensionClass->defaultName != nullptr) {
            name = extensionClass->defaultName;
            if (!ORXXMLAttributeDescriptor_addAttribute(&descriptor, "name", name)) {
                ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "Default name attribute");
                stopParse(self);
                goto done;
            }
        } else if (name == nullptr) {
            // The count is kept across parses and the parser's address is part of the name, so
            // unnamed objects of different parses or of different live parsers do not collide. The
            // first one made by a parser ends in "_1".
            ++self->anonymousCount;
            int n = ORXOsapiUtility_snprintf(anonymousName, 255, "%s%p_%d", ORX_XML_ANONYMOUS_PREFIX, (void *)self,
                                             self->anonymousCount);
            if (n < 0) {
                ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Anonymous object name");
                anonymousName[0] = '\0';
            }
            name = anonymousName;
            generated = true;
            if (!ORXXMLAttributeDescriptor_addAttribute(&descriptor, "name", name)) {
                ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "Name attribute");
                stopParse(self);
                goto done;
            }
        }
        // Looks for a sibling to continue instead of creating a second one. The same name under
        // the same tag reopens the existing object; the same name under another tag fails the
        // parse. Generated names are left out because they are new by construction.
        if (!generated && extensionClass->mergeSameName && parent != nullptr) {
            struct ORXXMLObject *existing = ORXXMLObject_lookUpChild(parent, name);
            if (existing != nullptr) {
                const char *existingTag = ORXXMLObject_getTagName(existing);
                if (existingTag != nullptr && strcmp(existingTag, tag) == 0) {
                    object = existing;
                    object->reopened = 1;
                    reopened = true;
                } else {
                    ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                                         "It is not supported for multiple XML objects to have "
                                         "the same name. Name '%s' supplied for both '%s' and "
                                         "'%s' XML tags.",
                                         name, tag, existingTag != nullptr ? existingTag : "");
                    stopParse(self);
                    goto done;
                }
            }
        }
        if (object == nullptr) {
            object = extensionClass->createObject != nullptr
                         ? extensionClass->createObject(extensionClass, parent, descriptor.attributes, context)
                         : nullptr;
            if (object == nullptr) {
                ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_TAG_CREATION_FAILURE_ds,
                                ORXXMLContext_getCurrentLineNumber(context), tag);
                stopParse(self);
                goto done;
            }
            // Only new objects are stamped; a reopened one keeps the tag of the parse that created
            // it.
            object->parserTag = self->parserTag;
        }
    }
    // A reopened object already sits in the tree and an outermost one has no parent, so addChild
    // is called only for a new object with a parent. The object joins openObjects only once it has
    // its place, which is what lets the failure branch delete it: nothing else refers to it then.
    if (reopened || parent == nullptr || ORXXMLObject_addChild(parent, object)) {
        VRAKInlineList_addNodeToBackEA(&self->openObjects, &object->parseNode);
    } else {
        ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_PARSE_FAILURE_ds, ORXXMLContext_getCurrentLineNumber(context),
                        "XML object could not be added to the DOM");
        stopParse(self);
        if (extensionClass->deleteObject != nullptr) extensionClass->deleteObject(object);
    }
    // Callbacks receive the context and can set only its flag. This passes the request on to
    // expat, so that it ends the parse as well.
    if (context->stop) stopParse(self); /* a class may have asked for it */
done:
    ORXXMLAttributeDescriptor_finalize(&descriptor);
}

// Finishes the collected text, then hands it to the innermost open object's class. It closes that
// object if the tag is its own; otherwise the element was a plain child and the object stays open.
void ORXXMLParser_onEndTag(void *userData, const XML_Char *tag) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLParser_onEndTag";
    struct ORXXMLParser *self = static_cast<struct ORXXMLParser *>(userData);
    struct ORXXMLContext *context = &self->context;
    if (context->stop) return;

    // onCharacterData keeps textLength below ORX_XML_TEXT_BUFFER_SIZE, so there is always room for
    // the terminator.
    self->text[self->textLength] = '\0';
    self->textLength = 0;
    ORXXMLHelper_strTrim(self->text);
    /* Expansion comes before validation, so the text of an element that
     * validation skips is expanded too: an undefined variable there fails
     * the parse like anywhere else. */
    if (self->text[0] != '\0' && strstr(self->text, "$(") != nullptr &&
        ORXXMLHelper_expandEnvironmentVariables(self->text, self->userVariables, self->userVariableCount) == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_INTERNAL_FAILURE_ds, ORXXMLContext_getCurrentLineNumber(context),
                        "error expanding environment variable");
        stopParse(self);
        return;
    }
    if (self->validating && !ORXXMLParser_validateOnEndTag(self, tag, self->text)) {
        // A refusal without the stop flag means an element that validation skips: its end is
        // dropped and parsing goes on. With the flag set, it is a failure and expat is stopped
        // too.
        if (context->stop) stopParse(self);
        return;
    }
    struct ORXXMLObject *current = innermostOpen(self);
    if (current != nullptr) {
        const char *currentTag = ORXXMLObject_getTagName(current);
        ORXXMLExtensionClass_OnEndTagCallback onEndTag =
            current->extensionClass != nullptr ? current->extensionClass->onEndTag : nullptr;
        // Decides whether this end tag belongs to the open object. Given <a><b>5</b></a> where
        // only a has a class, the end of b does not match a's tag, so a's onEndTag gets "b" with
        // the text "5" and a stays open. Depth 1 closes the object in any case, since nothing can
        // follow it.
        if ((currentTag != nullptr && strcmp(tag, currentTag) == 0) || context->depth == 1) {
            VRAKInlineList_removeNodeEA(&self->openObjects, &current->parseNode);
            // The list is examined after the removal, so an empty list means the outermost object
            // has just closed. If there was no root yet, it becomes the root before its callback
            // runs. If a root was already there, the callback is left out: the caller's tree was
            // only reopened, not built here.
            bool noneOpen = VRAKInlineList_getSize(&self->openObjects) == 0;
            bool hadRoot = self->root != nullptr;
            if (noneOpen && !hadRoot) self->root = current;
            if (!(noneOpen && hadRoot) && onEndTag != nullptr) {
                onEndTag(current, tag, self->text, context);
            }
        } else if (onEndTag != nullptr) {
            onEndTag(current, tag, self->text, context);
        }
    }
    --context->depth;
    if (context->stop) stopParse(self);
}

void ORXXMLParser_onCharacterData(void *userData, const XML_Char *data, int length) noexcept
{
    struct ORXXMLParser *self = static_cast<struct ORXXMLParser *>(userData);
    uint64_t *counter = zeph::xml::detail::characterDataCounter.load(std::memory_order_relaxed);
    // Counts before the stop test, so bytes delivered after a failure are included. The branch
    // hint reflects that the counter is normally absent.
    if (__builtin_expect(counter != nullptr, 0) && length > 0) *counter += (uint64_t)length;
    if (self->context.stop || length <= 0) return;
    // Expat may deliver one run of text in several pieces, which are joined here. The sum is taken
    // in 64 bits to avoid overflow, and reaching the buffer size already fails: 32767 bytes fit
    // and 32768 do not, which reserves the last byte for the terminator.
    if ((int64_t)self->textLength + length >= (int64_t)ORX_XML_TEXT_BUFFER_SIZE) {
        ORXXMLLog_error(__func__, ORXXML_LOG_PARSER_INTERNAL_FAILURE_ds,
                        (int)XML_GetCurrentLineNumber(self->context.tokenizer), "text too long");
        stopParse(self);
        return;
    }
    // The data from expat is not NUL-terminated, so only length bytes may be read.
    memcpy(self->text + self->textLength, data, (size_t)length);
    self->textLength += length;
}

void ORXXMLParser_onProcessingInstruction(void *userData, const XML_Char *target, const XML_Char *data) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLParser_onProcessingInstruction";
    struct ORXXMLParser *self = static_cast<struct ORXXMLParser *>(userData);
    struct ORXXMLContext *context = &self->context;
    if (context->stop || data == nullptr || target == nullptr) return;
    // This target is matched exactly, while orx-baseformat below is matched without regard to
    // case.
    if (strcmp(target, "orx-linenumber") == 0) {
        if (strcmp(data, "END-OF-XML-FRAGMENT") == 0) {
            context->lineOffset = 0;
            context->lineBase = 0;
            return;
        }
        const char *end = nullptr;
        int64_t line = 0;
        bool read = ORXOsapiUtility_strtollWithEndPtr(data, &end, &line) != 0;
        while (read && (*end == ' ' || *end == '\t')) ++end;
        // Trailing blanks are allowed but any other trailing character is not. The lower limit is
        // one above INT32_MIN because 1 is subtracted below. A bad number is logged and ignored;
        // it does not stop the parse.
        if (!read || *end != '\0' || line > INT32_MAX || line < INT32_MIN + 1) {
            ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "set line context");
            return;
        }
        ORXXMLContext_setContextLineNumber(context, (int32_t)(line - 1));
        return;
    }
    if (VRAKString_iCompare(target, "orx-baseformat") == 0) {
        if (VRAKString_iCompare(data, "HEX") == 0) {
            context->numberBase = ORX_XML_NUMBER_BASE_HEX;
        } else if (VRAKString_iCompare(data, "DEC") == 0) {
            context->numberBase = ORX_XML_NUMBER_BASE_DEC;
        } else {
            // Unlike a bad line number, an unknown base fails the parse, as numbers read
            // afterwards could be taken for the wrong value.
            context->numberBase = ORX_XML_NUMBER_BASE_DEFAULT;
            ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_INVALID_PI_BASE_FORMAT_VALUE, data, "orx-baseformat");
            stopParse(self);
        }
    }
}

/* ---- Parsing ----------------------------------------------------------------- */

void ORXXMLParser_freeDomResources(struct ORXXMLParser *self, int32_t keepRoot) noexcept
{
    struct ORXXMLObject *outermost = nullptr;
    // Nodes come off the back, so the last one removed is the outermost object. While the document
    // is incomplete, self->root is still null, and this list is the only way to reach the partial
    // tree.
    while (VRAKInlineList_getSize(&self->openObjects) > 0) {
        struct VRAKInlineListNode *node = VRAKInlineList_getLast(&self->openObjects);
        if (node == nullptr) {
            ORXXMLLog_freeForm(ORX_LOG_BIT_ERROR, __func__, "%s: getLast should NOT return NULL\n", __func__);
            break;
        }
        VRAKInlineList_removeNodeEA(&self->openObjects, node);
        outermost = fromParseNode(node);
    }
    // The list is emptied even when the tree is kept, so that no link to the caller's objects
    // remains in the parser.
    if (keepRoot) return;
    if (outermost != nullptr) {
        // Clearing root here prevents the block below from deleting the same object a second time.
        if (outermost == self->root) self->root = nullptr;
        if (outermost->extensionClass != nullptr && outermost->extensionClass->deleteObject) {
            outermost->extensionClass->deleteObject(outermost);
        }
    }
    // Covers a failure after the outermost element had closed, for example trailing garbage in the
    // document: the list is empty by then, but the finished tree hangs on root.
    if (self->root != nullptr) {
        struct ORXXMLObject *root = self->root;
        self->root = nullptr;
        if (root->extensionClass != nullptr && root->extensionClass->deleteObject) {
            root->extensionClass->deleteObject(root);
        }
    }
}

void ORXXMLParser_freeDOM(struct ORXXMLParser *self, struct ORXXMLObject *object) noexcept
{
    if (object == nullptr) return;
    // The parser forgets the tree before it goes, so it keeps no dangling root. self may be null,
    // in which case only the object is deleted.
    if (self != nullptr && self->root == object) self->root = nullptr;
    if (object->extensionClass != nullptr && object->extensionClass->deleteObject != nullptr) {
        object->extensionClass->deleteObject(object);
    }
}

// Reads the file in blocks and feeds them to a new tokenizer. It returns the root, which is the
// caller's own when one was passed, or null on failure. After the file has opened, every path runs
// through the same clean-up at the end.
struct ORXXMLObject *ORXXMLParser_parseFromFile_ex(struct ORXXMLParser *self, const char **dtdStrings,
                                                   int32_t dtdStringCount, int32_t lenient, const char *fileName,
                                                   struct ORXXMLObject *root, void *userData) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLParser_parseFromFile_ex";
    if (self == nullptr || self->magic != ORX_XML_MAGIC_INITIALIZED || fileName == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    // beginParse does this again, but a file name that is too long returns before reaching it, and
    // the old version must not outlive that call either.
    ORXOsapiHeap_freeString(self->lastXmlVersion);
    self->lastXmlVersion = nullptr;

    while (*fileName == ' ' || *fileName == '\t') ++fileName;
    size_t length = strlen(fileName);
    // Leading blanks are already gone but trailing ones still count towards the limit. The check
    // must precede the copy into the fixed array.
    if (length > ORX_XML_FILE_NAME_MAX) {
        ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "file name");
        return nullptr;
    }
    char name[ORX_XML_FILE_NAME_MAX + 1];
    memcpy(name, fileName, length + 1);
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\t')) {
        name[--length] = '\0';
    }

    beginParse(self, dtdStrings, dtdStringCount, lenient, root, userData);
    /* a base chosen by one file does not carry into the next (a parse from
     * strings keeps it: its fragments may continue a document) */
    self->context.numberBase = ORX_XML_NUMBER_BASE_DEFAULT;
    FILE *file = fopen(name, "rb");
    if (file == nullptr) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0], name);
        // Neither tokenizer nor folder exists yet, so only the parse state needs ending.
        return endParse(self, false, root != nullptr);
    }
    /* the folder against which the document's DTD is resolved */
    const char *slash = strrchr(name, '/');
    // Works out the length of the part before the last slash: "conf/a.xml" gives 4 for "conf",
    // "/a.xml" gives 1 for "/", and "a.xml" gives 1 for ".", the current folder.
    size_t folderLength = slash == nullptr ? 1 : (slash == name ? 1 : (size_t)(slash - name));
    if (ORXOsapiHeap_allocateString(&self->documentFolder, folderLength)) {
        if (slash == nullptr) {
            memcpy(self->documentFolder, ".", 2);
        } else {
            memcpy(self->documentFolder, name, folderLength);
            self->documentFolder[folderLength] = '\0';
        }
    }
    bool ok = self->documentFolder != nullptr;
    if (ok) {
        self->context.tokenizer = createTokenizer(self);
        if (self->context.tokenizer == nullptr) {
            ORXXMLLog_error(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "XML parser");
            ok = false;
        }
    }
    while (ok) {
        char block[ORX_XML_READ_BLOCK_SIZE];
        size_t n = fread(block, 1, sizeof(block), file);
        if (ferror(file)) {
            ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "read XML file");
            ok = false;
            break;
        }
        // Expat must be told which block is last, or it would not report an unfinished document.
        // If the file is an exact multiple of the block size, the final read returns 0 bytes and
        // an empty last block is passed, which expat accepts.
        bool final = feof(file) != 0;
        if (XML_Parse(self->context.tokenizer, block, (int)n, final ? 1 : 0) == XML_STATUS_ERROR) {
            // When a handler stopped the parse, it has already logged the cause and expat would
            // add only that parsing was aborted. Expat's own message is therefore used just for
            // errors it found itself.
            if (!self->context.stop) {
                ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_PARSE_FAILURE_ds,
                                (int)XML_GetCurrentLineNumber(self->context.tokenizer),
                                XML_ErrorString(XML_GetErrorCode(self->context.tokenizer)));
            }
            ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_PARSE_FILE_FAILURE_s, fileName);
            ok = false;
            break;
        }
        // A callback can set the flag without expat being stopped, as onChildStartTag can, and
        // XML_Parse then still reports success. This test catches that case.
        if (self->context.stop) {
            ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_PARSE_FILE_FAILURE_s, fileName);
            ok = false;
            break;
        }
        if (final) break;
    }
    // Parsing can succeed without producing a tree when no element had an extension class. With a
    // caller's root this does not apply, since root is set from the start.
    if (ok && self->root == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_s,
                        "error parsing XML file: there is no extension class to manage the "
                        "root object");
        ok = false;
    }
    // The tokenizer goes before endParse, so deletion callbacks of a failed parse run without one.
    releaseTokenizer(self);
    if (fclose(file) != 0) {
        ORXXMLLog_paramError(METHOD_NAME, ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE, "%s", name);
        ok = false;
    }
    return endParse(self, ok, root != nullptr);
}

struct ORXXMLObject *ORXXMLParser_parseFromFile(struct ORXXMLParser *self, const char **dtdStrings,
                                                int32_t dtdStringCount, const char *fileName, struct ORXXMLObject *root,
                                                void *userData) noexcept
{
    return ORXXMLParser_parseFromFile_ex(self, dtdStrings, dtdStringCount, 0, fileName, root, userData);
}

// Feeds the fragments in order to one tokenizer as a single document, so an element or even a
// token may begin in one and end in the next. With no fragments nothing is parsed: the caller's
// root comes back unchanged, or the call fails if there is none.
struct ORXXMLObject *ORXXMLParser_parseFromString_ex(struct ORXXMLParser *self, const char **dtdStrings,
                                                     int32_t dtdStringCount, int32_t lenient, const char **fragments,
                                                     int32_t fragmentCount, struct ORXXMLObject *root,
                                                     void *userData) noexcept
{
    static const char *const METHOD_NAME = "ORXXMLParser_parseFromString_ex";
    if (self == nullptr || self->magic != ORX_XML_MAGIC_INITIALIZED || (fragments == nullptr && fragmentCount > 0)) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    beginParse(self, dtdStrings, dtdStringCount, lenient, root, userData);
    // A line context set by an instruction in an earlier parse must not shift the line numbers of
    // this one.
    self->context.lineOffset = 0;
    self->context.lineBase = 0;
    self->context.tokenizer = createTokenizer(self);
    bool ok = true;
    if (self->context.tokenizer == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "XML parser");
        ok = false;
    }
    for (int32_t i = 0; ok && i < fragmentCount; ++i) {
        if (self->context.stop) {
            ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_s, "error parsing XML string");
            ok = false;
            break;
        }
        // A null entry counts as empty text instead of being passed over, because the last entry
        // must still reach XML_Parse to mark the end of the document.
        const char *fragment = fragments[i] != nullptr ? fragments[i] : "";
        size_t length = strlen(fragment);
        // XML_Parse takes the length as an int, so a longer fragment would be cut or turn negative
        // in the cast.
        if (length > INT_MAX) {
            ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_s, "error parsing XML string");
            ok = false;
            break;
        }
        if (XML_Parse(self->context.tokenizer, fragment, (int)length, i == fragmentCount - 1 ? 1 : 0) ==
            XML_STATUS_ERROR) {
            if (!self->context.stop) {
                ORXXMLLog_error(METHOD_NAME, ORXXML_LOG_PARSER_PARSE_FAILURE_ds,
                                (int)XML_GetCurrentLineNumber(self->context.tokenizer),
                                XML_ErrorString(XML_GetErrorCode(self->context.tokenizer)));
            } else {
                ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_s, "error parsing XML string");
            }
            ok = false;
        }
    }
    // The test inside the loop runs before each fragment, so a stop raised by the last one is
    // noticed only here.
    if (ok && self->context.stop) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_s, "error parsing XML string");
        ok = false;
    }
    if (ok && self->root == nullptr) {
        ORXXMLLog_error(METHOD_NAME, ORX_LOG_ANY_s,
                        "error parsing XML string: there is not extension class to manage the "
                        "root object");
        ok = false;
    }
    releaseTokenizer(self);
    return endParse(self, ok, root != nullptr);
}

struct ORXXMLObject *ORXXMLParser_parseFromString(struct ORXXMLParser *self, const char **dtdStrings,
                                                  int32_t dtdStringCount, const char **fragments, int32_t fragmentCount,
                                                  struct ORXXMLObject *root, void *userData) noexcept
{
    return ORXXMLParser_parseFromString_ex(self, dtdStrings, dtdStringCount, 0, fragments, fragmentCount, root,
                                           userData);
}
