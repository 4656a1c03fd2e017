/* The reader-queue settings read from property lists, and the small
 * computations of reader enabling: virtual-writer mode, the automatic
 * collator duration, the maximum sample estimate, the serialized size over
 * the data representations and its rounding. */
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "pres/PresLog.h"
#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"
#include "pres/psService/events/PsReaderEnable.h"
#include "pres/psService/localEndpoint/PsReaderQueueSettings.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/LogFixture.h"

namespace {

// The low byte of each object id is the entity kind: 0x07 is a reader with key, 0x04 one without,
// and 0xC7 a builtin reader with key. The object id decides which groups of settings are read at
// all.
constexpr uint32_t KEYED_USER = 0x00000107;
constexpr uint32_t UNKEYED_USER = 0x00000104;
constexpr uint32_t KEYED_BUILTIN = 0x000004C7;

/* A property list over caller storage. */
struct Lists {
    // These vectors own the storage that readerList and participantList point into, so a Lists has
    // to outlive the input built from it.
    std::vector<PRESProperty> reader;
    std::vector<PRESProperty> participant;
    PRESSequenceProperty readerList{};
    PRESSequenceProperty participantList{};

    // Call this after the last push_back: a growing vector may move its elements and leave the
    // list pointing at the old ones, and the length is taken here as well. The result points into
    // this object, so it is not usable beyond it.
    PRESPsReaderQueueSettingsInput input(uint32_t objectId)
    {
        readerList = {
            static_cast<uint32_t>(reader.size()), static_cast<uint32_t>(reader.size()), reader.data(), 0, 0, nullptr};
        participantList = {static_cast<uint32_t>(participant.size()),
                           static_cast<uint32_t>(participant.size()),
                           participant.data(),
                           0,
                           0,
                           nullptr};
        PRESPsReaderQueueSettingsInput in;
        // Zeroing switches off storage, security attributes and ordered access, so a test states
        // only what it needs.
        memset(&in, 0, sizeof(in));
        in.readerProperties = &readerList;
        in.participantProperties = &participantList;
        in.objectId = objectId;
        return in;
    }
};

// The casts only satisfy PRESProperty's non-const members. The strings are mostly literals, so
// code that gets these lists must not write to them.
PRESProperty item(const char *name, const char *value, int32_t propagate = 0)
{
    return PRESProperty{const_cast<char *>(name), const_cast<char *>(value), propagate};
}

using ReaderQueueSettingsTest = logtest::LogFixture;

TEST_F(ReaderQueueSettingsTest, withoutPropertiesEverySettingHasItsDefault)
{
    Lists lists;
    PRESPsReaderQueueSettingsInput in = lists.input(KEYED_USER);
    // The effective order and scope have no fixed default: without a property they take over these
    // two values, which is why 1 and 2 come back below.
    in.orderedAccess = 1;
    in.accessScope = 2;
    PRESPsReaderQueueSettings s;
    ASSERT_EQ(PRESPsService_readReaderQueueSettings(&s, &in, nullptr), 1);
    EXPECT_EQ(s.takeSnapshot, 0);
    EXPECT_EQ(s.deserializeSampleSignature, 0);
    EXPECT_EQ(s.computeSampleHash, 0);
    EXPECT_EQ(s.restore, 0) << "no data source: nothing to restore";
    EXPECT_EQ(s.requestDepth, 0);
    EXPECT_EQ(s.checkpointFrequency, 1);
    EXPECT_EQ(s.dsn, nullptr);
    EXPECT_EQ(s.filterOldSamples, 0);
    EXPECT_EQ(s.delegateReliability, 0);
    // On by default, as are filterRedundantSamples and generateNotAliveNoWritersSample, so for
    // these three the table below sets "false" to show an effect.
    EXPECT_EQ(s.ackReceivedSamplesOnMatch, 1);
    EXPECT_EQ(s.filterRedundantSamples, 1);
    EXPECT_EQ(s.appAckKeepLastPayload, 0);
    EXPECT_EQ(s.poolBufferMaxSize, -1);
    EXPECT_EQ(s.effectiveOrderedAccess, 1);
    EXPECT_EQ(s.effectiveAccessScope, 2);
    EXPECT_EQ(s.generateNotAliveNoWritersSample, 1);
    EXPECT_EQ(s.forceMd5KeyHash, 0);
}

/* One property set in one list, and the member it must change. */
struct PropertyCase {
    const char *name;
    const char *value;
    bool inParticipantList;
    uint32_t objectId;
    // Byte offset of the member in PRESPsReaderQueueSettings. One test body can then check all
    // cases, provided that the member is an int32_t, as four bytes are read there.
    size_t member;
    int32_t expected;
};

#define RQS_MEMBER(M) offsetof(PRESPsReaderQueueSettings, M)

class ReaderQueuePropertyTable : public logtest::LogFixture, public testing::WithParamInterface<PropertyCase> {};

TEST_P(ReaderQueuePropertyTable, thePropertySetsItsMember)
{
    const PropertyCase &c = GetParam();
    Lists lists;
    (c.inParticipantList ? lists.participant : lists.reader).push_back(item(c.name, c.value));
    /* A data source makes the durable-state settings count. */
    lists.reader.push_back(item("dds.data_reader.state.odbc.dsn", "SomeSource"));
    // Built once both pushes are done, as the lists point into the vectors.
    PRESPsReaderQueueSettingsInput in = lists.input(c.objectId);
    PRESPsReaderQueueSettings s;
    ASSERT_EQ(PRESPsService_readReaderQueueSettings(&s, &in, nullptr), 1) << logtest::allLogged();
    int32_t got = 0;
    // The offset is in bytes, hence the char pointer; memcpy reads the member without a cast to
    // another type.
    memcpy(&got, reinterpret_cast<const char *>(&s) + c.member, sizeof(got));
    EXPECT_EQ(got, c.expected) << c.name << " = " << c.value;
}

// Numbers out of range are corrected without an error. A request depth of "-3" or "no number"
// becomes 0 and 99999999999 becomes 2147483647, while a checkpoint frequency of 0 or -5 becomes 1.
// "0x100" is read as hexadecimal and gives 256. deserialize_sample_signature also turns
// computeSampleHash on, so its case checks that member. Cases expecting the default despite a set
// property show that the property was not read for that list or kind of reader.
INSTANTIATE_TEST_SUITE_P(
    EveryProperty, ReaderQueuePropertyTable,
    testing::Values(
        PropertyCase{"dds.data_reader.take_snapshot", "true", true, KEYED_USER, RQS_MEMBER(takeSnapshot), 1},
        PropertyCase{"dds.data_reader.deserialize_sample_signature", "true", false, KEYED_USER,
                     RQS_MEMBER(computeSampleHash), 1},
        PropertyCase{"dds.data_reader.compute_sample_hash", "yes", true, KEYED_USER, RQS_MEMBER(computeSampleHash), 1},
        PropertyCase{"dds.data_reader.state.restore", "false", false, KEYED_USER, RQS_MEMBER(restore), 0},
        PropertyCase{"dds.data_reader.state.persistence_service.request_depth", "12", true, KEYED_USER,
                     RQS_MEMBER(requestDepth), 12},
        PropertyCase{"dds.data_reader.state.persistence_service.request_depth", "no number", false, KEYED_USER,
                     RQS_MEMBER(requestDepth), 0},
        PropertyCase{"dds.data_reader.state.persistence_service.request_depth", "99999999999", false, KEYED_USER,
                     RQS_MEMBER(requestDepth), 2147483647},
        PropertyCase{"dds.data_reader.state.persistence_service.request_depth", "-3", false, KEYED_USER,
                     RQS_MEMBER(requestDepth), 0},
        PropertyCase{"dds.data_reader.state.checkpoint_frequency", "7", false, KEYED_USER,
                     RQS_MEMBER(checkpointFrequency), 7},
        PropertyCase{"dds.data_reader.state.checkpoint_frequency", "0", false, KEYED_USER,
                     RQS_MEMBER(checkpointFrequency), 1},
        PropertyCase{"dds.data_reader.state.checkpoint_frequency", "-5", true, KEYED_USER,
                     RQS_MEMBER(checkpointFrequency), 1},
        PropertyCase{"dds.data_reader.state.filter_old_samples", "1", false, UNKEYED_USER, RQS_MEMBER(filterOldSamples),
                     1},
        PropertyCase{"dds.data_reader.reliability.delegate_reliability", "true", true, KEYED_USER,
                     RQS_MEMBER(delegateReliability), 1},
        PropertyCase{"dds.data_reader.state.ack_received_samples_on_match", "false", false, KEYED_BUILTIN,
                     RQS_MEMBER(ackReceivedSamplesOnMatch), 0},
        PropertyCase{"dds.data_reader.state.filter_redundant_samples", "false", true, KEYED_USER,
                     RQS_MEMBER(filterRedundantSamples), 0},
        PropertyCase{"dds.data_reader.appack_keep_last_payload", "true", false, KEYED_USER,
                     RQS_MEMBER(appAckKeepLastPayload), 1},
        PropertyCase{"dds.data_reader.history.memory_manager.fast_pool.pool_buffer_max_size", "0x100", false,
                     KEYED_USER, RQS_MEMBER(poolBufferMaxSize), 256},
        PropertyCase{"dds.data_reader.queue.effective_ordered_access", "true", false, KEYED_USER,
                     RQS_MEMBER(effectiveOrderedAccess), 1},
        PropertyCase{"dds.data_reader.queue.effective_access_scope", "3", false, KEYED_USER,
                     RQS_MEMBER(effectiveAccessScope), 3},
        PropertyCase{"dds.data_reader.queue.force_read_by_topic_order", "true", false, KEYED_USER,
                     RQS_MEMBER(forceReadByTopicOrder), 1},
        PropertyCase{"dds.data_reader.virtual_ownership", "true", false, UNKEYED_USER, RQS_MEMBER(virtualOwnership), 1},
        PropertyCase{"dds.data_reader.querycondition.always_pass_not_alive_samples", "true", false, KEYED_USER,
                     RQS_MEMBER(alwaysPassNotAliveSamples), 1},
        PropertyCase{"dds.data_reader.test.filter_on_serialized_only", "true", false, UNKEYED_USER,
                     RQS_MEMBER(filterOnSerializedOnly), 1},
        PropertyCase{"dds.type_plugin.force_md5_keyhash", "true", false, KEYED_USER, RQS_MEMBER(forceMd5KeyHash), 1},
        PropertyCase{"dds.data_reader.accept_writer_removed_batch_samples", "true", false, KEYED_USER,
                     RQS_MEMBER(acceptWriterRemovedBatchSamples), 1},
        PropertyCase{"dds.data_reader.log_writer_removed_batch_samples", "true", false, UNKEYED_USER,
                     RQS_MEMBER(logWriterRemovedBatchSamples), 1},
        PropertyCase{"dds.data_reader.history.generate_not_alive_no_writers_sample", "false", false, KEYED_USER,
                     RQS_MEMBER(generateNotAliveNoWritersSample), 0},
        /* Read from the reader's list only: set on the participant, no effect. */
        PropertyCase{"dds.data_reader.virtual_ownership", "true", true, KEYED_USER, RQS_MEMBER(virtualOwnership), 0},
        /* Collator-only settings are not read for a reader without key. */
        PropertyCase{"dds.data_reader.queue.force_read_by_topic_order", "true", false, UNKEYED_USER,
                     RQS_MEMBER(forceReadByTopicOrder), 0},
        /* A builtin reader reads no durable state. */
        PropertyCase{"dds.data_reader.state.filter_old_samples", "true", false, KEYED_BUILTIN,
                     RQS_MEMBER(filterOldSamples), 0},
        PropertyCase{"dds.data_reader.state.restore", "true", false, KEYED_BUILTIN, RQS_MEMBER(restore), 0}));

TEST_F(ReaderQueueSettingsTest, theReaderListOverridesTheParticipantList)
{
    Lists lists;
    // Both lists set the same name, so the 0 below can only come from the reader's list.
    lists.participant.push_back(item("dds.data_reader.take_snapshot", "true"));
    lists.reader.push_back(item("dds.data_reader.take_snapshot", "false"));
    PRESPsReaderQueueSettingsInput in = lists.input(KEYED_USER);
    PRESPsReaderQueueSettings s;
    ASSERT_EQ(PRESPsService_readReaderQueueSettings(&s, &in, nullptr), 1);
    EXPECT_EQ(s.takeSnapshot, 0);
}

TEST_F(ReaderQueueSettingsTest, aBadValueFailsNamingTheProperty)
{
    struct Bad {
        const char *name;
        const char *value;
        const char *logged;
    };
    // Unlike the depth and frequency counts, these values are not corrected but make the whole
    // reading fail. Booleans must match entirely, so "2x" is refused, and an access scope has to
    // lie below 4: 3 is accepted in the table above, while 4 and -1 fail.
    for (const Bad &b : {Bad{"dds.data_reader.take_snapshot", "maybe", "'dds.data_reader.take_snapshot' does not"},
                         Bad{"dds.data_reader.appack_keep_last_payload", "2x", "boolean value."},
                         Bad{"dds.data_reader.history.memory_manager.fast_pool.pool_buffer_max_size", "lots",
                             "!get dds.data_reader.history.memory_manager.fast_pool.pool_buffer_max_size"},
                         Bad{"dds.data_reader.queue.effective_access_scope", "4", "invalid effective access_scope"},
                         Bad{"dds.data_reader.queue.effective_access_scope", "-1", "invalid effective access_scope"}}) {
        SCOPED_TRACE(b.name);
        Lists lists;
        lists.reader.push_back(item(b.name, b.value));
        PRESPsReaderQueueSettingsInput in = lists.input(KEYED_USER);
        PRESPsReaderQueueSettings s;
        // Cleared in each round, as a message of the previous value could otherwise satisfy the
        // check; the two scope cases log the same text.
        logtest::clearCaptured();
        EXPECT_EQ(PRESPsService_readReaderQueueSettings(&s, &in, nullptr), 0);
        EXPECT_TRUE(logtest::logged(b.logged)) << logtest::allLogged();
    }
}

TEST_F(ReaderQueueSettingsTest, storageSettingsDecideRestoreAndTheDataSource)
{
    Lists lists;
    lists.reader.push_back(item("dds.data_reader.state.restore", "false"));
    lists.reader.push_back(item("dds.data_reader.state.odbc.dsn", "Ignored"));
    PRESPsReaderQueueSettingsInput in = lists.input(KEYED_USER);
    // Enabled storage settings win over the state properties: restore comes out as 1 against the
    // "false" in the list, and the data source is storageDsn instead of "Ignored".
    in.storageEnabled = 1;
    in.storageRestore = 1;
    // A frequency of 0 is raised to 1 on this path too, as it is for the property.
    in.storageCheckpointFrequency = 0;
    in.storageDsn = "DRIVER=x;Database=/tmp/f.db";
    PRESPsReaderQueueSettings s;
    // The ignored property is reported as a warning, so warnings have to be let through for the
    // check below to find it.
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    logtest::clearCaptured();
    ASSERT_EQ(PRESPsService_readReaderQueueSettings(&s, &in, nullptr), 1);
    EXPECT_EQ(s.restore, 1);
    EXPECT_EQ(s.checkpointFrequency, 1);
    EXPECT_STREQ(s.dsn, in.storageDsn);
    EXPECT_STREQ(s.odbcDriver, "orxsqlite");
    EXPECT_TRUE(logtest::logged("dds.data_reader.state.restore property will be ignored because "
                                "storage_settings.enable is TRUE."))
        << logtest::allLogged();

    // Enabled storage without a data source is an error. The "Ignored" entry is still in the
    // reader's list and does not step in for it.
    in.storageDsn = nullptr;
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsService_readReaderQueueSettings(&s, &in, nullptr), 0);
    EXPECT_TRUE(logtest::logged("dds.data_reader.state.odbc.dsn attribute value.")) << logtest::allLogged();
}

TEST_F(ReaderQueueSettingsTest, credentialsMarkedForPropagationAreRefusedAndNeverLogged)
{
    Lists lists;
    lists.reader.push_back(item("dds.data_reader.state.odbc.dsn", "Source"));
    // Marked for propagation, which would send it along with the participant's properties. The
    // password below is not marked, so the test can show what one marked credential does to the
    // other.
    lists.participant.push_back(item("dds.data_reader.state.odbc.username", "alice-name", 1));
    lists.reader.push_back(item("dds.data_reader.state.odbc.password", "s3cret-pw", 0));
    lists.reader.push_back(item("dds.data_reader.state.odbc.driver", "libother.so"));
    lists.reader.push_back(item("dds.data_reader.state.odbc.driver_ptr", "0x4141414141"));
    PRESPsReaderQueueSettingsInput in = lists.input(UNKEYED_USER);
    PRESPsReaderQueueSettings s;
    logtest::clearCaptured();
    // A refused credential does not fail the reading. It returns 1, sets credentialsRefused and
    // leaves out user name and password, while the driver name is still taken over.
    ASSERT_EQ(PRESPsService_readReaderQueueSettings(&s, &in, nullptr), 1);
    EXPECT_EQ(s.credentialsRefused, 1);
    EXPECT_EQ(s.odbcUserName, nullptr);
    EXPECT_EQ(s.odbcPassword, nullptr) << "one refused credential drops both";
    EXPECT_STREQ(s.odbcDriver, "libother.so");
    EXPECT_TRUE(logtest::logged("dds.data_reader.state.odbc.username property is marked for propagation"))
        << logtest::allLogged();
    // The message may name the property but not its value, and this holds for the refused name as
    // well as for the dropped password.
    EXPECT_FALSE(logtest::logged("alice-name"));
    EXPECT_FALSE(logtest::logged("s3cret-pw"));

    /* Not propagated: both are used. */
    lists.participant[0].propagate = 0;
    in = lists.input(UNKEYED_USER);
    ASSERT_EQ(PRESPsService_readReaderQueueSettings(&s, &in, nullptr), 1);
    // s is used again, so this also shows that a new reading resets the flag left by the previous
    // one.
    EXPECT_EQ(s.credentialsRefused, 0);
    EXPECT_STREQ(s.odbcUserName, "alice-name");
    EXPECT_STREQ(s.odbcPassword, "s3cret-pw");
}

TEST_F(ReaderQueueSettingsTest, aKeyProtectedReaderForcesTheMd5KeyHashWithoutReadingIt)
{
    Lists lists;
    // This value would make the reading fail if it were parsed, so the success below shows that
    // the property is skipped when the security mask already forces the hash.
    lists.reader.push_back(item("dds.type_plugin.force_md5_keyhash", "not a boolean"));
    PRESPsReaderQueueSettingsInput in = lists.input(KEYED_USER);
    in.securityAttributesMask = 0x80000020u;
    PRESPsReaderQueueSettings s;
    ASSERT_EQ(PRESPsService_readReaderQueueSettings(&s, &in, nullptr), 1) << logtest::allLogged();
    EXPECT_EQ(s.forceMd5KeyHash, 1);
}

TEST(ReaderQueueVirtualWriterMode, waitingTimesThenOrderThenRedundancy)
{
    const ORXNtpTime zero = {0, 0}, fraction = {0, 1}, second = {1, 0}, negative = {-1, 0};
    struct Case {
        ORXNtpTime data, endpoint;
        int32_t outOfOrder, filterRedundant, mode;
    };
    // The first rule that fits wins. A data or endpoint waiting time other than zero gives mode 2,
    // even a fraction of a second or a negative time. Otherwise an out-of-order value of 2 gives 0
    // although redundancy filtering is on, and a value of 1 gives 1 although it is off. With 0 the
    // mode follows the filter flag.
    for (const Case &c :
         {Case{second, zero, 2, 0, 2}, Case{zero, fraction, 0, 0, 2}, Case{negative, zero, 0, 0, 2},
          Case{zero, zero, 2, 1, 0}, Case{zero, zero, 1, 0, 1}, Case{zero, zero, 0, 1, 1}, Case{zero, zero, 0, 0, 0}}) {
        EXPECT_EQ(PRESPsService_getReaderQueueVirtualWriterMode(&c.data, &c.endpoint, c.outOfOrder, c.filterRedundant),
                  c.mode);
    }
}

TEST(ReaderQueueCollatorDuration, isAboutTenTimesTheBaseAndSaturatesInsteadOfWrapping)
{
    ORXNtpTime out;
    const ORXNtpTime oneSecond = {1, 0};
    PRESPsService_getAutomaticCollatorDuration(&out, &oneSecond);
    /* 1000 x 655 / 65536 = 9.99450684 s. */
    EXPECT_EQ(out.sec, 9);
    // The product is a time with 32 fraction bits: 1000 x 655 = 655000, shifted left by 16. Its
    // high word is the 9 seconds checked above and its low word is this fraction.
    EXPECT_EQ(out.frac, static_cast<uint32_t>((UINT64_C(1000) * 655 << 16) & 0xFFFFFFFFu));

    /* 49.7 days and beyond: the 64-bit product would wrap to a short time. */
    const ORXNtpTime longBase = {4294968, 0};
    PRESPsService_getAutomaticCollatorDuration(&out, &longBase);
    // 4294968 s times 9.9945 is about 42.9 million seconds, which still fits the signed seconds
    // field, so the result must be large but finite.
    EXPECT_GT(out.sec, 42000000);
    EXPECT_FALSE(ORXNtpTime_isInfinite(&out));
    const ORXNtpTime huge = {0x7FFFFFFE, 0};
    // About 2147 million seconds times ten does not fit the signed 32-bit seconds, so the result
    // becomes infinite.
    PRESPsService_getAutomaticCollatorDuration(&out, &huge);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&out));
    ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    PRESPsService_getAutomaticCollatorDuration(&out, &infinite);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&out));
}

TEST(ReaderMaxSampleEstimate, isComputedIn64BitsAndClamped)
{
    // The arguments are combined as ((first + 1) x second + third) x fourth, here (2 x 2 + 3) x 4
    // = 28.
    EXPECT_EQ(PRESPsService_getMaxSampleEstimate(1, 2, 3, 4), ((1 + 1) * 2 + 3) * 4);
    EXPECT_EQ(PRESPsService_getMaxSampleEstimate(0, 0, 0, 0), 0);
    // A -1 is passed through as the result instead of entering the product; tried here for the
    // first argument and below for the last.
    EXPECT_EQ(PRESPsService_getMaxSampleEstimate(-1, 2, 3, 4), -1);
    EXPECT_EQ(PRESPsService_getMaxSampleEstimate(1, 2, 3, -1), -1);
    /* (65 x 10000 + 10000) x 10000 passes 32 bits. */
    EXPECT_EQ(PRESPsService_getMaxSampleEstimate(64, 10000, 10000, 10000), 2147483647);
    // Even 64 bits do not hold this one. The part before the last factor is about 4.6 x 10^18 and
    // fits, but multiplied by 2147483647 it would overflow, so the clamp has to come before that
    // step.
    EXPECT_EQ(PRESPsService_getMaxSampleEstimate(2147483647, 2147483647, 2147483647, 2147483647), 2147483647);
}

/* A type whose size records the encapsulations it was asked for. */
std::vector<uint16_t> g_asked;
// Global because askedSize is a plain function pointer in the plugin. Each test step sets it
// before the call.
uint32_t g_size = 100;
uint32_t askedSize(void *, int32_t, uint16_t encapsulation, uint32_t)
{
    g_asked.push_back(encapsulation);
    // Encapsulation 7 reports 8 bytes more, so the returned size alone already tells which
    // encapsulation was asked.
    return encapsulation == 7 ? g_size + 8 : g_size;
}

TEST_F(ReaderQueueSettingsTest, theSerializedSizeIsTheLargestOverTheDataRepresentations)
{
    PRESTypePlugin plugin;
    memset(&plugin, 0, sizeof(plugin));
    plugin.getSerializedSampleMaxSize = askedSize;
    PRESDataRepresentationQosPolicy reps;
    memset(&reps, 0, sizeof(reps));
    reps.maximum = PRES_DATA_REPRESENTATION_MAX;
    g_asked.clear();
    g_size = 100;
    EXPECT_EQ(PRESPsServiceHelper_getSerializedSampleMaxSizeAmongDataReps(&plugin, nullptr, &reps, nullptr), 100u);
    EXPECT_EQ(g_asked, std::vector<uint16_t>({1})) << "an empty list counts as XCDR";
    reps.length = 1;
    // XCDR2 is asked for as encapsulation 7, so the size is 100 + 8 = 108.
    reps.value[0] = PRES_DATA_REPRESENTATION_XCDR2;
    g_asked.clear();
    EXPECT_EQ(PRESPsServiceHelper_getSerializedSampleMaxSizeAmongDataReps(&plugin, nullptr, &reps, nullptr), 108u);
    EXPECT_EQ(g_asked, std::vector<uint16_t>({7}));
    reps.length = 2;
    reps.value[0] = 0;
    // The first value is valid and would give 100, but one negative value makes the whole result
    // 0, which is the failure value here.
    reps.value[1] = -1;
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsServiceHelper_getSerializedSampleMaxSizeAmongDataReps(&plugin, nullptr, &reps, nullptr), 0u);
    EXPECT_TRUE(logtest::logged("Reader DataRepresentation value -1 is less than 0.")) << logtest::allLogged();
    reps.length = 1;
    // 2147483648 is one above the largest int32_t, so a size the plugin can report as unsigned is
    // still refused. The list is cut back to its valid first value, which leaves the size as the
    // reason for the failure.
    g_size = 0x80000000u;
    logtest::clearCaptured();
    EXPECT_EQ(PRESPsServiceHelper_getSerializedSampleMaxSizeAmongDataReps(&plugin, nullptr, &reps, nullptr), 0u);
    EXPECT_TRUE(logtest::logged("Serialized sample max size 2147483648 is greater than 2147483647."))
        << logtest::allLogged();
}

// The larger of the two sizes is rounded up to a multiple of four, so 64 and 93 give 96. The cap
// 0x7FFFFBFF is 1024 below the largest int32_t and is returned as it is, although it is no
// multiple of four.
TEST(ReaderSerializedSizeRounding, roundsToFourAndCapsBelowTheLargestFrame)
{
    EXPECT_EQ(PRESPsService_roundReaderSerializedSampleMaxSize(0, 0), 0);
    EXPECT_EQ(PRESPsService_roundReaderSerializedSampleMaxSize(61, 0), 64);
    EXPECT_EQ(PRESPsService_roundReaderSerializedSampleMaxSize(64, 0), 64);
    EXPECT_EQ(PRESPsService_roundReaderSerializedSampleMaxSize(64, 93), 96) << "the encoded size when larger";
    EXPECT_EQ(PRESPsService_roundReaderSerializedSampleMaxSize(0x7FFFFFF0u, 0), 0x7FFFFBFF);
    // Adding 3 in 32 bits would give 0x100000000 and thus 0, so the cap has to be applied before
    // the rounding, or the sum taken in a wider type.
    EXPECT_EQ(PRESPsService_roundReaderSerializedSampleMaxSize(0xFFFFFFFDu, 0), 0x7FFFFBFF) << "no wrap to 0";
}

} // namespace
