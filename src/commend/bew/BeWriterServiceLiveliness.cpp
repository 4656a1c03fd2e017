/* The best-effort writer's liveliness (a HEARTBEAT with the liveliness
 * flag to every destination of the writer, in batches of
 * destinationsPerMessage), its keep-liveliness event, the statistics slots
 * and the printers of its areas.
 *
 * assertLiveliness and the statistics run on the presentation layer's
 * threads, the event on the facade's event thread; all open the writer's
 * records under the writer's exclusive area.
 */
#include <stdio.h>
#include <string.h>

#include "commend/bew/BeWriterService.h"
#include "commend/bew/BeWriterService_impl.h"
#include "log/common/Log.h"
#include "mig/rtps/Rtps.h"
#include "netio/sender/Sender.h"
#include "vrak/string/String.h"

using namespace zeph::commend::detail;

namespace zeph::commend::detail {

// Sends one message with one HEARTBEAT to up to a batch of destinations. The caller must have the
// writer's read-write area open, because the heartbeat count is advanced here and the sequence
// numbers are passed as pointers into that area.
bool sendLivelinessHeartbeats(const VRAKWeakReference *destinations, int32_t count, const char *method,
                              const struct COMMENDBeWriterServiceOpenedWriter *opened) noexcept
{
    // An empty batch counts as success, so sendLiveliness can flush its remainder without checking
    // whether there is one.
    if (count <= 0) return true;
    MIGGenerator *generator = opened->service->parent.facade->generator;
    if (!MIGGenerator_beginMessage(generator, opened->writerRO->endianness, nullptr, destinations, count,
                                   opened->writerRW->transportPriority, &opened->writerRW->securityProperty,
                                   opened->worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, ORX_LOG_CREATION_FAILURE_s, "begin message");
        return false;
    }
    // Advanced once per message, before the heartbeat is built, so that no two messages carry the
    // same count. Receivers use the count to recognize repeated heartbeats.
    ++opened->writerRW->heartbeatCount;
    // Must match the form in which the writer sends its data, so batching is tested before
    // sessions, as in the agent run.
    const int32_t kind = opened->writerRW->state.batching   ? MIG_GENERATOR_HEARTBEAT_KIND_BATCH
                         : opened->writerRW->state.sessions ? MIG_GENERATOR_HEARTBEAT_KIND_SESSION
                                                            : MIG_GENERATOR_HEARTBEAT_KIND_NORMAL;
    static const MIGRtpsGuid zeroGuid = {0, 0, 0, 0};
    // First and last are the same number in both pairs: the heartbeat names only the newest sample
    // and does not offer a range. The FINAL flag tells readers that no answer is required.
    if (!MIGGenerator_addHeartbeat(
            generator, &zeroGuid, opened->writerOid, nullptr,
            MIGGeneratorHeartbeat_in({.flags = MIG_RTPS_HEARTBEAT_FLAG_FINAL | MIG_RTPS_HEARTBEAT_FLAG_LIVELINESS,
                                      .firstSn = &opened->writerRW->lastSn,
                                      .lastSn = &opened->writerRW->lastSn,
                                      .secondFirstSn = &opened->writerRW->secondLastSn,
                                      .secondLastSn = &opened->writerRW->secondLastSn,
                                      .count = (int32_t)opened->writerRW->heartbeatCount,
                                      .kind = kind}),
            opened->worker)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, opened->worker, method, ORX_LOG_ADD_FAILURE_s, "HEARTBEAT to MIG");
        // The message was begun, so it is finished even though the heartbeat is missing; the
        // shared generator would otherwise be left with an open message. The result is ignored
        // because the call has already failed.
        MIGGenerator_finishMessage(generator, opened->worker);
        return false;
    }
    return MIGGenerator_finishMessage(generator, opened->worker) != 0;
}

} // namespace zeph::commend::detail

namespace {

/* The writer the cursor is on, with its areas; null (logged) on failure. */
struct WriterAccess {
    const COMMENDLocalWriterRO *ro = nullptr;
    // Open for as long as it is non-null after openWriter succeeds; the caller finishes it through
    // the same cursor.
    COMMENDBeWriterServiceWriterRW *rw = nullptr;
    uint32_t oid = 0;
};

// Moves the cursor to the writer and fills in its areas and object id. After true the caller owes
// a VRAKCursor_finishReadWriteArea on every path; after false it owes nothing.
bool openWriter(WriterAccess *w, VRAKCursor *writers, const VRAKWeakReference *writerWR, const char *method) noexcept
{
    if (!VRAKCursor_gotoWeakReference(writers, nullptr, writerWR)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, WRITER_TABLE);
        return false;
    }
    w->ro = static_cast<const COMMENDLocalWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
    if (w->ro == nullptr) {
        BEW_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Read-only area of %s table",
                      WRITER_TABLE);
        return false;
    }
    const auto *key = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(writers));
    if (key == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, WRITER_TABLE);
        return false;
    }
    w->oid = *key;
    // Opened last on purpose: none of the earlier failures then has an area to finish.
    w->rw = static_cast<COMMENDBeWriterServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(writers, nullptr));
    if (w->rw == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, WRITER_TABLE);
        return false;
    }
    return true;
}

/* Walks the writer's groups after its head group; fn(key, groupRW) may
 * stop the walk by returning false. The groups' areas are open during fn. */
template <typename Fn>
bool forEachGroup(VRAKCursor *groups, const VRAKWeakReference &head, uint32_t writerOid, const char *method,
                  Fn fn) noexcept
{
    // The head group only marks where the walk starts. The loop moves on before reading, so the
    // head itself is never passed to fn.
    if (!VRAKCursor_gotoWeakReference(groups, nullptr, &head)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, GROUP_TABLE);
        return false;
    }
    while (VRAKCursor_gotoNextFnc(groups)) {
        const auto *key = static_cast<const COMMENDWriterServiceGroupKey *>(VRAKCursor_getKeyFnc(groups));
        // The writer's groups lie next to each other in key order, so the first key with another
        // object id ends the walk. That is a normal end and still returns true.
        if (key == nullptr || key->writerOid != writerOid) break;
        auto *group = static_cast<COMMENDBeWriterServiceGroupRW *>(VRAKCursor_modifyReadWriteArea(groups, nullptr));
        if (group == nullptr) {
            BEW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, GROUP_TABLE);
            return false;
        }
        // The area is finished whether or not fn wants to go on, so fn must not keep the group
        // pointer after it returns.
        const bool more = fn(*key, group);
        VRAKCursor_finishReadWriteArea(groups);
        // A walk stopped by fn gives the same false as a failed one. Callers therefore stop only
        // on errors, or keep a flag of their own to tell the two apart.
        if (!more) return false;
    }
    return true;
}

/* Liveliness to every group whose destination `pick` accepts. */
template <typename Pick>
bool sendLiveliness(COMMENDBeWriterService *s, WriterAccess &w, VRAKCursor *groups, const char *method, Pick pick,
                    VRAKWorker *worker) noexcept
{
    // The destination array belongs to the worker, so the batch needs no allocation here and
    // threads with different workers do not share it.
    auto *objects =
        static_cast<COMMENDBeWriterServiceWorkerObjects *>(VRAKWorker_assertObject(worker, s->workerObjectsKind));
    VRAKWeakReference *destinations = objects != nullptr ? objects->destinations : nullptr;
    if (destinations == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, "worker-specific object");
        return false;
    }
    int32_t count = 0;
    bool sent = true;
    const bool walked = forEachGroup(
        groups, w.rw->headGroup, w.oid, method,
        [&](const COMMENDWriterServiceGroupKey &key, COMMENDBeWriterServiceGroupRW *group) {
            // pick may change the group, as the keep-liveliness event does, and it is called
            // exactly once for each group visited.
            if (!pick(group)) return true;
            destinations[count++] = key.destination;
            // A full batch is sent at once, which also keeps count inside the array. With 2
            // destinations per message, 5 accepted groups give messages of 2, 2 and 1, the last
            // one sent after the walk.
            if (count == s->destinationsPerMessage) {
                sent = sendLivelinessHeartbeats(
                    destinations, count, method,
                    COMMENDBeWriterServiceOpenedWriter_in(
                        {.service = s, .writerOid = w.oid, .writerRO = w.ro, .writerRW = w.rw, .worker = worker}));
                // Reset after a failure as well; the failed batch is not sent again because the
                // walk stops on the next line.
                count = 0;
            }
            return sent;
        });
    // The remainder goes out only if everything before it succeeded. When no group was accepted
    // count is 0, and the call returns true without sending.
    if (walked && sent) {
        sent = sendLivelinessHeartbeats(
            destinations, count, method,
            COMMENDBeWriterServiceOpenedWriter_in(
                {.service = s, .writerOid = w.oid, .writerRO = w.ro, .writerRW = w.rw, .worker = worker}));
    }
    // All slots are reset, whatever the outcome, so the worker's array does not keep references to
    // destinations from this call.
    for (int32_t i = 0; i < s->destinationsPerMessage; ++i) destinations[i] = nullWR();
    return walked && sent;
}

// The copy is taken before the reset, so the caller sees the changes gathered since the last clear
// while the record starts counting them afresh.
template <typename Stats>
void copyStats(Stats *out, Stats *record, bool clear) noexcept
{
    *out = *record;
    // The record is treated as a plain run of 64-bit counters; a statistics type used with this
    // template must have that layout.
    if (clear) COMMENDWriterServiceStatistics_clearChanges(reinterpret_cast<int64_t *>(record));
}

/* The reader record of (writer, GUID) through `readers`; false when absent. */
bool findReader(VRAKCursor *readers, uint32_t writerOid, const MIGRtpsGuid &guid) noexcept
{
    // The key combines both parts, because one remote reader can be matched with several writers
    // and has a separate record for each.
    const COMMENDBeWriterServiceRemoteReaderKey key{writerOid, guid};
    return VRAKCursor_gotoKeyEqual(readers, nullptr, &key) != 0;
}

enum class ByLocator { Get, Set };

// Walks the writer's groups and compares each destination's locator with the given one. Get adds
// the counters of every match to stats, and Set overwrites them. A locator that matches no group
// is still a success and changes nothing.
int32_t statisticsByLocator(COMMENDWriterService *service, COMMENDWriterServiceMatchedSubscriptionStatistics *stats,
                            const ORXNetioLocator *locator, const VRAKWeakReference *writerWR, int32_t clear,
                            ByLocator what, const char *method, VRAKWorker *worker) noexcept
{
    COMMENDBeWriterService *s = self(service);
    if (s == nullptr || stats == nullptr || locator == nullptr || writerWR == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorStack cs;
    VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, false, method, worker);
    if (writers == nullptr) return 0;
    WriterAccess w;
    if (!openWriter(&w, writers, writerWR, method)) return 0;
    VRAKCursor *groups = cs.start(s->groupCursor[0], GROUP_TABLE, false, method, worker);
    // openWriter succeeded, so the writer's area has to be finished on this early return too.
    if (groups == nullptr) {
        VRAKCursor_finishReadWriteArea(writers);
        return 0;
    }
    ORXNetioLocatorInfo wanted;
    memset(&wanted, 0, sizeof(wanted));
    wanted.locator = *locator;
    // The structure copy above shares the caller's hostname pointer; it is dropped here, so the
    // comparison does not use the name.
    wanted.locator.hostname = nullptr;
    // Both sides of the comparison get the writer's alias list, so that they are judged by the
    // same aliases.
    wanted.aliasList = w.ro->aliasList;
    // Separates an error already logged in the callback from one inside forEachGroup, since both
    // end the walk with false.
    bool failed = false;
    const bool walked = forEachGroup(
        groups, w.rw->headGroup, w.oid, method,
        [&](const COMMENDWriterServiceGroupKey &key, COMMENDBeWriterServiceGroupRW *group) {
            // Built anew for each group and finalized after the comparison, so nothing is carried
            // over from one group's locator to the next.
            ORXNetioLocatorInfo existing;
            memset(&existing, 0, sizeof(existing));
            ORXNetioLocator_initialize(&existing.locator);
            if (!ORXNetioSender_getLocatorFromWR(s->parent.facade->sender, &existing.locator, &key.destination,
                                                 worker)) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "getLocatorFromWR");
                failed = true;
                return false;
            }
            existing.aliasList = w.ro->aliasList;
            // A result of 0 means equivalent, hence the comparison. Equivalence is decided by the
            // sender under the aliases, so locators that are not identical can still match.
            const bool equivalent = ORXNetioSender_checkAndCombineEquivalentDestinations(
                                        s->parent.facade->sender, &existing, &wanted, 0, worker) == 0;
            ORXNetioLocator_finalize(&existing.locator);
            // A group that does not match is skipped, and the walk goes on, because several groups
            // may lead to equivalent destinations.
            if (!equivalent) return true;
            COMMENDWriterServiceMatchedDestinationStatistics *g = group->statistics;
            if (what == ByLocator::Get) {
                /* The counters the two records share, summed over groups. */
                stats->samplesPushedCount += g->samplesPushedCount;
                stats->samplesPushedCountChange += g->samplesPushedCountChange;
                stats->samplesPushedBytes += g->samplesPushedBytes;
                stats->samplesPushedBytesChange += g->samplesPushedBytesChange;
                stats->samplesFilteredCount += g->samplesFilteredCount;
                stats->samplesFilteredCountChange += g->samplesFilteredCountChange;
                stats->samplesFilteredBytes += g->samplesFilteredBytes;
                stats->samplesFilteredBytesChange += g->samplesFilteredBytesChange;
                stats->heartbeatsSentCount += g->heartbeatsSentCount;
                stats->heartbeatsSentCountChange += g->heartbeatsSentCountChange;
                stats->heartbeatsSentBytes += g->heartbeatsSentBytes;
                stats->heartbeatsSentBytesChange += g->heartbeatsSentBytesChange;
                stats->samplesPulledCount += g->samplesPulledCount;
                stats->samplesPulledCountChange += g->samplesPulledCountChange;
                stats->samplesPulledBytes += g->samplesPulledBytes;
                stats->samplesPulledBytesChange += g->samplesPulledBytesChange;
                stats->gapsSentCount += g->gapsSentCount;
                stats->gapsSentCountChange += g->gapsSentCountChange;
                stats->gapsSentBytes += g->gapsSentBytes;
                stats->gapsSentBytesChange += g->gapsSentBytesChange;
                // The two fragment totals are added with saturation, so a large sum stays at its
                // maximum and does not wrap around.
                stats->fragmentsPushedCount = saturatingAdd(stats->fragmentsPushedCount, g->fragmentsPushedCount);
                stats->fragmentsPushedBytes = saturatingAdd(stats->fragmentsPushedBytes, g->fragmentsPushedBytes);
                if (clear) {
                    /* The destination record's change counters: odd positions among its first 20. */
                    int64_t *counters = reinterpret_cast<int64_t *>(g);
                    // Counts and their changes alternate, so index 0 is a total and index 1 its
                    // change. The 20 positions are the ten pairs added up above, and the fragment
                    // totals are not touched.
                    for (int i = 1; i < 20; i += 2) counters[i] = 0;
                }
            } else {
                // Every matching group gets the full values; they are not divided among the
                // groups. stats is only read in this branch, which the Set entry point depends on
                // when it casts away const.
                g->samplesPushedCount = stats->samplesPushedCount;
                g->samplesPushedCountChange = stats->samplesPushedCountChange;
                g->samplesPushedBytes = stats->samplesPushedBytes;
                g->samplesPushedBytesChange = stats->samplesPushedBytesChange;
                g->samplesFilteredCount = stats->samplesFilteredCount;
                g->samplesFilteredCountChange = stats->samplesFilteredCountChange;
                g->samplesFilteredBytes = stats->samplesFilteredBytes;
                g->samplesFilteredBytesChange = stats->samplesFilteredBytesChange;
                g->heartbeatsSentCount = stats->heartbeatsSentCount;
                g->heartbeatsSentCountChange = stats->heartbeatsSentCountChange;
                g->heartbeatsSentBytes = stats->heartbeatsSentBytes;
                g->heartbeatsSentBytesChange = stats->heartbeatsSentBytesChange;
                g->samplesPulledCount = stats->samplesPulledCount;
                g->samplesPulledCountChange = stats->samplesPulledCountChange;
                g->samplesPulledBytes = stats->samplesPulledBytes;
                g->samplesPulledBytesChange = stats->samplesPulledBytesChange;
                g->gapsSentCount = stats->gapsSentCount;
                g->gapsSentCountChange = stats->gapsSentCountChange;
                g->gapsSentBytes = stats->gapsSentBytes;
                g->gapsSentBytesChange = stats->gapsSentBytesChange;
                g->fragmentsPushedCount = stats->fragmentsPushedCount;
                g->fragmentsPushedBytes = stats->fragmentsPushedBytes;
            }
            return true;
        });
    // Finished before the result is looked at, so one call covers both success and failure. The
    // groups' areas were already finished inside forEachGroup.
    VRAKCursor_finishReadWriteArea(writers);
    if (!walked || failed) {
        // Logged only when the walk itself failed; a locator error has had its own message.
        if (!failed) BEW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "copy matched stats");
        return 0;
    }
    return 1;
}

/* Copies the writer's statistics out (clearing the change counters when
 * asked) or, with `in`, replaces them. */
int32_t localWriterStatistics(COMMENDWriterService *service, COMMENDWriterServiceLocalWriterStatistics *out,
                              const COMMENDWriterServiceLocalWriterStatistics *in, const VRAKWeakReference *writerWR,
                              int32_t clear, const char *method, VRAKWorker *worker) noexcept
{
    COMMENDBeWriterService *s = self(service);
    // One of out and in is enough. If both were given, out would win and the record would not be
    // replaced.
    if (s == nullptr || writerWR == nullptr || (out == nullptr && in == nullptr)) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorStack cs;
    VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, false, method, worker);
    if (writers == nullptr) return 0;
    WriterAccess w;
    if (!openWriter(&w, writers, writerWR, method)) return 0;
    if (out != nullptr) {
        // clear has an effect only when reading; the setter passes 0.
        copyStats(out, w.rw->statistics, clear != 0);
    } else {
        *w.rw->statistics = *in;
    }
    VRAKCursor_finishReadWriteArea(writers);
    return 1;
}

// Does for one matched reader what localWriterStatistics does for the writer. The writer's record
// is used only for its object id, which is half of the reader's key.
int32_t matchedStatistics(COMMENDWriterService *service, COMMENDWriterServiceMatchedSubscriptionStatistics *out,
                          const COMMENDWriterServiceMatchedSubscriptionStatistics *in, const MIGRtpsGuid *guid,
                          const VRAKWeakReference *writerWR, int32_t clear, const char *method,
                          VRAKWorker *worker) noexcept
{
    COMMENDBeWriterService *s = self(service);
    if (s == nullptr || guid == nullptr || writerWR == nullptr || (out == nullptr && in == nullptr)) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorStack cs;
    VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, false, method, worker);
    if (writers == nullptr) return 0;
    // Only the writer's key is read and no read-write area is opened, so the returns below have
    // nothing to finish on this cursor.
    if (!VRAKCursor_gotoWeakReference(writers, nullptr, writerWR)) {
        return 0;
    }
    const auto *key = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(writers));
    if (key == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, WRITER_TABLE);
        return 0;
    }
    VRAKCursor *readers = cs.start(s->remoteReaderCursor[0], REMOTE_READER_TABLE, false, method, worker);
    if (readers == nullptr) return 0;
    // The caller's output is left as it was, so a caller that needs defined values for an absent
    // reader must set them before the call.
    if (!findReader(readers, *key, *guid)) {
        return 1; /* no such reader: nothing changes */
    }
    auto *reader =
        static_cast<COMMENDBeWriterServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(readers, nullptr));
    // The record was found but could not be opened, which is reported as a failure, unlike the
    // absent reader above.
    if (reader == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "copy matched stats");
        return 0;
    }
    if (out != nullptr) {
        copyStats(out, reader->statistics, clear != 0);
    } else {
        *reader->statistics = *in;
    }
    // Only the reader's area was opened, so it is the only one to finish.
    VRAKCursor_finishReadWriteArea(readers);
    return 1;
}

} // namespace

extern "C" {

// Sends the liveliness HEARTBEAT to all of the writer's groups at once. The result is 1 only if
// every batch was sent; batches that went out before a failure are not taken back.
int32_t COMMENDBeWriterService_assertLiveliness(COMMENDWriterService *service, const VRAKWeakReference *writerWR,
                                                VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_assertLiveliness";
    COMMENDBeWriterService *s = self(service);
    if (s == nullptr || writerWR == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorStack cs;
    VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, false, METHOD_NAME, worker);
    if (writers == nullptr) return 0;
    WriterAccess w;
    if (!openWriter(&w, writers, writerWR, METHOD_NAME)) return 0;
    VRAKCursor *groups = cs.start(s->groupCursor[0], GROUP_TABLE, false, METHOD_NAME, worker);
    // A missing group cursor does not return early but becomes a false result, so that the
    // writer's area is finished below in every case.
    const bool ok = groups != nullptr &&
                    sendLiveliness(
                        s, w, groups, METHOD_NAME, [](const COMMENDBeWriterServiceGroupRW *) { return true; }, worker);
    VRAKCursor_finishReadWriteArea(writers);
    return ok ? 1 : 0;
}

// Sends liveliness to the marked groups, then asks to be run again after the writer's period if it
// is still the current event. It returns 1 for a repeat and 0 to end the series.
int32_t COMMENDBeWriterService_onKeepLivelinessEvent(const ORXEventListener *listener, ORXNtpTime *newTime,
                                                     ORXNtpTime *newSnooze, const ORXNtpTime *now,
                                                     const ORXNtpTime *time, const ORXNtpTime *snooze,
                                                     const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_onKeepLivelinessEvent";
    (void)time;
    (void)snooze;
    // As in the completion event, the listener has to be the first member of the structure for
    // this cast to find the service.
    COMMENDBeWriterService *s = reinterpret_cast<const COMMENDBeWriterServiceEventListener *>(listener)->service;
    VRAKWeakReference writerWR;
    uint32_t generation = 0;
    memcpy(&writerWR, cookie->u.bytes, sizeof(writerWR));
    // The cookie holds the writer's reference followed directly by the generation. The code that
    // posts the event must use the same order and sizes.
    memcpy(&generation, cookie->u.bytes + sizeof(writerWR), sizeof(generation));
    CursorStack cs;
    VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, false, METHOD_NAME, worker);
    if (writers == nullptr) return 0;
    WriterAccess w;
    if (!openWriter(&w, writers, &writerWR, METHOD_NAME)) return 0;
    VRAKCursor *groups = cs.start(s->groupCursor[0], GROUP_TABLE, false, METHOD_NAME, worker);
    if (groups == nullptr || !sendLiveliness(
                                 s, w, groups, METHOD_NAME,
                                 [](COMMENDBeWriterServiceGroupRW *group) {
                                     // Unmarked groups are passed over. Clearing the mark means
                                     // that each mark leads to one heartbeat at most, and the
                                     // group is left out of later periods until something marks it
                                     // again.
                                     if (group->timeFilterMark == 0) return false;
                                     group->timeFilterMark = 0;
                                     return true;
                                 },
                                 worker)) {
        VRAKCursor_finishReadWriteArea(writers);
        return 0;
    }
    // Both values are read while the area is still open; after the finish call below the record
    // must not be used.
    const bool current = generation == w.rw->livelinessGeneration;
    const ORXNtpTime period = w.rw->livelinessPeriod;
    VRAKCursor_finishReadWriteArea(writers);
    // The generation in the cookie differs from the writer's once the schedule has been replaced.
    // The older event then ends, so that two series do not run side by side for one writer.
    if (!current) return 0;
    // Counted from now and not from the planned time, so a late event delays the following ones
    // and they do not bunch up to catch up. With now at 100.3 s and a period of 2 s, the next one
    // is due at 102.3 s.
    ORXNtpTime_add(newTime, now, &period);
    newSnooze->sec = 0;
    newSnooze->frac = 0;
    return 1;
}

// With no input record given, a null statisticsOut fails the precondition check in the shared
// function, so it is not tested here.
int32_t COMMENDBeWriterService_getLocalWriterStatistics(COMMENDWriterService *service,
                                                        COMMENDWriterServiceLocalWriterStatistics *statisticsOut,
                                                        const VRAKWeakReference *writerWR, int32_t clear,
                                                        VRAKWorker *worker) noexcept
{
    return localWriterStatistics(service, statisticsOut, nullptr, writerWR, clear,
                                 "COMMENDBeWriterService_getLocalWriterStatistics", worker);
}

int32_t COMMENDBeWriterService_setLocalWriterStatistics(COMMENDWriterService *service,
                                                        const COMMENDWriterServiceLocalWriterStatistics *statistics,
                                                        const VRAKWeakReference *writerWR, VRAKWorker *worker) noexcept
{
    if (statistics == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, "COMMENDBeWriterService_setLocalWriterStatistics",
                ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    return localWriterStatistics(service, nullptr, statistics, writerWR, 0,
                                 "COMMENDBeWriterService_setLocalWriterStatistics", worker);
}

// Returns 1 even when the reader is not matched, with statisticsOut unchanged; the result alone
// does not show that numbers were delivered.
int32_t COMMENDBeWriterService_getMatchedSubscriptionStatistics(
    COMMENDWriterService *service, COMMENDWriterServiceMatchedSubscriptionStatistics *statisticsOut,
    const MIGRtpsGuid *remoteReaderGuid, const VRAKWeakReference *writerWR, int32_t clear, VRAKWorker *worker) noexcept
{
    return matchedStatistics(service, statisticsOut, nullptr, remoteReaderGuid, writerWR, clear,
                             "COMMENDBeWriterService_getMatchedSubscriptionStatistics", worker);
}

// An unmatched reader is no error here either: the call returns 1 and nothing is stored.
int32_t COMMENDBeWriterService_setMatchedSubscriptionStatistics(
    COMMENDWriterService *service, const COMMENDWriterServiceMatchedSubscriptionStatistics *statistics,
    const MIGRtpsGuid *remoteReaderGuid, const VRAKWeakReference *writerWR, VRAKWorker *worker) noexcept
{
    if (statistics == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, "COMMENDBeWriterService_setMatchedSubscriptionStatistics",
                ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    return matchedStatistics(service, nullptr, statistics, remoteReaderGuid, writerWR, 0,
                             "COMMENDBeWriterService_setMatchedSubscriptionStatistics", worker);
}

// statisticsInOut is a running sum and is not reset here. A caller that wants the figures of this
// locator alone must pass zeroed counters.
int32_t COMMENDBeWriterService_getMatchedSubscriptionStatisticsByLocator(
    COMMENDWriterService *service, COMMENDWriterServiceMatchedSubscriptionStatistics *statisticsInOut,
    const ORXNetioLocator *locator, const VRAKWeakReference *writerWR, int32_t clear, VRAKWorker *worker) noexcept
{
    return statisticsByLocator(service, statisticsInOut, locator, writerWR, clear, ByLocator::Get,
                               "COMMENDBeWriterService_getMatchedSubscriptionStatisticsByLocator", worker);
}

int32_t COMMENDBeWriterService_setMatchedSubscriptionStatisticsByLocator(
    COMMENDWriterService *service, const COMMENDWriterServiceMatchedSubscriptionStatistics *statistics,
    const ORXNetioLocator *locator, const VRAKWeakReference *writerWR, VRAKWorker *worker) noexcept
{
    // The cast only fits the shared signature; with ByLocator::Set the structure is read and never
    // written. Clear is 0 because clearing belongs to Get.
    return statisticsByLocator(service, const_cast<COMMENDWriterServiceMatchedSubscriptionStatistics *>(statistics),
                               locator, writerWR, 0, ByLocator::Set,
                               "COMMENDBeWriterService_setMatchedSubscriptionStatisticsByLocator", worker);
}

void COMMENDBeWriterServiceRemoteReaderRW_print(const void *area, const char *name, int32_t indent) noexcept
{
    (void)name;
    const auto *r = static_cast<const COMMENDBeWriterServiceRemoteReaderRW *>(area);
    // Stops at INT32_MAX, because adding 1 there would be signed overflow, which is undefined in
    // C++.
    const int32_t inner = indent == INT32_MAX ? indent : indent + 1;
    VRAKString_printIndent(indent);
    ORXLog_plainText("MULTICAST DEST\n");
    // The heading is printed in any case; a null reference leaves the section empty, so the layout
    // stays the same for readers without multicast.
    if (!isNullWR(r->multicastDestination)) VRAKWeakReference_print(&r->multicastDestination, "-", inner);
    auto printList = [&](const char *title, const VRAKWeakReference *list) {
        VRAKString_printIndent(indent);
        ORXLog_plainText("%s", title);
        // Both lists have the same fixed number of slots. Null slots may lie between used ones, so
        // the loop skips them and does not stop at the first.
        for (int i = 0; i < COMMEND_BE_WRITER_SERVICE_UNICAST_DESTINATIONS_MAX; ++i) {
            if (isNullWR(list[i])) continue;
            VRAKString_printIndent(inner);
            ORXLog_plainText("%s: (%p,%X,%X)\n", "-", (void *)list[i].manager, list[i].slot, list[i].generation);
        }
    };
    printList("UNICAST GROUPS\n", r->unicastGroups);
    printList("UNICAST DEST\n", r->unicastDestinations);
}

void COMMENDBeWriterServiceGroupRW_print(const void *area, const char *name, int32_t indent) noexcept
{
    (void)name;
    VRAKString_printIndent(indent);
    // Only the reference count is printed; the other fields of the group do not appear in this
    // dump.
    ORXLog_plainText("Refcount: %d", static_cast<const COMMENDBeWriterServiceGroupRW *>(area)->refcount);
}

} // extern "C"
