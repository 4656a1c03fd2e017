/* Tests that need a second process start their own program again with one
 * test selected (or with arguments of their own) and their orders in the
 * environment: this program's path, spawning it (optionally behind a
 * wrapper command such as `ip netns exec NAME`), and waiting for it to a
 * deadline. */
#ifndef tests_support_PeerProcess_h
#define tests_support_PeerProcess_h

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace peerprocess {

/* Whether program is an executable in one of PATH's directories. */
inline bool programOnPath(const char *program)
{
    const char *path = std::getenv("PATH");
    const std::string all = path != nullptr ? path : "/usr/bin";
    for (size_t start = 0; start <= all.size();) {
        const size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

inline std::string selfPath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return std::string();
    }
    path[n] = '\0';
    return path;
}

/* Starts `wrapper... this-program arguments...` with the environment of
 * this process plus extra ("NAME=value"); the pid or -1. The peer gets a
 * process group of its own, whose parent (this process) is in another
 * group: a peer stopped by its test (SIGSTOP) is then never in an
 * orphaned group, to which the kernel sends SIGHUP when a member of it
 * exits (the test program's group is orphaned when whoever started it
 * ended first). */
inline pid_t spawnSelfWith(const std::vector<std::string> &arguments, const std::vector<std::string> &extra,
                           const std::vector<std::string> &wrapper = {})
{
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char *> envp;
    for (auto &e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = wrapper;
    args.push_back(selfPath());
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return -1;
    (void)posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    (void)posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = wrapper.empty() ? posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data())
                                   : posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
}

/* Starts `wrapper... this-program --gtest_filter=filter` with the
 * environment of this process plus extra ("NAME=value"); the pid or -1. */
inline pid_t spawnSelf(const char *filter, const std::vector<std::string> &extra,
                       const std::vector<std::string> &wrapper = {})
{
    return spawnSelfWith({std::string("--gtest_filter=") + filter}, extra, wrapper);
}

/* The exit status, or -1 when it did not exit normally or was killed at
 * the deadline. */
inline int waitFor(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

/* Non-blocking: the exit status once it has exited, else -2. */
inline int exitedWith(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) {
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* How the process ended ("exit N", "signal N"), or "running", leaving it
 * to be reaped (its status stays for waitFor or exitedWith). */
inline std::string howItEnded(pid_t pid)
{
    siginfo_t info{};
    if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid) return "running";
    return (info.si_code == CLD_EXITED ? "exit " : "signal ") + std::to_string(info.si_status);
}

/* Reaps a peer the test may have stopped (SIGSTOP) on every way out: it
 * is let go on (SIGCONT) and killed unless it has ended already; wait
 * takes its exit status instead. */
struct StoppablePeerGuard {
    pid_t pid;
    bool reaped = false;
    explicit StoppablePeerGuard(pid_t peer) : pid(peer) {}
    ~StoppablePeerGuard()
    {
        if (reaped) return;
        kill(pid, SIGCONT);
        (void)waitFor(pid, std::chrono::seconds(0));
    }
    StoppablePeerGuard(const StoppablePeerGuard &) = delete;
    StoppablePeerGuard &operator=(const StoppablePeerGuard &) = delete;
    int wait(std::chrono::seconds limit)
    {
        reaped = true;
        return waitFor(pid, limit);
    }
};

} // namespace peerprocess

#endif /* tests_support_PeerProcess_h */
