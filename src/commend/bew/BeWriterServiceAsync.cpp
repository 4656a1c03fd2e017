/* Asynchronous publication of the best-effort writer: the scheduling of a
 * written sample's job on a group's agent, the agent function that sends
 * the scheduled samples with the tokens its bucket grants, and the job
 * group's completion callback with the completion event.
 *
 * The agents run on the job dispatcher's thread with the writers' exclusive
 * area held (the area the thread enters before its agent functions), so the
 * writer and group records they open are the writer's own. The completion
 * callback runs with the job dispatcher's group lock held: it never calls
 * the presentation layer itself. Inside write it hands the sequence number
 * back to write, which reports it once the dispatcher has let go; on a
 * dispatcher thread it stores the completion and posts the event that
 * reports it on the event thread.
 */
#include <string.h>

#include "commend/bew/BeWriterService.h"
#include "commend/bew/BeWriterService_impl.h"
#include "commend/facade/WriterSampleSend.h"
#include "commend/facade/WriterServiceTables.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "mig/rtps/Rtps.h"
#include "osapi/context/ActivityContext.h"
#include "vrak/skiplist/Skiplist.h"

using namespace zeph::commend::detail;

namespace {

/* The completion of a job destroyed inside write, collected for write. */
struct InlineCompletion {
    // Compared by address only. Lets the callback tell a completion for the group finalizeJob is
    // working on from one of another group, which takes the event route instead.
    const ORXEventJobDispatcherGroup *group;
    // Meaningful only when fired is true; finalizeJob starts it at zero and hands that zero out
    // when no completion came.
    VRAKSequenceNumber sn;
    bool fired;
};
// Non-null only while this thread is inside finalizeJob. It is thread-local so that a completion
// on a dispatcher thread at the same moment sees null and posts its event.
thread_local InlineCompletion *tlInlineCompletion = nullptr;

/* At most this many loaned samples in one message of an agent run. */
constexpr int32_t LOANS_PER_MESSAGE = 64;

const MIGRtpsGuid ZERO_GUID = {0, 0, 0, 0};

/* One agent run over the scheduled jobs of one group. */
class AgentRun {
public:
    // Holds references only. A run is driven in the order startCursors, openRecords, serve for
    // each job, close. The object can be destroyed at any of these points, because every member
    // close looks at starts out null, false or zero.
    AgentRun(COMMENDBeWriterService *s, const COMMENDBeWriterServiceAgentParameters *params,
             VRAKWorker *worker) noexcept
        : s_(s), params_(params), worker_(worker), generator_(s->parent.facade->generator)
    {}
    // A copy would finish the same message, loans and areas a second time.
    AgentRun(const AgentRun &) = delete;
    AgentRun &operator=(const AgentRun &) = delete;
    // Covers the early returns. The body runs before the members are destroyed, so the areas are
    // finished while cs_ still exists. After an explicit close it finds nothing left to do.
    ~AgentRun() { close(); }

    bool startCursors() noexcept
    {
        // Each cursor is started only if the one before it succeeded, so a non-null readers2_ at
        // the end proves that all four are usable.
        writers_ = cs_.start(s_->writerCursor[0], WRITER_TABLE, false, METHOD_NAME, worker_);
        groups_ =
            writers_ != nullptr ? cs_.start(s_->groupCursor[0], GROUP_TABLE, false, METHOD_NAME, worker_) : nullptr;
        readers_ = groups_ != nullptr
                       ? cs_.start(s_->remoteReaderCursor[0], REMOTE_READER_TABLE, false, METHOD_NAME, worker_)
                       : nullptr;
        readers2_ = readers_ != nullptr
                        ? cs_.start(s_->remoteReaderCursor[1], REMOTE_READER_TABLE, false, METHOD_NAME, worker_)
                        : nullptr;
        return readers2_ != nullptr;
    }

    /* Opens the writer and the group; *dropJobs when the writer is gone or
     * destroyed (its jobs are dropped). */
    bool openRecords(const VRAKWeakReference &writerWR, bool *dropJobs) noexcept
    {
        VRAKWorker *const worker = worker_;
        *dropJobs = false;
        // A weak reference that no longer resolves means the writer record has been removed. No
        // later run could send these jobs, so they are dropped rather than left waiting.
        if (!VRAKCursor_gotoWeakReference(writers_, nullptr, &writerWR)) {
            *dropJobs = true;
            return false;
        }
        rw_ = static_cast<COMMENDBeWriterServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(writers_, nullptr));
        ro_ = static_cast<const COMMENDLocalWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers_));
        const auto *writerKey = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(writers_));
        // The area may have been opened even though another pointer is missing. It is finished
        // here and rw_ is set back to null, otherwise close would finish it again.
        if (rw_ == nullptr || ro_ == nullptr || writerKey == nullptr) {
            if (rw_ != nullptr) VRAKCursor_finishReadWriteArea(writers_);
            rw_ = nullptr;
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, WRITER_TABLE);
            return false;
        }
        // Copied by value, so the object id used in every submessage and log line does not depend
        // on the key pointer.
        writerOid_ = *writerKey;
        // A record without a listener counts as destroyed, since samples can neither be requested
        // nor returned. The writer's area stays open on this path, and the agent function calls
        // close to finish it.
        if (rw_->sampleListener == nullptr) {
            *dropJobs = true;
            return false;
        }
        // Unlike a missing writer, a missing group does not set dropJobs: the run ends and the
        // jobs keep their need. The writer's area, already open, is finished by close.
        if (!VRAKCursor_gotoWeakReference(groups_, nullptr, &params_->group)) {
            BEW_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, GROUP_TABLE);
            return false;
        }
        // Points at the key of the record groups_ stands on. beginMessage and the GAP read it
        // throughout the run, so groups_ must stay on this group until close.
        groupKey_ = static_cast<const COMMENDWriterServiceGroupKey *>(VRAKCursor_getKeyFnc(groups_));
        group_ = static_cast<COMMENDBeWriterServiceGroupRW *>(VRAKCursor_modifyReadWriteArea(groups_, nullptr));
        if (group_ == nullptr || groupKey_ == nullptr) {
            if (group_ != nullptr) VRAKCursor_finishReadWriteArea(groups_);
            group_ = nullptr;
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, GROUP_TABLE);
            return false;
        }
        index_ = group_->designatedEncapsulationIndex;
        // Comes last because beginMessage reads ro_, rw_ and groupKey_, which are all set only by
        // now.
        return beginMessage();
    }

    /* Sends what the job's tokens pay for; false ends the run (tokens and
     * the job's need as they were). */
    bool serve(ORXEventJobDispatcherScheduledJob *job, int32_t *tokens) noexcept
    {
        VRAKWorker *const worker = worker_;
        auto *info = static_cast<COMMENDBeWriterServiceScheduledJobInfo *>(job->scheduleInfo);
        VRAKSequenceNumber sn;
        // The job data begins with the sample's sequence number as raw bytes; copying avoids any
        // assumption about alignment. The completion callback reads it the same way.
        memcpy(&sn, job->jobData, sizeof(sn));
        // A zero size would be the divisor in the fragment calculations here and in sendFragments.
        // Setting the need to zero makes the agent function skip the job from then on.
        if (info->fragmented && info->fragmentSize == 0) {
            BEW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE, "%s\n",
                          "invalid fragment size. Removing this job.");
            job->remainingUnits = 0;
            *tokens = 0;
            return false;
        }
        // The grant does not cover the job. An unfragmented sample cannot go out in part, so it
        // only pays in: with 5000 units needed and 2000 granted, 3000 remain, and the sample is
        // sent by the run that can pay those.
        if (*tokens < job->remainingUnits) {
            if (!info->fragmented) {
                /* Waits for a later run with what it was granted paid in. */
                job->remainingUnits -= *tokens;
                *tokens = 0;
                // The run is not in error; the agent function's loop stops by itself because no
                // tokens are left.
                return true;
            }
            // Only whole fragments can be sent early. With a carry of 0, 2500 tokens and a
            // fragment size of 1000, two fragments go out now. The sum is made in 64 bits so that
            // it cannot overflow.
            const int64_t fragments = ((int64_t)info->carry + *tokens) / (int64_t)info->fragmentSize;
            if (fragments >= 1) {
                MIGGeneratorSample *sample = nullptr;
                const Loan loan = loanFor(job, sn, info, &sample);
                // A dropped job costs nothing and the run moves on to the next one; a failed
                // request ends the run before any token is charged.
                if (loan != Loan::LOANED) return loan == Loan::DROPPED;
                if (!sendFragments(sample, info, fragments)) return false;
            }
            // The need falls by the whole grant, not by the bytes of the fragments sent. Needing
            // 5000 and granted 2500, the job has 2500 left to pay, and the run that pays it sends
            // every fragment still missing.
            job->remainingUnits -= *tokens;
            *tokens = 0;
            return true;
        }
        // From here on the tokens cover all that the job still needs, so the sample or its
        // remaining fragments are sent completely.
        MIGGeneratorSample *sample = nullptr;
        const Loan loan = loanFor(job, sn, info, &sample);
        if (loan != Loan::LOANED) return loan == Loan::DROPPED;
        if (info->fragmented) {
            if (!sendFragments(sample, info, INT64_MAX)) return false;
            // The sample is counted once, when its last fragment has gone out. The bytes and
            // fragment counts were already added piece by piece in sendFragments.
            applyStats(rw_->statistics, STATS_PUSHED_COUNT, 0, 0);
            applyStats(group_->statistics, STATS_PUSHED_COUNT, 0, 0);
            if (!updateRemoteReadersFromGroup(s_, group_, STATS_PUSHED_COUNT, 0, 0, readers2_, worker_)) return false;
        } else {
            BEW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                          "%s: writer oid 0x%x sends sn (%#010X,%08X)\n", METHOD_NAME, writerOid_, sn.high, sn.low);
            int32_t size = 0;
            int32_t ok;
            const char *name;
            // Batching is tested first, so a writer with both state flags set sends DATA_BATCH.
            // The heartbeat kind in sendLivelinessHeartbeats follows the same order.
            if (rw_->state.batching) {
                name = "DATA_BATCH";
                ok = MIGGenerator_addDataBatch(generator_, &size, &ZERO_GUID, writerOid_, nullptr, sample, index_,
                                               worker_);
            } else if (rw_->state.sessions) {
                name = "DATA_SESSION";
                ok = MIGGenerator_addDataSession(generator_, &size, &ZERO_GUID, writerOid_, nullptr, sample, index_,
                                                 worker_);
            } else {
                name = "DATA";
                ok = MIGGenerator_addData(generator_, &size, &ZERO_GUID, writerOid_, nullptr, sample, index_, worker_);
            }
            // Nothing has been charged yet, so the job keeps its full need and stays eligible for
            // a later run.
            if (!ok) {
                BEW_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE, "!add %s to MIG\n", name);
                return false;
            }
            applyStats(rw_->statistics, STATS_PUSHED, size, 0);
            applyStats(group_->statistics, STATS_PUSHED, size, 0);
            if (!updateRemoteReadersFromGroup(s_, group_, STATS_PUSHED, size, 0, readers2_, worker_)) return false;
        }
        *tokens -= job->remainingUnits;
        // Must follow the subtraction, which still reads the old value: 3000 tokens less a need of
        // 1200 leave 1800 for the next jobs. Zero marks the job as served.
        job->remainingUnits = 0;
        // loans_ has exactly this many slots, so one more request would write past its end. The
        // check is needed only on this path, because a partly paid job uses up the tokens and
        // thereby ends the run.
        if (loanCount_ >= LOANS_PER_MESSAGE) {
            // The message is finished before its samples are returned, and a new one is begun
            // because the next serve expects an open message.
            if (!finishMessage()) return false;
            giveLoansBack();
            return beginMessage();
        }
        return true;
    }

    /* Finishes the message, gives the loans back, closes the records. */
    void close() noexcept
    {
        // The order matters. The samples stay on loan until the message that carries them is
        // finished, and returning them needs rw_ and ro_, so the writer's area is finished last.
        // Nulling the pointers makes a second call harmless.
        if (messageOpen_) finishMessage();
        giveLoansBack();
        if (group_ != nullptr) VRAKCursor_finishReadWriteArea(groups_);
        group_ = nullptr;
        if (rw_ != nullptr) VRAKCursor_finishReadWriteArea(writers_);
        rw_ = nullptr;
    }

    static constexpr const char *METHOD_NAME = "COMMENDBeWriterService_agentFunction";

private:
    bool beginMessage() noexcept
    {
        VRAKWorker *const worker = worker_;
        // The message is addressed to the group's single destination and takes byte order,
        // transport priority and security property from the writer, which is why the records must
        // be open first.
        if (!MIGGenerator_beginMessage(generator_, ro_->endianness, nullptr, &groupKey_->destination, 1,
                                       rw_->transportPriority, &rw_->securityProperty, worker_)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
            return false;
        }
        // Set only after success, so close never finishes a message that was not begun.
        messageOpen_ = true;
        return true;
    }

    bool finishMessage() noexcept
    {
        VRAKWorker *const worker = worker_;
        // Cleared before the call, so that a failed finish is not tried again by close.
        messageOpen_ = false;
        if (!MIGGenerator_finishMessage(generator_, worker_)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage");
            return false;
        }
        return true;
    }

    void giveLoansBack() noexcept
    {
        for (int32_t i = 0; i < loanCount_; ++i) {
            // Each loan goes back through the listener that granted it, with the writer's cookie.
            // The slots and the count are reset even if there is no callback, so no loan can be
            // returned twice.
            if (rw_ != nullptr && rw_->sampleListener != nullptr && rw_->sampleListener->onDataLoanFinish != nullptr) {
                rw_->sampleListener->onDataLoanFinish(rw_->sampleListener, loans_[i], ro_->writerCookie, worker_);
            }
            loans_[i] = nullptr;
        }
        loanCount_ = 0;
    }

    // FAILED ends the run and leaves the job's need alone; DROPPED zeroes the need and lets the
    // run go on; LOANED means the sample is held in loans_ until giveLoansBack.
    enum class Loan { FAILED, DROPPED, LOANED };

    /* The job's sample on loan; a job whose sample is gone is dropped. */
    Loan loanFor(ORXEventJobDispatcherScheduledJob *job, const VRAKSequenceNumber &sn,
                 const COMMENDBeWriterServiceScheduledJobInfo *info, MIGGeneratorSample **sampleOut) noexcept
    {
        bool dropped = false;
        // request returns false for errors only. A sample missing from the history comes back as
        // true with dropped set, which is why both results are checked.
        if (!request(sn, info, sampleOut, &dropped)) return Loan::FAILED;
        if (!dropped) return Loan::LOANED;
        job->remainingUnits = 0;
        return Loan::DROPPED;
    }

    /* Loans the sample from the writer history; *dropped when the history
     * no longer has it. Sends the lazy GAP before the group's first
     * submessage of a newer sequence number. */
    bool request(const VRAKSequenceNumber &sn, const COMMENDBeWriterServiceScheduledJobInfo *info,
                 MIGGeneratorSample **sampleOut, bool *dropped) noexcept
    {
        VRAKWorker *const worker = worker_;
        const COMMENDWriterSampleListener *listener = rw_->sampleListener;
        MIGGeneratorSample *sample = nullptr;
        int32_t found = 0;
        // The callback takes a pointer that is not const, so it gets a copy and the job's own
        // number cannot change.
        VRAKSequenceNumber requested = sn;
        if (listener->onDataRequest == nullptr ||
            !listener->onDataRequest(listener, &sample, &found, nullptr, &requested, nullptr, nullptr, nullptr,
                                     ro_->writerCookie, nullptr, nullptr, 0x7FFFFFFF, nullptr, nullptr, 0, worker_)) {
            BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "request data");
            return false;
        }
        // Not an error: the history may have let the sample go while the job waited for tokens.
        // Nothing was lent, so nothing is entered in loans_.
        if (!found || sample == nullptr) {
            BEW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                          "%s: writer oid 0x%x no longer has sn (%#010X,%08X)\n", METHOD_NAME, writerOid_, sn.high,
                          sn.low);
            *dropped = true;
            return true;
        }
        // Entered before any step that can fail, so that close returns the loan on every path
        // below.
        loans_[loanCount_++] = sample;
        // Zero for an unfragmented job, since scheduleJob stores the size only for fragmented
        // ones.
        sample->fragmentSize = (int32_t)info->fragmentSize;
        // A GAP is due only when numbers were skipped. With lastSn 7, sample 8 needs none, while
        // sample 10 does because 8 and 9 were not sent to this group. A sample served in several
        // runs gets it once, since lastSn equals its number afterwards.
        if (ro_->gapEnabled && compareSn(sample->sn, plusOne(group_->lastSn)) > 0) {
            // The open message is finished before the GAP is sent, and another is begun afterwards
            // for the data. A failed GAP is only logged and the sample still goes out.
            if (!finishMessage()) return false;
            if (!sendLazyGap(groupKey_, group_, readers2_, sample,
                             COMMENDBeWriterServiceOpenedWriter_in({.service = s_,
                                                                    .writerOid = writerOid_,
                                                                    .writerRO = ro_,
                                                                    .writerRW = rw_,
                                                                    .worker = worker_}))) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "send GAP");
            }
            if (!beginMessage()) return false;
        }
        // Must come after the GAP test, which needs the old value. The comparison keeps lastSn
        // from moving backwards when a higher priority let a newer sample go first.
        if (compareSn(sample->sn, group_->lastSn) > 0) group_->lastSn = sample->sn;
        *sampleOut = sample;
        return true;
    }

    /* Adds up to `most` DATA_FRAGs from the job's next fragment. */
    bool sendFragments(MIGGeneratorSample *sample, COMMENDBeWriterServiceScheduledJobInfo *info, int64_t most) noexcept
    {
        VRAKWorker *const worker = worker_;
        // INT64_MAX stands for all the fragments that are left. It is kept out of the arithmetic
        // below, where adding first to it would overflow.
        const bool completing = most == INT64_MAX;
        const int64_t length = COMMENDFacade_getSampleSerializedLength(sample, index_);
        // Rounds up, so the last fragment may be short: 2500 bytes at 1000 per fragment give 3.
        // Numbers start at 1, so total is also the number of the last fragment.
        const int64_t total = (length + info->fragmentSize - 1) / info->fragmentSize;
        const int64_t first = info->nextFragment;
        int64_t last = total;
        // Both ends are included. Starting at fragment 3 with two paid for, the last one is 4, or
        // total if that is smaller.
        if (most != INT64_MAX && first + most - 1 < last) last = first + most - 1;
        if (completing) {
            BEW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                          "%s: writer oid 0x%x sends sn (%#010X,%08X), fragments %d-%d\n", METHOD_NAME, writerOid_,
                          sample->sn.high, sample->sn.low, (int32_t)first, (int32_t)last);
        } else {
            BEW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                          "%s: writer oid 0x%x sends sn (%#010X,%08X), fragments %u-%u\n", METHOD_NAME, writerOid_,
                          sample->sn.high, sample->sn.low, (uint32_t)first, (uint32_t)last);
        }
        // The generator may write fewer fragments than asked for, so the loop goes on from the
        // count it reports. Writing none is treated as a failure, otherwise the loop would never
        // end.
        while (info->nextFragment <= last) {
            int32_t size = 0;
            int32_t written = 0;
            if (!MIGGenerator_addDataFrag(
                    generator_, &size, &ZERO_GUID, writerOid_, nullptr,
                    MIGGeneratorDataFrag_in({.sample = sample,
                                             .fragmentCount = (int32_t)(last - info->nextFragment + 1),
                                             .firstFragmentNumber = info->nextFragment,
                                             .fragmentsWritten = &written,
                                             .sampleFlagsAreFragFlags = ro_->asyncPublishMode,
                                             .dataIndex = index_,
                                             .longForm = rw_->state.sessions}),
                    worker_) ||
                written <= 0) {
                BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "DataFrag");
                return false;
            }
            // Advanced after each successful call and kept in the job's schedule info, so a later
            // run continues after the fragments already added, even if this one fails midway.
            info->nextFragment += written;
            applyStats(rw_->statistics, STATS_PUSHED_BYTES | STATS_FRAGMENTS, size, written);
            applyStats(group_->statistics, STATS_PUSHED_BYTES | STATS_FRAGMENTS, size, written);
        }
        return true;
    }

    COMMENDBeWriterService *s_;
    const COMMENDBeWriterServiceAgentParameters *params_;
    VRAKWorker *worker_;
    MIGGenerator *generator_;
    // Owns the started cursors for the whole run; the four pointers below are only views into it.
    CursorStack cs_;
    VRAKCursor *writers_ = nullptr;
    VRAKCursor *groups_ = nullptr;
    VRAKCursor *readers_ = nullptr;
    VRAKCursor *readers2_ = nullptr;
    // Non-null exactly while the writer's read-write area is open; close relies on this to decide
    // whether to finish it. group_ follows the same rule.
    COMMENDBeWriterServiceWriterRW *rw_ = nullptr;
    const COMMENDLocalWriterRO *ro_ = nullptr;
    COMMENDBeWriterServiceGroupRW *group_ = nullptr;
    const COMMENDWriterServiceGroupKey *groupKey_ = nullptr;
    uint32_t writerOid_ = 0;
    int32_t index_ = 0;
    bool messageOpen_ = false;
    // Filled from the front; only the first loanCount_ entries are valid.
    MIGGeneratorSample *loans_[LOANS_PER_MESSAGE] = {};
    int32_t loanCount_ = 0;
};

} // namespace

namespace zeph::commend::detail {

// Turns one written sample into a job for the group's agent: works out its cost in tokens, packs
// the fragment state that serve later updates, settles the priority and hands all of it to the
// dispatcher. False means that nothing was scheduled.
bool scheduleJob(COMMENDBeWriterService *s, const COMMENDBeWriterServiceWriterRW *rw, uint32_t writerOid,
                 const COMMENDBeWriterServiceGroupRW *group, ORXEventJobDispatcherDefinedJob *job,
                 const MIGGeneratorSample *sample, int32_t index, bool fragmented, const ORXNtpTime *jobTime,
                 const char *method, VRAKWorker *worker) noexcept
{
    (void)worker;
    // Without an agent there is nothing that would ever serve the job.
    if (group->jobAgent == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "schedule job");
        return false;
    }
    const int64_t length = COMMENDFacade_getSampleSerializedLength(sample, index);
    // The cost is the serialized length, kept between 1 and INT32_MAX. An empty sample must still
    // cost 1, because the agent function passes over jobs that need no units and would never send
    // it.
    const int32_t cost = length <= 0 ? 1 : (length > INT32_MAX ? INT32_MAX : (int32_t)length);
    // Sending starts at fragment 1 with nothing carried over. For an unfragmented sample the size
    // is stored as 0 and serve does not look at it.
    COMMENDBeWriterServiceScheduledJobInfo info{fragmented ? 1 : 0, 0, fragmented ? (uint32_t)sample->fragmentSize : 0u,
                                                1};
    ORXEventJobDispatcherParameters infoBlock;
    memset(&infoBlock, 0, sizeof(infoBlock));
    // serve reads these bytes back as the same structure through the job's scheduleInfo, so both
    // places must agree on the type.
    memcpy(infoBlock.u.bytes, &info, sizeof(info));
    /* The writer's priority, unless the agent's bucket orders its jobs by an
     * attribute of its own (a flow controller's time or priority key), which
     * it computes here from the write's job time and the writer's priority. */
    ORXEventJobDispatcherPriority priority{{rw->samplePriority, 0, 0}};
    // Without a write time the job gets time zero.
    COMMENDFlowControllerJob flowJob{jobTime != nullptr ? *jobTime : ORXNtpTime{0, 0}, rw->samplePriority};
    ORXEventJobDispatcher_getJobPriorityAttribute(s->parent.facade->jobDispatcher, group->jobAgent, &priority,
                                                  &flowJob);
    BEW_PARAM_LOG(BEW_LOG_BIT_SAMPLE_PRIORITY, worker, method, ORX_LOG_EMPTY_TEMPLATE, "sample priority %d\n",
                  priority.value[0]);
    BEW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, method, ORX_LOG_EMPTY_TEMPLATE,
                  "%s: writer oid 0x%x schedules job for sn (%#010X,%08X)\n", method, writerOid, sample->sn.high,
                  sample->sn.low);
    // Preset to failure, so a call that leaves the result untouched is not taken for success.
    int32_t result = ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE;
    ORXEventJobDispatcher_scheduleJob(s->parent.facade->jobDispatcher, &result, group->jobAgent, job, &priority, 1,
                                      &cost, &infoBlock);
    if (result == ORX_EVENT_JOB_DISPATCHER_RESULT_FAILURE) {
        BEW_LOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_ANY_FAILURE_s,
                "schedule job. Increase outstanding_asynchronous_sample_allocation.");
        return false;
    }
    return true;
}

// Finalizes the job and catches a completion that fires on this thread during the call. The
// callback leaves the number in a record on this stack, and the caller gets it through
// completedOut when completed is true.
bool finalizeJob(COMMENDBeWriterService *s, ORXEventJobDispatcherDefinedJob *job,
                 const ORXEventJobDispatcherGroup *group, VRAKSequenceNumber *completedOut, bool *completed,
                 VRAKWorker *worker) noexcept
{
    InlineCompletion inlineCompletion{group, VRAKSequenceNumber{0, 0}, false};
    // Has to be set before the dispatcher call, because the callback can run inside it.
    tlInlineCompletion = &inlineCompletion;
    const int32_t ok = ORXEventJobDispatcher_finalizeJob(s->parent.facade->jobDispatcher, job, worker);
    // Cleared before returning, on success and failure alike; the record is on this stack frame
    // and a later callback would otherwise write through a dangling pointer.
    tlInlineCompletion = nullptr;
    *completed = inlineCompletion.fired;
    *completedOut = inlineCompletion.sn;
    return ok != 0;
}

} // namespace zeph::commend::detail

extern "C" {

// Serves the jobs in list order until the tokens run out, and returns the tokens that were not
// spent. The list itself is not changed: a job reports that it is done by a need of zero.
int32_t COMMENDBeWriterService_agentFunction(void *bucketParameters, void *threadParameters, void *agentParameters,
                                             int32_t tokens, VRAKSkiplist *scheduledJobs, VRAKWorker *worker) noexcept
{
    (void)bucketParameters;
    (void)threadParameters;
    const auto *params = static_cast<const COMMENDBeWriterServiceAgentParameters *>(agentParameters);
    if (params == nullptr || params->service == nullptr || scheduledJobs == nullptr || worker == nullptr) {
        BEW_LOG(ORX_LOG_BIT_FATAL, worker, AgentRun::METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        // Handing back the full grant shows that nothing was used.
        return tokens;
    }
    AgentRun run(params->service, params, worker);
    if (!run.startCursors()) return tokens;
    // The records are opened at the first job that still needs units, so a run over finished jobs
    // touches neither the tables nor the network.
    bool opened = false;
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(scheduledJobs); n != nullptr && tokens > 0;
         n = VRAKSkiplistNode_getNext(n)) {
        auto *job = static_cast<ORXEventJobDispatcherScheduledJob *>(n->userData);
        // Jobs already served or dropped can still be in the list.
        if (job == nullptr || job->remainingUnits <= 0) continue;
        if (!opened) {
            const auto *groupData = static_cast<const COMMENDBeWriterServiceJobGroupData *>(job->groupData);
            bool dropJobs = false;
            if (!run.openRecords(groupData->writer, &dropJobs)) {
                // An error that says nothing about the writer's fate stops the run and leaves the
                // jobs for a later one.
                if (!dropJobs) break;
                /* The writer is gone: its jobs are dropped. */
                job->remainingUnits = 0;
                // openRecords may have left the writer's area open. It has to be finished before
                // the next job in the list tries to open the records again.
                run.close();
                continue;
            }
            opened = true;
        }
        if (!run.serve(job, &tokens)) break;
    }
    run.close();
    return tokens;
}

// Takes one of two routes: inside finalizeJob on this thread it only fills the waiting record,
// otherwise it stores the number in the writer's record and posts an event that names the writer.
void COMMENDBeWriterService_asynchPubComplete(ORXEventJobDispatcherGroup *group, void *groupData, void *jobData,
                                              int32_t reason, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_asynchPubComplete";
    (void)reason;
    if (groupData == nullptr || jobData == nullptr) return;
    VRAKSequenceNumber sn;
    memcpy(&sn, jobData, sizeof(sn));
    InlineCompletion *inlineCompletion = tlInlineCompletion;
    // The group is compared as well, since only a completion for the group being finalized belongs
    // to the waiting caller.
    if (inlineCompletion != nullptr && inlineCompletion->group == group) {
        /* Inside write: write reports it once the dispatcher let go. */
        inlineCompletion->sn = sn;
        inlineCompletion->fired = true;
        return;
    }
    const auto *data = static_cast<const COMMENDBeWriterServiceJobGroupData *>(groupData);
    COMMENDBeWriterService *s = data->service;
    if (s == nullptr || worker == nullptr) return;
    CursorStack cs;
    // Uses the second writer cursor slot; the agent run and the completion event use the first.
    VRAKCursor *writers = cs.start(s->writerCursor[1], WRITER_TABLE, false, METHOD_NAME, worker);
    if (writers == nullptr) return;
    if (!VRAKCursor_gotoWeakReference(writers, nullptr, &data->writer)) {
        BEW_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, WRITER_TABLE);
        return;
    }
    auto *rw = static_cast<COMMENDBeWriterServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(writers, nullptr));
    if (rw == nullptr) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, WRITER_TABLE);
        return;
    }
    if (rw->sampleListener == nullptr) {
        VRAKCursor_finishReadWriteArea(writers);
        return;
    }
    // The larger of the finished job's number and the pending one is reported: with 12 pending and
    // job 9 finished, 12 goes out. pendingSn is then cleared so that it is used only once.
    if (compareSn(rw->pendingSn, sn) > 0) sn = rw->pendingSn;
    rw->pendingSn = VRAKSequenceNumber{0, 0};
    /* A second completion before the event keeps the larger. */
    if (compareSn(sn, rw->completedSn) > 0) rw->completedSn = sn;
    // The area is finished before the event is posted, so the completed number is already in place
    // when the event looks for it.
    VRAKCursor_finishReadWriteArea(writers);
    const ORXNtpTime zero = {0, 0};
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    // The cookie carries a weak reference, not a pointer, so an event that fires after the writer
    // was removed finds nothing instead of stale memory.
    memcpy(cookie.u.bytes, &data->writer, sizeof(data->writer));
    ORXEventActivityInfo activity;
    memset(&activity, 0, sizeof(activity));
    activity.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    activity.activityResource.resource.format = "COMPLETE ASYNCH PUB";
    // If posting fails, completedSn stays stored, and the next completion event for this writer
    // will report it.
    if (!ORXEventGenerator_postEvent(s->parent.facade->eventGenerator, &zero, &zero,
                                     &s->asynchPubCompleteListener.listener, &cookie, 0, &activity)) {
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "event");
    }
}

// Reports the stored completion to the writer's listener. The number is read from the record, not
// from the event, so several events posted close together lead to a single report.
int32_t COMMENDBeWriterService_onAsynchPubCompleteEvent(const ORXEventListener *listener, ORXNtpTime *newTime,
                                                        ORXNtpTime *newSnooze, const ORXNtpTime *now,
                                                        const ORXNtpTime *time, const ORXNtpTime *snooze,
                                                        const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDBeWriterService_onAsynchPubCompleteEvent";
    (void)newTime;
    (void)newSnooze;
    (void)now;
    (void)time;
    (void)snooze;
    if (listener == nullptr || cookie == nullptr || worker == nullptr) return 0;
    // The cast relies on the listener being the first member of the service's event listener
    // structure, from which the service is recovered.
    COMMENDBeWriterService *s = reinterpret_cast<const COMMENDBeWriterServiceEventListener *>(listener)->service;
    VRAKWeakReference writerWR;
    memcpy(&writerWR, cookie->u.bytes, sizeof(writerWR));
    CursorStack cs;
    VRAKCursor *writers = cs.start(s->writerCursor[0], WRITER_TABLE, false, METHOD_NAME, worker);
    if (writers == nullptr) return 0;
    if (!VRAKCursor_gotoWeakReference(writers, nullptr, &writerWR)) return 0; /* destroyed since */
    auto *rw = static_cast<COMMENDBeWriterServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(writers, nullptr));
    const auto *ro = static_cast<const COMMENDLocalWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
    if (rw == nullptr || ro == nullptr) {
        if (rw != nullptr) VRAKCursor_finishReadWriteArea(writers);
        BEW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, WRITER_TABLE);
        return 0;
    }
    const VRAKSequenceNumber zeroSn{0, 0};
    // Zero means nothing to report. If completions 5 and 8 are stored before the first event runs,
    // that event reports 8 and the second one stops here.
    if (rw->sampleListener != nullptr && rw->sampleListener->onBeAsynchPubCompleted != nullptr &&
        compareSn(rw->completedSn, zeroSn) != 0) {
        // Copied and cleared before the callback, so the listener gets a stable value and the
        // record is already free for the next completion.
        const VRAKSequenceNumber sn = rw->completedSn;
        rw->completedSn = zeroSn;
        rw->sampleListener->onBeAsynchPubCompleted(rw->sampleListener, ro->writerCookie, &sn, 1, worker);
    }
    VRAKCursor_finishReadWriteArea(writers);
    // Asks for no repeat; each completion posts its own event.
    return 0;
}

} // extern "C"
