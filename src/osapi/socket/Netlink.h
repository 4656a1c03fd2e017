/* Walking the messages of a netlink datagram. */
#ifndef osapi_socket_Netlink_h
#define osapi_socket_Netlink_h

#include <linux/netlink.h>

/* Whether the message at h, header and body, lies within the remaining
 * bytes of the datagram: NLMSG_OK's test, its byte count compared
 * unsigned only once it is known not to be negative. */
static inline int ORXOsapiNetlink_messageFits(const struct nlmsghdr *h, int remaining)
{
    return remaining >= (int)sizeof(struct nlmsghdr) && h->nlmsg_len >= sizeof(struct nlmsghdr) &&
           h->nlmsg_len <= (unsigned int)remaining;
}

#endif /* osapi_socket_Netlink_h */
