/* Enabling a local reader: its sample sizes, its queue
 * (PsReaderQueueCreate.h) and its protocol readers in the service's reader
 * services, then the enabled state. The caller (the service's enable step,
 * PRESPsService_enableLocalEndpoint) then starts the linking of the reader
 * to the remote writers it matches.
 */
#ifndef pres_psService_PsReaderEnable_h
#define pres_psService_PsReaderEnable_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESPsGroupPresentation;
struct PRESPsService;
struct VRAKCursor;
struct VRAKWorker;

/* Enables the reader whose row readerCursor stands on (groupCursor on its
 * group's row; both rows closed on entry and on exit). 1 on success, also
 * for a reader already enabled (nothing is done). presentation (may be
 * null) is the group's and is copied into the reader.
 *
 * Unlike an enabling that leaves what it made attached to a reader that
 * stays disabled, a failure part-way releases everything this call made
 * (protocol readers, queue, the type plug-in's endpoint data) before
 * returning 0: the reader is left exactly
 * as before, disabled, and may be enabled again. */
ORXDllExport int32_t PRESPsService_enableLocalReaderWithCursor(struct PRESPsService *service,
                                                               const struct PRESPsGroupPresentation *presentation,
                                                               struct VRAKCursor *groupCursor,
                                                               struct VRAKCursor *readerCursor,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The serialized sample maximum size a reader works with: size rounded up
 * to a multiple of 4 and, for a payload-protected reader, at least
 * encodedSize rounded up the same way; never above 0x7FFFFBFF. 0 stays 0. */
ORXDllExport int32_t PRESPsService_roundReaderSerializedSampleMaxSize(uint32_t size, uint32_t encodedSize) ORX_NOEXCEPT;

/* The protocol reader properties of the reader whose RW area readerRW is,
 * as its enabling and its property changes give them: the best-effort (and
 * anonymous: its localReader) property and the reliable one, from the
 * record's fragment limits, multicast locator, entry ports, simulated
 * loss and reliable-protocol settings. The reliable reader also gets the
 * settings' heartbeat suppression duration as its ACKNACK suppression: a
 * HEARTBEAT that finds the same first missing number it answered within
 * that duration is not answered again. */
struct COMMENDBeReaderServiceReaderProperty;
struct COMMENDSrReaderServiceReaderProperty;
struct PRESPsServiceReaderRW;
ORXDllExport void PRESPsService_fillReaderProtocolProperties(struct COMMENDBeReaderServiceReaderProperty *be,
                                                             struct COMMENDSrReaderServiceReaderProperty *sr,
                                                             struct PRESPsService *service,
                                                             const struct PRESPsServiceReaderRW *readerRW,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The room for samples in reassembly of a reader whose pooled sample
 * buffers hold sampleMaxSize octets each: the limits' counts, for a
 * reliable reader with pooled buffers (not dynamicallyAllocateFragmentedSamples)
 * at most one writer's window per remote writer and two in all. The window
 * is the largest send window a writer of this system keeps for samples of
 * that size (COMMENDSrWriterService_sendWindowLimit over the reliability
 * defaults: 8 MiB of them, 64 to 256), at most as many buffers as the
 * per-writer byte budget (COMMEND_FRAGMENTED_SAMPLE_TABLE_BYTES_PER_TABLE_DEFAULT)
 * pays for, at least 1. A reliable writer keeps no more unacknowledged
 * than its window, so one writer needs no more; a faulty or hostile one
 * announcing small fragmented samples pins at most a window of full
 * buffers and leaves another writer's window free (each writer at most
 * half the room). Best-effort readers and dynamic buffers (charged at
 * their announced size) keep the limits as they are. *maxPerRemoteWriter
 * is at least 1. */
struct PRESPsReaderFragmentationResourceLimits;
ORXDllExport void PRESPsService_getReaderFragmentRoom(int32_t *maxSamples, int32_t *maxPerRemoteWriter,
                                                      const struct PRESPsReaderFragmentationResourceLimits *limits,
                                                      int32_t reliable, int32_t sampleMaxSize) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderEnable_h */
