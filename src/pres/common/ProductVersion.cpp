/* Product version compare and parse. Stateless: any thread. */
#include "pres/common/ProductVersion.h"

namespace {

// Writes *out only for '0' to '9', so a parsed component lies between 0 and 9.
bool digit(char c, int8_t *out)
{
    if (c < '0' || c > '9') {
        return false;
    }
    *out = (int8_t)(c - '0');
    return true;
}

} // namespace

int32_t PRESProductVersion_compare(const struct PRESProductVersion *a, const struct PRESProductVersion *b) noexcept
{
    if (a->major != b->major) {
        return (int32_t)a->major - (int32_t)b->major;
    }
    if (a->minor != b->minor) {
        return (int32_t)a->minor - (int32_t)b->minor;
    }
    if (a->release != b->release) {
        return (int32_t)a->release - (int32_t)b->release;
    }
    return (int32_t)a->revision - (int32_t)b->revision;
}

/* Reads at most seven characters and never past the terminator: each test of
 * t[i] is made only after t[i - 1] was found not to be the end. */
int32_t PRESProductVersion_fromString(struct PRESProductVersion *versionOut, const char *text) noexcept
{
    if (versionOut == nullptr || text == nullptr || text[0] == '\0') {
        return 0;
    }
    // Parsing fills this local and copies it out at the end, which keeps versionOut untouched when
    // a later component is refused.
    struct PRESProductVersion v = {0, 0, 0, 0};
    const char *t = text;
    if (!digit(t[0], &v.major)) {
        return 0;
    }
    if (t[1] != '\0') {
        if (t[1] != '.' || t[2] == '\0' || !digit(t[2], &v.minor)) {
            return 0;
        }
        if (t[3] != '\0' && t[4] != '\0') {
            if (t[3] != '.' || !digit(t[4], &v.release)) {
                return 0;
            }
            if (t[5] != '\0') {
                if (t[5] != '.') {
                    return 0;
                }
                if (t[6] != '\0' && !digit(t[6], &v.revision)) {
                    return 0;
                }
            }
        }
    }
    *versionOut = v;
    return 1;
}

// The header's extern declarations give these constants external linkage; a plain const at
// namespace scope would be local to this file.
ORX_EXTERN_C_BEGIN
const struct PRESProductVersion PRES_PRODUCT_VERSION_OWN = {7, 5, 0, 0};
const struct PRESProductVersion PRES_PRODUCT_VERSION_INSTANCE_STATE_CONSISTENCY = {7, 0, 0, 0};
ORX_EXTERN_C_END

int32_t PRESProductVersion_isAtLeast(const struct PRESProductVersion *version,
                                     const struct PRESProductVersion *minimum) noexcept
{
    return PRESProductVersion_compare(version, minimum) >= 0 ? 1 : 0;
}
