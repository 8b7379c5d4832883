// FTPGET and FTPPUT: the address word, the defaults of the open connection, the download
// folder rule for gets, and the replies.
#include "ftpfuncs.h"

#include "COMMWS.h"
#include "args.h"
#include "comm_io.h"
#include "myinet.h"
#include "resstr.h"
#include "state.h"
#include "transmit.h"
#include "vars.h"

namespace {

// The host of the open connection: its HostName text without a port.
std::string DefaultFtpHost() { return ConnectedHost.substr(0, ConnectedHost.find(':')); }

bool HasControlBytes(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

std::string Decoded(std::string text) {
  PercentDecode(text);
  return text;
}

// The last component of a remote path ("/" and "\" both separate).
std::string LastComponent(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Reply(bool statusForm, bool ok) {
  if (statusForm)
    SetHostReply(ok ? "00" : "01");
  else if (!ok)
    FunctionStatus.recognised = false;  // the caller shows "INVALID FUNCTION"
}

}  // namespace

FtpAddress ParseFtpAddress(const std::string& address) {
  FtpAddress a;
  a.user = S::UserName.get();
  a.host = DefaultFtpHost();
  bool passwordGiven = false;
  std::size_t at = address.find('@');
  if (at == std::string::npos) {
    a.remotePath = address;
  } else {
    std::string user = address.substr(0, at);
    std::string rest = address.substr(at + 1);
    if (std::size_t colon = user.find(':'); colon != std::string::npos) {
      a.password = Decoded(user.substr(colon + 1));
      passwordGiven = true;
      user.erase(colon);
    }
    a.user = Decoded(user);
    std::size_t slash = rest.find('/');
    a.valid = slash != std::string::npos;
    if (!a.valid) return a;
    a.host = rest.substr(0, slash);
    a.remotePath = rest.substr(slash + 1);
    if (std::size_t colon = a.host.find(':'); colon != std::string::npos) {
      int32_t port = 0;
      a.valid = WholeWordNumber(a.host.substr(colon + 1), port) && port > 0 && port <= 65535;
      a.port = static_cast<uint32_t>(port);
      a.host = Decoded(a.host.substr(0, colon));
    }
  }
  // The stored password is for the connected host only, never for a host the line names.
  if (!passwordGiven) a.password = SameTextNoCase(a.host, DefaultFtpHost()) ? UnscramblePassword(S::Password.get()) : "";
  if (HasControlBytes(a.user) || HasControlBytes(a.password) || HasControlBytes(a.host)) a.valid = false;
  return a;
}

void FtpFunction(FuncCall& call) {
  const FuncCode code = call.code;
  const bool get = code == FuncCode::kFtpget || code == FuncCode::kFtpgetS;
  const bool statusForm = code == FuncCode::kFtpgetS || code == FuncCode::kFtpputS;
  if (!WinInetBound) LoadWinInet();
  if (!WinInetBound) {
    FunctionStatus.recognised = false;  // also the "/S" forms, which then answer nothing
    return;
  }
  ShortStr word = ExpandArgVariables(call, NextArgWord(call));
  const bool image = !SameTextNoCase(word, "ASCII");
  if (!image) word = ExpandArgVariables(call, NextArgWord(call));
  ShortStr local = ExpandArgVariables(call, NextArgWord(call));
  if (ArgumentBad(call)) return;

  FtpAddress a = ParseFtpAddress(word);
  if (local.empty()) local = LastComponent(a.remotePath);
  if (get) {
    std::string target;
    if (!OutputTargetFor(local, target)) {
      if (statusForm)
        SetHostReply("03");
      else
        ShowError(ResString(616) + S::DownloadDir.get());
      return;
    }
    local = target;
  }
  bool ok = a.valid && !local.empty() && S::CommType.get() == kCommWinsock &&
            FtpTransferFile(a.host, a.port, a.user, get, image, local, a.remotePath, a.password);
  if (ok && get) NoteReceivedFile(local);
  Reply(statusForm, ok);
}

namespace {

const FuncHandlerEntry kFtpHandlers[] = {
    {FuncCode::kFtpget, FtpFunction},
    {FuncCode::kFtpgetS, FtpFunction},
    {FuncCode::kFtpput, FtpFunction},
    {FuncCode::kFtpputS, FtpFunction},
};

}  // namespace

std::span<const FuncHandlerEntry> FtpHandlers() { return kFtpHandlers; }
