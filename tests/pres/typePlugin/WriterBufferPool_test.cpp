/* Writer serialization buffers: allocator choice, counts, getBuffer and
 * returnBuffer. */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pres/typePlugin/WriterBufferPool.h"
#include "support/LogFixture.h"
#include "TypePluginTestSupport.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"

namespace {

using typeplugintest::Attributes;

/* Sizes by encapsulation id: CDR_LE 100, CDR2_LE 300, anything else 200. */
uint32_t maxSizeById(PRESTypePluginEndpointData, int32_t includeEncapsulation, uint16_t id, uint32_t)
{
    EXPECT_EQ(includeEncapsulation, 1);
    return id == 1 ? 100u : (id == 7 ? 300u : 200u);
}

uint32_t unboundedMax(PRESTypePluginEndpointData, int32_t, uint16_t, uint32_t)
{
    return PRES_TYPEPLUGIN_UNBOUNDED_SERIALIZED_SIZE;
}

uint32_t fixedMax(PRESTypePluginEndpointData, int32_t, uint16_t, uint32_t) { return 64; }

uint32_t smallMin(PRESTypePluginEndpointData, int32_t, uint16_t, uint32_t) { return 8; }

uint32_t largeMax(PRESTypePluginEndpointData, int32_t, uint16_t, uint32_t) { return 5000; }

/* The sample is an int holding its serialized size. */
uint32_t sampleSize(PRESTypePluginEndpointData, int32_t, uint16_t, uint32_t, const void *sample)
{
    return (uint32_t) * (const int *)sample;
}

class WriterBufferPoolTest : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        plugin_.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
        plugin_.endpointTypeName = "Shape";
        info_.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER;
        info_.initialSamples = 1;
        info_.maxSamples = 4;
        info_.typePlugin = &plugin_;
    }
    void TearDown() override
    {
        PRESTypePluginDefaultEndpointData_delete(data_);
        PRESTypePluginDefaultParticipantData_delete(participant_);
        ModuleLogFixture::TearDown();
    }
    int32_t create(PRESTypePluginGetSerializedSampleMaxSizeFunction maxFnc,
                   PRESTypePluginGetSerializedSampleSizeFunction sizeFnc = nullptr)
    {
        data_ = PRESTypePluginDefaultEndpointData_new(participant_, &info_, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(data_, nullptr);
        return PRESTypePluginDefaultEndpointData_createWriterPool(data_, &info_, maxFnc, nullptr, sizeFnc, nullptr);
    }
    const VRAKFastBufferPoolProperty &singlePoolProperty(int32_t position)
    {
        VRAKPluggableMemoryAllocator *allocator = data_->pool->allocators[position];
        EXPECT_EQ(VRAKPluggableMemoryAllocator_getAllocatorKind(allocator),
                  VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL);
        return ((VRAKFastBufferPool *)allocator->state)->property;
    }

    PRESTypePlugin plugin_{};
    PRESTypePluginEndpointInfo info_{};
    PRESTypePluginDefaultParticipantData *participant_ = nullptr;
    PRESTypePluginDefaultEndpointData *data_ = nullptr;
};

TEST_F(WriterBufferPoolTest, OperationsFitTheRecordSlots)
{
    PRESTypePlugin record{};
    record.getBuffer = PRESTypePluginDefaultEndpointData_getBuffer;
    record.returnBuffer = PRESTypePluginDefaultEndpointData_returnBuffer;
    record.getSample = PRESTypePluginDefaultEndpointData_getSample;
    record.returnSample = PRESTypePluginDefaultEndpointData_returnSample;
    record.getKey = PRESTypePluginDefaultEndpointData_getKey;
    record.returnKey = PRESTypePluginDefaultEndpointData_returnKey;
    ASSERT_EQ(create(maxSizeById), 1);
    VRAKBuffer buffer = {0, nullptr};
    ASSERT_EQ(record.getBuffer(data_, &buffer, 0xFFFF, nullptr), 1);
    EXPECT_NE(buffer.pointer, nullptr);
    record.returnBuffer(data_, &buffer);
    EXPECT_EQ(buffer.pointer, nullptr);
}

TEST_F(WriterBufferPoolTest, NoEncapsulationsMeansOneCdrLeAllocator)
{
    ASSERT_EQ(create(maxSizeById), 1);
    ASSERT_EQ(data_->pool->encapsulationCount, 1);
    EXPECT_EQ(data_->pool->encapsulationIds[0], 1);
    EXPECT_EQ(data_->pool->defaultEncapsulationId, 1);
    /* The single pool keeps its buffers 8-byte aligned: 100 bytes become 104. */
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_getSerializationBufferSize(data_, 1), 104);
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_getSerializationBufferSize(data_, 0xFFFF), 104);
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_getSerializationBufferSize(data_, 7), 0);
    /* A second call keeps the first allocators. */
    VRAKPluggableMemoryAllocator *const first = data_->pool->allocators[0];
    logtest::clearCaptured();
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_createWriterPool(data_, &info_, maxSizeById, nullptr, nullptr, nullptr),
              0);
    EXPECT_TRUE(logtest::logged("already created")) << logtest::allLogged();
    EXPECT_EQ(data_->pool->allocators[0], first);
    const VRAKFastBufferPoolProperty &property = singlePoolProperty(0);
    EXPECT_EQ(property.growth.initial, 1);
    EXPECT_EQ(property.growth.maximal, 4);
    EXPECT_EQ(property.growth.increment, -1);
}

TEST_F(WriterBufferPoolTest, DefaultIdIsTheLargestAndUnknownIdsFail)
{
    const PRESTypePluginEncapsulationInfo encapsulations[] = {{1, 0}, {7, 0}, {0, 0}};
    info_.encapsulationCount = 3;
    info_.encapsulations = encapsulations;
    ASSERT_EQ(create(maxSizeById), 1);
    EXPECT_EQ(data_->pool->defaultEncapsulationId, 7);
    const struct {
        uint16_t id;
        int32_t size;
    } cases[] = {{0xFFFF, 304}, {1, 104}, {7, 304}, {0, 200}}; /* sizes kept 8-byte aligned */
    for (const auto &c : cases) {
        VRAKBuffer buffer = {0, nullptr};
        ASSERT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(data_, &buffer, c.id, nullptr), 1) << c.id;
        ASSERT_NE(buffer.pointer, nullptr);
        EXPECT_EQ(buffer.length, c.size) << c.id;
        memset(buffer.pointer, 0xEE, (size_t)buffer.length);
        PRESTypePluginDefaultEndpointData_returnBuffer(data_, &buffer);
        EXPECT_EQ(buffer.pointer, nullptr);
        EXPECT_EQ(buffer.length, 0);
    }
    logtest::clearCaptured();
    VRAKBuffer buffer = {0, nullptr};
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(data_, &buffer, 11, nullptr), 0);
    EXPECT_EQ(buffer.pointer, nullptr);
    EXPECT_TRUE(logtest::logged("buffer for serialized sample; unexpected encapsulationId")) << logtest::allLogged();
    PRESTypePluginDefaultEndpointData_returnBuffer(data_, &buffer); /* a null buffer is fine */
}

/* Of encapsulations whose buffers are equally large, the first one given
 * is the default: 2 and 0 both take 200 bytes. */
TEST_F(WriterBufferPoolTest, OfEquallyLargeEncapsulationsTheFirstIsTheDefault)
{
    const PRESTypePluginEncapsulationInfo encapsulations[] = {{2, 0}, {0, 0}};
    info_.encapsulationCount = 2;
    info_.encapsulations = encapsulations;
    ASSERT_EQ(create(maxSizeById), 1);
    EXPECT_EQ(data_->pool->defaultEncapsulationId, 2);
}

TEST_F(WriterBufferPoolTest, StaticCountsAndSpares)
{
    int compression = 0;
    struct Case {
        const char *name;
        int32_t batching;
        int32_t initial;
        int32_t max;
        int32_t transformation;
        bool compression;
        int32_t result;
        int32_t initialOut;
        int32_t maxOut; /* of the default encapsulation */
        const char *logLine;
    };
    const Case cases[] = {
        {"plain", 0, 2, 5, 0, false, 1, 2, 5, nullptr},
        {"zero is unlimited", 0, 2, 0, 0, false, 1, 2, -1, nullptr},
        {"transformation spare", 0, 2, 5, 1, false, 1, 2, 6, nullptr},
        {"both spares", 0, 2, 5, 1, true, 1, 2, 7, nullptr},
        {"no spares when unlimited", 0, 2, -1, 1, true, 1, 2, -1, nullptr},
        {"batching spares and default", 1, 3, 6, 0, true, 1, 3, 8, nullptr},
        {"max below -1", 0, 1, -3, 0, false, 0, 0, 0, "writerBufferStaticMaxSize (-3) cannot be less than -1"},
        {"initial above max", 0, 9, 5, 0, false, 0, 0, 0,
         "writerBufferStaticInitialSize (9) cannot be larger than writerBufferStaticMaxSize (5)"},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        PRESTypePluginDefaultEndpointData_delete(data_);
        info_.batchingEnabled = c.batching;
        info_.batchMaxDataBytes = 64;
        if (c.batching) {
            info_.initialBatchBuffers = c.initial;
            info_.maxBatchBuffers = c.max;
        } else {
            info_.initialSamples = c.initial;
            info_.maxSamples = c.max;
        }
        info_.transformationEnabled = c.transformation;
        info_.compressionPlugin = c.compression ? &compression : nullptr;
        ASSERT_EQ(create(maxSizeById), c.result) << c.name << logtest::allLogged();
        if (c.result == 1) {
            const VRAKFastBufferPoolProperty &property = singlePoolProperty(0);
            EXPECT_EQ(property.growth.initial, c.initialOut) << c.name;
            EXPECT_EQ(property.growth.maximal, c.maxOut) << c.name;
        } else {
            EXPECT_TRUE(logtest::logged(c.logLine)) << c.name << logtest::allLogged();
        }
    }
}

TEST_F(WriterBufferPoolTest, OdbcHistoryCounts)
{
    struct Case {
        const char *name;
        const char *participantHistory;
        const char *endpointHistory;
        const char *endpointCache;
        int32_t result;
        int32_t initial; /* 0: not ODBC, counts from the info */
    };
    const Case cases[] = {
        {"participant asks", PRES_TYPEPLUGIN_ODBC_HISTORY_PLUGIN_NAME, nullptr, nullptr, 1, 33},
        {"endpoint asks", nullptr, PRES_TYPEPLUGIN_ODBC_HISTORY_PLUGIN_NAME, "9", 1, 10},
        {"endpoint overrides participant", PRES_TYPEPLUGIN_ODBC_HISTORY_PLUGIN_NAME,
         "dds.data_writer.history.memory_plugin.builtin", nullptr, 1, 0},
        {"negative cache", nullptr, PRES_TYPEPLUGIN_ODBC_HISTORY_PLUGIN_NAME, "-4", 1, 1},
        {"bad cache", nullptr, PRES_TYPEPLUGIN_ODBC_HISTORY_PLUGIN_NAME, "nine", 0, 0},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        PRESTypePluginDefaultEndpointData_delete(data_);
        data_ = nullptr;
        PRESTypePluginDefaultParticipantData_delete(participant_);
        std::vector<PRESProperty> pItems;
        if (c.participantHistory != nullptr) {
            pItems.push_back({(char *)PRES_TYPEPLUGIN_PROPERTY_HISTORY_PLUGIN_NAME, (char *)c.participantHistory, 0});
        }
        PRESTypePluginParticipantInfo pinfo = {{(uint32_t)pItems.size(), pItems.empty() ? nullptr : pItems.data()}};
        participant_ = PRESTypePluginDefaultParticipantData_new(&pinfo);
        ASSERT_NE(participant_, nullptr);
        std::vector<PRESProperty> eItems;
        if (c.endpointHistory != nullptr) {
            eItems.push_back({(char *)PRES_TYPEPLUGIN_PROPERTY_HISTORY_PLUGIN_NAME, (char *)c.endpointHistory, 0});
        }
        if (c.endpointCache != nullptr) {
            eItems.push_back(
                {(char *)PRES_TYPEPLUGIN_PROPERTY_ODBC_SAMPLE_CACHE_INIT_SIZE, (char *)c.endpointCache, 0});
        }
        info_.properties = {(uint32_t)eItems.size(), eItems.empty() ? nullptr : eItems.data()};
        ASSERT_EQ(create(maxSizeById), c.result) << c.name << logtest::allLogged();
        if (c.result == 0) {
            EXPECT_TRUE(
                logtest::logged("error parsing property '" PRES_TYPEPLUGIN_PROPERTY_ODBC_SAMPLE_CACHE_INIT_SIZE "'"))
                << logtest::allLogged();
            continue;
        }
        const VRAKFastBufferPoolProperty &property = singlePoolProperty(0);
        EXPECT_EQ(property.growth.initial, c.initial != 0 ? c.initial : 1) << c.name;
        EXPECT_EQ(property.growth.maximal, c.initial != 0 ? -1 : 4) << c.name;
    }
    info_.properties = {0, nullptr};
}

TEST_F(WriterBufferPoolTest, AllocatorKindChoiceAndItsLogLine)
{
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    const std::string property = PRES_TYPEPLUGIN_PROPERTY_UNDERLYING_ALLOCATOR;
    struct Case {
        const char *name;
        PRESTypePluginGetSerializedSampleMaxSizeFunction maxFnc;
        PRESTypePluginGetSerializedSampleMaxSizeFunction minFnc;
        bool sizeFnc;
        const char *propertyValue;
        int32_t result;
        uint32_t kind;
        std::string logLine;
    };
    const Case cases[] = {
        {"unbounded with a size operation", unboundedMax, nullptr, true, nullptr, 1,
         VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET,
         "set of buffer pools with buffers up to 2147482620 bytes for type 'Shape' because the type plugin does not "
         "provide a way to calculate the minimum serialized size."},
        {"unbounded without a size operation", unboundedMax, nullptr, false, nullptr, 0, 0,
         "Cannot use a VRAKFastBufferPoolSet to provide serialization buffers for an unbounded type without an "
         "implementation for getSerializedSampleSize."},
        {"unbounded with a minimum", unboundedMax, smallMin, true, nullptr, 1,
         VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET,
         "set of buffer pools with buffers ranging in size from 32 to 2147482620 bytes for type 'Shape' because the "
         "type is unbounded."},
        {"fixed size", fixedMax, fixedMax, true, nullptr, 1, VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL,
         "single buffer pool with 64 byte buffers for type 'Shape' because this is a fixed size (64 bytes) type."},
        {"different buckets", largeMax, smallMin, true, nullptr, 1,
         VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET,
         "the minimum (8) and maximum (5000) sample serialized sizes do not fall in the same buckets (min=32 and "
         "max=5000)"},
        {"different buckets without a size operation", largeMax, smallMin, false, nullptr, 1,
         VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL, "Instead, using a VRAKFastBufferPool."},
        {"bounded without a minimum", largeMax, nullptr, true, nullptr, 1,
         VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL,
         "single buffer pool with 5000 byte buffers for type 'Shape' because the type plugin does not provide a way "
         "to calculate the minimum serialized size."},
        {"property forces a single pool", unboundedMax, nullptr, true, "Fast_Buffer_POOL", 1,
         VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL, "because the " + property + " property was set."},
        {"property forces a set", fixedMax, fixedMax, true, "fast_buffer_pool_set", 1,
         VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET, "because the " + property + " property was set."},
        {"bad property", fixedMax, nullptr, true, "heap", 0, 0,
         "property '" + property + "' (value 'heap', expect one of \"fast_buffer_pool\" and \"fast_buffer_pool_set\")"},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        PRESTypePluginDefaultEndpointData_delete(data_);
        plugin_.getSerializedSampleMinSize = c.minFnc;
        std::vector<PRESProperty> items;
        if (c.propertyValue != nullptr) {
            items.push_back({(char *)property.c_str(), (char *)c.propertyValue, 0});
        }
        info_.properties = {(uint32_t)items.size(), items.empty() ? nullptr : items.data()};
        ASSERT_EQ(create(c.maxFnc, c.sizeFnc ? sampleSize : nullptr), c.result) << c.name << logtest::allLogged();
        EXPECT_EQ(logtest::countLogged(c.logLine), 1) << c.name << logtest::allLogged();
        if (c.result == 1) {
            EXPECT_EQ(VRAKPluggableMemoryAllocator_getAllocatorKind(data_->pool->allocators[0]), c.kind) << c.name;
        }
    }
    info_.properties = {0, nullptr};
}

TEST_F(WriterBufferPoolTest, PoolSetSizesBuffersBySample)
{
    plugin_.getSerializedSampleMinSize = smallMin;
    ASSERT_EQ(create(largeMax, sampleSize), 1);
    ASSERT_EQ(VRAKPluggableMemoryAllocator_getAllocatorKind(data_->pool->allocators[0]),
              VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET);
    EXPECT_EQ(data_->pool->getSerializedSampleSizeParam, data_); /* defaulted to the endpoint data */
    for (int size : {1, 30, 700, 4999}) {
        VRAKBuffer buffer = {0, nullptr};
        ASSERT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(data_, &buffer, 0xFFFF, &size), 1);
        ASSERT_NE(buffer.pointer, nullptr);
        EXPECT_EQ(buffer.length, (size + 3) / 4 * 4) << size;
        memset(buffer.pointer, 0x11, (size_t)buffer.length);
        PRESTypePluginDefaultEndpointData_returnBuffer(data_, &buffer);
    }
    /* Without a sample, the caller's length is the size. */
    VRAKBuffer buffer = {256, nullptr};
    ASSERT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(data_, &buffer, 0xFFFF, nullptr), 1);
    EXPECT_EQ(buffer.length, 256);
    PRESTypePluginDefaultEndpointData_returnBuffer(data_, &buffer);
    /* A sample whose size cannot be computed. */
    int zero = 0;
    logtest::clearCaptured();
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(data_, &buffer, 0xFFFF, &zero), 0);
    EXPECT_TRUE(logtest::logged("serialized size of sample")) << logtest::allLogged();
}

TEST_F(WriterBufferPoolTest, ExhaustedPoolGivesAnEmptyBufferAndReturnsBalance)
{
    info_.maxSamples = 3;
    ASSERT_EQ(create(maxSizeById), 1);
    std::vector<VRAKBuffer> taken(3);
    for (VRAKBuffer &b : taken) {
        ASSERT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(data_, &b, 0xFFFF, nullptr), 1);
        ASSERT_NE(b.pointer, nullptr);
    }
    VRAKBuffer extra = {0, nullptr};
    EXPECT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(data_, &extra, 0xFFFF, nullptr), 1);
    EXPECT_EQ(extra.pointer, nullptr);
    EXPECT_EQ(extra.length, 0);
    for (VRAKBuffer &b : taken) {
        PRESTypePluginDefaultEndpointData_returnBuffer(data_, &b);
    }
    for (VRAKBuffer &b : taken) {
        ASSERT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(data_, &b, 0xFFFF, nullptr), 1);
        EXPECT_NE(b.pointer, nullptr);
    }
    for (VRAKBuffer &b : taken) {
        PRESTypePluginDefaultEndpointData_returnBuffer(data_, &b);
    }
}

/* Several writers' threads under the writer's exclusive area (a mutex
 * here): every buffer comes back, and the full count is available after. */
TEST_F(WriterBufferPoolTest, GetAndReturnBalanceAcrossThreads)
{
    const PRESTypePluginEncapsulationInfo encapsulations[] = {{1, 0}, {7, 0}};
    info_.encapsulationCount = 2;
    info_.encapsulations = encapsulations;
    info_.maxSamples = 8;
    ASSERT_EQ(create(maxSizeById, sampleSize), 1);
    std::mutex exclusiveArea;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                int size = 10 + (i * 7 + t) % 90;
                VRAKBuffer buffer = {0, nullptr};
                {
                    std::lock_guard<std::mutex> guard(exclusiveArea);
                    ASSERT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(data_, &buffer, (i & 1) ? 7 : 1, &size), 1);
                }
                ASSERT_NE(buffer.pointer, nullptr);
                memset(buffer.pointer, t, (size_t)buffer.length);
                std::lock_guard<std::mutex> guard(exclusiveArea);
                PRESTypePluginDefaultEndpointData_returnBuffer(data_, &buffer);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (uint16_t id : {(uint16_t)1, (uint16_t)7}) {
        std::vector<VRAKBuffer> all(8);
        for (VRAKBuffer &b : all) {
            int size = 40;
            ASSERT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(data_, &b, id, &size), 1);
            EXPECT_NE(b.pointer, nullptr);
        }
        VRAKBuffer extra = {0, nullptr};
        int size = 40;
        ASSERT_EQ(PRESTypePluginDefaultEndpointData_getBuffer(data_, &extra, id, &size), 1);
        EXPECT_EQ(extra.pointer, nullptr) << "a buffer was not given back";
        for (VRAKBuffer &b : all) {
            PRESTypePluginDefaultEndpointData_returnBuffer(data_, &b);
        }
    }
}

} // namespace
