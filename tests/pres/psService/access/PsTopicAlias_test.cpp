/* Topic and type aliases: mangling and demangling over tables of names,
 * the settings' lookup order, malformed and over-long names. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/PresLog.h"
#include "pres/common/PropertyList.h"
#include "pres/common/StringSequence.h"
#include "pres/participant/Participant.h"
#include "pres/psService/access/PsTopicAlias.h"
#include "support/LogFixture.h"

namespace {

constexpr uint32_t kUserWriter = 0x00800002u;

/* A property list over strings the test keeps. */
class Properties {
public:
    Properties &add(const char *name, const char *value)
    {
        names_.emplace_back(name);
        values_.emplace_back(value != nullptr ? value : "");
        nullValue_.push_back(value == nullptr);
        return *this;
    }
    const PRESSequenceProperty *list()
    {
        items_.clear();
        for (size_t i = 0; i < names_.size(); ++i) {
            items_.push_back({names_[i].data(), nullValue_[i] ? nullptr : values_[i].data(), 0});
        }
        memset(&list_, 0, sizeof(list_));
        list_.maximum = list_.length = (uint32_t)items_.size();
        list_.items = items_.data();
        return &list_;
    }

private:
    std::vector<std::string> names_;
    std::vector<std::string> values_;
    std::vector<bool> nullValue_;
    std::vector<PRESProperty> items_;
    PRESSequenceProperty list_;
};

class PsTopicAlias : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        memset(&participant_, 0, sizeof(participant_));
        reset();
    }
    void reset()
    {
        memset(topicBuffer_, '#', sizeof(topicBuffer_));
        memset(typeBuffer_, '#', sizeof(typeBuffer_));
        topicBuffer_[0] = typeBuffer_[0] = '\0';
        topic_ = {sizeof(topicBuffer_), 0, topicBuffer_};
        type_ = {sizeof(typeBuffer_), 0, typeBuffer_};
        useAlias_ = -5;
    }
    void useParticipant(Properties &p) { participant_.property.propertyList = *p.list(); }
    int32_t configure(Properties &endpoint, const char *topicName, const char *typeName,
                      uint32_t objectId = kUserWriter)
    {
        return PRESPsService_configureTopicAliasProperty(&participant_, &topic_, &type_, &useAlias_, objectId,
                                                         endpoint.list(), topicName, typeName, nullptr);
    }
    std::string topic() const { return topic_.length == 0 ? std::string() : std::string(topic_.buffer); }
    std::string type() const { return type_.length == 0 ? std::string() : std::string(type_.buffer); }

    PRESParticipant participant_;
    char topicBuffer_[256];
    char typeBuffer_[256];
    PRESSequenceString topic_;
    PRESSequenceString type_;
    int32_t useAlias_;
};

struct MangleCase {
    const char *topicName;
    const char *typeName;
    const char *topicAlias;
    const char *typeAlias;
};

const MangleCase MANGLED[] = {
    {"Square", "ShapeType", "rt/Square", "dds_::ShapeType_"},
    {"chatter", "pkg::msg::String", "rt/chatter", "pkg::msg::dds_::String_"},
    /* A repeated last component is prefixed once, at the end only. */
    {"t", "String::msg::String", "rt/t", "String::msg::dds_::String_"},
    {"t", "a::b::b", "rt/t", "a::b::dds_::b_"},
    /* Single colons split as well; empty pieces are skipped. */
    {"t", "a:b", "rt/t", "a:dds_::b_"},
};

TEST_F(PsTopicAlias, interoperabilityManglesTopicAndType)
{
    Properties endpoint;
    endpoint.add(PRES_PS_ROS_ENABLE_INTEROPERABILITY_PROPERTY, "true");
    for (const MangleCase &c : MANGLED) {
        SCOPED_TRACE(c.typeName);
        reset();
        ASSERT_EQ(configure(endpoint, c.topicName, c.typeName), 1) << logtest::allLogged();
        EXPECT_EQ(topic(), c.topicAlias);
        EXPECT_EQ(type(), c.typeAlias);
        EXPECT_EQ(topic_.length, strlen(c.topicAlias) + 1);
        EXPECT_EQ(type_.length, strlen(c.typeAlias) + 1);
        EXPECT_EQ(useAlias_, 1);
    }
}

struct DemangleCase {
    const char *topicName;
    const char *typeName;
    const char *topicAlias; /* "" : cleared */
    const char *typeAlias;
    int warnings;
};

const DemangleCase DEMANGLED[] = {
    {"rt/Square", "pkg::msg::dds_::String_", "Square", "pkg::msg::String", 0},
    {"rq/add_twoRequest", "dds_::ShapeType_", "add_twoRequest", "ShapeType", 0},
    {"Square", "ShapeType", "", "", 2},
    {"Square", "dds_::ShapeType", "", "ShapeType", 1},
    {"Square", "ShapeType_", "", "ShapeType", 1},
    /* Too short to hold the namespace: only the suffix goes. */
    {"Square", "dds_:", "", "", 2},
    {"Square", "_", "", "", 1},
};

TEST_F(PsTopicAlias, demanglingStripsRosDecorations)
{
    Properties endpoint;
    endpoint.add(PRES_PS_ROS_DEMANGLE_PROPERTY, "1");
    for (const DemangleCase &c : DEMANGLED) {
        SCOPED_TRACE(c.typeName);
        reset();
        logtest::clearCaptured();
        ASSERT_EQ(configure(endpoint, c.topicName, c.typeName), 1) << logtest::allLogged();
        EXPECT_EQ(topic(), c.topicAlias);
        EXPECT_EQ(type(), c.typeAlias);
        EXPECT_EQ(logtest::countLogged("malformed ROS type"), c.warnings) << logtest::allLogged();
        EXPECT_EQ(useAlias_, 0) << "mangled names stay the default";
    }
}

TEST_F(PsTopicAlias, demanglingWithPlainNamesAsDefaultUsesTheAlias)
{
    Properties endpoint;
    endpoint.add(PRES_PS_ROS_DEMANGLE_PROPERTY, "yes").add(PRES_PS_ROS_USE_MANGLED_NAMES_PROPERTY, "false");
    ASSERT_EQ(configure(endpoint, "rt/a", "dds_::T_"), 1);
    EXPECT_EQ(useAlias_, 1);
}

TEST_F(PsTopicAlias, exemptEndpointsAndNoSettingTouchNothing)
{
    Properties both;
    both.add(PRES_PS_ROS_ENABLE_INTEROPERABILITY_PROPERTY, "true");
    for (uint32_t kind : {0xC2u, 0x42u, 0x3Cu, 0x3Fu, 0x72u, 0x73u}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(configure(both, "Square", "ShapeType", 0x00010000u | kind), 1);
        EXPECT_EQ(topic_.length, 0u);
        EXPECT_EQ(useAlias_, -5);
    }
    Properties none;
    EXPECT_EQ(configure(none, "Square", "ShapeType"), 1);
    EXPECT_EQ(topic_.length, 0u);
    EXPECT_EQ(type_.length, 0u);
    EXPECT_EQ(useAlias_, -5);
}

TEST_F(PsTopicAlias, bothSettingsOnFailsWithNothingChanged)
{
    Properties endpoint;
    endpoint.add(PRES_PS_ROS_ENABLE_INTEROPERABILITY_PROPERTY, "true").add(PRES_PS_ROS_DEMANGLE_PROPERTY, "true");
    EXPECT_EQ(configure(endpoint, "Square", "ShapeType"), 0);
    EXPECT_TRUE(logtest::logged("cannot enable both")) << logtest::allLogged();
    EXPECT_EQ(topicBuffer_[0], '\0');
    EXPECT_EQ(typeBuffer_[0], '\0');
    EXPECT_EQ(useAlias_, -5);
}

TEST_F(PsTopicAlias, settingsComeFromTheEndpointThenTheParticipant)
{
    Properties participant;
    participant.add(PRES_PS_ROS_ENABLE_INTEROPERABILITY_PROPERTY, "true")
        .add(PRES_PS_TOPIC_ALIAS_FORMAT_PROPERTY, "p/%");
    useParticipant(participant);
    /* A name without a value falls back to the participant's. */
    Properties endpoint;
    endpoint.add(PRES_PS_ROS_ENABLE_INTEROPERABILITY_PROPERTY, nullptr);
    ASSERT_EQ(configure(endpoint, "a", "T"), 1);
    EXPECT_EQ(topic(), "p/a");
    /* The endpoint's own value wins. */
    Properties off;
    off.add(PRES_PS_ROS_ENABLE_INTEROPERABILITY_PROPERTY, "false");
    reset();
    ASSERT_EQ(configure(off, "a", "T"), 1);
    EXPECT_EQ(topic_.length, 0u);
    Properties format;
    format.add(PRES_PS_TOPIC_ALIAS_FORMAT_PROPERTY, "%/e/%");
    reset();
    ASSERT_EQ(configure(format, "a", "T"), 1);
    EXPECT_EQ(topic(), "a/e/a");
}

TEST_F(PsTopicAlias, badSettingsAndFormatsFail)
{
    Properties participant;
    participant.add(PRES_PS_ROS_ENABLE_INTEROPERABILITY_PROPERTY, "true");
    useParticipant(participant);
    struct Case {
        const char *name;
        const char *value;
        const char *message;
    } cases[] = {
        {PRES_PS_ROS_DEMANGLE_PROPERTY, "perhaps", "demangling property"},
        {PRES_PS_ROS_USE_MANGLED_NAMES_PROPERTY, "perhaps", "property (dds.ros.use_mangled_names_as_default)"},
        {PRES_PS_TOPIC_ALIAS_FORMAT_PROPERTY, "rt/", "topic alias string with string replacement"},
        {PRES_PS_TYPE_ALIAS_FORMAT_PROPERTY, "T_", "type alias string with string replacement"},
        {PRES_PS_TYPE_ALIAS_FORMAT_PROPERTY, "::%::", "type alias string with ROS namespace"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        reset();
        logtest::clearCaptured();
        Properties endpoint;
        endpoint.add(c.name, c.value);
        EXPECT_EQ(configure(endpoint, "a", ""), 0);
        EXPECT_TRUE(logtest::logged(c.message)) << logtest::allLogged();
    }
}

TEST_F(PsTopicAlias, overLongFormatsAndNamesFail)
{
    Properties participant;
    participant.add(PRES_PS_ROS_ENABLE_INTEROPERABILITY_PROPERTY, "true");
    useParticipant(participant);
    const std::string format254 = std::string(253, 'x') + "%";
    const std::string format255 = std::string(254, 'x') + "%";
    Properties ok;
    ok.add(PRES_PS_TOPIC_ALIAS_FORMAT_PROPERTY, format254.c_str());
    EXPECT_EQ(configure(ok, "", "T"), 1) << logtest::allLogged();
    EXPECT_EQ(topic_.length, 254u);
    Properties tooLong;
    tooLong.add(PRES_PS_TOPIC_ALIAS_FORMAT_PROPERTY, format255.c_str());
    reset();
    EXPECT_EQ(configure(tooLong, "", "T"), 0);
    EXPECT_TRUE(logtest::logged("is too long"));
    Properties typeTooLong;
    typeTooLong.add(PRES_PS_TYPE_ALIAS_FORMAT_PROPERTY, format255.c_str());
    reset();
    EXPECT_EQ(configure(typeTooLong, "a", "T"), 0);
    EXPECT_TRUE(logtest::logged("type alias format"));

    /* The topic alias does not fit the caller's buffer. */
    Properties none;
    reset();
    topic_.maximum = 4;
    EXPECT_EQ(configure(none, "Square", "T"), 0);
    /* A type of 248 characters fits with its suffix (250 bytes) but not
     * with the namespace (256 bytes). */
    reset();
    const std::string longType(248, 't');
    EXPECT_EQ(configure(none, "a", longType.c_str()), 0);
    EXPECT_TRUE(logtest::logged("type alias string with ROS namespace")) << logtest::allLogged();
    EXPECT_STREQ(topicBuffer_, "rt/a") << "outputs written before a failure stay";
    reset();
    const std::string fitting(247, 't');
    EXPECT_EQ(configure(none, "a", fitting.c_str()), 1);
    EXPECT_EQ(type_.length, 255u);
}

} // namespace
