/* JSON handles: reading, changing, comparing and freeing json-parser trees.
 *
 * A handle (ORXJSONObject) is one pointer to a json_value; several handles
 * may point into one tree. Only a handle on a root value (no parent) frees
 * the tree when finalized; values inside a tree belong to the tree. Every
 * value carries ORX_JSON_VALUE_EXTRA bytes of builder state after it
 * (Json_impl.h). Trees are used by one thread at a time; nothing here keeps
 * shared state.
 */
#include "json/Object.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "json/Json_impl.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"

using namespace zeph::json::detail;

// The level is fixed to error. The ## drops the comma before an empty argument list, which
// templates without arguments rely on, such as ORX_LOG_PRECONDITION_FAILURE.
#define ORXJSONLog_error(SUB, METHOD, TMPL, ...)                                                                       \
    ORXLog_msg(ORXJSONLog, ORX_LOG_MODULE_JSON, ORX_LOG_BIT_ERROR, (SUB), nullptr, (METHOD), (TMPL), ##__VA_ARGS__)

extern "C" {
// The letters at the end of each name give the arguments of its format in order, s for %s and d
// for %d, and a call has to pass exactly those: the _sd template takes a string and then an int.
// Each is an array of one, so that its name can be passed where a pointer to the template is
// expected.
const struct ORXLogMessage ORXJSON_LOG_ENTITY_NOT_FOUND_s[1] = {{0x22F0000, "entity with name=%s not found\n"}};
const struct ORXLogMessage ORXJSON_LOG_KIND_NOT_MATCH_ss[1] = {
    {0x22F0001, "!valid kind Json_Object='%s', expected kind=%s\n"}};
const struct ORXLogMessage ORXJSON_LOG_CHILD_NOT_FOUND_s[1] = {{0x22F0002, "child with name=%s not found\n"}};
const struct ORXLogMessage ORXJSON_LOG_CHILD_NOT_FOUND_d[1] = {{0x22F0003, "child with position=%d not found\n"}};
const struct ORXLogMessage ORXJSON_LOG_CHILD_NOT_FOUND_dd[1] = {
    {0x22F0004, "child with position=%d not found, number of children=%d\n"}};
const struct ORXLogMessage ORXJSON_LOG_CHILD_NAME_NOT_FOUND_d[1] = {
    {0x22F0005, "child name in position=%d not found\n"}};
const struct ORXLogMessage ORXJSON_LOG_CHILD_NAME_NOT_FOUND_dd[1] = {
    {0x22F0006, "child name in position=%d not found, number of children=%d\n"}};
const struct ORXLogMessage ORXJSON_LOG_EXCEPTION_REPORT_sd[1] = {{0x22F0007, "!%s - Return code=%d\n"}};
const struct ORXLogMessage ORXJSON_LOG_PARSE_ERROR_s[1] = {{0x22F1008, "!parse '%s'\n"}};
const struct ORXLogMessage ORXJSON_LOG_PARSE_ERROR_ss[1] = {{0x22F1009, "!parse '%s' (reason=%s)\n"}};
}

namespace {

// The kind is the index into names, so their order has to follow the numbers of json_type; a
// number outside 0 to 7 gives "unknown".
const char *kindName(int32_t kind)
{
    static const char *const names[] = {"none", "object", "array", "integer", "double", "string", "boolean", "null"};
    return (kind >= 0 && kind <= 7) ? names[kind] : "unknown";
}

// A handle on json_value_none passes this test; just a null handle or a null value pointer fails
// it.
bool hasValue(const struct ORXJSONObject *self) { return self != nullptr && self->value != nullptr; }

/* The kind check of the value getters and setters: reading a union member of
 * another kind would hand out a string's length as a number, and writing one
 * would corrupt the value. */
bool checkKind(const struct ORXJSONObject *self, json_type expected, json_type alternative, const char *method)
{
    if (!hasValue(self)) {
        ORXJSONLog_error(ORX_JSON_SUBMODULE_MASK_PARSER, method, ORX_LOG_PRECONDITION_FAILURE);
        return false;
    }
    // A caller that accepts a single kind passes it twice. The log entry names only the first one,
    // expected.
    if (self->value->type != expected && self->value->type != alternative) {
        ORXJSONLog_error(ORX_JSON_SUBMODULE_MASK_PARSER, method, ORXJSON_LOG_KIND_NOT_MATCH_ss,
                         kindName(self->value->type), kindName(expected));
        return false;
    }
    return true;
}

bool sameName(const json_object_entry &entry, const char *name)
{
    size_t n = strlen(name);
    // The lengths are compared first, so that memcmp stays within both names and a mere prefix
    // does not match: "ab" with length 2 differs from "abc" with length 3.
    return entry.name != nullptr && entry.name_length == n && memcmp(entry.name, name, n) == 0;
}

void replaceChild(json_value *container, json_value **slot, json_value *value)
{
    json_value *old = *slot;
    if (old != nullptr && !isStaticNone(old)) {
        old->parent = nullptr;
        // The old child goes with its whole subtree, so no handle on it or on a value below it may
        // be used afterwards. A null slot and the shared none value own nothing and are just
        // overwritten.
        freeTree(old);
    }
    *slot = value;
    value->parent = container;
}

locale_t cLocale()
{
    // Made once, on the first call, and kept for the life of the process; the language lets one
    // thread do it while others wait. The result is 0 if newlocale fails, which formatDouble
    // allows for.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return locale;
}

} /* namespace */

namespace zeph::json::detail {

void freeTree(json_value *root) noexcept
{
    if (root == nullptr || isStaticNone(root)) return;
    // The walk ends when it climbs to a null parent, so a link left here would lead it up into a
    // container that is not to be freed.
    root->parent = nullptr;
    json_value *cur = root;
    while (cur != nullptr) {
        // The length doubles as the walk's position: it is lowered before the child is visited, so
        // on the way back up the container goes on with the child before it. For [1,[2]] the order
        // is: the value 2, the inner array, the value 1, the outer array. A container is freed
        // only once its length has reached 0.
        if (cur->type == json_array && cur->u.array.length > 0) {
            json_value *child = cur->u.array.values[--cur->u.array.length];
            if (child != nullptr && !isStaticNone(child)) {
                child->parent = cur;
                cur = child;
            }
            continue;
        }
        if (cur->type == json_object && cur->u.object.length > 0) {
            json_object_entry *entry = &cur->u.object.values[--cur->u.object.length];
            // Each object is judged by its own flag, since one tree can hold parsed and built
            // objects. Parsed names are no blocks of their own and go with the member array below;
            // freeing them one by one would corrupt the heap.
            if (builderState(cur)->isBuilderValue) {
                ORXOsapiHeap_free(entry->name);
            }
            json_value *child = entry->value;
            if (child != nullptr && !isStaticNone(child)) {
                child->parent = cur;
                cur = child;
            }
            continue;
        }
        if (cur->type == json_array) {
            ORXOsapiHeap_free(cur->u.array.values);
        } else if (cur->type == json_object) {
            ORXOsapiHeap_free(cur->u.object.values);
        } else if (cur->type == json_string) {
            ORXOsapiHeap_free(cur->u.string.ptr);
        }
        // The link lies inside the block that the next statement frees, so it has to be read
        // first.
        json_value *parent = cur->parent;
        ORXOsapiHeap_free(cur);
        cur = parent;
    }
}

bool takeOver(json_value *value) noexcept
{
    struct ORXJSONBuilderState *state = builderState(value);
    if (state->isBuilderValue) return true;
    if (value->type == json_object && value->u.object.length > 0) {
        unsigned int n = value->u.object.length;
        // All copies are made before a single entry changes. If memory runs out halfway, the
        // copies so far are freed and the object still has its old names and a clear flag, so it
        // can go on being used or freed as a parsed one.
        char **copies = static_cast<char **>(ORXOsapiHeap_calloc(n, sizeof(char *)));
        if (copies == nullptr) return false;
        for (unsigned int i = 0; i < n; ++i) {
            const json_object_entry &entry = value->u.object.values[i];
            copies[i] = static_cast<char *>(ORXOsapiHeap_malloc((size_t)entry.name_length + 1));
            if (copies[i] == nullptr) {
                for (unsigned int j = 0; j < i; ++j) ORXOsapiHeap_free(copies[j]);
                ORXOsapiHeap_free(copies);
                return false;
            }
            memcpy(copies[i], entry.name, entry.name_length);
            copies[i][entry.name_length] = '\0';
        }
        for (unsigned int i = 0; i < n; ++i) value->u.object.values[i].name = copies[i];
        ORXOsapiHeap_free(copies);
    }
    // Set only after the names are replaced, because freeTree frees the names of a flagged object
    // one by one. Objects nested in this one keep their own flag and their names inside their own
    // member arrays.
    state->isBuilderValue = 1;
    return true;
}

void putEscaped(Sink &sink, const char *text, size_t n) noexcept
{
    static const char hex[] = "0123456789abcdef";
    size_t plainStart = 0;
    for (size_t i = 0; i < n; ++i) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test for
        // c < 0x20 below. As unsigned char it is 195, and bytes from 0x80 up go out unchanged.
        unsigned char c = static_cast<unsigned char>(text[i]);
        const char *escape = nullptr;
        char unicode[7];
        switch (c) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\b': escape = "\\b"; break;
        case '\f': escape = "\\f"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        default:
            if (c < 0x20) {
                /* RFC 8259 admits no raw control character in a string */
                unicode[0] = '\\';
                unicode[1] = 'u';
                unicode[2] = '0';
                unicode[3] = '0';
                unicode[4] = hex[c >> 4];
                unicode[5] = hex[c & 0xF];
                unicode[6] = '\0';
                escape = unicode;
            }
            break;
        }
        if (escape != nullptr) {
            // Plain bytes are collected and written in one piece when an escape or the end comes.
            // For a"b the quote at i = 1 first writes a, then the escape, and plainStart becomes
            // 2; the call after the loop writes b.
            sink.put(text + plainStart, i - plainStart);
            sink.put(escape);
            plainStart = i + 1;
        }
    }
    sink.put(text + plainStart, n - plainStart);
}

int formatDouble(char *buffer, size_t size, double value) noexcept
{
    if (!std::isfinite(value)) {
        return snprintf(buffer, size, "null");
    }
    locale_t c = cLocale();
    // uselocale switches the calling thread only, so other threads keep their locale, and the old
    // one is put back right after the number is formatted. If there is no C locale nothing is
    // switched, previous stays 0 and nothing is restored.
    locale_t previous = (c != (locale_t)0) ? uselocale(c) : (locale_t)0;
    int n = snprintf(buffer, size, "%g", value);
    if (previous != (locale_t)0) uselocale(previous);
    /* should the C locale be unavailable, a decimal comma still becomes a point */
    for (int i = 0; i < n && (size_t)i < size; ++i) {
        if (buffer[i] == ',') buffer[i] = '.';
    }
    return n;
}

} /* namespace zeph::json::detail */

/* ---- Handles ------------------------------------------------------------ */

struct ORXJSONObject *ORXJSONObject_newI(json_value *value) noexcept
{
    struct ORXJSONObject *self = nullptr;
    // On failure the value is not freed and stays with the caller, unlike in the builder's wrap.
    if (!ORXOsapiHeap_allocateStructure(&self, struct ORXJSONObject)) {
        ORXJSONLog_error(ORX_JSON_SUBMODULE_MASK_PARSER, __func__, ORX_LOG_CREATION_FAILURE_s, "JSONObject");
        return nullptr;
    }
    self->value = value;
    return self;
}

struct ORXJSONObject *ORXJSONObject_new(void) noexcept
{
    // The handle starts on the shared none value instead of null, so it reads as kind none. The
    // const_cast is tolerable only because the code that frees or links values tests isStaticNone
    // first; new code that writes through a handle has to do the same or check the kind.
    return ORXJSONObject_newI(const_cast<json_value *>(&json_value_none));
}

// Overwrites the old pointer without freeing anything, so a handle that owns a tree has to be
// finalized first.
int32_t ORXJSONObject_initialize(struct ORXJSONObject *self, json_value *value) noexcept
{
    if (self == nullptr) return 0;
    self->value = value;
    return 1;
}

void ORXJSONObject_finalize(struct ORXJSONObject *self) noexcept
{
    if (!hasValue(self)) return;
    if (self->value->parent == nullptr && !isStaticNone(self->value)) {
        freeTree(self->value);
        // The handle is left on the none value, so a second finalize finds nothing to free. A
        // handle on a child is not changed at all, because its tree is still alive.
        self->value = const_cast<json_value *>(&json_value_none);
    }
}

void ORXJSONObject_delete(struct ORXJSONObject *self) noexcept
{
    if (self == nullptr) return;
    ORXJSONObject_finalize(self);
    ORXOsapiHeap_freeStructure(self);
}

/* ---- Reading ------------------------------------------------------------ */

int32_t ORXJSONObject_getKind(const struct ORXJSONObject *self) noexcept
{
    return hasValue(self) ? (int32_t)self->value->type : ORX_JSON_KIND_NONE;
}

// The pointer leads into the tree: the caller must not free it, and it lasts only as long as the
// value does. A wrong kind gives nullptr without a log entry.
const char *ORXJSONObject_getStringValueEx(const struct ORXJSONObject *self) noexcept
{
    if (!hasValue(self) || self->value->type != json_string) return nullptr;
    return self->value->u.string.ptr;
}

int32_t ORXJSONObject_getStringValue(const struct ORXJSONObject *self, char *buffer, size_t n) noexcept
{
    // This also checks the handle and the kind, so once text is not null the union holds a string
    // and its length may be read below.
    const char *text = ORXJSONObject_getStringValueEx(self);
    if (text == nullptr || buffer == nullptr) {
        ORXJSONLog_error(ORX_JSON_SUBMODULE_MASK_PARSER, __func__, ORX_LOG_ANY_s, "get string value");
        return 0;
    }
    size_t length = self->value->u.string.length;
    if (length > n) length = n;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    return 1;
}

int32_t ORXJSONObject_getIntValue(const struct ORXJSONObject *self, int64_t *out) noexcept
{
    if (out == nullptr || !checkKind(self, json_integer, json_double, __func__)) return 0;
    memcpy(out, &self->value->u.integer, sizeof(*out));
    return 1;
}

int32_t ORXJSONObject_getDoubleValue(const struct ORXJSONObject *self, double *out) noexcept
{
    if (out == nullptr || !checkKind(self, json_double, json_integer, __func__)) return 0;
    memcpy(out, &self->value->u.dbl, sizeof(*out));
    return 1;
}

int32_t ORXJSONObject_getBoolValue(const struct ORXJSONObject *self, int32_t *out) noexcept
{
    if (out == nullptr || !checkKind(self, json_boolean, json_boolean, __func__)) return 0;
    *out = self->value->u.boolean;
    return 1;
}

int32_t ORXJSONObject_getChildCount(const struct ORXJSONObject *self) noexcept
{
    return hasValue(self) ? (int32_t)childCount(self->value) : 0;
}

// On success out refers to a value that the tree still owns. Its old value is cleared first and
// not freed, so a failed call leaves it empty. For the same reason out must not be the handle
// passed as self, which would be emptied before it is read.
int32_t ORXJSONObject_getChildAt(const struct ORXJSONObject *self, struct ORXJSONObject *out, int32_t position) noexcept
{
    if (out == nullptr) return 0;
    out->value = nullptr;
    if (!hasValue(self) || (self->value->type != json_object && self->value->type != json_array)) {
        return 0;
    }
    unsigned int count = childCount(self->value);
    if (position < 0 || (unsigned int)position >= count) {
        ORXJSONLog_error(ORX_JSON_SUBMODULE_MASK_PARSER, __func__, ORXJSON_LOG_CHILD_NOT_FOUND_dd, position,
                         (int)count);
        return 0;
    }
    out->value = childAt(self->value, (unsigned int)position);
    return 1;
}

// The name belongs to the object. A push or merge may move a parsed object's names to new blocks
// through takeOver, so ask again after such a change instead of keeping the pointer.
const char *ORXJSONObject_getChildName(const struct ORXJSONObject *self, int32_t position) noexcept
{
    if (!hasValue(self) || self->value->type != json_object) return nullptr;
    unsigned int count = self->value->u.object.length;
    if (position < 0 || (unsigned int)position >= count) {
        ORXJSONLog_error(ORX_JSON_SUBMODULE_MASK_PARSER, __func__, ORXJSON_LOG_CHILD_NAME_NOT_FOUND_dd, position,
                         (int)count);
        return nullptr;
    }
    return self->value->u.object.values[position].name;
}

// Searches from the front, so the first of several members with the same name wins. With out null
// the call just tells whether the name exists. A missing name is not logged and leaves out as it
// was.
int32_t ORXJSONObject_getChildByName(const struct ORXJSONObject *self, struct ORXJSONObject *out,
                                     const char *name) noexcept
{
    if (!hasValue(self) || self->value->type != json_object || name == nullptr) return 0;
    for (unsigned int i = 0; i < self->value->u.object.length; ++i) {
        if (sameName(self->value->u.object.values[i], name)) {
            if (out != nullptr) out->value = self->value->u.object.values[i].value;
            return 1;
        }
    }
    return 0;
}

/* ---- Changing ----------------------------------------------------------- */

int32_t ORXJSONObject_setIntValue(struct ORXJSONObject *self, int64_t value) noexcept
{
    if (!checkKind(self, json_integer, json_integer, __func__)) return 0;
    self->value->u.integer = value;
    return 1;
}

int32_t ORXJSONObject_setChildAt(struct ORXJSONObject *self, struct ORXJSONObject *element, int32_t position) noexcept
{
    if (!checkKind(self, json_array, json_array, __func__)) return 0;
    json_value *array = self->value;
    if (position < 0 || (unsigned int)position >= array->u.array.length) {
        ORXJSONLog_error(ORX_JSON_SUBMODULE_MASK_PARSER, __func__, ORXJSON_LOG_CHILD_NOT_FOUND_dd, position,
                         (int)array->u.array.length);
        return 0;
    }
    // Setting the value that is already there counts as done. This has to come before canAdopt,
    // which would refuse the value because it has a parent, namely this array.
    if (element == nullptr || element->value == array->u.array.values[position]) {
        return element != nullptr ? 1 : 0;
    }
    if (!canAdopt(array, element->value)) {
        ORXJSONLog_error(ORX_JSON_SUBMODULE_MASK_PARSER, __func__, ORX_LOG_PRECONDITION_FAILURE_s,
                         "the element is no free-standing value");
        return 0;
    }
    replaceChild(array, &array->u.array.values[position], element->value);
    return 1;
}

// Replaces the value of an existing member and never adds one: an unknown name gives 0, and
// objectPush is the call for new members. Only the value pointer changes while the entry keeps its
// name, so a parsed object needs no takeOver here.
int32_t ORXJSONObject_setChildByName(struct ORXJSONObject *self, struct ORXJSONObject *value, const char *name) noexcept
{
    if (!checkKind(self, json_object, json_object, __func__) || value == nullptr) return 0;
    json_value *object = self->value;
    const char *key = (name != nullptr) ? name : "";
    for (unsigned int i = 0; i < object->u.object.length; ++i) {
        json_object_entry *entry = &object->u.object.values[i];
        if (!sameName(*entry, key)) continue;
        if (entry->value == value->value) return 1;
        if (!canAdopt(object, value->value)) {
            ORXJSONLog_error(ORX_JSON_SUBMODULE_MASK_PARSER, __func__, ORX_LOG_PRECONDITION_FAILURE_s,
                             "the value is no free-standing value");
            return 0;
        }
        replaceChild(object, &entry->value, value->value);
        return 1;
    }
    return 0;
}

/* ---- Comparing ---------------------------------------------------------- */

namespace {

struct EqualsFrame {
    const json_value *left;
    const json_value *right;
    unsigned int next; /* next child position to compare */
};

bool scalarEquals(const json_value *a, const json_value *b)
{
    switch (a->type) {
    case json_integer: return a->u.integer == b->u.integer;
    case json_double: return a->u.dbl == b->u.dbl; /* false for NaN */
    case json_string:
        // A string value without text equals nothing. The lengths are compared before the bytes,
        // so memcmp stays inside both texts.
        return a->u.string.ptr != nullptr && b->u.string.ptr != nullptr && a->u.string.length == b->u.string.length &&
               memcmp(a->u.string.ptr, b->u.string.ptr, a->u.string.length) == 0;
    // Compared as truth values, so two different nonzero numbers are both true and equal.
    case json_boolean: return (a->u.boolean != 0) == (b->u.boolean != 0);
    default: return true; /* none and null */
    }
}

} /* namespace */

// Walks both trees in step, with one frame for each pair of open containers, and stops at the
// first difference. An empty handle on either side gives 0, and so does a stack that cannot grow.
int32_t ORXJSONObject_equals(const struct ORXJSONObject *left, const struct ORXJSONObject *right) noexcept
{
    if (!hasValue(left) || !hasValue(right)) return 0;
    Stack<EqualsFrame> stack;
    const json_value *a = left->value;
    const json_value *b = right->value;
    for (;;) {
        if (a == nullptr || b == nullptr || a->type != b->type) return 0;
        if (a->type == json_object || a->type == json_array) {
            /* Children are compared position by position up to the first
             * value's count; the second must have at least as many, so that
             * nothing is read past its children. */
            if (childCount(b) < childCount(a)) return 0;
            if (!stack.push(EqualsFrame{a, b, 0})) return 0;
        } else if (!scalarEquals(a, b)) {
            return 0;
        }
        /* find the next pair to compare */
        a = nullptr;
        while (!stack.empty()) {
            // Valid until the next push, which may move the frames to a bigger block; the inner
            // loop only reads, advances and pops.
            EqualsFrame &frame = stack.top();
            if (frame.next < childCount(frame.left)) {
                a = childAt(frame.left, frame.next);
                b = childAt(frame.right, frame.next);
                ++frame.next;
                break;
            }
            stack.pop();
        }
        if (a == nullptr) return 1;
    }
}

/* ---- Text ----------------------------------------------------------------- */

namespace {

/* The text escaped as the inside of a JSON string, in a plain heap block. */
char *escapedCopy(const char *text)
{
    size_t n = strlen(text);
    // Without a buffer the first pass only counts, and the second writes the same characters into
    // a block of that size. The text a"b has 3 characters, counts 4 once escaped and gets 5 bytes.
    // The caller frees the block.
    Sink counter{nullptr, 0, 0};
    putEscaped(counter, text, n);
    char *copy = static_cast<char *>(ORXOsapiHeap_malloc(counter.length + 1));
    if (copy == nullptr) return nullptr;
    // The sink accepts a piece only if it ends below the capacity, so the byte for the terminator
    // has to be included or the last piece would be cut.
    Sink sink{copy, counter.length + 1, 0};
    putEscaped(sink, text, n);
    copy[counter.length] = '\0';
    return copy;
}

} /* namespace */

int32_t ORXJSONObject_openJsonList(char *buffer, size_t size) noexcept
{
    // Each of these three calls writes at the buffer it is given, so the caller moves the pointer
    // on between them. Open, an element a with value 1, an element b with a null value and comma
    // set, then close, give [{"a":"1"},{"b":null}].
    return ORXOsapiUtility_snprintf(buffer, size, "[");
}

int32_t ORXJSONObject_closeJsonList(char *buffer, size_t size) noexcept
{
    return ORXOsapiUtility_snprintf(buffer, size, "]");
}

int32_t ORXJSONObject_addJsonElementToStr(char *buffer, size_t size, const char *name, const char *value,
                                          int32_t comma) noexcept
{
    if (name == nullptr) name = "";
    /* name and value go out as JSON strings, so they are escaped first */
    char *escapedName = escapedCopy(name);
    char *escapedValue = value != nullptr ? escapedCopy(value) : nullptr;
    int32_t result = -1;
    // A null copy of the value is an error only if there was a value to copy. On failure nothing
    // is written to the buffer and the result stays -1.
    if (escapedName != nullptr && (value == nullptr || escapedValue != nullptr)) {
        // A given value is always written as a string, even if it looks like a number; a missing
        // one becomes the bare word null, so its quotes are left out.
        const char *quote = value != nullptr ? "\"" : "";
        result = ORXOsapiUtility_snprintf(buffer, size, "%s{\"%s\":%s%s%s}", comma ? "," : "", escapedName, quote,
                                          value != nullptr ? escapedValue : "null", quote);
    } else {
        // If the name was copied, it must be the value that failed, and then value is not null, so
        // strlen has a text to measure in either case.
        ORXJSONLog_error(ORX_JSON_SUBMODULE_MASK_PARSER, __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                         (int)strlen(escapedName == nullptr ? name : value));
    }
    ORXOsapiHeap_free(escapedValue);
    ORXOsapiHeap_free(escapedName);
    return result;
}
