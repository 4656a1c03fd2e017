/* The reliable reader service's remote writer property. See
 * PsReliableRemoteWriter.h. */
#include "pres/psService/records/PsReliableRemoteWriter.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "commend/srr/SrReaderService.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"

namespace {

constexpr VRAKSequenceNumber RRW_UNKNOWN_SN = {-1, 0xFFFFFFFFu};

bool rrwKnown(const VRAKSequenceNumber &sn) noexcept { return sn.high > 0 || (sn.high == 0 && sn.low != 0); }

} // namespace

void PRESPsService_fillReliableRemoteWriterProperty(COMMENDSrReaderServiceRemoteWriterProperty *out,
                                                    const PRESPsServiceRemoteWriterRW *rw, int32_t session,
                                                    const COMMENDEntryportLocatorList *locators) noexcept
{
    memset(out, 0, sizeof(*out));
    out->firstLimit = PRES_PS_RELIABLE_REMOTE_WRITER_BITMAP_LIMIT;
    out->secondLimit = PRES_PS_RELIABLE_REMOTE_WRITER_BITMAP_LIMIT;
    const int32_t given = locators != nullptr ? locators->count : 0;
    const int32_t count = given < 0 ? 0 : (given > COMMEND_SRR_LOCATOR_MAX ? COMMEND_SRR_LOCATOR_MAX : given);
    for (int32_t i = 0; i < count; ++i) {
        out->locators[i] = locators->locators[i];
    }
    out->locatorCount = count;
    out->lastAnnouncedSn = RRW_UNKNOWN_SN;
    if (rw != nullptr && rw->mergedSessionSns != nullptr && session >= 0 && session < rw->sessionCount &&
        rrwKnown(rw->mergedSessionSns[session])) {
        out->lastAnnouncedSn = rw->mergedSessionSns[session];
    }
    out->lastReservedSn = RRW_UNKNOWN_SN;
}
