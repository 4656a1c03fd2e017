/* Parsing JSON text with json-parser into trees whose memory comes from the
 * heap, each value followed by the builder's extra bytes.
 *
 * ORXJSONParser is json-parser's own settings record; it holds no state of a
 * parse, so one record may serve any number of parses on one thread.
 */
#include <math.h>
#include <string.h>

#include "json/Json_impl.h"
#include "json/Object.h"
#include "osapi/memory/Heap.h"

static_assert(sizeof(json_settings) == 48, "json-parser settings on LP64");

void *ORXJSONParser_allocateMemory(size_t size, int zero, void *userData) noexcept
{
    (void)userData;
    /* json-parser takes a null block for exhaustion, so never ask for 0 bytes */
    if (size == 0) size = 1;
    return zero ? ORXOsapiHeap_calloc(1, size) : ORXOsapiHeap_malloc(size);
}

void ORXJSONParser_freeMemory(void *block, void *userData) noexcept
{
    (void)userData;
    ORXOsapiHeap_free(block);
}

int32_t ORXJSONParser_initialize(ORXJSONParser *self) noexcept
{
    if (self == nullptr) return 0;
    memset(self, 0, sizeof(*self));
    self->max_memory = 0;
    self->settings = 0; /* no comments */
    self->mem_alloc = ORXJSONParser_allocateMemory;
    self->mem_free = ORXJSONParser_freeMemory;
    self->user_data = nullptr;
    self->value_extra = ORX_JSON_VALUE_EXTRA;
    return 1;
}

void ORXJSONParser_finalize(ORXJSONParser *self) noexcept { (void)self; }

ORXJSONParser *ORXJSONParser_new(void) noexcept
{
    ORXJSONParser *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, ORXJSONParser)) {
        ORXLog_msg(ORXJSONLog, ORX_LOG_MODULE_JSON, ORX_LOG_BIT_ERROR, ORX_JSON_SUBMODULE_MASK_PARSER, nullptr,
                   __func__, ORX_LOG_CREATION_FAILURE_s, "JSONParser");
        return nullptr;
    }
    ORXJSONParser_initialize(self);
    return self;
}

void ORXJSONParser_delete(ORXJSONParser *self) noexcept
{
    if (self == nullptr) return;
    ORXJSONParser_finalize(self);
    ORXOsapiHeap_freeStructure(self);
}

namespace {

/* 0: every number of the tree is finite; 1: one is not; -1: no memory for
 * the walk. json-parser turns numbers beyond the double range ("1e999",
 * "0e400") into infinities or NaN, which JSON cannot write back. */
int findNonFinite(const json_value *root) noexcept
{
    zeph::json::detail::Stack<const json_value *> pending;
    if (!pending.push(root)) return -1;
    while (!pending.empty()) {
        const json_value *value = pending.top();
        pending.pop();
        if (value->type == json_double && !isfinite(value->u.dbl)) return 1;
        const unsigned int n = zeph::json::detail::childCount(value);
        for (unsigned int i = 0; i < n; ++i) {
            if (!pending.push(zeph::json::detail::childAt(value, i))) return -1;
        }
    }
    return 0;
}

} /* namespace */

int32_t ORXJSONParser_parse_w_params(ORXJSONParser *self, json_value **out, const char *text, size_t length) noexcept
{
    if (self == nullptr || out == nullptr || text == nullptr) {
        ORXLog_msg(ORXJSONLog, ORX_LOG_MODULE_JSON, ORX_LOG_BIT_ERROR, ORX_JSON_SUBMODULE_MASK_PARSER, nullptr,
                   __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    /* The builder keeps its state behind every value: a record that lost
     * its extra bytes would let it write past the values. */
    if (self->value_extra < ORX_JSON_VALUE_EXTRA) {
        self->value_extra = ORX_JSON_VALUE_EXTRA;
    }
    char error[json_error_max];
    memset(error, 0, sizeof(error));
    json_value *value = json_parse_ex(self, text, length, error);
    if (value == nullptr) {
        ORXLog_msg(ORXJSONLog, ORX_LOG_MODULE_JSON, ORX_LOG_BIT_ERROR, ORX_JSON_SUBMODULE_MASK_PARSER, nullptr,
                   __func__, ORXJSON_LOG_PARSE_ERROR_ss, "json", error);
        return 0;
    }
    const int nonFinite = findNonFinite(value);
    if (nonFinite != 0) {
        ORXLog_msg(ORXJSONLog, ORX_LOG_MODULE_JSON, ORX_LOG_BIT_ERROR, ORX_JSON_SUBMODULE_MASK_PARSER, nullptr,
                   __func__, ORXJSON_LOG_PARSE_ERROR_ss, "json",
                   nonFinite > 0 ? "number out of the double range" : "out of memory");
        zeph::json::detail::freeTree(value);
        return 0;
    }
    *out = value;
    return 1;
}

struct ORXJSONObject *ORXJSONParser_parse(ORXJSONParser *self, const char *text, size_t length) noexcept
{
    json_value *value = nullptr;
    if (!ORXJSONParser_parse_w_params(self, &value, text, length)) return nullptr;
    struct ORXJSONObject *handle = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&handle, struct ORXJSONObject)) {
        ORXLog_msg(ORXJSONLog, ORX_LOG_MODULE_JSON, ORX_LOG_BIT_ERROR, ORX_JSON_SUBMODULE_MASK_PARSER, nullptr,
                   __func__, ORX_LOG_CREATION_FAILURE_s, "root");
        zeph::json::detail::freeTree(value);
        return nullptr;
    }
    handle->value = value;
    return handle;
}

struct ORXJSONObject *ORXJSONParser_parse_ex(const char *text, size_t length) noexcept
{
    ORXJSONParser settings;
    ORXJSONParser_initialize(&settings);
    return ORXJSONParser_parse(&settings, text, length);
}
