/*
 * Checks when two local type registrations count as the same type, and which type names count as
 * builtin. For the comparison, a baseline area is set against a copy in which one aspect has been
 * changed, in both directions, so equality and the consistency of the order are tested together.
 * The changes sit in a table of small functions, each with the verdict expected for it. The name
 * test takes every builtin name and then close variants of it, so a match by prefix or without
 * regard to case would show up.
 */
#include "pres/topicType/LocalTypeRegistration.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "pres/topicType/TopicTypeTestSupport.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;

using tcb::longType;

// Only the addresses matter to the comparison: two distinct functions give two distinct serialize
// operations.
int32_t serializeA(...) { return 1; }
int32_t serializeB(...) { return 1; }

/* A registration's read-only area around a plug-in record. */
PRESLocalTypeRO areaWith(ORXCdrTypeCode *typeCode)
{
    PRESLocalTypeRO ro;
    // Zeroing makes the fields not set below equal in any two areas, so a pair differs only by
    // what the case changes.
    memset(&ro, 0, sizeof(ro));
    ro.typePlugin.typeCode = typeCode;
    ro.typePlugin.serialize = reinterpret_cast<PRESTypePluginSerializeFunction>(serializeA);
    ro.typePlugin.endpointTypeName = "Point";
    ro.typePlugin.typePluginKind = 2;
    return ro;
}

// Reduces a comparison result to its direction, so that results such as 5 and -1 still count as
// opposite whatever their magnitude.
int sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

TEST(LocalTypeCompatibility, OnlyThePlugInRecordAndTheTypeCodeStructureDecide)
{
    // The first two are built separately with the same structure, so they are equal in content but
    // are different objects. The third differs only in its member's name. The areas hold plain
    // pointers to these TypeCodes, so the owners must outlive them.
    TypeCodeOwner point(structOf("Point", {{"x", longType()}}));
    TypeCodeOwner samePoint(structOf("Point", {{"x", longType()}}));
    TypeCodeOwner otherPoint(structOf("Point", {{"y", longType()}}));
    const PRESLocalTypeRO first = areaWith(point.tc);

    // The changes are lambdas without captures, since only those convert to a function pointer;
    // that is why the two TypeCodes come in as arguments.
    struct Case {
        const char *label;
        void (*change)(PRESLocalTypeRO *, ORXCdrTypeCode *same, ORXCdrTypeCode *other);
        // True when the comparison must give 0 in spite of the change.
        bool compatible;
    } const cases[] = {
        {"same record", [](PRESLocalTypeRO *, ORXCdrTypeCode *, ORXCdrTypeCode *) {}, true},
        {"equal TypeCode object",
         [](PRESLocalTypeRO *r, ORXCdrTypeCode *s, ORXCdrTypeCode *) { r->typePlugin.typeCode = s; }, true},
        {"slot after the TypeCode",
         [](PRESLocalTypeRO *r, ORXCdrTypeCode *, ORXCdrTypeCode *) { r->typePlugin.reserved31 = r; }, true},
        {"slot after the type name",
         [](PRESLocalTypeRO *r, ORXCdrTypeCode *, ORXCdrTypeCode *) { r->typePlugin.reserved45 = r; }, true},
        {"registration data, references and filter flag",
         [](PRESLocalTypeRO *r, ORXCdrTypeCode *, ORXCdrTypeCode *) {
             // The values are arbitrary; they only have to differ from the zeros in the baseline.
             r->registrationData = r;
             r->typeObjectV1WR.slot = 3;
             r->minimalTypeObjectV2WR.slot = 4;
             r->requiresFilterOnSerialized = 1;
         },
         true},
        {"another serialize operation",
         [](PRESLocalTypeRO *r, ORXCdrTypeCode *, ORXCdrTypeCode *) {
             r->typePlugin.serialize = reinterpret_cast<PRESTypePluginSerializeFunction>(serializeB);
         },
         false},
        {"another user data",
         [](PRESLocalTypeRO *r, ORXCdrTypeCode *, ORXCdrTypeCode *) { r->typePlugin.userData = r; }, false},
        {"another kind",
         [](PRESLocalTypeRO *r, ORXCdrTypeCode *, ORXCdrTypeCode *) { r->typePlugin.typePluginKind = 3; }, false},
        {"structurally different TypeCode",
         [](PRESLocalTypeRO *r, ORXCdrTypeCode *, ORXCdrTypeCode *o) { r->typePlugin.typeCode = o; }, false},
        {"TypeCode missing on one side",
         [](PRESLocalTypeRO *r, ORXCdrTypeCode *, ORXCdrTypeCode *) { r->typePlugin.typeCode = nullptr; }, false},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case keeps one change from carrying over into the next.
        PRESLocalTypeRO second = areaWith(point.tc);
        c.change(&second, samePoint.tc, otherPoint.tc);
        const int forward = PRESParticipant_compareLocalTypeRO(&first, &second);
        const int backward = PRESParticipant_compareLocalTypeRO(&second, &first);
        EXPECT_EQ(forward == 0, c.compatible) << c.label;
        // For a compatible pair both signs are 0; otherwise one direction must give 1 and the
        // other -1, as sorting or searching by this comparison needs.
        EXPECT_EQ(sign(forward), -sign(backward)) << c.label << ": the order is consistent";
    }

    /* Different TypeCodes order by address. */
    PRESLocalTypeRO other = areaWith(otherPoint.tc);
    // Address decides only after the structures are found to differ: the "equal TypeCode object"
    // case above has another address and still compares as 0.
    EXPECT_EQ(PRESParticipant_compareLocalTypeRO(&first, &other), point.tc > otherPoint.tc ? 1 : -1);
}

TEST(BuiltinTypeNames, ExactlyTheTwentyBuiltinNamesAreBuiltin)
{
    const char *const builtin[] = {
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
    for (const char *name : builtin) {
        EXPECT_TRUE(PRESParticipant_isBuiltinTypeName(name)) << name;
        const std::string longer = std::string(name) + "X";
        const std::string shorter = std::string(name, strlen(name) - 1);
        std::string otherCase = name;
        // Flipping bit 0x20 switches the case of an ASCII letter, for example 'D' (0x44) to 'd'
        // (0x64). It works for the whole list because each name starts with a letter.
        otherCase[0] = (char)(otherCase[0] ^ 0x20);
        for (const std::string &near : {longer, shorter, otherCase}) {
            EXPECT_FALSE(PRESParticipant_isBuiltinTypeName(near.c_str())) << near;
        }
    }
    EXPECT_FALSE(PRESParticipant_isBuiltinTypeName(nullptr));
    EXPECT_FALSE(PRESParticipant_isBuiltinTypeName(""));
    // Shares the "DDS::" prefix with a builtin name but is not in the list, so the prefix alone
    // must not decide.
    EXPECT_FALSE(PRESParticipant_isBuiltinTypeName("DDS::String"));
}

} // namespace
