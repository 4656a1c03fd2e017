/* The descriptor of one encapsulation a writer serializes in
 * (ORXEncapsulationInfo). The writer's protocol service sends in it and the
 * writer histories keep one per encapsulation in their settings, so it lives
 * below both.
 */
#ifndef commend_common_EncapsulationInfo_h
#define commend_common_EncapsulationInfo_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

/* A descriptor with every flag clear gets its serialized-data buffer when a
 * sample is created; the others get theirs later from the owner. */
struct ORXEncapsulationInfo {
    uint16_t encapsulationId;
    int32_t lazyBufferGet;
    int32_t immediateBufferReturn;
    int32_t zeroCopy;
};

ORX_EXTERN_C_END

#endif /* commend_common_EncapsulationInfo_h */
