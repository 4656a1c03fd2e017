/* Receive threads deliver to one best-effort reader at the same time, each
 * from its own remote writer, while another writer is matched and removed:
 * the reader's record area serialises the receive path, so the listener
 * calls, the pairs' states and the reader's counters stay exact. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "commend/anonr/ReaderReceiveTestSupport.h"
#include "commend/anonr/ReaderServiceTestSupport.h"
#include "commend/ber/BeReaderService.h"
#include "commend/facade/FacadeOperations.h"
#include "vrak/database/Database.h"

using namespace readertest;

namespace {

// Only the table name and the reader name are chosen here. The service, interpreter, factory, main
// worker, event recorder and readerEa come from the shared fixture template.
class BeReaderServiceThreads : public ReaderServiceFixture<COMMENDBeReaderService, COMMENDBeReaderServiceTableProperty,
                                                           COMMENDBeReaderService_new> {
protected:
    BeReaderServiceThreads() : ReaderServiceFixture("ber tables", "ber reader") {}
};

// One complete message: header, INFO_DST, then a single little-endian DATA submessage with a
// 12-byte payload. Writer id and number are parameters, so a receive thread can speak for its own
// writer.
Bytes dataMessage(uint32_t writerId, uint32_t sn)
{
    Bytes m = interptest::header();
    gentest::putBytes(m, interptest::infoDst(interptest::RECEIVER));
    const Bytes payload = pattern(12);
    // The submessage length is 20 fixed bytes (2 extra flags, 2 offset, 4 reader id, 4 writer id,
    // 8 sequence number) plus the payload, 32 in total.
    gentest::putHeader(m, MIG_RTPS_DATA, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, static_cast<uint16_t>(20 + 12), true);
    gentest::put16(m, 0, true);
    // Offset from the end of this field to what follows the sequence number: 4 + 4 + 8 = 16.
    gentest::put16(m, 16, true);
    // Object ids are byte sequences in RTPS, so they stay big-endian although flag E makes the
    // numbers around them little-endian.
    gentest::putBE32(m, interptest::READER_OID);
    gentest::putBE32(m, writerId);
    gentest::putSn(m, 0, sn, true);
    gentest::putBytes(m, payload);
    return m;
}

// Each thread sends 1 to 200 in order from its own writer, so no pair sees a gap or a duplicate.
// Exactly 3 * 200 = 600 listener calls and 600 counted samples must result; an update lost to a
// race shows as a different number.
TEST_F(BeReaderServiceThreads, OneReaderManyReceiveThreads)
{
    COMMENDBeReaderServiceReaderProperty property{};
    property.localReader.noEntryports = 1;
    property.localReader.multicastLocator.kind = -1;
    COMMENDReaderService *s = &service->base;
    VRAKWeakReference readerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(s->createReader(s, &readerWR, interptest::READER_OID, nullptr, &events.sample, nullptr, nullptr,
                              &property, readerEa, worker),
              1);
    const int threads = 3;
    const uint32_t perThread = 200;
    const unsigned char info[COMMEND_REMOTE_WRITER_INFO_SIZE] = {1};
    for (int t = 0; t < threads; ++t) {
        // Object ids become 0x1C2, 0x2C2 and 0x3C2. The receive threads rebuild them with the same
        // formula, and the two must agree for a sample to find its pair.
        const MIGRtpsGuid guid = {gentest::LOCAL_PREFIX.hostId, gentest::LOCAL_PREFIX.appId,
                                  gentest::LOCAL_PREFIX.instanceId, 0x000001C2u + 0x100u * static_cast<uint32_t>(t)};
        ASSERT_EQ(s->assertRemoteWriter(s, interptest::READER_OID, &guid, info, nullptr, nullptr, worker), 1);
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> receivers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and has to outlive the joins below.
        receivers.emplace_back([&, t] {
            // A worker of its own for this thread, since the main thread goes on using the
            // fixture's worker at the same time.
            VRAKWorker *w = VRAKWorkerFactory_createWorker(factory, "receive");
            ASSERT_NE(w, nullptr);
            const ORXNtpTime receivedAt = {t, 0};
            while (!go.load()) std::this_thread::yield();
            for (uint32_t sn = 1; sn <= perThread; ++sn) {
                const Bytes m = dataMessage(0x000001C2u + 0x100u * static_cast<uint32_t>(t), sn);
                // Words instead of bytes give the buffer 4-byte alignment; the size is rounded up,
                // so 70 bytes would take 18 words.
                std::vector<uint32_t> aligned((m.size() + 3) / 4);
                std::memcpy(aligned.data(), m.data(), m.size());
                const VRAKBuffer buffer = {static_cast<int32_t>(m.size()), reinterpret_cast<char *>(aligned.data())};
                MIGInterpreterContext *c = MIGInterpreter_getContext(interpreter, 1, w);
                ASSERT_NE(c, nullptr);
                MIGInterpreter_parse(interpreter, c, &buffer, &receivedAt, nullptr, w);
            }
            VRAKWorkerFactory_destroyWorkerEx(factory, w, nullptr);
        });
    }
    go = true;
    /* A fourth writer comes and goes meanwhile. */
    const MIGRtpsGuid churn = {gentest::LOCAL_PREFIX.hostId, gentest::LOCAL_PREFIX.appId,
                               gentest::LOCAL_PREFIX.instanceId, 0x000009C2u};
    // EXPECT, not ASSERT, until the joins: returning early would destroy joinable threads and
    // terminate the process.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(s->assertRemoteWriter(s, interptest::READER_OID, &churn, info, nullptr, nullptr, worker), 1);
        EXPECT_EQ(s->removeRemoteWriter(s, interptest::READER_OID, &churn, worker), 1);
    }
    for (std::thread &t : receivers) t.join();
    EXPECT_EQ(events.calls.size(), static_cast<size_t>(threads) * perThread) << "every sample once, none lost";
    COMMENDLocalReaderStatistics r{};
    ASSERT_EQ(s->getLocalReaderStatistics(s, &r, &readerWR, 0, worker), 1);
    EXPECT_EQ(r.received_sample_count.total, static_cast<uint64_t>(threads) * perThread);
    ASSERT_EQ(s->destroyReader(s, interptest::READER_OID, worker), 1);
}

} // namespace
