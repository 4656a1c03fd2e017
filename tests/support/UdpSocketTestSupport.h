/* Helpers of the socket-factory tests: a transport record filled by hand
 * (property of a class, interfaces of the test's choosing), and readers of
 * socket state through the system's own calls and files. */
#ifndef tests_support_UdpSocketTestSupport_h
#define tests_support_UdpSocketTestSupport_h

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/SocketTestSupport.h"
#include "transport/common/Address.h"
#include "transport/udp/Udp.h"

namespace udpsocktest {

/* A transport record as the factories read it: the property and the
 * selected interfaces, nothing else. */
struct FakeTransport {
    std::unique_ptr<ZEPH_Transport_UDP> record{new ZEPH_Transport_UDP{}};
    std::vector<ZEPH_Transport_IP_Interface_t> interfaces;

    explicit FakeTransport(int32_t classId)
    {
        EXPECT_EQ(ZEPH_Transport_UDP_Property_get_default(&record->_property, classId), 1);
        record->parent.property = &record->_property.parent;
        record->_unisocket = -1;
        record->_auxSocket = -1;
    }
    ZEPH_Transport_UDP_Property &property() { return record->_property; }
    void addInterface(const char *address, const char *name, uint32_t flags, uint32_t index)
    {
        ZEPH_Transport_IP_Interface_t i{};
        EXPECT_EQ(ZEPH_Transport_Address_from_string(&i.address, address), 1) << address;
        strncpy(i.name, name, sizeof(i.name) - 1);
        i.flags = flags;
        i.index = index;
        interfaces.push_back(i);
        record->_interfaces = interfaces.data();
        record->_interfaceCount = (int32_t)interfaces.size();
    }
    ZEPH_Transport_UDP *get() { return record.get(); }
};

inline ZEPH_Transport_Address address(const char *text)
{
    ZEPH_Transport_Address a{};
    EXPECT_EQ(ZEPH_Transport_Address_from_string(&a, text), 1) << text;
    return a;
}

inline int intOption(int socket, int level, int option)
{
    int value = -12345;
    socklen_t length = sizeof(value);
    EXPECT_EQ(getsockopt(socket, level, option, &value, &length), 0) << option;
    return value;
}

inline bool nonBlocking(int socket) { return (fcntl(socket, F_GETFL) & O_NONBLOCK) != 0; }

/* The block of one device in /proc/net/igmp (its line and the group lines
 * under it). */
inline std::string igmpBlock(const std::string &device)
{
    const std::string all = sockettest::runCommand("cat /proc/net/igmp");
    const size_t at = all.find("\t" + device);
    if (at == std::string::npos) {
        return std::string();
    }
    size_t end = at + 1;
    while ((end = all.find('\n', end)) != std::string::npos && end + 1 < all.size() && all[end + 1] == '\t') {
        ++end;
    }
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace udpsocktest

#endif /* tests_support_UdpSocketTestSupport_h */
