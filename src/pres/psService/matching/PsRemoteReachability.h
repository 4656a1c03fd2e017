/* Locator reachability of remote endpoints: when a remote participant
 * reports which of our locators it reaches, the locators of its remote
 * readers and writers are marked reachable or lost and the endpoints
 * whose marks changed get a modify event, which re-applies them to their
 * matches on the event thread.
 *
 * The mark is kept in each locator's disabled member (0 reachable, 1 lost;
 * PRESCommon_updateLocatorsReachability, EndpointLocators.h); the
 * locators computed for the endpoint (its announced ones, or its
 * participant's when it announced none), which its matches send to, also
 * get loss probability 1.0 while lost and 0.0 again once reported
 * (PRESPsRemoteUnicastLocatorQos_applyReachability, PsRemoteLocators.h), so
 * a writer sends nothing to a lost locator of a reader.
 *
 * Runs on the thread that dispatches the report; the remote table stays
 * locked for the walk and each row's RW area is entered while its
 * locators change.
 */
#ifndef pres_psService_PsRemoteReachability_h
#define pres_psService_PsRemoteReachability_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKInlineList;
struct VRAKWorker;

/* Service-request endpoints the reachability updates leave alone. */
#define PRES_PS_SERVICE_REQUEST_READER_OBJECT_ID 0x00020087u
#define PRES_PS_SERVICE_REQUEST_WRITER_OBJECT_ID 0x00020082u
#define PRES_PS_SERVICE_REQUEST_SECURE_WRITER_OBJECT_ID 0xFF020082u

/* Every remote reader of the participant prefix (but the service-request
 * reader): its multicast locator (when it has one) and its unicast
 * locators are marked by reported (an inline list of
 * ORXNetioLocatorInlineNode; null: nothing reachable); a reader whose marks
 * changed is logged (local level) and gets its modify event. 1, or 0
 * (logged) when the table, a row or an event failed; the walk stops
 * there. A prefix without remote readers gives 1. */
ORXDllExport int32_t PRESPsService_updateRemoteReadersLocatorsLossProbability(struct PRESPsService *service,
                                                                              const struct MIGRtpsGuidPrefix *prefix,
                                                                              const struct VRAKInlineList *reported,
                                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same over the remote writers (but the service-request writers),
 * unicast locators only. */
ORXDllExport int32_t PRESPsService_updateRemoteWritersLocatorsLossProbability(struct PRESPsService *service,
                                                                              const struct MIGRtpsGuidPrefix *prefix,
                                                                              const struct VRAKInlineList *reported,
                                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A remote participant's report of the locators of ours it reaches: the
 * default locators of its record
 * (PRESParticipant_updateRemoteParticipantLocatorsLossProbability), then
 * those of its remote readers and writers, are marked. 1, or 0 (logged)
 * at the first step that fails. */
ORXDllExport int32_t PRESPsService_dispatchLocatorReachability(struct PRESPsService *service,
                                                               const struct MIGRtpsGuidPrefix *prefix,
                                                               const struct VRAKInlineList *reported,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsRemoteReachability_h */
