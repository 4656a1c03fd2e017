/* Every failing allocation of the shared-memory transport's creation, of a
 * receive port and of a send resource is unwound: nothing is left on the
 * heap, and no named object of the port is left in /dev/shm. Run for a
 * queue that lends its messages and for one that hands them out of the
 * port's own copy. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "support/AllocFailureWalk.h"
#include "transport/shmem/Shmem.h"

namespace {

/* The named objects of the port's three keys (/dev/shm/<name>-<key in hex>). */
int portObjects(const ZEPH_Transport_Shmem_Property &p, uint32_t port)
{
    std::vector<std::string> suffixes;
    for (const int32_t kind : {ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEGMENT, ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEMAPHORE,
                               ZEPH_TRANSPORT_SHMEM_KEY_KIND_MUTEX}) {
        char suffix[16];
        snprintf(suffix, sizeof(suffix), "-%x", (unsigned)ZEPH_Transport_Shmem_computeKey(&p, port, kind));
        suffixes.push_back(suffix);
    }
    DIR *dir = opendir("/dev/shm");
    if (dir == nullptr) return 0;
    int found = 0;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        for (const std::string &suffix : suffixes) {
            found +=
                name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0
                    ? 1
                    : 0;
        }
    }
    closedir(dir);
    return found;
}

class ShmemAllocFailure : public ::testing::TestWithParam<int32_t> {};

TEST_P(ShmemAllocFailure, CreationAndPortsUnwind)
{
    const uint32_t port = 0x10000u + ((uint32_t)getpid() & 0x3FFFu) * 16u + 12u + (uint32_t)GetParam() % 2;
    ZEPH_Transport_Shmem_Property p;
    ZEPH_Transport_Shmem_Property_setDefault(&p);
    p.parent.message_size_max = 4096;
    p.receive_buffer_size = 64 * 1024;
    p.received_message_count_max = GetParam();
    p.parent.properties_bitmap |= ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED;
    memcpy(p.host_address.network_ordered_value, "host-address", 12);
    const allocwalk::Result r = allocwalk::walk([&] {
        ZEPH_Transport_Plugin *plugin = ZEPH_Transport_Shmem_newI(&p);
        if (plugin == nullptr) return false;
        bool ok = false;
        ZEPH_Transport_RecvResource rr = nullptr;
        ZEPH_Transport_SendResource sr = nullptr;
        uint32_t listened = port;
        ZEPH_Transport_Address to{};
        if (plugin->create_recvresource_rrEA(plugin, &rr, &listened, nullptr, 0) &&
            plugin->create_sendresource_srEA(plugin, &sr, &to, port, 0)) {
            char bytes[] = "message";
            const VRAKBuffer b = {(int32_t)sizeof bytes, bytes};
            ZEPH_Transport_Message m{};
            VRAKBuffer unused{0, nullptr};
            ok = plugin->send(plugin, &sr, &to, port, 0, &b, 1, nullptr) == 1 &&
                 plugin->receive_rEA(plugin, &m, &unused, &rr, nullptr) == 1 &&
                 m.buffer.length == (int32_t)sizeof bytes;
            plugin->return_loan_rEA(plugin, &rr, &m, nullptr);
        }
        if (sr != nullptr) plugin->destroy_sendresource_srEA(plugin, &sr);
        if (rr != nullptr) plugin->destroy_recvresource_rrEA(plugin, &rr);
        plugin->delete_cEA(plugin, nullptr);
        EXPECT_EQ(portObjects(p, port), 0) << "named objects of the port were left behind";
        return ok;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GE(r.failurePoints, 3);
}

INSTANTIATE_TEST_SUITE_P(Queues, ShmemAllocFailure, ::testing::Values(16, 1),
                         [](const ::testing::TestParamInfo<int32_t> &caseInfo) {
                             return caseInfo.param == 1 ? std::string("OneMessage") : std::string("SixteenMessages");
                         });

} // namespace
