/* Readers fed through remote-writer queues: an isolated reader matches no
 * writer of its participant, takes what is added for a writer with a
 * queue under that writer's GUID, refuses samples of writers without
 * one; and the subscription-matched listener of a plain reader is called
 * once per writer that matches or leaves, with that writer. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/DdsRemoteWriterQueues.h"
#include "zephc/Zephc.h"
#include "ZephcSixTopic.h"

namespace remotequeuetest {
namespace {

using namespace std::chrono_literals;

/* The six-byte type, with or without its key (a reader without key has a
 * queue of its own kind, not the collator). */
PRESTypePlugin sixPluginKeyed(bool keyed)
{
    // Static, because the plug-in table is built from its address and the slot taken from that
    // table is called after this function has returned.
    static whdtest::TypeSizes unkeyedSizes;
    PRESTypePlugin plugin = sixPlugin();
    if (!keyed) {
        unkeyedSizes.keyKind = PRES_TYPEPLUGIN_NO_KEY;
        const PRESTypePlugin plain = sixtype::plugin(&unkeyedSizes, "Six");
        // Only the slot that reports the key kind is exchanged; all other slots stay those of the
        // keyed type. SetUp checks through the topic that the exchange took effect.
        plugin.getKeyKind = plain.getKeyKind;
    }
    return plugin;
}

// The participant is owned here, while topic is a plain pointer to something the participant made,
// so it must not be used once the participant is reset.
struct SixSide {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *topic = nullptr;
    bool start(bool keyed = true)
    {
        zephc::ParticipantOptions options;
        options.domainId = testsupport::claimedDomain();
        // A loopback peer and no multicast address keep discovery on this host.
        options.initialPeers = {"127.0.0.1"};
        options.multicastAddress.clear();
        participant = zephc::Participant::create(options);
        /* Fed samples are copied in with the type's copy slot. */
        PRESTypePlugin plugin = sixPluginKeyed(keyed);
        // The lambda captures nothing, which is what lets it become a plain function pointer. It
        // copies the whole six-byte sample and returns 1 for success.
        plugin.copySample = [](PRESTypePluginEndpointData, void *to, const void *from) -> int32_t {
            memcpy(to, from, 6);
            return 1;
        };
        // The null test comes first, so registerType is not called on a participant that could not
        // be created.
        if (participant == nullptr || !participant->registerType("Six", plugin)) return false;
        topic = participant->createTopic("Squares", "Six");
        return topic != nullptr;
    }
};

zephc::EndpointQos isolatedQos()
{
    zephc::EndpointQos qos;
    // The test feeds two samples with the same key hash before it takes any. Keep-all holds both,
    // where a keep-last depth of 1 would leave only the second.
    qos.history = zephc::HistoryKind::KeepAll;
    qos.properties.push_back(zephc::Property{"dds.data_reader.is_isolated", "true"});
    return qos;
}

// Builds a GUID that is not taken from any writer the tests create; the caller picks the last byte
// and the rest is fixed.
DDS_GUID_t madeUpWriter(uint8_t last)
{
    DDS_GUID_t g{};
    g.value[0] = 0x01;
    g.value[11] = 0x7E;
    g.value[15] = last;
    return g;
}

// Plain copies of the sample info fields the tests look at, so they stay usable after the loan has
// gone back.
struct Took {
    bool valid;
    zephc::InstanceState state;
    DDS_InstanceHandle_t writer;
};

class RemoteWriterQueues : public logtest::LogFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // The log fixture is set up before the participant starts and torn down after it is gone,
        // so it covers the participant's whole life and start-up failures can be printed.
        logtest::LogFixture::SetUp();
        ASSERT_TRUE(side_.start(GetParam())) << logtest::allLogged();
        ASSERT_EQ(side_.topic->keyed(), GetParam());
    }
    void TearDown() override
    {
        side_.participant.reset();
        logtest::LogFixture::TearDown();
    }
    std::vector<Took> takeAll(zephc::Reader *reader)
    {
        std::vector<Took> out;
        DDS_SampleInfoSeq infos{};
        uint8_t isLoan = 0;
        void **pointers = nullptr;
        int32_t count = 0;
        DDS_DataReader *r = DDS_DataReader_of(reader);
        // No buffer is handed in, so the samples come back as a loan. Any result other than OK,
        // such as having nothing to take, gives an empty vector, which lets pollUntil call this
        // again and again.
        if (DDS_DataReader_read_or_take_untypedI(r, &isLoan, &pointers, &count, &infos, 0, 0, 1, nullptr, 6,
                                                 DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                                                 DDS_ANY_INSTANCE_STATE, 1) != DDS_RETCODE_OK) {
            return out;
        }
        for (int32_t i = 0; i < count; ++i) {
            const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            out.push_back(
                Took{info->valid_data != 0, (zephc::InstanceState)info->instance_state, info->publication_handle});
        }
        // The loan must be returned after the infos have been read and before the next take; the
        // copied entries in out do not depend on it.
        EXPECT_EQ(DDS_DataReader_return_loan_untypedI(r, pointers, &infos), DDS_RETCODE_OK);
        return out;
    }

    SixSide side_;
};

TEST_P(RemoteWriterQueues, IsolatedReaderTakesOnlyWhatIsFed)
{
    zephc::Writer *writer = side_.participant->createWriter(side_.topic, zephc::EndpointQos{});
    zephc::Reader *plain = side_.participant->createReader(side_.topic, zephc::EndpointQos{});
    zephc::Reader *isolated = side_.participant->createReader(side_.topic, isolatedQos());
    ASSERT_TRUE(writer != nullptr && plain != nullptr && isolated != nullptr) << logtest::allLogged();
    /* Both sides: a write before the writer matched would reach nobody. */
    ASSERT_TRUE(plain->waitForMatch(1, 30s));
    ASSERT_TRUE(writer->waitForMatch(1, 30s));
    unsigned char sample[6];
    sampleOf(1, sample);
    ASSERT_TRUE(writer->write(sample));
    ASSERT_TRUE(testsupport::pollUntil([&] { return !takeAll(plain).empty(); }));
    // Checked only after the plain reader has received a sample. By then the writer had matched a
    // reader of this topic, so zero is a meaningful result and not merely an early one.
    EXPECT_EQ(isolated->subscriptionMatched().current, 0);
    EXPECT_EQ(writer->publicationMatched().current, 1) << "the plain reader alone";
    EXPECT_TRUE(takeAll(isolated).empty());
    EXPECT_FALSE(isolated->setPartition({"*"})) << "its partition is its own";

    DDS_DataReader *r = DDS_DataReader_of(isolated);
    const DDS_GUID_t fed = madeUpWriter(0x02);
    DDS_WriteParams_t params{};
    params.source_timestamp = {1234, 567890123u};
    // The same parameters serve the samples and the dispose. The dispose passes no sample, so this
    // key hash is what ties it to the instance of the two samples.
    params.handle.keyHash[0] = 1;
    EXPECT_EQ(DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(r, sample, &fed, &params),
              DDS_RETCODE_PRECONDITION_NOT_MET)
        << "no queue yet";
    // A queue has to exist for the GUID before anything is added under it; the same call that was
    // just refused succeeds from here on.
    ASSERT_EQ(DDS_DataReader_assert_remote_writer_queue(r, &fed, &DDS_REMOTE_WRITER_QUEUE_QOS_DEFAULT), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(r, sample, &fed, &params), DDS_RETCODE_OK)
        << logtest::allLogged();
    /* A second sample of the writer is no duplicate of the first. */
    ASSERT_EQ(DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(r, sample, &fed, &params), DDS_RETCODE_OK);
    // A dispose needs a key, so the unkeyed reader refuses it and gets an unregister instead.
    // Either way one change without data follows the two samples, which makes the three entries
    // expected below.
    if (GetParam()) {
        ASSERT_EQ(DDS_DataReader_add_dispose_to_remote_writer_queue_untypedI(r, &fed, &params), DDS_RETCODE_OK);
    } else {
        EXPECT_EQ(DDS_DataReader_add_dispose_to_remote_writer_queue_untypedI(r, &fed, &params),
                  DDS_RETCODE_UNSUPPORTED);
        ASSERT_EQ(DDS_DataReader_add_unregister_to_remote_writer_queue_untypedI(r, &fed, &params), DDS_RETCODE_OK);
    }
    const std::vector<Took> took = takeAll(isolated);
    ASSERT_EQ(took.size(), 3u) << logtest::allLogged();
    EXPECT_TRUE(took[0].valid);
    EXPECT_TRUE(took[1].valid);
    EXPECT_FALSE(took[2].valid);
    // The third entry tells the branches apart: the dispose leaves the instance disposed, the
    // unregister leaves it without writers.
    EXPECT_EQ(took[2].state, GetParam() ? zephc::InstanceState::Disposed : zephc::InstanceState::NoWriters);
    for (size_t i = 0; i < 2; ++i) {
        const Took &t = took[i];
        EXPECT_TRUE(t.writer.isValid);
        EXPECT_EQ(memcmp(t.writer.keyHash, fed.value, 16), 0) << "under the writer it was added for";
    }
    EXPECT_EQ(DDS_DataReader_delete_remote_writer_queue(r, &fed), DDS_RETCODE_OK);
    // Deleting twice is refused, and the additions after it are refused as they were before the
    // queue was asserted.
    EXPECT_EQ(DDS_DataReader_delete_remote_writer_queue(r, &fed), DDS_RETCODE_PRECONDITION_NOT_MET);
    EXPECT_EQ(DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(r, sample, &fed, &params),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    // The queue is already gone, yet the null sample is what gets reported, so the arguments are
    // checked before the queue is looked up.
    EXPECT_EQ(DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(r, nullptr, &fed, &params),
              DDS_RETCODE_BAD_PARAMETER);
}

TEST_P(RemoteWriterQueues, SubscriptionMatchedOncePerWriter)
{
    std::mutex lock;
    std::vector<zephc::SubscriptionMatchedStatus> seen;
    zephc::Reader *reader = side_.participant->createReader(
        side_.topic, zephc::EndpointQos{}, {}, [&](zephc::Reader &, const zephc::SubscriptionMatchedStatus &s) {
            // The listener may run on another thread than the test, so the list is guarded here
            // and again where the test reads it.
            std::lock_guard<std::mutex> hold(lock);
            seen.push_back(s);
        });
    ASSERT_NE(reader, nullptr);
    zephc::Writer *first = side_.participant->createWriter(side_.topic, zephc::EndpointQos{});
    zephc::Writer *second = side_.participant->createWriter(side_.topic, zephc::EndpointQos{});
    // Both matches must be in before a writer is deleted. That fixes the sequence as +1, +1, -1,
    // and the last status has a current count of 1.
    ASSERT_TRUE(reader->waitForMatch(2, 30s));
    ASSERT_TRUE(side_.participant->deleteWriter(first));
    ASSERT_TRUE(testsupport::pollUntil([&] { return reader->subscriptionMatched().current == 1; }));
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].currentCountChange, 1);
    EXPECT_EQ(seen[1].currentCountChange, 1);
    EXPECT_EQ(seen[2].currentCountChange, -1);
    EXPECT_EQ(seen[2].currentCount, 1);
    const zephc::Guid g = second->guid();
    // Writes the four 32-bit parts of the GUID with the highest byte first, the layout of the
    // handle in the status: a hostId of 0x01020304 becomes the bytes 1, 2, 3, 4.
    const uint8_t secondBytes[16] = {(uint8_t)(g.hostId >> 24),     (uint8_t)(g.hostId >> 16),
                                     (uint8_t)(g.hostId >> 8),      (uint8_t)g.hostId,
                                     (uint8_t)(g.appId >> 24),      (uint8_t)(g.appId >> 16),
                                     (uint8_t)(g.appId >> 8),       (uint8_t)g.appId,
                                     (uint8_t)(g.instanceId >> 24), (uint8_t)(g.instanceId >> 16),
                                     (uint8_t)(g.instanceId >> 8),  (uint8_t)g.instanceId,
                                     (uint8_t)(g.objectId >> 24),   (uint8_t)(g.objectId >> 16),
                                     (uint8_t)(g.objectId >> 8),    (uint8_t)g.objectId};
    // The order in which the two writers match is not fixed, so the second one may be named in
    // either of the first two calls.
    const bool secondNamed = memcmp(seen[0].lastPublicationHandle, secondBytes, 16) == 0 ||
                             memcmp(seen[1].lastPublicationHandle, secondBytes, 16) == 0;
    EXPECT_TRUE(secondNamed);
    EXPECT_NE(memcmp(seen[2].lastPublicationHandle, secondBytes, 16), 0) << "the first writer left";
}

// Runs each test for false and true and names the runs Unkeyed and Keyed, which keeps them
// readable in a test filter.
INSTANTIATE_TEST_SUITE_P(Keys, RemoteWriterQueues, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &keys) { return keys.param ? "Keyed" : "Unkeyed"; });

} // namespace
} // namespace remotequeuetest
