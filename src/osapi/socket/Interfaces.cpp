/* Interface enumeration over route netlink.
 *
 * One enumeration dumps the links (index, name, type, flags, operational
 * state) and the addresses of one family (with their duplicate-address
 * detection flags) from the kernel, then writes one description per address
 * of each link that has every required flag. The socket addresses live in
 * the caller's adapter buffer (32-byte slots), the descriptions in the
 * caller's description array; both are kept by the caller and reused.
 *
 * The fake interfaces are process-wide test state written without a lock
 * while no enumeration runs.
 */
#include "osapi/socket/Interfaces.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "osapi/socket/Netlink.h"
#include "osapi/socket/Socket.h"
#include "osapi/utility/Environment.h"

namespace {

/* Room for a sockaddr_in6 (28 bytes) rounded to the buffer's alignment. */
constexpr uint32_t ADDRESS_SLOT = 32;

struct LinkInfo {
    uint32_t index;
    uint16_t type;     /* ARPHRD_* */
    uint32_t ifFlags;  /* IFF_* */
    uint8_t operState; /* IF_OPER_* */
    char name[IFNAMSIZ];
};

struct AddressInfo {
    uint32_t index;
    uint32_t flags; /* IFA_F_* */
    uint8_t bytes[16];
};

/* Growable arrays of the enumeration, heap-backed. */
template <typename T>
struct HeapList {
    T *items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    T *push() noexcept
    {
        if (count == capacity) {
            uint32_t next = capacity == 0 ? 16 : capacity * 2;
            if (!ORXOsapiHeap_reallocateArrayFunc((void **)&items, next, sizeof(T), "struct T")) {
                return nullptr;
            }
            capacity = next;
        }
        T *item = &items[count++];
        memset((void *)item, 0, sizeof(T));
        return item;
    }
    void release() noexcept
    {
        if (items != nullptr) {
            ORXOsapiHeap_freeArray(items);
        }
        items = nullptr;
        count = capacity = 0;
    }
};

struct DumpContext {
    int family;
    HeapList<LinkInfo> *links;
    HeapList<AddressInfo> *addresses;
    int failed;
};

void onLink(const struct nlmsghdr *header, DumpContext *ctx) noexcept
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(struct ifinfomsg))) {
        return;
    }
    const struct ifinfomsg *info = (const struct ifinfomsg *)NLMSG_DATA(header);
    LinkInfo *link = ctx->links->push();
    if (link == nullptr) {
        ctx->failed = 1;
        return;
    }
    link->index = (uint32_t)info->ifi_index;
    link->type = info->ifi_type;
    link->ifFlags = info->ifi_flags;
    link->operState = IF_OPER_UNKNOWN;
    int remaining = (int)IFLA_PAYLOAD(header);
    for (const struct rtattr *a = IFLA_RTA(info); RTA_OK(a, remaining); a = RTA_NEXT(a, remaining)) {
        if (a->rta_type == IFLA_IFNAME) {
            size_t n = RTA_PAYLOAD(a);
            if (n >= sizeof(link->name)) {
                n = sizeof(link->name) - 1;
            }
            memcpy(link->name, RTA_DATA(a), n);
            link->name[n] = '\0';
        } else if (a->rta_type == IFLA_OPERSTATE && RTA_PAYLOAD(a) >= 1) {
            link->operState = *(const uint8_t *)RTA_DATA(a);
        }
    }
}

void onAddress(const struct nlmsghdr *header, DumpContext *ctx) noexcept
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(struct ifaddrmsg))) {
        return;
    }
    const struct ifaddrmsg *info = (const struct ifaddrmsg *)NLMSG_DATA(header);
    if (info->ifa_family != ctx->family) {
        return;
    }
    const size_t size = ctx->family == AF_INET ? 4 : 16;
    const void *local = nullptr;
    const void *address = nullptr;
    uint32_t flags = info->ifa_flags;
    int remaining = (int)IFA_PAYLOAD(header);
    for (const struct rtattr *a = IFA_RTA(info); RTA_OK(a, remaining); a = RTA_NEXT(a, remaining)) {
        if (a->rta_type == IFA_LOCAL && RTA_PAYLOAD(a) >= size) {
            local = RTA_DATA(a);
        } else if (a->rta_type == IFA_ADDRESS && RTA_PAYLOAD(a) >= size) {
            address = RTA_DATA(a);
        } else if (a->rta_type == IFA_FLAGS && RTA_PAYLOAD(a) >= sizeof(uint32_t)) {
            memcpy(&flags, RTA_DATA(a), sizeof(flags));
        }
    }
    /* IFA_LOCAL is the host's own end; IFA_ADDRESS is the peer on
     * point-to-point links and the same address otherwise. */
    const void *own = local != nullptr ? local : address;
    if (own == nullptr) {
        return;
    }
    AddressInfo *item = ctx->addresses->push();
    if (item == nullptr) {
        ctx->failed = 1;
        return;
    }
    item->index = info->ifa_index;
    item->flags = flags;
    memcpy(item->bytes, own, size);
}

/* One route-netlink dump request; each reply message goes to onLink or
 * onAddress. Returns 0 on success, else an errno value. */
int netlinkDump(uint16_t type, DumpContext *ctx) noexcept
{
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return errno;
    }
    struct {
        struct nlmsghdr header;
        struct rtgenmsg body;
    } request;
    memset(&request, 0, sizeof(request));
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtgen_family = (unsigned char)(type == RTM_GETLINK ? AF_UNSPEC : ctx->family);
    struct sockaddr_nl kernel;
    memset(&kernel, 0, sizeof(kernel));
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, (struct sockaddr *)&kernel, sizeof(kernel)) < 0) {
        int err = errno;
        close(fd);
        return err;
    }
    alignas(struct nlmsghdr) char buffer[32768];
    int result = 0;
    for (bool done = false; !done && result == 0;) {
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result = errno;
            break;
        }
        if (n == 0) {
            result = EIO;
            break;
        }
        int remaining = (int)n;
        for (const struct nlmsghdr *h = (const struct nlmsghdr *)buffer; ORXOsapiNetlink_messageFits(h, remaining);
             h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                const struct nlmsgerr *e = (const struct nlmsgerr *)NLMSG_DATA(h);
                result = h->nlmsg_len >= NLMSG_LENGTH(sizeof(*e)) && e->error < 0 ? -e->error : EIO;
                break;
            }
            if (h->nlmsg_type == RTM_NEWLINK) {
                onLink(h, ctx);
            } else if (h->nlmsg_type == RTM_NEWADDR) {
                onAddress(h, ctx);
            }
            if (ctx->failed) {
                result = ENOMEM;
                break;
            }
        }
    }
    close(fd);
    return result;
}

uint32_t linkFlags(const LinkInfo &link) noexcept
{
    uint32_t flags = 0;
    const bool loopback = (link.ifFlags & IFF_LOOPBACK) != 0 || link.type == ARPHRD_LOOPBACK;
    /* The kernel reports "unknown" for drivers that do not track carrier
     * (loop-back, dummy); those count as up when the device is up and running. */
    const bool operUp =
        link.operState == IF_OPER_UP ||
        (link.operState == IF_OPER_UNKNOWN && (link.ifFlags & IFF_UP) != 0 && (link.ifFlags & IFF_RUNNING) != 0);
    if (operUp || link.operState == IF_OPER_DORMANT) {
        flags |= ORX_OSAPI_SOCKET_INTERFACE_UP;
    }
    if (operUp) {
        flags |= ORX_OSAPI_SOCKET_INTERFACE_RUNNING;
    }
    flags |= loopback ? ORX_OSAPI_SOCKET_INTERFACE_LOOPBACK : ORX_OSAPI_SOCKET_INTERFACE_NOT_LOOPBACK;
    /* Loop-back too when the OS marks it so (Linux leaves the flag off
     * unless it is turned on, as tests do in a network namespace whose
     * only interface is loop-back): multicast then works on it. */
    if ((link.ifFlags & IFF_MULTICAST) != 0) {
        flags |= ORX_OSAPI_SOCKET_INTERFACE_MULTICAST;
    }
    return flags;
}

bool isTunnel(uint16_t type) noexcept
{
    return type == ARPHRD_TUNNEL || type == ARPHRD_TUNNEL6 || type == ARPHRD_SIT || type == ARPHRD_IPGRE ||
           type == ARPHRD_IP6GRE;
}

const LinkInfo *findLink(const HeapList<LinkInfo> &links, uint32_t index) noexcept
{
    for (uint32_t i = 0; i < links.count; ++i) {
        if (links.items[i].index == index) {
            return &links.items[i];
        }
    }
    return nullptr;
}

/* The IPv4 or IPv6 enumeration. */
int32_t getIPInterfaces(unsigned char **adapterBuffer, uint32_t *adapterBufferSize,
                        struct ORXOsapiSocket_InterfaceDescription **descriptions, uint32_t *count, int family,
                        uint32_t requiredFlags, int32_t logSkipped) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiInterfaces_getIPInterfaces";
    unsigned char *buffer = *adapterBuffer;
    uint32_t bufferSize = *adapterBufferSize;
    *adapterBuffer = nullptr;
    *adapterBufferSize = 0;

    HeapList<LinkInfo> links;
    HeapList<AddressInfo> addresses;
    DumpContext ctx = {family, &links, &addresses, 0};
    int32_t ok = 0;
    uint32_t needed = 0;
    uint32_t written = 0;
    char errText[128];
    int err = netlinkDump(RTM_GETLINK, &ctx);
    if (err == 0) {
        err = netlinkDump(RTM_GETADDR, &ctx);
    }
    if (err != 0) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   METHOD_NAME, ORX_LOG_OS_FAILURE_sXs, "netlink dump", (unsigned)err,
                   ORXOsapiUtility_getErrorString(errText, sizeof(errText), err));
        goto done;
    }
    for (uint32_t i = 0; i < addresses.count; ++i) {
        const LinkInfo *link = findLink(links, addresses.items[i].index);
        if (link != nullptr && (family == AF_INET || !isTunnel(link->type))) {
            ++needed;
        }
    }
    if (bufferSize < needed * ADDRESS_SLOT || buffer == nullptr) {
        uint32_t size = (needed == 0 ? 1 : needed) * ADDRESS_SLOT;
        int32_t grown = buffer == nullptr ? ORXOsapiHeap_allocateBufferAligned(&buffer, size, 8)
                                          : ORXOsapiHeap_reallocateBufferAligned(&buffer, size, 8);
        if (!grown) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                       METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d, (int)size);
            goto done;
        }
        bufferSize = size;
    }
    if (*count < needed || *descriptions == nullptr) {
        if (!ORXOsapiHeap_reallocateArray(descriptions, needed == 0 ? 1 : needed,
                                          struct ORXOsapiSocket_InterfaceDescription)) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                       METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, (int)needed,
                       (int)sizeof(struct ORXOsapiSocket_InterfaceDescription));
            *count = 0;
            goto done;
        }
    }
    for (uint32_t l = 0; l < links.count; ++l) {
        const LinkInfo &link = links.items[l];
        if (family == AF_INET6 && isTunnel(link.type)) {
            continue;
        }
        const uint32_t flags = linkFlags(link);
        if ((flags & requiredFlags) != requiredFlags) {
            if (logSkipped) {
                ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_LOCAL, ORX_OSAPI_SUBMODULE_MASK_SOCKET,
                           nullptr, METHOD_NAME, ORX_LOG_SKIP_s, link.name);
            }
            continue;
        }
        for (uint32_t a = 0; a < addresses.count; ++a) {
            const AddressInfo &address = addresses.items[a];
            if (address.index != link.index) {
                continue;
            }
            /* Only addresses in the preferred state may carry traffic:
             * tentative (still in detection), failed or deprecated ones not. */
            if ((requiredFlags & ORX_OSAPI_SOCKET_INTERFACE_RUNNING) != 0 &&
                (address.flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED | IFA_F_DEPRECATED)) != 0) {
                continue;
            }
            static const uint8_t zero[4] = {0, 0, 0, 0};
            if (family == AF_INET && memcmp(address.bytes, zero, 4) == 0) {
                continue;
            }
            if (written >= needed) {
                break; /* cannot happen: needed counted every address */
            }
            struct sockaddr *slot = (struct sockaddr *)(buffer + written * ADDRESS_SLOT);
            memset(slot, 0, ADDRESS_SLOT);
            if (family == AF_INET) {
                struct sockaddr_in *in = (struct sockaddr_in *)slot;
                in->sin_family = AF_INET;
                memcpy(&in->sin_addr, address.bytes, 4);
            } else {
                struct sockaddr_in6 *in6 = (struct sockaddr_in6 *)slot;
                in6->sin6_family = AF_INET6;
                memcpy(&in6->sin6_addr, address.bytes, 16);
                if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) {
                    in6->sin6_scope_id = link.index;
                }
            }
            struct ORXOsapiSocket_InterfaceDescription *d = &(*descriptions)[written++];
            memset(d, 0, sizeof(*d));
            d->index = link.index;
            d->address = slot;
            d->flags = flags;
            /* link.name (at most IFNAMSIZ - 1 characters) always fits. */
            memcpy(d->nameBuffer, link.name, strnlen(link.name, IFNAMSIZ - 1));
            d->name = d->nameBuffer;
            char text[INET6_ADDRSTRLEN];
            const char *shown = inet_ntop(family, address.bytes, text, sizeof(text));
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_LOCAL, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                       METHOD_NAME, ORX_OSAPI_SOCKET_LOG_INTERFACE_INFO_ssX, d->name,
                       shown != nullptr ? shown : "Unkown addr.", d->flags);
        }
    }
    *count = written;
    ok = 1;

done:
    links.release();
    addresses.release();
    if (ok) {
        *adapterBuffer = buffer;
        *adapterBufferSize = bufferSize;
    } else if (buffer != nullptr) {
        ORXOsapiHeap_freeBufferAligned(buffer);
    }
    return ok;
}

/* Fake interfaces. */
struct ORXOsapiSocket_InterfaceDescription *g_fakeInterfaces = nullptr;
uint32_t g_fakeCount = 0;
int32_t *g_fakeEnabled = nullptr;

bool anyFakeEnabled() noexcept
{
    for (uint32_t i = 0; i < g_fakeCount; ++i) {
        if (__atomic_load_n(&g_fakeEnabled[i], __ATOMIC_RELAXED) != 0) {
            return true;
        }
    }
    return false;
}

bool fakeAddressSet(const struct ORXOsapiSocket_InterfaceDescription &fake) noexcept
{
    if (fake.address == nullptr) {
        return false;
    }
    const size_t size = fake.address->sa_family == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
    const unsigned char *bytes = (const unsigned char *)fake.address;
    for (size_t i = sizeof(sa_family_t); i < size; ++i) {
        if (bytes[i] != 0) {
            return true;
        }
    }
    return false;
}

int32_t getInterfacesAndFakeInterfaces(unsigned char **adapterBuffer, uint32_t *adapterBufferSize,
                                       struct ORXOsapiSocket_InterfaceDescription **descriptions, uint32_t *count,
                                       int family, uint32_t requiredFlags, int32_t logSkipped) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiSocket_getInterfacesAndFakeInterfaces";
    /* The count given in is the array's capacity, and callers (the interface
     * tracker) count on the array still holding that many records afterwards:
     * growing for the fakes must never shrink it below that. */
    const uint32_t givenCapacity = *descriptions != nullptr ? *count : 0;
    if (!getIPInterfaces(adapterBuffer, adapterBufferSize, descriptions, count, family, requiredFlags, logSkipped)) {
        return 0;
    }
    if (family != AF_INET) {
        return 1;
    }
    const uint32_t total = *count + g_fakeCount;
    uint32_t capacity = total > givenCapacity ? total : givenCapacity;
    if (capacity == 0) {
        capacity = 1;
    }
    if (!ORXOsapiHeap_reallocateArray(descriptions, capacity, struct ORXOsapiSocket_InterfaceDescription)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                        METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Array with %u elements of size %zu", total,
                        sizeof(struct ORXOsapiSocket_InterfaceDescription));
        ORXOsapiSocket_freeInterfaces(nullptr, *adapterBuffer, nullptr, *descriptions);
        *adapterBuffer = nullptr;
        *descriptions = nullptr;
        *adapterBufferSize = 0;
        *count = 0;
        return 0;
    }
    /* The array may have moved: enumerated records name their own buffer. */
    for (uint32_t i = 0; i < *count; ++i) {
        (*descriptions)[i].name = (*descriptions)[i].nameBuffer;
    }
    for (uint32_t i = 0; i < g_fakeCount; ++i) {
        if (__atomic_load_n(&g_fakeEnabled[i], __ATOMIC_RELAXED) == 0 || !fakeAddressSet(g_fakeInterfaces[i])) {
            continue;
        }
        struct ORXOsapiSocket_InterfaceDescription *d = &(*descriptions)[(*count)++];
        *d = g_fakeInterfaces[i];
        /* A fake naming its own buffer keeps naming its copy's. */
        if (g_fakeInterfaces[i].name == g_fakeInterfaces[i].nameBuffer) {
            d->name = d->nameBuffer;
        }
    }
    return 1;
}

} // namespace

extern "C" {

int32_t ORXOsapiSocket_getInterfaces(unsigned char **adapterBuffer, uint32_t *adapterBufferSize,
                                     struct ORXOsapiSocket_InterfaceDescription **descriptions, uint32_t *count,
                                     int32_t addressKind, uint32_t requiredFlags, int32_t logSkipped) noexcept
{
    if (adapterBuffer == nullptr || adapterBufferSize == nullptr || descriptions == nullptr || count == nullptr ||
        ((*adapterBuffer == nullptr) != (*adapterBufferSize == 0))) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   __func__, ORX_LOG_ANY_FAILURE_s, "inconsistent buffer size");
        return 0;
    }
    int family;
    if (addressKind == ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV4) {
        family = AF_INET;
    } else if (addressKind == ORX_OSAPI_SOCKET_ADDRESS_KIND_IPV6) {
        family = AF_INET6;
    } else {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   __func__, ORX_LOG_ANY_FAILURE_s, "family not supported");
        return 0;
    }
    if (*descriptions == nullptr) {
        *count = 0;
    }
    if (anyFakeEnabled()) {
        return getInterfacesAndFakeInterfaces(adapterBuffer, adapterBufferSize, descriptions, count, family,
                                              requiredFlags, logSkipped);
    }
    if (!getIPInterfaces(adapterBuffer, adapterBufferSize, descriptions, count, family, requiredFlags, logSkipped)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET, nullptr,
                   __func__, ORX_LOG_GET_FAILURE_s, family == AF_INET ? "the IPv4 interfaces" : "the IPv6 interfaces");
        return 0;
    }
    return 1;
}

void ORXOsapiSocket_freeInterfaces(void *ignored, unsigned char *adapterBuffer, void *ignored2,
                                   struct ORXOsapiSocket_InterfaceDescription *descriptions) noexcept
{
    (void)ignored;
    (void)ignored2;
    if (adapterBuffer != nullptr) {
        ORXOsapiHeap_freeBufferAligned(adapterBuffer);
    }
    if (descriptions != nullptr) {
        ORXOsapiHeap_freeArray(descriptions);
    }
}

int32_t ORXOsapiTestHelper_setFakeInterfaces(struct ORXOsapiSocket_InterfaceDescription *fakes, uint32_t count) noexcept
{
    if (fakes == nullptr && anyFakeEnabled()) {
        return 0;
    }
    if (count != g_fakeCount) {
        if (g_fakeEnabled != nullptr) {
            ORXOsapiHeap_freeArray(g_fakeEnabled);
            g_fakeEnabled = nullptr;
            g_fakeCount = 0;
            g_fakeInterfaces = nullptr;
        }
        if (count > 0 &&
            !ORXOsapiHeap_allocateArrayFunc((void **)&g_fakeEnabled, count, sizeof(int32_t), "ORX_ATOMIC(int)")) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_SOCKET,
                            nullptr, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                            "cannot allocate array for %d elements of size %lu.\n", (int)count, 4UL);
            return 0;
        }
    }
    g_fakeInterfaces = fakes;
    g_fakeCount = count;
    return 1;
}

void ORXOsapiTestHelper_enableFakeInterface(uint32_t index) noexcept
{
    if (index < g_fakeCount) {
        __atomic_store_n(&g_fakeEnabled[index], 1, __ATOMIC_RELAXED);
    }
}

void ORXOsapiTestHelper_disableFakeInterface(uint32_t index) noexcept
{
    if (index < g_fakeCount) {
        __atomic_store_n(&g_fakeEnabled[index], 0, __ATOMIC_RELAXED);
    }
}

int32_t ORXOsapiTestHelper_enableAllFakeInterfaces(void) noexcept
{
    if (g_fakeCount == 0) {
        return 0;
    }
    for (uint32_t i = 0; i < g_fakeCount; ++i) {
        __atomic_store_n(&g_fakeEnabled[i], 1, __ATOMIC_RELAXED);
    }
    return 1;
}

int32_t ORXOsapiTestHelper_disableAllFakeInterfaces(void) noexcept
{
    for (uint32_t i = 0; i < g_fakeCount; ++i) {
        __atomic_store_n(&g_fakeEnabled[i], 0, __ATOMIC_RELAXED);
    }
    return 0;
}

} // extern "C"
