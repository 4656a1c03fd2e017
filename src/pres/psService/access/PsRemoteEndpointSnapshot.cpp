/* Remote endpoint entries of the discovery snapshots; see
 * PsRemoteEndpointSnapshot.h. */
#include "pres/psService/access/PsRemoteEndpointSnapshot.h"

#include <stdio.h>
#include <string.h>

#include "osapi/utility/Environment.h"
#include "pres/PresLog.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/common/QuotedText.h"

namespace zeph::pres::detail {
namespace {

const char *const NAMES_TO_STRING = "PRESPsReaderWriter_incompatibleQosNamesToString";
const char *const ENTRY = "PRESPsReaderWriter_getStringRemoteEndpointDiscoverySnapshot";
const char *const ENTRY_SEPARATOR = "\n----------------------------------------------------------------------------\n";

const char *const POLICY_NAMES[PRES_UNMATCH_POLICY_COUNT] = {
    "Reliability QoS", "Ownership QoS",      "Presentation QoS",      "Liveliness QoS",          "Durability QoS",
    "Deadline QoS",    "Latency Budget QoS", "Destination Order QoS", "Data Representation QoS",
};

/* What one remote endpoint's entry shows. */
struct EntryFields {
    const MIGRtpsGuid *guid;
    const char *name;
    const char *partitionKey;
    const char *partition;
    const PRESRemoteEndpointLocators *unicast;
    const char *unicastWhat;
    const ORXNetioLocator *multicast;
    const char *status;
    const PRESUnmatchReason *reason;
};

/* The locators' texts separated by one blank; false (logged) when the text
 * would reach the maximum. */
bool locatorsText(char *out, const ORXNetioLocator *locators, int32_t count, const char *what) noexcept
{
    size_t used = 0;
    out[0] = '\0';
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) out[used++] = ' ';
        if (used + 1 >= PRES_REMOTE_ENDPOINT_LOCATORS_TEXT_MAX ||
            !ORXNetioLocator_toString(&locators[i], nullptr, out + used,
                                      PRES_REMOTE_ENDPOINT_LOCATORS_TEXT_MAX - used)) {
            PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, ENTRY, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                        what, PRES_REMOTE_ENDPOINT_LOCATORS_TEXT_MAX);
            return false;
        }
        used += strlen(out + used);
    }
    return true;
}

PRESReturnCode_t appendLocatorElement(PRESQuotedText *text, const char *key, const ORXNetioLocator *locators,
                                      int32_t count, const char *what) noexcept
{
    if (count < 0) count = 0;
    char value[PRES_REMOTE_ENDPOINT_LOCATORS_TEXT_MAX];
    if (!locatorsText(value, locators, count, what)) return PRES_RETURN_ERROR;
    return PRESQuotedText_appendElement(text, key, value);
}

PRESReturnCode_t appendEntry(PRESQuotedText *text, const EntryFields &f) noexcept
{
    char guid[48];
    (void)snprintf(guid, sizeof(guid), "0x%08X,0x%08X,0x%08X:0x%08X", f.guid->hostId, f.guid->appId, f.guid->instanceId,
                   f.guid->objectId);
    char reason[PRES_UNMATCH_REASON_TEXT_MAX];
    if (f.reason != nullptr &&
        PRESPsReaderWriter_unmatchReasonToString(f.reason, reason, sizeof(reason)) != PRES_RETURN_OK) {
        return PRES_RETURN_ERROR;
    }
    PRESReturnCode_t result = PRESQuotedText_appendElement(text, "guid", guid);
    if (result == PRES_RETURN_OK && f.name != nullptr) result = PRESQuotedText_appendElement(text, "name", f.name);
    if (result == PRES_RETURN_OK && f.partition != nullptr && f.partition[0] != '\0') {
        result = PRESQuotedText_appendElement(text, f.partitionKey, f.partition);
    }
    if (result == PRES_RETURN_OK && f.unicast != nullptr) {
        result = appendLocatorElement(text, "unicastLocators", f.unicast->locators, f.unicast->count, f.unicastWhat);
    }
    if (result == PRES_RETURN_OK && f.multicast != nullptr) {
        result = appendLocatorElement(text, "multicastLocators", f.multicast, 1,
                                      "remote reader's multicast locators string");
    }
    if (result == PRES_RETURN_OK && f.status != nullptr) {
        result = PRESQuotedText_appendElement(text, "status", f.status);
    }
    if (result == PRES_RETURN_OK && f.reason != nullptr) {
        result = PRESQuotedText_appendElement(text, "incompatibility", reason);
    }
    if (result == PRES_RETURN_OK) result = PRESQuotedText_appendRaw(text, ENTRY_SEPARATOR);
    return result;
}

PRESReturnCode_t entry(char *buffer, uint64_t *length, const EntryFields &fields) noexcept
{
    PRESQuotedText text;
    PRESQuotedText_initialize(&text, buffer, *length);
    const PRESReturnCode_t result = appendEntry(&text, fields);
    if (buffer == nullptr && result == PRES_RETURN_OK) *length += text.measured;
    return result;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

PRESReturnCode_t PRESPsReaderWriter_incompatibleQosNamesToString(const struct PRESUnmatchPolicyCount *policies,
                                                                 char *text, size_t capacity) noexcept
{
    if (capacity == 0) return PRES_RETURN_OUT_OF_RESOURCES;
    text[0] = '\0';
    size_t used = 0;
    for (int32_t i = 0; i < PRES_UNMATCH_POLICY_COUNT; ++i) {
        if (policies[i].count <= 0) continue;
        const size_t length = strlen(POLICY_NAMES[i]) + (used > 0 ? 1 : 0);
        if (used + length >= capacity) {
            PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, NAMES_TO_STRING,
                        ORX_OSAPI_UTILITY_LOG_STRCAT_FAILURE_sds, text, (int)capacity, POLICY_NAMES[i]);
            return PRES_RETURN_OUT_OF_RESOURCES;
        }
        if (used > 0) text[used++] = ',';
        memcpy(text + used, POLICY_NAMES[i], strlen(POLICY_NAMES[i]) + 1);
        used += strlen(POLICY_NAMES[i]);
    }
    return PRES_RETURN_OK;
}

PRESReturnCode_t PRESPsReaderWriter_unmatchReasonToString(const struct PRESUnmatchReason *reason, char *text,
                                                          size_t capacity) noexcept
{
    const char *fixed = nullptr;
    switch (reason->kind) {
    case PRES_UNMATCH_REASON_UNKNOWN: fixed = "Unknown"; break;
    case PRES_UNMATCH_REASON_SECURITY: fixed = "Security"; break;
    case PRES_UNMATCH_REASON_OFFERED_INCOMPATIBLE_QOS:
        return PRESPsReaderWriter_incompatibleQosNamesToString(reason->offered.policies, text, capacity);
    case PRES_UNMATCH_REASON_REQUESTED_INCOMPATIBLE_QOS:
        return PRESPsReaderWriter_incompatibleQosNamesToString(reason->requested.policies, text, capacity);
    case PRES_UNMATCH_REASON_TYPES_PENDING: fixed = "Types Pending"; break;
    case PRES_UNMATCH_REASON_TYPE_MISMATCH: fixed = "Type Mismatch"; break;
    default: return PRES_RETURN_ERROR;
    }
    if (strlen(fixed) >= capacity) return PRES_RETURN_OUT_OF_RESOURCES;
    memcpy(text, fixed, strlen(fixed) + 1);
    return PRES_RETURN_OK;
}

PRESReturnCode_t PRESPsWriter_getStringRemoteReaderDiscoverySnapshot(
    char *buffer, uint64_t *length, const struct MIGRtpsGuid *guid, const char *name, const char *partition,
    const struct PRESRemoteEndpointLocators *unicast, const struct ORXNetioLocator *multicast, const char *status,
    const struct PRESUnmatchReason *reason) noexcept
{
    const EntryFields fields = {guid,      name,    "subscriber_partitions",
                                partition, unicast, "remote reader's unicast locators string",
                                multicast, status,  reason};
    return entry(buffer, length, fields);
}

PRESReturnCode_t PRESPsReader_getStringRemoteWriterDiscoverySnapshot(char *buffer, uint64_t *length,
                                                                     const struct MIGRtpsGuid *guid, const char *name,
                                                                     const char *partition,
                                                                     const struct PRESRemoteEndpointLocators *unicast,
                                                                     const char *status,
                                                                     const struct PRESUnmatchReason *reason) noexcept
{
    const EntryFields fields = {guid,      name,    "publisher_partitions",
                                partition, unicast, "remote writer's unicast locators string",
                                nullptr,   status,  reason};
    return entry(buffer, length, fields);
}

PRESReturnCode_t PRESPsReaderWriter_getStringEmptyDiscoverySnapshot(char *buffer, uint64_t *length) noexcept
{
    PRESQuotedText text;
    PRESQuotedText_initialize(&text, buffer, *length);
    PRESReturnCode_t result = PRESQuotedText_appendRaw(&text, "(Empty)");
    if (result == PRES_RETURN_OK) result = PRESQuotedText_appendRaw(&text, ENTRY_SEPARATOR);
    if (buffer == nullptr && result == PRES_RETURN_OK) *length += text.measured;
    return result;
}
