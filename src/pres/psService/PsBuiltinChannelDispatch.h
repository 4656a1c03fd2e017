/* The samples of the builtin channels that carry service traffic, handed
 * back by the outside API library (through the participant's dispatch):
 * each goes to its handler by channel name.
 *
 * The four TypeLookup channels go to the participant's type lookup service
 * (requests answered, replies applied); a sample of those channels before
 * the service is enabled is ignored. "DDSServiceRequest" and
 * "[ParticipantGenericMessage]" have no handler in the service yet: their
 * samples are refused (logged, PRES_RETURN_UNSUPPORTED). Any other channel
 * is logged as unknown and ignored.
 *
 * Runs on the receiving thread under the participant's exclusive area
 * (which the participant's dispatch enters).
 */
#ifndef pres_psService_PsBuiltinChannelDispatch_h
#define pres_psService_PsBuiltinChannelDispatch_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKWorker;

/* The service-table slot: one received sample of the channel topicName
 * (kind: the service-request kind of "DDSServiceRequest", else 0; unused
 * is not read; sampleInfo: the API library's sample information). 1 when
 * the sample was handled or ignored; 0 (logged "FAILED TO DISPATCH") when
 * its handler failed. failReason (may be null) is handed to the request
 * handler, which sets it. */
ORXDllExport int32_t PRESPsService_dispatchBuiltinChannelSample(struct PRESPsService *service,
                                                                PRESReturnCode_t *failReason, const char *topicName,
                                                                int32_t kind, void *unused, const void *sample,
                                                                const void *sampleInfo,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsBuiltinChannelDispatch_h */
