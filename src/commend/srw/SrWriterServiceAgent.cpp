/* Asynchronous publication of the reliable writer: the agent function that
 * the job dispatcher runs for each writer-locator record (one destination
 * of one writer) with the tokens its bucket grants, the two job orders of
 * the writer's job groups, and the asynchronous repair that turns a NACK
 * into repair-sample jobs.
 *
 * Tokens are bytes. A job's cost is the sample's serialized size for the
 * destination's encapsulation (at least 1), or the bytes of a fragment run.
 * A whole sample goes only when the tokens cover it; a fragmented one moves
 * on fragment by fragment with the tokens it accumulates across runs. At
 * most 32 samples go into one message.
 *
 * The agent runs on a job-dispatcher thread, one call at a time per agent,
 * holding the writer's, the record's and (in turn) each target reader's
 * read-write areas, so it is serialized with the write, the ACKNACK
 * processing and the events of the same writer.
 */
#include "commend/srw/SrWriterService_impl.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/WriterSampleSend.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "mig/interpreter/Interpreter.h"
#include "vrak/skiplist/Skiplist.h"

using namespace zeph::commend::detail;

namespace {

constexpr const char *kAgentMethod = "COMMENDSrWriterService_agentFunction";
constexpr const char *kAsyncRepairMethod = "COMMENDSrWriterService_sendAsyncRepairData";
constexpr int32_t kSamplesPerAgentMessage = 32;
// The two numbers that follow the sequence number in a job's parameters change meaning with the
// kind. For a new sample, a nonzero first asks for a piggyback heartbeat and a nonzero second for
// a virtual one. For a fragment repair they are the first and last fragment, counted from 0 and
// both included.
constexpr int32_t kJobKindNewSample = 0;
// The value is never compared against: serve treats whatever is not a new sample as a repair, and
// picks out the fragment repairs from those.
[[maybe_unused]] constexpr int32_t kJobKindRepairSample = 1;
constexpr int32_t kJobKindRepairFragments = 2;
const MIGRtpsGuid kAgentUnknownReader = {0, 0, 0, 0};

// Equal slots are not enough: a reference to the same slot with another generation does not match.
bool srwAgentSameReference(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return a.manager == b.manager && a.slot == b.slot && a.generation == b.generation;
}

// The number {-1, 0xFFFFFFFF} stands for "none". noteRemaining stores it as the lazy-GAP start
// when no new sample is left, and the repair pass reads it in gapStart as "no GAP pending", so the
// two places must agree on it.
bool srwAgentUnknown(const VRAKSequenceNumber &sn) noexcept { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

/* One agent run over the jobs queued on one writer-locator record. */
class SrwAgentRun {
public:
    // Reads through params->service to the facade straight away, so the caller has to test both
    // pointers before it builds a run, as the agent function does.
    SrwAgentRun(const COMMENDSrWriterServiceAgentParameters *params, VRAKWorker *worker) noexcept
        : s_(params->service), params_(params), worker_(worker), scope_(kAgentMethod, worker),
          generator_(params->service->base.facade->generator)
    {}
    // The destructor's body runs before scope_ is destroyed, so the open areas are finished while
    // the cursors still exist. close clears what it has released, which lets the agent function
    // call it explicitly first without anything being released twice.
    ~SrwAgentRun() { close(); }
    SrwAgentRun(const SrwAgentRun &) = delete;
    SrwAgentRun &operator=(const SrwAgentRun &) = delete;

    // Starts the four cursors in a chain: after one failure the rest stay null, so testing the
    // last one tells whether the whole set is there. Two cursors walk the remote readers because
    // readers_ stays on the job's target with its area open, while the GAP, pending-ack and
    // statistics calls move readers2_ from reader to reader.
    bool startCursors() noexcept
    {
        writers_ = scope_.start(s_->writerCursor[1], COMMEND_SRW_TABLE_WRITER);
        locators_ = writers_ != nullptr ? scope_.start(s_->locatorCursor[2], COMMEND_SRW_TABLE_LOCATOR) : nullptr;
        readers_ =
            locators_ != nullptr ? scope_.start(s_->remoteReaderCursor[1], COMMEND_SRW_TABLE_REMOTE_READER) : nullptr;
        readers2_ =
            readers_ != nullptr ? scope_.start(s_->remoteReaderCursor[2], COMMEND_SRW_TABLE_REMOTE_READER) : nullptr;
        return readers2_ != nullptr;
    }

    // DropJob ends the one job and lets the run try the next; Failed ends the run and leaves the
    // job's units as they are, so the job is still owed.
    enum class Open { Ok, DropJob, Failed };

    /* The writer of the job's group, the agent's record, a message begun. */
    Open openRecords(const COMMENDSrWriterServiceJobGroupKey &group) noexcept
    {
        VRAKWorker *const worker = worker_;
        // A writer reference that no longer resolves is an expected end of life and drops the job
        // without a log entry. The same failure on the locator record further down is logged and
        // ends the run instead.
        if (!VRAKCursor_gotoWeakReference(writers_, nullptr, &group.writerWR)) return Open::DropJob;
        WriterAreas areas;
        if (!openWriter(writers_, &areas, kAgentMethod)) return Open::Failed;
        wro_ = areas.ro;
        wrw_ = areas.rw;
        writerOid_ = areas.objectId;
        // The writer's area is already open here, although the answer is DropJob. That is why the
        // agent function calls close before it goes on to another job.
        if (wrw_->sampleListener == nullptr || wrw_->activityListener == nullptr) return Open::DropJob;
        if (!VRAKCursor_gotoWeakReference(locators_, nullptr, &params_->locatorWR)) {
            SRW_LOG(ORX_LOG_BIT_WARNING, worker, kAgentMethod, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                    kTableName[COMMEND_SRW_TABLE_LOCATOR]);
            return Open::Failed;
        }
        locatorKey_ = (const COMMENDWriterServiceLocatorKey *)VRAKCursor_getKeyFnc(locators_);
        locator_ = (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(locators_, nullptr);
        if (locatorKey_ == nullptr || locator_ == nullptr) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                    kTableName[COMMEND_SRW_TABLE_LOCATOR]);
            return Open::Failed;
        }
        // The index is read once and holds for the whole run: each sample the run sends is
        // serialized, measured and written for this encapsulation.
        index_ = locator_->designatedEncapsulationIndex;
        // The message is begun before a sample has been asked for, so serve can add submessages at
        // once. A run whose jobs all turn out to be gone still finishes this message in close.
        return beginMessage() ? Open::Ok : Open::Failed;
    }

    /* Serves one job with the tokens left; false ends the run. */
    bool serve(ORXEventJobDispatcherScheduledJob *job, int32_t kind, bool lastOfQueue, int32_t *tokens) noexcept;

    /* Finishes the message, gives every loan back, closes the records. */
    void close() noexcept
    {
        // The order matters. The message is finished while its samples are still on loan, the
        // loans are given back while the writer's area is still open because that needs wrw_, and
        // the areas are finished last. Each step is skipped when its state says there is nothing
        // to release, so close also suits a run that opened only part of its records.
        VRAKWorker *const worker = worker_;
        if (messageOpen_) {
            messageOpen_ = false;
            // A failure here is only logged; the loans and the areas still have to be released.
            if (!MIGGenerator_finishMessage(generator_, worker_)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_ANY_FAILURE_s, "finishMessage");
            }
        }
        giveLoansBack();
        closeReader();
        if (locator_ != nullptr) VRAKCursor_finishReadWriteArea(locators_);
        locator_ = nullptr;
        if (wrw_ != nullptr) VRAKCursor_finishReadWriteArea(writers_);
        wrw_ = nullptr;
    }

    /* The lazy-GAP start the record keeps for the write path. */
    void noteHandled(int32_t kind, bool completed, const VRAKSequenceNumber &sn) noexcept
    {
        // Called after each served job. Take new samples 5, 6 and 7 that all complete: 5 only sets
        // the flag, 6 moves the lazy-GAP start to 6, and 7 moves it to 7. If 6 is left incomplete,
        // the start stays at 6 and the flag is cleared, so noteRemaining does not move it past a
        // sample that is still owed.
        if (kind == kJobKindNewSample) {
            if (lastNewCompleted_ && locator_ != nullptr) locator_->lazyGapStartSn = sn;
            lastNewCompleted_ = completed;
        }
    }
    void noteRemaining(ORXEventJobDispatcherScheduledJob *next) noexcept
    {
        // When the last new sample of the run is complete, the lazy-GAP start moves on to the next
        // new sample still queued, or to the "none" number when there is none. Without a completed
        // new sample the value set by noteHandled, or the one from before the run, stands.
        if (!lastNewCompleted_ || locator_ == nullptr) return;
        VRAKSequenceNumber start = {-1, 0xFFFFFFFFu};
        // The walk begins at the node after the last job that was served successfully, so a job
        // whose serving failed is itself considered as the next one still owed.
        for (VRAKSkiplistNode *n = nextNode_; n != nullptr; n = VRAKSkiplistNode_getNext(n)) {
            auto *j = (ORXEventJobDispatcherScheduledJob *)n->userData;
            if (j == nullptr || j->remainingUnits <= 0 || j->groupData == nullptr) continue;
            if (((const COMMENDSrWriterServiceJobGroupKey *)j->groupData)->kind == kJobKindNewSample) {
                // A job's parameters start with its sequence number, so copying the leading bytes
                // is enough here.
                memcpy(&start, j->jobData, sizeof start);
                break;
            }
        }
        (void)next;
        locator_->lazyGapStartSn = start;
    }
    // Remembers where noteRemaining has to start. It is set after a job was served, never for one
    // that was skipped or failed.
    void setNextNode(VRAKSkiplistNode *n) noexcept { nextNode_ = n; }

private:
    bool beginMessage() noexcept
    {
        VRAKWorker *const worker = worker_;
        // The message has one destination, the record's own locator, and takes the writer's
        // endianness.
        if (!beginWriterMessage(s_, wro_, wrw_, wro_->localWriter.endianness, &locatorKey_->locatorWR, 1, worker_)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_ANY_FAILURE_s, "beginMessage");
            return false;
        }
        // Set only after a successful begin, so close does not finish a message that was never
        // started.
        messageOpen_ = true;
        return true;
    }

    void giveLoansBack() noexcept
    {
        // The serialized data is returned before onDataLoanFinish, because that call ends the
        // run's right to use the sample. The count goes back to 0, so a second call finds nothing
        // to return.
        for (int32_t i = 0; i < loanCount_; ++i) {
            if (wrw_ != nullptr && wrw_->sampleListener != nullptr) {
                COMMENDSrWriterService_returnLocatorsSerializedData(loans_[i], wro_, wrw_, worker_);
                wrw_->sampleListener->onDataLoanFinish(wrw_->sampleListener, loans_[i], wro_->localWriter.writerCookie,
                                                       worker_);
            }
            loans_[i] = nullptr;
        }
        loanCount_ = 0;
    }

    void closeReader() noexcept
    {
        // Has to run before readers_ is moved to another job's target. The paths of serve that let
        // the run continue call it themselves; those that return false leave it to close.
        if (reader_ != nullptr) VRAKCursor_finishReadWriteArea(readers_);
        reader_ = nullptr;
        readerKey_ = nullptr;
    }

    // Done means that the target reader is gone or no longer asserted: serve then ends the job
    // without charging tokens. Failed ends the run.
    enum class Target { Ok, Done, Failed };

    /* The job's target reader (repairs, directed samples): its GUID and
     * handles, or the unknown reader when the record is its multicast one. */
    Target target(const COMMENDSrWriterServiceJobInfo &info, bool repair) noexcept
    {
        VRAKWorker *const worker = worker_;
        guid_ = kAgentUnknownReader;
        handles_ = nullptr;
        // A negative refcount marks the record as a multicast one. This is the setting for samples
        // without a particular reader; once a target reader is found, its own multicast locator
        // decides instead.
        multicast_ = locator_->refcount < 0;
        // A new sample without a valid reader reference is for all the record's readers: the GUID
        // stays unknown, no security handles are used and no reader area is opened.
        if (!repair && !COMMENDSrWriterService_isValidWeakReference(&info.remoteReaderWR)) return Target::Ok;
        if (!VRAKCursor_gotoWeakReference(readers_, nullptr, &info.remoteReaderWR)) return Target::Done;
        readerKey_ = (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(readers_);
        reader_ = (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(readers_, nullptr);
        if (reader_ == nullptr || readerKey_ == nullptr) {
            closeReader();
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                    kTableName[COMMEND_SRW_TABLE_REMOTE_READER]);
            return Target::Failed;
        }
        // The reader's area is already open when Done is returned here, so the caller has to close
        // it, as serve does.
        if (!(reader_->readerStateFlags & COMMEND_SRW_READER_STATE_ASSERTED)) return Target::Done;
        // When this record is the reader's multicast locator, the submessages carry the unknown
        // GUID and no handles of a single reader. reader_ stays set all the same, so the
        // late-joiner limit, the statistics and a GAP still concern the reader that asked.
        if (srwAgentSameReference(reader_->multicastLocatorWR, params_->locatorWR)) {
            multicast_ = true;
        } else {
            guid_ = readerKey_->readerGuid;
            handles_ = &reader_->securityHandles;
            multicast_ = false;
        }
        return Target::Ok;
    }

    /* Failed: the run fails; Gone: the history no longer holds the sample;
     * Unavailable: it is held but could not be serialized now (a repair
     * sends no GAP for it, the reader asks again); Loaned: *sampleOut. */
    enum class Loan { Failed, Gone, Unavailable, Loaned };

    Loan request(const VRAKSequenceNumber &sn, const COMMENDSrWriterServiceJobInfo &info,
                 MIGGeneratorSample **sampleOut) noexcept
    {
        VRAKWorker *const worker = worker_;
        const VRAKSequenceNumber zero = {0, 0};
        // A zero number means that the reader has no late-joiner limit, and is passed on as a null
        // pointer.
        const VRAKSequenceNumber *lateJoiner =
            reader_ != nullptr && snCompare(reader_->lateJoinerLastSecondarySn, zero) != 0
                ? &reader_->lateJoinerLastSecondarySn
                : nullptr;
        const COMMENDSrWriterServiceRemoteReaderRO *rro =
            reader_ != nullptr ? (const COMMENDSrWriterServiceRemoteReaderRO *)VRAKCursor_getReadOnlyAreaFnc(readers_)
                               : nullptr;
        // The reader's virtual GUID is handed over only when its setting is nonzero; otherwise the
        // sample is asked for without one.
        const MIGRtpsGuid *virtualGuid = rro != nullptr && rro->readerSetting != 0 ? &rro->virtualGuid : nullptr;
        MIGGeneratorSample *sample = nullptr;
        int32_t found = 0;
        VRAKSequenceNumber next = sn;
        // The agent asks for no filtering: it passes the "none" filter index and no place for a
        // result. For repairs, repairSn has already put the question with the reader's own filter
        // before it scheduled the job.
        if (!COMMENDSrWriterService_requestSample(wro_, wrw_, &sample, &found, &sn, &next, lateJoiner,
                                                  COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE, nullptr, nullptr,
                                                  virtualGuid, worker_)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_ANY_FAILURE_s, "request data");
            return Loan::Failed;
        }
        if (!found || sample == nullptr) return Loan::Gone;
        // The job's fragment size replaces the sample's, so that the fragment numbers kept in the
        // job mean the same bytes in each run that continues it.
        if (info.fragmentSize != 0) sample->fragmentSize = (int32_t)info.fragmentSize;
        if (!serializeForIndex(wro_, wrw_, sample, index_, worker_)) {
            SRW_LOG(ORX_LOG_BIT_WARNING, worker, kAgentMethod, ORX_LOG_ANY_FAILURE_s, "serialize sample");
            // The sample is not yet in loans_, so its loan has to be ended here; close would not
            // find it.
            wrw_->sampleListener->onDataLoanFinish(wrw_->sampleListener, sample, wro_->localWriter.writerCookie,
                                                   worker_);
            return Loan::Unavailable;
        }
        // The sample stays on loan until the message that carries it is finished. The array cannot
        // overflow: serve empties it when 32 samples are in the message, and a job that sends only
        // part of its fragments uses up the tokens, after which the agent function serves no
        // further job.
        loans_[loanCount_++] = sample;
        *sampleOut = sample;
        return Loan::Loaned;
    }

    bool lazyGap(const VRAKSequenceNumber &sn) noexcept
    {
        VRAKWorker *const worker = worker_;
        // Goes in front of a new sample's data, so that the readers learn of the numbers skipped
        // before it in the same message. It works through readers2_ and leaves the job's target
        // reader open.
        if (!COMMENDSrWriterService_sendLazyGapIfNeeded(
                COMMENDSrWriterServiceGapLocator_in({.service = s_,
                                                     .writerOid = &writerOid_,
                                                     .writerRO = wro_,
                                                     .writerRW = wrw_,
                                                     .locatorKey = locatorKey_,
                                                     .locatorRW = locator_,
                                                     .remoteReaderCursor = readers2_}),
                &sn, 1, nullptr, worker_)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_ANY_FAILURE_s, "send GAP");
            return false;
        }
        return true;
    }

    /* DATA_FRAGs from info's next fragment through last (from 1). */
    bool sendFragments(MIGGeneratorSample *sample, COMMENDSrWriterServiceJobInfo *info, uint32_t last,
                       int32_t kind) noexcept
    {
        // Sends up to the given fragment and keeps the position in the job itself, so a later run
        // carries on from there. When the next fragment already lies beyond the last one, nothing
        // is sent and the result is still true.
        VRAKWorker *const worker = worker_;
        SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kAgentMethod, ORX_LOG_EMPTY_TEMPLATE,
                      "%s: writer oid 0x%x sends sn (%010d,%08u), fragments %u-%u\n", kAgentMethod, writerOid_,
                      sample->sn.high, sample->sn.low, info->nextFragment, last);
        const bool repair = kind != kJobKindNewSample;
        while (info->nextFragment <= last) {
            int32_t written = 0;
            int32_t size = 0;
            // One call may write fewer fragments than asked. With next fragment 3 and last 10 it
            // is asked for 8; if it writes 4, the position becomes 7 and the loop asks for the 4
            // that remain. A result of zero or less is treated as a failure, because the loop
            // would otherwise never advance.
            if (!MIGGenerator_addDataFrag(
                    generator_, &size, &guid_, writerOid_, handles_,
                    MIGGeneratorDataFrag_in({.sample = sample,
                                             .fragmentCount = (int32_t)(last - info->nextFragment + 1),
                                             .firstFragmentNumber = (int32_t)info->nextFragment,
                                             .fragmentsWritten = &written,
                                             .sampleFlagsAreFragFlags = wro_->localWriter.asyncPublishMode,
                                             .dataIndex = index_,
                                             .longForm = writerState(wrw_).sessions}),
                    worker_) ||
                written <= 0) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_ADD_FAILURE_s, "DataFrag");
                return false;
            }
            info->nextFragment += (uint32_t)written;
            // Bytes and fragments are counted here after each call, which is why serve later
            // counts a completed fragmented sample with size 0.
            const uint32_t kinds = repair ? COMMEND_SRW_STATS_FRAGMENTS_PULLED | COMMEND_SRW_STATS_PULLED_BYTES
                                          : COMMEND_SRW_STATS_FRAGMENTS_PUSHED | COMMEND_SRW_STATS_PUSHED_BYTES;
            COMMENDSrWriterServiceStatistics_countWriter(wrw_->statistics, kinds, size, written);
            (void)COMMENDSrWriterServiceMatchedStats_updateRemoteReader(
                locator_, reader_ != nullptr ? &info->remoteReaderWR : &kNoReader, kinds, size, written, readers2_);
        }
        return true;
    }

    bool addWhole(MIGGeneratorSample *sample, int32_t *sizeOut) noexcept
    {
        int64_t written = 0;
        int64_t fragments = 0;
        // Writes the sample unfragmented; serve comes here only for jobs whose next fragment is 0.
        // The 64-bit byte count is cut to INT32_MAX rather than allowed to wrap.
        const COMMENDLocalWriterState state = writerState(wrw_);
        if (!COMMENDFacade_addSampleSubmessages(
                generator_, &written, &fragments,
                COMMENDSampleSubmessages_in({.readerGuid = &guid_,
                                             .writerObjectId = writerOid_,
                                             .remoteSecurity = handles_,
                                             .sample = sample,
                                             .encapsulationIndex = index_,
                                             .fragmented = 0,
                                             .fragmentSetting = wro_->localWriter.asyncPublishMode,
                                             .batchMode = state.batching,
                                             .sessionMode = state.sessions}),
                kAgentMethod, worker_)) {
            return false;
        }
        *sizeOut = written > INT32_MAX ? INT32_MAX : (int32_t)written;
        return true;
    }

    bool heartbeat() noexcept
    {
        VRAKWorker *const worker = worker_;
        // The range announced ends at the record's highestSnAnnounced. For a new sample announce
        // must therefore have run first, or the heartbeat would leave out the very sample it
        // travels with.
        SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kAgentMethod, ORX_LOG_EMPTY_TEMPLATE,
                      "%s: writer oid 0x%x sends piggyback HB (%010d,%08u)-(%010d,%08u)\n", kAgentMethod, writerOid_,
                      wrw_->firstSn.high, wrw_->firstSn.low, locator_->highestSnAnnounced.high,
                      locator_->highestSnAnnounced.low);
        (void)ORXClock_getTime(s_->base.facade->participantClock, &locator_->lastHeartbeatTime);
        // The increment is done in unsigned arithmetic, so the count wraps at its end instead of
        // overflowing a signed integer.
        wrw_->heartbeatCount = (int32_t)((uint32_t)wrw_->heartbeatCount + 1u);
        if (!MIGGenerator_addHeartbeat(generator_, &guid_, writerOid_, handles_,
                                       MIGGeneratorHeartbeat_in({.flags = 0,
                                                                 .firstSn = &wrw_->firstSn,
                                                                 .lastSn = &locator_->highestSnAnnounced,
                                                                 .secondFirstSn = &wrw_->firstVirtualSn,
                                                                 .secondLastSn = &locator_->highestVirtualSnAnnounced,
                                                                 .count = wrw_->heartbeatCount,
                                                                 .kind = heartbeatKindOf(wrw_)}),
                                       worker_)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT");
            return false;
        }
        countHeartbeat("Heartbeat sent stats after addHeartbeat.");
        return true;
    }

    /* A heartbeat's 32 bytes in the writer's, the record's destination and
     * the record's readers' statistics; a failure is only logged. */
    void countHeartbeat(const char *failure) noexcept
    {
        VRAKWorker *const worker = worker_;
        COMMENDSrWriterServiceStatistics_countWriter(wrw_->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
        if (locator_->statsLocator != nullptr) {
            COMMENDSrWriterServiceStatistics_countDestination(locator_->statsLocator, COMMEND_SRW_STATS_HEARTBEAT_SENT,
                                                              0, 0);
        }
        if (!COMMENDSrWriterServiceMatchedStats_updateRemoteReader(locator_, &kNoReader,
                                                                   COMMEND_SRW_STATS_HEARTBEAT_SENT,
                                                                   COMMEND_SRW_STATS_HEARTBEAT_BYTES, 0, readers2_)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_ANY_FAILURE_s, failure);
        }
    }

    bool virtualHeartbeat(bool heartbeatJustSent) noexcept
    {
        VRAKWorker *const worker = worker_;
        // When a normal heartbeat has just gone into the message its time is reused, which gives
        // both the same timestamp and saves a clock read. This needs the normal heartbeat to be
        // added first, as serve does.
        if (heartbeatJustSent) {
            locator_->lastVirtualHeartbeatTime = locator_->lastHeartbeatTime;
        } else {
            (void)ORXClock_getTime(s_->base.facade->participantClock, &locator_->lastVirtualHeartbeatTime);
        }
        MIGRtpsWriterInfoList list;
        memset(&list, 0, sizeof list);
        const COMMENDWriterSampleListener *l = wrw_->sampleListener;
        // The contents of a virtual heartbeat come from the sample listener. A listener without
        // this callback, or one that fails, makes the whole step fail and with it the run.
        if (l->onWriterInfoListRequest == nullptr ||
            !l->onWriterInfoListRequest(l, wro_->localWriter.writerCookie, &list, worker_)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_ANY_FAILURE_s, "onWriterInfoListRequest");
            return false;
        }
        wrw_->virtualHeartbeatEpoch = (int32_t)((uint32_t)wrw_->virtualHeartbeatEpoch + 1u);
        // The readers' times are updated before the submessage is added, so they have moved even
        // if the add then fails and ends the run.
        if (!COMMENDSrWriterServiceMatchedStats_updateRemoteReaderTimeOfLastVirtualHbFromLocator(s_, locator_,
                                                                                                 readers2_)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_ANY_FAILURE_s,
                    "COMMENDSrWriterServiceMatchedStats_updateRemoteReaderTimeOfLastVirtualHbFromLocator");
            return false;
        }
        if (!MIGGenerator_addHeartbeatVirtual(generator_, 0, &guid_, writerOid_, handles_, &list,
                                              wrw_->virtualHeartbeatEpoch, worker_)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT_VIRTUAL");
            return false;
        }
        return true;
    }

    /* One sample sent or repaired: `kinds` for the writer and the readers
     * (the target reader, else the record's), one sample for the record's
     * destination; a failure is only logged. */
    void countSample(bool repair, uint32_t kinds, int64_t size, const VRAKWeakReference &target) noexcept
    {
        VRAKWorker *const worker = worker_;
        COMMENDSrWriterServiceStatistics_countWriter(wrw_->statistics, kinds, size, 0);
        // The destination's statistics do not use the caller's kinds but one kind for each
        // direction. A fragmented repair, for example, arrives with size 0 and the count kind, and
        // is noted here as one pulled sample of 0 bytes.
        if (locator_->statsLocator != nullptr) {
            COMMENDSrWriterServiceStatistics_countDestination(
                locator_->statsLocator, repair ? COMMEND_SRW_STATS_SAMPLE_PULLED : COMMEND_SRW_STATS_SAMPLE_PUSHED,
                size, 0);
        }
        const VRAKWeakReference *who = reader_ != nullptr ? &target : &kNoReader;
        if (!COMMENDSrWriterServiceMatchedStats_updateRemoteReader(locator_, who, kinds, size, 0, readers2_)) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                          repair ? "Remote reader 0x%08X,0x%08X,0x%08X:0x%08X sample resent stats."
                                 : "Remote reader 0x%08X,0x%08X,0x%08X:0x%08X sample sent stats.",
                          guid_.hostId, guid_.appId, guid_.instanceId, guid_.objectId);
        }
    }

    /* The writer's statistics name a reader from the first new sample that
     * reaches one; failures only warn. */
    void noteFirstReader() noexcept
    {
        VRAKWorker *const worker = worker_;
        MIGRtpsGuid &handle = wrw_->statistics->first_unacknowledged_sample_subscription_handle;
        // An all-zero GUID means that the handle is not set yet. Once it is set this returns at
        // once, so the walk to the reader is not repeated for later samples.
        if (handle.hostId != 0 || handle.appId != 0 || handle.instanceId != 0 || handle.objectId != 0) return;
        const auto *first = (const VRAKInlineListWRNode *)VRAKInlineList_getFirst(&locator_->remoteReaderList);
        if (first == nullptr) return;
        // Uses readers2_, because readers_ may still be on the target of a directed sample with
        // its area open.
        if (!VRAKCursor_gotoWeakReference(readers2_, nullptr, &first->weakReference)) {
            SRW_LOG(ORX_LOG_BIT_WARNING, worker, kAgentMethod, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                    kTableName[COMMEND_SRW_TABLE_REMOTE_READER]);
            return;
        }
        const auto *key = (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(readers2_);
        if (key == nullptr) {
            SRW_LOG(ORX_LOG_BIT_WARNING, worker, kAgentMethod, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s,
                    kTableName[COMMEND_SRW_TABLE_REMOTE_READER]);
            return;
        }
        handle = key->readerGuid;
    }

    /* A new sample moved the record's announcement state. */
    bool announce(const MIGGeneratorSample *sample, bool heartbeatDue, bool virtualDue) noexcept
    {
        VRAKWorker *const worker = worker_;
        // Kept before the change, because the pending-ack step needs to know how far the record
        // had announced up to now.
        const VRAKSequenceNumber previous = locator_->highestSnAnnounced;
        // The marks only move up. With highestSnAnnounced at 20, sending 18 changes nothing, while
        // sending 21 moves it to 21 and takes the virtual number along. In batch mode that virtual
        // number lies batchSampleCount beyond the batch's secondSn.
        if (snCompare(sample->sn, locator_->highestSnAnnounced) > 0) {
            locator_->highestSnAnnounced = sample->sn;
            locator_->highestVirtualSnAnnounced =
                wrw_->batchMode ? snAdd(sample->secondSn, sample->batchSampleCount) : sample->secondSn;
        }
        if (snCompare(sample->sn, locator_->highestSnSent) > 0) locator_->highestSnSent = sample->sn;
        // Done only for unicast records, which are those with a refcount of 0 or more. The two
        // flags tell it which heartbeats are about to follow the sample in this message.
        if (locator_->refcount >= 0 &&
            !COMMENDWriterService_addRRToUnicastPendingAckList(
                readers2_, nullptr, nullptr,
                COMMENDSrWriterServicePendingAck_in({.writerRO = wro_,
                                                     .writerRW = wrw_,
                                                     .locatorRW = locator_,
                                                     .previousHighestSnAnnounced = &previous,
                                                     .heartbeatPending = heartbeatDue ? 1 : 0,
                                                     .virtualHeartbeatPending = virtualDue ? 1 : 0}),
                worker_)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_ANY_FAILURE_s, "add RR to pending ack list");
            return false;
        }
        return true;
    }

    // The empty reference passed to the statistics update when a count concerns the record's
    // readers as a group and not one target reader.
    static const VRAKWeakReference kNoReader;

    COMMENDSrWriterService *s_;
    const COMMENDSrWriterServiceAgentParameters *params_;
    VRAKWorker *worker_;
    // Owns the four cursors below for the lifetime of the run.
    CursorScope scope_;
    MIGGenerator *generator_;
    VRAKCursor *writers_ = nullptr;
    VRAKCursor *locators_ = nullptr;
    VRAKCursor *readers_ = nullptr;
    VRAKCursor *readers2_ = nullptr;
    const COMMENDSrWriterServiceWriterRO *wro_ = nullptr;
    // The pointers to the writer's, the record's and the reader's read-write areas also serve as
    // flags: non-null means that the area is open and has to be finished by close or closeReader.
    COMMENDSrWriterServiceWriterRW *wrw_ = nullptr;
    uint32_t writerOid_ = 0;
    const COMMENDWriterServiceLocatorKey *locatorKey_ = nullptr;
    COMMENDWriterServiceLocatorRW *locator_ = nullptr;
    const COMMENDSrWriterServiceRemoteReaderKey *readerKey_ = nullptr;
    COMMENDSrWriterServiceRemoteReaderRW *reader_ = nullptr;
    // The encapsulation index of the record, fixed for the run by openRecords.
    int32_t index_ = 0;
    bool messageOpen_ = false;
    MIGRtpsGuid guid_ = kAgentUnknownReader;
    MIGGeneratorSecurityRemoteEndpoint *handles_ = nullptr;
    bool multicast_ = false;
    MIGGeneratorSample *loans_[kSamplesPerAgentMessage + 1] = {};
    int32_t loanCount_ = 0;
    // Samples put into the current message. It goes back to 0 together with the loans when a full
    // message is finished.
    int32_t inMessage_ = 0;
    // Whether the last new-sample job served in this run was completed; it starts false, so the
    // first one does not move the lazy-GAP start.
    bool lastNewCompleted_ = false;
    VRAKSkiplistNode *nextNode_ = nullptr;
};

const VRAKWeakReference SrwAgentRun::kNoReader = COMMEND_SRW_WEAK_REFERENCE_EMPTY;

bool SrwAgentRun::serve(ORXEventJobDispatcherScheduledJob *job, int32_t kind, bool lastOfQueue,
                        int32_t *tokens) noexcept
{
    VRAKWorker *const worker = worker_;
    // The schedule info is changed in place: the next fragment and the accumulated tokens must
    // survive until the next run. The job's parameters are copied out and only read.
    auto *info = (COMMENDSrWriterServiceJobInfo *)job->scheduleInfo;
    COMMENDSrWriterServiceJobParameters p;
    memcpy(&p, job->jobData, sizeof p);
    /* 1. */
    if (info->nextFragment != 0 && info->fragmentSize == 0) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_ANY_s, "invalid fragment size. Removing this job.");
        job->remainingUnits = 0;
        return true;
    }
    /* 2. A fragment repair starts at its first fragment unless more went. */
    if (kind == kJobKindRepairFragments && (uint32_t)p.first >= info->nextFragment) {
        // Fragments are numbered from 0 in the job's range but from 1 in nextFragment. With first
        // 4 and nextFragment 1 the repair starts at 5. If an earlier run has already reached 7,
        // the test 4 >= 7 fails and the repair goes on at 7.
        info->nextFragment = (uint32_t)p.first + 1;
    }
    // k is an alias of the job's remaining units, so each change below is seen by the dispatcher's
    // job. Setting it to 0 ends the job, and the agent function then skips it.
    int32_t &k = job->remainingUnits;
    // Decided once, before tokens or units change: the job can be completed in this run only if
    // the tokens cover everything it still owes.
    const bool covered = *tokens >= k;
    /* 3. */
    bool heartbeatDue = false;
    bool virtualDue = false;
    if (kind == kJobKindNewSample) {
        // A heartbeat waits for the run that completes the sample. Until then the sample is not
        // announced, so the readers are not told of a number whose fragments are still on their
        // way. The virtual one also needs a reader on the record that takes them.
        heartbeatDue = covered && p.first != 0;
        virtualDue = covered && p.second != 0 && locator_->virtualHeartbeatReaderCount != 0;
    } else {
        // Among queued repairs only the last one with units left asks for a heartbeat, so a series
        // of repairs ends with one and does not repeat it after each sample.
        heartbeatDue = lastOfQueue && !wrw_->disableRepairPiggybackHeartbeat && covered;
    }
    /* 4. */
    const bool repair = kind != kJobKindNewSample;
    // Opens the target reader before the sample is asked for, because request takes the
    // late-joiner limit and the virtual GUID from it.
    const Target t = target(*info, repair);
    if (t == Target::Failed) return false;
    if (t == Target::Done) {
        closeReader();
        k = 0;
        return true;
    }
    bool ok = true;
    bool unavailable = false;
    MIGGeneratorSample *sample = nullptr;
    if (!covered) {
        /* 5. */
        if (info->nextFragment == 0) {
            // The tokens count as paid although nothing is sent yet. A job of 1000 that meets 300
            // tokens owes 700 afterwards and goes out whole in the run that has at least 700.
            k -= *tokens;
            *tokens = 0;
            closeReader();
            return true;
        }
        // Take a sample of 2500 bytes in fragments of 1000, and 1900 tokens in its first run. The
        // job owes 2500 and is not covered; 1900 / 1000 allows one fragment, so fragment 1 goes.
        // 900 tokens are carried over and the job owes 600. A next run with 600 or more covers it
        // and sends fragments 2 and 3.
        const uint64_t accumulated = (uint64_t)info->accumulatedTokens + (uint64_t)*tokens;
        const uint64_t g = accumulated / info->fragmentSize;
        // The sum is formed in 64 bits and stored cut to the largest 32-bit value, so that it
        // cannot wrap to a small number.
        info->accumulatedTokens = accumulated > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)accumulated;
        // Not enough for one fragment yet: the tokens are kept in accumulatedTokens and also taken
        // off what the job owes, and no sample is borrowed.
        if (g == 0) {
            k -= *tokens;
            *tokens = 0;
            closeReader();
            return true;
        }
        const Loan loan = request(p.sn, *info, &sample);
        if (loan == Loan::Failed) return false;
        unavailable = loan == Loan::Unavailable;
        if (loan == Loan::Loaned) {
            ++inMessage_;
            // The lazy GAP is checked in each run that sends part of a new sample, but announce is
            // left to the run that completes it.
            if (kind == kJobKindNewSample && !lazyGap(p.sn)) return false;
            const int64_t size = COMMENDFacade_getSampleSerializedLength(sample, index_);
            // Rounds up, so that a shorter last fragment counts: for 2500 bytes and fragments of
            // 1000, (2500 + 999) / 1000 gives 3.
            const uint64_t total = (uint64_t)((size + info->fragmentSize - 1) / info->fragmentSize);
            // g fragments beginning at the next one: from fragment 3 with g 2 the last is 4. The
            // limits below keep it within the requested range and within the sample's own
            // fragments, whichever is smaller.
            uint64_t last = (uint64_t)info->nextFragment + g - 1;
            if (kind == kJobKindRepairFragments && last > (uint64_t)p.second + 1) last = (uint64_t)p.second + 1;
            if (last > total) last = total;
            const uint32_t before = info->nextFragment;
            if (!sendFragments(sample, info, (uint32_t)last, kind)) return false;
            // Each fragment sent is charged at the full fragment size, even a shorter last one.
            // The charge can therefore exceed what was accumulated, and the subtraction stops at 0
            // instead of wrapping.
            const uint64_t spent = (uint64_t)(info->nextFragment - before) * info->fragmentSize;
            info->accumulatedTokens = spent > info->accumulatedTokens ? 0u : info->accumulatedTokens - (uint32_t)spent;
            k -= *tokens;
            *tokens = 0;
            if (k <= 0) k = 1; /* still owes the rest of its fragments */
            closeReader();
            return true;
        }
        /* Gone: as below. */
    } else {
        /* 6. */
        const Loan loan = request(p.sn, *info, &sample);
        if (loan == Loan::Failed) return false;
        unavailable = loan == Loan::Unavailable;
        if (loan == Loan::Loaned) {
            ++inMessage_;
            // The order is fixed: the GAP for skipped numbers comes first, then the announcement
            // marks move, then the data is written, and the heartbeats that rely on those marks
            // follow at the end.
            if (kind == kJobKindNewSample && (!lazyGap(p.sn) || !announce(sample, heartbeatDue, virtualDue))) {
                return false;
            }
            if (info->nextFragment != 0) {
                const int64_t size = COMMENDFacade_getSampleSerializedLength(sample, index_);
                const uint64_t total = (uint64_t)((size + info->fragmentSize - 1) / info->fragmentSize);
                // A covered job sends everything it has left. A fragment repair with second 9 ends
                // at fragment 10, or earlier if the sample has fewer; another kind runs to the
                // sample's last fragment.
                uint64_t last = kind == kJobKindRepairFragments ? (uint64_t)p.second + 1 : total;
                if (last > total) last = total;
                ok = sendFragments(sample, info, (uint32_t)last, kind);
                /* The fragments counted their bytes; a whole sample's
                 * fragments count the sample once more. */
                if (ok && kind != kJobKindRepairFragments) {
                    const uint32_t kinds = repair ? COMMEND_SRW_STATS_PULLED_COUNT : COMMEND_SRW_STATS_PUSHED_COUNT;
                    countSample(repair, kinds, 0, info->remoteReaderWR);
                }
            } else {
                int32_t size = 0;
                ok = addWhole(sample, &size);
                if (ok) {
                    // For a whole sample the real size is counted here, since no fragment step has
                    // counted it. For a repair, count and bytes are named separately.
                    const uint32_t kinds = repair ? COMMEND_SRW_STATS_PULLED_COUNT | COMMEND_SRW_STATS_PULLED_BYTES
                                                  : COMMEND_SRW_STATS_SAMPLE_PUSHED;
                    countSample(repair, kinds, size, info->remoteReaderWR);
                }
            }
            // Needs the sample to have been written; a repair does not set the handle.
            if (ok && kind == kJobKindNewSample) noteFirstReader();
            if (!ok) return false;
            *tokens -= k;
            // The tokens are reduced by k just before, so k may be cleared only now. What is left
            // of the tokens goes to the next job.
            k = 0;
        }
    }
    // Reached without a sample in both the covered and the uncovered case. No tokens are charged,
    // so the next job can use them.
    if (sample == nullptr) {
        /* Gone from the history: a repair answers with a GAP of just that
         * number, a new sample is dropped. One still held but not
         * serialized now gets no GAP: the reader asks for it again. */
        if (repair && reader_ != nullptr && !unavailable) {
            // With the sample number 41, the GAP starts at 41 and the list has base 42 and no
            // bits. It covers 41 alone and says nothing about the numbers after it.
            MIGRtpsBitmap list;
            memset(&list, 0, sizeof list);
            list.base = snAdd(p.sn, 1);
            if (!COMMENDSrWriterService_sendGapToRR(
                    nullptr, nullptr, &p.sn, &list,
                    COMMENDSrWriterServiceGapReader_in({.service = s_,
                                                        .destinationCount = 1,
                                                        .destinations = &locatorKey_->locatorWR,
                                                        .readerKey = readerKey_,
                                                        .writerRO = wro_,
                                                        .writerRW = wrw_,
                                                        .readerGuid = &guid_,
                                                        .readerRO = nullptr,
                                                        .readerRW = reader_,
                                                        .multicast = multicast_ ? 1 : 0,
                                                        .worker = worker_}))) {
                SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "GAP");
                return false;
            }
        }
        // The job ends in each of these cases, also for a sample that could not be serialized. A
        // repair job is scheduled anew when the reader asks again.
        k = 0;
    }
    /* 7 and 8. */
    if (heartbeatDue && !heartbeat()) return false;
    if (virtualDue && !virtualHeartbeat(heartbeatDue)) return false;
    closeReader();
    /* 9. */
    if (inMessage_ >= kSamplesPerAgentMessage) {
        // Cleared before the finish is tried, so that close does not finish the same message again
        // if it fails here.
        messageOpen_ = false;
        if (!MIGGenerator_finishMessage(generator_, worker_)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAgentMethod, ORX_LOG_ANY_FAILURE_s, "finishMessage");
            return false;
        }
        /* A full message counts as a heartbeat's worth of traffic, whether
         * or not one was piggy-backed. */
        countHeartbeat("Heartbeat sent stats after finishMessage.");
        // The loans may end only now, after the finish, because the message was using their data
        // until then. The next message starts with none.
        giveLoansBack();
        inMessage_ = 0;
        if (!beginMessage()) return false;
    }
    return true;
}

} // namespace

extern "C" {

int32_t COMMENDSrWriterService_agentFunction(void *bucketParameters, void *threadParameters, void *agentParameters,
                                             int32_t tokens, VRAKSkiplist *scheduledJobs, VRAKWorker *worker) noexcept
{
    (void)bucketParameters;
    (void)threadParameters;
    const auto *params = (const COMMENDSrWriterServiceAgentParameters *)agentParameters;
    if (params == nullptr || params->service == nullptr || scheduledJobs == nullptr || worker == nullptr) {
        SRW_LOG(ORX_LOG_BIT_FATAL, worker, kAgentMethod, ORX_LOG_PRECONDITION_FAILURE);
        // The tokens are returned unspent, as they are when the cursors cannot be started. The
        // return value is what remains of the grant.
        return tokens;
    }
    SrwAgentRun run(params, worker);
    // No job has been touched at this point, so the queue keeps its units for a later run.
    if (!run.startCursors()) return tokens;
    bool opened = false;
    VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(scheduledJobs);
    // Stops as soon as the tokens are used up. serve brings them to 0 when it can pay for only
    // part of a job, so no job behind a partly paid one gets ahead of it in the same run.
    while (n != nullptr && tokens > 0) {
        VRAKSkiplistNode *following = VRAKSkiplistNode_getNext(n);
        auto *job = (ORXEventJobDispatcherScheduledJob *)n->userData;
        n = following;
        // A job without units left is one that is already finished but still in the list; it is
        // passed over.
        if (job == nullptr || job->remainingUnits <= 0 || job->groupData == nullptr || job->scheduleInfo == nullptr) {
            continue;
        }
        const auto *group = (const COMMENDSrWriterServiceJobGroupKey *)job->groupData;
        // The records are opened at the first job that still has units, and serve the whole run. A
        // run that finds only finished jobs opens no record and begins no message.
        if (!opened) {
            const SrwAgentRun::Open o = run.openRecords(*group);
            if (o == SrwAgentRun::Open::Failed) break;
            if (o == SrwAgentRun::Open::DropJob) {
                /* The writer is gone or being destroyed: its jobs end
                 * without sending. */
                job->remainingUnits = 0;
                // Releases what openRecords had opened before it gave up, so that the next job can
                // try from a clean state.
                run.close();
                continue;
            }
            opened = true;
        }
        // Looks ahead for another job with units left and stops at the first. serve uses the
        // answer to put the repair heartbeat on the last job.
        bool last = true;
        for (VRAKSkiplistNode *m = following; m != nullptr; m = VRAKSkiplistNode_getNext(m)) {
            auto *other = (ORXEventJobDispatcherScheduledJob *)m->userData;
            if (other != nullptr && other->remainingUnits > 0) {
                last = false;
                break;
            }
        }
        VRAKSequenceNumber sn;
        memcpy(&sn, job->jobData, sizeof sn);
        // A failure ends the run without noteHandled, so the lazy-GAP start is not moved on
        // account of this job.
        if (!run.serve(job, group->kind, last, &tokens)) break;
        run.noteHandled(group->kind, job->remainingUnits <= 0, sn);
        run.setNextNode(following);
    }
    // Has to come before close, which clears the locator pointer it writes through.
    if (opened) run.noteRemaining(nullptr);
    run.close();
    return tokens;
}

int32_t COMMENDSrWriterService_compareSampleJobKey(const void *left, const void *right) noexcept
{
    // Compares the bytes of the two sequence numbers. The result is 0 exactly when they are the
    // same number, but the order is that of memory: on a little-endian host 256 comes before 1. Do
    // not rely on it for numerical order.
    const int r = memcmp(left, right, sizeof(VRAKSequenceNumber));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int32_t COMMENDSrWriterService_compareFragmentJobKey(const void *left, const void *right) noexcept
{
    COMMENDSrWriterServiceJobParameters l;
    COMMENDSrWriterServiceJobParameters r;
    memcpy(&l, left, sizeof l);
    memcpy(&r, right, sizeof r);
    const int c = snCompare(l.sn, r.sn);
    if (c != 0) return c;
    // For one sample, ranges that share a fragment count as the same job. Ranges 2 to 5 and 5 to 8
    // meet in fragment 5 and give 0; ranges 2 to 4 and 5 to 8 share none and give 1.
    const bool overlap = !((uint32_t)l.second < (uint32_t)r.first || (uint32_t)l.first > (uint32_t)r.second);
    return overlap ? 0 : 1;
}

} // extern "C"

namespace {

/* The state of one asynchronous repair. Whatever message it begins (for
 * GAPs and the HEARTBEAT) is finished before it returns, on every path. */
struct SrwAsyncRepair {
    COMMENDSrWriterService *service;
    const COMMENDSrWriterServiceRemoteReaderKey *rkey;
    COMMENDSrWriterServiceRemoteReaderRW *rrw;
    const COMMENDSrWriterServiceRemoteReaderRO *rro;
    COMMENDSrWriterServiceWriterRW *wrw;
    const COMMENDSrWriterServiceWriterRO *wro;
    COMMENDSrWriterServiceDestinationArray *destinations;
    // The destinations serve the GAPs and the heartbeat this pass sends itself. The samples go
    // through the agents of the locator records below.
    int32_t destinationCount;
    int32_t multicast;
    VRAKWorker *worker;
    // Unknown when the repair goes by multicast to a reader of a group, otherwise the reader's own
    // GUID.
    MIGRtpsGuid readerGuid;
    // Start of the GAP being collected; the "none" number while nothing is pending.
    VRAKSequenceNumber gapStart;
    MIGRtpsBitmap gapList;
    // Nonzero once a message is open. The GAP calls set it through its address and
    // finishWithHeartbeat sets it directly; end clears it and finishes the message.
    int32_t messageStarted;
    /* The pass's inputs beyond the records, and what it has spent. */
    const VRAKWeakReference *readerWR;
    VRAKCursor *locatorCursor;
    int32_t locatorCount;
    const VRAKWeakReference *locatorWRs;
    const ORXNtpTime *now;
    ORXEventJobDispatcher *dispatcher;
    COMMENDLocalWriterState state;
    // The limit for this pass. The bytes spent are kept behind a pointer, so that the caller's own
    // total goes on growing when it supplies one.
    int64_t budget;
    int64_t *bytes;
    // Set after the first repair job went out. Until then the budget does not stop a sample, and
    // afterwards the closing heartbeat is left to the agent.
    bool scheduledAny;

    bool gapPending() const noexcept { return !srwAgentUnknown(gapStart); }

    bool addGap(const VRAKSequenceNumber &first, const VRAKSequenceNumber &next) noexcept
    {
        // Adds the numbers from first up to, but not including, next to the GAP being collected.
        // The size the call reports is added to the bytes spent, so GAPs use up the same budget as
        // samples.
        int32_t size = 0;
        if (!COMMENDSrWriterService_updateGapState(
                &size, &messageStarted, &gapStart, &gapList, &first, &next,
                COMMENDSrWriterServiceGapReader_in({.service = service,
                                                    .destinationCount = destinationCount,
                                                    .destinations = destinations->destinations,
                                                    .readerKey = rkey,
                                                    .writerRO = wro,
                                                    .writerRW = wrw,
                                                    .readerGuid = &readerGuid,
                                                    .readerRO = nullptr,
                                                    .readerRW = rrw,
                                                    .multicast = multicast,
                                                    .worker = worker}))) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kAsyncRepairMethod, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                          "gap state for sample (%d, %u)", first.high, first.low);
            return false;
        }
        *bytes = COMMENDSrWriterServiceStatistics_addSaturated(*bytes, size);
        return true;
    }

    bool flushGap() noexcept
    {
        // Nothing pending is a success. After sending, the state is reset, so the same numbers are
        // not sent a second time and the next addGap starts afresh.
        if (!gapPending()) return true;
        int32_t size = 0;
        if (!COMMENDSrWriterService_sendGapToRR(
                &size, &messageStarted, &gapStart, &gapList,
                COMMENDSrWriterServiceGapReader_in({.service = service,
                                                    .destinationCount = destinationCount,
                                                    .destinations = destinations->destinations,
                                                    .readerKey = rkey,
                                                    .writerRO = wro,
                                                    .writerRW = wrw,
                                                    .readerGuid = &readerGuid,
                                                    .readerRO = nullptr,
                                                    .readerRW = rrw,
                                                    .multicast = multicast,
                                                    .worker = worker}))) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAsyncRepairMethod, ORX_LOG_ANY_FAILURE_s, "send GAP");
            return false;
        }
        *bytes = COMMENDSrWriterServiceStatistics_addSaturated(*bytes, size);
        COMMENDSrWriterService_resetGapState(&gapStart, &gapList);
        return true;
    }

    /* Ends the pass: a begun message goes out whatever the result. */
    int32_t end(bool ok) noexcept
    {
        // The flag is cleared first, so the message is finished once. A failed finish gives 0 even
        // when the pass itself went well.
        if (messageStarted) {
            messageStarted = 0;
            if (!MIGGenerator_finishMessage(service->base.facade->generator, worker)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAsyncRepairMethod, ORX_LOG_ANY_FAILURE_s, "finishMessage");
                return 0;
            }
        }
        return ok ? 1 : 0;
    }

    /* A sample filtered out for the reader counts once per locator record
     * of the pass, with its size for that record's encapsulation, in the
     * writer's, the reader's and the record's destination statistics. A
     * record that cannot be had or a sample that cannot be serialized ends
     * the counting; the repair goes on. */
    void countFiltered(MIGGeneratorSample *sample) noexcept
    {
        for (int32_t i = 0; i < locatorCount; ++i) {
            if (!VRAKCursor_gotoWeakReference(locatorCursor, nullptr, &locatorWRs[i])) {
                SRW_LOG(ORX_LOG_BIT_WARNING, worker, kAsyncRepairMethod, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                        kTableName[COMMEND_SRW_TABLE_LOCATOR]);
                break;
            }
            auto *locator = (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(locatorCursor, nullptr);
            if (locator == nullptr) {
                SRW_LOG(ORX_LOG_BIT_WARNING, worker, kAsyncRepairMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                        kTableName[COMMEND_SRW_TABLE_LOCATOR]);
                break;
            }
            const bool serialized =
                COMMENDSrWriterService_getLocatorSerializedData(sample, locator, wro, wrw, worker) != 0;
            if (serialized) {
                const int64_t size =
                    COMMENDFacade_getSampleSerializedLength(sample, locator->designatedEncapsulationIndex);
                COMMENDSrWriterServiceStatistics_countWriter(wrw->statistics, COMMEND_SRW_STATS_SAMPLE_FILTERED, size,
                                                             0);
                COMMENDSrWriterServiceStatistics_countReader(rrw->statistics, COMMEND_SRW_STATS_SAMPLE_FILTERED, size,
                                                             0);
                if (locator->statsLocator != nullptr) {
                    COMMENDSrWriterServiceStatistics_countDestination(locator->statsLocator,
                                                                      COMMEND_SRW_STATS_SAMPLE_FILTERED, size, 0);
                }
                // Returned in each round while the record's area is still open, so the data for
                // one encapsulation is not held while the next record is being asked.
                COMMENDSrWriterService_returnLocatorsSerializedData(sample, wro, wrw, worker);
            }
            VRAKCursor_finishReadWriteArea(locatorCursor);
            // The area is finished just before this test, so leaving the loop does not keep it
            // open.
            if (!serialized) break; /* logged as "serialize sample" */
        }
    }

    void giveBack(MIGGeneratorSample *sample) noexcept
    {
        // Ends the loan of a sample in the same order as the agent's giveLoansBack. It has to be
        // called once for each sample received, after which the sample may not be used.
        COMMENDSrWriterService_returnLocatorsSerializedData(sample, wro, wrw, worker);
        wrw->sampleListener->onDataLoanFinish(wrw->sampleListener, sample, wro->localWriter.writerCookie, worker);
    }

    /* Whether a sample written for one reader goes to another one than
     * this pass's (neither GUID unknown). */
    bool directedElsewhere(const MIGGeneratorSample *sample) const noexcept
    {
        // An unknown GUID on either side gives false. A multicast pass to a group therefore does
        // not turn down a sample written for one reader.
        const MIGRtpsGuid &g = sample->readerGuid;
        const bool passUnknown =
            readerGuid.hostId == 0 && readerGuid.appId == 0 && readerGuid.instanceId == 0 && readerGuid.objectId == 0;
        const bool sampleUnknown = g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0;
        return !passUnknown && !sampleUnknown && memcmp(&g, &readerGuid, sizeof readerGuid) != 0;
    }

    /* How scheduling one repair job on the reader's locator records ends:
     * on all of them; on those before one whose sample cannot be
     * serialized; cut by the byte budget; stopped when the dispatcher has
     * no room; or failed (the record's area is finished, the sample and the
     * job are the caller's to give back). */
    enum class Scheduled { ALL, NOT_SERIALIZED, CUT, STOPPED, FAILED };

    Scheduled scheduleOnLocators(MIGGeneratorSample *sample, ORXEventJobDispatcherDefinedJob *job,
                                 int64_t *largest) noexcept
    {
        // Stops at the first record that does not end with ALL. What was scheduled on the records
        // before it stays scheduled, and the caller decides from the result how the pass
        // continues. An empty list gives ALL with a cost of 0.
        for (int32_t i = 0; i < locatorCount; ++i) {
            if (!VRAKCursor_gotoWeakReference(locatorCursor, nullptr, &locatorWRs[i])) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAsyncRepairMethod, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                        kTableName[COMMEND_SRW_TABLE_LOCATOR]);
                return Scheduled::FAILED;
            }
            auto *locator = (COMMENDWriterServiceLocatorRW *)VRAKCursor_modifyReadWriteArea(locatorCursor, nullptr);
            if (locator == nullptr) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAsyncRepairMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                        kTableName[COMMEND_SRW_TABLE_LOCATOR]);
                return Scheduled::FAILED;
            }
            const Scheduled one = scheduleOnLocator(sample, job, locator, largest);
            // Finished before the result is looked at, so that the area is closed on the early
            // return too.
            VRAKCursor_finishReadWriteArea(locatorCursor);
            if (one != Scheduled::ALL) return one;
        }
        return Scheduled::ALL;
    }

    /* The job on one locator record (its area open), costing the sample's
     * size for the record's encapsulation; *largest is the largest cost so
     * far, which the budget is held against once a repair went out. */
    Scheduled scheduleOnLocator(MIGGeneratorSample *sample, ORXEventJobDispatcherDefinedJob *job,
                                COMMENDWriterServiceLocatorRW *locator, int64_t *largest) noexcept
    {
        const ORXEventJobDispatcherPriority priority = {{wrw->publicationPriority, 0, 0}};
        if (!COMMENDSrWriterService_getLocatorSerializedData(sample, locator, wro, wrw, worker)) {
            return Scheduled::NOT_SERIALIZED;
        }
        int32_t mustFragment = 0;
        // Decides whether the sample fits this destination's message size. The answer belongs to
        // the record, so one job can go whole to one locator and in fragments to another.
        if (!COMMENDFacade_canSampleBeSent(service->base.facade, &mustFragment, sample,
                                           locator->designatedEncapsulationIndex, &wro->localWriter, &state,
                                           (int32_t)locator->destinationMessageSizeMax, 1, 1, worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAsyncRepairMethod, ORX_LOG_ANY_s, "sample cannot be sent");
            return Scheduled::FAILED;
        }
        COMMENDSrWriterServiceJobInfo info;
        memset(&info, 0, sizeof info);
        info.remoteReaderWR = *readerWR;
        // A next fragment of 1 tells serve to send in fragments from the first one; 0 tells it to
        // send the sample whole. The size is set only along with it.
        info.nextFragment = mustFragment ? 1u : 0u;
        info.fragmentSize = mustFragment ? (uint32_t)sample->fragmentSize : 0u;
        const int64_t size = COMMENDFacade_getSampleSerializedLength(sample, locator->designatedEncapsulationIndex);
        // The cost becomes the job's units. It must be at least 1, because the agent skips jobs
        // with no units left, and it is cut to INT32_MAX to fit the field.
        const int32_t cost = size < 1 ? 1 : (size > INT32_MAX ? INT32_MAX : (int32_t)size);
        if (cost > *largest) *largest = cost;
        // With a budget of 10000, 9000 bytes spent and a sample of 3000, the sum of 12000 is too
        // much and the pass is cut. If no repair had gone out yet, the same sample would still be
        // scheduled, so one larger than the budget can be repaired at all.
        if (*largest + *bytes > budget && scheduledAny) {
            SRW_PARAM_LOG(ORX_LOG_BIT_LOCAL, worker, kAsyncRepairMethod, ORX_LOG_EMPTY_TEMPLATE,
                          "The total amount of bytes repaired (%lld) exceeds the maximum allowed (%d). At "
                          "least one sample will be repaired, but the rest will be dropped. This behavior is "
                          "controlled by the 'max_bytes_per_nack_response' QoS. Increasing that value allows "
                          "more samples to be repaired in response to a NACK.",
                          (long long)(*largest + *bytes), (int)budget);
            return Scheduled::CUT;
        }
        ORXEventJobDispatcherParameters block;
        memset(&block, 0, sizeof block);
        memcpy(block.u.bytes, &info, sizeof info);
        int32_t scheduled = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
        // A record without an agent leaves the result at failure, and so ends like a dispatcher
        // that has no room.
        if (locator->asynchPubAgent != nullptr) {
            ORXEventJobDispatcher_scheduleJob(dispatcher, &scheduled, locator->asynchPubAgent, job, &priority, 1, &cost,
                                              &block);
        }
        if (scheduled == ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE) {
            SRW_LOG(ORX_LOG_BIT_WARNING, worker, kAsyncRepairMethod, ORX_LOG_ANY_FAILURE_s,
                    "schedule job. Increase outstanding_asynchronous_sample_allocation.");
            return Scheduled::STOPPED;
        }
        return Scheduled::ALL;
    }

    /* How the repair of one sequence number ends: go on with the next,
     * stop the pass (resources or budget), or fail it. */
    enum class Step { NEXT, STOP, FAILED };

    /* Defines the repair job of a relevant sample and schedules it on
     * every locator record; GAPs go first for what lies before and between.
     * The sample is given back on every path. */
    Step scheduleRepair(MIGGeneratorSample *sample, const VRAKSequenceNumber &r, const VRAKSequenceNumber &next,
                        MIGRtpsBitmap *bitmap) noexcept
    {
        // Sent before the job is defined, so that the numbers in front of the sample do not wait
        // behind it.
        if (!flushGap()) {
            giveBack(sample);
            return Step::FAILED;
        }
        const VRAKSequenceNumber after = snAdd(r, 1);
        // With r 10 and next 14, the numbers 11 to 13 are not there and are added to a GAP. With
        // next 11 nothing lies between and no GAP is started.
        if (snCompare(after, next) < 0 && !addGap(after, next)) {
            giveBack(sample);
            return Step::FAILED;
        }
        COMMENDSrWriterServiceJobParameters parameters;
        // Cleared in full, so that first and second are 0 as a whole-sample repair has them.
        memset(&parameters, 0, sizeof parameters);
        parameters.sn = r;
        ORXEventJobDispatcherParameters data;
        memset(&data, 0, sizeof data);
        memcpy(data.u.bytes, &parameters, sizeof parameters);
        int32_t defined = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
        ORXEventJobDispatcherDefinedJob *job =
            ORXEventJobDispatcher_defineJob(dispatcher, &defined, wrw->repairSampleJobGroup, 1, nullptr, &data, worker);
        if (job == nullptr || defined == ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE) {
            SRW_LOG(ORX_LOG_BIT_WARNING, worker, kAsyncRepairMethod, ORX_LOG_ANY_FAILURE_s,
                    "define repair job. Increase outstanding_asynchronous_sample_allocation.");
            giveBack(sample);
            // Lack of room stops the pass without failing it: the repairs already scheduled stand,
            // and the pending GAP is still sent.
            return Step::STOP;
        }
        SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kAsyncRepairMethod, ORX_LOG_EMPTY_TEMPLATE,
                      "%s:[%lld,%u] writer oid 0x%x schedules repair job for sn (%010d,%08u)\n", kAsyncRepairMethod,
                      (long long)now->sec, now->frac, rkey->writerOid, r.high, r.low);
        int64_t largest = 0;
        const Scheduled scheduled = scheduleOnLocators(sample, job, &largest);
        // The job does not carry the sample. The agent asks the writer for it again when it serves
        // the job, so this loan can end here whatever the result was.
        giveBack(sample);
        if (scheduled == Scheduled::FAILED) {
            (void)ORXEventJobDispatcher_finalizeJob(dispatcher, job, worker);
            return Step::FAILED;
        }
        // Closes the definition opened above, after the scheduling and on each path that got a
        // job. The outcome of the scheduling is acted on only afterwards.
        if (!ORXEventJobDispatcher_finalizeJob(dispatcher, job, worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAsyncRepairMethod, ORX_LOG_ANY_FAILURE_s, "finalize job");
            return Step::FAILED;
        }
        // Leaves before the bytes are added and the bit is set, so this number is not recorded as
        // repaired.
        if (scheduled == Scheduled::CUT || scheduled == Scheduled::STOPPED) return Step::STOP;
        *bytes = COMMENDSrWriterServiceStatistics_addSaturated(*bytes, largest);
        MIGRtpsBitmap_setBit(bitmap, &r, 1);
        scheduledAny = true;
        /* A sample that could not be serialized for a locator (no buffer
         * for the moment) is still held: no GAP, the reader asks again. */
        return Step::NEXT;
    }

    /* Repairs sequence number r: the sample is asked of the writer; one
     * that is gone, filtered out for the reader or written for another
     * reader becomes part of a GAP, a relevant one a repair job. *last
     * when r was the last sample the writer has up to *next. */
    Step repairSn(const VRAKSequenceNumber &r, MIGRtpsBitmap *bitmap, VRAKSequenceNumber *next, bool *last) noexcept
    {
        MIGGeneratorSample *sample = nullptr;
        int32_t found = 0;
        // Starts as "not filtered": the test below needs bit 0 of the second word clear and bit 0
        // of the first set. If the call leaves the words alone, the sample is relevant.
        uint32_t filterResult[2] = {0, 1};
        // The late-joiner limit of one reader is not applied to a multicast repair, which other
        // readers receive as well.
        if (!COMMENDSrWriterService_requestSample(wro, wrw, &sample, &found, &r, next,
                                                  multicast ? nullptr : &rrw->lateJoinerLastSecondarySn,
                                                  rrw->filterIndex, filterResult, now, &rro->virtualGuid, worker)) {
            SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAsyncRepairMethod, ORX_LOG_ANY_FAILURE_s, "request data");
            return Step::FAILED;
        }
        *last = false;
        // A next number equal to r means that the writer has no further sample to point to. It is
        // moved to r + 1 so that what follows sees an empty stretch, and *last ends the loop.
        if (found && sample != nullptr && snCompare(*next, r) == 0) {
            *next = snAdd(r, 1);
            *last = true;
        }
        bool relevant = found && sample != nullptr;
        if (relevant) {
            const bool filtered = !(filterResult[1] & 1u) && (filterResult[0] & 1u);
            if (filtered || directedElsewhere(sample)) {
                if (filtered) countFiltered(sample);
                giveBack(sample);
                // Marks the number as handled in the bitmap before it goes into the GAP; the
                // sample has already been given back and may no longer be used.
                MIGRtpsBitmap_setBit(bitmap, &r, 1);
                relevant = false;
            }
        }
        if (relevant) return scheduleRepair(sample, r, *next, bitmap);
        // For a number that is not held, next may still be r. Moving it to r + 1 makes the GAP
        // cover at least r itself and keeps the caller's loop advancing.
        if (snCompare(*next, r) == 0) *next = snAdd(r, 1);
        // Numbers below firstSn get no GAP of their own; the loop just passes over them.
        if (snCompare(r, wrw->firstSn) >= 0 && !addGap(r, *next)) return Step::FAILED;
        return Step::NEXT;
    }

    /* The GAP still pending, after looking for the next relevant sample
     * unless the writer skips that search. */
    bool sendPendingGap(VRAKSequenceNumber *next) noexcept
    {
        if (!gapPending()) return true;
        // Looks beyond the repaired range, so that the pending GAP can reach up to the next sample
        // the reader needs instead of being followed by another one. A writer with
        // skipGapSearchAfterRepair sends the GAP as it stands.
        if (!wro->skipGapSearchAfterRepair &&
            !COMMENDSrWriterService_findNextRelevantForGap(
                next, &gapStart, &gapList, &messageStarted, now, wro->localWriter.designatedEncapsulationIndex,
                COMMENDSrWriterServiceGapReader_in({.service = service,
                                                    .destinationCount = destinationCount,
                                                    .destinations = destinations->destinations,
                                                    .readerKey = rkey,
                                                    .writerRO = wro,
                                                    .writerRW = wrw,
                                                    .readerGuid = &readerGuid,
                                                    .readerRO = rro,
                                                    .readerRW = rrw,
                                                    .multicast = multicast,
                                                    .worker = worker}))) {
            SRW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, kAsyncRepairMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                          "Next relevant sn");
            return false;
        }
        return flushGap();
    }

    /* The agent sends the heartbeat that follows scheduled repairs. A pass
     * that scheduled none still answers a reader that wants a heartbeat,
     * as the synchronous pass does, in a message of its own when no GAP
     * began one. Returns the pass's result. */
    int32_t finishWithHeartbeat(bool heartbeatWanted, const VRAKSequenceNumber *lastSn,
                                const VRAKSequenceNumber *lastVirtualSn) noexcept
    {
        const bool heartbeat = heartbeatWanted && !scheduledAny;
        // Without a destination no message is begun, and the pass ends as a success with nothing
        // sent here.
        if (heartbeat && !messageStarted && destinationCount > 0) {
            if (!beginWriterMessage(service, wro, wrw, wro->localWriter.endianness, destinations->destinations,
                                    destinationCount, worker)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAsyncRepairMethod, ORX_LOG_ANY_FAILURE_s, "beginMessage");
                return 0;
            }
            messageStarted = 1;
        }
        // Counts as a repair also when only a GAP or a heartbeat is sent, not just when sample
        // jobs were scheduled.
        if (scheduledAny || messageStarted) rrw->lastRepairTime = *now;
        // Either the agent will do the sending or there was nothing to send; there is no message
        // to finish.
        if (!messageStarted) return 1;
        if (heartbeat) {
            wrw->heartbeatCount = (int32_t)((uint32_t)wrw->heartbeatCount + 1u);
            if (!MIGGenerator_addHeartbeat(service->base.facade->generator, &readerGuid, rkey->writerOid,
                                           &rrw->securityHandles,
                                           MIGGeneratorHeartbeat_in({.flags = 0,
                                                                     .firstSn = &wrw->firstSn,
                                                                     .lastSn = lastSn,
                                                                     .secondFirstSn = &wrw->firstVirtualSn,
                                                                     .secondLastSn = lastVirtualSn,
                                                                     .count = wrw->heartbeatCount,
                                                                     .kind = heartbeatKindOf(wrw)}),
                                           worker)) {
                SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAsyncRepairMethod, MIG_LOG_ADD_FAILURE_s, "HEARTBEAT");
                // The heartbeat could not be added, but the message may already hold GAPs, so it
                // is finished before the failure is returned.
                return end(false);
            }
            // The reader's heartbeat time moves only when this pass has sent the heartbeat itself.
            rrw->lastRepairHeartbeatTime = *now;
            COMMENDSrWriterServiceStatistics_countWriter(wrw->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
            COMMENDSrWriterServiceStatistics_countReader(rrw->statistics, COMMEND_SRW_STATS_HEARTBEAT_SENT, 0, 0);
        }
        return end(true);
    }
};

} // namespace

int32_t COMMENDSrWriterService_sendAsyncRepairData(
    COMMENDSrWriterService *service, const VRAKWeakReference *readerWR,
    const COMMENDSrWriterServiceRemoteReaderKey *readerKey, COMMENDSrWriterServiceRemoteReaderRW *readerRW,
    const COMMENDSrWriterServiceRemoteReaderRO *readerRO, COMMENDSrWriterServiceWriterRW *writerRW,
    const COMMENDSrWriterServiceWriterRO *writerRO, VRAKCursor *locatorCursor, int32_t locatorCount,
    const VRAKWeakReference *locatorWRs, COMMENDSrWriterServiceDestinationArray *destinations, int32_t destinationCount,
    const VRAKSequenceNumber *lastSn, const VRAKSequenceNumber *lastVirtualSn, const MIGRtpsBitmap *repairBitmap,
    int64_t *bytesRepaired, const ORXNtpTime *now, int32_t heartbeatWanted, int32_t multicast,
    VRAKWorker *worker) noexcept
{
    // Works through the numbers the reader is missing in ascending order, and collects its state
    // in one record for the helpers. Returns 1 on success and 0 on failure; a pass that was cut
    // short by budget or resources counts as a success.
    SrwAsyncRepair a;
    memset(&a, 0, sizeof a);
    a.service = service;
    a.rkey = readerKey;
    a.rrw = readerRW;
    a.rro = readerRO;
    a.wrw = writerRW;
    a.wro = writerRO;
    a.destinations = destinations;
    a.destinationCount = destinationCount;
    a.multicast = multicast;
    a.worker = worker;
    // In a multicast repair for a reader that belongs to a group, the submessages are addressed to
    // the unknown reader, so that the others of the group accept them too.
    a.readerGuid = multicast && COMMENDSrWriterService_isValidWeakReference(&readerRW->groupWR) ? kAgentUnknownReader
                                                                                                : readerKey->readerGuid;
    COMMENDSrWriterService_resetGapState(&a.gapStart, &a.gapList);
    a.readerWR = readerWR;
    a.locatorCursor = locatorCursor;
    a.locatorCount = locatorCount;
    a.locatorWRs = locatorWRs;
    a.now = now;
    a.dispatcher = service->base.facade->jobDispatcher;
    a.state = writerState(writerRW);
    a.budget = writerRW->maxBytesPerNackResponse;
    int64_t localBytes = 0;
    // The total continues from the caller's value. If that already reaches the budget, the loop
    // ends before the first sample.
    a.bytes = bytesRepaired != nullptr ? bytesRepaired : &localBytes;
    // A copy, because the pass sets bits, shifts and truncates it while the caller's bitmap must
    // stay as it is.
    MIGRtpsBitmap bitmap = *repairBitmap;
    // The last number the reader asked about: base 100 with 8 bits gives 107.
    const VRAKSequenceNumber initialLast = snAdd(bitmap.base, (int64_t)bitmap.bitCount - 1);
    VRAKSequenceNumber next = bitmap.base;
    for (;;) {
        VRAKSequenceNumber r;
        // A 0 bit is a number still missing. The pass ends when none is left, when the next one
        // lies beyond lastSn, or when the budget is used up.
        if (!MIGRtpsBitmap_getFirstBit(&bitmap, &r, 0) || snCompare(r, *lastSn) > 0 || *a.bytes >= a.budget) break;
        bool last = false;
        const SrwAsyncRepair::Step step = a.repairSn(r, &bitmap, &next, &last);
        if (step == SrwAsyncRepair::Step::FAILED) return a.end(false);
        if (step == SrwAsyncRepair::Step::STOP || last) break;
        // Moves the window to the next number to look at and then cuts it back to the range first
        // asked for. If 101 of the range 100 to 107 was handled and next is 105, the bitmap goes
        // on with 105 to 107, and numbers after 107 are not taken for missing ones.
        MIGRtpsBitmap_shift(&bitmap, &next);
        MIGRtpsBitmap_truncate(&bitmap, &initialLast);
    }
    // Runs after each end of the loop except a failure, so a pass that was stopped early still
    // sends the GAP it has collected. It comes before the heartbeat, so that both can share one
    // message.
    if (!a.sendPendingGap(&next)) return a.end(false);
    return a.finishWithHeartbeat(heartbeatWanted != 0, lastSn, lastVirtualSn);
}
