/* What the manager's parts share among themselves: table creation and
 * clean-up, the listener records' filling, and the local participant data.
 * For this folder only. */
#ifndef disc_pluggable_PluginManagerTables_impl_h
#define disc_pluggable_PluginManagerTables_impl_h

#include "disc/pluggable/PluginManager_impl.h"

ORX_EXTERN_C_BEGIN

struct VRAKCursor;

/* Creates the four tables and the six cursor registrations (logged); 0 on
 * the first failure, leaving what was made for shutdown and delete. */
int32_t DISCPluginManager_createTables(struct DISCPluginManager *manager, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives back what the records of one table hold (the nodes of every
 * cookie, the copies of remote participant data), walking the table with
 * the started cursor of which (the remote participant or the PDP cookie
 * registration) whose table the caller has locked. */
void DISCPluginManager_releaseTableRecords(struct DISCPluginManager *manager, struct VRAKCursor *cursor,
                                           enum DISCPluginManagerCursor which, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives back the buffers of a remote participant record's copy of the
 * participant data; the record's area is held open by the caller. */
void DISCPluginManager_releaseRemoteParticipantData(struct DISCPluginManager *manager,
                                                    struct DISCRemoteParticipantRW *rw) ORX_NOEXCEPT;

/* The records the manager installs in the participant and the service. */
void DISCPluginManager_fillParticipantConfigListener(struct DISCPluginManager *manager) ORX_NOEXCEPT;
void DISCPluginManager_fillEndpointConfigListener(struct DISCPluginManager *manager) ORX_NOEXCEPT;

/* The participant data the local participant announces, read from its
 * property: by reference (strings and buffers point into property), valid
 * while property is. Of its security tokens only the class ids go. */
void DISCPluginManager_fillLocalParticipantParameter(struct PRESParticipantParameter *parameter,
                                                     const struct PRESParticipantProperty *property) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_pluggable_PluginManagerTables_impl_h */
