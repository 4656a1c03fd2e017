/* The short most-recently-used list of sample hashes that a remote
 * participant keeps of its authentication samples.
 *
 * The list is a VRAKInlineList of PRESSampleHashNode, newest first, at
 * most PRES_SAMPLE_HASH_LIST_MAX_COUNT long; its nodes are buffers of a
 * fixed-size pool the owner gives (buffers of at least
 * sizeof(struct PRESSampleHashNode) bytes). None of these operations
 * locks: the owner changes the list under its own exclusive area. The
 * owner empties the list, returning each node to the pool, before it drops
 * it.
 */
#ifndef pres_security_SampleHashList_h
#define pres_security_SampleHashList_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/security/SampleSignature.h"
#include "vrak/inlineList/InlineList.h"

#define PRES_SAMPLE_HASH_LIST_MAX_COUNT 10

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;

struct PRESSampleHashNode {
    struct VRAKInlineListNode node; /* first: the list links */
    struct PRESSampleHash hash;
    uint32_t userWord; /* 0 when the node is added; the owner's */
};

/* The first node, from the newest, whose presence bit, length and bytes
 * equal hash's; null when none. Two hashes of length 0 with the same
 * presence bit are equal. */
ORXDllExport struct PRESSampleHashNode *
PRESSampleHashList_findSampleHash(const struct VRAKInlineList *list, const struct PRESSampleHash *hash) ORX_NOEXCEPT;

/* Adds a copy of hash at the head and returns its node. A full list first
 * gives its oldest node back to pool. Null when the pool has no buffer
 * (logged); the evicted oldest hash then stays evicted. A hash length
 * above 32 is refused (null, logged) before anything changes. */
ORXDllExport struct PRESSampleHashNode *
PRESSampleHashList_addSampleHash(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool,
                                 const struct PRESSampleHash *hash) ORX_NOEXCEPT;

/* Makes sure hash is in the list and newest: an existing node moves to
 * the head (*found 1), else a copy is added (*found 0). 0 when the add
 * fails (logged). */
ORXDllExport int32_t PRESSampleHashList_assertSampleHash(struct VRAKInlineList *list, int32_t *found,
                                                         struct VRAKFastBufferPool *pool,
                                                         const struct PRESSampleHash *hash) ORX_NOEXCEPT;

/* Gives every node back to pool; the list is empty afterwards. */
ORXDllExport void PRESSampleHashList_clear(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_security_SampleHashList_h */
