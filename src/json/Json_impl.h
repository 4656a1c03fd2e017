/* What the JSON files share: the builder state behind every value, the tree
 * release that both handles and the builder use, the text sink with JSON
 * string escaping and a small growable stack for the non-recursive walks
 * (JSON text nests as deeply as its author likes, so no walk recurses). */
#ifndef json_Json_impl_h
#define json_Json_impl_h

#include <string.h>

#include "json/Builder.h"
#include "json/Object.h"
#include "osapi/memory/Heap.h"

namespace zeph::json::detail {

static_assert(sizeof(struct ORXJSONBuilderState) == ORX_JSON_VALUE_EXTRA,
              "builder state fills the extra bytes of a value");
static_assert(sizeof(json_value) % alignof(struct ORXJSONBuilderState) == 0,
              "builder state is aligned after the value");

inline struct ORXJSONBuilderState *builderState(json_value *value)
{
    return reinterpret_cast<struct ORXJSONBuilderState *>(reinterpret_cast<char *>(value) + sizeof(json_value));
}

inline bool isStaticNone(const json_value *value) { return value == &json_value_none; }

/* Frees a tree from its root (whose parent link is cleared first): names of
 * objects the builder owns, member and element arrays, strings, values. The
 * walk goes down through the last child of each container and back up
 * through the parent links, which it sets on the way down, so it needs no
 * stack and no correct parent links from the caller. */
void freeTree(json_value *root) noexcept;

/* Makes an object's member names blocks of its own (parsed objects keep them
 * inside their member array) and marks the value as the builder's. */
bool takeOver(json_value *value) noexcept;

/* Appends bytes to a caller's buffer, counting what does not fit. */
struct Sink {
    char *buffer;    /* NULL: only count */
    size_t capacity; /* bytes the buffer holds, terminator included */
    size_t length;   /* characters produced */

    void put(const char *text, size_t n) noexcept
    {
        if (buffer != nullptr && length + n < capacity) {
            memcpy(buffer + length, text, n);
        } else if (buffer != nullptr && length < capacity) {
            /* keep a cut copy, as snprintf would */
            size_t room = capacity - 1 - length;
            memcpy(buffer + length, text, room);
            buffer[capacity - 1] = '\0';
            buffer = nullptr;
        } else {
            buffer = nullptr;
        }
        length += n;
    }
    void put(const char *text) noexcept { put(text, strlen(text)); }
    void putChar(char c) noexcept { put(&c, 1); }
    void blanks(size_t n) noexcept
    {
        for (size_t i = 0; i < n; ++i) putChar(' ');
    }
};

/* Writes bytes as the inside of a JSON string (RFC 8259 escapes). */
void putEscaped(Sink &sink, const char *text, size_t n) noexcept;

/* "%g" in the C locale whatever the process locale; non-finite values, which
 * JSON cannot hold, give "null". Returns the length. */
int formatDouble(char *buffer, size_t size, double value) noexcept;

/* A stack of walk frames: a few inline, then heap blocks. */
template <typename Frame>
struct Stack {
    Frame inlineFrames[32];
    Frame *frames = inlineFrames;
    size_t count = 0;
    size_t capacity = 32;

    Stack() noexcept {}
    Stack(const Stack &) = delete;
    Stack &operator=(const Stack &) = delete;
    ~Stack()
    {
        if (frames != inlineFrames) ORXOsapiHeap_free(frames);
    }
    bool push(const Frame &frame) noexcept
    {
        if (count == capacity) {
            if (capacity > (SIZE_MAX / 2) / sizeof(Frame)) return false;
            Frame *bigger = static_cast<Frame *>(ORXOsapiHeap_malloc(capacity * 2 * sizeof(Frame)));
            if (bigger == nullptr) return false;
            memcpy(static_cast<void *>(bigger), frames, count * sizeof(Frame));
            if (frames != inlineFrames) ORXOsapiHeap_free(frames);
            frames = bigger;
            capacity *= 2;
        }
        frames[count++] = frame;
        return true;
    }
    Frame &top() noexcept { return frames[count - 1]; }
    void pop() noexcept { --count; }
    bool empty() const noexcept { return count == 0; }
};

inline unsigned int childCount(const json_value *value)
{
    if (value->type == json_object) return value->u.object.length;
    if (value->type == json_array) return value->u.array.length;
    return 0;
}

inline json_value *childAt(const json_value *value, unsigned int i)
{
    return value->type == json_object ? value->u.object.values[i].value : value->u.array.values[i];
}

/* The value may join the container: free-standing (no parent, not the
 * shared none value) and neither the container nor one of its ancestors. */
inline bool canAdopt(const json_value *container, const json_value *value)
{
    if (value == nullptr || isStaticNone(value) || value->parent != nullptr) return false;
    for (const json_value *v = container; v != nullptr; v = v->parent) {
        if (v == value) return false;
    }
    return true;
}

} /* namespace zeph::json::detail */

#endif /* json_Json_impl_h */
