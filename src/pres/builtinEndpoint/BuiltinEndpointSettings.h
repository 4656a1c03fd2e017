/* The QoS settings of the builtin endpoints of the participant-level
 * channels (liveliness, locator ping, participant announcement and
 * configuration): one table of kinds and protocol words and one way of
 * writing them into a local writer's or reader's property and into the
 * parameter of a remote endpoint, so every channel maps a chosen setting to
 * the same fields.
 *
 * A PRESBuiltinEndpointSettings names only what a builtin endpoint fixes;
 * every other field of the target record keeps the value it had (its
 * default, or what the channel's creator preset). The apply functions
 * never allocate and cannot fail; any thread, callers hold the record.
 *
 * Protocol word: the 16-bit endpoint kind mask of the property, saying
 * which protocol settings the property carries (bit 0 the reliable
 * protocol, bit 1 the anonymous one, bit 2 the anonymous writer's extra
 * switch). */
#ifndef pres_builtinEndpoint_BuiltinEndpointSettings_h
#define pres_builtinEndpoint_BuiltinEndpointSettings_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct DISCSecurityProtectionInfo;
struct PRESPsReaderProperty;
struct PRESPsRemoteEndpointParameter;
struct PRESPsWriterProperty;

/* A kind of -1 leaves the record's kind. */
#define PRES_BUILTIN_KIND_KEEP (-1)

#define PRES_BUILTIN_DURABILITY_VOLATILE 0
#define PRES_BUILTIN_DURABILITY_TRANSIENT_LOCAL 1

#define PRES_BUILTIN_RELIABILITY_BEST_EFFORT 1
#define PRES_BUILTIN_RELIABILITY_RELIABLE 2

#define PRES_BUILTIN_LIVELINESS_AUTOMATIC 0
#define PRES_BUILTIN_LIVELINESS_MANUAL_BY_PARTICIPANT 1
#define PRES_BUILTIN_LIVELINESS_MANUAL_BY_TOPIC 2

#define PRES_BUILTIN_HISTORY_KEEP_LAST 0

#define PRES_BUILTIN_PROTOCOL_RELIABLE 0x1u
#define PRES_BUILTIN_PROTOCOL_ANONYMOUS 0x2u
#define PRES_BUILTIN_PROTOCOL_ANONYMOUS_SWITCH 0x4u
/* "Leave the record's protocol word": no builtin endpoint has word 0xFFFF. */
#define PRES_BUILTIN_PROTOCOL_KEEP 0xFFFFu

/* Bits of an endpoint's security attribute mask (valid only with
 * PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID, pres/common/QosPolicy.h). */
#define PRES_BUILTIN_SECURITY_KEY_PROTECTED 0x20u
#define PRES_BUILTIN_SECURITY_LIVELINESS_PROTECTED 0x40u

/* What a builtin endpoint fixes. A kind of PRES_BUILTIN_KIND_KEEP or a
 * time whose seconds are -1 (unset) leaves the record's value;
 * historyDepth 0 leaves the record's history. */
struct PRESBuiltinEndpointSettings {
    int32_t durabilityKind;
    int32_t reliabilityKind;
    struct ORXNtpTime maxBlockingTime;
    int32_t livelinessKind;
    struct ORXNtpTime leaseDuration;
    int32_t assertionsPerLeaseDuration; /* 0: leave */
    int32_t historyDepth;               /* > 0: keep last with this depth */
    uint16_t protocolWord;              /* PRES_BUILTIN_PROTOCOL_KEEP: leave */
};

/* Settings that change nothing: fill the fields to fix afterwards. */
ORXDllExport void PRESBuiltinEndpointSettings_initialize(struct PRESBuiltinEndpointSettings *settings) ORX_NOEXCEPT;

/* The settings of the reliable durable channels (the secure participant
 * announcement, the service requests): transient-local and reliable with
 * 100 ms blocking, automatic liveliness with an infinite lease, the
 * reliable protocol; everything else left. */
ORXDllExport void
PRESBuiltinEndpointSettings_initializeReliableDurable(struct PRESBuiltinEndpointSettings *settings) ORX_NOEXCEPT;

/* For a reliable writer written from event threads (timers, checks), which
 * must never wait on a peer: a maximum blocking time of 0, so a write the
 * writer has no room for (its history full of samples not yet
 * acknowledged) fails at once with PRES_RETURN_TIMEOUT instead of waiting
 * up to 100 ms. */
ORXDllExport void PRESBuiltinEndpointSettings_setNonBlocking(struct PRESBuiltinEndpointSettings *settings) ORX_NOEXCEPT;

ORXDllExport void PRESBuiltinEndpointSettings_applyToWriter(const struct PRESBuiltinEndpointSettings *settings,
                                                            struct PRESPsWriterProperty *property) ORX_NOEXCEPT;
ORXDllExport void PRESBuiltinEndpointSettings_applyToReader(const struct PRESBuiltinEndpointSettings *settings,
                                                            struct PRESPsReaderProperty *property) ORX_NOEXCEPT;
/* Durability, reliability and liveliness of a remote endpoint's parameter
 * (a remote endpoint has no history or protocol word). */
ORXDllExport void PRESBuiltinEndpointSettings_applyToRemote(const struct PRESBuiltinEndpointSettings *settings,
                                                            struct PRESPsRemoteEndpointParameter *remote) ORX_NOEXCEPT;

/* Clears key protection from a valid attribute mask; returns 1 when it was
 * set (the caller warns with its own text), else 0. */
ORXDllExport int32_t PRESBuiltinEndpointSettings_clearKeyProtection(uint32_t *mask) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_builtinEndpoint_BuiltinEndpointSettings_h */
