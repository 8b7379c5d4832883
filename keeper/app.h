// The keeper's shared context: the settings object, the main window's view and its
// engine, as the records, logs and schedule reach them.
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
// Makes every record class creatable by its class name (the settings file needs them).
void RegisterKeeperClasses();
// Clears the context and the process-wide values of every keeper unit (tests).
void ResetKeeper();

}  // namespace keeper
