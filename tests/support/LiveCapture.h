/* A live capture by tshark into a file, and what tshark reads in it: for
 * tests that let real participants talk and then ask tshark's dissectors
 * about every packet they sent. Also the child process it runs in (any
 * program, its standard output and error in a file of its own).
 *
 * The UDP transport's address-resolution ping (16 octets: "RTPS", a
 * protocol version, our vendor id and "ZEPHPING") is shorter than an RTPS
 * header, so tshark's RTPS dissector calls it malformed; receivers discard
 * every datagram of 16 octets or less whatever it holds. The malformed
 * filter leaves that datagram out. It counts only packets tshark reads as
 * RTPS: a test domain's well-known port can be one another protocol is
 * registered on (port 13400 of domain 24 is DoIP's), whose dissector then
 * calls a short datagram of ours malformed. */
#ifndef tests_support_LiveCapture_h
#define tests_support_LiveCapture_h

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/PcapTestSupport.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"

extern char **environ;

namespace pcaptest {

/* A child process with its standard output and error in a file; stopped
 * (when still running) and its file removed when it goes. */
struct Child {
    pid_t pid = -1;
    std::string output;

    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool spawn(const std::vector<std::string> &arguments, const std::vector<std::string> &extraEnvironment)
    {
        char path[] = "/tmp/zeph_child_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return false;
        close(fd);
        output = path;
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e) env.push_back(*e);
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char *> envp, argv;
        for (std::string &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = arguments;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, path, O_WRONLY | O_TRUNC, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid = -1;
        return rc == 0;
    }
    std::string text() const
    {
        std::ifstream in(output);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    ~Child()
    {
        if (pid > 0 && peerprocess::exitedWith(pid) == -2) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!output.empty()) unlink(output.c_str());
    }
};

inline size_t fileSize(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (size_t)st.st_size : 0;
}

/* The tshark command reading capture with RTPS found in any UDP payload. */
inline std::string readCommand(const std::string &capture, const std::string &displayFilter)
{
    return "tshark -r " + capture + " --enable-heuristic rtps_udp -o udp.try_heuristic_first:TRUE -Y '" +
           displayFilter + "'";
}

/* The number of the capture's packets that pass displayFilter. */
inline size_t packetsMatching(const std::string &capture, const std::string &displayFilter)
{
    const std::string out = run(readCommand(capture, displayFilter) + " -T fields -e frame.number 2>/dev/null");
    return (size_t)std::count(out.begin(), out.end(), '\n');
}

/* A GUID prefix (host, app, instance) as a display filter writes bytes:
 * "0a:0b:...". */
inline std::string guidPrefixBytes(uint32_t host, uint32_t app, uint32_t instance)
{
    char bytes[40];
    const uint32_t words[3] = {host, app, instance};
    int at = 0;
    for (int i = 0; i < 12; ++i) {
        at += snprintf(bytes + at, sizeof(bytes) - (size_t)at, i == 0 ? "%02x" : ":%02x",
                       (unsigned)(words[i / 4] >> (24 - 8 * (i % 4))) & 0xFFu);
    }
    return bytes;
}

/* The display filter of packets sent by the participant of GUID prefix
 * (host, app, instance), as "rtps.guidPrefix.src == 0a:0b:...". */
inline std::string sourcePrefixFilter(uint32_t host, uint32_t app, uint32_t instance)
{
    return "rtps.guidPrefix.src == " + guidPrefixBytes(host, app, instance);
}

/* The verbose dissection of the first packets that pass displayFilter. */
inline std::string packetsShown(const std::string &capture, const std::string &displayFilter)
{
    return run(readCommand(capture, displayFilter) + " -V 2>&1 | head -300");
}

/* Malformed RTPS packets and expert errors, the address-resolution ping
 * left out. */
inline const char *const MALFORMED = "rtps && (_ws.malformed || _ws.expert.severity >= error) && "
                                     "!(udp.length == 24 && frame contains \"ZEPHPING\")";

/* The malformed packets of the capture, counted; their dissection, when
 * any, in *detail (its first lines). */
inline size_t malformedPackets(const std::string &capture, std::string *detail)
{
    const size_t n = packetsMatching(capture, MALFORMED);
    if (n != 0) *detail = packetsShown(capture, MALFORMED);
    return n;
}

/* What the outer test sees of the inner tests it ran in a namespace: at
 * least one ran, none failed (skips allowed), no sanitizer report. */
inline void expectInnerRunPassed(const std::string &out)
{
    const size_t passed = out.find("[  PASSED  ] ");
    const bool ran = (passed != std::string::npos && atoi(out.c_str() + passed + 13) > 0) ||
                     out.find("[  SKIPPED ] ") != std::string::npos;
    EXPECT_TRUE(ran) << out;
    EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << "a sanitizer report of the inner run:\n" << out;
}

/* A live capture of an interface into a file, with an optional capture
 * (BPF) filter, tshark run behind wrapper when one is given (a network
 * namespace's `ip netns exec NAME`, which tshark replaces); false from
 * start when tshark is absent or does not run. */
struct LiveCapture {
    Child tshark;
    std::string file;

    bool start(const std::string &interface = "lo", const std::string &captureFilter = std::string(),
               const std::vector<std::string> &wrapper = {})
    {
        if (!haveTshark()) return false;
        char path[] = "/tmp/zeph_capture_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return false;
        close(fd);
        unlink(path);
        file = std::string(path) + ".pcapng";
        std::vector<std::string> arguments = wrapper;
        for (const char *a : {"tshark", "-i"}) arguments.push_back(a);
        for (const std::string &a : {interface, std::string("-q"), std::string("-w"), file}) arguments.push_back(a);
        if (!captureFilter.empty()) {
            arguments.push_back("-f");
            arguments.push_back(captureFilter);
        }
        if (!tshark.spawn(arguments, {})) return false;
        /* The file appears with its header once the capture runs. */
        return testsupport::pollUntil([&] { return fileSize(file) > 0; }, std::chrono::seconds(20));
    }
    /* Waits a second first: the capture child hands over what it caught
     * with a delay, and an interrupt right after the last packets loses
     * them (all of a quiet exchange). */
    void stop()
    {
        if (tshark.pid <= 0) return;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        kill(tshark.pid, SIGINT);
        EXPECT_EQ(peerprocess::waitFor(tshark.pid, std::chrono::seconds(20)), 0) << tshark.text();
        tshark.pid = -1;
    }
    /* ZEPH_KEEP_CAPTURE set in the environment keeps the file, for a
     * look at a failed run. */
    ~LiveCapture()
    {
        if (file.empty()) return;
        if (getenv("ZEPH_KEEP_CAPTURE") != nullptr) {
            fprintf(stderr, "capture kept: %s\n", file.c_str());
            return;
        }
        unlink(file.c_str());
    }
};

} // namespace pcaptest

#endif /* tests_support_LiveCapture_h */
