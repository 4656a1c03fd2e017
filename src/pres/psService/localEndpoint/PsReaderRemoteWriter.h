/* A local reader's side of its matched writers: the remote-writer queues of
 * its own queue (added, tested, deleted), the lock of the reader's row for
 * the service layers, and locally made samples added to a builtin reader
 * with its statuses delivered through the listener chain. */
#ifndef pres_psService_PsReaderRemoteWriter_h
#define pres_psService_PsReaderRemoteWriter_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"

ORX_EXTERN_C_BEGIN

struct PRESSequenceProperty;
struct PRESTypePluginAttributeList;
struct VRAKBuffer;
struct VRAKCursor;
struct VRAKSequenceNumber;
struct VRAKWorker;

/* What a remote-writer queue takes of the writer's publication parameter. */
struct PRESPsReaderRemoteWriterInfo {
    struct ORXNtpTime lifespan;
    int32_t durabilityKind;
    int32_t serviceKind;
    const char *entityName; /* may be null */
    int32_t accessScope;    /* presentation */
    int32_t coherentAccess;
    int32_t orderedAccess;
    const struct PRESSequenceProperty *properties;           /* the announced list (keyed reader), may be null */
    const struct PRESTypePluginAttributeList *attributeList; /* the same for a reader without key, may be null */
    uint16_t vendorId;
    struct PRESProductVersion productVersion;
};

/* A queue for the writer in the reader's own queue (the writer's GUID as
 * writer and virtual GUID); 0 (logged) when the queue cannot make one. */
ORXDllExport int32_t PRESPsReader_addRemoteWriterQueue(struct PRESPsReader *reader,
                                                       const struct MIGRtpsGuid *writerGuid,
                                                       const struct PRESPsReaderRemoteWriterInfo *writer,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when the reader's queue has one (active or not) for the writer. */
ORXDllExport int32_t PRESPsReader_remoteWriterQueueExists(struct PRESPsReader *reader,
                                                          const struct MIGRtpsGuid *writerGuid,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* PRES_RETURN_OK, PRES_RETURN_PRECONDITION_NOT_MET when there is no queue
 * for the writer, PRES_RETURN_ERROR when the reader cannot be reached. The
 * conditions are not updated here. */
ORXDllExport PRESReturnCode_t PRESPsReader_deleteRemoteWriterQueue(struct PRESPsReader *reader,
                                                                   const struct MIGRtpsGuid *writerGuid,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 also when the queue reports a failure (logged); 0 for a reader that
 * cannot be reached or is destroyed. */
ORXDllExport int32_t PRESPsReader_deleteAllRemoteWriterQueues(struct PRESPsReader *reader,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The reader row's read-write area with its exclusive area entered, or
 * null; *cursor receives the worker's cursor as soon as there is one (null
 * when the service has none), and the caller gives it to
 * PRESPsReader_unlockReader also when the lock failed. The entity state
 * plays no part. */
ORXDllExport struct PRESPsServiceReaderRW *PRESPsReader_lockReader(struct PRESPsReader *reader,
                                                                   struct VRAKCursor **cursor,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Finishes the cursor (leaving the area); null is ignored. 1. */
ORXDllExport int32_t PRESPsReader_unlockReader(struct VRAKCursor *cursor) ORX_NOEXCEPT;
/* The end of a walk over the local readers or writers: the same as
 * PRESPsReader_unlockReader, the cursor the walk was given is finished. */
ORXDllExport int32_t PRESLocalReaderIterator_return(struct VRAKCursor *cursor) ORX_NOEXCEPT;
ORXDllExport int32_t PRESLocalWriterIterator_return(struct VRAKCursor *cursor) ORX_NOEXCEPT;

/* Sample kinds of PRESPsReader_addSample. */
#define PRES_PS_READER_SAMPLE_WRITE 0
#define PRES_PS_READER_SAMPLE_DISPOSE 1
#define PRES_PS_READER_SAMPLE_UNREGISTER 2

/* A locally made sample for a builtin reader: fill writes a write sample
 * (fillArgument and the type's endpoint data are handed on). The key hash
 * names the endpoint the sample is about (and a keyed reader's instance):
 * when it is ignored by the reader's participant nothing happens (1).
 * Kinds: a reader without key takes write and unregister; a keyed reader
 * takes write, dispose (the instance becomes NOT_ALIVE_DISPOSED) and
 * unregister (NOT_ALIVE_NO_WRITERS: local samples have no writers to
 * wait for), through PRESCstReaderCollator_addSample; any other kind is a
 * FATAL precondition, 0. Then the conditions are marked, data available,
 * sample rejected and sample lost are delivered through the listener
 * chain in that order (each count grows by one per call that reported
 * one), and the marked conditions fire after the listeners ran. Callers
 * see a change: keyed readers used to take no local sample (0, logged). */
ORXDllExport int32_t PRESPsReader_addSample(struct PRESPsReader *reader, PRESPsReaderQueueFillSampleFnc fill,
                                            void *fillArgument, const struct MIGRtpsGuid *writerGuid,
                                            const uint8_t keyHash[16], int32_t keyHashLength,
                                            const struct ORXNtpTime *sourceTimestamp, int32_t kind,
                                            const struct ORXNtpTime *receptionTimestamp, const struct ORXNtpTime *now,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A sample of a local writer into that writer's queue of this reader:
 * localData is a PRESCstReaderCollatorLocalData for a keyed reader, a
 * PRESPsReaderQueueLocalSample for a reader without key (each carries the
 * source timestamp). It arrives now on the service's internal clock, with
 * the timestamp clock's now as reception time. Returns the queue's intake
 * result (1 accepted); a refused sample counts as one lost. Then the
 * conditions are marked, the statuses go through the listener chain (data
 * available, sample rejected, sample lost), and the conditions fire. 0
 * (logged) when the reader has no queue for the writer. */
ORXDllExport int32_t PRESPsReader_addSampleToRemoteWriterQueue(struct PRESPsReader *reader, const void *localData,
                                                               const struct MIGRtpsGuid *writerGuid,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Explicit acknowledgement by the application, for a reader whose
 * acknowledgmentKind is above PRES_ACK_KIND_APPLICATION_AUTO (otherwise a
 * WARNING, 1, nothing acknowledged). responseData (may be null) travels
 * with the acknowledgement. failReason (may be null) is PRES_RETURN_ERROR
 * on failure and untouched on success. 0 (logged) when the reader cannot be
 * reached or its queue refuses: an unknown virtual writer, or a queue
 * without application acknowledgement. */

/* One sample of the virtual writer virtualGuid. */
ORXDllExport int32_t PRESPsReader_acknowledgeSample(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                    const struct MIGRtpsGuid *virtualGuid,
                                                    const struct VRAKSequenceNumber *virtualSn,
                                                    const struct VRAKBuffer *responseData,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Every sample of the virtual writer from sequence number 1 up through
 * virtualSn. */
ORXDllExport int32_t PRESPsReader_acknowledgeUpThroughSample(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                             const struct MIGRtpsGuid *virtualGuid,
                                                             const struct VRAKSequenceNumber *virtualSn,
                                                             const struct VRAKBuffer *responseData,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Every sample read so far, of every virtual writer. */
ORXDllExport int32_t PRESPsReader_acknowledgeAll(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                 const struct VRAKBuffer *responseData,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderRemoteWriter_h */
