// CUPS destinations, their media and jobs, through libcups.
#include "printers.h"

#include <cups/cups.h>
#include <cstdlib>
#include <strings.h>

#include "devmode.h"

namespace plat {

namespace {

// The destinations of the server, freed when the holder goes.
class DestList {
 public:
  DestList() : count_(cupsGetDests2(CUPS_HTTP_DEFAULT, &dests_)) {}
  ~DestList() { cupsFreeDests(count_, dests_); }
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;
  int count() const { return count_; }
  cups_dest_t* at(int i) const { return &dests_[i]; }
  cups_dest_t* Find(const std::string& name) const {
    for (int i = 0; i < count_; ++i)
      if (dests_[i].instance == nullptr && strcasecmp(dests_[i].name, name.c_str()) == 0) return &dests_[i];
    return nullptr;
  }

 private:
  cups_dest_t* dests_ = nullptr;
  int count_;
};

// The destination's information (supported values, media), freed when the holder goes.
class DestInfo {
 public:
  explicit DestInfo(cups_dest_t* dest) : dest_(dest), info_(dest ? cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest) : nullptr) {}
  ~DestInfo() {
    if (info_) cupsFreeDestInfo(info_);
  }
  DestInfo(const DestInfo&) = delete;
  DestInfo& operator=(const DestInfo&) = delete;
  explicit operator bool() const { return info_ != nullptr; }
  std::vector<std::string> Supported(const char* option) const {
    std::vector<std::string> values;
    ipp_attribute_t* a = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest_, info_, option);
    for (int i = 0; a && i < ippGetCount(a); ++i)
      if (const char* v = ippGetString(a, i, nullptr)) values.emplace_back(v);
    return values;
  }
  bool ByName(const std::string& name, PrinterMedia& out) const {
    cups_size_t size{};
    if (!cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest_, info_, name.c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size))
      return false;
    out = FromSize(size);
    return true;
  }
  bool Default(PrinterMedia& out) const {
    cups_size_t size{};
    if (!cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest_, info_, CUPS_MEDIA_FLAGS_DEFAULT, &size)) return false;
    out = FromSize(size);
    return true;
  }
  std::vector<PrinterMedia> All() const {
    std::vector<PrinterMedia> all;
    const int n = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest_, info_, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < n; ++i) {
      cups_size_t size{};
      if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest_, info_, i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) continue;
      std::string name = size.media;
      if (name.ends_with("_borderless")) continue;
      all.push_back(FromSize(size));
    }
    return all;
  }
  bool Takes(const char* option, const char* value) const {
    return cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest_, info_, option, value) != 0;
  }

 private:
  static PrinterMedia FromSize(const cups_size_t& s) {
    return {s.media, s.width, s.length, s.left, s.right, s.top, s.bottom};
  }
  cups_dest_t* dest_;
  cups_dinfo_t* info_;
};

PrinterQueue QueueOf(const cups_dest_t& d) {
  PrinterQueue q;
  q.name = d.name;
  q.isDefault = d.is_default != 0;
  if (const char* uri = cupsGetOption("device-uri", d.num_options, d.options)) q.deviceUri = uri;
  if (const char* info = cupsGetOption("printer-info", d.num_options, d.options)) q.info = info;
  return q;
}

// The server answers a paper it does not know with its nearest one: that one must have the
// size the name spells (within a millimetre).
bool SizeAsNamed(const PrinterMedia& m, const std::string& name) {
  int width = 0, length = 0;
  if (!MediaSizeFromName(name, width, length)) return true;
  return std::abs(m.width - width) <= 100 && std::abs(m.length - length) <= 100;
}

}  // namespace

std::vector<PrinterQueue> ListPrinterQueues() {
  std::vector<PrinterQueue> queues;
  DestList list;
  for (int i = 0; i < list.count(); ++i)
    if (list.at(i)->instance == nullptr) queues.push_back(QueueOf(*list.at(i)));
  return queues;
}

std::optional<PrinterQueue> DefaultPrinterQueue() {
  const std::vector<PrinterQueue> queues = ListPrinterQueues();
  for (const PrinterQueue& q : queues)
    if (q.isDefault) return q;
  // CUPS may have queues and name none as its default; Windows always names a default
  // printer while one is installed, so the first queue stands in (as the default: a choice
  // of it keeps following the default printer).
  if (queues.empty()) return std::nullopt;
  PrinterQueue first = queues.front();
  first.isDefault = true;
  return first;
}

std::optional<PrinterQueue> FindPrinterQueue(const std::string& name) {
  DestList list;
  if (cups_dest_t* d = list.Find(name)) return QueueOf(*d);
  return std::nullopt;
}

bool QueueCapabilitiesOf(const std::string& queue, QueueCapabilities& out) {
  out = QueueCapabilities{};
  DestList list;
  cups_dest_t* dest = list.Find(queue);
  if (!dest) return false;
  DestInfo info(dest);
  if (!info) return false;
  out.media = info.All();
  PrinterMedia def;
  if (info.Default(def)) out.defaultMedia = def;
  out.sources = info.Supported(CUPS_MEDIA_SOURCE);
  out.sides = info.Supported(CUPS_SIDES);
  out.colorModes = info.Supported(CUPS_PRINT_COLOR_MODE);
  out.raw = info.Takes("document-format", CUPS_FORMAT_RAW);
  return true;
}

PrinterMedia MediaOnQueue(const std::string& queue, const std::string& mediaName) {
  PrinterMedia media;
  PrinterMedia fallback{"na_letter_8.5x11in", 21590, 27940, 0, 0, 0, 0};
  DestList list;
  if (cups_dest_t* dest = list.Find(queue)) {
    DestInfo info(dest);
    if (info && !mediaName.empty() && info.ByName(mediaName, media) && SizeAsNamed(media, mediaName)) return media;
    if (info && info.Default(media)) {
      if (mediaName.empty()) return media;
      fallback = media;  // its margins go with the size the name spells
    }
  }
  media = fallback;
  if (!mediaName.empty() && MediaSizeFromName(mediaName, media.width, media.length)) media.name = mediaName;
  return media;
}

int LastPrintError() {
  switch (cupsLastError()) {
    case IPP_STATUS_OK:
    case IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED:
    case IPP_STATUS_OK_CONFLICTING:
      return 0;
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_NOT_POSSIBLE:
      return kPrintErrorInvalidPrinterName;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
      return kPrintErrorAccessDenied;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return kPrintErrorServerUnavailable;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_BUSY:
      return kPrintErrorNotReady;
    default:
      return kPrintErrorGenFailure;
  }
}

// ---- Jobs ----

std::unique_ptr<PrintJob> PrintJob::Start(const std::string& queue, const std::string& title,
                                          const std::string& format,
                                          const std::vector<std::pair<std::string, std::string>>& options,
                                          int& error) {
  error = 0;
  std::unique_ptr<PrintJob> job(new PrintJob);
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
  if (!http) {
    error = kPrintErrorServerUnavailable;
    return nullptr;
  }
  job->http_ = http;
  job->queue_ = queue;
  cups_option_t* opts = nullptr;
  int count = 0;
  for (const auto& [name, value] : options) count = cupsAddOption(name.c_str(), value.c_str(), count, &opts);
  job->id_ = cupsCreateJob(http, queue.c_str(), title.c_str(), count, opts);
  cupsFreeOptions(count, opts);
  if (job->id_ <= 0) {
    error = LastPrintError();
    if (error == 0) error = kPrintErrorGenFailure;
    return nullptr;
  }
  if (cupsStartDocument(http, queue.c_str(), job->id_, title.c_str(), format.c_str(), 1) != HTTP_STATUS_CONTINUE) {
    error = LastPrintError();
    if (error == 0) error = kPrintErrorGenFailure;
    job->Cancel();
    return nullptr;
  }
  job->open_ = true;
  return job;
}

PrintJob::~PrintJob() {
  if (open_) Cancel();
  if (http_) httpClose(static_cast<http_t*>(http_));
}

bool PrintJob::Write(const void* bytes, std::size_t count) {
  if (!open_) return false;
  if (count == 0) return true;
  return cupsWriteRequestData(static_cast<http_t*>(http_), static_cast<const char*>(bytes), count) ==
         HTTP_STATUS_CONTINUE;
}

bool PrintJob::Finish(int& error) {
  error = 0;
  if (!open_) return false;
  open_ = false;
  ipp_status_t status = cupsFinishDocument(static_cast<http_t*>(http_), queue_.c_str());
  if (status > IPP_STATUS_OK_CONFLICTING) {
    error = LastPrintError();
    if (error == 0) error = kPrintErrorGenFailure;
    return false;
  }
  return true;
}

void PrintJob::Cancel() {
  http_t* http = static_cast<http_t*>(http_);
  if (open_) {
    open_ = false;
    cupsFinishDocument(http, queue_.c_str());
  }
  if (id_ > 0) cupsCancelJob2(http, queue_.c_str(), id_, 0);
}

}  // namespace plat
