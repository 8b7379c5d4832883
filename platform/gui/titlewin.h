// Top-level windows of other processes, found by their exact title, and messages posted to
// them. A program lets others find its window by listening on a UNIX socket whose name is
// made from the title, in a folder only its user can enter ($XDG_RUNTIME_DIR/<scope>, or
// /tmp/<scope>-<uid> without one); a program of another user is not heard. Posting to a
// title nobody listens to finds no window, and a socket left by an ended program is
// removed then.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

struct PostedMessage {
  uint32_t message = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
};

class TitleListener {
 public:
  using Handler = std::function<void(const PostedMessage&)>;
  TitleListener() = default;
  ~TitleListener();
  TitleListener(const TitleListener&) = delete;
  TitleListener& operator=(const TitleListener&) = delete;

  // Listens under the title (a new title moves the socket); messages posted to it reach
  // the handler from the program's message pump, in the order they were posted. False
  // when another live program listens under the title already, or no socket can be made.
  bool Listen(const std::string& scope, const std::string& title, Handler handler);
  void Stop();
  const std::string& Title() const { return title_; }
  bool Listening() const { return fd_ >= 0; }

 private:
  void Accept();
  int fd_ = -1;
  int watch_ = 0;
  std::string title_, path_;
  Handler handler_;
};

// The start-up lock of a title: a program that looks for the window of a title and, when
// there is none, opens its own holds it from the look until its window listens, so copies
// started at once take turns and only the first opens a window (an flock on a file beside
// the title's socket; the system drops it when the program ends). The wait for it runs the
// pump (signals go on) and ends without the lock when a WM_QUIT is queued or after 30 s.
class TitleLock {
 public:
  TitleLock(const std::string& scope, const std::string& title);
  ~TitleLock() { Release(); }
  TitleLock(const TitleLock&) = delete;
  TitleLock& operator=(const TitleLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// Posts the messages to the window of that exact title; false when no program listens
// under it.
bool PostToWindowByTitle(const std::string& scope, const std::string& title, const std::vector<PostedMessage>& messages);

// The folder of the sockets ("" when no safe folder can be had).
std::string TitleSocketFolder(const std::string& scope);

}  // namespace plat
