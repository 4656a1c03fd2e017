/* The XCDR log call: level mapping, parameter rules, masks, message 0. */
#include "xcdr/infrastructure/Log.h"

#include <gtest/gtest.h>

#include "support/LogFixture.h"

namespace {

ORXXCdrLogParam str(const char *s)
{
    ORXXCdrLogParam p = {};
    p.kind = ORX_XCDR_LOG_PARAM_STRING;
    p.stringValue = s;
    return p;
}
ORXXCdrLogParam i32(int32_t v)
{
    ORXXCdrLogParam p = {};
    p.kind = ORX_XCDR_LOG_PARAM_INT32;
    p.int32Value = v;
    return p;
}
ORXXCdrLogParam u32(uint32_t v)
{
    ORXXCdrLogParam p = {};
    p.kind = ORX_XCDR_LOG_PARAM_UINT32;
    p.uint32Value = v;
    return p;
}
ORXXCdrLogParam i64(int64_t v)
{
    ORXXCdrLogParam p = {};
    p.kind = ORX_XCDR_LOG_PARAM_INT64;
    p.int64Value = v;
    return p;
}
ORXXCdrLogParam u64(uint64_t v)
{
    ORXXCdrLogParam p = {};
    p.kind = ORX_XCDR_LOG_PARAM_UINT64;
    p.uint64Value = v;
    return p;
}
ORXXCdrLogParam dbl(double v)
{
    ORXXCdrLogParam p = {};
    p.kind = ORX_XCDR_LOG_PARAM_DOUBLE;
    p.doubleValue = v;
    return p;
}

class XCdrLog : public logtest::ModuleLogFixture<ORXXCdrLog_g_instrumentationMask, ORXXCdrLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        ORXLog_abortOnFatalError = 0;
    }
    /* Logs at ERROR from this file and returns the captured line ("" when
     * nothing was printed). */
    std::string log(uint32_t id, std::vector<ORXXCdrLogParam> params, int32_t level = 2)
    {
        logtest::captured().clear();
        ORXXCdrLog_logWithParams("XCdrCaller.cpp", "XCdrCaller_method", 42, level, id, (uint32_t)params.size(),
                                 params.empty() ? nullptr : params.data());
        return logtest::captured().empty() ? std::string() : logtest::captured().back().line;
    }
    static bool has(const std::string &line, const char *text) { return line.find(text) != std::string::npos; }
};

TEST_F(XCdrLog, PrintsTemplateWithParametersThroughTheCommonCall)
{
    const std::string line = log(ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, {str("Type"), str("member")});
    EXPECT_TRUE(has(line, "Type:member serialization error")) << line;
    ASSERT_EQ(1u, logtest::captured().size());
    EXPECT_EQ(ORX_LOG_MODULE_XCDR, logtest::captured()[0].moduleWord);
    EXPECT_EQ(0x022C0005u, logtest::captured()[0].messageId);
    EXPECT_EQ((uint32_t)ORX_LOG_INDEX_ERROR, logtest::captured()[0].levelIndex);
}

TEST_F(XCdrLog, ParameterRulesRefuseMismatchesSilently)
{
    struct Case {
        const char *name;
        uint32_t id;
        std::vector<ORXXCdrLogParam> params;
        bool printed;
    };
    const Case cases[] = {
        {"ExactRuleWithTooFew", ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, {str("X")}, false},
        {"ExactRuleWithTooMany", ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, {str("a"), str("b"), str("c")}, false},
        {"WrongKind", ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, {str("a"), i32(1)}, false},
        {"NullString", ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_ss, {str("a"), str(nullptr)}, false},
        {"OneRuleWithNone", ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, {}, false},
        {"OneRuleFirstOfSeveral", ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, {str("a"), i32(3)}, true},
        {"OneRuleWrongFirstKind", ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, {u32(3)}, false},
        {"UncheckedWithAnyCount", ORX_XCDR_LOG_MSG_UNKNOWN_FAILURE, {i32(1), i32(2), i32(3)}, true},
        {"UncheckedWithNone", ORX_XCDR_LOG_MSG_BUILDER_OUT_OF_RESOURCES, {}, true},
        {"IdAboveTable", 53, {str("a")}, false},
        {"SixtyFourBitKindsChecked",
         ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssddd,
         {str("a"), str("b"), i64(1), u64(2), i64(3)},
         false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.printed, !log(c.id, c.params).empty()) << c.name;
    }
}

TEST_F(XCdrLog, LevelsAndMasks)
{
    EXPECT_TRUE(log(ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, {str("a")}, 4).size());
    EXPECT_TRUE(log(ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, {str("a")}, 8).empty()) << "no level bit";
    EXPECT_TRUE(log(ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, {str("a")}, 3).empty());
    ORXXCdrLog_g_instrumentationMask = ORX_LOG_BIT_ERROR;
    EXPECT_TRUE(log(ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, {str("a")}, 4).empty());
    EXPECT_FALSE(log(ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, {str("a")}, 2).empty());
    ORXXCdrLog_g_submoduleMask = 0;
    EXPECT_TRUE(log(ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, {str("a")}, 2).empty());
}

TEST_F(XCdrLog, PreconditionIsAlwaysFatalFromTheLogCallItself)
{
    ORXLog_printMask[ORX_LOG_INDEX_FATAL] |= ORX_LOG_PRINT_METHOD | ORX_LOG_PRINT_FILE;
    const std::string line = log(ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s, {str("broken")}, 8);
    EXPECT_TRUE(has(line, "!precondition: broken")) << line;
    ASSERT_EQ(1u, logtest::captured().size());
    EXPECT_EQ((uint32_t)ORX_LOG_INDEX_FATAL, logtest::captured()[0].levelIndex);
    EXPECT_TRUE(has(line, "ORXXCdrLog_logWithParams")) << line;
    EXPECT_FALSE(has(line, "XCdrCaller")) << line;
    ORXXCdrLog_g_instrumentationMask = ORX_LOG_BIT_ERROR;
    EXPECT_TRUE(log(ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s, {str("broken")}, 2).empty());
}

TEST_F(XCdrLog, ConversionsOfSpecialMessages)
{
    EXPECT_TRUE(has(log(ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd, {i32(100)}),
                    "structure of size 100 bytes aligned at -1 bytes"));
    EXPECT_TRUE(has(log(ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, {str("S"), u32(24)}),
                    "failure allocating struct S (requires 24 bytes)"));
    EXPECT_TRUE(has(log(ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssddd,
                        {str("T"), str("m"), i64(0x100000005ll), i64(-1), i64(4)}),
                    "Primitive value 4294967301 outside valid range [-1, 4]"));
    EXPECT_TRUE(has(log(ORX_XCDR_LOG_MSG_DESERIALIZE_FAILURE_OUT_OF_RANGE_ssuuu,
                        {str("T"), str("m"), u64(0x1FFFFFFFFull), u64(1), u64(2)}),
                    "Primitive value 8589934591 outside valid range [1, 2]"));
    EXPECT_TRUE(has(log(ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssddd,
                        {str("T"), str("m"), i64(-5000000000ll), i64(0), i64(1)}),
                    "Primitive value -5000000000 outside valid range [0, 1]"));
    EXPECT_TRUE(
        has(log(ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_OUT_OF_RANGE_ssfff, {str("T"), str("m"), dbl(2.5), dbl(0), dbl(1)}),
            "Primitive value 2.500000 outside valid range [0.000000, 1.000000]"));
    EXPECT_TRUE(has(log(ORX_XCDR_LOG_MSG_GENERATE_PROGRAM_OUT_OF_BOUNDS_STRING_FAILURE_ssus,
                        {str("serialize"), str("T"), u32(7), str("name")}),
                    "failure generating serialize program for type T: String maximum length 7 for "
                    "member name too large"));
    EXPECT_TRUE(has(log(ORX_XCDR_LOG_MSG_EXCEED_SEQ_MAX_LENGTH_dd, {i32(5), i32(4)}),
                    "sequence length (5) exceeds maximum (4)"));
}

} // namespace
