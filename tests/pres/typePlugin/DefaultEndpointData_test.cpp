/* Default participant and endpoint data: properties, sample and key pools,
 * the key-hash stream, writer-loaned samples and builtin-type sizes. */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/WriterBufferPool.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "TypePluginTestSupport.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

using typeplugintest::Attributes;

/* Samples made by the test creators: a counter of the live ones. */
int g_liveObjects = 0;

// Matches the parameterless creator signature. The value 7 marks a sample as coming from here, as
// createWithParams stores 9 instead.
void *createObject()
{
    ++g_liveObjects;
    return new int(7);
}

// Must be paired one to one with createObject. The counter drops on each call, so a second delete
// of one object would show up as a negative count in TearDown.
void deleteObject(void *object)
{
    --g_liveObjects;
    delete (int *)object;
}

// Counts calls for one creator/deleter pair. The endpoint data gets its address as the opaque
// parameter, so the record must outlive that endpoint data.
struct ParamRecord {
    int creates = 0;
    int deletes = 0;
};

// This creator form hands the object back through result and uses its return value as the success
// flag, with 1 meaning created. It also raises g_liveObjects, so the leak check in TearDown covers
// both creator forms.
int32_t createWithParams(void **result, void *param)
{
    ++((ParamRecord *)param)->creates;
    ++g_liveObjects;
    *result = new int(9);
    return 1;
}

// Takes the address of the object pointer, unlike deleteObject, and clears the pointer once the
// object is gone.
void deleteWithParams(void **object, void *param)
{
    ++((ParamRecord *)param)->deletes;
    --g_liveObjects;
    delete (int *)*object;
    *object = nullptr;
}

// Ignores its arguments and gives every loaned sample 48 bytes. The loan tests fill exactly that
// many bytes with memset, so a smaller value here would make them write past the sample.
uint32_t loanSize(PRESTypePluginEndpointData, const void *, const void *, const void *) { return 48; }

// Base fixture of the tests here. It owns the plug-in description that the endpoint infos point
// to, and it treats a non-zero count of live objects at the end of a test as a leak or a double
// delete.
class DefaultEndpointDataTest
    : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        // The counter is a global, so a test that ended with a wrong count would otherwise spoil
        // the ones after it.
        g_liveObjects = 0;
        plugin_.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
        plugin_.getWriterLoanedSampleSize = loanSize;
        plugin_.endpointTypeName = "Shape";
    }
    void TearDown() override
    {
        // Holds only if the test body has already deleted its endpoint data, because pooled
        // samples and keys stay alive until then.
        EXPECT_EQ(g_liveObjects, 0);
        ModuleLogFixture::TearDown();
    }

    // Builds a valid reader description that tests then alter one field at a time. The result is a
    // copy, but its typePlugin points at the fixture's plugin_, so it must not outlive the
    // fixture. The key pool limits are fixed at one initial key and three at most.
    PRESTypePluginEndpointInfo readerInfo(int32_t initial, int32_t max)
    {
        // Zeroing first leaves the properties, the compression plug-in and the batching fields
        // unset unless a test fills them in.
        PRESTypePluginEndpointInfo info = {};
        info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_READER;
        info.initialSamples = initial;
        info.maxSamples = max;
        info.keyPoolEnabled = 1;
        info.initialKeys = 1;
        info.maxKeys = 3;
        info.typePlugin = &plugin_;
        return info;
    }

    PRESTypePlugin plugin_{};
};

TEST_F(DefaultEndpointDataTest, ParticipantDataReadsHistoryAndCacheProperties)
{
    const char *odbcName = PRES_TYPEPLUGIN_ODBC_HISTORY_PLUGIN_NAME;
    const char *cache = PRES_TYPEPLUGIN_PROPERTY_ODBC_SAMPLE_CACHE_INIT_SIZE;
    // One table row: the properties to pass, whether creation should succeed, and the resulting
    // fields. For a failing row the two numbers go unused and logLine names the text that must be
    // logged.
    struct Case {
        std::vector<std::pair<std::string, std::string>> properties;
        bool created;
        int32_t odbc;
        int32_t cacheSize;
        const char *logLine;
    };
    // A negative cache size is accepted and becomes 0, while a value with trailing text fails as a
    // whole: "12abc" is not read as 12. Only the exact ODBC plug-in name turns odbcHistory on; the
    // builtin memory plug-in name leaves it at 0.
    const Case cases[] = {
        {{}, true, 0, 32, nullptr},
        {{{"dds.data_writer.history.plugin_name", odbcName}}, true, 1, 32, nullptr},
        {{{"dds.data_writer.history.plugin_name", "dds.data_writer.history.memory_plugin.builtin"}},
         true,
         0,
         32,
         nullptr},
        {{{cache, "9"}}, true, 0, 9, nullptr},
        {{{cache, "-5"}}, true, 0, 0, nullptr},
        {{{cache, ""}}, true, 0, 32, nullptr},
        {{{cache, "12abc"}}, false, 0, 0, "ODBC cache size"},
        {{{"dds.sample_assignability.accept_unknown_enum_value", "maybe"}},
         false,
         0,
         0,
         "sample assignability property"},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        std::vector<PRESProperty> items;
        // The reference matters: the properties keep raw pointers from c_str(), which must point
        // into the table's strings. A copy of the pair would die at the end of each pass and leave
        // them dangling.
        for (const auto &p : c.properties) {
            items.push_back(PRESProperty{(char *)p.first.c_str(), (char *)p.second.c_str(), 0});
        }
        PRESTypePluginParticipantInfo info = {};
        info.properties.length = (uint32_t)items.size();
        info.properties.properties = items.empty() ? nullptr : items.data();
        PRESTypePluginDefaultParticipantData *data = PRESTypePluginDefaultParticipantData_new(&info);
        // Creation has to match the row in both directions, so a bad value that is accepted fails
        // just as a good one that is refused. Failing rows then check the log and skip the field
        // checks, as there is no data to read.
        ASSERT_EQ(data != nullptr, c.created) << (c.logLine ? c.logLine : "");
        if (data == nullptr) {
            EXPECT_TRUE(logtest::logged(c.logLine)) << logtest::allLogged();
            continue;
        }
        EXPECT_EQ(data->odbcHistory, c.odbc);
        EXPECT_EQ(data->odbcSampleCacheInitSize, c.cacheSize);
        // These three have the same values in each successful row, so none of the properties in
        // the table affects them.
        EXPECT_EQ(data->reserved1, -2);
        EXPECT_EQ(data->reserved2, 0);
        EXPECT_EQ(data->reserved3, -2);
        PRESTypePluginDefaultParticipantData_delete(data);
    }
}

// With maxSamples 3 the pool lends 3 + 1 = 4 samples before it runs dry. Only the two initial ones
// are built up front; the others are made on demand.
TEST_F(DefaultEndpointDataTest, ReaderSamplePoolHoldsMaxSamplesPlusOne)
{
    const PRESTypePluginEndpointInfo info = readerInfo(2, 3);
    PRESTypePluginDefaultEndpointData *data =
        PRESTypePluginDefaultEndpointData_new(nullptr, &info, createObject, deleteObject, createObject, deleteObject);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(g_liveObjects, 2); /* the initial samples */
    std::vector<std::pair<void *, void *>> taken;
    std::set<void *> distinct;
    for (int i = 0; i < 4; ++i) {
        void *handle = nullptr;
        void *sample = PRESTypePluginDefaultEndpointData_getSample(data, &handle);
        ASSERT_NE(sample, nullptr) << i;
        EXPECT_EQ(*(int *)sample, 7);
        // The handle points at a slot holding the sample pointer. The caller must keep it, since
        // returnSample takes the sample and its handle together.
        EXPECT_EQ(*(void **)handle, sample);
        taken.emplace_back(sample, handle);
        distinct.insert(sample);
    }
    EXPECT_EQ(distinct.size(), 4u);
    void *handle = nullptr;
    // The fifth request finds all four samples out and gets null instead of growing the pool.
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_getSample(data, &handle), nullptr);
    // The pool is empty at this point, so the one sample given back is the only one the next
    // request can get.
    PRESTypePluginDefaultEndpointData_returnSample(data, taken[1].first, taken[1].second);
    void *again = PRESTypePluginDefaultEndpointData_getSample(data, &handle);
    EXPECT_EQ(again, taken[1].first);
    // The second sample is out again under the same address, so going through the recorded pairs
    // gives each of the four samples back exactly once.
    for (auto &t : taken) {
        PRESTypePluginDefaultEndpointData_returnSample(data, t.first, t.second);
    }
    PRESTypePluginDefaultEndpointData_delete(data);
    // Running out of samples is an ordinary result for the caller, not an error: the refused
    // request must not have logged anything.
    EXPECT_TRUE(logtest::loggedLines().empty()) << logtest::allLogged();
}

// Creation must still succeed when no sample pool is wanted. The pool pointer stays null, and
// getSample answers null instead of reading through it.
TEST_F(DefaultEndpointDataTest, SamplePoolOnlyForReadersWithSamplesAndCreators)
{
    struct Case {
        const char *name;
        int32_t kind;
        int32_t maxSamples;
        bool creators;
    };
    // Each row breaks just one of the three conditions and keeps the other two, so a failure
    // points to the condition that was not honoured.
    const Case cases[] = {{"reader maxSamples 0", PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 0, true},
                          {"writer", PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER, 5, true},
                          {"no creators", PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, 5, false}};
    for (const Case &c : cases) {
        PRESTypePluginEndpointInfo info = readerInfo(1, c.maxSamples);
        info.endpointKind = c.kind;
        PRESTypePluginDefaultEndpointData *data =
            c.creators
                ? PRESTypePluginDefaultEndpointData_new(nullptr, &info, createObject, deleteObject, nullptr, nullptr)
                : PRESTypePluginDefaultEndpointData_new(nullptr, &info, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(data, nullptr) << c.name;
        EXPECT_EQ(data->pool->samplePool, nullptr) << c.name;
        void *handle = nullptr;
        EXPECT_EQ(PRESTypePluginDefaultEndpointData_getSample(data, &handle), nullptr) << c.name;
        PRESTypePluginDefaultEndpointData_delete(data);
    }
}

// Covers the creator form that carries a parameter, for samples and for keys. The same two
// functions serve both, so only the parameter tells the calls apart.
TEST_F(DefaultEndpointDataTest, ParameterisedCreatorsGetTheirParameters)
{
    const PRESTypePluginEndpointInfo info = readerInfo(1, 1);
    // Separate records reveal a mix-up: if the key creator were handed the sample parameter,
    // keys.creates would stay 0 and samples.creates would be too high.
    ParamRecord samples;
    ParamRecord keys;
    PRESTypePluginDefaultEndpointData *data = PRESTypePluginDefaultEndpointData_newWithNotification(
        nullptr, &info, createWithParams, &samples, deleteWithParams, &samples, createWithParams, &keys,
        deleteWithParams, &keys);
    ASSERT_NE(data, nullptr);
    // The single initial sample is built during creation; the key creator has not been needed yet.
    EXPECT_EQ(samples.creates, 1);
    // This sample is made directly and does not come from the pool. It has no handle and must go
    // back through deleteSample, not returnSample.
    void *direct = PRESTypePluginDefaultEndpointData_createSample(data);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(*(int *)direct, 9);
    PRESTypePluginDefaultEndpointData_deleteSample(data, direct);
    void *handle = nullptr;
    void *key = PRESTypePluginDefaultEndpointData_getKey(data, &handle);
    ASSERT_NE(key, nullptr);
    // The first getKey builds the key pool with its one initial key, and that same key is the one
    // lent.
    EXPECT_EQ(keys.creates, 1);
    PRESTypePluginDefaultEndpointData_returnKey(data, key, handle);
    PRESTypePluginDefaultEndpointData_delete(data);
    // Compared only after the endpoint data is gone, since the pooled objects are destroyed with
    // it. Equal counts show that each delete received the same parameter as its create.
    EXPECT_EQ(samples.creates, samples.deletes);
    EXPECT_EQ(keys.creates, keys.deletes);
}

TEST_F(DefaultEndpointDataTest, KeyPoolMadeOnFirstUseForReadersOnly)
{
    PRESTypePluginEndpointInfo info = readerInfo(1, 1);
    PRESTypePluginDefaultEndpointData *data =
        PRESTypePluginDefaultEndpointData_new(nullptr, &info, createObject, deleteObject, createObject, deleteObject);
    ASSERT_NE(data, nullptr);
    // Creating the endpoint does not build the key pool, even though the info enables it; the
    // first getKey below does.
    EXPECT_EQ(data->pool->keyPool, nullptr);
    std::vector<std::pair<void *, void *>> keys;
    // The pool starts with one key and grows to three. Unlike the sample pool it has no extra
    // element, so the fourth request is refused.
    for (int i = 0; i < 3; ++i) {
        void *handle = nullptr;
        void *key = PRESTypePluginDefaultEndpointData_getKey(data, &handle);
        ASSERT_NE(key, nullptr) << i;
        keys.emplace_back(key, handle);
    }
    void *handle = nullptr;
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_getKey(data, &handle), nullptr); /* maxKeys 3 */
    for (auto &k : keys) {
        PRESTypePluginDefaultEndpointData_returnKey(data, k.first, k.second);
    }
    PRESTypePluginDefaultEndpointData_delete(data);

    // Variant 0 is a writer with the key pool enabled, variant 1 a reader with it disabled. Either
    // condition alone must prevent the pool.
    for (int variant = 0; variant < 2; ++variant) {
        // Starts again from a plain reader, so that variant 1 does not inherit the writer kind set
        // by variant 0.
        info = readerInfo(1, 1);
        if (variant == 0) {
            info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER;
        } else {
            info.keyPoolEnabled = 0;
        }
        data = PRESTypePluginDefaultEndpointData_new(nullptr, &info, createObject, deleteObject, createObject,
                                                     deleteObject);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(PRESTypePluginDefaultEndpointData_getKey(data, &handle), nullptr) << variant;
        // Checked after getKey, because a refused request must not leave a pool behind either.
        EXPECT_EQ(data->pool->keyPool, nullptr);
        PRESTypePluginDefaultEndpointData_delete(data);
    }
}

// Endpoint properties are laid over the participant's values, not used in place of them. The enum
// setting comes from the participant and the union setting from the endpoint, and both must be
// present in the result.
TEST_F(DefaultEndpointDataTest, EndpointAssignabilityOverParticipantValues)
{
    const Attributes participantProps{{"dds.sample_assignability.accept_unknown_enum_value", "true"}};
    // Copies only the list's length and pointer, so participantProps has to stay alive while pinfo
    // is used.
    PRESTypePluginParticipantInfo pinfo = {*participantProps.list()};
    PRESTypePluginDefaultParticipantData *pd = PRESTypePluginDefaultParticipantData_new(&pinfo);
    ASSERT_NE(pd, nullptr);
    PRESTypePluginEndpointInfo info = readerInfo(1, 1);
    const Attributes endpointProps{{"dds.sample_assignability.accept_unknown_union_discriminator", "2"}};
    info.properties = *endpointProps.list();
    info.forceMd5KeyHash = 1;
    // Any non-null address will do here: compression counts as enabled because the pointer is set,
    // whatever it points to.
    int compression = 0;
    info.compressionPlugin = &compression;
    PRESTypePluginDefaultEndpointData *data =
        PRESTypePluginDefaultEndpointData_new(pd, &info, createObject, deleteObject, nullptr, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->interpreter.sampleAssignability.acceptUnknownEnumValue, 1);
    EXPECT_EQ(data->interpreter.sampleAssignability.acceptUnknownUnionDiscriminator, 2);
    EXPECT_EQ(data->interpreter.forceMd5KeyHash, 1);
    EXPECT_EQ(data->compressionEnabled, 1);
    // The endpoint data keeps the participant pointer itself, so the participant data must be
    // deleted after its endpoints.
    EXPECT_EQ(data->participantData, pd);
    // The interpreter's program context points back to its owner, so the endpoint data cannot be
    // moved or copied bytewise without mending this pointer.
    EXPECT_EQ(data->interpreter.programContext.endpointData, data);
    PRESTypePluginDefaultEndpointData_delete(data);

    // An out-of-range value in the endpoint's own properties makes the whole creation fail, even
    // with valid participant values. The samples made so far must be released, and pd still
    // belongs to the caller.
    const Attributes badProps{{"dds.sample_assignability.accept_unknown_union_discriminator", "7"}};
    info.properties = *badProps.list();
    logtest::clearCaptured();
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_new(pd, &info, createObject, deleteObject, nullptr, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("sample assignability property")) << logtest::allLogged();
    PRESTypePluginDefaultParticipantData_delete(pd);
}

// Checks the key-hash buffer length for the two serialized key sizes. The larger one decides, a
// cap applies when an info with the default plug-in kind is passed, and sizes beyond INT32 are
// refused.
TEST_F(DefaultEndpointDataTest, KeyHashStreamSizes)
{
    PRESTypePluginEndpointInfo info = readerInfo(1, 1);
    // A copy that differs only in its kind, so the uncapped result of the flat data row can come
    // from nothing else.
    PRESTypePlugin flat = plugin_;
    flat.typePluginKind = PRES_TYPEPLUGIN_KIND_FLAT_DATA;
    PRESTypePluginEndpointInfo flatInfo = info;
    flatInfo.typePlugin = &flat;
    struct Case {
        const char *name;
        const PRESTypePluginEndpointInfo *info;
        uint32_t v1;
        uint32_t v2;
        int32_t result;
        uint32_t streamLength; /* 0: no buffer */
        bool sample;
    };
    // For 20 and 40 the buffer gets 40 bytes, for 12 and 8 it gets 12. Two zero sizes succeed
    // without a buffer or a sample. 0x80000000 is 2147483648, one more than an INT32 can hold, and
    // is refused in either position.
    const Case cases[] = {
        {"both zero", &info, 0, 0, 1, 0, false},
        {"larger of the two", nullptr, 20, 40, 1, 40, true},
        {"short key with info", &info, 12, 8, 1, 12, true},
        {"long key capped", &info, 100000, 70000, 1, PRES_TYPEPLUGIN_KEY_HASH_STREAM_MAX_SIZE, true},
        {"flat data not capped", &flatInfo, 5000, 10, 1, 5000, true},
        {"V1 too large", &info, 0x80000000u, 4, 0, 0, false},
        {"V2 too large", &info, 4, 0x80000000u, 0, 0, false},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        PRESTypePluginDefaultEndpointData *data =
            PRESTypePluginDefaultEndpointData_new(nullptr, &info, createObject, deleteObject, nullptr, nullptr);
        ASSERT_NE(data, nullptr);
        // Taken after creation because the reader already holds its one initial sample. The
        // difference below then counts only the key-hash sample.
        const int live = g_liveObjects;
        // The endpoint is always created from the plain info; only the info passed in this call
        // varies. The cap is therefore decided by this argument, and a null one is allowed.
        EXPECT_EQ(PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo(data, c.info, c.v1, c.v2), c.result)
            << c.name;
        const ORXCdrStream &stream = data->interpreter.keyHashStream;
        EXPECT_EQ(stream.length, c.streamLength) << c.name;
        EXPECT_EQ(stream.bufferStart != nullptr, c.streamLength != 0) << c.name;
        EXPECT_EQ(stream.cursor, stream.bufferStart) << c.name;
        // The big-endian setup is expected in all rows, including the refused ones and the one
        // without a buffer.
        EXPECT_EQ(stream.encapsulationId, ORX_CDR_ENCAPSULATION_ID_CDR_BE) << c.name;
        EXPECT_EQ(stream.endianness, ORX_CDR_BIG_ENDIAN) << c.name;
        EXPECT_EQ(data->keyHashSample != nullptr, c.sample) << c.name;
        EXPECT_EQ(g_liveObjects - live, c.sample ? 1 : 0) << c.name;
        if (c.result == 1) {
            // The sizes are stored as given, not capped: the row with 100000 and 70000 keeps both
            // numbers although its buffer is shorter.
            EXPECT_EQ(data->interpreter.serializedKeyMaxSizeV1, c.v1) << c.name;
            EXPECT_EQ(data->interpreter.serializedKeyMaxSizeV2, c.v2) << c.name;
        } else {
            EXPECT_TRUE(logtest::logged("exceeds max. representable INT32")) << logtest::allLogged();
        }
        PRESTypePluginDefaultEndpointData_delete(data);
    }
    /* Without a sample creator the key-hash sample cannot be made. */
    PRESTypePluginEndpointInfo writer = info;
    writer.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER;
    PRESTypePluginDefaultEndpointData *data =
        PRESTypePluginDefaultEndpointData_new(nullptr, &writer, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(data, nullptr);
    logtest::clearCaptured();
    // Both sizes are valid, so the missing sample creator is the only reason left for the failure.
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_createMD5Stream(data, 8, 8), 0);
    EXPECT_TRUE(logtest::logged("!create sample")) << logtest::allLogged();
    PRESTypePluginDefaultEndpointData_delete(data);
}

/* ---- Writer-loaned samples ------------------------------------------------ */

class LoanTest : public DefaultEndpointDataTest {
protected:
    // Sets up a writer, since readers cannot lend samples. It passes no creators because loaned
    // memory is sized through getWriterLoanedSampleSize, so g_liveObjects stays at 0 in these
    // tests.
    void SetUp() override
    {
        DefaultEndpointDataTest::SetUp();
        PRESTypePluginEndpointInfo info = readerInfo(1, 1);
        info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER;
        data_ = PRESTypePluginDefaultEndpointData_new(nullptr, &info, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(data_, nullptr);
    }
    void TearDown() override
    {
        // Must come before the base TearDown, which checks for live objects. Samples still on loan
        // are released here too.
        PRESTypePluginDefaultEndpointData_delete(data_);
        DefaultEndpointDataTest::TearDown();
    }
    // Takes one loan with a limit of three samples and returns null once all three are out.
    void *loan()
    {
        const PRESTypePluginAllocationSettings settings = {1, 3, 1};
        return PRESTypePluginDefaultEndpointData_getWriterLoanedSample(data_, &settings, nullptr, nullptr);
    }
    // The header lies directly in front of the sample, so stepping back by its size reaches it.
    // Use this only on pointers that came from a loan; other memory has no header there.
    int32_t state(void *sample)
    {
        return ((PRESTypePluginWriterLoanedSampleHeader *)((char *)sample -
                                                           sizeof(PRESTypePluginWriterLoanedSampleHeader)))
            ->state;
    }
    int32_t inUse() { return VRAKInlineList_getSize(data_->pool->inUseWriterLoanedSamples); }
    int32_t freeCount() { return VRAKInlineList_getSize(data_->pool->freeWriterLoanedSamples); }

    PRESTypePluginDefaultEndpointData *data_ = nullptr;
};

// Follows one sample from allocated to removed, on to serialized, back to removed and then
// allocated again. State and list membership have to change together, so the tests check both
// after each step.
TEST_F(LoanTest, SampleWalksThroughItsStates)
{
    void *sample = loan();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(data_->pool->writerLoanedSampleSize, 48u);
    // The state read next must still be ALLOCATED, which shows that the 48 bytes do not overlap
    // the header in front of them.
    memset(sample, 0xAB, 48); /* the whole sample is the caller's */
    EXPECT_EQ(state(sample), PRES_TYPEPLUGIN_LOANED_SAMPLE_ALLOCATED);
    EXPECT_EQ(inUse(), 1);
    // The last argument selects which state is acceptable. With 1 the sample must be on loan; with
    // 0 a removed sample passes, as shown further down.
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_validateWriterLoanedSample(data_, sample, 1), 1);

    /* A second loan while the first is out is another sample. */
    void *second = loan();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, sample);
    EXPECT_EQ(inUse(), 2);

    // Giving a sample back moves its node from one list to the other: in use goes from 2 to 1 and
    // free from 0 to 1. The memory stays allocated, so its state can still be read.
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_returnWriterLoanedSample(data_, sample), 1);
    EXPECT_EQ(state(sample), PRES_TYPEPLUGIN_LOANED_SAMPLE_REMOVED);
    EXPECT_EQ(inUse(), 1);
    EXPECT_EQ(freeCount(), 1);
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_validateWriterLoanedSample(data_, sample, 0), 1);
    logtest::clearCaptured();
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_validateWriterLoanedSample(data_, sample, 1), 0);
    EXPECT_TRUE(logtest::logged("invalid sample state. Current state: REMOVED")) << logtest::allLogged();

    /* A double return is refused and leaves both lists as they were. */
    logtest::clearCaptured();
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_returnWriterLoanedSample(data_, sample), 0);
    EXPECT_TRUE(logtest::logged("invalid sample state. Current state: REMOVED")) << logtest::allLogged();
    EXPECT_EQ(inUse(), 1);
    EXPECT_EQ(freeCount(), 1);

    /* Written after it was returned: back on the in-use list, serialized. */
    PRESTypePluginDefaultEndpointData_setWriterLoanedSampleSerializedState(data_, sample);
    // The call took the sample off the free list, so a new loan cannot hand out memory that is
    // still waiting to be sent. The counts go back to 2 in use and 0 free.
    EXPECT_EQ(state(sample), PRES_TYPEPLUGIN_LOANED_SAMPLE_SERIALIZED);
    EXPECT_EQ(inUse(), 2);
    EXPECT_EQ(freeCount(), 0);
    // The node is compared with the start of the header, and the sample must have been added at
    // the tail of the list.
    EXPECT_EQ(VRAKInlineList_getLast(data_->pool->inUseWriterLoanedSamples),
              (VRAKInlineListNode *)((char *)sample - sizeof(PRESTypePluginWriterLoanedSampleHeader)));
    /* A written sample can no longer be discarded or written again. */
    logtest::clearCaptured();
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_validateWriterLoanedSample(data_, sample, 0), 0);
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_validateWriterLoanedSample(data_, sample, 1), 0);
    EXPECT_TRUE(logtest::logged("invalid sample state. Current state: SERIALIZED")) << logtest::allLogged();

    /* The history gives it back through its cookie. */
    void *slot = sample;
    // The second cookie entry is the address of a slot that holds the sample pointer, not the
    // sample itself, so two steps are needed to reach the sample.
    void *cookie[2] = {nullptr, &slot};
    PRESTypePluginDefaultEndpointData_returnWriterLoanedSampleFromCookie(data_, cookie);
    EXPECT_EQ(state(sample), PRES_TYPEPLUGIN_LOANED_SAMPLE_REMOVED);
    EXPECT_EQ(freeCount(), 1);

    /* The next loan reuses the sample given back. */
    EXPECT_EQ(loan(), sample);
    // Reuse resets the state, so a recycled sample looks like a new one. The second sample is
    // still out here and is left to TearDown.
    EXPECT_EQ(state(sample), PRES_TYPEPLUGIN_LOANED_SAMPLE_ALLOCATED);
    EXPECT_EQ(freeCount(), 0);
}

TEST_F(LoanTest, PoolLimitAndStateNames)
{
    // A set shows that the three loans are distinct. Null would count as an element too, which is
    // why it is ruled out separately.
    std::set<void *> loans;
    for (int i = 0; i < 3; ++i) {
        loans.insert(loan());
    }
    EXPECT_EQ(loans.size(), 3u);
    EXPECT_EQ(loans.count(nullptr), 0u);
    EXPECT_EQ(loan(), nullptr); /* maxCount 3 */
    EXPECT_EQ(inUse(), 3);
    /* Deleting with samples out frees them (checked by the heap under ASan). */
    EXPECT_STREQ(PRESTypePluginDefaultEndpointData_getLoanedSampleStateName(0), "FREE");
    EXPECT_STREQ(PRESTypePluginDefaultEndpointData_getLoanedSampleStateName(3), "SERIALIZED");
    // 4 lies just past SERIALIZED, the last named state, and must give a fallback name instead of
    // reading beyond the names.
    EXPECT_STREQ(PRESTypePluginDefaultEndpointData_getLoanedSampleStateName(4), "UNKNOWN");
}

/* Application threads loan and give back at once, from the first loan on. */
TEST_F(LoanTest, ThreadsLoanAndReturnConcurrently)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads run. The rest
        // is captured by reference and stays valid, as the threads are joined before the test
        // ends.
        threads.emplace_back([&, t] {
            // Four threads hold at most one sample each, so a limit of 8 is never reached and a
            // null loan counts as a real failure.
            const PRESTypePluginAllocationSettings settings = {1, 8, 1};
            for (int i = 0; i < 300; ++i) {
                void *sample =
                    PRESTypePluginDefaultEndpointData_getWriterLoanedSample(data_, &settings, nullptr, nullptr);
                if (sample == nullptr) {
                    ++failures;
                    continue;
                }
                memset(sample, t, 48);
                // A sample that fails validation is not returned and counts as one failure. It
                // would also remain on the in-use list checked at the end.
                if (!PRESTypePluginDefaultEndpointData_validateWriterLoanedSample(data_, sample, 1) ||
                    !PRESTypePluginDefaultEndpointData_returnWriterLoanedSample(data_, sample)) {
                    ++failures;
                }
            }
        });
    }
    // The lists may only be inspected once all threads have finished, since the size helpers are
    // called here without any locking.
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(inUse(), 0);
    // No more than four samples can be out at once, so a longer free list would mean that new ones
    // were made while free ones were available.
    EXPECT_LE(freeCount(), 4);
}

TEST_F(LoanTest, CallsWithoutLoanPoolDoNothing)
{
    // The address passed below lies in the middle of a zeroed array, so there is valid memory in
    // front of it where a loaned sample would have its header.
    int notLoaned[16] = {};
    void *slot = &notLoaned[8];
    void *cookie[2] = {nullptr, &slot};
    PRESTypePluginDefaultEndpointData_returnWriterLoanedSampleFromCookie(data_, cookie);
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_returnWriterLoanedSample(data_, &notLoaned[8]), 0);
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_validateWriterLoanedSample(data_, &notLoaned[8], 0), 0);
    // Returning and validating must not create the pool; it comes into being with a loan.
    EXPECT_EQ(data_->pool->writerLoanedSamplePool, nullptr);

    /* A reader has no loans at all. */
    PRESTypePluginEndpointInfo info = readerInfo(1, 1);
    PRESTypePluginDefaultEndpointData *reader =
        PRESTypePluginDefaultEndpointData_new(nullptr, &info, createObject, deleteObject, nullptr, nullptr);
    ASSERT_NE(reader, nullptr);
    const PRESTypePluginAllocationSettings settings = {1, 3, 1};
    // The settings and the size callback are valid, so the endpoint kind alone causes the refusal.
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_getWriterLoanedSample(reader, &settings, nullptr, nullptr), nullptr);
    PRESTypePluginDefaultEndpointData_delete(reader);
}

/* ---- Builtin types ------------------------------------------------------- */

TEST_F(DefaultEndpointDataTest, BuiltinTypeSizes)
{
    // One row is a participant step followed by an endpoint step. The row field selects the type:
    // 0 string, 1 octets, 2 keyed string, 3 keyed octets. The expected values run alloc size,
    // alloc key size, max size, max key size, with -1 for types without a key.
    struct Case {
        const char *name;
        int32_t row;
        std::vector<std::pair<std::string, std::string>> participant;
        std::vector<std::pair<std::string, std::string>> endpoint;
        int32_t participantResult;
        int32_t endpointResult;
        PRESTypePluginDefaultEndpointBuiltinTypeConfigData expected;
        const char *logLine;
    };
    // Limits belong to the participant, and an endpoint may only choose allocation sizes within
    // them. A string allocation of 2000 exceeds the default maximum of 1024 and fails at the
    // participant. An octets allocation of 4096 set on the endpoint fails only there, against the
    // participant's 2048.
    const Case cases[] = {
        {"string defaults", 0, {}, {}, 1, 1, {1024, -1, 1024, -1}, nullptr},
        {"octets defaults", 1, {}, {}, 1, 1, {2048, -1, 2048, -1}, nullptr},
        {"keyed octets defaults", 3, {}, {}, 1, 1, {2048, 1024, 2048, 1024}, nullptr},
        {"string alloc below max",
         0,
         {{"dds.builtin_type.string.alloc_size", "100"}},
         {},
         1,
         1,
         {100, -1, 1024, -1},
         nullptr},
        {"endpoint alloc",
         2,
         {},
         {{"dds.builtin_type.keyed_string.alloc_size", "512"}, {"dds.builtin_type.keyed_string.alloc_key_size", "16"}},
         1,
         1,
         {512, 16, 1024, 1024},
         nullptr},
        {"alloc above default max",
         0,
         {{"dds.builtin_type.string.alloc_size", "2000"}},
         {},
         0,
         0,
         {},
         "inconsistent values: dds.builtin_type.string.alloc_size and dds.builtin_type.string.max_size"},
        {"max not a number",
         1,
         {{"dds.builtin_type.octets.max_size", "lots"}},
         {},
         0,
         0,
         {},
         "inconsistent value: dds.builtin_type.octets.max_size"},
        {"alloc zero",
         1,
         {{"dds.builtin_type.octets.alloc_size", "0"}},
         {},
         0,
         0,
         {},
         "inconsistent value: dds.builtin_type.octets.alloc_size"},
        {"alloc key above max key",
         3,
         {{"dds.builtin_type.keyed_octets.alloc_key_size", "2000"}},
         {},
         0,
         0,
         {},
         "inconsistent values: dds.builtin_type.keyed_octets.alloc_key_size and "
         "dds.builtin_type.keyed_octets.max_key_size"},
        {"endpoint sets max",
         0,
         {},
         {{"dds.builtin_type.string.max_size", "10"}},
         1,
         0,
         {},
         "invalid property dds.builtin_type.string.max_size"},
        {"endpoint sets max key",
         2,
         {},
         {{"dds.builtin_type.keyed_string.max_key_size", "10"}},
         1,
         0,
         {},
         "invalid property dds.builtin_type.keyed_string.max_key_size"},
        {"endpoint alloc above participant max",
         1,
         {},
         {{"dds.builtin_type.octets.alloc_size", "4096"}},
         1,
         0,
         {},
         "inconsistent values: dds.builtin_type.octets.alloc_size and dds.builtin_type.octets.max_size"},
        {"endpoint alloc negative",
         3,
         {},
         {{"dds.builtin_type.keyed_octets.alloc_key_size", "-1"}},
         1,
         0,
         {},
         "inconsistent value: dds.builtin_type.keyed_octets.alloc_key_size"},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        // The returned list points into out, and its entries point into the strings of in. Both
        // must outlive the list, so the vectors are declared outside the lambda and start empty
        // for each case.
        auto toList = [](const std::vector<std::pair<std::string, std::string>> &in, std::vector<PRESProperty> &out) {
            for (const auto &p : in) {
                out.push_back(PRESProperty{(char *)p.first.c_str(), (char *)p.second.c_str(), 0});
            }
            return PRESTypePluginAttributeList{(uint32_t)out.size(), out.empty() ? nullptr : out.data()};
        };
        std::vector<PRESProperty> pItems;
        std::vector<PRESProperty> eItems;
        const PRESTypePluginAttributeList pList = toList(c.participant, pItems);
        PRESTypePluginDefaultParticipantBuiltinTypeConfigData pconfig;
        // Filling the struct with a non-zero pattern shows that initialize sets typeCode itself,
        // on failure as well. A zeroed struct would hide a forgotten assignment.
        memset(&pconfig, 0x5A, sizeof(pconfig));
        ASSERT_EQ(PRESTypePluginDefaultParticipantBuiltinTypeConfigData_initialize(&pconfig, &pList, c.row),
                  c.participantResult)
            << c.name << logtest::allLogged();
        EXPECT_EQ(pconfig.typeCode, nullptr) << c.name;
        if (c.participantResult == 1) {
            PRESTypePluginEndpointInfo info = {};
            info.properties = toList(c.endpoint, eItems);
            PRESTypePluginDefaultEndpointBuiltinTypeConfigData econfig = {};
            // Reads the maximum sizes from pconfig, so the endpoint step makes sense only after
            // the participant step has succeeded.
            ASSERT_EQ(PRESTypePluginDefaultEndpointBuiltinTypeConfigData_initialize(&econfig, &pconfig, &info, c.row),
                      c.endpointResult)
                << c.name << logtest::allLogged();
            if (c.endpointResult == 1) {
                EXPECT_EQ(econfig.allocSize, c.expected.allocSize) << c.name;
                EXPECT_EQ(econfig.allocKeySize, c.expected.allocKeySize) << c.name;
                EXPECT_EQ(econfig.maxSize, c.expected.maxSize) << c.name;
                EXPECT_EQ(econfig.maxKeySize, c.expected.maxKeySize) << c.name;
            }
        }
        if (c.logLine != nullptr) {
            // Exactly one match is required: a failure that is reported twice, or not at all,
            // fails the case.
            EXPECT_EQ(logtest::countLogged(c.logLine), 1) << c.name << logtest::allLogged();
        }
    }
}

/* ---- Failure walk ---------------------------------------------------------- */

uint32_t walkMaxSize(PRESTypePluginEndpointData, int32_t, uint16_t id, uint32_t) { return id == 1 ? 100u : 300u; }

// Runs a full life cycle of participant, reader and writer under the allocation walk. The samples
// made in all the runs share one live counter, so a leak in any single run shows in TearDown.
TEST_F(DefaultEndpointDataTest, EveryAllocationFailureLeavesNothingBehind)
{
    // The lambda reports failure by returning false and does not assert, since failing runs are
    // expected here. Each run frees all it created before it returns, except where the participant
    // itself could not be made.
    const allocwalk::Result r = allocwalk::walk([this] {
        PRESTypePluginDefaultParticipantData *pd = PRESTypePluginDefaultParticipantData_new(nullptr);
        if (pd == nullptr) {
            return false;
        }
        PRESTypePluginEndpointInfo info = readerInfo(2, 4);
        PRESTypePluginDefaultEndpointData *reader =
            PRESTypePluginDefaultEndpointData_new(pd, &info, createObject, deleteObject, createObject, deleteObject);
        // The short circuit keeps a reader that was not created out of the stream call.
        bool ok = reader != nullptr && PRESTypePluginDefaultEndpointData_createMD5Stream(reader, 20, 24);
        if (ok) {
            void *handle = nullptr;
            void *key = PRESTypePluginDefaultEndpointData_getKey(reader, &handle);
            ok = key != nullptr;
            if (ok) {
                PRESTypePluginDefaultEndpointData_returnKey(reader, key, handle);
            }
        }
        // Reached with a null reader when creation failed, so this delete has to accept null, as
        // does the writer's below.
        PRESTypePluginDefaultEndpointData_delete(reader);

        // walkMaxSize gives 100 for id 1 and 300 for id 7, so the writer pool has to deal with two
        // encapsulations of different size.
        const PRESTypePluginEncapsulationInfo encapsulations[] = {{1, 0}, {7, 0}};
        info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER;
        info.encapsulationCount = 2;
        info.encapsulations = encapsulations;
        info.batchingEnabled = 1;
        info.maxBatchBuffers = 4;
        // After an earlier failure the writer is not created, and the null pointer carries ok =
        // false through the remaining steps.
        PRESTypePluginDefaultEndpointData *writer =
            ok ? PRESTypePluginDefaultEndpointData_new(pd, &info, nullptr, nullptr, nullptr, nullptr) : nullptr;
        ok = writer != nullptr &&
             PRESTypePluginDefaultEndpointData_createWriterPool(writer, &info, walkMaxSize, nullptr, nullptr, nullptr);
        if (ok) {
            VRAKBuffer buffer = {0, nullptr};
            PRESTypePluginDefaultEndpointData_getBuffer(writer, &buffer, 0xFFFF, nullptr);
            ok = buffer.pointer != nullptr;
            // Runs even when getBuffer left the pointer null, so returning an empty buffer must do
            // no harm.
            PRESTypePluginDefaultEndpointData_returnBuffer(writer, &buffer);
            const PRESTypePluginAllocationSettings settings = {1, 2, 1};
            // This loan is never given back; deleting the writer with a sample still out has to
            // free it.
            void *sample =
                ok ? PRESTypePluginDefaultEndpointData_getWriterLoanedSample(writer, &settings, nullptr, nullptr)
                   : nullptr;
            ok = sample != nullptr;
        }
        // Endpoints go before the participant data, because they hold a pointer to it.
        PRESTypePluginDefaultEndpointData_delete(writer);
        PRESTypePluginDefaultParticipantData_delete(pd);
        return ok;
    });
    EXPECT_TRUE(r.completed);
    // Guards against a walk that passes without having hit the allocations: the steps above must
    // offer more than ten points of failure.
    EXPECT_GT(r.failurePoints, 10);
}

} // namespace
