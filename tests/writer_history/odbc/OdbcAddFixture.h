/* Durable histories made through the createHistory slot for the tests of
 * adding samples: a writer configuration (history kind and depth, limits,
 * replacement kind, destination order, lifespan), the history's mode
 * (in-memory state or not) and commit mode (per operation or a checkpoint
 * volume), and one add call under the writer's exclusive area that hands
 * the sample's loan back at once, as the driver does after sending it. */
#ifndef tests_writer_history_odbc_OdbcAddFixture_h
#define tests_writer_history_odbc_OdbcAddFixture_h

#include <stdlib.h>

#include <ostream>
#include <string>

#include "OdbcCreationFixture.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace odbcadd {

/* The writer of a case. */
struct WriterConfig {
    int32_t keepLast; /* 0: keep all */
    int32_t depth;
    int32_t maxSamples;   /* -1 unlimited */
    int32_t maxInstances; /* -1 unlimited */
    int32_t maxSamplesPerInstance;
    int32_t replacementKind;
    int32_t bestEffort;   /* samples born reclaimable (durable: state 4) */
    int32_t bySourceTime; /* destination order by source timestamp */
    int64_t toleranceMs;  /* source-timestamp tolerance */
    int32_t zeroLifespan; /* every write expires at once */
};

inline constexpr WriterConfig kKeepAll = {0, 1, -1, -1, -1, 0, 0, 0, 0, 0};

/* The history's mode and commit mode. */
struct HistoryMode {
    const char *name;
    int32_t inMemoryState;
    int32_t checkpointVolume; /* 1: commit per operation */
};

inline void PrintTo(const HistoryMode &m, std::ostream *os) { *os << m.name; }

inline struct MIGRtpsKeyHash keyOf(uint8_t first)
{
    struct MIGRtpsKeyHash k = {};
    k.value[0] = first;
    k.length = 16;
    return k;
}

/* The owner's serialization buffers (heap blocks). */
inline int32_t ownerGetBuffer(void *, struct VRAKBuffer *buffer, uint16_t)
{
    buffer->pointer = (char *)malloc(buffer->length > 0 ? (size_t)buffer->length : 1);
    return buffer->pointer != nullptr ? 1 : 0;
}
inline void ownerReturnBuffer(void *, struct VRAKBuffer *buffer, uint16_t)
{
    free(buffer->pointer);
    buffer->pointer = nullptr;
}

/* What one add is given beyond kind and key. */
struct AddInput {
    int64_t sourceMs = -1; /* -1: no source timestamp */
    int64_t ownSn = 0;     /* original-writer information with the writer's GUID and this SN */
    bool identity = false; /* a non-zero identity value */
    bool registerIfAbsent = true;
};

class AddFixture : public odbccreate::CreationFixture {
protected:
    /* Creates the history of writer object for config in mode. */
    void makeHistory(uint32_t object, const WriterConfig &w, const HistoryMode &m)
    {
        object_ = object;
        dropWriter(object);
        set("cleanup_on_destroy", "1");
        set("in_memory_state", m.inMemoryState ? "1" : "0");
        set("checkpoint_volume", std::to_string(m.checkpointVolume));
        listener_.getBuffer = ownerGetBuffer;
        listener_.returnBuffer = ownerReturnBuffer;
        if (w.maxSamples != -1) property_.initialSamples = w.maxSamples;
        if (w.maxInstances != -1) property_.initialInstances = w.maxInstances;
        property_.historyKind = w.keepLast ? ZEPH_WRITER_HISTORY_KEEP_LAST : ZEPH_WRITER_HISTORY_KEEP_ALL;
        property_.historyDepth = w.depth;
        property_.maxSamples = w.maxSamples;
        property_.maxInstances = w.maxInstances;
        property_.maxSamplesPerInstance = w.maxSamplesPerInstance;
        property_.instanceReplacementKind = w.replacementKind;
        property_.destinationOrderKind = w.bySourceTime;
        property_.sourceTimestampTolerance = {w.toleranceMs / 1000, (uint32_t)(w.toleranceMs % 1000) * 4294912u};
        property_.lifespan = w.zeroLifespan ? ORXNtpTime{0, 0} : ORXNtpTime{0xFFFFFFFFll, 0xFFFFFFFFu};
        ASSERT_EQ(create(&h_, object), ZEPH_WRITERHISTORY_RETCODE_OK);
        h_->bestEffort = w.bestEffort;
    }
    void TearDown() override
    {
        if (h_ != nullptr) destroy(h_);
        h_ = nullptr;
        CreationFixture::TearDown();
    }
    /* One add as the driver calls it; the loan goes back at once. The
     * sample's SN, or 0 when none was added. */
    int32_t add(int32_t kind, uint8_t key, const AddInput &in = {}, int64_t *sn = nullptr)
    {
        const struct MIGRtpsKeyHash k = keyOf(key);
        const struct ORXNtpTime source = {in.sourceMs / 1000, (uint32_t)(in.sourceMs % 1000) * 4294912u};
        struct ZEPH_WriterHistory_OriginalWriterInfo own = {};
        own.virtualGuid = h_->virtualGuid;
        own.lastVirtualSn = VRAKSequenceNumber_fromBits((uint64_t)in.ownSn);
        struct MIGRtpsGuid identity = {};
        if (in.identity) identity.objectId = 7;
        int32_t added = 0;
        struct WriterHistoryOdbcSample *sample = nullptr;
        struct VRAKSequenceNumber first = {};
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
        const int32_t rc = WriterHistoryOdbcPlugin_addSample(
            base_, &added, &sample, nullptr, &first, nullptr, h_, (uint32_t)kind, &k,
            in.sourceMs >= 0 ? &source : nullptr, 1, nullptr, nullptr, nullptr, &identity,
            in.ownSn != 0 ? &own : nullptr, nullptr, &now_, 0, in.registerIfAbsent ? 1 : 0, 0, nullptr, worker_);
        if (sample != nullptr) {
            if (sn != nullptr) *sn = (int64_t)VRAKSequenceNumber_toBits(&sample->sn);
            giveBack(sample);
        } else if (sn != nullptr) {
            *sn = 0;
        }
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
        EXPECT_EQ(rc == ZEPH_WRITERHISTORY_RETCODE_OK, added == 1);
        now_.sec += 1;
        return rc;
    }
    /* The loan of an added sample back (the return-loan slot's effect on
     * the counts). */
    void giveBack(struct WriterHistoryOdbcSample *sample)
    {
        if (sample->loanCount > 0) --sample->loanCount;
        if (sample->instance != nullptr && sample->instance->sampleLoanCount > 0) --sample->instance->sampleLoanCount;
    }
    /* A findSample as a reader's repair asks it: the loaned sample and the
     * SNs it reports. */
    struct Found {
        int32_t rc;
        struct WriterHistoryOdbcSample *sample;
        uint32_t next;
        uint32_t first;
    };
    Found find(uint32_t sn, const struct MIGRtpsGuid *reader = nullptr)
    {
        Found f = {};
        struct VRAKSequenceNumber first = {}, next = {}, firstCopy = {}, nextCopy = {};
        const struct VRAKSequenceNumber wanted = {0, sn};
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
        f.rc = WriterHistoryOdbcPlugin_findSample(base_, &f.sample, &first, &next, &firstCopy, &nextCopy, nullptr, h_,
                                                  0, &wanted, nullptr, reader, &now_, worker_);
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
        EXPECT_EQ(next.low, nextCopy.low);
        EXPECT_EQ(first.low, firstCopy.low);
        f.next = next.low;
        f.first = first.low;
        return f;
    }
    /* The return-loan slot. */
    void giveBackLoan(struct WriterHistoryOdbcSample *sample)
    {
        int32_t removed = 0;
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
        EXPECT_EQ(WriterHistoryOdbcPlugin_returnSampleLoan(base_, &removed, h_, sample, &now_, worker_), 0)
            << logtest::allLogged();
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
    }
    /* A protocol acknowledgement of every SN below below. */
    int32_t acknowledge(uint32_t below)
    {
        int32_t changed = 0;
        const struct VRAKSequenceNumber sn = {0, below};
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, area_));
        const int32_t rc = WriterHistoryOdbcPlugin_changeFirstNonReclaimableSn(base_, &changed, nullptr, h_, 0, nullptr,
                                                                               0, &sn, &now_, worker_);
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, area_));
        return rc;
    }
    /* Opens a coherent set, as the history-settings operation does. */
    void beginCoherentSet()
    {
        h_->inCoherentSet = 1;
        h_->coherentSetSampleCount = 0;
        h_->coherentSetFirstSn = {-1, 0xFFFFFFFFu};
        h_->groupCoherentSetFirstSn = {0, 0};
    }
    /* Commits what a checkpoint transaction holds, so that the sqlite3 tool
     * sees it. */
    void commitNow()
    {
        struct WriterHistoryOdbcDatabaseConnection *c = h_->connection;
        if (!c->perOperationCommit) {
            EXPECT_EQ(c->driver.SQLTransact(nullptr, c->transactionalHandle, DLDRIVER_SQL_COMMIT),
                      DLDRIVER_SQL_SUCCESS);
            c->operationsSinceCommit = 0;
        }
    }
    std::string suffix() const { return odbccreate::idOf(guidOf(object_)); }
    /* The sample rows as "sn|kind|state" lines. */
    std::string sampleRows()
    {
        commitNow();
        return odbctest::sqliteTool("SELECT sn, kind, sample_state FROM WS" + suffix() + " ORDER BY sn");
    }
    /* The instance rows as "key|registered|disposed" lines. */
    std::string instanceRows()
    {
        commitNow();
        return odbctest::sqliteTool("SELECT hex(substr(instance_key_hash, 1, 1)), registered, disposed FROM WI" +
                                    suffix() + " ORDER BY 1");
    }
    std::string query(const std::string &sql)
    {
        commitNow();
        return odbctest::sqliteTool(sql);
    }

    struct WriterHistoryOdbc *h_ = nullptr;
    uint32_t object_ = 0;
    struct ORXNtpTime now_ = {1000, 0};
};

} // namespace odbcadd

#endif /* tests_writer_history_odbc_OdbcAddFixture_h */
