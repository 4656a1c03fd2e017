/* Alias lists: fixed arrays of comma-separated aliases (AliasList.h). */
#include "netio/common/AliasList.h"

#include <string.h>

#include "netio/NetioLog.h"
#include "vrak/string/String.h"

namespace {

constexpr size_t MAX = ORX_NETIO_ALIAS_LIST_LENGTH_MAX;

/* Copies at most max characters of text into a zeroed list. */
void setText(struct ORXNetioAliasList *list, const char *text, size_t length)
{
    memset(list->value, 0, sizeof(list->value));
    memcpy(list->value, text, length < MAX ? length : MAX);
}

} // namespace

extern "C" {

int32_t ORXNetioAliasList_append(struct ORXNetioAliasList *list, const char *alias) noexcept
{
    const char *const METHOD_NAME = "ORXNetioAliasList_append";
    if (alias == nullptr) {
        return 1;
    }
    size_t length = strnlen(list->value, MAX);
    if (length >= MAX) {
        return 0;
    }
    size_t room = MAX - length;
    if (length > 0) {
        list->value[length++] = ',';
        --room;
    }
    const size_t aliasLength = strlen(alias);
    const size_t copied = aliasLength < room ? aliasLength : room;
    memcpy(list->value + length, alias, copied);
    memset(list->value + length + copied, 0, sizeof(list->value) - length - copied);
    if (aliasLength > room) {
        ORXNetioLog_msg(ORX_LOG_BIT_WARNING, ORX_NETIO_SUBMODULE_MASK_COMMON, METHOD_NAME,
                        ORX_NETIO_LOG_ALIASLIST_APPEND_TOO_LONG_ss, list->value, alias);
        return 0;
    }
    return 1;
}

int32_t ORXNetioAliasList_appendFromString(struct ORXNetioAliasList *list, const char *alias) noexcept
{
    return ORXNetioAliasList_append(list, alias);
}

int32_t ORXNetioAliasList_split(const struct ORXNetioAliasList *list, struct ORXNetioAliasList *first,
                                struct ORXNetioAliasList *rest) noexcept
{
    const size_t length = strnlen(list->value, MAX);
    if (length == 0) {
        return 0;
    }
    const char *comma = (const char *)memchr(list->value, ',', length);
    if (comma == nullptr) {
        struct ORXNetioAliasList whole;
        setText(&whole, list->value, length);
        *first = whole;
        setText(rest, "", 0);
    } else {
        const size_t head = (size_t)(comma - list->value);
        /* first or rest may be the list itself: build both apart first. */
        struct ORXNetioAliasList headPart;
        struct ORXNetioAliasList tailPart;
        setText(&tailPart, comma + 1, length - head - 1);
        setText(&headPart, list->value, head);
        *first = headPart;
        *rest = tailPart;
    }
    return 1;
}

void ORXNetioAliasList_fromStringArray(struct ORXNetioAliasList *list, const char *const *strings,
                                       int32_t count) noexcept
{
    memset(list->value, 0, sizeof(list->value));
    size_t length = 0;
    for (int32_t i = 0; i < count && strings != nullptr; ++i) {
        if (strings[i] == nullptr) {
            continue;
        }
        if (length > 0 && length < MAX) {
            list->value[length++] = ',';
        }
        const size_t room = MAX - length;
        const size_t n = strnlen(strings[i], room);
        memcpy(list->value + length, strings[i], n);
        length += n;
    }
}

void ORXNetioAliasList_fromLocatorString(struct ORXNetioAliasList *list, const char *locatorString) noexcept
{
    const char *const METHOD_NAME = "ORXNetioAliasList_fromLocatorString";
    const char *separator = locatorString != nullptr ? strstr(locatorString, "://") : nullptr;
    if (separator == nullptr) {
        setText(list, "", 0);
        return;
    }
    const size_t length = (size_t)(separator - locatorString);
    if (length > MAX) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, ORX_NETIO_SUBMODULE_MASK_COMMON, METHOD_NAME, ORX_LOG_ANY_s,
                        "locator string too long");
    }
    setText(list, locatorString, length);
}

int ORXNetioAliasList_compare(const struct ORXNetioAliasList *a, const struct ORXNetioAliasList *b) noexcept
{
    return memcmp(a->value, b->value, sizeof(a->value));
}

int32_t ORXNetioAliasList_selects(const char *a, const char *b) noexcept
{
    if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') {
        return 1;
    }
    return VRAKString_iHasCommonElementTrimmed(a, b, ',') != 0 ? 1 : 0;
}

void ORXNetioAliasList_print(const struct ORXNetioAliasList *list, const char *label, int32_t indent) noexcept
{
    VRAKString_printIndent(indent);
    if (label != nullptr) {
        ORXLog_plainText("%s: ", label);
    }
    ORXLog_plainText("\"%.*s\"\n", (int)MAX, list->value);
}

} // extern "C"
