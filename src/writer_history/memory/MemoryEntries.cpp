/* Making entries of the in-memory history and linking them to their
 * session samples, their instance and the history; the end-of-coherent-set
 * marker.
 *
 * An entry is made (getEntry, getBatchSampleGroupEntry) with its sequence
 * numbers and virtual samples and counted in the history's sample count;
 * addSampleToWH then links it into the history. A failure while making an
 * entry undoes everything the call did, so the history's counts are as
 * before it.
 *
 * A session sample is loaned once to the caller of the operation that made
 * it (its use count); the entry keeps a link node per session sample.
 */
#include <string.h>

#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common/WriterHistoryLogTemplates.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/memory/MemoryPlugin_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

inline bool whEntryIsUnsetSn(const struct VRAKSequenceNumber &sn) noexcept
{
    return sn.high == -1 && sn.low == 0xFFFFFFFFu;
}

inline void whEntryRaiseSn(struct VRAKSequenceNumber *sn) noexcept
{
    if (++sn->low == 0) ++sn->high;
}

inline bool whEntrySameGuid(const struct MIGRtpsGuid &a, const struct MIGRtpsGuid &b) noexcept
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}


/* A fresh entry from the pool, every count and link cleared, of `kind`,
 * with `sampleCount` samples still to number and `sessionCount` sessions
 * not yet acknowledging them, written member by member (the pool's buffer
 * holds whatever its last entry left). Its own virtual sample and
 * session-sample link are only marked free (in no list): each is set up
 * when it is taken. This and the next are in line in both callers, the
 * write path's getEntry among them: left to itself the compiler calls them
 * out of line there. */
[[gnu::always_inline]] inline struct WriterHistoryMemoryEntry *
whEntryTake(struct WriterHistoryMemory *history, uint32_t kind, int32_t sampleCount, int32_t sessionCount) noexcept
{
    auto *entry = (struct WriterHistoryMemoryEntry *)VRAKFastBufferPool_getBuffer(history->entryPool);
    if (entry == nullptr) return nullptr;
    WriterHistoryMemoryLink_markFree(&entry->historyNode);
    WriterHistoryMemoryLink_markFree(&entry->instanceNode);
    WriterHistoryMemoryPendingLink_markFree(&entry->pendingNode);
    entry->sn.high = 0;
    entry->sn.low = 0;
    entry->timestampSec = 0;
    entry->timestampFrac = 0;
    entry->pendingPredecessorCount = 0;
    entry->instance = nullptr;
    WriterHistoryMemoryLinkList_init(&entry->virtualSampleInfoList);
    WriterHistoryMemoryLinkList_init(&entry->sessionSampleInfoList);
    entry->sampleCount = sampleCount;
    entry->notAppAckedCount = 0;
    entry->notDurAckedCount = 0;
    entry->unackedSessionCount = sessionCount;
    entry->kind = (uint8_t)kind;
    entry->isRemoved = 0;
    entry->isDetached = 0;
    entry->purgeInstanceOnReturn = 0;
    entry->firstVirtualSample.isLinked = 0;
    entry->firstSessionSampleInfo.sessionSample = nullptr;
    return entry;
}
static_assert(offsetof(struct WriterHistoryMemoryEntry, firstVirtualSample) == 104,
              "whEntryTake sets every member before the entry's own records: a member added must be set there too");
static_assert(sizeof(struct WriterHistoryMemoryEntry) == 128,
              "an entry holds its own virtual sample (16 bytes in no list, its time stamp, SN and identity the "
              "entry's and the history's, the entry's kind and flags in place of its batch index) and its own "
              "session-sample link (8, the sample's pointer) after 104 bytes of its own members (its two lists "
              "are 8-byte heads, its pending link one pointer)");
static_assert(sizeof(struct ORXNtpTime) == 16 && offsetof(struct ORXNtpTime, frac) == 8 &&
                  offsetof(struct WriterHistoryMemoryEntry, timestampFrac) ==
                      offsetof(struct WriterHistoryMemoryEntry, timestamp.frac) &&
                  offsetof(struct WriterHistoryMemoryEntry, pendingPredecessorCount) ==
                      offsetof(struct WriterHistoryMemoryEntry, timestamp) + 12,
              "the pending predecessors' count takes the four bytes after the time stamp's fraction");

/* The SN an entry's sample takes: the original one when the sample carries
 * the writer's own identity (the history's next SN then follows it), else
 * the next one; either way the next SN moves on by one. */
struct VRAKSequenceNumber whEntryTakeSn(struct WriterHistoryMemory *history,
                                        const struct WriterHistoryMemoryOriginalWriterInfo *original) noexcept
{
    if (original != nullptr && whEntrySameGuid(original->guid, history->virtualGuid)) {
        history->nextSn = original->sn;
    }
    const struct VRAKSequenceNumber sn = history->nextSn;
    whEntryRaiseSn(&history->nextSn);
    return sn;
}

/* A virtual sample appended to a fresh entry: in the entry's own record
 * when `own` (a plain sample, see WriterHistoryMemoryVirtualSampleInfo),
 * else in a record of its own from the pool, related to no sample. */
[[gnu::always_inline]] inline struct WriterHistoryMemoryVirtualSampleInfo *
whEntryAppendVirtualSample(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
                           bool own) noexcept
{
    struct WriterHistoryMemoryVirtualSampleInfo *info = &entry->firstVirtualSample;
    if (!own) {
        auto *pooled = (struct WriterHistoryMemoryPooledVirtualSampleInfo *)VRAKFastBufferPool_getBuffer(
            history->virtualSampleInfoPool);
        if (pooled == nullptr) return nullptr;
        pooled->related = nullptr;
        info = &pooled->info;
        info->indexInBatch = 0; /* the entry's own leaves these bytes to the entry */
    }
    /* Every member but a pooled record's time stamp, SN and identity, which
     * each caller writes next, and its node, which joining the list sets. */
    info->identities = nullptr;
    WriterHistoryMemoryVirtualSampleInfo_setEntry(info, entry);
    info->isAppAcked = 1;
    info->isDurAcked = 1;
    info->isLinked = 0;
    WriterHistoryMemoryEntry_linkVirtualSampleInfo(entry, info);
    return info;
}
static_assert(sizeof(struct WriterHistoryMemoryVirtualSampleInfo) == 16 &&
                  sizeof(struct WriterHistoryMemoryPooledVirtualSampleInfo) == 96,
              "whEntryAppendVirtualSample and its callers set every member of a virtual sample: a member added must "
              "be set there too");

/* Undoes a made entry that never got into the history: the loans of its
 * session samples, its links, its virtual samples, the entry. */
void whEntryUndo(struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry, int32_t *sampleCount,
                 struct ZEPH_WriterHistory_Sample **samples, struct VRAKWorker *worker) noexcept
{
    if (sampleCount != nullptr && samples != nullptr) {
        for (int32_t i = 0; i < *sampleCount; ++i) {
            if (samples[i] != nullptr && samples[i]->loanCount > 0) --samples[i]->loanCount;
        }
    }
    if (sampleCount != nullptr) *sampleCount = 0;
    /* returnEntry takes the entry's samples off the history's count; they
     * were never added to it. */
    WriterHistoryMemoryPlugin_countSamples(history, entry->sampleCount);
    WriterHistoryMemoryPlugin_returnEntry(history, entry, worker);
}

/* Room left in a session sample's entry array. */
bool whEntrySampleHasRoom(const struct WriterHistoryMemory *history,
                          const struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    if (!sample->hasEntryArray) return !sample->entryRecorded;
    const int32_t limit = history->property.maxSamplesPerBatch;
    return limit <= 0 || sample->entryArray->entryCount < limit;
}

} // namespace

int32_t WriterHistoryMemoryPlugin_initializeAckState(struct WriterHistoryMemory *history,
                                                     struct WriterHistoryMemoryEntry *entry,
                                                     struct WriterHistoryMemoryVirtualSampleInfo *info,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_initializeAckState";
    struct WriterHistoryVirtualWriterList *list = history->virtualWriterList;
    if (list == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const struct MIGRtpsGuid *virtualGuid =
        WriterHistoryMemoryVirtualSampleInfo_virtualGuid(info, &history->virtualGuid);
    const struct VRAKSequenceNumber *virtualSn = WriterHistoryMemoryVirtualSampleInfo_virtualSn(info);
    struct WriterHistoryVirtualWriter *writer = nullptr;
    auto assertWriter = [&]() -> int32_t {
        if (writer != nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
        int32_t reason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        const struct VRAKSequenceNumber zero = {0, 0};
        writer = WriterHistoryVirtualWriterList_assertVirtualWriter(list, &reason, nullptr, virtualGuid, 0, &zero,
                                                                    &zero, &zero, &zero, worker);
        if (writer != nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s\n",
                                        "Virtual writer");
        return reason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES ? ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES
                                                                     : ZEPH_WRITERHISTORY_RETCODE_ERROR;
    };
    int32_t raisedDur = 0;
    int32_t raisedApp = 0;
    info->isDurAcked = 1;
    if (history->property.durableSubscriptionsEnabled && history->durableSubscriptionManager != nullptr &&
        history->durableSubscriptionManager->subscriptions.nodeCount > 0) {
        const int32_t rc = assertWriter();
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
        struct VRAKSequenceNumber largest;
        largest.high = 2147483647;
        largest.low = 0xFFFFFFFFu;
        if (!WriterHistoryVirtualWriterList_isSampleDurAck(list, writer, virtualGuid, virtualSn, &largest, worker)) {
            info->isDurAcked = 0;
            ++entry->notDurAckedCount;
            raisedDur = 1;
        }
    }
    info->isAppAcked = 1;
    if (history->property.appAckEnabled) {
        const int32_t rc = assertWriter();
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            if (raisedDur) {
                info->isDurAcked = 1;
                --entry->notDurAckedCount;
            }
            return rc;
        }
        if (history->remoteReaderManager != nullptr &&
            history->remoteReaderManager->appAckRemoteReaderList.nodeCount > 0) {
            if (WriterHistoryVirtualWriterList_isSampleAppAck(list, writer, virtualGuid, virtualSn, worker)) {
                ++writer->appAckVersion;
            } else {
                info->isAppAcked = 0;
                ++entry->notAppAckedCount;
                raisedApp = 1;
            }
        }
    }
    const bool own = whEntrySameGuid(*virtualGuid, history->virtualGuid);
    if (own && history->remoteReaderManager != nullptr) history->remoteReaderManager->noOwnSample = 0;
    /* A sample that cannot be recorded counts as acknowledged; the counts
     * raised above are undone with the flags, or the entry could never
     * become reclaimable. */
    auto failRecording = [&]() {
        info->isAppAcked = 1;
        info->isDurAcked = 1;
        entry->notAppAckedCount -= raisedApp;
        entry->notDurAckedCount -= raisedDur;
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s\n",
                                        "Virtual sample");
    };
    if (!WriterHistoryVirtualWriterList_addVirtualSample(
            list, nullptr, WriterHistoryMemoryVirtualSampleInfo_sn(info), WriterHistoryMemoryVirtualSampleInfo_sn(info),
            &history->virtualGuid, own ? info->isAppAcked : 1, own ? info->isDurAcked : 1, info, worker)) {
        failRecording();
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    if (!own && !WriterHistoryVirtualWriterList_addVirtualSample(
                    list, nullptr, WriterHistoryMemoryVirtualSampleInfo_sn(info), virtualSn, virtualGuid,
                    info->isAppAcked, info->isDurAcked, info, worker)) {
        failRecording();
        WriterHistoryVirtualWriterList_removeVirtualSample(
            list, &history->virtualGuid, WriterHistoryMemoryVirtualSampleInfo_sn(info), nullptr, worker);
        WriterHistoryVirtualWriterList_removeVirtualSample(list, virtualGuid, virtualSn, nullptr, worker);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_getBatchSampleGroupEntry(
    struct WriterHistoryMemoryEntry **entryOut, struct WriterHistoryMemory *history, int32_t sessionCount,
    int32_t sampleCount, uint32_t kind, const struct ORXNtpTime *time, const struct ORXNtpTime *sampleTimes,
    const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfos, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_getBatchSampleGroupEntry";
    *entryOut = nullptr;
    if (sampleCount < 1) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    const int32_t maximum = history->property.maxSamples;
    if (maximum >= 0 && (int64_t)maximum < (int64_t)sampleCount + history->entryCount) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ZEPH_WRITER_HISTORY_LOG_EXCEEDED_MAX_ENTRIES);
        return WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY;
    }
    const struct VRAKSequenceNumber savedNextSn = history->nextSn;
    struct WriterHistoryMemoryEntry *entry = whEntryTake(history, kind, sampleCount, sessionCount);
    if (entry == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "entry");
        return WRITER_HISTORY_MEMORY_RETCODE_ALLOCATION;
    }
    if (time != nullptr) WriterHistoryMemoryEntry_setTimestamp(entry, time);
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    for (int32_t i = 0; i < sampleCount; ++i) {
        const struct WriterHistoryMemoryOriginalWriterInfo *original =
            originalWriterInfos != nullptr ? &originalWriterInfos[i] : nullptr;
        /* Every sample of the group consumes one SN; the entry's SN ends as
         * that of its last sample. */
        entry->sn = whEntryTakeSn(history, original);
        struct WriterHistoryMemoryVirtualSampleInfo *info = whEntryAppendVirtualSample(history, entry, false);
        if (info == nullptr) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "virtual sample info");
            result = WRITER_HISTORY_MEMORY_RETCODE_ALLOCATION;
            break;
        }
        WriterHistoryMemoryVirtualSampleInfo_setPooled(
            info, sampleTimes != nullptr ? &sampleTimes[i] : &entry->timestamp, &entry->sn,
            original != nullptr ? &original->guid : &history->virtualGuid,
            original != nullptr ? &original->sn : &entry->sn);
        info->indexInBatch = i;
        if (history->virtualWriterList != nullptr) {
            result = WriterHistoryMemoryPlugin_initializeAckState(history, entry, info, worker);
            if (result != ZEPH_WRITERHISTORY_RETCODE_OK) {
                WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INIT_FAILURE_s,
                                          "sample app ack status");
                break;
            }
        }
    }
    if (result != ZEPH_WRITERHISTORY_RETCODE_OK) {
        /* The group's count is not in the history's count yet. */
        entry->sampleCount = 0;
        WriterHistoryMemoryPlugin_returnEntry(history, entry, worker);
        history->nextSn = savedNextSn;
        return result;
    }
    WriterHistoryMemoryPlugin_countSamples(history, sampleCount);
    *entryOut = entry;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

namespace {

/* WriterHistoryMemoryPlugin_addEntryToSession, in line in the loop of
 * whEntryAddToSessions (a write's one session sample on its way in). */
[[gnu::always_inline]] inline int32_t whEntryAddToSession(struct ZEPH_WriterHistory_Sample **sessionSample,
                                                          struct WriterHistoryMemory *history, int32_t sessionId,
                                                          struct WriterHistoryMemoryEntry *entry,
                                                          const struct WriterHistoryMemorySampleParams *params,
                                                          struct ZEPH_WriterHistory_Sample *shareWith,
                                                          struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_addEntryToSession";
    *sessionSample = nullptr;
    if (history->inCoherentChanges && whEntryIsUnsetSn(history->coherentSetStartSn)) {
        history->coherentSetStartSn = entry->sn;
    }
    const bool marker = entry == &history->endCoherentSetEntry;
    /* Every member written once, none cleared first. */
    struct WriterHistorySessionSampleRequest request;
    request.entrySn = entry->sn;
    request.kind = (int32_t)entry->kind;
    if (history->inCoherentChanges || marker) {
        request.coherentSetSn = history->coherentSetStartSn;
    } else {
        request.coherentSetSn.high = -1;
        request.coherentSetSn.low = 0xFFFFFFFFu;
    }
    const bool withData =
        params != nullptr && shareWith == nullptr &&
        (params->withData || (params->serializedData != nullptr && params->serializedData->length > 0));
    const bool instanceData =
        params != nullptr && (entry->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE ||
                              entry->kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE_UNREGISTER || params->withData ||
                              params->serializedData != nullptr);
    request.keyHash = instanceData ? params->keyHash : nullptr;
    request.sourceTime = params != nullptr ? params->sourceTime : nullptr;
    request.sampleTime = params != nullptr ? params->sampleTime : nullptr;
    request.cookie = params != nullptr ? params->cookie : nullptr;
    request.readerGuid = params != nullptr ? params->readerGuid : nullptr;
    request.allocationValue = params != nullptr ? params->allocationValue : 0;
    request.priority = params != nullptr ? params->callerValue : 0;
    request.coherentSetSampleCount =
        request.kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET ? history->coherentSetSampleCount : 0;
    request.withData = withData;
    request.batch = 0;
    request.sharedSerializedData =
        shareWith != nullptr ? WriterHistorySessionSample_serializedData(shareWith) : nullptr;
    request.sharedRefCount =
        shareWith != nullptr ? WriterHistorySessionSample_dataRefCount(history->sessionManager, shareWith) : nullptr;
    static_assert(sizeof(request) == 96, "every member of the request is written above: a member added must be too");
    int32_t status = WRITER_HISTORY_SESSION_STATUS_ERROR;
    struct ZEPH_WriterHistory_Sample *sample =
        WriterHistorySessionManager_getNewSample(history->sessionManager, &status, sessionId, &request, worker);
    if (sample == nullptr) {
        if (status == WRITER_HISTORY_SESSION_STATUS_OUT_OF_RESOURCES)
            return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        "New sample in session with ID %d\n", sessionId);
        return status == WRITER_HISTORY_SESSION_STATUS_OK ? ZEPH_WRITERHISTORY_RETCODE_ERROR : status;
    }
    if (params != nullptr && history->listener.initializeSample != nullptr &&
        history->listener.initializeSample(&history->listener, sample, params->instance, 1, params->userData,
                                           params->originalWriterInfo, params->relatedWriterInfo, params->extra,
                                           worker) != 0) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s\n",
                                        "Session sample");
        WriterHistorySessionManager_returnSample(history->sessionManager, sample);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (params != nullptr) {
        sample->userData = params->userData;
        /* Bytes already serialized are copied into the sample's own buffer;
         * a sample sharing another's data has them already. */
        const struct VRAKBuffer *bytes = params->serializedData;
        if (shareWith == nullptr && bytes != nullptr && bytes->length > 0) {
            struct ZEPH_WriterHistory_SerializedData *item = WriterHistorySessionSample_serializedData(sample);
            if (item == nullptr || item->buffer.pointer == nullptr || bytes->length > item->buffer.length) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                                "Serialized data of %d bytes in session with ID %d\n",
                                                (int)bytes->length, sessionId);
                WriterHistorySessionManager_returnSample(history->sessionManager, sample);
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
            memcpy(item->buffer.pointer, bytes->pointer, bytes->length);
            item->buffer.length = bytes->length;
        }
    }
    /* The link node is taken before the sample joins its session, so that a
     * refused node leaves nothing in the session to undo. */
    struct WriterHistoryMemorySessionSampleInfo *link =
        WriterHistoryMemoryEntry_addSessionSampleInfo(history, entry, sample, worker);
    if (link == nullptr || !whEntrySampleHasRoom(history, sample)) {
        if (link != nullptr) WriterHistoryMemoryEntry_unlinkSessionSampleInfo(history, entry, link);
        WriterHistorySessionManager_returnSample(history->sessionManager, sample);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (!WriterHistorySessionManager_addSample(history->sessionManager, sample)) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                        "Sample to session with ID %d\n", sessionId);
        WriterHistoryMemoryEntry_unlinkSessionSampleInfo(history, entry, link);
        WriterHistorySessionManager_returnSample(history->sessionManager, sample);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    WriterHistorySessionSample_recordEntry(sample, entry);
    ++sample->loanCount;
    *sessionSample = sample;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* WriterHistoryMemoryPlugin_addEntryToSessions, in line in getEntry. */
[[gnu::always_inline]] inline int32_t
whEntryAddToSessions(int32_t *sessionSampleCount, struct ZEPH_WriterHistory_Sample **sessionSamples,
                     struct WriterHistoryMemory *history, int32_t sessionCount, const int32_t *sessionIds,
                     struct WriterHistoryMemoryEntry *entry, const struct WriterHistoryMemorySampleParams *params,
                     struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_addEntryToSessions";
    *sessionSampleCount = 0;
    struct ZEPH_WriterHistory_Sample *first = nullptr;
    for (int32_t i = 0; i < sessionCount; ++i) {
        struct ZEPH_WriterHistory_Sample *sample = nullptr;
        const int32_t rc = whEntryAddToSession(&sample, history, sessionIds[i], entry, params, first, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            if (rc != ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                                "Entry to session with ID %d\n", sessionIds[i]);
            }
            return rc;
        }
        if (first == nullptr) first = sample;
        if (sessionSamples != nullptr) sessionSamples[*sessionSampleCount] = sample;
        ++*sessionSampleCount;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

} // namespace

int32_t WriterHistoryMemoryPlugin_addEntryToSession(struct ZEPH_WriterHistory_Sample **sessionSample,
                                                    struct WriterHistoryMemory *history, int32_t sessionId,
                                                    struct WriterHistoryMemoryEntry *entry,
                                                    const struct WriterHistoryMemorySampleParams *params,
                                                    struct ZEPH_WriterHistory_Sample *shareWith,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return whEntryAddToSession(sessionSample, history, sessionId, entry, params, shareWith, worker);
}

int32_t WriterHistoryMemoryPlugin_addEntryToSessions(int32_t *sessionSampleCount,
                                                     struct ZEPH_WriterHistory_Sample **sessionSamples,
                                                     struct WriterHistoryMemory *history, int32_t sessionCount,
                                                     const int32_t *sessionIds, struct WriterHistoryMemoryEntry *entry,
                                                     const struct WriterHistoryMemorySampleParams *params,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return whEntryAddToSessions(sessionSampleCount, sessionSamples, history, sessionCount, sessionIds, entry, params,
                                worker);
}

int32_t WriterHistoryMemoryPlugin_getEntry(struct WriterHistoryMemoryEntry **entryOut, int32_t *sessionSampleCount,
                                           struct ZEPH_WriterHistory_Sample **sessionSamples,
                                           struct WriterHistoryMemory *history, int32_t sessionCount,
                                           const int32_t *sessionIds, uint32_t kind,
                                           const struct WriterHistoryMemorySampleParams *params,
                                           const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfo,
                                           const struct WriterHistoryMemoryOriginalWriterInfo *relatedWriterInfo,
                                           const struct ORXNtpTime *time, const struct ORXNtpTime *alternateTime,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_getEntry";
    *entryOut = nullptr;
    if (sessionSampleCount != nullptr) *sessionSampleCount = 0;
    const int32_t maximum = history->property.maxSamples;
    if (maximum >= 0 && history->entryCount >= maximum) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                        "Exceeded max number of entries. Current value (%d) and max value (%d)\n",
                                        history->entryCount, maximum);
        return WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY;
    }
    const struct VRAKSequenceNumber savedNextSn = history->nextSn;
    struct WriterHistoryMemoryEntry *entry = whEntryTake(history, kind, 1, sessionCount);
    if (entry == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s\n",
                                        "Entry");
        return WRITER_HISTORY_MEMORY_RETCODE_ALLOCATION;
    }
    /* The SN is taken but the counter moves on only once the session
     * samples are made: a session sharing the counter numbers its sample
     * with the entry's SN. */
    if (originalWriterInfo != nullptr && whEntrySameGuid(originalWriterInfo->guid, history->virtualGuid)) {
        history->nextSn = originalWriterInfo->sn;
    }
    entry->sn = history->nextSn;
    /* Stamped on the timeline its lifespan is measured on. */
    const struct ORXNtpTime *stamp =
        history->lifespanOnAlternateClock && alternateTime != nullptr ? alternateTime : time;
    if (stamp != nullptr) WriterHistoryMemoryEntry_setTimestamp(entry, stamp);

    /* A sample under the writer's own identity (its SN then the entry's)
     * related to no other is plain: the entry's own record holds it. */
    const bool plain =
        relatedWriterInfo == nullptr &&
        (originalWriterInfo == nullptr || whEntrySameGuid(originalWriterInfo->guid, history->virtualGuid));
    struct WriterHistoryMemoryVirtualSampleInfo *info = whEntryAppendVirtualSample(history, entry, plain);
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    int32_t made = 0;
    int32_t *count = sessionSampleCount != nullptr ? sessionSampleCount : &made;
    if (info == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s\n",
                                        "Virtual sample info");
        VRAKFastBufferPool_returnBuffer(history->entryPool, entry);
        history->nextSn = savedNextSn;
        return WRITER_HISTORY_MEMORY_RETCODE_ALLOCATION;
    }
    if (!plain) {
        WriterHistoryMemoryVirtualSampleInfo_setPooled(
            info, &entry->timestamp, &entry->sn,
            originalWriterInfo != nullptr ? &originalWriterInfo->guid : &history->virtualGuid,
            originalWriterInfo != nullptr ? &originalWriterInfo->sn : &entry->sn);
    }
    if (relatedWriterInfo != nullptr) {
        auto *pooled = (struct WriterHistoryMemoryPooledVirtualSampleInfo *)(void *)info;
        pooled->related = (struct WriterHistoryMemoryOriginalWriterInfo *)VRAKFastBufferPool_getBuffer(
            history->relatedWriterInfoPool);
        if (pooled->related == nullptr) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s\n",
                                            "Related writer info");
            WriterHistoryMemoryEntry_unlinkVirtualSampleInfo(entry, info);
            WriterHistoryMemoryEntry_giveBackVirtualSampleRecord(history, info);
            VRAKFastBufferPool_returnBuffer(history->entryPool, entry);
            history->nextSn = savedNextSn;
            return WRITER_HISTORY_MEMORY_RETCODE_ALLOCATION;
        }
        *pooled->related = *relatedWriterInfo;
    }

    result = whEntryAddToSessions(count, sessionSamples, history, sessionCount, sessionIds, entry, params, worker);
    if (result != ZEPH_WRITERHISTORY_RETCODE_OK && result != ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s\n",
                                        "Virtual sample to sessions");
        result = WRITER_HISTORY_MEMORY_RETCODE_ALLOCATION;
    }
    if (result == ZEPH_WRITERHISTORY_RETCODE_OK && history->virtualWriterList != nullptr) {
        result = WriterHistoryMemoryPlugin_initializeAckState(history, entry, info, worker);
        if (result != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                            "%s\n", "Sample durable subscription ACK status");
        }
    }
    if (result != ZEPH_WRITERHISTORY_RETCODE_OK) {
        whEntryUndo(history, entry, count, sessionSamples, worker);
        history->nextSn = savedNextSn;
        return result;
    }
    whEntryRaiseSn(&history->nextSn);
    WriterHistoryMemoryPlugin_countSamples(history, 1);
    *entryOut = entry;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_addBatchSampleGroupEntryToSessions(
    struct WriterHistoryMemory *history, int32_t sessionCount, const int32_t *sessionIds,
    struct WriterHistoryMemoryEntry *entry, const struct WriterHistoryMemoryBatchSampleInfo *batchSampleInfos,
    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_addBatchSampleGroupEntryToSessions";
    for (int32_t i = 0; i < sessionCount; ++i) {
        struct WriterHistorySession *session =
            WriterHistorySessionManager_getSession(history->sessionManager, sessionIds[i]);
        struct ZEPH_WriterHistory_Sample *batch = session != nullptr ? session->openBatch : nullptr;
        if (batch == nullptr || !whEntrySampleHasRoom(history, batch)) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
            return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
        }
        struct WriterHistoryMemorySessionSampleInfo *link =
            WriterHistoryMemoryEntry_addSessionSampleInfo(history, entry, batch, worker);
        if (link == nullptr) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                            "Session sample info in session with id %d\n", sessionIds[i]);
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        /* A batch has an entry array: the link is a pooled one. */
        struct WriterHistoryMemoryPooledSessionSampleInfo *pooled =
            WriterHistoryMemorySessionSampleInfo_pooled(entry, link);
        if (batchSampleInfos != nullptr && pooled != nullptr) {
            pooled->batchSampleInfoValue = batchSampleInfos[i].value;
            pooled->batchSampleInfo = batchSampleInfos[i].pointer;
        }
        WriterHistorySessionSample_recordEntry(batch, entry);
        struct ZEPH_WriterHistory_BatchStatus *fill = WriterHistorySessionSample_batchStatus(batch);
        if (fill != nullptr) fill->sampleCount += entry->sampleCount;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

void WriterHistoryMemoryPlugin_getSessionSnRanges(struct VRAKSequenceNumber *firstSns,
                                                  struct VRAKSequenceNumber *lastSns,
                                                  struct WriterHistoryMemory *history, int32_t count,
                                                  struct ZEPH_WriterHistory_Sample *const *sessionSamples) ORX_NOEXCEPT
{
    for (int32_t i = 0; i < count; ++i) {
        struct VRAKSequenceNumber first = {0, 0};
        struct VRAKSequenceNumber last = {0, 0};
        struct WriterHistorySession *session =
            sessionSamples[i] == nullptr
                ? nullptr
                : WriterHistorySessionManager_getSession(history->sessionManager, sessionSamples[i]->sessionId);
        if (session != nullptr && session->sampleCount > 0) {
            first = session->firstSample->sn;
            last = session->lastSample->sn;
        }
        if (firstSns != nullptr) firstSns[i] = first;
        if (lastSns != nullptr) lastSns[i] = last;
    }
}

int32_t WriterHistoryMemoryPlugin_addSampleToWH(struct ZEPH_WriterHistory_Plugin *plugin,
                                                struct WriterHistoryMemory *history,
                                                struct WriterHistoryMemoryEntry *entry,
                                                struct WriterHistoryMemoryKeyedEntry *instance,
                                                const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfos,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_addSampleToWH";
    if (instance != nullptr) {
        entry->instance = instance;
        if (!history->property.keyless) {
            int32_t rc = WriterHistoryMemoryPlugin_addEntryToInstance(history, entry, worker);
            if (rc == WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY &&
                history->property.historyKind == ZEPH_WRITER_HISTORY_KEEP_ALL &&
                history->property.dropReclaimableSamples) {
                const int64_t excess =
                    (int64_t)instance->sampleCount + entry->sampleCount - history->property.maxSamplesPerInstance;
                const int32_t dropped = WriterHistoryMemoryPlugin_dropInstanceEntry(
                    plugin, history, excess > INT32_MAX ? INT32_MAX : (int32_t)excess, instance, worker);
                if (dropped == WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN ||
                    dropped == ZEPH_WRITERHISTORY_RETCODE_FULL) {
                    WRITER_HISTORY_MEMORY_PARAM_LOG(
                        ORX_LOG_BIT_WARNING, METHOD_NAME,
                        dropped == ZEPH_WRITERHISTORY_RETCODE_FULL ? ORX_LOG_OUT_OF_RESOURCES_TEMPLATE
                                                                   : ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                        "%s\n",
                        dropped == ZEPH_WRITERHISTORY_RETCODE_FULL ? "Exceeded max number of entries"
                                                                   : "Entry (it is loaned)");
                    entry->instance = nullptr;
                    return WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY;
                }
                if (dropped != ZEPH_WRITERHISTORY_RETCODE_OK) {
                    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                                    "%s\n", "Keyed entry");
                    entry->instance = nullptr;
                    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
                }
            }
            if (rc == WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY) {
                rc = WriterHistoryMemoryPlugin_addEntryToInstance(history, entry, worker);
                if (rc == WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY) {
                    WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                                    "%s\n", "Exceeded max number of entries");
                    entry->instance = nullptr;
                    return rc;
                }
            }
            if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s\n",
                                                "Keyed entry");
                entry->instance = nullptr;
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
        }
    }
    WriterHistoryMemoryLinkList_addToBack(&history->entryList, &entry->historyNode);
    if (instance != nullptr) {
        if (history->durabilityWriterDepthInForce) {
            const int32_t rc = WriterHistory_updateInstanceLowestDurableVirtualSampleOnAddingEntry(history, entry);
            if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                                "%s\n", "Lowest durable virtual sample");
                return rc;
            }
        }
        instance->sampleCount += entry->sampleCount;
        if (history->property.instanceReplacementLists) WriterHistoryMemoryPlugin_removeFromEmptyInstanceList(instance);
    }
    if (history->hasVirtualWriterInfoList) {
        const int32_t rc = WriterHistoryMemoryPlugin_updateVirtualWriterInfoListOnAddSample(
            history, entry, originalWriterInfos, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s\n",
                                            "Virtual writer information list upon adding sample");
            return rc;
        }
    }
    if (history->inCoherentChanges) history->coherentSetSampleCount += entry->sampleCount;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_addEndCoherentChangeSample(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *sessionSampleCount,
    struct ZEPH_WriterHistory_Sample **sessionSamples, struct VRAKSequenceNumber *firstSns,
    struct VRAKSequenceNumber *lastSns, struct WriterHistoryMemory *history,
    const struct WriterHistoryMemorySampleParams *params,
    const struct WriterHistoryMemoryBatchSampleInfo *batchSampleInfos, const struct ORXNtpTime *time,
    const struct ORXNtpTime *alternateTime, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_addEndCoherentChangeSample";
    int32_t made = 0;
    int32_t *count = sessionSampleCount != nullptr ? sessionSampleCount : &made;
    *count = 0;
    /* A set to which nothing was added gets no marker. */
    if (history->coherentSetSampleCount == 0) {
        history->inCoherentChanges = 0;
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s\n",
                                        "Coherent set is empty");
        return ZEPH_WRITERHISTORY_RETCODE_EMPTY_COHERENT_SET;
    }
    history->inCoherentChanges = 0;
    struct WriterHistoryMemoryEntry *entry = &history->endCoherentSetEntry;
    if (!entry->isRemoved &&
        history->removeEntry(plugin, nullptr, history, entry, 1, 1, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s\n",
                                        "Virtual sample");
        history->inCoherentChanges = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    /* Re-made in place; the link nodes stay for reuse. */
    const int32_t sessions = history->property.sessionCount;
    entry->unackedSessionCount = history->historicalSessionId >= 0 ? sessions - 1 : sessions;
    entry->sn = history->nextSn;
    entry->sampleCount = 1;
    entry->kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET;
    entry->isRemoved = 0;
    entry->notAppAckedCount = 0;
    entry->notDurAckedCount = 0;
    entry->pendingPredecessorCount = 0;
    entry->instance = nullptr;
    const struct ORXNtpTime *stamp =
        history->lifespanOnAlternateClock && alternateTime != nullptr ? alternateTime : time;
    if (stamp != nullptr) WriterHistoryMemoryEntry_setTimestamp(entry, stamp);
    struct WriterHistoryMemoryVirtualSampleInfo *info = &history->endCoherentSetVirtualSample.info;
    info->isAppAcked = 1;
    info->isDurAcked = 1;
    WriterHistoryMemoryVirtualSampleInfo_setPooled(info, alternateTime != nullptr ? alternateTime : &entry->timestamp,
                                                   &entry->sn, &history->virtualGuid, &entry->sn);
    history->endCoherentSetVirtualSample.related = nullptr;
    info->identities = nullptr;
    info->indexInBatch = 0;

    if (history->virtualWriterList != nullptr &&
        WriterHistoryMemoryPlugin_initializeAckState(history, entry, info, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s\n",
                                        "Acknowledgement status of sample durable subscription");
        entry->isRemoved = 1;
        history->inCoherentChanges = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    /* Every session but the reserved one. */
    const int32_t markerSessions = entry->unackedSessionCount;
    int32_t rc;
    if (history->property.batchingEnabled) {
        rc = WriterHistoryMemoryPlugin_addBatchSampleGroupEntryToSessions(history, markerSessions, history->sessionIds,
                                                                          entry, batchSampleInfos, worker);
    } else {
        struct WriterHistoryMemorySampleParams noData;
        if (params != nullptr) {
            noData = *params;
        } else {
            memset(&noData, 0, sizeof(noData));
        }
        noData.withData = 0;
        noData.serializedData = nullptr;
        noData.readerGuid = nullptr; /* the end of a set is for every reader */
        rc = WriterHistoryMemoryPlugin_addEntryToSessions(count, sessionSamples, history, markerSessions,
                                                          history->sessionIds, entry, &noData, worker);
    }
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) {
        rc = WriterHistoryMemoryPlugin_addSampleToWH(plugin, history, entry, nullptr, nullptr, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s\n",
                                            "Sample to the writer history");
            if (!WriterHistoryMemoryLink_isFree(&entry->historyNode)) {
                WriterHistoryMemoryLinkList_remove(&history->entryList, &entry->historyNode);
            }
            rc = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    } else if (rc != ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s\n",
                                        "Virtual sample to sessions");
        rc = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        /* Nothing of the marker stays: its session samples are undone, its
         * identity leaves the virtual-writer list. */
        entry->isRemoved = 1;
        history->inCoherentChanges = 1;
        for (int32_t i = 0; sessionSamples != nullptr && i < *count; ++i) {
            if (sessionSamples[i] != nullptr && sessionSamples[i]->loanCount > 0) --sessionSamples[i]->loanCount;
        }
        WriterHistoryMemoryPlugin_removeEntryFromSessions(history, entry, worker);
        WriterHistoryMemoryPlugin_releaseVirtualSample(history, info, worker);
        *count = 0;
        return rc;
    }
    /* The counter moves on once the marker's session samples took its SN;
     * a failed marker leaves it where it was. */
    whEntryRaiseSn(&history->nextSn);
    if (sessionSamples != nullptr && *count > 0 && (firstSns != nullptr || lastSns != nullptr)) {
        WriterHistoryMemoryPlugin_getSessionSnRanges(firstSns, lastSns, history, *count, sessionSamples);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
