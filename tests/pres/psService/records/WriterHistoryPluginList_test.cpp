/* The writer-history plug-in list: registration, builtin plug-ins and
 * lookup. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/records/WriterHistoryPluginList.h"
#include "support/AllocFailureWalk.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/common/WriterHistoryPlugin.h"

namespace {

using prestest::OwnedList;

/* A plug-in whose initialize records its attributes and context and fails
 * on demand. The record comes first so the plug-in pointer is the fake. */
struct FakePlugin {
    ZEPH_WriterHistory_Plugin base;
    int32_t initializeResult = ZEPH_WRITERHISTORY_RETCODE_OK;
    int initializeCalls = 0;
    int destroyCalls = 0;
    std::vector<std::pair<std::string, std::string>> attributes;
    const ZEPH_WriterHistory_EventParameters *context = nullptr;
};

int32_t fakeInitialize(ZEPH_WriterHistory_Plugin *plugin, const ZEPH_WriterHistory_AttributeSeq *attributes,
                       const ZEPH_WriterHistory_EventParameters *context)
{
    FakePlugin *fake = (FakePlugin *)plugin;
    ++fake->initializeCalls;
    fake->attributes.clear();
    for (uint32_t i = 0; attributes != nullptr && i < attributes->length; ++i) {
        fake->attributes.emplace_back(attributes->buffer[i].name, attributes->buffer[i].value);
    }
    fake->context = context;
    return fake->initializeResult;
}

int32_t fakeDestroy(ZEPH_WriterHistory_Plugin *plugin)
{
    ++((FakePlugin *)plugin)->destroyCalls;
    return 0;
}

class PluginListTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_EQ(PRESPsWriterHistoryPluginList_initialize(&list_), 1);
        for (FakePlugin *fake : {&a_, &b_}) {
            fake->base.initialize = fakeInitialize;
            fake->base.destroy = fakeDestroy;
        }
    }
    void TearDown() override
    {
        PRESPsWriterHistoryPluginList_finalize(&list_);
        EXPECT_EQ(a_.destroyCalls, 0); /* the application's plug-ins stay its own */
        EXPECT_EQ(b_.destroyCalls, 0);
        PresLogTest::TearDown();
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list_.nodes); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            out.push_back(((PRESPsWriterHistoryPluginNode *)n)->name);
        }
        return out;
    }

    PRESPsWriterHistoryPluginList list_{};
    FakePlugin a_;
    FakePlugin b_;
};

TEST_F(PluginListTest, RegisterInitialisesWithPrefixedAttributesAndRefusesDuplicates)
{
    OwnedList properties(
        4, 512,
        {{"dds.data_writer.history.fake.size", "8"}, {"dds.data_writer.history.other.size", "9"}, {"unrelated", "x"}});
    ZEPH_WriterHistory_EventParameters context{};
    PRESReturnCode_t code = 0;
    ASSERT_EQ(PRESPsWriterHistoryPluginList_registerPlugin(&list_, &code, "dds.data_writer.history.fake", &a_.base,
                                                           properties.list(), &context),
              1);
    EXPECT_EQ(code, PRES_RETURN_OK);
    EXPECT_EQ(a_.initializeCalls, 1);
    EXPECT_EQ(a_.context, &context);
    /* Named relative to the plug-in's name (its parent's for a sibling). */
    const std::vector<std::pair<std::string, std::string>> expected = {{"size", "8"}, {"other.size", "9"}};
    EXPECT_EQ(a_.attributes, expected);
    EXPECT_EQ(PRESPsWriterHistoryPluginList_lookupPlugin(&list_, "dds.data_writer.history.fake"), &a_.base);

    /* Same name, another record: the name message. */
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsWriterHistoryPluginList_registerPlugin(&list_, &code, "dds.data_writer.history.fake", &b_.base,
                                                           properties.list(), nullptr),
              0);
    EXPECT_EQ(code, PRES_RETURN_ALREADY_EXISTS);
    EXPECT_TRUE(logtest::logged("A writer history plugin with the same name has already been registered"));
    /* Same record, another name: the record message. */
    logtest::clearCaptured();
    EXPECT_EQ(
        PRESPsWriterHistoryPluginList_registerPlugin(&list_, &code, "another", &a_.base, properties.list(), nullptr),
        0);
    EXPECT_EQ(code, PRES_RETURN_ALREADY_EXISTS);
    EXPECT_TRUE(logtest::logged("The writer history plugin object has already been registered"));
    /* An initialize that fails leaves the list as it was. */
    b_.initializeResult = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsWriterHistoryPluginList_registerPlugin(&list_, &code, "b", &b_.base, nullptr, nullptr), 0);
    EXPECT_EQ(code, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("!init writer history plugin"));
    EXPECT_EQ(a_.initializeCalls, 1);
    EXPECT_EQ(names(), std::vector<std::string>{"dds.data_writer.history.fake"});
    EXPECT_EQ(PRESPsWriterHistoryPluginList_lookupPlugin(&list_, "b"), nullptr);
    /* A null return code is allowed. */
    b_.initializeResult = ZEPH_WRITERHISTORY_RETCODE_OK;
    EXPECT_EQ(PRESPsWriterHistoryPluginList_registerPlugin(&list_, nullptr, "b", &b_.base, nullptr, nullptr), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"dds.data_writer.history.fake", "b"}));
}

TEST_F(PluginListTest, BuiltinPluginsFollowTheParticipantProperties)
{
    const std::string memory = PRES_WRITER_HISTORY_MEMORY_PLUGIN_NAME;
    const std::string odbc = PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME;
    const std::string pluginName = PRES_WRITER_HISTORY_PROPERTY_PLUGIN_NAME;
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> properties;
        bool odbc;
    };
    const Case cases[] = {
        {"no properties", {}, false},
        {"asked by name", {{pluginName, odbc}}, true},
        {"memory by name", {{pluginName, memory}}, false},
        {"builtin data source", {{odbc + ".dsn", "Writers"}}, true},
        {"parent data source, any separator", {{"dds.data_writer.history.odbc_plugin_dsn", "Writers"}}, true},
        {"data source without a value", {{odbc + ".dsn", ""}}, false},
        {"data source without a value, asked by name", {{odbc + ".dsn", ""}, {pluginName, odbc}}, true},
        {"first data source decides", {{odbc + ".dsn", ""}, {"dds.data_writer.history.odbc_plugin.dsn", "W"}}, false},
        {"longer name is no data source", {{odbc + ".dsnx", "Writers"}}, false},
        {"plugin name is case-sensitive", {{pluginName, "DDS.data_writer.history.odbc_plugin.builtin"}}, false},
    };
    for (const Case &c : cases) {
        PRESPsWriterHistoryPluginList list{};
        ASSERT_EQ(PRESPsWriterHistoryPluginList_initialize(&list), 1);
        OwnedList properties(4, 512, c.properties);
        ASSERT_EQ(PRESPsWriterHistoryPluginList_registerBuiltinPlugins(&list, 0, properties.list(), nullptr), 1)
            << c.name << logtest::allLogged();
        EXPECT_NE(PRESPsWriterHistoryPluginList_lookupPlugin(&list, memory.c_str()), nullptr) << c.name;
        EXPECT_EQ(PRESPsWriterHistoryPluginList_lookupPlugin(&list, odbc.c_str()) != nullptr, c.odbc) << c.name;
        EXPECT_EQ(PRESPsWriterHistoryPluginList_lookupPlugin(&list, "DDS.DATA_WRITER.HISTORY.MEMORY_PLUGIN.BUILTIN"),
                  nullptr);
        EXPECT_EQ(PRESPsWriterHistoryPluginList_lookupPlugin(&list, "no.such.plugin"), nullptr);
        /* A second builtin registration is refused by name; the first stays. */
        logtest::clearCaptured();
        EXPECT_EQ(PRESPsWriterHistoryPluginList_registerBuiltinPlugins(&list, 0, properties.list(), nullptr), 0);
        EXPECT_TRUE(logtest::logged("A writer history plugin with the same name has already been registered"));
        EXPECT_NE(PRESPsWriterHistoryPluginList_lookupPlugin(&list, memory.c_str()), nullptr);
        PRESPsWriterHistoryPluginList_finalize(&list);
    }
}

TEST_F(PluginListTest, EveryAllocationFailureLeavesNothingBehind)
{
    OwnedList properties(4, 512,
                         {{PRES_WRITER_HISTORY_PROPERTY_PLUGIN_NAME, PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME},
                          {"dds.data_writer.history.memory_plugin.builtin.x", "1"}});
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESPsWriterHistoryPluginList list{};
        if (!PRESPsWriterHistoryPluginList_initialize(&list)) {
            PRESPsWriterHistoryPluginList_finalize(&list);
            return false;
        }
        const int32_t ok = PRESPsWriterHistoryPluginList_registerBuiltinPlugins(&list, 0, properties.list(), nullptr);
        const bool found =
            PRESPsWriterHistoryPluginList_lookupPlugin(&list, PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME) != nullptr;
        PRESPsWriterHistoryPluginList_finalize(&list);
        return ok == 1 && found;
    });
    EXPECT_TRUE(r.completed);
}

} // namespace
