/* The best-effort writer's remote readers, their destinations and groups:
 * assertRemoteReader, removeRemoteReader, invalidateRemoteReaderFilter and
 * getMatchedDestinations.
 *
 * Every destination a reader record lists holds one sender reference taken
 * here; a group lives while at least one reader is reached through its
 * destination and is removed with its last reader. Runs on the
 * presentation layer's thread: the tables are locked first, then record
 * areas are opened under the writer's exclusive area.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "commend/bew/BeWriterService.h"
#include "commend/bew/BeWriterService_impl.h"
#include "commend/facade/RemoteReaderCandidates.h"
#include "commend/facade/WriterServiceProperty.h"
#include "netio/common/LocatorInlineList.h"
#include "netio/configurator/Configurator.h"
#include "transport/common/Transport.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "commend/common/EncapsulationInfo.h"

using namespace zeph::commend::detail;


namespace zeph::commend::detail {

// Takes a reader out of the group's fixed array of listed readers, not out of its node list or its
// reference count. That split lets invalidateRemoteReaderFilter unlist a reader that stays a
// member, while removeGroup does the remaining work itself. A reader that is not listed changes
// nothing, which is also the case for multicast groups, since joinGroup lists readers in unicast
// groups only.
void removeGroupReader(COMMENDBeWriterServiceGroupRW *group, const COMMENDBeWriterServiceRemoteReaderRW *reader,
                       const VRAKWeakReference &readerWR) noexcept
{
    // The count is clamped to the array size before it is used as an index, so both the search and
    // the swap below stay inside listedReaders.
    const uint32_t count = group->listedReaderCount < COMMEND_BE_WRITER_SERVICE_LISTED_READERS_MAX
                               ? group->listedReaderCount
                               : COMMEND_BE_WRITER_SERVICE_LISTED_READERS_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        if (sameWR(group->listedReaders[i], readerWR)) {
            // The last listed reader fills the hole, so the array stays dense but its order is not
            // kept. With {A, B, C}, removing A gives {C, B, null} and a count of 2. When the
            // reader is itself the last one, it is copied onto itself and then cleared.
            group->listedReaders[i] = group->listedReaders[count - 1];
            group->listedReaders[count - 1] = nullWR();
            --group->listedReaderCount;
            // The filtered count covers listed readers with a filter, so it drops only here, once
            // the reader was found in the array. The caller must pass the reader with the
            // filterIndex it was counted with; clearing or replacing that index first would leave
            // the count too high.
            if (reader->filterIndex != COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE &&
                group->filteredReaderCount > 0) {
                --group->filteredReaderCount;
            }
            return;
        }
    }
}

// Empties the group's node list back into the writer service's node pool. The group's area must be
// open, and removeGroup calls this before it removes the record, because the list head lives in
// the record and the nodes could not be reached afterwards.
void releaseGroupReaders(COMMENDBeWriterService *s, COMMENDBeWriterServiceGroupRW *group) noexcept
{
    VRAKInlineListNode *n = VRAKInlineList_getFirst(&group->readers);
    while (n != nullptr) {
        // The successor is read before the node is unlinked and handed back, since the node's
        // links may not be used once the pool owns the buffer again.
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        VRAKInlineList_removeNodeEA(&group->readers, n);
        // The buffer was taken from the pool as a VRAKInlineListWRNode but is returned through its
        // list node pointer, so the list node has to stay the first member of that type.
        VRAKFastBufferPool_returnBuffer(s->wrNodePool, n);
        n = next;
    }
}

} // namespace zeph::commend::detail

namespace {

using Candidate = COMMENDRemoteReaderCandidate;

/* The candidates of one assertion; the plug-in arrays go back when it ends. */
struct Candidates : COMMENDRemoteReaderCandidates {
    // The base structure is set up with the writer's plug-in pool, so an object of this type must
    // not outlive that pool.
    explicit Candidates(VRAKFastBufferPool *pluginPool) { COMMENDRemoteReaderCandidates_initialize(this, pluginPool); }
    // Copying is ruled out because two objects would finalize the same plug-in arrays, handing
    // them back twice.
    Candidates(const Candidates &) = delete;
    Candidates &operator=(const Candidates &) = delete;
    ~Candidates() { COMMENDRemoteReaderCandidates_finalize(this); }
};

/* A locator copied without its host name (destinations are keyed by address). */
void copyLocator(ORXNetioLocator *out, const ORXNetioLocator *in) noexcept
{
    *out = *in;
    // The assignment above copies the pointer, not the name. Clearing it keeps the copy from
    // sharing the source's host name, so the source can be finalized while the copy is still in
    // use.
    out->hostname = nullptr;
}

void logGuid(int32_t level, const char *method, const char *text, const MIGRtpsGuid &g) noexcept
{
    BEW_PARAM_LOG(level, nullptr, method, ORX_LOG_EMPTY_TEMPLATE, "%s (0x%08X,0x%08X,0x%08X:0x%08X)", text, g.hostId,
                  g.appId, g.instanceId, g.objectId);
}

void logLocatorChange(const char *method, const ORXNetioLocator &l, bool added, const MIGRtpsGuid &g,
                      uint32_t writerOid) noexcept
{
    COMMENDRemoteReader_logLocatorChange(added ? COMMEND_LOG_ADD_LOCATOR_ssgsx : COMMEND_LOG_REMOVE_LOCATOR_ssgsx, &l,
                                         &g, writerOid, COMMEND_SUBMODULE_MASK_BEW, method);
}

// Builds what the sender's equivalence check compares. Current and candidate destinations both
// pass through here with the writer's present transport priority and alias list, so a difference
// found between them comes from the locators.
ORXNetioLocatorInfo infoOf(const ORXNetioLocator &l, const COMMENDLocalWriterRO *ro, int32_t transportPriority) noexcept
{
    ORXNetioLocatorInfo info;
    // The structure is zeroed first so that members not set below hold a defined value when the
    // sender reads them.
    memset(&info, 0, sizeof(info));
    copyLocator(&info.locator, &l);
    info.transport_priority = transportPriority;
    info.aliasList = ro->aliasList;
    return info;
}

/* Adds the destination of a candidate; false (and nothing added) when the
 * sender cannot reach it. */
bool addDestination(COMMENDBeWriterService *s, VRAKWeakReference *out, Candidate *c, const COMMENDLocalWriterRO *ro,
                    int32_t transportPriority, bool addReference, VRAKWorker *worker) noexcept
{
    // With addReference false the sender still resolves the destination into `out` but takes no
    // further reference. takeUnicastDestinations relies on this for a destination the reader
    // already holds, because one reference is given back per listed destination later.
    return COMMENDRemoteReaderCandidate_addDestination(s->parent.facade->sender, c, ro, transportPriority, out, nullptr,
                                                       addReference ? 1 : 0, worker) != 0;
}

// The result is that of the shared notification, turned into a bool. joinGroup returns it as its
// own result, so a failing listener makes the whole assert fail.
bool notifyUnreachable(const COMMENDBeWriterServiceWriterRW *rw, const COMMENDLocalWriterRO *ro,
                       const MIGRtpsGuid &guid, const ORXNetioLocator &l, const char *method,
                       VRAKWorker *worker) noexcept
{
    return COMMENDRemoteReader_notifyUnreachable(rw->sampleListener, ro, &guid, &l, COMMEND_SUBMODULE_MASK_BEW, method,
                                                 worker) != 0;
}

/* The smallest minimum separation of the writer's readers reached through
 * the destination, the reader `excluded` left out. */
bool calculateMinMs(COMMENDBeWriterService *s, ORXNtpTime *out, uint32_t writerOid,
                    const VRAKWeakReference &destination, const VRAKWeakReference *excluded,
                    VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_calculateMinMs";
    CursorStack cs;
    // This uses a different reader cursor, index 1, from the one assertRemoteReader and
    // removeRemoteReader hold at index 2, so the walk does not move the cursor that stands on the
    // reader being changed.
    VRAKCursor *readers = cs.start(s->remoteReaderCursor[1], REMOTE_READER_TABLE, false, METHOD_NAME, worker);
    if (readers == nullptr) {
        return false;
    }
    ORXNtpTime minimum;
    // Starting from infinity makes the first member found win the comparison. If no reader uses
    // the destination, the result stays infinite.
    ORXNtpTime_setInfinite(&minimum);
    COMMENDBeWriterServiceRemoteReaderKey first{writerOid, {0, 0, 0, 0}};
    // Larger-or-equal with a zero GUID lands on the writer's first reader whatever its GUID is.
    // This depends on the table being ordered by writer object id before GUID.
    if (VRAKCursor_gotoKeyLargerOrEqual(readers, nullptr, &first)) {
        do {
            const auto *key = static_cast<const COMMENDBeWriterServiceRemoteReaderKey *>(VRAKCursor_getKeyFnc(readers));
            // Records of one writer are adjacent, so the first key with another writer's id ends
            // the walk.
            if (key == nullptr || key->writerOid != writerOid) break;
            if (excluded != nullptr) {
                VRAKWeakReference wr = nullWR();
                // Inside a do-while, continue jumps to the loop condition, so the cursor still
                // advances past the excluded reader. The exclusion matters while an assert drops a
                // destination: the reader's record still exists then and still names that
                // destination.
                if (VRAKCursor_getWeakReference(readers, nullptr, &wr) && sameWR(wr, *excluded)) continue;
            }
            COMMENDBeWriterServiceRemoteReaderRW copy;
            // The copy stops ahead of statisticsRecord. Fields read from `copy` below must
            // therefore be declared before that member; anything from it onward is left
            // uninitialized here.
            if (!VRAKCursor_copyReadWriteArea(readers, nullptr, &copy,
                                              (int32_t)offsetof(COMMENDBeWriterServiceRemoteReaderRW, statisticsRecord),
                                              0, 0)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_COPY_FAILURE_s, REMOTE_READER_TABLE);
                // On this path *out is not written, so the caller's minimum keeps its earlier
                // value.
                return false;
            }
            bool member = sameWR(copy.multicastDestination, destination);
            // A reader belongs to the destination through its multicast reference or through one
            // of its unicast ones. The second bound keeps the index inside the array whatever
            // count was stored.
            for (uint32_t i = 0; !member && i < copy.unicastDestinationCount && i < (uint32_t)UNICAST_MAX; ++i) {
                member = sameWR(copy.unicastDestinations[i], destination);
            }
            if (member && ORXNtpTime_compare(&copy.minimumSeparation, &minimum) < 0) {
                minimum = copy.minimumSeparation;
            }
        } while (VRAKCursor_gotoNextFnc(readers));
    }
    *out = minimum;
    return true;
}

/* Takes one reader out of the group the cursor is on; removes the group
 * with its last reader. */
bool removeGroup(const COMMENDBeWriterServiceRemoteReaderRW *reader, const VRAKWeakReference &readerWR,
                 VRAKCursor *groups, const struct COMMENDBeWriterServiceOpenedWriter *opened) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_removeGroup";
    const auto *key = static_cast<const COMMENDWriterServiceGroupKey *>(VRAKCursor_getKeyFnc(groups));
    if (key == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, "groupKey");
        return false;
    }
    auto *group = static_cast<COMMENDBeWriterServiceGroupRW *>(VRAKCursor_modifyReadWriteArea(groups, nullptr));
    if (group == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, "rwGroup");
        return false;
    }
    // This comes before the reference count changes and uses the reader's filterIndex and weak
    // reference as they were when it was listed.
    removeGroupReader(group, reader, readerWR);
    /* The reader's node goes back at once (a stale node would otherwise wait
     * for the next lazy GAP to be found). */
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&group->readers); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        // The cast from list node to weak reference node is valid because the list node is the
        // first member. The group holds one node for this reader, so the search ends at the first
        // match.
        auto *wrNode = reinterpret_cast<VRAKInlineListWRNode *>(n);
        if (sameWR(wrNode->weakReference, readerWR)) {
            VRAKInlineList_removeNodeEA(&group->readers, n);
            VRAKFastBufferPool_returnBuffer(opened->service->wrNodePool, n);
            break;
        }
    }
    // The count is negative for multicast groups and positive for unicast ones, and it moves one
    // step toward zero from either side: -2 becomes -1 and 1 becomes 0. A count that is already
    // zero stays zero and falls into the removal below.
    group->refcount += group->refcount > 0 ? -1 : (group->refcount < 0 ? 1 : 0);
    // The destination is copied out because `key` points into the group record, which may be
    // removed further down while the destination is still needed.
    const VRAKWeakReference destination = key->destination;
    if (group->refcount == 0) {
        // Job agents exist only for writers with a token bucket, the same condition
        // initializeNewGroup uses to create them. The agent goes before the record because its
        // parameters refer to the group by weak reference.
        if (opened->writerRO->tokenBucket != nullptr && group->jobAgent != nullptr) {
            if (!ORXEventJobDispatcher_removeAgent(opened->service->parent.facade->jobDispatcher, group->jobAgent,
                                                   opened->worker)) {
                VRAKCursor_finishReadWriteArea(groups);
                BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "remove job agent");
                return false;
            }
            group->jobAgent = nullptr;
        }
        releaseGroupReaders(opened->service, group);
        // The area is finished before the record is removed and before the status listener runs,
        // so the listener is not called with this group open.
        VRAKCursor_finishReadWriteArea(groups);
        ORXNetioLocator locator;
        ORXNetioLocator_initialize(&locator);
        // The locator is read now because the status listener wants it after the record is gone,
        // and the caller releases the destination once this method returns.
        if (!ORXNetioSender_getLocatorFromWR(opened->service->parent.facade->sender, &locator, &destination,
                                             opened->worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "getLocatorFromWR");
            return false;
        }
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeRecord(groups, nullptr, &alreadyRemoved)) {
            ORXNetioLocator_finalize(&locator);
            BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                    GROUP_TABLE);
            return false;
        }
        // The count drops only when this call did the removal, so a record that had already gone
        // is not subtracted twice.
        if (!alreadyRemoved && opened->writerRW->groupCount > 0) --opened->writerRW->groupCount;
        // The generation rises when a group is made in openGroup and when one is removed here, so
        // comparing two values shows that the writer's set of groups changed even if the count is
        // the same. One group removed and another added leaves the count at 3, say, but moves the
        // generation by 2.
        ++opened->writerRW->groupGeneration;
        if (opened->writerRW->statusListener != nullptr &&
            opened->writerRW->statusListener->onDeleteWriterLocatorPair != nullptr) {
            opened->writerRW->statusListener->onDeleteWriterLocatorPair(opened->writerRW->statusListener,
                                                                        opened->writerRO->writerCookie,
                                                                        opened->writerOid, &locator, opened->worker);
        }
        ORXNetioLocator_finalize(&locator);
        return true;
    }
    // A new minimum is needed only if the leaving reader could have set the old one. With readers
    // at 10 ms and 50 ms the group holds 10: taking out the 50 ms reader skips the walk, while
    // taking out the 10 ms reader runs it and gives 50.
    if (ORXNtpTime_compare(&group->minimumSeparation, &reader->minimumSeparation) >= 0) {
        if (!calculateMinMs(opened->service, &group->minimumSeparation, opened->writerOid, destination, &readerWR,
                            opened->worker)) {
            VRAKCursor_finishReadWriteArea(groups);
            BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "calculateMinMs");
            return false;
        }
    }
    VRAKCursor_finishReadWriteArea(groups);
    return true;
}

/* Takes the reader out of the destination's group and releases the
 * destination once. Failures are logged; the result is always true. */
bool unregisterRemoteReaderLocator(const COMMENDBeWriterServiceRemoteReaderRW *reader,
                                   const VRAKWeakReference &readerWR, const VRAKWeakReference &destination,
                                   int32_t multicast, VRAKCursor *groups,
                                   const struct COMMENDBeWriterServiceOpenedWriter *opened) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_unregisterRemoteReaderLocator";
    COMMENDWriterServiceGroupKey key;
    // The three steps form one chain, so a failure in any of them is logged once and the later
    // steps are skipped.
    if (!groupKeyOf(opened->service, &key, opened->writerOid, destination, multicast, opened->worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "determine max message size");
    } else if (!VRAKCursor_gotoKeyEqual(groups, nullptr, &key)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "group not found");
    } else if (!removeGroup(reader, readerWR, groups, opened)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, METHOD_NAME, ORX_LOG_REMOVE_FAILURE_s, "group not found");
    }
    // The release stands outside the chain, so the reader's reference goes back even if its group
    // could not be found or updated. It comes last because removeGroup resolves the locator
    // through this destination.
    COMMENDFacade_removeDestination(opened->service->parent.facade, nullptr, &destination, opened->worker);
    return true;
}

/* The designated encapsulation of a group: the first id the destination's
 * locator lists that one of its plug-ins carries for this writer (a locator
 * that lists none takes the writer's designated encapsulation). */
bool designateEncapsulation(COMMENDBeWriterServiceGroupRW *group, const COMMENDLocalWriterRO *ro,
                            const ORXNetioLocator &locator, ZEPH_Transport_Plugin *const *plugins,
                            int32_t pluginCount) noexcept
{
    // Maps an encapsulation id to its position in the writer's own list, or -1 when the writer
    // does not offer it.
    auto writerIndexOf = [ro](uint16_t id) -> int32_t {
        for (int32_t i = 0; i < ro->encapsulationInfoCount; ++i) {
            if (ro->encapsulationInfos[i].encapsulationId == id) return i;
        }
        return -1;
    };
    // Tells whether one of the destination's plug-ins carries the id, going by the writer's table
    // of encapsulations per transport.
    auto carried = [&](uint16_t id) -> bool {
        for (int32_t t = 0; t < ro->transportEncapsulationCount; ++t) {
            const COMMENDTransportEncapsulationInfo &te = ro->transportEncapsulations[t];
            // Without a plug-in list, as when joinGroup finds no matching candidate, each of the
            // writer's transports counts as belonging to the destination.
            bool ours = plugins == nullptr || pluginCount <= 0;
            for (int32_t p = 0; !ours && p < pluginCount; ++p) ours = plugins[p] == te.plugin;
            if (!ours) continue;
            for (int32_t e = 0; e < te.encapsulationCount && e < COMMEND_TRANSPORT_ENCAPSULATION_ID_MAX; ++e) {
                if (te.encapsulations[e] == id) return true;
            }
        }
        return false;
    };
    const uint32_t listed = locator.encapsulationCount < ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX
                                ? locator.encapsulationCount
                                : ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX;
    // An empty list puts no demand on the encapsulation, so the plug-ins are not consulted. A
    // writer with no encapsulation at all still fails.
    if (listed == 0) {
        if (ro->encapsulationInfoCount <= 0) return false;
        const int32_t index = ro->designatedEncapsulationIndex;
        group->designatedEncapsulationId = (int16_t)ro->encapsulationInfos[index].encapsulationId;
        group->designatedEncapsulationIndex = index;
        return true;
    }
    // A group that already has a designation keeps its id when another reader joins, so the
    // readers sharing the destination are not switched to a different encapsulation. If the
    // locator lists that id, only the index is refreshed from the writer's list. -1 means no
    // designation has been made yet, as initializeNewGroup leaves it.
    if (group->designatedEncapsulationId != -1) {
        for (uint32_t i = 0; i < listed; ++i) {
            // The id is stored as a signed 16-bit value, so it is cast back to unsigned before the
            // comparison; otherwise ids of 0x8000 and above would turn negative and not match.
            if (locator.encapsulations[i] == (uint16_t)group->designatedEncapsulationId) {
                const int32_t index = writerIndexOf(locator.encapsulations[i]);
                if (index >= 0) {
                    group->designatedEncapsulationIndex = index;
                    return true;
                }
            }
        }
        return true; /* kept as it was */
    }
    for (uint32_t i = 0; i < listed; ++i) {
        const int32_t index = writerIndexOf(locator.encapsulations[i]);
        if (index >= 0 && carried(locator.encapsulations[i])) {
            group->designatedEncapsulationId = (int16_t)locator.encapsulations[i];
            group->designatedEncapsulationIndex = index;
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" {

/* Adds the multicast candidate's destination; *added names it (null when
 * the sender cannot reach it, which is reported). False only when the
 * writer's listener fails on the unreachable destination. */
static bool addMulticastCandidate(VRAKWeakReference *added, Candidate *c, const MIGRtpsGuid &guid, const char *method,
                                  const struct COMMENDBeWriterServiceOpenedWriter *opened) noexcept
{
    // The reference is taken unconditionally. Callers therefore come here only when the reader
    // does not already hold this multicast destination.
    if (addDestination(opened->service, added, c, opened->writerRO, opened->writerRW->transportPriority, true,
                       opened->worker)) {
        logLocatorChange(method, c->locator, true, guid, opened->writerOid);
        return true;
    }
    *added = nullWR();
    return COMMENDRemoteReader_reportUnreachable(opened->service->parent.facade->configurator, &c->locator, 1, nullptr,
                                                 opened->writerRW->sampleListener, opened->writerRO,
                                                 opened->writerRW->transportPriority, &guid, COMMEND_SUBMODULE_MASK_BEW,
                                                 method, opened->worker) != 0;
}

/* A unicast candidate the sender cannot reach: reported (the first one
 * with the explanation), a shared-memory one silently. False only when the
 * writer's listener fails. */
static bool reportUnreachableUnicast(const Candidate &c, const MIGRtpsGuid &guid, int32_t *firstFailure,
                                     const char *method,
                                     const struct COMMENDBeWriterServiceOpenedWriter *opened) noexcept
{
    // firstFailure is owned by the caller's loop and passed along from one candidate to the next,
    // which is how the explanation is limited to the first failure of one assert.
    return COMMENDRemoteReader_reportUnreachable(opened->service->parent.facade->configurator, &c.locator, 0,
                                                 firstFailure, opened->writerRW->sampleListener, opened->writerRO,
                                                 opened->writerRW->transportPriority, &guid, COMMEND_SUBMODULE_MASK_BEW,
                                                 method, opened->worker) != 0;
}

static void warnNoAddressableLocator(const MIGRtpsGuid &guid, const char *method) noexcept
{
    COMMENDRemoteReader_warnNoAddressableLocator(&guid, COMMEND_SUBMODULE_MASK_BEW, method);
}

/* The candidate locators of a remote reader: the preferred ones first, UDP
 * WAN locators never, and UDP locators of this host dropped for a reader
 * reachable through shared memory unless the property disables it. */
static int32_t chooseCandidates(COMMENDBeWriterService *s, Candidates *out, const COMMENDLocalWriterRO *ro,
                                const COMMENDBeWriterServiceRemoteReaderProperty *p, const MIGRtpsGuid &guid,
                                VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_getCandidateRemoteReaderLocatorsFromProperty";
    // The lists only point into the property, so the property has to stay valid for the duration
    // of the call.
    const COMMENDRemoteReaderLocatorLists lists = {&p->preferredLocators, &p->multicastLocators, &p->unicastLocators,
                                                   p->shmemPreferenceDisabled, 1};
    return COMMENDRemoteReaderCandidates_choose(out, s->parent.facade->configurator, ro, &lists, &guid,
                                                COMMEND_SUBMODULE_MASK_BEW, METHOD_NAME, worker);
}

} // extern "C"

/* ---- assertRemoteReader's steps --------------------------------------------------------- */

namespace {

/* Every log line of an assert names the assert slot, whichever step logs it. */
const char *const ASSERT_METHOD = "COMMENDBeWriterService_assertRemoteReader";

/* What one assertRemoteReader works with. The remote reader and group
 * tables are locked and the writer's area is open from openAssertedWriter
 * until the cursors go out of scope; `reader` is the reader's open area
 * once the existing or new reader step has it. */
struct AssertContext {
    // The steps share this one context instead of long parameter lists. Its order of use is fixed:
    // openAssertedWriter fills the writer part, the existing or new reader step fills the reader
    // part and the flags for new destinations, applyReaderProperty sets the filter flags, and
    // joinGroup reads them.
    COMMENDBeWriterService *s = nullptr;
    VRAKWorker *worker = nullptr;
    const COMMENDBeWriterServiceRemoteReaderProperty *p = nullptr;
    MIGRtpsGuid guid{0, 0, 0, 0};
    CursorStack cs;
    VRAKCursor *readers = nullptr;
    VRAKCursor *writers = nullptr;
    VRAKCursor *groups = nullptr;
    uint32_t writerOid = 0;
    const COMMENDLocalWriterRO *ro = nullptr;
    COMMENDBeWriterServiceWriterRW *writer = nullptr;
    VRAKExclusiveArea *writerEA = nullptr;
    Candidates *cand = nullptr;
    // Filled by the reader step before any group is joined, because groups store the reader as
    // this weak reference.
    VRAKWeakReference readerWR{};
    COMMENDBeWriterServiceRemoteReaderRW *reader = nullptr;
    bool readerIsNew = false;
    bool hadMulticast = false;
    /* Per unicast destination of the reader: taken by this call. */
    bool destinationIsNew[UNICAST_MAX] = {};
    bool multicastIsNew = false;
    /* The existing reader's settings before this call. */
    ORXNtpTime previousMinimumSeparation{0, 0};
    int32_t previousFilterIndex = COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE;
    /* The reader's filter after and before this call. */
    bool filterSet = false;
    bool filterWasSet = false;
};

/* A reader with more than one multicast locator is refused. */
bool hasOneMulticastAtMost(const COMMENDBeWriterServiceRemoteReaderProperty *p, VRAKWorker *worker) noexcept
{
    int32_t multicastLocators = 0;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&p->multicastLocators); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        ++multicastLocators;
    }
    if (multicastLocators <= 1) return true;
    BEW_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, ASSERT_METHOD, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                  "More than one multicast receive address.");
    return false;
}

/* Locks the reader and group tables and opens the writer's area. */
bool openAssertedWriter(AssertContext *c, const VRAKWeakReference *writerWR) noexcept
{
    VRAKWorker *worker = c->worker;
    COMMENDBeWriterService *s = c->s;
    c->readers = c->cs.start(s->remoteReaderCursor[2], REMOTE_READER_TABLE, true, ASSERT_METHOD, worker);
    c->writers =
        c->readers != nullptr ? c->cs.start(s->writerCursor[2], WRITER_TABLE, false, ASSERT_METHOD, worker) : nullptr;
    if (c->writers == nullptr) return false;
    // A weak reference that no longer leads to a writer is treated as a caller's error and logged
    // as fatal, not as an ordinary lookup failure.
    if (!VRAKCursor_gotoWeakReference(c->writers, nullptr, writerWR)) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, ASSERT_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return false;
    }
    const auto *writerKey = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(c->writers));
    if (writerKey == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, WRITER_TABLE);
        return false;
    }
    // The writer table's key is the object id itself. It is copied because it becomes part of the
    // reader and group keys built later.
    c->writerOid = *writerKey;
    c->ro = static_cast<const COMMENDLocalWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(c->writers));
    c->writer = static_cast<COMMENDBeWriterServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(c->writers, nullptr));
    if (c->writer == nullptr || c->ro == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, WRITER_TABLE);
        return false;
    }
    // Readers and groups created by this assert are given the writer's exclusive area, which is
    // what lets their records be open together with the writer's.
    c->writerEA = VRAKCursor_getRecordEAFnc(c->writers);
    c->groups = c->cs.start(s->groupCursor[2], GROUP_TABLE, true, ASSERT_METHOD, worker);
    return c->groups != nullptr;
}

/* An existing reader's multicast destination: kept when the candidate is
 * the same locator, otherwise dropped and the candidate's taken. A
 * multicast destination leaves no unicast candidates. */
bool updateMulticastDestination(AssertContext *c) noexcept
{
    VRAKWorker *worker = c->worker;
    COMMENDBeWriterServiceRemoteReaderRW *reader = c->reader;
    Candidates &cand = *c->cand;
    VRAKWeakReference keptMulticast = nullWR();
    if (c->hadMulticast) {
        ORXNetioLocator old;
        ORXNetioLocator_initialize(&old);
        if (!ORXNetioSender_getLocatorFromWR(c->s->parent.facade->sender, &old, &reader->multicastDestination,
                                             worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, ORX_LOG_ANY_FAILURE_s, "getLocatorFromWR");
            return false;
        }
        const ORXNetioLocatorCompareOptions both = {1, 1, 1, 1};
        // The stored destination is a weak reference while the candidate is a locator, so the old
        // one is resolved first and the two locators are compared; a result of 0 means equal.
        const bool same =
            cand.hasMulticast && ORXNetioLocator_compareWithCompareOptions(&old, &cand.multicast.locator, &both) == 0;
        if (!same) {
            logLocatorChange(ASSERT_METHOD, old, false, c->guid, c->writerOid);
            // The record still names the old destination at this point. removeGroup copes with
            // that by leaving this reader out when it works out the group's new minimum.
            unregisterRemoteReaderLocator(reader, c->readerWR, reader->multicastDestination, 1, c->groups,
                                          COMMENDBeWriterServiceOpenedWriter_in({.service = c->s,
                                                                                 .writerOid = c->writerOid,
                                                                                 .writerRO = c->ro,
                                                                                 .writerRW = c->writer,
                                                                                 .worker = worker}));
        } else {
            keptMulticast = reader->multicastDestination;
        }
        ORXNetioLocator_finalize(&old);
    }
    VRAKWeakReference newMulticast = keptMulticast;
    // A kept destination skips this block, because adding it again would take a second sender
    // reference that the single release on removal would not give back.
    if (cand.hasMulticast && isNullWR(keptMulticast)) {
        if (!addMulticastCandidate(&newMulticast, &cand.multicast, c->guid, ASSERT_METHOD,
                                   COMMENDBeWriterServiceOpenedWriter_in({.service = c->s,
                                                                          .writerOid = c->writerOid,
                                                                          .writerRO = c->ro,
                                                                          .writerRW = c->writer,
                                                                          .worker = worker}))) {
            return false;
        }
        c->multicastIsNew = !isNullWR(newMulticast);
    }
    reader->multicastDestination = newMulticast;
    // With the unicast candidates cleared, takeUnicastDestinations returns an empty list and
    // replaceUnicastDestinations then drops any unicast destinations the reader still had. This
    // keeps a reader in either one multicast group or a number of unicast groups, not both.
    if (!isNullWR(newMulticast)) cand.unicastCount = 0;
    return true;
}

/* The locators of an existing reader's unicast destinations. */
bool readUnicastLocators(AssertContext *c, ORXNetioLocatorInfo *oldInfo, uint32_t *oldCountOut) noexcept
{
    VRAKWorker *worker = c->worker;
    const COMMENDBeWriterServiceRemoteReaderRW *reader = c->reader;
    const uint32_t oldCount = reader->unicastDestinationCount < (uint32_t)UNICAST_MAX ? reader->unicastDestinationCount
                                                                                      : (uint32_t)UNICAST_MAX;
    for (uint32_t i = 0; i < oldCount; ++i) {
        ORXNetioLocator l;
        ORXNetioLocator_initialize(&l);
        if (!ORXNetioSender_getLocatorFromWR(c->s->parent.facade->sender, &l, &reader->unicastDestinations[i],
                                             worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, ORX_LOG_ANY_FAILURE_s, "getLocatorFromWR");
            return false;
        }
        // infoOf leaves out the host name, so the stored entry holds no pointer to the name in
        // `l`, which is finalized on the next line.
        oldInfo[i] = infoOf(l, c->ro, c->writer->transportPriority);
        ORXNetioLocator_finalize(&l);
    }
    *oldCountOut = oldCount;
    return true;
}

/* The destinations of the unicast candidates: one equivalent to a current
 * destination takes no new sender reference; an unreachable one is
 * reported. */
bool takeUnicastDestinations(AssertContext *c, const ORXNetioLocatorInfo *oldInfo, uint32_t oldCount,
                             VRAKWeakReference *newList, int32_t *newCountOut) noexcept
{
    VRAKWorker *worker = c->worker;
    Candidates &cand = *c->cand;
    int32_t newCount = 0;
    int32_t firstFailure = 1;
    for (int32_t k = 0; k < cand.unicastCount; ++k) {
        const ORXNetioLocatorInfo info = infoOf(cand.unicast[k].locator, c->ro, c->writer->transportPriority);
        // Equivalence is judged by the sender on the full locator information, not by comparing
        // weak references, because the candidate has no destination reference yet.
        bool equivalent = false;
        for (uint32_t i = 0; i < oldCount; ++i) {
            if (ORXNetioSender_checkAndCombineEquivalentDestinations(c->s->parent.facade->sender, &oldInfo[i], &info, 1,
                                                                     worker) == 0) {
                equivalent = true;
            }
        }
        VRAKWeakReference wr = nullWR();
        // For an equivalent candidate no reference is added: the one taken when the destination
        // was first listed is still held and passes to the new list.
        if (addDestination(c->s, &wr, &cand.unicast[k], c->ro, c->writer->transportPriority, !equivalent, worker)) {
            // newCount advances only for destinations the sender can reach, so the list has no
            // gaps. If the second of three candidates is unreachable, entries 0 and 1 hold the
            // first and third, and the flags here follow the same numbering.
            c->destinationIsNew[newCount] = !equivalent || c->hadMulticast;
            if (c->destinationIsNew[newCount]) {
                logLocatorChange(ASSERT_METHOD, cand.unicast[k].locator, true, c->guid, c->writerOid);
            }
            newList[newCount++] = wr;
        } else if (!reportUnreachableUnicast(cand.unicast[k], c->guid, &firstFailure, ASSERT_METHOD,
                                             COMMENDBeWriterServiceOpenedWriter_in({.service = c->s,
                                                                                    .writerOid = c->writerOid,
                                                                                    .writerRO = c->ro,
                                                                                    .writerRW = c->writer,
                                                                                    .worker = worker}))) {
            return false;
        }
    }
    *newCountOut = newCount;
    return true;
}

/* Drops the current unicast destinations not among the new ones (their
 * groups are then looked up again) and stores the new list. */
void replaceUnicastDestinations(AssertContext *c, const ORXNetioLocatorInfo *oldInfo, uint32_t oldCount,
                                const VRAKWeakReference *newList, int32_t newCount) noexcept
{
    COMMENDBeWriterServiceRemoteReaderRW *reader = c->reader;
    bool dropped = false;
    for (uint32_t i = 0; i < oldCount; ++i) {
        bool kept = false;
        // By now both lists hold sender weak references, so a kept destination shows up as the
        // same reference in both, wherever it stands in the new list.
        for (int32_t n = 0; n < newCount && !kept; ++n) kept = sameWR(newList[n], reader->unicastDestinations[i]);
        if (kept) continue;
        logLocatorChange(ASSERT_METHOD, oldInfo[i].locator, false, c->guid, c->writerOid);
        unregisterRemoteReaderLocator(reader, c->readerWR, reader->unicastDestinations[i], 0, c->groups,
                                      COMMENDBeWriterServiceOpenedWriter_in({.service = c->s,
                                                                             .writerOid = c->writerOid,
                                                                             .writerRO = c->ro,
                                                                             .writerRW = c->writer,
                                                                             .worker = c->worker}));
        dropped = true;
    }
    if (dropped) {
        // Entries can move when one is dropped: from {A, B} to {B}, B goes to index 0, where the
        // stored group was still A's. Clearing them all prevents such a mismatch, and
        // listReaderInGroup fills in the group for each destination when the reader joins again.
        for (VRAKWeakReference &g : reader->unicastGroups) g = nullWR();
    }
    // Slots beyond the new count are set to null, so no released destination remains in the
    // record.
    for (int32_t i = 0; i < UNICAST_MAX; ++i) reader->unicastDestinations[i] = i < newCount ? newList[i] : nullWR();
    reader->unicastDestinationCount = (uint32_t)newCount;
}

/* An existing reader (the reader cursor is on it): keeps the destinations
 * that stay, adds and drops the rest. */
bool updateExistingReader(AssertContext *c, int32_t *existedOut) noexcept
{
    VRAKWorker *worker = c->worker;
    c->reader =
        static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(c->readers, nullptr));
    if (c->reader == nullptr || !VRAKCursor_getWeakReference(c->readers, nullptr, &c->readerWR)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, ORX_LOG_ASSERT_FAILURE_s, REMOTE_READER_TABLE);
        return false;
    }
    // These three values are taken before anything changes. hadMulticast in particular would be
    // wrong after updateMulticastDestination, which overwrites the field it is read from.
    c->previousMinimumSeparation = c->reader->minimumSeparation;
    c->previousFilterIndex = c->reader->filterIndex;
    c->hadMulticast = !isNullWR(c->reader->multicastDestination);
    if (!updateMulticastDestination(c)) return false;
    ORXNetioLocatorInfo oldInfo[UNICAST_MAX];
    uint32_t oldCount = 0;
    if (!readUnicastLocators(c, oldInfo, &oldCount)) return false;
    VRAKWeakReference newList[UNICAST_MAX];
    int32_t newCount = 0;
    if (!takeUnicastDestinations(c, oldInfo, oldCount, newList, &newCount)) return false;
    if (newCount == 0) warnNoAddressableLocator(c->guid, ASSERT_METHOD);
    if ((uint32_t)newCount != oldCount) {
        logGuid(ORX_LOG_BIT_LOCAL, ASSERT_METHOD, "locators have changed for reader", c->guid);
    }
    replaceUnicastDestinations(c, oldInfo, oldCount, newList, newCount);
    if (existedOut != nullptr) *existedOut = 1;
    // The old security entry is withdrawn while the record still holds it; applyReaderProperty
    // then overwrites the field and registers the new one. Without this step the former entry
    // would have no matching removal.
    MIGGeneratorSecurityProperty_removeRemoteEndpoint(&c->writer->securityProperty, &c->reader->remoteSecurity);
    return true;
}

/* A new reader: its destinations (through multicast only when it has a
 * multicast one), then its record; the destinations go back when the
 * record cannot be made. */
bool createNewReader(AssertContext *c, int32_t *existedOut) noexcept
{
    VRAKWorker *worker = c->worker;
    Candidates &cand = *c->cand;
    c->readerIsNew = true;
    VRAKWeakReference multicast = nullWR();
    if (cand.hasMulticast) {
        if (!addMulticastCandidate(&multicast, &cand.multicast, c->guid, ASSERT_METHOD,
                                   COMMENDBeWriterServiceOpenedWriter_in({.service = c->s,
                                                                          .writerOid = c->writerOid,
                                                                          .writerRO = c->ro,
                                                                          .writerRW = c->writer,
                                                                          .worker = worker}))) {
            return false;
        }
        c->multicastIsNew = !isNullWR(multicast);
    }
    VRAKWeakReference list[UNICAST_MAX];
    int32_t count = 0;
    int32_t firstFailure = 1;
    // The condition on `multicast` makes unicast candidates count only when there is no multicast
    // destination, either because none was offered or because the sender could not reach it.
    for (int32_t k = 0; isNullWR(multicast) && k < cand.unicastCount; ++k) {
        VRAKWeakReference wr = nullWR();
        if (addDestination(c->s, &wr, &cand.unicast[k], c->ro, c->writer->transportPriority, true, worker)) {
            logLocatorChange(ASSERT_METHOD, cand.unicast[k].locator, true, c->guid, c->writerOid);
            c->destinationIsNew[count] = true;
            list[count++] = wr;
        } else if (!reportUnreachableUnicast(cand.unicast[k], c->guid, &firstFailure, ASSERT_METHOD,
                                             COMMENDBeWriterServiceOpenedWriter_in({.service = c->s,
                                                                                    .writerOid = c->writerOid,
                                                                                    .writerRO = c->ro,
                                                                                    .writerRW = c->writer,
                                                                                    .worker = worker}))) {
            return false;
        }
    }
    if (count == 0) warnNoAddressableLocator(c->guid, ASSERT_METHOD);
    const COMMENDBeWriterServiceRemoteReaderKey readerKey{c->writerOid, c->guid};
    int32_t existed = 0;
    // The record is created under the writer's exclusive area, and its weak reference goes into
    // the context for the groups and for the caller's output.
    c->reader = static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        c->readers, nullptr, &existed, &c->readerWR, &readerKey, nullptr, c->writerEA));
    // The key lookup in assertRemoteReader has just failed, so a record that already exists here
    // is an error, not an update. The references taken above are not stored in any record yet and
    // are released by hand.
    if (c->reader == nullptr || existed) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, ORX_LOG_ASSERT_FAILURE_s, REMOTE_READER_TABLE);
        if (!isNullWR(multicast)) COMMENDFacade_removeDestination(c->s->parent.facade, nullptr, &multicast, worker);
        for (int32_t i = 0; i < count; ++i)
            COMMENDFacade_removeDestination(c->s->parent.facade, nullptr, &list[i], worker);
        return false;
    }
    if (existedOut != nullptr) *existedOut = 0;
    COMMENDBeWriterServiceRemoteReaderRW *reader = c->reader;
    reader->unicastDestinationCount = (uint32_t)count;
    for (int32_t i = 0; i < UNICAST_MAX; ++i) {
        reader->unicastDestinations[i] = i < count ? list[i] : nullWR();
        // No group is known yet; listReaderInGroup enters each one as the reader joins it.
        reader->unicastGroups[i] = nullWR();
    }
    reader->multicastDestination = multicast;
    // Set before the property is applied, so that a property asking to keep the filter index
    // leaves a new reader without a filter instead of with an undefined index.
    reader->filterIndex = COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE;
    return true;
}

/* The reader's settings from the property: separation, filter, security;
 * its statistics start again. */
void applyReaderProperty(AssertContext *c) noexcept
{
    COMMENDBeWriterServiceRemoteReaderRW *reader = c->reader;
    const COMMENDBeWriterServiceRemoteReaderProperty *p = c->p;
    reader->minimumSeparation = p->minimumSeparation;
    memcpy(reader->filterSignature, p->filterSignature, sizeof(reader->filterSignature));
    reader->remoteSecurity = p->remoteSecurity;
    // Registers the security stored on the line above in the writer's property; removeRemoteReader
    // and updateExistingReader take the same stored entry out again.
    MIGGeneratorSecurityProperty_assertRemoteEndpoint(&c->writer->securityProperty, &reader->remoteSecurity);
    // The pointer leads into the reader's own record, so a plain copy of the structure still
    // points to the original record's statistics.
    reader->statistics = &reader->statisticsRecord;
    memset(&reader->statisticsRecord, 0, sizeof(reader->statisticsRecord));
    // The keep value leaves the index as it is, which is the previous filter for an existing
    // reader and none for a new one or for one that was invalidated.
    if (p->filterIndex != COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_KEEP) reader->filterIndex = p->filterIndex;
    c->filterSet = reader->filterIndex != COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE;
    // The pair of flags shows the change: set now but not before means the reader starts to count
    // as filtered, and the reverse means it stops. For a new reader the earlier state is taken as
    // no filter.
    c->filterWasSet = !c->readerIsNew && c->previousFilterIndex != COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE;
}

/* One destination of the reader while its group is open. */
struct GroupJoin {
    // joinGroup fills the first three members, openGroup the rest. The locator is initialized in
    // openGroup, and joinGroup finalizes it once the listeners have seen it.
    VRAKWeakReference destination;
    bool multicast;
    bool destinationNew;
    VRAKWeakReference groupWR;
    COMMENDBeWriterServiceGroupRW *group;
    bool existed;
    ORXNetioLocator locator;
};

/* A group made for the reader: its separation, count and, for a writer
 * that publishes asynchronously, its job agent. */
bool initializeNewGroup(AssertContext *c, GroupJoin *j) noexcept
{
    COMMENDBeWriterServiceGroupRW *group = j->group;
    group->statistics = &group->statisticsRecord;
    group->minimumSeparation = c->reader->minimumSeparation;
    // The first reader counts as one reference, and the sign records the kind of group from then
    // on: -1 for multicast, 1 for unicast. updateExistingGroup and removeGroup move the count in
    // the matching direction.
    group->refcount = j->multicast ? -1 : 1;
    // -1 marks the group as having no encapsulation, so designateEncapsulation makes a fresh
    // choice instead of keeping an earlier one.
    group->designatedEncapsulationId = -1;
    group->capability.known = 0;
    VRAKInlineList_init(&group->readers);
    for (VRAKWeakReference &r : group->listedReaders) r = nullWR();
    for (VRAKTableKeptRecord &k : group->listedReaderRows) k = VRAKTableKeptRecord{};
    group->jobAgent = nullptr;
    // A writer without a token bucket needs no job agent, and the null pointer set above tells
    // removeGroup there is nothing to take out.
    if (c->ro->tokenBucket == nullptr) return true;
    ORXEventJobDispatcherParameters agentParameters;
    memset(&agentParameters, 0, sizeof(agentParameters));
    // The agent receives the service pointer and the group's weak reference by value, not a
    // pointer into the group's area, which is only valid while it is open. The pair has to fit
    // into the byte array it is copied to.
    const COMMENDBeWriterServiceAgentParameters params{c->s, j->groupWR};
    memcpy(agentParameters.u.bytes, &params, sizeof(params));
    group->jobAgent = ORXEventJobDispatcher_assertAgent(c->s->parent.facade->jobDispatcher, c->ro->tokenBucket,
                                                        c->ro->publicationThread, COMMENDBeWriterService_agentFunction,
                                                        &agentParameters, nullptr);
    if (group->jobAgent == nullptr) {
        VRAKWorker *worker = c->worker;
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, ORX_LOG_ANY_FAILURE_s, "assert job agent");
        return false;
    }
    return true;
}

/* A group the reader joins: the smallest separation of its readers, and
 * one more reference for a destination the reader did not have. */
bool updateExistingGroup(AssertContext *c, GroupJoin *j) noexcept
{
    COMMENDBeWriterServiceGroupRW *group = j->group;
    const COMMENDBeWriterServiceRemoteReaderRW *reader = c->reader;
    // A smaller separation can be taken over directly. A walk is needed only when an existing
    // reader that held the minimum has been raised: with readers at 10 and 20 ms, changing the
    // first to 30 fails this test, meets the next one, and the walk gives 20.
    if (ORXNtpTime_compare(&reader->minimumSeparation, &group->minimumSeparation) < 0) {
        group->minimumSeparation = reader->minimumSeparation;
    } else if (!c->readerIsNew && ORXNtpTime_compare(&group->minimumSeparation, &c->previousMinimumSeparation) == 0) {
        // No reader is excluded here, since this one remains in the group. Its new separation is
        // already stored by applyReaderProperty, so it takes part with that value.
        if (!calculateMinMs(c->s, &group->minimumSeparation, c->writerOid, j->destination, nullptr, c->worker)) {
            VRAKWorker *worker = c->worker;
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, ORX_LOG_ANY_FAILURE_s, "calculateMinMs");
            return false;
        }
    }
    // Asserting a reader again with the same destination adds nothing. Otherwise the count would
    // grow with each repeat and the single step in removeGroup would not bring it to zero.
    if (c->readerIsNew || j->destinationNew) group->refcount += j->multicast ? -1 : 1;
    return true;
}

/* A unicast group keeps its readers: a node in its reader list for a new
 * reader or destination, and the reader listed (again after an
 * invalidation) while there is room, the filtered count following the
 * reader's filter. */
bool listReaderInGroup(AssertContext *c, GroupJoin *j, int32_t destinationIndex) noexcept
{
    COMMENDBeWriterServiceGroupRW *group = j->group;
    // The same condition as for the reference count, so a unicast group has one node per
    // reference. A repeated assert would otherwise add a second node, and removeGroup takes out
    // just one.
    if (c->readerIsNew || j->destinationNew) {
        auto *node = static_cast<VRAKInlineListWRNode *>(VRAKFastBufferPool_getBuffer(c->s->wrNodePool));
        if (node == nullptr) {
            VRAKWorker *worker = c->worker;
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, ORX_LOG_GET_FAILURE_s, "weak reference node");
            return false;
        }
        memset(node, 0, sizeof(*node));
        node->weakReference = c->readerWR;
        VRAKInlineList_addNodeToBackEA(&group->readers, &node->node);
    }
    bool listed = false;
    for (uint32_t r = 0; r < group->listedReaderCount && r < COMMEND_BE_WRITER_SERVICE_LISTED_READERS_MAX; ++r) {
        // A reader can be a member without being listed, after its filter was invalidated or when
        // the array was full, so the array is searched instead of relying on the flags for new
        // readers.
        listed = listed || sameWR(group->listedReaders[r], c->readerWR);
    }
    if (!listed && group->listedReaderCount < COMMEND_BE_WRITER_SERVICE_LISTED_READERS_MAX) {
        group->listedReaders[group->listedReaderCount++] = c->readerWR;
        // A reader being listed now was not counted before, so only its present filter matters
        // here and not the change.
        if (c->filterSet) ++group->filteredReaderCount;
    } else if (listed && c->filterSet != c->filterWasSet) {
        if (c->filterSet) {
            ++group->filteredReaderCount;
        } else if (group->filteredReaderCount > 0) {
            --group->filteredReaderCount;
        }
    }
    // The group's position matches that of the destination, so this index must be the one used for
    // unicastDestinations.
    c->reader->unicastGroups[destinationIndex] = j->groupWR;
    return true;
}

/* The candidate the group's locator came from, or null. */
Candidate *candidateOf(AssertContext *c, const GroupJoin *j) noexcept
{
    Candidates &cand = *c->cand;
    if (j->multicast) return cand.hasMulticast ? &cand.multicast : nullptr;
    for (int32_t k = 0; k < cand.unicastCount; ++k) {
        if (ORXNetioLocator_compareWithCompareOptions(&cand.unicast[k].locator, &j->locator,
                                                      &ORX_NETIO_LOCATOR_COMPARE_OPTIONS_DEFAULT) == 0) {
            return &cand.unicast[k];
        }
    }
    return nullptr;
}

/* Opens (making it when new) the group of one destination and reads the
 * destination's locator; the group is finished again on failure. */
bool openGroup(AssertContext *c, GroupJoin *j) noexcept
{
    VRAKWorker *worker = c->worker;
    COMMENDWriterServiceGroupKey key;
    if (!groupKeyOf(c->s, &key, c->writerOid, j->destination, j->multicast ? 1 : 0, worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, ORX_LOG_ANY_FAILURE_s, "determine max message size");
        return false;
    }
    int32_t existed = 0;
    j->groupWR = nullWR();
    // Finds or creates the group under the writer's exclusive area. Several readers behind one
    // destination therefore meet in the same record, and `existed` tells the two cases apart.
    j->group = static_cast<COMMENDBeWriterServiceGroupRW *>(
        VRAKCursor_assertAndModifyReadWriteArea(c->groups, nullptr, &existed, &j->groupWR, &key, nullptr, c->writerEA));
    if (j->group == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, ORX_LOG_ASSERT_FAILURE_s, GROUP_TABLE);
        return false;
    }
    j->existed = existed != 0;
    if (!j->existed) {
        // Only a group made by this call is counted, mirroring the decrement in removeGroup, and
        // the raised generation marks the set of groups as changed.
        ++c->writer->groupCount;
        ++c->writer->groupGeneration;
    }
    j->group->self = j->groupWR;
    ORXNetioLocator_initialize(&j->locator);
    if (!ORXNetioSender_getLocatorFromWR(c->s->parent.facade->sender, &j->locator, &j->destination, worker)) {
        // The group was opened above and joinGroup returns at once when this method fails, so the
        // area has to be finished here.
        VRAKCursor_finishReadWriteArea(c->groups);
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, ORX_LOG_ANY_FAILURE_s, "getLocatorFromWR");
        return false;
    }
    return true;
}

/* Joins the reader to the group of its destination `index`: the group
 * made or updated, the reader listed, the encapsulation designated; a
 * destination no encapsulation reaches is reported to the writer's
 * listener, and a new group to its status listener. */
bool joinGroup(AssertContext *c, int32_t index) noexcept
{
    VRAKWorker *worker = c->worker;
    const COMMENDBeWriterServiceRemoteReaderRW *reader = c->reader;
    GroupJoin j{};
    // A reader with a multicast destination is joined to that one group and the index is not used;
    // otherwise the index picks one of its unicast destinations.
    j.multicast = !isNullWR(reader->multicastDestination);
    j.destination = j.multicast ? reader->multicastDestination : reader->unicastDestinations[index];
    j.destinationNew = j.multicast ? c->multicastIsNew : c->destinationIsNew[index];
    if (!openGroup(c, &j)) return false;
    const bool prepared = j.existed ? updateExistingGroup(c, &j) : initializeNewGroup(c, &j);
    // Only unicast groups list their readers, which is why a multicast group has no nodes and
    // relies on its reference count alone.
    if (!prepared || (!j.multicast && !listReaderInGroup(c, &j, index))) {
        VRAKCursor_finishReadWriteArea(c->groups);
        ORXNetioLocator_finalize(&j.locator);
        return false;
    }
    const Candidate *candidate = candidateOf(c, &j);
    const bool designated =
        designateEncapsulation(j.group, c->ro, j.locator, candidate != nullptr ? candidate->plugins : nullptr,
                               candidate != nullptr ? candidate->pluginCount : 0);
    // The group is finished before either listener is called. The listeners need only the locator,
    // which was read into `j` while the group was being opened.
    VRAKCursor_finishReadWriteArea(c->groups);
    bool ok = true;
    // Having no usable encapsulation does not undo the join: the reader stays in the group, and
    // the result depends on whether the writer's listener handled the notice.
    if (!designated) ok = notifyUnreachable(c->writer, c->ro, c->guid, j.locator, ASSERT_METHOD, worker);
    const COMMENDBeWriterServiceWriterRW *writer = c->writer;
    // A new group is announced even when the notice above failed, so the status listener's
    // additions stay paired with the deletions reported by removeGroup.
    if (!j.existed && writer->statusListener != nullptr && writer->statusListener->onNewWriterLocatorPair != nullptr) {
        writer->statusListener->onNewWriterLocatorPair(writer->statusListener, c->ro->writerCookie, c->writerOid,
                                                       &j.locator, worker);
    }
    ORXNetioLocator_finalize(&j.locator);
    return ok;
}

} // namespace

extern "C" {

int32_t COMMENDBeWriterService_assertRemoteReader(COMMENDWriterService *service, VRAKWeakReference *remoteReaderWROut,
                                                  int32_t *existedOut, const VRAKWeakReference *writerWR,
                                                  void *further1, const MIGRtpsGuid *remoteReaderGuid, void *further2,
                                                  void *further3, void *further4, const void *remoteReaderProperty,
                                                  VRAKWorker *worker) noexcept
{
    (void)further1;
    (void)further2;
    (void)further3;
    (void)further4;
    COMMENDBeWriterService *s = self(service);
    const auto *p = static_cast<const COMMENDBeWriterServiceRemoteReaderProperty *>(remoteReaderProperty);
    if (s == nullptr || writerWR == nullptr || remoteReaderGuid == nullptr || p == nullptr || worker == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, ASSERT_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (!hasOneMulticastAtMost(p, worker)) return 0;
    AssertContext c;
    c.s = s;
    c.worker = worker;
    c.p = p;
    c.guid = *remoteReaderGuid;
    c.readerWR = nullWR();
    // The candidates need the writer's read-only area for their plug-in pool, so the writer has to
    // be opened first.
    if (!openAssertedWriter(&c, writerWR)) return 0;
    // Declared after the context and so destroyed before it: the plug-in arrays go back to the
    // pool while the cursors still keep the writer's area open.
    Candidates cand(c.ro->transportPluginPool);
    c.cand = &cand;
    if (!chooseCandidates(s, &cand, c.ro, p, c.guid, worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, ASSERT_METHOD, ORX_LOG_ANY_FAILURE_s,
                "calculate remote reader locators failed");
        return 0;
    }
    const COMMENDBeWriterServiceRemoteReaderKey readerKey{c.writerOid, c.guid};
    // The lookup also places the cursor, and updateExistingReader opens the record it stands on.
    const bool asserted = VRAKCursor_gotoKeyEqual(c.readers, nullptr, &readerKey) ? updateExistingReader(&c, existedOut)
                                                                                  : createNewReader(&c, existedOut);
    if (!asserted) return 0;
    if (remoteReaderWROut != nullptr) *remoteReaderWROut = c.readerWR;
    // This sits between the two halves on purpose: groups have been left using the old separation
    // and filter, and are joined below using the new ones.
    applyReaderProperty(&c);
    const bool multicast = !isNullWR(c.reader->multicastDestination);
    // A reader with no reachable destination gives zero here: it joins no group, yet its record is
    // kept and the call succeeds.
    const int32_t groupCount = multicast ? 1 : (int32_t)c.reader->unicastDestinationCount;
    for (int32_t i = 0; i < groupCount; ++i) {
        if (!joinGroup(&c, i)) return 0;
    }
    return 1;
}

int32_t COMMENDBeWriterService_removeRemoteReader(COMMENDWriterService *service, uint32_t writerObjectId,
                                                  const MIGRtpsGuid *remoteReaderGuid, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_removeRemoteReader";
    COMMENDBeWriterService *s = self(service);
    if (s == nullptr || remoteReaderGuid == nullptr || worker == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorStack cs;
    VRAKCursor *writers = cs.start(s->writerCursor[2], WRITER_TABLE, false, METHOD_NAME, worker);
    if (writers == nullptr) return 0;
    if (!VRAKCursor_gotoKeyEqual(writers, nullptr, &writerObjectId)) {
        logGotoKeyFailure(METHOD_NAME, "0x%08X", writerObjectId);
        return 0;
    }
    VRAKCursor *readers = cs.start(s->remoteReaderCursor[2], REMOTE_READER_TABLE, true, METHOD_NAME, worker);
    if (readers == nullptr) return 0;
    // The reader is looked up by writer id and GUID together; an unknown pair ends the call before
    // anything is modified.
    if (!gotoRemoteReader(readers, writerObjectId, *remoteReaderGuid, METHOD_NAME)) return 0;
    auto *reader =
        static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
    if (reader == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_READER_TABLE);
        return 0;
    }
    VRAKWeakReference readerWR = nullWR();
    if (!VRAKCursor_getWeakReference(readers, nullptr, &readerWR)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "failed to get remoteWR");
        return 0;
    }
    // The writer's area is opened for writing because removeGroup changes its group count and
    // generation, and the security entry is taken out of its property.
    auto *writer = static_cast<COMMENDBeWriterServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(writers, nullptr));
    const auto *ro = static_cast<const COMMENDLocalWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
    if (writer == nullptr || ro == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Modify writer RW area");
        return 0;
    }
    // Done while the reader's record still exists, since the entry to withdraw is stored in it.
    MIGGeneratorSecurityProperty_removeRemoteEndpoint(&writer->securityProperty, &reader->remoteSecurity);
    /* The destinations are copied out: the record goes now. */
    const COMMENDBeWriterServiceRemoteReaderRW copy = *reader;
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(readers, nullptr, &alreadyRemoved)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, REMOTE_READER_TABLE);
        return 0;
    }
    // With the reader's record already removed, a recalculated group minimum no longer includes
    // it.
    VRAKCursor *groups = cs.start(s->groupCursor[2], GROUP_TABLE, true, METHOD_NAME, worker);
    if (groups == nullptr) return 0;
    const bool multicast = !isNullWR(copy.multicastDestination);
    // The same choice as in the assert: one group for a multicast reader, otherwise one per
    // unicast destination, limited to the array size.
    const uint32_t count = multicast
                               ? 1
                               : (copy.unicastDestinationCount < (uint32_t)UNICAST_MAX ? copy.unicastDestinationCount
                                                                                       : (uint32_t)UNICAST_MAX);
    for (uint32_t i = 0; i < count; ++i) {
        const VRAKWeakReference &destination = multicast ? copy.multicastDestination : copy.unicastDestinations[i];
        COMMENDWriterServiceGroupKey groupKey;
        if (!groupKeyOf(s, &groupKey, writerObjectId, destination, multicast ? 1 : 0, worker)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "determine max message size");
            return 0;
        }
        if (!VRAKCursor_gotoKeyEqual(groups, nullptr, &groupKey)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, GROUP_TABLE);
            return 0;
        }
        // Undoes one joinGroup: the listing, the node, the reference and, for the last reader, the
        // group itself.
        if (!removeGroup(&copy, readerWR, groups,
                         COMMENDBeWriterServiceOpenedWriter_in({.service = s,
                                                                .writerOid = writerObjectId,
                                                                .writerRO = ro,
                                                                .writerRW = writer,
                                                                .worker = worker}))) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_REMOVE_FAILURE_s, "group");
            return 0;
        }
    }
    // The sender references are released in a second pass, after the groups are done, because
    // removeGroup still resolves locators through these destinations. One release matches the one
    // reference taken per listed destination.
    for (uint32_t i = 0; i < count; ++i) {
        const VRAKWeakReference &destination = multicast ? copy.multicastDestination : copy.unicastDestinations[i];
        COMMENDFacade_removeDestination(s->parent.facade, nullptr, &destination, worker);
    }
    return 1;
}

// Withdraws the reader's filter result without ending the match: it leaves the array of listed
// readers, but its node, the group's reference count and the sender references stay. The next
// assert of the reader lists it again with whatever filter it then has.
int32_t COMMENDBeWriterService_invalidateRemoteReaderFilter(COMMENDWriterService *service, uint32_t writerObjectId,
                                                            const MIGRtpsGuid *remoteReaderGuid,
                                                            VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_invalidateRemoteReaderFilter";
    COMMENDBeWriterService *s = self(service);
    if (s == nullptr || remoteReaderGuid == nullptr || worker == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorStack cs;
    VRAKCursor *readers = cs.start(s->remoteReaderCursor[0], REMOTE_READER_TABLE, true, METHOD_NAME, worker);
    if (readers == nullptr) return 0;
    if (!gotoRemoteReader(readers, writerObjectId, *remoteReaderGuid, METHOD_NAME)) return 0;
    auto *reader =
        static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
    VRAKWeakReference readerWR = nullWR();
    if (reader == nullptr || !VRAKCursor_getWeakReference(readers, nullptr, &readerWR)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "failed to get remoteWR");
        return 0;
    }
    const bool multicast = !isNullWR(reader->multicastDestination);
    const uint32_t count =
        multicast ? 1
                  : (reader->unicastDestinationCount < (uint32_t)UNICAST_MAX ? reader->unicastDestinationCount
                                                                             : (uint32_t)UNICAST_MAX);
    // A reader without destinations is in no group, so the group table is not opened and only the
    // index is reset.
    if (count > 0) {
        VRAKCursor *groups = cs.start(s->groupCursor[0], GROUP_TABLE, true, METHOD_NAME, worker);
        if (groups == nullptr) return 0;
        for (uint32_t i = 0; i < count; ++i) {
            const VRAKWeakReference &destination =
                multicast ? reader->multicastDestination : reader->unicastDestinations[i];
            COMMENDWriterServiceGroupKey groupKey;
            if (!groupKeyOf(s, &groupKey, writerObjectId, destination, multicast ? 1 : 0, worker)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "determine max message size");
                return 0;
            }
            if (!VRAKCursor_gotoKeyEqual(groups, nullptr, &groupKey)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, GROUP_TABLE);
                return 0;
            }
            auto *group = static_cast<COMMENDBeWriterServiceGroupRW *>(VRAKCursor_modifyReadWriteArea(groups, nullptr));
            if (group == nullptr) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, GROUP_TABLE);
                return 0;
            }
            // This lowers the filtered count if the reader had a filter, reading the index that is
            // still stored in the record.
            removeGroupReader(group, reader, readerWR);
            VRAKCursor_finishReadWriteArea(groups);
        }
    }
    // Reset only after the loop: a reader with two unicast destinations has to be taken off the
    // filtered count of both groups, and clearing the index earlier would skip the second.
    reader->filterIndex = COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE;
    return 1;
}

// Lists the locators of the writer's groups, so a destination shared by several readers appears
// once per group, not once per reader. The count passed in is the room in locatorsOut. With a null
// output the call only counts.
int32_t COMMENDBeWriterService_getMatchedDestinations(COMMENDWriterService *service, int32_t *countInOut,
                                                      ORXNetioLocator *locatorsOut, const VRAKWeakReference *writerWR,
                                                      VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_getMatchedDestinations";
    COMMENDBeWriterService *s = self(service);
    if (s == nullptr || countInOut == nullptr || writerWR == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // The room is read before the same variable is cleared for the result, so early returns report
    // a count of zero.
    const int32_t capacity = locatorsOut != nullptr ? *countInOut : 0;
    *countInOut = 0;
    CursorStack cs;
    VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, false, METHOD_NAME, worker);
    if (writers == nullptr) return 0;
    if (!VRAKCursor_gotoWeakReference(writers, nullptr, writerWR)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, WRITER_TABLE);
        return 0;
    }
    const auto *writerKey = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(writers));
    if (writerKey == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, WRITER_TABLE);
        return 0;
    }
    const uint32_t writerOid = *writerKey;
    VRAKCursor *groups = cs.start(s->groupCursor[0], GROUP_TABLE, false, METHOD_NAME, worker);
    if (groups == nullptr) return 0;
    // The writer's groups follow a head record with a key of its own. If there is no head, the
    // writer has no groups to list and the call succeeds with zero.
    const COMMENDWriterServiceGroupKey head = headGroupKey(writerOid);
    if (!VRAKCursor_gotoKeyEqual(groups, nullptr, &head)) {
        return 1;
    }
    int32_t count = 0;
    // Moving on before the first read skips the head record, and the first key of another writer
    // ends the walk. This depends on the table being ordered by writer id first.
    while (VRAKCursor_gotoNextFnc(groups)) {
        const auto *key = static_cast<const COMMENDWriterServiceGroupKey *>(VRAKCursor_getKeyFnc(groups));
        if (key == nullptr || key->writerOid != writerOid) break;
        // Groups beyond the room are still counted. With room for 2 and 3 groups, two locators are
        // written, the count becomes 3 and the call returns 0.
        if (count < capacity) {
            ORXNetioLocator_initialize(&locatorsOut[count]);
            if (!ORXNetioSender_getLocatorFromWR(s->parent.facade->sender, &locatorsOut[count], &key->destination,
                                                 worker)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "getLocatorFromWR");
                *countInOut = count;
                return 0;
            }
        }
        ++count;
    }
    *countInOut = count;
    // A pure count query skips this check, although its capacity is 0, and so succeeds with any
    // number of groups.
    if (locatorsOut != nullptr && count > capacity) {
        /* Mend: the output holds capacity entries; the caller learns the
         * count it needs. */
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "locator output too small");
        return 0;
    }
    return 1;
}

} // extern "C"
