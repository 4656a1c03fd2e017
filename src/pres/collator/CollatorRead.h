/* Read and take on the collator: the committed samples are handed out on
 * loan, a data pointer and a PRESLoanedSampleInfo each, selected by sample,
 * view and instance state, optionally of one instance or through an index
 * condition, up to a maximum count, instance by instance or in commit order
 * (the reader's access scope). Read leaves the samples in the collator,
 * READ; take removes them from its bookkeeping at once, their memory stays
 * on loan until PRESCstReaderCollator_finish gives it back. Also the
 * instances in turn, and the pointer arrays of the reader layer.
 *
 * Arrays: a null *dataArray / *infoArray is taken from the collator's
 * pointer-array pool (its count set to 0) and, when the call loans nothing,
 * given back and set to null; arrays the caller passes stay with it. The
 * counts are the entries already in the arrays; on return both hold the new
 * total.
 *
 * With group access scope (and ordered access) the committed entries are
 * kept on the group's ordered sample list (one node an entry, read once all
 * its samples are). Inside a begin/end access of the calling thread on that
 * list, read and take follow the thread's group iterator: they hand out only
 * the samples of the entry it stands on and of the entries after it, and end
 * (or loan nothing) once it stands on another reader's sample; a call cut
 * short inside an entry leaves the iterator there, so the next call goes on
 * with the rest of that entry. Without such an access they walk this
 * reader's own commit order. A read through a query-filter index hands out
 * the members of that filter only, in the order the walk has without one
 * (the filters keep membership bits and counts, no member lists); an index
 * whose filter is not in use loans nothing.
 *
 * After the warm-up of the pools, read, take and finish take nothing from
 * the general heap. Every call runs with the reader's exclusive area held. */
#ifndef pres_collator_CollatorRead_h
#define pres_collator_CollatorRead_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"
#include "pres/common/ReturnCode.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"

ORX_EXTERN_C_BEGIN

/* The worker of read and take. selection: maxSamples (-1 no limit besides
 * the per-read maximum, 0 nothing), the three state masks (-1 any),
 * queryFilterIndex (-1 none) and indexCondition (none: the whole
 * collator). handle: none, or the one instance to read; then
 * *instanceStatus (may be null) is PRES_RETURN_ERROR, or
 * PRES_RETURN_NO_INSTANCE when the handle names no registered instance (the
 * call fails). take 1 takes, 0 reads.
 *
 * 1 on success, also when nothing was selected; *returnCode (may be null)
 * PRES_RETURN_OK, or PRES_RETURN_OUT_OF_RESOURCES when the sample infos ran
 * out (the samples loaned so far stay loaned and counted). 0 when no array
 * could be had (nothing loaned), for an unknown instance, or when recording
 * a read sequence number for application acknowledgement failed: the walk
 * stops before the sample whose number could not be recorded, and the call
 * fails only when it loaned nothing; otherwise it succeeds with
 * PRES_RETURN_ERROR in *returnCode and the samples loaned before, so that
 * no taken sample is lost to the application. Also 0 (nothing loaned) when
 * the calling thread's group sample iterator cannot be made. *readConditionStateMask
 * (may be null) receives the collator's mask; queryFilterChanges (may be
 * null) receives each query-filter slot whose state mask the call changed
 * (word 0 the slots, word 1 + slot the new mask). */
ORXDllExport int32_t PRESCstReaderCollator_readOrTake(struct PRESCstReaderCollator *collator,
                                                      PRESReturnCode_t *returnCode, PRESReturnCode_t *instanceStatus,
                                                      void ***dataArray, int32_t *dataCount, void ***infoArray,
                                                      int32_t *infoCount,
                                                      const struct PRESPsReaderQueueReadSelection *selection,
                                                      const struct PRESInstanceHandle *handle,
                                                      uint32_t *readConditionStateMask, uint32_t *queryFilterChanges,
                                                      int32_t take, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The worker without an instance. */
ORXDllExport int32_t PRESCstReaderCollator_read(struct PRESCstReaderCollator *collator, PRESReturnCode_t *returnCode,
                                                void ***dataArray, int32_t *dataCount, void ***infoArray,
                                                int32_t *infoCount,
                                                const struct PRESPsReaderQueueReadSelection *selection,
                                                uint32_t *readConditionStateMask, uint32_t *queryFilterChanges,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESCstReaderCollator_take(struct PRESCstReaderCollator *collator, PRESReturnCode_t *returnCode,
                                                void ***dataArray, int32_t *dataCount, void ***infoArray,
                                                int32_t *infoCount,
                                                const struct PRESPsReaderQueueReadSelection *selection,
                                                uint32_t *readConditionStateMask, uint32_t *queryFilterChanges,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The worker for one instance; an index condition in the selection is not
 * used. */
ORXDllExport int32_t PRESCstReaderCollator_readInstance(
    struct PRESCstReaderCollator *collator, PRESReturnCode_t *returnCode, PRESReturnCode_t *instanceStatus,
    void ***dataArray, int32_t *dataCount, void ***infoArray, int32_t *infoCount,
    const struct PRESPsReaderQueueReadSelection *selection, const struct PRESInstanceHandle *handle,
    uint32_t *readConditionStateMask, uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESCstReaderCollator_takeInstance(
    struct PRESCstReaderCollator *collator, PRESReturnCode_t *returnCode, PRESReturnCode_t *instanceStatus,
    void ***dataArray, int32_t *dataCount, void ***infoArray, int32_t *infoCount,
    const struct PRESPsReaderQueueReadSelection *selection, const struct PRESInstanceHandle *handle,
    uint32_t *readConditionStateMask, uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives back the loans of this collator's infos in infoArray (their slots
 * are emptied; infos of another collator or queue, and empty slots, are left
 * alone). Finishing changes no sample or instance state: read and take did.
 * A taken sample (or one of an entry removed while on loan) goes back with
 * its last loan, and its entry once it holds neither samples nor loans; a
 * read sample whose entry expired is removed. With durable reader state and
 * protocol acknowledgement, each handed-out sample's virtual number (per
 * instance with instance access scope), and every number its
 * acknowledgement records carry, is stored first, once per sample.
 * With automatic application acknowledgement every sample handed back,
 * read or taken, is acknowledged on its entry's virtual writer first (with
 * durable reader state each virtual writer acknowledged on is then written
 * once); explicit acknowledgement is left to the application.
 * *readConditionStateMask (may be null) receives the collator's mask;
 * queryFilterChanges (may be null) is handed to the removals. */
ORXDllExport void PRESCstReaderCollator_finish(struct PRESCstReaderCollator *collator, void **infoArray,
                                               int32_t infoCount, uint32_t *readConditionStateMask,
                                               uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* One NOT_READ sample of any view and instance state, read (take 0) or
 * taken (take 1): its data copied into `sample` with the type plug-in's copy
 * (when the info says it carries data) and its info into `info`
 * (PRESSampleInfo_copy: `info` keeps its own coherent-set record); the loan
 * goes back at once. 1 with *found 1, or with *found 0 when there is none;
 * 0 when the read failed, the infos ran out or a copy failed (the loan is
 * given back in every case; a failed copy still leaves the sample READ, or
 * taken). */
ORXDllExport int32_t PRESCstReaderCollator_readOrTakeNextSample(struct PRESCstReaderCollator *collator, int32_t *found,
                                                                void *sample, struct PRESSampleInfo *info, int32_t take,
                                                                uint32_t *readConditionStateMask,
                                                                uint32_t *queryFilterChanges,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESCstReaderCollator_readNextSample(struct PRESCstReaderCollator *collator, int32_t *found,
                                                          void *sample, struct PRESSampleInfo *info,
                                                          uint32_t *readConditionStateMask,
                                                          uint32_t *queryFilterChanges,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESCstReaderCollator_takeNextSample(struct PRESCstReaderCollator *collator, int32_t *found,
                                                          void *sample, struct PRESSampleInfo *info,
                                                          uint32_t *readConditionStateMask,
                                                          uint32_t *queryFilterChanges,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A data and an info pointer array from the pointer-array pool: 0 when the
 * pool gives none (a WARNING; whatever was taken is given back and both
 * pointers are null). */
ORXDllExport int32_t PRESCstReaderCollator_getSampleArrays(struct PRESCstReaderCollator *collator, void ***infoArray,
                                                           void ***dataArray) ORX_NOEXCEPT;
/* Gives both arrays (either may be null) back and sets the pointers to null. */
ORXDllExport void PRESCstReaderCollator_returnSampleArrays(struct PRESCstReaderCollator *collator, void ***infoArray,
                                                           void ***dataArray) ORX_NOEXCEPT;

/* The handle of the instance after `given` in the instance list's order (by
 * bucket, then key-hash length, then bytes) that is registered and holds
 * samples; the nil handle after the last one. A nil or unknown `given`
 * starts at the first instance not below it. The kind is the one the
 * collator hands out for its instances. */
ORXDllExport void PRESCstReaderCollator_getNextInstanceHandle(struct PRESCstReaderCollator *collator,
                                                              struct PRESInstanceHandle *next,
                                                              const struct PRESInstanceHandle *given) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorRead_h */
