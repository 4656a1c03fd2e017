/* The per-session verdicts of a writer match, and the session step of a
 * writer match's compatibility.
 *
 * A writer with locator filters (multi-channel) sends each channel's data
 * through its own session. A remote reader with a content filter is linked
 * only in the sessions whose channel expression can intersect its filter;
 * the verdicts live in the match (PRESPsServiceMatchingRW::filterResults,
 * one entry per channel) and are computed each time the pair is checked,
 * on linking and on every re-evaluation. Sessions without an entry (a
 * writer without locator filters, the topic-query session, a reader
 * without a filter, filters of different classes) take every reader.
 *
 * Runs under the match's RW area (the caller's cursor); takes no lock.
 */
#ifndef pres_psService_PsWriterSessionFilter_h
#define pres_psService_PsWriterSessionFilter_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsFilterMatch.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceMatchingKey;
struct PRESPsServiceMatchingRW;
struct PRESPsServiceRemoteReaderRO;
struct PRESPsServiceRemoteReaderRW;
struct PRESPsServiceWriterRW;
struct VRAKWeakReference;
struct VRAKWorker;

/* Channels of a writer's locator filter a check can carry. */
#define PRES_PS_WRITER_SESSION_FILTER_CHANNELS_MAX 64

/* Storage for one check of the per-session verdicts. */
struct PRESPsWriterSessionFilterCheck {
    const char *expressions[PRES_PS_WRITER_SESSION_FILTER_CHANNELS_MAX];
    struct PRESPsWriterChannelFilters channels;
    struct PRESPsFilterCheck check;
};

/* Prepares, in storage, the check of the remote reader's content filter
 * against the writer's channels, writing its verdicts into
 * match->filterResults (buffer from "locatorFilterMatchStatusBufferPool",
 * one entry per channel). 0 when the writer has no locator filter: the
 * match's verdicts are cleared (every session takes the reader) and there
 * is nothing to check; 1 with storage->check ready. Channels beyond
 * PRES_PS_WRITER_SESSION_FILTER_CHANNELS_MAX are checked as channels
 * without an expression (they take the reader). */
ORXDllExport int32_t PRESPsService_prepareWriterSessionFilterCheck(struct PRESPsService *service,
                                                                   struct PRESPsWriterSessionFilterCheck *storage,
                                                                   const struct PRESPsServiceWriterRW *writerRW,
                                                                   const struct PRESPsServiceRemoteReaderRW *remoteRW,
                                                                   struct PRESPsServiceMatchingRW *match) ORX_NOEXCEPT;

/* After the check: any result but PRES_PS_FILTER_INTERSECTION leaves no
 * per-session verdict in the match (every session takes the reader, or
 * the pair is not a match at all). */
ORXDllExport void PRESPsService_settleWriterSessionFilters(struct PRESPsService *service,
                                                           struct PRESPsServiceMatchingRW *match,
                                                           int32_t filterResult) ORX_NOEXCEPT;

/* 1 when session takes the remote reader: the match has no verdict for it,
 * or its verdict accepts it. */
ORXDllExport int32_t PRESPsServiceMatchingRW_sessionAcceptsReader(const struct PRESPsServiceMatchingRW *match,
                                                                  int32_t session) ORX_NOEXCEPT;

/* The session step of a compatible writer match (type match, security
 * state, key material; PRESPsService_checkSessionCompatibility): with an
 * interceptor installed the match's security is asserted once
 * (PRESPsService_assertMatchSecurity; matchRef names the match's record);
 * a match whose key material is still being exchanged is not a match for
 * now (_NOT_A_MATCH, its state kept for the re-evaluation the
 * acknowledgement posts). *securityStateCreated (may be null) is raised
 * when this call made the match's security state: a caller that fails to
 * link the match removes it (PRESPsService_dropNewWriterMatchSecurity).
 * PRES_PS_MATCH_CHECK_*. */
ORXDllExport int32_t PRESPsService_checkWriterMatchSession(
    struct PRESPsService *service, struct PRESPsServiceWriterRW *writerRW,
    const struct PRESPsServiceRemoteReaderRO *remoteRO, const struct PRESPsServiceMatchingKey *key,
    struct PRESPsServiceMatchingRW *match, const struct VRAKWeakReference *matchRef, int32_t *securityStateCreated,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes, unregistering its remote handle at once, the security state
 * the session step just made for a writer match that could not be linked.
 * A refusal is logged by the removal; the state then stays for the
 * record's finalizer. */
ORXDllExport void PRESPsService_dropNewWriterMatchSecurity(struct PRESPsService *service,
                                                           const struct PRESPsServiceWriterRW *writerRW,
                                                           const struct PRESPsServiceMatchingKey *key,
                                                           struct PRESPsServiceMatchingRW *match,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterSessionFilter_h */
