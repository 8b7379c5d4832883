// hostferry: copy a file from the PC to this UNIX host through ORVEX32D.
//
//   hostferry unixfilename [pcfilename]      (the PC name defaults to the UNIX name)
//
// One plain POSIX source with no other files: copy it to the host and build it
// with "c++ -o hostferry hostferry.cpp".
//
// The dialogue on the terminal line (standard input and output):
//   we send   FS "CLOSEI" GS LF                ends any transfer the emulator still had open
//   we send   FS "OPENI/S " pcfilename GS LF   the emulator opens the PC file as a text file
//   PC sends  "00" CR (opened) or "01" CR (not found, I/O error)
//   we send   FS "TRANSMIT TRAILER " ^D GS LF
//   PC sends  every line of the file followed by CR, then ^D CR at the end of the file.
//             A line longer than 255 characters comes in pieces of 255 with no CR
//             between them; an empty line is a lone CR. The emulator does not wait for
//             prompts between lines on a UNIX host; the terminal driver's XOFF/XON
//             (IXOFF) paces it.
//   we send   BEL at the end marker, or FS "transmit off" GS LF after a failure.
// Bytes are stored as the terminal driver hands them over, so with the usual CR-to-NL
// input mapping every line ends in LF.
//
// How the PC reads its text file (the emulator's TRANSMIT follows the same rule):
//   - a line ends at CR LF, at LF alone or at CR alone; the line end itself is not
//     sent, one CR follows every line, and a last line without a line end gets one too.
//     A lone CR inside the PC file therefore arrives here as a line end.
//   - ^Z (0x1A) is the DOS end-of-file mark: the text ends at the first ^Z, which is
//     not sent, nor anything after it.
//   - ^D (0x04) cannot be carried: it is the end marker. What follows the marker is
//     read and thrown away, so it never reaches the shell as typed input.
//
// Safety of the host side:
//   - the UNIX file is written under a temporary name in its folder and renamed over
//     the UNIX name only after a complete transfer, so a missing PC file or a failed
//     transfer leaves an existing file as it was. A name that is not a plain file (a
//     device such as /dev/null, a FIFO, a symbolic link), or a plain file in a folder
//     where no temporary file can be made, is written in place, and only truncated
//     once the PC has answered "00".
//   - for the transfer the terminal has canonical input, signal keys (ISIG), output
//     flow control (IXON) and extended input processing (IEXTEN) off, so ^C, ^Z, ^S,
//     ^Q or ^V in the data are stored like any other byte. The saved settings come back
//     on every exit, signals included, after pending input has been thrown away.
//   - a long silence on the line ends the command with status 1. The limit is 60
//     seconds; the environment variable HOSTFERRY_TIMEOUT (seconds) changes it.

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// ---- globals ----
char pcfilename[256];         // the PC file name and a terminating NUL
char bufr[8000];              // function text, then the output buffer for received bytes
size_t i;                     // bytes in bufr
unsigned char ch;             // the last byte read
unsigned long linecount;      // line feeds received
unsigned long bytecount;      // bytes stored
struct termios tt_save;       // the terminal as we found it
struct termios tt_work;       // the terminal during the transfer
ssize_t result;               // the count returned by the last write

const char *unixfilename;     // the name given on the command line
int unix_fd = -1;             // where received bytes go (the temporary file or the name)
bool in_place;                // writing straight into unixfilename
bool truncate_later;          // in place, plain file: truncate once the PC has opened its file
char temp_name[4096];         // the temporary file while it exists
int silence_ms = 60 * 1000;   // give up after this long without a byte

// Read by the signal handler, so plain flags and fixed texts only.
volatile sig_atomic_t terminal_changed;
volatile sig_atomic_t transfer_started;
volatile sig_atomic_t temp_exists;

const char kTransmitOffLine[] = "\x1ctransmit off\x1d\n";
const int kEndMarker = 0x04;
// The emulator reads at most 254 bytes of a function line; "OPENI/S " takes 8.
const size_t kMaxPcName = 254 - 8;
const int kQuietMs = 300;           // the line counts as quiet after this long
const int kDiscardLimitMs = 3000;   // never wait longer than this for it

// ---- small helpers ----
void message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fflush(stdout);
}

// Writes all n bytes unless the file refuses; result and errno tell what the last write did.
bool write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    result = write(fd, p, n);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    p += result;
    n -= static_cast<size_t>(result);
  }
  return true;
}

void report_write_failure() {
  if (result < 0 && errno == EBADF) message("EBADF");
  else if (result < 0 && errno == ENOSPC) message("ENOSPC");
  else message("ERROR ON WRITE IN UNIX");
}

// FS, the function text, GS, LF: an in-band function line for the emulator.
void send_command(const char *text) {
  int n = snprintf(bufr, sizeof bufr, "\x1c%s\x1d\n", text);
  write_all(STDOUT_FILENO, bufr, static_cast<size_t>(n));
}

long now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// True when standard input has something to read (or has ended) within ms.
bool wait_for_input(int ms) {
  long deadline = now_ms() + ms;
  for (;;) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    long left = deadline - now_ms();
    int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

// ---- the UNIX file ----
void drop_unix_file() {
  if (temp_exists) unlink(temp_name);
  temp_exists = 0;
}

bool open_in_place(const char *name) {
  unix_fd = open(name, O_WRONLY | O_CREAT, 0666);
  if (unix_fd < 0) return false;
  struct stat st;
  in_place = true;
  truncate_later = fstat(unix_fd, &st) == 0 && S_ISREG(st.st_mode);
  return true;
}

// A temporary file beside the UNIX name, with the mode the file has or would get.
bool open_temp_file(const char *name, const struct stat *existing) {
  const char *slash = strrchr(name, '/');
  int dir_len = slash ? static_cast<int>(slash - name + 1) : 0;
  int n = snprintf(temp_name, sizeof temp_name, "%.*s.hostferry.XXXXXX", dir_len, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof temp_name) return false;
  unix_fd = mkstemp(temp_name);
  if (unix_fd < 0) return false;
  temp_exists = 1;
  mode_t mask = umask(0);
  umask(mask);
  fchmod(unix_fd, existing ? (existing->st_mode & 07777) : (0666 & ~mask));
  return true;
}

bool open_unix_file(const char *name) {
  struct stat st;
  if (lstat(name, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return open_in_place(name);
    return open_temp_file(name, &st) || open_in_place(name);
  }
  return errno == ENOENT && open_temp_file(name, nullptr);
}

// The PC has its file open: now an in-place plain file may lose its old contents.
bool start_unix_file() {
  return !truncate_later || ftruncate(unix_fd, 0) == 0;
}

bool store(const char *p, size_t n) {
  if (write_all(unix_fd, p, n)) return true;
  report_write_failure();
  return false;
}

// A complete transfer: the temporary file reaches the disk and takes the UNIX name.
bool keep_unix_file() {
  bool ok = in_place || fsync(unix_fd) == 0;
  ok = close(unix_fd) == 0 && ok;
  unix_fd = -1;
  if (ok && !in_place) ok = rename(temp_name, unixfilename) == 0;
  if (ok) {
    temp_exists = 0;
    return true;
  }
  result = -1;
  report_write_failure();
  return false;
}

// ---- the terminal ----
void set_transfer_mode() {
  if (tcgetattr(STDIN_FILENO, &tt_save) != 0) return;  // not a terminal: nothing to change
  tt_work = tt_save;
  tt_work.c_lflag &= ~(ICANON | ISIG | IEXTEN);
  tt_work.c_iflag &= ~IXON;
  tt_work.c_iflag |= IXOFF;  // the driver holds the emulator with XOFF when its buffer fills
  tt_work.c_cc[VMIN] = 4;
  tt_work.c_cc[VTIME] = 2;
  terminal_changed = 1;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &tt_work);
}

// Pending input is thrown away first, so nothing of the transfer reaches the shell.
void restore_terminal() {
  if (!terminal_changed) return;
  tcdrain(STDIN_FILENO);
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &tt_save);
  terminal_changed = 0;
}

// Reads and drops bytes until the line has been quiet for a moment (bounded).
void discard_until_quiet() {
  char scratch[512];
  long give_up_at = now_ms() + kDiscardLimitMs;
  while (now_ms() < give_up_at && wait_for_input(kQuietMs)) {
    ssize_t n = read(STDIN_FILENO, scratch, sizeof scratch);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
}

// Nothing here may wait for the emulator, which may have stopped reading: the transmit-off
// line is written without blocking and the terminal is restored at once.
void on_signal(int) {
  if (transfer_started) {
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
    ssize_t ignored = write(STDOUT_FILENO, kTransmitOffLine, sizeof kTransmitOffLine - 1);
    (void)ignored;
    if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags);
  }
  if (terminal_changed) {
    tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &tt_save);
  }
  if (temp_exists) unlink(temp_name);
  _exit(1);
}

void catch_signals() {
  const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM};
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : signals) sigaddset(&sa.sa_mask, s);
  for (int s : signals) sigaction(s, &sa, nullptr);
}

// Every failure ends here: stop the emulator, clean the line, keep the old file.
[[noreturn]] void give_up() {
  if (transfer_started) {
    send_command("transmit off");
    discard_until_quiet();
  }
  restore_terminal();
  drop_unix_file();
  exit(1);
}

void silence_message() {
  message("No data from PC for %d seconds\n", silence_ms / 1000);
}

// ---- the dialogue ----
// The transfer carries text: say so under the format, so nobody sends a picture or an
// archive and takes the short file for a copy.
const char kTextOnly[] =
    "Copies a PC text file through the emulator: the PC file is read as text, every line\n"
    "arrives ending in LF, and the file ends at the first ^D or ^Z byte (0x04, 0x1A), so\n"
    "a binary file (picture, archive, program) arrives cut short. The PC name is a path\n"
    "on the emulator's machine (a bare name lies in its working folder). Example:\n"
    "  hostferry notes.txt /home/me/notes.txt\n";

[[noreturn]] void usage() {
  message("Format is: hostferry <unixfilename> [<pcfilename>]\n\n");
  message("%s", kTextOnly);
  exit(1);
}

// The name travels inside a function line: it must fit and hold no control byte
// (a GS, US, DC3 or line end would cut the line short on the PC).
bool pc_name_fits(const char *name) {
  size_t n = strlen(name);
  if (n == 0 || n > kMaxPcName) return false;
  for (size_t k = 0; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(name[k]);
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

void read_silence_limit() {
  const char *text = getenv("HOSTFERRY_TIMEOUT");
  if (!text || !*text) return;
  long seconds = strtol(text, nullptr, 10);
  if (seconds < 1) seconds = 1;
  if (seconds > 86400) seconds = 86400;
  silence_ms = static_cast<int>(seconds * 1000);
}

enum class Reply { Done, Refused, Silence, Ended };

// The emulator answers "00" or "01" followed by CR (LF when the driver maps it, and
// perhaps a further LF); anything but "00" means the PC file is not open.
Reply read_reply() {
  char line[16];
  size_t len = 0;
  char scratch[64];
  for (;;) {
    if (!wait_for_input(silence_ms)) return Reply::Silence;
    ssize_t n = read(STDIN_FILENO, scratch, sizeof scratch);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Reply::Ended;
    for (ssize_t k = 0; k < n; ++k) {
      char c = scratch[k];
      if (c == '\r' || c == '\n') {
        if (len == 0) continue;
        return len == 2 && line[0] == '0' && line[1] == '0' ? Reply::Done : Reply::Refused;
      }
      if (len == sizeof line) return Reply::Refused;
      line[len++] = c;
    }
  }
}

void ask_pc_side() {
  tcflush(STDIN_FILENO, TCIFLUSH);  // typed-ahead keys are not the answer
  send_command("CLOSEI");
  char text[300];
  snprintf(text, sizeof text, "OPENI/S %s", pcfilename);
  send_command(text);
  Reply reply = read_reply();
  if (reply == Reply::Done) return;
  if (reply == Reply::Refused) {
    message("Can't open PC file named %s\n", pcfilename);
  } else if (reply == Reply::Silence) {
    send_command("CLOSEI");  // the PC may still open the file after we stopped waiting
    silence_message();
  }
  give_up();
}

// The end marker: store what the buffer holds, keep the file, report.
[[noreturn]] void end_of_transfer() {
  write_all(STDOUT_FILENO, "\a", 1);
  if (i > 0 && !store(bufr, i)) give_up();
  discard_until_quiet();  // the CR after the marker, and anything a ^D in the text left
  if (!keep_unix_file()) give_up();
  restore_terminal();
  message("Lines: %lu  Bytes: %lu\n", linecount, bytecount);
  exit(0);
}

[[noreturn]] void receive_file() {
  char chunk[512];
  i = 0;
  linecount = 0;
  bytecount = 0;
  for (;;) {
    if (!wait_for_input(silence_ms)) {
      silence_message();
      give_up();
    }
    ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) give_up();  // the line ended before the end marker
    for (ssize_t k = 0; k < n; ++k) {
      ch = static_cast<unsigned char>(chunk[k]);
      if (ch == kEndMarker) end_of_transfer();
      if (ch == '\n') ++linecount;
      ++bytecount;
      bufr[i++] = static_cast<char>(ch);
      if (i == sizeof bufr) {
        if (!store(bufr, i)) give_up();
        i = 0;
      }
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) usage();
  const char *pc = argc > 2 ? argv[2] : argv[1];
  if (!pc_name_fits(pc)) usage();
  snprintf(pcfilename, sizeof pcfilename, "%s", pc);
  unixfilename = argv[1];
  read_silence_limit();
  catch_signals();

  if (!open_unix_file(unixfilename)) {
    message("Can not open %s\n", unixfilename);
    return 1;
  }
  set_transfer_mode();
  ask_pc_side();
  if (!start_unix_file()) {
    message("Can not open %s\n", unixfilename);
    give_up();
  }
  tcflush(STDIN_FILENO, TCIFLUSH);  // a line feed after the answer is not file data
  transfer_started = 1;
  char text[32];
  snprintf(text, sizeof text, "TRANSMIT TRAILER %c", kEndMarker);
  send_command(text);
  receive_file();
}
