/* The three numberings of endpoints the discovery framework meets, each
 * with its own enum so that one is never passed for another:
 *
 *  - DISCEndpointKind: the framework's own numbering (participant, writer,
 *    reader); it indexes the builtin-topic registrations and a cookie's
 *    lists.
 *  - DISCTypePluginEndpointKind: the numbering of the type plug-ins and of
 *    the "Disc" endpoint properties (reader 1, writer 2).
 *  - DISCEntityKind: what an RTPS object id names, read from the low six
 *    bits of its kind octet; bit 7 of that octet marks builtin entities.
 *
 * Local endpoints are announced, changed and disposed by the one
 * classification of DISCEntityKind_ofObjectId: writer kinds 0x02, 0x03,
 * 0x0C; reader kinds 0x04, 0x07, 0x0D, 0x3C, 0x3D (the vendor bit 6 does
 * not change the kind, so 0x42 is a writer and 0x47 a reader). An endpoint
 * of any other kind is neither announced nor disposed, and a builtin
 * endpoint is never announced.
 */
#ifndef disc_pluggable_EndpointKind_h
#define disc_pluggable_EndpointKind_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

enum DISCEndpointKind {
    DISC_ENDPOINT_KIND_PARTICIPANT = 0,
    DISC_ENDPOINT_KIND_WRITER = 1, /* publications */
    DISC_ENDPOINT_KIND_READER = 2  /* subscriptions */
};

enum DISCTypePluginEndpointKind {
    DISC_TYPE_PLUGIN_ENDPOINT_KIND_READER = 1,
    DISC_TYPE_PLUGIN_ENDPOINT_KIND_WRITER = 2
};

enum DISCEntityKind { DISC_ENTITY_KIND_OTHER = 0, DISC_ENTITY_KIND_WRITER, DISC_ENTITY_KIND_READER };

/* The kind an object id names (its builtin bit aside). */
ORXDllExport enum DISCEntityKind DISCEntityKind_ofObjectId(uint32_t objectId) ORX_NOEXCEPT;
/* 1 when the object id's kind octet has the builtin bit (bit 7). */
ORXDllExport int32_t DISCEntityKind_isBuiltinObjectId(uint32_t objectId) ORX_NOEXCEPT;
/* "DW", "DR" or "DP": how messages name the kind. */
ORXDllExport const char *DISCEntityKind_name(enum DISCEntityKind kind) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_pluggable_EndpointKind_h */
