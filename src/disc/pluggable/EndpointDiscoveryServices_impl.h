/* What the endpoint discovery services share with each other and with the
 * participant discovery services: the two endpoint tables, the single
 * unregistration and removal of a record the cursor is on, and the
 * unregistration of every endpoint of a remote participant.
 *
 * On entry to each function the manager's table area is held (the cursor
 * given has its table locked).
 */
#ifndef disc_pluggable_EndpointDiscoveryServices_impl_h
#define disc_pluggable_EndpointDiscoveryServices_impl_h

#include <stdint.h>

#include "disc/pluggable/DiscoveryOrigin.h"
#include "disc/pluggable/EndpointKind.h"
#include "disc/pluggable/PluginManager.h"

struct VRAKCursor;
struct VRAKWorker;

namespace zeph::disc::detail {

/* One of the two tables of remote endpoints. */
struct EndpointTable {
    DISCPluginManagerCursor cursor;
    const char *name;
    DISCEndpointKind kind;
    DISCEntityKind role;
};
extern const EndpointTable REMOTE_WRITER_TABLE;
extern const EndpointTable REMOTE_READER_TABLE;

/* This plug-in stops asserting the endpoint guid whose record cursor is on
 * (rw open); the last one takes it out of the service and the table.
 * *fullyUnregistered (may be null) tells which. 0 (logged) when the
 * service refuses or the record cannot be removed. */
int32_t unregisterRemoteEndpoint(DISCEndpointDiscoveryPlugin *plugin, int32_t *fullyUnregistered,
                                 const EndpointTable &table, const MIGRtpsGuid &guid, VRAKCursor *cursor,
                                 DISCRemoteEndpointRW *rw, const DISCSampleOrigin *origin, VRAKWorker *worker) noexcept;
/* Takes the endpoint guid whose record cursor is on out of the service and
 * the table, whichever plug-ins assert it. */
int32_t removeRemoteEndpoint(DISCEndpointDiscoveryPlugin *plugin, const EndpointTable &table, const MIGRtpsGuid &guid,
                             VRAKCursor *cursor, const DISCSampleOrigin *origin, VRAKWorker *worker) noexcept;

/* This plug-in stops asserting every endpoint of kind (writer or reader)
 * of the remote participant participantGuid, in key order; opens the
 * endpoint table itself. 0 at the first failure (logged). */
int32_t unregisterParticipantRemoteEndpoints(DISCEndpointDiscoveryPlugin *plugin, int32_t *reason,
                                             DISCEndpointKind kind, const MIGRtpsGuid &participantGuid,
                                             const DISCSampleOrigin *origin, VRAKWorker *worker) noexcept;

} // namespace zeph::disc::detail

#endif /* disc_pluggable_EndpointDiscoveryServices_impl_h */
