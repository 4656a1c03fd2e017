/* The sender over fake transports: destinations and their send resources,
 * sharing, groups, the send walk, the capability query, slow-send logging
 * and the undo of a destination that cannot be completed. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "clock/Clock.h"
#include "support/AllocFailureWalk.h"
#include "osapi/memory/Heap_impl.h"
#include "netio/NetioTestSupport.h"
#include "netio/sender/Sender.h"
#include "netio_cap/CaptureTestSupport.h"
#include "netio_cap/manager/Manager.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/table/Cursor.h"

namespace {

using faketransport::FakeSlot;

using netiotest::fakeLocatorInfo;

// Exercises a sender over fake transports that record what they are given and count the calls on
// their slots. An add turns a locator into a destination with a send resource for each matching
// plug-in, and a remove drops a reference and releases the resources with the last one. Sends and
// capability queries walk a set of destinations, given as an array of weak references or as a
// group. The sender keeps the result of a walk for reuse, so several tests repeat a call, change
// the destinations and call again. Log messages are counted where a return code does not show what
// happened.
class SenderTest : public netiotest::NetioFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first, and the remote bit is then added to the mask in force, so
        // that the messages counted below are let through.
        netiotest::NetioFixture::SetUp();
        ORXNetioLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    }

    // With `addReference` 0 the destination is found or made without taking a reference. A given
    // group gets the destination as a member. The weak reference starts null, which lets callers
    // check that a failed add left it so.
    VRAKWeakReference add(const ORXNetioLocatorInfo &info, int32_t addReference = 1,
                          ORXNetioSenderDestinationGroup *group = nullptr, int32_t expected = 1)
    {
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        EXPECT_EQ(ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &wr, group, &info, addReference,
                                                worker_),
                  expected)
            << cfgtest::allLogged();
        return wr;
    }

    // Splits the bytes over two buffers so that each send also tests gathering: "hello" goes out
    // as 2 and 3 bytes. With `useArray` false a null array is passed, which makes the group the
    // set to send to.
    int32_t send(const std::vector<VRAKWeakReference> &to, const std::string &bytes,
                 ORXNetioSenderDestinationGroup *group = nullptr, bool useArray = true)
    {
        VRAKBuffer buffers[2] = {
            {(int32_t)(bytes.size() / 2), const_cast<char *>(bytes.data())},
            {(int32_t)(bytes.size() - bytes.size() / 2), const_cast<char *>(bytes.data() + bytes.size() / 2)}};
        return ORXNetioSender_send(sender_, group, useArray ? to.data() : nullptr, (int32_t)to.size(), buffers, 2, 0,
                                   nullptr, worker_);
    }

    /* The destination table as (resource reference null?, refCount) rows. */
    std::vector<std::pair<bool, int32_t>> destinationRows()
    {
        std::vector<std::pair<bool, int32_t>> rows;
        VRAKCursor *cursor = nullptr;
        EXPECT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(sender_->destinationCursors, &cursor, nullptr, worker_),
                  1);
        VRAKCursor_gotoTopFnc(cursor);
        while (VRAKCursor_gotoNextFnc(cursor)) {
            // A head row has a null resource reference and carries the destination's count; a send
            // row refers to the send resource of one plug-in.
            const auto *key = static_cast<const ORXNetioCommonTableRecordKey *>(VRAKCursor_getKeyFnc(cursor));
            int32_t count = 0;
            // Copies just the first int32_t of the read-write area, so the reference count has to
            // stay at its start.
            VRAKCursor_copyReadWriteArea(cursor, nullptr, &count, (int32_t)sizeof(count), 0, 0);
            rows.emplace_back(ORXNetioCommonTableRecordKey_isNullReference(&key->resourceWR) != 0, count);
        }
        VRAKCursor_finish(cursor);
        return rows;
    }
};

TEST_F(SenderTest, ReferencedDestinationLivesUntilItsLastRemove)
{
    faketransport::Fake *a = installFake("a");
    makeSender();
    const ORXNetioLocatorInfo info = fakeLocatorInfo("10.0.0.1", 7400);
    const VRAKWeakReference first = add(info);
    const VRAKWeakReference second = add(info);
    EXPECT_EQ(VRAKWeakReference_compare(&first, &second), 0);
    add(info, 0); /* no reference taken */
    // Three adds leave a count of 2, because the last took no reference. The first row is the
    // head, and the second is the send row of the single plug-in, whose count stays 0.
    EXPECT_EQ(destinationRows(), (std::vector<std::pair<bool, int32_t>>{{true, 2}, {false, 0}}));
    EXPECT_EQ(faketransport::openSendResources(a), 1u);

    ORXNetioSender_removeDestination(sender_, nullptr, &first, worker_);
    // One reference is left, so the destination still sends, and the two buffers arrive joined in
    // order.
    EXPECT_EQ(send({first}, "hello"), 1);
    ASSERT_EQ(faketransport::sent(a).size(), 1u);
    EXPECT_EQ(faketransport::sent(a)[0].bytes, "hello");
    EXPECT_EQ(faketransport::sent(a)[0].port, 7400u);

    ORXNetioSender_removeDestination(sender_, nullptr, &second, worker_);
    EXPECT_TRUE(destinationRows().empty());
    EXPECT_EQ(faketransport::openSendResources(a), 0u);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::DestroySendResource), 1u);

    // Clearing the log makes the count below belong to this one send.
    logtest::captured().clear();
    // A reference to a removed destination does not fail the send: it returns 1, hands nothing to
    // the plug-in and logs the miss.
    EXPECT_EQ(send({first}, "gone"), 1);
    EXPECT_EQ(faketransport::sent(a).size(), 1u);
    EXPECT_EQ(cfgtest::countLogged("Record may have been deleted"), 1) << cfgtest::allLogged();

    VRAKWeakReference lookedUp;
    EXPECT_EQ(ORXNetioSender_getWRFromLocatorInfo(sender_, &lookedUp, &info, worker_), 0);
}

TEST_F(SenderTest, EveryPluginOfTheRoutesGetsACopyAndIsReported)
{
    faketransport::Fake *a = installFake("a");
    faketransport::Fake *b = installFake("b");
    makeSender();
    const ORXNetioLocatorInfo info = fakeLocatorInfo("10.0.0.2", 7411);
    // Both fakes match the locator, so one destination gets two send resources. Room for two
    // plug-ins means that both are reported and the excess is 0.
    ZEPH_Transport_Plugin *plugins[2] = {nullptr, nullptr};
    int32_t count = 0;
    int32_t excess = 0;
    VRAKWeakReference wr;
    ASSERT_EQ(ORXNetioSender_addDestination(sender_, &excess, &count, plugins, 2, &wr, nullptr, &info, 1, worker_), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(excess, 0);

    /* The second add reports the plug-ins again, one too many for the array. */
    ZEPH_Transport_Plugin *one[1] = {nullptr};
    count = 0;
    // With room for one, the first plug-in is stored and the second only counted in `excess`; the
    // add itself still succeeds. It takes no new reference.
    ASSERT_EQ(ORXNetioSender_addDestination(sender_, &excess, &count, one, 1, &wr, nullptr, &info, 0, worker_), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(excess, 1);
    EXPECT_EQ(cfgtest::countLogged("ignoring excess plugins > capacity 1"), 1);

    // One weak reference yields two messages, one through each plug-in.
    EXPECT_EQ(send({wr}, "both"), 1);
    EXPECT_EQ(faketransport::sent(a).size(), 1u);
    EXPECT_EQ(faketransport::sent(b).size(), 1u);

    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    ASSERT_EQ(ORXNetioSender_getLocatorFromWR(sender_, &locator, &wr, worker_), 1);
    EXPECT_EQ(locator.port, 7411u);
    EXPECT_EQ(memcmp(locator.address, info.locator.address, 16), 0);

    int32_t sizeMax = 0;
    int32_t gatherMax = 0;
    // The result is the smallest limit over the send resources of the set. The two fakes have the
    // same limits, so these come back unchanged.
    EXPECT_EQ(ORXNetioSender_queryLeastCommonCapability(sender_, &sizeMax, &gatherMax, nullptr, &wr, 1, worker_), 1);
    EXPECT_EQ(sizeMax, 9216);
    EXPECT_EQ(gatherMax, 16);
    // An empty set limits nothing, so both values stay at the largest int32_t.
    EXPECT_EQ(ORXNetioSender_queryLeastCommonCapability(sender_, &sizeMax, &gatherMax, nullptr, nullptr, 0, worker_),
              1);
    EXPECT_EQ(sizeMax, 0x7FFFFFFF);
    EXPECT_EQ(gatherMax, 0x7FFFFFFF);
}

TEST_F(SenderTest, DestinationsShareASendResource)
{
    faketransport::Fake *a = installFake("a");
    makeSender();
    /* Same address and port, different priorities: two destinations, one
     * shareable send resource. */
    const VRAKWeakReference low = add(fakeLocatorInfo("10.0.0.3", 7400, 0));
    const VRAKWeakReference high = add(fakeLocatorInfo("10.0.0.3", 7400, 5));
    EXPECT_EQ(faketransport::openSendResources(a), 1u);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::CreateSendResource), 1u);

    // Sharing does not merge the traffic: each destination of the array gets its own copy,
    // although both use the same resource.
    EXPECT_EQ(send({low, high}, "x"), 1);
    EXPECT_EQ(faketransport::sent(a).size(), 2u);

    ORXNetioSender_removeDestination(sender_, nullptr, &low, worker_);
    // The first remove leaves another user of the resource, so it is unshared. Destroying it is
    // left to the remove that takes the last user away.
    EXPECT_EQ(faketransport::calls(a, FakeSlot::UnshareSendResource), 1u);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::DestroySendResource), 0u);
    ORXNetioSender_removeDestination(sender_, nullptr, &high, worker_);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::DestroySendResource), 1u);
    EXPECT_EQ(faketransport::openSendResources(a), 0u);
}

TEST_F(SenderTest, LocatorWithoutRouteFails)
{
    installFake("a");
    makeSender();
    ORXNetioLocatorInfo info = fakeLocatorInfo("10.0.0.4", 7400);
    info.locator.kind = 0x4444; /* no plug-in of that class */
    // The expected result is 0 here, and the reference and the table must look as if the add had
    // never been tried.
    const VRAKWeakReference wr = add(info, 1, nullptr, 0);
    EXPECT_TRUE(ORXNetioCommonTableRecordKey_isNullReference(&wr));
    EXPECT_EQ(cfgtest::countLogged("no transport for destination request"), 1) << cfgtest::allLogged();
    EXPECT_TRUE(destinationRows().empty());
}

/* A destination that cannot be completed leaves nothing behind: neither
 * its head row, nor its send rows, nor a reference on a send resource. The
 * tables grow one record at a time, so every row costs an allocation; the
 * walk fails each allocation of the add in turn. */
TEST_F(SenderTest, FailedAddUndoesRowsAndResourceReferences)
{
    faketransport::Fake *a = installFake("a");
    faketransport::Fake *b = installFake("b");
    ORXNetioSenderProperty property = ORX_NETIO_SENDER_PROPERTY_DEFAULT;
    // Starting with one record and growing by one makes the rows cost allocations of their own,
    // which gives the walk a failure point between any two steps of the add.
    property.destinationTableGrowth = {1, -1, 1};
    property.sendResourceTableGrowth = {1, -1, 1};
    makeSender(&property);
    ORXNetioLog_g_instrumentationMask = 0; /* the walk's failures log by design */

    const ORXNetioLocatorInfo info = fakeLocatorInfo("10.0.0.5", 7400);
    int failures = 0;
    // `n` is the allocation that fails. The walk ends at the first add that succeeds without
    // reaching its nth allocation; 200 merely bounds it.
    for (int64_t n = 1; n < 200; ++n) {
        zeph::osapi::detail::heapFailAllocation(n, true, true);
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        const int32_t added =
            ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &wr, nullptr, &info, 1, worker_);
        // Disarmed straight after the add, so that the table reads and the removal below cannot
        // meet the fault. The result tells whether it was hit.
        const bool fired = zeph::osapi::detail::heapFaultDisarm() == 1;
        if (added) {
            // One head row and one send row for each of the two plug-ins.
            EXPECT_EQ(destinationRows().size(), 3u);
            ORXNetioSender_removeDestination(sender_, nullptr, &wr, worker_);
            EXPECT_TRUE(destinationRows().empty());
            EXPECT_EQ(faketransport::openSendResources(a), 0u);
            EXPECT_EQ(faketransport::openSendResources(b), 0u);
            if (!fired) {
                break;
            }
            // An add may succeed although an allocation failed on the way. That does not end the
            // walk, since later allocations are still untested.
            continue;
        }
        // Each failed add must be undone completely, whether it broke before the head row, between
        // the two plug-ins or after both.
        ++failures;
        EXPECT_TRUE(ORXNetioCommonTableRecordKey_isNullReference(&wr));
        EXPECT_TRUE(destinationRows().empty()) << "allocation " << n;
        EXPECT_EQ(faketransport::openSendResources(a), 0u) << "allocation " << n;
        EXPECT_EQ(faketransport::openSendResources(b), 0u) << "allocation " << n;
    }
    // Keeps the test from passing when no allocation was ever made to fail.
    EXPECT_GT(failures, 0);
}

TEST_F(SenderTest, GroupCountsMembersAndArrayWinsOverGroup)
{
    faketransport::Fake *a = installFake("a");
    makeSender();
    ORXNetioSenderDestinationGroup *group = ORXNetioSender_createDestinationGroup(sender_);
    ASSERT_NE(group, nullptr);
    const VRAKWeakReference one = add(fakeLocatorInfo("10.0.0.6", 7400), 1, group);
    add(fakeLocatorInfo("10.0.0.6", 7400), 1, group);
    const VRAKWeakReference two = add(fakeLocatorInfo("10.0.0.7", 7400), 1, group);
    // Three adds give two members: the second add of the same locator raises that member's count
    // instead of listing it again.
    EXPECT_EQ(group->list.size, 2);

    // The null array makes the group the set, so both members get the message.
    EXPECT_EQ(send({}, "group", group, false), 1);
    EXPECT_EQ(faketransport::sent(a).size(), 2u);
    // An array given together with a group wins: one more message goes out, for a total of 3,
    // where using the group would have made 4.
    EXPECT_EQ(send({two}, "array", group, true), 1);
    ASSERT_EQ(faketransport::sent(a).size(), 3u);
    EXPECT_EQ(faketransport::sent(a)[2].bytes, "array");

    ORXNetioSender_removeDestination(sender_, group, &one, worker_);
    // The first locator was added twice, so its member stays after one remove and leaves with the
    // second.
    EXPECT_EQ(group->list.size, 2);
    ORXNetioSender_removeDestination(sender_, group, &one, worker_);
    EXPECT_EQ(group->list.size, 1);
    // Destroying the group does not drop the references of its remaining member. That destination
    // is removed afterwards without a group, and only then is the table empty.
    ORXNetioSender_destroyDestinationGroup(sender_, group);
    ORXNetioSender_removeDestination(sender_, nullptr, &two, worker_);
    EXPECT_TRUE(destinationRows().empty());
}

/* The capability a thread queried is kept for the same destination set and
 * computed again once the sender's destinations changed: a group that lost
 * its member, an array whose destination is gone, a destination that
 * gained a smaller plug-in's send resource. */
TEST_F(SenderTest, CapabilityFollowsChangesOfTheDestinations)
{
    faketransport::Config small;
    small.messageSizeMax = 4000;
    small.gatherSendBufferCountMax = 8;
    installFake("a");
    installFake("small", small);
    makeSender();
    // Returns the two limits as "size/gather". An empty vector is passed as a null array, so the
    // group is used if there is one and the set is empty otherwise.
    auto query = [&](ORXNetioSenderDestinationGroup *group, const std::vector<VRAKWeakReference> &to) {
        int32_t sizeMax = 0, gatherMax = 0;
        EXPECT_EQ(ORXNetioSender_queryLeastCommonCapability(sender_, &sizeMax, &gatherMax, group,
                                                            to.empty() ? nullptr : to.data(), (int32_t)to.size(),
                                                            worker_),
                  1);
        return std::to_string(sizeMax) + "/" + std::to_string(gatherMax);
    };
    ORXNetioSenderDestinationGroup *group = ORXNetioSender_createDestinationGroup(sender_);
    ASSERT_NE(group, nullptr);
    const VRAKWeakReference x = add(fakeLocatorInfo("10.0.0.8", 7400), 1, group);
    const VRAKWeakReference y = add(fakeLocatorInfo("10.0.0.9", 7400), 1);
    // Both plug-ins serve x and y, so the smaller limits win: 4000 over 9216 and 8 over 16. The
    // second pass must give the same answers from whatever was kept, with other sets asked for in
    // between.
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(query(group, {}), "4000/8");
        EXPECT_EQ(query(nullptr, {y}), "4000/8");
        EXPECT_EQ(query(nullptr, {}), "2147483647/2147483647");
    }
    ORXNetioSender_removeDestination(sender_, group, &x, worker_);
    // The group pointer is the same as before, so an answer kept by pointer alone would still say
    // 4000/8.
    EXPECT_EQ(query(group, {}), "2147483647/2147483647") << "the group is empty now";
    ORXNetioSender_removeDestination(sender_, nullptr, &y, worker_);
    logtest::captured().clear();
    // The array holds the same reference as before, yet the kept answer may not be used once a
    // destination has been removed. The walk finds nothing and so leaves the limits at their
    // largest.
    EXPECT_EQ(query(nullptr, {y}), "2147483647/2147483647") << "the destination is gone";
    EXPECT_EQ(cfgtest::countLogged("!goto WR NetioSender_Destination"), 1) << cfgtest::allLogged();
    // The second message proves that the table was walked again, which the unchanged result alone
    // could not show.
    EXPECT_EQ(query(nullptr, {y}), "2147483647/2147483647");
    EXPECT_EQ(cfgtest::countLogged("!goto WR NetioSender_Destination"), 2) << "an unresolved set is not kept";
    ORXNetioSender_destroyDestinationGroup(sender_, group);
}

/* A kept capability answers only the very references it was kept for: the
 * same array, changed in place in one field of a reference, is a set not
 * seen before and is walked again (here a reference to nothing, so the walk
 * logs it unresolved). */
TEST_F(SenderTest, CapabilityKeptForTheReferencesNotTheArray)
{
    installFake("a");
    makeSender();
    const VRAKWeakReference y = add(fakeLocatorInfo("10.0.0.9", 7400), 1);
    // A case changes one field of a weak reference; the name labels the trace when a check fails.
    struct Case {
        const char *field;
        void (*change)(VRAKWeakReference *);
    };
    const Case cases[] = {
        {"generation", [](VRAKWeakReference *r) { r->generation += 1; }},
        {"slot", [](VRAKWeakReference *r) { r->slot += 1000; }},
        {"manager", [](VRAKWeakReference *r) { r->manager = nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // A fresh copy for each case, so that exactly one field differs from the reference that
        // resolved.
        VRAKWeakReference to[1] = {y};
        int32_t sizeMax = 0, gatherMax = 0;
        // Fills the kept capability for this array and shows that the reference resolves before it
        // is changed.
        ASSERT_EQ(ORXNetioSender_queryLeastCommonCapability(sender_, &sizeMax, &gatherMax, nullptr, to, 1, worker_), 1);
        ASSERT_NE(sizeMax, INT32_MAX) << "the destination resolves";
        logtest::captured().clear();
        c.change(&to[0]);
        // Same address, same count, different contents. Were the array's address enough to match,
        // the limits of the first query would come back in place of INT32_MAX, and nothing would
        // be logged.
        EXPECT_EQ(ORXNetioSender_queryLeastCommonCapability(sender_, &sizeMax, &gatherMax, nullptr, to, 1, worker_), 1);
        EXPECT_EQ(sizeMax, INT32_MAX) << "nothing to send to";
        EXPECT_EQ(cfgtest::countLogged("!goto WR NetioSender_Destination"), 1) << cfgtest::allLogged();
    }
}

/* The send rows a thread sent through are used again for the same set
 * until the sender's destinations change: a group that gained or lost a
 * member, a group destroyed and another made, an array whose destination
 * is gone; an array given with a group is the set. */
TEST_F(SenderTest, SendsFollowChangesOfTheDestinations)
{
    faketransport::Fake *a = installFake("a");
    makeSender();
    auto sentTo = [&](size_t from) {
        std::vector<uint32_t> hosts;
        const std::vector<faketransport::SentMessage> all = faketransport::sent(a);
        for (size_t i = from; i < all.size(); ++i) {
            uint32_t host = 0;
            memcpy(&host, all[i].destination.network_ordered_value + 12, sizeof(host));
            hosts.push_back(ntohl(host) & 0xFF);
        }
        return hosts;
    };
    ORXNetioSenderDestinationGroup *group = ORXNetioSender_createDestinationGroup(sender_);
    ASSERT_NE(group, nullptr);
    const VRAKWeakReference x = add(fakeLocatorInfo("10.0.0.11", 7400), 1, group);
    EXPECT_EQ(send({}, "1", group, false), 1);
    // The repeat goes to the same set with nothing changed in between, so it may use the rows kept
    // by the first send and must reach the same host.
    EXPECT_EQ(send({}, "2", group, false), 1);
    EXPECT_EQ(sentTo(0), (std::vector<uint32_t>{11, 11}));

    const VRAKWeakReference z = add(fakeLocatorInfo("10.0.0.12", 7400), 1, group);
    // The mark is the number of messages sent so far, so that the next check sees the new ones
    // alone.
    size_t mark = faketransport::sent(a).size();
    EXPECT_EQ(send({}, "3", group, false), 1);
    // The new member is reached at once, and ahead of the older one: the expected order is part of
    // the check.
    EXPECT_EQ(sentTo(mark), (std::vector<uint32_t>{12, 11})) << "the member added since";
    mark = faketransport::sent(a).size();
    // The group's rows were kept by the send before, so this shows that the array takes part in
    // deciding whether kept rows fit.
    EXPECT_EQ(send({x}, "3a", group, true), 1);
    EXPECT_EQ(sentTo(mark), (std::vector<uint32_t>{11})) << "the array, not the group kept before";

    ORXNetioSender_removeDestination(sender_, group, &x, worker_);
    mark = faketransport::sent(a).size();
    EXPECT_EQ(send({}, "4", group, false), 1);
    EXPECT_EQ(sentTo(mark), (std::vector<uint32_t>{12})) << "the member removed since";

    ORXNetioSender_destroyDestinationGroup(sender_, group);
    // A new group may be given the memory of the one just destroyed. The kept rows must not be
    // taken for it because the pointer happens to match.
    ORXNetioSenderDestinationGroup *other = ORXNetioSender_createDestinationGroup(sender_);
    ASSERT_NE(other, nullptr);
    mark = faketransport::sent(a).size();
    EXPECT_EQ(send({}, "5", other, false), 1);
    EXPECT_TRUE(sentTo(mark).empty()) << "a new group has no members";
    ORXNetioSender_destroyDestinationGroup(sender_, other);

    // The same array twice, so that the second send can use the kept rows before the destination
    // is removed below.
    for (int again = 0; again < 2; ++again) {
        mark = faketransport::sent(a).size();
        EXPECT_EQ(send({z}, "6", nullptr, true), 1);
        EXPECT_EQ(sentTo(mark), (std::vector<uint32_t>{12}));
    }
    // Its group is already destroyed, so the reference is dropped without one.
    ORXNetioSender_removeDestination(sender_, nullptr, &z, worker_);
    logtest::captured().clear();
    for (int again = 1; again <= 2; ++again) {
        mark = faketransport::sent(a).size();
        EXPECT_EQ(send({z}, "7", nullptr, true), 1);
        EXPECT_TRUE(sentTo(mark).empty()) << "the destination is gone";
        // The log is not cleared between the passes, so the count has to go from 1 to 2: each send
        // looked the reference up again.
        EXPECT_EQ(cfgtest::countLogged("Unreachable weak reference in table NetioSender_Destination"), again)
            << "an unresolved set is not kept: " << cfgtest::allLogged();
    }
    EXPECT_TRUE(destinationRows().empty());
}

// Takes the place of a plug-in's address comparison and agrees to any pair, so the test can switch
// the vote to yes.
int32_t alwaysEquivalent(ZEPH_Transport_Plugin *, const ZEPH_Transport_Address *,
                         const ZEPH_Transport_Address *) noexcept
{
    return 1;
}

/* Equivalence needs the same kind and port; equal addresses need no plug-in;
 * otherwise the plug-ins of the existing destination vote, and combining
 * tells them the candidate. */
TEST_F(SenderTest, EquivalentDestinationsAreDecidedByThePlugins)
{
    faketransport::Config config;
    config.className = "wan";
    config.wan = true;
    faketransport::Fake *w = faketransport::create(config);
    fakes_.push_back(w);
    install(w, "wan");
    makeSender();
    const ORXNetioLocatorInfo existing = fakeLocatorInfo("10.0.0.9", 7400);
    const ORXNetioLocatorInfo other = fakeLocatorInfo("10.0.0.10", 7400);
    const ORXNetioLocatorInfo otherPort = fakeLocatorInfo("10.0.0.9", 7401);
    // The results seen in this test are 0 for equivalent, 1 for not equivalent and 2 when a
    // plug-in could not be told of the candidate. Equal locators give 0 even before a destination
    // exists.
    EXPECT_EQ(ORXNetioSender_checkAndCombineEquivalentDestinations(sender_, &existing, &existing, 0, worker_), 0);
    EXPECT_EQ(ORXNetioSender_checkAndCombineEquivalentDestinations(sender_, &existing, &otherPort, 0, worker_), 1);
    /* No destination yet: nothing to check. */
    EXPECT_EQ(ORXNetioSender_checkAndCombineEquivalentDestinations(sender_, &existing, &other, 0, worker_), 1);
    const VRAKWeakReference wr = add(existing);
    // Combining is asked for with the 1, but the plug-in does not find the addresses equivalent,
    // so it is not given the candidate either.
    EXPECT_EQ(ORXNetioSender_checkAndCombineEquivalentDestinations(sender_, &existing, &other, 1, worker_), 1);
    EXPECT_EQ(faketransport::calls(w, FakeSlot::UpdateDestination), 0u);
    // Replacing the slot on the installed plug-in takes effect at the next check, which now finds
    // the addresses equivalent and passes the candidate on once.
    faketransport::plugin(w)->are_addresses_equivalent = alwaysEquivalent;
    EXPECT_EQ(ORXNetioSender_checkAndCombineEquivalentDestinations(sender_, &existing, &other, 1, worker_), 0);
    EXPECT_EQ(faketransport::calls(w, FakeSlot::UpdateDestination), 1u);
    // With the update failing, a combining check gives 2. The plain check after it still gives 0,
    // since it does not need the update.
    faketransport::failSlot(w, FakeSlot::UpdateDestination);
    EXPECT_EQ(ORXNetioSender_checkAndCombineEquivalentDestinations(sender_, &existing, &other, 1, worker_), 2);
    EXPECT_EQ(ORXNetioSender_checkAndCombineEquivalentDestinations(sender_, &existing, &other, 0, worker_), 0);
    ORXNetioSender_removeDestination(sender_, nullptr, &wr, worker_);
}

// The send slot has no parameter for test state, so the clock reaches `slowSend` through this
// global. A test must set it before its first send.
ORXClock *g_slowClock = nullptr;

// Moves the mock clock on by 1 s and then passes the message to the fake's own send, so it is
// still recorded and the slowness costs no real time.
int32_t slowSend(ZEPH_Transport_Plugin *p, const ZEPH_Transport_SendResource *r, const ZEPH_Transport_Address *d,
                 uint32_t port, int32_t priority, const VRAKBuffer *buffers, int32_t count, VRAKWorker *w) noexcept
{
    ORXMockClock_advanceSeconds(g_slowClock, 1);
    return faketransport::slotSend(p, r, d, port, priority, buffers, count, w);
}

TEST_F(SenderTest, SlowSendIsLoggedOnlyWithAThreshold)
{
    faketransport::Fake *a = installFake("a");
    faketransport::plugin(a)->send = slowSend;
    g_slowClock = clock_;
    // With the clock stopped, time moves by the 1 s that the send slot adds and by nothing else,
    // which makes the measured duration exact.
    ORXMockClock_stop(clock_);
    ORXNetioSenderProperty property = ORX_NETIO_SENDER_PROPERTY_DEFAULT;
    // The fraction counts in units of 2^-32 s, so 0x80000000 is one half. A send of 1 s is over
    // this threshold.
    property.sendTimeout = {0, 0x80000000u}; /* 0.5 s */
    makeSender(&property);
    const VRAKWeakReference wr = add(fakeLocatorInfo("10.0.0.8", 7400));
    EXPECT_EQ(send({wr}, "slow"), 1);
    EXPECT_EQ(cfgtest::countLogged("dds.participant.logging.time_based_logging.send.timeout"), 1)
        << cfgtest::allLogged();
    // The message names the size of the whole payload, the 4 bytes of "slow", although it was sent
    // in two buffers.
    EXPECT_EQ(cfgtest::countLogged("4 bytes to"), 1);
}

TEST_F(SenderTest, SlowSendNotTimedWithTheInfiniteDefault)
{
    faketransport::Fake *a = installFake("a");
    faketransport::plugin(a)->send = slowSend;
    g_slowClock = clock_;
    ORXMockClock_stop(clock_);
    makeSender();
    const VRAKWeakReference wr = add(fakeLocatorInfo("10.0.0.8", 7400));
    EXPECT_EQ(send({wr}, "slow"), 1);
    // The send takes the same 1 s as in the test before; with no threshold set, it is not
    // reported.
    EXPECT_EQ(cfgtest::countLogged("send.timeout"), 0);
}

/* Capture of sent copies: one frame per plug-in send that succeeded, with
 * the plug-in's class id and the capture information its slot filled; a
 * paused manager or one that records only received traffic gets nothing,
 * and the sends go on. */
TEST_F(SenderTest, SuccessfulSendsAreCapturedWithThePluginsInformation)
{
    faketransport::Fake *a = installFake("a");
    faketransport::Fake *b = installFake("b");
    makeSender();
    const VRAKWeakReference wr = add(fakeLocatorInfo("10.0.0.2", 7411));
    // b refuses its copy while a accepts, so one send call has one copy to capture and one to
    // leave out.
    faketransport::failSlot(b, FakeSlot::Send);

    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/sendcapXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_EQ(ORXNetioCap_enableNetworkCapture(), 1);
    const uint32_t prefix[3] = {1, 2, 3};
    ORXNetioCapManager *manager = ORXNetioCapManager_new("send", prefix, nullptr);
    ASSERT_NE(manager, nullptr);
    ORXNetioCapManagerParams params;
    ASSERT_EQ(ORXNetioCapManager_getDefaultParams(&params), 1);
    ASSERT_EQ(ORXNetioCapManager_start(manager, (dir + "/out").c_str(), &params), 1);

    // An RTPS header and one heartbeat submessage, little-endian with a 28-octet body, so that
    // capture is given a well-formed message to compare with later.
    captest::Bytes bytes =
        captest::concat({captest::rtpsHeader(), captest::submessage(0x07, 0x01, captest::Bytes(28, 1))});
    VRAKBuffer buffer = {(int32_t)bytes.size(), reinterpret_cast<char *>(bytes.data())};
    ORXNetioSenderCaptureInfo capture;
    memset(&capture, 0, sizeof(capture));
    capture.captureManager = manager;
    // The capture information describes the same buffer that is sent, so the frame on disk can be
    // compared octet for octet.
    capture.message = {1, &buffer};
    // The call returns 1 although b failed. Capture information is asked of a once, for the copy
    // that went out.
    EXPECT_EQ(ORXNetioSender_send(sender_, nullptr, &wr, 1, &buffer, 1, 0, &capture, worker_), 1);
    EXPECT_EQ(faketransport::calls(a, FakeSlot::GetSendResourceCaptureInfo), 1u);

    /* Paused: nothing is offered to capture, and the send goes on. */
    ORXNetioLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    ASSERT_EQ(ORXNetioCapManager_pause(manager), 1);
    EXPECT_EQ(ORXNetioSender_send(sender_, nullptr, &wr, 1, &buffer, 1, 0, &capture, worker_), 1);
    EXPECT_EQ(cfgtest::countLogged("Outbound RTPS frame in Network Capture"), 0);
    ORXNetioCapManager_stop(manager);

    // The same manager starts again with a new file and records inbound traffic only, so the send
    // that follows must leave that file without frames.
    params.directionMask = ORX_NETIO_CAP_DIRECTION_INBOUND;
    ASSERT_EQ(ORXNetioCapManager_start(manager, (dir + "/in").c_str(), &params), 1);
    EXPECT_EQ(ORXNetioSender_send(sender_, nullptr, &wr, 1, &buffer, 1, 0, &capture, worker_), 1);
    ORXNetioCapManager_stop(manager);
    ORXNetioCapManager_delete(manager);
    ORXNetioCap_disableNetworkCapture();

    std::vector<captest::Record> out;
    ASSERT_TRUE(captest::readPcap(captest::readFile(dir + "/out.pcap"), out));
    // Three sends were made, but one frame is due: b failed each time, the second send met a
    // paused manager and the third one that ignores outbound traffic.
    ASSERT_EQ(out.size(), 1u) << "the failed send of b is not captured";
    captest::Packet packet;
    ASSERT_TRUE(captest::parsePacket(out[0].packet, packet));
    EXPECT_EQ(captest::be32(packet.param(0x0001)->data()), (uint32_t)netiotest::FAKE_CLASS);
    EXPECT_EQ(captest::be32(packet.param(0x0008)->data()), 7411u);
    EXPECT_EQ(packet.param(0x0006)->at(12), 10);
    EXPECT_EQ(*packet.param(0x0009), (captest::Bytes{0}));
    EXPECT_EQ(*packet.param(0x00C0), bytes);
    std::vector<captest::Record> in;
    ASSERT_TRUE(captest::readPcap(captest::readFile(dir + "/in.pcap"), in));
    EXPECT_TRUE(in.empty());
    // The files go first, because rmdir removes an empty directory only.
    for (const char *name : {"/out.pcap", "/in.pcap"}) {
        unlink((dir + name).c_str());
    }
    rmdir(dir.c_str());
}

/* A sender whose creation fails part-way leaves nothing behind once the
 * database has cleaned up, and never reports to the listener of a creator
 * that got null. A shutdown that meets the injected failure is retried.
 * (The receiver's creation failures are walked with the passive facade.) */
TEST_F(SenderTest, CreationFailuresAreUndone)
{
    // The routes are added outside the walk, so their allocations are not among those made to
    // fail.
    addRoutes();
    const allocwalk::Result r = allocwalk::walk([&] {
        // The counter runs on over the passes of the walk, so each pass compares with its own
        // starting value.
        const int before = senderFinalized_;
        ORXNetioSender *x = ORXNetioSender_new(clock_, database_, &senderListener_, configurator_, nullptr, worker_);
        const bool made = x != nullptr;
        // The injected failure can fall in the shutdown instead of the creation. Trying up to
        // three times lets a pass that created a sender still shut it down, and a pass that got
        // null skips the loop.
        for (int i = 0; made && i < 3 && !ORXNetioSender_shutdown(x, worker_); ++i) {}
        // Repeated passes give the database the chance to release what a failed creation or the
        // shutdown left for it, before the sender is deleted.
        for (int i = 0; i < 8; ++i) {
            cleanup();
        }
        // Reached with null as well, when the creation failed.
        ORXNetioSender_delete(x, worker_);
        // A created sender reports its end to the listener exactly once, and one that was never
        // handed out must not report at all.
        EXPECT_EQ(senderFinalized_ - before, made ? 1 : 0);
        return made;
    });
    // The walk has to report that it ran to its end; otherwise some failure points may not have
    // been tried.
    EXPECT_TRUE(r.completed);
}

} // namespace
