// Durability of the commits of a durable history: a child process adds
// samples and notes the SN of every add that returned; it is killed with
// SIGKILL in the middle of its writes. With per-operation commit every
// noted SN is in the file; with a checkpoint volume of N at most N - 1 are
// missing; the file passes SQLite's integrity check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "OdbcAddFixture.h"
#include "dl_driver/odbcSetup/OdbcSetup.h"
#include "support/PeerProcess.h"

namespace adddurability {
namespace {

constexpr const char *kProgressVariable = "ZEPH_ODBC_DURABILITY_PROGRESS";
constexpr const char *kVolumeVariable = "ZEPH_ODBC_DURABILITY_VOLUME";
constexpr uint32_t kWriter = 0xD00u;

/* What the child noted: its database folder, then one SN a line. */
struct Progress {
    std::string folder;
    std::vector<int64_t> sns;
};

Progress readProgress(const std::string &path)
{
    Progress p;
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = all.substr(start, end - start);
        if (p.folder.empty()) {
            p.folder = line;
        } else if (!line.empty()) {
            p.sns.push_back(std::stoll(line));
        }
    }
    return p; /* a line without its end is a write the kill cut short */
}

std::string sqliteAt(const std::string &folder, const std::string &sql)
{
    const std::string command = "sqlite3 '" + folder + "/sqlite.db' \"" + sql + "\"";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "<no tool>";
    std::string out;
    char line[256];
    while (fgets(line, sizeof(line), pipe) != nullptr) out += line;
    pclose(pipe);
    return out;
}

class OdbcAddDurability : public odbcadd::AddFixture, public ::testing::WithParamInterface<int32_t> {};
class OdbcAddDurabilityChild : public odbcadd::AddFixture {};

/* The child (started by the test below, skipped otherwise): adds samples
 * until it is killed, noting each returned SN. */
TEST_F(OdbcAddDurabilityChild, AddsUntilKilled)
{
    const char *progress = getenv(kProgressVariable);
    const char *volume = getenv(kVolumeVariable);
    if (progress == nullptr || volume == nullptr) GTEST_SKIP() << "run by OdbcAddDurability";
    makeHistory(kWriter, odbcadd::kKeepAll, {"Child", 0, atoi(volume)});
    ASSERT_NE(h_, nullptr);
    const int fd = ::open(progress, O_WRONLY | O_APPEND | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    char folder[DLDRIVER_ODBC_SETUP_PATH_MAX];
    ASSERT_TRUE(DLDRIVEROdbcSetup_getDatabasePath(folder, sizeof(folder), nullptr));
    ASSERT_GT(dprintf(fd, "%s\n", folder), 0);
    for (int64_t k = 0;; ++k) {
        int64_t sn = 0;
        if (add(WRITER_HISTORY_ODBC_KIND_WRITE, (uint8_t)(1 + k % 4), {}, &sn) != ZEPH_WRITERHISTORY_RETCODE_OK)
            _exit(3);
        if (dprintf(fd, "%lld\n", (long long)sn) <= 0) _exit(4);
    }
}

TEST_P(OdbcAddDurability, KilledChildLosesAtMostTheOpenCheckpoint)
{
    const int32_t volume = GetParam();
    char pattern[] = "/tmp/zeph_odbc_durability_XXXXXX";
    const int made = mkstemp(pattern);
    ASSERT_GE(made, 0);
    ::close(made);
    const std::string progressPath = pattern;
    const pid_t child = peerprocess::spawnSelf("*OdbcAddDurabilityChild.AddsUntilKilled*",
                                               {std::string(kProgressVariable) + "=" + progressPath,
                                                std::string(kVolumeVariable) + "=" + std::to_string(volume)});
    ASSERT_GT(child, 0);
    /* Killed once it has added a few checkpoints' worth. */
    const size_t enough = (size_t)volume * 3 + 100;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (readProgress(progressPath).sns.size() < enough && peerprocess::exitedWith(child) == -2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    EXPECT_EQ(peerprocess::waitFor(child, std::chrono::seconds(30)), -1) << "killed, not ended by itself";
    const Progress p = readProgress(progressPath);
    std::filesystem::remove(progressPath);
    ASSERT_FALSE(p.folder.empty());
    ASSERT_GE(p.sns.size(), enough);
    const int64_t last = p.sns.back();
    const std::string table = "WS" + odbccreate::idOf(guidOf(kWriter));
    EXPECT_EQ(sqliteAt(p.folder, "PRAGMA integrity_check"), "ok\n");
    const int64_t kept =
        std::stoll(sqliteAt(p.folder, "SELECT count(*) FROM " + table + " WHERE sn <= " + std::to_string(last)));
    EXPECT_LE(last - kept, volume - 1) << "returned " << last << ", kept " << kept;
    EXPECT_GE(kept, 1);
    /* The child's private folder (the database folder's parent) goes. */
    const std::filesystem::path dbFolder(p.folder);
    if (dbFolder.filename().string().rfind("orx_sqlite_" + std::to_string(child), 0) == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(dbFolder.parent_path(), ignored);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, OdbcAddDurability, ::testing::Values(1, 50),
                         [](const ::testing::TestParamInfo<int32_t> &caseInfo) {
                             return caseInfo.param == 1 ? std::string("PerOperation")
                                                        : "Checkpoint" + std::to_string(caseInfo.param);
                         });

} // namespace
} // namespace adddurability
