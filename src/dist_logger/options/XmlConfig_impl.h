/* What the files of the XML configuration share: the word tables (read by
 * the parse callbacks and by the save) and the number reader. */
#ifndef dist_logger_options_XmlConfig_impl_h
#define dist_logger_options_XmlConfig_impl_h

#include <stddef.h>
#include <stdint.h>

namespace zeph::dist_logger::detail {

/* A word and the value it stands for. */
struct XmlWord {
    const char *word;
    int32_t value;
};

/* A table of words; `saved` is the word written back for a value (the
 * first entry with the value unless given). */
struct XmlWordTable {
    const XmlWord *words;
    size_t count;
    bool exactCase; /* the level words only */
};

extern const XmlWordTable LEVEL_WORDS;
extern const XmlWordTable MASK_WORDS;
extern const XmlWordTable PRIORITY_WORDS;
extern const XmlWordTable STACK_SIZE_WORDS;
extern const XmlWordTable ROTATION_WORDS;
extern const XmlWordTable BOOLEAN_WORDS;

/* The value of text in table; false when it is no word of it. */
bool lookUpWord(const XmlWordTable &table, const char *text, int32_t *value) noexcept;
/* The word of value in table (the first entry), or null. */
const char *wordOfValue(const XmlWordTable &table, int32_t value) noexcept;

enum class NumberRead { OK, NO_DIGITS, OUT_OF_RANGE };

/* Reads a 32-bit signed number as strtol does in the given base (10, or 0
 * for decimal, "0x" hexadecimal and leading-0 octal): blanks skipped, what
 * follows ignored. Out of range: *value is the nearest limit. */
NumberRead readNumber(const char *text, int base, int32_t *value) noexcept;

} // namespace zeph::dist_logger::detail

#endif /* dist_logger_options_XmlConfig_impl_h */
