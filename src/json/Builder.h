/* Building JSON trees value by value, and writing any tree as JSON text.
 *
 * ORXJSONObject_measure tells the buffer size to provide (an upper bound,
 * terminator included); ORXJSONObject_serialize then writes the text. Three
 * layouts: multi-line with indentation, single line with blanks after
 * punctuation, and packed.
 */
#ifndef json_Builder_h
#define json_Builder_h

#include <stddef.h>
#include <stdint.h>

#include "json/Object.h"
#include "log/Export.h"

#define ORX_JSON_SERIALIZE_MODE_MULTI_LINE 0
#define ORX_JSON_SERIALIZE_MODE_SINGLE_LINE 1
#define ORX_JSON_SERIALIZE_MODE_PACKED 2

ORX_EXTERN_C_BEGIN

struct ORXJSONSerializeOptions {
    int32_t mode;       /* ORX_JSON_SERIALIZE_MODE_* */
    int32_t indentSize; /* blanks per nesting level, multi-line mode */
};

/* The builder's state in the extra bytes after every value. */
struct ORXJSONBuilderState {
    int32_t isBuilderValue; /* 1: names of an object are owned blocks */
    size_t reservedLength;  /* further entries the element/member array has room for */
    size_t lengthIterated;  /* position of the child a tree walk is in */
};

ORXDllExport struct ORXJSONObject *ORXJSONObject_arrayNew(size_t reservedLength) ORX_NOEXCEPT;
ORXDllExport struct ORXJSONObject *ORXJSONObject_objectNew(size_t reservedLength) ORX_NOEXCEPT;
ORXDllExport struct ORXJSONObject *ORXJSONObject_stringNew(const char *text) ORX_NOEXCEPT;
ORXDllExport struct ORXJSONObject *ORXJSONObject_integerNew(int64_t value) ORX_NOEXCEPT;
ORXDllExport struct ORXJSONObject *ORXJSONObject_doubleNew(double value) ORX_NOEXCEPT;
ORXDllExport struct ORXJSONObject *ORXJSONObject_booleanNew(int32_t value) ORX_NOEXCEPT;
ORXDllExport struct ORXJSONObject *ORXJSONObject_nullNew(void) ORX_NOEXCEPT;

ORXDllExport int32_t ORXJSONObject_arrayPush(struct ORXJSONObject *array, struct ORXJSONObject *value) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_objectPush(struct ORXJSONObject *object, struct ORXJSONObject *value,
                                              const char *name) ORX_NOEXCEPT;
/* Moves B's members to the end of A; frees B's value and handle. */
ORXDllExport struct ORXJSONObject *ORXJSONObject_objectMerge(struct ORXJSONObject *a,
                                                             struct ORXJSONObject *b) ORX_NOEXCEPT;
ORXDllExport void ORXJSONObject_builderDelete(struct ORXJSONObject *self) ORX_NOEXCEPT;

ORXDllExport size_t ORXJSONObject_measure(const struct ORXJSONObject *self) ORX_NOEXCEPT;
ORXDllExport size_t ORXJSONObject_measureWithOptions(const struct ORXJSONObject *self,
                                                     const struct ORXJSONSerializeOptions *options) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_serialize(const struct ORXJSONObject *self, char *buffer) ORX_NOEXCEPT;
ORXDllExport int32_t ORXJSONObject_serializeWithOptions(const struct ORXJSONObject *self, char *buffer, void *unused,
                                                        const struct ORXJSONSerializeOptions *options) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* json_Builder_h */
