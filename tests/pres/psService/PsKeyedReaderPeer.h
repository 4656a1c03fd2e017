/* A keyed reader in a participant of the two-process runs, with the part
 * of the service core that a reader needs: a collator over a six-byte
 * type keyed by its first byte (the writer rig's type), inside the reader
 * row's area of a reader rig, one remote-writer queue for the writer, and
 * the sample listener that the reader service calls on its receive thread
 * (Intake): each DATA goes into the writer's queue with the reader's row
 * locked, and commit and loss reports drive the ordered road of a reliable
 * reader. Or (useService) the service's own reader listeners over a match
 * row and a remote writer row made as linking makes them. Taking goes
 * through the reader endpoint. */
#ifndef tests_pres_psService_PsKeyedReaderPeer_h
#define tests_pres_psService_PsKeyedReaderPeer_h

#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "clock/Clock.h"
#include "commend/BeParticipant.h"
#include "commend/SrParticipant.h"
#include "commend/facade/ReceiveBitmap.h"
#include "mig/rtps/AppAck.h"
#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorIntake.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"
#include "pres/collator/CollatorTestSupport.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/access/PsReaderQueueStatus.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "pres/psService/PsReaderMatchRig.h"
#include "pres/psService/PsReaderRig.h"

namespace psreaderpeer {

/* The collator's best-effort reliability kind. */
constexpr int32_t COLLATOR_BEST_EFFORT = 1;

/* ---- The reader's type: the six bytes, keyed by the first ---------------------------------- */

struct ReaderSample {
    unsigned char bytes[6];
};

/* The byte after the encapsulation header: the key of a sample and of a
 * serialized key alike. */
inline bool keyByteOf(ORXCdrStream *stream, int32_t withHeader, uint8_t *key)
{
    const char *at = withHeader ? stream->bufferStart + 4 : stream->cursor;
    if (at < stream->bufferStart || at + 1 > stream->bufferStart + stream->length) return false;
    *key = (uint8_t)*at;
    return true;
}

inline int32_t readerDeserialize(PRESTypePluginEndpointData, void **sample, int32_t *drop, ORXCdrStream *stream,
                                 int32_t withHeader, int32_t, void *)
{
    /* A serialized key (of a dispose or unregister) is the key byte alone. */
    auto *s = static_cast<ReaderSample *>(*sample);
    const char *at = withHeader ? stream->bufferStart + 4 : stream->cursor;
    const char *end = stream->bufferStart + stream->length;
    if (at < stream->bufferStart || at + 1 > end) return 0;
    memset(s->bytes, 0, sizeof(s->bytes));
    memcpy(s->bytes, at, end - at < 6 ? (size_t)(end - at) : 6u);
    *drop = 0;
    return 1;
}

inline int32_t readerDeserializeKey(PRESTypePluginEndpointData, void **sample, int32_t *drop, ORXCdrStream *stream,
                                    int32_t withHeader, int32_t, void *)
{
    auto *s = static_cast<ReaderSample *>(*sample);
    memset(s->bytes, 0, sizeof(s->bytes));
    *drop = 0;
    return keyByteOf(stream, withHeader, &s->bytes[0]) ? 1 : 0;
}

/* The same hash as the writer's type: the key in the last place. */
inline int32_t readerKeyHash(PRESTypePluginEndpointData, MIGRtpsKeyHash *hash, const void *sample, uint16_t)
{
    memset(hash->value, 0, sizeof(hash->value));
    hash->value[15] = static_cast<const ReaderSample *>(sample)->bytes[0];
    hash->length = 16;
    return 1;
}

inline int32_t readerSerializedKeyHash(PRESTypePluginEndpointData, ORXCdrStream *stream, MIGRtpsKeyHash *hash,
                                       int32_t withHeader, void *)
{
    uint8_t key = 0;
    if (!keyByteOf(stream, withHeader, &key)) return 0;
    memset(hash->value, 0, sizeof(hash->value));
    hash->value[15] = key;
    hash->length = 16;
    return 1;
}

/* The samples the collator deserializes into, as a production type plug-in
 * lends them: one handed back is kept (up to SPARE_SAMPLES on each thread)
 * and lent again, so that a steady flow makes no allocation per sample. A
 * sample may be handed back on another thread than the one it was lent on;
 * it then joins that thread's spares. */
constexpr size_t SPARE_SAMPLES = 64;

inline std::vector<std::unique_ptr<ReaderSample>> &spareSamples()
{
    thread_local std::vector<std::unique_ptr<ReaderSample>> spares;
    return spares;
}

inline void *readerGetSample(PRESTypePluginEndpointData, void **handle)
{
    std::vector<std::unique_ptr<ReaderSample>> &spares = spareSamples();
    ReaderSample *s;
    if (spares.empty()) {
        s = new ReaderSample{};
    } else {
        s = spares.back().release();
        spares.pop_back();
    }
    *handle = s;
    return s;
}
inline void readerReturnSample(PRESTypePluginEndpointData, void *sample, void *)
{
    std::vector<std::unique_ptr<ReaderSample>> &spares = spareSamples();
    auto *s = static_cast<ReaderSample *>(sample);
    if (spares.size() >= SPARE_SAMPLES) {
        delete s;
        return;
    }
    if (spares.capacity() < SPARE_SAMPLES) spares.reserve(SPARE_SAMPLES);
    spares.emplace_back(s);
}
inline void *readerCreateSample(PRESTypePluginEndpointData) { return new ReaderSample{}; }
inline void readerDeleteSample(PRESTypePluginEndpointData, void *sample) { delete static_cast<ReaderSample *>(sample); }
inline uint32_t readerKeyMax(PRESTypePluginEndpointData, int32_t, uint16_t, uint32_t) { return 5; }
inline uint32_t readerKeySize(PRESTypePluginEndpointData, int32_t, uint16_t, uint32_t, const void *) { return 5; }
inline int32_t readerSerializeKey(PRESTypePluginEndpointData, const void *sample, ORXCdrStream *stream, int32_t,
                                  uint16_t, int32_t, void *)
{
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + 1u) return 0;
    *stream->cursor++ = (char)static_cast<const ReaderSample *>(sample)->bytes[0];
    return 1;
}

inline PRESTypePlugin readerPlugin()
{
    PRESTypePlugin p;
    memset(&p, 0, sizeof(p));
    p.createSample = readerCreateSample;
    p.deleteSample = readerDeleteSample;
    p.getSample = readerGetSample;
    p.returnSample = readerReturnSample;
    p.getKeyKind = collatortest::fakeUserKeyKind;
    p.getSerializedKeyMaxSize = readerKeyMax;
    p.getSerializedSampleSize = readerKeySize;
    p.serializeKey = readerSerializeKey;
    p.deserialize = readerDeserialize;
    p.deserializeKey = readerDeserializeKey;
    p.instanceToKeyHash = readerKeyHash;
    p.serializedSampleToKeyHash = readerSerializedKeyHash;
    return p;
}

/* A type's application samples become the six bytes as they came (the
 * plug-in's own serialization and keys stay). */
inline void takeAsSixBytes(PRESTypePlugin &p)
{
    const PRESTypePlugin samples6 = readerPlugin();
    p.createSample = samples6.createSample;
    p.deleteSample = samples6.deleteSample;
    p.getSample = samples6.getSample;
    p.returnSample = samples6.returnSample;
    p.deserialize = samples6.deserialize;
}

/* A keyed reader for the run: keep last 1 or keep all, no instance purged,
 * no limit the run reaches. */
inline PRESCstReaderCollatorProperty readerProperty(bool reliable, bool keepAll, int32_t instances)
{
    PRESCstReaderCollatorProperty p = collatortest::defaultProperty();
    p.base.reliabilityKind = reliable ? PRES_CST_READER_COLLATOR_RELIABLE : COLLATOR_BEST_EFFORT;
    p.base.maxSerializedSampleSize = 4096;
    p.remoteWriterCount = {2, -1, 1};
    PRESCstReaderCollatorChildProperty &c = p.childProperty;
    c.sampleCount = {64, -1, 64};
    c.maxSamplesPerRemoteWriter = -1;
    c.maxSamplesPerInstance = -1;
    c.instanceCount = {instances, -1, instances};
    c.totalInstanceCount = {instances, -1, instances};
    c.remoteVirtualWritersPerInstanceCount = {1, -1, 1};
    c.infoCount = {64, -1, 64};
    c.outstandingReadCount = {1, -1, 1};
    c.maxSamplesPerRead = 1024;
    c.autopurgeNoWriterInstancesDelay = collatortest::infinite();
    c.historyKind = keepAll ? PRES_CST_READER_COLLATOR_KEEP_ALL : PRES_CST_READER_COLLATOR_KEEP_LAST;
    c.historyDepth = 1;
    return p;
}

/* ---- The reader side of the service core ---------------------------------------------------- */

/* The sample listener the reader service calls on its receive thread: the
 * DATA goes into the writer's queue of the collator with the reader's row
 * locked; commit and lost reports drive the ordered road of a reliable
 * reader. Lost samples are counted as the reader's sample-lost status
 * would count them. */
struct Intake {
    COMMENDReaderSampleListener listener;
    PRESPsReader *reader = nullptr;
    PRESCstReaderCollatorRemoteWriterQueue *queue = nullptr;
    ORXClock *clock = nullptr;
    bool reliable = false;
    std::atomic<int64_t> lost{0};
    std::atomic<int64_t> refused{0};
    std::atomic<int64_t> confirmations{0}; /* APP_ACK_CONF the collator took */

    Intake() : listener{onNewData, onLostData, onCommitData, nullptr, nullptr, onAppAckConf, nullptr, this} {}

    /* Waits until the intake saw news (a sample, a commit or a loss) past
     * `seen`, at most `limit`; returns the count of news so far. A taker
     * waits here instead of polling. */
    uint64_t waitForNews(uint64_t seen, std::chrono::steady_clock::duration limit)
    {
        std::unique_lock<std::mutex> lock(newsMutex_);
        newsChanged_.wait_for(lock, limit, [&] { return news_ > seen; });
        return news_;
    }
    /* Wakes a waiting taker. */
    void announce()
    {
        {
            std::lock_guard<std::mutex> lock(newsMutex_);
            ++news_;
        }
        newsChanged_.notify_all();
    }

    PRESCstReaderCollatorCommitTimes times(const ORXNtpTime *reception) const
    {
        PRESCstReaderCollatorCommitTimes t;
        t.receptionTimestamp = reception != nullptr ? *reception : ORXNtpTime{0, 0};
        t.now = ORXNtpTime{0, 0};
        (void)clock->getTime(clock, &t.now);
        return t;
    }
    static VRAKSequenceNumber firstMissing(const void *bitmap)
    {
        const auto *b = static_cast<const COMMENDBitmap *>(bitmap);
        VRAKSequenceNumber sn = b->base;
        (void)COMMENDBitmap_getFirstUnsetSn(b, &sn, nullptr);
        return sn;
    }

    static int32_t onNewData(const COMMENDReaderSampleListener *l, const void *bitmap, void *, void *,
                             const MIGGeneratorSample *sample, int32_t, const ORXNtpTime *reception, const void *,
                             VRAKWorker *worker) noexcept
    {
        auto *self = static_cast<Intake *>(l->userData);
        VRAKCursor *cursor = nullptr;
        PRESPsServiceReaderRW *rw = PRESPsReader_lockReader(self->reader, &cursor, worker);
        int32_t accepted = 0;
        if (rw != nullptr) {
            PRESPsReaderQueueReceivedSample rs;
            memset(&rs, 0, sizeof(rs));
            rs.sample = sample;
            rs.data = sample->dataBuffer;
            rs.firstSampleSn = sample->sn;
            rs.coherentSetSn = {-1, 0xFFFFFFFFu};
            rs.groupCoherentSetSn = {-1, 0xFFFFFFFFu};
            const PRESCstReaderCollatorCommitTimes t = self->times(reception);
            const VRAKSequenceNumber commit = self->reliable ? firstMissing(bitmap) : VRAKSequenceNumber{0, 0};
            PRESCstReaderCollatorNewDataParams p;
            memset(&p, 0, sizeof(p));
            p.remoteWriterQueue = self->queue;
            p.commitSn = self->reliable ? &commit : nullptr;
            p.receivedSample = &rs;
            p.protocolHeldSampleCount = -1;
            p.receptionTimestamp = t.receptionTimestamp;
            p.currentTime = t.now;
            PRESCstReaderCollatorIntakeResult r;
            memset(&r, 0, sizeof(r));
            uint32_t changes[PRES_CST_READER_COLLATOR_QUERY_FILTER_CHANGE_WORDS] = {};
            accepted = PRESCstReaderCollator_newData(rw->collator, &r, &p, changes, worker);
            self->lost.fetch_add(r.lostCount);
            if (!accepted) self->refused.fetch_add(1);
        }
        (void)PRESPsReader_unlockReader(cursor);
        if (accepted) self->announce();
        return accepted;
    }

    /* Committal and loss of the ordered road; a best-effort reader only
     * counts its losses. */
    template <typename F>
    void withCollator(VRAKWorker *worker, F f)
    {
        VRAKCursor *cursor = nullptr;
        PRESPsServiceReaderRW *rw = PRESPsReader_lockReader(reader, &cursor, worker);
        if (rw != nullptr) f(rw->collator);
        (void)PRESPsReader_unlockReader(cursor);
    }
    static int32_t onCommitData(const COMMENDReaderSampleListener *l, const void *bitmap, int32_t,
                                const ORXNtpTime *reception, const void *, VRAKWorker *worker) noexcept
    {
        auto *self = static_cast<Intake *>(l->userData);
        self->withCollator(worker, [&](PRESCstReaderCollator *c) {
            const PRESCstReaderCollatorCommitTimes t = self->times(reception);
            const VRAKSequenceNumber sn = firstMissing(bitmap);
            PRESCstReaderCollatorCommittalOutcome o;
            memset(&o, 0, sizeof(o));
            (void)PRESCstReaderCollator_commitData(c, &o, self->queue, &sn, -1, &t, nullptr, worker);
        });
        self->announce();
        return 1;
    }
    static int32_t onLostData(const COMMENDReaderSampleListener *l, const void *position, int32_t,
                              const ORXNtpTime *reception, int32_t count, const void *, VRAKWorker *worker) noexcept
    {
        auto *self = static_cast<Intake *>(l->userData);
        self->lost.fetch_add(count);
        if (self->reliable) {
            self->withCollator(worker, [&](PRESCstReaderCollator *c) {
                const PRESCstReaderCollatorCommitTimes t = self->times(reception);
                const VRAKSequenceNumber sn = firstMissing(position);
                PRESCstReaderCollatorCommittalOutcome o;
                memset(&o, 0, sizeof(o));
                (void)PRESCstReaderCollator_lostData(c, &o, self->queue, &sn, -1, &t, nullptr, worker);
            });
        }
        self->announce();
        return 1;
    }

    /* The writer confirms an APP_ACK: its entries (virtual writer and epoch)
     * go to the collator as the writer's confirmation. */
    static int32_t onAppAckConf(const COMMENDReaderSampleListener *l, const void *, const MIGRtpsAppAck *confirmation,
                                const ORXNtpTime *now, VRAKWorker *worker) noexcept
    {
        auto *self = static_cast<Intake *>(l->userData);
        MIGRtpsAppAck walk = *confirmation;
        std::vector<PRESReaderQueueAppAckConfirmation> entries;
        for (MIGRtpsAppAckPerVirtualWriter *e = MIGRtpsAppAck_getFirstVirtualWriter(&walk); e != nullptr;
             e = MIGRtpsAppAck_getNextVirtualWriter(&walk)) {
            entries.push_back(PRESReaderQueueAppAckConfirmation{e->virtualGuid, (int32_t)e->virtualWriterValue});
        }
        const PRESReaderQueueAppAckConfirmationSeq seq = {(int32_t)entries.size(), entries.data()};
        int32_t confirmed = 0;
        self->withCollator(worker, [&](PRESCstReaderCollator *c) {
            confirmed = PRESCstReaderCollator_confirmAcknowledgement(c, &self->queue->writerGuid, &seq, now);
        });
        if (confirmed) self->confirmations.fetch_add(1);
        self->announce();
        return 1;
    }

private:
    std::mutex newsMutex_;
    std::condition_variable newsChanged_;
    uint64_t news_ = 0;
};

/* An APP_ACK as the reliable reader sends it, built from a writer queue's
 * acknowledgement state: one entry per virtual writer of the queue's
 * message, carrying its epoch, with the intervals acknowledged so far. */
struct AppAckMessage {
    AppAckMessage()
    {
        VRAKInlineList_init(&writers);
        memset(&appAck, 0, sizeof(appAck));
        MIGRtpsAppAck_setFromList(&appAck, &writers);
    }
    AppAckMessage(const AppAckMessage &) = delete;
    AppAckMessage &operator=(const AppAckMessage &) = delete;

    void add(const PRESReaderQueueAppAckRecord &record)
    {
        VRAKInlineList &list = intervalLists.emplace_back();
        VRAKInlineList_init(&list);
        for (VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(record.acknowledgedList);
             i != nullptr; i = VRAKSequenceNumberIntervalList_getNextInterval(record.acknowledgedList)) {
            MIGRtpsAppAckInterval &copy = intervals.emplace_back();
            memset(&copy, 0, sizeof(copy));
            copy.interval.firstSn = i->firstSn;
            copy.interval.lastSn = i->lastSn;
            VRAKInlineList_addNodeToBackEA(&list, &copy.interval.node);
        }
        MIGRtpsAppAckPerVirtualWriter &entry = entries.emplace_back();
        memset(&entry, 0, sizeof(entry));
        MIGRtpsAppAckPerVirtualWriter_initialize(&entry, &record.virtualGuid, &list, nullptr, (uint32_t)record.epoch);
        (void)MIGRtpsAppAck_assertVirtualWriter(&appAck, &entry);
    }

    std::list<MIGRtpsAppAckInterval> intervals;
    std::list<VRAKInlineList> intervalLists;
    std::list<MIGRtpsAppAckPerVirtualWriter> entries;
    VRAKInlineList writers;
    MIGRtpsAppAck appAck;
};

/* One taken sample. */
struct Taken {
    uint8_t key;
    uint32_t k; /* 0 for a sample without data */
    int32_t sampleState, viewState, instanceState;
    bool valid;
    bool stored; /* a sample of the queue, not the pseudo-sample of a not-alive instance */
};

/* The reader peer's keyed reader: a collator inside the reader row's area
 * of a reader rig, on the runtime's worker factory. */
class KeyedReader {
public:
    /* A reader of kind reliable / keep-all over `instances` instances, with
     * a queue for the writer writerGuid; false at the first step that fails. */
    bool start(beparticipant::Runtime &rt, uint32_t readerOid, const MIGRtpsGuid &writerGuid, bool reliable,
               bool keepAll, int32_t instances, bool appAck = false)
    {
        rt_ = &rt;
        plugin_ = readerPlugin();
        area_ = VRAKWorkerFactory_createExclusiveAreaEx(rt.factory, 30, "reader");
        clock_ = ORXMonotonicClock_new();
        if (area_ == nullptr || clock_ == nullptr) return false;
        PRESCstReaderCollatorProperty property = readerProperty(reliable, keepAll, instances);
        const int32_t ackKind = appAck ? PRES_ACK_KIND_APPLICATION_EXPLICIT : property.base.acknowledgmentKind;
        property.base.acknowledgmentKind = ackKind;
        PRESCstReaderCollatorResources r;
        memset(&r, 0, sizeof(r));
        r.typePlugin = &plugin_;
        r.typePluginEndpointData = &endpointData_;
        r.clock = clock_;
        r.readerArea = area_;
        if (!inArea([&] { collator_ = PRESCstReaderCollator_new(&property, &r, rt.worker); }) || collator_ == nullptr)
            return false;
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.collator = collator_;
        rw.typePlugin = &plugin_;
        rw.typePluginEndpointData = &endpointData_;
        rw.maxSamplesPerRead = 1024;
        rw.acknowledgmentKind = ackKind;
        if (!rig_.start(rt.factory, rt.worker, area_, readerOid, rw)) return false;
        PRESPsReaderRemoteWriterInfo info;
        memset(&info, 0, sizeof(info));
        ORXNtpTime_setInfinite(&info.lifespan);
        writer_ = writerGuid;
        if (PRESPsReader_addRemoteWriterQueue(&rig_.reader, &writer_, &info, rt.worker) != 1) return false;
        intake.reader = &rig_.reader;
        intake.clock = clock_;
        intake.reliable = reliable;
        inArea([&] {
            intake.queue =
                PRESCstReaderCollator_findRemoteWriterQueue(collator_, &writer_, PRES_CST_READER_COLLATOR_FIND_ACTIVE);
        });
        return intake.queue != nullptr;
    }

    /* Takes everything there is, appending to out; false when a take failed. */
    bool takeAll(std::vector<Taken> *out)
    {
        for (;;) {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            void **data = nullptr;
            void **infos = nullptr;
            int32_t dataCount = 0, infoCount = 0;
            if (!PRESPsReader_readOrTakeI(&rig_.reader, &reason, &data, &dataCount, &infos, &infoCount, 1, -1, -1, -1,
                                          -1, PRES_PS_READER_SOURCE_ALL, -1, nullptr, rt_->worker)) {
                return false;
            }
            if (infoCount == 0) return true;
            for (int32_t i = 0; i < infoCount; ++i) {
                const PRESLoanedSampleInfo *loaned = static_cast<PRESLoanedSampleInfo *>(infos[i]);
                const PRESSampleInfo &info = loaned->info;
                Taken t{};
                t.stored = loaned->loanedSample != nullptr;
                t.key = info.instanceHandle.keyHash[15];
                t.valid = info.validData != 0;
                if (t.valid) {
                    const auto *s = static_cast<const ReaderSample *>(data[i]);
                    t.k = ((uint32_t)s->bytes[1] << 24) | ((uint32_t)s->bytes[2] << 16) | ((uint32_t)s->bytes[3] << 8) |
                          s->bytes[4];
                    if (s->bytes[0] != t.key || s->bytes[5] != 0x5A) t.k = UINT32_MAX;
                }
                t.sampleState = info.sampleState;
                t.viewState = info.viewState;
                t.instanceState = info.instanceState;
                out->push_back(t);
            }
            PRESPsReader_finish(&rig_.reader, data, infos, infoCount, 0, rt_->worker);
        }
    }

    /* The reader queue status of the own queue: entries, held, counted. */
    bool queueStatus(int32_t status[4])
    {
        const MIGRtpsGuid own = {0, 0, 0, 0};
        return PRESPsReader_getReaderQueueStatus(&rig_.reader, &own, status, rt_->worker) == 1;
    }

    /* The reader endpoint. */
    PRESPsReader *endpoint() { return &rig_.reader; }

    /* The service's reader listeners instead of Intake: the match of the
     * writer feeds the writer's queue, and the reader's data-available
     * listener counts its calls and wakes the takers waiting on Intake's
     * news. Call after start(). */
    bool useService(bool reliable)
    {
        if (!matches_.start(rig_)) return false;
        rig_.service.internalClock = clock_;
        rig_.service.timestampClock = clock_;
        writerRef_ = matches_.addRemoteWriter(writer_);
        psreadertest::MatchRow m;
        m.writerGuid = writer_;
        m.queue = intake.queue;
        m.keyed = true;
        m.reliable = reliable;
        if (writerRef_.manager == nullptr || !matches_.addMatch(m, writerRef_, cookie_)) return false;
        counter_.wake = &intake;
        counter_.listener.onDataAvailable = [](PRESPsReaderListener *l, PRESPsReader *, VRAKWorker *) {
            auto *counter = reinterpret_cast<DataCounter *>(l);
            counter->calls.fetch_add(1);
            counter->wake->announce();
        };
        return rig_.withRW([&](PRESPsServiceReaderRW *rw) {
            rw->readerListener = &counter_.listener;
            rw->readerListenerMask = PRES_PS_STATUS_DATA_AVAILABLE;
            /* The heartbeat response delays enabling gives a reader. */
            rw->minResponseDelay = srparticipant::timing().minHeartbeatResponseDelay;
            rw->maxResponseDelay = srparticipant::timing().maxHeartbeatResponseDelay;
        });
    }
    COMMENDReaderSampleListener *serviceSampleListener() { return &rig_.service.core.protocolListeners.readerSample; }
    const COMMENDReaderActivityListener *serviceActivityListener()
    {
        return &rig_.service.core.protocolListeners.readerActivity;
    }
    /* The cookie the protocol reader is given for the writer. */
    const void *cookie() const { return cookie_; }
    /* Data-available calls of the service path. */
    int64_t dataAvailableCalls() const { return counter_.calls.load(); }
    /* Samples lost: the reader's sample-lost total on the service path,
     * Intake's count otherwise. */
    int64_t lostCount()
    {
        if (writerRef_.manager == nullptr) return intake.lost.load();
        int64_t lost = -1;
        rig_.withRW([&](PRESPsServiceReaderRW *rw) { lost = rw->sampleLostStatus.total_count; });
        return lost;
    }
    /* The match's state on the service path. */
    int32_t matchState()
    {
        int32_t state = -1;
        matches_.withMatch(cookie_, [&](PRESPsServiceMatchingRW *m) { state = m->_state; });
        return state;
    }

    /* The writer queue's acknowledgement state as an APP_ACK (the queue's
     * virtual writers then wait for the writer's confirmation); false when
     * the reader's row cannot be locked. A message the writer confirmed
     * whole starts a new acknowledgement epoch of the writer's own virtual
     * writer first, as the service core does before it sends a due
     * message, so the writer's record joins the message again. */
    bool appAckMessage(AppAckMessage *out)
    {
        VRAKCursor *cursor = nullptr;
        PRESPsServiceReaderRW *rw = PRESPsReader_lockReader(&rig_.reader, &cursor, rt_->worker);
        if (rw != nullptr) {
            if (VRAKInlineList_getSize(&intake.queue->appAckState.message.records) == 0) {
                PRESReaderQueueVirtualWriter *own = PRESReaderQueueVirtualWriterList_findVirtualWriter(
                    PRESCstReaderCollator_getVirtualWriterList(rw->collator), &writer_);
                if (own != nullptr) PRESReaderQueueVirtualWriter_restartAcknowledgmentEpoch(own);
            }
            PRESReaderRemoteWriterQueueAppAckState state;
            (void)PRESCstReaderCollatorRemoteWriterQueue_getAcknowledgementState(intake.queue, &state);
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&state.message.records); n != nullptr;
                 n = VRAKInlineListNode_getNext(n)) {
                out->add(*reinterpret_cast<const PRESReaderQueueAppAckRecord *>(n));
            }
        }
        (void)PRESPsReader_unlockReader(cursor);
        return rw != nullptr;
    }

    void finish()
    {
        if (rt_ == nullptr) return;
        if (intake.queue != nullptr) (void)PRESPsReader_deleteRemoteWriterQueue(&rig_.reader, &writer_, rt_->worker);
        intake.queue = nullptr;
        matches_.finish();
        rig_.finish();
        if (collator_ != nullptr) inArea([&] { PRESCstReaderCollator_delete(collator_, rt_->worker); });
        collator_ = nullptr;
        if (clock_ != nullptr) ORXMonotonicClock_delete(clock_);
        clock_ = nullptr;
        if (area_ != nullptr) VRAKWorkerFactory_destroyExclusiveArea(rt_->factory, area_);
        area_ = nullptr;
        rt_ = nullptr;
    }
    ~KeyedReader() { finish(); }

    Intake intake;

private:
    template <typename F>
    bool inArea(F f)
    {
        int32_t failReason = 0;
        if (!VRAKWorker_enterExclusiveArea(rt_->worker, &failReason, area_)) return false;
        f();
        VRAKWorker_leaveExclusiveArea(rt_->worker, &failReason, area_);
        return true;
    }

    beparticipant::Runtime *rt_ = nullptr;
    MIGRtpsGuid writer_{};
    PRESTypePlugin plugin_{};
    int endpointData_ = 0;
    VRAKExclusiveArea *area_ = nullptr;
    ORXClock *clock_ = nullptr;
    PRESCstReaderCollator *collator_ = nullptr;
    psreadertest::ReaderRig rig_;
    /* The service path. */
    struct DataCounter {
        PRESPsReaderListener listener{}; /* first member */
        std::atomic<int64_t> calls{0};
        Intake *wake = nullptr; /* whose takers the listener wakes */
    };
    psreadertest::ReaderMatchRig matches_;
    VRAKWeakReference writerRef_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    psreadertest::MatchCookie cookie_ = {};
    DataCounter counter_;
};
} // namespace psreaderpeer

#endif /* tests_pres_psService_PsKeyedReaderPeer_h */
