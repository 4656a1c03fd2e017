/* Coherent sets through the API, between writers and readers of one
 * participant: a reader with coherent access takes a writer's set whole
 * once it ends and never a set left open at the writer's deletion (a
 * reader without it takes the samples as they come); a set holds its own
 * writer's changes alone; begin and end are refused on a
 * writer without coherent access and an end without a begin; a coherent
 * reader does not match a writer without coherent access. */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"
#include "ZephcSixTopic.h"

namespace {

using namespace std::chrono_literals;

/* How long a test waits to see that samples are held back: a reader that
 * handed them out would have done so well within it (the samples travel
 * within this process); on a loaded machine a longer delay can only make
 * the check pass without showing anything, never fail. */
constexpr auto HOLD_BACK_WAIT = 300ms;

zephc::EndpointQos coherentQos()
{
    zephc::EndpointQos qos = reliableKeepAll();
    qos.coherentAccess = true;
    return qos;
}

class ZephcCoherent : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        zephc::ParticipantOptions options;
        options.domainId = testsupport::claimedDomain();
        options.discovery = zephc::DiscoveryMode::Manual;
        participant_ = zephc::Participant::create(options);
        ASSERT_NE(participant_, nullptr) << logtest::allLogged();
        ASSERT_TRUE(participant_->registerType("Six", sixPlugin()));
        topic_ = participant_->createTopic("CoherentSquares", "Six");
        ASSERT_NE(topic_, nullptr);
    }
    void TearDown() override
    {
        participant_.reset();
        logtest::LogFixture::TearDown();
    }

    /* Writes samples first .. last. */
    static void writeRange(zephc::Writer *writer, uint32_t first, uint32_t last)
    {
        for (uint32_t k = first; k <= last; ++k) {
            unsigned char sample[6];
            sampleOf(k, sample);
            ASSERT_TRUE(writer->write(sample)) << k << logtest::allLogged();
        }
    }
    /* One take of everything the reader holds into taken; the number taken. */
    static int32_t takeInto(zephc::Reader *reader, Taken &taken)
    {
        return reader->take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
    }
    bool matched(zephc::Writer *writer, zephc::Reader *reader)
    {
        return testsupport::pollUntil(
            [&] { return writer->publicationMatched().current == 1 && reader->subscriptionMatched().current == 1; });
    }

    std::unique_ptr<zephc::Participant> participant_;
    zephc::Topic *topic_ = nullptr;
};

/* Nothing of an open set reaches the reader; the end hands the set out at
 * once, whole, in one take. */
TEST_F(ZephcCoherent, AReaderTakesASetWholeOnceItEnds)
{
    zephc::Writer *writer = participant_->createWriter(topic_, coherentQos());
    zephc::Reader *reader = participant_->createReader(topic_, coherentQos());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(matched(writer, reader)) << logtest::allLogged();
    constexpr uint32_t SET = 12;
    for (int round = 0; round < 2; ++round) {
        const uint32_t first = (uint32_t)round * SET + 1;
        ASSERT_TRUE(writer->beginCoherentChanges()) << logtest::allLogged();
        writeRange(writer, first, first + SET - 1);
        Taken early;
        std::this_thread::sleep_for(HOLD_BACK_WAIT);
        EXPECT_EQ(takeInto(reader, early), 0) << "round " << round;
        ASSERT_TRUE(writer->endCoherentChanges()) << logtest::allLogged();
        Taken taken;
        int32_t firstTake = 0;
        ASSERT_TRUE(testsupport::pollUntil([&] {
            firstTake = takeInto(reader, taken);
            return firstTake != 0;
        })) << logtest::allLogged();
        EXPECT_EQ(firstTake, (int32_t)SET) << "round " << round;
        for (uint32_t k = first; k < first + SET; ++k) EXPECT_EQ(taken.count[k], 1) << k;
    }
}

/* Writes outside a set reach a coherent reader as they come; a second
 * coherent writer's open set does not hold them (each writer has a
 * publisher of its own). */
TEST_F(ZephcCoherent, ASetHoldsItsOwnWritersChangesAlone)
{
    zephc::Writer *inSet = participant_->createWriter(topic_, coherentQos());
    zephc::Writer *outside = participant_->createWriter(topic_, coherentQos());
    zephc::Reader *reader = participant_->createReader(topic_, coherentQos());
    ASSERT_NE(inSet, nullptr) << logtest::allLogged();
    ASSERT_NE(outside, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 2; }));
    ASSERT_TRUE(inSet->waitForMatch(1, 20s));
    ASSERT_TRUE(outside->waitForMatch(1, 20s));
    ASSERT_TRUE(inSet->beginCoherentChanges()) << logtest::allLogged();
    writeRange(inSet, 1, 5);
    writeRange(outside, 6, 10);
    Taken taken;
    ASSERT_TRUE(testsupport::pollUntil([&] {
        takeInto(reader, taken);
        return taken.distinct() >= 5;
    })) << logtest::allLogged();
    std::this_thread::sleep_for(HOLD_BACK_WAIT);
    takeInto(reader, taken);
    {
        std::lock_guard<std::mutex> hold(taken.lock);
        EXPECT_EQ(taken.count.size(), 5u);
        for (uint32_t k = 6; k <= 10; ++k) EXPECT_EQ(taken.count[k], 1) << k;
    }
    ASSERT_TRUE(inSet->endCoherentChanges()) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] {
        takeInto(reader, taken);
        return taken.distinct() >= 10;
    })) << logtest::allLogged();
    EXPECT_TRUE(taken.eachOnce());
}

/* A set still open when its writer goes is never handed out; a set the
 * writer ended before is. */
TEST_F(ZephcCoherent, ASetLeftOpenAtTheWritersDeletionIsNotDelivered)
{
    zephc::Writer *writer = participant_->createWriter(topic_, coherentQos());
    zephc::Reader *reader = participant_->createReader(topic_, coherentQos());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(matched(writer, reader)) << logtest::allLogged();
    ASSERT_TRUE(writer->beginCoherentChanges());
    writeRange(writer, 1, 4);
    ASSERT_TRUE(writer->endCoherentChanges());
    ASSERT_TRUE(writer->beginCoherentChanges());
    writeRange(writer, 5, 9);
    Taken taken;
    ASSERT_TRUE(testsupport::pollUntil([&] {
        takeInto(reader, taken);
        return taken.distinct() >= 4;
    })) << logtest::allLogged();
    /* The open set's samples have time to arrive before the writer goes. */
    std::this_thread::sleep_for(HOLD_BACK_WAIT);
    ASSERT_TRUE(participant_->deleteWriter(writer));
    ASSERT_TRUE(testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 0; }));
    std::this_thread::sleep_for(HOLD_BACK_WAIT);
    takeInto(reader, taken);
    std::lock_guard<std::mutex> hold(taken.lock);
    EXPECT_EQ(taken.count.size(), 4u);
    for (uint32_t k = 1; k <= 4; ++k) EXPECT_EQ(taken.count[k], 1) << k;
}

/* A reader without coherent access matches a coherent writer and takes
 * the samples of its open set as they come. */
TEST_F(ZephcCoherent, APlainReaderTakesAnOpenSetsSamplesAsTheyCome)
{
    zephc::Writer *writer = participant_->createWriter(topic_, coherentQos());
    zephc::Reader *reader = participant_->createReader(topic_, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(matched(writer, reader)) << logtest::allLogged();
    ASSERT_TRUE(writer->beginCoherentChanges());
    writeRange(writer, 1, 6);
    Taken taken;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        takeInto(reader, taken);
        return taken.hasAll(6);
    })) << logtest::allLogged();
    EXPECT_TRUE(writer->endCoherentChanges());
}

/* Refusals: begin and end on a writer without coherent access, an end
 * without a begin, and one end too many after nested pairs. Nested pairs
 * and a partition change of a coherent writer are accepted. */
TEST_F(ZephcCoherent, BeginAndEndRefuseWhatTheyCannotDo)
{
    zephc::Writer *plain = participant_->createWriter(topic_, reliableKeepAll());
    ASSERT_NE(plain, nullptr) << logtest::allLogged();
    EXPECT_FALSE(plain->beginCoherentChanges());
    EXPECT_FALSE(plain->endCoherentChanges());
    EXPECT_TRUE(logtest::logged("the writer has no coherent access")) << logtest::allLogged();

    zephc::Writer *coherent = participant_->createWriter(topic_, coherentQos());
    ASSERT_NE(coherent, nullptr) << logtest::allLogged();
    EXPECT_FALSE(coherent->endCoherentChanges());
    EXPECT_TRUE(logtest::logged("no coherent set is open")) << logtest::allLogged();
    EXPECT_TRUE(coherent->beginCoherentChanges());
    EXPECT_TRUE(coherent->beginCoherentChanges());
    EXPECT_TRUE(coherent->endCoherentChanges());
    EXPECT_TRUE(coherent->endCoherentChanges());
    EXPECT_FALSE(coherent->endCoherentChanges());
    EXPECT_TRUE(coherent->setPartition({"elsewhere"})) << logtest::allLogged();
    EXPECT_TRUE(coherent->beginCoherentChanges());
    EXPECT_TRUE(coherent->endCoherentChanges());
}

/* A coherent reader and a writer without coherent access do not match;
 * both report the presentation (policy id 3). */
TEST_F(ZephcCoherent, ACoherentReaderDoesNotMatchAPlainWriter)
{
    zephc::Writer *writer = participant_->createWriter(topic_, reliableKeepAll());
    zephc::Reader *reader = participant_->createReader(topic_, coherentQos());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return writer->offeredIncompatibleQos().total >= 1 && reader->requestedIncompatibleQos().total >= 1; }));
    EXPECT_EQ(writer->offeredIncompatibleQos().lastPolicyId, 3);
    EXPECT_EQ(reader->requestedIncompatibleQos().lastPolicyId, 3);
    EXPECT_EQ(reader->subscriptionMatched().current, 0);
}

} // namespace
