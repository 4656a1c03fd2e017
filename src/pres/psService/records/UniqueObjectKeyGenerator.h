/* The counters from which the service chooses the object ids of new
 * groups and endpoints: one counter per entity kind byte, with the state of
 * each (0: never wrapped). Group and endpoint creation read and advance
 * them; construction only initialises them.
 *
 * Threads: the generator is the service's; its users hold the service
 * exclusive area.
 */
#ifndef pres_psService_UniqueObjectKeyGenerator_h
#define pres_psService_UniqueObjectKeyGenerator_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESSequenceProperty;
struct VRAKWorker;

#define PRES_UNIQUE_OBJECT_KEY_KIND_COUNT 27
/* The first automatic object id, and the bounds an id read from the
 * participant's properties must keep. */
#define PRES_UNIQUE_OBJECT_KEY_INITIAL_DEFAULT 0x800000u
#define PRES_UNIQUE_OBJECT_KEY_INITIAL_MAX 0xFFFFFFu
/* Kinds from this index on count from 1. */
#define PRES_UNIQUE_OBJECT_KEY_FIRST_COUNT_FROM_ONE 18
#define PRES_UNIQUE_OBJECT_KEY_PROPERTY "dds.participant.initial_auto_object_id"

/* A plain record of 55 words, compared and copied bytewise. */
struct PRESUniqueObjectKeyGenerator {
    uint32_t initialObjectId;
    uint32_t nextKey[PRES_UNIQUE_OBJECT_KEY_KIND_COUNT];
    uint32_t keyState[PRES_UNIQUE_OBJECT_KEY_KIND_COUNT];
};

/* Sets the first id from PRES_UNIQUE_OBJECT_KEY_PROPERTY of properties (may
 * be null: the default); a value outside [0x800000, 0xFFFFFF] gives the
 * default. Every counter starts at that id, except those from index 18 on,
 * which start at 1; every state at 0. 0 (logged, generator unchanged) when
 * the property cannot be read. */
ORXDllExport int32_t PRESUniqueObjectKeyGenerator_initialize(struct PRESUniqueObjectKeyGenerator *generator,
                                                             const struct PRESSequenceProperty *properties,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct PRESUniqueObjectKeyGenerator) == 55 * 4, "55 words");
#endif

#endif /* pres_psService_UniqueObjectKeyGenerator_h */
