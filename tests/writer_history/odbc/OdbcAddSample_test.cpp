// Adding samples to a durable history on a real SQLite file: one table of
// cases (kinds 0 to 4, keep-last and keep-all, the limits, instance
// replacement kinds 0 to 5 under full resources, coherent sets,
// destination order with tolerance, a zero lifespan, original-writer SNs),
// each step checked by its result and SN, and the rows read back with the
// sqlite3 tool; every case runs in both modes (in-memory state or not) and
// both commit modes (per operation, checkpoint volume).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OdbcAddFixture.h"
#include "writer_history/HistoryTestOwner.h"
#include "writer_history/memory/MemoryPlugin_impl.h"
#include "writer_history/memory/MemorySamples_impl.h"

namespace {

using odbcadd::AddFixture;
using odbcadd::AddInput;
using odbcadd::HistoryMode;
using odbcadd::WriterConfig;

// The expected sample rows below spell these kinds as digits: W is 0, U is 1, D is 2, DU is 3 and
// END is 4, so "4|3|2" is SN 4, a dispose with unregister, in state 2.
constexpr int32_t W = WRITER_HISTORY_ODBC_KIND_WRITE;
constexpr int32_t U = WRITER_HISTORY_ODBC_KIND_UNREGISTER;
constexpr int32_t D = WRITER_HISTORY_ODBC_KIND_DISPOSE;
constexpr int32_t DU = WRITER_HISTORY_ODBC_KIND_DISPOSE_UNREGISTER;
constexpr int32_t END = WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET;
// Both test loops pick this value out before they call add, so it only has to differ from the real
// kinds; it reaches neither history.
constexpr int32_t BEGIN = 100; /* opens a coherent set (no add) */

// One entry of a case's script, with the result it must give. The clock moves on by a second after
// each add, refused or not, so the steps of a case never share a reception time.
struct Step {
    int32_t kind;
    uint8_t key;
    int32_t rc;
    // A 0 does not tell whether the refused add used up an SN; the next successful step does.
    // After FULL or OUT_OF_ORDER the numbering goes on without a gap, while two expired writes in
    // ZeroLifespanConsumesTheSn make the following dispose SN 3.
    int64_t sn; /* of the added sample; 0 none */
    AddInput in = {};
};

// A script of steps for one writer and the database contents it must leave. The durable test runs
// it in each of the modes; the parity test reuses only the results and SNs, not the rows.
struct AddCase {
    const char *name;
    WriterConfig writer;
    std::vector<Step> steps;
    // Compared with a std::string, so it may not be null; each row ends in a newline, as the
    // sqlite3 tool prints it.
    const char *samples;   /* "sn|kind|state" rows */
    // Null leaves the instance rows unchecked, for cases that are about samples only.
    const char *instances; /* "key|registered|disposed" rows */
    /* The in-memory history gives the same results and SNs (its writers
     * expect acknowledgements: cases of samples born reclaimable, or of
     * behaviour the memory history keeps otherwise, are left out). */
    bool sameInMemoryHistory = true;
};

constexpr int32_t OK = ZEPH_WRITERHISTORY_RETCODE_OK;
constexpr int32_t FULL = ZEPH_WRITERHISTORY_RETCODE_FULL;
// Differs from FULL in the cause: here the replacement kind finds no instance it may take, as with
// kind 0, or kind 2 when no instance is disposed. FULL comes back when the instances it could take
// still hold unacknowledged samples.
constexpr int32_t NO_INSTANCE = ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
// The values are positional, in the field order of WriterConfig: keep-last, depth, three limits,
// replacement kind, best effort, source order, tolerance, zero lifespan. A field added in the
// middle of that struct would shift every such list here.
constexpr WriterConfig kKeepLast1 = {1, 1, -1, -1, -1, 0, 0, 0, 0, 0};
constexpr WriterConfig kKeepLast2 = {1, 2, -1, -1, -1, 0, 0, 0, 0, 0};
/* Two instances at most, every sample reclaimable at once (kept in the
 * database): replacement under full resources. */
constexpr WriterConfig replacing(int32_t kind) { return {0, 1, -1, 2, -1, kind, 1, 0, 0, 0}; }

// Gives a step a source timestamp in milliseconds. In DestinationOrderWithTolerance, with 1000 ms
// allowed, 99500 after 100000 is 500 ms back and accepted as SN 3; 98000 is at least 1500 ms
// behind either of them and is refused, so 100001 gets SN 4.
AddInput at(int64_t ms)
{
    AddInput in;
    in.sourceMs = ms;
    return in;
}

// State 2 in the rows is a sample still waiting for acknowledgement, state 4 one born reclaimable.
// As an example, ReplacementKindThreePrefersAlive disposes instance 1 (SN 1) and writes instance 2
// (SN 2), which fills both instance places. The write of instance 3 takes the place of instance 2,
// the alive one, although instance 1 is older; row 2 goes, and "1|2|4" and "3|0|4" remain. A
// case's position sets its writer's object id, and its name becomes part of a test name, so names
// must be unique and made of letters, digits or underscores.
const AddCase kCases[] = {
    {"KeepLastDepthOneReplacesTheInstancesSample",
     kKeepLast1,
     {{W, 1, OK, 1}, {W, 1, OK, 2}, {W, 2, OK, 3}, {W, 1, OK, 4}},
     "3|0|2\n4|0|2\n",
     "01|1|0\n02|1|0\n"},
    {"KeepLastDepthTwoKeepsTwo",
     kKeepLast2,
     {{W, 1, OK, 1}, {W, 1, OK, 2}, {W, 1, OK, 3}},
     "2|0|2\n3|0|2\n",
     "01|1|0\n"},
    {"KeepLastReplacesBeforeTheSampleLimit",
     {1, 1, 2, -1, -1, 0, 0, 0, 0, 0},
     {{W, 1, OK, 1}, {W, 2, OK, 2}, {W, 1, OK, 3}, {W, 3, FULL, 0}},
     "2|0|2\n3|0|2\n",
     nullptr,
     false}, /* at the sample limit the in-memory keep-last history drops another instance's sample */
    {"KeepAllKeepsEverySample",
     odbcadd::kKeepAll,
     {{W, 1, OK, 1}, {W, 2, OK, 2}, {W, 1, OK, 3}},
     "1|0|2\n2|0|2\n3|0|2\n",
     "01|1|0\n02|1|0\n"},
    {"MaxSamplesOfUnacknowledgedSamplesIsFull",
     {0, 1, 2, -1, -1, 0, 0, 0, 0, 0},
     {{W, 1, OK, 1}, {W, 2, OK, 2}, {W, 1, FULL, 0}, {W, 3, FULL, 0}},
     "1|0|2\n2|0|2\n",
     nullptr},
    {"MaxSamplesGivesWayToReclaimableSamples",
     {0, 1, 2, -1, -1, 0, 1, 0, 0, 0},
     {{W, 1, OK, 1}, {W, 2, OK, 2}, {W, 1, OK, 3}},
     "2|0|4\n3|0|4\n",
     nullptr},
    {"MaxSamplesPerInstance",
     {0, 1, -1, -1, 1, 0, 0, 0, 0, 0},
     {{W, 1, OK, 1}, {W, 1, FULL, 0}, {W, 2, OK, 2}},
     "1|0|2\n2|0|2\n",
     "01|1|0\n02|1|0\n",
     false}, /* the in-memory history reports a full instance as 13 */
    {"MaxSamplesPerInstanceGivesWayToReclaimableSamples",
     {0, 1, -1, -1, 1, 0, 1, 0, 0, 0},
     {{W, 1, OK, 1}, {W, 1, OK, 2}},
     "2|0|4\n",
     "01|1|0\n"},
    {"ReplacementKindZeroNeverReplaces",
     replacing(0),
     {{W, 1, OK, 1}, {W, 2, OK, 2}, {W, 3, NO_INSTANCE, 0}},
     "1|0|4\n2|0|4\n",
     "01|1|0\n02|1|0\n"},
    {"InstanceLimitTakesTheSamplesOfAnUnregisteredInstance",
     replacing(0),
     {{W, 1, OK, 1}, {U, 1, OK, 2}, {W, 2, OK, 3}, {W, 3, OK, 4}},
     "3|0|4\n4|0|4\n",
     "02|1|0\n03|1|0\n"},
    {"ReplacementKindOneReplacesTheOldestAlive",
     replacing(1),
     {{W, 1, OK, 1}, {W, 2, OK, 2}, {W, 3, OK, 3}},
     "2|0|4\n3|0|4\n",
     "02|1|0\n03|1|0\n"},
    {"ReplacementKindOneOfUnacknowledgedInstancesIsFull",
     {0, 1, -1, 2, -1, 1, 0, 0, 0, 0},
     {{W, 1, OK, 1}, {W, 2, OK, 2}, {W, 3, FULL, 0}},
     "1|0|2\n2|0|2\n",
     "01|1|0\n02|1|0\n"},
    {"ReplacementKindTwoReplacesTheOldestDisposed",
     replacing(2),
     {{W, 1, OK, 1}, {D, 2, OK, 2}, {W, 3, OK, 3}},
     "1|0|4\n3|0|4\n",
     "01|1|0\n03|1|0\n"},
    {"ReplacementKindTwoWithoutDisposedInstance",
     replacing(2),
     {{W, 1, OK, 1}, {W, 2, OK, 2}, {W, 3, NO_INSTANCE, 0}},
     "1|0|4\n2|0|4\n",
     "01|1|0\n02|1|0\n"},
    {"ReplacementKindThreePrefersAlive",
     replacing(3),
     {{D, 1, OK, 1}, {W, 2, OK, 2}, {W, 3, OK, 3}},
     "1|2|4\n3|0|4\n",
     "01|1|1\n03|1|0\n"},
    {"ReplacementKindThreeFallsBackToDisposed",
     replacing(3),
     {{D, 1, OK, 1}, {D, 2, OK, 2}, {W, 3, OK, 3}},
     "2|2|4\n3|0|4\n",
     "02|1|1\n03|1|0\n"},
    {"ReplacementKindFourPrefersDisposed",
     replacing(4),
     {{W, 1, OK, 1}, {D, 2, OK, 2}, {W, 3, OK, 3}},
     "1|0|4\n3|0|4\n",
     "01|1|0\n03|1|0\n"},
    {"ReplacementKindFiveTakesTheEarlier",
     replacing(5),
     {{W, 1, OK, 1, at(5000)}, {D, 2, OK, 2, at(9000)}, {W, 3, OK, 3, at(9500)}},
     "2|2|4\n3|0|4\n",
     "02|1|1\n03|1|0\n"},
    {"ReplacementKindFiveOnEqualTimesTakesTheDisposed",
     replacing(5),
     {{W, 1, OK, 1, at(7000)}, {D, 2, OK, 2, at(7000)}, {W, 3, OK, 3, at(7000)}},
     "1|0|4\n3|0|4\n",
     "01|1|0\n03|1|0\n"},
    {"UnregisterAndDisposeMoveTheInstance",
     odbcadd::kKeepAll,
     {{W, 1, OK, 1}, {U, 1, OK, 2}, {W, 2, OK, 3}, {DU, 2, OK, 4}, {W, 3, OK, 5}, {D, 3, OK, 6}},
     "1|0|2\n2|1|2\n3|0|2\n4|3|2\n5|0|2\n6|2|2\n",
     "01|0|0\n02|0|1\n03|1|1\n"},
    {"UnregisterWithIdentityKeepsTheInstanceRegistered",
     odbcadd::kKeepAll,
     {{W, 1, OK, 1},
      {U, 1, OK, 2,
       [] {
           // The fixture turns this flag into an identity GUID with object id 7. The unregister
           // still takes SN 2 and leaves a kind 1 row, but the instance row stays "01|1|0"; the
           // plain unregister in the case above ends at "01|0|0".
           AddInput in;
           in.identity = true;
           return in;
       }()}},
     "1|0|2\n2|1|2\n",
     "01|1|0\n"},
    {"WriteRevivesADisposedInstance",
     odbcadd::kKeepAll,
     {{W, 1, OK, 1}, {D, 1, OK, 2}, {W, 1, OK, 3}},
     "1|0|2\n2|2|2\n3|0|2\n",
     "01|1|0\n"},
    {"UnknownInstanceWithoutRegistration",
     odbcadd::kKeepAll,
     {{W, 1, ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND, 0,
       [] {
           // Key 1 has no instance yet and the add may not create one, so it fails before an SN is
           // taken: the ordinary write that follows gets SN 1.
           AddInput in;
           in.registerIfAbsent = false;
           return in;
       }()},
      {W, 1, OK, 1}},
     "1|0|2\n",
     "01|1|0\n"},
    {"CoherentSetEndsWithOneMarker",
     odbcadd::kKeepAll,
     {{BEGIN, 0, OK, 0},
      {W, 1, OK, 1},
      {W, 2, OK, 2},
      {END, 0, OK, 3},
      {BEGIN, 0, OK, 0},
      {W, 1, OK, 4},
      {END, 0, OK, 5}},
     "1|0|2\n2|0|2\n4|0|2\n5|4|2\n",
     nullptr},
    {"EmptyCoherentSet",
     odbcadd::kKeepAll,
     {{BEGIN, 0, OK, 0}, {END, 0, ZEPH_WRITERHISTORY_RETCODE_EMPTY_COHERENT_SET, 0}, {W, 1, OK, 1}},
     "1|0|2\n",
     nullptr},
    {"DestinationOrderWithTolerance",
     {0, 1, -1, -1, -1, 0, 0, 1, 1000, 0},
     {{W, 1, OK, 1, at(100000)},
      {W, 1, OK, 2, at(100000)},
      {W, 1, OK, 3, at(99500)},
      {W, 1, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_ORDER, 0, at(98000)},
      {W, 1, OK, 4, at(100001)}},
     "1|0|2\n2|0|2\n3|0|2\n4|0|2\n",
     nullptr},
    {"ZeroLifespanConsumesTheSn",
     {0, 1, -1, -1, -1, 0, 0, 0, 0, 1},
     {{W, 1, ZEPH_WRITERHISTORY_RETCODE_LIFESPAN_EXPIRED, 0},
      {W, 1, ZEPH_WRITERHISTORY_RETCODE_LIFESPAN_EXPIRED, 0},
      {D, 1, OK, 3}},
     "3|2|2\n",
     nullptr,
     false}, /* the in-memory history does not consume the expired write's SN */
    {"OwnOriginalWriterGivesTheSn",
     odbcadd::kKeepAll,
     {{W, 1, OK, 1},
      {W, 1, OK, 40,
       [] {
           // The next SN would be 2. Because the original-writer GUID is the writer's own, the
           // sample takes 40 instead, SNs 2 to 39 stay unused, and the next plain write continues
           // at 41.
           AddInput in;
           in.ownSn = 40;
           return in;
       }()},
      {W, 2, OK, 41}},
     "1|0|2\n40|0|2\n41|0|2\n",
     nullptr},
    {"OwnOriginalWriterSnBelowTheNextIsRefused",
     odbcadd::kKeepAll,
     {{W, 1, OK, 1},
      {W, 1, OK, 2},
      {W, 1, ZEPH_WRITERHISTORY_RETCODE_PRECONDITION, 0,
       [] {
           // Two samples are stored, so the next SN is 3 and an own SN of 1 lies below it. The
           // refusal uses up nothing: the following write still gets 3.
           AddInput in;
           in.ownSn = 1;
           return in;
       }()},
      {W, 1, OK, 3}},
     "1|0|2\n2|0|2\n3|0|2\n",
     nullptr,
     false}, /* refused here only: the in-memory history has no row key to keep */
};

// With a volume of 3 the third add of a case commits by itself, while a shorter case stays in the
// open transaction until the row queries commit it. Both paths must end in the same rows.
const HistoryMode kModes[] = {
    {"Database", 0, 1},
    {"InMemoryState", 1, 1},
    {"DatabaseCheckpoint", 0, 3},
    {"InMemoryStateCheckpoint", 1, 3},
};

// Holds pointers rather than copies because the test subtracts the array starts from them to get
// the case and mode numbers; they must point into kCases and kModes.
struct Param {
    const AddCase *c;
    const HistoryMode *m;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Param.
// Without it a failure would print the raw bytes of two pointers.
void PrintTo(const Param &p, std::ostream *os) { *os << p.c->name << "/" << p.m->name; }

std::vector<Param> allParams()
{
    std::vector<Param> out;
    // The loops take references on purpose: the address of a by-value loop variable would dangle
    // once the loop moved on. With 29 cases and 4 modes this gives 116 parameters.
    for (const AddCase &c : kCases)
        for (const HistoryMode &m : kModes) out.push_back({&c, &m});
    return out;
}

class OdbcAddSampleTable : public AddFixture, public ::testing::WithParamInterface<Param> {};

// Replays the script through the fixture's add, then compares three views of the outcome: the
// rows, the instance rows, and the counters the history keeps in memory.
TEST_P(OdbcAddSampleTable, ResultsSnsAndRows)
{
    const AddCase &c = *GetParam().c;
    // Each case owns a block of eight object ids, one per mode, so a ninth mode would run into the
    // next case's block. Case 2 in mode 3 gets 0x900 + 16 + 3 = 0x913.
    const uint32_t object = 0x900u + (uint32_t)(&c - kCases) * 8u + (uint32_t)(GetParam().m - kModes);
    makeHistory(object, c.writer, *GetParam().m);
    // A fatal assertion inside makeHistory leaves only makeHistory, so the null check has to be
    // repeated here before the loop uses the history.
    ASSERT_NE(h_, nullptr) << logtest::allLogged();
    int index = 0;
    for (const Step &s : c.steps) {
        // Counted from 1 and before the BEGIN test, so the number in a failure message is the
        // entry's place in the case's list, coherent-set openings included.
        ++index;
        if (s.kind == BEGIN) {
            beginCoherentSet();
            continue;
        }
        // No step expects -1, so a value left unwritten by add would show up as a mismatch.
        int64_t sn = -1;
        EXPECT_EQ(add(s.kind, s.key, s.in, &sn), s.rc) << "step " << index;
        EXPECT_EQ(sn, s.sn) << "step " << index;
        // A refusal such as FULL or OUT_OF_ORDER is an ordinary answer and must leave the history
        // usable; once this flag is set, later adds are refused with an error.
        EXPECT_EQ(h_->notAllowed, 0) << "step " << index;
    }
    EXPECT_EQ(sampleRows(), c.samples);
    if (c.instances != nullptr) {
        EXPECT_EQ(instanceRows(), c.instances);
    }
    /* The kept counts agree with the rows. */
    const std::string count = query("SELECT count(*) FROM WS" + suffix());
    // The sample count still includes rows already counted as deleted, hence the subtraction. The
    // newline matches the one the sqlite3 tool puts after the number.
    EXPECT_EQ(std::to_string(h_->state.sampleCount - h_->state.deletedRowCount) + "\n", count);
    // States below 4 are those not yet reclaimable. KeepAllKeepsEverySample has three rows in
    // state 2 and must count 3; MaxSamplesGivesWayToReclaimableSamples has two in state 4 and must
    // count 0.
    const std::string unacked = query("SELECT count(*) FROM WS" + suffix() + " WHERE sample_state < 4");
    EXPECT_EQ(std::to_string(h_->state.protocolUnackedCount) + "\n", unacked);
    if (HasFailure()) ADD_FAILURE() << "log:\n" << logtest::allLogged();
}

/* ---- Cases beyond the table ----------------------------------------------- */

class OdbcAddSampleTest : public AddFixture, public ::testing::WithParamInterface<HistoryMode> {
protected:
    uint32_t objectOf(uint32_t base) const { return base + (uint32_t)(&GetParam() - kModes); }
};

TEST_P(OdbcAddSampleTest, BestEffortVolatileWriterKeepsOnlyTheLastSn)
{
    // Has to be set before makeHistory, which creates the history from this property and does not
    // touch this field itself.
    property_.keepAcknowledgedSamples = 0;
    makeHistory(objectOf(0xE00u), {0, 1, -1, -1, -1, 0, 1, 0, 0, 0}, GetParam());
    int64_t sn = 0;
    for (int64_t k = 1; k <= 3; ++k) {
        ASSERT_EQ(add(W, (uint8_t)k, {}, &sn), OK);
        EXPECT_EQ(sn, k);
        /* Each add rewrote the WH row: a restart starts after it. */
        EXPECT_EQ(query("SELECT last_available_sn FROM WH WHERE id='" + suffix() + "'"), std::to_string(k) + "\n");
    }
    EXPECT_EQ(sampleRows(), "");
    EXPECT_EQ(h_->state.protocolUnackedCount, 0);
}

// With depth 2, the third add has to remove SN 1 and the fourth SN 2, and by then neither is in
// the cache. The history must find the oldest sample of the instance through its row.
TEST_P(OdbcAddSampleTest, KeepLastRemovesTheOldestSampleOnlyARowHolds)
{
    /* A one-sample cache: the older samples of the instance are rows only. */
    set("sample_cache_max_size", "1");
    makeHistory(objectOf(0xE10u), kKeepLast2, GetParam());
    for (int64_t k = 1; k <= 4; ++k) {
        int64_t sn = 0;
        ASSERT_EQ(add(W, 1, {}, &sn), OK);
        EXPECT_EQ(sn, k);
    }
    EXPECT_EQ(sampleRows(), "3|0|2\n4|0|2\n");
    EXPECT_EQ(h_->state.sampleCount - h_->state.deletedRowCount, 2);
    // The removed samples were unacknowledged too, so removal has to lower both counters even when
    // just a row held the sample; if it did not, they would read 4 here.
    EXPECT_EQ(h_->state.protocolUnackedCount, 2);
    EXPECT_EQ(h_->state.nonReclaimableCount, 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, OdbcAddSampleTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<HistoryMode> &caseInfo) { return caseInfo.param.name; });

/* ---- The same cases against the in-memory history ----------------------- */

/* An in-memory history of the case's writer. */
struct MemoryWriter {
    // The listener is built from this member's address, so a MemoryWriter has to stay where it was
    // constructed and must not be copied or moved.
    whtest::Owner owner;
    whtest::PropertyHolder holder;
    struct ZEPH_WriterHistory_Listener listener;
    struct ZEPH_WriterHistory_Plugin *plugin = nullptr;
    // Stays null when the plug-in or the history could not be created. A constructor has no return
    // value, so the caller checks this before the first add.
    struct WriterHistoryMemory *history = nullptr;
    // Passed for both GUID arguments at creation and again as the original writer's GUID in add,
    // which is what makes a given own SN count as this writer's.
    struct MIGRtpsGuid guid = {1, 2, 3, 0x102};

    explicit MemoryWriter(const WriterConfig &w)
    {
        struct ZEPH_WriterHistory_Property &p = holder.property;
        p.historyKind = w.keepLast ? ZEPH_WRITER_HISTORY_KEEP_LAST : ZEPH_WRITER_HISTORY_KEEP_ALL;
        p.historyDepth = w.depth;
        p.maxSamples = w.maxSamples;
        // The initial count follows the limit where there is one, since the default of 8 would
        // exceed a limit of 2. The instances below are treated the same way.
        p.initialSamples = w.maxSamples != -1 ? w.maxSamples : 8;
        p.maxInstances = w.maxInstances;
        p.initialInstances = w.maxInstances != -1 ? w.maxInstances : 4;
        p.maxSamplesPerInstance = w.maxSamplesPerInstance;
        p.instanceReplacementKind = w.replacementKind;
        p.destinationOrderKind = w.bySourceTime;
        p.sourceTimestampTolerance = {w.toleranceMs / 1000, (uint32_t)(w.toleranceMs % 1000) * 4294912u};
        if (w.zeroLifespan) p.lifespan = {0, 0};
        listener = whtest::makeListener(&owner);
        void *handle = nullptr;
        if (ZEPH_WriterHistory_MemoryPlugin_create(&plugin) != ZEPH_WRITERHISTORY_RETCODE_OK) return;
        if (plugin->createHistory(plugin, &handle, &p, &listener, &guid, &guid, nullptr, nullptr, 0, nullptr,
                                  nullptr) == ZEPH_WRITERHISTORY_RETCODE_OK) {
            history = (struct WriterHistoryMemory *)handle;
        }
    }
    ~MemoryWriter()
    {
        // The history goes first, because destroying it is a call through the plug-in's own table.
        if (history != nullptr) plugin->destroyHistory(plugin, history, nullptr);
        if (plugin != nullptr) plugin->destroy(plugin);
    }
    /* One add; the SN of the sample (0: none), its loan back at once. */
    int32_t add(const Step &s, const struct ORXNtpTime &now, int64_t *sn)
    {
        // Static, so its address stays valid after this call returns, however long the history
        // holds on to it.
        static int userData = 0;
        const struct MIGRtpsKeyHash key = odbcadd::keyOf(s.key);
        // The largest fraction, 999 * 4294912 = 4290617088, still fits in 32 bits. For the default
        // of -1 the value is meaningless, and a null pointer is passed in its place.
        const struct ORXNtpTime source = {s.in.sourceMs / 1000, (uint32_t)(s.in.sourceMs % 1000) * 4294912u};
        struct WriterHistoryMemoryOriginalWriterInfo own = {guid, VRAKSequenceNumber_fromBits((uint64_t)s.in.ownSn)};
        struct MIGRtpsGuid identity = {};
        if (s.in.identity) identity.objectId = 7;
        int32_t count = 0;
        struct ZEPH_WriterHistory_Sample *sample = nullptr;
        int32_t id = 0;
        const int32_t rc = WriterHistoryMemoryPlugin_addSample(
            plugin, &count, &sample, &id, nullptr, nullptr, history, (uint32_t)s.kind, &key,
            s.in.sourceMs >= 0 ? &source : nullptr, 0, &userData, nullptr, nullptr, &identity,
            s.in.ownSn != 0 ? &own : nullptr, nullptr, &now, 0, s.in.registerIfAbsent ? 1 : 0, 1, nullptr, nullptr);
        *sn = 0;
        // The SN is copied out before the loan is returned, because after that the sample no
        // longer belongs to the caller.
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OK && count > 0 && sample != nullptr) {
            *sn = (int64_t)VRAKSequenceNumber_toBits(&sample->sn);
            int32_t freed = 0;
            (void)WriterHistoryMemoryPlugin_returnSampleLoan(plugin, &freed, history, sample, &now, nullptr);
        }
        return rc;
    }
};

// Picks the cases whose results hold for both histories. Best-effort writers are left out because
// MemoryWriter has no counterpart for that field; of the 29 cases, 13 remain. The pointers lead
// into the static kCases and stay valid for the whole run.
std::vector<const AddCase *> memoryCases()
{
    std::vector<const AddCase *> out;
    for (const AddCase &c : kCases)
        if (c.sameInMemoryHistory && !c.writer.bestEffort) out.push_back(&c);
    return out;
}

class OdbcAddSampleMemoryParity : public ::testing::TestWithParam<const AddCase *> {};

// Checks against the same expected values as the durable test instead of running both histories
// side by side, so a changed expectation in kCases affects both tests.
TEST_P(OdbcAddSampleMemoryParity, SameResultsAndSns)
{
    const AddCase &c = *GetParam();
    MemoryWriter w(c.writer);
    ASSERT_NE(w.history, nullptr);
    // Same start time and one-second step as the fixture's clock, so that both histories see equal
    // times at equal steps.
    struct ORXNtpTime now = {1000, 0};
    int index = 0;
    for (const Step &s : c.steps) {
        ++index;
        if (s.kind == BEGIN) {
            // The zero group SN matches what the fixture's beginCoherentSet stores in the durable
            // history. As there, opening a set does not advance the clock.
            const struct VRAKSequenceNumber group = {0, 0};
            ASSERT_EQ(WriterHistoryMemoryPlugin_beginCoherentChanges(w.plugin, w.history, &group), 0);
            continue;
        }
        int64_t sn = -1;
        EXPECT_EQ(w.add(s, now, &sn), s.rc) << "step " << index;
        EXPECT_EQ(sn, s.sn) << "step " << index;
        now.sec += 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OdbcAddSampleMemoryParity, ::testing::ValuesIn(memoryCases()),
                         [](const ::testing::TestParamInfo<const AddCase *> &caseInfo) {
                             return caseInfo.param->name;
                         });

INSTANTIATE_TEST_SUITE_P(Cases, OdbcAddSampleTable, ::testing::ValuesIn(allParams()),
                         [](const ::testing::TestParamInfo<Param> &caseInfo) {
                             // The case name alone would repeat once per mode, and GoogleTest
                             // requires unique parameter names; the mode makes it, for example,
                             // KeepAllKeepsEverySample_Database.
                             return std::string(caseInfo.param.c->name) + "_" + caseInfo.param.m->name;
                         });

} // namespace
