/* The endpoint kinds of the discovery framework. See EndpointKind.h. */
#include "disc/pluggable/EndpointKind.h"

enum DISCEntityKind DISCEntityKind_ofObjectId(uint32_t objectId) noexcept
{
    switch (objectId & 0x3Fu) {
    case 0x02u:
    case 0x03u:
    case 0x0Cu: return DISC_ENTITY_KIND_WRITER;
    case 0x04u:
    case 0x07u:
    case 0x0Du:
    case 0x3Cu:
    case 0x3Du: return DISC_ENTITY_KIND_READER;
    default: return DISC_ENTITY_KIND_OTHER;
    }
}

int32_t DISCEntityKind_isBuiltinObjectId(uint32_t objectId) noexcept { return (objectId & 0x80u) != 0 ? 1 : 0; }

const char *DISCEntityKind_name(enum DISCEntityKind kind) noexcept
{
    switch (kind) {
    case DISC_ENTITY_KIND_WRITER: return "DW";
    case DISC_ENTITY_KIND_READER: return "DR";
    default: return "DP";
    }
}
