/* The property a local endpoint is announced with, rebuilt from its
 * records: what discovery is handed when an enabled endpoint's property or
 * content filter changes. Shallow: the variable parts (user data, property
 * list, group data, topic data, content filter) point into the records
 * and the participant's tables and stay valid only while the records'
 * areas are held and unchanged; names, aliases, partition and type
 * information are copied into the announcement's own storage (the aliases
 * into heap buffers that PRESPsEndpointAnnouncement_finalize releases). */
#ifndef pres_psService_PsEndpointAnnouncement_h
#define pres_psService_PsEndpointAnnouncement_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "xcdr/typeObject/TypeObject.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESParticipant;
struct PRESPsServiceEndpointRO;
struct PRESPsServiceWriterRO;
struct PRESSequenceString;
struct VRAKWeakReference;
struct VRAKCursor;
struct VRAKWorker;

#define PRES_PS_ANNOUNCEMENT_NAME_SIZE 256

struct PRESPsEndpointAnnouncement {
    struct PRESPsWriterProperty writer; /* a writer's announcement */
    struct PRESPsReaderProperty reader; /* a reader's announcement */
    char topicName[PRES_PS_ANNOUNCEMENT_NAME_SIZE];
    char typeName[PRES_PS_ANNOUNCEMENT_NAME_SIZE];
    char partition[PRES_PS_ANNOUNCEMENT_NAME_SIZE];
    /* Filled when the participant has TypeObject v2 enabled. */
    struct DDS_XTypes_TypeInformation typeInformation;
};

/* Fills the writer (writer non-zero: rw a PRESPsServiceWriterRW, groupRW a
 * PRESPsServiceWriterGroupRW) or reader announcement (PRESPsServiceReaderRW,
 * PRESPsServiceReaderGroupRW) from the endpoint's read-only area (a
 * reader row's has the writer row's layout) and read-write area and its
 * group's read-write area (may be null: no group data), with the group's
 * object id (the first word of the endpoint's key) and the topic and type
 * aliases the record holds. 0 (logged under method) when a copy, the
 * names, the topic data or the partition cannot be had; the announcement
 * is finalized in either case by PRESPsEndpointAnnouncement_finalize. */
ORXDllExport int32_t PRESPsService_buildEndpointAnnouncement(struct PRESPsEndpointAnnouncement *announcement,
                                                             struct PRESPsService *service, int32_t writer,
                                                             const struct PRESPsServiceWriterRO *ro, const void *rw,
                                                             const void *groupRW, uint32_t groupObjectId,
                                                             const char *method,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The endpoint's topic and type names into topicName and typeName (each
 * null or PRES_PS_ANNOUNCEMENT_NAME_SIZE bytes) and, where given, its
 * aliases: those its record ro holds. A record made without a property
 * holds no name references: its names are then those of its topic (the
 * local topic's record topic), without aliases. 0 when the names cannot be
 * had. */
ORXDllExport int32_t PRESPsService_copyEndpointNames(struct PRESParticipant *participant,
                                                     const struct PRESPsServiceEndpointRO *ro,
                                                     const struct VRAKWeakReference *topic, char *topicName,
                                                     char *typeName, struct PRESSequenceString *topicAliases,
                                                     struct PRESSequenceString *typeAliases,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The group object id of the endpoint row the cursor is on (the first
 * word of its key); 0 when the cursor has no key. */
ORXDllExport uint32_t PRESPsService_groupObjectIdOfEndpointRow(struct VRAKCursor *row) ORX_NOEXCEPT;

/* Releases the alias buffers of an announcement built above (also after a
 * failed build; a zeroed announcement: nothing). */
ORXDllExport void PRESPsEndpointAnnouncement_finalize(struct PRESPsEndpointAnnouncement *announcement) ORX_NOEXCEPT;

/* The announced property of the announcement: &writer or &reader. */
ORXDllExport const void *PRESPsEndpointAnnouncement_property(const struct PRESPsEndpointAnnouncement *announcement,
                                                             int32_t writer) ORX_NOEXCEPT;

/* An accepted change of an enabled endpoint is told (with the service's
 * area held, the record areas left): for an endpoint of the matched kind
 * (kindMask bit 0) an event labelled label, due at once and never merged,
 * re-evaluates its matches on the event thread (a failed post is logged
 * under method); with notify, the endpoint configuration listener's
 * onAfterLocalEndpointPropertyChanged gets the GUID and property. */
ORXDllExport void PRESPsService_announceLocalEndpointChange(struct PRESPsService *service,
                                                            const struct MIGRtpsGuid *guid,
                                                            const struct VRAKWeakReference *rowRef, uint16_t kindMask,
                                                            const char *label, const void *property, int32_t notify,
                                                            const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Builds the announcement of the endpoint just enabled, from the row
 * endpointCursor stands on and its group's row on groupCursor (both areas
 * closed on entry and on return). 0 (logged under method) when it cannot
 * be built or there is nothing to announce: no endpoint configuration
 * listener, or a reader of kind 0x3C or 0x3D (never announced, never
 * disposed). A plug-in security attributes word equal to the
 * participant's is announced as 0xFFFFFFFF (the participant's in force).
 * The caller tells it with PRESPsService_tellEndpointEnabled once the
 * cursors are finished, then finalizes and frees it. */
ORXDllExport int32_t PRESPsService_buildEnabledEndpointAnnouncement(struct PRESPsEndpointAnnouncement *announcement,
                                                                    struct PRESPsService *service, int32_t writer,
                                                                    struct VRAKCursor *endpointCursor,
                                                                    struct VRAKCursor *groupCursor, const char *method,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The endpoint configuration listener's onAfterLocalEndpointEnabled with
 * the endpoint's GUID and the announced property (service's area held). */
ORXDllExport void PRESPsService_tellEndpointEnabled(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                                    const struct PRESPsEndpointAnnouncement *announcement,
                                                    int32_t writer, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointAnnouncement_h */
