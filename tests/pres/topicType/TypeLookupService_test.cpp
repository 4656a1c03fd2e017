/*
 * Runs type lookup between in-process peers: one participant knows a type only by its identifiers,
 * asks another for its dependencies and TypeObjects, and resolves the type from the replies.
 * Nothing travels by itself: a peer's scheduled events fire when a test calls for them, what it
 * writes collects in its written list, and the fixture dispatches those samples into the other
 * peer's service. The usual order is to register a type with the owner, announce its identifiers
 * to the asker, request it, fire the due events and deliver in both directions. Tests step in
 * between these stages to alter samples, move the clock or read the request list and the type
 * table.
 */
#include "pres/topicType/TypeLookupService.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "osapi/context/ActivityContext.h"
#include "pres/common/ReturnCode.h"
#include "pres/topicType/PendingEndpoints.h"
#include "pres/topicType/SerializedTypeContainer.h"
#include "pres/topicType/TopicTypeTestSupport.h"
#include "pres/topicType/TypeObjectV2State.h"
#include "pres/topicType/TypeResolution.h"
#include "support/LogCapture.h"
#include "support/PcapTestSupport.h"
#include "support/TypeLookupForwarderStandIn.h"
#include "pres/topicType/TypeLookupPeer.h"
#include "pres/topicType/TypeLookupRequestWire.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;
using typelookuppeer::longType;
using typelookuppeer::operator==;
using typelookuppeer::Peer;
using typelookupstandin::ReplySample;
using typelookupstandin::RequestSample;

// The peers and the type holders live here rather than in the tests, so that TearDown can release
// them in order even after an assertion has ended a test early.
class TypeLookupServiceTest : public workertest::WorkerFixture {
protected:
    // The type object programs are created once for the suite, before a test builds its first
    // holder, and deleted after the last test.
    static void SetUpTestSuite() { ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()); }
    static void TearDownTestSuite() { ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(); }
    void SetUp() override
    {
        // The base class goes first because peers are later built from its factory_ and worker_.
        WorkerFixture::SetUp();
        // Sets the log masks afresh for each test. Several tests silence the log around expected
        // failures or widen it to read messages, and rely on this line to undo that for the next
        // one.
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
    }
    void TearDown() override
    {
        // Peers go before the holders, since their tables were given those holders, and the base
        // class goes last, since the peers were built with its factory_ and worker_.
        peers_.clear();
        for (ORXXCdrTypeObjectV2 *h : holders_) {
            ORXXCdrTypeObjectV2_delete(h);
        }
        WorkerFixture::TearDown();
    }
    // The returned reference stays valid when more peers are added, because the vector holds
    // pointers and growing it does not move the Peer itself. The first argument tells the
    // participants of one test apart.
    Peer &peer(uint32_t instance, const PRESPsTypeLookupServiceProperty *property = nullptr)
    {
        peers_.push_back(std::make_unique<Peer>(factory_, worker_, instance, property));
        return *peers_.back();
    }
    /* The answering peer's local type Outer { Inner a; Leaf b; }. */
    void registerOuter(Peer &owner, VRAKWeakReference *completeWR, VRAKWeakReference *minimalWR)
    {
        // The two nested structs matter for the numbers checked later: Inner and Leaf are the two
        // dependencies of Outer, and together with Outer they make three TypeObjects.
        TypeCodeOwner tc(structOf(
            "Outer", {{"a", structOf("Inner", {{"v", longType()}})}, {"b", structOf("Leaf", {{"x", longType()}})}}));
        ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc.tc, nullptr);
        // A failing ASSERT leaves only this helper; the calling test carries on with its
        // references unset.
        ASSERT_NE(holder, nullptr);
        // Recorded before the table sees it, so that the holder is deleted even if the next
        // assertion fails. Tests that register Outer first find it as holders_[0].
        holders_.push_back(holder);
        ASSERT_EQ(PRESParticipant_assertTypeObjectV2(&owner.table, completeWR, minimalWR, holder, worker_), 1);
    }
    /* The asking peer learns the type from the owner's TypeInformation only. */
    void announce(Peer &asker, Peer &owner, const VRAKWeakReference &ownerComplete,
                  const VRAKWeakReference &ownerMinimal, VRAKWeakReference *completeWR, VRAKWeakReference *minimalWR)
    {
        // Carries only identifiers from one table to the other. The asker ends up with records for
        // the complete and the minimal type but without their TypeObjects, which is the state that
        // makes a lookup necessary.
        DDS_XTypes_TypeInformation info;
        ASSERT_TRUE(DDS_XTypes_TypeInformation_initialize(&info));
        ASSERT_EQ(PRESParticipant_getTypeInformationFromTypeObjectV2(&owner.table, &info, &ownerComplete, &ownerMinimal,
                                                                     worker_),
                  1);
        ASSERT_EQ(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(&asker.table, completeWR, minimalWR,
                                                                          &info.complete, &info.minimal, worker_),
                  1);
        DDS_XTypes_TypeInformation_finalize(&info);
        // Each side lists the other, because requests travel one way and replies the other.
        asker.knownPeers.push_back(owner.prefix);
        owner.knownPeers.push_back(asker.prefix);
    }
    /* An owner of Outer and an asker that learnt it from the owner's
     * TypeInformation and has asked for it (its requests scheduled). */
    struct Asked {
        // Tests unpack this struct with structured bindings, which go by position. Swapping two
        // members of the same type would still compile and silently exchange their names.
        Peer &owner;
        Peer &asker;
        VRAKWeakReference ownerComplete, ownerMinimal, complete, minimal;
        MIGRtpsGuid remoteWriter;
    };
    Asked askOwner()
    {
        // The initialisers in braces run from left to right, so the owner is created before the
        // asker. Both members refer to peers kept by the fixture and therefore survive the return
        // by value.
        Asked a{peer(2), peer(1), {}, {}, {}, {}, {}};
        registerOuter(a.owner, &a.ownerComplete, &a.ownerMinimal);
        announce(a.asker, a.owner, a.ownerComplete, a.ownerMinimal, &a.complete, &a.minimal);
        // The GUID takes its prefix from the owner, which is what directs the request to that
        // participant.
        a.remoteWriter = {a.owner.prefix.hostId, a.owner.prefix.appId, a.owner.prefix.instanceId, 0x102u};
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(
            PRESPsTypeLookupService_requestRemoteTypeObjectV2(&a.asker.service, &a.complete, &a.remoteWriter, worker_),
            1);
        return a;
    }
    /* Carries what each peer wrote to the other until nothing moves. */
    void exchange(Peer &a, Peer &b)
    {
        // The clock is not moved here, so only events due at the current time fire. Retries
        // scheduled for later stay in the queue, and that lets the loop end. Peer b fires an event
        // only in a round where a had none due.
        for (bool moved = true; moved;) {
            moved = a.fireDueEvent() || b.fireDueEvent();
            // The call to deliver must stand to the left of the operator: with moved first, a true
            // value would skip the delivery.
            moved = deliver(a, b) || moved;
            moved = deliver(b, a) || moved;
        }
    }
    bool deliver(Peer &from, Peer &to)
    {
        // The written list is emptied before the first dispatch, so each sample is handed over
        // once, and samples written during the dispatch wait for the next call. The result tells
        // whether there was anything to hand over.
        std::vector<Peer::Written> out;
        out.swap(from.written);
        for (auto &w : out) {
            // Only requests are recorded, in the order they are delivered; replies would repeat
            // the same hashes.
            if (!w.isReply) sentOperations_.push_back(w.request.operationHash);
            dispatch(from.prefix, to, w, worker_);
        }
        return !out.empty();
    }
    /* Hands one written sample of the participant of prefix `from` to `to`
     * on worker's thread. */
    static void dispatch(const MIGRtpsGuidPrefix &from, Peer &to, Peer::Written &w, VRAKWorker *worker)
    {
        // The writer's entity id follows from the kind of sample alone. Whether the sample counts
        // as secure is conveyed by the channel passed below.
        const MIGRtpsGuid writer = {from.hostId, from.appId, from.instanceId,
                                    w.isReply ? PRES_TYPE_LOOKUP_REPLY_WRITER_ID : PRES_TYPE_LOOKUP_REQUEST_WRITER_ID};
        const auto info = typelookupstandin::sampleInfo(writer, from);
        // The dispatch functions take the sample info as raw bytes, so info has to stay alive
        // until the call returns.
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&info);
        if (w.isReply) {
            EXPECT_EQ(PRESPsService_dispatchTypeLookupReplySample(&to.service,
                                                                  w.secure ? PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL
                                                                           : PRES_TYPE_LOOKUP_REPLY_CHANNEL,
                                                                  &w.reply, bytes, worker),
                      1);
        } else {
            // Filled by the call but not checked here; the return value is what counts for a
            // delivered sample.
            int32_t code = 0;
            EXPECT_EQ(PRESPsService_dispatchTypeLookupRequestSample(&to.service, &code,
                                                                    w.secure ? PRES_TYPE_LOOKUP_REQUEST_SECURE_CHANNEL
                                                                             : PRES_TYPE_LOOKUP_REQUEST_CHANNEL,
                                                                    &w.request, bytes, worker),
                      1);
        }
    }
    int32_t isResolved(Peer &p, const VRAKWeakReference &wr)
    {
        // Starts at -1 so that a call which leaves the value unset cannot be mistaken for an
        // answer of 0 or 1.
        int32_t resolved = -1;
        EXPECT_EQ(PRESTypeObjectV2Table_isTypeResolved(&p.table, &resolved, nullptr, &wr, worker_), 1);
        return resolved;
    }

    // Held by pointer so that references handed out by peer() survive growth of the vector.
    std::vector<std::unique_ptr<Peer>> peers_;
    // Owned by the fixture: registering a holder with a table does not pass on the duty to delete
    // it.
    std::vector<ORXXCdrTypeObjectV2 *> holders_;
    // Operation hashes of the requests that passed through deliver, repeats included.
    std::vector<int32_t> sentOperations_;
};

TEST_F(TypeLookupServiceTest, aTypeKnownOnlyByItsIdentifiersIsRequestedResolvedAndItsEndpointsHandedOn)
{
    Peer &owner = peer(2);
    Peer &asker = peer(1);
    VRAKWeakReference ownerComplete, ownerMinimal, complete, minimal;
    registerOuter(owner, &ownerComplete, &ownerMinimal);
    announce(asker, owner, ownerComplete, ownerMinimal, &complete, &minimal);
    PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *waiting = nullptr;
    // The manager pointer of this endpoint is merely the address of a static int. The reference
    // can be stored and handed on, but must not be followed.
    static int manager;
    const VRAKWeakReference endpoint = {reinterpret_cast<VRAKWeakReferenceManager *>(&manager), 7, 1};
    // The endpoint has to be waiting on the record before the replies arrive, because the
    // hand-over is checked as a consequence of the type becoming resolved.
    ASSERT_EQ(PRESParticipant_addRemoteEndpointPendingTypeResolutionToRecord(&asker.table, &waiting, &complete,
                                                                             &endpoint, 0, worker_),
              1);

    const MIGRtpsGuid remoteWriter = {owner.prefix.hostId, owner.prefix.appId, owner.prefix.instanceId, 0x102u};
    ASSERT_EQ(PRESPsTypeLookupService_requestRemoteTypeObjectV2(&asker.service, &complete, &remoteWriter, worker_), 1);
    EXPECT_EQ(asker.events.size(), 2u) << "getTypeDependencies and getTypes";
    exchange(asker, owner);

    EXPECT_EQ(isResolved(asker, complete), 1);
    ASSERT_FALSE(asker.resolved.empty());
    EXPECT_EQ(asker.resolved[0]._d, DDS_XTypes_EK_COMPLETE) << "the waiting endpoint was handed on";
    // The minimal identifier may stand anywhere in the list, so the whole list is searched.
    // Comparing the 14 hash bytes with the owner's own minimal identifier shows that both sides
    // derived the same minimal type.
    bool minimalResolved = false;
    for (const auto &id : asker.resolved) {
        minimalResolved = minimalResolved || (id._d == DDS_XTypes_EK_MINIMAL &&
                                              memcmp(id._u.equivalence_hash,
                                                     holders_[0]->minimal.typeIdentifier._u.equivalence_hash, 14) == 0);
    }
    EXPECT_TRUE(minimalResolved) << "the minimal representation made from the complete one is the owner's";
    bool askedDependencies = false, askedTypes = false;
    // The hashes are written as literals here rather than through the named constants, so a wrong
    // value in a constant would be noticed.
    for (int32_t op : sentOperations_) {
        askedDependencies = askedDependencies || op == 0x05aafb31;
        askedTypes = askedTypes || op == 0x018252d3;
    }
    EXPECT_TRUE(askedDependencies);
    EXPECT_TRUE(askedTypes);

    /* The container of the resolved type holds the owner's TypeObjects. */
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq pairs;
    ASSERT_TRUE(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_initialize(&pairs));
    ASSERT_EQ(PRESParticipant_getTypeObjectV2Container(&asker.table, &complete, &pairs, worker_), 1);
    // Three pairs: Outer, Inner and Leaf. The long members add none, since a primitive type is
    // fully described by its identifier.
    EXPECT_EQ(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&pairs), 3);
    EXPECT_EQ(PRESTypeObjectV2_verifyContainer(&pairs, nullptr), 1);
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq_finalize(&pairs);

    /* Later retries find nothing to ask and leave no entry behind. */
    asker.clock.sec += 2000;
    exchange(asker, owner);
    EXPECT_EQ(PRESTypeLookupRequestList_getCount(asker.service.requestList), 0);
}

/* The requests of a resolution, put on the wire as DATA of the request
 * writer, read back by tshark: both operations' hash ids lead the call. */
TEST_F(TypeLookupServiceTest, requestsOnTheWireCarryTheHashIdsOfTheirOperations)
{
    // Without tshark the test is reported as skipped, not as passed.
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    Asked asked = askOwner();
    // The names are bound to the members of asked itself, so nothing is copied and their addresses
    // can be passed on.
    auto &[owner, asker, ownerComplete, ownerMinimal, complete, minimal, remoteWriter] = asked;
    std::vector<std::string> messages;
    // The same loop as exchange, written out because each request has to be serialised before
    // deliver empties the written list.
    for (bool moved = true; moved;) {
        moved = asker.fireDueEvent() || owner.fireDueEvent();
        for (const auto &w : asker.written) {
            if (!w.isReply) messages.push_back(typelookupwire::requestMessage(w.request, w.secure != 0));
        }
        moved = deliver(asker, owner) || moved;
        moved = deliver(owner, asker) || moved;
    }
    // Two requests go out at the start, one per operation; the replies may lead to more.
    ASSERT_GE(messages.size(), 2u);

    const std::string path = pcaptest::writeUdpCapture(messages, 40000, 7410);
    // The heuristic options make tshark recognise RTPS by content instead of by port. The output
    // has one comma-separated line per packet, and error output is dropped here so that the line
    // count below is not disturbed.
    const std::string fields =
        pcaptest::run("tshark -r " + path +
                      " --enable-heuristic rtps_udp -o udp.try_heuristic_first:TRUE -T fields -E separator=, -e "
                      "rtps.sm.wrEntityId -e rtps.sm.rdEntityId"
                      " -e rtps.param.serialize.encap_kind -e rtps.data.serialize_data 2>/dev/null");
    const std::string verbose =
        pcaptest::run("tshark -r " + path + " --enable-heuristic rtps_udp -o udp.try_heuristic_first:TRUE -V 2>&1");
    // The capture may be removed only now, after both tshark runs have read it.
    unlink(path.c_str());
    EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
    /* The serialized data follows the 4-byte encapsulation header: the
     * writer GUID (16), the sequence number (8), the instance name (8),
     * then the discriminator, little-endian. */
    const std::string lead = "0x000300c3,0x000300c4,0x0007,";
    // The fields before the discriminator take 16 + 8 + 8 = 32 bytes, printed as two hex digits
    // each. With a lead of 29 characters the discriminator starts at 29 + 64 = 93 and its 4 bytes
    // fill 8 characters.
    const size_t discriminatorAt = lead.size() + 2 * 32;
    size_t getTypes = 0, getTypeDependencies = 0, lines = 0;
    for (size_t at = 0; at < fields.size();) {
        size_t end = fields.find('\n', at);
        // A last line without a newline runs to the end of the text; at then passes the size and
        // the loop stops.
        if (end == std::string::npos) end = fields.size();
        const std::string line = fields.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        ++lines;
        ASSERT_EQ(line.compare(0, lead.size(), lead), 0) << line;
        const std::string discriminator = line.substr(discriminatorAt, 8);
        // Bytes appear in wire order, lowest first: 0x018252d3 is printed as d3528201, and
        // 0x05aafb31 as 31fbaa05.
        getTypes += discriminator == "d3528201" ? 1 : 0;
        getTypeDependencies += discriminator == "31fbaa05" ? 1 : 0;
    }
    // One line per message shows that tshark decoded each packet as the expected submessage. The
    // sum checked last shows that no request carried a third operation.
    EXPECT_EQ(lines, messages.size()) << fields;
    EXPECT_GE(getTypes, 1u) << "0x018252d3: " << fields;
    EXPECT_GE(getTypeDependencies, 1u) << "0x05aafb31: " << fields;
    EXPECT_EQ(getTypes + getTypeDependencies, lines) << fields;
}

/* The receive thread and the event thread of each participant run at the
 * same time: the owner answers the same requests on two threads while the
 * asker takes the answers on two threads and asks again on a third. Every
 * answer is the one a lone thread gives, and the asker resolves the type. */
TEST_F(TypeLookupServiceTest, answersRepliesAndRequestsMayRunOnSeveralThreadsAtOnce)
{
    Asked asked = askOwner();
    auto &[owner, asker, ownerComplete, ownerMinimal, complete, minimal, remoteWriter] = asked;
    // Fires both scheduled requests, which then wait in the asker's written list without being
    // delivered.
    while (asker.fireDueEvent()) {}
    std::vector<Peer::Written> requests;
    requests.swap(asker.written);
    ASSERT_EQ(requests.size(), 2u);
    // A single-threaded pass gives the replies that the threaded ones are compared with. Swapping
    // them out leaves the owner's list empty, which the exact count after the threads depends on.
    for (auto &r : requests) dispatch(asker.prefix, owner, r, worker_);
    std::vector<Peer::Written> reference;
    reference.swap(owner.written);
    ASSERT_EQ(reference.size(), 2u);

    constexpr int ROUNDS = 40;
    std::vector<VRAKWorker *> workers;
    // Each thread gets a worker of its own, created here before the threads start. The order of
    // the names matches the indices used below.
    for (const char *name : {"answer1", "answer2", "reply1", "reply2", "event"}) {
        workers.push_back(VRAKWorkerFactory_createWorker(factory_, name));
        ASSERT_NE(workers.back(), nullptr);
    }
    auto answer = [&](VRAKWorker *w) {
        // Dispatching takes a sample that is not const, so each thread works on private copies and
        // the threads meet only in the services and tables under test. The reply threads do the
        // same.
        std::vector<Peer::Written> mine = requests;
        for (int i = 0; i < ROUNDS; ++i)
            for (auto &r : mine) dispatch(asker.prefix, owner, r, w);
    };
    auto takeReplies = [&](VRAKWorker *w) {
        std::vector<Peer::Written> mine = reference;
        for (int i = 0; i < ROUNDS; ++i)
            for (auto &r : mine) dispatch(owner.prefix, asker, r, w);
    };
    auto askAgain = [&](VRAKWorker *w) {
        for (int i = 0; i < ROUNDS; ++i) {
            // Must succeed whether the type is still unresolved, already requested or resolved
            // meanwhile, since the reply threads run alongside.
            EXPECT_EQ(PRESPsTypeLookupService_requestRemoteTypeObjectV2(&asker.service, &complete, &remoteWriter, w),
                      1);
            (void)PRESTypeLookupRequestList_getCount(asker.service.requestList);
        }
    };
    {
        // The threads are joined inside this block, before their workers are destroyed and before
        // the written lists are read again.
        std::vector<std::thread> threads;
        threads.emplace_back(answer, workers[0]);
        threads.emplace_back(answer, workers[1]);
        threads.emplace_back(takeReplies, workers[2]);
        threads.emplace_back(takeReplies, workers[3]);
        threads.emplace_back(askAgain, workers[4]);
        for (auto &t : threads) t.join();
    }
    for (VRAKWorker *w : workers) VRAKWorkerFactory_destroyWorkerEx(factory_, w, worker_);

    // Two threads, two requests each per round and 40 rounds make 160 replies: none may be lost or
    // written twice.
    ASSERT_EQ(owner.written.size(), 2u * 2u * ROUNDS);
    for (auto &w : owner.written) {
        // The order of replies from two threads is arbitrary, so each is matched to its reference
        // by operation.
        ReplySample &expected =
            reference[0].reply.operationHash == w.reply.operationHash ? reference[0].reply : reference[1].reply;
        EXPECT_EQ(w.reply.remoteExceptionCode, PRES_TYPE_LOOKUP_REMOTE_EX_OK);
        // Both sequences are compared whatever the operation, so a reply that also carried the
        // other operation's data would be noticed.
        EXPECT_EQ(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&w.reply.types.types),
                  DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&expected.types.types));
        EXPECT_EQ(DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(&w.reply.dependencies.dependent_typeids),
                  DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(&expected.dependencies.dependent_typeids));
    }
    // The 160 replies still in the owner's list are delivered here too, together with requests the
    // asker thread left behind. The repeated answers must not upset the resolution.
    exchange(asker, owner);
    EXPECT_EQ(isResolved(asker, complete), 1);
}

TEST_F(TypeLookupServiceTest, unansweredRequestsAreRetriedTenTimesWithDoublingDelaysThenTheChainEnds)
{
    Asked asked = askOwner();
    auto &[owner, asker, ownerComplete, ownerMinimal, complete, minimal, remoteWriter] = asked;
    const int64_t start = asker.clock.sec;
    std::vector<int64_t> sendTimes;
    logtest::ScopedCapture log;
    // Adds warnings to the usual mask so that the count of log messages below can see them.
    PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
    // Time jumps straight to the earliest scheduled event. As nothing is delivered, no reply ever
    // ends a request, and the loop finishes once no further retry is scheduled.
    while (!asker.events.empty()) {
        int64_t next = asker.events[0].time.sec;
        for (const auto &e : asker.events) {
            next = e.time.sec < next ? e.time.sec : next;
        }
        asker.clock.sec = next;
        // The written list keeps growing, so only samples from this index on were sent at the
        // current time.
        const size_t before = asker.written.size();
        while (asker.fireDueEvent()) {}
        for (size_t i = before; i < asker.written.size(); ++i) {
            // The times of one operation are enough, as the other would add a second entry at each
            // step. That both chains end is checked through the log count.
            if (asker.written[i].request.operationHash == PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH) {
                sendTimes.push_back(asker.clock.sec - start);
            }
        }
    }
    // The gaps are 4, 8, 16 and so on up to 1024 seconds, so attempt n, counted from 0, goes out
    // at 4 * (2^n - 1): the tenth at 4 * 511 = 2044.
    const std::vector<int64_t> expected = {0, 4, 12, 28, 60, 124, 252, 508, 1020, 2044};
    EXPECT_EQ(sendTimes, expected);
    EXPECT_EQ(logtest::countLogged("has reached max number of request attempts (10)"), 2) << "both operations";
    EXPECT_EQ(PRESTypeLookupRequestList_getCount(asker.service.requestList), 0)
        << "the ended chains leave the list, so that a later match asks again";
    // A fresh request must schedule both operations again, which it could not do if entries of the
    // ended chains were still in the list.
    ASSERT_EQ(PRESPsTypeLookupService_requestRemoteTypeObjectV2(&asker.service, &complete, &remoteWriter, worker_), 1);
    EXPECT_EQ(asker.events.size(), 2u);
}

/* The 14 hash bytes of a record's identifier as the log lines print them. */
std::string hashText(Peer &p, const VRAKWeakReference &wr, VRAKWorker *worker)
{
    DDS_XTypes_TypeIdentifier id;
    memset(&id, 0, sizeof(id));
    EXPECT_EQ(PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(&p.table, &id, &wr, nullptr, worker), 1);
    std::string text;
    for (int i = 0; i < 14; ++i) {
        char byte[8];
        // Gives text such as 0x31,0x00 in lower case with no spaces. It must match the log
        // character for character, and the longest piece, comma included, needs 6 of the 8 bytes.
        snprintf(byte, sizeof(byte), "%s0x%.2x", i == 0 ? "" : ",", id._u.equivalence_hash[i]);
        text += byte;
    }
    return text;
}

// Upper-case digits here, unlike in hashText, because the log prints prefixes that way. Three
// numbers of 10 characters and two commas take 33 bytes with the terminator.
std::string prefixText(const MIGRtpsGuidPrefix &prefix)
{
    char text[40];
    snprintf(text, sizeof(text), "0x%08X,0x%08X,0x%08X", prefix.hostId, prefix.appId, prefix.instanceId);
    return text;
}

/* A second remote participant asking for a type already requested waits
 * one request delay (2 s); each sent request's retry goes out 4 s after the
 * later of its send and the type's request time, so the first participant's
 * retry also waits for the second one's turn. */
TEST_F(TypeLookupServiceTest, aSecondAskerWaitsARequestDelayAndRetriesStartFromTheTypesRequestTime)
{
    Asked asked = askOwner(); /* at 100 */
    auto &[owner, asker, ownerComplete, ownerMinimal, complete, minimal, remoteWriter] = asked;
    // Only the prefix of the third participant is used; nothing is delivered to it, so neither
    // remote answers and each sent request goes on to schedule its retry.
    Peer &other = peer(3);
    asker.knownPeers.push_back(other.prefix);
    const std::string hash = hashText(asker, complete, worker_);
    logtest::ScopedCapture log;
    // Widened beyond the usual errors because the messages matched below tell of normal
    // scheduling, not of failures.
    PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_REMOTE | ORX_LOG_BIT_DEBUG;
    const MIGRtpsGuid otherWriter = {other.prefix.hostId, other.prefix.appId, other.prefix.instanceId, 0x102u};
    ASSERT_EQ(PRESPsTypeLookupService_requestRemoteTypeObjectV2(&asker.service, &complete, &otherWriter, worker_), 1);
    // The first request was made at 100, so with a delay of 2 seconds the second participant's
    // turn comes at 102.
    EXPECT_TRUE(logtest::logged("Type Identifier (equivalenceHash: " + hash +
                                ") has already been requested, next GetTypeDependencies and GetTypes request(s) "
                                "will be sent at (102, 0), "
                                "(dds.participant.discovery_config.type_lookup_service.request_delay: (2, 0))"))
        << logtest::allLogged();

    // The second asker moved the type's request time to 102. The owner's requests, sent at 100,
    // therefore retry at 102 + 4 = 106, which is 6 seconds away; those sent to the other peer at
    // 102 retry at 106 as well, 4 seconds away.
    const struct {
        int64_t clock;
        const MIGRtpsGuidPrefix &remote;
        int64_t fromNow;
    } turns[] = {{100, owner.prefix, 6}, {102, other.prefix, 4}};
    for (const auto &t : turns) {
        SCOPED_TRACE(t.clock);
        asker.clock.sec = t.clock;
        // Emptied for each turn, so that a message from the first turn cannot satisfy the second.
        logtest::clearCaptured();
        while (asker.fireDueEvent()) {}
        for (const char *operation : {"GET_TYPES", "GET_TYPE_DEPENDENCIES"}) {
            EXPECT_TRUE(logtest::logged(std::string("Rescheduling ") + operation +
                                        " request (attempt: 1) for TypeIdentifier (equivalenceHash: " + hash +
                                        ") to remote participant (GUID prefix: " + prefixText(t.remote) + ") for (" +
                                        std::to_string(t.fromNow) + ", 0) seconds from now"))
                << operation << logtest::allLogged();
        }
    }
    // Two remotes times two operations, each with one retry pending and none merged or dropped.
    ASSERT_EQ(asker.events.size(), 4u);
    for (const auto &e : asker.events) {
        EXPECT_EQ(e.time.sec, 106) << "both chains retry at 106";
        EXPECT_EQ(e.cookie.attempt, 1);
    }
}

TEST_F(TypeLookupServiceTest, secureRequestsGoOnTheSecureChannelAndOnlySecureRepliesEndThem)
{
    // Both peers get the same property, so that requests and replies alike use the secure channel.
    PRESPsTypeLookupServiceProperty secure = {{0, 0, 0}, {0x01, 0x42}, 0xF000u, 1, 1, nullptr};
    Peer &owner = peer(2, &secure);
    Peer &asker = peer(1, &secure);
    VRAKWeakReference ownerComplete, ownerMinimal, complete, minimal;
    registerOuter(owner, &ownerComplete, &ownerMinimal);
    announce(asker, owner, ownerComplete, ownerMinimal, &complete, &minimal);
    // Set on both sides, because each has to accept samples from the other: the owner the request,
    // the asker the reply.
    asker.peersAuthenticated = true;
    owner.peersAuthenticated = true;
    const MIGRtpsGuid remoteWriter = {owner.prefix.hostId, owner.prefix.appId, owner.prefix.instanceId, 0x102u};
    ASSERT_EQ(PRESPsTypeLookupService_requestRemoteTypeObjectV2(&asker.service, &complete, &remoteWriter, worker_), 1);
    // Fires just one of the two scheduled requests, which leaves a single request and a single
    // reply to follow.
    ASSERT_TRUE(asker.fireDueEvent());
    ASSERT_EQ(asker.written.size(), 1u);
    EXPECT_EQ(asker.written[0].secure, 1);
    // The secure request reader; its plain counterpart is 0x000300c4.
    EXPECT_EQ(asker.written[0].destination.objectId, 0xff0300c4u);

    /* The owner answers on the secure channel; the same reply on the plain
     * channel ends nothing. */
    ASSERT_TRUE(deliver(asker, owner));
    ASSERT_EQ(owner.written.size(), 1u);
    EXPECT_EQ(owner.written[0].secure, 1);
    EXPECT_EQ(owner.written[0].destination.objectId, 0xff0301c4u);
    // The sample info is built by hand so that one and the same reply can be dispatched three
    // times, with only the channel or the authentication changing between attempts.
    const MIGRtpsGuid ownerReplyWriter = {owner.prefix.hostId, owner.prefix.appId, owner.prefix.instanceId,
                                          0xff0301c3u};
    const auto info = typelookupstandin::sampleInfo(ownerReplyWriter, owner.prefix);
    const int32_t op = owner.written[0].reply.operationHash;
    const VRAKSequenceNumber sent = owner.written[0].reply.relatedSequenceNumber;
    // Looks the request up by operation, remote prefix, the identifier of Outer and the sequence
    // number the reply refers to. It gives 1 while the asker still waits for an answer.
    auto outstanding = [&] {
        return PRESTypeLookupRequestList_findRequest(asker.service.requestList, op, &owner.prefix,
                                                     &holders_[0]->complete.typeIdentifier, &sent);
    };
    // The starting point: without it, the checks that the request stays outstanding would prove
    // little.
    ASSERT_EQ(outstanding(), 1);
    // An ignored reply is no error, so the call returns 1 here as well and only the request list
    // shows the difference.
    EXPECT_EQ(PRESPsService_dispatchTypeLookupReplySample(&asker.service, PRES_TYPE_LOOKUP_REPLY_CHANNEL,
                                                          &owner.written[0].reply,
                                                          reinterpret_cast<const uint8_t *>(&info), worker_),
              1);
    EXPECT_EQ(outstanding(), 1);
    /* Nor does it on the secure channel from a sender not authenticated. */
    asker.peersAuthenticated = false;
    EXPECT_EQ(PRESPsService_dispatchTypeLookupReplySample(&asker.service, PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL,
                                                          &owner.written[0].reply,
                                                          reinterpret_cast<const uint8_t *>(&info), worker_),
              1);
    EXPECT_EQ(outstanding(), 1);
    asker.peersAuthenticated = true;
    // The same reply, now on the secure channel and from an authenticated sender, ends the
    // request. So it was the conditions and not its content that held it back before.
    EXPECT_EQ(PRESPsService_dispatchTypeLookupReplySample(&asker.service, PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL,
                                                          &owner.written[0].reply,
                                                          reinterpret_cast<const uint8_t *>(&info), worker_),
              1);
    EXPECT_EQ(outstanding(), 0);
}

TEST_F(TypeLookupServiceTest, requestsAreAnsweredOnlyWhenWellFormedAndFromTheirSender)
{
    Peer &owner = peer(2);
    VRAKWeakReference ownerComplete, ownerMinimal;
    registerOuter(owner, &ownerComplete, &ownerMinimal);
    // The requester has no Peer of its own. It exists as a prefix, and its replies are read from
    // the owner's written list.
    const MIGRtpsGuidPrefix requester = {0xC0A80001u, 0x00001234u, 9u};
    const MIGRtpsGuid requestWriter = {requester.hostId, requester.appId, requester.instanceId, 0x000300c3u};
    RequestSample good;
    good.operationHash = PRES_TYPE_LOOKUP_GET_TYPES_HASH;
    good.sequenceNumber = {0, 5};
    good.writerGuid = requestWriter;
    // Asks for exactly one type, the complete Outer, so a successful answer holds exactly one
    // pair.
    DDS_XTypes_TypeIdentifierSeq_ensure_length(&good.typeIds, 1, 1);
    DDS_XTypes_TypeIdentifier_copy(DDS_XTypes_TypeIdentifierSeq_get_reference(&good.typeIds, 0),
                                   &holders_[0]->complete.typeIdentifier);

    // One variation of the good request with its expected outcome. The last two numbers count only
    // when an answer is expected.
    struct Case {
        const char *what;
        // A plain function pointer, which works because the lambdas in the table capture nothing.
        void (*change)(RequestSample *, MIGRtpsGuidPrefix *replyTo);
        bool answered;
        int32_t exception;
        uint32_t relatedWriterHost;
    };
    // An unknown operation is still answered, with exception 4, whereas malformed or misaddressed
    // requests get no answer at all. For the byte-swapped GUID the expected host is the unswapped
    // 0xC0A80001, so the reply must carry the GUID in its normal order.
    const Case cases[] = {
        {"well formed", [](RequestSample *, MIGRtpsGuidPrefix *) {}, true, 0, 0xC0A80001u},
        {"writer GUID byte-swapped",
         [](RequestSample *s, MIGRtpsGuidPrefix *) { MIGRtpsGuid_swapEndianness(&s->writerGuid); }, true, 0,
         0xC0A80001u},
        {"unknown operation", [](RequestSample *s, MIGRtpsGuidPrefix *) { s->operationHash = 0x1234; }, true, 4,
         0xC0A80001u},
        {"malformed", [](RequestSample *s, MIGRtpsGuidPrefix *) { s->malformed = true; }, false, 0, 0},
        {"writer of another participant", [](RequestSample *s, MIGRtpsGuidPrefix *) { s->writerGuid.instanceId = 77; },
         false, 0, 0},
        {"reply to another participant", [](RequestSample *, MIGRtpsGuidPrefix *r) { r->instanceId = 78; }, false, 0,
         0},
    };
    for (const Case &c : cases) {
        // Each case changes its own copy, which keeps the good sample as it was for the next case
        // and for the last check of the test.
        RequestSample sample = good;
        MIGRtpsGuidPrefix replyTo = requester;
        c.change(&sample, &replyTo);
        owner.written.clear();
        // The info names the true writer in each case, so a changed GUID inside the sample
        // disagrees with it. The reply prefix is taken after the change, which is how the
        // misdirected reply comes about.
        const auto info = typelookupstandin::sampleInfo(requestWriter, replyTo);
        int32_t code = 0;
        // Silences the log for the cases that are meant to fail. The return value is left out of
        // account, since the outcome is judged by what the owner writes.
        PRESLog_g_instrumentationMask = 0;
        PRESPsService_dispatchTypeLookupRequestSample(&owner.service, &code, PRES_TYPE_LOOKUP_REQUEST_CHANNEL, &sample,
                                                      reinterpret_cast<const uint8_t *>(&info), worker_);
        ASSERT_EQ(owner.written.size(), c.answered ? 1u : 0u) << c.what;
        if (!c.answered) {
            continue;
        }
        Peer::Written &w = owner.written[0];
        // The requester's plain reply reader, with the prefix checked separately below.
        EXPECT_EQ(w.destination.objectId, 0x000301c4u) << c.what;
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // separators between arguments.
        EXPECT_TRUE(
            (MIGRtpsGuidPrefix{w.destination.hostId, w.destination.appId, w.destination.instanceId} == requester))
            << c.what;
        EXPECT_EQ(w.reply.remoteExceptionCode, c.exception) << c.what;
        EXPECT_EQ(w.reply.relatedWriterGuid.hostId, c.relatedWriterHost) << c.what;
        // The low part of the sequence number {0, 5} set above, which lets the requester match the
        // answer to its request.
        EXPECT_EQ(w.reply.relatedSequenceNumber.low, 5u) << c.what;
        if (c.exception == 0) {
            EXPECT_EQ(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&w.reply.types.types), 1) << c.what;
        }
    }
    /* Not to be processed: nothing at all. */
    owner.written.clear();
    // The sample is the one answered in the first case, so only the flag in its info can make the
    // difference. Skipping it counts as success, not as an error.
    const auto skipped = typelookupstandin::sampleInfo(requestWriter, requester, false, true);
    int32_t code = 0;
    EXPECT_EQ(PRESPsService_dispatchTypeLookupRequestSample(&owner.service, &code, PRES_TYPE_LOOKUP_REQUEST_CHANNEL,
                                                            &good, reinterpret_cast<const uint8_t *>(&skipped),
                                                            worker_),
              1);
    EXPECT_TRUE(owner.written.empty());
}

TEST_F(TypeLookupServiceTest, aTypeObjectWhoseHashIsNotItsIdentifiersIsNotStored)
{
    Asked asked = askOwner();
    auto &[owner, asker, ownerComplete, ownerMinimal, complete, minimal, remoteWriter] = asked;
    // Sends both requests, so that the owner's genuine replies can be altered before the asker
    // sees them.
    while (asker.fireDueEvent()) {}
    ASSERT_TRUE(deliver(asker, owner));
    TypeCodeOwner other(structOf("Fake", {{"f", longType()}}));
    ORXXCdrTypeObjectV2 *fake = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(other.tc, nullptr);
    ASSERT_NE(fake, nullptr);
    holders_.push_back(fake);
    // Only the getTypes reply is changed. The identifier in the pair stays that of Outer while the
    // object becomes that of Fake, so the hash of the content no longer fits; the dependencies
    // reply goes through unaltered.
    for (auto &w : owner.written) {
        if (w.reply.operationHash == PRES_TYPE_LOOKUP_GET_TYPES_HASH) {
            ASSERT_EQ(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&w.reply.types.types), 1);
            DDS_XTypes_TypeIdentifierTypeObjectPair *p =
                DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(&w.reply.types.types, 0);
            /* The identifier the asker waits for, with another type's TypeObject. */
            ASSERT_TRUE(DDS_XTypes_TypeObject_copy(&p->type_object, fake->complete.typeObject));
        }
    }
    // The rejection is expected, so its log output is turned off.
    PRESLog_g_instrumentationMask = 0;
    ASSERT_TRUE(deliver(owner, asker));
    PRESTypeObjectV2RW rw;
    VRAKCursor *cursor = nullptr;
    // Reads the record directly: the cursor goes to it by its weak reference and copies out the
    // read-write area.
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(asker.table.cursor, &cursor, nullptr, worker_));
    ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &complete));
    ASSERT_TRUE(VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0));
    // The cursor is finished before isResolved turns to the same table with the same worker.
    VRAKCursor_finish(cursor);
    // The record itself survives the rejected reply; it merely has no TypeObject yet.
    EXPECT_EQ(rw.typeObject, nullptr);
    EXPECT_EQ(isResolved(asker, complete), 0);
}

TEST_F(TypeLookupServiceTest, aContinuationPointLeavesTheTypeUnresolvedWithTheIdentifiersAdded)
{
    Asked asked = askOwner();
    auto &[owner, asker, ownerComplete, ownerMinimal, complete, minimal, remoteWriter] = asked;
    while (asker.fireDueEvent()) {}
    ASSERT_TRUE(deliver(asker, owner));
    std::vector<Peer::Written> answers;
    answers.swap(owner.written);
    for (auto &w : answers) {
        // The getTypes reply is dropped, so the state checked below comes from the dependencies
        // reply alone.
        if (w.reply.operationHash == PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH) {
            ASSERT_EQ(DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(&w.reply.dependencies.dependent_typeids), 2);
            // A continuation point that is not empty says that more dependencies are to follow.
            // Only its length of 4 is set, within a maximum of 32.
            ASSERT_TRUE(ORXXCdrOctetSeq_ensure_length(&w.reply.dependencies.continuation_point, 4, 32));
            owner.written.push_back(w);
        }
    }
    ASSERT_EQ(owner.written.size(), 1u);
    ASSERT_TRUE(deliver(owner, asker));
    PRESTypeObjectV2RW rw;
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(asker.table.cursor, &cursor, nullptr, worker_));
    ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &complete));
    ASSERT_TRUE(VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0));
    VRAKCursor_finish(cursor);
    // Both identifiers from this first part, Inner and Leaf, are kept as unresolved, yet the list
    // is not taken as complete. The type must therefore stay unresolved.
    EXPECT_EQ(rw.haveAllDependentTypeIds, 0);
    EXPECT_EQ(rw.unresolvedDependentTypes.size, 2);
    EXPECT_EQ(isResolved(asker, complete), 0);
}

/* Whether a reply is for this participant: its related writer's prefix is
 * ours (also byte-swapped), or, from a peer of another vendor, the
 * sender's own. */
TEST_F(TypeLookupServiceTest, repliesAreTakenOnlyWhenAddressedToThisParticipant)
{
    Peer &asker = peer(1);
    // The sender is just a prefix listed as known, and each reply is passed to the service by
    // hand.
    const MIGRtpsGuidPrefix sender = {0xC0A80001u, 0x00001234u, 2u};
    asker.knownPeers.push_back(sender);
    // An arbitrary minimal identifier that serves as the key in the request list; no type is
    // registered for it.
    DDS_XTypes_TypeIdentifier id;
    memset(&id, 0, sizeof(id));
    id._d = DDS_XTypes_EK_MINIMAL;
    id._u.equivalence_hash[0] = 0x31;
    const MIGRtpsGuidPrefix &own = asker.prefix;
    // Reverses the four bytes: 0xC0A80001 becomes 0x0100A8C0.
    auto swapped = [](uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); };
    struct Case {
        const char *what;
        MIGRtpsGuid related;
        uint8_t vendor1;
        bool taken;
    };
    // Two cases have the same related writer, the sender's own, and differ only in the vendor
    // byte. They show that this form of address is accepted from another vendor but not from this
    // one.
    const Case cases[] = {
        {"own prefix", {own.hostId, own.appId, own.instanceId, 0x000300c3u}, 0x99, true},
        {"own prefix byte-swapped",
         {swapped(own.hostId), swapped(own.appId), swapped(own.instanceId), 0x000300c3u},
         0x99,
         true},
        {"sender's prefix from another vendor",
         {sender.hostId, sender.appId, sender.instanceId, 0x000300c3u},
         0x99,
         true},
        {"sender's prefix from this vendor",
         {sender.hostId, sender.appId, sender.instanceId, 0x000300c3u},
         0x42,
         false},
        {"a third participant", {7u, 7u, 7u, 0x000300c3u}, 0x99, false},
    };
    PRESLog_g_instrumentationMask = 0;
    for (const Case &c : cases) {
        int32_t added = 0;
        const VRAKSequenceNumber sn = {0, 3};
        // Puts one outstanding request into the empty list for the reply to end or to leave alone.
        ASSERT_EQ(PRESTypeLookupRequestList_addRequest(asker.service.requestList, &added, 1,
                                                       PRES_TYPE_LOOKUP_GET_TYPES_HASH, &sender, &id, worker_),
                  1);
        // Gives the request the sequence number that the reply will refer to, as though it had
        // just been sent.
        ASSERT_EQ(PRESTypeLookupRequestList_markSent(asker.service.requestList, PRES_TYPE_LOOKUP_GET_TYPES_HASH,
                                                     &sender, &id, &sn, 0),
                  1);
        asker.peerVendor[1] = c.vendor1;
        // Apart from operation, related writer and sequence number the reply is empty: whether it
        // is taken depends on the address, not on its content.
        PRES_XTypes_TypeLookup_Reply reply = {};
        reply.operationHash = PRES_TYPE_LOOKUP_GET_TYPES_HASH;
        reply.relatedWriterGuid = c.related;
        reply.relatedSequenceNumber = sn;
        EXPECT_EQ(PRESPsTypeLookupService_processReply(&asker.service, &reply, &sender, 0, worker_), 1) << c.what;
        // Processing returns 1 either way, so the list tells the outcome: a taken reply removes
        // the request, an ignored one leaves it. The removal below clears such a leftover, so that
        // the next case again starts from an empty list.
        EXPECT_EQ(PRESTypeLookupRequestList_getCount(asker.service.requestList), c.taken ? 0 : 1) << c.what;
        (void)PRESTypeLookupRequestList_removeAllForRemoteParticipant(asker.service.requestList, &sender, worker_);
    }
}

TEST_F(TypeLookupServiceTest, returnCodesMapToRemoteExceptions)
{
    // The mapping is not one to one. A refusal by security looks the same to the requester as a
    // bad parameter, and a failed precondition the same as a general error.
    const struct {
        PRESReturnCode_t code;
        int32_t exception;
    } table[] = {{PRES_RETURN_OK, 0},
                 {PRES_RETURN_OUT_OF_RESOURCES, 3},
                 {PRES_RETURN_BAD_PARAMETER, 2},
                 {PRES_RETURN_NOT_ALLOWED_BY_SECURITY, 2},
                 {PRES_RETURN_UNKNOWN_OPERATION, 4},
                 {PRES_RETURN_ERROR, 5},
                 {PRES_RETURN_PRECONDITION_NOT_MET, 5}};
    for (const auto &row : table) {
        EXPECT_EQ(PRESPsTypeLookupService_remoteExceptionFromReturnCode((int32_t)row.code), row.exception);
    }
    EXPECT_STREQ(PRESPsTypeLookupService_remoteExceptionName(4), "REMOTE_EX_UNKNOWN_OPERATION");
}

/* The worker's activity context for one test, disabled again at its end. */
class ActivityContextScope {
public:
    // Uses EXPECT throughout, since a constructor cannot return early through ASSERT. A context
    // that could not be obtained stays null, and the test has to check for that before reading it.
    explicit ActivityContextScope(VRAKWorker *worker) : worker_(worker)
    {
        // Support is enabled first, then the thread's storage is made, and only then can the
        // context be fetched from it. The destructor undoes these steps in reverse.
        EXPECT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
        ORXOsapiContextTss *tss = nullptr;
        EXPECT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                          ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
                  1);
        context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
        // Kept so that the destructor can give the worker back exactly what it had, which may be
        // null.
        saved_ = worker_->activityContext;
        worker_->activityContext = context;
        if (context != nullptr) context->categoryFlags = ORX_LOG_CATEGORY_USER;
    }
    ~ActivityContextScope()
    {
        // The flags are cleared and the worker gets its former context back before the thread's
        // storage is finalised, so the worker is not left pointing at a context that is gone.
        if (context != nullptr) context->categoryFlags = 0;
        worker_->activityContext = saved_;
        ORXOsapiContextSupport_finalizeContextTss();
        ORXOsapiContextSupport_disable();
    }
    // A copy would restore the worker and disable the support a second time.
    ActivityContextScope(const ActivityContextScope &) = delete;
    ActivityContextScope &operator=(const ActivityContextScope &) = delete;
    // Public so that the test can read the depth and the flags between its steps.
    ORXOsapiContext *context = nullptr;

private:
    VRAKWorker *worker_;
    ORXOsapiContext *saved_ = nullptr;
};

TEST_F(TypeLookupServiceTest, requestsAndRepliesAreWrittenInsideTheirActivityWhichIsUndoneAfterwards)
{
    // Declared first and destroyed at the end of the test body, before TearDown, so the worker has
    // its former context back by the time the peers are released.
    ActivityContextScope scope(worker_);
    ASSERT_NE(scope.context, nullptr);
    Asked asked = askOwner();
    auto &[owner, asker, ownerComplete, ownerMinimal, complete, minimal, remoteWriter] = asked;

    /* The asker's two requests. */
    ASSERT_TRUE(asker.fireDueEvent());
    ASSERT_TRUE(asker.fireDueEvent());
    ASSERT_EQ(asker.written.size(), 2u);
    std::vector<std::string> requests;
    for (const auto &w : asker.written) {
        // The text was taken when the sample was written, so it shows the activity in force at
        // that moment.
        requests.push_back(w.activity);
        EXPECT_NE(w.activity.find("0x000300C3"), std::string::npos) << "the request writer: " << w.activity;
    }
    // Joined so that each operation can be looked for without knowing which request carries it.
    const std::string both = requests[0] + "\n" + requests[1];
    EXPECT_NE(both.find("SEND GET TYPE DEPENDENCIES TYPE LOOKUP REQUEST"), std::string::npos) << both;
    EXPECT_NE(both.find("SEND GET TYPES TYPE LOOKUP REQUEST"), std::string::npos) << both;
    // Each activity entered for a write must have been left again: the context is back at depth 0
    // with the flags set by the scope.
    EXPECT_EQ(scope.context->depth, 0u);
    EXPECT_EQ(scope.context->categoryFlags, ORX_LOG_CATEGORY_USER);

    /* The owner's replies, written while it dispatches the requests. */
    ASSERT_TRUE(deliver(asker, owner));
    ASSERT_EQ(owner.written.size(), 2u);
    for (const auto &w : owner.written) {
        // The outer activity of a reply names the request reader, since the reply is written while
        // the request is being dispatched.
        EXPECT_NE(w.activity.find("0x000300C4"), std::string::npos) << "the request reader: " << w.activity;
        const bool types = w.reply.operationHash == 0x018252d3;
        // The bar separates nested activities: sending the reply stands inside dispatching the
        // request, and both must name the same operation.
        EXPECT_NE(w.activity.find(types ? "DISPATCH GET TYPES TYPE LOOKUP REQUEST|SEND GET TYPES TYPE LOOKUP REPLY"
                                        : "DISPATCH GET TYPE DEPENDENCIES TYPE LOOKUP REQUEST|SEND GET TYPE "
                                          "DEPENDENCIES TYPE LOOKUP REPLY"),
                  std::string::npos)
            << w.activity;
    }
    // Nesting two levels must unwind as fully as the single level of the requests did.
    EXPECT_EQ(scope.context->depth, 0u);
    EXPECT_EQ(scope.context->categoryFlags, ORX_LOG_CATEGORY_USER);
}

} // namespace
