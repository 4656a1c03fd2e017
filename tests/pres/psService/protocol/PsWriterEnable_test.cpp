/* Enabling local writers: the settings it works out (encapsulations per
 * transport, fast-pool modes, turbo mode, keep-duration share, compression)
 * as functions of their inputs, then writers enabled on a real service
 * with its real protocol services: protocol writers per session with their
 * object ids, the writer history, refusals, a failure part-way that leaves
 * nothing behind, and an allocation-failure walk. */
#include <gtest/gtest.h>

#include <limits.h>
#include <pthread.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pres/psService/PsServiceFixture.h"
#include "commend/anonw/AnonWriterService.h"
#include "commend/facade/ProtocolService.h"
#include "commend/facade/WriterServiceProperty.h"
#include "pres/PresLog.h"
#include "pres/eventThread/EventThread.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/common/QosPolicy.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/protocol/PsWriterEnable.h"
#include "pres/psService/localEndpoint/PsWriterEnableSettings.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/psService/localEndpoint/PsWriterGroupEventThread.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "support/AllocFailureWalk.h"
#include "support/OdbcTestSupport.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/odbc/OdbcPlugin.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "transport/common/Transport.h"
#include "xcdr/interpreter/Interpreter.h"

namespace {

/* ---- Encapsulation lists ------------------------------------------------------------------- */

struct FakeTransports {
    // The arrays run in parallel: slot i of pointers leads to plugins[i], whose property leads to
    // properties[i]. The addresses point back into this object, so a copy of it would still refer
    // to the original's arrays, and the tests therefore build it in place and pass t.pointers.
    ZEPH_Transport_Property properties[3]{};
    ZEPH_Transport_Plugin plugins[3]{};
    ZEPH_Transport_Plugin *pointers[3]{};
    // Fills one slot per class id, in the order given. The arrays hold three slots, so the list
    // may name at most three classes; slots beyond the list stay zeroed with a null pointer.
    explicit FakeTransports(std::vector<int32_t> classes)
    {
        for (size_t i = 0; i < classes.size(); ++i) {
            properties[i].classid = classes[i];
            plugins[i].property = &properties[i];
            pointers[i] = &plugins[i];
        }
    }
};

// Reads the ids of a single transport through its start pointer and encapsulationCount, so that a
// failing comparison prints whole lists instead of one differing element.
std::vector<uint16_t> idsOf(const COMMENDTransportEncapsulationInfo &e)
{
    return std::vector<uint16_t>(e.encapsulations, e.encapsulations + e.encapsulationCount);
}

// Reads the writer-wide list, whose entries are records and not bare ids. The order is kept
// because plainCdrIndex is an index into exactly this list.
std::vector<uint16_t> idsOf(const PRESPsWriterEncapsulationLists &l)
{
    std::vector<uint16_t> ids;
    for (uint32_t i = 0; i < l.encapsulationCount; ++i) ids.push_back(l.encapsulations[i].encapsulationId);
    return ids;
}

using WriterEncapsulationLists = logtest::LogFixture;

// With no settings the id comes from the data representation alone. XCDR2 as the sole
// representation gives id 7 on both transports; the writer-wide list still holds 7 once, because
// it gathers distinct ids across transports.
TEST_F(WriterEncapsulationLists, withoutSettingsEveryTransportCarriesTheDefault)
{
    FakeTransports t({ZEPH_TRANSPORT_CLASSID_UDPv4, ZEPH_TRANSPORT_CLASSID_SHMEM});
    PRESDataRepresentationQosPolicy xcdr2{};
    xcdr2.length = 1;
    xcdr2.value[0] = PRES_DATA_REPRESENTATION_XCDR2;
    PRESPsWriterEncapsulationLists l;
    ASSERT_EQ(PRESPsService_buildWriterEncapsulationLists(&l, t.pointers, 2, nullptr, &xcdr2, nullptr), 1);
    ASSERT_EQ(l.transportCount, 2);
    EXPECT_EQ(idsOf(l.transports[0]), std::vector<uint16_t>{7});
    EXPECT_EQ(idsOf(l.transports[1]), std::vector<uint16_t>{7});
    EXPECT_EQ(l.transports[1].plugin, t.pointers[1]);
    EXPECT_EQ(idsOf(l), std::vector<uint16_t>{7});
    EXPECT_EQ(l.plainCdrPresent, 1);
    // The index is a position in the writer-wide list, not an encapsulation id. Ids 1 and 7 both
    // count as plain CDR in these tests: here 7 sits at position 0, while the next test finds 1 at
    // position 2.
    EXPECT_EQ(l.plainCdrIndex, 0);
    PRESPsWriterEncapsulationLists_finalize(&l);

    /* Without XCDR2 alone, and without any transport: CDR (1). */
    PRESDataRepresentationQosPolicy both = xcdr2;
    both.length = 2;
    both.value[1] = PRES_DATA_REPRESENTATION_XCDR;
    // A null transport array is accepted with a count of 0. The writer-wide list still receives
    // the default id, so a writer without transports has an encapsulation to serialize with.
    ASSERT_EQ(PRESPsService_buildWriterEncapsulationLists(&l, nullptr, 0, nullptr, &both, nullptr), 1);
    EXPECT_EQ(l.transportCount, 0);
    EXPECT_EQ(idsOf(l), std::vector<uint16_t>{1});
    PRESPsWriterEncapsulationLists_finalize(&l);
}

// UDPv4 names 2 and 3 itself and the entry for any class appends 1, giving 2, 3, 1. Shared memory
// has no entry of its own and is left with 1. Merged in transport order, the writer-wide list is
// 2, 3, 1, with the 1 that both carry listed once.
TEST_F(WriterEncapsulationLists, anAllTransportsEntryAddsItsIdsAfterEachTransportsOwn)
{
    FakeTransports t({ZEPH_TRANSPORT_CLASSID_UDPv4, ZEPH_TRANSPORT_CLASSID_SHMEM});
    PRESTransportEncapsulationProperty entries[2] = {{ZEPH_TRANSPORT_CLASSID_UDPv4, 2, {2, 3}},
                                                     {ZEPH_TRANSPORT_CLASSID_ANY, 1, {1}}};
    PRESPsTransportEncapsulationSequence settings = {2, 2, entries};
    PRESPsWriterEncapsulationLists l;
    ASSERT_EQ(PRESPsService_buildWriterEncapsulationLists(&l, t.pointers, 2, &settings, nullptr, nullptr), 1);
    EXPECT_EQ(idsOf(l.transports[0]), (std::vector<uint16_t>{2, 3, 1}));
    EXPECT_EQ(idsOf(l.transports[1]), std::vector<uint16_t>{1});
    EXPECT_EQ(idsOf(l), (std::vector<uint16_t>{2, 3, 1}));
    EXPECT_EQ(l.plainCdrPresent, 1);
    EXPECT_EQ(l.plainCdrIndex, 2);
    PRESPsWriterEncapsulationLists_finalize(&l);
}

// Three ways to be refused with two transports installed: UDPv4 would need 5 + 2 = 7 distinct ids
// where six fit; three entries exceed the two transports; and an entry names a class that neither
// transport has.
TEST_F(WriterEncapsulationLists, settingsTheTableCannotHoldAreRefused)
{
    FakeTransports t({ZEPH_TRANSPORT_CLASSID_UDPv4, ZEPH_TRANSPORT_CLASSID_SHMEM});
    const struct {
        const char *name;
        std::vector<PRESTransportEncapsulationProperty> entries;
    } cases[] = {
        {"more than six ids with the all-transports ids",
         {{ZEPH_TRANSPORT_CLASSID_UDPv4, 5, {2, 3, 4, 5, 6}}, {ZEPH_TRANSPORT_CLASSID_ANY, 2, {8, 9}}}},
        {"a transport named twice (more entries than transports)",
         {{ZEPH_TRANSPORT_CLASSID_UDPv4, 1, {2}},
          {ZEPH_TRANSPORT_CLASSID_SHMEM, 1, {2}},
          {ZEPH_TRANSPORT_CLASSID_UDPv4, 1, {3}}}},
        {"a class no installed transport has", {{ZEPH_TRANSPORT_CLASSID_TCPV4_LAN, 1, {2}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case is const, so its vector would yield a pointer to const entries. The copy gives
        // the sequence a writable array, and it has to live until the call has returned because
        // the sequence refers to its storage.
        std::vector<PRESTransportEncapsulationProperty> entries = c.entries;
        PRESPsTransportEncapsulationSequence settings = {(int32_t)entries.size(), (int32_t)entries.size(),
                                                         entries.data()};
        PRESPsWriterEncapsulationLists l;
        EXPECT_EQ(PRESPsService_buildWriterEncapsulationLists(&l, t.pointers, 2, &settings, nullptr, nullptr), 0);
        // l is handed over without being set, so the null pointers come from the refusing call
        // itself. That is why the loop does not finalize a refused list, unlike the accepted one
        // below.
        EXPECT_EQ(l.transports, nullptr);
        EXPECT_EQ(l.encapsulations, nullptr);
    }
    /* Exactly six distinct ids fit (an id the transport has already counts once). */
    PRESTransportEncapsulationProperty six[2] = {{ZEPH_TRANSPORT_CLASSID_UDPv4, 5, {2, 3, 4, 5, 8}},
                                                 {ZEPH_TRANSPORT_CLASSID_ANY, 2, {8, 9}}};
    PRESPsTransportEncapsulationSequence settings = {2, 2, six};
    PRESPsWriterEncapsulationLists l;
    ASSERT_EQ(PRESPsService_buildWriterEncapsulationLists(&l, t.pointers, 2, &settings, nullptr, nullptr), 1);
    // UDPv4 brings 2, 3, 4, 5, 8 and the any-class entry 8 and 9. The repeated 8 takes no further
    // place, so 5 + 1 = 6 ids fit, where the refused case above reached 7.
    EXPECT_EQ(idsOf(l.transports[0]), (std::vector<uint16_t>{2, 3, 4, 5, 8, 9}));
    // Neither 1 nor 7 is among the six ids, so no entry qualifies as plain CDR. plainCdrIndex is
    // not checked here, since it has a meaning only when the flag is 1.
    EXPECT_EQ(l.plainCdrPresent, 0);
    PRESPsWriterEncapsulationLists_finalize(&l);
}

/* ---- Fast-pool modes ------------------------------------------------------------------------ */

const char *const GET_MODE = "dds.data_writer.history.memory_manager.fast_pool.buffer_get_mode";
const char *const RETURN_MODE = "dds.data_writer.history.memory_manager.fast_pool.buffer_return_mode";
const char *const ZERO_COPY = "dds.data_writer.history.memory_manager.fast_pool.zero_copy";

// One row gives one fast-pool property to a table of two entries, ids 1 and 7. The expected flags
// are compared only for rows whose result is 1, so the zeros in the refused rows say nothing about
// what the entries hold after a refusal.
struct FastPoolCase {
    const char *name;
    const char *property;
    std::string value;
    int32_t result;
    /* lazy get, immediate return, zero copy of the entries of ids 1 and 7 */
    int32_t expected[2][3];
    // Null means that the log is not looked at, not that nothing was logged. A row may expect both
    // success and a message: a dropped pair warns while the call still returns 1.
    const char *logged;
};

TEST_F(WriterEncapsulationLists, fastPoolPropertiesSetTheEntriesTheyName)
{
    // Two rows return 1 and still expect a message, so that message is a warning and not an error.
    // Without this bit in the mask the warnings would not be there for the log check to find.
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING; /* the dropped pairs warn */
    // The rows separate what is dropped from what is refused. In "7 LAZY 1" the pair for 7 is
    // applied and the lone 1 is dropped with a warning. An unknown id token, or an id such as 2
    // that the table does not hold, fails the call. Brackets and commas are optional, as the same
    // list form works without them. Zero copy keeps the given number: "(7, 5)" stores 5, not 1.
    const FastPoolCase cases[] = {
        {"all lazy, any case", GET_MODE, "lAzY", 1, {{1, 0, 0}, {1, 0, 0}}, nullptr},
        {"all immediate return", RETURN_MODE, "IMMEDIATE", 1, {{0, 1, 0}, {0, 1, 0}}, nullptr},
        {"a pair and a pair with no mode",
         GET_MODE,
         "(DDS_ENCAPSULATION_ID_CDR_LE, LAZY), (DDS_ENCAPSULATION_ID_CDR2_LE, SLOW)",
         1,
         {{1, 0, 0}, {0, 0, 0}},
         "invalid get_mode property"},
        {"a list ending after an encapsulation",
         GET_MODE,
         "7 LAZY 1",
         1,
         {{0, 0, 0}, {1, 0, 0}},
         "invalid get_mode property"},
        {"the native name",
         RETURN_MODE,
         "DDS_ENCAPSULATION_ID_CDR_NATIVE IMMEDIATE",
         1,
         {{0, 1, 0}, {0, 0, 0}},
         nullptr},
        {"get mode of an unused encapsulation",
         GET_MODE,
         "(2, LAZY)",
         0,
         {{0, 0, 0}, {0, 0, 0}},
         "unsupported encapsulation ID specified by buffer_get_mode property"},
        {"return mode of an unused encapsulation", RETURN_MODE, "(2, LAZY)", 0, {{0, 0, 0}, {0, 0, 0}}, nullptr},
        {"zero copy for all", ZERO_COPY, " 1", 1, {{0, 0, 1}, {0, 0, 1}}, nullptr},
        {"zero copy 2 is a list whose first token is no encapsulation",
         ZERO_COPY,
         "2",
         0,
         {{0, 0, 0}, {0, 0, 0}},
         nullptr},
        {"zero copy pair", ZERO_COPY, "(7, 5)", 1, {{0, 0, 0}, {0, 0, 5}}, nullptr},
        {"zero copy pair without a number",
         ZERO_COPY,
         "(7, x)",
         0,
         {{0, 0, 0}, {0, 0, 0}},
         "failed numeric conversion"},
        {"an unknown encapsulation token",
         GET_MODE,
         "(BOGUS, LAZY)",
         0,
         {{0, 0, 0}, {0, 0, 0}},
         "invalid encapsulation id"},
        {"a value longer than 512 characters",
         GET_MODE,
         std::string(600, ' ') + "7 LAZY",
         1,
         {{0, 0, 0}, {1, 0, 0}},
         nullptr},
    };
    for (const FastPoolCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Several rows expect the same text, so a message left from an earlier row would let a
        // later one pass without logging anything itself.
        logtest::clearCaptured();
        prestest::OwnedList list(2, 1024, {{c.property, c.value}});
        // The entries are rebuilt for each row with their flags at 0. The call sets flags only on
        // the entries that a value names, so flags kept from the row before would show up as wrong
        // results.
        ORXEncapsulationInfo e[2] = {{1, 0, 0, 0}, {7, 0, 0, 0}};
        EXPECT_EQ(PRESPsServiceHelper_getEncapsulationInfoFromProperties(e, 2, list.list(), nullptr), c.result);
        if (c.result == 1) {
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(e[i].lazyBufferGet, c.expected[i][0]) << i;
                EXPECT_EQ(e[i].immediateBufferReturn, c.expected[i][1]) << i;
                EXPECT_EQ(e[i].zeroCopy, c.expected[i][2]) << i;
            }
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        }
    }
}

/* ---- Turbo mode, keep-duration share, limits, compression -------------------------------- */

using WriterEnableSettings = logtest::LogFixture;

// The function first puts the QoS in force and then, if turbo mode applies, overwrites the
// batching fields. Each step below checks both outputs: turbo.enabled for the decision and inForce
// for the batching that the writer will really use.
TEST_F(WriterEnableSettings, turboModeBatchesOnlyUserWritersThatDoNotBatchAlready)
{
    // These values differ from the turbo defaults on purpose: 7 samples and a delay with all bits
    // set must be replaced when turbo mode applies, whereas the timestamp resolution of 5 must
    // come through unchanged.
    PRESBatchQosPolicy qos{};
    qos.maxSamples = 7;
    qos.maxFlushDelay = {0xFFFFFFFF, 0xFFFFFFFFu};
    qos.sourceTimestampResolution = {0, 5};
    PRESBatchQosPolicy inForce{};
    PRESPsWriterTurboSettings turbo{};
    prestest::OwnedList on(8, 512, {{"dds.data_writer.enable_turbo_mode", "true"}});

    /* Built-in writer, batching QoS, absent and false property: no turbo mode. */
    EXPECT_EQ(PRESPsService_setTurboModeProperties(&inForce, &turbo, &qos, on.list(), 0x000200C2, nullptr), 1);
    // The object id decides here, since the property list does switch turbo mode on. 0x000200C2
    // ends in 0xC2, the RTPS kind of a built-in keyed writer; the calls below use 0x102, whose
    // kind 0x02 is a user's keyed writer.
    EXPECT_EQ(turbo.enabled, 0);
    EXPECT_EQ(inForce.enable, 0);
    PRESBatchQosPolicy batching = qos;
    batching.enable = 1;
    EXPECT_EQ(PRESPsService_setTurboModeProperties(&inForce, &turbo, &batching, on.list(), 0x102, nullptr), 1);
    EXPECT_EQ(turbo.enabled, 0);
    // Turbo mode left off is still a success, and inForce then holds the QoS as given. A caller
    // can therefore use inForce without looking at turbo.enabled first.
    EXPECT_EQ(inForce.maxSamples, 7) << "the QoS stays in force";
    EXPECT_EQ(PRESPsService_setTurboModeProperties(&inForce, &turbo, &qos, nullptr, 0x102, nullptr), 1);
    EXPECT_EQ(turbo.enabled, 0);

    /* Defaults: 1 ms, unlimited samples, protected writes. */
    ASSERT_EQ(PRESPsService_setTurboModeProperties(&inForce, &turbo, &qos, on.list(), 0x102, nullptr), 1);
    EXPECT_EQ(turbo.enabled, 1);
    EXPECT_EQ(inForce.enable, 1);
    EXPECT_EQ(inForce.maxDataBytes, 32725);
    EXPECT_EQ(inForce.maxMetaDataBytes, 32725);
    EXPECT_EQ(inForce.maxFlushDelay.sec, 0);
    // The fraction counts units of 2^-32 s, so 1 ms is 4294967296 / 1000 = 4294967.296, cut to
    // 4294967.
    EXPECT_EQ(inForce.maxFlushDelay.frac, 4294967u);
    // The 7 samples of the QoS give way to unlimited, so in turbo mode a batch is closed by its
    // bytes or by the flush delay and not by a sample count.
    EXPECT_EQ(inForce.maxSamples, -1);
    EXPECT_EQ(inForce.threadSafeWrite, 1);
    // Turbo mode has no value of its own for the timestamp resolution, so the 5 from the QoS must
    // survive the overwriting.
    EXPECT_EQ(inForce.sourceTimestampResolution.frac, 5u);
    EXPECT_EQ(turbo.samplesPerReevaluation, 100);
    EXPECT_EQ(turbo.frequencyMin, 10);
    EXPECT_EQ(turbo.frequencyMax, 10000);

    // The property is in microseconds and the result is an NTP time. 500000 is half a second,
    // hence the fraction 0x80000000; 2500000 splits into 2 s and the same half. The value -1 sets
    // all bits of both halves, and 0 stays a zero delay and is not replaced by the 1 ms default.
    const struct {
        const char *delay;
        ORXNtpTime expected;
    } delays[] = {
        {"-1", {0xFFFFFFFF, 0xFFFFFFFFu}}, {"0", {0, 0}}, {"500000", {0, 0x80000000u}}, {"2500000", {2, 0x80000000u}}};
    for (const auto &d : delays) {
        SCOPED_TRACE(d.delay);
        prestest::OwnedList list(8, 512,
                                 {{"dds.data_writer.enable_turbo_mode", "1"},
                                  {"dds.data_writer.turbo_mode.max_flush_delay_microsec", d.delay},
                                  {"dds.data_writer.turbo_mode.frequency_max", "0x10"}});
        ASSERT_EQ(PRESPsService_setTurboModeProperties(&inForce, &turbo, &qos, list.list(), 0x102, nullptr), 1);
        EXPECT_EQ(inForce.maxFlushDelay.sec, d.expected.sec);
        EXPECT_EQ(inForce.maxFlushDelay.frac, d.expected.frac);
        // Given as "0x10", so integer properties are read with their base prefix: 16, not 0 or 10.
        EXPECT_EQ(turbo.frequencyMax, 16);
    }
    // "yes" counts as true, so turbo mode is chosen and the refusal comes from the second
    // property, whose value is no number.
    prestest::OwnedList bad(
        8, 512,
        {{"dds.data_writer.enable_turbo_mode", "yes"}, {"dds.data_writer.turbo_mode.max_meta_data_bytes", "many"}});
    EXPECT_EQ(PRESPsService_setTurboModeProperties(&inForce, &turbo, &qos, bad.list(), 0x102, nullptr), 0);
    // The QoS has 0 data bytes, yet 32725 is expected after the refusal: the call does not put the
    // QoS back when it fails. After a result of 0 inForce is a partial mixture and must not be
    // taken as the writer's batching.
    EXPECT_EQ(inForce.maxDataBytes, 32725) << "what was set before the failing property stays";
    // "often" is neither a true nor a false word. It is refused with a log entry instead of being
    // read as false, so a misspelt switch cannot quietly leave turbo mode off.
    prestest::OwnedList notBoolean(8, 512, {{"dds.data_writer.enable_turbo_mode", "often"}});
    EXPECT_EQ(PRESPsService_setTurboModeProperties(&inForce, &turbo, &qos, notBoolean.list(), 0x102, nullptr), 0);
    EXPECT_TRUE(logtest::logged("does not have a boolean value"));
}

// The duration becomes a 16.16 number, is divided by the queue length and is widened again. One
// second is 0x10000; over 4 samples that is 0x4000, so the fraction is 0x40000000. The threshold
// is three quarters of the same length: 3 of 4, or 6 of 8.
TEST_F(WriterEnableSettings, theKeepDurationShareIsSixteenDotSixteenOverTheSendQueue)
{
    ORXNtpTime share{};
    int32_t threshold = 0;
    const ORXNtpTime second = {1, 0};
    PRESPsService_computeKeepDurationShare(&share, &threshold, &second, 0, 8, 4);
    EXPECT_EQ(share.sec, 0);
    EXPECT_EQ(share.frac, 0x40000000u);
    EXPECT_EQ(threshold, 3);
    PRESPsService_computeKeepDurationShare(&share, &threshold, &second, 1, 8, 4);
    EXPECT_EQ(share.frac, 0x20000000u) << "batching: over the batches";
    EXPECT_EQ(threshold, 6);
    // A limit of -1 means an unlimited queue, over which there is nothing to divide. The share
    // becomes 0 and the threshold -1, so -1 keeps its meaning of no limit on the way out.
    PRESPsService_computeKeepDurationShare(&share, &threshold, &second, 0, 8, -1);
    EXPECT_EQ(share.sec, 0);
    EXPECT_EQ(share.frac, 0u);
    EXPECT_EQ(threshold, -1);
    // The seconds take part in the division too: 3.5 s is 0x38000, half of it is 0x1C000, which is
    // 1 s and 0xC000 of 65536, so the fraction becomes 0xC0000000 (1.75 s). The batch limit of 0
    // does no harm because batching is off and that argument is not the divisor.
    const ORXNtpTime three = {3, 0x80000000u};
    PRESPsService_computeKeepDurationShare(&share, &threshold, &three, 0, 0, 2);
    EXPECT_EQ(share.sec, 1);
    EXPECT_EQ(share.frac, 0xC0000000u);
}

// Limits use -1 for unlimited, and an unlimited factor makes the product unlimited on either side.
// Finite products are capped: 100000 * 100000 is 10^10, and 0x01000000 * 128 is 2^31, just one
// above INT_MAX. Wrapped 32-bit arithmetic would turn that last one negative, which reads as
// unlimited.
TEST_F(WriterEnableSettings, productsOfLimitsNeverWrap)
{
    EXPECT_EQ(PRESPsService_limitProduct(3, 4), 12);
    EXPECT_EQ(PRESPsService_limitProduct(-1, 4), -1);
    EXPECT_EQ(PRESPsService_limitProduct(100000, -1), -1);
    EXPECT_EQ(PRESPsService_limitProduct(100000, 100000), INT_MAX);
    EXPECT_EQ(PRESPsService_limitProduct(0x01000000, 128), INT_MAX);
}

// Two steps are tested one after the other: choosing a plug-in from the id bits, then deciding
// whether the chosen one can pay off for this writer's sizes.
TEST_F(WriterEnableSettings, compressionIsChosenByIdAndDroppedWhenNoSampleCanGain)
{
    // Starts as a real plug-in so that the null checked below must have been written by the call.
    // Having no compression is a normal outcome: the result is 1 and the pointer is null.
    const ORXOsapiCompressionPlugin *plugin = &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4;
    EXPECT_EQ(PRESPsService_selectWriterCompressionPlugin(&plugin, 0, 5, 100, nullptr), 1);
    EXPECT_EQ(plugin, nullptr);
    EXPECT_EQ(PRESPsService_selectWriterCompressionPlugin(&plugin, PRES_COMPRESSION_ID_ZLIB, 0, 100, nullptr), 1);
    EXPECT_EQ(plugin, nullptr);
    EXPECT_EQ(PRESPsService_selectWriterCompressionPlugin(&plugin, PRES_COMPRESSION_ID_ZLIB, 5, -1, nullptr), 1);
    EXPECT_EQ(plugin, nullptr);
    // A single id bit selects its own plug-in. With several bits the choice is not made from the
    // bits: LZ4 together with BZIP2 gives ZLIB, although ZLIB is not in the mask.
    const struct {
        uint32_t ids;
        const ORXOsapiCompressionPlugin *expected;
    } chosen[] = {{PRES_COMPRESSION_ID_ZLIB, &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB},
                  {PRES_COMPRESSION_ID_BZIP2, &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2},
                  {PRES_COMPRESSION_ID_LZ4, &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4},
                  {PRES_COMPRESSION_ID_LZ4 | PRES_COMPRESSION_ID_BZIP2, &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB}};
    for (const auto &c : chosen) {
        SCOPED_TRACE(c.ids);
        EXPECT_EQ(PRESPsService_selectWriterCompressionPlugin(&plugin, c.ids, 5, 100, nullptr), 1);
        EXPECT_EQ(plugin, c.expected);
    }
    const ORXOsapiCompressionPlugin *zlib = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
    /* Without batching: the threshold against the largest sample. */
    EXPECT_EQ(PRESPsService_writerKeepsCompression(zlib, 0, 1000, 0, -1, 0, 300, nullptr), 0);
    // Same sizes as the line before, where a threshold of 1000 against a largest sample of 300
    // meant that no sample would ever be compressed. The force flag overrides that comparison.
    EXPECT_EQ(PRESPsService_writerKeepsCompression(zlib, 1, 1000, 0, -1, 0, 300, nullptr), 1) << "forced";
    EXPECT_EQ(PRESPsService_writerKeepsCompression(zlib, 0, 100, 0, -1, 0, 300, nullptr), 1);
    EXPECT_EQ(PRESPsService_writerKeepsCompression(zlib, 0, -1, 0, -1, 0, 1, nullptr), 1) << "no threshold";
    // Without a plug-in there is nothing to drop, so the answer is 1. A result of 0 therefore
    // means one thing: a plug-in was chosen and should be given up.
    EXPECT_EQ(PRESPsService_writerKeepsCompression(nullptr, 0, 1000, 0, -1, 0, 300, nullptr), 1);
    // The size is built from the plug-in's own overhead and not from a fixed number. Even with the
    // threshold at 0, a largest sample just 7 bytes above the fixed part is dropped, so passing
    // the threshold is not enough by itself.
    const uint32_t tiny = (uint32_t)zlib->fixedOverhead + 7;
    EXPECT_EQ(PRESPsService_writerKeepsCompression(zlib, 0, 0, 0, -1, 0, tiny, nullptr), 0)
        << "a sample below the overhead";
    /* Batching: the threshold against the batch buffer. */
    EXPECT_EQ(PRESPsService_writerKeepsCompression(zlib, 0, 5000, 1, -1, 4000, 300, nullptr), 0);
    // The largest sample is still 300, below the threshold of 1000, yet compression stays: with
    // batching the whole batch buffer of 4000 is compressed, and 4000 exceeds 1000. The line
    // before fails because 5000 exceeds 4000.
    EXPECT_EQ(PRESPsService_writerKeepsCompression(zlib, 0, 1000, 1, -1, 4000, 300, nullptr), 1);
}

/* ---- Enabling on a real service --------------------------------------------------------------- */

/* A writer service that records the protocol writers created and destroyed
 * through it and hands every call on to the real service; it refuses the
 * creation numbered refuseCreation (1-based; 0: none). */
struct RecordingWriters {
    // Must stay the first member. The service is handed &parent, and self() casts that pointer
    // straight back to the whole recorder, which holds only while both share one address.
    COMMENDWriterService parent;
    // Not owned. The fixture puts this pointer back into the service before teardown, so it has to
    // remain the service as it was before recording.
    COMMENDWriterService *real = nullptr;
    // Holds the ids whose creation succeeded, in order. A refused or failed creation leaves no
    // entry, which is why a test can compare this list directly with the list of destroyed ids.
    std::vector<uint32_t> created;
    // Noted before the real service is called, so an entry shows that a destruction was asked for,
    // whether or not it succeeded.
    std::vector<uint32_t> destroyed;
    // The number is compared with created.size() + 1. A refused call adds nothing to created, so a
    // retry is refused again until this is set to 0, and clearing created starts the numbering
    // anew.
    int refuseCreation = 0;
    /* Sees each property handed to a creation (it lives only for the call). */
    std::function<void(uint32_t, const void *)> onCreate;

    explicit RecordingWriters(COMMENDWriterService *r) : real(r)
    {
        // The whole table is copied first and the two entries are replaced afterwards; in the
        // other order the copy would overwrite the replacements.
        parent = *r;
        parent.createWriter = create;
        parent.destroyWriter = destroy;
    }
    static RecordingWriters *self(COMMENDWriterService *s) { return reinterpret_cast<RecordingWriters *>(s); }
    static int32_t create(COMMENDWriterService *s, VRAKWeakReference *out, uint32_t id,
                          const COMMENDWriterSampleListener *a, const COMMENDWriterActivityListener *b,
                          const COMMENDWriterStatusListener *c, const void *cookie, const void *property,
                          const VRAKSequenceNumber *f, const VRAKSequenceNumber *l, const VRAKSequenceNumber *sf,
                          const VRAKSequenceNumber *sl, void *further, VRAKExclusiveArea *ea, VRAKWorker *w)
    {
        RecordingWriters *r = self(s);
        // Refused before the real service is touched, so nothing has to be undone there, and
        // before onCreate, which therefore does not see refused creations.
        if (r->refuseCreation != 0 && (int)r->created.size() + 1 == r->refuseCreation) return 0;
        if (r->onCreate) r->onCreate(id, property);
        const int32_t ok =
            r->real->createWriter(r->real, out, id, a, b, c, cookie, property, f, l, sf, sl, further, ea, w);
        if (ok) r->created.push_back(id);
        return ok;
    }
    static int32_t destroy(COMMENDWriterService *s, uint32_t id, VRAKWorker *w)
    {
        RecordingWriters *r = self(s);
        r->destroyed.push_back(id);
        return r->real->destroyWriter(r->real, id, w);
    }
};

// Prepares an enabled service with a type, a topic and an enabled writer group; the tests then
// create writers in that group, change their records and enable them. Changes to a record have to
// come between writer() and enable(), since enabling is the point at which the settings are read.
class WriterEnableTest : public PsServiceTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        // The order of the steps matters: each one uses what the step before it made. An assertion
        // that fails returns from SetUp early, which is why TearDown checks its pointers for null.
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        // Accepts an event, reports success and drops it. Work that the service posts through this
        // generator thus never runs during a test, and the state seen after enabling is what
        // enabling itself produced.
        held_.postEvent = [](ORXEventGenerator *, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *,
                             const ORXEventCookie *, int32_t, const ORXEventActivityInfo *) -> int32_t { return 1; };
        service_->facadeEventGenerator = &held_;
        // Starting from zero leaves the callbacks not set below null, so the plug-in offers just
        // the operations given here. The lambdas capture nothing, as they have to convert to plain
        // C function pointers.
        memset(&plugin_, 0, sizeof(plugin_));
        plugin_.onParticipantAttached = [](void *, void *, int32_t, void *, ORXCdrTypeCode *) -> void * {
            return new PRESTypePluginDefaultParticipantData{};
        };
        // Deletes through the same type that the attach callback allocated. The void pointer
        // carries no type, so the two callbacks have to be changed together.
        plugin_.onParticipantDetached = [](void *d) { delete static_cast<PRESTypePluginDefaultParticipantData *>(d); };
        // Counts the endpoints attached and keeps a copy of the info for later checks. The address
        // of the counter serves as endpoint data: something non-null to return that needs no
        // freeing. Detaching lowers the count, so 0 means that each attached endpoint was given
        // back.
        plugin_.onEndpointAttached = [](void *, void *info, int32_t, void *) -> void * {
            ++attached_;
            lastInfo_ = *static_cast<PRESTypePluginEndpointInfo *>(info);
            return &attached_;
        };
        plugin_.onEndpointDetached = [](void *) { --attached_; };
        // The size depends on the encapsulation, so a writer's largest sample reveals the id it
        // was computed for: 300 for id 7, 100 for others. Tests that expect 100 thereby confirm
        // the default id 1.
        plugin_.getSerializedSampleMaxSize = [](void *, int32_t, uint16_t id, uint32_t) -> uint32_t {
            return id == 7 ? 300u : 100u;
        };
        plugin_.endpointTypeName = "Point";
        plugin_.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
        plugin_.typePluginVersion = PRES_TYPEPLUGIN_VERSION;
        // The counter is static and would carry a value left by an earlier test into this one.
        attached_ = 0;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        // The type has to be registered before the topic is created, because the topic refers to
        // it by the name "Point".
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "Point", nullptr, worker_), 1);
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, "T", "Point", 0x0A, nullptr, nullptr, 0,
                                             worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
        pub_ = static_cast<PRESPsWriterGroup *>(
            PRESPsService_createGroup(service_, &reason, nullptr, 0x08, nullptr, nullptr, 0, nullptr, worker_));
        ASSERT_NE(pub_, nullptr);
        // The group is enabled up front, so enabling a writer in a test is decided by that
        // writer's own settings.
        ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, pub_, worker_), 1) << logtest::allLogged();
    }
    void TearDown() override
    {
        // Comes first so that the destruction below and the base teardown work on the service's
        // own protocol services. The recorders are members and outlive this function, but the
        // service should not still point at them when it goes.
        restoreServices();
        if (service_ != nullptr) {
            // Takes down the writers that a test left behind, for instance after a failed
            // assertion. The topic follows, since the writers use it, and then the type that the
            // topic names.
            PRESPsService_destroyAllEntities(service_, nullptr, worker_);
            int32_t destroyed = 0;
            if (topic_ != nullptr) PRESParticipant_destroyTopic(participant_, nullptr, &destroyed, topic_, worker_);
            PRESReturnCode_t reason = PRES_RETURN_OK;
            PRESParticipant_unregisterType(participant_, &reason, "Point", worker_);
        }
        PsServiceTest::TearDown();
    }

    // Creates a writer without enabling it, or returns null. Reliability 1 is best effort and 2
    // reliable. The kind goes into the object id: 0x02 makes a keyed writer and 0x03 one without
    // key. The settings start zeroed, so tests set just the fields they care about.
    PRESPsWriter *writer(uint32_t kind, int32_t reliability = 1)
    {
        PRESPsEndpointSettings settings{};
        settings.reliabilityKind = reliability;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return static_cast<PRESPsWriter *>(PRESPsService_createLocalEndpoint(service_, &reason, nullptr, pub_,
                                                                             &topic_->localTopicWR, &plugin_, kind,
                                                                             &settings, nullptr, 0, 0, worker_));
    }
    // The handle that callers hold is embedded in the writer's record, so subtracting its offset
    // gives the record. This is valid only for a handle created by the service; a destroyed
    // writer's record must not be reached through it.
    static PRESPsServiceWriterRW *row(PRESPsWriter *w)
    {
        return reinterpret_cast<PRESPsServiceWriterRW *>(reinterpret_cast<char *>(w) -
                                                         offsetof(PRESPsServiceWriterRW, handle));
    }
    int32_t enable(PRESPsWriter *w) { return PRESPsService_enableLocalEndpoint(service_, nullptr, w, worker_); }
    /* The enabling fails, logs logged and leaves the writer as created. */
    void expectRefused(PRESPsWriter *w, const char *logged)
    {
        EXPECT_EQ(enable(w), 0);
        EXPECT_TRUE(logtest::logged(logged)) << logtest::allLogged();
        EXPECT_EQ(w->state, 0);
        EXPECT_EQ(row(w)->writerHistoryDriver, nullptr);
        EXPECT_EQ(row(w)->enabledWriter, nullptr);
        // The counter is shared by the fixture's writers, so this check holds only when no other
        // writer is enabled at the time.
        EXPECT_EQ(attached_, 0);
    }
    int32_t destroy(PRESPsWriter *w)
    {
        return PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, w, worker_);
    }
    // Puts a recorder in front of each protocol writer service. Call it once, before the first
    // writer is enabled, so that creation and destruction of a writer pass through the same
    // recorder. The anonymous service may be absent; tests that need it assert that anon_ is set.
    void record()
    {
        sr_ = std::make_unique<RecordingWriters>(service_->core.reliableWriterService);
        be_ = std::make_unique<RecordingWriters>(service_->core.bestEffortWriterService);
        service_->core.reliableWriterService = &sr_->parent;
        service_->core.bestEffortWriterService = &be_->parent;
        if (service_->core.anonymousWriterService != nullptr) {
            anon_ = std::make_unique<RecordingWriters>(service_->core.anonymousWriterService);
            service_->core.anonymousWriterService = &anon_->parent;
        }
    }
    void restoreServices()
    {
        // A null recorder means that record() was not called, or that the service has no anonymous
        // writers; the pointer in the core was then left alone and must not be touched.
        if (sr_ != nullptr) service_->core.reliableWriterService = sr_->real;
        if (be_ != nullptr) service_->core.bestEffortWriterService = be_->real;
        if (anon_ != nullptr) service_->core.anonymousWriterService = anon_->real;
    }
    /* Gives the writer's read-only area the anonymous flag (no creation
     * path sets it yet). */
    void markAnonymous(PRESPsWriter *w)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[PRES_PS_SERVICE_TABLE_WRITER][0],
                                                                &cursor, nullptr, worker_));
        ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &w->writerRef));
        // The read-only area is written in place through a cast, since the cursor gives it out as
        // const. This must happen before enabling, which chooses between the anonymous and the
        // stateful services from this flag.
        auto *ro = const_cast<PRESPsServiceWriterRO *>(
            static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor)));
        ASSERT_NE(ro, nullptr);
        ro->flags |= PRES_PS_WRITER_FLAG_ANONYMOUS;
        VRAKCursor_finish(cursor);
    }
    /* A writer that batches up to 8 samples, flushed after 1 ms. */
    PRESPsWriter *batchingWriter(int32_t threadSafe)
    {
        PRESPsWriter *w = writer(0x02);
        if (w == nullptr) return w;
        // A reference into the record, so the assignments change the settings that enabling will
        // read, not a copy of them.
        PRESBatchQosPolicy &b = row(w)->settings.batchQosPolicy;
        b.enable = 1;
        b.maxSamples = 8;
        b.maxDataBytes = 4096;
        b.maxMetaDataBytes = -1;
        b.maxFlushDelay = {0, 0x00418937u}; /* 1 ms */
        // With the finite delay above, a flush thread works beside the caller. Enabling therefore
        // accepts this writer only with protected writes; passing 0 is how a test provokes the
        // refusal.
        b.threadSafeWrite = threadSafe;
        return w;
    }
    // Works as row() does, for the group: the handle lies inside the group's record, which also
    // holds the batch thread and the presentation settings that tests examine or change.
    PRESPsServiceWriterGroupRW *groupRow()
    {
        return reinterpret_cast<PRESPsServiceWriterGroupRW *>(reinterpret_cast<char *>(pub_) -
                                                              offsetof(PRESPsServiceWriterGroupRW, handle));
    }
    // A further session adds 256 and so leaves the low byte, the entity kind, as it was. For id
    // 0x102 and three sessions the ids are 0x102, 0x202 and 0x302.
    static std::vector<uint32_t> sessionIds(uint32_t id, int n)
    {
        std::vector<uint32_t> ids;
        for (int i = 0; i < n; ++i) ids.push_back(id + 256u * (uint32_t)i);
        return ids;
    }

    // Static because the plug-in callbacks capture nothing and so cannot reach the fixture object.
    // SetUp resets it for each test.
    static inline int attached_ = 0;
    // A copy taken at the latest attach; the callback is given a pointer, and the tests look at
    // the info after enabling has finished.
    static inline PRESTypePluginEndpointInfo lastInfo_{};
    ORXEventGenerator held_{};
    PRESTypePlugin plugin_{};
    PRESTopic *topic_ = nullptr;
    PRESPsWriterGroup *pub_ = nullptr;
    std::unique_ptr<RecordingWriters> sr_, be_, anon_;
};

// No channels and one channel set aside, the session count follows the channel count: 0 gives one
// session, 2 gives two, 3 gives three. A reliable writer gets a reliable and a best-effort
// protocol writer per session, so that best-effort readers can match it too; asking for an exact
// kind match leaves out the best-effort one.
TEST_F(WriterEnableTest, bestEffortAndReliableWritersGetProtocolWritersPerSession)
{
    record();
    const struct {
        const char *name;
        int32_t reliability;
        uint32_t channels;
        int32_t topicQueries;
        int32_t exactKindMatch;
        int sessions;
        bool reliableWriters;
        bool bestEffortWriters;
    } cases[] = {
        {"best effort", 1, 0, 0, 0, 1, false, true},
        {"best effort, two channels", 1, 2, 0, 0, 2, false, true},
        {"reliable", 2, 0, 0, 0, 1, true, true},
        {"reliable, exact kind match", 2, 0, 0, 1, 1, true, false},
        {"reliable, three channels", 2, 3, 0, 0, 3, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders serve the whole table, so the lists are emptied before each row; otherwise
        // the ids of the previous writer would be compared as well.
        sr_->created.clear();
        be_->created.clear();
        sr_->destroyed.clear();
        be_->destroyed.clear();
        PRESPsWriter *w = writer(0x02, c.reliability);
        ASSERT_NE(w, nullptr) << logtest::allLogged();
        PRESPsServiceWriterRW *rw = row(w);
        rw->settings.locatorFilterQosProperty.length = c.channels;
        rw->topicQueryDispatchEnabled = c.topicQueries;
        rw->settings.reliabilityQosPolicy.exactKindMatch = c.exactKindMatch;
        ASSERT_EQ(enable(w), 1) << logtest::allLogged();
        EXPECT_EQ(w->state, PRES_PS_ENTITY_STATE_ENABLED);
        const uint32_t id = w->guid.objectId;
        const std::vector<uint32_t> ids = sessionIds(id, c.sessions);
        EXPECT_EQ(sr_->created, c.reliableWriters ? ids : std::vector<uint32_t>{});
        EXPECT_EQ(be_->created, c.bestEffortWriters ? ids : std::vector<uint32_t>{});
        ASSERT_NE(rw->enabledWriter, nullptr);
        EXPECT_EQ(rw->enabledWriter->sessionCount, c.sessions);
        // Counted per session and not per protocol writer: the reliable writer with three channels
        // has six protocol writers but a count of 3.
        EXPECT_EQ(rw->commendWriterRefCount, c.sessions);
        EXPECT_NE(rw->writerHistoryDriver, nullptr);
        EXPECT_EQ(attached_, 1);
        EXPECT_EQ(lastInfo_.endpointKind, PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
        // The plug-in answers 100 for ids other than 7, so the size shows that the default
        // encapsulation was used.
        EXPECT_EQ(rw->enabledWriter->maxSerializedSampleSize, 100);

        /* Enabled again: nothing changes. */
        ASSERT_EQ(enable(w), 1);
        // The created lists must not have grown. For three channels with both kinds the sum stays
        // 3 * (1 + 1) = 6 after the second call.
        EXPECT_EQ(sr_->created.size() + be_->created.size(),
                  ids.size() * ((c.reliableWriters ? 1 : 0) + (c.bestEffortWriters ? 1 : 0)));

        ASSERT_EQ(destroy(w), 1) << logtest::allLogged();
        // Vectors compare by order as well, so the protocol writers must be taken down in the
        // order in which they were made, each exactly once.
        EXPECT_EQ(sr_->destroyed, sr_->created);
        EXPECT_EQ(be_->destroyed, be_->created);
        EXPECT_EQ(attached_, 0) << "the endpoint data went back to the type plug-in";
    }
}

// Each row combines two features that cannot work together, or names a plug-in that is not
// registered. The refusal must come with its own message and before a protocol writer has been
// created.
TEST_F(WriterEnableTest, theDurableHistoryIsRefusedWithBatchingMultiChannelAndLazyModes)
{
    record();
    prestest::OwnedList odbc(4, 512,
                             {{"dds.data_writer.history.plugin_name", "dds.data_writer.history.odbc_plugin.builtin"}});
    prestest::OwnedList lazy(4, 512, {{"dds.data_writer.history.memory_manager.fast_pool.buffer_get_mode", "LAZY"}});
    prestest::OwnedList unknown(4, 512, {{"dds.data_writer.history.plugin_name", "no.such.plugin"}});
    const struct {
        const char *name;
        PRESSequenceProperty *properties;
        int32_t batch;
        uint32_t channels;
        const char *logged;
    } cases[] = {
        {"durable and batching", odbc.list(), 1, 0, "Durable writer history and batching"},
        {"durable and multi-channel", odbc.list(), 0, 2, "Durable writer history and multi-channel"},
        {"lazy and batching", lazy.list(), 1, 0, "Get-lazy or return-immediate allocation mode and batching"},
        {"an unregistered plug-in", unknown.list(), 0, 0, "Requested plugin does not exists"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        logtest::clearCaptured();
        PRESPsWriter *w = writer(0x02);
        ASSERT_NE(w, nullptr);
        PRESPsServiceWriterRW *rw = row(w);
        // The record only borrows the list, which belongs to the test. The pointer is set back to
        // null before the writer is destroyed, so that destruction does not deal with a list the
        // record does not own.
        rw->properties = c.properties;
        rw->settings.batchQosPolicy.enable = c.batch;
        rw->settings.batchQosPolicy.maxSamples = -1;
        // A finite delay would call for a flush thread, and with unprotected writes that is
        // refused for a reason of its own. An infinite delay keeps that check out of the way, so
        // the message seen is the one under test.
        ORXNtpTime_setInfinite(&rw->settings.batchQosPolicy.maxFlushDelay);
        rw->settings.locatorFilterQosProperty.length = c.channels;
        expectRefused(w, c.logged);
        EXPECT_TRUE(sr_->created.empty() && be_->created.empty());
        rw->properties = nullptr;
        ASSERT_EQ(destroy(w), 1);
    }
}

// The reliable service refuses its second creation. Session one has made a reliable and a
// best-effort writer by then, both under id; session two fails at its reliable writer, so its
// best-effort writer is not attempted.
TEST_F(WriterEnableTest, aFailureInTheSecondSessionLeavesNothingAndTheWriterCanBeEnabledAgain)
{
    record();
    PRESPsWriter *w = writer(0x02, 2);
    ASSERT_NE(w, nullptr);
    PRESPsServiceWriterRW *rw = row(w);
    rw->settings.locatorFilterQosProperty.length = 2;
    sr_->refuseCreation = 2;
    EXPECT_EQ(enable(w), 0);
    EXPECT_TRUE(logtest::logged("Writer in srwService")) << logtest::allLogged();
    EXPECT_EQ(w->state, 0);
    const uint32_t id = w->guid.objectId;
    EXPECT_EQ(sr_->created, std::vector<uint32_t>{id});
    EXPECT_EQ(be_->created, std::vector<uint32_t>{id});
    EXPECT_EQ(sr_->destroyed, std::vector<uint32_t>{id}) << "the first session's writers went";
    EXPECT_EQ(be_->destroyed, std::vector<uint32_t>{id});
    EXPECT_EQ(rw->writerHistoryDriver, nullptr);
    EXPECT_EQ(rw->enabledWriter, nullptr);
    // The count goes back to 0 although one session was complete, so a later enabling starts from
    // the same state as the first.
    EXPECT_EQ(rw->commendWriterRefCount, 0);
    EXPECT_EQ(attached_, 0);

    sr_->refuseCreation = 0;
    ASSERT_EQ(enable(w), 1) << logtest::allLogged();
    // The recorder was not cleared: the first id comes from the failed attempt, and the other two
    // are the sessions of the second one. The same object ids are used again, which works because
    // the first attempt destroyed its writers.
    EXPECT_EQ(sr_->created, (std::vector<uint32_t>{id, id, id + 256}));
    EXPECT_EQ(w->state, PRES_PS_ENTITY_STATE_ENABLED);
    ASSERT_EQ(destroy(w), 1);
}

/* Enabling sizes the writer's filter status from max_remote_reader_filters:
 * readers with content filters then get indices, as linking asks for them
 * (the writer's capacity, growth only when unlimited), up to the limit. */
TEST_F(WriterEnableTest, theFilterStatusGivesFilteredReadersIndicesUpToTheWritersLimit)
{
    // configured is what the test sets; the other columns are what enabling must derive from it. A
    // finite limit is both the effective limit and the capacity. With -1 the limit stays
    // unlimited, and the capacity starts at one full word of bits and grows from there.
    const struct {
        int32_t configured;
        int32_t effective;
        int32_t capacity;
        int32_t indices; /* handed out before the status is full */
    } cases[] = {
        {0, 0, 0, 0},
        {4, 4, 4, 4},
        {40, 40, 40, 40},                          /* beyond the first word: the extension */
        {-1, -1, PRES_PS_FILTER_STATUS_BITS, 100}, /* grows; stop at 100 */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.configured);
        PRESPsWriter *w = writer(0x02, 2);
        ASSERT_NE(w, nullptr);
        PRESPsServiceWriterRW *rw = row(w);
        rw->settings.writerResourceLimits.maxRemoteReaderFilters = c.configured;
        EXPECT_EQ(rw->filterStatus.validity, 0u) << "no index before enabling";
        ASSERT_EQ(enable(w), 1) << logtest::allLogged();
        EXPECT_EQ(rw->effectiveMaxRemoteReaderFilters, c.effective);
        EXPECT_EQ(rw->filterIndexCapacity, c.capacity);
        // Growth is allowed only for an unlimited writer. With 0 the allocation has to stop at the
        // capacity, which is what turns a limit of 4 into exactly four indices.
        const int32_t growth = c.effective < 0 ? 1 : 0;
        int32_t handed = 0;
        // Indices must come out as 0, 1, 2 and so on. The loop ends at the first refusal or after
        // 100 indices; without that bound the unlimited row would not end by itself.
        for (int32_t expected = 0; handed < 100; ++expected) {
            int32_t index = -1;
            if (!PRESPsServiceWriterRW_allocateFilterIndex(rw, &index, &rw->filterIndexCapacity,
                                                           PRES_PS_FILTER_STATUS_BITS, growth)) {
                // A refusal also writes the index, replacing the -1 set above with the value for
                // no index, so a caller that stores the result regardless holds a defined value.
                EXPECT_EQ(index, PRES_PS_FILTER_INDEX_NONE);
                break;
            }
            EXPECT_EQ(index, expected);
            ++handed;
        }
        EXPECT_EQ(handed, c.indices);
        EXPECT_EQ(rw->remoteReaderFilterCount, c.indices);
        // With a limit of 0 nothing was handed out, and there would be no index to release.
        if (c.indices > 0) {
            /* A released index is handed out again. */
            PRESPsServiceWriterRW_releaseFilterIndex(rw, c.indices - 1);
            int32_t index = -1;
            EXPECT_EQ(PRESPsServiceWriterRW_allocateFilterIndex(rw, &index, &rw->filterIndexCapacity,
                                                                PRES_PS_FILTER_STATUS_BITS, growth),
                      1);
            // The released index was the highest in use and the lower ones are still taken, so it
            // is the one that must come back. For the limit of 40 this is 39, which lies in the
            // extension and shows that releasing works there too.
            EXPECT_EQ(index, c.indices - 1);
        }
        /* The extension goes with the writer (the sanitizer's leak check). */
        ASSERT_EQ(destroy(w), 1) << logtest::allLogged();
    }
}

// The walk runs the function again and again with allocations failing, until a run gets through.
// The return value tells it whether enabling succeeded. Two sessions, both protocol writer kinds
// and a filter-status extension are set up so that many allocations are covered.
TEST_F(WriterEnableTest, everyFailedAllocationOfEnablingLeavesNothingBehind)
{
    const allocwalk::Result r = allocwalk::walk([&] {
        PRESPsWriter *w = writer(0x02, 2);
        // Creating the writer is part of the walk and may be what fails. There is then no record
        // to examine, and the run simply counts as not succeeded.
        if (w == nullptr) return false;
        row(w)->settings.locatorFilterQosProperty.length = 2;
        row(w)->settings.writerResourceLimits.maxRemoteReaderFilters = 40; /* a filter-status extension */
        const int32_t enabled = enable(w);
        // Whichever allocation failed, the record must look as it did before: no history driver,
        // no enabled part, no counted sessions, no extension and no endpoint attached.
        if (!enabled) {
            PRESPsServiceWriterRW *rw = row(w);
            EXPECT_EQ(w->state, 0);
            EXPECT_EQ(rw->writerHistoryDriver, nullptr);
            EXPECT_EQ(rw->enabledWriter, nullptr);
            EXPECT_EQ(rw->commendWriterRefCount, 0);
            EXPECT_EQ(rw->filterStatus.extension, nullptr);
            EXPECT_EQ(attached_, 0);
        }
        // Destroying may itself meet the failing allocation and return 0. It is repeated until it
        // succeeds, so the writer does not outlive its run and is not mistaken for something that
        // enabling left behind.
        while (!destroy(w)) {}
        for (int i = 0; i < 4; ++i) cleanup();
        return enabled == 1;
    });
    EXPECT_TRUE(r.completed);
}

/* A participant whose properties name the durable history: its writers'
 * histories are made and taken down by the ODBC plug-in, on the SQLite
 * data source of the tests (kept at destruction, so that the test sees
 * what the creation made). */
class OdbcWriterEnableTest : public WriterEnableTest {
protected:
    // Places the durable history's properties in the participant before it is created, because the
    // plug-in is registered from the participant's list. Only the sequence is assigned; its
    // elements stay with odbc_, which as a member lives as long as the fixture.
    void adjustParticipantProperty(PRESParticipantProperty &property) override
    {
        property.propertyList = *odbc_.list();
    }
    // Tells how many records of a pool are handed out at the moment. The test uses it to see that
    // destroying the writer returned what enabling took.
    int32_t inUse(struct VRAKFastBufferPool *pool)
    {
        struct VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool, &info);
        return info.buffersInUse;
    }
    // Initialised in the class, so it is ready when SetUp of the base asks for the participant's
    // property. Switching off the cleanup leaves the rows in the database after the writer is
    // destroyed, which is why the test deletes them itself.
    prestest::OwnedList odbc_{4,
                              512,
                              {{"dds.data_writer.history.plugin_name", "dds.data_writer.history.odbc_plugin.builtin"},
                               {"dds.data_writer.history.odbc_plugin.builtin.dsn", odbctest::kDataSource},
                               {"dds.data_writer.history.odbc_plugin.builtin.cleanup_on_destroy", "0"}}};
};

TEST_F(OdbcWriterEnableTest, theWritersHistoryIsMadeEnabledAndTakenDownByTheOdbcPlugin)
{
    // The data source must exist before enabling, which opens the connection through it.
    ASSERT_TRUE(odbctest::setUpDataSources());
    auto *plugin = reinterpret_cast<struct WriterHistoryOdbcPlugin *>(
        PRESPsWriterHistoryPluginList_lookupPlugin(&service_->core.pluginList, PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME));
    ASSERT_NE(plugin, nullptr) << "registered from the participant's properties";
    record();
    PRESPsWriter *w = writer(0x02);
    ASSERT_NE(w, nullptr);
    // One character more than the encoded GUID, and zeroed, so that the text is terminated.
    char text[MIG_RTPS_GUID_BASE32_LENGTH + 1] = {};
    MIGRtpsGuid_toBase32(&w->guid, text);
    // An own copy, since the text is needed for the SQL after the writer has been destroyed. The
    // encoded GUID identifies the writer in the database: as the id column of its WH row and as
    // the ending of its table name.
    const std::string id = text;
    /* The driver creates the history and reads its sequence numbers from
     * it: the writer is enabled on the database history. */
    ASSERT_EQ(enable(w), 1) << logtest::allLogged();
    // The tool returns printed output, so the expected count ends in a line break.
    EXPECT_EQ(odbctest::sqliteTool("SELECT count(*) FROM WH WHERE id='" + id + "'"), "1\n") << "made by createHistory";
    EXPECT_EQ(odbctest::sqliteTool("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '%" + id + "'"),
              "WS" + id + "\n")
        << "the sample table of a writer without key";
    EXPECT_NE(row(w)->writerHistoryDriver, nullptr);
    EXPECT_EQ(inUse(plugin->historyPool), 1);
    // The connection is taken from a pool of its own, beside the history record, and must be
    // released separately; both counts are checked again after the destruction.
    EXPECT_EQ(inUse(plugin->connectionPool), 1);
    ASSERT_EQ(destroy(w), 1);
    EXPECT_EQ(inUse(plugin->historyPool), 0) << "destroyHistory gave the record back";
    EXPECT_EQ(inUse(plugin->connectionPool), 0) << "and released the connection";
    (void)odbctest::sqliteTool("DROP TABLE WS" + id + "; DELETE FROM WH WHERE id='" + id + "'");
}

} // namespace

namespace {

// The flush thread belongs to the group and is counted by its users. The first batching writer
// with a finite delay creates it, later ones add to the count, and destroying a writer takes its
// share away.
TEST_F(WriterEnableTest, batchingWritersWithAFlushDelayShareTheirGroupsFlushThread)
{
    auto batching = [&](int32_t threadSafe) { return batchingWriter(threadSafe); };
    PRESPsServiceWriterGroupRW *group = groupRow();
    PRESPsWriter *unprotected = batching(0);
    ASSERT_NE(unprotected, nullptr);
    EXPECT_EQ(enable(unprotected), 0);
    EXPECT_TRUE(logtest::logged("Asynchronous flushing and non protected write")) << logtest::allLogged();
    // The refused writer must not have started the group's thread: the settings are checked before
    // the thread is created, or it is gone again by the time enabling returns.
    EXPECT_EQ(group->batchEventThread, nullptr);
    ASSERT_EQ(destroy(unprotected), 1);

    PRESPsWriter *first = batching(1);
    PRESPsWriter *second = batching(1);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    ASSERT_EQ(enable(first), 1) << logtest::allLogged();
    ASSERT_NE(group->batchEventThread, nullptr);
    EXPECT_NE(group->batchEventThread->generator, nullptr);
    // The group's public handle points into the thread object, at its generator and its listener.
    // Both pointers depend on that object staying alive while writers of the group can post
    // flushes.
    EXPECT_EQ(pub_->eventGenerator, &group->batchEventThread->generator->parent);
    EXPECT_EQ(pub_->flushListener, &group->batchEventThread->listener);
    EXPECT_EQ(group->batchEventThread->refCount, 1);
    ASSERT_EQ(enable(second), 1) << logtest::allLogged();
    EXPECT_EQ(group->batchEventThread->refCount, 2) << "the second writer only adds a user";
    EXPECT_EQ(row(second)->batchEnabled, 1);
    ASSERT_EQ(destroy(first), 1);
    EXPECT_EQ(group->batchEventThread->refCount, 1);
    ASSERT_EQ(destroy(second), 1);
    // The object is still read here, so a count of 0 does not free it; it waits with no users for
    // the group to be destroyed.
    EXPECT_EQ(group->batchEventThread->refCount, 0) << "the group's destruction stops the thread";
}

} // namespace

namespace {

/* An anonymous writer gets one protocol writer, of the anonymous writer
 * service, under its own object id, and none of the stateful services. */
TEST_F(WriterEnableTest, anAnonymousWriterGetsOneAnonymousProtocolWriter)
{
    record();
    ASSERT_NE(anon_, nullptr) << "the service has no anonymous writer service";
    // The values are copied out while the creation runs, because the property handed over does not
    // outlive the call.
    struct Seen {
        uint32_t id;
        int32_t keyed, gap, fragmentation, encapsulations;
    };
    std::vector<Seen> seen;
    anon_->onCreate = [&](uint32_t id, const void *property) {
        // The cast is valid because the hook is installed on the anonymous recorder alone; the
        // reliable service hands over a property of a different type.
        const COMMENDLocalWriterProperty &l =
            static_cast<const COMMENDAnonWriterServiceWriterProperty *>(property)->local;
        seen.push_back({id, l.keyed, l.gapEnabled, l.fragmentationEnabled, l.encapsulationInfoCount});
    };
    const struct {
        const char *name;
        uint32_t kind;
        uint32_t channels;
        int32_t keyed;
    } cases[] = {
        {"keyed", 0x02, 0, 1},
        {"unkeyed", 0x03, 0, 0},
        {"keyed, two channels: still one writer", 0x02, 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        anon_->created.clear();
        anon_->destroyed.clear();
        PRESPsWriter *w = writer(c.kind, 1);
        ASSERT_NE(w, nullptr) << logtest::allLogged();
        // Has to come before enable(), which reads the flag to choose the protocol writer service.
        markAnonymous(w);
        PRESPsServiceWriterRW *rw = row(w);
        rw->settings.locatorFilterQosProperty.length = c.channels;
        ASSERT_EQ(enable(w), 1) << logtest::allLogged();
        EXPECT_EQ(w->state, PRES_PS_ENTITY_STATE_ENABLED);
        const uint32_t id = w->guid.objectId;
        // One id even in the row with two channels: the channel count makes sessions for stateful
        // writers but does not multiply an anonymous one.
        EXPECT_EQ(anon_->created, std::vector<uint32_t>{id});
        // These lists are not cleared within the loop, so the check covers the rows before this
        // one too.
        EXPECT_TRUE(sr_->created.empty() && be_->created.empty());
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].id, id);
        EXPECT_EQ(seen[0].keyed, c.keyed);
        EXPECT_EQ(seen[0].gap, 1);
        EXPECT_EQ(seen[0].fragmentation, 1);
        EXPECT_GE(seen[0].encapsulations, 1);
        // A reference whose manager is set refers to a protocol writer. After a refused enabling
        // the same field must be null again, which is checked further down.
        EXPECT_NE(rw->anonymousWriterRef.manager, nullptr);
        EXPECT_NE(rw->writerHistoryDriver, nullptr);
        ASSERT_EQ(destroy(w), 1) << logtest::allLogged();
        EXPECT_EQ(anon_->destroyed, std::vector<uint32_t>{id});
        EXPECT_EQ(attached_, 0);
    }

    /* Refused by the service: the enabling leaves nothing, and a second
     * enabling builds the writer. */
    anon_->created.clear();
    anon_->destroyed.clear();
    PRESPsWriter *w = writer(0x02, 1);
    ASSERT_NE(w, nullptr);
    markAnonymous(w);
    PRESPsServiceWriterRW *rw = row(w);
    // created was emptied above, so the next creation is number 1 and is the one refused.
    anon_->refuseCreation = 1;
    EXPECT_EQ(enable(w), 0);
    EXPECT_TRUE(logtest::logged("Writer in anonwService")) << logtest::allLogged();
    EXPECT_EQ(w->state, 0);
    EXPECT_EQ(rw->anonymousWriterRef.manager, nullptr);
    EXPECT_EQ(rw->writerHistoryDriver, nullptr);
    EXPECT_EQ(rw->enabledWriter, nullptr);
    EXPECT_EQ(attached_, 0);
    anon_->refuseCreation = 0;
    ASSERT_EQ(enable(w), 1) << logtest::allLogged();
    EXPECT_EQ(anon_->created, std::vector<uint32_t>{w->guid.objectId});
    // Saved before the destruction, because w must not be read once the writer is gone.
    const uint32_t id = w->guid.objectId;
    ASSERT_EQ(destroy(w), 1);
    EXPECT_EQ(anon_->destroyed, std::vector<uint32_t>{id});
}

/* A writer whose property asks for an anonymous endpoint is marked so at
 * creation and sends through the anonymous writer service; the default
 * stateful kind gets the stateful protocol writers. */
TEST_F(WriterEnableTest, theAnonymousKindOfTheWritersPropertyMakesAnAnonymousWriter)
{
    record();
    ASSERT_NE(anon_, nullptr);
    // Runs the same creation with both endpoint kinds. Everything else in the property is equal,
    // so a difference in the services used can come only from the mask.
    for (const uint16_t kindMask : {PRES_PS_ENDPOINT_KIND_ANONYMOUS, PRES_PS_ENDPOINT_KIND_STATEFUL}) {
        SCOPED_TRACE(kindMask);
        anon_->created.clear();
        sr_->created.clear();
        be_->created.clear();
        PRESPsWriterProperty property;
        // The initializer fills in the defaults and has to run before the two fields are changed,
        // or it would overwrite them.
        PRESPsSrWriterProperty_initialize(&property);
        property.endpointKindMask = kindMask;
        property.parameter.common.reliabilityQosPolicy.kind = 1; /* best effort */
        PRESReturnCode_t reason = PRES_RETURN_OK;
        auto *w = static_cast<PRESPsWriter *>(
            PRESPsService_createLocalEndpointFromProperty(service_, &reason, nullptr, pub_, &topic_->localTopicWR,
                                                          &plugin_, 0x02, &property, nullptr, 0, 0, worker_));
        ASSERT_NE(w, nullptr) << logtest::allLogged();
        ASSERT_EQ(enable(w), 1) << logtest::allLogged();
        const bool anonymous = kindMask == PRES_PS_ENDPOINT_KIND_ANONYMOUS;
        EXPECT_EQ(anon_->created.size(), anonymous ? 1u : 0u);
        EXPECT_EQ(be_->created.size(), anonymous ? 0u : 1u);
        // Starts at a value that matches neither expectation, so an area that could not be read
        // fails the comparison instead of passing as not anonymous.
        int32_t flag = -1;
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[PRES_PS_SERVICE_TABLE_WRITER][0],
                                                                &cursor, nullptr, worker_));
        ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &w->writerRef));
        const auto *ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (ro != nullptr) flag = (ro->flags & PRES_PS_WRITER_FLAG_ANONYMOUS) != 0 ? 1 : 0;
        // The cursor is given back before the writer is destroyed, since it still stands on that
        // writer's record.
        VRAKCursor_finish(cursor);
        EXPECT_EQ(flag, anonymous ? 1 : 0);
        ASSERT_EQ(destroy(w), 1) << logtest::allLogged();
    }
}

/* What enabling hands the writer history, from the writer's QoS. */
TEST_F(WriterEnableTest, theWriterHistoryDriverTakesTheWritersSettings)
{
    const ORXNtpTime infinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
    // The first part of a row is written to the writer's record; the part after "expected" is what
    // the driver must make of it where the two differ. Values that pass through unchanged, such as
    // the sample limits, are compared with the input columns.
    const struct {
        const char *name;
        uint32_t kind;
        int32_t reliability;
        PRESHistoryQosPolicy history;
        int32_t samples[3];   /* initial, maximal, per instance */
        int32_t instances[2]; /* initial, maximal */
        int32_t durability;
        int32_t writerDepth;
        ORXNtpTime lifespan;
        int32_t batchSamples; /* 0: no batching */
        int32_t remoteReaderFilters;
        /* expected */
        int32_t driverInstances[2];
        // The depth counts only for a writer that is durable. The volatile row gives 4 and expects
        // 0; the transient-local row gives the same 4 and keeps it.
        int32_t driverWriterDepth;
        // The product of maximal instances and remote reader filters: 20 * 2 = 40, and -1 if a
        // factor is unlimited. The unkeyed row still uses its configured 20 instances, 20 * 4 =
        // 80, although its driver gets instance limits of 0. 100000 * 100000 is capped at INT_MAX.
        int32_t keyOnlyFilterMax;
    } cases[] = {
        {"keep last 5, best effort, volatile",
         0x02,
         1,
         {0, 5},
         {2, 100, 10},
         {3, 20},
         0,
         4,
         {3, 0},
         0,
         2,
         {3, 20},
         0,
         40},
        {"keep all, reliable, unlimited, transient local",
         0x02,
         2,
         {1, 1},
         {1, -1, -1},
         {1, -1},
         1,
         4,
         infinite,
         0,
         -1,
         {1, -1},
         4,
         -1},
        {"unkeyed: no instance limits",
         0x03,
         2,
         {0, 1},
         {1, 8, 8},
         {3, 20},
         2,
         7,
         {0, 0x80000000u},
         0,
         4,
         {0, 0},
         7,
         80},
        {"batching", 0x02, 1, {0, 1}, {4, 64, 64}, {1, 1}, 1, 1, infinite, 8, 0, {1, 1}, 1, 0},
        {"a product beyond 32 bits clamps",
         0x02,
         1,
         {0, 1},
         {1, -1, -1},
         {1, 100000},
         0,
         0,
         infinite,
         0,
         100000,
         {1, 100000},
         0,
         INT_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PRESPsWriter *w = writer(c.kind, c.reliability);
        ASSERT_NE(w, nullptr) << logtest::allLogged();
        PRESPsServiceWriterRW *rw = row(w);
        // A reference, so the assignments below alter the record that enabling reads. They replace
        // what creation put there, which lets one table cover settings without a separate creation
        // for each.
        PRESPsServiceWriterPropertyRW &s = rw->settings;
        s.historyQosPolicy = c.history;
        s.resourceLimitsQosPolicy.initialSamples = c.samples[0];
        s.resourceLimitsQosPolicy.maxSamples = c.samples[1];
        s.resourceLimitsQosPolicy.maxSamplesPerInstance = c.samples[2];
        s.resourceLimitsQosPolicy.initialInstances = c.instances[0];
        s.resourceLimitsQosPolicy.maxInstances = c.instances[1];
        s.durabilityQosPolicy.kind = c.durability;
        s.durabilityQosPolicy.writerDepth = c.writerDepth;
        s.writerResourceLimits.initialConcurrentBlockingThreads = 1;
        s.writerResourceLimits.maxConcurrentBlockingThreads = 5;
        s.writerResourceLimits.maxRemoteReaderFilters = c.remoteReaderFilters;
        s.destinationOrderQosPolicy.kind = 1;
        s.destinationOrderQosPolicy.sourceTimestampTolerance = {0, 0x1000u};
        rw->lifespanDuration = c.lifespan;
        rw->maxBlockingTime = {0, 0x40000000u};
        if (c.batchSamples > 0) {
            s.batchQosPolicy.enable = 1;
            s.batchQosPolicy.maxSamples = c.batchSamples;
            s.batchQosPolicy.maxDataBytes = 2048;
            s.batchQosPolicy.maxMetaDataBytes = -1;
            s.batchQosPolicy.maxFlushDelay = infinite; /* no flush thread */
            s.batchQosPolicy.sourceTimestampResolution = {0, 5};
            s.batchQosPolicy.threadSafeWrite = 1;
        }
        ASSERT_EQ(enable(w), 1) << logtest::allLogged();
        ASSERT_NE(rw->writerHistoryDriver, nullptr);
        // The driver keeps the property it was created with, so the settings can be compared after
        // enabling instead of being caught on the way in.
        const PRESWriterHistoryDriverProperty &d = rw->writerHistoryDriver->property;
        EXPECT_EQ(d.initialSamples, c.samples[0]);
        EXPECT_EQ(d.maxSamples, c.samples[1]);
        EXPECT_EQ(d.maxSamplesPerInstance, c.samples[2]);
        EXPECT_EQ(d.initialInstances, c.driverInstances[0]);
        EXPECT_EQ(d.maxInstances, c.driverInstances[1]);
        EXPECT_EQ(d.historyKind, c.history.kind);
        EXPECT_EQ(d.historyDepth, c.history.depth);
        EXPECT_EQ(d.unblockRequestPoolProperty.initial, 1);
        EXPECT_EQ(d.unblockRequestPoolProperty.maximal, 5);
        EXPECT_EQ(d.reliabilityKind, c.reliability);
        EXPECT_EQ(d.maxBlockingTime.sec, 0);
        EXPECT_EQ(d.maxBlockingTime.frac, 0x40000000u);
        EXPECT_EQ(d.durabilityWriterDepth, c.driverWriterDepth);
        EXPECT_EQ(d.destinationOrderKind, 1);
        EXPECT_EQ(d.sourceTimestampTolerance.frac, 0x1000u);
        EXPECT_EQ(d.lifespan.sec, c.lifespan.sec);
        EXPECT_EQ(d.lifespan.frac, c.lifespan.frac);
        // The rows set no channels, so there is one session whatever the other settings are.
        EXPECT_EQ(d.sessionCountForHistory, 1);
        EXPECT_EQ(d.batchEnabled, c.batchSamples > 0 ? 1 : 0);
        if (c.batchSamples > 0) {
            // The batch fields are compared only with batching on; for the other rows just the
            // flag itself is checked.
            EXPECT_EQ(d.batchMaxSamples, c.batchSamples);
            EXPECT_EQ(d.batchMaxDataBytes, 2048);
            EXPECT_EQ(d.batchMaxMetaDataBytes, -1);
            EXPECT_EQ(d.batchSourceTimestampResolution.frac, 5u);
        }
        EXPECT_EQ(d.keyOnlyFilteredReadersPoolProperty.maximal, c.keyOnlyFilterMax);
        EXPECT_EQ(d.turboModeEnabled, 0);
        EXPECT_STREQ(d.topicName, "T");
        EXPECT_STREQ(d.typeName, "Point");
        ASSERT_EQ(destroy(w), 1) << logtest::allLogged();
    }
}

/* The participant's property list replaced for one scope. */
class ParticipantProperties {
public:
    // Remembers the sequence as it stands and then puts the given one in its place. A null list
    // changes nothing. The assignment copies the sequence and not its elements, so the list has to
    // live at least as long as this object.
    ParticipantProperties(PRESParticipant *participant, PRESSequenceProperty *list)
        : slot_(participant->property.propertyList), saved_(slot_)
    {
        if (list != nullptr) slot_ = *list;
    }
    // Restoring in the destructor also covers an assertion that returns from the middle of a test,
    // so the participant does not go into teardown with a list that belongs to the test.
    ~ParticipantProperties() { slot_ = saved_; }
    // A copy would restore the list a second time, possibly after another scope had replaced it.
    ParticipantProperties(const ParticipantProperties &) = delete;
    ParticipantProperties &operator=(const ParticipantProperties &) = delete;

private:
    // Declared before saved_ because saved_ is initialised from it, and members are initialised in
    // the order of declaration.
    PRESSequenceProperty &slot_;
    PRESSequenceProperty saved_;
};

bool sameTime(const ORXNtpTime &a, const ORXNtpTime &b) { return a.sec == b.sec && a.frac == b.frac; }

/* One row of the driver-settings table: what the writer is given and what
 * its history driver must receive. */
struct DriverSettingsCase {
    // Shown as the trace of a failing row. The two lists may be null, with different effects: a
    // null writer list leaves the writer without properties, a null participant list keeps the
    // participant's own.
    const char *name;
    int32_t durability;
    bool storage;
    // False leaves the protocol and lifecycle settings as creation made them, zeroed. The driver
    // must then get infinite times and not zeros, which would let samples and instances expire at
    // once.
    bool protocolGiven;
    int32_t sendQueueSize, minWindow, maxWindow;
    ORXNtpTime unregisteredDelay, disposedDelay;
    PRESSequenceProperty *writerList;
    PRESSequenceProperty *participantList;
    /* expected */
    int32_t durabilityKind;
    // The minimal window as long as it is below the history limit: 16 of 1000, or 32 with an
    // unlimited history. It is 0 when the window equals the limit, as with 64 and 64, because the
    // history then bounds the writer by itself.
    int32_t sendWindow;
    // One flag for the whole group of history and compliance properties, because a single row sets
    // them together and the other rows expect the defaults.
    bool historyFlags; /* the history list's values */
    int32_t endianness;
};

/* The driver settings that the row expects. */
void expectDriverSettings(const DriverSettingsCase &c, const PRESWriterHistoryDriver &driver)
{
    const ORXNtpTime infinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
    // Asked for at run time, since the defaults are process-wide masks; writing the numbers here
    // would tie the test to one configuration.
    const uint32_t xtypesDefault = ORXXCdrInterpreter_getGlobalXtypeComplianceMask();
    const uint32_t rpcDefault = PRESCommon_getGlobalRpcComplianceMask();
    const PRESWriterHistoryDriverProperty &d = driver.property;
    if (c.protocolGiven) {
        EXPECT_TRUE(sameTime(d.keepDurationMin, {0, 0x01000000u}));
        EXPECT_TRUE(sameTime(d.keepDurationMax, {2, 0}));
        EXPECT_TRUE(sameTime(d.keepDurationPeriod, {0, 0x00100000u}));
        EXPECT_TRUE(sameTime(d.autopurgeUnregisteredInstancesDelay, c.unregisteredDelay));
        EXPECT_TRUE(sameTime(d.autopurgeDisposedInstancesDelay, c.disposedDelay));
    } else {
        // The five times are checked in one loop because they share the same default when the
        // settings were not given.
        for (const ORXNtpTime *t : {&d.keepDurationMin, &d.keepDurationMax, &d.keepDurationPeriod,
                                    &d.autopurgeUnregisteredInstancesDelay, &d.autopurgeDisposedInstancesDelay}) {
            EXPECT_TRUE(sameTime(*t, infinite));
        }
    }
    EXPECT_EQ(d.durabilityKind, c.durabilityKind);
    EXPECT_EQ(driver.whProperty.keepAcknowledgedSamples, c.durabilityKind != 0 ? 1 : 0)
        << "only a writer durable in force keeps acknowledged samples";
    EXPECT_EQ(d.storageSettings.enable, c.storage ? 1 : 0);
    if (c.storage) {
        EXPECT_EQ(d.storageRestore, 1);
        EXPECT_EQ(d.storageInMemoryState, 0);
        EXPECT_EQ(d.storageInstanceCacheInitial, 3);
        EXPECT_EQ(d.storageInstanceCacheMax, 9);
        EXPECT_EQ(d.storageSampleCacheInitial, 2);
        EXPECT_EQ(d.storageSampleCacheMax, 50);
    }
    EXPECT_EQ(d.sendWindowSize, c.sendWindow);
    EXPECT_EQ(d.allowOutOfOrderWrite, c.historyFlags ? 1 : 0);
    // Runs opposite to the other flags: the default is 1, and the property list turns it off.
    EXPECT_EQ(d.keepReaderAppAckState, c.historyFlags ? 0 : 1);
    EXPECT_EQ(d.sourceTimestampAutopurgeDelay, c.historyFlags ? 1 : 0);
    EXPECT_EQ(d.virtualWriterInfoTracking, c.historyFlags ? 1 : 0);
    if (c.historyFlags) {
        EXPECT_STREQ(d.keyMaterialKey, "k1");
    } else {
        EXPECT_EQ(d.keyMaterialKey, nullptr);
    }
    EXPECT_EQ(d.xtypesComplianceMask, c.historyFlags ? 0x8u : xtypesDefault);
    EXPECT_EQ(d.rpcComplianceMask, c.historyFlags ? 1u : rpcDefault);
    EXPECT_EQ(d.endianness, c.endianness);
    EXPECT_GT(d.maxMessageSize, 0) << "the smallest maximum of the installed transports";
}

/* What the driver receives besides the limits: keep durations, lifecycle,
 * durability in force, storage, send window, history and wire settings. */
TEST_F(WriterEnableTest, theDriverTakesDurabilityLifecycleSendWindowAndWireSettings)
{
    // An empty list, as opposed to a null one: the properties are looked up and not found.
    prestest::OwnedList none(1, 16);
    prestest::OwnedList lowerCaseVolatile(
        2, 256, {{"dds.data_writer.history.local_durability", "dds_volatile_durability_qos"}});
    // Used as the participant's list. In one row it lowers persistent (3) to transient local (1)
    // and gives endianness 0. In the history row the writer's own endianness of 1 wins over that
    // 0, and the local durability has no effect because the writer is volatile.
    prestest::OwnedList transientLocal(
        2, 256,
        {{"dds.data_writer.history.local_durability", "DDS_TRANSIENT_LOCAL_DURABILITY_QOS"},
         {"dds.participant.endianness", "0"}});
    prestest::OwnedList purge(2, 256, {{"dds.data_writer.history.purge_samples_after_acknowledgment", "true"}});
    // Neither value could be accepted if it were read. The row that uses the list is volatile and
    // must still enable, which shows that both properties are skipped for such a writer.
    prestest::OwnedList badLocal(2, 256,
                                 {{"dds.data_writer.history.local_durability", "VOLATILE"},
                                  {"dds.data_writer.history.purge_samples_after_acknowledgment", "maybe"}});
    prestest::OwnedList history(8, 1024,
                                {{"dds.data_writer.history.allow_out_of_order_write", "yes"},
                                 {"dds.data_writer.protocol.keep_reader_appack_state", "false"},
                                 {"dds.data_writer.history.source_timestamp_based_autopurge_instances_delay", "1"},
                                 {"dds.data_writer.history.key_material_key", "k1"},
                                 {"dds.data_writer.history.enable_virtual_writer_info_tracking", "true"},
                                 {"dds.xtypes.compliance_mask", "0x8"},
                                 {"dds.rpc.compliance_mask", "1"},
                                 {"dds.participant.endianness", "1"}});
    prestest::OwnedList memoryPlugin(
        2, 256, {{"dds.data_writer.history.plugin_name", "dds.data_writer.history.memory_plugin.builtin"}});
    // A writable array, as the storage settings take a pointer to non-const characters. The record
    // borrows it, so the pointer is cleared before the writer is destroyed.
    char fileName[] = "history.db";
    // clang-format off
    const DriverSettingsCase cases[] = {
        {"made without a property: infinite times, volatile, the history bounds the window", 0, false, false, 0, 0, 0, {-1, 0}, {-1, 0}, nullptr, nullptr, 0, 0, false, -1},
        {"given protocol and lifecycle, transient local", 1, false, true, 1000, 16, 256, {5, 0}, {7, 0x80000000u}, none.list(), nullptr, 1, 16, false, -1},
        {"an unlimited history takes the minimal window", 1, false, true, -1, 32, 128, {5, 0}, {7, 0}, none.list(), nullptr, 1, 32, false, -1},
        {"the window equal to the history limit is the history's", 0, false, true, 64, 64, 100, {5, 0}, {7, 0}, none.list(), nullptr, 0, 0, false, -1},
        {"local volatile durability, case ignored", 1, false, true, 8, 4, 8, {5, 0}, {7, 0}, lowerCaseVolatile.list(), nullptr, 0, 4, false, -1},
        {"the participant's local durability lowers persistent", 3, false, true, 8, 4, 8, {5, 0}, {7, 0}, none.list(), transientLocal.list(), 1, 4, false, 0},
        {"purging after acknowledgement makes transient volatile", 2, false, true, 8, 4, 8, {5, 0}, {7, 0}, purge.list(), nullptr, 0, 4, false, -1},
        {"a volatile writer reads neither durability property", 0, false, true, 8, 4, 8, {5, 0}, {7, 0}, badLocal.list(), nullptr, 0, 4, false, -1},
        {"history and wire properties", 0, false, true, 8, 4, 8, {5, 0}, {7, 0}, history.list(), transientLocal.list(), 0, 4, true, 1},
        {"persistent storage", 1, true, true, 8, 4, 8, {5, 0}, {7, 0}, memoryPlugin.list(), nullptr, 1, 4, false, -1},
    };
    // clang-format on
    for (const DriverSettingsCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the writer and inside the loop, so the participant's list is restored at
        // the end of each row, after that row's writer has been destroyed.
        ParticipantProperties participantList(participant_, c.participantList);
        PRESPsWriter *w = writer(0x02, 2);
        ASSERT_NE(w, nullptr) << logtest::allLogged();
        PRESPsServiceWriterRW *rw = row(w);
        PRESPsServiceWriterPropertyRW &s = rw->settings;
        rw->properties = c.writerList;
        s.durabilityQosPolicy.kind = c.durability;
        s.durabilityQosPolicy.storageSettings.enable = c.storage ? 1 : 0;
        s.durabilityQosPolicy.storageSettings.fileName = c.storage ? fileName : nullptr;
        // The same limits come back as the storage caches: 2 and 50 samples, 3 and 9 instances.
        // The numbers differ from one another, so a mix-up between the fields would be noticed.
        s.resourceLimitsQosPolicy = {2, 50, 1, 3, 9, 1, 50, 1};
        s.sendQueueSize = c.sendQueueSize;
        if (c.protocolGiven) {
            // Defaults first, then the fields under test. The values are odd on purpose, so that a
            // default left in place cannot be taken for the setting.
            PRESPsWriterProtocolSettings_initialize(&s.reliableProtocol);
            s.reliableProtocol.minSampleKeepDuration = {0, 0x01000000u};
            s.reliableProtocol.maxSampleKeepDuration = {2, 0};
            s.reliableProtocol.sampleSeparationDuration = {0, 0x00100000u};
            s.reliableProtocol.minSendWindowSize = c.minWindow;
            s.reliableProtocol.maxSendWindowSize = c.maxWindow;
            s.writerDataLifecycle.autopurgeUnregisteredInstancesDelay = c.unregisteredDelay;
            s.writerDataLifecycle.autopurgeDisposedInstancesDelay = c.disposedDelay;
        }
        ASSERT_EQ(enable(w), 1) << logtest::allLogged();
        ASSERT_NE(rw->writerHistoryDriver, nullptr);
        expectDriverSettings(c, *rw->writerHistoryDriver);
        rw->properties = nullptr;
        s.durabilityQosPolicy.storageSettings.fileName = nullptr; /* the test's, not the record's */
        ASSERT_EQ(destroy(w), 1) << logtest::allLogged();
    }
}

/* The key-hash settings by key kind and entity kind, the virtual-heartbeat
 * flag (and the filter optimizations it turns off), the group's access
 * scope in force and sample signatures stamped with the epoch. */
TEST_F(WriterEnableTest, theDriverTakesKeyHashVirtualHeartbeatSignatureAndScopeSettings)
{
    prestest::OwnedList none(1, 16);
    prestest::OwnedList inDispose(1, 128, {{"dds.data_writer.protocol.disable_inline_keyhash_in_dispose", "true"}});
    prestest::OwnedList discovery(
        2, 256,
        {{"dds.participant.discovery_data_writer.protocol.disable_inline_keyhash", "false"},
         {"dds.participant.discovery_data_writer.protocol.disable_serialize_key_in_dispose", "false"}});
    prestest::OwnedList sign(1, 128, {{"dds.data_writer.compute_sample_signature", "true"}});
    struct Case {
        const char *name;
        uint32_t kind;
        int32_t keyKind;
        int32_t reliability;
        int32_t samplesPerVirtualHeartbeat; /* -2: no protocol settings */
        ORXNtpTime virtualHeartbeatPeriod;
        int32_t groupScope;
        int32_t forcedSignature;
        PRESSequenceProperty *writerList;
        PRESSequenceProperty *participantList;
        /* expected */
        int32_t keyHash[3]; /* disable inline, in dispose, serialize in dispose */
        // On for a positive sample count or a finite period, provided the writer is reliable.
        // While it is on, the two filter optimizations have to be off, which the loop checks for
        // keyed user writers.
        int32_t virtualHeartbeats;
        int32_t signature;
    };
    const ORXNtpTime infinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
    // Minus one second with a zero fraction asks for an automatic choice and is not the infinite
    // time. The outcome depends on the group's scope: off under scope 1, on under scope 2.
    const ORXNtpTime automatic = {-1, 0};
    // The key-hash columns follow the key kind. A user type takes the inline flag from its
    // protocol settings (1) and the dispose flag from the properties. Kind 1, the builtin
    // discovery types, starts from 1, 0, 1 and takes the participant's discovery properties,
    // giving 0, 0, 0. An unkeyed writer ignores the same settings and gets zeros.
    const Case cases[] = {
        {"a user writer: in dispose from the participant",
         0x02,
         2,
         2,
         -1,
         infinite,
         1,
         0,
         none.list(),
         inDispose.list(),
         {1, 1, 0},
         0,
         0},
        {"an unkeyed writer reads no key-hash property",
         0x03,
         0,
         2,
         -1,
         infinite,
         1,
         0,
         none.list(),
         inDispose.list(),
         {0, 0, 0},
         0,
         0},
        {"builtin discovery types: defaults",
         0x02,
         1,
         2,
         -1,
         infinite,
         1,
         0,
         none.list(),
         none.list(),
         {1, 0, 1},
         0,
         0},
        {"builtin discovery types: the participant's values",
         0x02,
         1,
         2,
         -1,
         infinite,
         1,
         0,
         none.list(),
         discovery.list(),
         {0, 0, 0},
         0,
         0},
        {"a virtual-heartbeat sample count", 0x02, 2, 2, 4, infinite, 1, 0, none.list(), none.list(), {1, 0, 0}, 1, 0},
        {"a finite virtual-heartbeat period", 0x02, 2, 2, -1, {2, 0}, 1, 0, none.list(), none.list(), {1, 0, 0}, 1, 0},
        {"the automatic period under topic scope",
         0x02,
         2,
         2,
         -1,
         automatic,
         1,
         0,
         none.list(),
         none.list(),
         {1, 0, 0},
         0,
         0},
        {"the automatic period under group scope",
         0x02,
         2,
         2,
         -1,
         automatic,
         2,
         0,
         none.list(),
         none.list(),
         {1, 0, 0},
         1,
         0},
        {"best effort sends no virtual heartbeat",
         0x02,
         2,
         1,
         4,
         infinite,
         1,
         0,
         none.list(),
         none.list(),
         {1, 0, 0},
         0,
         0},
        {"no protocol settings: the defaults",
         0x02,
         2,
         2,
         -2,
         infinite,
         2,
         0,
         none.list(),
         none.list(),
         {0, 0, 0},
         0,
         0},
        {"signatures by property", 0x02, 2, 2, -1, infinite, 1, 0, sign.list(), none.list(), {1, 0, 0}, 0, 1},
        {"signatures forced by the writer", 0x02, 2, 2, -1, infinite, 1, 1, none.list(), none.list(), {1, 0, 0}, 0, 1},
    };
    // Static so that the callback, which captures nothing, can read it. The loop changes it before
    // each writer is created.
    static int32_t keyKind = 0;
    plugin_.getKeyKind = []() -> int32_t { return keyKind; };
    plugin_.getSerializedKeyMaxSize = [](void *, int32_t, uint16_t, uint32_t) -> uint32_t { return 16u; };
    // Read once, because signatures are expected to carry the participant's epoch as their key id;
    // writers without signatures must show 0 there.
    const uint32_t epoch = PRESParticipant_getEpochId(participant_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keyKind = c.keyKind;
        ParticipantProperties participantList(participant_, c.participantList);
        // Set on the group before the writer exists. The writer's own field is zeroed further
        // down, so the value found after enabling must come from the group.
        groupRow()->presentation.accessScope = c.groupScope;
        PRESPsWriter *w = writer(c.kind, c.reliability);
        ASSERT_NE(w, nullptr) << logtest::allLogged();
        PRESPsServiceWriterRW *rw = row(w);
        PRESPsServiceWriterPropertyRW &s = rw->settings;
        rw->properties = c.writerList;
        rw->accessScope = 0; /* the group's scope in force is taken at enabling */
        s.writerResourceLimits.maxRemoteReaderFilters = 4;
        s.livelinessQosPolicy.leaseDuration = infinite; /* writer-side filtering on */
        // The value -2 skips the whole block, and the record then holds zeroed protocol settings.
        // That is why this row expects an inline flag of 0, and no virtual heartbeats even under
        // group scope.
        if (c.samplesPerVirtualHeartbeat != -2) {
            PRESPsWriterProtocolSettings_initialize(&s.reliableProtocol);
            s.reliableProtocol.disableInlineKeyHash = 1;
            s.reliableProtocol.samplesPerVirtualHeartbeat = c.samplesPerVirtualHeartbeat;
            s.reliableProtocol.virtualHeartbeatPeriod = c.virtualHeartbeatPeriod;
        }
        s.writerFlags[2] = c.forcedSignature;
        ASSERT_EQ(enable(w), 1) << logtest::allLogged();
        const PRESWriterHistoryDriverProperty &d = rw->writerHistoryDriver->property;
        EXPECT_EQ(d.disableInlineKeyHash, c.keyHash[0]);
        EXPECT_EQ(d.disableInlineKeyHashInDispose, c.keyHash[1]);
        EXPECT_EQ(d.disableSerializeKeyInDispose, c.keyHash[2]);
        EXPECT_EQ(d.virtualHeartbeats, c.virtualHeartbeats);
        EXPECT_EQ(d.accessScope, c.groupScope);
        EXPECT_EQ(rw->accessScope, c.groupScope);
        // The optimizations are compared only for keyed writers of a user type; for the other rows
        // the table makes no statement about them.
        if (c.kind == 0x02 && c.keyKind == 2) {
            EXPECT_EQ(rw->filterOptimization, c.virtualHeartbeats ? 0 : 1);
            EXPECT_EQ(rw->keyOnlyFilterOptimization, c.virtualHeartbeats ? 0 : 1);
        }
        EXPECT_EQ(d.computeSampleSignature, c.signature);
        EXPECT_EQ(d.signatureKeyId, c.signature ? (int32_t)epoch : 0);
        EXPECT_EQ(d.filterOnSerializedDataDefault, 0) << "the type needs no filtering on serialized data";
        rw->properties = nullptr;
        ASSERT_EQ(destroy(w), 1) << logtest::allLogged();
    }
    // Returns the plug-in and the group to the state that SetUp gave them, before teardown
    // destroys the group and unregisters the type.
    plugin_.getKeyKind = nullptr;
    plugin_.getSerializedKeyMaxSize = nullptr;
    groupRow()->presentation.accessScope = 0;
}

/* A property value of the wrong kind refuses the enabling and leaves
 * nothing behind; the writer enables once the value is mended. */
TEST_F(WriterEnableTest, aDriverPropertyOfTheWrongKindRefusesTheEnabling)
{
    // The rows about durability use kind 1, since a volatile writer does not read those two
    // properties and would be enabled despite the bad value.
    const struct {
        const char *name;
        int32_t durability;
        const char *property;
        const char *value;
        const char *logged;
    } cases[] = {
        {"an unknown local durability", 1, "dds.data_writer.history.local_durability", "VOLATILE",
         "dds.data_writer.history.local_durability property. Unexpected value"},
        {"purging that is no boolean", 1, "dds.data_writer.history.purge_samples_after_acknowledgment", "maybe",
         "does not have a boolean value"},
        {"out-of-order write that is no boolean", 0, "dds.data_writer.history.allow_out_of_order_write", "perhaps",
         "does not have a boolean value"},
        {"a compliance mask that is no integer", 0, "dds.xtypes.compliance_mask", "none",
         "dds.xtypes.compliance_mask property"},
        {"an endianness outside -1, 0 and 1", 0, "dds.participant.endianness", "2",
         "dds.participant.endianness property. Unexpected value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        logtest::clearCaptured();
        // Lives for one row only, and the record's pointer to it is cleared before the row ends.
        prestest::OwnedList bad(2, 256, {{c.property, c.value}});
        PRESPsWriter *w = writer(0x02, 2);
        ASSERT_NE(w, nullptr);
        PRESPsServiceWriterRW *rw = row(w);
        rw->properties = bad.list();
        rw->settings.durabilityQosPolicy.kind = c.durability;
        expectRefused(w, c.logged);
        rw->properties = nullptr;
        // The same writer is enabled after the bad list has been taken away, so the refusal must
        // have left the record fit for a second attempt.
        ASSERT_EQ(enable(w), 1) << logtest::allLogged();
        ASSERT_EQ(destroy(w), 1);
    }
}

/* "dds.participant.endianness" reaches the protocol writers: the writer's
 * own value, else the participant's. */
TEST_F(WriterEnableTest, theEndiannessPropertyReachesTheProtocolWriters)
{
    record();
    ASSERT_NE(anon_, nullptr);
    std::vector<int32_t> seen;
    // Reliable and anonymous services hand over different property types: the endianness is a
    // direct member of the first and part of local in the second. Each hook therefore belongs to
    // one recorder and casts to that recorder's type.
    sr_->onCreate = [&](uint32_t, const void *property) {
        seen.push_back(static_cast<const COMMENDSrWriterServiceWriterProperty *>(property)->endianness);
    };
    anon_->onCreate = [&](uint32_t, const void *property) {
        seen.push_back(static_cast<const COMMENDAnonWriterServiceWriterProperty *>(property)->local.endianness);
    };
    prestest::OwnedList little(1, 128, {{"dds.participant.endianness", "1"}});
    prestest::OwnedList big(1, 128, {{"dds.participant.endianness", "0"}});
    const struct {
        const char *name;
        bool anonymous;
        PRESSequenceProperty *writerList;
        PRESSequenceProperty *participantList;
        // -1 is passed on when neither list names the property and stands for the platform's own
        // byte order. In the second row the writer's 1 wins over the participant's 0; in the third
        // the participant's 0 is used because the writer has no list.
        int32_t expected;
    } cases[] = {
        {"reliable, none: the platform's", false, nullptr, nullptr, -1},
        {"reliable, the writer's", false, little.list(), big.list(), 1},
        {"anonymous, the participant's", true, nullptr, big.list(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        ParticipantProperties participantList(participant_, c.participantList);
        PRESPsWriter *w = writer(0x02, 2);
        ASSERT_NE(w, nullptr);
        if (c.anonymous) markAnonymous(w);
        row(w)->properties = c.writerList;
        ASSERT_EQ(enable(w), 1) << logtest::allLogged();
        // One entry, although a reliable writer also gets a best-effort protocol writer: no hook
        // is set on that recorder, and without channels there is one session.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], c.expected);
        row(w)->properties = nullptr;
        ASSERT_EQ(destroy(w), 1);
    }
}

/* The participant announcement writers fragment only when the discovery
 * property asks for it (the writer's list before the participant's);
 * every other writer fragments; a value that is no boolean refuses the
 * enabling. */
TEST_F(WriterEnableTest, theAnnouncementWritersFragmentOnlyWhenTheDiscoveryPropertyAsks)
{
    record();
    ASSERT_NE(anon_, nullptr);
    std::vector<int32_t> seen;
    anon_->onCreate = [&](uint32_t, const void *property) {
        seen.push_back(
            static_cast<const COMMENDAnonWriterServiceWriterProperty *>(property)->local.fragmentationEnabled);
    };
    // Serves as the property name in the lists and again as the text looked for in the log, so the
    // refusal has to name the property at fault.
    const char *const NAME = "dds.participant.discovery_config.enable_fragmentation";
    prestest::OwnedList on(1, 128, {{NAME, "true"}});
    prestest::OwnedList off(1, 128, {{NAME, "false"}});
    prestest::OwnedList junk(1, 128, {{NAME, "sometimes"}});
    const struct {
        const char *name;
        // The full object id, passed to writer() in place of a bare kind. 0x000100C2 is the RTPS
        // id of the participant announcement writer; 0x02 is a user's writer, for which the
        // property is not consulted.
        uint32_t objectId;
        PRESSequenceProperty *writerList;
        PRESSequenceProperty *participantList;
        int32_t expected; /* -1: refused */
    } cases[] = {
        {"announcer, absent: no fragments", 0x000100C2u, nullptr, nullptr, 0},
        {"announcer, the participant's", 0x000100C2u, nullptr, on.list(), 1},
        {"announcer, the writer's before the participant's", 0x000100C2u, off.list(), on.list(), 0},
        {"bootstrap announcer, the writer's", 0x00010082u, on.list(), nullptr, 1},
        {"user writer, property off: fragments", 0x02u, off.list(), off.list(), 1},
        {"announcer, no boolean: refused", 0x000100C2u, junk.list(), nullptr, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        ParticipantProperties participantList(participant_, c.participantList);
        PRESPsWriter *w = writer(c.objectId, 2);
        ASSERT_NE(w, nullptr) << logtest::allLogged();
        markAnonymous(w);
        row(w)->properties = c.writerList;
        // The refused row has to fail before a protocol writer is asked for, hence the empty list.
        // The writer still exists as created and is destroyed like the others.
        if (c.expected < 0) {
            expectRefused(w, NAME);
            EXPECT_TRUE(seen.empty());
        } else {
            ASSERT_EQ(enable(w), 1) << logtest::allLogged();
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0], c.expected);
        }
        row(w)->properties = nullptr;
        ASSERT_EQ(destroy(w), 1);
    }
}

/* Runs on the thread it is posted to and keeps that thread's name. */
struct ThreadNameProbe {
    // First member, because the event thread passes back a pointer to the listener and onEvent
    // turns it into the probe.
    ORXEventListener listener{onEvent};
    // Set after the name has been written, with release order. The test reads it with acquire
    // order, so once it sees 1 it may read the name, which itself is not atomic.
    std::atomic<int> fired{0};
    char name[ORX_OSAPI_THREAD_NAME_LENGTH_MAX]{};

    static int32_t onEvent(const ORXEventListener *l, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *,
                           const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *)
    {
        auto *probe = reinterpret_cast<ThreadNameProbe *>(const_cast<ORXEventListener *>(l));
        // The name is read on the event thread itself, so it is what the system holds for the
        // running thread and not what was requested. On failure it becomes empty and the
        // comparison fails plainly.
        if (pthread_getname_np(pthread_self(), probe->name, sizeof(probe->name)) != 0) probe->name[0] = '\0';
        probe->fired.store(1, std::memory_order_release);
        return 0;
    }
};

/* A publisher's event thread is named within the 15 characters Linux
 * keeps: a long participant text is cut, never the suffix. */
TEST_F(WriterEnableTest, theBatchFlushThreadRunsUnderItsFifteenCharacterName)
{
    // Points into the live participant property, so writing here changes the text that the service
    // builds thread names from. The old content is saved and put back.
    char *text = service_->core.participant->property.facadeProperty.threadNameText;
    // Sized from the array member and not from text, which is a pointer and would give the size of
    // a pointer.
    char saved[sizeof(service_->core.participant->property.facadeProperty.threadNameText)];
    memcpy(saved, text, sizeof(saved));
    // A name is the prefix of 3 characters, up to 5 of the text, 4 marks and a suffix of 3.
    // "Sensors" is cut to "Senso", 3 + 5 + 4 + 3 = 15; "Pub" fits whole and gives 13. The last row
    // shows that the suffix changes with the kind of thread.
    const struct {
        const char *text;
        int32_t which;
        const char *expected;
    } names[] = {
        {"", PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH, "qCo####ABF"},
        {"Pub", PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH, "qCoPub####ABF"},
        {"Sensors", PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH, "qCoSenso####ABF"},
        {"Sensors", PRES_PS_WRITER_GROUP_EVENT_THREAD_TOPIC_QUERY, "qCoSenso####TQP"},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n.expected);
        snprintf(text, sizeof(saved), "%s", n.text);
        char name[ORX_OSAPI_THREAD_NAME_LENGTH_MAX];
        ASSERT_EQ(PRESPsService_writerGroupEventThreadName(name, service_, n.which), 1);
        EXPECT_STREQ(name, n.expected);
        EXPECT_LE(strlen(name), 15u);
    }

    /* The name the running thread has (text still "Sensors"). */
    PRESPsWriter *w = batchingWriter(1);
    ASSERT_NE(w, nullptr);
    const int32_t enabled = enable(w);
    // The text is restored before the result is asserted, so a failed enabling cannot leave the
    // changed text in the participant.
    memcpy(text, saved, sizeof(saved));
    ASSERT_EQ(enabled, 1) << logtest::allLogged();
    PRESPsServiceWriterGroupRW *group = groupRow();
    ASSERT_NE(group->batchEventThread, nullptr);
    ASSERT_NE(group->batchEventThread->generator, nullptr);
    // On the stack, so it must outlive the event. The wait below ends only when the event has run
    // or the poll gives up.
    ThreadNameProbe probe;
    const ORXNtpTime now = {0, 0};
    ORXEventCookie cookie = {};
    ORXEventGenerator *generator = &group->batchEventThread->generator->parent;
    // Posted to the generator of the flush thread with the time 0, so that it is due at once;
    // whatever thread runs it is the one whose name is wanted.
    ASSERT_EQ(generator->postEvent(generator, &now, &now, &probe.listener, &cookie, 0, nullptr), 1);
    ASSERT_TRUE(testsupport::pollUntil([&] { return probe.fired.load(std::memory_order_acquire) == 1; }));
    EXPECT_STREQ(probe.name, "qCoSenso####ABF");
    ASSERT_EQ(destroy(w), 1) << logtest::allLogged();
}


/* The send window's review period of the writer's protocol settings
 * reaches the protocol writer; a zero or negative one leaves the
 * service's own. */
TEST(ReliableWriterProperty, theSendWindowReviewPeriodComesFromTheSettings)
{
    struct Case {
        ORXNtpTime given;
        ORXNtpTime expected;
    };
    COMMENDSrWriterServiceWriterProperty serviceDefaults;
    COMMENDSrWriterServiceWriterProperty_setDefault(&serviceDefaults);
    // Taken from the service's defaults at run time, so the rows that expect no change stay right
    // if the default is altered.
    const ORXNtpTime own = serviceDefaults.sendWindowUpdatePeriod;
    // 0x19999999 of 2^32 is a tenth of a second. Zero and minus one second are no usable periods,
    // and for both the service's own value must remain.
    const Case cases[] = {
        {{0, 0x19999999u}, {0, 0x19999999u}}, /* 100 ms */
        {{2, 0}, {2, 0}},
        {{0, 0}, own},
        {{-1, 0}, own},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given.sec);
        PRESPsServiceWriterRW rw;
        // The record is built on the stack without a service. Zeroing it gives the fields that the
        // test does not set a defined value before the function reads the settings.
        memset(&rw, 0, sizeof(rw));
        PRESPsWriterProtocolSettings_initialize(&rw.settings.reliableProtocol);
        rw.settings.reliableProtocol.sendWindowUpdatePeriod = c.given;
        COMMENDSrWriterServiceWriterProperty p;
        // The defaults must be in place before the call below, because for a period that is zero
        // or negative that function leaves the field as it finds it.
        COMMENDSrWriterServiceWriterProperty_setDefault(&p);
        PRESPsService_fillReliableWriterProperty(&p, &rw);
        EXPECT_EQ(c.expected.sec, p.sendWindowUpdatePeriod.sec);
        EXPECT_EQ(c.expected.frac, p.sendWindowUpdatePeriod.frac);
    }
}

} // namespace
