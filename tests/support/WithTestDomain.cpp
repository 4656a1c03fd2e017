/* Runs a command in a DDS domain of its own among the test programs that
 * run at once: the domain is claimed as the test programs claim theirs
 * (TestDomain.h) and held until the command ends. The command finds the
 * domain in the environment variable TEST_DOMAIN_ENV and in place of every
 * argument that is exactly "@DOMAIN@". The exit status is the command's
 * (128 + the signal when a signal ended it; 127 when it cannot be run).
 *   zeph_with_test_domain COMMAND [ARGUMENT ...]
 * For the test scripts, which would otherwise pick a domain of their own
 * that a test program may hold at the same time. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestDomain.h"

namespace {

volatile pid_t g_child = 0;

/* A stop meant for this process goes on to the command. */
void forward(int signalNumber)
{
    if (g_child > 0) kill(g_child, signalNumber);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s COMMAND [ARGUMENT ...]\n", argv[0]);
        return 2;
    }
    const std::string domain = std::to_string(testsupport::claimedDomain());
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (std::string &a : arguments) {
        if (a == "@DOMAIN@") a = domain;
    }
    std::vector<char *> pointers;
    for (std::string &a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    if (setenv(testsupport::TEST_DOMAIN_ENV, domain.c_str(), 1) != 0) {
        perror("setenv");
        return 127;
    }
    /* The lock's descriptor is closed on exec: this process keeps it while
     * the command runs. */
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 127;
    }
    if (child == 0) {
        execvp(pointers[0], pointers.data());
        perror(pointers[0]);
        _exit(127);
    }
    g_child = child;
    signal(SIGINT, forward);
    signal(SIGTERM, forward);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            perror("waitpid");
            return 127;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}
