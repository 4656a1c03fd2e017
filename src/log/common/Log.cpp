/* The log call: composing one line and handing it to the output hook.
 *
 * State: only exported, statically initialised variables (output hook, print
 * masks, fatal listener, backtrace hooks, category masks) plus the two
 * hand-shake counters of the fatal listener below. There is no
 * initialisation or shutdown; a change of a mask or hook takes effect with
 * the next call that reads it. Any thread may log at any time: each call
 * composes on its own stack (one 1024-byte line, one 20-byte scratch field)
 * and takes no lock, so the log call can be used from the heap, the lock
 * primitives and signal-time paths alike.
 *
 * Line layout: [header][text]. The header is at most 767 characters, so the
 * text always has at least 256 bytes; the whole line is at most 1023
 * characters plus its terminator, and a text that does not fit is cut and
 * ended with "..\n", after a warning line sent through the same hook.
 */
#include "log/common/Log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "log/common/Log_impl.h"

namespace {

int32_t defaultOnMessage(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char *line) noexcept
{
    if (line == nullptr) {
        return -1;
    }
    return printf("%s", line);
}

/* The fatal listener hand-shake. A fatal report counts itself in
 * fatalInProgress while it may call the listener; the setter counts itself in
 * listenerReplacing while it stores. Each side raises its own counter first
 * and then reads the other's (sequentially consistent), so at most one of
 * them proceeds: the log call never runs a half-stored listener, and the
 * setter refuses while a listener may be running. Counters rather than flags
 * keep this right when several threads report fatal errors at once. */
std::atomic<int32_t> fatalInProgress{0};
std::atomic<int32_t> listenerReplacing{0};

constexpr size_t HEADER_MAX = 767;
constexpr size_t LINE_SIZE = ORX_LOG_LINE_MAX;
constexpr size_t SCRATCH_SIZE = 20;

constexpr uint32_t USER_TEMPLATE_ID = 0x2000028u;
constexpr uint32_t SECURITY_EVENT_ID = 0x300003Au;
constexpr uint32_t OVER_SIZE_WARNING_ID = 0x300002Cu;

constexpr char COLOR_RED[] = "\x1b[0;31m";
constexpr char COLOR_BLUE[] = "\x1b[0;34m";
constexpr char COLOR_YELLOW[] = "\x1b[0;33m";
constexpr char COLOR_GREY[] = "\x1b[1;30m";
constexpr char COLOR_RESET[] = "\x1b[0m";
constexpr size_t COLOR_OPEN_LEN = sizeof(COLOR_RED) - 1;
constexpr size_t COLOR_RESET_LEN = sizeof(COLOR_RESET) - 1;
static_assert(COLOR_OPEN_LEN == 7 && COLOR_RESET_LEN == 4, "colour codes");

const char *const SIGSEGV_HANDLER_NAME = "ORXOsapiThread_onSigsegvHandler";

/* The line under construction; buf stays terminated at len. */
struct LogLine {
    char buf[LINE_SIZE];
    size_t len;
};

void lineAppend(LogLine *line, const char *s, size_t n) noexcept
{
    memcpy(line->buf + line->len, s, n);
    line->len += n;
    line->buf[line->len] = '\0';
}

/* A separator of the header, dropped when the header is full. */
void headerSeparator(LogLine *line) noexcept
{
    if (line->len + 1 <= HEADER_MAX) {
        lineAppend(line, ":", 1);
    }
}

/* A field of the header with the colour codes that stand around it; a field
 * that does not fit whole is left out, codes included. */
bool headerField(LogLine *line, const char *s, size_t n, const char *open, bool reset) noexcept
{
    const size_t extra = (open != nullptr ? COLOR_OPEN_LEN : 0) + (reset ? COLOR_RESET_LEN : 0);
    if (n > HEADER_MAX || line->len + extra + n > HEADER_MAX) {
        return false;
    }
    if (open != nullptr) {
        lineAppend(line, open, COLOR_OPEN_LEN);
    }
    lineAppend(line, s, n);
    if (reset) {
        lineAppend(line, COLOR_RESET, COLOR_RESET_LEN);
    }
    return true;
}

/* Where a left-out field should have closed the red group that an earlier
 * field opened, the reset still goes in, so that the colour does not run on
 * into the rest of the line. */
void headerCloseRed(LogLine *line, bool *redOpen) noexcept
{
    if (*redOpen && line->len + COLOR_RESET_LEN <= HEADER_MAX) {
        lineAppend(line, COLOR_RESET, COLOR_RESET_LEN);
    }
    *redOpen = false;
}

size_t scratchField(char *scratch, const char *format, uint32_t value) noexcept
{
    const int n = snprintf(scratch, SCRATCH_SIZE, format, value);
    return n < 0 ? 0 : ((size_t)n >= SCRATCH_SIZE ? SCRATCH_SIZE - 1 : (size_t)n);
}

void composeHeader(LogLine *line, uint32_t mask, uint32_t levelIndex, uint32_t moduleWord, const char *file,
                   int32_t lineNumber, const char *method, bool hasId, uint32_t messageId) noexcept
{
    const bool color = (mask & ORX_LOG_PRINT_COLOR) != 0;
    const bool moduleBit = (mask & ORX_LOG_PRINT_MODULE_ID) != 0;
    const bool fileBit = (mask & ORX_LOG_PRINT_FILE) != 0;
    const bool lineBit = (mask & ORX_LOG_PRINT_LINE) != 0;
    const bool methodBit = (mask & ORX_LOG_PRINT_METHOD) != 0;
    bool redOpen = false;
    char scratch[SCRATCH_SIZE];

    if (moduleBit) {
        const size_t n = scratchField(scratch, "Mx%02X", (moduleWord >> 16) & 0xFFu);
        const bool closes = color && !fileBit && !lineBit;
        if (headerField(line, scratch, n, color ? COLOR_RED : nullptr, closes)) {
            redOpen = color && !closes;
        }
        if (fileBit || methodBit || lineBit) {
            headerSeparator(line);
        }
    }
    if (fileBit) {
        const bool opens = color && !moduleBit;
        const bool closes = color && !lineBit;
        if (file != nullptr && headerField(line, file, strlen(file), opens ? COLOR_RED : nullptr, closes)) {
            redOpen = (redOpen || opens) && !closes;
        } else if (closes) {
            headerCloseRed(line, &redOpen);
        }
        if (methodBit && !lineBit) {
            headerSeparator(line);
        }
    }
    if (lineBit) {
        const size_t n = scratchField(scratch, ":%d", (uint32_t)lineNumber);
        const bool opens = color && !fileBit;
        if (headerField(line, scratch, n, opens ? COLOR_RED : nullptr, color)) {
            redOpen = false;
        } else {
            headerCloseRed(line, &redOpen);
        }
        if (methodBit) {
            headerSeparator(line);
        }
    }
    if (methodBit && method != nullptr) {
        headerField(line, method, strlen(method), color ? COLOR_BLUE : nullptr, color);
    }
    if (line->len > 0) {
        headerSeparator(line);
    }
    if ((mask & ORX_LOG_PRINT_MESSAGE_ID) && hasId) {
        const size_t n = scratchField(scratch, "ORX0x%x:", messageId);
        headerField(line, scratch, n, color ? COLOR_YELLOW : nullptr, color);
    }
    if (mask & ORX_LOG_PRINT_BACKTRACE) {
        /* Runs before the line is handed over, so the history and the
         * backtrace come out ahead of it. */
        const ORXLogFunctionHistoryMethod history = ORXLog_logFunctionHistory;
        if (history != nullptr) {
            history();
        }
        const ORXLogBacktraceMethod backtrace = ORXLog_logBacktrace;
        if (backtrace != nullptr) {
            const bool fromSigsegv = method != nullptr && strcmp(method, SIGSEGV_HANDLER_NAME) == 0;
            backtrace(4, levelIndex == ORX_LOG_INDEX_FATAL ? 2 : 0, fromSigsegv ? 1 : 0);
        }
        fflush(stdout);
    }
}

uint32_t facilityOf(bool hasId, uint32_t messageId, uint32_t moduleWord) noexcept
{
    if (hasId && messageId == USER_TEMPLATE_ID) {
        return ORX_LOG_FACILITY_USER;
    }
    if (hasId && messageId == SECURITY_EVENT_ID) {
        return ORX_LOG_FACILITY_AUTHPRIV;
    }
    switch (moduleWord) {
    case 0x170000u:
    case 0x1C0000u:
    case 0x280000u:
    case 0x290000u:
    case 0x2B0000u:
    case 0x320000u:
    case 0x300000u: return ORX_LOG_FACILITY_LOCAL6;
    default: return ORX_LOG_FACILITY_LOCAL7;
    }
}

ORXLogOnMessageMethod currentHook() noexcept
{
    /* The variable is exported and may be written directly: a null there
     * means the default, as it does for ORXLog_registerOnMessageMethod.
     * Other threads may replace the hook while this one logs: the load is
     * atomic (acquire pairs with the release store of the setters, so a new
     * hook's own state is visible before the hook is called). */
    const ORXLogOnMessageMethod hook = __atomic_load_n(&ORXLog_onMessage, __ATOMIC_ACQUIRE);
    return hook != nullptr ? hook : defaultOnMessage;
}

void reportFatal() noexcept
{
    fatalInProgress.fetch_add(1);
    if (listenerReplacing.load() == 0) {
        const ORXLogOnFatalErrorListenerMethod listener = ORXLog_onFatalErrorListenerMethod;
        if (listener != nullptr) {
            listener(ORXLog_onFatalErrorListenerParam);
        }
    }
    fatalInProgress.fetch_sub(1);
    if (ORXLog_abortOnFatalError == 1) {
        abort();
    }
}

enum class TextRule {
    PRINT_MASK, /* template calls: the text bit of the print mask decides */
    ALWAYS      /* calls without a template: the text is always printed */
};

/* The one composer behind every log call. reportFatalHere is false only for
 * the pieces of a long string, whose caller reports the fatal error once
 * after the last piece. */
int32_t composeAndEmit(uint32_t formatMask, uint32_t levelBits, uint32_t moduleWord, const char *file,
                       int32_t lineNumber, const char *method, bool hasId, uint32_t messageId, const char *text,
                       TextRule rule, bool reportFatalHere, va_list args) noexcept
{
    LogLine line;
    line.len = 0;
    line.buf[0] = '\0';
    const uint32_t levelIndex = ORXLog_getLevelIndex(levelBits);
    /* Masks may be changed by other threads while this one logs; relaxed
     * atomic accesses keep that well-defined without ordering anything. */
    const uint32_t mask = formatMask & __atomic_load_n(&ORXLog_printMask[levelIndex], __ATOMIC_RELAXED);
    const bool color = (mask & ORX_LOG_PRINT_COLOR) != 0;

    composeHeader(&line, mask, levelIndex, moduleWord, file, lineNumber, method, hasId, messageId);

    const ORXLogOnMessageMethod hook = currentHook();
    if (text != nullptr && (rule == TextRule::ALWAYS || (mask & ORX_LOG_PRINT_TEXT))) {
        if (color) {
            lineAppend(&line, COLOR_GREY, COLOR_OPEN_LEN);
        }
        const size_t room = LINE_SIZE - line.len - (color ? COLOR_RESET_LEN : 0);
        const int n = vsnprintf(line.buf + line.len, room, text, args);
        bool truncated = false;
        if (n < 0) {
            line.buf[line.len] = '\0';
        } else if ((size_t)n >= room) {
            truncated = true;
            line.len += room - 1;
        } else {
            line.len += (size_t)n;
        }
        if (color) {
            lineAppend(&line, COLOR_RESET, COLOR_RESET_LEN);
        }
        if (truncated) {
            hook(0, levelIndex, moduleWord, OVER_SIZE_WARNING_ID, ORX_LOG_FACILITY_LOCAL7,
                 ORX_LOG_OVER_SIZE_WARNING[0].text);
            /* Without colour the text reaches position 1022; with colour the
             * reset code is moved in front of the "..\n" so that it stays
             * whole. Either way the line is exactly 1023 characters. */
            if (color) {
                memcpy(line.buf + LINE_SIZE - 8, COLOR_RESET, COLOR_RESET_LEN);
            }
            line.buf[LINE_SIZE - 4] = '.';
            line.buf[LINE_SIZE - 3] = '.';
            line.buf[LINE_SIZE - 2] = '\n';
            line.buf[LINE_SIZE - 1] = '\0';
            line.len = LINE_SIZE - 1;
        }
    }

    hook(formatMask, levelIndex, moduleWord, hasId ? messageId : 0, facilityOf(hasId, messageId, moduleWord), line.buf);

    if (levelIndex == ORX_LOG_INDEX_FATAL && reportFatalHere) {
        reportFatal();
    }
    return (int32_t)line.len;
}

int32_t paramStringCall(uint32_t formatMask, uint32_t levelBits, uint32_t moduleWord, const char *file,
                        int32_t lineNumber, const char *method, bool reportFatalHere, const char *format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const int32_t result = composeAndEmit(formatMask, levelBits, moduleWord, file, lineNumber, method, false, 0, format,
                                          TextRule::ALWAYS, reportFatalHere, args);
    va_end(args);
    return result;
}

constexpr size_t STRING_PIECE_MAX = 1022;

} // namespace

uint32_t ORXLog_getLevelIndex(uint32_t levelBits) noexcept
{
    if (levelBits & ORX_LOG_BIT_FATAL) {
        return ORX_LOG_INDEX_FATAL;
    }
    if (levelBits & ORX_LOG_BIT_ERROR) {
        return ORX_LOG_INDEX_ERROR;
    }
    if (levelBits & ORX_LOG_BIT_WARNING) {
        return ORX_LOG_INDEX_WARNING;
    }
    if (levelBits & ORX_LOG_BIT_LOCAL) {
        return ORX_LOG_INDEX_LOCAL;
    }
    if (levelBits & ORX_LOG_BIT_REMOTE) {
        return ORX_LOG_INDEX_REMOTE;
    }
    return ORX_LOG_INDEX_DEBUG;
}

static const char compactSentinelText[] = "\0ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL";

ORX_EXTERN_C_BEGIN

ORXLogOnMessageMethod ORXLog_onMessage = defaultOnMessage;
uint32_t ORXLog_printMask[ORX_LOG_LEVEL_COUNT] = {0x6F, 0x12, 0x12, 0x12, 0x12, 0x12};
ORXLogOnFatalErrorListenerMethod ORXLog_onFatalErrorListenerMethod = nullptr;
void *ORXLog_onFatalErrorListenerParam = nullptr;
int32_t ORXLog_abortOnFatalError = 0;
ORXLogBacktraceMethod ORXLog_logBacktrace = nullptr;
ORXLogFunctionHistoryMethod ORXLog_logFunctionHistory = nullptr;
ORXLogFunctionHistoryMethod ORXLog_addToFunctionHistory = nullptr;
const char *ORXLogCategory_g_label[3] = {"Discovery", "Security", "User"};
uint32_t ORXLog_g_securityEventInstrumentationMask = 3;
uint32_t ORXLog_g_enable_backtrace_upon_sigsegv = 0;
/* Points at the NUL in front of its own name: a value no other label has,
 * which still prints as an empty string. */
const char *const ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL = compactSentinelText;
const uint32_t ORX_LOG_INSTRUMENT_BIT_FROM_LOG_LEVEL[5] = {1, 2, 4, 8, 16};
ORXLogWorkerCategoriesMethod ORXLog_g_workerCategoriesMethod = nullptr;

int32_t ORXLogMessage_vprintWithParams(uint32_t formatMask, uint32_t levelBits, uint32_t moduleWord, const char *file,
                                       int32_t line, const char *method, const struct ORXLogMessage *tmpl,
                                       va_list args) ORX_NOEXCEPT
{
    return composeAndEmit(formatMask, levelBits, moduleWord, file, line, method, tmpl != nullptr,
                          tmpl != nullptr ? tmpl->id : 0, tmpl != nullptr ? tmpl->text : nullptr, TextRule::PRINT_MASK,
                          true, args);
}

int32_t ORXLogMessage_printWithParams(uint32_t formatMask, uint32_t levelBits, uint32_t moduleWord, const char *file,
                                      int32_t line, const char *method, const struct ORXLogMessage *tmpl,
                                      ...) ORX_NOEXCEPT
{
    va_list args;
    va_start(args, tmpl);
    const int32_t result =
        ORXLogMessage_vprintWithParams(formatMask, levelBits, moduleWord, file, line, method, tmpl, args);
    va_end(args);
    return result;
}

int32_t ORXLogMessageParamString_printWithParams(uint32_t formatMask, uint32_t levelBits, uint32_t moduleWord,
                                                 const char *file, int32_t line, const char *method,
                                                 const struct ORXLogMessage *tmpl, const char *format, ...) ORX_NOEXCEPT
{
    const char *word = (tmpl != nullptr && tmpl->text != nullptr) ? tmpl->text : "";
    const char *callerFormat = format != nullptr ? format : "";
    const size_t formatLen = strlen(callerFormat);
    const bool endsInNewline = formatLen > 0 && callerFormat[formatLen - 1] == '\n';
    char combined[LINE_SIZE];
    if (ORXLog_snprintf(combined, sizeof(combined), "%s%s%s%s", word, word[0] != '\0' ? " | " : "", callerFormat,
                        endsInNewline ? "" : "\n") < 0) {
        ORXLogParamString_printWithParams(0, 0, 0, nullptr, 0, nullptr, "ORXLog_snprintf failed\n");
        return 0;
    }
    va_list args;
    va_start(args, format);
    const int32_t result = composeAndEmit(formatMask, levelBits, moduleWord, file, line, method, tmpl != nullptr,
                                          tmpl != nullptr ? tmpl->id : 0, combined, TextRule::PRINT_MASK, true, args);
    va_end(args);
    return result;
}

int32_t ORXLogParamString_printWithParams(uint32_t formatMask, uint32_t levelBits, uint32_t moduleWord,
                                          const char *file, int32_t line, const char *method, const char *format,
                                          ...) ORX_NOEXCEPT
{
    va_list args;
    va_start(args, format);
    const int32_t result = composeAndEmit(formatMask, levelBits, moduleWord, file, line, method, false, 0, format,
                                          TextRule::ALWAYS, true, args);
    va_end(args);
    return result;
}

int32_t ORXLogString_printWithParams(uint32_t formatMask, uint32_t levelBits, uint32_t moduleWord, const char *file,
                                     int32_t line, const char *method, const char *string, uint32_t length) ORX_NOEXCEPT
{
    if (string == nullptr) {
        ORXLogParamString_printWithParams(0, 0, 0, nullptr, 0, nullptr, "string is NULL\n");
        return 0;
    }
    if (length == 0) {
        ORXLogParamString_printWithParams(0, 0, 0, nullptr, 0, nullptr, "length is 0\n");
        return 0;
    }
    if (strnlen(string, length) == length) {
        ORXLogParamString_printWithParams(0, 0, 0, nullptr, 0, nullptr,
                                          "string doesn't contain NUL within the first %d bytes\n", (int)length);
        return 0;
    }
    /* A fatal string is reported to the listener (and may abort) once, after
     * all of it has been printed, not after its header or first piece. */
    const bool fatal = ORXLog_getLevelIndex(levelBits) == ORX_LOG_INDEX_FATAL;
    if (formatMask != 0) {
        paramStringCall(formatMask, levelBits, moduleWord, file, line, method, false, "%s", "");
    }
    int32_t result;
    if (length <= STRING_PIECE_MAX) {
        result = paramStringCall(0, levelBits, 0, nullptr, 0, nullptr, false, "%s", string);
    } else {
        uint32_t count = 0;
        result = 0;
        while (count < length - 1) {
            char piece[STRING_PIECE_MAX + 1];
            const size_t pieceLen = strnlen(string + count, STRING_PIECE_MAX);
            if (pieceLen == 0) {
                /* The terminator came before length - 1: all of it is out. */
                break;
            }
            memcpy(piece, string + count, pieceLen);
            piece[pieceLen] = '\0';
            const int32_t printed = paramStringCall(0, levelBits, 0, nullptr, 0, nullptr, false, "%s", piece);
            if (printed < (int32_t)pieceLen) {
                ORXLogParamString_printWithParams(0, 0, 0, nullptr, 0, nullptr,
                                                  "Error encountered while writing string chunk. The output has been "
                                                  "truncated\n");
                count = 0;
                break;
            }
            count += (uint32_t)pieceLen;
        }
        result = (int32_t)count;
    }
    if (fatal) {
        reportFatal();
    }
    return result;
}

void ORXLog_registerOnMessageMethod(ORXLogOnMessageMethod hook) ORX_NOEXCEPT
{
    __atomic_store_n(&ORXLog_onMessage, hook != nullptr ? hook : defaultOnMessage, __ATOMIC_RELEASE);
}

ORXLogOnMessageMethod ORXLog_getDefaultOnMessageMethod(void) ORX_NOEXCEPT { return defaultOnMessage; }

uint32_t ORXLog_getPrintMaskByLogLevel(uint32_t levelIndex) ORX_NOEXCEPT
{
    return levelIndex < ORX_LOG_LEVEL_COUNT ? __atomic_load_n(&ORXLog_printMask[levelIndex], __ATOMIC_RELAXED) : 0x12u;
}

uint32_t ORXLog_getPrintMask(void) ORX_NOEXCEPT
{
    return __atomic_load_n(&ORXLog_printMask[ORX_LOG_INDEX_ERROR], __ATOMIC_RELAXED);
}

void ORXLog_setPrintMask(uint32_t mask) ORX_NOEXCEPT
{
    for (uint32_t i = ORX_LOG_INDEX_ERROR; i < ORX_LOG_LEVEL_COUNT; ++i) {
        __atomic_store_n(&ORXLog_printMask[i], mask, __ATOMIC_RELAXED);
    }
}

void ORXLog_appendPrintMask(uint32_t bits) ORX_NOEXCEPT
{
    for (uint32_t i = ORX_LOG_INDEX_ERROR; i < ORX_LOG_LEVEL_COUNT; ++i) {
        __atomic_fetch_or(&ORXLog_printMask[i], bits, __ATOMIC_RELAXED);
    }
}

void ORXLog_setPrintMaskByLogLevel(uint32_t mask, uint32_t levelIndex) ORX_NOEXCEPT
{
    if (levelIndex < ORX_LOG_LEVEL_COUNT) {
        __atomic_store_n(&ORXLog_printMask[levelIndex], mask, __ATOMIC_RELAXED);
    }
}

int32_t ORXLog_setOnFatalErrorListener(ORXLogOnFatalErrorListenerMethod listener, void *param) ORX_NOEXCEPT
{
    listenerReplacing.fetch_add(1);
    int32_t result = 1;
    if (fatalInProgress.load() == 0) {
        ORXLog_onFatalErrorListenerMethod = listener;
        ORXLog_onFatalErrorListenerParam = param;
        result = 0;
    }
    listenerReplacing.fetch_sub(1);
    return result;
}

uint32_t ORXSyslog_getInstrumentBitFromSyslogLevel(int32_t level) ORX_NOEXCEPT
{
    return (level >= 0 && level <= 6) ? (1u << level) : 0x80u;
}

int32_t ORXLog_getEnabledBitCount(uint32_t mask) ORX_NOEXCEPT { return __builtin_popcount(mask); }

int32_t ORXLog_snprintf(char *buffer, size_t size, const char *format, ...) ORX_NOEXCEPT
{
    va_list args;
    va_start(args, format);
    int n;
    if (buffer == nullptr) {
        n = vsnprintf(nullptr, 0, format, args);
    } else {
        /* vsnprintf returns the length the output needs; a result that does
         * not fit below size means the buffer holds a truncated copy. */
        n = vsnprintf(buffer, size, format, args);
        if (n >= 0 && (size_t)n >= size) {
            n = -1;
        }
    }
    va_end(args);
    return n < 0 ? -1 : n;
}

size_t ORXLog_strnlen(const char *string, size_t maximum) ORX_NOEXCEPT
{
    return string == nullptr ? 0 : strnlen(string, maximum);
}

int32_t ORXLog_flush(void) ORX_NOEXCEPT { return fflush(stdout); }

int32_t ORXLog_onAssertBreakpoint(void) ORX_NOEXCEPT
{
    /* Kept out of line and with a visible effect so a breakpoint can sit here. */
    __asm__ volatile("" ::: "memory");
    return -1;
}

ORX_EXTERN_C_END
