// The GTK 3 display backend. Not in this build yet: it comes with the terminal window.
// It will derive from Display, realise windows in the protected hooks (a GtkWindow with a
// drawing area painting a cairo back buffer), show message boxes as GtkMessageDialog, and
// join GLib's main context to the pump through SetExternalEventSource (platform/core/loop.h).
#include "display.h"

namespace plat {

std::unique_ptr<Display> CreateGtkDisplay() { return nullptr; }

}  // namespace plat
