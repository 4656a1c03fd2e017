/* The words of the "distributed_logger" element and the number reader
 * (XmlConfig_impl.h). The tables are constant; nothing here has state. */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "dist_logger/options/XmlConfig_impl.h"
#include "vrak/string/String.h"
#include "zephc/DdsThreadSettings.h"

namespace zeph::dist_logger::detail {

namespace {

// N comes from the array itself, so a row added to a list is counted without a second edit. The
// result keeps only a pointer to the rows, so the array must live as long as the table; the lists
// below have static storage.
template <size_t N>
constexpr XmlWordTable tableOf(const XmlWord (&words)[N], bool exactCase) noexcept
{
    return XmlWordTable{words, N, exactCase};
}

// Levels between two rows have no word: wordOfValue gives null for 250, and the save then writes
// the number instead.
const XmlWord LEVELS[] = {
    {"SILENT", 0},   {"FATAL", 100}, {"SEVERE", 200}, {"ERROR", 300}, {"WARNING", 400},
    {"NOTICE", 500}, {"INFO", 600},  {"DEBUG", 700},  {"TRACE", 800},
};

/* Three spellings a bit; the default kind adds none. */
const XmlWord MASKS[] = {
    {"MASK_DEFAULT", DDS_THREAD_SETTINGS_KIND_MASK_DEFAULT},
    {"DDS_THREAD_SETTINGS_KIND_MASK_DEFAULT", DDS_THREAD_SETTINGS_KIND_MASK_DEFAULT},
    {"THREAD_SETTINGS_KIND_MASK_DEFAULT", DDS_THREAD_SETTINGS_KIND_MASK_DEFAULT},
    {"FLOATING_POINT", DDS_THREAD_SETTINGS_FLOATING_POINT},
    {"DDS_THREAD_SETTINGS_FLOATING_POINT", DDS_THREAD_SETTINGS_FLOATING_POINT},
    {"THREAD_SETTINGS_FLOATING_POINT", DDS_THREAD_SETTINGS_FLOATING_POINT},
    {"STDIO", DDS_THREAD_SETTINGS_STDIO},
    {"DDS_THREAD_SETTINGS_STDIO", DDS_THREAD_SETTINGS_STDIO},
    {"THREAD_SETTINGS_STDIO", DDS_THREAD_SETTINGS_STDIO},
    {"REALTIME_PRIORITY", DDS_THREAD_SETTINGS_REALTIME_PRIORITY},
    {"DDS_THREAD_SETTINGS_REALTIME_PRIORITY", DDS_THREAD_SETTINGS_REALTIME_PRIORITY},
    {"THREAD_SETTINGS_REALTIME_PRIORITY", DDS_THREAD_SETTINGS_REALTIME_PRIORITY},
    {"PRIORITY_ENFORCE", DDS_THREAD_SETTINGS_PRIORITY_ENFORCE},
    {"DDS_THREAD_SETTINGS_PRIORITY_ENFORCE", DDS_THREAD_SETTINGS_PRIORITY_ENFORCE},
    {"THREAD_SETTINGS_PRIORITY_ENFORCE", DDS_THREAD_SETTINGS_PRIORITY_ENFORCE},
};

/* The word a save writes comes first for each value (wordOfValue). */
const XmlWord PRIORITIES[] = {
    {"THREAD_PRIORITY_DEFAULT", DDS_THREAD_PRIORITY_DEFAULT},
    {"DDS_THREAD_PRIORITY_DEFAULT", DDS_THREAD_PRIORITY_DEFAULT},
    {"THREAD_PRIORITY_HIGH", DDS_THREAD_PRIORITY_HIGH},
    {"DDS_THREAD_PRIORITY_HIGH", DDS_THREAD_PRIORITY_HIGH},
    {"MAX_PRIORITY", DDS_THREAD_PRIORITY_HIGH},
    {"THREAD_PRIORITY_ABOVE_NORMAL", DDS_THREAD_PRIORITY_ABOVE_NORMAL},
    {"DDS_THREAD_PRIORITY_ABOVE_NORMAL", DDS_THREAD_PRIORITY_ABOVE_NORMAL},
    {"DDS_THREAD_PRIORITY_NORMAL", DDS_THREAD_PRIORITY_NORMAL},
    {"THREAD_PRIORITY_NORMAL", DDS_THREAD_PRIORITY_NORMAL},
    {"NORM_PRIORITY", DDS_THREAD_PRIORITY_NORMAL},
    {"THREAD_PRIORITY_BELOW_NORMAL", DDS_THREAD_PRIORITY_BELOW_NORMAL},
    {"DDS_THREAD_PRIORITY_BELOW_NORMAL", DDS_THREAD_PRIORITY_BELOW_NORMAL},
    {"THREAD_PRIORITY_LOW", DDS_THREAD_PRIORITY_LOW},
    {"DDS_THREAD_PRIORITY_LOW", DDS_THREAD_PRIORITY_LOW},
    {"MIN_PRIORITY", DDS_THREAD_PRIORITY_LOW},
};

// Only the default size has words; other sizes are given as numbers. The save leaves the element
// out for the default size, so the row order does not affect what is written.
const XmlWord STACK_SIZES[] = {
    {"DDS_THREAD_STACK_SIZE_DEFAULT", DDS_THREAD_STACK_SIZE_DEFAULT},
    {"THREAD_STACK_SIZE_DEFAULT", DDS_THREAD_STACK_SIZE_DEFAULT},
};

// Row order matters: the save writes the first word of each value. A rotation without a row here
// makes the save set the context's error flag and leave out queue_size.
const XmlWord ROTATIONS[] = {
    {"THREAD_SETTINGS_CPU_NO_ROTATION", DDS_THREAD_SETTINGS_CPU_NO_ROTATION},
    {"CPU_NO_ROTATION", DDS_THREAD_SETTINGS_CPU_NO_ROTATION},
    {"DDS_THREAD_SETTINGS_CPU_NO_ROTATION", DDS_THREAD_SETTINGS_CPU_NO_ROTATION},
    {"THREAD_SETTINGS_CPU_RR_ROTATION", DDS_THREAD_SETTINGS_CPU_RR_ROTATION},
    {"CPU_RR_ROTATION", DDS_THREAD_SETTINGS_CPU_RR_ROTATION},
    {"DDS_THREAD_SETTINGS_CPU_RR_ROTATION", DDS_THREAD_SETTINGS_CPU_RR_ROTATION},
};

// "1" and "0" are matched as words, not read as numbers, so "2" matches nothing.
const XmlWord BOOLEANS[] = {
    {"true", 1},  {"yes", 1}, {"1", 1}, {"DDS_BOOLEAN_TRUE", 1},  {"BOOLEAN_TRUE", 1},
    {"false", 0}, {"no", 0},  {"0", 0}, {"DDS_BOOLEAN_FALSE", 0}, {"BOOLEAN_FALSE", 0},
};

} // namespace

// A const object at namespace scope is private to its file unless declared extern first, so these
// definitions rely on the declarations in XmlConfig_impl.h to be visible to the save.
const XmlWordTable LEVEL_WORDS = tableOf(LEVELS, true);
// Each row is one bit or the default, so a text joining words with " | " has to be split before it
// is looked up.
const XmlWordTable MASK_WORDS = tableOf(MASKS, false);
const XmlWordTable PRIORITY_WORDS = tableOf(PRIORITIES, false);
const XmlWordTable STACK_SIZE_WORDS = tableOf(STACK_SIZES, false);
const XmlWordTable ROTATION_WORDS = tableOf(ROTATIONS, false);
const XmlWordTable BOOLEAN_WORDS = tableOf(BOOLEANS, false);

// Scans the rows in order and compares the whole text, so surrounding blanks prevent a match.
// *value is written only on a match; a caller's preset default survives a false return.
bool lookUpWord(const XmlWordTable &table, const char *text, int32_t *value) noexcept
{
    if (text == nullptr) return false;
    for (size_t i = 0; i < table.count; ++i) {
        const XmlWord &w = table.words[i];
        const int differs = table.exactCase ? strcmp(w.word, text) : VRAKString_iCompare(w.word, text);
        if (differs == 0) {
            *value = w.value;
            return true;
        }
    }
    return false;
}

// The returned text is a string literal from the table: it needs no freeing and stays valid for
// the whole run.
const char *wordOfValue(const XmlWordTable &table, int32_t value) noexcept
{
    for (size_t i = 0; i < table.count; ++i) {
        if (table.words[i].value == value) return table.words[i].word;
    }
    return nullptr;
}

NumberRead readNumber(const char *text, int base, int32_t *value) noexcept
{
    *value = 0;
    if (text == nullptr) return NumberRead::NO_DIGITS;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    const long long read = strtoll(text, &end, base);
    // No digits were consumed, as for an empty text or "abc"; *value stays 0. In contrast, "12abc"
    // gives 12 and OK, and "0x10" gives 0 in base 10 but 16 in base 0.
    if (end == text) return NumberRead::NO_DIGITS;
    // Two ranges are checked: ERANGE covers what overflows long long, the comparisons what fits
    // there but not in 32 bits. "3000000000" stores INT32_MAX; on ERANGE strtoll returns its own
    // limit, whose sign still picks the right end.
    if (errno == ERANGE || read > INT32_MAX || read < INT32_MIN) {
        *value = read < 0 ? INT32_MIN : INT32_MAX;
        return NumberRead::OUT_OF_RANGE;
    }
    *value = (int32_t)read;
    return NumberRead::OK;
}

} // namespace zeph::dist_logger::detail
