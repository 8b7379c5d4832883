#include "context.h"

#include "view.h"

namespace keeper {

namespace {

KeeperContext g_context;
// The view used while there is no main window.
HeadlessKeeperView g_noWindow = [] {
  HeadlessKeeperView v;
  v.windowExists = false;
  return v;
}();

}  // namespace

KeeperContext& Keeper() { return g_context; }

CKeeperView& View() { return g_context.view ? *g_context.view : g_noWindow; }

}  // namespace keeper
