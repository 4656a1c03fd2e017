/* The typed writers and readers of the distributed logger's types over a
 * real participant: the four types registered under their names, log
 * messages kept per instance of (application, level) by a reader that
 * keeps the last sample of each, and command requests (keyless: one
 * instance) taken as written. */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "dist_logger/dataModel/DistLoggerTestSupport.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;
using dltest::put;

// Writer and reader of each test are made from the one participant these options create, so no
// second participant takes part and discovery can stay Manual.
zephc::ParticipantOptions localOptions()
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    return options;
}

// The participant lives strictly inside the base fixture's set-up and tear-down. A fatal failure
// in SetUp keeps googletest from running the test body, but TearDown still runs.
class DistLoggerTypedEntities : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        participant_ = zephc::Participant::create(localOptions());
        ASSERT_NE(participant_, nullptr);
        DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant_.get());
        // A topic is created by type name, so registration has to come before endpoints() calls
        // createTopic. The State and CommandResponse types have no test of their own here: these
        // return codes are what is checked of them.
        ASSERT_EQ(ORX_DL_LogMessageTypeSupport_register_type(p, ORX_DL_LOG_MESSAGE_TYPE_NAME), DDS_RETCODE_OK);
        ASSERT_EQ(ORX_DL_ADMIN_StateTypeSupport_register_type(p, ORX_DL_ADMIN_STATE_TYPE_NAME), DDS_RETCODE_OK);
        ASSERT_EQ(ORX_DL_ADMIN_CommandRequestTypeSupport_register_type(p, ORX_DL_ADMIN_COMMAND_REQUEST_TYPE_NAME),
                  DDS_RETCODE_OK);
        ASSERT_EQ(ORX_DL_ADMIN_CommandResponseTypeSupport_register_type(p, ORX_DL_ADMIN_COMMAND_RESPONSE_TYPE_NAME),
                  DDS_RETCODE_OK);
    }
    void TearDown() override
    {
        // Resetting an empty pointer does nothing, so this also holds when create returned null.
        participant_.reset();
        logtest::LogFixture::TearDown();
    }

    /* A writer and a reader of the topic that have matched. */
    void endpoints(const char *topicName, const char *typeName, const zephc::EndpointQos &qos, DDS_DataWriter **writer,
                   DDS_DataReader **reader)
    {
        // The ASSERT_ macros return from the enclosing function, which must therefore be void;
        // this is why the handles come back through pointers.
        zephc::Topic *topic = participant_->createTopic(topicName, typeName);
        ASSERT_NE(topic, nullptr);
        *writer = DDS_DataWriter_of(participant_->createWriter(topic, qos));
        *reader = DDS_DataReader_of(participant_->createReader(topic, qos));
        ASSERT_TRUE(*writer != nullptr && *reader != nullptr) << logtest::allLogged();
        // Each side learns of its match separately, so both are awaited before the first write.
        // The casts rely on the C handle being the address of the zephc object itself.
        ASSERT_TRUE(reinterpret_cast<zephc::Reader *>(*reader)->waitForMatch(1, 30s));
        ASSERT_TRUE(reinterpret_cast<zephc::Writer *>(*writer)->waitForMatch(1, 30s));
    }

    // The handles from endpoints() are plain pointers to entities made by this participant; they
    // must not be used after the reset in TearDown.
    std::unique_ptr<zephc::Participant> participant_;
};

TEST_F(DistLoggerTypedEntities, LogMessagesAreKeptPerApplicationAndLevel)
{
    DDS_DataWriter *w = nullptr;
    DDS_DataReader *r = nullptr;
    zephc::EndpointQos lastOfEach; /* keep last 1 */
    endpoints("orx/distlog", ORX_DL_LOG_MESSAGE_TYPE_NAME, lastOfEach, &w, &r);
    ORX_DL_LogMessageDataWriter *writer = ORX_DL_LogMessageDataWriter_narrow(w);
    ORX_DL_LogMessageDataReader *reader = ORX_DL_LogMessageDataReader_narrow(r);
    ASSERT_TRUE(writer != nullptr && reader != nullptr);
    /* (level, text): two samples of level 4, one of level 6. */
    const std::pair<int32_t, const char *> written[] = {{4, "first"}, {6, "other level"}, {4, "second"}};
    // The order matters: "second" must follow "first" to replace it. The application is the same
    // in all three, so the level alone separates them: three writes, two instances.
    for (const auto &[level, text] : written) {
        dltest::LogMessage m;
        ASSERT_TRUE(m.ok());
        m->hostAndAppId = {0x0A000001, 77};
        m->level = level;
        put(m->category, "test");
        put(m->message, text);
        // With a nil handle the writer finds the instance from the key members of the sample.
        ASSERT_EQ(ORX_DL_LogMessageDataWriter_write(writer, m.get(), &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    }
    std::set<std::string> held;
    // It reads rather than takes, so samples stay in the reader and every poll sees all that it
    // holds.
    ASSERT_TRUE(testsupport::pollUntil([&] {
        ORX_DL_LogMessageSeq seq{};
        DDS_SampleInfoSeq infos{};
        // An earlier poll may have seen "4:first"; left in the set, it would make three entries
        // and the condition could never hold.
        held.clear();
        if (ORX_DL_LogMessageDataReader_read(reader, &seq, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                             DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
            return false;
        }
        for (int32_t i = 0; i < ORX_DL_LogMessageSeq_get_length(&seq); ++i) {
            // The reference points into the loan, so the text is copied into held before the loan
            // goes back.
            const ORX_DL_LogMessage *m = ORX_DL_LogMessageSeq_get_reference(&seq, i);
            held.insert(std::to_string(m->level) + ":" + m->message);
        }
        ORX_DL_LogMessageDataReader_return_loan(reader, &seq, &infos);
        // The size alone is not enough: {"4:first", "6:other level"} has two entries as well,
        // before "second" arrives.
        return held.size() == 2 && held.count("4:second") == 1;
    })) << logtest::allLogged();
    EXPECT_EQ(held, (std::set<std::string>{"4:second", "6:other level"}));
}

TEST_F(DistLoggerTypedEntities, CommandRequestsArriveWhole)
{
    DDS_DataWriter *w = nullptr;
    DDS_DataReader *r = nullptr;
    zephc::EndpointQos keepAll;
    // Without a key all requests share one instance, and a depth of 1 could leave only the last of
    // the three.
    keepAll.history = zephc::HistoryKind::KeepAll;
    endpoints("orx/distlog/administration/command_request", ORX_DL_ADMIN_COMMAND_REQUEST_TYPE_NAME, keepAll, &w, &r);
    ORX_DL_ADMIN_CommandRequestDataWriter *writer = ORX_DL_ADMIN_CommandRequestDataWriter_narrow(w);
    ORX_DL_ADMIN_CommandRequestDataReader *reader = ORX_DL_ADMIN_CommandRequestDataReader_narrow(r);
    ASSERT_TRUE(writer != nullptr && reader != nullptr);
    // Narrowing checks the type: a command request writer yields null, not a log message writer.
    EXPECT_EQ(ORX_DL_LogMessageDataWriter_narrow(w), nullptr);
    for (uint32_t seed = 0; seed < 3; ++seed) {
        dltest::CommandRequest q;
        ASSERT_TRUE(q.ok());
        dltest::fill(q.get(), seed + 3);
        ASSERT_EQ(ORX_DL_ADMIN_CommandRequestDataWriter_write(writer, q.get(), &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    }
    // Taking removes samples, so the count runs on across polls. It also recovers the seed from
    // the order of arrival: the third sample has taken == 2, hence seed 5.
    int32_t taken = 0;
    ASSERT_TRUE(testsupport::pollUntil([&] {
        ORX_DL_ADMIN_CommandRequestSeq seq{};
        DDS_SampleInfoSeq infos{};
        if (ORX_DL_ADMIN_CommandRequestDataReader_take(reader, &seq, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                       DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
            return false;
        }
        for (int32_t i = 0; i < ORX_DL_ADMIN_CommandRequestSeq_get_length(&seq); ++i, ++taken) {
            dltest::CommandRequest expected;
            dltest::fill(expected.get(), (uint32_t)taken + 3);
            const ORX_DL_ADMIN_CommandRequest *got = ORX_DL_ADMIN_CommandRequestSeq_get_reference(&seq, i);
            // The lambda returns bool, so the fatal ASSERT_ macros, which return nothing, cannot
            // be used in it.
            EXPECT_EQ(got->invocation, expected->invocation);
            EXPECT_EQ(got->command._d, expected->command._d);
            EXPECT_EQ(got->targetHostAndAppId.rtps_app_id, expected->targetHostAndAppId.rtps_app_id);
        }
        ORX_DL_ADMIN_CommandRequestDataReader_return_loan(reader, &seq, &infos);
        return taken == 3;
    })) << logtest::allLogged();
}

} // namespace
