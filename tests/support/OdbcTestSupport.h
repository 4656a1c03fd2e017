/* Test support for the ODBC tests: a private runtime folder for the process
 * (XDG_RUNTIME_DIR points at it, so the data-source set-up puts its folders
 * there and the test removes them all at the end), and the data-source
 * set-up of the process made once. */
#ifndef tests_support_OdbcTestSupport_h
#define tests_support_OdbcTestSupport_h

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "dl_driver/odbcSetup/OdbcSetup.h"

namespace odbctest {

/* The data source that names the SQLite ODBC driver on this platform. */
constexpr const char *kDataSource = "Linux_64_Generic_SQLite";

class RuntimeFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/zeph_odbc_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string &folder() const { return folder_; }

private:
    std::string folder_;
};

inline RuntimeFolder *&runtimeFolder()
{
    static RuntimeFolder *folder = nullptr;
    return folder;
}

/* Keeps the driver manager, its set-up library and the SQLite driver loaded
 * for the whole process: they keep caches in their globals that they do not
 * free when they are unloaded, which would otherwise show as leaks once
 * their last user unloads them. */
inline void keepDriversLoaded()
{
    (void)dlopen("libodbc.so.2", RTLD_NOW | RTLD_NODELETE);
    (void)dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    char driver[DLDRIVER_ODBC_SETUP_PATH_MAX];
    if (DLDRIVEROdbcSetup_getDriverDirectory(driver, sizeof(driver))) {
        (void)dlopen((std::string(driver) + "/libsqlite3odbc.so").c_str(), RTLD_NOW | RTLD_NODELETE);
    }
}

/* Call from main-less test files at static-initialisation time; the drivers
 * stay loaded (keepDriversLoaded). */
inline bool registerRuntimeFolder()
{
    keepDriversLoaded();
    runtimeFolder() = new RuntimeFolder();
    ::testing::AddGlobalTestEnvironment(runtimeFolder());
    return true;
}

/* Writes the set-up files and an empty database folder (once per process). */
inline bool setUpDataSources()
{
    static const bool done = DLDRIVEROdbcSetup_testSetup(nullptr, nullptr, "sqlite") == 1;
    return done;
}

/* The sqlite3 tool's answer to a query on the data source's file. */
inline std::string sqliteTool(const std::string &sql)
{
    char folder[DLDRIVER_ODBC_SETUP_PATH_MAX];
    if (!DLDRIVEROdbcSetup_getDatabasePath(folder, sizeof(folder), nullptr)) return "<no path>";
    const std::string command = "sqlite3 '" + std::string(folder) + "/sqlite.db' \"" + sql + "\"";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "<no tool>";
    std::string out;
    char line[256];
    while (fgets(line, sizeof(line), pipe) != nullptr) out += line;
    pclose(pipe);
    return out;
}

} // namespace odbctest

#endif /* tests_support_OdbcTestSupport_h */
