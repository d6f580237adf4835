#include "extbatch.h"

int main(int argc, char **argv)
{
    return run_extbatch(argc, argv);
}
