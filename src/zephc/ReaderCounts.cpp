/* The core's counts of a reader (Reader::counts): its cache status and
 * its protocol status in one combined read, without resetting anything. */
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "zephc/Zephc.h"

namespace zephc {

ReaderCounts Reader::counts()
{
    ReaderCounts out;
    PRESPsDataReaderCacheStatus cache;
    PRESDataReaderProtocolStatus protocol;
    if (PRESPsReader_getDataReaderCounts(static_cast<PRESPsReader *>(core_), &cache, &protocol,
                                         participant_->worker()) == 1) {
        out.sampleCount = cache.sampleCount;
        out.sampleCountPeak = cache.sampleCountPeak;
        out.receivedSampleCount = protocol.received_sample_count.total;
        out.receivedSampleBytes = protocol.received_sample_bytes.total;
    }
    return out;
}

} // namespace zephc
