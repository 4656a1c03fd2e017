/* A writer and a reader of one topic in the same participant match with
 * no help, as a peer's would: matched counts, samples reliable or best
 * effort, a dispose, the history of a transient-local writer for a reader
 * created after the writes, and unmatching when either side is deleted. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "support/ZephcRemoteEndpoints.h"
#include "zephc/Zephc.h"
#include "ZephcSixTopic.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t LOCAL_SAMPLES = 200;

/* One participant with the type and the topic, alone in its domain and
 * nothing asserted by hand, so a match can only come from within. Its
 * discovery runs with itself as its peer: its own announcements reach it
 * and must not add a second match. */
struct OneParticipant {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *topic = nullptr;

    bool start(bool matchOwnEndpoints = true)
    {
        zephc::ParticipantOptions options;
        options.matchOwnEndpoints = matchOwnEndpoints;
        options.domainId = testsupport::claimedDomain();
        options.discovery = zephc::DiscoveryMode::Simple;
        options.initialPeers = {"127.0.0.1"};
        options.multicastAddress.clear();
        participant = zephc::Participant::create(options);
        if (participant == nullptr || !participant->registerType("Six", sixPlugin())) return false;
        topic = participant->createTopic("Squares", "Six");
        return topic != nullptr;
    }
};

class ZephcLocalMatch : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ASSERT_TRUE(side_.start()) << logtest::allLogged();
    }
    void TearDown() override
    {
        side_.participant.reset();
        logtest::LogFixture::TearDown();
    }

    bool bothMatchedOnce(zephc::Writer *writer, zephc::Reader *reader)
    {
        return testsupport::pollUntil(
            [&] { return writer->publicationMatched().current == 1 && reader->subscriptionMatched().current == 1; });
    }

    /* What a reader's callback takes: a member, so that it outlives the
     * participant, whose receive threads may call the callback until
     * TearDown deletes it. */
    Taken taken_;
    OneParticipant side_;
};

/* ---- Samples ------------------------------------------------------------------------ */

struct LocalCase {
    const char *name;
    zephc::EndpointQos qos;
};

void PrintTo(const LocalCase &c, std::ostream *os) { *os << c.name; }

zephc::EndpointQos bestEffort()
{
    zephc::EndpointQos qos = reliableKeepAll();
    qos.reliability = zephc::Reliability::BestEffort;
    return qos;
}

zephc::EndpointQos consistentQos()
{
    zephc::EndpointQos qos = reliableKeepAll();
    qos.instanceStateConsistency = true;
    return qos;
}

class ZephcLocalSamples : public ZephcLocalMatch, public ::testing::WithParamInterface<LocalCase> {};

/* Reliable: every sample once and in order, then a dispose that the reader
 * sees as its instance's state; the same with instance-state consistency
 * on both (checked as against a peer of this system). Best effort: samples
 * arrive undamaged (a few may be dropped on a busy machine, so writing
 * goes on until some have). */
TEST_P(ZephcLocalSamples, WriterAndReaderOfOneParticipantExchangeSamples)
{
    const zephc::EndpointQos qos = GetParam().qos;
    const bool reliable = qos.reliability == zephc::Reliability::Reliable;
    zephc::Reader *reader = side_.participant->createReader(side_.topic, qos, [&](zephc::Reader &r) {
        r.take([&](const zephc::SampleInfo &info, const void *data) { taken_.add(info, data); });
    });
    zephc::Writer *writer = side_.participant->createWriter(side_.topic, qos);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 20s)) << logtest::allLogged();
    ASSERT_TRUE(reader->waitForMatch(1, 20s)) << logtest::allLogged();
    EXPECT_TRUE(bothMatchedOnce(writer, reader))
        << writer->publicationMatched().current << " " << reader->subscriptionMatched().current;

    uint32_t written = 0;
    auto writeOne = [&] {
        unsigned char sample[6];
        sampleOf(++written, sample);
        return writer->write(sample);
    };
    if (reliable) {
        while (written < LOCAL_SAMPLES) ASSERT_TRUE(writeOne()) << written << logtest::allLogged();
        ASSERT_TRUE(testsupport::pollUntil([&] { return taken_.hasAll(LOCAL_SAMPLES); }, 30s))
            << taken_.distinct() << logtest::allLogged();
        EXPECT_TRUE(taken_.eachOnce());
        EXPECT_EQ(taken_.outOfOrderCount(), 0u);
    } else {
        ASSERT_TRUE(testsupport::pollUntil([&] { return writeOne() && taken_.distinct() >= 5; }, 30s))
            << taken_.distinct() << logtest::allLogged();
        EXPECT_TRUE(taken_.eachOnce());
    }
    EXPECT_EQ(taken_.damagedCount(), 0u);
    if (!reliable) return;

    unsigned char first[6];
    sampleOf(1, first);
    ASSERT_TRUE(writer->dispose(first)) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] {
        std::lock_guard<std::mutex> hold(taken_.lock);
        return taken_.disposed == 1;
    })) << logtest::allLogged();
}

INSTANTIATE_TEST_SUITE_P(Qos, ZephcLocalSamples,
                         ::testing::Values(LocalCase{"ReliableKeepAll", reliableKeepAll()},
                                           LocalCase{"BestEffort", bestEffort()},
                                           LocalCase{"Consistent", consistentQos()}),
                         [](const ::testing::TestParamInfo<LocalCase> &i) { return std::string(i.param.name); });

/* A volatile keep-all writer keeps a sample only until every reader has
 * it: a reliable one none once acknowledged, a best-effort one its last
 * (its history held every sample written before); a transient-local one
 * keeps them all for late readers. */
struct KeptCase {
    const char *name;
    zephc::Reliability reliability;
    zephc::Durability durability;
    bool withReader;
    int64_t kept; /* -1: every sample written */
};
void PrintTo(const KeptCase &c, std::ostream *os) { *os << c.name; }

class ZephcKeepAllHistory : public ZephcLocalMatch, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(ZephcKeepAllHistory, KeepsWhatALateOrSlowReaderCouldStillNeed)
{
    const KeptCase &c = GetParam();
    zephc::EndpointQos qos = reliableKeepAll();
    qos.reliability = c.reliability;
    qos.durability = c.durability;
    zephc::Writer *writer = side_.participant->createWriter(side_.topic, qos);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    if (c.withReader) {
        zephc::Reader *reader = side_.participant->createReader(side_.topic, qos, [&](zephc::Reader &r) {
            r.take([&](const zephc::SampleInfo &info, const void *data) { taken_.add(info, data); });
        });
        ASSERT_NE(reader, nullptr) << logtest::allLogged();
        ASSERT_TRUE(bothMatchedOnce(writer, reader)) << logtest::allLogged();
    }
    constexpr uint32_t WRITTEN = 300;
    for (uint32_t k = 1; k <= WRITTEN; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample)) << k << logtest::allLogged();
    }
    /* What the writer gives up goes once the reader has the samples. */
    if (c.withReader) {
        (void)testsupport::pollUntil([&] {
            std::lock_guard<std::mutex> hold(taken_.lock);
            return taken_.count.count(WRITTEN) != 0;
        });
    }
    const int64_t kept = c.kept < 0 ? (int64_t)WRITTEN : c.kept;
    EXPECT_TRUE(testsupport::pollUntil([&] { return writer->counts().sampleCount == kept; }))
        << writer->counts().sampleCount;
}

INSTANTIATE_TEST_SUITE_P(
    Qos, ZephcKeepAllHistory,
    ::testing::Values(
        KeptCase{"BestEffortNoReader", zephc::Reliability::BestEffort, zephc::Durability::Volatile, false, 1},
        KeptCase{"BestEffortReader", zephc::Reliability::BestEffort, zephc::Durability::Volatile, true, 1},
        KeptCase{"ReliableNoReader", zephc::Reliability::Reliable, zephc::Durability::Volatile, false, 0},
        KeptCase{"ReliableReader", zephc::Reliability::Reliable, zephc::Durability::Volatile, true, 0},
        KeptCase{"TransientLocal", zephc::Reliability::Reliable, zephc::Durability::TransientLocal, false, -1},
        KeptCase{"BestEffortTransientLocal", zephc::Reliability::BestEffort, zephc::Durability::TransientLocal, true,
                 -1}),
    [](const ::testing::TestParamInfo<KeptCase> &i) { return std::string(i.param.name); });

/* A transient-local writer's last sample of each key reaches a reader of
 * its own participant created after the writes. */
TEST_F(ZephcLocalMatch, LateReaderGetsTheTransientLocalHistory)
{
    zephc::EndpointQos qos;
    qos.reliability = zephc::Reliability::Reliable;
    qos.durability = zephc::Durability::TransientLocal;
    qos.history = zephc::HistoryKind::KeepLast;
    qos.historyDepth = 1;
    zephc::Writer *writer = side_.participant->createWriter(side_.topic, qos);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    for (uint32_t k = 1; k <= 3 * KEYS; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample)) << k << logtest::allLogged();
    }
    zephc::Reader *reader = side_.participant->createReader(side_.topic, qos);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(bothMatchedOnce(writer, reader)) << logtest::allLogged();
    Taken taken;
    ASSERT_TRUE(testsupport::pollUntil([&] {
        reader->take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
        return taken.distinct() >= KEYS;
    })) << taken.distinct()
        << logtest::allLogged();
    /* The last sample of each key, and nothing older. */
    std::lock_guard<std::mutex> hold(taken.lock);
    EXPECT_EQ(taken.count.size(), KEYS);
    for (uint32_t k = 2 * KEYS + 1; k <= 3 * KEYS; ++k) EXPECT_EQ(taken.count[k], 1) << k;
}

/* ---- Matching and unmatching ---------------------------------------------------------- */

class ZephcLocalUnmatch : public ZephcLocalMatch, public ::testing::WithParamInterface<bool> {};

/* Deleting either side takes the match from the other; an endpoint made
 * again matches anew (the total counts both). */
TEST_P(ZephcLocalUnmatch, DeletingOneSideUnmatchesTheOther)
{
    const bool deleteWriter = GetParam();
    zephc::Writer *writer = side_.participant->createWriter(side_.topic, reliableKeepAll());
    zephc::Reader *reader = side_.participant->createReader(side_.topic, reliableKeepAll());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(bothMatchedOnce(writer, reader)) << logtest::allLogged();
    if (deleteWriter) {
        ASSERT_TRUE(side_.participant->deleteWriter(writer));
        ASSERT_TRUE(testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 0; }))
            << logtest::allLogged();
        writer = side_.participant->createWriter(side_.topic, reliableKeepAll());
        ASSERT_NE(writer, nullptr) << logtest::allLogged();
        ASSERT_TRUE(bothMatchedOnce(writer, reader)) << logtest::allLogged();
        EXPECT_EQ(reader->subscriptionMatched().total, 2);
    } else {
        ASSERT_TRUE(side_.participant->deleteReader(reader));
        ASSERT_TRUE(testsupport::pollUntil([&] { return writer->publicationMatched().current == 0; }))
            << logtest::allLogged();
        reader = side_.participant->createReader(side_.topic, reliableKeepAll());
        ASSERT_NE(reader, nullptr) << logtest::allLogged();
        ASSERT_TRUE(bothMatchedOnce(writer, reader)) << logtest::allLogged();
        EXPECT_EQ(writer->publicationMatched().total, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Side, ZephcLocalUnmatch, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &i) {
    return std::string(i.param ? "WriterDeleted" : "ReaderDeleted");
});

/* A partition change of either side re-evaluates the match with the other
 * endpoint of the participant as with a peer's: the reader moved into the
 * writer's partition matches it, the writer moved out unmatches both. */
TEST_F(ZephcLocalMatch, PartitionChangesMatchAndUnmatch)
{
    zephc::EndpointQos writerQos = reliableKeepAll();
    writerQos.partition = {"red"};
    zephc::EndpointQos readerQos = reliableKeepAll();
    readerQos.partition = {"blue"};
    zephc::Writer *writer = side_.participant->createWriter(side_.topic, writerQos);
    zephc::Reader *reader = side_.participant->createReader(side_.topic, readerQos);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(reader->setPartition({"red"})) << logtest::allLogged();
    ASSERT_TRUE(bothMatchedOnce(writer, reader)) << logtest::allLogged();
    ASSERT_TRUE(writer->setPartition({"green"})) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return writer->publicationMatched().current == 0 && reader->subscriptionMatched().current == 0;
    })) << logtest::allLogged();
}

/* ---- Many endpoints ------------------------------------------------------------------ */

/* A thousand writers and a thousand readers in one participant (far more
 * than a group limit of 64 would let through, as each endpoint has a
 * group of its own), on topics of their own; a few more on the fixture's
 * topic match each other. Then everything goes, and nothing of it stays:
 * no remote rows for the endpoints that left, and a second round the same
 * as the first. */
TEST_F(ZephcLocalMatch, HoldsAThousandWritersAndReadersTwice)
{
    constexpr int CROWD = 1000;
    constexpr int32_t MATCHED = 3;
    zephc::Participant &p = *side_.participant;
    zephc::Topic *writerTopic = p.createTopic("CrowdOfWriters", "Six");
    zephc::Topic *readerTopic = p.createTopic("CrowdOfReaders", "Six");
    ASSERT_NE(writerTopic, nullptr);
    ASSERT_NE(readerTopic, nullptr);
    const zephc::EndpointQos qos = reliableKeepAll();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<zephc::Writer *> writers;
        std::vector<zephc::Reader *> readers;
        for (int i = 0; i < CROWD; ++i) {
            writers.push_back(p.createWriter(writerTopic, qos));
            ASSERT_NE(writers.back(), nullptr) << "writer " << i + 1 << logtest::allLogged();
        }
        for (int i = 0; i < CROWD; ++i) {
            readers.push_back(p.createReader(readerTopic, qos));
            ASSERT_NE(readers.back(), nullptr) << "reader " << i + 1 << logtest::allLogged();
        }
        std::vector<zephc::Writer *> matchedWriters;
        std::vector<zephc::Reader *> matchedReaders;
        for (int32_t i = 0; i < MATCHED; ++i) {
            matchedWriters.push_back(p.createWriter(side_.topic, qos));
            matchedReaders.push_back(p.createReader(side_.topic, qos));
            ASSERT_NE(matchedWriters.back(), nullptr) << logtest::allLogged();
            ASSERT_NE(matchedReaders.back(), nullptr) << logtest::allLogged();
        }
        for (int32_t i = 0; i < MATCHED; ++i) {
            EXPECT_TRUE(matchedWriters[i]->waitForMatch(MATCHED, 30s))
                << matchedWriters[i]->publicationMatched().current;
            EXPECT_TRUE(matchedReaders[i]->waitForMatch(MATCHED, 30s))
                << matchedReaders[i]->subscriptionMatched().current;
        }
        EXPECT_EQ(writers.front()->publicationMatched().current, 0);
        EXPECT_EQ(readers.back()->subscriptionMatched().current, 0);
        EXPECT_EQ(testsupport::remoteUserEndpointsOf(p, true, true), CROWD + MATCHED);
        EXPECT_EQ(testsupport::remoteUserEndpointsOf(p, false, true), CROWD + MATCHED);
        for (zephc::Writer *w : writers) ASSERT_TRUE(p.deleteWriter(w));
        for (zephc::Reader *r : readers) ASSERT_TRUE(p.deleteReader(r));
        for (zephc::Writer *w : matchedWriters) ASSERT_TRUE(p.deleteWriter(w));
        for (zephc::Reader *r : matchedReaders) ASSERT_TRUE(p.deleteReader(r));
        EXPECT_TRUE(testsupport::pollUntil([&] {
            return testsupport::remoteUserEndpointsOf(p, true, true) == 0 &&
                   testsupport::remoteUserEndpointsOf(p, false, true) == 0;
        })) << testsupport::remoteUserEndpointsOf(p, true, true)
            << " " << testsupport::remoteUserEndpointsOf(p, false, true);
    }
}

/* Each endpoint is entered in its own participant as a remote endpoint
 * when it is made, so its remote rows tell whether the participant's
 * endpoints can match each other: one writer and one reader row by
 * default, none with matchOwnEndpoints off. */
class ZephcLocalMatchOption : public logtest::LogFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ZephcLocalMatchOption, OwnEndpointsAreRemoteEndpointsOnlyWhenAsked)
{
    const bool matchOwn = GetParam();
    OneParticipant side;
    ASSERT_TRUE(side.start(matchOwn)) << logtest::allLogged();
    ASSERT_NE(side.participant->createWriter(side.topic, reliableKeepAll()), nullptr) << logtest::allLogged();
    ASSERT_NE(side.participant->createReader(side.topic, reliableKeepAll()), nullptr) << logtest::allLogged();
    EXPECT_EQ(testsupport::remoteUserEndpointsOf(*side.participant, true, true), matchOwn ? 1 : 0);
    EXPECT_EQ(testsupport::remoteUserEndpointsOf(*side.participant, false, true), matchOwn ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Option, ZephcLocalMatchOption, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &i) {
    return std::string(i.param ? "MatchOwn" : "PeersOnly");
});

} // namespace
