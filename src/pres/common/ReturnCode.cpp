/* Names of the presentation layer's return codes, and the translation of
 * semaphore statuses. Stateless: any thread. */
#include "pres/common/ReturnCode.h"

#include "osapi/concurrency/Semaphore.h"

namespace {

/* Indexed by code minus PRES_RETURN_OK; null where a value names no code. */
const char *const kNames[] = {
    "PRES_RETURN_OK",
    "PRES_RETURN_ERROR",
    "PRES_RETURN_UNSUPPORTED",
    "PRES_RETURN_OUT_OF_RESOURCES",
    "PRES_RETURN_NOT_ENABLED",
    "PRES_RETURN_IMMUTABLE_POLICY",
    "PRES_RETURN_INCONSISTENT_POLICY",
    "PRES_RETURN_ENTITY_NOT_EMPTY",
    "PRES_RETURN_NOT_FOUND",
    "PRES_RETURN_NO_INSTANCE",
    "PRES_RETURN_TIMEOUT",
    "PRES_RETURN_ALREADY_EXISTS",
    "PRES_RETURN_TIMESTAMP_OUT_OF_ORDER",
    "PRES_RETURN_BAD_PARAMETER",
    "PRES_RETURN_WAITSET_BLOCKED",
    "PRES_RETURN_CONDITION_NOT_ATTACHED",
    "PRES_RETURN_NO_COHERENT_SET",
    "PRES_RETURN_NO_SUSPEND_PUBLICATIONS_CALL",
    "PRES_RETURN_NO_BEGIN_ACCESS_CALL",
    "PRES_RETURN_IGNORED",
    "PRES_RETURN_PRECONDITION_NOT_MET",
    "PRES_RETURN_FULL",
    "PRES_RETURN_SEQUENCE_OUT_OF_ORDER",
    "PRES_RETURN_REMOVED_LOCATOR",
    "PRES_RETURN_PENDING_AUTHORIZATION",
    "PRES_RETURN_ENCODE_FAILURE",
    "PRES_RETURN_NOT_MATCHING_PARTITION",
    "PRES_RETURN_NOT_MATCHING_VENDOR_BUILTIN_ENDPOINTS",
    "PRES_RETURN_INCOMPATIBLE",
    nullptr,
    nullptr,
    "PRES_RETURN_NOT_ALLOWED_BY_SECURITY",
    "PRES_RETURN_UNKNOWN_OPERATION",
};

static_assert(sizeof(kNames) / sizeof(kNames[0]) == PRES_RETURN_UNKNOWN_OPERATION - PRES_RETURN_OK + 1);

} // namespace

const char *PRESFailReason_toStr(PRESReturnCode_t code) noexcept
{
    const uint32_t index = code - PRES_RETURN_OK; /* wraps far out of range below OK */
    if (index >= sizeof(kNames) / sizeof(kNames[0]) || kNames[index] == nullptr) {
        return "UNKNOWN";
    }
    return kNames[index];
}

PRESReturnCode_t PRESReturnCode_fromSemaphoreStatus(int32_t status) noexcept
{
    switch (status) {
    case ORX_OSAPI_SEMAPHORE_STATUS_OK: return PRES_RETURN_OK;
    case ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT: return PRES_RETURN_TIMEOUT;
    default: return PRES_RETURN_ERROR;
    }
}
