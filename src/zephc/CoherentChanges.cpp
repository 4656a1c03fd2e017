/* Coherent sets of a writer: begin and end through the writer's own
 * publisher (EndpointRecords::groupFor gives every writer one), whose
 * coherent set then holds that writer's changes alone. The publisher
 * counts the nesting; the refusals that the core would take as success
 * (a publisher without coherent access counts begins and ends all the
 * same) are refused here first. */
#include "pres/PresLog.h"
#include "pres/psService/access/PsCoherentChanges.h"
#include "zephc/Runtime.h"
#include "zephc/ZephcSupport.h"

namespace zephc {
namespace {

const char *const BEGIN = "zephc::Writer::beginCoherentChanges";
const char *const END = "zephc::Writer::endCoherentChanges";

void logRefusal(const char *method, const char *why, VRAKWorker *worker)
{
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_WRITER, worker, method, ORX_LOG_PRECONDITION_FAILURE_s,
                      why);
}

} // namespace

bool Writer::beginCoherentChanges()
{
    VRAKWorker *worker = EndpointRecords::runtimeOf(*participant_).workerOfThisThread();
    if (!qos_.coherentAccess) {
        logRefusal(BEGIN, "the writer has no coherent access", worker);
        return false;
    }
    PRESReturnCode_t reason = PRES_RETURN_OK;
    return PRESPsWriterGroup_beginCoherentChanges(static_cast<PRESPsWriterGroup *>(group_), &reason, worker) == 1;
}

bool Writer::endCoherentChanges()
{
    VRAKWorker *worker = EndpointRecords::runtimeOf(*participant_).workerOfThisThread();
    if (!qos_.coherentAccess) {
        logRefusal(END, "the writer has no coherent access", worker);
        return false;
    }
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (PRESPsWriterGroup_endCoherentChanges(static_cast<PRESPsWriterGroup *>(group_), &reason, worker) == 1) {
        return true;
    }
    if (reason == PRES_RETURN_NO_COHERENT_SET) logRefusal(END, "no coherent set is open", worker);
    return false;
}

} // namespace zephc
