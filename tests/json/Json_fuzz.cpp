/* Fuzz target: JSON text from outside. Whatever parses must serialize within
 * the length its measure promised. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "json/Builder.h"
#include "json/Object.h"
#include "support/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ORXJSONObject *object = ORXJSONParser_parse_ex(reinterpret_cast<const char *>(data), size);
    if (object == nullptr) {
        return 0;
    }
    const size_t length = ORXJSONObject_measure(object);
    std::vector<char> text(length);
    if (ORXJSONObject_serialize(object, text.data()) < 0) {
        std::abort();
    }
    ORXJSONObject_delete(object);
    return 0;
}
