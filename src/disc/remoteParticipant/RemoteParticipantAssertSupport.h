/* Steps the bootstrap and the configured assertion of a remote participant
 * share: the conversions between the announced locator lists and the
 * participant's locator policies, the emptying of a security token, and the
 * transport-info check of announced data. */
#ifndef disc_remoteParticipant_RemoteParticipantAssertSupport_h
#define disc_remoteParticipant_RemoteParticipantAssertSupport_h

#ifndef __cplusplus
#error "disc/remoteParticipant/RemoteParticipantAssertSupport.h is C++ only: a helper of the library's own code"
#endif

#include <stdint.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "mig/rtps/Rtps.h"
#include "pres/participant/LocatorQosPolicy.h"

struct PRESParticipant;
struct VRAKCursor;
struct VRAKCursorPerWorker;
struct VRAKWorker;

namespace zeph::disc::detail {

/* The worker's cursor of perWorker, started; null (logged with table and
 * method) when there is none. */
VRAKCursor *startCursor(VRAKCursorPerWorker *perWorker, const char *table, const char *method,
                        VRAKWorker *worker) noexcept;

/* An announced unicast list as a locator policy (counts clamped to both
 * capacities), and back. */
void toPolicy(PRESLocatorQosPolicy *out, const DISCParticipantUnicastLocatorList &in) noexcept;
void fromPolicy(DISCParticipantUnicastLocatorList *out, const PRESLocatorQosPolicy &in) noexcept;

/* The proposed unicast list of a known participant with the locators that
 * nothing of it was heard from, and that its record does not have, held
 * back (PRESParticipant_withholdUnheardLocators): they are taken once its
 * traffic arrives from their address, with a later announcement. A
 * proposal left with nothing becomes the record's list (current): the
 * participant keeps the locators it is reached on. proposed holds entries
 * borrowed from the announcement, current is the record's list. Returns
 * the number held back. */
int32_t holdUnheardLocators(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix,
                            PRESLocatorQosPolicy *proposed, const PRESLocatorQosPolicy &current,
                            VRAKWorker *worker) noexcept;
/* The one rate-limited line of an announcement whose held locators (held,
 * above 0) were held back. */
void logHeldLocators(const MIGRtpsGuidPrefix *prefix, int32_t held, const char *method, VRAKWorker *worker) noexcept;

/* An empty token: no class id, empty owned sequences. */
void emptyToken(DISCBuiltinDataHolder *token) noexcept;

/* The shared-memory check of data's transport info against locators;
 * *mismatch receives the outcome. false when the check could not run. */
bool checkTransportInfo(PRESParticipant *participant, const PRESParticipantParameter *data,
                        const PRESLocatorQosPolicy *locators, const MIGRtpsGuidPrefix *prefix, uint32_t *mismatch,
                        VRAKWorker *worker) noexcept;

} // namespace zeph::disc::detail

#endif /* disc_remoteParticipant_RemoteParticipantAssertSupport_h */
