/* Content-filter matching of writer sessions and the selection of usable
 * remote locators.
 *
 * A writer may split its data into sessions, one per channel of its
 * locator filter, each channel with a filter expression; a reader may have
 * a content filter. PRESPsService_hasMatchingFilter decides per session
 * whether the reader's filter can accept what the session carries and
 * keeps the verdicts in the match's per-session results, whose buffer comes
 * from the service's "pres match locator filter" pool.
 *
 * Runs on the caller's thread under the caller's match RW area; takes no
 * lock (the pool has its own).
 */
#ifndef pres_psService_PsFilterMatch_h
#define pres_psService_PsFilterMatch_h

#include <stdint.h>

#include "log/Export.h"
#include "netio/common/Locator.h"
#include "pres/participant/EndpointLocators.h"

ORX_EXTERN_C_BEGIN

struct PRESContentFilterProperty;
struct PRESParticipant;
struct VRAKFastBufferPool;
struct VRAKWorker;

/* Results of PRESPsService_hasMatchingFilter. */
#define PRES_PS_FILTER_NO_INTERSECTION 0
#define PRES_PS_FILTER_NO_WRITER_FILTER 1
#define PRES_PS_FILTER_NO_READER_FILTER 2
#define PRES_PS_FILTER_INTERSECTION 3
#define PRES_PS_FILTER_DIFFERENT_NAMES 4

/* The locator filter of a writer: its content-filter class and one
 * expression per channel (null or empty: the channel has none). */
struct PRESPsWriterChannelFilters {
    const char *filterName;
    int32_t channelCount;
    const char *const *expressions;
};

/* One session's verdict in the pool buffer (40 bytes per session). */
struct PRESPsSessionFilterResult {
    int32_t accepted; /* 1: the reader's filter accepts the session */
    uint8_t reserved[36];
};

/* Per-session filter results of a match: capacity sessions fit in buffer
 * (null: none taken yet), count are in use (the writer's channel count). */
struct PRESPsMatchFilterResults {
    int32_t capacity;
    int32_t count;
    struct PRESPsSessionFilterResult *buffer;
};

/* One filter check. pool and sessionCapacity are the service's "pres match
 * locator filter" pool and its sessions per buffer; participant (may be
 * null: the defaults NFC, UTF-8, escapes supported) gives the filtering
 * settings; writer (may be null) and reader (may be null) the filters. */
struct PRESPsFilterCheck {
    struct VRAKFastBufferPool *pool;
    int32_t sessionCapacity;
    const struct PRESParticipant *participant;
    const struct PRESPsWriterChannelFilters *writer;
    const struct PRESContentFilterProperty *reader;
    struct PRESPsMatchFilterResults *results;
};

/* PRES_PS_FILTER_*: no writer filter or no channel (1); no reader filter or
 * expression (2, the results buffer goes back to the pool and the results
 * are cleared); different filter names (4, every session accepted);
 * otherwise each channel is evaluated into the results and the result is 3
 * when any session is accepted, 0 when none is or no buffer could be had.
 * A writer announcing more channels than a buffer holds is refused (0,
 * logged, buffer given back, results cleared) instead of writing past the
 * buffer. */
ORXDllExport int32_t PRESPsService_hasMatchingFilter(const struct PRESPsFilterCheck *check,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives the results' buffer back to pool (may be null) and clears them. */
ORXDllExport void PRESPsMatchFilterResults_finalize(struct PRESPsMatchFilterResults *results,
                                                    struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;

/* The unicast locators of a remote endpoint with their loss probability:
 * 0.0 usable, 1.0 (or more) lost. inUse is non-zero when the QoS holds
 * locators. */
struct PRESPsRemoteUnicastLocatorQos {
    int32_t inUse;
    struct PRESEndpointUnicastLocatorQos qos;
    float lossProbability[PRES_LOCATOR_LIST_MAX];
};

/* Copies, in order, every locator of list whose loss probability is below
 * 1.0 into out (PRES_LOCATOR_LIST_MAX entries, shallow: host names stay
 * owned by list) and gives their count; a
 * count outside 0..PRES_LOCATOR_LIST_MAX is taken as 0. Pure. */
ORXDllExport int32_t PRESPsService_copyReachableLocators(struct ORXNetioLocator *out,
                                                         const struct PRESPsRemoteUnicastLocatorQos *list) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsFilterMatch_h */
