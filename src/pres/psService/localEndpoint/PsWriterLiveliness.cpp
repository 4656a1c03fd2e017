/* Manual assertion of a writer's liveliness (PsWriterLiveliness.h). */
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"

#include "commend/facade/ProtocolService.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/records/PsWriter_impl.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {
namespace {

// Marks a writer as active now and, for a MANUAL_BY_TOPIC writer, carries the assertion on to its
// writer services. The entry point opens the writer's row, updates the row and the participant,
// then lets the helpers pick the anonymous, reliable or best-effort path. A refusal on the last
// two paths comes back as false and turns the result into 0.
const char *const kAssertLiveliness = "PRESPsWriter_assertLiveliness";

/* Asserts through one service for each of the writer's references of that
 * service; false (logged with text) at the first refusal. */
bool assertThrough(COMMENDWriterService *service, const PRESPsServiceWriterRW *rw, bool reliable, const char *text,
                   VRAKWorker *worker) noexcept
{
    // A service that is absent or has no assertLiveliness hook counts as success, and so does a
    // writer with no references.
    if (service == nullptr || service->assertLiveliness == nullptr) return true;
    for (int32_t i = 0; i < rw->commendWriterRefCount; ++i) {
        const PRESPsServiceCommendWriterRef &refs = rw->commendWriterRefs[i];
        if (!service->assertLiveliness(service, reliable ? &refs.reliable : &refs.bestEffort, worker)) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kAssertLiveliness, ORX_LOG_FAILURE_TEMPLATE, "%s", text);
            return false;
        }
    }
    return true;
}

/* The writer services' part of a MANUAL_BY_TOPIC assertion. */
bool assertThroughServices(PRESPsService *service, const PRESPsServiceWriterRO *ro, const PRESPsServiceWriterRW *rw,
                           VRAKWorker *worker) noexcept
{
    if (ro->flags & PRES_PS_WRITER_FLAG_ANONYMOUS) {
        COMMENDWriterService *anonymous = service->anonymousWriterService;
        if (anonymous != nullptr && anonymous->assertLiveliness != nullptr &&
            !anonymous->assertLiveliness(anonymous, &rw->anonymousWriterRef, worker)) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kAssertLiveliness, ORX_LOG_FAILURE_TEMPLATE, "%s",
                     "anonw->assertLiveliness");
        }
        return true;
    }
    const bool reliable = rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
    if (reliable && !assertThrough(service->reliableWriterService, rw, true, "srw->assertLiveliness", worker)) {
        return false;
    }
    // A best-effort writer takes this branch whatever its bypass flag says. A reliable one gets
    // here once the reliable service has accepted, and skips the best-effort service when the flag
    // is set.
    if (!reliable || !rw->bestEffortServiceBypass) {
        return assertThrough(service->bestEffortWriterService, rw, false, "bew->assertLiveliness", worker);
    }
    return true;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESPsWriter_assertLiveliness(PRESPsWriter *writer, PRESReturnCode_t *failReason, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    // Pointing an absent failReason at a local lets the rest of the function write through it
    // without null tests.
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr || worker == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, kAssertLiveliness, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, kAssertLiveliness, worker)) return 0;
    ORXNtpTime now;
    serviceNow(writer->service, &now);
    access.rw->lastWriteTime = now;
    writerLiveliness(writer->service, access.ro, access.rw, &now, worker);
    // The row's time and the participant are already updated at this point, so a refusing service
    // gives 0 without undoing either.
    if (access.rw->livelinessKind == PRES_PS_LIVELINESS_MANUAL_BY_TOPIC &&
        !assertThroughServices(writer->service, access.ro, access.rw, worker)) {
        return 0;
    }
    *failReason = PRES_RETURN_OK;
    return 1;
}
