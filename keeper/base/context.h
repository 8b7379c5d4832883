// The running keeper's parts as the records, logs, engine and pages reach them: the
// settings object, the main window's view and its engine. The application fills them in
// (the main window its view and engine); tests put their own in.
#pragma once

namespace keeper {

class CAppSettings;
class CKeeperEngine;
class CKeeperView;

struct KeeperContext {
  CAppSettings* settings = nullptr;
  CKeeperView* view = nullptr;  // null: no main window
  CKeeperEngine* engine = nullptr;
};

KeeperContext& Keeper();
// The main window's view; a view without a window when there is none.
CKeeperView& View();

}  // namespace keeper
