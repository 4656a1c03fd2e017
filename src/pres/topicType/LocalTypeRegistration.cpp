/* Read-only area rules of "localType" records. */
#include "pres/topicType/LocalTypeRegistration.h"

#include <string.h>

#include "cdr/typeCode/TypeCode.h"
#include "log/common/Log.h"
#include "vrak/string/String.h"

namespace zeph::pres::detail {
namespace {

const char *const kBuiltinTypeNames[] = {
    "DISCParticipantParameter",
    "DISCPublicationParameter",
    "DISCSubscriptionParameter",
    "DISCParticipantBootstrapParameter",
    "DISCParticipantStateParameter",
    "DISCParticipantConfigurationParameter",
    "PRESLocatorPingMessage",
    "PRESInterParticipantParameter",
    "DDS_ParticipantBuiltinTopicData",
    "DDS_TopicBuiltinTopicData",
    "DDS_PublicationBuiltinTopicData",
    "DDS_SubscriptionBuiltinTopicData",
    "DDS_ServiceRequest",
    "DDS::InstanceStateDataResponse",
    "ParticipantGenericMessage",
    "DDS_XTypes_TypeLookup_Request",
    "DDS_XTypes_TypeLookup_Reply",
    "dds::monitoring::Event",
    "dds::monitoring::Logging",
    "dds::monitoring::Periodic",
};

/* The part of a plug-in record that must match between two registrations
 * of one type. */
void comparableCopy(PRESTypePlugin *copy, const PRESTypePlugin *plugin) noexcept
{
    memset(copy, 0, sizeof(*copy));
    PRESTypePlugin_copy(copy, plugin);
    copy->typeCode = nullptr;
    copy->reserved31 = nullptr;
    copy->reserved45 = nullptr;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" int PRESParticipant_compareLocalTypeRO(const void *ro1, const void *ro2) noexcept
{
    const auto *a = static_cast<const PRESLocalTypeRO *>(ro1);
    const auto *b = static_cast<const PRESLocalTypeRO *>(ro2);
    PRESTypePlugin copyA;
    PRESTypePlugin copyB;
    comparableCopy(&copyA, &a->typePlugin);
    comparableCopy(&copyB, &b->typePlugin);
    const int c = memcmp(&copyA, &copyB, sizeof(copyA));
    if (c != 0) {
        return c;
    }
    const ORXCdrTypeCode *tcA = a->typePlugin.typeCode;
    const ORXCdrTypeCode *tcB = b->typePlugin.typeCode;
    if (tcA == tcB) {
        return 0;
    }
    uint8_t equal = 0;
    if (tcA != nullptr && tcB != nullptr && ORXCdrTypeCode_equal_with_node(tcA, tcB, &equal, nullptr) && equal) {
        return 0;
    }
    return tcA > tcB ? 1 : -1;
}

extern "C" void PRESParticipant_printLocalTypeRO(const void *ro, const char *label, int32_t indent) noexcept
{
    const auto *r = static_cast<const PRESLocalTypeRO *>(ro);
    VRAKString_printIndent(indent);
    if (label != nullptr) {
        ORXLog_plainText("%s: ", label);
    }
    if (r->registrationData != nullptr) {
        ORXLog_plainText("Registration data = %p\n", r->registrationData);
    } else {
        ORXLog_plainText("Registration data = NULL\n");
    }
}

extern "C" int32_t PRESParticipant_isBuiltinTypeName(const char *typeName) noexcept
{
    if (typeName == nullptr) {
        return 0;
    }
    for (const char *name : kBuiltinTypeNames) {
        if (strcmp(name, typeName) == 0) {
            return 1;
        }
    }
    return 0;
}
