/* What the locator ping channel's files share: the channel's area, the
 * posting of its events and the order of a remote participant's four
 * locator lists. */
#ifndef pres_locatorPing_LocatorPingChannel_impl_h
#define pres_locatorPing_LocatorPingChannel_impl_h

#include <stdint.h>

#include "pres/locatorPing/LocatorPingChannel.h"

namespace zeph::pres::detail {

/* Enters / leaves area; a failure is logged "worker <name> !EA" under
 * method. */
bool locatorPingEnter(VRAKExclusiveArea *area, const char *method, VRAKWorker *worker) noexcept;
bool locatorPingLeave(VRAKExclusiveArea *area, const char *method, VRAKWorker *worker) noexcept;

/* Posts listener's event at now + delay (the participant's clock;
 * saturating) with cookie as the first word of the event cookie and
 * activity as its text. false when the clock or the generator fails. */
bool locatorPingPost(PRESLocatorPingChannel *channel, PRESLocatorPingEventListener *listener, const ORXNtpTime &delay,
                     uint32_t cookie, const char *activity) noexcept;

/* Under writerGroupEa, from the destination update event: the periodic
 * events that lapsed without destinations are posted again (at now +
 * their period) once the channel has some. A failed posting is logged and
 * left lapsed for the next update. */
void locatorPingWakePeriodic(PRESLocatorPingChannel *channel, VRAKWorker *worker) noexcept;

/* The four lists of a remote participant in the order they are handled
 * (metatraffic multicast, metatraffic unicast, default multicast, default
 * unicast) and their names in log lines. */
const PRESLocatorPingLocatorList *locatorPingList(const PRESLocatorPingRemoteInfo *info, int index) noexcept;
extern const char *const LOCATOR_PING_LIST_NAMES[4];

} // namespace zeph::pres::detail

#endif /* pres_locatorPing_LocatorPingChannel_impl_h */
