/* The link step of a remote endpoint assertion (with the inline
 * re-evaluation of a re-announced remote reader's matches), the match
 * query and the match-state names. See PsRemoteEndpoint.h. */
#include <string.h>

#include "clock/Clock.h"
#include "event/generator/Generator.h"
#include "pres/participant/Participant.h"
#include "pres/psService/matching/PsLinkModify.h"
#include "pres/psService/matching/PsMatchingEvents.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const LINK = "PRESPsService_linkRemoteEndpointToLocalEndpoints";
const char *const MATCHED = "PRESPsService_isRemoteEndpointMatched";

const ORXNtpTime INFINITE_TIME = {0xFFFFFFFFll, 0xFFFFFFFFu};

/* A decimal count of whole seconds at *text, advancing it; false when no
 * digit is there or the count passes the infinite time (then *seconds is
 * the bound). */
bool parseSeconds(const char **text, int64_t *seconds) noexcept
{
    const char *p = *text;
    int64_t value = 0;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') {
        if (value < 0xFFFFFFFFll) value = value * 10 + (*p - '0');
        ++p;
    }
    *text = p;
    *seconds = value < 0xFFFFFFFFll ? value : 0xFFFFFFFFll;
    return true;
}

/* The link and modify delays "<link>[<one character><modify>]"; a part
 * that does not parse logs and counts as 0. */
void parseDelays(const char *value, int64_t *linkDelay, int64_t *modifyDelay, VRAKWorker *worker) noexcept
{
    *linkDelay = *modifyDelay = 0;
    const char *p = value;
    bool ok = parseSeconds(&p, linkDelay);
    if (ok && *p != '\0') {
        ++p; /* the separator, any one character */
        ok = parseSeconds(&p, modifyDelay) && *p == '\0';
    }
    if (!ok) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LINK, ORX_LOG_FAILED_TO_PARSE_TEMPLATE, "%s",
                                   "delay endpoint link property");
    }
}

/* now + delay seconds, saturating at the infinite time. */
ORXNtpTime dueTime(const ORXNtpTime &now, int64_t delay) noexcept
{
    if (delay >= 0xFFFFFFFFll || now.sec >= 0xFFFFFFFFll) return INFINITE_TIME;
    const int64_t sec = now.sec + delay;
    if (sec >= 0xFFFFFFFFll) return INFINITE_TIME;
    return ORXNtpTime{sec, now.frac};
}

bool post(PRESPsService *service, int32_t record, const ORXNtpTime &time,
          const PRESPsServiceRemoteEndpointEventPayload &payload, int32_t matchLength, const char *label) noexcept
{
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &payload, sizeof(payload));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = payload.objectId;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = label;
    const ORXNtpTime snooze = {0, 0};
    ORXEventGenerator *generator = service->facadeEventGenerator;
    return generator != nullptr &&
           ORXEventGenerator_postEvent(generator, &time, &snooze, &service->core.eventListeners[record].parent, &cookie,
                                       matchLength, &info) != 0;
}

/* The event of a local endpoint's row, due at once. */
int32_t postLocalEndpointEvent(PRESPsService *service, int32_t record, const VRAKWeakReference *endpointRef,
                               uint32_t objectId, int32_t matchLength, const char *label) noexcept
{
    PRESPsServiceRemoteEndpointEventPayload payload;
    memset(&payload, 0, sizeof(payload));
    payload.recordRef = *endpointRef;
    payload.objectId = objectId;
    const ORXNtpTime now = {0, 0};
    return post(service, record, now, payload, matchLength, label) ? 1 : 0;
}

} // namespace

static_assert(sizeof(PRESPsServiceRemoteEndpointEventPayload) == 32, "reference, eight zero bytes, object id, padding");
static_assert(sizeof(PRESPsServiceRemoteEndpointEventPayload) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");

/* ---- Remote endpoint events of the locator updates (PsRemoteReachability.h) ---- */
int32_t PRESPsService_postModifyRemoteEndpointEvent(struct PRESPsService *service,
                                                    const struct PRESPsServiceRemoteEndpointEventPayload *payload,
                                                    const char *label, struct VRAKWorker *) noexcept
{
    const ORXNtpTime now = {0, 0};
    return post(service, PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD, now, *payload,
                PRES_PS_SERVICE_REMOTE_ENDPOINT_EVENT_MATCH_LENGTH, label)
               ? 1
               : 0;
}
/* ---- end ---- */

/* ---- Link event of an enabled local endpoint (PsMatchingEvents.h) ---- */
int32_t PRESPsService_postLinkLocalEndpointEvent(struct PRESPsService *service,
                                                 const struct VRAKWeakReference *endpointRef, uint32_t objectId,
                                                 struct VRAKWorker *) noexcept
{
    return postLocalEndpointEvent(service, PRES_PS_SERVICE_LINK_TO_REMOTE_ENDPOINT_RECORD, endpointRef, objectId, 0,
                                  "LINK LOCAL ENDPOINT");
}
/* ---- end ---- */

/* ---- Modify event of a changed local endpoint (PsLinkModify.h) ---- */
int32_t PRESPsService_postModifyLocalEndpointEvent(struct PRESPsService *service,
                                                   const struct VRAKWeakReference *endpointRef, uint32_t objectId,
                                                   struct VRAKWorker *) noexcept
{
    return postLocalEndpointEvent(service, PRES_PS_SERVICE_MODIFY_LOCAL_ENDPOINT_RECORD, endpointRef, objectId,
                                  PRES_PS_SERVICE_REMOTE_ENDPOINT_EVENT_MATCH_LENGTH, "MODIFY LOCAL ENDPOINT");
}
/* ---- end ---- */

int32_t PRESPsService_linkRemoteEndpointToLocalEndpoints(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                                         const struct VRAKWeakReference *recordRef, int32_t existed,
                                                         int32_t inlineAllowed, struct VRAKWorker *worker) noexcept
{
    const PRESSequenceProperty *local = &service->core.participant->property.propertyList;
    const bool reader = PRESPsService_remoteEndpointKind(guid->objectId) == PRES_PS_REMOTE_KIND_READER;
    const char *delay = PRESSequenceProperty_getValue(local, reader ? PRES_PS_PROPERTY_READER_LINK_EVENT_DELAY
                                                                    : PRES_PS_PROPERTY_WRITER_LINK_EVENT_DELAY);
    ORXNtpTime linkTime = {0, 0}, modifyTime = {0, 0};
    if (delay != nullptr) {
        int64_t linkDelay = 0, modifyDelay = 0;
        parseDelays(delay, &linkDelay, &modifyDelay, worker);
        ORXNtpTime now = {0, 0};
        if (service->internalClock != nullptr) (void)ORXClock_getTime(service->internalClock, &now);
        linkTime = dueTime(now, linkDelay);
        modifyTime = dueTime(now, modifyDelay);
        inlineAllowed = 0;
    }
    int32_t disableInline = 0;
    if (!PRESSequenceProperty_getBoolean(local, &disableInline, nullptr, PRES_PS_PROPERTY_DISABLE_INLINE_MODIFY, 0)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LINK, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s property",
                                   PRES_PS_PROPERTY_DISABLE_INLINE_MODIFY);
        return 0;
    }
    if (disableInline) inlineAllowed = 0;
    PRESPsServiceRemoteEndpointEventPayload payload;
    memset(&payload, 0, sizeof(payload));
    payload.recordRef = *recordRef;
    payload.objectId = guid->objectId;
    if (!existed) {
        if (!post(service, PRES_PS_SERVICE_LINK_TO_LOCAL_ENDPOINT_RECORD, linkTime, payload, 0, "LINK RELATED DR")) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LINK, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                       "link remote to local endpoint event");
            return 0;
        }
        return 1;
    }
    if (inlineAllowed) {
        /* The caller's cursor on the remote table stays started: the
         * re-evaluation works on cursors of its own (a nested use of the
         * same handle gets one) inside the same service area. */
        if (!PRESPsService_modifyRemoteReaderInWrrTable(service, &payload.recordRef, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LINK, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                                       "matching records");
            return 0;
        }
        return 1;
    }
    if (!post(service, PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD, modifyTime, payload,
              PRES_PS_SERVICE_REMOTE_ENDPOINT_EVENT_MATCH_LENGTH, "MODIFY REMOTE ENDPOINT")) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, LINK, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "modify remote to local endpoint event");
        return 0;
    }
    return 1;
}

int32_t PRESPsService_isRemoteEndpointMatched(struct PRESPsService *service, uint32_t localObjectId,
                                              const struct MIGRtpsGuid *remoteGuid, int32_t checkCompatible,
                                              struct VRAKWorker *worker) noexcept
{
    const int32_t kind = PRESPsService_remoteEndpointKind(remoteGuid->objectId);
    if (kind == PRES_PS_REMOTE_KIND_NONE) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, MATCHED, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                   "Unknown remote endpoint kind");
        return 0;
    }
    const int32_t table = kind == PRES_PS_REMOTE_KIND_WRITER ? PRES_PS_SERVICE_TABLE_READER_MATCHING
                                                             : PRES_PS_SERVICE_TABLE_WRITER_MATCHING;
    VRAKCursor *cursor = startServiceCursor(service, table, 0, false, MATCHED, worker);
    if (cursor == nullptr) return 0;
    PRESPsServiceMatchingKey key;
    memset(&key, 0, sizeof(key));
    key.remoteGuid = *remoteGuid;
    key.localObjectId = localObjectId;
    int32_t result = 0;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        if (!checkCompatible) {
            result = 1;
        } else {
            int32_t compatible = 0;
            if (VRAKCursor_copyReadWriteArea(cursor, nullptr, &compatible, (int32_t)sizeof(compatible),
                                             (int32_t)offsetof(PRESPsServiceMatchingRW, _isCompatible), 0)) {
                result = compatible != 0 ? 1 : 0;
            } else {
                PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, MATCHED, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                           "Remote record from \"%s\" table.", PS_SERVICE_TABLE_NAMES[table]);
            }
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

const char *PRESPsServiceRemoteEndpointState_toString(int32_t state) noexcept
{
    switch (state) {
    case PRES_PS_MATCH_STATE_ALIVE: return "ALIVE";
    case PRES_PS_MATCH_STATE_NOT_ALIVE: return "NOT_ALIVE";
    case PRES_PS_MATCH_STATE_DESTROYED: return "DESTROYED";
    default: return "INVALID";
    }
}
