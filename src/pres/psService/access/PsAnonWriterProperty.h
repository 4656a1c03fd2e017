/* The announcement settings of an anonymous writer: its periodic
 * announcement, its domain broadcast destination and period, and the peers
 * it sends to, kept by its owner in a destination list.
 *
 * PRESPsWriter_setAnonWriterProperty hands them to the writer's anonymous
 * protocol writer. The destinations go as the locators of one remote
 * reader of the writer, GUID {0,0,0, remoteReaderObjectId}: with
 * wholeList set, the enabled locators of destinationList replace that
 * reader's set (the list's area is entered for the walk); else the
 * locators of addedDestinations (a destination list's change list: a
 * locator with disabled = 1 is removed, 0 added) are applied. A writer
 * that is not enabled yet has no protocol writer: the call does nothing
 * and succeeds (its owner sends the whole list once it is enabled).
 *
 * The caller holds the writer group's area and serialises the calls; the
 * two list pointers are read only during the call. 1 on success; 0
 * (logged, failReason PRES_RETURN_ERROR) when the writer's row or the
 * protocol writer refuses; the settings already taken stay. */
#ifndef pres_psService_PsAnonWriterProperty_h
#define pres_psService_PsAnonWriterProperty_h

#include <stdint.h>

#include "log/Export.h"
#include "netio/common/Locator.h"
#include "osapi/utility/Time.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioDestinationList;
struct PRESPsWriter;
struct VRAKInlineList;
struct VRAKWorker;

struct PRESPsAnonWriterProperty {
    uint32_t remoteReaderObjectId;
    struct ORXNtpTime announcementPeriod; /* zero or infinite: no periodic announcement */
    struct ORXNetioDestinationList *destinationList;
    const struct VRAKInlineList *addedDestinations;
    struct ORXNetioLocator domainBroadcastLocator; /* kind ORX_NETIO_LOCATOR_KIND_INVALID: none */
    struct ORXNtpTime domainBroadcastPeriod;
    int32_t transportPriority;
    int32_t wholeList;
};

/* No destinations, no domain broadcast, a 30 s announcement period. */
ORXDllExport void PRESPsAnonWriterProperty_initialize(struct PRESPsAnonWriterProperty *property) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsWriter_setAnonWriterProperty(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                        const struct PRESPsAnonWriterProperty *property,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsAnonWriterProperty_h */
