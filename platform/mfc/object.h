// The framework's object base: runtime-class records with creation by name, so the
// archive can rebuild an object from the class name stored in a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

class Archive;
class CObject;

// One record per serialisable class; `schema` is the class's schema number (with the
// versionable bit 0x80000000 when any stored schema is accepted on loading).
struct RuntimeClass {
  const char* name;
  uint32_t schema;
  CObject* (*create)();
};

inline constexpr uint32_t kVersionableSchema = 0x80000000u;

class CObject {
 public:
  virtual ~CObject() = default;
  virtual const RuntimeClass* GetRuntimeClass() const = 0;
  virtual void Serialize(Archive& ar);
};

// Makes a class creatable by name; registering the same record twice is harmless.
void RegisterRuntimeClass(const RuntimeClass* cls);
const RuntimeClass* FindRuntimeClass(std::string_view name);
// Forgets every registration (tests).
void ResetRuntimeClasses();

}  // namespace plat

// Declares and defines the runtime-class record of a default-constructible class.
#define PLAT_DECLARE_SERIAL(cls)                                    \
 public:                                                            \
  static const ::plat::RuntimeClass classRecord;                    \
  const ::plat::RuntimeClass* GetRuntimeClass() const override {    \
    return &classRecord;                                            \
  }

#define PLAT_IMPLEMENT_SERIAL(cls, schema)                                          \
  const ::plat::RuntimeClass cls::classRecord = {#cls, (schema),                    \
                                                 []() -> ::plat::CObject* { return new cls(); }};
