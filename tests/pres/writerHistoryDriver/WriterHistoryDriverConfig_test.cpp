/* The writer-history driver's configuration: the property copy, the
 * conversion into the writer-history property and the attribute list. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverConfig.h"
#include "support/AllocFailureWalk.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/common/WriterHistoryTypes.h"

namespace {

using whdtest::TypeSizes;

/* A driver record with what the conversion reads, over the given
 * encapsulations. */
struct ConversionFixture {
    explicit ConversionFixture(const std::vector<uint16_t> &ids, TypeSizes sizes) : sizes_(sizes)
    {
        memset(&driver, 0, sizeof(driver));
        memset(&w, 0, sizeof(w));
        typePlugin = whdtest::makeTypePlugin(&sizes_);
        driver.typePlugin = &typePlugin;
        driver.typePluginEndpointData = &sizes_;
        for (uint16_t id : ids) {
            ORXEncapsulationInfo info{};
            info.encapsulationId = id;
            encapsulations.push_back(info);
        }
        sampleSizes.resize(ids.size());
        keySizes.resize(ids.size());
        driver.encapsulationCount = (uint32_t)ids.size();
        driver.encapsulations = encapsulations.data();
        driver.sampleBufferProperty = sampleSizes.data();
        driver.keyBufferProperty = keySizes.data();
        driver.sessionCount = 4;
    }
    int32_t convert(const PRESWriterHistoryDriverProperty &p, int32_t infoSize = 152)
    {
        return PRESWriterHistoryDriver_propertyToWriterHistoryProperty(&driver, &w, &p, infoSize, lent);
    }

    TypeSizes sizes_;
    PRESTypePlugin typePlugin;
    PRESWriterHistoryDriver driver;
    ZEPH_WriterHistory_Property w;
    std::vector<ORXEncapsulationInfo> encapsulations;
    std::vector<ZEPH_WriterHistory_SizeAlignment> sampleSizes;
    std::vector<ZEPH_WriterHistory_SizeAlignment> keySizes;
    int32_t lent[4] = {-1, -1, -1, -1};
};

class DriverConfigTest : public prestest::PresLogTest {};

TEST_F(DriverConfigTest, ResourceLimitsFollowTheKeyKind)
{
    struct Case {
        int32_t keyKind;
        int32_t expectKeyless, expectInitialInstances, expectMaxInstances, expectPerInstance;
    };
    const Case cases[] = {
        {0, 1, 1, 1, 100}, /* keyless: one instance holding every sample */
        {2, 0, 3, 50, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyKind);
        ConversionFixture f({1}, TypeSizes{c.keyKind, 12, 100, 20});
        PRESWriterHistoryDriverProperty p = whdtest::makeProperty();
        p.maxSamples = 100;
        p.initialInstances = 3;
        p.maxInstances = 50;
        p.maxSamplesPerInstance = 7;
        ASSERT_EQ(f.convert(p), 1);
        EXPECT_EQ(f.w.keyless, c.expectKeyless);
        EXPECT_EQ(f.w.initialInstances, c.expectInitialInstances);
        EXPECT_EQ(f.w.maxInstances, c.expectMaxInstances);
        EXPECT_EQ(f.w.maxSamplesPerInstance, c.expectPerInstance);
        EXPECT_EQ(f.w.maxSamples, 100);
    }
}

TEST_F(DriverConfigTest, PlainMembersAndFlagsAreConverted)
{
    struct Case {
        int32_t accessScope, serviceKind, expectKind;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 1}, {2, 0, 2}, {5, 0, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.accessScope << "/" << c.serviceKind);
        ConversionFixture f({1}, TypeSizes{});
        PRESWriterHistoryDriverProperty p = whdtest::makeProperty();
        p.accessScope = c.accessScope;
        p.serviceKind = c.serviceKind;
        p.destinationOrderKind = 1;
        p.destinationOrderScope = 2;
        p.acknowledgmentKind = 7;
        p.durabilityWriterDepth = 9;
        p.computeSampleSignature = 1;
        p.signatureKeyId = 42;
        p.instanceStateDataEnabled = 1;
        ASSERT_EQ(f.convert(p), 1);
        EXPECT_EQ(f.w.virtualWriterListKind, c.expectKind);
        EXPECT_EQ(f.w.destinationOrderKind, 1);
        EXPECT_EQ(f.w.destinationOrderScopeWriter, 0);
        EXPECT_EQ(f.w.appAckEnabled, 1);
        EXPECT_EQ(f.w.durabilityWriterDepth, 9);
        EXPECT_EQ(f.w.inlineQosSize, 1336);
        EXPECT_EQ(f.driver.signatureKeyId, 42);
        EXPECT_EQ(f.w.instanceStateDataEnabled, 1) << "the history keeps update data to answer requests";
    }
    ConversionFixture f({1}, TypeSizes{});
    ASSERT_EQ(f.convert(whdtest::makeProperty()), 1);
    EXPECT_EQ(f.w.inlineQosSize, 284);
    EXPECT_EQ(f.w.instanceStateDataEnabled, 0);
}

TEST_F(DriverConfigTest, NonCacheableSessionsAreListedInOrder)
{
    ConversionFixture f({1}, TypeSizes{});
    PRESWriterHistoryDriverSessionFilter entries[4] = {};
    entries[0].cacheable = 1;
    entries[2].cacheable = 1;
    PRESWriterHistoryDriverSessionFilterList list{4, entries, 0, nullptr, nullptr, 0, nullptr};
    PRESWriterHistoryDriverProperty p = whdtest::makeProperty();
    p.writerSideFilterList = &list;
    ASSERT_EQ(f.convert(p), 1);
    ASSERT_EQ(f.w.nonCacheableSessionCount, 2);
    EXPECT_EQ(f.w.nonCacheableSessionIds, f.lent);
    EXPECT_EQ(f.lent[0], 1);
    EXPECT_EQ(f.lent[1], 3);
}

/* Sample and key buffer sizes per encapsulation, with and without the
 * security expansion (40 more bytes, rounded to 4). */
TEST_F(DriverConfigTest, BufferSizesPerEncapsulation)
{
    PRESSecurityInterceptor interceptor = whdtest::makeInterceptor();
    int writerHandle = 0;
    struct Case {
        const char *name;
        bool protectedPayload;
        bool batching;
        int32_t keyKind;
        int32_t maxSerialized;
        std::vector<int32_t> expectSample; /* ids 1 and 7 */
        std::vector<int32_t> expectKey;
    };
    const Case cases[] = {
        {"plain keyed", false, false, 2, -1, {108, 156}, {20, 20}},
        {"protected keyed", true, false, 2, -1, {148, 196}, {60, 60}},
        {"protected batching keeps sizes", true, true, 2, -1, {108, 156}, {20, 20}},
        {"given maximum only first entry", false, false, 0, 1001, {1001, 0}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConversionFixture f({1, 7}, TypeSizes{c.keyKind, 12, 100, 18});
        if (c.protectedPayload) {
            f.driver.security.writerHandle = &writerHandle;
            f.driver.security.interceptor = &interceptor;
        }
        PRESWriterHistoryDriverProperty p = whdtest::makeProperty();
        p.batchEnabled = c.batching;
        p.batchMaxSamples = 4;
        p.maxSerializedSampleSize = c.maxSerialized;
        ASSERT_EQ(f.convert(p), 1);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(f.sampleSizes[i].size, c.expectSample[i]) << i;
            EXPECT_EQ(f.sampleSizes[i].alignment, 4);
            EXPECT_EQ(f.keySizes[i].size, c.expectKey[i]) << i;
            EXPECT_EQ(f.keySizes[i].alignment, 4);
        }
        EXPECT_EQ(f.w.maxSerializedSampleSizes, f.sampleSizes.data());
        EXPECT_EQ(f.w.encapsulationCount, 2);
    }
}

TEST_F(DriverConfigTest, KeySizesNeedTheTypePluginOperation)
{
    ConversionFixture f({1}, TypeSizes{2, 12, 100, 20});
    f.typePlugin.getSerializedKeyMaxSize = nullptr;
    EXPECT_EQ(f.convert(whdtest::makeProperty()), 0);
    EXPECT_TRUE(logged("precondition"));
    /* A key kind 1 writer that does not serialize keys in disposes does
     * not size them. */
    ConversionFixture g({1}, TypeSizes{1, 12, 100, 20});
    g.typePlugin.getSerializedKeyMaxSize = nullptr;
    PRESWriterHistoryDriverProperty p = whdtest::makeProperty();
    p.disableSerializeKeyInDispose = 1;
    EXPECT_EQ(g.convert(p), 1);
    EXPECT_EQ(g.keySizes[0].size, 0);
}

TEST_F(DriverConfigTest, BatchLimits)
{
    struct Case {
        const char *name;
        int32_t maxSamples, maxData, maxMeta;
        int32_t maxSerialized; /* -1: the type's */
        uint32_t typeMax;
        int32_t expectOk, expectSamples, expectData, expectMeta;
    };
    const Case cases[] = {
        /* 1000 bytes of samples of at least 12 bytes: 84 samples. */
        {"samples from data bytes", -1, 1000, -1, -1, 100, 1, 84, 1004, 84 * 152 + 4},
        /* 10 samples of at most 104 bytes. */
        {"data bytes from samples", 10, -1, -1, -1, 96, 1, 10, 1004, 10 * 152 + 4},
        {"given maximum drives data bytes", 10, -1, 100, 1000, 100, 1, 10, 9964, 156},
        {"meta data at least one sample", 10, -1, 500, -1, 96, 1, 10, 1004, 500},
        {"both unlimited", -1, -1, -1, -1, 100, 0, 0, 0, 0},
        /* An unbounded type: the product no longer fits 32 bits. */
        {"data bytes overflow", 10, -1, -1, -1, 0x7FFFFFF0u, 0, 0, 0, 0},
        {"meta data overflow", 20000000, 4, -1, -1, 100, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConversionFixture f({1}, TypeSizes{0, 4, c.typeMax, 0}); /* smallest sample 12 */
        PRESWriterHistoryDriverProperty p = whdtest::makeProperty();
        p.batchEnabled = 1;
        p.batchMaxSamples = c.maxSamples;
        p.batchMaxDataBytes = c.maxData;
        p.batchMaxMetaDataBytes = c.maxMeta;
        p.maxSerializedSampleSize = c.maxSerialized;
        ASSERT_EQ(f.convert(p), c.expectOk);
        if (c.expectOk) {
            EXPECT_EQ(f.w.batchingEnabled, 1);
            EXPECT_EQ(f.w.maxSamplesPerBatch, c.expectSamples);
            EXPECT_EQ(f.w.maxBatchDataSize, c.expectData);
            EXPECT_EQ(f.w.sessionSampleMetaDataSize, c.expectMeta);
            EXPECT_EQ(f.w.batchDataAlignment, 4);
            EXPECT_EQ(f.w.sessionSampleMetaDataAlignment, 4);
        }
    }
}

TEST_F(DriverConfigTest, BatchSamplesFromBytesNeedAMinimumSize)
{
    ConversionFixture f({1}, TypeSizes{});
    f.typePlugin.getSerializedSampleMinSize = nullptr;
    PRESWriterHistoryDriverProperty p = whdtest::makeProperty();
    p.batchEnabled = 1;
    p.batchMaxDataBytes = 1000;
    EXPECT_EQ(f.convert(p), 0);
    p.batchEnabled = 0;
    EXPECT_EQ(f.convert(p), 1);
    EXPECT_EQ(f.w.batchingEnabled, 0);
}

TEST_F(DriverConfigTest, CopyDuplicatesStringsAndFinalizeFreesThem)
{
    PRESWriterHistoryDriverProperty source = whdtest::makeProperty();
    char topic[] = "Squares";
    char key[] = "material";
    source.topicName = topic;
    source.keyMaterialKey = key;
    PRESWriterHistoryDriverProperty copy;
    ASSERT_EQ(PRESWriterHistoryDriverProperty_copy(&copy, &source), 1);
    EXPECT_STREQ(copy.topicName, "Squares");
    EXPECT_NE(copy.topicName, topic);
    EXPECT_STREQ(copy.typeName, "unknown");
    EXPECT_STREQ(copy.keyMaterialKey, "material");
    PRESWriterHistoryDriverProperty_finalize(&copy);
    EXPECT_EQ(copy.topicName, nullptr);
    EXPECT_EQ(copy.typeName, nullptr);
    EXPECT_EQ(copy.keyMaterialKey, nullptr);
    PRESWriterHistoryDriverProperty_finalize(nullptr);

    const allocwalk::Result r = allocwalk::walk([&] {
        PRESWriterHistoryDriverProperty c;
        if (!PRESWriterHistoryDriverProperty_copy(&c, &source)) {
            EXPECT_EQ(c.topicName, nullptr);
            EXPECT_EQ(c.typeName, nullptr);
            EXPECT_EQ(c.keyMaterialKey, nullptr);
            return false;
        }
        PRESWriterHistoryDriverProperty_finalize(&c);
        return true;
    });
    EXPECT_TRUE(r.completed);
}

std::string attribute(const ZEPH_WriterHistory_AttributeSeq &seq, const char *name)
{
    const char *value = ZEPH_WriterHistory_AttributeSeq_get_attribute_value(&seq, name);
    return value != nullptr ? value : "<none>";
}

TEST_F(DriverConfigTest, StorageSettingsReplaceAttributesWithAWarning)
{
    PRESWriterHistoryDriverProperty p = whdtest::makeProperty();
    char file[] = "history.db";
    p.storageSettings.enable = 1;
    p.storageSettings.fileName = file;
    p.storageRestore = 1;
    p.storageInstanceCacheInitial = 2;
    p.storageInstanceCacheMax = -1;
    p.storageSampleCacheInitial = 3;
    p.storageSampleCacheMax = 300;
    ZEPH_WriterHistory_AttributeSeq seq = ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER;
    ASSERT_EQ(ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq, 1, "driver", "other"), 1);
    ASSERT_EQ(PRESWriterHistoryDriver_persistentStorageToWriterHistoryAttributesSeq(&seq, &p, nullptr), 1);
    EXPECT_TRUE(logged("driver property will be ignored because storage_settings.enable is TRUE."));
    EXPECT_FALSE(logged("restore property will be ignored"));
    EXPECT_EQ(attribute(seq, "driver"), "orxsqlite");
    EXPECT_NE(attribute(seq, "dsn"), "<none>");
    EXPECT_EQ(attribute(seq, "in_memory_state"), "0");
    EXPECT_EQ(attribute(seq, "restore"), "1");
    EXPECT_EQ(attribute(seq, "instance_cache_init_size"), "2");
    EXPECT_EQ(attribute(seq, "instance_cache_max_size"), "-1");
    EXPECT_EQ(attribute(seq, "sample_cache_init_size"), "3");
    EXPECT_EQ(attribute(seq, "sample_cache_max_size"), "300");
    ZEPH_WriterHistory_AttributeSeq_finalize(&seq);
}

} // namespace
