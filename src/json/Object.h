/* JSON values and their handles.
 *
 * JSON text is parsed by json-parser into a tree of its json_value records;
 * every value the caller handles is reached through an ORXJSONObject handle
 * (one pointer). Every value is allocated with ORX_JSON_VALUE_EXTRA bytes
 * after it, where the builder (json/Builder.h) keeps its state, so parsed
 * trees can be extended with built values. All memory comes from the heap.
 */
#ifndef json_Object_h
#define json_Object_h

#include <stddef.h>
#include <stdint.h>

#include <json-parser/json.h>

#include "json/JsonLog.h"
#include "log/common/Log.h"
#include "log/Export.h"

/* Kinds: json-parser's numbering, unchanged. */
#define ORX_JSON_KIND_NONE 0
#define ORX_JSON_KIND_OBJECT 1
#define ORX_JSON_KIND_ARRAY 2
#define ORX_JSON_KIND_INTEGER 3
#define ORX_JSON_KIND_DOUBLE 4
#define ORX_JSON_KIND_STRING 5
#define ORX_JSON_KIND_BOOLEAN 6
#define ORX_JSON_KIND_NULL 7

/* Bytes of builder state after every value. */
#define ORX_JSON_VALUE_EXTRA 24

ORX_EXTERN_C_BEGIN

/* The handle of a JSON value. */
struct ORXJSONObject {
    json_value *value;
};

/* json-parser's settings record (48 bytes on LP64: its max_memory is an
 * unsigned long). */
typedef json_settings ORXJSONParser;

extern ORXDllVariable const struct ORXLogMessage ORXJSON_LOG_ENTITY_NOT_FOUND_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXJSON_LOG_KIND_NOT_MATCH_ss[1];
extern ORXDllVariable const struct ORXLogMessage ORXJSON_LOG_CHILD_NOT_FOUND_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXJSON_LOG_CHILD_NOT_FOUND_d[1];
extern ORXDllVariable const struct ORXLogMessage ORXJSON_LOG_CHILD_NOT_FOUND_dd[1];
extern ORXDllVariable const struct ORXLogMessage ORXJSON_LOG_CHILD_NAME_NOT_FOUND_d[1];
extern ORXDllVariable const struct ORXLogMessage ORXJSON_LOG_CHILD_NAME_NOT_FOUND_dd[1];
extern ORXDllVariable const struct ORXLogMessage ORXJSON_LOG_EXCEPTION_REPORT_sd[1];
extern ORXDllVariable const struct ORXLogMessage ORXJSON_LOG_PARSE_ERROR_s[1];
extern ORXDllVariable const struct ORXLogMessage ORXJSON_LOG_PARSE_ERROR_ss[1];

/* ---- Handles ------------------------------------------------------------ */

/* A handle of the static no-value, or NULL. */
ORXDllExport struct ORXJSONObject *ORXJSONObject_new(void) ORX_NOEXCEPT;
ORXDllExport struct ORXJSONObject *ORXJSONObject_newI(json_value *value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_initialize(struct ORXJSONObject *self, json_value *value) ORX_NOEXCEPT;
/* Frees the value's tree when the value is a root (no parent). */
ORXDllExport void ORXJSONObject_finalize(struct ORXJSONObject *self) ORX_NOEXCEPT;
ORXDllExport void ORXJSONObject_delete(struct ORXJSONObject *self) ORX_NOEXCEPT;

/* ---- Reading ------------------------------------------------------------ */

ORXDllExport int32_t ORXJSONObject_getKind(const struct ORXJSONObject *self) ORX_NOEXCEPT;
/* The characters of a string value (not copied); NULL for other kinds. */
ORXDllExport const char *ORXJSONObject_getStringValueEx(const struct ORXJSONObject *self) ORX_NOEXCEPT;
/* Copies at most n characters and a NUL into a buffer of n + 1 bytes. */
ORXDllExport int32_t ORXJSONObject_getStringValue(const struct ORXJSONObject *self, char *buffer,
                                                  size_t n) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_getIntValue(const struct ORXJSONObject *self, int64_t *out) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_getDoubleValue(const struct ORXJSONObject *self, double *out) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_getBoolValue(const struct ORXJSONObject *self, int32_t *out) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_getChildCount(const struct ORXJSONObject *self) ORX_NOEXCEPT;
/* 1 with the child at the position of an object or array; 0 for other kinds
 * and for positions outside the children. */
ORXDllExport int32_t ORXJSONObject_getChildAt(const struct ORXJSONObject *self, struct ORXJSONObject *out,
                                              int32_t position) ORX_NOEXCEPT;
ORXDllExport const char *ORXJSONObject_getChildName(const struct ORXJSONObject *self, int32_t position) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_getChildByName(const struct ORXJSONObject *self, struct ORXJSONObject *out,
                                                  const char *name) ORX_NOEXCEPT;

/* ---- Changing ----------------------------------------------------------- */

ORXDllExport int32_t ORXJSONObject_setIntValue(struct ORXJSONObject *self, int64_t value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_setChildAt(struct ORXJSONObject *self, struct ORXJSONObject *element,
                                              int32_t position) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_setChildByName(struct ORXJSONObject *self, struct ORXJSONObject *value,
                                                  const char *name) ORX_NOEXCEPT;

/* ---- Comparing ---------------------------------------------------------- */

ORXDllExport int32_t ORXJSONObject_equals(const struct ORXJSONObject *left,
                                          const struct ORXJSONObject *right) ORX_NOEXCEPT;

/* ---- Parsing ------------------------------------------------------------
 * A text holding a number beyond the double range ("1e999", "0e400") is
 * refused like any malformed text (null / 0, one logged line): it would
 * become an infinity or NaN, which JSON cannot write back. */

ORXDllExport void *ORXJSONParser_allocateMemory(size_t size, int zero, void *userData) ORX_NOEXCEPT;
ORXDllExport void ORXJSONParser_freeMemory(void *block, void *userData) ORX_NOEXCEPT;
ORXDllExport ORXJSONParser *ORXJSONParser_new(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONParser_initialize(ORXJSONParser *self) ORX_NOEXCEPT;
ORXDllExport void ORXJSONParser_finalize(ORXJSONParser *self) ORX_NOEXCEPT;
ORXDllExport void ORXJSONParser_delete(ORXJSONParser *self) ORX_NOEXCEPT;
ORXDllExport struct ORXJSONObject *ORXJSONParser_parse(ORXJSONParser *self, const char *text,
                                                       size_t length) ORX_NOEXCEPT;
ORXDllExport struct ORXJSONObject *ORXJSONParser_parse_ex(const char *text, size_t length) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONParser_parse_w_params(ORXJSONParser *self, json_value **out, const char *text,
                                                  size_t length) ORX_NOEXCEPT;

/* ---- Text ---------------------------------------------------------------
 * Each prints into the caller's buffer and returns the number of characters
 * written, or -1 when the text does not fit. Names and values are escaped as
 * JSON strings. */
ORXDllExport int32_t ORXJSONObject_openJsonList(char *buffer, size_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_closeJsonList(char *buffer, size_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_addJsonElementToStr(char *buffer, size_t size, const char *name, const char *value,
                                                       int32_t comma) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* json_Object_h */
