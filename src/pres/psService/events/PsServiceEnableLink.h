/* Linking the local endpoints that were enabled before their service.
 *
 * An endpoint's link event is dropped while the service is not enabled
 * (the matching-table events do nothing then), so a writer or reader
 * enabled first would never meet the remote endpoints. Enabling the
 * service therefore posts the link event of every enabled local writer and
 * reader; an endpoint linked twice finds its matches and changes nothing. */
#ifndef pres_psService_PsServiceEnableLink_h
#define pres_psService_PsServiceEnableLink_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKWorker;

/* Posts the link event of every enabled row of "pres psWriter" and
 * "pres psReader" (nothing without the facade's event generator). 1, or
 * 0 (logged) when a table could not be walked or an event not posted; the
 * rows before are posted. Called by PRESPsService_enable with no table
 * area held. */
ORXDllExport int32_t PRESPsService_postLinkEventsOfEnabledEndpoints(struct PRESPsService *service,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsServiceEnableLink_h */
