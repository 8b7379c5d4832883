#include "app.h"

#include "engine.h"
#include "filelog.h"
#include "platform/mfc/object.h"
#include "records.h"
#include "schedule.h"
#include "timelog.h"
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

void RegisterKeeperClasses() {
  for (const plat::RuntimeClass* cls :
       {&CSession::classRecord, &CRasKeeper::classRecord, &CTimeLog::classRecord, &CTimeLogAndFees::classRecord,
        &CNotification::classRecord, &CBatch::classRecord, &CSchedule::classRecord, &CRasSchedule::classRecord,
        &CScheduleItem::classRecord, &CFileLog::classRecord, &CFileLogEx::classRecord, &CAppFileLog::classRecord}) {
    plat::RegisterRuntimeClass(cls);
  }
}

void ResetKeeper() {
  g_context = {};
  ResetEngineGlobals();
  ResetScheduleEpoch();
}

}  // namespace keeper
