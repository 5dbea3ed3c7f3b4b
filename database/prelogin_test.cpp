#include "database/prelogin.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A pre-login packet of `type` whose option table holds `options` as (token,
// value) pairs, each value one byte, in that order.
std::string Packet(unsigned char type, const std::vector<std::pair<int, int>>& options) {
  std::string table, data;
  const size_t table_size = options.size() * 5 + 1;
  for (const auto& [token, value] : options) {
    const size_t offset = table_size + data.size();
    table += {static_cast<char>(token), static_cast<char>(offset >> 8),
              static_cast<char>(offset & 0xFF), 0, 1};
    data += static_cast<char>(value);
  }
  table += static_cast<char>(0xFF);
  const size_t length = 8 + table.size() + data.size();
  std::string header = {static_cast<char>(type),
                        1,
                        static_cast<char>(length >> 8),
                        static_cast<char>(length & 0xFF),
                        0,
                        0,
                        0,
                        0};
  return header + table + data;
}

TEST(PreloginTest, ReadsTheEncryptionOptionOfAWholePacketOfItsType) {
  const std::string answer = Packet(prelogin::kAnswer, {{0, 9}, {1, 0}, {2, 0}});
  struct Case {
    const char* what;
    std::string bytes;
    unsigned char type;
    int expected;
  } cases[] = {
      {"the answer's option", answer, prelogin::kAnswer, 0},
      {"the first option", Packet(prelogin::kRequest, {{1, 1}}), prelogin::kRequest, 1},
      {"another packet type", answer, prelogin::kRequest, -1},
      {"no encryption option", Packet(prelogin::kAnswer, {{0, 9}}), prelogin::kAnswer, -1},
      {"a packet not yet whole", answer.substr(0, answer.size() - 1), prelogin::kAnswer, -1},
      {"only a header", answer.substr(0, 8), prelogin::kAnswer, -1},
      {"an option past the packet",
       [&] {
         std::string bytes = Packet(prelogin::kAnswer, {{1, 0}});
         bytes[9] = 0x7F;  // its offset
         return bytes;
       }(),
       prelogin::kAnswer, prelogin::kAmbiguous},
      // A driver may take any of several: no server sends more than one.
      {"two options, ON then OFF", Packet(prelogin::kAnswer, {{0, 9}, {1, 1}, {1, 0}}),
       prelogin::kAnswer, prelogin::kAmbiguous},
      {"an empty option, then OFF",
       [&] {
         std::string bytes = Packet(prelogin::kAnswer, {{1, 1}, {1, 0}});
         bytes[8 + 4] = 0;  // the first option's length
         return bytes;
       }(),
       prelogin::kAnswer, prelogin::kAmbiguous},
      {"a table that runs past the packet",
       [&] {
         std::string bytes = Packet(prelogin::kAnswer, {{0, 9}});
         bytes[8 + 5] = 0;  // no end marker
         return bytes;
       }(),
       prelogin::kAnswer, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(prelogin::EncryptionOption(c.bytes, c.type), c.expected);
  }
  EXPECT_EQ(prelogin::PacketLength(answer.substr(0, 7)), 0u);
  EXPECT_EQ(prelogin::PacketLength(answer.substr(0, 8)), answer.size());
}

TEST(PreloginTest, AnyAnswerButOnOrNotSupportedToRequiredEncryptionIsTampering) {
  using namespace prelogin;
  struct Case {
    int asked, answer;
    bool removed;
  } cases[] = {
      {kOn, kOff, true},       {kRequired, kOff, true},      {kOn, kOn, false},
      {kOn, kRequired, false}, {kOn, kNotSupported, false},  // refused by the driver itself
      {kOff, kOff, false},     {kNotSupported, kOff, false}, {-1, kOff, false},
      {kOn, -1, true},         {kOn, kAmbiguous, true},      {kRequired, kAmbiguous, true},
      {kOn, 7, true},          {kOff, kAmbiguous, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.asked << " answered " << c.answer);
    EXPECT_EQ(EncryptionRemoved(c.asked, c.answer), c.removed);
  }
}

}  // namespace
