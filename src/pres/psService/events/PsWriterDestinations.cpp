/* A local writer's destinations (PsWriterDestinations.h).
 *
 * Records: the writer row of "pres psWriter" (opened on a cursor handle of
 * the reports' own: the protocol writers report destinations from inside a
 * write, linking and a writer's destruction, whose paths hold the first or
 * second handle on the same row; the row's area counts entries, so the
 * same thread re-enters it) and the locator-pair
 * event's cookie, which names the writer by its row key so that an event
 * that outlives its writer finds nothing rather than a reused row.
 *
 * Lifecycle of a locator pair: protocol writer -> status listener (posts
 * the event, no area entered) -> event on the facade's event thread (row
 * opened, the service's writer locator listener called with it held).
 * The destination-unreachable report goes to the writer's listener chain
 * at once, on the reporting thread, with the writer's row held; like every
 * writer listener, it must not call back into the service. */
#include "pres/psService/events/PsWriterDestinations.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "netio/common/Locator.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "vrak/database/Database.h"

namespace detail = zeph::pres::detail;
using detail::WriterAccess;

namespace {

constexpr const char *WDST_UNREACHABLE = "PRESPsService_writerSampleListenerOnDestinationUnreachable";
constexpr const char *WDST_PAIR = "PRESPsService_writerStatusListenerOnNewOrDeletedWriterLocatorPair";
constexpr const char *WDST_PAIR_EVENT = "PRESPsService_onWriterLocatorPairEvent";
constexpr const char *WDST_NEW_EVENT = "PRESPsService_onNewWriterLocatorPairEvent";
constexpr const char *WDST_DELETE_EVENT = "PRESPsService_onDeleteWriterLocatorPairEvent";

/* The writer-table cursor handle of the two protocol-writer reports: they
 * come from inside linking (which holds the first handle on the row), a
 * write (the first) and the destruction of a writer (the second, while
 * its matched readers are removed); restarting a handle the caller holds
 * would drop its table lock without leaving the area. */
constexpr int32_t WDST_REPORT_HANDLE = 8;

/* Object id bit of the builtin endpoints, whose locators nobody hears of. */
constexpr uint32_t WDST_BUILTIN_BIT = 0x80u;

/* The locator-pair event's cookie: the writer row's key, then the locator
 * (kind, address, port). */
struct WdstPairCookie {
    PRESPsServiceWriterKey writerKey;
    int32_t kind;
    uint8_t address[ORX_NETIO_LOCATOR_ADDRESS_LENGTH];
    uint32_t port;
};
static_assert(sizeof(WdstPairCookie) == 32, "key 8, kind 4, address 16, port 4");
static_assert(sizeof(WdstPairCookie) <= ORX_EVENT_COOKIE_SIZE, "the cookie fits an event cookie");

PRESPsService *wdstServiceOf(void *userData) noexcept { return static_cast<PRESPsService *>(userData); }

VRAKCursorPerWorker *wdstReportCursor(PRESPsService *service) noexcept
{
    VRAKCursorPerWorker *perWorker = service->core.cursors[PRES_PS_SERVICE_TABLE_WRITER][WDST_REPORT_HANDLE];
    return perWorker != nullptr ? perWorker : service->writerSecondCursor; /* a service without the handle */
}

/* The cookie's locator as the writer locator listener gets it: kind,
 * address and port, every other field zero. */
void wdstLocatorOf(ORXNetioLocator *out, const WdstPairCookie &c) noexcept
{
    memset(out, 0, sizeof(*out));
    out->kind = c.kind;
    memcpy(out->address, c.address, sizeof(out->address));
    out->port = c.port;
}

/* Reads the row key of the writer a protocol writer's cookie names, on the
 * reports' cursor handle, without entering the row's area. */
bool wdstWriterKeyOf(PRESPsService *service, const detail::WriterCookie &cookie, PRESPsServiceWriterKey *keyOut,
                     VRAKWorker *worker) noexcept
{
    WriterAccess access;
    if (!access.position(wdstReportCursor(service), cookie.writerRef, WDST_PAIR, worker)) return false;
    const auto *key = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(access.cursor));
    if (key == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WDST_PAIR, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, PRES_PS_SERVICE_WRITER_TABLE);
        return false;
    }
    *keyOut = *key;
    return true;
}

bool wdstPostPair(PRESPsService *service, const WdstPairCookie &c, uint32_t writerObjectId, int32_t isNew) noexcept
{
    const int32_t record =
        isNew ? PRES_PS_SERVICE_NEW_WRITER_LOCATOR_PAIR_RECORD : PRES_PS_SERVICE_DELETE_WRITER_LOCATOR_PAIR_RECORD;
    const ORXNtpTime now = {0, 0};
    /* Posted unkeyed: every pair change gets its own event. */
    return detail::postServiceEvent(service, record, &now, &c, sizeof(c), writerObjectId,
                                    isNew ? "NEW DW LOCATOR" : "DELETE DW LOCATOR");
}

/* Opens the row keyed key on a started cursor for the event. 1 opened; 0
 * the writer is gone or being removed (not an error); -1 failed (logged). */
int32_t wdstOpenByKey(VRAKCursor *cursor, const PRESPsServiceWriterKey &key, PRESPsServiceWriterRW **rwOut,
                      VRAKWorker *worker) noexcept
{
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        PSW_LOG(ORX_LOG_BIT_LOCAL, worker, WDST_PAIR_EVENT, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                PRES_PS_SERVICE_WRITER_TABLE);
        return 0;
    }
    int32_t reason = 0;
    *rwOut = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, &reason));
    if (*rwOut != nullptr) return 1;
    const bool removed = reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED;
    PSW_PLOG(removed ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker, WDST_PAIR_EVENT,
             ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table", PRES_PS_SERVICE_WRITER_TABLE);
    return removed ? 0 : -1;
}

int32_t wdstPairEvent(const ORXEventListener *listener, const ORXEventCookie *cookie, int32_t isNew, const char *method,
                      VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    if (!PRESPsService_onWriterLocatorPairEvent(service, cookie, isNew, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "onWriterLocatorPairEvent");
    }
    return 0;
}

} // namespace

int32_t PRESPsService_writerSampleListenerOnDestinationUnreachable(const struct COMMENDWriterSampleListener *listener,
                                                                   const void *writerCookie,
                                                                   const struct MIGRtpsGuid *readerGuid,
                                                                   const struct ORXNetioLocator *locator,
                                                                   struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = wdstServiceOf(listener->userData);
    const detail::WriterCookie cookie = detail::writerCookieOf(writerCookie);
    WriterAccess access;
    if (!access.openRow(wdstReportCursor(service), cookie.writerRef, true, WDST_UNREACHABLE, worker)) return 0;
    PRESPsWriterListener *target = detail::chooseWriterListener(access.rw, PRES_PS_STATUS_DESTINATION_UNREACHABLE);
    if (target != nullptr && target->onDestinationUnreachable != nullptr) {
        PRESInstanceHandle handle;
        PRESInstanceHandle_fromRemoteGuid(&handle, readerGuid);
        target->onDestinationUnreachable(target, access.rw->entity, &handle, locator, worker);
    }
    return 1;
}

int32_t PRESPsService_writerStatusListenerOnNewOrDeletedWriterLocatorPair(
    const struct COMMENDWriterStatusListener *listener, const void *writerCookie, uint32_t writerObjectId,
    const struct ORXNetioLocator *locator, int32_t isNew, struct VRAKWorker *worker) noexcept
{
    if ((writerObjectId & WDST_BUILTIN_BIT) != 0) return 1;
    PRESPsService *service = wdstServiceOf(listener->userData);
    WdstPairCookie c;
    memset(&c, 0, sizeof(c));
    if (!wdstWriterKeyOf(service, detail::writerCookieOf(writerCookie), &c.writerKey, worker)) return 0;
    c.kind = locator->kind;
    memcpy(c.address, locator->address, sizeof(c.address));
    c.port = locator->port;
    if (!wdstPostPair(service, c, writerObjectId, isNew)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WDST_PAIR, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}

int32_t PRESPsService_writerStatusListenerOnNewWriterLocatorPair(const struct COMMENDWriterStatusListener *listener,
                                                                 const void *writerCookie, uint32_t writerObjectId,
                                                                 const struct ORXNetioLocator *locator,
                                                                 struct VRAKWorker *worker) noexcept
{
    return PRESPsService_writerStatusListenerOnNewOrDeletedWriterLocatorPair(listener, writerCookie, writerObjectId,
                                                                             locator, 1, worker);
}

int32_t PRESPsService_writerStatusListenerOnDeletedWriterLocatorPair(const struct COMMENDWriterStatusListener *listener,
                                                                     const void *writerCookie, uint32_t writerObjectId,
                                                                     const struct ORXNetioLocator *locator,
                                                                     struct VRAKWorker *worker) noexcept
{
    return PRESPsService_writerStatusListenerOnNewOrDeletedWriterLocatorPair(listener, writerCookie, writerObjectId,
                                                                             locator, 0, worker);
}

/* Entered with nothing held; leaves nothing held. The writer's entity
 * state is not tested: a writer being disabled still had the pair. */
int32_t PRESPsService_onWriterLocatorPairEvent(struct PRESPsService *service, const struct ORXEventCookie *cookie,
                                               int32_t isNew, struct VRAKWorker *worker) noexcept
{
    WdstPairCookie c;
    memcpy(&c, cookie->u.bytes, sizeof(c));
    VRAKCursor *cursor = nullptr;
    if (!detail::startCursor(service->writerSecondCursor, &cursor, PRES_PS_SERVICE_WRITER_TABLE, WDST_PAIR_EVENT,
                             worker)) {
        return 0;
    }
    PRESPsServiceWriterRW *rw = nullptr;
    const int32_t opened = wdstOpenByKey(cursor, c.writerKey, &rw, worker);
    if (opened > 0) {
        const PRESPsServiceWriterLocatorListener &l = service->core.property.writerLocatorListener;
        const PRESPsServiceWriterLocatorListenerFnc f = isNew ? l.onNewWriterLocatorPair : l.onDeletedWriterLocatorPair;
        if (f != nullptr && rw->entity != nullptr) {
            ORXNetioLocator locator;
            wdstLocatorOf(&locator, c);
            f(l.listenerData, &rw->entity->guid, &locator, worker);
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return opened >= 0 ? 1 : 0;
}

int32_t PRESPsService_onNewWriterLocatorPairEvent(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                  struct ORXNtpTime *, const struct ORXNtpTime *,
                                                  const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                  const struct ORXEventCookie *cookie,
                                                  struct VRAKWorker *worker) noexcept
{
    return wdstPairEvent(listener, cookie, 1, WDST_NEW_EVENT, worker);
}

int32_t PRESPsService_onDeleteWriterLocatorPairEvent(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                     struct ORXNtpTime *, const struct ORXNtpTime *,
                                                     const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                     const struct ORXEventCookie *cookie,
                                                     struct VRAKWorker *worker) noexcept
{
    return wdstPairEvent(listener, cookie, 0, WDST_DELETE_EVENT, worker);
}
