/* Received messages go to network capture: each message walked to its end
 * becomes one inbound frame with its reception time; a message that ends
 * early does not, and a manager that records only sent traffic gets
 * nothing. */
#include "mig/interpreter/InterpreterTestSupport.h"

#include <unistd.h>

#include "netio_cap/CaptureTestSupport.h"
#include "netio_cap/manager/Manager.h"
#include "transport/common/Transport.h"

namespace interptest {
namespace {

struct CaptureCase {
    const char *name;
    int32_t directionMask;
    size_t frames; /* of the two messages below, one well-formed */
};

class InterpreterCaptureTest : public InterpreterFixture, public ::testing::WithParamInterface<CaptureCase> {
protected:
    void TearDown() override
    {
        stopInterpreter();
        ORXNetioCapManager_delete(manager_);
        ORXNetioCap_disableNetworkCapture();
        unlink((dir_ + "/in.pcap").c_str());
        rmdir(dir_.c_str());
        InterpreterFixture::TearDown();
    }

    std::string dir_;
    ORXNetioCapManager *manager_ = nullptr;
};

TEST_P(InterpreterCaptureTest, ParsedMessagesAreCapturedInbound)
{
    char pattern[] = "/tmp/migcapXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(ORXNetioCap_enableNetworkCapture(), 1);
    const uint32_t prefix[3] = {1, 2, 3};
    manager_ = ORXNetioCapManager_new("in", prefix, nullptr);
    ASSERT_NE(manager_, nullptr);
    ORXNetioCapManagerParams params;
    ASSERT_EQ(ORXNetioCapManager_getDefaultParams(&params), 1);
    params.directionMask = GetParam().directionMask;
    ASSERT_EQ(ORXNetioCapManager_start(manager_, (dir_ + "/in").c_str(), &params), 1);
    interpreter = MIGInterpreter_new(database, tableEa, &RECEIVER, &objectListener, nullptr, &interpreterClock.clock,
                                     manager_, worker);
    ASSERT_NE(interpreter, nullptr);

    ZEPH_Transport_CaptureInfo info;
    memset(&info, 0, sizeof(info));
    info.transport_classid = 1;
    info.source_port = 7400;
    const Bytes good = cat({header(), heartbeat(0, 0x000001C2u)});
    const Bytes bad = [&] {
        Bytes b = good;
        b[0] = 'X';
        return b;
    }();
    MIGInterpreterContext *c = MIGInterpreter_getContext(interpreter, 1, worker);
    ASSERT_NE(c, nullptr);
    for (const Bytes *message : {&good, &bad}) {
        std::vector<uint32_t> aligned(message->size() / 4 + 1);
        memcpy(aligned.data(), message->data(), message->size());
        const VRAKBuffer buffer = {static_cast<int32_t>(message->size()), reinterpret_cast<char *>(aligned.data())};
        MIGInterpreter_parse(interpreter, c, &buffer, &reception, &info, worker);
    }
    ORXNetioCapManager_stop(manager_);

    std::vector<captest::Record> records;
    ASSERT_TRUE(captest::readPcap(captest::readFile(dir_ + "/in.pcap"), records));
    ASSERT_EQ(records.size(), GetParam().frames);
    if (!records.empty()) {
        EXPECT_EQ(records[0].seconds, 77u);
        captest::Packet p;
        ASSERT_TRUE(captest::parsePacket(records[0].packet, p));
        ASSERT_NE(p.param(0x0009), nullptr);
        EXPECT_EQ(*p.param(0x0009), (Bytes{1}));
        ASSERT_NE(p.param(0x00C0), nullptr);
        EXPECT_EQ(*p.param(0x00C0), good);
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, InterpreterCaptureTest,
                         ::testing::Values(CaptureCase{"Both", 3, 1}, CaptureCase{"InboundOnly", 2, 1},
                                           CaptureCase{"OutboundOnly", 1, 0}),
                         [](const ::testing::TestParamInfo<CaptureCase> &i) { return std::string(i.param.name); });

} // namespace
} // namespace interptest
