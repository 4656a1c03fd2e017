/* Instance states of the collator: the read-condition counts and mask of
 * every state combination, instance and view state changes with the cache
 * statistics and the ordered state lists, invalid-data samples that make a
 * not-alive state visible, and destination order by source timestamp.
 *
 * Combination index of a sample state s (READ 0, NOT_READ 1), view state v
 * and instance state i: 12 on a stream other than the live one, plus
 * 2 * ((i & 6) | (v - 1)) + s. conditionStateCount[index] counts the
 * registered instances with at least one sample in that combination; bit
 * index of readConditionStateMask is set exactly while that count is above 0.
 *
 * Query-condition filters keep the same counts per slot (CollatorQueryFilter.h):
 * membership bits are set when a filter is installed, when an entry is
 * committed and when an invalid-data sample is added; a state change here
 * moves each slot's counts with the read-condition ones, and reads, takes
 * and removals move them too, each slot whose mask changed reported in the
 * caller's query-filter change record. When filter member lists come, a
 * sample whose filter member node cannot be had is to be removed from its
 * instance again and reported as not added, so that no instance holds a
 * sample the filters do not know.
 *
 * Every operation runs in the reader's exclusive area (see Collator.h).
 */
#ifndef pres_collator_CollatorState_h
#define pres_collator_CollatorState_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"
#include "pres/readerQueue/ReaderQueue.h"

ORX_EXTERN_C_BEGIN

/* The two dropped-sample lines of destination order are the reader queues'
 * (pres/readerQueue/ReaderQueue.h). */

/* What an invalid-data sample carries besides its instance. Every pointer
 * but receptionTime and arrivalTime may be none. */
struct PRESCstReaderCollatorInvalidDataSampleInfo {
    const struct ORXNtpTime *sourceTimestamp;
    const struct ORXNtpTime *receptionTime;
    const struct ORXNtpTime *arrivalTime;
    const struct MIGRtpsGuid *writerGuid;
    const struct MIGRtpsGuid *virtualWriterGuid;
    const struct PRESCstReaderCollatorEntry *templateEntry; /* identity to copy */
    const void *signature;
};

/* Adds 1 unless the count is 0x7FFFFFFF (then logs an overflow and keeps
 * it); returns the previous value. */
ORXDllExport int32_t PRESCstReaderCollator_incConditionStateCount(int32_t *count) ORX_NOEXCEPT;
/* A committed entry with samples joined its instance: all of them NOT_READ. */
ORXDllExport void
PRESCstReaderCollator_addEntryToConditionCounts(struct PRESCstReaderCollator *collator,
                                                struct PRESCstReaderCollatorEntry *entry) ORX_NOEXCEPT;
/* Moves the instance's counts to its new combination, updates the instance
 * statistics and the state lists, and stores the states (also after an
 * illegal change, which is logged and moves no count). `time` none: the
 * instance goes to the end of its new list as it is. */
ORXDllExport void PRESCstReaderCollator_changeInstanceState(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
    int32_t newViewState, int32_t newInstanceState, uint32_t *queryFilterChanges, const struct ORXNtpTime *time,
    const char *context, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* With a pending state-change time: stamps the instance (never earlier than
 * the list's last), appends it to `list` and moves its writers' records to
 * the end of their queues' instance lists. */
ORXDllExport void PRESCstReaderCollator_moveInstanceToStateList(struct PRESCstReaderCollatorKeyedEntry *keyedEntry,
                                                                const struct ORXNtpTime *time,
                                                                struct VRAKInlineList *list) ORX_NOEXCEPT;
/* Adds the sample that makes the instance's not-alive state readable.
 * *added is 1 when it was added. */
ORXDllExport void
PRESCstReaderCollator_addInvalidDataSample(struct PRESCstReaderCollator *collator, int32_t *added,
                                           struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
                                           const struct PRESCstReaderCollatorInvalidDataSampleInfo *info,
                                           uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the instance's invalid-data entry, if any, without purging it. */
ORXDllExport void
PRESCstReaderCollator_removeInvalidDataEntry(struct PRESCstReaderCollator *collator,
                                             struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
                                             uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Destination order by source timestamp: 1 accept, 0 reject (counted in the
 * statistics; the tolerance drop logged once per remote writer). */
ORXDllExport int32_t PRESCstReaderCollator_isNewerSample(struct PRESCstReaderCollator *collator,
                                                         struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                         const struct PRESCstReaderCollatorSample *sample,
                                                         const struct ORXNtpTime *receptionTime,
                                                         const struct ORXNtpTime *tolerance) ORX_NOEXCEPT;
ORXDllExport int32_t PRESCstReaderCollator_isNewerTopic(struct PRESCstReaderCollator *collator,
                                                        struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                        const struct PRESCstReaderCollatorSample *sample,
                                                        const struct ORXNtpTime *receptionTime,
                                                        const struct ORXNtpTime *tolerance) ORX_NOEXCEPT;
ORXDllExport int32_t PRESCstReaderCollator_isNewerInstance(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRemoteWriterQueue *queue,
    const struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
    const struct PRESCstReaderCollatorSample *sample, const struct ORXNtpTime *receptionTime,
    const struct ORXNtpTime *tolerance) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorState_h */
