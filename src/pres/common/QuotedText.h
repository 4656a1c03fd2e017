/* The diagnostic texts that list entities as key="value" elements (the
 * discovery snapshots of participants and endpoints), written into a
 * caller's buffer or only measured.
 *
 * Values may come from peers (names, roles, partitions): a '"' or '\' in a
 * value is written with a '\' before it and a control character (below
 * 0x20, and 0x7F) as \xHH, so a value never ends its element early or
 * forges another one. Measuring counts exactly the characters writing
 * writes.
 *
 * Pure text operations: any thread, on the caller's record.
 */
#ifndef pres_common_QuotedText_h
#define pres_common_QuotedText_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

/* A text being written (buffer set) or measured (buffer null). */
struct PRESQuotedText {
    char *buffer;      /* holds capacity + 1 bytes; NUL-terminated */
    uint64_t capacity; /* characters */
    uint64_t used;     /* characters in buffer */
    uint64_t measured; /* characters counted while measuring */
};

/* Starts appending to buffer's NUL-terminated contents (null: measure). */
ORXDllExport void PRESQuotedText_initialize(struct PRESQuotedText *text, char *buffer, uint64_t capacity) ORX_NOEXCEPT;
/* Appends raw text as it is. PRES_RETURN_OUT_OF_RESOURCES when it does not
 * fit (nothing of it written). */
ORXDllExport PRESReturnCode_t PRESQuotedText_appendRaw(struct PRESQuotedText *text, const char *raw) ORX_NOEXCEPT;
/* Appends key, '=', '"', the escaped value, '"' and a blank: that is
 * strlen(key) + escaped length + 4 characters. All or nothing. */
ORXDllExport PRESReturnCode_t PRESQuotedText_appendElement(struct PRESQuotedText *text, const char *key,
                                                           const char *value) ORX_NOEXCEPT;
/* Writes the escaped value (at most capacity characters, no NUL) when out
 * is not null; returns the escaped length. */
ORXDllExport size_t PRESQuotedText_escape(char *out, size_t capacity, const char *value) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_common_QuotedText_h */
