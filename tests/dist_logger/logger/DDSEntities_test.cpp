/* The distributed logger's entities over real participants. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "dist_logger/dataModel/DistLoggerTestSupport.h"
#include "dist_logger/logger/DDSEntities_impl.h"
#include "dist_logger/logger/LoggerTestSupport.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "zephc/SqlFilter.h"

namespace dlentitiestest {
namespace {

using namespace std::chrono_literals;

// The filtered topic has a name of its own besides the request topic it narrows, so both are
// listed. A topic name the logger creates but this list lacks would escape the leftover checks
// built on it.
const char *const LOGGER_TOPICS[] = {ORX_DL_LOG_TOPIC_NAME, ORX_DL_STATE_TOPIC_NAME, ORX_DL_COMMAND_REQUEST_TOPIC_NAME,
                                     ORX_DL_COMMAND_RESPONSE_TOPIC_NAME, ORX_DL_COMMAND_REQUEST_FILTERED_TOPIC_NAME};

/* Whether any name of the logger's names stands for something in p. */
bool anyLoggerTopic(zephc::Participant &p)
{
    // A lookup answers with two pointers, one for a plain topic and one for a content filtered
    // topic. Both are tested, since the filtered request topic shows up in filteredTopic and not
    // in topic.
    for (const char *name : LOGGER_TOPICS) {
        const zephc::TopicDescription d = p.lookupTopicDescription(name);
        if (d.topic != nullptr || d.filteredTopic != nullptr) return true;
    }
    return false;
}

// Binds a logger to a local participant and deletes the logger's entities after each test. A test
// that deletes them itself must also set the logger's entities pointer to null, or TearDown would
// delete them a second time.
class DistLoggerEntities : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        participant_ = dllogtest::localParticipant();
        // A fatal failure here skips the test body, but gtest still runs TearDown.
        ASSERT_NE(participant_, nullptr);
        ASSERT_EQ(ORX_DL_Options_setDomainParticipant(logger_.options(), DDS_DomainParticipant_of(participant_.get())),
                  DDS_RETCODE_OK);
    }
    void TearDown() override
    {
        // The entities live inside the participant, so they go first and the participant after
        // them. The pointer is null here when a test has already deleted its entities or when the
        // last creation failed.
        ORX_DL_DDSEntities_delete(logger_.get()->entities);
        logger_.get()->entities = nullptr;
        participant_.reset();
        logtest::LogFixture::TearDown();
    }

    // Stores the result in the logger, null included, so that TearDown finds it. Entities from an
    // earlier call must be deleted before calling again, because the pointer is overwritten. gtest
    // allows one stdout capture at a time, so this must not be called while another capture is
    // open.
    ORX_DL_DDSEntities *create()
    {
        testing::internal::CaptureStdout();
        logger_.get()->entities = ORX_DL_DDSEntities_create(logger_.get(), DDS_DomainParticipantFactory_get_instance());
        printed_ = testing::internal::GetCapturedStdout();
        return logger_.get()->entities;
    }

    dllogtest::HandLogger logger_;
    std::unique_ptr<zephc::Participant> participant_;
    // What the latest create() wrote to stdout; each call replaces it. Tests search it for
    // warnings and errors, and stream it into failed assertions.
    std::string printed_;
};

TEST_F(DistLoggerEntities, RemoteAdministrationDecidesTheCommandEntities)
{
    // Both rounds use the same participant, so the second also depends on the first having removed
    // its topics.
    for (int32_t remote : {0, 1}) {
        SCOPED_TRACE(remote);
        ASSERT_EQ(ORX_DL_Options_setRemoteAdministrationEnabled(logger_.options(), remote), DDS_RETCODE_OK);
        ORX_DL_DDSEntities *e = create();
        ASSERT_NE(e, nullptr) << printed_;
        // The participant came in through the options, so the logger must not count it as its own
        // to delete.
        EXPECT_EQ(e->ownsParticipant, 0);
        // The ids are the unsigned words of the GUID prefix reinterpreted as signed, so a word
        // with its top bit set becomes a negative id.
        const zephc::GuidPrefix prefix = participant_->guidPrefix();
        EXPECT_EQ(e->hostId, (int32_t)prefix.hostId);
        EXPECT_EQ(e->appId, (int32_t)prefix.appId);
        EXPECT_NE(e->logMessageWriter, nullptr);
        EXPECT_NE(e->stateWriter, nullptr);
        // Narrowing gives null for a writer of another type, so this checks the type of each
        // writer and not just its presence.
        EXPECT_NE(ORX_DL_LogMessageDataWriter_narrow(e->logMessageWriter), nullptr);
        EXPECT_NE(ORX_DL_ADMIN_StateDataWriter_narrow(e->stateWriter), nullptr);
        // Comparing against this flag checks both directions: with remote administration off the
        // command reader, response writer and their topics must be absent, with it on they must
        // exist.
        const bool withCommands = remote != 0;
        EXPECT_EQ(e->commandRequestReader != nullptr, withCommands);
        EXPECT_EQ(e->commandResponseWriter != nullptr, withCommands);
        EXPECT_EQ(participant_->lookupTopicDescription(ORX_DL_COMMAND_REQUEST_FILTERED_TOPIC_NAME).filteredTopic !=
                      nullptr,
                  withCommands);
        EXPECT_EQ(participant_->lookupTopicDescription(ORX_DL_COMMAND_RESPONSE_TOPIC_NAME).topic != nullptr,
                  withCommands);
        const zephc::Topic *log = participant_->lookupTopicDescription(ORX_DL_LOG_TOPIC_NAME).topic;
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->typeName(), ORX_DL_LOG_MESSAGE_TYPE_NAME);
        EXPECT_EQ(participant_->lookupTopicDescription(ORX_DL_STATE_TOPIC_NAME).topic->typeName(),
                  ORX_DL_ADMIN_STATE_TYPE_NAME);
        // Deleted by hand so that the leftovers can be checked in this round; the null keeps
        // TearDown from deleting the same entities again.
        ORX_DL_DDSEntities_delete(e);
        logger_.get()->entities = nullptr;
        /* The given participant stays, without anything of the logger. */
        EXPECT_FALSE(anyLoggerTopic(*participant_));
    }
}

TEST_F(DistLoggerEntities, ATopicFoundByNameIsUsedAndKept)
{
    dltest::State unused;
    // The type has to be registered before a topic can be created under its name.
    ASSERT_EQ(ORX_DL_LogMessageTypeSupport_register_type(DDS_DomainParticipant_of(participant_.get()),
                                                         ORX_DL_LOG_MESSAGE_TYPE_NAME),
              DDS_RETCODE_OK);
    // Made before the logger's entities, so that creation finds a topic already standing under the
    // log name.
    zephc::Topic *own = participant_->createTopic(ORX_DL_LOG_TOPIC_NAME, ORX_DL_LOG_MESSAGE_TYPE_NAME);
    ASSERT_NE(own, nullptr);
    ORX_DL_DDSEntities *e = create();
    ASSERT_NE(e, nullptr) << printed_;
    // Two fields keep use and ownership apart: logTopic is the topic written to, createdLogTopic
    // is set when the logger made it. A null there is what spares the application's topic on
    // deletion, while the state topic, made by the logger, is removed.
    EXPECT_EQ(e->logTopic, own);
    EXPECT_EQ(e->createdLogTopic, nullptr);
    EXPECT_NE(e->createdStateTopic, nullptr);
    ORX_DL_DDSEntities_delete(e);
    logger_.get()->entities = nullptr;
    EXPECT_EQ(participant_->lookupTopicDescription(ORX_DL_LOG_TOPIC_NAME).topic, own);
    EXPECT_EQ(participant_->lookupTopicDescription(ORX_DL_STATE_TOPIC_NAME).topic, nullptr);
    /* The application's type registration is its own: still there. */
    EXPECT_EQ(ORX_DL_LogMessageTypeSupport_register_type(DDS_DomainParticipant_of(participant_.get()),
                                                         ORX_DL_LOG_MESSAGE_TYPE_NAME),
              DDS_RETCODE_ERROR);
    // The test made this topic and deletes it. Success also shows that the pointer still names a
    // live topic after the logger's entities are gone.
    EXPECT_TRUE(participant_->deleteTopic(own));
}

TEST_F(DistLoggerEntities, EveryCreationFailureLeavesNothing)
{
    for (int32_t remote : {0, 1}) {
        ASSERT_EQ(ORX_DL_Options_setRemoteAdministrationEnabled(logger_.options(), remote), DDS_RETCODE_OK);
        // The number of steps depends on remote administration, so it is asked for in each round
        // instead of being fixed here.
        const int32_t steps = zeph::dist_logger::detail::createSteps(remote);
        // Steps count from 1 and the last one is included, so with N steps creation is made to
        // fail at 1, 2 and so on up to N.
        for (int32_t step = 1; step <= steps; ++step) {
            SCOPED_TRACE(testing::Message() << "remote " << remote << " step " << step);
            // The probe names the step that is to fail.
            const zeph::dist_logger::detail::CreateProbe probe = {step};
            testing::internal::CaptureStdout();
            // Called directly because create() has no way to pass a probe. The logger's entities
            // pointer is not assigned here, so a failed attempt leaves nothing for TearDown.
            ORX_DL_DDSEntities *e = zeph::dist_logger::detail::createEntities(
                logger_.get(), DDS_DomainParticipantFactory_get_instance(), &probe);
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(e, nullptr);
            // The message carries the name of the public function even though the inner one was
            // called, so users see the name they know.
            EXPECT_NE(printed.find("DL Error: ORX_DL_DDSEntities_create: "), std::string::npos) << printed;
            // Checked after each step, since a topic left by one failure would be found by name in
            // the next attempt and change what that attempt does.
            EXPECT_FALSE(anyLoggerTopic(*participant_));
        }
        /* Everything was undone: the next creation succeeds. */
        ORX_DL_DDSEntities *e = create();
        ASSERT_NE(e, nullptr) << printed_;
        ORX_DL_DDSEntities_delete(e);
        logger_.get()->entities = nullptr;
    }
}

TEST_F(DistLoggerEntities, AnOwnParticipantIsCreatedAndDeletedFailuresIncluded)
{
    // The setter refuses null, so the field is cleared directly on the next line. Without a
    // participant in the options, the logger has to create one itself.
    ASSERT_EQ(ORX_DL_Options_setDomainParticipant(logger_.options(), nullptr), DDS_RETCODE_BAD_PARAMETER);
    logger_.options()->domainParticipant = nullptr;
    // The domain id matters here because the logger creates the participant; the last check
    // compares it with the domain the new participant reports.
    ASSERT_EQ(ORX_DL_Options_setDomainId(logger_.options(), testsupport::claimedDomain()), DDS_RETCODE_OK);
    ASSERT_EQ(ORX_DL_Options_setRemoteAdministrationEnabled(logger_.options(), 1), DDS_RETCODE_OK);
    // Three points of the sequence are tried, ending with the last step, where the most has to be
    // undone.
    for (int32_t step : {3, 9, zeph::dist_logger::detail::createSteps(1)}) {
        SCOPED_TRACE(step);
        const zeph::dist_logger::detail::CreateProbe probe = {step};
        testing::internal::CaptureStdout();
        EXPECT_EQ(zeph::dist_logger::detail::createEntities(logger_.get(), nullptr, &probe), nullptr);
        (void)testing::internal::GetCapturedStdout();
    }
    // These entities stay in the logger, so it is TearDown that deletes them together with the
    // participant they own.
    ORX_DL_DDSEntities *e = create();
    ASSERT_NE(e, nullptr) << printed_;
    EXPECT_EQ(e->ownsParticipant, 1);
    EXPECT_EQ(DDS_DomainParticipant_participant(e->participant)->domainId(), logger_.options()->domainId);
}

TEST_F(DistLoggerEntities, AnUnknownProfileIsReportedOnceAndDefaultsAreUsed)
{
    ASSERT_EQ(ORX_DL_Options_setQosLibrary(logger_.options(), "NoSuchLibrary"), DDS_RETCODE_OK);
    ASSERT_EQ(ORX_DL_Options_setQosProfile(logger_.options(), "NoSuchProfile"), DDS_RETCODE_OK);
    ORX_DL_DDSEntities *e = create();
    ASSERT_NE(e, nullptr) << printed_;
    const std::string warning =
        "DL Warning: ORX_DL_DDSEntities_create: QoS Library and Profile cannot be found, using default QoS\n";
    // This must be a fatal check: if the text were missing, find would give npos, and npos + 1 in
    // the next line wraps to 0 and would start the search over from the beginning.
    ASSERT_NE(printed_.find(warning), std::string::npos) << printed_;
    // The second search starts one character past the first hit, so finding nothing proves that
    // the warning was printed once.
    EXPECT_EQ(printed_.find(warning, printed_.find(warning) + 1), std::string::npos) << printed_;
    // The answer is 1 or 0, not a return code. It can be asked of any library and profile, also on
    // a logger whose own configured profile was not found.
    EXPECT_EQ(ORX_DL_DDSEntities_isQosProfileFound(e, DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2), 1);
    EXPECT_EQ(ORX_DL_DDSEntities_isQosProfileFound(e, DDS_BUILTIN_QOS_LIB, "generic.monitoring2"), 0);
    EXPECT_EQ(ORX_DL_DDSEntities_isQosProfileFound(e, DDS_BUILTIN_QOS_LIB, ""), 0);
}

/* The writer QoS the rules give each topic without a profile. */
struct WriterRule {
    // The topic name is what selects the rule; the remaining fields are the QoS expected for it.
    // The history kind is not a field because it is keep-last in each case.
    const char *topic;
    DDS_DurabilityQosPolicyKind durability;
    DDS_ReliabilityQosPolicyKind reliability;
    int32_t depth;
};

TEST_F(DistLoggerEntities, WriterAndReaderQosFollowTheTopic)
{
    // No participant or writer is needed: the QoS functions work on a struct that has merely been
    // initialised.
    ORX_DL_DDSEntities e;
    ORX_DL_DDSEntities_initialize(&e);
    // With transient-local durability a reader that joins late still gets up to the last 10 log
    // messages and the latest state. Responses are volatile, so they go to readers matched at the
    // time.
    const WriterRule rules[] = {
        {"orx/distlog", DDS_TRANSIENT_LOCAL_DURABILITY_QOS, DDS_RELIABLE_RELIABILITY_QOS, 10},
        {"ORX/DistLog/Administration/State", DDS_TRANSIENT_LOCAL_DURABILITY_QOS, DDS_RELIABLE_RELIABILITY_QOS, 1},
        {ORX_DL_COMMAND_RESPONSE_TOPIC_NAME, DDS_VOLATILE_DURABILITY_QOS, DDS_RELIABLE_RELIABILITY_QOS, 10},
    };
    for (const WriterRule &rule : rules) {
        SCOPED_TRACE(rule.topic);
        DDS_DataWriterQos qos;
        (void)DDS_DataWriterQos_initialize(&qos);
        // Set to best effort first, so that the reliable kind checked below must come from the
        // rule and not from the initial QoS, which for a DDS writer is reliable already.
        qos.reliability.kind = DDS_BEST_EFFORT_RELIABILITY_QOS;
        ASSERT_EQ(ORX_DL_DDSEntities_getDataWriterQos(&e, &qos, rule.topic), DDS_RETCODE_OK);
        EXPECT_EQ(qos.durability.kind, rule.durability);
        EXPECT_EQ(qos.reliability.kind, rule.reliability);
        EXPECT_EQ(qos.history.kind, DDS_KEEP_LAST_HISTORY_QOS);
        EXPECT_EQ(qos.history.depth, rule.depth);
        EXPECT_EQ(qos.protocol.vendor_specific_entity, DDS_BOOLEAN_TRUE);
        // Fatal, because the next line reads the first element.
        ASSERT_EQ(qos.representation.length, 1);
        EXPECT_EQ(qos.representation.value[0], DDS_XCDR2_DATA_REPRESENTATION);
        (void)DDS_DataWriterQos_finalize(&qos);
    }
    /* A representation the QoS obtained lists is kept. */
    DDS_DataWriterQos listed;
    (void)DDS_DataWriterQos_initialize(&listed);
    // Lists plain XCDR, which differs from the XCDR2 the log topic gets when the list is empty.
    // The rule thus fills an empty list and does not replace one.
    listed.representation = {1, {DDS_XCDR_DATA_REPRESENTATION}};
    ASSERT_EQ(ORX_DL_DDSEntities_getDataWriterQos(&e, &listed, ORX_DL_LOG_TOPIC_NAME), DDS_RETCODE_OK);
    EXPECT_EQ(listed.representation.length, 1);
    EXPECT_EQ(listed.representation.value[0], DDS_XCDR_DATA_REPRESENTATION);
    (void)DDS_DataWriterQos_finalize(&listed);
    DDS_DataReaderQos reader;
    (void)DDS_DataReaderQos_initialize(&reader);
    reader.reliability.kind = DDS_BEST_EFFORT_RELIABILITY_QOS;
    ASSERT_EQ(ORX_DL_DDSEntities_getDataReaderQos(&e, &reader, ORX_DL_COMMAND_REQUEST_TOPIC_NAME), DDS_RETCODE_OK);
    EXPECT_EQ(reader.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
    EXPECT_EQ(reader.history.depth, 10);
    // The reader side lists both representations where a writer lists one, because a writer uses a
    // single representation while a reader states all it accepts.
    ASSERT_EQ(reader.representation.length, 2);
    EXPECT_EQ(reader.representation.value[0], DDS_XCDR_DATA_REPRESENTATION);
    EXPECT_EQ(reader.representation.value[1], DDS_XCDR2_DATA_REPRESENTATION);
    (void)DDS_DataReaderQos_finalize(&reader);
}

/* The writers write XCDR2: a reader that lists it matches them and takes
 * PL_CDR2 samples, one that takes XCDR alone does not match; the command
 * reader matches tools writing either representation. */
TEST_F(DistLoggerEntities, WritersWriteXcdr2AndTheCommandReaderTakesBoth)
{
    // The command request reader tested at the end exists when remote administration is on.
    ASSERT_EQ(ORX_DL_Options_setRemoteAdministrationEnabled(logger_.options(), 1), DDS_RETCODE_OK);
    ORX_DL_DDSEntities *e = create();
    ASSERT_NE(e, nullptr) << printed_;
    zephc::Topic *logTopic = participant_->lookupTopicDescription(ORX_DL_LOG_TOPIC_NAME).topic;
    // No representation is listed here, and an empty list stands for XCDR alone.
    zephc::EndpointQos xcdr1;
    xcdr1.reliability = zephc::Reliability::Reliable;
    zephc::EndpointQos both = xcdr1;
    both.dataRepresentation = {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2};
    zephc::Reader *old = participant_->createReader(logTopic, xcdr1);
    zephc::Reader *current = participant_->createReader(logTopic, both);
    ASSERT_NE(old, nullptr);
    ASSERT_NE(current, nullptr);
    auto *writer = reinterpret_cast<zephc::Writer *>(e->logMessageWriter);
    // One match is expected although two readers exist on the topic. Each side learns of a match
    // by itself, so the reader's own count is polled separately.
    ASSERT_TRUE(writer->waitForMatch(1, 30s));
    EXPECT_TRUE(testsupport::pollUntil([&] { return current->subscriptionMatched().current == 1; }, 30s));
    // Read after the other reader has matched; this one was created before it, so its zero is not
    // just a matter of being newer.
    EXPECT_EQ(old->subscriptionMatched().current, 0);
    EXPECT_EQ(writer->publicationMatched().current, 1);
    zephc::Topic *requests = participant_->lookupTopicDescription(ORX_DL_COMMAND_REQUEST_TOPIC_NAME).topic;
    // Each writer offers a single representation and waits on its own match count, so the first
    // writer's match cannot stand in for the second's.
    for (const zephc::DataRepresentation r : {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2}) {
        zephc::EndpointQos tool;
        tool.dataRepresentation = {r};
        zephc::Writer *w = participant_->createWriter(requests, tool);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->waitForMatch(1, 30s));
    }
}

TEST_F(DistLoggerEntities, WithAProfileTheHistoryIsTheProfilesAndTheRulesStillHold)
{
    /* The built-in profile serves the monitoring topics: a writer of one
     * of them gets the profile's keep-all history, with the logger's
     * reliability rule on top of the profile's best effort. */
    ORX_DL_DDSEntities e;
    ORX_DL_DDSEntities_initialize(&e);
    // With both names set on the struct, the QoS is taken from the profile. They are assigned
    // directly because no logger options are involved in this part.
    e.qosLibrary = DDS_BUILTIN_QOS_LIB;
    e.qosProfile = DDS_PROFILE_GENERIC_MONITORING2;
    DDS_DataWriterQos qos;
    (void)DDS_DataWriterQos_initialize(&qos);
    ASSERT_EQ(ORX_DL_DDSEntities_getDataWriterQos(&e, &qos, "DCPSPeriodicStatusMonitoring"), DDS_RETCODE_OK);
    EXPECT_EQ(qos.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
    // The writer keeps the profile's best effort and an empty representation list, since the
    // monitoring topic is not among those with a writer rule.
    EXPECT_EQ(qos.reliability.kind, DDS_BEST_EFFORT_RELIABILITY_QOS) << "no rule for another topic";
    EXPECT_EQ(qos.representation.length, 0) << "no rule for another topic";
    DDS_DataReaderQos reader;
    (void)DDS_DataReaderQos_initialize(&reader);
    ASSERT_EQ(ORX_DL_DDSEntities_getDataReaderQos(&e, &reader, "DCPSPeriodicStatusMonitoring"), DDS_RETCODE_OK);
    EXPECT_EQ(reader.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
    // The reader comes out reliable on the same topic whose writer stayed best effort, so the two
    // must not be assumed to agree.
    EXPECT_EQ(reader.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
    /* A topic the profile does not serve is refused, and so is a logger
     * built on it. */
    EXPECT_EQ(ORX_DL_DDSEntities_getDataWriterQos(&e, &qos, ORX_DL_LOG_TOPIC_NAME), DDS_RETCODE_ERROR);
    (void)DDS_DataReaderQos_finalize(&reader);
    (void)DDS_DataWriterQos_finalize(&qos);
    // The same profile now goes through the options, so creation runs into the refusal just seen
    // for the log topic.
    ASSERT_EQ(ORX_DL_Options_setQosLibrary(logger_.options(), DDS_BUILTIN_QOS_LIB), DDS_RETCODE_OK);
    ASSERT_EQ(ORX_DL_Options_setQosProfile(logger_.options(), DDS_PROFILE_GENERIC_MONITORING2), DDS_RETCODE_OK);
    // create() stores the null, so TearDown has no entities to delete.
    EXPECT_EQ(create(), nullptr);
    EXPECT_NE(printed_.find("Unable to create QoS for LogMessage Topic"), std::string::npos) << printed_;
    EXPECT_FALSE(anyLoggerTopic(*participant_));
}

/* What the logger's command listener saw: the targets it took. */
struct Seen {
    // Guards targets, which the listener fills while the test thread polls it.
    std::mutex lock;
    // Host id first, application id second, in order of arrival.
    std::vector<std::pair<int32_t, int32_t>> targets;
};

// Serves as the command listener: data is the pointer given to setCommandListener, here a Seen
// that must stay alive while the listener is set.
void takeRequests(void *data, DDS_DataReader *reader)
{
    auto *seen = static_cast<Seen *>(data);
    // Empty sequences make take lend its samples instead of copying them, which is why the loan is
    // returned at the end.
    ORX_DL_ADMIN_CommandRequestSeq seq{};
    DDS_SampleInfoSeq infos{};
    ORX_DL_ADMIN_CommandRequestDataReader *typed = ORX_DL_ADMIN_CommandRequestDataReader_narrow(reader);
    // Any result but OK, such as no data, means that nothing was lent, so leaving without
    // returning a loan is right.
    if (ORX_DL_ADMIN_CommandRequestDataReader_take(typed, &seq, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                   DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
        return;
    }
    std::lock_guard<std::mutex> hold(seen->lock);
    for (int32_t i = 0; i < ORX_DL_ADMIN_CommandRequestSeq_get_length(&seq); ++i) {
        const ORX_DL_ADMIN_CommandRequest *r = ORX_DL_ADMIN_CommandRequestSeq_get_reference(&seq, i);
        // The ids are copied as integers, so nothing in targets points into the loan once it is
        // returned.
        seen->targets.emplace_back(r->targetHostAndAppId.rtps_host_id, r->targetHostAndAppId.rtps_app_id);
    }
    (void)ORX_DL_ADMIN_CommandRequestDataReader_return_loan(typed, &seq, &infos);
}

TEST_F(DistLoggerEntities, OnlyRequestsForThisApplicationPass)
{
    ASSERT_EQ(ORX_DL_Options_setRemoteAdministrationEnabled(logger_.options(), 1), DDS_RETCODE_OK);
    ORX_DL_DDSEntities *e = create();
    ASSERT_NE(e, nullptr) << printed_;
    Seen seen;
    ORX_DL_DDSEntities_setCommandListener(e, takeRequests, &seen);
    /* A tool's writer in the same participant (it matches its own). */
    zephc::EndpointQos qos;
    // Keep-all history, so that a later request cannot push out an earlier one before it is
    // delivered.
    qos.history = zephc::HistoryKind::KeepAll;
    zephc::Writer *tool =
        participant_->createWriter(participant_->lookupTopicDescription(ORX_DL_COMMAND_REQUEST_TOPIC_NAME).topic, qos);
    ASSERT_NE(tool, nullptr);
    // Requests written before the match could miss the command reader, and the wait for ours would
    // then time out.
    ASSERT_TRUE(tool->waitForMatch(1, 30s));
    // A failed ASSERT inside the lambda leaves the lambda and not the test; the test goes on and
    // fails further down if our request never arrives.
    auto send = [&](int32_t host, int32_t app, int32_t invocation) {
        dltest::CommandRequest q;
        ASSERT_TRUE(q.ok());
        q->targetHostAndAppId = {host, app};
        q->invocation = invocation;
        ASSERT_TRUE(tool->write(q.get()));
    };
    // Takes the lock anew at each poll, so the listener can add targets in between.
    auto received = [&](size_t n) {
        return testsupport::pollUntil([&] {
            std::lock_guard<std::mutex> hold(seen.lock);
            return seen.targets.size() >= n;
        });
    };
    const int32_t host = e->hostId;
    const int32_t app = e->appId;
    /* (target host, target app): others' first, ours last, so that once
     * ours is in, the others were refused. */
    send(host, app + 1, 1);
    send(host + 1, app, 2);
    send(host, app, 3);
    ASSERT_TRUE(received(1));
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        // The whole list is compared, not just its last entry. Had the request for host + 1
        // passed, {host + 1, app} would stand before {host, app} and the comparison would fail.
        EXPECT_EQ(seen.targets, (std::vector<std::pair<int32_t, int32_t>>{{host, app}}));
    }
    EXPECT_TRUE(participant_->deleteWriter(tool));
    // Clears the listener while seen still exists; the reader itself lives on until TearDown.
    ORX_DL_DDSEntities_setCommandListener(e, nullptr, nullptr);
}

/* One request target through the logger's filter with some parameters. */
struct FilterCase {
    // Host id first, then application id, both as signed decimal text, in the order the filter
    // expression takes its parameters.
    std::vector<std::string> parameters;
    int32_t host;
    int32_t app;
    bool passes;
};

// Compiles, evaluates and finalizes the filter directly on one request, with no participant or
// matching involved, so a case needs no waiting.
bool passes(const FilterCase &c)
{
    std::vector<const char *> parameters;
    // These pointers borrow the strings held by c, which outlives the compile call.
    for (const std::string &p : c.parameters) parameters.push_back(p.c_str());
    int32_t error = 0;
    void *compiled = ZEPHC_SqlFilter_compile(0, nullptr, ORX_DL_COMMAND_REQUEST_FILTER_EXPRESSION, parameters.data(),
                                             (int32_t)parameters.size(), ORX_DL_ADMIN_CommandRequest_get_typecode(),
                                             nullptr, nullptr, &error);
    // Not an ASSERT, because gtest's fatal checks cannot be used in a function that returns a
    // value.
    EXPECT_NE(compiled, nullptr) << error;
    dltest::CommandRequest q;
    q->targetHostAndAppId = {c.host, c.app};
    // The originator gets the ids swapped, so a filter that looked at the wrong field would be
    // caught. For a request to {a, h} the originator is {h, a}, which equals the logger's own ids
    // and would pass wrongly.
    q->originatorHostAndAppId = {c.app, c.host};
    // Only an exact 1 counts as passing; any other answer is treated as refused.
    const bool result = ZEPHC_SqlFilter_evaluate(0, nullptr, compiled, q.get(), nullptr) == 1;
    ZEPHC_SqlFilter_finalize(0, nullptr, compiled);
    return result;
}

TEST_F(DistLoggerEntities, TheFilterPassesTheLoggersOwnIdsUnderAnyParameters)
{
    ASSERT_EQ(ORX_DL_Options_setRemoteAdministrationEnabled(logger_.options(), 1), DDS_RETCODE_OK);
    ORX_DL_DDSEntities *e = create();
    ASSERT_NE(e, nullptr) << printed_;
    const auto *filtered = static_cast<zephc::ContentFilteredTopic *>(e->commandRequestFilteredTopic);
    const std::vector<std::string> own = filtered->parameters();
    // The parameters the logger installed are its own two ids in decimal. The cases below rely on
    // that order and format.
    ASSERT_EQ(own, (std::vector<std::string>{std::to_string(e->hostId), std::to_string(e->appId)}));
    const int32_t h = e->hostId;
    const int32_t a = e->appId;
    // Differs from own in the application id alone, which shows that the parameters decide the
    // outcome: the request own accepts is refused here, and the one for a + 1 passes.
    const std::vector<std::string> other = {std::to_string(h), std::to_string(a + 1)};
    // The swapped row expects h == a instead of a plain false, because the ids are taken from a
    // live participant and could be equal. The last two rows use the lowest 32-bit value, which
    // must be compared as a signed number and not confused with the highest.
    const FilterCase cases[] = {
        {own, h, a, true},
        {own, h, a + 1, false},
        {own, h + 1, a, false},
        {own, a, h, h == a},
        {other, h, a + 1, true},
        {other, h, a, false},
        {{"-2147483648", "-2"}, INT32_MIN, -2, true},
        {{"-2147483648", "-2"}, INT32_MAX, -2, false},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.parameters[0] << "," << c.parameters[1] << " <- " << c.host << ","
                                        << c.app);
        EXPECT_EQ(passes(c), c.passes);
    }
}

TEST_F(DistLoggerEntities, NegativeIdsAreFormattedSigned)
{
    // The participant from SetUp is replaced, so whatever entities the logger has go first. The
    // options still refer to the old participant until they are assigned below.
    ORX_DL_DDSEntities_delete(logger_.get()->entities);
    logger_.get()->entities = nullptr;
    participant_.reset();
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    // Chosen to turn negative as signed 32-bit values: 0x80000000 becomes -2147483648 and
    // 0xFFFFFFFE becomes -2. Formatted unsigned, the second would read 4294967294 and not equal
    // the signed id in a request.
    options.guidPrefix = {0x80000000u, 0xFFFFFFFEu, 7};
    participant_ = zephc::Participant::create(options);
    ASSERT_NE(participant_, nullptr);
    // Has to happen before create(), since the participant set earlier no longer exists.
    logger_.options()->domainParticipant = DDS_DomainParticipant_of(participant_.get());
    ASSERT_EQ(ORX_DL_Options_setRemoteAdministrationEnabled(logger_.options(), 1), DDS_RETCODE_OK);
    ORX_DL_DDSEntities *e = create();
    ASSERT_NE(e, nullptr) << printed_;
    auto *filtered = static_cast<zephc::ContentFilteredTopic *>(e->commandRequestFilteredTopic);
    EXPECT_EQ(filtered->parameters(), (std::vector<std::string>{"-2147483648", "-2"}));
    EXPECT_EQ(filtered->expression(), ORX_DL_COMMAND_REQUEST_FILTER_EXPRESSION);
}

TEST_F(DistLoggerEntities, TheStateWriterPublishesACopyOfTheStateAtTheWrite)
{
    ORX_DL_DDSEntities *e = create();
    ASSERT_NE(e, nullptr) << printed_;
    // The logger's own record, changed in place below; what is published must be a copy of it.
    ORX_DL_ADMIN_State *state = logger_.get()->state;
    state->hostAndAppId = {e->hostId, e->appId};
    state->filterLevel = 300;
    dltest::put(state->applicationKind, "kind");
    zephc::EndpointQos qos;
    // No match is awaited before the write, so the reader asks for transient-local durability and
    // receives the state even if it matches afterwards.
    qos.durability = zephc::Durability::TransientLocal;
    // XCDR2 has to be in the list, because the state writer writes it and would not match a reader
    // that takes XCDR alone.
    qos.dataRepresentation = {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2};
    zephc::Reader *reader =
        participant_->createReader(participant_->lookupTopicDescription(ORX_DL_STATE_TOPIC_NAME).topic, qos);
    ASSERT_NE(reader, nullptr);
    /* The request gives a copy, never the record itself. */
    DDS_Cookie_t cookie;
    // The cookie carries the address of the state, by which the writer's listener knows what to
    // copy.
    ASSERT_EQ(DDS_Cookie_from_pointer(&cookie, state), 1);
    // Called by hand to look at the copy. Each copy obtained this way is handed back through
    // on_data_return with the same cookie, as done below.
    void *copy = e->stateWriterListener.on_data_request(logger_.get(), e->stateWriter, &cookie);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, state);
    EXPECT_EQ(static_cast<ORX_DL_ADMIN_State *>(copy)->filterLevel, 300);
    e->stateWriterListener.on_data_return(logger_.get(), e->stateWriter, copy, &cookie);
    DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    params.cookie = cookie;
    // No sample is passed: the data pointer is null, and the writer gets its data through the
    // cookie in params.
    ASSERT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(e->stateWriter, nullptr, nullptr, &params),
              DDS_RETCODE_OK);
    state->filterLevel = 700; /* after the write: not what went out */
    // Marks that nothing has arrived yet; neither 300 nor 700 can be mistaken for it.
    int32_t level = -1;
    std::string kind;
    ASSERT_TRUE(testsupport::pollUntil([&] {
        reader->take([&](const zephc::SampleInfo &info, const void *data) {
            // A sample without valid data reports an instance change and has no state to read.
            if (!info.validData) return;
            const auto *s = static_cast<const ORX_DL_ADMIN_State *>(data);
            level = s->filterLevel;
            kind = s->applicationKind;
        });
        return level != -1;
    }));
    // 300 is the level at the time of the write; 700 would mean that the live record had been
    // sent.
    EXPECT_EQ(level, 300);
    EXPECT_EQ(kind, "kind");
    /* A cookie that names something else is refused. */
    ASSERT_EQ(DDS_Cookie_from_pointer(&params.cookie, &level), 1);
    // The cookie now holds the address of a local integer instead of the logger's state, so there
    // is nothing to publish and the write reports an error.
    EXPECT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(e->stateWriter, nullptr, nullptr, &params),
              DDS_RETCODE_ERROR);
    // The reader is attached to the logger's state topic, so it is removed before TearDown deletes
    // that topic.
    EXPECT_TRUE(participant_->deleteReader(reader));
}

} // namespace
} // namespace dlentitiestest
