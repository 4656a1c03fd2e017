/* The sample listener the service core gives a reliable protocol writer,
 * as far as the rig stands in for it: the writer's data requests lend the
 * sample from the rig's writer-history driver (requestData), the end of a
 * loan is the driver's finish, and a new first-unacknowledged sequence
 * number is the driver's changeFirstUnackedSn, which frees history space
 * and runs the unblock requests of writers blocked on a full history.
 *
 * The protocol writer calls the listener on its receive and event threads;
 * every driver call runs inside the writer row's area (re-entered when the
 * protocol writer already holds it: the rig shares that area with the
 * protocol writer's records, as the service core does). A loan's view (the
 * generator sample over the history sample) lives from the data request
 * until the loan ends. An APP_ACK of a reader goes to the driver's
 * assertAppAck, as the service core hands it on. */
#ifndef tests_pres_psService_RigWriterSampleListener_h
#define tests_pres_psService_RigWriterSampleListener_h

#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "commend/facade/ProtocolService.h"
#include "mig/generator/Generator.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "vrak/worker/Worker.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/session/SessionManager.h"

namespace psrig {

class WriterSampleListener {
public:
    explicit WriterSampleListener(Rig *rig)
        : listener_{onDataRequest, onDataLoanFinish, onFirstUnackedSnChange,
                    nullptr,       nullptr,          nullptr,
                    nullptr,       nullptr,          nullptr,
                    nullptr,       nullptr,          nullptr,
                    onAppAck,      nullptr,          this},
          rig_(rig)
    {}
    WriterSampleListener(const WriterSampleListener &) = delete;
    WriterSampleListener &operator=(const WriterSampleListener &) = delete;
    ~WriterSampleListener()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto &entry : loans_)
            PRESWriterHistoryDriver_finish(rig_->driver, entry.second->session, nullptr, nullptr);
    }

    const COMMENDWriterSampleListener *listener() const { return &listener_; }
    /* Samples lent for repairs so far. */
    uint64_t lent() const { return lent_.load(); }
    /* Loans not yet ended. */
    size_t openLoans() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return loans_.size();
    }
    /* Acknowledgements that moved the driver's first unacknowledged SN. */
    uint64_t acknowledgements() const { return acknowledgements_.load(); }
    /* The low word of the last first-unacknowledged SN the readers' protocol
     * acknowledgements made (0 before any). */
    uint32_t firstUnackedLow() const { return firstUnackedLow_.load(); }
    /* APP_ACKs the driver took. */
    uint64_t appAcks() const { return appAcks_.load(); }

private:
    /* The protocol writer's view of a lent history sample; the generator
     * sample leads, so the writer's pointer leads back to it. */
    struct Loan {
        MIGGeneratorSample sample{};
        MIGGeneratorSerializedData serialized[1]{};
        ZEPH_WriterHistory_Sample *session = nullptr;
    };

    /* The writer row's area around one driver call. */
    class InWriterArea {
    public:
        InWriterArea(Rig *rig, VRAKWorker *worker) : rig_(rig), worker_(worker)
        {
            entered_ = VRAKWorker_enterExclusiveArea(worker_, nullptr, rig_->writerEa) == 1;
        }
        ~InWriterArea()
        {
            if (entered_) (void)VRAKWorker_leaveExclusiveArea(worker_, nullptr, rig_->writerEa);
        }
        bool entered() const { return entered_; }

    private:
        Rig *rig_;
        VRAKWorker *worker_;
        bool entered_ = false;
    };

    static WriterSampleListener *self(const COMMENDWriterSampleListener *l)
    {
        return static_cast<WriterSampleListener *>(l->userData);
    }

    /* As the write path hands it over: a write carries its payload; a
     * dispose or unregister only its key hash and inline QoS. */
    static bool makeView(Loan *loan, const ZEPH_WriterHistory_Sample *s)
    {
        loan->serialized[0] = MIGGeneratorSerializedData{};
        if (WriterHistorySessionSample_serializedData(s) != nullptr)
            loan->serialized[0].buffer = WriterHistorySessionSample_serializedData(s)[0].buffer;
        const bool withData =
            s->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE && loan->serialized[0].buffer.pointer != nullptr;
        if (s->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE && !withData) return false;
        const MIGRtpsKeyHash keyHash = WriterHistorySessionSample_keyHash(s);
        uint8_t flags = MIG_RTPS_FLAG_E;
        if (withData) flags |= MIG_RTPS_DATA_FLAG_D;
        const VRAKBuffer inlineQos = WriterHistorySessionSample_inlineQos(s);
        if (inlineQos.pointer != nullptr && inlineQos.length > 0) flags |= MIG_RTPS_DATA_FLAG_Q;
        static char empty[4];
        const VRAKBuffer data = withData ? loan->serialized[0].buffer : VRAKBuffer{0, empty};
        return MIGGeneratorSample_set(&loan->sample, &s->sn, nullptr, nullptr, 0,
                                      keyHash.length > 0 ? &keyHash : nullptr, &s->sourceTime, nullptr, flags, 0, 0,
                                      &data, &inlineQos, nullptr, withData ? loan->serialized : nullptr) == 1;
    }

    /* The requested sample when the history still holds it; *snInOut moves
     * to the next sequence number the history holds after it. */
    static int32_t onDataRequest(const COMMENDWriterSampleListener *l, MIGGeneratorSample **sampleOut,
                                 int32_t *foundOut, const VRAKSequenceNumber *, VRAKSequenceNumber *snInOut,
                                 const VRAKSequenceNumber *, VRAKSequenceNumber *, void *filterResultOut, const void *,
                                 const VRAKSequenceNumber *, const MIGRtpsGuid *readerGuid, int32_t, void *, void *,
                                 int32_t, VRAKWorker *worker) noexcept
    {
        WriterSampleListener *me = self(l);
        *sampleOut = nullptr;
        *foundOut = 0;
        InWriterArea area(me->rig_, worker);
        if (!area.entered()) return 0;
        const VRAKSequenceNumber requested = *snInOut;
        VRAKSequenceNumber first{}, firstWriter{}, last{}, sendFrom{};
        const PRESWriterHistoryDriverDataRequest request = {&first, &firstWriter, &last,   &sendFrom,  nullptr,
                                                            0,      &requested,   nullptr, readerGuid, nullptr};
        ZEPH_WriterHistory_Sample *found = nullptr;
        int32_t isFound = 0;
        COMMENDFilterStatus status{};
        if (!PRESWriterHistoryDriver_requestData(me->rig_->driver, &found, &isFound, &request, PRES_WHD_NO_FILTER_INDEX,
                                                 &status, nullptr, worker)) {
            return 0;
        }
        if (requested.high == 0 && last.high == 0) {
            const uint32_t next = std::max(requested.low + 1, first.high == 0 ? first.low : 0u);
            if (next <= last.low) *snInOut = VRAKSequenceNumber{0, next};
        }
        if (found != nullptr) {
            auto loan = std::make_unique<Loan>();
            loan->session = found;
            if (!makeView(loan.get(), found)) {
                PRESWriterHistoryDriver_finish(me->rig_->driver, found, nullptr, worker);
                return 0;
            }
            std::lock_guard<std::mutex> lock(me->mutex_);
            *sampleOut = &loan->sample;
            *foundOut = 1;
            me->loans_[&loan->sample] = std::move(loan);
            ++me->lent_;
        }
        if (filterResultOut != nullptr) {
            uint32_t *filter = static_cast<uint32_t *>(filterResultOut);
            filter[0] = 0; /* not filtered out */
            filter[1] = 1; /* not evaluated */
        }
        return 1;
    }

    static int32_t onDataLoanFinish(const COMMENDWriterSampleListener *l, MIGGeneratorSample *sample, const void *,
                                    VRAKWorker *worker) noexcept
    {
        WriterSampleListener *me = self(l);
        std::unique_ptr<Loan> loan;
        {
            std::lock_guard<std::mutex> lock(me->mutex_);
            auto it = me->loans_.find(sample);
            if (it == me->loans_.end()) return 0;
            loan = std::move(it->second);
            me->loans_.erase(it);
        }
        InWriterArea area(me->rig_, worker);
        if (!area.entered()) return 0;
        PRESWriterHistoryDriver_finish(me->rig_->driver, loan->session, nullptr, worker);
        return 1;
    }

    static int32_t onFirstUnackedSnChange(const COMMENDWriterSampleListener *l, const VRAKSequenceNumber *virtualSn,
                                          const void *, const MIGRtpsGuid *, int32_t perReader,
                                          const VRAKSequenceNumber *sn, VRAKWorker *worker) noexcept
    {
        const VRAKSequenceNumber *firstUnacked = sn != nullptr ? sn : virtualSn;
        if (perReader != 0 || firstUnacked == nullptr) return 1;
        WriterSampleListener *me = self(l);
        InWriterArea area(me->rig_, worker);
        if (!area.entered()) return 0;
        ORXNtpTime now;
        (void)me->rig_->clock->getTime(me->rig_->clock, &now);
        if (!PRESWriterHistoryDriver_changeFirstUnackedSn(me->rig_->driver, nullptr, firstUnacked, 0, nullptr, 0, &now,
                                                          worker)) {
            return 0;
        }
        /* The service core then lets the acknowledgement waits look again. */
        (void)me->rig_->withWriterRW(
            [&](PRESPsServiceWriterRW *rw) {
                PRESPsService_unblockWriterWaitingForAcknowledgements(&me->rig_->service, rw, worker);
            },
            worker);
        ++me->acknowledgements_;
        me->firstUnackedLow_.store(firstUnacked->low);
        return 1;
    }

    static int32_t onAppAck(const COMMENDWriterSampleListener *l, const void *, const MIGRtpsAppAck *appAck,
                            const MIGRtpsGuid *readerGuid, const MIGRtpsGuid *, const ORXNtpTime *receptionTime,
                            VRAKWorker *worker) noexcept
    {
        WriterSampleListener *me = self(l);
        InWriterArea area(me->rig_, worker);
        if (!area.entered()) return 0;
        /* The driver walks the AppAck, which moves its iteration. */
        MIGRtpsAppAck walk = *appAck;
        uint32_t reason = 0;
        if (!PRESWriterHistoryDriver_assertAppAck(me->rig_->driver, &reason, &walk, readerGuid, 0, receptionTime,
                                                  worker)) {
            return 0;
        }
        ++me->appAcks_;
        return 1;
    }

    COMMENDWriterSampleListener listener_;
    Rig *rig_;
    mutable std::mutex mutex_;
    std::unordered_map<const MIGGeneratorSample *, std::unique_ptr<Loan>> loans_;
    std::atomic<uint64_t> lent_{0};
    std::atomic<uint64_t> acknowledgements_{0};
    std::atomic<uint64_t> appAcks_{0};
    std::atomic<uint32_t> firstUnackedLow_{0};
};

} // namespace psrig

#endif /* tests_pres_psService_RigWriterSampleListener_h */
