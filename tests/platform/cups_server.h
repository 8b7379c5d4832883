// A private CUPS server for the printing tests (scripts/cups-private): started in a temp
// folder once per test program, with PDF queues whose output lands in files, and reached
// through CUPS_SERVER. Tests never see the machine's own print server.
#pragma once

#include <gtest/gtest.h>

#include <cups/cups.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cupstest {

inline std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

class Server {
 public:
  // The folder the server lives in; empty when it could not start.
  static Server& Get() {
    static Server server;
    return server;
  }
  bool Up() const { return !socket_.empty(); }
  const std::string& Socket() const { return socket_; }
  std::string Dir() const { return dir_; }
  // Adds (once) a PDF queue; its output file.
  std::string PdfQueue(const std::string& name) {
    const std::string out = dir_ + "/out/" + name + ".pdf";
    if (!std::filesystem::exists(out)) Run(Script() + " pdf " + dir_ + " " + name);
    return out;
  }
  // Makes the queue the server's default.
  void SetDefault(const std::string& name) { Lp("lpadmin -d " + name); }
  // Runs a CUPS client command against this server.
  std::string Lp(const std::string& command) { return Run("CUPS_SERVER=" + socket_ + " " + command + " 2>&1"); }
  // Points libcups (and any child) at this server.
  void Use() {
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    cupsSetServer(socket_.c_str());
  }
  // Waits until the queue has no job left (or ms passed).
  bool WaitIdle(const std::string& queue, int ms = 20000) {
    const uint64_t until = NowMs() + static_cast<uint64_t>(ms);
    while (NowMs() < until) {
      if (Lp("lpstat -o " + queue).find(queue + "-") == std::string::npos) return true;
      poll(nullptr, 0, 100);
    }
    return false;
  }
  // Waits until a queue's output file holds a finished PDF (or ms passed); its bytes.
  std::string WaitPdf(const std::string& path, int ms = 30000) {
    const uint64_t until = NowMs() + static_cast<uint64_t>(ms);
    while (NowMs() < until) {
      std::string bytes = ReadAll(path);
      if (bytes.find("%%EOF") != std::string::npos) return bytes;
      poll(nullptr, 0, 100);
    }
    return {};
  }
  ~Server() {
    if (dir_.empty()) return;
    Run(Script() + " stop " + dir_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  static std::string Script() { return std::string(ORVEX_TEST_SOURCE_DIR) + "/scripts/cups-private"; }
  Server() {
    char tmpl[] = "/tmp/orvex-cups-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    // The server goes with this process, however the process ends.
    std::string out = Run(Script() + " start " + dir_ + " " + std::to_string(getpid()) + " 2>/dev/null");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (!out.empty() && out.front() == '/') socket_ = out;
  }
  std::string dir_, socket_;
};

// Skips the test when no private server can run here.
#define REQUIRE_CUPS()                                                          \
  do {                                                                          \
    if (!cupstest::Server::Get().Up()) GTEST_SKIP() << "skipped: cupsd missing"; \
    cupstest::Server::Get().Use();                                              \
  } while (0)

// ---- PDF files read with poppler-utils ----
inline std::string PdfText(const std::string& path, bool layout = true) {
  return Run(std::string("pdftotext ") + (layout ? "-layout " : "") + path + " - 2>/dev/null");
}
inline std::string PdfInfo(const std::string& path) { return Run("pdfinfo " + path + " 2>/dev/null"); }
inline int PdfPages(const std::string& path) {
  const std::string info = PdfInfo(path);
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}
// "Page size:      595.276 x 841.89 pts (A4)" -> width and height in points.
inline bool PdfPageSize(const std::string& path, double& width, double& height) {
  const std::string info = PdfInfo(path);
  const std::size_t at = info.find("Page size:");
  return at != std::string::npos && std::sscanf(info.c_str() + at + 10, "%lf x %lf", &width, &height) == 2;
}
inline std::string PdfFonts(const std::string& path) { return Run("pdffonts " + path + " 2>/dev/null"); }

// The first word box "xMin yMin xMax yMax" of pdftotext -bbox (points from the top left).
struct WordBox {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool found = false;
};
inline WordBox PdfWord(const std::string& path, const std::string& word) {
  const std::string html = Run("pdftotext -bbox " + path + " - 2>/dev/null");
  WordBox box;
  std::istringstream lines(html);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(">" + word + "</word>") == std::string::npos) continue;
    box.found = std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &box.xMin,
                            &box.yMin, &box.xMax, &box.yMax) == 4;
    if (box.found) break;
  }
  return box;
}

}  // namespace cupstest
