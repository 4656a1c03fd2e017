/* Linking local endpoints and remote endpoints.
 *
 * A match ties one local writer to one remote reader: a row of "pres
 * writer matching remote reader" keyed by the remote reader's GUID and the
 * writer's object id. Linking a pair applies the entity-kind rule, the
 * type rule (by the type names: the rows keep no TypeObject of the local
 * endpoint) and the compatibility checks (PsCompatibility.h) on the views
 * the service's one fill makes of the rows (PsCompatibilityFill.h), asserts
 * the match row and, for a compatible pair, asserts the remote reader in
 * every session's protocol writer (best-effort, reliable or anonymous
 * writer service) and, for a reliable link of a reader with a virtual GUID,
 * in the writer history; the match becomes ALIVE, the writer's
 * publication-matched status counts it (PsMatchStatus.h) and the service's
 * status listener is told (PsServiceStatusListener.h). A remote reader
 * with a content filter that the writer evaluates itself (the writer's
 * max_remote_reader_filters is not 0, the reader is not reached by
 * multicast) first gets a filter index; when none is left the pair stays
 * unlinked, logged and counted. A local reader and a remote writer make
 * one match per session of the remote writer in "pres reader matching
 * remote writer"; the first linked session counts in the reader's
 * subscription-matched status.
 *
 * While a pair is linked the thread's log lines carry the Discovery
 * category and the pair's activity-context entries (PsLinkActivity_impl.h).
 *
 * Sweeps link one endpoint with every endpoint of the other side: a local
 * writer (when enabled, or from the link event) with every remote reader
 * on one of its topics, and a remote reader (when asserted) with every
 * linkable local writer on one of its topics. The order in which the two
 * sides appear does not matter: whichever comes second links the pair.
 *
 * Locks. The pair operation opens the writer's row, then the remote
 * reader's row and the match row (remote reader and match tables locked);
 * the protocol services and the writer history take their own areas inside.
 * Listener calls are made there, inline (PsMatchStatus.h says what a
 * listener may do).
 *
 * Stack. One pair operation keeps its locator lists, protocol properties
 * and the two compatibility views on its stack (about 4 KB with 16
 * locators per list), nothing on the heap. Linking runs on application
 * threads, discovery's receive threads and the facade's event thread; the
 * facade creates its threads with the platform's default stack unless a
 * stack size is configured (on Linux the RLIMIT_STACK soft limit, 8 MB by
 * default). A configured stack size for those threads should stay at 64 KB
 * or more: linking plus the protocol services' frames below it need well
 * over 4 KB. */
#ifndef pres_psService_PsServiceLink_h
#define pres_psService_PsServiceLink_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/psService/matching/PsMatchingEvents.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;
struct VRAKCursor;
struct VRAKWeakReference;

/* The kind rule of a pair, from the writer's and the reader's object-id
 * octets: 1 when they may match (same keyed/unkeyed class, same builtin
 * bit, same 0x40 bit unless the writer octet is 0x42/0x43 or the reader
 * octet 0x44/0x47, and a reader octet other than 0x3C/0x3D), else 0 (an
 * inconsistent topic). */
ORXDllExport int32_t PRESPsServiceLink_isKindMatch(uint8_t writerOctet, uint8_t readerOctet) ORX_NOEXCEPT;

/* Finds or creates the match of a local writer and a remote reader and
 * checks it. Results PRES_PS_MATCH_CHECK_*: _EXISTS (the match is left to
 * modification), _PENDING_REMOVAL (*pendingRemoval raised), _TABLE_FULL
 * (a user writer at the writer-match maximum: no row is created, logged),
 * _NOT_A_MATCH or _INCOMPATIBLE_QOS (the row stays, not compatible, for a
 * later re-evaluation; the offered incompatible-QoS status is counted),
 * _COMPATIBLE (*matchRW is the row's area, left open on matchCursor), or
 * _FAILURE. A pair that passes every check takes the match's last step
 * (PRESPsServiceLink_setMatchToCompatible): when the writer names its
 * related reader and the remote reader its related writer, the
 * related-endpoint link event is posted, and a post that fails gives
 * _FAILURE with the row left not compatible; a match its related pair
 * holds back gives _NOT_A_MATCH. Entered with the writer's and remote reader's areas open and
 * the match table locked by matchCursor (a new row takes the match
 * table's area, as the write path expects after the writer's). */
ORXDllExport int32_t PRESPsService_assertLocalWriterRemoteReaderMatch(
    struct PRESPsService *service, struct PRESPsServiceMatchingRW **matchRW, int32_t *pendingRemoval,
    int32_t typeMatchState, const struct PRESPsServiceWriterRO *writerRO, struct PRESPsServiceWriterRW *writerRW,
    const struct VRAKWeakReference *writerRef, const struct MIGRtpsGuid *remoteGuid,
    const struct PRESPsServiceRemoteReaderRO *remoteRO, struct PRESPsServiceRemoteReaderRW *remoteRW,
    const struct VRAKWeakReference *remoteRef, struct VRAKCursor *matchCursor, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Asserts the remote reader of a compatible match in session
 * sessionIndex of the local writer: the reliable writer service when both
 * sides are reliable (and the writer history when the reader has a
 * virtual GUID), the anonymous writer service for the stateless message
 * reader, else the best-effort writer service unless the reader is
 * reliable and the writer not (then nothing, 1). The match's service mask
 * records every service reached. 0 on failure (logged; _isCompatible
 * cleared, the mask keeps what was reached). A remote key exchange reader
 * (0xFF0202C4) reliably asserted in the key exchange writer (0xFF0202C3)
 * then gets the credential tokens put off until now, through the
 * participant's remote operations (writeParticipantTokenIfNeeded, ids 9,
 * 10, 11, stopping at the first refusal); a refusal is logged and does
 * not fail the assertion, so the key exchange link stands. */
ORXDllExport int32_t PRESPsService_assertRemoteReaderInLocalSessionWriter(
    struct PRESPsService *service, const struct MIGRtpsGuid *remoteGuid, uint32_t writerObjectId,
    struct PRESPsServiceWriterRW *writerRW, const struct PRESPsServiceRemoteReaderRO *remoteRO,
    const struct PRESPsServiceRemoteReaderRW *remoteRW, struct PRESPsServiceMatchingRW *match, int32_t sessionIndex,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The link state of a compatible writer match: the remote reader in every
 * session of the writer whose verdict takes it (PsWriterSessionFilter.h),
 * and out of every linked session whose verdict no longer does. Sessions
 * already linked are asserted again only with reassertLinked (a remote
 * reader whose settings changed). 1 or 0 (logged; the sessions handled
 * before the failure stay as they are). */
ORXDllExport int32_t PRESPsService_assertCompatibleLocalWriterRemoteReaderMatchLinkState(
    struct PRESPsService *service, const struct MIGRtpsGuid *remoteGuid, uint32_t writerObjectId,
    struct PRESPsServiceWriterRW *writerRW, const struct PRESPsServiceRemoteReaderRO *remoteRO,
    const struct PRESPsServiceRemoteReaderRW *remoteRW, struct PRESPsServiceMatchingRW *match, int32_t reassertLinked,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Links one local writer and one remote reader. 1 when handled (linked,
 * or nothing to do: an endpoint gone or not enabled, an existing match,
 * not a match, incompatible, an inconsistent topic, the match limit), 0
 * when a step failed (logged). A new link reports the publication-matched
 * status and the service's status listener, then offers the remote
 * reader's stored topic queries to the writer as a new match. */
ORXDllExport int32_t PRESPsService_linkLocalWriterToRemoteReader(struct PRESPsService *service, int32_t *pendingRemoval,
                                                                 const struct VRAKWeakReference *writerRef,
                                                                 const struct VRAKWeakReference *remoteReaderRef,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Links a linkable local writer with every remote reader on one of its
 * topics; 1, or 0 at the first failing pair (logged). */
ORXDllExport int32_t PRESPsService_linkLocalWriterToRemoteReaders(struct PRESPsService *service,
                                                                  int32_t *pendingRemoval,
                                                                  const struct VRAKWeakReference *writerRef,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Links a remote reader with every linkable local writer on one of its
 * topics; 1, or 0 at the first failing pair (logged). */
ORXDllExport int32_t PRESPsService_linkRemoteReaderToLocalWriters(struct PRESPsService *service,
                                                                  int32_t *pendingRemoval,
                                                                  const struct VRAKWeakReference *remoteReaderRef,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Allocates a filter index for a remote reader's filter in the writer's
 * filter status, growing it by growthStep (up to 0x7FFFFFFD indices) when
 * full and growth is allowed. 1 with *index set; 0 when no index is free
 * and the status may not or could not grow: the caller leaves the pair
 * unlinked (a match must not be sent samples under an index that is not
 * its own), logs and counts it. */
ORXDllExport int32_t PRESPsServiceWriterRW_allocateFilterIndex(struct PRESPsServiceWriterRW *writerRW, int32_t *index,
                                                               int32_t *capacity, int32_t growthStep,
                                                               int32_t growthAllowed) ORX_NOEXCEPT;

/* The filter index of a match whose remote reader the writer filters for:
 * kept when the match has one, else allocated as above. When none can be
 * had the match is left unlinked (_isCompatible 0: no session is asserted
 * for it, so it is never sent samples under an index that is not its
 * own), a warning is logged and the service's filterIndexExhaustedCount
 * grows; 0 then, 1 otherwise. */
ORXDllExport int32_t PRESPsService_assignMatchFilterIndex(struct PRESPsService *service,
                                                          struct PRESPsServiceWriterRW *writerRW,
                                                          struct PRESPsServiceMatchingRW *match, int32_t *capacity,
                                                          int32_t growthStep, int32_t growthAllowed,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Frees a filter index (PRES_PS_FILTER_INDEX_NONE is ignored). */
ORXDllExport void PRESPsServiceWriterRW_releaseFilterIndex(struct PRESPsServiceWriterRW *writerRW,
                                                           int32_t index) ORX_NOEXCEPT;

/* ---- Local readers and remote writers ---------------------------------------------------- */

/* Links one local reader and one remote writer: one match per session of
 * the remote writer (its GUID with 256 x session added to the object id),
 * each asserted in the reader's protocol reader (reliable when the reader
 * is reliable, anonymous for the stateless message writer, else best
 * effort); the first session linked counts in the subscription-matched
 * status, an incompatible pair reports the requested incompatible-QoS
 * status. topicMatch: the topics meet (else only a group link applies,
 * which makes no match). groupLink: the sweep found a group link (the
 * reader's access scope above TOPIC, the remote writer's effective scope
 * GROUP); the scopes are checked again here, and each session of the
 * remote writer but its topic-query session joins the reader's virtual
 * writer list (PRESPsService_readerGroupLinkList), with no match and no
 * matched status. A session that cannot join fails the link, as does a
 * failed topic link after it; either takes the sessions this call added
 * out of the list again, so a failed link leaves the list as it was. A session that passes every check takes the
 * match's last step as on the writer side (a session its related pair
 * holds back stays unlinked; a failed related-endpoint post fails the
 * link). Results as for the writer side. Each session linked first
 * obtains its remote-writer queues in the reader's queue or collator,
 * before the protocol reader can hand it samples. */
ORXDllExport int32_t PRESPsService_linkLocalReaderToRemoteWriter(struct PRESPsService *service, int32_t *pendingRemoval,
                                                                 const struct VRAKWeakReference *readerRef,
                                                                 const struct VRAKWeakReference *remoteWriterRef,
                                                                 int32_t topicMatch, int32_t groupLink,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Links an enabled, linkable local reader with every remote writer on
 * one of its topics; 1, or 0 at the first failing pair (logged). */
ORXDllExport int32_t PRESPsService_linkLocalReaderToRemoteWriters(struct PRESPsService *service,
                                                                  int32_t *pendingRemoval,
                                                                  const struct VRAKWeakReference *readerRef,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Links a remote writer with every enabled local reader on one of its
 * topics; 1, or 0 at the first failing pair (logged). */
ORXDllExport int32_t PRESPsService_linkRemoteWriterToLocalReaders(struct PRESPsService *service,
                                                                  int32_t *pendingRemoval,
                                                                  const struct VRAKWeakReference *remoteWriterRef,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- The link events' operations ------------------------------------------------------ */

/* The operations the service's link events run (core.linkOperations, set
 * when the service is made): the event record names the endpoint's row
 * (local writer or reader, remote writer or reader) and the sweep of its
 * side links it with every endpoint of the other side. A pair whose old
 * match still waits for removal is not re-armed: it is linked by the next
 * assertion of the remote endpoint or enabling of the local one. */
extern ORXDllVariable const struct PRESPsServiceLinkOperations PRES_PS_SERVICE_LINK_OPERATIONS;

ORX_EXTERN_C_END

#endif /* pres_psService_PsServiceLink_h */
