/* The remote-writer queues of a reader match: made in the reader's queue
 * (or collator, and in the queues of the reader's topic queries for a
 * remote writer's topic-query session) when the match becomes compatible,
 * and given back when it is unlinked.
 *
 * Every operation runs in the local reader's exclusive area. */
#ifndef pres_psService_PsMatchWriterQueues_h
#define pres_psService_PsMatchWriterQueues_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct PRESCstReaderCollator;
struct PRESCstReaderCollatorRemoteWriterQueue;
struct VRAKSequenceNumber;
struct VRAKWorker;

/* Makes (or finds) the queues of the remote writer session `sessionGuid`
 * for the reader: every topic-query queue of the reader for the writer's
 * topic-query session, else the reader's own queue (collator when keyed).
 * Each entry is appended to the match's list; the first one of a
 * non-topic-query session is also kept as the match's reader-queue or
 * collator entry. A keyed reader that recovers instance states and finds
 * the kept (inactive) queue of a remote writer announcing instance-state
 * consistency, that is a writer it lost and now matches again, asks that
 * writer for the instance states changed after the last sequence number
 * it received from it (an instance-state request through the service's
 * requestMissedStates, when the participant has the instance-state request
 * service). A queue refused by a resource limit (or beyond
 * PRES_PS_MATCH_WRITER_QUEUE_MAX) is skipped with a warning. *firstSn
 * (may be null) receives the first relevant sequence number the last
 * queue made reports (all bits set when none did). 1 on success, also
 * when the reader has no queue; 0 (logged) on any other failure, with the
 * entries made before it left in the match's list for
 * PRESPsService_returnMatchRemoteWriterQueues. */
ORXDllExport int32_t PRESPsService_getMatchingRemoteWriterQueues(
    struct PRESPsService *service, struct VRAKSequenceNumber *firstSn, int32_t topicQuerySession, int32_t keyed,
    struct PRESPsServiceReaderRW *readerRW, const struct MIGRtpsGuid *sessionGuid,
    const struct PRESPsServiceRemoteWriterRO *writerRO, const struct PRESPsServiceRemoteWriterRW *writerRW,
    struct PRESPsServiceMatchingRW *match, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The queue of the remote writer's topic-query session sessionGuid in one
 * enabled topic query's queue (its reader queue, or its collator when
 * keyed), appended to the match's list; *entry receives it. 1 made, 2
 * skipped (a resource limit or the list's bound: a warning), 0 failed
 * (logged). *firstSn as above. */
ORXDllExport int32_t PRESPsService_getTopicQueryRemoteWriterQueue(struct VRAKSequenceNumber *firstSn, void **entry,
                                                                  const struct PRESTopicQuery *topicQuery,
                                                                  const struct MIGRtpsGuid *sessionGuid,
                                                                  const struct PRESPsServiceRemoteWriterRO *writerRO,
                                                                  const struct PRESPsServiceRemoteWriterRW *writerRW,
                                                                  struct PRESPsServiceMatchingRW *match,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives back one keyed queue: inactivated when the collator keeps the
 * state of writers no longer alive (its purge deletes it later), else
 * deleted, with `reason` non-zero asking for a no-writers sample. Returns
 * the collator's result (1 when an invalid-data sample was added).
 * queryChanges (may be null) holds 1 + PRES_PS_READER_QUERY_FILTER_COUNT
 * words. */
ORXDllExport int32_t PRESPsService_returnRemoteWriterQueue(struct PRESPsService *service,
                                                           struct PRESCstReaderCollator *collator,
                                                           struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                           uint32_t *stateMask, uint32_t *queryChanges,
                                                           const struct ORXNtpTime *time, const struct ORXNtpTime *now,
                                                           int32_t reason, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives back every queue of the match's list, oldest first, and clears the
 * list and its reader-queue and collator entries. The outputs (each may be
 * null) are cleared first: stateMask receives the read-condition state
 * of the queue given back last, queryChanges the query-condition changes
 * the queues report, anyChange is 1 when a queue reported a change; queryChanges holds 1 + PRES_PS_READER_QUERY_FILTER_COUNT
 * words. */
ORXDllExport void PRESPsService_returnMatchRemoteWriterQueues(struct PRESPsService *service, uint32_t *stateMask,
                                                              uint32_t *queryChanges, int32_t *anyChange,
                                                              struct PRESPsServiceMatchingRW *match,
                                                              const struct ORXNtpTime *time,
                                                              const struct ORXNtpTime *now, int32_t keyed,
                                                              int32_t reason, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsMatchWriterQueues_h */
