/* The steps the writer services share when they turn a matched remote
 * reader's locators into network-sender destinations: choosing the
 * candidate locators (one multicast locator at most, up to 16 unicast
 * ones, each with a transport-plugin array from the writer's pool), adding
 * a candidate's destination, and reporting what cannot be reached.
 *
 *     struct COMMENDRemoteReaderCandidates c;
 *     COMMENDRemoteReaderCandidates_initialize(&c, writerRO->transportPluginPool);
 *     COMMENDRemoteReaderCandidates_choose(&c, configurator, writerRO, &lists, &guid, sub, method, worker);
 *     ... COMMENDRemoteReaderCandidate_addDestination(sender, &c.unicast[i], ...) ...
 *     COMMENDRemoteReaderCandidates_finalize(&c);   (the arrays go back)
 *
 * The candidates live on the caller's stack for one assertion; nothing here
 * allocates from the heap. Log lines go to the caller's submodule.
 *
 * What callers see differently from leaving the count to the caller: more
 * than 16 unicast locators keep the first 16, with a WARNING naming the
 * reader, instead of writing past the arrays.
 */
#ifndef commend_facade_RemoteReaderCandidates_h
#define commend_facade_RemoteReaderCandidates_h

#include <stdint.h>

#include "log/common/Log.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/AliasList.h"
#include "netio/common/Locator.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/WeakReference.h"

#define COMMEND_REMOTE_READER_UNICAST_CANDIDATE_MAX 16

ORX_EXTERN_C_BEGIN

struct COMMENDLocalWriterRO;
struct COMMENDWriterSampleListener;
struct ORXNetioConfigurator;
struct ORXNetioSender;
struct ORXNetioSenderDestinationGroup;
struct VRAKFastBufferPool;
struct VRAKWorker;
struct ZEPH_Transport_Plugin;

/* The texts of the facade's locator messages. */
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_FACADE_CANT_REACH_LOCATOR_sg[1];
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_FACADE_CANT_REACH_ANY_LOCATOR_sg[1];
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_FACADE_CANT_REACH_MULTICAST_LOCATOR_sg[1];
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_ADD_LOCATOR_ssgsx[1];
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_REMOVE_LOCATOR_ssgsx[1];
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_UNICAST_CANDIDATES_CAPPED_dgd[1];

/* One chosen locator with the plug-in array the sender fills for it. */
struct COMMENDRemoteReaderCandidate {
    struct ORXNetioLocator locator;         /* copied without its host name */
    struct ZEPH_Transport_Plugin **plugins; /* from the writer's plug-in pool; null until taken */
    int32_t pluginCount;
};

struct COMMENDRemoteReaderCandidates {
    struct COMMENDRemoteReaderCandidate multicast; /* valid when hasMulticast */
    int32_t hasMulticast;
    struct COMMENDRemoteReaderCandidate unicast[COMMEND_REMOTE_READER_UNICAST_CANDIDATE_MAX];
    int32_t unicastCount;
    struct VRAKFastBufferPool *pool; /* where the plug-in arrays go back */
};

/* Where a reader's locators come from and how they are pruned. The lists
 * hold ORXNetioLocatorInlineNode; each may be null. */
struct COMMENDRemoteReaderLocatorLists {
    /* Chosen before the reader's own (a writer channel's locators, or the
     * reader's preferred ones): the first multicast one is the multicast
     * candidate, the others are the unicast candidates. */
    const struct VRAKInlineList *preferred;
    const struct VRAKInlineList *multicast;
    const struct VRAKInlineList *unicast;
    /* 1: keep the reader's UDP locators of this host even when it has a
     * shared-memory locator, and its shared-memory and UDP ones even when
     * it has an intra-process locator of this process. */
    int32_t sameHostPruningDisabled;
    /* 1: UDPv4 WAN locators are never candidates; 0: they are dropped only
     * with the same-host pruning (a reader that has shared memory). */
    int32_t alwaysDropWan;
};

/* 1 when locator is an intra-process locator of this process
 * (ZEPH_Transport_Intra_isProcessAddress) and the configurator has the
 * intra-process transport installed: its endpoint is then reached within
 * the process, and its shared-memory, UDPv4 WAN and (under the same-host
 * preference flags) UDP locators of this host are not used as well. */
ORXDllExport int32_t COMMENDLocator_reachesThisProcess(struct ORXNetioConfigurator *configurator,
                                                       const struct ORXNetioLocator *locator,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 for an IPv6 multicast address (first octet 0xFF) or an IPv4 one in the
 * last four octets (224.0.0.0 to 239.255.255.255, the first twelve zero). */
ORXDllExport int32_t COMMENDLocator_isMulticastAddress(const uint8_t *address) ORX_NOEXCEPT;

ORXDllExport void COMMENDRemoteReaderCandidates_initialize(struct COMMENDRemoteReaderCandidates *candidates,
                                                           struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
/* Gives every plug-in array back to the pool. */
ORXDllExport void COMMENDRemoteReaderCandidates_finalize(struct COMMENDRemoteReaderCandidates *candidates) ORX_NOEXCEPT;

/* Fills the candidates from the lists; 0 only when the pool has no plug-in
 * array left ("!get %s" with "multicast transport plugin info" or "unicast
 * transport plugin info"). No unicast candidate is logged at LOCAL ("!create
 * reachable destination") and is no failure. More than 16 unicast locators
 * keep the first 16 (COMMEND_LOG_UNICAST_CANDIDATES_CAPPED_dgd, WARNING). */
ORXDllExport int32_t COMMENDRemoteReaderCandidates_choose(struct COMMENDRemoteReaderCandidates *candidates,
                                                          struct ORXNetioConfigurator *configurator,
                                                          const struct COMMENDLocalWriterRO *writerRO,
                                                          const struct COMMENDRemoteReaderLocatorLists *lists,
                                                          const struct MIGRtpsGuid *readerGuid, uint32_t submodule,
                                                          const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ORXNetioSender_addDestination for the candidate with the writer's alias
 * list and transport priority; the candidate's plug-in array receives the
 * transports that reach it (at most the writer's transport-entry count).
 * 0 when no installed transport reaches it (nothing added). */
ORXDllExport int32_t COMMENDRemoteReaderCandidate_addDestination(
    struct ORXNetioSender *sender, struct COMMENDRemoteReaderCandidate *candidate,
    const struct COMMENDLocalWriterRO *writerRO, int32_t transportPriority, struct VRAKWeakReference *destinationOut,
    struct ORXNetioSenderDestinationGroup *group, int32_t addReference, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* LOCAL "locator %s added to / deleted for remote reader ... matching with
 * local writer (oid)" (tmpl: COMMEND_LOG_ADD_LOCATOR_ssgsx or
 * COMMEND_LOG_REMOVE_LOCATOR_ssgsx). */
ORXDllExport void COMMENDRemoteReader_logLocatorChange(const struct ORXLogMessage *tmpl,
                                                       const struct ORXNetioLocator *locator,
                                                       const struct MIGRtpsGuid *readerGuid, uint32_t writerOid,
                                                       uint32_t submodule, const char *method) ORX_NOEXCEPT;

/* Tells the writer's sample listener that the reader has a locator it
 * cannot reach (skipped when the slot is empty). 0 when the listener
 * answers 0 ("!%s" with "onDestinationUnreachable"). */
ORXDllExport int32_t COMMENDRemoteReader_notifyUnreachable(const struct COMMENDWriterSampleListener *listener,
                                                           const struct COMMENDLocalWriterRO *writerRO,
                                                           const struct MIGRtpsGuid *readerGuid,
                                                           const struct ORXNetioLocator *locator, uint32_t submodule,
                                                           const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A candidate the sender cannot reach. Shared memory: nothing (1).
 * Otherwise: the explanation at LOCAL (unicast: only while *firstUnicast is
 * 1, which it clears; multicast: always), the locator printed "can't
 * reach", and COMMENDRemoteReader_notifyUnreachable, whose result it is. */
ORXDllExport int32_t COMMENDRemoteReader_reportUnreachable(
    struct ORXNetioConfigurator *configurator, const struct ORXNetioLocator *locator, int32_t multicast,
    int32_t *firstUnicast, const struct COMMENDWriterSampleListener *listener,
    const struct COMMENDLocalWriterRO *writerRO, int32_t transportPriority, const struct MIGRtpsGuid *readerGuid,
    uint32_t submodule, const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* WARNING: the reader has no addressable locators. No failure. The line
 * goes through the malformed-input rate limiter (a peer announcing many
 * readers at addresses nothing was heard from would otherwise log one
 * line each). */
ORXDllExport void COMMENDRemoteReader_warnNoAddressableLocator(const struct MIGRtpsGuid *readerGuid, uint32_t submodule,
                                                               const char *method) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_facade_RemoteReaderCandidates_h */
