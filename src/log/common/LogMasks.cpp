/* Per-module log masks, the service rows and the activity-category masks.
 *
 * Every mask is a 32-bit variable, statically initialised and alive for the
 * whole process; the setters store it and the call sites load it with
 * relaxed atomics (ORXLog_loadMask / ORXLog_storeMask, Log.h), without a
 * lock, so a change is seen by another thread at its next test. The API and
 * tool libraries set these masks; the core library only reads them.
 */
#include "log/common/Log.h"

#include "log/common/Log_impl.h"

namespace {

// Holds the masks that log call sites test and the functions that change or read them. There are
// three groups: a pair of masks per module, expanded from one module table, two tables of rows for
// outside services, and the category masks, which are kept per level. Verbosity setters turn a
// number into level bits and then store them the way the bitmap setters do. A module's dependency
// setter instead goes through one helper that overwrites the modules and both row tables, but not
// the category masks. Each mask is stored on its own, so a thread logging during a change can see
// some masks new and others old.
constexpr uint32_t DEFAULT_INSTRUMENTATION_MASK = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
constexpr uint32_t ALL_SUBMODULES = 0xFFFFFFFFu;
// Levels are the bits 1u << 0 to 1u << 5, and each bit is used directly as an index into
// ORXLog_g_categoryMask. The highest index is therefore 32, the last of its 33 entries. A seventh
// level would index entry 64, so the array has to grow together with this count.
constexpr uint32_t CATEGORY_LEVEL_COUNT = 6;

/* The verbosity + 1 lowest bits, none for a negative verbosity. The shift
 * count wraps at 32, so verbosity 31 gives no bit at all. */
uint32_t maskOfVerbosity(int32_t verbosity) noexcept
{
    // Negative values must leave before the shift below. Verbosity -2 would otherwise become
    // 0xFFFFFFFF after the addition, shift by 31 and give 0x7FFFFFFF, turning on nearly every
    // level instead of none.
    if (verbosity < 0) {
        return 0;
    }
    // Verbosity 3 shifts by 4, giving 0xFFFFFFF0, and the complement is 0xF, so four levels are
    // on. The cast comes before the addition so that the largest int32_t does not overflow as a
    // signed value, and the modulo keeps the shift count below 32, since shifting a 32-bit value
    // by 32 is undefined.
    return ~(0xFFFFFFFFu << (((uint32_t)verbosity + 1u) % 32u));
}

// Declared ahead because the setters expanded from the module table call it, while its body stands
// at the end, after the masks it stores to.
void setAllModules(uint32_t mask) noexcept;

} // namespace

/* Rows of libraries and services outside this code base (see Log_impl.h);
 * the first table is what the service bitmap covers. */
struct ORXLogMaskRow ORXLog_g_serviceRows[ORX_LOG_SERVICE_ROW_COUNT] = {
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}, {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES},
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}, {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES},
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}, {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES},
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}, {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES},
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}};
// The service bitmap functions neither set nor report these rows; here only setAllModules changes
// them. The initialisers have to keep step with ORX_LOG_OTHER_ROW_COUNT: a row without one would
// start with both masks zero rather than with the defaults.
struct ORXLogMaskRow ORXLog_g_otherRows[ORX_LOG_OTHER_ROW_COUNT] = {
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}, {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES},
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}, {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES},
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}, {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES},
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}, {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES},
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}, {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES},
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}, {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES},
    {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}, {DEFAULT_INSTRUMENTATION_MASK, ALL_SUBMODULES}};

ORX_EXTERN_C_BEGIN

/* Entries 1, 2, 4, 8, 16 and 32 (the level bits) are used. */
uint32_t ORXLog_g_categoryMask[33] = {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0,           0,           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Expands to two masks and four functions for the module prefix P. The getter accepts null for
// either output and skips it. The setters replace both masks whole, in two separate stores, so a
// reader may briefly pair the new submodule mask with the old instrumentation mask. The dependency
// setter does not use P in its body: called through any module, it changes them all, the caller's
// own module and the service rows included.
#define ORX_LOG_DEFINE_MODULE_MASKS(P)                                                                                 \
    uint32_t P##_g_instrumentationMask = DEFAULT_INSTRUMENTATION_MASK;                                                 \
    uint32_t P##_g_submoduleMask = ALL_SUBMODULES;                                                                     \
    void P##_getBitmaps(uint32_t *submoduleMaskOut, uint32_t *instrumentationMaskOut) ORX_NOEXCEPT                     \
    {                                                                                                                  \
        if (submoduleMaskOut != nullptr) {                                                                             \
            *submoduleMaskOut = ORXLog_loadMask(P##_g_submoduleMask);                                                  \
        }                                                                                                              \
        if (instrumentationMaskOut != nullptr) {                                                                       \
            *instrumentationMaskOut = ORXLog_loadMask(P##_g_instrumentationMask);                                      \
        }                                                                                                              \
    }                                                                                                                  \
    void P##_setBitmaps(uint32_t submoduleMask, uint32_t instrumentationMask) ORX_NOEXCEPT                             \
    {                                                                                                                  \
        ORXLog_storeMask(P##_g_submoduleMask, submoduleMask);                                                          \
        ORXLog_storeMask(P##_g_instrumentationMask, instrumentationMask);                                              \
    }                                                                                                                  \
    void P##_setVerbosity(uint32_t submoduleMask, int32_t verbosity) ORX_NOEXCEPT                                      \
    {                                                                                                                  \
        ORXLog_storeMask(P##_g_submoduleMask, submoduleMask);                                                          \
        ORXLog_storeMask(P##_g_instrumentationMask, maskOfVerbosity(verbosity));                                       \
    }                                                                                                                  \
    void P##_setDependencyInstrumentationMask(uint32_t mask) ORX_NOEXCEPT { setAllModules(mask); }
// The same table drives setAllModules, so a module added to it gets its masks and functions here
// and is also covered by the dependency setters.
ORX_LOG_MODULE_TABLE(ORX_LOG_DEFINE_MODULE_MASKS)
#undef ORX_LOG_DEFINE_MODULE_MASKS

void ORXLog_setServiceBitmap(uint32_t mask) ORX_NOEXCEPT
{
    // Submodule masks are opened fully as well, so a narrower selection stored in a row earlier is
    // lost and the level mask alone decides.
    for (struct ORXLogMaskRow &row : ORXLog_g_serviceRows) {
        ORXLog_storeMask(row.instrumentationMask, mask);
        ORXLog_storeMask(row.submoduleMask, ALL_SUBMODULES);
    }
}

// Combines the level masks of the service rows with OR, so a bit is reported if at least one row
// has it. After ORXLog_setServiceBitmap the rows agree and the result is the mask that was set;
// rows holding 0x3 and 0x10 would give 0x13. Submodule masks play no part. The value is returned
// even when out is null.
uint32_t ORXLog_getServiceBitmap(uint32_t *out) ORX_NOEXCEPT
{
    uint32_t value = 0;
    for (const struct ORXLogMaskRow &row : ORXLog_g_serviceRows) {
        value |= ORXLog_loadMask(row.instrumentationMask);
    }
    if (out != nullptr) {
        *out = value;
    }
    return value;
}

// Sets the given categories to exactly the given levels and leaves other categories as they were.
// With categories 0x5 and levelBits 0x3, entries 1 and 2 gain the bits 0x5, while entries 4, 8, 16
// and 32 lose them. Level bits above 0x20 are ignored, and categories 0 changes nothing. The six
// entries are updated one after another, so a reader can meet a half-applied change.
void ORXLogCategory_setCategoryBitmaps(uint32_t categories, uint32_t levelBits) ORX_NOEXCEPT
{
    for (uint32_t i = 0; i < CATEGORY_LEVEL_COUNT; ++i) {
        const uint32_t level = 1u << i;
        /* One read-modify-write: setters at once keep each other's bits. */
        if (levelBits & level) {
            (void)__atomic_fetch_or(&ORXLog_g_categoryMask[level], categories, __ATOMIC_RELAXED);
        } else {
            (void)__atomic_fetch_and(&ORXLog_g_categoryMask[level], ~categories, __ATOMIC_RELAXED);
        }
    }
}

// Verbosity 2 becomes 0x7, which turns the categories on at levels 1, 2 and 4 and off at 8, 16 and
// 32. A negative verbosity turns them off at all six levels; 5 is the lowest value that turns on
// all six.
void ORXLogCategory_setCategoryVerbosity(uint32_t categories, int32_t verbosity) ORX_NOEXCEPT
{
    ORXLogCategory_setCategoryBitmaps(categories, maskOfVerbosity(verbosity));
}

// Reads the per-level masks back as level bits, the reverse of the setter. The result leaves only
// through out, so a null out makes the call have no effect.
void ORXLogCategory_getCategoryInstrumentation(uint32_t *out, uint32_t categories) ORX_NOEXCEPT
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < CATEGORY_LEVEL_COUNT; ++i) {
        const uint32_t level = 1u << i;
        // One shared category bit is enough, so a query for several categories returns the union
        // of their levels, not the levels they have in common. With the initial masks, any nonzero
        // categories value gives 0x3, and 0 gives 0.
        if (ORXLog_loadMask(ORXLog_g_categoryMask[level]) & categories) {
            value |= level;
        }
    }
    if (out != nullptr) {
        *out = value;
    }
}

ORX_EXTERN_C_END

namespace {

// Stores one level mask everywhere except in the category masks, and opens each submodule mask so
// that no earlier submodule selection hides messages the new mask allows. The stores are
// independent: two callers running at once can leave some masks from one call and some from the
// other.
void setAllModules(uint32_t mask) noexcept
{
// Each expansion ends in its own semicolon, which is why the table is invoked below without one.
#define ORX_LOG_SET_MODULE_MASKS(P)                                                                                    \
    ORXLog_storeMask(P##_g_instrumentationMask, mask);                                                                 \
    ORXLog_storeMask(P##_g_submoduleMask, ALL_SUBMODULES);
    ORX_LOG_MODULE_TABLE(ORX_LOG_SET_MODULE_MASKS)
#undef ORX_LOG_SET_MODULE_MASKS
    for (struct ORXLogMaskRow &row : ORXLog_g_serviceRows) {
        ORXLog_storeMask(row.instrumentationMask, mask);
        ORXLog_storeMask(row.submoduleMask, ALL_SUBMODULES);
    }
    // These rows need their own loop because ORXLog_setServiceBitmap covers just the first table.
    for (struct ORXLogMaskRow &row : ORXLog_g_otherRows) {
        ORXLog_storeMask(row.instrumentationMask, mask);
        ORXLog_storeMask(row.submoduleMask, ALL_SUBMODULES);
    }
}

} // namespace
