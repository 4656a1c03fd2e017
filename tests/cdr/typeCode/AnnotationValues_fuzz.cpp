/* Fuzz target: TypeCode annotation values (default, range and unit) from
 * text, as type descriptions give them. Byte 0 picks the value kind, byte
 * 1 bit 0 whether a string value is held before the parse (a value read
 * into again); the rest is up to four texts split at NULs: default, min,
 * max and unit (absent ones null).
 * Each text is parsed alone into one value: an accepted number written
 * back in decimal (floating point with every digit) parses to the same
 * value, an accepted value copies to an equal one (where equality
 * compares: not a kind without value, not an infinite or NaN number), and
 * a refused string holds nothing. The four then go into one annotation block. Everything
 * is finalized, so that a value lost on the way shows as a leak. */
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdr/typeCode/TypeCodeUtils.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeCode/TypeCode.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

const ORXCdrTCKind kKinds[] = {
    ORX_CDR_TK_SHORT,  ORX_CDR_TK_LONG,     ORX_CDR_TK_USHORT,    ORX_CDR_TK_ULONG, ORX_CDR_TK_FLOAT,
    ORX_CDR_TK_DOUBLE, ORX_CDR_TK_BOOLEAN,  ORX_CDR_TK_CHAR,      ORX_CDR_TK_OCTET, ORX_CDR_TK_ENUM,
    ORX_CDR_TK_STRING, ORX_CDR_TK_LONGLONG, ORX_CDR_TK_ULONGLONG, ORX_CDR_TK_WCHAR, ORX_CDR_TK_WSTRING,
    ORX_CDR_TK_INT8,   ORX_CDR_TK_UINT8,    ORX_CDR_TK_STRUCT,
};

/* The value in decimal, or empty for kinds without a number. */
std::string decimalOf(const ORXXCdrAnnotationParameterValue &v)
{
    char text[64] = {0};
    switch (v.kind) {
    case ORX_CDR_TK_SHORT: snprintf(text, sizeof(text), "%d", v.value.shortValue); break;
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ENUM: snprintf(text, sizeof(text), "%" PRId32, v.value.longValue); break;
    case ORX_CDR_TK_USHORT: snprintf(text, sizeof(text), "%u", v.value.ushortValue); break;
    case ORX_CDR_TK_ULONG: snprintf(text, sizeof(text), "%" PRIu32, v.value.ulongValue); break;
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_UINT8: snprintf(text, sizeof(text), "%u", v.value.uint8Value); break;
    case ORX_CDR_TK_INT8: snprintf(text, sizeof(text), "%d", v.value.int8Value); break;
    case ORX_CDR_TK_LONGLONG: snprintf(text, sizeof(text), "%" PRId64, v.value.longlongValue); break;
    case ORX_CDR_TK_ULONGLONG: snprintf(text, sizeof(text), "%" PRIu64, v.value.ulonglongValue); break;
    case ORX_CDR_TK_FLOAT:
        if (std::isfinite(v.value.floatValue)) snprintf(text, sizeof(text), "%.9g", (double)v.value.floatValue);
        break;
    case ORX_CDR_TK_DOUBLE:
        if (std::isfinite(v.value.doubleValue)) snprintf(text, sizeof(text), "%.17g", v.value.doubleValue);
        break;
    default: break;
    }
    return text;
}

/* Values that equality compares: kinds with a value, floating point only
 * when finite (the comparison is by difference). */
bool comparable(const ORXXCdrAnnotationParameterValue &v)
{
    switch (v.kind) {
    case ORX_CDR_TK_FLOAT: return std::isfinite(v.value.floatValue);
    case ORX_CDR_TK_DOUBLE: return std::isfinite(v.value.doubleValue);
    case ORX_CDR_TK_STRUCT: return false;
    default: return true;
    }
}

bool comparable(const ORXXCdrTypeCodeAnnotations &a)
{
    return comparable(a.defaultValue) && comparable(a.minValue) && comparable(a.maxValue);
}

void emptyValue(ORXXCdrAnnotationParameterValue *v) { memset(v, 0, sizeof(*v)); }

void checkOne(ORXCdrTCKind kind, const char *text, bool heldBefore)
{
    ORXXCdrAnnotationParameterValue v;
    emptyValue(&v);
    if (heldBefore) {
        zephFuzzCheck(ORXCdrTypeCode_parseAnnotationValue(&v, ORX_CDR_TK_STRING, "held before") == 1);
    }
    const int32_t ok = ORXCdrTypeCode_parseAnnotationValue(&v, kind, text);
    zephFuzzCheck(v.kind == kind);
    if (ok) {
        const std::string decimal = decimalOf(v);
        if (!decimal.empty()) {
            ORXXCdrAnnotationParameterValue back;
            emptyValue(&back);
            zephFuzzCheck(ORXCdrTypeCode_parseAnnotationValue(&back, kind, decimal.c_str()) == 1);
            zephFuzzCheck(ORXXCdrAnnotationParameterValue_equals(&back, &v));
            ORXXCdrAnnotationParameterValue_finalize(&back);
        }
        ORXXCdrAnnotationParameterValue copy;
        emptyValue(&copy);
        zephFuzzCheck(ORXXCdrAnnotationParameterValue_copy(&copy, &v) == 1);
        if (comparable(v)) {
            zephFuzzCheck(ORXXCdrAnnotationParameterValue_equals(&copy, &v));
        }
        ORXXCdrAnnotationParameterValue_finalize(&copy);
    } else if (kind == ORX_CDR_TK_STRING) {
        zephFuzzCheck(v.value.stringValue == nullptr);
    }
    ORXXCdrAnnotationParameterValue_finalize(&v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const ORXCdrTCKind kind = kKinds[data[0] % (sizeof(kKinds) / sizeof(kKinds[0]))];
    const bool heldBefore = (data[1] & 1) != 0;
    std::vector<std::string> texts;
    const std::string rest(reinterpret_cast<const char *>(data + 2), size - 2);
    size_t start = 0;
    while (texts.size() < 4 && start <= rest.size()) {
        const size_t nul = rest.find('\0', start);
        texts.push_back(rest.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
    }
    const char *t[4] = {nullptr, nullptr, nullptr, nullptr};
    for (size_t i = 0; i < texts.size(); ++i) {
        t[i] = texts[i].c_str();
        checkOne(kind, t[i], heldBefore);
    }
    ORXXCdrTypeCodeAnnotations block;
    ORXXCdrTypeCodeAnnotations_initialize(&block);
    if (kind < ORX_CDR_TK_COUNT) {
        ORXXCdrTypeCodeAnnotations_setKindDefaults(&block, kind);
    }
    (void)ORXCdrTypeCode_parseAnnotationValues(&block, kind, t[0], t[1], t[2], t[3]);
    ORXXCdrTypeCodeAnnotations copy;
    ORXXCdrTypeCodeAnnotations_initialize(&copy);
    if (ORXXCdrTypeCodeAnnotations_copy(&copy, &block)) {
        if (comparable(block)) {
            zephFuzzCheck(ORXXCdrTypeCodeAnnotations_equals(&copy, &block));
        }
    }
    ORXXCdrTypeCodeAnnotations_finalize(&copy);
    ORXXCdrTypeCodeAnnotations_finalize(&block);
    return 0;
}
