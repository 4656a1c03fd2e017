/* The bootstrap assertion of a remote participant on a real participant
 * and service: new, unchanged and changed announcements, the refusals of a
 * new participant (ignored, vendor masks, partition, maximum count), a
 * changed participant leaving the partition, the purge period, the
 * assertion from complete data, the security outcomes with the plug-in
 * stand-in, and every allocation of a first announcement made to fail. */
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <thread>

#include "RemoteParticipantFixture.h"
#include "disc/remoteParticipant/BootstrappedRemoteParticipant.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "disc/remoteParticipant/RemoteParticipantPurge.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "support/AllocFailureWalk.h"
#include "support/Poll.h"
#include "support/SecurityPluginStandIn.h"

namespace {

class BootstrappedRemoteParticipantTest : public RemoteBuiltinEndpointsTest {
protected:
    void SetUp() override
    {
        RemoteBuiltinEndpointsTest::SetUp();
        if (HasFatalFailure()) return;
        data_.vendorBuiltinEndpointMask = 0x1u | 0x2u;
        data_.leaseDuration = {100, 0};
        strcpy(name_, "remote");
        data_.entityName.name = name_;
    }

    int32_t announce(const MIGRtpsGuidPrefix &prefix, PRESParticipantParameter *data = nullptr)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        metaChanged_ = -1;
        reauthentication_ = -1;
        const int32_t ok = PRESParticipant_assertBootstrappedRemoteParticipant(
            participant_, &reason, nullptr, &metaChanged_, &reauthentication_, data != nullptr ? data : &data_, &hash_,
            &signature_, &prefix, worker_);
        lastReason_ = reason;
        return ok;
    }

    /* The announcement, then the configuration that completes the
     * record. */
    void announceAndConfigure(const MIGRtpsGuidPrefix &prefix)
    {
        ASSERT_EQ(announce(prefix), 1) << logtest::allLogged();
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        ASSERT_EQ(PRESParticipant_assertConfiguredRemoteParticipant(participant_, &reason, nullptr, nullptr, &data_,
                                                                    nullptr, nullptr, &prefix, 0, worker_),
                  1)
            << logtest::allLogged();
    }

    bool exists(const MIGRtpsGuidPrefix &prefix, bool pendingTable = false)
    {
        return rbeRecordExists(pendingTable ? participant_->remoteParticipantPendingAuthenticationCursor
                                            : participant_->remoteParticipantCursor,
                               prefix, worker_);
    }

    int32_t count()
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                         worker_)) {
            return -1;
        }
        const int32_t n = VRAKCursor_getTableRecordCountFnc(cursor);
        VRAKCursor_finish(cursor);
        return n;
    }

    void partitionTable()
    {
        participant_->property.maxPartitionCumulativeCharacters = 256;
        ASSERT_EQ(PRESQosTable_createPartitionTableAndCursors(participant_, database_, participantEa_, worker_), 1)
            << logtest::allLogged();
    }

    char name_[32];
    int32_t metaChanged_ = -1;
    int32_t reauthentication_ = -1;
    ORXOsapiHash hash_{};
    PRESDiscoverySampleSignatureInfo signature_ = {0x1122334455ull, 0x66u};
};

TEST_F(BootstrappedRemoteParticipantTest, ANewParticipantIsInsertedStampedAndItsBuiltinEndpointsAsserted)
{
    const MIGRtpsGuidPrefix prefix = {0x0D0D0E0Eu, 1u, 1u};
    ASSERT_EQ(announce(prefix), 1) << logtest::allLogged();
    EXPECT_EQ(lastReason_, PRES_RETURN_OK);
    EXPECT_EQ(reauthentication_, 0);
    EXPECT_EQ(metaChanged_, -1) << "written for a changed existing participant only";
    const PRESRemoteParticipantRW rw = readRemote(prefix);
    EXPECT_EQ(rw.config.configReceived, 0);
    EXPECT_EQ(rw.announced.leaseDuration.sec, 100);
    EXPECT_NE(rw.autoLivelinessTs.sec, 0) << "the lease starts";
    EXPECT_EQ(rw.discoverySampleSignatures[0].epoch, 0x1122334455ull);
    EXPECT_EQ(rw.discoverySampleSignatures[0].nonce, 0x66u);
    EXPECT_EQ(rw.metatrafficUnicastLocators.count, 1);
    EXPECT_EQ(known(prefix), (std::set<uint32_t>{0x00020082u, 0x00020087u})) << logtest::allLogged();
}

TEST_F(BootstrappedRemoteParticipantTest, UnchangedAndChangedAnnouncements)
{
    const MIGRtpsGuidPrefix prefix = {0x0D0D0E0Eu, 2u, 1u};
    ASSERT_NO_FATAL_FAILURE(announceAndConfigure(prefix));

    /* The same announcement: only the signature is stored; the lease is
     * not refreshed by it. */
    PRESRemoteParticipantRW before = readRemote(prefix);
    signature_ = {0x99ull, 0x7u};
    ASSERT_EQ(announce(prefix), 1) << logtest::allLogged();
    EXPECT_EQ(lastReason_, PRES_RETURN_OK);
    PRESRemoteParticipantRW after = readRemote(prefix);
    EXPECT_EQ(after.discoverySampleSignatures[0].epoch, 0x99ull);
    EXPECT_EQ(after.autoLivelinessTs.sec, before.autoLivelinessTs.sec);
    EXPECT_EQ(after.autoLivelinessTs.frac, before.autoLivelinessTs.frac);
    EXPECT_EQ(metaChanged_, -1);

    /* One more metatraffic locator, announced with the bootstrap writer's
     * bits: changed, and the data carries the combined list on. */
    data_.vendorBuiltinEndpointMask |= 0x40u | 0x20000u;
    data_.metatrafficUnicastLocators.count = 2;
    data_.metatrafficUnicastLocators.locators[1] = testsupport::loopbackUdpv4Locator(2, 7412);
    ASSERT_EQ(announce(prefix), 1) << logtest::allLogged();
    EXPECT_EQ(metaChanged_, 1);
    EXPECT_EQ(data_.metatrafficUnicastLocators.count, 2u);
    after = readRemote(prefix);
    EXPECT_EQ(after.metatrafficUnicastLocators.count, 2);
    EXPECT_EQ(after.discoverySampleSignatures[1].epoch, 0x99ull) << "bit 0x40: the second slot";
    EXPECT_EQ(after.vendorBuiltinEndpoints & 0x20000u, 0x20000u);
}

/* The stored signature info is what later samples' signatures are
 * checked against (nonce and epoch): an announcement without signature
 * info - an unsigned sample, or complete data asserted in one call -
 * leaves a known participant's as it is, while a new participant starts
 * at zero. The hash follows every sample that brings one. */
TEST_F(BootstrappedRemoteParticipantTest, AnAnnouncementWithoutSignatureInfoKeepsTheStoredOne)
{
    const MIGRtpsGuidPrefix prefix = {0x0D0D0E0Eu, 2u, 2u};
    ASSERT_NO_FATAL_FAILURE(announceAndConfigure(prefix));
    PRESReturnCode_t reason = PRES_RETURN_ERROR;

    struct Case {
        const char *name;
        bool complete; /* through the one-call assertion (no hash either) */
    };
    for (const Case &c : {Case{"unsigned announcement", false}, Case{"complete data", true}}) {
        SCOPED_TRACE(c.name);
        hash_.length = 2;
        hash_.value[0] = c.complete ? 0xA1 : 0xB2;
        PRESParticipantParameter data = data_;
        int32_t ok = 0;
        if (c.complete) {
            ok = PRESParticipant_assertRemoteParticipant(participant_, &reason, &prefix, &data, worker_);
        } else {
            ok = PRESParticipant_assertBootstrappedRemoteParticipant(participant_, &reason, nullptr, nullptr, nullptr,
                                                                     &data, &hash_, nullptr, &prefix, worker_);
        }
        ASSERT_EQ(ok, 1) << logtest::allLogged();
        const PRESRemoteParticipantRW rw = readRemote(prefix);
        EXPECT_EQ(rw.discoverySampleSignatures[0].epoch, 0x1122334455ull);
        EXPECT_EQ(rw.discoverySampleSignatures[0].nonce, 0x66u);
        if (!c.complete) {
            EXPECT_EQ(rw.discoverySampleSignatures[0].hash.value[0], 0xB2);
        }
    }
    EXPECT_EQ(readRemote(prefix).discoverySampleSignatures[0].hash.value[0], 0xB2) << "no hash: the stored one stays";

    const MIGRtpsGuidPrefix fresh = {0x0D0D0E0Eu, 2u, 3u};
    PRESParticipantParameter data = data_;
    ASSERT_EQ(PRESParticipant_assertBootstrappedRemoteParticipant(participant_, &reason, nullptr, nullptr, nullptr,
                                                                  &data, nullptr, nullptr, &fresh, worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(readRemote(fresh).discoverySampleSignatures[0].epoch, 0u);
    EXPECT_EQ(readRemote(fresh).discoverySampleSignatures[0].nonce, 0u);
}

TEST_F(BootstrappedRemoteParticipantTest, ANewParticipantIsRefusedBeforeAnythingIsStored)
{
    struct Case {
        const char *name;
        uint32_t localMask;
        uint32_t remoteMask;
        bool ignored;
        bool foreignPartition;
        int32_t maximum;
        int32_t result;
        PRESReturnCode_t reason;
    };
    const Case cases[] = {
        {"ignored", 0x0u, 0x3u, true, false, -1, 0, PRES_RETURN_IGNORED},
        {"plain and secure configuration both differ", 0x100u | 0x3u, 0x400u | 0x3u, false, false, -1, 0,
         PRES_RETURN_NOT_MATCHING_VENDOR_BUILTIN_ENDPOINTS},
        {"only the plain configuration bits differ", 0x180u, 0x3u, false, false, -1, 1, PRES_RETURN_OK},
        {"partition", 0x0u, 0x3u, false, true, -1, 0, PRES_RETURN_NOT_MATCHING_PARTITION},
        {"as many as the maximum already", 0x0u, 0x3u, false, false, 0, 0, PRES_RETURN_ERROR},
        {"negative maximum never refuses", 0x0u, 0x3u, false, false, -1, 1, PRES_RETURN_OK},
    };
    ASSERT_NO_FATAL_FAILURE(partitionTable());
    /* The service's operations, with its pending-for-removal endpoint
     * removal counted: a refused announcement must not reach it. */
    static int32_t pendingRemovals = 0;
    static int32_t (*serviceRemovePending)(void *, const MIGRtpsGuid *, int32_t, VRAKWorker *) = nullptr;
    const PRESParticipantServiceOperations *savedOperations = participant_->serviceOperations;
    ASSERT_NE(savedOperations, nullptr);
    PRESParticipantServiceOperations counted = *savedOperations;
    serviceRemovePending = savedOperations->forwards.removePendingForRemovalRemoteEndpoints;
    counted.forwards.removePendingForRemovalRemoteEndpoints = [](void *service, const MIGRtpsGuid *guid, int32_t flag,
                                                                 VRAKWorker *worker) -> int32_t {
        ++pendingRemovals;
        return serviceRemovePending(service, guid, flag, worker);
    };
    participant_->serviceOperations = &counted;
    char foreign[] = "elsewhere";
    uint32_t instance = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MIGRtpsGuidPrefix prefix = {0x0D0D0E0Eu, 3u, instance++};
        participant_->property.vendorBuiltinEndpointMask = c.localMask;
        participant_->property.remoteParticipantTable.maximal = c.maximum < 0 ? -1 : count() + c.maximum;
        data_.vendorBuiltinEndpointMask = c.remoteMask;
        data_.partition = {};
        if (c.foreignPartition) data_.partition = {sizeof(foreign), sizeof(foreign), foreign};
        if (c.ignored) {
            const MIGRtpsGuid guid = {prefix.hostId, prefix.appId, prefix.instanceId, 0x000001C1u};
            ASSERT_EQ(PRESParticipant_assertEntityToIgnoreTable(participant_, &guid, worker_), 1);
        }
        const int32_t before = count();
        logtest::clearCaptured();
        pendingRemovals = 0;
        EXPECT_EQ(announce(prefix), c.result) << logtest::allLogged();
        EXPECT_EQ(lastReason_, c.reason);
        EXPECT_EQ(pendingRemovals, c.result) << "the service is touched only once every check passed";
        EXPECT_EQ(exists(prefix), c.result == 1);
        EXPECT_EQ(count(), before + c.result);
        if (c.maximum == 0) {
            EXPECT_TRUE(logtest::logged("exceed maximum count")) << logtest::allLogged();
        }
        EXPECT_EQ(known(prefix).empty(), c.result == 0);
    }
    participant_->serviceOperations = savedOperations;
    participant_->property.remoteParticipantTable.maximal = -1;
}

TEST_F(BootstrappedRemoteParticipantTest, AChangedParticipantOutsideThePartitionIsRemoved)
{
    ASSERT_NO_FATAL_FAILURE(partitionTable());
    const MIGRtpsGuidPrefix prefix = {0x0D0D0E0Eu, 4u, 1u};
    ASSERT_EQ(announce(prefix), 1) << logtest::allLogged();
    ASSERT_FALSE(known(prefix).empty());
    char foreign[] = "elsewhere";
    data_.partition = {sizeof(foreign), sizeof(foreign), foreign};
    EXPECT_EQ(announce(prefix), 0) << logtest::allLogged();
    EXPECT_EQ(lastReason_, PRES_RETURN_NOT_MATCHING_PARTITION);
    EXPECT_FALSE(exists(prefix));
    EXPECT_TRUE(known(prefix).empty()) << "its endpoints left with it";
}

TEST_F(BootstrappedRemoteParticipantTest, ANewParticipantShortensThePurgePeriod)
{
    participant_->property.remoteParticipantLivelinessCheckPeriod = {30, 0};
    participant_->purgeListener = PRESRemoteParticipantPurgeListener_new(participant_);
    ASSERT_NE(participant_->purgeListener, nullptr);
    data_.leaseDuration = {4, 0};
    ASSERT_EQ(announce({0x0D0D0E0Eu, 5u, 1u}), 1) << logtest::allLogged();
    ORXNtpTime period = {0, 0};
    PRESRemoteParticipantPurgeListener_getDetectionPeriod(participant_->purgeListener, &period);
    EXPECT_EQ(period.sec, 4);
    data_.leaseDuration = {20, 0};
    ASSERT_EQ(announce({0x0D0D0E0Eu, 5u, 2u}), 1) << logtest::allLogged();
    PRESRemoteParticipantPurgeListener_getDetectionPeriod(participant_->purgeListener, &period);
    EXPECT_EQ(period.sec, 4) << "a longer lease does not lengthen it";
    PRESRemoteParticipantPurgeListener_delete(participant_->purgeListener);
    participant_->purgeListener = nullptr;
}

TEST_F(BootstrappedRemoteParticipantTest, CompleteDataAssertsBootstrapThenConfiguration)
{
    const MIGRtpsGuidPrefix prefix = {0x0D0D0E0Eu, 6u, 1u};
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(PRESParticipant_assertRemoteParticipant(participant_, &reason, &prefix, &data_, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(readRemote(prefix).config.configReceived, 1);
    /* A refused bootstrap step skips the configuration. */
    const MIGRtpsGuid guid = {0x0D0D0E0Eu, 6u, 2u, 0x000001C1u};
    ASSERT_EQ(PRESParticipant_assertEntityToIgnoreTable(participant_, &guid, worker_), 1);
    const MIGRtpsGuidPrefix ignored = {0x0D0D0E0Eu, 6u, 2u};
    EXPECT_EQ(PRESParticipant_assertRemoteParticipant(participant_, &reason, &ignored, &data_, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_IGNORED);
}

/* Every allocation of a first announcement made to fail in turn: a failed
 * announcement leaves the tables and the heap as they were, and the next
 * one starts afresh. */
TEST_F(BootstrappedRemoteParticipantTest, AFailedFirstAnnouncementLeavesNoTrace)
{
    const MIGRtpsGuidPrefix prefix = {0x0D0D0E0Eu, 7u, 1u};
    PRESRemoteParticipantPurgeListener *listener = PRESRemoteParticipantPurgeListener_new(participant_);
    ASSERT_NE(listener, nullptr);
    auto attempt = [&] {
        PRESParticipantParameter data = data_;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        const int32_t ok = PRESParticipant_assertBootstrappedRemoteParticipant(
            participant_, &reason, nullptr, nullptr, nullptr, &data, nullptr, nullptr, &prefix, worker_);
        if (ok != 1) {
            EXPECT_FALSE(exists(prefix)) << "reason " << (int)reason;
            for (int i = 0; i < 4; ++i) cleanup();
            return false;
        }
        /* Discovery says goodbye; the purge takes it out. */
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                                worker_));
        if (cursor != nullptr && VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix)) {
            auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) {
                rw->unregistered = 1;
                rw->autoLivelinessTs = {0, 0};
                VRAKCursor_finishReadWriteArea(cursor);
            }
        }
        if (cursor != nullptr) VRAKCursor_finish(cursor);
        const ORXNtpTime now = {1, 0};
        ORXNtpTime next = {0, 0};
        (void)PRESRemoteParticipantPurgeListener_onEvent(reinterpret_cast<const ORXEventListener *>(listener), &next,
                                                         nullptr, &now, nullptr, nullptr, nullptr, worker_);
        for (int i = 0; i < 4; ++i) cleanup();
        const bool removed = !exists(prefix);
        EXPECT_TRUE(removed);
        return removed;
    };
    /* The first announcement ever makes the service's topic-type record
     * of the builtin endpoints: that allocation failing fails the
     * endpoints, and the participant is taken out again whole (its first
     * removal binds the worker's cursors of the tables it visits: the heap
     * is compared by the walk below). */
    {
        zeph::osapi::detail::heapFailAllocation(1, true, false);
        PRESParticipantParameter data = data_;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        const int32_t ok = PRESParticipant_assertBootstrappedRemoteParticipant(
            participant_, &reason, nullptr, nullptr, nullptr, &data, nullptr, nullptr, &prefix, worker_);
        const bool fired = zeph::osapi::detail::heapFaultDisarm() != 0;
        for (int i = 0; i < 4; ++i) cleanup();
        EXPECT_TRUE(fired);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(reason, PRES_RETURN_ERROR);
        EXPECT_FALSE(exists(prefix));
        EXPECT_TRUE(known(prefix).empty());
    }
    /* A neighbour with the same builtin endpoints keeps that topic-type
     * record alive from here on (the last endpoint of a topic type takes
     * it away on another thread, at a time of its own). */
    PRESParticipantParameter neighbour = data_;
    ASSERT_EQ(announce({0x0D0D0E0Eu, 7u, 2u}, &neighbour), 1) << logtest::allLogged();
    /* Warmed up until the heap count settles, so the walk compares like
     * with like. */
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(attempt()) << logtest::allLogged();
    int64_t seen = allocwalk::countedBlocks();
    for (int stable = 0, rounds = 0; stable < 50 && rounds < 2000; ++rounds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int64_t now = allocwalk::countedBlocks();
        stable = now == seen ? stable + 1 : 0;
        seen = now;
    }
    const int32_t before = count();
    allocwalk::Options options;
    options.callingThreadOnly = true;
    /* The facade's threads allocate on their own: counts are compared once
     * they settle. */
    options.waitForThreads = true;
    const allocwalk::Result r = allocwalk::walk(attempt, options);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(count(), before);
    EXPECT_TRUE(known(prefix).empty()) << "no endpoint left in the service";
    PRESRemoteParticipantPurgeListener_delete(listener);
}

/* ---- Security outcomes ------------------------------------------------------------------- */

class SecuredBootstrapTest : public WithSecurityStandIn<BootstrappedRemoteParticipantTest> {
protected:
    char classId_[24] = "DDS:Auth:PKI-DH:1.0";
};

TEST_F(SecuredBootstrapTest, TheFirstSecurityStateDecidesTheOutcome)
{
    if (!PRESParticipant_isAuthenticationEnabled(participant_)) GTEST_SKIP() << "authentication not enabled";
    /* Without identity token and without unauthenticated participants:
     * the record waits (lease never runs out) until the time-out. */
    participant_->security.allowUnauthenticatedParticipants = 0;
    const MIGRtpsGuidPrefix noToken = {0x0D0D0E0Eu, 8u, 1u};
    EXPECT_EQ(announce(noToken), 0) << logtest::allLogged();
    EXPECT_EQ(lastReason_, PRES_RETURN_PENDING_AUTHORIZATION);
    ASSERT_TRUE(exists(noToken));
    const PRESRemoteParticipantRW rw = readRemote(noToken);
    EXPECT_EQ(rw.autoLivelinessTs.sec, 0xFFFFFFFFLL);
    EXPECT_EQ(rw.autoLivelinessTs.frac, 0xFFFFFFFFu);
    EXPECT_EQ(rw.secureAutoLivelinessTs.sec, 0xFFFFFFFFLL);
    /* A second announcement while its security record exists: still
     * pending, no second record. */
    EXPECT_EQ(announce(noToken), 0);
    EXPECT_EQ(lastReason_, PRES_RETURN_PENDING_AUTHORIZATION);

    /* Unauthenticated participants allowed: admitted at once, tokens not
     * carried on. */
    participant_->security.allowUnauthenticatedParticipants = 1;
    const MIGRtpsGuidPrefix admitted = {0x0D0D0E0Eu, 8u, 2u};
    EXPECT_EQ(announce(admitted), 1) << logtest::allLogged();
    EXPECT_EQ(lastReason_, PRES_RETURN_OK);
    EXPECT_NE(readRemote(admitted).autoLivelinessTs.sec, 0xFFFFFFFFLL);

    /* The admitted participant now announces an identity; a participant
     * made without the pending-authentication table (it allowed no
     * unauthenticated participants when it was made) treats it as an
     * ordinary re-announcement: still unauthenticated, the token is not
     * carried on. */
    data_.securityTokens.identityToken.classId = classId_;
    EXPECT_EQ(announce(admitted), 1) << logtest::allLogged();
    EXPECT_EQ(reauthentication_, 0);
    EXPECT_EQ(data_.securityTokens.identityToken.classId, nullptr);
    EXPECT_FALSE(exists(admitted, true));
}

} // namespace
