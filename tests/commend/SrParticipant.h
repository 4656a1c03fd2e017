/* One reliable endpoint in a whole participant (the runtime of
 * BeParticipant.h): a reliable writer with one remote reader, each with its
 * own entry port, or a reliable reader of one remote writer; and the
 * writer's sample source, a simple history that lends the samples the
 * writer repairs and gives up those the reader acknowledged. Free of any
 * test framework: each step reports failure by its result. */
#ifndef tests_commend_SrParticipant_h
#define tests_commend_SrParticipant_h

#include <string.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "commend/BeParticipant.h"
#include "commend/facade/ReliabilityDefaults.h"
#include "commend/srr/SrReaderService.h"
#include "commend/srw/SrWriterService.h"
#include "netio/common/LocatorInlineList.h"
#include "osapi/process/Host.h"

namespace srparticipant {

/* An NTP fraction of a second. */
constexpr uint32_t MILLISECOND_FRACTION = 0x00418937u;

/* The timing every rig uses: the production defaults. */
inline const COMMENDReliabilityDefaults &timing()
{
    static const COMMENDReliabilityDefaults defaults = [] {
        COMMENDReliabilityDefaults d;
        COMMENDReliabilityDefaults_get(&d);
        return d;
    }();
    return defaults;
}

/* A response delay as the presentation layer draws it: a random time
 * between minimum and maximum after now, no snooze; 0 (answer at once) when
 * both are zero. */
inline int32_t drawResponseDelay(ORXNtpTime *fireTimeOut, ORXNtpTime *snoozeOut, const ORXNtpTime *now,
                                 const ORXNtpTime &minimum, const ORXNtpTime &maximum) noexcept
{
    if (minimum.sec == 0 && minimum.frac == 0 && maximum.sec == 0 && maximum.frac == 0) return 0;
    ORXNtpTime delay;
    ORXOsapiHost_generateRandomTime(&delay, &minimum, &maximum);
    ORXNtpTime_add(fireTimeOut, now, &delay);
    ORXNtpTime_setZero(snoozeOut);
    return 1;
}

inline int32_t onReaderStateRequest(const COMMENDReaderActivityListener *, ORXNtpTime *fireTimeOut,
                                    ORXNtpTime *snoozeOut, const ORXNtpTime *now, const void *, VRAKWorker *) noexcept
{
    return drawResponseDelay(fireTimeOut, snoozeOut, now, timing().minHeartbeatResponseDelay,
                             timing().maxHeartbeatResponseDelay);
}

inline int32_t onWriterStateRequest(const COMMENDWriterActivityListener *, ORXNtpTime *fireTimeOut,
                                    ORXNtpTime *snoozeOut, const ORXNtpTime *now, const void *, VRAKWorker *) noexcept
{
    return drawResponseDelay(fireTimeOut, snoozeOut, now, timing().minNackResponseDelay, timing().maxNackResponseDelay);
}

/* The filter result of a data request (may be null): the sample goes to
 * the reader unchanged, no filter having been evaluated. */
inline void markUnfiltered(void *filterResultOut)
{
    if (filterResultOut == nullptr) return;
    uint32_t *filter = static_cast<uint32_t *>(filterResultOut);
    filter[0] = 0; /* not filtered out */
    filter[1] = 1; /* not evaluated */
}

/* Where a reliable writer's samples are kept and lent from: the runs
 * choose one (SampleStore below, or a real writer history). */
class SampleSource {
public:
    /* Hands a kept sample and the first SN still available to the writer. */
    using Send = std::function<bool(MIGGeneratorSample *sample, const VRAKSequenceNumber &firstAvailable)>;

    virtual ~SampleSource() = default;
    virtual const COMMENDWriterSampleListener *listener() const = 0;
    /* Keeps sample sn with these octets and sends it: false when either
     * fails. */
    virtual bool write(uint32_t sn, std::string octets, const Send &send) = 0;
    /* Samples kept, not yet given up. */
    virtual size_t held() const = 0;
    /* Every sample below this was acknowledged. */
    virtual uint32_t acknowledged() const = 0;
    /* Samples lent for repairs. */
    virtual uint64_t lent() const = 0;
};

/* The samples a reliable writer may still be asked for, from its write
 * until the readers acknowledged them. The writer borrows them through
 * onDataRequest / onDataLoanFinish (on its event and receive threads); an
 * acknowledged sample goes once no loan is open. */
class SampleStore : public SampleSource {
public:
    SampleStore()
        : listener_{onDataRequest, onDataLoanFinish, onFirstUnackedSnChange,
                    nullptr,       nullptr,          nullptr,
                    nullptr,       nullptr,          nullptr,
                    nullptr,       nullptr,          nullptr,
                    nullptr,       nullptr,          this}
    {}
    SampleStore(const SampleStore &) = delete;
    SampleStore &operator=(const SampleStore &) = delete;

    const COMMENDWriterSampleListener *listener() const override { return &listener_; }
    bool write(uint32_t sn, std::string octets, const Send &send) override
    {
        MIGGeneratorSample *sample = add(sn, std::move(octets));
        return sample != nullptr && send(sample, first());
    }

    /* Keeps the sample sn with these octets; the sample to write, or null. */
    MIGGeneratorSample *add(uint32_t sn, std::string octets)
    {
        auto held = std::make_unique<Held>();
        held->octets = std::move(octets);
        if (!beparticipant::makeSample(&held->sample, held->serialized, sn,
                                       VRAKBuffer{(int32_t)held->octets.size(), held->octets.data()})) {
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        MIGGeneratorSample *sample = &held->sample;
        samples_[sn] = std::move(held);
        return sample;
    }

    /* The first sequence number still held (the writer's first available). */
    VRAKSequenceNumber first() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return VRAKSequenceNumber{0, samples_.empty() ? acknowledged_.load() : samples_.begin()->first};
    }
    size_t held() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_.size();
    }
    /* Every sample below this was acknowledged. */
    uint32_t acknowledged() const override { return acknowledged_.load(); }
    /* Samples lent for repairs. */
    uint64_t lent() const override { return lent_.load(); }

private:
    struct Held {
        MIGGeneratorSample sample{};
        MIGGeneratorSerializedData serialized[1]{};
        std::string octets;
        int loans = 0;
    };

    static SampleStore *self(const COMMENDWriterSampleListener *l) { return static_cast<SampleStore *>(l->userData); }

    /* The sample asked for when held, and the next one held after it. */
    static int32_t onDataRequest(const COMMENDWriterSampleListener *l, MIGGeneratorSample **sampleOut,
                                 int32_t *foundOut, const VRAKSequenceNumber *, VRAKSequenceNumber *snInOut,
                                 const VRAKSequenceNumber *, VRAKSequenceNumber *, void *filterResultOut, const void *,
                                 const VRAKSequenceNumber *, const MIGRtpsGuid *, int32_t, void *, void *, int32_t,
                                 VRAKWorker *) noexcept
    {
        SampleStore *store = self(l);
        std::lock_guard<std::mutex> lock(store->mutex_);
        *sampleOut = nullptr;
        *foundOut = 0;
        if (snInOut->high == 0) {
            const uint32_t requested = snInOut->low;
            auto it = store->samples_.find(requested);
            if (it != store->samples_.end()) {
                ++it->second->loans;
                ++store->lent_;
                *sampleOut = &it->second->sample;
                *foundOut = 1;
            }
            auto after = store->samples_.upper_bound(requested);
            if (after != store->samples_.end()) snInOut->low = after->first;
        }
        markUnfiltered(filterResultOut);
        return 1;
    }

    static int32_t onDataLoanFinish(const COMMENDWriterSampleListener *l, MIGGeneratorSample *sample, const void *,
                                    VRAKWorker *) noexcept
    {
        SampleStore *store = self(l);
        std::lock_guard<std::mutex> lock(store->mutex_);
        auto it = store->samples_.find(sample->sn.low);
        if (it == store->samples_.end() || &it->second->sample != sample || it->second->loans == 0) return 0;
        --it->second->loans;
        store->releaseAcknowledged();
        return 1;
    }

    static int32_t onFirstUnackedSnChange(const COMMENDWriterSampleListener *l, const VRAKSequenceNumber *virtualSn,
                                          const void *, const MIGRtpsGuid *, int32_t perReader,
                                          const VRAKSequenceNumber *sn, VRAKWorker *) noexcept
    {
        const VRAKSequenceNumber *firstUnacked = sn != nullptr ? sn : virtualSn;
        if (perReader != 0 || firstUnacked == nullptr || firstUnacked->high != 0) return 1;
        SampleStore *store = self(l);
        std::lock_guard<std::mutex> lock(store->mutex_);
        if (firstUnacked->low > store->acknowledged_.load()) store->acknowledged_.store(firstUnacked->low);
        store->releaseAcknowledged();
        return 1;
    }

    /* Caller holds mutex_. */
    void releaseAcknowledged()
    {
        const uint32_t below = acknowledged_.load();
        for (auto it = samples_.begin(); it != samples_.end() && it->first < below;) {
            it = it->second->loans == 0 ? samples_.erase(it) : std::next(it);
        }
    }

    COMMENDWriterSampleListener listener_;
    mutable std::mutex mutex_;
    std::map<uint32_t, std::unique_ptr<Held>> samples_;
    std::atomic<uint32_t> acknowledged_{1};
    std::atomic<uint64_t> lent_{0};
};

/* The production timing of a writer property (heartbeats, suppression). */
inline void setWriterTiming(COMMENDSrWriterServiceWriterProperty *wp)
{
    wp->heartbeatPeriod = timing().heartbeatPeriod;
    wp->fastHeartbeatPeriod = timing().fastHeartbeatPeriod;
    wp->lateJoinerHeartbeatPeriod = timing().lateJoinerHeartbeatPeriod;
    wp->samplesPerPiggybackHeartbeat = timing().samplesPerPiggybackHeartbeat;
    wp->nackSuppressionDuration = timing().nackSuppressionDuration;
    wp->maxHeartbeatRetries = -1;
}

/* Creates reliable writer `oid` (CDR little-endian, fragmentation and GAP
 * on, the production timing, NACK response delays drawn as the presentation
 * layer draws them) with its entry port on `writerLocator`, and asserts the
 * remote reader `readerGuid` behind `readerLocator`. */
inline bool createReliableWriter(COMMENDWriterService *s, VRAKWeakReference *writer, uint32_t oid,
                                 const COMMENDWriterSampleListener *listener, ZEPH_Transport_Plugin *plugin,
                                 const MIGRtpsGuid &readerGuid, const ORXNetioLocator &readerLocator,
                                 const ORXNetioLocator &writerLocator, VRAKExclusiveArea *recordEa, VRAKWorker *worker)
{
    COMMENDTransportEncapsulationInfo transport{};
    COMMENDSrWriterServiceWriterProperty wp;
    beparticipant::setCdrWriterProperty(&wp, &transport, plugin);
    wp.entryPortLocators[0] = writerLocator;
    wp.entryPortLocatorCount = 1;
    setWriterTiming(&wp);
    const uint8_t cookie[COMMEND_WRITER_COOKIE_SIZE] = {7};
    /* The service needs the two listeners; the runs use only the response
     * delay. */
    static const COMMENDWriterActivityListener activity{nullptr, nullptr, onWriterStateRequest, nullptr, nullptr};
    static const COMMENDWriterStatusListener status{};
    if (s->createWriter(s, writer, oid, listener, &activity, &status, cookie, &wp, nullptr, nullptr, nullptr, nullptr,
                        nullptr, recordEa, worker) != 1) {
        return false;
    }
    VRAKFastBufferPool *locatorPool = VRAKFastBufferPool_newWithParams(
        (int32_t)sizeof(ORXNetioLocatorInlineNode), 8, nullptr, nullptr, nullptr, nullptr, nullptr, "locator node", 0);
    if (locatorPool == nullptr) return false;
    VRAKInlineList unicast, none;
    VRAKInlineList_init(&unicast);
    VRAKInlineList_init(&none);
    COMMENDSrWriterServiceRemoteReaderProperty rp;
    memset(&rp, 0, sizeof(rp));
    rp.unicastLocators = &unicast;
    rp.multicastLocators = &none;
    rp.channelLocators = &none;
    rp.filterIndex = COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE;
    rp.durabilityKind = 2;
    bool asserted = ORXNetioLocatorInlineList_addNodeToBackEA(&unicast, locatorPool, &readerLocator) != nullptr;
    if (asserted) {
        VRAKWeakReference readerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t existed = 0;
        asserted = s->assertRemoteReader(s, &readerWR, &existed, writer, nullptr, &readerGuid, nullptr, nullptr,
                                         nullptr, &rp, worker) == 1;
    }
    ORXNetioLocatorInlineList_finalizeEA(&unicast, locatorPool);
    VRAKFastBufferPool_delete(locatorPool);
    return asserted;
}

/* Creates reliable reader `oid` (reassembling fragmented samples, the
 * production timing, HEARTBEAT response delays drawn as the presentation
 * layer draws them) with its entry port on `readerLocator`, and asserts the
 * remote writer `writerGuid` behind `writerLocator`; *readerWR (may be
 * null) receives the reader's weak reference. */
inline bool createReliableReader(COMMENDSrReaderService *service, uint32_t oid,
                                 const COMMENDReaderSampleListener *listener, const MIGRtpsGuid &writerGuid,
                                 const ORXNetioLocator &readerLocator, const ORXNetioLocator &writerLocator,
                                 VRAKExclusiveArea *recordEa, VRAKWorker *worker, VRAKWeakReference *readerWR = nullptr,
                                 const void *remoteWriterInfo = nullptr,
                                 const COMMENDReaderActivityListener *activityListener = nullptr)
{
    COMMENDSrReaderServiceReaderProperty p;
    memset(&p, 0, sizeof(p));
    p.parent.reassembly = 1;
    p.parent.fragmentPool.initialCount = 2;
    p.parent.fragmentPool.maxCount = 8;
    p.parent.fragmentPool.maxFragmentedSamplesPerTable = 4;
    p.parent.fragmentPool.maxFragmentsPerSample = 1024;
    p.parent.fragmentPool.sampleDataSize = beparticipant::REASSEMBLY_SIZE;
    p.parent.fragmentPool.sampleParamsSize = -1;
    p.parent.fragmentPool.name = "reliable reader";
    p.parent.unicastLocatorCount = 1;
    p.parent.unicastLocators[0] = readerLocator;
    ORXNetioLocator_initialize(&p.parent.multicastLocator);
    p.parent.multicastLocator.kind = -1;
    p.nackPeriod = timing().nackPeriod;
    p.ackSuppressionDuration = timing().heartbeatSuppressionDuration;
    p.roundTripTime = timing().roundTripTime;
    p.fragmentRoundTripTime = timing().roundTripTime;
    p.receiveWindowSize = 256;
    p.remoteWriterAllocation = {4, -1, -1};
    p.endianness = -1;
    p.perWriterBatchResources = 1;
    COMMENDReaderService *s = &service->parent;
    static const COMMENDReaderActivityListener standInActivity{nullptr, nullptr, onReaderStateRequest, nullptr,
                                                               nullptr};
    const COMMENDReaderActivityListener *activity = activityListener != nullptr ? activityListener : &standInActivity;
    if (s->createReader(s, readerWR, oid, nullptr, listener, activity, nullptr, &p, recordEa, worker) != 1) {
        return false;
    }
    COMMENDSrReaderServiceRemoteWriterProperty wp;
    memset(&wp, 0, sizeof(wp));
    wp.firstLimit = 256;
    wp.secondLimit = 256;
    wp.locators[0] = writerLocator;
    wp.locatorCount = 1;
    wp.lastAnnouncedSn = {-1, 0xFFFFFFFFu};
    wp.lastReservedSn = {-1, 0xFFFFFFFFu};
    /* remoteWriterInfo (32 octets; null: a stand-in) comes back with every
     * listener call about the writer. */
    static const unsigned char standIn[32] = {1};
    const void *reference = remoteWriterInfo != nullptr ? remoteWriterInfo : standIn;
    return COMMENDSrReaderService_assertRemoteWriter(service, oid, &writerGuid, reference, reference, &wp, worker) == 1;
}

} // namespace srparticipant

#endif /* tests_commend_SrParticipant_h */
