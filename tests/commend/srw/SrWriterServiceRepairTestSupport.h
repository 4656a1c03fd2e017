/* What the repair, NACK_FRAG, APP_ACK and agent tests of the reliable
 * writer share: the reliability harness's facade (real generator and
 * sender, recorded messages and events, a stopped clock), a reliable writer
 * service with one writer, remote readers inserted as the remote-reader
 * side leaves them, and a history of samples the scripted presentation
 * layer lends (some gone, some filtered out for the reader).
 *
 * Submessages are read back from the recorded octets, so every test checks
 * what went on the wire. */
#ifndef tests_commend_srw_SrWriterServiceRepairTestSupport_h
#define tests_commend_srw_SrWriterServiceRepairTestSupport_h

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SrWriterServiceReaderRecordSupport.h"
#include "commend/srw/SrWriterService.h"
#include "commend/srw/SrWriterService_impl.h"
#include "event/jobDispatcher/JobDispatcher.h"
#include "mig/rtps/Rtps.h"
#include "support/ReliabilityHarness.h"
#include "commend/common/EncapsulationInfo.h"

namespace srwrepairtest {

using reliabilitytest::Submessage;

// Runs a reliable writer service on the harness facade and reduces what it sends to small tuples
// that tests can compare. SetUp builds the service and scripts the listener, so data requests are
// answered by lend() out of history_. A test then creates the writer, fills the history with
// keep(), puts readers and locators straight into the service's tables, and triggers repairs, for
// example with requestRange() and fireResend(). messages() turns the recorded sends into Seen
// lists. createWriter() must come before changeWriter() and changeWriterRO(), which look the
// writer up by OID, and announced_ and agentForLocators_ must be set before addReader(), which
// copies them into the locator records.
constexpr uint32_t OID = 0x000001C2u;
constexpr MIGRtpsGuid READER = {0x01010101u, 0x02020202u, 0x03030303u, 0x000001C7u};

/* One submessage as the tests compare them: its id and the sequence
 * numbers it names (DATA: writerSN; GAP: gapStart and the list's base with
 * its bit count; HEARTBEAT: first and last; DATA_FRAG: writerSN and the
 * first fragment with the count). */
struct Seen {
    uint8_t id;
    // Words that a kind of submessage does not use stay 0, so that == can compare all the fields
    // whatever the id.
    uint32_t a;
    uint32_t b;
    uint32_t c;
    bool operator==(const Seen &o) const { return id == o.id && a == o.a && b == o.b && c == o.c; }
};
inline std::ostream &operator<<(std::ostream &os, const Seen &s)
{
    // The cast makes the id print as a number, since a uint8_t would go out as a character. The
    // stream returns to decimal before the sequence numbers.
    return os << "{0x" << std::hex << (int)s.id << std::dec << ", " << s.a << ", " << s.b << ", " << s.c << "}";
}
inline Seen data(uint32_t sn) { return {MIG_RTPS_DATA, sn, 0, 0}; }
// Only the bit count of the list is compared, not which bits are set. gap(3, 5, 0) declares 3 and
// 4 irrelevant: the range runs from start up to, but not including, base.
inline Seen gap(uint32_t start, uint32_t base, uint32_t bits) { return {MIG_RTPS_GAP, start, base, bits}; }
inline Seen heartbeat(uint32_t first, uint32_t last) { return {MIG_RTPS_HEARTBEAT, first, last, 0}; }
inline Seen dataFrag(uint32_t sn, uint32_t first, uint32_t count) { return {MIG_RTPS_DATA_FRAG, sn, first, count}; }

inline uint32_t le32At(const std::string &b, size_t at)
{
    // Starts at the highest octet and shifts down to the lowest: C2 01 00 00 gives 0x000001C2. The
    // uint8_t cast keeps octets of 0x80 and above from being sign-extended into the upper bits.
    // All four octets must lie inside the string, as operator[] does not check.
    uint32_t w = 0;
    for (int i = 3; i >= 0; --i) w = (w << 8) | (uint8_t)b[at + (size_t)i];
    return w;
}
inline uint16_t le16At(const std::string &b, size_t at)
{
    return (uint16_t)((uint8_t)b[at] | ((uint8_t)b[at + 1] << 8));
}

/* The endpoint submessages of one message (INFO_* left out), all in
 * little-endian as the writers here send them. */
inline std::vector<Seen> seenIn(const std::string &message)
{
    std::vector<Seen> out;
    for (const Submessage &s : reliabilitytest::submessagesOf(message)) {
        const std::string &b = s.bytes;
        switch (s.id) {
        // Offsets count from the submessage header. DATA has 4 octets of header, 4 of flags and
        // inline QoS offset, and two 4-octet entity ids, so the sequence number starts at 16 with
        // its high word and the low word is at 20. Only low words are read, here and below, so
        // tests keep their numbers within 32 bits.
        case MIG_RTPS_DATA: out.push_back({s.id, le32At(b, 20), 0, 0}); break;
        // Without the flags word of DATA everything sits 4 octets earlier: gapStart's low word at
        // 16, the list base's at 24, and the bit count at 28.
        case MIG_RTPS_GAP: out.push_back({s.id, le32At(b, 16), le32At(b, 24), le32At(b, 28)}); break;
        case MIG_RTPS_HEARTBEAT: out.push_back({s.id, le32At(b, 16), le32At(b, 24), 0}); break;
        // The fragment count is a 16-bit field followed directly by the fragment size, so a 32-bit
        // read would mix the two.
        case MIG_RTPS_DATA_FRAG: out.push_back({s.id, le32At(b, 20), le32At(b, 24), le16At(b, 28)}); break;
        // Only presence and position in the message are recorded.
        case MIG_RTPS_APP_ACK_CONF: out.push_back({s.id, 0, 0, 0}); break;
        // Submessages of other kinds leave no entry, so a comparison of Seen lists says nothing
        // about them.
        default: break;
        }
    }
    return out;
}

class RepairFixture : public reliabilitytest::FacadeHarness {
protected:
    // A sample with the octets its buffers point to, one serialized entry per encapsulation of
    // writerProperty(). It must stay at one address: a short std::string keeps its characters
    // inside the object, so moving the struct would leave the buffers pointing at the old place.
    struct HeldSample {
        MIGGeneratorSample sample{};
        MIGGeneratorSerializedData serialized[2]{};
        std::string payload;
    };

    void SetUp() override
    {
        FacadeHarness::SetUp();
        // A failed ASSERT leaves only the function it stands in, so SetUp has to look for it
        // before it uses what the base class or makeService() should have built.
        if (HasFatalFailure()) return;
        makeService(serviceProperty());
        if (HasFatalFailure()) return;
        listener_.onDataRequest = [this](MIGGeneratorSample **out, int32_t *found, const VRAKSequenceNumber *,
                                         VRAKSequenceNumber *sn, void *filterResult, const void *, const MIGRtpsGuid *,
                                         VRAKWorker *) { return lend(out, found, sn, (uint32_t *)filterResult); };
        COMMENDWriterSampleListener *l = listener_.mutableSample();
        // The lambda captures nothing and finds the listener through userData. The count it keeps
        // is the one loansOut() subtracts.
        l->onDataLoanFinish = [](const COMMENDWriterSampleListener *s, MIGGeneratorSample *, const void *,
                                 VRAKWorker *) {
            auto *self = static_cast<reliabilitytest::ScriptedWriterListener *>(s->userData);
            ++self->calls["onDataLoanFinish"];
            return 1;
        };
    }

    void TearDown() override
    {
        // The service was built on the harness's database, facade and worker, so it has to go
        // before they do.
        stopService();
        FacadeHarness::TearDown();
    }

    // Override to run a test class with other service settings. SetUp makes the call, not a
    // constructor, so the override takes effect.
    virtual COMMENDSrWriterServiceProperty serviceProperty()
    {
        const COMMENDSrWriterServiceProperty p = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
        return p;
    }

    // Overwrites service_ without releasing it, so a test that wants a second service calls
    // stopService() first. On failure the ASSERT returns only to the caller, which must check
    // HasFatalFailure().
    void makeService(const COMMENDSrWriterServiceProperty &p)
    {
        service_ = COMMENDSrWriterService_new(database_, facade(), &p, serviceEa_, worker_);
        ASSERT_NE(service_, nullptr);
    }

    void stopService()
    {
        // Makes a second call harmless: a test may stop the service itself and TearDown will find
        // nothing left to do.
        if (service_ == nullptr) return;
        // The writer goes before the service that holds it. EXPECT rather than ASSERT lets the
        // rest of the teardown run even if this fails.
        if (writerCreated_) {
            EXPECT_EQ(1, COMMENDSrWriterService_destroyWriter(&service_->base, OID, worker_));
        }
        writerCreated_ = false;
        COMMENDSrWriterService_shutdown(&service_->base, worker_);
        for (int i = 0; i < 4; ++i) cleanup();
        COMMENDSrWriterService_delete(&service_->base, worker_);
        service_ = nullptr;
    }

    /* The writer's property: one transport, two encapsulations (CDR little
     * endian, then a second one), the given budget. */
    static COMMENDSrWriterServiceWriterProperty writerProperty()
    {
        // Static because the property returned by value carries only pointers to these arrays,
        // which must outlive this call.
        static const COMMENDTransportEncapsulationInfo transport = {nullptr, 1, {1}};
        // Index 0 has id 1 and index 1 has id 7. addLocator() and addReader() repeat this mapping,
        // so a change here must be made there too.
        static const ORXEncapsulationInfo encapsulations[2] = {{1, 0, 0, 0}, {7, 0, 0, 0}};
        COMMENDSrWriterServiceWriterProperty p;
        COMMENDSrWriterServiceWriterProperty_setDefault(&p);
        p.transportEncapsulationCount = 1;
        p.transportEncapsulations = &transport;
        p.encapsulationInfoCount = 2;
        p.encapsulationInfos = encapsulations;
        return p;
    }

    void createWriter(const COMMENDSrWriterServiceWriterProperty &p, uint32_t lastSn)
    {
        // Both number pairs passed below get the same range, 1 to lastSn. This does not fill
        // history_; the samples themselves come from keep().
        const VRAKSequenceNumber first = {0, 1};
        const VRAKSequenceNumber last = {0, lastSn};
        const uint8_t cookie[COMMEND_WRITER_COOKIE_SIZE] = {0xC0};
        ASSERT_EQ(1, COMMENDSrWriterService_createWriter(&service_->base, &writerWR_, OID, listener_.sample(),
                                                         listener_.activity(), listener_.status(), cookie, &p, &first,
                                                         &last, &first, &last, nullptr, readerEa_, worker_));
        // Reached only if creation succeeded, so stopService() never destroys a writer that was
        // not made.
        writerCreated_ = true;
        /* Fragments need a size limit of the writer's transports. */
        changeWriterRO([](COMMENDSrWriterServiceWriterRO *ro) {
            // A limit that creation did derive is kept; only 0 is replaced.
            if (ro->localWriter.minMaxMessageSize == 0) ro->localWriter.minMaxMessageSize = 65000;
        });
    }

    template <typename Key, typename RW>
    VRAKWeakReference insert(VRAKCursorPerWorker *kind, const Key &key, const RW &rw, const void *ro = nullptr)
    {
        // Whether the key was already there is not reported to the caller, so inserting the same
        // key twice raises no test failure by itself. Key and areas must match the table that kind
        // belongs to.
        VRAKCursor *c = nullptr;
        VRAKWeakReference wr = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        EXPECT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(kind, &c, nullptr, worker_));
        EXPECT_EQ(1, VRAKCursor_lockTable(c, nullptr));
        int32_t existed = 0;
        EXPECT_EQ(1, VRAKCursor_assertAndReplaceRecord(c, nullptr, &existed, &wr, &key, ro, &rw, readerEa_));
        VRAKCursor_finish(c);
        return wr;
    }

    /* A destination of the sender and its stats-locator record. */
    VRAKWeakReference destination(uint32_t port, VRAKWeakReference *statsOut)
    {
        // The port is what tells destinations apart, as the address is fixed.
        ORXNetioLocatorInfo info = netiotest::fakeLocatorInfo("10.0.0.7", port);
        VRAKWeakReference wr = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        EXPECT_EQ(
            1, ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &wr, nullptr, &info, 1, worker_));
        // The reference the sender just returned is part of this key, so the destination has to be
        // added first.
        COMMENDSrWriterServiceStatsLocatorKey key = {OID, wr};
        COMMENDSrWriterServiceStatsLocatorRW rw;
        memset(&rw, 0, sizeof rw);
        rw.refCount = 1;
        *statsOut = insert(service_->statsLocatorCursor[2], key, rw);
        return wr;
    }

    /* The writer-locator record of a unicast destination, everything up
     * to announced_ announced there. */
    VRAKWeakReference addLocator(const VRAKWeakReference &destinationWR, uint32_t encapsulationIndex)
    {
        COMMENDWriterServiceLocatorKey key;
        memset(&key, 0, sizeof key);
        key.writerOid = OID;
        key.locatorWR = destinationWR;
        COMMENDWriterServiceLocatorRW rw;
        memset(&rw, 0, sizeof rw);
        rw.refcount = 1;
        rw.designatedEncapsulationIndex = (int32_t)encapsulationIndex;
        // Any index other than 0 gets id 7, so only 0 and 1 fit the writer's two encapsulations.
        rw.designatedEncapsulation = (uint16_t)(encapsulationIndex == 0 ? 1 : 7);
        rw.destinationMessageSizeMax = 65000;
        // With the default of 10, samples 1 to 10 count as announced and sent at this locator.
        rw.highestSnAnnounced = VRAKSequenceNumber{0, announced_};
        rw.highestSnSent = rw.highestSnAnnounced;
        // Taken as one 64-bit number this is -1, which no sample carries, so no gap start is
        // recorded.
        rw.lazyGapStartSn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
        rw.asynchPubAgent = agentForLocators_;
        // The reference must be auto &, or the loop would clear copies and leave the zeroed array
        // as it was.
        for (auto &r : rw.remoteReaderWR) COMMENDSrWriterService_clearWeakReference(&r);
        const VRAKWeakReference wr = insert(service_->locatorCursor[2], key, rw);
        srwtest::adoptLocatorRecord(service_, wr, worker_);
        return wr;
    }

    /* An asserted, active remote reader with one unicast destination per
     * encapsulation index given. */
    VRAKWeakReference addReader(const std::vector<uint32_t> &encapsulationIndexes = {0}, int32_t legacyPeer = 0)
    {
        // Indexes {0, 1} give ports 7400 and 7401 with encapsulation ids 1 and 7. The key is
        // always OID and READER, so a second call addresses the same reader record instead of
        // adding another reader. The list must not be longer than the unicast arrays of the
        // record.
        COMMENDSrWriterServiceRemoteReaderRW rw;
        memset(&rw, 0, sizeof rw);
        rw.readerStateFlags = COMMEND_SRW_READER_STATE_ASSERTED | COMMEND_SRW_READER_STATE_ACTIVE;
        rw.filterIndex = COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE;
        rw.acceptNextNackFragCount = 1;
        rw.acceptNextAckNackCount = 1;
        // Nothing is acknowledged yet, from the first sample on.
        rw.lowestUnackedSn = VRAKSequenceNumber{0, 1};
        rw.unicastMessageSizeMax = 65000;
        rw.unicastLocatorCount = (uint32_t)encapsulationIndexes.size();
        for (size_t i = 0; i < encapsulationIndexes.size(); ++i) {
            // The destination comes first, because its reference is part of the locator's key on
            // the next line.
            rw.unicastDestinationWR[i] = destination(7400 + (uint32_t)i, &rw.unicastStatsLocatorWR[i]);
            rw.unicastLocatorWR[i] = addLocator(rw.unicastDestinationWR[i], encapsulationIndexes[i]);
            rw.unicastEncapsulationIndex[i] = encapsulationIndexes[i];
            rw.unicastEncapsulation[i] = (int16_t)(encapsulationIndexes[i] == 0 ? 1 : 7);
        }
        COMMENDSrWriterService_clearWeakReference(&rw.groupWR);
        COMMENDSrWriterService_clearWeakReference(&rw.multicastLocatorWR);
        COMMENDSrWriterServiceRemoteReaderKey key = {OID, READER};
        COMMENDSrWriterServiceRemoteReaderRO ro;
        memset(&ro, 0, sizeof ro);
        // Lives in the read-only area, which changeReader() does not reach, so it has to be chosen
        // when the reader is added.
        ro.legacyPeer = legacyPeer;
        ro.serviceKind = -1;
        VRAKWeakReference wr = insert(service_->remoteReaderCursor[3], key, rw, &ro);
        srwtest::adoptReaderRecord(service_, wr, worker_);
        return wr;
    }

    // Hands the record's read-write area to change, which edits it in place. The pointer is meant
    // for use inside the callback only; readerCopy() is the way to keep values.
    template <typename F>
    void changeReader(const VRAKWeakReference &wr, F change)
    {
        reliabilitytest::modifyRecord<COMMENDSrWriterServiceRemoteReaderRW>(
            service_->remoteReaderCursor[3], wr, worker_,
            [&](COMMENDSrWriterServiceRemoteReaderRW *r, VRAKCursor *) { change(r); });
    }
    // Runs change on the writer's read-write area between starting and finishing the cursor, so
    // the pointer must not be kept. If the writer is not found the ASSERT fails the test and
    // change does not run.
    template <typename F>
    void changeWriter(F change)
    {
        VRAKCursor *c = nullptr;
        ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor[2], &c, nullptr, worker_));
        ASSERT_EQ(1, VRAKCursor_gotoKeyEqual(c, nullptr, &OID));
        auto *rw = (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
        ASSERT_NE(rw, nullptr);
        change(rw);
        VRAKCursor_finish(c);
    }
    /* The read-only area is the record's own: a test stands in for what
     * creation derives from transports the harness does not have. */
    template <typename F>
    void changeWriterRO(F change)
    {
        VRAKCursor *c = nullptr;
        ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor[2], &c, nullptr, worker_));
        ASSERT_EQ(1, VRAKCursor_gotoKeyEqual(c, nullptr, &OID));
        change((COMMENDSrWriterServiceWriterRO *)VRAKCursor_getReadOnlyAreaFnc(c));
        VRAKCursor_finish(c);
    }
    COMMENDSrWriterServiceRemoteReaderRW readerCopy(const VRAKWeakReference &wr)
    {
        COMMENDSrWriterServiceRemoteReaderRW copy;
        memset(&copy, 0, sizeof copy);
        changeReader(wr, [&copy](COMMENDSrWriterServiceRemoteReaderRW *r) { copy = *r; });
        return copy;
    }
    COMMENDSrWriterServiceWriterRW writerCopy()
    {
        COMMENDSrWriterServiceWriterRW copy;
        // Gives defined zeros if changeWriter() fails before its callback. ASSERT needs a void
        // function, which is why the copy leaves through the lambda.
        memset(&copy, 0, sizeof copy);
        changeWriter([&copy](COMMENDSrWriterServiceWriterRW *w) { copy = *w; });
        return copy;
    }

    /* The history: samples 1..last of the given size, less the gone ones. */
    void keep(uint32_t first, uint32_t last, size_t size = 100)
    {
        for (uint32_t sn = first; sn <= last; ++sn) {
            auto s = std::make_unique<HeldSample>();
            // Neighbouring samples get different letters: 1 is filled with b, 2 with c, and 26
            // wraps to a.
            s->payload.assign(size, (char)('a' + sn % 26));
            s->serialized[0].buffer = VRAKBuffer{(int32_t)size, s->payload.data()};
            // Both encapsulations lend the same octets, so the payload does not show which one was
            // chosen.
            s->serialized[1].buffer = VRAKBuffer{(int32_t)size, s->payload.data()};
            const VRAKSequenceNumber number = {0, sn};
            const ORXNtpTime timestamp = {100, 0};
            EXPECT_EQ(1, MIGGeneratorSample_set(&s->sample, &number, nullptr, nullptr, 0, nullptr, &timestamp, nullptr,
                                                (uint8_t)(MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D), 0, 0,
                                                &s->serialized[0].buffer, nullptr, nullptr, s->serialized));
            // Moves only the pointer; the sample stays where its buffers expect it. A sample
            // already held under this number is replaced and freed.
            history_[sn] = std::move(s);
        }
    }
    // Frees the sample, so it must not be out on loan. Later requests for sn report it as not
    // found.
    void forget(uint32_t sn) { history_.erase(sn); }

    int32_t lend(MIGGeneratorSample **out, int32_t *found, VRAKSequenceNumber *sn, uint32_t *filterResult)
    {
        // Copied first because sn is both input and output: it returns the next number held. With
        // 1, 2 and 5 in the history, a request for 3 finds nothing and sets sn to 5; a request for
        // 5 finds the sample and leaves sn at 5, as nothing follows.
        const uint32_t requested = sn->low;
        auto it = history_.find(requested);
        *found = it != history_.end() ? 1 : 0;
        *out = *found ? &it->second->sample : nullptr;
        // Only samples really handed out count as loans; a miss has nothing to give back.
        if (*found) ++lent_;
        auto after = history_.upper_bound(requested);
        if (after != history_.end()) sn->low = after->first;
        if (filterResult != nullptr) {
            // The first word says filtered out, the second says not evaluated. A number in
            // filteredOut_ gives 1, 0; one in passes_ gives 0, 0; one in neither gives 0, 1. If it
            // is in both sets, filteredOut_ wins.
            const bool out_ = filteredOut_.count(requested) != 0;
            const bool evaluated = out_ || passes_.count(requested) != 0;
            filterResult[0] = out_ ? 1u : 0u;
            filterResult[1] = evaluated ? 0u : 1u;
        }
        // A missing sample is a normal answer told through found, not a failed call.
        return 1;
    }

    /* The reader asks for first..last (each one of them). */
    void requestRange(const VRAKWeakReference &reader, uint32_t first, uint32_t last, bool heartbeatWanted)
    {
        changeReader(reader, [&](COMMENDSrWriterServiceRemoteReaderRW *r) {
            // Drops any earlier request, so calls do not add up.
            memset(&r->nackBitmap, 0, sizeof r->nackBitmap);
            r->nackBitmap.base = VRAKSequenceNumber{0, first};
            // A request for 3 to 6 gets base 3 and 4 bits, all set by the fill below. An RTPS
            // sequence number set holds at most 256 bits, so keep the range within that.
            r->nackBitmap.bitCount = (int32_t)(last - first + 1);
            const VRAKSequenceNumber lastSn = {0, last};
            MIGRtpsBitmap_fill(&r->nackBitmap, &r->nackBitmap.base, &lastSn, 1);
            // The flag is only ever set here; passing false leaves one from an earlier call in
            // place.
            if (heartbeatWanted) r->readerStateFlags |= COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED;
        });
    }

    /* The resend event for the reader, fired as the event thread does. */
    int32_t fireResend(const VRAKWeakReference &reader)
    {
        COMMENDSrWriterServiceResendEventStorage storage;
        memset(&storage, 0, sizeof storage);
        storage.writerOid = OID;
        storage.remoteReaderWR = reader;
        ORXEventCookie cookie;
        memset(&cookie, 0, sizeof cookie);
        // The listener gets its writer and reader from the cookie's octets, so the storage is
        // copied in whole and must fit there.
        memcpy(cookie.u.bytes, &storage, sizeof storage);
        // One reading of the clock serves for all the times that are not zero, so the event
        // appears to run exactly when due.
        ORXNtpTime t = now();
        ORXNtpTime z = {0, 0};
        return COMMENDSrWriterService_onResendDataEvent(&service_->resendDataListener.listener, &t, &z, &t, &t, &z,
                                                        &cookie, worker_);
    }

    std::vector<std::vector<Seen>> messages()
    {
        std::vector<std::vector<Seen>> all;
        // Each message keeps its own list, even an empty one when it holds no endpoint submessage,
        // so the outer size is the number of messages.
        for (const auto &m : sent()) all.push_back(seenIn(m.bytes));
        return all;
    }
    // Returns to 0 once there have been as many onDataLoanFinish calls as samples lent.
    int loansOut() const { return lent_ - listener_.count("onDataLoanFinish"); }

    COMMENDSrWriterService *service_ = nullptr;
    reliabilitytest::ScriptedWriterListener listener_;
    VRAKWeakReference writerWR_ = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
    bool writerCreated_ = false;
    // Ordered by sequence number, which lend() relies on to find the next sample held.
    std::map<uint32_t, std::unique_ptr<HeldSample>> history_;
    std::set<uint32_t> filteredOut_; /* filtered out for the reader */
    std::set<uint32_t> passes_;      /* pass the reader's filter */
    int lent_ = 0;
    uint32_t announced_ = 10;
    ORXEventJobDispatcherAgent *agentForLocators_ = nullptr;
};

} // namespace srwrepairtest

#endif /* tests_commend_srw_SrWriterServiceRepairTestSupport_h */
