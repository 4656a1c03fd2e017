/* The crash handler in a child process, and back-traces through the log. */
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/LogFixture.h"
#include "osapi/thread/Backtrace.h"

/* Exported (outside the anonymous namespace, default visibility) so that
 * dladdr can name them. */
void zephTestFaultHere();
void zephTestPrintFromHere(uint32_t noCache);
void zephTestPrintRepeatedly(int times);

/* A store into a page without access: a real SIGSEGV, which neither the
 * undefined-behaviour checks nor the address checks of sanitizer builds
 * intercept first. */
__attribute__((noinline, visibility("default"))) void zephTestFaultHere()
{
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    volatile int *volatile nowhere = static_cast<volatile int *>(page);
    *nowhere = 42;
}

/* noclone keeps the exported name on the code that runs; the empty asm after
 * the call keeps this frame on the stack (no tail call). */
__attribute__((noinline, noclone, visibility("default"))) void zephTestPrintFromHere(uint32_t noCache)
{
    ORXOsapiThread_logBacktrace(0, 0, noCache);
    __asm__ volatile("" ::: "memory");
}

/* Prints `times` back-traces from one call site, so that every frame of the
 * stack is the same each time whatever the optimiser does with the loop. */
__attribute__((noinline, noclone, visibility("default"))) void zephTestPrintRepeatedly(int times)
{
#pragma GCC unroll 1
    for (int i = 0; i < times; ++i) {
        zephTestPrintFromHere(0);
    }
    __asm__ volatile("" ::: "memory");
}

namespace {

using logtest::captured;

/* Runs body in a child whose standard error is collected; returns it and
 * the wait status. */
template <typename Body>
std::string runChild(Body body, int *waitStatus)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return "";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        dup2(pipeFds[1], STDERR_FILENO);
        body();
        _exit(0);
    }
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
        output.append(buffer, (size_t)got);
    }
    close(pipeFds[0]);
    waitpid(child, waitStatus, 0);
    return output;
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

TEST(CrashHandler, SigsegvIsReportedOnceWithBacktraceAndEndsTheProcess)
{
    int status = 0;
    const std::string output = runChild(
        [] {
            ORXOsapiThread_installSigsegvHandler();
            zephTestFaultHere();
        },
        &status);
    ASSERT_TRUE(WIFSIGNALED(status)) << output;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(occurrences(output, "Received SIGSEGV (access violation) at address 0x"), 1u) << output;
    EXPECT_NE(output.find("\tBacktrace:\n"), std::string::npos);
    EXPECT_NE(output.find("\t#1\t"), std::string::npos) << output;
    EXPECT_NE(output.find("zephTestFaultHere"), std::string::npos) << output;
}

TEST(CrashHandler, WithoutRaiseTheProcessExits)
{
    int status = 0;
    const std::string output = runChild(
        [] {
            ORXOsapiThread_installSigsegvHandler();
            ORXOsapiThread_setRaiseSignalOnHandler(0);
            zephTestFaultHere();
        },
        &status);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
    EXPECT_EQ(occurrences(output, "Received SIGSEGV"), 1u);
}

class BacktraceLog : public logtest::LogFixture {};

std::string capturedText()
{
    std::string all;
    for (const auto &c : captured()) {
        all += c.line;
    }
    return all;
}

TEST_F(BacktraceLog, SameBacktracePrintedOnceAndDeepStartPrintsNothing)
{
    ORXOsapiThread_disableBacktraceSupport(); /* off while off: nothing */
    ASSERT_EQ(ORXOsapiThread_enableBacktraceSupport(nullptr), 1);
    ASSERT_EQ(ORXOsapiThread_enableBacktraceSupport(nullptr), 1);
    EXPECT_EQ(ORXLog_logBacktrace, ORXOsapiThread_logBacktrace);
    captured().clear();
    volatile int twice = 2; /* unknown to the optimiser: one loop, one call site */
    zephTestPrintRepeatedly(twice);
    const std::string text = capturedText();
    EXPECT_EQ(occurrences(text, "\tBacktrace:\n"), 1u) << text;
    EXPECT_NE(text.find("zephTestPrintFromHere"), std::string::npos) << text;

    captured().clear();
    zephTestPrintFromHere(1);
    zephTestPrintFromHere(1);
    EXPECT_EQ(occurrences(capturedText(), "\tBacktrace:\n"), 2u);

    captured().clear();
    ORXOsapiThread_logBacktrace(49, 0, 1);
    EXPECT_TRUE(captured().empty());
    ORXOsapiThread_finalizeCachedBacktrace(1, nullptr);
    ORXOsapiThread_disableBacktraceSupport();
    EXPECT_EQ(ORXLog_logBacktrace, nullptr);
    captured().clear();
    zephTestPrintFromHere(0);
    EXPECT_TRUE(captured().empty());
}

} // namespace
