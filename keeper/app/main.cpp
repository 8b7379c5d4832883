// TovrikPro's program body: the application object and the framework's start.
#include <clocale>

#include "app.h"
#include "platform/gui/forms.h"

int main(int argc, char** argv) {
  setlocale(LC_TIME, "");  // the Timing page reads times in the user's spelling
  keeper::RegisterKeeperClasses();
  keeper::EndSessionOnSignals();
  plat::CurrentForms().EnableMnemonics(true);
  keeper::CKeeperApp app;
  return plat::AfxWinMain(app, argc, argv);
}
