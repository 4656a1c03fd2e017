/* Whether a mapping of this process is advised for large pages, as the
 * kernel reports it in /proc/self/smaps (the "hg" flag of its VmFlags line,
 * which madvise MADV_HUGEPAGE sets). */
#ifndef tests_support_LargePages_h
#define tests_support_LargePages_h

#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

/* 1 when the mapping holding address carries the large-page advice, 0 when
 * it does not, -1 when no mapping holds it or smaps cannot be read. */
inline int largePagesAdvised(const void *address)
{
    std::ifstream smaps("/proc/self/smaps");
    if (!smaps) return -1;
    const uintptr_t at = (uintptr_t)address;
    bool inside = false;
    std::string line;
    while (std::getline(smaps, line)) {
        unsigned long long start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            std::string flag;
            while (flags >> flag) {
                if (flag == "hg") return 1;
            }
            return 0;
        }
    }
    return -1;
}

/* Whether this kernel has transparent huge pages at all (the advice is
 * refused without them). */
inline bool largePagesAvailable()
{
    FILE *f = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (f == nullptr) return false;
    fclose(f);
    return true;
}

} // namespace testsupport

#endif /* tests_support_LargePages_h */
