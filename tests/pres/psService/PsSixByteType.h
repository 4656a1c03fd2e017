/* The six-byte type of the service's loopback and two-process tests, as
 * the API library registers it: the writer-history driver's test type
 * (sizes from a whdtest::TypeSizes, samples of six bytes) with default
 * participant data and the sizes as its endpoint data. */
#ifndef tests_pres_psService_PsSixByteType_h
#define tests_pres_psService_PsSixByteType_h

#include "pres/participant/Participant.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"

namespace sixtype {

/* The plugin named name; sizes stays the type's until another plugin of
 * this kind is made. */
inline PRESTypePlugin plugin(whdtest::TypeSizes *sizes, const char *name)
{
    PRESTypePlugin p = whdtest::makeTypePlugin(sizes);
    p.serialize = whdtest::serializeSix;
    p.onParticipantAttached = [](void *, void *, int32_t, void *, ORXCdrTypeCode *) -> void * {
        return new PRESTypePluginDefaultParticipantData{};
    };
    p.onParticipantDetached = [](void *d) { delete static_cast<PRESTypePluginDefaultParticipantData *>(d); };
    p.onEndpointAttached = [](void *, void *, int32_t, void *) -> void * { return whdtest::currentSizes(); };
    p.onEndpointDetached = [](void *) {};
    p.endpointTypeName = name;
    p.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    p.typePluginVersion = PRES_TYPEPLUGIN_VERSION;
    return p;
}

/* What a test made on the service and its participant, destroyed before
 * the fixture takes them down: the service's entities, the topic (when
 * made) and the registered type. */
inline void destroyTestEntities(PRESPsService *service, PRESParticipant *participant, PRESTopic *topic,
                                const char *typeName, VRAKWorker *worker)
{
    if (service == nullptr) return;
    PRESPsService_destroyAllEntities(service, nullptr, worker);
    int32_t destroyed = 0;
    if (topic != nullptr) PRESParticipant_destroyTopic(participant, nullptr, &destroyed, topic, worker);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    PRESParticipant_unregisterType(participant, &reason, typeName, worker);
}

} // namespace sixtype

#endif /* tests_pres_psService_PsSixByteType_h */
