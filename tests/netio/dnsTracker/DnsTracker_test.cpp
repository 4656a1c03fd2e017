/* DNS tracker: name counts, the period's range and thread control, and
 * re-resolution through the OS layer's resolver: a stand-in the test
 * controls (including one that hangs) and the system's own for "localhost". */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netio/configurator/ConfiguratorTestSupport.h"
#include "netio/dnsTracker/DnsTracker.h"
#include "osapi/socket/Socket.h"
#include "support/AllocFailureWalk.h"
#include "support/SocketTestSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>
#include "support/Poll.h"

namespace {

// The fixture's fake transport is created with this class id, so a locator of this kind has its
// name resolved through resolveThroughOsLayer.
constexpr int32_t kUdpv4 = 1;

/* The resolver stand-in installed in the OS layer. */
struct Resolver {
    // Guards names and hang. The two counters are atomic so that a test can poll them without
    // taking the lock.
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, std::string> names; /* name -> IPv4 text */
    bool hang = false;
    std::atomic<int> calls{0};
    std::atomic<int> hanging{0};
};
Resolver *g_resolver = nullptr;

// Follows the hook's convention of 0 for success and -1 for failure. On success it writes the four
// bytes of the IPv4 address in network order; an unknown name leaves the address untouched.
int32_t standInResolve(void *address, const char *name)
{
    Resolver &r = *g_resolver;
    std::unique_lock<std::mutex> lock(r.mutex);
    // Counted on entry, before any wait and before the answer is known. A test that sees the count
    // rise knows that a resolution began, not that the listener has been called.
    ++r.calls;
    if (r.hang) {
        ++r.hanging;
        // The wait gives up the mutex, so map() and release() can still take it while the
        // tracker's thread is held here. The predicate keeps a spurious wakeup from letting the
        // thread through.
        r.released.wait(lock, [&] { return !r.hang; });
        --r.hanging;
    }
    auto it = r.names.find(name);
    if (it == r.names.end()) return -1;
    return inet_pton(AF_INET, it->second.c_str(), address) == 1 ? 0 : -1;
}

/* The system's resolver, counted: each call is one name resolved by a pass. */
int32_t countingSystemResolve(void *address, const char *name)
{
    ++g_resolver->calls;
    return ORXOsapiSocket_getHostByNameOS(address, name);
}

/* Replaces a file's content in place (a bind mount of it sees the change). */
bool rewrite(const char *path, const std::string &text)
{
    // O_TRUNC keeps the same inode, which is what a bind mount refers to; a new file renamed over
    // the path would leave the mount showing the old text. Without O_CREAT a missing file is a
    // failure.
    const int fd = open(path, O_WRONLY | O_TRUNC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    return ok;
}

/* The transport's text-to-address slot as the UDP transport fills it: an
 * IPv4 address in the last four bytes, names through the OS layer. */
int32_t resolveThroughOsLayer(ZEPH_Transport_Plugin *, ZEPH_Transport_Address *address, const char *text) noexcept
{
    memset(address, 0, sizeof(*address));
    unsigned char resolved[16];
    // The two conventions are opposite: the resolver returns 0 for success, while this slot
    // returns 1 for success and 0 for failure.
    if (ORXOsapiSocket_getHostByName(resolved, text) != 0) return 0;
    memcpy(address->network_ordered_value + 12, resolved, 4);
    return 1;
}

// One listener call, kept as text so that nothing here points into the locator or address passed
// to the callback.
struct Update {
    std::string hostname;
    std::string oldAddress;
    std::string newAddress;
};

// Two threads meet in this fixture: the test's own, and the tracker's once a period is set. What
// they share is guarded by resolver_.mutex or updatesMutex_, or is atomic, and tests wait for the
// tracker by polling rather than by sleeping.
class DnsTrackerTest : public cfgtest::ConfiguratorFixture {
protected:
    void SetUp() override
    {
        cfgtest::ConfiguratorFixture::SetUp();
        g_resolver = &resolver_;
        ORXOsapiSocket_setGetHostByName(standInResolve);
        faketransport::Fake *f = fake(kUdpv4, "udpv4");
        // The slot is replaced before the plugin is installed, so no name can be resolved through
        // the fake's own function.
        faketransport::plugin(f)->string_to_address_cEA = resolveThroughOsLayer;
        install(f, "udpv4");
        trackerEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 20, "dnsTracker");
        ASSERT_NE(trackerEa_, nullptr);
    }
    void TearDown() override
    {
        // A thread still held in standInResolve could not finish, so the hang is lifted before the
        // tracker is deleted. The tracker then goes before the hook, g_resolver and the exclusive
        // area, which its thread may use until the end.
        release();
        ORXNetioDnsTracker_delete(tracker_);
        ORXOsapiSocket_setGetHostByName(ORXOsapiSocket_getHostByNameOS);
        g_resolver = nullptr;
        VRAKWorkerFactory_destroyExclusiveArea(factory_, trackerEa_);
        for (ORXNetioLocator &l : owned_) ORXNetioLocator_finalize(&l);
        cfgtest::ConfiguratorFixture::TearDown();
    }

    void make(const ORXNtpTime *period = nullptr)
    {
        ORXNetioDnsTrackerListener listener{onUpdated};
        DnsTrackerTest *self = this;
        unsigned char data[ORX_NETIO_DNS_TRACKER_LISTENER_DATA_SIZE] = {0};
        // The listener data carries the fixture's pointer value itself, not a copy of the fixture.
        // onUpdated takes it out with the same memcpy, which needs no alignment of the byte
        // buffer.
        memcpy(data, &self, sizeof(self));
        tracker_ = ORXNetioDnsTracker_new(configurator_, "dnsTrackerWithALongName", period, &listener, data, trackerEa_,
                                          factory_);
        ASSERT_NE(tracker_, nullptr) << cfgtest::allLogged();
    }

    static int32_t onUpdated(ORXNetioDnsTrackerListener *, void *listenerData, const ORXNetioLocator *locator,
                             const uint8_t *newAddress, VRAKWorker *)
    {
        DnsTrackerTest *self;
        memcpy(&self, listenerData, sizeof(self));
        std::lock_guard<std::mutex> lock(self->updatesMutex_);
        self->updates_.push_back(Update{locator->hostname ? locator->hostname : "",
                                        cfgtest::addressText(locator->address), cfgtest::addressText(newAddress)});
        // Zero refuses the change. The call is recorded before this, so refused changes count in
        // updateCount() too.
        return self->accept_.load();
    }

    // The returned locator and the entry in owned_ share one copied host name, which TearDown
    // frees. Callers must not finalize the result. Growth of owned_ moves the structures but not
    // the name, so earlier results stay valid.
    ORXNetioLocator named(const char *hostname, uint32_t port = 7400, int32_t kind = kUdpv4)
    {
        ORXNetioLocator l, withName;
        ORXNetioLocator_initialize(&l);
        ORXNetioLocator_initialize(&withName);
        withName.kind = kind;
        withName.port = port;
        withName.hostname = const_cast<char *>(hostname);
        EXPECT_EQ(ORXNetioLocator_copy(&l, &withName), 1);
        owned_.push_back(l);
        return l;
    }

    /* Host-name nodes as "name kind count", head first. */
    std::vector<std::string> names()
    {
        std::vector<std::string> all;
        ORXNetioDestinationListNode *n = nullptr;
        // The argument 1 selects the list of host names rather than that of resolved locators. The
        // nodes are read only between the start and the end of the iteration.
        EXPECT_EQ(ORXNetioDestinationList_startIteration(&tracker_->destinationList, &n, 1, worker_), 1);
        for (; n != nullptr; n = (ORXNetioDestinationListNode *)n->node.next) {
            all.push_back(std::string(n->locator.hostname ? n->locator.hostname : "-") + " " +
                          std::to_string(n->locator.kind) + " " + std::to_string(n->refCount));
        }
        EXPECT_EQ(ORXNetioDestinationList_endIteration(&tracker_->destinationList, worker_), 1);
        return all;
    }

    size_t updateCount()
    {
        std::lock_guard<std::mutex> lock(updatesMutex_);
        return updates_.size();
    }
    // Returns a copy made under the lock, because a later callback may make updates_ reallocate.
    // at() throws if fewer than i + 1 calls have been recorded.
    Update update(size_t i)
    {
        std::lock_guard<std::mutex> lock(updatesMutex_);
        return updates_.at(i);
    }


    /* Makes the thread run a pass now and waits until it has resolved. */
    void passNow()
    {
        // Read before the period is set: a quick pass could otherwise be counted already, and the
        // wait would need yet another one. At least one name must be held, or the count never
        // rises. With several names this returns at the first of them, and the period stays at one
        // second afterwards.
        const int before = resolver_.calls.load();
        const ORXNtpTime period{1, 0};
        ASSERT_EQ(ORXNetioDnsTracker_setProperty(tracker_, &period, worker_), 1);
        ASSERT_TRUE(testsupport::pollUntil([&] { return resolver_.calls.load() > before; }));
    }

    void map(const char *name, const char *address)
    {
        std::lock_guard<std::mutex> lock(resolver_.mutex);
        resolver_.names[name] = address;
    }
    void hang()
    {
        std::lock_guard<std::mutex> lock(resolver_.mutex);
        resolver_.hang = true;
    }
    void release()
    {
        {
            // The inner block drops the lock before the notification, so a woken thread can take
            // the mutex at once.
            std::lock_guard<std::mutex> lock(resolver_.mutex);
            resolver_.hang = false;
        }
        resolver_.released.notify_all();
    }

    Resolver resolver_;
    VRAKExclusiveArea *trackerEa_ = nullptr;
    ORXNetioDnsTracker *tracker_ = nullptr;
    std::vector<ORXNetioLocator> owned_;
    std::mutex updatesMutex_;
    std::vector<Update> updates_;
    // Written by the test while the tracker's thread may be reading it in onUpdated.
    std::atomic<int32_t> accept_{1};
};

TEST_F(DnsTrackerTest, NamesAreCountedPerKindAndUnlinkedByTheNextPass)
{
    make();
    EXPECT_EQ(tracker_->thread, nullptr); /* no period, no thread */
    // The name is cut to its first 15 characters.
    EXPECT_STREQ(tracker_->name, "dnsTrackerWithA");
    const ORXNetioLocator a = named("peerhost", 7400), b = named("peerhost", 7401), v6 = named("peerhost", 7400, 2);
    ASSERT_EQ(ORXNetioDnsTracker_assertDestination(tracker_, &a, worker_), 1);
    ASSERT_EQ(ORXNetioDnsTracker_assertDestination(tracker_, &a, worker_), 1);
    ASSERT_EQ(ORXNetioDnsTracker_assertDestination(tracker_, &b, worker_), 1); /* same name, other port */
    ASSERT_EQ(ORXNetioDnsTracker_assertDestination(tracker_, &v6, worker_), 1);
    // The port is not part of the key: two assertions of port 7400 and one of 7401 give a single
    // kind 1 node with count 3. Kind 2 has a node of its own, and it comes first although it was
    // asserted last.
    EXPECT_EQ(names(), (std::vector<std::string>{"peerhost 2 1", "peerhost 1 3"}));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ORXNetioDnsTracker_removeDestination(tracker_, &a, worker_), 1);
    ASSERT_EQ(ORXNetioDnsTracker_removeDestination(tracker_, &a, worker_), 1); /* stays at 0 */
    ASSERT_EQ(ORXNetioDnsTracker_removeDestination(tracker_, &v6, worker_), 1);
    // Removing a name that was never asserted succeeds and creates no node, as the list below
    // shows.
    const ORXNetioLocator unknown = named("otherhost");
    ASSERT_EQ(ORXNetioDnsTracker_removeDestination(tracker_, &unknown, worker_), 1);
    // Nodes at count 0 stay in the list, since without a thread no pass has run to unlink them.
    EXPECT_EQ(names(), (std::vector<std::string>{"peerhost 2 0", "peerhost 1 0"}));
    /* A name longer than a locator keeps is refused, not stored cut short. */
    const std::string tooLong(257, 'h');
    // Not put into owned_, and not to be finalized: its host name belongs to tooLong.
    ORXNetioLocator longName; /* a locator copy would cut the name: the text is borrowed */
    ORXNetioLocator_initialize(&longName);
    longName.kind = kUdpv4;
    longName.hostname = const_cast<char *>(tooLong.c_str());
    logtest::clearCaptured();
    EXPECT_EQ(ORXNetioDnsTracker_assertDestination(tracker_, &longName, worker_), 0);
    EXPECT_TRUE(logtest::logged("FAILED TO COPY")) << logtest::allLogged();
    EXPECT_EQ(names().size(), 2u);
    /* The first pass of a started thread unlinks them. */
    const ORXNtpTime period{1, 0};
    ASSERT_EQ(ORXNetioDnsTracker_setProperty(tracker_, &period, worker_), 1);
    EXPECT_NE(tracker_->thread, nullptr);
    EXPECT_TRUE(testsupport::pollUntil([&] { return names().empty(); }));
    // Names at count 0 are dropped without being looked up.
    EXPECT_EQ(resolver_.calls.load(), 0);
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. frac counts units of 2^-32 second, so 0x80000000 is half a second.
struct PeriodCase {
    const char *name;
    int64_t sec;
    uint32_t frac;
    int32_t accepted;
};

class DnsTrackerPeriod : public DnsTrackerTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(DnsTrackerPeriod, RangeIsOneSecondToOneYear)
{
    make();
    const PeriodCase &c = GetParam();
    const ORXNtpTime period{c.sec, c.frac};
    logtest::clearCaptured();
    EXPECT_EQ(ORXNetioDnsTracker_setProperty(tracker_, &period, worker_), c.accepted);
    ORXNtpTime read{0, 0};
    ASSERT_EQ(ORXNetioDnsTracker_getProperty(tracker_, &read, worker_), 1);
    if (c.accepted) {
        // The period is read back exactly as given, even where rounding let it pass: 0 s with frac
        // 0xFFE5C91D is not turned into 1 s.
        EXPECT_EQ(read.sec, c.sec);
        EXPECT_EQ(read.frac, c.frac);
        EXPECT_NE(tracker_->thread, nullptr);
    } else {
        EXPECT_TRUE(logtest::logged("invalid newPeriod, valid range [1 sec, 1 year] and ORX_NTP_TIME_MAX"));
        // make() was given no period, so a refused value leaves the infinite one in place and
        // starts no thread.
        EXPECT_EQ(read.sec, INT64_C(0xFFFFFFFF));
        EXPECT_EQ(tracker_->thread, nullptr);
    }
    /* An infinite period stops and joins the thread. */
    ASSERT_EQ(ORXNetioDnsTracker_setProperty(tracker_, nullptr, worker_), 1);
    EXPECT_EQ(tracker_->thread, nullptr);
    ASSERT_EQ(ORXNetioDnsTracker_getProperty(tracker_, &read, worker_), 1);
    EXPECT_EQ(read.sec, INT64_C(0xFFFFFFFF));
    EXPECT_EQ(read.frac, 0xFFFFFFFFu);
}

// Both ends of the range are included: 1 s and 365 * 86400 = 31536000 s are accepted, and 31536001
// s is refused.
INSTANTIATE_TEST_SUITE_P(Cases, DnsTrackerPeriod,
                         ::testing::Values(PeriodCase{"HalfSecond", 0, 0x80000000u, 0}, PeriodCase{"Zero", 0, 0, 0},
                                           PeriodCase{"YearAndOneSecond", 31536001, 0, 0},
                                           PeriodCase{"Negative", -5, 0, 0}, PeriodCase{"OneSecond", 1, 0, 1},
                                           PeriodCase{"RoundsToOneSecond", 0, 0xFFE5C91Du /* 0.9996 s */, 1},
                                           PeriodCase{"OneYear", 31536000, 0, 1}),
                         [](const ::testing::TestParamInfo<PeriodCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(DnsTrackerTest, ListenerCalledOncePerChangeAndAgainWhenRefused)
{
    map("peerhost", "10.0.0.1");
    const ORXNtpTime period{3600, 0};
    make(&period); /* the first pass runs at once */
    const ORXNetioLocator peer = named("peerhost");
    ASSERT_EQ(ORXNetioDnsTracker_assertDestination(tracker_, &peer, worker_), 1);
    passNow();
    // Polled because passNow() returns when the resolver is entered, which is before the listener
    // is called.
    ASSERT_TRUE(testsupport::pollUntil([&] { return updateCount() == 1; }));
    EXPECT_EQ(update(0).hostname, "peerhost");
    EXPECT_EQ(update(0).newAddress, cfgtest::addressText(cfgtest::addressOf("10.0.0.1").data()));
    /* The same address again: no call. */
    passNow();
    // Only one name is held, so a second lookup can start only after the pass before it has ended.
    // That makes the count below conclusive for the first of the two passes.
    passNow();
    EXPECT_EQ(updateCount(), 1u);
    /* A new address: one call with the old and the new address. */
    map("peerhost", "10.0.0.2");
    passNow();
    ASSERT_TRUE(testsupport::pollUntil([&] { return updateCount() == 2; }));
    EXPECT_EQ(update(1).oldAddress, update(0).newAddress);
    EXPECT_EQ(update(1).newAddress, cfgtest::addressText(cfgtest::addressOf("10.0.0.2").data()));
    /* Refused: the old address stays, and the next pass asks again. */
    accept_ = 0;
    map("peerhost", "10.0.0.3");
    passNow();
    ASSERT_TRUE(testsupport::pollUntil([&] { return updateCount() == 3; }));
    passNow();
    ASSERT_TRUE(testsupport::pollUntil([&] { return updateCount() == 4; }));
    EXPECT_EQ(update(3).oldAddress, update(1).newAddress);
    EXPECT_TRUE(logtest::logged("On hostname updated callback"));
    /* A name that does not resolve changes nothing. */
    accept_ = 1;
    const ORXNetioLocator lost = named("nosuchhost");
    ASSERT_EQ(ORXNetioDnsTracker_assertDestination(tracker_, &lost, worker_), 1);
    passNow();
    passNow();
    EXPECT_TRUE(testsupport::pollUntil([&] { return updateCount() == 5; })); /* peerhost's refused change, now taken */
    passNow();
    // Still five: nosuchhost caused no call, and the change of peerhost, once accepted, is not
    // reported again.
    EXPECT_EQ(updateCount(), 5u);
}

TEST_F(DnsTrackerTest, HangingResolverNeverBlocksTheOwner)
{
    map("peerhost", "10.0.0.1");
    // Set before the tracker exists, so the thread's very first lookup is held.
    hang();
    const ORXNtpTime period{1, 0};
    make(&period);
    const ORXNetioLocator peer = named("peerhost"), other = named("otherhost");
    ASSERT_EQ(ORXNetioDnsTracker_assertDestination(tracker_, &peer, worker_), 1);
    // From here on the thread is known to be inside the resolver. An owner call that needed a lock
    // held across the lookup would block below.
    ASSERT_TRUE(testsupport::pollUntil([&] { return resolver_.hanging.load() == 1; }));
    /* While the thread waits in the resolver, every owner call returns. */
    ASSERT_EQ(ORXNetioDnsTracker_assertDestination(tracker_, &other, worker_), 1);
    ASSERT_EQ(ORXNetioDnsTracker_removeDestination(tracker_, &other, worker_), 1);
    ORXNtpTime read{};
    ASSERT_EQ(ORXNetioDnsTracker_getProperty(tracker_, &read, worker_), 1);
    const ORXNtpTime longer{5, 0};
    ASSERT_EQ(ORXNetioDnsTracker_setProperty(tracker_, &longer, worker_), 1);
    // otherhost is at count 0 but still listed, because the pass that would unlink it cannot run
    // while the thread is held. The next check confirms that it still is.
    EXPECT_EQ(names().size(), 2u);
    EXPECT_EQ(resolver_.hanging.load(), 1);
    release();
    ASSERT_TRUE(testsupport::pollUntil([&] { return updateCount() == 1; }));
}

TEST_F(DnsTrackerTest, LocalhostResolvesThroughTheSystemResolver)
{
    ORXOsapiSocket_setGetHostByName(ORXOsapiSocket_getHostByNameOS);
    const ORXNtpTime period{1, 0};
    make(&period);
    const ORXNetioLocator local = named("localhost");
    ASSERT_EQ(ORXNetioDnsTracker_assertDestination(tracker_, &local, worker_), 1);
    ASSERT_TRUE(testsupport::pollUntil([&] { return updateCount() >= 1; })) << cfgtest::allLogged();
    EXPECT_EQ(update(0).newAddress, cfgtest::addressText(cfgtest::addressOf("127.0.0.1").data()));
}

/* End to end with the system resolver: inside network and mount namespaces
 * of its own, a child puts a hosts file of the test's over /etc/hosts; the
 * tracker follows a name through two addresses, one listener call each. */
TEST_F(DnsTrackerTest, FollowsAHostsFileNameThroughTheSystemResolverInANamespace)
{
    std::string report;
    // The child answers with a code: 0 for success, CHILD_SKIP where the system does not allow the
    // setup, and a different number from 10 to 16 for each step that failed. Text given to say()
    // ends up in report.
    const int code = sockettest::runInNetworkNamespace(
        [&](const std::function<void(const std::string &)> &say) -> int {
            // Mounts are made private first; on a system with shared mounts, the bind over
            // /etc/hosts could otherwise spread to the namespace outside.
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                say(std::string("no mount namespace: ") + strerror(errno));
                return sockettest::CHILD_SKIP;
            }
            /* The resolver answers IPv4 names only where an interface other
             * than loopback has an IPv4 address. */
            if (!sockettest::addMulticastInterface("10.77.0.9/24")) {
                say("cannot add an interface");
                return sockettest::CHILD_SKIP;
            }
            char path[] = "/tmp/dnsTrackerHostsXXXXXX";
            const int fd = mkstemp(path);
            if (fd < 0) return 10;
            close(fd);
            if (!rewrite(path, "127.0.0.1 localhost\n10.77.0.1 tracked-peer\n") ||
                mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
                say(std::string("cannot bind a hosts file: ") + strerror(errno));
                unlink(path);
                return sockettest::CHILD_SKIP;
            }
            // The system's resolver does the lookups, and the counting wrapper lets pass() see
            // when one has begun.
            ORXOsapiSocket_setGetHostByName(countingSystemResolve);
            ORXNetioDnsTrackerListener listener{onUpdated};
            DnsTrackerTest *self = this;
            unsigned char data[ORX_NETIO_DNS_TRACKER_LISTENER_DATA_SIZE] = {0};
            memcpy(data, &self, sizeof(self));
            // The long period keeps timed passes out of the way until pass() first sets the short
            // one.
            const ORXNtpTime hour{3600, 0}, now{1, 0};
            tracker_ = ORXNetioDnsTracker_new(configurator_, "hosts", &hour, &listener, data, trackerEa_, factory_);
            const ORXNetioLocator peer = named("tracked-peer");
            if (tracker_ == nullptr || ORXNetioDnsTracker_assertDestination(tracker_, &peer, worker_) != 1) return 11;
            // Does what passNow() does, but returns a bool: gtest's fatal assertions need a
            // function returning void, and this code must hand back a number.
            auto pass = [&] {
                const int before = resolver_.calls.load();
                return ORXNetioDnsTracker_setProperty(tracker_, &now, worker_) == 1 &&
                       testsupport::pollUntil([&] { return resolver_.calls.load() > before; });
            };
            const std::string first = cfgtest::addressText(cfgtest::addressOf("10.77.0.1").data());
            const std::string second = cfgtest::addressText(cfgtest::addressOf("10.77.0.2").data());
            if (!pass() || !testsupport::pollUntil([&] { return updateCount() == 1; }) ||
                update(0).newAddress != first) {
                say("first resolution: " + std::to_string(updateCount()) + " calls");
                return 12;
            }
            if (!pass() || updateCount() != 1) return 13; // unchanged: no call
            if (!rewrite(path, "127.0.0.1 localhost\n10.77.0.2 tracked-peer\n")) return 14;
            if (!pass() || !testsupport::pollUntil([&] { return updateCount() == 2; }) ||
                update(1).oldAddress != first || update(1).newAddress != second) {
                say("after the change: " + std::to_string(updateCount()) + " calls");
                return 15;
            }
            // The start of the second lookup shows that the first pass is over, so a repeated
            // report of the same address would have been counted by then.
            if (!pass() || !pass() || updateCount() != 2) return 16;
            ORXNetioDnsTracker_delete(tracker_);
            // Cleared because TearDown deletes whatever tracker_ still points to.
            tracker_ = nullptr;
            umount(path);
            unlink(path);
            return 0;
        },
        &report);
    // Only a missing privilege or facility skips the test; any other non-zero code fails it below,
    // with the child's text.
    if (code == sockettest::CHILD_SKIP) {
        GTEST_SKIP() << report;
    }
    EXPECT_EQ(code, 0) << report;
}

TEST_F(DnsTrackerTest, CreationFailuresLeaveNothingBehind)
{
    // Made outside the walk, so that its own allocations are not among those being walked.
    const ORXNetioLocator peer = named("peerhost");
    const allocwalk::Result r = allocwalk::walk([&] {
        ORXNetioDnsTrackerListener listener{onUpdated};
        // Without a period no thread starts, so every step of the walk runs on this thread. No
        // pass runs either, so the listener is never called with the null data.
        ORXNetioDnsTracker *t =
            ORXNetioDnsTracker_new(configurator_, "walk", nullptr, &listener, nullptr, trackerEa_, factory_);
        if (t == nullptr) return false;
        // The result is kept until the tracker has been deleted, so a failed assertion also goes
        // through the cleanup before the walk is told of it.
        const int32_t ok = ORXNetioDnsTracker_assertDestination(t, &peer, worker_);
        ORXNetioDnsTracker_delete(t);
        return ok == 1;
    });
    EXPECT_TRUE(r.completed);
}

} // namespace
