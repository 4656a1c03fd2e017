/* Building JSON trees and writing them as text.
 *
 * Built values are zero-filled heap blocks holding a json_value and the
 * builder state (Json_impl.h); strings, member names and member/element
 * arrays are plain heap blocks. A container keeps `reservedLength` spare
 * entries so that pushes into a container made with room need no
 * reallocation. Pushed and merged values belong to their container's tree;
 * the caller frees only their handles. One thread at a time per tree.
 */
#include "json/Builder.h"

#include <limits.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include "json/Json_impl.h"
#include "osapi/memory/Heap.h"

using namespace zeph::json::detail;

namespace {

void logBuilder(const char *method, const struct ORXLogMessage *tmpl, const char *what)
{
    ORXLog_paramMsg(ORXJSONLog, ORX_LOG_MODULE_JSON, ORX_LOG_BIT_ERROR, ORX_JSON_SUBMODULE_MASK_BUILDER, nullptr,
                    method, tmpl, "%s", what);
}

// Zero-filling makes the block a valid empty value: no parent, so it is a root, a child count of
// 0, null array and string pointers and no reserve. Callers set just what differs from that.
json_value *newValue(json_type type)
{
    json_value *value = static_cast<json_value *>(ORXOsapiHeap_calloc(1, sizeof(json_value) + ORX_JSON_VALUE_EXTRA));
    if (value == nullptr) return nullptr;
    value->type = type;
    builderState(value)->isBuilderValue = 1;
    return value;
}

// Takes the value over: the caller gets either a handle that owns it or nullptr, with the value
// already freed. A null value means that the caller's own creation step failed, so the
// constructors signal an error simply by passing nullptr.
struct ORXJSONObject *wrap(json_value *value, const char *method, const char *valueWhat, const char *handleWhat)
{
    if (value == nullptr) {
        logBuilder(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, valueWhat);
        return nullptr;
    }
    struct ORXJSONObject *handle = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&handle, struct ORXJSONObject)) {
        logBuilder(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, handleWhat);
        freeTree(value);
        return nullptr;
    }
    handle->value = value;
    return handle;
}

// Divides instead of multiplying, so that the test itself cannot wrap. With size 8 and a 64-bit
// size_t the largest accepted count is SIZE_MAX / 8, that is 2^61 - 1. Size 0 is let through
// first, as dividing by it is undefined.
bool multiplyFits(size_t count, size_t size) { return size == 0 || count <= SIZE_MAX / size; }

/* Grows a member or element array to `entries` entries. */
bool growArray(void **array, size_t entries, size_t entrySize)
{
    if (!multiplyFits(entries, entrySize)) return false;
    // The result goes to a local first: on failure *array still holds the old block and the
    // container stays as it was.
    void *bigger = ORXOsapiHeap_realloc(*array, entries * entrySize);
    if (bigger == nullptr) return false;
    *array = bigger;
    return true;
}

/* Room for one more entry: a reserved slot, or one entry more. */
bool makeRoomForOne(json_value *container)
{
    struct ORXJSONBuilderState *state = builderState(container);
    unsigned int count = childCount(container);
    if (count == UINT_MAX) return false;
    // Taking a reserved slot only lowers the counter; the caller must then fill the entry at index
    // length, or the slot is lost. An array made with room for 2 goes from 2 to 1 to 0 over two
    // pushes, and the third push reallocates.
    if (state->reservedLength > 0) {
        --state->reservedLength;
        return true;
    }
    if (container->type == json_array) {
        return growArray(reinterpret_cast<void **>(&container->u.array.values), (size_t)count + 1,
                         sizeof(json_value *));
    }
    return growArray(reinterpret_cast<void **>(&container->u.object.values), (size_t)count + 1,
                     sizeof(json_object_entry));
}

} /* namespace */

/* ---- Creating ----------------------------------------------------------- */

struct ORXJSONObject *ORXJSONObject_arrayNew(size_t reservedLength) noexcept
{
    json_value *value = newValue(json_array);
    if (value != nullptr && reservedLength > 0) {
        // The limit keeps the reserve within what the unsigned int length can count, and
        // multiplyFits keeps the byte size from wrapping. The length itself stays 0: reserved
        // entries are not children, and no walk looks at them.
        if (reservedLength >= UINT_MAX || !multiplyFits(reservedLength, sizeof(json_value *)) ||
            (value->u.array.values =
                 static_cast<json_value **>(ORXOsapiHeap_calloc(reservedLength, sizeof(json_value *)))) == nullptr) {
            ORXOsapiHeap_free(value);
            value = nullptr;
        } else {
            builderState(value)->reservedLength = reservedLength;
        }
    }
    return wrap(value, __func__, "New JSON array value", "New ORXJSONObject for array value");
}

struct ORXJSONObject *ORXJSONObject_objectNew(size_t reservedLength) noexcept
{
    json_value *value = newValue(json_object);
    if (value != nullptr && reservedLength > 0) {
        if (reservedLength >= UINT_MAX || !multiplyFits(reservedLength, sizeof(json_object_entry)) ||
            (value->u.object.values = static_cast<json_object_entry *>(
                 ORXOsapiHeap_calloc(reservedLength, sizeof(json_object_entry)))) == nullptr) {
            ORXOsapiHeap_free(value);
            value = nullptr;
        } else {
            builderState(value)->reservedLength = reservedLength;
        }
    }
    return wrap(value, __func__, "New JSON object value", "New ORXJSONObject for object value");
}

struct ORXJSONObject *ORXJSONObject_stringNew(const char *text) noexcept
{
    // A null text leaves value null, which wrap reports as a failed creation; it does not become a
    // JSON null.
    json_value *value = nullptr;
    if (text != nullptr) {
        size_t length = strlen(text);
        value = newValue(json_string);
        if (value != nullptr) {
            char *copy = (length < UINT_MAX) ? static_cast<char *>(ORXOsapiHeap_malloc(length + 1)) : nullptr;
            if (copy == nullptr) {
                ORXOsapiHeap_free(value);
                value = nullptr;
            } else {
                // The terminator is copied too, so that the stored pointer can be used as a C
                // string, but the length leaves it out: "abc" takes 4 bytes and has length 3.
                memcpy(copy, text, length + 1);
                value->u.string.ptr = copy;
                value->u.string.length = (unsigned int)length;
            }
        }
    }
    return wrap(value, __func__, "New JSON string value", "New ORXJSONObject for string value");
}

struct ORXJSONObject *ORXJSONObject_integerNew(int64_t integer) noexcept
{
    json_value *value = newValue(json_integer);
    if (value != nullptr) value->u.integer = integer;
    return wrap(value, __func__, "New JSON integer value", "New ORXJSONObject for integer value");
}

struct ORXJSONObject *ORXJSONObject_doubleNew(double number) noexcept
{
    json_value *value = newValue(json_double);
    if (value != nullptr) value->u.dbl = number;
    return wrap(value, __func__, "New JSON double value", "New ORXJSONObject for double value");
}

struct ORXJSONObject *ORXJSONObject_booleanNew(int32_t boolean) noexcept
{
    json_value *value = newValue(json_boolean);
    if (value != nullptr) value->u.boolean = boolean ? 1 : 0;
    return wrap(value, __func__, "New JSON boolean value", "New ORXJSONObject for boolean value");
}

struct ORXJSONObject *ORXJSONObject_nullNew(void) noexcept
{
    return wrap(newValue(json_null), __func__, "New JSON null value", "New ORXJSONObject for null value");
}

/* ---- Pushing and merging ------------------------------------------------- */

int32_t ORXJSONObject_arrayPush(struct ORXJSONObject *array, struct ORXJSONObject *value) noexcept
{
    // canAdopt refuses a value that already has a parent, since two containers would then free it,
    // and one that is the container itself or an ancestor of it, since that would close a ring in
    // the tree.
    if (array == nullptr || value == nullptr || array->value == nullptr || array->value->type != json_array ||
        !canAdopt(array->value, value->value)) {
        return 0;
    }
    json_value *container = array->value;
    // makeRoomForOne comes last because it uses up a reserved slot: were a failing takeOver to
    // follow it, that slot would be lost.
    if (!takeOver(container) || !takeOver(value->value) || !makeRoomForOne(container)) return 0;
    container->u.array.values[container->u.array.length++] = value->value;
    // From here on the parent link makes the pushed value's handle a mere reference: deleting that
    // handle leaves the value to the container.
    value->value->parent = container;
    return 1;
}

int32_t ORXJSONObject_objectPush(struct ORXJSONObject *object, struct ORXJSONObject *value, const char *name) noexcept
{
    if (object == nullptr || value == nullptr || name == nullptr || object->value == nullptr ||
        object->value->type != json_object || !canAdopt(object->value, value->value)) {
        return 0;
    }
    size_t nameLength = strlen(name);
    if (nameLength >= UINT_MAX) return 0;
    char *nameCopy = static_cast<char *>(ORXOsapiHeap_malloc(nameLength + 1));
    if (nameCopy == nullptr) return 0;
    memcpy(nameCopy, name, nameLength + 1);
    json_value *container = object->value;
    // takeOver must come before the growth. The names of a parsed object lie in the same block as
    // its entries, and the reallocation in makeRoomForOne could move them or cut them off while
    // the entries still point there.
    if (!takeOver(container) || !takeOver(value->value) || !makeRoomForOne(container)) {
        ORXOsapiHeap_free(nameCopy);
        return 0;
    }
    // Members are appended without a search for the name. After a second push of "a" both members
    // stay and both are written, while getChildByName finds the first.
    json_object_entry *entry = &container->u.object.values[container->u.object.length++];
    entry->name = nameCopy;
    entry->name_length = (unsigned int)nameLength;
    entry->value = value->value;
    value->value->parent = container;
    return 1;
}

struct ORXJSONObject *ORXJSONObject_objectMerge(struct ORXJSONObject *a, struct ORXJSONObject *b) noexcept
{
    // takeOver stands at the end of the chain because it may change the values, and only two
    // different objects may get that far. B must be a root: its value block is freed below, and a
    // container around it would keep a pointer to it.
    if (a == nullptr || b == nullptr || a->value == nullptr || b->value == nullptr || a->value == b->value ||
        a->value->type != json_object || b->value->type != json_object || b->value->parent != nullptr ||
        !takeOver(a->value) || !takeOver(b->value)) {
        logBuilder(__func__, ORX_LOG_FAILURE_TEMPLATE, "Merge JSON objects");
        return nullptr;
    }
    json_value *target = a->value;
    json_value *source = b->value;
    struct ORXJSONBuilderState *state = builderState(target);
    size_t count = target->u.object.length;
    size_t moved = source->u.object.length;
    if (moved > UINT_MAX - count) {
        logBuilder(__func__, ORX_LOG_FAILURE_TEMPLATE, "Merge JSON objects");
        return nullptr;
    }
    // If the reserve covers the moved members, no memory is needed: with 2 members, a reserve of 4
    // and 3 moved, the reserve drops to 1. Otherwise the array grows by the moved members and the
    // reserve is kept: with a reserve of 1 it gets 2 + 1 + 3 = 6 entries, 5 of them in use.
    if (moved <= state->reservedLength) {
        state->reservedLength -= moved;
    } else if (state->reservedLength > SIZE_MAX - count - moved ||
               !growArray(reinterpret_cast<void **>(&target->u.object.values), count + state->reservedLength + moved,
                          sizeof(json_object_entry))) {
        logBuilder(__func__, ORX_LOG_FAILURE_TEMPLATE, "Merge JSON objects");
        return nullptr;
    }
    for (size_t i = 0; i < moved; ++i) {
        target->u.object.values[count + i] = source->u.object.values[i];
        if (target->u.object.values[count + i].value != nullptr &&
            !isStaticNone(target->u.object.values[count + i].value)) {
            // Without this a moved child would still name the source as its parent, and that block
            // is freed below. The none value is shared by all trees, so it must not be written to.
            target->u.object.values[count + i].value->parent = target;
        }
    }
    target->u.object.length = (unsigned int)(count + moved);
    /* the names moved with the members: only B's array, value and handle go */
    ORXOsapiHeap_free(source->u.object.values);
    // freeTree would be wrong here: the source still counts its members and would take the moved
    // children along.
    ORXOsapiHeap_free(source);
    ORXOsapiHeap_freeStructure(b);
    return a;
}

void ORXJSONObject_builderDelete(struct ORXJSONObject *self) noexcept
{
    if (self == nullptr) return;
    if (self->value != nullptr && self->value->parent == nullptr && !isStaticNone(self->value)) {
        freeTree(self->value);
    }
    ORXOsapiHeap_freeStructure(self);
}

/* ---- Serialization -------------------------------------------------------- */

namespace {

struct Layout {
    bool bracketBlank;
    bool commaBlank;
    bool colonBlank;
    bool lineBreaks;
    size_t indentSize;
    bool measuring; /* count doubles and line breaks with their slack */
};

struct WalkFrame {
    const json_value *container;
    unsigned int next;
};

void lineBreak(Sink &sink, const Layout &layout, size_t level)
{
    if (!layout.lineBreaks) return;
    sink.putChar('\n');
    sink.blanks(level * layout.indentSize);
    // The count takes one indent more per line break than is written; this is part of the slack
    // that makes the measured size an upper bound.
    if (layout.measuring) sink.length += layout.indentSize;
}

void writeScalar(Sink &sink, const Layout &layout, const json_value *value)
{
    char number[64];
    switch (value->type) {
    case json_integer: {
        int n = snprintf(number, sizeof(number), "%lld", (long long)value->u.integer);
        sink.put(number, (size_t)n);
        break;
    }
    case json_double: {
        int n = formatDouble(number, sizeof(number), value->u.dbl);
        if (n < 0 || (size_t)n >= sizeof(number)) n = 0;
        if (layout.measuring) {
            // Two characters are added for a possible ".0", written or not: 3 is counted as 3
            // characters and written as 3.0, while 1.5 is counted as 5 and written with 3.
            sink.length += (size_t)n + 2;
        } else {
            sink.put(number, (size_t)n);
            // A whole number gets ".0" so that it reads as a double and not as an integer: 5
            // becomes 5.0, while 1e+20 already shows it by its exponent. A non-finite value
            // arrives as null, which has neither a point nor an e and must stay as it is.
            if (strcmp(number, "null") != 0 && strchr(number, '.') == nullptr && strchr(number, 'e') == nullptr) {
                sink.put(".0", 2);
            }
        }
        break;
    }
    case json_string:
        sink.putChar('"');
        if (value->u.string.ptr != nullptr) {
            putEscaped(sink, value->u.string.ptr, value->u.string.length);
        }
        sink.putChar('"');
        break;
    case json_boolean: sink.put(value->u.boolean ? "true" : "false"); break;
    case json_null: sink.put("null"); break;
    case json_object: sink.put("{}"); break;
    case json_array: sink.put("[]"); break;
    default: break; /* no value: nothing */
    }
}

void writeMemberName(Sink &sink, const Layout &layout, const json_value *container, unsigned int i)
{
    if (container->type != json_object) return;
    const json_object_entry &entry = container->u.object.values[i];
    sink.putChar('"');
    if (entry.name != nullptr) putEscaped(sink, entry.name, entry.name_length);
    sink.putChar('"');
    sink.putChar(':');
    if (layout.colonBlank) sink.putChar(' ');
}

/* Writes (or counts) the text of a tree; false when the walk's stack could
 * not grow. */
bool walk(Sink &sink, const Layout &layout, const json_value *root)
{
    Stack<WalkFrame> stack;
    const json_value *value = root;
    while (value != nullptr) {
        if (childCount(value) > 0) {
            sink.putChar(value->type == json_object ? '{' : '[');
            if (layout.bracketBlank) sink.putChar(' ');
            if (!stack.push(WalkFrame{value, 0})) return false;
            // The frame is already pushed, so stack.count is the level of the children and the
            // first child is indented one step deeper than its container.
            lineBreak(sink, layout, stack.count);
        } else if (value != nullptr) {
            writeScalar(sink, layout, value);
        }
        /* choose the next value: the next child of the innermost container
         * that has one, closing the finished containers */
        value = nullptr;
        while (!stack.empty()) {
            WalkFrame &frame = stack.top();
            if (frame.next > 0 && frame.next < childCount(frame.container)) {
                sink.putChar(',');
                if (layout.commaBlank) sink.putChar(' ');
                lineBreak(sink, layout, stack.count);
            }
            if (frame.next < childCount(frame.container)) {
                writeMemberName(sink, layout, frame.container, frame.next);
                value = childAt(frame.container, frame.next);
                ++frame.next;
                // A null child slot cannot be passed on, since null ends the outer loop and the
                // rest of the tree would be missing. The none value takes its place and writes
                // nothing.
                if (value == nullptr) value = &json_value_none;
                break;
            }
            // Taken before the pop, which gives the frame up. After the pop stack.count is the
            // outer level, so in multi-line mode the closing bracket lines up with the line that
            // opened the container. In single-line mode an array of 1 and 2 ends up as [ 1, 2 ].
            char close = frame.container->type == json_object ? '}' : ']';
            stack.pop();
            lineBreak(sink, layout, stack.count);
            if (layout.bracketBlank) sink.putChar(' ');
            sink.putChar(close);
        }
    }
    return true;
}

Layout layoutOf(const struct ORXJSONSerializeOptions *options, bool measuring)
{
    int32_t mode = options != nullptr ? options->mode : ORX_JSON_SERIALIZE_MODE_SINGLE_LINE;
    int32_t indent = options != nullptr ? options->indentSize : 3;
    // A negative indent would become a huge number of blanks in the cast to size_t below.
    if (indent < 0) indent = 0;
    Layout layout{};
    layout.bracketBlank = (mode == ORX_JSON_SERIALIZE_MODE_SINGLE_LINE);
    layout.commaBlank = (mode == ORX_JSON_SERIALIZE_MODE_SINGLE_LINE);
    layout.colonBlank = (mode != ORX_JSON_SERIALIZE_MODE_PACKED);
    layout.lineBreaks = (mode == ORX_JSON_SERIALIZE_MODE_MULTI_LINE);
    layout.indentSize = (size_t)indent;
    layout.measuring = measuring;
    return layout;
}

const struct ORXJSONSerializeOptions DEFAULT_OPTIONS = {ORX_JSON_SERIALIZE_MODE_SINGLE_LINE, 3};

} /* namespace */

size_t ORXJSONObject_measureWithOptions(const struct ORXJSONObject *self,
                                        const struct ORXJSONSerializeOptions *options) noexcept
{
    // An empty text still needs its terminator, hence 1. The result 0 is left for a failed walk,
    // so a caller can tell the two apart before allocating.
    if (self == nullptr || self->value == nullptr) return 1;
    Sink sink{nullptr, 0, 0};
    if (!walk(sink, layoutOf(options, true), self->value)) {
        logBuilder(__func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "JSON walk stack");
        return 0;
    }
    return sink.length + 1;
}

size_t ORXJSONObject_measure(const struct ORXJSONObject *self) noexcept
{
    return ORXJSONObject_measureWithOptions(self, &DEFAULT_OPTIONS);
}

int32_t ORXJSONObject_serializeWithOptions(const struct ORXJSONObject *self, char *buffer, void *unused,
                                           const struct ORXJSONSerializeOptions *options) noexcept
{
    (void)unused;
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (self == nullptr || self->value == nullptr) return 1;
    /* the caller provides the measured size, an upper bound of the text */
    Sink sink{buffer, SIZE_MAX, 0};
    if (!walk(sink, layoutOf(options, false), self->value)) {
        buffer[sink.length] = '\0';
        logBuilder(__func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "JSON walk stack");
        return 0;
    }
    buffer[sink.length] = '\0';
    return 1;
}

int32_t ORXJSONObject_serialize(const struct ORXJSONObject *self, char *buffer) noexcept
{
    return ORXJSONObject_serializeWithOptions(self, buffer, nullptr, &DEFAULT_OPTIONS);
}
