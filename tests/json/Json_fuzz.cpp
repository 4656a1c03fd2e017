/* Fuzz target: JSON text from outside. Whatever parses must serialize within
 * the length its measure promised, and the text written must parse again to
 * a tree that writes the same text (numbers are written with "%g", so the
 * first round may round them; from then on the text is a fixed point). */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "json/Builder.h"
#include "json/Object.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

std::string write(const ORXJSONObject *object)
{
    const size_t length = ORXJSONObject_measure(object);
    std::vector<char> text(length);
    if (length == 0 || ORXJSONObject_serialize(object, text.data()) != 1) {
        std::abort();
    }
    const size_t written = strnlen(text.data(), length);
    if (written >= length) {
        std::abort(); /* no terminator within the measured length */
    }
    return std::string(text.data(), written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ORXJSONObject *object = ORXJSONParser_parse_ex(reinterpret_cast<const char *>(data), size);
    if (object == nullptr) {
        return 0;
    }
    const std::string first = write(object);
    ORXJSONObject_delete(object);

    ORXJSONObject *again = ORXJSONParser_parse_ex(first.data(), first.size());
    if (again == nullptr) {
        std::abort(); /* the writer produced text its own parser refuses */
    }
    const std::string second = write(again);
    ORXJSONObject *third = ORXJSONParser_parse_ex(second.data(), second.size());
    if (third == nullptr || write(third) != second) {
        std::abort();
    }
    if (!ORXJSONObject_equals(again, third)) {
        std::abort();
    }
    ORXJSONObject_delete(third);
    ORXJSONObject_delete(again);
    return 0;
}
