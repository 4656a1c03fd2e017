/* The meta transport: composes three plug-ins. Every slot call goes first to
 * an optional mock-before plug-in, then to the base plug-in, whose result is
 * the result, then to an optional mock-after plug-in, each with its own
 * record as the plug-in argument and the other arguments as received. The
 * capture slots call each plug-in only where it has the slot, and the meta
 * transport offers them only when the base does. The WAN slots 18-21 are
 * empty. Its property pointer is the base's (shared, not copied).
 *
 * The meta transport owns none of the three: delete_cEA frees only its own
 * record, and it stays valid only as long as the three do.
 */
#ifndef transport_meta_Meta_h
#define transport_meta_Meta_h

#include "log/Export.h"
#include "transport/common/Transport.h"

ORX_EXTERN_C_BEGIN

/* base must not be null; either mock may be. Null on failure (logged). */
ORXDllExport struct ZEPH_Transport_Plugin *
ZEPH_Transport_Meta_new(struct ZEPH_Transport_Plugin *base, struct ZEPH_Transport_Plugin *mockBefore,
                        struct ZEPH_Transport_Plugin *mockAfter) ORX_NOEXCEPT;

ORXDllExport struct ZEPH_Transport_Plugin *
ZEPH_Transport_Meta_get_base_transport(struct ZEPH_Transport_Plugin *meta) ORX_NOEXCEPT;
ORXDllExport struct ZEPH_Transport_Plugin *
ZEPH_Transport_Meta_get_mock_transport_before(struct ZEPH_Transport_Plugin *meta) ORX_NOEXCEPT;
ORXDllExport struct ZEPH_Transport_Plugin *
ZEPH_Transport_Meta_get_mock_transport_after(struct ZEPH_Transport_Plugin *meta) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_meta_Meta_h */
