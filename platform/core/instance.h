// Copies of a program find each other's windows by class name: every window of the class
// listens on a UNIX socket of its own, <class>.<pid>, in the user's runtime folder
// ($XDG_RUNTIME_DIR/<folder>/, else /tmp/<folder>-<uid>/, mode 0700), and another copy
// sends it a one-line command. A socket nobody listens on any more is removed when found.
#pragma once

#include <functional>
#include <string>

namespace plat {

// Starts listening for commands to this copy's window of the class; onCommand runs inside
// the pump with the command line (without its line end). False when it cannot listen.
bool ListenAsWindowClass(const std::string& folder, const std::string& className,
                         std::function<void(const std::string& command)> onCommand);
// Stops listening and removes this copy's socket.
void StopListeningAsWindowClass();
// Sends a command to one other copy's window of the class; false when there is none.
bool SendToWindowClass(const std::string& folder, const std::string& className, const std::string& command);

}  // namespace plat
