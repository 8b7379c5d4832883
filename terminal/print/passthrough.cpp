// Passthrough printing: a loop of its own over the line, the keyboard and the printer.
#include "passthrough.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TERMCAP.h"
#include "Xlate.h"
#include "comm_io.h"
#include "myprintr.h"
#include "platform/core/loop.h"
#include "resstr.h"
#include "screen.h"
#include "services.h"
#include "state.h"
#include "vars.h"

namespace {

constexpr uint8_t kDC1 = 0x11, kDC2 = 0x12, kDC4 = 0x14, kESC = 0x1B, kFS = 0x1C, kCR = 0x0D;
constexpr const char* kHtmlHead = "<HTML><BODY><PRE>";
constexpr std::size_t kEndMax = 10;
constexpr std::size_t kIdleBlock = 50;    // written when the host pauses
constexpr std::size_t kFullBlock = 245;   // written at once
// HTML output held back until the print shows whether it is text; beyond this it goes out.
constexpr std::size_t kHeldMax = 1 << 20;
constexpr int kIdleWaitMs = 5;
constexpr uint8_t kRmcosHost = 6;

// The printer-off sequence of the current terminal type for the kind of print.
ShortStr EndStringFor(int kind) {
  if (kind == 2) return ShortStr(1, static_cast<char>(kDC4));
  const CapabilityTable* table = TermState.table;
  if (!table) return {};
  const uint8_t token = kind == 0 ? 31 : 33;
  for (int i = 0; i < table->EscapeCount; ++i) {
    const EscapeEntry& e = table->Escapes[i];
    if (e.token != token) continue;
    const std::size_t n = std::min<std::size_t>({e.length, sizeof e.pattern, kEndMax});
    return ShortStr(reinterpret_cast<const char*>(e.pattern), n);
  }
  return {};
}

bool WyseType() {
  const TerminalTypeEntry* type = TermState.type;
  if (!type) return false;
  const std::string name = type->name;
  return name == "WYSE50" || name == "WYSE60";
}

std::string CharRef(unsigned code) { return "&#" + std::to_string(code) + ";"; }

class Passthrough {
 public:
  explicit Passthrough(int kind) : end_(EndStringFor(kind)) {
    form_ = TermState.HostUsesAnsi ? kKindAnsi : kKindOem;
    national_ = S::PassthroughNational.get();
    eightBit_ = TermState.table && TermState.table->EightBitData;
    rmcos_ = S::HostType.get() == kRmcosHost;
    euro_ = static_cast<uint8_t>(S::EuroChar.get());
    html_ = S::PrintWizard.on() && UpperShortStr(S::PrinterName.get()) == "WPRN" &&
            S::PassthroughCodePage.get() != kCharsetNone;
    codePage_ = html_ ? S::PassthroughCodePage.get() : kCharsetNone;
    // The head and the converted text wait until the print shows whether it is text at all.
    holding_ = html_;
    needHead_ = html_ && PrintJobState.wizardState != 1;
  }

  void Run(const ShortStr& initialText) {
    block_ = rawBlock_ = initialText;
    ShowAbortHint();
    while (!done_) {
      if (Services.pollKeyboard) Services.pollKeyboard(false);
      if (UserAbort) {
        if (holding_) CommitConverted();  // what counts as written already
        return;
      }
      if (!TypeaheadEmpty() && PrintLinks.pumpOutgoing) PrintLinks.pumpOutgoing();
      if (CommPollError() != 0) {
        ScreenWriteText("\a");
        ScreenWriteText(ResString(908));
        CommCheckErrors();
      }
      bool arrived = false;
      if (CommCharReady(0)) {
        const int c = CommGetChar(false, false);
        if (c != kCommNone) {
          arrived = true;
          Feed(static_cast<uint8_t>(eightBit_ ? c : c & 0x7F));
        }
      }
      if (aborted_) return;
      // A line that is gone can never bring the end sequence: what waited for it is data.
      if (!arrived && !CommIsOpen() && RingUnread() == 0) LineGone();
      const bool write = (block_.size() > kIdleBlock && !arrived) || block_.size() > kFullBlock ||
                         (done_ && !block_.empty());
      if (write && !WriteBlock()) return;
      if (!arrived && !done_) plat::PumpWait(kIdleWaitMs);
    }
    if (holding_) CommitConverted();
  }

 private:
  void ShowAbortHint() {
    if (CommLinks.writeStatusText) CommLinks.writeStatusText(40, ResString(907), false);
    RequestStatusRefresh();
  }

  void LineGone() {
    std::string bytes;
    bytes.swap(pending_);
    rescanning_ = true;
    for (char c : bytes) Convert(static_cast<uint8_t>(c));
    if (!pending_.empty()) Put(CharRef(kReplacementChar), pending_);  // half a character
    pending_.clear();
    rescanning_ = false;
    done_ = true;
  }

  // ---- Bytes from the host ----

  void Feed(uint8_t b) {
    if (!pending_.empty()) {
      pending_.push_back(static_cast<char>(b));
      ResolvePending();
      return;
    }
    if (!end_.empty() && b == static_cast<uint8_t>(end_[0])) {
      if (end_.size() == 1)
        done_ = true;
      else
        pending_.push_back(static_cast<char>(b));
      return;
    }
    if (blockReceived_) return;
    Data(b);
  }

  void ResolvePending() {
    if (pending_ == end_) {
      pending_.clear();
      done_ = true;
      return;
    }
    if (end_.starts_with(pending_)) return;
    std::string bytes;
    bytes.swap(pending_);
    if (!end_.empty() && bytes[0] == end_[0]) {
      // A broken start of the end sequence: its first byte is data, and the bytes after it
      // are scanned again, so that ESC ESC [ 4 i still ends the print.
      const bool outer = rescanning_;
      rescanning_ = true;
      if (!blockReceived_) Convert(static_cast<uint8_t>(bytes[0]));
      for (std::size_t i = 1; i < bytes.size() && !done_; ++i) Feed(static_cast<uint8_t>(bytes[i]));
      rescanning_ = outer;
      return;
    }
    uint16_t ch = 0;
    switch (DecodeHostChar(bytes, codePage_, ch)) {
      case kDecodeDone: Put(CharRef(ch), bytes); break;
      case kDecodeMore:
        if (bytes.size() < kEndMax) pending_ = bytes;
        else Put(CharRef(kReplacementChar), bytes);
        break;
      case kDecodeBadLast:
        Put(CharRef(kReplacementChar), bytes.substr(0, bytes.size() - 1));
        Feed(static_cast<uint8_t>(bytes.back()));
        break;
      default: Put(bytes, bytes); break;
    }
  }

  void Data(uint8_t b) {
    if (rmcos_ && (b == kDC1 || b == kFS)) {
      RunHostFunction();
      return;
    }
    if (rmcos_ && b == kDC2 && OutputFileOpen()) {
      if (PrintLinks.receiveHostBlock) PrintLinks.receiveHostBlock();
      blockReceived_ = true;
      return;
    }
    if (rmcos_ && (b == kDC2 || b == kDC4)) return;
    Convert(b);
  }

  // The host's function line: what was collected so far is written first, then the line
  // runs and the rest of the host's line is read up to CR and dropped.
  void RunHostFunction() {
    if (!block_.empty() && !WriteBlock()) return;
    if (PrintLinks.runHostFunction) PrintLinks.runHostFunction();
    while (!UserAbort) {
      if (Services.pollKeyboard) Services.pollKeyboard(false);
      if (UserAbort) break;
      if (CommCharReady(0)) {
        if (CommGetChar(false, false) == kCR) break;
      } else if (!CommIsOpen() && RingUnread() == 0) {
        break;  // the line is gone: no CR will come
      } else {
        plat::PumpWait(kIdleWaitMs);
      }
    }
  }

  void Convert(uint8_t b) {
    if (html_ && holding_ && b == kESC) SwitchToRaw();  // printer control data goes out unchanged
    if (!html_) {
      block_.push_back(static_cast<char>(euro_ != 0 && b == euro_ ? 0x80 : b));
      TakePrintableRun();
      return;
    }
    const std::string raw(1, static_cast<char>(b));
    if (b == '&') {
      Put("&amp;", raw);
    } else if (b == '<') {
      Put("&lt;", raw);
    } else if (b >= 0x80) {
      uint16_t ch = 0;
      switch (DecodeHostChar(raw, codePage_, ch)) {
        case kDecodeDone: Put(CharRef(ch), raw); break;
        case kDecodeMore: pending_ = raw; break;
        default: Put(CharRef(b), raw); break;
      }
    } else {
      Put(raw, raw);
    }
  }

  // Printable bytes already waiting join the block in one go (not while bytes taken from
  // the ring before them are scanned again).
  void TakePrintableRun() {
    const bool printableEnd = !end_.empty() && end_[0] >= 32 && end_[0] <= 126;
    if (block_.size() >= kFullBlock || printableEnd || rescanning_) return;
    uint8_t run[kFullBlock];
    const int n = CommGetRun(run, static_cast<int>(kFullBlock - block_.size()), 32, 126);
    for (int i = 0; i < n; ++i) block_.push_back(static_cast<char>(eightBit_ ? run[i] : run[i] & 0x7F));
  }

  void Put(std::string_view converted, std::string_view raw) {
    block_ += converted;
    if (holding_) rawBlock_ += raw;
  }

  // ---- Output ----

  bool WriteOut(const std::string& text) {
    const bool toFile = OutputFileOpen();
    if (toFile && !S::ReceiveQuiet.on()) ScreenWriteText(text);
    if (!PrnWriteWithRetry(toFile ? PrintTarget::OutputFile : PrintTarget::PrinterOutput, text, form_, national_)) {
      aborted_ = true;
      return false;
    }
    return true;
  }

  bool WriteBlock() {
    std::string converted, raw;
    converted.swap(block_);
    raw.swap(rawBlock_);
    if (!holding_) return WriteOut(converted);
    held_.emplace_back(std::move(converted), std::move(raw));
    heldSize_ += held_.back().first.size();
    return heldSize_ <= kHeldMax || CommitConverted();
  }

  // The held output as HTML after its head (as it is when the head cannot be written).
  bool CommitConverted() {
    holding_ = false;
    bool asHtml = true;
    if (needHead_ && !PrnWriteWithRetry(PrintTarget::PrinterOutput, kHtmlHead, form_, national_)) {
      asHtml = false;
      html_ = false;
    }
    return WriteHeld(asHtml);
  }

  // ESC in the data: the held output goes out as the host sent it, with no head.
  void SwitchToRaw() {
    holding_ = false;
    html_ = false;
    block_ = rawBlock_;
    rawBlock_.clear();
    WriteHeld(false);
  }

  bool WriteHeld(bool converted) {
    std::vector<std::pair<std::string, std::string>> held;
    held.swap(held_);
    for (const auto& [html, raw] : held)
      if (!WriteOut(converted ? html : raw)) return false;
    return true;
  }

  static bool OutputFileOpen() { return PrintLinks.outputFileName && !PrintLinks.outputFileName().empty(); }

  const ShortStr end_;
  int form_ = kKindAnsi;
  int national_ = 0;
  bool eightBit_ = false, rmcos_ = false, html_ = false;
  uint8_t euro_ = 0;
  uint32_t codePage_ = kCharsetNone;
  std::string block_, rawBlock_, pending_;
  bool done_ = false, aborted_ = false, blockReceived_ = false, rescanning_ = false;
  bool holding_ = false, needHead_ = false;
  std::vector<std::pair<std::string, std::string>> held_;
  std::size_t heldSize_ = 0;
};

}  // namespace

void PassthroughPrint(int kind, const ShortStr& initialText) {
  if (S::HostType.get() == kRmcosHost && WyseType()) {
    if (PrintLinks.receiveHostBlock) PrintLinks.receiveHostBlock();
    return;
  }
  Passthrough(kind).Run(initialText);
}
