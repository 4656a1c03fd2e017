/* Serialization on demand (PsWriterSerialization.h).
 *
 * Records: the writer row of "pres psWriter", opened on the worker's
 * second writer cursor (the protocol writers serialize from inside a
 * write, whose path holds the first cursor on the same row; the area
 * counts entries), and the history sample behind the generator sample
 * (every generator sample the service hands out leads a WriterSampleView).
 * The payload entry of an encapsulation is the history sample's; the view
 * shows the same buffer, so the protocol writer sends what was serialized
 * here and the return gives it back from the history's side.
 *
 * The application's sample got by cookie lives only during the call: it
 * is given back before the call returns, and the history sample never
 * keeps it. A sample without a cookie is serialized from the data pointer
 * the history keeps from its write, which is only valid during that write:
 * such a sample can be serialized on demand only while it is written. */
#include "pres/psService/events/PsWriterSerialization.h"

#include "commend/facade/ProtocolService.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "writer_history/session/SessionManager.h"

namespace detail = zeph::pres::detail;
using detail::WriterAccess;

namespace {

constexpr const char *WSER_SERIALIZE = "PRESPsService_writerSampleListenerOnSerializeSample";
constexpr const char *WSER_RETURN = "PRESPsService_writerSampleListenerOnReturnSerializationBuffer";

/* The index of the payload entry of encapsulationId, or -1 (logged). */
int32_t wserEntryIndex(const PRESWriterHistoryDriver *driver, const ZEPH_WriterHistory_Sample *s,
                       uint16_t encapsulationId, const char *method, VRAKWorker *worker) noexcept
{
    const int32_t n = (int32_t)driver->encapsulationCount;
    const ZEPH_WriterHistory_SerializedData *items = WriterHistorySessionSample_serializedData(s);
    for (int32_t i = 0; items != nullptr && i < n && i < detail::kWriterSampleViewEncapsulations; ++i) {
        if (items[i].encapsulationId == encapsulationId) return i;
    }
    PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "matching encapsulation id");
    return -1;
}

/* The application's sample of a history sample written with a cookie
 * only, from the writer's listener; null (logged) when there is none. */
void *wserRequestData(PRESPsServiceWriterRW *rw, const PRESPsWriterSampleCookie &cookie, VRAKWorker *worker) noexcept
{
    if (cookie.length == 0) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSER_SERIALIZE, PRES_LOG_PS_SERVICE_ZERO_LENGTH_COOKIE);
        return nullptr;
    }
    PRESPsWriterListener *l = rw->writerListener;
    void *data =
        l != nullptr && l->onSampleRequest != nullptr ? l->onSampleRequest(l, rw->entity, &cookie, worker) : nullptr;
    if (data == nullptr) {
        PSW_LOG(ORX_LOG_BIT_WARNING, worker, WSER_SERIALIZE, PRES_LOG_PS_SERVICE_NULL_DATA_TO_SERIALIZE);
    }
    return data;
}

void wserReturnData(PRESPsServiceWriterRW *rw, void *data, const PRESPsWriterSampleCookie &cookie,
                    VRAKWorker *worker) noexcept
{
    PRESPsWriterListener *l = rw->writerListener;
    if (l != nullptr && l->onSampleReturn != nullptr) l->onSampleReturn(l, rw->entity, data, &cookie, worker);
}

} // namespace

int32_t PRESPsService_writerSampleListenerOnSerializeSample(const struct COMMENDWriterSampleListener *listener,
                                                            const void *writerCookie, struct MIGGeneratorSample *sample,
                                                            uint16_t encapsulationId,
                                                            struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = static_cast<PRESPsService *>(listener->userData);
    const detail::WriterCookie cookie = detail::writerCookieOf(writerCookie);
    WriterAccess access;
    if (!access.openRow(service->writerSecondCursor, cookie.writerRef, true, WSER_SERIALIZE, worker)) return 0;
    detail::WriterSampleView *view = detail::writerSampleViewOf(sample);
    ZEPH_WriterHistory_Sample *s = view->historySample;
    PRESPsServiceWriterRW *rw = access.rw;
    const VRAKBuffer *kept = WriterHistorySessionSample_cookie(s);
    const PRESPsWriterSampleCookie sampleCookie = {kept->length, kept->length,
                                                   reinterpret_cast<uint8_t *>(kept->pointer)};
    /* The cookie is preferred to the history's data pointer: that pointer
     * is the write's argument, valid while the write runs only, whereas a
     * sample with a cookie can always be asked for again. */
    void *requested = nullptr;
    const void *data = s->userData;
    if (kept->length > 0 || data == nullptr) {
        data = requested = wserRequestData(rw, sampleCookie, worker);
        if (data == nullptr) return 0;
    }
    PRESWriterHistoryDriver *driver = rw->writerHistoryDriver;
    const int32_t index = wserEntryIndex(driver, s, encapsulationId, WSER_SERIALIZE, worker);
    int32_t ok = 0;
    if (index >= 0) {
        ZEPH_WriterHistory_SerializedData *entry = &WriterHistorySessionSample_serializedData(s)[index];
        ok = PRESWriterHistoryDriver_serializeSample(driver, entry, s, data, worker);
        if (ok) {
            view->payloads[index].buffer = entry->buffer;
        } else {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSER_SERIALIZE, ORX_LOG_ANY_FAILURE_s, "serialize sample");
        }
    }
    if (requested != nullptr) wserReturnData(rw, requested, sampleCookie, worker);
    return ok;
}

int32_t PRESPsService_writerSampleListenerOnReturnSerializationBuffer(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie, struct MIGGeneratorSample *sample,
    uint16_t encapsulationId, struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = static_cast<PRESPsService *>(listener->userData);
    const detail::WriterCookie cookie = detail::writerCookieOf(writerCookie);
    WriterAccess access;
    if (!access.openRow(service->writerSecondCursor, cookie.writerRef, true, WSER_RETURN, worker)) return 0;
    detail::WriterSampleView *view = detail::writerSampleViewOf(sample);
    ZEPH_WriterHistory_Sample *s = view->historySample;
    PRESWriterHistoryDriver *driver = access.rw->writerHistoryDriver;
    const int32_t index = wserEntryIndex(driver, s, encapsulationId, WSER_RETURN, worker);
    if (index < 0) return 0;
    ZEPH_WriterHistory_SerializedData *entry = &WriterHistorySessionSample_serializedData(s)[index];
    const PRESWriterHistoryDriverBufferParams params = {encapsulationId, 0, 0};
    const int32_t ok =
        PRESWriterHistoryDriver_returnSerializationBufferWithParams(driver, &entry->buffer, &params, worker);
    if (!ok) PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSER_RETURN, ORX_LOG_ANY_FAILURE_s, "return serialization buffer");
    entry->buffer.pointer = nullptr;
    entry->buffer.length = 0;
    view->payloads[index].buffer = entry->buffer;
    return ok;
}
