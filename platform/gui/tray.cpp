// The notification area: the backend choice and the headless tray.
#include "tray.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/core/loop.h"

namespace plat {

namespace {

class HeadlessTray : public Tray {
 public:
  bool TaskbarExists() override { return exists; }

  bool Notify(uint32_t op, const NotifyIconData& data) override {
    Watch(data.owner);
    auto key = std::make_pair(data.owner, data.iconId);
    bool result = false;
    switch (op) {
      case NIM_ADD:
        if (refusals > 0) {
          --refusals;
        } else if (exists && !shown.count(key)) {
          shown[key] = data;
          result = true;
        }
        break;
      case NIM_MODIFY:
        if (shown.count(key)) {
          Merge(shown[key], data);
          result = true;
        }
        break;
      case NIM_DELETE: result = shown.erase(key) != 0; break;
      default: break;
    }
    calls.push_back({op, data, result});
    return result;
  }

  void SetExists(bool now) {
    if (now == exists) return;
    exists = now;
    if (!now) shown.clear();  // the icons went with the tray
    TellOwners(now);
  }

  static void Merge(NotifyIconData& into, const NotifyIconData& from) {
    if (from.flags & NIF_MESSAGE) into.callbackMessage = from.callbackMessage;
    if (from.flags & NIF_ICON) into.icon = from.icon;
    if (from.flags & NIF_TIP) into.tip = from.tip;
  }

  bool exists = true;
  int refusals = 0;
  std::vector<TrayCall> calls;
  std::map<std::pair<WindowId, uint32_t>, NotifyIconData> shown;
};

std::unique_ptr<Tray> g_tray;
HeadlessTray* g_headless = nullptr;

HeadlessTray& Headless() {
  CurrentTray();
  static HeadlessTray unused;
  return g_headless ? *g_headless : unused;
}

}  // namespace

void Tray::TellOwners(bool trayExists) {
  for (WindowId owner : owners_) PostMessage(owner, trayExists ? WM_TASKBARCREATED : WM_TASKBARGONE);
}

Tray& CurrentTray() {
  if (!g_tray && !CurrentForms().IsHeadless()) g_tray = CreateGtkTray();
  if (!g_tray) {
    auto headless = std::make_unique<HeadlessTray>();
    g_headless = headless.get();
    g_tray = std::move(headless);
  }
  return *g_tray;
}

bool ShellNotifyIcon(uint32_t op, const NotifyIconData& data) {
  NotifyIconData cut = data;
  if (cut.tip.size() > kMaxTipChars) cut.tip.resize(kMaxTipChars);
  return CurrentTray().Notify(op, cut);
}

void WatchTaskbar(WindowId owner) { CurrentTray().Watch(owner); }

const std::vector<TrayCall>& HeadlessTrayCalls() { return Headless().calls; }
void SetHeadlessTaskbar(bool exists) { Headless().SetExists(exists); }
void RefuseHeadlessTrayAdds(int count) { Headless().refusals = count; }

const NotifyIconData* HeadlessTrayIcon(WindowId owner, uint32_t iconId) {
  auto& shown = Headless().shown;
  auto it = shown.find({owner, iconId});
  return it == shown.end() ? nullptr : &it->second;
}

void ResetTray() {
  g_tray.reset();
  g_headless = nullptr;
}

}  // namespace plat
