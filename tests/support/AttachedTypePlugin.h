// A type plug-in record with its participant data and one small attached
// endpoint (SmallEndpointInfo.h), for the tests and fuzz targets of the
// builtin message plug-ins. The record is made by the caller and freed
// with the given deleter.
#ifndef tests_support_AttachedTypePlugin_h
#define tests_support_AttachedTypePlugin_h

#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/SmallEndpointInfo.h"
#include "support/StreamOverBuffer.h"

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

/* One input of a fuzz target on a plug-in's deserialization: an exactly
 * sized heap copy of the input (so that a read past it is seen), with its
 * encapsulation header, is deserialized into a sample of the plug-in's
 * pool; accepted(sample, encapsulation id) runs when the plug-in took it,
 * refused(sample) when it did not. */
template <class Accepted, class Refused>
void deserializeCopy(const AttachedTypePlugin &attached, const uint8_t *data, size_t size, Accepted accepted,
                     Refused refused)
{
    char *payload = new char[size > 0 ? size : 1];
    if (size > 0) memcpy(payload, data, size);
    PRESTypePlugin *p = attached.plugin();
    void *endpoint = attached.endpoint();
    void *handle = nullptr;
    void *sample = p->getSample(endpoint, &handle);
    if (sample != nullptr) {
        ORXCdrStream stream = streamOverBuffer(payload, (uint32_t)size);
        int32_t drop = 0;
        if (p->deserialize(endpoint, &sample, &drop, &stream, 1, 1, nullptr)) {
            accepted(sample, (uint16_t)(uint8_t)payload[1]);
        } else {
            refused(sample);
        }
        p->returnSample(endpoint, sample, handle);
    }
    delete[] payload;
}

} // namespace typeplugintest

#endif
