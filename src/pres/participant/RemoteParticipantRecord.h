/* The records of the participant's three remote-participant tables
 * ("remoteParticipant", "remoteParticipantPendingAuthentication" and
 * "remoteParticipantSecurity"), as far as the participant core reads them.
 * The remote-participant component fills and removes the records; the
 * participant's events (ParticipantEvents.h) read and change them through
 * the tables' cursors. A remote participant record may carry further
 * members after the ones below (its locator lists): readers here use only
 * these.
 *
 * Locking: a record's read-write area is changed only between
 * VRAKCursor_modifyReadWriteArea and VRAKCursor_finishReadWriteArea.
 */
#ifndef pres_participant_RemoteParticipantRecord_h
#define pres_participant_RemoteParticipantRecord_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

/* Kinds of security records of one remote participant (the second part of
 * the security table's key). */
#define PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION 0u
#define PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN 1u
#define PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL 2u

/* Security states of a remote participant. */
#define PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNINITIATED 0
#define PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED 1
#define PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS 2
#define PRES_REMOTE_PARTICIPANT_AUTHENTICATION_FAILED 3
#define PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED 4
#define PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED 5
#define PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED 6
#define PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED_SUBJECT_NAME_WHITELIST 7
#define PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED 8

/* Key of the security table: the remote GUID prefix, then the kind;
 * ordered as four unsigned words. */
struct PRESRemoteParticipantSecurityKey {
    struct MIGRtpsGuidPrefix prefix;
    uint32_t kind; /* PRES_REMOTE_PARTICIPANT_SECURITY_KIND_* */
};

/* Read-only area of a security record: its remote participant's record
 * (manager null when the record has none). */
struct PRESRemoteParticipantSecurityRO {
    struct VRAKWeakReference remoteParticipant;
};

/* Read-write area of a security record. */
struct PRESRemoteParticipantSecurityRW {
    void *cryptoHandle;
    int32_t state; /* PRES_REMOTE_PARTICIPANT_AUTHENTICATION_* / AUTHORIZATION_* */
    void *remoteIdentityHandle;
    void *remotePermissionsHandle;
    int32_t handshakeMessagePending;
    void *handshakeMessage;
    void *authenticationRequestMessage;
    void *participantCryptoTokensMessage;
    int32_t identityCredentialTokenPending;
    int32_t identityStatusTokenPending;
    int32_t permissionsCredentialTokenPending;
    /* The key revision the remote participant last acknowledged, compared
     * as (high word, low word). */
    uint32_t acknowledgedKeyRevision[2];
};

/* Read-write area of a remote participant record (key: the remote GUID
 * prefix) in the remote participant and the pending-authentication
 * tables. */
struct PRESRemoteParticipantRW {
    struct ORXNtpTime manualLivelinessTs;
    struct ORXNtpTime autoLivelinessTs;
    struct ORXNtpTime secureManualLivelinessTs;
    struct ORXNtpTime secureAutoLivelinessTs;
    uint32_t productVersion;
    uint32_t compatibilityWord;
    uint16_t vendorId;
    int32_t serviceKind;
    struct VRAKWeakReference mainSecurity;             /* in the security table, or empty */
    struct VRAKWeakReference reauthenticationSecurity; /* in the security table, or empty */
    int32_t state;
    int32_t unregistered;
    void *securityInfo;
    uint32_t finalWord;
    /* ---- Default locators (RemoteParticipantReachability.h) ---- */
    /* As the remote participant announced them (filled by discovery; host
     * names not kept). Each locator's disabled member holds its
     * reachability as the participant last reported it: 0 reachable, 1
     * lost. */
    struct PRESLocatorQosPolicy defaultUnicastLocators;
    struct PRESLocatorQosPolicy defaultMulticastLocators;
    /* ---- end ---- */
};

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantRecord_h */
