/* The per-session verdicts of a writer match (PsWriterSessionFilter.h). */
#include "pres/psService/matching/PsWriterSessionFilter.h"

#include <string.h>

#include "pres/psService/matching/PsAssertMatchSecurity.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/matching/PsMatchCompatibility.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/records/PsService_impl.h"

// Keeps the per-session filter verdicts of a writer match in the match's filterResults and runs
// the compatibility check that reads them. Preparation fills caller-owned storage with pointers
// for a filter check, settling keeps or gives back the results once the outcome is known, and the
// session query reads single verdicts. The compatibility check infers the filter outcome from
// whether a result buffer is present, so settling has to come before it. Security state set up for
// a match can be removed again through the last function.
int32_t PRESPsService_prepareWriterSessionFilterCheck(struct PRESPsService *service,
                                                      struct PRESPsWriterSessionFilterCheck *storage,
                                                      const struct PRESPsServiceWriterRW *writerRW,
                                                      const struct PRESPsServiceRemoteReaderRW *remoteRW,
                                                      struct PRESPsServiceMatchingRW *match) noexcept
{
    const PRESSequenceLocatorFilterProperty &filters = writerRW->settings.locatorFilterQosProperty;
    VRAKFastBufferPool *pool = service->core.locatorFilterMatchStatusPool;
    // Without writer filters there is nothing to evaluate: results left from an earlier check go
    // back to the pool, storage stays untouched, and 0 tells the caller not to use it.
    if (filters.length == 0 || filters.filters == nullptr) {
        PRESPsMatchFilterResults_finalize(&match->filterResults, pool);
        return 0;
    }
    memset(storage, 0, sizeof(*storage));
    const uint32_t channels = filters.length;
    // Caps only the copied expressions, while channelCount keeps the full number. With two
    // channels above the maximum, the last two have no entry in expressions although channelCount
    // includes them.
    const uint32_t named =
        channels < PRES_PS_WRITER_SESSION_FILTER_CHANNELS_MAX ? channels : PRES_PS_WRITER_SESSION_FILTER_CHANNELS_MAX;
    for (uint32_t i = 0; i < named; ++i) storage->expressions[i] = filters.filters[i].filterExpression;
    storage->channels.filterName = filters.filterName;
    storage->channels.channelCount = (int32_t)channels;
    // Points into storage itself, as does check.writer below, so a byte copy of storage would
    // still refer to the original. The storage, writerRW, remoteRW and match must all outlive the
    // use of the check.
    storage->channels.expressions = storage->expressions;
    storage->check.pool = pool;
    storage->check.sessionCapacity = service->core.property.writerLocatorFilterMax;
    storage->check.participant = service->core.participant;
    storage->check.writer = &storage->channels;
    storage->check.reader = &remoteRW->contentFilterProperty;
    storage->check.results = &match->filterResults;
    return 1;
}

void PRESPsService_settleWriterSessionFilters(struct PRESPsService *service, struct PRESPsServiceMatchingRW *match,
                                              int32_t filterResult) noexcept
{
    // Only an intersection keeps its verdicts; every other outcome gives them back to the pool.
    if (filterResult == PRES_PS_FILTER_INTERSECTION) return;
    PRESPsMatchFilterResults_finalize(&match->filterResults, service->core.locatorFilterMatchStatusPool);
}

int32_t PRESPsServiceMatchingRW_sessionAcceptsReader(const struct PRESPsServiceMatchingRW *match,
                                                     int32_t session) noexcept
{
    const PRESPsMatchFilterResults &r = match->filterResults;
    // A missing verdict counts as acceptance. Both bounds matter: with count 6 and capacity 4,
    // sessions 4 and 5 return 1 without touching the buffer.
    if (r.buffer == nullptr || session < 0 || session >= r.count || session >= r.capacity) return 1;
    return r.buffer[session].accepted != 0 ? 1 : 0;
}

int32_t PRESPsService_checkWriterMatchSession(struct PRESPsService *service, struct PRESPsServiceWriterRW *writerRW,
                                              const struct PRESPsServiceRemoteReaderRO *remoteRO,
                                              const struct PRESPsServiceMatchingKey *key,
                                              struct PRESPsServiceMatchingRW *match,
                                              const struct VRAKWeakReference *matchRef, int32_t *securityStateCreated,
                                              struct VRAKWorker *worker) noexcept
{
    PRESPsSessionCheck check;
    memset(&check, 0, sizeof(check));
    check.localRW = writerRW;
    check.remoteRO = &remoteRO->endpoint;
    check.remoteEndpointAttributes = remoteRO->endpoint.securityProtectionInfo.bitmask;
    check.matchRef = matchRef;
    check.key = key;
    check.session = 0;
    // The outcome is derived from the buffer, not passed in: a null buffer is reported as no
    // reader filter, whatever led to it.
    check.filterResult =
        match->filterResults.buffer != nullptr ? PRES_PS_FILTER_INTERSECTION : PRES_PS_FILTER_NO_READER_FILTER;
    check.filterResults = &match->filterResults;
    check.typeMatchState = match->typeMatchState;
    // A null callback when the service has no interceptor leaves the check without a match
    // security step to call.
    check.assertMatchSecurity = service->core.interceptor != nullptr ? PRESPsService_assertMatchSecurity : nullptr;
    int32_t created = 0;
    int32_t typeStateChanged = 0;
    const int32_t result =
        PRESPsService_checkSessionCompatibility(service, &created, &typeStateChanged, match, &check, worker);
    // Written whatever the result, so a caller can learn of new security state even when the check
    // did not succeed; null is accepted.
    if (securityStateCreated != nullptr) *securityStateCreated = created;
    return result;
}

void PRESPsService_dropNewWriterMatchSecurity(struct PRESPsService *service,
                                              const struct PRESPsServiceWriterRW *writerRW,
                                              const struct PRESPsServiceMatchingKey *key,
                                              struct PRESPsServiceMatchingRW *match, struct VRAKWorker *worker) noexcept
{
    // At least one session is covered, including session 0 used by the check above: a reference
    // count of 0 or 1 gives 1, and 3 gives 3.
    const int32_t sessions = writerRW->commendWriterRefCount > 1 ? writerRW->commendWriterRefCount : 1;
    (void)PRESPsService_removeMatchSecurity(service, key, match, sessions, 1, worker);
}
