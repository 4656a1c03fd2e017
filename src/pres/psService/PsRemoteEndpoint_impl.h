/* What the files of the remote endpoint assertion share
 * (PsRemoteEndpoint, PsRemoteEndpointRW, PsRemoteEndpointLink). */
#ifndef pres_psService_PsRemoteEndpoint_impl_h
#define pres_psService_PsRemoteEndpoint_impl_h

#include <stdint.h>

#include "osapi/utility/Time.h"
#include "pres/psService/PsRemoteEndpointRecords.h"

struct PRESPsService;
struct VRAKWorker;

/* Longest topic or type name a remote endpoint may announce. */
#define PRES_PS_REMOTE_NAME_LENGTH_MAX 255

namespace zeph::pres::detail {

inline bool timeEqual(const ORXNtpTime &a, const ORXNtpTime &b) noexcept { return a.sec == b.sec && a.frac == b.frac; }

/* Copies the locators without the announcer's hostname pointers (the row
 * keeps nothing a parameter points to). */
void copyRemoteLocators(PRESPsRemoteLocatorList *to, const PRESPsRemoteLocatorList &from) noexcept;

/* The role's RW members from the announcement; newRow: the row was just
 * made (its RW area zeroed). false (logged) when the row cannot take the
 * announcement; the members the role refreshed before stay. A writer RW
 * refuses an announcement with more sessions than its capacity before it
 * changes anything. The reader's refresh clears *inlineAllowed where a
 * change needs the modify event. */
bool refreshRemoteWriterRW(PRESPsService *service, PRESPsServiceRemoteWriterRW *rw,
                           const PRESPsRemoteWriterParameter &p, bool newRow, VRAKWorker *worker) noexcept;
bool refreshRemoteReaderRW(PRESPsService *service, PRESPsServiceRemoteReaderRW *rw,
                           const PRESPsRemoteReaderParameter &p, bool newRow, bool *inlineAllowed,
                           VRAKWorker *worker) noexcept;

/* Whether a known row takes the announcement (no more sessions than its
 * capacity); logged when not. Checked before the row changes. */
bool remoteWriterAccepts(const PRESPsServiceRemoteWriterRW *rw, const PRESPsRemoteWriterParameter &p,
                         VRAKWorker *worker) noexcept;

/* Object id of session i of a writer: objectId + 256 * i; false when the
 * sum leaves 32 bits or i is outside the session bound. */
bool remoteWriterSessionObjectId(uint32_t objectId, int32_t session, uint32_t *out) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_psService_PsRemoteEndpoint_impl_h */
