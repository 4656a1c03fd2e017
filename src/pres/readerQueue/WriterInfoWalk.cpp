/* The writer-information walk shared by both reader queues
 * (WriterInfoWalk.h). */
#include "pres/readerQueue/WriterInfoWalk.h"

#include <string.h>

#include "mig/rtps/WriterInfoList.h"
#include "pres/readerQueue/VirtualWriterList.h"

namespace zeph::pres::detail {
namespace {

/* Physical writers one walk remembers as updated; more are not updated a
 * second time by the walk of the writer's other virtual writers. */
constexpr int32_t kWalkUpdatedMax = 64;

// State of one walk, living on the stack of PRESReaderQueueWriterInfoWalk_run. The walk
// description and the information list are borrowed; the rest carries results from one pass to the
// next.
struct WalkState {
    const struct PRESReaderQueueWriterInfoWalk *walk;
    struct MIGRtpsWriterInfoList *infos;
    // Stays 1 unless group scope finds a writer the group does not know; copied into infoComplete
    // of the physical writers the walk reaches.
    int32_t allKnown;
    // Filled by walkOwn and compared by address only in walkWasUpdated; the entries are not
    // dereferenced.
    struct PRESReaderQueuePhysicalWriter *updated[kWalkUpdatedMax];
    int32_t updatedCount;
    int32_t overflow;
    // One-entry cache of the last-available lookup: lastAvailable belongs to lastLookedUp and
    // counts only while lookedUp is 1.
    struct MIGRtpsGuid lastLookedUp;
    struct VRAKSequenceNumber lastAvailable;
    int32_t lookedUp;
};

int32_t walkGuidEqual(const struct MIGRtpsGuid *a, const struct MIGRtpsGuid *b) noexcept
{
    return a->hostId == b->hostId && a->appId == b->appId && a->instanceId == b->instanceId &&
           a->objectId == b->objectId;
}

// Writes {-1, -1}, the value snIsUnknown tests for.
void walkSetUnknown(struct VRAKSequenceNumber *sn) noexcept
{
    sn->high = -1;
    sn->low = 0xFFFFFFFFu;
}

/* The writer's own information, or null; with group scope every writer of
 * the information is first checked against the group's known writers. */
struct MIGRtpsWriterInfo *walkFindOwn(WalkState *s) noexcept
{
    // Without group scope this check is skipped and allKnown keeps its initial 1. One unknown
    // writer settles the answer, so the loop may stop early.
    if (s->walk->groupScope) {
        for (struct MIGRtpsWriterInfo *wi = MIGRtpsWriterInfoList_getFirstWriterInfo(s->infos); wi != nullptr;
             wi = MIGRtpsWriterInfoList_getNextWriterInfo(s->infos)) {
            if (!PRESReaderQueueVirtualWriterList_existsRemoteWriter(s->walk->list, &wi->writerGuid)) {
                s->allKnown = 0;
                break;
            }
        }
    }
    // Starts again from the first writer, because the check above moved the list's iteration
    // position and may have stopped halfway.
    for (struct MIGRtpsWriterInfo *wi = MIGRtpsWriterInfoList_getFirstWriterInfo(s->infos); wi != nullptr;
         wi = MIGRtpsWriterInfoList_getNextWriterInfo(s->infos)) {
        if (walkGuidEqual(&wi->writerGuid, &s->walk->writerGuid)) return wi;
    }
    return nullptr;
}

// Gets the physical writer through the walk's callback, which reports in *existed whether it was
// there before. The completeness flag is refreshed for old and new ones alike, so even a caller
// that then skips an existing writer has updated it.
struct PRESReaderQueuePhysicalWriter *walkPhysicalWriter(WalkState *s, struct PRESReaderQueueVirtualWriter *vw,
                                                         int32_t *existed) noexcept
{
    struct PRESReaderQueuePhysicalWriter *pw = s->walk->physicalWriter(s->walk->context, vw, existed);
    if (pw != nullptr) pw->infoComplete = s->allKnown;
    return pw;
}

struct VRAKSequenceNumber walkLastAvailable(WalkState *s, const struct MIGRtpsGuid *guid, int32_t reuse) noexcept
{
    if (!(reuse && s->lookedUp && walkGuidEqual(guid, &s->lastLookedUp))) {
        // Preset because the lookup's result is ignored: when it writes nothing, the caller gets
        // unknown and not the number of the GUID looked up before.
        walkSetUnknown(&s->lastAvailable);
        (void)MIGRtpsWriterInfoList_getLastAvailableVirtualSn(s->infos, &s->lastAvailable, guid);
        s->lastLookedUp = *guid;
        s->lookedUp = 1;
    }
    return s->lastAvailable;
}

/* Applies an information to a physical writer and commits what it frees. */
void walkApply(WalkState *s, struct PRESReaderQueueVirtualWriter *vw, struct PRESReaderQueuePhysicalWriter *pw,
               const struct PRESReaderQueueVirtualWriterInfo *info,
               const struct VRAKSequenceNumber *lastAvailable) noexcept
{
    PRESReaderQueueVirtualWriter_updateVirtualWriterInfo(vw, pw, info, lastAvailable);
    // Runs after the update, since the new numbers may make waiting samples committable.
    s->walk->commit(s->walk->context, vw);
}

struct PRESReaderQueueVirtualWriterInfo walkInfoOf(const struct MIGRtpsVirtualWriterInfo *vi) noexcept
{
    const struct PRESReaderQueueVirtualWriterInfo info = {vi->lastReceivedVirtualSn, vi->lastAvailableVirtualSn,
                                                          vi->lastReceivedRtpsSn, vi->lastAvailableRtpsSn};
    return info;
}

/* The writer's own information, virtual writer by virtual writer. */
void walkOwn(WalkState *s, struct MIGRtpsWriterInfo *own) noexcept
{
    const struct PRESReaderQueueWriterInfoWalk *w = s->walk;
    int32_t index = 0;
    for (struct MIGRtpsVirtualWriterInfo *vi = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(own); vi != nullptr;
         vi = MIGRtpsWriterInfo_getNextVirtualWriterInfo(own), ++index) {
        // Copied by value, so the callbacks and lookups below do not depend on the list's record
        // staying as it is.
        const struct MIGRtpsVirtualWriterInfo copy = *vi;
        struct PRESReaderQueueVirtualWriter *vw = w->virtualWriter(w->context, &copy.virtualGuid);
        if (vw == nullptr) continue;
        int32_t existed = 0;
        struct PRESReaderQueuePhysicalWriter *pw = walkPhysicalWriter(s, vw, &existed);
        if (pw == nullptr) continue;
        // Announced before the information is applied, so the callback runs ahead of this writer's
        // first update and commit.
        if (!existed) w->newPhysicalWriter(w->context, vw);
        // The first entry always makes a fresh lookup; later ones reuse the cached number when
        // they name the same virtual GUID as the lookup before.
        const struct VRAKSequenceNumber lastAvailable = walkLastAvailable(s, &vw->virtualGuid, index > 0);
        const struct PRESReaderQueueVirtualWriterInfo info = walkInfoOf(&copy);
        if (s->updatedCount < kWalkUpdatedMax) {
            s->updated[s->updatedCount++] = pw;
        } else {
            // With 65 updated writers the 65th is not recorded. From then on walkWasUpdated
            // answers 1 for every writer, and walkOthersOfWriter updates none.
            s->overflow = 1;
        }
        walkApply(s, vw, pw, &info, &lastAvailable);
    }
}

int32_t walkWasUpdated(const WalkState *s, const struct PRESReaderQueuePhysicalWriter *pw) noexcept
{
    for (int32_t i = 0; i < s->updatedCount; ++i) {
        if (s->updated[i] == pw) return 1;
    }
    // Not found is a sure "no" only while nothing overflowed; otherwise the writer may be one that
    // was not recorded, and it counts as updated.
    return s->overflow;
}

/* The writer's physical writers the information did not name: told the
 * last available number of their virtual writer. The virtual writers are
 * gathered first: a commit may change the list's iteration position. */
void walkOthersOfWriter(WalkState *s) noexcept
{
    const struct PRESReaderQueueWriterInfoWalk *w = s->walk;
    struct PRESReaderQueueVirtualWriter *writers[kWalkUpdatedMax];
    int32_t count = 0;
    for (struct PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(w->list);
         vw != nullptr && count < kWalkUpdatedMax;
         vw = PRESReaderQueueVirtualWriterList_getNextVirtualWriter(w->list)) {
        // These pointers are used after the commits of earlier turns, so the commit callback must
        // not delete a virtual writer of the list.
        writers[count++] = vw;
    }
    for (int32_t i = 0; i < count; ++i) {
        struct PRESReaderQueueVirtualWriter *vw = writers[i];
        struct PRESReaderQueuePhysicalWriter *pw = PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &w->writerGuid);
        if (pw == nullptr || walkWasUpdated(s, pw)) continue;
        // The same GUID may be held for another remote-writer queue; such a physical writer is
        // left alone. A null queue in the walk turns this filter off.
        if (w->remoteWriterQueue != nullptr && pw->remoteWriterQueue != w->remoteWriterQueue) continue;
        pw->infoComplete = s->allKnown;
        const struct VRAKSequenceNumber lastAvailable = walkLastAvailable(s, &vw->virtualGuid, 0);
        struct PRESReaderQueueVirtualWriterInfo info;
        memset(&info, 0, sizeof(info));
        // No entry gave numbers for this pair, so received and available both take the looked-up
        // number: if it is 40, both become 40; if the lookup found nothing, both are unknown. The
        // RTPS numbers stay unknown, as there is nothing to derive them from.
        info.lastReceivedVirtualSn = lastAvailable;
        info.lastAvailableVirtualSn = lastAvailable;
        walkSetUnknown(&info.lastReceivedRtpsSn);
        walkSetUnknown(&info.lastAvailableRtpsSn);
        walkApply(s, vw, pw, &info, &lastAvailable);
    }
}

/* The virtual writers of the information's other writers: the writer
 * becomes their physical writer too; only new physical writers are
 * updated. */
void walkOtherWriters(WalkState *s) noexcept
{
    const struct PRESReaderQueueWriterInfoWalk *w = s->walk;
    for (struct MIGRtpsWriterInfo *wi = MIGRtpsWriterInfoList_getFirstWriterInfo(s->infos); wi != nullptr;
         wi = MIGRtpsWriterInfoList_getNextWriterInfo(s->infos)) {
        if (walkGuidEqual(&wi->writerGuid, &w->writerGuid)) continue;
        for (struct MIGRtpsVirtualWriterInfo *vi = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(wi); vi != nullptr;
             vi = MIGRtpsWriterInfo_getNextVirtualWriterInfo(wi)) {
            const struct MIGRtpsVirtualWriterInfo copy = *vi;
            struct PRESReaderQueueVirtualWriter *vw = w->virtualWriter(w->context, &copy.virtualGuid);
            if (vw == nullptr) continue;
            int32_t existed = 0;
            struct PRESReaderQueuePhysicalWriter *pw = walkPhysicalWriter(s, vw, &existed);
            // An existing physical writer was the business of the two earlier passes; applying
            // another writer's numbers to it would mix their information.
            if (pw == nullptr || existed) continue;
            w->newPhysicalWriter(w->context, vw);
            const struct VRAKSequenceNumber lastAvailable = walkLastAvailable(s, &vw->virtualGuid, 0);
            const struct PRESReaderQueueVirtualWriterInfo info = walkInfoOf(&copy);
            walkApply(s, vw, pw, &info, &lastAvailable);
        }
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESReaderQueueWriterInfoWalk_run(const struct PRESReaderQueueWriterInfoWalk *walk,
                                          struct MIGRtpsWriterInfoList *infos) noexcept
{
    WalkState s;
    // Zero gives an empty updated array, no overflow and an empty lookup cache; allKnown is the
    // one flag that must start at 1.
    memset(&s, 0, sizeof(s));
    s.walk = walk;
    s.infos = infos;
    s.allKnown = 1;
    struct MIGRtpsWriterInfo *own = walkFindOwn(&s);
    // Returns 0 before any virtual or physical writer is touched, as the information does not name
    // the walk's writer.
    if (own == nullptr) return 0;
    walkOwn(&s, own);
    // Must follow walkOwn, which fills the updated array, and precede walkOtherWriters: the
    // physical writers made there are not recorded, so this pass would update them a second time.
    walkOthersOfWriter(&s);
    walkOtherWriters(&s);
    return 1;
}
