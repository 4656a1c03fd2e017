/* What the files of the remote endpoint assertion share
 * (PsRemoteEndpoint, PsRemoteEndpointRW, PsRemoteEndpointLink). */
#ifndef pres_psService_PsRemoteEndpoint_impl_h
#define pres_psService_PsRemoteEndpoint_impl_h

#include <stdint.h>

#include "osapi/utility/Time.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"

struct ORXNetioLocator;
struct PRESPsService;
struct VRAKWorker;

/* Longest topic or type name a remote endpoint may announce. */
#define PRES_PS_REMOTE_NAME_LENGTH_MAX 255

namespace zeph::pres::detail {

inline bool timeEqual(const ORXNtpTime &a, const ORXNtpTime &b) noexcept { return a.sec == b.sec && a.frac == b.frac; }

/* Copies the locators without the announcer's hostname pointers (the row
 * keeps nothing a parameter points to). With transportIncompatible, the
 * locators of class shmClassId are marked lost (1.0), the others usable. */
void copyRemoteLocators(PRESPsRemoteLocatorList *to, const PRESPsRemoteLocatorList &from, bool transportIncompatible,
                        int32_t shmClassId) noexcept;
/* The class id of the facade's shared-memory transport. */
int32_t remoteShmClassId(const PRESPsService *service) noexcept;

/* ---- Pooled parts (PsRemoteEndpointData.cpp) ---- */

/* A reason when the parameter's names, data or lists do not fit the
 * pools of the kind (writer or reader), else null. */
const char *checkRemoteEndpointData(const PRESPsService *service, bool writer,
                                    const PRESPsRemoteEndpointParameter &p) noexcept;
/* Entity name and data tags into the RO under construction; false
 * (logged) when a pool has no buffer left. What was taken stays in the RO
 * for finalizeRemoteEndpointROData. */
bool copyRemoteEndpointROData(PRESPsService *service, bool writer, PRESPsServiceRemoteEndpointRO *ro,
                              const PRESPsRemoteEndpointParameter &p, VRAKWorker *worker) noexcept;
void finalizeRemoteEndpointROData(PRESPsService *service, bool writer, PRESPsServiceRemoteEndpointRO *ro) noexcept;
/* User, group and topic data and the property list into the RW; *changed
 * is set when the kept data differ afterwards. */
bool refreshRemoteEndpointRWData(PRESPsService *service, bool writer, PRESPsServiceRemoteEndpointRW *rw,
                                 const PRESPsRemoteEndpointParameter &p, bool *changed, VRAKWorker *worker) noexcept;
void finalizeRemoteEndpointRWData(PRESPsService *service, bool writer, PRESPsServiceRemoteEndpointRW *rw) noexcept;

/* ---- Around the row (PsRemoteEndpointSteps.cpp) ---- */

struct RemoteEndpointPermissions {
    PRESPsService *service;
    const MIGRtpsGuid *guid;
    const PRESPsRemoteEndpointParameter *endpoint;
    const void *parameter;
    VRAKWorker *worker;
};
/* With security plug-ins: the access control of the endpoint, and for an
 * endpoint announced by another participant (a proxy) of the participant
 * that sent the message too. true when allowed (*securityFlag: the
 * check's consistency flag). A refused endpoint loses its pending
 * matches, is entered in the ignore table and its row, when it has one,
 * is removed (its matches are unlinked by the removal event); *ignored is
 * set when that succeeded. */
bool checkRemoteEndpointPermissions(const RemoteEndpointPermissions &c, int32_t *securityFlag, bool *ignored) noexcept;

struct RemoteEndpointAnnouncement {
    PRESPsService *service;
    const MIGRtpsGuid *guid;
    const PRESPsRemoteEndpointParameter *endpoint;
    const void *parameter;
    bool existed;
    const PRESPsRemoteLocatorList *previous;  /* the row's unicast locators before (existed) */
    const ORXNetioLocator *multicast;         /* readers: announced; null for writers */
    const ORXNetioLocator *previousMulticast; /* readers: the row's before (existed) */
    VRAKWorker *worker;
};
/* After a successful assertion: the locator ping destinations, then the
 * endpoint configuration listener (skipped when the ping fails, and for
 * builtin endpoints). */
void announceRemoteEndpoint(const RemoteEndpointAnnouncement &c) noexcept;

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
