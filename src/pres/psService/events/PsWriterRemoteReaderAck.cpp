/* Acknowledgements of the readers a deferred removal waits for
 * (PsWriterRemoteReaderAck.h).
 *
 * Records: the match row of "pres writer matching remote reader" keyed
 * {remote configuration reader, local configuration writer}; its sentSn
 * (the last message sent to the reader before its participant was
 * removed, zero while no removal waits) and lowestReportedUnackedSn.
 *
 * Thread: the reliable writer's receive thread, inside the writer's area
 * (the protocol writer's row shares it). The match table is not locked:
 * link modification locks that table before it enters a writer's area, so
 * locking it here, under the writer's area, would invert that order; one
 * row read by key under the row's own area needs no table lock. The match
 * cursor is the service's second handle on the table, since the removal's
 * walks may hold the first on this thread. */
#include "pres/psService/events/PsWriterRemoteReaderAck.h"

#include "commend/facade/ProtocolService.h"
#include "pres/psService/matching/PsKeyMaterialAck.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/endpointOps/PsMatchSecurity.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

namespace {

constexpr const char *WRRA_METHOD = "PRESPsService_writerSampleListenerOnFirstUnackedSnChangeByRemoteReader";
constexpr const char *WRRA_ACTIVITY = "UNACKED SN CHANGED";
constexpr int32_t WRRA_MATCH_HANDLE = 1;

/* The local writer a configuration reader is matched with; 0 for any
 * other reader. */
uint32_t wrraConfigWriterOf(uint32_t readerObjectId) noexcept
{
    switch (readerObjectId) {
    case PRES_PS_SERVICE_PENDING_CONFIG_READER: return 0x00010182u;
    case PRES_PS_SERVICE_PENDING_SECURE_CONFIG_READER: return 0xFF010182u;
    default: return 0;
    }
}

bool wrraIsZero(const VRAKSequenceNumber &sn) noexcept { return sn.high == 0 && sn.low == 0; }

/* What one report does to the match: keep the lowest number (and 1), or
 * ask for the removal (0) once the reader acknowledged past sentSn. */
bool wrraKeepLowest(PRESPsServiceMatchingRW *m, const VRAKSequenceNumber &reported) noexcept
{
    if (!wrraIsZero(m->sentSn) && VRAKSequenceNumber_compareValues(&m->sentSn, &reported) < 0) return false;
    if (wrraIsZero(m->lowestReportedUnackedSn) ||
        VRAKSequenceNumber_compareValues(&m->lowestReportedUnackedSn, &reported) > 0) {
        m->lowestReportedUnackedSn = reported;
    }
    return true;
}

} // namespace

int32_t PRESPsService_writerSampleListenerOnFirstUnackedSnChangeByRemoteReader(
    const struct COMMENDWriterSampleListener *listener, const void *, const struct MIGRtpsGuid *readerGuid,
    const struct VRAKSequenceNumber *lowestUnackedSn, struct VRAKWorker *worker) noexcept
{
    using zeph::pres::detail::ScopedCursor;
    PRESPsService *service = static_cast<PRESPsService *>(listener->userData);
    /* ---- Acknowledged key material (PsKeyMaterialAck.h) ---- */
    /* Only a service with security keeps sent key material to complete. */
    if (readerGuid->objectId == PRES_PS_SERVICE_PENDING_SECURE_VOLATILE_READER) {
        if (!service->core.sentKeyMaterialListReady) return 1;
        const MIGRtpsGuidPrefix remote = {readerGuid->hostId, readerGuid->appId, readerGuid->instanceId};
        return PRESPsService_postSecureVolatileAcknowledgement(service, &remote, lowestUnackedSn, worker);
    }
    /* ---- end ---- */
    const uint32_t writerObjectId = wrraConfigWriterOf(readerGuid->objectId);
    if (writerObjectId == 0) return 1;
    ScopedCursor c;
    if (!c.start(service, PRES_PS_SERVICE_TABLE_WRITER_MATCHING, WRRA_MATCH_HANDLE, false, WRRA_METHOD, worker)) {
        return 0;
    }
    const PRESPsServiceMatchingKey key = {*readerGuid, writerObjectId};
    if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &key)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WRRA_METHOD, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                              PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return 0;
    }
    auto *m = static_cast<PRESPsServiceMatchingRW *>(c.open());
    if (m == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WRRA_METHOD, ORX_LOG_GET_FAILURE_s,
                              PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return 0;
    }
    if (wrraKeepLowest(m, *lowestUnackedSn)) return 1;
    VRAKWeakReference matchRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (!VRAKCursor_getWeakReference(c.cursor, nullptr, &matchRef)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WRRA_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "weak reference");
        return 0;
    }
    c.reset(); /* the post takes its own areas */
    const ORXNtpTime now = {0, 0};
    if (!PRESService_postRemovePendingForRemovalRemoteEndpointsEvent(service, readerGuid, &matchRef, &now,
                                                                     WRRA_ACTIVITY, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WRRA_METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "remove pending for removal remote endpoints event");
        return 0;
    }
    return 1;
}
