/* The writer-history driver settings of an enabled writer
 * (PsWriterDriverSettings.h). */
#include "pres/psService/localEndpoint/PsWriterDriverSettings.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "netio/configurator/Configurator.h"
#include "pres/common/PersistentStorage.h"
#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"
#include "pres/participant/Participant.h"
#include "pres/topicType/LocalTypeRegistration.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverConfig.h"
#include "xcdr/interpreter/Interpreter.h"

namespace {

const char *const LOCAL_DURABILITY = "dds.data_writer.history.local_durability";
const char *const PURGE_AFTER_ACK = "dds.data_writer.history.purge_samples_after_acknowledgment";
const char *const ENDIANNESS = "dds.participant.endianness";

// Bundles what the helpers below share, so that each takes one argument. It holds references, so
// it is valid only while the caller's property and input live. The helpers write straight into p,
// and a field they leave alone keeps the value the caller put there.
struct WdsCall {
    PRESWriterHistoryDriverProperty &p;
    const PRESPsWriterDriverSettingsInput &in;
    const char *method;
    VRAKWorker *worker;
};

// The result is the constant false, so a caller can log the bad value and fail in one return
// statement.
bool wdsNotBoolean(const WdsCall &c, const char *name) noexcept
{
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "Property '%s' does not have a boolean value\n", name);
    return false;
}

/* A boolean of the writer's list, else (withParticipant) of the
 * participant's. */
bool wdsBoolean(const WdsCall &c, int32_t *out, const char *name, int32_t defaultValue, bool withParticipant) noexcept
{
    // Without the participant fallback, a value set only on the participant has no effect on the
    // writer. out may point directly at a driver property field.
    const int32_t ok = withParticipant
                           ? PRESSequenceProperty_getBoolean2(c.in.participantProperties, c.in.writerProperties, out,
                                                              nullptr, name, defaultValue)
                           : PRESSequenceProperty_getBoolean(c.in.writerProperties, out, nullptr, name, defaultValue);
    return ok ? true : wdsNotBoolean(c, name);
}

/* An integer of the writer's list, else of the participant's. */
bool wdsInteger(const WdsCall &c, int32_t *out, const char *name, int32_t defaultValue) noexcept
{
    // defaultValue arrives by value, so a caller may pass the same variable as default and as
    // output, as the compliance masks do.
    if (PRESSequenceProperty_getInt2(c.in.participantProperties, c.in.writerProperties, out, name, defaultValue)) {
        return true;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s property",
                               name);
    return false;
}

/* A finite or infinite time as it stands; an unset one leaves the
 * driver's infinite default. */
void wdsTakeTime(ORXNtpTime *to, const ORXNtpTime &from) noexcept
{
    // Skipping an unset time works only because the property already carries its defaults when the
    // filling starts; this function never writes a default itself.
    if (PRESPsTime_classify(&from) != PRES_PS_TIME_UNSET) *to = from;
}

void wdsFillTimes(const WdsCall &c) noexcept
{
    // Null protocol or lifecycle settings leave their times at the defaults, just as unset times
    // do.
    if (c.in.protocol != nullptr) {
        wdsTakeTime(&c.p.keepDurationMin, c.in.protocol->minSampleKeepDuration);
        wdsTakeTime(&c.p.keepDurationMax, c.in.protocol->maxSampleKeepDuration);
        wdsTakeTime(&c.p.keepDurationPeriod, c.in.protocol->sampleSeparationDuration);
    }
    if (c.in.lifecycle != nullptr) {
        wdsTakeTime(&c.p.autopurgeUnregisteredInstancesDelay, c.in.lifecycle->autopurgeUnregisteredInstancesDelay);
        wdsTakeTime(&c.p.autopurgeDisposedInstancesDelay, c.in.lifecycle->autopurgeDisposedInstancesDelay);
    }
}

/* The durability kind in force and the storage settings. */
bool wdsFillDurability(const WdsCall &c) noexcept
{
    const PRESDurabilityQosPolicy &d = *c.in.durability;
    int32_t kind = d.kind;
    // Only kinds 1 to 3 can be changed by properties; any other kind passes through and neither
    // property is read. The local durability property wins, and purging is looked up only when it
    // is absent. For example, kind 2 becomes 0 or 1 when the property names volatile or transient
    // local, becomes 0 when only purging is on, and otherwise stays 2.
    if (kind >= 1 && kind <= 3) {
        const char *local =
            PRESSequenceProperty_getValue2(c.in.participantProperties, c.in.writerProperties, LOCAL_DURABILITY);
        if (local != nullptr) {
            if (strcasecmp(local, "DDS_VOLATILE_DURABILITY_QOS") == 0) {
                kind = 0;
            } else if (strcasecmp(local, "DDS_TRANSIENT_LOCAL_DURABILITY_QOS") == 0) {
                kind = 1;
            } else {
                // An unknown name fails the whole fill instead of falling back to the QoS kind, so
                // a misspelled value cannot go unnoticed.
                PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                           "%s property. Unexpected value", LOCAL_DURABILITY);
                return false;
            }
        } else {
            int32_t purge = 0;
            if (!wdsBoolean(c, &purge, PURGE_AFTER_ACK, 0, true)) return false;
            if (purge) kind = 0;
        }
    }
    c.p.durabilityKind = kind;
    // The storage settings are copied from the QoS even when the kind was lowered above; the two
    // are independent here.
    c.p.storageSettings = d.storageSettings;
    // The storage caches take their sizes from the writer's own resource limits, so this block
    // needs both enabled storage and known limits.
    if (d.storageSettings.enable && c.in.resourceLimits != nullptr) {
        const PRESPsResourceLimits &rl = *c.in.resourceLimits;
        c.p.storageRestore = 1;
        c.p.storageInMemoryState = 0;
        c.p.storageInstanceCacheInitial = rl.initialInstances;
        c.p.storageInstanceCacheMax = rl.maxInstances;
        c.p.storageSampleCacheInitial = rl.initialSamples;
        c.p.storageSampleCacheMax = rl.maxSamples;
    }
    return true;
}

/* The initial send window w is the smaller of the protocol's minimal send
 * window and the limit L (the history sample limit, or the maximal send
 * window when that is smaller or the history is unlimited). When the
 * history sample limit is both, the history bounds the window: 0. */
void wdsFillSendWindow(const WdsCall &c) noexcept
{
    const int32_t history = c.in.historySampleLimit;
    const int32_t minimal = c.in.protocol != nullptr ? c.in.protocol->minSendWindowSize : 0;
    const int32_t maximal = c.in.protocol != nullptr ? c.in.protocol->maxSendWindowSize : 0;
    // A history of -1 means unlimited and must be tested first, because as a plain number it would
    // compare below any real window. On a tie the maximal window is taken, which equals the
    // history limit anyway.
    const int32_t limit = history == -1 || maximal <= history ? maximal : history;
    const int32_t window = minimal < limit ? minimal : limit;
    // With a minimal window of 32 and a maximal one of 256, a history of 100 gives limit 100 and
    // window 32, so 32 is stored. A history of 20 gives limit and window 20, equal to the history,
    // so 0 is stored. An unlimited history gives 32.
    c.p.sendWindowSize = history != -1 && history == window && history == limit ? 0 : window;
}

bool wdsFillFlags(const WdsCall &c) noexcept
{
    PRESWriterHistoryDriverProperty &p = c.p;
    // The chain stops at the first value that is not boolean, leaving the later fields unread. The
    // reader acknowledgment state and the virtual writer tracking come from the writer's list
    // alone; the other two fall back to the participant's.
    if (!wdsBoolean(c, &p.keepReaderAppAckState, "dds.data_writer.protocol.keep_reader_appack_state", 1, false) ||
        !wdsBoolean(c, &p.allowOutOfOrderWrite, "dds.data_writer.history.allow_out_of_order_write", 0, true) ||
        !wdsBoolean(c, &p.sourceTimestampAutopurgeDelay,
                    "dds.data_writer.history.source_timestamp_based_autopurge_instances_delay", 0, true) ||
        !wdsBoolean(c, &p.virtualWriterInfoTracking, "dds.data_writer.history.enable_virtual_writer_info_tracking", 0,
                    false)) {
        return false;
    }
    /* The driver duplicates the text when it is made. */
    p.keyMaterialKey = const_cast<char *>(PRESSequenceProperty_getValue2(
        c.in.participantProperties, c.in.writerProperties, "dds.data_writer.history.key_material_key"));
    return true;
}

bool wdsFillWire(const WdsCall &c) noexcept
{
    PRESWriterHistoryDriverProperty &p = c.p;
    // Without a configurator the maximal message size keeps the caller's value. The null argument
    // skips the minimal size, which is not needed here.
    if (c.in.configurator != nullptr &&
        !ORXNetioConfigurator_getMinMaxMessageSize(c.in.configurator, nullptr, &p.maxMessageSize, c.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Transport max message size\n");
        return false;
    }
    /* The masks are bit sets read as 32-bit integers. */
    int32_t xtypes = (int32_t)ORXXCdrInterpreter_getGlobalXtypeComplianceMask();
    // The process-wide masks serve as defaults, so a property replaces the whole mask rather than
    // adding bits to it.
    int32_t rpc = (int32_t)PRESCommon_getGlobalRpcComplianceMask();
    if (!wdsInteger(c, &xtypes, "dds.xtypes.compliance_mask", xtypes) ||
        !wdsInteger(c, &rpc, "dds.rpc.compliance_mask", rpc)) {
        return false;
    }
    // The casts restore the bit pattern: a mask read as -1 is stored as 0xFFFFFFFF.
    p.xtypesComplianceMask = (uint32_t)xtypes;
    p.rpcComplianceMask = (uint32_t)rpc;
    int32_t endianness = -1;
    if (!wdsInteger(c, &endianness, ENDIANNESS, -1)) return false;
    // The value is checked in a local variable and stored only afterwards, so a rejected one never
    // reaches the property.
    if (endianness < -1 || endianness > 1) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, c.method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "%s property. Unexpected value %d (-1, 0 or 1)", ENDIANNESS, (int)endianness);
        return false;
    }
    p.endianness = endianness;
    return true;
}

/* The liveliness writer's object id: its key-hash settings are the
 * participant's. */
constexpr uint32_t INTER_PARTICIPANT_WRITER_OID = 0x000200C2u;

/* A boolean of the participant's list alone. */
bool wdsParticipantBoolean(const WdsCall &c, int32_t *out, const char *prefix, const char *rest,
                           int32_t defaultValue) noexcept
{
    // The longest name built here has 88 characters (a prefix of 55 and a rest of 33), so it fits
    // with its terminator. snprintf would silently cut a longer one, and the lookup would then use
    // the wrong name.
    char name[128];
    snprintf(name, sizeof(name), "%s%s", prefix, rest);
    if (PRESSequenceProperty_getBoolean(c.in.participantProperties, out, nullptr, name, defaultValue)) return true;
    return wdsNotBoolean(c, name);
}

bool wdsFillKeyHash(const WdsCall &c) noexcept
{
    PRESWriterHistoryDriverProperty &p = c.p;
    // Key hashes concern keyed writers only; for others the three fields stay as they came in.
    if (!c.in.keyed) return true;
    // Key kind 1 is tested before the object id and so decides when both apply. A null prefix
    // marks an ordinary writer.
    const char *prefix = c.in.keyKind == 1 ? "dds.participant.discovery_data_writer.protocol."
                         : c.in.objectId == INTER_PARTICIPANT_WRITER_OID
                             ? "dds.participant.inter_participant_data_writer.protocol."
                             : nullptr;
    if (prefix != nullptr) {
        // The inline key hash is disabled by default for key kind 1 but not for the liveliness
        // writer. The other two defaults are the same for both.
        const int32_t builtin = c.in.keyKind == 1 ? 1 : 0;
        return wdsParticipantBoolean(c, &p.disableInlineKeyHash, prefix, "disable_inline_keyhash", builtin) &&
               wdsParticipantBoolean(c, &p.disableInlineKeyHashInDispose, prefix, "disable_inline_keyhash_in_dispose",
                                     0) &&
               wdsParticipantBoolean(c, &p.disableSerializeKeyInDispose, prefix, "disable_serialize_key_in_dispose", 1);
    }
    // For an ordinary writer the protocol settings decide the inline key hash, and serializing the
    // key in a dispose cannot be disabled by property.
    p.disableInlineKeyHash = c.in.protocol != nullptr && c.in.protocol->disableInlineKeyHash != 0 ? 1 : 0;
    p.disableSerializeKeyInDispose = 0;
    return wdsBoolean(c, &p.disableInlineKeyHashInDispose, "dds.data_writer.protocol.disable_inline_keyhash_in_dispose",
                      0, true);
}

/* A reliable writer sends virtual heartbeats when it has a sample count or
 * a finite period for them, or the automatic period under group access
 * scope without keeping its own virtual GUID. Without protocol settings
 * the defaults (no count, infinite period) send none. */
int32_t wdsVirtualHeartbeats(const PRESPsWriterDriverSettingsInput &in) noexcept
{
    if (in.reliabilityKind != PRES_PS_RELIABILITY_RELIABLE || in.protocol == nullptr) return 0;
    const PRESPsWriterProtocolSettings &w = *in.protocol;
    // A sample count settles the answer before the period is looked at; -1 means no count.
    if (w.samplesPerVirtualHeartbeat != -1) return 1;
    const ORXNtpTime &period = w.virtualHeartbeatPeriod;
    // Seconds of -1 with a zero fraction mark the automatic period. It must be caught here, since
    // -1 would pass the finite test below.
    if (period.sec == -1 && period.frac == 0) {
        return in.accessScope == PRES_PS_ACCESS_SCOPE_GROUP && in.keepsOwnVirtualGuid != 1 ? 1 : 0;
    }
    // Seconds of 0xFFFFFFFF or more count as infinite: a period of 10 s gives 1, an infinite one
    // 0. The cast keeps the comparison signed.
    return period.sec < (int64_t)0xFFFFFFFF ? 1 : 0;
}

/* Filtering on serialized data, virtual heartbeats and sample signatures. */
bool wdsFillProtocolFlags(const WdsCall &c) noexcept
{
    PRESWriterHistoryDriverProperty &p = c.p;
    p.filterOnSerializedDataDefault = c.in.filterOnSerialized != 0 ? 1 : 0;
    p.virtualHeartbeats = wdsVirtualHeartbeats(c.in);
    // A required signature bypasses the property, so setting it to false cannot switch the
    // signature off.
    if (c.in.signatureRequired) {
        p.computeSampleSignature = 1;
    } else if (!wdsBoolean(c, &p.computeSampleSignature, "dds.data_writer.compute_sample_signature", 0, false)) {
        return false;
    }
    // The key id is set only when signatures are computed, whereas the companion flag below
    // applies regardless.
    if (p.computeSampleSignature) p.signatureKeyId = (int32_t)c.in.epochId;
    if (c.in.signatureCompanion) p.signatureValue = 1;
    return true;
}

} // namespace

// The return value reports only whether the question could be answered; the answer is in
// requiresFilter, which is also 0 on failure. Callers must therefore check the result before using
// it.
int32_t PRESPsService_typeRequiresFilterOnSerialized(struct PRESPsService *service,
                                                     const struct VRAKWeakReference *topicRef, int32_t *requiresFilter,
                                                     struct VRAKWorker *worker) noexcept
{
    *requiresFilter = 0;
    PRESParticipant *participant = service->core.participant;
    if (participant == nullptr) return 1; /* a service without participant: nothing to ask */
    PRESLocalTypeRO type;
    memset(&type, 0, sizeof(type));
    if (!PRESTopic_getLocalTypeRO(topicRef, &type, participant, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, "PRESTopic_typeRequiresFilterOnSerialized",
                              ORX_LOG_GET_FAILURE_s, "local type");
        return 0;
    }
    *requiresFilter = type.requiresFilterOnSerialized != 0 ? 1 : 0;
    return 1;
}

// The property must arrive holding the driver's defaults, because many fields are written only
// when the input has something to say. On 0 it may be partly filled and the cause has been logged.
int32_t PRESPsService_fillWriterDriverSettings(struct PRESWriterHistoryDriverProperty *property,
                                               const struct PRESPsWriterDriverSettingsInput *in, const char *method,
                                               struct VRAKWorker *worker) noexcept
{
    const WdsCall c{*property, *in, method, worker};
    wdsFillTimes(c);
    wdsFillSendWindow(c);
    // The steps run left to right and stop at the first failure. A null durability counts as
    // success and leaves the durability and storage fields untouched.
    return (in->durability == nullptr || wdsFillDurability(c)) && wdsFillFlags(c) && wdsFillWire(c) &&
                   wdsFillKeyHash(c) && wdsFillProtocolFlags(c)
               ? 1
               : 0;
}
