/* Several threads build and send through one generator at once, each in its
 * own worker's context.
 * Every message that arrives must be exactly one thread's message. */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "mig/generator/Generator.h"
#include "mig/generator/GeneratorTestSupport.h"

using namespace gentest;

namespace {

struct LockedPort {
    MIGGeneratorSendPort port;
    std::mutex mutex;
    std::vector<Bytes> messages;
    static int32_t query(MIGGeneratorSendPort *, int32_t *size, int32_t *gather, void *, const void *, int32_t,
                         VRAKWorker *) noexcept
    {
        *size = 1400;
        *gather = 32;
        return 1;
    }
    static int32_t send(MIGGeneratorSendPort *p, void *, const void *, int32_t, const VRAKBuffer *buffers,
                        int32_t count, int32_t, const MIGGeneratorCaptureInfo *, VRAKWorker *) noexcept
    {
        Bytes m;
        for (int32_t i = 0; i < count; ++i)
            m.insert(m.end(), buffers[i].pointer, buffers[i].pointer + buffers[i].length);
        LockedPort *self = static_cast<LockedPort *>(p->userData);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->messages.push_back(m);
        return 1;
    }
    LockedPort() : port{query, send, nullptr, this} {}
};

TEST(GeneratorThreads, ThreadsBuildInTheirOwnContexts)
{
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
    ASSERT_NE(factory, nullptr);
    LockedPort port;
    TestClock clock;
    MIGGeneratorProperty property = MIG_GENERATOR_PROPERTY_DEFAULT;
    property.enableMessageLengthHeaderExtension = 1;
    property.checksumEnabled = 1;
    property.checksumKind = MIG_GENERATOR_CHECKSUM_KIND_CRC32C;
    MIGGenerator *g = MIGGenerator_new(&LOCAL_PREFIX, &port.port, &property, &clock.clock, nullptr, factory);
    ASSERT_NE(g, nullptr);
    const int THREADS = 4, MESSAGES = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            VRAKWorker *w = VRAKWorkerFactory_createWorker(factory, "thread");
            const MIGRtpsGuid reader = {static_cast<uint32_t>(t + 1), 2, 3, 0x1C7};
            Bytes payload(100, static_cast<uint8_t>(t));
            payload[0] = 0;
            payload[1] = 1;
            MIGGeneratorSerializedData entry;
            MIGGeneratorSample s;
            setSample(&s, &entry, payload, MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D, 1);
            static const int destination = 0;
            for (int i = 0; i < MESSAGES; ++i) {
                s.sn.low = static_cast<uint32_t>(i);
                EXPECT_EQ(MIGGenerator_beginMessage(g, -1, nullptr, &destination, 1, 0, nullptr, w), 1);
                for (int k = 0; k < 5; ++k) {
                    EXPECT_EQ(MIGGenerator_addData(g, nullptr, &reader, 0x1C2, nullptr, &s, 0, w), 1);
                }
                EXPECT_EQ(MIGGenerator_finishMessage(g, w), 1);
            }
            VRAKWorkerFactory_destroyWorkerEx(factory, w, nullptr);
        });
    }
    for (std::thread &t : threads) t.join();
    /* 5 DATA of 124 octets after INFO_DST: 20 + 12 + 16 + 620 = 668 per message. */
    ASSERT_EQ(port.messages.size(), static_cast<size_t>(THREADS * MESSAGES));
    for (const Bytes &m : port.messages) {
        ASSERT_EQ(m.size(), 668u);
        EXPECT_EQ(m[24] | m[25] << 8 | m[26] << 16 | m[27] << 24, 668) << "the header extension's length";
        const uint8_t owner = m[20 + 12 + 7];
        for (size_t at = 48; at < m.size(); at += 124) {
            EXPECT_EQ(m[at], MIG_RTPS_DATA);
            EXPECT_EQ(m[at + 24 + 10], owner - 1) << "one thread's payload only";
        }
    }
    MIGGenerator_delete(g, nullptr);
    VRAKWorkerFactory_delete(factory);
}

} // namespace
