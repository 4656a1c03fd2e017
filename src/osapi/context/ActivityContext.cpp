/* The activity context's text form and parameter lists.
 *
 * The text of a thread's activity context is built in the context's own
 * 512-character buffer, one entry after the other. Each entry remembers where
 * its text ends, so a later call only formats the entries pushed since (a
 * push clears the entry's end); this keeps the per-log-line cost to a copy
 * while the stack is unchanged. Everything here runs on the calling thread's
 * own context; the attribute mask is the only shared word.
 */
#include "osapi/context/ActivityContext.h"

#include <atomic>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "log/common/Log.h"

extern "C" {

const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_RESOURCE_s[1] = {{0x2050000, "%s"}};
const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_RESOURCE_TO_TY_KI_DO_ssssd[1] = {
    {0x2050001, "%s{Topic=%s,Type=%s,Entity=%s,Domain=%d}"}};
const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_g[1] = {{0x2050002, "%g"}};
const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_DO_gd[1] = {{0x2050003, "%g{Domain=%d}"}};
const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_NA_DO_gsd[1] = {{0x2050004, "%g{Name=%s,Domain=%d}"}};
const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_KI_DO_gsd[1] = {{0x2050005, "%g{Entity=%s,Domain=%d}"}};
const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_TOPIC_KI_s[1] = {{0x2050006, "%s{Entity=Topic}"}};
const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_KI_TO_TY_DO_gsssd[1] = {
    {0x2050007, "%g{Entity=%s,Topic=%s,Type=%s,Domain=%d}"}};
const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_TO_TY_KI_DO_gssd[1] = {
    {0x2050008, "%g{Topic=%s,Type=%s,Domain=%d}"}};
const struct ORXLogMessage ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_KI_ID_RECEIVE_gsg[1] = {
    {0x2050009, "%g{Entity=DR,MessageKind=%s}|RECEIVE FROM %g"}};

const char *const ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_FORMAT_ARRAY[6] = {"Topic=%s",  "Type=%s", "Entity=%s",
                                                                          "Domain=%d", "Name=%s", ""};
const uint32_t ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_BIT_ARRAY[5] = {0x2, 0x4, 0x8, 0x10, 0x20};

} /* extern "C" */

namespace {

/* Characters of text, the terminator excluded. */
constexpr size_t TEXT_MAX = ORX_OSAPI_CONTEXT_TEXT_SIZE - 1;
constexpr size_t PIECE_SIZE = 512;
constexpr char TRUNCATED[] = "(msgTruncated)";

std::atomic<uint32_t> g_attributeMask{ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_MASK_DEFAULT};

/* The conversions that take a parameter slot: what a parameter list stores
 * and what the text form prints. A switch, since the receive path fills a
 * list for every submessage a reliable reader takes. */
bool isPieceConversion(char c) noexcept
{
    switch (c) {
    case 'd':
    case 'S':
    case 's':
    case 'X':
    case 'x':
    case 'i':
    case 'u':
    case 'g':
    case 'p': return true;
    default: return false;
    }
}

bool isLengthModifier(char c) noexcept { return c != '\0' && strchr("hlLqjzt", c) != nullptr; }

/* One piece of a format: text up to and including one conversion (and a ","
 * or "{" right after it), or the trailing text when conversion is 0. */
struct Piece {
    const char *start;
    size_t length;
    const char *spec; /* the '%' of the conversion */
    size_t specLength;
    char conversion;
};

/* Cuts the next piece from *cursor; false at the end of the format. */
bool nextPiece(const char **cursor, Piece *piece) noexcept
{
    const char *p = *cursor;
    if (*p == '\0') {
        return false;
    }
    piece->start = p;
    piece->conversion = 0;
    piece->spec = nullptr;
    piece->specLength = 0;
    while (*p != '\0') {
        if (*p != '%') {
            ++p;
            continue;
        }
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        const char *q = p + 1;
        while (*q != '\0' && !isPieceConversion(*q)) {
            ++q;
        }
        if (*q == '\0') {
            p = q;
            break;
        }
        piece->spec = p;
        piece->specLength = (size_t)(q + 1 - p);
        piece->conversion = *q;
        p = q + 1;
        if (*p == ',' || *p == '{') {
            ++p;
        }
        break;
    }
    piece->length = (size_t)(p - piece->start);
    *cursor = p;
    return true;
}

/* "0x%08X,0x%08X,0x%08X:0x%08X", or ":0x%08X" in the short form. */
void formatGuid(char *out, size_t size, const uint32_t *guid, bool shortForm) noexcept
{
    if (guid == nullptr) {
        snprintf(out, size, "(null)");
    } else if (shortForm) {
        snprintf(out, size, ":0x%08X", guid[3]);
    } else {
        snprintf(out, size, "0x%08X,0x%08X,0x%08X:0x%08X", guid[0], guid[1], guid[2], guid[3]);
    }
}

/* Formats one piece with its parameter into out (PIECE_SIZE characters). */
void formatPiece(const Piece &piece, uint64_t param, bool shortGuid, char *out) noexcept
{
    /* The piece is rebuilt as a printf format: the text around the
     * conversion as it is, the conversion without length modifiers (the
     * slot's width is fixed by the letter), %S as %s and %g as %s with the
     * GUID's text. */
    char format[PIECE_SIZE + 8];
    size_t used = 0;
    const size_t before = (size_t)(piece.spec - piece.start);
    if (before + piece.specLength + 8 >= sizeof(format)) {
        out[0] = '\0';
        return;
    }
    memcpy(format, piece.start, before);
    used = before;
    if (piece.conversion == 'g') {
        format[used++] = '%';
        format[used++] = 's';
    } else {
        for (size_t i = 0; i + 1 < piece.specLength; ++i) {
            if (!isLengthModifier(piece.spec[i])) {
                format[used++] = piece.spec[i];
            }
        }
        format[used++] = piece.conversion == 'S' ? 's' : piece.conversion;
    }
    const char *after = piece.spec + piece.specLength;
    const size_t afterLength = (size_t)(piece.start + piece.length - after);
    if (used + afterLength >= sizeof(format)) {
        out[0] = '\0';
        return;
    }
    memcpy(format + used, after, afterLength);
    used += afterLength;
    format[used] = '\0';

    switch (piece.conversion) {
    case 'd':
    case 'i': snprintf(out, PIECE_SIZE, format, (int)(int32_t)(uint32_t)param); break;
    case 'u':
    case 'x':
    case 'X': snprintf(out, PIECE_SIZE, format, (unsigned int)(uint32_t)param); break;
    case 'p': snprintf(out, PIECE_SIZE, format, (void *)(uintptr_t)param); break;
    case 'g': {
        char guid[64];
        formatGuid(guid, sizeof(guid), (const uint32_t *)(uintptr_t)param, shortGuid);
        snprintf(out, PIECE_SIZE, format, guid);
        break;
    }
    default: {
        const char *string = (const char *)(uintptr_t)param;
        snprintf(out, PIECE_SIZE, format, string != nullptr ? string : "(null)");
        break;
    }
    }
}

/* Appends at most `room` characters of text at *pos. */
void append(char **pos, size_t *room, const char *text, size_t length) noexcept
{
    const size_t n = length < *room ? length : *room;
    memcpy(*pos, text, n);
    *pos += n;
    *room -= n;
}

/* Formats format with params into the entry text. With filtering, a piece
 * holding an attribute whose bit is clear is dropped (its parameter still
 * consumed). shortFirstGuid prints the first parameter's GUID short. */
void formatEntry(const char *format, const uint64_t *params, bool filter, bool shortFirstGuid, char **pos,
                 size_t *room) noexcept
{
    const uint32_t mask = g_attributeMask.load(std::memory_order_relaxed);
    const bool fullGuids = (mask & ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_FULL_GUID) != 0;
    const char *cursor = format;
    Piece piece;
    size_t paramIndex = 0;
    char out[PIECE_SIZE];
    while (nextPiece(&cursor, &piece)) {
        if (piece.conversion == 0) {
            /* Trailing text (no conversion): printed as printf would. */
            char literal[PIECE_SIZE];
            const size_t n = piece.length < sizeof(literal) - 1 ? piece.length : sizeof(literal) - 1;
            size_t w = 0;
            for (size_t i = 0; i < n; ++i) {
                literal[w++] = piece.start[i];
                if (piece.start[i] == '%' && i + 1 < n && piece.start[i + 1] == '%') {
                    ++i;
                }
            }
            append(pos, room, literal, w);
            continue;
        }
        const uint64_t param = params != nullptr ? params[paramIndex] : 0;
        const bool first = paramIndex == 0;
        ++paramIndex;
        if (filter) {
            bool dropped = false;
            for (size_t a = 0; ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_FORMAT_ARRAY[a][0] != '\0'; ++a) {
                const char *attribute = ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_FORMAT_ARRAY[a];
                const size_t attributeLength = strlen(attribute);
                /* The piece is not terminated: search within its length. */
                for (size_t i = 0; i + attributeLength <= piece.length; ++i) {
                    if (memcmp(piece.start + i, attribute, attributeLength) == 0) {
                        if ((mask & ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_BIT_ARRAY[a]) == 0) {
                            dropped = true;
                        }
                        break;
                    }
                }
                if (dropped) {
                    break;
                }
            }
            if (dropped) {
                continue;
            }
        }
        formatPiece(piece, param, !fullGuids || (first && shortFirstGuid), out);
        append(pos, room, out, strlen(out));
    }
}

size_t countConversions(const char *format) noexcept
{
    size_t count = 0;
    Piece piece;
    while (nextPiece(&format, &piece)) {
        if (piece.conversion != 0) {
            ++count;
        }
    }
    return count;
}

const struct ORXOsapiActivityContextResource *resourceOf(const struct ORXOsapiContextEntry &entry) noexcept
{
    return (const struct ORXOsapiActivityContextResource *)entry.resource;
}

/* The nearest entry below i whose resource has the given kind. */
const struct ORXOsapiActivityContextResource *previousOfKind(const struct ORXOsapiContext *context, uint32_t i,
                                                             int32_t kind) noexcept
{
    while (i > 0) {
        --i;
        const struct ORXOsapiActivityContextResource *resource = resourceOf(context->entries[i]);
        if (resource != nullptr && resource->kind == kind) {
            return resource;
        }
    }
    return nullptr;
}

bool sameString(const char *a, const char *b) noexcept
{
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return strcmp(a, b) == 0;
}

const uint64_t *paramsOf(const struct ORXOsapiActivityContextResource *resource) noexcept
{
    return (const uint64_t *)resource->params;
}

const uint32_t *firstGuid(const struct ORXOsapiActivityContextResource *resource) noexcept
{
    const uint64_t *params = paramsOf(resource);
    return params != nullptr ? (const uint32_t *)(uintptr_t)params[0] : nullptr;
}

/* Counts the '/'-separated, non-empty components of a path prefix. */
size_t countComponents(const char *path) noexcept
{
    size_t count = 0;
    while (*path != '\0') {
        while (*path == '/') {
            ++path;
        }
        if (*path == '\0') {
            break;
        }
        ++count;
        while (*path != '\0' && *path != '/') {
            ++path;
        }
    }
    return count;
}

/* The text of a kind-1 name relative to the previous name, in out. Returns
 * false when it is a duplicate. */
bool relativeName(const char *name, const char *previous, char *out, size_t size) noexcept
{
    if (name == nullptr) {
        name = "";
    }
    if (previous == nullptr) {
        snprintf(out, size, "%s", name);
        return true;
    }
    const size_t previousLength = strlen(previous);
    if (strncmp(name, previous, previousLength) == 0) {
        const char *rest = name + previousLength;
        if (*rest == '\0') {
            return false;
        }
        if (rest[0] == ':' && rest[1] == ':') {
            rest += 2;
        }
        snprintf(out, size, "%s", rest);
        return true;
    }
    if (name[0] != '/') {
        snprintf(out, size, "%s", name);
        return true;
    }
    /* Skip the leading components both paths share, then climb out of
     * what remains of the previous path. */
    const char *a = name;
    const char *b = previous;
    for (;;) {
        while (*a == '/') {
            ++a;
        }
        while (*b == '/') {
            ++b;
        }
        const size_t lengthA = strcspn(a, "/");
        const size_t lengthB = strcspn(b, "/");
        if (lengthA == 0 || lengthA != lengthB || memcmp(a, b, lengthA) != 0) {
            break;
        }
        a += lengthA;
        b += lengthB;
    }
    size_t used = 0;
    out[0] = '\0';
    for (size_t up = countComponents(b); up > 0 && used + 3 < size; --up) {
        memcpy(out + used, "../", 3);
        used += 3;
    }
    snprintf(out + used, size - used, "%s", a);
    return true;
}

/* Builds entry i's text at *pos; marks duplicates. */
void buildEntry(struct ORXOsapiContext *context, uint32_t i, char **pos, size_t *room) noexcept
{
    struct ORXOsapiContextEntry &entry = context->entries[i];
    const struct ORXOsapiActivityContextResource *resource = resourceOf(entry);
    entry.duplicate = 0;
    if (resource == nullptr || resource->format == nullptr) {
        return;
    }
    char text[ORX_OSAPI_CONTEXT_TEXT_SIZE];
    char *textPos = text;
    size_t textRoom = sizeof(text) - 1;

    switch (resource->kind) {
    case ORX_OSAPI_ACTIVITY_KIND_NAME: {
        const struct ORXOsapiActivityContextResource *previous =
            previousOfKind(context, i, ORX_OSAPI_ACTIVITY_KIND_NAME);
        char name[ORX_OSAPI_CONTEXT_TEXT_SIZE];
        if (!relativeName((const char *)resource->params,
                          previous != nullptr ? (const char *)previous->params : nullptr, name, sizeof(name))) {
            entry.duplicate = 1;
            return;
        }
        const uint64_t param = (uint64_t)(uintptr_t)name;
        formatEntry(resource->format, &param, false, false, &textPos, &textRoom);
        break;
    }
    case ORX_OSAPI_ACTIVITY_KIND_FILTERED: {
        const struct ORXOsapiActivityContextResource *previous =
            previousOfKind(context, i, ORX_OSAPI_ACTIVITY_KIND_FILTERED);
        if (previous != nullptr && paramsOf(previous) != nullptr && paramsOf(resource) != nullptr &&
            sameString((const char *)(uintptr_t)paramsOf(previous)[0],
                       (const char *)(uintptr_t)paramsOf(resource)[0])) {
            entry.duplicate = 1;
            return;
        }
        formatEntry(resource->format, paramsOf(resource), true, false, &textPos, &textRoom);
        break;
    }
    case ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED: {
        const struct ORXOsapiActivityContextResource *previous =
            previousOfKind(context, i, ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED);
        bool shortGuid = false;
        const uint32_t *guid = firstGuid(resource);
        const uint32_t *previousGuid = previous != nullptr ? firstGuid(previous) : nullptr;
        if (guid != nullptr && previousGuid != nullptr) {
            if (memcmp(guid, previousGuid, 4 * sizeof(uint32_t)) == 0) {
                entry.duplicate = 1;
                return;
            }
            shortGuid = memcmp(guid, previousGuid, 3 * sizeof(uint32_t)) == 0;
        }
        formatEntry(resource->format, paramsOf(resource), true, shortGuid, &textPos, &textRoom);
        break;
    }
    case ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT: {
        const struct ORXOsapiActivityContextResource *previous =
            previousOfKind(context, i, ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT);
        if (previous != nullptr && sameString(previous->format, resource->format)) {
            entry.duplicate = 1;
            return;
        }
        append(&textPos, &textRoom, resource->format, strlen(resource->format));
        break;
    }
    case ORX_OSAPI_ACTIVITY_KIND_FORMATTED: {
        const struct ORXOsapiActivityContextResource *previous =
            previousOfKind(context, i, ORX_OSAPI_ACTIVITY_KIND_FORMATTED);
        if (previous != nullptr && sameString(previous->format, resource->format)) {
            const size_t count = countConversions(resource->format);
            const uint64_t *a = paramsOf(previous);
            const uint64_t *b = paramsOf(resource);
            if (count == 0 || (a != nullptr && b != nullptr && memcmp(a, b, count * sizeof(uint64_t)) == 0)) {
                entry.duplicate = 1;
                return;
            }
        }
        formatEntry(resource->format, paramsOf(resource), false, false, &textPos, &textRoom);
        break;
    }
    default: return;
    }

    const size_t length = (size_t)(textPos - text);
    if (length == 0) {
        return;
    }
    if (i > 0 && *room > 0) {
        append(pos, room, "|", 1);
    }
    append(pos, room, text, length);
}

} // namespace

extern "C" {

uint32_t ORXOsapiActivityContext_getString(char *buffer, size_t size) noexcept
{
    struct ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    if (context == nullptr || context->depth == 0 || context->text == nullptr || context->entries == nullptr) {
        return 0;
    }
    const uint32_t count = context->depth < context->capacity ? context->depth : context->capacity;
    char *const end = context->text + TEXT_MAX;
    char *pos = context->text;
    for (uint32_t i = 0; i < count; ++i) {
        struct ORXOsapiContextEntry &entry = context->entries[i];
        if (entry.textEnd != nullptr && entry.textEnd >= pos && entry.textEnd <= end) {
            pos = entry.textEnd;
        } else {
            size_t room = (size_t)(end - pos);
            buildEntry(context, i, &pos, &room);
            entry.textEnd = pos;
        }
        if (pos == end) {
            memcpy(end - (sizeof(TRUNCATED) - 1), TRUNCATED, sizeof(TRUNCATED) - 1);
            break;
        }
    }
    *pos = '\0';
    const size_t length = (size_t)(pos - context->text);

    if (buffer != nullptr && size > 0) {
        if (length + 1 <= size) {
            memcpy(buffer, context->text, length + 1);
        } else if (size >= 3) {
            /* ".." and the end of the text, which holds the innermost
             * activities. */
            const size_t tail = size - 3;
            buffer[0] = '.';
            buffer[1] = '.';
            memcpy(buffer + 2, context->text + (length - tail), tail);
            buffer[size - 1] = '\0';
        } else {
            memset(buffer, '.', size - 1);
            buffer[size - 1] = '\0';
        }
    }
    return (uint32_t)length;
}

int32_t ORXOsapiActivityContext_getParamList(uint64_t *params, int32_t *index, int32_t capacity, const char *format,
                                             ...) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiActivityContext_getParamList";
    if (params == nullptr || index == nullptr || format == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_FATAL, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                   METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const int32_t start = *index;
    va_list args;
    va_start(args, format);
    /* The text between conversions is skipped with strchr rather than
     * tested character by character. */
    for (const char *p = strchr(format, '%'); p != nullptr; p = strchr(p + 1, '%')) {
        if (p[1] == '%') {
            ++p;
            continue;
        }
        ++p;
        while (*p != '\0' && !isPieceConversion(*p)) {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        if (*index >= capacity || *index < 0) {
            va_end(args);
            *index = start;
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_FATAL, ORX_OSAPI_SUBMODULE_MASK_CONTEXT, nullptr,
                       METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
            return 0;
        }
        switch (*p) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': params[*index] = (uint64_t)(uint32_t)va_arg(args, int); break;
        default: params[*index] = (uint64_t)(uintptr_t)va_arg(args, const void *); break;
        }
        ++*index;
    }
    va_end(args);
    return 1;
}

void ORXOsapiActivityContext_setAttributeMask(uint32_t mask) noexcept
{
    g_attributeMask.store(mask, std::memory_order_relaxed);
}

} /* extern "C" */
