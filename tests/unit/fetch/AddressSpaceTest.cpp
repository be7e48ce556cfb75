#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

#include "capture/fetch/AddressSpace.h"

namespace webcrate::fetch {
namespace {

constexpr auto kLoopback = AddressSpace::kLoopback;
constexpr auto kLocal = AddressSpace::kLocal;
constexpr auto kPublic = AddressSpace::kPublic;

struct Case {
  const char* address;
  std::optional<AddressSpace> space;
};

// Each range's edges, and the first address past them.
const Case kAddresses[] = {
    {"127.0.0.1", kLoopback},
    {"127.255.255.254", kLoopback},
    {"0.0.0.0", kLoopback},
    {"0.1.2.3", kLocal},
    {"1.0.0.0", kPublic},
    {"126.255.255.255", kPublic},
    {"128.0.0.0", kPublic},
    {"10.0.0.7", kLocal},
    {"10.255.255.255", kLocal},
    {"11.0.0.0", kPublic},
    {"9.255.255.255", kPublic},
    {"172.16.0.0", kLocal},
    {"172.31.255.255", kLocal},
    {"172.15.255.255", kPublic},
    {"172.32.0.0", kPublic},
    {"192.168.0.1", kLocal},
    {"192.169.0.0", kPublic},
    {"192.167.255.255", kPublic},
    {"169.254.169.254", kLocal},
    {"169.255.0.0", kPublic},
    {"100.64.0.0", kLocal},
    {"100.127.255.255", kLocal},
    {"100.63.255.255", kPublic},
    {"100.128.0.0", kPublic},
    {"198.51.100.7", kPublic},
    {"8.8.8.8", kPublic},
    {"255.255.255.255", kPublic},
    {"::1", kLoopback},
    {"::", kLoopback},
    {"0:0:0:0:0:0:0:1", kLoopback},
    {"[::1]", kLoopback},
    {"::2", kLocal},  // IPv4-compatible: 0.0.0.2, "this network"
    {"::ffff:127.0.0.1", kLoopback},
    {"::ffff:7f00:1", kLoopback},
    {"::127.0.0.1", kLoopback},
    {"::ffff:10.1.2.3", kLocal},
    {"::10.1.2.3", kLocal},
    {"::ffff:169.254.169.254", kLocal},
    {"::ffff:198.51.100.7", kPublic},
    {"::198.51.100.7", kPublic},
    {"::ffff:0.0.0.0", kLoopback},
    {"fe80::1", kLocal},
    {"fe80::1%eth0", kLocal},
    {"[fe80::1%25eth0]", kLocal},
    {"febf:ffff::1", kLocal},
    {"fec0::1", kLocal},
    {"fc00::1", kLocal},
    {"fd12:3456::1", kLocal},
    {"fbff::1", kPublic},
    {"fe00::1", kPublic},
    {"2001:db8::1", kPublic},
    {"2606:4700::1111", kPublic},
    {"::ffff:1:127.0.0.1", kPublic},  // not a mapped form
    // Not numeric addresses in their usual form: nothing to classify.
    {"", std::nullopt},
    {"localhost", std::nullopt},
    {"2130706433", std::nullopt},
    {"0x7f.0.0.1", std::nullopt},
    {"127.1", std::nullopt},
    {"127.0.0.1.", std::nullopt},
    {"[127.0.0.1]", std::nullopt},
    {"::1]", std::nullopt},
    {"1:2:3:4:5:6:7:8:9", std::nullopt},
};

void PrintTo(const Case& c, std::ostream* out) { *out << '"' << c.address << '"'; }

class AddressSpaceOfAddress : public ::testing::TestWithParam<Case> {};

TEST_P(AddressSpaceOfAddress, Classifies) {
  EXPECT_EQ(SpaceOfAddress(GetParam().address), GetParam().space);
}

std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char* c = info.param.address; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, AddressSpaceOfAddress, ::testing::ValuesIn(kAddresses), NameOf);

TEST(AddressSpaceOfHostName, NamesOfThisHostAndNumericHosts) {
  const Case cases[] = {
      {"localhost", kLoopback},   {"LocalHost", kLoopback},      {"localhost.", kLoopback},
      {"a.localhost", kLoopback}, {"x.y.LOCALHOST.", kLoopback}, {"127.0.0.1", kLoopback},
      {"[::1]", kLoopback},       {"10.0.0.7", kLocal},          {"198.51.100.7", kPublic},
      {"notlocalhost", std::nullopt}, {"localhost.example", std::nullopt},
      {"example.org", std::nullopt},  {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SpaceOfHostName(c.address), c.space) << c.address;
}

TEST(AddressSpaceOrder, MoreLocalIsLess) {
  EXPECT_LT(kLoopback, kLocal);
  EXPECT_LT(kLocal, kPublic);
}

}  // namespace
}  // namespace webcrate::fetch
