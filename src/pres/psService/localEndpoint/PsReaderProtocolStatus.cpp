/* Reader protocol statuses gathered from the protocol reader services. */
#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsReader_impl.h"

using zeph::pres::detail::ReaderAccess;

namespace {

bool referenceIsSet(const VRAKWeakReference &ref) noexcept { return ref.manager != nullptr; }

bool readerIsReliable(const PRESPsServiceReaderRW *rw) noexcept
{
    return rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
}

bool readerHasCompanion(const PRESPsServiceReaderRW *rw) noexcept
{
    return readerIsReliable(rw) && rw->delegateReliability != 0 &&
           (rw->durabilityKind == 2 || rw->durabilityKind == 3) && rw->companionReaderDisabled != 1;
}

/* The service and reference of the reliable or the best-effort reader, or
 * null when either is missing. */
COMMENDReaderService *protocolReader(const PRESPsServiceReaderRW *rw, bool reliable,
                                     const VRAKWeakReference **ref) noexcept
{
    const PRESPsService *service = rw->entity->service;
    COMMENDReaderService *s = reliable ? service->reliableReaderService : service->bestEffortReaderService;
    *ref = reliable ? &rw->reliableReaderRef : &rw->bestEffortReaderRef;
    return s != nullptr && referenceIsSet(**ref) ? s : nullptr;
}

void addPair(COMMENDStatisticsCounterPair *to, const COMMENDStatisticsCounterPair &from) noexcept
{
    to->total += from.total;
    to->change += from.change;
}

void addLocal(COMMENDLocalReaderStatistics *to, const COMMENDLocalReaderStatistics &from) noexcept
{
    COMMENDStatisticsCounterPair *t = &to->received_sample_count;
    const COMMENDStatisticsCounterPair *f = &from.received_sample_count;
    for (; t <= &to->rejected_sample_count; ++t, ++f) addPair(t, *f);
    to->out_of_range_rejected_sample_count += from.out_of_range_rejected_sample_count;
    to->received_fragment_count += from.received_fragment_count;
    to->dropped_fragment_count += from.dropped_fragment_count;
    to->reassembled_sample_count += from.reassembled_sample_count;
    to->sent_nack_fragment_count += from.sent_nack_fragment_count;
    to->sent_nack_fragment_bytes += from.sent_nack_fragment_bytes;
}

/* The counters only: the four remote-writer values stay the reliable
 * reader's. */
void addMatched(COMMENDMatchedPublicationStatistics *to, const COMMENDMatchedPublicationStatistics &from) noexcept
{
    COMMENDStatisticsCounterPair *t = &to->received_sample_count;
    const COMMENDStatisticsCounterPair *f = &from.received_sample_count;
    for (; t <= &to->rejected_sample_count; ++t, ++f) addPair(t, *f);
    to->out_of_range_rejected_sample_count += from.out_of_range_rejected_sample_count;
    to->received_fragment_count += from.received_fragment_count;
    to->dropped_fragment_count += from.dropped_fragment_count;
    to->reassembled_sample_count += from.reassembled_sample_count;
    to->sent_nack_fragment_count += from.sent_nack_fragment_count;
    to->sent_nack_fragment_bytes += from.sent_nack_fragment_bytes;
}

/* The reader's protocol status on its opened row (status zeroed by the
 * caller): the reliable reader's statistics with its best-effort
 * companion's added, or the best-effort reader's. False (logged) when a
 * reliable reader's service fails; a best-effort reader's failure is only
 * logged. */
bool readLocalReaderStatistics(PRESPsServiceReaderRW *rw, PRESDataReaderProtocolStatus *status, int32_t reset,
                               const char *method, VRAKWorker *worker) noexcept
{
    const VRAKWeakReference *ref = nullptr;
    if (!readerIsReliable(rw)) {
        COMMENDReaderService *be = protocolReader(rw, false, &ref);
        if (be != nullptr && !be->getLocalReaderStatistics(be, status, ref, reset, worker)) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "ber getLocalReaderStatistics");
        }
        return true;
    }
    COMMENDReaderService *sr = protocolReader(rw, true, &ref);
    if (sr == nullptr) return true;
    if (!sr->getLocalReaderStatistics(sr, status, ref, reset, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "srr getLocalReaderStatistics");
        return false;
    }
    COMMENDReaderService *be = readerHasCompanion(rw) ? protocolReader(rw, false, &ref) : nullptr;
    if (be == nullptr) return true;
    COMMENDLocalReaderStatistics companion;
    memset(&companion, 0, sizeof(companion));
    if (!be->getLocalReaderStatistics(be, &companion, ref, reset, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "ber getLocalReaderStatistics");
        return false;
    }
    addLocal(status, companion);
    return true;
}

} // namespace

int32_t PRESPsReader_getDataReaderProtocolStatus(struct PRESPsReader *reader,
                                                 struct PRESDataReaderProtocolStatus *status, int32_t reset,
                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_getDataReaderProtocolStatus";
    memset(status, 0, sizeof(*status));
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD, worker)) return 0;
    return readLocalReaderStatistics(access.rw, status, reset, METHOD, worker) ? 1 : 0;
}

int32_t PRESPsReader_getDataReaderCounts(struct PRESPsReader *reader, struct PRESPsDataReaderCacheStatus *cache,
                                         struct PRESDataReaderProtocolStatus *protocol,
                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_getDataReaderCounts";
    if (cache == nullptr || protocol == nullptr) return 0;
    memset(cache, 0, sizeof(*cache));
    memset(protocol, 0, sizeof(*protocol));
    if (reader == nullptr) return 0;
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD, worker)) return 0;
    zeph::pres::detail::readReaderCacheStatus(access.rw, cache);
    return readLocalReaderStatistics(access.rw, protocol, 0, METHOD, worker) ? 1 : 0;
}

int32_t PRESPsReader_setDataReaderProtocolStatus(struct PRESPsReader *reader,
                                                 const struct PRESDataReaderProtocolStatus *status,
                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_setDataReaderProtocolStatus";
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD, worker)) return 0;
    PRESPsServiceReaderRW *rw = access.rw;
    const VRAKWeakReference *ref = nullptr;
    const bool reliable = readerIsReliable(rw);
    if (reliable) {
        COMMENDReaderService *sr = protocolReader(rw, true, &ref);
        if (sr != nullptr && !sr->setLocalReaderStatistics(sr, status, ref, worker)) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "srr setLocalReaderStatistics");
            return 0;
        }
    }
    COMMENDReaderService *be = (!reliable || readerHasCompanion(rw)) ? protocolReader(rw, false, &ref) : nullptr;
    if (be == nullptr) return 1;
    COMMENDLocalReaderStatistics empty;
    memset(&empty, 0, sizeof(empty));
    if (!be->setLocalReaderStatistics(be, reliable ? &empty : status, ref, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "ber setLocalReaderStatistics");
    }
    return 1;
}

namespace zeph::pres::detail {

bool lastCommittedFromWriter(const PRESPsServiceReaderRW *rw, const MIGRtpsGuid &writer, VRAKSequenceNumber *out,
                             const char *method, VRAKWorker *worker) noexcept
{
    out->high = 0;
    out->low = 0;
    const VRAKWeakReference *ref = nullptr;
    const bool reliable = readerIsReliable(rw);
    COMMENDReaderService *s = protocolReader(rw, reliable, &ref);
    if (s == nullptr) return true;
    COMMENDMatchedPublicationStatistics statistics;
    memset(&statistics, 0, sizeof(statistics));
    if (!s->getMatchedPublicationStatistics(s, &statistics, &writer, ref, 0, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s,
                reliable ? "srr getMatchedPublicationStatistics" : "_ber getMatchedPublicationStatistics");
        return false;
    }
    *out = statistics.last_committed_sample_sequence_number;
    return true;
}

} // namespace zeph::pres::detail

int32_t PRESPsReader_getMatchedPublicationDataReaderProtocolStatus(struct PRESPsReader *reader,
                                                                   struct PRESMatchedPublicationProtocolStatus *status,
                                                                   const struct MIGRtpsGuid *remoteWriterGuid,
                                                                   int32_t reset, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_getMatchedPublicationDataReaderProtocolStatus";
    memset(status, 0, sizeof(*status));
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD, worker)) return 0;
    PRESPsServiceReaderRW *rw = access.rw;
    const VRAKWeakReference *ref = nullptr;
    const bool reliable = readerIsReliable(rw);
    COMMENDReaderService *first = protocolReader(rw, reliable, &ref);
    if (first == nullptr) return 1;
    if (!first->getMatchedPublicationStatistics(first, status, remoteWriterGuid, ref, reset, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s,
                reliable ? "srr getMatchedPublicationStatistics" : "ber getMatchedPublicationStatistics");
        return 0;
    }
    COMMENDReaderService *be = readerHasCompanion(rw) ? protocolReader(rw, false, &ref) : nullptr;
    if (be == nullptr) return 1;
    COMMENDMatchedPublicationStatistics companion;
    memset(&companion, 0, sizeof(companion));
    if (!be->getMatchedPublicationStatistics(be, &companion, remoteWriterGuid, ref, reset, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "ber getMatchedPublicationStatistics");
        return 0;
    }
    addMatched(status, companion);
    return 1;
}

int32_t PRESPsReader_setMatchedPublicationDataReaderProtocolStatus(
    struct PRESPsReader *reader, const struct PRESMatchedPublicationProtocolStatus *status,
    const struct MIGRtpsGuid *remoteWriterGuid, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReader_setMatchedPublicationDataReaderProtocolStatus";
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD, worker)) return 0;
    PRESPsServiceReaderRW *rw = access.rw;
    const VRAKWeakReference *ref = nullptr;
    const bool reliable = readerIsReliable(rw);
    COMMENDReaderService *first = protocolReader(rw, reliable, &ref);
    if (first != nullptr && !first->setMatchedPublicationStatistics(first, status, remoteWriterGuid, ref, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s,
                reliable ? "srr setMatchedPublicationStatistics" : "ber setMatchedPublicationStatistics");
        return 0;
    }
    COMMENDReaderService *be = readerHasCompanion(rw) ? protocolReader(rw, false, &ref) : nullptr;
    if (be == nullptr) return 1;
    COMMENDMatchedPublicationStatistics empty;
    memset(&empty, 0, sizeof(empty));
    if (!be->setMatchedPublicationStatistics(be, &empty, remoteWriterGuid, ref, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "ber setMatchedPublicationStatistics");
        return 0;
    }
    return 1;
}
