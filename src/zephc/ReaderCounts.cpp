/* The core's counts of a reader (Reader::counts): its cache status and
 * its protocol status, read without resetting anything. */
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "zephc/Zephc.h"

namespace zephc {

ReaderCounts Reader::counts()
{
    ReaderCounts out;
    VRAKWorker *worker = participant_->worker();
    PRESPsDataReaderCacheStatus cache{};
    if (PRESPsReader_getDataReaderCacheStatus(static_cast<PRESPsReader *>(core_), &cache, worker) == 1) {
        out.sampleCount = cache.sampleCount;
        out.sampleCountPeak = cache.sampleCountPeak;
    }
    PRESDataReaderProtocolStatus protocol{};
    if (PRESPsReader_getDataReaderProtocolStatus(static_cast<PRESPsReader *>(core_), &protocol, 0, worker) == 1) {
        out.receivedSampleCount = protocol.received_sample_count.total;
        out.receivedSampleBytes = protocol.received_sample_bytes.total;
    }
    return out;
}

} // namespace zephc
