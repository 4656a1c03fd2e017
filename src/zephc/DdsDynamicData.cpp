/* Dynamic data of Dds.h: a serialized sample read into a sample of its
 * type (through the type's language binding and the interpreter) and
 * written out as text by walking that sample along its TypeCode.
 *
 * The walk reads only what the interpreter built: members through the
 * sample access information, sequences through the sequence callbacks of
 * their TypeCode, and it stops at ORX_XCDR_MAX_DATA_DEPTH levels. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "osapi/memory/Heap.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeObject/SequenceSampleAccess.h"
#include "zephc/Dds.h"
#include "zephc/DdsTypePlugin.h"

// Keeps one sample of a type in memory, refills it from serialized bytes and prints it.
// DDS_DynamicData_new accepts only a type whose binding can build and destroy samples, so the
// later calls use that binding unchecked. Each read resets the sample first. Printing builds the
// whole text in a Printer before any of it reaches the caller: value() picks the form by kind and
// comes back to itself through structs, unions, sequences, arrays and aliases, while pretty_ and
// first_ carry the layout between these calls.
struct DDS_DynamicData {
    // Borrowed, not copied: it must outlive this object, since even the delete call reaches the
    // finalize function through it.
    const ORXCdrTypeCode *typeCode;
    DDS_DynamicDataProperty_t property;
    void *sample;
    uint32_t sampleSize;
};

namespace {

// A non-null result means that the access information, both functions and a nonzero size are
// there. The null tests stand before the read of typeSizes, so a type without access information
// is refused, not dereferenced.
const ORXXCdrTypePluginInfo *bindingOf(const ORXCdrTypeCode *tc) noexcept
{
    const ORXXCdrTypePluginInfo *info = tc->typePluginInfo;
    if (tc->sampleAccessInfo == nullptr || info == nullptr || info->initializeEx == nullptr ||
        info->finalizeWithReturn == nullptr || tc->sampleAccessInfo->typeSizes[0] == 0) {
        return nullptr;
    }
    return info;
}

// Order matters: finalize needs the old pointers to release what they hold, the clearing then
// removes them, and initialize starts from zero bytes as it does in DDS_DynamicData_new. False
// means that initialize failed.
bool resetSample(DDS_DynamicData *data) noexcept
{
    const ORXXCdrTypePluginInfo *info = data->typeCode->typePluginInfo;
    info->finalizeWithReturn(data->sample);
    memset(data->sample, 0, data->sampleSize);
    return info->initializeEx(data->sample, 1, 1) != 0;
}

/* ---- Text ------------------------------------------------------------------ */

class Printer {
public:
    explicit Printer(const DDS_PrintFormat &format) : format_(format), pretty_(format.prettyPrint != 0) {}

    std::string &text() { return text_; }

    // For a type Foo with a member x of 1, the root form gives "Foo: {x: 1}" on one line, or
    // "Foo:" with an indented "x: 1" below it when pretty. Without the root the members stand at
    // depth 0 with no braces around them.
    void type(const ORXCdrTypeCode *tc, const void *sample)
    {
        if (format_.includeRoot && tc->name != nullptr) {
            /* The type's name as the member that holds the sample. */
            text_ += tc->name;
            text_ += ": ";
            first_ = false;
            value(tc, sample, nullptr, 0, 0);
        } else {
            complexBody(tc, sample, 0);
        }
        if (pretty_) {
            text_ += '\n';
        }
    }

private:
    /* A value of tc at sample + offset; member: its member record (for
     * the sequence callbacks), or null. */
    void value(const ORXCdrTypeCode *tc, const void *sample, const ORXCdrTypeCodeMember *member, uint32_t offset,
               uint32_t depth);
    void complexBody(const ORXCdrTypeCode *tc, const void *record, uint32_t depth);
    void structMembers(const ORXCdrTypeCode *tc, const uint8_t *record, uint32_t depth);
    void unionBranch(const ORXCdrTypeCode *tc, const uint8_t *record, uint32_t depth);
    void sequence(const ORXCdrTypeCode *tc, const void *sample, const ORXCdrTypeCodeMember *member, uint32_t offset,
                  uint32_t depth);
    void array(const ORXCdrTypeCode *tc, const uint8_t *elements, uint32_t depth);
    void elements(const ORXCdrTypeCode *element, const uint8_t *buffer, bool pointers, uint32_t count, uint32_t depth);
    void primitive(ORXCdrTCKind kind, const void *at);
    void enumerator(const ORXCdrTypeCode *tc, int32_t value);
    void string(const char *s);
    void wideString(const uint16_t *s);
    void item(const char *name, uint32_t depth);
    void beginBlock(uint32_t depth);
    void endBlock(uint32_t depth);
    void number(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    // A reference: the caller's format must live as long as the Printer.
    const DDS_PrintFormat &format_;
    /* Lines of their own; off inside sequences and arrays, whose elements
     * are written in braces on the line of the member. */
    bool pretty_;
    std::string text_;
    // True until the current block has an item; item() then leaves out the separator before the
    // name.
    bool first_ = true;
};

void Printer::number(const char *fmt, ...)
{
    char buffer[64];
    va_list args;
    va_start(args, fmt);
    const int n = vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    if (n > 0) {
        // vsnprintf returns the length the full text needs, so a result of 70 is cut to the 63
        // characters that fit before the terminator.
        text_.append(buffer, (size_t)n < sizeof(buffer) ? (size_t)n : sizeof(buffer) - 1);
    }
}

// The separator goes before an item, never after one, so type() adds the last line break itself.
// Pretty form indents by four spaces a level: depth 2 gives 8.
void Printer::item(const char *name, uint32_t depth)
{
    if (pretty_) {
        if (!first_) {
            text_ += '\n';
        }
        text_.append((size_t)depth * 4u, ' ');
    } else if (!first_) {
        text_ += ", ";
    }
    first_ = false;
    text_ += name;
    text_ += ": ";
}

/* A nested block: on the following lines (pretty) or in braces. */
void Printer::beginBlock(uint32_t)
{
    if (pretty_) {
        // item() has just written the name with ": "; the nested members go on lines of their own,
        // so the space is dropped and "pos: " becomes "pos:".
        if (!text_.empty() && text_.back() == ' ') {
            text_.pop_back();
        }
    } else {
        text_ += '{';
        first_ = true;
    }
}

void Printer::endBlock(uint32_t)
{
    if (!pretty_) {
        text_ += '}';
    }
    // Set even when the block was empty, where beginBlock left it true: the sibling after "a: {}"
    // must still get its ", ".
    first_ = false;
}

// The distance between neighbouring elements of a sequence or array. The size in the access
// information wins over the table; 0 means unknown, and elements() then prints no elements that
// are stored in a row.
uint32_t inMemorySize(const ORXCdrTypeCode *tc) noexcept
{
    if (tc->sampleAccessInfo != nullptr && tc->sampleAccessInfo->typeSizes[0] != 0) {
        return tc->sampleAccessInfo->typeSizes[0];
    }
    const uint32_t kind = (uint32_t)ORXXCdrTypeCode_kindOf(tc);
    /* Primitives, enumerations and strings: the core's table of sizes in memory. */
    if (kind < ORX_CDR_TK_COUNT && ORXXCdr_TCKind_g_primitiveSizes[kind] > 0) {
        return (uint32_t)ORXXCdr_TCKind_g_primitiveSizes[kind];
    }
    switch (kind) {
    case ORX_CDR_TK_SEQUENCE: return (uint32_t)sizeof(ORXXCdrShortSeq);
    case ORX_CDR_TK_ALIAS: return tc->isPointer ? (uint32_t)sizeof(void *) : inMemorySize(tc->contentType);
    default: return 0;
    }
}

/* The kind of tc with the aliases that are not pointers resolved: an
 * optional member whose type is an alias of a string is held as the
 * string's own pointer, like an optional string. */
ORXCdrTCKind resolvedKind(const ORXCdrTypeCode *tc) noexcept
{
    // The bound ends a chain of aliases that loops. A null type or too long a chain gives
    // ORX_CDR_TK_NULL, which the callers take as not a string.
    for (uint32_t depth = 0; tc != nullptr && depth <= ORX_XCDR_MAX_DATA_DEPTH; ++depth) {
        const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
        if (kind != ORX_CDR_TK_ALIAS || tc->isPointer) return kind;
        tc = tc->contentType;
    }
    return ORX_CDR_TK_NULL;
}

// Optional is inferred, not flagged: neither key nor required, and without labels, which mark
// union branches. A null member, as passed for elements and for the content of an alias, is never
// optional.
bool isOptional(const ORXCdrTypeCodeMember *m) noexcept
{
    return m != nullptr && m->labelCount == 0 &&
           (m->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0;
}

void Printer::value(const ORXCdrTypeCode *tc, const void *sample, const ORXCdrTypeCodeMember *member, uint32_t offset,
                    uint32_t depth)
{
    const uint8_t *at = static_cast<const uint8_t *>(sample) + offset;
    if (depth > ORX_XCDR_MAX_DATA_DEPTH || tc == nullptr) {
        text_ += "...";
        return;
    }
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
    // Before any pointer is followed: the sequence callback is given the enclosing sample, the
    // offset and the member, and finds the sequence from them.
    if (kind == ORX_CDR_TK_SEQUENCE) {
        sequence(tc, sample, member, offset, depth);
        return;
    }
    const bool optional = isOptional(member);
    // At most one pointer is followed here, even when several of these conditions hold. An
    // optional string is left out because its own character pointer already says whether it is
    // there, and string() prints a null one.
    if ((member != nullptr && member->isPointer) || (optional && resolvedKind(tc) != ORX_CDR_TK_STRING) ||
        (kind == ORX_CDR_TK_ALIAS && tc->isPointer)) {
        at = *(const uint8_t *const *)at;
        if (at == nullptr) {
            text_ += "null";
            return;
        }
    }
    switch (kind) {
    // The member is not passed on, or an optional one would have its pointer followed a second
    // time. The depth stays, as an alias adds no level to the text.
    case ORX_CDR_TK_ALIAS: value(tc->contentType, at, nullptr, 0, depth); return;
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_VALUE:
    case ORX_CDR_TK_UNION:
        beginBlock(depth);
        complexBody(tc, at, depth + 1);
        endBlock(depth);
        return;
    case ORX_CDR_TK_ARRAY: array(tc, at, depth); return;
    case ORX_CDR_TK_ENUM: enumerator(tc, *(const int32_t *)at); return;
    case ORX_CDR_TK_STRING: string(*(const char *const *)at); return;
    case ORX_CDR_TK_WSTRING: wideString(*(const uint16_t *const *)at); return;
    default: primitive(kind, at);
    }
}

void Printer::complexBody(const ORXCdrTypeCode *tc, const void *record, uint32_t depth)
{
    const uint8_t *r = static_cast<const uint8_t *>(record);
    if (ORXXCdrTypeCode_kindOf(tc) == ORX_CDR_TK_UNION) {
        unionBranch(tc, r, depth);
    } else {
        structMembers(tc, r, depth);
    }
}

void Printer::structMembers(const ORXCdrTypeCode *tc, const uint8_t *record, uint32_t depth)
{
    const ORXXCdrSampleAccessInfo *sai = tc->sampleAccessInfo;
    if (sai == nullptr || sai->memberAccessInfos == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember *m = &tc->members[i];
        item(m->name != nullptr ? m->name : "?", depth);
        const uint32_t offset = sai->memberAccessInfos[i].offsets[0];
        // Here the record holds a pointer to a string pointer, so either of the two can be null,
        // and both cases print null. With optionalStringsInPlace set, value() reads the string
        // pointer from the record itself.
        if (isOptional(m) && resolvedKind(m->type) == ORX_CDR_TK_STRING && sai->optionalStringsInPlace == 0) {
            const char *const *holder = *(const char *const *const *)(record + offset);
            if (holder == nullptr) {
                text_ += "null";
            } else {
                string(*holder);
            }
            continue;
        }
        value(m->type, record, m, offset, depth);
    }
}

int32_t readDiscriminator(const ORXCdrTypeCode *tc, const uint8_t *at) noexcept
{
    switch (inMemorySize(tc)) {
    case 1: return *(const int8_t *)at;
    case 2: return *(const int16_t *)at;
    default: return *(const int32_t *)at;
    }
}

void Printer::unionBranch(const ORXCdrTypeCode *tc, const uint8_t *record, uint32_t depth)
{
    const ORXXCdrSampleAccessInfo *sai = tc->sampleAccessInfo;
    if (sai == nullptr || sai->memberAccessInfos == nullptr || tc->contentType == nullptr) {
        return;
    }
    // Slot 0 of the access information belongs to the discriminator, so member i is found in slot
    // i + 1; a struct has no such shift.
    const int32_t d = readDiscriminator(tc->contentType, record + sai->memberAccessInfos[0].offsets[0]);
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember *m = &tc->members[i];
        if (ORXXCdrTypeCodeMember_hasLabel(m, d, 0) || (int32_t)i == tc->defaultIndex) {
            item(m->name != nullptr ? m->name : "?", depth);
            value(m->type, record, m, sai->memberAccessInfos[i + 1].offsets[0], depth);
            return;
        }
    }
    item("_d", depth);
    number("%d", d);
}

void Printer::sequence(const ORXCdrTypeCode *tc, const void *sample, const ORXCdrTypeCodeMember *member,
                       uint32_t offset, uint32_t depth)
{
    const ORXXCdrSampleAccessInfo *sai = tc->sampleAccessInfo;
    ORXXCdrSequenceBufferResult result;
    memset(&result, 0, sizeof(result));
    uint32_t length = 0;
    if (sai == nullptr || sai->getSequenceBuffer == nullptr) {
        text_ += "[]";
        return;
    }
    sai->getSequenceBuffer(&result, const_cast<void *>(sample), &length, offset, 0, tc, member, 0, nullptr);
    if (result.isNull) {
        text_ += "null";
        return;
    }
    if (result.data.buffer == nullptr) {
        length = 0;
    }
    elements(tc->contentType, static_cast<const uint8_t *>(result.data.buffer), result.elementsArePointers != 0, length,
             depth);
}

// All dimensions are printed as one flat list: a length of 2 with a second dimension of 3 gives 6
// elements.
void Printer::array(const ORXCdrTypeCode *tc, const uint8_t *at, uint32_t depth)
{
    uint64_t count = tc->length;
    for (uint32_t i = 1; i < tc->dimensionCount && tc->dimensions != nullptr; ++i) {
        count *= tc->dimensions[i];
    }
    // The product is 64 bits wide so that a large count is seen before the cast: 65536 by 65536 is
    // one more than UINT32_MAX and prints as [].
    elements(tc->contentType, at, false, count > UINT32_MAX ? 0 : (uint32_t)count, depth);
}

void Printer::elements(const ORXCdrTypeCode *element, const uint8_t *buffer, bool pointers, uint32_t count,
                       uint32_t depth)
{
    const uint32_t size = element != nullptr ? inMemorySize(element) : 0;
    text_ += '[';
    // Nested blocks change the layout flags, so both are put back after the list; otherwise the
    // next member of the enclosing block would lose its own line.
    const bool outer = first_;
    const bool pretty = pretty_;
    pretty_ = false;
    for (uint32_t i = 0; i < count && (size != 0 || pointers); ++i) {
        if (i != 0) {
            text_ += ", ";
        }
        const uint8_t *at = pointers ? ((const uint8_t *const *)buffer)[i] : buffer + (size_t)i * size;
        first_ = true;
        value(element, at, nullptr, 0, depth + 1);
    }
    first_ = outer;
    pretty_ = pretty;
    text_ += ']';
}

void Printer::primitive(ORXCdrTCKind kind, const void *at)
{
    switch (kind) {
    case ORX_CDR_TK_BOOLEAN: text_ += *(const uint8_t *)at != 0 ? "true" : "false"; return;
    case ORX_CDR_TK_CHAR: number("'%c'", *(const char *)at); return;
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_UINT8: number("%u", (unsigned)*(const uint8_t *)at); return;
    case ORX_CDR_TK_INT8: number("%d", (int)*(const int8_t *)at); return;
    case ORX_CDR_TK_SHORT: number("%d", (int)*(const int16_t *)at); return;
    case ORX_CDR_TK_USHORT:
    case ORX_CDR_TK_WCHAR: number("%u", (unsigned)*(const uint16_t *)at); return;
    case ORX_CDR_TK_LONG: number("%d", *(const int32_t *)at); return;
    case ORX_CDR_TK_ULONG: number("%u", *(const uint32_t *)at); return;
    case ORX_CDR_TK_LONGLONG: number("%lld", (long long)*(const int64_t *)at); return;
    case ORX_CDR_TK_ULONGLONG: number("%llu", (unsigned long long)*(const uint64_t *)at); return;
    // %g keeps six significant digits: 1234567 prints as 1.23457e+06.
    case ORX_CDR_TK_FLOAT: number("%g", (double)*(const float *)at); return;
    case ORX_CDR_TK_DOUBLE: number("%g", *(const double *)at); return;
    default: text_ += '?';
    }
}

void Printer::enumerator(const ORXCdrTypeCode *tc, int32_t v)
{
    if (!format_.enumAsInt) {
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            if (tc->members[i].ordinal == v && tc->members[i].name != nullptr) {
                text_ += tc->members[i].name;
                return;
            }
        }
    }
    number("%d", v);
}

void Printer::string(const char *s)
{
    if (s == nullptr) {
        text_ += "null";
        return;
    }
    text_ += '"';
    text_ += s;
    text_ += '"';
}

void Printer::wideString(const uint16_t *s)
{
    if (s == nullptr) {
        text_ += "null";
        return;
    }
    text_ += '"';
    for (; *s != 0; ++s) {
        // Units from 0x80 up become one ? each, so a character held as a surrogate pair prints as
        // two.
        text_ += *s < 0x80 ? (char)*s : '?';
    }
    text_ += '"';
}

} // namespace

extern "C" {

DDS_DynamicData *DDS_DynamicData_new(const ORXCdrTypeCode *tc, const DDS_DynamicDataProperty_t *property) noexcept
{
    if (tc == nullptr || property == nullptr) {
        return nullptr;
    }
    const ORXXCdrTypePluginInfo *info = bindingOf(tc);
    if (info == nullptr) {
        return nullptr;
    }
    DDS_DynamicData *data = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&data, DDS_DynamicData)) {
        return nullptr;
    }
    data->typeCode = tc;
    data->property = *property;
    data->sampleSize = tc->sampleAccessInfo->typeSizes[0];
    data->sample = nullptr;
    if (!ORXOsapiHeap_allocateBufferAligned(&data->sample, data->sampleSize, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT)) {
        ORXOsapiHeap_freeStructure(data);
        return nullptr;
    }
    memset(data->sample, 0, data->sampleSize);
    // A failed initialize may have built part of the sample, so it is finalized before the block
    // is freed; the clearing above leaves zeros in the members it did not reach.
    if (info->initializeEx(data->sample, 1, 1) == 0) {
        info->finalizeWithReturn(data->sample);
        ORXOsapiHeap_freeBufferAligned(data->sample);
        ORXOsapiHeap_freeStructure(data);
        return nullptr;
    }
    return data;
}

void DDS_DynamicData_delete(DDS_DynamicData *data) noexcept
{
    if (data == nullptr) {
        return;
    }
    data->typeCode->typePluginInfo->finalizeWithReturn(data->sample);
    ORXOsapiHeap_freeBufferAligned(data->sample);
    ORXOsapiHeap_freeStructure(data);
}

DDS_ReturnCode_t DDS_DynamicData_from_cdr_buffer(DDS_DynamicData *data, const char *buffer, uint32_t length) noexcept
{
    // A negative buffer_max_size means no limit and is tested first, so the cast sees no negative
    // number. With a limit of 100, 100 bytes pass and 101 are refused, and the old sample stays as
    // it was.
    if (data == nullptr || buffer == nullptr ||
        (data->property.buffer_max_size >= 0 && length > (uint32_t)data->property.buffer_max_size)) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    if (!resetSample(data)) {
        return DDS_RETCODE_ERROR;
    }
    if (!zeph::zephc::detail::deserializeSample(data->typeCode, data->sample, buffer, length)) {
        // The read may have stopped halfway; the reset keeps a half-filled sample from being
        // printed later. Its result does not matter, as the call fails anyway.
        resetSample(data);
        return DDS_RETCODE_ERROR;
    }
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_PrintFormatProperty_to_print_format(const DDS_PrintFormatProperty *property,
                                                         DDS_PrintFormat *format) noexcept
{
    if (property == nullptr || format == nullptr) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    if (property->kind != DDS_DEFAULT_PRINT_FORMAT) {
        return DDS_RETCODE_UNSUPPORTED;
    }
    format->prettyPrint = property->pretty_print != 0 ? 1 : 0;
    format->enumAsInt = property->enum_as_int != 0 ? 1 : 0;
    format->includeRoot = property->include_root_elements != 0 ? 1 : 0;
    return DDS_RETCODE_OK;
}

// Works in two calls: a null str only reports the size, then a buffer of that size is filled. The
// size counts the terminator, so "x: 1" with its line break needs 6. It is reported also when the
// buffer is too small.
DDS_ReturnCode_t DDS_DynamicDataFormatter_to_string_w_format(const DDS_DynamicData *data, char *str, uint32_t *size,
                                                             const DDS_PrintFormat *format) noexcept
{
    if (data == nullptr || size == nullptr || format == nullptr) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    Printer printer(*format);
    try {
        printer.type(data->typeCode, data->sample);
    } catch (...) {
        // Growing the text can throw std::bad_alloc, which must not leave a noexcept function, or
        // the program would terminate.
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    const std::string &text = printer.text();
    if (text.size() >= UINT32_MAX) {
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    const uint32_t needed = (uint32_t)text.size() + 1u;
    // Read before the next line overwrites it with the size needed.
    const uint32_t room = *size;
    *size = needed;
    if (str == nullptr) {
        return DDS_RETCODE_OK;
    }
    if (room < needed) {
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    memcpy(str, text.c_str(), needed);
    return DDS_RETCODE_OK;
}
}
