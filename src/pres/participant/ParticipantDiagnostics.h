/* Two read-only diagnostics of a participant, called by the public API
 * library: a listing of one of its tables in the log output, and a text
 * describing every discovered remote participant (the discovery
 * snapshot), or just that text's length.
 *
 * Snapshot text: per remote participant the elements guid, name, role,
 * participant_partitions, unicastLocators, multicastLocators and
 * securityStatus (each only when known), written as label="value" and a
 * blank, then a separator line; "(Empty)" and the separator line when
 * there is none. Values come from peers: they are escaped as
 * PRESQuotedText_appendElement says, so a value can never end its element
 * early or forge another one. The measuring pass counts exactly the
 * characters the writing pass writes.
 *
 * Locking: each remote-participant table is read under its own exclusive
 * area, one after the other (the snapshot of the two is not atomic).
 */
#ifndef pres_participant_ParticipantDiagnostics_h
#define pres_participant_ParticipantDiagnostics_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"

/* The separator line ending every entry: a newline, 76 '-' and a newline. */
#define PRES_PARTICIPANT_SNAPSHOT_SEPARATOR                                                                            \
    "\n----------------------------------------------------------------------------\n"
/* Longest text of one locator list. */
#define PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX 1024

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* The records of the participant's table tableName (null: every table of
 * the database is listed) in the log output, with a compact header naming
 * the columns for the remote-participant and matching tables; with
 * security plug-ins, "remoteParticipant" is followed by the listing of
 * "remoteParticipantSecurity". 0 when a listing fails. */
ORXDllExport int32_t PRESParticipant_printTable(struct PRESParticipant *participant, const char *tableName,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The discovery snapshot. buffer null: *length grows by the text's length
 * (nothing written). Else the text is appended to buffer's NUL-terminated
 * contents; *length is the capacity in characters (buffer holds *length +
 * 1 bytes) and is not changed; a piece that does not fit is not written and
 * the result is PRES_RETURN_OUT_OF_RESOURCES (the buffer keeps what
 * fitted). PRES_RETURN_ERROR (logged) when a table cannot be read, a
 * locator list is longer than PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX or the
 * remote-participant information fails (its code). */
ORXDllExport PRESReturnCode_t PRESParticipant_getStringRegisteredParticipantDiscoverySnapshot(
    struct PRESParticipant *participant, char *buffer, uint64_t *length, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantDiagnostics_h */
