// The property pages of the main window: the common base CPPParent and the Session,
// Connection, Time Log, Notification, Batch, Log File and Testing pages. Each page keeps
// copies of its record's values, exchanges them with its controls, and writes the current
// record when it is saved (leaving the page, Apply, or a command that commits it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/mfc/ddx.h"
#include "platform/mfc/propsheet.h"

namespace keeper {

class CKeeperEngine;
class CAppSettings;
class CKeeperView;

// What the pages need of the main window's sheet they sit in.
class CKeeperSheet : public plat::CPropertySheet {
 public:
  using plat::CPropertySheet::CPropertySheet;
  virtual CKeeperEngine& Engine() = 0;
  virtual void UpdateTitle() = 0;
  virtual void StartTimer() = 0;
  virtual bool CommitActivePage() = 0;
};

class CPPParent : public plat::CPropertyPage {
 public:
  CPPParent(int dialogId, CAppSettings& settings);
  // The class's name: its help text's resource name.
  virtual const char* ClassName() const = 0;
  // Called every second while the page is shown; true when it refreshed something.
  virtual bool OnTimerRefresh() { return false; }
  // The current entry changed: the controls show the new records.
  virtual void Reload();
  void OnModified() { SetModified(true); }
  CKeeperEngine* GetEngine() const;
  CKeeperSheet* GetMainSheet() const;
  // Every editable control's change and every check box's click marks the page modified.
  bool OnCmdMsg(uint32_t id, uint32_t code) override;

 protected:
  // Called first by every page's exchange: saving clears the page's modified state.
  void DataExchangePrologue(plat::CDataExchange& dx);
  CAppSettings& Settings() const { return settings_; }

 private:
  CAppSettings& settings_;
};

class CPPSession : public CPPParent {
 public:
  explicit CPPSession(CAppSettings& settings);
  const char* ClassName() const override { return "CPPSession"; }
  bool OnInitDialog() override;
  void DoDataExchange(plat::CDataExchange& dx) override;
  bool OnTimerRefresh() override;
  bool OnCmdMsg(uint32_t id, uint32_t code) override;
  void OnSelchangeEntry();

  std::string entryName;
  std::string clientAddress;
  std::string serverAddress;
};

class CPPFilters : public CPPParent {
 public:
  explicit CPPFilters(CAppSettings& settings) : CPPParent(1022, settings) {}
  const char* ClassName() const override { return "CPPFilters"; }
  void DoDataExchange(plat::CDataExchange& dx) override;

  int noFirstDial = 0, verify = 0, redial = 0, signal = 0;
  uint32_t verifyInterval = 0, redialInterval = 0, signalInterval = 0;
  int32_t redialAttempts = 0;
};

class CPPLog : public CPPParent {
 public:
  explicit CPPLog(CAppSettings& settings) : CPPParent(1023, settings) {}
  const char* ClassName() const override { return "CPPLog"; }
  void DoDataExchange(plat::CDataExchange& dx) override;
  bool OnTimerRefresh() override;
  bool OnApply() override;

  int32_t basicHours = 0;
  double amountDue = 0;
  double extraHourFee = 0;
  double basicFee = 0;
};

// The Notification and Batch pages: a file and two check boxes for a connection opened,
// the same for one closed. The members come from the record at construction and on
// Reload; saving stores both files and sets the record's flags to exactly the four bits.
class CPPOpenClosePage : public CPPParent {
 public:
  struct Layout {
    int checkIds[4];
    uint32_t bits[4];
    int fileIds[2];
  };
  CPPOpenClosePage(int dialogId, const Layout& layout, CAppSettings& settings)
      : CPPParent(dialogId, settings), layout_(layout) {}
  void DoDataExchange(plat::CDataExchange& dx) override;
  void Reload() override;

  int checks[4] = {0, 0, 0, 0};
  std::string files[2];

 protected:
  // The record's flags and its two files (null when there is no record).
  virtual uint32_t* RecordFlags() = 0;
  virtual std::string* RecordFile(int which) = 0;
  void CopyFromRecord();

 private:
  const Layout& layout_;
};

class CPPNotification : public CPPOpenClosePage {
 public:
  explicit CPPNotification(CAppSettings& settings);
  const char* ClassName() const override { return "CPPNotification"; }
  bool OnCmdMsg(uint32_t id, uint32_t code) override;
  void OnTestOpen();
  void OnTestClose();

 protected:
  uint32_t* RecordFlags() override;
  std::string* RecordFile(int which) override;
};

class CPPBatch : public CPPOpenClosePage {
 public:
  explicit CPPBatch(CAppSettings& settings);
  const char* ClassName() const override { return "CPPBatch"; }
  bool OnCmdMsg(uint32_t id, uint32_t code) override;
  void OnBrowseOpenFile();
  void OnBrowseCloseFile();
  void OnTestOpenFile();
  void OnTestCloseFile();

 protected:
  uint32_t* RecordFlags() override;
  std::string* RecordFile(int which) override;
};

class CPPFileLog : public CPPParent {
 public:
  explicit CPPFileLog(CAppSettings& settings) : CPPParent(1028, settings) {}
  const char* ClassName() const override { return "CPPFileLog"; }
  void DoDataExchange(plat::CDataExchange& dx) override;
  bool OnCmdMsg(uint32_t id, uint32_t code) override;
  void OnBrowseLogFile();
  void OnOpenLogFile();

  int enabled = 0, control = 0, connection = 0, batch = 0, timing = 0, all = 0;
  std::string path;
};

class CPPGeneral : public CPPParent {
 public:
  explicit CPPGeneral(CAppSettings& settings) : CPPParent(1024, settings) {}
  const char* ClassName() const override { return "CPPGeneral"; }
  bool OnInitDialog() override;
  void DoDataExchange(plat::CDataExchange& dx) override;
  bool OnCmdMsg(uint32_t id, uint32_t code) override;
  void OnTestMode();

  int testMode = 0;
  int failDialups = 0;  // never stored

 private:
  void EnableFailDialups();
};

// Fills a drop-down list with the phone-book entry names (nothing when the phone book
// cannot be read).
void FillEntryCombo(plat::CWnd* combo, CKeeperView& view);

}  // namespace keeper
