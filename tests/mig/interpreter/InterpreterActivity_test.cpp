/* The interpreter's marks on the calling thread's activity context: the
 * "PARSE MESSAGE" entry for the length of a message, and the security
 * category while an unprotected message is refused, cleared afterwards. */
#include "mig/interpreter/InterpreterTestSupport.h"

#include "osapi/context/ActivityContext.h"

namespace interptest {
namespace {

uint32_t g_categoriesAtLog = 0;
uint32_t g_depthAtLog = 0;

int32_t recordContext(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char *line) noexcept
{
    if (line != nullptr && strstr(line, "received unencoded rtps message") != nullptr) {
        const ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
        g_categoriesAtLog = context != nullptr ? context->categoryFlags : 0xFFFFFFFFu;
        g_depthAtLog = context != nullptr ? context->depth : 0xFFFFFFFFu;
    }
    return 0;
}

class InterpreterActivityTest : public InterpreterFixture {};

TEST_F(InterpreterActivityTest, RefusedUnprotectedMessageIsMarkedSecurityWhileLogged)
{
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    ORXOsapiContextTss *tss = nullptr;
    ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                      ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
              1);
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    ORXLog_registerOnMessageMethod(recordContext);
    MIGInterpreterProperty p = MIG_INTERPRETER_PROPERTY_DEFAULT;
    p.isRtpsPskProtected = 1;
    ASSERT_NE(makeInterpreter(&p), nullptr);
    g_categoriesAtLog = 0;
    parse(cat({header(), heartbeat(0, 0x000001C2u)}));
    EXPECT_NE(g_categoriesAtLog & ORX_LOG_CATEGORY_SECURITY, 0u);
    EXPECT_EQ(g_depthAtLog, 1u) << "inside PARSE MESSAGE";
    const ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->categoryFlags & ORX_LOG_CATEGORY_SECURITY, 0u);
    EXPECT_EQ(context->depth, 0u);
    stopInterpreter();
    ORXOsapiContextSupport_finalizeContextTss();
    ORXOsapiContextSupport_disable();
}

}  // namespace
}  // namespace interptest
