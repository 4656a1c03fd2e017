/*
 * Exercises the interface tracker in three ways: the merge function on hand-built records, updates
 * over fake interfaces, and notifications from real interfaces inside a network namespace. Changes
 * travel from the tracker through EventLog::onChange into a locked vector, which the test thread
 * reads with waitFor() and countFor(). Fake interfaces are registered before the tracker is
 * created and cleared after it is deleted. Records made by record() need pointNamesAtBuffers()
 * before they are used.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/SocketTestSupport.h"
#include "osapi/socket/InterfaceTracker.h"
#include "osapi/socket/Socket.h"

using sockettest::LogCaptureTest;

namespace {

class InterfaceTrackerTest : public LogCaptureTest {};

struct sockaddr_in v4(uint32_t hostOrder)
{
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(hostOrder);
    return a;
}

// Stores the address pointer as given, so the sockaddr must live as long as the record. The name
// pointer stays null from the memset, and the name with its NUL must fit into nameBuffer.
struct ORXOsapiSocket_InterfaceDescription record(const char *name, uint32_t index, struct sockaddr *address,
                                                  uint32_t flags)
{
    struct ORXOsapiSocket_InterfaceDescription d;
    memset(&d, 0, sizeof(d));
    strcpy(d.nameBuffer, name);
    d.index = index;
    d.address = address;
    d.flags = flags;
    return d;
}

/* record() returns a copy: its name must be re-pointed at the copy's buffer. */
void pointNamesAtBuffers(struct ORXOsapiSocket_InterfaceDescription *list, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        list[i].name = list[i].nameBuffer;
    }
}

TEST_F(InterfaceTrackerTest, MergeDuplicates)
{
    // a and a2 hold the same address in separate objects, so the merge passes only if it compares
    // addresses by content and not by pointer.
    struct sockaddr_in a = v4(0x0A000001);
    struct sockaddr_in a2 = v4(0x0A000001);
    struct sockaddr_in b = v4(0x0A000002);
    struct sockaddr_in6 six;
    memset(&six, 0, sizeof(six));
    six.sin6_family = AF_INET6;
    six.sin6_addr.s6_addr[15] = 7;
    struct sockaddr_in6 six2 = six;

    /* One IPv4 address on an idle adapter and on an up, running one: the
     * merged record is the up one's; a dropped record goes; IPv6 duplicates stay. */
    struct ORXOsapiSocket_InterfaceDescription list[5] = {
        record("idle", 2, (struct sockaddr *)&a, 0x12),   record("gone", 4, (struct sockaddr *)&b, 0x80 | 0x33),
        record("v6a", 5, (struct sockaddr *)&six, 0x33),  record("busy", 5, (struct sockaddr *)&a2, 0x33),
        record("v6b", 6, (struct sockaddr *)&six2, 0x33),
    };
    pointNamesAtBuffers(list, 5);
    uint32_t count = 5;
    // The list is compacted in place and count is rewritten. Of 5 records, "gone" is dropped for
    // its 0x80 bit and "idle" and "busy" become one, which with the two IPv6 records leaves 3.
    ORXOsapiInterfaceTracker_mergeDuplicatedInterfacesUnsafe(list, &count);
    ASSERT_EQ(count, 3u);
    int v4Seen = 0;
    int v6Seen = 0;
    // Records are told apart by family, not by position, so the order after the merge is left
    // open.
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i].address->sa_family == AF_INET) {
            ++v4Seen;
            // 0x12 | 0x33 is also 0x33, so the flags alone could not tell a union from the record
            // of "busy". The index and the name settle it.
            EXPECT_EQ(list[i].flags, 0x33u);
            EXPECT_EQ(list[i].index, 5u);
            EXPECT_STREQ(list[i].name, "busy");
            // Compares pointers, not text: a record that was moved or overwritten must refer to
            // its own buffer and not to the slot it came from.
            EXPECT_EQ(list[i].name, list[i].nameBuffer);
        } else {
            ++v6Seen;
        }
    }
    EXPECT_EQ(v4Seen, 1);
    EXPECT_EQ(v6Seen, 2);

    /* Table of the other merge rules: (r flags, r index, s flags, s index)
     * -> (flags, index). */
    struct {
        // Worked rows: 0x27 and 0x33 are both up and running, so their union is 0x37. For 0x21 and
        // 0x31 the union is 0x31, and index 3 stays because 7 is larger. In the last row neither
        // has the up bit 0x01, and 0x30 & 0x12 gives 0x10.
        uint32_t rf, ri, sf, si, flags, index;
    } cases[] = {
        {0x33, 7, 0x33, 3, 0x33, 3}, /* equal: smaller index wins */
        {0x33, 3, 0x33, 7, 0x33, 3},
        {0x23 | 0x04, 7, 0x33, 3, 0x37, 3}, /* same up/running: union, multicast s smaller index */
        {0x21, 3, 0x31, 7, 0x31, 3},        /* union, s larger index: r keeps its index */
        {0x31, 7, 0x01 | 0x10, 3, 0x31, 7}, /* r up and running, s up only: r stays */
        {0x11, 7, 0x31, 3, 0x31, 3},        /* r up not running, s running: s wins */
        {0x30, 7, 0x12, 3, 0x10, 7},        /* neither up: intersection */
    };
    for (const auto &c : cases) {
        // The merge rewrites its input, so each row gets fresh addresses and records. The order in
        // the pair matters, as the rules treat r, the first record, differently from s.
        struct sockaddr_in x = v4(0x0A000009);
        struct sockaddr_in y = v4(0x0A000009);
        struct ORXOsapiSocket_InterfaceDescription pair[2] = {record("r", c.ri, (struct sockaddr *)&x, c.rf),
                                                              record("s", c.si, (struct sockaddr *)&y, c.sf)};
        pointNamesAtBuffers(pair, 2);
        uint32_t n = 2;
        ORXOsapiInterfaceTracker_mergeDuplicatedInterfacesUnsafe(pair, &n);
        ASSERT_EQ(n, 1u);
        // The rows have no names, so a failure prints both input flags in hex to identify the row.
        EXPECT_EQ(pair[0].flags, c.flags) << std::hex << c.rf << " " << c.sf;
        EXPECT_EQ(pair[0].index, c.index) << std::hex << c.rf << " " << c.sf;
    }
    // The 0x30 in the last row is the only input of this test with the running bit 0x20 but
    // without the up bit 0x01.
    EXPECT_TRUE(logged("Found network interface running but not up."));
}

// Holds values copied out of an event, so the test can read them after the callback has returned.
struct Seen {
    int32_t kind;
    uint32_t address; /* host order */
    uint32_t flags;
    std::string name;
};

// Hands events over from the tracker's thread to the test thread. The listener carries a raw
// pointer to this object, so the tracker has to be deleted before the log goes out of scope.
// Events are appended and never cleared, which lets a test check totals at its end.
struct EventLog {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Seen> events;

    // Static, so that it fits a plain function pointer. The log itself arrives through param.
    static void onChange(void *param, struct ORXOsapiInterfaceTracker *,
                         const struct ORXOsapiInterfaceTrackerEvent *event)
    {
        EventLog *self = (EventLog *)param;
        Seen s;
        s.kind = event->kind;
        // An address that is not IPv4 is stored as 0, which no test waits for or counts.
        s.address = event->description->address->sa_family == AF_INET
                        ? ntohl(((const struct sockaddr_in *)event->description->address)->sin_addr.s_addr)
                        : 0;
        s.flags = event->description->flags;
        s.name = event->description->name;
        // The copy is complete before the lock is taken, so the mutex is held just for the append
        // and the wake-up.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.push_back(s);
        self->cv.notify_all();
    }
    /* Waits for an event of that kind for that address; returns it. */
    bool waitFor(int32_t kind, uint32_t address, Seen *out, int seconds = 5)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before the first sleep, so an event that arrived before the call
        // is found too. The search starts at the oldest event: with two matches it returns the
        // earlier one. On timeout the result is false and *out is left untouched.
        return cv.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (const Seen &s : events) {
                if (s.kind == kind && s.address == address) {
                    if (out != nullptr) {
                        *out = s;
                    }
                    return true;
                }
            }
            return false;
        });
    }
    // Counts events of all kinds, so one address that was added, changed and removed gives 3.
    size_t countFor(uint32_t address)
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const Seen &s : events) {
            n += s.address == address ? 1 : 0;
        }
        return n;
    }
};

// Builds a request that tracks IPv4 only. A period of 0 is passed by the tests whose mode is not
// polling. The memset matters because the callers set no other fields.
struct ORXOsapiInterfaceTrackerProperty property(int32_t mode, uint32_t required, uint32_t periodMs)
{
    struct ORXOsapiInterfaceTrackerProperty p;
    memset(&p, 0, sizeof(p));
    p.addressKind = ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4;
    p.mode = mode;
    p.requiredFlags = required;
    p.pollingPeriodMs = periodMs;
    strcpy(p.threadName, "zIfTracker");
    return p;
}

TEST_F(InterfaceTrackerTest, ModesAndLoan)
{
    EventLog log;
    struct ORXOsapiInterfaceTrackerListener listener = {&log, EventLog::onChange};
    auto polling = property(ORX_OSAPI_INTERFACE_TRACKER_MODE_POLLING, 0x01, 1500);
    /* A name of all 16 characters, no NUL: the tracker must not read past it. */
    memset(polling.threadName, 'z', sizeof(polling.threadName));
    struct ORXOsapiInterfaceTracker *t = ORXOsapiInterfaceTracker_new(&listener, &polling);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ORXOsapiInterfaceTracker_isPollingEnabled(t), 1);
    struct ORXOsapiSocket_InterfaceDescription *d = nullptr;
    uint32_t n = 0;
    // The array is read between the loan and its return, while the tracker's thread may be
    // running.
    ASSERT_EQ(ORXOsapiInterfaceTracker_loanInterfaceArray(t, &d, &n), 1);
    bool loopback = false;
    for (uint32_t i = 0; i < n; ++i) {
        // The required flag 0x01 must hold for each listed record, not just for some.
        EXPECT_EQ(d[i].flags & 0x01u, 0x01u);
        // The cast to sockaddr_in relies on property() asking for IPv4 addresses. 0x7F000001 is
        // 127.0.0.1.
        loopback = loopback || ntohl(((struct sockaddr_in *)d[i].address)->sin_addr.s_addr) == 0x7F000001;
    }
    EXPECT_TRUE(loopback) << "127.0.0.1 on lo is up";
    ORXOsapiInterfaceTracker_returnInterfaceArrayLoan(t);
    ORXOsapiInterfaceTracker_delete(t);

    auto notifying = property(ORX_OSAPI_INTERFACE_TRACKER_MODE_NOTIFICATION, 0x01, 0);
    t = ORXOsapiInterfaceTracker_new(&listener, &notifying);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ORXOsapiInterfaceTracker_isPollingEnabled(t), 0);
    ORXOsapiInterfaceTracker_delete(t);

    auto automatic = property(ORX_OSAPI_INTERFACE_TRACKER_MODE_AUTOMATIC, 0x01, 0);
    t = ORXOsapiInterfaceTracker_new(&listener, &automatic);
    ASSERT_NE(t, nullptr);
    // Automatic mode is expected to settle on notifications, so it reports polling as off just
    // like the mode before it.
    EXPECT_EQ(ORXOsapiInterfaceTracker_isPollingEnabled(t), 0);
    ORXOsapiInterfaceTracker_delete(t);
    EXPECT_EQ(log.events.size(), 0u) << "nothing changed, nothing reported";

    // A null tracker is reported in the log instead of being dereferenced.
    ORXOsapiInterfaceTracker_returnInterfaceArrayLoan(nullptr);
    EXPECT_TRUE(logged("Interface Tracker null"));
}

/* A mode the tracker does not know, where the kernel offers notifications,
 * starts no thread: the test drives the updates itself. An update that finds
 * nothing new returns 0 and leaves the loaned list as it was; a change
 * rotates the lists. */
TEST_F(InterfaceTrackerTest, UpdateKeepsTheCurrentListWhenNothingChanged)
{
    // Static storage keeps the registered address and records valid even if a failed ASSERT leaves
    // the function early. The fake is registered but not yet enabled, so the first list holds real
    // interfaces alone.
    static struct sockaddr_in fakeAddress = v4(0x0A5A0001);
    static struct ORXOsapiSocket_InterfaceDescription fakes[1];
    fakes[0] = record("fakeU", 88, (struct sockaddr *)&fakeAddress, 0x33);
    pointNamesAtBuffers(fakes, 1);
    ASSERT_EQ(ORXOsapiTestHelper_setFakeInterfaces(fakes, 1), 1);

    EventLog log;
    struct ORXOsapiInterfaceTrackerListener listener = {&log, EventLog::onChange};
    auto p = property(3, 0x01, 0);
    struct ORXOsapiInterfaceTracker *t = ORXOsapiInterfaceTracker_new(&listener, &p);
    ASSERT_NE(t, nullptr);
    // A polling tracker runs a thread that could find a change first, and the return values
    // checked below would then depend on timing.
    if (ORXOsapiInterfaceTracker_isPollingEnabled(t)) {
        ORXOsapiInterfaceTracker_delete(t);
        ORXOsapiTestHelper_setFakeInterfaces(nullptr, 0);
        GTEST_SKIP() << "no route-netlink notifications: the tracker polls";
    }
    // Gives the loan back at once and keeps the pointers for later comparison. That works because
    // no thread runs in this mode, so the lists change only when the test calls for an update. A
    // failed ASSERT in here leaves just the lambda.
    auto loan = [t](struct ORXOsapiSocket_InterfaceDescription **d, uint32_t *n) {
        ASSERT_EQ(ORXOsapiInterfaceTracker_loanInterfaceArray(t, d, n), 1);
        ORXOsapiInterfaceTracker_returnInterfaceArrayLoan(t);
    };
    struct ORXOsapiSocket_InterfaceDescription *first = nullptr;
    uint32_t firstCount = 0;
    loan(&first, &firstCount);

    struct ORXOsapiSocket_InterfaceDescription *d = nullptr;
    uint32_t n = 0;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(ORXOsapiInterfaceTracker_updateInterfaces(t), 0);
        loan(&d, &n);
        // The same pointer shows that the current list was kept, not replaced by an equal one.
        EXPECT_EQ(d, first);
        EXPECT_EQ(n, firstCount);
    }

    ORXOsapiTestHelper_enableFakeInterface(0);
    EXPECT_EQ(ORXOsapiInterfaceTracker_updateInterfaces(t), 1);
    loan(&d, &n);
    EXPECT_NE(d, first) << "a change rotates the lists";
    // The fake's flags 0x33 include the required 0x01, so it is listed. Fakes come after the real
    // interfaces, which puts it at n - 1.
    ASSERT_EQ(n, firstCount + 1);
    EXPECT_STREQ(d[n - 1].name, "fakeU");
    // The change was taken over by the update before, so the same state now counts as nothing new.
    EXPECT_EQ(ORXOsapiInterfaceTracker_updateInterfaces(t), 0);

    ORXOsapiTestHelper_disableFakeInterface(0);
    EXPECT_EQ(ORXOsapiInterfaceTracker_updateInterfaces(t), 1);
    loan(&d, &n);
    EXPECT_EQ(n, firstCount);
    EXPECT_EQ(log.events.size(), 0u) << "updates alone report nothing";

    ORXOsapiInterfaceTracker_delete(t);
    ORXOsapiTestHelper_setFakeInterfaces(nullptr, 0);
}

/* Fake interfaces switched by their (atomic) enabled marks only, so the
 * polling thread never reads a record while the test writes it. Two fakes
 * share one address and index: enabling the running one while the other is
 * on merges them into the running flags, a flags change. */
TEST_F(InterfaceTrackerTest, PollingReportsFakeInterfaceChanges)
{
    static struct sockaddr_in fakeAddress = v4(0x0A580001);
    static struct ORXOsapiSocket_InterfaceDescription fakes[2];
    // Both fakes are up, but only the second has the running bit: 0x13 | 0x20 is 0x33.
    fakes[0] = record("fake0", 77, (struct sockaddr *)&fakeAddress, 0x13);
    fakes[1] = record("fake0", 77, (struct sockaddr *)&fakeAddress, 0x33);
    pointNamesAtBuffers(fakes, 2);
    ASSERT_EQ(ORXOsapiTestHelper_setFakeInterfaces(fakes, 2), 1);

    EventLog log;
    struct ORXOsapiInterfaceTrackerListener listener = {&log, EventLog::onChange};
    // Polling every 30 ms lets each change show up long before the 5 seconds of waitFor() run out.
    auto p = property(ORX_OSAPI_INTERFACE_TRACKER_MODE_POLLING, 0x01, 30);
    struct ORXOsapiInterfaceTracker *t = ORXOsapiInterfaceTracker_new(&listener, &p);
    ASSERT_NE(t, nullptr);

    Seen seen;
    ORXOsapiTestHelper_enableFakeInterface(0);
    ASSERT_TRUE(log.waitFor(ORX_OSAPI_INTERFACE_TRACKER_EVENT_ADDED, 0x0A580001, &seen));
    EXPECT_EQ(seen.flags, 0x13u);
    EXPECT_EQ(seen.name, "fake0");

    // Fake 1 goes on before fake 0 goes off. In the other order a poll in between could find
    // neither and report the address as removed.
    ORXOsapiTestHelper_enableFakeInterface(1);
    // A poll may fall between the two calls or not. The merge of both gives 0x33 and fake 1 alone
    // gives 0x33, so one change is reported either way.
    ORXOsapiTestHelper_disableFakeInterface(0);
    ASSERT_TRUE(log.waitFor(ORX_OSAPI_INTERFACE_TRACKER_EVENT_CHANGED, 0x0A580001, &seen));
    EXPECT_EQ(seen.flags, 0x33u);

    ORXOsapiTestHelper_disableFakeInterface(1);
    ASSERT_TRUE(log.waitFor(ORX_OSAPI_INTERFACE_TRACKER_EVENT_REMOVED, 0x0A580001, &seen));
    /* Nothing more while nothing changes. */
    usleep(150 * 1000);
    // One added, one changed and one removed event. The pause covers about five polling periods,
    // enough for a repeated report to show.
    EXPECT_EQ(log.countFor(0x0A580001), 3u);

    ORXOsapiInterfaceTracker_delete(t);
    ORXOsapiTestHelper_setFakeInterfaces(nullptr, 0);
}

/* ---- Real interfaces, inside a network namespace of a child process ----- */

int childScenario(const std::function<void(const std::string &)> &say)
{
    const char *kind = "dummy";
    if (system("ip link add zt0 type dummy >/dev/null 2>&1") != 0) {
        // A veth runs only while its peer is up, so zt1 is brought up together with zt0 later.
        // With a dummy there is no zt1, and the failure of that command is ignored.
        kind = "veth";
        if (system("ip link add zt0 type veth peer name zt1 >/dev/null 2>&1") != 0) {
            say("neither dummy nor veth interfaces can be created");
            return sockettest::CHILD_SKIP;
        }
    }
    say(std::string("with a ") + kind + " interface");

    EventLog log;
    struct ORXOsapiInterfaceTrackerListener listener = {&log, EventLog::onChange};
    // No flags are required, because the first address is added while zt0 is still down. With 0x01
    // required, that address would not be listed yet.
    auto p = property(ORX_OSAPI_INTERFACE_TRACKER_MODE_NOTIFICATION, 0, 0);
    struct ORXOsapiInterfaceTracker *t = ORXOsapiInterfaceTracker_new(&listener, &p);
    if (t == nullptr) {
        say("tracker creation failed");
        return 1;
    }
    // Each later step runs only while rc is 0, so the first failure is the one reported and
    // control still reaches the delete at the end.
    int rc = 0;
    Seen seen;
    const uint32_t address = 0x0A4D0001; /* 10.77.0.1 */
    const uint32_t second = 0x0A4D0002;  /* 10.77.0.2 */
    // The event must carry neither 0x01 nor 0x20, as the interface has not been brought up.
    if (system("ip addr add 10.77.0.1/24 dev zt0") != 0 ||
        !log.waitFor(ORX_OSAPI_INTERFACE_TRACKER_EVENT_ADDED, address, &seen)) {
        say("no added event");
        rc = 1;
    } else if (seen.name != "zt0" || (seen.flags & 0x21) != 0) {
        say("added event for " + seen.name + " with flags " + std::to_string(seen.flags));
        rc = 1;
    }
    /* Down to up and running: exactly one flags-changed event. */
    if (rc == 0 && (system("ip link set zt0 up && (ip link set zt1 up 2>/dev/null || true)") != 0 ||
                    !log.waitFor(ORX_OSAPI_INTERFACE_TRACKER_EVENT_CHANGED, address, &seen))) {
        say("no changed event");
        rc = 1;
    } else if (rc == 0 && (seen.flags & 0x21) != 0x21) {
        say("changed event with flags " + std::to_string(seen.flags));
        rc = 1;
    }
    // By now zt0 is up, so the second address starts with its final flags and gets no changed
    // event of its own.
    if (rc == 0 && (system("ip addr add 10.77.0.2/24 dev zt0") != 0 ||
                    !log.waitFor(ORX_OSAPI_INTERFACE_TRACKER_EVENT_ADDED, second, &seen))) {
        say("no added event for the second address");
        rc = 1;
    }
    /* Unplugging the interface: one removed event per address. */
    if (rc == 0 &&
        (system("ip link del zt0") != 0 || !log.waitFor(ORX_OSAPI_INTERFACE_TRACKER_EVENT_REMOVED, address, &seen) ||
         !log.waitFor(ORX_OSAPI_INTERFACE_TRACKER_EVENT_REMOVED, second, &seen))) {
        say("no removed events");
        rc = 1;
    }
    if (rc == 0) {
        usleep(200 * 1000); /* room for a stray late event */
        // The first address was added, changed and removed, which makes 3. The second was only
        // added and removed, which makes 2.
        if (log.countFor(address) != 3 || log.countFor(second) != 2) {
            say("events: " + std::to_string(log.countFor(address)) + " for 10.77.0.1 (3 expected), " +
                std::to_string(log.countFor(second)) + " for 10.77.0.2 (2 expected)");
            rc = 1;
        }
    }
    ORXOsapiInterfaceTracker_delete(t);
    return rc;
}

TEST_F(InterfaceTrackerTest, NotificationsInNetworkNamespace)
{
    std::string report;
    // The scenario runs in a child process, where a failed EXPECT would not count for this test.
    // It answers with a return code and with text collected in report.
    const int rc = sockettest::runInNetworkNamespace(childScenario, &report);
    if (rc == sockettest::CHILD_SKIP) {
        GTEST_SKIP() << report << "(the fake-interface test covers the tracker instead)";
    }
    EXPECT_EQ(rc, 0) << report;
    // Printed on success as well, so the output shows which kind of interface was used.
    std::cout << "[ namespace ] " << report;
}

} // namespace
