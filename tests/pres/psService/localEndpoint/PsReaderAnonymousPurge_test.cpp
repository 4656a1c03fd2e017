/* Purge of an anonymous keyed reader's instances at the reader level: the
 * periodic event's posting (period of the participant's table database,
 * none on the passive facade), its listener on the reader's row, the
 * removal of one instance and the registered-instance test. */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pres/psService/PsReaderRig.h"
#include "event/activeDatabase/ActiveDatabase.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorState.h"
#include "pres/participant/Participant.h"
#include "pres/psService/localEndpoint/PsReaderAnonymousPurge.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceCore.h"
#include "support/LogCapture.h"
#include "pres/collator/CollatorTestSupport.h"

namespace {

// The low byte 0xC7 is the entity kind: its low six bits, 0x07, mean a reader with key, and the
// two high bits (0xC0) mark a builtin entity.
constexpr uint32_t ANNOUNCEMENT_READER = 0x100C7; /* kind 7: keyed */

/* What a posting handed the generator. */
struct Posting {
    ORXNtpTime time;
    ORXNtpTime snooze;
    ORXEventListener *listener;
    ORXEventCookie cookie;
    int32_t cookieLength;
    ORXEventActivityInfo information;
};

struct RecordingGenerator {
    // recordPosting gets a pointer to this member and casts it back to the whole
    // RecordingGenerator, so it has to stay at offset zero.
    ORXEventGenerator parent; /* first member */
    std::vector<Posting> postings;
    // Nonzero makes recordPosting return 0 before it stores anything, so a refused post also
    // leaves the number of postings unchanged.
    int32_t refuse = 0;
};

// Installed as the generator's postEvent. Times, cookie and activity information are copied out of
// the caller's pointers, so a test can still read them after the post has returned. The listener
// stays a pointer because the tests compare its identity.
int32_t recordPosting(ORXEventGenerator *generator, const ORXNtpTime *time, const ORXNtpTime *snooze,
                      ORXEventListener *listener, const ORXEventCookie *cookie, int32_t cookieLength,
                      const ORXEventActivityInfo *information)
{
    auto *g = reinterpret_cast<RecordingGenerator *>(generator);
    if (g->refuse) return 0;
    g->postings.push_back(Posting{*time, *snooze, listener, *cookie, cookieLength, *information});
    return 1;
}

// Builds a reader row over the fixture's collator and connects it to a participant with a 30 s
// cleanup period, a recording event generator and a fake clock at 100 s. Tests post the event,
// take the recorded cookie and hand it to fire(), so no event thread runs.
class PsReaderAnonymousPurgeTest : public collatortest::CollatorFixture {
protected:
    void SetUp() override
    {
        CollatorFixture::SetUp();
        property_.childProperty.instanceCount = {2, -1, 1};
        property_.childProperty.totalInstanceCount = {2, -1, 1};
        property_.childProperty.sampleCount = {4, -1, 1};
        property_.childProperty.maxSamplesPerInstance = -1;
        // With the collator's own delay for writerless instances infinite, the delay that counts
        // in these tests is the 5 s of the reader row.
        property_.childProperty.autopurgeNoWriterInstancesDelay = collatortest::infinite();
        ASSERT_NE(create(), nullptr);
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.collator = c_;
        rw.typePlugin = &plugin_;
        rw.typePluginEndpointData = &type_;
        // An instance has to be unchanged for longer than this. At 100 s, one last changed at 90 s
        // is purged, while one changed at 95 s is exactly 5 s old and stays.
        rw.anonInstancePurgeDelay = collatortest::seconds(5);
        ASSERT_TRUE(rig_.start(factory_, worker_, area_, ANNOUNCEMENT_READER, rw));
        participant_ = std::make_unique<PRESParticipant>();
        // Zeroing leaves property.passiveFacade at 0, so posting is active until a test sets it.
        memset(participant_.get(), 0, sizeof(PRESParticipant));
        memset(&database_, 0, sizeof(database_));
        database_.cleanupPeriod = collatortest::seconds(30);
        participant_->activeDatabase = &database_;
        rig_.reader.participant = participant_.get();
        generator_.parent.postEvent = recordPosting;
        rig_.service.facadeEventGenerator = &generator_.parent;
        rig_.service.internalClock = &clock_;
        // Fills core.eventListeners. fire() calls through the purge entry of that table, and the
        // posting test compares the posted listener with it.
        PRESPsService_fillListeners(&rig_.service);
    }
    void TearDown() override
    {
        // The rig goes first: its row points at the collator, plugin and type of the base fixture,
        // and it was started with that fixture's factory, worker and area.
        rig_.finish();
        CollatorFixture::TearDown();
    }

    /* A registered NO_WRITERS instance of key without samples, last changed
     * at changedSec. */
    void writerless(uint8_t key, int64_t changedSec)
    {
        PRESInstanceHandle h;
        setHandle(&h, key, PRES_INSTANCE_HANDLE_KIND_XCDR);
        // The keyed entry has to exist before the registered entry, which is added to it, and the
        // state change in turn needs the registered entry.
        PRESCstReaderCollatorKeyedEntry *k =
            PRESCstReaderCollator_addInstanceEntry(c_, &h, nullptr, 0, nullptr, &now_, worker_);
        ASSERT_NE(k, nullptr);
        PRESCstReaderCollatorRegisteredKeyedEntry *r =
            PRESCstReaderCollator_addRegisteredInstanceEntry(c_, k, &now_, worker_);
        ASSERT_NE(r, nullptr);
        PRESCstReaderCollator_changeInstanceState(c_, r, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_NO_WRITERS, nullptr,
                                                  &now_, "test", worker_);
        // Written last, because the state change above was given now_ as its time. The purge
        // measures an instance's age from this field.
        k->stateChangeTime = collatortest::seconds(changedSec);
    }
    // Builds the handle exactly as writerless() does, so equal keys name the same instance.
    PRESInstanceHandle handleOf(uint8_t key)
    {
        PRESInstanceHandle h;
        setHandle(&h, key, PRES_INSTANCE_HANDLE_KIND_XCDR);
        return h;
    }
    /* Fires the purge event's listener as the event thread would, at now. */
    int32_t fire(const ORXEventCookie &cookie, const ORXNtpTime &now, ORXNtpTime *next)
    {
        // Starts at a value other than zero, so that the zero checked below must have been written
        // by the listener.
        ORXNtpTime snooze = {7, 7};
        *next = {0, 0};
        // Taken from the service's table instead of naming the function, so the call goes through
        // the same entry that a posting carries.
        const ORXEventListener *listener =
            &rig_.service.core.eventListeners[PRES_PS_SERVICE_PURGE_ANON_READER_RECORD].parent;
        const int32_t again = listener->onEvent(listener, next, &snooze, &now, &now, &snooze, &cookie, worker_);
        // The snooze is checked only when the listener asks to run again; a result of 0 ends the
        // event.
        if (again) {
            EXPECT_EQ(snooze.sec, 0);
            EXPECT_EQ(snooze.frac, 0u);
        }
        return again;
    }

    psreadertest::ReaderRig rig_;
    std::unique_ptr<PRESParticipant> participant_;
    ORXEventActiveDatabase database_;
    RecordingGenerator generator_;
};

TEST_F(PsReaderAnonymousPurgeTest, theEventIsPostedOnePeriodAheadWithTheReaderAndThePeriod)
{
    ASSERT_EQ(PRESPsReader_postOnPurgeAnonReaderNoWritersInstancesEvent(&rig_.reader, worker_), 1);
    ASSERT_EQ(generator_.postings.size(), 1u);
    const Posting &p = generator_.postings[0];
    EXPECT_EQ(p.time.sec, 130); /* the fake clock's 100 s plus the period */
    EXPECT_EQ(p.snooze.sec, 0);
    EXPECT_EQ(p.cookieLength, 0); /* every post is a new event */
    EXPECT_EQ(p.listener, &rig_.service.core.eventListeners[PRES_PS_SERVICE_PURGE_ANON_READER_RECORD].parent);
    EXPECT_EQ(p.listener->onEvent, PRESPsReader_onPurgeAnonReaderNoWritersInstances);
    // The cookie holds the weak reference to the reader's row first and the period directly behind
    // it. The listener thus needs no reader pointer, which could outlive the reader.
    EXPECT_EQ(memcmp(p.cookie.u.bytes, &rig_.reader.readerRef, sizeof(VRAKWeakReference)), 0);
    ORXNtpTime period;
    // Copied out bytewise, since the period's offset inside the cookie need not suit the alignment
    // of an ORXNtpTime.
    memcpy(&period, p.cookie.u.bytes + sizeof(VRAKWeakReference), sizeof(period));
    EXPECT_EQ(period.sec, 30);
    EXPECT_EQ(p.information.entityWord, 0x1C1u);
    EXPECT_STREQ(p.information.activityResource.resource.format, "PURGE NO WRITERS INSTANCES FROM DATAREADER");

    /* An infinite period makes the event due at the infinite time. */
    ORXNtpTime_setInfinite(&database_.cleanupPeriod);
    ASSERT_EQ(PRESPsReader_postOnPurgeAnonReaderNoWritersInstancesEvent(&rig_.reader, worker_), 1);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&generator_.postings[1].time));

    /* A participant on the passive facade has no period: nothing is posted. */
    participant_->property.passiveFacade = 1;
    EXPECT_EQ(PRESPsReader_postOnPurgeAnonReaderNoWritersInstancesEvent(&rig_.reader, worker_), 1);
    // The call reported success, yet the count is still the two postings made before.
    EXPECT_EQ(generator_.postings.size(), 2u);

    /* A refused post fails, logged. */
    participant_->property.passiveFacade = 0;
    generator_.refuse = 1;
    logtest::ScopedCapture log;
    EXPECT_EQ(PRESPsReader_postOnPurgeAnonReaderNoWritersInstancesEvent(&rig_.reader, worker_), 0);
    EXPECT_TRUE(logtest::logged("purge remote participant instance event"));
}

TEST_F(PsReaderAnonymousPurgeTest, eachFiringPurgesOldWriterlessInstancesAndReArmsUntilTheReaderStops)
{
    writerless(1, 90); /* 10 s unchanged */
    writerless(2, 95); /* exactly the delay: kept */
    writerless(3, 99);
    ASSERT_NE(commit(4), nullptr); /* holds a sample */
    // At the first firing this is 90 s old, far past the delay, so its age is not what keeps the
    // instance.
    find(4)->stateChangeTime = collatortest::seconds(10);
    ASSERT_EQ(PRESPsReader_postOnPurgeAnonReaderNoWritersInstancesEvent(&rig_.reader, worker_), 1);
    const ORXEventCookie cookie = generator_.postings[0].cookie;
    ORXNtpTime next;
    // Ages at 100 s are 10, 5 and 1 s for keys 1, 2 and 3, so just key 1 exceeds the delay of 5 s.
    ASSERT_EQ(fire(cookie, collatortest::seconds(100), &next), 1);
    // The next time is the firing time plus the period carried in the cookie: 100 + 30.
    EXPECT_EQ(next.sec, 130);
    EXPECT_EQ(find(1), nullptr);
    EXPECT_NE(find(2), nullptr);
    EXPECT_NE(find(3), nullptr);
    EXPECT_NE(find(4), nullptr);
    // Now keys 2 and 3 are 35 and 31 s old and both go, while key 4 still holds its sample.
    ASSERT_EQ(fire(cookie, collatortest::seconds(130), &next), 1);
    EXPECT_EQ(next.sec, 160);
    EXPECT_EQ(find(2), nullptr);
    EXPECT_EQ(find(3), nullptr);
    EXPECT_NE(find(4), nullptr);

    /* A reader no longer alive ends the event and purges nothing. */
    writerless(5, 0);
    // Key 5 is 200 s old at the next firing and would be purged if the reader were alive.
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(fire(cookie, collatortest::seconds(200), &next), 0);
    EXPECT_NE(find(5), nullptr);
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;

    /* A cookie naming no reader row ends the event silently. */
    ORXEventCookie stale = cookie;
    VRAKWeakReference gone;
    memcpy(&gone, stale.u.bytes, sizeof(gone));
    // The same row under another generation: the reference no longer matches the reader, as for a
    // reader that has been removed.
    gone.generation += 1;
    memcpy(stale.u.bytes, &gone, sizeof(gone));
    logtest::ScopedCapture log;
    EXPECT_EQ(fire(stale, collatortest::seconds(200), &next), 0);
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(PsReaderAnonymousPurgeTest, oneInstanceIsRemovedAtOnceAndAnUnknownOneIsWarnedAbout)
{
    writerless(1, 99);
    ASSERT_NE(commit(2), nullptr); /* a sample and a recent change do not matter here */
    const PRESInstanceHandle one = handleOf(1), two = handleOf(2), three = handleOf(3);
    EXPECT_EQ(PRESPsReader_isInstanceRegistered(&rig_.reader, &one, worker_), 1);
    // Key 1 changed 1 s ago by the fake clock, less than the 5 s delay, so this removal does not
    // look at the age.
    EXPECT_EQ(PRESPsReader_purgeAnonReaderInstance(&rig_.reader, &one, worker_), 1);
    EXPECT_EQ(find(1), nullptr);
    EXPECT_EQ(PRESPsReader_isInstanceRegistered(&rig_.reader, &one, worker_), 0);
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED; /* the reader's state plays no part */
    EXPECT_EQ(PRESPsReader_purgeAnonReaderInstance(&rig_.reader, &two, worker_), 1);
    EXPECT_EQ(find(2), nullptr);
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
    logtest::ScopedCapture log;
    EXPECT_EQ(PRESPsReader_purgeAnonReaderInstance(&rig_.reader, &three, worker_), 0);
    EXPECT_TRUE(logtest::logged("Instance"));
}

TEST_F(PsReaderAnonymousPurgeTest, theRegisteredTestNeedsAnAliveReader)
{
    writerless(1, 99);
    const PRESInstanceHandle one = handleOf(1), two = handleOf(2);
    EXPECT_EQ(PRESPsReader_isInstanceRegistered(&rig_.reader, &one, worker_), 1);
    EXPECT_EQ(PRESPsReader_isInstanceRegistered(&rig_.reader, &two, worker_), 0);
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    logtest::ScopedCapture log;
    // The same handle gave 1 above. The 0 now comes from the reader's state, and the logged
    // message tells it apart from the silent 0 of an unknown instance.
    EXPECT_EQ(PRESPsReader_isInstanceRegistered(&rig_.reader, &one, worker_), 0);
    EXPECT_TRUE(logtest::logged("instance, endpoint not enabled"));
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
}

} // namespace
