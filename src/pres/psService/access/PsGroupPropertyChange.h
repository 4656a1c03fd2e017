/* Changing a publisher's or subscriber's whole property after creation,
 * and what a change of its group data or partition does to its endpoints.
 *
 * A group keeps its partition as an entry of the participant's partition
 * table; each of its endpoints holds a copy of the group's reference
 * (taken at creation), which matching reads. When the partition changes
 * every endpoint of the group, enabled or not, takes the group's new
 * reference; each enabled endpoint then, in key order:
 *   1. of the matched kind (kind mask bit 0x1) and only after a partition
 *      change: has its matches re-evaluated by a local-endpoint modify
 *      event ("ON PARTITION CHANGE") on the facade's event thread, which
 *      unlinks the remote endpoints the new partition no longer meets and
 *      links those it now meets;
 *   2. is announced again through the endpoint configuration listener's
 *      onAfterLocalEndpointPropertyChanged, with its property rebuilt from
 *      its records and the group's new group data and partition (not the
 *      reader kinds 0x3C and 0x3D);
 *   3. when it is also asserted as a remote endpoint of its own service
 *      (PsLocalSelfAssertion.h), is asserted again with the new data.
 *
 * Threads and locks: on the caller's thread with the service's exclusive
 * area held throughout; the endpoint's row is left before its listener
 * call and its self-assertion. */
#ifndef pres_psService_PsGroupPropertyChange_h
#define pres_psService_PsGroupPropertyChange_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESSequenceOctet;
struct VRAKWeakReference;
struct VRAKWorker;

/* Gives the group (a PRESPsWriterGroup or PRESPsReaderGroup) the whole
 * property (a PRESPsWriterGroupProperty or PRESPsReaderGroupProperty,
 * PsGroupPropertyCopy.h, the kind of the group). The copy into the
 * group's row refuses what cannot change once the group is enabled
 * (*failReason PRES_RETURN_IMMUTABLE_POLICY) and leaves the row as it was
 * on any failure. When the group data or the partition changed, the
 * group's endpoints are told (above). 1 when the property was taken, also
 * when telling one endpoint failed (logged); 0 when it was not taken.
 * failReason may be null. */
ORXDllExport int32_t PRESPsService_setGroupPropertyFromProperty(struct PRESPsService *service,
                                                                PRESReturnCode_t *failReason, void *group,
                                                                const void *property,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Tells every endpoint of the publisher (subscriber) with object id
 * groupObjectId that the group's data became groupData and, with
 * partitionChanged, that its partition became partition (the group's
 * reference in the partition table, which the endpoints take). To be
 * called with the service's exclusive area held; groupData is read while
 * it is held. 0 (logged) when the endpoint table cannot be walked or a
 * row cannot be entered (the walk ends there); a failure to announce or
 * re-assert one endpoint is logged and the walk goes on. */
ORXDllExport int32_t PRESPsService_notifyOfWriterGroupDataOrPartitionChange(
    struct PRESPsService *service, uint32_t groupObjectId, const struct PRESSequenceOctet *groupData,
    const struct VRAKWeakReference *partition, int32_t partitionChanged, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_notifyOfReaderGroupDataOrPartitionChange(
    struct PRESPsService *service, uint32_t groupObjectId, const struct PRESSequenceOctet *groupData,
    const struct VRAKWeakReference *partition, int32_t partitionChanged, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsGroupPropertyChange_h */
