/* Reading and overwriting the reliable writer's statistics, and counting
 * into a reader's destination statistics.
 *
 * The facade's statistics records (what the presentation layer passes) are
 * the service's blocks seen from outside: the same size, the same fifteen
 * count/change pairs first, the reliable writer's sequence numbers and
 * subscription handle in the words the facade calls reliableWriterCounters,
 * and the fragment totals last. The asserts below hold that, so blocks are
 * copied whole. */
#include "commend/srw/SrWriterService_impl.h"

#include <stddef.h>
#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/WriterServiceStatistics.h"
#include "netio/sender/Sender.h"

// The local-writer get and set copy sizeof the service's block through a facade pointer. With
// unequal sizes the copy would run past the smaller record or leave the end of the larger one
// untouched.
static_assert(sizeof(COMMENDSrWriterServiceWriterStatistics) == sizeof(COMMENDWriterServiceLocalWriterStatistics),
              "the writer block is the facade's local-writer record");
// Equal sizes alone would not notice a field moved within the record. pushed_fragment_count is the
// first of the fragment totals, so this pins the end of everything that comes before them.
static_assert(offsetof(COMMENDSrWriterServiceWriterStatistics, pushed_fragment_count) ==
                  offsetof(COMMENDWriterServiceLocalWriterStatistics, fragmentsPushedCount),
              "fragment totals in the same words");
// This is the last of the thirty 64-bit pair fields that open the block, at byte 29 * 8 = 232. A
// pair added to or dropped from one side only would shift it.
static_assert(offsetof(COMMENDSrWriterServiceWriterStatistics, rejected_sample_count_change) ==
                  offsetof(COMMENDWriterServiceLocalWriterStatistics, samplesRejectedCountChange),
              "pairs in the same words");
// The by-locator functions depend on this too: they cast the facade's record to the reader block
// and use its fields in place, without a copy.
static_assert(sizeof(COMMENDSrWriterServiceMatchedSubscriptionStatistics) ==
                  sizeof(COMMENDWriterServiceMatchedSubscriptionStatistics),
              "the reader block is the facade's matched-subscription record");
// The reader block lacks the keep-duration sequence number, so its fragment totals start earlier
// than the writer's and need a check of their own.
static_assert(offsetof(COMMENDSrWriterServiceMatchedSubscriptionStatistics, pushed_fragment_count) ==
                  offsetof(COMMENDWriterServiceMatchedSubscriptionStatistics, fragmentsPushedCount),
              "fragment totals in the same words");

using namespace zeph::commend::detail;

namespace {

/* The writer of writerWR with its read-write area open; null (logged) when
 * it cannot be had. */
COMMENDSrWriterServiceWriterRW *srwOpenWriter(CursorScope &scope, COMMENDSrWriterService *s,
                                              const VRAKWeakReference *writerWR, const char *method, bool quietWhenGone,
                                              uint32_t *objectIdOut)
{
    // The scope belongs to the caller because the returned pointer leads into the area opened
    // here: the caller goes on using it after this function returns, while its scope is still
    // alive.
    WriterAreas areas;
    if (!openWriterByReference(scope, s->writerCursor[1], writerWR, &areas, method, quietWhenGone)) return nullptr;
    // Only the walk over stats-locator records needs the object id; the functions that copy the
    // writer's own block pass null for it.
    if (objectIdOut != nullptr) *objectIdOut = areas.objectId;
    return areas.rw;
}

/* Walks the writer's remote readers to the one with the GUID and applies
 * visit to its open read-write area. 1 also when there is none. */
template <typename Visit>
int32_t srwWithMatchedReader(COMMENDSrWriterService *s, const MIGRtpsGuid *guid, const VRAKWeakReference *writerWR,
                             const char *method, VRAKWorker *worker, Visit visit)
{
    // A null worker is also how the public functions below report a null statistics pointer, so
    // this one test refuses both before visit can run.
    if (s == nullptr || guid == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorScope scope(method, worker);
    VRAKCursor *writer = scope.start(s->writerCursor[1], COMMEND_SRW_TABLE_WRITER);
    // A missing writer gives 0, while a missing reader further down gives 1. Only the writer's key
    // is used here, so its read-write area is not asked for.
    if (writer == nullptr || !gotoWriter(writer, writerWR, method, true)) return 0;
    // The writer's object id is read as the first 32-bit word of its key. Together with the GUID
    // it forms the complete remote-reader key, so one lookup replaces a walk over the writer's
    // readers.
    const COMMENDSrWriterServiceRemoteReaderKey key = {*(const uint32_t *)VRAKCursor_getKeyFnc(writer), *guid};
    VRAKCursor *reader = scope.start(s->remoteReaderCursor[1], COMMEND_SRW_TABLE_REMOTE_READER);
    if (reader == nullptr) return 0;
    /* The key is the writer's object id and the GUID: an equal key is the
     * reader the walk would find. */
    if (!VRAKCursor_gotoKeyEqual(reader, nullptr, &key)) return 1;
    COMMENDSrWriterServiceRemoteReaderRW *rw =
        (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(reader, nullptr);
    // No area is open on this path, so there is nothing to finish before returning.
    if (rw == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "copy matched stats");
        return 0;
    }
    // visit must do all its reading and changing here, between the modify call and the finish
    // call; the block pointer is not to be kept after it returns.
    visit(rw->statistics);
    VRAKCursor_finishReadWriteArea(reader);
    return 1;
}

/* Applies visit to the statistics of every stats-locator record of the
 * writer whose destination is equivalent to the locator. */
template <typename Visit>
int32_t srwWithEquivalentDestinations(COMMENDSrWriterService *s, const ORXNetioLocator *locator,
                                      const VRAKWeakReference *writerWR, const char *method, VRAKWorker *worker,
                                      Visit visit)
{
    if (s == nullptr || locator == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorScope scope(method, worker);
    // Receives the writer's object id, which picks out this writer's records in the stats-locator
    // table.
    uint32_t objectId = 0;
    COMMENDSrWriterServiceWriterRW *writerRW = srwOpenWriter(scope, s, writerWR, method, false, &objectId);
    if (writerRW == nullptr) return 0;
    // Both sides of the comparison below are zeroed first, so members that are not set here start
    // out equal and do not depend on what was on the stack.
    ORXNetioLocatorInfo wanted;
    memset(&wanted, 0, sizeof wanted);
    wanted.locator = *locator;
    // The same priority, the writer's, goes into wanted and into each existing entry, so the
    // priority cannot make two destinations differ; the locators decide.
    wanted.transport_priority = writerRW->transportPriority;
    VRAKCursor *stats = scope.start(s->statsLocatorCursor[1], COMMEND_SRW_TABLE_STATS_LOCATOR);
    if (stats == nullptr) return 0;
    // The walk starts at the writer's first record and stops at the first one of another writer,
    // so it relies on a writer's records being adjacent in the table's order. at is tested first,
    // so the owner is not examined once the cursor has run out.
    for (bool at = firstStatsLocatorOfWriter(stats, objectId); at && isOfWriter(stats, objectId);
         at = VRAKCursor_gotoNextFnc(stats)) {
        // The record's key holds a weak reference to the destination, not its address, so the
        // locator has to be fetched from the sender before it can be compared.
        const COMMENDSrWriterServiceStatsLocatorKey *key =
            (const COMMENDSrWriterServiceStatsLocatorKey *)VRAKCursor_getKeyFnc(stats);
        ORXNetioLocatorInfo existing;
        memset(&existing, 0, sizeof existing);
        ORXNetioLocator_initialize(&existing.locator);
        if (!ORXNetioSender_getLocatorFromWR(s->base.facade->sender, &existing.locator, &key->destinationWR, worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "getLocatorFromWR");
            return 0;
        }
        existing.transport_priority = writerRW->transportPriority;
        // Zero means the two destinations are equivalent; with another result the record is
        // skipped and its read-write area is not opened.
        const int32_t different =
            ORXNetioSender_checkAndCombineEquivalentDestinations(s->base.facade->sender, &existing, &wanted, 0, worker);
        ORXNetioLocator_finalize(&existing.locator);
        if (different != 0) continue;
        COMMENDSrWriterServiceStatsLocatorRW *rw =
            (COMMENDSrWriterServiceStatsLocatorRW *)VRAKCursor_modifyReadWriteArea(stats, nullptr);
        // Failing here ends the walk with 0, but records visited earlier keep what visit did to
        // them: their change fields stay cleared, or their counters overwritten.
        if (rw == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "copy matched stats");
            return 0;
        }
        // The walk goes on after a match, so several records can be visited for one locator. The
        // area is finished before the cursor moves on.
        visit(&rw->statistics);
        VRAKCursor_finishReadWriteArea(stats);
    }
    // Also reached when no record was equivalent; visit has then not run and the caller's record
    // is as it was.
    return 1;
}

/* The destination block's counters into the matched-subscription record,
 * field by field (the two records order their pairs differently). */
void srwAddDestinationToMatched(COMMENDSrWriterServiceMatchedSubscriptionStatistics *m,
                                const COMMENDWriterServiceMatchedDestinationStatistics *d)
{
// Adds to what m already holds, which lets the walk call it once per equivalent record: from 5,
// blocks with 3 and 4 pushed samples give 8 and then 12. The ack, nack and rejected pairs, the
// send window and the sequence numbers of m are not touched, as no line below names them.
#define SRW_ADD(TO, FROM) m->TO = COMMENDSrWriterServiceStatistics_addSaturated(m->TO, d->FROM);
    SRW_ADD(pushed_sample_count, samplesPushedCount)
    SRW_ADD(pushed_sample_count_change, samplesPushedCountChange)
    SRW_ADD(pushed_sample_bytes, samplesPushedBytes)
    SRW_ADD(pushed_sample_bytes_change, samplesPushedBytesChange)
    SRW_ADD(filtered_sample_count, samplesFilteredCount)
    SRW_ADD(filtered_sample_count_change, samplesFilteredCountChange)
    SRW_ADD(filtered_sample_bytes, samplesFilteredBytes)
    SRW_ADD(filtered_sample_bytes_change, samplesFilteredBytesChange)
    SRW_ADD(sent_heartbeat_count, heartbeatsSentCount)
    SRW_ADD(sent_heartbeat_count_change, heartbeatsSentCountChange)
    SRW_ADD(sent_heartbeat_bytes, heartbeatsSentBytes)
    SRW_ADD(sent_heartbeat_bytes_change, heartbeatsSentBytesChange)
    SRW_ADD(pulled_sample_count, samplesPulledCount)
    SRW_ADD(pulled_sample_count_change, samplesPulledCountChange)
    SRW_ADD(pulled_sample_bytes, samplesPulledBytes)
    SRW_ADD(pulled_sample_bytes_change, samplesPulledBytesChange)
    SRW_ADD(sent_gap_count, gapsSentCount)
    SRW_ADD(sent_gap_count_change, gapsSentCountChange)
    SRW_ADD(sent_gap_bytes, gapsSentBytes)
    SRW_ADD(sent_gap_bytes_change, gapsSentBytesChange)
    SRW_ADD(pushed_fragment_count, fragmentsPushedCount)
    SRW_ADD(pushed_fragment_bytes, fragmentsPushedBytes)
    SRW_ADD(pulled_fragment_count, fragmentsPulledCount)
    SRW_ADD(pulled_fragment_bytes, fragmentsPulledBytes)
    SRW_ADD(received_nack_fragment_count, nackFragmentsReceivedCount)
    SRW_ADD(received_nack_fragment_bytes, nackFragmentsReceivedBytes)
#undef SRW_ADD
}

/* The reverse: a matched-subscription record's counters as a destination
 * block (what set-by-locator writes). */
void srwDestinationFromMatched(COMMENDWriterServiceMatchedDestinationStatistics *d,
                               const COMMENDSrWriterServiceMatchedSubscriptionStatistics *m)
{
// The matched record's name comes first here as in SRW_ADD, but the value now flows from it to the
// destination. It is a plain assignment: earlier counters of the destination are replaced, totals
// and changes alike, and the ack, nack and rejected pairs of m are not carried over.
#define SRW_SET(FROM, TO) d->TO = m->FROM;
    SRW_SET(pushed_sample_count, samplesPushedCount)
    SRW_SET(pushed_sample_count_change, samplesPushedCountChange)
    SRW_SET(pushed_sample_bytes, samplesPushedBytes)
    SRW_SET(pushed_sample_bytes_change, samplesPushedBytesChange)
    SRW_SET(filtered_sample_count, samplesFilteredCount)
    SRW_SET(filtered_sample_count_change, samplesFilteredCountChange)
    SRW_SET(filtered_sample_bytes, samplesFilteredBytes)
    SRW_SET(filtered_sample_bytes_change, samplesFilteredBytesChange)
    SRW_SET(sent_heartbeat_count, heartbeatsSentCount)
    SRW_SET(sent_heartbeat_count_change, heartbeatsSentCountChange)
    SRW_SET(sent_heartbeat_bytes, heartbeatsSentBytes)
    SRW_SET(sent_heartbeat_bytes_change, heartbeatsSentBytesChange)
    SRW_SET(pulled_sample_count, samplesPulledCount)
    SRW_SET(pulled_sample_count_change, samplesPulledCountChange)
    SRW_SET(pulled_sample_bytes, samplesPulledBytes)
    SRW_SET(pulled_sample_bytes_change, samplesPulledBytesChange)
    SRW_SET(sent_gap_count, gapsSentCount)
    SRW_SET(sent_gap_count_change, gapsSentCountChange)
    SRW_SET(sent_gap_bytes, gapsSentBytes)
    SRW_SET(sent_gap_bytes_change, gapsSentBytesChange)
    SRW_SET(pushed_fragment_count, fragmentsPushedCount)
    SRW_SET(pushed_fragment_bytes, fragmentsPushedBytes)
    SRW_SET(pulled_fragment_count, fragmentsPulledCount)
    SRW_SET(pulled_fragment_bytes, fragmentsPulledBytes)
    SRW_SET(received_nack_fragment_count, nackFragmentsReceivedCount)
    SRW_SET(received_nack_fragment_bytes, nackFragmentsReceivedBytes)
#undef SRW_SET
}

} // namespace

// Opens the writer, copies its whole block out and, if clear is set, zeroes the change fields in
// the service's block. On failure it returns 0 before anything is written to statisticsOut.
int32_t COMMENDSrWriterService_getLocalWriterStatistics(COMMENDWriterService *service,
                                                        COMMENDWriterServiceLocalWriterStatistics *statisticsOut,
                                                        const VRAKWeakReference *writerWR, int32_t clear,
                                                        VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_getLocalWriterStatistics";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    if (s == nullptr || statisticsOut == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorScope scope(METHOD_NAME, worker);
    COMMENDSrWriterServiceWriterRW *rw = srwOpenWriter(scope, s, writerWR, METHOD_NAME, false, nullptr);
    if (rw == nullptr) return 0;
    // The copy must come before the clear, or the caller would see zero changes. With a total of
    // 10 and a change of 3 the caller gets both, the block keeps 10 and 0, and two more events
    // make it 12 and 2.
    memcpy(statisticsOut, rw->statistics, sizeof *rw->statistics);
    if (clear) COMMENDSrWriterServiceStatistics_clearWriterChanges(rw->statistics);
    return 1;
}

// Replaces the whole block, not just the counters: the send window size and the sequence numbers
// are overwritten as well. A caller that wants to alter a few fields has to start from a record
// filled by the matching get.
int32_t COMMENDSrWriterService_setLocalWriterStatistics(COMMENDWriterService *service,
                                                        const COMMENDWriterServiceLocalWriterStatistics *statistics,
                                                        const VRAKWeakReference *writerWR,
                                                        VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterService_setLocalWriterStatistics";
    COMMENDSrWriterService *s = (COMMENDSrWriterService *)service;
    if (s == nullptr || statistics == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CursorScope scope(METHOD_NAME, worker);
    COMMENDSrWriterServiceWriterRW *rw = srwOpenWriter(scope, s, writerWR, METHOD_NAME, false, nullptr);
    if (rw == nullptr) return 0;
    // The size is taken from the service's block, which the asserts above tie to the facade's
    // record.
    memcpy(rw->statistics, statistics, sizeof *rw->statistics);
    return 1;
}

int32_t COMMENDSrWriterService_getMatchedSubscriptionStatistics(
    COMMENDWriterService *service, COMMENDWriterServiceMatchedSubscriptionStatistics *statisticsOut,
    const MIGRtpsGuid *remoteReaderGuid, const VRAKWeakReference *writerWR, int32_t clear,
    VRAKWorker *worker) ORX_NOEXCEPT
{
    if (statisticsOut == nullptr) worker = nullptr; /* refused as a precondition below */
    // When the writer has no reader with this GUID the result is still 1, but the visitor does not
    // run and statisticsOut keeps its old contents. Capturing by reference works because the
    // helper calls the visitor before it returns.
    return srwWithMatchedReader((COMMENDSrWriterService *)service, remoteReaderGuid, writerWR,
                                "COMMENDSrWriterService_getMatchedSubscriptionStatistics", worker,
                                [&](COMMENDSrWriterServiceMatchedSubscriptionStatistics *block) {
                                    // Copied before clearing, so the caller receives the change
                                    // values that the next line resets.
                                    memcpy(statisticsOut, block, sizeof *block);
                                    if (clear) COMMENDSrWriterServiceStatistics_clearReaderChanges(block);
                                });
}

int32_t COMMENDSrWriterService_setMatchedSubscriptionStatistics(
    COMMENDWriterService *service, const COMMENDWriterServiceMatchedSubscriptionStatistics *statistics,
    const MIGRtpsGuid *remoteReaderGuid, const VRAKWeakReference *writerWR, VRAKWorker *worker) ORX_NOEXCEPT
{
    // Turns a null source into a precondition failure inside the helper, so the memcpy below is
    // not reached with it.
    if (statistics == nullptr) worker = nullptr;
    return srwWithMatchedReader(
        (COMMENDSrWriterService *)service, remoteReaderGuid, writerWR,
        "COMMENDSrWriterService_setMatchedSubscriptionStatistics", worker,
        [&](COMMENDSrWriterServiceMatchedSubscriptionStatistics *block) { memcpy(block, statistics, sizeof *block); });
}

// Sums the counters of the writer's destinations equivalent to the locator into the caller's
// record. The record is input as well as output: it must be zeroed first for a plain reading, or
// may carry figures from an earlier call to go on adding to.
int32_t COMMENDSrWriterService_getMatchedSubscriptionStatisticsByLocator(
    COMMENDWriterService *service, COMMENDWriterServiceMatchedSubscriptionStatistics *statisticsInOut,
    const ORXNetioLocator *locator, const VRAKWeakReference *writerWR, int32_t clear, VRAKWorker *worker) ORX_NOEXCEPT
{
    if (statisticsInOut == nullptr) worker = nullptr;
    COMMENDSrWriterServiceMatchedSubscriptionStatistics *sum =
        (COMMENDSrWriterServiceMatchedSubscriptionStatistics *)statisticsInOut;
    return srwWithEquivalentDestinations((COMMENDSrWriterService *)service, locator, writerWR,
                                         "COMMENDSrWriterService_getMatchedSubscriptionStatisticsByLocator", worker,
                                         [&](COMMENDWriterServiceMatchedDestinationStatistics *block) {
                                             // Summing comes first, then clearing: a block with
                                             // total 100 and change 7 adds both to the record and
                                             // is left with 100 and 0.
                                             srwAddDestinationToMatched(sum, block);
                                             if (clear) COMMENDSrWriterServiceStatistics_clearDestinationChanges(block);
                                         });
}

int32_t COMMENDSrWriterService_setMatchedSubscriptionStatisticsByLocator(
    COMMENDWriterService *service, const COMMENDWriterServiceMatchedSubscriptionStatistics *statistics,
    const ORXNetioLocator *locator, const VRAKWeakReference *writerWR, VRAKWorker *worker) ORX_NOEXCEPT
{
    if (statistics == nullptr) worker = nullptr;
    // The cast gives access to the reader block's field names; it holds only as long as the layout
    // asserts at the top do.
    const COMMENDSrWriterServiceMatchedSubscriptionStatistics *from =
        (const COMMENDSrWriterServiceMatchedSubscriptionStatistics *)statistics;
    // Each equivalent record gets the full figures, not a share. With two such records, setting a
    // count of 10 and then reading by locator into a zeroed record gives 20.
    return srwWithEquivalentDestinations(
        (COMMENDSrWriterService *)service, locator, writerWR,
        "COMMENDSrWriterService_setMatchedSubscriptionStatisticsByLocator", worker,
        [&](COMMENDWriterServiceMatchedDestinationStatistics *block) { srwDestinationFromMatched(block, from); });
}

// Counts one event for a remote reader, but into the stats-locator records that the reader refers
// to, not into the reader's own block. That is why reader is const here and the reader's table is
// not opened.
int32_t COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader(
    COMMENDSrWriterService *s, const COMMENDSrWriterServiceRemoteReaderRW *reader, uint32_t kinds, int64_t bytes,
    int64_t fragments, int32_t multicast, VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterServiceMatchedStats_updateLocatorFromRemoteReader";
    if (s == nullptr || reader == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Either one multicast reference or the array of unicast ones; taking the address of the
    // single reference lets the loop below index both in the same way.
    const VRAKWeakReference *records = multicast ? &reader->multicastStatsLocatorWR : reader->unicastStatsLocatorWR;
    // The multicast reference may be unset, so its validity decides between one record and none;
    // the unicast side has a stored count.
    uint32_t count =
        multicast ? (COMMENDSrWriterService_isValidWeakReference(records) ? 1u : 0u) : reader->unicastLocatorCount;
    // Bounds the index into records, whatever the stored count says.
    if (count > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX) count = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX;
    // No destination to count for is a success, returned before a cursor is started.
    if (count == 0) return 1;
    CursorScope scope(METHOD_NAME, worker);
    VRAKCursor *stats = scope.start(s->statsLocatorCursor[1], COMMEND_SRW_TABLE_STATS_LOCATOR);
    if (stats == nullptr) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A reference that no longer leads to a record stops the loop; records already counted
        // keep the event.
        if (!VRAKCursor_gotoWeakReference(stats, nullptr, &records[i])) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                    COMMEND_SR_WRITER_SERVICE_TABLE_NAME_STATS_LOCATOR);
            return 0;
        }
        COMMENDSrWriterServiceStatsLocatorRW *rw =
            (COMMENDSrWriterServiceStatsLocatorRW *)VRAKCursor_modifyReadWriteArea(stats, nullptr);
        if (rw == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                    COMMEND_SR_WRITER_SERVICE_TABLE_NAME_STATS_LOCATOR);
            return 0;
        }
        // The event goes in full to each record: 100 bytes pushed to a reader with two unicast
        // locators adds 100 to both.
        COMMENDSrWriterServiceStatistics_countDestination(&rw->statistics, kinds, bytes, fragments);
        VRAKCursor_finishReadWriteArea(stats);
    }
    return 1;
}

namespace {

/* Visits the remote reader of reference with its read-write area open. */
template <typename Visit>
bool srwVisitReader(VRAKCursor *cursor, const VRAKWeakReference *reference, const char *method, Visit visit)
{
    // The cursor is the caller's: this moves it to the reader's record and leaves it there. No
    // worker is passed in, so the log calls get null for it.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, reference)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
        return false;
    }
    COMMENDSrWriterServiceRemoteReaderRW *rw =
        (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(cursor, nullptr);
    if (rw == nullptr) {
        SRW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                COMMEND_SR_WRITER_SERVICE_TABLE_NAME_REMOTE_READER);
        return false;
    }
    // As in srwWithMatchedReader, the visitor works on the open area and the finish call follows
    // whatever it did; it has no result to return.
    visit(rw);
    VRAKCursor_finishReadWriteArea(cursor);
    return true;
}

// Number of reference slots to walk: the stored count if it is below the slot maximum, otherwise
// the maximum, so the loops below do not index past the slots.
uint32_t srwSlotCount(const COMMENDWriterServiceLocatorRW *locator)
{
    return locator->remoteReaderCount < COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX
               ? locator->remoteReaderCount
               : COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX;
}

} // namespace

// Counts one event into the blocks of remote readers: into a single one when remoteReaderWR is a
// valid reference, else into each reader listed for the locator.
int32_t COMMENDSrWriterServiceMatchedStats_updateRemoteReader(const COMMENDWriterServiceLocatorRW *locatorRW,
                                                              const VRAKWeakReference *remoteReaderWR, uint32_t kinds,
                                                              int64_t bytes, int64_t fragments,
                                                              VRAKCursor *remoteReaderCursor) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDSrWriterServiceMatchedStats_updateRemoteReader";
    auto count = [&](COMMENDSrWriterServiceRemoteReaderRW *rw) {
        COMMENDSrWriterServiceStatistics_countReader(rw->statistics, kinds, bytes, fragments);
    };
    // A null and an invalid reference are treated alike and fall through to the locator's list. In
    // this branch locatorRW is not read.
    if (remoteReaderWR != nullptr && COMMENDSrWriterService_isValidWeakReference(remoteReaderWR)) {
        return srwVisitReader(remoteReaderCursor, remoteReaderWR, METHOD_NAME, count) ? 1 : 0;
    }
    // With no readers listed the loop does nothing and the result is 1. A failure part way returns
    // 0, and the readers before it keep their count.
    for (uint32_t i = 0; i < srwSlotCount(locatorRW); ++i) {
        if (!srwVisitReader(remoteReaderCursor, &locatorRW->remoteReaderWR[i], METHOD_NAME, count)) return 0;
    }
    return 1;
}

// Stamps the current time as the last virtual heartbeat time of each reader listed for the
// locator, stopping at the first reader that cannot be opened or clock reading that fails.
int32_t COMMENDSrWriterServiceMatchedStats_updateRemoteReaderTimeOfLastVirtualHbFromLocator(
    COMMENDSrWriterService *service, const COMMENDWriterServiceLocatorRW *locatorRW,
    VRAKCursor *remoteReaderCursor) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME =
        "COMMENDSrWriterServiceMatchedStats_updateRemoteReaderTimeOfLastVirtualHbFromLocator";
    for (uint32_t i = 0; i < srwSlotCount(locatorRW); ++i) {
        // srwVisitReader ignores what the visitor returns, so the clock's result comes out through
        // this variable. It is read after the visit, because || evaluates its left side first.
        bool clockOk = true;
        if (!srwVisitReader(remoteReaderCursor, &locatorRW->remoteReaderWR[i], METHOD_NAME,
                            [&](COMMENDSrWriterServiceRemoteReaderRW *rw) {
                                // The clock writes straight into the open record and is read anew
                                // for each reader, so the times of one call may differ slightly.
                                clockOk = ORXClock_getTime(service->base.facade->participantClock,
                                                           &rw->timeOfLastVirtualHeartbeat) != 0;
                            }) ||
            !clockOk) {
            return 0;
        }
    }
    return 1;
}
