/* key="value" diagnostic texts; see QuotedText.h. */
#include "pres/common/QuotedText.h"

#include <string.h>

namespace {

bool fits(const PRESQuotedText *text, uint64_t count) noexcept
{
    return count <= text->capacity && text->used <= text->capacity - count;
}

void finish(PRESQuotedText *text, uint64_t count) noexcept
{
    text->used += count;
    text->buffer[text->used] = '\0';
}

} // namespace

void PRESQuotedText_initialize(struct PRESQuotedText *text, char *buffer, uint64_t capacity) noexcept
{
    text->buffer = buffer;
    text->capacity = capacity;
    text->used = buffer != nullptr ? strnlen(buffer, (size_t)capacity) : 0;
    text->measured = 0;
}

PRESReturnCode_t PRESQuotedText_appendRaw(struct PRESQuotedText *text, const char *raw) noexcept
{
    const size_t length = strlen(raw);
    if (text->buffer == nullptr) {
        text->measured += length;
        return PRES_RETURN_OK;
    }
    if (!fits(text, length)) return PRES_RETURN_OUT_OF_RESOURCES;
    memcpy(text->buffer + text->used, raw, length);
    finish(text, length);
    return PRES_RETURN_OK;
}

PRESReturnCode_t PRESQuotedText_appendElement(struct PRESQuotedText *text, const char *key, const char *value) noexcept
{
    const size_t keyLength = strlen(key);
    const size_t valueLength = PRESQuotedText_escape(nullptr, 0, value);
    const uint64_t total = keyLength + valueLength + 4;
    if (text->buffer == nullptr) {
        text->measured += total;
        return PRES_RETURN_OK;
    }
    if (!fits(text, total)) return PRES_RETURN_OUT_OF_RESOURCES;
    char *out = text->buffer + text->used;
    memcpy(out, key, keyLength);
    out += keyLength;
    *out++ = '=';
    *out++ = '"';
    out += PRESQuotedText_escape(out, valueLength, value);
    *out++ = '"';
    *out = ' ';
    finish(text, total);
    return PRES_RETURN_OK;
}

size_t PRESQuotedText_escape(char *out, size_t capacity, const char *value) noexcept
{
    static const char HEX[] = "0123456789ABCDEF";
    size_t length = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(value); *c != '\0'; ++c) {
        char piece[4];
        size_t pieceLength = 0;
        if (*c == '"' || *c == '\\') {
            piece[pieceLength++] = '\\';
            piece[pieceLength++] = (char)*c;
        } else if (*c < 0x20u || *c == 0x7Fu) {
            piece[pieceLength++] = '\\';
            piece[pieceLength++] = 'x';
            piece[pieceLength++] = HEX[*c >> 4];
            piece[pieceLength++] = HEX[*c & 0xFu];
        } else {
            piece[pieceLength++] = (char)*c;
        }
        for (size_t i = 0; i < pieceLength; ++i, ++length) {
            if (out != nullptr && length < capacity) out[length] = piece[i];
        }
    }
    return length;
}
