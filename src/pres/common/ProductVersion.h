/* Product versions of the presentation layer: four signed bytes, major,
 * minor, release, revision, as peers announce them and as the property
 * "dds.transport.minimum_compatibility_version" gives them. Pure values: any
 * thread. */
#ifndef pres_common_ProductVersion_h
#define pres_common_ProductVersion_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESProductVersion {
    int8_t major;
    int8_t minor;
    int8_t release;
    int8_t revision;
};

/* The difference of the first differing byte (major, minor, release,
 * revision in that order); 0 when all four are equal. */
ORXDllExport int32_t PRESProductVersion_compare(const struct PRESProductVersion *a,
                                                const struct PRESProductVersion *b) ORX_NOEXCEPT;

/* Parses "M", "M.m", "M.mX", "M.m.r", "M.m.r." or "M.m.r.v" (each component
 * one character; X and anything after v not examined); components not given
 * are 0. Every component must be a decimal digit: a text such as "6.x" is
 * refused rather than read as a byte value of the letter. 1 with versionOut
 * written, 0 (versionOut untouched) for null arguments, an empty text or any
 * other shape. */
ORXDllExport int32_t PRESProductVersion_fromString(struct PRESProductVersion *versionOut,
                                                   const char *text) ORX_NOEXCEPT;

/* The first generation of this product that announces several topic and
 * type names (a topic alias) per endpoint: a peer of our own vendor at or
 * above it is a current peer, every other peer a legacy one whose first
 * topic and type name alone count. This is also the version this product
 * announces of itself. */
extern ORXDllVariable const struct PRESProductVersion PRES_PRODUCT_VERSION_OWN;
/* The first generation that keeps instance states consistent across
 * reconnections (the instance-state-consistency reliability setting). */
extern ORXDllVariable const struct PRESProductVersion PRES_PRODUCT_VERSION_INSTANCE_STATE_CONSISTENCY;

/* 1 when version is at or above minimum (PRESProductVersion_compare). */
ORXDllExport int32_t PRESProductVersion_isAtLeast(const struct PRESProductVersion *version,
                                                  const struct PRESProductVersion *minimum) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_common_ProductVersion_h */
