/* Reading and changing the participant's property record after creation.
 *
 * Some members never change (they size tables, pools and the facade, or
 * are announced as fixed): PRESParticipant_compareImmutableProperty tells
 * which one differs. The others are stored by
 * PRESParticipant_storeMutableProperty into buffers the participant owns
 * (pool buffers for the user data, property list and names; a heap string
 * for the type-request filter); creation uses it too, to take the caller's
 * values into the participant's own buffers.
 *
 * Locking: the store operations run under the participant exclusive area
 * taken by their caller (creation runs before anyone sees the participant);
 * getProperty and setProperty take it themselves.
 */
#ifndef pres_participant_ParticipantPropertyChange_h
#define pres_participant_ParticipantPropertyChange_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/ParticipantProperty.h"

/* The class identifier the monitoring hook is given for the participant,
 * and the events pushed when a mutable member changes (what each means
 * belongs to the hook). */
#define PRES_MONITORING_PARTICIPANT_CLASS 99258059u
#define PRES_MONITORING_PARTICIPANT_USER_DATA 4
#define PRES_MONITORING_PARTICIPANT_PROPERTY 6
#define PRES_MONITORING_PARTICIPANT_PARTITION 29
#define PRES_MONITORING_PARTICIPANT_BUILTIN_UNICAST_LOCATORS 33
#define PRES_MONITORING_PARTICIPANT_BUILTIN_MULTICAST_LOCATORS 34
#define PRES_MONITORING_PARTICIPANT_DEFAULT_UNICAST_LOCATORS 35

/* The property naming the subject-name whitelist. */
#define PRES_PARTICIPANT_SUBJECT_NAME_WHITELIST_PROPERTY "dds.participant.trust_plugins.subject_name_whitelist"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKFastBufferPool;
struct VRAKWorker;

/* 0 when every immutable member of property equals the participant's;
 * else, for the first that differs (logged "!equal property: <name>"), the
 * difference new - current of wire values and masks, 1/-1 for the sizes
 * (1 when the current value is smaller), the byte or string comparison's
 * value for records and the domain tag, and 1 for the type lengths, the
 * transport-info maximum and the security plug-in presence. A different
 * maxPartitionCumulativeCharacters, allowNoPartition or
 * defaultPartitionMatchAll is only logged. */
ORXDllExport int PRESParticipant_compareImmutableProperty(const struct PRESParticipant *participant,
                                                          const struct PRESParticipantProperty *property) ORX_NOEXCEPT;

/* Stores the mutable members of property: user data, property list (with
 * the domain tag and the subject-name whitelist it carries),
 * autoenableCreatedEntities, participant and role names, the four locator
 * lists, the partition and the type-request filter; the monitoring hook is
 * told of each change it watches. *changed (may be null) is 1 when
 * anything changed. PRES_RETURN_OK; PRES_RETURN_NOT_ALLOWED_BY_SECURITY for
 * a whitelist without security plug-ins; else PRES_RETURN_ERROR (logged):
 * the members stored before the failing one keep their new values.
 *
 * Subject-name whitelist: the names are separated by ';' (a ';' after a backslash
 * belongs to the name) and empty names are skipped. A whitelist that is
 * present needs the security plug-ins, also when it names nobody. An empty
 * whitelist ("", or only separators) admits nobody: setting it to ""
 * keeps the ignores the previous whitelist caused. Any other change of a
 * stored whitelist, and removing the property, lifts its ignores before
 * the new one applies. A refused whitelist
 * (duplicate name, no security plug-ins) leaves its property list stored
 * but no whitelist in force, and storing that same list again is refused
 * again (never a silent success).
 *
 * The participant keeps its own copies: its domain tag is the one in its
 * property list when property's tag is not empty and the list has one,
 * else a copy of property's tag (a list without the tag keeps the tag
 * rather than losing it); its partition text is described by its
 * property's partition record, which the partition event names (never the
 * caller's record). */
ORXDllExport PRESReturnCode_t PRESParticipant_storeMutableProperty(struct PRESParticipant *participant,
                                                                   int32_t *changed,
                                                                   const struct PRESParticipantProperty *property,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Stores a string member that may change only before enable. *member is a
 * buffer of pool (pool not null; the pool's buffers hold maximum + 1
 * bytes) or a heap string. Equal strings (or both null): 1, nothing
 * changes. Enabled: 0 (logged "modified immutable property (<name>)").
 * Null value: the old buffer given back, *member null. Else at most
 * maximum characters copied. *changed set to 1 on a change; 0 when no
 * buffer can be had (logged; *member unchanged). */
ORXDllExport int32_t PRESParticipant_storeMutableBeforeEnableStringProperty(struct PRESParticipant *participant,
                                                                            int32_t *changed, char **member,
                                                                            struct VRAKFastBufferPool *pool,
                                                                            const char *value, const char *memberName,
                                                                            int32_t maximum) ORX_NOEXCEPT;

/* Copies the participant's property record into property, keeping the
 * caller's buffers: each variable member (user data, property list, names,
 * transport info list, partition, type-request filter) is copied into the
 * caller's buffer for it, and a member the caller gave no buffer for keeps
 * the caller's empty descriptor (the participant's storage is never handed
 * out; the locator lists get copies of their host names, which the caller
 * frees with PRESParticipantProperty_finalizeLocators before the record
 * goes or is read into again: the copy overwrites the caller's lists). With a property-list buffer, domainTag points at the domain tag
 * added to the copied list; without one it is the participant's own tag.
 * The caller's type-request filter string holds at least
 * PRES_PARTICIPANT_REQUEST_TYPES_FILTER_MAX + 1 bytes (a heap string).
 * Without a type-request filter in the participant, the caller's filter
 * string is freed (heap string) and set to null. 0 (logged) when a copy
 * does not fit; the members copied before stay. */
ORXDllExport int32_t PRESParticipant_getProperty(struct PRESParticipant *participant,
                                                 struct PRESParticipantProperty *property,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Replaces the participant's property: an immutable difference fails with
 * PRES_RETURN_IMMUTABLE_POLICY before anything is locked or stored; else
 * the mutable members are stored (failure: the store's code). When
 * something changed and the participant is enabled, the configuration
 * listener is told, the trusted state is updated and the remote
 * participants that no longer match are removed. *failReason (may be null)
 * is PRES_RETURN_OK on success; a failure after the property was stored
 * (trusted state, removal, leaving the area) reports PRES_RETURN_ERROR, not
 * success: the new property stays stored. */
ORXDllExport int32_t PRESParticipant_setProperty(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                 const struct PRESParticipantProperty *property,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Frees what the participant owns outside its pools: the type-request
 * filter string, the subject-name whitelist and the host names of its
 * locators. Repeatable. */
ORXDllExport void PRESParticipant_finalizeMutableProperty(struct PRESParticipant *participant) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantPropertyChange_h */
