// The core's UTF-8 check says of every byte string what Qt's decoder says, so
// that no table read before changes its encoding now.
#include "utf8.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::test {

using namespace configurator;

namespace {

bool QtAccepts(const std::string& bytes) {
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QString decoded = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !utf8.hasError();
}

// Every one- and two-byte string, and every string of up to four bytes made
// of the bytes where UTF-8's rules change.
TEST(Utf8Agreement, TheCoreAndQtAgreeOnEveryShortString) {
  std::vector<std::string> cases;
  for (int a = 0; a < 256; ++a) {
    cases.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256; ++b) cases.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  const std::vector<unsigned char> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                            0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
                                            0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFE, 0xFF};
  for (const unsigned char a : edges) {
    for (const unsigned char b : edges) {
      for (const unsigned char c : edges) {
        cases.push_back({char(a), char(b), char(c)});
        for (const unsigned char d : edges) cases.push_back({char(a), char(b), char(c), char(d)});
      }
    }
  }
  int disagreements = 0;
  for (const std::string& bytes : cases) {
    if (IsValidUtf8(bytes) == QtAccepts(bytes)) continue;
    if (++disagreements <= 10) {
      std::string hex;
      for (const char byte : bytes) hex += " " + std::to_string(static_cast<unsigned char>(byte));
      ADD_FAILURE() << "bytes" << hex << ": core " << IsValidUtf8(bytes) << ", Qt " << QtAccepts(bytes);
    }
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace

}  // namespace ostrel::test
