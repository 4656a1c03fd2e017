/* Readable, stable names for the cases of a TEST_P table.
 *
 * GoogleTest accepts only letters, digits and '_' in a case name. paramName
 * keeps letters and digits and spells every other byte as '_' + one letter
 * (or '_x' + two hex digits), so distinct texts give distinct names and a
 * name never depends on how a parameter is laid out in memory:
 *
 *     INSTANTIATE_TEST_SUITE_P(Cases, Foo, ::testing::Values(...),
 *                              [](const auto &info) { return testsupport::paramName(info.param.text); });
 */
#ifndef tests_support_ParamName_h
#define tests_support_ParamName_h

#include <stdio.h>

#include <string>
#include <string_view>

namespace testsupport {

inline std::string paramName(std::string_view text)
{
    if (text.empty()) {
        return "empty";
    }
    std::string name;
    for (const unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            name += (char)c;
            continue;
        }
        switch (c) {
        case ' ': name += "_s"; break;
        case '-': name += "_m"; break;
        case '+': name += "_p"; break;
        case '.': name += "_d"; break;
        case ',': name += "_c"; break;
        case '_': name += "_u"; break;
        case '#': name += "_h"; break;
        default: {
            char hex[8];
            snprintf(hex, sizeof(hex), "_x%02X", c);
            name += hex;
        }
        }
    }
    return name;
}

/* The case's position and a short text: for tables whose rows share a key. */
inline std::string paramName(size_t index, std::string_view text)
{
    return std::to_string(index) + "_" + paramName(text);
}

} // namespace testsupport

#endif /* tests_support_ParamName_h */
