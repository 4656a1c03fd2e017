/* Crash reporting and back-traces of the thread module.
 *
 * The SIGSEGV/SIGBUS handler writes one report per faulting thread (at most
 * 20 per process) straight to standard error with async-signal-safe calls
 * only, followed by the faulting thread's back-trace, and then lets the
 * default action end the process. Back-trace support makes the log call
 * print the calling thread's stack (symbols through dladdr) when a message
 * asks for it; each thread remembers the last back-trace it printed and does
 * not print the same one twice in a row.
 */
#ifndef osapi_thread_Backtrace_h
#define osapi_thread_Backtrace_h

/* siginfo_t is a POSIX declaration: C callers compile with POSIX 2008
 * visible (_POSIX_C_SOURCE 200809L, or the compiler's GNU mode). */
#include <signal.h>
#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

/* Frames captured and remembered per back-trace. */
#define ORX_OSAPI_THREAD_BACKTRACE_DEPTH 50
/* Reports the handler writes at most. */
#define ORX_OSAPI_THREAD_SIGSEGV_REPORT_MAX 20
/* Frames a capture of the calling thread keeps. */
#define ORX_OSAPI_THREAD_CAPTURE_DEPTH 24
/* Characters of a captured thread name with the terminator (the system's
 * limit, as ORX_OSAPI_THREAD_NAME_LENGTH_MAX). */
#define ORX_OSAPI_THREAD_CAPTURE_NAME_LENGTH 16

ORX_EXTERN_C_BEGIN

struct ORXOsapiThreadTssFactory;

/* The remembered back-trace of one thread (kind "struct ORXOsapiThreadBacktraceNode"). */
struct ORXOsapiThreadBacktraceNode {
    struct ORXOsapiThreadBacktraceNode *next;
    struct ORXOsapiThreadBacktraceNode *prev;
    void **frames; /* ORX_OSAPI_THREAD_BACKTRACE_DEPTH entries, null-padded, or null */
};

/* Installs ORXOsapiThread_onSigsegvHandler for SIGSEGV and SIGBUS. Returns 1. */
ORXDllExport int32_t ORXOsapiThread_installSigsegvHandler(void) ORX_NOEXCEPT;
/* 1 (default): after the report the signal takes its default action and the
 * process ends. 0: the process ends with _exit(128 + signal) instead, without
 * a core dump; a fault is never retried. */
ORXDllExport void ORXOsapiThread_setRaiseSignalOnHandler(int32_t raise) ORX_NOEXCEPT;
/* The sigaction handler. */
ORXDllExport void ORXOsapiThread_onSigsegvHandler(int signalNumber, siginfo_t *info, void *context) ORX_NOEXCEPT;

/* factory may be null; it is accepted for the interface's sake. */
ORXDllExport int32_t ORXOsapiThread_enableBacktraceSupport(struct ORXOsapiThreadTssFactory *factory) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiThread_disableBacktraceSupport(void) ORX_NOEXCEPT;
/* Prints the calling thread's frames from startFrame on through the log's
 * free-format output; the second argument is not read. With noCache 0 the
 * back-trace is remembered and an identical next one is not printed. */
ORXDllExport void ORXOsapiThread_logBacktrace(uint32_t startFrame, uint32_t unused, uint32_t noCache) ORX_NOEXCEPT;
/* Frees a thread's remembered back-trace (the caller's when node is null);
 * with unlink the node itself too. */
ORXDllExport void ORXOsapiThread_finalizeCachedBacktrace(int32_t unlink,
                                                         struct ORXOsapiThreadBacktraceNode *node) ORX_NOEXCEPT;

/* Where a thread was at one moment: its system name, its kernel id and its
 * innermost frames. Filled without touching the heap, so the heap itself may
 * take one inside an allocation (kind "struct ORXOsapiThreadCapture"). */
struct ORXOsapiThreadCapture {
    char threadName[ORX_OSAPI_THREAD_CAPTURE_NAME_LENGTH]; /* "" when unknown */
    uint64_t threadId;
    int32_t frameCount;
    void *frames[ORX_OSAPI_THREAD_CAPTURE_DEPTH];
};

/* Fills *capture for the calling thread, leaving out the skipFrames
 * innermost frames besides its own. */
ORXDllExport void ORXOsapiThread_captureCurrent(struct ORXOsapiThreadCapture *capture,
                                                uint32_t skipFrames) ORX_NOEXCEPT;
/* Writes a capture as text into buffer (always terminated when size > 0): a
 * line naming the thread, then one line per frame with its symbol when the
 * dynamic symbol table has one and its object file and offset, which
 * addr2line resolves. Returns the characters written. */
ORXDllExport size_t ORXOsapiThread_formatCapture(const struct ORXOsapiThreadCapture *capture, char *buffer,
                                                 size_t size) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_thread_Backtrace_h */
