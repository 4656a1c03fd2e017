/* The batch fixture of the writer-history driver tests: a driver record
 * set up by hand with one session and one or more encapsulations, whose
 * batch is a session sample with buffers the fixture owns, and a sample
 * type of length bytes of one value. The batch tests and the emitter of
 * DATA_BATCH fuzz seeds share it. */
#ifndef tests_pres_writerHistoryDriver_BatchFixture_h
#define tests_pres_writerHistoryDriver_BatchFixture_h

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/memory/MemoryPlugin.h"
#include "support/StandaloneSessionSample.h"
#include "writer_history/session/SessionManager.h"

namespace whdtest {

using Bytes = std::vector<uint8_t>;

/* A sample: length bytes of value fill. */
struct TestSample {
    uint32_t length;
    uint8_t fill;
};

// Writes the sample only if it fits in what is left after the cursor; on 0 the cursor and buffer
// are untouched. With a 256-byte stream and the cursor at 4, room is 252, so a length of 252 is
// written and 253 is refused.
inline int32_t serializeTestSample(void *, const void *sample, ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
{
    const auto *s = (const TestSample *)sample;
    const uint32_t room = stream->length - (uint32_t)(stream->cursor - stream->bufferStart);
    if (s->length > room) return 0;
    memset(stream->cursor, s->fill, s->length);
    stream->cursor += s->length;
    return 1;
}

inline uint32_t sizeOfTestSample(void *, int32_t, uint16_t id, uint32_t, const void *sample)
{
    // Larger than what serializeTestSample writes by 4 plus the encapsulation id, so each id gives
    // its own size: length 10 gives 14 for id 0 and 15 for id 1.
    return ((const TestSample *)sample)->length + 4u + id;
}

/* A serialized key: header 00 01 00 00 then the sample's fill twice. */
inline int32_t serializeTestKey(void *, const void *sample, ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
{
    const auto *s = (const TestSample *)sample;
    if (stream->length < 6) return 0;
    const uint8_t bytes[6] = {0, 1, 0, 0, s->fill, s->fill};
    memcpy(stream->cursor, bytes, sizeof(bytes));
    stream->cursor += sizeof(bytes);
    return 1;
}

// The caller owns the pool. Stored in one of the three driver_ pool fields named in release, or in
// keyPools_, it is deleted by the fixture.
inline VRAKFastBufferPool *newPool(int32_t size, int32_t maximal)
{
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = 1;
    property.growth.maximal = maximal;
    property.growth.increment = -1;
    return VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr, &property, "test", 0);
}

class BatchFixture : public ::testing::Test {
protected:
    static constexpr int32_t kInfoCapacity = 512;

    // A test that needs other ids or a smaller data buffer calls build again, which replaces this
    // default of one encapsulation with id 0.
    void SetUp() override { build({0}); }
    void TearDown() override { release(); }

    /* A driver with these encapsulation ids and one session whose batch
     * has dataCapacity bytes of data buffer per encapsulation. */
    void build(const std::vector<uint16_t> &ids, int32_t dataCapacity = 256)
    {
        // Must come before the memset of driver_, which would wipe the pool pointers and leak the
        // pools of an earlier build.
        release();
        memset(&driver_, 0, sizeof(driver_));
        memset(&tp_, 0, sizeof(tp_));
        memset(&batch_, 0, sizeof(batch_));
        memset(&whStatus_, 0, sizeof(whStatus_));
        memset(&status_, 0, sizeof(status_));
        tp_.serialize = serializeTestSample;
        tp_.serializeKey = serializeTestKey;
        tp_.getSerializedSampleSize = sizeOfTestSample;
        const size_t n = ids.size();
        encapsulations_.assign(n, ORXEncapsulationInfo{});
        // The 0x55 fill makes bytes that were never written stand out from written zeros.
        data_.assign(n, std::vector<char>((size_t)dataCapacity, (char)0x55));
        infos_.assign(n, std::vector<char>((size_t)kInfoCapacity, (char)0x55));
        serialized_.assign(n, ZEPH_WriterHistory_SerializedData{});
        sampleInfos_.assign(n, VRAKBuffer{});
        streams_.assign(n, ORXCdrStream{});
        saved_.assign(n, VRAKBuffer{});
        positions_.assign(n, nullptr);
        for (size_t k = 0; k < n; ++k) {
            encapsulations_[k].encapsulationId = ids[k];
            serialized_[k].encapsulationId = ids[k];
            serialized_[k].buffer = {dataCapacity, data_[k].data()};
            // The length starts at 0 because it counts the bytes in use; the capacity of the block
            // travels separately, in batchSampleInfoBufferSize. The data buffer above differs: its
            // length is its capacity.
            sampleInfos_[k] = {0, infos_[k].data()};
        }
        status_.streams = streams_.data();
        status_.buffers = saved_.data();
        status_.sampleInfos = saved_.data();
        status_.positions = positions_.data();
        // add hands over only the history listener, so this link is what leads from it back to the
        // driver.
        driver_.historyListener.owner = &driver_;
        driver_.typePlugin = &tp_;
        driver_.encapsulationCount = (uint32_t)n;
        driver_.encapsulations = encapsulations_.data();
        driver_.sessionCount = 1;
        driver_.batchStatus = &status_;
        driver_.batchSample = batchSlot_;
        batchSlot_[0] = &batch_;
        driver_.batchSampleInfoBufferSize = kInfoCapacity;
        driver_.selectedSessions = &selected_;
        driver_.selectedSessionCount = 1;
        driver_.currentBatchMaxDataBytes = -1;
        batchBlock_.setItems(serialized_.data());
        extra_.sampleInfos = sampleInfos_.data();
        extra_.batchStatus = &whStatus_;
        batch_.extra = &extra_;
        batch_.sessionId = 0;
        // Comes last because it takes the driver and the batch, which must be fully wired by then.
        PRESWriterHistoryDriver_beginSessionBatch(&driver_, 0, &batch_);
    }

    // Safe to repeat, as build and TearDown both call it: the pointers are nulled and the list is
    // cleared, so no pool is deleted twice. The fixture makes none of these pools itself; a test
    // that stores one here gives up its ownership.
    void release()
    {
        for (VRAKFastBufferPool **pool :
             {&driver_.batchSampleGroupPool, &driver_.unblockRequestPool, &driver_.batchSerializedKeyArrayPool}) {
            if (*pool != nullptr) VRAKFastBufferPool_delete(*pool);
            *pool = nullptr;
        }
        for (VRAKFastBufferPool *pool : keyPools_) VRAKFastBufferPool_delete(pool);
        keyPools_.clear();
    }

    // Both sequence numbers are 1, so a test that adds several samples sets the later numbers
    // itself before calling add. The sample is held by pointer and must outlive the call to add.
    PRESWriterHistoryDriverBatchSampleParams params(const TestSample *sample, uint8_t flags = PRES_WHD_BATCH_FLAG_DATA)
    {
        PRESWriterHistoryDriverBatchSampleParams p;
        memset(&p, 0, sizeof(p));
        p.previousSn = {0, 1};
        p.sampleSn = {0, 1};
        p.sample = sample;
        p.flags = flags;
        p.maxMetaDataBytes = -1;
        p.maxDataBytes = -1;
        return p;
    }

    int32_t add(const PRESWriterHistoryDriverBatchSampleParams &p)
    {
        const int32_t rc =
            PRESWriterHistoryDriver_initializeSampleInBatch(&driver_.historyListener, &batch_, &p, nullptr);
        if (rc == PRES_WHD_BATCH_OK) {
            // The batch status is kept here, after a successful add only. The first number is
            // taken while the count is still 0, so this must precede the increment: adding 1 and
            // then 2 leaves firstSn 1, lastSn 2 and a count of 2.
            if (status_.sampleCount == 0) status_.firstSn = p.sampleSn;
            status_.lastSn = p.sampleSn;
            ++status_.sampleCount;
        }
        return rc;
    }

    // Copies the used part of block k from offset from, by default past its first 4 bytes: a
    // length of 20 gives 16 bytes. The length must be at least from, or the range runs backwards.
    Bytes infoBytes(size_t k = 0, int32_t from = 4) const
    {
        return Bytes(infos_[k].begin() + from, infos_[k].begin() + sampleInfos_[k].length);
    }

    // Zeroed here because the first build calls release, which reads the pool pointers before
    // anything is cleared. The records below without an initializer are first cleared in build.
    PRESWriterHistoryDriver driver_{};
    PRESTypePlugin tp_;
    testsupport::StandaloneSessionSample batchBlock_;
    ZEPH_WriterHistory_Sample &batch_ = batchBlock_.sample;
    ZEPH_WriterHistory_Sample *batchSlot_[1] = {nullptr};
    ZEPH_WriterHistory_BatchStatus whStatus_;
    PRESWriterHistoryDriverBatchStatus status_;
    int32_t selected_ = 0;
    std::vector<ORXEncapsulationInfo> encapsulations_;
    // serialized_ and sampleInfos_ keep raw pointers into the inner vectors of data_ and infos_,
    // so resizing those after build would leave the pointers dangling.
    std::vector<std::vector<char>> data_;
    std::vector<std::vector<char>> infos_;
    std::vector<ZEPH_WriterHistory_SerializedData> serialized_;
    std::vector<VRAKBuffer> sampleInfos_;
    ZEPH_WriterHistory_SampleExtra extra_ = {};
    std::vector<ORXCdrStream> streams_;
    std::vector<VRAKBuffer> saved_;
    std::vector<char *> positions_;
    std::vector<VRAKFastBufferPool *> keyPools_;
};

} // namespace whdtest

#endif /* tests_pres_writerHistoryDriver_BatchFixture_h */
