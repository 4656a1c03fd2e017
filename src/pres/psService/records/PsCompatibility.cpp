/* Compatibility checks between a local and a remote endpoint
 * (PsCompatibility.h).
 *
 * Stateless: every check reads the two endpoint descriptions it is given
 * and writes only the incompatible-QoS status the caller hands over (held
 * under the local endpoint's RW area by the caller). The QoS rules run in
 * one table, in a fixed order, for both directions; the direction decides
 * only which side is the writer, the status record and a few message
 * texts.
 */
#include "pres/psService/records/PsCompatibility.h"

#include <inttypes.h>
#include <string.h>

#include "osapi/context/ActivityContext.h"
#include "pres/PresLog.h"
#include "pres/common/StringSequence.h"
#include "pres/participant/PartitionTable.h"
#include "pres/topicType/TypeAssignability.h"
#include "pres/topicType/TypeObjectTable.h"
#include "pres/psService/records/PsFilterMatch.h"
#include "transport/common/VendorId.h"

// The two log macros pin the submodule mask, so a call names just its level, worker, method and
// template. The ## before __VA_ARGS__ drops the preceding comma when a call has no further
// arguments.
#define PSC_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
// This form passes a reusable template and a separate printf-style format, whereas PSC_LOG takes a
// message that carries its own text.
#define PSC_PLOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                             \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

// A const object at namespace scope has internal linkage in C++ unless an extern declaration comes
// first. These declarations give the three messages external linkage with C names.
ORX_EXTERN_C_BEGIN
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PS_SERVICE_INCOMPATIBLE_QOS_sss[1];
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PS_SERVICE_FORCE_TYPE_VALIDATION_NO_TYPE_INFO_sss[1];
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PS_SERVICE_TYPE_NAMES_DO_NOT_MATCH_sss[1];
const struct ORXLogMessage PRES_LOG_PS_SERVICE_INCOMPATIBLE_QOS_sss[1] = {
    {0x20D1400u, "endpoints of topic '%s', local type '%s', and remote type '%s' have incompatible QoS\n"}};
// This message and the next are both filled by warnTopics, so their three %s must stay in the
// order topic, first type name, second type name.
const struct ORXLogMessage PRES_LOG_PS_SERVICE_FORCE_TYPE_VALIDATION_NO_TYPE_INFO_sss[1] = {
    {0x20D1401u, "reader for topic '%s', local type name '%s', and remote type name '%s' has force_type_validation "
                 "set to true, and type information is not available\n"}};
const struct ORXLogMessage PRES_LOG_PS_SERVICE_TYPE_NAMES_DO_NOT_MATCH_sss[1] = {
    {0x20D1402u, "type names for topic '%s' do not match ('%s', '%s') and type information is not available\n"}};
ORX_EXTERN_C_END

namespace zeph::pres::detail {
namespace {

// The name functions serve the log lines only and take no part in a verdict. A value outside the
// known range prints as "invalid" and is not rejected.
const char *reliabilityName(int32_t kind)
{
    switch (kind) {
    case PRES_RELIABILITY_KIND_BEST_EFFORT: return "best effort";
    case PRES_RELIABILITY_KIND_RELIABLE: return "reliable";
    default: return "invalid";
    }
}

// There is no case for protocol acknowledgment: the caller gets here only when the reader's kind
// differs from PRES_ACK_KIND_PROTOCOL, and it writes the writer's text as a literal.
const char *acknowledgmentName(int32_t kind)
{
    switch (kind) {
    case 1: return "application auto acknowledgment";
    case 2: return "application ordered acknowledgment";
    case 3: return "application explicit acknowledgment";
    default: return "invalid";
    }
}

// Unlike the other name functions this one has no "invalid" text: any value other than the recover
// kind prints as the no-recover one.
const char *instanceStateName(int32_t kind)
{
    return kind == PRES_RECOVER_INSTANCE_STATE_CONSISTENCY ? "PRES_RECOVER_INSTANCE_STATE_CONSISTENCY"
                                                           : "PRES_NO_RECOVER_INSTANCE_STATE_CONSISTENCY";
}

const char *ownershipName(int32_t kind)
{
    switch (kind) {
    case 0: return "shared";
    case 1: return "exclusive";
    default: return "invalid";
    }
}

const char *scopeName(int32_t scope)
{
    switch (scope) {
    case 0: return "instance";
    case 1: return "topic";
    case 2: return "group";
    case 3: return "highest offered";
    default: return "invalid";
    }
}

const char *livelinessName(int32_t kind)
{
    switch (kind) {
    case 0: return "automatic";
    case 1: return "manual by participant";
    case 2: return "manual by topic";
    default: return "invalid";
    }
}

const char *durabilityName(int32_t kind)
{
    switch (kind) {
    case 0: return "volatile";
    case 1: return "transient local";
    case 2: return "transient";
    case 3: return "persistent";
    default: return "invalid";
    }
}

const char *destinationOrderName(int32_t kind)
{
    switch (kind) {
    case 0: return "by reception timestamp";
    case 1: return "by source timestamp";
    default: return "invalid";
    }
}

/* Signed seconds first, then the unsigned fraction. */
bool isLonger(const ORXNtpTime &a, const ORXNtpTime &b) { return a.sec > b.sec || (a.sec == b.sec && a.frac > b.frac); }

// The conversion keeps the bit pattern for the %016llx formats, so a negative count stays
// recognisable: -1 second prints as ffffffffffffffff.
unsigned long long secondsOf(const ORXNtpTime &t) { return (unsigned long long)t.sec; }

/* One pair under the QoS rules. */
struct QosPair {
    const PRESPsCompatibilityEndpoint *writer;
    const PRESPsCompatibilityEndpoint *reader;
    bool localIsWriter;
    // Selects between two modes. Zero asks for the verdict alone: the walk stops at the first
    // failure and the status stays untouched. Nonzero runs all rules, logs each failure and counts
    // it.
    int32_t report;
    // The offered and requested statuses are different types, so the pair holds pointers to their
    // fields and one set of rules can update either. The caller keeps ownership of the record.
    int32_t *totalCount;
    int32_t *totalCountChange;
    int32_t *lastPolicyId;
    // Points at PRES_PS_QOS_POLICY_COUNT entries that are searched by policy id; the id is not an
    // index into them.
    PRESQosPolicyCount *policies;
    const char *method;
    VRAKWorker *worker;
    // Starts false, is set by countPolicy and is never cleared, so it holds the verdict over all
    // steps.
    bool failed;
};

// Records one failed rule. The same policy may be counted more than once for one pair: if a best
// effort writer with exactKindMatch meets a reliable reader, the first two rules both fail and the
// reliability count rises by 2, while the total rises by 1.
void countPolicy(QosPair &p, int32_t policyId)
{
    p.failed = true;
    // The failure is already marked above, so the verdict is right even when nothing may be
    // written to the status. A negative id stands for a failure that has no policy entry.
    if (!p.report || policyId < 0) return;
    *p.lastPolicyId = policyId;
    // An id that is missing from the table changes only the last policy id; no entry is added for
    // it.
    for (int32_t i = 0; i < PRES_PS_QOS_POLICY_COUNT; ++i) {
        if (p.policies[i].policy_id == policyId) {
            ++p.policies[i].count;
            return;
        }
    }
}

// P is expanded twice, so it should be a plain variable and not an expression with side effects.
#define PSC_INCOMPATIBLE(P, FORMAT, ...)                                                                               \
    PSC_PLOG(ORX_LOG_BIT_WARNING, (P).worker, (P).method, ORX_LOG_INCOMPATIBLE_QOS_TEMPLATE, FORMAT, ##__VA_ARGS__)

/* Rule 4: instance-state consistency (counted as reliability). */
bool instanceStateConsistencyFails(QosPair &p)
{
    const PRESReliabilityQosPolicy &w = p.writer->reliability;
    const PRESReliabilityQosPolicy &r = p.reader->reliability;
    // The two directions treat an old peer differently. Here a remote reader below the minimum
    // version passes without a log line, whatever kind it carries.
    if (p.localIsWriter) {
        if (!PRESProductVersion_isAtLeast(&p.reader->productVersion,
                                          &PRES_PRODUCT_VERSION_INSTANCE_STATE_CONSISTENCY) ||
            r.instanceStateConsistencyKind != PRES_RECOVER_INSTANCE_STATE_CONSISTENCY ||
            w.instanceStateConsistencyKind != PRES_NO_RECOVER_INSTANCE_STATE_CONSISTENCY) {
            return false;
        }
        if (p.report) {
            PSC_INCOMPATIBLE(p, "Instance state consistency kind: writer: (%s), reader: (%s)\n",
                             instanceStateName(w.instanceStateConsistencyKind),
                             instanceStateName(r.instanceStateConsistencyKind));
        }
        // Only the decision is returned; checkReliability does the counting, so the rule also
        // works when report is zero.
        return true;
    }
    // A local reader that does not ask for recovery accepts every writer, and the writer's version
    // is then not looked at.
    if (r.instanceStateConsistencyKind != PRES_RECOVER_INSTANCE_STATE_CONSISTENCY) return false;
    const PRESProductVersion &v = p.writer->productVersion;
    const PRESProductVersion &min = PRES_PRODUCT_VERSION_INSTANCE_STATE_CONSISTENCY;
    if (!PRESProductVersion_isAtLeast(&v, &min)) {
        if (p.report) {
            PSC_PLOG(ORX_LOG_BIT_WARNING, p.worker, p.method, ORX_LOG_INCOMPATIBLE_QOS_TEMPLATE,
                     "Instance state consistency kind: reader (%s), writer does not support instance state "
                     "consistency, writer version %d.%d.%d.%d, minimum supported version %d.%d.%d.%d.\n",
                     instanceStateName(r.instanceStateConsistencyKind), v.major, v.minor, v.release, v.revision,
                     min.major, min.minor, min.release, min.revision);
        }
        // An old writer only causes the warning above. The rule still passes, so the pair can
        // match and nothing is counted.
        return false;
    }
    if (w.instanceStateConsistencyKind != PRES_NO_RECOVER_INSTANCE_STATE_CONSISTENCY) return false;
    if (p.report) {
        PSC_INCOMPATIBLE(p, "Instance state consistency kind: writer (%s), reader (%s)\n",
                         instanceStateName(w.instanceStateConsistencyKind),
                         instanceStateName(r.instanceStateConsistencyKind));
    }
    return true;
}

/* Rules 1 to 4. */
void checkReliability(QosPair &p)
{
    const PRESReliabilityQosPolicy &w = p.writer->reliability;
    const PRESReliabilityQosPolicy &r = p.reader->reliability;
    // The comparison relies on kinds growing with the strength of the guarantee: a writer may
    // offer more than the reader requests, but not less.
    if (w.kind < r.kind) {
        if (p.report) {
            PSC_INCOMPATIBLE(p, "Reliability: writer (%s), reader (%s)\n", reliabilityName(w.kind),
                             reliabilityName(r.kind));
        }
        countPolicy(p, PRES_QOS_POLICY_ID_RELIABILITY);
        // Without report one failure settles the verdict. With report the walk goes on, so that
        // the status and the log show every rule the pair breaks. The same line ends most of the
        // rules below.
        if (!p.report) return;
    }
    // Catches what the rule above lets through, such as a reliable writer with a best effort
    // reader. Only the writer's flag is consulted.
    if (w.exactKindMatch && w.kind != r.kind) {
        if (p.report) {
            PSC_INCOMPATIBLE(p, "Reliability exact kind match enabled: writer (%s), reader (%s).\n",
                             reliabilityName(w.kind), reliabilityName(r.kind));
        }
        countPolicy(p, PRES_QOS_POLICY_ID_RELIABILITY);
        if (!p.report) return;
    }
    // Fails in one direction only: a writer limited to protocol acknowledgment cannot serve a
    // reader that uses an application kind, while the reverse pairing passes.
    if (w.acknowledgmentKind == PRES_ACK_KIND_PROTOCOL && r.acknowledgmentKind != PRES_ACK_KIND_PROTOCOL) {
        if (p.report) {
            PSC_INCOMPATIBLE(p, "Reliability acknowledgement kind: writer (%s), reader (%s)\n",
                             "protocol acknowledgment", acknowledgmentName(r.acknowledgmentKind));
        }
        countPolicy(p, PRES_QOS_POLICY_ID_RELIABILITY);
        if (!p.report) return;
    }
    if (instanceStateConsistencyFails(p)) countPolicy(p, PRES_QOS_POLICY_ID_RELIABILITY);
}

/* Rules 5 and 6. */
void checkOwnershipAndPresentation(QosPair &p)
{
    const PRESPsCompatibilityEndpoint &w = *p.writer, &r = *p.reader;
    // Ownership has no stronger or weaker side here: the kinds must be equal, so an exclusive
    // writer with a shared reader fails just as the reverse does.
    if (w.ownershipKind != r.ownershipKind) {
        if (p.report) {
            PSC_INCOMPATIBLE(p,
                             p.localIsWriter ? "Ownership: writer: (%s), reader: (%s)\n"
                                             : "Ownership: writer (%s), reader (%s)\n",
                             ownershipName(w.ownershipKind), ownershipName(r.ownershipKind));
        }
        countPolicy(p, PRES_QOS_POLICY_ID_OWNERSHIP);
        if (!p.report) return;
    }
    const PRESPresentationQosPolicy &wp = w.presentation, &rp = r.presentation;
    // The highest offered scope must be exempted first, because as the largest scope number it
    // would fail against any narrower writer. For the rest the writer's scope must reach the
    // reader's: writer topic (1) with reader group (2) fails, writer group with reader topic
    // passes.
    const bool scopeFails =
        rp.accessScope != PRES_PRESENTATION_SCOPE_HIGHEST_OFFERED && wp.accessScope < rp.accessScope;
    // Each access flag fails only when the reader asks for it (1) and the writer does not give it
    // (0). Scope, coherence and order form a single rule, so a pair that fails all three is
    // counted once under presentation.
    if (scopeFails || (rp.coherentAccess == 1 && wp.coherentAccess == 0) ||
        (rp.orderedAccess == 1 && wp.orderedAccess == 0)) {
        if (p.report) {
            PSC_INCOMPATIBLE(p, "Presentation: writer (%s, %s, %s), reader (%s, %s, %s)\n", scopeName(wp.accessScope),
                             wp.coherentAccess == 1 ? "coherent access" : "non-coherent access",
                             wp.orderedAccess == 1 ? "ordered access" : "unordered access", scopeName(rp.accessScope),
                             rp.coherentAccess == 1 ? "coherent access" : "non-coherent access",
                             rp.orderedAccess == 1 ? "ordered access" : "unordered access");
        }
        countPolicy(p, PRES_QOS_POLICY_ID_PRESENTATION);
    }
}

/* Rules 7 to 9. */
void checkLivelinessDurabilityDeadline(QosPair &p)
{
    const PRESPsCompatibilityEndpoint &w = *p.writer, &r = *p.reader;
    // Kind and lease are judged together and counted once. The kind must be at least the reader's,
    // the lease at most the reader's: a writer lease of 10 s against a reader lease of 5 s fails,
    // equal leases pass.
    if (w.liveliness.kind < r.liveliness.kind || isLonger(w.liveliness.leaseDuration, r.liveliness.leaseDuration)) {
        if (p.report) {
            PSC_INCOMPATIBLE(p, "Liveliness: writer (%s, {%016llx,%08X}), reader (%s, {%016llx,%08X})\n",
                             livelinessName(w.liveliness.kind), secondsOf(w.liveliness.leaseDuration),
                             w.liveliness.leaseDuration.frac, livelinessName(r.liveliness.kind),
                             secondsOf(r.liveliness.leaseDuration), r.liveliness.leaseDuration.frac);
        }
        countPolicy(p, PRES_QOS_POLICY_ID_LIVELINESS);
        if (!p.report) return;
    }
    // For example a volatile writer (0) fails a transient local reader (1), while a persistent
    // writer (3) satisfies every known reader kind.
    if (w.durability.kind < r.durability.kind) {
        if (p.report) {
            PSC_INCOMPATIBLE(p, "Durability: writer (%s), reader (%s)\n", durabilityName(w.durability.kind),
                             durabilityName(r.durability.kind));
        }
        countPolicy(p, PRES_QOS_POLICY_ID_DURABILITY);
        if (!p.report) return;
    }
    // The writer's promised period may be shorter than or equal to the requested one. A period of
    // 2 s passes for a reader that asks for 3 s, but not for one that asks for 1 s.
    if (isLonger(w.deadlinePeriod, r.deadlinePeriod)) {
        if (p.report) {
            PSC_INCOMPATIBLE(p, "Deadline: writer ({%016llx,%08X}), reader ({%016llx,%08X})\n",
                             secondsOf(w.deadlinePeriod), w.deadlinePeriod.frac, secondsOf(r.deadlinePeriod),
                             r.deadlinePeriod.frac);
        }
        countPolicy(p, PRES_QOS_POLICY_ID_DEADLINE);
    }
}

/* Rules 10 to 12. */
void checkLatencyOrderRepresentation(QosPair &p)
{
    const PRESPsCompatibilityEndpoint &w = *p.writer, &r = *p.reader;
    // With equal seconds the fraction decides: 0 s with fraction 0x80000000 is longer than 0 s
    // with 0x40000000 and fails as the writer's value.
    if (isLonger(w.latencyBudget, r.latencyBudget)) {
        if (p.report) {
            /* The two sides' lines differ as they stand (the local
             * reader's has no parenthesis before the reader's duration);
             * log scanners match each exactly. */
            PSC_INCOMPATIBLE(
                p,
                p.localIsWriter ? "Latency budget duration: writer ({%016llx,%08X}), reader ({%016llx,%08X})\n"
                                : "Latency budget duration: writer ({%016llx,%08X}), reader {%016llx,%08X})\n",
                secondsOf(w.latencyBudget), w.latencyBudget.frac, secondsOf(r.latencyBudget), r.latencyBudget.frac);
        }
        countPolicy(p, PRES_QOS_POLICY_ID_LATENCY_BUDGET);
        if (!p.report) return;
    }
    // A writer that orders by reception (0) fails a reader that wants source order (1); the
    // opposite pairing passes.
    if (w.destinationOrderKind < r.destinationOrderKind) {
        if (p.report) {
            PSC_INCOMPATIBLE(p, "Destination order kind: writer (%s), reader (%s)\n",
                             destinationOrderName(w.destinationOrderKind),
                             destinationOrderName(r.destinationOrderKind));
        }
        countPolicy(p, PRES_QOS_POLICY_ID_DESTINATION_ORDER);
        if (!p.report) return;
    }
    if (!PRESPsService_isDataRepresentationCompatible(&w.dataRepresentation, &r.dataRepresentation)) {
        if (p.report)
            PRESLog_warnIncompatibleDataRepresentation(p.method, &w.dataRepresentation, &r.dataRepresentation);
        countPolicy(p, PRES_QOS_POLICY_ID_DATA_REPRESENTATION);
    }
}

/* Every rule in order; without report the first failure ends the walk. */
int32_t runQosRules(QosPair &p)
{
    using Step = void (*)(QosPair &);
    // The order is visible outside. Without report it decides which failure ends the walk, and
    // with report the last failing policy stays as the last policy id: if ownership and deadline
    // both fail, deadline remains.
    static const Step STEPS[] = {checkReliability, checkOwnershipAndPresentation, checkLivelinessDurabilityDeadline,
                                 checkLatencyOrderRepresentation};
    for (Step step : STEPS) {
        step(p);
        // A step's own early return leaves only that step, so the walk has to be ended here as
        // well.
        if (p.failed && !p.report) return 0;
    }
    // The vendor test below looks at the remote side, which is the reader when the local endpoint
    // is the writer.
    const PRESPsCompatibilityEndpoint *remote = p.localIsWriter ? p.reader : p.writer;
    if (!PRESPsService_isWriterReaderSecurityCompatible(p.writer, p.reader, p.localIsWriter ? 1 : 0,
                                                        remote->vendorId != MIG_RTPS_VENDOR_OWN ? 1 : 0, p.report,
                                                        p.worker)) {
        // The id -1 marks the pair as failed without touching the per-policy counts or the last
        // policy id. A pair that fails on security alone therefore shows up only in the totals.
        countPolicy(p, -1);
        if (!p.report) return 0;
    }
    if (!p.failed) return 1;
    // Reached only with report set, because a failure without it has returned above. The totals
    // rise once per pair, however many rules have failed.
    ++*p.totalCount;
    ++*p.totalCountChange;
    const PRESPsCompatibilityEndpoint *local = p.localIsWriter ? p.writer : p.reader;
    // The pair may have failed without a shared topic name, in which case the index is -1 and the
    // message gets an empty text, not a null for its %s.
    const int32_t topic = PRESPsService_findMatchingTopicName(local, remote);
    PSC_LOG(ORX_LOG_BIT_WARNING, p.worker, p.method, PRES_LOG_PS_SERVICE_INCOMPATIBLE_QOS_sss,
            topic >= 0 && local->topicNames[topic] != nullptr ? local->topicNames[topic] : "",
            local->typeNameCount > 0 && local->typeNames[0] != nullptr ? local->typeNames[0] : "",
            remote->typeNameCount > 0 && remote->typeNames[0] != nullptr ? remote->typeNames[0] : "");
    return 0;
}

/* ---- Security ---- */

constexpr uint32_t VALID_BIT = 0x80000000u;

// One bit out of the mask is enough; callers that need all bits compare the masked word
// themselves.
bool hasAny(uint32_t word, uint32_t bits) { return (word & bits) != 0; }

// The words come out in the order the log texts print them: three prefix words, then the object id
// after the colon.
void guidWords(const MIGRtpsGuid &g, uint32_t out[4])
{
    out[0] = g.hostId;
    out[1] = g.appId;
    out[2] = g.instanceId;
    out[3] = g.objectId;
}

// The same two endpoints under two namings: the older check reasons by writer and reader, the
// newer one by local and remote.
struct SecurityPair {
    const PRESPsCompatibilityEndpoint *writer;
    const PRESPsCompatibilityEndpoint *reader;
    const PRESPsCompatibilityEndpoint *local;
    const PRESPsCompatibilityEndpoint *remote;
    // Nonzero when the remote endpoint has another vendor id than this library; it narrows which
    // algorithm bits count.
    int32_t otherVendor;
    int32_t report;
    VRAKWorker *worker;
};

// The log lines come from helpers but carry the name of the public function, so both encodings
// appear under one method in the log.
const char *const SECURITY_METHOD = "PRESPsService_isWriterReaderSecurityCompatible";

/* Both sides in the older encoding. */
int32_t checkOlderSecurityEncoding(const SecurityPair &s)
{
    const uint32_t w = s.writer->security.attributesMask, r = s.reader->security.attributesMask;
    uint32_t wg[4], rg[4];
    guidWords(s.writer->guid, wg);
    guidWords(s.reader->guid, rg);
    int32_t verdict = 1;
    // Only the presence of a bit from 0x18 is compared, not which one: 0x08 on one side and 0x10
    // on the other agree, while 0x08 against 0 fails in either direction.
    if (hasAny(w, 0x18u) != hasAny(r, 0x18u)) {
        if (!s.report) return 0;
        // With report the function keeps the failure and continues, so one pair may log both
        // messages below.
        verdict = 0;
        PSC_PLOG(ORX_LOG_BIT_WARNING, s.worker, SECURITY_METHOD, ORX_LOG_MATCH_TEMPLATE,
                 "Incompatible payload protection between writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) and reader "
                 "(GUID: 0x%08X,0x%08X,0x%08X:0x%08X). Writer payload protection: %d. Reader payload protection: "
                 "%d.\n",
                 wg[0], wg[1], wg[2], wg[3], rg[0], rg[1], rg[2], rg[3], hasAny(w, 0x18u) ? 1 : 0,
                 hasAny(r, 0x18u) ? 1 : 0);
    }
    // This rule has a direction: it fails only when the reader has a bit of 0x1C and the writer
    // has none. For writer 0 and reader 0x04 the payload rule above passes and this one fails.
    // Having just one failing case is also why the message can pass the literals 0 and 1.
    if (!hasAny(w, 0x1Cu) && hasAny(r, 0x1Cu)) {
        if (!s.report) return 0;
        verdict = 0;
        PSC_PLOG(ORX_LOG_BIT_WARNING, s.worker, SECURITY_METHOD, ORX_LOG_MATCH_TEMPLATE,
                 "Incompatible encoding between writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) and reader (GUID: "
                 "0x%08X,0x%08X,0x%08X:0x%08X). Writer encoding: %d. Reader encoding: %d.\n",
                 wg[0], wg[1], wg[2], wg[3], rg[0], rg[1], rg[2], rg[3], 0, 1);
    }
    return verdict;
}

// The top bit of the used word selects the reading. With it, one common bit is enough: used
// 0x80000003 and supported 0x2 share 0x2 and pass. Without it, every used bit must be supported:
// used 0x3 and supported 0x2 give 0x2, which is not 0x3, and fail.
bool algorithmPasses(uint32_t used, uint32_t supported, int32_t otherVendor)
{
    if ((used & VALID_BIT) != 0) {
        uint32_t common = used & supported;
        // Towards another vendor only the low 16 bits count. Used 0x80010000 and supported
        // 0x00010000 share a bit, but the mask removes it and the check fails.
        if (otherVendor) common &= 0xFFFFu;
        return common != 0;
    }
    // Without the top bit, a used bit from 16 to 26 fails at once towards another vendor, even if
    // the supported mask contains it.
    if (otherVendor && hasAny(used, 0x07FF0000u)) return false;
    // A used word of 0 passes here with any supported mask.
    return (used & supported) == used;
}

// Attributes are compared only if both sides mark them valid; if one side does not, the pair
// counts as agreeing. The plugin word is reached only after valid and equal endpoint words.
bool securityInfoAgrees(const PRESPsEndpointSecurityView &l, const PRESPsEndpointSecurityView &r)
{
    const bool endpointValid = hasAny(l.endpointAttributes, VALID_BIT) && hasAny(r.endpointAttributes, VALID_BIT);
    if (!endpointValid) return true;
    // The whole word must be equal, which is stricter than the older encoding: 0x80000018 and
    // 0x80000008 differ and fail, though each has a bit of 0x18.
    if (l.endpointAttributes != r.endpointAttributes) return false;
    const bool pluginValid = hasAny(l.pluginAttributes, VALID_BIT) && hasAny(r.pluginAttributes, VALID_BIT);
    return !pluginValid || l.pluginAttributes == r.pluginAttributes;
}

/* At least one side in the newer encoding. */
int32_t checkNewerSecurityEncoding(const SecurityPair &s)
{
    const PRESPsEndpointSecurityView &l = s.local->security, &r = s.remote->security;
    uint32_t lg[4], rg[4];
    guidWords(s.local->guid, lg);
    guidWords(s.remote->guid, rg);
    int32_t verdict = 1;
    if (!securityInfoAgrees(l, r)) {
        if (!s.report) return 0;
        verdict = 0;
        PSC_PLOG(ORX_LOG_BIT_WARNING, s.worker, SECURITY_METHOD, ORX_LOG_MATCH_TEMPLATE,
                 "Incompatible security info for local (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) and remote (GUID: "
                 "0x%08X,0x%08X,0x%08X:0x%08X) endpoints. Local info: %08X-%08X, remote info: %08X-%08X.\n",
                 lg[0], lg[1], lg[2], lg[3], rg[0], rg[1], rg[2], rg[3], l.endpointAttributes, l.pluginAttributes,
                 r.endpointAttributes, r.pluginAttributes);
    }
    // The valid bit is required too, so 0x18 alone does not count as protection, whereas
    // 0x80000008 does.
    const auto protects = [](uint32_t word) { return hasAny(word, VALID_BIT) && hasAny(word, 0x18u); };
    // If neither side protects its payload, the algorithms do not matter. The verdict is returned
    // and not a plain 1, because with report set a mismatch of the security info may already have
    // been logged.
    if (!protects(l.endpointAttributes) && !protects(r.endpointAttributes)) return verdict;
    // Checked both ways: what each side uses must be supported by the other, so one good direction
    // does not make the pair compatible.
    if (algorithmPasses(l.usedAlgorithm, r.supportedAlgorithms, s.otherVendor) &&
        algorithmPasses(r.usedAlgorithm, l.supportedAlgorithms, s.otherVendor)) {
        // Matching algorithms do not cancel an earlier failure, hence the verdict here as well.
        return verdict;
    }
    if (!s.report) return 0;
    PSC_PLOG(ORX_LOG_BIT_WARNING, s.worker, SECURITY_METHOD, ORX_LOG_MATCH_TEMPLATE,
             "Incompatible security algorithms for local (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) and remote (GUID: "
             "0x%08X,0x%08X,0x%08X:0x%08X) endpoints. Local symmetric cipher used bit: 0x%08X, remote symmetric "
             "cipher used bit: 0x%08X. Local symmetric cipher supported mask: 0x%08X, remote symmetric cipher "
             "supported mask: 0x%08X.\n",
             lg[0], lg[1], lg[2], lg[3], rg[0], rg[1], rg[2], rg[3], l.usedAlgorithm, r.usedAlgorithm,
             l.supportedAlgorithms, r.supportedAlgorithms);
    return 0;
}

/* ---- Names ---- */

/* How many of an endpoint's names count: a legacy peer's first only; the
 * local side towards a legacy peer its first, and its second when it is
 * announced under its alias. */
int32_t localNameCount(int32_t count, int32_t useAlias, bool currentPeer)
{
    // A current peer is compared with every name. For a legacy peer the result is limited: with 3
    // names and the alias flag 2 count, without the flag 1, and an endpoint with a single name
    // stays at 1.
    if (currentPeer) return count;
    const int32_t n = useAlias ? 2 : 1;
    return count < n ? count : n;
}

// A count of zero or less is passed on unchanged, and the search loop then makes no pass.
int32_t remoteNameCount(int32_t count, bool currentPeer) { return currentPeer || count < 1 ? count : 1; }

/* Index of the first local name equal to a remote one, or -1. */
int32_t firstEqualName(const char *const *localNames, int32_t localCount, const char *const *remoteNames,
                       int32_t remoteCount)
{
    // The local order decides, not the remote one: local A, B against remote B, A gives index 0.
    // The extra bound keeps the index inside PRES_PS_ENDPOINT_NAME_MAX if a count is larger, and
    // null entries match nothing.
    for (int32_t i = 0; i < localCount && i < PRES_PS_ENDPOINT_NAME_MAX; ++i) {
        for (int32_t j = 0; j < remoteCount && j < PRES_PS_ENDPOINT_NAME_MAX; ++j) {
            if (localNames[i] != nullptr && remoteNames[j] != nullptr && strcmp(localNames[i], remoteNames[j]) == 0) {
                return i;
            }
        }
    }
    return -1;
}

// Gives an empty text in place of a missing name, so the result can go straight to a %s.
const char *firstName(const char *const *names, int32_t count)
{
    return count > 0 && names[0] != nullptr ? names[0] : "";
}

void warnTopics(const PRESPsCompatibilityEndpoint *local, const PRESPsCompatibilityEndpoint *remote,
                const ORXLogMessage *message, VRAKWorker *worker)
{
    // A found index implies a non-null name, since firstEqualName skips null entries, so it needs
    // no further test. Without a match the first local topic name is shown.
    const int32_t topic = PRESPsService_findMatchingTopicName(local, remote);
    PSC_LOG(ORX_LOG_BIT_WARNING, worker, "PRESPsService_matchTopics", message,
            topic >= 0 ? local->topicNames[topic] : firstName(local->topicNames, local->topicNameCount),
            firstName(local->typeNames, local->typeNameCount), firstName(remote->typeNames, remote->typeNameCount));
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Any other vendor, and an earlier product version of the same vendor, counts as a legacy peer;
// this decides how many names take part in topic and type matching.
int32_t PRESPsCompatibility_isCurrentPeer(const struct PRESPsCompatibilityEndpoint *remote) noexcept
{
    return remote->vendorId == MIG_RTPS_VENDOR_OWN &&
                   PRESProductVersion_isAtLeast(&remote->productVersion, &PRES_PRODUCT_VERSION_OWN)
               ? 1
               : 0;
}

int32_t PRESPsService_isDataRepresentationCompatible(const struct PRESDataRepresentationQosPolicy *writer,
                                                     const struct PRESDataRepresentationQosPolicy *reader) noexcept
{
    // The reader must accept every compression id the writer has set: writer 0x3 with reader 0x1
    // leaves 0x1 in common and fails. A writer with no ids skips the test.
    if (writer->compressionIds != 0 && (reader->compressionIds & writer->compressionIds) != writer->compressionIds) {
        return 0;
    }
    // Only the first entry of the writer's list counts, and an empty list stands for id 0.
    const int16_t writerId = writer->length != 0 ? writer->value[0] : 0;
    // An empty reader list accepts id 0 only, so two empty lists are compatible, while a writer
    // that starts with id 2 is refused.
    if (reader->length == 0) return writerId == 0 ? 1 : 0;
    // The length is capped so the loop stays within PRES_DATA_REPRESENTATION_MAX entries even if
    // the description claims more.
    const uint32_t n = reader->length < PRES_DATA_REPRESENTATION_MAX ? reader->length : PRES_DATA_REPRESENTATION_MAX;
    for (uint32_t i = 0; i < n; ++i) {
        if (reader->value[i] == writerId) return 1;
    }
    return 0;
}

int32_t PRESPsService_isLocalWriterRemoteReaderCompatible(struct PRESOfferedIncompatibleQosStatus *status,
                                                          const struct PRESPsCompatibilityEndpoint *localWriter,
                                                          const struct PRESPsCompatibilityEndpoint *remoteReader,
                                                          int32_t report, struct VRAKWorker *worker) noexcept
{
    // The initialisers follow the member order of QosPair. Writer and reader have the same type,
    // so swapping them would still compile and turn every ordered rule around. The status must be
    // a real record even without report, since the addresses of its fields are taken here.
    QosPair p = {localWriter,
                 remoteReader,
                 true,
                 report,
                 &status->total_count,
                 &status->total_count_change,
                 &status->last_policy_id,
                 status->policies,
                 "PRESPsService_isLocalWriterRemoteReaderCompatible",
                 worker,
                 false};
    return runQosRules(p);
}

int32_t PRESPsService_isRemoteWriterLocalReaderCompatible(struct PRESRequestedIncompatibleQosStatus *status,
                                                          const struct PRESPsCompatibilityEndpoint *remoteWriter,
                                                          const struct PRESPsCompatibilityEndpoint *localReader,
                                                          int32_t report, struct VRAKWorker *worker) noexcept
{
    // The writer still comes first although it is the remote side here; the false below is what
    // tells the rules that the local endpoint is the reader.
    QosPair p = {remoteWriter,
                 localReader,
                 false,
                 report,
                 &status->total_count,
                 &status->total_count_change,
                 &status->last_policy_id,
                 status->policies,
                 "PRESPsService_isRemoteWriterLocalReaderCompatible",
                 worker,
                 false};
    return runQosRules(p);
}

int32_t PRESPsService_isWriterReaderSecurityCompatible(const struct PRESPsCompatibilityEndpoint *writer,
                                                       const struct PRESPsCompatibilityEndpoint *reader,
                                                       int32_t localIsWriter, int32_t otherVendor, int32_t report,
                                                       struct VRAKWorker *worker) noexcept
{
    const SecurityPair s = {
        writer, reader, localIsWriter ? writer : reader, localIsWriter ? reader : writer, otherVendor, report, worker};
    // The older check is used only if neither mask has the top bit. One marked side is enough for
    // the newer check, which copes with a mixed pair because it compares attributes only when both
    // are valid.
    if (!hasAny(writer->security.attributesMask, VALID_BIT) && !hasAny(reader->security.attributesMask, VALID_BIT)) {
        return checkOlderSecurityEncoding(s);
    }
    return checkNewerSecurityEncoding(s);
}

int32_t PRESPsCompatibility_passesDurabilityServiceRule(const struct PRESPsCompatibilityEndpoint *writer,
                                                        const struct PRESPsCompatibilityEndpoint *reader,
                                                        int32_t writerIsRemote) noexcept
{
    // Returns 1 when the pair may go on. Only a transient or persistent reader that has direct
    // communication switched off is restricted; all other readers pass at once.
    const int32_t kind = reader->durability.kind;
    if ((kind != PRES_DURABILITY_KIND_TRANSIENT && kind != PRES_DURABILITY_KIND_PERSISTENT) ||
        reader->durability.directCommunication) {
        return 1;
    }
    // One side acting as the persistence service is sufficient, whichever side it is.
    if (writer->serviceKind == PRES_SERVICE_QOS_KIND_PERSISTENCE ||
        reader->serviceKind == PRES_SERVICE_QOS_KIND_PERSISTENCE) {
        return 1;
    }
    // A remote writer with a version up to 5.0 is let through: 4.9 and 5.0 pass, 5.1 does not. A
    // local writer gets no such exemption.
    if (writerIsRemote) {
        const PRESProductVersion &v = writer->productVersion;
        if (v.major < 5 || (v.major == 5 && v.minor <= 0)) return 1;
    }
    return 0;
}

int32_t PRESPsCompatibility_hasMatchingPartition(const struct PRESPsPartitionSettings *settings,
                                                 const struct PRESPsCompatibilityEndpoint *writer,
                                                 const struct PRESPsCompatibilityEndpoint *reader) noexcept
{
    // A null partition means that none is set, which is kept apart from an empty text in the first
    // two tests.
    const char *a = writer->partition, *b = reader->partition;
    const bool namesA = a != nullptr, namesB = b != nullptr;
    if (!namesA && !namesB) return 1;
    // Settles the case where just one side has a partition, without comparing texts, if the
    // settings let the default partition match all.
    if ((!namesA || !namesB) && settings->defaultPartitionMatchAll) return 1;
    const char *textA = namesA ? a : "", *textB = namesB ? b : "";
    // The lengths include the terminating zero, as the sequences need. For "A,B" the sequence gets
    // 4, and the descriptors further down get 4 and 3.
    const uint32_t lengthA = (uint32_t)strlen(textA) + 1, lengthB = (uint32_t)strlen(textB) + 1;
    // The sequence borrows the endpoint's text without copying it, so it is valid only as long as
    // the endpoint description. The const is cast away to fit the member's type.
    const PRESSequenceString seqA = {lengthA, lengthA, const_cast<char *>(textA)};
    const PRESSequenceString seqB = {lengthB, lengthB, const_cast<char *>(textB)};
    int32_t result = PRESPartitionQosPolicy_hasMatchingElement(&seqA, &seqB, ',', settings->allowNoPartition,
                                                               settings->defaultPartitionMatchAll);
    // An extra condition for two persistence services. It runs only after an ordinary match, so it
    // can withdraw a match but not create one.
    if (result && writer->serviceKind == PRES_SERVICE_QOS_KIND_PERSISTENCE &&
        reader->serviceKind == PRES_SERVICE_QOS_KIND_PERSISTENCE) {
        const PRESPartitionDescriptor da = {lengthA, lengthA - 1, const_cast<char *>(textA)};
        const PRESPartitionDescriptor db = {lengthB, lengthB - 1, const_cast<char *>(textB)};
        result = PRESQosTable_hasPersistenceSyncMatchingPartition(&da, &db);
    }
    return result;
}

int32_t PRESPsService_findMatchingTopicName(const struct PRESPsCompatibilityEndpoint *local,
                                            const struct PRESPsCompatibilityEndpoint *remote) noexcept
{
    // The returned index refers to the local names; -1 means no common topic. Whether the remote
    // is current limits the names on both sides, so an equal name further down the list is not
    // found for a legacy peer.
    const bool current = PRESPsCompatibility_isCurrentPeer(remote) != 0;
    return firstEqualName(local->topicNames,
                          localNameCount(local->topicNameCount, local->useAliasAsPrimaryName, current),
                          remote->topicNames, remoteNameCount(remote->topicNameCount, current));
}

int32_t PRESPsService_matchTopics(const struct PRESPsTypeComparison *types,
                                  const struct PRESPsCompatibilityEndpoint *local,
                                  const struct PRESPsCompatibilityEndpoint *remote, struct VRAKWorker *worker) noexcept
{
    // The sources are tried in a fixed order: V1 type objects, then V2, then plain names. The
    // first one usable on both sides decides alone, so a V1 mismatch is not retried with V2 or
    // names.
    if (types->remoteHasV1 && (types->localHasV1 || types->localHasMinimalV2)) {
        // A missing comparison function is reported as a failure, which the caller can tell from a
        // real mismatch.
        return types->compareV1 != nullptr ? types->compareV1(types->param, worker) : PRES_PS_TYPE_FAILURE;
    }
    if ((types->remoteHasCompleteV2 || types->remoteHasMinimalV2) && types->localHasMinimalV2) {
        if (types->compareV2 == nullptr) return PRES_PS_TYPE_FAILURE;
        // Complete type objects are demanded only when the remote both requests them and has one;
        // otherwise the comparison may settle for less.
        const int32_t requireComplete = types->remoteRequestTypeObject && types->remoteHasCompleteV2 ? 1 : 0;
        return types->compareV2(types->param, requireComplete, worker);
    }
    const bool noTypeInformation = !types->localHasV1 && !types->localHasMinimalV2 && !types->localHasCompleteV2 &&
                                   !types->remoteHasV1 && !types->remoteHasMinimalV2 && !types->remoteHasCompleteV2;
    // Forced validation rejects only when neither side has any type information. If just one side
    // has some, the names below still decide.
    if (noTypeInformation && types->forceTypeValidation) {
        warnTopics(local, remote, PRES_LOG_PS_SERVICE_FORCE_TYPE_VALIDATION_NO_TYPE_INFO_sss, worker);
        return PRES_PS_TYPE_MISMATCH;
    }
    const bool current = PRESPsCompatibility_isCurrentPeer(remote) != 0;
    // One equal pair of names is enough, under the same legacy limits as for topics.
    if (firstEqualName(local->typeNames, localNameCount(local->typeNameCount, local->useAliasAsPrimaryName, current),
                       remote->typeNames, remoteNameCount(remote->typeNameCount, current)) >= 0) {
        return PRES_PS_TYPE_MATCH;
    }
    warnTopics(local, remote, PRES_LOG_PS_SERVICE_TYPE_NAMES_DO_NOT_MATCH_sss, worker);
    return PRES_PS_TYPE_MISMATCH;
}

namespace zeph::pres::detail {
namespace {

/* The two activity-context entries of an endpoint check, popped on every
 * return. */
class CompatibilityCheckActivity {
public:
    CompatibilityCheckActivity(const MIGRtpsGuid *participant, int32_t domainId, bool remoteReader) noexcept
    {
        // Without a participant nothing is entered and pushed_ stays false, so the destructor
        // leaves nothing.
        if (participant == nullptr) return;
        guid_[0] = participant->hostId;
        guid_[1] = participant->appId;
        guid_[2] = participant->instanceId;
        guid_[3] = participant->objectId;
        const char *format = ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_DO_gd[0].text;
        int32_t index = 0;
        // The entry points to parameter storage inside this object, so that storage must stay in
        // place until the destructor has left the context.
        entity_ = {ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED, format, entityParams_};
        if (!ORXOsapiActivityContext_getParamList(entityParams_, &index, 2, format, guid_, domainId)) {
            // If the parameters cannot be stored, the entry is still entered but marked as not
            // printed. That keeps the number of enters at two, which the destructor counts on.
            entity_.kind = ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED;
        }
        ORXOsapiActivityContext_enter(&entity_);
        // The second entry has its own parameter array, so its index must start again at 0.
        index = 0;
        check_ = {ORX_OSAPI_ACTIVITY_KIND_FORMATTED, CHECK_FORMAT, checkParams_};
        if (!ORXOsapiActivityContext_getParamList(checkParams_, &index, 1, CHECK_FORMAT, remoteReader ? "DR" : "DW")) {
            check_.kind = ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED;
        }
        ORXOsapiActivityContext_enter(&check_);
        pushed_ = true;
    }
    ~CompatibilityCheckActivity()
    {
        // Two enters need exactly two leaves. Leaving without having entered would remove entries
        // that belong to the caller.
        if (!pushed_) return;
        ORXOsapiActivityContext_leave();
        ORXOsapiActivityContext_leave();
    }
    // A copy would leave the context a second time, and its entries would still point to the
    // parameter arrays of the first object.
    CompatibilityCheckActivity(const CompatibilityCheckActivity &) = delete;
    CompatibilityCheckActivity &operator=(const CompatibilityCheckActivity &) = delete;

private:
    static constexpr const char *CHECK_FORMAT = "REMOTE %s COMPATIBILITY CHECK";
    bool pushed_ = false;
    uint32_t guid_[4] = {0, 0, 0, 0};
    uint64_t entityParams_[2] = {0, 0};
    uint64_t checkParams_[1] = {0};
    ORXOsapiActivityContextResource entity_ = {};
    ORXOsapiActivityContextResource check_ = {};
};

} // namespace
} // namespace zeph::pres::detail

int32_t PRESPsService_checkEndpointCompatibility(const struct PRESPsCompatibilityCheck *check,
                                                 uint32_t *participantCompatibilityOut,
                                                 struct VRAKWorker *worker) noexcept
{
    // The object must have a name: an unnamed temporary would be destroyed at the end of this
    // statement, and the checks below would run without their context.
    const CompatibilityCheckActivity activity(check->participantGuid, check->domainId,
                                              check->localIsWriter != 0 /* the remote is the reader */);
    const PRESPsCompatibilityEndpoint *writer = check->localIsWriter ? check->local : check->remote;
    const PRESPsCompatibilityEndpoint *reader = check->localIsWriter ? check->remote : check->local;
    *participantCompatibilityOut = check->participantCompatibility;
    // A failure is kept in match and not returned at once, so the version callback below still
    // runs for a pair this rule has refused.
    bool match = PRESPsCompatibility_passesDurabilityServiceRule(writer, reader, check->localIsWriter ? 0 : 1) != 0;
    // The callback is optional and is asked only for a remote reader of this vendor. A zero result
    // ends the check before partitions, filter and QoS.
    if (check->localIsWriter && check->remote->vendorId == MIG_RTPS_VENDOR_TAMRI &&
        check->checkTamriVersion != nullptr &&
        !check->checkTamriVersion(check->tamriParam, &check->remote->productVersion, worker)) {
        return PRES_PS_MATCH_CHECK_NOT_A_MATCH;
    }
    if (match && !PRESPsCompatibility_hasMatchingPartition(&check->partitions, writer, reader)) match = false;
    // The filter result is written only if the earlier checks have passed and both pointers are
    // set; otherwise the caller's value stays as it was.
    if (match && check->filter != nullptr && check->filterResult != nullptr) {
        *check->filterResult = PRESPsService_hasMatchingFilter(check->filter, worker);
        // Only a proven lack of intersection ends the match; any other filter result goes on to
        // the QoS rules.
        if (*check->filterResult == PRES_PS_FILTER_NO_INTERSECTION) match = false;
    }
    // This return comes before the QoS rules, so a pair that fails on durability service,
    // partition or filter does not raise the incompatible-QoS status.
    if (!match) return PRES_PS_MATCH_CHECK_NOT_A_MATCH;
    // The status arrives as an untyped pointer, and localIsWriter alone selects the cast: the
    // offered record for a local writer, the requested one for a local reader. The caller must
    // pass the record that fits the direction.
    const int32_t compatible =
        check->localIsWriter ? PRESPsService_isLocalWriterRemoteReaderCompatible(
                                   static_cast<PRESOfferedIncompatibleQosStatus *>(check->incompatibleQosStatus),
                                   writer, reader, check->report, worker)
                             : PRESPsService_isRemoteWriterLocalReaderCompatible(
                                   static_cast<PRESRequestedIncompatibleQosStatus *>(check->incompatibleQosStatus),
                                   writer, reader, check->report, worker);
    return compatible ? PRES_PS_MATCH_CHECK_COMPATIBLE : PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS;
}

// Has the shape that matchTopics expects of compareV1, so the param given there must point to a
// PRESPsTypeComparisonTables.
int32_t PRESPsTypeComparison_compareV1InTables(void *tables, struct VRAKWorker *worker) noexcept
{
    const auto *t = static_cast<const PRESPsTypeComparisonTables *>(tables);
    // The V1 comparison takes its sides as reader then writer, regardless of which one is local.
    const int32_t r = PRESParticipant_compareTypeObjectV1s(t->v1Table, t->readerV1, nullptr, t->writerV1, nullptr,
                                                           t->enforcementKind, t->settings, worker);
    switch (r) {
    case PRES_TYPE_OBJECT_V1_COMPATIBLE: return PRES_PS_TYPE_MATCH;
    case PRES_TYPE_OBJECT_V1_INCOMPATIBLE: return PRES_PS_TYPE_MISMATCH;
    // Any result other than the two known ones becomes a failure, so an error is not taken for a
    // type mismatch.
    default: return PRES_PS_TYPE_FAILURE;
    }
}

int32_t PRESPsTypeComparison_compareV2InTables(void *tables, int32_t requireComplete,
                                               struct VRAKWorker *worker) noexcept
{
    const auto *t = static_cast<const PRESPsTypeComparisonTables *>(tables);
    // Unlike V1 this comparison takes its sides as local and remote, with the direction passed
    // separately, and its result goes back to the caller without translation.
    return PRESParticipant_compareTypeObjectV2s(t->v2Table, t->localCompleteV2, t->localMinimalV2, t->remoteCompleteV2,
                                                t->remoteMinimalV2, t->enforcementKind, t->settings, requireComplete,
                                                t->direction, worker);
}
