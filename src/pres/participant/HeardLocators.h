/* Which of a remote participant's locators traffic from it has been heard
 * from: the hold on locators that name an address nothing of that
 * participant came from.
 *
 * Without security nothing authenticates a participant's announcement: any
 * host that knows its GUID prefix (sent in clear) can announce locators
 * for it, or a participant of its own whose endpoints name any address. So
 * a remote participant's UDP unicast locator is used only once a message
 * of that participant has arrived from the locator's address (the
 * interpreter notes the source of every message, see
 * MIGInterpreter_isSourceHeard). A participant that really moves is heard
 * from its new address as soon as it announces itself from there.
 *
 * Not held: locators of other transports (shared memory, intra-process,
 * WAN: nobody on the network can point them elsewhere), multicast
 * locators, loopback locators of a participant on this host (heard from a
 * loopback address, or from an address of this host it announces),
 * locators of a participant nothing has been heard from at all
 * (configured or test peers asserted without traffic), and every locator
 * when the check is off. Shared-memory and intra-process traffic does not
 * count as heard: only UDP sources are noted.
 *
 * The setting: the participant property
 * "dds.participant.discovery_config.accept_unheard_locators" (boolean,
 * default false). Set it to true where a peer's traffic may arrive from
 * another address than the ones it announces (multi-homed hosts, NAT),
 * to take every announced locator as before.
 *
 * Locking: none of its own; the property list is read as the participant's
 * other property look-ups read it.
 */
#ifndef pres_participant_HeardLocators_h
#define pres_participant_HeardLocators_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/Locator.h"
#include "pres/participant/LocatorQosPolicy.h"

#define PRES_PARTICIPANT_ACCEPT_UNHEARD_LOCATORS_PROPERTY "dds.participant.discovery_config.accept_unheard_locators"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* 1 when the participant holds unheard locators (the property above is
 * absent or false), else 0. A malformed value is logged and taken as
 * absent. */
ORXDllExport int32_t PRESParticipant_holdsUnheardLocators(struct PRESParticipant *participant) ORX_NOEXCEPT;

/* Takes out of list, keeping the order of the rest, every locator that is
 * held for prefix and whose kind and address no locator of known (may be
 * null: none) has. ownsEntries: the list owns its host names (those taken
 * out are finalized, the emptied tail initialized); 0 for a list of
 * borrowed entries (nothing is freed). worker: for the configurator's
 * look-up of this host's addresses. Returns the number taken out. */
ORXDllExport int32_t PRESParticipant_withholdUnheardLocators(struct PRESParticipant *participant,
                                                             const struct MIGRtpsGuidPrefix *prefix,
                                                             struct PRESLocatorQosPolicy *list, int32_t ownsEntries,
                                                             const struct PRESLocatorQosPolicy *known,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_HeardLocators_h */
