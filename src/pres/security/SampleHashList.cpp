/* The most-recently-used sample hash list. See SampleHashList.h. */
#include "pres/security/SampleHashList.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/common/CommonLogTemplates.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Keeps a bounded list of recent sample hashes in recency order, so that a repeated hash can be
// recognised and the stalest one makes room. The assert operation searches first, then either
// relinks the found node at the head or falls through to the add, which draws a pool buffer. Every
// node must come from and return to the same pool, since eviction and clearing hand buffers back
// to the pool they are given.
static_assert(sizeof(PRESSampleHashNode) <= 64, "a sample hash node fits the participant's 64-byte pool buffers");

bool sameHash(const PRESSampleHash &a, const PRESSampleHash &b) noexcept
{
    // Only the presence bit counts; other flag bits may differ and the hashes still match.
    if ((a.flags & PRES_SAMPLE_HASH_FLAG_PRESENT) != (b.flags & PRES_SAMPLE_HASH_FLAG_PRESENT)) return false;
    // The bound keeps memcmp inside the arrays: an oversized length matches nothing, not even
    // itself.
    if (a.length != b.length || a.length > PRES_SAMPLE_HASH_MAX_LENGTH) return false;
    return a.length == 0 || memcmp(a.value, b.value, a.length) == 0;
}

PRESSampleHashNode *asHashNode(VRAKInlineListNode *node) noexcept
{
    // Valid only while the links are the first member, which also lets a link pointer go back to
    // the pool as the buffer.
    return reinterpret_cast<PRESSampleHashNode *>(node);
}

} // namespace

struct PRESSampleHashNode *PRESSampleHashList_findSampleHash(const struct VRAKInlineList *list,
                                                             const struct PRESSampleHash *hash) noexcept
{
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(list); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        if (sameHash(asHashNode(node)->hash, *hash)) return asHashNode(node);
    }
    return nullptr;
}

struct PRESSampleHashNode *PRESSampleHashList_addSampleHash(struct VRAKInlineList *list,
                                                            struct VRAKFastBufferPool *pool,
                                                            const struct PRESSampleHash *hash) noexcept
{
    static const char *const METHOD = "PRESSampleHashList_addSampleHash";
    if (hash->length > PRES_SAMPLE_HASH_MAX_LENGTH) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_SECURITY, METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_uu,
                    (unsigned)PRES_SAMPLE_HASH_MAX_LENGTH, (unsigned)hash->length);
        return nullptr;
    }
    // Evicting before drawing lets a full list reuse its own buffer: at 10 nodes the tail goes,
    // leaving 9, and the add restores 10.
    if (VRAKInlineList_getSize(list) >= PRES_SAMPLE_HASH_LIST_MAX_COUNT) {
        VRAKInlineListNode *oldest = VRAKInlineList_getLast(list);
        VRAKInlineList_removeNodeEA(list, oldest);
        VRAKFastBufferPool_returnBuffer(pool, oldest);
    }
    auto *node = static_cast<PRESSampleHashNode *>(VRAKFastBufferPool_getBuffer(pool));
    if (node == nullptr) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_SECURITY, METHOD, PRES_LOG_GET_BUFFER_FAILURE_s,
                    "sampleHashBuffer");
        return nullptr;
    }
    memset(node, 0, sizeof(*node));
    node->hash.length = hash->length;
    memcpy(node->hash.value, hash->value, hash->length);
    node->hash.flags = hash->flags;
    node->userWord = 0;
    VRAKInlineList_addNodeToFrontEA(list, &node->node);
    return node;
}

int32_t PRESSampleHashList_assertSampleHash(struct VRAKInlineList *list, int32_t *found,
                                            struct VRAKFastBufferPool *pool, const struct PRESSampleHash *hash) noexcept
{
    PRESSampleHashNode *node = PRESSampleHashList_findSampleHash(list, hash);
    if (node != nullptr) {
        *found = 1;
        // Relinking keeps the stored hash and its userWord as they were; no buffer is drawn, so a
        // hit cannot fail.
        VRAKInlineList_removeNodeEA(list, &node->node);
        VRAKInlineList_addNodeToFrontEA(list, &node->node);
        return 1;
    }
    *found = 0;
    if (PRESSampleHashList_addSampleHash(list, pool, hash) == nullptr) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_SECURITY, "PRESSampleHashList_assertSampleHash",
                    ORX_LOG_ANY_FAILURE_s, "addSampleHash");
        return 0;
    }
    return 1;
}

void PRESSampleHashList_clear(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool) noexcept
{
    // The head is read afresh each round because the previous node's links went back with its
    // buffer.
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(list); node != nullptr;
         node = VRAKInlineList_getFirst(list)) {
        VRAKInlineList_removeNodeEA(list, node);
        VRAKFastBufferPool_returnBuffer(pool, node);
    }
}
