// Printers are CUPS destinations: the queues the server knows, the default among them,
// their media with margins, and jobs streamed to them (PDF pages or raw bytes).
//
// The server is the one libcups finds (CUPS_SERVER, client.conf, else localhost:631).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// Windows error numbers the printing calls leave behind.
enum : int {
  kPrintErrorAccessDenied = 5,
  kPrintErrorNotReady = 21,
  kPrintErrorGenFailure = 31,
  kPrintErrorCancelled = 1223,
  kPrintErrorServerUnavailable = 1722,
  kPrintErrorInvalidPrinterName = 1801,
};

struct PrinterQueue {
  std::string name;
  bool isDefault = false;
  std::string deviceUri;  // where the queue sends its jobs ("" when the server does not say)
  std::string info;       // the queue's description
};

// A paper with its unprintable margins, all in hundredths of a millimetre (portrait).
struct PrinterMedia {
  std::string name;  // PWG name ("iso_a4_210x297mm")
  int width = 0, length = 0;
  int left = 0, right = 0, top = 0, bottom = 0;
};

// What the print dialog offers for a queue.
struct QueueCapabilities {
  std::vector<PrinterMedia> media;  // in the server's order, without borderless variants
  std::optional<PrinterMedia> defaultMedia;
  std::vector<std::string> sources;     // media-source keywords
  std::vector<std::string> sides;       // sides keywords
  std::vector<std::string> colorModes;  // print-color-mode keywords
  bool raw = false;                     // takes application/vnd.cups-raw
};

std::vector<PrinterQueue> ListPrinterQueues();
// The queue CUPS names as its default, else the first queue; none without a queue.
std::optional<PrinterQueue> DefaultPrinterQueue();
// The queue of that name (letter case ignored).
std::optional<PrinterQueue> FindPrinterQueue(const std::string& name);
bool QueueCapabilitiesOf(const std::string& queue, QueueCapabilities& out);
// The paper of that PWG name on a queue (the queue's default for ""), with the queue's
// margins. A queue that does not know the paper (or the server) gives its size from the
// name, with the margins of the queue's default paper or none.
PrinterMedia MediaOnQueue(const std::string& queue, const std::string& mediaName);
// The Windows error number for the last failed CUPS call.
int LastPrintError();

// One job on a queue, on a connection of its own: created with its options, then one
// document streamed into it.
class PrintJob {
 public:
  // format: "application/pdf" or "application/vnd.cups-raw". nullptr with error set.
  static std::unique_ptr<PrintJob> Start(const std::string& queue, const std::string& title, const std::string& format,
                                         const std::vector<std::pair<std::string, std::string>>& options, int& error);
  ~PrintJob();
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;
  bool Write(const void* bytes, std::size_t count);
  // Ends the document; false (error set) when the server refused it.
  bool Finish(int& error);
  void Cancel();
  int id() const { return id_; }

 private:
  PrintJob() = default;
  void* http_ = nullptr;
  std::string queue_;
  int id_ = 0;
  bool open_ = false;
};

}  // namespace plat
