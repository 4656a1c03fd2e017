/*
 * Tests the set-up that writes ODBC configuration files for SQLite and points the process at them
 * through ODBCINI, ODBCSYSINI and ODBCINSTINI. Tests run the set-up, read those variables back and
 * compare the files, folders and permissions with expectations built here. Folder names contain
 * the process id and an optional suffix, so a test can work out where its files must be. The
 * environment and the folders outlive a single set-up call, so the fixture cleans up after each
 * test. The odbcinst tool serves as a second reader of the files.
 */
#include "dl_driver/odbcSetup/OdbcSetup.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "support/TextTestSupport.h"
#include "support/OdbcTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Evaluated before main, so the runtime folder is registered by the time the first test asks for
// it.
const bool registered = odbctest::registerRuntimeFolder();

// An unset variable and an empty one both give an empty string, so a non-empty result proves that
// the variable was set.
std::string env(const char *name)
{
    const char *value = getenv(name);
    return value != nullptr ? value : "";
}

std::string pid() { return std::to_string((unsigned long)getpid()); }

// Only works out the path; the folder itself is created by a set-up or by getDatabasePathEx with a
// last argument of 1. A failure is recorded here, yet the calling test goes on.
std::string databasePath(const char *suffix)
{
    char path[DLDRIVER_ODBC_SETUP_PATH_MAX];
    EXPECT_EQ(DLDRIVEROdbcSetup_getDatabasePath(path, sizeof(path), suffix), 1);
    return path;
}

/* The expected files, written out independently of the code under test. */
const char *const kWindowsNames[] = {"Win64_SQLite_2012",    "Win64_SQLite_2013", "Win64_SQLite_2015",
                                     "Win64_SQLite_2017",    "Win32_SQLite_2012", "Win32_SQLite_2013",
                                     "Win32_SQLite_2015",    "Win32_SQLite_2017", "Win64_MinGW_SQLite",
                                     "Win64_Generic_SQLite", "Win64_Arm64_SQLite"};
// The order matters as much as the names: the data source file is compared byte for byte, and the
// odbcinst listing entry by entry. A new data source must be added at the same position here as in
// the written file.
const char *const kOrder[] = {"Win64_SQLite_2012",
                              "Win64_SQLite_2013",
                              "Win64_SQLite_2015",
                              "Win64_SQLite_2017",
                              "Win32_SQLite_2012",
                              "Win32_SQLite_2013",
                              "Win32_SQLite_2015",
                              "Win32_SQLite_2017",
                              "Win64_MinGW_SQLite",
                              "Win64_Generic_SQLite",
                              "Win64_Arm64_SQLite",
                              "Linux2.6_32_SQLite",
                              "Linux2.6_32_RH5_SQLite",
                              "Linux2.6_32_Ubuntu_SQLite",
                              "ARM_Linux2.6_SQLite",
                              "Linux2.6_64_SQLite",
                              "Linux2.6_64_RH5_SQLite",
                              "Linux2.6_64_Ubuntu_SQLite",
                              "Sol2.10_32_SQLite",
                              "Sol2.10_64_SQLite",
                              "AIX5.3_32_SQLite",
                              "AIX5.3_64_SQLite",
                              "AIX7.1_64_SQLite",
                              "Linux2.6_64_RH6_SQLite",
                              "Linux2.6_32_RH6_SQLite",
                              "Darwin12_64_SQLite",
                              "Darwin14_64_SQLite",
                              "Darwin15_64_SQLite",
                              "Darwin16_64_SQLite",
                              "Darwin17_64_SQLite",
                              "Darwin20_64_SQLite",
                              "Darwin20_arm64_SQLite",
                              "Darwin_64_Generic_SQLite",
                              "Linux3_64_RH7_SQLite",
                              "Linux3_32_RH7_SQLite",
                              "Linux2.6_64_SUSE11_SQLite",
                              "Linux3_32_SUSE11_SQLite",
                              "Linux3_32_Ubuntu1604_SQLite",
                              "Linux3_64_Ubuntu1604_SQLite",
                              "Linux4_64_Ubuntu1804_SQLite",
                              "Linux4_64_RockyLinux8_SQLite",
                              "Linux5_64_Ubuntu2204_SQLite",
                              "Linux_64_Generic_SQLite",
                              "Linux_64_SUSE15_SQLite",
                              "Linux4_32_ArmUbuntu1804_SQLite",
                              "Linux4_64_ArmUbuntu1804_SQLite",
                              "Linux4_64_ArmRockyLinux8_SQLite"};
// Catches an entry dropped or added by accident while the table is edited.
static_assert(sizeof(kOrder) / sizeof(kOrder[0]) == 47);

// Builds the whole file from kOrder. The name's prefix picks one of three layouts: "Win" gets
// backslashes, a .dll and the long option list, "Darwin" a .dylib, everything else the .so. Option
// order differs too: Timeout comes after SyncPragma for Windows and before it elsewhere. Each
// section ends with a blank line, including the last.
std::string expectedDataSources(const std::string &driver, const std::string &database)
{
    std::string text;
    for (const char *name : kOrder) {
        const std::string n = name;
        text += "[" + n + "]\n";
        // rfind with position 0 matches only at the start, so "Darwin_64_Generic_SQLite" is not
        // taken for a Windows name although it contains "win".
        if (n.rfind("Win", 0) == 0) {
            text += "DRIVER=" + driver + "\\orxsqlite.dll\nDatabase=" + database +
                    "\\sqlite.db\nFKSupport=0\nJDConv=0\nLoadExt=\nLongNames=0\nNoCreat=0\n"
                    "NoTXN=0\nNoWCHAR=0\nOEMCP=0\nPWD=\nShortNames=0\nStepAPI=0\n"
                    "SyncPragma=OFF\nTimeout=20000\n";
        } else if (n.rfind("Darwin", 0) == 0) {
            text += "DRIVER=" + driver + "/liborxsqlite.dylib\nDatabase=" + database +
                    "/sqlite.db\nTimeout=20000\nSyncPragma=OFF\n";
        } else {
            // Four names of the last group use SyncPragma NORMAL. Linux_64_Generic_SQLite, listed
            // right before the first of them, still gets OFF.
            const bool normal = n == "Linux_64_SUSE15_SQLite" || n == "Linux4_32_ArmUbuntu1804_SQLite" ||
                                n == "Linux4_64_ArmUbuntu1804_SQLite" || n == "Linux4_64_ArmRockyLinux8_SQLite";
            text += "DRIVER=" + driver + "/libsqlite3odbc.so\nDatabase=" + database +
                    "/sqlite.db\nTimeout=20000\nSyncPragma=" + (normal ? "NORMAL" : "OFF") + "\n";
        }
        text += "\n";
    }
    return text;
}

std::string driverDirectory()
{
    char directory[DLDRIVER_ODBC_SETUP_PATH_MAX];
    EXPECT_EQ(DLDRIVEROdbcSetup_getDriverDirectory(directory, sizeof(directory)), 1);
    return directory;
}

/* Lines an odbcinst query prints, with the set-up's variables in place. */
std::vector<std::string> odbcinst(const char *what)
{
    std::vector<std::string> lines;
    // The child process inherits the variables the set-up has put into the environment, and that
    // is how odbcinst finds the files. Its error output is merged in, so a missing tool or a
    // complaint appears as an unexpected line in the comparison.
    FILE *pipe = popen((std::string("odbcinst -q ") + what + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return lines;
    }
    char line[512];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
        std::string l = line;
        // Strips the line ending in either form, so that entries compare equal to plain "[name]"
        // strings.
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) {
            l.pop_back();
        }
        lines.push_back(l);
    }
    pclose(pipe);
    return lines;
}

// Uses lstat, so a symbolic link would be judged by itself and not by its target. The mask keeps
// the set-id and sticky bits besides the permissions, so 0700 also means that none of those is
// set.
mode_t modeOf(const std::string &path)
{
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Removes what the tests leave under the two suffixes they share, none and "abc", including the
// data source file. A test with another suffix, such as "planted", has to clean up for itself.
class OdbcSetupTest : public logtest::LogFixture {
protected:
    void TearDown() override
    {
        DLDRIVEROdbcSetup_cleanupSQLite(nullptr, 0);
        DLDRIVEROdbcSetup_cleanupSQLite("abc", 0);
        logtest::LogFixture::TearDown();
    }
    static bool logged(const std::string &fragment) { return logtest::logged(fragment); }
};

TEST_F(OdbcSetupTest, FilesAreWrittenByteForByteInPrivateFolders)
{
    ASSERT_EQ(DLDRIVEROdbcSetup_testSetup(nullptr, nullptr, "sqlite"), 1);
    // The paths are taken from the environment, as the driver manager would take them, and their
    // names are then checked against the process id.
    const std::string ini = env("ODBCINI");
    const std::string sysini = env("ODBCSYSINI");
    const std::string database = databasePath(nullptr);
    ASSERT_FALSE(ini.empty());
    EXPECT_EQ(fs::path(ini).filename(), "odbc.ini");
    EXPECT_EQ(fs::path(ini).parent_path().filename(), "orx_odbc_" + pid());
    EXPECT_EQ(fs::path(sysini).filename(), "orx_odbcsetup_" + pid());
    EXPECT_EQ(fs::path(database).filename(), "orx_sqlite_" + pid());
    EXPECT_EQ(env("ODBCINSTINI"), "odbcinst_" + pid() + ".ini");

    // A byte comparison also covers option order, blank lines and the final newline, which a
    // parsed comparison would let through.
    EXPECT_EQ(texttest::readWholeFile(ini), expectedDataSources(driverDirectory(), database));
    const std::string driver = driverDirectory();
    EXPECT_EQ(texttest::readWholeFile(sysini + "/odbcinst_" + pid() + ".ini"),
              "[SQLite]\nDRIVER=" + driver +
                  "/libsqlite3odbc.so\nThreading=2\n\n"
                  "[SQLite_Windows]\nDRIVER=" +
                  driver +
                  "\\orxsqlite.dll\nThreading=2\n\n"
                  "[SQLite_Darwin]\nDRIVER=" +
                  driver + "/liborxsqlite.dylib\nThreading=2\n\n");
    EXPECT_TRUE(fs::exists(driver + "/libsqlite3odbc.so")) << "the DRIVER lines name the driver";

    /* Everything sits in one private folder under the runtime folder. */
    const fs::path root = fs::path(database).parent_path();
    EXPECT_EQ(root.parent_path(), odbctest::runtimeFolder()->folder());
    // The folders admit only their owner, and the data source file can be read and written only by
    // its owner.
    EXPECT_EQ(modeOf(root.string()), 0700u);
    EXPECT_EQ(modeOf(database), 0700u);
    EXPECT_EQ(modeOf(sysini), 0700u);
    EXPECT_EQ(modeOf(ini), 0600u);
    EXPECT_TRUE(fs::is_empty(database));
}

TEST_F(OdbcSetupTest, DriverManagerListsTheDataSources)
{
    ASSERT_EQ(DLDRIVEROdbcSetup_testSetup(nullptr, nullptr, "sqlite"), 1);
    std::vector<std::string> expected;
    for (const char *name : kOrder) {
        expected.push_back(std::string("[") + name + "]");
    }
    // Vector equality checks names, number and order at once: all 47 data sources must be listed
    // as they stand in the file.
    EXPECT_EQ(odbcinst("-s"), expected);
    EXPECT_EQ(odbcinst("-d"), (std::vector<std::string>{"[SQLite]", "[SQLite_Windows]", "[SQLite_Darwin]"}));
}

// A suffix is appended after the process id with an underscore. One containing slashes is refused,
// since it would turn a folder name into a path leading elsewhere.
TEST_F(OdbcSetupTest, SuffixNamesTheFolders)
{
    EXPECT_EQ(fs::path(databasePath("abc")).filename(), "orx_sqlite_" + pid() + "_abc");
    EXPECT_EQ(fs::path(databasePath(nullptr)).filename(), "orx_sqlite_" + pid());
    char path[DLDRIVER_ODBC_SETUP_PATH_MAX];
    EXPECT_EQ(DLDRIVEROdbcSetup_getDatabasePath(path, sizeof(path), "a/../b"), 0);
    EXPECT_TRUE(logged("Temporary directory (database path)"));
    // The last argument, 1, asks for the folder to be created as well, which the next check
    // confirms.
    EXPECT_EQ(DLDRIVEROdbcSetup_getDatabasePathEx(path, sizeof(path), "abc", 1), 1);
    EXPECT_TRUE(fs::is_directory(path));
}

// Puts a marker file into the database folder and runs the set-up with texts close to "sqlite":
// another case, a longer word, a full data source name. Each must succeed and keep the marker.
// Only the exact text removes it, and the folder is there again afterwards.
TEST_F(OdbcSetupTest, OnlyTheExactSqliteTextEmptiesTheDatabaseFolder)
{
    char path[DLDRIVER_ODBC_SETUP_PATH_MAX];
    ASSERT_EQ(DLDRIVEROdbcSetup_getDatabasePathEx(path, sizeof(path), nullptr, 1), 1);
    const std::string marker = std::string(path) + "/marker";
    for (const char *dsn : {"SQLite", "sqlite2", "Linux_64_Generic_SQLite"}) {
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before the set-up runs.
        std::ofstream(marker) << "x";
        // Clearing the variable each time shows that every run sets it anew, and the check below
        // does not see a value from the previous round.
        unsetenv("ODBCINI");
        ASSERT_EQ(DLDRIVEROdbcSetup_testSetup(nullptr, nullptr, dsn), 1) << dsn;
        EXPECT_TRUE(fs::exists(marker)) << dsn;
        EXPECT_FALSE(env("ODBCINI").empty());
    }
    ASSERT_EQ(DLDRIVEROdbcSetup_testSetup(nullptr, nullptr, "sqlite"), 1);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::is_directory(path));
}

// The caller's path is a symbolic link to a file with known text. Opening the path for writing
// would follow the link and overwrite that file; the set-up must put a regular file in the link's
// place instead, leave the target's text alone and let ODBCINI name the path exactly as given.
TEST_F(OdbcSetupTest, CallerPathIsReplacedNeverWrittenThrough)
{
    const std::string folder = odbctest::runtimeFolder()->folder() + "/caller";
    fs::create_directories(folder);
    const std::string target = folder + "/target";
    std::ofstream(target) << "keep me";
    const std::string ini = folder + "/my.ini";
    fs::create_symlink(target, ini);
    ASSERT_EQ(DLDRIVEROdbcSetup_testSetup(nullptr, ini.c_str(), "x"), 1);
    EXPECT_EQ(texttest::readWholeFile(target), "keep me");
    EXPECT_FALSE(fs::is_symlink(ini));
    EXPECT_EQ(texttest::readWholeFile(ini), expectedDataSources(driverDirectory(), databasePath(nullptr)));
    EXPECT_EQ(env("ODBCINI"), ini);
    char path[DLDRIVER_ODBC_SETUP_PATH_MAX];
    ASSERT_EQ(DLDRIVEROdbcSetup_getDatabasePath(path, sizeof(path), "callerpath"), 1);
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path() / ("orx_odbc_" + pid() + "_callerpath")));
    fs::remove_all(folder);
}

TEST_F(OdbcSetupTest, FolderPreparedBySomeoneElseIsRefused)
{
    /* A link where the database folder goes is not taken for it. */
    char path[DLDRIVER_ODBC_SETUP_PATH_MAX];
    ASSERT_EQ(DLDRIVEROdbcSetup_getDatabasePath(path, sizeof(path), "planted"), 1);
    const std::string elsewhere = odbctest::runtimeFolder()->folder() + "/elsewhere";
    fs::create_directories(elsewhere);
    // Creating the link fails if something already exists at the path, so this step also depends
    // on getDatabasePath not having made the folder.
    fs::create_symlink(elsewhere, path);
    // The path does resolve to a directory, through the link, and is refused all the same.
    EXPECT_EQ(DLDRIVEROdbcSetup_getDatabasePathEx(path, sizeof(path), "planted", 1), 0);
    /* The set-up removes the link itself, never what it points at. */
    std::ofstream(elsewhere + "/file") << "x";
    EXPECT_EQ(DLDRIVEROdbcSetup_setupSQLite("planted"), 1);
    EXPECT_TRUE(fs::exists(elsewhere + "/file"));
    EXPECT_TRUE(fs::is_directory(path));
    // Needed besides the line above, because is_directory follows links and would also accept the
    // old one.
    EXPECT_FALSE(fs::is_symlink(path));
    DLDRIVEROdbcSetup_cleanupSQLite("planted", 0);
    fs::remove_all(elsewhere);
}

// The second argument of the cleanup decides about the data source file alone: 1 keeps it, 0
// deletes it. The database folder goes in both cases, and the driver configuration folder is
// checked to be gone after the first. The second set-up runs with the kept file still in place and
// must cope with it.
TEST_F(OdbcSetupTest, CleanupKeepsOrRemovesTheDataSourceFile)
{
    ASSERT_EQ(DLDRIVEROdbcSetup_testSetup("abc", nullptr, "sqlite"), 1);
    const std::string ini = env("ODBCINI");
    const std::string sysini = env("ODBCSYSINI");
    // The paths are saved before the cleanup, so the checks do not depend on what it does to the
    // environment.
    const std::string database = databasePath("abc");
    ASSERT_EQ(DLDRIVEROdbcSetup_cleanupSQLite("abc", 1), 1);
    EXPECT_TRUE(fs::exists(ini));
    EXPECT_FALSE(fs::exists(database));
    EXPECT_FALSE(fs::exists(sysini));

    ASSERT_EQ(DLDRIVEROdbcSetup_testSetup("abc", nullptr, "sqlite"), 1);
    ASSERT_EQ(DLDRIVEROdbcSetup_cleanupSQLite("abc", 0), 1);
    EXPECT_FALSE(fs::exists(ini));
    EXPECT_TRUE(fs::is_directory(fs::path(ini).parent_path())) << "the folder itself stays";
    EXPECT_FALSE(fs::exists(database));
    /* Cleaning up again finds nothing and succeeds. */
    EXPECT_EQ(DLDRIVEROdbcSetup_cleanupSQLite("abc", 0), 1);
}

// The suffix alone is as long as the whole path buffer, so no folder name containing it can fit.
// The set-up must return 0, not go on with a shortened path, and the log has to name both the
// cause and the steps that failed.
TEST_F(OdbcSetupTest, PathsThatDoNotFitFailWithTheirStep)
{
    const std::string longSuffix(DLDRIVER_ODBC_SETUP_PATH_MAX, 'x');
    EXPECT_EQ(DLDRIVEROdbcSetup_testSetup(longSuffix.c_str(), nullptr, "sqlite"), 0);
    EXPECT_TRUE(logged("Temporary directory (database path)"));
    EXPECT_TRUE(logged("Database folder path too long"));
    EXPECT_TRUE(logged("ODBC ini file"));
}

} // namespace
