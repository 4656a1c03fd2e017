/* The copies between the participant data discovery hands in
 * (PRESParticipantParameter, ParticipantBuiltinData.h) and a remote
 * participant record of the participant's tables (PRESRemoteParticipantRW,
 * pres/participant/RemoteParticipantRecord.h), the comparisons of a record
 * with announced data, and the query that builds participant data from a
 * record's announced group.
 *
 * They live on the discovery side because the participant data record is
 * discovery's; they reach the participant only through its public record
 * API (pools, string table, partition table, queries).
 *
 * Ownership: a record's buffers come from the participant's pools (names,
 * user data, property list, transport info) and go back to them through
 * the record finalizer (pres/participant/RemoteParticipantFinalize.h). A
 * copy into a record never allocates outside those pools. A copy out of a
 * record "by reference" makes the data borrow the record's buffers (valid
 * while the record is held and unchanged); "by value" writes into the
 * data's own buffers and skips a member whose buffer the data lacks.
 *
 * Locking: every copy assumes the caller holds the record's read-write
 * area (VRAKCursor_modifyReadWriteArea) and takes no lock of its own,
 * except where a function says otherwise.
 *
 * The identity token: a record holds it in a security channel sample, lent
 * and given back through the participant's remote operations
 * (getIdentityTokenSample, getTokenOfIdentityTokenSample,
 * returnSecurityChannelSample; pres/participant/ParticipantEvents.h). A
 * participant whose channel lends no token samples (the slots null) keeps
 * no token: an announced token leaves the record as it was, and the copies
 * out report "no token".
 *
 * The participant's assertion entries that discovery calls with this data
 * take these arguments (the participant's lists hold where discovery's
 * callers were written with others):
 * - PRESParticipant_assertBootstrappedRemoteParticipant(participant,
 *   failReason, currentData, locatorsChanged, reauthentication, data,
 *   sampleHash, sampleSignatureInfo, prefix, worker): the ninth argument
 *   is the remote GUID prefix, not discovery's participant sample (take
 *   it from the sample's key); the fifth reports a re-authentication
 *   (the participant then lives in the pending-authentication table).
 * - PRESParticipant_assertConfiguredRemoteParticipant(participant,
 *   failReason, previousData, locatorsChanged, data, callerPointer1,
 *   callerPointer2, prefix, inPendingTable, worker): the third receives
 *   the record's data as it stood before the call; the sixth and seventh
 *   are discovery's own pointers, never read; the eighth is the GUID
 *   prefix, not the participant sample.
 */
#ifndef disc_builtin_RemoteParticipantParameterCopy_h
#define disc_builtin_RemoteParticipantParameterCopy_h

#include <stdint.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioDestinationList;
struct PRESParticipant;
struct PRESRemoteParticipantRW;
struct VRAKCursor;
struct VRAKWorker;

/* ---- Into a record ---------------------------------------------------------------- */

/* The announced (immutable bootstrap) group: domain tag (into the
 * participant's string table; an absent tag leaves the record's), protocol
 * version, vendor id, lease, product version, domain id, transport info
 * (a copy that does not fit is logged and leaves the list empty), the
 * identity token, service kind and the three security infos. cursor (may
 * be null) is the caller's cursor holding rw: its read-write area is
 * released around the string-table insertion and taken again (rw stays
 * the same area). With a class id the token goes into a security channel
 * sample when the channel lends them (none to be had fails). 1 on
 * success; 0 (logged) with the group released. */
ORXDllExport int32_t PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(
    struct PRESParticipant *participant, struct PRESRemoteParticipantRW *rw, struct VRAKCursor *cursor,
    const struct PRESParticipantParameter *parameter, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Name and role name (buffers of the participant-name pool), the three
 * builtin endpoint words and the reachability lease; sets configReceived.
 * 0 (logged) when no name buffer is left or a name is too long. */
ORXDllExport int32_t PRESParticipant_copyImmutableRemoteParticipantConfigPropertyToRw(
    struct PRESParticipant *participant, struct PRESRemoteParticipantRW *rw,
    const struct PRESParticipantParameter *parameter, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* lastSn, the partition (into the QoS table), the metatraffic locators,
 * the vendor builtin endpoint mask, and the default unicast locators only
 * when its bit 0x40 says they come with the bootstrap data. A locator
 * count above its list's capacity fails (logged) before anything changes. */
ORXDllExport int32_t PRESParticipant_copyMutableRemoteParticipantBootstrapPropertyToRW(
    struct PRESParticipant *participant, struct PRESRemoteParticipantRW *rw,
    const struct PRESParticipantParameter *parameter, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* User data (a copy that does not fit is logged and keeps the previous
 * data), the property list (with "dds.domain_participant.domain_tag" when a
 * tag is announced, never twice; properties that do not fit are logged at
 * WARNING and the list keeps those that fitted), the default locators. */
ORXDllExport int32_t PRESParticipant_copyMutableRemoteParticipantConfigPropertyToRW(
    struct PRESParticipant *participant, struct PRESRemoteParticipantRW *rw,
    const struct PRESParticipantParameter *parameter) ORX_NOEXCEPT;
/* The bootstrap copy, then the config copy. */
ORXDllExport int32_t PRESParticipant_copyMutableRemoteParticipantPropertyToRW(
    struct PRESParticipant *participant, struct PRESRemoteParticipantRW *rw,
    const struct PRESParticipantParameter *parameter, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Out of a record -------------------------------------------------------------- */

/* The announced group into parameter. By reference: the domain tag points
 * into the participant's string table, the transport info describes the
 * record's buffer, the token borrows the record's token sample (empty,
 * no class id, without one). By value: the
 * transport info is copied into the parameter's buffer when it has one;
 * the domain tag and the token are not touched. 0 (logged) on failure. */
ORXDllExport int32_t PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter(
    struct PRESParticipant *participant, struct PRESParticipantParameter *parameter,
    const struct PRESRemoteParticipantRW *rw, int32_t byReference, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* lastSn, the builtin endpoint words, the reachability lease and the
 * default multicast locators; user data, property list and names by
 * reference, or by value into the parameter's buffers (a member without
 * buffer is skipped). 0 (logged) when a by-value copy does not fit. */
ORXDllExport int32_t PRESParticipant_copyRwConfigFieldsToRemoteParticipantProperty(
    struct PRESParticipant *participant, struct PRESParticipantParameter *parameter,
    const struct PRESRemoteParticipantRW *rw, int32_t byReference) ORX_NOEXCEPT;
/* With withPartition, the partition text from the QoS table into the
 * parameter's partition buffer (empty without partition). */
ORXDllExport int32_t PRESParticipant_copyRwBootstrapFieldsToRemoteParticipantProperty(
    struct PRESParticipant *participant, struct PRESParticipantParameter *parameter,
    const struct PRESRemoteParticipantRW *rw, int32_t withPartition, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The config fields, the bootstrap fields, then the vendor builtin
 * endpoint mask, the default unicast and both metatraffic locator lists. */
ORXDllExport int32_t PRESParticipant_copyRwToRemoteParticipantProperty(struct PRESParticipant *participant,
                                                                       struct PRESParticipantParameter *parameter,
                                                                       const struct PRESRemoteParticipantRW *rw,
                                                                       int32_t byReference, int32_t withPartition,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The whole record into parameter: the announced group
 * (PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter)
 * and then the rest (PRESParticipant_copyRwToRemoteParticipantProperty).
 * What the record's builtin endpoints are asserted from after
 * authentication needs the announced vendor and versions, which the rest
 * alone leaves as the parameter had them. 0 (logged) on the first failure. */
ORXDllExport int32_t PRESParticipant_copyRemoteParticipantPropertyFromRw(struct PRESParticipant *participant,
                                                                         struct PRESParticipantParameter *parameter,
                                                                         const struct PRESRemoteParticipantRW *rw,
                                                                         int32_t byReference, int32_t withPartition,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Comparisons -------------------------------------------------------------------- */

/* The announced group against parameter, the first difference deciding:
 * protocol version, vendor id, lease (seconds signed, fraction unsigned),
 * product version, domain id, transport info (length, then entries),
 * service kind, the protection masks (each counts only when one of the two
 * has bit 31 set), the ten algorithm words, the vendor protection masks.
 * Domain tag and identity token take no part. Negative, 0 or positive. */
ORXDllExport int32_t PRESParticipant_compareRemoteParticipantImmutableBootstrapRWWithParameter(
    const struct PRESRemoteParticipantRW *rw, const struct PRESParticipantParameter *parameter) ORX_NOEXCEPT;
/* The three builtin endpoint words, the names, the reachability lease. */
ORXDllExport int32_t PRESParticipant_compareRemoteParticipantConfigRWWithParameter(
    const struct PRESRemoteParticipantRW *rw, const struct PRESParticipantParameter *parameter) ORX_NOEXCEPT;

/* ---- Query -------------------------------------------------------------------------- */

/* The announced group of the record of prefix, by reference, into
 * parameter (borrowed buffers: use at once). 1 copied; 0 (logged) when
 * there is no such record or the copy fails. */
ORXDllExport int32_t PRESParticipant_getRemoteParticipantParameterFromImmutableBootstrapRW(
    struct PRESParticipant *participant, struct PRESParticipantParameter *parameter,
    const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Destination list ---------------------------------------------------------------- */

/* 1 when one of the data's metatraffic locators (multicast first, then
 * unicast, in list order; a count above the list's capacity is taken as
 * the capacity) has an equivalent initial peer in list; 0 when none has,
 * or (logged) when the list's exclusive area cannot be entered or left.
 * Enters and leaves the list's area itself. */
ORXDllExport int32_t PRESParticipantParameter_containsDestinationInList(
    const struct PRESParticipantParameter *parameter, struct ORXNetioDestinationList *list,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_RemoteParticipantParameterCopy_h */
