/* The service's status listener: the record handed to PRESPsService_new
 * (description statusListener) or PRESPsService_setStatusListener, told
 * of every match that a user endpoint (object-id kind octet below 0x80)
 * gains or loses. The service does not own it; it must outlive the service or be
 * replaced first.
 *
 * The calls are made on the linking thread with the linking's table and
 * record areas held, as the matched-status listeners are (PsMatchStatus.h):
 * a listener may record what it is told, and must not call back into the
 * service to create, enable, delete or re-match endpoints. */
#ifndef pres_psService_PsServiceStatusListener_h
#define pres_psService_PsServiceStatusListener_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKWorker;

typedef void (*PRESPsServiceStatusListener_MatchFunction)(void *listenerData, const struct MIGRtpsGuid *localGuid,
                                                          const struct MIGRtpsGuid *remoteGuid,
                                                          struct VRAKWorker *worker);

/* Layout of the record: the listener's data, two reserved words, the
 * matched operation, the unmatched operation. A null operation is not
 * called. */
struct PRESPsServiceStatusListener {
    void *listenerData;
    void *reserved1;
    void *reserved2;
    PRESPsServiceStatusListener_MatchFunction onMatched;
    PRESPsServiceStatusListener_MatchFunction onUnmatched;
};

/* Tells the service's status listener that the local endpoint localGuid
 * matched the remote endpoint remoteGuid; nothing for a builtin local
 * endpoint (kind octet bit 0x80), without a listener or without its
 * matched operation. */
ORXDllExport void PRESPsService_notifyStatusListenerMatched(struct PRESPsService *service,
                                                            const struct MIGRtpsGuid *localGuid,
                                                            const struct MIGRtpsGuid *remoteGuid,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The same for a match the local endpoint lost (the unmatched operation). */
ORXDllExport void PRESPsService_notifyStatusListenerUnmatched(struct PRESPsService *service,
                                                              const struct MIGRtpsGuid *localGuid,
                                                              const struct MIGRtpsGuid *remoteGuid,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsServiceStatusListener_h */
