/* The locator filters of a writer held in one pool buffer: filling a
 * sequence's buffer from a pool and copying one sequence into another.
 *
 * Buffer layout (the same for a value read from discovery data): the
 * maximum filter records, then PRES_LOCATOR_FILTER_NAME_BOUND bytes for the
 * filter name, then the expressions. bufferMaximum is the whole buffer's
 * size; bufferLength counts the expression bytes in use.
 *
 * Locking: none; the caller owns both sequences.
 */
#ifndef pres_participant_LocatorFilterProperty_h
#define pres_participant_LocatorFilterProperty_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/EndpointParameter.h"
#include "pres/common/QosPolicy.h"

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;

/* Takes a buffer from pool (no allocation beyond the pool's own) and lays
 * an empty sequence of room for maximum filters over it. 0 with filters
 * unchanged when the pool has no buffer left or the buffer cannot hold
 * maximum filters, the name and one expression byte (the buffer then goes
 * back to the pool). */
ORXDllExport int32_t PRESSequenceLocatorFilterProperty_initFromPool(struct PRESSequenceLocatorFilterProperty *filters,
                                                                    struct VRAKFastBufferPool *pool,
                                                                    uint32_t maximum) ORX_NOEXCEPT;

/* Copies src's filters into dst's buffer (laid out by initFromPool or by
 * the discovery reader): the name (at most 255 characters), and per filter
 * its locators and its expression, appended to dst's expression area.
 * With policy, locators without encapsulations get the ones derived from
 * it (PRESCommon_fillLocatorDefaultEncapsulations). The copied locators
 * own no host name: a filter's locators travel as kind, address and port.
 *
 * dst's length is 0 first; an empty src is a success. Filters beyond dst's
 * maximum, expressions beyond the room left and a src filter whose
 * locator count is outside 0..16 or whose expression is missing give 0
 * (logged), as does a failure to fill encapsulations; dst is then left
 * empty (length 0), never holding part of src. */
ORXDllExport int32_t PRESSequenceLocatorFilterProperty_copy(
    struct PRESSequenceLocatorFilterProperty *dst, const struct PRESSequenceLocatorFilterProperty *src,
    const struct PRESDataRepresentationQosPolicy *policy) ORX_NOEXCEPT;

/* Returns the buffer of filters to pool; the sequence becomes empty with
 * no buffer, 1. A buffer but no pool: 0 (logged), the sequence as it is. */
ORXDllExport int32_t PRESSequenceLocatorFilter_finalizeToPool(struct PRESSequenceLocatorFilterProperty *filters,
                                                              struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_LocatorFilterProperty_h */
