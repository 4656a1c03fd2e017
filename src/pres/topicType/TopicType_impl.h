/* What the topic and type tables share: log shorthands, weak-reference
 * tests and the started cursor of a worker. */
#ifndef pres_topicType_TopicType_impl_h
#define pres_topicType_TopicType_impl_h

#include <string.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "vrak/database/Database.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"
#include "vrak/table/WeakReference.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "xcdr/typeObject/TypeAllocationParams.h"

#define PRES_TOPIC_TYPE_SUB PRES_SUBMODULE_MASK_PARTICIPANT

#define PRESTopicTypeLog_msg(LEVEL, WORKER, METHOD, TMPL, ...)                                                         \
    PRESLog_workerMsg((LEVEL), PRES_TOPIC_TYPE_SUB, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define PRESTopicTypeLog_paramMsg(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                            \
    PRESLog_workerParamMsg((LEVEL), PRES_TOPIC_TYPE_SUB, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)
/* The type lookup service's lines (submodule type lookup). */
#define PRESTypeLookupLog_paramMsg(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                           \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_TYPE_LOOKUP, (WORKER), (METHOD), (TMPL), (FORMAT),             \
                           ##__VA_ARGS__)
/* The 14 bytes of an equivalence hash in a log line. */
#define PRES_HASH_FORMAT                                                                                               \
    "0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x"
#define PRES_HASH_ARGS(H)                                                                                              \
    (H)[0], (H)[1], (H)[2], (H)[3], (H)[4], (H)[5], (H)[6], (H)[7], (H)[8], (H)[9], (H)[10], (H)[11], (H)[12], (H)[13]
/* A plain text line (no template), gated like the templated calls. */
#define PRESTopicTypeLog_text(LEVEL, WORKER, METHOD, FORMAT, ...)                                                      \
    do {                                                                                                               \
        if (ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, (LEVEL), PRES_TOPIC_TYPE_SUB,          \
                        (WORKER))) {                                                                                   \
            ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, (LEVEL), ORX_LOG_MODULE_PRES, __FILE__,         \
                                              __LINE__, (METHOD), (FORMAT), ##__VA_ARGS__);                            \
        }                                                                                                              \
    } while (0)

struct VRAKFastBufferPool;
struct PRESTypeObjectV2RW;

namespace zeph::pres::detail {

/* Allocation of every member (pointers, optional members, memory). */
inline constexpr TypeAllocationParams kAllocateAll = {1, 1, 1};

/* The equivalence hash of no type (all zeros). */
inline constexpr uint8_t kDefaultHash[PRES_TYPE_OBJECT_V2_HASH_LENGTH] = {};

inline void invalidateWeakReference(VRAKWeakReference *reference) noexcept
{
    if (reference != nullptr) {
        reference->manager = nullptr;
        reference->slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
        reference->generation = 0;
    }
}

inline int32_t isValidWeakReference(const VRAKWeakReference *reference) noexcept
{
    return reference != nullptr && reference->manager != nullptr && reference->slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

/* The worker's cursor of perWorker, started, with the table locked when
 * lock is set; null (logged with tableName) on failure. */
inline VRAKCursor *startTableCursor(VRAKCursorPerWorker *perWorker, const char *tableName, int32_t lock,
                                    const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, tableName);
        return nullptr;
    }
    if (lock && !VRAKCursor_lockTable(cursor, nullptr)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, tableName);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

/* Order of dependency lists: equivalence hash, then kind (hashed
 * identifiers only). */
inline int compareHashedIdentifiers(const DDS_XTypes_TypeIdentifier *a, const DDS_XTypes_TypeIdentifier *b) noexcept
{
    const int c = memcmp(a->_u.equivalence_hash, b->_u.equivalence_hash, DDS_XTypes_EQUIVALENCE_HASH_LENGTH);
    return c != 0 ? c : (int)a->_d - (int)b->_d;
}

/* Where key goes in a list of length elements sorted by
 * compareHashedIdentifiers; *found when an equal one is there (at the
 * returned index). identifierAt(i) gives element i's identifier. */
template <typename IdentifierAt>
int32_t sortedSlot(int32_t length, const DDS_XTypes_TypeIdentifier *key, IdentifierAt identifierAt,
                   bool *found) noexcept
{
    int32_t low = 0;
    int32_t high = length;
    *found = false;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        const int c = compareHashedIdentifiers(identifierAt(mid), key);
        if (c == 0) {
            *found = true;
            return mid;
        }
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

/* Exchanges two whole records (ownership moves with the bytes). */
template <typename T>
void swapRecords(T *a, T *b) noexcept
{
    unsigned char tmp[sizeof(T)];
    memcpy(tmp, a, sizeof(T));
    memcpy(a, b, sizeof(T));
    memcpy(b, tmp, sizeof(T));
}

/* Returns every node of a list to pool (when there is one), finalizing each
 * with finalizeNode first (when given); the list is left empty. */
void emptyList(VRAKInlineList *list, VRAKFastBufferPool *pool, void (*finalizeNode)(VRAKInlineListNode *)) noexcept;
/* Positions cursor on the "typeObjectV2" record of typeObjectWR and opens
 * its read-write area; null (logged for method) on failure. */
PRESTypeObjectV2RW *openTypeObjectV2Record(VRAKCursor *cursor, const VRAKWeakReference *typeObjectWR,
                                           const char *method, VRAKWorker *worker) noexcept;
/* Node finalizer of the unresolved-dependent-types list. */
void finalizeUnresolvedNode(VRAKInlineListNode *node) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_topicType_TopicType_impl_h */
