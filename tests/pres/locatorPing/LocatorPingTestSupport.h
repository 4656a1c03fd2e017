// The locator ping type plug-in with its participant data and one attached
// endpoint, for the tests and the fuzz target of the ping message.
#ifndef tests_pres_locatorPing_LocatorPingTestSupport_h
#define tests_pres_locatorPing_LocatorPingTestSupport_h

#include <string.h>

#include "pres/locatorPing/LocatorPingMessage.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "support/SmallEndpointInfo.h"
#include "pres/typePlugin/TypePlugin.h"

namespace pingtest {

class AttachedPingPlugin {
public:
    explicit AttachedPingPlugin(int32_t endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_READER)
    {
        plugin_ = PRESLocatorPingMessageTypePlugin_new();
        if (plugin_ == nullptr) return;
        participantData_ = plugin_->onParticipantAttached(nullptr, &participantInfo_, 1, nullptr, nullptr);
        info_ = typeplugintest::smallEndpointInfo(plugin_, endpointKind);
        if (participantData_ != nullptr)
            endpointData_ = plugin_->onEndpointAttached(participantData_, &info_, 1, nullptr);
    }
    ~AttachedPingPlugin()
    {
        if (plugin_ == nullptr) return;
        if (endpointData_ != nullptr) plugin_->onEndpointDetached(endpointData_);
        if (participantData_ != nullptr) plugin_->onParticipantDetached(participantData_);
        PRESLocatorPingMessageTypePlugin_delete(plugin_);
    }
    AttachedPingPlugin(const AttachedPingPlugin &) = delete;
    AttachedPingPlugin &operator=(const AttachedPingPlugin &) = delete;

    PRESTypePlugin *plugin() const { return plugin_; }
    void *endpoint() const { return endpointData_; }

private:
    PRESTypePlugin *plugin_ = nullptr;
    PRESTypePluginParticipantInfo participantInfo_{};
    PRESTypePluginEndpointInfo info_{};
    void *participantData_ = nullptr;
    void *endpointData_ = nullptr;
};

} // namespace pingtest

#endif
