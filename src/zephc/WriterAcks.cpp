/* A writer's wait for its readers' acknowledgements
 * (Writer::waitForAcknowledgments). */
#include "osapi/utility/Time.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "zephc/Zephc.h"

namespace zephc {

bool Writer::waitForAcknowledgments(std::chrono::milliseconds limit)
{
    ORXNtpTime bound;
    // A negative limit counts as zero: cast straight to uint64_t, -1 ms would become an enormous
    // wait.
    ORXNtpTime_packFromMillisec(&bound, limit.count() > 0 ? (uint64_t)limit.count() : 0);
    // Deadline and error both come back as false, so callers cannot tell them apart.
    return PRESPsWriter_waitForAcknowledgments(static_cast<PRESPsWriter *>(core_), &bound, participant_->worker()) ==
           PRES_RETURN_OK;
}

} // namespace zephc
