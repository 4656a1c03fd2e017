/* The save context, attribute descriptors, "$(NAME)" expansion and text
 * helpers.
 *
 * A save context is owned by its caller (usually on its stack) and used by
 * one thread; it never allocates. An attribute descriptor lives on the stack
 * of the start-tag handler for one start tag: initialize, optionally add
 * pairs, hand `attributes` to the classes, finalize.
 */
#include "xml/Infrastructure.h"

#include <stdlib.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Stdio.h"
#include "xml/Parser.h"
#include "xml/Xml_impl.h"

/* ---- Save context ------------------------------------------------------- */

int32_t ORXXMLSaveContext_initialize(struct ORXXMLSaveContext *self) noexcept
{
    memset(self, 0, sizeof(*self));
    return 1;
}

int32_t ORXXMLSaveContext_finalize(struct ORXXMLSaveContext *self) noexcept
{
    (void)self;
    return 1;
}

void ORXXMLSaveContext_freeform_vI(struct ORXXMLSaveContext *self, const char *format, va_list args) noexcept
{
    long n;
    if (self->file != nullptr) {
        n = vfprintf(self->file, format, args);
    } else {
        if (self->length == 0xFFFFFFFFu) return;
        if (self->buffer != nullptr && self->bufferSize > 0 &&
            (uint64_t)self->length + 1 < (uint64_t)(uint32_t)self->bufferSize) {
            va_list copy;
            va_copy(copy, args);
            int32_t written = ORXOsapiUtility_vsnprintfAdv(
                self->buffer + self->length, (size_t)((uint32_t)self->bufferSize - self->length), 1, format, copy);
            va_end(copy);
            if (written >= 0) {
                self->length += (uint32_t)written;
                return;
            }
        }
        /* no buffer, no room, or the text did not fit: count it */
        n = ORXOsapiUtility_vsnprintfAdv(nullptr, 0, 1, format, args);
    }
    if (n < 0) {
        self->error = 1;
        return;
    }
    if ((uint64_t)n <= (uint64_t)(0xFFFFFFFFu - self->length)) {
        self->length += (uint32_t)n;
    } else {
        self->length = 0xFFFFFFFFu;
        self->error = 1;
    }
}

void ORXXMLSaveContext_freeform_v(struct ORXXMLSaveContext *self, const char *format, va_list args) noexcept
{
    ORXXMLSaveContext_freeform_vI(self, format, args);
}

void ORXXMLSaveContext_freeform(struct ORXXMLSaveContext *self, const char *format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    ORXXMLSaveContext_freeform_vI(self, format, args);
    va_end(args);
}

void ORXXMLSaveContext_indent(struct ORXXMLSaveContext *self) noexcept
{
    if (self->indent <= 0) return;
    ORXXMLSaveContext_freeform(self, "%*c", self->indent * 4, ' ');
}

void ORXXMLSaveContext_appendString(struct ORXXMLSaveContext *self, const char *text) noexcept
{
    size_t k = strlen(text);
    if (self->file != nullptr) {
        size_t written = fwrite(text, 1, k, self->file);
        if (written < k) self->error = 1;
        if ((uint64_t)written > (uint64_t)(0xFFFFFFFFu - self->length)) {
            self->length = 0xFFFFFFFFu;
            self->error = 1;
        } else {
            self->length += (uint32_t)written;
        }
        return;
    }
    if (self->length == 0xFFFFFFFFu) return;
    if (self->buffer != nullptr && self->bufferSize > 0 &&
        (uint64_t)self->length + k + 1 <= (uint64_t)(uint32_t)self->bufferSize) {
        memcpy(self->buffer + self->length, text, k + 1);
    }
    /* The length counts what did not fit too. Unlike the formatted form this
     * keeps no overflow flag, but it must not wrap round into a small number
     * that a caller would trust. */
    if ((uint64_t)k > (uint64_t)(0xFFFFFFFFu - self->length)) {
        self->length = 0xFFFFFFFFu;
        self->error = 1;
    } else {
        self->length += (uint32_t)k;
    }
}

/* ---- Attribute lists ---------------------------------------------------- */

int32_t ORXXMLHelper_getAttributeCount(const char **attributes) noexcept
{
    int32_t count = 0;
    if (attributes == nullptr) return 0;
    while (attributes[2 * count] != nullptr) ++count;
    return count;
}

const char *ORXXMLHelper_getAttribute(const char **attributes, const char *name) noexcept
{
    if (attributes == nullptr || name == nullptr) return nullptr;
    for (int32_t i = 0; attributes[i] != nullptr; i += 2) {
        if (strcmp(attributes[i], name) == 0) return attributes[i + 1];
    }
    return nullptr;
}

char *ORXXMLHelper_strTrim(char *text) noexcept
{
    if (text == nullptr) return nullptr;
    auto isBlank = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    size_t start = 0;
    size_t end = strlen(text);
    while (start < end && isBlank((unsigned char)text[start])) ++start;
    while (end > start && isBlank((unsigned char)text[end - 1])) --end;
    if (start > 0) memmove(text, text + start, end - start);
    text[end - start] = '\0';
    return text;
}

namespace {

/* The descriptor's list when it is neither the tokenizer's nor inline. */
bool usesHeap(const struct ORXXMLAttributeDescriptor *self)
{
    return !self->usesInline && self->ownedValues != nullptr;
}

} /* namespace */

int32_t ORXXMLAttributeDescriptor_increaseAttributeListSize(struct ORXXMLAttributeDescriptor *self,
                                                            int32_t extraPairs) noexcept
{
    int32_t k = ORXXMLHelper_getAttributeCount(self->attributes);
    if (extraPairs < 0 || k > INT32_MAX / 2 - 1 - extraPairs) return 0;
    int32_t total = k + extraPairs;
    if (total <= ORX_XML_ATTRIBUTE_INLINE_PAIRS) {
        if (self->usesInline || usesHeap(self)) return 1;
        /* from the tokenizer's list into the inline room */
        memset(self->inlinePairs, 0, sizeof(self->inlinePairs));
        memset(self->inlineFlags, 0, sizeof(self->inlineFlags));
        for (int32_t i = 0; i < 2 * k; ++i) self->inlinePairs[i] = self->attributes[i];
        self->attributes = self->inlinePairs;
        self->ownedValues = self->inlineFlags;
        self->usesInline = 1;
        return 1;
    }
    int32_t *flags = nullptr;
    const char **pairs = nullptr;
    if (!ORXOsapiHeap_allocateArray(&flags, total, int32_t) ||
        !ORXOsapiHeap_allocateArray(&pairs, 2 * total + 1, const char *)) {
        ORXXMLLog_error(__func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, total, (int)sizeof(const char *));
        ORXOsapiHeap_freeArray(flags);
        return 0;
    }
    for (int32_t i = 0; i < 2 * k; ++i) pairs[i] = self->attributes[i];
    if (self->ownedValues != nullptr) {
        for (int32_t i = 0; i < k; ++i) flags[i] = self->ownedValues[i];
    }
    pairs[2 * total] = nullptr;
    if (usesHeap(self)) {
        ORXOsapiHeap_freeArray(self->ownedValues);
        ORXOsapiHeap_freeArray(self->attributes);
    }
    self->attributes = pairs;
    self->ownedValues = flags;
    self->usesInline = 0;
    return 1;
}

int32_t ORXXMLAttributeDescriptor_addAttribute(struct ORXXMLAttributeDescriptor *self, const char *name,
                                               const char *value) noexcept
{
    if (!ORXXMLAttributeDescriptor_increaseAttributeListSize(self, 1)) {
        ORXXMLLog_error(__func__, ORX_LOG_ANY_FAILURE_s, "increase attribute list");
        return 0;
    }
    int32_t k = ORXXMLHelper_getAttributeCount(self->attributes);
    self->attributes[2 * k] = name;
    self->attributes[2 * k + 1] = value;
    self->attributes[2 * k + 2] = nullptr;
    self->ownedValues[k] = 0;
    return 1;
}

void ORXXMLAttributeDescriptor_finalize(struct ORXXMLAttributeDescriptor *self) noexcept
{
    self->magic = 0;
    if (self->ownedValues != nullptr) {
        int32_t k = ORXXMLHelper_getAttributeCount(self->attributes);
        for (int32_t i = 0; i < k; ++i) {
            if (self->ownedValues[i]) ORXOsapiHeap_freeString(self->attributes[2 * i + 1]);
        }
        if (!self->usesInline) {
            ORXOsapiHeap_freeArray(self->ownedValues);
            ORXOsapiHeap_freeArray(self->attributes);
        }
    }
    self->ownedValues = nullptr;
    self->attributes = nullptr;
    self->usesInline = 0;
}

int32_t ORXXMLAttributeDescriptor_initialize(struct ORXXMLAttributeDescriptor *self, const char **attributes,
                                             const struct ORXXMLProperty *userVariables,
                                             int32_t userVariableCount) noexcept
{
    memset(self, 0, sizeof(*self));
    self->magic = ORX_XML_MAGIC_INITIALIZED;
    self->attributes = attributes;
    int32_t k = ORXXMLHelper_getAttributeCount(attributes);
    bool needsExpansion = false;
    for (int32_t i = 0; i < k; ++i) {
        if (strstr(attributes[2 * i + 1], "$(") != nullptr) needsExpansion = true;
    }
    if (!needsExpansion) return 1;
    if (!ORXXMLAttributeDescriptor_increaseAttributeListSize(self, 0)) {
        ORXXMLLog_error(__func__, ORX_LOG_ANY_FAILURE_s, "initialize attribute list");
        ORXXMLAttributeDescriptor_finalize(self);
        return 0;
    }
    for (int32_t i = 0; i < k; ++i) {
        const char *value = attributes[2 * i + 1];
        if (strstr(value, "$(") == nullptr) continue;
        size_t length = strlen(value);
        size_t room = length + 1 > ORX_XML_TEXT_BUFFER_SIZE + 1 ? length + 1 : ORX_XML_TEXT_BUFFER_SIZE + 1;
        char *copy = nullptr;
        if (!ORXOsapiHeap_allocateString(&copy, room - 1)) {
            ORXXMLLog_error(__func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)room);
            ORXXMLAttributeDescriptor_finalize(self);
            return 0;
        }
        memcpy(copy, value, length + 1);
        self->attributes[2 * i + 1] = copy;
        self->ownedValues[i] = 1;
        if (ORXXMLHelper_expandEnvironmentVariables(copy, userVariables, userVariableCount) == nullptr) {
            ORXXMLLog_error(__func__, ORX_LOG_ANY_FAILURE_s, "expand environment variables");
            ORXXMLAttributeDescriptor_finalize(self);
            return 0;
        }
    }
    return 1;
}

/* ---- Expansion ---------------------------------------------------------- */

namespace {

struct ActiveName {
    const char *name;
    size_t length;
};

struct Expansion {
    char *out;  /* ORX_XML_TEXT_BUFFER_SIZE bytes */
    char *name; /* ORX_XML_TEXT_BUFFER_SIZE bytes: the name being looked up */
    size_t length;
    const struct ORXXMLProperty *variables;
    int32_t variableCount;
    ActiveName active[ORX_XML_EXPANSION_DEPTH_MAX + 1];
    int32_t depth;
    const char *failedName; /* set with a message already logged */
    bool tooLong;
    /* One environment value buffer per nesting level: a value is read while
     * the values of the enclosing levels are still being expanded. */
    char *envValues; /* (ORX_XML_EXPANSION_DEPTH_MAX + 1) * 4096 bytes */
};

bool append(Expansion &e, const char *text, size_t n)
{
    if (n > ORX_XML_TEXT_MAX - e.length) {
        e.tooLong = true;
        return false;
    }
    memcpy(e.out + e.length, text, n);
    e.length += n;
    return true;
}

/* The value of a variable: the environment first (read through the OS
 * layer into this nesting level's buffer, cut to ORX_XML_ENV_VALUE_MAX
 * characters), then the last user variable of that name. */
bool lookUpVariable(const Expansion &e, const char *name, const char **value, size_t *length)
{
    char *slot = e.envValues + (size_t)e.depth * ORX_OSAPI_ENV_VAR_OR_FILE_BUFFER_MAX;
    const char *env = ORXOsapi_envVarOrFileGet(slot, ORX_OSAPI_ENV_VAR_OR_FILE_BUFFER_MAX, name, nullptr, 0, 0);
    if (env != nullptr) {
        *value = env;
        *length = strnlen(env, ORX_XML_ENV_VALUE_MAX);
        return true;
    }
    for (int32_t i = e.variableCount - 1; i >= 0; --i) {
        if (e.variables[i].name != nullptr && strcmp(e.variables[i].name, name) == 0) {
            *value = e.variables[i].value != nullptr ? e.variables[i].value : "";
            *length = strlen(*value);
            return true;
        }
    }
    return false;
}

/* Expands text[0..n) into e.out. Substituted values are expanded in their
 * turn, with the chain of names being expanded kept in e.active: a name
 * met again on its own chain is a loop, reported instead of followed. 0:
 * failure; -1: a reference without ")" (fails silently). */
int expandText(Expansion &e, const char *text, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const char *start = static_cast<const char *>(memmem(text + i, n - i, "$(", 2));
        if (start == nullptr) return append(e, text + i, n - i) ? 1 : 0;
        size_t at = (size_t)(start - text);
        if (!append(e, text + i, at - i)) return 0;
        const char *close = static_cast<const char *>(memchr(start + 2, ')', n - at - 2));
        if (close == nullptr) return -1;
        size_t nameLength = (size_t)(close - start - 2);
        char *name = e.name;
        memcpy(name, start + 2, nameLength);
        name[nameLength] = '\0';
        for (int32_t d = 0; d < e.depth; ++d) {
            if (e.active[d].length == nameLength && memcmp(e.active[d].name, name, nameLength) == 0) {
                ORXXMLLog_freeForm(ORX_LOG_BIT_ERROR, "ORXXMLHelper_expandEnvironmentVariables",
                                   "%s: value of '%s' refers to itself\n", "ORXXMLHelper_expandEnvironmentVariables",
                                   name);
                e.failedName = "loop";
                return 0;
            }
        }
        const char *value = nullptr;
        size_t valueLength = 0;
        if (!lookUpVariable(e, name, &value, &valueLength)) {
            ORXXMLLog_error("ORXXMLHelper_expandEnvironmentVariables", ORXXML_LOG_PARSER_ENV_VAR_NOT_DEFINED_s, name);
            e.failedName = "undefined";
            return 0;
        }
        if (e.depth >= ORX_XML_EXPANSION_DEPTH_MAX) {
            ORXXMLLog_freeForm(ORX_LOG_BIT_ERROR, "ORXXMLHelper_expandEnvironmentVariables",
                               "%s: references nested too deeply in '%s'\n", "ORXXMLHelper_expandEnvironmentVariables",
                               name);
            e.failedName = "depth";
            return 0;
        }
        e.active[e.depth].name = start + 2;
        e.active[e.depth].length = nameLength;
        ++e.depth;
        int result = expandText(e, value, valueLength);
        --e.depth;
        if (result != 1) {
            if (e.tooLong && e.failedName == nullptr) {
                ORXXMLLog_freeForm(ORX_LOG_BIT_ERROR, "ORXXMLHelper_expandEnvironmentVariables",
                                   "%s: value of '%.*s' too long\n", "ORXXMLHelper_expandEnvironmentVariables",
                                   (int)nameLength, start + 2);
                e.failedName = "long";
            }
            return result == -1 ? -1 : 0;
        }
        i = (size_t)(close - text) + 1;
    }
    return 1;
}

} /* namespace */

char *ORXXMLHelper_expandEnvironmentVariables(char *text, const struct ORXXMLProperty *userVariables,
                                              int32_t userVariableCount) noexcept
{
    if (text == nullptr) return nullptr;
    if (strstr(text, "$(") == nullptr) return text;
    size_t length = strlen(text);
    if (length > ORX_XML_TEXT_MAX) return nullptr;
    Expansion e{};
    if (!ORXOsapiHeap_allocateBufferNotAligned(&e.out, ORX_XML_TEXT_BUFFER_SIZE)) return nullptr;
    if (!ORXOsapiHeap_allocateBufferNotAligned(&e.name, ORX_XML_TEXT_BUFFER_SIZE)) {
        ORXOsapiHeap_freeBufferNotAligned(e.out);
        return nullptr;
    }
    if (!ORXOsapiHeap_allocateBufferNotAligned(&e.envValues, (ORX_XML_EXPANSION_DEPTH_MAX + 1) *
                                                                 ORX_OSAPI_ENV_VAR_OR_FILE_BUFFER_MAX)) {
        ORXOsapiHeap_freeBufferNotAligned(e.name);
        ORXOsapiHeap_freeBufferNotAligned(e.out);
        return nullptr;
    }
    e.variables = userVariables;
    e.variableCount = userVariableCount;
    int result = expandText(e, text, length);
    if (result == 1) {
        memcpy(text, e.out, e.length);
        text[e.length] = '\0';
    } else if (result == 0 && e.tooLong && e.failedName == nullptr) {
        ORXXMLLog_freeForm(ORX_LOG_BIT_ERROR, __func__, "%s: value of '%s' too long\n", __func__, "text");
    }
    ORXOsapiHeap_freeBufferNotAligned(e.envValues);
    ORXOsapiHeap_freeBufferNotAligned(e.name);
    ORXOsapiHeap_freeBufferNotAligned(e.out);
    return result == 1 ? text : nullptr;
}
