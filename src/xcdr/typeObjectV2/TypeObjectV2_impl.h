/* What the TypeObject v2 files share: the short log forms and the guard
 * that every walk over a type graph carries.
 *
 * A walk guard lives on the stack of the exported entry point that starts a
 * walk; the recursion passes it down. The chain of types being converted
 * (in-progress) lives on the recursion's own stack as linked nodes. */
#ifndef xcdr_typeObjectV2_TypeObjectV2_impl_h
#define xcdr_typeObjectV2_TypeObjectV2_impl_h

#include <stdint.h>
#include <string.h>

#include "xcdr/infrastructure/Log.h"
#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace zeph::xcdr::detail {

/* Allocation parameters of the records made here: no pointers, no
 * optional members, storage allocated. */
inline constexpr TypeAllocationParams kPlainAllocation = {0, 0, 1};

struct WalkGuard {
    uint32_t depth;
    uint32_t stepsLeft;
    /* Set once a limit was hit, so that the enclosing frames fail without
     * logging the cause again. */
    bool exhausted;
};

inline WalkGuard newWalkGuard() noexcept { return WalkGuard{0u, ORX_XCDR_TYPE_OBJECT_V2_NODE_BUDGET, false}; }

/* One node of the in-progress chain: a type being converted further up. */
struct InProgress {
    const InProgress *previous;
    const void *item;
};

inline bool isInProgress(const InProgress *chain, const void *item) noexcept
{
    for (const InProgress *n = chain; n != nullptr; n = n->previous) {
        if (n->item == item) {
            return true;
        }
    }
    return false;
}

/* Enters one more level and spends one step; false (logged once) when the
 * depth limit or the budget is passed. leave() undoes the level. */
bool enterLevel(WalkGuard &guard, const char *file, int32_t line, const char *method) noexcept;
inline void leaveLevel(WalkGuard &guard) noexcept { --guard.depth; }

struct InProgress;
/* Starts the walk of one TypeObject: its TypeCode kind, or 0 (logged) when
 * it has none, when it is already being walked further up (it reaches
 * itself) or when a limit is passed; on success the caller leaves the level
 * when done. */
uint32_t enterTypeObject(WalkGuard &guard, const InProgress *chain, const DDS_XTypes_TypeObject *typeObject,
                         const char *method) noexcept;

void logSs(const char *file, int32_t line, const char *method, uint32_t messageId, const char *a,
           const char *b) noexcept;
void logDd(const char *file, int32_t line, const char *method, uint32_t messageId, int32_t a, int32_t b) noexcept;

inline bool isHashIdentifier(uint8_t d) noexcept { return d == DDS_XTypes_EK_COMPLETE || d == DDS_XTypes_EK_MINIMAL; }

/* TypeCode kinds and XTypes type kinds of the primitives, annotation values
 * and identifiers; one row per kind, used in both directions. */
struct KindPair {
    uint32_t typeCodeKind;
    uint8_t xtypesKind;
};
constexpr KindPair kKindPairs[] = {
    {1u /* short */, 0x03},  {2u /* long */, 0x04},      {3u /* ushort */, 0x06},     {4u /* ulong */, 0x07},
    {5u /* float */, 0x09},  {6u /* double */, 0x0A},    {7u /* boolean */, 0x01},    {8u /* char */, 0x10},
    {9u /* octet */, 0x02},  {17u /* longlong */, 0x05}, {18u /* ulonglong */, 0x08}, {19u /* longdouble */, 0x0B},
    {20u /* wchar */, 0x11}, {23u /* int8 */, 0x0C},     {24u /* uint8 */, 0x0D},
};

inline uint8_t xtypesKindOf(uint32_t typeCodeKind) noexcept
{
    for (const KindPair &p : kKindPairs) {
        if (p.typeCodeKind == typeCodeKind) {
            return p.xtypesKind;
        }
    }
    return 0;
}

inline uint32_t typeCodeKindOf(uint8_t xtypesKind) noexcept
{
    for (const KindPair &p : kKindPairs) {
        if (p.xtypesKind == xtypesKind) {
            return p.typeCodeKind;
        }
    }
    return 0;
}

} // namespace zeph::xcdr::detail

#define ORX_TOV2_LOG_S(METHOD, ID, TEXT) ::zeph::xcdr::detail::logError1s(__FILE__, __LINE__, METHOD, ID, TEXT)
#define ORX_TOV2_LOG_SS(METHOD, ID, A, B) ::zeph::xcdr::detail::logSs(__FILE__, __LINE__, METHOD, ID, A, B)
#define ORX_TOV2_LOG_SU(METHOD, ID, TEXT, V) ::zeph::xcdr::detail::logErrorSu(__FILE__, __LINE__, METHOD, ID, TEXT, V)
#define ORX_TOV2_LOG_DD(METHOD, ID, A, B) ::zeph::xcdr::detail::logDd(__FILE__, __LINE__, METHOD, ID, A, B)

#endif /* xcdr_typeObjectV2_TypeObjectV2_impl_h */
