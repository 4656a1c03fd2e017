/* The anonymous writer's writes (plain, directed, to target locators),
 * periodic announcement, domain broadcast and liveliness assertion against
 * the real anonymous reader service in another process: the child (this
 * program again, AnonReaderPeer.Run) is a whole participant (the active
 * facade over the real UDPv4 transport) with one anonymous reader whose
 * entry ports are the remote reader's locator and the domain broadcast
 * locator. It reports every
 * sample its listener got, and the HEARTBEATs it saw (the anonymous reader
 * drops them with a warning, which the child captures), through a pipe. */
#include "commend/anonw/AnonWriterTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>

#include "commend/BeParticipant.h"
#include "commend/anonr/AnonReaderService.h"
#include "support/LogCapture.h"

namespace anonwtest {
namespace {

const MIGRtpsGuid READER = readerGuid(1);
const MIGRtpsGuidPrefix READER_PREFIX = {READER.hostId, READER.appId, READER.instanceId};
/* The fixture's generator prefix with the writer's object id. */
const MIGRtpsGuid WRITER = {0x01020304u, 0x05060708u, 0x090A0B0Cu, ANNOUNCER};

/* A loopback port nothing is bound to right now. */
uint16_t freePort()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    uint16_t port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &length) == 0) {
        port = ntohs(a.sin_port);
    }
    if (s >= 0) close(s);
    return port;
}

/* What the child's reader listener received: one line per sample. */
struct Delivered {
    std::mutex mutex;
    std::string lines;
    std::atomic<int> count{0};
};

int32_t onNewData(const COMMENDReaderSampleListener *listener, const void *, void *, void *,
                  const MIGGeneratorSample *sample, int32_t, const ORXNtpTime *, const void *, VRAKWorker *)
{
    auto *d = static_cast<Delivered *>(listener->userData);
    std::lock_guard<std::mutex> lock(d->mutex);
    d->lines += "sample ";
    if (sample->dataBuffer.pointer != nullptr && sample->dataBuffer.length > 0) {
        d->lines.append(sample->dataBuffer.pointer, (size_t)sample->dataBuffer.length);
    }
    d->lines += "\n";
    ++d->count;
    return 1;
}

/* The child: a participant with the anonymous reader on both ports; says
 * "ready" on `out`, then reports once `expected` samples and a HEARTBEAT
 * arrived or ten seconds passed. Exit status 0 when the participant came
 * up and went down cleanly. */
[[noreturn]] void runReader(uint16_t groupPort, uint16_t domainPort, int out, int expected)
{
    COMMENDLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
    COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
    logtest::ScopedCapture capture;
    beparticipant::Runtime rt;
    Delivered delivered;
    COMMENDReaderSampleListener listener{};
    listener.onNewData = onNewData;
    listener.userData = &delivered;
    COMMENDAnonReaderService *service = nullptr;
    bool ok = rt.start(READER_PREFIX, "anonr");
    if (ok) {
        service = COMMENDAnonReaderService_new(rt.database, &rt.facade->head, nullptr, rt.tablesEa, rt.worker);
        ok = service != nullptr;
    }
    if (ok) {
        COMMENDLocalReaderProperty property{};
        property.unicastLocatorCount = 2;
        property.unicastLocators[0] = beparticipant::udpv4Locator("127.0.0.1", groupPort);
        property.unicastLocators[1] = beparticipant::udpv4Locator("127.0.0.1", domainPort);
        property.multicastLocator.kind = -1;
        property.builtinMaxSampleSize = 1024; // the writer is a built-in announcer
        const unsigned char info[COMMEND_REMOTE_WRITER_INFO_SIZE] = {1};
        COMMENDReaderService *s = &service->base;
        ok = s->createReader(s, nullptr, READER.objectId, nullptr, &listener, nullptr, nullptr, &property, rt.recordEa,
                             rt.worker) == 1 &&
             s->assertRemoteWriter(s, READER.objectId, &WRITER, info, nullptr, nullptr, rt.worker) == 1;
    }
    (void)!::write(out, ok ? "R" : "F", 1);
    for (int i = 0; ok && i < 1000; ++i) {
        if (delivered.count.load() >= expected && logtest::logged("expected HB")) break;
        usleep(10000);
    }
    std::string report;
    {
        std::lock_guard<std::mutex> lock(delivered.mutex);
        report = delivered.lines;
    }
    report += "heartbeats " + std::to_string(logtest::countLogged("expected HB")) + "\n";
    for (const std::string &line : logtest::loggedLines()) report += "log " + line + "\n";
    (void)!::write(out, report.data(), report.size());
    ok = rt.stopWithService(service != nullptr ? &service->base : static_cast<COMMENDReaderService *>(nullptr)) && ok;
    _exit(ok ? 0 : 1);
}

/* The reader's process: this program again, told its ports and the
 * samples to wait for through the environment; skipped in a plain run. */
TEST(AnonReaderPeer, Run)
{
    const char *ports = getenv("ZEPH_ANONR_PORTS");
    const char *fd = getenv("ZEPH_REPORT_FD");
    if (ports == nullptr || fd == nullptr) {
        GTEST_SKIP() << "started by the reader test";
    }
    unsigned group = 0, domain = 0;
    int expected = 0;
    ASSERT_EQ(sscanf(ports, "%u %u %d", &group, &domain, &expected), 3);
    runReader((uint16_t)group, (uint16_t)domain, atoi(fd), expected);
}

class ReaderTest : public AnonWriterFixture {
protected:
    ReaderTest() { withUdpv4_ = true; }
};

TEST_F(ReaderTest, AnAnonymousReaderInAnotherProcessReceivesEverythingTheWriterSends)
{
    const uint16_t groupPort = freePort(), domainPort = freePort();
    ASSERT_NE(groupPort, 0);
    ASSERT_NE(domainPort, 0);
    ASSERT_NE(groupPort, domainPort);
    /* The write, the directed write, two target-locator writes, the
     * announcement and the domain broadcast. */
    constexpr int EXPECTED = 6;
    ReportingChild child;
    ASSERT_TRUE(child.spawn("AnonReaderPeer.Run", {"ZEPH_ANONR_PORTS=" + std::to_string(groupPort) + " " +
                                                   std::to_string(domainPort) + " " + std::to_string(EXPECTED)}));
    char ready = 0;
    pollfd readyFd = {child.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&readyFd, 1, 20000), 1);
    ASSERT_EQ(read(child.fd(), &ready, 1), 1);
    ASSERT_EQ(ready, 'R');

    COMMENDAnonWriterServiceWriterProperty p;
    const VRAKWeakReference writer = loopbackAnnouncer(groupPort, domainPort, READER, &p);
    ASSERT_FALSE(HasFailure());

    setSample(1, "plain write");
    EXPECT_EQ(write(writer), 1);
    setSample(2, "directed write");
    sample_.directedReaderGuid = READER;
    EXPECT_EQ(write(writer), 1);

    /* Target locators: the reader's own locator, then the domain
     * broadcast locator (an extended message). */
    COMMENDAnonWriterServiceTargetLocator target;
    memset(&target, 0, sizeof(target));
    target.info.locator = netiotest::loopbackLocatorInfo(groupPort).locator;
    VRAKInlineList targets;
    VRAKInlineList_init(&targets);
    VRAKInlineList_addNodeToBackEA(&targets, &target.node);
    setSample(3, "targeted");
    sample_.targetLocators = &targets;
    sample_.targetLocatorCount = 1;
    EXPECT_EQ(write(writer), 1);
    setSample(4, "targeted to the domain");
    sample_.targetLocators = &targets;
    sample_.targetLocatorCount = 1;
    target.info.locator = p.domainBroadcastLocator;
    EXPECT_EQ(write(writer), 1);

    EXPECT_EQ(service_->parent.assertLiveliness(&service_->parent, &writer, worker_), 1);
    setSample(5, "announced");
    fireAfter(5); // the periodic announcement and the domain broadcast

    int status = -1;
    const std::string report = child.finish(&status);
    EXPECT_EQ(status, 0) << report;

    std::map<std::string, int> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) ++lines[line];
    EXPECT_EQ(lines["sample plain write"], 1) << report;
    EXPECT_EQ(lines["sample directed write"], 1) << report;
    EXPECT_EQ(lines["sample targeted"], 1) << report;
    EXPECT_EQ(lines["sample targeted to the domain"], 1) << report;
    EXPECT_EQ(lines["sample announced"], 2) << report; // to the reader's locator and as the domain broadcast
    EXPECT_EQ(lines["heartbeats 1"], 1) << report;
}

} // namespace
} // namespace anonwtest
