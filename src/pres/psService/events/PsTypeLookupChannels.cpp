/* The type lookup service's channels over the service's builtin writers.
 * See PsTypeLookupChannels.h. */
#include "pres/psService/records/PsTypeLookupChannels.h"
#include "pres/psService/matching/PsTypeResolution.h"

#include <string.h>

#include "clock/Clock.h"
#include "pres/participant/ParticipantRemoteIteration.h"
#include "pres/participant/ParticipantTypeLookup.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

static_assert(sizeof(PRESTypeLookupRequestCookie) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");

namespace {

const char *const TL_CHANNELS_METHOD = "PRESPsTypeLookupChannels";

PRESPsTypeLookupChannels *tlChannelsOf(void *param) noexcept { return static_cast<PRESPsTypeLookupChannels *>(param); }

PRESPsWriter *tlWriterOf(const PRESPsTypeLookupChannels *c, int32_t isReply, int32_t secure) noexcept
{
    const PRESPsTypeLookupWriters &w = c->writers;
    if (isReply) return secure ? w.secureReply : w.reply;
    return secure ? w.secureRequest : w.request;
}

int32_t tlNextRequestSequenceNumber(void *param, int32_t secure, VRAKSequenceNumber *sn, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupChannels_nextRequestSequenceNumber";
    PRESPsTypeLookupChannels *c = tlChannelsOf(param);
    PRESPsWriter *writer = tlWriterOf(c, 0, secure);
    if (writer == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                   "TypeLookup Service request writer");
        return 0;
    }
    WriterAccess access;
    if (!access.openRow(c->service->writerCursor, writer, true, METHOD, worker)) return 0;
    const PRESWriterHistoryDriver *driver = access.rw->writerHistoryDriver;
    if (driver == nullptr || driver->virtualWriterInfo == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "request writer's next sequence number");
        return 0;
    }
    *sn = driver->virtualWriterInfo->sn;
    return 1;
}

int32_t tlWrite(void *param, int32_t isReply, int32_t secure, const MIGRtpsGuid *destination, void *sample,
                VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupChannels_write";
    PRESPsWriter *writer = tlWriterOf(tlChannelsOf(param), isReply, secure);
    if (writer == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                   isReply ? "TypeLookup Service reply writer" : "TypeLookup Service request writer");
        return 0;
    }
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    return PRESPsWriter_writeInternal(writer, nullptr, &reason, destination, nullptr, sample, nullptr, worker);
}

int32_t tlGetRemoteParticipant(void *param, uint8_t vendorId[2], int32_t *authenticated,
                               const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker) noexcept
{
    uint16_t vendor = 0;
    if (!PRESParticipant_getRemoteParticipantPeerInfo(tlChannelsOf(param)->service->core.participant, &vendor,
                                                      authenticated, prefix, worker)) {
        return 0;
    }
    vendorId[0] = static_cast<uint8_t>(vendor >> 8);
    vendorId[1] = static_cast<uint8_t>(vendor & 0xFFu);
    return 1;
}

int32_t tlPostRequestEvent(void *param, int32_t isGetTypes, const PRESTypeObjectV2Time *time,
                           const PRESTypeLookupRequestCookie *cookie, VRAKWorker *worker) noexcept
{
    PRESPsService *service = tlChannelsOf(param)->service;
    ORXEventGenerator *generator = service->facadeEventGenerator;
    if (generator == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, TL_CHANNELS_METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "type lookup request event: no event generator");
        return 0;
    }
    ORXEventCookie storage;
    memset(&storage, 0, sizeof(storage));
    memcpy(storage.u.bytes, cookie, sizeof(*cookie));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format =
        isGetTypes ? "SEND GET TYPES REQUEST" : "SEND GET TYPE DEPENDENCIES REQUEST";
    const ORXNtpTime due = time != nullptr ? ORXNtpTime{time->sec, time->frac} : ORXNtpTime{0, 0};
    const ORXNtpTime zero = {0, 0};
    const int32_t record =
        isGetTypes ? PRES_PS_SERVICE_TYPE_LOOKUP_TYPES_RECORD : PRES_PS_SERVICE_TYPE_LOOKUP_DEPENDENCIES_RECORD;
    return ORXEventGenerator_postEvent(generator, &due, &zero, &service->core.eventListeners[record].parent, &storage,
                                       0, &info);
}

void tlNow(void *param, PRESTypeObjectV2Time *now) noexcept
{
    ORXNtpTime t = {0, 0};
    ORXClock *clock = tlChannelsOf(param)->service->internalClock;
    if (clock != nullptr) (void)ORXClock_getTime(clock, &t);
    *now = PRESTypeObjectV2Time{t.sec, t.frac};
}

} // namespace

void PRESPsTypeLookupChannels_init(struct PRESPsTypeLookupChannels *channels, struct PRESPsService *service,
                                   const struct PRESPsTypeLookupWriters *writers) noexcept
{
    memset(channels, 0, sizeof(*channels));
    channels->ops = PRESTypeLookupServiceOps{
        channels, tlNextRequestSequenceNumber, tlWrite, tlGetRemoteParticipant, tlPostRequestEvent, tlNow};
    channels->service = service;
    if (writers != nullptr) channels->writers = *writers;
}

int32_t PRESPsService_enableTypeLookupService(struct PRESPsService *service,
                                              const struct PRESPsTypeLookupWriters *writers,
                                              const struct PRESTypeObjectV2ServiceOps *resolutionOps,
                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_enableTypeLookupService";
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "tableEa");
        return 0;
    }
    int32_t ok = 0;
    PRESParticipant *participant = service->core.participant;
    /* An enabled service keeps the channels it was enabled with. */
    if (PRESParticipant_getTypeLookupService(participant) == nullptr) {
        PRESPsTypeLookupChannels_init(&service->typeLookupChannels, service, writers);
        /* ---- Type resolution (PsTypeResolution.h) ---- */
        PRESTypeObjectV2ServiceOps own;
        PRESPsService_getTypeResolutionOps(service, &own);
        if (resolutionOps == nullptr) resolutionOps = &own;
        /* ---- end ---- */
        const PRESParticipantTypeLookupChannels channels = {service->core.builtinChannelForwarder,
                                                            &service->typeLookupChannels.ops, resolutionOps};
        ok = PRESParticipant_enableTypeLookupService(participant, &channels, worker);
    } else {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                   "type lookup service already enabled");
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "table EA");
        ok = 0;
    }
    return ok;
}

int32_t PRESPsService_onTypeLookupRequestEvent(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                               struct ORXNtpTime *, const struct ORXNtpTime *,
                                               const struct ORXNtpTime *, const struct ORXNtpTime *,
                                               const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    const auto *record = reinterpret_cast<const PRESPsServiceEventListener *>(listener);
    PRESPsService *service = record->service;
    PRESPsTypeLookupService *lookup = PRESParticipant_getTypeLookupService(service->core.participant);
    if (lookup == nullptr) return 0;
    const bool getTypes = record == &service->core.eventListeners[PRES_PS_SERVICE_TYPE_LOOKUP_TYPES_RECORD];
    PRESTypeLookupRequestCookie c;
    memcpy(&c, cookie->u.bytes, sizeof(c));
    (void)PRESPsTypeLookupService_onRequestEvent(lookup, getTypes ? 1 : 0, &c, worker);
    return 0;
}
