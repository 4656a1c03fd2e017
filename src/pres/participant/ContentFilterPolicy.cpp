/* Content filter policies; see ContentFilterPolicy.h.
 *
 * A flat property comes from a peer (discovery) as often as from this
 * participant, so every pointer it holds is checked against its buffer and
 * length before anything is read through it, and the parameter count it
 * announces is checked against the parameters actually found.
 */
#include "pres/participant/ContentFilterPolicy.h"

#include <string.h>

#include "osapi/hash/Hash.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"

namespace {

/* The bytes of a flat property: [begin, end). */
struct FlatBytes {
    const char *begin;
    const char *end;
};

bool flatBytesOf(const PRESContentFilterProperty *property, FlatBytes *bytes) noexcept
{
    if (property->buffer == nullptr) return false;
    if (property->maximum >= 0 && property->length > (uint32_t)property->maximum) return false;
    bytes->begin = reinterpret_cast<const char *>(property->buffer);
    bytes->end = bytes->begin + property->length;
    return true;
}

/* A string pointer that is null, or starts inside the bytes and ends there
 * with its NUL. */
bool stringInside(const char *text, const FlatBytes &bytes) noexcept
{
    if (text == nullptr) return true;
    if (text < bytes.begin || text >= bytes.end) return false;
    return memchr(text, '\0', (size_t)(bytes.end - text)) != nullptr;
}

/* Counts the NUL-terminated parameters in [from, end), storing up to
 * PRES_CONTENT_FILTER_MAX_PARAMETERS of them; -1 when one runs past the end
 * or there are more than that. */
int32_t countParameters(const char *from, const char *end, const char **out) noexcept
{
    int32_t count = 0;
    while (from < end) {
        const char *nul = static_cast<const char *>(memchr(from, '\0', (size_t)(end - from)));
        if (nul == nullptr || count == PRES_CONTENT_FILTER_MAX_PARAMETERS) return -1;
        if (out != nullptr) out[count] = from;
        ++count;
        from = nul + 1;
    }
    return count;
}

bool sameText(const char *a, const char *b) noexcept
{
    if (a == nullptr || b == nullptr) return a == b;
    return strcmp(a, b) == 0;
}

void setPolicyReason(PRESReturnCode_t *resultCode, PRESReturnCode_t value) noexcept
{
    if (resultCode != nullptr) *resultCode = value;
}

bool isBuiltinClass(const char *name) noexcept
{
    return strcmp(name, "DDSSTRINGMATCH") == 0 || strcmp(name, "DDSSQL") == 0;
}

void takeClass(PRESContentFilteredTopicPolicy *policy, const PRESContentFilterType &filterClass) noexcept
{
    policy->evaluate = filterClass.evaluate;
    policy->evaluateOnSerialized = filterClass.evaluateOnSerialized;
    policy->getFilterInfo = filterClass.getFilterInfo;
    policy->finalize = filterClass.finalize;
    policy->filterObject = filterClass.filterObject;
    policy->registrationFlag = filterClass.registrationFlag;
    policy->isSyncFilter = filterClass.isSyncFilter;
}

} // namespace

void PRESContentFilterProperty_computeSignatures(const struct PRESContentFilterProperty *property,
                                                 struct PRESContentFilteredTopicPolicy *policy) noexcept
{
    if (property->length == 0 || property->buffer == nullptr) {
        memset(policy->signature, 0, sizeof(policy->signature));
        memset(policy->signatureWithNul, 0, sizeof(policy->signatureWithNul));
        return;
    }
    ORXOsapiMD5_computeMD5(policy->signature, property->buffer, property->length - 1);
    ORXOsapiMD5_computeMD5(policy->signatureWithNul, property->buffer, property->length);
}

int32_t PRESContentFilterProperty_equals(const struct PRESContentFilterProperty *a,
                                         const struct PRESContentFilterProperty *b) noexcept
{
    if (!sameText(a->contentFilterName, b->contentFilterName) || !sameText(a->relatedTopicName, b->relatedTopicName) ||
        !sameText(a->filterName, b->filterName) || !sameText(a->filterExpression, b->filterExpression) ||
        a->parameterCount != b->parameterCount) {
        return 0;
    }
    if (a->parameterCount <= 0) return 1;
    const char *pa[PRES_CONTENT_FILTER_MAX_PARAMETERS];
    const char *pb[PRES_CONTENT_FILTER_MAX_PARAMETERS];
    if (!PRESContentFilterProperty_splitParameters(a, pa) || !PRESContentFilterProperty_splitParameters(b, pb)) {
        return 0;
    }
    for (int32_t i = 0; i < a->parameterCount; ++i) {
        if (strcmp(pa[i], pb[i]) != 0) return 0;
    }
    return 1;
}

int32_t PRESParticipant_copyContentFilterProperty(struct PRESContentFilterProperty *destination,
                                                  const struct PRESContentFilterProperty *source) noexcept
{
    return PRESContentFilterProperty_copyContiguous(destination, source);
}

int32_t PRESContentFilterProperty_splitParameters(const struct PRESContentFilterProperty *property,
                                                  const char *parameters[PRES_CONTENT_FILTER_MAX_PARAMETERS]) noexcept
{
    if (property->parameterCount < 0 || property->parameterCount > PRES_CONTENT_FILTER_MAX_PARAMETERS) return 0;
    FlatBytes bytes;
    if (!flatBytesOf(property, &bytes)) return property->parameterCount == 0 && property->length == 0 ? 1 : 0;
    if (!stringInside(property->contentFilterName, bytes) || !stringInside(property->relatedTopicName, bytes) ||
        !stringInside(property->filterName, bytes) || !stringInside(property->filterExpression, bytes)) {
        return 0;
    }
    const char *from = reinterpret_cast<const char *>(property->parameters);
    if (from == nullptr) return property->parameterCount == 0 ? 1 : 0;
    if (from < bytes.begin || from > bytes.end) return 0;
    return countParameters(from, bytes.end, parameters) == property->parameterCount ? 1 : 0;
}

int32_t PRESParticipant_createContentFilteredTopicPolicy(struct PRESParticipant *participant,
                                                         PRESReturnCode_t *resultCode, uint32_t context,
                                                         const struct PRESContentFilterProperty *property,
                                                         struct PRESContentFilteredTopicPolicy *policyOut,
                                                         const struct PRESContentFilteredTopicPolicy *previousPolicy,
                                                         const void *typeCode, void *typeSupport,
                                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_createContentFilteredTopicPolicy";
    setPolicyReason(resultCode, PRES_RETURN_ERROR);
    policyOut->doFilter = 0;
    if (property == nullptr || property->contentFilterName == nullptr) return 1;
    if (property->relatedTopicName == nullptr || property->filterName == nullptr) return 0;
    if (property->filterExpression == nullptr) return 1;
    const char *parameters[PRES_CONTENT_FILTER_MAX_PARAMETERS] = {};
    if (!PRESContentFilterProperty_splitParameters(property, parameters)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, METHOD, ORX_LOG_ANY_FAILURE_s, "check content filter parameters");
        setPolicyReason(resultCode, PRES_RETURN_BAD_PARAMETER);
        return 0;
    }
    PRESContentFilterType filterClass;
    memset(&filterClass, 0, sizeof(filterClass));
    VRAKWeakReference classRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (!PRESParticipant_lookupContentFilterType(participant, property->filterName, &filterClass, &classRef, 0,
                                                 worker)) {
        return 0;
    }
    takeClass(policyOut, filterClass);
    const bool builtin = isBuiltinClass(property->filterName);
    void *previous = previousPolicy == nullptr ? nullptr : previousPolicy->handle;
    int32_t error = 0;
    policyOut->handle =
        filterClass.compile((int32_t)context, filterClass.filterObject, property->filterExpression, parameters,
                            property->parameterCount, typeCode, typeSupport, builtin ? nullptr : previous, &error);
    if (error != 0) {
        if (error == 1 || error == 2) {
            PRESParticipantLog_msg(error == 1 ? ORX_LOG_BIT_ERROR : ORX_LOG_BIT_WARNING, METHOD,
                                   PRES_LOG_PARTICIPANT_CFT_COMPILE_ERROR_d, error);
        }
        setPolicyReason(resultCode, PRES_RETURN_BAD_PARAMETER);
        return 0;
    }
    if (builtin && previous != nullptr && filterClass.finalize != nullptr) {
        filterClass.finalize((int32_t)context, filterClass.filterObject, previous);
    }
    policyOut->doFilter = 1;
    policyOut->context = context;
    policyOut->filterClass = classRef;
    PRESContentFilterProperty_computeSignatures(property, policyOut);
    return 1;
}
