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
#include "osapi/hash/Hash.h"
#include "osapi/utility/Time.h"
#include "pres/common/PoolSequence.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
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
    /* ---- Announced identity (RemoteParticipantQueries.h) ---- */
    uint32_t productVersion; /* as in the remote participant record */
    uint16_t vendorId;
    /* ---- end ---- */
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
    /* ---- Handshake state (RemoteParticipantPrint.h) ---- */
    void *sharedSecretHandle; /* from the handshake, or null */
    void *handshakeHandle;    /* the handshake in progress, or null */
    struct ORXNtpTime authenticationStartTime;
    uint32_t lastHandshakeResult;                      /* latest handshake validation result; 1 at reset */
    uint32_t handshakeResendEnabled;                   /* 1 while the handshake message is resent */
    struct VRAKWeakReference credentialEventReference; /* or invalid */
    /* Latest sequence number of the local secure volatile writer this
     * participant acknowledged. */
    struct VRAKSequenceNumber latestAckedSecureVolatileSn;
    /* ---- end ---- */
    /* ---- Message identities (disc/remoteParticipant/RemoteParticipantHandshake.h) ---- */
    /* Bit (1 << service id): the held message of that service carries its
     * message identity already (a resend keeps it). Cleared when a new
     * message is put in its place. */
    uint32_t stampedMessages;
    /* ---- end ---- */
};

/* ---- Removed identities (RemoteParticipantPrint.h) ---- */
/* An entry of the participant's removed-identity list. */
struct PRESRemoteParticipantRemovedIdentityInfo {
    struct MIGRtpsGuidPrefix prefix;
    void *identityHandle;
    struct VRAKWeakReference credentialEventReference;
};
/* ---- end ---- */

/* ---- Announced data (filled by discovery: disc/builtin/RemoteParticipantParameterCopy.h) ---- */
/* Bit 31 of a protection mask marks it as valid. */
#define PRES_REMOTE_PARTICIPANT_PROTECTION_MASK_VALID 0x80000000u

struct PRESRemoteParticipantProtectionInfo {
    uint32_t bitmask;
    uint32_t pluginBitmask;
};

/* What a participant announces once, in its bootstrap data; any change of
 * these makes it a different participant. Buffers are owned by the
 * record. */
struct PRESRemoteParticipantAnnounced {
    uint16_t protocolVersion; /* major in the high byte */
    struct ORXNtpTime leaseDuration;
    int32_t domainId;
    /* In the participant's string table, or invalid (no tag). */
    struct VRAKWeakReference domainTag;
    /* Buffer from the participant's transport-info pool, or none. */
    struct PRESTransportInfoSeq transportInfo;
    /* A security channel sample holding the identity token, or null. No
     * sample is held until the security channel lends them. */
    void *identityTokenSample;
    struct PRESRemoteParticipantProtectionInfo securityProtectionInfo;
    /* Ten words, as discovery carries them: trust chain (supported,
     * required), message authentication (supported, required), key
     * establishment (supported, required), symmetric cipher (supported,
     * builtin endpoints required, builtin key exchange required, user
     * endpoints default required); copied, compared and printed whole. */
    struct PRESParticipantSecurityAlgorithmInfo securityAlgorithmInfo;
    struct PRESParticipantSecurityVendorProtectionInfo securityVendorProtectionInfo; /* bitmask, non-derived */
};

/* What the configuration data adds. */
struct PRESRemoteParticipantConfig {
    uint32_t builtinEndpoints;
    uint32_t extendedBuiltinEndpoints;
    uint32_t builtinEndpointQos; /* bit 31: present */
    /* Name and role name: 256-byte buffers of the participant-name pool,
     * or null. */
    struct PRESEntityNameQosPolicy participantName;
    struct ORXNtpTime reachabilityLeaseDuration;
    int32_t configReceived; /* 1 once the configuration data was copied in */
};

/* What was last accepted from the participant's signed discovery
 * samples. */
struct PRESRemoteParticipantSignatureSlot {
    uint64_t epoch;
    uint32_t nonce;
    struct ORXOsapiHash hash;
};
/* ---- end ---- */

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
    /* ---- Announced data and state (filled by discovery: disc/builtin/RemoteParticipantParameterCopy.h) ---- */
    /* The members above keep their names: vendorId, productVersion (major
     * in the high byte), serviceKind, unregistered and the liveliness
     * stamps belong to the announced data as well; mainSecurity is the
     * current security record, reauthenticationSecurity the record of a
     * re-authentication in progress. */
    struct PRESRemoteParticipantAnnounced announced;
    struct PRESRemoteParticipantConfig config;
    struct VRAKSequenceNumber lastSn;  /* last announcement taken in */
    struct PRESSequenceOctet userData; /* buffer from the user-data pool, or none */
    struct PRESRemoteParticipantSignatureSlot discoverySampleSignatures[2];
    struct VRAKInlineList sampleHashList; /* nodes of the sample-hash pool */
    /* The properties, plus "dds.domain_participant.domain_tag" when a tag
     * was announced; items and strings in one buffer of the property
     * pool, or none. */
    struct PRESSequenceProperty property;
    struct PRESLocatorQosPolicy metatrafficUnicastLocators;
    struct PRESLocatorQosPolicy metatrafficMulticastLocators; /* at most 4 used */
    struct VRAKWeakReference partition;                       /* in the QoS table's partitions, or invalid */
    /* Bit 0x08: the participant has a locator ping channel; bit 0x40: its
     * default unicast locators come with the bootstrap data. */
    uint32_t vendorBuiltinEndpoints;
    int32_t transportInfoMismatch; /* shared memory cannot be used with it */
    /* ---- end ---- */
};

/* ---- Product version word (RemoteParticipantParameterCopy.h) ---- */
/* Records keep a product version as one word, major in the high byte. */
static inline uint32_t PRESRemoteParticipant_productVersionToWord(const struct PRESProductVersion *version)
{
    return ((uint32_t)(uint8_t)version->major << 24) | ((uint32_t)(uint8_t)version->minor << 16) |
           ((uint32_t)(uint8_t)version->release << 8) | (uint32_t)(uint8_t)version->revision;
}
static inline struct PRESProductVersion PRESRemoteParticipant_productVersionOfWord(uint32_t word)
{
    struct PRESProductVersion version;
    version.major = (int8_t)(word >> 24);
    version.minor = (int8_t)(word >> 16);
    version.release = (int8_t)(word >> 8);
    version.revision = (int8_t)word;
    return version;
}
/* ---- end ---- */

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantRecord_h */
