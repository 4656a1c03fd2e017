/* Reading the collator's instances in turn. */
#include "pres/collator/CollatorRead.h"

#include <string.h>

#include "pres/collator/Collator_impl.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/inlineList/InlineList.h"

namespace zeph::pres::detail {
namespace {

int32_t readIsNilHandle(const struct PRESInstanceHandle *h) noexcept
{
    for (int i = 0; i < PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH; ++i) {
        if (h->keyHash[i] != 0) return 0;
    }
    return 1;
}

/* The first node of the bucket not below the key, or none. */
struct VRAKSkiplistNode *readFirstNotBelow(struct VRAKSkiplist *bucket,
                                           const struct PRESCstReaderCollatorKeyedEntry *key) noexcept
{
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(bucket);
    while (node != nullptr && PRESCstReaderCollator_compareKeyHash(VRAKSkiplistNode_getUserData(node), key) < 0) {
        node = VRAKSkiplistNode_getNext(node);
    }
    return node;
}

int32_t readHoldsSamples(const struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    return k->registered != nullptr && VRAKInlineList_getSize(&k->registered->entries) > 0;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

void PRESCstReaderCollator_getNextInstanceHandle(struct PRESCstReaderCollator *collator,
                                                 struct PRESInstanceHandle *next,
                                                 const struct PRESInstanceHandle *given) noexcept
{
    assertAreaHeld(collator);
    memset(next, 0, sizeof(*next));
    next->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    const struct VRAKHashedSkiplist *list = collator->keyedList;
    if (list == nullptr || given == nullptr) return;
    struct PRESCstReaderCollatorKeyedEntry key;
    memset(&key, 0, sizeof(key));
    memcpy(key.keyHash, given->keyHash, sizeof(key.keyHash));
    key.keyHashLength = clampHashLength(given->length);
    int32_t bucket = VRAKHashedSkiplist_getBucketIndexInline(list, &key);
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(list->buckets[bucket], &key);
    if (node != nullptr && !readIsNilHandle(given)) {
        node = VRAKSkiplistNode_getNext(node);
    } else if (node == nullptr) {
        node = readFirstNotBelow(list->buckets[bucket], &key);
    }
    for (;;) {
        while (node == nullptr) {
            if (++bucket >= list->bucketCount) return;
            node = VRAKSkiplist_getFirstNode(list->buckets[bucket]);
        }
        const auto *k = static_cast<const struct PRESCstReaderCollatorKeyedEntry *>(VRAKSkiplistNode_getUserData(node));
        if (readHoldsSamples(k)) {
            memcpy(next->keyHash, k->keyHash, sizeof(next->keyHash));
            next->length = k->keyHashLength;
            next->kind = collatorKind(collator);
            return;
        }
        node = VRAKSkiplistNode_getNext(node);
    }
}
