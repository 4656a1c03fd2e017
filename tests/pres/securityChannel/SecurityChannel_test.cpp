/* The security channel over a stand-in forwarder and a participant record
 * whose service hands out that forwarder and two fake builtin writers. */
#include "pres/securityChannel/SecurityChannel.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

#include "support/GenericMessageForwarderStandIn.h"
#include "support/LogFixture.h"
#include "pres/PresLog.h"
#include "pres/collator/Collator.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/securityChannel/SecurityChannel_impl.h"

namespace {

using genericmessage::Forwarder;
using genericmessage::Sample;

// Holds what the channel reaches through its participant: the forwarder, the service table and the
// entity lookup. The flags let a test withdraw the forwarder or either writer, and set it back,
// between calls on the same channel.
struct FakeService {
    Forwarder forwarder;
    PRESService table{};
    PRESParticipantServiceOperations operations{};
    bool hasStatelessWriter = true;
    bool hasSecureWriter = true;
    // Only the addresses matter: they serve as two distinct non-null writer pointers.
    int writerTag[2] = {0, 0};
    std::vector<uint32_t> lookedUp;
    bool validForwarder = true;
};

// The tables hold plain function pointers, which cannot carry a fixture object. Set in SetUp and
// cleared in TearDown, so the functions below may run only between the two.
FakeService *g_service = nullptr; /* the fixture's, for the service table's plain functions */

// Ignores its argument and answers from the fixture; null stands for a service without a
// forwarder.
const PRESPsServiceBuiltinChannelForwarder *getForwarder(PRESPsService *)
{
    return g_service->validForwarder ? &g_service->forwarder.table : nullptr;
}

// Tells the writers apart by the object id alone; the GUID prefix is not compared here but shows
// in the messages that the enable test checks. A failed lookup sets the reason, if the caller
// asked for one, and returns null.
void *lookupEntity(void *, PRESReturnCode_t *failReason, const MIGRtpsGuid *guid, VRAKWorker *)
{
    g_service->lookedUp.push_back(guid->objectId);
    if (guid->objectId == PRES_SECURITY_CHANNEL_STATELESS_WRITER_OBJECT_ID && g_service->hasStatelessWriter) {
        return &g_service->writerTag[0];
    }
    if (guid->objectId == PRES_SECURITY_CHANNEL_VOLATILE_SECURE_WRITER_OBJECT_ID && g_service->hasSecureWriter) {
        return &g_service->writerTag[1];
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_NOT_FOUND;
    return nullptr;
}

// Gives each test a participant with a working service but no channel. A test creates the channel
// with make(), and TearDown deletes it and checks that no sample is left outside the forwarder.
class SecurityChannelTest : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        g_service = &service_;
        service_.table.getBuiltinChannelForwarder = getForwarder;
        service_.operations.service = &service_;
        service_.operations.forwards.lookupEntity = lookupEntity;
        // Zeroed memory makes the published channel and all held messages null, which deletion
        // relies on when a test sets none of them.
        participant_ = static_cast<PRESParticipant *>(calloc(1, sizeof(PRESParticipant)));
        // The three prefix words return in every stamped source GUID, where the last word is
        // replaced by the writer's object id.
        participant_->guid = MIGRtpsGuid{0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C1u};
        participant_->service = &service_.table;
        participant_->serviceOperations = &service_.operations;
    }
    void TearDown() override
    {
        // The channel goes before the participant, because deletion writes to the participant it
        // is attached to. It also comes before the count of live samples, since it returns the
        // tracked ones. A test that deletes the channel itself sets channel_ to null, and deleting
        // null does nothing.
        PRESSecurityChannel_delete(channel_, nullptr);
        EXPECT_EQ(service_.forwarder.live, 0) << "every sample goes back to the forwarder";
        free(participant_);
        g_service = nullptr;
        ModuleLogFixture::TearDown();
    }
    // Keeps the result in channel_ so that TearDown can delete it. Calling this while a channel
    // exists would lose the old one; the creation test repeats it only after failures.
    PRESSecurityChannel *make()
    {
        channel_ = PRESSecurityChannel_new(participant_, &property_, nullptr);
        return channel_;
    }
    FakeService service_;
    PRESParticipant *participant_ = nullptr;
    PRESSecurityChannel *channel_ = nullptr;
    // The data holder pool is just the address of service_, which the creation test compares with
    // what the channel hands back.
    PRESSecurityChannelProperty property_{{nullptr, nullptr}, &service_};
};

TEST_F(SecurityChannelTest, CreationNeedsAValidForwarder)
{
    service_.validForwarder = false;
    EXPECT_EQ(make(), nullptr);
    EXPECT_TRUE(logtest::logged("Builtin channel forwarder."));

    service_.validForwarder = true;
    // A table that exists but lacks one function is refused too, with a message of its own, so
    // creation checks the functions and not just the pointer.
    service_.forwarder.table.returnPresSampleLoan = nullptr;
    EXPECT_EQ(make(), nullptr);
    EXPECT_TRUE(logtest::logged("Builtin channel forwarder is invalid."));

    service_.forwarder.table.returnPresSampleLoan = Forwarder::returnPresLoan;
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(PRESSecurityChannel_getDataHolderPool(channel_), &service_);
    EXPECT_EQ(PRESSecurityChannel_getParticipant(channel_), participant_);
    EXPECT_EQ(participant_->securityChannel, nullptr) << "only enabling publishes the channel";
}

TEST_F(SecurityChannelTest, EnableNeedsBothWritersAndPublishesTheChannel)
{
    ASSERT_NE(make(), nullptr);
    // The stateless writer is still there, so the failure is due to the secure one; the message
    // must give its full GUID, the participant's prefix plus the writer's object id.
    service_.hasSecureWriter = false;
    EXPECT_EQ(PRESSecurityChannel_enable(channel_, nullptr), 0);
    EXPECT_EQ(participant_->securityChannel, nullptr);
    EXPECT_TRUE(logtest::logged("Secure volatile DW (GUID: 0x01020304,0x05060708,0x090A0B0C:0xFF0202C3)."));

    service_.hasSecureWriter = true;
    service_.hasStatelessWriter = false;
    EXPECT_EQ(PRESSecurityChannel_enable(channel_, nullptr), 0);
    EXPECT_TRUE(logtest::logged("Stateless DW (GUID: 0x01020304,0x05060708,0x090A0B0C:0x000201C3)."));

    service_.hasStatelessWriter = true;
    // Two failed attempts do no lasting harm: the same channel can be enabled once both writers
    // exist.
    EXPECT_EQ(PRESSecurityChannel_enable(channel_, nullptr), 1);
    EXPECT_EQ(participant_->securityChannel, channel_);

    // The participant now holds a sample that the channel does not track, so detach has to find it
    // through the participant.
    participant_->security.identityStatusTokenMessage = PRESSecurityChannel_getSample(channel_, 10, nullptr, nullptr);
    PRESSecurityChannel_detach(channel_, nullptr);
    EXPECT_EQ(participant_->securityChannel, nullptr);
    EXPECT_EQ(participant_->security.identityStatusTokenMessage, nullptr) << "held messages go back at detach";
    EXPECT_EQ(PRESSecurityChannel_getParticipant(channel_), nullptr);
    // Detached is final: without a participant the channel can neither be enabled again nor stamp
    // a sample.
    EXPECT_EQ(PRESSecurityChannel_enable(channel_, nullptr), 0);
    Sample sample{};
    EXPECT_EQ(PRESSecurityChannel_generateSampleMetaData(channel_, 1, &sample, nullptr, nullptr, nullptr), 0);
    // A local sample that the forwarder never created: if deletion still reached the participant,
    // it would return this one and clear the pointer.
    participant_->security.identityStatusTokenMessage = &sample;
    PRESSecurityChannel_delete(channel_, nullptr);
    channel_ = nullptr;
    EXPECT_EQ(participant_->security.identityStatusTokenMessage, &sample)
        << "deleting a detached channel leaves the participant alone";
    // The sample is a local of this test, so the participant must not keep its address.
    participant_->security.identityStatusTokenMessage = nullptr;
}

TEST_F(SecurityChannelTest, DeleteClearsTheParticipantsReference)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(PRESSecurityChannel_enable(channel_, nullptr), 1);
    // No detach comes first here, so deletion has to withdraw the published pointer by itself.
    PRESSecurityChannel_delete(channel_, nullptr);
    channel_ = nullptr;
    EXPECT_EQ(participant_->securityChannel, nullptr);
}

TEST_F(SecurityChannelTest, SamplesComeFromAndGoBackToTheForwarder)
{
    ASSERT_NE(make(), nullptr);
    // The third argument is the sample to copy from; null asks for a blank one.
    auto *blank = static_cast<Sample *>(PRESSecurityChannel_getSample(channel_, 1, nullptr, nullptr));
    ASSERT_NE(blank, nullptr);
    blank->bodyLength = 3;
    memcpy(blank->body, "abc", 3);
    auto *copy = static_cast<Sample *>(PRESSecurityChannel_getSample(channel_, 1, blank, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->bodyLength, 3u);
    EXPECT_EQ(memcmp(copy->body, "abc", 3), 0);
    EXPECT_EQ(PRESSecurityChannel_returnSample(channel_, blank, 1, nullptr), 1);
    EXPECT_EQ(PRESSecurityChannel_returnSample(channel_, copy, 1, nullptr), 1);
    // Each return reaches the forwarder as one delete call.
    EXPECT_EQ(service_.forwarder.callsOf("delete").size(), 2u);
}

TEST_F(SecurityChannelTest, StampsOneSequencePerWriterStartingAtOne)
{
    ASSERT_NE(make(), nullptr);
    struct Case {
        uint32_t serviceId;
        uint32_t objectId;
        int32_t expectedLow;
    };
    // Services 1, 2 and 6 share the stateless writer and 3, 4 and 5 the secure one. Interleaving
    // them shows two separate counters: service 2 gets number 2 because service 1 took 1 on the
    // same writer, while service 3 in between starts at 1.
    const Case cases[] = {
        {1, 0x000201C3u, 1}, {3, 0xFF0202C3u, 1}, {2, 0x000201C3u, 2},
        {4, 0xFF0202C3u, 2}, {6, 0x000201C3u, 3}, {5, 0xFF0202C3u, 3},
    };
    // One sample serves all cases, so every call has to overwrite the header left by the one
    // before.
    Sample sample{};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serviceId);
        ASSERT_EQ(PRESSecurityChannel_generateSampleMetaData(channel_, c.serviceId, &sample, nullptr, nullptr, nullptr),
                  1);
        EXPECT_EQ(sample.header.sourceGuid.hostId, 0x01020304u);
        EXPECT_EQ(sample.header.sourceGuid.instanceId, 0x090A0B0Cu);
        EXPECT_EQ(sample.header.sourceGuid.objectId, c.objectId);
        EXPECT_EQ(sample.header.sequenceNumber.high, 0);
        EXPECT_EQ(sample.header.sequenceNumber.low, static_cast<uint32_t>(c.expectedLow));
        EXPECT_EQ(sample.header.relatedSequenceNumber.high, 0) << "no related identity: zero, not unknown";
        EXPECT_EQ(sample.header.relatedSequenceNumber.low, 0u);
        EXPECT_EQ(sample.header.relatedSourceGuid.objectId, 0u);
        EXPECT_EQ(sample.header.destinationParticipantGuid.hostId, 0u);
    }
}

/* An answer names the message it answers and the participant it is for. */
TEST_F(SecurityChannelTest, StampsTheRelatedIdentityAndTheDestinationParticipant)
{
    ASSERT_NE(make(), nullptr);
    PRESSecurityChannelSampleMetaData received{};
    received.sourceGuid = MIGRtpsGuid{7, 8, 9, 0x000201C3u};
    received.sequenceNumber = VRAKSequenceNumber{0, 42};
    // Only the three prefix words are given; the channel adds the object id of a participant, as
    // checked below.
    const MIGRtpsGuidPrefix sender = {7, 8, 9};
    Sample sample{};
    // The cast treats the start of the received metadata as an identity, so the source GUID and
    // sequence number must lie there in the identity's layout. The related values checked below
    // would come out wrong if they did not.
    ASSERT_EQ(PRESSecurityChannel_generateSampleMetaData(
                  channel_, 1, &sample, reinterpret_cast<const PRESSecurityChannelSampleIdentity *>(&received), &sender,
                  nullptr),
              1);
    EXPECT_EQ(sample.header.relatedSourceGuid.hostId, 7u);
    EXPECT_EQ(sample.header.relatedSourceGuid.objectId, 0x000201C3u);
    EXPECT_EQ(sample.header.relatedSequenceNumber.low, 42u);
    const MIGRtpsGuid &to = sample.header.destinationParticipantGuid;
    EXPECT_EQ(to.hostId, 7u);
    EXPECT_EQ(to.appId, 8u);
    EXPECT_EQ(to.instanceId, 9u);
    EXPECT_EQ(to.objectId, 0x000001C1u) << "the participant itself";
    EXPECT_EQ(sample.header.destinationEndpointGuid.objectId, 0u);
}

TEST_F(SecurityChannelTest, IdentitiesOfOtherServicesAreNotStamped)
{
    ASSERT_NE(make(), nullptr);
    Sample sample{};
    // Ids 7 to 11 are known services that can be written but not stamped here; 0 and 12 are
    // outside the range. All are refused with the id and its name in the message.
    for (uint32_t id : {0u, 7u, 8u, 9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(id);
        logtest::clearCaptured();
        EXPECT_EQ(PRESSecurityChannel_generateSampleMetaData(channel_, id, &sample, nullptr, nullptr, nullptr), 0);
        const std::string expected =
            std::string("Service ID ") + std::to_string(id) + " (" + PRESParticipant_getSecurityServiceName(id) + ")";
        EXPECT_TRUE(logtest::logged(expected)) << logtest::allLogged();
    }
    // The refusal comes before the forwarder is asked to fill in any header.
    EXPECT_TRUE(service_.forwarder.callsOf("fromPres").empty());
    ASSERT_EQ(PRESSecurityChannel_generateSampleMetaData(channel_, 1, &sample, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(sample.header.sequenceNumber.low, 1u) << "a refused id advances no counter";
}

TEST_F(SecurityChannelTest, ConcurrentStampsNeverShareANumber)
{
    ASSERT_NE(make(), nullptr);
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 200;
    // Sized before the threads start, so each thread appends to its own element and the outer
    // vector never moves.
    std::vector<std::vector<uint32_t>> seen(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([this, t, &seen] {
            Sample sample{};
            for (int i = 0; i < PER_THREAD; ++i) {
                // Services 1 and 6 are both stamped for the stateless writer, so all four threads
                // compete for a single counter.
                if (PRESSecurityChannel_generateSampleMetaData(channel_, t % 2 == 0 ? 1 : 6, &sample, nullptr, nullptr,
                                                               nullptr)) {
                    seen[t].push_back(sample.header.sequenceNumber.low);
                }
            }
        });
    }
    // The numbers are read only after every thread has finished.
    for (std::thread &t : threads) t.join();
    // Numbers start at 1 and reach at most 4 * 200 = 800, so index 800 must exist and index 0
    // stays unused.
    std::vector<bool> used(THREADS * PER_THREAD + 1, false);
    for (const auto &numbers : seen) {
        for (uint32_t n : numbers) {
            // The range is asserted first because n is used as an index below.
            ASSERT_GE(n, 1u);
            ASSERT_LE(n, static_cast<uint32_t>(THREADS * PER_THREAD));
            EXPECT_FALSE(used[n]) << n;
            used[n] = true;
        }
    }
}

TEST_F(SecurityChannelTest, TrackedSamplesGoBackOnceAndAllAtDeletion)
{
    ASSERT_NE(make(), nullptr);
    // Two service ids alternate so that the deletions below can show that each sample kept the id
    // it was taken with.
    void *a = PRESSecurityChannel_getTrackedSample(channel_, 4, nullptr, nullptr);
    void *b = PRESSecurityChannel_getTrackedSample(channel_, 5, nullptr, nullptr);
    void *c = PRESSecurityChannel_getTrackedSample(channel_, 4, nullptr, nullptr);
    void *d = PRESSecurityChannel_getTrackedSample(channel_, 5, nullptr, nullptr);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(PRESSecurityChannel_getTrackedSampleCount(channel_), 4);
    EXPECT_EQ(PRESSecurityChannel_returnTrackedSample(channel_, b, 5, nullptr), 1);
    EXPECT_EQ(PRESSecurityChannel_getTrackedSampleCount(channel_), 3);

    void *untracked = PRESSecurityChannel_getSample(channel_, 3, nullptr, nullptr);
    EXPECT_EQ(PRESSecurityChannel_returnTrackedSample(channel_, untracked, 3, nullptr), 1)
        << "a sample not tracked is still released";
    EXPECT_EQ(PRESSecurityChannel_getTrackedSampleCount(channel_), 3);

    // These two messages are held by the participant and not tracked, so the count does not
    // include them, yet deletion must return them as well.
    participant_->security.keyRevisionMessage = PRESSecurityChannel_getSample(channel_, 7, nullptr, nullptr);
    participant_->security.permissionsCredentialTokenMessage =
        PRESSecurityChannel_getSample(channel_, 11, nullptr, nullptr);
    // Drops the two returns made above, leaving only the calls that deletion makes.
    service_.forwarder.calls.clear();
    PRESSecurityChannel_delete(channel_, nullptr);
    channel_ = nullptr;
    const auto deleted = service_.forwarder.callsOf("delete");
    // Tracked samples a, c and d go back first, in the order they were taken; the two held
    // messages, 7 and 11, follow. b is absent because it was already returned, so nothing is
    // released twice.
    ASSERT_EQ(deleted.size(), 5u);
    EXPECT_EQ(deleted[0].sample, a);
    EXPECT_EQ(deleted[0].serviceId, 4);
    EXPECT_EQ(deleted[1].sample, c);
    EXPECT_EQ(deleted[2].sample, d);
    EXPECT_EQ(deleted[2].serviceId, 5);
    EXPECT_EQ(deleted[3].serviceId, 7);
    EXPECT_EQ(deleted[4].serviceId, 11);
    EXPECT_EQ(participant_->security.keyRevisionMessage, nullptr);
    EXPECT_EQ(participant_->security.permissionsCredentialTokenMessage, nullptr);
}

TEST_F(SecurityChannelTest, ASampleThatCannotBeHadIsReported)
{
    ASSERT_NE(make(), nullptr);
    // Makes the very next creation fail.
    service_.forwarder.failCreateAfter = 0;
    EXPECT_EQ(PRESSecurityChannel_getTrackedSample(channel_, 4, nullptr, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("Sample."));
    // A failed request must leave no entry behind, or deletion would try to return a sample that
    // does not exist.
    EXPECT_EQ(PRESSecurityChannel_getTrackedSampleCount(channel_), 0);
}

TEST_F(SecurityChannelTest, WriteRefusesUnknownServicesAndADisabledChannel)
{
    ASSERT_NE(make(), nullptr);
    const MIGRtpsGuidPrefix destination{1, 2, 3};
    Sample sample{};
    // The channel is not enabled in this test either, so seeing the unknown id reported shows that
    // the id is examined even then.
    for (uint32_t id : {0u, 12u}) {
        logtest::clearCaptured();
        EXPECT_EQ(PRESSecurityChannel_write(channel_, nullptr, id, &destination, nullptr, &sample, nullptr), 0);
        EXPECT_TRUE(logtest::logged("(UNKNOWN)"));
    }
    logtest::clearCaptured();
    // Service 7 is known, so this call gets as far as the check that the channel is enabled.
    EXPECT_EQ(PRESSecurityChannel_write(channel_, nullptr, 7, &destination, nullptr, &sample, nullptr), 0);
    EXPECT_TRUE(logtest::logged("Security channel not enabled."));
}

TEST(SecurityChannelRouting, ServiceIdsChooseWriterAndStampedIdentity)
{
    using zeph::pres::detail::SecurityChannelWriter;
    using zeph::pres::detail::writerOfIdentity;
    using zeph::pres::detail::writerOfWrite;
    for (uint32_t id : {1u, 2u, 6u}) {
        EXPECT_EQ(writerOfWrite(id), SecurityChannelWriter::STATELESS);
        EXPECT_EQ(writerOfIdentity(id), SecurityChannelWriter::STATELESS);
    }
    for (uint32_t id : {3u, 4u, 5u}) {
        EXPECT_EQ(writerOfWrite(id), SecurityChannelWriter::VOLATILE_SECURE);
        EXPECT_EQ(writerOfIdentity(id), SecurityChannelWriter::VOLATILE_SECURE);
    }
    // The two mappings differ here: these services are written through the secure writer but have
    // no stamped identity, which is why generateSampleMetaData refuses them.
    for (uint32_t id : {7u, 8u, 9u, 10u, 11u}) {
        EXPECT_EQ(writerOfWrite(id), SecurityChannelWriter::VOLATILE_SECURE);
        EXPECT_EQ(writerOfIdentity(id), SecurityChannelWriter::NONE);
    }
    for (uint32_t id : {0u, 12u, 0xFFFFFFFFu}) {
        EXPECT_EQ(writerOfWrite(id), SecurityChannelWriter::NONE);
    }
}

TEST(SecurityChannelRouting, InstanceKeyIsTheDestinationGuidBigEndian)
{
    PRESInstanceHandle handle{};
    const MIGRtpsGuid destination{0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000201C4u};
    zeph::pres::detail::keyHashOfDestination(&handle, &destination);
    // The four GUID words are laid out most significant byte first: the last one, 0x000201C4,
    // becomes 0, 2, 1, 0xC4. Together they fill all 16 bytes of the key hash.
    const uint8_t expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 2, 1, 0xC4};
    EXPECT_EQ(memcmp(handle.keyHash, expected, 16), 0);
    EXPECT_EQ(handle.length, 16);
}

} // namespace
