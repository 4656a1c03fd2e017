/* The messages of the logging capture (MonitoringLogging.h): the category
 * of a line, and one LoggingMessage with its payload built in the memory of
 * one executor queue.
 *
 * Records: a payload and its message are two buffers of the queue's
 * memory; every string and sequence buffer of the message comes from the
 * same memory (the generated types' memory-manager forms). They are made
 * on the logging thread under the queue's logging lock and given back by
 * the executor's cleanup, on its thread, under the same lock.
 */
#include "monitoring/logging/MonitoringLogging_impl.h"

#include <stdio.h>
#include <string.h>

#include "monitoring/executor/TaskExecutor.h"
#include "vrak/inlineMemory/InlineMemory.h"
#include "xcdr/typeObject/AreaString.h"

namespace zeph::monitoring::detail {
namespace {

// Both the word appended to a security line's category and the word searched for to see whether it
// is already there. kSecurityLength counts its 8 characters without the terminator and must change
// along with the text, because the size check and the copy in appendSecurity rely on it.
constexpr const char *kSecurity = "Security";
constexpr size_t kSecurityLength = 8;

/* ---- Category ------------------------------------------------------------------- */

/* Copies the name after "|LC:" up to "]" into out; its length, or -1. */
int32_t copyActivityCategory(char *out, const char *text)
{
    // Failures here are logged under the public function's name, since that is the call a reader
    // of the log can look up.
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_getCategoryFromLogMessage";
    // A text without the marker, or a null text, is an ordinary case rather than an error: the
    // result is 0 and out is left as the caller prepared it. An empty name, as in "|LC:]", also
    // gives 0, so the caller treats both alike.
    const char *marker = text != nullptr ? strstr(text, "|LC:") : nullptr;
    if (marker == nullptr) {
        return 0;
    }
    // Skips the four characters of the marker. For "[A|LC:Discovery]text", start is at the "D",
    // end at the "]", and the length is 9.
    const char *start = marker + 4;
    const char *end = strchr(start, ']');
    if (end == nullptr) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                     "End of activity context category string");
        return -1;
    }
    const size_t length = (size_t)(end - start);
    // A name of exactly the maximum is accepted, and its terminator then lands at
    // out[ORX_MONITORING_LOGGING_CATEGORY_MAX]; out therefore needs one byte more than the
    // maximum. Nothing has been written to out when this check refuses.
    if (length > ORX_MONITORING_LOGGING_CATEGORY_MAX) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                     "Activity context category string to output buffer");
        return -1;
    }
    memcpy(out, start, length);
    out[length] = '\0';
    return (int32_t)length;
}

/* Appends ",Security" (or "Security" to an empty text) unless present. */
bool appendSecurity(char *out, size_t length)
{
    static const char *const METHOD_NAME = "ORX_MonitoringLogging_getCategoryFromLogMessage";
    // Looks anywhere in the text, so a list such as "Discovery,Security" is left alone instead of
    // gaining a second "Security".
    if (length > 0 && strstr(out, kSecurity) != nullptr) {
        return true;
    }
    // The comma is counted only when something precedes it. With "Discovery" the sum is 9 + 1 + 8
    // = 18 characters; with an empty text it is 8. The check comes before the first write, so a
    // refusal leaves out unchanged.
    const size_t separator = length > 0 ? 1 : 0;
    if (length + separator + kSecurityLength > ORX_MONITORING_LOGGING_CATEGORY_MAX) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                     "'%s' category string to output buffer", kSecurity);
        return false;
    }
    if (separator) {
        out[length++] = ',';
    }
    // One byte more than the word's length brings its terminator along. The old terminator was
    // overwritten by the comma, so this copy is what ends the string again.
    memcpy(out + length, kSecurity, kSecurityLength + 1);
    return true;
}

/* ---- Find or append in a sequence of the queue's memory -------------------------- */

/* The operations of the two keyed sequences of a message's structured data. */
struct EntrySeqOps {
    using Seq = DDS_Monitoring_StructuredDataMapEntrySeq;
    using Elem = DDS_Monitoring_StructuredDataMapEntry;
    static constexpr const char *kGrowText = "Structured Data Map Entry sequence buffer";
    // Gives the address of the key rather than its value, because assertElement both compares the
    // key and stores a new one through it.
    static char **key(Elem *e) { return &e->key; }
    static int32_t length(Seq *s) { return DDS_Monitoring_StructuredDataMapEntrySeq_get_length(s); }
    static Elem *at(Seq *s, int32_t i) { return DDS_Monitoring_StructuredDataMapEntrySeq_get_reference(s, i); }
    // Obtains room for n elements and then sets the length to n, so that each index below n can be
    // reached through at() and filled in place. It succeeds only if both steps do.
    static bool newBuffer(Seq *s, VRAKInlineMemory *area, int32_t n)
    {
        return DDS_Monitoring_StructuredDataMapEntrySeq_new_buffer_and_loan_w_memory_manager(s, area, n) != 0 &&
               DDS_Monitoring_StructuredDataMapEntrySeq_set_length(s, n) != 0;
    }
    static bool copy(Elem *d, VRAKInlineMemory *area, const Elem *s)
    {
        return DDS_Monitoring_StructuredDataMapEntry_copy_w_memory_manager(d, area, s) != 0;
    }
    static void release(Seq *s)
    {
        (void)DDS_Monitoring_StructuredDataMapEntrySeq_unloan_and_finalize_w_memory_manager(s);
    }
};

// The same set of operations for the name and value pairs inside one entry. The member names must
// match those of EntrySeqOps, since assertElement is instantiated with either.
struct PairSeqOps {
    using Seq = DDS_Monitoring_NameValuePairSeq;
    using Elem = DDS_Monitoring_NameValuePair;
    static constexpr const char *kGrowText = "Name value pair sequence buffer";
    static char **key(Elem *e) { return &e->name; }
    static int32_t length(Seq *s) { return DDS_Monitoring_NameValuePairSeq_get_length(s); }
    static Elem *at(Seq *s, int32_t i) { return DDS_Monitoring_NameValuePairSeq_get_reference(s, i); }
    static bool newBuffer(Seq *s, VRAKInlineMemory *area, int32_t n)
    {
        return DDS_Monitoring_NameValuePairSeq_new_buffer_and_loan_w_memory_manager(s, area, n) != 0 &&
               DDS_Monitoring_NameValuePairSeq_set_length(s, n) != 0;
    }
    static bool copy(Elem *d, VRAKInlineMemory *area, const Elem *s)
    {
        return DDS_Monitoring_NameValuePair_copy_w_memory_manager(d, area, s) != 0;
    }
    static void release(Seq *s) { (void)DDS_Monitoring_NameValuePairSeq_unloan_and_finalize_w_memory_manager(s); }
};

/* The element whose key equals `key`, appended (with that key) when there
 * is none: a buffer of one more element from the area, the old elements
 * copied into it, the old buffer given back. Null (logged) on failure,
 * the sequence then as it was. */
template <class Ops>
typename Ops::Elem *assertElement(typename Ops::Seq *seq, VRAKInlineMemory *area, const char *key)
{
    static const char *const METHOD_NAME = "ORX_MonitoringLoggingPayload_createUpdate";
    // Example: with keys "a" and "b" and a search for "c", n is 2; a buffer of 3 is made, elements
    // 0 and 1 are copied, element 2 gets the key "c" and is returned. An append moves the elements
    // to a new buffer, so pointers obtained earlier from the same sequence must not be used
    // afterwards.
    const int32_t n = Ops::length(seq);
    for (int32_t i = 0; i < n; ++i) {
        typename Ops::Elem *e = Ops::at(seq, i);
        if (e != nullptr && *Ops::key(e) != nullptr && strcmp(*Ops::key(e), key) == 0) {
            return e;
        }
    }
    if ((uint64_t)(n + 1) * sizeof(typename Ops::Elem) > (uint64_t)INT32_MAX) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                                     "Buffer size (%zu) for %s exceeds maximum number representable by a INT32",
                                     (size_t)(n + 1) * sizeof(typename Ops::Elem), Ops::kGrowText);
        return nullptr;
    }
    typename Ops::Seq grown;
    // The failure path releases grown even when newBuffer did not succeed, so the record must have
    // a defined, empty state from the start.
    memset(&grown, 0, sizeof(grown));
    bool ok = Ops::newBuffer(&grown, area, n + 1);
    for (int32_t i = 0; ok && i < n; ++i) {
        // Copies each element with memory from the area instead of moving it, which keeps the old
        // sequence whole and usable if a later step fails.
        ok = Ops::copy(Ops::at(&grown, i), area, Ops::at(seq, i));
    }
    typename Ops::Elem *last = ok ? Ops::at(&grown, n) : nullptr;
    ok = ok && last != nullptr && ORXXCdrAreaString_copy(Ops::key(last), area, key, ORX_XCDR_AREA_STRING_UNBOUNDED, 1);
    if (!ok) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "'%s' into %s", key,
                                     Ops::kGrowText);
        Ops::release(&grown);
        return nullptr;
    }
    // The old buffer goes only now that the new one is complete. The byte copy then hands grown's
    // buffer to seq, so grown must not be released after this point; a release would take the
    // buffer away from the message.
    Ops::release(seq);
    memcpy((void *)seq, (const void *)&grown, sizeof(grown));
    return Ops::at(seq, n);
}

/* The "Quorvan" entry's "category" pair, set to the category. */
bool setCategory(DDS_Monitoring_LoggingMessage *message, VRAKInlineMemory *area, const char *category)
{
    // The entry pointer stays valid across the second call, because that call grows the entry's
    // own pairs and not the sequence the entry lives in. An entry or pair already present is
    // reused, so a category that came with the caller's structured data is replaced, not
    // duplicated.
    DDS_Monitoring_StructuredDataMapEntry *entry =
        assertElement<EntrySeqOps>(&message->structured_data, area, ORX_MONITORING_LOGGING_STRUCTURED_DATA_KEY);
    if (entry == nullptr) {
        return false;
    }
    DDS_Monitoring_NameValuePair *pair =
        assertElement<PairSeqOps>(&entry->pairs, area, ORX_MONITORING_LOGGING_CATEGORY_NAME);
    return pair != nullptr &&
           ORXXCdrAreaString_copy(&pair->value, area, category, ORX_XCDR_AREA_STRING_UNBOUNDED, 1) != 0;
}

/* The text and the message id as text. */
bool fillMessage(DDS_Monitoring_LoggingMessage *message, VRAKInlineMemory *area, const char *text, uint32_t messageId)
{
    static const char *const METHOD_NAME = "ORX_MonitoringLoggingPayload_createUpdate";
    if (!ORXXCdrAreaString_copy(&message->message, area, text != nullptr ? text : "", ORX_XCDR_AREA_STRING_UNBOUNDED,
                                1)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Logging message string");
        return false;
    }
    char id[ORX_MONITORING_LOGGING_MSGID_SIZE];
    const int n = snprintf(id, sizeof(id), "%u", (unsigned)messageId);
    // snprintf returns the length the full text would have, so a result equal to the buffer size
    // already means that the last digit was cut off. A shortened id would name a different message
    // and is refused.
    if (n < 0 || (size_t)n >= sizeof(id)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                     "Logging message ID string from value '%u'\n", (unsigned)messageId);
        return false;
    }
    if (!ORXXCdrAreaString_copy(&message->msgid, area, id, ORX_XCDR_AREA_STRING_UNBOUNDED, 1)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Logging message ID string");
        return false;
    }
    return true;
}

// Accepts null so that the error path after the two reservations can pass both pointers without
// finding out which one failed.
void releaseBuffer(void *buffer)
{
    if (buffer != nullptr) {
        (void)VRAKInlineMemBuffer_release((VRAKInlineMemBuffer *)buffer);
    }
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

// Writes the category of a line and returns 1, or returns 0 with an empty string in out (a null
// out is left alone). A marker naming "Discovery" gives "Discovery", or "Discovery,Security" for a
// security message; without a marker the results are "N/A" and "Security". The caller's buffer
// must hold ORX_MONITORING_LOGGING_CATEGORY_MAX characters and a terminator.
int32_t ORX_MonitoringLogging_getCategoryFromLogMessage(char *out, const char *text, int32_t isSecurityMessage) noexcept
{
    if (out == nullptr) {
        return 0;
    }
    out[0] = '\0';
    const int32_t copied = copyActivityCategory(out, text);
    if (copied < 0) {
        out[0] = '\0';
        return 0;
    }
    if (isSecurityMessage) {
        if (!appendSecurity(out, (size_t)copied)) {
            // When appending is refused, the activity name is still in out; clearing it keeps the
            // rule that a result of 0 comes with an empty string.
            out[0] = '\0';
            return 0;
        }
    } else if (copied == 0) {
        memcpy(out, "N/A", 4);
    }
    return 1;
}

// Returns a payload whose message is completely filled, or null after a failure has been logged
// and the buffers given back. On success the caller holds both buffers until
// ORX_MonitoringLoggingPayload_delete takes them.
struct ORX_MonitoringLoggingPayload *ORX_MonitoringLoggingPayload_createUpdate(
    struct ORX_MonitoringLogging *capture, uint32_t index, const char *text, int32_t syslogLevel, uint32_t messageId,
    const DDS_Monitoring_Time_t *timestamp, int32_t facility,
    const DDS_Monitoring_StructuredDataMapEntrySeq *structuredData, const char *category) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLoggingPayload_createUpdate";
    // The group selects the counter that numbers the message further down, so facilities of one
    // group share one sequence. A negative group is refused below, before it could be used as an
    // index.
    const int32_t group = loggingFacilityGroup(facility);
    VRAKInlineMemory **memory =
        capture != nullptr ? ORX_MonitoringTaskExecutor_getTaskMemory(capture->executor, index) : nullptr;
    // The order of the tests matters: a null capture leaves memory null, and that is tested before
    // memory is dereferenced.
    if (memory == nullptr || *memory == nullptr || group < 0) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                     "queue index %u or facility %d\n", (unsigned)index, (int)facility);
        return nullptr;
    }
    VRAKInlineMemory *area = *memory; /* grows by chaining: the pointer stays */
    auto *payload = (struct ORX_MonitoringLoggingPayload *)VRAKInlineMemory_reserveBufferI(
        memory, (int32_t)sizeof(struct ORX_MonitoringLoggingPayload), 0);
    auto *message = (DDS_Monitoring_LoggingMessage *)VRAKInlineMemory_reserveBufferI(
        memory, (int32_t)sizeof(DDS_Monitoring_LoggingMessage), 0);
    if (payload == nullptr || message == nullptr) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "'%s' with size %u\n",
                                     payload == nullptr ? "struct ORX_MonitoringLoggingPayload"
                                                        : "DDS_Monitoring_LoggingMessage",
                                     (unsigned)(payload == nullptr ? sizeof(*payload) : sizeof(*message)));
        releaseBuffer(payload);
        releaseBuffer(message);
        return nullptr;
    }
    memset(message, 0, sizeof(*message));
    if (!DDS_Monitoring_LoggingMessage_initialize_w_memory_manager(message, area)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                     "Structured Data Map Entry sequence.");
        releaseBuffer(payload);
        releaseBuffer(message);
        return nullptr;
    }
    bool ok = true;
    // Must run before setCategory: copying the caller's entries afterwards would overwrite the
    // category just stored. A null or empty sequence is skipped, and setCategory then creates the
    // entry itself.
    if (structuredData != nullptr &&
        DDS_Monitoring_StructuredDataMapEntrySeq_get_length(
            const_cast<DDS_Monitoring_StructuredDataMapEntrySeq *>(structuredData)) > 0 &&
        DDS_Monitoring_StructuredDataMapEntrySeq_copy_w_memory_manager(&message->structured_data, area,
                                                                       structuredData) == nullptr) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                     "Structured Data Map Entry sequence.");
        ok = false;
    }
    // The chain stops at the first step that fails, so the single cleanup below serves them all. A
    // null category is recorded as "N/A", the same word used for lines without an activity
    // category.
    ok = ok && setCategory(message, area, category != nullptr ? category : "N/A") &&
         fillMessage(message, area, text, messageId);
    if (!ok) {
        // Finalizing comes first because it reads the message to find the strings and sequence
        // buffers to give back; the message's own buffer can go only after that.
        DDS_Monitoring_LoggingMessage_finalize_w_memory_manager(message);
        releaseBuffer(message);
        releaseBuffer(payload);
        return nullptr;
    }
    message->facility = (uint8_t)facility;
    message->severity = (DDS_Monitoring_LoggingLevel)syslogLevel;
    if (timestamp != nullptr) {
        message->timestamp = *timestamp;
    }
    /* Taken last, so a message that could not be made costs no number. */
    message->sn = __atomic_fetch_add(&capture->sequenceNumbers[group], 1, __ATOMIC_RELAXED);
    // Unlike the message, the payload record was not cleared after it was reserved, so its fields
    // are assigned here one by one.
    payload->message = message;
    payload->snapshotRequest = 0;
    return payload;
}

// Gives back what createUpdate built, from the inside out: the message's contents, the message
// buffer, then the payload buffer. Returns 1 only if both buffers were returned; a null payload
// gives 0 without a log line.
int32_t ORX_MonitoringLoggingPayload_delete(void *payload) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLoggingPayload_delete";
    auto *p = (struct ORX_MonitoringLoggingPayload *)payload;
    if (p == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    if (p->message != nullptr) {
        DDS_Monitoring_LoggingMessage_finalize_w_memory_manager(p->message);
        if (!VRAKInlineMemBuffer_release((VRAKInlineMemBuffer *)p->message)) {
            ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                                         "Base task buffer to Memory Manager.\n");
            // A failure is remembered but does not end the function, so the payload buffer is
            // still returned.
            ok = 0;
        }
    }
    // Comes last because p->message is read from this buffer above.
    if (!VRAKInlineMemBuffer_release((VRAKInlineMemBuffer *)p)) {
        ORX_MONITORING_LOGGING_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                                     "Task buffer to Memory Manager.\n");
        ok = 0;
    }
    return ok;
}
