/* The endpoint configuration listener: how discovery hears of the
 * service's endpoints. Discovery's plug-in manager fills it and installs
 * it in the service; the service calls it inside its exclusive area. An
 * unset slot is skipped.
 */
#ifndef pres_psService_PsEndpointConfigListener_h
#define pres_psService_PsEndpointConfigListener_h

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESPsRemoteLocatorList;
struct VRAKWorker;

/* Slots in order; listener is the record itself. */
struct PRESEndpointConfigListener {
    /* A local endpoint was enabled (discovery announces it). */
    void (*onAfterLocalEndpointEnabled)(struct PRESEndpointConfigListener *listener, const struct MIGRtpsGuid *guid,
                                        const void *property, struct VRAKWorker *worker);
    /* A local endpoint's announced property changed (re-announced). */
    void (*onAfterLocalEndpointPropertyChanged)(struct PRESEndpointConfigListener *listener,
                                                const struct MIGRtpsGuid *guid, const void *property,
                                                struct VRAKWorker *worker);
    /* An enabled, announced endpoint left the service; discoveryProtected:
     * its announcement went out on the protected announcers. */
    void (*onAfterLocalEndpointDeleted)(struct PRESEndpointConfigListener *listener, const struct MIGRtpsGuid *guid,
                                        int32_t discoveryProtected, struct VRAKWorker *worker);
    /* A remote endpoint's row was made (parameter as asserted). */
    void (*onAfterRemoteEndpointAsserted)(struct PRESEndpointConfigListener *listener, const struct MIGRtpsGuid *guid,
                                          const void *parameter, struct VRAKWorker *worker);
    /* A known remote endpoint was re-asserted; previous: its unicast
     * locators before. */
    void (*onAfterRemoteEndpointChanged)(struct PRESEndpointConfigListener *listener, const struct MIGRtpsGuid *guid,
                                         const struct PRESPsRemoteLocatorList *previous, const void *parameter,
                                         struct VRAKWorker *worker);
    void (*onAfterRemoteEndpointRemoved)(struct PRESEndpointConfigListener *listener, const struct MIGRtpsGuid *guid,
                                         struct VRAKWorker *worker);
    /* ---- Type resolution (PsTypeResolution.h) ---- */
    /* The TypeObject v2 type a remote endpoint waited for is resolved and
     * its builtin-topic sample was held back for it: called once per such
     * endpoint (PsTypeResolution.h), not for endpoints whose sample was
     * shown at their assertion; ro is its row's
     * PRESPsServiceRemoteEndpointRO. 0 is logged and ignored. */
    int32_t (*onAfterRemoteEndpointTypeResolved)(struct PRESEndpointConfigListener *listener,
                                                 const struct MIGRtpsGuid *guid, const void *ro,
                                                 struct VRAKWorker *worker);
    /* ---- end ---- */
};

struct PRESPsService;

/* Installs the listener (null removes it; not owned) under the service's
 * exclusive area. 1; 0 (logged) when the area cannot be entered (nothing
 * stored) or left (stored). */
ORXDllExport int32_t PRESPsService_setEndpointConfigListener(struct PRESPsService *service,
                                                             struct PRESEndpointConfigListener *listener,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The installed listener, or null. */
ORXDllExport struct PRESEndpointConfigListener *
PRESPsService_getEndpointConfigListener(struct PRESPsService *service) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointConfigListener_h */
