/* Walks the failure paths of a constructor: runs an attempt again and again
 * with the 1st, 2nd, ... allocation failing, until an attempt runs with no
 * failure left to inject, and checks after every run that the heap holds
 * exactly as many blocks as before (so nothing leaked on the way out).
 *
 * The attempt is a callable returning bool: it builds the object under test
 * and, when that succeeded, uses and destroys it and returns true; when the
 * build failed it cleans up what the interface leaves to the caller and
 * returns false. A build may succeed although an allocation failed (an
 * optional allocation); the walk counts those and goes on.
 *
 * Before the walk the attempt runs once without failures, so that state made
 * lazily on first use (the calling thread's worker, its context record) is
 * in place before the counts are taken. Under AddressSanitizer the walk ends
 * with a leak check, which also sees memory the heap counts do not (system
 * allocations made by libraries).
 *
 *     const allocwalk::Result r = allocwalk::walk([] {
 *         Foo *foo = Foo_new();
 *         if (foo == nullptr) return false;
 *         Foo_delete(foo);
 *         return true;
 *     });
 *     EXPECT_TRUE(r.completed);
 */
#ifndef tests_support_AllocFailureWalk_h
#define tests_support_AllocFailureWalk_h

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <optional>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/memory/Heap_impl.h" /* the fault injection's control functions */
#include "support/LogCapture.h"

#if defined(__SANITIZE_ADDRESS__)
#define ALLOCWALK_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALLOCWALK_LEAK_CHECK 1
#endif
#endif
#ifdef ALLOCWALK_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace allocwalk {

struct Options {
    /* Count only the allocations of the thread that runs the walk; otherwise
     * the allocations of threads the attempt starts take turns as well. */
    bool callingThreadOnly = false;
    /* Let allocations made with header mode "never" fail too (the context
     * records use it). */
    bool includeHeaderless = false;
    /* Silence the log during the walk (failure paths log a lot). */
    bool quiet = true;
    /* A guard against an attempt that never stops allocating. */
    int64_t maxSteps = 20000;
    /* For attempts that start and stop threads: a thread may free its last
     * blocks after the join returned (on a loaded machine, late), so the
     * count is compared once it is back, or after a deadline. */
    bool waitForThreads = false;
    /* Note where each injected failure happened (thread and back-trace), and
     * print it with a step's failure message. */
    bool recordSite = true;
};

struct Result {
    /* Number of allocations walked: attempts in which a failure happened. */
    int64_t failurePoints = 0;
    /* Attempts that succeeded although one of their allocations failed. */
    int64_t toleratedFailures = 0;
    /* True once an attempt ran with no failure to inject. */
    bool completed = false;
};

inline int64_t countedBlocks() { return ORXOsapiHeap_getOutstandingBlockCount(); }

inline int64_t headerlessBlocks() { return ORXOsapiHeap_getOutstandingHeaderlessBlockCount(); }

/* The site of the step's injected failure, for a failure message. */
inline std::string failureSite()
{
    char text[4096];
    if (zeph::osapi::detail::heapFaultDescribeSite(text, sizeof(text)) == 0) {
        return std::string();
    }
    return std::string("\nthe failed allocation was made by ") + text;
}

template <typename Attempt>
Result walk(Attempt &&attempt, const Options &options = Options())
{
    Result result;
    /* ALLOCWALK_VERBOSE=1 in the environment keeps the log on for
     * debugging a walk; ALLOCWALK_VERBOSE=2 also opens every module's
     * masks for the walk. */
    const char *verbose = getenv("ALLOCWALK_VERBOSE");
    const bool quiet = options.quiet && verbose == nullptr;
    std::optional<logtest::ScopedSilence> silence;
    if (quiet) {
        silence.emplace();
    }
#define ALLOCWALK_COUNT_MASKS(P) +2
    uint32_t savedMasks[0 ORX_LOG_MODULE_TABLE(ALLOCWALK_COUNT_MASKS)];
#undef ALLOCWALK_COUNT_MASKS
    const bool openMasks = verbose != nullptr && verbose[0] == '2';
    if (openMasks) {
        size_t i = 0;
#define ALLOCWALK_OPEN_MASKS(P)                                                                                        \
    savedMasks[i++] = P##_g_instrumentationMask;                                                                       \
    savedMasks[i++] = P##_g_submoduleMask;                                                                             \
    P##_g_instrumentationMask = 0xFFFFFFFFu;                                                                           \
    P##_g_submoduleMask = 0xFFFFFFFFu;
        ORX_LOG_MODULE_TABLE(ALLOCWALK_OPEN_MASKS)
#undef ALLOCWALK_OPEN_MASKS
    }

    const bool warmedUp = attempt();
    EXPECT_TRUE(warmedUp) << "the attempt fails even without injected failures";
    {
        /* The baseline once the count has been stable a while: threads of
         * the warm-up, or of an earlier test of the program, may still be
         * freeing their last blocks. */
        int64_t seen = countedBlocks();
        for (int stable = 0, rounds = 0; stable < 20 && rounds < 5000; ++rounds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const int64_t now = countedBlocks();
            stable = now == seen ? stable + 1 : 0;
            seen = now;
        }
    }
    int64_t counted = countedBlocks();
    int64_t headerless = headerlessBlocks();
    zeph::osapi::detail::heapFaultRecordSite(options.recordSite);

    for (int64_t n = 1; warmedUp && n <= options.maxSteps; ++n) {
        if (verbose != nullptr) {
            fprintf(stderr, "allocwalk: failing allocation %lld\n", (long long)n);
        }
        zeph::osapi::detail::heapFailAllocation(n, options.callingThreadOnly, options.includeHeaderless);
        const bool built = attempt();
        const bool fired = zeph::osapi::detail::heapFaultDisarm() != 0;
        if (options.waitForThreads) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (countedBlocks() != counted && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }

        /* A mismatch is reported once: the next step compares with the
         * count it left. */
        EXPECT_EQ(countedBlocks(), counted)
            << "heap blocks leaked (or freed twice) when allocation " << n << " failed" << failureSite();
        counted = countedBlocks();
        if (options.includeHeaderless) {
            EXPECT_EQ(headerlessBlocks(), headerless)
                << "header-less blocks leaked when allocation " << n << " failed" << failureSite();
            headerless = headerlessBlocks();
        }
        if (!fired) {
            /* (The messages above name step n, though here nothing failed.) */
            EXPECT_TRUE(built) << "the attempt failed with no injected failure (step " << n << ")";
            result.completed = true;
            break;
        }
        ++result.failurePoints;
        if (built) {
            ++result.toleratedFailures;
        }
        if (::testing::Test::HasFatalFailure()) {
            break;
        }
    }
    zeph::osapi::detail::heapFaultDisarm();
    zeph::osapi::detail::heapFaultRecordSite(false);
    EXPECT_TRUE(result.completed) << "the walk stopped before the attempt ran through";

    silence.reset();
    if (openMasks) {
        size_t i = 0;
#define ALLOCWALK_RESTORE_MASKS(P)                                                                                     \
    P##_g_instrumentationMask = savedMasks[i++];                                                                       \
    P##_g_submoduleMask = savedMasks[i++];
        ORX_LOG_MODULE_TABLE(ALLOCWALK_RESTORE_MASKS)
#undef ALLOCWALK_RESTORE_MASKS
    }
#ifdef ALLOCWALK_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (see stderr)";
#endif
    return result;
}

} // namespace allocwalk

#endif /* tests_support_AllocFailureWalk_h */
