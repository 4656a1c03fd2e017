/* Fuzz target: a hostile port image taken over by a new receiver. The input
 * is a list of patches (2-byte offset, 4-byte value, little-endian) applied
 * to a well-formed port (header, queue with two committed messages and one
 * open write of a writer that is gone) whose owner has ended; the receiver
 * then takes the port over and reads from it. Whatever it hands up must be
 * inside the segment and within the message size limit. */
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/sharedMemory/SharedMemory.h"
#include "support/Fuzz.h"
#include "transport/common/TransportLog.h"
#include "transport/shmem/Shmem.h"
#include "vrak/VrakLog.h"
#include "vrak/concurrentQueue/ConcurrentQueue.h"

namespace {

constexpr int32_t kCount = 4;
constexpr int32_t kSizeMax = 256;
constexpr int32_t kBuffer = 1024;

ZEPH_Transport_Shmem_Property g_property;
ZEPH_Transport_Plugin *g_plugin = nullptr;
uint32_t g_port = 0;
int32_t g_queueBytes = 0;

/* Lays out a port as its owner would have, then leaves it ownerless. */
bool writeImage(const uint8_t *data, size_t size)
{
    const uint32_t key = ZEPH_Transport_Shmem_computeKey(&g_property, g_port, ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEGMENT);
    ORXOsapiSharedMemorySegment segment;
    if (!ORXOsapiSharedMemorySegment_create(&segment, nullptr, key, g_queueBytes + 40, (uint32_t)getpid())) {
        return false;
    }
    char *user = static_cast<char *>(segment.userArea);
    const uint32_t header[5] = {ZEPH_TRANSPORT_SHMEM_SEGMENT_COOKIE, 2u, 40u, 0u, (uint32_t)g_queueBytes + 40u};
    memcpy(user, header, sizeof(header));
    VRAKConcurrentQueueHandle queue;
    VRAKConcurrentQueueVersion version = {2, 0};
    if (VRAKConcurrentQueue_createWithProperty(&queue, kCount, kSizeMax, user + 40, g_queueBytes, &version)) {
        for (int32_t i = 0; i < 3; ++i) {
            int32_t slot;
            char *bytes;
            if (VRAKConcurrentQueue_startWriteEA(&queue, &slot, &bytes, 16 + i, i < 2 ? 1 : 0)) {
                memset(bytes, 'a' + i, (size_t)(16 + i));
                if (i < 2) {
                    VRAKConcurrentQueue_finishWriteEA(&queue, slot, 16 + i);
                }
            }
        }
    }
    const size_t userSize = (size_t)g_queueBytes + 40;
    for (size_t at = 0; at + 6 <= size; at += 6) {
        const size_t offset = (size_t)(data[at] | (data[at + 1] << 8)) % (userSize - 3);
        memcpy(user + offset, data + at + 2, 4);
    }
    ORXOsapiSharedMemorySegment_detach(&segment);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ZEPH_Transport_Log_g_instrumentationMask = 0;
    VRAKLog_g_instrumentationMask = 0;
    ORXOsapiLog_g_instrumentationMask = 0;
    ZEPH_Transport_Shmem_Property_setDefault(&g_property);
    g_property.parent.message_size_max = kSizeMax;
    g_property.receive_buffer_size = kBuffer;
    g_property.received_message_count_max = kCount;
    g_property.parent.properties_bitmap |= ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED;
    g_plugin = ZEPH_Transport_Shmem_newI(&g_property);
    g_port = 0x30000u + ((uint32_t)getpid() & 0x3FFFu);
    VRAKConcurrentQueueVersion version = {2, 0};
    g_queueBytes = kBuffer + VRAKConcurrentQueue_getOverhead(kSizeMax, kCount, &version);
    return g_plugin != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!writeImage(data, size)) {
        return 0;
    }
    ZEPH_Transport_RecvResource resource = nullptr;
    uint32_t port = g_port;
    if (g_plugin->create_recvresource_rrEA(g_plugin, &resource, &port, nullptr, 0)) {
        for (int i = 0; i < 8; ++i) {
            ZEPH_Transport_Message m{};
            if (g_plugin->receive_rEA(g_plugin, &m, nullptr, &resource, nullptr) == 1 && m.buffer.length > 0) {
                if (m.buffer.length > kSizeMax) {
                    abort();
                }
                volatile char sink = 0;
                for (int32_t b = 0; b < m.buffer.length; ++b) {
                    sink = sink ^ m.buffer.pointer[b];
                }
                g_plugin->return_loan_rEA(g_plugin, &resource, &m, nullptr);
            }
        }
        g_plugin->destroy_recvresource_rrEA(g_plugin, &resource);
        return 0;
    }
    /* Refused: take what is left of the port over (with its owner marker)
     * and remove it. */
    ORXOsapiSharedMemorySegment segment;
    if (ORXOsapiSharedMemorySegment_createOrAttach(&segment, nullptr,
                                                   ZEPH_Transport_Shmem_computeKey(&g_property, g_port, 0),
                                                   g_queueBytes + 40, (uint32_t)getpid())) {
        ORXOsapiSharedMemorySegment_delete(&segment);
    }
    return 0;
}
