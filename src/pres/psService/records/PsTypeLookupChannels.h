/* The publication/subscription service's side of the participant's type
 * lookup service: the builtin TypeLookup writers it writes requests and
 * replies on, the remote participants it asks about, the request events
 * it posts on the facade's event generator and that generator's clock
 * (PRESTypeLookupServiceOps, pres/topicType/TypeLookupService.h).
 *
 * The four builtin writers (request 0x000300c3, reply 0x000301c3 and the
 * secure 0xff0300c3, 0xff0301c3) are created with the participant's
 * builtin endpoints; whoever creates them hands them over with
 * PRESPsService_enableTypeLookupService, which enables the participant's
 * type lookup service over them. A writer left null means that channel is
 * not there: nothing is written on it.
 *
 * A request is numbered with the next sequence number of its writer's own
 * virtual writer, read just before the write that gives it that number;
 * the type lookup service serializes the two under its sample lock, and
 * nothing else writes on the builtin request writers.
 *
 * The request events use the service's two type lookup event records
 * (getTypeDependencies and getTypes); each event runs the service's
 * request step once, which posts the next attempt itself.
 */
#ifndef pres_psService_PsTypeLookupChannels_h
#define pres_psService_PsTypeLookupChannels_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "pres/topicType/TypeLookupService.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsWriter;
struct PRESTypeObjectV2ServiceOps;
struct VRAKWorker;

/* Positions of the request events among the service's listener records. */
#define PRES_PS_SERVICE_TYPE_LOOKUP_DEPENDENCIES_RECORD 40
#define PRES_PS_SERVICE_TYPE_LOOKUP_TYPES_RECORD 41

/* The builtin TypeLookup writers (null: not there). */
struct PRESPsTypeLookupWriters {
    struct PRESPsWriter *request;
    struct PRESPsWriter *reply;
    struct PRESPsWriter *secureRequest;
    struct PRESPsWriter *secureReply;
};

/* The operations record and what it works on; ops.param is the record. */
struct PRESPsTypeLookupChannels {
    struct PRESTypeLookupServiceOps ops;
    struct PRESPsService *service;
    struct PRESPsTypeLookupWriters writers;
};

/* Fills channels for service and writers (null: none). */
ORXDllExport void PRESPsTypeLookupChannels_init(struct PRESPsTypeLookupChannels *channels,
                                                struct PRESPsService *service,
                                                const struct PRESPsTypeLookupWriters *writers) ORX_NOEXCEPT;

/* Enables the participant's type lookup service with the service's
 * builtin channel forwarder and channels over writers; resolutionOps
 * (null: the service's own, PRESPsService_getTypeResolutionOps, which
 * matches the remote endpoints that waited) receives the types that get
 * resolved. Under the service's exclusive area. 1, or 0
 * (logged; nothing changed) when TypeObject v2 is off, the service is
 * already enabled or cannot be made. */
ORXDllExport int32_t PRESPsService_enableTypeLookupService(struct PRESPsService *service,
                                                           const struct PRESPsTypeLookupWriters *writers,
                                                           const struct PRESTypeObjectV2ServiceOps *resolutionOps,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The handler of both request event records (ORXEventListener form): runs
 * the request step of the event's cookie (PRESTypeLookupRequestCookie)
 * once; never re-armed. Nothing without an enabled type lookup service. */
ORXDllExport int32_t PRESPsService_onTypeLookupRequestEvent(const struct ORXEventListener *listener,
                                                            struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                            const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                            const struct ORXNtpTime *snooze,
                                                            const struct ORXEventCookie *cookie,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsTypeLookupChannels_h */
