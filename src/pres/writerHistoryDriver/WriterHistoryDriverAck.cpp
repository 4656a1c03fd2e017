/* Acknowledgement and reclamation in the writer-history driver. */
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"

#include <string.h>

#include "clock/Clock.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "writer_history/session/SessionManager.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"

// Moves the point up to which a writer's history may be reclaimed, as acknowledgements arrive and
// asynchronous sends complete, and reads the counts that decide whether a write fits the send
// window. The driver keeps per-session numbers (last first-unacknowledged, highest acknowledged,
// highest completed) and hands the resulting bound to the history plug-in, which holds the
// samples. Plug-in calls return a code; a failure is logged and mostly turned into 0, while a
// success that freed space goes on to wake blocked writers. The per-session numbers have to be
// updated before the bound is computed from them, since acknowledgement and completion each read
// what the other stored. The remaining functions pass durations, application acknowledgements,
// remote readers and durable subscriptions on to the plug-in under the same pattern.
ORX_EXTERN_C_BEGIN
/* A protocol-level first unacknowledged number below the last one. */
extern const struct ORXLogMessage PRES_LOG_PRES_WRITER_HISTORY_UNEXPECTED_FIRST_UNACK_SN_ssduddu[1];
// Arguments must follow the suffix of the name: two strings, the rejected number as signed high
// and unsigned low, the session, then the recorded number in the same two halves.
const struct ORXLogMessage PRES_LOG_PRES_WRITER_HISTORY_UNEXPECTED_FIRST_UNACK_SN_ssduddu[1] = {
    {0x20D1440u,
     "[Topic: %s, Type: %s] Unexpected firstUnackSn (%d,%u) for session %d. Last firstUnackSn was (%d,%u)\n"}};
ORX_EXTERN_C_END

namespace zeph::pres::detail {
namespace {

// Shared by recordFirstUnacked and changeFirstUnacked, so the plain and the counted entry points
// log under one method name.
const char *const kChangeFirstUnacked = "PRESWriterHistoryDriver_changeFirstUnackedSn";

// changeFirstUnacked takes (0,0) as "nothing to acknowledge" and leaves all state alone.
bool isZeroSn(const VRAKSequenceNumber &sn) { return sn.high == 0 && sn.low == 0; }

// The high half decides first and the low half breaks ties, so (1,0) is above (0,7). Returns -1, 0
// or 1.
int compareSn(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    if (a.high != b.high) return a.high < b.high ? -1 : 1;
    if (a.low != b.low) return a.low < b.low ? -1 : 1;
    return 0;
}

// Turns "last reclaimable" into the "first non-reclaimable" number that the plug-in expects. The
// argument is a copy, so the caller's number stays as it was.
VRAKSequenceNumber plusOne(VRAKSequenceNumber sn)
{
    incrementSn(&sn);
    return sn;
}

// The inverse of plusOne, with a borrow: low is tested before it is decremented, so from (1,0) low
// wraps to its largest value and high drops to 0. From (0,1) the result is (0,0). The number must
// not be zero, which changeFirstUnacked rules out before it calls this.
VRAKSequenceNumber minusOne(VRAKSequenceNumber sn)
{
    if (sn.low-- == 0) --sn.high;
    return sn;
}

// Returns a reference to one of its arguments, and a when they are equal. Callers copy the result
// at once, because the arguments may be driver fields that are overwritten soon after.
const VRAKSequenceNumber &smaller(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    return compareSn(b, a) < 0 ? b : a;
}

/* The reclamation operations wake writers when the plug-in freed space,
 * and always on writers with application acknowledgement or durable
 * subscriptions. */
void wakeAfterReclamation(PRESWriterHistoryDriver *d, int32_t freed, VRAKWorker *worker)
{
    // Called after a plug-in call has succeeded. The two other conditions wake writers even with
    // freed at 0, since on such writers an acknowledgement may matter without space being given
    // back.
    if (freed || d->property.acknowledgmentKind != 0 || d->hasDurableSubscriptions == 1) {
        PRESWriterHistoryDriver_serviceUnblockRequests(d, worker);
    }
}

/* Logs a plug-in failure: the translation first, then the operation's line. */
uint32_t failPlugin(int32_t rc, uint32_t level, VRAKWorker *worker, const char *method, const ORXLogMessage *tmpl,
                    const char *text)
{
    // The translated reason is returned for callers that report it through failReason; the others
    // discard it. The text is printed through "%s", so a percent sign in it is not read as a
    // format.
    const uint32_t reason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
    WHD_PLOG(level, worker, method, tmpl, "%s", text);
    return reason;
}

/* counts: null, or the int32_t[4] the plug-in's counted form of the
 * change writes (the caller made sure it has one). */
int32_t changeFirstNonReclaimable(PRESWriterHistoryDriver *d, int32_t *freed, void *context, int32_t session,
                                  const MIGRtpsGuid *readerGuid, int32_t applicationLevel, const VRAKSequenceNumber &sn,
                                  const ORXNtpTime *now, VRAKWorker *worker, int32_t *counts = nullptr)
{
    *freed = 0;
    // Both forms get the same bound, session, reader and level; the counted one also takes the
    // array for the counts before and after the change. freed is zeroed first, so a plug-in that
    // does not write it wakes nobody on that account.
    if (counts != nullptr) {
        return slot<PRESWriterHistoryDriverChangeFirstNonReclaimableSnCountedFunction>(
            d->plugin->changeFirstNonReclaimableSnCounted)(d->plugin, freed, static_cast<VRAKSequenceNumber *>(context),
                                                           d->_whHnd, session, readerGuid, applicationLevel, &sn, now,
                                                           counts, worker);
    }
    return slot<PRESWriterHistoryDriverChangeFirstNonReclaimableSnFunction>(d->plugin->changeFirstNonReclaimableSn)(
        d->plugin, freed, static_cast<VRAKSequenceNumber *>(context), d->_whHnd, session, readerGuid, applicationLevel,
        &sn, now, worker);
}

/* Records a protocol-level first unacknowledged number; false when it goes
 * backwards (logged) and the plug-in must not be told. */
bool recordFirstUnacked(PRESWriterHistoryDriver *d, const VRAKSequenceNumber &sn, int32_t session, VRAKWorker *worker)
{
    // A reference into the driver's array, so the assignment below updates the record itself. The
    // session must have been checked by the caller, as it is used as an index here.
    VRAKSequenceNumber &last = d->firstNonReclaimableSn[session];
    // An equal number passes, so a repeated acknowledgement still reaches the plug-in. With (0,8)
    // recorded, (0,8) and (0,9) return true, while (0,7) is logged and leaves the record at (0,8).
    if (compareSn(sn, last) >= 0) {
        last = sn;
        return true;
    }
    // Null topic and type names become empty strings, because a null pointer must not be given to
    // a %s conversion.
    WHD_LOG(ORX_LOG_BIT_WARNING, worker, kChangeFirstUnacked,
            PRES_LOG_PRES_WRITER_HISTORY_UNEXPECTED_FIRST_UNACK_SN_ssduddu,
            d->property.topicName != nullptr ? d->property.topicName : "",
            d->property.typeName != nullptr ? d->property.typeName : "", (int)sn.high, (unsigned)sn.low, (int)session,
            (int)last.high, (unsigned)last.low);
    return false;
}

/* The highest SN of a session that is both acknowledged and sent. */
VRAKSequenceNumber highestReclaimable(const PRESWriterHistoryDriver *d, int32_t session)
{
    // Without completion tracking the acknowledgement alone decides. The null test also protects
    // the indexing below.
    if (d->property.highestCompletedSnIgnored || d->highestCompletedSn == nullptr) {
        return d->highestAckedSn[session];
    }
    // With 9 acknowledged and 6 completed the answer is 6: samples 7 to 9 are acknowledged, but
    // their sends have not been reported complete.
    return smaller(d->highestAckedSn[session], d->highestCompletedSn[session]);
}

// The session is used as an index into the driver's per-session arrays, so both a negative one and
// one equal to sessionCount have to be refused.
bool validSession(const PRESWriterHistoryDriver *d, int32_t session)
{
    return session >= 0 && session < d->sessionCount;
}

/* Completion of an asynchronous send on a reliable writer: reclaimable up
 * to what is both acknowledged and sent. */
int32_t completeReliable(PRESWriterHistoryDriver *d, const VRAKSequenceNumber &sn, int32_t session,
                         const ORXNtpTime *now, const char *method, const char *text, VRAKWorker *worker)
{
    // Must come before the per-session arrays are touched below.
    if (!validSession(d, session)) {
        WHD_LOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // The lower of the two numbers limits what may go. If 9 completes while 5 is acknowledged, the
    // bound handed on is 6; if 7 completes while 9 is acknowledged, it is 8.
    const VRAKSequenceNumber upTo = smaller(sn, d->highestAckedSn[session]);
    // Stored whether or not the acknowledgement has caught up, so that a later acknowledgement in
    // changeFirstUnacked can release what this call had to leave. It is also stored before the
    // plug-in call and remains in place if that call fails.
    if (d->highestCompletedSn != nullptr) d->highestCompletedSn[session] = sn;
    int32_t freed = 0;
    // No reader and level 0 make this a protocol-level change for the session. plusOne is needed
    // because upTo itself may be reclaimed and the plug-in takes the first number that may not.
    const int32_t rc = changeFirstNonReclaimable(d, &freed, nullptr, session, nullptr, 0, plusOne(upTo), now, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)failPlugin(rc, ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, text);
        return 0;
    }
    wakeAfterReclamation(d, freed, worker);
    return 1;
}

// Releases one sample instead of moving a bound. The sample is named either by its pointer or by
// its sequence number, and the callers pass null for the other.
int32_t makeReclaimable(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *sample, const VRAKSequenceNumber *sn,
                        int32_t session, const ORXNtpTime *now, const char *method, VRAKWorker *worker)
{
    // Starts at 0 because it is read after the call to decide whether writers are woken.
    int32_t freed = 0;
    const int32_t rc = slot<PRESWriterHistoryDriverMakeSampleReclaimableFunction>(d->plugin->makeSampleReclaimable)(
        d->plugin, &freed, d->_whHnd, sample, session, sn, now, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)failPlugin(rc, ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                         "Make sample reclaimable\n");
        return 0;
    }
    wakeAfterReclamation(d, freed, worker);
    return 1;
}

/* A count operation with the -2 and -3 selectors resolved by the driver. */
struct CountCall {
    ZEPH_WriterHistory_PluginOperation operation;
    const char *method;
    const char *failureText;
    // When true, a failed first query skips the per-session query that the largest and the sum
    // need. When false that query is still made, but the overall result stays a failure.
    bool stopOnFailure;
};

// One plug-in query: counts[i] answers selectors[i], so both arrays need at least count elements.
bool countOnce(PRESWriterHistoryDriver *d, const CountCall &call, int32_t *counts, int32_t count,
               const int32_t *selectors, VRAKWorker *worker)
{
    const int32_t rc =
        slot<PRESWriterHistoryDriverCountFunction>(call.operation)(d->plugin, counts, d->_whHnd, count, selectors);
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) return true;
    (void)failPlugin(rc, ORX_LOG_BIT_WARNING, worker, call.method, ORX_LOG_FAILED_TO_GET_TEMPLATE, call.failureText);
    return false;
}

/* true when every plug-in call the counts needed succeeded. */
bool countBySelectors(PRESWriterHistoryDriver *d, const CountCall &call, int32_t *counts, int32_t count,
                      int32_t *selectors, VRAKWorker *worker)
{
    // The plug-in is not given the "largest" and "sum" selectors. Their positions are noted, their
    // entries are set to 0 for the time of the call, and the answers are filled in afterwards. One
    // position is kept for each kind, so a caller passes each of them at most once.
    int32_t largestAt = -1;
    int32_t sumAt = -1;
    bool others = false;
    for (int32_t i = 0; i < count; ++i) {
        if (selectors[i] == PRES_WHD_SESSION_LARGEST) {
            largestAt = i;
            // Session 0 stands in, which lets the array go to the plug-in as it is. With several
            // sessions the count it yields is overwritten further down.
            selectors[i] = 0;
        } else if (selectors[i] == PRES_WHD_SESSION_SUM) {
            sumAt = i;
            selectors[i] = 0;
        } else {
            // Marks a selector the plug-in answers by itself, the whole-history one included.
            others = true;
        }
    }
    bool allCounted = true;
    // With a single session, session 0 is the largest and also the sum, so the zeros put in above
    // already ask for the right numbers and one query is enough.
    if (d->sessionCount == 1) {
        allCounted = countOnce(d, call, counts, count, selectors, worker);
    } else {
        // Skipped when just the special selectors were asked for, since the per-session query
        // below supplies both. For example, {whole history, largest} over sessions holding 4, 9
        // and 2 first writes 15 and 4 here, and the 4 then becomes 9.
        if (others) allCounted = countOnce(d, call, counts, count, selectors, worker);
        const bool goOn = allCounted || !call.stopOnFailure;
        if (goOn && (largestAt >= 0 || sumAt >= 0)) {
            // The counts go into an array owned by the driver, so two calls on the same driver
            // must not overlap.
            const bool sessionsCounted = countOnce(d, call, d->sessionCounts, d->sessionCount, d->sessions, worker);
            allCounted = allCounted && sessionsCounted;
            if (sessionsCounted || !call.stopOnFailure) {
                // Starting at -1 lets a count of 0 replace it, so sessions that are all empty give
                // a largest of 0.
                int32_t largest = -1;
                // Added up in 64 bits, because the total of several int32_t counts can exceed what
                // an int32_t holds.
                int64_t sum = 0;
                for (int32_t k = 0; k < d->sessionCount; ++k) {
                    if (d->sessionCounts[k] > largest) largest = d->sessionCounts[k];
                    sum += d->sessionCounts[k];
                }
                if (largestAt >= 0) counts[largestAt] = largest;
                // A total beyond the int32_t range is reported as its maximum instead of wrapping
                // to a negative count.
                if (sumAt >= 0) counts[sumAt] = sum > kInt32Max ? (int32_t)kInt32Max : (int32_t)sum;
            }
        }
    }
    // Restored on success and on failure alike, so the caller finds its selectors unchanged and
    // can pass them again.
    if (largestAt >= 0) selectors[largestAt] = PRES_WHD_SESSION_LARGEST;
    if (sumAt >= 0) selectors[sumAt] = PRES_WHD_SESSION_SUM;
    return allCounted;
}

/* Seconds and nanoseconds of a time for log lines. */
struct SecNsec {
    long long sec;
    unsigned nsec;
};

// Used for log lines only, where times are printed as seconds and nanoseconds.
SecNsec toSecNsec(const ORXNtpTime &t)
{
    // frac counts units of 1/2^32 second. Adding 2^32 - 1 before the shift rounds up: 0x80000000
    // gives exactly 500000000, and a frac of 1 gives 1 instead of 0. The product stays below 2^62,
    // so 64 bits are enough.
    const uint64_t nsec = (((uint64_t)t.frac * 1000000000ull) + 0xFFFFFFFFull) >> 32;
    SecNsec out = {(long long)t.sec, (unsigned)nsec};
    // Rounding up can reach a full second: a frac of 0xFFFFFFFF gives 1000000000, which is carried
    // into the seconds. At 0xFFFFFFFF seconds or more there is no carry, and the nanoseconds keep
    // that value.
    if (out.nsec >= 1000000000u && t.sec < 0xFFFFFFFFLL) {
        ++out.sec;
        out.nsec -= 1000000000u;
    }
    return out;
}

// Common path of the settings that consist of a single time. The format has to take a long long
// and then an unsigned, the order in which toSecNsec supplies them. A refusal is logged and not
// returned, so callers cannot tell it from success.
void setTime(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_PluginOperation operation, const ORXNtpTime *value,
             const char *method, const char *format, VRAKWorker *worker)
{
    const int32_t rc = slot<PRESWriterHistoryDriverSetTimeFunction>(operation)(d->plugin, d->_whHnd, value);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        const SecNsec t = toSecNsec(*value);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_FAILED_TO_SET_TEMPLATE, format, t.sec, t.nsec);
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

/* ---- Reclamation ----------------------------------------------------------------- */

namespace {

/* changeFirstUnackedSn; counts as for changeFirstNonReclaimable, left as
 * they were when the plug-in is not called. */
int32_t changeFirstUnacked(PRESWriterHistoryDriver *d, void *context, const VRAKSequenceNumber *firstUnackedSn,
                           int32_t session, const MIGRtpsGuid *readerGuid, int32_t applicationLevel,
                           const ORXNtpTime *now, int32_t *counts, VRAKWorker *worker) noexcept
{
    // Returns success before any record is touched. It also keeps minusOne below from borrowing
    // out of zero.
    if (isZeroSn(*firstUnackedSn)) return 1;
    // An application-level acknowledgement on a writer without that feature is ignored as a
    // success, not reported as an error.
    if (applicationLevel && !d->property.applicationAcknowledgmentEnabled) return 1;
    // Checked before the per-session arrays are indexed by recordFirstUnacked and by the
    // asynchronous step below.
    if (!validSession(d, session)) {
        WHD_LOG(ORX_LOG_BIT_FATAL, worker, kChangeFirstUnacked, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // An application-level acknowledgement that names a reader bypasses the record, so one
    // reader's progress is not compared with the session's. The rest go through it, and a number
    // that goes backwards ends here as a success with the plug-in left alone.
    if (!(readerGuid != nullptr && applicationLevel) && !recordFirstUnacked(d, *firstUnackedSn, session, worker)) {
        return 1;
    }
    /* The in-memory history reads its own clock (the driver's) when it
     * needs the time; another plug-in is given it. */
    ORXNtpTime read;
    if (now == nullptr && d->plugin->classId != ZEPH_WRITER_HISTORY_CLASS_ID_MEMORY) {
        // With no clock, or one that fails, the plug-in gets time zero and the acknowledgement
        // still goes ahead.
        if (d->clock == nullptr || !ORXClock_getTime(d->clock, &read)) ORXNtpTime_setZero(&read);
        // now points at the local read from here on, which is why read is declared outside this
        // block: it has to live until the plug-in call.
        now = &read;
    }
    VRAKSequenceNumber handedOn = *firstUnackedSn;
    // An asynchronous writer may get an acknowledgement before the send is reported complete, so
    // the bound is held back to what is both. If (0,11) is the first unacknowledged number and 7
    // is the highest completed, 10 is stored as acknowledged and 8 is handed on. With 12
    // completed, 11 is handed on unchanged.
    if (d->property.asynchronousPublication && !applicationLevel) {
        // Must precede highestReclaimable, which reads this entry. completeReliable reads it later
        // too, so whichever of acknowledgement and completion comes second releases the samples.
        d->highestAckedSn[session] = minusOne(*firstUnackedSn);
        handedOn = plusOne(highestReclaimable(d, session));
    }
    int32_t freed = 0;
    // Receives handedOn, which can be lower than the caller's number. counts, when given, is
    // filled by this call, so the early returns above leave it untouched.
    const int32_t rc = changeFirstNonReclaimable(d, &freed, context, session, readerGuid, applicationLevel, handedOn,
                                                 now, worker, counts);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)failPlugin(rc, ORX_LOG_BIT_WARNING, worker, kChangeFirstUnacked, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                         "First non-reclaimable sequence number\n");
        return 0;
    }
    wakeAfterReclamation(d, freed, worker);
    return 1;
}

// The zeros stand if the read fails without writing anything. The result is dropped on purpose: a
// failed count is logged by the getter and does not alter the outcome of the acknowledgement.
void readCountAndLargest(PRESWriterHistoryDriver *d, int32_t counts[2], VRAKWorker *worker) noexcept
{
    counts[0] = counts[1] = 0;
    (void)PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(d, counts, worker);
}

} // namespace

// The form without counts. The null it passes for them selects the plug-in's plain operation.
int32_t PRESWriterHistoryDriver_changeFirstUnackedSn(PRESWriterHistoryDriver *driver, void *context,
                                                     const VRAKSequenceNumber *firstUnackedSn, int32_t session,
                                                     const MIGRtpsGuid *readerGuid, int32_t applicationLevel,
                                                     const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    return changeFirstUnacked(driver, context, firstUnackedSn, session, readerGuid, applicationLevel, now, nullptr,
                              worker);
}

// Does the same change and also reports the non-reclaimable counts around it, each pair holding
// the whole history first and the largest session second. The return value is that of the change
// alone, whatever happens to the counts.
int32_t PRESWriterHistoryDriver_changeFirstUnackedSnCounted(PRESWriterHistoryDriver *driver, void *context,
                                                            const VRAKSequenceNumber *firstUnackedSn, int32_t session,
                                                            const MIGRtpsGuid *readerGuid, int32_t applicationLevel,
                                                            const ORXNtpTime *now, int32_t before[2], int32_t after[2],
                                                            VRAKWorker *worker) noexcept
{
    /* With one session the largest session is the acknowledged one, whose
     * count the plug-in reports. */
    if (driver->sessionCount != 1 || driver->plugin->changeFirstNonReclaimableSnCounted == nullptr) {
        // With several sessions the largest one may not be the acknowledged one, so the counts are
        // read separately on both sides of the change. The first read has to happen before the
        // plug-in can free anything.
        readCountAndLargest(driver, before, worker);
        const int32_t result = changeFirstUnacked(driver, context, firstUnackedSn, session, readerGuid,
                                                  applicationLevel, now, nullptr, worker);
        readCountAndLargest(driver, after, worker);
        return result;
    }
    // The first two elements are the counts before the change, the last two those after it.
    int32_t counts[4] = {-1, -1, -1, -1}; /* never a count: not written */
    const int32_t result =
        changeFirstUnacked(driver, context, firstUnackedSn, session, readerGuid, applicationLevel, now, counts, worker);
    /* Counts the history did not write are read now: none before when no
     * change reached it (they stayed as they are), none after when the
     * change failed on the way. */
    if (counts[2] >= 0) {
        after[0] = counts[2];
        after[1] = counts[3];
    } else {
        readCountAndLargest(driver, after, worker);
    }
    // after has to be filled first, as before falls back on it. If the plug-in wrote {12, 12, 9,
    // 9}, before is 12 and 12 and after is 9 and 9. If it was not called, all four stay at -1,
    // after is read afresh and before gets the same values.
    before[0] = counts[0] >= 0 ? counts[0] : after[0];
    before[1] = counts[0] >= 0 ? counts[1] : after[1];
    return result;
}

// Picks its path by reliability: a reliable writer moves the session's bound, as its samples must
// also be acknowledged, while any other kind releases just the given sample.
int32_t PRESWriterHistoryDriver_completeBeAsynchPubBySample(PRESWriterHistoryDriver *driver,
                                                            ZEPH_WriterHistory_Sample *sample, int32_t session,
                                                            const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "PRESWriterHistoryDriver_completeBeAsynchPubBySample";
    if (driver->property.reliabilityKind == 2) {
        // Reads the start of the sample as its sequence number, so ZEPH_WriterHistory_Sample must
        // keep that number as its first member. The number is copied before the plug-in is called,
        // which may reclaim the sample.
        const VRAKSequenceNumber sn = *(const VRAKSequenceNumber *)sample;
        return completeReliable(driver, sn, session, now, METHOD_NAME, "First non-reclaimable sequence number\n",
                                worker);
    }
    return makeReclaimable(driver, sample, nullptr, session, now, METHOD_NAME, worker);
}

// The same completion for a caller that has the sequence number and not the sample. On a writer
// that is not reliable the plug-in gets a null sample and finds it by number.
int32_t PRESWriterHistoryDriver_completeBeAsynchPub(PRESWriterHistoryDriver *driver, const VRAKSequenceNumber *sn,
                                                    int32_t session, const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "PRESWriterHistoryDriver_completeBeAsynchPub";
    if (driver->property.reliabilityKind == 2) {
        return completeReliable(driver, *sn, session, now, METHOD_NAME, "First non-reclaimable sequence number",
                                worker);
    }
    return makeReclaimable(driver, nullptr, sn, session, now, METHOD_NAME, worker);
}

// Completes a sample together with those before it. On a reliable writer this is the usual path,
// where moving the bound covers the earlier samples already.
int32_t PRESWriterHistoryDriver_completeBeAsynchPubAndPrior(PRESWriterHistoryDriver *driver,
                                                            const VRAKSequenceNumber *sn, int32_t session,
                                                            const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "PRESWriterHistoryDriver_completeBeAsynchPubAndPrior";
    if (driver->property.reliabilityKind == 2) {
        return completeReliable(driver, *sn, session, now, METHOD_NAME, "First non-reclaimable sequence number\n",
                                worker);
    }
    int32_t freed = 0;
    // No acknowledgement is waited for here, so the bound follows the completed number directly:
    // completing (0,20) hands on (0,21), which makes 20 and everything below it reclaimable in the
    // session.
    const int32_t rc =
        changeFirstNonReclaimable(driver, &freed, nullptr, session, nullptr, 0, plusOne(*sn), now, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)failPlugin(rc, ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                         "First non-reclaimable sequence number\n");
        return 0;
    }
    wakeAfterReclamation(driver, freed, worker);
    return 1;
}

// Fills sns[i] for sessionIndexes[i] from the driver's own records without asking the plug-in. The
// indexes are used as they come, so each must be a valid session.
void PRESWriterHistoryDriver_getHighestReclaimableSn(const PRESWriterHistoryDriver *driver, VRAKSequenceNumber *sns,
                                                     int32_t count, const int32_t *sessionIndexes) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        sns[i] = highestReclaimable(driver, sessionIndexes[i]);
    }
}

/* ---- Counts and the send window ----------------------------------------------------- */

int32_t PRESWriterHistoryDriver_getNonReclaimableCount(PRESWriterHistoryDriver *driver, int32_t *counts, int32_t count,
                                                       int32_t *selectors, VRAKWorker *worker) noexcept
{
    // The selectors array has to be writable, because countBySelectors changes it for a while and
    // puts it back. With false as the last field, a failure of the direct counts does not keep the
    // per-session query from being made.
    const CountCall call = {driver->plugin->getNonReclaimableSamplesCount,
                            "PRESWriterHistoryDriver_getNonReclaimableCount", "Number of non-reclaimable samples\n",
                            false};
    return countBySelectors(driver, call, counts, count, selectors, worker) ? 1 : 0;
}

namespace {

/* The counts' failed plugin call, logged; 0. */
[[gnu::noinline, gnu::cold]] int32_t failCountAndLargest(int32_t rc, VRAKWorker *worker) noexcept
{
    (void)failPlugin(rc, ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_getNonReclaimableCount",
                     ORX_LOG_FAILED_TO_GET_TEMPLATE, "Number of non-reclaimable samples\n");
    return 0;
}

/* PRESWriterHistoryDriver_getNonReclaimableCountAndLargest where the
 * combined count does not answer: several sessions (the largest is looked
 * for), or one session with a plugin without the combined count. */
[[gnu::noinline]] int32_t countAndLargestBySelectors(PRESWriterHistoryDriver *driver, int32_t counts[2],
                                                     VRAKWorker *worker) noexcept
{
    // The selectors are built on the stack for each call since countBySelectors writes to them; a
    // shared constant array would not do here.
    if (driver->sessionCount != 1) {
        int32_t selectors[2] = {PRES_WHD_SESSION_WHOLE_HISTORY, PRES_WHD_SESSION_LARGEST};
        return PRESWriterHistoryDriver_getNonReclaimableCount(driver, counts, 2, selectors, worker);
    }
    // This array can be static and constant because it goes straight to the plug-in, bypassing
    // countBySelectors. The 0 names the one session, which is therefore the largest.
    static const int32_t SELECTORS[2] = {PRES_WHD_SESSION_WHOLE_HISTORY, 0};
    const int32_t rc = slot<PRESWriterHistoryDriverCountFunction>(driver->plugin->getNonReclaimableSamplesCount)(
        driver->plugin, counts, driver->_whHnd, 2, SELECTORS);
    return rc == ZEPH_WRITERHISTORY_RETCODE_OK ? 1 : failCountAndLargest(rc, worker);
}

} // namespace

int32_t PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(PRESWriterHistoryDriver *driver, int32_t counts[2],
                                                                 VRAKWorker *worker) noexcept
{
    /* With one session the largest is session 0: the plugin's combined
     * count answers both at once. The other cases and the failure log are
     * out of line, which keeps this path, taken by every reliable write,
     * short. */
    if (driver->sessionCount != 1 || driver->plugin->getNonReclaimableHistoryAndSessionCount == nullptr) {
        return countAndLargestBySelectors(driver, counts, worker);
    }
    // Fills counts[0] for the whole history and counts[1] for session 0, the same order as the
    // selector form, so callers need not know which path answered.
    const int32_t rc = slot<PRESWriterHistoryDriverHistoryAndSessionCountFunction>(
        driver->plugin->getNonReclaimableHistoryAndSessionCount)(driver->plugin, counts, driver->_whHnd, 0);
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) [[likely]]
        return 1;
    return failCountAndLargest(rc, worker);
}

int32_t PRESWriterHistoryDriver_getAppAckNonReclaimableCount(PRESWriterHistoryDriver *driver, int32_t *counts,
                                                             int32_t count, int32_t *selectors,
                                                             VRAKWorker *worker) noexcept
{
    // Unlike the plain count, this one stops at the first failed query, so after a failure of the
    // direct counts the per-session query is not made.
    const CountCall call = {driver->plugin->getAppAckNonReclaimableSamplesCount,
                            "PRESWriterHistoryDriver_getAppAckNonReclaimableCount",
                            "Number of application-acknowledged non-reclaimable samples\n", true};
    return countBySelectors(driver, call, counts, count, selectors, worker) ? 1 : 0;
}

// The sessions go to the plug-in as they are: the "largest" and "sum" selectors are resolved in
// the count functions and not here.
int32_t PRESWriterHistoryDriver_getFirstAvailableSn(PRESWriterHistoryDriver *driver, VRAKSequenceNumber *firstSns,
                                                    VRAKSequenceNumber *writerSns, int32_t count,
                                                    const int32_t *sessions, VRAKWorker *worker) noexcept
{
    const int32_t rc = slot<PRESWriterHistoryDriverGetFirstAvailableSnFunction>(driver->plugin->getFirstAvailableSn)(
        driver->plugin, firstSns, writerSns, driver->_whHnd, count, sessions);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)failPlugin(rc, ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_getFirstAvailableSn",
                         ORX_LOG_FAILED_TO_GET_TEMPLATE, "First available sequence number\n");
        return 0;
    }
    return 1;
}

// values is handed through without being read, so its layout is a matter between the caller and
// the plug-in.
int32_t PRESWriterHistoryDriver_getFirstNonReclaimableSn(PRESWriterHistoryDriver *driver, VRAKSequenceNumber *sns,
                                                         void *values, int32_t count, const int32_t *sessions,
                                                         VRAKWorker *worker) noexcept
{
    const int32_t rc = slot<PRESWriterHistoryDriverGetFirstNonReclaimableSnFunction>(
        driver->plugin->getFirstNonReclaimableSn)(driver->plugin, sns, values, driver->_whHnd, count, sessions);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)failPlugin(rc, ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_getFirstNonReclaimableSn",
                         ORX_LOG_FAILED_TO_GET_TEMPLATE, "First non-reclaimable sequence number\n");
        return 0;
    }
    return 1;
}

// Passes null for the held count, which makes the check ask the plug-in session by session.
int32_t PRESWriterHistoryDriver_checkSendWindow(PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                VRAKWorker *worker) noexcept
{
    return PRESWriterHistoryDriver_checkSendWindowHeld(driver, failReason, nullptr, worker);
}

int32_t PRESWriterHistoryDriver_checkSendWindowHeld(PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                    const int32_t *largestHeld, VRAKWorker *worker) noexcept
{
    // A window of zero or less means no limit, so the plug-in is not asked at all.
    if (driver->sendWindowSize <= 0) return 1;
    // The window is full as soon as the count reaches it: with a window of 32, holding 31 lets the
    // write pass and holding 32 stops it. failReason is written just in that second case, so a
    // caller must not read it after a success.
    const auto full = [&](int32_t held) {
        if (held < driver->sendWindowSize) return false;
        if (failReason != nullptr) *failReason = PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL;
        return true;
    };
    // A caller that already has the largest session's count, for instance from
    // getNonReclaimableCountAndLargest, saves the queries below. One number is enough because a
    // single window applies to all sessions: if the largest is below it, so are the others.
    if (largestHeld != nullptr) return full(*largestHeld) ? 0 : 1;
    const auto count = slot<PRESWriterHistoryDriverCountFunction>(driver->plugin->getNonReclaimableSamplesCount);
    // Asks for one session at a time and stops at the first full one, so a full session early in
    // the list spares the remaining queries.
    for (int32_t k = 0; k < driver->sessionCount; ++k) {
        int32_t held = 0;
        const int32_t rc = count(driver->plugin, &held, driver->_whHnd, 1, &driver->sessions[k]);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            // A failed query also returns 0, as the window cannot be judged without the count.
            // failReason then holds the translated plug-in reason, which lets the caller tell this
            // from a full window.
            const uint32_t reason = PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
            WHD_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_checkSendWindow",
                     ORX_LOG_FAILED_TO_GET_TEMPLATE, "Number of non-reclaimable samples in session %d",
                     (int)driver->sessions[k]);
            if (failReason != nullptr) *failReason = reason;
            return 0;
        }
        if (full(held)) return 0;
    }
    return 1;
}

// Stores one session's window and recomputes the one value that checkSendWindowHeld applies to all
// sessions, namely the smallest, with -1 standing for unlimited.
void PRESWriterHistoryDriver_setSendWindowSize(PRESWriterHistoryDriver *driver, int32_t *effective, int32_t size,
                                               int32_t session) noexcept
{
    // With a session outside the range nothing is stored, and size takes part in this call's
    // minimum alone.
    if (validSession(driver, session)) driver->sendWindowSizes[session] = size;
    int32_t window = size;
    for (int32_t k = 0; k < driver->sessionCount; ++k) {
        const int32_t w = driver->sendWindowSizes[k];
        // The -1 entries are skipped, and a window that is still -1 gives way to the first real
        // size. Setting session 0 to -1 with stored sizes 64 and 32 for the others goes from -1 to
        // 64 to 32; if every size is -1, the result stays -1.
        if (w != -1 && (window == -1 || w < window)) window = w;
    }
    driver->sendWindowSize = window;
    if (effective != nullptr) *effective = window;
}

/* ---- Keep duration, deadline, lifespan, autopurge ----------------------------------- */

int32_t PRESWriterHistoryDriver_checkSampleKeepDuration(PRESWriterHistoryDriver *driver,
                                                        VRAKSequenceNumber *firstNonExpiredSns, ORXNtpTime *nextTime,
                                                        const ORXNtpTime *now, int32_t count, const int32_t *sessions,
                                                        VRAKWorker *worker) noexcept
{
    // The plug-in writes the time of the next check into the driver's own nextKeepDurationTime.
    // The caller's nextTime is a copy made after success, so it may be null and is left alone on
    // failure.
    int32_t freed = 0;
    const int32_t rc = slot<PRESWriterHistoryDriverCheckKeepDurationFunction>(driver->plugin->checkSampleKeepDuration)(
        driver->plugin, &freed, firstNonExpiredSns, &driver->nextKeepDurationTime, driver->_whHnd, count, sessions, now,
        worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)failPlugin(rc, ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_checkSampleKeepDuration",
                         ORX_LOG_FAILED_TO_GET_TEMPLATE, "First non-expired sequence number\n");
        return 0;
    }
    if (nextTime != nullptr) *nextTime = driver->nextKeepDurationTime;
    // Expiry can free samples just as an acknowledgement does, so blocked writers are served under
    // the same rule.
    wakeAfterReclamation(driver, freed, worker);
    return 1;
}

// Returns nothing: a refused range shows up in the log alone. Both times are dereferenced for that
// log line, so neither may be null.
void PRESWriterHistoryDriver_setSampleKeepDuration(PRESWriterHistoryDriver *driver, const ORXNtpTime *minimum,
                                                   const ORXNtpTime *maximum, VRAKWorker *worker) noexcept
{
    const int32_t rc = slot<PRESWriterHistoryDriverSetKeepDurationFunction>(driver->plugin->setSampleKeepDuration)(
        driver->plugin, driver->_whHnd, minimum, maximum);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        const SecNsec a = toSecNsec(*minimum);
        const SecNsec b = toSecNsec(*maximum);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_setSampleKeepDuration",
                 ORX_LOG_FAILED_TO_SET_TEMPLATE,
                 "Sample keep duration in the range %lld sec %u nsec - %lld sec %u nsec\n", a.sec, a.nsec, b.sec,
                 b.nsec);
    }
}

// Passes a duration for a single session, by index. As with the setter of the range, failure is
// logged and not reported to the caller.
void PRESWriterHistoryDriver_scaleSampleKeepDuration(PRESWriterHistoryDriver *driver, int32_t sessionIndex,
                                                     const ORXNtpTime *duration, VRAKWorker *worker) noexcept
{
    const int32_t rc = slot<PRESWriterHistoryDriverScaleKeepDurationFunction>(driver->plugin->scaleSampleKeepDuration)(
        driver->plugin, driver->_whHnd, sessionIndex, duration);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)failPlugin(rc, ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_scaleSampleKeepDuration",
                         ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "Scale sample keep duration\n");
    }
}

// Applies one mode to a list of sessions in a single plug-in call. In contrast to the two setters
// before it, the caller learns of a failure through the 0 returned.
int32_t PRESWriterHistoryDriver_setSampleKeepDurationMode(PRESWriterHistoryDriver *driver, int32_t count,
                                                          const int32_t *sessions, int32_t protocolAckRequired,
                                                          int32_t mode, VRAKWorker *worker) noexcept
{
    const int32_t rc =
        slot<PRESWriterHistoryDriverSetKeepDurationModeFunction>(driver->plugin->setSampleKeepDurationMode)(
            driver->plugin, driver->_whHnd, count, sessions, protocolAckRequired, mode, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)failPlugin(rc, ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_setSampleKeepDurationMode",
                         ORX_LOG_FAILED_TO_SET_TEMPLATE, "Auto-acknowledge delay mode\n");
        return 0;
    }
    return 1;
}

int32_t PRESWriterHistoryDriver_checkDeadline(PRESWriterHistoryDriver *driver, int32_t *missed, MIGRtpsKeyHash *keyHash,
                                              ORXNtpTime *nextDeadline, const ORXNtpTime *now,
                                              VRAKWorker *worker) noexcept
{
    // Counted in a local variable so that *missed is written on success alone. keyHash and
    // nextDeadline are handed to the plug-in directly and have no such protection.
    int32_t missedCount = 0;
    const int32_t rc = slot<PRESWriterHistoryDriverCheckDeadlineFunction>(driver->plugin->checkDeadline)(
        driver->plugin, &missedCount, keyHash, nextDeadline, driver->_whHnd, now);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        char text[37];
        MIGRtpsCharBuffer buffer = {sizeof(text), text};
        // The conversion may yield null, in which case "?" is printed, as %s needs a valid string.
        // keyHash is read here even though the call failed, so it must point at readable memory.
        const char *printed = MIGRtpsKeyHash_toString(keyHash, &buffer);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_checkDeadline", ORX_LOG_FAILED_TO_GET_TEMPLATE,
                 "Deadline for instance with key hash %s\n", printed != nullptr ? printed : "?");
        return 0;
    }
    *missed = missedCount;
    return 1;
}

void PRESWriterHistoryDriver_setDeadlinePeriod(PRESWriterHistoryDriver *driver, const ORXNtpTime *period,
                                               VRAKWorker *worker) noexcept
{
    // The plug-in is given the address of the driver's copy, not of the caller's time, which may
    // be gone after this call. The copy therefore has to be written first.
    driver->property.deadlinePeriod = *period;
    setTime(driver, driver->plugin->setDeadline, &driver->property.deadlinePeriod,
            "PRESWriterHistoryDriver_setDeadlinePeriod", "Deadline period to %lld sec and %u nsec\n", worker);
}

void PRESWriterHistoryDriver_setLifespan(PRESWriterHistoryDriver *driver, const ORXNtpTime *lifespan,
                                         VRAKWorker *worker) noexcept
{
    // Copied into the property first, for the same reason as the deadline period. setTime cannot
    // be used here because this operation takes two more arguments.
    driver->property.lifespan = *lifespan;
    const int32_t rc = slot<PRESWriterHistoryDriverSetLifespanFunction>(driver->plugin->setLifespan)(
        driver->plugin, driver->_whHnd, &driver->property.lifespan, nullptr, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        const SecNsec t = toSecNsec(*lifespan);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_setLifespan", ORX_LOG_FAILED_TO_SET_TEMPLATE,
                 "Lifespan to %lld sec and %u nsec\n", t.sec, t.nsec);
    }
}

void PRESWriterHistoryDriver_setAutopurgeInstanceOnUnregisterDelay(PRESWriterHistoryDriver *driver,
                                                                   const ORXNtpTime *delay, VRAKWorker *worker) noexcept
{
    // No copy is kept in the driver's property: the plug-in gets the caller's pointer and is the
    // one place where the delay is set.
    setTime(driver, driver->plugin->setAutopurgeInstanceOnUnregisterDelay, delay,
            "PRESWriterHistoryDriver_setAutopurgeInstanceOnUnregisterDelay",
            "Delay of autopurge instance on unregister to %lld sec and %u nsec\n", worker);
}

void PRESWriterHistoryDriver_setAutopurgeInstanceOnDisposeDelay(PRESWriterHistoryDriver *driver,
                                                                const ORXNtpTime *delay, VRAKWorker *worker) noexcept
{
    // Separate from the delay after unregistering: each has its own plug-in operation, and setting
    // one here does not touch the other.
    setTime(driver, driver->plugin->setAutopurgeInstanceOnDisposeDelay, delay,
            "PRESWriterHistoryDriver_setAutopurgeInstanceOnDisposeDelay",
            "Delay of autopurge instance on dispose to %lld sec and %u nsec\n", worker);
}

/* ---- Application acknowledgement ---------------------------------------------------- */

int32_t PRESWriterHistoryDriver_assertAppAck(PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                             MIGRtpsAppAck *appAck, const MIGRtpsGuid *readerGuid, int32_t session,
                                             const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    // Zeroed before the call, because a nonzero value afterwards means that writers waiting for
    // space can be served.
    int32_t freed = 0;
    const int32_t rc = slot<PRESWriterHistoryDriverAssertAppAckFunction>(driver->plugin->assertAppAck)(
        driver->plugin, &freed, driver->_whHnd, appAck, readerGuid, session, now, worker, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        const uint32_t reason = failPlugin(rc, ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_assertAppAck",
                                           ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "Application-acknowledgement sample\n");
        // failReason is optional, and on success it is not written.
        if (failReason != nullptr) *failReason = reason;
        return 0;
    }
    // Wakes writers just when space was freed, a narrower rule than that of wakeAfterReclamation,
    // which also wakes for application acknowledgement as such.
    if (freed) PRESWriterHistoryDriver_serviceUnblockRequests(driver, worker);
    return 1;
}

int32_t PRESWriterHistoryDriver_isSampleAppAck(PRESWriterHistoryDriver *driver, int32_t *acknowledged,
                                               const PRESWriterHistoryDriverOriginalWriterInfo *sample,
                                               VRAKWorker *worker) noexcept
{
    // The plug-in call and the log line both use this copy, so the line names exactly the sequence
    // number that was asked about. The return value tells whether the question could be answered;
    // the answer itself is in *acknowledged.
    const PRESWriterHistoryDriverOriginalWriterInfo copy = *sample;
    const int32_t rc = slot<PRESWriterHistoryDriverIsSampleAppAckFunction>(driver->plugin->isSampleAppAck)(
        driver->plugin, acknowledged, driver->_whHnd, &copy, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_isSampleAppAck", ORX_LOG_FAILURE_TEMPLATE,
                 "Checking if the sample with sequence number (%d, %u) has been application acknowledged.",
                 (int)copy.sn.high, (unsigned)copy.sn.low);
        return 0;
    }
    return 1;
}

int32_t PRESWriterHistoryDriver_onApplicationAcknowledgement(
    ZEPH_WriterHistory_Listener *listener, const MIGRtpsGuid *virtualGuid, const VRAKSequenceNumber *virtualSn,
    const VRAKBuffer *sampleBuffer, const VRAKBuffer *response, const MIGRtpsGuid *readerGuid,
    ZEPH_WriterHistory_Sample *sessionSample, void *workerValue) noexcept
{
    // Called back from the history through its listener, whose owner field must point at the
    // driver. The call is translated for the listener of the layer above.
    auto *d = (PRESWriterHistoryDriver *)listener->owner;
    auto *worker = (VRAKWorker *)workerValue;
    // A response that is present but of length 0 counts as none.
    const int32_t responseFlag = response != nullptr && response->length != 0 ? 1 : 0;
    // An acknowledgement without response data is forwarded only if the writer asked for all of
    // them. Dropping one is not an error, so the history gets 0, as it does when no callback is
    // installed.
    if (!responseFlag && !d->property.notifyAllApplicationAcknowledgements) return 0;
    if (d->listener.onApplicationAcknowledgement == nullptr) return 0;
    // Stands in for a null sample or response buffer, so the callback can read a length without
    // testing the pointer. It lives on this stack, so the callback must not keep its address.
    const VRAKBuffer empty = {0, nullptr};
    // Without a sample the session is reported as 0, so a callback that needs to know has to look
    // at the sample pointer as well.
    const int32_t session = sessionSample != nullptr ? sessionSample->sessionId : 0;
    // The callback is stored under another function type, so the cast must agree exactly with the
    // function that was installed.
    const int32_t ok = reinterpret_cast<PRESWriterHistoryDriverOnApplicationAcknowledgementFunction>(
        d->listener.onApplicationAcknowledgement)(&d->listener, virtualGuid, virtualSn,
                                                  sampleBuffer != nullptr ? sampleBuffer : &empty,
                                                  response != nullptr ? response : &empty, responseFlag, readerGuid,
                                                  session, sessionSample, &d->listenerContext, worker);
    // The conventions are opposite: the callback signals failure with 0, while the history takes 0
    // as success and gets 2 for a failure.
    if (ok == 0) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_onApplicationAcknowledgement",
                 ORX_LOG_FAILURE_TEMPLATE, "%s", "Application-acknowledgement callback");
        return 2;
    }
    return 0;
}

/* ---- Remote readers and durable subscriptions ---------------------------------------- */

int32_t PRESWriterHistoryDriver_assertRemoteReader(PRESWriterHistoryDriver *driver, const MIGRtpsGuid *readerGuid,
                                                   const char *durableSubscriptionName, int32_t appAck, int32_t wake,
                                                   int32_t session, VRAKWorker *worker) noexcept
{
    // Registering a reader can free space in the history, which the plug-in reports here.
    int32_t freed = 0;
    const int32_t rc = slot<PRESWriterHistoryDriverAssertRemoteReaderFunction>(driver->plugin->assertRemoteReader)(
        driver->plugin, &freed, driver->_whHnd, readerGuid, durableSubscriptionName, appAck, session, 1, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_assertRemoteReader", ORX_LOG_ANY_FAILURE_s,
                "assert_remote_reader");
        return 0;
    }
    // With wake at 0 the blocked writers are not served here, even if space was freed.
    if (freed && wake) PRESWriterHistoryDriver_serviceUnblockRequests(driver, worker);
    return 1;
}

int32_t PRESWriterHistoryDriver_removeRemoteReader(PRESWriterHistoryDriver *driver, const MIGRtpsGuid *readerGuid,
                                                   int32_t wake, int32_t session, VRAKWorker *worker) noexcept
{
    // Dropping a reader can release samples as well, so this follows the same freed and wake rule
    // as assertRemoteReader.
    int32_t freed = 0;
    const int32_t rc = slot<PRESWriterHistoryDriverRemoveRemoteReaderFunction>(driver->plugin->removeRemoteReader)(
        driver->plugin, &freed, driver->_whHnd, readerGuid, nullptr, session, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_removeRemoteReader", ORX_LOG_ANY_FAILURE_s,
                "remove_app_ack_reader");
        return 0;
    }
    if (freed && wake) PRESWriterHistoryDriver_serviceUnblockRequests(driver, worker);
    return 1;
}

int32_t
PRESWriterHistoryDriver_setDurableSubscriptions(PRESWriterHistoryDriver *driver,
                                                const PRESWriterHistoryDriverDurableSubscriptionSeq *subscriptions,
                                                VRAKWorker *worker) noexcept
{
    // A null sequence is treated as an empty one and reaches the plug-in as a null buffer with
    // count 0.
    const int32_t count = subscriptions != nullptr ? subscriptions->length : 0;
    // The order of the tests matters: subscriptions is dereferenced only when count is above 0,
    // which cannot be the case for a null pointer.
    if (count < 0 || (count > 0 && subscriptions->buffer == nullptr)) {
        WHD_LOG(ORX_LOG_BIT_FATAL, worker, "PRESWriterHistoryDriver_setDurableSubscriptions",
                ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    int32_t freed = 0;
    const int32_t rc =
        slot<PRESWriterHistoryDriverSetDurableSubscriptionsFunction>(driver->plugin->setDurableSubscriptions)(
            driver->plugin, &freed, driver->_whHnd, count > 0 ? subscriptions->buffer : nullptr, count, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_setDurableSubscriptions", ORX_LOG_SETTING_TEMPLATE,
                 "%s", "Durable subscription\n");
        return 0;
    }
    // Set after a successful call, even with an empty list. While it is 1, wakeAfterReclamation
    // serves blocked writers also when nothing was freed.
    driver->hasDurableSubscriptions = 1;
    // A null worker is accepted and simply means that no writer is woken from here.
    if (freed && worker != nullptr) PRESWriterHistoryDriver_serviceUnblockRequests(driver, worker);
    return 1;
}

// Takes no worker, so the failure is logged with a null one. info is filled by the plug-in and
// should be used only when 1 is returned.
int32_t PRESWriterHistoryDriver_getDurableSubscriptionInfo(PRESWriterHistoryDriver *driver, void **info,
                                                           const char *name) noexcept
{
    const int32_t rc = slot<PRESWriterHistoryDriverGetDurableSubscriptionInfoFunction>(
        driver->plugin->getDurableSubscriptionInfo)(driver->plugin, info, driver->_whHnd, name);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, "PRESWriterHistoryDriver_getDurableSubscriptionInfo", ORX_LOG_ANY_FAILURE_s,
                "get_durable_subscription_info");
        return 0;
    }
    return 1;
}

// Also without a worker. The session is handed on unchecked by the driver, so judging it is left
// to the plug-in.
int32_t PRESWriterHistoryDriver_getWriterInfo(PRESWriterHistoryDriver *driver, void **info, int32_t session) noexcept
{
    const int32_t rc = slot<PRESWriterHistoryDriverGetWriterInfoFunction>(driver->plugin->getWriterInfo)(
        driver->plugin, info, driver->_whHnd, session);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, "PRESWriterHistoryDriver_getWriterInfo", ORX_LOG_ANY_FAILURE_s,
                "get_virtual_writer_info_list");
        return 0;
    }
    return 1;
}

/* ---- Filtered-reader lists of an instance ------------------------------------------ */

int32_t PRESWriterHistoryDriver_addReaderToInstanceList(PRESWriterHistoryDriver *driver, VRAKInlineList *list,
                                                        const uint8_t reader[16], VRAKWorker *worker) noexcept
{
    // A driver without the pool and a pool that has no buffer to give end in the same error, with
    // the list unchanged.
    auto *node =
        driver->keyOnlyFilteredReadersPool != nullptr
            ? (PRESWriterHistoryDriverReaderNode *)VRAKFastBufferPool_getBuffer(driver->keyOnlyFilteredReadersPool)
            : nullptr;
    if (node == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_addReaderToInstanceList", ORX_LOG_GET_FAILURE_s,
                "filtered reader node");
        return 0;
    }
    // Pool buffers can carry old contents, so the node is cleared, its link included, before it is
    // filled and linked.
    memset(node, 0, sizeof(*node));
    memcpy(node->reader, reader, sizeof(node->reader));
    // From here the list holds the node, which has to go back to keyOnlyFilteredReadersPool once
    // it is unlinked. The list is not searched first, so adding the same reader twice gives two
    // nodes.
    VRAKInlineList_addNodeToFrontEA(list, &node->node);
    return 1;
}

// The counterpart of getDurableSubscriptionInfo. info is passed through uninterpreted, so it must
// have the form the plug-in expects.
int32_t PRESWriterHistoryDriver_setDurableSubscriptionInfo(PRESWriterHistoryDriver *driver, const void *info,
                                                           struct VRAKWorker *worker) noexcept
{
    const int32_t rc = slot<PRESWriterHistoryDriverSetDurableSubscriptionInfoFunction>(
        driver->plugin->setDurableSubscriptionInfo)(driver->plugin, driver->_whHnd, info, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_setDurableSubscriptionInfo", ORX_LOG_ANY_FAILURE_s,
                "set_durable_subscription_info");
        return 0;
    }
    return 1;
}

/* ---- Original-writer information and session sample counts ---------------------------- */

int32_t PRESWriterHistoryDriver_getOriginalWriterInfoArray(PRESWriterHistoryDriver *driver,
                                                           ZEPH_WriterHistory_OriginalWriterInfo **array,
                                                           int32_t *count, VRAKWorker *worker) noexcept
{
    *array = nullptr;
    *count = 0;
    // Both outputs were cleared just before, so a plug-in that fails without writing leaves the
    // caller with a null array and a count of 0 rather than stale values.
    const int32_t rc = slot<PRESWriterHistoryDriverGetOriginalWriterInfoArrayFunction>(
        driver->plugin->getOriginalWriterInfoArray)(driver->plugin, array, count, driver->_whHnd, worker);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WHD_PLOG(ORX_LOG_BIT_ERROR, worker, "PRESWriterHistoryDriver_getOriginalWriterInfoArray",
                 ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "original writer info array");
        return 0;
    }
    return 1;
}

// Asks for one session by its id, in contrast to the count functions above, which take a list of
// selectors. *count is written by the plug-in directly, so it is meaningful only when 1 is
// returned.
int32_t PRESWriterHistoryDriver_getSessionSampleCount(PRESWriterHistoryDriver *driver, int32_t *count,
                                                      int32_t sessionId, VRAKWorker *worker) noexcept
{
    const int32_t rc = slot<PRESWriterHistoryDriverGetSessionSampleCountFunction>(
        driver->plugin->getSessionSampleCount)(driver->plugin, count, driver->_whHnd, sessionId);
    if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
        (void)PRESWriterHistoryDriver_getAndLogPluginFailReason(rc, worker);
        WHD_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_getSessionSampleCount",
                 ORX_LOG_FAILED_TO_GET_TEMPLATE, "Session %d sample count\n", (int)sessionId);
        return 0;
    }
    return 1;
}
