// Bytes per second from the receive ring to the screen model (receive path, executor and
// model, drawn into the window's cell copy) on five host streams, side by side with
// libvterm fed the same bytes. Prints, per stream, libvterm's time over ours: at least 1.0
// means the emulator is at least as fast.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "TERMCAP.h"
#include "Xlate.h"
#include "capture.h"
#include "comm_io.h"
#include "links.h"
#include "ctltoken.h"
#include "receive.h"
#include "screen.h"
#include "screensvc.h"
#include "transmit.h"
#include "vars.h"

namespace {

constexpr std::size_t kStreamBytes = 1 << 20;

std::string Words(std::mt19937& rng, std::size_t n) {
  static const char* kWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "line", "ring"};
  std::string s;
  while (s.size() < n) s += std::string(kWords[rng() % 10]) + " ";
  s.resize(n);
  return s;
}

// 79-character lines: the screen scrolls all the time.
std::string PlainText() {
  std::mt19937 rng(1);
  std::string s;
  while (s.size() < kStreamBytes) s += Words(rng, 79) + "\r\n";
  return s;
}

// Short lines like a directory listing.
std::string ShortLines() {
  std::mt19937 rng(2);
  std::string s;
  while (s.size() < kStreamBytes) s += Words(rng, 4 + rng() % 20) + "\r\n";
  return s;
}

// A full-screen program: cursor positioning and short pieces of text.
std::string CursorMotion() {
  std::mt19937 rng(3);
  std::string s;
  while (s.size() < kStreamBytes)
    s += "\x1b[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 70) + "H" + Words(rng, 1 + rng() % 8);
  return s;
}

// Colour on every word.
std::string SgrHeavy() {
  std::mt19937 rng(4);
  std::string s;
  while (s.size() < kStreamBytes) {
    for (int w = 0; w < 8; ++w)
      s += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(30 + rng() % 8) + ";" +
           std::to_string(40 + rng() % 8) + "m" + Words(rng, 6) + "\x1b[m ";
    s += "\r\n";
  }
  return s;
}

// Lines of UTF-8 text (accents, Cyrillic, Greek, symbols, box drawing, a third ASCII),
// decoded as UTF-8 by both (CHARSET UTF8 here).
std::string Utf8Text() {
  static const char* kChars[] = {"ä", "ö", "ü", "ß", "é", "è", "à", "ç", "ñ", "ø", "Ж", "Я", "ж", "я", "λ", "π", "Ω",
                                 "€", "—", "…", "“", "”", "→", "←", "█", "▒", "a", "b", "c", " ", " ", "e"};
  std::mt19937 rng(5);
  std::string s;
  while (s.size() < kStreamBytes) {
    for (int n = 5 + static_cast<int>(rng() % 66); n > 0; --n) s += kChars[rng() % std::size(kChars)];
    s += "\r\n";
  }
  return s;
}

struct Stream {
  const char* name;
  std::string bytes;
  bool utf8 = false;
};

const std::vector<Stream>& Streams() {
  static const std::vector<Stream> streams = {
      {"plain text", PlainText()}, {"short lines", ShortLines()}, {"cursor motion", CursorMotion()}, {"SGR heavy", SgrHeavy()},
      {"UTF-8 text", Utf8Text(), true}};
  return streams;
}

void StartEmulator(bool utf8) {
  static MemorySink sink(80, 25);
  ResetAllUnits();
  S::CursorOn.set(0);
  S::ScrollSpeed.set(100);
  S::Columns.set(80);
  S::ScreenMode.set("");
  SetScreenSink(&sink);
  InitScreenBuffer(0);
  if (utf8) {
    S::HostCharsetMode.set(13);
    S::HostCodePage.set(kCharsetUtf8);
  }
  SelectTerminalType("VT220");
}

// The ring filled as the line fills it (at most 2047 unread bytes, read in contiguous
// pieces up to the ring's end), drained by receive passes.
void ThroughEmulator(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t room = static_cast<std::size_t>(kRingSize - 1 - RingUnread());
    while (room > 0 && at < bytes.size()) {
      const std::size_t toEnd = static_cast<std::size_t>(kRingSize - ReceiveRing.write);
      const std::size_t n = std::min({room, toEnd, bytes.size() - at});
      std::memcpy(ReceiveRing.bytes + ReceiveRing.write, bytes.data() + at, n);
      ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + n) % kRingSize);
      at += n;
      room -= n;
    }
    while (RingUnread() > 0) ReceiveIncoming();
  }
  ScreenDrawPendingScrolls();
}

// libvterm's screen layer, fed in the same chunk size.
void ThroughLibvterm(const std::string& bytes, bool utf8) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, utf8 ? 1 : 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (std::size_t at = 0; at < bytes.size(); at += 2047)
    vterm_input_write(vt, bytes.data() + at, std::min<std::size_t>(2047, bytes.size() - at));
  vterm_free(vt);
}

double SecondsOf(const std::function<void()>& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The two take turns, so a machine busy with other work slows both alike; the best of
// each counts.
void PrintRatios() {
  std::printf("%-14s %12s %12s %8s\n", "stream", "emulator", "libvterm", "ratio");
  for (const Stream& s : Streams()) {
    StartEmulator(s.utf8);
    double ours = 1e30, peer = 1e30;
    for (int i = 0; i < 25; ++i) {
      ours = std::min(ours, SecondsOf([&] { ThroughEmulator(s.bytes); }));
      peer = std::min(peer, SecondsOf([&] { ThroughLibvterm(s.bytes, s.utf8); }));
    }
    const double mb = static_cast<double>(s.bytes.size()) / (1 << 20);
    std::printf("%-14s %7.1f MiB/s %7.1f MiB/s %8.2f\n", s.name, mb / ours, mb / peer, peer / ours);
  }
  std::printf("ratio: libvterm's time over the emulator's (at least 1.00: as fast as libvterm)\n");
  SetScreenSink(nullptr);
}

void BM_Emulator(benchmark::State& state) {
  const Stream& s = Streams()[static_cast<std::size_t>(state.range(0))];
  StartEmulator(s.utf8);
  for (auto _ : state) ThroughEmulator(s.bytes);
  state.SetLabel(s.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bytes.size()));
  SetScreenSink(nullptr);
}
BENCHMARK(BM_Emulator)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_Libvterm(benchmark::State& state) {
  const Stream& s = Streams()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) ThroughLibvterm(s.bytes, s.utf8);
  state.SetLabel(s.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bytes.size()));
}
BENCHMARK(BM_Libvterm)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  PrintRatios();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
