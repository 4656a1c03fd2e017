/* Encapsulation tokens and sample-assignability properties. */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pres/common/PropertyList.h"
#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "support/LogFixture.h"
#include "TypePluginTestSupport.h"
#include "xcdr/interpreter/Interpreter.h"

namespace {

using typeplugintest::Attributes;

/* Captures PRES errors and puts the global compliance mask back. */
class InterpretedTest : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    // The base fixture is set up first, then the process-wide mask is read. The tests below
    // overwrite that mask freely, so it has to be saved before a test body runs.
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        savedMask_ = ORXXCdrInterpreter_getGlobalXtypeComplianceMask();
    }
    // Undoes SetUp in reverse: the mask goes back before the base fixture is torn down. Without
    // this, a value such as 0x7C would leak into later tests in the same process.
    void TearDown() override
    {
        ORXXCdrInterpreter_setGlobalXtypeComplianceMask(savedMask_);
        ModuleLogFixture::TearDown();
    }

private:
    uint32_t savedMask_ = 0;
};

// Names are matched without regard to case, and plain decimal numbers are taken as ids directly.
TEST_F(InterpretedTest, EncapsulationTokens)
{
    struct Case {
        const char *token;
        uint16_t id;
    };
    // The NATIVE rows expect the same ids as the LE rows, 1 and 7, as on a little-endian host. The
    // numeric rows cover both ends of the 16-bit range, 0 and 65535.
    const Case good[] = {{"ENCAPSULATION_ID_CDR_NATIVE", 1},
                         {"encapsulation_id_cdr_le", 1},
                         {"DDS_ENCAPSULATION_ID_CDR_LE", 1},
                         {"ENCAPSULATION_ID_CDR_BE", 0},
                         {"dds_encapsulation_id_cdr_be", 0},
                         {"ENCAPSULATION_ID_CDR2_NATIVE", 7},
                         {"DDS_ENCAPSULATION_ID_CDR2_NATIVE", 7},
                         {"ENCAPSULATION_ID_CDR2_BE", 6},
                         {"DDS_ENCAPSULATION_ID_CDR2_LE", 7},
                         {"12", 12},
                         {"65535", 65535},
                         {"0", 0}};
    for (const Case &c : good) {
        // 0xBEEF (48879) is not an id in the table, so a call that returns 1 without storing
        // anything is caught.
        uint16_t id = 0xBEEF;
        EXPECT_EQ(PRESTypePlugin_tokenToEncapsulationId(&id, c.token), 1) << c.token;
        EXPECT_EQ(id, c.id) << c.token;
    }
    // 65536 is one past the 16-bit range and must not wrap to 0; -1 must not wrap to 65535. The
    // DDS_ prefix is accepted for CDR2_NATIVE above but refused for CDR_NATIVE, and a bare CDR_LE
    // lacks the required stem.
    for (const char *bad : {"DDS_ENCAPSULATION_ID_CDR_NATIVE", "65536", "CDR_LE", "", "-1"}) {
        // Starts the count afresh, so the single message expected below belongs to this token.
        logtest::clearCaptured();
        uint16_t id = 0xBEEF;
        EXPECT_EQ(PRESTypePlugin_tokenToEncapsulationId(&id, bad), 0) << bad;
        EXPECT_EQ(id, 0xBEEF) << bad;
        EXPECT_EQ(logtest::countLogged("invalid encapsulation id"), 1) << bad << logtest::allLogged();
    }
}

TEST_F(InterpretedTest, AssignabilityFromTheGlobalMaskAndDefaults)
{
    struct Case {
        uint32_t mask;
        uint8_t enumValue;
        uint8_t unionValue;
    };
    // Bit 0x10 turns on enum acceptance. Bit 0x20 alone gives union value 2, and together with
    // 0x40 gives 1; 0x40 without 0x20 gives 0. For example, 0x7C contains 0x10, 0x20 and 0x40,
    // hence 1 and 1.
    const Case cases[] = {{0x00, 0, 0}, {0x10, 1, 0}, {0x20, 0, 2}, {0x60, 0, 1}, {0x40, 0, 0}, {0x7C, 1, 1}};
    Attributes empty{};
    for (const Case &c : cases) {
        ORXXCdrInterpreter_setGlobalXtypeComplianceMask(c.mask);
        // No row expects 9, so a field that initialization skips shows up.
        PRESTypePluginSampleAssignabilityProperty p{9, 9};
        ASSERT_EQ(PRESTypePluginSampleAssignabilityProperty_initialize(&p, empty.list(), nullptr), 1);
        EXPECT_EQ(p.acceptUnknownEnumValue, c.enumValue) << c.mask;
        EXPECT_EQ(p.acceptUnknownUnionDiscriminator, c.unionValue) << c.mask;
    }
    // Defaults passed by the caller win over the global mask: a mask of 0 would give 0 and 0, yet
    // 1 and 2 are expected.
    const PRESTypePluginSampleAssignabilityProperty defaults{1, 2};
    PRESTypePluginSampleAssignabilityProperty p{9, 9};
    ORXXCdrInterpreter_setGlobalXtypeComplianceMask(0);
    ASSERT_EQ(PRESTypePluginSampleAssignabilityProperty_initialize(&p, empty.list(), &defaults), 1);
    EXPECT_EQ(p.acceptUnknownEnumValue, 1);
    EXPECT_EQ(p.acceptUnknownUnionDiscriminator, 2);
}

TEST_F(InterpretedTest, AssignabilityProperties)
{
    // With the mask and the defaults all zero, a nonzero result below can come only from the
    // property list.
    ORXXCdrInterpreter_setGlobalXtypeComplianceMask(0);
    const PRESTypePluginSampleAssignabilityProperty defaults{0, 0};
    {
        Attributes attrs{{PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_ENUM_VALUE, "YES"},
                         {PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR, "2"},
                         {PRES_TYPEPLUGIN_PROPERTY_XTYPES_COMPLIANCE_MASK, "junk"}}; /* not read */
        PRESTypePluginSampleAssignabilityProperty p{9, 9};
        ASSERT_EQ(PRESTypePluginSampleAssignabilityProperty_initialize(&p, attrs.list(), &defaults), 1);
        EXPECT_EQ(p.acceptUnknownEnumValue, 1);
        EXPECT_EQ(p.acceptUnknownUnionDiscriminator, 2);
    }
    {
        // The mask property also outranks the caller's defaults: 0x30 holds 0x10, so the enum
        // value becomes 1 although the default is 0.
        Attributes attrs{{PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR, "true"},
                         {PRES_TYPEPLUGIN_PROPERTY_XTYPES_COMPLIANCE_MASK, "0x30"}};
        PRESTypePluginSampleAssignabilityProperty p{9, 9};
        ASSERT_EQ(PRESTypePluginSampleAssignabilityProperty_initialize(&p, attrs.list(), &defaults), 1);
        EXPECT_EQ(p.acceptUnknownEnumValue, 1);          /* from the mask: it was absent */
        EXPECT_EQ(p.acceptUnknownUnionDiscriminator, 1); /* from the property, not the mask (2) */
    }
    struct Bad {
        const char *name;
        const char *value;
        const char *logged;
    };
    // The values 3 and -1 lie just outside the accepted union range of 0 to 2. The expected texts
    // are built by literal concatenation, so the property name macros must expand to string
    // literals.
    const Bad bad[] = {
        {PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_ENUM_VALUE, "maybe",
         "unexpected property value for " PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_ENUM_VALUE},
        {PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR, "3",
         "unexpected property value for " PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR},
        {PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR, "-1",
         "unexpected property value for " PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR},
        {PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR, "x",
         "unexpected property value for " PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR},
        {PRES_TYPEPLUGIN_PROPERTY_XTYPES_COMPLIANCE_MASK, "0xZZ",
         PRES_TYPEPLUGIN_PROPERTY_XTYPES_COMPLIANCE_MASK " property"},
    };
    for (const Bad &b : bad) {
        logtest::clearCaptured();
        // The list holds one property per case. That matters for the mask row: with both accept
        // properties present the mask is not parsed, and its bad value would go unnoticed.
        Attributes attrs{{b.name, b.value}};
        PRESTypePluginSampleAssignabilityProperty p{9, 9};
        EXPECT_EQ(PRESTypePluginSampleAssignabilityProperty_initialize(&p, attrs.list(), &defaults), 0) << b.value;
        EXPECT_EQ(p.acceptUnknownEnumValue, 9) << b.value; /* untouched */
        // Both fields are checked although one property is bad, since a failed call must not leave
        // the structure half filled.
        EXPECT_EQ(p.acceptUnknownUnionDiscriminator, 9) << b.value;
        EXPECT_EQ(logtest::countLogged(b.logged), 1) << b.value << logtest::allLogged();
    }
}

} // namespace
