/* The fixture of the reliable reader service's tests: a service on the
 * reliability harness, a scripted reader listener, readers and writers made
 * from small property builders, copies of their areas, and the ACKNACKs
 * sent so far as the wire carries them. */
#ifndef tests_commend_srr_SrReaderServiceTestSupport_h
#define tests_commend_srr_SrReaderServiceTestSupport_h

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "commend/srr/SrReaderService.h"
#include "mig/rtps/Rtps.h"
#include "support/ReliabilityHarness.h"
#include "vrak/table/Cursor.h"

namespace srrtest {

using reliabilitytest::be32;
using reliabilitytest::hex;
using reliabilitytest::le32;
using reliabilitytest::submessagesOf;

constexpr uint32_t READER_ID = 0x00000107u; /* a user reader */
constexpr uint8_t ACKNACK_ID = 0x06;
const VRAKSequenceNumber UNKNOWN = {-1, 0xFFFFFFFFu};

inline MIGRtpsGuid writerGuid(uint32_t n)
{
    return MIGRtpsGuid{0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x00000102u + (n << 8)};
}

/* An ACKNACK as the wire carries it (little-endian body). */
inline std::string acknack(uint8_t flags, uint32_t writerOid, VRAKSequenceNumber base, uint32_t bits,
                           std::vector<uint32_t> words, int32_t count)
{
    std::string body = be32(READER_ID) + be32(writerOid) + le32({(uint32_t)base.high, base.low, bits});
    for (uint32_t w : words) body += le32({w});
    body += le32({(uint32_t)count});
    std::string s;
    s.push_back((char)ACKNACK_ID);
    s.push_back((char)(flags | 0x01));
    s += le32({(uint32_t)body.size()}).substr(0, 2);
    return s + body;
}

class SrReaderServiceTest : public reliabilitytest::FacadeHarness {
protected:
    void SetUp() override
    {
        reliabilitytest::FacadeHarness::SetUp();
        service_ = COMMENDSrReaderService_new(database_, facade(), nullptr, serviceEa_, worker_);
        ASSERT_NE(service_, nullptr);
        memset(&reference_, 0x5A, sizeof(reference_));
    }

    void TearDown() override
    {
        if (service_ != nullptr) {
            COMMENDSrReaderService_shutdown(&service_->parent, worker_);
            for (int i = 0; i < 4; ++i) cleanup();
            COMMENDSrReaderService_delete(&service_->parent, worker_);
        }
        reliabilitytest::FacadeHarness::TearDown();
    }

    static COMMENDSrReaderServiceReaderProperty readerProperty()
    {
        COMMENDSrReaderServiceReaderProperty p;
        memset(&p, 0, sizeof(p));
        p.parent.noEntryports = 1;
        p.parent.unicastLocatorCount = 0;
        ORXNetioLocator_initialize(&p.parent.multicastLocator);
        p.parent.multicastLocator.kind = -1;
        p.nackPeriod = {1, 0};
        p.receiveWindowSize = 256;
        p.remoteWriterAllocation = {4, -1, -1};
        p.initialAckEpoch = 0;
        p.endianness = -1;
        p.perWriterBatchResources = 1;
        return p;
    }

    COMMENDSrReaderServiceRemoteWriterProperty writerProperty(VRAKSequenceNumber announced = UNKNOWN,
                                                              VRAKSequenceNumber reserved = UNKNOWN)
    {
        COMMENDSrReaderServiceRemoteWriterProperty p;
        memset(&p, 0, sizeof(p));
        p.firstLimit = 256;
        p.secondLimit = 256;
        p.locators[0] = reachable("10.0.0.1", 7410);
        p.locatorCount = 1;
        p.lastAnnouncedSn = announced;
        p.lastReservedSn = reserved;
        return p;
    }

    int32_t createReader(const COMMENDSrReaderServiceReaderProperty &p, uint32_t id = READER_ID)
    {
        return service_->parent.createReader(&service_->parent, &readerWR_, id, nullptr, listener_.sample(),
                                             listener_.activity(), nullptr, &p, readerEa_, worker_);
    }

    int32_t assertWriter(uint32_t n, const COMMENDSrReaderServiceRemoteWriterProperty &p, uint32_t id = READER_ID)
    {
        const MIGRtpsGuid guid = writerGuid(n);
        return COMMENDSrReaderService_assertRemoteWriter(service_, id, &guid, reference_, reference_, &p, worker_);
    }

    template <typename Area>
    bool copyArea(VRAKCursorPerWorker *cursors, const void *key, Area *out)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(cursors, &cursor, nullptr, worker_)) return false;
        const bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, key) &&
                           VRAKCursor_copyReadWriteArea(cursor, nullptr, out, (int32_t)sizeof(*out), 0, 0);
        VRAKCursor_finish(cursor);
        return found;
    }

    bool readerArea(COMMENDSrReaderServiceReaderRW *out, uint32_t id = READER_ID)
    {
        return copyArea(service_->parent.readerCursor, &id, out);
    }

    bool writerArea(uint32_t n, COMMENDSrReaderServiceRemoteWriterRW *out, uint32_t id = READER_ID)
    {
        COMMENDSrReaderServiceRemoteWriterKey key = {id, writerGuid(n)};
        return copyArea(service_->parent.remoteWriterCursor, &key, out);
    }

    int32_t recordCount(VRAKCursorPerWorker *cursors)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(cursors, &cursor, nullptr, worker_)) return -1;
        int32_t count = 0;
        VRAKCursor_gotoTopFnc(cursor);
        while (VRAKCursor_gotoNextFnc(cursor)) ++count;
        VRAKCursor_finish(cursor);
        return count;
    }

    /* The ACKNACK-kind submessages of every message sent so far. */
    std::vector<reliabilitytest::Submessage> acks()
    {
        std::vector<reliabilitytest::Submessage> out;
        for (const auto &m : sent()) {
            for (const auto &s : submessagesOf(m.bytes)) {
                if (s.id == MIG_RTPS_ACK || s.id == MIG_RTPS_ACK_BATCH || s.id == MIG_RTPS_ACK_SESSION)
                    out.push_back(s);
            }
        }
        return out;
    }

    /* Runs edit(writer RO, writer RW) inside the writer's RW area, as the
     * receive path changes a writer; false when there is no such writer. */
    template <typename Edit>
    bool editWriter(uint32_t n, Edit edit, uint32_t id = READER_ID)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->parent.remoteWriterCursor, &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        const COMMENDSrReaderServiceRemoteWriterKey key = {id, writerGuid(n)};
        bool done = false;
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
            const auto *ro =
                static_cast<const COMMENDSrReaderServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
            auto *rw =
                static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (ro != nullptr && rw != nullptr) {
                edit(*ro, *rw);
                VRAKCursor_finishReadWriteArea(cursor);
                done = true;
            }
        }
        VRAKCursor_finish(cursor);
        return done;
    }

    /* The writer record's weak reference: the ACK-once event's cookie. */
    bool writerReference(uint32_t n, VRAKWeakReference *out, uint32_t id = READER_ID)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->parent.remoteWriterCursor, &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        const COMMENDSrReaderServiceRemoteWriterKey key = {id, writerGuid(n)};
        const bool found =
            VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) && VRAKCursor_getWeakReference(cursor, nullptr, out);
        VRAKCursor_finish(cursor);
        return found;
    }

    /* Runs the ACK-once event of writer n at the given time, as the event
     * thread does once the delay the receive path chose has passed. The
     * event comes back only when its answer was suppressed: then at
     * *rearmedAt when given, and not at all otherwise. */
    void fireAckOnce(uint32_t n, const ORXNtpTime &at, uint32_t id = READER_ID, ORXNtpTime *rearmedAt = nullptr)
    {
        VRAKWeakReference wr;
        ASSERT_TRUE(writerReference(n, &wr, id));
        ORXEventCookie cookie;
        memset(&cookie, 0, sizeof(cookie));
        memcpy(cookie.u.bytes, &wr, sizeof(wr));
        ORXNtpTime newTime = {0, 0}, newSnooze = {0, 0};
        const int32_t rearmed = COMMENDSrReaderService_onAckOnceEvent(
            &service_->ackOnceEventListener.parent, &newTime, &newSnooze, &at, &at, &newSnooze, &cookie, worker_);
        EXPECT_EQ(rearmed, rearmedAt != nullptr ? 1 : 0);
        if (rearmedAt != nullptr) *rearmedAt = newTime;
    }

    COMMENDSrReaderService *service_ = nullptr;
    reliabilitytest::ScriptedReaderListener listener_;
    VRAKWeakReference readerWR_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    uint8_t reference_[COMMEND_SRR_REFERENCE_SIZE];
};

} // namespace srrtest

#endif /* tests_commend_srr_SrReaderServiceTestSupport_h */
