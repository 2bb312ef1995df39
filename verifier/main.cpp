// The command-line verifier: checks the queries of one model.
#include "verifier/verifier_run.h"

int main(int argc, char** argv)
{
    return runVerifier(argc, argv);
}
