// The per-match steps of the compatibility checks: type-match state,
// session checks with their security and key-material holds, the final
// compatible step with its related-endpoint event, and the security
// entries of a session.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/PresLog.h"
#include "pres/participant/Participant.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/psService/matching/PsMatchCompatibility.h"
#include "support/LogFixture.h"
#include "transport/common/VendorId.h"

namespace {

/* An event generator that keeps what is posted. */
struct PostRecorder {
    ORXEventGenerator parent; /* first member */
    struct Post {
        const ORXEventListener *listener;
        PRESPsServiceRelatedEndpointEventData data;
        std::string label;
        uint32_t entityWord;
    };
    std::vector<Post> posts;
    static int32_t post(ORXEventGenerator *g, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *listener,
                        const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *info)
    {
        // The cast back from the generator pointer works because parent sits at offset 0. Putting
        // a member in front of it would make self point at the wrong address.
        auto *self = reinterpret_cast<PostRecorder *>(g);
        Post p{listener, {}, info->activityResource.resource.format, info->entityWord};
        // The event data is copied out of the cookie bytes, so a test can still read it after the
        // posting call has returned.
        memcpy(&p.data, cookie->u.bytes, sizeof(p.data));
        self->posts.push_back(p);
        return 1;
    }
    PostRecorder()
    {
        // All other entries of the generator stay null, so postEvent is the one callback that code
        // under test may call through it.
        memset(&parent, 0, sizeof(parent));
        parent.postEvent = post;
    }
};

// The last word tells readers from writers: ids ending in 07 are readers and ids ending in 02 are
// writers. The same holds for the local object ids below, and a key pairs one remote GUID with one
// local id of the opposite kind.
const MIGRtpsGuid REMOTE_READER = {0x11, 0x22, 0x33, 0x107};
const MIGRtpsGuid REMOTE_WRITER = {0x11, 0x22, 0x33, 0x202};
const uint32_t LOCAL_WRITER = 0x502;
const uint32_t LOCAL_READER = 0x607;

// GoogleTest builds a new fixture for each test, so match_ and remote_ start zeroed every time.
// Within one test they carry over from call to call, which makes the order of the steps matter.
class MatchCompatibility : public logtest::TextLogFixture {
protected:
    void SetUp() override
    {
        TextLogFixture::SetUp();
        // Warnings and errors must be enabled here, since the tests look for logged text and, in
        // one case, for an empty log.
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_WARNING | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_REMOTE;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        participant_ = new PRESParticipant{};
        service_ = new PRESPsService{};
        service_->core.participant = participant_;
        // The service holds a plain pointer into recorder_. As a fixture member, the recorder
        // outlives the service, which TearDown deletes.
        service_->facadeEventGenerator = &recorder_.parent;
        memset(&match_, 0, sizeof(match_));
        memset(&remote_, 0, sizeof(remote_));
        remote_.vendorId = MIG_RTPS_VENDOR_OWN;
    }
    void TearDown() override
    {
        delete service_;
        delete participant_;
        TextLogFixture::TearDown();
    }

    // Builds a check that passes by default: no writer filter, matching types, session 0, no
    // security callback and a zero attribute word. It stores the key pointer as given, so the key
    // must outlive the returned value.
    PRESPsSessionCheck sessionCheck(const PRESPsServiceMatchingKey *key)
    {
        PRESPsSessionCheck c;
        memset(&c, 0, sizeof(c));
        c.remoteRO = &remote_;
        c.key = key;
        c.filterResult = PRES_PS_FILTER_NO_WRITER_FILTER;
        c.typeMatchState = PRES_PS_TYPE_MATCH;
        return c;
    }

    PRESParticipant *participant_ = nullptr;
    PRESPsService *service_ = nullptr;
    PostRecorder recorder_;
    PRESPsServiceMatchingRW match_;
    PRESPsServiceRemoteEndpointRO remote_;
};

TEST_F(MatchCompatibility, TypeMatchStateIsFoldedIntoTheResult)
{
    struct Case {
        int32_t stored, next, current, result, changed;
    };
    // In each row, changed is 1 exactly when stored and next differ. A mismatch overrides even a
    // QoS incompatibility, as in {1, 1}, while an undetermined type lowers a compatible result to
    // not-a-match and leaves incompatible QoS alone.
    const Case cases[] = {
        {0, 0, PRES_PS_MATCH_CHECK_COMPATIBLE, PRES_PS_MATCH_CHECK_COMPATIBLE, 0},
        {2, 0, PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS, PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS, 1},
        {0, 1, PRES_PS_MATCH_CHECK_COMPATIBLE, PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH, 1},
        {1, 1, PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS, PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH, 0},
        /* Undetermined: held back, or still incompatible. No type lookup
         * service is enabled, so nothing is requested. */
        {0, 2, PRES_PS_MATCH_CHECK_COMPATIBLE, PRES_PS_MATCH_CHECK_NOT_A_MATCH, 1},
        {2, 2, PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS, PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS, 0},
    };
    const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
    for (const Case &c : cases) {
        match_.typeMatchState = c.stored;
        // Starts from 0 for every row, so a 1 left by an earlier row can't pass for a change in
        // this one.
        int32_t changed = 0;
        EXPECT_EQ(c.result,
                  PRESPsServiceMatchingRW_checkTypeMatchCompatibility(service_, &match_, &changed, c.next, &none,
                                                                      &REMOTE_WRITER, &remote_, c.current, nullptr))
            << c.stored << "->" << c.next;
        EXPECT_EQ(c.changed, changed) << c.stored << "->" << c.next;
        // The new state is stored whatever the result is, also in rows where the result equals the
        // one passed in.
        EXPECT_EQ(c.next, match_.typeMatchState);
    }
    /* A newly asserted match passes no flag. */
    match_.typeMatchState = 0;
    // The state goes from 0 to 1 here, so there is a real change to report and the null flag
    // pointer has to be tolerated.
    EXPECT_EQ(PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH,
              PRESPsServiceMatchingRW_checkTypeMatchCompatibility(service_, &match_, nullptr, 1, &none, &REMOTE_WRITER,
                                                                  &remote_, PRES_PS_MATCH_CHECK_COMPATIBLE, nullptr));
    EXPECT_EQ(logtest::allLogged(), "");
}

/* The security step of the tests: records its calls, makes a state that
 * holds a remote handle, or fails. */
struct SecurityStep {
    int calls = 0;
    bool fail = false;
    // The -1 start values differ from both 0 and 1, so an argument that was never recorded can't
    // satisfy an expectation.
    int32_t lastProtected = -1, lastSameVendor = -1, lastSession = -1;
    // The match is given a pointer to this member, so the SecurityStep has to stay alive for as
    // long as the match is being checked.
    PRESInterceptorHandleState state = {};
    static int32_t assertMatch(void *param, PRESPsService *, void *, const void *, int32_t remoteProtected,
                               int32_t sameVendor, const PRESPsServiceMatchingKey *, int32_t session,
                               PRESPsServiceMatchingRW *match, const VRAKWeakReference *, VRAKWorker *)
    {
        auto *self = static_cast<SecurityStep *>(param);
        ++self->calls;
        self->lastProtected = remoteProtected;
        self->lastSameVendor = sameVendor;
        self->lastSession = session;
        // Failing comes after the arguments are recorded and before the match is touched: a test
        // can still inspect the call, and securityMatchState stays null.
        if (self->fail) return 0;
        self->state.remoteEndpointHandle = &self->state;
        // Storing the state in the match is what keeps later session checks from running this step
        // again.
        match->securityMatchState = &self->state;
        return 1;
    }
};

TEST_F(MatchCompatibility, SessionChecksHoldExcludedSessionsPendingKeysAndMismatchedTypes)
{
    const PRESPsServiceMatchingKey readerKey = {REMOTE_WRITER, LOCAL_READER};
    // Both verdicts start at zero and only session 0 is then accepted, so session 1 is the
    // excluded one.
    PRESPsSessionFilterResult sessions[2] = {};
    sessions[0].accepted = 1;
    const PRESPsMatchFilterResults results = {2, 2, sessions};
    PRESPsSessionCheck c = sessionCheck(&readerKey);
    c.filterResult = PRES_PS_FILTER_INTERSECTION;
    c.filterResults = &results;
    SecurityStep security;
    c.assertMatchSecurity = SecurityStep::assertMatch;
    c.securityParam = &security;
    // With this word the step is told that the remote is protected. The failure test below leaves
    // the word at zero and gets 0 instead.
    c.remoteEndpointAttributes = 0x80000008u;

    // Starting created at -1 shows that the check writes 0 itself when no state is made.
    int32_t created = -1, changed = 0;
    c.session = 1; /* the reader's filter excludes it */
    EXPECT_EQ(PRES_PS_MATCH_CHECK_NOT_A_MATCH,
              PRESPsService_checkSessionCompatibility(service_, &created, &changed, &match_, &c, nullptr));
    EXPECT_EQ(0, created);
    EXPECT_EQ(0, security.calls) << "an excluded session makes no security state";

    c.session = 0;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_COMPATIBLE,
              PRESPsService_checkSessionCompatibility(service_, &created, &changed, &match_, &c, nullptr));
    EXPECT_EQ(1, created);
    EXPECT_EQ(1, security.calls);
    EXPECT_EQ(1, security.lastProtected);
    EXPECT_EQ(1, security.lastSameVendor);
    EXPECT_EQ(0, security.lastSession);

    /* The state exists: not made again; pending key material holds the match. */
    match_._requiresRemoteKeyMaterial = 1;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_NOT_A_MATCH,
              PRESPsService_checkSessionCompatibility(service_, &created, &changed, &match_, &c, nullptr));
    // The flag speaks of the current call alone: the state made by the previous call still exists,
    // yet created goes back to 0.
    EXPECT_EQ(0, created);
    EXPECT_EQ(1, security.calls);
    // Receipt ends the hold although the requirement flag remains 1; the two flags are judged
    // together.
    match_._receivedKeyMaterial = 1;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_COMPATIBLE,
              PRESPsService_checkSessionCompatibility(service_, &created, &changed, &match_, &c, nullptr));
    // This is a separate hold: it stops the match even though the required remote key material has
    // arrived.
    match_._pendingSentKeyMaterialInfo = 1;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_NOT_A_MATCH,
              PRESPsService_checkSessionCompatibility(service_, &created, &changed, &match_, &c, nullptr));
    // Cleared so that the results below depend on the type state and the filter, not on key
    // material.
    match_._pendingSentKeyMaterialInfo = 0;

    /* Types: a mismatch is given back unchanged, undetermined holds. */
    c.typeMatchState = PRES_PS_TYPE_MISMATCH;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH,
              PRESPsService_checkSessionCompatibility(service_, &created, &changed, &match_, &c, nullptr));
    EXPECT_EQ(1, changed);
    c.typeMatchState = PRES_PS_TYPE_UNDETERMINED;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_NOT_A_MATCH,
              PRESPsService_checkSessionCompatibility(service_, &created, &changed, &match_, &c, nullptr));

    /* A local writer ignores the per-session filter verdicts. */
    const PRESPsServiceMatchingKey writerKey = {REMOTE_READER, LOCAL_WRITER};
    // Session 1 with the same filter results was refused for the local reader above. Only the
    // local side of the key makes the difference now.
    c.key = &writerKey;
    c.session = 1;
    c.typeMatchState = PRES_PS_TYPE_MATCH;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_COMPATIBLE,
              PRESPsService_checkSessionCompatibility(service_, &created, &changed, &match_, &c, nullptr));
}

TEST_F(MatchCompatibility, AFailedSecurityStepFailsTheSession)
{
    const PRESPsServiceMatchingKey key = {REMOTE_READER, LOCAL_WRITER};
    PRESPsSessionCheck c = sessionCheck(&key);
    SecurityStep security;
    security.fail = true;
    c.assertMatchSecurity = SecurityStep::assertMatch;
    c.securityParam = &security;
    // A vendor id other than the one from SetUp makes the step see sameVendor as 0.
    remote_.vendorId = 0x0110;
    int32_t created = -1;
    // The flag for a type change is null here, which the session check has to accept as well.
    EXPECT_EQ(PRES_PS_MATCH_CHECK_FAILURE,
              PRESPsService_checkSessionCompatibility(service_, &created, nullptr, &match_, &c, nullptr));
    EXPECT_EQ(0, created);
    EXPECT_EQ(0, security.lastProtected) << "no valid remote attribute word";
    EXPECT_EQ(0, security.lastSameVendor);
    EXPECT_TRUE(logtest::logged("process match security"));
    EXPECT_EQ(nullptr, match_.securityMatchState);
}

TEST_F(MatchCompatibility, CompatibleStepPostsTheRelatedEventAndHoldsRelatedMatches)
{
    const MIGRtpsGuid localRelatedReader = {1, 2, 3, 0x707};
    const MIGRtpsGuid none = {0, 0, 0, 0};

    /* Without related endpoints: compatible, no event. */
    const PRESPsServiceMatchingKey writerKey = {REMOTE_READER, LOCAL_WRITER};
    // Set to pending so that the reset to idle on success is visible.
    match_.relatedUnlinkState = PRES_PS_RELATED_UNLINK_PENDING;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_COMPATIBLE,
              PRESPsServiceLink_setMatchToCompatible(service_, &match_, &none, &remote_, &writerKey, nullptr));
    EXPECT_EQ(1, match_._isCompatible);
    EXPECT_EQ(PRES_PS_RELATED_UNLINK_IDLE, match_.relatedUnlinkState);
    EXPECT_TRUE(recorder_.posts.empty());

    /* A local writer whose related reader and the remote's related writer
     * are both named posts the event. */
    remote_.relatedEndpointGuid = REMOTE_WRITER;
    // The first call left this at 1; clearing it lets the later expectation prove that this call
    // set it again.
    match_._isCompatible = 0;
    EXPECT_EQ(
        PRES_PS_MATCH_CHECK_COMPATIBLE,
        PRESPsServiceLink_setMatchToCompatible(service_, &match_, &localRelatedReader, &remote_, &writerKey, nullptr));
    // Asserted rather than expected, because indexing an empty vector on the next line would be
    // undefined.
    ASSERT_EQ(1u, recorder_.posts.size());
    // This reference points into the vector and is dead once posts is cleared further down.
    const PostRecorder::Post &p = recorder_.posts[0];
    EXPECT_EQ(&service_->core.eventListeners[PRES_PS_SERVICE_LINK_RELATED_ENDPOINT_RECORD].parent, p.listener);
    EXPECT_EQ("LINK RELATED DR", p.label);
    EXPECT_EQ(LOCAL_WRITER, p.entityWord);
    // Local endpoints travel as object ids and remote ones as whole GUIDs. For a local writer, the
    // writer id comes from the key and the reader id, 0x707, from the related GUID.
    EXPECT_EQ(LOCAL_WRITER, p.data.localWriterObjectId);
    EXPECT_EQ(0, memcmp(&REMOTE_READER, &p.data.remoteReaderGuid, sizeof(MIGRtpsGuid)));
    EXPECT_EQ(0x707u, p.data.localReaderObjectId);
    EXPECT_EQ(0, memcmp(&REMOTE_WRITER, &p.data.remoteWriterGuid, sizeof(MIGRtpsGuid)));
    EXPECT_EQ(1, match_._isCompatible);

    /* A local reader: no event unless the match is held for its pair; then
     * it is made incompatible and logged. */
    const PRESPsServiceMatchingKey readerKey = {REMOTE_WRITER, LOCAL_READER};
    const MIGRtpsGuid localRelatedWriter = {1, 2, 3, 0x802};
    remote_.relatedEndpointGuid = REMOTE_READER;
    recorder_.posts.clear();
    EXPECT_EQ(
        PRES_PS_MATCH_CHECK_COMPATIBLE,
        PRESPsServiceLink_setMatchToCompatible(service_, &match_, &localRelatedWriter, &remote_, &readerKey, nullptr));
    EXPECT_TRUE(recorder_.posts.empty());
    // This flag is the sole difference from the call before: the same arguments now post an event
    // and give not-a-match.
    match_.relatedMatch = 1;
    EXPECT_EQ(
        PRES_PS_MATCH_CHECK_NOT_A_MATCH,
        PRESPsServiceLink_setMatchToCompatible(service_, &match_, &localRelatedWriter, &remote_, &readerKey, nullptr));
    ASSERT_EQ(1u, recorder_.posts.size());
    // The sources swap for a local reader: the writer id is taken from the related GUID and the
    // reader id from the key.
    EXPECT_EQ(0x802u, recorder_.posts[0].data.localWriterObjectId);
    EXPECT_EQ(LOCAL_READER, recorder_.posts[0].data.localReaderObjectId);
    EXPECT_EQ(0, match_._isCompatible);
    EXPECT_TRUE(logtest::logged("related local writer (GUID: 0x00000802) may not be matched"));

    /* The event cannot be posted: failure, the match unchanged. */
    service_->facadeEventGenerator = nullptr;
    // With the hold lifted and a local writer's key, the missing generator is left as the reason
    // for the failure.
    match_.relatedMatch = 0;
    match_.relatedUnlinkState = PRES_PS_RELATED_UNLINK_DONE;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_FAILURE, PRESPsServiceLink_setMatchToCompatible(
                                               service_, &match_, &localRelatedReader, &remote_, &writerKey, nullptr));
    EXPECT_EQ(0, match_._isCompatible);
    // Still done rather than idle, so the state is not reset when the post fails, unlike in the
    // successful first call.
    EXPECT_EQ(PRES_PS_RELATED_UNLINK_DONE, match_.relatedUnlinkState);
    EXPECT_TRUE(logtest::logged("Link related endpoint event."));
}

} // namespace
