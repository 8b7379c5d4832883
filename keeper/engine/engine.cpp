#include "engine.h"

#include <random>

#include "clock.h"
#include "filelog.h"
#include "helpers.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/timeutil.h"
#include "platform/ras/signal.h"
#include "records.h"
#include "settings.h"
#include "string_table.h"
#include "view.h"

namespace keeper {

namespace {

// The dialer that receives dial notifications, the activity-signal call counter and the
// random source of its steps.
CRasDialer* g_notifyDialer = nullptr;
int g_signalCount = 0;
std::minstd_rand g_random(1);

constexpr uint32_t kTestDialWaitMs = 500;
constexpr uint32_t kHangUpWaitMs = 5000;
constexpr uint32_t kPollPauseMs = 50;
constexpr plat::RasConnHandle kSimulatedHandle = 1;

struct FallbackText {
  uint32_t error;
  unsigned id;
};
// Texts of dial errors when the message module has none.
const FallbackText kFallbackTexts[] = {{633, 1158}, {676, 1144}, {677, 1145}, {678, 1146},
                                       {679, 1147}, {680, 1148}, {692, 1155}, {718, 1159}};

struct StateText {
  uint32_t state;
  unsigned id;
};
const StateText kStateTexts[] = {{0x1000, 1124}, {0x1001, 1125}, {0x1002, 1126}, {0x1003, 1127},
                                 {0x2000, 1128}, {0x2001, 1129}};

// Waits about `ms` milliseconds, yielding between checks.
void WaitMs(uint32_t ms) {
  uint32_t start = Clock().TickCount();
  while (Clock().TickCount() - start < ms) Clock().Pause(10);
}

struct WaitCursor {
  explicit WaitCursor(CKeeperView& view) : view(view) { view.BeginWaitCursor(); }
  ~WaitCursor() { view.EndWaitCursor(); }
  CKeeperView& view;
};

}  // namespace

void ResetEngineGlobals(unsigned randomSeed) {
  g_notifyDialer = nullptr;
  ResetLogLines();
  g_signalCount = 0;
  g_random.seed(randomSeed);
}

// ---- texts ----

std::string RasErrorText(uint32_t code) {
  std::string text;
  switch (code) {
    case 0: text = LoadString(1134); break;
    case plat::RAS_ERROR_INVALID_HANDLE: text = LoadString(1135); break;
    case plat::RAS_ERROR_NOT_ENOUGH_MEMORY: text = LoadString(1136); break;
    default:
      text = plat::RasErrorString(code).substr(0, 255);
      if (text.empty()) text = LoadString(1137);
      break;
  }
  return FormatString(1138, text);
}

std::string RasStateText(uint32_t state) {
  if (state <= 23) return LoadString(1100 + state);
  for (const StateText& s : kStateTexts) {
    if (s.state == state) return LoadString(s.id);
  }
  return "";
}

std::string FormatRasMessage(uint32_t code) {
  std::string text;
  GetSystemErrorText(code, text, "RASMSG");
  return text;
}

// ---- the service ----

uint32_t FindRasConnection(const std::string* entry, plat::RasConnection& out) {
  out = {};
  std::vector<plat::RasConnection> list;
  uint32_t err = plat::Ras().EnumConnections(list);
  if (err != 0 || list.empty()) return err;
  if (entry == nullptr) {
    out = list.front();
    return 0;
  }
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->entry == *entry) {
      out = *it;
      break;
    }
  }
  return 0;
}

int RasDialCallback(plat::RasConnHandle connection, uint32_t, uint32_t state, uint32_t error, uint32_t) {
  if (g_notifyDialer) g_notifyDialer->OnDialProgress(connection, state, error);
  return 1;
}

bool SendActivitySignal(int every, bool testMode) {
  ++g_signalCount;
  if (g_signalCount >= every) {
    g_signalCount = 0;
  } else if (g_random() & 1) {
    return false;
  }
  if (testMode) return true;
  // A made-up host name: the tick count in decimal.
  std::string name = std::to_string(static_cast<int32_t>(Clock().TickCount()));
  return plat::SendDnsQueryAsync(name);
}

// ---- CRasDialer ----

CKeeperView& CRasDialer::View() const { return settings ? settings->View() : WindowlessView(); }

CRasDialer::~CRasDialer() {
  if (g_notifyDialer == this) g_notifyDialer = nullptr;
  if (ownConnection != 0 && !testMode) {
    if (plat::Ras().HangUp(ownConnection) == 0) WaitConnectionGone(ownConnection);
  }
}

// The handle rule: the simulated line in test mode; otherwise the entry's connection from
// the service, or the handle of this dialer's own dial while the service lists none.
uint32_t CRasDialer::ConnectionHandle(const std::string* entry, plat::RasConnHandle& handle) {
  handle = 0;
  if (testMode) {
    handle = simulatedState;
    return 0;
  }
  plat::RasConnection conn;
  uint32_t err = FindRasConnection(entry, conn);
  if (err != 0) return err;
  if (conn.handle != 0) {
    handle = conn.handle;
    ownConnection = 0;
  } else {
    handle = ownConnection;
  }
  return 0;
}

void CRasDialer::WaitConnectionGone(plat::RasConnHandle handle) {
  uint32_t start = Clock().TickCount();
  while (Clock().TickCount() - start < kHangUpWaitMs) {
    plat::RasConnStatus status;
    if (plat::Ras().GetConnectStatus(handle, status) != 0 || status.error != 0) break;
    Clock().Pause(kPollPauseMs);
  }
}

void CRasDialer::SetStateFlags(const std::string* entry, uint32_t mask, uint32_t bits, uint32_t event) {
  stateFlags = (stateFlags & ~mask) | bits;
  OnRasEvent(entry, stateFlags, event);
  stateFlags &= ~kStateTransient;
}

uint32_t CRasDialer::GetStatus(const std::string* entry, uint32_t& flags, uint32_t* stateOut) {
  flags = 0;
  uint32_t state = plat::RASCS_Disconnected;
  uint32_t error = 0;
  plat::RasConnHandle handle = 0;
  if (testMode) {
    handle = simulatedState;
    if (simulatedState == 1) state = plat::RASCS_Connected;
  } else {
    error = ConnectionHandle(entry, handle);
    if (handle != 0) {
      plat::RasConnStatus status;
      error = plat::Ras().GetConnectStatus(handle, status);
      if (error == 0) {
        error = status.error;
        state = status.state;
      }
    }
  }
  if (state == plat::RASCS_Connected && (handle == 0 || error != 0)) {
    HangUpAndWait(entry);
    state = plat::RASCS_Disconnected;
    if (error == 0) error = plat::RAS_ERROR_UNKNOWN;
  }
  // A transition found by asking is never this program's own.
  if ((stateFlags & kStateConnected) && state != plat::RASCS_Connected) {
    SetStateFlags(entry, 0x1FF, 0, plat::RASCS_Disconnected);
  } else if (!(stateFlags & kStateConnected) && state == plat::RASCS_Connected) {
    SetStateFlags(entry, 0x1FF, kStateConnected, plat::RASCS_Connected);
  }
  if (stateOut) *stateOut = state;
  flags = stateFlags;
  return error;
}

uint32_t CRasDialer::StartRasDial(const std::string& entry, const std::string& user, const std::string& password,
                                  const std::string& domain) {
  plat::RasConnHandle existing = 0;
  ConnectionHandle(&entry, existing);
  SetStateFlags(&entry, 0xFF, kStateConnecting | kStateOwn, 0);
  uint32_t result = 0;
  if (testMode) {
    if (simulatedState == 1) {
      result = plat::RAS_ERROR_ALREADY_OPEN;
    } else {
      simulatedState = 1;
      WaitMs(kTestDialWaitMs);
      OnDialProgress(kSimulatedHandle, plat::RASCS_Connected, 0);
      return 0;
    }
  } else if (existing != 0) {
    // Another program's connection of the entry: it is not ours to hang up.
    SetStateFlags(&entry, 0xFF, kStateTransient, 0);
    return plat::RAS_ERROR_ASYNC_PENDING;
  } else {
    plat::RasDialParams params{entry, user, password, domain};
    g_notifyDialer = this;
    ownConnection = 0;
    result = plat::Ras().Dial(params, [](plat::RasConnHandle c, uint32_t s, uint32_t e) { RasDialCallback(c, 0, s, e, 0); },
                              ownConnection);
    if (result == 0 && ownConnection == 0) result = plat::RAS_ERROR_UNKNOWN;
  }
  if (result != 0) HangUpAndWait(&entry);
  return result;
}

void CRasDialer::OnDialProgress(plat::RasConnHandle connection, uint32_t state, uint32_t error) {
  if (testMode && failDialups) {
    state = 6;
    error = plat::RAS_ERROR_UNKNOWN;
  }
  if (state != 6) {
    std::string text = RasStateText(state);
    if (!text.empty()) LogLine(text[0] == '>' ? kLogProgress : kLogDialing, true, text);
  }
  if (!testMode) {
    if (ownConnection != 0 && ownConnection != connection) {
      LogLine(kLogError, true, "Error: Faulty driver - please report error to Velmo");
    }
    if (ownConnection == 0) ownConnection = connection;
  }
  // The marker of the line: the simulated state in test mode, the own handle otherwise.
  auto clearMarker = [&](bool keepSimulated) {
    if (testMode) {
      if (!(keepSimulated && simulatedState == 1)) simulatedState = 0;
    } else if (!(keepSimulated && ownConnection == kSimulatedHandle)) {
      ownConnection = 0;
    }
  };
  if (error != 0) {
    // The message module's text, else the fallback table; a code without any text is
    // logged by its number alone.
    std::string text = FormatRasMessage(error);
    for (const FallbackText& f : kFallbackTexts) {
      if (text.empty() && f.error == error) text = LoadString(f.id);
    }
    std::string number = std::to_string(error);
    LogLine(kLogError, true, FormatString(1138, text.empty() ? number : number + ": " + text));
    state = plat::RASCS_Disconnected;
  }
  if (state == plat::RASCS_Connected) {
    clearMarker(true);
    redialCount = 0;
    failureTick = Clock().TickCount();
    SetStateFlags(nullptr, 0xFF, kStateConnected, plat::RASCS_Connected);
  } else if (state == plat::RASCS_Disconnected) {
    clearMarker(false);
    redialCount = redialCount < 0 ? 1 : redialCount + 1;
    failureTick = Clock().TickCount();
    SetStateFlags(nullptr, 0xFF, kStateTransient, plat::RASCS_Disconnected);
  } else {
    SetStateFlags(nullptr, 0xFF, kStateConnecting, state);
  }
}

uint32_t CRasDialer::HangUpAndWait(const std::string* entry) {
  plat::RasConnHandle handle = 0;
  uint32_t enumError = ConnectionHandle(entry, handle);
  uint32_t remembered = stateFlags;
  SetStateFlags(entry, 0xFF, kStateDisconnecting | kStateOwn, 0);
  uint32_t result = 0;
  if (testMode) {
    if (simulatedState == 1) WaitMs(kTestDialWaitMs);
    simulatedState = 0;
  } else if (handle != 0) {
    result = plat::Ras().HangUp(handle);
    if (result == 0) WaitConnectionGone(handle);
  } else {
    result = enumError != 0 ? enumError : uint32_t{plat::RAS_ERROR_INVALID_HANDLE};
  }
  ownConnection = 0;
  if (remembered & kStateConnecting) SetStateFlags(entry, 0xFF, kStateTransient, 0);
  else SetStateFlags(entry, 0xFF, 0, plat::RASCS_Disconnected);
  return result;
}

bool CRasDialer::Dial(const std::string& entry, const std::string& user, const std::string& password,
                      const std::string& domain) {
  WaitCursor cursor(View());
  uint32_t flags = 0;
  uint32_t state = plat::RASCS_Disconnected;
  if (GetStatus(&entry, flags, &state) != 0) flags |= kStateStatusError;
  if (flags & kStateStatusError) {
    HangUpAndWait(&entry);
    return false;
  }
  if (flags & kStateConnected) {
    LogMessage(kLogNotice, true, 1131, entry);
    return true;
  }
  // Our own dial in progress, or another program dialling this entry: the line is busy.
  if ((flags & kStateConnecting) || state != plat::RASCS_Disconnected) {
    LogMessage(kLogNotice, true, 1133);
    return false;
  }
  LogMessage(kLogDialing, true, 1130, entry);
  if (StartRasDial(entry, user, password, domain) != 0) LogMessage(kLogError, true, 1132);
  return false;
}

bool CRasDialer::HangUp(const std::string& entry) {
  WaitCursor cursor(View());
  LogMessage(kLogDialing, true, 1139, entry);
  uint32_t flags = 0;
  if (GetStatus(&entry, flags) != 0) flags |= kStateStatusError;
  if (flags & 0x20FF) {
    uint32_t result = HangUpAndWait(&entry);
    if (result != 0) {
      LogLine(kLogError, true, RasErrorText(result));
      return false;
    }
    LogMessage(kLogDialing, true, 1129);
    return true;
  }
  LogMessage(kLogNotice, true, 1143);
  return false;
}

// Verifies the given entry's connection (the current entry's, not the first of the system).
void CRasDialer::VerifyConnection(const std::string& entry) {
  uint32_t flags = 0;
  uint32_t state = plat::RASCS_Disconnected;
  uint32_t error = GetStatus(&entry, flags, &state);
  LogMessage(kLogVerify, true, 1140, error != 0 ? RasErrorText(error) : RasStateText(state));
}

bool CRasDialer::SendSignal(int every, bool log) {
  bool sent = SendActivitySignal(every, testMode);
  if (sent && log) LogMessage(kLogSignal, true, 1031);
  return sent;
}

uint32_t CRasDialer::GetIpAddresses(const std::string& entry, std::string& client, std::string& server) {
  client.clear();
  server.clear();
  plat::RasConnHandle handle = 0;
  uint32_t error = ConnectionHandle(&entry, handle);
  if (testMode && handle == kSimulatedHandle) {
    client = server = "0.0.0.0";
    return 0;
  }
  if (handle == 0 || plat::Ras().GetProjectionIp(handle, client, server) != 0) {
    client = server = LoadString(1142);
  }
  return error;
}

void CRasDialer::LogMessage(uint32_t category, bool complete, unsigned id, const std::string& arg) {
  WriteLogMessage(View(), settings ? settings->currentFileLog : nullptr, category, complete, id, arg);
}

void CRasDialer::LogLine(uint32_t category, bool complete, const std::string& text) {
  WriteLogLine(View(), settings ? settings->currentFileLog : nullptr, category, complete, text);
}

// ---- CKeeperEngine ----

CKeeperEngine::CKeeperEngine(CAppSettings* settings) : CRasDialer(settings) {
  testMode = settings && settings->TestMode();
}

CKeeperEngine::~CKeeperEngine() = default;

// The connect or disconnect file of an event; test mode only logs it.
void CKeeperEngine::RunBatchOnEvent(bool opening) {
  CBatch* batch = settings->currentBatch;
  bool ok = RunBatch(opening, testMode);
  batch->openFileRan = opening && ok ? 1 : 0;
}

void CKeeperEngine::OnRasEvent(const std::string*, uint32_t flags, uint32_t) {
  CAppSettings* s = settings;
  if (!s) return;
  bool own = (flags & kStateOwn) != 0;
  if (s->currentTimeLog && (!testMode || s->testTimeLog != 0)) {
    if (flags & kStateConnected) s->currentTimeLog->Start();
    else s->currentTimeLog->Stop();
  }
  CBatch* batch = s->currentBatch;
  CNotification* note = s->currentNotification;
  CRasKeeper* keeper = s->currentKeeper;
  switch (flags & 0xFF) {
    case 0:
      if (!own) LogMessage(kLogLostDetected, true, 1170);
      if (batch && (batch->flags & CBatch::kRunOnClose) && !batch->closeFile.empty() &&
          (batch->openFileRan || !(batch->flags & CBatch::kOnlyAfterOpenRan))) {
        RunBatchOnEvent(false);
      }
      if (own && s->currentSchedule) {
        s->currentSchedule->FireOnConnectionEvent(0x140200);
        View().UpdateScheduleCheckMarks(nullptr);
      }
      if (note && (note->flags & CNotification::kCloseSound)) {
        PlayNotificationSound(View(), note->closeWave, (note->flags & CNotification::kCloseLoud) != 0);
      }
      break;
    case kStateConnected:
      if (s->currentSession && (s->currentSession->flags & CSession::kStarted) && !own) {
        LogMessage(kLogLostDetected, true, 1153);
      }
      if (keeper) keeper->waitingForFirst = 0;
      if (batch && (batch->flags & CBatch::kRunOnOpen) && !batch->openFile.empty() &&
          (own || !(batch->flags & CBatch::kOnlyOwnOpen))) {
        RunBatchOnEvent(true);
      }
      if (own && s->currentSchedule) {
        s->currentSchedule->FireOnConnectionEvent(0x140100);
        View().UpdateScheduleCheckMarks(nullptr);
      }
      if (note && (note->flags & CNotification::kOpenSound)) {
        PlayNotificationSound(View(), note->openWave, (note->flags & CNotification::kOpenLoud) != 0);
      }
      break;
    case kStateConnecting:
      if (keeper) keeper->waitingForFirst = 0;
      break;
    case kStateTransient:
      // A series used up: the next one starts at the next verify instant (with one attempt
      // per series, that is every verify instant).
      if (keeper && keeper->redialAttempts <= std::max(redialCount, 0)) redialCount = 0;
      break;
    default:
      break;
  }
  View().UpdateTrayIcon(flags);
}

uint32_t CKeeperEngine::GetStateFlags(const std::string& entry) {
  uint32_t flags = 0;
  if (GetStatus(&entry, flags) != 0) flags |= kStateStatusError;
  return flags;
}

void CKeeperEngine::ToggleStartStop(int keep) {
  CAppSettings* s = settings;
  if (!s || !s->currentSession) return;
  CSession* session = s->currentSession;
  if (keep == 0) {
    session->flags ^= CSession::kStarted;
    s->dirty = true;
  }
  if (session->flags & CSession::kStarted) {
    LogMessage(kLogStartStop, true, 1149);
    redialCount = -1;
    if (CRasKeeper* keeper = s->currentKeeper) {
      keeper->lastVerifyTick = 0;
      keeper->lastSignalTick = 0;
      keeper->waitingForFirst = keeper->flags & CRasKeeper::kNoFirstDial;
      if (keeper->waitingForFirst) LogMessage(kLogWaiting, true, 1151);
    }
  } else {
    LogMessage(kLogStartStop, true, 1150);
  }
  View().UpdateTrayIcon(0x1000);
}

bool CKeeperEngine::DialSession() {
  CAppSettings* s = settings;
  if (!s || !s->currentSession) return false;
  CSession* session = s->currentSession;
  return Dial(s->currentEntry, session->user, session->password, session->domain);
}

void CKeeperEngine::OnKeeperTick() {
  // Dial notifications waiting from the service are handled first, in arrival order.
  plat::DeliverRasNotifications();
  CAppSettings* s = settings;
  if (!s || !s->currentKeeper) return;
  if (s->currentSchedule && s->currentSchedule->CheckAndFire()) return;
  CRasKeeper* keeper = s->currentKeeper;
  uint32_t now = Clock().TickCount();
  if (!(keeper->flags & CRasKeeper::kVerify) || keeper->verifyInterval == 0) return;
  if (keeper->lastVerifyTick != 0 && now - keeper->lastVerifyTick < keeper->verifyInterval * 1000u) return;
  if (s->currentSession && (s->currentSession->flags & CSession::kStarted)) {
    uint32_t flags = GetStateFlags(s->currentEntry);
    if (flags & kStateConnected) {
      uint32_t quarter = (keeper->signalInterval * 1000u) >> 2;
      if ((keeper->flags & CRasKeeper::kSignal) && keeper->signalInterval != 0 &&
          now - keeper->lastSignalTick >= quarter) {
        SendSignal(4, true);
        keeper->lastSignalTick = now;
      }
    } else if ((flags & 0xFF) == 0) {
      bool waiting = keeper->waitingForFirst && (keeper->flags & CRasKeeper::kNoFirstDial);
      if (!waiting && (keeper->flags & CRasKeeper::kRedial) && keeper->redialAttempts != 0) {
        int32_t c = std::max(redialCount, 0);
        bool intervalPassed = keeper->redialInterval != 0 && now - failureTick >= keeper->redialInterval * 1000u;
        bool dial = c == 0 || (c < keeper->redialAttempts && intervalPassed);
        if (dial) DialSession();
      }
    }
  }
  keeper->lastVerifyTick = now;
}

bool CKeeperEngine::RunBatch(bool opening, bool logOnly) {
  CAppSettings* s = settings;
  CBatch* batch = s ? s->currentBatch : nullptr;
  if (!batch) return false;
  LogMessage(kLogBatch, true, 1154, opening ? batch->openFile : batch->closeFile);
  if (logOnly) return true;
  std::string errorText;
  if (batch->RunBatchFile(opening, errorText)) return true;
  LogMessage(kLogError, true, 1138, errorText);
  return false;
}

bool CKeeperEngine::RunOpenBatch(bool logOnly) { return RunBatch(true, logOnly); }
bool CKeeperEngine::RunCloseBatch(bool logOnly) { return RunBatch(false, logOnly); }

}  // namespace keeper
