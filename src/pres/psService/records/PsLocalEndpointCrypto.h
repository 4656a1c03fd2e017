/* The crypto handle of a local writer or reader: registered with the
 * crypto plug-in when the endpoint is created, while a security
 * interceptor is installed (PsServiceSecurity.h), and unregistered when the
 * endpoint is destroyed, or when its record is freed if the destruction
 * left it. The handle lives in the endpoint's entity record
 * (PRESPsWriter.cryptoHandle, PRESPsReader.cryptoHandle); protocol
 * endpoints encode with it and matches send its crypto tokens
 * (PsAssertMatchSecurity.h).
 *
 * Threads: on the creating or destroying thread, with the endpoint's row
 * open; no lock of its own.
 */
#ifndef pres_psService_PsLocalEndpointCrypto_h
#define pres_psService_PsLocalEndpointCrypto_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESPsEndpointSecurityAttributes;
struct PRESPsService;
struct PRESSequenceProperty;
struct VRAKWorker;

/* Registers the endpoint guid (a writer when isWriter) with the crypto
 * plug-in, with the participant's crypto handle, the endpoint's properties
 * and security attributes (either may be null), and stores the handle in
 * *handle. Without an interceptor or registration slot nothing is done and
 * *handle stays null (1). A builtin endpoint outside security (a builtin
 * entity kind without the 0xFF prefix of the secure builtin endpoints:
 * participant and plain endpoint discovery, the stateless messages, the
 * plain liveliness and service channels) is not registered either (1,
 * *handle null): its traffic is never protected and it meets peers before
 * their authentication gave them a crypto handle, so a handle would make
 * each such match fail. 0 when the plug-in refused (logged "FAILED TO
 * REGISTER"; *handle null): the endpoint is not created. */
ORXDllExport int32_t PRESPsService_registerLocalEndpointCryptoHandle(
    struct PRESPsService *service, int32_t isWriter, void **handle, const struct MIGRtpsGuid *guid,
    const struct PRESSequenceProperty *properties, const struct PRESPsEndpointSecurityAttributes *attributes,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Unregisters *handle (nothing held: 1) through the interceptor's
 * DataWriter or DataReader operation and clears it whatever the answer. 0
 * when the interceptor refused (logged "FAILED TO UNREGISTER" with the
 * endpoint's GUID). The Security log category is set for the call. */
ORXDllExport int32_t PRESPsService_unregisterLocalEndpointCryptoHandle(struct PRESPsService *service, int32_t isWriter,
                                                                       void **handle, const struct MIGRtpsGuid *guid,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsLocalEndpointCrypto_h */
