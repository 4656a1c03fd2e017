/* The middleware logger of the DDS API: the verbosity of each log category
 * of the core, the print format, and an output device that takes the
 * composed lines in place of standard output. The distributed logger
 * silences and restores it, reports it in its State and lets remote
 * commands change it.
 *
 *     ZEPH_Config_Logger *l = ZEPH_Config_Logger_get_instance();
 *     ZEPH_Config_Logger_set_verbosity_by_category(l, ZEPH_CONFIG_LOG_CATEGORY_ENTITIES,
 *                                                  ZEPH_CONFIG_LOG_VERBOSITY_WARNING);
 *     ZEPH_Config_LoggerDevice d = {me, writeLine, NULL};
 *     ZEPH_Config_Logger_set_output_device(l, &d);   // NULL: standard output again
 *
 * Verbosities are the core's level bit masks (0 silent, 3 errors, 7
 * warnings, 15 local status, 31 remote status, 63 all). Categories 0 to 4
 * set the instrumentation masks of the core modules they stand for
 * (platform: OS layer, clock, foundation, events, advanced logger;
 * communication: transports, network I/O and capture, RTPS messages and
 * endpoints; database: writer histories and the database driver; entities:
 * the presentation layer and discovery; API: zephc's own); a category
 * reads as the mask of its first module. Categories 5 to 7 have no module
 * of the core and keep the value they are given.
 *
 * The core's module masks are plain words that every log call reads
 * without a lock: a change made while other threads log reaches them when
 * their next read sees it (a mask is only written when its value changes).
 *
 * The print format is kept and reported; the core composes its lines in
 * one layout whatever it is. Only the seven formats of the API are taken.
 *
 * The device (the record of zephc/ZephcLogger.h) gets each line on the
 * thread that logs, with its text and level bit (facility, message id and
 * timestamp are left 0: the core's output hook does not give them); the
 * device record must outlive its installation. Setters and getters may be called from any
 * thread.
 */
#ifndef zephc_DdsConfigLogger_h
#define zephc_DdsConfigLogger_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"
#include "zephc/ZephcLogger.h"

#define ZEPH_CONFIG_LOG_CATEGORY_PLATFORM 0
#define ZEPH_CONFIG_LOG_CATEGORY_COMMUNICATION 1
#define ZEPH_CONFIG_LOG_CATEGORY_DATABASE 2
#define ZEPH_CONFIG_LOG_CATEGORY_ENTITIES 3
#define ZEPH_CONFIG_LOG_CATEGORY_API 4
#define ZEPH_CONFIG_LOG_CATEGORY_COUNT 8

#define ZEPH_CONFIG_LOG_VERBOSITY_SILENT 0
#define ZEPH_CONFIG_LOG_VERBOSITY_ERROR 3
#define ZEPH_CONFIG_LOG_VERBOSITY_WARNING 7
#define ZEPH_CONFIG_LOG_VERBOSITY_STATUS_LOCAL 15
#define ZEPH_CONFIG_LOG_VERBOSITY_STATUS_REMOTE 31
#define ZEPH_CONFIG_LOG_VERBOSITY_STATUS_ALL 63

#define ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT 13330
#define ZEPH_CONFIG_LOG_PRINT_FORMAT_TIMESTAMPED 13586
#define ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE 15894
#define ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE_TIMESTAMPED 16150
#define ZEPH_CONFIG_LOG_PRINT_FORMAT_DEBUG 13935
#define ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL 17
#define ZEPH_CONFIG_LOG_PRINT_FORMAT_MAXIMAL 16255

ORX_EXTERN_C_BEGIN

typedef struct ZEPH_Config_Logger ZEPH_Config_Logger;

/* The process's middleware logger; never null. */
ORXDllExport ZEPH_Config_Logger *ZEPH_Config_Logger_get_instance(void) ORX_NOEXCEPT;
/* A category's verbosity; -1 for a null logger or a category out of range. */
ORXDllExport int32_t ZEPH_Config_Logger_get_verbosity_by_category(ZEPH_Config_Logger *self,
                                                                  int32_t category) ORX_NOEXCEPT;
/* 0 for a null logger, a category out of range or a negative verbosity. */
ORXDllExport uint8_t ZEPH_Config_Logger_set_verbosity_by_category(ZEPH_Config_Logger *self, int32_t category,
                                                                  int32_t verbosity) ORX_NOEXCEPT;
/* Every category. */
ORXDllExport uint8_t ZEPH_Config_Logger_set_verbosity(ZEPH_Config_Logger *self, int32_t verbosity) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_Config_Logger_get_print_format(ZEPH_Config_Logger *self) ORX_NOEXCEPT;
/* 0 for a null logger or a format not of the list. */
ORXDllExport uint8_t ZEPH_Config_Logger_set_print_format(ZEPH_Config_Logger *self, int32_t format) ORX_NOEXCEPT;
/* Installs the device in place of the core's output hook (null: removes
 * it, closing the one installed, and puts back the hook that was in place
 * before). */
ORXDllExport uint8_t ZEPH_Config_Logger_set_output_device(ZEPH_Config_Logger *self,
                                                          ZEPH_Config_LoggerDevice *device) ORX_NOEXCEPT;

/* Sleeps for the duration; DDS_RETCODE_BAD_PARAMETER for null or
 * nanoseconds of 10^9 or more. */
ORXDllExport DDS_ReturnCode_t ZEPH_Utility_sleep(const DDS_Duration_t *duration) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* zephc_DdsConfigLogger_h */
