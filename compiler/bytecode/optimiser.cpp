#include "compiler/bytecode/program.h"

void Program::optimise()
{
}
