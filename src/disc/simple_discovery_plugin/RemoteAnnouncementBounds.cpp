/* The bounds both simple participant discovery plug-ins put on what a
 * remote participant announces, before it is asserted: its lease within
 * the configured range, its locator lists within the configured length.
 * Works on the taken sample's record only, on the caller's thread; keeps
 * nothing. Every line is about a peer's input, so each goes through the
 * malformed-input rate limiter. */
#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin_impl.h"
#include "osapi/utility/Time.h"

namespace zeph::disc::detail {
namespace {

/* Whole seconds of a lease for a log line (an infinite one as -1). */
long long leaseSeconds(const ORXNtpTime &t) { return ORXNtpTime_isInfinite(&t) ? -1 : (long long)t.sec; }

void clampLease(const DISCSimpleParticipantDiscoveryBasePluginProperty &property, DISCBuiltinTopicParticipantData &data,
                const char *method, VRAKWorker *worker)
{
    ORXNtpTime &lease = data.parameter->leaseDuration;
    const ORXNtpTime *bound = nullptr;
    if (ORXNtpTime_isInfinite(&lease) || ORXNtpTime_compare(&lease, &property.remoteLeaseDurationMax) > 0) {
        bound = &property.remoteLeaseDurationMax;
    } else if (ORXNtpTime_compare(&lease, &property.remoteLeaseDurationMin) < 0) {
        bound = &property.remoteLeaseDurationMin;
    }
    if (bound == nullptr) return;
    ORXLog_malformedInputParamMsg(DISCLog, ORX_LOG_MODULE_DISC, ORX_LOG_BIT_WARNING, DISC_SUBMODULE_MASK_SDP, worker,
                                  method, ORX_LOG_MODIFY_TEMPLATE,
                                  "lease of remote participant 0x%08X,0x%08X,0x%08X (%lld s, -1: infinite) taken "
                                  "as %lld s.",
                                  data.key.hostId, data.key.appId, data.key.instanceId, leaseSeconds(lease),
                                  (long long)bound->sec);
    lease = *bound;
}

/* Cuts count to limit; the locators cut. */
uint32_t cut(uint32_t *count, uint32_t limit)
{
    if (*count <= limit) return 0;
    const uint32_t dropped = *count - limit;
    *count = limit;
    return dropped;
}

void trimLocators(const DISCSimpleParticipantDiscoveryBasePluginProperty &property,
                  DISCBuiltinTopicParticipantData &data, const char *method, VRAKWorker *worker)
{
    /* 0 or less: what the record holds. */
    const uint32_t limit = property.remoteLocatorListMaxLength > 0
                               ? (uint32_t)property.remoteLocatorListMaxLength
                               : (uint32_t)DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX;
    PRESParticipantParameter &p = *data.parameter;
    const uint32_t dropped =
        cut(&p.metatrafficUnicastLocators.count, limit) + cut(&p.metatrafficMulticastLocators.count, limit) +
        cut(&p.defaultUnicastLocators.count, limit) + cut(&p.defaultMulticastLocators.count, limit);
    if (dropped == 0) return;
    ORXLog_malformedInputParamMsg(DISCLog, ORX_LOG_MODULE_DISC, ORX_LOG_BIT_WARNING, DISC_SUBMODULE_MASK_SDP, worker,
                                  method, ORX_LOG_MODIFY_TEMPLATE,
                                  "%u locators of remote participant 0x%08X,0x%08X,0x%08X dropped: at most %u per "
                                  "list are kept.",
                                  dropped, data.key.hostId, data.key.appId, data.key.instanceId, limit);
}

} // namespace

void sdpBoundAnnouncedParticipant(const DISCSimpleParticipantDiscoveryBasePluginProperty &property,
                                  DISCBuiltinTopicParticipantData *data, const char *method, VRAKWorker *worker)
{
    if (data == nullptr || data->parameter == nullptr) return;
    clampLease(property, *data, method, worker);
    trimLocators(property, *data, method, worker);
}

} // namespace zeph::disc::detail
