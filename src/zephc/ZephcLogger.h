/* The logger configuration of zephc as the monitoring library sees it: a
 * logger output device of zephc's own shape, wrapped into a device of the
 * advanced logger, the conversion of a log level to a syslog level, and
 * one collection verbosity per logging facility.
 *
 *     struct ZEPH_Config_LoggerDevice device = {capture, onMessage, NULL};
 *     struct ADVLOGLoggerDevice *d = ZEPH_Config_Logger_createADVLOGLoggerDevice(&device);
 *     ADVLOGLogger_setDevice(ADVLOG_LOGGER_DEVICE_SLOT_MONITORING, d, NULL, 0);
 *     ...
 *     ADVLOGLogger_setDevice(ADVLOG_LOGGER_DEVICE_SLOT_MONITORING, NULL, NULL, 0);   // closes d
 *     ZEPH_Config_Logger_deleteADVLOGLoggerDevice(d);
 *
 * The wrapper stays its creator's: the logger's close call (the device
 * replaced or removed) calls the zephc device's close, and the logger still
 * reads the wrapper after that call, so the creator frees it once the
 * setDevice that took it out of its slot has returned. The zephc device
 * record is the caller's too and must live as long as the wrapper.
 */
#ifndef zephc_ZephcLogger_h
#define zephc_ZephcLogger_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct ADVLOGLoggerDevice;
typedef struct ZEPH_Config_LoggerDevice ZEPH_Config_LoggerDevice;
typedef struct ZEPH_Config_LogMessage ZEPH_Config_LogMessage;

/* A log level: one level bit of the log module (ORX_LOG_BIT_FATAL,
 * _ERROR, _WARNING, _LOCAL, _REMOTE, _DEBUG). */
typedef uint32_t ZEPH_Config_LogLevel;

/* One routed log line, read only, valid during the write call. */
struct ZEPH_Config_LogMessage {
    const char *text; /* the composed line, prefixes included */
    ZEPH_Config_LogLevel level;
    /* 1 for a security-event line or one logged inside a security
     * activity */
    uint8_t is_security_message;
    uint32_t message_id;
    struct {
        int32_t sec;
        uint32_t nanosec;
    } timestamp;
    int32_t facility; /* syslog facility: 1 user, 10 security event, 22 service, 23 middleware */
};

/* Called on the logging thread, possibly by several threads at once. */
typedef void (*ZEPH_Config_LoggerDeviceWriteFnc)(struct ZEPH_Config_LoggerDevice *device,
                                                 const struct ZEPH_Config_LogMessage *message);
/* Called once when the device leaves its slot; may be null. */
typedef void (*ZEPH_Config_LoggerDeviceCloseFnc)(struct ZEPH_Config_LoggerDevice *device);

struct ZEPH_Config_LoggerDevice {
    void *device_data;
    ZEPH_Config_LoggerDeviceWriteFnc write;
    ZEPH_Config_LoggerDeviceCloseFnc close;
};

/* 1 when the advanced logger routes the log output (its hook is
 * installed), so that a device in one of its slots receives the lines.
 * zephc installs it itself while a monitored participant exists and the
 * process has not (zephc/Zephc.h, ParticipantOptions::monitoring). */
ORXDllExport int32_t ZEPH_Config_Logger_is_initialized(void) ORX_NOEXCEPT;
/* A heap device of the advanced logger that hands every line to device;
 * null for a null device or one without write, or without memory. */
ORXDllExport struct ADVLOGLoggerDevice *
ZEPH_Config_Logger_createADVLOGLoggerDevice(struct ZEPH_Config_LoggerDevice *device) ORX_NOEXCEPT;
/* Frees a wrapper that is in no slot (no close call is made); null ignored. */
ORXDllExport void ZEPH_Config_Logger_deleteADVLOGLoggerDevice(struct ADVLOGLoggerDevice *device) ORX_NOEXCEPT;

/* The log level of a level index of the log module (0 fatal ... 5 debug);
 * debug for an index out of range. */
ORXDllExport ZEPH_Config_LogLevel ZEPH_Config_LogLevel_from_level_index(int32_t levelIndex) ORX_NOEXCEPT;

/* The syslog level (0 emergency ... 7 debug) of a log level: fatal 2
 * (critical), error 3, warning 4, local and remote 6 (informational),
 * debug 7; anything else 7. */
ORXDllExport int32_t ZEPH_Config_SyslogLevel_from_log_level(ZEPH_Config_LogLevel level) ORX_NOEXCEPT;

/* The collection verbosity of a facility (1, 10, 22, 23): a syslog
 * verbosity mask (0 silent ... 255 debug); each starts at 31 (warning).
 * 1, or 0 for another facility (get leaves *verbosity unchanged) or a
 * null output. Read and written atomically, from any thread. */
ORXDllExport int32_t ZEPH_Config_Logger_get_verbosity_by_facility(int32_t facility, uint32_t *verbosity) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Config_Logger_set_verbosity_by_facility(int32_t facility, uint32_t verbosity) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* zephc_ZephcLogger_h */
