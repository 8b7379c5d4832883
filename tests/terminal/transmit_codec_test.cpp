// The coded record encoder and decoder: wire vectors as tables, the check characters and
// LONG length fields, and a random round trip encoder -> decoder.
#include <gtest/gtest.h>

#include <random>

#include "transmit_support.h"

namespace {

using xmittest::ReadFile;

// The records TRANSMIT BLOCK makes of a file: 255-byte reads, a carry left by the
// encoder taken up first, and the end-of-data record once everything is sent.
std::vector<std::string> EncodeFile(const std::string& bytes, uint32_t limit) {
  std::vector<std::string> records;
  std::size_t pos = 0;
  for (;;) {
    std::string data;
    if (!TransmitState.CarryText.empty()) {
      data.swap(TransmitState.CarryText);
    } else if (pos >= bytes.size()) {
      records.push_back(EncodeCodedLine("", limit, true));
      return records;
    } else {
      data = bytes.substr(pos, 255);
      pos += data.size();
    }
    records.push_back(EncodeCodedLine(data, limit, false));
  }
}

class Codec : public xmittest::TransferLine {
 protected:
  // Decodes records into a fresh output file and returns what it holds.
  std::string Decode(const std::vector<std::string>& records) {
    OpenOutputFile(File("decoded.bin"), 1);
    for (const std::string& r : records) EXPECT_TRUE(DecodeCodedRecord(r));
    CloseOutputFile(1);
    return ReadFile(File("decoded.bin"));
  }
};

TEST_F(Codec, EncoderWireVectors) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> records;
  };
  const Case table[] = {
      {"run flushed at the end", "AAAA", {"A~1", "~S~|~2"}},
      {"leading zero repeats the initial last byte", std::string("\x00\x7E", 2), {"~Q~GN~1", "~|~2"}},
      {"run closed at 255", std::string(300, ' '), {" ~1", "~o~_ ~2", "~b~[~|~3"}},
      {"controls and high bytes as nibbles", "\r\n\xFF~}", {"~@M~@J~OO~GN}~1", "~|~2"}},
      {"empty file", "", {"~|~1"}},
  };
  for (const Case& c : table) {
    ResetCodedState();
    TransmitState.CarryText.clear();
    EXPECT_EQ(EncodeFile(c.file, 80), c.records) << c.name;
  }
}

TEST_F(Codec, SequenceDigitsRunOneToNineThenZero) {
  std::string digits;
  for (int i = 0; i < 11; ++i) digits += EncodeCodedLine("x", 80, false).back();
  EXPECT_EQ(digits, "12345678901");
}

TEST_F(Codec, RecordsStayWithinTheLimit) {
  std::string noisy;
  for (int i = 0; i < 255; ++i) noisy += static_cast<char>(i % 3 == 0 ? 0x01 : 0xF0 + i % 7);
  for (uint32_t limit : {80u, 255u}) {
    ResetCodedState();
    for (const std::string& r : EncodeFile(noisy + noisy, limit)) EXPECT_LE(r.size(), limit - 5) << limit;
  }
}

TEST_F(Codec, DecoderWireVectors) {
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::string stored;
    std::string resend;  // what the store step would answer
  };
  const Case table[] = {
      {"plain", {"AB~1"}, "AB", "OK"},
      {"repeat of the previous record's last byte", {"A~1", "~S~2"}, "AAAA", "OK"},
      {"nibbles and a sixteen run", {"~Q~GN~a~1"}, std::string("\x00\x7E", 2) + std::string(16, '\x7E'), "OK"},
      {"previous record sent again", {"A~1", "A~1"}, "A", "OK"},
      {"trailing blanks", {"A~1   "}, "A", "OK"},
      {"skipped digit stored and refused", {"A~1", "B~3"}, "AB", "XXX"},
      {"illegal escape skipped", {"A~!B~1"}, "AB", "X"},
      {"end of record marker", {"A~~B~1"}, "AB", "OK"},
      {"escape cut off at the end", {"A~1", "~G"}, "A", "X"},
  };
  for (const Case& c : table) {
    ResetCodedState();
    SetResendLine("OK", 3);
    EXPECT_EQ(Decode(c.records), c.stored) << c.name;
    EXPECT_EQ(HostPromptState.ResendLine, c.resend) << c.name;
  }
}

TEST_F(Codec, DecoderMessagesAtTheStatusRow) {
  ResetCodedState();
  Decode({"A~1", "B~3"});
  EXPECT_NE(LastBox().find("Out of sequence:32"), std::string::npos) << LastBox();
  Decode({"~!~1"});  // every OPENO starts the sequence again
  EXPECT_NE(LastBox().find("Illegal encoding"), std::string::npos) << LastBox();
}

TEST_F(Codec, RandomRoundTrip) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 60; ++trial) {
    std::size_t length = rng() % 3000;
    std::string file;
    while (file.size() < length) {
      // Runs of one byte (some longer than 255) between stretches of any byte.
      if (rng() % 3 == 0)
        file.append(rng() % 600, static_cast<char>(rng() % 256));
      else
        file += static_cast<char>(rng() % 256);
    }
    file.resize(length);
    uint32_t limit = trial % 2 ? 255 : 80;
    ResetCodedState();
    std::vector<std::string> records = EncodeFile(file, limit);
    for (const std::string& r : records)
      for (char ch : r) ASSERT_TRUE(ch >= 32 && ch <= 126) << trial;
    ResetCodedState();
    ASSERT_EQ(Decode(records), file) << "trial " << trial << " limit " << limit;
  }
}

TEST_F(Codec, CheckCharactersCompleteTheSum) {
  S::HostType.set(1);
  EXPECT_EQ(BlockChecksum("AB"), "\x17GM");
  S::HostType.set(7);
  EXPECT_EQ(BlockChecksum("AB"), " GM");
  S::HostType.set(6);
  EXPECT_EQ(BlockChecksum(""), " @@");
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    std::string data(rng() % 300, '\0');
    for (char& ch : data) ch = static_cast<char>(rng());
    std::string check = BlockChecksum(data);
    unsigned sum = (check[1] & 15) * 16 + (check[2] & 15);
    for (char ch : data) sum += static_cast<uint8_t>(ch);
    EXPECT_EQ(sum % 256, 0u);
  }
}

TEST_F(Codec, LongLengthFields) {
  EXPECT_EQ(LongLengthField(5, true), " 5Y");
  EXPECT_EQ(LongLengthField(77, false), "77N");
  EXPECT_EQ(LongLengthField(0, true), " 0Y");
  struct Case {
    const char* field;
    std::size_t length;
  };
  const Case table[] = {{"05", 5}, {" 5", 5}, {"77", 77}, {"78", 77}, {"99", 77}, {"00", 0},
                        {" 0", 0}, {"x5", 77}, {"5 ", 77}, {"  ", 77}, {"", 77}};
  for (const Case& c : table) EXPECT_EQ(LongPieceLength(c.field), c.length) << '"' << c.field << '"';
}

}  // namespace
