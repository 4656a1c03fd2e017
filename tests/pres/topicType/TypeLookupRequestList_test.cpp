/*
 * Drives the type lookup request list directly, with no service or table around it. The fixture
 * gives each test a fresh list, and its helpers add entries and read them back in list order. An
 * entry starts unsent, is marked sent with a sequence number and a channel, and leaves the list
 * through a matching response or one of the removal calls. The tests follow that life for single
 * entries, duplicates and retry chains; the last one runs it on several threads at once and then
 * compares the list with its own count.
 */
#include "pres/topicType/TypeLookupRequestList.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pres/PresLog.h"
#include "pres/common/ReturnCode.h"
#include "support/WorkerFixture.h"

namespace {

// Makes a hashed identifier whose bytes are zero except the first, which tests vary to steer
// sorting, and the last of the 14, which is fixed and non-zero so that a copy that stops short
// shows up in a comparison.
DDS_XTypes_TypeIdentifier typeId(uint8_t kind, uint8_t first)
{
    DDS_XTypes_TypeIdentifier id;
    memset(&id, 0, sizeof(id));
    id._d = kind;
    id._u.equivalence_hash[0] = first;
    id._u.equivalence_hash[13] = 0x5A;
    return id;
}

// The two peers differ only in the last word, so telling them apart takes a comparison of the
// whole prefix.
const MIGRtpsGuidPrefix kPeerA = {0x01020304u, 0x11111111u, 0x00000001u};
const MIGRtpsGuidPrefix kPeerB = {0x01020304u, 0x11111111u, 0x00000002u};
// The sorting test expects entries with this operation ahead of those with kGetDeps, so the
// numeric order of the two hashes matters there.
const int32_t kGetTypes = PRES_TYPE_LOOKUP_GET_TYPES_HASH;
const int32_t kGetDeps = PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH;

class TypeLookupRequestListTest : public workertest::WorkerFixture {
protected:
    // The base class runs first because it provides worker_, which the list is created with. The
    // log mask is global and some tests clear it; setting it here stops that from carrying over
    // into the next test.
    void SetUp() override
    {
        WorkerFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
        list_ = PRESTypeLookupRequestList_new(worker_);
        ASSERT_NE(list_, nullptr);
    }
    void TearDown() override
    {
        // The list goes before the base class takes down the worker it was created with.
        PRESTypeLookupRequestList_delete(list_);
        WorkerFixture::TearDown();
    }
    // Returns the added flag, not the call's result. A refused duplicate is still a successful
    // call: it returns 1 and reports 0 in added. The start value -1 would show a call that never
    // set the flag.
    int32_t add(int32_t op, const MIGRtpsGuidPrefix &peer, const DDS_XTypes_TypeIdentifier &id, int32_t dup = 0)
    {
        int32_t added = -1;
        EXPECT_EQ(PRESTypeLookupRequestList_addRequest(list_, &added, dup, op, &peer, &id, worker_), 1);
        return added;
    }
    /* The entries in list order, as (kind, first hash byte, op, instanceId). */
    std::vector<std::vector<uint32_t>> order()
    {
        std::vector<std::vector<uint32_t>> out;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list_->list); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            // The cast from node to request holds only while the list node is the first member of
            // PRESTypeLookupRequest.
            auto *r = reinterpret_cast<PRESTypeLookupRequest *>(n);
            out.push_back({r->typeIdentifierKind, r->equivalenceHash[0], (uint32_t)r->operationHash,
                           r->remoteGuidPrefix.instanceId});
        }
        return out;
    }
    PRESTypeLookupRequestList *list_ = nullptr;
};

TEST_F(TypeLookupRequestListTest, keepsEntriesSortedByKindHashOperationAndPrefix)
{
    // Added out of order so that each sort key has to decide once. Kind comes first: 0xF1 with
    // hash byte 9 precedes 0xF2 with hash byte 0. Operation outranks prefix: the getTypes entry
    // for instance 2 precedes the getTypeDependencies entry for instance 1.
    add(kGetTypes, kPeerB, typeId(DDS_XTypes_EK_COMPLETE, 1));
    add(kGetDeps, kPeerA, typeId(DDS_XTypes_EK_COMPLETE, 1));
    add(kGetTypes, kPeerA, typeId(DDS_XTypes_EK_COMPLETE, 1));
    add(kGetTypes, kPeerA, typeId(DDS_XTypes_EK_MINIMAL, 9));
    add(kGetTypes, kPeerA, typeId(DDS_XTypes_EK_COMPLETE, 0));
    const std::vector<std::vector<uint32_t>> expected = {{0xF1, 9, (uint32_t)kGetTypes, 1},
                                                         {0xF2, 0, (uint32_t)kGetTypes, 1},
                                                         {0xF2, 1, (uint32_t)kGetTypes, 1},
                                                         {0xF2, 1, (uint32_t)kGetTypes, 2},
                                                         {0xF2, 1, (uint32_t)kGetDeps, 1}};
    EXPECT_EQ(order(), expected);
    EXPECT_EQ(PRESTypeLookupRequestList_getCount(list_), 5);
}

TEST_F(TypeLookupRequestListTest, unsentDuplicateIsAddedOnlyWhenAllowed)
{
    const DDS_XTypes_TypeIdentifier id = typeId(DDS_XTypes_EK_COMPLETE, 3);
    EXPECT_EQ(add(kGetTypes, kPeerA, id), 1);
    // The unsent entry just added blocks a second one with the same key, and the count stays at 1.
    EXPECT_EQ(add(kGetTypes, kPeerA, id), 0);
    EXPECT_EQ(PRESTypeLookupRequestList_getCount(list_), 1);
    EXPECT_EQ(add(kGetTypes, kPeerA, id, 1), 1);
    EXPECT_EQ(PRESTypeLookupRequestList_getCount(list_), 2);
    /* Once the first is sent, a new unsent one is no duplicate. */
    const VRAKSequenceNumber sn = {0, 7};
    // Each call marks one unsent entry, so the two entries need two calls, and both may carry the
    // same number.
    EXPECT_EQ(PRESTypeLookupRequestList_markSent(list_, kGetTypes, &kPeerA, &id, &sn, 0), 1);
    EXPECT_EQ(PRESTypeLookupRequestList_markSent(list_, kGetTypes, &kPeerA, &id, &sn, 0), 1);
    // findRequest sees unsent entries only and finds none now, while hasRequest also counts sent
    // ones. That is why the next add succeeds without the duplicate flag and brings the count to
    // 3.
    EXPECT_EQ(PRESTypeLookupRequestList_findRequest(list_, kGetTypes, &kPeerA, &id, nullptr), 0);
    EXPECT_EQ(PRESTypeLookupRequestList_hasRequest(list_, kGetTypes, &kPeerA, &id), 1);
    EXPECT_EQ(add(kGetTypes, kPeerA, id), 1);
    EXPECT_EQ(PRESTypeLookupRequestList_getCount(list_), 3);
}

TEST_F(TypeLookupRequestListTest, refusesIdentifiersThatAreNotHashed)
{
    PRESLog_g_instrumentationMask = 0;
    DDS_XTypes_TypeIdentifier id = typeId(0x04 /* TK_INT32 */, 0);
    // Starts at -1, so the 0 expected below proves that the failing call writes the flag too.
    int32_t added = -1;
    EXPECT_EQ(PRESTypeLookupRequestList_addRequest(list_, &added, 0, kGetTypes, &kPeerA, &id, worker_), 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(PRESTypeLookupRequestList_getCount(list_), 0);
}

TEST_F(TypeLookupRequestListTest, responseEndsOnlyTheRequestWithItsSequenceNumberAndChannel)
{
    const DDS_XTypes_TypeIdentifier id = typeId(DDS_XTypes_EK_MINIMAL, 4);
    // The one outstanding request: getTypeDependencies to peer A, sent as number 12 on the secure
    // channel.
    add(kGetDeps, kPeerA, id);
    const VRAKSequenceNumber sent = {0, 12};
    ASSERT_EQ(PRESTypeLookupRequestList_markSent(list_, kGetDeps, &kPeerA, &id, &sent, 1), 1);

    struct Case {
        const char *what;
        int32_t op;
        MIGRtpsGuidPrefix peer;
        VRAKSequenceNumber sn;
        int32_t secure;
    };
    // Each case changes a single part of the key and keeps the other three, so a false match
    // points at the part that was ignored.
    const Case misses[] = {
        {"other sequence number", kGetDeps, kPeerA, {0, 13}, 1},
        {"plain channel for a secure request", kGetDeps, kPeerA, {0, 12}, 0},
        {"other operation", kGetTypes, kPeerA, {0, 12}, 1},
        {"other participant", kGetDeps, kPeerB, {0, 12}, 1},
    };
    for (const Case &c : misses) {
        DDS_XTypes_TypeIdentifier out;
        // The 0xCC fill makes any write to the output visible: a response that matches nothing
        // must leave the identifier as it was.
        memset(&out, 0xCC, sizeof(out));
        int32_t code = 0;
        EXPECT_EQ(
            PRESTypeLookupRequestList_processResponse(list_, c.op, &c.peer, &out, &c.sn, c.secure, &code, worker_), 0)
            << c.what;
        EXPECT_EQ(code, (int32_t)PRES_RETURN_NOT_FOUND) << c.what;
        EXPECT_EQ(out._d, 0xCC) << c.what;
        // A miss must not consume the entry, or the real reply at the end of the test would find
        // nothing.
        EXPECT_EQ(PRESTypeLookupRequestList_getCount(list_), 1) << c.what;
    }
    DDS_XTypes_TypeIdentifier out;
    memset(&out, 0, sizeof(out));
    int32_t code = 0;
    // The caller passes no type: a response is matched by operation, peer, number and channel, and
    // the identifier comes back from the entry that is removed.
    EXPECT_EQ(PRESTypeLookupRequestList_processResponse(list_, kGetDeps, &kPeerA, &out, &sent, 1, &code, worker_), 1);
    EXPECT_EQ(code, (int32_t)PRES_RETURN_OK);
    EXPECT_EQ(out._d, DDS_XTypes_EK_MINIMAL);
    EXPECT_EQ(memcmp(out._u.equivalence_hash, id._u.equivalence_hash, 14), 0);
    EXPECT_EQ(PRESTypeLookupRequestList_getCount(list_), 0);
}

TEST_F(TypeLookupRequestListTest, removalsByTypeParticipantAndChain)
{
    const DDS_XTypes_TypeIdentifier complete = typeId(DDS_XTypes_EK_COMPLETE, 5);
    const DDS_XTypes_TypeIdentifier minimal = typeId(DDS_XTypes_EK_MINIMAL, 5);
    // Four entries. Removing by the complete identifier takes the first two, across both
    // operations and both peers. That leaves the minimal one for peer A and hash 6 for peer B, and
    // removing peer B takes the latter.
    add(kGetTypes, kPeerA, complete);
    add(kGetDeps, kPeerB, complete);
    add(kGetTypes, kPeerA, minimal);
    add(kGetTypes, kPeerB, typeId(DDS_XTypes_EK_COMPLETE, 6));
    /* The other kind with the same hash stays. */
    EXPECT_EQ(PRESTypeLookupRequestList_removeAllForTypeIdentifier(list_, &complete, worker_), 2);
    EXPECT_EQ(PRESTypeLookupRequestList_findRequest(list_, kGetTypes, &kPeerA, &minimal, nullptr), 1);
    EXPECT_EQ(PRESTypeLookupRequestList_removeAllForRemoteParticipant(list_, &kPeerB, worker_), 1);
    EXPECT_EQ(PRESTypeLookupRequestList_getCount(list_), 1);

    /* A retry chain leaves sent entries; its end removes them all. */
    const VRAKSequenceNumber sn1 = {0, 1}, sn2 = {0, 2};
    // Builds a chain of three for one key: sent as 1, sent as 2, and one still unsent.
    add(kGetDeps, kPeerA, minimal);
    PRESTypeLookupRequestList_markSent(list_, kGetDeps, &kPeerA, &minimal, &sn1, 0);
    add(kGetDeps, kPeerA, minimal, 1);
    PRESTypeLookupRequestList_markSent(list_, kGetDeps, &kPeerA, &minimal, &sn2, 0);
    add(kGetDeps, kPeerA, minimal, 1);
    // Takes the unsent entry only, so a second call finds nothing. The remaining 3 are the two
    // sent ones and the earlier getTypes entry, which removeRequests then spares because its
    // operation differs.
    EXPECT_EQ(PRESTypeLookupRequestList_removeUnsentRequest(list_, kGetDeps, &kPeerA, &minimal), 1);
    EXPECT_EQ(PRESTypeLookupRequestList_removeUnsentRequest(list_, kGetDeps, &kPeerA, &minimal), 0);
    EXPECT_EQ(PRESTypeLookupRequestList_getCount(list_), 3);
    EXPECT_EQ(PRESTypeLookupRequestList_removeRequests(list_, kGetDeps, &kPeerA, &minimal), 2);
    EXPECT_EQ(PRESTypeLookupRequestList_findRequest(list_, kGetTypes, &kPeerA, &minimal, nullptr), 1);
}

/* Scheduling (service table area), the event thread and reply processing
 * (participant area) change the list at once: its own lock keeps it whole. */
TEST_F(TypeLookupRequestListTest, concurrentChangesKeepTheListConsistent)
{
    PRESLog_g_instrumentationMask = 0;
    // The threads spin on this flag, so that their loops start together and overlap instead of
    // running one after the other.
    std::atomic<bool> go{false};
    // Each scheduler has its own peer and cannot end the other's requests, but both use the same
    // seven identifiers, which the remover deletes for all peers.
    auto scheduler = [&](uint32_t instance) {
        while (!go.load()) {}
        const MIGRtpsGuidPrefix peer = {1u, 2u, instance};
        for (int i = 0; i < 500; ++i) {
            const DDS_XTypes_TypeIdentifier id = typeId(DDS_XTypes_EK_COMPLETE, (uint8_t)(i % 7));
            int32_t added = 0;
            // Only the add must succeed. The remover may take the entry at any moment after it, so
            // the results of marking and of the response are ignored.
            ASSERT_EQ(PRESTypeLookupRequestList_addRequest(list_, &added, 1, kGetTypes, &peer, &id, nullptr), 1);
            // The number is the round, unique within this scheduler, so a response cannot end an
            // entry from another round.
            const VRAKSequenceNumber sn = {0, (uint32_t)i};
            (void)PRESTypeLookupRequestList_markSent(list_, kGetTypes, &peer, &id, &sn, 0);
            DDS_XTypes_TypeIdentifier out;
            int32_t code = 0;
            (void)PRESTypeLookupRequestList_processResponse(list_, kGetTypes, &peer, &out, &sn, 0, &code, nullptr);
        }
    };
    std::thread a(scheduler, 1u), b(scheduler, 2u);
    std::thread remover([&] {
        while (!go.load()) {}
        for (int i = 0; i < 200; ++i) {
            const DDS_XTypes_TypeIdentifier id = typeId(DDS_XTypes_EK_COMPLETE, (uint8_t)(i % 7));
            (void)PRESTypeLookupRequestList_removeAllForTypeIdentifier(list_, &id, nullptr);
        }
    });
    go = true;
    a.join();
    b.join();
    remover.join();
    // Walked after the joins because the walk itself takes no lock. A node lost or linked twice by
    // a race would make the walk differ from the count the list keeps.
    int32_t walked = 0;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list_->list); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        ++walked;
    }
    EXPECT_EQ(walked, PRESTypeLookupRequestList_getCount(list_));
}

} // namespace
