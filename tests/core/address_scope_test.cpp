// Which peers an outbound request aimed by a setting may reach: only
// globally reachable addresses, never one of the special-purpose blocks of
// IPv4 and IPv6 and never this machine itself.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/outbound_http.hpp"

using morvinta::core::address_scope;
using morvinta::core::AddressScope;

TEST(AddressScope, OnlyGloballyReachableAddressesArePublic) {
  const std::vector<std::pair<std::string, AddressScope>> cases{
      {"93.184.216.34", AddressScope::public_unicast},
      {"8.8.8.8", AddressScope::public_unicast},
      {"192.0.1.255", AddressScope::public_unicast},
      {"192.0.3.0", AddressScope::public_unicast},
      {"198.51.99.255", AddressScope::public_unicast},
      {"203.0.114.1", AddressScope::public_unicast},
      {"100.128.0.1", AddressScope::public_unicast},
      {"223.255.255.255", AddressScope::public_unicast},
      {"127.0.0.1", AddressScope::loopback},
      {"0.1.2.3", AddressScope::restricted},
      {"10.0.0.1", AddressScope::restricted},
      {"100.64.0.1", AddressScope::restricted},  // shared address space
      {"169.254.169.254", AddressScope::restricted},
      {"172.31.255.255", AddressScope::restricted},
      {"192.0.0.9", AddressScope::restricted},
      {"192.0.2.2", AddressScope::restricted},  // TEST-NET-1
      {"192.88.99.1", AddressScope::restricted},
      {"192.168.0.1", AddressScope::restricted},
      {"198.19.255.255", AddressScope::restricted},
      {"198.51.100.7", AddressScope::restricted},  // TEST-NET-2
      {"203.0.113.9", AddressScope::restricted},   // TEST-NET-3
      {"224.0.0.1", AddressScope::restricted},
      {"233.252.0.1", AddressScope::restricted},
      {"240.0.0.1", AddressScope::restricted},
      {"255.255.255.255", AddressScope::restricted},
      {"2606:4700::1111", AddressScope::public_unicast},
      {"2a00:1450:4001::1", AddressScope::public_unicast},
      {"2001:db9::1", AddressScope::public_unicast},
      {"2001:200::1", AddressScope::public_unicast},
      {"3ffe::1", AddressScope::public_unicast},
      {"::1", AddressScope::loopback},
      {"::", AddressScope::restricted},
      {"::ffff:8.8.8.8", AddressScope::restricted},
      {"64:ff9b::808:808", AddressScope::restricted},
      {"64:ff9b:1::1", AddressScope::restricted},
      {"100::1", AddressScope::restricted},
      {"2001::1", AddressScope::restricted},  // Teredo
      {"2001:2::1", AddressScope::restricted},
      {"2001:db8::1", AddressScope::restricted},
      {"2002:c000:202::1", AddressScope::restricted},
      {"3fff::1", AddressScope::restricted},
      {"3fff:fff::1", AddressScope::restricted},
      {"4000::1", AddressScope::restricted},
      {"5f00::1", AddressScope::restricted},
      {"fc00::1", AddressScope::restricted},
      {"fe80::1", AddressScope::restricted},
      {"fec0::1", AddressScope::restricted},
      {"ff02::1", AddressScope::restricted},
      {"not an address", AddressScope::restricted},
  };
  // The address is added to the message because a failed row does not stop the loop.
  for (const auto& [ip, scope] : cases) EXPECT_EQ(address_scope(ip), scope) << ip;
}
