/* What a participant's service holds: the records of its tables, by which
 * a test tells that a failed creation left nothing behind. */
#ifndef tests_zephc_ZephcServiceTables_h
#define tests_zephc_ZephcServiceTables_h

#include <stdint.h>

#include <array>

#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "zephc/Zephc.h"

namespace zephctest {

/* The records of one of the service's tables now; -1 when it cannot be
 * read. */
inline int32_t serviceRecords(zephc::Participant &participant, PRESPsServiceTable table)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant.coreService()->core.cursors[table][0], &cursor,
                                                     nullptr, participant.worker())) {
        return -1;
    }
    const int32_t count = VRAKCursor_getTableRecordCountFnc(cursor);
    VRAKCursor_finish(cursor);
    return count;
}

/* The records of the tables a local writer and its publisher enter: the
 * writers, their groups, and the remote writers (each local writer is
 * entered as a remote one too). */
inline std::array<int32_t, 3> writerRecords(zephc::Participant &participant)
{
    return {serviceRecords(participant, PRES_PS_SERVICE_TABLE_WRITER),
            serviceRecords(participant, PRES_PS_SERVICE_TABLE_WRITER_GROUP),
            serviceRecords(participant, PRES_PS_SERVICE_TABLE_REMOTE_WRITER)};
}

} // namespace zephctest

#endif /* tests_zephc_ZephcServiceTables_h */
