/* The shares of a publisher's event threads (see PsWriterGroupEventThread.h).
 *
 * Records: the publisher's row (PRESPsServiceWriterGroupRW) holds each
 * thread as a heap record ("struct PRESEventThread"), null until its first
 * share; the record's refCount is the number of shares. Only the
 * publisher's destruction stops and frees a thread (PsServiceGroup.cpp), so
 * a share given back never leaves a writer on a finalized thread.
 *
 * Lock: the publisher's row area, held by the caller throughout.
 */
#include <string.h>

#include "commend/activeFacade/ActiveFacade.h"
#include "commend/facade/ProtocolService.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "pres/eventThread/EventThread.h"
#include "pres/participant/Participant.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/localEndpoint/PsWriterGroupEventThread.h"

namespace {

const char *const GROUP_EVENT_THREAD_TAKE = "PRESPsService_takeWriterGroupEventThreadShare";

PRESEventThread **groupEventThreadSlot(PRESPsServiceWriterGroupRW *rw, int32_t which) noexcept
{
    switch (which) {
    case PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH: return &rw->batchEventThread;
    case PRES_PS_WRITER_GROUP_EVENT_THREAD_TOPIC_QUERY: return &rw->topicQueryEventThread;
    default: return nullptr;
    }
}

/* Sets up a zero-filled record as the publisher's thread which. */
bool startGroupEventThread(PRESPsService *service, PRESEventThread *et, const PRESPsWriterGroupEventThreadRequest &r,
                           VRAKWorker *worker) noexcept
{
    char name[ORX_OSAPI_THREAD_NAME_LENGTH_MAX];
    if (!PRESPsService_writerGroupEventThreadName(name, service, r.which)) return false;
    PRESParticipant *participant = service->core.participant;
    COMMENDFacade *facade = service->core.facade;
    COMMENDActiveFacade *active = participant->property.passiveFacade == 0 && facade != nullptr
                                      ? reinterpret_cast<COMMENDActiveFacade *>(facade)
                                      : nullptr;
    ORXClock *clock =
        facade != nullptr && facade->participantClock != nullptr ? facade->participantClock : participant->clock;
    const uint32_t *guid = r.writerGuid != nullptr ? &r.writerGuid->hostId : nullptr;
    const int32_t cookieLength = r.cookieLength > 0 ? r.cookieLength : static_cast<int32_t>(sizeof(MIGRtpsGuid));
    return PRESEventThread_initializeWithFacade(et, name, participant->workerFactory, active, clock,
                                                participant->eventThreadFactory, r.property, r.onEvent, guid,
                                                cookieLength, worker) == 1;
}

} // namespace

int32_t PRESPsService_writerGroupEventThreadName(char *buffer, const struct PRESPsService *service,
                                                 int32_t which) noexcept
{
    const char *suffix = which == PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH ? "ABF" : "TQP";
    const char *text = service->core.participant->property.facadeProperty.threadNameText;
    return ORXOsapiThread_createParticipantThreadName(buffer, "qCo", text, -1, suffix) ? 1 : 0;
}

int32_t PRESPsService_takeWriterGroupEventThreadShare(struct PRESPsService *service,
                                                      struct PRESPsServiceWriterGroupRW *groupRW,
                                                      const struct PRESPsWriterGroupEventThreadRequest *request,
                                                      struct PRESEventThread **eventThread,
                                                      struct VRAKWorker *worker) noexcept
{
    *eventThread = nullptr;
    PRESEventThread **slot = groupEventThreadSlot(groupRW, request->which);
    if (slot == nullptr || request->onEvent == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, GROUP_EVENT_THREAD_TAKE, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (*slot != nullptr && (*slot)->generator != nullptr) {
        PRESEventThread_incrementRefCount(*slot);
        *eventThread = *slot;
        return 1;
    }
    /* A record left without a generator (never set up) is set up anew. */
    PRESEventThread *et = *slot;
    if (et == nullptr) ORXOsapiHeap_allocateStructure(&et, struct PRESEventThread);
    if (et == nullptr || !startGroupEventThread(service, et, *request, worker)) {
        if (et != nullptr && *slot == nullptr) ORXOsapiHeap_freeStructure(et);
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, GROUP_EVENT_THREAD_TAKE,
                                   ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Event generator");
        return 0;
    }
    *slot = et;
    *eventThread = et;
    return 1;
}

void PRESPsService_giveBackWriterGroupEventThreadShare(struct PRESPsServiceWriterGroupRW *groupRW,
                                                       int32_t which) noexcept
{
    PRESEventThread **slot = groupEventThreadSlot(groupRW, which);
    if (slot == nullptr || *slot == nullptr || (*slot)->refCount <= 0) return;
    --(*slot)->refCount;
}
