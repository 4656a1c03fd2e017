// A liveliness type plug-in with its participant data and endpoints
// attached, for the tests and the fuzz target of the liveliness message.
#ifndef tests_pres_participant_InterParticipantTestSupport_h
#define tests_pres_participant_InterParticipantTestSupport_h

#include <string.h>

#include <string>

#include "pres/common/PropertyList.h"
#include "pres/participant/InterParticipantData.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "support/SmallEndpointInfo.h"

namespace livelinesstest {

/* One attached endpoint of the plug-in; dataMaxLength empty: no property. */
class AttachedEndpoint {
public:
    AttachedEndpoint(PRESTypePlugin *plugin, void *participantData, const std::string &dataMaxLength,
                     int32_t endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_READER)
        : plugin_(plugin), name_(PRES_INTER_PARTICIPANT_DATA_MAX_LENGTH_PROPERTY), value_(dataMaxLength)
    {
        info_ = typeplugintest::smallEndpointInfo(plugin, endpointKind);
        property_.name = name_.data();
        property_.value = value_.data();
        property_.propagate = 0;
        if (!dataMaxLength.empty()) {
            info_.properties.length = 1;
            info_.properties.properties = &property_;
        }
        data_ = plugin->onEndpointAttached(participantData, &info_, 1, nullptr);
    }
    ~AttachedEndpoint()
    {
        if (data_ != nullptr) plugin_->onEndpointDetached(data_);
    }
    AttachedEndpoint(const AttachedEndpoint &) = delete;
    AttachedEndpoint &operator=(const AttachedEndpoint &) = delete;

    void *data() const { return data_; }
    PRESInterParticipantDataPool *pool() const
    {
        return data_ != nullptr ? static_cast<PRESInterParticipantDataTypePluginEndpointData *>(data_)->pool : nullptr;
    }

private:
    PRESTypePlugin *plugin_;
    std::string name_;
    std::string value_;
    PRESProperty property_{};
    PRESTypePluginEndpointInfo info_{};
    void *data_ = nullptr;
};

/* The plug-in record and its participant data. */
class AttachedPlugin {
public:
    AttachedPlugin()
    {
        plugin_ = PRESInterParticipantDataTypePlugin_new();
        if (plugin_ != nullptr)
            participantData_ = plugin_->onParticipantAttached(nullptr, &participantInfo_, 1, nullptr, nullptr);
    }
    ~AttachedPlugin()
    {
        if (plugin_ == nullptr) return;
        if (participantData_ != nullptr) plugin_->onParticipantDetached(participantData_);
        PRESInterParticipantDataTypePlugin_delete(plugin_);
    }
    AttachedPlugin(const AttachedPlugin &) = delete;
    AttachedPlugin &operator=(const AttachedPlugin &) = delete;

    PRESTypePlugin *plugin() const { return plugin_; }
    void *participantData() const { return participantData_; }

private:
    PRESTypePlugin *plugin_ = nullptr;
    PRESTypePluginParticipantInfo participantInfo_{};
    void *participantData_ = nullptr;
};

} // namespace livelinesstest

#endif
