#include "trayicon.h"

#include "resources.h"
#include "string_table.h"
#include "uihelpers.h"

namespace keeper {

using plat::NIF_ICON;
using plat::NIF_MESSAGE;
using plat::NIF_TIP;

CTrayIcon::CTrayIcon(unsigned iconId) { data_.iconId = iconId; }

CTrayIcon::~CTrayIcon() {
  if (added_) plat::ShellNotifyIcon(plat::NIM_DELETE, data_);
  added_ = false;
}

const plat::IconImage* CTrayIcon::LoadIconById(unsigned id) {
  if (const plat::IconImage* small = LoadCachedSmallIcon(id)) return small;
  if (const plat::IconImage* standard = LoadCachedIcon(id)) return standard;
  return LoadCachedIcon(1000);  // the program's own icon
}

bool CTrayIcon::SetIcon(plat::CWnd* owner, uint32_t callbackMessage, unsigned iconId, const std::string* tip) {
  owner_ = owner;
  data_.owner = owner ? owner->GetSafeHwnd() : 0;
  if (data_.owner) plat::WatchTaskbar(data_.owner);
  data_.callbackMessage = callbackMessage;
  data_.flags |= NIF_MESSAGE;
  if (const plat::IconImage* icon = LoadIconById(iconId)) {
    data_.icon = icon;
    data_.flags |= NIF_ICON;
  }
  if (tip) {
    data_.tip = tip->substr(0, plat::kMaxTipChars);
    data_.flags |= NIF_TIP;
  } else if (std::string text = LoadString(iconId); !text.empty()) {
    data_.tip = text.substr(0, plat::kMaxTipChars);
    data_.flags |= NIF_TIP;
  }
  if (added_) return true;
  return UpdateIcon(data_.icon, data_.tip, data_.flags & (NIF_ICON | NIF_TIP));
}

bool CTrayIcon::UpdateIcon(const plat::IconImage* icon, const std::string& tip, uint32_t what) {
  if (what == 0 || (!added_ && !(data_.flags & NIF_MESSAGE))) return true;
  if (what & NIF_ICON) {
    if (added_ && icon == data_.icon) {
      data_.flags &= ~NIF_ICON;
    } else {
      data_.icon = icon;
      data_.flags |= NIF_ICON;
    }
  }
  if (what & NIF_TIP) {
    std::string cut = tip.substr(0, plat::kMaxTipChars);
    if (added_ && cut == data_.tip) {
      data_.flags &= ~NIF_TIP;
    } else {
      data_.tip = cut;
      data_.flags |= NIF_TIP;
    }
  }
  if (data_.flags == 0) return true;
  if (!added_ && !plat::CurrentTray().TaskbarExists()) return false;  // the next update tries again
  bool ok = plat::ShellNotifyIcon(added_ ? plat::NIM_MODIFY : plat::NIM_ADD, data_);
  if (ok) {
    added_ = true;
    data_.flags = 0;
  } else if (added_) {
    OnTaskbarGone();  // the icon is not there any more: it is added again
  }
  // A refused add keeps its marks, so the next update (or the tray's return) retries it.
  return ok;
}

void CTrayIcon::OnTaskbarGone() {
  added_ = false;
  data_.flags |= NIF_MESSAGE;
  if (data_.icon) data_.flags |= NIF_ICON;
  if (!data_.tip.empty()) data_.flags |= NIF_TIP;
}

void CTrayIcon::OnTaskbarCreated() {
  if (!owner_) return;
  OnTaskbarGone();
  UpdateIcon(data_.icon, data_.tip, NIF_ICON | NIF_TIP);
}

bool CTrayIcon::OnTrayNotification(uint32_t iconId, uint32_t mouseMessage) {
  if (iconId != data_.iconId || mouseMessage != plat::WM_RBUTTONUP) return false;
  std::vector<plat::MenuItem> items = LoadMenuPopup(menuId ? menuId : data_.iconId);
  if (items.empty() || !owner_) return false;
  owner_->SendMessage(plat::WM_INITMENUPOPUP, reinterpret_cast<uintptr_t>(&items), 0);
  items.front().isDefault = true;
  owner_->SetForegroundWindow();
  return plat::CurrentForms().PopupMenu(owner_->GetSafeHwnd(), items);
}

}  // namespace keeper
