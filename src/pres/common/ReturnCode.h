/* Return codes of the presentation layer.
 *
 * One 32-bit enumeration tells why a presentation-layer operation did not
 * succeed. Operations either return a code directly (conditions, wait sets)
 * or return 1/0 or a pointer and fill a code into a fail-reason
 * out-parameter. PRES_RETURN_OK is 0x020D1000 and the codes follow it one by
 * one; 0x020D101D and 0x020D101E name no code.
 */
#ifndef pres_common_ReturnCode_h
#define pres_common_ReturnCode_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

typedef uint32_t PRESReturnCode_t;

#define PRES_RETURN_OK ((PRESReturnCode_t)0x020D1000u)
#define PRES_RETURN_ERROR ((PRESReturnCode_t)0x020D1001u)
#define PRES_RETURN_UNSUPPORTED ((PRESReturnCode_t)0x020D1002u)
#define PRES_RETURN_OUT_OF_RESOURCES ((PRESReturnCode_t)0x020D1003u)
#define PRES_RETURN_NOT_ENABLED ((PRESReturnCode_t)0x020D1004u)
#define PRES_RETURN_IMMUTABLE_POLICY ((PRESReturnCode_t)0x020D1005u)
#define PRES_RETURN_INCONSISTENT_POLICY ((PRESReturnCode_t)0x020D1006u)
#define PRES_RETURN_ENTITY_NOT_EMPTY ((PRESReturnCode_t)0x020D1007u)
#define PRES_RETURN_NOT_FOUND ((PRESReturnCode_t)0x020D1008u)
#define PRES_RETURN_NO_INSTANCE ((PRESReturnCode_t)0x020D1009u)
#define PRES_RETURN_TIMEOUT ((PRESReturnCode_t)0x020D100Au)
#define PRES_RETURN_ALREADY_EXISTS ((PRESReturnCode_t)0x020D100Bu)
#define PRES_RETURN_TIMESTAMP_OUT_OF_ORDER ((PRESReturnCode_t)0x020D100Cu)
#define PRES_RETURN_BAD_PARAMETER ((PRESReturnCode_t)0x020D100Du)
#define PRES_RETURN_WAITSET_BLOCKED ((PRESReturnCode_t)0x020D100Eu)
#define PRES_RETURN_CONDITION_NOT_ATTACHED ((PRESReturnCode_t)0x020D100Fu)
#define PRES_RETURN_NO_COHERENT_SET ((PRESReturnCode_t)0x020D1010u)
#define PRES_RETURN_NO_SUSPEND_PUBLICATIONS_CALL ((PRESReturnCode_t)0x020D1011u)
#define PRES_RETURN_NO_BEGIN_ACCESS_CALL ((PRESReturnCode_t)0x020D1012u)
#define PRES_RETURN_IGNORED ((PRESReturnCode_t)0x020D1013u)
#define PRES_RETURN_PRECONDITION_NOT_MET ((PRESReturnCode_t)0x020D1014u)
#define PRES_RETURN_FULL ((PRESReturnCode_t)0x020D1015u)
#define PRES_RETURN_SEQUENCE_OUT_OF_ORDER ((PRESReturnCode_t)0x020D1016u)
#define PRES_RETURN_REMOVED_LOCATOR ((PRESReturnCode_t)0x020D1017u)
#define PRES_RETURN_PENDING_AUTHORIZATION ((PRESReturnCode_t)0x020D1018u)
#define PRES_RETURN_ENCODE_FAILURE ((PRESReturnCode_t)0x020D1019u)
#define PRES_RETURN_NOT_MATCHING_PARTITION ((PRESReturnCode_t)0x020D101Au)
#define PRES_RETURN_NOT_MATCHING_VENDOR_BUILTIN_ENDPOINTS ((PRESReturnCode_t)0x020D101Bu)
#define PRES_RETURN_INCOMPATIBLE ((PRESReturnCode_t)0x020D101Cu)
#define PRES_RETURN_NOT_ALLOWED_BY_SECURITY ((PRESReturnCode_t)0x020D101Fu)
#define PRES_RETURN_UNKNOWN_OPERATION ((PRESReturnCode_t)0x020D1020u)

/* The code's name as written above ("PRES_RETURN_OK", ...), or "UNKNOWN" for
 * any other value. The string is static; no lock, any thread. */
ORXDllExport const char *PRESFailReason_toStr(PRESReturnCode_t code) ORX_NOEXCEPT;

/* The code a wait on an OS-layer semaphore ends with: the semaphore's OK
 * status gives PRES_RETURN_OK, its time-out status PRES_RETURN_TIMEOUT and
 * every other status PRES_RETURN_ERROR. */
ORXDllExport PRESReturnCode_t PRESReturnCode_fromSemaphoreStatus(int32_t status) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_common_ReturnCode_h */
