/* Property lists of the presentation layer and the property QoS policy.
 *
 * Every entity carries its configuration as a list of name/value properties
 * that lives in memory its owner provides: an array of `maximum` items and a
 * string area into which copied and added names and values are written, one
 * NUL-terminated string after the other. Nothing here allocates except the
 * conversion into writer-history attributes. The typed getters read the
 * settings of the other subsystems ("dds.participant.", "dds.data_writer."
 * ...): a property that is present but does not parse is an error, never a
 * fall-back to the default.
 *
 * Durations and the two infinite times. The presentation layer's infinite
 * duration is {PRES_DURATION_INFINITE_SEC, 0xFFFFFFFF} (seconds 0x7FFFFFFF);
 * the OS layer's is any time whose seconds exceed 0xFFFFFFFE. The rule of
 * this system: a duration whose seconds are 0x7FFFFFFF or more IS infinite,
 * whatever its fraction; getDuration always hands out the canonical form
 * {0x7FFFFFFF, 0xFFFFFFFF} for it; and every reader that passes a duration
 * to the OS layer (semaphore waits, timers, events) converts it with
 * PRESDuration_toOsapiTime, the one conversion point, and back with
 * PRESDuration_fromOsapiTime. Nothing else tests for either value.
 *
 * Calls do not lock: a list is read and written under the exclusive area of
 * the record that holds it. Failures are logged (module PRES, submodule
 * COMMON) where they happen.
 */
#ifndef pres_common_PropertyList_h
#define pres_common_PropertyList_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

#define PRES_DURATION_INFINITE_SEC INT64_C(0x7FFFFFFF)
#define PRES_DURATION_INFINITE_FRAC UINT32_C(0xFFFFFFFF)

/* Property names read here. */
#define PRES_PROPERTY_DOMAIN_TAG "dds.domain_participant.domain_tag"
#define PRES_PROPERTY_MINIMUM_COMPATIBILITY_VERSION "dds.transport.minimum_compatibility_version"

/* Value types of addPropertyWithType. */
#define PRES_PROPERTY_VALUE_TYPE_STRING 0
#define PRES_PROPERTY_VALUE_TYPE_INT32 1

ORX_EXTERN_C_BEGIN

struct PRESProductVersion;
struct ZEPH_WriterHistory_AttributeSeq;

struct PRESProperty {
    char *name;        /* NUL-terminated */
    char *value;       /* NUL-terminated */
    int32_t propagate; /* sent to remote participants; copied and compared only */
};

/* Invariants: length <= maximum, stringUsed <= stringCapacity. */
struct PRESSequenceProperty {
    uint32_t maximum; /* item records available at items */
    uint32_t length;  /* items in use: 0 .. length-1 */
    struct PRESProperty *items;
    uint32_t stringCapacity; /* bytes of stringArea */
    uint32_t stringUsed;     /* bytes of stringArea taken */
    char *stringArea;
};

/* The property QoS policy and the data-tag policy are one list each. */
struct PRESPropertyQosPolicy {
    struct PRESSequenceProperty value;
};
struct PRESDataTagQosPolicy {
    struct PRESSequenceProperty tags;
};

/* ---- Durations --------------------------------------------------------- */
/* 1 when the duration's seconds are PRES_DURATION_INFINITE_SEC or more. */
ORXDllExport int32_t PRESDuration_isInfinite(const struct ORXNtpTime *duration) ORX_NOEXCEPT;
/* The OS-layer time of a presentation-layer duration: infinite becomes the
 * OS layer's {0xFFFFFFFF, 0xFFFFFFFF}, any other value is copied. */
ORXDllExport void PRESDuration_toOsapiTime(struct ORXNtpTime *out, const struct ORXNtpTime *duration) ORX_NOEXCEPT;
/* The presentation-layer duration of an OS-layer time: seconds of
 * 0x7FFFFFFF or more become {0x7FFFFFFF, 0xFFFFFFFF}, any other value is
 * copied. */
ORXDllExport void PRESDuration_fromOsapiTime(struct ORXNtpTime *out, const struct ORXNtpTime *time) ORX_NOEXCEPT;

/* ---- Lists ------------------------------------------------------------- */
/* Lays an empty list over buffer: maximum items at its start, the string
 * area after them. Returns the start of the string area. */
ORXDllExport char *PRESSequenceProperty_initializeFromBuffer(struct PRESSequenceProperty *list, uint32_t maximum,
                                                             uint32_t stringCapacity, void *buffer) ORX_NOEXCEPT;
/* The value of the first item named name, or null. */
ORXDllExport const char *PRESSequenceProperty_getValue(const struct PRESSequenceProperty *list,
                                                       const char *name) ORX_NOEXCEPT;
/* From derived when it has the name, else from base (either may be null). */
ORXDllExport const char *PRESSequenceProperty_getValue2(const struct PRESSequenceProperty *base,
                                                        const struct PRESSequenceProperty *derived,
                                                        const char *name) ORX_NOEXCEPT;
/* Automatic base ("0x1F" is 31, "010" is 8), text after the number ignored;
 * absent: out = defaultValue. 0 (out untouched) when the text does not
 * convert to a signed 32-bit value. */
ORXDllExport int32_t PRESSequenceProperty_getInt(const struct PRESSequenceProperty *list, int32_t *out,
                                                 const char *name, int32_t defaultValue) ORX_NOEXCEPT;
ORXDllExport int32_t PRESSequenceProperty_getInt2(const struct PRESSequenceProperty *base,
                                                  const struct PRESSequenceProperty *derived, int32_t *out,
                                                  const char *name, int32_t defaultValue) ORX_NOEXCEPT;
/* "true"/"yes" (any case) or "1" give 1, "false"/"no" (any case) or "0"
 * give 0, absent gives defaultValue; any other text fails (out untouched).
 * present (optional) tells whether the property exists. */
ORXDllExport int32_t PRESSequenceProperty_getBoolean(const struct PRESSequenceProperty *list, int32_t *out,
                                                     int32_t *present, const char *name,
                                                     int32_t defaultValue) ORX_NOEXCEPT;
ORXDllExport int32_t PRESSequenceProperty_getBoolean2(const struct PRESSequenceProperty *base,
                                                      const struct PRESSequenceProperty *derived, int32_t *out,
                                                      int32_t *present, const char *name,
                                                      int32_t defaultValue) ORX_NOEXCEPT;
/* A duration: one decimal number of seconds ("5", "-1"), or one to four
 * components "<number><blanks><unit>" with the units s, ms, us, ns
 * ("1s 500ms"); ms below 1000, us below 10^6, ns below 10^9, their sum
 * below one second; a unit may be repeated only while its earlier value was
 * 0. out is written only on success, an infinite result in canonical form. */
ORXDllExport int32_t PRESSequenceProperty_parseDurationString(const char *text, struct ORXNtpTime *out) ORX_NOEXCEPT;
/* The parsed property; absent: the default (null, or seconds above
 * 0x7FFFFFFF, giving the infinite duration). */
ORXDllExport int32_t PRESSequenceProperty_getDuration(const struct PRESSequenceProperty *list, struct ORXNtpTime *out,
                                                      const char *name,
                                                      const struct ORXNtpTime *defaultValue) ORX_NOEXCEPT;
/* out = "dds.transport.minimum_compatibility_version" parsed, or 6.0.0.0
 * when absent, empty or not a version. */
ORXDllExport void PRESSequenceProperty_getMinimumCompatibilityVersion(const struct PRESSequenceProperty *list,
                                                                      struct PRESProductVersion *out) ORX_NOEXCEPT;
/* "true" or "yes" in any case, or exactly "1". */
ORXDllExport int32_t PRESProperty_isPropertyValueTrue(const char *text) ORX_NOEXCEPT;

/* Copies the first min(dst.maximum, src.length) items into dst's items and
 * string area. When a name or value does not fit, the copy fails with
 * dst.length = the number of items completed (every one of them whole) and
 * dst.stringUsed at the end of the last completed item. */
ORXDllExport int32_t PRESSequenceProperty_copy(struct PRESSequenceProperty *dst,
                                               const struct PRESSequenceProperty *src) ORX_NOEXCEPT;
/* The first n items: lengths (within n) first, then names and values as
 * unsigned bytes, then a differing propagate flag gives -1. */
ORXDllExport int32_t PRESSequenceProperty_compare(const struct PRESSequenceProperty *a,
                                                  const struct PRESSequenceProperty *b, uint32_t n) ORX_NOEXCEPT;
/* Checked copy of the whole list: fails (logged) when dst cannot hold all
 * items or all string bytes; a failed copy leaves dst empty. */
ORXDllExport int32_t PRESPropertyQosPolicy_copy(struct PRESPropertyQosPolicy *dst,
                                                const struct PRESPropertyQosPolicy *src) ORX_NOEXCEPT;
/* 1 when PRESPropertyQosPolicy_copy of the whole list src into dst would
 * succeed: dst's items and string area hold every item of src with its
 * strings, and src.stringUsed is within dst's string capacity. */
ORXDllExport int32_t PRESSequenceProperty_canHold(const struct PRESSequenceProperty *dst,
                                                  const struct PRESSequenceProperty *src) ORX_NOEXCEPT;
ORXDllExport int32_t PRESDataTagQosPolicy_copy(struct PRESDataTagQosPolicy *dst,
                                               const struct PRESDataTagQosPolicy *src) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPropertyQosPolicy_compare(const struct PRESPropertyQosPolicy *a,
                                                   const struct PRESPropertyQosPolicy *b) ORX_NOEXCEPT;
/* Appends one property; value points to a string (type 0) or to an int32_t
 * written in decimal (type 1). A failed add leaves the list unchanged. */
ORXDllExport int32_t PRESPropertyQosPolicy_addPropertyWithType(struct PRESPropertyQosPolicy *policy, const char *name,
                                                               const void *value, int32_t propagate,
                                                               int32_t type) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPropertyQosPolicy_addStringProperty(struct PRESPropertyQosPolicy *policy, const char *name,
                                                             const char *value) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPropertyQosPolicy_addIntegerProperty(struct PRESPropertyQosPolicy *policy, const char *name,
                                                              int32_t value) ORX_NOEXCEPT;
/* Adds the domain tag and returns its copy inside the list; null without
 * adding for a null or empty tag, null (logged) when the add fails. */
ORXDllExport const char *PRESPropertyQosPolicy_copyDomainTag(struct PRESPropertyQosPolicy *policy,
                                                             const char *tag) ORX_NOEXCEPT;
ORXDllExport const char *PRESPropertyQosPolicy_getDomainTag(const struct PRESPropertyQosPolicy *policy,
                                                            const char *tag) ORX_NOEXCEPT;

/* Fills attributes with the properties of base, then of derived (which
 * replace base values of the same attribute name), named relative to
 * prefix: a name that starts with prefix and a '.' loses them ("<prefix>.size"
 * gives "size"); otherwise a name that starts with the prefix's parent and a
 * '.' loses those; with a prefix without parent every other name is kept
 * whole; the rest are skipped, as are names with nothing after the cut
 * (the parent name itself; the prefix itself is named under its parent).
 * Only names that START with the prefix are cut by it. The attributes point
 * into the lists' strings (not owned). 0 when the array cannot be allocated. */
ORXDllExport int32_t PRESSequenceProperty_to_writerHistoryAttributeSeq(
    struct ZEPH_WriterHistory_AttributeSeq *attributes, const struct PRESSequenceProperty *base,
    const struct PRESSequenceProperty *derived, const char *prefix) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_common_PropertyList_h */
