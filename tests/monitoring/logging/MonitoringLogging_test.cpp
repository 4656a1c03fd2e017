/* The logging capture: the category of a line and the verbosity filter
 * (tables); update batching and the snapshot ring, driven through the
 * executor's handlers (tables); and lines of the log module through the
 * advanced logger's monitoring device to the executor thread's samples:
 * facilities, sequence numbers, the executor thread's own lines, a failed
 * write that loses its messages and nothing else, logging threads at
 * once, and the device's lifecycle. */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "monitoring/executor/TaskExecutor.h"
#include "monitoring/logging/LoggingTestSupport.h"
#include "osapi/memory/Heap.h"
#include "support/AllocFailureWalk.h"
#include "support/Poll.h"

namespace loggingcapture_test {

using loggingtest::CaptureFixture;
using loggingtest::WrittenMessage;
using loggingtest::WrittenSample;
using testsupport::pollUntil;

// The module passed with a log line decides its facility, and the facility decides which verbosity
// filters the line and which counter numbers it.
constexpr uint32_t kMiddlewareModule = ORX_LOG_MODULE_PRES; /* facility 23 */
constexpr uint32_t kServiceModule = 0x170000u;              /* facility 22 */

/* ---- Category ------------------------------------------------------------------ */

struct CategoryCase {
    std::string text;
    // Non-zero asks for "Security" to be part of the category, whatever the text itself says.
    int32_t security;
    bool ok;
    // Expected content of the output buffer, checked for refused lines too: a refusal must leave
    // an empty string and not a partly copied name.
    std::string category;
};

using LoggingCategory = logtest::LogFixture;

// The category is the text between "|LC:" and the next "]". With the security flag, "Security" is
// added after a comma, stands alone if there is no name, and is not added again when the name
// already holds it: "Security,Discovery" stays as it is. Without a name or the flag the result is
// "N/A".
TEST_F(LoggingCategory, FromTheActivityContextAndTheSecurityFlag)
{
    // Exactly the longest name that fits: one more character is refused, and so is this name with
    // the security flag, since the suffix needs nine characters more.
    const std::string longest(ORX_MONITORING_LOGGING_CATEGORY_MAX, 'c');
    const std::vector<CategoryCase> cases = {
        {"[ctx|LC:Discovery] line", 0, true, "Discovery"},
        {"[ctx|LC:Discovery] line", 1, true, "Discovery,Security"},
        {"[ctx|LC:Security,Discovery] line", 1, true, "Security,Discovery"},
        {"plain line", 0, true, "N/A"},
        {"plain line", 1, true, "Security"},
        {"[ctx|LC:] empty name", 0, true, "N/A"},
        {"[ctx|LC:Discovery line without end", 0, false, ""},
        {"|LC:" + longest + "]", 0, true, longest},
        {"|LC:" + longest + "c]", 0, false, ""},
        {"|LC:" + longest + "]", 1, false, ""}, /* no room for ",Security" */
    };
    for (const CategoryCase &c : cases) {
        // One byte more than the maximum, for the terminator. The buffer is deliberately left
        // unset, so the comparison below also shows that the function terminates it when it
        // returns 0.
        char out[ORX_MONITORING_LOGGING_CATEGORY_MAX + 1];
        EXPECT_EQ(ORX_MonitoringLogging_getCategoryFromLogMessage(out, c.text.c_str(), c.security), c.ok ? 1 : 0)
            << c.text;
        EXPECT_EQ(std::string(out), c.category) << c.text << " security " << c.security;
    }
}

/* ---- The verbosity filter -------------------------------------------------------- */

using LoggingFilter = logtest::LogFixture;

// A message passes when its level is at or below the verbosity set for its facility. Under
// warning, facility 23 lets level 4 through and stops level 5; under silent, facility 10 stops
// even level 0.
TEST_F(LoggingFilter, LevelsAgainstTheFacilitysVerbosity)
{
    // The filter is called on a bare zeroed structure with only the verbosities filled in; no
    // device or executor thread takes part.
    struct ORX_MonitoringLogging capture = {};
    capture.property.forwarding_verbosity.middleware = DDS_Monitoring_SYSLOG_VERBOSITY_WARNING;
    capture.property.forwarding_verbosity.security_event = DDS_Monitoring_SYSLOG_VERBOSITY_SILENT;
    capture.property.forwarding_verbosity.service = DDS_Monitoring_SYSLOG_VERBOSITY_INFORMATIONAL;
    capture.property.forwarding_verbosity.user = DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG;
    struct Case {
        int32_t facility;
        int32_t level;
        int32_t passes;
    };
    const Case cases[] = {
        {23, 0, 1}, {23, 4, 1}, {23, 5, 0}, {23, 7, 0}, {10, 0, 0},
        {22, 6, 1}, {22, 7, 0}, {1, 7, 1},  {1, 9, 1},  {1, -1, 1}, /* any level above 6 (or invalid) is bit 128 */
        {5, 0, 0},                                                  /* not a facility of the capture */
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ORX_MonitoringLogging_shouldLogMessage(&capture, c.facility, c.level), c.passes)
            << "facility " << c.facility << " level " << c.level;
    }
    EXPECT_TRUE(logtest::logged("PRECONDITION")) << "the unknown facility is reported";
    ORX_MonitoringLoggingVerbositySetting_t silent = {};
    // Facility 1 let everything through under debug. After the setting is replaced it must refuse
    // even level 0, so the filter has to follow a change made on an existing capture.
    ORX_MonitoringLogging_setForwardingVerbosity(&capture, &silent);
    EXPECT_EQ(ORX_MonitoringLogging_shouldLogMessage(&capture, 1, 0), 0);
}

// Local and remote lines share level 6, so no verbosity can separate them. None of the levels
// checked here gives 5, which means a facility set to warning drops local, remote and debug lines
// alike.
TEST_F(LoggingFilter, SyslogLevelOfEachLogLevel)
{
    EXPECT_EQ(ZEPH_Config_SyslogLevel_from_log_level(ORX_LOG_BIT_FATAL), 2);
    EXPECT_EQ(ZEPH_Config_SyslogLevel_from_log_level(ORX_LOG_BIT_ERROR), 3);
    EXPECT_EQ(ZEPH_Config_SyslogLevel_from_log_level(ORX_LOG_BIT_WARNING), 4);
    EXPECT_EQ(ZEPH_Config_SyslogLevel_from_log_level(ORX_LOG_BIT_LOCAL), 6);
    EXPECT_EQ(ZEPH_Config_SyslogLevel_from_log_level(ORX_LOG_BIT_REMOTE), 6);
    EXPECT_EQ(ZEPH_Config_SyslogLevel_from_log_level(ORX_LOG_BIT_DEBUG), 7);
}

/* ---- Batching and the ring through the handlers ---------------------------------- */

/* Messages made in queue 0's memory and handed to the handlers by the
 * test, the executor thread never seeing them. */
class HandlerTest : public CaptureFixture {
protected:
    void SetUp() override
    {
        CaptureFixture::SetUp();
        /* The device forwards nothing: a line the capture logs on this
         * thread must not reach the executor while the test drives it. */
        property_.forwarding_verbosity.middleware = DDS_Monitoring_SYSLOG_VERBOSITY_SILENT;
    }
    // Creates one message under queue 0's logging lock and records it for TearDown to delete. The
    // level, message id, time and category are fixed, so that tests vary only the facility and the
    // text.
    ORX_MonitoringLoggingPayload *make(int32_t facility, const std::string &text)
    {
        // An EXPECT and not an ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LOGGING, 0, 1, 1, nullptr), ORX_MONITORING_LOCK_OK);
        const DDS_Monitoring_Time_t t = {7, 0};
        ORX_MonitoringLoggingPayload *p =
            ORX_MonitoringLoggingPayload_createUpdate(capture_, 0, text.c_str(), 4, 11, &t, facility, nullptr, "cat");
        ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LOGGING, 0, 1);
        // A null result is recorded as well; visit() reports it and TearDown skips it.
        made_.push_back(p);
        return p;
    }
    /* One queue visit: the messages' tasks, then the after-queue hook. */
    void visit(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i) {
            ORX_MonitoringTaskExecutorTask task = {};
            // The number in the text matches the message's sequence number: both start at 0 and go
            // up by one for each message made, as all of them have facility 23. Tests rely on this
            // to compare "m5" with sn 5.
            task.payload = make(23, "m" + std::to_string(next_++));
            // A fatal failure here leaves only visit(), not the test that called it.
            ASSERT_NE(task.payload, nullptr);
            EXPECT_EQ(ORX_MonitoringLogging_onTaskAvailable(capture_, &task), 1);
        }
        // Writes whatever is still waiting, so a visit never leaves messages for the next one's
        // sample. If nothing is waiting it writes nothing.
        ORX_MonitoringLogging_onAfterProcessedQueue(capture_);
    }
    // Lists the ring in slot order, which is not age order once the ring has wrapped.
    std::vector<uint64_t> ringSns()
    {
        std::vector<uint64_t> sns;
        for (int32_t i = 0; i < DDS_Monitoring_LoggingMessageSeq_get_length(&capture_->snapshot); ++i) {
            sns.push_back(DDS_Monitoring_LoggingMessageSeq_get_reference(&capture_->snapshot, i)->sn);
        }
        return sns;
    }
    void TearDown() override
    {
        // The messages live in queue 0's memory, so they have to be given back, under that queue's
        // lock, before the base class takes the capture down.
        for (ORX_MonitoringLoggingPayload *p : made_) {
            ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LOGGING, 0, 1, 1, nullptr);
            if (p != nullptr) {
                EXPECT_EQ(ORX_MonitoringLoggingPayload_delete(p), 1);
            }
            ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LOGGING, 0, 1);
        }
        CaptureFixture::TearDown();
    }
    std::vector<ORX_MonitoringLoggingPayload *> made_;
    int next_ = 0;
};

struct BatchCase {
    uint32_t maxPerUpdate;
    // Messages in each queue visit, in order.
    std::vector<int32_t> visits;
    // Messages in each sample written, over all visits.
    std::vector<size_t> sampleSizes;
};

// With a maximum of 2, a visit of 5 messages gives samples of 2, 2 and 1, the last one coming from
// the after-queue hook. When the count is an exact multiple, as with 4 of 4, the hook must not add
// an empty sample.
TEST_F(HandlerTest, UpdatesAreBatchedUpToTheMaximumPerSample)
{
    const std::vector<BatchCase> cases = {
        {1, {3}, {1, 1, 1}}, {2, {5}, {2, 2, 1}}, {4, {4}, {4}}, {4, {1, 2}, {1, 2}}, /* every visit ends its sample */
        {3, {0}, {}},
    };
    for (const BatchCase &c : cases) {
        property_.max_messages_per_update = c.maxPerUpdate;
        // Without a ring, only the update path is exercised.
        property_.snapshot_capacity = 0;
        ASSERT_NE(start(), nullptr);
        for (int32_t n : c.visits) visit(n);
        const std::vector<WrittenSample> written = recorder_.copy();
        ASSERT_EQ(written.size(), c.sampleSizes.size()) << "maximum " << c.maxPerUpdate;
        for (size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(written[i].messages.size(), c.sampleSizes[i]);
            EXPECT_EQ(written[i].epoch, i + 1) << "one epoch per update sample";
            EXPECT_FALSE(written[i].snapshot);
        }
        // Each case gets a fresh capture. TearDown must run before made_ is cleared, since it
        // deletes the messages listed there; clearing then keeps the next TearDown from deleting
        // them twice. The text counter restarts with the new capture's sequence numbers, and SetUp
        // leaves a live fixture for the next case or for the framework's own TearDown.
        TearDown();
        recorder_.samples.clear();
        made_.clear();
        next_ = 0;
        SetUp();
    }
}

struct RingCase {
    uint32_t capacity;
    std::vector<int32_t> visits;
    std::vector<uint64_t> ring; /* sn by slot */
};

// A slot is not simply the sequence number modulo the capacity. With capacity 3, an update of 5
// skips messages 0 and 1 without using slots and stores 2, 3, 4 from slot 0 on. The next message,
// 5, then goes to slot 0, the oldest, giving 5, 3, 4.
TEST_F(HandlerTest, TheRingKeepsTheLastMessagesWritten)
{
    const std::vector<RingCase> cases = {
        {3, {5}, {2, 3, 4}},       /* only the last 3 of one update */
        {3, {5, 1}, {5, 3, 4}},    /* a later message overwrites the oldest slot */
        {5, {2}, {0, 1}},          /* not full yet */
        {2, {1, 1, 1, 1}, {2, 3}}, /* wraps twice */
        {0, {4}, {}},              /* no ring */
    };
    for (const RingCase &c : cases) {
        // Larger than any visit below, so each visit is one update. The expected slots depend on
        // it: with a maximum of 2, the visit of 5 would fill the ring in three updates and wrap to
        // 3, 4, 2.
        property_.max_messages_per_update = 16;
        property_.snapshot_capacity = c.capacity;
        ASSERT_NE(start(), nullptr);
        for (int32_t n : c.visits) visit(n);
        EXPECT_EQ(ringSns(), c.ring) << "capacity " << c.capacity;
        // Sending succeeds with no ring too; the recorder then gets a snapshot sample with no
        // messages.
        ASSERT_EQ(ORX_MonitoringLogging_sendSnapshotSample(capture_), 1);
        const WrittenSample snapshot = recorder_.copy().back();
        EXPECT_TRUE(snapshot.snapshot);
        ASSERT_EQ(snapshot.messages.size(), c.ring.size());
        // The snapshot follows slot order, so its messages need not be in order of age. The text
        // and category are compared too, to show that a slot holds the whole message and not just
        // its number.
        for (size_t i = 0; i < c.ring.size(); ++i) {
            EXPECT_EQ(snapshot.messages[i].sn, c.ring[i]);
            EXPECT_EQ(snapshot.messages[i].message, "m" + std::to_string(c.ring[i]));
            EXPECT_EQ(snapshot.messages[i].category, "cat");
        }
        TearDown();
        recorder_.samples.clear();
        made_.clear();
        next_ = 0;
        SetUp();
    }
}

// Messages 0 and 1 are written as epoch 1, messages 2 to 4 are lost with epoch 2, and message 5
// goes out as epoch 3. The lost ones use up sequence numbers but no ring slot, so 5 lands right
// after 0 and 1.
TEST_F(HandlerTest, AFailedWriteDropsItsReferencesAndTheRingKeepsWhatItHad)
{
    property_.max_messages_per_update = 8;
    property_.snapshot_capacity = 4;
    ASSERT_NE(start(), nullptr);
    visit(2);
    recorder_.failures = 1;
    visit(3); /* lost */
    // The references are dropped on failure as on success; any left here would go out again with
    // message 5.
    EXPECT_EQ(DDS_Monitoring_LogReferenceSeq_get_length(&capture_->updates), 0);
    EXPECT_EQ(capture_->lostMessages, 3u);
    visit(1);
    const std::vector<WrittenSample> written = recorder_.copy();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].epoch, 3u) << "the failed sample used an epoch";
    ASSERT_EQ(written[1].messages.size(), 1u) << "nothing of the failed sample comes again";
    EXPECT_EQ(written[1].messages[0].message, "m5");
    EXPECT_EQ(ringSns(), (std::vector<uint64_t>{0, 1, 5}));
}

TEST_F(HandlerTest, AMessageCarriesItsFieldsAndOneCategoryEntry)
{
    ASSERT_NE(start(), nullptr);
    // The lock for queue 1 is held from creation until the check of the queue's memory, as the
    // message is made, read and deleted in that memory.
    ASSERT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LOGGING, 1, 1, 1, nullptr), ORX_MONITORING_LOCK_OK);
    // The caller's structured data has one entry of another owner and one under the capture's own
    // key that already carries a category, so the new category meets an existing pair.
    DDS_Monitoring_StructuredDataMapEntrySeq given{};
    ASSERT_TRUE(DDS_Monitoring_StructuredDataMapEntrySeq_set_length(&given, 2));
    DDS_Monitoring_StructuredDataMapEntry *other = DDS_Monitoring_StructuredDataMapEntrySeq_get_reference(&given, 0);
    DDS_String_replace(&other->key, "app");
    DDS_Monitoring_StructuredDataMapEntry *ours = DDS_Monitoring_StructuredDataMapEntrySeq_get_reference(&given, 1);
    DDS_String_replace(&ours->key, ORX_MONITORING_LOGGING_STRUCTURED_DATA_KEY);
    ASSERT_TRUE(DDS_Monitoring_NameValuePairSeq_set_length(&ours->pairs, 1));
    DDS_Monitoring_NameValuePair *pair = DDS_Monitoring_NameValuePairSeq_get_reference(&ours->pairs, 0);
    DDS_String_replace(&pair->name, ORX_MONITORING_LOGGING_CATEGORY_NAME);
    DDS_String_replace(&pair->value, "old");
    // Negative seconds and the largest unsigned message id show that neither value changes sign on
    // its way into the message.
    const DDS_Monitoring_Time_t t = {-5, 17};
    ORX_MonitoringLoggingPayload *p =
        ORX_MonitoringLoggingPayload_createUpdate(capture_, 1, "text", 3, 4294967295u, &t, 1, &given, "User");
    ASSERT_NE(p, nullptr);
    const WrittenMessage w = loggingtest::textOf(p->message);
    EXPECT_EQ(w.message, "text");
    EXPECT_EQ(w.msgid, "4294967295");
    EXPECT_EQ(w.facility, 1);
    EXPECT_EQ(w.severity, 3);
    EXPECT_EQ(w.sec, -5);
    EXPECT_EQ(w.category, "User") << "the given category pair is replaced, not doubled";
    // Still two entries: the "app" entry is kept, and the capture's entry is reused at index 1
    // instead of a second one being appended.
    EXPECT_EQ(DDS_Monitoring_StructuredDataMapEntrySeq_get_length(&p->message->structured_data), 2);
    EXPECT_EQ(DDS_Monitoring_NameValuePairSeq_get_length(
                  &DDS_Monitoring_StructuredDataMapEntrySeq_get_reference(&p->message->structured_data, 1)->pairs),
              1);
    // This message did not come from make(), so TearDown does not know it and it is deleted here.
    EXPECT_EQ(ORX_MonitoringLoggingPayload_delete(p), 1);
    /* everything went back to the queue's memory */
    EXPECT_EQ(VRAKInlineMemory_allBuffersReturned(*ORX_MonitoringTaskExecutor_getTaskMemory(capture_->executor, 1)), 1);
    ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LOGGING, 1, 1);
    // The test still owns the sequence it passed in and releases it itself.
    DDS_Monitoring_StructuredDataMapEntrySeq_finalize(&given);
}

/* ---- Lines through the device ----------------------------------------------------- */

using DeviceTest = CaptureFixture;

TEST_F(DeviceTest, MiddlewareAndServiceLinesBecomeUpdateSamples)
{
    ASSERT_NE(start(), nullptr);
    logLine(ORX_LOG_BIT_WARNING, kMiddlewareModule, "first");
    logLine(ORX_LOG_BIT_ERROR, kServiceModule, "second");
    logLine(ORX_LOG_BIT_LOCAL, kMiddlewareModule, "filtered"); /* informational: above warning */
    logLine(ORX_LOG_BIT_WARNING, kMiddlewareModule, "third");
    // The samples are written on the executor thread, so the test has to wait for them before it
    // can compare.
    ASSERT_TRUE(pollUntil([&] { return recorder_.updateMessages().size() >= 3; }));
    const std::vector<WrittenMessage> got = recorder_.updateMessages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0].message.find("first"), std::string::npos);
    EXPECT_EQ(got[0].facility, 23);
    EXPECT_EQ(got[0].severity, 4);
    EXPECT_EQ(got[0].sn, 0u);
    EXPECT_EQ(got[0].category, "N/A");
    EXPECT_EQ(got[0].msgid, "0");
    EXPECT_NE(got[1].message.find("second"), std::string::npos);
    EXPECT_EQ(got[1].facility, 22);
    EXPECT_EQ(got[1].severity, 3);
    EXPECT_EQ(got[1].sn, 0u) << "each facility counts on its own";
    // The filtered line came before this one and took no sequence number; otherwise this would be
    // 2.
    EXPECT_EQ(got[2].sn, 1u);
    for (const WrittenSample &s : recorder_.copy()) {
        EXPECT_EQ(s.messages.size() > 0, true);
    }
}

// The device ignores facilities 1 and 10, even at error level, because such messages arrive
// through ORX_MonitoringLogging_postMessage. This keeps a message from being reported twice if it
// is both posted and logged.
TEST_F(DeviceTest, UserAndSecurityMessagesComeOnlyThroughPost)
{
    ASSERT_NE(start(), nullptr);
    for (int32_t facility : {1, 10}) {
        ZEPH_Config_LogMessage m = {};
        m.text = "through the device";
        m.level = ORX_LOG_BIT_ERROR;
        m.facility = facility;
        ORX_MonitoringLogging_loggerDeviceWrite(capture_->device, &m);
    }
    // The caller of ORX_MonitoringLogging_postMessage holds the logging lock of the queue it names
    // in the last argument, here 2.
    ASSERT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LOGGING, 2, 1, 1, nullptr), ORX_MONITORING_LOCK_OK);
    const DDS_Monitoring_Time_t t = {1, 2};
    EXPECT_EQ(ORX_MonitoringLogging_postMessage(capture_, "user", 3, 5, &t, 1, nullptr, nullptr, 2), 1);
    // A category given by the caller is used as it is; the null one of the user message becomes
    // "N/A".
    EXPECT_EQ(ORX_MonitoringLogging_postMessage(capture_, "security", 2, 6, &t, 10, nullptr, "Auth", 2), 1);
    EXPECT_EQ(ORX_MonitoringLogging_postMessage(capture_, "debug", 7, 7, &t, 1, nullptr, nullptr, 2), 1)
        << "filtered out is success";
    ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LOGGING, 2, 1);
    logLine(ORX_LOG_BIT_WARNING, kMiddlewareModule, "middleware");
    ASSERT_TRUE(pollUntil([&] { return recorder_.updateMessages().size() >= 3; }));
    const std::vector<WrittenMessage> got = recorder_.updateMessages();
    ASSERT_EQ(got.size(), 3u);
    std::set<std::string> texts;
    for (const WrittenMessage &w : got) {
        // Facilities 1, 10 and 23 each count from 0. The device writes dropped earlier took no
        // number, or the posted messages would start at 1.
        EXPECT_EQ(w.sn, 0u) << w.message << ": the first of its facility";
        // Eight characters are enough to recognise "through the device", whose first eight are
        // "through " with the space.
        texts.insert(w.message.substr(0, 8));
        EXPECT_EQ(w.category, w.facility == 10 ? "Auth" : "N/A") << w.message;
    }
    EXPECT_EQ(texts.count("through "), 0u);
}

TEST_F(DeviceTest, TheExecutorThreadsOwnLinesAreDropped)
{
    ASSERT_NE(start(), nullptr);
    // Runs within each write, on the executor thread. If that thread's lines were captured, each
    // write would queue a line that causes another write, without end.
    recorder_.onWrite = [] { logLine(ORX_LOG_BIT_ERROR, kMiddlewareModule, "from the executor"); };
    logLine(ORX_LOG_BIT_WARNING, kMiddlewareModule, "one");
    ASSERT_TRUE(pollUntil([&] { return recorder_.updateMessages().size() >= 1; }));
    // Forces another write after the first, giving a line queued during the first one the chance
    // to show up.
    logLine(ORX_LOG_BIT_WARNING, kMiddlewareModule, "two");
    ASSERT_TRUE(pollUntil([&] { return recorder_.updateMessages().size() >= 2; }));
    for (const WrittenMessage &w : recorder_.updateMessages()) {
        EXPECT_EQ(w.message.find("from the executor"), std::string::npos);
    }
    EXPECT_EQ(recorder_.updateMessages().size(), 2u);
}

TEST_F(DeviceTest, AFailedWriteLosesOnlyItsOwnMessages)
{
    ASSERT_NE(start(), nullptr);
    recorder_.failures = 1;
    logLine(ORX_LOG_BIT_WARNING, kMiddlewareModule, "lost");
    // Waits on attempts because a failed write adds no message to look for. It also makes sure the
    // failure has been used up on "lost" alone, before any "kept" line could join the same sample.
    ASSERT_TRUE(pollUntil([&] { return recorder_.attempts.load() >= 1; }));
    /* the executor's cleanup has given the lost message's memory back by
     * the time it writes the next one */
    for (int i = 0; i < 5; ++i) logLine(ORX_LOG_BIT_WARNING, kMiddlewareModule, "kept " + std::to_string(i));
    ASSERT_TRUE(pollUntil([&] { return recorder_.updateMessages().size() >= 5; }));
    const std::vector<WrittenMessage> got = recorder_.updateMessages();
    ASSERT_EQ(got.size(), 5u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NE(got[i].message.find("kept " + std::to_string(i)), std::string::npos) << got[i].message;
        // The lost message had number 0, so the kept ones run from 1 to 5. The gap is how a reader
        // can tell that something is missing.
        EXPECT_EQ(got[i].sn, i + 1);
    }
    ASSERT_EQ(ORX_MonitoringLogging_finalize(capture_), 1);
    EXPECT_EQ(capture_->lostMessages, 1u);
    // ORX_MonitoringLogging_finalize leaves the structure itself allocated, which is why
    // lostMessages can still be read after it. The test then frees the structure and clears the
    // pointer, so the fixture is not left with a dangling one.
    ORXOsapiHeap_freeStructure(capture_);
    capture_ = nullptr;
}

TEST_F(DeviceTest, LinesOfSeveralThreadsGetDistinctSequenceNumbers)
{
    // Small against the 600 lines logged, so the limit per sample is tested under load as well.
    property_.max_messages_per_update = 7;
    ASSERT_NE(start(), nullptr);
    constexpr int kThreads = 4;
    constexpr int kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop variable changes while the
        // threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                logLine(ORX_LOG_BIT_WARNING, kMiddlewareModule, "t" + std::to_string(t) + " " + std::to_string(i));
            }
        });
    }
    for (std::thread &t : threads) t.join();
    ASSERT_TRUE(pollUntil([&] { return recorder_.updateMessages().size() >= kThreads * kLines; }));
    std::set<uint64_t> sns;
    for (const WrittenMessage &w : recorder_.updateMessages()) sns.insert(w.sn);
    // 600 distinct numbers with 599 as the highest mean that 0 to 599 were each used once, with no
    // duplicate and no gap.
    EXPECT_EQ(sns.size(), (size_t)kThreads * kLines);
    EXPECT_EQ(*sns.rbegin(), (uint64_t)kThreads * kLines - 1);
    for (const WrittenSample &s : recorder_.copy()) EXPECT_LE(s.messages.size(), 7u);
}

// A second call must succeed too, because the device pointer is already null and the slot empty.
TEST_F(DeviceTest, PrefinalizeTakesTheDeviceOutOfItsSlot)
{
    ASSERT_NE(start(), nullptr);
    EXPECT_NE(ADVLOGLogger_getDevice(ORX_MONITORING_LOGGING_DEVICE_SLOT), nullptr);
    ASSERT_EQ(ORX_MonitoringLogging_prefinalize(capture_), 1);
    EXPECT_EQ(ADVLOGLogger_getDevice(ORX_MONITORING_LOGGING_DEVICE_SLOT), nullptr);
    EXPECT_EQ(capture_->enabled, 0);
    EXPECT_EQ(capture_->device, nullptr);
    EXPECT_EQ(ORX_MonitoringLogging_prefinalize(capture_), 1) << "again: nothing to remove";
}

TEST_F(DeviceTest, InitializeRefusesWithoutTheAdvancedLoggerOrTheLocks)
{
    ASSERT_EQ(ADVLOGLogger_uninstall(), 1);
    // With the advanced logger uninstalled, lines go to the fixture's own hook, which lets the
    // test read the reason for the refusal.
    ORXLog_registerOnMessageMethod(logtest::captureHook);
    EXPECT_EQ(start(), nullptr);
    EXPECT_TRUE(logtest::logged("Logger not initialized"));
    // Installed again before the other cases, so that each of them is refused for its own reason:
    // an empty lock set, a null root GUID, a maximum of zero messages per update.
    ASSERT_EQ(ADVLOGLogger_install(), 1);
    const ORX_MonitoringLockSet none = {0, nullptr};
    EXPECT_EQ(ORX_MonitoringLogging_new(&property_, nullptr, &none, loggingtest::kRootGuid), nullptr);
    EXPECT_EQ(
        ORX_MonitoringLogging_new(&property_, nullptr, &ORX_MonitoringGlobals_get_instance()->loggingLocks, nullptr),
        nullptr);
    property_.max_messages_per_update = 0;
    EXPECT_EQ(start(), nullptr);
    // No refused construction may leave a device behind in the slot.
    EXPECT_EQ(ADVLOGLogger_getDevice(ORX_MONITORING_LOGGING_DEVICE_SLOT), nullptr);
}

} // namespace loggingcapture_test

namespace loggingcapture_test {

/* Every allocation of the capture's construction failing in turn: each
 * failure gives null, leaves no block behind and no device in the slot. */
TEST_F(DeviceTest, EveryFailedAllocationOfNewLeavesNothing)
{
    allocwalk::Options options;
    options.callingThreadOnly = true;
    options.waitForThreads = true;
    /* The walk's silence would replace the advanced logger's hook, which the
     * capture needs; its lines go to the advanced logger's devices instead. */
    options.quiet = false;
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            // Built directly and kept in a local, so that the walk can make and delete it many
            // times without touching the fixture's capture_.
            ORX_MonitoringLogging *c = ORX_MonitoringLogging_new(
                &property_, nullptr, &ORX_MonitoringGlobals_get_instance()->loggingLocks, loggingtest::kRootGuid);
            if (c == nullptr) {
                EXPECT_EQ(ADVLOGLogger_getDevice(ORX_MONITORING_LOGGING_DEVICE_SLOT), nullptr);
                // False tells the walk that the construction failed at this point; true, returned
                // below after the delete, that it went through.
                return false;
            }
            EXPECT_EQ(ORX_MonitoringLogging_delete(c), 1);
            return true;
        },
        options);
    EXPECT_TRUE(r.completed);
    // Guards against a walk that proves nothing because it met almost no allocations to fail.
    EXPECT_GT(r.failurePoints, 3);
}

} // namespace loggingcapture_test
