/* Network interfaces: the host's addresses of one IP version, each with the
 * state of the interface that carries it, and fake interfaces for tests.
 *
 * The caller keeps an adapter buffer (the socket addresses the records point
 * into) and a description array between enumerations so both are reused.
 */
#ifndef osapi_socket_Interfaces_h
#define osapi_socket_Interfaces_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

struct sockaddr;

#define ORX_OSAPI_SOCKET_INTERFACE_NAME_SIZE 257

/* Interface flags. */
#define ORX_OSAPI_SOCKET_INTERFACE_UP 0x01u
#define ORX_OSAPI_SOCKET_INTERFACE_NOT_LOOPBACK 0x02u
#define ORX_OSAPI_SOCKET_INTERFACE_LOOPBACK 0x04u
/* Multicast: the OS marks the interface multicast-capable, loop-back included. */
#define ORX_OSAPI_SOCKET_INTERFACE_MULTICAST 0x10u
#define ORX_OSAPI_SOCKET_INTERFACE_RUNNING 0x20u
#define ORX_OSAPI_SOCKET_INTERFACE_DROPPED 0x80u

ORX_EXTERN_C_BEGIN

struct ORXOsapiSocket_InterfaceDescription {
    const char *name;         /* normally nameBuffer */
    uint32_t index;           /* OS interface index */
    struct sockaddr *address; /* sockaddr_in or sockaddr_in6 inside the adapter buffer */
    uint32_t flags;
    char nameBuffer[ORX_OSAPI_SOCKET_INTERFACE_NAME_SIZE];
};

ORXDllExport int32_t ORXOsapiSocket_getInterfaces(unsigned char **adapterBuffer, uint32_t *adapterBufferSize,
                                                  struct ORXOsapiSocket_InterfaceDescription **descriptions,
                                                  uint32_t *count, int32_t addressKind, uint32_t requiredFlags,
                                                  int32_t logSkipped) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiSocket_freeInterfaces(void *ignored, unsigned char *adapterBuffer, void *ignored2,
                                                struct ORXOsapiSocket_InterfaceDescription *descriptions) ORX_NOEXCEPT;

/* Fake interfaces (tests). The array stays owned by the caller. */
ORXDllExport int32_t ORXOsapiTestHelper_setFakeInterfaces(struct ORXOsapiSocket_InterfaceDescription *fakes,
                                                          uint32_t count) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiTestHelper_enableFakeInterface(uint32_t index) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiTestHelper_disableFakeInterface(uint32_t index) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiTestHelper_enableAllFakeInterfaces(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiTestHelper_disableAllFakeInterfaces(void) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_socket_Interfaces_h */
