/* Writer-history attribute sequences.
 *
 * The sequence owns its buffer; an attribute owns its two strings only when
 * its owned flag is set. Growth doubles the buffer (capped at 0x7FFFFFFF
 * elements); a failed assert leaves the content as it was (the buffer may
 * have grown, with no element added).
 */
#include "writer_history/common/Attribute.h"

#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"

#define ATTRIBUTE_LOG(METHOD, FORMAT, ...)                                                                             \
    ORXLog_paramMsg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, ORX_LOG_BIT_ERROR,                          \
                    ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON, nullptr, (METHOD), ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, \
                    FORMAT, ##__VA_ARGS__)

namespace {

constexpr uint32_t kMaximumElements = 0x7FFFFFFFu;

int lowerAscii(unsigned char c) noexcept { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool sameName(const char *a, const char *b) noexcept
{
    for (;; ++a, ++b) {
        if (lowerAscii((unsigned char)*a) != lowerAscii((unsigned char)*b)) {
            return false;
        }
        if (*a == '\0') {
            return true;
        }
    }
}

/* A heap copy of text (an empty text for null), or null. */
char *duplicate(const char *text) noexcept
{
    const size_t length = text != nullptr ? strlen(text) : 0;
    char *copy = nullptr;
    if (!ORXOsapiHeap_allocateString(&copy, length)) {
        return nullptr;
    }
    if (length > 0) {
        memcpy(copy, text, length);
    }
    copy[length] = '\0';
    return copy;
}

int compareText(const char *left, const char *right) noexcept
{
    if (left == nullptr || right == nullptr) {
        return left == right ? 0 : (left == nullptr ? -1 : 1);
    }
    const int c = strcmp(left, right); /* strcmp compares as unsigned char */
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

/* Room for one more element; false after logging (or silently at the cap). */
bool makeRoom(struct ZEPH_WriterHistory_AttributeSeq *seq, const char *method) noexcept
{
    if (seq->buffer == nullptr) {
        seq->length = 0;
        seq->maximum = 0;
        if (!ORXOsapiHeap_allocateArray(&seq->buffer, 1, struct ZEPH_WriterHistory_Attribute)) {
            ATTRIBUTE_LOG(method, "%s", "attributes.\n");
            return false;
        }
        seq->maximum = 1;
        memset(seq->buffer, 0, sizeof(seq->buffer[0]));
        return true;
    }
    if (seq->length < seq->maximum) {
        return true;
    }
    if (seq->maximum >= kMaximumElements) {
        return false;
    }
    uint64_t newMaximum = (uint64_t)seq->maximum * 2;
    if (newMaximum > kMaximumElements) {
        newMaximum = kMaximumElements;
    }
    const uint64_t addedBytes = (newMaximum - seq->maximum) * (uint64_t)sizeof(struct ZEPH_WriterHistory_Attribute);
    if (addedBytes > 0x7FFFFFFFu) {
        ATTRIBUTE_LOG(method, "%s", "attributes. Total size cannot be greater than INT32_MAX.\n");
        return false;
    }
    struct ZEPH_WriterHistory_Attribute *buffer = seq->buffer;
    if (!ORXOsapiHeap_reallocateArray(&buffer, newMaximum, struct ZEPH_WriterHistory_Attribute)) {
        ATTRIBUTE_LOG(method, "%s", "attributes.\n");
        return false;
    }
    memset(buffer + seq->maximum, 0, (size_t)(newMaximum - seq->maximum) * sizeof(struct ZEPH_WriterHistory_Attribute));
    seq->buffer = buffer;
    seq->maximum = (uint32_t)newMaximum;
    return true;
}

} // namespace

struct ZEPH_WriterHistory_Attribute *
ZEPH_WriterHistory_AttributeSeq_get_attribute(const struct ZEPH_WriterHistory_AttributeSeq *seq,
                                              const char *name) ORX_NOEXCEPT
{
    if (seq == nullptr || name == nullptr || seq->buffer == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < seq->length; ++i) {
        if (seq->buffer[i].name != nullptr && sameName(seq->buffer[i].name, name)) {
            return &seq->buffer[i];
        }
    }
    return nullptr;
}

const char *ZEPH_WriterHistory_AttributeSeq_get_attribute_value(const struct ZEPH_WriterHistory_AttributeSeq *seq,
                                                                const char *name) ORX_NOEXCEPT
{
    const struct ZEPH_WriterHistory_Attribute *attribute = ZEPH_WriterHistory_AttributeSeq_get_attribute(seq, name);
    return attribute != nullptr ? attribute->value : nullptr;
}

int32_t ZEPH_WriterHistory_AttributeSeq_compare(const struct ZEPH_WriterHistory_AttributeSeq *left,
                                                const struct ZEPH_WriterHistory_AttributeSeq *right) ORX_NOEXCEPT
{
    if (left->length > right->length) {
        return 1;
    }
    if (left->length < right->length) {
        return -1;
    }
    for (uint32_t i = 0; i < left->length; ++i) {
        int c = compareText(left->buffer[i].name, right->buffer[i].name);
        if (c == 0) {
            c = compareText(left->buffer[i].value, right->buffer[i].value);
        }
        if (c != 0) {
            return c;
        }
    }
    return 0;
}

int32_t ZEPH_WriterHistory_AttributeSeq_assert_attribute(struct ZEPH_WriterHistory_AttributeSeq *seq, int32_t copy,
                                                         const char *name, const char *value) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ZEPH_WriterHistory_AttributeSeq_assert_attribute";
    if (seq == nullptr || name == nullptr) {
        return 0;
    }
    struct ZEPH_WriterHistory_Attribute *attribute = ZEPH_WriterHistory_AttributeSeq_get_attribute(seq, name);
    if (attribute == nullptr) {
        if (!makeRoom(seq, METHOD_NAME)) {
            return 0;
        }
        struct ZEPH_WriterHistory_Attribute added = {nullptr, nullptr, 0};
        if (copy) {
            added.name = duplicate(name);
            added.value = added.name != nullptr ? duplicate(value) : nullptr;
            if (added.name == nullptr || added.value == nullptr) {
                ATTRIBUTE_LOG(METHOD_NAME, "%s",
                              added.name == nullptr ? "attributes's name\n" : "attributes's value\n");
                ORXOsapiHeap_freeString(added.name);
                return 0;
            }
            added.owned = 1;
        } else {
            added.name = (char *)name;
            added.value = (char *)value;
        }
        seq->buffer[seq->length] = added;
        ++seq->length;
        return 1;
    }
    if (attribute->owned) {
        const char *text = value != nullptr ? value : "";
        const size_t length = strlen(text);
        char *resized = attribute->value;
        if (!ORXOsapiHeap_reallocateString(&resized, length)) {
            ATTRIBUTE_LOG(METHOD_NAME, "%s", "attributes's value\n");
            return 0;
        }
        memcpy(resized, text, length + 1);
        attribute->value = resized;
        return 1;
    }
    if (!copy) {
        attribute->value = (char *)value;
        return 1;
    }
    char *newValue = duplicate(value);
    char *newName = newValue != nullptr ? duplicate(attribute->name) : nullptr;
    if (newValue == nullptr || newName == nullptr) {
        ATTRIBUTE_LOG(METHOD_NAME, "%s", newValue == nullptr ? "attributes's value\n" : "attributes's name\n");
        ORXOsapiHeap_freeString(newValue);
        return 0;
    }
    attribute->name = newName;
    attribute->value = newValue;
    attribute->owned = 1;
    return 1;
}

void ZEPH_WriterHistory_AttributeSeq_finalize(struct ZEPH_WriterHistory_AttributeSeq *seq) ORX_NOEXCEPT
{
    if (seq == nullptr) {
        return;
    }
    if (seq->buffer != nullptr) {
        for (uint32_t i = 0; i < seq->length; ++i) {
            if (seq->buffer[i].owned) {
                ORXOsapiHeap_freeString(seq->buffer[i].name);
                ORXOsapiHeap_freeString(seq->buffer[i].value);
            }
        }
        ORXOsapiHeap_freeArray(seq->buffer);
    }
    seq->buffer = nullptr;
    seq->maximum = 0;
    seq->length = 0;
}
