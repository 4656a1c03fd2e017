/* APP_ACK of the reliable writer: a remote reader reports the samples its
 * application acknowledged. The report goes to the presentation layer and
 * is confirmed to the reader with an APP_ACK_CONF to each of its unicast
 * destinations, in one message.
 *
 * The body is a peer's: the record is zeroed before it is laid over the
 * body, and a body that the record refuses, or whose entries or intervals
 * do not fit it, is dropped with a warning before anything is told or
 * confirmed.
 */
#include "commend/srw/SrWriterService_impl.h"

#include <string.h>

#include "mig/interpreter/Interpreter.h"

using namespace zeph::commend::detail;

namespace {

constexpr const char *kAppAckMethod = "COMMENDSrWriterService_onAppAck";

/* Walks every entry and interval once; false when one is invalid (the
 * record logs it) and the walk ended early. */
bool srwAppAckWellFormed(MIGRtpsAppAck *appAck, VRAKWorker *worker) noexcept
{
    uint32_t entries = 0;
    for (MIGRtpsAppAckPerVirtualWriter *e = MIGRtpsAppAck_getFirstVirtualWriter(appAck); e != nullptr;
         e = MIGRtpsAppAck_getNextVirtualWriter(appAck)) {
        ++entries;
        uint32_t intervals = 0;
        for (MIGRtpsAppAckInterval *i = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(e, worker); i != nullptr;
             i = MIGRtpsAppAckPerVirtualWriter_getNextInterval(e, worker)) {
            ++intervals;
        }
        if (intervals != e->intervalCount || appAck->iterationFailed) return false;
    }
    return !appAck->iterationFailed && entries == MIGRtpsAppAck_getVirtualWriterCount(appAck);
}

} // namespace

namespace zeph::commend::detail {

void onAppAck(ReceivedSubmessage &m) noexcept
{
    VRAKWorker *const worker = m.worker;
    const COMMENDSrWriterServiceWriterRO *wro = m.writerRO;
    COMMENDSrWriterServiceWriterRW *w = m.writer;
    COMMENDSrWriterServiceRemoteReaderRW *r = m.reader;
    if (w->suppressAppAck) return;
    MIGRtpsAppAck appAck;
    memset(&appAck, 0, sizeof appAck);
    char *cursor = const_cast<char *>(m.context->submessageBody);
    const uint32_t length = m.context->submessageLength < 0 ? 0u : (uint32_t)m.context->submessageLength;
    if (cursor == nullptr || MIGRtpsAppAck_setFromBuffer(&appAck, &cursor, length, m.context->submessageFlags) < 0 ||
        !srwAppAckWellFormed(&appAck, m.worker)) {
        SRW_LOG(ORX_LOG_BIT_WARNING, worker, kAppAckMethod, ORX_LOG_ANY_FAILURE_s, "parse APP_ACK: malformed, dropped");
        return;
    }
    const MIGRtpsGuid &guid = m.readerKey->readerGuid;
    SRW_PARAM_LOG(ORX_LOG_BIT_DEBUG, worker, kAppAckMethod, ORX_LOG_EMPTY_TEMPLATE,
                  "%s:[%lld,%u] writer oid 0x%x receives APP_ACK from reader 0x%x.%x.%x.%x\n", kAppAckMethod,
                  (long long)m.now->sec, m.now->frac, m.readerKey->writerOid, guid.hostId, guid.appId, guid.instanceId,
                  guid.objectId);
    const COMMENDWriterSampleListener *l = w->sampleListener;
    if (l->onAppAck == nullptr ||
        !l->onAppAck(l, wro->localWriter.writerCookie, &appAck, &guid, &m.readerRO->virtualGuid, m.now, m.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAppAckMethod, ORX_LOG_ANY_FAILURE_s,
                "on application acknowledgment received");
        return;
    }
    COMMENDSrWriterServiceDestinationArray *array = m.destinations;
    const uint32_t count = r->unicastLocatorCount > array->length ? array->length : r->unicastLocatorCount;
    for (uint32_t i = 0; i < count; ++i) array->destinations[i] = r->unicastDestinationWR[i];
    MIGGenerator *generator = m.service->base.facade->generator;
    if (!beginWriterMessage(m.service, wro, w, wro->localWriter.endianness, array->destinations, (int32_t)count,
                            m.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAppAckMethod, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return;
    }
    if (!MIGGenerator_addAppAckConf(generator, 0, &guid, m.readerKey->writerOid, &r->securityHandles, &appAck,
                                    m.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAppAckMethod, MIG_LOG_ADD_FAILURE_s, "APP_ACK_CONF");
    }
    /* Finished in every case: no begun message stays open. */
    if (!MIGGenerator_finishMessage(generator, m.worker)) {
        SRW_LOG(ORX_LOG_BIT_ERROR, worker, kAppAckMethod, ORX_LOG_ANY_FAILURE_s, "finishMessage");
    }
}

} // namespace zeph::commend::detail
