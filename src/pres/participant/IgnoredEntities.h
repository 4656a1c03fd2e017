/* Ignored remote entities: the participant's "ignoredEntity" table (keyed
 * by kind and GUID) and "ignoredLocator" table (keyed by locator).
 * Discovery and matching consult them before accepting remote participants
 * and endpoints (PRESParticipant_isEndpointIgnored). Entries asserted here
 * have kind 0; the remote-participant code also enters participants (kind
 * 1) and links records into the participant's ignoredEntityList, oldest
 * first, to replace the oldest ones when the table is full.
 *
 * Entering locks the "ignoredEntity" table; the record's exclusive area is
 * the participant exclusive area.
 */
#ifndef pres_participant_IgnoredEntities_h
#define pres_participant_IgnoredEntities_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* Five unsigned words compared in order. */
struct PRESIgnoredEntityKey {
    uint32_t kind; /* 0 endpoints (and what this component enters), 1 participants */
    struct MIGRtpsGuid guid;
};

/* The read-write area; zeroed when this component asserts a record. */
struct PRESIgnoredEntityRW {
    struct VRAKInlineListNode node; /* in participant->ignoredEntityList, or in none */
    struct VRAKWeakReference self;
    uint64_t word;
};

/* Enters guid with kind 0; an entity already ignored is found again (1).
 * 0 (logged) when the table cannot be reached, is full or refuses. */
ORXDllExport int32_t PRESParticipant_assertEntityToIgnoreTable(struct PRESParticipant *participant,
                                                               const struct MIGRtpsGuid *guid,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Enters guid and removes the remote writer or reader from the attached
 * service; an endpoint the service does not know (PRES_RETURN_NOT_FOUND)
 * is a success. The entry stays in the table either way. */
ORXDllExport int32_t PRESParticipant_ignoreRemoteEndpoint(struct PRESParticipant *participant,
                                                          const struct MIGRtpsGuid *guid,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The table's clean-up hook: empties the stored weak reference and unlinks
 * the record from the participant's list when it is linked there. */
ORXDllExport void PRESParticipant_cleanupIgnoredEntityRecord(void *participant, const void *key,
                                                             const void *readOnlyArea, void *readWriteArea,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_IgnoredEntities_h */
