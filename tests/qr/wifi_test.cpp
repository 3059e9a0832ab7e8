/*
 * Checks how a network name, a password and a security kind become the text of a Wi-Fi QR code.
 * The tests cover the escaping and quoting of one field, whole payloads, refusals with their exact
 * messages, and the password length rules. Apart from the first test they loop over tables, so a
 * new case is usually one more row.
 */
#include "qr/wifi.h"

#include <gtest/gtest.h>

namespace brindle::qr {
namespace {

TEST(Wifi, EscapingAndHexQuoting) {
  EXPECT_EQ(Esc(R"(a"b,c:d;e\f)"), R"(a\"b\,c\:d\;e\\f)");
  EXPECT_EQ(WifiField("Home 5G"), "Home 5G");
  // A name made of hex digits alone is put in double quotes, so that a reader takes it as text and
  // not as hex. One other character ends that: CAFE; holds a semicolon, so it is escaped and gets
  // no quotes.
  EXPECT_EQ(WifiField("CAFE"), "\"CAFE\"");
  EXPECT_EQ(WifiField("0123abcdEF"), "\"0123abcdEF\"");
  EXPECT_EQ(WifiField("CAFE;"), "CAFE\\;");
  // IsHex holds for empty text, so WifiField has to treat it apart or the result would be a pair
  // of quotes.
  EXPECT_EQ(WifiField(""), "");
  EXPECT_TRUE(IsHex(""));
  EXPECT_FALSE(IsHex("abcg"));
}

TEST(Wifi, Payloads) {
  // Security is matched without regard to case and written in one fixed spelling. With nopass a
  // given password is dropped, and H:true appears for hidden networks only.
  struct Case {
    std::string name, password, security;
    bool hidden;
    std::string payload;
  } cases[] = {
      {"Home 5G", "purple rabbit", "WPA", false, "WIFI:T:WPA;S:Home 5G;P:purple rabbit;;"},
      {"Home 5G", "purple rabbit", "wpa", true, "WIFI:T:WPA;S:Home 5G;P:purple rabbit;H:true;;"},
      {"Home", "ignored here", "nopass", false, "WIFI:T:nopass;S:Home;;"},
      {"Home", "", "NoPass", true, "WIFI:T:nopass;S:Home;H:true;;"},
      {"CAFE", "12345", "wep", false, "WIFI:T:WEP;S:\"CAFE\";P:\"12345\";;"},
      {"a;b", "pa:ss,word", "WPA", false, "WIFI:T:WPA;S:a\\;b;P:pa\\:ss\\,word;;"},
      {std::string(32, 'n'), "password", "WPA", false,
       "WIFI:T:WPA;S:" + std::string(32, 'n') + ";P:password;;"},
  };
  for (const auto& c : cases) {
    auto p = WifiPayload(c.name, c.password, c.security, c.hidden);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(*p, c.payload);
  }
}

TEST(Wifi, Refusals) {
  struct Case {
    std::string name, password, security, msg;
  } cases[] = {
      {"Home", "password", "WPA2", "--security must be WPA, WEP or nopass"},
      {"Home", "password", "", "--security must be WPA, WEP or nopass"},
      {"", "password", "WPA", "type the network name"},
      {std::string(33, 'n'), "password", "WPA",
       "that network name is longer than 32 bytes, accented letters and emoji take more than one "
       "byte each"},
      // 11 characters of three bytes each: 33 bytes.
      {"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac", "password", "WPA",
       "that network name is longer than 32 bytes, accented letters and emoji take more than one "
       "byte each"},
      {"Home", "", "WPA", "type the password to make the code"},
      {"Home", "", "WEP", "type the password to make the code"},
  };
  for (const auto& c : cases) {
    auto p = WifiPayload(c.name, c.password, c.security, false);
    ASSERT_FALSE(p) << c.msg;
    EXPECT_TRUE(p.error().IsUsage());
    EXPECT_EQ(p.error().message(), c.msg);
  }
}

TEST(Wifi, PasswordRules) {
  const std::string wpa = "WPA passwords are 8 to 63 characters, or 64 hex digits";
  const std::string wep = "WEP keys are 5 or 13 characters, or 10 or 26 hex digits";
  // Lengths count characters, not bytes. At 64 the WPA rule changes from any characters to hex
  // digits, so 64 times x fails while 64 times a passes.
  struct Case {
    std::string kind, password;
    bool ok;
  } cases[] = {
      {"WPA", std::string(7, 'x'), false},
      {"WPA", std::string(8, 'x'), true},
      {"WPA", std::string(63, 'x'), true},
      {"WPA", std::string(64, 'x'), false},
      {"WPA", std::string(64, 'a'), true},  // 64 hex digits
      {"WPA", std::string(65, 'a'), false},
      {"WPA", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false},  // 7 characters, 14 bytes
      {"WEP", "abcde", true},
      {"WEP", "abcdefghijklm", true},
      {"WEP", "0123456789", true},
      {"WEP", "0123456789abcdef0123456789", true},
      {"WEP", "abcdefghijk", false},
      {"WEP", "ghijklmnop", false},                     // 10 characters, not hex
      {"WEP", "\u00e9\u00e9\u00e9\u00e9\u00e9", true},  // 5 characters
  };
  for (const auto& c : cases) {
    auto st = CheckPassword(c.kind, c.password);
    EXPECT_EQ(static_cast<bool>(st), c.ok) << c.kind << " " << c.password;
    if (!st) {
      EXPECT_EQ(st.error().message(), c.kind == "WPA" ? wpa : wep);
    }
  }
}

}  // namespace
}  // namespace brindle::qr
