// libFuzzer: Kermit packets into the receiver. The input is a command choice and a list of
// chunks the other side says, one chunk each time our side sends a packet: raw bytes, or a
// packet built from type, sequence, check type and data with a good block check (so the
// input reaches the later states). No line is open: the chunk goes straight into the
// receive ring, and a wait on an empty ring ends at once as on a line that is gone.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "Kermit.h"
#include "comm_io.h"
#include "links.h"
#include "screen.h"
#include "vars.h"
#include "tests/terminal/fuzz_support.h"

namespace {

std::deque<std::string> gChunks;

// The other side's next words, as far as the ring has room.
void SayNextChunk() {
  if (gChunks.empty()) return;
  const std::string chunk = std::move(gChunks.front());
  gChunks.pop_front();
  const std::size_t room = static_cast<std::size_t>(kRingSize - 1 - RingUnread());
  for (std::size_t i = 0; i < chunk.size() && i < room; ++i) {
    ReceiveRing.bytes[ReceiveRing.write] = static_cast<uint8_t>(chunk[i]);
    ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + 1) % kRingSize);
  }
}

std::string BuildPacket(char type, uint8_t seq, std::string_view data, int check) {
  const std::size_t n = data.size();
  std::string body;
  const auto c = [](std::size_t v) { return KmToChar(static_cast<int>(v)); };
  if (n + static_cast<std::size_t>(check) + 2 <= 94) {
    body = {c(n + static_cast<std::size_t>(check) + 2), c(seq % 64), type};
  } else {
    const std::size_t total = n + static_cast<std::size_t>(check);
    body = {c(0), c(seq % 64), type, c(total / 95 % 95), c(total % 95)};
    body += KmBlockCheck(body, 1);
  }
  body += data;
  return "\x01" + body + KmBlockCheck(body, check) + "\r";
}

// Chunk header h: low bit clear, raw bytes ((h >> 1) * 256 + next byte long); set, a packet
// of check type 1 + (h >> 1) % 3: type, sequence, two length bytes, the data.
void ReadChunks(std::string_view in) {
  std::size_t at = 0;
  const auto take = [&](std::size_t n) {
    const std::string_view s = in.substr(at, n);
    at += s.size();
    return s;
  };
  while (at < in.size()) {
    const uint8_t h = static_cast<uint8_t>(in[at++]);
    if ((h & 1) == 0) {
      if (at >= in.size()) break;
      const std::size_t n = (static_cast<std::size_t>(h >> 1) << 8 | static_cast<uint8_t>(in[at++])) % kRingSize;
      gChunks.emplace_back(take(n));
      continue;
    }
    if (at + 4 > in.size()) break;
    const char type = in[at];
    const auto seq = static_cast<uint8_t>(in[at + 1]);
    const std::size_t n = (static_cast<std::size_t>(static_cast<uint8_t>(in[at + 2])) << 8 |
                           static_cast<uint8_t>(in[at + 3])) % 2040;
    at += 4;
    gChunks.push_back(BuildPacket(type, seq, take(n), 1 + (h >> 1) % 3));
  }
}

const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/kermit-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    if (!made) std::abort();
    return std::string(made) + "/";
  }();
  return folder;
}

void EmptyFolder() {
  DIR* d = opendir(Folder().c_str());
  if (!d) return;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.' || (e->d_name[1] && (e->d_name[1] != '.' || e->d_name[2])))
      unlink((Folder() + e->d_name).c_str());
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  setenv("ORVEX_DISPLAY", "headless", 1);
  setenv("ORVEX_PRINT_DIR", Folder().c_str(), 1);
  static fuzz::NoWaitSink* sink = nullptr;
  delete sink;
  sink = new fuzz::NoWaitSink(80, 25);
  ResetAllUnits();
  if (chdir(Folder().c_str()) != 0) std::abort();
  EmptyFolder();
  SetScreenSink(sink);
  InitScreenBuffer(0);
  const uint8_t mode = data[0];
  S::CommType.set(kCommSerial);
  S::DataBits.set(mode & 8 ? 7 : 8);
  S::HostType.set(mode & 16 ? 4 : 7);
  S::FullDuplex.set(1);
  S::DownloadMode.set(2);
  S::DownloadDir.set(Folder());
  S::PrinterName.set(mode & 32 ? "PRN.OUT" : "");
  S::ShowReceivedPictures.set(0);
  // Our side speaks: the other side answers with its next chunk.
  CommLinks.toHostForm = [](std::string_view text, int, int) {
    SayNextChunk();
    return std::string(text);
  };
  gChunks.clear();
  ReadChunks(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  switch (mode & 7) {
    case 0: SayNextChunk(); KmReceiveFiles("", kShortMax, false, true); break;
    case 1: SayNextChunk(); KmReceiveFiles("REPLACE", kShortMax, false, true); break;
    case 2: KmReceiveFiles("remote*.txt AS local*.out R", kShortMax, false, true); break;
    case 3: {  // the receive the host starts: its MARK is already read
      SayNextChunk();
      if (RingUnread() > 0 && ReceiveRing.bytes[ReceiveRing.read] == kKmMark)
        ReceiveRing.read = static_cast<uint16_t>((ReceiveRing.read + 1) % kRingSize);
      KmReceiveFiles("", 1, true, false);
      break;
    }
    case 4: KmServerCommand("TYPE some.txt"); break;
    case 5: KmServerCommand("DIRECTORY"); break;
    default: SayNextChunk(); KmReceiveFiles("AS *.BIN", kShortMax, false, true); break;
  }
  gChunks.clear();
  return 0;
}
