/* Changing the property of an existing local writer or reader. */
#ifndef pres_psService_PsLocalEndpointProperty_h
#define pres_psService_PsLocalEndpointProperty_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioLocator;
struct PRESPsService;
struct VRAKWorker;

/* Takes a complete new property (a PRESPsWriterProperty for a writer, a
 * PRESPsReaderProperty for a reader) into the endpoint's record, inside
 * the service's exclusive area.
 *
 * Every refusal comes before anything of the record changes, and a
 * refused or failed change leaves the record byte for byte as it was:
 * an unknown endpoint kind (fatal log), a destroyed endpoint, a different
 * immutable identity (topic, type, names, versions, data tags, kind
 * mask), before enabling a different flow controller (writers) or
 * instance-state-consistency kind, a writer property list whose
 * "dds.data_writer.enable_turbo_mode" is not a boolean, a change the
 * record copy refuses (after enabling: durability, reliability,
 * liveliness, a reader's multicast locator unless allowMulticastChange,
 * ...; *failReason PRES_RETURN_IMMUTABLE_POLICY), or a pool buffer that
 * cannot be had. The pool buffers of user data, property list, endpoint
 * groups and names are taken for the values the new property carries and
 * given back for those it drops, only once the change is accepted. The
 * related endpoint GUID is never changed.
 *
 * While the monitoring hook (PRESMonitoring_g_pushEventMetricToDdsFunction)
 * is set, an accepted change pushes one metric per monitored value it
 * alters, with the endpoint and the address of the value in its record:
 * a writer (class 0x087D172C) deadline 11, latency budget 12, lifespan 20,
 * ownership strength 23, property list 26, user data 21; a reader (class
 * 0x0AB57F51) deadline 11, latency budget 12, property list 25, user data
 * 19. A refused or failed copy pushes nothing.
 *
 * An accepted change of an enabled writer reaches its writer history
 * (lifespan, sample keep durations, autopurge delays). An accepted change
 * of an enabled endpoint of the matched kind posts "SET PROPERTY" for the
 * re-evaluation of its matches and, with notify, calls the endpoint
 * configuration listener's onAfterLocalEndpointPropertyChanged with the
 * endpoint's announcement rebuilt from its records (group object id,
 * aliases, type information when TypeObject v2 is on). An endpoint that is
 * asserted as a remote endpoint of its own service is then asserted again
 * with its new values, once the service's area is left (a failure is
 * logged and leaves *failReason with its code; the change still holds).
 *
 * 1 on success (*failReason, may be null, stays PRES_RETURN_ERROR); 0
 * (logged) otherwise. */
ORXDllExport int32_t PRESPsService_setLocalEndpointProperty(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                            void *endpoint, const void *property, int32_t notify,
                                                            int32_t allowMulticastChange,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Fills property (a PRESPsWriterProperty for a writer, a
 * PRESPsReaderProperty for a reader) from the endpoint's record, deep:
 * variable parts are copied where the property has storage for them. The
 * topic and type names go into the property's name buffers when it gives
 * them (256 bytes each), and then the aliases into heap buffers of the
 * alias sequences that come without a buffer (the caller releases them
 * with PRESSequenceString_finalize). An endpoint made without a property
 * keeps no names of its own: it gives its topic's names and no aliases
 * (rather than failing). The group object id is the endpoint's
 * group's. The service's exclusive area is not entered; only the record's
 * area is. 1, or 0 (logged; the property may be partly written) for an
 * unknown kind (fatal log), a destroyed endpoint or a failed copy. */
ORXDllExport int32_t PRESPsService_getLocalEndpointProperty(struct PRESPsService *service, void *property,
                                                            void *endpoint, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The unicast locators a local writer or reader has of its own: at most
 * max of them into locators (host names left out), their number in
 * *count; none (*count 0) for one that uses its participant's. 1, or 0
 * (logged; *count 0) for an unknown or destroyed endpoint. Enters the
 * record's area only. */
ORXDllExport int32_t PRESPsService_getLocalEndpointOwnUnicastLocators(struct PRESPsService *service, void *endpoint,
                                                                      struct ORXNetioLocator *locators, int32_t max,
                                                                      int32_t *count,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsLocalEndpointProperty_h */
