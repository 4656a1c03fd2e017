/* Alias lists: the comma-separated transport aliases that select installed
 * plug-ins ("udpv4,lan,wan").
 *
 * A list is a fixed 129-byte array: at most 128 characters and the
 * terminator; the empty string means no alias is given. Lists are compared
 * as whole arrays, so every operation here leaves zero bytes after the
 * terminator (callers that fill a list themselves start from a zeroed one).
 * Nothing here allocates or locks.
 */
#ifndef netio_common_AliasList_h
#define netio_common_AliasList_h

#include <stdint.h>

#include "log/Export.h"

#define ORX_NETIO_ALIAS_LIST_LENGTH_MAX 128

ORX_EXTERN_C_BEGIN

struct ORXNetioAliasList {
    char value[ORX_NETIO_ALIAS_LIST_LENGTH_MAX + 1];
};

/* A null alias changes nothing (1). Otherwise appends ',' (when the list is
 * not empty) and as much of the alias as fits in 128 characters; 0 with a
 * WARNING when the alias had to be cut or the list was already full. */
ORXDllExport int32_t ORXNetioAliasList_append(struct ORXNetioAliasList *list, const char *alias) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioAliasList_appendFromString(struct ORXNetioAliasList *list, const char *alias) ORX_NOEXCEPT;
/* 0 for an empty list. Otherwise first = the text before the first ',',
 * rest = the text after it (empty without ','), both zero-filled first. */
ORXDllExport int32_t ORXNetioAliasList_split(const struct ORXNetioAliasList *list, struct ORXNetioAliasList *first,
                                             struct ORXNetioAliasList *rest) ORX_NOEXCEPT;
/* The strings joined with ',' (no trailing ','), at most 128 characters;
 * null strings are skipped and a negative count gives the empty list. */
ORXDllExport void ORXNetioAliasList_fromStringArray(struct ORXNetioAliasList *list, const char *const *strings,
                                                    int32_t count) ORX_NOEXCEPT;
/* The text before the first "://" (cut to 128 characters with an ERROR);
 * the empty list without "://" or for a null text. */
ORXDllExport void ORXNetioAliasList_fromLocatorString(struct ORXNetioAliasList *list,
                                                      const char *locatorString) ORX_NOEXCEPT;
/* Byte comparison of the two whole arrays. */
ORXDllExport int ORXNetioAliasList_compare(const struct ORXNetioAliasList *a,
                                           const struct ORXNetioAliasList *b) ORX_NOEXCEPT;
/* 1 when a list is empty, or b is empty, or both share an element
 * (case-insensitive, surrounding blanks ignored). */
ORXDllExport int32_t ORXNetioAliasList_selects(const char *a, const char *b) ORX_NOEXCEPT;
ORXDllExport void ORXNetioAliasList_print(const struct ORXNetioAliasList *list, const char *label,
                                          int32_t indent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_common_AliasList_h */
