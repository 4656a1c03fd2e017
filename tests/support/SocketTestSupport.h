/* Helpers of the socket and transport tests: the OS layer's log fixture, the
 * output of a system command, and scenarios run in a child process inside a
 * network namespace of its own. */
#ifndef tests_support_SocketTestSupport_h
#define tests_support_SocketTestSupport_h

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/OsapiLogFixture.h"
#include "support/TextTestSupport.h"

namespace sockettest {

/* The OS layer's log fixture (support/OsapiLogFixture.h). */
using LogCaptureTest = osapitest::LogCaptureTest;

/* Output of a shell command (the tests compare against system tools). */
using texttest::runCommand;

/* ---- Child processes in a network namespace of their own ----------------
 * A scenario that changes interfaces runs in a forked child (the only thread
 * there, as unshare of a user namespace requires) inside a fresh network
 * namespace; it reports through a pipe and exits with 0 (passed),
 * CHILD_SKIP (no namespace here) or another code (failed). */

constexpr int CHILD_SKIP = 77;

inline bool writeFile(const char *path, const char *text)
{
    int fd = open(path, O_WRONLY);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
    close(fd);
    return ok;
}

inline bool enterNamespace(std::string *how)
{
    if (unshare(CLONE_NEWNET) == 0) {
        *how = "network namespace";
        return true;
    }
    /* As `unshare -rn`: a user namespace mapping us to root, then the network one. */
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return false;
    }
    char map[64];
    writeFile("/proc/self/setgroups", "deny");
    snprintf(map, sizeof(map), "0 %u 1", (unsigned)uid);
    if (!writeFile("/proc/self/uid_map", map)) {
        return false;
    }
    snprintf(map, sizeof(map), "0 %u 1", (unsigned)gid);
    if (!writeFile("/proc/self/gid_map", map)) {
        return false;
    }
    *how = "user and network namespace";
    return true;
}

/* In a namespace child: a multicast-capable interface zt0 that is up with
 * the given IPv4 address and prefix (a dummy one, or a veth pair where the
 * kernel has no dummy interfaces). */
inline bool addMulticastInterface(const char *cidr)
{
    const std::string add = std::string("ip addr add ") + cidr + " dev zt0 >/dev/null 2>&1";
    return (system("ip link add zt0 type dummy >/dev/null 2>&1") == 0 ||
            system("ip link add zt0 type veth peer name zt1 >/dev/null 2>&1 &&"
                   " ip link set zt1 up >/dev/null 2>&1") == 0) &&
           system(add.c_str()) == 0 && system("ip link set zt0 multicast on up >/dev/null 2>&1") == 0;
}

/* Runs scenario(say) in a child inside a new network namespace with lo up.
 * Returns the child's exit code (-1 when it did not exit); *report gets what
 * it said. */
inline int runInNetworkNamespace(const std::function<int(const std::function<void(const std::string &)> &)> &scenario,
                                 std::string *report)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        const int fd = pipeFds[1];
        auto say = [fd](const std::string &text) {
            std::string line = text + "\n";
            (void)!write(fd, line.data(), line.size());
        };
        std::string how;
        if (system("ip -V >/dev/null 2>&1") != 0) {
            say("the ip command is missing");
            _exit(CHILD_SKIP);
        }
        if (!enterNamespace(&how)) {
            say(std::string("cannot create a network namespace: ") + strerror(errno));
            _exit(CHILD_SKIP);
        }
        if (system("ip link set lo up >/dev/null 2>&1") != 0) {
            say("ip cannot configure the namespace");
            _exit(CHILD_SKIP);
        }
        say("used a " + how);
        _exit(scenario(say));
    }
    close(pipeFds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
        report->append(buffer, (size_t)n);
    }
    close(pipeFds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace sockettest

#endif /* tests_support_SocketTestSupport_h */
