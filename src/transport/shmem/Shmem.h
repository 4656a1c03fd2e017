/* The shared-memory transport: RTPS messages between the processes of one
 * host (and one user).
 *
 * Each receive port owns a named segment holding a concurrent queue, a
 * cross-process mutex that serialises writers and the port's set-up, and a
 * binary semaphore that wakes the reader. Writers attach by keys computed
 * from the port, copy each message into the queue and signal; the reader
 * takes messages straight out of the segment as loans.
 *
 * What callers see beyond the plain slot contracts:
 * - every named object is private to the user that made it (mode 0600):
 *   processes of other users can neither attach as writers nor read;
 * - receive hands up only messages whose length is above 0 and at most
 *   message_size_max and whose bytes lie inside the queue's data area; any
 *   other descriptor never reaches the caller: it is dropped with a logged
 *   error, and a queue state found out of range (indexes, positions) stops
 *   the port, whose receives then return without a message until it is
 *   re-created;
 * - the receiver discards a stuck write, and a taken-over port's dead
 *   writes, under the port's cross-process mutex, and writers commit under
 *   it too: a send takes that mutex twice (reserve, commit);
 * - send adds the buffer lengths in 64 bits and fails (logged) when the total
 *   is 0 or above message_size_max, or when more than
 *   gather_send_buffer_count_max buffers are given;
 * - a writer whose message the receiver discarded as stuck (alive but in the
 *   middle of one write for longer than maxAllowedWriterDurationMillisec)
 *   does not commit it afterwards: its send returns 0 and the message is
 *   dropped, so it never lands in space that belongs to another message;
 * - a port whose queue could not take one more message of message_size_max
 *   while a received one is on loan (received_message_count_max 1, or
 *   receive_buffer_size below twice message_size_max) would refuse every
 *   answer its receive thread sends into it (ACKNACKs and repairs between
 *   endpoints of one participant) for good; such a port hands each received
 *   message out of a copy of its own instead, with loan handle
 *   ZEPH_TRANSPORT_MESSAGE_LOAN_NONE, valid until the next receive on that
 *   port. Larger queues lend straight from the segment;
 * - with enable_udp_debugging every message is also sent through a UDPv4
 *   transport of the defaults to udp_debugging_address:udp_debugging_port
 *   (a failure there is a warning; the shared-memory send goes on), and
 *   gather_send_buffer_count_max is lowered to 16.
 */
#ifndef transport_shmem_Shmem_h
#define transport_shmem_Shmem_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/common/Transport.h"

#define ZEPH_TRANSPORT_SHMEM_CLASS_NAME "shmem"
#define ZEPH_TRANSPORT_SHMEM_ADDRESS_BIT_COUNT (-96)
#define ZEPH_TRANSPORT_SHMEM_SEGMENT_COOKIE 0xda455048u
/* Bytes of the port header in front of the queue in the segment. */
#define ZEPH_TRANSPORT_SHMEM_SEGMENT_HEADER_SIZE 40
#define ZEPH_TRANSPORT_SHMEM_KEY_INVALID 0xFFFFFFFFu

/* Key kinds of ZEPH_Transport_Shmem_computeKey. */
#define ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEGMENT 0
#define ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEMAPHORE 1
#define ZEPH_TRANSPORT_SHMEM_KEY_KIND_MUTEX 2

/* compatibility_mode values. */
#define ZEPH_TRANSPORT_SHMEM_COMPATIBILITY_NORMAL 0
#define ZEPH_TRANSPORT_SHMEM_COMPATIBILITY_NO_RECEIVE 1
#define ZEPH_TRANSPORT_SHMEM_COMPATIBILITY_GUID_PREFIX 2

ORX_EXTERN_C_BEGIN

struct ZEPH_Transport_Shmem_Property {
    struct ZEPH_Transport_Property parent;
    int32_t received_message_count_max; /* queue capacity in messages; >= 1 */
    int32_t receive_buffer_size;        /* queue payload bytes; >= message_size_max */
    int32_t enable_udp_debugging;       /* non-zero: mirror every message over UDPv4 */
    struct ZEPH_Transport_Address udp_debugging_address;
    int32_t udp_debugging_port;
    int32_t segmentKeyOffset;
    int32_t segmentKeyFactor;
    int32_t semaphoreKeyOffset;
    int32_t semaphoreKeyFactor;
    int32_t mutexKeyOffset;
    int32_t mutexKeyFactor;
    /* How long a writer may stay in the middle of one write before the
     * receiver discards its message, in milliseconds. */
    uint32_t maxAllowedWriterDurationMillisec;
    int32_t compatibility_mode;
    /* This host's shared-memory address; its first 12 bytes identify the host. */
    struct ZEPH_Transport_Address host_address;
    uint16_t shmem_major_version; /* 1, 2, 4 or 5 (3 deprecated) */
};

/* The defaults (class id 0x01000000, 64 messages, 1 MiB, 64 KiB messages,
 * keys 0x400000/0x800000/0xB00000 + port, 1000 ms, version 2). */
ORXDllExport void ZEPH_Transport_Shmem_Property_setDefault(struct ZEPH_Transport_Shmem_Property *property) ORX_NOEXCEPT;

/* A new transport from the property (null: the defaults); null on failure. */
ORXDllExport struct ZEPH_Transport_Plugin *
ZEPH_Transport_Shmem_newI(const struct ZEPH_Transport_Shmem_Property *property) ORX_NOEXCEPT;

/* port × factor + offset of the kind; ZEPH_TRANSPORT_SHMEM_KEY_INVALID for
 * port 0, an unknown kind, or a key outside its kind's range (logged). */
ORXDllExport uint32_t ZEPH_Transport_Shmem_computeKey(const struct ZEPH_Transport_Shmem_Property *property,
                                                      uint32_t port, int32_t kind) ORX_NOEXCEPT;

/* served: a receiver owns the port's segment; sameHost: its host address (or
 * the participant GUID prefix in compatibility mode 2) matches the address.
 * Both 0 unless set. Either output may be null. */
ORXDllExport void ZEPH_Transport_Shmem_check_locator_reachability(struct ZEPH_Transport_Plugin *self, int32_t *served,
                                                                  int32_t *sameHost,
                                                                  const struct ZEPH_Transport_Address *address,
                                                                  uint32_t port) ORX_NOEXCEPT;

/* 0 once creating a port's segment failed (or compatibility mode 1 refused a
 * receive resource). */
ORXDllExport int32_t ZEPH_Transport_Shmem_is_valid(struct ZEPH_Transport_Plugin *self) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_shmem_Shmem_h */
