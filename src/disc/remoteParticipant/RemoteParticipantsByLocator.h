/* Remote participants by locator: which remote participants announced a
 * locator (to count the users of a peer locator, and to remove every
 * participant found at a locator), and the lifting of an ignored locator.
 *
 * Matching a searched locator against a record's metatraffic locators:
 *   - a multicast locator (an IPv4 multicast address in the last four bytes
 *     after twelve zero bytes, or an IPv6 address starting 0xFF) is
 *     compared with the unicast and the multicast metatraffic locators on
 *     class, address and port;
 *   - otherwise with the unicast ones only: class and the four address
 *     words, and the port except for the UDPv4 WAN class (0x01000001),
 *     whose peers change ports behind NATs. A transport that offers the
 *     initial-peer address normalisation (the plug-in's nineteenth
 *     operation, the UDPv4 WAN transport) compares addresses in that
 *     normalised form, the searched one and each record's through its own
 *     class's transport.
 * Encapsulations are never compared: the same peer announces the same
 * address with other encapsulations.
 *
 * Locking: none of these takes the participant's exclusive area; the
 * search opens one record area at a time. The reference count runs without
 * a table lock, so a record added or removed meanwhile may be counted or
 * missed.
 */
#ifndef disc_remoteParticipant_RemoteParticipantsByLocator_h
#define disc_remoteParticipant_RemoteParticipantsByLocator_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioConfigurator;
struct ORXNetioLocator;
struct PRESParticipant;
struct VRAKCursor;
struct VRAKWorker;

/* Advances cursor (started on "remoteParticipant", placed) through the
 * table counting the records that announced locator: into *configured for
 * records whose configuration was received, else *bootstrapOnly (both
 * added to). countAll 0 stops at the first matching record, the cursor
 * standing on it and guidBuffer (may be null) holding its GUID prefix
 * (object id untouched); countAll 1 counts every match of every record (a
 * record announcing the locator twice counts twice). configurator may be
 * null (no normalisation). 1 when the search ran, the cursor left not
 * positioned when it reached the end; 0 (logged) when a record area could
 * not be opened, the cursor keeping its position. */
ORXDllExport int32_t PRESRemoteParticipantCursor_findRemoteParticipantsWithLocator(
    struct VRAKCursor *cursor, int32_t *configured, int32_t *bootstrapOnly, struct MIGRtpsGuid *guidBuffer,
    const struct ORXNetioLocator *locator, int32_t countAll, struct ORXNetioConfigurator *configurator,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Counts the remote participants that use locator (counts added to the
 * caller's counters, which the caller zeroes). A participant not enabled
 * counts nothing and gives 1. 0 (logged) on failure. */
ORXDllExport int32_t PRESParticipant_getDiscoveryLocatorRemoteParticipantRefCount(
    struct PRESParticipant *participant, int32_t *configured, int32_t *bootstrapOnly,
    const struct ORXNetioLocator *locator, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Takes locator out of "ignoredLocator". 1 when it is no longer ignored,
 * also when it never was; 0 (logged) when the table cannot be used. */
ORXDllExport int32_t PRESParticipant_unignoreLocator(struct PRESParticipant *participant,
                                                     const struct ORXNetioLocator *locator,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 for a multicast address as described above. */
ORXDllExport int32_t PRESParticipant_isMulticastLocatorAddress(const struct ORXNetioLocator *locator) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_RemoteParticipantsByLocator_h */
