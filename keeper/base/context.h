// The running keeper's parts as the pages and the main window reach them: the settings
// object and the main window's engine. The application fills them in (the main window its
// engine); tests put their own in.
#pragma once

namespace keeper {

class CAppSettings;
class CKeeperEngine;

struct KeeperContext {
  CAppSettings* settings = nullptr;
  CKeeperEngine* engine = nullptr;
};

KeeperContext& Keeper();

}  // namespace keeper
