/* Virtual writer info tracking: per session and per virtual GUID, the range
 * of session SNs and virtual SNs the history still holds, kept in the
 * history's virtualWriterInfoList and in each session's list.
 *
 * Every sample of an entry gets one identity per session sample and per
 * identity (the writer's own GUID with the sample's SN, and its original
 * writer's). The identities a sample made in all its sessions are chained
 * in the sample, so that removing the sample releases every one of them,
 * not only those of its last session sample.
 *
 * In retain mode an info whose last identity leaves stays, with an empty
 * range just after what it held, except the writer's own in a history that
 * does not batch.
 */
#include <string.h>

#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/memory/MemoryPlugin_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

inline struct WriterHistoryMemoryVirtualSampleIdentity *whVwiIdentityOf(struct VRAKInlineListNode *node) noexcept
{
    return node == nullptr
               ? nullptr
               : (struct WriterHistoryMemoryVirtualSampleIdentity *)((struct WriterHistoryMemoryNode *)node)->owner;
}

inline void whVwiRaise(struct VRAKSequenceNumber *sn) noexcept
{
    if (++sn->low == 0) ++sn->high;
}

/* Whether an info stays, with an empty range, once its last identity left. */
bool whVwiRetained(const struct WriterHistoryMemory *history,
                   const struct WriterHistoryMemoryVirtualWriterInfo *info) noexcept
{
    if (history->property.virtualWriterListKind != WRITER_HISTORY_VIRTUAL_WRITER_INFO_MODE_RETAIN) return false;
    const bool own = memcmp(&info->virtualGuid, &history->virtualGuid, sizeof(info->virtualGuid)) == 0;
    return !own || history->property.batchingEnabled;
}

/* Whether the info is listed in its session (retain mode keeps the writer's
 * own info of a history that does not batch out of the session's list). */
bool whVwiListedInSession(const struct WriterHistoryMemory *history,
                          const struct WriterHistoryMemoryVirtualWriterInfo *info) noexcept
{
    if (history->property.virtualWriterListKind != WRITER_HISTORY_VIRTUAL_WRITER_INFO_MODE_RETAIN) return true;
    const bool own = memcmp(&info->virtualGuid, &history->virtualGuid, sizeof(info->virtualGuid)) == 0;
    return !own || history->property.batchingEnabled;
}

/* The info of (guid, session), made when there is none; null (logged)
 * when it cannot be had. */
struct WriterHistoryMemoryVirtualWriterInfo *whVwiAssert(struct WriterHistoryMemory *history,
                                                         const struct MIGRtpsGuid *guid, int32_t sessionId) noexcept
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_updateVirtualWriterInfoListOnAddSample";
    struct WriterHistoryMemoryVirtualWriterInfo key;
    memset(&key, 0, sizeof(key));
    key.virtualGuid = *guid;
    key.sessionId = sessionId;
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&history->virtualWriterInfoList, &key);
    if (node != nullptr) return (struct WriterHistoryMemoryVirtualWriterInfo *)node->userData;
    auto *info =
        (struct WriterHistoryMemoryVirtualWriterInfo *)VRAKFastBufferPool_getBuffer(history->virtualWriterNodePool);
    if (info == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s\n",
                                        "Virtual writer node");
        return nullptr;
    }
    *info = key;
    VRAKInlineList_init(&info->identityList);
    info->sessionNode.owner = info;
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(&history->virtualWriterInfoList, &existed, info, 0, 0) == nullptr || existed) {
        VRAKFastBufferPool_returnBuffer(history->virtualWriterNodePool, info);
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s\n",
                                        "Virtual writer node");
        return nullptr;
    }
    return info;
}

/* Records one identity; 0 or 2 (logged). */
int32_t whVwiRecord(struct WriterHistoryMemory *history, const struct MIGRtpsGuid *guid,
                    const struct VRAKSequenceNumber *virtualSn, const struct ZEPH_WriterHistory_Sample *sessionSample,
                    struct WriterHistoryMemoryVirtualSampleIdentity **chain) noexcept
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_updateVirtualWriterInfoListOnAddSample";
    struct WriterHistoryMemoryVirtualWriterInfo *info = whVwiAssert(history, guid, sessionSample->sessionId);
    if (info == nullptr) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    auto *identity = (struct WriterHistoryMemoryVirtualSampleIdentity *)VRAKFastBufferPool_getBuffer(
        history->virtualSampleIdentityPool);
    if (identity == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s\n",
                                        "Sample identity node");
        /* An info made for this identity alone would stay empty. */
        if (VRAKInlineList_getFirst(&info->identityList) == nullptr && info->sessionNode.node.inlineList == nullptr) {
            struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&history->virtualWriterInfoList, info);
            if (node != nullptr) VRAKSkiplist_deleteNode(&history->virtualWriterInfoList, node);
            VRAKFastBufferPool_returnBuffer(history->virtualWriterNodePool, info);
        }
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    memset(identity, 0, sizeof(*identity));
    identity->node.owner = identity;
    identity->sessionSn = sessionSample->sn;
    identity->virtualSn = *virtualSn;
    identity->info = info;
    identity->nextOfSample = *chain;
    *chain = identity;
    const bool first = VRAKInlineList_getFirst(&info->identityList) == nullptr;
    VRAKInlineList_addNodeToBackEA(&info->identityList, &identity->node.node);
    if (first) {
        info->firstGuid = info->virtualGuid;
        info->firstVirtualSn = *virtualSn;
        info->firstSessionSn = sessionSample->sn;
        if (whVwiListedInSession(history, info) && info->sessionNode.node.inlineList == nullptr) {
            struct WriterHistorySession *session =
                WriterHistorySessionManager_getSession(history->sessionManager, info->sessionId);
            if (session != nullptr)
                VRAKInlineList_addNodeToBackEA(&session->virtualWriterInfoList, &info->sessionNode.node);
        }
    }
    info->lastSessionSn = sessionSample->sn;
    info->lastVirtualSn = *virtualSn;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

void whVwiRelease(struct WriterHistoryMemory *history,
                  struct WriterHistoryMemoryVirtualSampleIdentity *identity) noexcept
{
    while (identity != nullptr) {
        struct WriterHistoryMemoryVirtualSampleIdentity *next = identity->nextOfSample;
        struct WriterHistoryMemoryVirtualWriterInfo *info = identity->info;
        VRAKInlineList_removeNodeEA(&info->identityList, &identity->node.node);
        struct WriterHistoryMemoryVirtualSampleIdentity *oldest =
            whVwiIdentityOf(VRAKInlineList_getFirst(&info->identityList));
        if (oldest != nullptr) {
            const struct WriterHistoryMemoryVirtualSampleIdentity *newest =
                whVwiIdentityOf(VRAKInlineList_getLast(&info->identityList));
            info->firstSessionSn = oldest->sessionSn;
            info->firstVirtualSn = oldest->virtualSn;
            info->lastSessionSn = newest->sessionSn;
            info->lastVirtualSn = newest->virtualSn;
        } else if (whVwiRetained(history, info)) {
            info->firstSessionSn = info->lastSessionSn;
            whVwiRaise(&info->firstSessionSn);
            info->firstVirtualSn = info->lastVirtualSn;
            whVwiRaise(&info->firstVirtualSn);
        } else {
            if (info->sessionNode.node.inlineList != nullptr) {
                VRAKInlineList_removeNodeEA(info->sessionNode.node.inlineList, &info->sessionNode.node);
            }
            struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&history->virtualWriterInfoList, info);
            if (node != nullptr) VRAKSkiplist_deleteNode(&history->virtualWriterInfoList, node);
            VRAKFastBufferPool_returnBuffer(history->virtualWriterNodePool, info);
        }
        VRAKFastBufferPool_returnBuffer(history->virtualSampleIdentityPool, identity);
        identity = next;
    }
}

} // namespace

int32_t WriterHistoryMemoryPlugin_updateVirtualWriterInfoListOnAddSample(
    struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
    const struct WriterHistoryMemoryOriginalWriterInfo *originalWriterInfos, struct VRAKWorker *) ORX_NOEXCEPT
{
    int32_t j = 0;
    for (struct WriterHistoryMemoryVirtualSampleInfo *sample = WriterHistoryMemoryEntry_firstVirtualSampleInfo(entry);
         sample != nullptr; sample = WriterHistoryMemoryVirtualSampleInfo_next(sample), ++j) {
        for (const struct WriterHistoryMemorySessionSampleInfo *link =
                 WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
             link != nullptr; link = WriterHistoryMemoryEntry_nextSessionSampleInfo(entry, link)) {
            if (link->sessionSample == nullptr) continue;
            if (whVwiRecord(history, &history->virtualGuid, WriterHistoryMemoryVirtualSampleInfo_sn(sample),
                            link->sessionSample, &sample->identities) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
            if (originalWriterInfos != nullptr &&
                whVwiRecord(history, &originalWriterInfos[j].guid, &originalWriterInfos[j].sn, link->sessionSample,
                            &sample->identities) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
        }
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_updateVirtualWriterInfoListOnRemoveSample(
    struct WriterHistoryMemory *history, struct WriterHistoryMemoryVirtualSampleInfo *sample) ORX_NOEXCEPT
{
    whVwiRelease(history, sample->identities);
    sample->identities = nullptr;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
