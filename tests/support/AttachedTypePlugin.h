// A type plug-in record with its participant data and one small attached
// endpoint (SmallEndpointInfo.h), for the tests and fuzz targets of the
// builtin message plug-ins. The record is made by the caller and freed
// with the given deleter.
#ifndef tests_support_AttachedTypePlugin_h
#define tests_support_AttachedTypePlugin_h

#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/SmallEndpointInfo.h"

namespace typeplugintest {

class AttachedTypePlugin {
public:
    using Create = PRESTypePlugin *(*)();
    using Delete = void (*)(PRESTypePlugin *);

    /* A plug-in made by create (null: nothing attached). */
    AttachedTypePlugin(Create create, Delete deleter, int32_t endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_READER)
        : AttachedTypePlugin(create(), deleter, endpointKind)
    {}
    AttachedTypePlugin(PRESTypePlugin *plugin, Delete deleter, int32_t endpointKind)
        : plugin_(plugin), deleter_(deleter)
    {
        if (plugin_ == nullptr) return;
        participantData_ = plugin_->onParticipantAttached(nullptr, &participantInfo_, 1, nullptr, nullptr);
        info_ = smallEndpointInfo(plugin_, endpointKind);
        if (participantData_ != nullptr)
            endpointData_ = plugin_->onEndpointAttached(participantData_, &info_, 1, nullptr);
    }
    ~AttachedTypePlugin()
    {
        if (plugin_ == nullptr) return;
        if (endpointData_ != nullptr) plugin_->onEndpointDetached(endpointData_);
        if (participantData_ != nullptr) plugin_->onParticipantDetached(participantData_);
        deleter_(plugin_);
    }
    AttachedTypePlugin(const AttachedTypePlugin &) = delete;
    AttachedTypePlugin &operator=(const AttachedTypePlugin &) = delete;

    PRESTypePlugin *plugin() const { return plugin_; }
    void *endpoint() const { return endpointData_; }

private:
    PRESTypePlugin *plugin_ = nullptr;
    void (*deleter_)(PRESTypePlugin *) = nullptr;
    PRESTypePluginParticipantInfo participantInfo_{};
    PRESTypePluginEndpointInfo info_{};
    void *participantData_ = nullptr;
    void *endpointData_ = nullptr;
};

} // namespace typeplugintest

#endif
