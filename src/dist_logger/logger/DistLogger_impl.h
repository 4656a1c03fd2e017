/* What the distributed logger's files share: the logger's lock, the State
 * copies handed to the State writer, the initial-State flag and the
 * diagnostic print with a level. Not exported. */
#ifndef dist_logger_logger_DistLogger_impl_h
#define dist_logger_logger_DistLogger_impl_h

#ifndef __cplusplus
#error "dist_logger/logger/DistLogger_impl.h is C++ only"
#endif

#include <stdint.h>

#include "dist_logger/logger/DistLogger.h"

namespace zeph::dist_logger::detail {

/* The logger's process lock (recursive). lockLogger is 1 when taken. */
int32_t lockLogger() noexcept;
int32_t unlockLogger() noexcept;

/* Scope guard over the logger's lock; held() tells whether it was taken. */
class LoggerLockScope {
public:
    LoggerLockScope() noexcept : held_(lockLogger() == 1) {}
    ~LoggerLockScope()
    {
        if (held_) (void)unlockLogger();
    }
    LoggerLockScope(const LoggerLockScope &) = delete;
    LoggerLockScope &operator=(const LoggerLockScope &) = delete;
    bool held() const noexcept { return held_; }

private:
    bool held_;
};

/* A new copy of the logger's State taken under the logger's lock, or null
 * (printed); released with releaseStateCopy. */
ORX_DL_ADMIN_State *copyStateLocked(ORX_DL_DistLogger *logger) noexcept;
void releaseStateCopy(ORX_DL_ADMIN_State *copy) noexcept;

/* The process-wide initial-State-written flag. */
bool initialStateWritten() noexcept;
void setInitialStateWritten(bool written) noexcept;

/* The filter level in force, read and written atomically. */
int32_t filterLevelOf(const ORX_DL_DistLogger *logger) noexcept;
void storeFilterLevel(ORX_DL_DistLogger *logger, int32_t level) noexcept;

/* State steps of the logger's creation (DistLoggerState.cpp): the
 * middleware verbosities and print format copied into the State, under
 * the logger's lock. */
void refreshVerbosityState(ORX_DL_DistLogger *logger) noexcept;
void refreshPrintFormatState(ORX_DL_DistLogger *logger) noexcept;
/* Sets the State's lifecycle state under the logger's lock. */
void setStateKind(ORX_DL_DistLogger *logger, ORX_DL_ADMIN_StateKind kind) noexcept;
/* The State's lifecycle state, read under the logger's lock. */
ORX_DL_ADMIN_StateKind stateKindOf(ORX_DL_DistLogger *logger) noexcept;
/* The write thread's round hook: the first State write once a State
 * reader matched (context: the logger). */
void pollStateMatch(void *logger) noexcept;

/* ORX_DL_DistLogger_printMessage with a formatted text (cut at 1024). */
void printLevel(int32_t level, const char *operation, const char *format, ...) noexcept ORX_PRINTF_LIKE(3, 4);

} // namespace zeph::dist_logger::detail

#endif /* dist_logger_logger_DistLogger_impl_h */
