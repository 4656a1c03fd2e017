/* The core's counts of a writer (Writer::counts): its cache status and
 * its protocol status, read without resetting anything. */
#include "commend/facade/WriterServiceStatistics.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "zephc/Zephc.h"

namespace zephc {

WriterCounts Writer::counts()
{
    WriterCounts out;
    VRAKWorker *worker = participant_->worker();
    PRESDataWriterCacheStatus cache{};
    if (PRESPsWriter_getDataWriterCacheStatus(static_cast<PRESPsWriter *>(core_), &cache, worker) == 1) {
        out.sampleCount = cache.sample_count;
    }
    PRESDataWriterProtocolStatus protocol{};
    if (PRESPsWriter_getDataWriterProtocolStatus(static_cast<PRESPsWriter *>(core_), &protocol, 0, worker) == 1) {
        out.pushedSampleCount = protocol.samplesPushedCount;
    }
    return out;
}

} // namespace zephc
