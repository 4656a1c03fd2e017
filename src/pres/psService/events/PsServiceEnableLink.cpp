/* Linking the local endpoints enabled before their service
 * (PsServiceEnableLink.h). */
#include "pres/psService/events/PsServiceEnableLink.h"

#include <stddef.h>

#include "pres/psService/matching/PsMatchingEvents.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

namespace {

// Posts a link event for each local writer and reader that is already enabled. One template walks
// either table with a cursor of its own, reading the entity pointer from the row type given as RW,
// and the entry point runs it for the writers and then the readers. A failure ends the walk of its
// own table only.
const char *const ENABLE_LINK = "PRESPsService_postLinkEventsOfEnabledEndpoints";

/* The link event of every enabled row of one local endpoint table. */
template <typename RW>
bool enableLinkPostTable(PRESPsService *service, int32_t table, const char *tableName, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = zeph::pres::detail::startServiceCursor(service, table, 0, false, ENABLE_LINK, worker);
    if (cursor == nullptr) return false;
    bool ok = true;
    for (VRAKCursor_gotoTopFnc(cursor); ok && VRAKCursor_gotoNextFnc(cursor);) {
        // Just the entity pointer is copied out of the row, located by its offset in RW, so this
        // walk holds no area open while the event is posted.
        decltype(RW::entity) entity = nullptr;
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &entity, (int32_t)sizeof(entity),
                                          (int32_t)offsetof(RW, entity), 0) ||
            !VRAKCursor_getWeakReference(cursor, nullptr, &ref)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ENABLE_LINK, VRAK_LOG_CURSOR_COPY_FAILURE_s, tableName);
            ok = false;
            break;
        }
        // A row without an entity, or with one not enabled, is passed over and does not count as a
        // failure.
        if (entity == nullptr || entity->state != PRES_PS_ENTITY_STATE_ENABLED) continue;
        if (!PRESPsService_postLinkLocalEndpointEvent(service, &ref, entity->guid.objectId, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ENABLE_LINK, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                       "link local to remote endpoint event");
            ok = false;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

} // namespace

int32_t PRESPsService_postLinkEventsOfEnabledEndpoints(struct PRESPsService *service,
                                                       struct VRAKWorker *worker) noexcept
{
    if (service->facadeEventGenerator == nullptr) return 1;
    // Both results are taken before they are combined, so a failed writer walk does not keep the
    // readers' events from being posted.
    const bool writers = enableLinkPostTable<PRESPsServiceWriterRW>(service, PRES_PS_SERVICE_TABLE_WRITER,
                                                                    PRES_PS_SERVICE_WRITER_TABLE, worker);
    const bool readers = enableLinkPostTable<PRESPsServiceReaderRW>(service, PRES_PS_SERVICE_TABLE_READER,
                                                                    PRES_PS_SERVICE_READER_TABLE, worker);
    return writers && readers ? 1 : 0;
}
