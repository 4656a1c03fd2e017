/* Property lists: lookup, typed getters, the duration syntax, copy, compare,
 * add, and the conversion into writer-history attributes.
 *
 * A list is a caller record over caller memory (items, then the string
 * area); this file never allocates except the attribute array. Every string
 * written into a list lies in its string area below stringUsed. No state of
 * its own: callers serialize access to a list through its owner's
 * exclusive area.
 */
#include "pres/common/PropertyList.h"

#include <string.h>
#include <strings.h>

#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "pres/PresLog.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/common/ProductVersion.h"
#include "writer_history/common/Attribute.h"

// METHOD is passed in by the caller, so __func__ names the function that failed. The ## before
// __VA_ARGS__ drops the comma when a template takes no arguments.
#define PRES_COMMON_ERROR(METHOD, TMPL, ...)                                                                           \
    PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_COMMON, (METHOD), (TMPL), ##__VA_ARGS__)
#define PRES_COMMON_PARAM_ERROR(METHOD, TMPL, FORMAT, ...)                                                             \
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_COMMON, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace zeph::pres::detail {

/* The canonical infinite duration of this layer. */
inline void setInfinite(struct ORXNtpTime *t)
{
    t->sec = PRES_DURATION_INFINITE_SEC;
    t->frac = PRES_DURATION_INFINITE_FRAC;
}

} // namespace zeph::pres::detail

namespace {

using zeph::pres::detail::setInfinite;

/* ---- Duration parse -------------------------------------------------- */

enum DurationUnit { UNIT_S = 0, UNIT_MS, UNIT_US, UNIT_NS, UNIT_COUNT };

/* The unit at *p (advanced past it), or UNIT_COUNT when there is none. */
DurationUnit readUnit(const char **p)
{
    // The caller has checked that *p is not the terminator, so t[1] is at worst the terminator and
    // may be read. When no unit matches, *p stays where it was.
    const char *t = *p;
    DurationUnit unit = UNIT_COUNT;
    if (t[0] == 's') {
        unit = UNIT_S;
        *p = t + 1;
    } else if (t[1] == 's' && (t[0] == 'm' || t[0] == 'u' || t[0] == 'n')) {
        unit = t[0] == 'm' ? UNIT_MS : (t[0] == 'u' ? UNIT_US : UNIT_NS);
        *p = t + 2;
    }
    return unit;
}

const char *skipBlanks(const char *p)
{
    // Blanks are spaces alone; a tab is left in place and then fails as a unit.
    while (*p == ' ') {
        ++p;
    }
    return p;
}

bool withinLimit(DurationUnit unit, int32_t value)
{
    // Indexed by DurationUnit. Seconds skip the limit and may be negative. For the other units the
    // unsigned cast turns -1 into 0xFFFFFFFF, which is above their limits, so one comparison
    // refuses both negative and too large values.
    static const uint32_t kLimit[UNIT_COUNT] = {0xFFFFFFFFu, 999u, 999999u, 999999999u};
    return unit == UNIT_S || (uint32_t)value <= kLimit[unit];
}

/* Reads the components into values; false on any syntax or limit error
 * (the number conversion logs its own failures). */
bool readComponents(const char *text, int32_t values[UNIT_COUNT], bool *plainNumber)
{
    // Each pass reads a number, optional blanks and a unit, and the units may come in any order:
    // "500ms 1s" equals "1s 500ms". The caller must pass values zeroed, since a nonzero entry is
    // taken as a unit already given.
    const char *p = text;
    for (int component = 0; component < UNIT_COUNT; ++component) {
        int32_t number = 0;
        const char *end = nullptr;
        if (!ORXOsapiUtility_strtolWithBase(p, &end, &number, 10, 1)) {
            return false;
        }
        p = skipBlanks(end);
        // A number without a unit is accepted only as the whole text. "5" is five seconds; "1s 5"
        // ends here at component 1 and fails, and the caller then discards values.
        if (*p == '\0') {
            *plainNumber = component == 0;
            values[UNIT_S] = number;
            return component == 0;
        }
        const DurationUnit unit = readUnit(&p);
        // Zero cannot be told from not given, so "0s 5s" passes as five seconds while "1s 2s" is
        // refused.
        if (unit == UNIT_COUNT || !withinLimit(unit, number) || values[unit] != 0) {
            return false;
        }
        values[unit] = number;
        p = skipBlanks(p);
        if (*p == '\0') {
            return true;
        }
    }
    return false; /* text after the fourth component */
}

const struct PRESSequenceProperty *listOf(const struct PRESPropertyQosPolicy *p) { return &p->value; }

int32_t compareBytes(const char *a, const char *b)
{
    // Null compares equal to an empty string, in line with PRESSequenceProperty_copy, which stores
    // null as "". The result is reduced to -1, 0 or 1 because strcmp promises no more than the
    // sign.
    const int c = strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

/* Writes text and its NUL at the string area's free room; null when it does
 * not fit. */
char *appendString(struct PRESSequenceProperty *list, const char *text)
{
    const size_t length = strlen(text);
    // The subtraction relies on stringUsed <= stringCapacity; otherwise it would wrap to a huge
    // room. Equality is refused below because the NUL needs a byte too: with room 6, "hello" fits
    // and a six-letter text does not.
    const uint32_t room = list->stringCapacity - list->stringUsed;
    if (list->stringArea == nullptr || length >= room) {
        return nullptr;
    }
    // The returned pointer stays valid because the area is never moved or grown. Callers undo an
    // append by setting stringUsed back to its earlier value.
    char *at = list->stringArea + list->stringUsed;
    memcpy(at, text, length + 1);
    list->stringUsed += (uint32_t)length + 1;
    return at;
}

/* ---- Attribute conversion ------------------------------------------- */

struct AttributeNaming {
    // Borrowed from the caller of the conversion and used during that call only.
    const char *prefix;
    size_t prefixLength;
    size_t parentLength; /* length of the prefix's parent name; 0 when none */
};

/* The name after "<start>." when name begins so and has text after it. */
const char *cutAfter(const char *name, const char *start, size_t length)
{
    // Equality over length characters proves that name[length] is still inside the string or its
    // terminator, and name[length + 1] is read only after a '.' was found. With start "a.b" and
    // length 3, "a.b.size" gives "size" and "a.bc" gives null. A shorter length lets the same
    // start string stand for its parent.
    if (strncmp(name, start, length) != 0 || name[length] != '.' || name[length + 1] == '\0') {
        return nullptr;
    }
    return name + length + 1;
}

/* The attribute name of a property, or null when the property is skipped. */
const char *attributeName(const AttributeNaming &n, const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    // Without a prefix there is nothing to cut, so the names pass whole.
    if (n.prefixLength == 0) {
        return name;
    }
    // The full prefix is tried before its parent, since a name under the prefix also lies under
    // the parent and would be cut too early. With prefix "a.b", "a.b.size" gives "size", not
    // "b.size".
    const char *cut = cutAfter(name, n.prefix, n.prefixLength);
    if (cut != nullptr) {
        return cut;
    }
    // With prefix "a.b" the parent is "a": "a.depth" gives "depth", "a.b" itself gives "b", and
    // "c.x" is skipped. A prefix without a parent, such as "a", keeps "c.x" whole instead.
    if (n.parentLength > 0) {
        return cutAfter(name, n.prefix, n.parentLength);
    }
    /* A name equal to the prefix has nothing after the cut: skipped. */
    return strcmp(name, n.prefix) == 0 ? nullptr : name;
}

/* Room for total borrowed attributes, the sequence emptied. Owned strings
 * of earlier attributes are freed so that overwriting them leaks nothing. */
bool prepareAttributes(struct ZEPH_WriterHistory_AttributeSeq *attributes, uint32_t total)
{
    // Nothing of the old content is carried over, so it is finalized before the larger array is
    // requested. The new buffer and maximum are stored only once the allocation has succeeded.
    if (attributes->maximum < total) {
        ZEPH_WriterHistory_AttributeSeq_finalize(attributes);
        struct ZEPH_WriterHistory_Attribute *array = nullptr;
        if (!ORXOsapiHeap_allocateArray(&array, total, struct ZEPH_WriterHistory_Attribute)) {
            PRES_COMMON_ERROR(__func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                              (int)sizeof(struct ZEPH_WriterHistory_Attribute));
            return false;
        }
        attributes->buffer = array;
        attributes->maximum = total;
        return true;
    }
    // The array is large enough and is used again. Strings not marked owned belong to a property
    // list of an earlier conversion and must not be freed here; their pointers are just dropped.
    for (uint32_t i = 0; i < attributes->length; ++i) {
        struct ZEPH_WriterHistory_Attribute *a = &attributes->buffer[i];
        if (a->owned) {
            ORXOsapiHeap_freeString(a->name);
            ORXOsapiHeap_freeString(a->value);
        }
        a->name = nullptr;
        a->value = nullptr;
        a->owned = 0;
    }
    attributes->length = 0;
    return true;
}

void addAttributes(struct ZEPH_WriterHistory_AttributeSeq *attributes, const struct PRESSequenceProperty *list,
                   const AttributeNaming &naming, bool replace)
{
    // Either list may be absent; its length then counted as 0 in the total.
    if (list == nullptr || list->items == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < list->length; ++i) {
        const struct PRESProperty *p = &list->items[i];
        const char *name = attributeName(naming, p->name);
        if (name == nullptr) {
            continue;
        }
        // The lookup uses the cut name, so differently named properties can meet. With prefix
        // "a.b", base "a.b.size" = 1 and derived "a.size" = 2 both become "size", and the value 2
        // replaces the 1. Without replace, repeated names within base each get an entry.
        struct ZEPH_WriterHistory_Attribute *existing =
            replace ? ZEPH_WriterHistory_AttributeSeq_get_attribute(attributes, name) : nullptr;
        if (existing != nullptr) {
            // Entries present here were added by this conversion and are not owned, so the old
            // value pointer can be overwritten without freeing it. The name goes on pointing into
            // the list that supplied it first.
            existing->value = p->value;
            continue;
        }
        /* total counted every item, so there is room. */
        struct ZEPH_WriterHistory_Attribute *a = &attributes->buffer[attributes->length++];
        // The name may point into the middle of a property's name, so it could not be freed on its
        // own; owned = 0 records that. The property lists must outlive the attributes.
        a->name = (char *)name;
        a->value = p->value;
        a->owned = 0;
    }
}

} // namespace

/* ---- Durations --------------------------------------------------------- */

int32_t PRESDuration_isInfinite(const struct ORXNtpTime *duration) noexcept
{
    // Negative seconds count as finite, so "-1" is not a way to write an infinite duration.
    return duration->sec >= PRES_DURATION_INFINITE_SEC ? 1 : 0;
}

void PRESDuration_toOsapiTime(struct ORXNtpTime *out, const struct ORXNtpTime *duration) noexcept
{
    // Copied unchanged, the infinite value of this layer would be a finite wait of about 68 years
    // to the OS layer. out may be the same object as duration, because the test is done before out
    // is written.
    if (PRESDuration_isInfinite(duration)) {
        ORXNtpTime_setInfinite(out);
    } else {
        *out = *duration;
    }
}

void PRESDuration_fromOsapiTime(struct ORXNtpTime *out, const struct ORXNtpTime *time) noexcept
{
    // The limit is this layer's, not the OS layer's: a finite OS time of 0x80000000 seconds also
    // becomes infinite here, and converting it back does not restore it.
    if (time->sec >= PRES_DURATION_INFINITE_SEC) {
        setInfinite(out);
    } else {
        *out = *time;
    }
}

/* ---- Lookup and getters ------------------------------------------------ */

char *PRESSequenceProperty_initializeFromBuffer(struct PRESSequenceProperty *list, uint32_t maximum,
                                                uint32_t stringCapacity, void *buffer) noexcept
{
    // buffer must be aligned for PRESProperty and hold maximum * sizeof(PRESProperty) +
    // stringCapacity bytes. With 8-byte pointers a record takes 24 bytes, so ten items put the
    // string area at offset 240. The memory is neither cleared nor owned by the list; length and
    // stringUsed alone say what is valid.
    list->items = (struct PRESProperty *)buffer;
    list->maximum = maximum;
    list->stringArea = (char *)buffer + (size_t)maximum * sizeof(struct PRESProperty);
    list->stringCapacity = stringCapacity;
    list->length = 0;
    list->stringUsed = 0;
    return list->stringArea;
}

const char *PRESSequenceProperty_getValue(const struct PRESSequenceProperty *list, const char *name) noexcept
{
    // Accepting a null list here lets the getters below be called for a list that does not exist.
    if (list == nullptr || list->items == nullptr || name == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < list->length; ++i) {
        // The first match wins, and adding does not look for duplicates, so a second property of
        // the same name stays hidden behind the first. An item whose value is null looks the same
        // as an absent one.
        if (list->items[i].name != nullptr && strcmp(list->items[i].name, name) == 0) {
            return list->items[i].value;
        }
    }
    return nullptr;
}

const char *PRESSequenceProperty_getValue2(const struct PRESSequenceProperty *base,
                                           const struct PRESSequenceProperty *derived, const char *name) noexcept
{
    // A derived item with a null value does not hide the base item.
    const char *value = PRESSequenceProperty_getValue(derived, name);
    return value != nullptr ? value : PRESSequenceProperty_getValue(base, name);
}

int32_t PRESSequenceProperty_getInt(const struct PRESSequenceProperty *list, int32_t *out, const char *name,
                                    int32_t defaultValue) noexcept
{
    const char *value = PRESSequenceProperty_getValue(list, name);
    if (value == nullptr) {
        *out = defaultValue;
        return 1;
    }
    // The conversion goes into a local so that a failure cannot disturb *out.
    int32_t parsed = 0;
    if (!ORXOsapiUtility_strtolWithBase(value, nullptr, &parsed, 0, 1)) {
        PRES_COMMON_ERROR(__func__, ORX_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_ss, "property", value);
        return 0;
    }
    *out = parsed;
    return 1;
}

int32_t PRESSequenceProperty_getInt2(const struct PRESSequenceProperty *base,
                                     const struct PRESSequenceProperty *derived, int32_t *out, const char *name,
                                     int32_t defaultValue) noexcept
{
    // The lookup decides which list is responsible before anything is parsed. A derived value that
    // does not convert therefore fails the call, and a usable base value is not taken in its
    // place.
    if (PRESSequenceProperty_getValue(derived, name) != nullptr) {
        if (!PRESSequenceProperty_getInt(derived, out, name, defaultValue)) {
            PRES_COMMON_ERROR(__func__, ORX_LOG_GET_FAILURE_s, "int from derived property sequence");
            return 0;
        }
        return 1;
    }
    if (base == nullptr) {
        *out = defaultValue;
        return 1;
    }
    if (!PRESSequenceProperty_getInt(base, out, name, defaultValue)) {
        PRES_COMMON_ERROR(__func__, ORX_LOG_GET_FAILURE_s, "int from base property sequence");
        return 0;
    }
    return 1;
}

// A 0 means not true, which covers null, "false" and meaningless text alike. A caller that must
// tell these apart needs its own test for false, as getBoolean has.
int32_t PRESProperty_isPropertyValueTrue(const char *text) noexcept
{
    return text != nullptr && (strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0 || strcmp(text, "1") == 0)
               ? 1
               : 0;
}

int32_t PRESSequenceProperty_getBoolean(const struct PRESSequenceProperty *list, int32_t *out, int32_t *present,
                                        const char *name, int32_t defaultValue) noexcept
{
    const char *value = PRESSequenceProperty_getValue(list, name);
    // Set before the text is judged, so present is 1 even when the call then fails on a value such
    // as "on".
    if (present != nullptr) {
        *present = value != nullptr ? 1 : 0;
    }
    if (value == nullptr) {
        *out = defaultValue;
        return 1;
    }
    if (PRESProperty_isPropertyValueTrue(value)) {
        *out = 1;
        return 1;
    }
    if (strcasecmp(value, "false") == 0 || strcasecmp(value, "no") == 0 || strcmp(value, "0") == 0) {
        *out = 0;
        return 1;
    }
    PRES_COMMON_PARAM_ERROR(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                            "The property '%s' is set to '%s'. It is not a boolean value. Use "
                            "\"true\"/\"false\".\n",
                            name, value);
    return 0;
}

int32_t PRESSequenceProperty_getBoolean2(const struct PRESSequenceProperty *base,
                                         const struct PRESSequenceProperty *derived, int32_t *out, int32_t *present,
                                         const char *name, int32_t defaultValue) noexcept
{
    // present describes the list that was chosen. When derived lacks the name and base is null,
    // the call succeeds with the default and present is 0.
    if (PRESSequenceProperty_getValue(derived, name) != nullptr) {
        return PRESSequenceProperty_getBoolean(derived, out, present, name, defaultValue);
    }
    return PRESSequenceProperty_getBoolean(base, out, present, name, defaultValue);
}

int32_t PRESSequenceProperty_parseDurationString(const char *text, struct ORXNtpTime *out) noexcept
{
    if (text == nullptr) {
        return 0;
    }
    // The zeros matter: readComponents detects a repeated unit by a nonzero entry, and units not
    // given must add nothing to the sum.
    int32_t values[UNIT_COUNT] = {0, 0, 0, 0};
    bool plainNumber = false;
    if (!readComponents(text, values, &plainNumber)) {
        return 0;
    }
    struct ORXNtpTime result = {(int64_t)values[UNIT_S], 0};
    if (!plainNumber) {
        // The limits have made these three values non-negative, so the casts keep them. "1s 500ms"
        // gives 500 * 1000 * 1000 = 500000000 nanoseconds beside its one second.
        const uint64_t nanoseconds = ((uint64_t)(uint32_t)values[UNIT_MS] * 1000u + (uint32_t)values[UNIT_US]) * 1000u +
                                     (uint32_t)values[UNIT_NS];
        // The separate limits do not bound the sum: "999ms 1000us" is exactly one second and is
        // refused, not carried into the seconds. Below the bound the product fits 64 bits and the
        // result fits the 32-bit fraction. Because the factor is rounded down, 500000000 gives
        // 0x7FFFFFFF, one step short of an exact half.
        if (nanoseconds >= 1000000000u) {
            return 0;
        }
        /* 2305843009 / 2^29 is 2^32 / 10^9 rounded down. */
        result.frac = (uint32_t)((nanoseconds * UINT64_C(2305843009)) >> 29);
    }
    // "2147483647" is 0x7FFFFFFF seconds and comes out of this step as the canonical infinite
    // duration.
    PRESDuration_fromOsapiTime(out, &result);
    return 1;
}

int32_t PRESSequenceProperty_getDuration(const struct PRESSequenceProperty *list, struct ORXNtpTime *out,
                                         const char *name, const struct ORXNtpTime *defaultValue) noexcept
{
    const char *value = PRESSequenceProperty_getValue(list, name);
    // A value that is present but malformed fails with out untouched, even when a default was
    // supplied.
    if (value != nullptr) {
        return PRESSequenceProperty_parseDurationString(value, out);
    }
    if (defaultValue == nullptr || defaultValue->sec > PRES_DURATION_INFINITE_SEC) {
        setInfinite(out);
        return 1;
    }
    // Seconds are at most 0x7FFFFFFF here, and a value in the int32_t range passes the cast
    // unchanged. A default of exactly 0x7FFFFFFF seconds with another fraction is brought to the
    // canonical form by the next call.
    struct ORXNtpTime d = {(int64_t)(int32_t)defaultValue->sec, defaultValue->frac};
    PRESDuration_fromOsapiTime(out, &d);
    return 1;
}

void PRESSequenceProperty_getMinimumCompatibilityVersion(const struct PRESSequenceProperty *list,
                                                         struct PRESProductVersion *out) noexcept
{
    const char *value = PRESSequenceProperty_getValue(list, PRES_PROPERTY_MINIMUM_COMPATIBILITY_VERSION);
    // A failed parse has written nothing, so all four fields are set here. The caller is not told
    // about malformed text: "6.x" simply yields 6.0.0.0.
    if (value == nullptr || !PRESProductVersion_fromString(out, value)) {
        out->major = 6;
        out->minor = 0;
        out->release = 0;
        out->revision = 0;
    }
}

/* ---- Copy and compare ---------------------------------------------------- */

int32_t PRESSequenceProperty_copy(struct PRESSequenceProperty *dst, const struct PRESSequenceProperty *src) noexcept
{
    // dst and src must be different lists, because clearing dst first would also empty src.
    dst->length = 0;
    dst->stringUsed = 0;
    // Surplus items are dropped without an error: a src of five items and a dst maximum of two
    // give two items and a result of 1. PRESPropertyQosPolicy_copy tests the counts beforehand for
    // that reason.
    const uint32_t n = src->length < dst->maximum ? src->length : dst->maximum;
    for (uint32_t i = 0; i < n; ++i) {
        const struct PRESProperty *from = &src->items[i];
        // Remembered because a name may fit while its value does not; the name's bytes are then
        // given back.
        const uint32_t usedBefore = dst->stringUsed;
        char *name = appendString(dst, from->name != nullptr ? from->name : "");
        // A null name or value is stored as "" and takes one byte, so getValue finds an empty
        // value in the copy where the source had null.
        char *value = name != nullptr ? appendString(dst, from->value != nullptr ? from->value : "") : nullptr;
        if (value == nullptr) {
            /* length stays at the items completed; their strings are kept. */
            dst->stringUsed = usedBefore;
            return 0;
        }
        dst->items[i].name = name;
        dst->items[i].value = value;
        dst->items[i].propagate = from->propagate;
        dst->length = i + 1;
    }
    return 1;
}

int32_t PRESSequenceProperty_compare(const struct PRESSequenceProperty *a, const struct PRESSequenceProperty *b,
                                     uint32_t n) noexcept
{
    // Clipping makes lengths beyond n equal: with n = 2, lengths 3 and 5 both become 2 and the
    // items decide, while lengths 1 and 5 give -1 at once.
    const uint32_t la = a->length < n ? a->length : n;
    const uint32_t lb = b->length < n ? b->length : n;
    if (la != lb) {
        return la > lb ? 1 : -1;
    }
    for (uint32_t i = 0; i < la; ++i) {
        int32_t c = compareBytes(a->items[i].name, b->items[i].name);
        if (c == 0) {
            c = compareBytes(a->items[i].value, b->items[i].value);
        }
        if (c != 0) {
            return c;
        }
        // The flags are compared as true or false, so 1 and 2 are equal. A difference gives -1
        // whichever side has the flag set, so this result tells inequality and not an order.
        if ((a->items[i].propagate != 0) != (b->items[i].propagate != 0)) {
            return -1;
        }
    }
    return 0;
}

int32_t PRESPropertyQosPolicy_copy(struct PRESPropertyQosPolicy *dst, const struct PRESPropertyQosPolicy *src) noexcept
{
    // This check and the next run before dst is written, so a refusal by either leaves its old
    // content in place.
    if (dst->value.maximum < src->value.length) {
        PRES_COMMON_ERROR(__func__, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, "input length", (int)dst->value.maximum);
        return 0;
    }
    if (dst->value.stringCapacity < src->value.stringUsed) {
        PRES_COMMON_ERROR(__func__, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, "input string length",
                          (int)dst->value.stringCapacity);
        return 0;
    }
    // This can fail although stringUsed fitted, since src items may point to strings outside its
    // string area and null strings take a byte each. The completed items are then dropped so that
    // no partial policy remains.
    if (!PRESSequenceProperty_copy(&dst->value, &src->value)) {
        dst->value.length = 0;
        dst->value.stringUsed = 0;
        PRES_COMMON_ERROR(__func__, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, "input string length",
                          (int)dst->value.stringCapacity);
        return 0;
    }
    return 1;
}

int32_t PRESSequenceProperty_canHold(const struct PRESSequenceProperty *dst,
                                     const struct PRESSequenceProperty *src) noexcept
{
    // Tested even for an empty src, because PRESPropertyQosPolicy_copy makes the same test before
    // it looks at items.
    if (src->stringUsed > dst->stringCapacity) return 0;
    // With no items to copy, null item and string pointers do no harm.
    if (src->length == 0) return 1;
    if (src->length > dst->maximum || src->items == nullptr || dst->items == nullptr || dst->stringArea == nullptr) {
        return 0;
    }
    // Counts what the copy would write, including the NULs and one byte for a null string: "ab"
    // with "1" needs 3 + 2 = 5 bytes. The sum is 64 bits wide so that it does not wrap at 32. It
    // is held against the full capacity, since the copy empties dst first.
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < src->length; ++i) {
        const struct PRESProperty &item = src->items[i];
        bytes += (item.name != nullptr ? strlen(item.name) : 0) + 1;
        bytes += (item.value != nullptr ? strlen(item.value) : 0) + 1;
    }
    return bytes <= dst->stringCapacity ? 1 : 0;
}

int32_t PRESDataTagQosPolicy_copy(struct PRESDataTagQosPolicy *dst, const struct PRESDataTagQosPolicy *src) noexcept
{
    // Both policies consist of a single PRESSequenceProperty, which is what the casts rely on. A
    // field added to one of them that changes its size stops the build here.
    static_assert(sizeof(struct PRESDataTagQosPolicy) == sizeof(struct PRESPropertyQosPolicy));
    return PRESPropertyQosPolicy_copy((struct PRESPropertyQosPolicy *)dst, (const struct PRESPropertyQosPolicy *)src);
}

int32_t PRESPropertyQosPolicy_compare(const struct PRESPropertyQosPolicy *a,
                                      const struct PRESPropertyQosPolicy *b) noexcept
{
    // Taking the longer length as n switches the clipping off, so lists of different lengths never
    // compare equal.
    const uint32_t n = a->value.length > b->value.length ? a->value.length : b->value.length;
    return PRESSequenceProperty_compare(listOf(a), listOf(b), n);
}

/* ---- Adding ------------------------------------------------------------ */

int32_t PRESPropertyQosPolicy_addPropertyWithType(struct PRESPropertyQosPolicy *policy, const char *name,
                                                  const void *value, int32_t propagate, int32_t type) noexcept
{
    struct PRESSequenceProperty *list = &policy->value;
    // Tested before anything is written, so a full list needs no undoing.
    if (list->length >= list->maximum || list->items == nullptr) {
        PRES_COMMON_PARAM_ERROR(__func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                "Property %s cannot be added because the maximum number of "
                                "properties (%u) has already been reached",
                                name, list->maximum);
        return 0;
    }
    const size_t nameLength = strlen(name);
    if (nameLength > (size_t)INT32_MAX) {
        PRES_COMMON_PARAM_ERROR(__func__, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                                "Length of property name ('%s') overflows int", name);
        return 0;
    }
    // The name is appended before the value is known to fit; this is the position to return to if
    // it does not.
    const uint32_t usedBefore = list->stringUsed;
    const uint32_t roomForName = list->stringCapacity - list->stringUsed;
    char *nameCopy = appendString(list, name);
    if (nameCopy == nullptr) {
        PRES_COMMON_PARAM_ERROR(__func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                "Property name %s exceeds %u bytes", name, roomForName);
        return 0;
    }
    const uint32_t roomForValue = list->stringCapacity - list->stringUsed;
    // The value is formatted straight into the free room behind the name. Nothing is taken until
    // stringUsed is raised further down.
    char *valueCopy = list->stringArea + list->stringUsed;
    int32_t written = -1;
    // The name can end exactly at the capacity. Formatting is then skipped, and written stays -1
    // to take the failure path below.
    if (roomForValue > 0) {
        written = type == PRES_PROPERTY_VALUE_TYPE_INT32
                      ? ORXOsapiUtility_snprintf(valueCopy, roomForValue, "%d", *(const int32_t *)value)
                      : ORXOsapiUtility_snprintf(valueCopy, roomForValue, "%s", (const char *)value);
    }
    if (written < 0) {
        list->stringUsed = usedBefore;
        PRES_COMMON_PARAM_ERROR(__func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                "The value of the property %s exceeds %u bytes", name, roomForValue);
        return 0;
    }
    // written does not count the NUL: the integer 42 gives 2 and takes three bytes.
    list->stringUsed += (uint32_t)written + 1;
    // The record is filled before length is raised, so length covers complete items only.
    struct PRESProperty *item = &list->items[list->length];
    item->name = nameCopy;
    item->value = valueCopy;
    item->propagate = propagate;
    ++list->length;
    return 1;
}

int32_t PRESPropertyQosPolicy_addStringProperty(struct PRESPropertyQosPolicy *policy, const char *name,
                                                const char *value) noexcept
{
    return PRESPropertyQosPolicy_addPropertyWithType(policy, name, value, 0, PRES_PROPERTY_VALUE_TYPE_STRING);
}

int32_t PRESPropertyQosPolicy_addIntegerProperty(struct PRESPropertyQosPolicy *policy, const char *name,
                                                 int32_t value) noexcept
{
    // The address of the parameter is enough, as the number is turned into text before the call
    // returns.
    return PRESPropertyQosPolicy_addPropertyWithType(policy, name, &value, 0, PRES_PROPERTY_VALUE_TYPE_INT32);
}

const char *PRESPropertyQosPolicy_copyDomainTag(struct PRESPropertyQosPolicy *policy, const char *tag) noexcept
{
    if (tag == nullptr || tag[0] == '\0') {
        return nullptr;
    }
    if (!PRESPropertyQosPolicy_addStringProperty(policy, PRES_PROPERTY_DOMAIN_TAG, tag)) {
        PRES_COMMON_ERROR(__func__, ORX_LOG_ADD_FAILURE_s, PRES_PROPERTY_DOMAIN_TAG);
        return nullptr;
    }
    // The item just added is the last one. A lookup by name could return an earlier domain tag
    // instead, since adding accepts duplicates.
    return policy->value.items[policy->value.length - 1].value;
}

const char *PRESPropertyQosPolicy_getDomainTag(const struct PRESPropertyQosPolicy *policy, const char *tag) noexcept
{
    // The tag argument only decides whether to look; its text is not compared with the stored one.
    // The result points into the policy, and is null when the policy holds no domain tag.
    if (tag == nullptr || tag[0] == '\0') {
        return nullptr;
    }
    return PRESSequenceProperty_getValue(&policy->value, PRES_PROPERTY_DOMAIN_TAG);
}

/* ---- Writer-history attributes ----------------------------------------- */

int32_t PRESSequenceProperty_to_writerHistoryAttributeSeq(struct ZEPH_WriterHistory_AttributeSeq *attributes,
                                                          const struct PRESSequenceProperty *base,
                                                          const struct PRESSequenceProperty *derived,
                                                          const char *prefix) noexcept
{
    // An upper bound, as skipped and replaced properties also count; addAttributes relies on it
    // for room. The sum is taken in 64 bits because two 32-bit lengths can exceed UINT32_MAX.
    const uint64_t total =
        (uint64_t)(base != nullptr ? base->length : 0) + (uint64_t)(derived != nullptr ? derived->length : 0);
    // With no properties to convert, attributes is left as it was.
    if (total == 0) {
        return 1;
    }
    if (total > UINT32_MAX) {
        PRES_COMMON_ERROR(__func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                          (int)sizeof(struct ZEPH_WriterHistory_Attribute));
        return 0;
    }
    AttributeNaming naming;
    naming.prefix = prefix != nullptr ? prefix : "";
    naming.prefixLength = strlen(naming.prefix);
    const char *lastDot = strrchr(naming.prefix, '.');
    // Prefix "a.b.c" has its last dot at index 3, so the parent is "a.b" with length 3. A prefix
    // without a dot, or with its only dot in front, has no parent.
    naming.parentLength = lastDot != nullptr && lastDot > naming.prefix ? (size_t)(lastDot - naming.prefix) : 0;
    if (!prepareAttributes(attributes, (uint32_t)total)) {
        return 0;
    }
    // base goes first into the emptied sequence, so that derived, added second with replace set,
    // finds the entries it must override.
    addAttributes(attributes, base, naming, false);
    addAttributes(attributes, derived, naming, true);
    return 1;
}
