/* The typed writers and readers of Logging and LoggingSetting over real
 * participants: narrow, the creators and their bad parameters, loans and
 * copies of a take, NO_DATA, the return of a loan and its refusals; and two
 * processes that find each other by discovery, one writing Event,
 * Periodic, Logging and LoggingSetting samples through the typed writers
 * and the other taking them through the typed readers, with tshark reading
 * the capture of it all. */
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/dataModel/LoggingTestSamples.h"
#include "monitoring/dataModel/MonitoringTopicSamples.h"
#include "support/LiveCapture.h"
#include "support/LogFixture.h"
#include "support/PeerPipes.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;
using loggingtest::newLogging;
using loggingtest::textOf;

// LoggingSetting's topic and type names are spelled out here, where the other three topics take
// theirs from macros. The writing and the reading process both go through MonitoringSide::start,
// so a change here reaches both ends.
constexpr const char *SETTING_TOPIC = "LoggingSettingTopic";
constexpr const char *SETTING_TYPE = "dds::monitoring::LoggingSetting";

// The tests write several samples in a row to one keyless topic and then expect all of them. A
// keyless topic is a single instance, so a keep-last history would count every sample against one
// depth and could drop the early ones.
zephc::EndpointQos keepAll()
{
    zephc::EndpointQos qos;
    qos.history = zephc::HistoryKind::KeepAll;
    return qos;
}

/* The k-th Logging sample of the runs: updates and snapshots in turn. */
DDS_Monitoring_Logging *loggingSample(int32_t k) { return newLogging(k % 2 == 1, k + 1, 100u * (uint64_t)k); }

/* A participant with the four topic types registered through their type
 * support under the monitoring library's names, and a topic of each. */
struct MonitoringSide {
    // Owns the participant. The topics below are plain pointers obtained from it and must not be
    // used after it is reset.
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *logging = nullptr;
    zephc::Topic *setting = nullptr;
    zephc::Topic *event = nullptr;
    zephc::Topic *periodic = nullptr;

    // Returns false at the first step that fails and leaves the object partly filled, so a caller
    // has to stop there. The log tells which step it was.
    bool start(const zephc::ParticipantOptions &options)
    {
        participant = zephc::Participant::create(options);
        if (participant == nullptr) return false;
        // The generated type support takes the C handle, so the same participant is passed on in
        // that form.
        DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant.get());
        // The types are registered before any topic is made, because createTopic refers to a type
        // by its registered name. The names in these four calls must be the same as those given to
        // createTopic below.
        if (DDS_Monitoring_LoggingTypeSupport_register_type(p, DDS_MONITORING_LOGGING_TYPE_NAME) != DDS_RETCODE_OK ||
            DDS_Monitoring_LoggingSettingTypeSupport_register_type(p, SETTING_TYPE) != DDS_RETCODE_OK ||
            DDS_Monitoring_EventTypeSupport_register_type(p, DDS_MONITORING_EVENT_TYPE_NAME) != DDS_RETCODE_OK ||
            DDS_Monitoring_PeriodicTypeSupport_register_type(p, DDS_MONITORING_PERIODIC_TYPE_NAME) != DDS_RETCODE_OK) {
            return false;
        }
        logging = participant->createTopic(DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME);
        setting = participant->createTopic(SETTING_TOPIC, SETTING_TYPE);
        event = participant->createTopic(DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME);
        periodic = participant->createTopic(DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME);
        return logging != nullptr && setting != nullptr && event != nullptr && periodic != nullptr;
    }
};

// For the tests inside one process: discovery is set to Manual, since the writer and the reader to
// be matched belong to the same participant. The two-process run uses discoveryOptions instead.
zephc::ParticipantOptions localOptions()
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    return options;
}

/* One participant whose writer and reader of each topic match each other. */
class TypedEntitiesTest : public logtest::LogFixture {
protected:
    // The base fixture goes first, so that the messages of the setup are already captured when an
    // assertion prints allLogged(). The assertions are fatal: a test body does not run with a null
    // writer or reader.
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ASSERT_TRUE(side_.start(localOptions())) << logtest::allLogged();
        writer_ = DDS_DataWriter_of(side_.participant->createWriter(side_.logging, keepAll()));
        reader_ = DDS_DataReader_of(side_.participant->createReader(side_.logging, keepAll()));
        settingWriter_ = DDS_DataWriter_of(side_.participant->createWriter(side_.setting, keepAll()));
        ASSERT_TRUE(writer_ != nullptr && reader_ != nullptr && settingWriter_ != nullptr) << logtest::allLogged();
        /* Both sides matched: a sample written before the writer saw the
         * reader would not reach it. */
        ASSERT_TRUE(reinterpret_cast<zephc::Reader *>(reader_)->waitForMatch(1, 30s));
        // The cast back to zephc::Writer relies on the C handle being the same object under
        // another type. The setting writer is not waited for, as no reader is created on its
        // topic.
        ASSERT_TRUE(reinterpret_cast<zephc::Writer *>(writer_)->waitForMatch(1, 30s));
        typedWriter_ = DDS_Monitoring_LoggingDataWriter_narrow(writer_);
        typedReader_ = DDS_Monitoring_LoggingDataReader_narrow(reader_);
        ASSERT_TRUE(typedWriter_ != nullptr && typedReader_ != nullptr);
    }

    /* The participant's threads go before the log settings are put back:
     * they read them. */
    void TearDown() override
    {
        side_.participant.reset();
        logtest::LogFixture::TearDown();
    }

    /* Writes samples from..to-1 and waits until the reader holds them. */
    void writeSamples(int32_t from, int32_t to)
    {
        // Precondition: the reader holds no samples yet. The poll below compares everything the
        // reader holds with to - from, so samples left from an earlier call would make the count
        // too high and the wait would fail.
        for (int32_t k = from; k < to; ++k) {
            DDS_Monitoring_Logging *x = loggingSample(k);
            ASSERT_EQ(DDS_Monitoring_LoggingDataWriter_write(typedWriter_, x, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
            // The sample can go as soon as write has returned. The tests build their own expected
            // copy from the same k when they compare.
            DDS_Monitoring_LoggingPluginSupport_destroy_data(x);
        }
        DDS_Monitoring_LoggingSeq seq{};
        DDS_SampleInfoSeq infos{};
        ASSERT_TRUE(testsupport::pollUntil([&] {
            // Uses read, not take, so the samples stay in the reader for the test. All sample
            // states are asked for, because a sample seen by one round of the poll counts as read
            // in the next and must still be counted.
            const DDS_ReturnCode_t rc =
                DDS_Monitoring_LoggingDataReader_read(typedReader_, &seq, &infos, DDS_LENGTH_UNLIMITED,
                                                      DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
            // The length is saved before the loan is returned, because returning it sets the
            // sequence's length back to 0.
            const int32_t held = rc == DDS_RETCODE_OK ? DDS_Monitoring_LoggingSeq_get_length(&seq) : 0;
            // Returned in every round that got a loan: the next read with the same sequences would
            // otherwise be refused with PRECONDITION_NOT_MET.
            if (rc == DDS_RETCODE_OK) DDS_Monitoring_LoggingDataReader_return_loan(typedReader_, &seq, &infos);
            return held == to - from;
        }));
    }

    MonitoringSide side_;
    // These pointers belong to the participant and become invalid when TearDown resets it. The
    // typed pointers further down are the same objects after narrow and need no release of their
    // own.
    DDS_DataWriter *writer_ = nullptr;
    DDS_DataReader *reader_ = nullptr;
    // Gives the narrow test a writer of a second type; no sample is written through it.
    DDS_DataWriter *settingWriter_ = nullptr;
    DDS_Monitoring_LoggingDataWriter *typedWriter_ = nullptr;
    DDS_Monitoring_LoggingDataReader *typedReader_ = nullptr;
};

// Narrow compares the topic's type with the wanted one. On a match it returns its argument
// unchanged; on a mismatch it returns null and logs the refusal with the name of the function
// called.
TEST_F(TypedEntitiesTest, NarrowChecksTheTopicType)
{
    EXPECT_EQ(typedWriter_, writer_) << "the same pointer";
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_as_datawriter(typedWriter_), writer_);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingDataWriter_narrow(writer_), nullptr);
    EXPECT_TRUE(logtest::logged("wrong type writer")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("DDS_Monitoring_LoggingSettingDataWriter_narrow"));
    // The mismatch is tried the other way round too, and then the matching type on the same
    // writer, so that a narrow refusing everything would not pass.
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_narrow(settingWriter_), nullptr);
    EXPECT_NE(DDS_Monitoring_LoggingSettingDataWriter_narrow(settingWriter_), nullptr);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingDataReader_narrow(reader_), nullptr);
    EXPECT_TRUE(logtest::logged("wrong type reader"));
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_narrow(nullptr), nullptr);
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_as_datareader(nullptr), nullptr);
    // Exactly one message for each null argument. The count also shows that the wrong-type
    // refusals above are not reported as null pointers.
    EXPECT_EQ(logtest::countLogged("null writer"), 1);
    EXPECT_EQ(logtest::countLogged("null reader"), 1);
}

TEST_F(TypedEntitiesTest, CreatorsCheckTheirParametersInOrder)
{
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_create_data(nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("Bad parameter: writer")) << logtest::allLogged();
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_create_data_w_params(typedWriter_, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("Bad parameter: alloc_params"));
    // Drops the messages so far, so that the checks below see what delete_data_w_params logs and
    // nothing older.
    logtest::clearCaptured();
    // Both sample and parameters are null, so the single name in the log shows which one is tested
    // first. The delete functions answer 0 for failure and 1 for success, unlike the return codes
    // of write and take.
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_delete_data_w_params(typedWriter_, nullptr, nullptr), 0);
    EXPECT_TRUE(logtest::logged("Bad parameter: sample"));
    EXPECT_FALSE(logtest::logged("dealloc_params")) << "the sample is checked first";
    EXPECT_TRUE(logtest::logged("DDS_Monitoring_LoggingDataWriter_delete_data_w_params"));
    DDS_Monitoring_Logging *x = DDS_Monitoring_LoggingDataWriter_create_data(typedWriter_);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->update, nullptr) << "the default record: optional members absent";
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_delete_data(typedWriter_, x), 1);
    DDS_Monitoring_Logging *loaned = nullptr;
    // The null writer here and the null sample in the next call still give UNSUPPORTED, not
    // BAD_PARAMETER: the refusal does not depend on the arguments.
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_get_loan(nullptr, &loaned), DDS_RETCODE_UNSUPPORTED);
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_discard_loan(typedWriter_, nullptr), DDS_RETCODE_UNSUPPORTED);
    EXPECT_TRUE(logtest::logged("get_loan() only supported for topic-types with transfer mode shmem-ref"));
    EXPECT_TRUE(logtest::logged("discard_loan() only supported for topic-types with transfer mode shmem-ref"));
    /* A keyless topic has no instance to dispose or unregister. */
    DDS_Monitoring_Logging *sample = loggingSample(0);
    // A valid sample is passed, so the error comes from the missing key and not from a bad
    // parameter. One call passes the nil handle and the other a null handle pointer, with the same
    // result.
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_dispose(typedWriter_, sample, &DDS_HANDLE_NIL), DDS_RETCODE_ERROR);
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_unregister_instance(typedWriter_, sample, nullptr), DDS_RETCODE_ERROR);
    EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_write(typedWriter_, nullptr, nullptr), DDS_RETCODE_BAD_PARAMETER);
    DDS_Monitoring_LoggingPluginSupport_destroy_data(sample);
}

/* An empty sequence borrows the reader's samples; return_loan gives them
 * back and the sequence owns an empty buffer again. */
TEST_F(TypedEntitiesTest, TakeLoansToAnEmptySequence)
{
    writeSamples(0, 3);
    // Zero-initialised sequences own an empty buffer with maximum 0. That state is what makes the
    // take below lend samples instead of copying them.
    DDS_Monitoring_LoggingSeq seq{};
    DDS_SampleInfoSeq infos{};
    ASSERT_EQ(DDS_Monitoring_LoggingDataReader_take(typedReader_, &seq, &infos, DDS_LENGTH_UNLIMITED,
                                                    DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE),
              DDS_RETCODE_OK);
    EXPECT_FALSE(DDS_Monitoring_LoggingSeq_has_ownership(&seq));
    EXPECT_FALSE(DDS_SampleInfoSeq_has_ownership(&infos));
    ASSERT_EQ(DDS_Monitoring_LoggingSeq_get_length(&seq), 3);
    // On loan the maximum equals the number of samples lent, here 3, as there is no spare room in
    // a borrowed buffer.
    EXPECT_EQ(DDS_Monitoring_LoggingSeq_get_maximum(&seq), 3);
    ASSERT_EQ(DDS_SampleInfoSeq_get_length(&infos), 3);
    for (int32_t k = 0; k < 3; ++k) {
        DDS_Monitoring_Logging *expected = loggingSample(k);
        // Compared as text because the record has optional members held by pointer, so comparing
        // the bytes would compare addresses. For k = 1 the expected sample is newLogging(true, 2,
        // 100).
        EXPECT_EQ(textOf(DDS_Monitoring_LoggingSeq_get_reference(&seq, k)), textOf(expected)) << k;
        EXPECT_EQ(DDS_SampleInfoSeq_get_reference(&infos, k)->valid_data, 1);
        DDS_Monitoring_LoggingPluginSupport_destroy_data(expected);
    }
    /* A second access while on loan is refused. */
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_take(typedReader_, &seq, &infos, 1, DDS_ANY_SAMPLE_STATE,
                                                    DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    // The refused take above must have left the loan intact, or this return would not succeed.
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_return_loan(typedReader_, &seq, &infos), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_Monitoring_LoggingSeq_has_ownership(&seq));
    EXPECT_TRUE(DDS_SampleInfoSeq_has_ownership(&infos));
    EXPECT_EQ(DDS_Monitoring_LoggingSeq_get_length(&seq), 0);
    /* Taken: nothing is left. */
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_take(typedReader_, &seq, &infos, DDS_LENGTH_UNLIMITED,
                                                    DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE),
              DDS_RETCODE_NO_DATA);
    // After NO_DATA the sequence is left empty, so a caller that loops over the length without
    // looking at the return code visits nothing.
    EXPECT_EQ(DDS_Monitoring_LoggingSeq_get_length(&seq), 0);
}

/* A sequence with a buffer of its own gets copies, at most its maximum,
 * and keeps its buffer; return_loan on it does nothing. */
TEST_F(TypedEntitiesTest, TakeCopiesIntoASequenceWithItsOwnBuffer)
{
    writeSamples(0, 3);
    DDS_Monitoring_LoggingSeq seq{};
    DDS_SampleInfoSeq infos{};
    // A maximum of 2 is one less than the samples waiting, which forces a second take. Both
    // sequences get the same maximum.
    ASSERT_TRUE(DDS_Monitoring_LoggingSeq_set_maximum(&seq, 2));
    ASSERT_TRUE(DDS_SampleInfoSeq_set_maximum(&infos, 2));
    // Round 0 takes samples 0 and 1, round 1 takes sample 2. The index 2 * round + i gives the
    // sample's number: in round 1 with i = 0 it is 2.
    for (int32_t round = 0; round < 2; ++round) {
        // DDS_LENGTH_UNLIMITED is asked for on purpose: the sequence's own maximum is what limits
        // the take to 2.
        ASSERT_EQ(DDS_Monitoring_LoggingDataReader_take(typedReader_, &seq, &infos, DDS_LENGTH_UNLIMITED,
                                                        DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                                                        DDS_ANY_INSTANCE_STATE),
                  DDS_RETCODE_OK);
        EXPECT_TRUE(DDS_Monitoring_LoggingSeq_has_ownership(&seq));
        const int32_t n = DDS_Monitoring_LoggingSeq_get_length(&seq);
        ASSERT_EQ(n, round == 0 ? 2 : 1);
        for (int32_t i = 0; i < n; ++i) {
            DDS_Monitoring_Logging *expected = loggingSample(2 * round + i);
            EXPECT_EQ(textOf(DDS_Monitoring_LoggingSeq_get_reference(&seq, i)), textOf(expected));
            DDS_Monitoring_LoggingPluginSupport_destroy_data(expected);
        }
        // With both sequences owning their buffers there is no loan, and the call still answers
        // OK. Code may therefore pair every take with a return_loan without knowing which kind it
        // got. The second round shows that the buffers remain usable.
        EXPECT_EQ(DDS_Monitoring_LoggingDataReader_return_loan(typedReader_, &seq, &infos), DDS_RETCODE_OK);
    }
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_take(typedReader_, &seq, &infos, DDS_LENGTH_UNLIMITED,
                                                    DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE),
              DDS_RETCODE_NO_DATA);
    EXPECT_EQ(DDS_Monitoring_LoggingSeq_get_length(&seq), 0);
    // These buffers belong to the test, and return_loan did not release them, so they are
    // finalized here. The loan test needs no such call, because its sequences end with an empty
    // buffer.
    DDS_Monitoring_LoggingSeq_finalize(&seq);
    DDS_SampleInfoSeq_finalize(&infos);
}

/* Decision: a return with one sequence owning and the other on loan fails
 * before touching either; the loan can still be returned whole. */
TEST_F(TypedEntitiesTest, ReturnLoanRefusesMismatchedSequences)
{
    writeSamples(0, 2);
    DDS_Monitoring_LoggingSeq seq{};
    DDS_SampleInfoSeq infos{};
    ASSERT_EQ(DDS_Monitoring_LoggingDataReader_take(typedReader_, &seq, &infos, DDS_LENGTH_UNLIMITED,
                                                    DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE),
              DDS_RETCODE_OK);
    // A fresh sequence owns its empty buffer, so pairing it with the lent infos makes a mismatch.
    // The second call below tries the opposite pairing.
    DDS_Monitoring_LoggingSeq owning{};
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_return_loan(typedReader_, &owning, &infos),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    DDS_SampleInfoSeq owningInfos{};
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_return_loan(typedReader_, &seq, &owningInfos),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    EXPECT_FALSE(DDS_Monitoring_LoggingSeq_has_ownership(&seq)) << "untouched";
    EXPECT_EQ(DDS_SampleInfoSeq_get_length(&infos), 2) << "untouched";
    // Succeeds because the two refusals changed nothing: the matching pair is still the one that
    // was lent.
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_return_loan(typedReader_, &seq, &infos), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_return_loan(typedReader_, nullptr, &infos), DDS_RETCODE_BAD_PARAMETER);
    // The typed layer answers a null data sequence itself and logs the parameter's name together
    // with the function shared by read and take.
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_take(typedReader_, nullptr, &infos, 1, DDS_ANY_SAMPLE_STATE,
                                                    DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE),
              DDS_RETCODE_BAD_PARAMETER);
    EXPECT_TRUE(logtest::logged("received_data")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("DDS_Monitoring_LoggingDataReader_read_or_takeI"));
    /* A null info sequence goes on to the untyped reader, which answers. */
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_take(typedReader_, &seq, nullptr, 1, DDS_ANY_SAMPLE_STATE,
                                                    DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE),
              DDS_RETCODE_BAD_PARAMETER);
    // Answers OK even with every argument but the reader null.
    EXPECT_EQ(DDS_Monitoring_LoggingDataReader_is_data_consistent(typedReader_, nullptr, nullptr, nullptr),
              DDS_RETCODE_OK);
}

/* ---- Two processes ------------------------------------------------------------- */

constexpr int32_t LOGGING_SAMPLES = 4;
// Two samples are the least that lets takeEverything give one to the loan and one to the copy.
// settingSample tells apart just k = 0 and the rest by verbosity, though the facility goes on
// counting.
constexpr int32_t SETTING_SAMPLES = 2;
/* Seeds 0..3: four branches of each union (the seed picks the branch). */
constexpr int32_t EVENT_SAMPLES = 4;
constexpr int32_t PERIODIC_SAMPLES = 4;

// For k = 0 this gives WARNING with 16, for k = 1 DEBUG with 17, so both fields differ between the
// two samples. The struct is returned by value and nothing has to be destroyed.
DDS_Monitoring_LoggingSetting settingSample(int32_t k)
{
    return DDS_Monitoring_LoggingSetting{
        k == 0 ? DDS_Monitoring_SYSLOG_VERBOSITY_WARNING : DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG, (uint8_t)(16 + k)};
}

// Used by both processes with the same domain number, without which they would not discover each
// other.
zephc::ParticipantOptions discoveryOptions(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    // The loopback address keeps the traffic between the processes on "lo", the interface the
    // capture listens on.
    options.initialPeers = {"127.0.0.1"};
    /* UDP alone, so that the capture sees every sample. */
    options.transports = zephc::TRANSPORT_UDPV4;
    return options;
}

/* The typed reader's take and return_loan of T and its sequence's
 * operations, for the peer's takes of every topic type. */
template <typename T, typename Seq>
struct TypedTake {
    // The reader is passed as a plain DDS_DataReader, so one signature serves every topic type.
    // The compiler therefore does not notice a reader paired with the operations of another type;
    // the narrow calls in the peer are what guard against it.
    DDS_ReturnCode_t (*take)(DDS_DataReader *, Seq *, DDS_SampleInfoSeq *, int32_t, uint32_t, uint32_t,
                             uint32_t) noexcept;
    DDS_ReturnCode_t (*returnLoan)(DDS_DataReader *, Seq *, DDS_SampleInfoSeq *) noexcept;
    int32_t (*length)(Seq *) noexcept;
    T *(*reference)(Seq *, int32_t) noexcept;
    uint8_t (*setMaximum)(Seq *, int32_t) noexcept;
    uint8_t (*finalize)(Seq *) noexcept;
};

// Pastes T into the generated function names, so T must be the type's literal name and not an
// alias or a template parameter. The initialisers follow the order of TypedTake's fields.
#define TYPED_TAKE_OF(T)                                                                                               \
    TypedTake<T, T##Seq>                                                                                               \
    {                                                                                                                  \
        T##DataReader_take, T##DataReader_return_loan, T##Seq_get_length, T##Seq_get_reference, T##Seq_set_maximum,    \
            T##Seq_finalize                                                                                            \
    }

/* Takes the `total` samples of one topic: the first `loaned` of them by
 * loan (a sequence without a buffer borrows the reader's samples), the
 * rest by copy (into a sequence with a buffer of its own), each checked by
 * equal(k, sample) against the k-th written; then a take that finds
 * nothing answers NO_DATA and leaves the length 0. "" when all held, else
 * what failed first. */
template <typename T, typename Seq, typename Equal>
std::string takeByLoanThenCopy(const TypedTake<T, Seq> &ops, DDS_DataReader *reader, int32_t total, int32_t loaned,
                               Equal equal, const std::string &what)
{
    // Counts across both phases and serves as the number of the next expected sample. With total 4
    // and loaned 2 the loans are compared with samples 0 and 1, and the copies continue at 2.
    int32_t taken = 0;
    bool same = true;
    // Relies on samples arriving in the order written. After the first difference `same` stays
    // false and equal is no longer called, but taken goes on counting, so the answer reports the
    // full number.
    auto compare = [&](Seq *seq) {
        for (int32_t i = 0; i < ops.length(seq); ++i, ++taken) same = same && equal(taken, ops.reference(seq, i));
    };
    Seq loan{};
    DDS_SampleInfoSeq infos{};
    testsupport::pollUntil(
        [&] {
            // Asks for just what is still missing from the loaned part. If the first take brings 1
            // sample of 2, the next asks for 1, so nothing meant for the copying phase is used up
            // here.
            if (ops.take(reader, &loan, &infos, loaned - taken, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                         DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
                return false;
            }
            // The comparison comes before the return, because the samples are the reader's memory
            // and cannot be looked at afterwards. Returning also empties the sequence, so the next
            // round borrows again.
            compare(&loan);
            ops.returnLoan(reader, &loan, &infos);
            return taken >= loaned;
        },
        60s);
    // Leaving here releases nothing: every loan was returned inside the poll and the copying
    // sequences do not exist yet. The result of the poll is not needed, since a timeout shows as
    // too small a count, for example "logging: loaned 1".
    if (taken != loaned || !same) return what + ": loaned " + std::to_string(taken) + (same ? "" : ", differ");
    Seq copies{};
    DDS_SampleInfoSeq copyInfos{};
    // The room is for total samples although fewer remain, so that a surplus sample is noticed.
    // With total 4 and 2 already loaned, taking 3 more makes taken 5, and the check below fails.
    ops.setMaximum(&copies, total);
    DDS_SampleInfoSeq_set_maximum(&copyInfos, total);
    testsupport::pollUntil(
        [&] {
            if (ops.take(reader, &copies, &copyInfos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                         DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_OK) {
                return false;
            }
            // Each take fills the sequence from its start again, so the whole length is compared
            // every time and the running count supplies the sample number.
            compare(&copies);
            return taken >= total;
        },
        60s);
    std::string answer = taken == total && same ? "" : what + ": copied " + std::to_string(taken - loaned);
    // Tried only when all samples matched, so an earlier failure keeps its own message.
    if (answer.empty() && (ops.take(reader, &copies, &copyInfos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                    DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) != DDS_RETCODE_NO_DATA ||
                           ops.length(&copies) != 0)) {
        answer = what + ": no NO_DATA";
    }
    // Reached with or without a failure in the copying phase, so the buffers are released on both
    // paths.
    ops.finalize(&copies);
    DDS_SampleInfoSeq_finalize(&copyInfos);
    return answer;
}

/* The texts of the Event and Periodic samples written, by seed. */
template <typename T, typename Create, typename Destroy>
std::vector<std::string> writtenTexts(int32_t count, Create create, Destroy destroy)
{
    std::vector<std::string> texts;
    for (int32_t k = 0; k < count; ++k) {
        T *x = create((uint32_t)k);
        // A sample that could not be made still gets an entry, which keeps the index in the vector
        // equal to the seed.
        texts.push_back(x != nullptr ? topicsamples::textOf(x) : "(not made)");
        if (x != nullptr) destroy(x);
    }
    return texts;
}

/* The typed readers of the peer, one per topic type. */
struct PeerReaders {
    DDS_Monitoring_LoggingDataReader *logging = nullptr;
    DDS_Monitoring_LoggingSettingDataReader *settings = nullptr;
    DDS_Monitoring_EventDataReader *event = nullptr;
    DDS_Monitoring_PeriodicDataReader *periodic = nullptr;
};

/* The peer's takes of every topic, half by loan and half by copy; the
 * first failure is the answer. */
std::string takeEverything(const PeerReaders &r)
{
    // The expected texts are made in this process from the same seeds the writing process uses.
    // The samples themselves are all that has to cross between the two.
    const std::vector<std::string> events = writtenTexts<DDS_Monitoring_Event>(
        EVENT_SAMPLES, topicsamples::newEvent, DDS_Monitoring_EventPluginSupport_destroy_data);
    const std::vector<std::string> periodics = writtenTexts<DDS_Monitoring_Periodic>(
        PERIODIC_SAMPLES, topicsamples::newPeriodic, DDS_Monitoring_PeriodicPluginSupport_destroy_data);
    // The topics are taken one after another. Samples of the later topics can arrive meanwhile and
    // wait in their keep-all readers, so the order here need not follow the order of arrival.
    std::string answer = takeByLoanThenCopy(
        TYPED_TAKE_OF(DDS_Monitoring_Logging), r.logging, LOGGING_SAMPLES, LOGGING_SAMPLES / 2,
        [](int32_t k, const DDS_Monitoring_Logging *got) {
            DDS_Monitoring_Logging *expected = loggingSample(k);
            const bool same = textOf(got) == textOf(expected);
            DDS_Monitoring_LoggingPluginSupport_destroy_data(expected);
            return same;
        },
        "logging");
    if (answer.empty()) {
        answer = takeByLoanThenCopy(
            TYPED_TAKE_OF(DDS_Monitoring_LoggingSetting), r.settings, SETTING_SAMPLES, SETTING_SAMPLES / 2,
            [](int32_t k, const DDS_Monitoring_LoggingSetting *got) {
                const DDS_Monitoring_LoggingSetting expected = settingSample(k);
                return got->verbosity == expected.verbosity && got->facility == expected.facility;
            },
            "settings");
    }
    if (answer.empty()) {
        answer = takeByLoanThenCopy(
            TYPED_TAKE_OF(DDS_Monitoring_Event), r.event, EVENT_SAMPLES, EVENT_SAMPLES / 2,
            [&](int32_t k, const DDS_Monitoring_Event *got) { return topicsamples::textOf(got) == events[k]; },
            "event");
    }
    if (answer.empty()) {
        answer = takeByLoanThenCopy(
            TYPED_TAKE_OF(DDS_Monitoring_Periodic), r.periodic, PERIODIC_SAMPLES, PERIODIC_SAMPLES / 2,
            [&](int32_t k, const DDS_Monitoring_Periodic *got) { return topicsamples::textOf(got) == periodics[k]; },
            "periodic");
    }
    // "ok" is the exact line the writing process compares with; any other text appears there as
    // the failure.
    return answer.empty() ? "ok" : answer;
}

/* The reading process (started by WrittenInOneProcessTakenInAnother). */
TEST(TypedEntitiesPeer, LoggingReader)
{
    // In an ordinary run of the test program this test has no role to play and skips itself. It
    // does its work in the process started by spawnPeer.
    if (!peerprocess::playsRole("loggingReader")) GTEST_SKIP() << "a peer of WrittenInOneProcessTakenInAnother";
    const int answer = peerprocess::answerFd();
    MonitoringSide side;
    // _exit ends the peer at once, without returning to the test framework. The codes 4, 5 and 6
    // tell the parent's waitFor whether the participant, the readers or the narrowing failed.
    if (!side.start(discoveryOptions(peerprocess::peerDomain()))) _exit(4);
    zephc::Reader *logging = side.participant->createReader(side.logging, keepAll());
    zephc::Reader *settings = side.participant->createReader(side.setting, keepAll());
    zephc::Reader *event = side.participant->createReader(side.event, keepAll());
    zephc::Reader *periodic = side.participant->createReader(side.periodic, keepAll());
    if (logging == nullptr || settings == nullptr || event == nullptr || periodic == nullptr) _exit(5);
    PeerReaders readers;
    readers.logging = DDS_Monitoring_LoggingDataReader_narrow(DDS_DataReader_of(logging));
    readers.settings = DDS_Monitoring_LoggingSettingDataReader_narrow(DDS_DataReader_of(settings));
    readers.event = DDS_Monitoring_EventDataReader_narrow(DDS_DataReader_of(event));
    readers.periodic = DDS_Monitoring_PeriodicDataReader_narrow(DDS_DataReader_of(periodic));
    // Besides the four matching types, two wrong ones must be refused here too, on readers of a
    // participant that uses real discovery.
    if (readers.logging == nullptr || readers.settings == nullptr || readers.event == nullptr ||
        readers.periodic == nullptr ||
        DDS_Monitoring_LoggingDataReader_narrow(DDS_DataReader_of(settings)) != nullptr ||
        DDS_Monitoring_EventDataReader_narrow(DDS_DataReader_of(periodic)) != nullptr) {
        _exit(6);
    }
    // A failed take is reported through this line and not through the exit code, which is 0 even
    // then. The parent has to check both.
    peerprocess::answerLine(answer, takeEverything(readers));
    close(answer);
    // Reset by hand because _exit runs no destructors, and the participant would otherwise not be
    // shut down.
    side.participant.reset();
    _exit(0);
}

/* The traffic of the two processes, as tshark reads it: each monitoring
 * topic announced with its registered type name and no other, every user
 * writer keyless, every DATA dissected without a malformed field. */
void checkMonitoringCapture(const std::string &capture)
{
    std::string detail;
    EXPECT_EQ(pcaptest::malformedPackets(capture, &detail), 0u) << detail;
    const struct {
        const char *topic;
        const char *type;
    } announced[] = {{DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME},
                     {DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME},
                     {DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME}};
    for (const auto &a : announced) {
        const std::string topic = std::string("rtps.param.topicName == \"") + a.topic + "\"";
        // The first filter needs at least one packet announcing the topic with its type. The
        // second finds packets that give the topic another type name, which the first alone would
        // not notice.
        EXPECT_GT(pcaptest::packetsMatching(capture, topic + " && rtps.param.typeName == \"" + a.type + "\""), 0u)
            << a.topic << ": " << pcaptest::packetsShown(capture, "rtps.param.topicName");
        EXPECT_EQ(pcaptest::packetsMatching(capture, topic + " && rtps.param.typeName != \"" + a.type + "\""), 0u)
            << a.topic;
    }
    /* User writers (entity kinds 0x02 with a key, 0x03 without). */
    EXPECT_GT(pcaptest::packetsMatching(capture, "rtps.sm.id == 0x15 && rtps.sm.wrEntityId.entityKind == 0x03"), 0u);
    // Means something only together with the check above it: in a capture without any user data
    // this count would be 0 as well.
    EXPECT_EQ(pcaptest::packetsMatching(capture, "rtps.sm.id == 0x15 && rtps.sm.wrEntityId.entityKind == 0x02"), 0u);
}

/* The typed writers of the writing process, one per topic type. */
struct WritingSide {
    // Filled in the order logging, setting, event, periodic. The indices in create and in the test
    // that uses this struct depend on that order, so a new topic belongs at the end.
    std::vector<zephc::Writer *> writers;
    DDS_Monitoring_LoggingDataWriter *logging = nullptr;
    DDS_Monitoring_LoggingSettingDataWriter *settings = nullptr;
    DDS_Monitoring_EventDataWriter *event = nullptr;
    DDS_Monitoring_PeriodicDataWriter *periodic = nullptr;

    bool create(MonitoringSide &side)
    {
        for (zephc::Topic *topic : {side.logging, side.setting, side.event, side.periodic}) {
            writers.push_back(side.participant->createWriter(topic, keepAll()));
            if (writers.back() == nullptr) return false;
        }
        logging = DDS_Monitoring_LoggingDataWriter_narrow(DDS_DataWriter_of(writers[0]));
        settings = DDS_Monitoring_LoggingSettingDataWriter_narrow(DDS_DataWriter_of(writers[1]));
        event = DDS_Monitoring_EventDataWriter_narrow(DDS_DataWriter_of(writers[2]));
        periodic = DDS_Monitoring_PeriodicDataWriter_narrow(DDS_DataWriter_of(writers[3]));
        return logging != nullptr && settings != nullptr && event != nullptr && periodic != nullptr;
    }

    // The ASSERTs leave just this method, and the caller goes on; the peer then misses samples and
    // answers with a failure. Such assertions also require the method to return void.
    void writeAll()
    {
        for (int32_t k = 0; k < LOGGING_SAMPLES; ++k) {
            DDS_Monitoring_Logging *x = loggingSample(k);
            EXPECT_EQ(DDS_Monitoring_LoggingDataWriter_write(logging, x, &DDS_HANDLE_NIL), DDS_RETCODE_OK) << k;
            DDS_Monitoring_LoggingPluginSupport_destroy_data(x);
        }
        for (int32_t k = 0; k < SETTING_SAMPLES; ++k) {
            const DDS_Monitoring_LoggingSetting s = settingSample(k);
            // Passes a null handle pointer where the other loops pass the nil handle; write
            // accepts both for a keyless topic.
            EXPECT_EQ(DDS_Monitoring_LoggingSettingDataWriter_write(settings, &s, nullptr), DDS_RETCODE_OK) << k;
        }
        for (int32_t k = 0; k < EVENT_SAMPLES; ++k) {
            DDS_Monitoring_Event *x = topicsamples::newEvent((uint32_t)k);
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(DDS_Monitoring_EventDataWriter_write(event, x, &DDS_HANDLE_NIL), DDS_RETCODE_OK) << k;
            DDS_Monitoring_EventPluginSupport_destroy_data(x);
        }
        for (int32_t k = 0; k < PERIODIC_SAMPLES; ++k) {
            DDS_Monitoring_Periodic *x = topicsamples::newPeriodic((uint32_t)k);
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(DDS_Monitoring_PeriodicDataWriter_write(periodic, x, &DDS_HANDLE_NIL), DDS_RETCODE_OK) << k;
            DDS_Monitoring_PeriodicPluginSupport_destroy_data(x);
        }
    }
};

/* One process writes every sample through the typed writers, the other
 * takes them through the typed readers (by loan and by copy) once
 * discovery matched them. */
TEST(TypedEntitiesTwoProcesses, WrittenInOneProcessTakenInAnother)
{
    // Keeps the peer process from running this test and starting a peer of its own.
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain();
    // The RTPS default port mapping gives each domain 250 ports from 7400 on. Domain 3, for
    // example, has base 8150 and is captured from 8150 to 8399, which leaves out the traffic of
    // other domains.
    const int32_t base = 7400 + 250 * domain;
    pcaptest::LiveCapture capture;
    // Started before the participant exists, so that the announcements of topic and type names,
    // which checkMonitoringCapture looks for, are in the capture. A failure to start is remembered
    // and does not stop the test.
    const bool capturing =
        capture.start("lo", "udp portrange " + std::to_string(base) + "-" + std::to_string(base + 249));
    MonitoringSide side;
    ASSERT_TRUE(side.start(discoveryOptions(domain))) << logtest::allLogged();
    WritingSide writing;
    ASSERT_TRUE(writing.create(side)) << logtest::allLogged();
    EXPECT_EQ(DDS_Monitoring_LoggingSettingDataWriter_narrow(DDS_DataWriter_of(writing.writers[0])), nullptr);
    EXPECT_EQ(DDS_Monitoring_PeriodicDataWriter_narrow(DDS_DataWriter_of(writing.writers[2])), nullptr)
        << "an Event writer is no Periodic writer";
    int answer = -1;
    const pid_t peer = peerprocess::spawnPeer("TypedEntitiesPeer.LoggingReader", "loggingReader", domain, &answer);
    ASSERT_GT(peer, 0);
    // Every writer must have found its reader in the peer before anything is written, since a
    // sample written earlier would not reach that reader. The peer was started after the writers
    // were created, so the wait also covers its start.
    for (zephc::Writer *w : writing.writers) ASSERT_TRUE(w->waitForMatch(1, 60s)) << logtest::allLogged();
    writing.writeAll();
    // Blocks until the peer has finished its takes. The participant has to stay alive until then,
    // because the samples are delivered by its threads.
    EXPECT_EQ(peerprocess::readLine(answer, 120s), "ok");
    close(answer);
    EXPECT_EQ(peerprocess::waitFor(peer, 60s), 0);
    side.participant.reset();
    // The skip comes after the exchange has been checked, so a machine that cannot capture still
    // tests the writers and readers. Failures recorded before it still count.
    if (!capturing) GTEST_SKIP() << "no live capture here (tshark absent or cannot capture)";
    // The capture is ended before its file is read, and after both participants are gone, so their
    // last packets can be in it.
    capture.stop();
    checkMonitoringCapture(capture.file);
}

} // namespace
