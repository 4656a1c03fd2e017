/* A remote writer's or reader's row as discovery announces it: its
 * publication or subscription parameter, refilled from the service's row,
 * for the builtin-topic sample that discovery held back until the
 * endpoint's type was resolved.
 *
 * The parameter keeps the buffers its owner gave it (a pooled builtin
 * sample): names, octet sequences, property lists, partition, aliases and
 * the type information are copied into them, each within the buffer's
 * own maximum; a member whose buffer is absent is left empty. Only
 * members that are plain values are written otherwise. The TypeObject v1
 * and the type code are left as the caller set them (the rows that wait
 * for their type have none), and so are the locator filters and the
 * content filter, which the builtin sample of a held-back endpoint does
 * not show.
 *
 * Reads the row under its RW area through the worker's second cursor on
 * the row's table (finished on every path), so a caller may hold the
 * first one positioned on the row (the endpoint configuration listener
 * is called so); the caller must not hold the row's RW area.
 */
#ifndef pres_psService_PsRemoteEndpointDiscoveryParameter_h
#define pres_psService_PsRemoteEndpointDiscoveryParameter_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESPsPublicationParameter;
struct PRESPsService;
struct PRESPsSubscriptionParameter;
struct VRAKWorker;

/* The remote writer row, found by endpointWR when it is set, else by
 * guid, into parameter. 1 with PRES_RETURN_OK; 0 (logged) with
 * PRES_RETURN_NOT_FOUND when the row is gone, PRES_RETURN_ERROR when it
 * cannot be read or a member does not fit its buffer (the parameter may
 * then hold part of the row). failReason may be null. */
ORXDllExport int32_t PRESPsService_getRemoteWriterPublicationParameter(
    struct PRESPsService *service, PRESReturnCode_t *failReason, struct PRESPsPublicationParameter *parameter,
    const struct VRAKWeakReference *endpointWR, const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The remote reader twin. */
ORXDllExport int32_t PRESPsService_getRemoteReaderSubscriptionParameter(
    struct PRESPsService *service, PRESReturnCode_t *failReason, struct PRESPsSubscriptionParameter *parameter,
    const struct VRAKWeakReference *endpointWR, const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsRemoteEndpointDiscoveryParameter_h */
