/* The interpreter's marks on the calling thread's activity context: the
 * "PARSE MESSAGE" entry for the length of a message, and the security
 * category while an unprotected message is refused, cleared afterwards. */
#include "mig/interpreter/InterpreterTestSupport.h"

#include "osapi/context/ActivityContext.h"
#include "transport/common/Transport.h"

namespace interptest {
namespace {

uint32_t g_categoriesAtLog = 0;
uint32_t g_depthAtLog = 0;
char g_textAtLog[512];

int32_t recordContext(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char *line) noexcept
{
    if (line != nullptr && strstr(line, "received unencoded rtps message") != nullptr) {
        const ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
        g_categoriesAtLog = context != nullptr ? context->categoryFlags : 0xFFFFFFFFu;
        g_depthAtLog = context != nullptr ? context->depth : 0xFFFFFFFFu;
        ORXOsapiActivityContext_getString(g_textAtLog, sizeof(g_textAtLog));
    }
    return 0;
}

class InterpreterActivityTest : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
        ORXOsapiContextTss *tss = nullptr;
        ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                          ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
                  1);
        MIGLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
        ORXLog_registerOnMessageMethod(recordContext);
        g_categoriesAtLog = 0;
        g_depthAtLog = 0;
        g_textAtLog[0] = '\0';
    }
    void TearDown() override
    {
        stopInterpreter();
        ORXOsapiContextSupport_finalizeContextTss();
        ORXOsapiContextSupport_disable();
        InterpreterFixture::TearDown();
    }
    static void expectLeftClean()
    {
        const ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->categoryFlags & ORX_LOG_CATEGORY_SECURITY, 0u);
        EXPECT_EQ(context->depth, 0u);
    }
};

TEST_F(InterpreterActivityTest, RefusedUnprotectedMessageIsMarkedSecurityWhileLogged)
{
    MIGInterpreterProperty p = MIG_INTERPRETER_PROPERTY_DEFAULT;
    p.isRtpsPskProtected = 1;
    ASSERT_NE(makeInterpreter(&p), nullptr);
    parse(cat({header(), heartbeat(0, 0x000001C2u)}));
    EXPECT_NE(g_categoriesAtLog & ORX_LOG_CATEGORY_SECURITY, 0u);
    EXPECT_EQ(g_depthAtLog, 1u) << "inside PARSE MESSAGE";
    EXPECT_STREQ(g_textAtLog, "PARSE MESSAGE");
    expectLeftClean();
}

TEST_F(InterpreterActivityTest, SourceEntryNamesTheSenderWhenAskedFor)
{
    MIGInterpreterProperty p = MIG_INTERPRETER_PROPERTY_DEFAULT;
    p.isRtpsPskProtected = 1;
    p.activityContextEnabled = 1;
    ASSERT_NE(makeInterpreter(&p), nullptr);
    ZEPH_Transport_CaptureInfo info;
    memset(&info, 0, sizeof(info));
    info.transport_classid = 1;
    info.source_address.network_ordered_value[12] = 127;
    info.source_address.network_ordered_value[15] = 1;
    info.source_port = 7400;
    const Bytes m = cat({header(), heartbeat(0, 0x000001C2u)});
    std::vector<uint32_t> aligned(m.size() / 4 + 1);
    memcpy(aligned.data(), m.data(), m.size());
    const VRAKBuffer buffer = {static_cast<int32_t>(m.size()), reinterpret_cast<char *>(aligned.data())};
    MIGInterpreterContext *c = MIGInterpreter_getContext(interpreter, 1, worker);
    ASSERT_NE(c, nullptr);
    MIGInterpreter_parse(interpreter, c, &buffer, &reception, &info, worker);
    EXPECT_EQ(g_depthAtLog, 2u);
    EXPECT_NE(strstr(g_textAtLog, "@127.0.0.1:7400"), nullptr) << g_textAtLog;
    expectLeftClean();

    info.transport_classid = 0x01000000;
    MIGInterpreter_parse(interpreter, c, &buffer, &reception, &info, worker);
    EXPECT_NE(strstr(g_textAtLog, "@shmem"), nullptr) << g_textAtLog;
    expectLeftClean();
}

} // namespace
} // namespace interptest
