/* What the write-path tests of the reliable writer share: a service with a
 * small destination array, remote-reader and writer-locator records
 * inserted directly (as the remote-reader side leaves them), linked both
 * ways, and samples to write. */
#ifndef tests_commend_srw_SrWriterServiceWriteTestSupport_h
#define tests_commend_srw_SrWriterServiceWriteTestSupport_h

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "SrWriterServiceReaderRecordSupport.h"
#include "SrWriterServiceTestSupport.h"
#include "commend/srw/SrWriterService_impl.h"
#include "mig/rtps/Rtps.h"
#include "support/ReliabilityHarness.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace srwtest {

// The write tests also spell this id out as wire octets (00 00 01 C2, in kPerReaderIds), so a
// change here has to be made there too.
constexpr uint32_t WRITE_OID = 0x000001C2u;
constexpr uint32_t SUBMESSAGE_DATA = 0x15;
constexpr uint32_t SUBMESSAGE_GAP = 0x08;
constexpr uint32_t SUBMESSAGE_HEARTBEAT = 0x07;

/* Reader n's GUID; its entity id is unique unless given. */
inline MIGRtpsGuid readerGuidOf(uint32_t n, uint32_t entity = 0)
{
    // An entity of 0 means "derive one", so a reader with entity id 0 cannot be asked for. The id
    // is built from n + 1: reader 1 gets ((1 + 1) << 8) | 0x07 = 0x00000207. The first word
    // differs per n as well, so two readers with the same explicit entity id still have different
    // GUIDs.
    return MIGRtpsGuid{0xAA000000u + n, 0xBB, 0xCC, entity != 0 ? entity : ((n + 1) << 8) | 0x07u};
}

inline VRAKSequenceNumber snOf(uint32_t low) { return VRAKSequenceNumber{0, low}; }

/* A destination reference as the network sender would give (the recording
 * port never resolves it). */
inline VRAKWeakReference destinationOf(uint32_t n)
{
    // The manager pointer is made up and must not be followed; only comparing the reference makes
    // sense. n tells destinations apart, and since the reference is part of the locator key, two
    // locator records of one writer need different n unless one is multicast and the other is not.
    return VRAKWeakReference{reinterpret_cast<VRAKWeakReferenceManager *>(0xD00D), n, 1};
}

// A derived fixture calls SetUpWith from its SetUp. A test then adds locators first and the
// readers naming them second, because addReader writes into the locator records. After write() it
// looks at the recorded messages and at record copies from locator(), reader() and writerRW(),
// which have to be fetched again after each further write.
class SrWriterServiceWriteFixture : public SrWriterServiceFixture {
protected:
    /* destinationsPerMessage: the service's destination array length;
     * oid: the writer's object id. */
    void SetUpWith(uint32_t destinationsPerMessage, int32_t encapsulations = 1,
                   void (*tweak)(COMMENDSrWriterServiceWriterProperty *) = nullptr, uint32_t oid = WRITE_OID)
    {
        // Set before anything else because every later helper (create below, the record keys,
        // writerRW) works with oid_ and not with the constant.
        oid_ = oid;
        SrWriterServiceFixture::SetUp();
        // The array length is a property given when a service is made, so the service of the base
        // set-up is stopped and one with the wanted length takes its place, on the same database,
        // facade, area and worker.
        stopService();
        COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
        property.destinationArrayLength = destinationsPerMessage;
        service_ = COMMENDSrWriterService_new(database_, &facade_.facade, &property, serviceEa_, worker_);
        ASSERT_NE(service_, nullptr);
        // Static, so that the pointer stored in the property stays valid after this function
        // returns. Both entries are there whatever the count says: id 1 at index 0 and id 2 at
        // index 1, the pairs addLocator expects in its last two arguments.
        static const ORXEncapsulationInfo two[2] = {{1, 0, 0, 0}, {2, 0, 0, 0}};
        COMMENDSrWriterServiceWriterProperty p = defaults();
        p.encapsulationInfoCount = encapsulations;
        p.encapsulationInfos = two;
        // Runs after the defaults and the encapsulations are filled in, so a test can override any
        // of them before the writer is created.
        if (tweak != nullptr) tweak(&p);
        ASSERT_EQ(1, create(oid_, &p, &writer_)) << cfgtest::allLogged();
        /* No events of creation in the way. */
        events_.posts.clear();
    }

    // Takes a snapshot: the bytes are copied inside the callback, while the record is open, and
    // later changes to the record do not show. Lists inside the copy still refer to nodes of the
    // live record, so they serve for asking the size and not for linking or unlinking. If the
    // callback does not run, the result is all zeros.
    template <typename RW>
    RW copyOf(VRAKCursorPerWorker *kind, const VRAKWeakReference &wr)
    {
        RW out;
        memset(&out, 0, sizeof out);
        reliabilitytest::modifyRecord<RW>(kind, wr, worker_,
                                          [&](RW *rw, VRAKCursor *) { memcpy(&out, rw, sizeof out); });
        return out;
    }
    COMMENDWriterServiceLocatorRW locator(const VRAKWeakReference &wr)
    {
        return copyOf<COMMENDWriterServiceLocatorRW>(service_->locatorCursor[2], wr);
    }
    COMMENDSrWriterServiceRemoteReaderRW reader(const VRAKWeakReference &wr)
    {
        return copyOf<COMMENDSrWriterServiceRemoteReaderRW>(service_->remoteReaderCursor[3], wr);
    }
    // Finds the writer by object id and not through writer_, so after a writer is destroyed and
    // made again under the same id this reads the new one. The writer has to exist.
    COMMENDSrWriterServiceWriterRW writerRW()
    {
        COMMENDSrWriterServiceWriterRW rw;
        EXPECT_TRUE(writerRecord(oid_, nullptr, &rw));
        return rw;
    }

    /* A writer-locator record of the writer with no reader yet. */
    VRAKWeakReference addLocator(const VRAKWeakReference &destination, bool multicast = false,
                                 uint16_t encapsulation = 1, int32_t encapsulationIndex = 0)
    {
        COMMENDWriterServiceLocatorKey key;
        // Zeroing first gives padding and unset fields the same bytes in every key, so equal keys
        // are equal octet for octet too.
        memset(&key, 0, sizeof key);
        key.writerOid = oid_;
        key.locatorWR = destination;
        key.isMulticast = multicast ? 1 : 0;
        COMMENDWriterServiceLocatorRW rw;
        memset(&rw, 0, sizeof rw);
        // The reader slots are set to the empty reference explicitly instead of relying on the
        // zeroed memory to mean that.
        for (auto &r : rw.remoteReaderWR) COMMENDSrWriterService_clearWeakReference(&r);
        VRAKInlineList_init(&rw.remoteReaderList);
        // Marks the destination as in use. A test that sets this back to 0 takes the destination
        // out of the write's reach.
        rw.usagecount = 1;
        // High word -1 lies below every number snOf can give, so it cannot be mistaken for the
        // number of a sample.
        rw.lazyGapStartSn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
        // Room for every unfragmented sample the tests write, the largest being 3000 octets. Tests
        // about fragmentation or about a message that does not fit lower it in the record
        // afterwards.
        rw.destinationMessageSizeMax = 65000;
        rw.designatedEncapsulation = encapsulation;
        rw.designatedEncapsulationIndex = encapsulationIndex;
        rw.commonServiceKind = -1;
        /* Its destination's statistics record. */
        COMMENDSrWriterServiceStatsLocatorKey statsKey = {oid_, destination};
        COMMENDSrWriterServiceStatsLocatorRW stats;
        memset(&stats, 0, sizeof stats);
        stats.refCount = 1;
        // The statistics record goes in before the locator record, because the locator record
        // holds a plain pointer into it.
        const VRAKWeakReference statsWR = insertRecord(service_->statsLocatorCursor[2], statsKey, stats, nullptr);
        // The address has to be that of the area in the table, not of the local variable stats, so
        // it is taken while the inserted record is open. The statistics record must then outlive
        // the locator record's use of it.
        reliabilitytest::modifyRecord<COMMENDSrWriterServiceStatsLocatorRW>(
            service_->statsLocatorCursor[2], statsWR, worker_,
            [&](COMMENDSrWriterServiceStatsLocatorRW *area, VRAKCursor *) { rw.statsLocator = &area->statistics; });
        const VRAKWeakReference wr = insertRecord(service_->locatorCursor[2], key, rw, nullptr);
        adoptLocatorRecord(service_, wr, worker_);
        // Remembered because the locator record itself only has the pointer, while addReader and
        // destinationStatistics need the reference of the statistics record.
        statsOf_.push_back({wr, statsWR});
        return wr;
    }
    // Gives the empty reference for a locator that addLocator did not make. That also covers a
    // reader without multicast: its empty locator reference yields an empty statistics reference.
    VRAKWeakReference statsRecordOf(const VRAKWeakReference &locatorWR)
    {
        for (const auto &p : statsOf_) {
            if (VRAKWeakReference_compare(&p.first, &locatorWR) == 0) return p.second;
        }
        return COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    }
    COMMENDWriterServiceMatchedDestinationStatistics destinationStatistics(const VRAKWeakReference &locatorWR)
    {
        return copyOf<COMMENDSrWriterServiceStatsLocatorRW>(service_->statsLocatorCursor[2], statsRecordOf(locatorWR))
            .statistics;
    }

    // Tests fill this with positional braces, such as {guid, {locator}} or {guid, {}, multicast},
    // so the order of the first three fields must stay as it is.
    struct ReaderSpec {
        MIGRtpsGuid guid;
        std::vector<VRAKWeakReference> unicast; /* locator records */
        VRAKWeakReference multicast = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        int32_t filterIndex = COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE;
        VRAKSequenceNumber lowestUnackedSn = {0, 1};
        int32_t noPositiveAcks = 0;
        // Repeated over the whole versionInfo of the reader, which makes its signature easy to
        // spot in a filter parameter: 0x22 becomes sixteen octets of 22.
        uint8_t signature = 0;
    };

    /* A matched, active reader linked into its locator records. */
    VRAKWeakReference addReader(const ReaderSpec &spec)
    {
        COMMENDSrWriterServiceRemoteReaderKey key = {oid_, spec.guid};
        COMMENDSrWriterServiceRemoteReaderRO ro;
        memset(&ro, 0, sizeof ro);
        ro.noPositiveAcks = spec.noPositiveAcks;
        ro.virtualGuid = spec.guid;
        COMMENDSrWriterServiceRemoteReaderRW rw;
        memset(&rw, 0, sizeof rw);
        rw.lowestUnackedSn = spec.lowestUnackedSn;
        // Asserted and active, with the late joiner marked as caught up below, so that the write
        // treats the reader as a normal receiver of new samples from its first one on.
        rw.readerStateFlags = COMMEND_SRW_READER_STATE_ASSERTED | COMMEND_SRW_READER_STATE_ACTIVE;
        rw.lateJoinerCaughtUp = 1;
        rw.lateJoinerTargetSn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
        rw.filterIndex = spec.filterIndex;
        rw.writerListFlag = 1;
        memset(rw.versionInfo, spec.signature, sizeof rw.versionInfo);
        for (auto &r : rw.unicastLocatorWR) COMMENDSrWriterService_clearWeakReference(&r);
        for (auto &r : rw.unicastDestinationWR) COMMENDSrWriterService_clearWeakReference(&r);
        for (auto &r : rw.unicastStatsLocatorWR) COMMENDSrWriterService_clearWeakReference(&r);
        // The record has fixed arrays and the loop below fills them by index, so a spec must not
        // list more unicast locators than they hold.
        rw.unicastLocatorCount = (uint32_t)spec.unicast.size();
        for (size_t i = 0; i < spec.unicast.size(); ++i) {
            rw.unicastLocatorWR[i] = spec.unicast[i];
            // Numbers from 900 up keep the reader's own destinations apart from those of the
            // locator records, which the tests number from 10 and 50.
            rw.unicastDestinationWR[i] = destinationOf(900 + (uint32_t)i);
            rw.unicastStatsLocatorWR[i] = statsRecordOf(spec.unicast[i]);
        }
        rw.multicastLocatorWR = spec.multicast;
        rw.multicastStatsLocatorWR = statsRecordOf(spec.multicast);
        const VRAKWeakReference wr = insertRecord(service_->remoteReaderCursor[3], key, rw, &ro);
        adoptReaderRecord(service_, wr, worker_);
        // The reverse direction of the link: the reader record already names its locators, and
        // this makes each locator name the reader. It needs wr, so it can only run after the
        // insertion.
        auto link = [&](const VRAKWeakReference &record, bool multicast) {
            reliabilitytest::modifyRecord<COMMENDWriterServiceLocatorRW>(
                service_->locatorCursor[2], record, worker_, [&](COMMENDWriterServiceLocatorRW *l, VRAKCursor *) {
                    // The array is a bounded shortcut. Readers beyond its length are not entered
                    // in it, but a unicast reader still gets its node in the list below, which has
                    // no such limit.
                    if (l->remoteReaderCount < COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX) {
                        l->remoteReaderWR[l->remoteReaderCount++] = wr;
                    }
                    // The sign tells the kind of use: each unicast reader adds one and each
                    // multicast reader takes one off, so two multicast readers leave -2 on a fresh
                    // record.
                    l->refcount += multicast ? -1 : 1;
                    if (spec.filterIndex != COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE) ++l->filteredReaderCount;
                    if (!multicast) {
                        // The node comes from the service's own pool because the service itself
                        // may unlink it later, as it does for a reader whose record is gone.
                        auto *node = (VRAKInlineListWRNode *)VRAKFastBufferPool_getBuffer(service_->weakReferencePool);
                        ASSERT_NE(node, nullptr);
                        memset(node, 0, sizeof *node);
                        node->weakReference = wr;
                        VRAKInlineList_addNodeToBackEA(&l->remoteReaderList, &node->node);
                    }
                });
        };
        for (const VRAKWeakReference &record : spec.unicast) link(record, false);
        if (COMMENDSrWriterService_isValidWeakReference(&spec.multicast)) link(spec.multicast, true);
        changeWriter(oid_, [](COMMENDSrWriterServiceWriterRW *w) { ++w->activeRemoteReaderCount; });
        return wr;
    }

    /* A reader record gone from the table, taken off the writer's list of
     * its reader records first as removal does; its locator records keep
     * naming it. */
    void removeReaderRecord(const VRAKWeakReference &wr)
    {
        COMMENDSrWriterServiceRemoteReaderRW *record = nullptr;
        reliabilitytest::modifyRecord<COMMENDSrWriterServiceRemoteReaderRW>(
            service_->remoteReaderCursor[3], wr, worker_,
            [&record](COMMENDSrWriterServiceRemoteReaderRW *r, VRAKCursor *) { record = r; });
        ASSERT_NE(record, nullptr);
        // The list node lies inside the reader record. It has to be unlinked while the record
        // still exists, or the writer's list would run through memory of a removed record.
        changeWriter(oid_, [record](COMMENDSrWriterServiceWriterRW *w) {
            VRAKInlineList_removeNodeEA(&w->readerRecordList, &record->readerRecordNode);
        });
        VRAKCursor *c = nullptr;
        ASSERT_EQ(1,
                  VRAKCursorPerWorker_assertAndStartCursorFnc(service_->remoteReaderCursor[3], &c, nullptr, worker_));
        EXPECT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &wr));
        EXPECT_EQ(1, VRAKCursor_removeRecord(c, nullptr, nullptr));
        VRAKCursor_finish(c);
    }

    /* A sample of `size` octets (one serialized buffer per encapsulation). */
    struct Sample {
        // The generator sample and its buffers point into the two strings of the same object. A
        // short string keeps its characters inside the std::string itself, so moving a Sample
        // would leave the pointers behind; sample() therefore returns it on the heap, and the
        // caller keeps it until the write is over.
        MIGGeneratorSample sample{};
        MIGGeneratorSerializedData serialized[2]{};
        std::string data;
        std::string inlineQos;
    };
    std::unique_ptr<Sample> sample(uint32_t sn, size_t size = 8, const std::string &inlineQos = "")
    {
        auto s = std::make_unique<Sample>();
        s->data.assign(size, 'x');
        s->inlineQos = inlineQos;
        // Both encapsulations share one buffer: the tests look at how messages are split, not at
        // differing payloads.
        for (auto &d : s->serialized) d.buffer = VRAKBuffer{(int32_t)size, s->data.data()};
        const VRAKSequenceNumber number = snOf(sn);
        VRAKBuffer qos{(int32_t)s->inlineQos.size(), s->inlineQos.data()};
        const ORXNtpTime timestamp{100, 0};
        // The flags follow the arguments: E for little-endian and D for data are set each time, Q
        // only when inline QoS is given, in step with the QoS pointer, which is null otherwise.
        EXPECT_EQ(1, MIGGeneratorSample_set(&s->sample, &number, nullptr, &number, 0, nullptr, &timestamp, nullptr,
                                            (uint8_t)(MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D |
                                                      (inlineQos.empty() ? 0 : MIG_RTPS_DATA_FLAG_Q)),
                                            0, 0, &s->serialized[0].buffer, inlineQos.empty() ? nullptr : &qos, nullptr,
                                            s->serialized));
        return s;
    }

    /* Writes at time 50 s; heldArea: the area named as held (the caller
     * enters it); kept: the caller's kept writer record, or null. */
    int32_t write(MIGGeneratorSample *s, const COMMENDFilterStatus *status = nullptr,
                  VRAKSequenceNumber *firstUnackedOut = nullptr, VRAKExclusiveArea *heldArea = nullptr,
                  VRAKTableKeptRecord *kept = nullptr)
    {
        // A fixed time, so tests can check it exactly: destinations heard from at 50 s, or an
        // event due at 50 s plus its period.
        const ORXNtpTime now{50, 0};
        COMMENDSrWriterServiceWriteFurther further = {&now, heldArea, kept};
        return ws()->write(ws(), firstUnackedOut, &writer_, nullptr, nullptr, s, &further, nullptr, status, worker_);
    }

    /* The submessages of every message sent so far, in order. */
    std::vector<std::vector<reliabilitytest::Submessage>> sentSubmessages()
    {
        std::vector<std::vector<reliabilitytest::Submessage>> out;
        for (const auto &m : port_.messages)
            out.push_back(reliabilitytest::submessagesOf(std::string(m.begin(), m.end())));
        return out;
    }

    /* Cursors on the tables for calling the internal functions directly. */
    struct Cursors {
        VRAKCursor *readers = nullptr;
        VRAKCursor *locators = nullptr;
        VRAKCursor *writer = nullptr;
        zeph::commend::detail::WriterAreas areas{};
    };
    void openCursors(Cursors *c)
    {
        // An assertion that fails here leaves this function only, with the cursors opened so far
        // set and the rest null. closeCursors copes with that by testing each one.
        ASSERT_EQ(1,
                  VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor[2], &c->writer, nullptr, worker_));
        ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c->writer, nullptr, &writer_));
        ASSERT_TRUE(zeph::commend::detail::openWriter(c->writer, &c->areas, "test"));
        ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->remoteReaderCursor[3], &c->readers, nullptr,
                                                                 worker_));
        ASSERT_EQ(
            1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->locatorCursor[2], &c->locators, nullptr, worker_));
    }
    void closeCursors(Cursors *c)
    {
        // Finished in the reverse order of opening. The areas and keys taken through the cursors
        // must not be used after this.
        if (c->locators != nullptr) VRAKCursor_finish(c->locators);
        if (c->readers != nullptr) VRAKCursor_finish(c->readers);
        if (c->writer != nullptr) VRAKCursor_finish(c->writer);
        *c = Cursors{};
    }

    VRAKWeakReference writer_ = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    uint32_t oid_ = WRITE_OID;
    std::vector<std::pair<VRAKWeakReference, VRAKWeakReference>> statsOf_; /* locator record, its stats record */

private:
    template <typename Key, typename RW>
    VRAKWeakReference insertRecord(VRAKCursorPerWorker *kind, const Key &key, const RW &rw, const void *ro)
    {
        VRAKCursor *c = nullptr;
        VRAKWeakReference wr = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        EXPECT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(kind, &c, nullptr, worker_));
        // Whether the key existed is not looked at: a repeated key replaces the earlier record,
        // and the tests avoid that by giving distinct destinations and GUIDs.
        int32_t existed = 0;
        EXPECT_EQ(1, VRAKCursor_assertAndReplaceRecord(c, nullptr, &existed, &wr, &key, ro, &rw, writerEa_));
        // The cursor is finished before returning, so that the helpers that follow can open the
        // same table again on this worker.
        VRAKCursor_finish(c);
        return wr;
    }
};

} // namespace srwtest

#endif /* tests_commend_srw_SrWriterServiceWriteTestSupport_h */
