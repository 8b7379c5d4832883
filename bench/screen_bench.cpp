// Cost of writing and scrolling plain text through the screen model into the window's cell
// copy, against libvterm's screen layer fed the same bytes (loaded at run time when the
// system has it). Prints the time ratio model / libvterm before the benchmarks run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "screen.h"
#include "screensvc.h"
#include "vars.h"

namespace {

// 79-character lines of plain text, each ending in CR LF: the screen scrolls all the time.
std::string PlainText(std::size_t bytes) {
  std::string s;
  for (int line = 0; s.size() < bytes; ++line) {
    std::string row = "line " + std::to_string(line) + " ";
    while (row.size() < 79) row += "the quick brown fox jumps over the lazy dog ";
    row.resize(79);
    s += row + "\r\n";
  }
  return s;
}

MemorySink& StartModel() {
  static MemorySink sink(80, 25);
  LoadFactoryDefaults();
  ResetScreenModel();
  ResetScreenServices();
  S::CursorOn.set(0);
  S::ScrollSpeed.set(100);
  SetScreenSink(&sink);
  InitScreenBuffer(0);
  return sink;
}

void WriteThroughModel(const std::string& text, bool batched) {
  if (batched) ScreenBeginBatch();
  ScreenWriteString(text);
  if (batched) ScreenEndBatch();
  ScreenDrawPendingScrolls();
}

// libvterm's screen layer, reached through dlopen so the build needs no extra library.
struct VtermPeer {
  using NewFn = void* (*)(int, int);
  using FreeFn = void (*)(void*);
  using Utf8Fn = void (*)(void*, int);
  using ScreenFn = void* (*)(void*);
  using ResetFn = void (*)(void*, int);
  using WriteFn = std::size_t (*)(void*, const char*, std::size_t);
  void* lib = nullptr;
  NewFn newTerm = nullptr;
  FreeFn freeTerm = nullptr;
  Utf8Fn setUtf8 = nullptr;
  ScreenFn obtainScreen = nullptr;
  ResetFn resetScreen = nullptr;
  WriteFn write = nullptr;

  VtermPeer() {
    lib = dlopen("libvterm.so.0", RTLD_NOW);
    if (!lib) return;
    newTerm = reinterpret_cast<NewFn>(dlsym(lib, "vterm_new"));
    freeTerm = reinterpret_cast<FreeFn>(dlsym(lib, "vterm_free"));
    setUtf8 = reinterpret_cast<Utf8Fn>(dlsym(lib, "vterm_set_utf8"));
    obtainScreen = reinterpret_cast<ScreenFn>(dlsym(lib, "vterm_obtain_screen"));
    resetScreen = reinterpret_cast<ResetFn>(dlsym(lib, "vterm_screen_reset"));
    write = reinterpret_cast<WriteFn>(dlsym(lib, "vterm_input_write"));
  }
  bool Ready() const { return newTerm && freeTerm && setUtf8 && obtainScreen && resetScreen && write; }

  void Feed(const std::string& text) const {
    void* vt = newTerm(25, 80);
    setUtf8(vt, 0);
    resetScreen(obtainScreen(vt), 1);
    write(vt, text.data(), text.size());
    freeTerm(vt);
  }
};

const VtermPeer& Peer() {
  static const VtermPeer peer;
  return peer;
}

// Argument 1 set: a host burst, drawing deferred while output is batched and the scrolls
// done once at the end.
void BM_ScreenPlainText(benchmark::State& state) {
  const std::string text = PlainText(static_cast<std::size_t>(state.range(0)));
  const bool batched = state.range(1) != 0;
  StartModel();
  for (auto _ : state) WriteThroughModel(text, batched);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScreenPlainText)->ArgsProduct({{4096, 65536}, {0, 1}});

// The same text inside a scroll region: rows 1-10 (argument 0) or 14-23 (argument 1) of
// the 24 text rows, every line feed at the region's bottom scrolls the region alone.
void BM_ScreenRegionScroll(benchmark::State& state) {
  const std::string text = PlainText(65536);
  const bool bottom = state.range(0) != 0;
  StartModel();
  ScreenModel.regionTop = bottom ? 14 : 1;
  ScreenModel.regionBottom = bottom ? 23 : 10;
  for (auto _ : state) {
    ScreenGoto(ScreenModel.regionBottom, 1);
    WriteThroughModel(text, state.range(1) != 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScreenRegionScroll)->ArgsProduct({{0, 1}, {0, 1}});

// Insert and delete line at rows of the full screen, as an editor opens and closes lines.
void BM_ScreenInsertDeleteLine(benchmark::State& state) {
  StartModel();
  ScreenWriteString(PlainText(2000));
  int row = 1;
  for (auto _ : state) {
    row = row % 23 + 1;
    ScreenGoto(row, 1);
    ScreenInsertLine();
    ScreenWriteString("an opened line");
    ScreenGoto(24 - row, 1);
    ScreenDeleteLine();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_ScreenInsertDeleteLine);

void BM_LibvtermPlainText(benchmark::State& state) {
  if (!Peer().Ready()) {
    state.SkipWithError("libvterm.so.0 not found");
    return;
  }
  const std::string text = PlainText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) Peer().Feed(text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LibvtermPlainText)->Arg(4096)->Arg(65536);

template <typename F>
double BestSeconds(F run) {
  double best = 1e30;
  for (int i = 0; i < 7; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void PrintRatio() {
  const std::string text = PlainText(1 << 20);
  if (!Peer().Ready()) {
    std::printf("libvterm.so.0 not found: no ratio\n");
    return;
  }
  StartModel();
  const double model = BestSeconds([&] { WriteThroughModel(text, false); });
  const double peer = BestSeconds([&] { Peer().Feed(text); });
  std::printf("plain text, 1 MiB, 80x25: screen model %.2f ms, libvterm %.2f ms, ratio %.2f\n", model * 1e3,
              peer * 1e3, model / peer);
}

}  // namespace

int main(int argc, char** argv) {
  PrintRatio();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
