/* A reliable writer's samples kept in and lent from the real in-memory
 * writer history, through the driver stand-in (support/MemoryHistoryDriver.h):
 * each write adds the sample to the history and copies its octets into the
 * serialized-data buffer the history took for it; the writer's data
 * requests are the history's finds (the next SN available from its sample
 * iteration), the ends of its loans the history's loan returns, its
 * first-unacknowledged reports the history's first non-reclaimable SN and
 * its APP_ACKs the history's application acknowledgements.
 *
 * The writer calls the listener on its receive and event threads; one
 * mutex stands for the writer's exclusive area around every history call.
 * The writer's view of a session sample (Held) is made with the write and
 * freed when the history finalizes the session sample. */
#ifndef tests_commend_endToEnd_HistoryBackedStore_h
#define tests_commend_endToEnd_HistoryBackedStore_h

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "commend/SrParticipant.h"
#include "commend/endToEnd/DriverBackedStore.h"
#include "support/MemoryHistoryDriver.h"

namespace e2e {

/* Which history keeps a reliable run's samples: "keep_all", or
 * "keep_last:D" (depth D over `instances` instances), or "driver" (the
 * writer-history driver over a keep-all history, DriverBackedStore.h);
 * unset: the simple store. */
constexpr const char *ENV_HISTORY = "ZEPH_E2E_HISTORY";

class HistoryBackedStore : public srparticipant::SampleSource {
public:
    /* A history of one session for writer `guid`, whose samples take up
     * to maxSize octets; keep last (depth per instance, samples spread
     * round-robin over `instances`) or keep all. */
    HistoryBackedStore(const MIGRtpsGuid &guid, bool keepAll, int32_t depth, int32_t instances, size_t maxSize)
        : listener_{onDataRequest, onDataLoanFinish, onFirstUnackedSnChange,
                    nullptr,       nullptr,          nullptr,
                    nullptr,       nullptr,          nullptr,
                    nullptr,       nullptr,          nullptr,
                    onAppAck,      nullptr,          this},
          instances_(std::max(instances, 1))
    {
        struct ZEPH_WriterHistory_Property &p = holder_.property;
        p.historyKind = keepAll ? ZEPH_WRITER_HISTORY_KEEP_ALL : ZEPH_WRITER_HISTORY_KEEP_LAST;
        p.historyDepth = depth;
        p.initialSamples = 64;
        p.maxSamples = keepAll ? MAX_SAMPLES : depth * instances_;
        p.maxSamplesPerInstance = keepAll ? MAX_SAMPLES : depth;
        p.initialInstances = instances_;
        p.maxInstances = instances_;
        holder_.sampleSizes[0] = {(int32_t)maxSize, 8};
        created_ = driver_.create(p, guid, onFinalize, this) == ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    ~HistoryBackedStore() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        (void)driver_.destroy();
        for (Held *h : live_) delete h;
    }
    HistoryBackedStore(const HistoryBackedStore &) = delete;
    HistoryBackedStore &operator=(const HistoryBackedStore &) = delete;

    bool created() const { return created_; }
    const COMMENDWriterSampleListener *listener() const override { return &listener_; }

    /* Adds sample sn, waiting (as a keep-all writer blocks) while the
     * history is full; the history must number it sn. */
    bool write(uint32_t sn, std::string octets, const Send &send) override
    {
        auto made = std::make_unique<Held>();
        Held *held = made.get();
        VRAKSequenceNumber first{0, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::unique_lock<std::mutex> lock(mutex_);
        std::vector<ZEPH_WriterHistory_Sample *> loaned;
        int32_t rc;
        while ((rc = driver_.write(&loaned, (uint8_t)(1 + sn % (uint32_t)instances_), ORXNtpTime{(int32_t)sn, 0},
                                   held)) == ZEPH_WRITERHISTORY_RETCODE_FULL &&
               std::chrono::steady_clock::now() < deadline) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
        }
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return false;
        /* From here the history's finalizer (or the store's end) frees it. */
        live_.insert(made.release());
        ZEPH_WriterHistory_Sample *session = loaned.size() == 1 ? loaned[0] : nullptr;
        bool kept = session != nullptr && session->sn.high == 0 && session->sn.low == sn &&
                    WriterHistorySessionSample_serializedData(session) != nullptr &&
                    WriterHistorySessionSample_serializedData(session)[0].buffer.length >= (int32_t)octets.size();
        if (kept) {
            memcpy(WriterHistorySessionSample_serializedData(session)[0].buffer.pointer, octets.data(), octets.size());
            held->session = session;
            kept = beparticipant::makeSample(
                       &held->sample, held->serialized, sn,
                       VRAKBuffer{(int32_t)octets.size(),
                                  WriterHistorySessionSample_serializedData(session)[0].buffer.pointer}) &&
                   driver_.firstAvailable(0, &first) == ZEPH_WRITERHISTORY_RETCODE_OK;
        }
        if (!kept) {
            for (ZEPH_WriterHistory_Sample *s : loaned) (void)driver_.returnLoan(s);
            return false;
        }
        /* The write's loan holds the session sample while the writer sends
         * it; the writer's own calls to the listener take the mutex. */
        lock.unlock();
        const bool sent = send(&held->sample, first);
        lock.lock();
        return driver_.returnLoan(session) == ZEPH_WRITERHISTORY_RETCODE_OK && sent;
    }

    /* Samples the history holds (its statistics). */
    size_t held() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int32_t n = driver_.held();
        return n < 0 ? SIZE_MAX : (size_t)n;
    }
    /* Samples not yet reclaimable (-1 when the history cannot say). */
    int32_t nonReclaimable() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return driver_.nonReclaimable();
    }
    /* Unacknowledged samples keep last replaced. */
    uint64_t replacedUnacknowledged() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return driver_.statistics().replacedUnackedSampleCount;
    }
    uint32_t acknowledged() const override { return acknowledged_.load(); }
    uint64_t lent() const override { return lent_.load(); }

private:
    static constexpr int32_t MAX_SAMPLES = 1024;

    /* The writer's view of one session sample; the sample leads, so that
     * the writer's pointer leads back to it. */
    struct Held {
        MIGGeneratorSample sample{};
        MIGGeneratorSerializedData serialized[1]{};
        ZEPH_WriterHistory_Sample *session = nullptr;
    };

    static HistoryBackedStore *self(const COMMENDWriterSampleListener *l)
    {
        return static_cast<HistoryBackedStore *>(l->userData);
    }

    static void onFinalize(void *context, ZEPH_WriterHistory_Sample *sample)
    {
        auto *store = static_cast<HistoryBackedStore *>(context);
        Held *held = static_cast<Held *>(sample->userData);
        if (held != nullptr && store->live_.erase(held) == 1) delete held;
    }

    static int32_t onDataRequest(const COMMENDWriterSampleListener *l, MIGGeneratorSample **sampleOut,
                                 int32_t *foundOut, const VRAKSequenceNumber *, VRAKSequenceNumber *snInOut,
                                 const VRAKSequenceNumber *, VRAKSequenceNumber *, void *filterResultOut, const void *,
                                 const VRAKSequenceNumber *, const MIGRtpsGuid *, int32_t, void *, void *, int32_t,
                                 VRAKWorker *) noexcept
    {
        HistoryBackedStore *store = self(l);
        std::lock_guard<std::mutex> lock(store->mutex_);
        *sampleOut = nullptr;
        *foundOut = 0;
        const VRAKSequenceNumber requested = *snInOut;
        ZEPH_WriterHistory_Sample *found = nullptr;
        const int32_t rc = store->driver_.find(&found, nullptr, nullptr, 0, requested);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK && rc != ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND) return 0;
        VRAKSequenceNumber after = requested;
        if (++after.low == 0) ++after.high;
        const int32_t next = store->driver_.firstAvailableFrom(0, after, snInOut);
        if (next != ZEPH_WRITERHISTORY_RETCODE_OK && next != ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND) {
            if (found != nullptr) (void)store->driver_.returnLoan(found);
            return 0;
        }
        if (found != nullptr) {
            ++store->lent_;
            *sampleOut = &static_cast<Held *>(found->userData)->sample;
            *foundOut = 1;
        }
        srparticipant::markUnfiltered(filterResultOut);
        return 1;
    }

    static int32_t onDataLoanFinish(const COMMENDWriterSampleListener *l, MIGGeneratorSample *sample, const void *,
                                    VRAKWorker *) noexcept
    {
        HistoryBackedStore *store = self(l);
        std::lock_guard<std::mutex> lock(store->mutex_);
        Held *held = reinterpret_cast<Held *>(sample);
        if (store->live_.count(held) == 0) return 0;
        return store->driver_.returnLoan(held->session) == ZEPH_WRITERHISTORY_RETCODE_OK ? 1 : 0;
    }

    static int32_t onFirstUnackedSnChange(const COMMENDWriterSampleListener *l, const VRAKSequenceNumber *virtualSn,
                                          const void *, const MIGRtpsGuid *, int32_t perReader,
                                          const VRAKSequenceNumber *sn, VRAKWorker *) noexcept
    {
        const VRAKSequenceNumber *firstUnacked = sn != nullptr ? sn : virtualSn;
        if (perReader != 0 || firstUnacked == nullptr) return 1;
        HistoryBackedStore *store = self(l);
        std::lock_guard<std::mutex> lock(store->mutex_);
        if (store->driver_.acknowledge(0, *firstUnacked) != ZEPH_WRITERHISTORY_RETCODE_OK) return 0;
        if (firstUnacked->high == 0 && firstUnacked->low > store->acknowledged_.load()) {
            store->acknowledged_.store(firstUnacked->low);
        }
        return 1;
    }

    static int32_t onAppAck(const COMMENDWriterSampleListener *l, const void *, const MIGRtpsAppAck *appAck,
                            const MIGRtpsGuid *readerGuid, const MIGRtpsGuid *, const ORXNtpTime *,
                            VRAKWorker *) noexcept
    {
        if (appAck == nullptr || readerGuid == nullptr) return 0;
        HistoryBackedStore *store = self(l);
        std::lock_guard<std::mutex> lock(store->mutex_);
        /* The history walks the acknowledgement's entries: a copy of the
         * record, so that the writer's stays where it was. */
        MIGRtpsAppAck copy = *appAck;
        return store->driver_.appAck(&copy, *readerGuid, 0) == ZEPH_WRITERHISTORY_RETCODE_OK ? 1 : 0;
    }

    COMMENDWriterSampleListener listener_;
    const int32_t instances_;
    whtest::PropertyHolder holder_;
    mutable whdriver::MemoryHistoryDriver driver_;
    mutable std::mutex mutex_;
    std::unordered_set<Held *> live_;
    bool created_ = false;
    std::atomic<uint32_t> acknowledged_{1};
    std::atomic<uint64_t> lent_{0};
};

/* The sample source a reliable run's writer uses, from ENV_HISTORY: null
 * when the history asked for cannot be made. */
inline std::unique_ptr<srparticipant::SampleSource> chooseSampleSource(const MIGRtpsGuid &guid, size_t maxSize)
{
    const char *kind = getenv(ENV_HISTORY);
    if (kind == nullptr) return std::make_unique<srparticipant::SampleStore>();
    if (strcmp(kind, "driver") == 0) {
        auto driven = std::make_unique<DriverBackedStore>(guid, maxSize);
        if (!driven->created()) return nullptr;
        return driven;
    }
    std::unique_ptr<HistoryBackedStore> store;
    if (strcmp(kind, "keep_all") == 0) {
        store = std::make_unique<HistoryBackedStore>(guid, true, 1, 1, maxSize);
    } else if (strncmp(kind, "keep_last:", 10) == 0 && atoi(kind + 10) > 0) {
        store = std::make_unique<HistoryBackedStore>(guid, false, atoi(kind + 10), 8, maxSize);
    }
    if (store == nullptr || !store->created()) return nullptr;
    return store;
}

} // namespace e2e

#endif /* tests_commend_endToEnd_HistoryBackedStore_h */
