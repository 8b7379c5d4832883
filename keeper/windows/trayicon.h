// The keeper's icon in the notification area (CTrayIcon): added once a tray exists, icon
// and tip sent only when they changed, the popup menu on a right click.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/tray.h"
#include "platform/mfc/wnd.h"

namespace keeper {

class CTrayIcon {
 public:
  explicit CTrayIcon(unsigned iconId);
  ~CTrayIcon();
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  bool SetIcon(plat::CWnd* owner, uint32_t callbackMessage, unsigned iconId, const std::string* tip);
  // what: plat::NIF_ICON and/or plat::NIF_TIP.
  bool UpdateIcon(const plat::IconImage* icon, const std::string& tip, uint32_t what);
  static const plat::IconImage* LoadIconById(unsigned id);
  // Right button up on this icon: the popup menu; true when it was shown.
  virtual bool OnTrayNotification(uint32_t iconId, uint32_t mouseMessage);
  // A tray appeared (also after its restart): the icon goes to it again.
  void OnTaskbarCreated();
  // The tray went away and the icon with it.
  void OnTaskbarGone();
  bool IsAdded() const { return added_; }
  const plat::NotifyIconData& Data() const { return data_; }

  unsigned menuId = 0;  // 0: the icon id

 private:
  bool added_ = false;
  plat::NotifyIconData data_;
  plat::CWnd* owner_ = nullptr;
};

}  // namespace keeper
