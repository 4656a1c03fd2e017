/* DATA_BATCH messages made by the writer-history driver's batching, as
 * seeds of the fuzz targets that store a received batch: the unkeyed reader
 * queue's (unkeyedReaderQueueStore) and the collator's (collatorStore).
 *
 * Each batch is built through the batch fixture in both byte orders; the
 * test checks that the driver takes every sample and lays out one sample
 * info per sample. With ZEPH_BATCH_FUZZ_SEEDS set to a folder, it also
 * writes each batch in the input format of both targets into
 * <folder>/unkeyedReaderQueueStore and <folder>/collatorStore (folders that
 * must exist); the checked-in seeds are those files renamed to the SHA-1 of
 * their contents. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "pres/writerHistoryDriver/BatchFixture.h"

namespace {

using namespace whdtest;

/* One sample of a seed batch. */
struct SeedSample {
    uint8_t flags; /* PRES_WHD_BATCH_FLAG_* bits of the sample info */
    uint32_t length;
    uint8_t fill;
    uint32_t snGap; /* sequence numbers skipped before this sample */
    int32_t withTimestamp;
    ORXNtpTime timestamp;
    uint32_t statusInfo;
};

struct SeedBatch {
    const char *name;
    int32_t keyHashInline;
    int32_t withOriginalWriter;
    int32_t withRelated;
    int32_t withWriteParams;
    std::vector<SeedSample> samples;
};

const uint8_t kData = PRES_WHD_BATCH_FLAG_DATA;
const uint8_t kDataAndQos = PRES_WHD_BATCH_FLAG_DATA | PRES_WHD_BATCH_FLAG_INLINE_QOS;
const uint8_t kQos = PRES_WHD_BATCH_FLAG_INLINE_QOS;

// clang-format off
const SeedBatch kSeedBatches[] = {
    {"plain", 0, 0, 0, 0,
     {{kData, 4, 0x01, 0, 0, {}, 0}, {kData, 4, 0x02, 0, 0, {}, 0}, {kData, 4, 0x03, 0, 0, {}, 0}}},
    {"timestampsAndGaps", 0, 0, 0, 0,
     {{kData, 4, 0x11, 0, 1, {5, 0x40000000u}, 0}, {kData, 4, 0x12, 0, 1, {5, 0x40000000u}, 0},
      {kData, 4, 0x13, 2, 1, {6, 0}, 0}, {kData, 8, 0x14, 1, 1, {6, 0x80000000u}, 0}}},
    {"longAndShortSamples", 0, 0, 0, 0,
     {{kData, 1, 0x21, 0, 0, {}, 0}, {kData, 13, 0x22, 0, 0, {}, 0}, {kData, 4, 0x23, 0, 0, {}, 0}}},
    {"keyHashesAndDispose", 1, 0, 0, 0,
     {{kDataAndQos, 4, 0x31, 0, 0, {}, 0}, {kDataAndQos, 4, 0x32, 0, 0, {}, 0},
      {kQos, 0, 0x31, 0, 0, {}, 1}, {kQos, 0, 0x32, 0, 0, {}, 2}}},
    {"originalWriterAndRelatedIdentity", 0, 1, 1, 0,
     {{kDataAndQos, 4, 0x41, 0, 1, {7, 9}, 0}, {kDataAndQos, 4, 0x42, 0, 1, {7, 9}, 0}}},
    {"relatedGuidsAndEpoch", 0, 0, 0, 1,
     {{kDataAndQos, 4, 0x51, 0, 0, {}, 0x10000}, {kDataAndQos, 4, 0x52, 3, 0, {}, 0}}},
};
// clang-format on

/* A batch as the receiver sees it: the serialized data (encapsulation
 * header first) and the sample infos. */
struct MadeBatch {
    Bytes data;
    Bytes infos;
    int32_t sampleCount;
    int32_t littleEndian;
};

class BatchSeeds : public BatchFixture {
protected:
    MadeBatch make(const SeedBatch &b, uint16_t encapsulationId)
    {
        build({encapsulationId});
        MIGRtpsKeyHash hash;
        PRESWriterHistoryDriverOriginalWriterInfo identity;
        identity.guid = {1, 2, 3, 4};
        identity.sn = {0, 9};
        PRESWriterHistoryDriverWriteParams wp;
        memset(&wp, 0, sizeof(wp));
        wp.relatedReaderGuid = {0, 0, 0, 1};
        wp.sourceGuid = {0, 0, 0, 2};
        wp.relatedSourceGuid = {0, 0, 0, 3};
        wp.relatedEpoch = {0, 5};
        std::vector<TestSample> values(b.samples.size());
        VRAKSequenceNumber previous = {0, 1};
        VRAKSequenceNumber sn = {0, 1};
        for (size_t i = 0; i < b.samples.size(); ++i) {
            const SeedSample &s = b.samples[i];
            values[i] = {s.length, s.fill};
            memset(&hash, 0, sizeof(hash));
            memset(hash.value, s.fill, 16);
            hash.length = 16;
            sn.low += s.snGap;
            PRESWriterHistoryDriverBatchSampleParams p = params(&values[i], s.flags);
            p.previousSn = previous;
            p.sampleSn = sn;
            p.timestamp = s.withTimestamp ? &s.timestamp : nullptr;
            p.keyHash = &hash;
            p.keyHashInline = b.keyHashInline;
            p.statusInfo = s.statusInfo;
            p.originalWriterInfo = b.withOriginalWriter ? &identity : nullptr;
            p.relatedSampleIdentity = b.withRelated ? &identity : nullptr;
            p.writeParams = b.withWriteParams ? &wp : nullptr;
            EXPECT_EQ(add(p), PRES_WHD_BATCH_OK) << b.name << " sample " << i;
            previous = sn;
            ++sn.low;
        }
        MadeBatch made;
        made.data.assign(data_[0].begin(), data_[0].begin() + serialized_[0].buffer.length);
        made.infos = infoBytes();
        made.sampleCount = status_.sampleCount;
        made.littleEndian = encapsulationId & 1;
        return made;
    }
};

void put16le(Bytes &out, size_t value)
{
    out.push_back((uint8_t)(value & 0xFF));
    out.push_back((uint8_t)(value >> 8));
}

/* Settings byte, inline-QoS and batch-info lengths, the parts. */
Bytes unkeyedQueueSeed(const MadeBatch &m, uint8_t extraSettings)
{
    Bytes seed = {(uint8_t)(0x01 | (m.littleEndian ? 0x02 : 0x00) | extraSettings)};
    put16le(seed, 0);
    put16le(seed, m.infos.size());
    seed.insert(seed.end(), m.infos.begin(), m.infos.end());
    seed.insert(seed.end(), m.data.begin(), m.data.end());
    return seed;
}

/* Case byte, DATA flags, sample count, the two lengths, the parts. */
Bytes collatorSeed(const MadeBatch &m, uint8_t extraSettings)
{
    Bytes seed = {(uint8_t)(0x01 | (m.littleEndian ? 0x02 : 0x00) | extraSettings), 0x04, (uint8_t)m.sampleCount};
    put16le(seed, 0);
    put16le(seed, m.infos.size());
    seed.insert(seed.end(), m.infos.begin(), m.infos.end());
    seed.insert(seed.end(), m.data.begin(), m.data.end());
    return seed;
}

void writeSeed(const char *dir, const char *target, const std::string &name, const Bytes &bytes)
{
    const std::string path = std::string(dir) + "/" + target + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

uint32_t get16(const Bytes &b, size_t at, int32_t littleEndian)
{
    return littleEndian ? (uint32_t)(b[at] | b[at + 1] << 8) : (uint32_t)(b[at] << 8 | b[at + 1]);
}

/* The number of sample infos in a batch's info stream (each: padding,
 * flags, octets to the inline QoS, what they cover, then the inline QoS
 * list up to its sentinel when flagged); -1 when they do not end where the
 * stream does. */
int32_t countInfos(const Bytes &infos, int32_t littleEndian)
{
    int32_t n = 0;
    size_t at = 0;
    while (at + 4 <= infos.size()) {
        const uint8_t flags = infos[at + 1];
        at += 4 + get16(infos, at + 2, littleEndian);
        while ((flags & PRES_WHD_BATCH_FLAG_INLINE_QOS) != 0 && at + 4 <= infos.size()) {
            const uint32_t id = get16(infos, at, littleEndian);
            at += 4 + get16(infos, at + 2, littleEndian);
            if (id == 1) break;
        }
        ++n;
    }
    return at == infos.size() ? n : -1;
}

TEST_F(BatchSeeds, DriverBatchesBecomeSeedsOfTheStoreTargets)
{
    const char *dir = getenv("ZEPH_BATCH_FUZZ_SEEDS");
    for (const SeedBatch &b : kSeedBatches) {
        for (uint16_t id : {0, 1, 7}) {
            SCOPED_TRACE(std::string(b.name) + " id " + std::to_string(id));
            const MadeBatch m = make(b, id);
            EXPECT_EQ(m.sampleCount, (int32_t)b.samples.size());
            EXPECT_EQ(countInfos(m.infos, m.littleEndian), m.sampleCount);
            ASSERT_GE(m.data.size(), 4u);
            EXPECT_EQ(m.data[1], (uint8_t)id);
            if (dir == nullptr) continue;
            const std::string name = std::string("driver-") + b.name + "-" + std::to_string(id);
            writeSeed(dir, "unkeyedReaderQueueStore", name, unkeyedQueueSeed(m, 0));
            /* Writer-removed samples accepted, deferred deserialization,
             * virtual writers and entries cut by source timestamp. */
            writeSeed(dir, "unkeyedReaderQueueStore", name + "-deferred",
                      unkeyedQueueSeed(m, 0x04 | 0x08 | 0x10 | 0x80));
            writeSeed(dir, "collatorStore", name, collatorSeed(m, 0));
            /* Writer-removed samples counted, a single storing pass. */
            writeSeed(dir, "collatorStore", name + "-single", collatorSeed(m, 0x08 | 0x10));
        }
    }
}

} // namespace
