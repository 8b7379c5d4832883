#include "platform/mfc/object.h"

#include <map>
#include <string>

namespace plat {

namespace {
// Classes creatable by name, keyed by class name.
std::map<std::string, const RuntimeClass*, std::less<>> g_classes;
}  // namespace

void ResetRuntimeClasses() { g_classes.clear(); }

void RegisterRuntimeClass(const RuntimeClass* cls) { g_classes[cls->name] = cls; }

const RuntimeClass* FindRuntimeClass(std::string_view name) {
  auto it = g_classes.find(name);
  return it == g_classes.end() ? nullptr : it->second;
}

}  // namespace plat
