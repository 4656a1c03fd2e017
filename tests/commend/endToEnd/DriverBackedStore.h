/* A reliable writer's samples kept in and lent from the writer-history
 * driver over the real in-memory history, as a data writer keeps them:
 * each write is the driver's addWrite (its type plug-in serializes the
 * run's octets as they are), the writer's data requests are the driver's
 * requestData and the ends of its loans the driver's finish, and its
 * first-unacknowledged reports the driver's changeFirstUnackedSn. The
 * history is keep-all over one session.
 *
 * The writer calls the listener on its receive and event threads; one
 * mutex stands for the writer's exclusive area around every driver call.
 * The writer's view of a session sample (Held) is made with the write and
 * freed once the sample is acknowledged and no loan of it is open. */
#ifndef tests_commend_endToEnd_DriverBackedStore_h
#define tests_commend_endToEnd_DriverBackedStore_h

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "commend/SrParticipant.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/memory/MemoryPlugin.h"
#include "writer_history/session/SessionManager.h"

namespace e2e {

class DriverBackedStore : public srparticipant::SampleSource {
public:
    /* A driver for writer `guid` whose samples take up to maxSize octets. */
    DriverBackedStore(const MIGRtpsGuid &guid, size_t maxSize)
        : listener_{onDataRequest, onDataLoanFinish, onFirstUnackedSnChange,
                    nullptr,       nullptr,          nullptr,
                    nullptr,       nullptr,          nullptr,
                    nullptr,       nullptr,          nullptr,
                    nullptr,       nullptr,          this}
    {
        sizes_.maxSize = (uint32_t)maxSize;
        sizes_.minSize = 4;
        typePlugin_ = whdtest::makeTypePlugin(&sizes_);
        typePlugin_.serialize = serializeOctets;
        property_ = whdtest::makeProperty();
        property_.reliabilityKind = 2;
        property_.initialSamples = 64;
        encapsulation_.encapsulationId = 1; /* CDR_LE, as the run's octets say */
        if (ZEPH_WriterHistory_MemoryPlugin_create(&plugin_) != ZEPH_WRITERHISTORY_RETCODE_OK) return;
        VRAKSequenceNumber firstAvailable{}, lastAvailable{}, firstNonReclaimable[1]{};
        int32_t sessions[1] = {-1};
        virtualGuid_ = guid;
        driver_ = PRESWriterHistoryDriver_new(
            &firstAvailable, &lastAvailable, firstNonReclaimable, &property_, &guid, &virtualGuid_, &groupInfo_,
            nullptr, nullptr, nullptr, &typePlugin_, &sizes_, nullptr, plugin_, 1, sessions, nullptr, nullptr, 1,
            &encapsulation_, &driverListener_, &driverContext_, &opaque_, nullptr, &serviceContext_, nullptr);
        int instanceData = 0;
        created_ = driver_ != nullptr && PRESWriterHistoryDriver_enable(driver_, &instanceData, nullptr) == 1;
    }
    ~DriverBackedStore() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (driver_ != nullptr) {
            (void)PRESWriterHistoryDriver_preDelete(driver_, nullptr);
            PRESWriterHistoryDriver_delete(driver_, nullptr);
        }
        if (plugin_ != nullptr) (void)plugin_->destroy(plugin_);
    }
    DriverBackedStore(const DriverBackedStore &) = delete;
    DriverBackedStore &operator=(const DriverBackedStore &) = delete;

    bool created() const { return created_; }
    const COMMENDWriterSampleListener *listener() const override { return &listener_; }

    /* Adds sample sn through the driver, which must number it sn. */
    bool write(uint32_t sn, std::string octets, const Send &send) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ZEPH_WriterHistory_Sample *samples[1] = {};
        int32_t sessions[1] = {}, count = 0;
        VRAKSequenceNumber firstSns[1] = {}, writerSns[1] = {};
        uint32_t reason = 0;
        const ORXNtpTime stamp = {(int32_t)sn, 0};
        if (!PRESWriterHistoryDriver_addWrite(driver_, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                              nullptr, nullptr, nullptr, &octets, nullptr, &stamp, &stamp, nullptr,
                                              nullptr, 0, 0, 1, nullptr, nullptr) ||
            count != 1) {
            return false;
        }
        ZEPH_WriterHistory_Sample *session = samples[0];
        const ZEPH_WriterHistory_SerializedData *data = WriterHistorySessionSample_serializedData(session) != nullptr
                                                            ? &WriterHistorySessionSample_serializedData(session)[0]
                                                            : nullptr;
        auto held = std::make_unique<Held>();
        bool kept = session->sn.high == 0 && session->sn.low == sn && data != nullptr &&
                    data->buffer.length == (int32_t)octets.size() &&
                    beparticipant::makeSample(&held->sample, held->serialized, sn, data->buffer);
        VRAKSequenceNumber first{0, 0};
        if (kept) {
            VRAKSequenceNumber firstWriter{0, 0};
            const int32_t session0 = 0;
            kept =
                PRESWriterHistoryDriver_getFirstAvailableSn(driver_, &first, &firstWriter, 1, &session0, nullptr) == 1;
        }
        if (!kept) {
            PRESWriterHistoryDriver_finish(driver_, session, nullptr, nullptr);
            return false;
        }
        held->session = session;
        held->sn = sn;
        held->loans = 1; /* the write's own, until the writer sent it */
        Held *h = held.get();
        index_[h] = sn;
        live_[sn] = std::move(held);
        lastWritten_ = sn;
        /* The write's loan holds the session sample while the writer sends
         * it; the writer's own calls to the listener take the mutex. */
        lock.unlock();
        const bool sent = send(&h->sample, first);
        lock.lock();
        PRESWriterHistoryDriver_finish(driver_, session, nullptr, nullptr);
        --h->loans;
        dropAcknowledged();
        return sent;
    }

    /* Samples the history still holds (keep-all: from the first available
     * SN to the last written). */
    size_t held() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        VRAKSequenceNumber first{0, 0}, firstWriter{0, 0};
        const int32_t session0 = 0;
        if (PRESWriterHistoryDriver_getFirstAvailableSn(driver_, &first, &firstWriter, 1, &session0, nullptr) != 1) {
            return SIZE_MAX;
        }
        if (first.high != 0) return SIZE_MAX;
        return first.low > lastWritten_ ? 0 : (size_t)(lastWritten_ - first.low + 1);
    }
    /* Samples not yet reclaimable, the whole history's count. */
    int32_t nonReclaimable() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int32_t count = -1;
        int32_t selector = -1;
        PRESWriterHistoryDriver_getNonReclaimableCount(driver_, &count, 1, &selector, nullptr);
        return count;
    }
    /* Writer views still kept (acknowledged ones go once no loan is open). */
    size_t views() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.size();
    }
    uint32_t acknowledged() const override { return acknowledged_.load(); }
    uint64_t lent() const override { return lent_.load(); }

private:
    /* The writer's view of one session sample; the sample leads, so that
     * the writer's pointer leads back to it. */
    struct Held {
        MIGGeneratorSample sample{};
        MIGGeneratorSerializedData serialized[1]{};
        ZEPH_WriterHistory_Sample *session = nullptr;
        uint32_t sn = 0;
        int loans = 0; /* open loans: the view stays while there is one */
    };

    static DriverBackedStore *self(const COMMENDWriterSampleListener *l)
    {
        return static_cast<DriverBackedStore *>(l->userData);
    }

    /* The run's octets are the serialized sample, header included. */
    static int32_t serializeOctets(void *, const void *sample, ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
    {
        const auto *octets = static_cast<const std::string *>(sample);
        if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + octets->size()) return 0;
        if (!octets->empty()) memcpy(stream->cursor, octets->data(), octets->size());
        stream->cursor += octets->size();
        return 1;
    }

    /* Views of acknowledged samples without an open loan go. */
    void dropAcknowledged()
    {
        const uint32_t below = acknowledged_.load();
        for (auto it = live_.begin(); it != live_.end() && it->first < below;) {
            if (it->second->loans != 0) {
                ++it;
                continue;
            }
            index_.erase(it->second.get());
            it = live_.erase(it);
        }
    }

    static int32_t onDataRequest(const COMMENDWriterSampleListener *l, MIGGeneratorSample **sampleOut,
                                 int32_t *foundOut, const VRAKSequenceNumber *, VRAKSequenceNumber *snInOut,
                                 const VRAKSequenceNumber *, VRAKSequenceNumber *, void *filterResultOut, const void *,
                                 const VRAKSequenceNumber *, const MIGRtpsGuid *readerGuid, int32_t, void *, void *,
                                 int32_t, VRAKWorker *worker) noexcept
    {
        DriverBackedStore *store = self(l);
        std::lock_guard<std::mutex> lock(store->mutex_);
        *sampleOut = nullptr;
        *foundOut = 0;
        const VRAKSequenceNumber requested = *snInOut;
        VRAKSequenceNumber first{}, firstWriter{}, last{}, sendFrom{};
        const PRESWriterHistoryDriverDataRequest request = {&first, &firstWriter, &last,   &sendFrom,  nullptr,
                                                            0,      &requested,   nullptr, readerGuid, nullptr};
        ZEPH_WriterHistory_Sample *found = nullptr;
        int32_t isFound = 0;
        COMMENDFilterStatus status{};
        if (!PRESWriterHistoryDriver_requestData(store->driver_, &found, &isFound, &request, PRES_WHD_NO_FILTER_INDEX,
                                                 &status, nullptr, worker)) {
            return 0;
        }
        Held *held = nullptr;
        if (found != nullptr) {
            auto it = store->live_.find(found->sn.low);
            if (found->sn.high != 0 || it == store->live_.end() || it->second->session != found) {
                PRESWriterHistoryDriver_finish(store->driver_, found, nullptr, worker);
                return 0;
            }
            held = it->second.get();
        }
        /* The next SN to look at: the one after the request, or the first
         * still held when the history moved past it. */
        VRAKSequenceNumber firstHeld{0, 0}, firstHeldWriter{0, 0};
        const int32_t session0 = 0;
        if (PRESWriterHistoryDriver_getFirstAvailableSn(store->driver_, &firstHeld, &firstHeldWriter, 1, &session0,
                                                        worker) != 1) {
            if (found != nullptr) PRESWriterHistoryDriver_finish(store->driver_, found, nullptr, worker);
            return 0;
        }
        if (requested.high == 0) {
            const uint32_t next = std::max(requested.low + 1, firstHeld.high == 0 ? firstHeld.low : 0u);
            if (next <= store->lastWritten_) *snInOut = VRAKSequenceNumber{0, next};
        }
        if (held != nullptr) {
            ++held->loans;
            ++store->lent_;
            *sampleOut = &held->sample;
            *foundOut = 1;
        }
        srparticipant::markUnfiltered(filterResultOut);
        return 1;
    }

    static int32_t onDataLoanFinish(const COMMENDWriterSampleListener *l, MIGGeneratorSample *sample, const void *,
                                    VRAKWorker *worker) noexcept
    {
        DriverBackedStore *store = self(l);
        std::lock_guard<std::mutex> lock(store->mutex_);
        Held *held = reinterpret_cast<Held *>(sample);
        if (store->index_.count(held) == 0 || held->loans == 0) return 0;
        PRESWriterHistoryDriver_finish(store->driver_, held->session, nullptr, worker);
        --held->loans;
        store->dropAcknowledged();
        return 1;
    }

    static int32_t onFirstUnackedSnChange(const COMMENDWriterSampleListener *l, const VRAKSequenceNumber *virtualSn,
                                          const void *, const MIGRtpsGuid *, int32_t perReader,
                                          const VRAKSequenceNumber *sn, VRAKWorker *worker) noexcept
    {
        const VRAKSequenceNumber *firstUnacked = sn != nullptr ? sn : virtualSn;
        if (perReader != 0 || firstUnacked == nullptr) return 1;
        DriverBackedStore *store = self(l);
        std::lock_guard<std::mutex> lock(store->mutex_);
        if (!PRESWriterHistoryDriver_changeFirstUnackedSn(store->driver_, nullptr, firstUnacked, 0, nullptr, 0, nullptr,
                                                          worker)) {
            return 0;
        }
        if (firstUnacked->high == 0 && firstUnacked->low > store->acknowledged_.load()) {
            store->acknowledged_.store(firstUnacked->low);
        }
        store->dropAcknowledged();
        return 1;
    }

    COMMENDWriterSampleListener listener_;
    whdtest::TypeSizes sizes_;
    PRESTypePlugin typePlugin_{};
    PRESWriterHistoryDriverProperty property_{};
    ORXEncapsulationInfo encapsulation_{};
    PRESWriterHistoryDriverListener driverListener_{};
    PRESWriterHistoryDriverListenerContext driverContext_{};
    MIGRtpsGuid virtualGuid_{};
    int groupInfo_ = 0;
    int opaque_ = 0;
    int serviceContext_ = 0;
    ZEPH_WriterHistory_Plugin *plugin_ = nullptr;
    PRESWriterHistoryDriver *driver_ = nullptr;
    mutable std::mutex mutex_;
    std::map<uint32_t, std::unique_ptr<Held>> live_;
    std::unordered_map<const Held *, uint32_t> index_;
    uint32_t lastWritten_ = 0;
    bool created_ = false;
    std::atomic<uint32_t> acknowledged_{1};
    std::atomic<uint64_t> lent_{0};
};

} // namespace e2e

#endif /* tests_commend_endToEnd_DriverBackedStore_h */
