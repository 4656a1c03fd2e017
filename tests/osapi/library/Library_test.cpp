#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "osapi/library/Library.h"

namespace {

class LibraryTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ORXOsapiLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    }

    static bool logged(const char *text) { return logtest::logged(text); }
};

TEST_F(LibraryTest, NameComposition)
{
    struct {
        std::string name;
        int32_t ok;
        std::string composed;
    } cases[] = {
        {"NtDll", 1, "libNtDll.so"},
        {"/opt/zeph/lib/odbc", 1, "/opt/zeph/lib/libodbc.so"},
        {"libfoo.so.1", 1, "libfoo.so.1"},
        {"/x/libbar.so", 1, "/x/libbar.so"},
        {"my.software", 1, "libmy.software.so"},
        {"dir/", 0, ""},
        {"", 0, ""},
        {std::string(600, 'a'), 0, ""},
        {std::string(509, 'a'), 0, ""}, /* "lib" + name is 512 > 511 */
        {std::string(506, 'a'), 0, ""}, /* fits with "lib", not with ".so" */
        {std::string(505, 'a'), 1, "lib" + std::string(505, 'a') + ".so"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        char buffer[ORX_OSAPI_LIBRARY_NAME_BUFFER_SIZE];
        EXPECT_EQ(ORXOsapiLibrary_getFullSharedLibraryName(buffer, sizeof(buffer), c.name.c_str(), 1), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(buffer), c.composed);
        }
    }
    logtest::clearCaptured();
    char buffer[64];
    ORXOsapiLibrary_getFullSharedLibraryName(buffer, sizeof(buffer), "dir/", 0);
    EXPECT_TRUE(logged("invalid library name: dir/"));
    logtest::clearCaptured();
    ORXOsapiLibrary_getFullSharedLibraryName(buffer, sizeof(buffer), "libz.so", 0);
    EXPECT_TRUE(logged("extension specified by user"));
}

TEST_F(LibraryTest, OpenLookUpAndClose)
{
    for (int32_t mode : {ORX_OSAPI_LIBRARY_RTLD_NOW, ORX_OSAPI_LIBRARY_RTLD_LAZY}) {
        void *h = ORXOsapiLibrary_open(ZEPH_TEST_PLUGIN_DIR "/zephtestplugin", mode);
        ASSERT_NE(h, nullptr);
        auto answer = (int (*)(void))ORXOsapiLibrary_getSymbolAddress(h, "zephTestPlugin_answer");
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        logtest::clearCaptured();
        EXPECT_EQ(ORXOsapiLibrary_getSymbolAddress(h, "noSuchSymbol"), nullptr);
        EXPECT_TRUE(logged("!get symbol=noSuchSymbol"));
        EXPECT_EQ(ORXOsapiLibrary_close(h), 0);
    }
    /* A bare name goes through the system search. */
    void *z = ORXOsapiLibrary_openNoDebugModifier("z", ORX_OSAPI_LIBRARY_RTLD_NOW);
    ASSERT_NE(z, nullptr);
    EXPECT_NE(ORXOsapiLibrary_getSymbolAddress(z, "zlibVersion"), nullptr);
    EXPECT_EQ(ORXOsapiLibrary_close(z), 0);

    logtest::clearCaptured();
    EXPECT_EQ(ORXOsapiLibrary_close(nullptr), 1);
    EXPECT_TRUE(logged("!close ibrary"));
    EXPECT_EQ(ORXOsapiLibrary_isDynamicLibraryLoadingSupported(), 1);
    EXPECT_EQ(ORXOsapiLibrary_isSharedLibrary(), 1);
}

TEST_F(LibraryTest, OpenFailures)
{
    EXPECT_EQ(ORXOsapiLibrary_open("/nonexistent/zeph/nothing", ORX_OSAPI_LIBRARY_RTLD_NOW), nullptr);
    EXPECT_TRUE(logged("libnothing.so. Make sure the library"));
    logtest::clearCaptured();
    EXPECT_EQ(ORXOsapiLibrary_openEx("/nonexistent/zeph/nothing", 2, 0, 0), nullptr);
    EXPECT_EQ(ORXOsapiLibrary_openEx("", 2, 0, 0), nullptr);
    EXPECT_EQ(ORXOsapiLibrary_openEx(std::string(510, 'a').c_str(), 2, 0, 0), nullptr);
    EXPECT_TRUE(logtest::captured().empty());
}

/* Nothing is ever loaded from the working directory: neither through a
 * relative directory in the name nor through an empty LD_LIBRARY_PATH entry. */
TEST_F(LibraryTest, NeverLoadsFromTheWorkingDirectory)
{
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    ASSERT_EQ(chdir(ZEPH_TEST_PLUGIN_DIR), 0);
    const char *oldPath = getenv("LD_LIBRARY_PATH");
    const std::string savedPath = oldPath ? oldPath : "";

    EXPECT_EQ(ORXOsapiLibrary_open("./zephtestplugin", 2), nullptr);
    EXPECT_TRUE(logged("must be an absolute path"));

    setenv("LD_LIBRARY_PATH", "/nonexistent/zeph::/usr/lib", 1);
    logtest::clearCaptured();
    EXPECT_EQ(ORXOsapiLibrary_open("zephtestplugin", 2), nullptr);
    EXPECT_TRUE(logged("relative LD_LIBRARY_PATH entry"));
    setenv("LD_LIBRARY_PATH", ".", 1);
    EXPECT_EQ(ORXOsapiLibrary_open("zephtestplugin", 2), nullptr);

    if (oldPath) {
        setenv("LD_LIBRARY_PATH", savedPath.c_str(), 1);
    } else {
        unsetenv("LD_LIBRARY_PATH");
    }
    ASSERT_EQ(chdir(saved), 0);
}

} // namespace
