/* The core's counts of a writer (Writer::counts): its cache status and
 * its protocol status in one combined read, without resetting anything. */
#include "commend/facade/WriterServiceStatistics.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "zephc/Zephc.h"

namespace zephc {

WriterCounts Writer::counts()
{
    WriterCounts out;
    PRESDataWriterCacheStatus cache;
    PRESDataWriterProtocolStatus protocol;
    if (PRESPsWriter_getDataWriterCounts(static_cast<PRESPsWriter *>(core_), &cache, &protocol,
                                         participant_->worker()) == 1) {
        out.sampleCount = cache.sample_count;
        out.pushedSampleCount = protocol.samplesPushedCount;
    }
    return out;
}

} // namespace zephc
