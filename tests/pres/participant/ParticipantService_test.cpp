/* The participant's forwarders to the publication/subscription service
 * (through a recording stand-in of its operations record), the remote
 * participant iteration under the table lock, and the sample-info copy. */
#include "pres/participant/ParticipantService.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pres/participant/LocalTypeTestSupport.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantRemoteIteration.h"
#include "pres/participant/SampleInfo.h"
#include "pres/participant/Topic.h"
#include "support/Poll.h"

namespace {

using namespace localtypetest;

// Compares the four words one by one, so a test can write the expected GUID as a braced literal
// and join two comparisons in a single expectation.
bool sameGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId && a.objectId == b.objectId;
}

/* The service as the forwarders see it: records the last call of each
 * operation and answers what the test sets. */
struct RecordingService {
    // One recorded call. The slots are generic and each operation decides what it puts where:
    // createLocalEndpoint stores its mask in first and its further argument in second, while
    // removeMatching stores its two integers there. Integer slots start at -1 and pointers at
    // null, so a slot the operation did not fill differs from a recorded 0 or address.
    struct Call {
        const char *operation = nullptr;
        void *service = nullptr;
        // The fail reason as the forwarder handed it over, read before the recorder may overwrite
        // it. It stays -1 for operations that pass null to record, because they take no fail
        // reason or handle it themselves.
        PRESReturnCode_t reasonOnEntry = -1;
        MIGRtpsGuid guid = {};
        MIGRtpsGuid otherGuid = {};
        int32_t first = -1;
        int32_t second = -1;
        const void *pointers[6] = {};
        // Held by value, so a test can still compare the reference after the forwarder has
        // returned and whatever the argument pointed to is gone.
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        uint32_t flags = 0;
        VRAKWorker *worker = nullptr;
    };
    // The operations are plain function pointers, so their shared state is static. Calls made
    // through different operations records land in this one list in call order; the service
    // pointer of a call tells which record it came through.
    static inline std::vector<Call> calls;
    // Zero means refusal and nonzero success. Its address also serves as the entity that
    // lookupEntity returns, which gives tests a pointer they can recognise.
    static inline int32_t answer = 1;
    static inline PRESReturnCode_t reasonToSet = PRES_RETURN_OK;

    // Appends a call with the common part filled in and returns a reference to the stored element,
    // so the operation can add its own arguments. The reference lasts until the next push_back,
    // hence operations finish filling it before they return.
    static Call &record(const char *operation, void *service, PRESReturnCode_t *reason)
    {
        Call c;
        c.operation = operation;
        c.service = service;
        if (reason != nullptr) {
            c.reasonOnEntry = *reason;
            // The caller's reason is written on refusal only. On success it keeps the value it
            // came in with, so when a test sees PRES_RETURN_OK after an entry value of
            // PRES_RETURN_ERROR, that success value was set outside the recorder.
            if (answer == 0) *reason = reasonToSet;
        }
        calls.push_back(c);
        return calls.back();
    }
    static void *createLocalEndpoint(void *service, PRESReturnCode_t *reason, int32_t *secondOut, void *group,
                                     const VRAKWeakReference *topicWR, PRESTypePlugin *plugin, uint32_t flags,
                                     const void *property, void *listener, int32_t mask, int32_t further,
                                     VRAKWorker *worker)
    {
        Call &c = record("createLocalEndpoint", service, reason);
        c.wr = *topicWR;
        c.pointers[0] = secondOut;
        c.pointers[1] = group;
        c.pointers[2] = plugin;
        c.pointers[3] = property;
        c.pointers[4] = listener;
        c.flags = flags;
        c.first = (int32_t)mask;
        c.second = further;
        c.worker = worker;
        // The address of the call list is a convenient non-null endpoint; it is compared by tests
        // and handed back to the destroy operation, never used as an endpoint object.
        return answer ? &calls : nullptr;
    }
    static int32_t destroyLocalEndpoint(void *service, PRESReturnCode_t *reason, void *value, void *endpoint,
                                        VRAKWorker *worker)
    {
        Call &c = record("destroyLocalEndpoint", service, reason);
        c.pointers[0] = value;
        // The endpoint goes to slot 2 and slot 1 stays null, so tests of this operation must read
        // slots 0 and 2.
        c.pointers[2] = endpoint;
        c.worker = worker;
        return answer;
    }
    static int32_t assertRemoteEndpoint(void *service, PRESReturnCode_t *reason, const MIGRtpsGuid *guid,
                                        const void *parameter, VRAKWorker *worker)
    {
        Call &c = record("assertRemoteEndpoint", service, reason);
        c.guid = *guid;
        c.pointers[0] = parameter;
        c.worker = worker;
        return answer;
    }
    static void *lookupEntity(void *service, PRESReturnCode_t *reason, const MIGRtpsGuid *guid, VRAKWorker *)
    {
        record("lookupEntity", service, reason).guid = *guid;
        return answer ? &answer : nullptr;
    }
    static int32_t isRemoteEndpointMatched(void *service, const MIGRtpsGuid *local, const MIGRtpsGuid *remote,
                                           VRAKWorker *)
    {
        // This operation has no fail reason, so null is passed and reasonOnEntry keeps its -1.
        Call &c = record("isRemoteEndpointMatched", service, nullptr);
        c.guid = *local;
        c.otherGuid = *remote;
        return answer;
    }
    static int32_t removeRemoteEndpoint(void *service, PRESReturnCode_t *reason, const MIGRtpsGuid *guid, VRAKWorker *)
    {
        record("removeRemoteEndpoint", service, reason).guid = *guid;
        return answer;
    }
    static int32_t unregisterRemoteEndpoint(void *service, PRESReturnCode_t *reason, const MIGRtpsGuid *guid,
                                            VRAKWorker *)
    {
        record("unregisterRemoteEndpoint", service, reason).guid = *guid;
        return answer;
    }
    static int32_t unregisterOfParticipant(void *service, const MIGRtpsGuid *guid, void *argument, VRAKWorker *)
    {
        Call &c = record("unregisterRemoteEndpointsOfRemoteParticipant", service, nullptr);
        c.guid = *guid;
        c.pointers[0] = argument;
        return answer;
    }
    static int32_t removeMatching(void *service, const MIGRtpsGuid *guid, int32_t first, int32_t flag, VRAKWorker *)
    {
        Call &c = record("removeMatchingRemoteEndpoints", service, nullptr);
        c.guid = *guid;
        c.first = first;
        c.second = flag;
        return answer;
    }
    static int32_t removePending(void *service, const MIGRtpsGuid *guid, int32_t flag, VRAKWorker *)
    {
        Call &c = record("removePendingForRemovalRemoteEndpoints", service, nullptr);
        c.guid = *guid;
        c.first = flag;
        return answer;
    }
    static int32_t readerParameter(void *service, PRESReturnCode_t *failReason, void *parameter,
                                   const VRAKWeakReference *wr, const MIGRtpsGuid *guid, VRAKWorker *)
    {
        Call &c = record("getRemoteReaderSubscriptionParameter", service, nullptr);
        // The fail reason pointer itself is recorded instead of being given to record. A test can
        // then check that the forwarder passed null here, and a refusal does not write through the
        // pointer.
        c.pointers[0] = failReason;
        c.pointers[1] = parameter;
        c.wr = *wr;
        c.guid = *guid;
        return answer;
    }
    static int32_t writerParameter(void *service, PRESReturnCode_t *failReason, void *parameter,
                                   const VRAKWeakReference *wr, const MIGRtpsGuid *guid, VRAKWorker *)
    {
        Call &c = record("getRemoteWriterPublicationParameter", service, nullptr);
        c.pointers[0] = failReason;
        c.pointers[1] = parameter;
        c.wr = *wr;
        c.guid = *guid;
        return answer;
    }
    /* The configuration matches the service holds, by remote reader
     * object id: found (its reference names the object id), missing, or
     * failing. */
    enum class Match { Found, Missing, Failing };
    static inline Match plainConfigMatch = Match::Found;
    static inline Match secureConfigMatch = Match::Found;
    // Builds a reference whose slot is the reader's object id. When the reference later turns up
    // in the posted event, its slot tells which match is waited for: 0x00010187 for the plain one,
    // 0xFF010187 for the secure one. The manager pointer is merely a non-null address and the
    // recorder does not follow it.
    static VRAKWeakReference matchReference(uint32_t readerObjectId)
    {
        return {reinterpret_cast<VRAKWeakReferenceManager *>(&calls), readerObjectId, 1};
    }
    // Ignores the common answer and goes by the two match settings instead, because a single
    // removal may ask for both matches and need different results. Found fills the reference and
    // returns 1 without touching the reason; Missing and Failing both return 0 and differ only in
    // the reason, PRES_RETURN_NOT_FOUND against PRES_RETURN_ERROR.
    static int32_t setSentSn(void *service, PRESReturnCode_t *reason, VRAKWeakReference *matchRef,
                             uint32_t localObjectId, const MIGRtpsGuid *remote, const VRAKSequenceNumber *sn,
                             VRAKWorker *)
    {
        // Null is passed although the operation has a fail reason, so that record does not write
        // reasonToSet into it; the match setting decides the reason below.
        Call &c = record("setRemoteReaderSentSn", service, nullptr);
        c.guid = *remote;
        c.flags = localObjectId;
        c.first = (int32_t)sn->low;
        // The secure reader is recognised by its complete object id, and every other id falls to
        // the plain setting. The constant must stay equal to SECURE in the pending removal test.
        const Match m = remote->objectId == 0xFF010187u ? secureConfigMatch : plainConfigMatch;
        if (m == Match::Found) {
            *matchRef = matchReference(remote->objectId);
            return 1;
        }
        *reason = m == Match::Missing ? PRES_RETURN_NOT_FOUND : PRES_RETURN_ERROR;
        return 0;
    }
    static int32_t postPendingRemoval(void *service, const MIGRtpsGuid *guid, const VRAKWeakReference *matchRef,
                                      const ORXNtpTime *, VRAKWorker *)
    {
        Call &c = record("postRemovePendingForRemovalRemoteEndpointsEvent", service, nullptr);
        c.guid = *guid;
        // Copies the reference out of the caller's storage, so the test can read its slot after
        // the forwarder has returned.
        c.wr = *matchRef;
        return answer;
    }
    // Builds an operations record tied to the given service pointer. Two records with different
    // pointers share the same functions, which lets a test tell a group's service from the
    // participant's by the pointer that arrives.
    static PRESParticipantServiceOperations operations(void *service)
    {
        PRESParticipantServiceOperations ops;
        // Clears the record first, so entries not assigned below are zero instead of stack
        // contents.
        memset(&ops, 0, sizeof(ops));
        ops.service = service;
        ops.forwards.createLocalEndpoint = createLocalEndpoint;
        ops.forwards.destroyLocalEndpoint = destroyLocalEndpoint;
        ops.forwards.assertRemoteEndpoint = assertRemoteEndpoint;
        ops.forwards.lookupEntity = lookupEntity;
        ops.forwards.isRemoteEndpointMatched = isRemoteEndpointMatched;
        ops.forwards.removeRemoteEndpoint = removeRemoteEndpoint;
        ops.forwards.unregisterRemoteEndpoint = unregisterRemoteEndpoint;
        ops.forwards.unregisterRemoteEndpointsOfRemoteParticipant = unregisterOfParticipant;
        ops.forwards.removeMatchingRemoteEndpoints = removeMatching;
        ops.forwards.removePendingForRemovalRemoteEndpoints = removePending;
        ops.forwards.getRemoteReaderSubscriptionParameter = readerParameter;
        ops.forwards.getRemoteWriterPublicationParameter = writerParameter;
        ops.forwards.setRemoteReaderSentSn = setSentSn;
        ops.forwards.postRemovePendingForRemovalRemoteEndpointsEvent = postPendingRemoval;
        return ops;
    }
    // The static state outlives a fixture object, so it is put back both before and after a test;
    // otherwise an answer of 0 or a failing match would leak into the next one. A new static
    // setting has to be added here too.
    static void reset()
    {
        calls.clear();
        answer = 1;
        reasonToSet = PRES_RETURN_OK;
        plainConfigMatch = Match::Found;
        secureConfigMatch = Match::Found;
    }
};

// Attaches the recorder to the participant that the base fixture builds, and offers helpers that
// put records straight into the remote participant tables, so iteration can be tested without
// discovery traffic.
class ParticipantServiceTest : public LocalTypeTest {
protected:
    void SetUp() override
    {
        LocalTypeTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only. Without this check
        // the lines below could write through a participant that was never made.
        if (HasFatalFailure()) return;
        RecordingService::reset();
        ops_ = RecordingService::operations(&serviceState_);
        // The participant keeps a pointer to the fixture's member, not a copy, so ops_ has to
        // outlive the attachment; TearDown detaches it before the base class takes the participant
        // down.
        participant->serviceOperations = &ops_;
    }
    // Detaches the service first, then empties the two remote participant tables and destroys the
    // topics while the participant still exists, and only then runs the base TearDown. The null
    // check covers a SetUp that stopped before there was a participant.
    void TearDown() override
    {
        if (participant != nullptr) {
            participant->serviceOperations = nullptr;
            removeRecords(participant->remoteParticipantCursor);
            removeRecords(participant->remoteParticipantSecurityCursor);
            destroyTopics();
        }
        LocalTypeTest::TearDown();
        RecordingService::reset();
    }
    void destroyTopics() { participanttest::destroyEveryTopic(participant, worker_); }
    // Removes every record of one table: it starts the worker's cursor, locks the table, steps
    // from the top and removes the record the cursor stands on. The cursor is finished before the
    // cleanup call, so the worker no longer holds the table by then.
    void removeRecords(VRAKCursorPerWorker *perWorker)
    {
        if (perWorker == nullptr) return; /* a table not made */
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker_));
        ASSERT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
        (void)VRAKCursor_gotoTopFnc(cursor);
        // After going to the top the cursor stands before the first record, so the first step
        // reaches it and no record is skipped. An empty table ends the loop at once.
        while (VRAKCursor_gotoNextFnc(cursor)) {
            int32_t alreadyRemoved = 0;
            EXPECT_TRUE(VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved));
        }
        VRAKCursor_finish(cursor);
        env.cleanup(worker_);
    }
    /* A remote participant record made by hand, as the remote-participant
     * component lays it out. */
    VRAKWeakReference addRemote(const MIGRtpsGuidPrefix &prefix, int32_t state, void *securityInfo,
                                const VRAKWeakReference *mainSecurity = nullptr)
    {
        // Stays at the initializer value if the cursor cannot be started, so a caller then gets a
        // reference that names no record.
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr,
                                                                worker_));
        if (cursor == nullptr) return wr;
        EXPECT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
        int32_t exists = 0;
        // Creates the record if the key is new and opens its read-write area in one step. The
        // prefix itself is the key, and wr receives the reference to the record. The area must be
        // finished before the cursor is.
        auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_assertAndModifyReadWriteArea(
            cursor, nullptr, &exists, &wr, &prefix, nullptr, participant->remoteRecordExclusiveArea));
        EXPECT_NE(rw, nullptr);
        if (rw != nullptr) {
            // A new area's contents are not relied on, so it is cleared first. The security
            // reference is then set explicitly, because the unset reference is defined by its
            // initializer and not by zero bytes.
            memset(rw, 0, sizeof(*rw));
            rw->mainSecurity = VRAK_WEAK_REFERENCE_INITIALIZER;
            if (mainSecurity != nullptr) rw->mainSecurity = *mainSecurity;
            rw->state = state;
            rw->securityInfo = securityInfo;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return wr;
    }
    // Adds a security record that a remote participant record can point to through mainSecurity.
    // It must be made first, since addRemote takes the reference returned here. The handle and
    // state are what the iteration later reads.
    VRAKWeakReference addSecurity(const MIGRtpsGuidPrefix &prefix, void *cryptoHandle, int32_t securityState)
    {
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantSecurityCursor, &cursor,
                                                                nullptr, worker_));
        if (cursor == nullptr) return wr;
        EXPECT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
        // The security table is keyed by four words, the three of the prefix followed by 1, unlike
        // the remote participant table, whose key is the prefix alone.
        const uint32_t key[4] = {prefix.hostId, prefix.appId, prefix.instanceId, 1};
        PRESRemoteParticipantSecurityRO readOnly = {};
        // The link back to the remote participant is left unset, as that record does not exist yet
        // when the security record is added.
        readOnly.remoteParticipant = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t exists = 0;
        auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_assertAndModifyReadWriteArea(
            cursor, nullptr, &exists, &wr, key, &readOnly, participant->remoteRecordExclusiveArea));
        EXPECT_NE(rw, nullptr);
        if (rw != nullptr) {
            rw->cryptoHandle = cryptoHandle;
            rw->state = securityState;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return wr;
    }

    // Only its address matters: the recorder receives it as the service pointer, and tests compare
    // that pointer.
    int serviceState_ = 0;
    PRESParticipantServiceOperations ops_ = {};
};

// Calls the forwarders in a fixed order and then checks the recorded calls by index, so inserting
// or reordering a call shifts the indexes below.
TEST_F(ParticipantServiceTest, RemoteEndpointForwardersHandTheirArgumentsToTheAttachedService)
{
    const MIGRtpsGuid local = {1, 2, 3, 0x102};
    const MIGRtpsGuid remote = {7, 8, 9, 0x207};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_isRemoteEndpointMatched(participant, &local, &remote, worker_), 1);
    EXPECT_EQ(PRESParticipant_removeRemoteEndpoint(participant, &reason, &remote, worker_), 1);
    EXPECT_EQ(PRESParticipant_unregisterRemoteEndpoint(participant, &reason, &remote, worker_), 1);
    const MIGRtpsGuidPrefix prefix = {7, 8, 9};
    int argument = 0;
    EXPECT_EQ(PRESParticipant_unregisterRemoteEndpointsOfRemoteParticipant(participant, &prefix, &argument, worker_),
              1);
    EXPECT_EQ(PRESParticipant_removeRemoteEndpointsWithOid(participant, 0x3C7, worker_), 1);
    EXPECT_EQ(PRESParticipant_removeRemoteEndpointsOfRemoteParticipant(participant, &prefix, 1, worker_), 1);
    int parameter = 0;
    EXPECT_EQ(PRESParticipant_assertRemoteEndpoint(participant, &reason, &remote, &parameter, worker_), 1);

    const std::vector<RecordingService::Call> &calls = RecordingService::calls;
    // The indexes are 0 matched, 1 remove, 2 unregister, 3 unregister by participant, 4 remove by
    // object id, 5 remove by participant and 6 assert. The size check is fatal because the lines
    // below index the list directly.
    ASSERT_EQ(calls.size(), 7u);
    for (const RecordingService::Call &c : calls) EXPECT_EQ(c.service, &serviceState_) << c.operation;
    EXPECT_TRUE(sameGuid(calls[0].guid, local) && sameGuid(calls[0].otherGuid, remote));
    // The caller's reason was PRES_RETURN_OK before the call, so the error seen on entry was put
    // there by the forwarder. A service that refuses without giving a reason therefore still
    // reports an error.
    EXPECT_EQ(calls[1].reasonOnEntry, PRES_RETURN_ERROR) << "the fail reason starts as an error";
    EXPECT_TRUE(sameGuid(calls[1].guid, remote));
    EXPECT_EQ(calls[2].reasonOnEntry, PRES_RETURN_ERROR);
    EXPECT_TRUE(sameGuid(calls[3].guid, MIGRtpsGuid({7, 8, 9, 0}))) << "the prefix becomes the participant's GUID";
    EXPECT_EQ(calls[3].pointers[0], &argument);
    EXPECT_TRUE(sameGuid(calls[4].guid, MIGRtpsGuid({0, 0, 0, 0x3C7}))) << "every endpoint of the object id";
    // Both removals go through the same service operation and differ in the last integer: removal
    // by object id passes 1 and 0, while removal by participant passes 1 and then 1, the value the
    // test gave it.
    EXPECT_EQ(calls[4].first, 1);
    EXPECT_EQ(calls[4].second, 0);
    EXPECT_TRUE(sameGuid(calls[5].guid, MIGRtpsGuid({7, 8, 9, 0})));
    EXPECT_EQ(calls[5].first, 1);
    EXPECT_EQ(calls[5].second, 1);
    EXPECT_EQ(calls[6].reasonOnEntry, PRES_RETURN_ERROR);
    EXPECT_TRUE(sameGuid(calls[6].guid, remote));
    EXPECT_EQ(calls[6].pointers[0], &parameter);
    EXPECT_EQ(calls[6].worker, worker_) << "the worker is handed on";

    /* The service's answer and fail reason come back unchanged. */
    RecordingService::answer = 0;
    // Differs from the PRES_RETURN_ERROR preset by the forwarder, so the check shows that the
    // service's own reason reaches the caller.
    RecordingService::reasonToSet = PRES_RETURN_NOT_FOUND;
    EXPECT_EQ(PRESParticipant_removeRemoteEndpoint(participant, &reason, &remote, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);

    /* A non-topic entity is asked of the service. */
    RecordingService::answer = 1;
    MIGRtpsGuid reader = participant->guid;
    reader.objectId = 0x107;
    EXPECT_EQ(PRESParticipant_lookupEntity(participant, &reason, &reader, worker_), &RecordingService::answer);
    EXPECT_TRUE(sameGuid(RecordingService::calls.back().guid, reader));

    /* Without a service every forwarder fails, logged, and calls nothing. */
    participant->serviceOperations = nullptr;
    RecordingService::calls.clear();
    logtest::clearCaptured();
    // Set to success on purpose: with no service to write a reason, the error expected below has
    // to come from the forwarder itself. The lookup reports PRES_RETURN_NOT_FOUND instead, so the
    // two cases can be told apart.
    reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_removeRemoteEndpoint(participant, &reason, &remote, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_EQ(PRESParticipant_removeRemoteEndpointsWithOid(participant, 0x3C7, worker_), 0);
    EXPECT_EQ(PRESParticipant_isRemoteEndpointMatched(participant, &local, &remote, worker_), 0);
    EXPECT_EQ(PRESParticipant_lookupEntity(participant, &reason, &reader, worker_), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    EXPECT_TRUE(RecordingService::calls.empty());
    EXPECT_TRUE(logtest::logged("attached service")) << logtest::allLogged();
}

// Follows an endpoint from registered type to topic to service call. The service is taken from the
// group, and the topic supplies two of the arguments, its weak reference and its type plug-in.
TEST_F(ParticipantServiceTest, LocalEndpointsAreMadeByTheGroupsServiceWithTheTopicsTypePlugIn)
{
    ORXCdrTypeCode *point = structOf("Point", {{"x", longType()}});
    TypeCodeOwner owner(point);
    ASSERT_EQ(registerType(PluginStandIn::plugin(point, "Point"), "Point"), PRES_RETURN_OK);
    PRESReturnCode_t reason = 0;
    PRESTopic *topic =
        PRESParticipant_createTopic(participant, &reason, nullptr, "T", "Point", 0x0A, nullptr, nullptr, 0, worker_);
    ASSERT_NE(topic, nullptr);

    int groupService = 0;
    // A second operations record with its own service pointer. The participant's record stays
    // attached, so a forwarder that used the wrong one would still be recorded, but with
    // &serviceState_ as service.
    const PRESParticipantServiceOperations groupOps = RecordingService::operations(&groupService);
    // The head has to be the first member: the group travels as an untyped pointer, and the
    // forwarder finds the service by reading the head at that address. The extra member shows that
    // a group may be larger than its head.
    struct Group {
        PRESParticipantServiceGroup head;
        int more;
    } group = {{&groupOps}, 0};
    int32_t second = 0;
    int property = 0;
    int listener = 0;
    void *endpoint = PRESParticipant_createLocalEndpoint(participant, &reason, &second, &group, topic, 0x11u, &property,
                                                         &listener, 0x7u, 5, worker_);
    EXPECT_EQ(endpoint, &RecordingService::calls);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    ASSERT_EQ(RecordingService::calls.size(), 1u);
    // A copy, because later calls append to the vector and may move its elements, which would
    // leave a reference dangling.
    const RecordingService::Call c = RecordingService::calls[0];
    EXPECT_EQ(c.service, &groupService) << "the group's service, not the participant's";
    EXPECT_EQ(c.reasonOnEntry, PRES_RETURN_ERROR);
    EXPECT_EQ(c.pointers[0], &second);
    EXPECT_EQ(c.pointers[1], &group);
    EXPECT_EQ(c.pointers[2], PRESParticipant_getTypePluginFromTopic(participant, topic, worker_));
    // Ties the plug-in back to the type code registered above, so the check does not rest solely
    // on the lookup function agreeing with itself.
    EXPECT_EQ(static_cast<const PRESTypePlugin *>(c.pointers[2])->typeCode, point);
    EXPECT_EQ(c.pointers[3], &property);
    EXPECT_EQ(c.pointers[4], &listener);
    EXPECT_EQ(c.flags, 0x11u);
    EXPECT_EQ(c.first, 7);
    EXPECT_EQ(c.second, 5);
    EXPECT_EQ(c.worker, worker_);
    EXPECT_TRUE(c.wr.slot == topic->localTopicWR.slot && c.wr.generation == topic->localTopicWR.generation);

    int value = 0;
    // The participant is null here, which shows that destruction depends on the group alone to
    // find the service.
    EXPECT_EQ(PRESParticipant_destroyLocalEndpoint(nullptr, &reason, &value, &group, endpoint, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    ASSERT_EQ(RecordingService::calls.size(), 2u);
    EXPECT_EQ(RecordingService::calls[1].service, &groupService);
    EXPECT_EQ(RecordingService::calls[1].pointers[0], &value);
    EXPECT_EQ(RecordingService::calls[1].pointers[2], endpoint);
    EXPECT_EQ(RecordingService::calls[1].worker, worker_);

    /* A refusal keeps the service's reason; a topic without a type plug-in
     * reaches no service. */
    RecordingService::answer = 0;
    RecordingService::reasonToSet = PRES_RETURN_OUT_OF_RESOURCES;
    EXPECT_EQ(PRESParticipant_createLocalEndpoint(participant, &reason, nullptr, &group, topic, 0, nullptr, nullptr, 0,
                                                  0, worker_),
              nullptr);
    EXPECT_EQ(reason, PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_EQ(PRESParticipant_destroyLocalEndpoint(nullptr, &reason, nullptr, &group, endpoint, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_OUT_OF_RESOURCES);
    // Copies the topic structure before the topic is destroyed. The copy stays readable memory
    // while the weak reference in it names a record that has been removed, so the plug-in lookup
    // fails and the call ends before the service is reached.
    PRESTopic stale = *topic;
    destroyTopics();
    env.cleanup(worker_);
    RecordingService::calls.clear();
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_createLocalEndpoint(participant, &reason, nullptr, &group, &stale, 0, nullptr, nullptr, 0,
                                                  0, worker_),
              nullptr);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(RecordingService::calls.empty());
    EXPECT_TRUE(logtest::logged("!get type plug-in")) << logtest::allLogged();
    // Comes after the topics are gone, as the topic created above was using this type.
    EXPECT_EQ(unregisterType("Point"), PRES_RETURN_OK);
}

// The kind is the low six bits of the object id. For example 0x1C7 gives 0x07 and is asked as a
// reader, while 0x1C1 gives 0x01 and is asked as a writer. In this table 0x04, 0x07, 0x0D, 0x3C
// and 0x3D are readers and the other kinds go to the writer query.
TEST_F(ParticipantServiceTest, TheObjectKindOfARemoteEndpointChoosesItsParameterQuery)
{
    struct Case {
        uint32_t objectId;
        bool reader;
    };
    /* clang-format off */
    const Case cases[] = {
        {0x00000104, true}, {0x00000107, true}, {0x0000010D, true}, {0x0000013C, true}, {0x0000013D, true},
        {0x000001C7, true}, /* only the low six bits count */
        {0x00000102, false}, {0x00000103, false}, {0x000001C1, false}, {0x0000013E, false},
    };
    /* clang-format on */
    const VRAKWeakReference wr = {reinterpret_cast<VRAKWeakReferenceManager *>(&serviceState_), 3, 4};
    int parameter = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.objectId);
        RecordingService::calls.clear();
        const MIGRtpsGuid guid = {1, 2, 3, c.objectId};
        ASSERT_EQ(PRESParticipant_getRemoteEndpointParameter(participant, &parameter, &wr, &guid, worker_), 1);
        ASSERT_EQ(RecordingService::calls.size(), 1u);
        const RecordingService::Call &call = RecordingService::calls[0];
        EXPECT_STREQ(call.operation,
                     c.reader ? "getRemoteReaderSubscriptionParameter" : "getRemoteWriterPublicationParameter");
        // The forwarder has no fail reason parameter of its own, and it passes null to the
        // service.
        EXPECT_EQ(call.pointers[0], nullptr);
        EXPECT_EQ(call.pointers[1], &parameter);
        EXPECT_EQ(call.wr.slot, 3u);
        EXPECT_EQ(memcmp(&call.guid, &guid, sizeof(guid)), 0);
    }
    RecordingService::answer = 0;
    logtest::clearCaptured();
    // A refused query is expected to log twice, once for the reader query and once for the
    // endpoint query around it; the two checks below look for both messages.
    const MIGRtpsGuid reader = {1, 2, 3, 0x3C};
    EXPECT_EQ(PRESParticipant_getRemoteEndpointParameter(participant, &parameter, &wr, &reader, worker_), 0);
    EXPECT_TRUE(logtest::logged("remote reader parameter")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("remote endpoint parameter")) << logtest::allLogged();
}

// The protocol is begin, next until it returns 0, then end. Begin takes the table lock and reports
// the record count, next fills the outputs, and end must follow every successful begin because it
// releases the lock.
TEST_F(ParticipantServiceTest, RemoteParticipantsAreIteratedUnderTheTableLock)
{
    VRAKCursor *it = nullptr;
    int32_t count = -1;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    MIGRtpsGuidPrefix prefix = {};
    ASSERT_EQ(PRESParticipant_beginGetRemoteParticipants(participant, &it, &count, worker_), 1);
    EXPECT_EQ(count, 0);
    // Null is allowed for the outputs a caller does not want. A return of 0 alone does not say
    // whether the walk ended or failed; the reason does, and it starts as an error here so that
    // the success value must have been written.
    EXPECT_EQ(PRESParticipant_getNextRemoteParticipant(participant, &prefix, nullptr, &reason, nullptr, it, worker_),
              0);
    EXPECT_EQ(reason, PRES_RETURN_OK) << "an empty table ends at once";
    ASSERT_EQ(PRESParticipant_endGetRemoteParticipants(participant, it, worker_), 1);

    int infoA = 0;
    int infoB = 0;
    (void)addRemote({1, 1, 1}, 3, &infoA);
    (void)addRemote({2, 2, 2}, 0, &infoB);
    ASSERT_EQ(PRESParticipant_beginGetRemoteParticipants(participant, &it, &count, worker_), 1);
    EXPECT_EQ(count, 2);

    /* Another thread cannot take the table while the iteration holds it. */
    std::atomic<bool> locked{false};
    // The second thread needs a worker of its own, as the lock is held on behalf of the iterating
    // worker. It blocks in lockTable until the iteration ends and only then sets the flag.
    std::thread other([&] {
        VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory_, "locker");
        EXPECT_EQ(PRESParticipant_lockTable(participant, worker), 1);
        locked = true;
        EXPECT_EQ(PRESParticipant_unlockTable(participant, worker), 1);
        VRAKWorkerFactory_destroyWorkerEx(factory_, worker, nullptr);
    });
    // Gives the other thread time to reach the lock. If it is slower than 50 ms the check still
    // passes, so the wait can miss an error on a busy machine but not report a false one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(locked.load());

    std::vector<uint32_t> seen;
    int32_t state = -1;
    void *info = nullptr;
    while (PRESParticipant_getNextRemoteParticipant(participant, &prefix, &info, &reason, &state, it, worker_)) {
        seen.push_back(prefix.hostId);
        EXPECT_EQ(prefix.appId, prefix.hostId);
        // The expected values are chosen by host id, so the test does not depend on the order in
        // which the table yields its records. Record 2 has state 0 and is still filled, because a
        // state output is supplied in this walk.
        EXPECT_EQ(state, prefix.hostId == 1 ? 3 : 0);
        EXPECT_EQ(info, prefix.hostId == 1 ? &infoA : &infoB) << "without security plug-ins: the record's own";
    }
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_FALSE(locked.load());
    // Ending must come before the join: the other thread is waiting for this lock, and joining it
    // first would block forever.
    ASSERT_EQ(PRESParticipant_endGetRemoteParticipants(participant, it, worker_), 1);
    EXPECT_TRUE(testsupport::pollUntil([&] { return locked.load(); })) << "end gives the table back";
    other.join();

    /* Without a state out, a record in state 0 is counted but not filled. */
    ASSERT_EQ(PRESParticipant_beginGetRemoteParticipants(participant, &it, &count, worker_), 1);
    int filled = 0;
    int returned = 0;
    while (true) {
        // The outputs are cleared before every step, so a prefix left over from the previous
        // record cannot pass for a filled one. Record {1, 1, 1} with state 3 raises both counters,
        // while {2, 2, 2} with state 0 raises only returned, giving 2 and 1.
        prefix = {0, 0, 0};
        info = nullptr;
        if (!PRESParticipant_getNextRemoteParticipant(participant, &prefix, &info, &reason, nullptr, it, worker_)) {
            break;
        }
        ++returned;
        filled += prefix.hostId != 0 ? 1 : 0;
    }
    EXPECT_EQ(returned, 2);
    EXPECT_EQ(filled, 1);
    ASSERT_EQ(PRESParticipant_endGetRemoteParticipants(participant, it, worker_), 1);
}

// Three remote participants cover the cases: a security record in state 8 gives its crypto handle,
// one in state 3 gives null, and a participant without a security record gives null too.
TEST_F(ParticipantServiceTest, WithSecurityPlugInsTheIterationGivesTheAuthenticatedCryptoHandle)
{
    // Whether security is loaded is settled when the participant is built, so the one from SetUp
    // is replaced. The fixture's pointer has to be refreshed and the service attached again, since
    // both belonged to the destroyed participant and TearDown works on the new one.
    tp->destroy();
    PRESParticipantProperty property = typeObjectProperty();
    property.securityPluginsLoaded = 1;
    ASSERT_TRUE(tp->build(property));
    participant = tp->p;
    participant->serviceOperations = &ops_;
    ASSERT_NE(participant->remoteParticipantSecurityCursor, nullptr);
    int cryptoA = 0;
    int cryptoB = 0;
    int own = 0;
    const VRAKWeakReference authenticated = addSecurity({1, 1, 1}, &cryptoA, 8);
    const VRAKWeakReference pending = addSecurity({2, 2, 2}, &cryptoB, 3);
    (void)addRemote({1, 1, 1}, 1, &own, &authenticated);
    (void)addRemote({2, 2, 2}, 1, &own, &pending);
    (void)addRemote({3, 3, 3}, 1, &own);

    VRAKCursor *it = nullptr;
    int32_t count = 0;
    ASSERT_EQ(PRESParticipant_beginGetRemoteParticipants(participant, &it, &count, worker_), 1);
    MIGRtpsGuidPrefix prefix = {};
    // Starts as the pointer that the remote records carry as their own security information. A
    // null result must therefore have been written by the call, and seeing &own would mean that
    // the record's own value was handed out.
    void *info = &own;
    int32_t state = 0;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    int n = 0;
    while (PRESParticipant_getNextRemoteParticipant(participant, &prefix, &info, &reason, &state, it, worker_)) {
        ++n;
        EXPECT_EQ(info, prefix.hostId == 1 ? static_cast<void *>(&cryptoA) : nullptr) << prefix.hostId;
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    ASSERT_EQ(PRESParticipant_endGetRemoteParticipants(participant, it, worker_), 1);
}

// Checks two rules: ignoring one endpoint does not affect a sibling with the same prefix, and
// ignoring a participant covers its endpoints.
TEST_F(ParticipantServiceTest, AnEndpointIsIgnoredWithItsParticipantOrByItself)
{
    auto ignore = [&](const MIGRtpsGuid &guid) {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(participant->ignoredEntityCursor, &cursor, nullptr, worker_));
        ASSERT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
        // The ignored entity table is keyed by five words, a leading 0 followed by the four words
        // of the GUID. Here the record's presence is what marks the entity as ignored, so no
        // read-write area is filled.
        const uint32_t key[5] = {0, guid.hostId, guid.appId, guid.instanceId, guid.objectId};
        int32_t exists = 0;
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        EXPECT_TRUE(VRAKCursor_assertRecord(cursor, nullptr, &exists, &wr, key, nullptr));
        VRAKCursor_finish(cursor);
    };
    const MIGRtpsGuid writer = {5, 6, 7, 0x102};
    const MIGRtpsGuid reader = {5, 6, 7, 0x207};
    const MIGRtpsGuid otherWriter = {8, 9, 10, 0x102};
    EXPECT_EQ(PRESParticipant_isEndpointIgnored(participant, &writer, worker_), 0);
    ignore(writer);
    EXPECT_EQ(PRESParticipant_isEndpointIgnored(participant, &writer, worker_), 1);
    EXPECT_EQ(PRESParticipant_isEndpointIgnored(participant, &reader, worker_), 0);
    // This is the entry for the participant itself: same prefix as otherWriter, with object id
    // 0x1C1. The check for otherWriter then succeeds without an entry of its own.
    ignore({8, 9, 10, 0x1C1});
    EXPECT_EQ(PRESParticipant_isEndpointIgnored(participant, &otherWriter, worker_), 1)
        << "ignored with its participant, although never ignored itself";
    // TearDown empties the two remote participant tables but not this one, so the test removes its
    // own records.
    removeRecords(participant->ignoredEntityCursor);
}

// Clearing the structure matters beyond tidiness: the copy looks at the destination's coherent set
// pointer to decide whether there is a buffer to reuse, so that pointer must be null and not stack
// contents. The marker shows whether the plain fields were copied.
PRESSampleInfo infoWithMarker(int32_t marker)
{
    PRESSampleInfo info;
    memset(&info, 0, sizeof(info));
    info.sampleRank = marker;
    return info;
}

// Walks one destination through the ownership cases in sequence: allocate, reuse, copy onto
// itself, free, allocate again, finalize. Each step starts from the state the previous one left,
// so their order matters.
TEST(SampleInfoCopyTest, TheDestinationKeepsItsOwnCoherentSetBuffer)
{
    PRESReaderQueueCoherentSetInfo sourceSet = {{1, 2}, {3, 4}, 5};
    PRESSampleInfo source = infoWithMarker(7);
    // The source points to a set on the stack, so it may be copied from but must not be finalized,
    // which would free memory that was never allocated. The copy has to be deep for the same
    // reason.
    source.coherentSetInfo = &sourceSet;

    /* No buffer yet: a new one, not the source's. */
    PRESSampleInfo destination = infoWithMarker(0);
    ASSERT_EQ(PRESSampleInfo_copy(&destination, &source), &destination);
    EXPECT_EQ(destination.sampleRank, 7);
    ASSERT_NE(destination.coherentSetInfo, nullptr);
    EXPECT_NE(destination.coherentSetInfo, &sourceSet);
    EXPECT_EQ(destination.coherentSetInfo->coherentSetSn.low, 2u);
    EXPECT_EQ(destination.coherentSetInfo->coherentSetState, 5);

    /* A buffer already there is reused. */
    PRESReaderQueueCoherentSetInfo *buffer = destination.coherentSetInfo;
    // Changes the source after the first copy. Seeing 9 in the destination at the unchanged
    // address proves that the contents were copied again into the existing buffer.
    sourceSet.coherentSetState = 9;
    source.sampleRank = 8;
    ASSERT_EQ(PRESSampleInfo_copy(&destination, &source), &destination);
    EXPECT_EQ(destination.coherentSetInfo, buffer);
    EXPECT_EQ(destination.coherentSetInfo->coherentSetState, 9);
    EXPECT_EQ(destination.sampleRank, 8);

    /* Onto itself: nothing lost. */
    ASSERT_EQ(PRESSampleInfo_copy(&destination, &destination), &destination);
    EXPECT_EQ(destination.coherentSetInfo, buffer);
    EXPECT_EQ(destination.coherentSetInfo->coherentSetState, 9);

    /* A source without coherent-set information frees the buffer (the
     * heap check of the walk below and ASan see a leak otherwise). */
    PRESSampleInfo plain = infoWithMarker(3);
    ASSERT_EQ(PRESSampleInfo_copy(&destination, &plain), &destination);
    EXPECT_EQ(destination.coherentSetInfo, nullptr);
    EXPECT_EQ(destination.sampleRank, 3);

    // The buffer was freed in the step before, so this copy has to allocate a new one, which
    // finalize then releases. Finalize also sets the pointer to null, and that is what makes the
    // second call harmless.
    ASSERT_EQ(PRESSampleInfo_copy(&destination, &source), &destination);
    PRESSampleInfo_finalize(&destination);
    EXPECT_EQ(destination.coherentSetInfo, nullptr);
    PRESSampleInfo_finalize(&destination);
    EXPECT_EQ(destination.coherentSetInfo, nullptr) << "finalize twice is harmless";
}

TEST(SampleInfoCopyTest, AFailedAllocationLeavesNoCoherentSetInformationAndNothingAllocated)
{
    PRESReaderQueueCoherentSetInfo sourceSet = {{1, 2}, {3, 4}, 5};
    PRESSampleInfo source = infoWithMarker(7);
    source.coherentSetInfo = &sourceSet;
    // The body reports false when the copy failed and true when it went through. The destination
    // is made inside it so that every run starts without a buffer and therefore has to allocate.
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESSampleInfo destination = infoWithMarker(0);
        if (PRESSampleInfo_copy(&destination, &source) == nullptr) {
            EXPECT_EQ(destination.coherentSetInfo, nullptr);
            return false;
        }
        EXPECT_EQ(destination.coherentSetInfo->coherentSetState, 5);
        PRESSampleInfo_finalize(&destination);
        return true;
    });
    EXPECT_TRUE(r.completed);
}

/* ---- service binding ---- */
TEST_F(ParticipantServiceTest, SetServiceBindsTheFunctionTableAndRemovalsLogTheirOutcome)
{
    // The original service is remembered because the next calls bind the address of an int, which
    // cannot serve as a function table. It is bound just long enough to compare the stored pointer
    // and is replaced before the removals run.
    const PRESService *before = participant->service;
    int table = 0;
    ASSERT_EQ(PRESParticipant_setService(participant, reinterpret_cast<const PRESService *>(&table), worker_), 1);
    EXPECT_EQ(participant->service, reinterpret_cast<const PRESService *>(&table));
    ASSERT_EQ(PRESParticipant_setService(participant, before, worker_), 1);

    // The remote bit is switched on before the removals, since the checks below look for their
    // success messages in the captured log.
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    const MIGRtpsGuid all = {7, 8, 9, 0};
    logtest::clearCaptured();
    // The flags 0 and 3 are deliberately not the usual 1, so a forwarder that turned them into
    // booleans or used fixed values would be noticed.
    EXPECT_EQ(PRESParticipant_removeRemoteEndpointsFromService(participant, &all, 0, 3, worker_), 1);
    EXPECT_TRUE(logtest::logged("All matching remote endpoints (guid: 0x00000007,0x00000008,0x00000009:0x00000000)"))
        << logtest::allLogged();
    EXPECT_EQ(RecordingService::calls.back().first, 0) << "flags pass unchanged";
    EXPECT_EQ(RecordingService::calls.back().second, 3);
    EXPECT_EQ(PRESParticipant_removePendingForRemovalRemoteEndpointsFromService(participant, &all, worker_), 1);
    // Wrapping one side in a string compares the characters; two plain pointers would be compared
    // by address.
    EXPECT_EQ(RecordingService::calls.back().operation, std::string("removePendingForRemovalRemoteEndpoints"));
    EXPECT_EQ(RecordingService::calls.back().first, 0);
    EXPECT_TRUE(logtest::logged("All pending matching remote endpoints")) << logtest::allLogged();

    struct Case {
        uint32_t objectId;
        const char *kind;
    };
    // With refusals the message names the kind of entity, again from the low six bits: 0x10C gives
    // 0x0C and reads DW, 0x13D gives 0x3D and reads DR, and 0x1C1 gives 0x01 and reads DP. Object
    // id 0, which a successful removal described as all matching endpoints, is named DP here.
    RecordingService::answer = 0;
    for (const Case &c : {Case{0, "DP"}, Case{0x103, "DW"}, Case{0x10C, "DW"}, Case{0x107, "DR"}, Case{0x13D, "DR"},
                          Case{0x1C1, "DP"}}) {
        const MIGRtpsGuid guid = {7, 8, 9, c.objectId};
        logtest::clearCaptured();
        EXPECT_EQ(PRESParticipant_removeRemoteEndpointsFromService(participant, &guid, 1, 0, worker_), 0);
        EXPECT_TRUE(logtest::logged(std::string("Remote ") + c.kind + " (guid: 0x00000007,0x00000008,0x00000009:"))
            << c.objectId << ": " << logtest::allLogged();
        EXPECT_EQ(PRESParticipant_removePendingForRemovalRemoteEndpointsFromService(participant, &guid, worker_), 0);
        EXPECT_TRUE(logtest::logged(std::string("Remote pending for removal endpoints of ") + c.kind))
            << logtest::allLogged();
    }

    /* Nothing bound: failure, and nothing is called. */
    participant->serviceOperations = nullptr;
    RecordingService::calls.clear();
    EXPECT_EQ(PRESParticipant_removeRemoteEndpointsFromService(participant, &all, 1, 0, worker_), 0);
    EXPECT_EQ(PRESParticipant_removePendingForRemovalRemoteEndpointsFromService(participant, &all, worker_), 0);
    EXPECT_TRUE(RecordingService::calls.empty());
}

/* A remote participant removed while the local participant still has its
 * last configuration sample outstanding: its endpoints stay pending for
 * removal behind the configuration match the event waits for (the plain
 * one, else the secure one), or go at once when no match could end the
 * wait. A failing secure match touches no endpoint. */
TEST_F(ParticipantServiceTest, APendingRemovalWaitsForAConfigurationMatchOrRemovesAtOnce)
{
    using Match = RecordingService::Match;
    const uint32_t PLAIN = 0x00010187u;
    const uint32_t SECURE = 0xFF010187u;
    // One row sets what the service answers for both matches and what must follow. With both
    // found, the plain match is the one waited for although the secure one was asked as well. With
    // the plain match failing, the result is 0 and yet the endpoints are removed at once, with
    // flag 0 and no event.
    struct Case {
        const char *name;
        int32_t authentication;
        Match secure;
        Match plain;
        int32_t result;
        int32_t removalFlag; /* -1: no removal */
        uint32_t waitedFor;  /* reader object id of the posted match; 0: nothing posted */
    };
    const Case cases[] = {
        {"plain only, no authentication", 0, Match::Missing, Match::Found, 1, 1, PLAIN},
        {"both matches", 1, Match::Found, Match::Found, 1, 1, PLAIN},
        {"secure match only", 1, Match::Found, Match::Missing, 1, 1, SECURE},
        {"no match", 1, Match::Missing, Match::Missing, 1, 0, 0},
        {"no match, no authentication", 0, Match::Found, Match::Missing, 1, 0, 0},
        {"secure match failing", 1, Match::Failing, Match::Found, 0, -1, 0},
        {"plain match failing", 1, Match::Found, Match::Failing, 0, 0, 0},
    };
    const MIGRtpsGuidPrefix prefix = {7, 8, 9};
    const VRAKSequenceNumber sn = {0, 42};
    const ORXNtpTime delay = {3, 0};
    // The loop switches this property on a living participant to turn authentication on and off.
    // The value it was built with is put back afterwards, so teardown sees the participant as it
    // was made.
    const int32_t savedAuthentication = participant->property.securityPluginsLoaded;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingService::calls.clear();
        RecordingService::secureConfigMatch = c.secure;
        RecordingService::plainConfigMatch = c.plain;
        participant->property.securityPluginsLoaded = c.authentication;
        EXPECT_EQ(
            PRESParticipant_removeRemoteEndpointsWithPendingForRemoval(participant, &prefix, &sn, &delay, worker_),
            c.result)
            << logtest::allLogged();
        // Starts at -1 because 0 is a real flag value meaning removal at once; -1 surviving the
        // loop means that no removal was requested.
        int32_t removalFlag = -1;
        uint32_t waitedFor = 0;
        bool secureAsked = false;
        for (const auto &call : RecordingService::calls) {
            const std::string operation = call.operation;
            if (operation == "removeMatchingRemoteEndpoints") {
                // The removal addresses the participant with object id 0, whereas the posted event
                // names it with 0x1C1. The two forms are checked separately and are not
                // interchangeable.
                EXPECT_TRUE(sameGuid(call.guid, MIGRtpsGuid{7, 8, 9, 0}));
                removalFlag = call.second;
            } else if (operation == "postRemovePendingForRemovalRemoteEndpointsEvent") {
                EXPECT_TRUE(sameGuid(call.guid, MIGRtpsGuid{7, 8, 9, 0x1C1u}));
                // The slot holds the object id of the reader whose match was found, as
                // matchReference put it there, so it can be compared directly with PLAIN or
                // SECURE.
                waitedFor = call.wr.slot;
            } else if (operation == "setRemoteReaderSentSn") {
                // The low word of the sequence number {0, 42}, checked for every match that is
                // asked for, so the plain and the secure query must both carry the caller's last
                // sample.
                EXPECT_EQ(call.first, 42);
                secureAsked = secureAsked || call.guid.objectId == SECURE;
            }
        }
        EXPECT_EQ(removalFlag, c.removalFlag);
        EXPECT_EQ(waitedFor, c.waitedFor);
        // Checks the query itself and not just the result: in the row without authentication where
        // the secure match is set to Found, it must not be asked, and the endpoints go at once.
        EXPECT_EQ(secureAsked, c.authentication != 0) << "the secure match only with authentication";
    }
    participant->property.securityPluginsLoaded = savedAuthentication;
}
/* ---- end ---- */

} // namespace
