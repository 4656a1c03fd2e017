/* A stand-in for the writer-history driver over the in-memory history, for
 * tests that need a reliable writer's real history: it makes the plug-in
 * and one history and turns what a reliable writer does into the
 * history's operations, as the driver does:
 * - a write is an add-sample (its session samples come back loaned and go
 *   back with returnLoan once the writer is done with them);
 * - a data request is a find-sample (the loan ends with returnLoan), and
 *   the next sample available after the one asked for comes from a short
 *   sample iteration, the history's own way of walking for repairs;
 * - the first unacknowledged SN the writer reports is a change of the
 *   first non-reclaimable SN (a zero one or one lower than the last is
 *   ignored, as the driver ignores it);
 * - an APP_ACK is an assert-app-ack.
 * The history takes no lock: the caller serializes the calls, as the
 * writer's exclusive area does. Free of any test framework: each call
 * reports the history's result code. */
#ifndef tests_support_MemoryHistoryDriver_h
#define tests_support_MemoryHistoryDriver_h

#include <string.h>

#include <vector>

#include "mig/rtps/AppAck.h"
#include "writer_history/HistoryTestOwner.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/memory/MemorySamples_impl.h"
#include "writer_history/session/SessionManager.h"

namespace whdriver {

class MemoryHistoryDriver;

/* An APP_ACK, as a reliable writer hands one over, of one interval
 * first..last of the samples of virtual writer `writer`, with response
 * data when `response` is given (kept by the caller). The record points
 * into itself: it is neither copied nor moved. */
struct IntervalAppAck {
    struct MIGRtpsAppAckInterval interval;
    struct MIGRtpsAppAckPerVirtualWriter perWriter;
    struct VRAKInlineList writers;
    struct MIGRtpsAppAck message;

    IntervalAppAck(const struct MIGRtpsGuid &writer, const struct VRAKSequenceNumber &first,
                   const struct VRAKSequenceNumber &last, const char *response = nullptr)
    {
        memset(&interval, 0, sizeof(interval));
        interval.interval.firstSn = first;
        interval.interval.lastSn = last;
        if (response != nullptr) {
            interval.interval.userData.pointer = const_cast<char *>(response);
            interval.interval.userData.length = (int32_t)strlen(response);
            interval.hasResponseData = 1;
        }
        memset(&perWriter, 0, sizeof(perWriter));
        MIGRtpsAppAckPerVirtualWriter_initialize(&perWriter, &writer, nullptr, &interval, 0);
        VRAKInlineList_init(&writers);
        memset(&message, 0, sizeof(message));
        MIGRtpsAppAck_setFromList(&message, &writers);
        asserted = MIGRtpsAppAck_assertVirtualWriter(&message, &perWriter) == 1;
    }
    IntervalAppAck(const IntervalAppAck &) = delete;
    IntervalAppAck &operator=(const IntervalAppAck &) = delete;

    bool asserted = false;
};

/* The history's owner: the test owner's buffer hooks read its first
 * member, the session-sample finalizer reaches the driver. */
struct DriverOwner {
    whtest::Owner base;
    MemoryHistoryDriver *driver;
};

class MemoryHistoryDriver {
public:
    /* Told when the history is done with a session sample for good. */
    using FinalizeHook = void (*)(void *context, struct ZEPH_WriterHistory_Sample *sample);

    MemoryHistoryDriver() = default;
    MemoryHistoryDriver(const MemoryHistoryDriver &) = delete;
    MemoryHistoryDriver &operator=(const MemoryHistoryDriver &) = delete;
    ~MemoryHistoryDriver() { (void)destroy(); }

    /* Makes the plug-in and a history of `property` for writer `guid`;
     * every session takes every sample. OK, or the failing call's code
     * (nothing is left made). */
    int32_t create(const struct ZEPH_WriterHistory_Property &property, const struct MIGRtpsGuid &guid,
                   FinalizeHook hook = nullptr, void *hookContext = nullptr)
    {
        hook_ = hook;
        hookContext_ = hookContext;
        owner_.driver = this;
        int32_t rc = ZEPH_WriterHistory_MemoryPlugin_create(&plugin_);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
        struct ZEPH_WriterHistory_Listener listener = whtest::makeListener(&owner_.base);
        listener.evaluateSample =
            reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(reinterpret_cast<void (*)(void)>(takeEverySample));
        listener.finalizeSample = finalizeSample;
        void *handle = nullptr;
        rc = plugin_->createHistory(plugin_, &handle, &property, &listener, &guid, &guid, nullptr, nullptr, 0, nullptr,
                                    nullptr);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            (void)destroy();
            return rc;
        }
        history_ = (struct WriterHistoryMemory *)handle;
        sessionCount_ = property.sessionCount;
        firstNonReclaimable_.assign((size_t)sessionCount_, VRAKSequenceNumber{0, 0});
        return rc;
    }

    /* Destroys the history and the plug-in: OK or the first failure. */
    int32_t destroy()
    {
        int32_t rc = ZEPH_WRITERHISTORY_RETCODE_OK;
        if (history_ != nullptr) rc = plugin_->destroyHistory(plugin_, history_, nullptr);
        history_ = nullptr;
        if (plugin_ != nullptr) {
            const int32_t destroyed = plugin_->destroy(plugin_);
            if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) rc = destroyed;
        }
        plugin_ = nullptr;
        return rc;
    }

    /* Writes a data sample of instance `key` at time `now`; the session
     * samples made are loaned and appended to *loaned. userData (not null:
     * the history makes a new instance only with it) stays in each session
     * sample. */
    int32_t write(std::vector<struct ZEPH_WriterHistory_Sample *> *loaned, uint8_t key, const struct ORXNtpTime &now,
                  void *userData)
    {
        const size_t n = (size_t)sessionCount_;
        std::vector<struct ZEPH_WriterHistory_Sample *> samples(n, nullptr);
        std::vector<int32_t> ids(n, -1);
        std::vector<struct VRAKSequenceNumber> firstSns(n), writerSns(n);
        struct MIGRtpsKeyHash hash;
        memset(&hash, 0, sizeof(hash));
        hash.value[0] = key;
        hash.length = 16;
        int32_t count = 0;
        const int32_t rc = WriterHistoryMemoryPlugin_addSample(
            plugin_, &count, samples.data(), ids.data(), firstSns.data(), writerSns.data(), history_,
            WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, &hash, &now, 0, userData, nullptr, nullptr, nullptr, nullptr,
            nullptr, &now, 0, 1, 1, nullptr, nullptr);
        for (int32_t i = 0; rc == ZEPH_WRITERHISTORY_RETCODE_OK && i < count; ++i)
            loaned->push_back(samples[(size_t)i]);
        return rc;
    }

    /* Ends one loan of a session sample (a write's or a request's). */
    int32_t returnLoan(struct ZEPH_WriterHistory_Sample *sample)
    {
        int32_t freed = 0;
        return WriterHistoryMemoryPlugin_returnSampleLoan(plugin_, &freed, history_, sample, nullptr, nullptr);
    }

    /* A data request: loans the sample `sn` of `session` into *sample (OK),
     * or SAMPLE_NOT_FOUND; *first and *last (may be null) are the session's
     * first and last SN. */
    int32_t find(struct ZEPH_WriterHistory_Sample **sample, struct VRAKSequenceNumber *first,
                 struct VRAKSequenceNumber *last, int32_t session, const struct VRAKSequenceNumber &sn)
    {
        struct VRAKSequenceNumber firstWriter = {0, 0};
        return WriterHistoryMemoryPlugin_findSample(plugin_, sample, first, &firstWriter, last, nullptr, nullptr,
                                                    history_, session, &sn, nullptr, nullptr, nullptr, nullptr);
    }

    /* A repair pass over a session: begin (OK, or SAMPLE_NOT_FOUND when
     * nothing is at or after `from`), then next until it gives no sample;
     * every begin is ended, found or not. */
    int32_t beginRepair(int32_t session, const struct VRAKSequenceNumber &from)
    {
        return WriterHistoryMemoryPlugin_beginSampleIteration(plugin_, history_, session, &from, nullptr, nullptr);
    }
    int32_t nextRepair(int32_t session, struct ZEPH_WriterHistory_Sample **sample)
    {
        return WriterHistoryMemoryPlugin_nextSample(plugin_, sample, history_, session);
    }
    int32_t endRepair(int32_t session)
    {
        return WriterHistoryMemoryPlugin_endSampleIteration(plugin_, history_, session);
    }

    /* The first SN of `session` at or after `from`, through a repair pass
     * of one sample: OK with *sn, SAMPLE_NOT_FOUND (*sn unchanged), or a
     * failure. */
    int32_t firstAvailableFrom(int32_t session, const struct VRAKSequenceNumber &from, struct VRAKSequenceNumber *sn)
    {
        int32_t rc = beginRepair(session, from);
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) {
            struct ZEPH_WriterHistory_Sample *sample = nullptr;
            rc = nextRepair(session, &sample);
            if (rc == ZEPH_WRITERHISTORY_RETCODE_OK && sample == nullptr)
                rc = ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND;
            if (sample != nullptr) *sn = sample->sn;
        }
        const int32_t ended = endRepair(session);
        return ended != ZEPH_WRITERHISTORY_RETCODE_OK ? ended : rc;
    }

    /* The first SN `session` still holds (its next SN when empty). */
    int32_t firstAvailable(int32_t session, struct VRAKSequenceNumber *sn)
    {
        struct VRAKSequenceNumber writerSn = {0, 0};
        return WriterHistoryMemoryPlugin_getFirstAvailableSn(plugin_, sn, &writerSn, history_, 1, &session);
    }

    /* Every reader of `session` acknowledged the SNs below firstUnacked.
     * A zero SN, or one below the last reported, changes nothing (OK). */
    int32_t acknowledge(int32_t session, const struct VRAKSequenceNumber &firstUnacked)
    {
        if (session < 0 || session >= sessionCount_) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
        if (firstUnacked.high == 0 && firstUnacked.low == 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
        struct VRAKSequenceNumber &last = firstNonReclaimable_[(size_t)session];
        if (VRAKSequenceNumber_compareValues(&firstUnacked, &last) < 0) return ZEPH_WRITERHISTORY_RETCODE_OK;
        last = firstUnacked;
        int32_t freed = 0;
        struct VRAKSequenceNumber next = {0, 0};
        return WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn(plugin_, &freed, &next, history_, session, nullptr,
                                                                     0, &firstUnacked, nullptr, nullptr);
    }

    /* A matched remote reader of `session` (acknowledging at application
     * level when appAck is set). */
    int32_t assertRemoteReader(const struct MIGRtpsGuid &reader, int32_t appAck, int32_t session)
    {
        int32_t freed = 0;
        return WriterHistoryMemoryPlugin_assertRemoteReader(plugin_, &freed, history_, &reader, nullptr, appAck,
                                                            session, 1, nullptr);
    }

    /* An APP_ACK of `reader` in `session`. */
    int32_t appAck(struct MIGRtpsAppAck *ack, const struct MIGRtpsGuid &reader, int32_t session)
    {
        int32_t freed = 0;
        return WriterHistoryMemoryPlugin_assertAppAck(plugin_, &freed, history_, ack, &reader, session, nullptr,
                                                      nullptr, nullptr);
    }

    /* Samples not yet reclaimable in the session (-1: the whole history),
     * or -1 when the history cannot say. */
    int32_t nonReclaimable(int32_t session = ZEPH_WRITER_HISTORY_ALL_SESSIONS)
    {
        int32_t count = -1;
        if (WriterHistoryMemoryPlugin_getNonReclaimableSamplesCount(plugin_, &count, history_, 1, &session) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            return -1;
        }
        return count;
    }
    /* The history's statistics, read through the plug-in. */
    struct ZEPH_WriterHistory_Statistics statistics()
    {
        struct ZEPH_WriterHistory_Statistics s;
        memset(&s, 0, sizeof(s));
        if (plugin_->getStatistics(plugin_, &s, history_) != ZEPH_WRITERHISTORY_RETCODE_OK) s.sampleCount = -1;
        return s;
    }
    /* Samples the history holds (its statistics' sample count). */
    int32_t held() { return statistics().sampleCount; }

    struct ZEPH_WriterHistory_Plugin *plugin() const { return plugin_; }
    struct WriterHistoryMemory *history() const { return history_; }
    const whtest::Owner &owner() const { return owner_.base; }

private:
    static int32_t takeEverySample(struct ZEPH_WriterHistory_Listener *, void *,
                                   const struct ZEPH_WriterHistory_SampleFilterContext *, int32_t, int32_t *accepted,
                                   int32_t *cacheable) noexcept
    {
        *accepted = 1;
        *cacheable = 1;
        return 0;
    }
    static int32_t finalizeSample(struct ZEPH_WriterHistory_Listener *listener,
                                  struct ZEPH_WriterHistory_Sample *sample, void *) noexcept
    {
        MemoryHistoryDriver *self = ((DriverOwner *)listener->owner)->driver;
        if (self->hook_ != nullptr) self->hook_(self->hookContext_, sample);
        return 0;
    }

    DriverOwner owner_{};
    struct ZEPH_WriterHistory_Plugin *plugin_ = nullptr;
    struct WriterHistoryMemory *history_ = nullptr;
    int32_t sessionCount_ = 0;
    std::vector<struct VRAKSequenceNumber> firstNonReclaimable_;
    FinalizeHook hook_ = nullptr;
    void *hookContext_ = nullptr;
};

} // namespace whdriver

#endif /* tests_support_MemoryHistoryDriver_h */
