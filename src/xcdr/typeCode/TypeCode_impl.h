/* What the TypeCode files of this module share. */
#ifndef xcdr_typeCode_TypeCode_impl_h
#define xcdr_typeCode_TypeCode_impl_h

#include "xcdr/typeCode/TypeCode.h"

namespace zeph::xcdr::detail {

/* Longest alias chain followed by the loops that walk aliases without a
 * visited list. A chain longer than this can only be a loop of aliases (a
 * malformed TypeCode); the walk then stops as if the chain had ended. */
constexpr uint32_t kMaxAliasChain = 1024u;

/* The end of an alias chain (every alias, pointer aliases included); null
 * when the chain ends in a null contentType or loops. */
const ORXCdrTypeCode *followAllAliases(const ORXCdrTypeCode *tc) noexcept;

/* Releases the aux texts of a block; they are owned by it once set. */
void freeAuxTexts(ORXXCdrTypeCodeAnnotations *block) noexcept;

} // namespace zeph::xcdr::detail

#endif /* xcdr_typeCode_TypeCode_impl_h */
