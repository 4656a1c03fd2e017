/* The destination walk of one write: which writer-locator records of the
 * writer a sample goes to. All records of the writer; the unicast records
 * of one directed reader and then the writer's multicast records; the
 * multicast records alone; or the multicast records followed by the
 * unicast records of the readers the presentation layer listed after
 * filtering.
 *
 * A writer's locator records sort by (object id, isMulticast, locatorWR)
 * with the empty reference first, so its unicast records come first and
 * (object id, 1, empty) finds its first multicast record. */
#include "commend/srw/SrWriterService_impl.h"

#include <string.h>

using namespace zeph::commend::detail;

namespace {

// Only a directed walk of the writer with this object id fills readerGuid and
// readerSecurityHandles; for every other writer they stay zero and null.
constexpr uint32_t kDirectedWithReaderGuidOid = 0xFF0202C3u;

/* Positions the cursor on the writer's first record of the kind; false when
 * the writer has none. */
bool srwWalkFirstOfKind(COMMENDSrWriterServiceLocatorIterator *it, int32_t multicast) noexcept
{
    // The key is zeroed as a whole, so no field or padding byte is left undefined. The empty
    // reference sorts first, so the key stands at or before every record of that kind: with 0 the
    // walk starts at the writer's lowest record, with 1 it skips the unicast ones.
    COMMENDWriterServiceLocatorKey lowest;
    memset(&lowest, 0, sizeof lowest);
    lowest.writerOid = it->writerOid;
    lowest.isMulticast = multicast;
    COMMENDSrWriterService_clearWeakReference(&lowest.locatorWR);
    return firstOfWriter(it->locatorCursor, &lowest);
}

/* Copies the unicast locator references of the reader under the reader
 * cursor, or lists it as owing acknowledgements when it has none; a reader
 * reached by multicast contributes nothing. */
void srwWalkTakeReader(COMMENDSrWriterServiceLocatorIterator *it, COMMENDSrWriterServiceRemoteReaderRW *reader,
                       VRAKWorker *worker) noexcept
{
    // Both are reset before any return, so a reader that contributes nothing leaves size 0 and the
    // references of the previous reader can't be yielded again.
    it->size = 0;
    it->position = 0;
    if (COMMENDSrWriterService_isValidWeakReference(&reader->multicastLocatorWR)) return;
    uint32_t count = reader->unicastLocatorCount;
    // Bounds the copy into locatorRefs below, whatever count the record holds.
    if (count > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX) count = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
    if (count == 0) {
        // A reader with neither multicast nor unicast locators gets no record from this walk, yet
        // is still entered as pending. No locator is involved, hence the null locatorRW and the
        // zero heartbeat flags.
        COMMENDWriterService_addRRToUnicastPendingAckList(
            nullptr, nullptr, reader,
            COMMENDSrWriterServicePendingAck_in({.writerRO = it->writerRO,
                                                 .writerRW = it->writerRW,
                                                 .locatorRW = nullptr,
                                                 .previousHighestSnAnnounced = nullptr,
                                                 .heartbeatPending = 0,
                                                 .virtualHeartbeatPending = 0}),
            worker);
        return;
    }
    memcpy(it->locatorRefs, reader->unicastLocatorWR, count * sizeof(VRAKWeakReference));
    it->size = count;
}

// The cast requires that every node in the reader lists is the head of a VRAKInlineListWRNode.
// False means the node holds an empty reference; *out is set even then.
bool srwWalkNodeReference(const VRAKInlineListNode *node, const VRAKWeakReference **out) noexcept
{
    const VRAKInlineListWRNode *wrNode = (const VRAKInlineListWRNode *)node;
    *out = &wrNode->weakReference;
    return COMMENDSrWriterService_isValidWeakReference(&wrNode->weakReference);
}

/* Yields the locator reference at position. */
int32_t srwWalkYieldReference(COMMENDSrWriterServiceLocatorIterator *it) noexcept
{
    // The caller must have checked position < size. On failure position is not advanced and 0 is
    // returned, which ends the call as an error, not as the end of the walk.
    if (!VRAKCursor_gotoWeakReference(it->locatorCursor, nullptr, &it->locatorRefs[it->position])) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, "COMMENDSrWriterServiceLocatorIterator_next",
                VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, COMMEND_SR_WRITER_SERVICE_TABLE_NAME_WRITER);
        return 0;
    }
    ++it->position;
    return 1;
}

/* The next listed reader with unicast locators after currentNode; false
 * when the lists are used up; *failed when a reader cannot be read. */
bool srwWalkNextListedReader(COMMENDSrWriterServiceLocatorIterator *it, bool *failed, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterServiceLocatorIterator_next";
    const char *const table = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER;
    *failed = false;
    VRAKInlineListNode *node = it->currentNode;
    for (;;) {
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
        // Moves from list A to list B once. Clearing currentInListA keeps the end of B from
        // leading back to its start, and an empty B gives null, which ends the search.
        if (next == nullptr && it->currentInListA && it->readerListB != nullptr) {
            it->currentInListA = 0;
            next = VRAKInlineList_getFirst(it->readerListB);
        }
        node = next;
        if (node == nullptr) return false;
        const VRAKWeakReference *wr = nullptr;
        if (!srwWalkNodeReference(node, &wr) || !VRAKCursor_gotoWeakReference(it->remoteReaderCursor, nullptr, wr)) {
            continue; /* empty or stale: skipped */
        }
        if (VRAKCursor_getKeyFnc(it->remoteReaderCursor) == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, table);
            *failed = true;
            return false;
        }
        if (VRAKCursor_getReadOnlyAreaFnc(it->remoteReaderCursor) == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s, table);
            *failed = true;
            return false;
        }
        // Opened for writing because srwWalkTakeReader may hand the record to the pending
        // acknowledgement list. Each successful open is paired with the finish below before the
        // cursor moves to another reader.
        COMMENDSrWriterServiceRemoteReaderRW *reader =
            (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(it->remoteReaderCursor, nullptr);
        if (reader == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, table);
            *failed = true;
            return false;
        }
        srwWalkTakeReader(it, reader, worker);
        VRAKCursor_finishReadWriteArea(it->remoteReaderCursor);
        // Readers without unicast references to yield are passed over here. currentNode moves only
        // when a reader is taken, so the next search resumes right after the reader whose
        // references were last yielded.
        if (it->size > 0) {
            it->currentNode = node;
            return true;
        }
    }
}

} // namespace

// Prepares the walk; COMMENDSrWriterServiceLocatorIterator_next then yields the records. Returns 0
// only when a reader record can't be opened; a walk with nothing to yield is a success with
// endReached set now or by the first next call. directedGuid is read only in directed mode and
// must not be null there. The iterator keeps the cursors, lists and writer areas by pointer, so
// they must outlive the walk.
int32_t COMMENDSrWriterServiceLocatorIterator_initialize(COMMENDSrWriterServiceLocatorIterator *it, int32_t mode,
                                                         const MIGRtpsGuid *directedGuid, VRAKCursor *locatorCursor,
                                                         VRAKCursor *remoteReaderCursor,
                                                         const COMMENDSrWriterServiceWriterRO *writerRO,
                                                         COMMENDSrWriterServiceWriterRW *writerRW, uint32_t writerOid,
                                                         const VRAKInlineList *readerListA,
                                                         const VRAKInlineList *readerListB, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterServiceLocatorIterator_initialize";
    /* Every field but locatorRefs, which is read only below size. */
    it->mode = mode;
    it->locatorCursor = locatorCursor;
    it->remoteReaderCursor = remoteReaderCursor;
    it->endReached = 0;
    it->size = 0;
    it->position = 0;
    it->writerOid = writerOid;
    it->writerRO = writerRO;
    it->writerRW = writerRW;
    it->readerListA = nullptr;
    it->readerListB = nullptr;
    it->currentNode = nullptr;
    it->currentInListA = 0;
    it->multicastPhaseDone = 0;
    it->readerGuid = MIGRtpsGuid{};
    it->readerSecurityHandles = nullptr;
    if (mode == COMMEND_SRW_WALK_DIRECTED) {
        COMMENDSrWriterServiceRemoteReaderKey key;
        memset(&key, 0, sizeof key);
        key.writerOid = writerOid;
        key.readerGuid = *directedGuid;
        if (VRAKCursor_gotoKeyEqual(remoteReaderCursor, nullptr, &key)) {
            COMMENDSrWriterServiceRemoteReaderRW *reader =
                VRAKCursor_getReadOnlyAreaFnc(remoteReaderCursor) == nullptr
                    ? nullptr
                    : (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(remoteReaderCursor,
                                                                                             nullptr);
            if (reader == nullptr) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                        COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
                return 0;
            }
            // Done before the multicast test, so the values are also set for a reader reached by
            // multicast. The GUID is copied, while the handles remain a pointer into the reader's
            // record.
            if (writerOid == kDirectedWithReaderGuidOid) {
                it->readerGuid = *directedGuid;
                it->readerSecurityHandles = &reader->securityHandles;
            }
            const bool multicast = COMMENDSrWriterService_isValidWeakReference(&reader->multicastLocatorWR);
            if (!multicast) srwWalkTakeReader(it, reader, worker);
            VRAKCursor_finishReadWriteArea(remoteReaderCursor);
            // The mode stays directed even if the reader had no unicast locators: size is then 0
            // and the first next call goes straight to the multicast records.
            if (!multicast) return 1;
        }
        // Reached when the reader is unknown or is served by multicast; in both cases the
        // multicast records alone are walked.
        it->mode = COMMEND_SRW_WALK_MULTICAST;
    }
    // Tests it->mode, not the parameter, since a directed walk may just have become a multicast
    // one.
    if (it->mode == COMMEND_SRW_WALK_ALL || it->mode == COMMEND_SRW_WALK_MULTICAST) {
        if (!srwWalkFirstOfKind(it, it->mode == COMMEND_SRW_WALK_MULTICAST ? 1 : 0)) it->endReached = 1;
        return 1;
    }
    /* Filtered reader lists. */
    it->readerListA = readerListA;
    it->readerListB = readerListB;
    if (!srwWalkFirstOfKind(it, 1)) it->multicastPhaseDone = 1;
    it->currentInListA = 1;
    it->currentNode = readerListA != nullptr ? VRAKInlineList_getFirst(readerListA) : nullptr;
    if (it->currentNode == nullptr) {
        it->currentInListA = 0;
        it->currentNode = readerListB != nullptr ? VRAKInlineList_getFirst(readerListB) : nullptr;
    }
    // No reader is listed, so only multicast records can remain; without those either, the walk is
    // over before it starts.
    if (it->currentNode == nullptr) {
        if (it->multicastPhaseDone) it->endReached = 1;
        return 1;
    }
    const VRAKWeakReference *wr = nullptr;
    // The first reader is loaded here because srwWalkNextListedReader starts after currentNode. If
    // its reference is empty or stale, size stays 0 and the first search moves past it.
    if (srwWalkNodeReference(it->currentNode, &wr) && VRAKCursor_gotoWeakReference(remoteReaderCursor, nullptr, wr)) {
        COMMENDSrWriterServiceRemoteReaderRW *reader =
            VRAKCursor_getKeyFnc(remoteReaderCursor) == nullptr
                ? nullptr
                : (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(remoteReaderCursor, nullptr);
        if (reader == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                    COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
            return 0;
        }
        srwWalkTakeReader(it, reader, worker);
        VRAKCursor_finishReadWriteArea(remoteReaderCursor);
    }
    return 1;
}

// On 1 with *endReached 0, the locator cursor stands on the next record. On 1 with *endReached 1,
// there is none, and later calls repeat that answer. On 0 a lookup failed and *endReached is still
// 0, so the return value must be checked first.
int32_t COMMENDSrWriterServiceLocatorIterator_next(COMMENDSrWriterServiceLocatorIterator *it, int32_t *endReached,
                                                   VRAKWorker *worker) noexcept
{
    *endReached = 0;
    if (it->endReached) {
        *endReached = 1;
        return 1;
    }
    switch (it->mode) {
    case COMMEND_SRW_WALK_DIRECTED:
        if (it->position < it->size) return srwWalkYieldReference(it);
        /* Then the writer's multicast records. */
        it->mode = COMMEND_SRW_WALK_MULTICAST;
        if (srwWalkFirstOfKind(it, 1)) {
            // Marks the record under the cursor as yielded, so the next call, now in multicast
            // mode, advances first instead of yielding it twice.
            it->position = 1;
            return 1;
        }
        it->endReached = 1;
        break;
    case COMMEND_SRW_WALK_ALL:
    case COMMEND_SRW_WALK_MULTICAST:
        // Position 0 means the cursor already stands on the first record, so no step is taken.
        // With two records, calls one and two yield them, and call three steps off the table or
        // onto another writer's record and ends the walk.
        if (it->position != 0 && !VRAKCursor_gotoNextFnc(it->locatorCursor)) {
            it->endReached = 1;
            break;
        }
        if (!isOfWriter(it->locatorCursor, it->writerOid)) {
            it->endReached = 1;
            break;
        }
        ++it->position;
        return 1;
    default: /* filtered reader lists */
        if (!it->multicastPhaseDone) {
            // In this phase position counts the multicast records yielded; the references of the
            // first reader, loaded at initialization, wait in locatorRefs.
            if (it->position == 0 ||
                (VRAKCursor_gotoNextFnc(it->locatorCursor) && isOfWriter(it->locatorCursor, it->writerOid))) {
                ++it->position;
                return 1;
            }
            it->multicastPhaseDone = 1;
            // From here position indexes locatorRefs. Without the reset, a writer with two
            // multicast records would skip the first two unicast references of the first reader.
            it->position = 0;
        }
        if (it->currentNode == nullptr) {
            it->endReached = 1;
            break;
        }
        // The current reader is used up: with size 2, the calls at positions 0 and 1 yield, and
        // the one at 2 looks for another reader. A successful search leaves position 0 and size
        // above 0, as the yield below requires.
        if (it->position >= it->size) {
            bool failed = false;
            if (!srwWalkNextListedReader(it, &failed, worker)) {
                if (failed) return 0;
                it->endReached = 1;
                break;
            }
        }
        return srwWalkYieldReference(it);
    }
    *endReached = it->endReached;
    return 1;
}
