/* The read-only queries on remote participant records: enumeration names,
 * positioning on security records, vendor id and product version, the
 * bootstrap queries, the name getter and the directed-write GUID decoder,
 * over a participant built as creation builds it. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mig/rtps/RtpsTestSupport.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/ParticipantRemoteIteration.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/RemoteParticipantFinalize.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/security/SampleHashList.h"
#include "support/LogFixture.h"
#include "transport/common/VendorId.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"

using participanttest::ParticipantFixture;

namespace {

// Prefix under which the tests store their record. UNKNOWN is not stored by any test and sorts
// before this one.
const MIGRtpsGuidPrefix QUERIED = {0x0A, 0x0B, 0x0C};
const MIGRtpsGuidPrefix UNKNOWN = {0x1, 0x2, 0x3};

// Base for the queries without authentication. The security variant below derives from it and
// turns authentication on before the participant is created.
class RemoteParticipantQueriesTest : public ParticipantFixture {
protected:
    // Tests call this again with the same prefix to change the stored record: editing their local
    // rw has no effect on the queries until it is stored.
    void addRemote(const MIGRtpsGuidPrefix &prefix, const PRESRemoteParticipantRW &rw)
    {
        participanttest::storeRemoteParticipant(participant, prefix, rw, worker_);
    }

    static PRESRemoteParticipantRW blankRecord()
    {
        PRESRemoteParticipantRW rw;
        memset(&rw, 0, sizeof(rw));
        return rw;
    }

    // The participant's own GUID without its object id. The queries take a prefix, and several of
    // them answer differently for this one.
    MIGRtpsGuidPrefix localPrefix() const
    {
        return {participant->guid.hostId, participant->guid.appId, participant->guid.instanceId};
    }
};

/* With authentication enabled: the security table exists. */
class RemoteParticipantSecureQueriesTest : public RemoteParticipantQueriesTest {
protected:
    // Without this setting the participant has no security table, and addSecurity and gotoOn would
    // have nothing to open a cursor on.
    void adjustProperty(PRESParticipantProperty &property) override { property.securityPluginsLoaded = 1; }

    /* A suite whose subject name is "CN=<handle value>". */
    static int32_t subjectName(const PRESSecurityPluginSuite *, void *handle, const char **name, VRAKWorker *)
    {
        // Static, because the caller gets a pointer into the text and reads it after the return.
        // The next successful call overwrites it, so one name is valid at a time.
        static std::string text;
        // Handle value reserved for a failing plugin: the call returns 0 and leaves the output
        // name untouched.
        if ((uintptr_t)handle == 0xBAD) return 0;
        text = "CN=" + std::to_string((uintptr_t)handle);
        *name = text.c_str();
        return 1;
    }
    // Hands out pointers to members of the fixture, so suite and block live as long as the test
    // object. All other entries of the suite stay null; a query that needs another plugin function
    // must have it set here.
    const PRESParticipantSecurity *securityBlock() override
    {
        memset(&suite_, 0, sizeof(suite_));
        suite_.getIdentitySubjectName = subjectName;
        memset(&block_, 0, sizeof(block_));
        block_.pluginSuite = &suite_;
        return &block_;
    }
    PRESSecurityPluginSuite suite_;
    PRESParticipantSecurity block_;

    // Wrapper that returns the reference to the record. The work is in a separate void function
    // because the ASSERT macros return without a value and do not compile in a function that
    // returns one.
    VRAKWeakReference addSecurity(const MIGRtpsGuidPrefix &prefix, uint32_t kind, uint32_t productVersion,
                                  void *identityHandle = nullptr, int32_t state = 0)
    {
        VRAKWeakReference reference = {};
        addSecurityInto(prefix, kind, productVersion, identityHandle, &reference, state);
        return reference;
    }

    void addSecurityInto(const MIGRtpsGuidPrefix &prefix, uint32_t kind, uint32_t productVersion, void *identityHandle,
                         VRAKWeakReference *out, int32_t state = 0)
    {
        // The 1 opens the cursor for changing the table and goes with the VRAKCursor_unlockTable
        // call at the end. gotoOn passes 0 and finishes without unlocking.
        VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor,
                                                         "remoteParticipantSecurity", 1, "test", worker_);
        ASSERT_NE(cursor, nullptr);
        const PRESRemoteParticipantSecurityKey key = {prefix, kind};
        PRESRemoteParticipantSecurityRO readOnly = {};
        readOnly.productVersion = productVersion;
        PRESRemoteParticipantSecurityRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.remoteIdentityHandle = identityHandle;
        rw.state = state;
        int32_t exists = 0;
        // Inserts the record or finds the one already stored under this key, and gives its weak
        // reference back through out. Either way the whole read-write area is then replaced, so
        // adding the same prefix and kind again swaps the identity handle and state.
        auto *area = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_assertAndModifyReadWriteArea(
            cursor, nullptr, &exists, out, &key, &readOnly, participant->remoteRecordExclusiveArea));
        ASSERT_NE(area, nullptr);
        *area = rw;
        // The order matters: the area is closed first, then the table unlocked, and the cursor
        // finished last, since both earlier calls still need it.
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_unlockTable(cursor);
        VRAKCursor_finish(cursor);
    }

    // Positions on a security record and reports the kind it landed on. Returns -1 when no cursor
    // could be opened, so that this is not taken for "not found", which is 0.
    int32_t gotoOn(const MIGRtpsGuidPrefix &prefix, uint32_t kind, int32_t exactOnly, uint32_t *landedKind)
    {
        VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor,
                                                         "remoteParticipantSecurity", 0, "test", worker_);
        if (cursor == nullptr) return -1;
        const int32_t found = PRESParticipant_gotoRemoteParticipant(cursor, &prefix, kind, exactOnly);
        // The key is read while the cursor still stands on the record, before it is finished.
        if (found && landedKind != nullptr) {
            *landedKind = static_cast<const PRESRemoteParticipantSecurityKey *>(VRAKCursor_getKeyFnc(cursor))->kind;
        }
        VRAKCursor_finish(cursor);
        return found;
    }
};

bool sameVersion(const PRESProductVersion &v, int a, int b, int c, int d)
{
    return v.major == a && v.minor == b && v.release == c && v.revision == d;
}

// Checks the value just past the end of both enumerations, and -1 for the states, since a table
// lookup without a range test would read outside its names.
TEST(RemoteParticipantNames, KindsAndStatesHaveTheirNamesAndInvalidOutside)
{
    EXPECT_STREQ(PRESRemoteParticipantSecurityKind_toString(0), "REAUTHENTICATION");
    EXPECT_STREQ(PRESRemoteParticipantSecurityKind_toString(1), "MAIN");
    EXPECT_STREQ(PRESRemoteParticipantSecurityKind_toString(2), "PENDING_FOR_REMOVAL");
    EXPECT_STREQ(PRESRemoteParticipantSecurityKind_toString(3), "INVALID");
    EXPECT_STREQ(PRESRemoteParticipantAuthenticationState_toString(0), "AUTHENTICATION_UNINITIATED");
    EXPECT_STREQ(PRESRemoteParticipantAuthenticationState_toString(7), "AUTHORIZATION_FAILED_SUBJECT_NAME_WHITELIST");
    EXPECT_STREQ(PRESRemoteParticipantAuthenticationState_toString(8), "AUTHORIZATION_COMPLETED");
    EXPECT_STREQ(PRESRemoteParticipantAuthenticationState_toString(9), "INVALID");
    EXPECT_STREQ(PRESRemoteParticipantAuthenticationState_toString(-1), "INVALID");
}

TEST_F(RemoteParticipantQueriesTest, VendorIdOfKnownUnknownAndLocalParticipants)
{
    PRESRemoteParticipantRW rw = blankRecord();
    rw.vendorId = 0x0101;
    addRemote(QUERIED, rw);

    // A value that is neither the stored vendor nor zero, so both the copy and the reset to 0 on
    // failure can be seen.
    uint16_t vendor = 7;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    EXPECT_EQ(PRESParticipant_getRemoteParticipantVendorId(participant, &vendor, &reason, &QUERIED, worker_), 1);
    EXPECT_EQ(vendor, 0x0101);

    // The message for a removed participant belongs to the remote log category, so its bit is set
    // before the query.
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    logtest::clearCaptured();
    vendor = 7;
    EXPECT_EQ(PRESParticipant_getRemoteParticipantVendorId(participant, &vendor, &reason, &UNKNOWN, worker_), 0);
    EXPECT_EQ(vendor, 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    EXPECT_TRUE(logtest::logged("vendor ID for removed remote participant")) << logtest::allLogged();

    logtest::clearCaptured();
    const MIGRtpsGuidPrefix local = localPrefix();
    // The own prefix has no record in the remote table, so the query fails as for UNKNOWN but
    // without the message. The null reason is accepted here too.
    EXPECT_EQ(PRESParticipant_getRemoteParticipantVendorId(participant, &vendor, nullptr, &local, worker_), 0);
    EXPECT_FALSE(logtest::logged("vendor ID")) << "the local participant is not logged: " << logtest::allLogged();
}

TEST_F(RemoteParticipantQueriesTest, ProductVersionFromTheRecordTheLocalPropertyOrTheDefault)
{
    PRESRemoteParticipantRW rw = blankRecord();
    // One byte per part: 0x06010203 reads back as 6.1.2.3.
    rw.productVersion = 0x06010203u;
    addRemote(QUERIED, rw);

    PRESProductVersion version = {9, 9, 9, 9};
    ASSERT_EQ(PRESParticipant_getRemoteParticipantProductVersion(participant, &version, &QUERIED, worker_), 1);
    EXPECT_TRUE(sameVersion(version, 6, 1, 2, 3));
    // A missing record is not a failure for this query: it returns 1 and overwrites the output
    // with 0.0.0.0. Callers cannot tell an unknown participant from the return value.
    ASSERT_EQ(PRESParticipant_getRemoteParticipantProductVersion(participant, &version, &UNKNOWN, worker_), 1);
    EXPECT_TRUE(sameVersion(version, 0, 0, 0, 0)) << "unknown participant: the default";

    const MIGRtpsGuidPrefix local = localPrefix();
    ASSERT_EQ(PRESParticipant_getRemoteParticipantProductVersion(participant, &version, &local, worker_), 1);
    EXPECT_EQ(PRESProductVersion_compare(&version, &participant->property.productVersion), 0);

    /* A fixed directed-write encoding: no table is asked. */
    participant->directedWriteSerializationKind = PRES_DIRECTED_WRITE_SERIALIZATION_NATIVE;
    ASSERT_EQ(PRESParticipant_getRemoteParticipantProductVersion(participant, &version, &QUERIED, worker_), 1);
    EXPECT_TRUE(sameVersion(version, 0, 0, 0, 0));
    ASSERT_EQ(PRESParticipant_getRemoteParticipantProductVersion(participant, &version, &local, worker_), 1);
    EXPECT_TRUE(sameVersion(version, 0, 0, 0, 0));
}

TEST_F(RemoteParticipantSecureQueriesTest, GotoFindsLaterKindsOfTheSamePrefixOnlyWhenNotExact)
{
    // Sorts directly after QUERIED. A search for "this key or a later one" that runs past the
    // records of QUERIED lands here, so the prefix has to be compared again after positioning.
    const MIGRtpsGuidPrefix next = {0x0A, 0x0B, 0x0D};
    addSecurity(QUERIED, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL, 0);
    addSecurity(next, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION, 0);
    uint32_t kind = 99;
    // The kinds are ordered REAUTHENTICATION 0, MAIN 1, PENDING_FOR_REMOVAL 2. QUERIED has just
    // kind 2, so an exact search for MAIN fails, while the inexact one below moves on to kind 2.
    EXPECT_EQ(gotoOn(QUERIED, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 1, nullptr), 0);
    EXPECT_EQ(gotoOn(QUERIED, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0, &kind), 1);
    EXPECT_EQ(kind, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL);
    EXPECT_EQ(gotoOn(QUERIED, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL, 1, &kind), 1);
    /* A re-authentication record never answers for MAIN. */
    EXPECT_EQ(gotoOn(next, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0, nullptr), 0);
    // UNKNOWN sorts before both stored prefixes, so there are later records to land on, and they
    // must be refused because their prefix differs.
    EXPECT_EQ(gotoOn(UNKNOWN, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0, nullptr), 0);
}

TEST_F(RemoteParticipantSecureQueriesTest, ProductVersionComesFromTheSecurityRecordEvenPendingForRemoval)
{
    PRESRemoteParticipantRW rw = blankRecord();
    rw.productVersion = 0x05000000u; /* not read with authentication enabled */
    addRemote(QUERIED, rw);
    addSecurity(QUERIED, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL, 0x07020100u);
    PRESProductVersion version = {};
    ASSERT_EQ(PRESParticipant_getRemoteParticipantProductVersion(participant, &version, &QUERIED, worker_), 1);
    EXPECT_TRUE(sameVersion(version, 7, 2, 1, 0));
    ASSERT_EQ(PRESParticipant_getRemoteParticipantProductVersion(participant, &version, &UNKNOWN, worker_), 1);
    EXPECT_TRUE(sameVersion(version, 0, 0, 0, 0));
}

TEST_F(RemoteParticipantQueriesTest, BootstrapQueriesReadTheRecord)
{
    PRESRemoteParticipantRW rw = blankRecord();
    rw.vendorId = 0x0142;
    rw.announced.domainId = 5;
    rw.metatrafficUnicastLocators.count = 2;
    // Filling the second entry and checking it after the copy shows that the list is copied past
    // its first locator.
    rw.metatrafficUnicastLocators.locators[1].port = 7410;
    rw.metatrafficMulticastLocators.count = 1;
    rw.metatrafficMulticastLocators.locators[0].port = 7400;
    addRemote(QUERIED, rw);

    PRESRemoteParticipantRW *area = nullptr;
    // Yields a pointer to the record's area rather than a copy, unlike the locator query below,
    // which fills the caller's structures.
    ASSERT_EQ(PRESParticipant_getRemoteParticipantImmutableBootstrapRW(participant, &area, &QUERIED, worker_), 1);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->announced.domainId, 5);
    EXPECT_EQ(area->vendorId, 0x0142);
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_getRemoteParticipantImmutableBootstrapRW(participant, &area, &UNKNOWN, worker_), 0);
    // This query logs an unknown prefix as a failed table lookup, whereas the configuration query
    // in the next test stays silent.
    EXPECT_TRUE(logtest::logged("key from table \"remoteParticipant\"")) << logtest::allLogged();

    PRESLocatorQosPolicy multicast = {}, unicast = {};
    ASSERT_EQ(
        PRESParticipant_getRemoteParticipantMetatrafficLocators(participant, &multicast, &unicast, &QUERIED, worker_),
        1);
    EXPECT_EQ(multicast.count, 1);
    EXPECT_EQ(multicast.locators[0].port, 7400u);
    EXPECT_EQ(unicast.count, 2);
    EXPECT_EQ(unicast.locators[1].port, 7410u);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantMetatrafficLocators(participant, nullptr, nullptr, &QUERIED, worker_),
              1)
        << "both outputs null: only tests the record exists";
    EXPECT_EQ(PRESParticipant_getRemoteParticipantMetatrafficLocators(participant, nullptr, nullptr, &UNKNOWN, worker_),
              0);
}

// Both negative answers return 0, and just the reason separates them: PRES_RETURN_NOT_FOUND for a
// missing record, PRES_RETURN_OK for a record whose configuration has not arrived.
TEST_F(RemoteParticipantQueriesTest, ConfigCompleteTellsMissingRecordFromMissingConfiguration)
{
    PRESRemoteParticipantRW rw = blankRecord();
    addRemote(QUERIED, rw);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_isRemoteParticipantConfigComplete(participant, &reason, &UNKNOWN, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    EXPECT_EQ(logtest::allLogged(), "") << "an unknown prefix is not logged";
    EXPECT_EQ(PRESParticipant_isRemoteParticipantConfigComplete(participant, &reason, &QUERIED, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    rw.config.configReceived = 1;
    addRemote(QUERIED, rw);
    EXPECT_EQ(PRESParticipant_isRemoteParticipantConfigComplete(participant, &reason, &QUERIED, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
}

TEST_F(RemoteParticipantQueriesTest, NameGetterSizesCopiesAndTruncates)
{
    // The name has to come from the participant's own pool, because names held in a remote record
    // are given back to that pool when the record is finalized.
    auto *name = static_cast<char *>(VRAKFastBufferPool_getBuffer(participant->remoteParticipantNamePool));
    ASSERT_NE(name, nullptr);
    strcpy(name, "robot1");
    PRESRemoteParticipantRW rw = blankRecord();
    rw.config.participantName.name = name;
    addRemote(QUERIED, rw);
    uint32_t length = 0;
    // A name already stored in the record is not enough: until configReceived is set, the getter
    // answers as if the participant were unknown.
    EXPECT_EQ(PRESParticipant_getRemoteParticipantName(participant, nullptr, &length, &QUERIED, 0, worker_),
              PRES_RETURN_NOT_FOUND)
        << "the record exists but its configuration has not arrived";
    rw.config.configReceived = 1;
    addRemote(QUERIED, rw);

    struct Case {
        const char *what;
        bool withBuffer;
        uint32_t size;
        int32_t truncate;
        PRESReturnCode_t result;
        uint32_t lengthAfter;
        const char *content;
    };
    // The length goes in as the buffer size and comes out as a size with the terminator: "robot1"
    // needs 7. With size 4 the text is cut to "rob" plus terminator in both modes. Truncation then
    // succeeds and reports the 4 bytes written, the other mode fails and reports the 7 needed.
    // With size 0 nothing is written, so "XXXX" survives.
    const Case cases[] = {
        {"no buffer: the size needed", false, 0, 0, PRES_RETURN_OK, 7, nullptr},
        {"fits", true, 7, 0, PRES_RETURN_OK, 7, "robot1"},
        {"too small, no truncation", true, 4, 0, PRES_RETURN_BAD_PARAMETER, 7, "rob"},
        {"too small, truncation", true, 4, 1, PRES_RETURN_OK, 4, "rob"},
        {"empty buffer, truncation", true, 0, 1, PRES_RETURN_OK, 0, "XXXX"},
        {"empty buffer, no truncation", true, 0, 0, PRES_RETURN_BAD_PARAMETER, 7, "XXXX"},
    };
    for (const Case &c : cases) {
        // The real buffer is larger than the sizes passed in, and its starting text shows whether
        // the getter wrote to it.
        char buffer[16] = "XXXX";
        length = c.size;
        EXPECT_EQ(PRESParticipant_getRemoteParticipantName(participant, c.withBuffer ? buffer : nullptr, &length,
                                                           &QUERIED, c.truncate, worker_),
                  c.result)
            << c.what;
        EXPECT_EQ(length, c.lengthAfter) << c.what;
        if (c.content != nullptr) {
            EXPECT_STREQ(buffer, c.content) << c.what;
        }
    }

    // Given back by hand, since the record stored next has a null name and no longer leads to this
    // buffer.
    VRAKFastBufferPool_returnBuffer(participant->remoteParticipantNamePool, name);
    rw.config.participantName.name = nullptr;
    addRemote(QUERIED, rw);
    char buffer[8] = "XXXX";
    length = sizeof(buffer);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantName(participant, buffer, &length, &QUERIED, 0, worker_),
              PRES_RETURN_OK);
    EXPECT_STREQ(buffer, "");
    length = 5;
    EXPECT_EQ(PRESParticipant_getRemoteParticipantName(participant, nullptr, &length, &QUERIED, 0, worker_),
              PRES_RETURN_OK);
    // A null name needs size 0, not 1 for a terminator, although a given buffer does receive an
    // empty string.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantName(participant, buffer, &length, &UNKNOWN, 0, worker_),
              PRES_RETURN_NOT_FOUND);
}

TEST_F(RemoteParticipantQueriesTest, DirectedWriteGuidEncodingFollowsSettingSenderAndVersion)
{
    const MIGRtpsGuid written = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C1u};
    // The same GUID with the four bytes of each word reversed, for example 0x000001C1 becomes
    // 0xC1010000. This is what the native reading makes of the bytes that the standard reading
    // turns into written.
    const MIGRtpsGuid swapped = {0x04030201u, 0x08070605u, 0x0C0B0A09u, 0xC1010000u};
    const MIGRtpsGuid zero = {0, 0, 0, 0};
    const MIGRtpsGuidPrefix local = localPrefix();
    struct Case {
        const char *what;
        int32_t setting;
        uint32_t productVersion; /* of the writer's record */
        uint16_t protocol;
        uint16_t vendor;
        bool fromLocal;
        const MIGRtpsGuid *expected;
    };
    const Case cases[] = {
        {"6.1.0.0 peer: standard", 0, 0x06010000u, 0x0204, MIG_RTPS_VENDOR_OWN, false, &written},
        {"6.0.9.9 peer: native", 0, 0x06000909u, 0x0204, MIG_RTPS_VENDOR_OWN, false, &swapped},
        {"5.3.0.0 peer: native", 0, 0x05030000u, 0x0204, MIG_RTPS_VENDOR_OWN, false, &swapped},
        {"6.1.0.200 peer: signed bytes make it lower", 0, 0x060100C8u, 0x0204, MIG_RTPS_VENDOR_OWN, false, &swapped},
        {"unknown version: standard", 0, 0, 0x0204, MIG_RTPS_VENDOR_OWN, false, &written},
        {"foreign vendor at 2.3: zero GUID", 0, 0x05000000u, 0x0203, 0x0101, false, &zero},
        {"foreign vendor at 2.4: by version", 0, 0x05000000u, 0x0204, 0x0101, false, &swapped},
        {"own vendor at 2.3: by version", 0, 0x05000000u, 0x0203, MIG_RTPS_VENDOR_OWN, false, &swapped},
        {"local writer: standard", 0, 0x05000000u, 0x0203, 0x0101, true, &written},
        {"setting standard", 1, 0x05000000u, 0x0203, 0x0101, false, &written},
        {"setting native", 2, 0x06010000u, 0x0204, MIG_RTPS_VENDOR_OWN, false, &swapped},
    };
    for (const Case &c : cases) {
        PRESRemoteParticipantRW rw = blankRecord();
        rw.productVersion = c.productVersion;
        // Stores over the record of the previous row, so the version under test is the one of this
        // row.
        addRemote(QUERIED, rw);
        participant->directedWriteSerializationKind = c.setting;
        rtpstest::Bytes bytes;
        rtpstest::appendGuid(bytes, written.hostId, written.appId, written.instanceId, written.objectId);
        rtpstest::StreamOver s(bytes, ORX_CDR_NATIVE_ENDIANNESS == ORX_CDR_LITTLE_ENDIAN);
        // Filled with nines so that the zero GUID has to be written by the call and is not just
        // left over.
        MIGRtpsGuid guid = {9, 9, 9, 9};
        ASSERT_EQ(PRESParticipant_deserializeDirectedWriteGuid(&guid, &s.stream, c.protocol, c.vendor, participant,
                                                               c.fromLocal ? &local : &QUERIED, worker_),
                  1)
            << c.what;
        EXPECT_EQ(memcmp(&guid, c.expected, sizeof(guid)), 0)
            << c.what << ": " << std::hex << guid.hostId << " " << guid.objectId;
        // For the zero GUID the stream must not move. Otherwise the four words of 4 bytes are
        // consumed, 16 in all, and the fields after the GUID would be read from the wrong place if
        // this changed.
        EXPECT_EQ(s.offset(), c.expected == &zero ? 0u : 16u) << c.what;
    }

    /* A stream too short to hold a GUID fails. */
    participant->directedWriteSerializationKind = 1;
    rtpstest::StreamOver shortStream(8, true);
    MIGRtpsGuid guid = {};
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_deserializeDirectedWriteGuid(&guid, &shortStream.stream, 0x0204, MIG_RTPS_VENDOR_OWN,
                                                           participant, &QUERIED, worker_),
              0);
    EXPECT_TRUE(logtest::logged("reader GUID")) << logtest::allLogged();
}

TEST_F(RemoteParticipantSecureQueriesTest, SubjectNameNeedsARecordASecurityRecordAndAnIdentity)
{
    char buffer[32] = "";
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantSubjectName(participant, buffer, &length, &UNKNOWN, worker_),
              PRES_RETURN_NOT_FOUND);
    PRESRemoteParticipantRW rw = blankRecord();
    // A reference to no record, which is the state before authentication has created one. The
    // getter then answers "pending", not "not found", because the participant itself is known.
    rw.mainSecurity = VRAK_WEAK_REFERENCE_INITIALIZER;
    addRemote(QUERIED, rw);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantSubjectName(participant, buffer, &length, &QUERIED, worker_),
              PRES_RETURN_PENDING_AUTHORIZATION)
        << "no security record yet";
    // The participant record reaches its security record through this reference, so it must be
    // stored again after the reference is set. The identity handle is still null here, which also
    // means pending.
    rw.mainSecurity = addSecurity(QUERIED, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0);
    addRemote(QUERIED, rw);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantSubjectName(participant, buffer, &length, &QUERIED, worker_),
              PRES_RETURN_PENDING_AUTHORIZATION)
        << "no identity handle yet";
    rw.mainSecurity = addSecurity(QUERIED, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0, (void *)(uintptr_t)77);
    addRemote(QUERIED, rw);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantSubjectName(participant, buffer, &length, &QUERIED, worker_),
              PRES_RETURN_OK);
    EXPECT_STREQ(buffer, "CN=77");
    // "CN=77" needs 6 bytes with its terminator. This getter has no truncation choice: a short
    // buffer fails and the needed size comes back in length.
    length = 3;
    EXPECT_EQ(PRESParticipant_getRemoteParticipantSubjectName(participant, buffer, &length, &QUERIED, worker_),
              PRES_RETURN_BAD_PARAMETER);
    EXPECT_EQ(length, 6u);
    // This replaces the handle in the security record already stored. The participant record is
    // not stored again, as the reference it holds still leads there, and the plugin now fails on
    // the handle.
    rw.mainSecurity = addSecurity(QUERIED, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0, (void *)(uintptr_t)0xBAD);
    length = sizeof(buffer);
    EXPECT_EQ(PRESParticipant_getRemoteParticipantSubjectName(participant, buffer, &length, &QUERIED, worker_),
              PRES_RETURN_ERROR);
}

// Number of buffers taken from the pool, or -1 when there is no pool.
int32_t inUse(VRAKFastBufferPool *pool)
{
    if (pool == nullptr) return -1;
    VRAKFastBufferPoolInfo info = {};
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

TEST_F(RemoteParticipantSecureQueriesTest, RemovingARecordGivesEveryBufferBackToItsPool)
{
    // The order is used by index below: 0 names, 1 user data, 2 properties, 3 transport info, 4
    // sample hashes.
    VRAKFastBufferPool *pools[] = {participant->remoteParticipantNamePool, participant->remoteParticipantUserDataPool,
                                   participant->remoteParticipantPropertyListPool,
                                   participant->remoteParticipantTransportInfoPool, participant->sampleHashPool};
    // Checked first, because inUse gives -1 for a missing pool both before and after, and the
    // final comparison would then pass without testing anything.
    for (VRAKFastBufferPool *pool : pools) ASSERT_NE(pool, nullptr) << "every pool of the record exists";
    int32_t before[5];
    // The counts are compared with this starting point and not with zero, so buffers the
    // participant already holds do not matter.
    for (int i = 0; i < 5; ++i) before[i] = inUse(pools[i]);

    PRESRemoteParticipantRW rw = blankRecord();
    rw.config.participantName.name = static_cast<char *>(VRAKFastBufferPool_getBuffer(pools[0]));
    // Name and role name share one pool, which is why its count rises by 2 below.
    rw.config.participantName.roleName = static_cast<char *>(VRAKFastBufferPool_getBuffer(pools[0]));
    rw.userData.buffer = static_cast<uint8_t *>(VRAKFastBufferPool_getBuffer(pools[1]));
    rw.userData.maximum = 1;
    rw.property.items = static_cast<PRESProperty *>(VRAKFastBufferPool_getBuffer(pools[2]));
    rw.announced.transportInfo.items = static_cast<PRESTransportInfo *>(VRAKFastBufferPool_getBuffer(pools[3]));
    rw.announced.transportInfo.maximum = 1;
    rw.announced.transportInfo.length = 1;
    addRemote(QUERIED, rw);
    /* Two sample hashes in the stored record's list. */
    {
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantCursor, "remoteParticipant", 0, "test", worker_);
        ASSERT_NE(cursor, nullptr);
        ASSERT_EQ(VRAKCursor_gotoKeyEqual(cursor, nullptr, &QUERIED), 1);
        auto *area = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(area, nullptr);
        // The list is set up in the stored area itself, and the hashes are added there in place.
        // They are not part of the local rw, so storing that again would lose them.
        VRAKInlineList_init(&area->sampleHashList);
        PRESSampleHash hash = {};
        hash.length = 1;
        // Two different one-byte hashes, so the list gets two entries and takes two buffers from
        // the sample hash pool.
        for (uint8_t b : {1, 2}) {
            hash.value[0] = b;
            ASSERT_NE(PRESSampleHashList_addSampleHash(&area->sampleHashList, pools[4], &hash), nullptr);
        }
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }
    EXPECT_EQ(inUse(pools[0]), before[0] + 2);
    EXPECT_EQ(inUse(pools[4]), before[4] + 2);

    // Removing a record changes the table, hence the 1 and the unlock before the cursor is
    // finished.
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, "remoteParticipant", 1, "test", worker_);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(VRAKCursor_gotoKeyEqual(cursor, nullptr, &QUERIED), 1);
    ASSERT_EQ(VRAKCursor_removeRecord(cursor, nullptr, nullptr), 1);
    VRAKCursor_unlockTable(cursor);
    VRAKCursor_finish(cursor);
    // The counts are compared after this cleanup and after the cursor is finished, so the test
    // does not require the buffers to be back as soon as VRAKCursor_removeRecord returns.
    env.cleanup(worker_);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(inUse(pools[i]), before[i]) << "pool " << i;

    /* Finalizing twice releases nothing more. */
    PRESRemoteParticipantRW empty = blankRecord();
    // A record whose buffer pointers are all null must be accepted, and finalizing it must leave
    // the pool counts at their starting point.
    PRESParticipant_finalizeRemoteParticipantRW(participant, &empty, worker_);
    PRESParticipant_finalizeRemoteParticipantRW(participant, &empty, worker_);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(inUse(pools[i]), before[i]) << "pool " << i;
    EXPECT_EQ(empty.announced.domainTag.manager, nullptr);
}

} // namespace
