/* lynxwire's configuration of the TCP/IP stack: polled without an operating system layer,
 * memory from the daemon's heap, one Ethernet interface with fixed IPv6 addresses. */
#ifndef LYNXWIRE_LWIPOPTS_H
#define LYNXWIRE_LWIPOPTS_H

/* Polled from the daemon's single loop; nothing runs concurrently. */
#define NO_SYS 1
#define SYS_LIGHTWEIGHT_PROT 0
#define LWIP_TIMERS 1
#define LWIP_NETCONN 0
#define LWIP_SOCKET 0
#define LWIP_SINGLE_NETIF 1
#define LWIP_NETIF_TX_SINGLE_PBUF 1

/* Every allocation comes from the daemon's heap through malloc and free. */
#define MEM_LIBC_MALLOC 1
#define MEMP_MEM_MALLOC 1
#define MEM_ALIGNMENT 8

#define LWIP_ARP 1
#define LWIP_ETHERNET 1
#define LWIP_IPV4 1
#define LWIP_ICMP 1
#define LWIP_RAW 1
#define LWIP_UDP 1
#define LWIP_TCP 1
#define LWIP_DHCP 1
#define LWIP_DNS 1
#define LWIP_AUTOIP 0
#define LWIP_IGMP 0
#define IP_REASSEMBLY 1
#define IP_FRAG 1

/* IPv6 with neighbour discovery; the daemon sets its addresses itself, so no address
 * autoconfiguration and no duplicate detection delay. Without multicast listener reports
 * the interface still takes the solicited-node multicast of its own addresses. */
#define LWIP_IPV6 1
#define LWIP_IPV6_NUM_ADDRESSES 3
#define LWIP_IPV6_AUTOCONFIG 0
#define LWIP_IPV6_DUP_DETECT_ATTEMPTS 0
#define LWIP_IPV6_SEND_ROUTER_SOLICIT 0
#define LWIP_IPV6_MLD 0
#define LWIP_IPV6_FRAG 1
#define LWIP_IPV6_REASS 1
/* Pointers are 8 bytes here: reassembly keeps a copy of each fragment header. */
#define IPV6_FRAG_COPYHEADER 1
#define LWIP_ND6_ALLOW_RA_UPDATES 0
#define LWIP_IPV6_DHCP6 0

/* TCP windows and buffers of 65535 bytes: a socket's receive buffer is the window the
 * peer sees, its send buffer what may be queued unacknowledged. */
#define TCP_MSS 1460
#define TCP_WND 65535
#define TCP_SND_BUF 65535
#define TCP_SND_QUEUELEN ((4 * TCP_SND_BUF + TCP_MSS - 1) / TCP_MSS)
#define TCP_LISTEN_BACKLOG 0
#define LWIP_TCP_KEEPALIVE 0
#define LWIP_TCP_TIMESTAMPS 0
#define TCP_QUEUE_OOSEQ 1

/* DHCP: up to three name servers from the lease (the adapter reads them and hands only
 * the first on to the resolver); no ARP probe of the offered address. */
#define LWIP_DHCP_MAX_DNS_SERVERS 3
#define LWIP_DHCP_GET_NTP_SRV 0
#define DHCP_DOES_ARP_CHECK 0
#define LWIP_DHCP_BOOTP_FILE 0

/* DNS: one server in use at a time (the adapter clears the others), random ids and a
 * random source port per query. lwIP walks its table with the request count as bound, so
 * the two sizes must be equal. */
#define DNS_MAX_SERVERS 3
#define DNS_TABLE_SIZE 16
#define DNS_MAX_REQUESTS DNS_TABLE_SIZE
#define DNS_MAX_NAME_LENGTH 256
#define DNS_LOCAL_HOSTLIST 0
#define LWIP_DNS_SUPPORT_MDNS_QUERIES 0

#define LWIP_STATS 0
#define LWIP_NETIF_STATUS_CALLBACK 0
#define LWIP_NETIF_LINK_CALLBACK 0
#define LWIP_HAVE_LOOPIF 0
#define LWIP_NETIF_LOOPBACK 0
#define LWIP_CHECKSUM_CTRL_PER_NETIF 0
#define LWIP_NUM_NETIF_CLIENT_DATA 0

#define LWIP_RAND() lynxwire_random()
#define LWIP_HOOK_FILENAME "lynxwire_hooks.h"
#define LWIP_HOOK_ND6_GET_GW(netif, dest) lynxwire_ipv6_gateway(netif, dest)

#endif
