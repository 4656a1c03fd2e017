/* The publisher and subscriber properties and their copies into the group
 * records ("pres psWriterGroup", "pres psReaderGroup" rows) and back.
 *
 * The copies run inside the exclusive area the caller holds on the group
 * record and take no lock of their own (the partition table locks itself).
 */
#ifndef pres_psService_PsGroupPropertyCopy_h
#define pres_psService_PsGroupPropertyCopy_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/PartitionTable.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

/* A publisher as the API library describes it. */
struct PRESPsWriterGroupProperty {
    struct PRESPsGroupPresentation presentation;
    struct PRESPartitionDescriptor partition; /* at most 256 bytes when copied back */
    struct PRESSequenceOctet groupData;
    uint8_t publisherSettings[PRES_PS_PUBLISHER_SETTINGS_SIZE]; /* carried whole */
    int32_t groupSettingA;                                      /* not 0: enabling the group enables its writers */
    int32_t groupSettingB;                                      /* not 0: the service's destroy-all keeps the group */
    struct PRESEntityNameQosPolicy entityName;
};

/* The part of a subscriber's property a subscriber keeps apart. */
struct PRESPsReaderGroupSettings {
    int32_t groupSettingA;
    int32_t groupSettingB;
    struct PRESEntityNameQosPolicy entityName;
};

/* A subscriber as the API library describes it; settings may not be null. */
struct PRESPsReaderGroupProperty {
    struct PRESPsGroupPresentation presentation;
    struct PRESPartitionDescriptor partition;
    struct PRESSequenceOctet groupData;
    struct PRESPsReaderGroupSettings *settings;
};

/* Fills groupRW from property. Not enabled: presentation, settings block,
 * groupSettingB and the name are taken. Enabled: a change of any of them,
 * or (writer group) a new partition while the group has read-protected
 * durable writers, fails with *failReason PRES_RETURN_IMMUTABLE_POLICY.
 * Then the partition (registered in the participant's QoS table),
 * groupSettingA and the group data are taken.
 *
 * Unlike a copy that stops at its first failure, every check (the name
 * and group data fitting the record's storage) runs before anything is
 * taken, so any failure leaves groupRW as it was. failReason may be null;
 * failures other than refusals leave it as the caller set it. */
ORXDllExport int32_t PRESPsServiceWriterGroupRW_copyFromProperty(
    PRESReturnCode_t *failReason, struct PRESPsServiceWriterGroupRW *groupRW, struct PRESPsService *service,
    const struct PRESPsWriterGroupProperty *property, int32_t enabled, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceReaderGroupRW_copyFromProperty(
    PRESReturnCode_t *failReason, struct PRESPsServiceReaderGroupRW *groupRW, struct PRESPsService *service,
    const struct PRESPsReaderGroupProperty *property, int32_t enabled, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Writes back presentation, settings, group data (when the property has
 * storage), the partition string (when it has a buffer; none: length 0)
 * and the name (when it has buffers). 1, or 0 (logged) with the property
 * partly written. */
ORXDllExport int32_t PRESPsServiceWriterGroupRW_copyToProperty(const struct PRESPsServiceWriterGroupRW *groupRW,
                                                               struct PRESPsWriterGroupProperty *property,
                                                               struct PRESPsService *service,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceReaderGroupRW_copyToProperty(const struct PRESPsServiceReaderGroupRW *groupRW,
                                                               struct PRESPsReaderGroupProperty *property,
                                                               struct PRESPsService *service,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* PRESPsService_createGroup (PsServiceEntity.h) with the whole property:
 * a PRESPsWriterGroupProperty for publisher kind bytes, a
 * PRESPsReaderGroupProperty for subscriber ones. The row takes the
 * presentation, settings, partition, group data and name through the
 * copies below; a property that cannot be taken fails the creation with
 * nothing left behind. A null property: PRES_RETURN_BAD_PARAMETER. */
ORXDllExport void *PRESPsService_createGroupFromProperty(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                         uint32_t kindByte, const void *property, void *listener,
                                                         int32_t listenerMask, struct VRAKExclusiveArea *ea,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives a new group record the storage its property's variable parts
 * need: a buffer of the service's group-data pool (writer or reader pools)
 * when the property has group data, and 256-byte heap buffers for the
 * entity name strings it has. 0 (logged) when one cannot be had; what was
 * taken is released by the finalizer below either way. */
ORXDllExport int32_t PRESPsServiceWriterGroupRW_initializePropertyStorage(
    struct PRESPsServiceWriterGroupRW *groupRW, struct PRESPsService *service,
    const struct PRESPsWriterGroupProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceReaderGroupRW_initializePropertyStorage(
    struct PRESPsServiceReaderGroupRW *groupRW, struct PRESPsService *service,
    const struct PRESPsReaderGroupProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Releases what the record holds outside itself for its property: its
 * partition in the QoS table, its group-data buffer and name buffers.
 * Repeatable. */
ORXDllExport void PRESPsServiceWriterGroupRW_finalizeProperty(struct PRESPsServiceWriterGroupRW *groupRW,
                                                              struct PRESPsService *service,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsServiceReaderGroupRW_finalizeProperty(struct PRESPsServiceReaderGroupRW *groupRW,
                                                              struct PRESPsService *service,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsGroupPropertyCopy_h */
