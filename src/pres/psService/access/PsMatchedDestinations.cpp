/* Matched destinations of a local writer (see PsMatchedDestinations.h). */
#include "pres/psService/access/PsMatchedDestinations.h"

#include "commend/facade/ProtocolService.h"
#include "pres/psService/localEndpoint/PsEndpointEA.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "vrak/table/Cursor.h"

using zeph::pres::detail::WriterAccess;

namespace {

/* Asks one writer service; false (logged with what) on failure. *count
 * receives its destinations, which are written to locators only when they
 * fit in room. */
bool askService(COMMENDWriterService *service, const VRAKWeakReference *writerWR, ORXNetioLocator *locators,
                int32_t room, int32_t *count, const char *what, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getMatchedDestinations";
    *count = 0;
    if (service == nullptr || service->getMatchedDestinations == nullptr) return true;
    int32_t needed = 0;
    if (!service->getMatchedDestinations(service, &needed, nullptr, writerWR, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, what);
        return false;
    }
    if (locators == nullptr || needed == 0) {
        *count = needed;
        return true;
    }
    if (needed > room) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, what);
        return false;
    }
    int32_t filled = room;
    if (!service->getMatchedDestinations(service, &filled, locators, writerWR, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, what);
        return false;
    }
    *count = filled;
    return true;
}

int32_t destinationsOfRow(PRESPsService *service, const PRESPsServiceWriterRW *rw, ORXNetioLocator *locators,
                          int32_t capacity, VRAKWorker *worker) noexcept
{
    if (rw->commendWriterRefCount < 1 || rw->commendWriterRefs == nullptr) return 0;
    const PRESPsServiceCommendWriterRef *refs = rw->commendWriterRefs;
    const bool reliable = rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
    int32_t bestEffort = 0;
    if (!(reliable && rw->bestEffortServiceBypass)) {
        if (!askService(service->bestEffortWriterService, &refs[0].bestEffort, locators, capacity, &bestEffort,
                        "bew getMatchedDestinations", worker))
            return bestEffort;
    }
    int32_t viaReliable = 0;
    if (reliable) {
        (void)askService(service->reliableWriterService, &refs[0].reliable,
                         locators == nullptr ? nullptr : locators + bestEffort, capacity - bestEffort, &viaReliable,
                         "srw getMatchedDestinations", worker);
    }
    return bestEffort + viaReliable;
}

} // namespace

int32_t PRESPsWriter_getMatchedDestinations(PRESPsWriter *writer, ORXNetioLocator *locators, int32_t capacity,
                                            VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getMatchedDestinations";
    if (writer == nullptr || writer->service == nullptr) return 0;
    if (locators == nullptr || capacity < 0) capacity = 0;
    if (!PRESPsWriter_lock(writer, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "PRESPsWriter_lock");
        return 0;
    }
    int32_t count = 0;
    {
        WriterAccess access;
        if (access.openRow(writer->service->writerCursor, writer, true, METHOD_NAME, worker)) {
            count = destinationsOfRow(writer->service, access.rw, locators, capacity, worker);
        }
    }
    if (!PRESPsWriter_unlock(writer, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "PRESPsWriter_unlock");
    }
    return count;
}
