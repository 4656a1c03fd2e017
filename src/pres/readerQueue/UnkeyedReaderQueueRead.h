/* Read, take and finish on the unkeyed reader queue: the committed samples
 * are handed out on loan with a PRESLoanedSampleInfo each, selected by
 * sample, view and instance state; finish returns the loans and frees what
 * take removed. Every call runs with the reader's exclusive area held.
 *
 * Arrays: a null *dataArray / *infoArray is taken from the queue's
 * pointer-array pool (count set to 0); a caller may pass arrays already
 * partly filled so that several queues append into one pair. The filled
 * arrays go back to finish with the info count, then to
 * PRESPsReaderQueue_returnSampleArrays.
 *
 * Group-ordered access (a reader of a subscriber with group access scope
 * whose virtual writer list has an iterator kind): while the calling
 * worker's iterator is within a begin/end access, read and take hand out
 * only what the iterator reaches, in the order the samples were committed
 * across the group's readers: nothing while it stands on another reader's
 * sample, and the reader's samples up to the next one of another reader.
 * All samples of one entry (a batch) are handed out before the iterator
 * moves past it, a read cut short by its maximum continuing with the rest;
 * the not-alive pseudo-sample, once handed out, is passed by the iterator
 * like an entry, so a read with any sample state does not stop on it. A
 * query filter reads its members in group order the same way, the
 * iterator passing the reader's samples that are not members; an index
 * condition reads in index order, but only while the iterator stands on
 * one of the reader's samples. Without an access the reader reads in its
 * own order.
 *
 * After the warm-up of the pools (and of the worker's group iterator),
 * read, take and finish take nothing from the general heap. */
#ifndef pres_readerQueue_UnkeyedReaderQueueRead_h
#define pres_readerQueue_UnkeyedReaderQueueRead_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

ORX_EXTERN_C_BEGIN

struct PRESPsIndexCondition;

/* The selection of one read or take. maxSamples -1: the queue's maximum
 * samples per read; it bounds the filled length of the whole array. The
 * masks match a state when they AND non-zero with it (-1 matches all).
 * queryFilterIndex -1 and indexCondition null: the whole queue. A query
 * filter index reads the filter's members in their order (nothing when the
 * filter is not active); the pending pseudo-sample is a member of every
 * active filter. An index condition reads the samples it matches, in
 * index order, at most as many as the call may add (it takes a third array
 * from the pointer-array pool for them; none: the call fails). Filters whose READ or NOT_READ count crossed zero in a
 * read, take or finish get their bit in word 0 of queryConditionState and
 * their new state mask in word 1 + index (the caller clears the vector).
 * infoContent says which fields of each sample info the caller reads. */
struct PRESPsReaderQueueReadSelection {
    int32_t maxSamples;
    int32_t sampleStateMask;
    int32_t viewStateMask;
    int32_t instanceStateMask;
    int32_t queryFilterIndex;
    struct PRESPsIndexCondition *indexCondition;
    int32_t infoContent; /* PRES_READ_INFO_ALL or PRES_READ_INFO_BRIEF */
};

/* true (1) unless no array could be had. *failReason (may be null):
 * PRES_RETURN_OK, or PRES_RETURN_OUT_OF_RESOURCES when the info pool ran
 * out (the samples gathered so far are returned and counted). With explicit
 * application acknowledgement every sample handed out is first recorded as
 * read on its virtual writer (what acknowledging everything read then
 * covers); when that fails the call stops before the sample and returns the
 * samples gathered so far with PRES_RETURN_ERROR, or fails (0) when there
 * are none. A call that ends with a count of 0 gives the arrays it
 * took back to the pool and sets those pointers to null (arrays the caller
 * passed stay). *readConditionState receives the queue's read-condition
 * state in every case. */
ORXDllExport int32_t PRESPsReaderQueue_read(struct PRESPsReaderQueue *queue, PRESReturnCode_t *failReason,
                                            void ***dataArray, int32_t *dataCount, void ***infoArray,
                                            int32_t *infoCount, const struct PRESPsReaderQueueReadSelection *selection,
                                            uint32_t *readConditionState, uint32_t *queryConditionState,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderQueue_take(struct PRESPsReaderQueue *queue, PRESReturnCode_t *failReason,
                                            void ***dataArray, int32_t *dataCount, void ***infoArray,
                                            int32_t *infoCount, const struct PRESPsReaderQueueReadSelection *selection,
                                            uint32_t *readConditionState, uint32_t *queryConditionState,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The samples of one instance, as read and take. The queue holds a single
 * instance, reached only through the nil handle (valid 0, length 16, 16 zero
 * key-hash bytes): with it the call reads or takes as read and take do; any
 * other handle, the one the sample infos carry (length 0) included, reads
 * nothing (1, counts unchanged, *failReason PRES_RETURN_OK), so a loop that
 * feeds the handle it was given back into the next read ends. A null
 * instanceHandle reads as the nil one. */
ORXDllExport int32_t PRESPsReaderQueue_readInstance(struct PRESPsReaderQueue *queue, PRESReturnCode_t *failReason,
                                                    void ***dataArray, int32_t *dataCount, void ***infoArray,
                                                    int32_t *infoCount,
                                                    const struct PRESPsReaderQueueReadSelection *selection,
                                                    const struct PRESSampleInfoHandle *instanceHandle,
                                                    uint32_t *readConditionState, uint32_t *queryConditionState,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderQueue_takeInstance(struct PRESPsReaderQueue *queue, PRESReturnCode_t *failReason,
                                                    void ***dataArray, int32_t *dataCount, void ***infoArray,
                                                    int32_t *infoCount,
                                                    const struct PRESPsReaderQueueReadSelection *selection,
                                                    const struct PRESSampleInfoHandle *instanceHandle,
                                                    uint32_t *readConditionState, uint32_t *queryConditionState,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 for the nil instance handle: valid 0, length 16, 16 zero key-hash
 * bytes. */
ORXDllExport int32_t PRESSampleInfoHandle_isNil(const struct PRESSampleInfoHandle *handle) ORX_NOEXCEPT;

/* Returns the loans of this queue's infos in infoArray (infos of other
 * owners are left in place) and frees samples and entries left with no
 * loan after a take or an expiry. With automatic application
 * acknowledgement every sample handed back, read or taken, is first
 * acknowledged on its entry's virtual writer (with durable reader state
 * each virtual writer acknowledged on is then written once). */
ORXDllExport void PRESPsReaderQueue_finish(struct PRESPsReaderQueue *queue, void **infoArray, int32_t infoCount,
                                           uint32_t *readConditionState, uint32_t *queryConditionState,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Entry leaves the polled-entry list and is marked removed (once). */
ORXDllExport void PRESPsReaderQueue_removeEntryFromPolled(struct PRESPsReaderQueue *queue,
                                                          struct PRESPsReaderQueueEntry *entry) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsReaderQueue_hasOutstandingLoans(const struct PRESPsReaderQueue *queue) ORX_NOEXCEPT;

/* An NTP time as seconds and nanoseconds: nanoseconds = fraction * 2^29 /
 * 0x89705F41, rounded up (exact for the fractions 0 and 0x89705F41); this
 * may be one above the exactly rounded value. A carry past 10^9 moves into
 * the seconds while they are below 0xFFFFFFFF. */
ORXDllExport void PRESSampleInfoTime_fromNtpTime(struct PRESSampleInfoTime *out,
                                                 const struct ORXNtpTime *time) ORX_NOEXCEPT;

/* The inverse of PRESSampleInfoTime_fromNtpTime: fraction = nanoseconds *
 * 0x89705F41 / 2^29 (rounded down), so that every nanosecond value below
 * 10^9 reads back unchanged. Nanoseconds of 10^9 or more carry into the
 * seconds first. */
ORXDllExport void PRESSampleInfoTime_toNtpTime(struct ORXNtpTime *out,
                                               const struct PRESSampleInfoTime *time) ORX_NOEXCEPT;

/* A GUID as the 16 bytes of its four words in network byte order, as the
 * GUID fields of a sample info hold it. */
ORXDllExport void PRESSampleInfo_guidToBytes(uint8_t out[16], const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;

/* PRESSampleInfo_guidToBytes of guid, copied from writerBytes (those of
 * writer, already converted) when guid equals writer, as the virtual,
 * original and source GUIDs of a sample mostly do. */
ORXDllExport void PRESSampleInfo_guidToBytesLike(uint8_t out[16], const struct MIGRtpsGuid *guid,
                                                 const struct MIGRtpsGuid *writer,
                                                 const uint8_t writerBytes[16]) ORX_NOEXCEPT;

/* A publication handle from a writer GUID: its bytes, length 16, valid 1
 * when the writer is known; all zero, length 16, valid 0 otherwise. */
ORXDllExport void PRESSampleInfo_setPublicationHandle(struct PRESSampleInfoHandle *handle,
                                                      const struct MIGRtpsGuid *writer, int32_t known) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_UnkeyedReaderQueueRead_h */
