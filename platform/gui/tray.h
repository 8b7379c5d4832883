// Icons in the desktop's notification area, through the shell's notify-icon call. On X
// the area is an XEmbed system tray (the owner of the _NET_SYSTEM_TRAY_Sn selection) and
// each icon a GtkStatusIcon; headless, the calls are recorded and the tray's presence is
// set by tests.
//
// Mouse events on an icon reach its owner as the icon's callback message with wParam the
// icon id and lParam the mouse message (WM_LBUTTONDBLCLK, WM_RBUTTONUP, WM_MOUSEMOVE).
// Every window that called WatchTaskbar or ShellNotifyIcon is told when a tray appears
// (WM_TASKBARCREATED, also when its program was restarted) and when it goes away
// (WM_TASKBARGONE); the icons go with the tray.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/messages.h"
#include "platform/gui/forms.h"

namespace plat {

enum : uint32_t { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };
enum : uint32_t { NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4 };
enum : uint32_t { WM_TASKBARCREATED = WM_APP + 0x101, WM_TASKBARGONE = WM_APP + 0x102 };
// The longest tip the notification area shows.
constexpr size_t kMaxTipChars = 63;

struct NotifyIconData {
  WindowId owner = 0;
  uint32_t iconId = 0;
  uint32_t flags = 0;  // NIF_ bits: which of the fields below are given
  uint32_t callbackMessage = 0;
  const IconImage* icon = nullptr;
  std::string tip;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Whether a notification area exists now.
  virtual bool TaskbarExists() = 0;
  // NIM_ADD fails when there is no notification area or the icon is added already;
  // NIM_MODIFY and NIM_DELETE fail for an icon that was not added.
  virtual bool Notify(uint32_t op, const NotifyIconData& data) = 0;
  // The window hears when a tray appears or goes away.
  void Watch(WindowId owner) { owners_.insert(owner); }

 protected:
  void TellOwners(bool trayExists);
  std::set<WindowId> owners_;
};

Tray& CurrentTray();
bool ShellNotifyIcon(uint32_t op, const NotifyIconData& data);
void WatchTaskbar(WindowId owner);

std::unique_ptr<Tray> CreateGtkTray();  // nullptr without GTK

// The headless tray (tests): every call is recorded; the tray's presence can change, which
// tells the owners as the real one does; adds can be refused.
struct TrayCall {
  uint32_t op = 0;
  NotifyIconData data;
  bool result = false;
};
const std::vector<TrayCall>& HeadlessTrayCalls();
void SetHeadlessTaskbar(bool exists);
void RefuseHeadlessTrayAdds(int count);
// The icon's data as the notification area shows it; null when it is not shown.
const NotifyIconData* HeadlessTrayIcon(WindowId owner, uint32_t iconId);

// Drops the tray (and the headless record); the next use chooses again.
void ResetTray();

}  // namespace plat
