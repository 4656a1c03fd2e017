/* A local reader's content filter changes: the content-filtered topic it
 * reads (or the filter of that topic) changed, and the participant tells
 * the reader's service.
 *
 *     PRESContentFilteredTopic_associateReader / _updateContentFilteredGroup
 *         -> PRESPsService_notifyOfContentFilterPolicyChange   (this file)
 *              reader row: policy and property stored; the reader's
 *              queue or collator filters with the policy from then on
 *              (PsReaderContentFilter.h)
 *              enabled reader: announcement rebuilt, epoch + 1,
 *              "NOTIFY CFT" to the matching tables, configuration listener
 *
 * Locks: the reader's row area and then its group's, through cursors of
 * their own; the service's exclusive area is not entered. The event and
 * the listener call follow once the row areas are left. */
#ifndef pres_psService_PsContentFilterChange_h
#define pres_psService_PsContentFilterChange_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESContentFilterProperty;
struct PRESContentFilteredTopicPolicy;
struct PRESPsService;
struct VRAKWorker;

/* Stores policy (copied whole) and property (a copy of its own) in the
 * row of reader (a PRESPsReader handle; changed is not used). A destroyed
 * reader: 1, nothing changed. An enabled reader (not of the 0x3C and 0x3D
 * kinds) then advances its property change epoch by one and is announced
 * again from its records: a "NOTIFY CFT" event re-evaluates its matches
 * (kind mask bit 0), the endpoint configuration listener gets the new
 * announcement, and a reader asserted as a remote reader of its own
 * service is asserted again with its new filter.
 *
 * Unlike a copy that only warns when the property exceeds the service's
 * reader filter property size (readerFilterPropertySize, when positive)
 * and goes on with a stored property that no longer matches the policy in
 * force, such a property, or one whose strings and parameters do not
 * agree with its length, fails the call (0, logged) and leaves the old
 * policy, property and announcement in force. 0 (logged) when the rows
 * cannot be had. */
ORXDllExport int32_t PRESPsService_notifyOfContentFilterPolicyChange(
    void *service, void *reader, int32_t changed, const struct PRESContentFilteredTopicPolicy *policy,
    const struct PRESContentFilterProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsContentFilterChange_h */
