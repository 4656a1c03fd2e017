/* The intra-process transport: RTPS messages between participants of one
 * process, through one bounded in-memory queue per transport shared by
 * every port it receives on. A send copies the message into a queue; a
 * receive lends it straight out of the queue until return_loan_rEA.
 *
 * Addresses: a send to this process's address
 * (ZEPH_Transport_Intra_getProcessAddress) and a port reaches the queue of
 * the transport of this process that receives on that port (a receive
 * resource enters its port in the process's table; one transport per
 * port, and a second one's resource on it fails), and is dropped with
 * success when none does; a send to the all-zero address goes to the
 * sender's own queue whatever the port; any other address belongs to
 * another process: no send resource is made for it and a send to it fails.
 * So each participant announces its locators with the process's address,
 * and a participant of another process is simply unreachable.
 *
 * What callers see beyond the plain slot contracts:
 * - receive first looks for a committed message and blocks only when there
 *   is none, so a receiver never sleeps while a message is committed, even
 *   when several senders finish their writes out of order; the wake-up is a
 *   binary semaphore (at most one pending signal), so signals of messages
 *   already taken never pile up;
 * - after an unblock, a receive that finds no message returns -1 once;
 * - a queue that could not take one more message of message_size_max while
 *   a received one is on loan (received_message_count_max 1, or
 *   receive_buffer_size below twice message_size_max) would refuse every
 *   answer the receive thread sends (ACKNACKs, repairs) for good; such a
 *   queue hands each received message out of a copy of the transport's own
 *   instead, with loan handle ZEPH_TRANSPORT_MESSAGE_LOAN_NONE, valid until
 *   the next receive. Larger queues lend straight from the queue.
 *
 *     struct ZEPH_Transport_Plugin *p = ZEPH_Transport_Intra_newI(NULL);
 *     ...
 *     ZEPH_Transport_Plugin_delete(p, NULL);
 */
#ifndef transport_intra_Intra_h
#define transport_intra_Intra_h

#include <stdint.h>

#include "log/Export.h"
#include "transport/common/Transport.h"

#define ZEPH_TRANSPORT_INTRA_CLASS_NAME "intra"

ORX_EXTERN_C_BEGIN

struct ZEPH_Transport_Intra_Property {
    struct ZEPH_Transport_Property parent;
    int32_t received_message_count_max; /* queue capacity in messages; >= 1 */
    int32_t receive_buffer_size;        /* queue payload bytes; >= message_size_max */
};

/* The property used when none is given. */
ORXDllExport void ZEPH_Transport_Intra_Property_get_default(struct ZEPH_Transport_Intra_Property *out) ORX_NOEXCEPT;
/* A transport from the property (copied) or the defaults; null (logged). */
ORXDllExport struct ZEPH_Transport_Plugin *
ZEPH_Transport_Intra_newI(const struct ZEPH_Transport_Intra_Property *property) ORX_NOEXCEPT;

/* This process's address: random for each run of a process (its first 8
 * bytes), then the process id; never all zero. */
ORXDllExport void ZEPH_Transport_Intra_getProcessAddress(struct ZEPH_Transport_Address *out) ORX_NOEXCEPT;
/* 1 when address is this process's address, else 0 (null: 0). */
ORXDllExport int32_t ZEPH_Transport_Intra_isProcessAddress(const struct ZEPH_Transport_Address *address) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* transport_intra_Intra_h */
