/* Log calls and message templates of network capture (module word
 * ORX_LOG_MODULE_NETIO_CAP, 0x2E0000; one list, defined in
 * infrastructure/NetioCapLog.cpp). Capture has no submodules: every call
 * passes submodule bit 1. */
#ifndef netio_cap_NetioCapLog_h
#define netio_cap_NetioCapLog_h

#include "log/common/Log.h"
#include "log/Export.h"

#define ORX_NETIO_CAP_SUBMODULE_MASK_ALL 0x01u

#define ORXNetioCapLog_msg(LEVEL, METHOD, TMPL, ...)                                                                   \
    ORXLog_msg(ORXNetioCapLog, ORX_LOG_MODULE_NETIO_CAP, (LEVEL), ORX_NETIO_CAP_SUBMODULE_MASK_ALL, NULL, (METHOD),    \
               (TMPL), ##__VA_ARGS__)
#define ORXNetioCapLog_paramMsg(LEVEL, METHOD, TMPL, FORMAT, ...)                                                      \
    ORXLog_paramMsg(ORXNetioCapLog, ORX_LOG_MODULE_NETIO_CAP, (LEVEL), ORX_NETIO_CAP_SUBMODULE_MASK_ALL, NULL,         \
                    (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

ORX_EXTERN_C_BEGIN

/* "malformed RTPS message: %s\n" (what is wrong) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_CAP_LOG_MALFORMED_RTPS_MSG_s[1];
/* "!copy %s\n" (what was being copied) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_CAP_LOG_COPY_FAILURE_s[1];
/* "capture file failure: %s\n" (the step) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_CAP_LOG_CAPTURE_FILE_FAILURE_s[1];
/* "!%u buffers were lost\n" (count) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_CAP_LOG_LOST_BUFFERS_d[1];
/* "capture queue full: frame of %d bytes not captured\n" (size) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_CAP_LOG_QUEUE_FULL_d[1];

ORX_EXTERN_C_END

#endif /* netio_cap_NetioCapLog_h */
