/* Annotation blocks of TypeCodes and members: per-kind defaults, copies,
 * comparisons, release, and the range and default-value questions that
 * program generation and the TypeObject conversions ask.
 *
 * A block owns the texts of its values (kind 13 strings, kind 21 wide
 * strings), its unit and its two aux texts. Initialising a block never
 * releases what it held: callers finalize first. Nothing here logs; only
 * text duplication can fail.
 */
#include <float.h>
#include <math.h>
#include <string.h>

#include "xcdr/infrastructure/String.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeCode/TypeCode_impl.h"

namespace zeph::xcdr::detail {

// Returns the first type code in the contentType chain that is not an alias, or the input itself
// when it is none. The result is null for a null input, for a chain that ends in null and for one
// with more than kMaxAliasChain aliases. Callers must therefore test the result before reading it.
const ORXCdrTypeCode *followAllAliases(const ORXCdrTypeCode *tc) noexcept
{
    uint32_t steps = 0;
    while (tc != nullptr && ORXXCdrTypeCode_kindOf(tc) == ORX_CDR_TK_ALIAS) {
        // The step limit is what ends a cyclic chain, which would otherwise loop forever. A chain
        // of exactly kMaxAliasChain aliases still resolves; one more gives null.
        if (++steps > kMaxAliasChain) {
            return nullptr;
        }
        tc = tc->contentType;
    }
    return tc;
}

// Clearing each pointer after its release lets a block be finalized twice, or reused as a copy
// destination, without freeing the same text again.
void freeAuxTexts(ORXXCdrTypeCodeAnnotations *block) noexcept
{
    ORXXCdrString_free(block->auxText1);
    block->auxText1 = nullptr;
    ORXXCdrString_free(block->auxText2);
    block->auxText2 = nullptr;
}

} // namespace zeph::xcdr::detail

using namespace zeph::xcdr::detail;

namespace {

// Null counts as the empty text, so a string default that holds no text compares equal to one that
// holds "". The sign of the result also gives the order used by isLess.
int compareTexts(const char *a, const char *b) noexcept { return strcmp(a != nullptr ? a : "", b != nullptr ? b : ""); }

/* Lexical order of two wide texts, null as empty. */
int compareWideTexts(const ORXXCdrWchar *a, const ORXXCdrWchar *b) noexcept
{
    static const ORXXCdrWchar empty = 0;
    if (a == nullptr) {
        a = &empty;
    }
    if (b == nullptr) {
        b = &empty;
    }
    for (;; ++a, ++b) {
        // The difference test comes before the end test, so a text that is a prefix of the other
        // stops at its terminator and sorts first: "ab" against "abc" compares 0 with 'c' and
        // yields -1.
        if (*a != *b) {
            return *a < *b ? -1 : 1;
        }
        if (*a == 0) {
            return 0;
        }
    }
}

bool isEmptyText(const char *text) noexcept { return text == nullptr || text[0] == '\0'; }

// Overwrites the value without releasing a text it may hold, so use it only on a value that owns
// none or whose text was just freed.
void setValue(ORXXCdrAnnotationParameterValue *v, ORXCdrTCKind kind, uint64_t raw) noexcept
{
    v->kind = kind;
    v->value.raw = raw;
}

// Gives the value word whose leading bytes are those of the typed value, so that setRange can take
// the ends of each kind as plain words. Reading the matching union field later returns the same
// number.
template <typename T>
uint64_t rawOf(T value) noexcept
{
    ORXXCdrAnnotationParameterValue v;
    // Clears the bytes that a narrow T does not cover. Without this the upper part of the word
    // would be indeterminate for an int16_t, which fills only two bytes.
    v.value.raw = 0;
    static_assert(sizeof(T) <= sizeof(v.value), "fits the value word");
    memcpy(&v.value, &value, sizeof(T));
    return v.value.raw;
}

// Sets a zero default along with both ends, all three with the same kind. The equality and order
// functions reject values of different kinds, so the shared kind is what makes them comparable.
void setRange(ORXXCdrTypeCodeAnnotations *block, ORXCdrTCKind kind, uint64_t min, uint64_t max) noexcept
{
    setValue(&block->defaultValue, kind, 0);
    setValue(&block->minValue, kind, min);
    setValue(&block->maxValue, kind, max);
}

/* Value of an integer-like kind widened for comparison; *isSigned says how
 * to read it. Returns false for kinds that are not integer-like. */
bool integerOf(const ORXXCdrAnnotationParameterValue *v, int64_t *s, uint64_t *u, bool *isSigned) noexcept
{
    // Just one of *s and *u is written, as *isSigned tells, and none on a false return; callers
    // start both at zero. The enumeration value is read through longValue, as a signed number.
    switch (v->kind) {
    case ORX_CDR_TK_SHORT:
        *s = v->value.shortValue;
        *isSigned = true;
        return true;
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_ENUM:
        *s = v->value.longValue;
        *isSigned = true;
        return true;
    case ORX_CDR_TK_LONGLONG:
        *s = v->value.longlongValue;
        *isSigned = true;
        return true;
    // The cast fixes the sign of a character whatever the platform's plain char does: byte 0xFF is
    // read as -1 and so sorts below 0.
    case ORX_CDR_TK_CHAR:
        *s = (signed char)v->value.charValue;
        *isSigned = true;
        return true;
    case ORX_CDR_TK_INT8:
        *s = v->value.int8Value;
        *isSigned = true;
        return true;
    case ORX_CDR_TK_USHORT:
    case ORX_CDR_TK_WCHAR:
        *u = v->value.ushortValue;
        *isSigned = false;
        return true;
    case ORX_CDR_TK_ULONG:
        *u = v->value.ulongValue;
        *isSigned = false;
        return true;
    case ORX_CDR_TK_ULONGLONG:
        *u = v->value.ulonglongValue;
        *isSigned = false;
        return true;
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_UINT8:
        *u = v->value.octetValue;
        *isSigned = false;
        return true;
    default: return false;
    }
}

/* Non-zero test shared by isNonZero and hasNonDefaultDefault; emptyTextCounts
 * tells whether an allocated but empty text counts. */
bool valueIsNonZero(const ORXXCdrAnnotationParameterValue *v, bool emptyTextCounts) noexcept
{
    int64_t s = 0;
    uint64_t u = 0;
    bool isSigned = false;
    if (integerOf(v, &s, &u, &isSigned)) {
        return isSigned ? s != 0 : u != 0;
    }
    switch (v->kind) {
    // Floating values within epsilon of zero count as zero: 1e-8f is below FLT_EPSILON, about
    // 1.19e-7, and gives false. A NaN also gives false, since its comparison fails.
    case ORX_CDR_TK_FLOAT: return fabsf(v->value.floatValue) > FLT_EPSILON;
    case ORX_CDR_TK_DOUBLE: return fabs(v->value.doubleValue) > DBL_EPSILON;
    case ORX_CDR_TK_STRING:
        return v->value.stringValue != nullptr && (emptyTextCounts || v->value.stringValue[0] != '\0');
    case ORX_CDR_TK_WSTRING:
        return v->value.wstringValue != nullptr && (emptyTextCounts || v->value.wstringValue[0] != 0);
    default: return false;
    }
}

uint8_t hasNonDefaultDefaultFor(const ORXCdrTypeCode *tc, const ORXXCdrAnnotationParameterValue *value) noexcept
{
    if (value == nullptr) {
        return 0;
    }
    // For kinds other than enumerations the type plays no part, and the default is simply compared
    // with zero or the empty text. An enumeration value without a type code falls back to the same
    // zero test.
    if (value->kind != ORX_CDR_TK_ENUM || tc == nullptr) {
        return valueIsNonZero(value, false) ? 1 : 0;
    }
    /* An enumeration value counts when it differs from the enumeration's own
     * default: through an alias, the enumeration's default annotation; on the
     * enumeration itself, its first enumerator. */
    int32_t enumDefault = 0;
    // The alias branch reads the stored annotation of the enumeration at the end of the chain, so
    // that annotation must be set up beforehand. If the chain ends in anything else, the
    // comparison is with 0.
    if (ORXXCdrTypeCode_kindOf(tc) == ORX_CDR_TK_ALIAS) {
        const ORXCdrTypeCode *end = followAllAliases(tc);
        if (end != nullptr && ORXXCdrTypeCode_kindOf(end) == ORX_CDR_TK_ENUM) {
            enumDefault = end->annotations.defaultValue.value.enumValue;
        }
    } else if (tc->memberCount > 0 && tc->members != nullptr) {
        // With a first enumerator of ordinal 5, a value of 5 is the default and gives 0, while a
        // value of 0 gives 1.
        enumDefault = tc->members[0].ordinal;
    }
    return value->value.enumValue != enumDefault ? 1 : 0;
}

} // namespace

void ORXXCdrTypeCodeAnnotations_initialize(ORXXCdrTypeCodeAnnotations *self) noexcept
{
    if (self == nullptr) {
        return;
    }
    // Zeroing gives the three values kind 0 and clears the text pointers. Copy and finalize look
    // at the old contents to decide what to free, so a raw block must pass through here before
    // either of them.
    memset(self, 0, sizeof(*self));
    self->allowedRepresentationMask = ORX_XCDR_REPRESENTATION_MASK_XCDR | ORX_XCDR_REPRESENTATION_MASK_XCDR2;
    self->auxKind = 2u;
    self->memberSetting = 1u;
}

// Fills in the default and, for numeric kinds, the full range of the type. Earlier contents are
// overwritten without release, so the block should be freshly initialized or finalized. Kinds not
// listed leave it as it was.
void ORXXCdrTypeCodeAnnotations_setKindDefaults(ORXXCdrTypeCodeAnnotations *self, ORXCdrTCKind kind) noexcept
{
    if (self == nullptr) {
        return;
    }
    switch (kind) {
    case ORX_CDR_TK_SHORT: setRange(self, kind, rawOf<int16_t>(INT16_MIN), rawOf<int16_t>(INT16_MAX)); break;
    case ORX_CDR_TK_LONG: setRange(self, kind, rawOf<int32_t>(INT32_MIN), rawOf<int32_t>(INT32_MAX)); break;
    case ORX_CDR_TK_USHORT: setRange(self, kind, 0, rawOf<uint16_t>(UINT16_MAX)); break;
    case ORX_CDR_TK_ULONG: setRange(self, kind, 0, rawOf<uint32_t>(UINT32_MAX)); break;
    // The lower end is -FLT_MAX because FLT_MIN is the smallest positive normal number, not the
    // most negative one. The double case follows the same pattern.
    case ORX_CDR_TK_FLOAT: setRange(self, kind, rawOf<float>(-FLT_MAX), rawOf<float>(FLT_MAX)); break;
    case ORX_CDR_TK_DOUBLE: setRange(self, kind, rawOf<double>(-DBL_MAX), rawOf<double>(DBL_MAX)); break;
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_UINT8: setRange(self, kind, 0, rawOf<uint8_t>(UINT8_MAX)); break;
    case ORX_CDR_TK_INT8: setRange(self, kind, rawOf<int8_t>(INT8_MIN), rawOf<int8_t>(INT8_MAX)); break;
    case ORX_CDR_TK_LONGLONG: setRange(self, kind, rawOf<int64_t>(INT64_MIN), rawOf<int64_t>(INT64_MAX)); break;
    case ORX_CDR_TK_ULONGLONG: setRange(self, kind, 0, UINT64_MAX); break;
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_CHAR:
    case ORX_CDR_TK_WCHAR:
    case ORX_CDR_TK_STRING:
    // These kinds get a default but no range: the ends keep kind 0 from initialization, which the
    // range checks read as absent. For the two text kinds the zero word is a null text.
    case ORX_CDR_TK_WSTRING: setValue(&self->defaultValue, kind, 0); break;
    default: break;
    }
}

// Sets up the type's own block from the given kind. Members of an enumeration and the contentType
// of an alias must already be in place, because the defaults are derived from them.
void ORXXCdrTypeCode_initializeAnnotations(ORXCdrTypeCode *self, ORXCdrTCKind kind) noexcept
{
    if (self == nullptr) {
        return;
    }
    ORXXCdrTypeCodeAnnotations_initialize(&self->annotations);
    switch (kind) {
    case ORX_CDR_TK_NULL:
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    // Constructed types have no default of their own, so nothing is left to drop for a pointer and
    // the function can return here.
    case ORX_CDR_TK_VALUE: return;
    case ORX_CDR_TK_ENUM:
        if (self->memberCount > 0 && self->members != nullptr) {
            // setValue clears the whole word before the narrower enumValue is stored, so copies
            // that move the raw word carry no stale bytes. An enumeration without members keeps a
            // default of kind 0.
            setValue(&self->annotations.defaultValue, ORX_CDR_TK_ENUM, 0);
            self->annotations.defaultValue.value.enumValue = self->members[0].ordinal;
        }
        break;
    case ORX_CDR_TK_ALIAS: {
        const ORXCdrTypeCode *end = followAllAliases(self);
        if (end == nullptr) {
            /* A chain that ends in nothing (or loops) has no defaults. */
            break;
        }
        const ORXCdrTCKind endKind = ORXXCdrTypeCode_kindOf(end);
        if (endKind == ORX_CDR_TK_ENUM) {
            setValue(&self->annotations.defaultValue, ORX_CDR_TK_ENUM, 0);
            // The default is taken from the target's block rather than its member list, so the
            // target enumeration has to be initialized before its aliases.
            self->annotations.defaultValue.value.enumValue = end->annotations.defaultValue.value.enumValue;
        } else {
            /* endKind is never an alias here, so this recurses once. */
            ORXXCdrTypeCode_initializeAnnotations(self, endKind);
            return;
        }
        break;
    }
    default:
        if (kind < ORX_CDR_TK_COUNT) {
            ORXXCdrTypeCodeAnnotations_setKindDefaults(&self->annotations, kind);
        }
        break;
    }
    // A pointer type keeps its range but loses its default, which goes back to kind 0.
    if (self->isPointer) {
        ORXXCdrAnnotationParameterValue_finalize(&self->annotations.defaultValue);
    }
}

// Returns 0 for a null member or when copying the type's annotations fails, otherwise 1. The
// member's type must have its annotations ready first, since they are inherited here.
uint8_t ORXXCdrTypeCodeMember_initializeAnnotations(ORXCdrTypeCodeMember *self) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    ORXXCdrTypeCodeAnnotations_initialize(&self->annotations);
    // A member without a type is handled as the null kind, for which setKindDefaults adds nothing;
    // the call still succeeds with the plain initial block.
    const ORXCdrTCKind kind = self->type != nullptr ? ORXXCdrTypeCode_kindOf(self->type) : ORX_CDR_TK_NULL;
    switch (kind) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_ALIAS:
    case ORX_CDR_TK_VALUE:
        // These types may carry annotations that the kind alone cannot supply, such as an
        // enumeration's first ordinal or an alias's narrowed range. The copy duplicates texts, so
        // the member never shares ownership with its type.
        if (!ORXXCdrTypeCodeAnnotations_copy(&self->annotations, &self->type->annotations)) {
            return 0;
        }
        break;
    default: ORXXCdrTypeCodeAnnotations_setKindDefaults(&self->annotations, kind); break;
    }
    // A member is optional when it is neither key nor required and has no labels. Labelled members
    // are excluded so that they keep their default.
    const bool optional =
        (self->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0 && self->labelCount == 0;
    if (optional || self->isPointer) {
        // Finalize is used rather than a plain reset because a default copied from the type may
        // own a text. Only the default goes; the inherited range stays.
        ORXXCdrAnnotationParameterValue_finalize(&self->annotations.defaultValue);
    }
    if (self->flags & ORX_CDR_MEMBER_FLAG_KEY) {
        // The initial block already has 0 here, so this matters for a setting that came in with
        // the copied type annotations.
        self->annotations.mustUnderstand = 0;
    }
    return 1;
}

// The kind decides which release function runs, so it must match what the word holds. Resetting
// the value to kind 0 afterwards makes a repeated call free nothing.
void ORXXCdrAnnotationParameterValue_finalize(ORXXCdrAnnotationParameterValue *self) noexcept
{
    if (self == nullptr) {
        return;
    }
    if (self->kind == ORX_CDR_TK_STRING) {
        ORXXCdrString_free(self->value.stringValue);
    } else if (self->kind == ORX_CDR_TK_WSTRING) {
        ORXXCdrWString_free(self->value.wstringValue);
    }
    setValue(self, ORX_CDR_TK_NULL, 0);
}

uint8_t ORXXCdrAnnotationParameterValue_copy(ORXXCdrAnnotationParameterValue *destination,
                                             const ORXXCdrAnnotationParameterValue *source) noexcept
{
    if (destination == nullptr || source == nullptr) {
        return 0;
    }
    // This test must precede the finalize below, which would otherwise free the very text that is
    // about to be copied.
    if (destination == source) {
        return 1;
    }
    ORXXCdrAnnotationParameterValue_finalize(destination);
    destination->kind = source->kind;
    switch (source->kind) {
    case ORX_CDR_TK_NULL: return 1;
    case ORX_CDR_TK_STRING:
        // The replace call frees the old text, so the pointer has to be null rather than leftover
        // bits. A null source text ends as a value of the text kind with no text, and that is a
        // success.
        destination->value.stringValue = nullptr;
        if (source->value.stringValue == nullptr) {
            return 1;
        }
        return ORXXCdrString_replace(&destination->value.stringValue, source->value.stringValue) != nullptr ? 1 : 0;
    case ORX_CDR_TK_WSTRING:
        destination->value.wstringValue = nullptr;
        if (source->value.wstringValue == nullptr) {
            return 1;
        }
        return ORXXCdrWString_replace(&destination->value.wstringValue, source->value.wstringValue) != nullptr ? 1 : 0;
    default: destination->value.raw = source->value.raw; return 1;
    }
}

// Values of different kinds are never equal, even with the same number: a short 1 and a long 1
// give 0. A null argument also gives 0, even when both are null.
uint8_t ORXXCdrAnnotationParameterValue_equals(const ORXXCdrAnnotationParameterValue *left,
                                               const ORXXCdrAnnotationParameterValue *right) noexcept
{
    if (left == nullptr || right == nullptr || left->kind != right->kind) {
        return 0;
    }
    int64_t ls = 0, rs = 0;
    uint64_t lu = 0, ru = 0;
    bool lsigned = false, rsigned = false;
    if (integerOf(left, &ls, &lu, &lsigned) && integerOf(right, &rs, &ru, &rsigned)) {
        // Equal kinds have equal signedness, so checking the left side is enough to choose the
        // pair to compare.
        return (lsigned ? ls == rs : lu == ru) ? 1 : 0;
    }
    switch (left->kind) {
    case ORX_CDR_TK_NULL: return 1;
    // The tolerance is absolute, not relative: 1e-8f and 2e-8f count as equal, whereas 16777216
    // and 16777218 differ by 2 and do not.
    case ORX_CDR_TK_FLOAT: return fabsf(left->value.floatValue - right->value.floatValue) <= FLT_EPSILON ? 1 : 0;
    case ORX_CDR_TK_DOUBLE: return fabs(left->value.doubleValue - right->value.doubleValue) <= DBL_EPSILON ? 1 : 0;
    case ORX_CDR_TK_STRING: return compareTexts(left->value.stringValue, right->value.stringValue) == 0 ? 1 : 0;
    case ORX_CDR_TK_WSTRING: return compareWideTexts(left->value.wstringValue, right->value.wstringValue) == 0 ? 1 : 0;
    default: return 0;
    }
}

// Gives 0 for anything that cannot be ordered, including null arguments and different kinds, so 0
// does not mean greater or equal. Floating values are ordered exactly, without the tolerance that
// equals applies.
uint8_t ORXXCdrAnnotationParameterValue_isLess(const ORXXCdrAnnotationParameterValue *left,
                                               const ORXXCdrAnnotationParameterValue *right) noexcept
{
    if (left == nullptr || right == nullptr || left->kind != right->kind) {
        return 0;
    }
    int64_t ls = 0, rs = 0;
    uint64_t lu = 0, ru = 0;
    bool lsigned = false, rsigned = false;
    if (integerOf(left, &ls, &lu, &lsigned) && integerOf(right, &rs, &ru, &rsigned)) {
        return (lsigned ? ls < rs : lu < ru) ? 1 : 0;
    }
    switch (left->kind) {
    case ORX_CDR_TK_FLOAT: return left->value.floatValue < right->value.floatValue ? 1 : 0;
    case ORX_CDR_TK_DOUBLE: return left->value.doubleValue < right->value.doubleValue ? 1 : 0;
    case ORX_CDR_TK_STRING: return compareTexts(left->value.stringValue, right->value.stringValue) < 0 ? 1 : 0;
    case ORX_CDR_TK_WSTRING: return compareWideTexts(left->value.wstringValue, right->value.wstringValue) < 0 ? 1 : 0;
    default: return 0;
    }
}

uint8_t ORXXCdrAnnotationParameterValue_isNonZero(const ORXXCdrAnnotationParameterValue *self) noexcept
{
    // An allocated but empty text counts as non-zero here, while hasNonDefaultDefault treats it as
    // no default.
    return self != nullptr && valueIsNonZero(self, true) ? 1 : 0;
}

// Makes a deep copy, releasing what the destination held, so the destination must be an
// initialized block. A failure returns at once: the parts before it are already replaced and the
// rest still has its old contents, so the caller still has to finalize the destination.
uint8_t ORXXCdrTypeCodeAnnotations_copy(ORXXCdrTypeCodeAnnotations *destination,
                                        const ORXXCdrTypeCodeAnnotations *source) noexcept
{
    if (destination == nullptr || source == nullptr) {
        return 0;
    }
    if (destination == source) {
        return 1;
    }
    if (!ORXXCdrAnnotationParameterValue_copy(&destination->defaultValue, &source->defaultValue) ||
        !ORXXCdrAnnotationParameterValue_copy(&destination->maxValue, &source->maxValue) ||
        !ORXXCdrAnnotationParameterValue_copy(&destination->minValue, &source->minValue)) {
        return 0;
    }
    /* replace frees the old text and stores null for a null source. */
    if (ORXXCdrString_replace(&destination->unit, source->unit) == nullptr && source->unit != nullptr) {
        return 0;
    }
    destination->auxFlag1 = source->auxFlag1;
    destination->auxKind = source->auxKind;
    if (ORXXCdrString_replace(&destination->auxText1, source->auxText1) == nullptr && source->auxText1 != nullptr) {
        return 0;
    }
    if (ORXXCdrString_replace(&destination->auxText2, source->auxText2) == nullptr && source->auxText2 != nullptr) {
        return 0;
    }
    destination->auxFlag3 = source->auxFlag3;
    destination->auxFlag2 = source->auxFlag2;
    destination->memberSetting = source->memberSetting;
    destination->allowedRepresentationMask = source->allowedRepresentationMask;
    destination->isNested = source->isNested;
    destination->isAutoidHash = source->isAutoidHash;
    destination->mustUnderstand = source->mustUnderstand;
    return 1;
}

uint8_t ORXXCdrTypeCodeAnnotations_valuesEqual(const ORXXCdrTypeCodeAnnotations *left,
                                               const ORXXCdrTypeCodeAnnotations *right) noexcept
{
    if (left == nullptr || right == nullptr) {
        // Two null blocks are equal and a null block differs from a present one, unlike single
        // values, where null is never equal.
        return left == right ? 1 : 0;
    }
    return ORXXCdrAnnotationParameterValue_equals(&left->defaultValue, &right->defaultValue) &&
                   ORXXCdrAnnotationParameterValue_equals(&left->maxValue, &right->maxValue) &&
                   ORXXCdrAnnotationParameterValue_equals(&left->minValue, &right->minValue) &&
                   compareTexts(left->unit, right->unit) == 0
               ? 1
               : 0;
}

uint8_t ORXXCdrTypeCodeAnnotations_equals(const ORXXCdrTypeCodeAnnotations *left,
                                          const ORXXCdrTypeCodeAnnotations *right) noexcept
{
    if (!ORXXCdrTypeCodeAnnotations_valuesEqual(left, right)) {
        return 0;
    }
    // The check above passes a null left only when right is null too, so both are absent here, and
    // past this point both can be read.
    if (left == nullptr) {
        return 1;
    }
    /* The aux texts are equal when both are absent or both hold the same
     * text; an absent text is not an empty one here. */
    auto sameAux = [](const char *a, const char *b) {
        return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && strcmp(a, b) == 0);
    };
    return left->auxFlag1 == right->auxFlag1 && left->auxKind == right->auxKind && left->auxFlag3 == right->auxFlag3 &&
                   left->auxFlag2 == right->auxFlag2 && sameAux(left->auxText1, right->auxText1) &&
                   sameAux(left->auxText2, right->auxText2) && left->memberSetting == right->memberSetting &&
                   left->allowedRepresentationMask == right->allowedRepresentationMask &&
                   left->isNested == right->isNested && left->isAutoidHash == right->isAutoidHash
               ? 1
               : 0;
}

// Releases the owned texts and clears their pointers; flags and masks keep their settings. Calling
// it again is harmless, and the block can serve as a copy destination afterwards.
void ORXXCdrTypeCodeAnnotations_finalize(ORXXCdrTypeCodeAnnotations *self) noexcept
{
    if (self == nullptr) {
        return;
    }
    ORXXCdrAnnotationParameterValue_finalize(&self->defaultValue);
    ORXXCdrAnnotationParameterValue_finalize(&self->maxValue);
    ORXXCdrAnnotationParameterValue_finalize(&self->minValue);
    ORXXCdrString_free(self->unit);
    self->unit = nullptr;
    /* The copy duplicates the aux texts, so the block owns them: leaving
     * them here would leak every copied block. */
    freeAuxTexts(self);
}

uint8_t ORXXCdrTypeCodeAnnotations_hasNonDefaultRangeEx(const ORXXCdrTypeCodeAnnotations *self, uint8_t *minDiffers,
                                                        uint8_t *maxDiffers) noexcept
{
    // The outputs are cleared before the early returns, so a caller that passes them gets defined
    // results for a null block or a kind without a range as well.
    if (minDiffers != nullptr) {
        *minDiffers = 0;
    }
    if (maxDiffers != nullptr) {
        *maxDiffers = 0;
    }
    if (self == nullptr) {
        return 0;
    }
    const ORXCdrTCKind kind = self->defaultValue.kind;
    ORXXCdrTypeCodeAnnotations defaults;
    ORXXCdrTypeCodeAnnotations_initialize(&defaults);
    bool hasRange = false;
    switch (kind) {
    case ORX_CDR_TK_SHORT:
    case ORX_CDR_TK_LONG:
    case ORX_CDR_TK_USHORT:
    case ORX_CDR_TK_ULONG:
    case ORX_CDR_TK_FLOAT:
    case ORX_CDR_TK_DOUBLE:
    case ORX_CDR_TK_OCTET:
    case ORX_CDR_TK_UINT8:
    case ORX_CDR_TK_INT8:
    case ORX_CDR_TK_LONGLONG:
    case ORX_CDR_TK_ULONGLONG:
        // The comparison block holds numbers only, since the listed kinds own no texts, so it
        // needs no finalize.
        ORXXCdrTypeCodeAnnotations_setKindDefaults(&defaults, kind);
        hasRange = true;
        break;
    default: break;
    }
    if (!hasRange) {
        return 0;
    }
    bool minDiff = false;
    bool maxDiff = false;
    /* An end read by the default's kind; a missing end (kind 0) is no range
     * annotation and differs from nothing. */
    ORXXCdrAnnotationParameterValue min = self->minValue;
    ORXXCdrAnnotationParameterValue max = self->maxValue;
    if (kind == ORX_CDR_TK_FLOAT) {
        // An end differs only when it lies strictly inside the type's full range, so an infinite
        // lower end of minus infinity is not reported.
        minDiff = min.kind != 0 && min.value.floatValue > -FLT_MAX;
        maxDiff = max.kind != 0 && max.value.floatValue < FLT_MAX;
    } else if (kind == ORX_CDR_TK_DOUBLE) {
        minDiff = min.kind != 0 && min.value.doubleValue > -DBL_MAX;
        maxDiff = max.kind != 0 && max.value.doubleValue < DBL_MAX;
    } else {
        // equals rejects values of different kinds, so a present end takes on the default's kind
        // before the comparison. For a long with ends 0 and 2147483647, the lower end differs from
        // INT32_MIN and the upper one matches, giving minDiff true and maxDiff false.
        min.kind = min.kind != 0 ? kind : 0;
        max.kind = max.kind != 0 ? kind : 0;
        minDiff = min.kind != 0 && !ORXXCdrAnnotationParameterValue_equals(&min, &defaults.minValue);
        maxDiff = max.kind != 0 && !ORXXCdrAnnotationParameterValue_equals(&max, &defaults.maxValue);
    }
    if (minDiffers != nullptr) {
        *minDiffers = minDiff ? 1 : 0;
    }
    if (maxDiffers != nullptr) {
        *maxDiffers = maxDiff ? 1 : 0;
    }
    return minDiff || maxDiff ? 1 : 0;
}

uint8_t ORXXCdrTypeCodeAnnotations_hasNonDefaultRange(const ORXXCdrTypeCodeAnnotations *self) noexcept
{
    return ORXXCdrTypeCodeAnnotations_hasNonDefaultRangeEx(self, nullptr, nullptr);
}

// Returns 1 when the default and the range do not contradict each other, with a null block
// counting as consistent. The two flags matter only when an end is present and the default is
// absent.
uint8_t ORXXCdrTypeCodeAnnotations_isDefaultAndRangeConsistent(const ORXXCdrTypeCodeAnnotations *self,
                                                               uint8_t checkZeroDefault,
                                                               uint8_t skipZeroDefault) noexcept
{
    if (self == nullptr) {
        return 1;
    }
    ORXCdrTCKind kind = self->defaultValue.kind;
    if (kind == 0) {
        // Without a default the kind comes from whichever end exists, the lower one first. If both
        // are absent it stays 0 and the switch below returns 1.
        kind = self->minValue.kind != 0 ? self->minValue.kind : self->maxValue.kind;
    }
    switch (kind) {
    case ORX_CDR_TK_NULL:
    case ORX_CDR_TK_BOOLEAN:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: return 1;
    default: break;
    }
    // isLess gives 0 when the kinds differ, so an absent default or end (kind 0) restricts
    // nothing. With default 5 and range 1 to 3, the second test finds 3 below 5 and the result is
    // 0.
    if (ORXXCdrAnnotationParameterValue_isLess(&self->defaultValue, &self->minValue) ||
        ORXXCdrAnnotationParameterValue_isLess(&self->maxValue, &self->defaultValue) ||
        ORXXCdrAnnotationParameterValue_isLess(&self->maxValue, &self->minValue)) {
        return 0;
    }
    const bool anyEnd = self->minValue.kind != 0 || self->maxValue.kind != 0;
    if (self->defaultValue.kind == 0 && anyEnd && checkZeroDefault && !skipZeroDefault) {
        /* The implicit default is zero of the kind: it must lie in range. */
        ORXXCdrAnnotationParameterValue zero;
        // An all-zero word reads as zero in each numeric kind, floating ones included. For a range
        // of 1 to 10 with no default, zero is less than 1 and the block is inconsistent.
        setValue(&zero, kind, 0);
        if (ORXXCdrAnnotationParameterValue_isLess(&zero, &self->minValue) ||
            ORXXCdrAnnotationParameterValue_isLess(&self->maxValue, &zero)) {
            return 0;
        }
    }
    return 1;
}

// Reports an empty unit as null, so callers need one test only. The text still belongs to the
// block and must not be freed or used after the block is finalized or copied over.
const char *ORXXCdrTypeCodeAnnotations_getUnit(const ORXXCdrTypeCodeAnnotations *self) noexcept
{
    return self != nullptr && !isEmptyText(self->unit) ? self->unit : nullptr;
}

uint8_t ORXXCdrTypeCode_hasNonDefaultDefault(const ORXCdrTypeCode *self,
                                             const ORXXCdrAnnotationParameterValue *value) noexcept
{
    return hasNonDefaultDefaultFor(self, value);
}

uint8_t ORXXCdrTypeCode_hasMemberNonDefaultDefault(const ORXCdrTypeCode *self, const ORXCdrTypeCodeMember *member,
                                                   uint32_t memberIndex) noexcept
{
    if (self == nullptr || member == nullptr || self->members == nullptr || memberIndex >= self->memberCount) {
        return 0;
    }
    // The type comes from the member at memberIndex, while the default comes from the member
    // argument, so both must describe the same member. The type matters for enumerations, whose
    // default need not be 0.
    const ORXCdrTypeCode *type = self->members[memberIndex].type;
    if (type == nullptr) {
        return 0;
    }
    return hasNonDefaultDefaultFor(type, &member->annotations.defaultValue);
}
