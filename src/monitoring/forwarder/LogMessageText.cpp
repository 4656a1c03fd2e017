/* The text of one Logging message (MonitoringForwarder.h).
 *
 * The line is built in the caller's buffer by bounded appends (Line); each
 * step either succeeds or names its failure (a Failure row), which is
 * logged once before the buffer receives the raw text instead. The message
 * text is first copied into a 1024-byte work string; the activity context
 * is expanded in a 2048-byte buffer. Nothing is kept between calls.
 */
#include <string.h>

#include <string_view>

#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/forwarder/MonitoringForwarder.h"
#include "osapi/utility/Time.h"

namespace zeph::monitoring::detail {
namespace {

const char *const METHOD_NAME = "ORX_MonitoringForwarder_log_message_to_string";

constexpr size_t kContextMax = 2048;
/* A printed GUID prefix, "0x%08X,0x%08X,0x%08X". */
constexpr size_t kGuidPrefixLength = 32;

/* Why a step failed: the log line it gives. */
struct Failure {
    uint32_t level;
    const struct ORXLogMessage *tmpl;
    const char *text;
};

#define LOG_TEXT_FAILURES(X)                                                                                           \
    X(kCopyInput, WARNING, FAILED_TO_COPY, "input message to internal string.")                                        \
    X(kFindTimestamp, WARNING, FAILED_TO_FIND, "timestamp on input message.")                                          \
    X(kAddTimestamp, WARNING, FAILED_TO_ADD, "timestamp to output message.")                                           \
    X(kAddTimestampRight, WARNING, FAILED_TO_ADD, "timestamp right delimiter to output message.")                      \
    X(kFindLogLevel, WARNING, FAILED_TO_FIND, "LogLevel on input message.")                                            \
    X(kAddTimestampLeft, WARNING, FAILED_TO_ADD, "timestamp left delimiter to output message.")                        \
    X(kGetUtc, WARNING, FAILED_TO_GET, "UTC timestamp.")                                                               \
    X(kAddFacility, WARNING, FAILED_TO_ADD, "facility to output message.")                                             \
    X(kFacility, FATAL, PRECONDITION, "\n")                                                                            \
    X(kAddSn, WARNING, FAILED_TO_ADD, "formatted sequence number to output message.")                                  \
    X(kAddSeverity, WARNING, FAILED_TO_ADD, "syslog level to output message.")                                         \
    X(kSeverity, FATAL, PRECONDITION, "\n")                                                                            \
    X(kAddWord, WARNING, FAILED_TO_ADD, "message portion after LogLevel to output message.")                           \
    X(kAddSpace, WARNING, FAILED_TO_ADD, "Space to output message.")                                                   \
    X(kFindContext, WARNING, FAILED_TO_FIND, "Activity Context on input message.")                                     \
    X(kCopyContextFirst, WARNING, FAILED_TO_COPY, "first part of the Activity Context into temporal buffer.")          \
    X(kAddExpansion, WARNING, FAILED_TO_ADD, "GUID prefix expansion to temporal buffer message.")                      \
    X(kAddContextLast, WARNING, FAILED_TO_ADD, "last part of the Activity Context into temporal buffer.")              \
    X(kAddContext, WARNING, FAILED_TO_ADD, "Activity Context to output message.")                                      \
    X(kAddLast, WARNING, FAILED_TO_ADD, "Last message part to output buffer.")                                         \
    X(kAddNewline, WARNING, FAILED_TO_ADD, "Trailing newline character to ouput buffer.")

#define LOG_TEXT_FAILURE_ROW(NAME, LEVEL, TMPL, TEXT)                                                                  \
    const Failure NAME = {ORX_LOG_BIT_##LEVEL, ORX_LOG_##TMPL##_TEMPLATE, TEXT};
LOG_TEXT_FAILURES(LOG_TEXT_FAILURE_ROW)
#undef LOG_TEXT_FAILURE_ROW

/* The output: buf holds len characters and a terminator, len < size. */
struct Line {
    char *buf;
    size_t size;
    size_t len;
};

bool append(Line &line, std::string_view s)
{
    if (s.empty()) return true; /* an empty view may have no data */
    if (s.size() > line.size - 1 - line.len) return false;
    memcpy(line.buf + line.len, s.data(), s.size());
    line.len += s.size();
    line.buf[line.len] = '\0';
    return true;
}

/* The next word after any blanks; *rest the text after the one blank that
 * ends it, or empty when none does (then *followed is false). */
std::string_view nextWord(std::string_view text, std::string_view *rest, bool *followed)
{
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        *rest = {};
        *followed = false;
        return {};
    }
    const size_t end = text.find(' ', start);
    *followed = end != std::string_view::npos;
    *rest = *followed ? text.substr(end + 1) : std::string_view{};
    return text.substr(start, (*followed ? end : text.size()) - start);
}

/* The level word that the text carries, dropped; it must end in a blank. */
const Failure *dropLevelWord(std::string_view text, std::string_view *rest)
{
    bool followed;
    const std::string_view word = nextWord(text, rest, &followed);
    return word.empty() || !followed ? &kFindLogLevel : nullptr;
}

/* A text that begins with "[": its own bracketed timestamp, then its level
 * word dropped. */
const Failure *copyTimestamp(Line &line, std::string_view text, std::string_view *rest)
{
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return &kFindTimestamp;
    if (!append(line, text.substr(0, close))) return &kAddTimestamp;
    if (!append(line, "] ")) return &kAddTimestampRight;
    return dropLevelWord(text.substr(close + 1), rest);
}

/* The message's timestamp as UTC, printed in place. Nanoseconds of a second
 * or more are no time, nor are seconds outside the time range of the OS
 * layer (refused here, so that a peer's timestamps draw no OS errors). */
const Failure *printTimestamp(Line &line, const DDS_Monitoring_Time_t &stamp)
{
    constexpr int64_t kSecondsMax = INT64_C(0xFFFFFFFF);
    if (stamp.nanosec >= 1000000000u || stamp.sec > kSecondsMax || stamp.sec < -kSecondsMax) return &kGetUtc;
    ORXNtpTime t;
    t.sec = stamp.sec;
    t.frac = (uint32_t)(((uint64_t)stamp.nanosec * UINT64_C(2305843009)) >> 29);
    if (!ORXOsapiUtility_getUtcTime(line.buf + line.len, line.size - line.len, &t, 1, 1, 1)) {
        line.buf[line.len] = '\0';
        return &kGetUtc;
    }
    line.len += strlen(line.buf + line.len);
    return nullptr;
}

/* Any other text: the message's timestamp, then (but for the USER and
 * SECURITY_EVENT facilities) its first word dropped. */
const Failure *generateTimestamp(Line &line, const DDS_Monitoring_LoggingMessage &m, std::string_view text,
                                 std::string_view *rest)
{
    if (!append(line, "[")) return &kAddTimestampLeft;
    if (const Failure *f = printTimestamp(line, m.timestamp)) return f;
    if (!append(line, "] ")) return &kAddTimestampRight;
    if (m.facility == 1 || m.facility == 10) {
        *rest = text;
        return nullptr;
    }
    return dropLevelWord(text, rest);
}

const char *facilityLabel(uint8_t facility)
{
    switch (facility) {
    case 1: return "USER ";
    case 10: return "SECURITY_EVENT ";
    case 22: return "SERVICE ";
    case 23: return "MIDDLEWARE ";
    default: return nullptr;
    }
}

const char *severityLabel(DDS_Monitoring_LoggingLevel severity)
{
    static const char *const labels[] = {"EMERGENCY ", "ALERT ",  "CRITICAL ",      "ERROR ",
                                         "WARNING ",   "NOTICE ", "INFORMATIONAL ", "DEBUG "};
    const uint32_t index = (uint32_t)severity;
    return index < sizeof labels / sizeof labels[0] ? labels[index] : nullptr;
}

/* Facility, sequence number and severity. */
const Failure *appendHeader(Line &line, const DDS_Monitoring_LoggingMessage &m)
{
    const char *facility = facilityLabel(m.facility);
    if (facility == nullptr) return &kFacility;
    if (!append(line, facility)) return &kAddFacility;
    char sn[32];
    const int n = snprintf(sn, sizeof sn, "(sn:%llu) ", (unsigned long long)m.sn);
    if (n < 0 || !append(line, std::string_view(sn, (size_t)n))) return &kAddSn;
    const char *severity = severityLabel(m.severity);
    if (severity == nullptr) return &kSeverity;
    return append(line, severity) ? nullptr : &kAddSeverity;
}

/* The context with every "|:0x" given the GUID prefix last seen before a
 * ":0x" that follows no bar. */
const Failure *expandContext(std::string_view context, char *out, size_t *outLen)
{
    Line work = {out, kContextMax, 0};
    out[0] = '\0';
    char prefix[kGuidPrefixLength + 1] = "";
    size_t pos = 0;
    size_t colon;
    while ((colon = context.find(":0x", pos)) != std::string_view::npos) {
        if (!append(work, context.substr(pos, colon - pos))) return &kCopyContextFirst;
        if (colon > 0 && context[colon - 1] == '|') {
            if (!append(work, prefix)) return &kAddExpansion;
        } else {
            const size_t take = work.len < kGuidPrefixLength ? work.len : kGuidPrefixLength;
            memcpy(prefix, work.buf + work.len - take, take);
            prefix[take] = '\0';
        }
        if (!append(work, ":0x")) return &kAddExpansion;
        pos = colon + 3;
    }
    if (!append(work, context.substr(pos))) return &kAddContextLast;
    *outLen = work.len;
    return nullptr;
}

const Failure *appendContext(Line &line, std::string_view context, std::string_view after)
{
    char expanded[kContextMax];
    size_t expandedLen = 0;
    if (const Failure *f = expandContext(context, expanded, &expandedLen)) return f;
    if (!append(line, std::string_view(expanded, expandedLen)) || !append(line, "]")) return &kAddContext;
    return append(line, after) ? nullptr : &kAddLast;
}

/* The text after the level: its first word, then the activity context when
 * it carries one, then the rest. */
const Failure *appendBody(Line &line, std::string_view rest)
{
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) return &kFindContext;
        return appendContext(line, rest.substr(0, close), rest.substr(close + 1));
    }
    std::string_view remaining;
    bool followed;
    const std::string_view word = nextWord(rest, &remaining, &followed);
    if (!append(line, word)) return &kAddWord;
    if (followed && !append(line, " ")) return &kAddSpace;
    const size_t close = remaining.find(']');
    if (close != std::string_view::npos && remaining.substr(0, 3) == "[0x") {
        return appendContext(line, remaining.substr(0, close), remaining.substr(close + 1));
    }
    return append(line, remaining) ? nullptr : &kAddLast;
}

/* GUIDs printed as "0x%08X" groups joined by commas and colons read as
 * digit groups joined by full stops; every other "0x" goes too; line
 * feeds become blanks. In place: the line only shrinks. */
void shortenGuids(Line &line)
{
    char *b = line.buf;
    for (size_t i = 0; i + 2 < line.len; ++i) {
        if (b[i] == ',' && b[i + 1] == '0' && b[i + 2] == 'x') b[i] = '.';
    }
    for (size_t i = 0; i + 2 < line.len; ++i) {
        if (b[i] == ':' && b[i + 1] == '0' && b[i + 2] == 'x') b[i] = '.';
    }
    size_t kept = 0;
    for (size_t i = 0; i < line.len; ++i) {
        if (b[i] == '0' && i + 1 < line.len && b[i + 1] == 'x') {
            ++i;
            continue;
        }
        b[kept++] = b[i] == '\n' ? ' ' : b[i];
    }
    line.len = kept;
    b[kept] = '\0';
}

/* Exactly one final line feed: the text's own, or one appended. */
const Failure *endLine(Line &line, std::string_view text)
{
    if (!text.empty() && text.back() == '\n' && line.len > 0) {
        line.buf[line.len - 1] = '\n';
        return nullptr;
    }
    return append(line, "\n") ? nullptr : &kAddNewline;
}

const Failure *format(Line &line, const DDS_Monitoring_LoggingMessage &m, std::string_view text)
{
    if (text.size() >= ORX_MONITORING_FORWARDER_LOG_TEXT_MAX) return &kCopyInput;
    char work[ORX_MONITORING_FORWARDER_LOG_TEXT_MAX];
    memcpy(work, text.data(), text.size());
    const std::string_view input(work, text.size());
    std::string_view rest;
    const Failure *f = !input.empty() && input[0] == '[' ? copyTimestamp(line, input, &rest)
                                                         : generateTimestamp(line, m, input, &rest);
    if (f == nullptr) f = appendHeader(line, m);
    if (f == nullptr) f = appendBody(line, rest);
    if (f != nullptr) return f;
    shortenGuids(line);
    return endLine(line, input);
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

extern "C" void ORX_MonitoringForwarder_log_message_to_string(const DDS_Monitoring_LoggingMessage *message,
                                                              char *buffer, uint64_t size) noexcept
{
    if (message == nullptr || buffer == nullptr || size == 0) return;
    const std::string_view text = message->message != nullptr ? message->message : "";
    const size_t room = size > (uint64_t)SIZE_MAX ? SIZE_MAX : (size_t)size;
    Line line = {buffer, room, 0};
    buffer[0] = '\0';
    const Failure *f = format(line, *message, text);
    if (f == nullptr) return;
    ORX_MonitoringLog_paramMsg(f->level, ORX_MONITORING_SUBMODULE_MASK_FORWARDER, METHOD_NAME, f->tmpl, "%s", f->text);
    const size_t cut = text.size() < room - 1 ? text.size() : room - 1;
    memcpy(buffer, text.data(), cut);
    buffer[cut] = '\0';
}
