// Placeholder for the function interpreter until it lands: nothing is recognised.
#include "functions.h"

FunctionStatusRecord FunctionStatus;
int DefineKeyCode = 0;
void ExecFunctionLine(const std::string&, int) { FunctionStatus = FunctionStatusRecord{}; }
