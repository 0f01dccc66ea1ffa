// A network namespace of the test's own, for tests whose peers live on a private network.
#pragma once

#include <string>

namespace guest {

// Leaves this (single-threaded) process in a fresh network namespace with only its
// loopback, up. Without root, it first enters a user namespace of its own in which it is
// user 0, where Linux allows that. False, with WHY, when neither works.
bool enter_own_network(std::string& why);

// Whether this process may make TAP devices (it needs /dev/net/tun); WHY if not.
bool tap_available(std::string& why);

}  // namespace guest

// Skips the current test, saying why, when no TAP device can be made.
#define REQUIRE_TAP()                                        \
  do {                                                       \
    std::string why_no_tap;                                  \
    if (!::guest::tap_available(why_no_tap))                 \
      GTEST_SKIP() << "no TAP devices here: " << why_no_tap; \
  } while (0)

// Skips the current test, saying why, when no network namespace can be made.
#define ENTER_OWN_NETWORK()                                            \
  do {                                                                 \
    std::string why_no_network;                                        \
    if (!::guest::enter_own_network(why_no_network))                   \
      GTEST_SKIP() << "no network namespace here: " << why_no_network; \
  } while (0)
