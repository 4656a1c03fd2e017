/* Host and process information.
 *
 * Process-wide state: the test hardware-address function and the UUID
 * counter, both unprotected (install the function before use; two
 * concurrent UUIDs may share a counter value and still differ through the
 * time and the buffer address); and the process id, read once (the
 * shared-memory transport stamps it into every message it sends) and
 * cleared in a forked child, which reads its own. Threads that race to
 * read it first store the same value.
 */
#include "osapi/process/Host.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "osapi/hash/Hash.h"
#include "osapi/socket/Socket.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/Math.h"

extern "C" {
// Each template is an array of one, so its bare name decays to the pointer that PROCESS_LOG hands
// on.
const struct ORXLogMessage ORX_OSAPI_PROCESS_LOG_SKIP_INTERFACE_ss[1] = {{0x2025000u, "skipped interface %s, (%s)\n"}};
const struct ORXLogMessage ORX_OSAPI_PROCESS_LOG_USING_DEFAULT_HOST_ID_X[1] = {
    {0x2025001u, "no valid interface was found, using default host-id (%#X)\n"}};
const struct ORXLogMessage ORX_OSAPI_PROCESS_LOG_INTERFACE_LIST_CHANGED_ss[1] = {
    {0x2025002u, "list of network interfaces changed from (%s) to (%s)\n"}};
const struct ORXLogMessage ORX_OSAPI_PROCESS_LOG_INTERFACE_FLAGS_CHANGED_xxs[1] = {
    {0x2025003u, "flags changed from %#X to %#X for interface %s.\n"}};
}

namespace {

constexpr uint32_t SUB = ORX_OSAPI_SUBMODULE_MASK_PROCESS;

ORXOsapiHostTestHWAddressFnc g_testHWAddressFnc = nullptr;
uint64_t g_uuidCounter = 0;
std::atomic<uint32_t> g_processId{0}; /* 0: not read in this process yet */

// Runs in the child of a fork, where other threads' locks may be left held; it must stay a plain
// atomic store and take no lock.
void forgetProcessId() noexcept { g_processId.store(0, std::memory_order_relaxed); }

// The ## before __VA_ARGS__ drops the comma when a template takes no arguments.
#define PROCESS_LOG(LEVEL, METHOD, TMPL, ...)                                                                          \
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), SUB, nullptr, (METHOD), (TMPL), ##__VA_ARGS__)

// err is a parameter so that callers read errno before logging or cleanup calls can overwrite it.
void logOsFailure(const char *method, const char *call, int err) noexcept
{
    char text[128];
    PROCESS_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_OS_FAILURE_sXs, call, (unsigned)err,
                ORXOsapiUtility_getErrorString(text, sizeof(text), err));
}

bool isLoopbackV4(uint32_t hostOrder) noexcept
{
    return (hostOrder >> 24) == 127 || hostOrder == 0xC0A83765u; /* 192.168.55.101 */
}

// Matches ::1 and also the link-local address fe80::1.
bool isLoopbackV6(const struct in6_addr *a) noexcept
{
    static const uint8_t feLink1[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return IN6_IS_ADDR_LOOPBACK(a) || memcmp(a, feLink1, 16) == 0;
}

/* Seconds of an NTP value for the random-time draw (saturated forms). */
double ntpSeconds(const struct ORXNtpTime *t) noexcept
{
    // A second count of -1 with a fraction of 0 or all ones is a marker, not a negative time.
    // Doubles just below 2^32 are 2^-21 apart, so this sum and the one below both round to
    // 4294967296.0.
    if (t->sec == -1 && (t->frac == 0 || t->frac == 0xFFFFFFFFu)) {
        return 4294967295.0 + 4294967295.0 / 4294967296.0;
    }
    if (t->sec >= 0xFFFFFFFFLL) {
        return 4294967295.0 + 4294967294.0 / 4294967296.0;
    }
    // Other negative seconds wrap modulo 2^32 in the cast: -2 becomes 4294967294.
    return (double)(uint32_t)t->sec + (double)t->frac / 4294967296.0;
}

// Multiplies by about 2^32 / 10^6 = 4294.967296 in integers: 4294 + (15 + 61/128) / 16 is roughly
// 4294.967285. The shifts round down, so 500000 gives 2147483642, six below one half. u must be
// under one million; 999999 gives 4294962990, which still fits 32 bits.
uint32_t microsToFraction(uint64_t u) noexcept { return (uint32_t)(u * 4294 + ((u * 15 + ((u * 61) >> 7)) >> 4)); }

} // namespace

extern "C" {

// Takes the first interface that passes every filter and returns 1 with its six bytes in address;
// bytes 6 and 7 stay zero. Returns 0 with address all zero when none passes or a system call fails
// at the start. A nonzero onlyDefault leaves out interfaces that are down.
int32_t ORXOsapiHost_getHWAddressEx(uint8_t address[8], int32_t onlyDefault) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHost_getHWAddressEx";
    memset(address, 0, 8);
    struct if_nameindex *names = if_nameindex();
    if (names == nullptr) {
        logOsFailure(METHOD_NAME, "if_nameindex", errno);
        return 0;
    }
    // No traffic goes through this socket; it is just a descriptor for the interface ioctls.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logOsFailure(METHOD_NAME, "socket", errno);
        if_freenameindex(names);
        return 0;
    }
    int32_t found = 0;
    /* if_nameindex lists by index, the kernel's own order. */
    for (struct if_nameindex *n = names; n->if_index != 0 && n->if_name != nullptr && !found; ++n) {
        struct ifreq request;
        memset(&request, 0, sizeof(request));
        // Copying at most IFNAMSIZ - 1 bytes into the zeroed request keeps the name terminated.
        strncpy(request.ifr_name, n->if_name, IFNAMSIZ - 1);
        if (onlyDefault) {
            /* What a default listing shows: interfaces that are up. */
            if (ioctl(fd, SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_UP) == 0) {
                continue;
            }
        }
        // The flags and the hardware address share a union in ifreq, so this overwrites the flags,
        // which are no longer needed. The name lies outside the union and still selects the
        // interface.
        if (ioctl(fd, SIOCGIFHWADDR, &request) != 0) {
            continue;
        }
        // For this ioctl sa_family carries the ARPHRD_ hardware type, not an address family.
        const unsigned short type = request.ifr_hwaddr.sa_family;
        if (type == ARPHRD_LOOPBACK) {
            PROCESS_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_OSAPI_PROCESS_LOG_SKIP_INTERFACE_ss, "",
                        "loopback interface");
            continue;
        }
        // Other types, such as tunnels, may have addresses of another length or none, while the
        // copy below assumes six bytes.
        if (type != ARPHRD_ETHER && type != ARPHRD_IEEE80211) {
            continue;
        }
        static const uint8_t zero[6] = {0, 0, 0, 0, 0, 0};
        if (memcmp(request.ifr_hwaddr.sa_data, zero, 6) == 0) {
            continue;
        }
        memcpy(address, request.ifr_hwaddr.sa_data, 6);
        found = 1;
    }
    close(fd);
    if_freenameindex(names);
    return found;
}

// Considers interfaces that are up, whereas ORXOsapiHost_getUniqueId passes 0 and accepts those
// that are down too.
int32_t ORXOsapiHost_getHWAddress(uint8_t address[8]) noexcept { return ORXOsapiHost_getHWAddressEx(address, 1); }

uint32_t ORXOsapiHost_getId(void) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHost_getIdWithAddressFamily";
    uint32_t hostId = 0;
    /* A failure of the IPv4 query gives the default id at once; only an IPv4
     * list without a usable address goes on to the IPv6 addresses. */
    bool v4Failed = !ORXOsapiSocketModule_init();
    if (!v4Failed) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            PROCESS_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "socket");
            v4Failed = true;
        } else {
            // The kernel fills no more than ifc_len bytes and sets ifc_len to what it wrote, so
            // interfaces past the 76th entry are not considered.
            struct ifreq requests[76];
            struct ifconf conf;
            conf.ifc_len = sizeof(requests);
            conf.ifc_req = requests;
            if (ioctl(fd, SIOCGIFCONF, &conf) != 0) {
                logOsFailure(METHOD_NAME, "ioctl(SIOCGIFCONF)", errno);
                v4Failed = true;
            } else {
                const int n = conf.ifc_len / (int)sizeof(struct ifreq);
                for (int i = 0; i < n && hostId == 0; ++i) {
                    if (requests[i].ifr_addr.sa_family != AF_INET) {
                        continue;
                    }
                    const struct sockaddr_in *in = (const struct sockaddr_in *)&requests[i].ifr_addr;
                    const uint32_t a = ntohl(in->sin_addr.s_addr);
                    if (isLoopbackV4(a)) {
                        PROCESS_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_OSAPI_PROCESS_LOG_SKIP_INTERFACE_ss, "",
                                    "loopback interface");
                        continue;
                    }
                    hostId = a;
                }
            }
            close(fd);
        }
        if (hostId == 0 && !v4Failed) {
            /* SIOCGIFCONF lists IPv4 only; the IPv6 addresses come from getifaddrs. */
            struct ifaddrs *list = nullptr;
            if (getifaddrs(&list) != 0) {
                logOsFailure(METHOD_NAME, "getifaddrs", errno);
            } else {
                for (struct ifaddrs *a = list; a != nullptr && hostId == 0; a = a->ifa_next) {
                    // getifaddrs may list an interface without an address, so the pointer is
                    // tested before the family is read.
                    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET6) {
                        continue;
                    }
                    const struct in6_addr *in6 = &((const struct sockaddr_in6 *)a->ifa_addr)->sin6_addr;
                    if (isLoopbackV6(in6)) {
                        PROCESS_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_OSAPI_PROCESS_LOG_SKIP_INTERFACE_ss, "",
                                    "loopback interface");
                        continue;
                    }
                    // The last four bytes are taken as they lie in memory, without the byte swap
                    // used for IPv4.
                    memcpy(&hostId, &in6->s6_addr[12], 4);
                }
                freeifaddrs(list);
            }
        }
    }
    if (hostId != 0) {
        return hostId;
    }
    PROCESS_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_OSAPI_PROCESS_LOG_USING_DEFAULT_HOST_ID_X,
                ORX_OSAPI_HOST_DEFAULT_ID);
    return ORX_OSAPI_HOST_DEFAULT_ID;
}

// Hashes eight hardware-address bytes into the 16-byte id. a, b and c matter only to an installed
// test function, which replaces the interface search.
void ORXOsapiHost_getUniqueId(uint8_t id[16], uint64_t a, uint64_t b, uint64_t c) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHost_getIdFromMacAddress";
    uint8_t hw[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    ORXOsapiHostTestHWAddressFnc fnc = g_testHWAddressFnc;
    if (fnc != nullptr) {
        fnc(hw, a, b, c);
    } else {
        // The result is not checked: without a usable interface hw stays zero and the id is
        // computed from those zeros.
        ORXOsapiHost_getHWAddressEx(hw, 0);
    }
    // The masks are tested here because ORXLog_plainText is given neither a level nor a submodule.
    if ((ORXOsapiLog_g_instrumentationMask & ORX_LOG_BIT_LOCAL) != 0 && (ORXOsapiLog_g_submoduleMask & SUB) != 0) {
        ORXLog_plainText("%s: Using hardware address %02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X to "
                         "generate unique host id\n",
                         METHOD_NAME, hw[0], hw[1], hw[2], hw[3], hw[4], hw[5], hw[6], hw[7]);
    }
    ORXOsapiMD5_computeMD5(id, hw, sizeof(hw));
}

void ORXOsapiHost_setTestHWAddressFunction(ORXOsapiHostTestHWAddressFnc fnc) noexcept { g_testHWAddressFnc = fnc; }

// Returns 1 when all 16 bytes are zero, the value that stands for an unknown id.
int32_t ORXOsapiHost_isUnknown(const uint8_t id[16]) noexcept
{
    for (int i = 0; i < 16; ++i) {
        if (id[i] != 0) {
            return 0;
        }
    }
    return 1;
}

// Returns 0 on success and -1 on failure, unlike the functions here that return 1 and 0.
int32_t ORXOsapiHost_getHostName(char *buffer, size_t size) noexcept
{
    if (!ORXOsapiSocketModule_init()) {
        PROCESS_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_FAILURE_s, "socket init error");
        return -1;
    }
    // Size 0 must be refused before the termination below, where size - 1 would wrap round.
    if (buffer == nullptr || size == 0) {
        PROCESS_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_FAILURE_s, "gethostname");
        return -1;
    }
    const int rc = gethostname(buffer, size);
    /* A name that does not fit is left cut and unterminated by the OS: it is
     * terminated here, and still reported as a failure. */
    buffer[size - 1] = '\0';
    if (rc != 0) {
        PROCESS_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_FAILURE_s, "gethostname");
        return -1;
    }
    return 0;
}

// Digests five 64-bit words, 40 bytes without padding, and keeps the first 12 of the 16 digest
// bytes. The return value is the last four bytes of the uuid in memory order.
uint32_t ORXOsapiHost_generate_uuid(uint8_t uuid[12]) noexcept
{
    uint64_t block[5];
    block[0] = ORXOsapiUtility_gethrtime();
    block[1] = (uint64_t)getpid();
    block[2] = g_uuidCounter++;
    block[3] = (uint64_t)time(nullptr);
    block[4] = (uint64_t)(uintptr_t)uuid;
    uint8_t digest[16];
    ORXOsapiMD5_computeMD5(digest, block, sizeof(block));
    memcpy(uuid, digest, 12);
    uint32_t last;
    // memcpy is used because a byte buffer need not be aligned for a 32-bit read.
    memcpy(&last, uuid + 8, 4);
    return last;
}

void ORXOsapiHost_generateRandomTime(struct ORXNtpTime *out, const struct ORXNtpTime *lower,
                                     const struct ORXNtpTime *upper) noexcept
{
    // Equal bounds are copied exactly, without a random draw or rounding through double.
    if (lower->sec == upper->sec && lower->frac == upper->frac) {
        *out = *lower;
        return;
    }
    struct ORXNtpTime span;
    ORXNtpTime_subtract(&span, upper, lower);
    const double spanSeconds = ntpSeconds(&span);
    const double lowerSeconds = ntpSeconds(lower);
    const int32_t r = ORXOsapiUtility_rand();
    // r = 0 gives lower and r = 32767 gives upper. With bounds of 1 s and 3 s, r = 16384 gives
    // about 2.00003 s.
    const double result = lowerSeconds + spanSeconds * (double)r / 32767.0;
    const double whole = (double)(int64_t)result;
    out->sec = (int64_t)whole;
    // The remainder is scaled to units of 2^-32 s: a result of 2.25 gives sec 2 and frac
    // 0x40000000.
    out->frac = (uint32_t)((result - whole) * 4294967296.0);
}

uint32_t ORXOsapiProcess_getId(void) noexcept
{
    // Relaxed order is enough, as no other data is published through the id.
    uint32_t id = g_processId.load(std::memory_order_relaxed);
    if (id != 0) {
        return id;
    }
    /* Registered before the first id is kept, so every fork after it
     * clears the child's copy; a fork before it copies no id. */
    static const int forgetInChild = pthread_atfork(nullptr, nullptr, forgetProcessId);
    (void)forgetInChild;
    id = (uint32_t)getpid();
    g_processId.store(id, std::memory_order_relaxed);
    return id;
}

int32_t ORXOsapiProcess_isAlive(uint32_t processId) noexcept
{
    // kill gives special meaning to 0 (the caller's process group) and to negative ids, which
    // values above 0x7FFFFFFF would become in the cast.
    if (processId == 0 || processId > 0x7FFFFFFFu) {
        return 0;
    }
    /* EPERM: the process exists but belongs to someone else. */
    if (kill((pid_t)processId, 0) == 0 || errno == EPERM) {
        return 1;
    }
    return 0;
}

int32_t ORXOsapiProcess_getMemoryInfo(struct ORXOsapiProcessMemoryInfo *info) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiProcess_getMemoryInfo";
    if (info == nullptr) {
        return 0;
    }
    // The "e" mode closes the descriptor on exec, so a program started meanwhile by another thread
    // does not inherit it.
    FILE *f = fopen("/proc/self/statm", "re");
    if (f == nullptr) {
        info->physicalBytes = 0;
        info->virtualBytes = 0;
        PROCESS_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "process memory info (/proc/self/statm)");
        return 0;
    }
    unsigned long long pagesVirtual = 0;
    unsigned long long pagesResident = 0;
    // The first two fields of statm are the total and the resident size, both in pages.
    const int fields = fscanf(f, "%llu %llu", &pagesVirtual, &pagesResident);
    fclose(f);
    // Here info is left untouched, while a failed open sets both sizes to zero; callers must go by
    // the return value.
    if (fields != 2) {
        PROCESS_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "process memory info (/proc/self/statm)");
        return 0;
    }
    const long page = sysconf(_SC_PAGESIZE);
    const uint64_t pageSize = page > 0 ? (uint64_t)page : 4096u;
    // With 4096-byte pages, 1000 resident pages give 4096000 bytes.
    info->physicalBytes = pagesResident * pageSize;
    info->virtualBytes = pagesVirtual * pageSize;
    return 1;
}

// Reports the time used by all threads of this process, without its children. A null info is
// logged and refused like a failed getrusage.
int32_t ORXOsapiProcess_getCpuInfo(struct ORXOsapiProcessCpuInfo *info) noexcept
{
    struct rusage usage;
    if (info == nullptr || getrusage(RUSAGE_SELF, &usage) != 0) {
        PROCESS_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_GET_FAILURE_s, "process times");
        return 0;
    }
    info->userTime.sec = (int64_t)usage.ru_utime.tv_sec;
    // tv_usec is below one million, as microsToFraction requires.
    info->userTime.frac = microsToFraction((uint64_t)usage.ru_utime.tv_usec);
    info->kernelTime.sec = (int64_t)usage.ru_stime.tv_sec;
    info->kernelTime.frac = microsToFraction((uint64_t)usage.ru_stime.tv_usec);
    return 1;
}

} // extern "C"
