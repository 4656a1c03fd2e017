/* The QoS mapping of the builtin endpoints; see BuiltinEndpointSettings.h. */
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"

#include "pres/common/EndpointParameter.h"
#include "pres/common/QosPolicy.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"

namespace {

// Tests the seconds alone, so the fraction of an unset time is ignored. A zero duration is a real
// value and is written, which PRESBuiltinEndpointSettings_setNonBlocking depends on.
void besSetTime(ORXNtpTime *target, const ORXNtpTime &value) noexcept
{
    if (value.sec != PRES_PS_TIME_UNSET_SEC) *target = value;
}

// Kind 0 is a real choice here (volatile durability, automatic liveliness), so the keep marker has
// to be a value other than 0.
void besSetKind(int32_t *target, int32_t kind) noexcept
{
    if (kind != PRES_BUILTIN_KIND_KEEP) *target = kind;
}

/* Durability, reliability and liveliness, wherever the record keeps them. */
void besApplyQos(const PRESBuiltinEndpointSettings &s, int32_t *durabilityKind, PRESReliabilityQosPolicy *reliability,
                 PRESLivelinessQosPolicy *liveliness) noexcept
{
    besSetKind(durabilityKind, s.durabilityKind);
    besSetKind(&reliability->kind, s.reliabilityKind);
    besSetTime(&reliability->maxBlockingTime, s.maxBlockingTime);
    besSetKind(&liveliness->kind, s.livelinessKind);
    besSetTime(&liveliness->leaseDuration, s.leaseDuration);
    // 0 is the keep marker for this count, so a record's count cannot be set to 0 through the
    // settings.
    if (s.assertionsPerLeaseDuration != 0) liveliness->assertionsPerLeaseDuration = s.assertionsPerLeaseDuration;
}

/* The fields a local endpoint's discovery parameter shares with its
 * announcement. */
void besApplyParameter(const PRESBuiltinEndpointSettings &s, DISCBuiltinEndpointParameter *common) noexcept
{
    besApplyQos(s, &common->durabilityQosPolicy.kind, &common->reliabilityQosPolicy, &common->livelinessQosPolicy);
}

void besApplyHistory(const PRESBuiltinEndpointSettings &s, PRESHistoryQosPolicy *history) noexcept
{
    // A negative depth is treated like 0. Kind and depth are written together or not at all, so a
    // new depth is never combined with the record's former kind.
    if (s.historyDepth <= 0) return;
    history->kind = PRES_BUILTIN_HISTORY_KEEP_LAST;
    history->depth = s.historyDepth;
}

} // namespace

// Run this before filling single fields: a merely zeroed record would not be neutral, as it would
// force volatile durability, a zero blocking time and an empty protocol word.
void PRESBuiltinEndpointSettings_initialize(struct PRESBuiltinEndpointSettings *settings) noexcept
{
    settings->durabilityKind = PRES_BUILTIN_KIND_KEEP;
    settings->reliabilityKind = PRES_BUILTIN_KIND_KEEP;
    settings->maxBlockingTime = ORXNtpTime{PRES_PS_TIME_UNSET_SEC, 0};
    settings->livelinessKind = PRES_BUILTIN_KIND_KEEP;
    settings->leaseDuration = ORXNtpTime{PRES_PS_TIME_UNSET_SEC, 0};
    settings->assertionsPerLeaseDuration = 0;
    settings->historyDepth = 0;
    settings->protocolWord = PRES_BUILTIN_PROTOCOL_KEEP;
}

void PRESBuiltinEndpointSettings_initializeReliableDurable(struct PRESBuiltinEndpointSettings *settings) noexcept
{
    // Has to come first, since it overwrites every field; the assertion count and history depth
    // stay at their keep values.
    PRESBuiltinEndpointSettings_initialize(settings);
    settings->durabilityKind = PRES_BUILTIN_DURABILITY_TRANSIENT_LOCAL;
    settings->reliabilityKind = PRES_BUILTIN_RELIABILITY_RELIABLE;
    ORXNtpTime_packFromMillisec(&settings->maxBlockingTime, 100);
    settings->livelinessKind = PRES_BUILTIN_LIVELINESS_AUTOMATIC;
    ORXNtpTime_setInfinite(&settings->leaseDuration);
    settings->protocolWord = PRES_BUILTIN_PROTOCOL_RELIABLE;
}

// Call it after either initializer, as both set the blocking time again. After the reliable
// durable one, 100 ms becomes 0, and the apply functions still write it because 0 seconds is not
// the unset marker.
void PRESBuiltinEndpointSettings_setNonBlocking(struct PRESBuiltinEndpointSettings *settings) noexcept
{
    settings->maxBlockingTime = ORXNtpTime{0, 0};
}

void PRESBuiltinEndpointSettings_applyToWriter(const struct PRESBuiltinEndpointSettings *settings,
                                               struct PRESPsWriterProperty *property) noexcept
{
    besApplyParameter(*settings, &property->parameter.common);
    besApplyHistory(*settings, &property->historyQosPolicy);
    // Replaces the whole mask instead of adding bits: a property holding 0x2 given the word 0x1
    // ends with 0x1.
    if (settings->protocolWord != PRES_BUILTIN_PROTOCOL_KEEP) property->endpointKindMask = settings->protocolWord;
}

void PRESBuiltinEndpointSettings_applyToReader(const struct PRESBuiltinEndpointSettings *settings,
                                               struct PRESPsReaderProperty *property) noexcept
{
    besApplyParameter(*settings, &property->parameter.common);
    besApplyHistory(*settings, &property->historyQosPolicy);
    if (settings->protocolWord != PRES_BUILTIN_PROTOCOL_KEEP) property->endpointKindMask = settings->protocolWord;
}

void PRESBuiltinEndpointSettings_applyToRemote(const struct PRESBuiltinEndpointSettings *settings,
                                               struct PRESPsRemoteEndpointParameter *remote) noexcept
{
    // The remote record holds these policies directly, not under parameter.common; historyDepth
    // and protocolWord in the settings are ignored.
    besApplyQos(*settings, &remote->durabilityKind, &remote->reliabilityQosPolicy, &remote->livelinessQosPolicy);
}

int32_t PRESBuiltinEndpointSettings_clearKeyProtection(uint32_t *mask) noexcept
{
    const uint32_t validKey = PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID | PRES_BUILTIN_SECURITY_KEY_PROTECTED;
    // Both bits must be set. A mask with 0x20 but without the valid bit is left untouched and
    // gives 0, as does a second call on a mask already cleared.
    if ((*mask & validKey) != validKey) return 0;
    *mask &= ~PRES_BUILTIN_SECURITY_KEY_PROTECTED;
    return 1;
}
