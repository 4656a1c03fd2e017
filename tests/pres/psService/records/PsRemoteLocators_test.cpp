// Unicast locators of remote endpoints: the shared-memory marking, the
// recomputation of every endpoint of one remote participant with that
// participant's own compatibility, and the walk's failures.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/PresLog.h"
#include "pres/psService/records/PsRemoteLocators.h"
#include "support/LogFixture.h"

namespace {

// The same value serves as a locator's kind and as the kind handed to the code under test, which
// marks locators by comparing the two.
constexpr int32_t SHM = 0x01000000;
constexpr int32_t UDP = 1;

ORXNetioLocator locatorOf(int32_t kind, uint32_t port)
{
    ORXNetioLocator l;
    ORXNetioLocator_initialize(&l);
    l.kind = kind;
    l.port = port;
    return l;
}

/* A remote participant with endpoints, as the walk sees it. */
struct FakeParticipant {
    // The compatibility callback reports a participant as incompatible when its prefix equals this
    // one. The default equals the prefix the tests update, so a fake is incompatible unless a test
    // changes it.
    MIGRtpsGuidPrefix incompatiblePrefix = {7, 7, 7};
    std::vector<MIGRtpsGuidPrefix> askedPrefixes;
    std::vector<PRESPsRemoteUnicastLocatorQos> qos;
    // Each entry points into qos, so that vector must not be resized once entries have been added.
    std::vector<PRESPsRemoteEndpointLocatorEntry> entries;
    // Index of the entry the walk gets next. After an update it also tells how many entries were
    // handed out.
    size_t next = 0;
    int posted = 0;
    bool failFill = false;
    bool failPost = false;
};

FakeParticipant *fakeOf(void *p) { return static_cast<FakeParticipant *>(p); }

/* The announced list: one UDP and one shared-memory locator. */
int32_t fillTwo(PRESParticipant *, PRESEndpointUnicastLocatorQos *qos, const PRESPsRemoteEndpointLocatorSource *,
                const PRESParticipantLocatorParameter *, const PRESParticipantProperty *, VRAKWorker *)
{
    qos->list.count = 2;
    qos->list.locators[0] = locatorOf(UDP, 7400);
    qos->list.locators[1] = locatorOf(SHM, 7401);
    return 1;
}

int32_t failingFill(PRESParticipant *, PRESEndpointUnicastLocatorQos *, const PRESPsRemoteEndpointLocatorSource *,
                    const PRESParticipantLocatorParameter *, const PRESParticipantProperty *, VRAKWorker *)
{
    return 0;
}

// The callbacks are plain function pointers and cannot capture, so they reach the fake through
// param. The walk keeps only that pointer, and the fake must outlive it.
PRESPsRemoteEndpointLocatorWalk walkOf(FakeParticipant &fake)
{
    PRESPsRemoteEndpointLocatorWalk walk{};
    walk.param = &fake;
    walk.next = [](void *p, int32_t *, VRAKWorker *) -> PRESPsRemoteEndpointLocatorEntry * {
        FakeParticipant *f = fakeOf(p);
        // A null entry ends the walk, so a fake without entries ends it at the first call.
        return f->next < f->entries.size() ? &f->entries[f->next++] : nullptr;
    };
    walk.postModify = [](void *p, const PRESPsRemoteEndpointLocatorEntry *, VRAKWorker *) -> int32_t {
        FakeParticipant *f = fakeOf(p);
        // A failing post returns before the counter, so posted counts successes only.
        if (f->failPost) return 0;
        ++f->posted;
        return 1;
    };
    walk.compatibility = [](PRESParticipant *participant, int32_t *incompatible, const MIGRtpsGuidPrefix *prefix,
                            VRAKWorker *) -> int32_t {
        // The participant pointer is really the fake under another type. A test must therefore
        // pass the address of the same kind of object it built the walk from.
        FakeParticipant *f = reinterpret_cast<FakeParticipant *>(participant);
        f->askedPrefixes.push_back(*prefix);
        *incompatible = memcmp(prefix, &f->incompatiblePrefix, sizeof(*prefix)) == 0 ? 1 : 0;
        return 1;
    };
    walk.fill = fillTwo;
    return walk;
}

class RemoteLocators : public logtest::TextLogFixture {
protected:
    void SetUp() override
    {
        TextLogFixture::SetUp();
        // Error logging is switched on for all submodules, because the failure tests look for
        // messages in the captured text.
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_ERROR;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
    }

    /* n endpoints of the participant, the first n - unused in use. */
    void addEndpoints(FakeParticipant &fake, int n, int unused = 0)
    {
        // The vector gets its full size before any address is taken, because growing it later
        // would leave the entries pointing at freed memory. For the same reason this is called
        // once per fake.
        fake.qos.resize((size_t)n);
        for (int i = 0; i < n; ++i) {
            memset(&fake.qos[(size_t)i], 0, sizeof(PRESPsRemoteUnicastLocatorQos));
            // With n = 3 and unused = 1, endpoints 0 and 1 are in use and endpoint 2 is not.
            fake.qos[(size_t)i].inUse = i < n - unused ? 1 : 0;
            PRESPsRemoteEndpointLocatorEntry e{};
            e.source.guid = {7, 7, 7, 0x102u + 0x100u * (uint32_t)i};
            e.qos = &fake.qos[(size_t)i];
            fake.entries.push_back(e);
        }
    }
};

TEST_F(RemoteLocators, SharedMemoryLocatorsOfAnIncompatibleParticipantAreLost)
{
    PRESPsRemoteUnicastLocatorQos qos{};
    // fillTwo uses only its QoS argument, so the other arguments can be null.
    fillTwo(nullptr, &qos.qos, nullptr, nullptr, nullptr, nullptr);
    // With the incompatible flag set, a locator of kind SHM gets loss probability 1, meaning
    // nothing sent there arrives. The UDP locator keeps 0.
    PRESPsRemoteUnicastLocatorQos_applyTransportCompatibility(&qos, 1, SHM);
    EXPECT_EQ(0.0f, qos.lossProbability[0]);
    EXPECT_EQ(1.0f, qos.lossProbability[1]);
    ORXNetioLocator out[PRES_LOCATOR_LIST_MAX];
    // A locator with loss probability 1 is left out of the copy, so one of the two remains.
    ASSERT_EQ(1, PRESPsService_copyReachableLocators(out, &qos));
    EXPECT_EQ(UDP, out[0].kind);
    // The marking is worked out anew on each call. A participant that becomes compatible gets its
    // shared-memory locator back, as the 1 is reset to 0.
    PRESPsRemoteUnicastLocatorQos_applyTransportCompatibility(&qos, 0, SHM);
    EXPECT_EQ(0.0f, qos.lossProbability[1]);
}

TEST_F(RemoteLocators, UpdateUsesTheRemoteParticipantsOwnCompatibility)
{
    FakeParticipant fake;
    addEndpoints(fake, 3, 1);
    const PRESPsRemoteEndpointLocatorWalk walk = walkOf(fake);
    const MIGRtpsGuidPrefix prefix = {7, 7, 7};
    auto *participant = reinterpret_cast<PRESParticipant *>(&fake);
    ASSERT_EQ(1, PRESPsService_updateRemoteEndpointsUnicastLocatorsWithParameter(participant, &prefix, nullptr, nullptr,
                                                                                 SHM, &walk, nullptr));
    // Compatibility belongs to the participant, so it is asked once for the whole update and not
    // once for each of the three endpoints.
    ASSERT_EQ(1u, fake.askedPrefixes.size());
    EXPECT_EQ(0, memcmp(&prefix, &fake.askedPrefixes[0], sizeof(prefix))) << "the remote participant is asked";
    EXPECT_EQ(2, fake.posted) << "the endpoint whose unicast QoS is not in use is left alone";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(2, fake.qos[(size_t)i].qos.list.count);
        EXPECT_EQ(1.0f, fake.qos[(size_t)i].lossProbability[1]) << "the shared-memory locator stays lost";
        EXPECT_EQ(0.0f, fake.qos[(size_t)i].lossProbability[0]);
    }
    // The unused endpoint was never filled, so its list keeps the zero count set by addEndpoints.
    EXPECT_EQ(0, fake.qos[2].qos.list.count);

    // A compatible participant's shared-memory locators are usable.
    FakeParticipant other;
    // This prefix differs from the one passed to the update, so the callback answers compatible.
    other.incompatiblePrefix = {1, 1, 1};
    addEndpoints(other, 1);
    const PRESPsRemoteEndpointLocatorWalk otherWalk = walkOf(other);
    ASSERT_EQ(1, PRESPsService_updateRemoteEndpointsUnicastLocatorsWithParameter(
                     reinterpret_cast<PRESParticipant *>(&other), &prefix, nullptr, nullptr, SHM, &otherWalk, nullptr));
    EXPECT_EQ(0.0f, other.qos[0].lossProbability[1]);
}

TEST_F(RemoteLocators, NoEndpointsSucceedsAndFailuresStopTheWalk)
{
    const MIGRtpsGuidPrefix prefix = {7, 7, 7};
    FakeParticipant empty;
    PRESPsRemoteEndpointLocatorWalk walk = walkOf(empty);
    // Having no endpoints to update counts as success, not as an error.
    EXPECT_EQ(1, PRESPsService_updateRemoteEndpointsUnicastLocatorsWithParameter(
                     reinterpret_cast<PRESParticipant *>(&empty), &prefix, nullptr, nullptr, SHM, &walk, nullptr));

    FakeParticipant posting;
    addEndpoints(posting, 2);
    posting.failPost = true;
    walk = walkOf(posting);
    EXPECT_EQ(0, PRESPsService_updateRemoteEndpointsUnicastLocatorsWithParameter(
                     reinterpret_cast<PRESParticipant *>(&posting), &prefix, nullptr, nullptr, SHM, &walk, nullptr));
    // Two entries were available but only one was handed out, so the second endpoint was not
    // touched.
    EXPECT_EQ(1u, posting.next) << "the walk stops at the first failure";
    EXPECT_TRUE(logtest::logged("event"));

    FakeParticipant filling;
    addEndpoints(filling, 2);
    walk = walkOf(filling);
    // The fill callback is replaced after walkOf, which always installs fillTwo.
    walk.fill = failingFill;
    EXPECT_EQ(0, PRESPsService_updateRemoteEndpointsUnicastLocatorsWithParameter(
                     reinterpret_cast<PRESParticipant *>(&filling), &prefix, nullptr, nullptr, SHM, &walk, nullptr));
    EXPECT_TRUE(logtest::logged("fillLocalEndpointUnicastLocatorQos"));
    // An endpoint whose fill failed must not be posted, since its locators were not recomputed.
    EXPECT_EQ(0, filling.posted);
}

} // namespace
