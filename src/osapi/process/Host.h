/* Host and process information: hardware address, host ids, host name,
 * unique identifiers, process id, liveness, memory and CPU use, random times.
 */
#ifndef osapi_process_Host_h
#define osapi_process_Host_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/LogMessage.h"
#include "log/Export.h"
#include "osapi/OsapiLog.h"
#include "osapi/utility/Time.h"

#define ORX_OSAPI_HOST_DEFAULT_ID 0x7F000001u

ORX_EXTERN_C_BEGIN

/* Fills the 8-byte address; the three values come from ORXOsapiHost_getUniqueId. */
typedef void (*ORXOsapiHostTestHWAddressFnc)(uint8_t address[8], uint64_t a, uint64_t b, uint64_t c);

struct ORXOsapiProcessMemoryInfo {
    uint64_t physicalBytes; /* resident set */
    uint64_t virtualBytes;  /* mapped virtual memory */
};

struct ORXOsapiProcessCpuInfo {
    struct ORXNtpTime userTime;
    struct ORXNtpTime kernelTime;
};

extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_PROCESS_LOG_SKIP_INTERFACE_ss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_PROCESS_LOG_USING_DEFAULT_HOST_ID_X[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_PROCESS_LOG_INTERFACE_LIST_CHANGED_ss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_PROCESS_LOG_INTERFACE_FLAGS_CHANGED_xxs[1];

ORXDllExport int32_t ORXOsapiHost_getHWAddress(uint8_t address[8]) ORX_NOEXCEPT;
/* onlyDefault 1: interfaces that are up; 0: every interface. */
ORXDllExport int32_t ORXOsapiHost_getHWAddressEx(uint8_t address[8], int32_t onlyDefault) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXOsapiHost_getId(void) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHost_getUniqueId(uint8_t id[16], uint64_t a, uint64_t b, uint64_t c) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHost_setTestHWAddressFunction(ORXOsapiHostTestHWAddressFnc fnc) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHost_isUnknown(const uint8_t id[16]) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHost_getHostName(char *buffer, size_t size) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXOsapiHost_generate_uuid(uint8_t uuid[12]) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHost_generateRandomTime(struct ORXNtpTime *out, const struct ORXNtpTime *lower,
                                                  const struct ORXNtpTime *upper) ORX_NOEXCEPT;

/* This process's id, read from the system once and then kept, so that a
 * call costs no system call; a child forked after it reads its own. */
ORXDllExport uint32_t ORXOsapiProcess_getId(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiProcess_isAlive(uint32_t processId) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiProcess_getMemoryInfo(struct ORXOsapiProcessMemoryInfo *info) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiProcess_getCpuInfo(struct ORXOsapiProcessCpuInfo *info) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_process_Host_h */
