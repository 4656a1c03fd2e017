/* The bookkeeping of a durable history (see OdbcHistoryState.h). The
 * sample infos come from the history's sample-info pool and live in one
 * skiplist by SN and in their instance's intrusive list; both are changed
 * only together, here.
 */
#include "writer_history/odbc/OdbcHistoryState.h"

#include <stddef.h>

#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr uint8_t kSampleInfoMaximumLevel = 31;

// Orders infos by SN alone. That is why findSampleInfo can search with a temporary key in which
// only sn is filled, and why two infos with one SN cannot both be listed.
int compareSampleInfo(const void *left, const void *right) noexcept
{
    const auto *a = (const struct WriterHistoryOdbcSampleInfo *)left;
    const auto *b = (const struct WriterHistoryOdbcSampleInfo *)right;
    return VRAKSequenceNumber_compareValues(&a->sn, &b->sn);
}

// Passes a null node through as a null info, so the results of the skiplist's first and next calls
// can be handed in untested.
struct WriterHistoryOdbcSampleInfo *infoOf(struct VRAKSkiplistNode *node) noexcept
{
    return node != nullptr ? (struct WriterHistoryOdbcSampleInfo *)VRAKSkiplistNode_getUserData(node) : nullptr;
}

// Builds the pool, then the skiplist's allocator, then the skiplist. A failing step releases what
// the earlier ones made and clears the pool pointer, so a later finalize finds nothing to release
// twice.
int32_t createSampleInfoList(struct WriterHistoryOdbc *h) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbc_initializeSampleInfoList";
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    const int32_t initial = s->limits.initialSamples > 0 ? s->limits.initialSamples : 1;
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = initial;
    // A negative maxSamples is handed on as -1 and 0 is raised to 1: -1 gives -1, 0 gives 1, 500
    // gives 500.
    property.growth.maximal = s->limits.maxSamples < 0 ? -1 : (s->limits.maxSamples > 0 ? s->limits.maxSamples : 1);
    property.zeroBufferContent = 1;
    s->sampleInfoPool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(struct WriterHistoryOdbcSampleInfo), 8, nullptr, nullptr,
                                         nullptr, nullptr, &property, "struct WriterHistoryOdbcSampleInfo", 0);
    if (s->sampleInfoPool == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "sample info pool");
        return 0;
    }
    if (!VRAKSkiplist_newDefaultAllocator(&s->sampleInfoDescription, kSampleInfoMaximumLevel, initial)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "skiplistDescription");
        VRAKFastBufferPool_delete(s->sampleInfoPool);
        s->sampleInfoPool = nullptr;
        return 0;
    }
    if (!VRAKSkiplist_init(&s->sampleInfoList, &s->sampleInfoDescription, compareSampleInfo, nullptr, 0, 0)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "list");
        VRAKSkiplist_deleteDefaultAllocator(&s->sampleInfoDescription);
        VRAKFastBufferPool_delete(s->sampleInfoPool);
        s->sampleInfoPool = nullptr;
        return 0;
    }
    // Set only once pool, allocator and skiplist all exist. The add, find, first and next
    // functions test this flag before they touch the list.
    s->sampleInfoListReady = 1;
    return 1;
}

/* Unlinks the info from its instance's list, keeping last and count. */
void unlinkFromInstance(struct WriterHistoryOdbcSampleInfo *info) noexcept
{
    struct WriterHistoryOdbcInstance *instance = info->list;
    if (instance == nullptr) return;
    // The durability window runs from durabilityDepthStart to the newest info, so an SN at or
    // above the start's lies inside it. With SNs 3, 5, 8 and start 5 (count 2), removing 3 changes
    // nothing, removing 5 gives start 8 and count 1, and removing 8 keeps start 5 with count 1.
    // This must come before the links are cut, because the new start is read from info->next; it
    // becomes null when the last info goes.
    if (instance->durabilityDepthStart != nullptr &&
        VRAKSequenceNumber_compareValues(&info->sn, &instance->durabilityDepthStart->sn) >= 0) {
        --instance->durabilityDepthCount;
        if (instance->durabilityDepthStart == info) instance->durabilityDepthStart = info->next;
    }
    if (info->previous != nullptr) {
        info->previous->next = info->next;
    } else {
        instance->sampleInfoFirst = info->next;
    }
    if (info->next != nullptr) {
        info->next->previous = info->previous;
    } else {
        instance->sampleInfoLast = info->previous;
    }
    --instance->sampleInfoCount;
    // A null list marks the info as unlinked, so unlinking it again does nothing and the count is
    // not lowered twice.
    info->list = nullptr;
    info->next = nullptr;
    info->previous = nullptr;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

// Expects h->settings, and for a writer without key h->rows.instance, to be filled in already. The
// state is overwritten without releasing anything, so a state that still owns a sample info list
// has to go through finalize first.
int32_t WriterHistoryOdbcHistoryState_initialize(struct WriterHistoryOdbc *h,
                                                 const struct WriterHistoryOdbcStateLimits *limits) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    *s = {};
    s->limits = *limits;
    s->firstAvailableSn = {-1, 0xFFFFFFFFu};
    // An empty history starts at SN 1, and both non-reclaimable bounds start level with nextSn.
    // restoreSamples sets them equal again after it has chosen nextSn from the tables.
    s->nextSn = {0, 1};
    s->firstNonReclaimableSnByAck = {0, 1};
    s->firstNonReclaimableSnByKeepDuration = {0, 1};
    ORXNtpTime_setInfinite(&s->keepDuration);
    if (!h->settings.keyed) {
        s->singleInstance = h->rows.instance;
        if (s->singleInstance != nullptr) {
            // Both links start on no list and refer back to their instance.
            s->singleInstance->orderedLink = {nullptr, nullptr, s->singleInstance, nullptr};
            s->singleInstance->emptyLink = {nullptr, nullptr, s->singleInstance, nullptr};
        }
    }
    // Without the in-memory state no list is built and the ready flag stays 0: lookups then return
    // null and addSampleInfo returns 0.
    return h->settings.inMemoryState ? createSampleInfoList(h) : 1;
}

// Needs the instances to be still alive, since removing an info writes to the list of its
// instance. A second call does nothing, because the flag and the pool pointer are cleared.
void WriterHistoryOdbcHistoryState_finalize(struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (s->sampleInfoListReady) {
        struct WriterHistoryOdbcSampleInfo *info = nullptr;
        // Each pass removes the first info, so the loop ends with an empty list. The infos and
        // their nodes go back before the skiplist, its allocator and the pool that supplied them
        // are deleted.
        while ((info = WriterHistoryOdbc_getFirstSampleInfo(h)) != nullptr) {
            WriterHistoryOdbc_removeSampleInfoByPtr(h, info, worker);
        }
        VRAKSkiplist_finalize(&s->sampleInfoList);
        VRAKSkiplist_deleteDefaultAllocator(&s->sampleInfoDescription);
        s->sampleInfoListReady = 0;
    }
    if (s->sampleInfoPool != nullptr) {
        VRAKFastBufferPool_delete(s->sampleInfoPool);
        s->sampleInfoPool = nullptr;
    }
}

void WriterHistoryOdbcInstanceList_append(struct WriterHistoryOdbcInstanceList *list,
                                          struct WriterHistoryOdbcListLink *link) noexcept
{
    // A link can be on one list at a time, so it leaves its old list first. Appending it to the
    // list it is already on moves it to the end and leaves the count unchanged.
    if (link->list != nullptr) {
        WriterHistoryOdbcInstanceList_remove((struct WriterHistoryOdbcInstanceList *)link->list, link);
    }
    link->next = nullptr;
    link->previous = list->last;
    if (list->last != nullptr) {
        list->last->next = link;
    } else {
        list->first = link;
    }
    list->last = link;
    link->list = list;
    ++list->count;
}

void WriterHistoryOdbcInstanceList_remove(struct WriterHistoryOdbcInstanceList *list,
                                          struct WriterHistoryOdbcListLink *link) noexcept
{
    if (link->list != list) return; /* not on this list */
    if (link->previous != nullptr) {
        link->previous->next = link->next;
    } else {
        list->first = link->next;
    }
    if (link->next != nullptr) {
        link->next->previous = link->previous;
    } else {
        list->last = link->previous;
    }
    link->next = nullptr;
    link->previous = nullptr;
    // The null list pointer marks the link as free; append and unlinkInstance both decide by it.
    link->list = nullptr;
    --list->count;
}

// Unregistered takes precedence over disposed: an instance with registered 0 and disposed 1
// belongs to the unregistered list. restoreInstanceStatistics counts the same way. The choice
// follows the current flags and moves nothing, so change the flags before asking for the new list.
struct WriterHistoryOdbcInstanceList *WriterHistoryOdbc_stateList(struct WriterHistoryOdbc *h,
                                                                  const struct WriterHistoryOdbcInstance *i) noexcept
{
    if (!i->registered) return &h->state.unregisteredList;
    return i->disposed ? &h->state.disposedList : &h->state.aliveList;
}

// Uses the same precedence as stateList, and likewise only selects.
struct WriterHistoryOdbcInstanceList *WriterHistoryOdbc_emptyList(struct WriterHistoryOdbc *h,
                                                                  const struct WriterHistoryOdbcInstance *i) noexcept
{
    if (!i->registered) return &h->state.unregisteredEmptyList;
    return i->disposed ? &h->state.disposedEmptyList : &h->state.aliveEmptyList;
}

void WriterHistoryOdbc_unlinkInstance(struct WriterHistoryOdbc *, struct WriterHistoryOdbcInstance *i) noexcept
{
    // Takes the list from each link rather than from the instance's flags, so it works even when
    // the flags have changed since the link was appended.
    struct WriterHistoryOdbcListLink *links[] = {&i->orderedLink, &i->emptyLink};
    for (struct WriterHistoryOdbcListLink *link : links) {
        if (link->list != nullptr) {
            WriterHistoryOdbcInstanceList_remove((struct WriterHistoryOdbcInstanceList *)link->list, link);
        }
    }
}

// Returns 0 with *out null when there is no list, no buffer, or the SN is already listed; nothing
// stays changed then. The info goes to the end of the instance's list without sorting, so add an
// instance's samples in rising SN order: the window test in unlinkFromInstance relies on it.
int32_t WriterHistoryOdbc_addSampleInfo(struct WriterHistoryOdbcSampleInfo **out, struct WriterHistoryOdbc *h,
                                        struct WriterHistoryOdbcInstance *instance, const struct VRAKSequenceNumber *sn,
                                        int32_t kind, int64_t writerTimestampSec, int64_t writerTimestampFrac,
                                        const struct ORXNtpTime *sourceTimestamp) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    *out = nullptr;
    if (!s->sampleInfoListReady) return 0;
    auto *info = (struct WriterHistoryOdbcSampleInfo *)VRAKFastBufferPool_getBuffer(s->sampleInfoPool);
    if (info == nullptr) return 0;
    *info = {};
    info->sn = *sn;
    info->kind = kind;
    info->writerTimestampSec = writerTimestampSec;
    info->writerTimestampFrac = writerTimestampFrac;
    info->sourceTimestamp = *sourceTimestamp;
    // Set apart from info->list: instance tells whom the sample belongs to, list tells whether it
    // is linked there now.
    info->instance = instance;
    int32_t already = 0;
    // The skiplist comes before the instance's list, so on failure only the buffer has to be
    // returned. For a duplicate SN the info already listed stays as it is.
    if (VRAKSkiplist_assertNodeEA(&s->sampleInfoList, &already, info, 0, 0) == nullptr || already) {
        VRAKFastBufferPool_returnBuffer(s->sampleInfoPool, info);
        return 0;
    }
    // An info without an instance is kept in the skiplist only.
    if (instance != nullptr) {
        info->list = instance;
        info->previous = instance->sampleInfoLast;
        if (instance->sampleInfoLast != nullptr) {
            instance->sampleInfoLast->next = info;
        } else {
            instance->sampleInfoFirst = info;
        }
        instance->sampleInfoLast = info;
        ++instance->sampleInfoCount;
    }
    *out = info;
    return 1;
}

// The info is gone after this call, so fetch its successor beforehand when walking the list.
void WriterHistoryOdbc_removeSampleInfoByPtr(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSampleInfo *info,
                                             struct VRAKWorker *) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    unlinkFromInstance(info);
    // The node is found by the info's SN, so sn must not change while the info is listed, and the
    // buffer can be returned only after this search.
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&s->sampleInfoList, info);
    if (node != nullptr) VRAKSkiplist_deleteNode(&s->sampleInfoList, node);
    VRAKFastBufferPool_returnBuffer(s->sampleInfoPool, info);
}

// Returns the info of this SN or, failing that, the one with the next higher SN. With 3, 5, 8
// listed, 5 gives 5 with *exact 1, 6 gives 8 with *exact 0, and 9 gives null with *exact 0. The
// caller may pass null for exact.
struct WriterHistoryOdbcSampleInfo *WriterHistoryOdbc_findSampleInfo(struct WriterHistoryOdbc *h,
                                                                     const struct VRAKSequenceNumber *sn,
                                                                     int32_t *exact) noexcept
{
    if (exact != nullptr) *exact = 0;
    if (!h->state.sampleInfoListReady) return nullptr;
    struct WriterHistoryOdbcSampleInfo key = {};
    key.sn = *sn;
    struct VRAKSkiplistNode *hit = VRAKSkiplist_findNodeEA(&h->state.sampleInfoList, &key);
    if (hit != nullptr) { /* the usual case: the SN is listed */
        if (exact != nullptr) *exact = 1;
        return infoOf(hit);
    }
    // An SN that is not listed costs a walk from the lowest SN upwards, linear in the infos
    // passed.
    for (struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&h->state.sampleInfoList); node != nullptr;
         node = VRAKSkiplistNode_getNext(node)) {
        struct WriterHistoryOdbcSampleInfo *info = infoOf(node);
        const int order = VRAKSequenceNumber_compareValues(&info->sn, sn);
        if (order >= 0) {
            if (exact != nullptr) *exact = order == 0;
            return info;
        }
    }
    return nullptr;
}

struct WriterHistoryOdbcSampleInfo *WriterHistoryOdbc_getFirstSampleInfo(struct WriterHistoryOdbc *h) noexcept
{
    return h->state.sampleInfoListReady ? infoOf(VRAKSkiplist_getFirstNode(&h->state.sampleInfoList)) : nullptr;
}

// Searches for info by its SN again on each call; an SN that is not listed gives null, just as the
// last one does.
struct WriterHistoryOdbcSampleInfo *
WriterHistoryOdbc_getNextSampleInfo(struct WriterHistoryOdbc *h,
                                    const struct WriterHistoryOdbcSampleInfo *info) noexcept
{
    if (!h->state.sampleInfoListReady) return nullptr;
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&h->state.sampleInfoList, info);
    return node != nullptr ? infoOf(VRAKSkiplistNode_getNext(node)) : nullptr;
}

// Call once for each new info, after addSampleInfo has linked it. With depth 2 and SNs 3, 5, 8
// added in turn, the start and count go 3 and 1, 3 and 2, then 5 and 2.
void WriterHistoryOdbc_advanceDurabilityWindow(struct WriterHistoryOdbc *h,
                                               struct WriterHistoryOdbcSampleInfo *info) noexcept
{
    struct WriterHistoryOdbcInstance *i = info->instance;
    if (!h->tracksDurabilityDepth || i == nullptr) return;
    if (i->durabilityDepthStart == nullptr) {
        i->durabilityDepthStart = info;
        i->durabilityDepthCount = 1;
    } else if (i->durabilityDepthCount == h->property.durabilityWriterDepth) {
        // The window is full, so it slides by one and the count stays. The next info exists
        // because the new one is already linked behind the start.
        i->durabilityDepthStart = i->durabilityDepthStart->next;
    } else {
        // A negative depth never equals the count, so the window then grows with each info and its
        // start stays.
        ++i->durabilityDepthCount;
    }
}
