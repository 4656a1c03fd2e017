// The locator ping type plug-in with its participant data and one attached
// endpoint, for the tests and the fuzz target of the ping message.
#ifndef tests_pres_locatorPing_LocatorPingTestSupport_h
#define tests_pres_locatorPing_LocatorPingTestSupport_h

#include "pres/locatorPing/LocatorPingMessage.h"
#include "support/AttachedTypePlugin.h"

namespace pingtest {

class AttachedPingPlugin : public typeplugintest::AttachedTypePlugin {
public:
    explicit AttachedPingPlugin(int32_t endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_READER)
        : AttachedTypePlugin(PRESLocatorPingMessageTypePlugin_new, PRESLocatorPingMessageTypePlugin_delete,
                             endpointKind)
    {
    }
};

} // namespace pingtest

#endif
