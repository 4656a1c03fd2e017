/* Assignability of TypeObject v2 types and its cache. */
#include "pres/topicType/TypeAssignability.h"

#include <string.h>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectAssignability.h"
#include "pres/topicType/TopicType_impl.h"
#include "pres/topicType/TypeObjectTable.h"
#include "pres/topicType/TypeObjectV2Conversions.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace zeph::pres::detail {
namespace {

// Used only as the table name in log lines; the cursors themselves come from self->cursor, so
// changing this text does not change which table is opened.
const char *const kAssignabilityTable = PRES_TYPE_OBJECT_V2_TABLE_NAME;
// Fourteen zero bytes printed in place of a null hash, because PRES_HASH_ARGS indexes its argument
// from 0 to 13 and would read through a null pointer.
const uint8_t kNoHash[PRES_TYPE_OBJECT_V2_HASH_LENGTH] = {};


// Both references are read without a null test, so callers must pass real ones.
int32_t sameRecord(const VRAKWeakReference *a, const VRAKWeakReference *b) noexcept
{
    return a->manager == b->manager && a->slot == b->slot && a->generation == b->generation;
}

/* The local record's cache, open; null (logged) on failure. */
PRESTypeObjectV2RW *openCache(VRAKCursor *cursor, const VRAKWeakReference *localWR, const char *method,
                              VRAKWorker *worker) noexcept
{
    // Neither failure path here finishes the cursor. It stays with the caller, which must call
    // VRAKCursor_finish whether or not the record could be opened.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, localWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                  "TypeObjectV2 WR in \"%s\" table", kAssignabilityTable);
        return nullptr;
    }
    int32_t reason = 0;
    auto *rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
    // A record removed in the meantime is logged at the local level and other reasons at the error
    // level. The caller gets null in both cases and cannot tell them apart.
    if (rw == nullptr) {
        PRESTopicTypeLog_paramMsg(
            reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker, method,
            ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table", kAssignabilityTable);
    }
    // A non-null result leaves the read-write area open, so the caller has to close it with
    // VRAKCursor_finishReadWriteArea before finishing the cursor.
    return rw;
}

// Linear search of the record's cache list. The returned entry lies in the record's list, so it is
// used only while the read-write area of rw is open.
PRESTypeObjectV2AssignabilityCacheEntry *findEntry(const PRESTypeObjectV2RW *rw, const VRAKWeakReference *remoteWR,
                                                   uint16_t key) noexcept
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->assignabilityCache); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        // The cast from node to entry relies on the list node being the first member of the entry;
        // moving it would make every field read here wrong.
        auto *e = reinterpret_cast<PRESTypeObjectV2AssignabilityCacheEntry *>(n);
        // The 16-bit key is compared first as the cheap test. One remote record can have several
        // entries, one for each combination of settings, direction and mode it was tested with.
        if (e->cacheKey == key && sameRecord(&e->remoteRecordWR, remoteWR)) {
            return e;
        }
    }
    return nullptr;
}

/* A heap v1 description of a TypeObject v2, its dependencies looked up in
 * the table; null on failure. */
ORXCdrTypeObject *toTypeObjectV1(PRESTypeObjectV2Table *self, const DDS_XTypes_TypeObject *typeObject,
                                 const uint8_t *hash, VRAKWorker *worker) noexcept
{
    // Starts as null because the conversion's return value is dropped: a pointer that is still
    // null afterwards is the only sign of failure the callers get.
    ORXCdrTypeObject *v1 = nullptr;
    (void)PRESParticipant_convertTypeObjectV2ToTypeObjectV1(self, &v1, typeObject, hash, worker);
    return v1;
}

/* The v1 test of the two TypeObjects: 0, 1, or 3 when one cannot be
 * converted. */
int32_t testConverted(PRESTypeObjectV2Table *self, const DDS_XTypes_TypeObject *local, const uint8_t *localHash,
                      const DDS_XTypes_TypeObject *remote, const uint8_t *remoteHash, int32_t mode,
                      const ORXCdrTypeObjectAssignabilityProperty *settings, int32_t direction,
                      VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2Table_typeObjectV2sAreAssignable";
    // Stays at failure (3) unless both conversions succeed, so the two error branches need only
    // log.
    int32_t result = PRES_TYPE_OBJECT_V2_FAILURE;
    // Declared ahead of the branches so that the cleanup below can test it even when the local
    // conversion failed and the remote one was never tried.
    ORXCdrTypeObject *remoteV1 = nullptr;
    ORXCdrTypeObject *localV1 = toTypeObjectV1(self, local, localHash, worker);
    if (localV1 == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TEMPLATE,
                                  "Local TypeObjectV2 to TypeObjectV1");
    } else if ((remoteV1 = toTypeObjectV1(self, remote, remoteHash, worker)) == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TEMPLATE,
                                  "Remote TypeObjectV2 to TypeObjectV1");
    } else {
        // The order of the arguments carries the direction, as assignability need not be
        // symmetric. The v1 result is passed on unchanged and is read by the caller with the
        // PRES_TYPE_OBJECT_V2 codes, where 0 means assignable.
        result = direction ? PRESParticipant_typeObjectV1sAreAssignable(localV1, remoteV1, mode, settings)
                           : PRESParticipant_typeObjectV1sAreAssignable(remoteV1, localV1, mode, settings);
    }
    // Reached on every path, so a local description is released even when the remote conversion
    // failed.
    if (localV1 != nullptr) {
        ORXCdrTypeObject_delete(localV1);
    }
    if (remoteV1 != nullptr) {
        ORXCdrTypeObject_delete(remoteV1);
    }
    return result;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Packs everything besides the two records that tells one cached answer from another. For example,
// ignore_string_bounds and ignore_member_names set, with direction 1 and mode 1, give 0x0010 |
// 0x0020 | 0x0002 | 0x0004 = 0x0036.
extern "C" uint16_t PRESTypeObjectV2_assignabilityCacheKey(const struct ORXCdrTypeObjectAssignabilityProperty *settings,
                                                           int32_t direction, int32_t mode) noexcept
{
    uint16_t key = 0;
    // Null settings leave these bits clear, so they share a key with settings whose listed fields
    // are all zero.
    if (settings != nullptr) {
        // Each bit must stay distinct, also from 0x0002 and 0x0004 used below. A new setting that
        // affects the test needs a bit of its own, or answers computed under different settings
        // would be taken for each other.
        struct {
            int32_t set;
            uint16_t bit;
        } const bits[] = {
            {settings->octet_kinds_equivalent, 0x0001},  {settings->ignore_sequence_bounds, 0x0008},
            {settings->ignore_string_bounds, 0x0010},    {settings->ignore_member_names, 0x0020},
            {settings->prevent_type_widening, 0x0040},   {settings->ignore_enum_literal_names, 0x0080},
            {settings->zero_bound_is_unbounded, 0x0100}, {settings->exact_bounds, 0x0200},
            {settings->appendable_is_delimited, 0x0400},
        };
        for (const auto &b : bits) {
            if (b.set != 0) {
                key = (uint16_t)(key | b.bit);
            }
        }
    }
    if (direction != 0) {
        key = (uint16_t)(key | 0x0002);
    }
    if (mode == 1) {
        key = (uint16_t)(key | 0x0004);
    }
    return key;
}

// Opens the local record, searches its list and closes it again before returning, so the caller
// runs the slow conversion and test without holding the record.
extern "C" int32_t PRESTypeObjectV2_findTypeInAssignabilityCache(struct PRESTypeObjectV2Table *self,
                                                                 const struct VRAKWeakReference *localWR,
                                                                 const struct VRAKWeakReference *remoteWR, uint16_t key,
                                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_findTypeInAssignabilityCache";
    VRAKCursor *cursor = startTableCursor(self->cursor, kAssignabilityTable, 0, METHOD, worker);
    if (cursor == nullptr) {
        return PRES_ASSIGNABILITY_CACHE_FAILURE;
    }
    // Remains the result when the record cannot be opened, which keeps that case apart from a
    // miss: a miss leads to the v1 test, a failure ends the comparison.
    int32_t result = PRES_ASSIGNABILITY_CACHE_FAILURE;
    PRESTypeObjectV2RW *rw = openCache(cursor, localWR, METHOD, worker);
    if (rw != nullptr) {
        const PRESTypeObjectV2AssignabilityCacheEntry *e = findEntry(rw, remoteWR, key);
        result = e == nullptr
                     ? PRES_ASSIGNABILITY_CACHE_MISS
                     : (e->assignable ? PRES_ASSIGNABILITY_CACHE_ASSIGNABLE : PRES_ASSIGNABILITY_CACHE_NOT_ASSIGNABLE);
        // Only an area that was really opened is closed, and this comes before the cursor is
        // finished.
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return result;
}

// Searches and appends within one opening of the local record's read-write area. Returns 1 when an
// entry is present at the end, whether new or old, and 0 when the cursor, the record or a pool
// buffer could not be had.
extern "C" int32_t PRESAssignabilityCache_assertEntry(struct PRESTypeObjectV2Table *self,
                                                      const struct VRAKWeakReference *localWR,
                                                      const struct VRAKWeakReference *remoteWR, uint16_t key,
                                                      int32_t assignable, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESAssignabilityCache_assertEntry";
    VRAKCursor *cursor = startTableCursor(self->cursor, kAssignabilityTable, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    PRESTypeObjectV2RW *rw = openCache(cursor, localWR, METHOD, worker);
    // The lookup closed the record before the test ran, so another worker may have stored the same
    // answer by now. Checking again avoids a duplicate entry and counts as success.
    if (rw != nullptr && findEntry(rw, remoteWR, key) != nullptr) {
        ok = 1;
    } else if (rw != nullptr) {
        auto *e = self->assignabilityCachePool != nullptr
                      ? static_cast<PRESTypeObjectV2AssignabilityCacheEntry *>(VRAKFastBufferPool_getBufferWithSize(
                            self->assignabilityCachePool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO))
                      : nullptr;
        if (e == nullptr) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "assignability cache entry from pool");
        } else {
            // Must come before the entry is linked, since it also clears the list node and would
            // wipe the links.
            memset(e, 0, sizeof(*e));
            // The reference is copied by value, so the entry does not depend on the caller's
            // remoteWR after the call.
            e->remoteRecordWR = *remoteWR;
            e->cacheKey = key;
            e->assignable = assignable ? 1 : 0;
            VRAKInlineList_addNodeToBackEA(&rw->assignabilityCache, &e->node);
            ok = 1;
        }
    }
    if (rw != nullptr) {
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

// Looks in the cache, converts and tests on a miss, then stores the answer. localWR and remoteWR
// must refer to the records that localTypeObject and remoteTypeObject came from, otherwise the
// answer is cached for the wrong pair.
extern "C" int32_t PRESTypeObjectV2Table_typeObjectV2sAreAssignable(
    struct PRESTypeObjectV2Table *self, const struct DDS_XTypes_TypeObject *localTypeObject, const uint8_t *localHash,
    const struct DDS_XTypes_TypeObject *remoteTypeObject, const uint8_t *remoteHash, int32_t mode,
    const struct ORXCdrTypeObjectAssignabilityProperty *settings, int32_t direction,
    const struct VRAKWeakReference *localWR, const struct VRAKWeakReference *remoteWR,
    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2Table_typeObjectV2sAreAssignable";
    // These substitutes serve the log lines only; the conversion below receives the caller's own
    // pointers, null included.
    const uint8_t *lh = localHash != nullptr ? localHash : kNoHash;
    const uint8_t *rh = remoteHash != nullptr ? remoteHash : kNoHash;
    // Computed once so that the lookup and the later insertion use the same key.
    const uint16_t key = PRESTypeObjectV2_assignabilityCacheKey(settings, direction, mode);
    // The cache codes and the returned codes use different numbers: assignable is 1 in the cache
    // but 0 as a result, not assignable is 2 and 1. The cases translate between them, so a cache
    // code must not be returned directly.
    switch (PRESTypeObjectV2_findTypeInAssignabilityCache(self, localWR, remoteWR, key, worker)) {
    case PRES_ASSIGNABILITY_CACHE_FAILURE:
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "assignability cache entry");
        return PRES_TYPE_OBJECT_V2_FAILURE;
    case PRES_ASSIGNABILITY_CACHE_ASSIGNABLE:
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                  "TypeObject V2 assignability cache hit assignable, (local: " PRES_HASH_FORMAT
                                  ", remote: " PRES_HASH_FORMAT ")",
                                  PRES_HASH_ARGS(lh), PRES_HASH_ARGS(rh));
        return PRES_TYPE_OBJECT_V2_ASSIGNABLE;
    case PRES_ASSIGNABILITY_CACHE_NOT_ASSIGNABLE:
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                  "TypeObject V2 assignability cache hit not assignable, (local: " PRES_HASH_FORMAT
                                  ", remote: " PRES_HASH_FORMAT ")",
                                  PRES_HASH_ARGS(lh), PRES_HASH_ARGS(rh));
        return PRES_TYPE_OBJECT_V2_NOT_ASSIGNABLE;
    default:
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                  "TypeObject V2 assignability cache miss (local: " PRES_HASH_FORMAT
                                  ", remote: " PRES_HASH_FORMAT ")",
                                  PRES_HASH_ARGS(lh), PRES_HASH_ARGS(rh));
        break;
    }
    const int32_t result = testConverted(self, localTypeObject, localHash, remoteTypeObject, remoteHash, mode, settings,
                                         direction, worker);
    // Only definite answers are stored. A failed conversion leaves no entry, so a later call tries
    // again. A result of 1 (not assignable) is stored as assignable = 0, which the next lookup
    // reports as cache code 2 and this function returns as 1 again.
    if ((result == PRES_TYPE_OBJECT_V2_ASSIGNABLE || result == PRES_TYPE_OBJECT_V2_NOT_ASSIGNABLE) &&
        !PRESAssignabilityCache_assertEntry(self, localWR, remoteWR, key, result == PRES_TYPE_OBJECT_V2_ASSIGNABLE,
                                            worker)) {
        // Failing to store the answer is logged but does not change it; the next comparison merely
        // has to repeat the test.
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "assignability cache entry");
    }
    return result;
}

// Chooses which form of each type to compare, loads both TypeObjects and hands them to the cached
// test. The COMPLETE references may be null or unset, as isValidWeakReference covers both.
extern "C" int32_t PRESParticipant_compareTypeObjectV2s(struct PRESTypeObjectV2Table *self,
                                                        const struct VRAKWeakReference *localCompleteWR,
                                                        const struct VRAKWeakReference *localMinimalWR,
                                                        const struct VRAKWeakReference *remoteCompleteWR,
                                                        const struct VRAKWeakReference *remoteMinimalWR, int32_t mode,
                                                        const struct ORXCdrTypeObjectAssignabilityProperty *settings,
                                                        int32_t requireComplete, int32_t direction,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_compareTypeObjectV2s";
    if (!requireComplete && localMinimalWR->manager == remoteMinimalWR->manager &&
        localMinimalWR->slot == remoteMinimalWR->slot) {
        return PRES_TYPE_OBJECT_V2_ASSIGNABLE;
    }
    uint8_t localHash[PRES_TYPE_OBJECT_V2_HASH_LENGTH] = {};
    uint8_t remoteHash[PRES_TYPE_OBJECT_V2_HASH_LENGTH] = {};
    const DDS_XTypes_TypeObject *local = nullptr;
    const DDS_XTypes_TypeObject *remote = nullptr;
    // These follow the form actually loaded, since they decide which local record holds the cache
    // entry and which remote record it is keyed by. They must change together with local and
    // remote.
    const VRAKWeakReference *localUsed = localMinimalWR;
    const VRAKWeakReference *remoteUsed = remoteMinimalWR;
    if (isValidWeakReference(localCompleteWR) && isValidWeakReference(remoteCompleteWR)) {
        if (requireComplete && localCompleteWR->manager == remoteCompleteWR->manager &&
            localCompleteWR->slot == remoteCompleteWR->slot) {
            return PRES_TYPE_OBJECT_V2_ASSIGNABLE;
        }
        // The remote COMPLETE form is fetched first because it decides the pairing: without it,
        // the local COMPLETE form is not fetched and both sides use MINIMAL.
        remote = PRESParticipant_getTypeObjectV2FromWR(self, remoteHash, remoteCompleteWR, nullptr, worker);
        if (remote != nullptr) {
            remoteUsed = remoteCompleteWR;
            local = PRESParticipant_getTypeObjectV2FromWR(self, localHash, localCompleteWR, nullptr, worker);
            localUsed = local != nullptr ? localCompleteWR : localMinimalWR;
        }
    }
    // Reached with null either because the COMPLETE references were not both valid or because the
    // remote COMPLETE TypeObject could not be obtained.
    if (remote == nullptr) {
        if (requireComplete) {
            return PRES_TYPE_OBJECT_V2_NO_DECISION;
        }
        remote = PRESParticipant_getTypeObjectV2FromWR(self, remoteHash, remoteMinimalWR, nullptr, worker);
        if (remote == nullptr) {
            return PRES_TYPE_OBJECT_V2_NO_DECISION;
        }
    }
    // Still null when the COMPLETE pair was not used, or when only the remote COMPLETE form was
    // obtained; in the second case local MINIMAL is compared with remote COMPLETE.
    if (local == nullptr) {
        local = PRESParticipant_getTypeObjectV2FromWR(self, localHash, localMinimalWR, nullptr, worker);
        if (local == nullptr) {
            // Here a missing local TypeObject is an error and gives failure (3), whereas a missing
            // remote one above gives no decision (2) without a log line from this function.
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "local TypeObject V2");
            return PRES_TYPE_OBJECT_V2_FAILURE;
        }
    }
    const int32_t result = PRESTypeObjectV2Table_typeObjectV2sAreAssignable(
        self, local, localHash, remote, remoteHash, mode, settings, direction, localUsed, remoteUsed, worker);
    if (result == PRES_TYPE_OBJECT_V2_FAILURE) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "Assignability of TypeObjectV2");
    }
    return result;
}
