#include "services.h"

#include <utility>
ServicesPort Services;
void SetServices(ServicesPort port) { Services = std::move(port); }

void ShowError(const std::string& text) { Services.programMessage(text, MB_OK); }

bool SessionEnding() { return plat::CurrentDisplay().ModalCancelled(); }
