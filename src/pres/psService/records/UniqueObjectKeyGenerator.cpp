/* The object-id counters of the service. */
#include "pres/psService/records/UniqueObjectKeyGenerator.h"

#include "pres/PresLog.h"
#include "pres/common/PropertyList.h"

// Seeds every counter of the generator from one optional property. The value is read and
// range-checked before the first write to the generator, so a failed read leaves the record
// untouched.
int32_t PRESUniqueObjectKeyGenerator_initialize(struct PRESUniqueObjectKeyGenerator *generator,
                                                const struct PRESSequenceProperty *properties,
                                                struct VRAKWorker *worker) noexcept
{
    int32_t value = (int32_t)PRES_UNIQUE_OBJECT_KEY_INITIAL_DEFAULT;
    if (properties != nullptr &&
        !PRESSequenceProperty_getInt(properties, &value, PRES_UNIQUE_OBJECT_KEY_PROPERTY, value)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker,
                          "PRESUniqueObjectKeyGenerator_initialize", ORX_LOG_GET_FAILURE_s,
                          PRES_UNIQUE_OBJECT_KEY_PROPERTY);
        return 0;
    }
    uint32_t initial = (uint32_t)value;
    // A value such as 0x7FFFFF falls back to 0x800000, while 0xFFFFFF is kept; an out-of-range
    // value is not an error and is not logged.
    if (value < 0 || initial < PRES_UNIQUE_OBJECT_KEY_INITIAL_DEFAULT || initial > PRES_UNIQUE_OBJECT_KEY_INITIAL_MAX) {
        initial = PRES_UNIQUE_OBJECT_KEY_INITIAL_DEFAULT;
    }
    generator->initialObjectId = initial;
    for (int32_t k = 0; k < PRES_UNIQUE_OBJECT_KEY_KIND_COUNT; ++k) {
        // Index 17 is the last to start at the initial id; 18 to 26 start at 1.
        generator->nextKey[k] = k >= PRES_UNIQUE_OBJECT_KEY_FIRST_COUNT_FROM_ONE ? 1u : initial;
        generator->keyState[k] = 0;
    }
    return 1;
}
