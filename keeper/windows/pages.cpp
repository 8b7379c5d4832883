#include "pages.h"

#include "clock.h"
#include "engine.h"
#include "filelog.h"
#include "helpers.h"
#include "records.h"
#include "resources.h"
#include "settings.h"
#include "string_table.h"
#include "uihelpers.h"

namespace keeper {

using plat::CDataExchange;
using plat::DDX_Check;
using plat::DDX_Text;

namespace {

// A check box's bit of a flags word.
int Bit(uint32_t flags, uint32_t bit) { return (flags & bit) ? 1 : 0; }
void PutBit(uint32_t& flags, uint32_t bit, int on) { flags = on ? (flags | bit) : (flags & ~bit); }

bool IsCheckBox(plat::WindowId control) {
  const plat::Widget* w = plat::CurrentForms().Get(control);
  return w && w->kind == plat::WidgetKind::checkBox;
}

}  // namespace

// ---- the common base ----

CPPParent::CPPParent(int dialogId, CAppSettings& settings)
    : plat::CPropertyPage(TemplateOrEmpty(dialogId)), settings_(settings) {}

CKeeperSheet* CPPParent::GetMainSheet() const { return dynamic_cast<CKeeperSheet*>(GetSheet()); }

CKeeperEngine* CPPParent::GetEngine() const {
  CKeeperSheet* sheet = GetMainSheet();
  return sheet ? &sheet->Engine() : settings_.engine;
}

void CPPParent::Reload() {
  if (IsWindow()) UpdateData(false);
}

void CPPParent::DataExchangePrologue(CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) SetModified(false);
}

bool CPPParent::OnCmdMsg(uint32_t id, uint32_t code) {
  plat::WindowId control = plat::CurrentForms().FindChild(GetSafeHwnd(), static_cast<int>(id));
  if (code == plat::EN_CHANGE || (code == plat::BN_CLICKED && IsCheckBox(control))) {
    OnModified();
    return true;
  }
  return plat::CPropertyPage::OnCmdMsg(id, code);
}

void FillEntryCombo(plat::CWnd* combo, CKeeperView& view) {
  if (!combo) return;
  std::vector<std::string> names;
  try {
    EnumPhoneEntries(names, view);
  } catch (const plat::FrameworkException&) {
    names.clear();
  }
  plat::CurrentForms().ClearItems(combo->GetSafeHwnd());
  for (const std::string& n : names) plat::CurrentForms().AddItem(combo->GetSafeHwnd(), n);
}

// ---- Session ----

CPPSession::CPPSession(CAppSettings& settings) : CPPParent(1021, settings) {
  entryName = settings.currentEntry;
}

bool CPPSession::OnInitDialog() {
  CPPParent::OnInitDialog();
  FillEntryCombo(GetDlgItem(3012), Settings().View());
  entryName = Settings().currentEntry;
  UpdateData(false);
  return true;
}

void CPPSession::DoDataExchange(CDataExchange& dx) {
  DataExchangePrologue(dx);
  CSession* session = Settings().currentSession;
  plat::DDX_CBString(dx, 3012, entryName);
  if (session) {
    DDX_Text(dx, 3016, session->user);
    DDX_Text(dx, 3017, session->password);
    DDX_Text(dx, 3018, session->domain);
  }
  DDX_Text(dx, 3040, clientAddress);
  DDX_Text(dx, 3041, serverAddress);
  if (!dx.m_bSaveAndValidate) OnTimerRefresh();
}

bool CPPSession::OnTimerRefresh() {
  CKeeperEngine* engine = GetEngine();
  if (!engine || !IsWindow()) return false;
  engine->GetIpAddresses(entryName, clientAddress, serverAddress);
  SetDlgItemText(3040, clientAddress);
  SetDlgItemText(3041, serverAddress);
  if (plat::CWnd* list = GetDlgItem(3012)) list->EnableWindow((engine->GetStateFlags(Settings().currentEntry) & 0x20FF) == 0);
  return true;
}

bool CPPSession::OnCmdMsg(uint32_t id, uint32_t code) {
  if (id == 3012 && code == plat::CBN_SELCHANGE) {
    OnSelchangeEntry();
    return true;
  }
  return CPPParent::OnCmdMsg(id, code);
}

void CPPSession::OnSelchangeEntry() {
  const plat::Widget* list = GetDlgItem(3012) ? GetDlgItem(3012)->GetWidget() : nullptr;
  if (!list || list->selection < 0 || list->items[static_cast<size_t>(list->selection)] == entryName) return;
  UpdateData(true);  // the typed user, password and domain go to the entry being left
  std::string name = entryName;
  Settings().SwitchEntry(name, false);
  if (CKeeperEngine* engine = GetEngine()) engine->LogMessage(kLogStartStop, true, 1180, name);
}

// ---- Connection ----

void CPPFilters::DoDataExchange(CDataExchange& dx) {
  DataExchangePrologue(dx);
  CRasKeeper* keeper = Settings().currentKeeper;
  if (!keeper) return;
  if (!dx.m_bSaveAndValidate) {
    verifyInterval = keeper->verifyInterval;
    redialAttempts = keeper->redialAttempts;
    redialInterval = keeper->redialInterval;
    signalInterval = keeper->signalInterval;
    noFirstDial = Bit(keeper->flags, CRasKeeper::kNoFirstDial);
    verify = Bit(keeper->flags, CRasKeeper::kVerify);
    redial = Bit(keeper->flags, CRasKeeper::kRedial);
    signal = Bit(keeper->flags, CRasKeeper::kSignal);
  }
  DDX_Check(dx, 3011, noFirstDial);
  DDX_Check(dx, 3025, verify);
  DDX_Text(dx, 3006, verifyInterval);
  plat::DDV_MinMaxUInt(dx, verifyInterval, 0, 86400);
  DDX_Check(dx, 3026, redial);
  DDX_Text(dx, 3009, redialAttempts);
  plat::DDV_MinMaxInt(dx, redialAttempts, 0, 32000);
  DDX_Text(dx, 3021, redialInterval);
  plat::DDV_MinMaxUInt(dx, redialInterval, 0, 86400);
  DDX_Check(dx, 3027, signal);
  DDX_Text(dx, 3007, signalInterval);
  plat::DDV_MinMaxUInt(dx, signalInterval, 0, 86400);
  if (!dx.m_bSaveAndValidate) return;
  CKeeperEngine* engine = GetEngine();
  if (engine && keeper->redialAttempts > redialAttempts) engine->redialCount = 0;
  keeper->verifyInterval = verifyInterval;
  keeper->redialAttempts = redialAttempts;
  keeper->redialInterval = redialInterval;
  keeper->signalInterval = signalInterval;
  keeper->flags = (noFirstDial ? CRasKeeper::kNoFirstDial : 0) | (verify ? CRasKeeper::kVerify : 0) |
                  (redial ? CRasKeeper::kRedial : 0) | (signal ? CRasKeeper::kSignal : 0);
  if (CKeeperSheet* sheet = GetMainSheet()) sheet->StartTimer();
}

// ---- Time Log ----

namespace {
// The time log's spans by control: upper row previous, lower row current.
struct SpanControl {
  int id;
  int64_t CTimeLog::*span;
};
const SpanControl kSpanControls[] = {
    {3059, &CTimeLog::yearPrevious}, {3058, &CTimeLog::monthPrevious}, {3057, &CTimeLog::weekPrevious},
    {3056, &CTimeLog::dayPrevious},  {3055, &CTimeLog::sessionPrevious}, {3054, &CTimeLog::yearCurrent},
    {3053, &CTimeLog::monthCurrent}, {3052, &CTimeLog::weekCurrent},   {3051, &CTimeLog::dayCurrent},
    {3050, &CTimeLog::sessionCurrent},
};
}  // namespace

void CPPLog::DoDataExchange(CDataExchange& dx) {
  DataExchangePrologue(dx);
  CTimeLogAndFees* log = Settings().currentTimeLog;
  if (!log) return;
  if (!dx.m_bSaveAndValidate) {
    basicFee = log->basicFee;
    basicHours = log->basicHours;
    extraHourFee = log->extraHourFee;
    OnTimerRefresh();
  }
  DDX_Text(dx, 3070, basicFee);
  DDX_Text(dx, 3071, basicHours);
  DDX_Text(dx, 3072, extraHourFee);
  if (!dx.m_bSaveAndValidate) DDX_Text(dx, 3073, amountDue);
  if (!dx.m_bSaveAndValidate) return;
  log->basicFee = basicFee;
  log->basicHours = basicHours;
  log->extraHourFee = extraHourFee;
}

bool CPPLog::OnTimerRefresh() {
  CTimeLogAndFees* log = Settings().currentTimeLog;
  if (!log) return false;
  if (log->Update() == 0 && !log->refreshMark) return false;
  amountDue = log->GetAmountDue();
  log->refreshMark = false;
  if (!IsWindow()) return true;
  for (const SpanControl& c : kSpanControls) {
    std::string text = FormatDuration(log->*c.span);
    if (GetDlgItemText(c.id) != text) SetDlgItemText(c.id, text);
  }
  return true;
}

bool CPPLog::OnApply() {
  if (CTimeLogAndFees* log = Settings().currentTimeLog) log->refreshMark = true;
  return CPPParent::OnApply();
}

// ---- Notification and Batch ----

void CPPOpenClosePage::CopyFromRecord() {
  uint32_t* flags = RecordFlags();
  if (!flags) return;
  for (int i = 0; i < 4; ++i) checks[i] = Bit(*flags, layout_.bits[i]);
  for (int i = 0; i < 2; ++i) files[i] = *RecordFile(i);
}

void CPPOpenClosePage::Reload() {
  CopyFromRecord();
  CPPParent::Reload();
}

void CPPOpenClosePage::DoDataExchange(CDataExchange& dx) {
  DataExchangePrologue(dx);
  for (int i = 0; i < 4; ++i) DDX_Check(dx, layout_.checkIds[i], checks[i]);
  for (int i = 0; i < 2; ++i) DDX_Text(dx, layout_.fileIds[i], files[i]);
  uint32_t* flags = RecordFlags();
  if (!dx.m_bSaveAndValidate || !flags) return;
  for (int i = 0; i < 2; ++i) *RecordFile(i) = files[i];
  *flags = 0;
  for (int i = 0; i < 4; ++i) PutBit(*flags, layout_.bits[i], checks[i]);
}

namespace {
const CPPOpenClosePage::Layout kNotificationLayout = {
    {3138, 3140, 3139, 3141},
    {CNotification::kOpenSound, CNotification::kOpenLoud, CNotification::kCloseSound, CNotification::kCloseLoud},
    {3135, 3137}};
const CPPOpenClosePage::Layout kBatchLayout = {
    {3080, 3081, 3083, 3084},
    {CBatch::kRunOnOpen, CBatch::kOnlyOwnOpen, CBatch::kRunOnClose, CBatch::kOnlyAfterOpenRan},
    {3082, 3085}};
}  // namespace

CPPNotification::CPPNotification(CAppSettings& settings) : CPPOpenClosePage(1027, kNotificationLayout, settings) {
  CopyFromRecord();
}

uint32_t* CPPNotification::RecordFlags() {
  CNotification* note = Settings().currentNotification;
  return note ? &note->flags : nullptr;
}

std::string* CPPNotification::RecordFile(int which) {
  CNotification* note = Settings().currentNotification;
  return which == 0 ? &note->openWave : &note->closeWave;
}

bool CPPNotification::OnCmdMsg(uint32_t id, uint32_t code) {
  if (code == plat::BN_CLICKED) {
    switch (id) {
      case 3131:
      case 3133:
        if (BrowseIntoControl(id == 3131 ? 3135 : 3137, LoadString(1162), this) == plat::IDOK) OnModified();
        return true;
      case 3091: OnTestOpen(); return true;
      case 3090: OnTestClose(); return true;
      default: break;
    }
  }
  return CPPParent::OnCmdMsg(id, code);
}

void CPPNotification::OnTestOpen() {
  UpdateData(true);
  if (CNotification* note = Settings().currentNotification)
    PlayNotificationSound(Settings().View(), note->openWave, (note->flags & CNotification::kOpenLoud) != 0);
}

void CPPNotification::OnTestClose() {
  UpdateData(true);
  if (CNotification* note = Settings().currentNotification)
    PlayNotificationSound(Settings().View(), note->closeWave, (note->flags & CNotification::kCloseLoud) != 0);
}

// ---- Batch ----

CPPBatch::CPPBatch(CAppSettings& settings) : CPPOpenClosePage(1026, kBatchLayout, settings) { CopyFromRecord(); }

uint32_t* CPPBatch::RecordFlags() {
  CBatch* batch = Settings().currentBatch;
  return batch ? &batch->flags : nullptr;
}

std::string* CPPBatch::RecordFile(int which) {
  CBatch* batch = Settings().currentBatch;
  return which == 0 ? &batch->openFile : &batch->closeFile;
}

bool CPPBatch::OnCmdMsg(uint32_t id, uint32_t code) {
  if (code == plat::BN_CLICKED) {
    switch (id) {
      case 3086: OnBrowseOpenFile(); return true;
      case 3087: OnBrowseCloseFile(); return true;
      case 3088: OnTestOpenFile(); return true;
      case 3089: OnTestCloseFile(); return true;
      default: break;
    }
  }
  return CPPParent::OnCmdMsg(id, code);
}

void CPPBatch::OnBrowseOpenFile() {
  if (BrowseIntoControl(3082, LoadString(1163), this) == plat::IDOK) OnModified();
}

void CPPBatch::OnBrowseCloseFile() {
  if (BrowseIntoControl(3085, LoadString(1163), this) == plat::IDOK) OnModified();
}

void CPPBatch::OnTestOpenFile() {
  UpdateData(true);
  if (CKeeperEngine* engine = GetEngine()) engine->RunOpenBatch(false);
}

void CPPBatch::OnTestCloseFile() {
  UpdateData(true);
  if (CKeeperEngine* engine = GetEngine()) engine->RunCloseBatch(false);
}

// ---- Log File ----

namespace {
struct FilterCheck {
  int id;
  int CPPFileLog::*member;
  uint32_t bits;
};
const FilterCheck kFilterChecks[] = {
    {3154, &CPPFileLog::control, kFilterControl}, {3155, &CPPFileLog::connection, kFilterConnection},
    {3156, &CPPFileLog::batch, kFilterBatch},     {3157, &CPPFileLog::timing, kFilterTiming},
    {3158, &CPPFileLog::all, kFilterAll},
};
}  // namespace

void CPPFileLog::DoDataExchange(CDataExchange& dx) {
  DataExchangePrologue(dx);
  CAppFileLog* log = Settings().currentFileLog;
  if (!log) return;
  if (!dx.m_bSaveAndValidate) {
    enabled = Bit(log->flags, CFileLogEx::kEnabled);
    for (const FilterCheck& c : kFilterChecks) this->*c.member = Bit(log->filter, c.bits);
    path = log->path;
  }
  DDX_Check(dx, 3150, enabled);
  for (const FilterCheck& c : kFilterChecks) DDX_Check(dx, c.id, this->*c.member);
  DDX_Text(dx, 3153, path);
  if (!dx.m_bSaveAndValidate) return;
  PutBit(log->flags, CFileLogEx::kEnabled, enabled);
  for (const FilterCheck& c : kFilterChecks) PutBit(log->filter, c.bits, this->*c.member);
  log->path = path;
}

bool CPPFileLog::OnCmdMsg(uint32_t id, uint32_t code) {
  if (code == plat::BN_CLICKED && id == 3151) {
    OnBrowseLogFile();
    return true;
  }
  if (code == plat::BN_CLICKED && id == 3152) {
    OnOpenLogFile();
    return true;
  }
  return CPPParent::OnCmdMsg(id, code);
}

void CPPFileLog::OnBrowseLogFile() {
  if (BrowseIntoControl(3153, LoadString(1181), this) == plat::IDOK) OnModified();
}

void CPPFileLog::OnOpenLogFile() {
  int result = OpenWithViewer(path);
  if (result > 32) return;
  std::string text;
  if (GetSystemErrorText(static_cast<uint32_t>(result), text) > 0) plat::AfxMessageBox(text, plat::MB_ICONEXCLAMATION);
}

// ---- Testing ----

bool CPPGeneral::OnInitDialog() {
  CPPParent::OnInitDialog();
  EnableFailDialups();
  return true;
}

void CPPGeneral::EnableFailDialups() {
  plat::CWnd* test = GetDlgItem(3019);
  plat::CWnd* fail = GetDlgItem(3020);
  if (test && fail) fail->EnableWindow(test->GetWidget()->check != 0);
}

void CPPGeneral::DoDataExchange(CDataExchange& dx) {
  DataExchangePrologue(dx);
  CAppSettings& s = Settings();
  if (!dx.m_bSaveAndValidate) testMode = s.TestMode() ? 1 : 0;
  DDX_Check(dx, 3019, testMode);
  DDX_Check(dx, 3020, failDialups);
  if (!dx.m_bSaveAndValidate) return;
  CKeeperEngine* engine = GetEngine();
  if (engine) {
    engine->testMode = testMode != 0;
    engine->failDialups = failDialups != 0;
  }
  bool changed = s.TestMode() != (testMode != 0);
  PutBit(s.appFlags, CAppSettings::kTestMode, testMode);
  if (changed) {
    if (CKeeperSheet* sheet = GetMainSheet()) sheet->UpdateTitle();
    if (engine) engine->LogMessage(kLogStartStop, true, testMode ? 1177 : 1178);
  }
  if (engine) {
    uint32_t flags = 0;
    engine->GetStatus(&s.currentEntry, flags);
  }
}

bool CPPGeneral::OnCmdMsg(uint32_t id, uint32_t code) {
  if (id == 3019 && code == plat::BN_CLICKED) {
    OnTestMode();
    return true;
  }
  return CPPParent::OnCmdMsg(id, code);
}

void CPPGeneral::OnTestMode() {
  EnableFailDialups();
  OnModified();
}

}  // namespace keeper
