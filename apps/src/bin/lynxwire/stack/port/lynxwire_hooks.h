/* The daemon's functions that the stack calls through its hooks. */
#ifndef LYNXWIRE_HOOKS_H
#define LYNXWIRE_HOOKS_H

#include "lwip/arch.h"

#ifdef __cplusplus
extern "C" {
#endif

struct netif;
struct pbuf;
struct ip6_addr;

/* Next hop of an off-link IPv6 destination: the fixed default router. */
const struct ip6_addr* lynxwire_ipv6_gateway(struct netif* netif, const struct ip6_addr* dest);
/* Sees each DHCP option the client does not decode itself; keeps the name servers. */
void lynxwire_dhcp_option(u8_t msg_type, u8_t option, u8_t len, struct pbuf* p, u16_t offset);

#ifdef __cplusplus
}
#endif

#endif
