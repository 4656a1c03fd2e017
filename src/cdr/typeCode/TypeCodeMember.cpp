/* Member record accessors, the label setter and the annotation operations
 * over both TypeCode forms. A serialized TypeCode carries no annotation
 * blocks, so operations that would write one into it succeed doing nothing,
 * and blocks initialised from a serialized type take what its bytes can tell
 * (the kind, and the first enumerator of an enumeration).
 */
#include <string.h>

#include "cdr/typeCode/TypeCodeUtils.h"
#include "cdr/typeCode/TypeCode_impl.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "osapi/utility/String.h"
#include "xcdr/infrastructure/String.h"

using namespace zeph::cdr::detail;

namespace {

/* The end of an alias chain (bounded); null when a link is missing. */
const ORXCdrTypeCode *aliasEnd(const ORXCdrTypeCode *tc, TcView *end)
{
    for (uint32_t depth = 0; tc != nullptr && depth < ORX_CDR_TYPECODE_MAX_DEPTH; ++depth) {
        if (!readView(tc, end)) {
            return nullptr;
        }
        if (end->kind != ORX_CDR_TK_ALIAS) {
            return tc;
        }
        tc = end->content;
    }
    return nullptr;
}

bool isSerialized(const ORXCdrTypeCode *tc) { return ORXCdrTypeCode_isSerializedForm(tc) != 0; }

bool anyValueText(const char *defaultText, const char *minText, const char *maxText)
{
    return defaultText != nullptr || minText != nullptr || maxText != nullptr;
}

bool parseSigned(const char *text, int32_t *out)
{
    const char *end = nullptr;
    return ORXOsapiUtility_strtolWithBase(text, &end, out, 0, 0) != 0;
}

bool parseUnsigned(const char *text, uint32_t *out)
{
    const char *end = nullptr;
    return ORXOsapiUtility_strtoulWithBase(text, &end, out, 0) != 0;
}

} // namespace

/* ---- Member record -------------------------------------------------------------- */

int32_t ORXCdrTypeCodeMember_get_label_count(const ORXCdrTypeCodeMember *self, uint32_t *count) ORX_NOEXCEPT
{
    *count = self->labelCount;
    return 1;
}

int32_t ORXCdrTypeCodeMember_get_label(const ORXCdrTypeCodeMember *self, int32_t *label, uint32_t index) ORX_NOEXCEPT
{
    if (self->labelCount == 1u) {
        *label = self->label;
        return 1;
    }
    if (self->labels == nullptr || index >= self->labelCount) {
        return 0;
    }
    *label = self->labels[index];
    return 1;
}

int32_t ORXCdrTypeCodeMember_get_ordinal(const ORXCdrTypeCodeMember *self, int32_t *ordinal) ORX_NOEXCEPT
{
    *ordinal = self->ordinal;
    return 1;
}

int32_t ORXCdrTypeCodeMember_is_pointer(const ORXCdrTypeCodeMember *self, uint8_t *isPointer) ORX_NOEXCEPT
{
    *isPointer = self->isPointer;
    return 1;
}

int32_t ORXCdrTypeCodeMember_is_bitfield(const ORXCdrTypeCodeMember *self, uint8_t *isBitfield) ORX_NOEXCEPT
{
    *isBitfield = self->bits >= 0 ? 1u : 0u;
    return 1;
}

int32_t ORXCdrTypeCodeMember_get_bitfield_bits(const ORXCdrTypeCodeMember *self, int16_t *bits) ORX_NOEXCEPT
{
    *bits = self->bits;
    return 1;
}

int32_t ORXCdrTypeCodeMember_get_visibility(const ORXCdrTypeCodeMember *self, int16_t *visibility) ORX_NOEXCEPT
{
    *visibility = self->visibility;
    return 1;
}

int32_t ORXCdrTypeCodeMember_get_flags(const ORXCdrTypeCodeMember *self, uint8_t *flags) ORX_NOEXCEPT
{
    *flags = self->flags;
    return 1;
}

int32_t ORXCdrTypeCodeMember_is_key(const ORXCdrTypeCodeMember *self, uint8_t *isKey) ORX_NOEXCEPT
{
    *isKey = (uint8_t)(self->flags & ORX_CDR_MEMBER_FLAG_KEY);
    return 1;
}

int32_t ORXCdrTypeCodeMember_is_required(const ORXCdrTypeCodeMember *self, uint8_t *isRequired) ORX_NOEXCEPT
{
    *isRequired = (self->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) != 0u ? 1u : 0u;
    return 1;
}

int32_t ORXCdrTypeCodeMember_is_must_understand(const ORXCdrTypeCodeMember *self, uint8_t *mustUnderstand) ORX_NOEXCEPT
{
    *mustUnderstand =
        ((self->flags & ORX_CDR_MEMBER_FLAG_KEY) != 0u || self->annotations.mustUnderstand != 0u) ? 1u : 0u;
    return 1;
}

int32_t ORXCdrTypeCodeMember_set_labels(ORXCdrTypeCodeMember *self, int32_t *labels, uint32_t count,
                                        int32_t copy) ORX_NOEXCEPT
{
    if (count <= 1u) {
        if (count == 1u) {
            self->label = labels[0];
        }
        if (self->labels != nullptr) {
            ORXOsapiHeap_freeArray(self->labels);
            self->labels = nullptr;
        }
    } else if (copy) {
        int32_t *array = self->labels;
        if (!ORXOsapiHeap_reallocateArrayFunc((void **)&array, count, sizeof(int32_t), "ORXCdrLong")) {
            return 0;
        }
        memcpy(array, labels, (size_t)count * sizeof(int32_t));
        self->labels = array;
    } else {
        if (self->labels != nullptr && self->labels != labels) {
            ORXOsapiHeap_freeArray(self->labels);
        }
        self->labels = labels;
    }
    self->labelCount = count;
    return 1;
}

/* ---- Annotations ------------------------------------------------------------------ */

int32_t ORXCdrTypeCodeMember_initializeAnnotations(ORXCdrTypeCodeMember *self) ORX_NOEXCEPT
{
    if (self == nullptr) {
        return 0;
    }
    if (self->type == nullptr || !isSerialized(self->type)) {
        if (self->type == nullptr || ORXXCdrTypeCode_kindOf(self->type) == ORX_CDR_TK_NULL) {
            ORXXCdrTypeCodeAnnotations_initialize(&self->annotations);
            return 1;
        }
        return ORXXCdrTypeCodeMember_initializeAnnotations(self) ? 1 : 0;
    }
    ORXXCdrTypeCodeAnnotations_initialize(&self->annotations);
    TcView end;
    const ORXCdrTypeCode *endTc = aliasEnd(self->type, &end);
    if (endTc == nullptr || end.kind != ORX_CDR_TK_ENUM) {
        return 1;
    }
    const bool optional =
        (self->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0u && self->labelCount == 0u;
    if (optional) {
        return 1;
    }
    MemberView first;
    if (!readMember(endTc, end, 0, &first)) {
        ORXCdrTypeCode_logError(__func__, ORX_LOG_GET_FAILURE_s, "default enum value");
        return 0;
    }
    self->annotations.defaultValue.kind = ORX_CDR_TK_ENUM;
    self->annotations.defaultValue.value.raw = 0;
    self->annotations.defaultValue.value.enumValue = first.ordinal;
    return 1;
}

int32_t ORXCdrTypeCode_initializeAnnotations(ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    if (self == nullptr) {
        return 0;
    }
    if (isSerialized(self)) {
        return 1;
    }
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(self);
    if (kind != ORX_CDR_TK_ALIAS) {
        ORXXCdrTypeCode_initializeAnnotations(self, kind);
        return 1;
    }
    /* An alias carries what a required member of the aliased type would. */
    ORXCdrTypeCodeMember temporary;
    memset(&temporary, 0, sizeof(temporary));
    temporary.flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
    temporary.type = self->contentType;
    temporary.bits = -1;
    ORXXCdrTypeCodeAnnotations_initialize(&temporary.annotations);
    int32_t ok = 1;
    if (!ORXCdrTypeCodeMember_initializeAnnotations(&temporary)) {
        ORXCdrTypeCode_logError(__func__, ORX_LOG_INIT_FAILURE_s, "annotations");
        ok = 0;
    } else {
        ORXXCdrTypeCodeAnnotations_finalize(&self->annotations);
        ORXXCdrTypeCodeAnnotations_initialize(&self->annotations);
        if (!ORXXCdrTypeCodeAnnotations_copy(&self->annotations, &temporary.annotations)) {
            ORXCdrTypeCode_logError(__func__, ORX_LOG_ANY_FAILURE_s, "copy annotations");
            ok = 0;
        }
    }
    /* The temporary block owns copies of every text of the aliased block. */
    ORXXCdrTypeCodeAnnotations_finalize(&temporary.annotations);
    return ok;
}

int32_t ORXCdrTypeCode_copyAnnotations(ORXCdrTypeCode *destination, const ORXCdrTypeCode *source) ORX_NOEXCEPT
{
    if (destination == nullptr || source == nullptr) {
        return 0;
    }
    if (isSerialized(destination)) {
        return 1;
    }
    if (isSerialized(source)) {
        return ORXCdrTypeCode_initializeAnnotations(destination);
    }
    return ORXXCdrTypeCodeAnnotations_copy(&destination->annotations, &source->annotations) ? 1 : 0;
}

int32_t ORXCdrTypeCode_copyMemberAnnotations(ORXCdrTypeCode *destination, const ORXCdrTypeCode *source,
                                             uint32_t memberIndex) ORX_NOEXCEPT
{
    if (destination == nullptr || source == nullptr) {
        return 0;
    }
    if (isSerialized(destination)) {
        return 1;
    }
    if (destination->members == nullptr || memberIndex >= destination->memberCount) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member %u", memberIndex);
        return 0;
    }
    ORXCdrTypeCodeMember *member = &destination->members[memberIndex];
    if (isSerialized(source)) {
        if (!ORXCdrTypeCodeMember_initializeAnnotations(member)) {
            ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "member annotations");
            return 0;
        }
        return 1;
    }
    if (source->members == nullptr || memberIndex >= source->memberCount ||
        !ORXXCdrTypeCodeAnnotations_copy(&member->annotations, &source->members[memberIndex].annotations)) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "member annotations");
        return 0;
    }
    uint8_t flags = 0;
    if (!ORXCdrTypeCode_get_member_flags(destination, memberIndex, &flags)) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member is_key property");
        ORXXCdrTypeCodeAnnotations_finalize(&member->annotations);
        return 0;
    }
    if (flags & ORX_CDR_MEMBER_FLAG_KEY) {
        member->annotations.mustUnderstand = 0;
    }
    return 1;
}

int32_t ORXCdrTypeCode_parseAnnotationValue(ORXXCdrAnnotationParameterValue *value, ORXCdrTCKind kind,
                                            const char *text) ORX_NOEXCEPT
{
    ORXXCdrAnnotationParameterValue_finalize(value);
    value->kind = kind;
    value->value.raw = 0;
    if (text == nullptr && kind != ORX_CDR_TK_WSTRING) {
        return 0;
    }
    switch (kind) {
    case ORX_CDR_TK_SHORT: {
        int32_t v;
        if (!parseSigned(text, &v) || v < -32768 || v > 32767) {
            return 0;
        }
        value->value.shortValue = (int16_t)v;
        return 1;
    }
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ENUM: return parseSigned(text, &value->value.longValue) ? 1 : 0;
    case ORX_CDR_TK_USHORT: {
        uint32_t v;
        if (!parseUnsigned(text, &v) || v > 65535u) {
            return 0;
        }
        value->value.ushortValue = (uint16_t)v;
        return 1;
    }
    case ORX_CDR_TK_ULONG: return parseUnsigned(text, &value->value.ulongValue) ? 1 : 0;
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_UINT8: {
        uint32_t v;
        if (!parseUnsigned(text, &v) || v > 255u) {
            return 0;
        }
        value->value.uint8Value = (uint8_t)v;
        return 1;
    }
    case ORX_CDR_TK_INT8: {
        int32_t v;
        if (!parseSigned(text, &v) || v < -128 || v > 127) {
            return 0;
        }
        value->value.int8Value = (int8_t)v;
        return 1;
    }
    case ORX_CDR_TK_LONGLONG: return ORXOsapiUtility_strtoll(text, &value->value.longlongValue) ? 1 : 0;
    case ORX_CDR_TK_ULONGLONG: return ORXOsapiUtility_strtoull(text, &value->value.ulonglongValue, 0) ? 1 : 0;
    case ORX_CDR_TK_FLOAT: return ORXOsapiUtility_strtof(text, &value->value.floatValue) ? 1 : 0;
    case ORX_CDR_TK_DOUBLE: return ORXOsapiUtility_strtod(text, &value->value.doubleValue) ? 1 : 0;
    case ORX_CDR_TK_BOOLEAN:
        if (strcmp(text, "true") == 0 || strcmp(text, "True") == 0) {
            value->value.booleanValue = 1;
            return 1;
        }
        if (strcmp(text, "false") == 0 || strcmp(text, "False") == 0) {
            value->value.booleanValue = 0;
            return 1;
        }
        return 0;
    case ORX_CDR_TK_CHAR: value->value.charValue = text[0]; return 1;
    case ORX_CDR_TK_WCHAR: value->value.wcharValue = (uint16_t)(uint8_t)text[0]; return 1;
    case ORX_CDR_TK_STRING: return ORXXCdrString_replace(&value->value.stringValue, text) != nullptr ? 1 : 0;
    case ORX_CDR_TK_WSTRING: {
        if (text == nullptr || text[0] == '\0') {
            return 1;
        }
        const size_t length = strlen(text);
        ORXXCdrWchar *wide = nullptr;
        if (!ORXOsapiHeap_allocateArray(&wide, length + 1u, ORXXCdrWchar)) {
            return 0;
        }
        for (size_t i = 0; i < length; ++i) {
            wide[i] = (ORXXCdrWchar)(uint8_t)text[i];
        }
        wide[length] = 0;
        const int32_t ok = ORXXCdrWString_replace(&value->value.wstringValue, wide) != nullptr ? 1 : 0;
        ORXOsapiHeap_freeArray(wide);
        return ok;
    }
    default: return 1;
    }
}

int32_t ORXCdrTypeCode_parseAnnotationValues(ORXXCdrTypeCodeAnnotations *block, ORXCdrTCKind kind,
                                             const char *defaultText, const char *minText, const char *maxText,
                                             const char *unitText) ORX_NOEXCEPT
{
    bool withRange = false;
    bool withDefault = false;
    switch (kind) {
    case ORX_CDR_TK_SHORT:
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_USHORT:
    case ORX_CDR_TK_ULONG:
    case ORX_CDR_TK_FLOAT:
    case ORX_CDR_TK_DOUBLE:
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_LONGLONG:
    case ORX_CDR_TK_ULONGLONG:
    case ORX_CDR_TK_LONGDOUBLE:
    case ORX_CDR_TK_INT8:
    case ORX_CDR_TK_UINT8:
        withRange = true;
        withDefault = true;
        break;
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_CHAR:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WCHAR:
    case ORX_CDR_TK_WSTRING: withDefault = true; break;
    default: break;
    }
    if (withDefault && defaultText != nullptr &&
        !ORXCdrTypeCode_parseAnnotationValue(&block->defaultValue, kind, defaultText)) {
        return 0;
    }
    if (withRange && minText != nullptr && !ORXCdrTypeCode_parseAnnotationValue(&block->minValue, kind, minText)) {
        return 0;
    }
    if (withRange && maxText != nullptr && !ORXCdrTypeCode_parseAnnotationValue(&block->maxValue, kind, maxText)) {
        return 0;
    }
    if (unitText != nullptr && unitText[0] != '\0' &&
        !ORXOsapiUtility_strReplaceSized(&block->unit, unitText, strlen(unitText))) {
        return 0;
    }
    return 1;
}

int32_t ORXCdrTypeCode_parse_annotations(ORXCdrTypeCode *self, ORXCdrTCKind kind, const char *defaultText,
                                         const char *minText, const char *maxText, const char *unitText) ORX_NOEXCEPT
{
    if (self == nullptr || isSerialized(self)) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "type annotations");
        return 0;
    }
    const ORXCdrTCKind resolved = ORXCdrTypeCode_get_resolved_kind(self);
    if (resolved == ORX_CDR_TK_NULL) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "resolved type kind");
        return 0;
    }
    if (anyValueText(defaultText, minText, maxText) && kind != resolved) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_PARSE_TEMPLATE,
                                     "annotation value kind does not match expected type kind: %d != %d", (int)resolved,
                                     (int)kind);
        return 0;
    }
    if (!ORXCdrTypeCode_parseAnnotationValues(&self->annotations, kind, defaultText, minText, maxText, unitText)) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_PARSE_TEMPLATE, "type annotation values");
        return 0;
    }
    return 1;
}

int32_t ORXCdrTypeCode_parse_member_annotations(ORXCdrTypeCode *self, uint32_t memberIndex, ORXCdrTCKind kind,
                                                const char *defaultText, const char *minText, const char *maxText,
                                                const char *unitText) ORX_NOEXCEPT
{
    if (self == nullptr || isSerialized(self) || self->members == nullptr || memberIndex >= self->memberCount) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "type member annotations");
        return 0;
    }
    ORXCdrTypeCodeMember *member = &self->members[memberIndex];
    if (member->type == nullptr) {
        ORXCdrTypeCode_logParamError("ORXCdrTypeCodeMember_get_resolved_kind", ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                     "member type");
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member resolved type kind");
        return 0;
    }
    const ORXCdrTCKind resolved = ORXCdrTypeCode_get_resolved_kind(member->type);
    if (resolved == ORX_CDR_TK_NULL) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member resolved type kind");
        return 0;
    }
    if (anyValueText(defaultText, minText, maxText) && kind != resolved) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_PARSE_TEMPLATE,
                                     "annotation value kind does not match member type kind: %d != %d", (int)resolved,
                                     (int)kind);
        return 0;
    }
    if (!ORXCdrTypeCode_parseAnnotationValues(&member->annotations, kind, defaultText, minText, maxText, unitText)) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_PARSE_TEMPLATE, "member annotation values");
        return 0;
    }
    return 1;
}
