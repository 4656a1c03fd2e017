/* Enabling a local writer: the step that turns a created writer into a
 * working one. It settles the writer's encapsulations and batch (turbo)
 * settings, binds its type plug-in and decides on compression, creates its
 * writer history, a share of its group's event threads when it batches
 * with a flush delay or dispatches topic queries, and its protocol writers
 * (one session per channel, plus one for topic-query dispatch; session i's
 * protocol writers take the object id combined with i), then marks the
 * writer enabled. Linking and the announcement follow in the caller.
 * The protocol writers fragment samples unless the writer batches; the
 * participant announcement writers (object ids 0x000100C2 and 0x00010082)
 * fragment only when "dds.participant.discovery_config.enable_fragmentation"
 * (the writer's list, else the participant's) is true, and a value that is
 * no boolean refuses the enabling.
 *
 *     PRESPsService_enableLocalEndpoint
 *         -> PRESPsService_enableLocalWriterWithCursor   (this file)
 *         -> link event
 *     PRESPsService_destroyLocalEndpointWithCursor
 *         -> PRESPsService_releaseEnabledWriter          (this file)
 *
 * A failed enabling releases everything it attached before it returns
 * (protocol writers, history, pools, session storage, event-thread share,
 * type plug-in endpoint data): the writer stays created (state 0) and may
 * be enabled again.
 */
#ifndef pres_psService_PsWriterEnable_h
#define pres_psService_PsWriterEnable_h

#include "commend/facade/ProtocolService.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/psService/localEndpoint/PsWriterEnableSettings.h"

ORX_EXTERN_C_BEGIN

struct PRESEventThread;
struct PRESInterceptorHandleStatePool;
struct PRESPsGroupPresentation;
struct VRAKCursor;
struct ZEPH_WriterHistory_Sample;

/* The enable step for a writer (the local endpoint steps' enableWithCursor
 * for writers): writerCursor stands on the writer's row, groupCursor on
 * its group's; both tables are held and the service's area is held by the
 * caller. An enabled writer is left as it is (1). 0 (logged) on failure,
 * with everything the call attached released and the writer in state 0. */
ORXDllExport int32_t PRESPsService_enableLocalWriterWithCursor(struct PRESPsService *service,
                                                               const struct PRESPsGroupPresentation *presentation,
                                                               struct VRAKCursor *groupCursor,
                                                               struct VRAKCursor *writerCursor,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Releases what enabling attached to the writer whose RW area rw is (open,
 * with its group's RW area groupRW open when not null): its protocol
 * writers, its history, its session storage, its share of the group's
 * event threads and the type plug-in's endpoint data. The writer's
 * destruction calls it; a writer never enabled has nothing to release.
 * 0 when a protocol writer could not be destroyed (logged; the rest is
 * released all the same). */
ORXDllExport int32_t PRESPsService_releaseEnabledWriter(struct PRESPsService *service, struct PRESPsServiceWriterRW *rw,
                                                        void *groupRW, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The reliability settings of the writer whose RW area writerRW is (its
 * resource limits and its reliable-protocol settings, when a property gave
 * them) over property, as enabling gives them to the reliable protocol
 * writer; the status event reuses it to switch the heartbeat period. */
struct COMMENDSrWriterServiceWriterProperty;
ORXDllExport void PRESPsService_fillReliableWriterProperty(struct COMMENDSrWriterServiceWriterProperty *property,
                                                           const struct PRESPsServiceWriterRW *writerRW) ORX_NOEXCEPT;

/* 1 when the fast and the normal heartbeat period that the fill above
 * gives the reliable protocol writer are alike (then switching between
 * them changes nothing), else 0. Reads the writer's settings only. */
ORXDllExport int32_t PRESPsService_reliableWriterHeartbeatPeriodsAlike(const struct PRESPsServiceWriterRW *writerRW)
    ORX_NOEXCEPT;

/* The entry ports of the writer whose RW area writerRW is: its unicast
 * locators completed for its object id and data representation, at most
 * COMMEND_WRITER_PROPERTY_ENTRY_PORT_LOCATOR_COUNT_MAX of them, into
 * property. 0 (property unchanged) when the locators could not be
 * completed. */
ORXDllExport int32_t PRESPsService_fillWriterEntryPorts(struct COMMENDSrWriterServiceWriterProperty *property,
                                                        struct PRESPsService *service,
                                                        const struct PRESPsServiceWriterRW *writerRW, uint32_t objectId,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterEnable_h */
