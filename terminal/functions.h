// The function interpreter: keyword table, arguments and dispatch.
#pragma once

#include <string>

struct FunctionStatusRecord {
  bool recognised = false;
  int code = 202;        // keyword code; 202 when no keyword was found
  std::string keyword;   // the keyword's full name
};
extern FunctionStatusRecord FunctionStatus;
// Key code recorded by the line editor after "DEFINE " (0 from the main loop).
extern int DefineKeyCode;

void ExecFunctionLine(const std::string& line, int defineKey);
