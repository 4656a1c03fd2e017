/* Module-internal creation of the skip list with an explicit comparison. */
#ifndef xcdr_infrastructure_SkipList_impl_h
#define xcdr_infrastructure_SkipList_impl_h

#include "xcdr/infrastructure/SkipList.h"

namespace zeph::xcdr::detail {

/* ORXXCdrSkipList_new with the comparison given (null fails as a skiplist
 * creation failure). */
ORXXCdrSkipList *newSkipList(int32_t expectedElementCount, VRAKSkiplistCompareFunction compare,
                             const char *method) noexcept;

/* The highest level index for an expected element count. */
uint8_t skipListLevelFor(int32_t expectedElementCount) noexcept;

} // namespace zeph::xcdr::detail

#endif /* xcdr_infrastructure_SkipList_impl_h */
