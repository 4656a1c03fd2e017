/* Cursors: positioning, lock-free reading, and changing records under the
 * table's and the record's exclusive areas.
 *
 * A cursor belongs to one worker and is used only by that worker's thread.
 * Its epoch word is still changed atomically because the cleaning thread
 * reads it (Table.cpp); its state flags are changed by atomic and/or for the
 * same reason of principle, though only the owner reads them.
 *
 * Reading without a lock:
 *   - The index is walked while other threads insert and remove nodes under
 *     the table area. Links are loaded with acquire; the walk may see a node
 *     that is being unlinked, which is harmless because the epoch rule keeps
 *     every node a started cursor can reach allocated until it finishes.
 *   - The read-write area is copied under its modification epoch, a
 *     sequence lock whose "writing" value is 0: a writer stores 0, changes the
 *     bytes, then publishes the next non-zero value with release; a reader
 *     loads the epoch (acquire), copies, fences (acquire) and loads it again,
 *     and keeps the copy only when both loads agree on a non-zero value.
 *
 * Lock order: table area, then record area; finish leaves them in reverse.
 * A record without an area (asserted with none) is changed under the table
 * area alone.
 */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table_impl.h"
#include "vrak/worker/Worker.h"

extern "C" {
const struct ORXLogMessage VRAK_LOG_CURSOR_COPY_FAILURE_s[1] = {{0x2042c00, "!copy in table %s\n"}};
const struct ORXLogMessage VRAK_LOG_CURSOR_CREATE_WR_FAILURE_s[1] = {{0x2042c01, "!create WR %s\n"}};
const struct ORXLogMessage VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s[1] = {{0x2042c02, "!goto key %s\n"}};
const struct ORXLogMessage VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s[1] = {{0x2042c03, "!goto WR %s\n"}};
const struct ORXLogMessage VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s[1] = {{0x2042c04, "!lock %s\n"}};
const struct ORXLogMessage VRAK_LOG_CURSOR_MODIFY_FAILURE_s[1] = {
    {0x2042c05, "cannot modify %s (this error can be safely ignored)\n"}};
const struct ORXLogMessage VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s[1] = {{0x2042c06, "!remove record %s\n"}};
const struct ORXLogMessage VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s[1] = {{0x2042c07, "!remove table %s\n"}};
const struct ORXLogMessage VRAK_LOG_CURSOR_START_FAILURE_s[1] = {{0x2042c08, "!start %s\n"}};
const struct ORXLogMessage VRAK_LOG_CURSOR_GET_KEY_FAILURE_s[1] = {{0x2042c09, "!getKey %s\n"}};
const struct ORXLogMessage VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s[1] = {{0x2042c0a, "!getReadOnlyArea %s\n"}};
const struct ORXLogMessage VRAK_LOG_CURSOR_GET_WR_FAILURE_s[1] = {{0x2042c0b, "!getWeakReference %s\n"}};
const struct ORXLogMessage VRAK_LOG_TABLE_ENTER_EXCLUSIVE_AREA_FAILURE[1] = {
    {0x2042c0d, "!enter table's exclusive area\n"}};
const struct ORXLogMessage VRAK_LOG_TABLE_LEAVE_EXCLUSIVE_AREA_FAILURE[1] = {
    {0x2042c0e, "!leave table's exclusive area\n"}};
}

namespace {

#define CLOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                         \
    ORXLog_msg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), VRAK_SUBMODULE_MASK_TABLE, (WORKER), (METHOD), (TMPL),           \
               ##__VA_ARGS__)
#define CLOG_PARAM(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                           \
    ORXLog_paramMsg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), VRAK_SUBMODULE_MASK_TABLE, (WORKER), (METHOD), (TMPL),      \
                    (FORMAT), ##__VA_ARGS__)

const char *workerName(const VRAKCursor *cursor)
{
    return (cursor->worker != nullptr && cursor->worker->name != nullptr) ? cursor->worker->name : "";
}

void setFlags(VRAKCursor *cursor, uint32_t flags)
{
    vrakCursorStateOf(cursor).fetch_or(flags, std::memory_order_relaxed);
}

void clearFlags(VRAKCursor *cursor, uint32_t flags)
{
    vrakCursorStateOf(cursor).fetch_and(~flags, std::memory_order_relaxed);
}

void storeState(VRAKCursor *cursor, uint32_t state)
{
    vrakCursorStateOf(cursor).store(state, std::memory_order_relaxed);
}

uint32_t loadState(VRAKCursor *cursor) { return vrakCursorStateOf(cursor).load(std::memory_order_relaxed); }

VRAKRecordAdminArea *currentAdmin(const VRAKCursor *cursor)
{
    return vrakTableAdminOf(cursor->table, cursor->currentNode);
}

char *currentRecord(const VRAKCursor *cursor) { return vrakTableRecordOf(cursor->currentNode); }

/* Record areas may be absent; such records are guarded by the table area. */
int32_t enterRecordArea(VRAKCursor *cursor, int32_t *failReason, VRAKExclusiveArea *area)
{
    return area == nullptr ? 1 : VRAKWorker_enterExclusiveArea(cursor->worker, failReason, area);
}

int32_t leaveRecordArea(VRAKCursor *cursor, VRAKExclusiveArea *area)
{
    return area == nullptr ? 1 : VRAKWorker_leaveExclusiveArea(cursor->worker, nullptr, area);
}

/* Opens a change of the current record's read-write area (record area held):
 * the record's modification epoch becomes 0 ("being written") before any byte
 * changes, and the value to publish at the end is kept in the cursor. */
/* Marks the record's read-write area "being written" and returns the
 * modification epoch to publish when the change ends. */
int32_t beginAreaChange(VRAKRecordAdminArea *admin)
{
    /* acq_rel exchange: its acquire half keeps the writes to the area that
     * follow from moving before the 0, so a reader that copies any changed
     * byte sees 0 or a newer value on its second load. */
    const int32_t old = vrakAdminModificationEpochOf(admin).exchange(0, std::memory_order_acq_rel);
    return vrakTableNextModificationEpoch(old);
}

/* Publishes a saved epoch: release, so a reader that loads it (acquire)
 * sees the finished bytes. */
void endAreaChange(VRAKRecordAdminArea *admin, int32_t saved)
{
    vrakAdminModificationEpochOf(admin).store(saved, std::memory_order_release);
}

void openChange(VRAKCursor *cursor)
{
    cursor->savedModificationEpoch = beginAreaChange(currentAdmin(cursor));
    setFlags(cursor, VRAK_CURSOR_STATE_RECORD_LOCKED);
}

void publishChange(VRAKCursor *cursor)
{
    if (cursor->savedModificationEpoch != 0 && cursor->currentNode != nullptr) {
        endAreaChange(currentAdmin(cursor), cursor->savedModificationEpoch);
    }
    cursor->savedModificationEpoch = 0;
}

/* Copies bytes that a writer may be changing at the same moment; the caller
 * validates the copy with the modification epoch and throws it away when a
 * writer was active. The bytes are read with relaxed atomic loads (no torn
 * reads within a word and no compiler-invented re-reads) in a function the
 * thread sanitizer does not watch, because the writer's side is the caller's
 * own plain stores into the area. */
VRAK_TABLE_NO_TSAN void racyCopy(void *destination, const void *source, size_t length)
{
    unsigned char *d = static_cast<unsigned char *>(destination);
    const unsigned char *s = static_cast<const unsigned char *>(source);
    size_t i = 0;
    if ((((uintptr_t)d | (uintptr_t)s) & 7u) == 0) {
        for (; i + 8 <= length; i += 8) {
            const uint64_t word = __atomic_load_n(reinterpret_cast<const uint64_t *>(s + i), __ATOMIC_RELAXED);
            memcpy(d + i, &word, 8);
        }
    }
    for (; i < length; ++i) {
        d[i] = __atomic_load_n(s + i, __ATOMIC_RELAXED);
    }
}

/* The second load of a sequence-locked copy: the copy's loads must be done
 * before it. An acquire fence does that; the thread sanitizer does not
 * model fences, so its builds use an acq_rel read-modify-write of the epoch
 * instead (its release half keeps the copy's loads before it). */
int32_t reloadAfterCopy(std::atomic_ref<int32_t> epoch)
{
#if defined(__SANITIZE_THREAD__)
    return epoch.fetch_add(0, std::memory_order_acq_rel);
#else
    std::atomic_thread_fence(std::memory_order_acquire);
    return epoch.load(std::memory_order_relaxed);
#endif
}

/* Lock-free copy: 1 when the copy is consistent. */
bool tryCopyWithoutLock(VRAKRecordAdminArea *admin, void *destination, const void *source, size_t length)
{
    std::atomic_ref<int32_t> epoch = vrakAdminModificationEpochOf(admin);
    /* acquire: pairs with the release that published this value. */
    const int32_t before = epoch.load(std::memory_order_acquire);
    if (before == 0) {
        return false;
    }
    racyCopy(destination, source, length);
    return reloadAfterCopy(epoch) == before;
}

void printPlainArea(const VRAKOrderedDataType *type, const void *area, const char *name, int32_t indent)
{
    if (type->printFnc != nullptr) {
        type->printFnc(area, name, indent);
        return;
    }
    if (name != ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL) {
        VRAKString_printIndent(indent);
        if (name != nullptr) {
            ORXLog_plainText("%s: ", name);
        }
    }
    VRAKString_printBytes(area, type->size);
}

/* Compares a record's key with `key`; the recognised comparisons inline. */
int compareKey(const VRAKTable *table, int known, const void *recordKey, const void *key)
{
    if (known == VRAK_ORDERED_DATA_TYPE_KNOWN_NONE) {
        return table->keyType->compareFnc(recordKey, key);
    }
    return VRAKOrderedDataType_compareKnownInline(known, recordKey, key);
}

/* One change of the table (an assert, a removal, the table's removal)
 * through a cursor: the table's index, record pool and deferred list change
 * only under the table area, which the clean-up holds while it frees
 * records. A cursor that has not locked the table enters the area for the
 * change only (a caller that holds it otherwise re-enters it); a locked
 * cursor already holds it. */
class TableChange {
public:
    TableChange(VRAKCursor *cursor, const char *method) : cursor_(cursor)
    {
        if ((loadState(cursor) & VRAK_CURSOR_STATE_TABLE_LOCKED) != 0) {
            entered_ = true;
            return;
        }
        if (!VRAKWorker_enterExclusiveArea(cursor->worker, nullptr, cursor->table->tableEa)) {
            CLOG(ORX_LOG_BIT_ERROR, cursor->worker, method, VRAK_LOG_TABLE_ENTER_EXCLUSIVE_AREA_FAILURE);
            return;
        }
        entered_ = true;
        own_ = true;
    }
    ~TableChange()
    {
        if (own_) {
            VRAKWorker_leaveExclusiveArea(cursor_->worker, nullptr, cursor_->table->tableEa);
        }
    }
    TableChange(const TableChange &) = delete;
    TableChange &operator=(const TableChange &) = delete;

    bool entered() const { return entered_; }

private:
    VRAKCursor *cursor_;
    bool entered_ = false;
    bool own_ = false;
};

} // namespace

/* ---- Lock-free index walk --------------------------------------------------
 * These read the skiplists' links while the table area's holder may be
 * relinking them. The skiplist stores every reachable link with release
 * (Skiplist.cpp), and each link is loaded here whole with acquire: a node
 * found through a link is seen fully initialised (its record pointer, key
 * and own links were written before the release that published it), and a
 * walk sees either the old or the new successor. Both stay allocated while
 * the cursor is started (epoch rule), so a walk that stands on a node being
 * unlinked simply goes on along that node's unchanged links. */

namespace {

/* The walk of one bucket to the first node whose record does not compare
 * below the key; compare(node) compares the node's record with the key. The
 * node that ended a level is usually the first one met again on the level
 * below; its result is known (keys never change while linked, and the node
 * stays allocated while the cursor is started), so it is not compared
 * twice. A node that compares equal is that first node (keys are unique in
 * a bucket): the walk ends there instead of going down to level 0. */
template <typename Compare>
inline VRAKSkiplistNode *indexSearchWith(const VRAKSkiplist *list, Compare compare)
{
    VRAKSkiplistNode *x = list->head;
    /* relaxed: only the top of the search; clamped to the head's links. */
    int level = __atomic_load_n(&list->currentLevel, __ATOMIC_RELAXED);
    if (level > x->level) {
        level = x->level;
    }
    const VRAKSkiplistNode *stop = nullptr;
    for (int i = level; i >= 0; --i) {
        for (;;) {
            VRAKSkiplistNode *next = __atomic_load_n(&x->forward[i], __ATOMIC_ACQUIRE);
            if (next == nullptr || next == stop) {
                break;
            }
            const int c = compare(next);
            if (c == 0) {
                return next;
            }
            if (c > 0) {
                stop = next;
                break;
            }
            x = next;
        }
    }
    return __atomic_load_n(&x->forward[0], __ATOMIC_ACQUIRE);
}

/* The walk for a recognised key comparison of kind KIND: the key prefixes
 * kept in the nodes decide most steps, so a step reads its node only and not
 * the node's record as well (a cache line less per step, which is what a
 * lookup in a large table mostly pays). */
template <int KIND>
VRAKSkiplistNode *indexSearchKnown(const VRAKSkiplist *list, const void *key)
{
    const uint64_t prefix = VRAKSkiplist_keyPrefixInline(KIND, key);
    return indexSearchWith(list, [prefix, key](const VRAKSkiplistNode *r) {
        return VRAKSkiplist_comparePrefixedInline(KIND, r, prefix, key);
    });
}

} // namespace

VRAKSkiplistNode *vrakTableIndexSearch(const VRAKTable *table, const void *key) noexcept
{
    /* A large table finds an existing key in its key directory; a miss
     * there says nothing, the bucket's walk below decides. */
    VRAKSkiplistNode *hit = vrakTableKeyDirectoryFind(table, key);
    if (hit != nullptr) {
        return hit;
    }
    const VRAKHashedSkiplist *index = table->index;
    const int32_t bucket = VRAKHashedSkiplist_getBucketIndexInline(index, key);
    const VRAKSkiplist *list = index->buckets[bucket];
    const int known = VRAKOrderedDataType_getKnownCompareKind(table->keyType->compareFnc);
    /* Node prefixes are those of the record's first words, the key (the
     * key area is the record's first). */
    if (list->hasKnownCompare && table->keyOffset == 0) {
        switch (known) {
        case VRAK_ORDERED_DATA_TYPE_KNOWN_UINT: return indexSearchKnown<VRAK_ORDERED_DATA_TYPE_KNOWN_UINT>(list, key);
        case VRAK_ORDERED_DATA_TYPE_KNOWN_DOUBLE_UINT:
            return indexSearchKnown<VRAK_ORDERED_DATA_TYPE_KNOWN_DOUBLE_UINT>(list, key);
        case VRAK_ORDERED_DATA_TYPE_KNOWN_TRIPLE_UINT:
            return indexSearchKnown<VRAK_ORDERED_DATA_TYPE_KNOWN_TRIPLE_UINT>(list, key);
        case VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_UINT:
            return indexSearchKnown<VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_UINT>(list, key);
        case VRAK_ORDERED_DATA_TYPE_KNOWN_FIVE_UINT:
            return indexSearchKnown<VRAK_ORDERED_DATA_TYPE_KNOWN_FIVE_UINT>(list, key);
        case VRAK_ORDERED_DATA_TYPE_KNOWN_SIX_UINT:
            return indexSearchKnown<VRAK_ORDERED_DATA_TYPE_KNOWN_SIX_UINT>(list, key);
        case VRAK_ORDERED_DATA_TYPE_KNOWN_POINTER:
            return indexSearchKnown<VRAK_ORDERED_DATA_TYPE_KNOWN_POINTER>(list, key);
        case VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_POINTER:
            return indexSearchKnown<VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_POINTER>(list, key);
        default: break;
        }
    }
    return indexSearchWith(list, [table, known, key](const VRAKSkiplistNode *r) {
        return compareKey(table, known, vrakTableRecordOf(r) + table->keyOffset, key);
    });
}

VRAKSkiplistNode *vrakTableIndexFirstInBucketsFrom(const VRAKTable *table, int32_t bucket) noexcept
{
    const VRAKHashedSkiplist *index = table->index;
    for (int32_t i = bucket < 0 ? 0 : bucket; i < index->bucketCount; ++i) {
        VRAKSkiplistNode *first = __atomic_load_n(&index->buckets[i]->head->forward[0], __ATOMIC_ACQUIRE);
        if (first != nullptr) {
            return first;
        }
    }
    return nullptr;
}

VRAKSkiplistNode *vrakTableIndexNext(const VRAKSkiplistNode *node) noexcept
{
    return __atomic_load_n(&node->forward[0], __ATOMIC_ACQUIRE);
}

namespace {

/* Written before the node was published and never changed while it lives. */
int32_t readBucketIndex(const VRAKSkiplistNode *node) { return node->bucketIndex; }

/* relaxed: a statistic the holder of the table area stores atomically. */
int32_t readNodeCount(const VRAKHashedSkiplist *index) { return __atomic_load_n(&index->nodeCount, __ATOMIC_RELAXED); }

/* Positions on the first node whose key is not below `key` in its bucket. */
int32_t gotoKeyCommon(VRAKCursor *cursor, int32_t *exactMatch, int32_t *failReason, const void *key, bool requireEqual)
{
    VRAKTable *table = cursor->table;
    VRAKSkiplistNode *node = vrakTableIndexSearch(table, key);
    int32_t equal = 0;
    if (node != nullptr) {
        const int known = VRAKOrderedDataType_getKnownCompareKind(table->keyType->compareFnc);
        equal = compareKey(table, known, vrakTableRecordOf(node) + table->keyOffset, key) == 0 ? 1 : 0;
    }
    if (exactMatch != nullptr) {
        *exactMatch = equal;
    }
    if (node == nullptr || (requireEqual && !equal)) {
        /* The cursor stays where the search ended (the first larger key of
         * the bucket, or none), but not positioned on a record. */
        cursor->currentNode = node;
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND);
        clearFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
        return 0;
    }
    vrakTableAcquireRecord(table, node);
    cursor->currentNode = node;
    setFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
    return 1;
}

} // namespace

extern "C" {

int32_t VRAKCursor_startFnc(struct VRAKCursor *cursor, int32_t *failReason) noexcept
{
    if (vrakTableFaultInjected("startCursor", failReason) || !VRAKTableEpoch_startCursor(cursor, failReason)) {
        return 0;
    }
    storeState(cursor, VRAK_CURSOR_STATE_BOUND | VRAK_CURSOR_STATE_STARTED);
    return 1;
}

void VRAKCursor_finish(struct VRAKCursor *cursor) noexcept
{
    const uint32_t state = loadState(cursor);
    if ((state & VRAK_CURSOR_STATE_RECORD_LOCKED) != 0 && cursor->currentNode != nullptr) {
        publishChange(cursor);
        leaveRecordArea(cursor, vrakAdminRecordEaOf(currentAdmin(cursor)).load(std::memory_order_relaxed));
    }
    if ((state & VRAK_CURSOR_STATE_TABLE_LOCKED) != 0) {
        VRAKWorker_leaveExclusiveArea(cursor->worker, nullptr, cursor->table->tableEa);
    }
    storeState(cursor, VRAK_CURSOR_STATE_BOUND);
    /* seq_cst (a release at least): every access of records through this
     * cursor happens before a clean-up that reads the cleared half and frees
     * them; seq_cst also keeps it in the single order with the epoch
     * advances that the reclamation argument in Table.cpp relies on. */
    vrakCursorEpochOf(cursor).fetch_and(~VRAK_CURSOR_EPOCH_LOW_MASK, std::memory_order_seq_cst);
}

uint32_t VRAKCursor_getTableEpoch(const struct VRAKCursor *cursor) noexcept
{
    /* acquire: pairs with the seq_cst store of the advance that follows a
     * removal's unlink. */
    return (uint32_t)vrakTableEpochOf(cursor->table).load(std::memory_order_acquire);
}

int32_t VRAKCursor_isStarted(const struct VRAKCursor *cursor) noexcept
{
    return (loadState(const_cast<VRAKCursor *>(cursor)) & VRAK_CURSOR_STATE_STARTED) != 0 ? 1 : 0;
}

void VRAKCursor_unbind(struct VRAKCursor *cursor, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKCursor_unbind";
    if (cursor == nullptr || cursor->cursorEa == nullptr) {
        return;
    }
    if (worker == nullptr) {
        worker = cursor->worker; /* the worker it was bound for */
    }
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, cursor->cursorEa)) {
        CLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s.",
                   worker != nullptr && worker->name != nullptr ? worker->name : "");
        return;
    }
    /* acquire: pairs with the clean-up's release of bit 62, after which the
     * table's list (and maybe the table) is gone. */
    const uint64_t word = vrakCursorEpochOf(cursor).load(std::memory_order_acquire);
    if ((word & VRAK_CURSOR_EPOCH_TABLE_FINALIZED) == 0 && cursor->node.inlineList != nullptr) {
        VRAKInlineList_removeNodeEA(cursor->node.inlineList, &cursor->node);
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, cursor->cursorEa)) {
        CLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s.",
                   worker != nullptr && worker->name != nullptr ? worker->name : "");
        return;
    }
    vrakCursorEpochOf(cursor).store(0, std::memory_order_relaxed);
    cursor->table = nullptr;
    storeState(cursor, 0);
    cursor->worker = nullptr;
    cursor->currentNode = nullptr;
    cursor->cursorEa = nullptr;
}

int32_t VRAKCursor_gotoTopFnc(struct VRAKCursor *cursor) noexcept
{
    cursor->currentNode = cursor->table->index->buckets[0]->head;
    clearFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
    return 1;
}

int32_t VRAKCursor_gotoNextFnc(struct VRAKCursor *cursor) noexcept
{
    cursor->previousNode = cursor->currentNode;
    VRAKSkiplistNode *next = nullptr;
    if (cursor->currentNode != nullptr) {
        next = vrakTableIndexNext(cursor->currentNode);
        if (next == nullptr) {
            next = vrakTableIndexFirstInBucketsFrom(cursor->table, readBucketIndex(cursor->currentNode) + 1);
        }
    }
    cursor->currentNode = next;
    if (next == nullptr) {
        clearFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
        return 0;
    }
    vrakTableAcquireRecord(cursor->table, next);
    setFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
    return 1;
}

int32_t VRAKCursor_gotoKey(struct VRAKCursor *cursor, int32_t *exactMatch, int32_t *failReason,
                           const void *key) noexcept
{
    return gotoKeyCommon(cursor, exactMatch, failReason, key, false);
}

int32_t VRAKCursor_gotoKeyEqual(struct VRAKCursor *cursor, int32_t *failReason, const void *key) noexcept
{
    return gotoKeyCommon(cursor, nullptr, failReason, key, true);
}

int32_t VRAKCursor_gotoKeyLargerOrEqual(struct VRAKCursor *cursor, int32_t *failReason, const void *key) noexcept
{
    return gotoKeyCommon(cursor, nullptr, failReason, key, false);
}

int32_t VRAKCursor_gotoWeakReference(struct VRAKCursor *cursor, int32_t *failReason,
                                     const struct VRAKWeakReference *reference) noexcept
{
    VRAKSkiplistNode *node = reference != nullptr && !vrakTableFaultInjected("gotoWeakReference", nullptr)
                                 ? vrakWeakReferenceResolve(reference, cursor->table)
                                 : nullptr;
    cursor->currentNode = node;
    if (node == nullptr) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE);
        clearFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
        return 0;
    }
    vrakTableAcquireRecord(cursor->table, node);
    setFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
    return 1;
}

int32_t VRAKCursor_getWeakReference(struct VRAKCursor *cursor, int32_t *ignored,
                                    struct VRAKWeakReference *reference) noexcept
{
    (void)ignored;
    if (cursor->currentNode == nullptr) {
        return 0;
    }
    return VRAKWeakReferenceManager_getWeakReferenceTableEA(cursor->table->weakReferenceManager, reference,
                                                            cursor->currentNode, cursor->table, cursor->worker);
}

int32_t VRAKCursor_lookupWeakReference(struct VRAKCursor *cursor, int32_t *ignored,
                                       struct VRAKWeakReference *reference) noexcept
{
    (void)ignored;
    if (cursor->currentNode == nullptr) {
        return 0;
    }
    return VRAKWeakReferenceManager_lookupWeakReference(cursor->table->weakReferenceManager, reference,
                                                        cursor->currentNode, cursor->table);
}

const void *VRAKCursor_getKeyFnc(const struct VRAKCursor *cursor) noexcept
{
    return currentRecord(cursor) + cursor->table->keyOffset;
}

const void *VRAKCursor_getReadOnlyAreaFnc(const struct VRAKCursor *cursor) noexcept
{
    return currentRecord(cursor) + cursor->table->readOnlyAreaOffset;
}

struct VRAKExclusiveArea *VRAKCursor_getRecordEAFnc(const struct VRAKCursor *cursor) noexcept
{
    return vrakAdminRecordEaOf(currentAdmin(cursor)).load(std::memory_order_relaxed);
}

void *VRAKCursor_getTableUserDataFnc(const struct VRAKCursor *cursor) noexcept { return cursor->table->userData; }

int32_t VRAKCursor_getTableRecordCountFnc(const struct VRAKCursor *cursor) noexcept
{
    return readNodeCount(cursor->table->index);
}

struct VRAKExclusiveArea *VRAKCursor_getTableEAFnc(const struct VRAKCursor *cursor) noexcept
{
    return cursor->table->tableEa;
}

int32_t VRAKCursor_lockTable(struct VRAKCursor *cursor, int32_t *ignored) noexcept
{
    (void)ignored;
    if (!VRAKWorker_enterExclusiveArea(cursor->worker, nullptr, cursor->table->tableEa)) {
        return 0;
    }
    setFlags(cursor, VRAK_CURSOR_STATE_TABLE_LOCKED);
    return 1;
}

void VRAKCursor_unlockTable(struct VRAKCursor *cursor) noexcept
{
    clearFlags(cursor, VRAK_CURSOR_STATE_TABLE_LOCKED);
    VRAKWorker_leaveExclusiveArea(cursor->worker, nullptr, cursor->table->tableEa);
}

void *VRAKCursor_modifyReadWriteArea(struct VRAKCursor *cursor, int32_t *failReason) noexcept
{
    static const char *const METHOD_NAME = "VRAKCursor_modifyReadWriteArea";
    if (cursor->currentNode == nullptr || vrakTableFaultInjected("modifyReadWriteArea", nullptr)) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
        return nullptr;
    }
    VRAKExclusiveArea *area = vrakAdminRecordEaOf(currentAdmin(cursor)).load(std::memory_order_relaxed);
    if (!enterRecordArea(cursor, failReason, area)) {
        CLOG_PARAM(ORX_LOG_BIT_ERROR, cursor->worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s.",
                   workerName(cursor));
        return nullptr;
    }
    openChange(cursor);
    return currentRecord(cursor) + cursor->table->readWriteAreaOffset;
}

void *VRAKCursor_modifyReadWriteAreaSafe(struct VRAKCursor *cursor, int32_t *failReason) noexcept
{
    static const char *const METHOD_NAME = "VRAKCursor_modifyReadWriteAreaSafe";
    vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
    if (cursor->currentNode == nullptr) {
        return nullptr;
    }
    VRAKRecordAdminArea *admin = currentAdmin(cursor);
    VRAKExclusiveArea *area = vrakAdminRecordEaOf(admin).load(std::memory_order_relaxed);
    if (!enterRecordArea(cursor, failReason, area)) {
        CLOG_PARAM(ORX_LOG_BIT_ERROR, cursor->worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s.",
                   workerName(cursor));
        return nullptr;
    }
    if (vrakAdminRemovalEpochOf(admin).load(std::memory_order_acquire) != 0) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED);
        leaveRecordArea(cursor, area);
        return nullptr;
    }
    openChange(cursor);
    vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_NONE);
    return currentRecord(cursor) + cursor->table->readWriteAreaOffset;
}

void VRAKCursor_finishReadWriteArea(struct VRAKCursor *cursor) noexcept
{
    publishChange(cursor);
    clearFlags(cursor, VRAK_CURSOR_STATE_RECORD_LOCKED);
    if (cursor->currentNode != nullptr) {
        leaveRecordArea(cursor, vrakAdminRecordEaOf(currentAdmin(cursor)).load(std::memory_order_relaxed));
    }
}

} // extern "C"

namespace {

/* Opens the record of admin once it passed the checks (openableRecord). */
[[gnu::always_inline]] inline void openRecord(VRAKTableOpenRecord *open, const void *key, const void *readOnlyArea,
                                              void *readWriteArea, VRAKRecordAdminArea *admin) noexcept
{
    open->key = key;
    open->readOnlyArea = readOnlyArea;
    open->readWriteArea = readWriteArea;
    open->admin = admin;
    open->savedModificationEpoch = beginAreaChange(admin);
}

/* The checks of a reopen once the reference led to the record of admin (the
 * caller holds recordEa); in line in both reopens, which run per sample. */
[[gnu::always_inline]] inline bool openableRecord(VRAKRecordAdminArea *admin, int32_t *failReason,
                                                  const VRAKExclusiveArea *recordEa) noexcept
{
    /* Only the holder of the record's own area is covered by that rule. */
    if (vrakAdminRecordEaOf(admin).load(std::memory_order_relaxed) != recordEa) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
        return false;
    }
    /* A removal under the table area alone may have come after the
     * reference was read: such a record is not changed, as by
     * VRAKCursor_modifyReadWriteAreaSafe. */
    if (vrakAdminRemovalEpochOf(admin).load(std::memory_order_acquire) != 0) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED);
        return false;
    }
    vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_NONE);
    return true;
}

/* The checks and the open of node's record, which the reference led to. */
[[gnu::always_inline]] inline int32_t openResolvedRecord(VRAKTable *table, int32_t *failReason,
                                                         VRAKTableOpenRecord *open, VRAKSkiplistNode *node,
                                                         const VRAKExclusiveArea *recordEa) noexcept
{
    vrakTableAcquireRecord(table, node);
    VRAKRecordAdminArea *admin = vrakTableAdminOf(table, node);
    if (!openableRecord(admin, failReason, recordEa)) return 0;
    char *record = vrakTableRecordOf(node);
    openRecord(open, record + table->keyOffset,
               table->readOnlyType != nullptr ? record + table->readOnlyAreaOffset : nullptr,
               table->readWriteType != nullptr ? record + table->readWriteAreaOffset : nullptr, admin);
    return 1;
}

/* Whether a reopen may go on: an area named and the fault hook silent. */
[[gnu::always_inline]] inline bool mayReopen(int32_t *failReason, VRAKTableOpenRecord *open,
                                             const VRAKExclusiveArea *recordEa) noexcept
{
    open->admin = nullptr;
    if (recordEa == nullptr || vrakTableFaultInjected("reopenRecord", failReason)) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
        return false;
    }
    return true;
}

/* Whether kept still names the record of reference, found under the
 * table epoch read now. */
[[gnu::always_inline]] inline bool keptMatches(const VRAKTableKeptRecord *kept, const VRAKTable *table, int32_t epoch,
                                               const VRAKWeakReference *reference) noexcept
{
    return kept->table == table && kept->tableEpoch == epoch &&
           VRAKWeakReference_isSameInline(&kept->reference, reference);
}

/* VRAKTable_reopenKeptRecordRecordEA whole: every check, the fault hook
 * and the resolve of a reference the kept copy does not name. */
[[gnu::noinline]] int32_t reopenKept(VRAKTable *table, int32_t *failReason, VRAKTableOpenRecord *open,
                                     const VRAKWeakReference *reference, VRAKExclusiveArea *recordEa,
                                     VRAKTableKeptRecord *kept) noexcept
{
    if (!mayReopen(failReason, open, recordEa)) {
        kept->table = nullptr;
        return 0;
    }
    /* Read before the reference is resolved: a removal of the record found
     * retires its slot before it advances the epoch, so an epoch read equal
     * later means that no removal of it has got past its advance since the
     * record was found, and the record is not freed before that advance and
     * a clean-up's pass through the area the caller holds. A removal still
     * under way is the one the removal-epoch check refuses (acquire:
     * pairs with the seq_cst store of the advance). */
    const int32_t epoch = vrakTableEpochOf(table).load(std::memory_order_acquire);
    if (keptMatches(kept, table, epoch, reference)) {
        if (!openableRecord(kept->admin, failReason, recordEa)) {
            kept->table = nullptr;
            return 0;
        }
        openRecord(open, kept->key, kept->readOnlyArea, kept->readWriteArea, kept->admin);
        return 1;
    }
    VRAKSkiplistNode *node = vrakWeakReferenceResolve(reference, table);
    if (node == nullptr) {
        kept->table = nullptr;
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE);
        return 0;
    }
    if (!openResolvedRecord(table, failReason, open, node, recordEa)) {
        kept->table = nullptr;
        return 0;
    }
    kept->table = table;
    kept->reference = *reference;
    kept->tableEpoch = epoch;
    kept->key = open->key;
    kept->readOnlyArea = open->readOnlyArea;
    kept->readWriteArea = open->readWriteArea;
    kept->admin = open->admin;
    return 1;
}

} // namespace

extern "C" {

int32_t VRAKTable_reopenRecordRecordEA(struct VRAKTable *table, int32_t *failReason, struct VRAKTableOpenRecord *open,
                                       const struct VRAKWeakReference *reference,
                                       struct VRAKExclusiveArea *recordEa) noexcept
{
    if (!mayReopen(failReason, open, recordEa)) return 0;
    /* The reference still naming a record of this table means the record
     * was not removed when it was read (a removal moves the generation on
     * first), and a removed record is freed only after the clean-up has
     * entered and left its area (Table.cpp): the caller holds that area, so
     * the record stays allocated until the caller leaves it. */
    VRAKSkiplistNode *node = vrakWeakReferenceResolve(reference, table);
    if (node == nullptr) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE);
        return 0;
    }
    return openResolvedRecord(table, failReason, open, node, recordEa);
}

int32_t VRAKTable_reopenKeptRecordRecordEA(struct VRAKTable *table, int32_t *failReason,
                                           struct VRAKTableOpenRecord *open, const struct VRAKWeakReference *reference,
                                           struct VRAKExclusiveArea *recordEa,
                                           struct VRAKTableKeptRecord *kept) noexcept
{
    /* Most reopens (one or more per received sample): the kept copy holds,
     * no fault hook is set and the record passes. This path makes no call,
     * so it saves no registers; everything else goes the whole way, which
     * makes the same checks again from the start. A null recordEa needs no
     * test of its own here: a kept copy that matches was made by a reopen
     * that found the record's own area equal to a non-null one, the area a
     * record keeps from its creation until its removal (which moves the
     * epoch on), so openableRecord refuses a null recordEa, and the whole
     * way then gives its reason. */
    if (vrakTableFaultHook.load(std::memory_order_relaxed) == nullptr) {
        const int32_t epoch = vrakTableEpochOf(table).load(std::memory_order_acquire);
        if (keptMatches(kept, table, epoch, reference) && openableRecord(kept->admin, failReason, recordEa)) {
            openRecord(open, kept->key, kept->readOnlyArea, kept->readWriteArea, kept->admin);
            return 1;
        }
    }
    return reopenKept(table, failReason, open, reference, recordEa, kept);
}

void VRAKTable_closeRecordRecordEA(struct VRAKTableOpenRecord *open) noexcept
{
    if (open->admin != nullptr) {
        endAreaChange(open->admin, open->savedModificationEpoch);
        open->admin = nullptr;
    }
}

int32_t VRAKCursor_assertRecord(struct VRAKCursor *cursor, int32_t *failReason, int32_t *alreadyExists,
                                struct VRAKWeakReference *reference, const void *key, const void *readOnlyArea) noexcept
{
    TableChange change(cursor, "VRAKCursor_assertRecord");
    if (!change.entered()) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
        clearFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
        return 0;
    }
    VRAKSkiplistNode *node =
        VRAKTable_assertRecordTableEA(cursor->table, failReason, alreadyExists, key, readOnlyArea, nullptr);
    if (node == nullptr) {
        clearFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
        return 0;
    }
    cursor->currentNode = node;
    setFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
    if (reference != nullptr && !VRAKCursor_getWeakReference(cursor, nullptr, reference)) {
        return 0;
    }
    return 1;
}

void *VRAKCursor_assertAndModifyReadWriteArea(struct VRAKCursor *cursor, int32_t *failReason, int32_t *alreadyExists,
                                              struct VRAKWeakReference *reference, const void *key,
                                              const void *readOnlyArea, struct VRAKExclusiveArea *recordEa) noexcept
{
    static const char *const METHOD_NAME = "VRAKCursor_assertAndModifyReadWriteArea";
    vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_NONE);
    /* The table changes under its area: taken here (finish leaves it) when
     * the caller has not locked the table. The cursor's state only records
     * the areas it really holds, so finish never leaves one it was not in. */
    if ((loadState(cursor) & VRAK_CURSOR_STATE_TABLE_LOCKED) == 0 && !VRAKCursor_lockTable(cursor, nullptr)) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
        CLOG(ORX_LOG_BIT_ERROR, cursor->worker, METHOD_NAME, VRAK_LOG_TABLE_ENTER_EXCLUSIVE_AREA_FAILURE);
        return nullptr;
    }
    if (!enterRecordArea(cursor, failReason, recordEa)) {
        CLOG(ORX_LOG_BIT_ERROR, cursor->worker, METHOD_NAME, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s,
             workerName(cursor));
        return nullptr;
    }
    int32_t existed = 0;
    VRAKSkiplistNode *node =
        VRAKTable_assertRecordTableEA(cursor->table, failReason, &existed, key, readOnlyArea, recordEa);
    if (node != nullptr) {
        cursor->currentNode = node;
        if (reference != nullptr && !VRAKCursor_getWeakReference(cursor, nullptr, reference)) {
            node = nullptr;
        }
    }
    if (node == nullptr) {
        leaveRecordArea(cursor, recordEa);
        clearFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
        return nullptr;
    }
    setFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
    openChange(cursor);
    char *area = currentRecord(cursor) + cursor->table->readWriteAreaOffset;
    if (!existed) {
        memset(area, 0, (size_t)VRAKTable_getReadWriteAreaSize(cursor->table));
    }
    if (alreadyExists != nullptr) {
        *alreadyExists = existed;
    }
    return area;
}

int32_t VRAKCursor_assertAndReplaceRecord(struct VRAKCursor *cursor, int32_t *failReason, int32_t *alreadyExists,
                                          struct VRAKWeakReference *reference, const void *key,
                                          const void *readOnlyArea, const void *readWriteSource,
                                          struct VRAKExclusiveArea *recordEa) noexcept
{
    static const char *const METHOD_NAME = "VRAKCursor_assertAndReplaceRecord";
    vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
    TableChange change(cursor, METHOD_NAME);
    if (!change.entered()) {
        clearFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
        return 0;
    }
    if (!enterRecordArea(cursor, nullptr, recordEa)) {
        CLOG_PARAM(ORX_LOG_BIT_ERROR, cursor->worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Record EA");
        return 0;
    }
    int32_t result = 0;
    VRAKSkiplistNode *node =
        VRAKTable_assertRecordTableEA(cursor->table, failReason, alreadyExists, key, readOnlyArea, recordEa);
    if (node != nullptr) {
        cursor->currentNode = node;
        setFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
        openChange(cursor);
        clearFlags(cursor, VRAK_CURSOR_STATE_RECORD_LOCKED); /* the area is left here, not by finish */
        char *area = currentRecord(cursor) + cursor->table->readWriteAreaOffset;
        if (readWriteSource != nullptr && readWriteSource != area) {
            memcpy(area, readWriteSource, (size_t)VRAKTable_getReadWriteAreaSize(cursor->table));
        }
        publishChange(cursor);
        result = 1;
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_NONE);
        if (reference != nullptr && !VRAKCursor_getWeakReference(cursor, nullptr, reference)) {
            clearFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
            result = 0;
        }
    } else {
        clearFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
    }
    if (!leaveRecordArea(cursor, recordEa)) {
        CLOG_PARAM(ORX_LOG_BIT_ERROR, cursor->worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Record EA");
        result = 0;
    }
    return result;
}

int32_t VRAKCursor_copyReadWriteArea(struct VRAKCursor *cursor, int32_t *ignored, void *destination, int32_t length,
                                     int32_t offset, int32_t noWait) noexcept
{
    (void)ignored;
    if (cursor->currentNode == nullptr || length < 0 || offset < 0 ||
        (int64_t)offset + length > VRAKTable_getReadWriteAreaSize(cursor->table)) {
        return 0;
    }
    VRAKRecordAdminArea *admin = currentAdmin(cursor);
    const char *source = currentRecord(cursor) + cursor->table->readWriteAreaOffset + offset;
    if (tryCopyWithoutLock(admin, destination, source, (size_t)length)) {
        return 1;
    }
    if (noWait) {
        return 0;
    }
    VRAKExclusiveArea *area = vrakAdminRecordEaOf(admin).load(std::memory_order_relaxed);
    if (area == nullptr) {
        /* No record area: the writers hold the table area. */
        if (!VRAKWorker_enterExclusiveArea(cursor->worker, nullptr, cursor->table->tableEa)) {
            return 0;
        }
        memcpy(destination, source, (size_t)length);
        return VRAKWorker_leaveExclusiveArea(cursor->worker, nullptr, cursor->table->tableEa);
    }
    if (!VRAKWorker_enterExclusiveArea(cursor->worker, nullptr, area)) {
        return 0;
    }
    memcpy(destination, source, (size_t)length);
    return VRAKWorker_leaveExclusiveArea(cursor->worker, nullptr, area);
}

int32_t VRAKCursor_copyReadWriteAreaUnsafe(struct VRAKCursor *cursor, int32_t *ignored, void **destinations,
                                           int32_t count, const int32_t *lengths, const int32_t *offsets) noexcept
{
    (void)ignored;
    const char *area = currentRecord(cursor) + cursor->table->readWriteAreaOffset;
    for (int32_t i = 0; i < count; ++i) {
        memcpy(destinations[i], area + offsets[i], (size_t)lengths[i]);
    }
    return 1;
}

int32_t VRAKCursor_removeRecord(struct VRAKCursor *cursor, int32_t *failReason, int32_t *alreadyRemoved) noexcept
{
    if (cursor->currentNode == nullptr) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
        return 0;
    }
    /* The check below and the removal are one step under the table area:
     * a record removed by another thread in between is not looked up again
     * by its key (which may name a newer record by then). */
    TableChange change(cursor, "VRAKCursor_removeRecord");
    if (!change.entered()) {
        vrakTableSetReason(failReason, VRAK_CURSOR_FAIL_REASON_ERROR);
        return 0;
    }
    if (vrakAdminRemovalEpochOf(currentAdmin(cursor)).load(std::memory_order_relaxed) != 0) {
        if (alreadyRemoved != nullptr) {
            *alreadyRemoved = 1;
        }
        return 1;
    }
    if (alreadyRemoved != nullptr) {
        *alreadyRemoved = 0;
    }
    return VRAKTable_removeRecordTableEA(cursor->table, failReason, currentRecord(cursor) + cursor->table->keyOffset,
                                         cursor->worker);
}

int32_t VRAKCursor_removeTable(struct VRAKCursor *cursor, int32_t *ignored, int32_t *alreadyRemoved) noexcept
{
    (void)ignored;
    TableChange change(cursor, "VRAKCursor_removeTable");
    if (!change.entered()) {
        return 0;
    }
    if (vrakTableEpochOf(cursor->table).load(std::memory_order_relaxed) == VRAK_TABLE_EPOCH_REMOVED) {
        if (alreadyRemoved != nullptr) {
            *alreadyRemoved = 1;
        }
        return 1;
    }
    clearFlags(cursor, VRAK_CURSOR_STATE_POSITIONED);
    if (alreadyRemoved != nullptr) {
        *alreadyRemoved = 0;
    }
    return VRAKTable_removeTableTableEA(cursor->table, cursor->worker);
}

void VRAKCursor_printKey(const struct VRAKCursor *cursor, const char *name, int32_t indent) noexcept
{
    printPlainArea(cursor->table->keyType, currentRecord(cursor) + cursor->table->keyOffset, name, indent);
}

void VRAKCursor_printReadOnlyArea(const struct VRAKCursor *cursor, const char *name, int32_t indent) noexcept
{
    if (cursor->table->readOnlyType == nullptr) {
        return;
    }
    printPlainArea(cursor->table->readOnlyType, currentRecord(cursor) + cursor->table->readOnlyAreaOffset, name,
                   indent);
}

void VRAKCursor_printReadWriteArea(const struct VRAKCursor *cursor, const char *name, int32_t indent) noexcept
{
    const VRAKOrderedDataType *type = cursor->table->readWriteType;
    if (type == nullptr || type->size < 0) {
        return;
    }
    void *copy = nullptr;
    if (!ORXOsapiHeap_allocateBufferAligned(&copy, type->size > 0 ? type->size : 1,
                                            type->alignment > 0 ? type->alignment : 1)) {
        return;
    }
    if (tryCopyWithoutLock(currentAdmin(cursor), copy, currentRecord(cursor) + cursor->table->readWriteAreaOffset,
                           (size_t)type->size)) {
        printPlainArea(type, copy, name, indent);
    }
    ORXOsapiHeap_freeBufferAligned(copy);
}

void VRAKCursor_printAdminArea(const struct VRAKCursor *cursor, const char *name, int32_t indent) noexcept
{
    if (name != ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL) {
        VRAKString_printIndent(indent);
        if (name != nullptr) {
            ORXLog_plainText("%s: ", name);
        }
    }
    VRAKRecordAdminArea *admin = currentAdmin(cursor);
    ORXLog_plainText("tableEpoch = %d modificationEpoch = %d",
                     vrakAdminRemovalEpochOf(admin).load(std::memory_order_relaxed),
                     vrakAdminModificationEpochOf(admin).load(std::memory_order_relaxed));
}

int32_t VRAKCursor_markRecordAsRemovedTestOnly(struct VRAKCursor *cursor) noexcept
{
    VRAKTable *table = cursor->table;
    const int32_t next = vrakTableNextEpoch(vrakTableEpochOf(table).load(std::memory_order_relaxed));
    vrakTableEpochOf(table).store(next, std::memory_order_seq_cst);
    vrakAdminRemovalEpochOf(currentAdmin(cursor)).store(next, std::memory_order_release);
    return 1;
}

int32_t VRAKCursor_removeRecordWithoutCheckTestOnly(struct VRAKCursor *cursor) noexcept
{
    return VRAKTable_removeRecordTableEA(cursor->table, nullptr, currentRecord(cursor) + cursor->table->keyOffset,
                                         cursor->worker);
}

} // extern "C"
