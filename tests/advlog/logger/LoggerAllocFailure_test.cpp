/* Every allocation failure while the advanced logger is set up (preinit,
 * init, install, as the API library does), used by a thread with a worker
 * and with the global devices, and taken down again: nothing leaks and
 * every half-made state can be finalized. */
#include "advlog/logger/Logger.h"

#include <gtest/gtest.h>

#include <string.h>

#include "support/ZephcStandIn.h"
#include "log/common/Log.h"
#include "support/AllocFailureWalk.h"

namespace {

char g_memory[256];

void logLines(int count)
{
    for (int i = 0; i < count; ++i) {
        ADVLOGLogger_onLogMessage(0, 2, 0, 0, 0, "a line for the walk\n");
    }
}

bool setUpUseAndTearDown()
{
    /* Uninstalling puts the default output back; the walk's hook is kept. */
    const ORXLogOnMessageMethod hook = ORXLog_onMessage;
    const bool started = zephc_standin::start();
    if (started) {
        ADVLOGLogger_setDeviceBuiltinMemory(g_memory, (int32_t)sizeof(g_memory), nullptr,
                                            ADVLOG_LOGGER_DEVICE_SCOPE_GLOBAL);
        logLines(2);
        if (zephc_standin::attachThread("walker") != nullptr) {
            logLines(12); /* more than a queue holds */
        }
    }
    zephc_standin::stop();
    ORXLog_registerOnMessageMethod(hook);
    return started;
}

TEST(LoggerAllocFailure, SetUpUseAndTearDown)
{
    const allocwalk::Result r = allocwalk::walk([] { return setUpUseAndTearDown(); });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 10);
}

} // namespace
