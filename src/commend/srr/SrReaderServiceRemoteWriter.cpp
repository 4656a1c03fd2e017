/* Remote writers of the reliable reader service: assertion (destinations,
 * session entry ports, interpreter registration, preemptive ACKNACK, the
 * reader's periodic events), removal and the start position.
 *
 * A remote-writer record is created under its reader's exclusive area and
 * changed only inside it; assertRemoteWriter and removeRemoteWriter hold the
 * remote-writer table and the reader's RW area while they work, so the
 * receive path and the events of the reader never run meanwhile. What a
 * record borrows from its reader (bitmap words, batch infos, the fragment
 * table's pool) is given back before the reader's pools can go.
 */
#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/RemoteReaderCandidates.h"
#include "commend/facade/WriterServiceTables.h"
#include "commend/srr/SrReaderService_impl.h"
#include "netio/configurator/Configurator.h"
#include "netio/sender/Sender.h"
#include "osapi/utility/Stdio.h"
#include "vrak/string/String.h"

namespace zeph::commend::detail {

// Writer GUID first, reader id in the last word. One remote writer matched by two readers
// therefore gets two different keys and two interpreter rows, and removing it from one reader
// leaves the other's row alone. Registration and removal both build the key here, so a change in
// the word order reaches both at once.
MIGInterpreterListenerKey interpreterKey(uint32_t readerId, const MIGRtpsGuid *guid) noexcept
{
    MIGInterpreterListenerKey key;
    key.words[0] = guid->hostId;
    key.words[1] = guid->appId;
    key.words[2] = guid->instanceId;
    key.words[3] = guid->objectId;
    key.words[4] = readerId;
    return key;
}

// Runs as the release callback handed over in registerListener, and gives back the use of the
// exclusive area taken there. The refs are copied out of the octets with memcpy because the
// storage is raw bytes with no promise of the alignment or type of ListenerRefs.
void releaseListenerRefs(MIGInterpreter *interpreter, const MIGInterpreterListenerStorage *storage,
                         VRAKWorker *) noexcept
{
    ListenerRefs refs;
    memcpy(&refs, storage->octets, sizeof(refs));
    VRAKDatabase_destroyExclusiveArea(interpreter != nullptr ? interpreter->database : nullptr, refs.area);
}

namespace {

/* Registers the remote writer's interpreter row with refs as its storage.
 * The row's use of refs.area is taken here, while the caller holds the area;
 * the interpreter gives it back (releaseListenerRefs) once no row keeps the
 * storage, on failure too. */
bool registerListener(COMMENDSrReaderService *service, const ListenerRefs &refs, uint32_t readerId,
                      const MIGRtpsGuid *writerGuid, const char *method, VRAKWorker *worker) noexcept
{
    // The storage is zero-filled first, so the octets beyond sizeof(refs) have a defined value.
    // ListenerRefs is carried as raw bytes and must stay trivially copyable and no larger than the
    // octets array.
    MIGInterpreterListenerStorage storage;
    memset(&storage, 0, sizeof(storage));
    memcpy(storage.octets, &refs, sizeof(refs));
    const MIGInterpreterListenerKey listenerKey = interpreterKey(readerId, writerGuid);
    VRAKDatabase_useExclusiveArea(service->parent.database, refs.area);
    // On failure nothing is undone here: the release callback has the duty to give back the area's
    // use, and a second release in the failure branch would drop one use too many.
    if (!MIGInterpreter_assertListenerWithRelease(service->parent.facade->interpreter, &listenerKey,
                                                  &service->submessageListener.parent, &storage, releaseListenerRefs,
                                                  worker)) {
        char text[64];
        ORXOsapiUtility_snprintf(text, sizeof(text), "%u,%u,%u,%u", writerGuid->hostId, writerGuid->appId,
                                 writerGuid->instanceId, writerGuid->objectId);
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, method, MIG_LOG_ADD_FAILURE_s, text);
        return false;
    }
    return true;
}

} // namespace

// Gives each batch info back to the reader's pool, then deletes the list that pointed to them. The
// order matters, since the list nodes are the way to reach the buffers. A null list means the
// writer has none, and clearing the pointer at the end makes a second call do nothing.
void releaseBatchInfoList(const COMMENDSrReaderServiceReaderRW *readerRW,
                          COMMENDSrReaderServiceRemoteWriterRW *writerRW) noexcept
{
    if (writerRW->batchInfoList == nullptr) {
        return;
    }
    // Returning the user data leaves the skip list node itself intact, so the step to the next
    // node after the return still reads live memory. The nodes go later, with the list.
    for (VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(writerRW->batchInfoList); node != nullptr;
         node = VRAKSkiplistNode_getNext(node)) {
        if (readerRW->batchInfoPool != nullptr) {
            VRAKFastBufferPool_returnBuffer(readerRW->batchInfoPool, VRAKSkiplistNode_getUserData(node));
        }
    }
    VRAKSkiplist_delete(writerRW->batchInfoList);
    writerRW->batchInfoList = nullptr;
}

// Teardown shared by removal and by an insertion that failed, so it has to cope with a record that
// was only partly built: null pools, a list not yet initialised and counts of zero are all passed
// over. It needs the reader's RW area because batch infos go back to a pool kept there. The record
// itself and its interpreter row are left to the caller.
void releaseRemoteWriterResources(COMMENDSrReaderService *service, const COMMENDSrReaderServiceReaderRW *readerRW,
                                  const COMMENDSrReaderServiceRemoteWriterRO *writerRO,
                                  COMMENDSrReaderServiceRemoteWriterRW *writerRW, VRAKWorker *worker) noexcept
{
    // The fragment table hangs on the read-only area, whose pointer can't be cleared here. The
    // sample listener, set to null further down, serves as the mark instead: on a second call it
    // is null and the table is not deleted twice.
    if (writerRO != nullptr && writerRO->fragmentedSampleTable != nullptr && writerRW->sampleListener != nullptr) {
        COMMENDFragmentedSampleTable_delete(writerRO->fragmentedSampleTable);
    }
    releaseBatchInfoList(readerRW, writerRW);
    if (writerRW->nackInfoPool != nullptr) {
        // The nack pool is made in buildNewWriterRW, but the list is initialised later, in
        // finishNewWriterRW. A record torn down in between has a pool and a zero-filled list, and
        // the magic check keeps this walk away from it.
        if (writerRW->outstandingNackList.magic == 0x7344u) {
            VRAKInlineListNode *node = writerRW->outstandingNackOrder.sentinel.next;
            while (node != nullptr) {
                // The node lies in the very buffer that is returned to the pool below, so its
                // successor must be read before that. Reading node->next afterwards would touch
                // memory the pool may already have reused.
                VRAKInlineListNode *next = node->next;
                // Each nack info is linked twice, in the order list and in the skip list. It
                // leaves the skip list first, with the info itself as the search key, because the
                // comparison has to read it while the buffer still belongs to this writer.
                VRAKSkiplistNode *listNode = VRAKSkiplist_removeNodeEA(&writerRW->outstandingNackList, node);
                if (listNode != nullptr) {
                    VRAKSkiplist_deleteNode(&writerRW->outstandingNackList, listNode);
                }
                VRAKFastBufferPool_returnBuffer(writerRW->nackInfoPool, node);
                node = next;
            }
            VRAKInlineList_init(&writerRW->outstandingNackOrder);
            VRAKSkiplist_finalize(&writerRW->outstandingNackList);
        }
        // The pool goes last, once its buffers are back and neither list refers to one.
        VRAKFastBufferPool_delete(writerRW->nackInfoPool);
        writerRW->nackInfoPool = nullptr;
    }
    writerRW->sampleListener = nullptr;
    writerRW->activityListener = nullptr;
    COMMENDFacade *facade = service->parent.facade;
    // Slots without a reference are skipped, and each one is reset after its removal. Together
    // with the count set to 0 this lets the function run again on the same record without removing
    // a destination twice. The session entry ports below follow the same pattern.
    for (int32_t i = 0; i < writerRW->destinationCount; ++i) {
        if (writerRW->destinations[i].slot != VRAK_WEAK_REFERENCE_SLOT_NONE) {
            COMMENDFacade_removeDestination(facade, nullptr, &writerRW->destinations[i], worker);
        }
        writerRW->destinations[i] = VRAKWeakReference{nullptr, VRAK_WEAK_REFERENCE_SLOT_NONE, 0};
    }
    writerRW->destinationCount = 0;
    for (int32_t i = 0; i < writerRW->sessionEntryPortCount; ++i) {
        if (writerRW->sessionEntryPorts[i].slot != VRAK_WEAK_REFERENCE_SLOT_NONE) {
            COMMENDFacade_removeEntryport(facade, &writerRW->sessionEntryPorts[i], worker);
        }
        writerRW->sessionEntryPorts[i] = VRAKWeakReference{nullptr, VRAK_WEAK_REFERENCE_SLOT_NONE, 0};
    }
    writerRW->sessionEntryPortCount = 0;
    // Gives the bitmap's words back to the reader's word pool, from which buildNewWriterRW took
    // them. This has to happen while the reader and its pool still exist.
    COMMENDBitmap_finalize(&writerRW->receivedBitmap);
}

// Books one message twice, in the reader's totals and in the writer's own counters, so that the
// reader's figures cover its writers together. The count rises by one per call whatever bytes
// holds: a call with bytes 0 adds a message and no volume.
void countSent(COMMENDSrReaderServiceReaderRW *readerRW, COMMENDSrReaderServiceRemoteWriterRW *writerRW, bool ack,
               int32_t bytes) noexcept
{
    if (ack) {
        COMMENDStatisticsCounterPair_add(&readerRW->statistics.sent_ack_count, 1);
        COMMENDStatisticsCounterPair_add(&readerRW->statistics.sent_ack_bytes, bytes);
        COMMENDStatisticsCounterPair_add(&writerRW->statistics.sent_ack_count, 1);
        COMMENDStatisticsCounterPair_add(&writerRW->statistics.sent_ack_bytes, bytes);
    } else {
        COMMENDStatisticsCounterPair_add(&readerRW->statistics.sent_nack_count, 1);
        COMMENDStatisticsCounterPair_add(&readerRW->statistics.sent_nack_bytes, bytes);
        COMMENDStatisticsCounterPair_add(&writerRW->statistics.sent_nack_count, 1);
        COMMENDStatisticsCounterPair_add(&writerRW->statistics.sent_nack_bytes, bytes);
    }
}

// Batch mode wins over session entry ports when a writer has both. The port count must therefore
// be final before an acknowledgement is sent, which is why assertRemoteWriter adds the ports
// before it calls sendPreemptiveAck.
int32_t ackKindOf(const COMMENDSrReaderServiceRemoteWriterRW *rw) noexcept
{
    if (rw->batchMode) {
        return COMMEND_SRR_ACK_KIND_ACK_BATCH;
    }
    return rw->sessionEntryPortCount > 0 ? COMMEND_SRR_ACK_KIND_ACK_SESSION : COMMEND_SRR_ACK_KIND_ACKNACK;
}

/* Positions the cursor on the writer's record; when there is none, logs
 * the key's first four words. */
bool gotoRemoteWriter(VRAKCursor *writers, uint32_t readerId, const MIGRtpsGuid *guid, const char *method) noexcept
{
    // On false the cursor is still started, so the caller has to finish it before returning.
    const COMMENDSrReaderServiceRemoteWriterKey key = remoteWriterKey(readerId, guid);
    if (VRAKCursor_gotoKeyEqual(writers, nullptr, &key)) {
        return true;
    }
    char text[48];
    ORXOsapiUtility_snprintf(text, sizeof(text), "0x%08X,0x%08X,0x%08X,0x%08X", readerId, guid->hostId, guid->appId,
                             guid->instanceId);
    SRR_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, text);
    return false;
}

} // namespace zeph::commend::detail

using namespace zeph::commend::detail;

namespace {

const VRAKWeakReference NO_REFERENCE = VRAK_WEAK_REFERENCE_INITIALIZER;
// All 64 bits set, which marks a number the peer has not told. It differs from zero, which this
// code stores for "nothing so far"; isUnknown and isZero keep the two cases apart.
const VRAKSequenceNumber UNKNOWN_SN = {-1, 0xFFFFFFFFu};

bool isUnknown(const VRAKSequenceNumber &sn) noexcept { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

bool isZero(const VRAKSequenceNumber &sn) noexcept { return sn.high == 0 && sn.low == 0; }

int compareSn(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}

// The sum is made on the 64-bit value so that the low word carries into the high one: {0,
// 0xFFFFFFFF} becomes {1, 0}. UNKNOWN_SN would wrap round to {0, 0}, so callers rule it out first.
VRAKSequenceNumber plusOne(const VRAKSequenceNumber &sn) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + 1u);
}

/* A 32-bit limit taken as unsigned and capped at 256. */
int32_t capLimit(int32_t limit) noexcept
{
    // The cast turns a negative limit into a very large one, so -1 yields 256 while 0 stays 0 and
    // 100 stays 100. The result is thus never negative, and later code need only tell zero from
    // positive.
    return (uint32_t)limit > (uint32_t)COMMEND_SRR_BITMAP_LIMIT_MAX ? COMMEND_SRR_BITMAP_LIMIT_MAX : limit;
}

// Looks at the low six bits of the object id, so the top two bits of the kind octet play no part:
// 0xC2 & 0x3F is 2, which gives "DW". The results are string literals, so their addresses may be
// stored in the activity parameters without any care for lifetime.
const char *entityKindName(uint32_t objectId) noexcept
{
    switch (objectId & 0x3Fu) {
    case 2:
    case 3:
    case 12: return "DW";
    case 4:
    case 7:
    case 13:
    case 60:
    case 61: return "DR";
    default: return "DP";
    }
}

// Makes a shallow copy for calls that want a locator info. The host name pointer is dropped so
// that two structs never claim the same string, and the alias list stays zero-filled when none is
// given.
ORXNetioLocatorInfo locatorInfoOf(const ORXNetioLocator &locator, const ORXNetioAliasList *aliases) noexcept
{
    ORXNetioLocatorInfo info;
    memset(&info, 0, sizeof(info));
    info.locator = locator;
    info.locator.hostname = nullptr; /* not owned by the copy */
    if (aliases != nullptr) {
        info.aliasList = *aliases;
    }
    return info;
}

void logLocatorChange(const ORXLogMessage *tmpl, const ORXNetioLocator &locator, const MIGRtpsGuid *guid,
                      uint32_t readerId, const char *method) noexcept
{
    char text[128];
    // A locator that can't be printed becomes an empty text, so the change is still logged with
    // its GUID and reader.
    if (!ORXNetioLocator_toString(&locator, nullptr, text, sizeof(text))) {
        text[0] = '\0';
    }
    SRR_LOG(ORX_LOG_BIT_LOCAL, nullptr, method, tmpl, text, "writer", guid->hostId, guid->appId, guid->instanceId,
            guid->objectId, "reader", readerId);
}

/* Adds one sender destination per candidate; the first unreachable
 * locator of a class other than shared memory is logged once. */
int32_t addDestinations(COMMENDSrReaderService *service, VRAKWeakReference *destinations,
                        const ORXNetioLocator *candidates, int32_t candidateCount, const MIGRtpsGuid *guid,
                        const char *method, VRAKWorker *worker) noexcept
{
    // The destinations array needs room for candidateCount entries; callers get both from
    // getCandidateLocators, which stops at COMMEND_SRR_LOCATOR_MAX. An unreachable candidate is
    // not an error, and the caller carries on even when the result is 0.
    COMMENDFacade *facade = service->parent.facade;
    int32_t count = 0;
    bool logged = false;
    for (int32_t i = 0; i < candidateCount; ++i) {
        const ORXNetioLocatorInfo info = locatorInfoOf(candidates[i], nullptr);
        VRAKWeakReference wr = NO_REFERENCE;
        int32_t excess = 0;
        if (ORXNetioSender_addDestination(facade->sender, &excess, nullptr, nullptr, 0, &wr, nullptr, &info, 1,
                                          worker)) {
            // Stored at count and not at i, so the used entries stay without gaps. If the second
            // of three candidates can't be reached, the first and third land in entries 0 and 1
            // and the result is 2.
            destinations[count++] = wr;
            continue;
        }
        // A shared memory locator that can't be reached is passed over without the per-locator
        // message. It still does not count, so the warning at the end appears if nothing else was
        // reachable.
        if (ORXNetioConfigurator_isShmemTransport(facade->configurator, candidates[i].kind)) {
            continue;
        }
        if (!logged) {
            SRR_LOG(ORX_LOG_BIT_LOCAL, worker, method, COMMEND_LOG_FACADE_CANT_REACH_LOCATOR_sg, "remote writer",
                    guid->hostId, guid->appId, guid->instanceId, guid->objectId);
            logged = true;
        }
        // Prints each unreachable locator when local logging is on, unlike the message above,
        // which is held to one per call.
        if (ORXLog_isOn(COMMENDLog_g_instrumentationMask, COMMENDLog_g_submoduleMask, ORX_LOG_BIT_LOCAL,
                        COMMEND_SUBMODULE_MASK_SRR, worker)) {
            ORXNetioLocatorInfo_print(&info, "can't reach", 1);
        }
    }
    if (count == 0) {
        SRR_LOG(ORX_LOG_BIT_WARNING, worker, method, COMMEND_LOG_FACADE_CANT_REACH_ANY_LOCATOR_sg, "remote writer",
                guid->hostId, guid->appId, guid->instanceId, guid->objectId);
    }
    return count;
}

/* The locators a remote writer's destinations are chosen from, in order. */
struct CandidateLocators {
    // Borrowed from the caller, which keeps the array alive during the call. The order matters:
    // updateDestinations gives the destinations the same order.
    const ORXNetioLocator *locators;
    int32_t count;
};

/* Re-assertion: keeps the destinations a candidate still reaches, in
 * candidate order, removes the others and adds the new ones. */
int32_t updateDestinations(COMMENDSrReaderService *service, COMMENDSrReaderServiceRemoteWriterRW *rw,
                           const CandidateLocators &candidateList, const MIGRtpsGuid *guid, uint32_t readerId,
                           const char *method, VRAKWorker *worker) noexcept
{
    const ORXNetioLocator *const candidates = candidateList.locators;
    const int32_t candidateCount = candidateList.count;
    COMMENDFacade *facade = service->parent.facade;
    ORXNetioLocator current[COMMEND_SRR_LOCATOR_MAX];
    bool kept[COMMEND_SRR_LOCATOR_MAX] = {};
    // The locators of all current destinations are fetched before anything is changed. A failed
    // lookup therefore returns 0 with the writer's destinations exactly as they were.
    for (int32_t i = 0; i < rw->destinationCount; ++i) {
        ORXNetioLocator_initialize(&current[i]);
        if (!ORXNetioSender_getLocatorFromWR(facade->sender, &current[i], &rw->destinations[i], worker)) {
            for (int32_t j = 0; j < i; ++j) {
                ORXNetioLocator_finalize(&current[j]);
            }
            SRR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, "locator of a destination");
            return 0;
        }
    }
    /* Which candidate each current destination serves (-1: none). */
    int32_t servedBy[COMMEND_SRR_LOCATOR_MAX];
    // Pairs each current destination with the first candidate equivalent to it; a result of 0 from
    // the sender's check is taken as equivalent. With current A, B and candidates B, C, A matches
    // nothing and is removed, while B gets servedBy 0 and is kept.
    for (int32_t i = 0; i < rw->destinationCount; ++i) {
        servedBy[i] = -1;
        const ORXNetioLocatorInfo existing = locatorInfoOf(current[i], nullptr);
        for (int32_t c = 0; c < candidateCount && servedBy[i] < 0; ++c) {
            const ORXNetioLocatorInfo candidate = locatorInfoOf(candidates[c], nullptr);
            if (ORXNetioSender_checkAndCombineEquivalentDestinations(facade->sender, &existing, &candidate, 0,
                                                                     worker) == 0) {
                servedBy[i] = c;
            }
        }
        if (servedBy[i] < 0) {
            logLocatorChange(COMMEND_LOG_REMOVE_LOCATOR_ssgsx, current[i], guid, readerId, method);
            COMMENDFacade_removeDestination(facade, nullptr, &rw->destinations[i], worker);
            // Cleared at once so that the later passes see an empty slot and neither reuse nor
            // remove this destination again.
            rw->destinations[i] = NO_REFERENCE;
        } else {
            kept[i] = true;
        }
    }
    // The new order is gathered aside because it may differ from the old one. Writing straight
    // into rw->destinations could overwrite a reference that a later candidate still has to pick
    // up.
    VRAKWeakReference updated[COMMEND_SRR_LOCATOR_MAX];
    int32_t count = 0;
    // Walks the candidates and not the old destinations, which is what puts the result in
    // candidate order. In the example above, candidate 0 takes over B's existing reference and
    // candidate 1 adds C, giving B, C and a count of 2.
    for (int32_t c = 0; c < candidateCount; ++c) {
        int32_t reuse = -1;
        for (int32_t i = 0; i < rw->destinationCount && reuse < 0; ++i) {
            if (kept[i] && servedBy[i] == c && rw->destinations[i].slot != VRAK_WEAK_REFERENCE_SLOT_NONE) {
                reuse = i;
            }
        }
        if (reuse >= 0) {
            updated[count++] = rw->destinations[reuse];
            // Clearing the mark passes the reference on to updated. Left set, the clean-up loop
            // below would remove a destination that is in use again.
            kept[reuse] = false; /* taken */
            continue;
        }
        const ORXNetioLocatorInfo info = locatorInfoOf(candidates[c], nullptr);
        VRAKWeakReference wr = NO_REFERENCE;
        int32_t excess = 0;
        // A candidate that can't be added is left out without failing the re-assertion, so the
        // count may be lower than the number of candidates.
        if (ORXNetioSender_addDestination(facade->sender, &excess, nullptr, nullptr, 0, &wr, nullptr, &info, 1,
                                          worker)) {
            logLocatorChange(COMMEND_LOG_ADD_LOCATOR_ssgsx, candidates[c], guid, readerId, method);
            updated[count++] = wr;
        }
    }
    /* Kept destinations no candidate took (two equivalent ones) go too. */
    for (int32_t i = 0; i < rw->destinationCount; ++i) {
        // Two current destinations can match the same candidate, since each is paired on its own.
        // The first one found is reused, and the mark still set on the second leads to its removal
        // here.
        if (kept[i]) {
            COMMENDFacade_removeDestination(facade, nullptr, &rw->destinations[i], worker);
        }
        ORXNetioLocator_finalize(&current[i]);
    }
    // The whole array is rewritten, and entries past count become empty, so no slot keeps a copy
    // of a reference that was removed or moved. The old destinationCount drives the loop above and
    // may be replaced only now.
    for (int32_t i = 0; i < COMMEND_SRR_LOCATOR_MAX; ++i) {
        rw->destinations[i] = i < count ? updated[i] : NO_REFERENCE;
    }
    rw->destinationCount = count;
    return 1;
}

/* The preemptive ACKNACK; true when one was sent (or attempted). */
bool sendPreemptiveAck(const struct COMMENDSrReaderServiceWriterMatch *match, bool isNew, const char *method,
                       VRAKWorker *worker) noexcept
{
    // Picks one of three cases. If the last announced number has reached the bitmap's base, a set
    // built from the bitmap is sent; if the writer is new and has announced nothing, an empty set
    // goes out; otherwise nothing is sent. The announced number is stored before this call, so a
    // new writer with base 1 and 5 announced takes the first case, and one with 0 announced the
    // second.
    MIGRtpsBitmap set;
    memset(&set, 0, sizeof(set));
    bool sent = false;
    bool positive = false;
    bool nackForm = false;
    const char *what = nullptr;
    uint8_t flags = 0;
    if (compareSn(match->writerRW->lastAnnouncedSn, match->writerRW->receivedBitmap.base) >= 0) {
        // The set is held to the writer's ACK limit and then cut at the last announced number, so
        // that it does not speak of samples the writer has not yet announced.
        COMMENDBitmap_copyToRtpsBitmap(&match->writerRW->receivedBitmap, &set, match->writerRW->ackBitmapLimit);
        MIGRtpsBitmap_truncate(&set, &match->writerRW->lastAnnouncedSn);
        // Zero bits are samples not received, and they have to be counted before the inversion
        // changes their meaning. An ACKNACK set carries a set bit for each sample that is asked
        // for, so received bits 0110 are sent as 1001. With nothing missing the message counts as
        // a positive acknowledgement.
        const int32_t missing = MIGRtpsBitmap_getSetBitCount(&set, 0);
        MIGRtpsBitmap_invert(&set);
        flags = missing == 0 ? 0x02 : 0;
        positive = missing == 0;
        what = "send preemptive NACK";
        nackForm = true;
        sent = true;
    } else if (isNew && isZero(match->writerRW->lastAnnouncedSn)) {
        /* An empty set based at 1 (nothing received, nothing asked): a
         * base of 0 is no valid sequence-number set and strict peers
         * (Cyclone DDS) drop the whole message as malformed. */
        set.base = {0, 1};
        set.bitCount = 0;
        what = "send preemptive ACK";
        sent = true;
    }
    if (sent) {
        // Raised before the send, and shared by all writers of the reader, so that each message
        // carries a higher count than the one before. RTPS peers use the count to recognise
        // repeated ACKNACKs; a failed send just leaves a gap.
        ++match->readerRW->ackCount;
        // Starts at 0 because it is booked in the statistics below even when the send fails.
        int32_t bytes = 0;
        if (!COMMENDFacade_sendAck(
                match->service->parent.facade, &bytes,
                MIGGeneratorAck_in({.flags = flags,
                                    .snState = &set,
                                    .count = match->readerRW->ackCount,
                                    .kind = ackKindOf(match->writerRW)}),
                COMMENDFacadeReaderMessage_in({.destinations = match->writerRW->destinations,
                                               .destinationCount = match->writerRW->destinationCount,
                                               .transportPriority = (int32_t)match->writerRO->messageClass,
                                               .readerObjectId = match->readerId,
                                               .writerGuid = match->writerGuid,
                                               .remoteSecurity = &match->writerRW->destinationInfo,
                                               .securityProperty = &match->readerRW->sendSecurityInfo,
                                               .endianness = match->readerRO->endianness}),
                worker)) {
            SRR_LOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_ANY_FAILURE_s, what);
        }
        countSent(match->readerRW, match->writerRW, positive, bytes);
        if (nackForm) { /* it answers any request of the writer */
            match->writerRW->ackFlags &= (uint8_t)~COMMEND_SRR_ACK_FLAG_ANSWER_REQUESTED;
        }
    }
    // Done whether or not a message went out: the preemptive state starts over with no remembered
    // number and with spacing and last time at zero. The return value alone tells the caller if
    // the periodic event is worth posting.
    match->writerRW->preemptiveAckSn = UNKNOWN_SN;
    match->writerRW->preemptiveAckPending = 1;
    ORXNtpTime_setZero(&match->writerRW->preemptiveAckSpacing);
    ORXNtpTime_setZero(&match->writerRW->lastPreemptiveAckTime);
    return sent;
}

/* One of the reader's events: its listener, the reader's flag that says it
 * is posted, its period and, for the periodic one, its epoch (else null). */
struct ReaderEvent {
    // The pointers are borrowed for the length of the postReaderEvent call. The flag points into
    // the reader's RW area, so that area must be held while the event is posted.
    COMMENDSrReaderServiceEventListener *listener;
    int32_t *postedFlag;
    const ORXNtpTime *period;
    const int32_t *epoch;
};

/* Posts one of the reader's events unless it is already posted; the
 * cookie is the reader's weak reference (and the epoch for the periodic
 * one). 0 only when posting failed. */
int32_t postReaderEvent(COMMENDSrReaderService *service, VRAKCursor *readerCursor, const ReaderEvent &event,
                        const ORXEventActivityInfo *activity, const char *method) noexcept
{
    // Nothing here reads the posted flag; both callers test it beforehand, inside the reader's RW
    // area. Without a weak reference the event could not name its reader, so it is not posted, the
    // flag stays clear and the assertion still succeeds.
    VRAKWeakReference wr = NO_REFERENCE;
    if (!VRAKCursor_getWeakReference(readerCursor, nullptr, &wr)) {
        SRR_LOG(ORX_LOG_BIT_WARNING, nullptr, method, VRAK_LOG_CURSOR_CREATE_WR_FAILURE_s, "event");
        return 1;
    }
    // Cookie layout: the reader's weak reference at byte 0 and, for an event with an epoch, the
    // epoch right behind it. The length passed on covers just the part in use. A listener that
    // reads the cookie relies on these offsets, so both sides have to change together.
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &wr, sizeof(wr));
    int32_t length = COMMEND_SRR_EVENT_COOKIE_LENGTH;
    if (event.epoch != nullptr) {
        memcpy(cookie.u.bytes + sizeof(wr), event.epoch, sizeof(*event.epoch));
        length = COMMEND_SRR_PERIODIC_EVENT_COOKIE_LENGTH;
    }
    COMMENDFacade *facade = service->parent.facade;
    ORXNtpTime now = {0, 0};
    ORXClock_getTime(facade->participantClock, &now);
    ORXNtpTime time;
    // The due time is now plus the period. addTime saturates, so a period with the largest seconds
    // value gives the latest representable time and not one that has wrapped into the past.
    COMMENDSrReaderService_addTime(&time, &now, event.period);
    const ORXNtpTime snooze = {0, 0};
    // The flag is set after a successful post and not before. A failed post leaves it clear, so a
    // later assertion can try again.
    if (!ORXEventGenerator_postEvent(facade->eventGenerator, &time, &snooze, &event.listener->parent, &cookie, length,
                                     activity)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    *event.postedFlag = 1;
    return 1;
}

// A zero time means "off" in this file: without a round-trip time no nack infos are kept, and
// without a period the event concerned is not posted.
bool isNonZeroTime(const ORXNtpTime &t) noexcept { return t.sec != 0 || t.frac != 0; }

/* Builds the RW area of a new writer in rw (zero-filled by the caller).
 * 0 on failure, with whatever it took given back. */
int32_t buildNewWriterRW(COMMENDSrReaderServiceRemoteWriterRW *rw, const COMMENDSrReaderServiceReaderRO *readerRO,
                         COMMENDSrReaderServiceReaderRW *readerRW,
                         const COMMENDSrReaderServiceRemoteWriterProperty *property, const char *method) noexcept
{
    // Works on a struct that is not in the table yet, so a failure leaves no half-built record
    // behind. Nothing stored here may point into rw itself, because the caller copies the struct;
    // such parts wait for finishNewWriterRW.
    rw->sampleListener = readerRO->parent.sampleListener;
    rw->activityListener = readerRO->activityListener;
    rw->bitmapLimit = capLimit(property->firstLimit);
    rw->ackBitmapLimit = capLimit(property->secondLimit);
    // An ACK may not cover more than the receive limit. With firstLimit 64 and secondLimit -1,
    // capLimit gives 64 and 256, and the second is then lowered to 64. A receive limit of 0 lowers
    // nothing.
    if (rw->bitmapLimit > 0 && rw->ackBitmapLimit > rw->bitmapLimit) {
        rw->ackBitmapLimit = rw->bitmapLimit;
    }
    /* A reader that made its batch resources at creation keeps them for
     * its writers, but a writer enters batch mode only with its first
     * batch (the receive path asserts the writer's resources then): a
     * writer that never batches is acknowledged with plain ACKNACKs. */
    if (!COMMENDBitmap_init(&rw->receivedBitmap, readerRW->receiveWindowWords, readerRW->bitmapWordPool)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_INIT_FAILURE_s, "dataReceived");
        return 0;
    }
    // Nack infos are kept only for a reader with a round-trip time. A null nackInfoPool is the
    // sign for the other case, and both finishNewWriterRW and the release code go by it.
    if (isNonZeroTime(readerRW->roundTripTime)) {
        VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        poolProperty.growth.initial = 8;
        poolProperty.growth.maximal = -1;
        poolProperty.growth.increment = -1;
        rw->nackInfoPool = VRAKFastBufferPool_newWithParams(
            (int32_t)sizeof(COMMENDSrReaderNackInfo), (int32_t)alignof(COMMENDSrReaderNackInfo), nullptr, nullptr,
            nullptr, nullptr, &poolProperty, "struct COMMENDSrReaderNackInfo", 0);
        if (rw->nackInfoPool == nullptr) {
            SRR_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_CREATION_FAILURE_s, "nack info pool");
            COMMENDBitmap_finalize(&rw->receivedBitmap);
            return 0;
        }
    }
    // Unknown is tested before plusOne, since UNKNOWN_SN plus one would be 0, which is no valid
    // base. A last reserved number of 41 gives base 42; an unknown one is stored as 0 and gives
    // base 1. The stored 0 also leaves the start position open for
    // setReaderLastReceivedSnWithKind.
    const bool lastReservedKnown = !isUnknown(property->lastReservedSn);
    rw->lastReservedSn = lastReservedKnown ? property->lastReservedSn : VRAKSequenceNumber{0, 0};
    const VRAKSequenceNumber base = lastReservedKnown ? plusOne(rw->lastReservedSn) : VRAKSequenceNumber{0, 1};
    COMMENDBitmap_reset(&rw->receivedBitmap, &base, readerRW->receiveWindowSize);
    // The reader's start offset is used only if the property allows it for this writer and the
    // offset is not 0. Otherwise the start kind and number keep the zeros of the caller's fill.
    if (property->allowStartOffset != 0 && readerRO->startOffset != 0) {
        rw->startKind = -1;
        rw->startSn.high = 0;
        rw->startSn.low = readerRO->startOffset;
    }
    rw->firstHeartbeatPending = 1;
    memset(&rw->heartbeatSource, 0, sizeof rw->heartbeatSource);
    rw->firstVirtualHeartbeatPending = 1;
    rw->ackFlags = COMMEND_SRR_ACK_FLAG_WRITER_ACTIVE;
    // Unknown is stored as 0, because sendPreemptiveAck tests for zero to find a new writer that
    // has announced nothing.
    rw->lastAnnouncedSn = isUnknown(property->lastAnnouncedSn) ? VRAKSequenceNumber{0, 0} : property->lastAnnouncedSn;
    rw->destinationInfo = property->destinationInfo;
    // The zero fill is not enough for these: an empty reference is recognised by its slot being
    // VRAK_WEAK_REFERENCE_SLOT_NONE, so each entry is set explicitly.
    for (int32_t i = 0; i < COMMEND_SRR_LOCATOR_MAX; ++i) {
        rw->sessionEntryPorts[i] = NO_REFERENCE;
        rw->destinations[i] = NO_REFERENCE;
    }
    return 1;
}

/* Parts of the new RW that point into the record itself, set once it is
 * in place. */
int32_t finishNewWriterRW(COMMENDSrReaderServiceRemoteWriterRW *rw, COMMENDSrReaderServiceReaderRW *readerRW,
                          const char *method) noexcept
{
    // Run on the local struct before the copy, this would leave the record with links to a stack
    // object. The order list is initialised even without a pool; the skip list needs one and
    // borrows its description from the reader, which has to outlive the record.
    VRAKInlineList_init(&rw->outstandingNackOrder);
    if (rw->nackInfoPool != nullptr && !VRAKSkiplist_init(&rw->outstandingNackList, &readerRW->nackListDescription,
                                                          COMMENDSrReaderNackInfo_compare, nullptr, 0, 0)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_INIT_FAILURE_s, "outstanding nack list");
        return 0;
    }
    return 1;
}


} // namespace

/* ---- Time ------------------------------------------------------------------------ */

void COMMENDSrReaderService_addTime(struct ORXNtpTime *result, const struct ORXNtpTime *a,
                                    const struct ORXNtpTime *b) noexcept
{
    const int64_t limit = INT64_C(0xFFFFFFFF);
    // A time with the largest seconds value counts as "never", and adding to it keeps it so. The
    // result is written only after both inputs were read, so it may be the same object as a or b.
    if (a->sec >= limit || b->sec >= limit) {
        result->sec = limit;
        result->frac = 0xFFFFFFFFu;
        return;
    }
    int64_t sec = a->sec + b->sec;
    if (sec > limit) sec = limit;
    if (sec < -limit) sec = -limit;
    // The fractions are added in 64 bits to make the carry visible. For {1, 0x80000000} plus {2,
    // 0xC0000000} the sum is 0x140000000, so the seconds go from 3 to 4 and the low 32 bits leave
    // 0x40000000: 1.5 + 2.75 = 4.25.
    const uint64_t frac = (uint64_t)a->frac + (uint64_t)b->frac;
    if (frac > 0xFFFFFFFFu) {
        // With the seconds already at the limit, a carry would push them one past it, so the
        // result becomes the largest time instead.
        if (sec >= limit) {
            result->sec = limit;
            result->frac = 0xFFFFFFFFu;
            return;
        }
        ++sec;
    }
    result->sec = sec;
    result->frac = (uint32_t)frac;
}

/* ---- Candidate locators ------------------------------------------------------------- */

int32_t COMMENDSrReaderService_getCandidateLocators(struct COMMENDSrReaderService *service, int32_t *countOut,
                                                    struct ORXNetioLocator *locatorsOut,
                                                    const struct COMMENDSrReaderServiceReaderRO *readerRO,
                                                    const struct COMMENDSrReaderServiceRemoteWriterProperty *property,
                                                    struct VRAKWorker *worker) noexcept
{
    // Filters the property's locators into locatorsOut, which needs room for
    // COMMEND_SRR_LOCATOR_MAX entries, and keeps their order. The outcome is the count, which may
    // be 0; the return value is 1 in all cases. A negative locator count is taken as 0 and a
    // larger one is cut.
    ORXNetioConfigurator *configurator = service->parent.facade->configurator;
    const int32_t locatorCount = property->locatorCount < 0                         ? 0
                                 : property->locatorCount > COMMEND_SRR_LOCATOR_MAX ? COMMEND_SRR_LOCATOR_MAX
                                                                                    : property->locatorCount;
    bool shmemReaches = false;
    bool inProcess = false;
    // Shared memory counts as usable if the reader has no transport aliases or lists "shmem" among
    // them, and the writer offers at least one such locator. ignoreSharedMemory turns off this
    // test and the next, and then no locator is dropped.
    if (property->ignoreSharedMemory == 0 &&
        (readerRO->transportAliases.value[0] == '\0' ||
         VRAKString_hasMatchingElement(readerRO->transportAliases.value, "shmem", ',') != 0)) {
        for (int32_t i = 0; i < locatorCount && !shmemReaches; ++i) {
            shmemReaches = ORXNetioConfigurator_isShmemTransport(configurator, property->locators[i].kind) != 0;
        }
    }
    if (property->ignoreSharedMemory == 0) {
        for (int32_t i = 0; i < locatorCount && !inProcess; ++i) {
            inProcess = COMMENDLocator_reachesThisProcess(configurator, &property->locators[i], worker) != 0;
        }
    }
    int32_t count = 0;
    for (int32_t i = 0; i < locatorCount; ++i) {
        const ORXNetioLocator &locator = property->locators[i];
        /* A writer of this process is answered within it alone. */
        if (inProcess && ORXNetioConfigurator_isShmemTransport(configurator, locator.kind) != 0) {
            continue;
        }
        // Once a closer path exists, network locators that would reach the same writer again are
        // dropped. Take shared memory, a local UDPv4 and a remote UDPv4 locator with
        // udpv4SameHostPreference set: shared memory and the remote one stay, so the count is 2.
        // UDPv4 WAN locators go in either case, without a look at the preference.
        if (shmemReaches || inProcess) {
            const bool udpv4 = ORXNetioConfigurator_isUdpv4Transport(configurator, locator.kind) != 0;
            const bool udpv6 = ORXNetioConfigurator_isUdpv6Transport(configurator, locator.kind) != 0;
            if (((udpv4 && readerRO->parent.udpv4SameHostPreference != 0) ||
                 (udpv6 && readerRO->parent.udpv6SameHostPreference != 0)) &&
                ORXNetioConfigurator_isLocalLocator(configurator, &locator, worker)) {
                continue;
            }
            if (ORXNetioConfigurator_isUdpv4WanTransport(configurator, locator.kind)) {
                continue;
            }
        }
        locatorsOut[count] = locator;
        // The copies don't own their host names, so callers can let the array go without
        // finalising it.
        locatorsOut[count].hostname = nullptr;
        ++count;
    }
    *countOut = count;
    return 1;
}

/* ---- Assertion -------------------------------------------------------------------- */

int32_t COMMENDSrReaderService_assertRemoteWriter(struct COMMENDSrReaderService *service, uint32_t readerId,
                                                  const struct MIGRtpsGuid *writerGuid, const void *sampleReference,
                                                  const void *activityReference,
                                                  const struct COMMENDSrReaderServiceRemoteWriterProperty *property,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_assertRemoteWriter";
    // Creates the writer's record or refreshes the one that exists, then runs the common part for
    // both. A new record is built on the stack, inserted, given its destinations and self-pointing
    // parts, and registered with the interpreter last, so that messages are routed to it only when
    // it is usable. A re-assertion takes over locators, announced number and session ports;
    // limits, start position and the read-only area stay as first asserted.
    if (service == nullptr || writerGuid == nullptr || property == nullptr || worker == nullptr) {
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    /* What the events posted below were asserted for. */
    ORXEventActivityInfo activity;
    memset(&activity, 0, sizeof(activity));
    activity.entityWord = readerId;
    activity.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FORMATTED;
    activity.activityResource.resource.format = "Assert remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n";
    // Points into this same struct, so a plain copy of activity would still refer to the
    // parameters of this one.
    activity.activityResource.resource.params = activity.activityResource.parameterStorage;
    // The text goes in as an address and the other parameters as numbers, each in a 64-bit cell.
    // Their order has to match the conversions in the format above.
    activity.activityResource.parameterStorage[0] = (uint64_t)(uintptr_t)entityKindName(writerGuid->objectId);
    activity.activityResource.parameterStorage[1] = writerGuid->hostId;
    activity.activityResource.parameterStorage[2] = writerGuid->appId;
    activity.activityResource.parameterStorage[3] = writerGuid->instanceId;
    activity.activityResource.parameterStorage[4] = writerGuid->objectId;
    VRAKCursor *readers = startCursor(service->parent.readerCursor, false, READER_TABLE, METHOD_NAME, worker);
    if (readers == nullptr) {
        return 0;
    }
    if (!VRAKCursor_gotoKeyEqual(readers, nullptr, &readerId)) {
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        VRAKCursor_finish(readers);
        return 0;
    }
    const auto *readerRO = static_cast<const COMMENDSrReaderServiceReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(readers));
    VRAKExclusiveArea *readerEA = VRAKCursor_getRecordEAFnc(readers);
    if (readerRO == nullptr || readerEA == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, READER_TABLE);
        VRAKCursor_finish(readers);
        return 0;
    }
    // The remote-writer table is taken before the reader's RW area, as in removeRemoteWriter. Both
    // functions must keep to one order, or two threads could each wait for what the other holds.
    VRAKCursor *writers =
        startCursor(service->parent.remoteWriterCursor, true, REMOTE_WRITER_TABLE, METHOD_NAME, worker);
    if (writers == nullptr) {
        VRAKCursor_finish(readers);
        return 0;
    }
    auto *readerRW = static_cast<COMMENDSrReaderServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
    if (readerRW == nullptr) {
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                      "in \"%s\" table", READER_TABLE);
        VRAKCursor_finish(writers);
        VRAKCursor_finish(readers);
        return 0;
    }
    COMMENDFacade *facade = service->parent.facade;
    const COMMENDSrReaderServiceRemoteWriterKey key = remoteWriterKey(readerId, writerGuid);
    // The table is held from here to the end, so the answer stays true: no other thread can insert
    // the same key before the record is created below.
    const bool isNew = !VRAKCursor_gotoKeyEqual(writers, nullptr, &key);
    ORXNetioLocator candidates[COMMEND_SRR_LOCATOR_MAX];
    int32_t candidateCount = 0;
    COMMENDSrReaderService_getCandidateLocators(service, &candidateCount, candidates, readerRO, property, worker);

    // Declared ahead of the first goto: C++ forbids a jump past an initialised variable that is
    // still in scope at the label. The common part has its own braces for the same reason.
    int32_t ok = 0;
    COMMENDSrReaderServiceRemoteWriterRW *rw = nullptr;
    const COMMENDSrReaderServiceRemoteWriterRO *writerRO = nullptr;
    if (isNew) {
        // Both references are needed only to create a record. They are not read on re-assertion,
        // so the caller may then pass null.
        if (sampleReference == nullptr || activityReference == nullptr) {
            SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
            goto done;
        }
        // The read-only area is filled once, at insertion, so it holds what stays fixed for the
        // life of the record. Anything a re-assertion has to change belongs in the RW area.
        COMMENDSrReaderServiceRemoteWriterRO ro;
        memset(&ro, 0, sizeof(ro));
        memcpy(ro.sampleReference, sampleReference, sizeof(ro.sampleReference));
        memcpy(ro.activityReference, activityReference, sizeof(ro.activityReference));
        ro.messageClass = readerRO->messageClass;
        ro.heartbeatsAreFinal = (property->heartbeatsAreFinal != 0 || readerRO->heartbeatsAreFinal != 0) ? 1 : 0;
        ro.zeroBasedFragmentNumbers = property->zeroBasedFragmentNumbers;
        ro.pureNackEnabled = property->pureNackEnabled;
        if (!VRAKCursor_getWeakReference(readers, nullptr, &ro.readerWR)) ro.readerWR = NO_REFERENCE;
        // Fragments are reassembled only for a reader that has a resource pool; otherwise the
        // table stays null, which the release code accepts. Until the record is inserted this
        // function owns the table and has to delete it on failure.
        if (readerRO->parent.resourcePool != nullptr) {
            ro.fragmentedSampleTable = COMMENDFragmentedSampleTable_new(readerRO->parent.resourcePool);
            if (ro.fragmentedSampleTable == nullptr) {
                SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "fragmentedSampleTable");
                goto done;
            }
        }
        COMMENDSrReaderServiceRemoteWriterRW built;
        memset(&built, 0, sizeof(built));
        if (!buildNewWriterRW(&built, readerRO, readerRW, property, METHOD_NAME)) {
            if (ro.fragmentedSampleTable != nullptr) COMMENDFragmentedSampleTable_delete(ro.fragmentedSampleTable);
            goto done;
        }
        VRAKWeakReference wr = NO_REFERENCE;
        int32_t existed = 0;
        rw = static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(
            VRAKCursor_assertAndModifyReadWriteArea(writers, nullptr, &existed, &wr, &key, &ro, readerEA));
        // The lookup found no such key, so an existing record here is an error and is left
        // untouched. Its RW area is finished at once and rw set to null, otherwise the code at
        // done would finish it a second time.
        if (rw == nullptr || existed) {
            SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, REMOTE_WRITER_TABLE);
            if (rw != nullptr) VRAKCursor_finishReadWriteArea(writers);
            rw = nullptr;
            // The table took over nothing, so the local structs still own the bitmap words, the
            // nack pool and the fragment table.
            releaseRemoteWriterResources(service, readerRW, &ro, &built, worker); /* the fragment table too */
            goto done;
        }
        *rw = built;
        // The words now belong to the record; the local struct lets go of them so that they have
        // one owner.
        built.receivedBitmap.words = nullptr;
        writerRO = static_cast<const COMMENDSrReaderServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
        // Done on the record and not on the local struct, so the references are stored straight
        // where the release code will look for them. A result of 0 is accepted, and the writer
        // then stays without destinations.
        rw->destinationCount =
            addDestinations(service, rw->destinations, candidates, candidateCount, writerGuid, METHOD_NAME, worker);
        if (!finishNewWriterRW(rw, readerRW, METHOD_NAME)) {
            goto done;
        }
        // What the interpreter hands back with each message of this writer: the writer's record,
        // the reader's record and the exclusive area that guards both. The receive path needs the
        // reader's reference, so failing to get it ends the assertion.
        ListenerRefs refs = {wr, NO_REFERENCE, readerEA};
        if (!VRAKCursor_getWeakReference(readers, nullptr, &refs.reader)) {
            SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_CREATE_WR_FAILURE_s, READER_TABLE);
            goto done;
        }
        if (!registerListener(service, refs, readerId, writerGuid, METHOD_NAME, worker)) {
            goto done;
        }
    } else {
        writerRO = static_cast<const COMMENDSrReaderServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
        int32_t reason = 0;
        rw = static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteAreaSafe(writers, &reason));
        if (rw == nullptr || writerRO == nullptr) {
            SRR_LOG(modifyFailureLevel(reason), worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                    REMOTE_WRITER_TABLE);
            if (rw != nullptr) VRAKCursor_finishReadWriteArea(writers);
            rw = nullptr;
            goto done;
        }
        if (!updateDestinations(service, rw, {candidates, candidateCount}, writerGuid, readerId, METHOD_NAME, worker)) {
            goto done;
        }
        // The announced number moves only forward. With 20 on record, a property that says 15
        // changes nothing, so older information can't hide samples that are known to exist.
        if (!isUnknown(property->lastAnnouncedSn) && compareSn(property->lastAnnouncedSn, rw->lastAnnouncedSn) > 0) {
            rw->lastAnnouncedSn = property->lastAnnouncedSn;
        }
        // Unlike the destinations, session entry ports are not compared with the new ones: all are
        // removed here and the common part adds those of the property. The count must return to 0,
        // since it is the index for the new entries.
        for (int32_t i = 0; i < rw->sessionEntryPortCount; ++i) {
            if (rw->sessionEntryPorts[i].slot != VRAK_WEAK_REFERENCE_SLOT_NONE) {
                COMMENDFacade_removeEntryport(facade, &rw->sessionEntryPorts[i], worker);
            }
            rw->sessionEntryPorts[i] = NO_REFERENCE;
        }
        rw->sessionEntryPortCount = 0;
    }

    /* Common part. */
    {
        // Counters start from zero on re-assertion too. This has to come before the preemptive
        // ACKNACK, which is already counted in them. statisticsRef points into the record itself
        // and so can be set only once the record is in place.
        memset(&rw->statistics, 0, sizeof(rw->statistics));
        rw->statisticsRef = &rw->statistics;
        // Limited to the size of the port array. As the port count is 0 at this point for new and
        // existing writers alike, the loop can't write past its end.
        const int32_t sessionCount = property->sessionLocatorCount < 0 ? 0
                                     : property->sessionLocatorCount > COMMEND_SRR_LOCATOR_MAX
                                         ? COMMEND_SRR_LOCATOR_MAX
                                         : property->sessionLocatorCount;
        for (int32_t i = 0; i < sessionCount; ++i) {
            const ORXNetioLocatorInfo info = locatorInfoOf(property->sessionLocators[i], &readerRO->transportAliases);
            VRAKWeakReference port = NO_REFERENCE;
            // A port that can't be made is logged and skipped, and the assertion goes on with the
            // others. Successful ones are stored without gaps.
            if (COMMENDFacade_addEntryport(facade, &port, &info, worker)) {
                rw->sessionEntryPorts[rw->sessionEntryPortCount++] = port;
            } else {
                SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "session entryPort");
            }
        }
        bool preemptiveSent = false;
        // A new writer gets the preemptive ACKNACK at once, so that repair need not wait for its
        // first heartbeat. A known writer gets one only if the property forces it, and a reader
        // can turn the whole step off.
        if (readerRO->disablePreemptiveNack == 0 && (isNew || property->forcePreemptiveAck != 0)) {
            preemptiveSent = sendPreemptiveAck(COMMENDSrReaderServiceWriterMatch_in({.service = service,
                                                                                     .readerRO = readerRO,
                                                                                     .readerRW = readerRW,
                                                                                     .readerId = readerId,
                                                                                     .writerGuid = writerGuid,
                                                                                     .writerRO = writerRO,
                                                                                     .writerRW = rw}),
                                               isNew, METHOD_NAME, worker);
        } else {
            rw->preemptiveAckPending = 0;
        }
        // The writer is asserted by now; from here only a failed event post can turn the result to
        // 0.
        ok = 1;
        // The flush event belongs to the reader and not to the writer, so the first writer to get
        // here posts it and the flag holds the later ones back. It needs a sample threshold of at
        // least 1 and a period.
        if (readerRW->appAckFlushEventPosted == 0 && readerRO->appAckSamplesThreshold >= 1 &&
            isNonZeroTime(readerRO->appAckPeriod)) {
            ok = postReaderEvent(service, readers,
                                 {&service->appAckFlushEventListener, &readerRW->appAckFlushEventPosted,
                                  &readerRO->appAckPeriod, nullptr},
                                 &activity, METHOD_NAME);
        }
        // Posted only when a preemptive ACKNACK went out, since the event follows that up. The
        // epoch is read while the RW area is held, and the cookie carries the value it had at
        // posting.
        if (ok && preemptiveSent && isNonZeroTime(readerRW->nackPeriod) && readerRW->ackPeriodicEventPosted == 0) {
            const int32_t epoch = readerRW->ackPeriodicEventEpoch;
            ok = postReaderEvent(
                service, readers,
                {&service->ackPeriodicEventListener, &readerRW->ackPeriodicEventPosted, &readerRW->nackPeriod, &epoch},
                &activity, METHOD_NAME);
        }
    }

done:
    // A null rw means the writer's RW area is not held, which is why the failure paths above reset
    // it. The areas are finished before the cursors they were opened through.
    if (rw != nullptr) {
        VRAKCursor_finishReadWriteArea(writers);
    }
    VRAKCursor_finishReadWriteArea(readers);
    VRAKCursor_finish(writers);
    VRAKCursor_finish(readers);
    return ok;
}

/* ---- Removal ------------------------------------------------------------------------ */

int32_t COMMENDSrReaderService_removeRemoteWriterWithCursor(struct COMMENDSrReaderService *service,
                                                            struct COMMENDSrReaderServiceReaderRW *readerRW,
                                                            struct VRAKCursor *remoteWriterCursor,
                                                            struct VRAKWorker *worker) noexcept
{
    // The caller has put the cursor on the record and holds the reader's RW area, whose pools take
    // back what the record borrowed. The cursor is neither moved nor finished here, so a caller
    // can use it further.
    static const char *const METHOD_NAME = "COMMENDSrReaderService_removeRemoteWriterWithCursor";
    const auto *ro =
        static_cast<const COMMENDSrReaderServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(remoteWriterCursor));
    if (ro == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                REMOTE_WRITER_TABLE);
        return 0;
    }
    int32_t reason = 0;
    auto *rw = static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(
        VRAKCursor_modifyReadWriteAreaSafe(remoteWriterCursor, &reason));
    if (rw == nullptr) {
        SRR_LOG(modifyFailureLevel(reason), worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_WRITER_TABLE);
        return 0;
    }
    const auto *key =
        static_cast<const COMMENDSrReaderServiceRemoteWriterKey *>(VRAKCursor_getKeyFnc(remoteWriterCursor));
    if (key == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, REMOTE_WRITER_TABLE);
        VRAKCursor_finishReadWriteArea(remoteWriterCursor);
        return 0;
    }
    // The key lies in the record, which is gone by the time the interpreter row is looked up, so a
    // copy is taken first.
    const COMMENDSrReaderServiceRemoteWriterKey keyCopy = *key;
    // Has to come before removeRecord: the areas ro and rw point to are part of the record and
    // can't be relied on afterwards.
    releaseRemoteWriterResources(service, readerRW, ro, rw, worker);
    int32_t ok = 1;
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(remoteWriterCursor, nullptr, &alreadyRemoved)) {
        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, REMOTE_WRITER_TABLE);
        ok = 0;
    } else {
        // The row was keyed by writer GUID and reader id, and the same key is rebuilt from the
        // copy. A failure here gives 0 although the record is already removed, so 0 does not mean
        // that the writer is still in the table.
        const MIGInterpreterListenerKey listenerKey = interpreterKey(keyCopy.readerId, &keyCopy.writerGuid);
        if (!MIGInterpreter_removeListener(service->parent.facade->interpreter, &listenerKey, worker)) {
            char text[48];
            ORXOsapiUtility_snprintf(text, sizeof(text), "0x%08X,0x%08X,0x%08X,0x%08X", keyCopy.writerGuid.hostId,
                                     keyCopy.writerGuid.appId, keyCopy.writerGuid.instanceId,
                                     keyCopy.writerGuid.objectId);
            SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, text);
            ok = 0;
        }
    }
    VRAKCursor_finishReadWriteArea(remoteWriterCursor);
    return ok;
}

int32_t COMMENDSrReaderService_removeRemoteWriter(struct COMMENDReaderService *service, uint32_t readerId,
                                                  const struct MIGRtpsGuid *writerGuid,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_removeRemoteWriter";
    // The generic service type is accepted so that the function fits the common interface. The
    // cast holds only for a service that really is a COMMENDSrReaderService.
    auto *self = reinterpret_cast<COMMENDSrReaderService *>(service);
    if (self == nullptr || writerGuid == nullptr || worker == nullptr) {
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKCursor *writers = startCursor(self->parent.remoteWriterCursor, true, REMOTE_WRITER_TABLE, METHOD_NAME, worker);
    if (writers == nullptr) {
        return 0;
    }
    // A writer that is not on record is a failure, so removing the same one twice gives 1 and then
    // 0.
    if (!gotoRemoteWriter(writers, readerId, writerGuid, METHOD_NAME)) {
        VRAKCursor_finish(writers);
        return 0;
    }
    VRAKCursor *readers = startCursor(self->parent.readerCursor, false, READER_TABLE, METHOD_NAME, worker);
    if (readers == nullptr) {
        VRAKCursor_finish(writers);
        return 0;
    }
    int32_t ok = 0;
    COMMENDSrReaderServiceReaderRW *readerRW = nullptr;
    if (!VRAKCursor_gotoKeyEqual(readers, nullptr, &readerId)) {
        // A remote-writer record exists only under its reader, so a missing reader is reported as
        // a broken precondition and not as a plain lookup failure.
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
    } else if ((readerRW = static_cast<COMMENDSrReaderServiceReaderRW *>(
                    VRAKCursor_modifyReadWriteArea(readers, nullptr))) == nullptr) {
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                      "in \"%s\" table", READER_TABLE);
    } else {
        ok = COMMENDSrReaderService_removeRemoteWriterWithCursor(self, readerRW, writers, worker);
        if (!ok) {
            SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_REMOVE_FAILURE_s, "remote writer record");
        }
        VRAKCursor_finishReadWriteArea(readers);
    }
    VRAKCursor_finish(readers);
    VRAKCursor_finish(writers);
    return ok;
}

/* ---- Start position ---------------------------------------------------------------- */

int32_t COMMENDSrReaderService_setReaderLastReceivedSnWithKind(struct COMMENDSrReaderService *service,
                                                               int32_t *resultOut, uint32_t readerId,
                                                               const struct MIGRtpsGuid *writerGuid, int32_t startKind,
                                                               const struct VRAKSequenceNumber *sn,
                                                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_setReaderLastReceivedSn";
    int32_t dummy = 0;
    int32_t *result = resultOut != nullptr ? resultOut : &dummy;
    *result = COMMEND_SRR_LAST_SN_RESULT_FAILED;
    // Null arguments leave the result at FAILED. REFUSED is kept for well-formed calls that the
    // state or the number rules out, so a caller can tell a request that was turned down from an
    // internal failure.
    if (service == nullptr || writerGuid == nullptr || sn == nullptr || worker == nullptr) {
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Negative numbers are turned away, among them UNKNOWN_SN with its high word of -1.
    if (sn->high < 0) {
        *result = COMMEND_SRR_LAST_SN_RESULT_REFUSED;
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Unlike assertion and removal, this changes a single existing record, so the table is not
    // held as a whole and the record's own RW area is enough.
    VRAKCursor *writers =
        startCursor(service->parent.remoteWriterCursor, false, REMOTE_WRITER_TABLE, METHOD_NAME, worker);
    if (writers == nullptr) {
        return 0;
    }
    if (!gotoRemoteWriter(writers, readerId, writerGuid, METHOD_NAME)) {
        *result = COMMEND_SRR_LAST_SN_RESULT_REFUSED;
        VRAKCursor_finish(writers);
        return 0;
    }
    int32_t reason = 0;
    auto *rw =
        static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteAreaSafe(writers, &reason));
    if (rw == nullptr) {
        SRR_LOG(modifyFailureLevel(reason), worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_WRITER_TABLE);
        VRAKCursor_finish(writers);
        return 0;
    }
    int32_t ok = 0;
    // A start position may be set only while no number is reserved. Once lastReservedSn is
    // non-zero, moving the bitmap's base would throw away what it has recorded as received.
    if (!isZero(rw->lastReservedSn)) {
        *result = COMMEND_SRR_LAST_SN_RESULT_REFUSED;
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
    } else {
        // With a start kind the position is just noted; the bitmap stays where it is and
        // lastReservedSn stays 0, so a later call can still replace it. With kind 0 the number
        // takes effect at once, and a number of 0 then succeeds without changing anything.
        if (startKind != 0) {
            rw->startKind = startKind;
            rw->startSn = *sn;
        } else if (!isZero(*sn)) {
            rw->lastReservedSn = *sn;
            /* The bitmap holds only the words it was given: a writer limit
             * above the receive window gets the window's bits. */
            const int32_t capacityBits = rw->receivedBitmap.capacityWords * 32;
            // With sn 100, a limit of 256 and 4 words, the capacity is 4 * 32 = 128, so the bitmap
            // is reset to 128 bits from base 101. Everything up to 100 counts as dealt with and is
            // not asked for.
            const int32_t bits = rw->bitmapLimit < capacityBits ? rw->bitmapLimit : capacityBits;
            const VRAKSequenceNumber base = plusOne(*sn);
            COMMENDBitmap_reset(&rw->receivedBitmap, &base, bits);
        }
        *result = COMMEND_SRR_LAST_SN_RESULT_OK;
        ok = 1;
    }
    VRAKCursor_finishReadWriteArea(writers);
    VRAKCursor_finish(writers);
    return ok;
}
