/* Remote readers of anonymous writers: each is a set of sender
 * destinations, one per locator of the reader a local transport reaches.
 *
 * Every destination a reader holds is also a member of its writer's
 * destination group, so plain writes and broadcasts reach all readers; the
 * reader's own destinations are the nodes of a skiplist (ordered by the
 * destination's weak reference) in its record, so that a directed sample
 * goes to that reader alone.
 *
 * Counting. A node's referenceCount is the number of references the reader
 * holds on its destination; each is one reference of the destination and
 * one of its group membership in the sender. A locator listed twice, or a
 * destination shared with another reader, is therefore counted correctly:
 * the sender removes the destination (or its membership) only with the last
 * reference. Between assertions every node has renewedCount 0; a full-list
 * assertion counts the references it adds in renewedCount and then drops
 * the difference, so that referenceCount ends equal to the number of times
 * the locator is in the new list.
 *
 * Locks: the writer table's area, the remote-reader table's area (the same
 * service area), then the writer's record area, then the sender's.
 */
#include <string.h>

#include "commend/anonw/AnonWriterService_impl.h"
#include "netio/configurator/Configurator.h"
#include "netio/common/LocatorInlineList.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::commend::detail;

namespace {

int compareDestinationNodes(const void *nodeUserData, const void *key)
{
    return VRAKWeakReference_compare(static_cast<const VRAKWeakReference *>(nodeUserData),
                                     static_cast<const VRAKWeakReference *>(key));
}

bool isAnnouncementLikeWriter(uint32_t objectId)
{
    return objectId == COMMEND_ANON_WRITER_OBJECT_ID_PARTICIPANT_ANNOUNCER ||
           objectId == COMMEND_ANON_WRITER_OBJECT_ID_PARTICIPANT_ANNOUNCER_SECURE ||
           objectId == COMMEND_ANON_WRITER_OBJECT_ID_STATELESS_MESSAGE;
}

COMMENDAnonWriterServiceDestinationWR *destinationOf(const VRAKSkiplistNode *node)
{
    return static_cast<COMMENDAnonWriterServiceDestinationWR *>(VRAKSkiplistNode_getUserData(node));
}

bool hasDestination(const COMMENDAnonWriterServiceDestinationWR *d) { return d->destination.manager != nullptr; }

/* Drops n references of the node's destination. */
void dropReferences(COMMENDAnonWriterService *service, COMMENDAnonWriterRW *writerRW,
                    COMMENDAnonWriterServiceDestinationWR *d, int32_t n, VRAKWorker *worker)
{
    for (int32_t i = 0; i < n; ++i) {
        removeDestination(service->parent.facade, writerRW->destinationGroup, &d->destination, worker);
        --d->referenceCount;
    }
}

/* The full locator set: add every enabled locator, then trim every node to
 * the references just renewed. false only when a node cannot be removed. */
bool assertFullList(const struct COMMENDAnonWriterServiceOpenedWriter *opened, VRAKSkiplist *skiplist,
                    const VRAKInlineList *locators, const MIGRtpsGuid *guid, const char *method, VRAKWorker *worker)
{
    int32_t firstUnreachable = 1;
    int32_t listed = 0;
    for (const VRAKInlineListNode *n = locators != nullptr ? VRAKInlineList_getFirst(locators) : nullptr; n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const auto *locator = &reinterpret_cast<const ORXNetioLocatorInlineNode *>(n)->locator;
        ++listed;
        if (locator->disabled) {
            continue;
        }
        ORXNetioLocatorInfo info;
        locatorInfo(&info, locator, opened->writerRO, opened->writerRW);
        int32_t status = 0;
        COMMENDAnonWriterServiceDestinationWR *d = COMMENDAnonWriterService_addDestination(
            opened->service, &status, &firstUnreachable, &info, opened->writerRW, skiplist, guid, worker);
        if (d != nullptr) {
            ++d->renewedCount;
        } else if (status != 2) {
            ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                            "anon writer destination");
        }
    }
    VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(skiplist);
    while (node != nullptr) {
        COMMENDAnonWriterServiceDestinationWR *d = destinationOf(node);
        if (!hasDestination(d)) {
            ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "destination wr");
            node = VRAKSkiplistNode_getNext(node);
            continue;
        }
        dropReferences(opened->service, opened->writerRW, d, d->referenceCount - d->renewedCount, worker);
        d->renewedCount = 0;
        if (d->referenceCount > 0) {
            node = VRAKSkiplistNode_getNext(node);
            continue;
        }
        VRAKSkiplistNode *before =
            COMMENDAnonWriterService_removeDestinationNode(skiplist, d, opened->service->destinationPool, worker);
        if (before == nullptr) {
            ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                            "anon writer destination node");
            return false;
        }
        node = VRAKSkiplistNode_getNext(before);
    }
    if (listed > 0 && VRAKSkiplist_getNodeCount(skiplist) == 0) {
        ANONW_LOG(ORX_LOG_BIT_WARNING, worker, method, COMMEND_LOG_ANONW_NO_ADDRESSABLE_LOCATORS_sxxxx, "remote reader",
                  guid->hostId, guid->appId, guid->instanceId, guid->objectId);
    }
    return true;
}

/* A list of changes: disabled = 1 removes one reference, 0 adds one. */
void assertChanges(const struct COMMENDAnonWriterServiceOpenedWriter *opened, VRAKSkiplist *skiplist,
                   const VRAKInlineList *locators, const MIGRtpsGuid *guid, const char *method, VRAKWorker *worker)
{
    int32_t firstUnreachable = 1;
    for (const VRAKInlineListNode *n = locators != nullptr ? VRAKInlineList_getFirst(locators) : nullptr; n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const auto *locator = &reinterpret_cast<const ORXNetioLocatorInlineNode *>(n)->locator;
        ORXNetioLocatorInfo info;
        locatorInfo(&info, locator, opened->writerRO, opened->writerRW);
        if (!locator->disabled) {
            int32_t status = 0;
            if (COMMENDAnonWriterService_addDestination(opened->service, &status, &firstUnreachable, &info,
                                                        opened->writerRW, skiplist, guid, worker) == nullptr &&
                status != 2) {
                ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                "anon writer destination");
            }
            continue;
        }
        VRAKWeakReference destination = VRAK_WEAK_REFERENCE_INITIALIZER;
        if (!ORXNetioSender_getWRFromLocatorInfo(sender(opened->service->parent.facade), &destination, &info, worker)) {
            continue; // never added (unreachable): nothing to remove
        }
        if (destination.manager == nullptr) {
            ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                            "destination WR is invalid");
            continue;
        }
        VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(skiplist, &destination);
        if (node == nullptr) {
            ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                            "skiplist node already removed");
            continue;
        }
        COMMENDAnonWriterServiceDestinationWR *d = destinationOf(node);
        dropReferences(opened->service, opened->writerRW, d, 1, worker);
        if (d->referenceCount <= 0 && COMMENDAnonWriterService_removeDestinationNode(
                                          skiplist, d, opened->service->destinationPool, worker) == nullptr) {
            ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                            "anon writer destination node");
        }
    }
}

} // namespace

namespace zeph::commend::detail {

void releaseRemoteReader(COMMENDAnonWriterService *service, COMMENDAnonWriterRW *writerRW, VRAKSkiplist *skiplist,
                         const char *method, VRAKWorker *worker)
{
    if (skiplist->magic != VRAK_SKIPLIST_MAGIC) {
        return; // a record whose skiplist was never made
    }
    VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(skiplist);
    while (node != nullptr) {
        COMMENDAnonWriterServiceDestinationWR *d = destinationOf(node);
        node = VRAKSkiplistNode_getNext(node);
        if (!hasDestination(d)) {
            ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "destination wr");
        } else {
            dropReferences(service, writerRW, d, d->referenceCount, worker);
        }
        VRAKFastBufferPool_returnBuffer(service->destinationPool, d);
    }
    /* Frees the skiplist's own nodes through its allocator. */
    VRAKSkiplist_finalize(skiplist);
}

bool removeRemoteReaderRecord(COMMENDAnonWriterService *service, COMMENDAnonWriterRW *writerRW, VRAKCursor *readers,
                              const char *method, VRAKWorker *worker)
{
    auto *skiplist = static_cast<VRAKSkiplist *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
    if (skiplist == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                  COMMEND_ANON_REMOTE_READER_TABLE_NAME);
        return false;
    }
    releaseRemoteReader(service, writerRW, skiplist, method, worker);
    VRAKCursor_finishReadWriteArea(readers);
    if (!VRAKCursor_removeRecord(readers, nullptr, nullptr)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                  COMMEND_ANON_REMOTE_READER_TABLE_NAME);
        return false;
    }
    return true;
}

} // namespace zeph::commend::detail

extern "C" {

struct COMMENDAnonWriterServiceDestinationWR *
COMMENDAnonWriterService_addDestination(struct COMMENDAnonWriterService *service, int32_t *statusOut,
                                        int32_t *firstUnreachable, const struct ORXNetioLocatorInfo *locatorInfo,
                                        struct COMMENDAnonWriterRW *writerRW, struct VRAKSkiplist *skiplist,
                                        const struct MIGRtpsGuid *remoteReaderGuid, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_addDestination";
    if (statusOut != nullptr) {
        *statusOut = 0;
    }
    auto *node = service->destinationPool != nullptr ? static_cast<COMMENDAnonWriterServiceDestinationWR *>(
                                                           VRAKFastBufferPool_getBuffer(service->destinationPool))
                                                     : nullptr;
    if (node == nullptr) {
        ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                        "COMMENDAnonWriterServiceDestinationWR");
        return nullptr;
    }
    node->referenceCount = 1;
    node->renewedCount = 0;
    node->destination = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (ORXNetioSender_addDestination(sender(service->parent.facade), nullptr, nullptr, nullptr, 0, &node->destination,
                                      writerRW->destinationGroup, locatorInfo, 1, worker)) {
        int32_t existed = 0;
        VRAKSkiplistNode *listed = VRAKSkiplist_assertNodeEA(skiplist, &existed, node, 0, 0);
        if (listed == nullptr) {
            ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "skiplist node");
            /* Give back the references just taken: nothing of this call stays. */
            removeDestination(service->parent.facade, writerRW->destinationGroup, &node->destination, worker);
            VRAKFastBufferPool_returnBuffer(service->destinationPool, node);
            return nullptr;
        }
        if (existed) {
            VRAKFastBufferPool_returnBuffer(service->destinationPool, node);
            node = destinationOf(listed);
            ++node->referenceCount;
        }
        return node;
    }
    if (!ORXNetioConfigurator_isShmemTransport(configurator(service->parent.facade), locatorInfo->locator.kind)) {
        if (ORXLog_isOn(COMMENDLog_g_instrumentationMask, COMMENDLog_g_submoduleMask, ORX_LOG_BIT_LOCAL, ANONW_SUB,
                        worker)) {
            if (firstUnreachable != nullptr && *firstUnreachable) {
                ANONW_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, COMMEND_LOG_ANONW_NON_ADDRESSABLE_LOCATOR_sxxxx,
                          "remote reader", remoteReaderGuid->hostId, remoteReaderGuid->appId,
                          remoteReaderGuid->instanceId, remoteReaderGuid->objectId);
            }
            ORXNetioLocatorInfo_print(locatorInfo, "can't reach", 1);
        }
        if (firstUnreachable != nullptr) {
            *firstUnreachable = 0;
        }
    }
    VRAKFastBufferPool_returnBuffer(service->destinationPool, node);
    if (statusOut != nullptr) {
        *statusOut = 2;
    }
    return nullptr;
}

struct VRAKSkiplistNode *COMMENDAnonWriterService_removeDestinationNode(
    struct VRAKSkiplist *skiplist, struct COMMENDAnonWriterServiceDestinationWR *node,
    struct VRAKFastBufferPool *destinationPool, struct VRAKWorker *worker) noexcept
{
    VRAKSkiplistNode *removed = VRAKSkiplist_removeNodeEA(skiplist, node);
    if (removed == nullptr) {
        ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, "COMMENDAnonWriterService_removeDestinationNode",
                        ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "anon writer destination node, not in list");
        return nullptr;
    }
    /* The removed node keeps its level-0 predecessor: the head when it was
     * the first, so the caller's walk goes on from its successor. */
    VRAKSkiplistNode *before = removed->backward;
    VRAKSkiplist_deleteNode(skiplist, removed);
    VRAKFastBufferPool_returnBuffer(destinationPool, node);
    return before;
}

int32_t COMMENDAnonWriterService_assertRemoteReader(struct COMMENDWriterService *serviceIn,
                                                    struct VRAKWeakReference *remoteReaderWROut, int32_t *existedOut,
                                                    const struct VRAKWeakReference *writerWR, void *,
                                                    const struct MIGRtpsGuid *remoteReaderGuid, void *, void *, void *,
                                                    const void *remoteReaderProperty,
                                                    struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_assertRemoteReader";
    auto *service = reinterpret_cast<COMMENDAnonWriterService *>(serviceIn);
    const auto *locators = static_cast<const COMMENDAnonWriterServiceRemoteReaderLocators *>(remoteReaderProperty);
    if (remoteReaderGuid == nullptr || locators == nullptr || writerWR == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKCursor *writers = nullptr;
    VRAKCursor *readers = nullptr;
    int32_t ok = 0;
    const COMMENDAnonWriterRO *ro = nullptr;
    COMMENDAnonWriterRW *rw = nullptr;
    const uint32_t *writerKey = nullptr;
    COMMENDAnonWriterRemoteReaderKey key;
    VRAKSkiplist *skiplist = nullptr;
    VRAKWeakReference readerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    int32_t existed = 0;

    writers = startCursor(service->writerCursors, COMMEND_ANON_WRITER_TABLE_NAME, true, METHOD_NAME, worker);
    if (writers == nullptr) {
        return 0;
    }
    if (!VRAKCursor_gotoWeakReference(writers, nullptr, writerWR)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                  COMMEND_ANON_WRITER_TABLE_NAME);
        goto done;
    }
    readers =
        startCursor(service->remoteReaderCursors, COMMEND_ANON_REMOTE_READER_TABLE_NAME, true, METHOD_NAME, worker);
    if (readers == nullptr) {
        goto done;
    }
    writerKey = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(writers));
    ro = static_cast<const COMMENDAnonWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
    rw = writerKey != nullptr && ro != nullptr
             ? static_cast<COMMENDAnonWriterRW *>(VRAKCursor_modifyReadWriteArea(writers, nullptr))
             : nullptr;
    if (rw == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                  COMMEND_ANON_WRITER_TABLE_NAME);
        goto done;
    }
    if (rw->sampleListener == nullptr) {
        goto done;
    }
    key.writerObjectId = *writerKey;
    key.remoteReaderGuid = *remoteReaderGuid;
    skiplist = static_cast<VRAKSkiplist *>(VRAKCursor_assertAndModifyReadWriteArea(
        readers, nullptr, &existed, &readerWR, &key, nullptr, VRAKCursor_getRecordEAFnc(writers)));
    if (skiplist == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s,
                  COMMEND_ANON_REMOTE_READER_TABLE_NAME);
        goto done;
    }
    if (isAnnouncementLikeWriter(key.writerObjectId)) {
        rw->lastRemoteReader = readerWR;
    }
    if (remoteReaderWROut != nullptr) {
        *remoteReaderWROut = readerWR;
    }
    if (existedOut != nullptr) {
        *existedOut = existed;
    }
    if (!existed && !VRAKSkiplist_init(skiplist, &rw->skiplistDescription, compareDestinationNodes, nullptr, 0, 0)) {
        ANONW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "skip list");
        goto done;
    }
    if (locators->changesOnly) {
        assertChanges(COMMENDAnonWriterServiceOpenedWriter_in({.service = service, .writerRO = ro, .writerRW = rw}),
                      skiplist, locators->locators, remoteReaderGuid, METHOD_NAME, worker);
    } else if (!assertFullList(
                   COMMENDAnonWriterServiceOpenedWriter_in({.service = service, .writerRO = ro, .writerRW = rw}),
                   skiplist, locators->locators, remoteReaderGuid, METHOD_NAME, worker)) {
        goto done;
    }
    if (fragmentationEnabled(ro)) {
        int32_t gather = 0;
        if (!ORXNetioSender_queryLeastCommonCapability(sender(service->parent.facade), &rw->groupMessageSizeMax,
                                                       &gather, rw->destinationGroup, nullptr, 0, worker)) {
            ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "determine max message size");
            goto done;
        }
    }
    ok = 1;
done:
    if (readers != nullptr) {
        VRAKCursor_finish(readers);
    }
    VRAKCursor_finish(writers);
    return ok;
}

int32_t COMMENDAnonWriterService_removeRemoteReader(struct COMMENDWriterService *serviceIn, uint32_t writerObjectId,
                                                    const struct MIGRtpsGuid *remoteReaderGuid,
                                                    struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "COMMENDAnonWriterService_removeRemoteReader";
    auto *service = reinterpret_cast<COMMENDAnonWriterService *>(serviceIn);
    VRAKCursor *writers = nullptr;
    VRAKCursor *readers = nullptr;
    COMMENDAnonWriterRW *rw = nullptr;
    int32_t ok = 0;
    COMMENDAnonWriterRemoteReaderKey key;
    memset(&key, 0, sizeof(key));
    key.writerObjectId = writerObjectId;
    if (remoteReaderGuid != nullptr) {
        key.remoteReaderGuid = *remoteReaderGuid;
    }

    writers = startCursor(service->writerCursors, COMMEND_ANON_WRITER_TABLE_NAME, false, METHOD_NAME, worker);
    if (writers == nullptr) {
        return 0;
    }
    if (!VRAKCursor_gotoKeyEqual(writers, nullptr, &writerObjectId)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                  COMMEND_ANON_WRITER_TABLE_NAME);
        goto done;
    }
    if (VRAKCursor_getReadOnlyAreaFnc(writers) == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                  COMMEND_ANON_WRITER_TABLE_NAME);
        goto done;
    }
    readers =
        startCursor(service->remoteReaderCursors, COMMEND_ANON_REMOTE_READER_TABLE_NAME, true, METHOD_NAME, worker);
    if (readers == nullptr) {
        goto done;
    }
    if (!VRAKCursor_gotoKeyEqual(readers, nullptr, &key)) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                  COMMEND_ANON_REMOTE_READER_TABLE_NAME);
        goto done;
    }
    rw = static_cast<COMMENDAnonWriterRW *>(VRAKCursor_modifyReadWriteArea(writers, nullptr));
    if (rw == nullptr) {
        ANONW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                  COMMEND_ANON_WRITER_TABLE_NAME);
        goto done;
    }
    rw->lastRemoteReader = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (!removeRemoteReaderRecord(service, rw, readers, METHOD_NAME, worker)) {
        goto done;
    }
    ok = 1;
done:
    if (readers != nullptr) {
        VRAKCursor_finish(readers);
    }
    VRAKCursor_finish(writers);
    return ok;
}

} // extern "C"
