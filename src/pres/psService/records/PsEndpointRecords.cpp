/* Compares of the endpoint records' read-only areas (PsEndpointRecords.h). */
#include "pres/psService/records/PsEndpointRecords.h"

#include "pres/PresLog.h"
#include "pres/psService/records/PsServiceRecords.h"

namespace zeph::pres::detail {
namespace {

const char *const kEndpointCompare = "PRESPsServiceEndpointRO_compare";

template <typename T>
int32_t orderOf(T left, T right) noexcept
{
    return left > right ? 1 : (left < right ? -1 : 0);
}

/* Logs a refused change of an immutable member; returns result. */
int32_t refused(const char *method, int32_t result, const char *what) noexcept
{
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, method, ORX_LOG_FAILED_TO_MODIFY_TEMPLATE, "%s",
                     what);
    return result;
}

int32_t compareProductVersion(const PRESProductVersion &l, const PRESProductVersion &r) noexcept
{
    const int8_t left[] = {l.major, l.minor, l.release, l.revision};
    const int8_t right[] = {r.major, r.minor, r.release, r.revision};
    for (int i = 0; i < 4; ++i) {
        if (left[i] != right[i]) return (int32_t)left[i] - (int32_t)right[i];
    }
    return 0;
}

int32_t compareNames(const VRAKWeakReference *left, const VRAKWeakReference *right, int32_t count) noexcept
{
    if (count > PRES_PS_ENDPOINT_NAME_COUNT_MAX) count = PRES_PS_ENDPOINT_NAME_COUNT_MAX;
    for (int32_t i = 0; i < count; ++i) {
        const int result = VRAKWeakReference_compare(&left[i], &right[i]);
        if (result != 0) return result > 0 ? 1 : -1;
    }
    return 0;
}

int32_t compareDataTags(const PRESDataTagQosPolicy &l, const PRESDataTagQosPolicy &r) noexcept
{
    const PRESPropertyQosPolicy left = {l.tags};
    const PRESPropertyQosPolicy right = {r.tags};
    return PRESPropertyQosPolicy_compare(&left, &right);
}

/* The names and the alias flag, steps 5 to 9 of the compare. */
int32_t compareNaming(const PRESPsServiceEndpointRO *l, const PRESPsServiceEndpointRO *r) noexcept
{
    int32_t result = orderOf(l->topicNameCount, r->topicNameCount);
    if (result != 0) return refused(kEndpointCompare, result, "immutable property: topic name aliases");
    result = compareNames(l->topicNames, r->topicNames, l->topicNameCount);
    if (result != 0) return refused(kEndpointCompare, result, "immutable property: topic name");
    result = l->useAliasAsPrimaryName - r->useAliasAsPrimaryName;
    if (result != 0) return refused(kEndpointCompare, result, "useAliasAsPrimaryName");
    result = orderOf(l->typeNameCount, r->typeNameCount);
    if (result != 0) return refused(kEndpointCompare, result, "immutable property: type name aliases");
    result = compareNames(l->typeNames, r->typeNames, l->typeNameCount);
    if (result != 0) return refused(kEndpointCompare, result, "immutable property: type name");
    return 0;
}

int32_t compareWithKindMask(const char *method, const PRESPsServiceEndpointRO *l, const PRESPsServiceEndpointRO *r,
                            const char *kindText) noexcept
{
    const int32_t result = PRESPsServiceEndpointRO_compare(l, r);
    if (result != 0) return refused(method, result, "immutable endpoint ro");
    const int32_t kind = orderOf(l->endpointKindMask, r->endpointKindMask);
    return kind != 0 ? refused(method, kind, kindText) : 0;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsServiceEndpointRO_compare(const PRESPsServiceEndpointRO *left,
                                        const PRESPsServiceEndpointRO *right) noexcept
{
    int32_t result = orderOf(left->protocolVersion, right->protocolVersion);
    if (result != 0) return refused(kEndpointCompare, result, "immutable property: protocol version");
    result = orderOf(left->vendorId, right->vendorId);
    if (result != 0) return refused(kEndpointCompare, result, "immutable property: vendor id");
    result = compareProductVersion(left->productVersion, right->productVersion);
    if (result != 0) return refused(kEndpointCompare, result, "immutable property: product version");
    result = compareDataTags(left->dataTagQosPolicy, right->dataTagQosPolicy);
    if (result != 0) return refused(kEndpointCompare, result, "immutable property: DataTagQosPolicy");
    return compareNaming(left, right);
}

int32_t PRESPsServiceReaderRO_compare(const PRESPsServiceEndpointRO *left,
                                      const PRESPsServiceEndpointRO *right) noexcept
{
    return compareWithKindMask("PRESPsServiceReaderRO_compare", left, right, "immutable property: reader kind mask");
}

int32_t PRESPsServiceWriterRO_compare(const PRESPsServiceWriterRO *left, const PRESPsServiceWriterRO *right) noexcept
{
    return compareWithKindMask("PRESPsServiceWriterRO_compare", &left->endpoint, &right->endpoint,
                               "immutable property: writer kind mask");
}
