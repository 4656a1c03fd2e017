/* What the acknowledgement and event tests of the reliable writer share: a
 * writer of the real service over the reliability harness (real
 * interpreter and generator, passive event generator over a stopped mock
 * clock, scripted presentation-layer listeners), with remote readers,
 * their writer-locator and stats-locator records and their groups inserted
 * directly, as the remote-reader side leaves them, and ACKNACKs built as a
 * peer sends them and handed to the interpreter. */
#ifndef tests_commend_srw_SrWriterServiceAckTestSupport_h
#define tests_commend_srw_SrWriterServiceAckTestSupport_h

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "SrWriterServiceReaderRecordSupport.h"
#include "commend/srw/SrWriterService_impl.h"
#include "support/ReliabilityHarness.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "commend/common/EncapsulationInfo.h"

namespace srwacktest {

using reliabilitytest::be32;
using reliabilitytest::le32;

// Serves as the key of the writer's record, as part of the locator, group and reader keys, and as
// the writer id on the wire. All of them have to agree for a message to reach the writer.
constexpr uint32_t WRITER_OID = 0x000001C2u;
constexpr uint32_t WRITER_EA_LEVEL = 8;

// The high half is 0, so a number past 32 bits has to be written out as a pair.
inline VRAKSequenceNumber sn(uint32_t low) { return VRAKSequenceNumber{0, low}; }

inline bool sameSn(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    return a.high == b.high && a.low == b.low;
}

/* Remote reader n: its own participant prefix, a user reader entity. */
inline MIGRtpsGuid readerGuid(uint32_t n) { return MIGRtpsGuid{0x52000000u + n, 0x52, 0x52, 0x00000107u}; }

/* A sender destination reference (the recording port never resolves it). */
inline VRAKWeakReference fakeDestination(uint32_t n)
{
    // The manager pointer is a made-up value that must not be followed. References with the same n
    // compare as the same destination, so records that belong together have to be built with the
    // same n.
    return VRAKWeakReference{reinterpret_cast<VRAKWeakReferenceManager *>(0xD00D), n, 1};
}

/* The wire form of one ACKNACK (little-endian body) in a message from the
 * reader's participant. words: the bitmap words to put on the wire (a
 * hostile peer may give fewer than the bit count needs); count absent when
 * withCount is false. */
struct AckNack {
    // Picks the sender: readerGuid() turns it into the participant prefix of the header and the
    // reader's entity id.
    uint32_t readerN = 1;
    uint8_t id = 0x06;
    uint8_t flags = 0;
    VRAKSequenceNumber base = {0, 1};
    // Written to the wire as it stands and not derived from words, so the two can contradict each
    // other on purpose.
    uint32_t bitCount = 0;
    std::vector<uint32_t> words;
    int32_t count = 1;
    bool withCount = true;
    // Protocol version 2.3 in the message header; the interpreter takes 2.x.
    uint8_t versionMajor = 2;
    uint8_t versionMinor = 3;

    // Builds the 20-byte RTPS header (magic, version, vendor, 12-byte prefix) and one submessage
    // behind it. The body is built before the submessage header is written, because its length
    // goes into that header.
    std::string bytes() const
    {
        const MIGRtpsGuid g = readerGuid(readerN);
        std::string m = "RTPS";
        m.push_back((char)versionMajor);
        m.push_back((char)versionMinor);
        m.push_back(0x01);
        m.push_back((char)0xC5);
        m += be32(g.hostId) + be32(g.appId) + be32(g.instanceId);
        // Entity ids go out big-endian whatever the submessage's byte order is, while the set and
        // the count follow the little-endian flag.
        std::string body = be32(g.objectId) + be32(WRITER_OID) + le32({(uint32_t)base.high, base.low, bitCount});
        for (uint32_t w : words) body += le32({w});
        if (withCount) body += le32({(uint32_t)count});
        m.push_back((char)id);
        // The little-endian bit is forced on to match how the body is written, whatever flags the
        // test sets.
        m.push_back((char)(flags | 0x01));
        // The length goes low byte first. An acknowledgement without bits has a body of 8 + 12 + 4
        // = 24 bytes, sent as 0x18 0x00; each bitmap word adds 4.
        m.push_back((char)(body.size() & 0xFF));
        m.push_back((char)(body.size() >> 8));
        return m + body;
    }
};

// Owns the service, the exclusive area of the writer's records and the interpreter rows. A test
// calls createWriter first, then adds groups and readers, then feeds ACKNACKs through receiveAck
// and reads the outcome with writer(), reader() and group(), which return copies.
class SrWriterAckFixture : public reliabilitytest::FacadeHarness {
protected:
    // The base class goes first, as the database, the worker and the facade used below come from
    // it. The writer gets an area of its own, apart from the service's.
    void SetUp() override
    {
        FacadeHarness::SetUp();
        writerEa_ = VRAKDatabase_createExclusiveAreaEx(database_, WRITER_EA_LEVEL, "srw writer", worker_);
        ASSERT_NE(writerEa_, nullptr);
        const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
        service_ = COMMENDSrWriterService_new(database_, facade(), &property, serviceEa_, worker_);
        ASSERT_NE(service_, nullptr);
    }

    // Undoes the set-up from the outside in. The interpreter rows point at the service's listener
    // and may hold a use of the writer's area, so they go before both; the area goes last but for
    // the harness.
    void TearDown() override
    {
        for (const auto &key : listenerKeys_) MIGInterpreter_removeListener(interpreter(), &key, worker_);
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the service may not
        // exist yet.
        if (service_ != nullptr) {
            COMMENDSrWriterService_shutdown(&service_->base, worker_);
            // The clean-up rounds run between shutdown and deletion, while the service still
            // exists.
            for (int i = 0; i < 4; ++i) cleanup();
            COMMENDSrWriterService_delete(&service_->base, worker_);
        }
        VRAKDatabase_destroyExclusiveArea(database_, writerEa_);
        FacadeHarness::TearDown();
    }

    /* The default property with one transport and one encapsulation. */
    static COMMENDSrWriterServiceWriterProperty defaults()
    {
        // Both descriptions are static because the returned property holds pointers to them and
        // outlives this call.
        static const COMMENDTransportEncapsulationInfo transport = {nullptr, 1, {1}};
        static const ORXEncapsulationInfo encapsulation = {1, 0, 0, 0};
        COMMENDSrWriterServiceWriterProperty p;
        COMMENDSrWriterServiceWriterProperty_setDefault(&p);
        p.transportEncapsulationCount = 1;
        p.transportEncapsulations = &transport;
        p.encapsulationInfoCount = 1;
        p.encapsulationInfos = &encapsulation;
        return p;
    }

    /* The writer, announcing [first, last], waiting for firstUnacked. */
    void createWriter(const COMMENDSrWriterServiceWriterProperty &p, uint32_t first, uint32_t last,
                      uint32_t firstUnacked)
    {
        // First and last are handed over twice below, so both ranges the call takes are the same
        // [first, last].
        const VRAKSequenceNumber f = sn(first), l = sn(last);
        VRAKSequenceNumber u = sn(firstUnacked);
        // Fills writer_, which addReader copies into each reader record, so no reader may be added
        // earlier. A failed ASSERT leaves this helper only; the test that called it runs on.
        ASSERT_EQ(1, COMMENDSrWriterService_createWriter(&service_->base, &writer_, WRITER_OID, listener_.sample(),
                                                         listener_.activity(), listener_.status(), cookie_, &p, &f, &l,
                                                         &f, &l, &u, writerEa_, worker_));
    }

    /* A locator record of the writer (what has gone to one destination). */
    VRAKWeakReference addLocator(uint32_t n, bool multicast, uint32_t highestSnSent)
    {
        // The key is cleared as a whole before its fields are set, so padding bytes have a known
        // value too. The other keys here are treated the same way or fully initialised.
        COMMENDWriterServiceLocatorKey key;
        memset(&key, 0, sizeof key);
        key.writerOid = WRITER_OID;
        key.locatorWR = fakeDestination(n);
        key.isMulticast = multicast ? 1 : 0;
        COMMENDWriterServiceLocatorRW rw;
        memset(&rw, 0, sizeof rw);
        // The references are emptied through the service's own function, so that the tests do not
        // depend on all-zero bytes meaning an empty reference.
        for (auto &r : rw.remoteReaderWR) COMMENDSrWriterService_clearWeakReference(&r);
        VRAKInlineList_init(&rw.remoteReaderList);
        rw.usagecount = 1;
        // Announced and sent are set alike, as for a destination that has been sent everything it
        // was told of.
        rw.highestSnAnnounced = sn(highestSnSent);
        rw.highestSnSent = sn(highestSnSent);
        // The pair (-1, 0xFFFFFFFF) stands for an unknown number; 0 would read as a real position.
        rw.lazyGapStartSn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
        rw.destinationMessageSizeMax = 65000;
        rw.designatedEncapsulation = 1;
        rw.commonServiceKind = -1;
        const VRAKWeakReference wr = insert(service_->locatorCursor[2], &key, nullptr, &rw);
        // Has to follow the insertion, since it works on the stored record through its reference.
        srwtest::adoptLocatorRecord(service_, wr, worker_);
        return wr;
    }

    VRAKWeakReference addStatsLocator(uint32_t n)
    {
        COMMENDSrWriterServiceStatsLocatorKey key;
        memset(&key, 0, sizeof key);
        key.writerOid = WRITER_OID;
        key.destinationWR = fakeDestination(n);
        COMMENDSrWriterServiceStatsLocatorRW rw;
        memset(&rw, 0, sizeof rw);
        rw.refCount = 1;
        return insert(service_->statsLocatorCursor[2], &key, nullptr, &rw);
    }

    /* A multicast group of the writer, with a request-readers buffer when
     * the writer has that pool. */
    VRAKWeakReference addGroup(uint32_t n)
    {
        COMMENDWriterServiceGroupKey key;
        memset(&key, 0, sizeof key);
        key.writerOid = WRITER_OID;
        key.destination = fakeDestination(n);
        key.multicast = 1;
        COMMENDSrWriterServiceGroupRW rw;
        memset(&rw, 0, sizeof rw);
        // The bitmap starts at full width with no bit set, ready for requests to be merged into
        // it.
        rw.groupNackBitmap.bitCount = MIG_RTPS_BITMAP_BITS_MAX;
        COMMENDSrWriterService_clearWeakReference(&rw.firstRequestingReader);
        COMMENDSrWriterServiceWriterRO ro;
        readWriter(&ro, nullptr);
        // Without a pool the pointer stays null from the memset above. With one, the buffer is
        // taken from the pool and its address kept in the group's record.
        if (ro.requestReadersPool != nullptr) {
            rw.requestingReaders = (VRAKWeakReference *)VRAKFastBufferPool_getBuffer(ro.requestReadersPool);
        }
        return insert(service_->groupCursor, &key, nullptr, &rw);
    }

    struct ReaderSpec {
        uint32_t n = 1;
        VRAKSequenceNumber lowestUnackedSn = {0, 1};
        // Decides which of the writer's counters addReader raises. An inactive reader is left out
        // of the counters around the first unacknowledged number.
        bool active = true;
        int32_t noPositiveAcks = 0;
        // The tests use the default 2 for a volatile reader and 1 for one that wants the history.
        int32_t durabilityKind = 2;
        bool heardFrom = true;      /* an ACKNACK was taken since its assertion */
        uint32_t highestSnSent = 0; /* of its unicast locator record */
        VRAKWeakReference group = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        // A reader that is not listed is also left out of the counters of readers at or below the
        // first unacknowledged number.
        bool listed = true; /* on the writer's pending-acknowledgement list */
        /* A multicast locator record the reader shares (then it is on the
         * writer's multicast list), with its destination n. */
        VRAKWeakReference multicastLocator = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        uint32_t multicastDestination = 0;
    };

    /* Reader n at lowestUnacked, its destination sent up to highestSent. */
    static ReaderSpec readerAt(uint32_t n, uint32_t lowestUnacked, uint32_t highestSent)
    {
        ReaderSpec spec;
        spec.n = n;
        spec.lowestUnackedSn = sn(lowestUnacked);
        spec.highestSnSent = highestSent;
        return spec;
    }

    /* A matched, asserted reader with one unicast destination, registered
     * with the interpreter; counted in the writer as the remote-reader side
     * counts it. */
    VRAKWeakReference addReader(const ReaderSpec &spec)
    {
        const MIGRtpsGuid guid = readerGuid(spec.n);
        // Adding 100 keeps the unicast destinations apart from the small numbers tests give to
        // groups and multicast destinations. The locator, the stats locator and the destination
        // reference of one reader all use the same number.
        const VRAKWeakReference locatorWR = addLocator(100 + spec.n, false, spec.highestSnSent);
        const VRAKWeakReference statsWR = addStatsLocator(100 + spec.n);
        COMMENDSrWriterServiceRemoteReaderKey key = {WRITER_OID, guid};
        COMMENDSrWriterServiceRemoteReaderRO ro;
        memset(&ro, 0, sizeof ro);
        ro.noPositiveAcks = spec.noPositiveAcks;
        ro.virtualGuid = guid;
        ro.writerWR = writer_;
        COMMENDSrWriterServiceRemoteReaderRW rw;
        memset(&rw, 0, sizeof rw);
        rw.lowestUnackedSn = spec.lowestUnackedSn;
        rw.readerStateFlags = COMMEND_SRW_READER_STATE_ASSERTED | (spec.active ? COMMEND_SRW_READER_STATE_ACTIVE : 0u);
        // With this set the first count is taken whatever its value is, as for a reader that has
        // just been matched.
        rw.acceptNextAckNackCount = 1;
        rw.acceptNextNackFragCount = 1;
        rw.durabilityKind = spec.durabilityKind;
        rw.awaitingFirstAck = spec.heardFrom ? 0 : 1;
        rw.heartbeatAnswered = 1; /* as the assertion leaves it */
        // Caught up, with an unknown target: a plain reader owes no history. A test for a late
        // joiner sets the target itself afterwards.
        rw.lateJoinerCaughtUp = 1;
        rw.lateJoinerTargetSn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
        rw.filterIndex = COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE;
        rw.writerListFlag = 1;
        for (auto &r : rw.unicastLocatorWR) COMMENDSrWriterService_clearWeakReference(&r);
        for (auto &r : rw.unicastDestinationWR) COMMENDSrWriterService_clearWeakReference(&r);
        for (auto &r : rw.unicastStatsLocatorWR) COMMENDSrWriterService_clearWeakReference(&r);
        COMMENDSrWriterService_clearWeakReference(&rw.multicastLocatorWR);
        COMMENDSrWriterService_clearWeakReference(&rw.multicastStatsLocatorWR);
        COMMENDSrWriterService_clearWeakReference(&rw.multicastDestinationWR);
        rw.unicastLocatorCount = 1;
        rw.unicastLocatorWR[0] = locatorWR;
        rw.unicastStatsLocatorWR[0] = statsWR;
        rw.unicastDestinationWR[0] = fakeDestination(100 + spec.n);
        rw.groupWR = spec.group;
        // Sharing a multicast locator also decides the list: the reader then goes on the writer's
        // multicast list and not on the pending list for unicast.
        const bool multicast = COMMENDSrWriterService_isValidWeakReference(&spec.multicastLocator);
        if (multicast) {
            rw.multicastLocatorWR = spec.multicastLocator;
            rw.multicastDestinationWR = fakeDestination(spec.multicastDestination);
            rw.multicastStatsLocatorWR = addStatsLocator(spec.multicastDestination);
        }
        const VRAKWeakReference wr = insert(service_->remoteReaderCursor[3], &key, &ro, &rw);
        srwtest::adoptReaderRecord(service_, wr, worker_);
        // The list node is part of the stored record, so linking has to use the area's address and
        // not that of the local copy, which is gone when this function returns. The writer's
        // record is open at the same time, because the list head and the counters live there.
        modifyReader(wr, [&](COMMENDSrWriterServiceRemoteReaderRW *area, VRAKCursor *) {
            changeWriter([&](COMMENDSrWriterServiceWriterRW *w) {
                if (spec.listed) {
                    VRAKInlineList_addNodeToBackEA(multicast ? &w->multicastReaderList : &w->unicastPendingAckList,
                                                   &area->writerListNode);
                }
                if (spec.active) {
                    ++w->activeRemoteReaderCount;
                    // With the writer's mark at 5, a reader at 3 is counted below it, one at 5 is
                    // counted at it, and one at 8 in neither counter. Readers that do not
                    // acknowledge positively are left out, since the mark must not wait for them.
                    const int c2 = VRAKSequenceNumber_compareValues(&spec.lowestUnackedSn, &w->firstUnackedSn);
                    if (spec.listed && !spec.noPositiveAcks && c2 == 0) ++w->remoteReadersAtFirstUnackedSn;
                    if (spec.listed && !spec.noPositiveAcks && c2 < 0) ++w->remoteReadersBelowFirstUnackedSn;
                } else {
                    ++w->inactiveRemoteReaderCount;
                }
                if (spec.noPositiveAcks) ++w->noPositiveAckReaderCount;
                if (!spec.heardFrom) ++w->readersAwaitingFirstAck;
            });
        });
        // The four words of the reader's GUID and the writer's id form the key, the same five
        // values that bytes() puts into a message from this reader.
        MIGInterpreterListenerKey listenerKey = {{guid.hostId, guid.appId, guid.instanceId, guid.objectId, WRITER_OID}};
        /* The row as the service registers it (the reference and the
         * writer's area, with a use of the area), or with the reference
         * only, which the listener serves through the reader cursor. */
        zeph::commend::detail::SrwListenerRefs refs = {wr, rowKeepsArea_ ? writerEa_ : nullptr};
        MIGInterpreterListenerStorage storage;
        memset(&storage, 0, sizeof storage);
        memcpy(storage.octets, &refs, sizeof refs);
        // The use is taken before the row exists, because the release function handed over with
        // the row belongs to a row that already holds it.
        VRAKDatabase_useExclusiveArea(database_, refs.area);
        EXPECT_EQ(1, MIGInterpreter_assertListenerWithRelease(interpreter(), &listenerKey,
                                                              &service_->submessageListener.listener, &storage,
                                                              zeph::commend::detail::srwReleaseListenerRefs, worker_));
        // Kept so that TearDown can remove the row.
        listenerKeys_.push_back(listenerKey);
        return wr;
    }

    /* The writer's areas, copied. */
    void readWriter(COMMENDSrWriterServiceWriterRO *ro, COMMENDSrWriterServiceWriterRW *rw)
    {
        // Either pointer may be null to skip that area. What comes back is a copy, so a test has
        // to read again after each message to see its effect.
        VRAKCursor *c = nullptr;
        ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor[0], &c, nullptr, worker_));
        ASSERT_EQ(1, VRAKCursor_gotoKeyEqual(c, nullptr, &WRITER_OID));
        if (ro != nullptr) memcpy(ro, VRAKCursor_getReadOnlyAreaFnc(c), sizeof *ro);
        if (rw != nullptr) memcpy(rw, VRAKCursor_modifyReadWriteArea(c, nullptr), sizeof *rw);
        VRAKCursor_finish(c);
    }
    COMMENDSrWriterServiceWriterRW writer()
    {
        COMMENDSrWriterServiceWriterRW rw;
        readWriter(nullptr, &rw);
        return rw;
    }
    // The pointer given to change is valid only while the cursor is open, that is, until change
    // returns; it must not be kept. The change is made in place, bypassing the service, so a test
    // has to keep related counters consistent itself.
    template <typename F>
    void changeWriter(F change)
    {
        VRAKCursor *c = nullptr;
        ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor[0], &c, nullptr, worker_));
        ASSERT_EQ(1, VRAKCursor_gotoKeyEqual(c, nullptr, &WRITER_OID));
        auto *rw = (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
        ASSERT_NE(rw, nullptr);
        change(rw);
        VRAKCursor_finish(c);
    }
    // Works on the record in place like changeWriter, but finds it by reference instead of by key.
    // The shared helper is used with an untyped area, and the cast to the reader's type is made
    // here.
    template <typename F>
    void modifyReader(const VRAKWeakReference &wr, F change)
    {
        reliabilitytest::modifyRecord<void>(
            service_->remoteReaderCursor[3], wr, worker_,
            [&](void *area, VRAKCursor *c) { change((COMMENDSrWriterServiceRemoteReaderRW *)area, c); });
    }
    COMMENDSrWriterServiceRemoteReaderRW reader(const VRAKWeakReference &wr)
    {
        COMMENDSrWriterServiceRemoteReaderRW out;
        modifyReader(wr, [&](COMMENDSrWriterServiceRemoteReaderRW *r, VRAKCursor *) { memcpy(&out, r, sizeof out); });
        return out;
    }
    COMMENDSrWriterServiceGroupRW group(const VRAKWeakReference &wr)
    {
        COMMENDSrWriterServiceGroupRW out;
        reliabilitytest::modifyRecord<void>(service_->groupCursor, wr, worker_,
                                            [&](void *g, VRAKCursor *) { memcpy(&out, g, sizeof out); });
        return out;
    }

    // The message goes in without a source address, so checks that compare addresses do not apply;
    // tests that need one call receiveFrom instead.
    void receiveAck(const AckNack &a) { receive(a.bytes()); }

    /* Runs one of the writer's event handlers as the event thread would. */
    int32_t fire(COMMENDSrWriterServiceEventListener &l, const void *cookie, int32_t length, ORXNtpTime *newTime)
    {
        // The cookie is cleared first, so bytes past length are zero. length must not exceed the
        // cookie's size, as nothing here checks it.
        ORXEventCookie c;
        memset(&c, 0, sizeof c);
        memcpy(c.u.bytes, cookie, (size_t)length);
        ORXNtpTime snooze = {0, 0};
        // One reading of the clock serves as both times the handler is given, so the event counts
        // as running exactly when it is due.
        const ORXNtpTime t = now();
        return l.listener.onEvent(&l.listener, newTime, &snooze, &t, &t, &snooze, &c, worker_);
    }
    int32_t fireWithWriter(COMMENDSrWriterServiceEventListener &l, ORXNtpTime *newTime)
    {
        return fire(l, &writer_, (int32_t)sizeof writer_, newTime);
    }

    std::vector<reliabilitytest::PostedEvent> postsTo(COMMENDSrWriterServiceEventListener &l)
    {
        // The list of posts grows over the whole test, so callers compare sizes before and after a
        // step. The order is kept, and back() is the latest post.
        std::vector<reliabilitytest::PostedEvent> out;
        for (const auto &p : posted()) {
            if (p.listener == &l.listener) out.push_back(p);
        }
        return out;
    }

    COMMENDSrWriterService *service_ = nullptr;
    VRAKExclusiveArea *writerEa_ = nullptr;
    // Read by addReader at registration; changing it later does not affect rows already made.
    bool rowKeepsArea_ = true; /* the interpreter rows addReader registers */
    VRAKWeakReference writer_ = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    reliabilitytest::ScriptedWriterListener listener_;
    uint8_t cookie_[COMMEND_WRITER_COOKIE_SIZE] = {0xC0, 0x0C};

private:
    VRAKWeakReference insert(VRAKCursorPerWorker *kind, const void *key, const void *ro, const void *rw)
    {
        // Each record goes into the writer's area, writerEa_. The checks are EXPECT and not ASSERT
        // because GoogleTest's fatal assertions need a function that returns void, and this one
        // returns the reference.
        VRAKCursor *c = nullptr;
        VRAKWeakReference wr = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        EXPECT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(kind, &c, nullptr, worker_));
        int32_t existed = 0;
        EXPECT_EQ(1, VRAKCursor_assertAndReplaceRecord(c, nullptr, &existed, &wr, key, ro, rw, writerEa_));
        VRAKCursor_finish(c);
        return wr;
    }
    std::vector<MIGInterpreterListenerKey> listenerKeys_;
};

} // namespace srwacktest

#endif /* tests_commend_srw_SrWriterServiceAckTestSupport_h */
