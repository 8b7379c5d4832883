// FTP get and put over the platform's FTP client.
#include "myinet.h"

#include "platform/inet/ftp.h"
#include "services.h"
#include "state.h"

// ---- Unit state ----
bool WinInetBound = false;

namespace {
constexpr const char* kAgentName = "OrvexWin";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

void ResetInet() {
  // The binding lasts for the rest of the program; only the handles go.
  plat::ResetInternet();
}

void LoadWinInet() { WinInetBound = plat::InternetLibraryReady(); }

void PercentDecode(std::string& text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%' || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) continue;
    text[i] = static_cast<char>(HexCharToNibble(text[i + 1]) * 16 + HexCharToNibble(text[i + 2]));
    text.erase(i + 1, 2);
  }
}

bool FtpTransferFile(const std::string& host, uint32_t port, const std::string& user, bool get, bool image,
                     const std::string& localName, const std::string& remotePath, const std::string& password) {
  plat::InternetHandle internet = plat::InternetOpen(kAgentName);
  plat::InternetHandle connection = plat::InternetConnect(internet, host, port, user, password);
  const std::string local = plat::ResolveDosPath(localName);
  // While the server answers (or stalls), the window, the abort key (F9, Alt+A) and the
  // session's end keep working; either of the last two stops the transfer.
  plat::SetFtpWaitHook([] {
    Services.pollKeyboard(false);
    return !UserAbort && !SessionEnding();
  });
  bool ok = get ? plat::FtpGetFile(connection, remotePath, local, !image)
                : plat::FtpPutFile(connection, local, remotePath, !image);
  plat::SetFtpWaitHook(nullptr);
  plat::InternetCloseHandle(connection);
  plat::InternetCloseHandle(internet);
  return ok;
}
