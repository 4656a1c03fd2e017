/* What the logging capture's tests share: a recording sample writer that
 * keeps a copy of what every written Logging sample held, and the fixture
 * that starts the advanced logger (through the API library's stand-in) and
 * the monitoring globals' logging locks around one capture. */
#ifndef tests_monitoring_logging_LoggingTestSupport_h
#define tests_monitoring_logging_LoggingTestSupport_h

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "advlog/logger/Logger.h"
#include "monitoring/logging/MonitoringLogging.h"
#include "support/LogFixture.h"
#include "support/ZephcStandIn.h"
#include "zephc/DdsMonitoring.h"

namespace loggingtest {

/* One message of a written sample, as text. */
struct WrittenMessage {
    uint64_t sn = 0;
    int facility = 0;
    int severity = 0;
    int64_t sec = 0;
    std::string message;
    std::string msgid;
    std::string category;
};

struct WrittenSample {
    uint64_t epoch = 0;
    bool snapshot = false;
    std::vector<WrittenMessage> messages;
};

inline std::string categoryOf(DDS_Monitoring_LoggingMessage *m)
{
    for (int32_t i = 0; i < DDS_Monitoring_StructuredDataMapEntrySeq_get_length(&m->structured_data); ++i) {
        DDS_Monitoring_StructuredDataMapEntry *e =
            DDS_Monitoring_StructuredDataMapEntrySeq_get_reference(&m->structured_data, i);
        if (e->key == nullptr || std::string(e->key) != ORX_MONITORING_LOGGING_STRUCTURED_DATA_KEY) continue;
        for (int32_t j = 0; j < DDS_Monitoring_NameValuePairSeq_get_length(&e->pairs); ++j) {
            DDS_Monitoring_NameValuePair *p = DDS_Monitoring_NameValuePairSeq_get_reference(&e->pairs, j);
            if (p->name != nullptr && std::string(p->name) == ORX_MONITORING_LOGGING_CATEGORY_NAME) {
                return p->value != nullptr ? p->value : "";
            }
        }
    }
    return "<none>";
}

inline WrittenMessage textOf(DDS_Monitoring_LoggingMessage *m)
{
    WrittenMessage w;
    w.sn = m->sn;
    w.facility = m->facility;
    w.severity = (int)m->severity;
    w.sec = m->timestamp.sec;
    w.message = m->message != nullptr ? m->message : "";
    w.msgid = m->msgid != nullptr ? m->msgid : "";
    w.category = categoryOf(m);
    return w;
}

/* The capture's sample writer for tests: copies every sample's contents;
 * fails the next `failures` writes; runs onWrite (on the writing thread)
 * before answering. */
struct Recorder {
    std::mutex mutex;
    std::vector<WrittenSample> samples;
    std::atomic<int> failures{0};
    std::atomic<int> attempts{0};
    std::function<void()> onWrite;

    static DDS_ReturnCode_t write(void *param, const DDS_Monitoring_Logging *sample) noexcept
    {
        auto *self = static_cast<Recorder *>(param);
        self->attempts.fetch_add(1);
        if (self->onWrite) self->onWrite();
        if (self->failures.load() > 0) {
            self->failures.fetch_sub(1);
            return DDS_RETCODE_ERROR;
        }
        WrittenSample w;
        w.epoch = sample->info.epoch;
        w.snapshot = sample->info.is_snapshot != 0;
        if (sample->update != nullptr) {
            for (int32_t i = 0; i < DDS_Monitoring_LogReferenceSeq_get_length(sample->update); ++i) {
                w.messages.push_back(textOf(*DDS_Monitoring_LogReferenceSeq_get_reference(sample->update, i)));
            }
        }
        if (sample->snapshot != nullptr) {
            for (int32_t i = 0; i < DDS_Monitoring_LoggingMessageSeq_get_length(sample->snapshot); ++i) {
                w.messages.push_back(textOf(DDS_Monitoring_LoggingMessageSeq_get_reference(sample->snapshot, i)));
            }
        }
        std::lock_guard<std::mutex> g(self->mutex);
        self->samples.push_back(w);
        return DDS_RETCODE_OK;
    }
    std::vector<WrittenSample> copy()
    {
        std::lock_guard<std::mutex> g(mutex);
        return samples;
    }
    /* Messages of all update samples, in order. */
    std::vector<WrittenMessage> updateMessages()
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<WrittenMessage> all;
        for (const WrittenSample &s : samples) {
            if (!s.snapshot) all.insert(all.end(), s.messages.begin(), s.messages.end());
        }
        return all;
    }
};

constexpr uint32_t kLoggingLocks = 3;
const uint8_t kRootGuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0};

/* The advanced logger and the logging locks around one capture whose
 * samples go to a Recorder. */
class CaptureFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ASSERT_TRUE(zephc_standin::start());
        ASSERT_EQ(ORX_MonitoringGlobals_enableI(1, kLoggingLocks), 1);
        ASSERT_EQ(ORX_MonitoringLoggingCaptureSettings_initialize(&property_), 1);
        property_.executor_period.sec = 0; /* a post wakes the executor */
        property_.processed_task_threshold = 1;
    }
    void TearDown() override
    {
        if (capture_ != nullptr) {
            EXPECT_EQ(ORX_MonitoringLogging_delete(capture_), 1);
            capture_ = nullptr;
        }
        ORX_MonitoringLoggingCaptureSettings_finalize(&property_);
        ORX_MonitoringGlobals_disableI();
        zephc_standin::stop();
        logtest::LogFixture::TearDown();
    }
    /* The capture, writing to recorder_ (or through writer when given). */
    ORX_MonitoringLogging *start(DDS_DataWriter *writer = nullptr)
    {
        capture_ = ORX_MonitoringLogging_new(&property_, writer, &ORX_MonitoringGlobals_get_instance()->loggingLocks,
                                             kRootGuid);
        if (capture_ != nullptr && writer == nullptr) {
            capture_->sampleWriter.write = Recorder::write;
            capture_->sampleWriter.param = &recorder_;
        }
        return capture_;
    }
    /* A line of the log module with the module word's facility. */
    static void logLine(uint32_t levelBit, uint32_t moduleWord, const std::string &text)
    {
        ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, levelBit, moduleWord, __FILE__, __LINE__,
                                          "loggingtest", "%s\n", text.c_str());
    }

    ORX_MonitoringLoggingCaptureSettings property_{};
    ORX_MonitoringLogging *capture_ = nullptr;
    Recorder recorder_;
};

} // namespace loggingtest

#endif /* tests_monitoring_logging_LoggingTestSupport_h */
