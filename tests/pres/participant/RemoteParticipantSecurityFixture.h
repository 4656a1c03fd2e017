/* A participant with security plug-ins (the stand-in of
 * support/SecurityPluginStandIn.h), the three remote-participant tables,
 * and a protocol facade whose event generator only records what is posted
 * (listener index, due time, cookie, identity length), so that the
 * security state's events can be read back without running them. */
#ifndef tests_pres_participant_RemoteParticipantSecurityFixture_h
#define tests_pres_participant_RemoteParticipantSecurityFixture_h

#include <cstring>
#include <vector>

#include "commend/facade/ProtocolService.h"
#include "event/generator/Generator.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "support/SecurityPluginStandIn.h"

namespace securitystatetest {

/* The remote participant the security-state tests act on. */
const MIGRtpsGuidPrefix REMOTE = {0x1111, 0x2222, 0x3333};
/* The event kind, as the generator counts it, that checks whether a key
 * revision was acknowledged. */
constexpr int CHECK_KEY_REVISION_ACK = 7;

// Time and cookie are copied here, so a post can still be read after the caller's own objects are
// gone.
struct RecordedPost {
    int listener; /* index into the participant's eventListeners */
    ORXNtpTime time;
    ORXEventCookie cookie;
    int32_t identityLength;

    // Copies the leading bytes of the cookie into a Cookie; memcpy keeps alignment and aliasing
    // out of the matter. The caller must name the type the poster stored, trivially copyable and
    // no larger than the cookie's bytes.
    template <typename Cookie>
    Cookie as() const
    {
        Cookie c;
        memcpy(&c, cookie.u.bytes, sizeof(c));
        return c;
    }
};

/* The generator: its head first. */
struct RecordingGenerator {
    // Must stay the first member: post() gets a pointer to head and casts it back to the whole
    // RecordingGenerator.
    ORXEventGenerator head{};
    // Has to be set before a post is accepted, because post() measures the listener's index from
    // this participant's array.
    PRESParticipant *participant = nullptr;
    std::vector<RecordedPost> posts;
    // Set to 0, it makes post() return 0 and record nothing, which is how a test plays a post that
    // fails.
    int32_t answer = 1;

    RecordingGenerator() { head.postEvent = post; }

    static int32_t post(ORXEventGenerator *generator, const ORXNtpTime *time, const ORXNtpTime *,
                        ORXEventListener *listener, const ORXEventCookie *cookie, int32_t identityLength,
                        const ORXEventActivityInfo *) noexcept
    {
        auto *self = reinterpret_cast<RecordingGenerator *>(generator);
        if (!self->answer) return 0;
        // The index is a pointer difference in units of PRESParticipantEventListener, so the
        // listener must be an element of this participant's array. A post with &eventListeners[6]
        // is recorded as 6, which REMOVE_SECURITY names.
        const auto *base = reinterpret_cast<ORXEventListener *>(&self->participant->eventListeners[0]);
        const int index = (int)(reinterpret_cast<const PRESParticipantEventListener *>(listener) -
                                reinterpret_cast<const PRESParticipantEventListener *>(base));
        self->posts.push_back({index, *time, *cookie, identityLength});
        return 1;
    }

    int count(int listener) const
    {
        int n = 0;
        for (const RecordedPost &p : posts) n += p.listener == listener ? 1 : 0;
        return n;
    }
};

// Indexes into the participant's eventListeners, so the values must follow the order of that
// array. The enum is unscoped so that its names pass as the int that count() takes.
enum Listener : int { WRITE = 2, CHECK_AUTHENTICATION = 4, REMOVE_REMOTE = 5, REMOVE_SECURITY = 6 };

class SecurityFixture : public participanttest::ParticipantFixture {
protected:
    securityplugin::StandIn standIn;
    // block_ is handed out by address and itself points at suite_, so both are members and not
    // locals of securityBlock().
    PRESSecurityPluginSuite suite_{};
    PRESParticipantSecurity block_{};
    COMMENDFacade facade_{};
    RecordingGenerator generator_;
    // Read when securityBlock() fills the block; a derived fixture has to set it before it calls
    // SetUp().
    bool allowUnauthenticated = false;
    // When false, the block still points at suite_, but the suite keeps its empty initial state
    // because nothing is attached to it.
    bool withPlugins = true;

    void adjustProperty(PRESParticipantProperty &property) override { property.securityPluginsLoaded = 1; }
    const PRESParticipantSecurity *securityBlock() override
    {
        if (withPlugins) standIn.attach(&suite_);
        block_.pluginSuite = &suite_;
        block_.allowUnauthenticatedParticipants = allowUnauthenticated ? 1 : 0;
        // Marker values to compare, not addresses to follow. The endpoint test recognizes the
        // local permissions by 0x1E.
        block_.localIdentityHandle = reinterpret_cast<void *>(0x1D);
        block_.localPermissionsHandle = reinterpret_cast<void *>(0x1E);
        return &block_;
    }

    void SetUp() override
    {
        ParticipantFixture::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so without this
        // check the lines below would go on with a participant that may not exist.
        if (HasFatalFailure()) return;
        generator_.participant = participant;
        facade_.eventGenerator = &generator_.head;
        participant->facade = &facade_;
        // The four settings differ, so the due time of a recorded post can show which of them it
        // was computed from.
        participant->authenticationTimeout = ORXNtpTime{10, 0};
        participant->authenticationRequestTimeout = ORXNtpTime{20, 0};
        participant->authenticationRequestDelay = ORXNtpTime{2, 0};
        participant->authenticationHandshakeResendPeriod = ORXNtpTime{3, 0};
        // The prefix differs from REMOTE; an endpoint that carries this prefix is treated as the
        // participant's own.
        participant->guid = MIGRtpsGuid{0x0A, 0x0B, 0x0C, 0x1C1};
    }

    void TearDown() override
    {
        // The facade is a member of the fixture, so the participant lets go of it before the base
        // class tears down. The participant is null here if a test has already destroyed it.
        if (participant != nullptr) participant->facade = nullptr;
        ParticipantFixture::TearDown();
    }

    /* The security record's area; false when it is gone. */
    bool readSecurity(const VRAKWeakReference &reference, PRESRemoteParticipantSecurityRW *rw)
    {
        return participanttest::readTableRecord(participant->remoteParticipantSecurityThirdCursor, reference, rw,
                                                sizeof(*rw), worker_);
    }

    // The key joins prefix and kind, so one remote participant can have a MAIN and a
    // REAUTHENTICATION record side by side.
    VRAKWeakReference addSecurityRecord(const MIGRtpsGuidPrefix &prefix, uint32_t kind,
                                        const PRESRemoteParticipantSecurityRW &rw)
    {
        const PRESRemoteParticipantSecurityKey key = {prefix, kind};
        PRESRemoteParticipantSecurityRO readOnly = {};
        return addRecord(participant->remoteParticipantSecurityThirdCursor, &key, &readOnly, &rw, sizeof(rw));
    }

    VRAKWeakReference addRecord(VRAKCursorPerWorker *perWorker, const void *key, const void *readOnly,
                                const void *readWrite, size_t size)
    {
        return participanttest::addTableRecord(perWorker, key, readOnly, readWrite, size, worker_);
    }

    // Makes an opaque handle out of a number, for comparison only; the result must not be
    // dereferenced.
    static void *handle(uintptr_t value) { return reinterpret_cast<void *>(value); }
};

} // namespace securitystatetest

#endif /* tests_pres_participant_RemoteParticipantSecurityFixture_h */
