/* The distributed logger: one process-wide logger object (the singleton),
 * created on first use, whose log calls are filtered by level and queued,
 * and published by the write thread as LogMessage samples on "orx/distlog"
 * (MessageQueue.h), with a State sample describing the logger and, when
 * remote administration is enabled, commands that change its filter level
 * and the middleware logger's verbosity and print format (DistLoggerState.cpp).
 *
 *     ORX_DL_Options *o = ORX_DL_Options_createDefault();
 *     ORX_DL_Options_setApplicationKind(o, "sensor");
 *     ORX_DL_DistLogger_setOptions(o);            // a copy is kept
 *     ORX_DL_Options_delete(o);
 *     ORX_DL_DistLogger *dl = ORX_DL_DistLogger_getInstance();
 *     ORX_DL_DistLogger_info(dl, "started");
 *     ...
 *     ORX_DL_DistLogger_finalizeInstance();
 *
 * Life state: 0 not created, 1 running, 2 being finalized. The logger's own
 * lock (a process lock of the OS layer, recursive) serialises creation,
 * setOptions, the finalizer's state changes and every log call.
 *
 * What differs from older releases, as a caller sees it:
 * - Remote administration is off by default (the options' default); each
 *   executed command prints the (host id, app id) of its originator.
 * - Finalization no longer waits for the write thread while it holds the
 *   lock: the thread is told to stop under the lock and joined after the
 *   lock is released, and log calls recognise the write thread before they
 *   take the lock, so a middleware line raised by the write thread while it
 *   stops is dropped instead of blocking.
 * - A log message whose write timed out is written again first, without
 *   waiting for a new message, so no message goes out one message late and
 *   the last one queued is not left behind.
 * - The level-and-category log calls (and the level operations over them)
 *   read the logger's clock after they took the logger's lock and found
 *   their logger to be the running singleton, so a call made with a logger
 *   that another thread is finalizing leaves without touching it; the
 *   timestamps of queued messages follow the queue's order.
 * - Disable and finalization publish what is still queued when they stop
 *   the write thread (one write each, ending at a write that times out)
 *   instead of discarding it, so the last messages logged go out.
 * - The State the State writer publishes is a copy taken under the logger's
 *   lock at the time of the write, never the record the setters change.
 *
 * Diagnostics are printed on standard output ("label: operation: text"),
 * never through the core's logging.
 */
#ifndef dist_logger_logger_DistLogger_h
#define dist_logger_logger_DistLogger_h

#include <stdint.h>

#include "dist_logger/dataModel/DistLoggerTypes.h"
#include "dist_logger/options/Options.h"
#include "log/Export.h"
#include "zephc/Dds.h"
#include "zephc/DdsQos.h"
#include "zephc/DdsWriterListener.h"

/* Log levels: smaller is more severe. */
#define ORX_DL_LEVEL_FATAL 100
#define ORX_DL_LEVEL_SEVERE 200
#define ORX_DL_LEVEL_ERROR 300
#define ORX_DL_LEVEL_WARNING 400
#define ORX_DL_LEVEL_NOTICE 500
#define ORX_DL_LEVEL_INFO 600
#define ORX_DL_LEVEL_DEBUG 700
#define ORX_DL_LEVEL_TRACE 800

/* The category of the middleware's own lines. */
#define ORX_DL_MIDDLEWARE_CATEGORY "com.orx.zeph.config.Logger"

ORX_EXTERN_C_BEGIN

struct ORX_DL_DDSEntities;
struct ORX_DL_MessageQueue;
struct LogMessageWriteThread;
struct ORXClock;
struct ZEPH_Config_LoggerDevice;
struct ZEPH_Config_LogMessage;

typedef struct ORX_DL_DistLogger {
    /* The options in force: the stored options record itself, or a default
     * record owned by the logger. */
    ORX_DL_Options *options;
    int32_t filterLevel; /* read and written atomically: commands change it */
    struct ORX_DL_DDSEntities *entities;
    ORX_DL_ADMIN_State *state; /* changed under the logger's lock */
    DDS_Cookie_t stateCookie;
    DDS_InstanceHandle_t stateInstanceHandle; /* valid once the first State went out */
    struct LogMessageWriteThread *writeThread;
    struct ORX_DL_MessageQueue *messageQueue;
    void *loggerDevice; /* the middleware output device, when installed */
    struct ORXClock *clock;
} ORX_DL_DistLogger;

typedef struct ORX_DL_DistLogger_MessageParams {
    int32_t level;
    const char *message;
    const char *category;
    DDS_Time_t timestamp;
} ORX_DL_DistLogger_MessageParams;

/* ---- The singleton ---- */
ORXDllExport ORX_DL_DistLogger *ORX_DL_DistLogger_getInstance(void) ORX_NOEXCEPT;
ORXDllExport ORX_DL_DistLogger *ORX_DL_DistLogger_getInstanceI(DDS_DomainParticipantFactory *factory) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_DistLogger_isDistLoggerRunning(void) ORX_NOEXCEPT;
/* A copy of the options for the next creation (null: the defaults); 0
 * while a logger runs or when the copy fails. */
ORXDllExport int32_t ORX_DL_DistLogger_setOptions(const ORX_DL_Options *options) ORX_NOEXCEPT;
ORXDllExport ORX_DL_Options *ORX_DL_DistLogger_getOptions(void) ORX_NOEXCEPT;
/* Disables and deletes the singleton and the stored options; 0, or 1 when
 * the lock fails. Before the logger's writers go it waits, at most a
 * second in all, until the matched readers acknowledged the last log
 * messages and the State (they were lost when a repair was still due). */
ORXDllExport DDS_ReturnCode_t ORX_DL_DistLogger_finalizeInstance(void) ORX_NOEXCEPT;
/* Stops publishing: the State becomes NONOPERATIONAL and the write thread
 * stops (its queue stays until deletion). */
ORXDllExport void ORX_DL_DistLogger_disable(void) ORX_NOEXCEPT;

/* ---- Logging ---- */
ORXDllExport void ORX_DL_DistLogger_logMessageWithParams(ORX_DL_DistLogger *self,
                                                         const ORX_DL_DistLogger_MessageParams *params) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_logMessageWithLevelCategory(ORX_DL_DistLogger *self, int32_t level,
                                                                const char *message, const char *category) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_log(ORX_DL_DistLogger *self, int32_t level, const char *message) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_fatal(ORX_DL_DistLogger *self, const char *message) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_severe(ORX_DL_DistLogger *self, const char *message) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_error(ORX_DL_DistLogger *self, const char *message) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_warning(ORX_DL_DistLogger *self, const char *message) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_notice(ORX_DL_DistLogger *self, const char *message) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_info(ORX_DL_DistLogger *self, const char *message) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_debug(ORX_DL_DistLogger *self, const char *message) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_trace(ORX_DL_DistLogger *self, const char *message) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_DistLogger_get_fatal_log_level(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_DistLogger_get_error_log_level(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_DistLogger_get_warning_log_level(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_DistLogger_get_notice_log_level(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_DistLogger_get_info_log_level(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_DistLogger_get_debug_log_level(void) ORX_NOEXCEPT;
/* 0 printed, 3 empty text, 4 null text or context. */
ORXDllExport int32_t ORX_DL_DistLogger_printMessage(const char *text, const char *context, int32_t level) ORX_NOEXCEPT;
ORXDllExport const char *ORX_DL_DistLogger_get_api_build_version(void) ORX_NOEXCEPT;
ORXDllExport const char *ORX_DL_DistLogger_get_api_version_string(void) ORX_NOEXCEPT;
/* Four bytes: major 7, minor 7, release 0, revision 1. */
ORXDllExport const uint8_t *ORX_DL_DistLogger_get_version(void) ORX_NOEXCEPT;

/* ---- State and administration (DistLoggerState.cpp) ---- */
/* A negative level gives 1 and changes nothing; the level in force gives 0
 * and writes nothing; otherwise the level is set, the State written, 0. */
ORXDllExport int32_t ORX_DL_DistLogger_setFilterLevel(ORX_DL_DistLogger *self, int32_t level) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_DistLogger_writeState(ORX_DL_DistLogger *self) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_processCommand(ORX_DL_DistLogger *self,
                                                   const ORX_DL_ADMIN_CommandRequest *request) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_CommandRequestListener_on_data_available(void *listenerData,
                                                                             DDS_DataReader *reader) ORX_NOEXCEPT;

/* The middleware logger's verbosity of a category (a zephc category and
 * verbosity mask) and print format, changed and written in the State; 1,
 * or 0 when the State could not be written (print format: or not set). */
ORXDllExport int32_t ORX_DL_DistLogger_setORXLoggerVerbosityByCategory(ORX_DL_DistLogger *self, int32_t category,
                                                                       int32_t verbosity) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_DistLogger_setORXLoggerPrintFormat(ORX_DL_DistLogger *self,
                                                               int32_t printFormat) ORX_NOEXCEPT;
/* The mappings between the middleware's values and the State's
 * enumerations (unknown values: WARNING / 7, DEFAULT / 13330; categories
 * above 3 are 4). */
ORXDllExport ORX_DL_ADMIN_ORXLoggerVerbosity ORX_DL_ORXLoggerVerbosity_fromLoggerVerbosity(int32_t value) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_ORXLoggerVerbosity_toLoggerVerbosity(ORX_DL_ADMIN_ORXLoggerVerbosity value) ORX_NOEXCEPT;
ORXDllExport ORX_DL_ADMIN_ORXLoggerPrintFormat ORX_DL_ORXLoggerPrintFormat_fromLoggerPrintFormat(int32_t value)
    ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_ORXLoggerPrintFormat_toLoggerPrintFormat(ORX_DL_ADMIN_ORXLoggerPrintFormat value)
    ORX_NOEXCEPT;
ORXDllExport int32_t ORX_DL_ORXLoggerCategory_toLoggerCategory(ORX_DL_ADMIN_ORXLoggerCategory value) ORX_NOEXCEPT;
/* The first State write, once a State reader matched: registers the State
 * (its handle becomes valid) and writes it by cookie. */
ORXDllExport void ORX_DL_DDSEntities_stateWriterOnPublicationMatched(void *listenerData,
                                                                     DDS_DataWriter *writer) ORX_NOEXCEPT;

/* The middleware output device's write (zephc/DdsConfigLogger.h): a line
 * of level index 0..5 is logged at 100, 300, 400, 500, 600 or 700 with the
 * category ORX_DL_MIDDLEWARE_CATEGORY while the logger runs, else printed
 * as it is. */
ORXDllExport void ORX_DL_DistLogger_loggerDeviceWrite(struct ZEPH_Config_LoggerDevice *device,
                                                      const struct ZEPH_Config_LogMessage *message) ORX_NOEXCEPT;
/* Sleeps milliseconds / 1000 seconds and (milliseconds % 1000) ms. */
ORXDllExport int32_t ORX_DL_Utility_sleep(int32_t milliseconds) ORX_NOEXCEPT;

/* ---- Internal operations of the subsystem ---- */
ORXDllExport ORX_DL_DistLogger *ORX_DL_DistLogger_createInstance(DDS_DomainParticipantFactory *factory) ORX_NOEXCEPT;
ORXDllExport void ORX_DL_DistLogger_deleteInstance(ORX_DL_DistLogger *self) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* dist_logger_logger_DistLogger_h */
