/* The anonymous writer service over a fake transport: writers, remote
 * readers and their reference-counted destinations, what write and the
 * periodic events put on the wire (checked against the message generator
 * itself), and the generations that end events. */
#include "commend/anonw/AnonWriterTestSupport.h"
#include "netio/common/LocatorInlineList.h"

#include "support/AllocFailureWalk.h"

#include <set>

namespace anonwtest {
namespace {

using ServiceTest = AnonWriterFixture;

// Collapses the recorded messages to their distinct ports, so a port sent to twice shows once. The
// tests therefore check sent.size() as well, which is where a duplicate send would show.
std::set<uint32_t> ports(const std::vector<faketransport::SentMessage> &sent)
{
    std::set<uint32_t> out;
    for (const auto &m : sent) {
        out.insert(m.port);
    }
    return out;
}

TEST_F(ServiceTest, FillsOnlyTheSlotsAnAnonymousWriterSupportsAndRefusesMissingArguments)
{
    // The slots are read straight from the service the fixture made. A filled slot is an operation
    // this service offers, and a null one stands for an operation it leaves out.
    const COMMENDWriterService &s = service_->parent;
    EXPECT_NE(s.createWriter, nullptr);
    EXPECT_NE(s.write, nullptr);
    EXPECT_NE(s.stateChanged, nullptr);
    EXPECT_NE(s.deleteService, nullptr);
    EXPECT_EQ(s.invalidateRemoteReaderFilter, nullptr);
    EXPECT_EQ(s.getMatchedDestinations, nullptr);
    EXPECT_EQ(s.getLocalWriterStatistics, nullptr);
    EXPECT_EQ(s.setMatchedSubscriptionStatisticsByLocator, nullptr);
    EXPECT_EQ(s.transportPluginPool, nullptr);

    const COMMENDAnonWriterServiceTableProperty tables = COMMEND_ANON_WRITER_SERVICE_TABLE_PROPERTY_DEFAULT;
    // Captured messages are dropped first, so the count below covers just the two refused calls.
    logtest::clearCaptured();
    EXPECT_EQ(COMMENDAnonWriterService_new(database_, &facade_, nullptr, serviceEa_, worker_), nullptr);
    EXPECT_EQ(COMMENDAnonWriterService_new(database_, nullptr, &tables, serviceEa_, worker_), nullptr);
    // One message for the null table property and one for the null facade: 2 in total. Both calls
    // return null instead of a half-made service.
    EXPECT_EQ(cfgtest::countLogged("!precondition"), 2);
}

TEST_F(ServiceTest, CreateWriterRefusesATakenObjectIdAndCountsOnlyKnownWriters)
{
    const COMMENDAnonWriterServiceWriterProperty p = defaults();
    // The first creation takes the id, and the call below repeats it with otherwise valid
    // arguments, so the taken id is what gets refused.
    createWriter(USER_WRITER, &p);
    logtest::clearCaptured();
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    EXPECT_EQ(service_->parent.createWriter(&service_->parent, &wr, USER_WRITER, &listener_, nullptr, nullptr, nullptr,
                                            &p, nullptr, nullptr, nullptr, nullptr, nullptr, writerEa_, worker_),
              0);
    EXPECT_EQ(cfgtest::countLogged("!precondition"), 1);
    // The refused second creation has not disturbed the first writer. A known writer without
    // readers counts 0 destinations, while an id no writer has gives -1.
    EXPECT_EQ(destinationCount(USER_WRITER), 0);
    EXPECT_EQ(destinationCount(0x00000202u), -1);

    /* Without a property: the 30 s broadcast alone (no liveliness, no
     * domain broadcast). */
    const int32_t before = pendingEvents();
    // The id checked as unknown just above is now taken by a writer made with a null property.
    createWriter(0x00000202u, nullptr);
    EXPECT_EQ(pendingEvents(), before + 1);
}

/* A null sample listener marks a writer being destroyed (write, reader
 * assertion and state changes would fail without a word), so creation
 * refuses a writer without one, as it does a missing area, worker or
 * service: logged, no record and no event left, the id free again. */
TEST_F(ServiceTest, CreateWriterRefusesMissingArgumentsAloud)
{
    const COMMENDAnonWriterServiceWriterProperty p = defaults();
    const int32_t events = pendingEvents();
    // Each flag tells whether the real argument is passed (true) or null (false). Each case below
    // has exactly one false flag, so one logged precondition per case can be put down to that
    // argument.
    struct Case {
        const char *name;
        bool service, sampleListener, area, worker;
    };
    for (const Case c :
         {Case{"no sample listener", true, false, true, true}, Case{"no exclusive area", true, true, false, true},
          Case{"no worker", true, true, true, false}, Case{"no service", false, true, true, true}}) {
        logtest::clearCaptured();
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        // The function is called by name, not through the service's slot, because the "no service"
        // case has no table to take the slot from.
        EXPECT_EQ(COMMENDAnonWriterService_createWriter(c.service ? &service_->parent : nullptr, &wr, USER_WRITER,
                                                        c.sampleListener ? &listener_ : nullptr, nullptr, nullptr,
                                                        nullptr, &p, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        c.area ? writerEa_ : nullptr, c.worker ? worker_ : nullptr),
                  0)
            << c.name;
        EXPECT_EQ(cfgtest::countLogged("!precondition"), 1) << c.name;
        // The weak reference is still as initialized, so a caller cannot mistake it for a writer
        // after a refusal.
        EXPECT_EQ(wr.manager, nullptr) << c.name;
        EXPECT_EQ(destinationCount(USER_WRITER), -1) << c.name;
        // Compared with the count taken before the loop, so an event posted by any of the refused
        // calls would show up here.
        EXPECT_EQ(pendingEvents(), events) << c.name;
    }
    /* Nothing was left under the id: the writer can be made now. */
    createWriter(USER_WRITER, &p);
    EXPECT_EQ(destinationCount(USER_WRITER), 0);
}

/* Every allocation of a writer's life failing in turn: each failure path
 * gives back what the calls before it took. */
TEST_F(ServiceTest, AllocationFailuresLeaveNothingBehind)
{
    // The domain broadcast and fragmentation are switched on so that the walk also passes through
    // the set-up these options need.
    COMMENDAnonWriterServiceWriterProperty p = defaults();
    p.domainBroadcastPeriod = {5, 0};
    p.domainBroadcastLocator = fakeLocator(7600, "239.255.0.1");
    p.local.fragmentationEnabled = 1;
    LocatorList one;
    one.add(fakeLocator(7401)).add(fakeLocator(7402));
    const COMMENDAnonWriterServiceTableProperty tables = COMMEND_ANON_WRITER_SERVICE_TABLE_PROPERTY_DEFAULT;
    const MIGRtpsGuid reader = readerGuid(1);
    // The body makes, uses and deletes a service of its own, so a round starts without the remains
    // of the one before. It returns true when each call it checks succeeded, and false when one of
    // them failed.
    const allocwalk::Result r = allocwalk::walk([&] {
        COMMENDAnonWriterService *s = COMMENDAnonWriterService_new(database_, &facade_, &tables, serviceEa_, worker_);
        // No service means no writer and nothing to shut down. The database is still given a
        // cleanup before the round ends as failed.
        if (s == nullptr) {
            cleanup();
            return false;
        }
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        bool ok = s->parent.createWriter(&s->parent, &wr, 0x00000302u, &listener_, nullptr, nullptr, nullptr, &p,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, writerEa_, worker_) == 1;
        // A writer that was not created skips straight to the shutdown below. Once it exists,
        // destroyWriter runs whatever the calls in between gave.
        if (ok) {
            const COMMENDAnonWriterServiceRemoteReaderLocators locators = one.full();
            ok = s->parent.assertRemoteReader(&s->parent, nullptr, nullptr, &wr, nullptr, &reader, nullptr, nullptr,
                                              nullptr, &locators, worker_) == 1;
            // The sample is directed to the reader asserted just above, so the write takes the
            // path for one reader's destinations.
            sample_.directedReaderGuid = reader;
            // The call stands to the left of "&& ok", so the write runs even when the reader's
            // assertion failed. With ok first, short-circuiting would skip it and lose that
            // combination. The destroy below is ordered the same way, which also keeps the writer
            // from being left behind.
            ok = s->parent.write(&s->parent, nullptr, &wr, nullptr, nullptr, &sample_.sample, nullptr, nullptr, nullptr,
                                 worker_) == 1 &&
                 ok;
            ok = s->parent.destroyWriter(&s->parent, 0x00000302u, worker_) == 1 && ok;
        }
        /* Events posted for a writer that is gone end when they fire (as
         * the facade's event thread stops before services are deleted). */
        ORXMockClock_advanceSeconds(clock_, 3600);
        ORXEventPassiveGenerator_fireWithParams(events_, -1, worker_, nullptr);
        // What the round sent is thrown away, so messages do not pile up in the fake transport
        // over the rounds.
        takeSent();
        // Shutdown comes first, then several database cleanups, then the delete. This is the order
        // the fixture's TearDown follows too.
        s->parent.shutdown(&s->parent, worker_);
        for (int i = 0; i < 10; ++i) {
            cleanup();
        }
        s->parent.deleteService(&s->parent, worker_);
        return ok;
    });
    EXPECT_TRUE(r.completed);
    // The lower bound guards against a walk that completes at once because hardly any allocation
    // was made to fail.
    EXPECT_GT(r.failurePoints, 10);
}

/* ---- Remote readers and destinations ---------------------------------------- */

TEST_F(ServiceTest, FullListAssertionsCountEachLocatorAsOftenAsItIsListed)
{
    const COMMENDAnonWriterServiceWriterProperty p = defaults();
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    const MIGRtpsGuid reader = readerGuid(1);
    const ORXNetioLocator a = fakeLocator(7401), b = fakeLocator(7402);

    LocatorList twiceA;
    // a is listed twice and b once, so the reader should hold a with 2 references and b with 1.
    twiceA.add(a).add(b).add(a);
    ASSERT_EQ(assertReader(writer, reader, twiceA.full()), 1);
    std::vector<Held> h = held(USER_WRITER, reader);
    ASSERT_EQ(h.size(), 2u);
    int32_t total = 0;
    for (const Held &x : h) {
        // The renewed count is back at 0 once the assertion is over, so what remains is the plain
        // reference count.
        EXPECT_EQ(x.renewedCount, 0);
        total += x.referenceCount;
    }
    // 2 for a plus 1 for b gives 3 references, spread over just two distinct destinations.
    EXPECT_EQ(total, 3);
    EXPECT_EQ(destinationCount(USER_WRITER), 2);

    /* The same list again changes nothing. */
    ASSERT_EQ(assertReader(writer, reader, twiceA.full()), 1);
    std::vector<Held> again = held(USER_WRITER, reader);
    ASSERT_EQ(again.size(), 2u);
    // Both reads walk the skiplist in its own order, so entry i is the same destination before and
    // after. Had a repeated full list added references, the counts would now be 4 and 2.
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].referenceCount, h[i].referenceCount);
    }

    /* Without a: both of its references go, and the sender forgets it. */
    LocatorList onlyB;
    onlyB.add(b);
    ASSERT_EQ(assertReader(writer, reader, onlyB.full()), 1);
    h = held(USER_WRITER, reader);
    ASSERT_EQ(h.size(), 1u);
    // b keeps the single reference it had from the first list; asserting it again has not raised
    // it to 2.
    EXPECT_EQ(h[0].referenceCount, 1);
    EXPECT_EQ(destinationCount(USER_WRITER), 1);
    EXPECT_FALSE(senderHas(a));
    EXPECT_TRUE(senderHas(b));
}

TEST_F(ServiceTest, ChangeListsAddAndRemoveSingleReferences)
{
    const COMMENDAnonWriterServiceWriterProperty p = defaults();
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    const MIGRtpsGuid reader = readerGuid(1);
    const ORXNetioLocator a = fakeLocator(7401), b = fakeLocator(7402), c = fakeLocator(7403);

    LocatorList add;
    // b gets two references from this change list and a gets one, so there are two destinations
    // but three references.
    add.add(a).add(b).add(b);
    ASSERT_EQ(assertReader(writer, reader, add.changes()), 1);
    EXPECT_EQ(destinationCount(USER_WRITER), 2);

    logtest::clearCaptured();
    LocatorList remove;
    remove.add(b, true).add(a, true).add(c, true); // c was never there: the sender does not know it
    // The removals take one reference each: b goes from 2 to 1 and stays, a goes from 1 to 0 and
    // leaves, and c has nothing to give up. The call still succeeds.
    ASSERT_EQ(assertReader(writer, reader, remove.changes()), 1);
    std::vector<Held> h = held(USER_WRITER, reader);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].referenceCount, 1);
    EXPECT_FALSE(senderHas(a));
    EXPECT_TRUE(senderHas(b));

    /* A destination the sender knows (another writer holds it) but this
     * reader does not. */
    const VRAKWeakReference other = createWriter(0x00000202u, &p);
    LocatorList cOnly;
    cOnly.add(c);
    ASSERT_EQ(assertReader(other, reader, cOnly.full()), 1);
    LocatorList removeC;
    removeC.add(c, true);
    ASSERT_EQ(assertReader(writer, reader, removeC.changes()), 1);
    // The log was last cleared before the first removal list, so a count of 1 covers both attempts
    // to remove c. The attempt made while the sender did not know c logged no such message; this
    // one did.
    EXPECT_EQ(cfgtest::countLogged("skiplist node already removed"), 1);
    // The other writer's reference to c has survived the failed removal.
    EXPECT_TRUE(senderHas(c));
}

TEST_F(ServiceTest, ADestinationSharedByTwoReadersStaysUntilTheLastOneGoes)
{
    const COMMENDAnonWriterServiceWriterProperty p = defaults();
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    const ORXNetioLocator shared = fakeLocator(7401), own = fakeLocator(7402);
    // removeRemoteReader takes the guid by address, so these two need named variables.
    const MIGRtpsGuid r1 = readerGuid(1), r2 = readerGuid(2);
    LocatorList first, second;
    first.add(shared).add(own);
    second.add(shared);
    ASSERT_EQ(assertReader(writer, readerGuid(1), first.full()), 1);
    ASSERT_EQ(assertReader(writer, readerGuid(2), second.full()), 1);
    // Three locators were listed, but the shared one counts once for the writer, which leaves two
    // destinations.
    EXPECT_EQ(destinationCount(USER_WRITER), 2);

    // Reader 1 held both destinations. Its own one goes with it, while the shared one stays for
    // reader 2, so the count falls from 2 to 1.
    ASSERT_EQ(service_->parent.removeRemoteReader(&service_->parent, USER_WRITER, &r1, worker_), 1);
    EXPECT_EQ(destinationCount(USER_WRITER), 1);
    EXPECT_TRUE(senderHas(shared));
    EXPECT_FALSE(senderHas(own));
    EXPECT_TRUE(held(USER_WRITER, readerGuid(1)).empty());

    ASSERT_EQ(service_->parent.removeRemoteReader(&service_->parent, USER_WRITER, &r2, worker_), 1);
    EXPECT_EQ(destinationCount(USER_WRITER), 0);
    EXPECT_FALSE(senderHas(shared));
    // Removing a reader that is already gone gives 0, so a caller can tell it from a removal that
    // found its reader.
    EXPECT_EQ(service_->parent.removeRemoteReader(&service_->parent, USER_WRITER, &r2, worker_), 0);
}

TEST_F(ServiceTest, UnreachableLocatorsAreReportedOncePerAssertionExceptSharedMemory)
{
    // The fixture's mask lets through fatal errors, errors and warnings. Local messages are added
    // here so that the counts below can see them.
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    const COMMENDAnonWriterServiceWriterProperty p = defaults();
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    ORXNetioLocator udp = fakeLocator(7401);
    udp.kind = ZEPH_TRANSPORT_CLASSID_UDPv4; // not installed in this fixture
    ORXNetioLocator shm = fakeLocator(7402);
    shm.kind = ORXNetioConfigurator_getShmemTransportClassId(configurator_);
    // The two UDPv4 locators differ in port alone, so they are two separate unreachable
    // destinations.
    ORXNetioLocator udp2 = udp;
    udp2.port = 7403;

    logtest::clearCaptured();
    LocatorList list;
    list.add(shm).add(udp).add(udp2);
    // The assertion succeeds although none of its three locators can be reached. The reader just
    // holds no destinations.
    ASSERT_EQ(assertReader(writer, readerGuid(1), list.full()), 1);
    // The summary comes once for the whole list, while "can't reach" comes once per UDPv4 locator,
    // making 2. The shared memory locator adds nothing to either.
    EXPECT_EQ(cfgtest::countLogged("using a non-addressable locator"), 1);
    EXPECT_EQ(cfgtest::countLogged("can't reach"), 2);
    EXPECT_EQ(cfgtest::countLogged("has no addressable locators"), 1);
    EXPECT_TRUE(held(USER_WRITER, readerGuid(1)).empty());

    // With shared memory alone the assertion is silent, here given as a change list instead of a
    // full one.
    logtest::clearCaptured();
    LocatorList onlyShm;
    onlyShm.add(shm);
    ASSERT_EQ(assertReader(writer, readerGuid(2), onlyShm.changes()), 1);
    EXPECT_EQ(cfgtest::countLogged("non-addressable"), 0);
    EXPECT_EQ(cfgtest::countLogged("can't reach"), 0);
}

/* ---- write ---------------------------------------------------------------------------- */

TEST_F(ServiceTest, WriteSendsTheGeneratorsDataToEveryDestinationOnce)
{
    const COMMENDAnonWriterServiceWriterProperty p = defaults();
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    EXPECT_EQ(write(writer), 1); // no reader yet: nothing to send, still a success
    EXPECT_TRUE(takeSent().empty());

    const ORXNetioLocator a = fakeLocator(7401), b = fakeLocator(7402), c = fakeLocator(7403);
    LocatorList first, second;
    // The readers overlap in b: four listings, three distinct destinations, so one write should
    // make three messages.
    first.add(a).add(b);
    second.add(b).add(c);
    ASSERT_EQ(assertReader(writer, readerGuid(1), first.full()), 1);
    ASSERT_EQ(assertReader(writer, readerGuid(2), second.full()), 1);
    ASSERT_EQ(write(writer), 1) << cfgtest::allLogged();
    // The messages have to be taken before expectedData is called, because it empties the
    // transport's record itself.
    const std::vector<faketransport::SentMessage> sent = takeSent();
    EXPECT_EQ(ports(sent), (std::set<uint32_t>{7401, 7402, 7403}));
    ASSERT_EQ(sent.size(), 3u);
    // The all-zero reader guid stands for a sample directed to no single reader. The message built
    // for a serves for b and c too, since its bytes do not depend on the destination.
    const std::string expected = expectedData(a, USER_WRITER, MIGRtpsGuid{0, 0, 0, 0}, false);
    for (const auto &m : sent) {
        EXPECT_EQ(m.bytes, expected);
    }
}

TEST_F(ServiceTest, DirectedSamplesGoOnlyToTheirReaderEvenBeyondSixteenDestinations)
{
    const COMMENDAnonWriterServiceWriterProperty p = defaults();
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    LocatorList many, other;
    // Twenty destinations for one reader, beyond the sixteen of the test's name, so the send has
    // to cope with more than one batch of that size would hold.
    for (uint32_t i = 0; i < 20; ++i) {
        many.add(fakeLocator(7500 + i));
    }
    other.add(fakeLocator(7401));
    ASSERT_EQ(assertReader(writer, readerGuid(1), many.full()), 1);
    ASSERT_EQ(assertReader(writer, readerGuid(2), other.full()), 1);

    // The guid in the sample picks the reader. Reader 2 belongs to the same writer, and its port
    // 7401 must stay silent.
    sample_.directedReaderGuid = readerGuid(1);
    ASSERT_EQ(write(writer), 1) << cfgtest::allLogged();
    const std::vector<faketransport::SentMessage> sent = takeSent();
    ASSERT_EQ(sent.size(), 20u);
    EXPECT_EQ(ports(sent).count(7401), 0u);
    const std::string expected = expectedData(fakeLocator(7500), USER_WRITER, readerGuid(1), false);
    EXPECT_EQ(sent[0].bytes, expected);
    // This looks at the generator's own message, but the check above has shown the sent one to be
    // equal byte for byte. Both therefore carry the INFO_DST that names the reader.
    EXPECT_FALSE(parse(expected).all(MIG_RTPS_INFO_DST).empty());

    /* A reader that is not asserted: nothing is sent and write succeeds. */
    sample_.directedReaderGuid = readerGuid(9);
    EXPECT_EQ(write(writer), 1);
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(ServiceTest, TargetLocatorsPickTheLastReadersDestinationsOrTheDomainBroadcast)
{
    COMMENDAnonWriterServiceWriterProperty p = defaults();
    p.domainBroadcastLocator = fakeLocator(7600, "239.255.0.1");
    const VRAKWeakReference writer = createWriter(ANNOUNCER, &p);
    const ORXNetioLocator a = fakeLocator(7401), b = fakeLocator(7402);
    LocatorList first, last;
    first.add(fakeLocator(7300));
    last.add(a).add(b);
    ASSERT_EQ(assertReader(writer, readerGuid(1), first.full()), 1);
    ASSERT_EQ(assertReader(writer, readerGuid(2), last.full()), 1); // the last asserted reader

    COMMENDAnonWriterServiceTargetLocator target;
    // The target lives on the stack and is linked into the list by its own node. Changing its
    // locator in place retargets the later writes without relinking it.
    memset(&target, 0, sizeof(target));
    target.info.locator = b;
    VRAKInlineList targets;
    VRAKInlineList_init(&targets);
    VRAKInlineList_addNodeToBackEA(&targets, &target.node);
    sample_.targetLocators = &targets;
    // The count goes with the list and has to agree with the number of nodes linked into it.
    sample_.targetLocatorCount = 1;
    ASSERT_EQ(write(writer), 1) << cfgtest::allLogged();
    std::vector<faketransport::SentMessage> sent = takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The last reader also holds 7401, and the first one 7300. Neither is named as a target, so
    // just 7402 is sent to.
    EXPECT_EQ(sent[0].port, 7402u);

    /* No destination of the reader matches; the domain-broadcast locator
     * does: one extended message to it. */
    target.info.locator = p.domainBroadcastLocator;
    ASSERT_EQ(write(writer), 1) << cfgtest::allLogged();
    sent = takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].port, 7600u);
    // The last argument asks the generator for an extended message, and the protocol check below
    // confirms its different four-letter tag.
    EXPECT_EQ(sent[0].bytes, expectedData(p.domainBroadcastLocator, ANNOUNCER, MIGRtpsGuid{0, 0, 0, 0}, true));
    EXPECT_EQ(parse(sent[0].bytes).protocol, "RTPX");

    /* Matching nothing at all: nothing is sent. */
    target.info.locator = fakeLocator(7999);
    EXPECT_EQ(write(writer), 1);
    EXPECT_TRUE(takeSent().empty());

    /* Removing a reader forgets the last one: targeted samples then fail. */
    const MIGRtpsGuid r1 = readerGuid(1);
    // The reader removed is the first one, not the last asserted, and the writer forgets its last
    // reader all the same. Reader 2 still holds b, yet the targeted write gives 0, unlike the
    // unmatched target above, which gave 1.
    ASSERT_EQ(service_->parent.removeRemoteReader(&service_->parent, ANNOUNCER, &r1, worker_), 1);
    target.info.locator = b;
    EXPECT_EQ(write(writer), 0);
    EXPECT_TRUE(takeSent().empty());
}

/* A sample with explicit destinations (a resend to given locators) goes
 * to those locators only, whether or not the writer's group holds them,
 * and whatever target locators it carries; the sender references taken
 * for it are given back, so the group and a plain write are as before. */
TEST_F(ServiceTest, ExplicitDestinationsAreSentToEvenOutsideTheGroup)
{
    const COMMENDAnonWriterServiceWriterProperty p = defaults();
    const VRAKWeakReference writer = createWriter(ANNOUNCER, &p);
    LocatorList group;
    group.add(fakeLocator(7401)).add(fakeLocator(7403));
    ASSERT_EQ(assertReader(writer, readerGuid(1), group.full()), 1);

    // The nodes are local to the test and linked directly into the list, so they have to stay
    // alive for as long as the sample points at it.
    ORXNetioLocatorInlineNode nodes[2];
    memset(nodes, 0, sizeof(nodes));
    nodes[0].locator = fakeLocator(7402); /* no reader's */
    nodes[1].locator = fakeLocator(7401);
    VRAKInlineList destinations;
    VRAKInlineList_init(&destinations);
    VRAKInlineList_addNodeToBackEA(&destinations, &nodes[0].node);
    VRAKInlineList_addNodeToBackEA(&destinations, &nodes[1].node);
    COMMENDAnonWriterServiceTargetLocator target;
    memset(&target, 0, sizeof(target));
    target.info.locator = fakeLocator(7999); /* alone it would send nothing */
    VRAKInlineList targets;
    VRAKInlineList_init(&targets);
    VRAKInlineList_addNodeToBackEA(&targets, &target.node);

    sample_.sample.destinations = &destinations;
    sample_.targetLocators = &targets;
    sample_.targetLocatorCount = 1;
    ASSERT_EQ(write(writer), 1) << cfgtest::allLogged();
    std::vector<faketransport::SentMessage> sent = takeSent();
    // Two messages for two explicit locators. 7403 is in the group but gets nothing, as it is not
    // among them.
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(ports(sent), (std::set<uint32_t>{7401, 7402}));
    // The group still counts its own two destinations, so 7402 was used for this sample without
    // joining it.
    EXPECT_EQ(COMMENDAnonWriterService_getDestinationCount(service_, ANNOUNCER, worker_), 2);

    // The sample belongs to the fixture, so both lists are detached by hand to make the next write
    // a plain one to the group.
    sample_.sample.destinations = nullptr;
    sample_.targetLocators = nullptr;
    sample_.targetLocatorCount = 0;
    ASSERT_EQ(write(writer), 1) << cfgtest::allLogged();
    sent = takeSent();
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(ports(sent), (std::set<uint32_t>{7401, 7403}));
}

TEST_F(ServiceTest, ASampleLargerThanTheTransportGoesAsDataFragNumberedFromOne)
{
    COMMENDAnonWriterServiceWriterProperty p = defaults();
    p.local.fragmentationEnabled = 1;
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    // 20000 bytes cannot fit into messages of at most 9216 bytes, so at least three are needed:
    // two would carry 18432 at the most.
    std::string big(20000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        // The bytes step by 7 and wrap at 256, for example 3 at index 37 (259 - 256). A pattern,
        // unlike a constant fill, lets the comparison at the end notice misplaced data.
        big[i] = (char)(i * 7);
    }
    setSample(3, big);
    EXPECT_EQ(write(writer), 1); // no reader: no size known yet, nothing sent
    EXPECT_TRUE(takeSent().empty());

    LocatorList one;
    one.add(fakeLocator(7401));
    ASSERT_EQ(assertReader(writer, readerGuid(1), one.full()), 1);
    ASSERT_EQ(write(writer), 1) << cfgtest::allLogged();
    const std::vector<faketransport::SentMessage> sent = takeSent();
    ASSERT_GE(sent.size(), 3u);
    std::string reassembled;
    // The number of the next fragment expected, counted from 1 and carried over from one message
    // to the next.
    uint32_t next = 1;
    for (const auto &m : sent) {
        EXPECT_LE(m.bytes.size(), 9216u);
        const Parsed parsed = parse(m.bytes);
        // A fragmented sample must not also go out as a plain DATA.
        EXPECT_TRUE(parsed.all(MIG_RTPS_DATA).empty());
        for (const Submessage &frag : parsed.all(MIG_RTPS_DATA_FRAG)) {
            EXPECT_EQ(frag.word(20), next); // fragment starting number
            const uint16_t inSubmessage = frag.half(24), fragmentSize = frag.half(26);
            EXPECT_EQ(frag.word(28), big.size()); // sample size
            // A submessage may carry several fragments, so the next starting number moves on by
            // that many.
            next += inSubmessage;
            // The data begins at byte 32 of the body. The last fragment can be shorter than the
            // fragment size, so the length is capped at what the body still holds.
            reassembled +=
                frag.body.substr(32, std::min<size_t>(frag.body.size() - 32, (size_t)inSubmessage * fragmentSize));
        }
    }
    // What was gathered may end in padding after the last fragment, so it is cut to the sample's
    // size before comparing.
    EXPECT_EQ(reassembled.substr(0, big.size()), big);
}

TEST_F(ServiceTest, WriteAdvancesTheHeartbeatRangeAndDestroyedWritersRefuse)
{
    COMMENDAnonWriterServiceWriterProperty p = defaults();
    // With periodic data off, the liveliness assertion below is expected to send a HEARTBEAT and
    // not the sample.
    p.sendsDataPeriodically = 0;
    const VRAKWeakReference writer = createWriter(USER_WRITER, &p);
    LocatorList one;
    one.add(fakeLocator(7401));
    ASSERT_EQ(assertReader(writer, readerGuid(1), one.full()), 1);
    setSample(7, "seven");
    ASSERT_EQ(write(writer), 1);
    // Drops the DATA just written, so that the next take holds the heartbeat alone.
    takeSent();
    ASSERT_EQ(service_->parent.assertLiveliness(&service_->parent, &writer, worker_), 1);
    std::vector<faketransport::SentMessage> sent = takeSent();
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<Submessage> hb = parse(sent[0].bytes).all(MIG_RTPS_HEARTBEAT);
    ASSERT_EQ(hb.size(), 1u);
    // The mask picks bits 0x02 and 0x04 and leaves out bit 0x01, which just tells the byte order.
    EXPECT_EQ(hb[0].flags & 0x06, 0x06);         // final and liveliness
    EXPECT_EQ(hb[0].objectIdAt(4), USER_WRITER); // writer id
    EXPECT_EQ(hb[0].word(16), 0u);               // last sequence number, high
    // The range ends at 7, the sequence number given to setSample, which shows that the write
    // moved it on.
    EXPECT_EQ(hb[0].word(20), 7u);               // last sequence number, low
    EXPECT_EQ(hb[0].word(24), 1u);               // count

    ASSERT_EQ(service_->parent.destroyWriter(&service_->parent, USER_WRITER, worker_), 1);
    // The test has destroyed the writer itself, so its id is taken off the list TearDown destroys
    // from.
    writers_.clear();
    EXPECT_EQ(destinationCount(USER_WRITER), -1);
    // The destroyed writer was the last holder of this destination, so the sender has let go of it
    // as well.
    EXPECT_FALSE(senderHas(fakeLocator(7401)));
    logtest::clearCaptured();
    // The weak reference still names the destroyed writer's record. Following it fails, which is
    // logged once and makes the write give 0.
    EXPECT_EQ(write(writer), 0);
    EXPECT_EQ(cfgtest::countLogged("!goto WR"), 1);
}

} // namespace
} // namespace anonwtest
