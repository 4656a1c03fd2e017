/* The variable parts of an endpoint property as the record copies stage
 * and take them (PsEndpointVariableCopy_impl.h). */
#include "pres/psService/records/PsEndpointVariableCopy_impl.h"

#include <string.h>

#include "pres/PresLog.h"
#include "pres/participant/Monitoring.h"
#include "vrak/utils/BitVector.h"

namespace zeph::pres::detail {
namespace {

const char *const kFromLocatorPolicy = "PRESDynamicLocatorDerivableQosPolicy_fromLocatorDerivableQosPolicy";
const char *const kToLocatorPolicy = "PRESDynamicLocatorDerivableQosPolicy_toLocatorDerivableQosPolicy";

void logAny(const char *method, const char *what, VRAKWorker *worker) noexcept
{
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker, method, ORX_LOG_ANY_FAILURE_s, what);
}

bool stringFits(const char *dst, const char *src) noexcept
{
    return src == nullptr || (dst != nullptr && strnlen(src, PRES_ENTITY_NAME_MAX + 1) <= PRES_ENTITY_NAME_MAX);
}

bool sameString(const char *left, const char *right) noexcept
{
    if (left == nullptr || right == nullptr) return left == right;
    return strcmp(left, right) == 0;
}

bool validCount(int32_t count) noexcept { return count >= 0 && count <= DISC_BUILTIN_ENDPOINT_LOCATOR_MAX; }

/* Copies count locators with their host names over out's (whose host
 * names are freed); on failure frees what it copied. */
bool copyLocators(ORXNetioLocator *out, const ORXNetioLocator *src, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        if (!ORXNetioLocator_copy(&out[i], &src[i])) {
            for (int32_t j = 0; j <= i; ++j) ORXNetioLocator_finalize(&out[j]);
            return false;
        }
    }
    return true;
}

} // namespace

bool octetsFit(const PRESSequenceOctet &dst, const PRESSequenceOctet &src) noexcept
{
    return src.length == 0 || (src.length <= dst.maximum && dst.buffer != nullptr && src.buffer != nullptr);
}

bool entityNameFits(const PRESEntityNameQosPolicy &dst, const PRESEntityNameQosPolicy &src) noexcept
{
    return stringFits(dst.name, src.name) && stringFits(dst.roleName, src.roleName);
}

bool variablePartsFit(const EndpointVariableParts &dst, const EndpointVariableSource &src, const char *method,
                      const char *nameWhat, VRAKWorker *worker) noexcept
{
    if (!octetsFit(*dst.userData, *src.userData)) {
        logAny(method, "copySequenceOctet", worker);
        return false;
    }
    if (!PRESSequenceProperty_canHold(&dst.property->value, &src.property->value)) {
        logAny(method, "copyPropertyPolicy", worker);
        return false;
    }
    if (!PRESSequenceEndpointGroup_canHold(dst.endpointGroups, src.endpointGroups)) {
        logAny(method, "copyAvailabilityPolicy", worker);
        return false;
    }
    if (src.name != nullptr && !entityNameFits(*dst.name, *src.name)) {
        logAny(method, nameWhat, worker);
        return false;
    }
    return true;
}

void takeVariableParts(const EndpointVariableParts &dst, const EndpointVariableSource &src) noexcept
{
    if (src.userData->length == 0) {
        dst.userData->length = 0;
    } else {
        (void)PRESSequenceOctet_copy(dst.userData, src.userData);
    }
    (void)PRESPropertyQosPolicy_copy(dst.property, src.property);
    (void)PRESSequenceEndpointGroup_copy(dst.endpointGroups, src.endpointGroups);
    if (src.dataRepresentation != nullptr)
        PRESDataRepresentationQosPolicy_copy(dst.dataRepresentation, src.dataRepresentation);
    if (src.name != nullptr) (void)PRESEntityNameQosPolicy_copyI(dst.name, src.name, 0);
}

bool sameEntityName(const PRESEntityNameQosPolicy &left, const PRESEntityNameQosPolicy &right) noexcept
{
    return sameString(left.name, right.name) && sameString(left.roleName, right.roleName);
}

bool stageLocatorList(DISCBuiltinEndpointLocatorList &out, const DISCBuiltinEndpointLocatorList &src,
                      const char *method, VRAKWorker *worker) noexcept
{
    memset(&out, 0, sizeof(out));
    if (!validCount(src.count)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker, method,
                               ORX_LOG_FAILED_TO_COPY_TEMPLATE, "unicast locator count %d", (int)src.count);
        return false;
    }
    if (!copyLocators(out.locators, src.locators, src.count)) {
        memset(&out, 0, sizeof(out));
        logAny(method, "copy unicast locators", worker);
        return false;
    }
    out.isDefault = src.isDefault;
    out.count = src.count;
    return true;
}

void finalizeLocatorList(DISCBuiltinEndpointLocatorList &list) noexcept
{
    const int32_t count = validCount(list.count) ? list.count : 0;
    for (int32_t i = 0; i < count; ++i) ORXNetioLocator_finalize(&list.locators[i]);
    list.count = 0;
}

namespace {

/* Storage for count locators, all zero; false (logged) when the vector
 * cannot be made. */
bool makeLocatorVector(VRAKVector &vector, int32_t count, VRAKPluggableMemoryAllocator *allocator,
                       VRAKWorker *worker) noexcept
{
    if (!VRAKVector_initialize(&vector, count, (int32_t)sizeof(ORXNetioLocator), allocator)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, kFromLocatorPolicy,
                               ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Output locator list with capacity %d",
                               (int)count);
        return false;
    }
    if (!VRAKVector_setCount(&vector, count)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, kFromLocatorPolicy,
                               ORX_LOG_FAILED_TO_SET_TEMPLATE, "Output locator list count to %d", (int)count);
        return false;
    }
    if (count > 0) memset(vector.data, 0, (size_t)count * sizeof(ORXNetioLocator));
    return true;
}

} // namespace

bool stageDynamicLocators(PRESDynamicLocatorDerivableQosPolicy &out,
                          const PRESDynamicLocatorDerivableQosPolicy &current,
                          const DISCBuiltinEndpointLocatorList &src, VRAKWorker *worker) noexcept
{
    memset(&out, 0, sizeof(out));
    const int32_t count = src.count;
    bool staged = validCount(count) && makeLocatorVector(out.locators, count, current.locators.allocator, worker);
    if (staged && count > 0 && !copyLocators(static_cast<ORXNetioLocator *>(out.locators.data), src.locators, count)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, kFromLocatorPolicy,
                               ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Locator list contents");
        staged = false;
    }
    if (staged) return true;
    VRAKVector_finalize(&out.locators);
    memset(&out, 0, sizeof(out));
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, kFromLocatorPolicy,
                           ORX_LOG_FAILED_TO_CONVERT_TEMPLATE, "%s",
                           "LocatorDerivableQosPolicy to DynamicLocatorDerivableQosPolicy");
    return false;
}

void finalizeDynamicLocators(PRESDynamicLocatorDerivableQosPolicy &policy) noexcept
{
    auto *locators = static_cast<ORXNetioLocator *>(policy.locators.data);
    if (locators != nullptr) {
        for (int32_t i = 0; i < policy.locators.count; ++i) ORXNetioLocator_finalize(&locators[i]);
    }
    VRAKVector_finalize(&policy.locators);
    policy.locators.count = 0;
    policy.locators.capacity = 0;
}

bool dynamicLocatorsToList(DISCBuiltinEndpointLocatorList &out, const PRESDynamicLocatorDerivableQosPolicy &policy,
                           bool deep, VRAKWorker *worker) noexcept
{
    const int32_t count = policy.locators.count;
    const auto *locators = static_cast<const ORXNetioLocator *>(policy.locators.data);
    const bool copied = validCount(count) && (count == 0 || locators != nullptr) &&
                        (!deep || copyLocators(out.locators, locators, count));
    if (!copied) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, kToLocatorPolicy,
                               ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Locator list contents");
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, kToLocatorPolicy,
                               ORX_LOG_FAILED_TO_CONVERT_TEMPLATE, "%s",
                               "DynamicLocatorDerivableQosPolicy to LocatorDerivableQosPolicy");
        return false;
    }
    if (!deep && count > 0) memcpy(out.locators, locators, (size_t)count * sizeof(*locators));
    out.count = count;
    return true;
}

bool copyLocatorListOut(DISCBuiltinEndpointLocatorList &out, const DISCBuiltinEndpointLocatorList &src,
                        bool deep) noexcept
{
    if (!validCount(src.count)) return false;
    if (deep) {
        if (!copyLocators(out.locators, src.locators, src.count)) return false;
    } else if (src.count > 0) {
        memcpy(out.locators, src.locators, (size_t)src.count * sizeof(src.locators[0]));
    }
    out.isDefault = src.isDefault;
    out.count = src.count;
    return true;
}

void reportLocatorChange(const DISCBuiltinEndpointLocatorList &next, int32_t countBefore, const ORXNetioLocator *before,
                         const void *entity, uint32_t entityClass, int32_t metric) noexcept
{
    const PRESMonitoringPushEventMetricFunction push = PRESMonitoring_g_pushEventMetricToDdsFunction;
    if (push == nullptr) return;
    if (ORXNetioLocator_arrayCompare(next.count, next.locators, countBefore, before) == 0) return;
    push(&next, entity, entityClass, metric);
}

bool copySecurityOut(DISCBuiltinEndpointParameter &parameter, const PRESPsEndpointSecurityAttributes &attributes,
                     int32_t kind, const PRESSequenceProperty *participantProperties, const char *method,
                     VRAKWorker *worker) noexcept
{
    static const char *const kPropagation =
        "dds.participant.discovery_config.disable_orx_endpoint_security_attributes_propagation";
    const uint32_t propagationBit = 0x40000000u;
    parameter.securityProtectionInfo.bitmask = attributes.endpointMask;
    parameter.securityProtectionInfo.pluginBitmask = attributes.pluginEndpointMask;
    parameter.orxSecurityAttributes =
        PRESEndpointSecurityAttributesBitmask_toOrxSecurityAttributesBitmask(attributes.endpointMask, kind);
    int32_t propagate = 0;
    if (participantProperties != nullptr &&
        !PRESSequenceProperty_getBoolean(participantProperties, &propagate, nullptr, kPropagation, 0)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker, method,
                               ORX_LOG_FAILED_TO_GET_TEMPLATE, "Property '%s' does not have a boolean value\n",
                               kPropagation);
        return false;
    }
    if (!propagate) parameter.orxSecurityAttributes &= ~propagationBit;
    return true;
}

} // namespace zeph::pres::detail
