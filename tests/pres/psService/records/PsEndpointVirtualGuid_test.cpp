/* The virtual GUID of a new endpoint: from its persistent-storage file,
 * read through unixODBC's SQLite driver, else from its property, else its
 * own GUID. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dl_driver/odbcSetup/OdbcSetup.h"
#include "pres/PresLog.h"
#include "pres/participant/OdbcConnectionGroup.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "support/LogFixture.h"
#include "support/OdbcTestSupport.h"

namespace {

// Runs PRESPsService_getEndpointVirtualGuid against SQLite files on disk and checks both the GUID
// it returns and what it logs. A test changes the fixture's settings, property or file, and get
// then passes that shared state on in one call. createTable builds the file with the sqlite3
// command-line tool, so the stored GUID does not come from the code being tested. The runtime
// folder is registered here during static initialization, before SetUp needs it to build its
// paths.
const bool kRuntimeFolder = odbctest::registerRuntimeFolder();

class PsEndpointVirtualGuid : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        ASSERT_TRUE(kRuntimeFolder);
        char driver[DLDRIVER_ODBC_SETUP_PATH_MAX];
        ASSERT_EQ(DLDRIVEROdbcSetup_getDriverDirectory(driver, sizeof(driver)), 1);
        driverLibrary_ = std::string(driver) + "/libsqlite3odbc.so";
        // The process id keeps test processes running at the same time apart; tests within one
        // process share the path, hence the removal both before and after each test.
        file_ = odbctest::runtimeFolder()->folder() + "/endpoint" + std::to_string(getpid()) + ".db";
        std::filesystem::remove(file_);
        memset(&durability_, 0, sizeof(durability_));
        durability_.storageSettings.enable = 1;
        // The settings hold a bare pointer into file_, so the string must stay unmodified for as
        // long as durability_ is in use.
        durability_.storageSettings.fileName = const_cast<char *>(file_.c_str());
        durability_.storageSettings.journalKind = PRES_PERSISTENT_JOURNAL_WAL;
    }
    void TearDown() override
    {
        std::filesystem::remove(file_);
        ModuleLogFixture::TearDown();
    }
    // The GUID is stored in the table's name alone: two letters for the kind, then the GUID in
    // base 32. No row is inserted. It returns void because the fatal gtest assertion below
    // requires that.
    void createTable(const char *prefix, const MIGRtpsGuid &guid)
    {
        // Room for 28 characters and the terminating null; 128 bits at five bits a character take
        // at least 26.
        char name[29] = {0};
        MIGRtpsGuid_toBase32(&guid, name);
        const std::string command = "sqlite3 '" + file_ + "' \"CREATE TABLE " + prefix + name + " (x INTEGER);\"";
        ASSERT_EQ(system(command.c_str()), 0) << command;
    }
    int32_t get(MIGRtpsGuid *out, int32_t kind)
    {
        return PRESPsService_getEndpointVirtualGuid(out, &durability_, &property_, &own_, kind, driverLibrary_.c_str(),
                                                    nullptr);
    }

    std::string driverLibrary_;
    std::string file_;
    PRESDurabilityQosPolicy durability_;
    // All zeros counts as "no property set", which makes the look-up go on to own_.
    MIGRtpsGuid property_ = {0, 0, 0, 0};
    const MIGRtpsGuid own_ = {0x01010101u, 2u, 3u, 0x80000102u};
};

TEST_F(PsEndpointVirtualGuid, storedGuidOfTheEndpointsKind)
{
    const MIGRtpsGuid writer = {0x0A0B0C0Du, 0x11u, 0x22u, 0x102u};
    // Words with all bits set, with few bits and with only a high bit set, so that the conversion
    // to text and back is tried on more than small numbers.
    const MIGRtpsGuid reader = {0xFFFFFFFFu, 32u, 0x40000000u, 0x1C7u};
    createTable("WS", writer);
    // Both tables sit in the same file, so the kind passed to get is what selects between them.
    createTable("RS", reader);
    MIGRtpsGuid out = {};
    ASSERT_EQ(get(&out, PRES_PERSISTENT_STORAGE_KIND_WRITER_SAMPLES), 1) << logtest::allLogged();
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&out, &writer), 0);
    ASSERT_EQ(get(&out, PRES_PERSISTENT_STORAGE_KIND_READER_STATE), 1) << logtest::allLogged();
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&out, &reader), 0);
}

/* The settings reach the driver as connection attributes: the trace file
 * they name is written, and the attribute string may be longer than a data
 * source name could be. */
TEST_F(PsEndpointVirtualGuid, theSettingsReachTheDriver)
{
    const std::string folder = odbctest::runtimeFolder()->folder();
    std::string trace = folder + "/trace" + std::to_string(getpid()) + "_";
    // Pads the name with 't' to exactly the longest length the settings allow, the hardest case
    // for the attribute string.
    trace.append(PRES_PERSISTENT_STORAGE_FILE_NAME_MAX - trace.size(), 't');
    std::filesystem::remove(trace);
    durability_.storageSettings.traceFileName = const_cast<char *>(trace.c_str());
    const MIGRtpsGuid writer = {1u, 2u, 3u, 0x102u};
    createTable("WS", writer);
    MIGRtpsGuid out = {};
    ASSERT_EQ(get(&out, PRES_PERSISTENT_STORAGE_KIND_WRITER_SAMPLES), 1) << logtest::allLogged();
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&out, &writer), 0);
    // The file was removed before the call, so its presence now shows that the driver received the
    // setting.
    EXPECT_TRUE(std::filesystem::exists(trace));
    std::filesystem::remove(trace);
}

TEST_F(PsEndpointVirtualGuid, aFileWithoutAGuidFailsAndLeavesTheOutput)
{
    // The file opens as a valid database, but its prefix belongs to neither kind. The result is a
    // failure, not a silent fallback to the property or own_.
    createTable("XX", own_);
    // Sevens are a marker: a failing call that cleared or part-filled the output would change
    // hostId.
    MIGRtpsGuid out = {7, 7, 7, 7};
    EXPECT_EQ(get(&out, PRES_PERSISTENT_STORAGE_KIND_WRITER_SAMPLES), 0);
    EXPECT_TRUE(logtest::logged("Virtual GUID from persistent storage")) << logtest::allLogged();
    EXPECT_EQ(out.hostId, 7u);
}

TEST_F(PsEndpointVirtualGuid, withoutAFileThePropertyThenTheOwnGuid)
{
    MIGRtpsGuid out = {};
    /* Storage enabled, file missing: not read. */
    ASSERT_EQ(get(&out, PRES_PERSISTENT_STORAGE_KIND_WRITER_SAMPLES), 1);
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&out, &own_), 0);
    // Only the last word is non-zero, so a test for "set" that looked at hostId alone would miss
    // this property.
    property_ = {0, 0, 0, 0x3u};
    ASSERT_EQ(get(&out, PRES_PERSISTENT_STORAGE_KIND_WRITER_SAMPLES), 1);
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&out, &property_), 0);
    /* A present file is not read while storage is disabled. */
    createTable("WS", own_);
    // The file now stores own_ while the property differs from it, so reading the file by mistake
    // would give a different result.
    durability_.storageSettings.enable = 0;
    ASSERT_EQ(get(&out, PRES_PERSISTENT_STORAGE_KIND_WRITER_SAMPLES), 1);
    EXPECT_EQ(MIGRtpsGuid_compareFunction(&out, &property_), 0);
    // Falling back is a normal outcome, so none of the three calls may log anything.
    EXPECT_EQ(logtest::captured().size(), 0u) << logtest::allLogged();
}

} // namespace
