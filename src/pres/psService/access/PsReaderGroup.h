/* A reader group (the subscriber) as the API library locks it, lists its
 * readers, delivers its data-on-readers status and brackets an ordered
 * access.
 *
 * The group's row is its "pres psReaderGroup" record, reached through the
 * group's groupRef with the service's readerGroupCursor. Its readers are
 * the "pres psReader" rows whose key begins with the group's object id.
 *
 * Listing: begin, next until null, end; between begin and end the caller
 * holds the group's exclusive area. Without GROUP ordered access inside a
 * begin/end access block the iterator is the worker's reader cursor and
 * the readers come in key order (withState: only enabled readers whose
 * samples match the three state masks in the live stream; an unkeyed
 * reader's expired samples are pruned first). With GROUP ordered access
 * inside such a block the iterator is the worker's group sample iterator
 * and the readers come in the order of the group's samples, one entry per
 * run of consecutive samples of one reader; end rewinds the iterator to
 * where the listing began.
 *
 * Begin/end access nest per worker: the outermost begin attaches the
 * worker's iterator to the group's sample list, the matching end detaches
 * it; end without begin fails with PRES_RETURN_NO_BEGIN_ACCESS_CALL. A
 * group without GROUP ordered access only succeeds.
 *
 * callListener with the data-on-readers bit hands the status to the first
 * listener that takes it (the subscriber's, else the service's; never the
 * service's for a group of kind 0x3E), once: the group's pending flag is
 * cleared when a listener took it, set when none did, and the bit leaves
 * the group's status condition either way. notifyPsReaders posts the
 * service's notify-readers event, due at once.
 *
 * failReason (optional) is PRES_RETURN_ERROR on entry and PRES_RETURN_OK on
 * success; a group that is not enabled fails ("already destroyed") except
 * for getEA (only states 2 and 3) and getStatusChange (0, no log).
 */
#ifndef pres_psService_PsReaderGroup_h
#define pres_psService_PsReaderGroup_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKExclusiveArea;
struct VRAKWorker;

ORXDllExport struct VRAKExclusiveArea *PRESPsReaderGroup_getEA(struct PRESPsReaderGroup *group,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderGroup_unlock(struct PRESPsReaderGroup *group, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* *iterator is a VRAKCursor or the worker's group sample iterator (see
 * above); expectedCount (optional): the group's endpointCount, or the
 * number of reader runs of the group's samples for an ordered listing. */
ORXDllExport int32_t PRESPsReaderGroup_beginGetPsReaders(struct PRESPsReaderGroup *group, void **iterator,
                                                         int32_t *expectedCount,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESPsReader *PRESPsReaderGroup_getNextPsReader(struct PRESPsReaderGroup *group,
                                                                    PRESReturnCode_t *failReason, void *iterator,
                                                                    int32_t withState, int32_t sampleStateMask,
                                                                    int32_t viewStateMask, int32_t instanceStateMask,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderGroup_endGetPsReaders(struct PRESPsReaderGroup *group, void *iterator,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsReaderGroup_notifyPsReaders(struct PRESPsReaderGroup *group,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* PRES_PS_STATUS_DATA_ON_READERS or 0. */
ORXDllExport uint32_t PRESPsReaderGroup_getStatusChange(struct PRESPsReaderGroup *group,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderGroup_callListener(struct PRESPsReaderGroup *group, PRESReturnCode_t *failReason,
                                                    uint32_t statusMask, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsReaderGroup_beginAccess(struct PRESPsReaderGroup *group, PRESReturnCode_t *failReason,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderGroup_endAccess(struct PRESPsReaderGroup *group, PRESReturnCode_t *failReason,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderGroup_h */
