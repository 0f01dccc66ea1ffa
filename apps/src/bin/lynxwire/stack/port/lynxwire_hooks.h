/* The daemon's functions that the stack calls through its hooks. */
#ifndef LYNXWIRE_HOOKS_H
#define LYNXWIRE_HOOKS_H

#include "lwip/arch.h"

#ifdef __cplusplus
extern "C" {
#endif

struct netif;
struct ip6_addr;

/* Next hop of an off-link IPv6 destination: the fixed default router. */
const struct ip6_addr* lynxwire_ipv6_gateway(struct netif* netif, const struct ip6_addr* dest);

#ifdef __cplusplus
}
#endif

#endif
