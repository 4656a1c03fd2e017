/* Every allocation of a table's life failing in turn: the tables' own
 * failure paths (a TypeObject built or copied and then not stored, a record
 * half made) must leave nothing behind once the table is gone. */
#include <gtest/gtest.h>

#include "cdr/typeObject/TypeObjectFactory.h"
#include "pres/topicType/TopicTypeTestSupport.h"
#include "pres/topicType/TypeObjectTable.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "support/AllocFailureWalk.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;

// The V2 programs are created once before the first test and deleted after the last, so what they
// allocate lies outside the walked bodies.
class TopicTypeAllocFailureTest : public topictypetest::DatabaseFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()); }
    static void TearDownTestSuite() { ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(); }
};

TEST_F(TopicTypeAllocFailureTest, TypeObjectV1TableLifeLeavesNothingBehind)
{
    TypeCodeOwner tc(structOf("Point", {{"x", tcb::c(ORXCdr_g_tc_long)}}));
    // Factory and type code are made ahead of the walk and outlive it, so the body itself holds
    // just the table's life.
    ORXCdrTypeObjectFactory *factory = ORXCdrTypeObjectFactory_new(-1, -1, 4096, 4096, nullptr);
    ASSERT_NE(factory, nullptr);
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESTypeObjectTable table;
        if (!PRESTypeObjectTable_initialize(&table, database_, tableEa_, topicEa_, factory, -1, -1, worker_)) {
            cleanup(); /* a table removed on the way out is freed here */
            return false;
        }
        VRAKWeakReference local, remote;
        const bool localOk = PRESParticipant_assertTypeObjectV1FromTypeCode(&table, &local, tc.tc, worker_) != 0;
        uint8_t key[16], md5[16];
        // The same type code comes in by a second route, as a peer's TypeObject keyed by its MD5,
        // so the local and the remote path are both taken in one pass.
        ORXCdrTypeObject *fromPeer = ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(factory, key, tc.tc);
        bool remoteOk = false;
        // A failed build gives no TypeObject, and the digest is then not attempted; remoteOk stays
        // false.
        if (fromPeer != nullptr && PRESTypeObjectTable_computeMd5(md5, fromPeer)) {
            remoteOk = PRESParticipant_assertTypeObject(&table, &remote, md5, fromPeer, worker_) != 0;
        }
        ORXCdrTypeObjectFactory_deleteTypeObject(factory, fromPeer);
        // Success is not taken as proof of a reference: one without a manager names no record and
        // must not be handed to the removal.
        if (localOk && local.manager != nullptr) (void)PRESParticipant_removeTypeObjectV1I(&table, &local, 1, worker_);
        if (remoteOk && remote.manager != nullptr)
            (void)PRESParticipant_removeTypeObjectV1I(&table, &remote, 0, worker_);
        PRESTypeObjectTable_finalize(&table, worker_);
        cleanup();
        // One failed assertion is enough to report the pass as failed, even though the rest of the
        // life ran on to the cleanup.
        return localOk && remoteOk;
    });
    EXPECT_TRUE(r.completed);
    ORXCdrTypeObjectFactory_delete(factory);
}

TEST_F(TopicTypeAllocFailureTest, TypeObjectV2TableLifeLeavesNothingBehind)
{
    TypeCodeOwner tc(structOf("Outer", {{"inner", structOf("Inner", {{"v", tcb::c(ORXCdr_g_tc_long)}})}}));
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESTypeObjectV2Table table;
        if (!PRESTypeObjectV2Table_initialize(&table, database_, tableEa_, topicEa_, 1, 0, worker_)) {
            cleanup();
            return false;
        }
        // The test owns the holder and deletes it whether or not the assertion worked, before the
        // table is finalized.
        ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc.tc, nullptr);
        bool ok = false;
        if (holder != nullptr) {
            VRAKWeakReference complete, minimal;
            // Neither reference is removed afterwards, so finalizing the table has to deal with
            // records that are still asserted.
            ok = PRESParticipant_assertTypeObjectV2(&table, &complete, &minimal, holder, worker_) != 0;
            ORXXCdrTypeObjectV2_delete(holder);
        }
        PRESTypeObjectV2Table_finalize(&table, worker_);
        cleanup();
        return ok;
    });
    EXPECT_TRUE(r.completed);
}

} // namespace
