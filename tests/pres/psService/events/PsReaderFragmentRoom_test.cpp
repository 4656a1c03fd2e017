/* The room a reader keeps for samples in reassembly: scaled to the type's
 * bound for a reliable reader with pooled buffers, so that one remote writer
 * pins at most its send window of full buffers and another still finds
 * room; the limits as given otherwise. */
#include <gtest/gtest.h>

#include "pres/psService/events/PsReaderEnable.h"
#include "pres/psService/records/PsEndpointProperty.h"

namespace psreaderfragmentroom_test {
namespace {

struct RoomCase {
    const char *name;
    int32_t maxFragmentedSamples;
    int32_t maxPerRemoteWriter;
    int32_t dynamic;
    int32_t reliable;
    int32_t sampleMaxSize;
    int32_t expectedTotal;
    int32_t expectedPerWriter;
};

PRESPsReaderFragmentationResourceLimits limitsOf(const RoomCase &c)
{
    PRESPsReaderFragmentationResourceLimits f{};
    f.initialFragmentedSamples = 0;
    f.maxFragmentedSamples = c.maxFragmentedSamples;
    f.maxFragmentedSamplesPerRemoteWriter = c.maxPerRemoteWriter;
    f.maxFragmentsPerSample = -1;
    f.dynamicallyAllocateFragmentedSamples = c.dynamic;
    return f;
}

constexpr int32_t kMiB = 1024 * 1024;

const RoomCase kRoomCases[] = {
    /* 1 MiB samples: the writer's least window of 64, of which the 64 MiB
     * budget per writer pays for 63 once the bound is a little more than
     * 1 MiB; two of them in all, where the limits allowed 256. */
    {"OneMiBBound", 256, 1024, 0, 1, kMiB + 20, 126, 63},
    {"ExactlyOneMiBBound", 256, 1024, 0, 1, kMiB, 128, 64},
    /* A bound of 64 KiB and a little: 127 a window (8 MiB of them). */
    {"SixtyFourKiBBound", 256, 1024, 0, 1, 65556, 254, 127},
    /* Small samples: the largest window, and each writer half the room. */
    {"SmallBound", 256, 1024, 0, 1, 4096, 256, 128},
    /* Large bounds: as many buffers as the byte budget pays for. */
    {"SixteenMiBBound", 256, 1024, 0, 1, 16 * kMiB + 20, 6, 3},
    {"HugeBound", 256, 1024, 0, 1, 128 * kMiB, 2, 1},
    /* Unlimited room becomes two windows too. */
    {"UnlimitedRoom", -1, 1024, 0, 1, kMiB, 128, 64},
    /* A configured room below two windows stays, each writer half of it. */
    {"SmallConfiguredRoom", 4, 1024, 0, 1, kMiB, 4, 2},
    {"OneSlot", 1, 1024, 0, 1, kMiB, 1, 1},
    /* A configured per-writer limit below the window stays. */
    {"SmallPerWriter", 256, 3, 0, 1, kMiB, 128, 3},
    /* Best effort, dynamic buffers or an unknown bound: as configured. */
    {"BestEffort", 4, 1024, 0, 0, kMiB, 4, 1024},
    {"DynamicBuffers", 256, 1024, 1, 1, kMiB, 256, 1024},
    {"NoBound", 256, 1024, 0, 1, 0, 256, 1024},
    {"NoPerWriterLimit", 4, 0, 0, 0, kMiB, 4, 1},
};

class ReaderFragmentRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(ReaderFragmentRoom, FollowsTheBoundForReliablePooledReaders)
{
    const RoomCase &c = GetParam();
    const PRESPsReaderFragmentationResourceLimits f = limitsOf(c);
    int32_t total = -2, perWriter = -2;
    PRESPsService_getReaderFragmentRoom(&total, &perWriter, &f, c.reliable, c.sampleMaxSize);
    EXPECT_EQ(total, c.expectedTotal);
    EXPECT_EQ(perWriter, c.expectedPerWriter);
    /* No single writer takes the whole room once it is scaled. */
    if (c.reliable && !c.dynamic && c.sampleMaxSize > 0 && total > 1) {
        EXPECT_LT(perWriter, total);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderFragmentRoom, ::testing::ValuesIn(kRoomCases),
                         [](const ::testing::TestParamInfo<RoomCase> &param) { return std::string(param.param.name); });

} // namespace
} // namespace psreaderfragmentroom_test
