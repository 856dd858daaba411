/*
 * Hands the command line to runApplication and exits with its result.
 */
#include "app/application.h"

int main(int argc, char* argv[]) {
    return kolvane::runApplication(argc, argv);
}
