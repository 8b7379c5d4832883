#include "services.h"

ServicesPort Services;

void ShowError(const std::string& text) { Services.programMessage(text, MB_OK); }

bool SessionEnding() { return plat::CurrentDisplay().ModalCancelled(); }
