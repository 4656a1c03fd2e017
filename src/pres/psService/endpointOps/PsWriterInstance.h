/* Writer-side instances and loans: register, dispose, unregister, the key
 * of an instance handle, and loaned samples.
 *
 * Dispose and unregister follow the write path (PsWriter.h): the writer
 * row's exclusive area, blocking on a full history on the worker's own
 * semaphore, the hand-off to the writer services. Their failReason rule is
 * the write's (ERROR on entry, kept on success). Unlike a write, they
 * return 0 when the hand-off fails after the change was stored; the change
 * stays in the history either way (reliable readers get it by repair).
 *
 * sampleManagement moves 0 -> 1 on the first loan and 0 -> 2 on the first
 * write, dispose or unregister of an unmanaged sample, never back. In
 * state 1 every sample passed in must validate as a live loan; a disposed
 * or unregistered loan is returned to the type, a written one marked
 * written.
 */
#ifndef pres_psService_PsWriterInstance_h
#define pres_psService_PsWriterInstance_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* The register-instance operation of the service: registers the instance
 * of sample in the writer's history (blocking while the history is full,
 * up to maxBlockingTime). 1 with *handle set (kind 1, length 16). */
ORXDllExport int32_t PRESPsService_registerInstance(struct PRESPsService *service, struct PRESPsWriter *writer,
                                                    struct PRESInstanceHandle *handle, void *sample,
                                                    const struct ORXNtpTime *sourceTimestamp,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Calls the service's register-instance operation. */
ORXDllExport int32_t PRESPsWriter_registerInstance(struct PRESPsWriter *writer, struct PRESInstanceHandle *handle,
                                                   void *sample, const struct ORXNtpTime *sourceTimestamp,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Disposes the instance (writeParams->instanceHandle, else the sample's).
 * A writer of a kind without key logs a warning and returns 1; it takes
 * no group sequence number for it (under GROUP access scope a number taken
 * for a change that is never written would leave a hole in the group's
 * sequence, which a subscriber reads as lost samples). */
ORXDllExport int32_t PRESPsWriter_disposeInternal(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                  const struct MIGRtpsGuid *destinationGuid,
                                                  const struct PRESVirtualWriter *virtualWriter, void *sample,
                                                  const struct PRESWriteParams *writeParams,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Unregisters the instance, disposing it first when the writer disposes
 * unregistered instances (a failed dispose ends the call: nothing is
 * unregistered). A writer of a kind without key logs a warning (two with
 * autodispose: the dispose's, then the unregister's) and returns 1,
 * taking no group sequence number, as for dispose. */
ORXDllExport int32_t PRESPsWriter_unregisterInstanceInternal(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                             const struct MIGRtpsGuid *destinationGuid, void *sample,
                                                             const struct PRESVirtualWriter *virtualWriter,
                                                             const struct PRESWriteParams *writeParams,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The key of a registered instance into keyOut (key kind 2: the type's
 * key record; kind 1: a GUID). A writer without key returns 1 and leaves
 * keyOut alone; an unknown instance gives PRES_RETURN_NO_INSTANCE. */
ORXDllExport int32_t PRESPsWriter_getKey(struct PRESPsWriter *writer, PRESReturnCode_t *failReason, void *keyOut,
                                         const struct PRESInstanceHandle *instanceHandle,
                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Lends a sample of the type (the writer then works with loans only). A
 * writer already lending does not take its exclusive area. */
ORXDllExport int32_t PRESPsWriter_getLoan(struct PRESPsWriter *writer, PRESReturnCode_t *failReason, void **sampleOut,
                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives back an unwritten loan. */
ORXDllExport int32_t PRESPsWriter_discardLoan(struct PRESPsWriter *writer, PRESReturnCode_t *failReason, void *sample,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterInstance_h */
