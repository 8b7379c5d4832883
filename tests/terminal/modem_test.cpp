// Modem dialing against a fake Hayes modem on the far end of a pty: it answers each
// command line with the next reply of its script and notes when every command came.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "comm_support.h"
#include "functions.h"
#include "hostprompt.h"
#include "modem.h"
#include "screen.h"
#include "screendump.h"
#include "services.h"
#include "state.h"

using namespace commtest;

namespace {

struct Step {
  std::string command;  // the command line expected, without its CR
  std::string reply;    // what the modem sends back (echo included)
};

class FakeModem {
 public:
  FakeModem(int master, std::vector<Step> script) : master_(master), script_(std::move(script)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeModem() {
    stop_ = true;
    thread_.join();
  }
  // Sends bytes unasked every period until the first command arrives (a chatty line).
  void ChatterUntilFirstCommand(const std::string& bytes, int periodMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    chatter_ = bytes;
    chatterMs_ = periodMs;
  }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  // Milliseconds from the modem's start to the n-th command.
  uint64_t ArrivedAt(std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    return n < times_.size() ? times_[n] - start_ : UINT64_MAX;
  }

 private:
  void Run() {
    std::string line;
    uint64_t nextChatter = 0;
    while (!stop_) {
      std::string got = ReadFor(master_, 10);
      for (char c : got) {
        if (c == '\r') {
          Command(line);
          line.clear();
        } else {
          line.push_back(c);
          if (line == "+++") {  // the escape has no CR
            Command(line);
            line.clear();
          }
        }
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (!chatter_.empty() && commands_.empty() && Now() >= nextChatter) {
        WriteAll(master_, chatter_);
        nextChatter = Now() + static_cast<uint64_t>(chatterMs_);
      }
    }
  }
  void Command(const std::string& line) {
    std::string reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(line);
      times_.push_back(Now());
      if (next_ < script_.size() && script_[next_].command == line) reply = script_[next_++].reply;
    }
    WriteAll(master_, reply);
  }

  int master_;
  std::vector<Step> script_;
  std::size_t next_ = 0;
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::vector<uint64_t> times_;
  uint64_t start_ = Now();
  std::string chatter_;
  int chatterMs_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const std::string kOk = "ATV1E1\r\r\nOK\r\n";

std::string Dialled(const std::string& number, const std::string& result) {
  return "ATD" + number + "\r\r\n" + result + "\r\n";
}

class Modem : public LineTest {
 protected:
  PtyPair pty;
  void SetUp() override {
    LineTest::SetUp();
    ResetScreenModel();
    InitScreenBuffer(0);
    UseSerialPty(pty);
    ASSERT_EQ(CommOpen(true), 0);
    Mark();
  }
  // Message boxes since the last mark.
  std::size_t mark_ = 0;
  void Mark() { mark_ = plat::MessageBoxLog().size(); }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    const auto& log = plat::MessageBoxLog();
    for (std::size_t i = mark_; i < log.size(); ++i) out.push_back(log[i].text);
    return out;
  }
  static uint64_t Timed(const std::function<void()>& run) {
    uint64_t start = Now();
    run();
    return Now() - start;
  }
};

TEST_F(Modem, RedialsAfterBusyWaitingBetweenAndStoresTheValues) {
  FakeModem modem(pty.master, {{"ATV1E1", kOk},
                               {"ATD5551234", Dialled("5551234", "BUSY")},
                               {"ATV1E1", kOk},
                               {"ATD5551234", Dialled("5551234", "BUSY")},
                               {"ATV1E1", kOk},
                               {"ATD5551234", Dialled("5551234", "RING\r\nRING\r\nCONNECT 9600")}});
  ScreenGoto(3, 1);
  ScreenSaveCursor();  // as the FUNCTION prompt does before it runs the line
  ExecFunctionLine("DIAL 5551234 5 2", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(modem.Commands().size(), 6u);
  EXPECT_EQ(S::DialNumber.get(), "5551234");
  EXPECT_EQ(S::DialWait.get(), 5);
  EXPECT_EQ(S::DialRetries.get(), 2);
  // After a busy call: the WAIT (half a second), then the drain of at least a second.
  EXPECT_GE(modem.ArrivedAt(2) - modem.ArrivedAt(1), 1400u);
  const std::string screen = ScreenDumpText();
  EXPECT_NE(screen.find("BUSY"), std::string::npos);
  EXPECT_NE(screen.find("RING"), std::string::npos);
  EXPECT_NE(screen.find("CONNECT 9600"), std::string::npos);
  EXPECT_FALSE(HostPromptState.EchoSuppressed);
  // The lines start where the function was called, and the cursor the caller puts back
  // stays below them, so host output never overwrites them.
  EXPECT_EQ(ScreenReadLine(3, 1, 10, false, 0, false, false), "ATD5551234");
  ScreenRestoreCursor();
  EXPECT_EQ(ScreenReadLine(ScreenCursorRow() - 1, 1, 12, false, 0, false, false), "CONNECT 9600");
}

// With ReceiveQuiet on, replies are not shown and received data stays quiet through the
// wait between a busy call and the redial; it is back on once DIAL ends.
TEST_F(Modem, ReceiveQuietHoldsAcrossRedials) {
  S::ReceiveQuiet.set(1);
  FakeModem modem(pty.master, {{"ATV1E1", kOk},
                               {"ATD42", Dialled("42", "BUSY")},
                               {"ATV1E1", kOk},
                               {"ATD42", Dialled("42", "CONNECT")}});
  const auto wait = ModemLinks.wait;
  std::vector<bool> quietInWait;
  ModemLinks.wait = [&](const std::string& tenths) {
    quietInWait.push_back(HostPromptState.EchoSuppressed);
    wait(tenths);
  };
  ExecFunctionLine("DIAL 42 1 1", 0);
  ModemLinks.wait = wait;
  EXPECT_EQ(modem.Commands().size(), 4u);
  EXPECT_EQ(quietInWait, std::vector<bool>{true});
  EXPECT_FALSE(HostPromptState.EchoSuppressed);
  EXPECT_EQ(ScreenDumpText().find("BUSY"), std::string::npos);
}

TEST_F(Modem, NoArgumentsRedialTheStoredNumber) {
  S::DialNumber.set("777");
  S::DialWait.set(1);
  S::DialRetries.set(0);
  FakeModem modem(pty.master, {{"ATV1E1", kOk}, {"ATD777", Dialled("777", "CONNECT")}});
  ExecFunctionLine("DIAL", 0);
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATV1E1", "ATD777"}));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Modem, NumericRepliesAreUnderstood) {
  FakeModem modem(pty.master, {{"ATV1E1", "0\r"},
                               {"ATD1", "7\r"},
                               {"ATV1E1", "0\r"},
                               {"ATD1", "1\r"}});
  ExecFunctionLine("DIAL 1 0 1", 0);
  EXPECT_EQ(modem.Commands().size(), 4u);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Modem, AModemThatAnswersErrorIsABadStatus) {
  FakeModem modem(pty.master, {{"ATV1E1", "ATV1E1\r\r\nERROR\r\n"}});
  ExecFunctionLine("DIAL 123", 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"BAD MODEM STATUS: ERROR"}));
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATV1E1"}));
}

TEST_F(Modem, ASilentModemIsNotRespondingAfterThreeSeconds) {
  FakeModem modem(pty.master, {});
  uint64_t took = Timed([] { ExecFunctionLine("DIAL 123", 0); });
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Modem not responding"}));
  EXPECT_GE(took, 4000u);  // a second's drain, then three seconds for the answer
  EXPECT_LT(took, 8000u);
}

// Only a connect result is a call made: the refusals of the modem are not redialled and
// not reported as success.
TEST_F(Modem, ResultsOtherThanConnectOrFailureAreBadStatus) {
  for (const char* result : {"ERROR", "DELAYED", "BLACKLISTED", "NO DIAL TONE", "4"}) {
    Mark();
    FakeModem modem(pty.master, {{"ATV1E1", kOk}, {"ATD9", Dialled("9", result)}});
    ExecFunctionLine("DIAL 9 0 3", 0);
    EXPECT_EQ(Messages(), (std::vector<std::string>{std::string("BAD MODEM STATUS: ") + result})) << result;
    EXPECT_EQ(modem.Commands().size(), 2u) << result;
  }
}

TEST_F(Modem, EveryAttemptBusyShowsTheLastResult) {
  FakeModem modem(pty.master, {{"ATV1E1", kOk}, {"ATD9", Dialled("9", "NO CARRIER")}});
  ExecFunctionLine("DIAL 9 0 0", 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"BAD MODEM STATUS: NO CARRIER"}));
}

TEST_F(Modem, BadWaitOrRetriesDialNothing) {
  FakeModem modem(pty.master, {});
  for (const char* line : {"DIAL 123 5 x", "DIAL 123 -1", "DIAL 123 5 70000", "DIAL \"1\rATS0=1\""}) {
    Mark();
    ExecFunctionLine(line, 0);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"INVALID FUNCTION"})) << line;
  }
  EXPECT_TRUE(modem.Commands().empty());
  EXPECT_EQ(S::DialNumber.get(), "");
}

// A line that never falls silent holds the drain before dialing for ten seconds at most.
TEST_F(Modem, TheDrainOfAChattyLineEnds) {
  FakeModem modem(pty.master, {{"ATV1E1", kOk}, {"ATD5", Dialled("5", "CONNECT")}});
  modem.ChatterUntilFirstCommand("noise ", 100);
  uint64_t took = Timed([] { ExecFunctionLine("DIAL 5", 0); });
  EXPECT_EQ(modem.Commands().size(), 2u);
  EXPECT_TRUE(Messages().empty());
  EXPECT_GE(took, 9500u);
  EXPECT_LT(took, 15000u);
  EXPECT_NE(ScreenDumpText().find("noise"), std::string::npos);
}

TEST_F(Modem, TheAbortKeyEndsTheDrainSilently) {
  FakeModem modem(pty.master, {});
  modem.ChatterUntilFirstCommand("noise ", 50);
  int polls = 0;
  Services.pollKeyboard = [&polls](bool) {
    if (++polls == 20) UserAbort = true;  // F9 pressed while the line is drained
  };
  uint64_t took = Timed([] { ExecFunctionLine("DIAL 5", 0); });
  InstallUnitLinks();
  EXPECT_LT(took, 3000u);
  EXPECT_TRUE(modem.Commands().empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Modem, AnAbortBeforeDialingDialsNothing) {
  FakeModem modem(pty.master, {});
  UserAbort = true;
  ExecFunctionLine("DIAL 5", 0);
  ExecFunctionLine("HANGUP", 0);
  EXPECT_TRUE(modem.Commands().empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Modem, HangupEscapesAfterASecondOfSilenceAndHangsUp) {
  FakeModem modem(pty.master, {{"+++", "OK\r\n"}, {"ATH", "ATH\r\r\nOK\r\n"}});
  uint64_t start = Now();
  ExecFunctionLine("HANGUP", 0);
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"+++", "ATH"}));
  EXPECT_TRUE(Messages().empty());
  // Nothing went out in the guard time before the escape.
  EXPECT_GE(Now() - start, 1000u);
  EXPECT_NE(ScreenDumpText().find("ATH"), std::string::npos);
}

TEST_F(Modem, HangupWithoutOkIsNotResponding) {
  for (std::vector<Step> script : {std::vector<Step>{}, std::vector<Step>{{"+++", "OK\r\n"}},
                                   std::vector<Step>{{"+++", "OK\r\n"}, {"ATH", "ATH\r\r\nERROR\r\n"}}}) {
    Mark();
    FakeModem modem(pty.master, script);
    ExecFunctionLine("HANGUP", 0);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Modem not responding"}));
  }
}

TEST_F(Modem, ReplyLinesAreUpperCasedWithoutControlsAndCutAt80) {
  WriteAll(pty.master, "\n co\x01nnect 2400\r" + std::string(100, 'x'));
  ShortStr reply;
  ASSERT_TRUE(ReadModemReply(reply, 2));
  EXPECT_EQ(reply, " CONNECT 2400");
  ASSERT_TRUE(ReadModemReply(reply, 2));
  EXPECT_EQ(reply, std::string(80, 'X'));
  EXPECT_FALSE(ReadModemReply(reply, 1));  // the rest has no CR
  EXPECT_EQ(reply, std::string(20, 'X'));
}

}  // namespace
