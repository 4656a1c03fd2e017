/* The conversions between remote-administration requests and replies and
 * the octets of service-request bodies (service id 4 for a request, 5 for a
 * reply): each body is exactly the encapsulated serialization of one
 * DDS_Monitoring_MonitoringService_Request or _Reply (4 header octets, the
 * identifier big-endian, then the body in the byte order the identifier
 * names), written with the automatic representation and read following the
 * header.
 *
 * Input checks (requests and replies arrive from any peer): a body whose
 * length is negative, or longer than a service-request body holds
 * (PRES_SERVICE_REQUEST_BODY_MAX octets), is refused before anything is
 * read, and so is a body that claims octets without a buffer. Decoding
 * enforces the declared bounds: an instance name of more than
 * DDS_RPC_INSTANCE_NAME_MAX characters, a string or sequence length past
 * the octets that remain, or a body shorter than its header fails. A body
 * that ends after a whole member reads as the shorter form of these
 * appendable types (the members after it keep their initial values): the
 * header alone is a request that selects no command (discriminator 0).
 * Encoding refuses a sample whose serialization does not fit a body, so
 * whatever is sent can be read back. Every refusal is logged once at error
 * level by the monitoring module and gives 0; a failed decoding may leave
 * the sample partly overwritten, and the caller finalizes it as usual.
 *
 * No state, no lock: the conversions may run on any thread at once.
 */
#ifndef monitoring_remoteAdmin_MonitoringCommandHelper_h
#define monitoring_remoteAdmin_MonitoringCommandHelper_h

#include <stdint.h>

#include "monitoring/remoteAdmin/RemoteAdminTypes.h"

ORX_EXTERN_C_BEGIN

/* 1 when octets holds the encapsulated request (its length the exact size). */
ORXDllExport int32_t ORX_MonitoringCommandHelper_requestToOctetSeq(
    const DDS_Monitoring_MonitoringService_Request *request, DDS_UInt8Seq *octets) ORX_NOEXCEPT;
/* 1 when the initialised request was read from octets. */
ORXDllExport int32_t ORX_MonitoringCommandHelper_octetSeqToRequest(DDS_Monitoring_MonitoringService_Request *request,
                                                                   const DDS_UInt8Seq *octets) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringCommandHelper_replyToOctetSeq(const DDS_Monitoring_MonitoringService_Reply *reply,
                                                                 DDS_UInt8Seq *octets) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringCommandHelper_octetSeqToReply(DDS_Monitoring_MonitoringService_Reply *reply,
                                                                 const DDS_UInt8Seq *octets) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_remoteAdmin_MonitoringCommandHelper_h */
