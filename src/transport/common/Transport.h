/* The transport plug-in interface.
 *
 * Every transport (UDPv4, UDPv4 WAN, UDPv6, shared memory, intra-process, and
 * the meta and trace wrappers) is one ZEPH_Transport_Plugin: a pointer to its
 * property block, whose head is a ZEPH_Transport_Property, then 23 operation
 * slots in a fixed order. The network I/O layer installs transports and calls
 * them only through these slots, always through the inline wrappers at the
 * end of this header, which supply the default of an empty slot.
 *
 * A transport allocates its own zero-filled state record with the plug-in
 * record at its head and fills the slots from one static const table, so a
 * forgotten slot is a compiler warning:
 *
 *     static const struct ZEPH_Transport_Plugin MY_SLOTS = {
 *         .property = nullptr, .send = My_send, ..., .delete_cEA = My_delete,
 *         .multicastInterfaceAvailable = 0};
 *     me->parent = MY_SLOTS;
 *     me->parent.property = &me->property;
 *
 * Slot suffixes name the context in which network I/O calls a slot: rEA the
 * receiving thread, rrEA receive-resource management, srEA send-resource
 * management, cEA configuration and queries; send has none and may run on
 * several threads at once for one plug-in and one send resource.
 *
 * Every boolean result is 1 (TRUE) or 0 (FALSE); failures are logged where
 * they are found, under the transport module's masks (TransportLog.h).
 */
#ifndef transport_common_Transport_h
#define transport_common_Transport_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/buffer/Buffer.h"

struct VRAKWorker;

/* ---- Class ids ------------------------------------------------------------ */
#define ZEPH_TRANSPORT_CLASSID_INVALID (-1)
#define ZEPH_TRANSPORT_CLASSID_ANY 0
#define ZEPH_TRANSPORT_CLASSID_UDPv4 1
#define ZEPH_TRANSPORT_CLASSID_UDPv4_WAN 0x01000001
#define ZEPH_TRANSPORT_CLASSID_SHMEM 0x01000000
/* The legacy shared-memory id; the same value as UDPv6. */
#define ZEPH_TRANSPORT_CLASSID_SHMEM_510 2
#define ZEPH_TRANSPORT_CLASSID_INTRA 3
#define ZEPH_TRANSPORT_CLASSID_UDPv6 2
#define ZEPH_TRANSPORT_CLASSID_UDPv6_510 5
#define ZEPH_TRANSPORT_CLASSID_TCPV4_LAN 8
#define ZEPH_TRANSPORT_CLASSID_TCPV4_WAN 9
#define ZEPH_TRANSPORT_CLASSID_TLSV4_LAN 10
#define ZEPH_TRANSPORT_CLASSID_TLSV4_WAN 11
#define ZEPH_TRANSPORT_CLASSID_PCIE 12
#define ZEPH_TRANSPORT_CLASSID_ITP 13
/* Default class id of the trace transport. */
#define ZEPH_TRANSPORT_CLASSID_TRACE 999

/* ---- Property bits and limits ---------------------------------------------- */
/* Receive never blocks and senders never signal. */
#define ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED 0x1u
/* Receive hands out a buffer of the transport's own, given back through
 * return_loan_rEA. */
#define ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_LOANS_BUFFER 0x2u

#define ZEPH_TRANSPORT_PROPERTY_GATHER_SEND_BUFFER_COUNT_MIN 3
#define ZEPH_TRANSPORT_PROPERTY_ADDRESS_BIT_COUNT_MIN (-128)
#define ZEPH_TRANSPORT_PROPERTY_ADDRESS_BIT_COUNT_MAX 128
#define ZEPH_TRANSPORT_PROPERTY_MAX_INTERFACE_COUNT_UNLIMITED (-1)

/* Longest class name a transport returns from get_class_name_cEA. */
#define ZEPH_TRANSPORT_CLASS_NAME_LENGTH_MAX 128
/* Entries of the interface array network I/O passes to get_receive_interfaces_cEA. */
#define ZEPH_TRANSPORT_INTERFACE_ARRAY_CAPACITY 64

/* The loan handle of a message with nothing to give back. */
#define ZEPH_TRANSPORT_MESSAGE_LOAN_NONE (-1)

ORX_EXTERN_C_BEGIN

/* ---- Records that cross the interface -------------------------------------- */

/* 16 bytes in network order. An IPv4 address occupies the last four bytes
 * after twelve zero bytes (see Address.h). */
struct ZEPH_Transport_Address {
    unsigned char network_ordered_value[16];
};

/* Opaque handles a transport creates and frees; the caller stores them and
 * passes their address back. */
typedef void *ZEPH_Transport_SendResource;
typedef void *ZEPH_Transport_RecvResource;

/* One receive interface. */
struct ZEPH_Transport_Interface {
    int32_t transport_classid;
    struct ZEPH_Transport_Address address;
    int32_t status;         /* 1 when the interface is up and running */
    int32_t allow_position; /* 1-based position of the allow-list entry that accepted it */
};

/* A received message. */
struct ZEPH_Transport_Message {
    struct VRAKBuffer buffer;
    int64_t loan_handle; /* ZEPH_TRANSPORT_MESSAGE_LOAN_NONE: nothing to give back */
    void *source_tag;    /* transport-specific data about the sender, or null */
};

/* Filled for network capture. For a receive the source is the remote sender
 * and the destination the local resource; for a send the reverse. */
struct ZEPH_Transport_CaptureInfo {
    struct ZEPH_Transport_Address source_address;
    struct ZEPH_Transport_Address destination_address;
    uint32_t source_port;
    uint32_t destination_port;
    uint32_t extra;            /* 0 from every transport of this library */
    int32_t transport_classid; /* written by the caller before the slot is called */
};

struct ZEPH_Transport_Plugin;

/* Called on the transport's interface-tracking thread when its interfaces
 * change: (context, plug-in, the changed interface, flag). */
typedef void (*ZEPH_Transport_NetworkListener_OnInterfaceChangeFnc)(
    void *context, struct ZEPH_Transport_Plugin *plugin, const struct ZEPH_Transport_Interface *changedInterface,
    int32_t flag);

struct ZEPH_Transport_NetworkListener {
    void *context;
    ZEPH_Transport_NetworkListener_OnInterfaceChangeFnc on_interface_change;
};

/* Operations of the owning participant, each called with
 * domain_participant_ptr first; supplied by the transport's creator. */
typedef int32_t (*ZEPH_Transport_ParticipantOps_GetEncodedSizeFnc)(void *participant, int32_t payloadSize);
typedef int32_t (*ZEPH_Transport_ParticipantOps_EncodeFnc)(void *participant, struct VRAKBuffer *output,
                                                           const struct VRAKBuffer *buffers, int32_t bufferCount);
typedef int32_t (*ZEPH_Transport_ParticipantOps_DecodeFnc)(void *participant, struct VRAKBuffer *output,
                                                           const struct VRAKBuffer *message);
struct ZEPH_Transport_ParticipantOps {
    ZEPH_Transport_ParticipantOps_GetEncodedSizeFnc get_encoded_size;
    ZEPH_Transport_ParticipantOps_EncodeFnc encode;
    ZEPH_Transport_ParticipantOps_DecodeFnc decode;
};

/* The common head of every transport property block; a transport's own
 * fields follow it. The string lists and thread_name_prefix are owned by the
 * block: heap arrays (array kind) of heap strings (string kind), as
 * ZEPH_Transport_Property_copy makes them and _finalize frees them. */
struct ZEPH_Transport_Property {
    int32_t classid;
    /* Bits of the 16-byte address the transport assigns itself: n > 0 the
     * last n bits, n < 0 the first -n bits; -128..128. */
    int32_t address_bit_count;
    uint32_t properties_bitmap;           /* ZEPH_TRANSPORT_PROPERTY_BIT_ */
    int32_t gather_send_buffer_count_max; /* most buffers one send carries; >= 3 */
    int32_t message_size_max;             /* bytes */
    char **allow_interfaces_list;
    int32_t allow_interfaces_list_length;
    char **deny_interfaces_list;
    int32_t deny_interfaces_list_length;
    char **allow_multicast_interfaces_list;
    int32_t allow_multicast_interfaces_list_length;
    char **deny_multicast_interfaces_list;
    int32_t deny_multicast_interfaces_list_length;
    /* The owning participant's GUID prefix: host id, app id, instance id,
     * host order; set by the creator, zero by default. */
    uint32_t participant_guid_prefix[3];
    void *domain_participant_ptr;                                /* opaque, not owned */
    const struct ZEPH_Transport_ParticipantOps *participant_ops; /* not owned */
    char *thread_name_prefix;                                    /* owned, or null */
    int32_t max_interface_count;                                 /* -1 unlimited, else > 0 */
};

/* ---- The slots ----------------------------------------------------------------
 * The plug-in argument is the plug-in's own record. */

/* 1. Sends the bytes of all buffers, in order, as one message to (address,
 * port) through the send resource. At most gather_send_buffer_count_max
 * buffers. Any thread. */
typedef int32_t (*ZEPH_Transport_SendFnc)(struct ZEPH_Transport_Plugin *self,
                                          const ZEPH_Transport_SendResource *resource,
                                          const struct ZEPH_Transport_Address *destination, uint32_t destinationPort,
                                          int32_t transportPriority, const struct VRAKBuffer *buffers,
                                          int32_t bufferCount, struct VRAKWorker *worker);
/* 2. Fills the message: into the caller's buffer, or with a loaned buffer of
 * the transport's own. 1 = a message or an empty wake-up (length 0 after
 * unblock_receive_rrEA), 0 = failure; the caller treats a result below 1 or a
 * length below 1 as no message. Blocks unless the transport is polled. */
typedef int32_t (*ZEPH_Transport_ReceiveFnc)(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_Message *message,
                                             const struct VRAKBuffer *receiveBuffer,
                                             const ZEPH_Transport_RecvResource *resource, struct VRAKWorker *worker);
/* 3. Gives back a loaned message before the next receive on the resource;
 * does nothing for loan handle -1. */
typedef void (*ZEPH_Transport_ReturnLoanFnc)(struct ZEPH_Transport_Plugin *self,
                                             const ZEPH_Transport_RecvResource *resource,
                                             struct ZEPH_Transport_Message *message, struct VRAKWorker *worker);
/* 4. Wakes a thread blocked in receive_rEA on the resource; called from
 * another thread. */
typedef int32_t (*ZEPH_Transport_UnblockReceiveFnc)(struct ZEPH_Transport_Plugin *self,
                                                    const ZEPH_Transport_RecvResource *resource,
                                                    struct VRAKWorker *worker);
/* 5. Creates a receive resource on *port (0: the transport chooses and
 * writes the port back), unicast when multicastAddress is null. */
typedef int32_t (*ZEPH_Transport_CreateRecvResourceFnc)(struct ZEPH_Transport_Plugin *self,
                                                        ZEPH_Transport_RecvResource *resourceOut, uint32_t *port,
                                                        const struct ZEPH_Transport_Address *multicastAddress,
                                                        int32_t reserved);
/* 6. Frees a receive resource (after unblock, and after its loan came back). */
typedef void (*ZEPH_Transport_DestroyRecvResourceFnc)(struct ZEPH_Transport_Plugin *self,
                                                      ZEPH_Transport_RecvResource *resource);
/* 7. True when the existing resource can also serve this port and address.
 * 8. Undoes one share (multicast address or null, reserved 0). */
typedef int32_t (*ZEPH_Transport_ShareRecvResourceFnc)(struct ZEPH_Transport_Plugin *self,
                                                       const ZEPH_Transport_RecvResource *resource, uint32_t port,
                                                       const struct ZEPH_Transport_Address *multicastAddress,
                                                       int32_t reserved);
/* 9. Creates a send resource for a destination. */
typedef int32_t (*ZEPH_Transport_CreateSendResourceFnc)(struct ZEPH_Transport_Plugin *self,
                                                        ZEPH_Transport_SendResource *resourceOut,
                                                        const struct ZEPH_Transport_Address *destination,
                                                        uint32_t destinationPort, int32_t transportPriority);
/* 10. Frees a send resource. */
typedef void (*ZEPH_Transport_DestroySendResourceFnc)(struct ZEPH_Transport_Plugin *self,
                                                      ZEPH_Transport_SendResource *resource);
/* 11. True when the existing resource can also reach this destination.
 * 12. Undoes one share. */
typedef int32_t (*ZEPH_Transport_ShareSendResourceFnc)(struct ZEPH_Transport_Plugin *self,
                                                       const ZEPH_Transport_SendResource *resource,
                                                       const struct ZEPH_Transport_Address *destination,
                                                       uint32_t destinationPort, int32_t transportPriority);
/* 13. The transport's class name: constant text of at most 128 characters. */
typedef const char *(*ZEPH_Transport_GetClassNameFnc)(struct ZEPH_Transport_Plugin *self);
/* 14. 0: the text is no address of this transport (not an error); 1 parsed;
 * 2 a host name that cannot be resolved now; 3 a resolved host name. */
typedef int32_t (*ZEPH_Transport_StringToAddressFnc)(struct ZEPH_Transport_Plugin *self,
                                                     struct ZEPH_Transport_Address *addressOut, const char *text);
/* 15. The caller zeroes both counters. Capacity below 1: sets only
 * *overflow = 1. Else sets *overflow (1 when more interfaces exist than the
 * array holds), *count, and fills the entries. */
typedef int32_t (*ZEPH_Transport_GetReceiveInterfacesFnc)(struct ZEPH_Transport_Plugin *self, int32_t *overflow,
                                                          int32_t *count, struct ZEPH_Transport_Interface *interfaces,
                                                          int32_t capacity);
/* 16. Capture information of a received message (source tag may be null). */
typedef void (*ZEPH_Transport_GetReceiveResourceCaptureInfoFnc)(struct ZEPH_Transport_Plugin *self,
                                                                struct ZEPH_Transport_CaptureInfo *info,
                                                                const ZEPH_Transport_RecvResource *resource,
                                                                const void *sourceTag);
/* 17. Capture information of a sent message. */
typedef void (*ZEPH_Transport_GetSendResourceCaptureInfoFnc)(struct ZEPH_Transport_Plugin *self,
                                                             struct ZEPH_Transport_CaptureInfo *info,
                                                             const ZEPH_Transport_SendResource *resource,
                                                             const struct ZEPH_Transport_Address *destination,
                                                             uint32_t destinationPort);
/* 18. UDPv4 WAN only: true when both addresses name the same peer. Its
 * presence marks a WAN transport. */
typedef int32_t (*ZEPH_Transport_AreAddressesEquivalentFnc)(struct ZEPH_Transport_Plugin *self,
                                                            const struct ZEPH_Transport_Address *a,
                                                            const struct ZEPH_Transport_Address *b);
/* 19. UDPv4 WAN only, called without the plug-in: the address an initial
 * peer is recorded under. */
typedef void (*ZEPH_Transport_GetEquivalentInitialPeerAddressFnc)(struct ZEPH_Transport_Address *addressOut,
                                                                  const struct ZEPH_Transport_Address *address);
/* 20. UDPv4 WAN only. */
typedef int32_t (*ZEPH_Transport_IsValidEntryPortFnc)(struct ZEPH_Transport_Plugin *self,
                                                      const struct ZEPH_Transport_Address *address, uint32_t port);
/* 21. UDPv4 WAN only. */
typedef int32_t (*ZEPH_Transport_UpdateDestinationFnc)(struct ZEPH_Transport_Plugin *self,
                                                       const struct ZEPH_Transport_Address *destination,
                                                       uint32_t destinationPort);
/* 22. Keeps (a copy of) the listener. */
typedef int32_t (*ZEPH_Transport_SetNetworkListenerFnc)(struct ZEPH_Transport_Plugin *self,
                                                        const struct ZEPH_Transport_NetworkListener *listener);
/* 23. Releases what the transport owns itself (sockets, queues, threads,
 * state); resources made through the slots are destroyed by the caller
 * first. The worker may be null. */
typedef void (*ZEPH_Transport_DeleteFnc)(struct ZEPH_Transport_Plugin *self, struct VRAKWorker *worker);

struct ZEPH_Transport_Plugin {
    struct ZEPH_Transport_Property *property;
    ZEPH_Transport_SendFnc send;                                                           /* 1 */
    ZEPH_Transport_ReceiveFnc receive_rEA;                                                 /* 2 */
    ZEPH_Transport_ReturnLoanFnc return_loan_rEA;                                          /* 3 */
    ZEPH_Transport_UnblockReceiveFnc unblock_receive_rrEA;                                 /* 4 */
    ZEPH_Transport_CreateRecvResourceFnc create_recvresource_rrEA;                         /* 5 */
    ZEPH_Transport_DestroyRecvResourceFnc destroy_recvresource_rrEA;                       /* 6 */
    ZEPH_Transport_ShareRecvResourceFnc share_recvresource_rrEA;                           /* 7 */
    ZEPH_Transport_ShareRecvResourceFnc unshare_recvresource_rrEA;                         /* 8 */
    ZEPH_Transport_CreateSendResourceFnc create_sendresource_srEA;                         /* 9 */
    ZEPH_Transport_DestroySendResourceFnc destroy_sendresource_srEA;                       /* 10 */
    ZEPH_Transport_ShareSendResourceFnc share_sendresource_srEA;                           /* 11 */
    ZEPH_Transport_ShareSendResourceFnc unshare_sendresource_srEA;                         /* 12 */
    ZEPH_Transport_GetClassNameFnc get_class_name_cEA;                                     /* 13 */
    ZEPH_Transport_StringToAddressFnc string_to_address_cEA;                               /* 14 */
    ZEPH_Transport_GetReceiveInterfacesFnc get_receive_interfaces_cEA;                     /* 15 */
    ZEPH_Transport_GetReceiveResourceCaptureInfoFnc get_receive_resource_capture_info;     /* 16 */
    ZEPH_Transport_GetSendResourceCaptureInfoFnc get_send_resource_capture_info;           /* 17 */
    ZEPH_Transport_AreAddressesEquivalentFnc are_addresses_equivalent;                     /* 18 */
    ZEPH_Transport_GetEquivalentInitialPeerAddressFnc get_equivalent_initial_peer_address; /* 19 */
    ZEPH_Transport_IsValidEntryPortFnc is_valid_entry_port;                                /* 20 */
    ZEPH_Transport_UpdateDestinationFnc update_destination;                                /* 21 */
    ZEPH_Transport_SetNetworkListenerFnc set_network_listener_cEA;                         /* 22 */
    ZEPH_Transport_DeleteFnc delete_cEA;                                                   /* 23 */
    /* 1 when one of the transport's interfaces can do multicast; network I/O
     * reads it after installation. A transport's interface tracker may
     * change it while others read it: access it through
     * ZEPH_Transport_Plugin_multicastAvailable and
     * ZEPH_Transport_Plugin_setMulticastAvailable once the plug-in is shared. */
    int32_t multicastInterfaceAvailable;
};

/* ---- Common operations ------------------------------------------------------ */

/* Copies the whole block, then gives the destination fresh copies of the
 * four interface lists (only where the source list is non-null) and of
 * thread_name_prefix. The destination's previous contents are overwritten,
 * not freed. A null entry in a source list or an exhausted heap fails with
 * "!create copy property failed"; the destination then owns exactly what
 * was copied so far (never a pointer of the source) and the caller
 * finalizes it. */
ORXDllExport int32_t ZEPH_Transport_Property_copy(struct ZEPH_Transport_Property *destination,
                                                  const struct ZEPH_Transport_Property *source) ORX_NOEXCEPT;
/* Frees the four lists, thread_name_prefix, clears domain_participant_ptr.
 * Accepts a zero-filled or half-copied block. */
ORXDllExport void ZEPH_Transport_Property_finalize(struct ZEPH_Transport_Property *property) ORX_NOEXCEPT;
/* Frees every non-null string of one list and the list; null and 0 after. */
ORXDllExport void ZEPH_Transport_Property_finalize_interface_list(char ***list, int32_t *length) ORX_NOEXCEPT;
/* Checks every rule and logs each failure (several lines from one call). */
ORXDllExport int32_t ZEPH_Transport_Property_verify(const struct ZEPH_Transport_Property *property) ORX_NOEXCEPT;
/* The configuration names of the common fields, ended by "". */
ORXDllExport const char *const *ZEPH_Transport_Property_get_common_properties(void) ORX_NOEXCEPT;

/* A class id name ("ZEPH_TRANSPORT_CLASSID_UDPv4", ...) or a whole integer
 * text in any base ("0x" hexadecimal, leading 0 octal). A null text fails
 * without a log. */
ORXDllExport int32_t ZEPH_Transport_parse_transport_class_id(const char *text, int32_t *classIdOut) ORX_NOEXCEPT;

/* Orders plug-in references (a and b point at `struct ZEPH_Transport_Plugin *`):
 * null first, then by class id, then by record address. */
ORXDllExport int ZEPH_Transport_Plugin_compare(const void *a, const void *b) ORX_NOEXCEPT;
/* Print through the plain text log call, whatever the masks. plugin points
 * at a plug-in reference. */
ORXDllExport void ZEPH_Transport_Plugin_print(struct ZEPH_Transport_Plugin *const *plugin, const char *label,
                                              int32_t indent) ORX_NOEXCEPT;
ORXDllExport void ZEPH_Transport_Interface_print(const struct ZEPH_Transport_Interface *iface, const char *label,
                                                 int32_t indent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

/* ---- The multicast flag ---------------------------------------------------------
 * Relaxed atomic accesses: the word is a flag on its own, read by network I/O
 * while the transport's interface tracker may write it. */

static inline int32_t ZEPH_Transport_Plugin_multicastAvailable(const struct ZEPH_Transport_Plugin *p) ORX_NOEXCEPT
{
    return __atomic_load_n(&p->multicastInterfaceAvailable, __ATOMIC_RELAXED);
}

static inline void ZEPH_Transport_Plugin_setMulticastAvailable(struct ZEPH_Transport_Plugin *p,
                                                               int32_t available) ORX_NOEXCEPT
{
    __atomic_store_n(&p->multicastInterfaceAvailable, available, __ATOMIC_RELAXED);
}

/* ---- Slot wrappers ------------------------------------------------------------
 * The one way to call a slot: each supplies the documented default when the
 * slot is empty. */

static inline int32_t ZEPH_Transport_Plugin_send(struct ZEPH_Transport_Plugin *p,
                                                 const ZEPH_Transport_SendResource *resource,
                                                 const struct ZEPH_Transport_Address *destination,
                                                 uint32_t destinationPort, int32_t transportPriority,
                                                 const struct VRAKBuffer *buffers, int32_t bufferCount,
                                                 struct VRAKWorker *worker)
{
    return p->send != NULL
               ? p->send(p, resource, destination, destinationPort, transportPriority, buffers, bufferCount, worker)
               : 0;
}

static inline int32_t ZEPH_Transport_Plugin_receive(struct ZEPH_Transport_Plugin *p,
                                                    struct ZEPH_Transport_Message *message,
                                                    const struct VRAKBuffer *receiveBuffer,
                                                    const ZEPH_Transport_RecvResource *resource,
                                                    struct VRAKWorker *worker)
{
    return p->receive_rEA != NULL ? p->receive_rEA(p, message, receiveBuffer, resource, worker) : 0;
}

/* Empty slot: the transport copies into the caller's buffer; nothing to return. */
static inline void ZEPH_Transport_Plugin_returnLoan(struct ZEPH_Transport_Plugin *p,
                                                    const ZEPH_Transport_RecvResource *resource,
                                                    struct ZEPH_Transport_Message *message, struct VRAKWorker *worker)
{
    if (p->return_loan_rEA != NULL) {
        p->return_loan_rEA(p, resource, message, worker);
    }
}

static inline int32_t ZEPH_Transport_Plugin_unblockReceive(struct ZEPH_Transport_Plugin *p,
                                                           const ZEPH_Transport_RecvResource *resource,
                                                           struct VRAKWorker *worker)
{
    return p->unblock_receive_rrEA != NULL ? p->unblock_receive_rrEA(p, resource, worker) : 0;
}

static inline int32_t ZEPH_Transport_Plugin_createRecvResource(struct ZEPH_Transport_Plugin *p,
                                                               ZEPH_Transport_RecvResource *resourceOut, uint32_t *port,
                                                               const struct ZEPH_Transport_Address *multicastAddress,
                                                               int32_t reserved)
{
    return p->create_recvresource_rrEA != NULL
               ? p->create_recvresource_rrEA(p, resourceOut, port, multicastAddress, reserved)
               : 0;
}

static inline void ZEPH_Transport_Plugin_destroyRecvResource(struct ZEPH_Transport_Plugin *p,
                                                             ZEPH_Transport_RecvResource *resource)
{
    if (p->destroy_recvresource_rrEA != NULL) {
        p->destroy_recvresource_rrEA(p, resource);
    }
}

static inline int32_t ZEPH_Transport_Plugin_shareRecvResource(struct ZEPH_Transport_Plugin *p,
                                                              const ZEPH_Transport_RecvResource *resource,
                                                              uint32_t port,
                                                              const struct ZEPH_Transport_Address *multicastAddress,
                                                              int32_t reserved)
{
    return p->share_recvresource_rrEA != NULL
               ? p->share_recvresource_rrEA(p, resource, port, multicastAddress, reserved)
               : 0;
}

/* Empty slot: nothing to undo, success. */
static inline int32_t ZEPH_Transport_Plugin_unshareRecvResource(struct ZEPH_Transport_Plugin *p,
                                                                const ZEPH_Transport_RecvResource *resource,
                                                                uint32_t port,
                                                                const struct ZEPH_Transport_Address *multicastAddress,
                                                                int32_t reserved)
{
    return p->unshare_recvresource_rrEA != NULL
               ? p->unshare_recvresource_rrEA(p, resource, port, multicastAddress, reserved)
               : 1;
}

static inline int32_t ZEPH_Transport_Plugin_createSendResource(struct ZEPH_Transport_Plugin *p,
                                                               ZEPH_Transport_SendResource *resourceOut,
                                                               const struct ZEPH_Transport_Address *destination,
                                                               uint32_t destinationPort, int32_t transportPriority)
{
    return p->create_sendresource_srEA != NULL
               ? p->create_sendresource_srEA(p, resourceOut, destination, destinationPort, transportPriority)
               : 0;
}

static inline void ZEPH_Transport_Plugin_destroySendResource(struct ZEPH_Transport_Plugin *p,
                                                             ZEPH_Transport_SendResource *resource)
{
    if (p->destroy_sendresource_srEA != NULL) {
        p->destroy_sendresource_srEA(p, resource);
    }
}

static inline int32_t ZEPH_Transport_Plugin_shareSendResource(struct ZEPH_Transport_Plugin *p,
                                                              const ZEPH_Transport_SendResource *resource,
                                                              const struct ZEPH_Transport_Address *destination,
                                                              uint32_t destinationPort, int32_t transportPriority)
{
    return p->share_sendresource_srEA != NULL
               ? p->share_sendresource_srEA(p, resource, destination, destinationPort, transportPriority)
               : 0;
}

/* Empty slot: nothing to undo, success. */
static inline int32_t ZEPH_Transport_Plugin_unshareSendResource(struct ZEPH_Transport_Plugin *p,
                                                                const ZEPH_Transport_SendResource *resource,
                                                                const struct ZEPH_Transport_Address *destination,
                                                                uint32_t destinationPort, int32_t transportPriority)
{
    return p->unshare_sendresource_srEA != NULL
               ? p->unshare_sendresource_srEA(p, resource, destination, destinationPort, transportPriority)
               : 1;
}

/* Empty slot: null (no name). */
static inline const char *ZEPH_Transport_Plugin_getClassName(struct ZEPH_Transport_Plugin *p)
{
    return p->get_class_name_cEA != NULL ? p->get_class_name_cEA(p) : NULL;
}

/* Empty slot: 0, the text is no address of this transport. */
static inline int32_t ZEPH_Transport_Plugin_stringToAddress(struct ZEPH_Transport_Plugin *p,
                                                            struct ZEPH_Transport_Address *addressOut, const char *text)
{
    return p->string_to_address_cEA != NULL ? p->string_to_address_cEA(p, addressOut, text) : 0;
}

static inline int32_t ZEPH_Transport_Plugin_getReceiveInterfaces(struct ZEPH_Transport_Plugin *p, int32_t *overflow,
                                                                 int32_t *count,
                                                                 struct ZEPH_Transport_Interface *interfaces,
                                                                 int32_t capacity)
{
    return p->get_receive_interfaces_cEA != NULL
               ? p->get_receive_interfaces_cEA(p, overflow, count, interfaces, capacity)
               : 0;
}

/* 1 when the slot was there and filled the information, 0 when the
 * transport offers no capture (the caller skips it). */
static inline int32_t ZEPH_Transport_Plugin_getReceiveResourceCaptureInfo(struct ZEPH_Transport_Plugin *p,
                                                                          struct ZEPH_Transport_CaptureInfo *info,
                                                                          const ZEPH_Transport_RecvResource *resource,
                                                                          const void *sourceTag)
{
    if (p->get_receive_resource_capture_info == NULL) {
        return 0;
    }
    p->get_receive_resource_capture_info(p, info, resource, sourceTag);
    return 1;
}

static inline int32_t ZEPH_Transport_Plugin_getSendResourceCaptureInfo(struct ZEPH_Transport_Plugin *p,
                                                                       struct ZEPH_Transport_CaptureInfo *info,
                                                                       const ZEPH_Transport_SendResource *resource,
                                                                       const struct ZEPH_Transport_Address *destination,
                                                                       uint32_t destinationPort)
{
    if (p->get_send_resource_capture_info == NULL) {
        return 0;
    }
    p->get_send_resource_capture_info(p, info, resource, destination, destinationPort);
    return 1;
}

/* True for a WAN transport (the presence of slot 18). */
static inline int32_t ZEPH_Transport_Plugin_isWan(const struct ZEPH_Transport_Plugin *p)
{
    return p->are_addresses_equivalent != NULL ? 1 : 0;
}

/* Empty slot: not equivalent. */
static inline int32_t ZEPH_Transport_Plugin_areAddressesEquivalent(struct ZEPH_Transport_Plugin *p,
                                                                   const struct ZEPH_Transport_Address *a,
                                                                   const struct ZEPH_Transport_Address *b)
{
    return p->are_addresses_equivalent != NULL ? p->are_addresses_equivalent(p, a, b) : 0;
}

/* Empty slot: the address itself. */
static inline void ZEPH_Transport_Plugin_getEquivalentInitialPeerAddress(const struct ZEPH_Transport_Plugin *p,
                                                                         struct ZEPH_Transport_Address *addressOut,
                                                                         const struct ZEPH_Transport_Address *address)
{
    if (p->get_equivalent_initial_peer_address != NULL) {
        p->get_equivalent_initial_peer_address(addressOut, address);
    } else {
        *addressOut = *address;
    }
}

/* Empty slot: every entry port is valid. */
static inline int32_t ZEPH_Transport_Plugin_isValidEntryPort(struct ZEPH_Transport_Plugin *p,
                                                             const struct ZEPH_Transport_Address *address,
                                                             uint32_t port)
{
    return p->is_valid_entry_port != NULL ? p->is_valid_entry_port(p, address, port) : 1;
}

/* Empty slot: nothing to update, success. */
static inline int32_t ZEPH_Transport_Plugin_updateDestination(struct ZEPH_Transport_Plugin *p,
                                                              const struct ZEPH_Transport_Address *destination,
                                                              uint32_t destinationPort)
{
    return p->update_destination != NULL ? p->update_destination(p, destination, destinationPort) : 1;
}

/* Empty slot: the listener is not kept. */
static inline int32_t ZEPH_Transport_Plugin_setNetworkListener(struct ZEPH_Transport_Plugin *p,
                                                               const struct ZEPH_Transport_NetworkListener *listener)
{
    return p->set_network_listener_cEA != NULL ? p->set_network_listener_cEA(p, listener) : 0;
}

static inline void ZEPH_Transport_Plugin_delete(struct ZEPH_Transport_Plugin *p, struct VRAKWorker *worker)
{
    if (p->delete_cEA != NULL) {
        p->delete_cEA(p, worker);
    }
}

#endif /* transport_common_Transport_h */
