/* Virtual-writer mode 2 of the unkeyed reader queue: an entry is not
 * committed in its remote writer's order but placed, as a physical sample,
 * in a virtual sample of its virtual writer, and committed when the virtual
 * writer list declares that virtual sample committable. Several remote
 * writers that deliver the same virtual sample add physical samples to one
 * virtual sample; it is presented once.
 *
 * Accounting: an entry that waits in a virtual sample keeps its samples in
 * the queue's reservedSampleCount and in its writer's virtualQueueCount
 * (both in samples) until its virtual sample is committed.
 *
 * Every operation runs under the reader's exclusive area.
 */
#ifndef pres_readerQueue_UnkeyedReaderQueueVirtualSample_h
#define pres_readerQueue_UnkeyedReaderQueueVirtualSample_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/VirtualWriterList.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* Places entry (its reception and arrival times set, its samples counted in
 * reservedSampleCount) in a virtual sample of its virtual writer, then
 * commits what became committable. The entry is consumed either way: a
 * failure drops it (a limit of the list counts its samples lost, reason 7
 * for virtual writers, 8 for virtual samples). result gathers the lost and
 * rejected counts and the condition states; 1 when something new became
 * visible. */
ORXDllExport int32_t PRESPsReaderQueue_addQueueEntryToVirtualWriterQueue(struct PRESPsReaderQueue *queue,
                                                                         struct PRESPsReaderQueueIntakeResult *result,
                                                                         struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                                         struct PRESPsReaderQueueEntry *entry,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Commits every committable virtual sample of virtualWriter, lowest first;
 * 1 when the queue got new data. */
ORXDllExport int32_t PRESPsReaderQueue_commitVirtualWriterSamples(struct PRESPsReaderQueue *queue,
                                                                  struct PRESPsReaderQueueIntakeResult *result,
                                                                  struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Commits the physical samples of one virtual sample, last arrival first,
 * each into its entry's queue (a copy of a sample already committed is
 * dropped as a duplicate), and raises the virtual writer's last committed
 * number to the sample's. The virtual sample stays in its writer: the
 * caller removes it. 1 when queue got new data. */
ORXDllExport int32_t PRESPsReaderQueue_commitVirtualSample(struct PRESPsReaderQueue *queue,
                                                           struct PRESReaderQueueVirtualSample *virtualSample,
                                                           struct PRESPsReaderQueueIntakeResult *result,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_UnkeyedReaderQueueVirtualSample_h */
