/* Remote-reader destinations of the reliable writer and their shared
 * records: candidate locators, stats-locator records (one per writer and
 * destination, counting the reader destinations that share it),
 * writer-locator records (one per writer, destination and unicast or
 * multicast: refcount counts up for unicast, down for multicast), the
 * writer's group of a multicast destination, designated encapsulations,
 * the replacement of a known reader's destinations and the reset of a
 * destination's announcement state.
 *
 * Everything runs inside assertRemoteReader and removeRemoteReader, on the
 * presentation layer's thread, under the cursors those operations locked in
 * the one table order; records are inserted and changed in the writer's
 * exclusive area. A sender destination holds one sender reference per
 * reader destination that uses it; every operation that adds a record or
 * a reference and then fails takes it back before it returns.
 */
#include "commend/srw/SrWriterService_impl.h"

#include <stdio.h>
#include <string.h>

#include "event/jobDispatcher/JobDispatcher.h"
#include "netio/configurator/Configurator.h"
#include "netio/sender/Sender.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "commend/common/EncapsulationInfo.h"

using namespace zeph::commend::detail;

namespace {

const char *const kLocatorTable = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_LOCATOR;
const char *const kStatsTable = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_STATS_LOCATOR;

// Two references count as the same only when slot, generation and manager all agree, so a slot
// that is used again under another generation does not match an old reference to it. keepOnFailure
// relies on this to tell which old destinations already stand among the new entries.
bool srwDestSameReference(const VRAKWeakReference &a, const VRAKWeakReference &b)
{
    return a.slot == b.slot && a.generation == b.generation && a.manager == b.manager;
}

VRAKWeakReference srwDestEmpty() { return VRAKWeakReference COMMEND_SRW_WEAK_REFERENCE_EMPTY; }

// Builds the key under which a writer-locator record is stored. The same destination used for
// unicast and for multicast gives two keys, since isMulticast is part of the key, and so two
// records with separate counts. The memset comes first so that any padding has a fixed value
// before the fields are set.
COMMENDWriterServiceLocatorKey srwLocatorKey(uint32_t writerOid, const VRAKWeakReference &destination,
                                             int32_t multicast)
{
    COMMENDWriterServiceLocatorKey key;
    memset(&key, 0, sizeof key);
    key.writerOid = writerOid;
    key.locatorWR = destination;
    key.isMulticast = multicast;
    return key;
}

// Leaves no bit set while the bitmap spans its full length from base: with a base of 100 it covers
// the numbers from 100 on, none of them marked.
void srwDestClearBitmap(MIGRtpsBitmap *bitmap, const VRAKSequenceNumber &base)
{
    memset(bitmap, 0, sizeof *bitmap);
    bitmap->base = base;
    bitmap->bitCount = MIG_RTPS_BITMAP_BITS_MAX;
}

// Asks for the writer-locator record, not for the destination: multicastLocatorWR and
// multicastDestinationWR are separate references. The answer decides how unicast records are
// counted and whether the reader needs them, so it depends on the moment of the call while a
// reader's destinations are being replaced.
bool srwDestHasMulticastLocator(const COMMENDSrWriterServiceRemoteReaderRW *r)
{
    return COMMENDSrWriterService_isValidWeakReference(&r->multicastLocatorWR);
}

/* The destination's largest message, or false. */
bool srwDestMessageSize(COMMENDSrWriterService *s, uint32_t *out, const VRAKWeakReference *destination,
                        VRAKWorker *worker)
{
    // Of the two values the query returns only the size is used; gather just receives the other
    // one. On failure out is not written.
    int32_t size = 0, gather = 0;
    if (!ORXNetioSender_queryLeastCommonCapability(s->base.facade->sender, &size, &gather, nullptr, destination, 1,
                                                   worker)) {
        return false;
    }
    *out = (uint32_t)size;
    return true;
}

// A writer without a status listener, or a listener without the callback for this event, is passed
// over without an error. The callback's result is ignored, so a listener cannot make an assertion
// or a removal fail. Callers come here after VRAKCursor_finishReadWriteArea, so the record is not
// open for writing during the callback.
void srwDestNotifyLocatorPair(const COMMENDSrWriterServiceWriterRO *ro, const COMMENDSrWriterServiceWriterRW *rw,
                              uint32_t writerOid, const ORXNetioLocator *locator, bool created, VRAKWorker *worker)
{
    const COMMENDWriterStatusListener *l = rw->statusListener;
    if (l == nullptr) return;
    COMMENDWriterStatusListenerLocatorPairFnc f = created ? l->onNewWriterLocatorPair : l->onDeleteWriterLocatorPair;
    if (f != nullptr) (void)f(l, ro->localWriter.writerCookie, writerOid, locator, worker);
}

/* Inserts a writer-locator record filled by fill (a new one) or changes the
 * existing one by update; the shared part of the two assertions. */
template <typename Fill, typename Update>
int32_t srwAssertLocatorRecord(COMMENDSrWriterService *s, VRAKWeakReference *locatorWROut, uint32_t writerOid,
                               const COMMENDSrWriterServiceWriterRO *ro, COMMENDSrWriterServiceWriterRW *rw,
                               const VRAKWeakReference *destinationWR, int32_t multicast, VRAKCursor *cursor,
                               const char *method, VRAKWorker *worker, Fill fill, Update update)
{
    // The two functors hold what differs between unicast and multicast: fill sees a zeroed record
    // with the common fields set, update sees the record as the earlier readers left it. Both run
    // before the area is finished below, so they may write to the record but must not finish the
    // area themselves.
    const COMMENDWriterServiceLocatorKey key = srwLocatorKey(writerOid, *destinationWR, multicast);
    /* What a new record needs from the sender is had before anything is
     * inserted, so that a failure leaves no record behind. */
    const bool existing = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) != 0;
    uint32_t messageSize = 0;
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    // An existing record already has its message size, and the listener heard of it when it was
    // created, so neither value is fetched again. In that case messageSize stays 0 and locator
    // stays as initialized, and apart from finalize they are read only in the branches for a new
    // record.
    if (!existing) {
        if (!srwDestMessageSize(s, &messageSize, destinationWR, worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "determine max message size");
            return 0;
        }
        if (!ORXNetioSender_getLocatorFromWR(s->base.facade->sender, &locator, destinationWR, worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s,
                    multicast ? "getLocatorFromWR 3" : "getLocatorFromWR 4");
            ORXNetioLocator_finalize(&locator);
            return 0;
        }
    }
    int32_t existed = 0;
    VRAKWeakReference wr = srwDestEmpty();
    // Finds or inserts the record in one call and opens it for writing in the writer's exclusive
    // area. existed tells the two cases apart, and wr receives the reference that is handed back
    // to the caller on success.
    COMMENDWriterServiceLocatorRW *l = (COMMENDWriterServiceLocatorRW *)VRAKCursor_assertAndModifyReadWriteArea(
        cursor, nullptr, &existed, &wr, &key, nullptr, ro->writerExclusiveArea);
    if (l == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ASSERT_FAILURE_s, kLocatorTable);
        ORXNetioLocator_finalize(&locator);
        return 0;
    }
    if (!existed) {
        memset(l, 0, sizeof *l);
        // A new destination starts level with the writer: with lastSn at 40 its announced and sent
        // marks begin at 40. COMMENDSrWriterService_resetHighestSnAnnounced compares the announced
        // mark with lastSn, so a fresh record needs no gap until the writer has moved on.
        l->highestSnAnnounced = rw->lastSn;
        l->highestVirtualSnAnnounced = rw->lastVirtualSn;
        l->highestSnSent = rw->lastSn;
        // The pair {-1, 0xFFFFFFFF} stands for no known gap start.
        // COMMENDSrWriterService_resetHighestSnAnnounced tests for exactly this value before it
        // uses the field, so the two places have to change together.
        l->lazyGapStartSn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
        for (VRAKWeakReference &r : l->remoteReaderWR) r = srwDestEmpty();
        VRAKInlineList_init(&l->remoteReaderList);
        l->destinationMessageSizeMax = messageSize;
        // 0xFFFF marks a destination for which no encapsulation is chosen yet. srwDestDesignate
        // replaces it with the first usable choice and treats any other value as settled for the
        // readers that share the record.
        l->designatedEncapsulation = 0xFFFF;
        fill(l);
        if (ro->localWriter.tokenBucket != nullptr) {
            // With a token bucket the destination gets a job agent. Its parameters are a byte copy
            // of the service pointer and the record's weak reference, so the agent function
            // receives a reference to the record and not the address l.
            // COMMENDSrWriterServiceAgentParameters must stay plain data that fits into u.bytes.
            ORXEventJobDispatcherParameters parameters;
            memset(&parameters, 0, sizeof parameters);
            const COMMENDSrWriterServiceAgentParameters agent = {s, wr};
            memcpy(parameters.u.bytes, &agent, sizeof agent);
            l->asynchPubAgent = ORXEventJobDispatcher_assertAgent(
                s->base.facade->jobDispatcher, ro->localWriter.tokenBucket, ro->localWriter.publicationThread,
                COMMENDSrWriterService_agentFunction, &parameters, nullptr);
            if (l->asynchPubAgent == nullptr) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "assert job agent");
                VRAKCursor_finishReadWriteArea(cursor);
                int32_t removed = 0;
                (void)VRAKCursor_removeRecord(cursor, nullptr, &removed);
                ORXNetioLocator_finalize(&locator);
                return 0;
            }
        }
        // The record carries its own key and reference, so code that reaches it through the
        // writer's list and not through a cursor can still name it. Joining the list is the last
        // step, when the fields above and the agent are in place.
        l->recordKey = key;
        l->recordWR = wr;
        joinLocatorRecordList(rw, l);
    } else {
        update(l);
    }
    VRAKCursor_finishReadWriteArea(cursor);
    if (!existed) {
        // This counts records, not readers: three readers on one multicast destination raise it
        // once, here, and the release of the last of them lowers it once.
        if (multicast) ++rw->multicastLocatorCount;
        srwDestNotifyLocatorPair(ro, rw, writerOid, &locator, true, worker);
    }
    ORXNetioLocator_finalize(&locator);
    *locatorWROut = wr;
    return 1;
}

/* Lowers the record's reference (toward 0 from either side); removes it,
 * its agent and its reader nodes when none is left. */
int32_t srwReleaseLocatorRecord(const COMMENDSrWriterServiceRemoteReaderRW *reader,
                                const VRAKWeakReference *destinationWR, int32_t multicast, VRAKCursor *cursor,
                                const char *method, const struct COMMENDSrWriterServiceOpenedWriter *opened)
{
    // The multicast value has to be the one the reference was taken with. The other value names a
    // different record of the same destination, or none, and its count would be lowered instead.
    const COMMENDWriterServiceLocatorKey key = srwLocatorKey(opened->writerOid, *destinationWR, multicast);
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, kLocatorTable);
        return 0;
    }
    COMMENDWriterServiceLocatorRW *l = (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (l == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kLocatorTable);
        return 0;
    }
    // The sign of refcount tells the kind of record, so a release moves it toward 0 from its own
    // side: unicast goes 2, 1, 0 and multicast -2, -1, 0. virtualHeartbeatReaderCount has the same
    // sign and takes the same step for a reader that expects virtual heartbeats, so
    // expectsVirtualHeartbeat must not change between assertion and release.
    const int32_t toward = multicast ? 1 : -1;
    l->refcount += toward;
    if (reader->expectsVirtualHeartbeat) l->virtualHeartbeatReaderCount += toward;
    // unicastOnlyLocatorCount drops on the step from 1 to 0 of usagecount. With usagecount at 2,
    // the first such release takes it to 1 and leaves the writer's count as it is; the second
    // takes it to 0 and lowers the writer's count by one.
    if (!multicast && !srwDestHasMulticastLocator(reader)) {
        if (l->usagecount == 1) --opened->writerRW->unicastOnlyLocatorCount;
        --l->usagecount;
    }
    // The agent goes while the record still exists, because its parameters hold the record's weak
    // reference. A record made without a token bucket has no agent and skips this.
    if (l->refcount == 0 && l->asynchPubAgent != nullptr) {
        if (!ORXEventJobDispatcher_removeAgent(opened->service->base.facade->jobDispatcher, l->asynchPubAgent,
                                               opened->worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, ORX_LOG_ANY_FAILURE_s, "remove job agent");
            VRAKCursor_finishReadWriteArea(cursor);
            return 0;
        }
        l->asynchPubAgent = nullptr;
    }
    if (l->refcount != 0) {
        VRAKCursor_finishReadWriteArea(cursor);
        return 1;
    }
    if (multicast) --opened->writerRW->multicastLocatorCount;
    // The nodes were taken from weakReferencePool by
    // COMMENDSrWriterService_addRemoteReaderToUnicastLocator and go back there. The list yields
    // the address of the node member and the pool gets that same address, so node has to stay the
    // first member of VRAKInlineListWRNode.
    VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(&l->remoteReaderList)) != nullptr) {
        VRAKInlineList_removeNodeEA(&l->remoteReaderList, node);
        VRAKFastBufferPool_returnBuffer(opened->service->weakReferencePool, node);
    }
    (void)VRAKFastBufferPool_trimExcessAfterRemoval(opened->service->weakReferencePool);
    /* The writer's list of its locator records holds the records in the table. */
    const bool onRecordList = l->writerListNode.inlineList == &opened->writerRW->locatorRecordList;
    // The list node lies inside the record, so it has to leave the list before the record leaves
    // the table. Otherwise the writer's list would run through memory that no longer belongs to a
    // record.
    if (onRecordList) VRAKInlineList_removeNodeEA(&opened->writerRW->locatorRecordList, &l->writerListNode);
    VRAKCursor_finishReadWriteArea(cursor);
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    // The locator is resolved before the record is removed, for the listener call that follows the
    // removal. If it cannot be resolved the record is removed all the same, but the listener is
    // not called and the result is 0.
    const bool resolved = ORXNetioSender_getLocatorFromWR(opened->service->base.facade->sender, &locator, destinationWR,
                                                          opened->worker) != 0;
    if (!resolved) SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, ORX_LOG_ANY_FAILURE_s, "getLocatorFromWR");
    int32_t removed = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &removed)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, kLocatorTable);
        // When the removal fails the record is still in the table, so it goes back on the writer's
        // list and the two agree again.
        if (onRecordList) joinLocatorRecordList(opened->writerRW, l);
        ORXNetioLocator_finalize(&locator);
        return 0;
    }
    if (resolved)
        srwDestNotifyLocatorPair(opened->writerRO, opened->writerRW, opened->writerOid, &locator, false,
                                 opened->worker);
    ORXNetioLocator_finalize(&locator);
    return resolved ? 1 : 0;
}

/* The encapsulation search: the first reader encapsulation that a writer
 * transport entry of one of the destination's transports carries. A
 * locator that lists none takes the writer's designated encapsulation. */
bool srwDestSearchEncapsulation(int16_t *out, const COMMENDSrWriterServiceWriterRO *ro, const ORXNetioLocator &locator,
                                const COMMENDRemoteReaderCandidate *destination)
{
    const COMMENDLocalWriterRO &w = ro->localWriter;
    // The count is capped at the maximum a locator can hold before it is used as a loop bound, so
    // a larger value does not lead the search past the encapsulations array.
    uint32_t listed = locator.encapsulationCount;
    if (listed > ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX) listed = ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX;
    if (listed == 0) {
        // When the locator lists nothing, the writer's own designated entry decides. Its index is
        // checked on both sides, so an empty list, a negative index or one beyond the count ends
        // the search with no usable encapsulation and out unwritten.
        if (w.encapsulationInfoCount <= 0 || w.designatedEncapsulationIndex < 0 ||
            w.designatedEncapsulationIndex >= w.encapsulationInfoCount) {
            return false;
        }
        *out = (int16_t)w.encapsulationInfos[w.designatedEncapsulationIndex].encapsulationId;
        return true;
    }
    // A destination without plugins gives 0 here. A locator that does list encapsulations then
    // finds no match, since a match needs a plugin of the destination.
    const int32_t plugins = destination != nullptr && destination->plugins != nullptr ? destination->pluginCount : 0;
    // The order of the reader's list decides, not that of the writer's entries. Say the locator
    // lists 7 and then 3, the writer's entry for plugin A carries 3, its entry for plugin B
    // carries 7, and the destination has only plugin A. Then 7 fails at the plugin check and 3 is
    // returned.
    for (uint32_t i = 0; i < listed; ++i) {
        const uint16_t e = locator.encapsulations[i];
        for (int32_t t = 0; t < w.transportEncapsulationCount; ++t) {
            const COMMENDTransportEncapsulationInfo &te = w.transportEncapsulations[t];
            bool lists = false;
            for (int32_t k = 0; k < te.encapsulationCount && k < COMMEND_TRANSPORT_ENCAPSULATION_ID_MAX; ++k) {
                lists = lists || te.encapsulations[k] == e;
            }
            if (!lists) continue;
            for (int32_t p = 0; p < plugins; ++p) {
                if (destination->plugins[p] == te.plugin) {
                    *out = (int16_t)e;
                    return true;
                }
            }
        }
    }
    return false;
}

// Once a destination has its encapsulation, a further reader is tested by this alone; the writer's
// transports are not searched again. The cast to uint16_t undoes the signed form in which the id
// travels, so an id such as 0x8001 still compares equal after passing through int16_t.
bool srwDestLocatorLists(const ORXNetioLocator &locator, int16_t encapsulation)
{
    uint32_t listed = locator.encapsulationCount;
    if (listed > ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX) listed = ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX;
    if (listed == 0) return true; /* a locator naming none takes what the writer sends */
    for (uint32_t i = 0; i < listed; ++i) {
        if (locator.encapsulations[i] == (uint16_t)encapsulation) return true;
    }
    return false;
}

// Turns an encapsulation id into its position in the writer's list, or -1 when the list does not
// have it. The first entry wins if an id stands there twice.
int32_t srwDestIndexOf(const COMMENDSrWriterServiceWriterRO *ro, int16_t encapsulation)
{
    for (int32_t i = 0; i < ro->localWriter.encapsulationInfoCount; ++i) {
        if (ro->localWriter.encapsulationInfos[i].encapsulationId == (uint16_t)encapsulation) return i;
    }
    return -1;
}

int32_t srwDestDesignate(int16_t *encapsulationOut, uint32_t *indexOut,
                         const struct COMMENDSrWriterServiceDesignation *designation, int32_t multicast,
                         VRAKCursor *cursor, const char *method, VRAKWorker *worker)
{
    // A unicast caller gets index 0 even if the call then fails. A multicast caller's index is
    // left alone until a position has been found.
    if (!multicast) *indexOut = 0;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, designation->locatorWR)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, kLocatorTable);
        return 0;
    }
    // The record is opened for writing before the choice is made, because the record itself holds
    // the choice that the destination's readers share.
    COMMENDWriterServiceLocatorRW *l = (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (l == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kLocatorTable);
        return 0;
    }
    bool usable;
    int16_t chosen = (int16_t)l->designatedEncapsulation;
    if (l->designatedEncapsulation != 0xFFFF) {
        /* Chosen once by the first reader; later readers only confirm it. */
        usable = srwDestLocatorLists(*designation->locator, chosen);
    } else {
        // The search writes chosen only on success. After a failure the record stays at 0xFFFF, so
        // the next reader of this destination searches again with its own locator.
        usable =
            srwDestSearchEncapsulation(&chosen, designation->writerRO, *designation->locator, designation->destination);
        if (usable) l->designatedEncapsulation = (uint16_t)chosen;
    }
    if (usable) {
        // An encapsulation found through the transport entries may have no entry in
        // encapsulationInfos. Unicast then falls back to index 0, while multicast leaves both the
        // caller's index and the record's index as they were. The encapsulation itself is returned
        // in both cases.
        const int32_t index = srwDestIndexOf(designation->writerRO, chosen);
        *encapsulationOut = chosen;
        if (index >= 0 || !multicast) {
            *indexOut = index >= 0 ? (uint32_t)index : 0;
            l->designatedEncapsulationIndex = (int32_t)*indexOut;
        }
    }
    // The record is closed before the notification below, so it is not open for writing while the
    // listener is told.
    VRAKCursor_finishReadWriteArea(cursor);
    if (!usable) {
        /* Reported, not failed: the reader is told about, the designation
         * stays as the destination's other readers use it. */
        (void)COMMENDRemoteReader_notifyUnreachable(designation->writerRW->sampleListener,
                                                    &designation->writerRO->localWriter, designation->remoteReaderGuid,
                                                    designation->locator, COMMEND_SUBMODULE_MASK_SRW, method, worker);
    }
    return 1;
}

} // namespace

/* ---- Candidates ---------------------------------------------------------------- */

int32_t COMMENDSrWriterService_getCandidateRemoteReaderLocatorsFromProperty(
    COMMENDSrWriterService *service, COMMENDRemoteReaderCandidates *candidates,
    const COMMENDSrWriterServiceWriterRO *writerRO, const COMMENDSrWriterServiceRemoteReaderProperty *property,
    const MIGRtpsGuid *guid, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_getCandidateRemoteReaderLocatorsFromProperty";
    // Only gathers the property's lists. Which of the channel, multicast and unicast locators
    // become candidates is settled by the shared choice function, which also gets the facade's
    // configurator and the writer's own settings.
    const COMMENDRemoteReaderLocatorLists lists = {property->channelLocators, property->multicastLocators,
                                                   property->unicastLocators, property->skipSameHostPruning, 0};
    return COMMENDRemoteReaderCandidates_choose(candidates, service->base.facade->configurator, &writerRO->localWriter,
                                                &lists, guid, COMMEND_SUBMODULE_MASK_SRW, METHOD_NAME, worker);
}

/* ---- Stats-locator records ----------------------------------------------------- */

int32_t COMMENDSrWriterService_assertStatsLocator(VRAKWeakReference *wrOut,
                                                  COMMENDSrWriterServiceStatsLocatorRW **rwOut, uint32_t writerOid,
                                                  const COMMENDSrWriterServiceWriterRO *writerRO,
                                                  const VRAKWeakReference *destinationWR, VRAKCursor *cursor,
                                                  int32_t countReference) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_assertStatsLocator";
    // A new record starts at refCount 1 whatever countReference says; an existing one is raised
    // only when countReference is set. A reader that asks again for a destination it already holds
    // passes 0, so that its single later release still matches a single reference.
    COMMENDSrWriterServiceStatsLocatorKey key;
    memset(&key, 0, sizeof key);
    key.writerOid = writerOid;
    key.destinationWR = *destinationWR;
    int32_t existed = 0;
    VRAKWeakReference wr = srwDestEmpty();
    COMMENDSrWriterServiceStatsLocatorRW *rw =
        (COMMENDSrWriterServiceStatsLocatorRW *)VRAKCursor_assertAndModifyReadWriteArea(
            cursor, nullptr, &existed, &wr, &key, nullptr, writerRO->writerExclusiveArea);
    if (rw == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, kStatsTable);
        return 0;
    }
    if (!existed) {
        memset(rw, 0, sizeof *rw);
        rw->refCount = 1;
    } else if (countReference) {
        ++rw->refCount;
    }
    VRAKCursor_finishReadWriteArea(cursor);
    *wrOut = wr;
    // The address stays in use after the area is finished: writer-locator records keep a pointer
    // to the statistics inside this record. A stats record therefore has to outlive the
    // writer-locator records that point into it.
    if (rwOut != nullptr) *rwOut = rw;
    return 1;
}

// Gives back one reference taken by COMMENDSrWriterService_assertStatsLocator. With three readers
// on the destination, two calls take refCount from 3 to 1 and keep the record, and the third
// brings it to 0 and removes it. A record that is not found is an error, so a caller must come
// here only with a reference it holds.
int32_t COMMENDSrWriterService_removeStatsLocator(uint32_t writerOid, const VRAKWeakReference *destinationWR,
                                                  VRAKCursor *cursor) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_removeStatsLocator";
    COMMENDSrWriterServiceStatsLocatorKey key;
    memset(&key, 0, sizeof key);
    key.writerOid = writerOid;
    key.destinationWR = *destinationWR;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, kStatsTable);
        return 0;
    }
    COMMENDSrWriterServiceStatsLocatorRW *rw =
        (COMMENDSrWriterServiceStatsLocatorRW *)VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (rw == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kStatsTable);
        return 0;
    }
    --rw->refCount;
    // The decision is taken while the area is still open, because the record is removed only after
    // the area is finished and rw is not read again by then.
    const bool last = rw->refCount <= 0;
    VRAKCursor_finishReadWriteArea(cursor);
    int32_t removed = 0;
    if (last && !VRAKCursor_removeRecord(cursor, nullptr, &removed)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, kStatsTable);
        return 0;
    }
    return 1;
}

// Gives up what a reader destination holds besides its writer-locator record: the stats reference
// and the sender reference. The writer-locator record has to be released first, because it points
// into the stats record that may go away here. The reader's own weak references are not touched;
// the caller clears them after a result of 1.
int32_t COMMENDSrWriterService_removeDestination(const VRAKWeakReference *destinationWR,
                                                 const COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                 VRAKCursor *statsCursor, int32_t isMulticast,
                                                 const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_removeDestination";
    if (!COMMENDSrWriterService_removeStatsLocator(opened->writerOid, destinationWR, statsCursor)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, kStatsTable);
        return 0;
    }
    ORXNetioSenderDestinationGroup *group = destinationGroupOf(opened->writerRW, readerRW, isMulticast);
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    // Only whether the destination still resolves matters here; the locator itself is thrown away.
    // A reference that the sender no longer resolves ends the call with 0 and is not passed on to
    // COMMENDFacade_removeDestination.
    const int32_t resolved =
        ORXNetioSender_getLocatorFromWR(opened->service->base.facade->sender, &locator, destinationWR, opened->worker);
    ORXNetioLocator_finalize(&locator);
    if (!resolved) {
        SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s,
                "locator from NETIO destination");
        return 0;
    }
    COMMENDFacade_removeDestination(opened->service->base.facade, group, destinationWR, opened->worker);
    return 1;
}

/* ---- Writer-locator records ---------------------------------------------------- */

int32_t COMMENDSrWriterService_assertUnicastLocator(VRAKWeakReference *locatorWROut,
                                                    const COMMENDSrWriterServiceRemoteReaderRO *readerRO,
                                                    COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                    const VRAKWeakReference *destinationWR,
                                                    COMMENDSrWriterServiceStatsLocatorRW *statsLocatorRW,
                                                    VRAKCursor *cursor,
                                                    const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_assertUnicastLocator";
    // Whether the reader counts as unicast-only is read from its state at this moment. If it is to
    // be reached by multicast, its multicast record therefore has to be in place before its
    // unicast records are asserted.
    const bool unicastOnly = !srwDestHasMulticastLocator(readerRW);
    const int32_t virtualReader = readerRW->expectsVirtualHeartbeat ? 1 : 0;
    return srwAssertLocatorRecord(
        opened->service, locatorWROut, opened->writerOid, opened->writerRO, opened->writerRW, destinationWR, 0, cursor,
        METHOD_NAME, opened->worker,
        [&](COMMENDWriterServiceLocatorRW *l) {
            l->statsLocator = &statsLocatorRW->statistics;
            // A record may be created by a reader that also has multicast, and then starts at
            // usagecount 0 without being counted as unicast-only. It enters
            // unicastOnlyLocatorCount later, in update, when the first unicast-only reader joins
            // it.
            l->usagecount = unicastOnly ? 1 : 0;
            if (unicastOnly) ++opened->writerRW->unicastOnlyLocatorCount;
            l->commonServiceKind = readerRO->serviceKind;
            l->refcount = 1;
            l->virtualHeartbeatReaderCount = virtualReader;
        },
        [&](COMMENDWriterServiceLocatorRW *l) {
            if (unicastOnly) {
                // The writer's count rises only on the step from 0 to 1. Joining a record with
                // usagecount 0, a first unicast-only reader raises both counts; a second one takes
                // usagecount to 2 and leaves unicastOnlyLocatorCount alone.
                if (l->usagecount == 0) ++opened->writerRW->unicastOnlyLocatorCount;
                ++l->usagecount;
            }
            // Holds the service kind shared by the readers, or -1 once they differ. Kinds 2 and 2
            // keep 2, a following 1 makes it -1, and a further 2 differs from -1 and so leaves it
            // at -1. The mixed state is thus kept until the record is removed.
            if (readerRO->serviceKind != l->commonServiceKind) l->commonServiceKind = -1;
            ++l->refcount;
            l->virtualHeartbeatReaderCount += virtualReader;
        });
}

// The multicast counterpart, with counts that run below zero. The first reader sets refcount to -1
// and a second makes it -2; if one of the two expects virtual heartbeats,
// virtualHeartbeatReaderCount is -1. No shared service kind is tracked: commonServiceKind is -1
// from the start, the value a unicast record takes when its readers differ.
int32_t COMMENDSrWriterService_assertMulticastLocator(VRAKWeakReference *locatorWROut,
                                                      COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                      const VRAKWeakReference *destinationWR,
                                                      COMMENDSrWriterServiceStatsLocatorRW *statsLocatorRW,
                                                      VRAKCursor *cursor,
                                                      const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_assertMulticastLocator";
    const int32_t virtualReader = readerRW->expectsVirtualHeartbeat ? 1 : 0;
    return srwAssertLocatorRecord(
        opened->service, locatorWROut, opened->writerOid, opened->writerRO, opened->writerRW, destinationWR, 1, cursor,
        METHOD_NAME, opened->worker,
        [&](COMMENDWriterServiceLocatorRW *l) {
            l->statsLocator = &statsLocatorRW->statistics;
            l->refcount = -1;
            l->virtualHeartbeatReaderCount = -virtualReader;
            l->usagecount = 1;
            l->commonServiceKind = -1;
        },
        [&](COMMENDWriterServiceLocatorRW *l) {
            ++l->usagecount;
            --l->refcount;
            l->virtualHeartbeatReaderCount -= virtualReader;
        });
}

// Enters the reader on a record already asserted for it. The reference is stored twice: in the
// fixed array while there is room, and on the list in any case. Past
// COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX readers the list alone knows the newcomer, so code
// that needs all of them has to walk the list. Duplicates are not looked for, so call this once
// per reader and record.
int32_t COMMENDSrWriterService_addRemoteReaderToUnicastLocator(COMMENDSrWriterService *service,
                                                               const VRAKWeakReference *remoteReaderWR,
                                                               const COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                               const VRAKWeakReference *locatorWR,
                                                               VRAKCursor *cursor) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_addRemoteReaderToUnicastLocator";
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, locatorWR)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, "locator");
        return 0;
    }
    COMMENDWriterServiceLocatorRW *l = (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (l == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kLocatorTable);
        return 0;
    }
    /* The node first: a failure then changes nothing. */
    VRAKInlineListWRNode *node = (VRAKInlineListWRNode *)VRAKFastBufferPool_getBuffer(service->weakReferencePool);
    if (node == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "weak reference node");
        VRAKCursor_finishReadWriteArea(cursor);
        return 0;
    }
    if (l->remoteReaderCount < COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX) {
        l->remoteReaderWR[l->remoteReaderCount++] = *remoteReaderWR;
        /* Only a reader with a slot counts as filtered: the slots are what
         * the write path builds the filter parameter from, and removing a
         * reader lowers the count only for a slotted one. */
        if (readerRW->filterIndex != COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE) ++l->filteredReaderCount;
    }
    // A pool buffer can hold what an earlier user left in it, so the node is cleared before its
    // reference is set and it is linked into the list.
    memset(node, 0, sizeof *node);
    node->weakReference = *remoteReaderWR;
    VRAKInlineList_addNodeToBackEA(&l->remoteReaderList, &node->node);
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

// The filter index is freed first, because the release that follows may remove the very record
// that the key names. If freeing fails, the writer-locator reference is kept and the result is 0.
int32_t COMMENDSrWriterService_removeRemoteReaderUnicastLocator(
    const VRAKWeakReference *destinationWR, const COMMENDSrWriterServiceRemoteReaderRW *readerRW,
    VRAKCursor *remoteReaderCursor, VRAKCursor *cursor,
    const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_removeRemoteReaderUnicastLocator";
    const COMMENDWriterServiceLocatorKey key = srwLocatorKey(opened->writerOid, *destinationWR, 0);
    if (!COMMENDSrWriterService_freeFilterIndex(&key, readerRW, remoteReaderCursor, cursor)) return 0;
    return srwReleaseLocatorRecord(readerRW, destinationWR, 0, cursor, METHOD_NAME, opened);
}

// Unlike the unicast case there is no filter index to free, so this is the release alone. The
// reader's multicastLocatorWR still holds the old reference afterwards, and the caller has to
// clear it.
int32_t COMMENDSrWriterService_removeRemoteReaderMulticastLocator(
    const VRAKWeakReference *destinationWR, const COMMENDSrWriterServiceRemoteReaderRW *readerRW, VRAKCursor *cursor,
    const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_removeRemoteReaderMulticastLocator";
    return srwReleaseLocatorRecord(readerRW, destinationWR, 1, cursor, METHOD_NAME, opened);
}

/* ---- Groups -------------------------------------------------------------------- */

int32_t COMMENDSrWriterService_assertGroup(VRAKWeakReference *groupWROut, int32_t *existedOut,
                                           const COMMENDWriterServiceGroupKey *groupKey,
                                           const COMMENDSrWriterServiceWriterRO *ro, COMMENDSrWriterServiceWriterRW *rw,
                                           VRAKCursor *cursor, VRAKExclusiveArea *writerEA) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_assertGroup";
    const char *const table = COMMEND_SR_WRITER_SERVICE_TABLE_NAME_GROUP;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, groupKey)) {
        if (!VRAKCursor_getWeakReference(cursor, nullptr, groupWROut)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_CREATE_WR_FAILURE_s, table);
            return 0;
        }
        *existedOut = 1;
        // An existing group is reset only with these settings and while the writer's first
        // unacknowledged virtual number is below the late joiner's: 10 against 15 resets, 15
        // against 15 does not. The reset drops the requests collected so far: the bitmap restarts
        // at firstUnackedSn and no requesting reader remains, while the requestingReaders buffer
        // stays with the group.
        if (ro->groupResetEnabled && !ro->disableRepairOptimizationWithWriterDepth &&
            VRAKSequenceNumber_compareValues(&rw->firstUnackedVirtualSn, &rw->lateJoinerVirtualSn) < 0) {
            COMMENDSrWriterServiceGroupRW *g =
                (COMMENDSrWriterServiceGroupRW *)VRAKCursor_modifyReadWriteArea(cursor, nullptr);
            if (g == nullptr) {
                SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
                return 0;
            }
            srwDestClearBitmap(&g->groupNackBitmap, rw->firstUnackedSn);
            g->groupFlags &= ~3u;
            g->firstRequestingReader = srwDestEmpty();
            g->requestingReaderCount = 0;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        return 1;
    }
    COMMENDSrWriterServiceGroupRW g;
    memset(&g, 0, sizeof g);
    srwDestClearBitmap(&g.groupNackBitmap, VRAKSequenceNumber{0, 0});
    g.firstRequestingReader = srwDestEmpty();
    // The buffer of requesting readers is taken only from a repair threshold of 3 upward and only
    // if the writer has a pool for it. Otherwise requestingReaders stays null, which code that
    // uses the group has to allow for.
    if (rw->multicastRepairThreshold >= 3 && ro->requestReadersPool != nullptr) {
        g.requestingReaders = (VRAKWeakReference *)VRAKFastBufferPool_getBuffer(ro->requestReadersPool);
        if (g.requestingReaders == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "request readers buffer");
            return 0;
        }
    }
    int32_t existed = 0;
    if (!VRAKCursor_assertAndReplaceRecord(cursor, nullptr, &existed, groupWROut, groupKey, nullptr, &g, writerEA)) {
        // No record took the buffer over, so it goes back to its pool; otherwise each failed
        // assertion would cost the pool one buffer.
        if (g.requestingReaders != nullptr)
            VRAKFastBufferPool_returnBuffer(ro->requestReadersPool, g.requestingReaders);
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, table);
        return 0;
    }
    *existedOut = existed;
    return 1;
}

// Has to run after the writer-locator reference is released: a group counts as used as long as a
// multicast writer-locator record exists for this writer and destination, and an earlier call
// would find that record and keep the group. The tests run left to right, so an empty reference
// ends the call before a cursor moves, and the last test also places groupCursor on the group for
// the changes below.
int32_t COMMENDSrWriterService_removeGroupIfUnused(uint32_t writerOid, const COMMENDSrWriterServiceWriterRO *ro,
                                                   const VRAKWeakReference *groupWR,
                                                   const VRAKWeakReference *destinationWR, VRAKCursor *groupCursor,
                                                   VRAKCursor *locatorCursor) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_removeGroupIfUnused";
    const COMMENDWriterServiceLocatorKey key = srwLocatorKey(writerOid, *destinationWR, 1);
    if (!COMMENDSrWriterService_isValidWeakReference(groupWR) ||
        VRAKCursor_gotoKeyEqual(locatorCursor, nullptr, &key) ||
        !VRAKCursor_gotoWeakReference(groupCursor, nullptr, groupWR)) {
        return 1; /* still used, or already gone */
    }
    COMMENDSrWriterServiceGroupRW *g =
        (COMMENDSrWriterServiceGroupRW *)VRAKCursor_modifyReadWriteArea(groupCursor, nullptr);
    if (g == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                COMMEND_SR_WRITER_SERVICE_TABLE_NAME_GROUP);
        return 0;
    }
    // The buffer goes back before the record is removed, because the record holds the pointer to
    // it. The pointer is then set to null, so that a group left in the table by a failed removal
    // does not refer to a buffer the pool may hand out again.
    if (g->requestingReaders != nullptr && ro->requestReadersPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(ro->requestReadersPool, g->requestingReaders);
    }
    g->requestingReaders = nullptr;
    VRAKCursor_finishReadWriteArea(groupCursor);
    int32_t removed = 0;
    if (!VRAKCursor_removeRecord(groupCursor, nullptr, &removed)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                COMMEND_SR_WRITER_SERVICE_TABLE_NAME_GROUP);
        return 0;
    }
    return 1;
}

/* ---- Designated encapsulations ------------------------------------------------- */

int32_t COMMENDSrWriterService_calculateDesignatedEncapsulationUnicast(
    int16_t *encapsulationOut, uint32_t *indexOut, const struct COMMENDSrWriterServiceDesignation *designation,
    VRAKCursor *cursor, VRAKWorker *worker) noexcept
{
    return srwDestDesignate(encapsulationOut, indexOut, designation, 0, cursor,
                            "COMMENDSrWriterService_calculateDesignatedEncapsulationUnicast", worker);
}

int32_t COMMENDSrWriterService_calculateDesignatedEncapsulationMulticast(
    int16_t *encapsulationOut, uint32_t *indexOut, const struct COMMENDSrWriterServiceDesignation *designation,
    VRAKCursor *cursor, VRAKWorker *worker) noexcept
{
    return srwDestDesignate(encapsulationOut, indexOut, designation, 1, cursor,
                            "COMMENDSrWriterService_calculateDesignatedEncapsulationMulticast", worker);
}

// Serves unicast destinations that have no writer-locator record, as a reader with multicast has
// them when the writer uses no token bucket. Without a record there is no earlier choice to
// confirm and nowhere to store this one, so the search runs anew for each reader. If nothing fits,
// the reader is reported unreachable and both outputs keep the caller's values.
void COMMENDSrWriterService_calculateDesignatedEncapsulationUnicastForMulticastReader(
    int16_t *encapsulationOut, uint32_t *indexOut, const struct COMMENDSrWriterServiceDesignation *designation,
    VRAKWorker *worker) noexcept
{
    int16_t chosen = -1;
    if (!srwDestSearchEncapsulation(&chosen, designation->writerRO, *designation->locator, designation->destination)) {
        (void)COMMENDRemoteReader_notifyUnreachable(
            designation->writerRW->sampleListener, &designation->writerRO->localWriter, designation->remoteReaderGuid,
            designation->locator, COMMEND_SUBMODULE_MASK_SRW,
            "COMMENDSrWriterService_calculateDesignatedEncapsulationUnicastForMulticastReader", worker);
        return;
    }
    const int32_t index = srwDestIndexOf(designation->writerRO, chosen);
    *encapsulationOut = chosen;
    *indexOut = index >= 0 ? (uint32_t)index : 0;
}

/* ---- Replacing a known reader's destinations ----------------------------------- */

int32_t
COMMENDSrWriterService_updateRemoteReaderMulticastLocators(const COMMENDSrWriterServiceDestinationContext *x,
                                                           COMMENDRemoteReaderCandidates *candidates,
                                                           const VRAKSequenceNumber *highestSnAnnounced) noexcept
{
    VRAKWorker *const worker = x->worker;
    static const char *const METHOD_NAME = "COMMENDSrWriterService_updateRemoteReaderMulticastLocators";
    COMMENDSrWriterService *s = x->service;
    const COMMENDSrWriterServiceOpenedWriter opened = {s, x->writerOid, x->writerRO, x->writerRW, x->worker};
    COMMENDSrWriterServiceRemoteReaderRW *r = x->readerRW;
    const MIGRtpsGuid *g = x->remoteReaderGuid;
    VRAKWeakReference readerWR = srwDestEmpty();
    if (!VRAKCursor_getWeakReference(x->remoteReaderCursor, nullptr, &readerWR)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, "remote reader");
        return 0;
    }
    // Taken before anything changes, since the release below clears multicastDestinationWR. The
    // end of the method compares it with the new state.
    const bool had = COMMENDSrWriterService_isValidWeakReference(&r->multicastDestinationWR);
    bool keep = false;
    if (had) {
        ORXNetioLocator old;
        ORXNetioLocator_initialize(&old);
        if (!ORXNetioSender_getLocatorFromWR(s->base.facade->sender, &old, &r->multicastDestinationWR, x->worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "locator from NETIO destination");
            return 0;
        }
        static const ORXNetioLocatorCompareOptions kAddressAndPort = {0, 0, 1, 1};
        // A result of 0 means equal under these options. A matching candidate keeps the old
        // destination with its records and its designated encapsulation; without a multicast
        // candidate keep is false, and the old destination is released.
        keep = candidates->hasMulticast &&
               ORXNetioLocator_compareWithCompareOptions(&old, &candidates->multicast.locator, &kAddressAndPort) == 0;
        if (!keep) {
            COMMENDRemoteReader_logLocatorChange(COMMEND_LOG_REMOVE_LOCATOR_ssgsx, &old, g, x->writerOid,
                                                 COMMEND_SUBMODULE_MASK_SRW, METHOD_NAME);
        }
        ORXNetioLocator_finalize(&old);
        if (!keep) {
            // The order follows the dependencies. The writer-locator record goes first, since it
            // points into the stats record and keeps the group in use; then the group; then the
            // stats and sender references. multicastDestinationWR is cleared last, because the
            // steps before it use it to find their records.
            if (COMMENDSrWriterService_isValidWeakReference(&r->multicastLocatorWR) &&
                !COMMENDSrWriterService_removeRemoteReaderMulticastLocator(&r->multicastDestinationWR, r,
                                                                           x->locatorCursor, &opened)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                        "removing locator associated to remote reader");
                return 0;
            }
            COMMENDSrWriterService_clearWeakReference(&r->multicastLocatorWR);
            (void)COMMENDSrWriterService_removeGroupIfUnused(
                x->writerOid, x->writerRO, &r->groupWR, &r->multicastDestinationWR, x->groupCursor, x->locatorCursor);
            if (!COMMENDSrWriterService_removeDestination(&r->multicastDestinationWR, r, x->statsLocatorCursor, 1,
                                                          &opened)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "destination");
                return 0;
            }
            COMMENDSrWriterService_clearWeakReference(&r->multicastStatsLocatorWR);
            COMMENDSrWriterService_clearWeakReference(&r->multicastDestinationWR);
        }
    }
    // Reached both when the old destination was just released and when the reader had no multicast
    // before. A kept destination already has its records, and asserting them again would count
    // this reader twice.
    if (candidates->hasMulticast && !keep) {
        COMMENDRemoteReaderCandidate *c = &candidates->multicast;
        VRAKWeakReference destination = srwDestEmpty();
        if (COMMENDRemoteReaderCandidate_addDestination(s->base.facade->sender, c, &x->writerRO->localWriter,
                                                        x->writerRW->transportPriority, &destination,
                                                        x->writerRW->destinationGroup, 1, x->worker)) {
            COMMENDRemoteReader_logLocatorChange(COMMEND_LOG_ADD_LOCATOR_ssgsx, &c->locator, g, x->writerOid,
                                                 COMMEND_SUBMODULE_MASK_SRW, METHOD_NAME);
            r->multicastDestinationWR = destination;
            COMMENDWriterServiceGroupKey groupKey;
            memset(&groupKey, 0, sizeof groupKey);
            groupKey.writerOid = x->writerOid;
            groupKey.destinationMessageSizeMax = -1;
            groupKey.destination = destination;
            int32_t existed = 0;
            COMMENDSrWriterServiceStatsLocatorRW *stats = nullptr;
            // The order of the next steps matters. The stats record comes before the
            // writer-locator record, which stores a pointer to its statistics, and the
            // writer-locator record comes before the encapsulation, which is found and stored
            // through multicastLocatorWR.
            if (!COMMENDSrWriterService_assertGroup(&r->groupWR, &existed, &groupKey, x->writerRO, x->writerRW,
                                                    x->groupCursor, x->writerEA)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "asserting GROUP");
                return 0;
            }
            if (!COMMENDSrWriterService_assertStatsLocator(&r->multicastStatsLocatorWR, &stats, x->writerOid,
                                                           x->writerRO, &destination, x->statsLocatorCursor, 1)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                        "asserting locator associated to remote reader");
                return 0;
            }
            if (!COMMENDSrWriterService_assertMulticastLocator(&r->multicastLocatorWR, r, &destination, stats,
                                                               x->locatorCursor, &opened)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "asserting multicast locator");
                return 0;
            }
            if (!COMMENDSrWriterService_calculateDesignatedEncapsulationMulticast(
                    &r->multicastEncapsulation, &r->multicastEncapsulationIndex,
                    COMMENDSrWriterServiceDesignation_in(
                        {x->writerRO, x->writerRW, g, &r->multicastLocatorWR, &c->locator, c}),
                    x->locatorCursor, x->worker)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                        "failed to calculate the designated encapsulation for remote reader");
                return 0;
            }
        } else if (!COMMENDRemoteReader_reportUnreachable(s->base.facade->configurator, &c->locator, 1, nullptr,
                                                          x->writerRW->sampleListener, &x->writerRO->localWriter,
                                                          x->writerRW->transportPriority, g, COMMEND_SUBMODULE_MASK_SRW,
                                                          METHOD_NAME, x->worker)) {
            // An unreachable candidate is not a failure in itself; the update fails only when the
            // report returns 0. Otherwise the reader goes on without a multicast destination,
            // because the reference is empty on this path, and the code below treats it as such.
            return 0;
        }
    }
    const bool has = COMMENDSrWriterService_isValidWeakReference(&r->multicastDestinationWR);
    // The size is fetched only for a newly added destination. A kept one leaves the stored value
    // in place, and a reader without multicast gets 0.
    if (!has) {
        r->multicastMessageSizeMax = 0;
    } else if (!keep && !srwDestMessageSize(s, &r->multicastMessageSizeMax, &r->multicastDestinationWR, x->worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "determine multicast max message size");
        return 0;
    }
    // Only gaining or losing multicast moves the reader within the writer's lists. A change from
    // one multicast address to another has both values true and leaves the lists alone.
    if (had != has) {
        SRW_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_UPDATE_TEMPLATE,
                      had ? "The reader with GUID 0x%08X,0x%08X,0x%08X:0x%08X has stopped having addressable "
                            "multicast locators\n"
                          : "The reader with GUID 0x%08X,0x%08X,0x%08X:0x%08X has gained addressable multicast "
                            "locators\n",
                      g->hostId, g->appId, g->instanceId, g->objectId);
        COMMENDSrWriterService_placeRemoteReaderInWriterLists(r, x->writerRW, highestSnAnnounced,
                                                              x->readerRO->noPositiveAcks, x->writerRO->pushOnWrite);
    }
    return 1;
}

// Works in two passes. The first goes over the old entries and releases what no candidate matches;
// the second goes over the candidates and builds the new entries from reused or added
// destinations, which then replace the reader's arrays. The reader's multicast state decides
// whether unicast records are needed, so it has to be up to date before the call.
int32_t COMMENDSrWriterService_updateRemoteReaderUnicastLocators(const COMMENDSrWriterServiceDestinationContext *x,
                                                                 COMMENDRemoteReaderCandidates *candidates) noexcept
{
    VRAKWorker *const worker = x->worker;
    static const char *const METHOD_NAME = "COMMENDSrWriterService_updateRemoteReaderUnicastLocators";
    COMMENDSrWriterService *s = x->service;
    const COMMENDSrWriterServiceOpenedWriter opened = {s, x->writerOid, x->writerRO, x->writerRW, x->worker};
    COMMENDSrWriterServiceRemoteReaderRW *r = x->readerRW;
    const MIGRtpsGuid *g = x->remoteReaderGuid;
    ORXNetioSender *sender = s->base.facade->sender;
    uint32_t oldCount = r->unicastLocatorCount;
    // The cap keeps the loops within the local arrays and the reader's arrays, which are walked
    // with this count.
    if (oldCount > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX)
        oldCount = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
    // The old locators are resolved up front, before a destination is released, because both
    // passes compare candidates against them.
    ORXNetioLocatorInfo old[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    for (uint32_t i = 0; i < oldCount; ++i) {
        memset(&old[i], 0, sizeof old[i]);
        ORXNetioLocator resolved;
        ORXNetioLocator_initialize(&resolved);
        const int32_t found =
            ORXNetioSender_getLocatorFromWR(sender, &resolved, &r->unicastDestinationWR[i], x->worker);
        // The locator is copied by value, and the copy's hostname pointer is then dropped:
        // resolved is finalized right away, while old[i] is used to the end of the method and must
        // not point to what finalize released.
        old[i].locator = resolved;
        old[i].locator.hostname = nullptr; /* the copy owns nothing */
        ORXNetioLocator_finalize(&resolved);
        if (!found) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "locator from NETIO destination");
            return 0;
        }
        old[i].aliasList = x->writerRO->localWriter.aliasList;
    }
    // Needed later to enter the reader on its writer-locator records. It is fetched before the
    // first change, so a failure here leaves the reader and the tables as they were.
    VRAKWeakReference readerWR = srwDestEmpty();
    if (!VRAKCursor_getWeakReference(x->remoteReaderCursor, nullptr, &readerWR)) {
        SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Remote reader WR");
        return 0;
    }
    // A reader reached by multicast needs no unicast writer-locator records unless the writer has
    // a token bucket. Then the records are needed all the same, because the job agent of a
    // destination belongs to its record.
    const bool unicastRecords = !srwDestHasMulticastLocator(r) || x->writerRO->localWriter.tokenBucket != nullptr;
    // Wraps a candidate for comparison with the old entries, together with the writer's alias
    // list. The copy is shallow and is not finalized, so it must not be used after the candidate
    // is gone.
    auto infoOf = [&](const COMMENDRemoteReaderCandidate &c) {
        ORXNetioLocatorInfo info;
        memset(&info, 0, sizeof info);
        info.locator = c.locator;
        info.aliasList = x->writerRO->localWriter.aliasList;
        return info;
    };
    /* Old destinations: what no candidate keeps goes; a kept one loses its
     * writer-locator reference when the reader no longer needs it. */
    for (uint32_t i = 0; i < oldCount; ++i) {
        bool kept = false;
        for (int32_t c = 0; c < candidates->unicastCount && !kept; ++c) {
            const ORXNetioLocatorInfo candidate = infoOf(candidates->unicast[c]);
            // A result of 0 means that the sender holds the two for equivalent. The loop condition
            // ends the search at the first candidate that matches.
            kept = ORXNetioSender_checkAndCombineEquivalentDestinations(sender, &old[i], &candidate, 1, x->worker) == 0;
        }
        // There are three outcomes. An entry that is kept and needs its record is left alone. One
        // that is kept by a reader that no longer needs unicast records gives up its
        // writer-locator reference but stays a destination. One that no candidate matches loses
        // both.
        if (kept && unicastRecords) continue;
        if (COMMENDSrWriterService_isValidWeakReference(&r->unicastLocatorWR[i])) {
            if (!COMMENDSrWriterService_removeRemoteReaderUnicastLocator(
                    &r->unicastDestinationWR[i], r, x->remoteReaderCursor, x->locatorCursor, &opened)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                        "removing locator associated to remote reader");
                return 0;
            }
            COMMENDSrWriterService_clearWeakReference(&r->unicastLocatorWR[i]);
        }
        // Comes after the release of the writer-locator record, which points into the stats record
        // that removeDestination may remove. The slot is emptied but the others do not move up, so
        // index i still belongs to old[i] in the second pass.
        if (!kept) {
            COMMENDRemoteReader_logLocatorChange(COMMEND_LOG_REMOVE_LOCATOR_ssgsx, &old[i].locator, g, x->writerOid,
                                                 COMMEND_SUBMODULE_MASK_SRW, METHOD_NAME);
            if (!COMMENDSrWriterService_removeDestination(&r->unicastDestinationWR[i], r, x->statsLocatorCursor, 0,
                                                          &opened)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                        "removing destination associated to remote reader");
                return 0;
            }
            COMMENDSrWriterService_clearWeakReference(&r->unicastDestinationWR[i]);
            COMMENDSrWriterService_clearWeakReference(&r->unicastStatsLocatorWR[i]);
        }
    }
    ORXNetioSenderDestinationGroup *group =
        COMMENDSrWriterService_isValidWeakReference(&r->groupWR) ? nullptr : x->writerRW->destinationGroup;
    // The new entries are built here and not in the reader, because a candidate may reuse any old
    // slot and writing in place could overwrite one that a later candidate still needs. p is the
    // number of finished entries; those from p on are not valid yet.
    VRAKWeakReference destinations[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    VRAKWeakReference locators[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    int16_t encapsulations[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    uint32_t indexes[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    VRAKWeakReference statsLocators[COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX];
    uint32_t p = 0;
    int32_t firstUnreachable = 1;
    /* On a failure the reader keeps every reference it holds: the new
     * entries built so far, then the old ones not among them, so that a
     * later removal releases all of them. */
    auto keepOnFailure = [&]() {
        // For example, with old entries A and B, and with A and a new C finished when the next
        // candidate fails, p is 2. A is found among the new entries and skipped, B is appended,
        // and the reader ends up with A, C and B. Slots emptied by the first pass are passed over.
        uint32_t n = p;
        for (uint32_t i = 0; i < oldCount && n < COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX; ++i) {
            if (!COMMENDSrWriterService_isValidWeakReference(&r->unicastDestinationWR[i])) continue;
            bool listed = false;
            for (uint32_t k = 0; k < p && !listed; ++k) {
                listed = srwDestSameReference(destinations[k], r->unicastDestinationWR[i]);
            }
            if (listed) continue;
            destinations[n] = r->unicastDestinationWR[i];
            locators[n] = r->unicastLocatorWR[i];
            encapsulations[n] = r->unicastEncapsulation[i];
            indexes[n] = r->unicastEncapsulationIndex[i];
            statsLocators[n] = r->unicastStatsLocatorWR[i];
            ++n;
        }
        for (uint32_t i = 0; i < COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX; ++i) {
            r->unicastDestinationWR[i] = i < n ? destinations[i] : srwDestEmpty();
            r->unicastLocatorWR[i] = i < n ? locators[i] : srwDestEmpty();
            r->unicastStatsLocatorWR[i] = i < n ? statsLocators[i] : srwDestEmpty();
            r->unicastEncapsulation[i] = i < n ? encapsulations[i] : (int16_t)-1;
            r->unicastEncapsulationIndex[i] = i < n ? indexes[i] : 0;
        }
        r->unicastLocatorCount = n;
        return 0;
    };
    for (int32_t c = 0; c < candidates->unicastCount; ++c) {
        COMMENDRemoteReaderCandidate *cand = &candidates->unicast[c];
        const ORXNetioLocatorInfo info = infoOf(*cand);
        int32_t reused = -1;
        // Looks for the old entry that this candidate continues. Slots emptied in the first pass
        // are left out by the reference check, which stands before the call to the sender.
        for (uint32_t i = 0; i < oldCount; ++i) {
            if (COMMENDSrWriterService_isValidWeakReference(&r->unicastDestinationWR[i]) &&
                ORXNetioSender_checkAndCombineEquivalentDestinations(sender, &old[i], &info, 0, x->worker) == 0) {
                reused = (int32_t)i;
            }
        }
        // A reused entry brings its destination, writer-locator reference and encapsulation along,
        // so the steps below skip what it already has. A new entry starts with empty references,
        // encapsulation -1 and index 0.
        destinations[p] = reused >= 0 ? r->unicastDestinationWR[reused] : srwDestEmpty();
        locators[p] = reused >= 0 ? r->unicastLocatorWR[reused] : srwDestEmpty();
        encapsulations[p] = reused >= 0 ? r->unicastEncapsulation[reused] : (int16_t)-1;
        indexes[p] = reused >= 0 ? r->unicastEncapsulationIndex[reused] : 0;
        const bool isNew = reused < 0;
        if (!COMMENDRemoteReaderCandidate_addDestination(sender, cand, &x->writerRO->localWriter,
                                                         x->writerRW->transportPriority, &destinations[p], group,
                                                         isNew ? 1 : 0, x->worker)) {
            if (!COMMENDRemoteReader_reportUnreachable(s->base.facade->configurator, &cand->locator, 0,
                                                       &firstUnreachable, x->writerRW->sampleListener,
                                                       &x->writerRO->localWriter, x->writerRW->transportPriority, g,
                                                       COMMEND_SUBMODULE_MASK_SRW, METHOD_NAME, x->worker)) {
                return keepOnFailure();
            }
            continue;
        }
        if (isNew) {
            COMMENDRemoteReader_logLocatorChange(COMMEND_LOG_ADD_LOCATOR_ssgsx, &cand->locator, g, x->writerOid,
                                                 COMMEND_SUBMODULE_MASK_SRW, METHOD_NAME);
        }
        COMMENDSrWriterServiceStatsLocatorRW *stats = nullptr;
        VRAKWeakReference statsWR = reused >= 0 ? r->unicastStatsLocatorWR[reused] : srwDestEmpty();
        // A reused destination passes 0, because the reader already holds its stats reference; a
        // second one would have no release to match it. The call is still made in that case, since
        // stats is needed if a writer-locator record has to be asserted below.
        if (!COMMENDSrWriterService_assertStatsLocator(&statsWR, &stats, x->writerOid, x->writerRO, &destinations[p],
                                                       x->statsLocatorCursor, isNew ? 1 : 0)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                    "asserting locator associated to remote reader");
            // Entry p is not counted yet, so keepOnFailure does not see a new destination, and its
            // sender reference has to be given back here. A reused destination still stands in the
            // reader's old slots and is kept from there.
            if (isNew) COMMENDFacade_removeDestination(s->base.facade, group, &destinations[p], x->worker);
            return keepOnFailure();
        }
        statsLocators[p] = statsWR;
        // A reused destination may have no writer-locator record if the reader was reached by
        // multicast until now. Once unicast records are needed, it gets one here, just like a new
        // destination.
        if (isNew || !COMMENDSrWriterService_isValidWeakReference(&locators[p])) {
            if (unicastRecords) {
                // The three calls build on each other: the assertion writes locators[p], the
                // reader is entered on the record this names, and the encapsulation is stored in
                // that same record. The chain stops at the first failure.
                if (!COMMENDSrWriterService_assertUnicastLocator(&locators[p], x->readerRO, r, &destinations[p], stats,
                                                                 x->locatorCursor, &opened) ||
                    !COMMENDSrWriterService_addRemoteReaderToUnicastLocator(s, &readerWR, r, &locators[p],
                                                                            x->locatorCursor) ||
                    !COMMENDSrWriterService_calculateDesignatedEncapsulationUnicast(
                        &encapsulations[p], &indexes[p],
                        COMMENDSrWriterServiceDesignation_in(
                            {x->writerRO, x->writerRW, g, &locators[p], &cand->locator, cand}),
                        x->locatorCursor, x->worker)) {
                    SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                            "asserting locator associated to remote reader");
                    ++p; /* the entry holds its references */
                    return keepOnFailure();
                }
            } else if (isNew) {
                // With no writer-locator record to hold the choice, the encapsulation is searched
                // for this reader alone. A reused entry does not come here and keeps the
                // encapsulation copied from its old slot.
                COMMENDSrWriterService_calculateDesignatedEncapsulationUnicastForMulticastReader(
                    &encapsulations[p], &indexes[p],
                    COMMENDSrWriterServiceDesignation_in({x->writerRO, x->writerRW, g, nullptr, &cand->locator, cand}),
                    x->worker);
            }
        }
        ++p;
    }
    // Having no unicast destination left is a warning and not a failure: the arrays are emptied,
    // the count becomes 0 and the method still returns 1.
    if (p == 0) COMMENDRemoteReader_warnNoAddressableLocator(g, COMMEND_SUBMODULE_MASK_SRW, METHOD_NAME);
    // Writes each slot of the arrays, not just the first p, so that no old reference stays behind
    // beyond the new count. An unused slot has empty references, encapsulation -1 and index 0. The
    // old references may be overwritten here, since the first pass released those that no
    // candidate matched.
    for (uint32_t i = 0; i < COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX; ++i) {
        r->unicastDestinationWR[i] = i < p ? destinations[i] : srwDestEmpty();
        r->unicastLocatorWR[i] = i < p ? locators[i] : srwDestEmpty();
        r->unicastEncapsulation[i] = i < p ? encapsulations[i] : (int16_t)-1;
        r->unicastEncapsulationIndex[i] = i < p ? indexes[i] : 0;
        r->unicastStatsLocatorWR[i] = i < p ? statsLocators[i] : srwDestEmpty();
    }
    r->unicastLocatorCount = p;
    /* The message size follows the destinations: a reader that lost its
     * only large-message transport must not be sent what it cannot take. */
    int32_t size = 0, gather = 0;
    if (p > 0 && ORXNetioSender_queryLeastCommonCapability(sender, &size, &gather, nullptr, r->unicastDestinationWR,
                                                           (int32_t)p, x->worker)) {
        r->unicastMessageSizeMax = (uint32_t)size;
    } else if (p == 0) {
        r->unicastMessageSizeMax = 0;
    }
    return 1;
}

/* ---- Announcement state -------------------------------------------------------- */

int32_t COMMENDSrWriterService_resetHighestSnAnnounced(VRAKCursor *locatorCursor, const MIGRtpsGuid *remoteReaderGuid,
                                                       COMMENDSrWriterServiceRemoteReaderRW *readerRW,
                                                       const struct COMMENDSrWriterServiceOpenedWriter *opened) noexcept
{
    // Brings the announced and sent marks of the reader's destinations level with the writer's
    // last numbers. A reader with a multicast record has that one record moved up, without a gap.
    // Otherwise its unicast records are handled in turn, and one that differs from the writer goes
    // through the gap step first.
    static const char *const METHOD_NAME = "COMMENDSrWriterService_resetHighestSnAnnounced";
    auto moveUp = [opened](COMMENDWriterServiceLocatorRW *l) {
        l->highestSnAnnounced = opened->writerRW->lastSn;
        l->highestVirtualSnAnnounced = opened->writerRW->lastVirtualSn;
        l->highestSnSent = opened->writerRW->lastSn;
    };
    if (srwDestHasMulticastLocator(readerRW)) {
        // A reference that leads to no record is logged and passed over, here and in the unicast
        // loop, since there is no state to reset. Failing to open a record that was found returns
        // 0 instead.
        if (!VRAKCursor_gotoWeakReference(locatorCursor, nullptr, &readerRW->multicastLocatorWR)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, kLocatorTable);
            return 1;
        }
        COMMENDWriterServiceLocatorRW *l =
            (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(locatorCursor, nullptr);
        if (l == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kLocatorTable);
            return 0;
        }
        moveUp(l);
        VRAKCursor_finishReadWriteArea(locatorCursor);
        return 1;
    }
    // The remote-reader cursor serves only the gap call in the loop, which is why the multicast
    // path above returns before one is started.
    CursorScope scope(METHOD_NAME, opened->worker);
    VRAKCursor *readers = scope.start(opened->service->remoteReaderCursor[2], COMMEND_SRW_TABLE_REMOTE_READER);
    if (readers == nullptr) return 0;
    uint32_t count = readerRW->unicastLocatorCount;
    if (count > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX) count = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        // A destination without a writer-locator record has no announcement state to reset.
        if (!COMMENDSrWriterService_isValidWeakReference(&readerRW->unicastLocatorWR[i])) continue;
        if (!VRAKCursor_gotoWeakReference(locatorCursor, nullptr, &readerRW->unicastLocatorWR[i])) {
            SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, kLocatorTable);
            continue;
        }
        const COMMENDWriterServiceLocatorKey *key =
            (const COMMENDWriterServiceLocatorKey *)VRAKCursor_getKeyFnc(locatorCursor);
        COMMENDWriterServiceLocatorRW *l =
            (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(locatorCursor, nullptr);
        if (l == nullptr || key == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kLocatorTable);
            return 0;
        }
        // Equal numbers mean that the destination's announcements have already reached the
        // writer's last number, so no gap is needed. A record created since the last write is in
        // this state from the start, because its marks were set to lastSn.
        if (VRAKSequenceNumber_compareValues(&l->highestSnAnnounced, &opened->writerRW->lastSn) != 0) {
            /* The readers already there learn of the range never announced
             * to the destination before its state jumps to the writer's. */
            const bool lazyKnown = l->lazyGapStartSn.high != -1 || l->lazyGapStartSn.low != 0xFFFFFFFFu;
            // The number up to which the gap is asked for. As a rule it is the one after lastSn:
            // with lastSn at 41 it is 42. If the writer has a token bucket and the record has a
            // known lazyGapStartSn, that number is used instead.
            const VRAKSequenceNumber upTo =
                opened->writerRO->localWriter.tokenBucket != nullptr && lazyKnown
                    ? l->lazyGapStartSn
                    : VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&opened->writerRW->lastSn) + 1u);
            // The gap call gets a copy of the key on the stack, so what it reads does not depend
            // on the key storage behind locatorCursor.
            const COMMENDWriterServiceLocatorKey keyCopy = *key;
            if (!COMMENDSrWriterService_sendLazyGapIfNeeded(
                    COMMENDSrWriterServiceGapLocator_in({.service = opened->service,
                                                         .writerOid = &opened->writerOid,
                                                         .writerRO = opened->writerRO,
                                                         .writerRW = opened->writerRW,
                                                         .locatorKey = &keyCopy,
                                                         .locatorRW = l,
                                                         .remoteReaderCursor = readers}),
                    &upTo, 0, remoteReaderGuid, opened->worker)) {
                // The return skips moveUp, so this record keeps its old marks and a later call
                // sees the difference again. Records handled earlier in the loop keep the marks
                // they were given.
                SRW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "send GAP");
                VRAKCursor_finishReadWriteArea(locatorCursor);
                return 0;
            }
        }
        moveUp(l);
        VRAKCursor_finishReadWriteArea(locatorCursor);
    }
    return 1;
}
