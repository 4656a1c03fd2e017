/* Dispatch of an active remote reader's topic queries (PsTopicQueryDispatch.h). */
#include "pres/psService/localEndpoint/PsTopicQueryDispatch.h"

#include <string.h>

#include "event/generator/Generator.h"
#include "osapi/context/ActivityContext.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const kTqdPost = "PRESPsService_postActiveRemoteReaderDispatchTopicQueries";
const char *const kTqdEvent = "PRESPsService_onActiveRemoteReaderDispatchTopicQueriesListener";

static_assert(sizeof(PRESPsServiceTopicQueryDispatchCookie) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");
static_assert(offsetof(PRESPsServiceTopicQueryDispatchCookie, dispatchStamp) ==
                  PRES_PS_TOPIC_QUERY_DISPATCH_POST_KEY_LENGTH,
              "the posting key is the match key");

/* The match's state, read with the match row entered (the writer row is
 * already held); -1 (logged) when the match is gone or cannot be read. */
int32_t tqdMatchState(VRAKCursor *cursor, const char *method, VRAKWorker *worker) noexcept
{
    auto *rw = static_cast<const PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_GET_FAILURE_s, PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return -1;
    }
    const int32_t state = rw->_state;
    VRAKCursor_finishReadWriteArea(cursor);
    return state;
}

} // namespace

int32_t PRESPsService_postActiveRemoteReaderDispatchTopicQueries(PRESPsService *service,
                                                                 const PRESPsServiceMatchingKey *matchKey,
                                                                 int64_t dispatchStamp, VRAKWorker *worker) noexcept
{
    if (service == nullptr || matchKey == nullptr || service->eventGenerator == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kTqdPost, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    PRESPsServiceTopicQueryDispatchCookie storage;
    memset(&storage, 0, sizeof(storage));
    storage.matchKey = *matchKey;
    storage.dispatchStamp = dispatchStamp;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &storage, sizeof(storage));
    ORXNtpTime now;
    serviceNow(service, &now);
    const ORXNtpTime zero = {0, 0};
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = matchKey->localObjectId;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = "ON REMOTE DR ACTIVE";
    ORXEventListener *listener = &service->core.eventListeners[PRES_PS_SERVICE_DISPATCH_TOPIC_QUERIES_RECORD].parent;
    if (!ORXEventGenerator_postEvent(service->eventGenerator, &now, &zero, listener, &cookie,
                                     PRES_PS_TOPIC_QUERY_DISPATCH_POST_KEY_LENGTH, &info)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kTqdPost, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}

int32_t PRESPsService_onActiveRemoteReaderDispatchTopicQueriesListener(const ORXEventListener *listener, ORXNtpTime *,
                                                                       ORXNtpTime *, const ORXNtpTime *,
                                                                       const ORXNtpTime *, const ORXNtpTime *,
                                                                       const ORXEventCookie *cookie,
                                                                       VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    if (!service->core.enabled) return 0;
    PRESPsServiceTopicQueryDispatchCookie stored;
    memcpy(&stored, cookie->u.bytes, sizeof(stored));
    VRAKCursor *matchCursor = nullptr;
    if (!startCursor(service->writerMatchingCursor, &matchCursor, PRES_PS_SERVICE_WRITER_MATCHING_TABLE, kTqdEvent,
                     worker)) {
        return 0;
    }
    const PRESPsServiceMatchingRO *ro = nullptr;
    if (!VRAKCursor_gotoKeyEqual(matchCursor, nullptr, &stored.matchKey)) {
        PSW_LOG(ORX_LOG_BIT_REMOTE, worker, kTqdEvent, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
    } else if ((ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(matchCursor))) ==
               nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kTqdEvent, ORX_LOG_GET_FAILURE_s, PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
    } else {
        WriterAccess writer;
        if (writer.openRow(service->writerCursor, ro->localEndpointRef, true, kTqdEvent, worker) &&
            tqdMatchState(matchCursor, kTqdEvent, worker) == PRES_PS_MATCH_STATE_ALIVE &&
            service->dispatchMatchingTopicQueries != nullptr) {
            service->dispatchMatchingTopicQueries(service, writer.cursor, writer.rw, &stored.matchKey.remoteGuid,
                                                  stored.dispatchStamp, PRES_PS_TOPIC_QUERY_DISPATCH_NEW_MATCH, worker);
        }
    }
    VRAKCursor_finish(matchCursor);
    return 0;
}
