/* Text of a whole file and the output of a shell command, for tests that
 * compare with what the system or a written file says. */
#ifndef tests_support_TextTestSupport_h
#define tests_support_TextTestSupport_h

#include <stdio.h>

#include <string>

namespace texttest {

/* The whole content of a file (bytes as they are); empty when it cannot
 * be opened. */
inline std::string readWholeFile(const std::string &path)
{
    std::string content;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return content;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0) {
        content.append(buffer, got);
    }
    fclose(f);
    return content;
}

/* Output of a shell command; empty when it cannot be started. */
inline std::string runCommand(const char *command)
{
    std::string out;
    FILE *p = popen(command, "r");
    if (p == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) {
        out.append(buffer, n);
    }
    pclose(p);
    return out;
}

} // namespace texttest

#endif /* tests_support_TextTestSupport_h */
