/* Fixtures of the linking tests: a writer rig with recording writer
 * services (best effort, reliable, anonymous) and a reader rig with a
 * remote writer table and recording reader services, both with the
 * participant's string table and a recording service status listener. */
#ifndef tests_pres_psService_PsLinkFixture_h
#define tests_pres_psService_PsLinkFixture_h

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "commend/facade/ProtocolService.h"
#include "commend/facade/WriterServiceProperty.h"
#include "commend/srw/SrWriterServiceRecords.h"
#include "pres/ConditionWaitset/Condition.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/PsLinkRig.h"
#include "pres/psService/matching/PsMatchCompatibility.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/localEndpoint/PsServiceStatusListener.h"
#include "commend/anonw/AnonWriterService.h"
#include "support/ZephcStandIn.h"

namespace linkfix {

using linkrig::nameRef;
using linkrig::Remote;

/* A writer service that records every remote reader asserted in it. */
struct Asserted {
    MIGRtpsGuid reader;
    // Left as an empty reference when the caller passed a null writer, so a record exists either
    // way.
    VRAKWeakReference writer;
    // Normally the size of the locator list. The anonymous kind also uses -1 for a null list and
    // -2 for an assert that carries changes only.
    int32_t unicastCount;
};
struct StubService {
    // Has to stay the first member: recordAssert and recordRemove receive a pointer to it and cast
    // that pointer back to the whole stub.
    COMMENDWriterService parent{};
    std::vector<Asserted> asserted;
    std::vector<std::pair<uint32_t, MIGRtpsGuid>> removed; /* (session writer, reader) */
    // While set, recordAssert returns 0 and records nothing, which lets a test take linking
    // through a failed assert. Removals do not look at it.
    bool refuse = false;
    /* Which property record it reads, as the real service of its kind. */
    enum class Property { BestEffort, Reliable, Anonymous } property = Property::BestEffort;
};

// Stands in for assertRemoteReader of all three writer services. The property arrives untyped, so
// the stub's own kind decides which record it is read as; a stub with the wrong kind would read
// the wrong layout.
inline int32_t recordAssert(COMMENDWriterService *s, VRAKWeakReference *, int32_t *, const VRAKWeakReference *writer,
                            void *, const MIGRtpsGuid *reader, void *, void *, void *, const void *property,
                            VRAKWorker *) noexcept
{
    auto *stub = reinterpret_cast<StubService *>(s);
    if (stub->refuse) return 0;
    int32_t unicast = 0;
    switch (stub->property) {
    case StubService::Property::BestEffort:
        // The best-effort record holds its unicast locators by value, while the reliable one below
        // points to them and needs a non-null pointer.
        unicast = static_cast<const COMMENDBeWriterServiceRemoteReaderProperty *>(property)->unicastLocators.size;
        break;
    case StubService::Property::Reliable:
        unicast = static_cast<const COMMENDSrWriterServiceRemoteReaderProperty *>(property)->unicastLocators->size;
        break;
    case StubService::Property::Anonymous: {
        const auto *l = static_cast<const COMMENDAnonWriterServiceRemoteReaderLocators *>(property);
        unicast = l->locators != nullptr ? l->locators->size : -1;
        // This overrides the count taken above: three locators with changesOnly set are recorded
        // as -2, not 3, and a null list with changesOnly also gives -2.
        if (l->changesOnly) unicast = -2;
        break;
    }
    }
    // The reader guid and the writer reference are copied, so the record stays valid after the
    // caller's arguments are gone.
    stub->asserted.push_back({*reader, writer != nullptr ? *writer : VRAKWeakReference{}, unicast});
    return 1;
}

/* The service's topic-query offers (dispatchMatchingTopicQueries), in
 * order; the writer's row must be open. */
struct OfferedQueries {
    MIGRtpsGuid reader;
    int64_t stamp;
    int32_t kind;
};
// One list for the whole test process, and the fixtures here do not clear it. A test that counts
// offers has to empty it first, or it also sees those of earlier tests.
inline std::vector<OfferedQueries> g_offered;

inline void recordOffered(PRESPsService *, VRAKCursor *writerCursor, PRESPsServiceWriterRW *writerRW,
                          const MIGRtpsGuid *reader, int64_t stamp, int32_t kind, VRAKWorker *)
{
    // These are expectations and not assertions, so an offer made without an open row fails the
    // test but is still recorded below.
    EXPECT_NE(writerCursor, nullptr);
    EXPECT_NE(writerRW, nullptr);
    g_offered.push_back({*reader, stamp, kind});
}

/* The service's event generator while linking: records the label and data
 * of every event posted, or refuses every post. */
struct Posts {
    // post casts the generator pointer it is given back to Posts, which works only while this
    // member sits at offset zero.
    ORXEventGenerator parent; /* first member */
    struct Post {
        std::string label;
        PRESPsServiceRelatedEndpointEventData data;
    };
    std::vector<Post> posts;
    bool refuse = false;
    // Returns 1 for an accepted event and 0 for a refused one. The event is never run; a test
    // looks at the recorded data instead. The times and the listener are dropped.
    static int32_t post(ORXEventGenerator *g, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *,
                        const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *info)
    {
        auto *self = reinterpret_cast<Posts *>(g);
        if (self->refuse) return 0;
        // The label is the activity's format string as it stands, with no arguments filled in; a
        // null format becomes an empty label.
        Post p{info->activityResource.resource.format != nullptr ? info->activityResource.resource.format : "", {}};
        // The event data travels inside the cookie as raw bytes. Copying it out gives a properly
        // typed record that does not depend on the poster's cookie afterwards.
        memcpy(&p.data, cookie->u.bytes, sizeof(p.data));
        self->posts.push_back(p);
        return 1;
    }
    Posts()
    {
        // Every other member of the generator becomes zero, so postEvent is the one callback that
        // code under test can use on it.
        memset(&parent, 0, sizeof(parent));
        parent.postEvent = post;
    }
};

// Succeeds for any pair, also for a reader that was never asserted or was removed before; a
// duplicate removal shows up as a second entry.
inline int32_t recordRemove(COMMENDWriterService *s, uint32_t writer, const MIGRtpsGuid *reader, VRAKWorker *) noexcept
{
    reinterpret_cast<StubService *>(s)->removed.push_back({writer, *reader});
    return 1;
}

/* The service status listener's matched calls, in order. */
struct MatchedCalls {
    struct Call {
        MIGRtpsGuid local, remote;
    };
    std::vector<Call> calls;
    std::vector<Call> unmatched;
    PRESPsServiceStatusListener listener{};
    // The listener keeps a pointer to this very object. A copied or moved MatchedCalls would go on
    // recording into the original, so it has to stay where it was built.
    MatchedCalls()
    {
        listener.listenerData = this;
        listener.onMatched = [](void *data, const MIGRtpsGuid *local, const MIGRtpsGuid *remote, VRAKWorker *) {
            static_cast<MatchedCalls *>(data)->calls.push_back({*local, *remote});
        };
        listener.onUnmatched = [](void *data, const MIGRtpsGuid *local, const MIGRtpsGuid *remote, VRAKWorker *) {
            static_cast<MatchedCalls *>(data)->unmatched.push_back({*local, *remote});
        };
    }
};

// Links the rig's local writer with remote readers. The three stub services record what linking
// asserts and removes, statusCalls_ records the matched and unmatched reports, and the helpers
// below add remotes, start linking from either end and read the resulting rows.
class PsServiceLinkTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        // A fixture that needs other writer settings sets customStart before SetUp runs, for
        // example in its constructor, and then calls start itself. Without that call the rig stays
        // unstarted.
        if (!customStart) start(psrig::WriterSettings{});
    }
    bool customStart = false;
    // The ASSERT macros leave only this function when they fail. A test that calls it directly
    // should wrap it in ASSERT_NO_FATAL_FAILURE, or it runs on with a half-built rig.
    void start(const psrig::WriterSettings &settings)
    {
        // The rig comes first because the string table and everything after it are built on its
        // worker, factory and rows.
        ASSERT_TRUE(rig_.start(settings));
        ASSERT_TRUE(strings_.start(rig_));
        for (StubService *s : {&be_, &sr_, &anon_}) {
            s->parent.assertRemoteReader = recordAssert;
            s->parent.removeRemoteReader = recordRemove;
        }
        // be_ needs no such line, since BestEffort is the default kind.
        sr_.property = StubService::Property::Reliable;
        anon_.property = StubService::Property::Anonymous;
        rig_.service.bestEffortWriterService = &be_.parent;
        rig_.service.reliableWriterService = &sr_.parent;
        rig_.service.anonymousWriterService = &anon_.parent;
        /* The removal reaches the services through the core's copies. */
        rig_.service.core.bestEffortWriterService = &be_.parent;
        rig_.service.core.reliableWriterService = &sr_.parent;
        rig_.service.core.anonymousWriterService = &anon_.parent;
        rig_.service.core.property.writerMatch.maximal = -1;
        // The two references differ so that a test can tell the best-effort one from the reliable
        // one.
        rig_.commendRefs[0].bestEffort = nameRef(901);
        rig_.commendRefs[0].reliable = nameRef(902);
        // The status condition is initialized with this area, so the area must exist first and is
        // destroyed only after the rig has finished.
        conditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(rig_.factory, PRES_CONDITION_EA_LEVEL, "conditions");
        ASSERT_NE(conditionEa_, nullptr);
        ASSERT_EQ(PRESStatusCondition_initialize(&rig_.writer.statusCondition, conditionEa_, rig_.worker),
                  PRES_RETURN_OK);
        (void)PRESStatusCondition_set_enabled_statuses(&rig_.writer.statusCondition, 0xFFFFFFFFu, 0, rig_.worker);
        ASSERT_TRUE(linkrig::makeWriterLinkable(rig_));
        // Installed as the last step, so that statusCalls_ starts without reports from the setup
        // itself.
        rig_.service.core.statusListener = &statusCalls_.listener;
    }
    void TearDown() override
    {
        (void)PRESStatusCondition_finalize(&rig_.writer.statusCondition, rig_.worker);
        // The strings were started on the rig, so they are finished while it is still up.
        strings_.finish();
        rig_.finish();
        // Still null when start was not called or stopped before creating the area; googletest
        // runs TearDown even after a fatal failure in SetUp.
        if (conditionEa_ != nullptr) VRAKWorkerFactory_destroyExclusiveArea(rig_.factory, conditionEa_);
        PresLogTest::TearDown();
    }

    template <typename F>
    bool replaceWriter(F change)
    {
        return linkrig::replaceWriter(rig_, change);
    }
    // A failed add is reported but does not stop the test; the caller then holds the initial,
    // invalid reference.
    VRAKWeakReference addRemote(const Remote &r)
    {
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        EXPECT_TRUE(linkrig::addRemote(rig_, r, &ref));
        return ref;
    }
    bool match(const MIGRtpsGuid &guid, PRESPsServiceMatchingRW *out) { return linkrig::readMatch(rig_, guid, out); }
    // Returns a snapshot. Linking done later does not show in it, so call it again after each
    // step; if the row cannot be opened, the expectation fails and the copy is all zeros.
    PRESPsServiceWriterRW writerRW()
    {
        PRESPsServiceWriterRW copy{};
        EXPECT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { copy = *rw; }));
        return copy;
    }
    // Links from the remote end: one remote reader against the local writers. The pending output
    // is dropped, so only the return value can be checked.
    int32_t linkRemote(const VRAKWeakReference &ref)
    {
        int32_t pending = 0;
        return PRESPsService_linkRemoteReaderToLocalWriters(&rig_.service, &pending, &ref, rig_.worker);
    }
    // Links from the local end: the rig's writer against the remote readers already added.
    // Together with linkRemote it lets a test compare both orders of arrival.
    int32_t linkWriter()
    {
        int32_t pending = 0;
        return PRESPsService_linkLocalWriterToRemoteReaders(&rig_.service, &pending, &rig_.writer.writerRef,
                                                            rig_.worker);
    }

    psrig::Rig rig_;
    linkrig::Strings strings_;
    StubService be_, sr_, anon_;
    VRAKExclusiveArea *conditionEa_ = nullptr;
    zephc_standin::Listeners listeners_;
    MatchedCalls statusCalls_;
};

/* The reader side: the rig's reader with a remote writer table of its
 * own (the rig's has the remote reader's layout) and recording reader
 * services. */
struct AssertedWriter {
    uint32_t reader;
    MIGRtpsGuid writer;
    // The count of the locator list passed in, or -1 for a null list, which keeps no list apart
    // from an empty one (0).
    int32_t entryports;
};
struct StubReaderService {
    // First member for the same reason as in StubService: the recording functions cast from it.
    COMMENDReaderService parent{};
    std::vector<AssertedWriter> asserted;
    std::vector<MIGRtpsGuid> removed;
};

// The local reader's id is not kept, so removals can be checked by writer guid and order but not
// by reader.
inline int32_t recordRemoveWriter(COMMENDReaderService *s, uint32_t, const MIGRtpsGuid *writer, VRAKWorker *) noexcept
{
    reinterpret_cast<StubReaderService *>(s)->removed.push_back(*writer);
    return 1;
}

inline int32_t recordAssertWriter(COMMENDReaderService *s, uint32_t reader, const MIGRtpsGuid *writer, const void *,
                                  const void *, const COMMENDEntryportLocatorList *locators, VRAKWorker *) noexcept
{
    auto *stub = reinterpret_cast<StubReaderService *>(s);
    stub->asserted.push_back({reader, *writer, locators != nullptr ? locators->count : -1});
    return 1;
}

// Links the rig's reader with remote writers. SetUp swaps the service's remote writer cursor for
// one over a table with the remote writer layout, and TearDown must undo that swap before the rig
// finishes.
class PsServiceReaderLinkTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
        ASSERT_TRUE(strings_.start(rig_));
        rig_.service.core.property.readerMatch.maximal = -1;
        rig_.service.core.statusListener = &statusCalls_.listener;
        for (StubReaderService *s : {&be_, &sr_}) {
            s->parent.assertRemoteWriter = recordAssertWriter;
            s->parent.removeRemoteWriter = recordRemoveWriter;
        }
        // The service and its core each hold their own pointers to the reader services, so the
        // stubs are set in both places, as on the writer side.
        rig_.service.bestEffortReaderService = &be_.parent;
        rig_.service.reliableReaderService = &sr_.parent;
        rig_.service.core.bestEffortReaderService = &be_.parent;
        rig_.service.core.reliableReaderService = &sr_.parent;
        /* Between the reader's area and the match table's. */
        tableEa_ = VRAKDatabase_createExclusiveAreaEx(rig_.database, 5, "remote writers", rig_.worker);
        ASSERT_NE(tableEa_, nullptr);
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's argument. Rows are keyed by guid, hence the comparison over four unsigned
        // integers.
        ASSERT_TRUE((rig_.createTable<PRESPsServiceRemoteWriterRO, PRESPsServiceRemoteWriterRW>(
            &table_, PRES_PS_SERVICE_REMOTE_WRITER_TABLE, 16, VRAKOrderedDataType_compareQuadUInt, tableEa_)));
        // Kept so that TearDown can hand the rig its own cursor back; the rig did not create the
        // one that replaces it.
        riggedCursor_ = rig_.service.remoteWriterCursor;
        rig_.service.remoteWriterCursor = VRAKDatabase_createCursorPerWorker(rig_.database, &table_);
        ASSERT_NE(rig_.service.remoteWriterCursor, nullptr);
        conditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(rig_.factory, PRES_CONDITION_EA_LEVEL, "conditions");
        ASSERT_EQ(PRESStatusCondition_initialize(&rig_.reader.statusCondition, conditionEa_, rig_.worker),
                  PRES_RETURN_OK);
    }
    void TearDown() override
    {
        // Null means that SetUp stopped before the swap, and then there is nothing to undo.
        // Otherwise the cursor goes before the table it runs over.
        if (riggedCursor_ != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(rig_.database, rig_.service.remoteWriterCursor, rig_.worker);
            rig_.service.remoteWriterCursor = riggedCursor_;
            (void)VRAKDatabase_removeTable(rig_.database, &table_, rig_.worker);
        }
        if (tableEa_ != nullptr) {
            int32_t finished = 0;
            // Removing the table may not complete at once, so cleanup is repeated until the
            // database reports that it has finished, with ten passes as the bound that keeps a
            // stuck database from hanging the test.
            for (int i = 0; i < 10 && !finished; ++i) VRAKDatabase_cleanup(rig_.database, &finished, rig_.worker);
            // Comes after the cleanup because the removed table was created with this area.
            VRAKDatabase_destroyExclusiveArea(rig_.database, tableEa_);
        }
        (void)PRESStatusCondition_finalize(&rig_.reader.statusCondition, rig_.worker);
        strings_.finish();
        rig_.finish();
        if (conditionEa_ != nullptr) VRAKWorkerFactory_destroyExclusiveArea(rig_.factory, conditionEa_);
        PresLogTest::TearDown();
    }

    // Puts a remote writer into the replaced table and returns its reference for link. The
    // defaults describe a best-effort writer on topic A; a test overrides just the policy it wants
    // to see accepted or rejected.
    VRAKWeakReference addRemoteWriter(const MIGRtpsGuid &guid, int32_t sessions, int32_t durability = 0,
                                      uint32_t topic = linkrig::TOPIC_A,
                                      int32_t reliability = PRES_RELIABILITY_KIND_BEST_EFFORT, int32_t accessScope = 0,
                                      int32_t serviceKind = 0)
    {
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        VRAKCursor *c = nullptr;
        EXPECT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.remoteWriterCursor, &c, nullptr, rig_.worker));
        PRESPsServiceRemoteWriterRO ro;
        // Policies not set below stay zero, so a row never carries leftover stack bytes into the
        // compatibility checks.
        memset(&ro, 0, sizeof(ro));
        ro.endpoint.reliabilityQosPolicy.kind = reliability;
        ro.endpoint.durabilityKind = durability;
        ro.endpoint.presentationQosPolicy.accessScope = accessScope;
        ro.endpoint.serviceQosPolicyKind = serviceKind;
        // Names are stored as references obtained through the rig, not as text, so strings_ has to
        // be started before a remote writer is added.
        ro.endpoint.topicNames[0] = linkrig::name(rig_, topic);
        ro.endpoint.topicNameCount = 1;
        ro.endpoint.typeNames[0] = linkrig::name(rig_, linkrig::TYPE_A);
        ro.endpoint.typeNameCount = 1;
        PRESPsServiceRemoteWriterRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.endpoint.state = 1;
        rw.endpoint.unicastLocator.count = 1;
        rw.endpoint.unicastLocator.locators[0].kind = 1;
        rw.sessionCount = sessions;
        rw.sessionCapacity = sessions; /* as the assertion makes the row */
        // The table is locked first, and the short circuit skips the write if that fails. The
        // write also fills ref, which otherwise stays invalid.
        EXPECT_TRUE(VRAKCursor_lockTable(c, nullptr) &&
                    VRAKCursor_assertAndReplaceRecord(c, nullptr, nullptr, &ref, &guid, &ro, &rw, nullptr));
        // Ends the cursor's use of the table on success and failure alike, before link opens the
        // row through the returned reference.
        VRAKCursor_finish(c);
        return ref;
    }
    // Links the rig's reader with one remote writer. With the defaults the topics count as
    // matching and it is not a group link; pending is dropped.
    int32_t link(const VRAKWeakReference &remote, int32_t topicMatch = 1, int32_t groupLink = 0)
    {
        int32_t pending = 0;
        return PRESPsService_linkLocalReaderToRemoteWriter(&rig_.service, &pending, &rig_.reader.readerRef, &remote,
                                                           topicMatch, groupLink, rig_.worker);
    }
    // Copies the match row of one remote writer session with the rig's reader into out. A false
    // result means no such row or a failed cursor or copy, and out is then not to be read.
    bool readerMatch(const MIGRtpsGuid &sessionGuid, PRESPsServiceMatchingRW *out)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerMatchingCursor, &c, nullptr, rig_.worker))
            return false;
        PRESPsServiceMatchingKey key;
        // The whole key is cleared before its two fields are set, so no stray bytes can take part
        // in the lookup.
        memset(&key, 0, sizeof(key));
        key.remoteGuid = sessionGuid;
        key.localObjectId = rig_.reader.guid.objectId;
        // The result is kept in a variable so that the cursor is finished whether or not the row
        // was found.
        const bool found = VRAKCursor_gotoKeyEqual(c, nullptr, &key) &&
                           VRAKCursor_copyReadWriteArea(c, nullptr, out, sizeof(*out), 0, 0);
        VRAKCursor_finish(c);
        return found;
    }
    // A snapshot like writerRW, but the row is found through the reader's weak reference and not
    // by key.
    PRESPsServiceReaderRW readerRW()
    {
        PRESPsServiceReaderRW copy{};
        VRAKCursor *c = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerCursor, &c, nullptr, rig_.worker));
        EXPECT_TRUE(VRAKCursor_gotoWeakReference(c, nullptr, &rig_.reader.readerRef) &&
                    VRAKCursor_copyReadWriteArea(c, nullptr, &copy, sizeof(copy), 0, 0));
        VRAKCursor_finish(c);
        return copy;
    }

    psrig::Rig rig_;
    linkrig::Strings strings_;
    StubReaderService be_, sr_;
    // Filled when SetUp creates the table; TearDown needs it again to remove that table.
    VRAKWeakReference table_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Besides holding the rig's cursor, a non-null value marks that the swap took place.
    VRAKCursorPerWorker *riggedCursor_ = nullptr;
    VRAKExclusiveArea *tableEa_ = nullptr;
    VRAKExclusiveArea *conditionEa_ = nullptr;
    MatchedCalls statusCalls_;
};

} // namespace linkfix

#endif /* tests_pres_psService_PsLinkFixture_h */
